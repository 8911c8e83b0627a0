/*
 * Adds, changes and deletes the rows of one table, working on the pages of a change. The
 * constructor finds the table through the system catalog and refuses what it cannot write. A new
 * or changed row goes from named values to the bytes of each field (prepare), then to one encoded
 * row (encodeRow), then into a slot of a data page (placeRow or update). Reading runs the other
 * way through locate, fieldsOf and valueOf. A row is known by its pointer, page << 8 | slot, which
 * stays the same when the row moves, so index entries need no new pointer. Each change also keeps
 * long values, indexes, row count and autonumber in step, in an order that matters.
 */
#include "jet/TableWriter.h"

#include <QByteArray>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "jet/CodePages.h"
#include "jet/DataPage.h"
#include "jet/TableIndexes.h"
#include "jet/UsageMapEdit.h"
#include "platform/Failure.h"
#include "platform/SystemNames.h"

namespace stervan::jet {

namespace {

constexpr quint8 kAutoNumberColumn = 0x04;  // a column's flag: its values are numbered for it
constexpr int kJet4CompressedAt = 16;       // a Jet 4 column's byte of its Unicode compression

// The bytes of the definition that begins on page `first`, its pages joined.
QByteArray definitionBytes(PageSpace& pages, quint32 first) {
    // The first page is kept whole and the later ones lose their head, so that offsets into the
    // definition run on across pages. A chain that comes back to a page already seen ends there.
    QByteArray out;
    std::set<quint32> seen;
    for (quint32 n = first; n != 0 && seen.insert(n).second;) {
        const QByteArray p = pages.page(n);
        if (uchar(p[page::kTypeAt]) != kDefinitionPage)
            damaged(QStringLiteral("page %1 holds no table definition").arg(n));
        out += out.isEmpty() ? p : p.mid(page::kDefinitionHead);
        n = get32(p, page::kNextAt);
    }
    return out;
}

JetValue integerValue(qint64 v) {
    JetValue x;
    x.kind = JetValue::Kind::Integer;
    x.integer = v;
    return x;
}

// What `work` gives; its JetError with the file named.
template <typename Work>
auto namingFile(const QString& file, Work work) {
    try {
        return work();
    } catch (const JetError& e) {
        throw JetError(QStringLiteral("Cannot change %1: %2").arg(file, messageOf(e)));
    }
}

// The table's indexes as TableIndexes keeps them. The writer tells of a row
// by its values by column number; the keeper takes them in the definition's
// order of columns. Its refusals name the file too.
class KeptIndexes final : public RowIndexes {
public:
    // The indexes are built under namingFile, so an index that cannot be kept is refused with the
    // file's name when the writer is made, not at the first row.
    KeptIndexes(PageSpace& pages, const TableDef& def, const QString& file)
        : def_(def),
          file_(file),
          indexes_(namingFile(file, [&] { return TableIndexes(pages, def); })) {}

    void insert(const std::vector<JetValue>& row, quint32 pointer) override {
        namingFile(file_, [&] { indexes_.insert(inColumnOrder(row), pointer); });
    }
    void remove(const std::vector<JetValue>& row, quint32 pointer) override {
        namingFile(file_, [&] { indexes_.remove(inColumnOrder(row), pointer); });
    }

private:
    std::vector<JetValue> inColumnOrder(const std::vector<JetValue>& byNumber) const {
        // Column numbers can have gaps where columns were deleted. With columns numbered 0, 2 and
        // 3, the value at number 2 goes to place 1. A number beyond the row leaves its place as a
        // default JetValue.
        std::vector<JetValue> out(def_.columns.size());
        for (size_t i = 0; i < def_.columns.size(); ++i) {
            const size_t number = size_t(def_.columns[i].number);
            if (number < byNumber.size()) out[i] = byNumber[number];
        }
        return out;
    }

    TableDef def_;
    QString file_;
    TableIndexes indexes_;
};

}  // namespace

std::unique_ptr<RowIndexes> TableWriter::keeperFor(PageSpace& pages, const TableDef& def,
                                                   const QString& file) {
    return std::make_unique<KeptIndexes>(pages, def, file);
}

TableWriter::TableWriter(ChangePages& pages, const QString& table)
    : pages_(pages), f_(pages.format()), longValues_(pages) {
    const QString file = shownName(pages.store());
    try {
        const PageFile& pf = pages.file();
        const char16_t* codePage = nullptr;
        // Only Jet 3 text needs a code page; a header that names none is taken as 1252. For Jet 4
        // the pointer stays null.
        if (f_.version == 3) {
            const int cp = pf.headerCodePage() ? pf.headerCodePage() : 1252;
            codePage = codePageUpperHalf(cp);
            if (codePage == nullptr) {
                throw JetError(QStringLiteral("Cannot change %1: its text is in code page %2, "
                                              "which this program cannot write; nothing was "
                                              "written")
                                   .arg(file)
                                   .arg(cp));
            }
        }
        text_ = std::make_unique<JetText>(f_.version, codePage);

        // The table's definition page, from the catalog.
        def_ = readTableDef(pf, *text_, catalog::kDefinitionPage, QStringLiteral("MSysObjects"));
        int id = -1, name = -1, type = -1;
        for (size_t i = 0; i < def_.columns.size(); ++i) {
            const QString& n = def_.columns[i].name;
            if (sameName(n, QLatin1String("Id"))) id = int(i);
            if (sameName(n, QLatin1String("Name"))) name = int(i);
            if (sameName(n, QLatin1String("Type"))) type = int(i);
        }
        if (id < 0 || name < 0 || type < 0)
            damaged(QStringLiteral("its system catalog (page 2) lacks a field it should have"));
        quint32 found = 0;
        QString spelled;
        // Calls readRows and not rows, so that damage reaches the catch below and is told of the
        // file rather than of a table.
        for (const TableRow& r : readRows()) {
            const JetValue& t = r.values[size_t(type)];
            if (t.kind != JetValue::Kind::Integer ||
                (t.integer & catalog::kTypeMask) != catalog::kTable)
                continue;
            if (r.values[size_t(name)].kind != JetValue::Kind::Text ||
                !sameName(r.values[size_t(name)].text, table))
                continue;
            // The bits of the Id under the mask are the table's definition page. Page 0 therefore
            // serves as "not found". The name is taken as the catalog spells it, for later
            // messages.
            found = quint32(r.values[size_t(id)].integer) & catalog::kIdPageMask;
            spelled = r.values[size_t(name)].text;
        }
        if (found == 0) {
            throw JetError(QStringLiteral("Cannot change %1: it has no table %2; nothing was "
                                          "written")
                               .arg(file, table));
        }
        // From here on def_ is the table itself. The two lists after it go by place in
        // def_.columns, as fields do, and not by column number.
        def_ = readTableDef(pf, *text_, found, spelled);
        flags_.assign(def_.columns.size(), 0);
        compressed_.assign(def_.columns.size(), false);

        // What the reader's definition leaves out: each column's flags, the
        // indexes.
        const QByteArray d = definitionBytes(pages_, found);
        const ByteView v(reinterpret_cast<const uchar*>(d.constData()), d.size(), &def_.what);
        const quint32 realIndexes = v.u32(f_.tdefRealIndexesAt);
        // The count of logical indexes stands in the four bytes before that of the real ones.
        const quint32 logicalIndexes = v.u32(f_.tdefRealIndexesAt - 4);
        const int columns = v.u16(f_.tdefColumnsAt);
        // The column records follow one record for each real index, so their start moves with that
        // number.
        qsizetype at = f_.tdefIndexesStart + qsizetype(realIndexes) * f_.realIndexSize;
        std::map<int, std::pair<quint8, bool>> byNumber;
        for (int i = 0; i < columns; ++i, at += f_.columnSize) {
            const int number = v.u16(at + f_.columnNumberAt);
            const bool compressed = f_.version == 4 && (v.u8(at + kJet4CompressedAt) & 1) != 0;
            byNumber.emplace(number, std::pair{v.u8(at + f_.columnFlagsAt), compressed});
        }
        // Matched by number, as the records need not stand in the order of def_.columns. A column
        // without a record keeps no flags and no compression.
        for (size_t i = 0; i < def_.columns.size(); ++i) {
            const auto it = byNumber.find(def_.columns[i].number);
            if (it == byNumber.end()) continue;
            flags_[i] = it->second.first;
            compressed_[i] = it->second.second;
        }
        // Without indexes the keeper stays null, and add, update and remove test for that. Making
        // it here lets an index that cannot be kept stop the writer before any row is touched.
        if (realIndexes > 0 || logicalIndexes > 0) indexes_ = keeperFor(pages_, def_, file);
        // The long-value pages with room, for the values to come.
        for (quint32 n = 1; n < pf.pageCount(); ++n) {
            if (pf.owner(n) != kLvalOwner) continue;
            if (pf.page(n, QString()).u16(page::kFreeSpaceAt) >= LongValueWriter::kMaxInline)
                longValues_.offer(n);
        }
        // prepare writes autonumbers as four bytes and keeps the last one as a 32-bit number,
        // which suits only a Long column.
        for (size_t i = 0; i < def_.columns.size(); ++i) {
            const Column& c = def_.columns[i];
            if ((flags_[i] & kAutoNumberColumn) && c.type != kLong) {
                throw JetError(QStringLiteral("Cannot change table %1 of %2: its field %3 is "
                                              "numbered by a kind of autonumber this program "
                                              "does not write; nothing was written")
                                   .arg(def_.table, file, c.name));
            }
        }
    } catch (const Damage& dmg) {
        throw JetError(
            QStringLiteral("Cannot change %1: %2; nothing was written").arg(file, dmg.why));
    }
}

TableWriter::~TableWriter() = default;

bool TableWriter::autoNumbered(size_t i) const {
    // `i` is a place in def_.columns, not a column number; a place beyond the end is simply not
    // numbered.
    return i < flags_.size() && (flags_[i] & kAutoNumberColumn);
}

qint64 TableWriter::lastAutoNumber() {
    // The last autonumber stands in the four bytes after the row count on the definition's first
    // page, and is read as signed.
    return qint32(get32(pages_.page(def_.page), f_.tdefRowsAt + 4));
}

void TableWriter::refuse(const QString& why) const {
    throw JetError(QStringLiteral("Cannot change table %1 of %2: %3; nothing was written")
                       .arg(def_.table, shownName(pages_.store()), why));
}

QString TableWriter::rowName(quint32 pointer) const {
    // The low byte is the slot and the rest is the page: 0x1203 is row 3 of page 18.
    return QStringLiteral("row %1 of page %2").arg(pointer & 0xff).arg(pointer >> 8);
}

// Finds a row's bytes by following the pointers a moved row leaves behind. `header` stays the
// pointer the row is known by, and `data` becomes the slot that holds its bytes; the two are equal
// for a row that never moved.
TableWriter::Place TableWriter::locate(quint32 pointer) {
    Place place;
    place.header = pointer;
    std::set<quint32> seen;
    bool first = true;
    for (quint32 at = pointer;;) {
        const quint32 number = at >> 8;
        // Page 0, a page past the end and a place already visited are refused alike, so pointers
        // that form a ring cannot keep the loop going.
        if (number == 0 || number >= pages_.pageCount() || !seen.insert(at).second)
            refuse(QStringLiteral("%1 names no row of the table").arg(rowName(pointer)));
        const QByteArray p = pages_.page(number);
        // Asked again at each hop, so a pointer cannot lead into a page of another table or of
        // another type.
        if (uchar(p[page::kTypeAt]) != kDataPage || get32(p, page::kOwnerAt) != def_.page)
            refuse(QStringLiteral("%1 names no row of the table").arg(rowName(pointer)));
        const std::vector<Slot> cells = pageSlots(f_, p, number);
        const size_t index = at & 0xff;
        if (index >= cells.size())
            refuse(QStringLiteral("%1 names no row of the table").arg(rowName(pointer)));
        const Slot& s = cells[index];
        // The row named is live; where a moved row now is, flagged deleted.
        if (first == bool(s.flags & kDeletedRow)) {
            refuse(first ? QStringLiteral("%1 is deleted").arg(rowName(pointer))
                         : QStringLiteral("%1 points to %2, which is not marked as a moved "
                                          "row's new place")
                               .arg(rowName(pointer), rowName(at)));
        }
        first = false;
        if (s.flags & kOverflowRow) {
            if (s.bytes.size() < 4) refuse(QStringLiteral("%1 is cut short").arg(rowName(at)));
            at = get32(s.bytes, 0);
            continue;
        }
        place.data = at;
        place.bytes = s.bytes;
        return place;
    }
}

std::vector<FieldBytes> TableWriter::fieldsOf(const Place& place) {
    // The view refers to place.bytes without owning them, so the Place must stay alive during the
    // call.
    const Row row{ByteView(reinterpret_cast<const uchar*>(place.bytes.constData()),
                           place.bytes.size(), place.data >> 8),
                  place.data >> 8, int(place.data & 0xff)};
    return rowFields(f_, def_, row);
}

JetValue TableWriter::valueOf(const Column& c, const FieldBytes& f, const QString& whose) {
    JetValue v;
    // A Bool field has no bytes of its own: its value is the present mark, so it is 0 or 1 and
    // never Null.
    if (c.type == kBool) return integerValue(f.present ? 1 : 0);
    if (!f.present) return v;
    const ByteView data(reinterpret_cast<const uchar*>(f.bytes.constData()), f.bytes.size(),
                        &whose);
    switch (c.type) {
        case kByte:
        case kInt:
        case kLong:
            return integerValue(integerField(c.type, data));
        case kFloat:
        case kDouble:
            v.kind = JetValue::Kind::Real;
            v.real = realField(c.type, data);
            return v;
        case kText:
        case kMemo: {
            bool lone = false;
            if (c.type == kText) {
                text_->decode(data, lone, v.text);
            } else {
                // The row holds only the head of a Memo, or the head with a short text; the long
                // values give the whole text to decode.
                const QByteArray bytes = longValues_.read(f.bytes, whose);
                text_->decode(
                    data.alike(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()),
                    lone, v.text);
            }
            v.kind = JetValue::Kind::Text;
            return v;
        }
        // A field of another type gives the same result as an empty one, even where it holds
        // bytes. An empty result is therefore no proof that the field is empty.
        default:
            return v;
    }
}

std::vector<JetValue> TableWriter::byNumber(const std::vector<FieldBytes>& fields,
                                            const QString& whose) {
    // Sized by the most fields a row has, deleted columns counted, so that a column's number can
    // be used as the place. With columns 0, 2 and 3 and maxColumns 4, place 1 stays a default
    // value.
    std::vector<JetValue> out(size_t(std::max(def_.maxColumns, 1)));
    for (size_t i = 0; i < def_.columns.size(); ++i) {
        const Column& c = def_.columns[i];
        if (size_t(c.number) < out.size()) out[size_t(c.number)] = valueOf(c, fields[i], whose);
    }
    return out;
}

std::vector<TableRow> TableWriter::rows() {
    try {
        return readRows();
    } catch (const Damage& d) {
        refuse(d.why);
    }
}

std::vector<TableRow> TableWriter::readRows() {
    std::vector<TableRow> out;
    const TableMaps maps = tableMaps(pages_, def_.page);
    const QString whose = QStringLiteral("the map of the pages of table %1").arg(def_.table);
    for (quint32 n : mapPages(pages_, maps.used, whose)) {
        if (n >= pages_.pageCount())
            damaged(QStringLiteral("%1 names page %2, past the file's end").arg(whose).arg(n));
        const QByteArray p = pages_.page(n);
        // A page that the map names but that is not a data page of this table is passed over,
        // while a page past the file's end counts as damage.
        if (uchar(p[page::kTypeAt]) != kDataPage || get32(p, page::kOwnerAt) != def_.page) continue;
        const std::vector<Slot> cells = pageSlots(f_, p, n);
        for (size_t i = 0; i < cells.size(); ++i) {
            // Also skips the new places of moved rows, which carry the deleted flag. Such a row is
            // listed once, from its old place, with the pointer its index entries use.
            if (cells[i].flags & kDeletedRow) continue;
            TableRow r;
            r.pointer = (n << 8) | quint32(i);
            const Place place = locate(r.pointer);
            const std::vector<FieldBytes> fields = fieldsOf(place);
            const QString name =
                QStringLiteral("%1 of table %2").arg(rowName(r.pointer), def_.table);
            for (size_t k = 0; k < def_.columns.size(); ++k)
                r.values.push_back(valueOf(def_.columns[k], fields[k], name));
            out.push_back(std::move(r));
        }
    }
    return out;
}

// Turns the values given into the fields of a row, ready for encodeRow. It first converts and
// measures everything without writing; then it frees the replaced long values, writes the new ones
// and moves the autonumber on. Fields not given stay as in `old`, which for a new row is all
// empty.
std::vector<FieldBytes> TableWriter::prepare(const std::vector<FieldBytes>& old,
                                             const RowValues& values, bool adding) {
    std::vector<FieldBytes> fields = old;
    // The Memo texts to be written, by place. None means that no new text is written for the
    // field, not that the field is empty.
    std::vector<std::optional<QByteArray>> memos(def_.columns.size());
    for (const auto& [name, value] : values) {
        size_t i = 0;
        while (i < def_.columns.size() && !sameName(def_.columns[i].name, name)) ++i;
        if (i == def_.columns.size()) refuse(QStringLiteral("it has no field %1").arg(name));
        const Column& c = def_.columns[i];
        FieldBytes& out = fields[i];
        const QString field = QStringLiteral("the value of field %1").arg(c.name);
        const bool null = value.kind == JetValue::Kind::Null;
        const auto wrongKind = [&] {
            refuse(QStringLiteral("%1 is not a value a field of type %2 holds")
                       .arg(field, typeName(c.type)));
        };
        // Starts from an empty field, so a Null needs nothing more, and nothing of the old value
        // is left behind.
        out = FieldBytes{};
        if (c.type == kBool) {
            if (!null && value.kind != JetValue::Kind::Integer) wrongKind();
            out.present = !null && value.integer != 0;
            continue;
        }
        if (null) {
            // Drops the text that an earlier value for the same field may have set.
            if (c.type == kMemo || c.type == kOle) memos[i] = std::nullopt;
            continue;
        }
        out.present = true;
        switch (c.type) {
            case kByte:
            case kInt:
            case kLong: {
                if (value.kind != JetValue::Kind::Integer) wrongKind();
                // Tested before the value is cut to bytes, where an excess would be lost: 300 in a
                // Byte field would become 44.
                const qint64 lo = c.type == kByte  ? 0
                                  : c.type == kInt ? -32768
                                                   : std::numeric_limits<qint32>::min();
                const qint64 hi = c.type == kByte  ? 255
                                  : c.type == kInt ? 32767
                                                   : std::numeric_limits<qint32>::max();
                if (value.integer < lo || value.integer > hi) {
                    refuse(QStringLiteral("%1 (%2) lies outside what a field of type %3 holds")
                               .arg(field)
                               .arg(value.integer)
                               .arg(typeName(c.type)));
                }
                const int size = fixedSize(c.type);
                out.bytes = QByteArray(size, '\0');
                // Low byte first, negative numbers in two's complement: -2 in a field of two bytes
                // is FE FF.
                for (int b = 0; b < size; ++b)
                    out.bytes[b] = char((quint64(value.integer) >> (8 * b)) & 0xff);
                break;
            }
            case kFloat:
            case kDouble: {
                // An integer is accepted for a field of either real type. wrongKind throws, so the
                // 0.0 only gives the expression its type.
                double x = value.kind == JetValue::Kind::Real      ? value.real
                           : value.kind == JetValue::Kind::Integer ? double(value.integer)
                                                                   : (wrongKind(), 0.0);
                if (c.type == kFloat) {
                    const float y = float(x);
                    quint32 bits = 0;
                    std::memcpy(&bits, &y, sizeof y);
                    out.bytes = QByteArray(4, '\0');
                    put32(out.bytes, 0, bits);
                } else {
                    quint64 bits = 0;
                    std::memcpy(&bits, &x, sizeof x);
                    out.bytes = QByteArray(8, '\0');
                    // The low half of the 64 bits goes first, at 0, and the high half at 4.
                    put32(out.bytes, 0, quint32(bits));
                    put32(out.bytes, 4, quint32(bits >> 32));
                }
                break;
            }
            case kText:
            case kMemo: {
                if (value.kind != JetValue::Kind::Text) wrongKind();
                if (c.fixed) {
                    refuse(QStringLiteral("its field %1 is a Text kept in the fixed part of the "
                                          "row, which this program does not write")
                               .arg(c.name));
                }
                // In Jet 4 the column's length counts two bytes for each character, so a length of
                // 100 allows 50 characters. Compression does not raise that limit.
                const qsizetype room = f_.version == 4 ? c.length / 2 : c.length;
                if (c.type == kText && value.text.size() > room) {
                    refuse(QStringLiteral("%1 is %2 characters long, and the field holds %3 at "
                                          "most")
                               .arg(field)
                               .arg(value.text.size())
                               .arg(room));
                }
                QByteArray bytes;
                if (!text_->encode(value.text, compressed_[i], bytes)) {
                    refuse(QStringLiteral("%1 holds a character that the file's code page "
                                          "lacks")
                               .arg(field));
                }
                if (c.type == kText) {
                    out.bytes = bytes;
                } else {
                    if (bytes.size() > qsizetype(longvalue::kLengthMask))
                        refuse(QStringLiteral("%1 is too long for a Memo").arg(field));
                    memos[i] = bytes;
                    // Holds the place of the head, so that the row is measured at its right size
                    // below. The real head is filled in when the text is written.
                    out.bytes = QByteArray(longvalue::kHeadSize, '\0');
                }
                break;
            }
            default:
                refuse(QStringLiteral("its field %1 is of type %2, which this program does not "
                                      "write")
                           .arg(c.name, typeName(c.type)));
        }
    }
    if (adding) {
        for (size_t i = 0; i < def_.columns.size(); ++i) {
            // A number is given only where the caller gave none or a Null. On an update the field
            // is left as it is.
            if (!(flags_[i] & kAutoNumberColumn) || fields[i].present) continue;
            const QByteArray d = pages_.page(def_.page);
            // Reckoned in 64 bits, so that the number after 2147483647 is seen to be too large
            // instead of wrapping round.
            const qint64 next = qint64(get32(d, f_.tdefRowsAt + 4)) + 1;
            if (next > std::numeric_limits<qint32>::max())
                refuse(QStringLiteral("its autonumber field %1 has no number left")
                           .arg(def_.columns[i].name));
            fields[i].present = true;
            fields[i].bytes = QByteArray(4, '\0');
            put32(fields[i].bytes, 0, quint32(next));
        }
    }
    // Short Memos inline while the row has room, the rest on pages.
    qsizetype size = encodeRow(f_, def_, fields).size();
    std::vector<bool> inlined(def_.columns.size(), false);
    for (size_t i = 0; i < memos.size(); ++i) {
        if (!memos[i] || memos[i]->size() > LongValueWriter::kMaxInline) continue;
        // The head is already counted, so only the text is added. With 100 bytes left and short
        // Memos of 60, 50 and 30 bytes, the first and third go inline and the second to a page.
        if (size + memos[i]->size() > maxRowSize(f_)) continue;
        inlined[i] = true;
        size += memos[i]->size();
    }
    if (size > maxRowSize(f_)) {
        refuse(QStringLiteral("its row would be %1 bytes long, and a row holds %2 at most")
                   .arg(size)
                   .arg(maxRowSize(f_)));
    }

    std::vector<bool> replaced(def_.columns.size(), false);
    // Marks the long fields that the update names. The others are neither checked nor freed, as
    // the new row goes on using their old heads.
    for (size_t i = 0; !adding && i < def_.columns.size(); ++i) {
        const Column& c = def_.columns[i];
        if (c.type != kMemo && c.type != kOle) continue;
        for (const auto& entry : values) replaced[i] = replaced[i] || sameName(entry.first, c.name);
    }
    const QString oldValue = QStringLiteral("the old value of a field of table %1").arg(def_.table);
    checkLongValues(old, replaced, oldValue);

    // Checked: from here on pages are written. The old long values of the
    // fields given go first.
    freeLongValues(old, replaced, oldValue);
    for (size_t i = 0; i < memos.size(); ++i) {
        // The placeholder gives way to the real head, followed by the text where it is inline.
        if (memos[i]) fields[i].bytes = longValues_.write(*memos[i], inlined[i]);
    }
    // The autonumber goes on past every number given.
    for (size_t i = 0; adding && i < def_.columns.size(); ++i) {
        if (!(flags_[i] & kAutoNumberColumn) || !fields[i].present) continue;
        // With the last number at 7, a given 12 makes it 12 and the next row gets 13, while a
        // given 3 changes nothing. Numbers handed out above are recorded here too, after the
        // checks that could still refuse the row.
        QByteArray d = pages_.page(def_.page);
        const qint32 given = qint32(get32(fields[i].bytes, 0));
        if (given > qint32(get32(d, f_.tdefRowsAt + 4))) {
            put32(d, f_.tdefRowsAt + 4, quint32(given));
            pages_.put(def_.page, d);
        }
    }
    return fields;
}

void TableWriter::checkLongValues(const std::vector<FieldBytes>& fields,
                                  const std::vector<bool>& which, const QString& whose) {
    for (size_t i = 0; i < def_.columns.size(); ++i) {
        const Column& c = def_.columns[i];
        // The same test as in freeLongValues: the values checked must be the very ones freed
        // later. `which` goes by place in def_.columns.
        if (!which[i] || (c.type != kMemo && c.type != kOle) || !fields[i].present) continue;
        longValues_.check(fields[i].bytes, whose);
    }
}

void TableWriter::freeLongValues(const std::vector<FieldBytes>& fields,
                                 const std::vector<bool>& which, const QString& whose) {
    for (size_t i = 0; i < def_.columns.size(); ++i) {
        const Column& c = def_.columns[i];
        if (!which[i] || (c.type != kMemo && c.type != kOle) || !fields[i].present) continue;
        longValues_.free(fields[i].bytes, whose);
    }
}

void TableWriter::countRows(int by) {
    QByteArray d = pages_.page(def_.page);
    // A negative step works by unsigned wrap-round: 5 plus quint32(-1) gives 4.
    const quint32 count = get32(d, f_.tdefRowsAt) + quint32(by);
    put32(d, f_.tdefRowsAt, count);
    pages_.put(def_.page, d);
    def_.rowCount = count;
}

// Puts an encoded row into the first page found with room: the page used last, then the pages the
// map offers, then a new one. `flags` is 0 for a row of its own and kDeletedRow for the new place
// of a moved row.
quint32 TableWriter::placeRow(const QByteArray& row, quint16 flags) {
    const TableMaps maps = tableMaps(pages_, def_.page);
    const QString whose =
        QStringLiteral("the map of the pages with room of table %1").arg(def_.table);
    const auto tryPage = [&](quint32 n) -> std::optional<quint32> {
        if (n == 0 || n >= pages_.pageCount()) return std::nullopt;
        const QByteArray p = pages_.page(n);
        if (uchar(p[page::kTypeAt]) != kDataPage || get32(p, page::kOwnerAt) != def_.page)
            return std::nullopt;
        std::vector<Slot> cells = pageSlots(f_, p, n);
        // Added after the last slot, even if earlier ones are empty, so existing pointers keep
        // their meaning. On page 18 with 5 slots the row becomes 18 << 8 | 5.
        cells.push_back({flags, row});
        if (!slotsFit(f_, cells)) return std::nullopt;
        pages_.put(n, layOutPage(f_, p, cells));
        return (n << 8) | quint32(cells.size() - 1);
    };
    if (roomyPage_ != 0) {
        if (const auto at = tryPage(roomyPage_)) return *at;
        // Full: no longer offered for rows.
        setMapBit(pages_, maps.free, roomyPage_, false, MapKind::Table, whose);
        roomyPage_ = 0;
    }
    const std::vector<quint32> offered = mapPages(pages_, maps.free, whose);
    // Starts from the end of the list. A page passed over here keeps its place in the map; only
    // the remembered page above is taken out.
    for (auto it = offered.rbegin(); it != offered.rend(); ++it) {
        if (const auto at = tryPage(*it)) {
            roomyPage_ = *it;
            return *at;
        }
    }
    const quint32 n = pages_.take(def_.page, kDataPage);
    pages_.put(n, layOutPage(f_, emptyDataPage(f_, def_.page), {{flags, row}}));
    roomyPage_ = n;
    // The row is slot 0 of the new page, so the shifted page number is the whole pointer.
    return n << 8;
}

quint32 TableWriter::add(const RowValues& values) {
    try {
        const std::vector<FieldBytes> none(def_.columns.size());
        const std::vector<FieldBytes> fields = prepare(none, values, true);
        // The index entries hold the row's pointer, which is known only once the row has its
        // place; insert therefore comes last.
        const quint32 pointer = placeRow(encodeRow(f_, def_, fields), 0);
        countRows(1);
        if (indexes_) indexes_->insert(byNumber(fields, rowName(pointer)), pointer);
        return pointer;
    } catch (const Damage& d) {
        refuse(d.why);
    }
}

void TableWriter::update(quint32 pointer, const RowValues& values) {
    try {
        const Place place = locate(pointer);
        const std::vector<FieldBytes> old = fieldsOf(place);
        std::vector<JetValue> oldValues;
        // Must be read before prepare, which frees the old long values that these texts may come
        // from.
        if (indexes_) oldValues = byNumber(old, rowName(pointer));
        const std::vector<FieldBytes> fields = prepare(old, values, false);
        // A moved row keeps its pointer: its old place stays and names it.
        if (indexes_) {
            // The old entries go first, so that a unique index does not take the row's own old key
            // for that of another row.
            indexes_->remove(oldValues, pointer);
            indexes_->insert(byNumber(fields, rowName(pointer)), pointer);
        }
        const QByteArray row = encodeRow(f_, def_, fields);
        const quint32 n = place.data >> 8;
        const size_t index = place.data & 0xff;
        // Read afresh, as prepare and the indexes may have changed pages since locate.
        QByteArray p = pages_.page(n);
        std::vector<Slot> cells = pageSlots(f_, p, n);
        cells[index].bytes = row;
        if (slotsFit(f_, cells)) {
            pages_.put(n, layOutPage(f_, p, cells));
            return;
        }
        // It no longer fits its page: moved to one with room, flagged as the
        // new place of a moved row, its old place pointing to it.
        if (place.data != place.header) {
            // The row had moved before: its former new place is emptied but keeps its slot, so the
            // slots after it keep their numbers. The old place will point straight to the newest
            // one.
            cells[index].bytes.clear();
            pages_.put(n, layOutPage(f_, p, cells));
        }
        const quint32 moved = placeRow(row, kDeletedRow);
        const quint32 h = place.header >> 8;
        // Read again after placeRow, which may have put the row on this very page.
        p = pages_.page(h);
        cells = pageSlots(f_, p, h);
        QByteArray to(4, '\0');
        put32(to, 0, moved);
        // If row 0x1203 moves to 0x1500, slot 3 of page 18 now holds just the four bytes of
        // 0x1500, and the row is still known as 0x1203.
        cells[place.header & 0xff] = {kOverflowRow, to};
        if (!slotsFit(f_, cells))
            refuse(
                QStringLiteral("page %1 has no room left for the pointer of a moved row").arg(h));
        pages_.put(h, layOutPage(f_, p, cells));
    } catch (const Damage& d) {
        refuse(d.why);
    }
}

void TableWriter::remove(quint32 pointer) {
    try {
        const Place place = locate(pointer);
        const std::vector<FieldBytes> fields = fieldsOf(place);
        const std::vector<bool> every(def_.columns.size(), true);
        const QString value =
            QStringLiteral("a value of %1 of table %2").arg(rowName(pointer), def_.table);
        checkLongValues(fields, every, value);
        // Before the long values are freed, because the keys are built from the row's values, Memo
        // texts among them.
        if (indexes_) indexes_->remove(byNumber(fields, value), pointer);
        freeLongValues(fields, every, value);
        const TableMaps maps = tableMaps(pages_, def_.page);
        const QString whose =
            QStringLiteral("the map of the pages with room of table %1").arg(def_.table);
        // A moved row takes up two slots and both are emptied. For a row that never moved the two
        // are the same, and the second turn repeats the first without effect.
        for (const quint32 at : {place.header, place.data}) {
            const quint32 n = at >> 8;
            const QByteArray p = pages_.page(n);
            std::vector<Slot> cells = pageSlots(f_, p, n);
            // Flagged as Jet flags a deleted row: deleted, and no row of its own.
            cells[at & 0xff] = {quint16(kDeletedRow | kOverflowRow), {}};
            pages_.put(n, layOutPage(f_, p, cells));
            // Its room is offered for rows again.
            setMapBit(pages_, maps.free, n, true, MapKind::Table, whose);
        }
        countRows(-1);
    } catch (const Damage& d) {
        refuse(d.why);
    }
}

}  // namespace stervan::jet
