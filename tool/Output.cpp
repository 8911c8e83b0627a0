/*
 * Picks one output form from a command's options and writes its records in that form. A caller
 * asks outputFormOf first, stops on nullopt, then hands columns and records to writeRecords.
 * Columns and values are paired by position, so both must come in the same order. Table and CSV
 * cells hold the values' text, while JSON keeps numbers and nulls through jsonOf.
 */
#include "tool/Output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tool/Csv.h"
#include "tool/TextTable.h"

namespace stervan::tool {

QStringList outputFormFlags() { return {QStringLiteral("--csv"), QStringLiteral("--json")}; }

std::optional<OutputForm> outputFormOf(Io& io, const QString& command, const Arguments& args) {
    const bool csv = args.has(QStringLiteral("--csv"));
    const bool json = args.has(QStringLiteral("--json"));
    if (csv && json) {
        usageFault(io, command, QStringLiteral("give --csv or --json, not both"));
        return std::nullopt;
    }
    return csv ? OutputForm::Csv : json ? OutputForm::Json : OutputForm::Table;
}

QJsonValue jsonOf(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
            return QJsonValue(QJsonValue::Null);
        case Value::Kind::Integer:
            return QJsonValue(value.toInteger());
        case Value::Kind::Real:
            return QJsonValue(std::get<double>(value.data()));
        case Value::Kind::Text:
            return QJsonValue(std::get<QString>(value.data()));
        case Value::Kind::Blob:
            // As the editor shows it (and the table and the CSV): its text.
            return QJsonValue(value.toText());
    }
    // The kinds listed above return inside the switch; this covers a kind value outside them,
    // which would otherwise run off the end of the function.
    return QJsonValue(QJsonValue::Null);
}

void writeRecords(Io& io, OutputForm form, const std::vector<Column>& columns,
                  const std::vector<std::vector<Value>>& records) {
    switch (form) {
        case OutputForm::Table: {
            QStringList header;
            for (const Column& column : columns) header << QString::fromLatin1(column.caption);
            // The rows are gathered before anything is written, since a column's width depends on
            // its longest cell. The CSV branch needs no widths and writes record by record.
            std::vector<QStringList> rows;
            rows.reserve(records.size());
            for (const std::vector<Value>& record : records) {
                QStringList row;
                for (const Value& value : record) row << value.toText();
                rows.push_back(row);
            }
            io.out << alignedTable(header, rows);
            return;
        }
        case OutputForm::Csv: {
            QStringList header;
            for (const Column& column : columns) header << QString::fromLatin1(column.key);
            io.out << csvLine(header) << '\n';
            for (const std::vector<Value>& record : records) {
                QStringList fields;
                for (const Value& value : record) fields << value.toText();
                io.out << csvLine(fields) << '\n';
            }
            return;
        }
        case OutputForm::Json: {
            QJsonArray array;
            for (const std::vector<Value>& record : records) {
                QJsonObject object;
                // The shorter length ends the loop: 5 columns and a record of 4 values give an
                // object with 4 keys, the fifth absent rather than null. QJsonObject sorts its
                // keys, so they are not written in column order.
                for (size_t c = 0; c < columns.size() && c < record.size(); ++c) {
                    object.insert(QString::fromLatin1(columns[c].key), jsonOf(record[c]));
                }
                array.append(object);
            }
            io.out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
            return;
        }
    }
}

}  // namespace stervan::tool
