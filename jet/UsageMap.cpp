/*
 * Turns a usage map row into the list of page numbers it names, taking the bits from the row
 * itself when the map is inline or from each bits page it points to when it is a reference map,
 * and fails on a kind it does not know.
 */
#include "jet/UsageMap.h"

namespace stervan::jet {

std::vector<quint32> usageMapPages(const PageFile& file, const ByteView& map,
                                   const QString& whose) {
    std::vector<quint32> pages;
    const auto addBits = [&](const ByteView& bits, qsizetype from, quint64 first) {
        for (qsizetype i = from; i < bits.size(); ++i) {
            const quint8 b = bits.u8(i);
            for (int bit = 0; b != 0 && bit < 8; ++bit) {
                if (!(b & (1 << bit))) continue;
                // Bits count from the lowest up: with `first` 64, a value of 0x05 in the third
                // byte gives pages 80 and 82. The sum stays in 64 bits until `need` has checked
                // it, as narrowing first could hide a number that is too large.
                const quint64 n = first + quint64(i - from) * 8 + quint64(bit);
                file.need(n, whose);
                pages.push_back(quint32(n));
            }
        }
    };
    switch (map.u8(usage::kKindAt)) {
        case usage::kInline:
            addBits(map, usage::kInlineBitsAt, map.u32(usage::kFirstPageAt));
            break;
        case usage::kReference: {
            const quint64 perPage = quint64(file.format().pageSize - page::kMapBitsAt) * 8;
            for (qsizetype k = 0; usage::kPagesAt + 4 * k + 4 <= map.size(); ++k) {
                const quint32 n = map.u32(usage::kPagesAt + 4 * k);
                // An unset entry still uses up its `k`, so later entries keep their own stretch of
                // pages.
                if (n == 0) continue;
                const ByteView bits = file.page(n, whose);
                if (bits.u8(page::kTypeAt) != kUsageMapPage) {
                    damaged(QStringLiteral("%1 names page %2 as a page of its bits, and it is none")
                                .arg(whose)
                                .arg(n));
                }
                addBits(bits, page::kMapBitsAt, quint64(k) * perPage);
            }
            break;
        }
        default:
            damaged(QStringLiteral("%1 is of an unknown kind (%2)")
                        .arg(whose)
                        .arg(map.u8(usage::kKindAt)));
    }
    return pages;
}

}  // namespace stervan::jet
