// Telling a Jet database file by its first bytes.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/FileKind.h"

namespace stervan {
namespace {

struct KindCase {
    const char* name;
    // Null and empty differ here: an empty but non-null array would still create a file, holding
    // only the padding.
    QByteArray start;  // the file's first bytes; a null array: no file at all
    bool jet;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class FileKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(FileKindTest, TellsAJetFileByItsHeader) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same name for every case, so the extension cannot be what tells the kinds apart.
    const QString file = dir.filePath(QStringLiteral("Stervan.mdb"));
    if (!GetParam().start.isNull()) {
        // The inner scope closes the file, and so flushes it, before it is examined below.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(GetParam().start + QByteArray(2048, '\0'));
    }
    EXPECT_EQ(isJetDatabaseFile(file), GetParam().jet);
}

// Lengths are given because the data holds NULs, at which a plain C string would end. The name
// starts after 4 bytes and has 15, so 19 in all; the short case puts a NUL where the final B
// belongs.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FileKindTest,
    ::testing::Values(KindCase{"Jet", QByteArray("\x00\x01\x00\x00Standard Jet DB", 19), true},
                      KindCase{"Ace", QByteArray("\x00\x01\x00\x00Standard ACE DB", 19), true},
                      KindCase{"Sqlite", QByteArray("SQLite format 3\0", 16), false},
                      KindCase{"NameOneByteShort",
                               QByteArray("\x00\x01\x00\x00Standard Jet D", 18) + '\0', false},
                      KindCase{"NameAtTheStart", QByteArray("Standard Jet DB", 15), false},
                      KindCase{"NoFile", QByteArray(), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan
