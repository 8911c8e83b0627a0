/*
 * Turns one field's bytes into a JetValue, choosing by column type between the number readers and
 * the text decoder; a Memo's bytes are first fetched through its long value.
 */
#include "jet/FieldValue.h"

#include "jet/JetFormat.h"
#include "jet/LongValue.h"

namespace stervan::jet {

void readFieldValue(const PageFile& file, const JetText& text, const TableDef& def, const Column& c,
                    const ByteView& data, const Row& row, RowClaims& claims, JetValue& v,
                    bool& lone) {
    // The caller may pass a value used before, so it is reset here; v.text is left to decode for
    // Text and Memo, which overwrites it.
    v.kind = JetValue::Kind::Null;
    v.integer = 0;
    v.real = 0;
    if (c.type != kText && c.type != kMemo) emptyText(v.text);
    switch (c.type) {
        case kByte:
        case kInt:
        case kLong:
            v.kind = JetValue::Kind::Integer;
            v.integer = integerField(c.type, data);
            break;
        case kFloat:
        case kDouble:
            v.kind = JetValue::Kind::Real;
            v.real = realField(c.type, data);
            break;
        case kText:
        case kMemo:
            if (c.type == kText) {
                text.decode(data, lone, v.text);
            } else {
                // Held in a local because decode reads through a view of these bytes.
                const QByteArray bytes = readLongValue(file, data, def, c, row, claims);
                text.decode(
                    data.alike(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()),
                    lone, v.text);
            }
            v.kind = JetValue::Kind::Text;
            break;
        default:
            break;  // a kind not read: Null
    }
}

}  // namespace stervan::jet
