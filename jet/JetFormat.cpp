/*
 * Classifies a Jet column's type byte in three independent ways: its display name, the kind of
 * value a conversion gets, and its width in bytes. Nothing here keeps state or fails, since each
 * switch has a default for a byte that ColumnType does not list.
 */
#include "jet/JetFormat.h"

namespace stervan::jet {

QString typeName(quint8 type) {
    switch (type) {
        case kBool:
            return QStringLiteral("Yes/No");
        case kByte:
            return QStringLiteral("Byte");
        case kInt:
            return QStringLiteral("Integer");
        case kLong:
            return QStringLiteral("Long Integer");
        case kMoney:
            return QStringLiteral("Currency");
        case kFloat:
            return QStringLiteral("Single");
        case kDouble:
            return QStringLiteral("Double");
        case kDateTime:
            return QStringLiteral("Date/Time");
        case kBinary:
            return QStringLiteral("Binary");
        case kText:
            return QStringLiteral("Text");
        case kOle:
            return QStringLiteral("OLE Object");
        case kMemo:
            return QStringLiteral("Memo");
        case kGuid:
            return QStringLiteral("Replication ID");
        case kNumeric:
            return QStringLiteral("Decimal");
        case kComplex:
            return QStringLiteral("Complex");
        // A byte outside ColumnType still gets a printable name, so 0x0D gives "type 13".
        default:
            return QStringLiteral("type %1").arg(type);
    }
}

FieldKind kindOf(quint8 type) {
    switch (type) {
        case kBool:
            return FieldKind::Boolean;
        case kByte:
        case kInt:
        case kLong:
            return FieldKind::Integer;
        case kFloat:
        case kDouble:
            return FieldKind::Real;
        case kText:
        case kMemo:
            return FieldKind::Text;
        // Currency, Date/Time, Decimal and the rest land here. Reader::crack gives Null for kind
        // Other without looking at the bytes, so a type moved out of this group also needs a case
        // in Reader::fieldValue.
        default:
            return FieldKind::Other;
    }
}

int fixedSize(quint8 type) {
    switch (type) {
        case kBool:
            return 0;
        case kByte:
            return 1;
        case kInt:
            return 2;
        case kLong:
        case kFloat:
            return 4;
        case kDouble:
        case kMoney:
        case kDateTime:
            return 8;
        case kComplex:
            return 4;
        case kGuid:
            return 16;
        case kNumeric:
            return 17;
        // Binary, Text, OLE Object, Memo and unlisted types: -1 must not be used as a byte count.
        default:
            return -1;
    }
}

}  // namespace stervan::jet
