/*
 * Reads and writes CSV. CsvParser is a state machine fed text in pieces of any size; finished
 * records wait in a queue until taken. CsvReader drives it from an input device: it reads a block,
 * decodes it from UTF-8, feeds the parser and hands out one record per call, while parseCsv does
 * the same for a text already in memory. The first fault ends the parsing. The functions at the
 * end write fields so that the parser reads the same text back from inside a quoted field.
 */
#include "tool/Csv.h"

namespace stervan::tool {

// Keeps the first fault and drops the finished records not yet taken, so a faulty text yields
// nothing more from the queue.
void CsvParser::fail(int line, const QString& what) {
    if (failed()) return;
    errorLine_ = line;
    error_ = what;
    ready_.clear();
}

void CsvParser::endField() {
    record_.fields << field_;
    field_.clear();
}

void CsvParser::endRecord() {
    endField();
    // A blank line is no record, but a line holding just a pair of quotes is one, with a single
    // empty field.
    const bool emptyLine = record_.fields.size() == 1 && record_.fields[0].isEmpty() && !anyQuoted_;
    if (!emptyLine) ready_.push_back(std::move(record_));
    // The old record has been moved from, so it is replaced before the next field is added.
    record_ = CsvRecord();
    inRecord_ = false;
    anyQuoted_ = false;
    recordChars_ = 0;
    state_ = State::FieldStart;
}

void CsvParser::feed(QStringView text) {
    for (qsizetype i = 0; i < text.size() && !failed(); ++i) {
        const QChar c = text[i];
        if (!started_) {
            started_ = true;
            if (c == QChar(0xFEFF)) continue;
        }
        const bool cr = c == u'\r', lf = c == u'\n';
        // CRLF is one line break: its LF adds no line, and ends no record.
        const bool lfOfCrlf = lf && afterCr_;
        // Kept between calls, so a CRLF split over two pieces still counts as one line break. It
        // must be updated before the LF is skipped below.
        afterCr_ = cr;
        if (cr || (lf && !lfOfCrlf)) ++line_;
        if (lfOfCrlf && state_ != State::Quoted) continue;
        if (!inRecord_) {
            inRecord_ = true;
            record_.line = (cr || lf) ? line_ - 1 : line_;
        }
        // Separators, quotes and quoted line breaks count too, so an opening quote that is never
        // closed cannot gather the whole input in memory.
        if (++recordChars_ > kMaxRecordChars) {
            fail(record_.line, QStringLiteral("a record is longer than %1 characters; is the "
                                              "file CSV?")
                                   .arg(kMaxRecordChars));
            return;
        }
        switch (state_) {
            case State::FieldStart:
                if (c == u'"') {
                    state_ = State::Quoted;
                    anyQuoted_ = true;
                    openedOn_ = line_;
                } else if (c == u',') {
                    endField();
                } else if (cr || lf) {
                    // A comma just before the line break leads here, so "a," gives two fields, the
                    // second one empty.
                    endRecord();
                } else {
                    field_ += c;
                    state_ = State::Unquoted;
                }
                break;
            case State::Unquoted:
                if (c == u',') {
                    endField();
                    state_ = State::FieldStart;
                } else if (cr || lf) {
                    endRecord();
                } else if (c == u'"') {
                    // Blanks are part of a field: in a, "b" the blank after the comma starts an
                    // unquoted field, and the quote after it is a fault.
                    fail(line_, QStringLiteral("a quote inside a field that does not start with "
                                               "one"));
                } else {
                    field_ += c;
                }
                break;
            case State::Quoted:
                if (c == u'"') {
                    // Either the closing quote or the first of a doubled one; the next character
                    // decides. "a""b" passes here at its second quote, returns to Quoted at the
                    // third, and gives a"b.
                    state_ = State::QuoteSeen;
                } else {
                    field_ += c;  // line breaks too, as written
                }
                break;
            case State::QuoteSeen:
                if (c == u'"') {
                    field_ += u'"';
                    state_ = State::Quoted;
                } else if (c == u',') {
                    endField();
                    state_ = State::FieldStart;
                } else if (cr || lf) {
                    endRecord();
                } else {
                    fail(line_, QStringLiteral("text follows the closing quote of a field"));
                }
                break;
        }
    }
}

void CsvParser::finish() {
    if (failed()) return;
    if (state_ == State::Quoted) {
        // Told at the line where the quote was opened, since the end of the input would not help
        // to find it.
        fail(openedOn_, QStringLiteral("a quoted field is never closed"));
        return;
    }
    if (inRecord_ && requireLineEnd_) {
        fail(line_, QStringLiteral("it is not ended by a newline, so the input may have been cut "
                                   "short; it is not taken (give --last-line-unterminated to "
                                   "take it as it is)"));
        return;
    }
    // The last record may lack its line break when that is allowed; after a line break inRecord_
    // is false and nothing is added.
    if (inRecord_) endRecord();
}

// False means that no record is ready now, not that the input has ended.
bool CsvParser::take(CsvRecord& record) {
    if (ready_.empty()) return false;
    record = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

namespace {

// Where the first byte lies that is no part of UTF-8 text (an overlong form,
// a surrogate or a number past U+10FFFF counting as none), or -1; a
// character cut short by the end of `bytes` counts only when `whole`.
qsizetype firstInvalidUtf8(QByteArrayView bytes, bool whole) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        // The lead byte narrows this range where a wider one would let in overlong forms,
        // surrogates or too high numbers. ED A0 80 would be the surrogate U+D800: A0 is above the
        // limit 9F, so the position of ED is returned.
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        for (int k = 1; k < length; ++k) {
            // E2 82 at the end may be completed by the next piece, so it is a fault only when no
            // more bytes follow.
            if (i + k >= size) return whole ? i : -1;
            const unsigned char next = p[i + k];
            if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return i;
        }
        i += length;
    }
    return -1;
}

}  // namespace

// Relies on the counts still describing the input before `bytes`. Say 65536 bytes came before, the
// last two being E2 82, and the new piece starts with 41: the search starts at E2 and finds it at
// 0, so the offset is 65536 - 2 + 0 = 65534, told as byte 65535.
QString CsvReader::notUtf8(const QByteArray& bytes) const {
    // From the start of the character the last piece may have left unended.
    qsizetype start = lastBytes_.size();
    while (start > 0 && (quint8(lastBytes_[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0 && quint8(lastBytes_[start - 1]) >= 0xC0) --start;
    const QByteArray seen = lastBytes_.mid(start) + bytes;
    const qsizetype at = firstInvalidUtf8(seen, ended_);
    const qsizetype inSeen = at < 0 ? lastBytes_.size() - start : at;
    const qint64 offset = bytesBefore_ - (lastBytes_.size() - start) + inSeen;
    const qint64 line = 1 + lineBreaksBefore_ + seen.left(inSeen).count('\n');
    // Guards the indexing below when the search has found no byte to name.
    if (inSeen >= seen.size()) {
        return QStringLiteral("line %1: the text near byte %2 of the input is not UTF-8 text")
            .arg(line)
            .arg(offset + 1);
    }
    return QStringLiteral("line %1: the byte 0x%2 (byte %3 of the input) is not UTF-8 text")
        .arg(line)
        .arg(QString::number(quint8(seen[inSeen]), 16).toUpper().rightJustified(2, u'0'))
        .arg(offset + 1);
}

// Returns false at the end of the input and on a fault alike; fault_ tells them apart and makes
// later calls return false too. Records from earlier blocks may have been handed out before a
// fault is met.
bool CsvReader::next(CsvRecord& record) {
    for (;;) {
        if (!fault_.isEmpty()) return false;
        if (parser_.take(record)) return true;
        if (parser_.failed()) {
            fault_ = QStringLiteral("line %1: %2").arg(parser_.errorLine()).arg(parser_.error());
            return false;
        }
        if (ended_) return false;
        QByteArray bytes(65536, Qt::Uninitialized);
        const qint64 got = input_.read(bytes.data(), bytes.size());
        if (got < 0) {
            fault_ = QStringLiteral("the read failed: %1").arg(input_.errorString());
            return false;
        }
        bytes.truncate(got);
        if (got == 0) {
            // Set before notUtf8 can be called, so that a character cut short by the end counts as
            // invalid. The loop then goes round once more to hand out what finish() completed.
            ended_ = true;
            const QString rest = decoder_(QByteArray());
            if (decoder_.hasError()) {
                fault_ = notUtf8(QByteArray());
                return false;
            }
            parser_.feed(rest);
            parser_.finish();
            continue;
        }
        const QString text = decoder_(bytes);
        if (decoder_.hasError()) {
            fault_ = notUtf8(bytes);
            return false;
        }
        // Updated only after the block has decoded, because notUtf8 needs the counts from before
        // it.
        bytesBefore_ += bytes.size();
        lineBreaksBefore_ += bytes.count('\n');
        lastBytes_ = bytes.right(3);
        parser_.feed(text);
    }
}

CsvText parseCsv(const QString& text) {
    CsvParser parser;
    parser.feed(text);
    parser.finish();
    CsvText result;
    // All or nothing: with an error no records are returned, not even those before it.
    if (parser.failed()) {
        result.errorLine = parser.errorLine();
        result.error = parser.error();
        return result;
    }
    CsvRecord record;
    while (parser.take(record)) result.records.push_back(std::move(record));
    return result;
}

void appendCsvField(QString& line, const QString& field) {
    const bool needsQuotes = field.contains(u',') || field.contains(u'"') ||
                             field.contains(u'\r') || field.contains(u'\n');
    if (!needsQuotes) {
        line += field;
        return;
    }
    QString quoted = field;
    // Doubled quotes are what the parser turns back into one: a"b,c is written as "a""b,c".
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    line += u'"';
    line += quoted;
    line += u'"';
}

// Adds no line break; ending the line is left to the caller.
QString csvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) line += u',';
        appendCsvField(line, fields[i]);
    }
    return line;
}

}  // namespace stervan::tool
