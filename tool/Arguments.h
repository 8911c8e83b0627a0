#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace stervan::tool {

// The words that follow a command name: its options and its positional
// arguments. "--help" (or "-h") anywhere asks for the command's help; "--"
// makes every later word positional; "--name=value" and "--name value" are
// both accepted for an option that takes a value. Every other word that does
// not start with "--" is positional. "/?" asks for the help as well, as it
// does of Windows programs.
class Arguments {
public:
    struct Shape {
        QStringList flags;         // options without a value, e.g. "--csv"
        QStringList valueOptions;  // options with one value, e.g. "--groups"
        int minPositional = 0;
        int maxPositional = 0;
        QStringList positionalNames;  // for the messages, e.g. {"STORE", "FILE"}
    };

    Arguments(const QStringList& words, const Shape& shape);

    bool helpWanted() const { return help_; }
    // Empty when the words fit the shape, else what is wrong with them.
    const QString& error() const { return error_; }

    bool has(const QString& option) const { return given_.contains(option); }
    QString value(const QString& option) const { return given_.value(option); }
    const QStringList& positional() const { return positional_; }

private:
    bool help_ = false;
    QString error_;
    QHash<QString, QString> given_;
    QStringList positional_;
};

}  // namespace stervan::tool
