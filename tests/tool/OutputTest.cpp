// Results that do not reach their file fail the command: every command looks
// at its writes and at the final flush and close of standard output, and ends
// with status 2 and a message, in-process and as the built executable.

#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <csignal>
#include <cstring>
#include "tests/support/StartProcess.h"

#include "ToolFixture.h"

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace stervan {
namespace {

// An output that refuses every write, as a full disk does.
class FullDevice : public QIODevice {
public:
    FullDevice() {
        open(QIODevice::WriteOnly);
        setErrorString(QStringLiteral("No space left on device"));
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

struct OutputCase {
    const char* name;
    QStringList words;  // "STORE" and "CSV" stand for the test's files
    bool changesStore;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class FullOutputTest : public ToolTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(FullOutputTest, EndsWithStatusTwoAndSaysSo) {
    const OutputCase& c = GetParam();
    const QString store = makeStore({{{1, "Cars"}}, {{1, "m", "/nowhere.cat", 0}}});
    const QString csv = path("models.csv");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("group,name,path\nCars,n,/n.cat\n");
    }
    QStringList words;
    for (const QString& word : c.words) {
        words << (word == "STORE" ? store
                  : word == "CSV" ? csv
                  : word == "NEW" ? path("new.mdb")
                                  : word);
    }
    FullDevice full;
    QTextStream out(&full);
    QString said;
    QTextStream err(&said);
    const int status = tool::runStoreTool(words, out, err);
    err.flush();
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(
        said.contains("cannot write to standard output (No space left on device); the "
                      "output is incomplete"))
        << said.toStdString();
    EXPECT_EQ(said.contains("but the store was changed"), c.changesStore) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FullOutputTest,
    ::testing::Values(
        OutputCase{"help", {"--help"}, false},
        OutputCase{"command_help", {"list", "--help"}, false},
        OutputCase{"list", {"list", "STORE"}, false},
        OutputCase{"list_csv", {"list", "STORE", "--csv"}, false},
        OutputCase{"list_json", {"list", "STORE", "--json"}, false},
        OutputCase{"check", {"check", "STORE"}, false}, OutputCase{"init", {"init", "NEW"}, true},
        OutputCase{"add_model", {"add-model", "STORE", "Cars", "x"}, true},
        OutputCase{"import_csv", {"import-csv", "STORE", "CSV"}, true},
        OutputCase{"first_run", {"first-run", "STORE", "on"}, true},
        OutputCase{"relink_dry_run", {"relink", "STORE", "--from", "/", "--to", "/x"}, false},
        OutputCase{
            "relink_apply", {"relink", "STORE", "--from", "/", "--to", "/x", "--apply"}, true},
        OutputCase{"rename_model", {"rename-model", "STORE", "Cars", "m", "n"}, true},
        OutputCase{"add_group", {"add-group", "STORE", "Vans"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef Q_OS_WIN

class ExecutableOutputTest : public ToolTest {
protected:
    // A store whose listing is about `rows` lines.
    QString bigStore(int rows) {
        testing::StoreSpec spec;
        spec.groups = {{1, "Cars"}};
        for (int i = 0; i < rows; ++i) {
            spec.models.push_back({i + 1, QStringLiteral("model %1").arg(i, 6, 10, QChar(u'0')),
                                   QStringLiteral("/catalogs/model-%1.cat").arg(i), 0});
        }
        return makeStore(spec);
    }
};

// Runs the executable with its standard output going to `outFile`; `limit`
// bytes, when given, is the most any file it writes may hold (a disk that is
// full past that point).
struct Ended {
    int status = -1;
    QString err;
};
Ended runInto(const QStringList& arguments, const QString& outFile, qint64 limit = -1) {
    QProcess process;
    process.setStandardOutputFile(outFile);
    if (limit >= 0) {
        process.setChildProcessModifier([limit] {
            // Past the limit a write fails with EFBIG instead of the signal.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{rlim_t(limit), rlim_t(limit)};
            setrlimit(RLIMIT_FSIZE, &size);
        });
    }
    const bool started =
        testing::startProcess(process, QStringLiteral(STERVAN_STORE_EXECUTABLE), arguments);
    Ended ended;
    if (!started || !process.waitForFinished(60000) ||
        process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "stervan-store did not end normally";
        process.kill();
        process.waitForFinished();
        return ended;
    }
    ended.status = process.exitCode();
    ended.err = QString::fromUtf8(process.readAllStandardError());
    return ended;
}

TEST_F(ExecutableOutputTest, AListingIntoAFullFileEndsWithStatusTwo) {
    // About 150 kB of listing: a write fails on the way, past the buffers.
    const QString store = bigStore(3000);
    for (const QString& form : {QStringLiteral("--csv"), QStringLiteral("--json")}) {
        for (const char* output : {"/dev/full", "limited"}) {
            SCOPED_TRACE(form.toStdString() + " into " + output);
            const bool limited = std::strcmp(output, "limited") == 0;
            const QString file = limited ? path("listing.txt") : QString::fromLatin1(output);
            const Ended ended = runInto({"list", store, form}, file, limited ? 65536 : -1);
            EXPECT_EQ(ended.status, 2);
            EXPECT_TRUE(ended.err.contains("cannot write to standard output"))
                << ended.err.toStdString();
            if (limited) {
                EXPECT_EQ(QFileInfo(file).size(), 65536);
            }
        }
    }
    // A short line fails only at the final flush and close.
    const Ended shortLine = runInto({"first-run", store, "on"}, "/dev/full");
    EXPECT_EQ(shortLine.status, 2);
    EXPECT_TRUE(shortLine.err.contains("but the store was changed")) << shortLine.err.toStdString();
    // And with room, the same listing ends well.
    EXPECT_EQ(runInto({"list", store, "--csv"}, path("whole.csv")).status, 0);
}

#else

TEST(ExecutableOutputTest, AListingIntoAFullFileEndsWithStatusTwo) {
    GTEST_SKIP() << "a full output is made with /dev/full and a file size limit (POSIX)";
}

#endif

}  // namespace
}  // namespace stervan
