#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace stervan::tool {

// One record of a CSV text and the line it starts on (1-based, counting the
// line breaks inside quoted fields too, so it is the line an editor shows).
struct CsvRecord {
    int line = 0;
    QStringList fields;
};

// A whole CSV text read into records, or the first place where it stops being
// CSV.
struct CsvText {
    std::vector<CsvRecord> records;
    int errorLine = 0;  // 0 when the text was read to its end
    QString error;
};

// Reads CSV as RFC 4180 has it: fields separated by ",", records by CRLF, LF
// or CR; a field in double quotes may hold commas, line breaks and doubled
// quotes. A leading byte-order mark is skipped and empty lines are left out.
// Fields are taken exactly as written, spaces included.
CsvText parseCsv(const QString& text);

// One record as a CSV line (without the line break): a field that holds a
// comma, a quote or a line break is put in quotes, its quotes doubled.
QString csvLine(const QStringList& fields);
// One field as csvLine writes it, appended to `line`.
void appendCsvField(QString& line, const QString& field);

}  // namespace stervan::tool
