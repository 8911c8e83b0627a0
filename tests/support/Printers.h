#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>
#include <variant>

#include "platform/Value.h"

// How texts and values show in a test's failure message. Header-only, so that
// every test target can use it without linking the store fixture.

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace stervan {

inline void PrintTo(const Value& v, std::ostream* os) {
    switch (v.kind()) {
        case Value::Kind::Null:
            *os << "Null";
            break;
        case Value::Kind::Integer:
            *os << "Integer(" << std::get<qint64>(v.data()) << ")";
            break;
        case Value::Kind::Real:
            *os << "Real(" << std::get<double>(v.data()) << ")";
            break;
        case Value::Kind::Text:
            if (v.isForeignText()) {
                *os << "Text(bytes " << v.textBytes().toHex().toStdString() << ")";
            } else {
                *os << "Text(\"" << std::get<QString>(v.data()).toStdString() << "\")";
            }
            break;
        case Value::Kind::Blob:
            *os << "Blob(" << std::get<QByteArray>(v.data()).toHex().toStdString() << ")";
            break;
    }
}

}  // namespace stervan
