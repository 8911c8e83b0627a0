#include "tool/TextTable.h"

#include <algorithm>

namespace stervan::tool {

QString alignedTable(const QStringList& header, const std::vector<QStringList>& rows) {
    std::vector<qsizetype> widths(header.size(), 0);
    const auto measure = [&widths](const QStringList& row) {
        for (qsizetype c = 0; c < row.size() && c < qsizetype(widths.size()); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    };
    measure(header);
    for (const QStringList& row : rows) measure(row);

    QString text;
    const auto write = [&](const QStringList& row) {
        QString line;
        for (qsizetype c = 0; c < qsizetype(widths.size()); ++c) {
            const QString cell = c < row.size() ? row[c] : QString();
            line += c + 1 < qsizetype(widths.size()) ? cell.leftJustified(widths[c] + 2) : cell;
        }
        while (line.endsWith(u' ')) line.chop(1);
        text += line + u'\n';
    };
    write(header);
    for (const QStringList& row : rows) write(row);
    return text;
}

}  // namespace stervan::tool
