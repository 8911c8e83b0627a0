// The captions' fitting, against a plain search that measures every size with
// its own font: for several fonts and every label width around the sizes' own
// advances, the caption ends at the same size.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <cmath>
#include <ostream>

#include "editor/CaptionFit.h"
#include "platform/NativePaths.h"

namespace stervan::testing {
namespace {

struct FontCase {
    const char* name;
    const char* family;  // empty: the platform's font for labels
    qreal pointSize;     // 0: the platform's
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

QFont fontOf(const FontCase& c) {
    QFont font = QApplication::font("QLabel");
    if (*c.family != '\0') font.setFamily(QString::fromLatin1(c.family));
    if (c.pointSize > 0) font.setPointSizeF(c.pointSize);
    return font;
}

qreal advance(const QFont& font, qreal pointSize, const QString& text) {
    QFont sized = font;
    sized.setPointSizeF(pointSize);
    return QFontMetricsF(sized).horizontalAdvance(text);
}

// The size the caption must end at: the font's own when the text fits in
// `room`, otherwise the largest size in half points below it that fits, the
// first at or below 6 points when none does.
qreal expectedSize(const QFont& font, const QString& text, int room) {
    const qreal platformSize = font.pointSizeF();
    if (QFontMetricsF(font).horizontalAdvance(text) <= room || platformSize <= 6.0) {
        return platformSize;
    }
    qreal size = platformSize;
    do {
        size -= 0.5;
    } while (size > 6.0 && advance(font, size, text) > room);
    return size;
}

class CaptionFit : public ::testing::TestWithParam<FontCase> {};

TEST_P(CaptionFit, EndsAtTheLargestHalfPointSizeThatFits) {
    if constexpr (kNativeStyle == PathStyle::Windows) {
        GTEST_SKIP() << "the offscreen platform under wine measures with a fixed-size stand-in "
                        "font; the end-to-end run under wine shows the real window";
    }
    const QFont font = fontOf(GetParam());
    ASSERT_GT(font.pointSizeF(), 6.0);
    for (const char* caption : {"Select a model group:", "Select a model:"}) {
        const QString text = QString::fromLatin1(caption);
        // Every width from below the smallest size's advance to past the
        // font's own: each size's advance lies between two of them.
        const int narrowest = static_cast<int>(std::floor(advance(font, 6.0, text))) - 2;
        const int widest = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
        for (int room = narrowest; room <= widest + 1; ++room) {
            SCOPED_TRACE(std::string(caption) + " in " + std::to_string(room) + " px");
            QLabel label;
            label.setFont(font);
            label.setText(text);
            label.resize(room, 17);
            fitCaptions({&label});
            const qreal expected = expectedSize(font, text, room);
            EXPECT_EQ(label.font().pointSizeF(), expected);
            if (expected == font.pointSizeF()) {
                EXPECT_EQ(label.font(), font);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, CaptionFit,
                         ::testing::Values(FontCase{"PlatformFont", "", 0},
                                           // A size that is no whole number of pixels.
                                           FontCase{"SansAtNineAndAHalf", "DejaVu Sans", 9.5},
                                           FontCase{"SerifAtEleven", "DejaVu Serif", 11},
                                           FontCase{"MonospaceAtTen", "DejaVu Sans Mono", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::testing
