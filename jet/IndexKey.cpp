/*
 * Builds the byte string under which an index files a row, so that a plain byte comparison orders
 * rows as their values do. indexKey goes through the index's columns and appends each one's part
 * to a single buffer; text goes on through appendTextKey to the coder of its sort order, which
 * looks up each UTF-16 unit in a CodeTable. The tables are loaded from program resources on first
 * use and then shared. Call unkeptReason first: indexKey and allNull look up the index's columns
 * without testing that they exist.
 */
#include "jet/IndexKey.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "jet/JetFormat.h"

// The codes live in a static library: their registration is asked for by
// name, from outside any namespace.
static void registerIndexCodes() { Q_INIT_RESOURCE(indexcodes); }

namespace stervan::jet {

namespace {

constexpr quint16 kGeneralLocale = 1033;
constexpr int kLongestTextKey = 255;  // the units of a text that take part in its key

// The descending marks are the ascending ones inverted. Null's byte is below the start byte when
// ascending and above it when descending, so Nulls come first in one direction and last in the
// other.
constexpr char kAscendingStart = 0x7f;
constexpr char kDescendingStart = char(0x80);
constexpr char kAscendingNull = 0x00;
constexpr char kDescendingNull = char(0xff);
// True sorts before false in an ascending column.
constexpr char kTrue = 0x00;  // ascending; false is 0xff
constexpr char kEndText = 0x01;
constexpr char kEndExtraText = 0x00;
constexpr uchar kExtraPlaceholder = 0x02;
constexpr int kUnprintableStart = 7;
constexpr int kUnprintableStep = 4;
constexpr int kUnprintableFlags = 0x8000;
constexpr char kUnprintableMidfix = 0x06;
constexpr uchar kCrazyStart = 0x80;
constexpr uchar kCrazyTrailing = 0x03;
// An array without a closing zero, so sizeof gives exactly the bytes to append.
constexpr char kCrazySuffix[] = {char(0xff), 0x02, char(0x80), char(0xff), char(0x80)};
constexpr char kCrazyUnprintableSuffix = char(0xff);

enum class Kind : quint8 {
    Ignored,
    Simple,
    International,
    InternationalExt,
    Unprintable,
    UnprintableExt,
    Significant,
    Surrogate
};

// A run of code points coded alike (see jet/data/README.md).
struct Run {
    char16_t first = 0;
    char16_t last = 0;
    Kind kind = Kind::Ignored;
    QByteArray inlineBytes;  // of `first`
    // Added to inlineBytes for each place a character lies after first; 0 gives the whole run the
    // same bytes.
    int step = 0;
    QByteArray extra;
    QByteArray unprintable;
    // Added to the extra byte of the character before, where there is one, instead of taking a
    // byte of its own.
    uchar modifier = 0;
    // Packed as two bits in appendGeneral, so it must not exceed 3; 0 means the character has
    // none.
    uchar crazy = 0;
};

// The run pointer leads into the table's own vector, which does not change once the table is
// built. The inline bytes are a copy, already moved on by the step.
struct Code {
    const Run* run = nullptr;
    QByteArray inlineBytes;
};

class CodeTable {
public:
    explicit CodeTable(const QString& resource);
    Code code(char16_t c) const {
        // upper_bound finds the first run that starts after c, so the one before it is c's run.
        // This needs runs_ sorted by first; stepping back is valid because the constructor insists
        // that the first run starts at 0.
        const auto at = std::upper_bound(runs_.begin(), runs_.end(), c,
                                         [](char16_t v, const Run& r) { return v < r.first; });
        const Run& run = *(at - 1);
        Code out{&run, run.inlineBytes};
        if (!out.inlineBytes.isEmpty() && run.step != 0) {
            // The first's bytes plus step times the distance, as a big-endian
            // number of the same length.
            qint64 carry = qint64(run.step) * (c - run.first);
            // With first's bytes 0A FE, step 2 and a distance of 3, 6 is added: FE becomes 04 with
            // a carry of 1, giving 0B 04. A negative step borrows the same way: 0B 00 less 1 is 0A
            // FF. The length never grows; a carry out of the top byte is dropped.
            for (qsizetype i = out.inlineBytes.size() - 1; i >= 0 && carry != 0; --i) {
                const qint64 sum = qint64(uchar(out.inlineBytes[i])) + carry;
                qint64 low = sum % 256;
                if (low < 0) low += 256;
                out.inlineBytes[i] = char(low);
                carry = (sum - low) / 256;
            }
        }
        return out;
    }

private:
    std::vector<Run> runs_;
};

// A lone "-" in the table stands for no bytes at all.
QByteArray hexOrNone(const QString& field) {
    return field == QLatin1String("-") ? QByteArray() : QByteArray::fromHex(field.toLatin1());
}

// Reads one run a line, nine fields parted by spaces, skipping blank lines and those that start
// with #. The table is part of the program, so a missing or malformed one ends the process rather
// than reporting damage in the user's file.
CodeTable::CodeTable(const QString& resource) {
    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("the text index codes %s are not in the program", qPrintable(resource));
    static const std::pair<const char*, Kind> kinds[] = {
        {"IGNORED", Kind::Ignored},
        {"SIMPLE", Kind::Simple},
        {"INTERNATIONAL", Kind::International},
        {"INTERNATIONAL_EXT", Kind::InternationalExt},
        {"UNPRINTABLE", Kind::Unprintable},
        {"UNPRINTABLE_EXT", Kind::UnprintableExt},
        {"SIGNIFICANT", Kind::Significant},
        {"SURROGATE", Kind::Surrogate},
    };
    while (!in.atEnd()) {
        const QString line = QString::fromLatin1(in.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() != 9) qFatal("a bad line in %s", qPrintable(resource));
        Run r;
        r.first = char16_t(f[0].toUInt(nullptr, 16));
        r.last = char16_t(f[1].toUInt(nullptr, 16));
        // A name not in the list leaves the kind at Ignored.
        for (const auto& [name, kind] : kinds) {
            if (f[2] == QLatin1String(name)) r.kind = kind;
        }
        r.inlineBytes = hexOrNone(f[3]);
        r.step = f[4].toInt();
        r.extra = hexOrNone(f[5]);
        r.unprintable = hexOrNone(f[6]);
        r.modifier = uchar(f[7].toUInt(nullptr, 16));
        r.crazy = uchar(f[8].toUInt(nullptr, 16));
        runs_.push_back(std::move(r));
    }
    if (runs_.empty() || runs_.front().first != 0)
        qFatal("the text index codes %s do not start at 0000", qPrintable(resource));
}

// Loads each order's table once, even when several threads ask together, and keeps it for the life
// of the program, so the reference stays good.
const CodeTable& table(SortOrder order) {
    static std::once_flag once[3];
    static std::unique_ptr<CodeTable> tables[3];
    // Indexed by the value of SortOrder, so the names must stay in the order of that enum.
    static const char* const names[3] = {":/jet/data/general97.txt",
                                         ":/jet/data/general-legacy.txt", ":/jet/data/general.txt"};
    const int i = int(order);
    std::call_once(once[i], [&] {
        registerIndexCodes();
        tables[i] = std::make_unique<CodeTable>(QString::fromLatin1(names[i]));
    });
    return *tables[i];
}

// The text as it takes part in a key: at most its first 255 units, trailing
// spaces left out.
QStringView keyText(const QString& text) {
    QStringView s(text);
    // The cut comes before the trimming: of 254 letters, a space and more text, the space is the
    // last unit kept and must go as well. The result is a view into text, which has to outlive it.
    if (s.size() > kLongestTextKey) s = s.left(kLongestTextKey);
    while (!s.isEmpty() && s.back() == QLatin1Char(' ')) s.chop(1);
    return s;
}

// Starts at from so that the start byte and the parts of earlier columns in the same buffer are
// not inverted.
void flip(QByteArray& out, qsizetype from) {
    for (qsizetype i = from; i < out.size(); ++i) out[i] = char(~uchar(out[i]));
}

void trimTrailing(QByteArray& b, uchar low, uchar high) {
    while (!b.isEmpty() && uchar(b.back()) >= low && uchar(b.back()) <= high) b.chop(1);
}

// Jet 4's two General sort orders.
void appendGeneral(const CodeTable& codes, QStringView s, QByteArray& out) {
    QByteArray extra, unprintable, crazy;
    bool haveExtra = false;  // a code point has had an extra byte or a modifier
    int extraChars = 0;      // the code points the extra bytes account for
    int unprintablePrefix = 0;
    int offset = 0;  // the code points with inline bytes so far
    for (const QChar ch : s) {
        const Code code = codes.code(ch.unicode());
        const Run& run = *code.run;
        // Taken before offset moves on, so at is the number of coded characters before this one,
        // and the extra byte below lines up with the character it belongs to.
        const int at = offset;
        if (!code.inlineBytes.isEmpty()) {
            out += code.inlineBytes;
            ++offset;
        }
        if (run.kind == Kind::Simple) continue;
        if (!run.extra.isEmpty() || run.modifier != 0) {
            haveExtra = true;
            // Characters passed without an extra byte get a placeholder, so that the next one
            // stands at its own position: if the third letter is the first with an extra byte E,
            // extra becomes 02 02 E.
            if (extraChars < at) {
                extra.append(at - extraChars, char(kExtraPlaceholder));
                extraChars = at;
            }
            if (!run.extra.isEmpty()) {
                extra += run.extra;
                ++extraChars;
            } else if (!extra.isEmpty()) {
                // A modifier changes the byte of the character before it: after one plain letter
                // the placeholder 02 has just been added, and becomes 02 plus the modifier.
                extra.back() = char(uchar(extra.back()) + run.modifier);
            } else {
                // Nothing precedes the modifier, so it gets a byte that belongs to no counted
                // character; unprintablePrefix takes that byte out of the places worked out below.
                extra.append(char(run.modifier));
                unprintablePrefix = 1;
            }
        }
        if (!run.unprintable.isEmpty()) {
            // The place counts the bytes extra holds and the placeholders it would still need to
            // reach this character. Without extras, a character after three coded ones has place
            // 3, so v is 7 + 4 * 3 = 19 with the flag 0x8000, written as 80 13.
            const int place =
                haveExtra ? int(extra.size()) + (at - extraChars) - unprintablePrefix : at;
            const int v = (kUnprintableStart + kUnprintableStep * place) | kUnprintableFlags;
            unprintable.append(char((v >> 8) & 0xff));
            unprintable.append(char(v & 0xff));
            unprintable.append(kUnprintableMidfix);
            unprintable += run.unprintable;
        }
        if (run.crazy != 0) crazy.append(char(run.crazy));
    }
    out.append(kEndText);
    // Trimmed only after the loop, because the places above were computed from the full length of
    // extra.
    trimTrailing(extra, 0x00, kExtraPlaceholder);
    // Noted before the trimming below, which may empty crazy: the suffix is still written then.
    const bool haveCrazy = !crazy.isEmpty();
    // Plain text ends here, with its inline bytes and one end mark; appendTextKey adds the last
    // byte.
    if (extra.isEmpty() && unprintable.isEmpty() && !haveCrazy) return;
    out += extra;
    if (!haveCrazy && unprintable.isEmpty()) return;
    out.append(kEndText);
    out.append(kEndText);
    if (haveCrazy) {
        // Two bits a code, three codes a byte under a common top.
        trimTrailing(crazy, kCrazyTrailing, kCrazyTrailing);
        uchar byte = kCrazyStart;
        int n = 0;
        // Codes 2, 3, 2 make 0x80 | 0x20 | 0x0C | 0x02 = 0xAE. Codes 2, 3, 3 are first trimmed to
        // 2 and make 0xA0, the unused low bits staying zero.
        for (const char c : crazy) {
            byte = uchar(byte | (uchar(c) << ((2 - n) * 2)));
            if (++n == 3) {
                out.append(char(byte));
                byte = kCrazyStart;
                n = 0;
            }
        }
        if (n > 0) out.append(char(byte));
        out.append(kCrazySuffix, sizeof kCrazySuffix);
        if (!unprintable.isEmpty()) out.append(kCrazyUnprintableSuffix);
    }
    if (!unprintable.isEmpty()) {
        out.append(kEndText);
        out += unprintable;
    }
}

// Jet 3's General: the accents' codes a nibble each, after the letters they
// follow counted by the letters that could bear one.
void appendGeneral97(const CodeTable& codes, QStringView s, QByteArray& out) {
    QByteArray nibbles;
    int count = 0;  // nibbles written
    // The first of each pair goes into the high half of a new byte and the second into its low
    // half, so an odd count leaves the last low half zero.
    const auto nibble = [&](uchar v) {
        if (count % 2 == 0) {
            nibbles.append(char((v << 4) & 0xf0));
        } else {
            nibbles.back() = char(uchar(nibbles.back()) | (v & 0x0f));
        }
        ++count;
    };
    bool haveExtra = false;
    int significant = 0;
    for (const QChar ch : s) {
        const Code code = codes.code(ch.unicode());
        const Run& run = *code.run;
        out += code.inlineBytes;
        if (run.kind == Kind::Simple) continue;
        if (run.kind == Kind::Significant) {
            ++significant;
            continue;
        }
        if (run.extra.isEmpty()) continue;
        if (!haveExtra) {
            haveExtra = true;
            nibble(0);
        }
        // Letters that could bear an accent but do not are written only once a later character has
        // a code; those after the last code add nothing. Two such letters and then a code 5 give
        // the nibbles 0, 2, 2, 5, 0, stored as 02 25 00.
        for (; significant > 0; --significant) nibble(kExtraPlaceholder);
        nibble(uchar(run.extra[0]));
    }
    if (haveExtra) {
        nibble(0);
        out += nibbles;
    } else {
        out.append(kEndExtraText);
    }
}

// Takes the low n bytes of v, so a negative number widened to 64 bits gives its two's complement
// form in n bytes.
void appendBigEndian(QByteArray& out, quint64 v, int n) {
    for (int i = n - 1; i >= 0; --i) out.append(char((v >> (8 * i)) & 0xff));
}

}  // namespace

// The two Jet 4 orders and General97 end differently. In a descending Jet 4 key the end byte is
// inverted with the text and a plain 00 follows it; an ascending one has the 00 alone. General97
// closes its own text, so nothing is added here.
void appendTextKey(SortOrder order, const QString& text, bool ascending, QByteArray& out) {
    const qsizetype from = out.size();
    const QStringView s = keyText(text);
    if (order == SortOrder::General97) {
        appendGeneral97(table(order), s, out);
        if (!ascending) flip(out, from);
        return;
    }
    appendGeneral(table(order), s, out);
    if (!ascending) {
        out.append(kEndExtraText);
        flip(out, from);
    }
    out.append(kEndExtraText);
}

// Locale 1033 with version 0 gives GeneralLegacy and with version 1 gives General; in a version 3
// file the sort version is not looked at. When the result is false, order is left unset.
bool columnSortOrder(const Format& f, const Column& c, SortOrder& order, QString& why) {
    // A locale of 0 is the format's own General.
    if (c.sortOrder != 0 && c.sortOrder != kGeneralLocale) {
        why = QStringLiteral(
                  "its field %1 is sorted by locale %2, whose text codes this program "
                  "does not have (it has those of General, 1033)")
                  .arg(c.name)
                  .arg(c.sortOrder);
        return false;
    }
    if (f.version == 3) {
        order = SortOrder::General97;
        return true;
    }
    if (c.sortOrder == 0 || c.sortVersion == 0) {
        order = SortOrder::GeneralLegacy;
        return true;
    }
    if (c.sortVersion == 1) {
        order = SortOrder::General;
        return true;
    }
    why = QStringLiteral(
              "its field %1 is sorted by General version %2, whose text codes this "
              "program does not have")
              .arg(c.name)
              .arg(c.sortVersion);
    return false;
}

// Returns the first reason found, going through the columns in index order. One column that cannot
// be coded rules out the whole index, since a key joins the parts of all its columns.
QString unkeptReason(const Format& f, const TableDef& def, const RealIndex& index) {
    for (const IndexColumn& ic : index.columns) {
        const Column* c = def.column(ic.number);
        if (!c) return QStringLiteral("it names a field the table does not have");
        switch (c->type) {
            case kBool:
            case kByte:
            case kInt:
            case kLong:
            case kFloat:
            case kDouble:
                break;
            case kText:
            case kMemo: {
                SortOrder order;
                QString why;
                if (!columnSortOrder(f, *c, order, why)) return why;
                break;
            }
            default:
                return QStringLiteral(
                           "its field %1 is of type %2, whose keys this program does "
                           "not write")
                    .arg(c->name, typeName(c->type));
        }
    }
    return {};
}

bool allNull(const RealIndex& index, const TableDef& def, const std::vector<JetValue>& row) {
    for (const IndexColumn& ic : index.columns) {
        const Column* c = def.column(ic.number);
        if (c->type == kBool) return false;
        // The column's distance from the start of def.columns is its place in row, so row needs a
        // value for each column of the table, not just for the indexed ones.
        if (row.at(size_t(c - def.columns.data())).kind != JetValue::Kind::Null) return false;
    }
    return true;
}

QByteArray indexKey(const Format& f, const TableDef& def, const RealIndex& index,
                    const std::vector<JetValue>& row) {
    QByteArray out;
    for (const IndexColumn& ic : index.columns) {
        const Column& c = *def.column(ic.number);
        const JetValue& v = row.at(size_t(&c - def.columns.data()));
        const bool asc = ic.ascending;
        if (c.type == kBool) {
            const bool yes = v.kind == JetValue::Kind::Integer && v.integer != 0;
            out.append(asc ? kAscendingStart : kDescendingStart);
            // Ascending true is 7F 00 and false 7F FF; descending true is 80 FF and false 80 00.
            out.append(yes == asc ? kTrue : char(0xff));
            continue;
        }
        if (v.kind == JetValue::Kind::Null) {
            // A Null is this one byte, with no start byte or value after it.
            out.append(asc ? kAscendingNull : kDescendingNull);
            continue;
        }
        out.append(asc ? kAscendingStart : kDescendingStart);
        const qsizetype from = out.size();
        switch (c.type) {
            case kByte:
                out.append(char(v.integer & 0xff));
                if (!asc) flip(out, from);
                break;
            case kInt:
            case kLong: {
                const int n = c.type == kInt ? 2 : 4;
                appendBigEndian(out, quint64(v.integer), n);
                // Inverting the sign bit puts negative numbers below positive ones: as an Integer,
                // 5 becomes 80 05 and -1 becomes 7F FF. With the start byte the ascending key of 5
                // is 7F 80 05, and the descending one 80 7F FA.
                out[from] = char(uchar(out[from]) ^ 0x80);
                if (!asc) flip(out, from);
                break;
            }
            case kFloat:
            case kDouble: {
                quint64 bits = 0;
                int n = 8;
                if (c.type == kFloat) {
                    const float x = float(v.real);
                    quint32 b32 = 0;
                    std::memcpy(&b32, &x, sizeof b32);
                    bits = b32;
                    n = 4;
                } else {
                    std::memcpy(&bits, &v.real, sizeof bits);
                }
                appendBigEndian(out, bits, n);
                // Read before the top bit changes, since both steps below depend on the sign.
                const bool negative = (uchar(out[from]) & 0x80) != 0;
                if (!negative) out[from] = char(uchar(out[from]) ^ 0x80);
                // Ascending, a positive number only gains its top bit, while a negative one is
                // wholly inverted because its larger magnitudes must sort lower: Single 1.0 is BF
                // 80 00 00 and -2.0 is 3F FF FF FF. Descending inverts once more, which for a
                // negative number restores the original bits, so C0 00 00 00 stays as it is.
                if (negative == asc) flip(out, from);
                break;
            }
            case kText:
            case kMemo: {
                SortOrder order = SortOrder::GeneralLegacy;
                QString why;
                // The result is not tested: unkeptReason has already asked the same question of
                // this column.
                columnSortOrder(f, c, order, why);
                appendTextKey(order, v.text, asc, out);
                break;
            }
            default:
                break;
        }
    }
    return out;
}

}  // namespace stervan::jet
