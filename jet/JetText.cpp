/*
 * Turns the bytes of Jet text into UTF-16 and back. Jet 3 text is one byte a character through a
 * code page's upper half; Jet 4 text is two bytes a character, low byte first, or a compressed
 * form marked by FF FE. Decoding reuses the caller's string, so a reader going through many rows
 * need not allocate for each value.
 */
#include "jet/JetText.h"

namespace stervan::jet {

void emptyText(QString& text) {
    // Only an unshared buffer is worth keeping; a shared one is let go, which leaves the other
    // holder's text as it was.
    if (text.isDetached()) {
        text.truncate(0);
    } else {
        text = QString();
    }
}

QString JetText::name(const ByteView& data) const {
    bool lone = false;
    QString name;
    decode(data, lone, name);
    return name;
}

// False means a Jet 3 character the code page lacks; `out` is then only partly filled and must not
// be used.
bool JetText::encode(const QString& text, bool compress, QByteArray& out) const {
    out.clear();
    const qsizetype n = text.size();
    if (version_ == 3) {
        out.resize(n);
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = text[i].unicode();
            if (c < 0x80) {
                out[i] = char(c);
                continue;
            }
            int found = -1;
            for (int b = 0; b < 0x80 && found < 0; ++b) {
                if (codePage_[b] == c) found = b;
            }
            if (found < 0) return false;
            // The table starts at byte 0x80: in code page 1252, U+00E9 is found at 0x69 and
            // written as 0xE9.
            out[i] = char(0x80 + found);
        }
        return true;
    }
    // Jet compresses texts of at most 1,024 characters.
    bool narrow = compress && n > 0 && n <= 1024;
    for (qsizetype i = 0; narrow && i < n; ++i) {
        const char16_t c = text[i].unicode();
        // A zero character rules compression out, because decode takes a 0x00 byte as the switch
        // between widths.
        narrow = c != 0 && c <= 0xff;
    }
    if (narrow) {
        out.resize(n + 2);
        out[0] = char(0xff);
        out[1] = char(0xfe);
        for (qsizetype i = 0; i < n; ++i) out[i + 2] = char(text[i].unicode());
        return true;
    }
    out.resize(2 * n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        out[2 * i] = char(c & 0xff);
        out[2 * i + 1] = char(c >> 8);
    }
    return true;
}

// `loneSurrogate` is only ever set, so the caller must start it at false.
void JetText::decode(const ByteView& data, bool& loneSurrogate, QString& out) const {
    const uchar* p = data.data();
    const qsizetype n = data.size();
    emptyText(out);
    if (version_ == 3) {
        out.resize(n);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        for (qsizetype i = 0; i < n; ++i)
            o[i] = p[i] < 0x80 ? char16_t(p[i]) : codePage_[p[i] - 0x80];
        return;
    }
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        // Compressed: one byte a character (its high byte 0) until a 0x00
        // switches to two bytes a character, and back.
        out.resize(n);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        qsizetype k = 0;
        bool compressed = true;
        for (qsizetype i = 2; i < n;) {
            // FF FE 41 00 AC 20 00 42 gives "A", switches, gives U+20AC, switches back and gives
            // "B".
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                o[k++] = char16_t(p[i]);
                ++i;
            } else {
                if (i + 1 >= n) {
                    damaged(QStringLiteral("%1: a compressed text ends in half a character")
                                .arg(data.what()));
                }
                o[k++] = char16_t(p[i] | (p[i + 1] << 8));
                i += 2;
            }
        }
        // Each character took at least one byte, so the n units reserved were enough; the marker
        // and switches leave a surplus to cut.
        out.truncate(k);
    } else {
        if (n % 2 != 0) {
            damaged(QStringLiteral("%1: a text of %2 bytes, which is no whole number of characters")
                        .arg(data.what())
                        .arg(n));
        }
        out.resize(n / 2);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        for (qsizetype i = 0; i < n / 2; ++i) o[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    }
    // A surrogate without its other half is no character: U+FFFD stands in.
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const qsizetype len = out.size();
    for (qsizetype i = 0; i < len; ++i) {
        const char16_t c = o[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && o[i + 1] >= 0xDC00 && o[i + 1] <= 0xDFFF) {
            // Skips the low half of a valid pair, which would otherwise be taken for a lone one.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            o[i] = 0xFFFD;
            loneSurrogate = true;
        }
    }
}

}  // namespace stervan::jet
