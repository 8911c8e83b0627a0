// The Jet reader's units fed pages made here, for what the test writer's
// files never hold: a usage map kept on usage-map pages of its own, a data
// page whose free-space count is damaged, two long values whose chains meet.

#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <functional>
#include <vector>

#include "jet/LongValue.h"
#include "jet/PageFile.h"
#include "jet/RowLayout.h"
#include "jet/UsageMap.h"

namespace stervan::testing {
namespace {

using namespace jet;

void put16(QByteArray& b, qsizetype at, quint16 v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray& b, qsizetype at, quint32 v) {
    put16(b, at, quint16(v & 0xffff));
    put16(b, at + 2, quint16(v >> 16));
}

// A file of `pages` pages of the format (page 0 a header that encrypts
// nothing), each page after the header made by `fill`.
QByteArray file(const Format& f, quint32 pages,
                const std::function<void(quint32, QByteArray&)>& fill) {
    QByteArray bytes(qsizetype(pages) * f.pageSize, '\0');
    std::memcpy(bytes.data() + header::kMagicAt, "Standard Jet DB", header::kMagicLength);
    put32(bytes, header::kVersionAt, f.version == 3 ? 0 : 1);
    rc4(header::kMaskKey, 4, reinterpret_cast<uchar*>(bytes.data()) + header::kMaskedAt,
        f.headerMaskLength);
    for (quint32 n = 1; n < pages; ++n) {
        QByteArray page(f.pageSize, '\0');
        fill(n, page);
        std::memcpy(bytes.data() + qsizetype(n) * f.pageSize, page.constData(), size_t(f.pageSize));
    }
    return bytes;
}

// A data page of `owner` holding `rows` packed from its end, its free space
// counted right unless `free` says otherwise.
void dataPage(const Format& f, QByteArray& page, quint32 owner, const std::vector<QByteArray>& rows,
              int free = -1) {
    page[page::kTypeAt] = char(kDataPage);
    put32(page, page::kOwnerAt, owner);
    put16(page, f.rowCountAt, quint16(rows.size()));
    qsizetype end = f.pageSize;
    for (size_t i = 0; i < rows.size(); ++i) {
        end -= rows[i].size();
        std::memcpy(page.data() + end, rows[i].constData(), size_t(rows[i].size()));
        put16(page, f.rowOffsetAt(int(i)), quint16(end));
    }
    put16(page, page::kFreeSpaceAt,
          quint16(free >= 0 ? free : end - f.rowOffsetsEnd(int(rows.size()))));
}

QString refusal(const std::function<void()>& work) {
    try {
        work();
    } catch (const Damage& d) {
        return d.why;
    }
    return QStringLiteral("(read)");
}

TEST(JetUnitsTest, AUsageMapOnPagesOfItsOwnNamesThePagesEachOfThemCovers) {
    // Jet 3: each usage-map page covers (2048 - 4) * 8 pages, the second from
    // page 16352 on, past this file's end.
    const Format& f = kJet3;
    const QString whose = QStringLiteral("the map");
    for (const bool pastTheEnd : {false, true}) {
        const PageFile pages(file(f, 6,
                                  [&](quint32 n, QByteArray& page) {
                                      if (n == 1 || n == 2) page[0] = char(kUsageMapPage);
                                      if (n == 1) page[page::kMapBitsAt] = char(0b00101000);
                                      if (n == 2 && pastTheEnd) page[page::kMapBitsAt] = 1;
                                  }),
                             QStringLiteral("map.mdb"));
        QByteArray map(1 + 4 * 2, '\0');
        map[usage::kKindAt] = char(usage::kReference);
        put32(map, usage::kPagesAt, 1);
        put32(map, usage::kPagesAt + 4, 2);
        const ByteView row(reinterpret_cast<const uchar*>(map.constData()), map.size(), 9u);
        if (!pastTheEnd) {
            EXPECT_EQ(usageMapPages(pages, row, whose), (std::vector<quint32>{3, 5}));
        } else {
            EXPECT_EQ(refusal([&] { usageMapPages(pages, row, whose); }),
                      "the map names page 16352, and the file has pages 1 to 5 only (it may have "
                      "been cut short)");
        }
    }
}

TEST(JetUnitsTest, ARowIsReadOnlyWhereTheFreeSpaceCountLeavesRoomForIt) {
    struct Case {
        const char* name;
        int free;  // -1: as the rows leave it
        const char* refusal;
    };
    const Case cases[] = {
        {"counted_right", -1, nullptr},
        {"counted_short", 100, nullptr},  // a page Jet has not compacted
        {"reaching_into_the_row", 4096 - 16 - 7 + 1,
         "page 3: row 0 begins at 4089, inside the page's "
         "free space (its rows begin at 4090)"},
        {"past_the_page", 5000,
         "page 3 counts 5000 byte(s) of free space, more than its 1 row "
         "offset(s) leave of the page"},
    };
    const Format& f = kJet4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageFile pages(file(f, 4,
                                  [&](quint32 n, QByteArray& page) {
                                      if (n == 3) dataPage(f, page, 2, {"seven b"}, c.free);
                                  }),
                             QStringLiteral("rows.mdb"));
        ByteView got;
        const QString why = refusal([&] { got = rowAt(pages, 3u << 8, "a pointer", 2, false); });
        if (c.refusal) {
            EXPECT_EQ(why, QString::fromUtf8(c.refusal));
        } else {
            EXPECT_EQ(why, "(read)");
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got.data()), got.size()), "seven b");
        }
    }
}

TEST(JetUnitsTest, TwoLongValuesWhoseChainsMeetAreRefused) {
    // Page 3 holds a chain of two rows (row 0 goes on to row 1); the second
    // value begins at row 1, a row the first has read.
    const Format& f = kJet4;
    QByteArray first(8, '\0'), second(7, '\0');
    put32(first, 0, (3u << 8) | 1);
    std::memcpy(first.data() + 4, "abcd", 4);
    std::memcpy(second.data() + 4, "efg", 3);
    const PageFile pages(file(f, 4,
                              [&](quint32 n, QByteArray& page) {
                                  if (n == 3) dataPage(f, page, kLvalOwner, {first, second});
                              }),
                         QStringLiteral("memo.mdb"));
    const auto head = [](quint32 length, quint32 pointer) {
        QByteArray h(longvalue::kHeadSize, '\0');
        put32(h, 0, length | longvalue::kChained);
        put32(h, longvalue::kPointerAt, pointer);
        return h;
    };
    const QByteArray a = head(7, 3u << 8), b = head(3, (3u << 8) | 1);
    const auto view = [](const QByteArray& h) {
        return ByteView(reinterpret_cast<const uchar*>(h.constData()), h.size(), 7u);
    };
    RowClaims claims;
    EXPECT_EQ(readLongValue(pages, view(a), 2, "value a", claims), "abcdefg");
    EXPECT_EQ(refusal([&] { readLongValue(pages, view(b), 2, "value b", claims); }),
              "value b goes on to row 1 of page 3, which it or another value has been on before: "
              "its chain loops");
}

}  // namespace
}  // namespace stervan::testing
