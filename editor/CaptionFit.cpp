#include "editor/CaptionFit.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace stervan {

namespace {

constexpr qreal kSmallestSize = 6.0;  // points
constexpr qreal kStep = 0.5;          // points

// The pixel size Qt loads a font of `pointSize` points at: the size at the
// application's font resolution, to a hundredth, then to a whole pixel.
int loadedPixelSize(qreal pointSize) {
    int dpi = 96;
    if (!QCoreApplication::testAttribute(Qt::AA_Use96Dpi)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            dpi = qRound(screen->logicalDotsPerInchY());
        }
    }
    return qRound(std::floor(((pointSize * dpi) * 100 + 50) / 72) / 100);
}

// The advance of `text` laid out in `raw`, with the shaping QFontMetricsF
// applies to `font`.
qreal laidOutAdvance(const QRawFont& raw, const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.setRawFont(raw);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.naturalTextWidth();
}

// Measures captions at the sizes tried. Measuring at a size with QFontMetricsF
// loads a font of that size, which costs more than the rest of the window's
// making (the platform's font settings are looked up again for each size),
// while a label paints only the size it ends at. So the search measures with
// probes: copies of the platform's loaded font (the same face and settings)
// set to each pixel size Qt would load, laid out as QFontMetricsF lays out
// text, kept for every caption. The size found is then measured with its own
// font, which the label loads anyway; only when that font is loaded at the
// probe's pixel size and measures exactly what the probe did is the answer
// taken. Otherwise every size is measured with its own font.
class CaptionFitter {
public:
    void fit(QLabel* label) {
        const QFont platformFont = label->font();
        const qreal platformSize = platformFont.pointSizeF();
        if (platformSize <= 0) return;  // a font sized in pixels: left as it is
        const QString text = label->text();
        const qreal room = label->width();
        const qreal platformAdvance = QFontMetricsF(platformFont).horizontalAdvance(text);
        if (platformAdvance <= room || platformSize <= kSmallestSize) return;

        // Size after `steps` half points down; the last step is the first at
        // or below 6 points.
        const auto sizeAt = [&](int steps) { return platformSize - kStep * steps; };
        const int lastStep = static_cast<int>(std::ceil((platformSize - kSmallestSize) / kStep));
        const auto fontAt = [&](int steps) {
            QFont font = platformFont;
            font.setPointSizeF(sizeAt(steps));
            return font;
        };
        // Where the search starts: where the text would just fit if its width
        // grew in proportion to the size.
        const qreal estimate = platformSize * room / platformAdvance;
        const int firstStep =
            std::clamp(static_cast<int>(std::ceil((platformSize - estimate) / kStep)), 1, lastStep);

        int steps = 0;
        Probe* probe = probeFor(platformFont);
        if (probe != nullptr && loadedPixelSize(platformSize) == probe->raw.pixelSize()) {
            bool probed = true;                           // false once a size could not be probed
            std::vector<std::pair<int, qreal>> advances;  // by pixel size, for this text
            const auto probedAdvance = [&](int s) {
                const int pixelSize = loadedPixelSize(sizeAt(s));
                for (const auto& [size, advance] : advances) {
                    if (size == pixelSize) return advance;
                }
                const std::optional<qreal> advance =
                    advanceAt(*probe, pixelSize, platformFont, text);
                probed = probed && advance.has_value();
                advances.emplace_back(pixelSize, advance.value_or(0));
                return advance.value_or(0);
            };
            const int found = largestFitting(firstStep, lastStep,
                                             [&](int s) { return probedAdvance(s) <= room; });
            const QFont font = fontAt(found);
            if (probed && QFontMetricsF(font).horizontalAdvance(text) == probedAdvance(found) &&
                QRawFont::fromFont(font).pixelSize() == loadedPixelSize(sizeAt(found))) {
                steps = found;
            }
        }
        if (steps == 0) {
            steps = largestFitting(firstStep, lastStep, [&](int s) {
                return QFontMetricsF(fontAt(s)).horizontalAdvance(text) <= room;
            });
        }
        label->setFont(fontAt(steps));
    }

private:
    struct Probe {
        QFont font;
        QRawFont raw;                                 // the platform's loaded font
        std::vector<std::pair<int, QRawFont>> sized;  // by pixel size
    };

    // The largest size that fits (the fewest steps down, at least one) by
    // `fits`, from `steps` on; the last step when none fits. Sizes are
    // measured once each and in turn, from the first guess.
    template <typename Fits>
    static int largestFitting(int steps, int lastStep, Fits fits) {
        if (fits(steps)) {
            while (steps > 1 && fits(steps - 1)) --steps;
        } else {
            while (steps < lastStep) {
                if (fits(++steps)) break;
            }
        }
        return steps;
    }

    // The probe of `font`, made the first time; null when the platform's
    // fonts cannot be copied.
    Probe* probeFor(const QFont& font) {
        for (Probe& probe : probes_) {
            if (probe.font == font) return &probe;
        }
        QRawFont raw = QRawFont::fromFont(font);
        if (!raw.isValid()) return nullptr;
        probes_.push_back(Probe{font, raw, {}});
        return &probes_.back();
    }

    // The advance of `text` at `pixelSize` by the probe; nothing when the
    // font cannot be copied at that size.
    static std::optional<qreal> advanceAt(Probe& probe, int pixelSize, const QFont& font,
                                          const QString& text) {
        auto it = std::find_if(probe.sized.begin(), probe.sized.end(),
                               [&](const auto& entry) { return entry.first == pixelSize; });
        if (it == probe.sized.end()) {
            QRawFont sized = probe.raw;
            sized.setPixelSize(pixelSize);
            probe.sized.emplace_back(pixelSize, sized);
            it = probe.sized.end() - 1;
        }
        if (!it->second.isValid()) return std::nullopt;
        return laidOutAdvance(it->second, font, text);
    }

    std::vector<Probe> probes_;
};

}  // namespace

void fitCaptions(std::initializer_list<QLabel*> labels) {
    CaptionFitter fitter;
    for (QLabel* label : labels) fitter.fit(label);
}

}  // namespace stervan
