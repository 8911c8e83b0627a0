// Fuzz target for the lookup's wildcard rule, matchesPattern.
//
// An input is one byte of choices, then the pattern, a line feed, the name
// (no line feed: the name is empty). In the first byte, bit 0 set means letter
// case is ignored; bit 1 set means the rest is UTF-16 code units (two bytes
// each, low byte first), so that unpaired surrogates can occur, else UTF-8;
// bits 2 and 3 give how many extra "*" the all-matching pattern has. Seeds are
// text: "0*.cat\nmodel.cat" is a case-sensitive UTF-8 input.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "platform/FileLookup.h"

namespace {

using stervan::matchesPattern;
using stervan::fuzz::require;
using stervan::fuzz::shown;

// A text whose characters sit in a heap block of exactly its size, so a read
// past its end is caught by the address sanitizer.
class ExactText {
public:
    explicit ExactText(const std::vector<char16_t>& units)
        : units_(std::make_unique<QChar[]>(units.size())) {
        for (size_t i = 0; i < units.size(); ++i) units_[i] = QChar(units[i]);
        text_ = QString::fromRawData(units_.get(), static_cast<qsizetype>(units.size()));
    }
    const QString& text() const { return text_; }

private:
    std::unique_ptr<QChar[]> units_;
    QString text_;
};

std::vector<char16_t> unitsOf(const QString& text) {
    return std::vector<char16_t>(text.utf16(), text.utf16() + text.size());
}

// The input's pattern and name as code units.
std::pair<std::vector<char16_t>, std::vector<char16_t>> split(const uint8_t* data, size_t size,
                                                              bool utf16) {
    std::vector<char16_t> units;
    if (utf16) {
        for (size_t i = 0; i + 1 < size; i += 2) {
            units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        }
    } else {
        units = unitsOf(
            QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    }
    std::vector<char16_t> pattern, name;
    size_t i = 0;
    while (i < units.size() && units[i] != u'\n') pattern.push_back(units[i++]);
    if (i < units.size())
        name.assign(units.begin() + static_cast<std::ptrdiff_t>(i) + 1, units.end());
    return {pattern, name};
}

// The code points of `text`, read here on their own: a surrogate pair is one
// code point, a surrogate without its partner is one of its own.
std::vector<char32_t> decode(const std::vector<char16_t>& text) {
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1])) {
            points.push_back(QChar::surrogateToUcs4(u, text[++i]));
        } else {
            points.push_back(u);
        }
    }
    return points;
}

void appendPoint(std::vector<char16_t>& units, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        units.push_back(QChar::highSurrogate(c));
        units.push_back(QChar::lowSurrogate(c));
    } else {
        units.push_back(static_cast<char16_t>(c));
    }
}

// The reference rule, the textbook table over both texts, one name position
// per row: matched[j] says whether the name so far matches the first j
// pattern points.
bool referenceMatch(std::vector<char32_t> name, std::vector<char32_t> pattern,
                    Qt::CaseSensitivity cs) {
    if (cs == Qt::CaseInsensitive) {
        for (char32_t& c : name) c = QChar::toCaseFolded(c);
        for (char32_t& c : pattern) c = QChar::toCaseFolded(c);
    }
    const size_t m = pattern.size();
    std::vector<char> matched(m + 1), next(m + 1);
    matched[0] = 1;
    for (size_t j = 1; j <= m; ++j) matched[j] = matched[j - 1] && pattern[j - 1] == U'*';
    for (const char32_t c : name) {
        next[0] = 0;
        for (size_t j = 1; j <= m; ++j) {
            const char32_t p = pattern[j - 1];
            next[j] =
                p == U'*' ? (next[j - 1] || matched[j]) : (matched[j - 1] && (p == U'?' || p == c));
        }
        std::swap(matched, next);
    }
    return matched[m] != 0;
}

bool hasWildcard(const std::vector<char16_t>& units) {
    for (const char16_t u : units) {
        if (u == u'*' || u == u'?') return true;
    }
    return false;
}

// A name the pattern must match: the pattern with each "?" given one code
// point and each "*" a run of up to three, taken in turn from `fill`. An
// unpaired surrogate is not used as a filling; when the filling still joins
// two of the pattern's own unpaired surrogates into one pair, there is no such
// name (empty answer).
std::optional<std::vector<char16_t>> instance(const std::vector<char16_t>& pattern,
                                              const std::vector<char32_t>& fill) {
    size_t next = 0;
    size_t points = 0;
    const auto take = [&]() -> char32_t {
        if (next >= fill.size()) return U'x';
        const char32_t c = fill[next++];
        return QChar::isSurrogate(c) ? U'x' : c;
    };
    std::vector<char16_t> units;
    for (const char16_t u : pattern) {
        if (u == u'?') {
            appendPoint(units, take());
            ++points;
        } else if (u == u'*') {
            const size_t run = next < fill.size() ? fill[next] % 4 : 0;
            for (size_t k = 0; k < run; ++k) appendPoint(units, take());
            points += run;
        } else {
            units.push_back(u);
        }
    }
    // The pattern's literal points, then the filled ones.
    for (const char32_t c : decode(pattern)) points += c == U'*' || c == U'?' ? 0 : 1;
    if (decode(units).size() != points) return std::nullopt;
    return units;
}

QString pair(const QString& name, const QString& pattern, Qt::CaseSensitivity cs) {
    return QStringLiteral("name \"%1\", pattern \"%2\", %3")
        .arg(shown(name), shown(pattern),
             cs == Qt::CaseSensitive ? QStringLiteral("case-sensitive")
                                     : QStringLiteral("case ignored"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choices = data[0];
    const Qt::CaseSensitivity cs = (choices & 1) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const auto [patternUnits, nameUnits] = split(data + 1, size - 1, (choices & 2) != 0);
    const ExactText pattern(patternUnits);
    const ExactText name(nameUnits);
    const std::vector<char32_t> namePoints = decode(nameUnits);
    const std::vector<char32_t> patternPoints = decode(patternUnits);

    const bool matched = matchesPattern(name.text(), pattern.text(), cs);
    require(matched == referenceMatch(namePoints, patternPoints, cs),
            "the matcher agrees with the reference rule", [&] {
                return pair(name.text(), pattern.text(), cs) +
                       (matched ? ": matched" : ": no match");
            });

    // Without wildcards a pattern is a name, compared as names are compared.
    if (!hasWildcard(patternUnits)) {
        const bool same = QString::compare(name.text(), pattern.text(), cs) == 0;
        require(matched == same, "a pattern without wildcards matches only itself",
                [&] { return pair(name.text(), pattern.text(), cs); });
    }

    const ExactText stars(std::vector<char16_t>(1 + ((choices >> 2) & 3), u'*'));
    require(matchesPattern(name.text(), stars.text(), cs), "\"*\" matches every name",
            [&] { return pair(name.text(), stars.text(), cs); });

    // "?" stands for one whole code point: as many as the name has match it.
    const ExactText anyOfLength(std::vector<char16_t>(namePoints.size(), u'?'));
    const ExactText anyLonger(std::vector<char16_t>(namePoints.size() + 1, u'?'));
    require(matchesPattern(name.text(), anyOfLength.text(), cs) &&
                !matchesPattern(name.text(), anyLonger.text(), cs),
            "\"?\" matches exactly one code point",
            [&] { return pair(name.text(), anyOfLength.text(), cs); });

    if (const auto units = instance(patternUnits, namePoints)) {
        const ExactText filled(*units);
        require(matchesPattern(filled.text(), pattern.text(), cs),
                "a pattern matches a name made by filling in its wildcards",
                [&] { return pair(filled.text(), pattern.text(), cs); });
    }
    return 0;
}
