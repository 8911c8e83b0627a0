#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace stervan::tool {

// Rows under a header, each column as wide as its widest entry, columns two
// spaces apart, one row a line, nothing trailing at the ends of the lines.
QString alignedTable(const QStringList& header, const std::vector<QStringList>& rows);

}  // namespace stervan::tool
