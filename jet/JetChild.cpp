#include "jet/JetChild.h"

// The library's header includes <glib.h> inside its own extern "C" block,
// which glib's C++ parts do not survive: glib comes first.
#include <glib.h>

#include <errno.h>
#include <iconv.h>
#include <mdbtools.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace stervan::jet::detail {

namespace {

// Large enough for any text field (255 characters) and any memo kept in its
// row; a value that fills the buffer may have been cut and is refused.
constexpr size_t kBindSize = 256 * 1024;
// Offsets on a data page carry two flag bits above the offset itself.
constexpr int kOffsetMask = 0x1fff;

class Records {
public:
    explicit Records(int fd) : fd_(fd) {}
    ~Records() { flush(); }

    void put(Tag tag, const std::string& text = {}) {
        const uint32_t n = uint32_t(text.size());
        buffer_.push_back(char(tag));
        for (int i = 0; i < 4; ++i) buffer_.push_back(char((n >> (8 * i)) & 0xff));
        buffer_ += text;
        if (buffer_.size() > 64 * 1024) flush();
    }

    void flush() {
        size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the parent went away: nothing to tell anyone
            done += size_t(n);
        }
        buffer_.clear();
    }

private:
    int fd_;
    std::string buffer_;
};

struct Failure {
    std::string why;
};

struct MdbCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TablePtr = std::unique_ptr<MdbTableDef, TableFreer>;

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

char kindLetter(int type) {
    switch (type) {
    case MDB_BOOL: return 'B';
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT: return 'I';
    case MDB_TEXT:
    case MDB_MEMO: return 'S';
    default: return 'O';
    }
}

std::string typeName(int type) {
    switch (type) {
    case MDB_BOOL: return "Yes/No";
    case MDB_BYTE: return "Byte";
    case MDB_INT: return "Integer";
    case MDB_LONGINT: return "Long Integer";
    case MDB_MONEY: return "Currency";
    case MDB_FLOAT: return "Single";
    case MDB_DOUBLE: return "Double";
    case MDB_DATETIME: return "Date/Time";
    case MDB_BINARY: return "Binary";
    case MDB_TEXT: return "Text";
    case MDB_OLE: return "OLE Object";
    case MDB_MEMO: return "Memo";
    case MDB_REPID: return "Replication ID";
    case MDB_NUMERIC: return "Decimal";
    case MDB_COMPLEX: return "Complex";
    default: return "type " + std::to_string(type);
    }
}

// Replaces the library's text converters: Jet 4 text as UTF-16 (its own UCS-2
// converter turns a character outside the BMP into "??"), Jet 3 text from the
// code page asked for.
void replaceConverters(MdbHandle* mdb, int codePage) {
    mdb_iconv_close(mdb);
    if (IS_JET3(mdb)) {
        const std::string name = "CP" + std::to_string(codePage);
        mdb->iconv_in = iconv_open("UTF-8", name.c_str());
        mdb->iconv_out = iconv_open(name.c_str(), "UTF-8");
        if (mdb->iconv_in == iconv_t(-1) || mdb->iconv_out == iconv_t(-1)) {
            throw Failure{"its text is in code page " + std::to_string(codePage) +
                          ", which this system cannot decode (give another with --code-page)"};
        }
    } else {
        mdb->iconv_in = iconv_open("UTF-8", "UTF-16LE");
        mdb->iconv_out = iconv_open("UTF-16LE", "UTF-8");
        if (mdb->iconv_in == iconv_t(-1) || mdb->iconv_out == iconv_t(-1)) {
            throw Failure{"this system has no UTF-16 converter"};
        }
    }
}

// Reads a table's definition. The library crashes on a table whose usage map
// is empty, so such a table is refused here.
TablePtr openTable(MdbCatalogEntry* entry) {
    TablePtr table(mdb_read_table(entry));
    if (!table) {
        throw Failure{"the definition of table " + std::string(entry->object_name) +
                      " (page " + std::to_string(entry->table_pg) + ") cannot be read"};
    }
    if (table->usage_map == nullptr || table->map_sz < 1) {
        throw Failure{"table " + std::string(entry->object_name) + " has no map of its pages"};
    }
    if (table->num_cols > MDB_MAX_COLS) {
        throw Failure{"table " + std::string(entry->object_name) + " has " +
                      std::to_string(table->num_cols) + " fields, more than a table can have"};
    }
    if (!mdb_read_columns(table.get())) {
        throw Failure{"the fields of table " + std::string(entry->object_name) +
                      " cannot be read"};
    }
    return table;
}

MdbColumn* column(MdbTableDef* table, unsigned i) {
    return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
}

// One bound field: the library's text form of the current row's value.
struct Binding {
    unsigned index = 0;  // in table->columns
    std::string buffer = std::string(kBindSize, '\0');
    int length = 0;
};

// Reads a table's rows through `each`, which is given the Null flags of the
// row just fetched. The library gives "" for Null and for empty text alike,
// so every row is cracked again for its Null bitmap. A read error and the end
// of the table look the same to the library (it only tells standard error),
// so the rows read are checked against the count the definition holds.
template <typename Each>
void readRows(MdbTableDef* table, const char* what, Each&& each) {
    MdbHandle* mdb = table->entry->mdb;
    std::vector<MdbField> fields(table->num_cols);
    mdb_rewind_table(table);
    unsigned long count = 0;
    while (mdb_fetch_row(table)) {
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb, int(table->cur_row) - 1, &start, &size) != 0 ||
            mdb_crack_row(table, start & kOffsetMask, size, fields.data()) < 0) {
            throw Failure{"row " + std::to_string(count + 1) + " of table " + what +
                          " cannot be read"};
        }
        each(fields);
        ++count;
    }
    if (count < table->num_rows) {
        throw Failure{"table " + std::string(what) + " holds " + std::to_string(table->num_rows) +
                      " rows, and only " + std::to_string(count) + " could be read"};
    }
}

struct CatalogEntry {
    std::string name;
    unsigned long page = 0;
};

// The system catalog, read here rather than by the library's own catalog
// reader, which loops and eats memory on a damaged properties field: only Id,
// Name, Type and Flags are bound.
std::vector<CatalogEntry> readCatalog(MdbHandle* mdb) {
    MdbCatalogEntry msys{};
    msys.mdb = mdb;
    msys.object_type = MDB_TABLE;
    msys.table_pg = 2;
    snprintf(msys.object_name, sizeof msys.object_name, "%s", "MSysObjects");
    TablePtr table = openTable(&msys);

    const char* names[] = {"Id", "Name", "Type", "Flags"};
    Binding bound[4];
    for (int b = 0; b < 4; ++b) {
        bool found = false;
        for (unsigned i = 0; i < table->num_cols; ++i) {
            if (sameName(column(table.get(), i)->name, names[b])) {
                bound[b].index = i;
                mdb_bind_column(table.get(), int(i) + 1, bound[b].buffer.data(), &bound[b].length);
                found = true;
            }
        }
        if (!found) {
            throw Failure{std::string("its system catalog has no field ") + names[b]};
        }
    }
    std::vector<CatalogEntry> tables;
    readRows(table.get(), "MSysObjects", [&](const std::vector<MdbField>&) {
        const long type = std::strtol(bound[2].buffer.c_str(), nullptr, 10);
        const long long flags = std::strtoll(bound[3].buffer.c_str(), nullptr, 10);
        const long long id = std::strtoll(bound[0].buffer.c_str(), nullptr, 10);
        const bool system = (flags & 0x80000002LL) != 0;
        if ((type & 0x7f) == MDB_TABLE && !system) {
            tables.push_back({bound[1].buffer.c_str(), (unsigned long)(id & 0x00ffffff)});
        }
    });
    return tables;
}

void readTable(Records& out, MdbHandle* mdb, const CatalogEntry& found,
               const std::vector<std::string>& wanted) {
    MdbCatalogEntry entry{};
    entry.mdb = mdb;
    entry.object_type = MDB_TABLE;
    entry.table_pg = found.page;
    snprintf(entry.object_name, sizeof entry.object_name, "%s", found.name.c_str());
    TablePtr table = openTable(&entry);
    out.put(kTable, found.name);
    for (unsigned i = 0; i < table->num_cols; ++i) {
        const MdbColumn* col = column(table.get(), i);
        out.put(kField,
                std::string(1, kindLetter(col->col_type)) + typeName(col->col_type) + "\t" +
                    col->name);
    }

    std::vector<std::unique_ptr<Binding>> bindings;
    for (const std::string& name : wanted) {
        for (unsigned i = 0; i < table->num_cols; ++i) {
            MdbColumn* col = column(table.get(), i);
            if (!sameName(col->name, name)) continue;
            out.put(kRead, col->name);
            auto binding = std::make_unique<Binding>();
            binding->index = i;
            mdb_bind_column(table.get(), int(i) + 1, binding->buffer.data(), &binding->length);
            bindings.push_back(std::move(binding));
            break;
        }
    }

    readRows(table.get(), found.name.c_str(), [&](const std::vector<MdbField>& fields) {
        for (const auto& b : bindings) {
            const MdbColumn* col = column(table.get(), b->index);
            const char kind = kindLetter(col->col_type);
            const char* text = b->buffer.c_str();
            if (kind == 'B') {
                // A boolean lives in the Null bitmap: its bit is the value.
                out.put(kInteger, fields[b->index].is_null ? "0" : "1");
            } else if (fields[b->index].is_null || kind == 'O') {
                out.put(kNull);
            } else if (std::strlen(text) >= kBindSize - 1) {
                throw Failure{"a value of " + found.name + "." + col->name + " is longer than " +
                              std::to_string(kBindSize / 1024) + " KiB"};
            } else if (kind == 'I') {
                out.put(kInteger, text);
            } else {
                out.put(kText, text);
            }
        }
        out.put(kRowEnd);
    });
}

// The file's bytes up to the end of its last whole page (a Jet 3 page is 2 KiB,
// a Jet 4 page 4 KiB, as the version byte at 0x14 says).
std::vector<char> wholePages(const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) throw Failure{std::string("it cannot be opened: ") + std::strerror(errno)};
    std::vector<char> bytes;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw Failure{"it cannot be read whole"};
    const size_t page = bytes.size() > 0x14 && bytes[0x14] == 0 ? 2048 : 4096;
    if (bytes.size() < 3 * page) {
        throw Failure{"it is " + std::to_string(bytes.size()) +
                      " bytes long, too short for a Jet database: it was cut short"};
    }
    bytes.resize(bytes.size() / page * page);
    return bytes;
}

}  // namespace

int readInChild(const ChildRequest& request, int fd) {
    Records out(fd);
    // The library searches a relative name along MDBPATH (and hangs on an
    // empty part of it) and takes its text encodings from the environment.
    unsetenv("MDBPATH");
    unsetenv("MDB_JET3_CHARSET");
    unsetenv("MDBICONV");
    try {
        // The library reads a page the file holds only in part as if it ended
        // in zeros, so that rows cut away would read as Null or as other
        // values: it is given the whole pages only, from memory, where a
        // missing page fails to read.
        std::vector<char> bytes = wholePages(request.file);
        std::unique_ptr<MdbHandle, MdbCloser> mdb(
            mdb_open_buffer(bytes.data(), bytes.size(), MDB_NOFLAGS));
        if (!mdb) throw Failure{"it is not a Jet database the reader can open"};
        const unsigned version = mdb->f->jet_version;
        if (version != MDB_VER_JET3 && version != MDB_VER_JET4) {
            throw Failure{"it is a database of a later version than Jet 4 (version byte " +
                          std::to_string(version) + "), which this conversion does not read"};
        }
        const int headerCodePage = mdb->f->code_page;
        const int codePage = request.codePage ? request.codePage
                             : headerCodePage ? headerCodePage
                                              : 1252;
        replaceConverters(mdb.get(), codePage);
        mdb_set_bind_size(mdb.get(), kBindSize);
        mdb_set_boolean_fmt_numbers(mdb.get());
        out.put(kVersion, std::to_string(version == MDB_VER_JET3 ? 3 : 4) + " " +
                              std::to_string(codePage) + " " + std::to_string(headerCodePage));

        const std::vector<CatalogEntry> catalog = readCatalog(mdb.get());
        for (const CatalogEntry& entry : catalog) out.put(kUserTable, entry.name);
        for (const auto& [name, fields] : request.tables) {
            const CatalogEntry* found = nullptr;
            for (const CatalogEntry& entry : catalog) {
                if (sameName(entry.name, name)) found = &entry;
            }
            if (found == nullptr) {
                out.put(kMissing, name);
                continue;
            }
            readTable(out, mdb.get(), *found, fields);
        }
        out.put(kDone);
        return 0;
    } catch (const Failure& f) {
        out.put(kFailure, f.why);
    } catch (const std::bad_alloc&) {
        out.put(kFailure, "reading it needs more memory than the reader may use");
    }
    return 3;
}

}  // namespace stervan::jet::detail
