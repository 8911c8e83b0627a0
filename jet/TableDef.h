#pragma once

#include <QString>
#include <vector>

#include "jet/JetText.h"
#include "jet/PageFile.h"

// A table's definition: its pages (a chain of definition pages), the row
// count, the map of its pages and its columns.

namespace stervan::jet {

struct Column {
    QString name;
    quint8 type = 0;
    int number = 0;    // its bit in a row's Null mask
    int varIndex = 0;  // its place among the variable fields
    bool fixed = false;
    int fixedPlace = -1;  // its place among the fixed fields, by number
    int fixedOffset = 0;
    int length = 0;
    // A text column's sort order (its locale, 0 for the file's, and version)
    // and, in Jet 3, its code page (0 for the file's).
    int sortOrder = 0;
    int sortVersion = 0;
    int codePage = 0;
};

// One column of a real index: the column's number and its order.
struct IndexColumn {
    int number = 0;
    bool ascending = true;
};

// A real index: the entries kept on its index pages.
struct RealIndex {
    enum Flag : quint8 { kUnique = 0x01, kIgnoreNulls = 0x02, kRequired = 0x08 };
    std::vector<IndexColumn> columns;
    quint32 usedPages = 0;  // the row that holds the map of its pages
    quint32 root = 0;       // its root page
    quint8 flags = 0;
    quint32 count = 0;  // the entries of distinct keys, as the definition counts them
    // Where the definition keeps the count: page and offset.
    quint32 countPage = 0;
    int countAt = 0;
};

// A logical index: what the user sees, kept by a real index that may back
// more than one.
struct LogicalIndex {
    enum Kind : quint8 { kNormal = 0x00, kPrimaryKey = 0x01, kForeignKey = 0x02 };
    QString name;
    int number = 0;
    int real = 0;  // its place in TableDef::realIndexes
    quint8 kind = kNormal;
};

struct TableDef {
    quint32 page = 0;
    QString table;
    QString what;  // "the definition of table X (page N)"
    quint32 rowCount = 0;
    int varColumns = 0;
    int maxColumns = 0;           // the most fields a row has, deleted ones counted
    quint32 usedPages = 0;        // the row that holds the map of its pages
    std::vector<Column> columns;  // by number
    std::vector<quint32> pages;   // the definition's pages, in order
    std::vector<RealIndex> realIndexes;
    std::vector<LogicalIndex> indexes;

    // The column of number `number`, or null.
    const Column* column(int number) const;
    // The logical indexes a real index backs, by name, for messages.
    QString indexName(int real) const;
};

// The definition of `table` that begins on page `first`.
TableDef readTableDef(const PageFile& file, const JetText& text, quint32 first,
                      const QString& table);

}  // namespace stervan::jet
