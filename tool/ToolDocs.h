#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace stervan::tool {

// The manual page and the bash completion of stervan-store, made from the
// tool's own help and each command's (see commandHelps), so that the three
// never disagree. The host build writes them (stervan-store-docs) for the
// package.

// A command's help as its parts.
struct HelpOption {
    QString name;   // "--base"
    QString value;  // "FOLDER", empty for a flag
    QString text;   // its lines joined by spaces
};
struct ParsedHelp {
    QStringList usage;                // each synopsis line, "stervan-store" left out
    QStringList paragraphs;           // the text between the synopsis and the options
    std::vector<HelpOption> options;  // the options listed, then those only the synopsis names
    QStringList after;                // lines after the options (a note on them)
};
ParsedHelp parseHelp(const QString& help);

// The manual page, stervan-store(1), in roff.
QString manPage(const QString& version);

// The bash completion of stervan-store.
QString bashCompletion();

}  // namespace stervan::tool
