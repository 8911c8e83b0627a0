#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "Value.h"

namespace stervan {

// One text sent to the engine, read into its parts. The forms understood, in
// any letter case, with an optional ";" at the end:
//
//   SELECT (* | field[, field...]) FROM table
//       [WHERE field = literal [AND field = literal ...]]
//       [ORDER BY field [ASC|DESC][, field [ASC|DESC]...]]
//   DELETE [*] FROM table
//
// A literal is a whole number or a decimal number, either with a sign, or a
// text in single quotes ('' stands for one quote). A name is bare (letters,
// digits, "_"; not one of the words above) or written in [brackets] or
// "double quotes". Anything else is refused, never guessed at.
class QueryText {
public:
    enum class Kind { Select, Delete };

    struct Condition {
        QString field;
        Value literal;
    };
    struct SortKey {
        QString field;
        bool descending = false;
    };

    // Reads `text`; a text outside the forms above fails with a DbError that
    // quotes it and says where it stopped making sense.
    static QueryText parse(const QString& text);

    // Names match as SQLite matches them: letter case ignored for A to Z.
    static bool sameName(const QString& a, const QString& b);
    // `name` as a quoted SQL identifier, for the statements the layer builds.
    static QByteArray quoted(const QString& name);

    QString text;  // as given
    Kind kind = Kind::Select;
    QString table;
    bool allFields = false;  // "*"
    QStringList fields;      // as written, when not "*"
    std::vector<Condition> conditions;
    std::vector<SortKey> sortKeys;
};

}  // namespace stervan
