#pragma once

#include <QByteArray>
#include <unordered_map>
#include <vector>

#include "jet/IndexPage.h"
#include "jet/JetReader.h"
#include "jet/PageSpace.h"
#include "jet/TableDef.h"

// A table's indexes kept in step with its rows within one change: each
// row's entry put in its place or taken out, a page that overflows split in
// two (the pages above given an entry for the new one, a full root moved
// down under a new one on the same page), a page left nearly empty joined
// with the next one, an emptied page unlinked and given back, the entries of
// a page sharing their prefix as Jet writes them, and the count of distinct
// keys the definition keeps. It keeps the index pages it read for the
// change: only it may change them while it lives.

namespace stervan::jet {

class TableIndexes {
public:
    // The indexes of `def`; a JetError naming the table, the index and why when one
    // cannot be kept (its sort order, a column type), before anything is written.
    TableIndexes(PageSpace& pages, const TableDef& def);
    // `row` holds the row's values by column number (TableDef::columns order), as
    // JetValue (Text for Text and Memo); `pointer` is the row's page << 8 | its number.
    // A unique index that holds the key already refuses it in a JetError naming the
    // table and the index, before anything is written.
    void insert(const std::vector<JetValue>& row, quint32 pointer);
    // A JetError when an index has no entry for the row.
    void remove(const std::vector<JetValue>& row, quint32 pointer);

    // The definition as the changes left it (its indexes' counts).
    const TableDef& def() const { return def_; }

private:
    struct Step {
        quint32 page = 0;
        IndexPage index;
        size_t at = 0;  // intermediate: the entry followed; leaf: where the entry goes or is
    };

    [[noreturn]] void refuse(int real, const QString& why) const;
    IndexPage readPage(int real, quint32 number);
    // An intermediate page with its tail page as its last entry (as the
    // tail's last entry), so that every child has one; a leaf as it is.
    IndexPage readNode(int real, quint32 number);
    // The pages from the root to the leaf where `entry` belongs.
    std::vector<Step> descend(int real, const IndexEntry& entry);
    // Whether the index holds an entry of `key` (any row).
    bool holds(int real, const QByteArray& key);
    // Writes the path's pages back from the leaf up, splitting, dropping,
    // (when `joining`, after a removal) joining and mending the entries above
    // as their pages changed.
    void store(int real, std::vector<Step>& path, bool joining);
    // Joins page `s` with the next child of `parent` where it is nearly empty
    // and both fit one page; whether it did (and wrote `s`).
    bool join(int real, Step& parent, Step& s);
    void relink(quint32 number, bool prev, quint32 to);
    void putCount(int real, quint32 count);
    bool keeps(int real, const std::vector<JetValue>& row) const;

    PageSpace& pages_;
    TableDef def_;
    // The index pages read or written in this change, as their bytes hold
    // them: only this object changes them.
    std::unordered_map<quint32, IndexPage> read_;
};

}  // namespace stervan::jet
