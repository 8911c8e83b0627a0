#pragma once

// What the fuzz targets share: how a broken property is told, and how a text
// is shown in that report whatever characters it holds.

#include <QString>
#include <cstdio>
#include <cstdlib>

namespace stervan::fuzz {

// `text` with every character outside printable ASCII written as \uXXXX, so a
// report shows unpaired surrogates, control characters and NULs as they are.
inline QString shown(const QString& text) {
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7f && u != u'\\') {
            out += c;
        } else {
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

// Ends the run when a property does not hold: the fuzzer keeps the input as a
// crash, the replay fails. `detail` is called only then.
template <typename Detail>
void require(bool holds, const char* property, Detail detail) {
    if (holds) return;
    const QString text = detail();
    std::fprintf(stderr, "property broken: %s\n%s\n", property, text.toUtf8().constData());
    std::abort();
}

}  // namespace stervan::fuzz
