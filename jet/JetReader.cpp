#include "jet/JetReader.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <set>
#include <utility>

#include "jet/CodePages.h"
#include "platform/FileKind.h"
#include "platform/SystemNames.h"

// The Jet 3 and Jet 4 formats, read from the file's bytes in memory. Every
// read goes through Span, which checks it against the bytes it covers; a read
// that falls outside is a Damage, told to the user as a JetError naming the
// file and, where one is to blame, the page. The work is bounded by the file:
// each page is visited a fixed number of times, chains (definition pages, long
// values, overflow rows) may not visit a row or page twice, so that no value is
// read more than once and the values read never hold more than the file.

namespace stervan::jet {

namespace {

struct Damage {
    QString why;
};

[[noreturn]] void damaged(const QString& why) { throw Damage{why}; }

// A bounds-checked view of bytes, named in a failure by its page ("page 7")
// or, where they are no page's, by a name that outlives the view. The name is
// made only when a failure needs it: a view is made for every row and value.
class Span {
public:
    Span() = default;
    Span(const uchar* data, qsizetype size, quint32 page) : data_(data), size_(size), page_(page) {}
    Span(const uchar* data, qsizetype size, const QString* name)
        : data_(data), size_(size), name_(name) {}

    qsizetype size() const { return size_; }
    const uchar* data() const { return data_; }
    QString what() const { return name_ ? *name_ : QStringLiteral("page %1").arg(page_); }
    // Other bytes named as these are (a value put together from its pages).
    Span alike(const uchar* data, qsizetype size) const {
        Span s = *this;
        s.data_ = data;
        s.size_ = size;
        return s;
    }

    void need(qsizetype at, qsizetype n) const {
        if (at < 0 || n < 0 || at > size_ || n > size_ - at) {
            damaged(QStringLiteral("%1 ends before what it is said to hold (%2 byte(s) at %3 of "
                                   "its %4)")
                        .arg(what())
                        .arg(n)
                        .arg(at)
                        .arg(size_));
        }
    }
    quint8 u8(qsizetype at) const {
        need(at, 1);
        return data_[at];
    }
    quint16 u16(qsizetype at) const {
        need(at, 2);
        return quint16(data_[at] | (data_[at + 1] << 8));
    }
    quint32 u32(qsizetype at) const {
        need(at, 4);
        return quint32(data_[at]) | (quint32(data_[at + 1]) << 8) | (quint32(data_[at + 2]) << 16) |
               (quint32(data_[at + 3]) << 24);
    }
    quint64 u64(qsizetype at) const { return u32(at) | (quint64(u32(at + 4)) << 32); }
    Span sub(qsizetype at, qsizetype n) const {
        need(at, n);
        return alike(data_ + at, n);
    }

private:
    const uchar* data_ = nullptr;
    qsizetype size_ = 0;
    quint32 page_ = 0;
    const QString* name_ = nullptr;
};

// Where the two versions keep things.
struct Format {
    int version;
    qsizetype pageSize;
    int headerMaskLength;  // the masked part of the header page, from 0x18
    int passwordLength;
    int rowCountAt;  // on a data page: the row count, then the row offsets
    int tdefRowsAt;
    int tdefMaxColumnsAt;  // the most fields a row has, deleted ones counted
    int tdefVarColumnsAt;
    int tdefColumnsAt;
    int tdefRealIndexesAt;
    int tdefUsedPagesAt;
    int tdefIndexesStart;
    int realIndexSize;
    int columnSize;
    int columnNumberAt;
    int columnVarIndexAt;
    int columnFlagsAt;
    int columnFixedAt;
    int columnLengthAt;
    int nameLengthSize;
    int rowCountSize;  // of a row's own field count (and var count)
};

constexpr Format kJet3{3,  2048, 126, 20, 8, 12, 21, 23, 25, 31, 35,
                       43, 8,    18,  1,  3, 13, 14, 16, 1,  1};
constexpr Format kJet4{4,  4096, 128, 40, 12, 16, 41, 43, 45, 51, 55,
                       63, 12,   25,  5,  7,  15, 21, 23, 2,  2};

constexpr quint32 kLvalOwner = 0x4C41564C;  // "LVAL" where a data page names its table
constexpr int kRowOffsetMask = 0x1fff;
constexpr int kDeletedRow = 0x8000;
constexpr int kOverflowRow = 0x4000;
constexpr quint32 kSystemObject = 0x80000002;

enum PageType : quint8 {
    kDataPage = 0x01,
    kDefinitionPage = 0x02,
    kIndexPage = 0x03,
    kLeafIndexPage = 0x04,
    kUsageMapPage = 0x05,
};

enum ColumnType : quint8 {
    kBool = 0x01,
    kByte = 0x02,
    kInt = 0x03,
    kLong = 0x04,
    kMoney = 0x05,
    kFloat = 0x06,
    kDouble = 0x07,
    kDateTime = 0x08,
    kBinary = 0x09,
    kText = 0x0A,
    kOle = 0x0B,
    kMemo = 0x0C,
    kGuid = 0x0F,
    kNumeric = 0x10,
    kComplex = 0x12,
};

QString typeName(quint8 type) {
    switch (type) {
        case kBool:
            return QStringLiteral("Yes/No");
        case kByte:
            return QStringLiteral("Byte");
        case kInt:
            return QStringLiteral("Integer");
        case kLong:
            return QStringLiteral("Long Integer");
        case kMoney:
            return QStringLiteral("Currency");
        case kFloat:
            return QStringLiteral("Single");
        case kDouble:
            return QStringLiteral("Double");
        case kDateTime:
            return QStringLiteral("Date/Time");
        case kBinary:
            return QStringLiteral("Binary");
        case kText:
            return QStringLiteral("Text");
        case kOle:
            return QStringLiteral("OLE Object");
        case kMemo:
            return QStringLiteral("Memo");
        case kGuid:
            return QStringLiteral("Replication ID");
        case kNumeric:
            return QStringLiteral("Decimal");
        case kComplex:
            return QStringLiteral("Complex");
        default:
            return QStringLiteral("type %1").arg(type);
    }
}

FieldKind kindOf(quint8 type) {
    switch (type) {
        case kBool:
            return FieldKind::Boolean;
        case kByte:
        case kInt:
        case kLong:
            return FieldKind::Integer;
        case kFloat:
        case kDouble:
            return FieldKind::Real;
        case kText:
        case kMemo:
            return FieldKind::Text;
        default:
            return FieldKind::Other;
    }
}

// The bytes a fixed field of the type needs (0 for a Yes/No, which lives in
// the Null mask; -1 where the type is not read).
int fixedSize(quint8 type) {
    switch (type) {
        case kBool:
            return 0;
        case kByte:
            return 1;
        case kInt:
            return 2;
        case kLong:
        case kFloat:
            return 4;
        case kDouble:
            return 8;
        default:
            return -1;
    }
}

void rc4(const uchar* key, int keyLength, uchar* data, qsizetype n) {
    uchar s[256];
    for (int i = 0; i < 256; ++i) s[i] = uchar(i);
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLength]) & 0xff;
        std::swap(s[i], s[j]);
    }
    int a = 0;
    int b = 0;
    for (qsizetype k = 0; k < n; ++k) {
        a = (a + 1) & 0xff;
        b = (b + s[a]) & 0xff;
        std::swap(s[a], s[b]);
        data[k] ^= s[(s[a] + s[b]) & 0xff];
    }
}

struct Column {
    QString name;
    quint8 type = 0;
    int number = 0;    // its bit in a row's Null mask
    int varIndex = 0;  // its place among the variable fields
    bool fixed = false;
    int fixedPlace = -1;  // its place among the fixed fields, by number
    int fixedOffset = 0;
    int length = 0;
};

struct Definition {
    quint32 page = 0;
    QString table;
    QString what;  // "the definition of table X (page N)"
    quint32 rowCount = 0;
    int varColumns = 0;
    quint32 usedPages = 0;        // the row that holds the map of its pages
    std::vector<Column> columns;  // by number
};

// A row's bytes and where they came from, for the messages.
struct Row {
    Span bytes;
    quint32 page = 0;
    int index = 0;
};

// Where a row's bytes are, as a table's list of rows keeps it until the row
// is read: its page, its number there, and its bytes' place on the page.
struct RowPlace {
    quint32 page = 0;
    quint16 index = 0;
    quint16 start = 0;
    quint16 size = 0;
};

// Rows of a table are given, one at a time, to a sink; `values` holds the
// values of the columns asked for and may be emptied by it.
using RowSink = std::function<void(std::vector<JetValue>& values)>;

class Reader {
public:
    Reader(QByteArray bytes, const JetRequest& request)
        : bytes_(std::move(bytes)), request_(request) {}

    // The header, the catalog and the definitions of the tables asked for.
    void open();
    const JetContents& contents() const { return contents_; }
    // The rows of every table asked for, in the order asked; `table` is the
    // table's place in contents().tables. May be called again.
    void readRows(const std::function<void(size_t table, std::vector<JetValue>& values)>& sink);

private:
    void readHeader();
    void decryptPages(quint32 key);
    Span page(quint32 number, const QString& whose) const;
    qsizetype rowsStart(const Span& p, quint32 number, int count) const;
    Span rowOf(quint32 pointer, const QString& whose, quint32 owner, bool lval);
    Definition readDefinition(quint32 first, const QString& table);
    std::vector<quint32> mapPages(const Definition& def);
    std::vector<RowPlace> tableRows(const Definition& def);
    Row followOverflow(const Definition& def, Row row);
    void crack(const Definition& def, const Row& row, int rowNumber, const std::vector<int>& wanted,
               std::vector<JetValue>& out);
    void fieldValue(const Definition& def, const Column& c, const Span& data, const Row& row,
                    int rowNumber, JetValue& v);
    QByteArray longValue(const Definition& def, const Column& c, const Span& data, const Row& row);
    // Text as the version keeps it, into `out` (whose room is used again); a
    // lone surrogate becomes U+FFFD and sets `loneSurrogate`.
    void decodeText(const Span& data, bool& loneSurrogate, QString& out) const;
    QString decodeName(const Span& data) const;
    void readTable(const Definition& def, const std::vector<int>& wanted, const RowSink& sink);

    QByteArray bytes_;  // the file's, decrypted in place when the header says they are encrypted
    JetRequest request_;
    const uchar* pages_ = nullptr;
    qsizetype size_ = 0;
    quint32 pageCount_ = 0;
    Format f_ = kJet4;
    const char16_t* codePage_ = nullptr;
    JetContents contents_;
    std::set<std::pair<quint32, int>> usedRows_;  // long-value and overflow rows read
    std::vector<quint32> owners_;     // per page: the definition page a data page names, or 0
    std::vector<qsizetype> offsets_;  // the variable fields' offsets in the row being read
    // What open() leaves for readRows().
    struct Asked {
        Definition def;
        std::vector<int> columns;  // indexes into def.columns, in the order asked for
    };
    std::vector<Asked> asked_;                       // per table of contents_.tables
    std::set<std::pair<quint32, int>> catalogRows_;  // usedRows_ after the catalog
    QStringList openNotes_;                          // contents_.notes after open()
};

Span Reader::page(quint32 number, const QString& whose) const {
    if (number == 0 || number >= pageCount_) {
        damaged(QStringLiteral("%1 names page %2, and the file has pages 1 to %3 only (it may "
                               "have been cut short)")
                    .arg(whose)
                    .arg(number)
                    .arg(pageCount_ - 1));
    }
    return Span(pages_ + qsizetype(number) * f_.pageSize, f_.pageSize, number);
}

void Reader::decryptPages(quint32 key) {
    uchar* data = reinterpret_cast<uchar*>(bytes_.data());  // a copy only when the bytes are shared
    for (quint32 n = 1; n < pageCount_; ++n) {
        const quint32 k = key ^ n;
        const uchar pageKey[4] = {uchar(k), uchar(k >> 8), uchar(k >> 16), uchar(k >> 24)};
        rc4(pageKey, 4, data + qsizetype(n) * f_.pageSize, f_.pageSize);
    }
    pages_ = data;
}

void Reader::readHeader() {
    const QString theFile = QStringLiteral("the file");
    const Span all(reinterpret_cast<const uchar*>(bytes_.constData()), bytes_.size(), &theFile);
    if (all.size() < 0x20) {
        damaged(QStringLiteral("it is %1 bytes long, too short for a Jet database: it was cut "
                               "short")
                    .arg(all.size()));
    }
    const QByteArray magic(reinterpret_cast<const char*>(all.data()) + 4, 15);
    const quint32 version = all.u32(0x14);
    if (magic == "Standard ACE DB" || version >= 2) {
        throw JetError(QStringLiteral("Cannot read %1: it is a database of a later format than "
                                      "Jet 4 (ACE), which this tool does not read; nothing was "
                                      "converted")
                           .arg(shownName(request_.file)));
    }
    if (magic != "Standard Jet DB") damaged(QStringLiteral("it is not a Jet database file"));
    f_ = version == 0 ? kJet3 : kJet4;
    contents_.version = f_.version;
    if (all.size() < 3 * f_.pageSize) {
        damaged(QStringLiteral("it is %1 bytes long, too short for a Jet %2 database of "
                               "%3-byte pages: it was cut short")
                    .arg(all.size())
                    .arg(f_.version)
                    .arg(f_.pageSize));
    }
    pages_ = all.data();
    pageCount_ = quint32(std::min<qsizetype>(all.size() / f_.pageSize, 0xffffff));
    size_ = qsizetype(pageCount_) * f_.pageSize;

    // Part of the header is masked with a fixed key.
    QByteArray header(reinterpret_cast<const char*>(all.data()), int(f_.pageSize));
    static const uchar kHeaderKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
    rc4(kHeaderKey, 4, reinterpret_cast<uchar*>(header.data()) + 0x18, f_.headerMaskLength);
    const Span head(reinterpret_cast<const uchar*>(header.constData()), header.size(), 0u);
    contents_.headerCodePage = head.u16(0x3C);
    const quint32 pageKey = head.u32(0x3E);

    // The password, masked again in Jet 4 by the creation date's whole part.
    Span password = head.sub(0x42, f_.passwordLength);
    QByteArray clear(reinterpret_cast<const char*>(password.data()), int(password.size()));
    if (f_.version == 4) {
        double created = 0;
        const quint64 bits = head.u64(0x72);
        std::memcpy(&created, &bits, sizeof created);
        const double whole = std::floor(created);
        const qint32 day = std::isfinite(whole) && std::fabs(whole) < 2e9 ? qint32(whole) : 0;
        const quint32 mask = quint32(day);
        for (int i = 0; i < clear.size(); ++i)
            clear[i] = char(clear[i] ^ char(mask >> (8 * (i % 4))));
    }
    contents_.hasPassword = clear.count('\0') != clear.size();
    if (contents_.hasPassword) {
        contents_.notes << QStringLiteral(
            "the Jet file has a database password, which the new "
            "store does not carry over (a store has none)");
    }

    if (f_.version == 3) {
        const int cp = request_.codePage          ? *request_.codePage
                       : contents_.headerCodePage ? contents_.headerCodePage
                                                  : 1252;
        codePage_ = codePageUpperHalf(cp);
        if (codePage_ == nullptr) {
            damaged(QStringLiteral("its text is in code page %1, which this tool cannot decode "
                                   "(it decodes 437, 850, 874 and 1250 to 1258; give one of "
                                   "them with --code-page)")
                        .arg(cp));
        }
        contents_.codePage = cp;
    } else {
        contents_.codePage = contents_.headerCodePage;
    }
    if (pageKey != 0) decryptPages(pageKey);
}

QString Reader::decodeName(const Span& data) const {
    bool lone = false;
    QString name;
    decodeText(data, lone, name);
    return name;
}

// Empties a value's text, keeping its room unless another holds it too.
void emptyText(QString& text) {
    if (text.isDetached()) {
        text.truncate(0);
    } else {
        text = QString();
    }
}

void Reader::decodeText(const Span& data, bool& loneSurrogate, QString& out) const {
    const uchar* p = data.data();
    const qsizetype n = data.size();
    emptyText(out);
    if (f_.version == 3) {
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
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            o[i] = 0xFFFD;
            loneSurrogate = true;
        }
    }
}

// Where the rows of data page `number`, of `count` rows, may begin: past its
// row offsets and the free space it counts at offset 2.
qsizetype Reader::rowsStart(const Span& p, quint32 number, int count) const {
    const qsizetype offsets = f_.rowCountAt + 2 + 2 * qsizetype(count);
    if (offsets > p.size()) {
        damaged(QStringLiteral("page %1 says it holds %2 rows, more than a page can")
                    .arg(number)
                    .arg(count));
    }
    const int free = p.u16(2);
    if (free > p.size() - offsets) {
        damaged(QStringLiteral("page %1 counts %2 byte(s) of free space, more than its %3 row "
                               "offset(s) leave of the page")
                    .arg(number)
                    .arg(free)
                    .arg(count));
    }
    return offsets + free;
}

// A row that begins inside its page's free space: its offset was damaged.
[[noreturn]] void inFreeSpace(quint32 page, int row, int start, qsizetype first) {
    damaged(QStringLiteral("page %1: row %2 begins at %3, inside the page's free space (its rows "
                           "begin at %4)")
                .arg(page)
                .arg(row)
                .arg(start)
                .arg(first));
}

// The row `pointer` names (its page in the upper three bytes, its number in
// the low one) on a data page of `owner` (or a long-value page when `lval`).
Span Reader::rowOf(quint32 pointer, const QString& whose, quint32 owner, bool lval) {
    const quint32 number = pointer >> 8;
    const int index = int(pointer & 0xff);
    const Span p = page(number, whose);
    if (p.u8(0) != kDataPage) {
        damaged(QStringLiteral("%1 names a row on page %2, which is no data page")
                    .arg(whose)
                    .arg(number));
    }
    const quint32 named = p.u32(4);
    if (owner != 0 && named != owner && !(lval && named == kLvalOwner)) {
        damaged(QStringLiteral("%1 names a row on page %2, which belongs to another table")
                    .arg(whose)
                    .arg(number));
    }
    const int rows = p.u16(f_.rowCountAt);
    if (index >= rows) {
        damaged(QStringLiteral("%1 names row %2 of page %3, which has %4 row(s)")
                    .arg(whose)
                    .arg(index)
                    .arg(number)
                    .arg(rows));
    }
    const qsizetype first = rowsStart(p, number, rows);
    const int start = p.u16(f_.rowCountAt + 2 + 2 * index) & kRowOffsetMask;
    const int end =
        index == 0 ? int(f_.pageSize) : p.u16(f_.rowCountAt + 2 * index) & kRowOffsetMask;
    if (start < f_.rowCountAt + 2 + 2 * qsizetype(rows) || start > end) {
        damaged(
            QStringLiteral("page %1: row %2 lies outside the page's rows").arg(number).arg(index));
    }
    if (start < first) inFreeSpace(number, index, start, first);
    return p.sub(start, end - start);
}

Definition Reader::readDefinition(quint32 first, const QString& table) {
    Definition def;
    def.page = first;
    def.table = table;
    def.what = QStringLiteral("the definition of table %1 (page %2)").arg(table).arg(first);
    QByteArray buffer;
    std::set<quint32> seen;
    quint32 number = first;
    while (true) {
        const Span p = page(number, def.what);
        if (p.u8(0) != kDefinitionPage) {
            damaged(QStringLiteral("page %1, which should hold %2, is no table definition")
                        .arg(number)
                        .arg(def.what));
        }
        if (buffer.isEmpty()) {
            buffer.append(reinterpret_cast<const char*>(p.data()), p.size());
        } else {
            buffer.append(reinterpret_cast<const char*>(p.data()) + 8, p.size() - 8);
        }
        seen.insert(number);
        const quint32 next = p.u32(4);
        if (next == 0) break;
        if (seen.count(next)) {
            damaged(QStringLiteral("%1 goes on from page %2 to page %3, which it has been on "
                                   "before: its pages loop")
                        .arg(def.what)
                        .arg(number)
                        .arg(next));
        }
        number = next;
    }
    // Kept alive beside the contents: the names and columns are copied out.
    const Span d(reinterpret_cast<const uchar*>(buffer.constData()), buffer.size(), &def.what);
    def.rowCount = d.u32(f_.tdefRowsAt);
    def.varColumns = d.u16(f_.tdefVarColumnsAt);
    const int maxColumns = d.u16(f_.tdefMaxColumnsAt);
    const int columns = d.u16(f_.tdefColumnsAt);
    const quint32 realIndexes = d.u32(f_.tdefRealIndexesAt);
    def.usedPages = d.u32(f_.tdefUsedPagesAt);
    if (realIndexes > quint32(d.size()))
        damaged(QStringLiteral("%1 does not fit its pages").arg(def.what));
    qsizetype at = f_.tdefIndexesStart + qsizetype(realIndexes) * f_.realIndexSize;
    d.need(at, qsizetype(columns) * f_.columnSize);
    qsizetype names = at + qsizetype(columns) * f_.columnSize;
    for (int i = 0; i < columns; ++i, at += f_.columnSize) {
        Column c;
        c.type = d.u8(at);
        c.number = d.u16(at + f_.columnNumberAt);
        c.varIndex = d.u16(at + f_.columnVarIndexAt);
        c.fixed = (d.u8(at + f_.columnFlagsAt) & 0x01) != 0;
        c.fixedOffset = d.u16(at + f_.columnFixedAt);
        c.length = d.u16(at + f_.columnLengthAt);
        const qsizetype length = f_.nameLengthSize == 1 ? d.u8(names) : d.u16(names);
        names += f_.nameLengthSize;
        c.name = decodeName(d.sub(names, length));
        names += length;
        // A number past the fields a row may have would read as Null.
        if (c.number >= maxColumns) {
            damaged(QStringLiteral("%1 gives field %2 the number %3, and a row of the table has "
                                   "%4 field(s) at most")
                        .arg(def.what, c.name)
                        .arg(c.number)
                        .arg(maxColumns));
        }
        def.columns.push_back(std::move(c));
    }
    // Two fields may share a number (Jet 3's own catalog has such).
    std::stable_sort(def.columns.begin(), def.columns.end(),
                     [](const Column& a, const Column& b) { return a.number < b.number; });
    int fixedSeen = 0;
    for (Column& c : def.columns) {
        if (c.fixed) c.fixedPlace = fixedSeen++;
    }
    return def;
}

// Every page the table's map of used pages names, in page order.
std::vector<quint32> Reader::mapPages(const Definition& def) {
    const QString whose = QStringLiteral("the map of the pages of table %1").arg(def.table);
    const Span map = rowOf(def.usedPages, whose, 0, false);
    std::vector<quint32> pages;
    const auto addBits = [&](const Span& bits, qsizetype from, quint64 first) {
        for (qsizetype i = from; i < bits.size(); ++i) {
            const quint8 b = bits.u8(i);
            for (int bit = 0; b != 0 && bit < 8; ++bit) {
                if (!(b & (1 << bit))) continue;
                const quint64 n = first + quint64(i - from) * 8 + quint64(bit);
                if (n == 0 || n >= pageCount_) {
                    damaged(QStringLiteral("%1 names page %2, and the file has pages 1 to %3 "
                                           "only (it may have been cut short)")
                                .arg(whose)
                                .arg(n)
                                .arg(pageCount_ - 1));
                }
                pages.push_back(quint32(n));
            }
        }
    };
    switch (map.u8(0)) {
        case 0:
            addBits(map, 5, map.u32(1));
            break;
        case 1: {
            const quint64 perPage = quint64(f_.pageSize - 4) * 8;
            for (qsizetype k = 0; 1 + 4 * k + 4 <= map.size(); ++k) {
                const quint32 n = map.u32(1 + 4 * k);
                if (n == 0) continue;
                const Span bits = page(n, whose);
                if (bits.u8(0) != kUsageMapPage) {
                    damaged(QStringLiteral("%1 names page %2 as a page of its bits, and it is none")
                                .arg(whose)
                                .arg(n));
                }
                addBits(bits, 4, quint64(k) * perPage);
            }
            break;
        }
        default:
            damaged(QStringLiteral("%1 is of an unknown kind (%2)").arg(whose).arg(map.u8(0)));
    }
    return pages;
}

// The table's rows, page by page as its map names them. A page the map names
// must be the table's own; a data page that names the table as its owner and
// holds rows must be in the map, or its rows would be lost.
std::vector<RowPlace> Reader::tableRows(const Definition& def) {
    const std::vector<quint32> mapped = mapPages(def);
    const std::set<quint32> inMap(mapped.begin(), mapped.end());
    std::vector<RowPlace> rows;
    for (quint32 n : mapped) {
        const Span p = page(n, QString());
        const quint8 type = p.u8(0);
        const quint32 owner = p.u32(4);
        if (type == kDataPage && owner == kLvalOwner) continue;  // the table's long values
        if ((type == kDefinitionPage || type == kIndexPage || type == kLeafIndexPage) &&
            owner == def.page) {
            continue;
        }
        if (n == def.page) continue;
        if (type != kDataPage) {
            damaged(QStringLiteral("page %1, which the map of table %2 names as one of its "
                                   "pages, is no data page (it may have been overwritten)")
                        .arg(n)
                        .arg(def.table));
        }
        if (owner != def.page) {
            damaged(QStringLiteral("page %1, which the map of table %2 names as one of its "
                                   "pages, belongs to another table (its definition on page %3)")
                        .arg(n)
                        .arg(def.table)
                        .arg(owner));
        }
        const int count = p.u16(f_.rowCountAt);
        const qsizetype table = f_.rowCountAt + 2 + 2 * qsizetype(count);
        const qsizetype first = rowsStart(p, n, count);
        int end = int(f_.pageSize);
        for (int i = 0; i < count; ++i) {
            const int raw = p.u16(f_.rowCountAt + 2 + 2 * i);
            const int start = raw & kRowOffsetMask;
            if (raw & kDeletedRow) {
                // A deleted row's bytes are nobody's; its place bounds the next
                // row only where it lies within the page's rows.
                if (start >= table && start <= end) end = start;
                continue;
            }
            if (start < table || start >= end) {
                damaged(QStringLiteral("page %1 of table %2: row %3 lies outside the page's "
                                       "rows (offset %4)")
                            .arg(n)
                            .arg(def.table)
                            .arg(i)
                            .arg(start));
            }
            if (start < first) inFreeSpace(n, i, start, first);
            Row row{p.sub(start, end - start), n, i};
            end = start;
            if (raw & kOverflowRow) row = followOverflow(def, row);
            const uchar* pageStart = pages_ + qsizetype(row.page) * f_.pageSize;
            rows.push_back({row.page, quint16(row.index), quint16(row.bytes.data() - pageStart),
                            quint16(row.bytes.size())});
        }
    }
    for (quint32 n = 1; n < pageCount_; ++n) {
        if (owners_[n] != def.page || inMap.count(n)) continue;
        const Span p = page(n, QString());
        const int count = p.u16(f_.rowCountAt);
        for (int i = 0; i < count && f_.rowCountAt + 2 + 2 * i + 2 <= p.size(); ++i) {
            if (p.u16(f_.rowCountAt + 2 + 2 * i) & kDeletedRow) continue;
            damaged(QStringLiteral("page %1 holds rows of table %2, and the map of the table's "
                                   "pages leaves it out")
                        .arg(n)
                        .arg(def.table));
        }
    }
    return rows;
}

// A row moved to another page: where it stood, a pointer to where it is.
Row Reader::followOverflow(const Definition& def, Row row) {
    while (true) {
        const quint32 pointer = row.bytes.u32(0);
        const QString whose = QStringLiteral("row %1 of page %2 (table %3)")
                                  .arg(row.index)
                                  .arg(row.page)
                                  .arg(def.table);
        const std::pair<quint32, int> key{pointer >> 8, int(pointer & 0xff)};
        if (!usedRows_.insert(key).second) {
            damaged(QStringLiteral("%1 points to row %2 of page %3, which another pointer has "
                                   "named before")
                        .arg(whose)
                        .arg(key.second)
                        .arg(key.first));
        }
        Row target{rowOf(pointer, whose, def.page, false), key.first, key.second};
        const Span p = page(key.first, whose);
        const int raw = p.u16(f_.rowCountAt + 2 + 2 * key.second);
        // Where a moved row now stands is flagged deleted, so that a reading
        // of its page passes it by; a live row named here would be read twice.
        if (!(raw & kDeletedRow)) {
            damaged(QStringLiteral("%1 points to row %2 of page %3, which is not marked as a "
                                   "moved row's new place (the pointer may have been damaged)")
                        .arg(whose)
                        .arg(key.second)
                        .arg(key.first));
        }
        if (!(raw & kOverflowRow)) return target;
        row = target;
    }
}

QByteArray Reader::longValue(const Definition& def, const Column& c, const Span& data,
                             const Row& row) {
    const QString whose = QStringLiteral("the %1 value of field %2.%3 in row %4 of page %5")
                              .arg(typeName(c.type), def.table, c.name)
                              .arg(row.index)
                              .arg(row.page);
    const quint32 head = data.u32(0);
    const quint32 length = head & 0x3fffffff;
    const quint32 form = head & 0xc0000000;
    const auto claim = [&](quint32 pointer) {
        if (!usedRows_.insert({pointer >> 8, int(pointer & 0xff)}).second) {
            damaged(QStringLiteral("%1 goes on to row %2 of page %3, which it or another value "
                                   "has been on before: its chain loops")
                        .arg(whose)
                        .arg(pointer & 0xff)
                        .arg(pointer >> 8));
        }
    };
    const auto disagrees = [&](qsizetype held) {
        damaged(QStringLiteral("%1 is %2 bytes long by its length, and its pages hold %3")
                    .arg(whose)
                    .arg(length)
                    .arg(held));
    };
    if (form == 0x80000000) {
        if (data.size() - 12 != qsizetype(length)) disagrees(data.size() - 12);
        const Span v = data.sub(12, length);
        return QByteArray(reinterpret_cast<const char*>(v.data()), v.size());
    }
    data.need(0, 12);
    if (length == 0) return {};
    const quint32 pointer = data.u32(4);
    if (form == 0x40000000) {
        claim(pointer);
        const Span v = rowOf(pointer, whose, def.page, true);
        if (v.size() != qsizetype(length)) disagrees(v.size());
        return QByteArray(reinterpret_cast<const char*>(v.data()), v.size());
    }
    if (form != 0)
        damaged(QStringLiteral("%1 is stored in a form this tool does not know").arg(whose));
    QByteArray out;
    quint32 next = pointer;
    while (next != 0) {
        claim(next);
        const Span part = rowOf(next, whose, def.page, true);
        next = part.u32(0);
        if (out.size() + part.size() - 4 > qsizetype(length))
            disagrees(out.size() + part.size() - 4);
        out.append(reinterpret_cast<const char*>(part.data()) + 4, part.size() - 4);
    }
    if (out.size() != qsizetype(length)) disagrees(out.size());
    return out;
}

void Reader::fieldValue(const Definition& def, const Column& c, const Span& data, const Row& row,
                        int rowNumber, JetValue& v) {
    v.kind = JetValue::Kind::Null;
    v.integer = 0;
    v.real = 0;
    if (c.type != kText && c.type != kMemo) emptyText(v.text);
    switch (c.type) {
        case kByte:
            v.kind = JetValue::Kind::Integer;
            v.integer = data.u8(0);
            break;
        case kInt:
            v.kind = JetValue::Kind::Integer;
            v.integer = qint16(data.u16(0));
            break;
        case kLong:
            v.kind = JetValue::Kind::Integer;
            v.integer = qint32(data.u32(0));
            break;
        case kFloat: {
            float x = 0;
            const quint32 bits = data.u32(0);
            std::memcpy(&x, &bits, sizeof x);
            v.kind = JetValue::Kind::Real;
            v.real = x;
            break;
        }
        case kDouble: {
            const quint64 bits = data.u64(0);
            std::memcpy(&v.real, &bits, sizeof v.real);
            v.kind = JetValue::Kind::Real;
            break;
        }
        case kText:
        case kMemo: {
            bool lone = false;
            if (c.type == kText) {
                decodeText(data, lone, v.text);
            } else {
                const QByteArray bytes = longValue(def, c, data, row);
                decodeText(
                    data.alike(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()),
                    lone, v.text);
            }
            v.kind = JetValue::Kind::Text;
            if (lone) {
                contents_.notes << QStringLiteral(
                                       "table %1, row %2, field %3: a lone UTF-16 "
                                       "surrogate, which no character is, was read as "
                                       "U+FFFD")
                                       .arg(def.table)
                                       .arg(rowNumber)
                                       .arg(c.name);
            }
            break;
        }
        default:
            break;  // a kind not read: Null
    }
}

// The values of the `wanted` columns (indexes into def.columns) of one row,
// into `out`, one a column (the room of its texts used again).
void Reader::crack(const Definition& def, const Row& row, int rowNumber,
                   const std::vector<int>& wanted, std::vector<JetValue>& out) {
    const Span& r = row.bytes;
    const auto bad = [&](const char* what) {
        damaged(QStringLiteral("page %1: row %2 of table %3 does not fit its bytes (%4)")
                    .arg(row.page)
                    .arg(row.index)
                    .arg(def.table, QLatin1String(what)));
    };
    const qsizetype n = r.size();
    const int rowColumns = f_.rowCountSize == 1 ? r.u8(0) : r.u16(0);
    const qsizetype maskSize = (rowColumns + 7) / 8;
    if (maskSize + f_.rowCountSize > n) bad("its Null mask");
    const qsizetype maskAt = n - maskSize;
    qsizetype trailer = maskAt;  // where the row's tables begin
    std::vector<qsizetype>& offsets = offsets_;
    offsets.clear();
    int rowVar = 0;
    if (def.varColumns > 0) {
        if (f_.version == 4) {
            rowVar = r.u16(maskAt - 2);
            trailer = maskAt - 2 - 2 * (qsizetype(rowVar) + 1);
            if (trailer < f_.rowCountSize) bad("its table of variable fields");
            for (int i = 0; i <= rowVar; ++i)
                offsets.push_back(r.u16(maskAt - 4 - 2 * qsizetype(i)));
        } else {
            rowVar = r.u8(maskAt - 1);
            const qsizetype last = n - 1;
            qsizetype jumps = last / 256;
            const qsizetype columnsAt = last - maskSize - jumps - 1;
            if (columnsAt - rowVar < 0) bad("its table of variable fields");
            if ((columnsAt - rowVar) / 256 < jumps) --jumps;
            trailer = columnsAt - rowVar;
            if (trailer < f_.rowCountSize) bad("its table of variable fields");
            qsizetype used = 0;
            for (int i = 0; i <= rowVar; ++i) {
                while (used < jumps && i == r.u8(last - maskSize - used - 1)) ++used;
                offsets.push_back(r.u8(columnsAt - i) + used * 256);
            }
        }
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] < f_.rowCountSize || offsets[i] > trailer ||
                (i > 0 && offsets[i] < offsets[i - 1])) {
                bad("an offset of a variable field");
            }
        }
    }
    const qsizetype fixedEnd = offsets.empty() ? trailer : offsets[0];
    const int rowFixed = rowColumns - rowVar;
    const auto present = [&](int number) {
        return number < rowColumns && (r.u8(maskAt + number / 8) & (1 << (number % 8))) != 0;
    };
    out.resize(wanted.size());
    const auto null = [](JetValue& v) {
        v.kind = JetValue::Kind::Null;
        v.integer = 0;
        v.real = 0;
        emptyText(v.text);
    };
    for (size_t k = 0; k < wanted.size(); ++k) {
        JetValue& v = out[k];
        const Column& c = def.columns[size_t(wanted[k])];
        if (c.type == kBool) {
            null(v);
            v.kind = JetValue::Kind::Integer;
            v.integer = present(c.number) ? 1 : 0;
            continue;
        }
        if (!present(c.number) || kindOf(c.type) == FieldKind::Other) {
            null(v);
            continue;
        }
        Span data;
        if (c.fixed) {
            if (c.fixedPlace >= rowFixed) {
                null(v);
                continue;
            }
            // Text may be kept in the fixed part too, in the field's length.
            const int size = c.type == kText ? c.length : fixedSize(c.type);
            const qsizetype at = f_.rowCountSize + c.fixedOffset;
            if (size < 0 || at + size > fixedEnd) bad("a fixed field");
            data = r.sub(at, size);
        } else {
            if (c.varIndex >= rowVar) {
                null(v);
                continue;
            }
            const qsizetype from = offsets[size_t(c.varIndex)];
            data = r.sub(from, offsets[size_t(c.varIndex) + 1] - from);
        }
        fieldValue(def, c, data, row, rowNumber, v);
    }
}

void Reader::readTable(const Definition& def, const std::vector<int>& wanted, const RowSink& sink) {
    const std::vector<RowPlace> rows = tableRows(def);
    if (rows.size() != def.rowCount) {
        damaged(QStringLiteral("table %1 holds %2 row(s) by its definition (page %3), and its "
                               "pages hold %4")
                    .arg(def.table)
                    .arg(def.rowCount)
                    .arg(def.page)
                    .arg(rows.size()));
    }
    std::vector<JetValue> values;
    int number = 0;
    for (const RowPlace& place : rows) {
        const Row row{page(place.page, QString()).sub(place.start, place.size), place.page,
                      place.index};
        crack(def, row, ++number, wanted, values);
        sink(values);
    }
}

void Reader::open() {
    readHeader();
    owners_.assign(pageCount_, 0);
    for (quint32 n = 1; n < pageCount_; ++n) {
        const uchar* p = pages_ + qsizetype(n) * f_.pageSize;
        if (p[0] == kDataPage) {
            owners_[n] = quint32(p[4]) | (quint32(p[5]) << 8) | (quint32(p[6]) << 16) |
                         (quint32(p[7]) << 24);
        }
    }

    // The catalog: its definition is always on page 2.
    const Definition catalog = readDefinition(2, QStringLiteral("MSysObjects"));
    const char* catalogFields[] = {"Id", "Name", "Type", "Flags"};
    std::vector<int> wanted;
    for (const char* name : catalogFields) {
        int found = -1;
        for (int i = 0; i < int(catalog.columns.size()); ++i) {
            if (sameName(catalog.columns[size_t(i)].name, QLatin1String(name))) found = i;
        }
        if (found < 0 ||
            kindOf(catalog.columns[size_t(found)].type) !=
                (std::strcmp(name, "Name") == 0 ? FieldKind::Text : FieldKind::Integer)) {
            damaged(QStringLiteral("its system catalog (page 2) has no field %1 of the kind it "
                                   "should be")
                        .arg(QLatin1String(name)));
        }
        wanted.push_back(found);
    }
    struct Entry {
        QString name;
        quint32 page;
    };
    std::vector<Entry> tables;
    readTable(catalog, wanted, [&](std::vector<JetValue>& row) {
        const quint32 flags = quint32(row[3].integer);
        if ((row[2].integer & 0x7f) != 1 || (flags & kSystemObject) != 0) return;
        if (row[0].kind == JetValue::Kind::Null || row[1].kind == JetValue::Kind::Null) return;
        tables.push_back({row[1].text, quint32(row[0].integer) & 0x00ffffff});
        contents_.userTables << row[1].text;
    });

    for (const JetRequest::Wanted& w : request_.tables) {
        const Entry* entry = nullptr;
        for (const Entry& e : tables) {
            if (sameName(e.name, w.table)) entry = &e;
        }
        if (entry == nullptr) {
            contents_.missing << w.table;
            continue;
        }
        Asked asked{readDefinition(entry->page, entry->name), {}};
        const Definition& def = asked.def;
        JetTable table;
        table.name = entry->name;
        for (const Column& c : def.columns)
            table.fields.push_back({c.name, kindOf(c.type), typeName(c.type)});
        for (const QString& field : w.fields) {
            for (int i = 0; i < int(def.columns.size()); ++i) {
                if (!sameName(def.columns[size_t(i)].name, field)) continue;
                asked.columns.push_back(i);
                table.read << def.columns[size_t(i)].name;
                break;
            }
        }
        contents_.tables.push_back(std::move(table));
        asked_.push_back(std::move(asked));
    }
    catalogRows_ = usedRows_;
    openNotes_ = contents_.notes;
}

void Reader::readRows(const std::function<void(size_t, std::vector<JetValue>&)>& sink) {
    // Each reading starts where open() left: a value read twice is no loop.
    usedRows_ = catalogRows_;
    contents_.notes = openNotes_;
    for (size_t t = 0; t < asked_.size(); ++t) {
        readTable(asked_[t].def, asked_[t].columns,
                  [&](std::vector<JetValue>& values) { sink(t, values); });
    }
}

// What a failure to read is told as: a JetError naming the file.
template <class Work>
auto guarded(const QString& file, Work&& work) {
    try {
        return work();
    } catch (const Damage& d) {
        throw JetError(QStringLiteral("Cannot read the Jet file %1: %2; nothing was converted")
                           .arg(shownName(file), d.why));
    } catch (const std::bad_alloc&) {
        throw JetError(QStringLiteral("Cannot read the Jet file %1: there is not memory enough "
                                      "to read it")
                           .arg(shownName(file)));
    }
}

// The file's bytes, read once, after the checks that give a clear message.
QByteArray fileBytes(const QString& name) {
    const FileStatus info = fileStatus(name);
    const QString file = shownName(name);
    if (!info.exists) throw JetError(QStringLiteral("Cannot read %1: it does not exist").arg(file));
    if (!info.isFile) {
        throw JetError(QStringLiteral("Cannot read %1: it is not a regular file").arg(file));
    }
    if (!isJetDatabaseFile(name)) {
        throw JetError(QStringLiteral("Cannot read %1: it is not a Jet database file").arg(file));
    }
    QFile f;
    QString reason;
    if (!openFile(f, name, QIODevice::ReadOnly, &reason)) {
        throw JetError(QStringLiteral("Cannot read %1: %2").arg(file, reason));
    }
    // Read in one piece into a buffer of the file's size, not grown as it
    // comes: no copy of the file is held beside another. A file that changes
    // meanwhile is read as far as that size goes; one cut short is found so
    // by the reader.
    const qint64 size = f.size();
    if (size < 0 || size > std::numeric_limits<qsizetype>::max() / 2) {
        throw JetError(QStringLiteral("Cannot read %1: it is too large to read").arg(file));
    }
    QByteArray bytes;
    try {
        bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        throw JetError(QStringLiteral("Cannot read the Jet file %1: there is not memory enough "
                                      "to read it")
                           .arg(file));
    }
    qsizetype got = 0;
    while (got < bytes.size()) {
        const qint64 n = f.read(bytes.data() + got, bytes.size() - got);
        if (n < 0) throw JetError(QStringLiteral("Cannot read %1: %2").arg(file, f.errorString()));
        if (n == 0) break;
        got += qsizetype(n);
    }
    bytes.truncate(got);
    return bytes;
}

}  // namespace

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

struct JetFile::Impl {
    Impl(QByteArray bytes, const JetRequest& request) : reader(std::move(bytes), request) {}
    Reader reader;
};

JetFile::JetFile(const JetRequest& request) : JetFile(fileBytes(request.file), request) {}

JetFile::JetFile(QByteArray bytes, const JetRequest& request) : file_(request.file) {
    guarded(file_, [&] {
        impl_ = std::make_unique<Impl>(std::move(bytes), request);
        impl_->reader.open();
    });
}

JetFile::~JetFile() = default;

const JetContents& JetFile::contents() const { return impl_->reader.contents(); }

void JetFile::readRows(const JetRowSink& sink) {
    guarded(file_, [&] { impl_->reader.readRows(sink); });
}

namespace {

// The whole of what the file holds of the request, every row kept.
JetContents readWhole(JetFile& file) {
    JetContents contents = file.contents();
    file.readRows([&](size_t table, std::vector<JetValue>& values) {
        contents.tables[table].rows.push_back(std::move(values));
    });
    contents.notes = file.contents().notes;
    return contents;
}

}  // namespace

JetContents readJetBytes(const QByteArray& bytes, const JetRequest& request) {
    JetFile file(bytes, request);
    return readWhole(file);
}

JetContents readJetFile(const JetRequest& request) {
    JetFile file(request);
    return readWhole(file);
}

}  // namespace stervan::jet
