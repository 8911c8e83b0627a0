#pragma once

#include <QString>
#include <vector>

#include "jet/PageSpace.h"

// Usage maps changed in place: a page's bit set or cleared in the map row a
// pointer names (page << 8 | row), inline or by reference. A table's maps
// hold a page's bit when the page is the table's; the file's map of pages in
// use (page 1, row 0) holds it when the page is free, and counts every page
// past its reach as free.

namespace stervan::jet {

constexpr quint32 kFileMapPointer = 1u << 8;

enum class MapKind { Table, File };

// Every page whose bit the map `pointer` names is set. `whose` names the map
// in a failure.
std::vector<quint32> mapPages(PageSpace& pages, quint32 pointer, const QString& whose);

// Sets page `number`'s bit (`on`) or clears it. An inline map whose reach the
// page lies beyond is moved to reach it; a reference map takes a page for
// the bits it lacks. A JetError (naming `whose`) when the map cannot hold it.
void setMapBit(PageSpace& pages, quint32 pointer, quint32 number, bool on, MapKind kind,
               const QString& whose);

}  // namespace stervan::jet
