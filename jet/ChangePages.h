#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "jet/PageChange.h"
#include "jet/PageFile.h"
#include "jet/PageSpace.h"
#include "jet/UsageMapEdit.h"

// The pages of a Jet file as one PageChange has them. A page taken is added
// at the file's end and marked in use in the file's map (page 1); a data page
// of a table goes into the table's map of pages and its map of pages with
// free space, a long-value page (its owner kLvalOwner) and an index or map
// page into the file's map only, as index pages are kept in their index's
// own map. A page given back is cleared from the table's maps and marked
// free in the file's.

namespace stervan::jet {

class ChangePages : public PageSpace {
public:
    // Reads `store`'s pages through `change`; a JetError naming the file when
    // they are no Jet file this program writes (damaged, encrypted).
    ChangePages(PageChange& change, const QString& store);

    const Format& format() const override { return f_; }
    QByteArray page(quint32 number) override;
    void put(quint32 number, const QByteArray& bytes) override;
    quint32 take(quint32 owner, PageType type) override;
    void give(quint32 owner, quint32 number) override;

    const QString& store() const { return store_; }
    quint32 pageCount() const { return quint32(bytes_.size() / f_.pageSize); }
    // The file as the change has it, for the reader's units.
    const PageFile& file();
    const QByteArray& bytes() const { return bytes_; }

private:
    PageChange& change_;
    QString store_;
    QByteArray bytes_;
    Format f_ = kJet4;
    std::optional<PageFile> file_;
    // The file's map of pages in use, or 0 where the file has none apart
    // (one whose catalog keeps its own map in that row).
    quint32 fileMap_ = kFileMapPointer;
};

// The pointers to a table's map of pages and its map of pages with room,
// from the first page of its definition.
struct TableMaps {
    quint32 used = 0;
    quint32 free = 0;
};
TableMaps tableMaps(PageSpace& pages, quint32 definition);

}  // namespace stervan::jet
