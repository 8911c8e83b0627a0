/*
 * Converts between the bytes of file names and QString, holding a byte that does not decode as
 * UTF-8 in a lone low surrogate. fromSystemName steps through the bytes with validSequence and
 * makes such a surrogate where no valid sequence starts; toSystemName turns it back into the byte.
 * readableName puts a Windows-1252 character in its place, so its result is for display and no
 * longer leads to the file. Each scan over a QString passes over surrogate pairs before it tests
 * for a kept byte.
 */
#include "platform/SystemNames.h"

#include <QDir>

namespace stervan {

namespace {

constexpr char16_t kFirstKept = 0xDC80;  // the byte 0x80; 0xFF is U+DCFF

// The length of the valid UTF-8 sequence that starts at `p` (at most `left`
// bytes), or 0 when none does: no overlong forms, no surrogates, nothing past
// U+10FFFF.
int validSequence(const unsigned char* p, qsizetype left) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // overlong below U+0800
        if (b == 0xED) high = 0x9F;  // U+D800 to U+DFFF
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;   // overlong below U+10000
        if (b == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // Tested before p[1] is read: a sequence cut off by the end of the name counts as invalid.
    if (left < length) return 0;
    // ED A0 80 fails here (A0 is above 9F), so an encoded surrogate is kept as three separate
    // bytes.
    if (p[1] < low || p[1] > high) return 0;
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return length;
}

bool isKept(QChar c) { return c.unicode() >= kFirstKept && c.unicode() <= 0xDCFF; }

}  // namespace

QString fromWindows1252(QByteArrayView bytes) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        // Unsigned first: where char is signed, 0xE9 would be negative and miss the range test.
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t{byte});
    }
    return text;
}

QString fromSystemName(QByteArrayView bytes) {
    QString name;
    name.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const int length = validSequence(p + i, size - i);
        if (length == 0) {
            // 0xE9 becomes 0xDC80 + 0x69 = U+DCE9. Only this one byte is consumed, so a valid
            // sequence right after it is still found.
            name.append(QChar(char16_t(kFirstKept + (p[i] - 0x80))));
            ++i;
            continue;
        }
        name.append(QString::fromUtf8(reinterpret_cast<const char*>(p + i), length));
        i += length;
    }
    return name;
}

QByteArray toSystemName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    const qsizetype size = name.size();
    qsizetype plain = 0;  // the start of the characters not yet written
    const auto flush = [&](qsizetype end) {
        if (end > plain) bytes.append(QStringView(name).mid(plain, end - plain).toUtf8());
    };
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = name.at(i);
        if (!c.isSurrogate()) continue;
        // Pairs must be passed over before isKept: U+1F480 is D83D DC80, and its second half alone
        // would look like the kept byte 0x80.
        if (c.isHighSurrogate() && i + 1 < size && name.at(i + 1).isLowSurrogate()) {
            ++i;  // a pair: UTF-8 as it is
            continue;
        }
        // The run before the lone surrogate goes out first, to keep the bytes in order.
        flush(i);
        if (isKept(c)) {
            bytes.append(char(c.unicode() - kFirstKept + 0x80));
        } else {
            bytes.append("\xEF\xBF\xBD");  // U+FFFD
        }
        plain = i + 1;
    }
    // Writes the tail, which is the whole name when it has no lone surrogate.
    flush(size);
    return bytes;
}

bool holdsForeignBytes(const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (isKept(c)) {
            return true;
        }
    }
    return false;
}

QString shownName(const QString& name) { return readableName(QDir::toNativeSeparators(name)); }

QString readableName(const QString& shown) {
    if (!holdsForeignBytes(shown)) return shown;
    QString result;
    result.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        if (c.isHighSurrogate() && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) {
            result.append(c);
            result.append(shown.at(++i));
        } else if (isKept(c)) {
            const char byte = char(c.unicode() - kFirstKept + 0x80);
            // One byte gives exactly one character, so the result is as long as `shown`.
            result.append(fromWindows1252(QByteArrayView(&byte, 1)));
        } else {
            result.append(c);
        }
    }
    return result;
}

}  // namespace stervan
