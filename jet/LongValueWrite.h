#pragma once

#include <QByteArray>
#include <QString>
#include <set>

#include "jet/PageSpace.h"

// Long values written and freed: inline in the row when short, else in one
// row of a long-value page, or chained over rows of several such pages as
// their length needs. Long-value pages are shared by the values of a change
// while they have room; a page left with no value is kept (a map may name it).

namespace stervan::jet {

class LongValueWriter {
public:
    explicit LongValueWriter(PageSpace& pages) : pages_(pages) {}

    // The 12-byte head (and, inline, the bytes) that stands for `value` in a
    // row; `inlineRoom` is whether the row has room for it inline.
    QByteArray write(const QByteArray& value, bool inlineRoom);
    // Frees the rows of the value whose head is `head`. `whose` names it in
    // a failure.
    void free(const QByteArray& head, const QString& whose);
    // A Damage unless the rows of the value whose head is `head` are there
    // to be freed (checked before anything is written).
    void check(const QByteArray& head, const QString& whose) { chain(head, whose); }
    // The value's bytes.
    QByteArray read(const QByteArray& head, const QString& whose);

    // Long-value page `number` may have room.
    void offer(quint32 number) { remember(number); }

    // The most bytes kept inline, and in one row of a long-value page.
    static constexpr qsizetype kMaxInline = 64;
    qsizetype maxRow() const;

private:
    // A row of `bytes` on a long-value page with room: its pointer.
    quint32 addRow(const QByteArray& bytes);
    // Every row of the value whose head is `head`, in order.
    std::vector<quint32> chain(const QByteArray& head, const QString& whose);

    void remember(quint32 number);
    static constexpr size_t kRoomyPages = 64;

    PageSpace& pages_;
    std::set<quint32> roomy_;  // long-value pages that may have room
};

}  // namespace stervan::jet
