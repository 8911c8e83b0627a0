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
};

// The definition of `table` that begins on page `first`.
TableDef readTableDef(const PageFile& file, const JetText& text, quint32 first,
                      const QString& table);

}  // namespace stervan::jet
