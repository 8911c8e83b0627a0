#include "tool/Csv.h"

namespace stervan::tool {

namespace {

bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

// Steps over one line break (CRLF counts as one) at `i`.
void skipLineBreak(const QString& text, qsizetype& i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    ++i;
}

}  // namespace

CsvText parseCsv(const QString& text) {
    CsvText result;
    const auto fail = [&result](int line, const QString& what) {
        result.records.clear();
        result.errorLine = line;
        result.error = what;
        return result;
    };

    const qsizetype n = text.size();
    qsizetype i = (n > 0 && text[0] == QChar(0xFEFF)) ? 1 : 0;
    int line = 1;
    while (i < n) {
        CsvRecord record;
        record.line = line;
        bool anyQuoted = false;
        for (;;) {
            QString field;
            if (i < n && text[i] == u'"') {
                anyQuoted = true;
                const int openedOn = line;
                ++i;
                for (;;) {
                    if (i >= n) {
                        return fail(openedOn, QStringLiteral("a quoted field is never closed"));
                    }
                    const QChar c = text[i];
                    if (c == u'"') {
                        if (i + 1 < n && text[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (isLineBreak(c)) {
                        const qsizetype from = i;
                        skipLineBreak(text, i);
                        field += text.mid(from, i - from);
                        ++line;
                        continue;
                    }
                    field += c;
                    ++i;
                }
                if (i < n && text[i] != u',' && !isLineBreak(text[i])) {
                    return fail(line, QStringLiteral("text follows the closing quote of a field"));
                }
            } else {
                while (i < n && text[i] != u',' && !isLineBreak(text[i])) {
                    if (text[i] == u'"') {
                        return fail(line,
                                    QStringLiteral("a quote inside a field that does not start "
                                                   "with one"));
                    }
                    field += text[i++];
                }
            }
            record.fields << field;
            if (i < n && text[i] == u',') {
                ++i;
                continue;
            }
            if (i < n) {
                skipLineBreak(text, i);
                ++line;
            }
            break;
        }
        const bool emptyLine =
            record.fields.size() == 1 && record.fields[0].isEmpty() && !anyQuoted;
        if (!emptyLine) result.records.push_back(std::move(record));
    }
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
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    line += u'"';
    line += quoted;
    line += u'"';
}

QString csvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) line += u',';
        appendCsvField(line, fields[i]);
    }
    return line;
}

}  // namespace stervan::tool
