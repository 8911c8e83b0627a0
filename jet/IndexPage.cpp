/*
 * Reads and writes single index pages and walks a whole index tree. On a page the entries lie end
 * to end, a bit mask marks where each one stops, and bytes shared by their keys may be stored
 * once, in the first entry. readIndexPage undoes this into entries with full keys, and
 * writeIndexPage does it again; both must agree on the prefix and the mask. walkIndex reads pages
 * from the root down and returns the leaf entries in tree order, leaving it to its caller to test
 * that their keys ascend.
 */
#include "jet/IndexPage.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace stervan::jet {

namespace {

constexpr int kPointerSize = 4;  // the row: page (3 bytes) and number, big-endian
constexpr int kChildSize = 4;

// The numbers inside entries are big-endian, unlike those in the page's head, which putLittle
// writes.
quint32 bigEndian(const uchar* p, int n) {
    quint32 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

void putBigEndian(uchar* p, int n, quint32 v) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = uchar(v & 0xff);
}

void putLittle(QByteArray& b, qsizetype at, quint32 v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) b[at + i] = char(v & 0xff);
}

// An entry's whole bytes as the page keeps them, prefix included.
QByteArray entryBytes(const IndexEntry& e, bool leaf) {
    // The key is followed by the row's page in three bytes and its number in one, so pointer
    // 0x1203 is stored as 00 00 12 03. An entry of a page that is no leaf adds its child's page
    // number in four more.
    QByteArray b = e.key;
    const qsizetype at = b.size();
    b.resize(at + kPointerSize + (leaf ? 0 : kChildSize));
    auto* p = reinterpret_cast<uchar*>(b.data()) + at;
    putBigEndian(p, 3, e.pointer >> 8);
    p[3] = uchar(e.pointer & 0xff);
    if (!leaf) putBigEndian(p + kPointerSize, kChildSize, e.child);
    return b;
}

// The bytes the page's entries share: the common start of the first and the
// last entry's keys. The page keeps them once only when its entries would not
// fit it otherwise, as the engine writes its pages.
qsizetype commonPrefix(const IndexPage& page) {
    // A single entry shares its whole key with itself, which costs nothing, as the first entry is
    // stored in full anyway.
    if (page.entries.size() < 2) return page.entries.empty() ? 0 : page.entries.front().key.size();
    // Comparing the two ends is enough only because the entries are sorted: whatever the first and
    // last keys both start with, those between them start with too.
    const QByteArray& a = page.entries.front().key;
    const QByteArray& b = page.entries.back().key;
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype k = 0;
    while (k < n && a[k] == b[k]) ++k;
    return k;
}

qsizetype wholeSize(const IndexPage& page) {
    const int extra = kPointerSize + (page.leaf ? 0 : kChildSize);
    qsizetype size = 0;
    for (const IndexEntry& e : page.entries) size += e.key.size() + extra;
    return size;
}

qsizetype sharedPrefix(const Format& f, const IndexPage& page) {
    // wholeSize is the size without sharing, so a page that fits as it is gets a prefix of 0.
    return wholeSize(page) > indexPageRoom(f) ? commonPrefix(page) : 0;
}

}  // namespace

// A strict order: keys by unsigned bytes, then the shorter of two keys that agree so far, then the
// slot. Two identical entries are not before each other, and child plays no part.
bool entryBefore(const IndexEntry& a, const IndexEntry& b) {
    const int c = std::memcmp(a.key.constData(), b.key.constData(),
                              size_t(std::min(a.key.size(), b.key.size())));
    if (c != 0) return c < 0;
    if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
    return a.pointer < b.pointer;
}

IndexPage readIndexPage(const Format& f, const ByteView& p, quint32 number, quint32 owner) {
    const IndexFormat& x = indexFormat(f);
    IndexPage page;
    const quint8 type = p.u8(page::kTypeAt);
    if (type != kIndexPage && type != kLeafIndexPage)
        damaged(QStringLiteral("page %1 is no index page (its kind is %2)").arg(number).arg(type));
    if (p.u32(page::kOwnerAt) != owner) {
        damaged(QStringLiteral("index page %1 belongs to the table whose definition is on page "
                               "%2, not to the one on page %3")
                    .arg(number)
                    .arg(p.u32(page::kOwnerAt))
                    .arg(owner));
    }
    page.leaf = type == kLeafIndexPage;
    page.prev = p.u32(x.prevPageAt);
    page.next = p.u32(x.nextPageAt);
    page.tail = p.u32(x.tailPageAt);
    // Counts bytes of the first entry, which is stored whole; later entries leave that many out.
    const int prefixLength = p.u16(x.prefixLengthAt);
    const qsizetype room = p.size() - x.entriesAt();
    const int least = kPointerSize + (page.leaf ? 0 : kChildSize);
    const ByteView mask = p.sub(x.entryMaskAt, x.entryMaskSize);
    QByteArray prefix;
    qsizetype start = 0;
    const uchar* bits = mask.data();  // checked whole by sub()
    // Bit n set means that an entry ends n bytes after the start of the entries. With a shared
    // prefix of 6, bits 14 and 22 mark a first entry of 14 bytes and a second that stores 8 and is
    // 14 long once the prefix is put back.
    for (qsizetype bit = 0; bit < qsizetype(x.entryMaskSize) * 8; ++bit) {
        if (bits[bit / 8] == 0) {
            // Moves to the last bit of this byte, and the loop's own step goes on to the next
            // byte.
            bit |= 7;  // none ends within this byte
            continue;
        }
        if (!(bits[bit / 8] & (1 << (bit % 8)))) continue;
        // The mask can have bits beyond the page's end, and a set bit 0 would mark an entry of no
        // bytes; both are refused before any bytes are taken.
        if (bit > room || bit <= start) {
            damaged(QStringLiteral("index page %1: an entry ends at %2, outside its room (%3 "
                                   "byte(s) from %4)")
                        .arg(number)
                        .arg(bit)
                        .arg(room)
                        .arg(start));
        }
        const ByteView stored = p.sub(x.entriesAt() + start, bit - start);
        QByteArray whole;
        if (page.entries.empty()) {
            whole = QByteArray(reinterpret_cast<const char*>(stored.data()), stored.size());
            if (prefixLength > whole.size()) {
                damaged(QStringLiteral("index page %1: its entries share %2 byte(s), more than "
                                       "its first entry holds")
                            .arg(number)
                            .arg(prefixLength));
            }
            prefix = whole.left(prefixLength);
        } else {
            whole = prefix;
            whole.append(reinterpret_cast<const char*>(stored.data()), stored.size());
        }
        // Checked before keyLength is computed, which would otherwise be negative. An entry of
        // exactly this length has an empty key.
        if (whole.size() < least) {
            damaged(QStringLiteral("index page %1: entry %2 is %3 byte(s) long, too short for "
                                   "what it must name")
                        .arg(number)
                        .arg(page.entries.size())
                        .arg(whole.size()));
        }
        const auto* b = reinterpret_cast<const uchar*>(whole.constData());
        const qsizetype keyLength = whole.size() - least;
        IndexEntry e;
        e.key = whole.left(keyLength);
        e.pointer = (bigEndian(b + keyLength, 3) << 8) | b[keyLength + 3];
        if (!page.leaf) e.child = bigEndian(b + keyLength + kPointerSize, kChildSize);
        page.entries.push_back(std::move(e));
        start = bit;
    }
    return page;
}

qsizetype indexEntriesSize(const Format& f, const IndexPage& page) {
    const qsizetype prefix = sharedPrefix(f, page);
    // The first entry keeps the prefix and the others drop it: three leaf entries with 10-byte
    // keys take 42 bytes whole, and 42 - 6 * 2 = 30 when they share 6.
    return wholeSize(page) - prefix * (qsizetype(page.entries.size()) - 1);
}

qsizetype indexPageRoom(const Format& f) {
    const IndexFormat& x = indexFormat(f);
    // Entries are bounded both by the bytes behind the head and by the positions the mask has bits
    // for, so the smaller counts.
    return std::min<qsizetype>(f.pageSize - x.entriesAt(), qsizetype(x.entryMaskSize) * 8);
}

QByteArray writeIndexPage(const Format& f, const IndexPage& page, quint32 owner) {
    const IndexFormat& x = indexFormat(f);
    // Q_ASSERT is compiled out of release builds, so callers must compare these two sizes
    // themselves and split the page when it is too full. The entries must also be in order
    // already, or the shared prefix would be wrong.
    Q_ASSERT(indexEntriesSize(f, page) <= indexPageRoom(f));
    QByteArray b(f.pageSize, '\0');
    b[page::kTypeAt] = char(page.leaf ? kLeafIndexPage : kIndexPage);
    b[1] = 0x01;
    putLittle(b, page::kOwnerAt, owner, 4);
    putLittle(b, x.prevPageAt, page.prev, 4);
    putLittle(b, x.nextPageAt, page.next, 4);
    putLittle(b, x.tailPageAt, page.tail, 4);
    const qsizetype prefix = sharedPrefix(f, page);
    putLittle(b, x.prefixLengthAt, quint32(prefix), 2);
    qsizetype at = 0;
    for (size_t i = 0; i < page.entries.size(); ++i) {
        const QByteArray whole = entryBytes(page.entries[i], page.leaf);
        // The first entry is written whole because the reader takes the prefix from it.
        const qsizetype skip = i == 0 ? 0 : prefix;
        std::memcpy(b.data() + x.entriesAt() + at, whole.constData() + skip,
                    size_t(whole.size() - skip));
        at += whole.size() - skip;
        // Set after at has moved on, since the mask marks where an entry ends and not where it
        // starts.
        b[x.entryMaskAt + at / 8] = char(uchar(b[x.entryMaskAt + at / 8]) | (1 << (at % 8)));
    }
    putLittle(b, page::kFreeSpaceAt, quint32(f.pageSize - x.entriesAt() - at), 2);
    return b;
}

IndexWalk walkIndex(const PageFile& file, const TableDef& def, int real) {
    const RealIndex& index = def.realIndexes.at(size_t(real));
    const QString whose =
        QStringLiteral("index %1 of table %2").arg(def.indexName(real), def.table);
    IndexWalk walk;
    std::set<quint32> seen;
    // Used as a stack, so the page pushed last is read next.
    std::vector<quint32> todo{index.root};
    std::vector<std::pair<quint32, IndexPage>> leaves;
    while (!todo.empty()) {
        const quint32 number = todo.back();
        todo.pop_back();
        file.need(number, whose);
        // A page met before would make the walk run for ever on a tree that loops back on itself.
        // Page 0 is refused with the same message.
        if (number == 0 || !seen.insert(number).second) {
            damaged(QStringLiteral("%1 names page %2 twice in its tree").arg(whose).arg(number));
        }
        walk.pages.push_back(number);
        IndexPage page;
        try {
            page = readIndexPage(file.format(), file.page(number, whose), number, def.page);
        } catch (const Damage& d) {
            // Thrown again with the index and table named, which readIndexPage does not know.
            damaged(QStringLiteral("%1: %2").arg(whose, d.why));
        }
        if (page.leaf) {
            for (IndexEntry& e : page.entries) walk.entries.push_back(std::move(e));
            // The entries have moved to the walk; the page is kept for its links alone.
            page.entries.clear();
            leaves.emplace_back(number, std::move(page));
            continue;
        }
        // The tail is pushed first and the children from last to first, so they are read from the
        // first child to the last and then the tail. This makes the leaves come out from left to
        // right.
        if (page.tail) todo.push_back(page.tail);
        for (auto e = page.entries.rbegin(); e != page.entries.rend(); ++e)
            todo.push_back(e->child);
    }
    // The links must match the order in which the tree reached the leaves. For leaves 7, 9 and 12,
    // page 9 must link to 7 and 12, while 7 has no page before it and 12 none after it, both
    // written as 0. Links of pages above the leaves are not compared.
    for (size_t i = 0; i < leaves.size(); ++i) {
        const quint32 prev = i == 0 ? 0 : leaves[i - 1].first;
        const quint32 next = i + 1 == leaves.size() ? 0 : leaves[i + 1].first;
        if (leaves[i].second.prev != prev || leaves[i].second.next != next) {
            damaged(QStringLiteral("%1: leaf page %2 links to pages %3 and %4, and its "
                                   "neighbours are pages %5 and %6")
                        .arg(whose)
                        .arg(leaves[i].first)
                        .arg(leaves[i].second.prev)
                        .arg(leaves[i].second.next)
                        .arg(prev)
                        .arg(next));
        }
    }
    return walk;
}

}  // namespace stervan::jet
