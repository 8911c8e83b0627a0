#include "Value.h"

#include <QLocale>
#include <QStringDecoder>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace stervan {

namespace {

// A real number cut to a whole number the way SQLite's CAST does: toward zero,
// held within the range of qint64.
qint64 wholePart(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

qint64 textToInteger(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qint64 whole = trimmed.toLongLong(&ok);
    if (ok) return whole;
    const double real = trimmed.toDouble(&ok);
    return ok && std::isfinite(real) ? wholePart(real) : 0;
}

// Whether every byte is below 0x80: most stored names are, and the store
// reads one per row listed, so the bytes are tested eight at a time.
bool isAscii(QByteArrayView bytes) {
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    for (; left >= 8; p += 8, left -= 8) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        if ((word & kHighBits) != 0) return false;
    }
    unsigned char high = 0;
    for (; left > 0; ++p, --left) high |= static_cast<unsigned char>(*p);
    return high < 0x80;
}

}  // namespace

Value Value::storedText(const char* bytes, qsizetype size) {
    const QByteArrayView view(bytes, size);
    if (isAscii(view)) return Value(QString::fromLatin1(view));
    // Valid UTF-8 is exactly what comes back unchanged from its decoding (a
    // byte-order mark at the start kept as a character of the text).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(view);
    if (!decoder.hasError() && text.toUtf8() == view) return Value(text);
    Value value(fromWindows1252(view));
    value.foreignBytes_ = QByteArray(bytes, size);
    return value;
}

QByteArray Value::textBytes() const {
    if (kind() != Kind::Text) return {};
    if (isForeignText()) return foreignBytes_;
    return toSystemName(std::get<QString>(data_));
}

QString Value::toName() const {
    if (isForeignText()) return fromSystemName(foreignBytes_);
    return toText();
}

QString Value::toText() && {
    if (kind() == Kind::Text) return std::move(std::get<QString>(data_));
    return std::as_const(*this).toText();
}

QString Value::toText() const& {
    switch (kind()) {
        case Kind::Null:
            return {};
        case Kind::Integer:
            return QString::number(std::get<qint64>(data_));
        case Kind::Real:
            return QString::number(std::get<double>(data_), 'g', QLocale::FloatingPointShortest);
        case Kind::Text:
            return std::get<QString>(data_);
        case Kind::Blob:
            return QString::fromUtf8(std::get<QByteArray>(data_));
    }
    return {};
}

qint64 Value::toInteger() const {
    switch (kind()) {
        case Kind::Null:
            return 0;
        case Kind::Integer:
            return std::get<qint64>(data_);
        case Kind::Real:
            return wholePart(std::get<double>(data_));
        case Kind::Text:
            return textToInteger(std::get<QString>(data_));
        case Kind::Blob:
            return textToInteger(QString::fromUtf8(std::get<QByteArray>(data_)));
    }
    return 0;
}

}  // namespace stervan
