#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "jet/JetFormat.h"

// The pages of one change of a Jet file, as the parts that write it see them:
// a table's rows, its long values and its indexes all change pages through
// one PageSpace, which takes new pages from the file's map of pages in use
// and gives freed ones back, and which a commit makes durable as a whole.

namespace stervan::jet {

class PageSpace {
public:
    virtual ~PageSpace() = default;

    virtual const Format& format() const = 0;
    // Page `number` as the change has it.
    virtual QByteArray page(quint32 number) = 0;
    // Sets page `number` to `bytes` (a whole page) within the change.
    virtual void put(quint32 number, const QByteArray& bytes) = 0;
    // A page newly taken for the table whose definition begins on page
    // `owner`, to be a page of `type`: marked in use in the file's map and,
    // where the format keeps it there, in the table's map; it reads as zeros.
    virtual quint32 take(quint32 owner, PageType type) = 0;
    // Gives page `number` of the table on `owner` back: no map names it any
    // more.
    virtual void give(quint32 owner, quint32 number) = 0;
};

}  // namespace stervan::jet
