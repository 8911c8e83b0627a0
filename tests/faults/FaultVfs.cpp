/*
 * Wraps SQLite's default file system layer in a second one that can return a chosen error in place
 * of doing a call's work. install() fills in the layer's table once and registers it, after which
 * SQLite opens files through vfsOpen, which pairs a header of this layer with the wrapped file.
 * Reads, writes, truncations, syncs, locks and deletes ask inject() first and are forwarded only
 * when it returns 0; the other calls are forwarded uncounted. arm() and disarm() steer inject()
 * through one process-wide State, which also holds the figures that fired(), failures() and
 * calls() report.
 */
#include "FaultVfs.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace stervan::testing {

namespace {

// Must match the number of enumerators in FaultVfs::Op, whose values index State::calls.
constexpr int kOps = 5;

// Shared by all connections of the process; the fields are atomic because SQLite may do its I/O on
// another thread than the one that arms.
struct State {
    std::atomic<bool> armed{false};
    std::atomic<int> op{0};
    std::atomic<int> nth{0};
    std::atomic<int> errorCode{SQLITE_IOERR};
    std::atomic<bool> persist{false};
    std::atomic<int> failures{0};
    std::array<std::atomic<int>, kOps> calls{};
};

// Built on first use, so it does not depend on the order in which static objects of different
// files are initialised.
State& state() {
    static State s;
    return s;
}

// Set by install() before the layer is registered, so the calls below find it filled in.
sqlite3_vfs* original = nullptr;
// Has static storage because SQLite keeps a pointer to a registered layer and does not copy it.
sqlite3_vfs faultVfs;

// Counts a call of `op`; a non-zero result is the error it must return.
int inject(FaultVfs::Op op) {
    State& s = state();
    const int index = static_cast<int>(op);
    // Counted before the armed test, so calls() also includes calls that pass through after
    // disarm().
    const int count = ++s.calls[index];
    if (!s.armed || s.op != index) return 0;
    // With nth 3, calls 1 and 2 pass and call 3 fails; call 4 passes again without persist and
    // fails with it.
    if (count == s.nth || (s.persist && count > s.nth)) {
        ++s.failures;
        // Must not be 0: the callers take 0 as leave to do the real work, though the failure has
        // been counted.
        return s.errorCode;
    }
    return 0;
}

// The layer's file: its own header, then the wrapped file of the original
// layer in the same allocation.
struct FaultFile {
    // Has to stay the first member: SQLite holds the file as a sqlite3_file*, and real() casts
    // that pointer back to FaultFile.
    sqlite3_file base;
    // Points just behind this header into memory SQLite allocated, so it is never freed by itself.
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

// Clearing pMethods marks the file as closed for SQLite, which calls xClose only on files that
// have methods.
int fileClose(sqlite3_file* f) {
    sqlite3_file* r = real(f);
    const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    f->pMethods = nullptr;
    return rc;
}

int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = inject(FaultVfs::Op::Read)) return rc;
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}

int fileWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = inject(FaultVfs::Op::Write)) return rc;
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}

// Counts as a Write, so the Nth write may be a truncation. A write error is turned into the code a
// failed truncation has; others, such as SQLITE_FULL, go back unchanged.
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (const int rc = inject(FaultVfs::Op::Write)) {
        return rc == SQLITE_IOERR_WRITE ? SQLITE_IOERR_TRUNCATE : rc;
    }
    return real(f)->pMethods->xTruncate(real(f), size);
}

int fileSync(sqlite3_file* f, int flags) {
    if (const int rc = inject(FaultVfs::Op::Sync)) return rc;
    return real(f)->pMethods->xSync(real(f), flags);
}

int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}

// Only taking or raising a lock is counted; fileUnlock passes straight through.
int fileLock(sqlite3_file* f, int level) {
    if (const int rc = inject(FaultVfs::Op::Lock)) return rc;
    return real(f)->pMethods->xLock(real(f), level);
}

int fileUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }

int fileCheckReservedLock(sqlite3_file* f, int* result) {
    return real(f)->pMethods->xCheckReservedLock(real(f), result);
}

int fileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}

int fileSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }

int fileDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// The layer's method table claims version 3 whatever the wrapped file offers, so the shared memory
// and mapping calls check the wrapped table before they use it.
int fileShmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** p) {
    const sqlite3_io_methods* m = real(f)->pMethods;
    if (m->iVersion < 2 || !m->xShmMap) return SQLITE_IOERR_SHMMAP;
    return m->xShmMap(real(f), page, pageSize, extend, p);
}

int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    const sqlite3_io_methods* m = real(f)->pMethods;
    if (m->iVersion < 2 || !m->xShmLock) return SQLITE_IOERR_SHMLOCK;
    return m->xShmLock(real(f), offset, n, flags);
}

void fileShmBarrier(sqlite3_file* f) {
    const sqlite3_io_methods* m = real(f)->pMethods;
    if (m->iVersion >= 2 && m->xShmBarrier) m->xShmBarrier(real(f));
}

int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
    const sqlite3_io_methods* m = real(f)->pMethods;
    // Without shared memory there is nothing to release, hence success and not an error.
    if (m->iVersion < 2 || !m->xShmUnmap) return SQLITE_OK;
    return m->xShmUnmap(real(f), deleteFlag);
}

int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** p) {
    const sqlite3_io_methods* m = real(f)->pMethods;
    *p = nullptr;
    // A null pointer with SQLITE_OK tells SQLite that the range is not mapped, and it falls back
    // to xRead. Pages that are mapped do not pass fileRead, so they are not counted as reads.
    if (m->iVersion < 3 || !m->xFetch) return SQLITE_OK;
    return m->xFetch(real(f), offset, amount, p);
}

int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    const sqlite3_io_methods* m = real(f)->pMethods;
    if (m->iVersion < 3 || !m->xUnfetch) return SQLITE_OK;
    return m->xUnfetch(real(f), offset, p);
}

const sqlite3_io_methods kMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// The layer's calls: each one passes the original layer itself on, since the
// original keeps its own data with it.
int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<FaultFile*>(f);
    file->base.pMethods = nullptr;
    // The address right after the header; szOsFile in install() reserves the room for it.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    // Cleared first, so that an open which fails before setting any methods is told apart below
    // from one that needs closing.
    file->real->pMethods = nullptr;
    const int rc = original->xOpen(original, name, file->real, flags, outFlags);
    // A wrapped file that has methods must be closed through them, even when
    // its opening failed.
    if (file->real->pMethods) file->base.pMethods = &kMethods;
    return rc;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    if (const int rc = inject(FaultVfs::Op::Delete)) return rc;
    return original->xDelete(original, name, syncDir);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    return original->xAccess(original, name, flags, result);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return original->xFullPathname(original, name, size, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name) { return original->xDlOpen(original, name); }

void vfsDlError(sqlite3_vfs*, int size, char* message) {
    original->xDlError(original, size, message);
}

void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return original->xDlSym(original, handle, symbol);
}

void vfsDlClose(sqlite3_vfs*, void* handle) { original->xDlClose(original, handle); }

int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return original->xRandomness(original, size, out);
}

// Holds an empty function until onSleep() sets one; vfsSleep tests for that before calling it.
std::function<void(int)>& sleepObserver() {
    static std::function<void(int)> observer;
    return observer;
}

int vfsSleep(sqlite3_vfs*, int micros) {
    if (sleepObserver()) sleepObserver()(micros);
    return original->xSleep(original, micros);
}

int vfsCurrentTime(sqlite3_vfs*, double* now) { return original->xCurrentTime(original, now); }

int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return original->xGetLastError ? original->xGetLastError(original, size, out) : 0;
}

// Exists only from version 2 of the layer structure on, which is why install() refuses an older
// original.
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    return original->xCurrentTimeInt64(original, now);
}

}  // namespace

// If the lambda throws, call_once leaves the flag unset and the next install() tries again.
void FaultVfs::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        // Has to be looked up before the registration below, or the layer would find itself and
        // forward its calls to itself without end.
        original = sqlite3_vfs_find(nullptr);
        if (!original || original->iVersion < 2) {
            throw std::runtime_error("FaultVfs: no default SQLite file system layer to wrap");
        }
        faultVfs = sqlite3_vfs{};
        // Version 2 keeps SQLite from looking for the system call members of version 3, which are
        // not filled in.
        faultVfs.iVersion = 2;
        // SQLite allocates this many bytes per open file: the header, then the wrapped layer's own
        // file.
        faultVfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + original->szOsFile;
        faultVfs.mxPathname = original->mxPathname;
        faultVfs.zName = "stervan-fault";
        faultVfs.xOpen = vfsOpen;
        faultVfs.xDelete = vfsDelete;
        faultVfs.xAccess = vfsAccess;
        faultVfs.xFullPathname = vfsFullPathname;
        faultVfs.xDlOpen = vfsDlOpen;
        faultVfs.xDlError = vfsDlError;
        faultVfs.xDlSym = vfsDlSym;
        faultVfs.xDlClose = vfsDlClose;
        faultVfs.xRandomness = vfsRandomness;
        faultVfs.xSleep = vfsSleep;
        faultVfs.xCurrentTime = vfsCurrentTime;
        faultVfs.xGetLastError = vfsGetLastError;
        faultVfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        // The 1 makes it the default; registered last, when its table is complete.
        if (sqlite3_vfs_register(&faultVfs, 1) != SQLITE_OK) {
            throw std::runtime_error("FaultVfs: registering the layer failed");
        }
    });
}

void FaultVfs::arm(Op op, int nth, int errorCode, bool persist) {
    install();
    State& s = state();
    // Disarmed while the fields change and armed again as the last step, so that no call is judged
    // by a half-set fault.
    s.armed = false;
    for (auto& c : s.calls) c = 0;
    s.failures = 0;
    s.op = static_cast<int>(op);
    s.nth = nth;
    s.errorCode = errorCode;
    s.persist = persist;
    s.armed = true;
}

// Leaves the counters and failures alone, so fired() and failures() still answer for the last
// fault until the next arm().
void FaultVfs::disarm() { state().armed = false; }

// The function is replaced without a lock, so set it while no other thread can be sleeping in
// SQLite.
void FaultVfs::onSleep(std::function<void(int micros)> observer) {
    install();
    sleepObserver() = std::move(observer);
}

bool FaultVfs::fired() { return state().failures > 0; }

int FaultVfs::failures() { return state().failures; }

// Includes the calls that were made to fail and, under Write, the truncations.
int FaultVfs::calls(Op op) { return state().calls[static_cast<int>(op)]; }

QString FaultVfs::opName(Op op) {
    switch (op) {
        case Op::Read:
            return QStringLiteral("read");
        case Op::Write:
            return QStringLiteral("write");
        case Op::Sync:
            return QStringLiteral("sync");
        case Op::Lock:
            return QStringLiteral("lock");
        case Op::Delete:
            return QStringLiteral("delete");
    }
    // Reached only by a value outside the enumeration; gives a null string.
    return {};
}

}  // namespace stervan::testing
