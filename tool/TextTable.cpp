/*
 * Lays rows out in columns for a terminal, counting display cells instead of characters.
 * alignedTable goes over the rows twice: measure widens the columns, then line pads each entry to
 * the widths found. Both work on the text as shownInTerminal writes it, because escapes change its
 * length. The header fixes the number of columns: further entries of a row are left out, missing
 * ones stay blank.
 */
#include "tool/TextTable.h"

#include <algorithm>

namespace stervan::tool {

namespace {

// Takes a whole code point, not a UTF-16 unit; both ends of a range belong to it.
bool isWide(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    // The East Asian wide and full-width blocks, and the emoji ones.
    static const Range kWide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
        {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    return std::any_of(std::begin(kWide), std::end(kWide),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

}  // namespace

qsizetype displayWidth(const QString& text) {
    qsizetype width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Below the combining marks (U+0300) every character is one cell:
        // most texts are, and need no look-up of categories.
        if (c < 0x300) {
            ++width;
            continue;
        }
        // A pair counts as one character; a lone surrogate is kept as it is and takes one cell.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Category category = QChar::category(c);
        // "e" followed by U+0301 thus measures 1, not 2.
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

QString shownInTerminal(const QString& text) {
    const auto control = [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0);
    };
    if (std::none_of(text.begin(), text.end(), control)) return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (control(c)) {
            // Two digits always suffice, as the highest control is 0x9F: a tab becomes \x09, four
            // cells wide.
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        } else {
            shown += c;
        }
    }
    return shown;
}

TextTable::TextTable(const QStringList& header) : header_(header), widths_(header.size(), 0) {
    measure(header);
}

void TextTable::measure(const QStringList& row) {
    for (qsizetype c = 0; c < row.size() && c < qsizetype(widths_.size()); ++c) {
        // A column at the limit cannot grow, so its further entries need no measuring.
        if (widths_[c] >= kMaxColumnWidth) continue;
        widths_[c] =
            std::min(kMaxColumnWidth, std::max(widths_[c], displayWidth(shownInTerminal(row[c]))));
    }
}

QString TextTable::line(const QStringList& row) const {
    QString line;
    for (qsizetype c = 0; c < qsizetype(widths_.size()); ++c) {
        const QString cell = c < row.size() ? shownInTerminal(row[c]) : QString();
        line += cell;
        if (c + 1 < qsizetype(widths_.size())) {
            // In a column 4 wide, "ab" gets 2 + 2 spaces; an entry wider than its column gets just
            // the 2.
            line += QString(std::max<qsizetype>(0, widths_[c] - displayWidth(cell)) + 2, u' ');
        }
    }
    while (line.endsWith(u' ')) line.chop(1);
    line += u'\n';
    return line;
}

QString alignedTable(const QStringList& header, const std::vector<QStringList>& rows) {
    TextTable table(header);
    for (const QStringList& row : rows) table.measure(row);
    QString text = table.headerLine();
    for (const QStringList& row : rows) text += table.line(row);
    return text;
}

}  // namespace stervan::tool
