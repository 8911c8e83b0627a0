/*
 * Turns the head of a long value back into its bytes. The head's first number carries both length
 * and form, and the form decides whether the bytes follow the head, fill one row elsewhere or are
 * gathered from a chain of rows. Each row followed is first entered in the caller's claims, and
 * the bytes found must match the length exactly. The overload that takes a field only builds the
 * name used in failures.
 */
#include "jet/LongValue.h"

namespace stervan::jet {

QByteArray readLongValue(const PageFile& file, const ByteView& data, quint32 owner,
                         const QString& whose, RowClaims& claims) {
    using namespace longvalue;
    const quint32 head = data.u32(0);
    const quint32 length = head & kLengthMask;
    const quint32 form = head & kFormMask;
    // A pointer keeps the row in its low 8 bits and the page above them: 0x00012305 is row 5 of
    // page 0x123. Claiming a row before reading it is what ends a looped chain.
    const auto claim = [&](quint32 pointer) {
        if (!claims.insert({pointer >> 8, int(pointer & 0xff)}).second) {
            damaged(QStringLiteral("%1 goes on to row %2 of page %3, which it or another value "
                                   "has been on before: its chain loops")
                        .arg(whose)
                        .arg(pointer & 0xff)
                        .arg(pointer >> 8));
        }
    };
    const auto disagrees = [&](qsizetype held) {
        damaged(QStringLiteral("%1 is %2 bytes long by its length, and its pages hold %3")
                    .arg(whose)
                    .arg(length)
                    .arg(held));
    };
    if (form == kInline) {
        if (data.size() - kHeadSize != qsizetype(length)) disagrees(data.size() - kHeadSize);
        const ByteView v = data.sub(kHeadSize, length);
        return QByteArray(reinterpret_cast<const char*>(v.data()), v.size());
    }
    data.need(0, kHeadSize);
    // The pointer of an empty value is not followed.
    if (length == 0) return {};
    const quint32 pointer = data.u32(kPointerAt);
    if (form == kOnePage) {
        claim(pointer);
        const ByteView v = rowAt(file, pointer, whose, owner, true);
        if (v.size() != qsizetype(length)) disagrees(v.size());
        return QByteArray(reinterpret_cast<const char*>(v.data()), v.size());
    }
    if (form != kChained)
        damaged(QStringLiteral("%1 is stored in a form this tool does not know").arg(whose));
    QByteArray out;
    quint32 next = pointer;
    while (next != 0) {
        claim(next);
        const ByteView part = rowAt(file, next, whose, owner, true);
        next = part.u32(kNextAt);
        // Tested before the append, so a chain that holds too much stops at the first part over
        // the length; one that holds too little is found after the loop.
        if (out.size() + part.size() - kChainHead > qsizetype(length))
            disagrees(out.size() + part.size() - kChainHead);
        out.append(reinterpret_cast<const char*>(part.data()) + kChainHead,
                   part.size() - kChainHead);
    }
    if (out.size() != qsizetype(length)) disagrees(out.size());
    return out;
}

QByteArray readLongValue(const PageFile& file, const ByteView& data, const TableDef& def,
                         const Column& c, const Row& row, RowClaims& claims) {
    const QString whose = QStringLiteral("the %1 value of field %2.%3 in row %4 of page %5")
                              .arg(typeName(c.type), def.table, c.name)
                              .arg(row.index)
                              .arg(row.page);
    return readLongValue(file, data, def.page, whose, claims);
}

}  // namespace stervan::jet
