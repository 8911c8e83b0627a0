/*
 * Holds a whole store in memory while it is edited page by page. Reads are served from that copy;
 * each write or growth goes to the PageChange first and then to the copy, and drops the parsed
 * PageFile, which is rebuilt when next asked for. Taking and giving back pages also keeps the
 * usage maps in step, through the same page calls.
 */
#include "jet/ChangePages.h"

#include "jet/DataPage.h"
#include "jet/JetReader.h"
#include "jet/UsageMapEdit.h"
#include "platform/SystemNames.h"

namespace stervan::jet {

ChangePages::ChangePages(PageChange& change, const QString& store)
    : change_(change), store_(store) {
    const qint64 length = change.length();
    const int size = change.pageSize();
    if (length % size != 0) {
        throw JetError(QStringLiteral("Cannot change %1: it is %2 bytes long, no whole number "
                                      "of its %3-byte pages; nothing was written")
                           .arg(shownName(store))
                           .arg(length)
                           .arg(size));
    }
    bytes_.reserve(qsizetype(length));
    for (quint32 n = 0; qint64(n) * size < length; ++n) bytes_.append(change.readPage(n));
    try {
        file_.emplace(bytes_, store);
    } catch (const Damage& d) {
        throw JetError(QStringLiteral("Cannot change %1: %2; nothing was written")
                           .arg(shownName(store), d.why));
    }
    f_ = file_->format();
    if (f_.pageSize != size) {
        throw JetError(QStringLiteral("Cannot change %1: its pages are of %2 bytes, not %3")
                           .arg(shownName(store))
                           .arg(f_.pageSize)
                           .arg(size));
    }
    // Unmasking works on a copy, so bytes_ keeps the header as the file has it. After rc4,
    // `masked` holds the clear bytes, despite its name.
    const QByteArray head = bytes_.left(f_.pageSize);
    QByteArray masked = head;
    rc4(header::kMaskKey, 4, reinterpret_cast<uchar*>(masked.data()) + header::kMaskedAt,
        f_.headerMaskLength);
    try {
        // This reads through page() and format(), so bytes_ and f_ must be set by now. With
        // fileMap_ at 0, take and give leave out the file's map.
        const TableMaps catalogMaps = tableMaps(*this, catalog::kDefinitionPage);
        if (catalogMaps.used == kFileMapPointer || catalogMaps.free == kFileMapPointer)
            fileMap_ = 0;
    } catch (const Damage& d) {
        throw JetError(QStringLiteral("Cannot change %1: %2; nothing was written")
                           .arg(shownName(store), d.why));
    }
    if (get32(masked, header::kPageKeyAt) != 0) {
        throw JetError(QStringLiteral("Cannot change %1: its pages are encrypted, which this "
                                      "program does not write; nothing was written")
                           .arg(shownName(store)));
    }
}

QByteArray ChangePages::page(quint32 number) {
    if (number >= pageCount())
        damaged(QStringLiteral("page %1 lies past the file's end").arg(number));
    return bytes_.mid(qsizetype(number) * f_.pageSize, f_.pageSize);
}

// Page 0 is refused, so the header cannot be overwritten here. The change is written first: if
// that throws, the copy in memory still has the old page.
void ChangePages::put(quint32 number, const QByteArray& bytes) {
    if (number == 0 || number >= pageCount() || bytes.size() != f_.pageSize)
        throw std::logic_error("ChangePages::put: no page of the file");
    change_.writePage(number, bytes);
    bytes_.replace(qsizetype(number) * f_.pageSize, f_.pageSize, bytes);
    file_.reset();
}

// The reference lasts only until the next put, take or give, each of which destroys the parsed
// file.
const PageFile& ChangePages::file() {
    if (!file_) file_.emplace(bytes_, store_);
    return *file_;
}

TableMaps tableMaps(PageSpace& pages, quint32 definition) {
    const Format& f = pages.format();
    const QByteArray d = pages.page(definition);
    if (uchar(d[page::kTypeAt]) != kDefinitionPage)
        damaged(QStringLiteral("page %1 holds no table definition").arg(definition));
    return {get32(d, f.tdefUsedPagesAt), get32(d, f.tdefUsedPagesAt + 4)};
}

// Always grows the file, even when freed pages exist: with 10 pages of 4096 bytes the new one is
// number 10 and the length becomes 45056. The page is left zeroed, without a type byte.
quint32 ChangePages::take(quint32 owner, PageType type) {
    const quint32 number = pageCount();
    if (number >= 0xffffff)
        throw JetError(
            QStringLiteral("%1 holds as many pages as a Jet file can").arg(shownName(store_)));
    change_.setLength(qint64(number + 1) * f_.pageSize);
    bytes_.append(QByteArray(f_.pageSize, '\0'));
    file_.reset();
    // The two kinds of map read opposite ways: in the file's map a set bit means free, so it is
    // cleared here, while in a table's maps a set bit means the page is listed.
    if (fileMap_ != 0) {
        setMapBit(*this, fileMap_, number, false, MapKind::File,
                  QStringLiteral("the map of the pages of %1").arg(shownName(store_)));
    }
    if (type == kDataPage && owner != kLvalOwner && owner != 0) {
        const TableMaps maps = tableMaps(*this, owner);
        const QString whose =
            QStringLiteral("the map of the pages of the table on page %1").arg(owner);
        setMapBit(*this, maps.used, number, true, MapKind::Table, whose);
        setMapBit(*this, maps.free, number, true, MapKind::Table, whose);
    }
    return number;
}

void ChangePages::give(quint32 owner, quint32 number) {
    // No page type is passed in, so with a table as owner both bits are cleared whatever kind of
    // page it was.
    if (owner != kLvalOwner && owner != 0) {
        const TableMaps maps = tableMaps(*this, owner);
        const QString whose =
            QStringLiteral("the map of the pages of the table on page %1").arg(owner);
        setMapBit(*this, maps.used, number, false, MapKind::Table, whose);
        setMapBit(*this, maps.free, number, false, MapKind::Table, whose);
    }
    // A freed page says it is none of the table's any more.
    QByteArray blank(f_.pageSize, '\0');
    // The page is blanked in place; the file keeps its length and the other pages their numbers.
    put(number, blank);
    if (fileMap_ != 0) {
        setMapBit(*this, fileMap_, number, true, MapKind::File,
                  QStringLiteral("the map of the pages of %1").arg(shownName(store_)));
    }
}

}  // namespace stervan::jet
