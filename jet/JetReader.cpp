#include "jet/JetReader.h"

#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "jet/ByteView.h"
#include "jet/CodePages.h"
#include "jet/JetFormat.h"
#include "jet/JetText.h"
#include "jet/LongValue.h"
#include "jet/PageFile.h"
#include "jet/RowLayout.h"
#include "jet/TableDef.h"
#include "jet/UsageMap.h"
#include "platform/SystemNames.h"

// The Jet 3 and Jet 4 formats, read from the file's bytes in memory, through
// the units beside this one (the page file, table definitions, usage maps,
// rows, long values, text); this one reads the catalog and the tables asked
// for into our own types. The work is bounded by the file: each page is
// visited a fixed number of times, chains (definition pages, long values,
// moved rows) may not visit a row or page twice, so that no value is read
// more than once and the values read never hold more than the file.

namespace stervan::jet {

namespace {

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
    void crack(const TableDef& def, const Row& row, int rowNumber, const std::vector<int>& wanted,
               std::vector<JetValue>& out);
    void fieldValue(const TableDef& def, const Column& c, const ByteView& data, const Row& row,
                    int rowNumber, JetValue& v);
    void readTable(const TableDef& def, const std::vector<int>& wanted, const RowSink& sink);

    QByteArray bytes_;  // until open() hands them to the page file
    JetRequest request_;
    std::optional<PageFile> file_;
    std::optional<JetText> text_;
    JetContents contents_;
    RowClaims usedRows_;  // long-value and moved rows read
    RowLayout layout_;    // of the row being read, its room used again
    // What open() leaves for readRows().
    struct Asked {
        TableDef def;
        std::vector<int> columns;  // indexes into def.columns, in the order asked for
    };
    std::vector<Asked> asked_;  // per table of contents_.tables
    RowClaims catalogRows_;     // usedRows_ after the catalog
    QStringList openNotes_;     // contents_.notes after open()
};

void Reader::readHeader() {
    file_.emplace(std::move(bytes_), request_.file);
    const PageFile& file = *file_;
    const int version = file.format().version;
    contents_.version = version;
    contents_.headerCodePage = file.headerCodePage();
    contents_.hasPassword = file.hasPassword();
    if (contents_.hasPassword) {
        contents_.notes << QStringLiteral(
            "the Jet file has a database password, which the new "
            "store does not carry over (a store has none)");
    }
    const char16_t* codePage = nullptr;
    if (version == 3) {
        const int cp = request_.codePage          ? *request_.codePage
                       : contents_.headerCodePage ? contents_.headerCodePage
                                                  : 1252;
        codePage = codePageUpperHalf(cp);
        if (codePage == nullptr) {
            damaged(QStringLiteral("its text is in code page %1, which this tool cannot decode "
                                   "(it decodes 437, 850, 874 and 1250 to 1258; give one of "
                                   "them with --code-page)")
                        .arg(cp));
        }
        contents_.codePage = cp;
    } else {
        contents_.codePage = contents_.headerCodePage;
    }
    text_.emplace(version, codePage);
}

void Reader::fieldValue(const TableDef& def, const Column& c, const ByteView& data, const Row& row,
                        int rowNumber, JetValue& v) {
    v.kind = JetValue::Kind::Null;
    v.integer = 0;
    v.real = 0;
    if (c.type != kText && c.type != kMemo) emptyText(v.text);
    switch (c.type) {
        case kByte:
        case kInt:
        case kLong:
            v.kind = JetValue::Kind::Integer;
            v.integer = integerField(c.type, data);
            break;
        case kFloat:
        case kDouble:
            v.kind = JetValue::Kind::Real;
            v.real = realField(c.type, data);
            break;
        case kText:
        case kMemo: {
            bool lone = false;
            if (c.type == kText) {
                text_->decode(data, lone, v.text);
            } else {
                const QByteArray bytes = readLongValue(*file_, data, def, c, row, usedRows_);
                text_->decode(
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
void Reader::crack(const TableDef& def, const Row& row, int rowNumber,
                   const std::vector<int>& wanted, std::vector<JetValue>& out) {
    layout_.read(file_->format(), def, row);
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
            v.integer = layout_.present(c.number) ? 1 : 0;
            continue;
        }
        ByteView data;
        if (!layout_.present(c.number) || kindOf(c.type) == FieldKind::Other ||
            !layout_.field(c, data)) {
            null(v);
            continue;
        }
        fieldValue(def, c, data, row, rowNumber, v);
    }
}

void Reader::readTable(const TableDef& def, const std::vector<int>& wanted, const RowSink& sink) {
    const QString whose = QStringLiteral("the map of the pages of table %1").arg(def.table);
    const std::vector<quint32> mapped =
        usageMapPages(*file_, rowAt(*file_, def.usedPages, whose, 0, false), whose);
    const std::vector<RowPlace> rows = tableRowPlaces(*file_, def, mapped, usedRows_);
    refuseUnmappedRows(*file_, def, mapped);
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
        const Row row{file_->page(place.page, QString()).sub(place.start, place.size), place.page,
                      place.index};
        crack(def, row, ++number, wanted, values);
        sink(values);
    }
}

void Reader::open() {
    readHeader();

    // The catalog: its definition is always on page 2.
    const TableDef catalog =
        readTableDef(*file_, *text_, catalog::kDefinitionPage, QStringLiteral("MSysObjects"));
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
        if ((row[2].integer & catalog::kTypeMask) != catalog::kTable ||
            (flags & catalog::kSystemObject) != 0) {
            return;
        }
        if (row[0].kind == JetValue::Kind::Null || row[1].kind == JetValue::Kind::Null) return;
        tables.push_back({row[1].text, quint32(row[0].integer) & catalog::kIdPageMask});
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
        Asked asked{readTableDef(*file_, *text_, entry->page, entry->name), {}};
        const TableDef& def = asked.def;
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

}  // namespace

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

struct JetFile::Impl {
    Impl(QByteArray bytes, const JetRequest& request) : reader(std::move(bytes), request) {}
    Reader reader;
};

JetFile::JetFile(const JetRequest& request) : JetFile(readFileBytes(request.file), request) {}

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
