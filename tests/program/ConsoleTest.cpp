// How stervan-store speaks to a console: through the console's Unicode
// interface, so that names in any script show as they are whatever the
// console's code page (the console is read back cell by cell by
// console_reader); to a pipe, UTF-8.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include "tests/support/StartProcess.h"

namespace stervan {
namespace {

// Runs the tool as a child process and looks for expected text in what it wrote. For each test the
// fixture first fills a new store through piped runs; the test then runs the tool under the
// console reader or directly. run() starts the processes for both ways: tool() hands its result on
// as it is, and inConsole() turns the reader's report into a status and rows for rowWith() to
// search. A run that fails keeps status -1, so the status checks of its callers fail too.
struct ProcessRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

ProcessRun run(const QString& program, const QStringList& arguments) {
    QProcess process;
    const bool started = testing::startProcess(process, program, arguments);
    ProcessRun result;
    // A crash counts as not ending, since an exit code means something only after a normal exit.
    // All three failures give back the untouched result: status -1, no output.
    if (!started || !process.waitForFinished(120000) ||
        process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << program.toStdString()
                      << " did not end: " << process.errorString().toStdString();
        // The message above is built first, while errorString() still tells the original cause.
        // The wait after kill() lets the process end before its QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

ProcessRun tool(const QStringList& arguments) {
    return run(QStringLiteral(STERVAN_STORE_EXECUTABLE), arguments);
}

// What a console shows after the tool ran in it: the tool's exit status and
// the console's rows.
struct Console {
    int status = -1;
    QStringList rows;
};

Console inConsole(const QStringList& arguments) {
    const ProcessRun reader =
        run(QStringLiteral(STERVAN_CONSOLE_READER),
            QStringList{QDir::toNativeSeparators(QStringLiteral(STERVAN_STORE_EXECUTABLE))} +
                arguments);
    Console console;
    EXPECT_EQ(reader.status, 0) << reader.out.toStdString() << reader.err.toStdString();
    QStringList lines = QString::fromUtf8(reader.out).split(u'\n');
    // A reader that fails writes a message instead of a report. toInt() would turn such text into
    // 0, which reads as the tool's success, so the status is left at -1.
    if (lines.isEmpty() || reader.status != 0) return console;
    // The report "0\nA\n\n" splits into "0", "A", "" and "". The first is the status, the empty
    // ones at the end are dropped, and "A" is the one row left. Empty rows between others stay.
    console.status = lines.takeFirst().toInt();
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    console.rows = lines;
    return console;
}

// Gives the first match from the top. A row that holds a non-empty text is not empty itself, so
// for such a text an empty result means that no row has it.
QString rowWith(const Console& console, const QString& text) {
    for (const QString& row : console.rows) {
        if (row.contains(text)) return row;
    }
    return {};
}

// Groups and models in three scripts, the Cyrillic model's path too.
const QString kLatinGroup = QStringLiteral(u"Lastwagen \u00fc");
const QString kLatinModel = QStringLiteral(u"B\u00fcssing");
const QString kCyrillicGroup = QStringLiteral(u"\u0413\u0440\u0443\u0437\u043e\u0432\u0438\u043a");
const QString kCyrillicModel = QStringLiteral(u"\u041a\u0430\u043c\u0430\u0437");
const QString kCyrillicPath = QStringLiteral(u"C:\\\u043a\u0430\u0442\\k.cat");
const QString kCjkGroup = QStringLiteral(u"\u5361\u8f66");
const QString kCjkModel = QStringLiteral(u"\u4e1c\u98ce");

class ToolConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        store_ = QDir::toNativeSeparators(tmp_.filePath(QStringLiteral(u"Stervan-\u00fc.mdb")));
        const QStringList groups{kLatinGroup, kCyrillicGroup, kCjkGroup};
        // The group names travel as one argument joined by commas, so a name with a comma of its
        // own could not be told from two names. The store must exist before the models are added
        // below.
        ASSERT_EQ(tool({"init", store_, "--groups", groups.join(u',')}).status, 0);
        const QStringList models[] = {{kLatinGroup, kLatinModel, "C:\\x.cat"},
                                      {kCyrillicGroup, kCyrillicModel, kCyrillicPath},
                                      {kCjkGroup, kCjkModel, ""}};
        for (const QStringList& model : models) {
            ASSERT_EQ(tool(QStringList{"add-model", store_} + model).status, 0)
                << model[1].toStdString();
        }
    }

    QTemporaryDir tmp_;
    QString store_;
};

TEST_F(ToolConsole, ListShowsEveryScriptAndKeepsItsColumns) {
    const Console console = inConsole({"list", store_});
    ASSERT_EQ(console.status, 0) << console.rows.join(u'\n').toStdString();
    const QString header = rowWith(console, QStringLiteral("GROUP#"));
    const QString latin = rowWith(console, kLatinGroup);
    const QString cyrillic = rowWith(console, kCyrillicGroup);
    ASSERT_FALSE(header.isEmpty()) << console.rows.join(u'\n').toStdString();
    ASSERT_FALSE(latin.isEmpty()) << console.rows.join(u'\n').toStdString();
    ASSERT_FALSE(cyrillic.isEmpty()) << console.rows.join(u'\n').toStdString();
    EXPECT_TRUE(latin.contains(kLatinModel));
    EXPECT_TRUE(cyrillic.contains(kCyrillicModel));
    // The path can be asked for at the very end of the row because the reader cuts the blanks that
    // fill it up.
    EXPECT_TRUE(cyrillic.endsWith(kCyrillicPath)) << cyrillic.toStdString();
    EXPECT_FALSE(rowWith(console, kCjkGroup).isEmpty());
    EXPECT_FALSE(rowWith(console, kCjkModel).isEmpty());
    // One cell per character: the model column starts where its heading does.
    const qsizetype modelColumn =
        header.indexOf(QStringLiteral("MODEL "), header.indexOf("MODEL#") + 1);
    // The blank in "MODEL " keeps the search from stopping at "MODEL#". A missing heading gives
    // -1, which would equal the -1 of a model missing from its row, so the position is checked
    // before it is compared.
    ASSERT_GT(modelColumn, 0);
    EXPECT_EQ(latin.indexOf(kLatinModel), modelColumn) << latin.toStdString();
    EXPECT_EQ(cyrillic.indexOf(kCyrillicModel), modelColumn) << cyrillic.toStdString();
}

TEST_F(ToolConsole, AFailureNamesTheFileAsItIsSpelled) {
    const QString missing =
        QDir::toNativeSeparators(tmp_.filePath(QStringLiteral(u"Z\u00fcrich-\u5361\u8f66.mdb")));
    const Console console = inConsole({"list", missing});
    EXPECT_EQ(console.status, 2);
    // The whole path must stand in a single row, so it has to fit, with any words before it, into
    // the reader's 200 columns.
    EXPECT_FALSE(rowWith(console, missing).isEmpty()) << console.rows.join(u'\n').toStdString();
}

TEST_F(ToolConsole, SlashQuestionMarkShowsTheHelp) {
    const Console console = inConsole({"/?"});
    EXPECT_EQ(console.status, 0);
    EXPECT_FALSE(rowWith(console, QStringLiteral("Usage: stervan-store COMMAND")).isEmpty())
        << console.rows.join(u'\n').toStdString();
}

// To a pipe (as to a file) the tool writes UTF-8, lines ending in "\r\n".
TEST_F(ToolConsole, ToAPipeTheOutputIsUtf8) {
    const ProcessRun listed = tool({"list", store_});
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains(kCyrillicPath.toUtf8()));
    // The match runs from the model's name to the line's end, so it also fixes the gap of two
    // blanks and that nothing follows the path.
    EXPECT_TRUE(listed.out.contains((kLatinModel + QStringLiteral("  C:\\x.cat\r\n")).toUtf8()))
        << listed.out.toStdString();
    EXPECT_TRUE(listed.err.isEmpty());
}

}  // namespace
}  // namespace stervan
