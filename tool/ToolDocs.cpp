/*
 * Makes the roff manual page and the bash completion script out of the help texts that the tool
 * itself prints. parseHelp splits a help text into synopsis lines, paragraphs, options and closing
 * lines; manPage renders those parts as roff, and bashCompletion turns the options and positional
 * words into the arms of shell case statements. The layout of the help is therefore a contract:
 * blank lines, the line "Options:", the indentation and the capitals of value names decide where a
 * piece of text ends up.
 */
#include "tool/ToolDocs.h"

#include <QRegularExpression>
#include <algorithm>

#include "tool/StoreTool.h"

namespace stervan::tool {

namespace {

const QString kProgram = QStringLiteral("stervan-store");

// Exactly two spaces before the dashes; a deeper line is taken as the continuation of an option.
bool isOptionLine(const QString& line) { return line.startsWith(QLatin1String("  --")); }

// "--base FOLDER   the folder ..." as its name, value and first text.
HelpOption optionOf(const QString& line) {
    // The value is capitals and underscores after one space, and the text follows after at least
    // two: "  --base FOLDER   the folder" gives "--base", "FOLDER" and "the folder".
    static const QRegularExpression form(
        QStringLiteral("^  (--[a-z-]+)(?: ([A-Z_]+))?(?:\\s{2,}(.*))?$"));
    const QRegularExpressionMatch m = form.match(line);
    // A line of another form is kept whole as the name, so its text is not lost.
    if (!m.hasMatch()) return {line.trimmed(), {}, {}};
    return {m.captured(1), m.captured(2), m.captured(3).trimmed()};
}

bool hasOption(const std::vector<HelpOption>& options, const QString& name) {
    for (const HelpOption& o : options) {
        if (o.name == name) return true;
    }
    return false;
}

}  // namespace

ParsedHelp parseHelp(const QString& help) {
    ParsedHelp parsed;
    const QStringList lines = help.split(u'\n');
    // One index runs through the whole text: each loop goes on where the one before it stopped, so
    // their order is the order of the sections.
    qsizetype i = 0;
    // The synopsis: "Usage: stervan-store ...", "       stervan-store ...",
    // and lines that go on with one of them.
    for (; i < lines.size() && !lines[i].isEmpty(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1String("Usage: "))) {
            // Drops the 7 characters of "Usage: ", then the program's name and its space,
            // unchecked: "Usage: stervan-store list STORE" leaves "list STORE".
            parsed.usage << line.mid(7).remove(0, kProgram.size() + 1);
        } else if (line.startsWith(kProgram + u' ')) {
            parsed.usage << line.mid(kProgram.size() + 1);
        } else if (!parsed.usage.isEmpty()) {
            // Joined with one space, so that positionalsOf later sees a wrapped synopsis as a
            // single line.
            parsed.usage.last() += u' ' + line;
        }
    }
    // The text, paragraph by paragraph, to "Options:".
    QString paragraph;
    // Without an "Options:" line this runs to the end, and the whole rest becomes paragraphs.
    for (; i < lines.size() && lines[i] != QLatin1String("Options:"); ++i) {
        if (lines[i].isEmpty()) {
            // The blank line that ended the synopsis arrives here first, as do repeated blank
            // lines; none of them may add an empty paragraph.
            if (!paragraph.isEmpty()) parsed.paragraphs << paragraph;
            paragraph.clear();
            continue;
        }
        // Line breaks and indentation are kept, since roffParagraph judges the layout by them.
        paragraph += (paragraph.isEmpty() ? QString() : QStringLiteral("\n")) + lines[i];
    }
    // The last paragraph may have no blank line after it.
    if (!paragraph.isEmpty()) parsed.paragraphs << paragraph;
    // The options, each with the lines that go on with it.
    for (++i; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (isOptionLine(line)) {
            parsed.options.push_back(optionOf(line));
        } else if (line.startsWith(QLatin1String("    ")) && !parsed.options.empty()) {
            // Four spaces or more continue the latest option. The pieces are joined by one space,
            // and an option whose text starts on its second line gets no leading space.
            QString& text = parsed.options.back().text;
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + line.trimmed();
        } else if (!line.isEmpty()) {
            // Each closing line becomes an entry of its own; blank ones are dropped.
            parsed.after << line;
        }
    }
    // Options the synopsis alone names ("--from OLD_PREFIX").
    static const QRegularExpression inUsage(QStringLiteral("(--[a-z-]+)(?: ([A-Z_]+))?"));
    for (const QString& usage : parsed.usage) {
        for (const QRegularExpressionMatch& m : inUsage.globalMatch(usage)) {
            // Runs after the options section, so a described option keeps its text and is not
            // listed twice. One added here has an empty text: manPage passes over it, while
            // bashCompletion still offers it.
            if (!hasOption(parsed.options, m.captured(1)))
                parsed.options.push_back({m.captured(1), m.captured(2), {}});
        }
    }
    return parsed;
}

namespace {

// Text as roff takes it: backslashes and dashes spelt out, no line that
// starts as a request.
QString roff(const QString& text) {
    QString out = text;
    // Backslashes go first. The other way round, the one put before a dash would itself be
    // replaced, and "a-b" would end as "a\e-b" instead of "a\-b".
    out.replace(u'\\', QStringLiteral("\\e"));
    out.replace(u'-', QStringLiteral("\\-"));
    QStringList lines = out.split(u'\n');
    for (QString& line : lines) {
        // A dot or an apostrophe at the start of a line marks a roff request; \& prints nothing
        // but moves it off the first place. Added last, its backslash stays as written.
        if (line.startsWith(u'.') || line.startsWith(u'\'')) line.prepend(QStringLiteral("\\&"));
    }
    return lines.join(u'\n');
}

// A paragraph of the help: flowing text when every line starts at its left
// edge, else as it is laid out.
QString roffParagraph(const QString& paragraph) {
    const QStringList lines = paragraph.split(u'\n');
    // A single indented line is enough to have the whole paragraph set unfilled, with its line
    // breaks kept.
    const bool flowing = std::all_of(lines.begin(), lines.end(),
                                     [](const QString& l) { return !l.startsWith(u' '); });
    if (flowing) return QStringLiteral(".PP\n%1\n").arg(roff(paragraph));
    return QStringLiteral(".PP\n.nf\n%1\n.fi\n").arg(roff(paragraph));
}

QString optionTerm(const HelpOption& option) {
    // The font marks go around text that roff has already treated; passed through it, they would
    // be printed instead of obeyed.
    QString term = QStringLiteral("\\fB%1\\fR").arg(roff(option.name));
    if (!option.value.isEmpty()) term += QStringLiteral(" \\fI%1\\fR").arg(roff(option.value));
    return term;
}

}  // namespace

QString manPage(const QString& version) {
    const ParsedHelp tool = parseHelp(storeToolHelp());
    QString page = QStringLiteral(
                       ".TH STERVAN-STORE 1 \"2026-12-31\" \"Stervan %1\" \"User Commands\"\n"
                       ".SH NAME\n"
                       "stervan-store \\- look after the store of a Stervan suite\n"
                       ".SH SYNOPSIS\n")
                       .arg(version);
    for (const QString& usage : tool.usage) {
        page += QStringLiteral(".B stervan-store\n%1\n.br\n").arg(roff(usage));
    }
    page += QStringLiteral(".SH DESCRIPTION\n");
    // Just the first paragraph: the table of commands after it gives way to a section for each
    // command below.
    if (!tool.paragraphs.isEmpty()) page += QStringLiteral("%1\n").arg(roff(tool.paragraphs[0]));
    page += QStringLiteral(
        ".PP\nEvery command tells more with \\fB\\-\\-help\\fR; what follows is that help.\n"
        ".SH COMMANDS\n");
    for (const CommandHelp& command : commandHelps()) {
        const ParsedHelp help = parseHelp(command.help);
        page += QStringLiteral(".SS %1\n").arg(roff(command.name));
        for (const QString& usage : help.usage) {
            page += QStringLiteral(".B stervan-store\n%1\n.br\n").arg(roff(usage));
        }
        for (const QString& paragraph : help.paragraphs) page += roffParagraph(paragraph);
        for (const HelpOption& option : help.options) {
            if (option.text.isEmpty()) continue;  // told in the text above
            // Both texts go into one arg call, which does not look for place marks in what it
            // inserts, so a "%2" in an option's name would stay as it is.
            page += QStringLiteral(".TP\n%1\n%2\n").arg(optionTerm(option), roff(option.text));
        }
        for (const QString& line : help.after) page += roffParagraph(line);
    }
    // This text does not pass through roff, so the dashes of its commands and options are escaped
    // by hand.
    page += QStringLiteral(
        ".SH EXIT STATUS\n"
        "0 done, 1 a check found problems (paths that name no file, a store that does not\n"
        "hold together, changes since the last close), 2 bad usage or a failure; the\n"
        "message on standard error says what failed and on which file. Warnings go to\n"
        "standard error too.\n"
        ".SH EXAMPLES\n"
        ".nf\n"
        "stervan\\-store init /opt/suite/bin/Stervan.mdb \\-\\-groups \"Cars,Trucks\"\n"
        "stervan\\-store relink /opt/suite/bin/Stervan.mdb \\-\\-from /srv/suite \\-\\-to "
        "/opt/suite\n"
        "stervan\\-store diff /opt/suite/bin \\-\\-csv\n"
        ".fi\n"
        ".SH SEE ALSO\n"
        ".BR stervan (1)\n");
    return page;
}

namespace {

// What a value or a positional word is completed with: folders, files, a
// choice of words ("on|off"), or nothing (a number, names).
QString completionOf(const QString& word) {
    static const QStringList folders = {QStringLiteral("FOLDER"), QStringLiteral("APP_FOLDER"),
                                        QStringLiteral("OLD_PREFIX"), QStringLiteral("NEW_PREFIX"),
                                        QStringLiteral("APP_FOLDER|STORE")};
    static const QStringList files = {QStringLiteral("STORE"),     QStringLiteral("FILE"),
                                      QStringLiteral("FILE|-"),    QStringLiteral("JET_FILE"),
                                      QStringLiteral("NEW_STORE"), QStringLiteral("PATH")};
    // Lower-case words parted by bars, so "on|off" is offered as "on off". A choice in capitals
    // such as APP_FOLDER|STORE has to be in one of the lists above.
    static const QRegularExpression choice(QStringLiteral("^[a-z]+(\\|[a-z]+)+$"));
    if (folders.contains(word)) return QStringLiteral("_filedir -d");
    if (files.contains(word)) return QStringLiteral("_filedir");
    if (choice.match(word).hasMatch()) {
        return QStringLiteral("COMPREPLY=($(compgen -W \"%1\" -- \"$cur\"))")
            .arg(QString(word).replace(u'|', u' '));
    }
    // Empty means nothing to offer; bashCompletion then writes ":", the shell's command that does
    // nothing.
    return {};
}

// The positional words of a synopsis line, in order: options, their values
// and the brackets left out.
QStringList positionalsOf(const QString& usage) {
    QStringList words;
    const QStringList tokens = usage.split(u' ', Qt::SkipEmptyParts);
    // Starts at 1 because the first word is the command's name. "check STORE [--csv | --json]"
    // leaves STORE alone.
    for (qsizetype t = 1; t < tokens.size(); ++t) {
        QString token = tokens[t];
        // Read before the brackets are removed, and true only for the word that carries the
        // opening one.
        const bool optional = token.startsWith(u'[');
        token.remove(u'[').remove(u']');
        if (token.startsWith(QLatin1String("--"))) {
            // Its value, if it takes one, is the next word.
            if (t + 1 < tokens.size() && !tokens[t + 1].startsWith(u'[') &&
                !tokens[t + 1].startsWith(QLatin1String("--")) &&
                tokens[t + 1] == tokens[t + 1].toUpper() && !tokens[t + 1].contains(u'|')) {
                // Skips the value, which would otherwise count as a positional word: NAMES in
                // "[--groups NAMES]". A word in lower case or with a bar is not taken for a value.
                ++t;
            }
            continue;
        }
        if (token == QLatin1String("|") || token.isEmpty()) continue;
        // Of the optional words only those in capitals stay, such as [PATH].
        if (optional && !token.isEmpty() && token == token.toUpper()) {
            words << token;
        } else if (!optional) {
            words << token;
        }
    }
    return words;
}

}  // namespace

QString bashCompletion() {
    QString commands;
    // The bodies of three shell case statements, filled side by side in one pass over the commands
    // and set into the script at the end.
    QString optionCases, valueCases, positionalCases;
    QStringList valueOptionsDone;
    for (const CommandHelp& command : commandHelps()) {
        const ParsedHelp help = parseHelp(command.help);
        commands += (commands.isEmpty() ? QString() : QStringLiteral(" ")) + command.name;
        QStringList names;
        for (const HelpOption& option : help.options) {
            names << option.name;
            // The script looks at the previous word without regard to the command, so an option
            // has one arm for the whole tool, and the first command that gives it a value decides
            // how that is completed.
            if (option.value.isEmpty() || valueOptionsDone.contains(option.name)) continue;
            valueOptionsDone << option.name;
            const QString complete = completionOf(option.value);
            // The return ends the completion there, so an option's value is not completed as a
            // positional word too.
            valueCases +=
                QStringLiteral("    %1) %2; return ;;\n")
                    .arg(option.name, complete.isEmpty() ? QStringLiteral(":") : complete);
        }
        optionCases +=
            QStringLiteral("    %1) options=\"%2\" ;;\n").arg(command.name, names.join(u' '));
        // The positional words after the command's name, from its first synopsis.
        const QStringList words =
            help.usage.isEmpty() ? QStringList() : positionalsOf(help.usage[0]);
        QString byPlace;
        for (qsizetype w = 0; w < words.size(); ++w) {
            const QString complete = completionOf(words[w]);
            // Places count from 1, as the script's own counter does once it reaches the word being
            // typed.
            byPlace += QStringLiteral("        %1) %2 ;;\n")
                           .arg(w + 1)
                           .arg(complete.isEmpty() ? QStringLiteral(":") : complete);
        }
        positionalCases += QStringLiteral("    %1)\n        case $place in\n%2        esac ;;\n")
                               .arg(command.name, byPlace);
    }
    // The script counts the positional words before the cursor, stepping over options and, for
    // those listed in valued, over their values; --name=value is one word. After "stervan-store
    // add-model S.mdb Cars " the loop counts 2, the last increment makes 3, and arm 3 of add-model
    // is used. _init_completion and _filedir come from the bash-completion package, which has to
    // be loaded. The arguments are inserted in one call, so their order here must follow the
    // numbers, not the places, of the marks.
    return QStringLiteral(
               "# bash completion for stervan-store, made from its own help\n"
               "_stervan_store() {\n"
               "    local cur prev words cword\n"
               "    _init_completion || return\n"
               "    local commands=\"%1\"\n"
               "    if ((cword == 1)); then\n"
               "        COMPREPLY=($(compgen -W \"$commands --help --version\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    case $prev in\n"
               "%2"
               "    esac\n"
               "    local options=\"\" valued=\"%5\"\n"
               "    case ${words[1]} in\n"
               "%3"
               "    esac\n"
               "    if [[ $cur == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W \"$options --help\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    # The place of the word among the command's positional words.\n"
               "    local place=0 i\n"
               "    for ((i = 2; i < cword; i++)); do\n"
               "        case ${words[i]} in\n"
               "        --*=*) ;;\n"
               "        --*) [[ \" $valued \" == *\" ${words[i]} \"* ]] && ((i++)) ;;\n"
               "        *) ((place++)) ;;\n"
               "        esac\n"
               "    done\n"
               "    ((place++))\n"
               "    case ${words[1]} in\n"
               "%4"
               "    esac\n"
               "} && complete -F _stervan_store stervan-store\n")
        .arg(commands, valueCases, optionCases, positionalCases, valueOptionsDone.join(u' '));
}

}  // namespace stervan::tool
