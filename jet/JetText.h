#pragma once

#include <QByteArray>
#include <QString>

#include "jet/ByteView.h"

// Text as a Jet file keeps it: Jet 4's UTF-16, plain or compressed (one byte
// a character where the high byte is 0), Jet 3's bytes in a code page.

namespace stervan::jet {

// Empties a value's text, keeping its room unless another holds it too.
void emptyText(QString& text);

class JetText {
public:
    // `codePage` (Jet 3 only) maps the bytes 0x80 to 0xFF.
    JetText(int version, const char16_t* codePage) : version_(version), codePage_(codePage) {}

    // The text of `data` into `out` (whose room is used again); a lone
    // surrogate becomes U+FFFD and sets `loneSurrogate`.
    void decode(const ByteView& data, bool& loneSurrogate, QString& out) const;
    // A name (of a table, a field): lone surrogates are not told.
    QString name(const ByteView& data) const;
    // `text` as the file keeps it into `out`: Jet 4's UTF-16, compressed when
    // `compress` and every character has a high byte of 0 (and none is 0);
    // Jet 3's code page. False when a character has no byte in the code page.
    bool encode(const QString& text, bool compress, QByteArray& out) const;

private:
    int version_;
    const char16_t* codePage_;
};

}  // namespace stervan::jet
