#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace stervan::tool {

// The display cells a text takes in a terminal: two for a wide character (the
// CJK ideographs, kana, hangul, full-width forms, most emoji), none for a
// combining mark, one for any other character.
qsizetype displayWidth(const QString& text);

// A text as a terminal should be given it: each control character (ESC, BEL,
// a tab, a line break, DEL and the C1 controls) written as \xHH, so that a
// stored name can neither drive the terminal nor break the table's lines.
QString shownInTerminal(const QString& text);

// Rows under a header, columns two spaces apart, every entry shown as
// shownInTerminal writes it, one row a line, nothing
// trailing at the ends of the lines. Each column is as wide as its widest
// entry, counted in display cells, up to kMaxColumnWidth: a wider entry is
// written whole and the rest of its row follows it, two spaces on, so the
// output grows with the data, not with its longest name times its rows.
class TextTable {
public:
    static constexpr qsizetype kMaxColumnWidth = 40;

    explicit TextTable(const QStringList& header);
    // Makes room for a row (call it for every row before the first line).
    void measure(const QStringList& row);
    // A row as a line, its line break included.
    QString line(const QStringList& row) const;
    QString headerLine() const { return line(header_); }

private:
    QStringList header_;
    std::vector<qsizetype> widths_;
};

// The whole table at once.
QString alignedTable(const QStringList& header, const std::vector<QStringList>& rows);

}  // namespace stervan::tool
