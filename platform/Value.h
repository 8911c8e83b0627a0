#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

namespace stervan {

// One field value as the database engine layer hands it over: Null, a whole
// number, a real number, text or bytes.
class Value {
public:
    enum class Kind { Null, Integer, Real, Text, Blob };

    Value() = default;  // Null
    Value(qint64 v) : data_(v) {}
    Value(int v) : data_(qint64{v}) {}
    Value(double v) : data_(v) {}
    Value(const QString& v) : data_(v) {}
    Value(const char* v) : data_(QString::fromUtf8(v)) {}
    Value(const QByteArray& v) : data_(v) {}

    static Value Null() { return Value(); }

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Text form of the value: a number in decimal, Null as empty text.
    QString toText() const;
    // Whole-number form: text that is not a number, and Null, give 0.
    qint64 toInteger() const;

    const std::variant<std::monostate, qint64, double, QString, QByteArray>& data() const {
        return data_;
    }

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> data_;
};

}  // namespace stervan
