// The manual page and the bash completion are made from the tool's own help:
// every command and each option its help lists are in both, each such option
// is one the command takes, and the files the build made are what the help
// makes now.
#include <QFile>
#include <QProcess>

#include "ToolFixture.h"
#include "tool/ToolDocs.h"

namespace stervan {
namespace {

// The completion's option list for a command ("check) options=\"...\" ;;").
QStringList completedOptions(const QString& completion, const QString& command) {
    const QString start = QStringLiteral("    %1) options=\"").arg(command);
    const qsizetype at = completion.indexOf(start);
    if (at < 0) return {};
    const qsizetype from = at + start.size();
    return completion.mid(from, completion.indexOf(u'"', from) - from)
        .split(u' ', Qt::SkipEmptyParts);
}

TEST(DocsTest, ThePageAndTheCompletionHoldEveryCommandAndOptionOfTheHelp) {
    const QString page = tool::manPage(QStringLiteral("9.9"));
    const QString completion = tool::bashCompletion();
    const std::vector<tool::CommandHelp> helps = tool::commandHelps();
    ASSERT_GE(helps.size(), 16u);
    for (const tool::CommandHelp& command : helps) {
        SCOPED_TRACE(command.name.toStdString());
        const tool::ParsedHelp help = tool::parseHelp(command.help);
        ASSERT_FALSE(help.usage.isEmpty());
        EXPECT_TRUE(help.usage[0].startsWith(command.name + u' ')) << help.usage[0].toStdString();
        EXPECT_TRUE(
            page.contains(QStringLiteral(".SS %1\n")
                              .arg(QString(command.name).replace(u'-', QStringLiteral("\\-")))));
        QStringList listed;
        for (const tool::HelpOption& option : help.options) listed << option.name;
        EXPECT_EQ(completedOptions(completion, command.name), listed);
        for (const tool::HelpOption& option : help.options) {
            SCOPED_TRACE(option.name.toStdString());
            EXPECT_TRUE(page.contains(QString(option.name).replace(u'-', QStringLiteral("\\-"))));
            // The command takes it: whatever else is wrong, it is no unknown option.
            QStringList words{command.name, option.name};
            if (!option.value.isEmpty()) words << QStringLiteral("1");
            const ToolRun run = runTool(words);
            EXPECT_FALSE(run.err.contains("unknown option")) << run.err.toStdString();
        }
    }
    // The options only a synopsis names, and the code pages the reader has.
    EXPECT_EQ(completedOptions(completion, "relink"),
              (QStringList{"--apply", "--force", "--base", "--from", "--to", "--search"}));
    EXPECT_FALSE(page.contains("932"));
}

#ifdef STERVAN_TOOL_DOCS_DIR
// The files the build made for the package are the ones the help makes.
TEST(DocsTest, TheBuiltFilesAreWhatTheHelpMakes) {
    for (const auto& [name, made] :
         {std::pair{"stervan-store.1", tool::manPage(QStringLiteral(STERVAN_VERSION))},
          std::pair{"stervan-store.bash", tool::bashCompletion()}}) {
        QFile f(QStringLiteral(STERVAN_TOOL_DOCS_DIR "/") + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(QString::fromUtf8(f.readAll()), made) << name;
    }
}
#endif

#ifndef Q_OS_WIN
// The completion run by bash, with stand-ins for bash-completion's helpers:
// what it offers after the words typed.
QString offered(const QString& typed) {
    const QString script =
        QStringLiteral(
            "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; "
            "cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; }\n"
            "_filedir() { COMPREPLY=(\"files$1\"); }\n"
            "complete() { :; }\n"
            "%1\n"
            "COMP_WORDS=(%2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            "_stervan_store; echo \"${COMPREPLY[*]}\"\n")
            .arg(tool::bashCompletion(), typed);
    QProcess bash;
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    if (!bash.waitForFinished(30000)) return QStringLiteral("(no answer)");
    return QString::fromUtf8(bash.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(bash.readAllStandardError());
}

TEST(DocsTest, TheCompletionOffersWhatEachCommandTakes) {
    struct Case {
        const char* typed;
        const char* offered;
    };
    for (const Case& c : {Case{"stervan-store mig", "migrate"},
                          Case{"stervan-store migrate --", "--code-page --help"},
                          Case{"stervan-store relink s.mdb --s", "--search"},
                          Case{"stervan-store first-run s.mdb o", "on off"},
                          Case{"stervan-store first-run ''", "files"},
                          Case{"stervan-store check s.mdb --base ''", "files-d"},
                          Case{"stervan-store migrate ''", "files-d"},
                          Case{"stervan-store set-path --position 3 s.mdb ''", ""}}) {
        EXPECT_EQ(offered(QString::fromUtf8(c.typed)), QString::fromUtf8(c.offered)) << c.typed;
    }
}
#endif

}  // namespace
}  // namespace stervan
