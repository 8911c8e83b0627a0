/*
 * Turns one query text into a QueryText, refusing with a DbError whatever falls outside the
 * accepted forms. The static parse builds a Parser, whose constructor already reads the first
 * token. From then on the grammar methods look only at that one token and call advance to replace
 * it once it is used up. The same name comparison decides what is a keyword and is open to
 * callers, and quoted goes the other way, from a name to SQL text.
 */
#include "QueryText.h"

#include "DbError.h"

namespace stervan {

namespace {

// The words of the forms; as bare names they are refused (a field so named is
// written in brackets).
const char* const kKeywords[] = {"SELECT", "FROM", "WHERE", "AND",   "ORDER",
                                 "BY",     "ASC",  "DESC",  "DELETE"};

// One lexical unit. A default Token is an End token, which is what advance leaves behind when the
// text runs out.
struct Token {
    enum class Type { End, Word, QuotedName, Literal, Symbol };
    Type type = Type::End;
    QString text;   // a word or name as written, a symbol's character
    Value literal;  // for Literal
    // Index of the token's first character, counted from 0; fail adds 1 when it tells the user.
    qsizetype position = 0;
};

// Gives '\0' for any character outside ASCII, so two different accented letters yield the same
// result; sameName has to rule that value out itself.
char asciiUpper(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 'a' + 'A');
    return u < 128 ? static_cast<char>(u) : '\0';
}

bool isKeyword(const QString& word) {
    for (const char* keyword : kKeywords) {
        if (QueryText::sameName(word, QString::fromLatin1(keyword))) return true;
    }
    return false;
}

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
// ASCII digits only, unlike isNamePart, which takes any Unicode number: what readNumber collects
// is then always text that the Qt conversions can read.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A recursive-descent parser with one token of lookahead. The accept methods consume the token
// only when it matches and otherwise leave it untouched; the expect methods fail instead.
class Parser {
public:
    explicit Parser(const QString& text) : text_(text) { advance(); }

    QueryText parse() {
        QueryText query;
        query.text = text_;
        // An empty text arrives here as an End token, matches neither keyword and is refused as
        // "expected SELECT or DELETE, at its end".
        if (acceptKeyword("SELECT")) {
            query.kind = QueryText::Kind::Select;
            if (acceptSymbol('*')) {
                query.allFields = true;
            } else {
                do {
                    query.fields << expectName("a field name or \"*\"");
                } while (acceptSymbol(','));
            }
            expectKeyword("FROM");
            query.table = expectName("a table name");
            if (acceptKeyword("WHERE")) {
                do {
                    QueryText::Condition condition;
                    condition.field = expectName("a field name");
                    expectSymbol('=');
                    condition.literal = expectLiteral();
                    query.conditions.push_back(std::move(condition));
                } while (acceptKeyword("AND"));
            }
            if (acceptKeyword("ORDER")) {
                expectKeyword("BY");
                do {
                    QueryText::SortKey key;
                    key.field = expectName("a field name");
                    if (acceptKeyword("DESC")) {
                        key.descending = true;
                    } else {
                        // The result is ignored because ASC is the default: the word is only
                        // consumed, and descending stays false.
                        acceptKeyword("ASC");
                    }
                    query.sortKeys.push_back(std::move(key));
                } while (acceptSymbol(','));
            }
        } else if (acceptKeyword("DELETE")) {
            query.kind = QueryText::Kind::Delete;
            // The star after DELETE is optional and changes nothing in the result.
            acceptSymbol('*');
            expectKeyword("FROM");
            query.table = expectName("a table name");
        } else {
            fail("expected SELECT or DELETE");
        }
        acceptSymbol(';');
        // Without this check a valid beginning would hide what follows it: "DELETE FROM t WHERE a
        // = 1" would be read as deleting from the whole of t. A second ";" is refused here too.
        if (token_.type != Token::Type::End) fail("expected the end of the text");
        return query;
    }

private:
    [[noreturn]] void fail(const QString& what) const {
        QString where;
        if (token_.type == Token::Type::End) {
            where = QStringLiteral("at its end");
        } else {
            where = QStringLiteral("at character %1 (\"%2\")")
                        .arg(token_.position + 1)
                        .arg(text_.mid(token_.position, 20));
        }
        // The three parts go in through a single arg call, so a "%2" inside the user's text is not
        // taken for a placeholder.
        throw DbError(QStringLiteral("The database engine does not understand the text \"%1\": "
                                     "%2, %3.")
                          .arg(text_, what, where));
    }

    // For failures while a token is still being read. At that point token_ is an End token or half
    // filled, and fail would say "at its end"; a Symbol token at the given position makes it quote
    // the offending characters instead.
    [[noreturn]] void failAt(qsizetype position, const QString& what) {
        token_ = Token{};
        token_.type = Token::Type::Symbol;
        token_.position = position;
        fail(what);
    }

    bool acceptKeyword(const char* keyword) {
        // Only a bare Word can be a keyword, so [from] or "from" remains usable as a name.
        if (token_.type == Token::Type::Word &&
            QueryText::sameName(token_.text, QString::fromLatin1(keyword))) {
            advance();
            return true;
        }
        return false;
    }
    void expectKeyword(const char* keyword) {
        if (!acceptKeyword(keyword)) fail(QStringLiteral("expected %1").arg(keyword));
    }
    bool acceptSymbol(char symbol) {
        if (token_.type == Token::Type::Symbol && token_.text == QChar::fromLatin1(symbol)) {
            advance();
            return true;
        }
        return false;
    }
    void expectSymbol(char symbol) {
        if (!acceptSymbol(symbol)) {
            fail(QStringLiteral("expected \"%1\"").arg(QChar::fromLatin1(symbol)));
        }
    }
    QString expectName(const QString& what) {
        const bool bare = token_.type == Token::Type::Word && !isKeyword(token_.text);
        if (!bare && token_.type != Token::Type::QuotedName) {
            fail(QStringLiteral("expected ") + what);
        }
        // Copied before advance, which overwrites token_.
        QString name = token_.text;
        advance();
        return name;
    }
    Value expectLiteral() {
        if (token_.type != Token::Type::Literal) {
            fail(QStringLiteral("expected a number or a quoted text"));
        }
        Value literal = token_.literal;
        advance();
        return literal;
    }

    // Reads the next token into token_.
    void advance() {
        const qsizetype n = text_.size();
        while (pos_ < n && text_[pos_].isSpace()) ++pos_;
        // Reset first, so that no text or literal of the previous token survives and running out
        // of text simply leaves End.
        token_ = Token{};
        token_.position = pos_;
        if (pos_ >= n) return;

        const QChar c = text_[pos_];
        if (isNameStart(c)) {
            const qsizetype start = pos_;
            while (pos_ < n && isNamePart(text_[pos_])) ++pos_;
            token_.type = Token::Type::Word;
            token_.text = text_.mid(start, pos_ - start);
        } else if (c == u'[') {
            // Brackets have no escape: the first "]" closes the name, so a name containing one
            // must be written in double quotes.
            const qsizetype close = text_.indexOf(u']', pos_ + 1);
            if (close < 0) failAt(pos_, QStringLiteral("a name in brackets is not closed"));
            if (close == pos_ + 1) failAt(pos_, QStringLiteral("a name in brackets is empty"));
            token_.type = Token::Type::QuotedName;
            token_.text = text_.mid(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
        } else if (c == u'"' || c == u'\'') {
            const qsizetype start = pos_;
            QString content = readQuoted(c);
            if (c == u'"') {
                // An empty name is refused, while '' in single quotes is a valid literal, the
                // empty text.
                if (content.isEmpty()) failAt(start, QStringLiteral("a quoted name is empty"));
                token_.type = Token::Type::QuotedName;
                token_.text = content;
            } else {
                token_.type = Token::Type::Literal;
                token_.literal = Value(content);
            }
        } else if (isDigit(c) ||
                   ((c == u'-' || c == u'+') && pos_ + 1 < n && isDigit(text_[pos_ + 1]))) {
            readNumber();
        } else if (c == u'*' || c == u',' || c == u'=' || c == u';') {
            token_.type = Token::Type::Symbol;
            token_.text = c;
            ++pos_;
        } else {
            failAt(pos_, QStringLiteral("unexpected character"));
        }
    }

    // A text between `quote` characters, a doubled quote standing for one.
    QString readQuoted(QChar quote) {
        const qsizetype start = pos_;
        const qsizetype n = text_.size();
        QString content;
        ++pos_;
        for (;;) {
            if (pos_ >= n) failAt(start, QStringLiteral("a quoted text is not closed"));
            if (text_[pos_] == quote) {
                // With 'it''s' the first inner quote is followed by another, so one quote is added
                // and both are skipped; the last quote has no partner and ends the text, giving
                // it's.
                if (pos_ + 1 < n && text_[pos_ + 1] == quote) {
                    content += quote;
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return content;
            }
            content += text_[pos_++];
        }
    }

    void readNumber() {
        const qsizetype start = pos_;
        const qsizetype n = text_.size();
        if (text_[pos_] == u'-' || text_[pos_] == u'+') ++pos_;
        while (pos_ < n && isDigit(text_[pos_])) ++pos_;
        bool decimal = false;
        if (pos_ < n && text_[pos_] == u'.') {
            ++pos_;
            if (pos_ >= n || !isDigit(text_[pos_])) {
                failAt(start, QStringLiteral("a number is cut short"));
            }
            while (pos_ < n && isDigit(text_[pos_])) ++pos_;
            decimal = true;
        }
        // Refuses "12abc", "1.2.3" and also "1e5", rather than splitting them into a number and a
        // separate token.
        if (pos_ < n && (isNamePart(text_[pos_]) || text_[pos_] == u'.')) {
            failAt(start, QStringLiteral("a number runs into other characters"));
        }
        const QString digits = text_.mid(start, pos_ - start);
        bool ok = false;
        token_.type = Token::Type::Literal;
        // The point decides the type: "5" becomes a 64-bit integer, "5.0" a double.
        // 9223372036854775808 is one above the largest qint64, so ok is false and the number is
        // refused, not rounded.
        if (decimal) {
            token_.literal = Value(digits.toDouble(&ok));
        } else {
            token_.literal = Value(digits.toLongLong(&ok));
        }
        if (!ok) failAt(start, QStringLiteral("a number is out of range"));
    }

    // A reference, not a copy: the text must outlive the parser, as it does in QueryText::parse,
    // where the parser is a temporary.
    const QString& text_;
    qsizetype pos_ = 0;
    Token token_;
};

}  // namespace

QueryText QueryText::parse(const QString& text) { return Parser(text).parse(); }

bool QueryText::sameName(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const char ua = asciiUpper(a[i]);
        // The characters differ here, so they can match only as the two cases of one letter A to
        // Z. "Id" equals "ID", but "é" and "É" differ.
        if (ua == '\0' || ua < 'A' || ua > 'Z' || ua != asciiUpper(b[i])) return false;
    }
    return true;
}

QByteArray QueryText::quoted(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    QByteArray result;
    result.reserve(utf8.size() + 2);
    result += '"';
    // Going byte by byte is sound, since in UTF-8 the byte of a double quote never occurs inside a
    // longer character. The name a"b becomes "a""b".
    for (const char c : utf8) {
        result += c;
        if (c == '"') result += '"';
    }
    result += '"';
    return result;
}

}  // namespace stervan
