#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

#include "SystemNames.h"  // fromWindows1252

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

    // Text as a database holds it: its bytes, meant as UTF-8. Bytes that are
    // not valid UTF-8 (text written in another encoding, often Windows-1252)
    // are kept as they are, to be written back unchanged, and read as
    // Windows-1252 for display.
    static Value storedText(const char* bytes, qsizetype size);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Text form of the value: a number in decimal, Null as empty text.
    QString toText() const&;
    // The same from a value about to go: a text is handed over, not shared.
    QString toText() &&;
    // Whole-number form: text that is not a number, and Null, give 0.
    qint64 toInteger() const;

    // The bytes a text is stored as: the bytes it was read as when they were
    // not valid UTF-8, otherwise its UTF-8 form, where a byte a file name
    // kept (see SystemNames.h) is that byte again, so that a path under a
    // folder whose name is not UTF-8 is stored as the system's bytes. Empty
    // for other kinds.
    QByteArray textBytes() const;
    // The text as a file name: text read from bytes that are not valid UTF-8
    // names the file of those bytes (not the Windows-1252 reading shown);
    // otherwise toText().
    QString toName() const;
    // Whether the value is text read from bytes that are not valid UTF-8.
    bool isForeignText() const { return !foreignBytes_.isNull(); }

    const std::variant<std::monostate, qint64, double, QString, QByteArray>& data() const {
        return data_;
    }

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> data_;
    // A text's own bytes when they are not valid UTF-8 (data_ then holds them
    // read as Windows-1252); a null array otherwise.
    QByteArray foreignBytes_;
};

}  // namespace stervan
