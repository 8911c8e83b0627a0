#include "platform/ReportWatch.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/Failure.h"
#include "platform/Platform.h"
#include "platform/ProcessMemory.h"

#ifndef Q_OS_WIN
#include <signal.h>
#include <unistd.h>
#endif

namespace stervan {

namespace {

// How often the guard looks at the room left in the address space while
// nothing is amiss; how often it asks the main thread for a sign of life once
// it watches, and how long the main thread may stay silent then. A box that
// waits for its user answers all the while; a main thread caught inside Qt
// waiting for a thread that never started, or for one that never ends, does
// not. The silence allowed is long beside the longest step of the window (a
// group of 100,000 models listed takes a few seconds on a slow machine).
constexpr auto kLook = std::chrono::seconds(1);
constexpr auto kBeat = std::chrono::milliseconds(200);
constexpr auto kSilence = std::chrono::seconds(10);

// Less room than this left in the address space is the lack of memory: the
// platform plugin and the libraries it loads take about that much, and a
// process that has it left is not one that Qt's unchecked allocations crash.
constexpr std::size_t kLowMemory = std::size_t{32} << 20;

// What the painting threads need: Qt's painting splits large fills and
// conversions into a few parts, and none of them runs deep.
constexpr int kPaintingThreads = 2;
constexpr unsigned kPaintingThreadStack = 1u << 20;
constexpr unsigned kGuardStack = 256u << 10;

// Made once and never destroyed: the guard's thread waits on it until the
// process ends, also while the program's static objects are destroyed.
struct Watch {
    std::mutex mutex;
    std::condition_variable wake;
    bool watching = false;     // the main thread must keep answering
    bool outOfMemory = false;  // a thread could not be made
    std::atomic<unsigned> beats{0};
    std::atomic<bool> reportWritten{false};
    std::atomic<Platform*> platform{nullptr};
    QtMessageHandler qtHandler = nullptr;
};

Watch* watch = nullptr;

constexpr char kOutOfMemoryLine[] = "Stervan: run-time error: Out of memory.\n";

void writeOutOfMemoryReport() {
    std::fputs(kOutOfMemoryLine, stderr);
    std::fflush(stderr);
}

[[noreturn]] void endForLackOfMemory() {
    if (watch == nullptr || !watch->reportWritten.exchange(true)) writeOutOfMemoryReport();
    std::fflush(nullptr);
    std::_Exit(1);
}

void startWatching(bool outOfMemory) {
    {
        const std::lock_guard<std::mutex> lock(watch->mutex);
        watch->watching = true;
        if (outOfMemory) watch->outOfMemory = true;
    }
    watch->wake.notify_all();
}

// Has the main thread call `call` from its event loop; false when there is
// no application object to take the call or no memory to post it.
template <typename Call>
bool callInMainThread(Call call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    try {
        return QMetaObject::invokeMethod(app, call, Qt::QueuedConnection);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void reportInMainThread() {
    Platform* platform = watch->platform.load();
    if (platform == nullptr) endForLackOfMemory();
    platform->RunTimeError(outOfMemoryMessage());
}

void watchMainThread() {
    std::unique_lock<std::mutex> lock(watch->mutex);
    // With the address space nearly used up, Qt may be caught where no
    // message tells it (a connection to the display that fails half made
    // waits for its own thread for ever): the main thread is watched then too.
    while (!watch->wake.wait_for(lock, kLook, [] { return watch->watching; })) {
        if (!addressSpaceLeft(kLowMemory)) watch->watching = true;
    }
    bool reportAsked = false;
    unsigned answered = watch->beats.load();
    // Silence is counted in rounds, not by the clock, so that a process that
    // was stopped a while (and the guard with it) is not taken for stuck.
    int silentRounds = 0;
    for (;;) {
        const bool outOfMemory = watch->outOfMemory;
        lock.unlock();
        if (outOfMemory && !reportAsked) reportAsked = callInMainThread(reportInMainThread);
        callInMainThread([] { ++watch->beats; });
        std::this_thread::sleep_for(kBeat);
        if (watch->beats.load() != answered) {
            answered = watch->beats.load();
            silentRounds = 0;
        } else if (++silentRounds >= kSilence / kBeat) {
            // The main thread is stuck: the report it began, or the one asked
            // of it, cannot be shown.
            endForLackOfMemory();
        }
        lock.lock();
    }
}

bool startsWith(const QString& text, const char* prefix) {
    return text.startsWith(QLatin1String(prefix, qsizetype(std::strlen(prefix))));
}

void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Qt's own warning when a thread cannot be made; nothing of Qt's takes
    // it back, so the lack of memory is reported from here.
    // (a warning with the system's reason, told as a critical message).
    if ((type == QtWarningMsg || type == QtCriticalMsg) &&
        startsWith(text, "QThread::start: Thread creation error")) {
        startWatching(true);
    }
    // Qt tells a platform plugin that could not be loaded as a broken
    // installation; with too little room left to load one, the cause is the
    // lack of memory, and Qt's text is left out.
    const bool aboutThePlugin = context.category != nullptr &&
                                (std::strcmp(context.category, "qt.qpa.plugin") == 0 ||
                                 std::strcmp(context.category, "qt.core.plugin.loader") == 0);
    if ((type == QtFatalMsg || aboutThePlugin) && !addressSpaceLeft(kLowMemory)) {
        if (type == QtFatalMsg) endForLackOfMemory();
        return;
    }
    if (watch->qtHandler != nullptr) {
        watch->qtHandler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

// Memory that ran out inside Qt's code ends there: an exception thrown in its
// event handling cannot pass the system's event loop, and many of its
// allocations are used unchecked, so a failed one is a crash.
std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void terminateForLackOfMemory() {
    if (const std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc&) {
            endForLackOfMemory();
        } catch (...) {
        }
    }
    if (previousTerminate != nullptr) previousTerminate();
    std::abort();
}

#ifndef Q_OS_WIN
// A crash with the address space used up: reported as the lack of memory.
// Any other crash is left to the system as it was (the handler is taken off
// and the faulting step runs again). Only calls that are safe in a signal
// handler.
void crashForLackOfMemory(int signal) {
    if (!addressSpaceLeft(kLowMemory)) {
        if (watch == nullptr || !watch->reportWritten.exchange(true)) {
            [[maybe_unused]] const ssize_t written =
                ::write(STDERR_FILENO, kOutOfMemoryLine, sizeof kOutOfMemoryLine - 1);
        }
        _exit(1);
    }
    ::signal(signal, SIG_DFL);
}

void catchCrashes() {
    struct sigaction action {};
    action.sa_handler = crashForLackOfMemory;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS}) sigaction(signal, &action, nullptr);
}
#else
// Windows enforces no limit on a process's address space: memory runs out for
// the whole system there, and a crash is the system's to tell.
void catchCrashes() {}
#endif

}  // namespace

void startReportWatch() {
    if (watch != nullptr) return;
    watch = new Watch;
    watch->qtHandler = qInstallMessageHandler(handleQtMessage);
    previousTerminate = std::set_terminate(terminateForLackOfMemory);
    catchCrashes();
    // The guard's thread lives as long as the process: it is never waited
    // for, and ends with it.
    QThread* guard = QThread::create(watchMainThread);
    guard->setStackSize(kGuardStack);
    guard->start();
    // Without it nothing could be guarded: memory is that short already.
    if (!guard->isRunning()) endForLackOfMemory();
}

void setOutOfMemoryReport(Platform* platform) {
    if (watch != nullptr) watch->platform.store(platform);
}

void watchReport() {
    if (watch == nullptr) return;
    watch->reportWritten.store(true);
    startWatching(false);
}

void reservePaintingThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int count = std::clamp(QThread::idealThreadCount(), 1, kPaintingThreads);
    pool->setStackSize(kPaintingThreadStack);
    pool->setExpiryTimeout(-1);  // the threads made now stay
    pool->setMaxThreadCount(count);
    // Each thread is held until all are made, so that each task takes a new
    // one. A thread that cannot be made leaves its task waiting: the message
    // handler has the lack of memory reported then.
    struct Gate {
        QSemaphore started;
        QSemaphore go;
    };
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < count; ++i) {
        pool->start([gate] {
            gate->started.release();
            gate->go.acquire();
        });
    }
    gate->started.tryAcquire(count, 10000);
    gate->go.release(count);
}

}  // namespace stervan
