// A file's bytes copied through the kernel, read through a handle the process
// already holds on it.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/FileMoves.h"
#include "platform/FileSystem.h"

namespace stervan {
namespace {

QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(KernelCopy, CopiesTheRangeThroughAHandleAlreadyOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source.mdb"));
    const QString target = dir.filePath(QStringLiteral("target.tmp"));
    QByteArray bytes(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) >> 3);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    const FileIdentity identity = fileIdentity(source);
    ASSERT_TRUE(identity.known);
    const qint64 offset = 100, length = bytes.size() - 100 - 4096;

    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    ASSERT_EQ(out.write(QByteArray(int(offset), 'h')), offset);
    ASSERT_TRUE(out.flush());
    // No handle of this process is open on the source (nor one that only
    // writes): nothing is copied, and no handle is opened for it.
    EXPECT_EQ(copyThroughKernel(identity, out, offset, length), 0);
    {
        QFile writeOnly(source);
        ASSERT_TRUE(writeOnly.open(QIODevice::WriteOnly | QIODevice::Append));
        EXPECT_EQ(copyThroughKernel(identity, out, offset, length), 0);
    }

    QFile held(source);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    const qint64 copied = copyThroughKernel(identity, out, offset, length);
#ifdef Q_OS_LINUX
    ASSERT_EQ(copied, length);
#else
    ASSERT_EQ(copied, 0) << "only Linux copies through the kernel";
#endif
    EXPECT_EQ(out.pos(), offset) << "the copy moved the file's own position";
    out.close();
    EXPECT_EQ(bytesOf(target), QByteArray(int(offset), 'h') + bytes.mid(offset, copied));
}

}  // namespace
}  // namespace stervan
