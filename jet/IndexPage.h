#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "jet/PageFile.h"
#include "jet/TableDef.h"

// Index pages: an intermediate page (0x03) names a child page in each entry,
// whose last entry the entry repeats, and may have a tail page past its
// entries; a leaf page (0x04) names a row in each entry. Both link to their
// neighbours on the same level. An entry's bytes are its key, the row's page
// (three bytes, big-endian) and its number there, then, on an intermediate
// page, the child page (four bytes, big-endian). On the page the entries
// follow one another; where they would not fit the page otherwise, every
// one after the first leaves out the bytes the first and the last share (the
// page's prefix), and a bitmap marks where each ends.

namespace stervan::jet {

struct IndexEntry {
    QByteArray key;       // the key alone
    quint32 pointer = 0;  // the row: its page << 8 | its number
    quint32 child = 0;    // an intermediate page's: the page below
};

// Entries in the index's order: by key, then by row.
bool entryBefore(const IndexEntry& a, const IndexEntry& b);

struct IndexPage {
    bool leaf = true;
    quint32 prev = 0;
    quint32 next = 0;
    quint32 tail = 0;  // an intermediate page's child past its entries, or 0
    std::vector<IndexEntry> entries;
};

// Index page `number` of the table whose definition is on page `owner`; a
// Damage naming the page when it is no index page of that table or its
// entries do not fit it.
IndexPage readIndexPage(const Format& f, const ByteView& p, quint32 number, quint32 owner);

// The bytes the entries take on a page: their shared prefix is kept once
// where they would not fit otherwise.
qsizetype indexEntriesSize(const Format& f, const IndexPage& page);
// The most entry bytes a page holds.
qsizetype indexPageRoom(const Format& f);
// The page's bytes (a whole page) as the format lays them out; the entries
// must fit (indexEntriesSize at most indexPageRoom).
QByteArray writeIndexPage(const Format& f, const IndexPage& page, quint32 owner);

// Every entry of a real index in its order, from its root down, its leaves
// left to right. Each page is visited once; a page met twice, a page of
// another kind or table, or leaves whose links do not match the walk are a
// Damage naming the index and the page.
struct IndexWalk {
    std::vector<IndexEntry> entries;
    std::vector<quint32> pages;  // every page of the index, the root first
};
IndexWalk walkIndex(const PageFile& file, const TableDef& def, int real);

}  // namespace stervan::jet
