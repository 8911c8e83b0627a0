/*
 * Copies a file by writing a temporary one and putting it in the target's place only once it is
 * complete. Windows leaves this to QSaveFile; elsewhere the steps are plain system calls, with
 * each failure thrown as an exception.
 */
#include "bench/PlainCopy.h"

#include <QFile>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace stervan::bench {

#ifdef Q_OS_WIN

void plainCopyWithFsyncAndRename(const QString& source, const QString& target) {
    QFile in(source);
    QSaveFile out(target);
    // The order matters: both files open, then the write must cover the full source size, and only
    // then does commit() replace the target.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        out.write(in.readAll()) != in.size() || !out.commit()) {
        throw std::runtime_error("plain copy failed: " + out.errorString().toStdString());
    }
}

#else

namespace {

// Takes the reason from errno, so call it straight after the failed system call.
[[noreturn]] void fail(const char* what, const QByteArray& file) {
    throw std::runtime_error(std::string(what) + " " + file.toStdString() + ": " +
                             std::strerror(errno));
}

// Owns one descriptor and closes it when an exception leaves the copy early. Copying is deleted
// because two owners would close the same descriptor twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

void plainCopyWithFsyncAndRename(const QString& source, const QString& target) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // Beside the target, since rename cannot cross file systems.
    const QByteArray temp = to + ".floor-tmp";

    Fd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) fail("cannot open", from);
    Fd out(::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) fail("cannot create", temp);

    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", from);
        }
        if (got == 0) break;
        // write() may take fewer bytes than asked, so the rest of the block is offered again from
        // where it stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                fail("cannot write", temp);
            }
            done += put;
        }
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (::fsync(out.get()) != 0) fail("cannot sync", temp);
    // release() gives up ownership first, so the destructor won't close the descriptor again;
    // close() can still report a late write error.
    if (::close(out.release()) != 0) fail("cannot close", temp);
    if (::rename(temp.constData(), to.constData()) != 0) fail("cannot rename over", to);
}

#endif

}  // namespace stervan::bench
