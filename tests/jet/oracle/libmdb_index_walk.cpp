// Walks every index of every user table of a Jet file through libmdb's
// reading of index pages and prints, as JSON, the rows each index names in its
// order: {"Table": {"rowCount": N, "indexes": {"Name": {"numRows": N,
// "columns": [...], "rowIds": [[page, row], ...], "keys": [[...], ...]}}}}.
// A key's values are libmdb's texts of the row's indexed fields ("" for Null
// and for an empty text alike). Test-only: a second reader of index pages,
// independent of ours. Exit status 2 when the file cannot be opened.
//
//   libmdb_index_walk FILE

// glib first, outside the C linkage mdbtools.h puts around its includes
// (glib's headers hold C++ templates when compiled as C++).
#include <glib.h>
#include <mdbtools.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void appendJson(std::string& out, const char* text) {
    out += '"';
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

struct Entry {
    guint32 page;
    guint16 row;
};

// The index's entries in its order: libmdb reads the pages and parses each
// page's entries (mdb_index_find_next_on_page); the walk goes down from the
// root by each page's first entry to the first leaf, then along the leaves by
// their next-page field. (libmdb's own walk, mdb_index_find_next, ends with
// the first leaf of a Jet 4 index: it takes the previous-page field, at 0x0c,
// for the next one; on some real files it crashes.) A handle of its own, so that its page buffer is
// not the one the rows are read into. An empty vector and `error` set when the pages are not index
// pages.
std::vector<Entry> walk(MdbHandle* mdb, MdbIndex* index, std::string& error) {
    std::vector<Entry> entries;
    MdbHandle* own = mdb_clone_handle(mdb);
    const bool jet3 = IS_JET3(own);
    const size_t pageSize = own->fmt->pg_size;
    MdbIndexPage ipg;
    guint32 page = index->first_pg;
    for (int depth = 0;; ++depth) {
        if (depth > 10 || mdb_read_pg(own, page) != ssize_t(pageSize)) {
            error = "no leaf under the root page " + std::to_string(index->first_pg);
            page = 0;
            break;
        }
        if (own->pg_buf[0] == 0x04) break;  // a leaf
        if (own->pg_buf[0] != 0x03) {
            error = "page " + std::to_string(page) + " is no index page";
            page = 0;
            break;
        }
        std::memset(&ipg, 0, sizeof ipg);
        mdb_index_page_reset(own, &ipg);
        ipg.pg = page;
        if (!mdb_index_find_next_on_page(own, &ipg)) {
            error = "intermediate page " + std::to_string(page) + " has no entry";
            page = 0;
            break;
        }
        page = mdb_get_int32_msb(own->pg_buf, ipg.offset + ipg.len - 4);
    }
    for (int leaves = 0; page != 0; ++leaves) {
        if (leaves > 100000 || mdb_read_pg(own, page) != ssize_t(pageSize) ||
            own->pg_buf[0] != 0x04) {
            error = "page " + std::to_string(page) + " is no leaf page";
            break;
        }
        std::memset(&ipg, 0, sizeof ipg);
        mdb_index_page_reset(own, &ipg);
        ipg.pg = page;
        while (mdb_index_find_next_on_page(own, &ipg)) {
            const guint32 pageRow = mdb_get_int32_msb(own->pg_buf, ipg.offset + ipg.len - 4);
            entries.push_back({pageRow >> 8, guint16(pageRow & 0xff)});
            ipg.offset += ipg.len;
        }
        page = mdb_get_int32(own->pg_buf, jet3 ? 0x0c : 0x10);
    }
    mdb_close(own);
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: libmdb_index_walk FILE\n");
        return 2;
    }
    MdbHandle* mdb = mdb_open(argv[1], MDB_NOFLAGS);
    if (!mdb) {
        std::fprintf(stderr, "%s: libmdb cannot open it\n", argv[1]);
        return 2;
    }
    if (!mdb_read_catalog(mdb, MDB_TABLE)) {
        std::fprintf(stderr, "%s: libmdb cannot read its catalog\n", argv[1]);
        mdb_close(mdb);
        return 2;
    }
    std::string out = "{";
    bool firstTable = true;
    for (unsigned t = 0; t < mdb->num_catalog; ++t) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, t));
        if (entry->object_type != MDB_TABLE || mdb_is_system_table(entry)) continue;
        MdbTableDef* table = mdb_read_table(entry);
        if (!table) {
            std::fprintf(stderr, "%s: libmdb cannot read table %s\n", argv[1], entry->object_name);
            return 2;
        }
        mdb_read_columns(table);
        mdb_read_indices(table);
        mdb_rewind_table(table);
        // Only the indexed fields are bound, so only they are converted (an
        // indexed text is at most 255 characters: within libmdb's bind size).
        std::vector<std::vector<char>> buffers(table->num_cols);
        std::vector<int> lengths(table->num_cols);
        for (unsigned i = 0; i < table->num_idxs; ++i) {
            auto* index = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
            for (unsigned k = 0; k < index->num_keys; ++k) {
                const unsigned c = unsigned(index->key_col_num[k] - 1);
                if (c >= buffers.size() || !buffers[c].empty()) continue;
                buffers[c].resize(MDB_BIND_SIZE + 1);
                mdb_bind_column(table, int(c + 1), buffers[c].data(), &lengths[c]);
            }
        }
        if (!firstTable) out += ',';
        firstTable = false;
        appendJson(out, entry->object_name);
        out += ":{\"rowCount\":" + std::to_string(table->num_rows) + ",\"indexes\":{";
        for (unsigned i = 0; i < table->num_idxs; ++i) {
            auto* index = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
            if (i > 0) out += ',';
            appendJson(out, index->name);
            out += ":{\"numRows\":" + std::to_string(index->num_rows) +
                   ",\"firstPage\":" + std::to_string(index->first_pg) + ",\"columns\":[";
            for (unsigned k = 0; k < index->num_keys; ++k) {
                auto* col = static_cast<MdbColumn*>(
                    g_ptr_array_index(table->columns, index->key_col_num[k] - 1));
                if (k > 0) out += ',';
                appendJson(out, col->name);
            }
            std::string ids = "[", keys = "[";
            bool firstEntry = true;
            std::string error;
            const std::vector<Entry> entries = walk(mdb, index, error);
            for (const Entry& e : entries) {
                if (!firstEntry) {
                    ids += ',';
                    keys += ',';
                }
                firstEntry = false;
                ids += "[" + std::to_string(e.page) + "," + std::to_string(e.row) + "]";
                // The row the entry names, read as libmdb reads a row.
                keys += '[';
                if (mdb_read_pg(mdb, e.page) == (ssize_t)mdb->fmt->pg_size &&
                    mdb->pg_buf[0] == 0x01 && mdb_read_row(table, e.row)) {
                    for (unsigned k = 0; k < index->num_keys; ++k) {
                        const unsigned c = unsigned(index->key_col_num[k] - 1);
                        if (k > 0) keys += ',';
                        buffers[c][size_t(lengths[c]) < buffers[c].size() ? size_t(lengths[c])
                                                                          : 0] = 0;
                        appendJson(keys, buffers[c].data());
                    }
                } else {
                    keys += "null";  // no live row there
                }
                keys += ']';
            }
            out += "],\"error\":";
            appendJson(out, error.c_str());
            out += ",\"rowIds\":" + ids + "],\"keys\":" + keys + "]}";
        }
        out += "}}";
        mdb_free_tabledef(table);
    }
    out += "}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    mdb_close(mdb);
    return 0;
}
