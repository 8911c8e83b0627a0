#pragma once

#include <QString>
#include <vector>

#include "jet/PageFile.h"

// A usage map: the pages a table (or the file) uses, as bits, kept inline in
// a row (the first page, then a bit a page) or by reference (the row names
// usage-map pages whose bits cover the file in turn).

namespace stervan::jet {

// Every page the map row `map` names, in page order; `whose` names the map in
// a failure. A page past the file's end is a Damage.
std::vector<quint32> usageMapPages(const PageFile& file, const ByteView& map, const QString& whose);

}  // namespace stervan::jet
