#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <functional>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

namespace stervan::testing {

// Runs `work` in a child process as an unprivileged user (nobody, when the
// tests run as root, whom permission bits do not stop) and returns the bytes
// it gave. A child that could not give up root or write its answer fails the
// test.
inline QByteArray runUnprivileged(const std::function<QByteArray()>& work) {
    int out[2];
    if (::pipe(out) != 0) {
        ADD_FAILURE() << "no pipe to the child";
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no child process";
        return {};
    }
    if (child == 0) {
        ::close(out[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const QByteArray text = work();
        const bool written = ::write(out[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(written ? 0 : 4);
    }
    ::close(out[1]);
    QByteArray text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return text;
}

}  // namespace stervan::testing
#endif
