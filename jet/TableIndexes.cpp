/*
 * Adds and removes a row's entries in the trees of a table's indexes and keeps the count of
 * distinct keys in the definition. descend reads the pages from root to leaf, insert or remove
 * edits the leaf in memory, and store writes the path back upwards, splitting, joining or dropping
 * pages as needed. A page has two forms: as its bytes hold it, the last child being a bare tail
 * page (read_, onDisk), and with that child as an ordinary last entry (readNode, the path). Edits
 * are made on the second form and written in the first.
 */
#include "jet/TableIndexes.h"

#include <algorithm>

#include "jet/IndexKey.h"
#include "jet/JetFormat.h"

namespace stervan::jet {

namespace {

// The child is not compared: store asks only whether the parent's entry still matches the last
// entry of the page it already names.
bool sameEntry(const IndexEntry& a, const IndexEntry& b) {
    return a.key == b.key && a.pointer == b.pointer;
}

// The entry an intermediate page keeps for a child: the child's last entry.
IndexEntry entryFor(const IndexPage& child, quint32 number) {
    // The child must have at least one entry, as back() is taken unasked; store drops empty pages
    // before it gets here.
    IndexEntry e = child.entries.back();
    e.child = number;
    return e;
}

// An intermediate page as the engine keeps it: of more than one child, the
// last one is its tail page, named by no entry.
IndexPage onDisk(IndexPage p) {
    // Children 10, 11 and 12 become entries for 10 and 11 with 12 as the tail. A single child
    // stays an entry. The page is taken by value, so the caller's copy keeps its last entry.
    if (!p.leaf && p.entries.size() > 1) {
        p.tail = p.entries.back().child;
        p.entries.pop_back();
    }
    return p;
}

}  // namespace

TableIndexes::TableIndexes(PageSpace& pages, const TableDef& def) : pages_(pages), def_(def) {
    const Format& f = pages_.format();
    // putCount relies on this check to write four bytes within one page: with pages of 4096 bytes,
    // a count at 4092 passes and one at 4093 is refused.
    for (size_t real = 0; real < def_.realIndexes.size(); ++real) {
        const RealIndex& index = def_.realIndexes[real];
        const QString why = unkeptReason(f, def_, index);
        if (!why.isEmpty()) refuse(int(real), why);
        if (index.countAt + 4 > f.pageSize)
            refuse(int(real), QStringLiteral("its count lies across two pages of the definition"));
    }
}

void TableIndexes::refuse(int real, const QString& why) const {
    throw JetError(QStringLiteral("Table %1: its index %2 cannot be kept: %3")
                       .arg(def_.table, def_.indexName(real), why));
}

IndexPage TableIndexes::readPage(int real, quint32 number) {
    // A page is parsed once and then answered from read_. The caller gets a copy, so its edits
    // reach neither read_ nor the page until store or join writes them.
    if (const auto known = read_.find(number); known != read_.end()) return known->second;
    const QByteArray bytes = pages_.page(number);
    try {
        const IndexPage p = readIndexPage(
            pages_.format(),
            ByteView(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), number),
            number, def_.page);
        read_.emplace(number, p);
        return p;
    } catch (const Damage& d) {
        refuse(real, d.why);
    }
}

IndexPage TableIndexes::readNode(int real, quint32 number) {
    IndexPage p = readPage(real, number);
    if (p.leaf || p.tail == 0) return p;
    // The tail page's entry, which the page does not hold: the last entry
    // below it.
    quint32 at = p.tail;
    // Follows tail pages down to a page without one. If page 5 has tail 9, and 9 has the leaf 14
    // as its tail, then the last entry of 14 is added to page 5, but with 9 as its child.
    for (int depth = 0;; ++depth) {
        if (depth > 64) refuse(real, QStringLiteral("its pages loop"));
        const IndexPage below = readPage(real, at);
        if (!below.leaf && below.tail != 0) {
            at = below.tail;
            continue;
        }
        if (below.entries.empty())
            refuse(real, QStringLiteral("its page %1 has no entries").arg(at));
        IndexEntry e = below.entries.back();
        e.child = p.tail;
        p.entries.push_back(std::move(e));
        p.tail = 0;
        return p;
    }
}

std::vector<TableIndexes::Step> TableIndexes::descend(int real, const IndexEntry& entry) {
    std::vector<Step> path;
    quint32 number = def_.realIndexes[size_t(real)].root;
    while (true) {
        // A tree deeper than the file has pages loops.
        if (path.size() > 64) refuse(real, QStringLiteral("its pages loop"));
        Step s{number, readNode(real, number), 0};
        const auto& es = s.index.entries;
        // An entry above carries the last entry of its child, so the first one not before `entry`
        // leads to the right child. With children ending at 20, 40 and 60, a search for 35 follows
        // the second. On a leaf the same search gives the place to insert at.
        const auto at = std::lower_bound(es.begin(), es.end(), entry, entryBefore);
        if (s.index.leaf) {
            s.at = size_t(at - es.begin());
            path.push_back(std::move(s));
            return path;
        }
        if (es.empty())
            refuse(real, QStringLiteral("its intermediate page %1 has no entries").arg(number));
        // An entry beyond all others goes to the last child; store then raises the entries above
        // to the new end.
        s.at = at == es.end() ? es.size() - 1 : size_t(at - es.begin());
        number = es[s.at].child;
        path.push_back(std::move(s));
    }
}

bool TableIndexes::holds(int real, const QByteArray& key) {
    // Pointer 0 comes before any row's pointer, so the search lands on the first entry of the key,
    // whichever row it belongs to.
    const std::vector<Step> path = descend(real, IndexEntry{key, 0, 0});
    const Step& leaf = path.back();
    if (leaf.at < leaf.index.entries.size()) return leaf.index.entries[leaf.at].key == key;
    // The place found may be past the leaf's last entry; the key could then only begin the next
    // leaf.
    if (leaf.index.next == 0) return false;
    const IndexPage next = readPage(real, leaf.index.next);  // a leaf
    return !next.entries.empty() && next.entries.front().key == key;
}

void TableIndexes::relink(quint32 number, bool prev, quint32 to) {
    if (number == 0) return;
    const IndexFormat& x = indexFormat(pages_.format());
    // The parsed copy is dropped, or readPage would go on answering with the old link. The new one
    // is patched in low byte first: page 0x0203 becomes 03 02 00 00.
    read_.erase(number);
    QByteArray b = pages_.page(number);
    const int at = prev ? x.prevPageAt : x.nextPageAt;
    for (int i = 0; i < 4; ++i) b[at + i] = char((to >> (8 * i)) & 0xff);
    pages_.put(number, b);
}

void TableIndexes::store(int real, std::vector<Step>& path, bool joining) {
    const Format& f = pages_.format();
    const auto write = [&](quint32 number, const IndexPage& p) {
        IndexPage kept = onDisk(p);
        pages_.put(number, writeIndexPage(f, kept, def_.page));
        read_[number] = std::move(kept);
    };
    // From the leaf to the root. A `continue` means that the entries of the page above have
    // changed and it must be handled in turn; a return means that nothing further up needs
    // writing.
    for (size_t level = path.size(); level-- > 0;) {
        Step& s = path[level];
        IndexPage& p = s.index;
        if (p.entries.empty()) {
            if (level == 0) {  // an empty index: its root an empty leaf
                p = IndexPage{};
                write(s.page, p);
                return;
            }
            // The neighbours are linked to each other before the page is given back. If the parent
            // loses its last entry by this, it is dropped the same way on the next turn.
            relink(p.prev, false, p.next);
            relink(p.next, true, p.prev);
            read_.erase(s.page);
            pages_.give(def_.page, s.page);
            Step& parent = path[level - 1];
            parent.index.entries.erase(parent.index.entries.begin() + qsizetype(parent.at));
            continue;
        }
        if (indexEntriesSize(f, onDisk(p)) > indexPageRoom(f)) {
            const PageType type = p.leaf ? kLeafIndexPage : kIndexPage;
            // Split where half the bytes are on each side.
            qsizetype total = 0, sofar = 0;
            // The split goes by key bytes, not by the number of entries: keys of 10, 10, 10 and 30
            // bytes put three on the left and one on the right. The loop's bound leaves an entry
            // for the right page, and the max below one for the left.
            for (const IndexEntry& e : p.entries) total += e.key.size();
            size_t cut = 0;
            while (cut + 1 < p.entries.size() && sofar < total / 2)
                sofar += p.entries[cut++].key.size();
            cut = std::max<size_t>(cut, 1);
            const auto half = p.entries.begin() + qsizetype(cut);
            IndexPage right;
            right.leaf = p.leaf;
            right.entries.assign(std::make_move_iterator(half),
                                 std::make_move_iterator(p.entries.end()));
            p.entries.erase(half, p.entries.end());
            if (level == 0) {
                // The root stays where the definition names it: its entries
                // go down to two new pages under it.
                const quint32 leftPage = pages_.take(def_.page, type);
                const quint32 rightPage = pages_.take(def_.page, type);
                p.prev = 0;
                p.next = rightPage;
                right.prev = leftPage;
                right.next = 0;
                write(leftPage, p);
                write(rightPage, right);
                IndexPage root;
                root.leaf = false;
                // On disk this root holds one entry, for the left page, and has the right page as
                // its tail.
                root.entries = {entryFor(p, leftPage), entryFor(right, rightPage)};
                write(s.page, root);
                return;
            }
            const quint32 rightPage = pages_.take(def_.page, type);
            right.prev = s.page;
            right.next = p.next;
            // Must come before p.next is replaced, while it still names the page that followed.
            relink(p.next, true, rightPage);
            p.next = rightPage;
            write(s.page, p);
            write(rightPage, right);
            Step& parent = path[level - 1];
            auto& pe = parent.index.entries;
            // The left half ends earlier than the page did, so its entry is replaced, and the
            // right half's goes directly after it to keep the order.
            pe[parent.at] = entryFor(p, s.page);
            pe.insert(pe.begin() + qsizetype(parent.at) + 1, entryFor(right, rightPage));
            continue;
        }
        // The root has no sibling to join with. Where join succeeds it has written the page and
        // mended the parent's entry, so only the parent is left to do.
        if (joining && level > 0 && join(real, path[level - 1], s)) continue;
        write(s.page, p);
        if (level == 0) return;
        // The page above names this one by its last entry.
        IndexEntry& named = path[level - 1].index.entries[path[level - 1].at];
        const IndexEntry last = entryFor(p, s.page);
        if (sameEntry(named, last)) return;
        named = last;
    }
}

bool TableIndexes::join(int real, Step& parent, Step& s) {
    // A page a quarter full takes in the page after it under the same
    // parent, where both fit one page: the emptied one is given back.
    const Format& f = pages_.format();
    auto& pe = parent.index.entries;
    // The last child under a parent has no page after it here and is left as it is, however few
    // entries it has.
    if (parent.at + 1 >= pe.size() || indexEntriesSize(f, onDisk(s.index)) >= indexPageRoom(f) / 4)
        return false;
    const quint32 next = pe[parent.at + 1].child;
    // An intermediate sibling is read with its tail as an entry, or its last child would be
    // missing from the joined list.
    const IndexPage sibling = s.index.leaf ? readPage(real, next) : readNode(real, next);
    IndexPage joined = s.index;
    joined.entries.insert(joined.entries.end(), sibling.entries.begin(), sibling.entries.end());
    joined.next = sibling.next;
    if (indexEntriesSize(f, onDisk(joined)) > indexPageRoom(f)) return false;
    relink(sibling.next, true, s.page);
    read_.erase(next);
    pages_.give(def_.page, next);
    s.index = std::move(joined);
    pe.erase(pe.begin() + qsizetype(parent.at) + 1);
    pages_.put(s.page, writeIndexPage(f, onDisk(s.index), def_.page));
    read_[s.page] = onDisk(s.index);
    pe[parent.at] = entryFor(s.index, s.page);
    return true;
}

void TableIndexes::putCount(int real, quint32 count) {
    RealIndex& index = def_.realIndexes[size_t(real)];
    QByteArray b = pages_.page(index.countPage);
    for (int i = 0; i < 4; ++i) b[index.countAt + i] = char((count >> (8 * i)) & 0xff);
    pages_.put(index.countPage, b);
    // Kept in step with the page, since insert and remove work out the next count from def_.
    index.count = count;
}

// insert and remove both ask this, so a row that got no entry is not missed when it is taken out.
bool TableIndexes::keeps(int real, const std::vector<JetValue>& row) const {
    const RealIndex& index = def_.realIndexes[size_t(real)];
    return !((index.flags & RealIndex::kIgnoreNulls) && allNull(index, def_, row));
}

void TableIndexes::insert(const std::vector<JetValue>& row, quint32 pointer) {
    const Format& f = pages_.format();
    const size_t n = def_.realIndexes.size();
    std::vector<QByteArray> keys(n);
    std::vector<bool> repeated(n);
    // Every refusal before the first page is written.
    for (size_t real = 0; real < n; ++real) {
        if (!keeps(int(real), row)) continue;
        const RealIndex& index = def_.realIndexes[real];
        keys[real] = indexKey(f, def_, index, row);
        repeated[real] = holds(int(real), keys[real]);
        bool primary = false;
        // One real index may back several logical ones; a single primary key among them makes it
        // unique and required.
        for (const LogicalIndex& l : def_.indexes) {
            if (l.real == int(real) && l.kind == LogicalIndex::kPrimaryKey) primary = true;
        }
        const bool unique = primary || (index.flags & RealIndex::kUnique);
        if (primary || (index.flags & RealIndex::kRequired)) {
            // Every field of a primary key (or a required index) holds a value.
            for (const IndexColumn& ic : index.columns) {
                const Column& c = *def_.column(ic.number);
                // `row` goes by place in def_.columns, not by column number, so the place is taken
                // from the column's address.
                if (c.type != kBool &&
                    row.at(size_t(&c - def_.columns.data())).kind == JetValue::Kind::Null) {
                    throw JetError(QStringLiteral("Table %1: the row's field %2 is empty, and "
                                                  "its index %3 needs a value; nothing was "
                                                  "written")
                                       .arg(def_.table, c.name, def_.indexName(int(real))));
                }
            }
        }
        // Rows whose indexed fields are all Null may repeat in a unique index; a Null beside other
        // values does not excuse a repeat.
        if (unique && repeated[real] && !allNull(index, def_, row)) {
            throw JetError(QStringLiteral("Table %1: the row's values are those of another row "
                                          "in its unique index %2; nothing was written")
                               .arg(def_.table, def_.indexName(int(real))));
        }
    }
    for (size_t real = 0; real < n; ++real) {
        if (!keeps(int(real), row)) continue;
        const IndexEntry entry{keys[real], pointer, 0};
        std::vector<Step> path = descend(int(real), entry);
        Step& leaf = path.back();
        auto& es = leaf.index.entries;
        if (leaf.at < es.size() && sameEntry(es[leaf.at], entry)) {
            refuse(int(real), QStringLiteral("it has an entry for row %1 of page %2 already")
                                  .arg(pointer & 0xff)
                                  .arg(pointer >> 8));
        }
        es.insert(es.begin() + qsizetype(leaf.at), entry);
        store(int(real), path, false);
        // With keys A and B the count is 2, and a second A leaves it at 2.
        if (!repeated[real]) putCount(int(real), def_.realIndexes[real].count + 1);
    }
}

void TableIndexes::remove(const std::vector<JetValue>& row, quint32 pointer) {
    const Format& f = pages_.format();
    for (size_t real = 0; real < def_.realIndexes.size(); ++real) {
        if (!keeps(int(real), row)) continue;
        // The entry is found by the key these values give, so `row` must hold what the row had
        // when it was inserted.
        const IndexEntry entry{indexKey(f, def_, def_.realIndexes[real], row), pointer, 0};
        std::vector<Step> path = descend(int(real), entry);
        Step& leaf = path.back();
        auto& es = leaf.index.entries;
        if (leaf.at >= es.size() || !sameEntry(es[leaf.at], entry)) {
            refuse(int(real), QStringLiteral("it has no entry for row %1 of page %2 by its values")
                                  .arg(pointer & 0xff)
                                  .arg(pointer >> 8));
        }
        es.erase(es.begin() + qsizetype(leaf.at));
        store(int(real), path, true);
        const quint32 count = def_.realIndexes[real].count;
        // Asked once the entry is gone: only the last row of a key lowers the count. A count of 0
        // stays, as one less would wrap round.
        if (count > 0 && !holds(int(real), entry.key)) putCount(int(real), count - 1);
    }
}

}  // namespace stervan::jet
