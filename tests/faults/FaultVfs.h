#pragma once

#include <QString>
#include <functional>

namespace stervan::testing {

// A file system layer for SQLite, registered over the process's default one,
// that passes every call through and can be told to fail one kind of call: the
// Nth read, write, sync, lock or delete of any file SQLite opens (store,
// journal, default copy, the back-up copy's temporary file), the way SQLite's
// own I/O-error tests do. Disarmed it changes nothing.
class FaultVfs {
public:
    enum class Op { Read, Write, Sync, Lock, Delete };

    // Registers the layer as the default once per process. Every connection
    // opened afterwards goes through it.
    static void install();

    // From now on the `nth` call (counting from 1) of `op` returns `errorCode`
    // instead of doing its work; with `persist`, every later call of `op` fails
    // the same way too. Counters start from zero.
    static void arm(Op op, int nth, int errorCode, bool persist);
    // Passes everything through again.
    static void disarm();

    // Whether the armed fault has fired since arm(), and how often.
    static bool fired();
    static int failures();
    // How many calls of `op` were made since arm().
    static int calls(Op op);

    static QString opName(Op op);

    // Called with the microseconds asked for whenever SQLite sleeps through
    // the layer (a lock held elsewhere is waited for so); an empty function
    // stops it. On the thread that sleeps.
    static void onSleep(std::function<void(int micros)> observer);
};

// Arms a fault for the lifetime of the object; disarms on every way out.
class ArmedFault {
public:
    ArmedFault(FaultVfs::Op op, int nth, int errorCode, bool persist) {
        FaultVfs::arm(op, nth, errorCode, persist);
    }
    ~ArmedFault() { FaultVfs::disarm(); }
    ArmedFault(const ArmedFault&) = delete;
    ArmedFault& operator=(const ArmedFault&) = delete;
};

}  // namespace stervan::testing
