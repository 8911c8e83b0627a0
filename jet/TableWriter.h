#pragma once

#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "jet/ChangePages.h"
#include "jet/JetText.h"
#include "jet/LongValueWrite.h"
#include "jet/RowCodec.h"
#include "jet/TableDef.h"

// The rows of one table of a Jet 3 or Jet 4 file changed in place, within one
// PageChange: a row's values updated (in place when the row still fits its
// page, else moved to a page with room, its old place left pointing to it),
// rows added (on a page the table's map of pages with room offers, else on a
// new page) and deleted, the definition's row count and next autonumber kept,
// long values written, replaced and freed. Every refusal (a value too long
// for its field, a kind of field not written, a damaged page) comes before
// the row's pages are written, as a JetError naming the file, the table and
// the cause.

namespace stervan::jet {

// A row as the table holds it: where it is named from (page << 8 | row, the
// place it keeps when it moves) and its values, one a column of the
// definition, in the definition's order (a field of a kind not read is Null).
struct TableRow {
    quint32 pointer = 0;
    std::vector<JetValue> values;
};

// The values of a row to write, by field name (letter case aside); a field
// not named keeps its value (an added row: Null, or its next autonumber).
using RowValues = std::map<QString, JetValue>;

// What keeps a table's indexes in step with its rows: told of every row
// added (its values by column number and its pointer, page << 8 | row), of
// every row removed, and of an update as a removal of the old values and an
// insertion of the new (a moved row keeps its pointer).
class RowIndexes {
public:
    virtual ~RowIndexes() = default;
    virtual void insert(const std::vector<JetValue>& row, quint32 pointer) = 0;
    virtual void remove(const std::vector<JetValue>& row, quint32 pointer) = 0;
};

class TableWriter {
public:
    // The table named `table` (letter case aside) of the file `pages` holds.
    // A JetError when the file has no such table or the table cannot be
    // written (an index this writer cannot keep, text in a code page it has
    // no table of).
    TableWriter(ChangePages& pages, const QString& table);
    ~TableWriter();

    const TableDef& definition() const { return def_; }
    // Whether column `i` (of the definition's) is numbered by the table, and
    // the last number it gave.
    bool autoNumbered(size_t i) const;
    qint64 lastAutoNumber();
    // Every live row, page by page.
    std::vector<TableRow> rows();
    // Adds a row; its pointer.
    quint32 add(const RowValues& values);
    // Changes the values named of the row `pointer` names.
    void update(quint32 pointer, const RowValues& values);
    // Deletes the row `pointer` names.
    void remove(quint32 pointer);

private:
    struct Place {
        quint32 header = 0;  // where the row is named from
        quint32 data = 0;    // where its bytes are (the same unless it moved)
        QByteArray bytes;
    };
    std::vector<TableRow> readRows();
    Place locate(quint32 pointer);
    // The keeper of the table's indexes: a JetError naming the file, the
    // table and the index when one cannot be kept.
    static std::unique_ptr<RowIndexes> keeperFor(PageSpace& pages, const TableDef& def,
                                                 const QString& file);
    // The values of `fields` by column number.
    std::vector<JetValue> byNumber(const std::vector<FieldBytes>& fields, const QString& whose);
    std::vector<FieldBytes> fieldsOf(const Place& place);
    // The new fields of a row from its old ones and `values`, checked first
    // (nothing written) and then with their long values written.
    std::vector<FieldBytes> prepare(const std::vector<FieldBytes>& old, const RowValues& values,
                                    bool adding);
    JetValue valueOf(const Column& c, const FieldBytes& f, const QString& whose);
    // Puts `row` on a page of the table with room (flagged `flags`): its
    // pointer.
    quint32 placeRow(const QByteArray& row, quint16 flags);
    void countRows(int by);
    void checkLongValues(const std::vector<FieldBytes>& fields, const std::vector<bool>& which,
                         const QString& whose);
    void freeLongValues(const std::vector<FieldBytes>& fields, const std::vector<bool>& which,
                        const QString& whose);
    [[noreturn]] void refuse(const QString& why) const;
    QString rowName(quint32 pointer) const;

    ChangePages& pages_;
    const Format f_;
    std::unique_ptr<JetText> text_;
    TableDef def_;
    std::vector<quint8> flags_;     // each column's flags, in def_.columns' order
    std::vector<bool> compressed_;  // each Text or Memo column's Unicode compression
    LongValueWriter longValues_;
    quint32 roomyPage_ = 0;  // the page rows were last added to
    std::unique_ptr<RowIndexes> indexes_;
};

}  // namespace stervan::jet
