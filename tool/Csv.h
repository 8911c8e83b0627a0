#pragma once

#include <QIODevice>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <deque>
#include <vector>

namespace stervan::tool {

// One record of a CSV text and the line it starts on (1-based, counting the
// line breaks inside quoted fields too, so it is the line an editor shows).
struct CsvRecord {
    int line = 0;
    QStringList fields;
};

// CSV as RFC 4180 has it: fields separated by ",", records by CRLF, LF or
// CR; a field in double quotes may hold commas, line breaks and doubled
// quotes. A leading byte-order mark is skipped and empty lines are left out.
// Fields are taken exactly as written, spaces included.
//
// The text is read piece by piece, as it comes: a record is handed over as
// soon as it ends, so memory holds one record, not the file. A record longer
// than kMaxRecordChars is refused (a file that is not CSV, a device that
// never ends a line).
class CsvParser {
public:
    static constexpr qsizetype kMaxRecordChars = qsizetype(4) << 20;

    // Reads the next piece of the text; the records it ends are queued.
    void feed(QStringView text);
    // The text ended: the last record, unless it is empty (or it has no line
    // end and one is required).
    void finish();
    // Whether the last record must end in a line break: a producer killed
    // in the middle of a record leaves one cut short, which is refused.
    void requireLineEnd(bool required) { requireLineEnd_ = required; }

    // The next record read, when there is one.
    bool take(CsvRecord& record);

    // The first place where the text stops being CSV: nothing more is read.
    bool failed() const { return errorLine_ > 0; }
    int errorLine() const { return errorLine_; }
    const QString& error() const { return error_; }

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteSeen };
    void endField();
    void endRecord();
    void fail(int line, const QString& what);

    State state_ = State::FieldStart;
    bool started_ = false;   // the first character (a byte-order mark) is behind
    bool inRecord_ = false;  // a character of the current record was read
    bool afterCr_ = false;   // the last character was a CR
    bool anyQuoted_ = false;
    bool requireLineEnd_ = false;
    int line_ = 1;
    int openedOn_ = 0;  // the line a quoted field began on
    qsizetype recordChars_ = 0;
    CsvRecord record_;
    QString field_;
    std::deque<CsvRecord> ready_;
    int errorLine_ = 0;
    QString error_;
};

// The records of a file or stream, read in pieces through a CsvParser.
class CsvReader {
public:
    explicit CsvReader(QIODevice& input) : input_(input) {}
    void requireLineEnd(bool required) { parser_.requireLineEnd(required); }

    // The next record; false at the end of the input or at a fault
    // (failed() then says which).
    bool next(CsvRecord& record);

    bool failed() const { return !fault_.isEmpty(); }
    // What failed: the line and what is wrong ("line 3: a quoted field is
    // never closed"; "line 2: the byte 0xE9 (byte 17 of the input) is not
    // UTF-8 text"), or the read itself.
    const QString& fault() const { return fault_; }

private:
    // The fault of text that is not UTF-8 in `bytes`, the piece just read:
    // its line and byte, and the byte itself.
    QString notUtf8(const QByteArray& bytes) const;

    QIODevice& input_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
    CsvParser parser_;
    bool ended_ = false;
    QString fault_;
    qint64 bytesBefore_ = 0;  // read before the piece at hand
    qint64 lineBreaksBefore_ = 0;
    QByteArray lastBytes_;  // the last bytes of the piece before: a character may go on
};

// A whole CSV text read into records, or the first place where it stops being
// CSV.
struct CsvText {
    std::vector<CsvRecord> records;
    int errorLine = 0;  // 0 when the text was read to its end
    QString error;
};
CsvText parseCsv(const QString& text);

// One record as a CSV line (without the line break): a field that holds a
// comma, a quote or a line break is put in quotes, its quotes doubled.
QString csvLine(const QStringList& fields);
// One field as csvLine writes it, appended to `line`.
void appendCsvField(QString& line, const QString& field);

}  // namespace stervan::tool
