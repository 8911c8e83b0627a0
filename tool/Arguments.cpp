/*
 * Sorts the words after a command name into help, options and positional words in one pass, then
 * checks the number of positional words against the shape. A fault is kept as text for the caller,
 * not thrown.
 */
#include "tool/Arguments.h"

namespace stervan::tool {

Arguments::Arguments(const QStringList& words, const Shape& shape) {
    bool optionsEnded = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        // Only "--name", "-h" and "/?" (help, as of any Windows program) are
        // options: a word such as "-1" or "-X" is a group or a model name.
        if (!optionsEnded && word == u"/?") {
            help_ = true;
            continue;
        }
        // After "--" this also takes "--help", "/?" and "--" itself as plain words.
        if (optionsEnded || (!word.startsWith(u"--") && word != u"-h")) {
            positional_ << word;
            continue;
        }
        if (word == u"--") {
            optionsEnded = true;
            continue;
        }
        if (word == u"--help" || word == u"-h") {
            help_ = true;
            continue;
        }
        // Splits at the first equals sign: "--base=a=b" gives "--base" the value "a=b".
        const qsizetype equals = word.indexOf(u'=');
        const QString name = equals < 0 ? word : word.left(equals);
        // The scan goes on after a fault, so that a later request for help is still seen.
        if (!error_.isEmpty()) continue;  // the first fault is the one told
        if (given_.contains(name)) {
            error_ = QStringLiteral("%1 is given twice").arg(name);
        } else if (shape.flags.contains(name)) {
            if (equals >= 0) {
                error_ = QStringLiteral("%1 takes no value").arg(name);
            } else {
                given_.insert(name, QString());
            }
        } else if (shape.valueOptions.contains(name)) {
            if (equals >= 0) {
                given_.insert(name, word.mid(equals + 1));
            } else if (i + 1 < words.size()) {
                // Takes the next word whatever it looks like, and steps over it so that it is not
                // read again.
                given_.insert(name, words[++i]);
            } else {
                error_ = QStringLiteral("%1 needs a value").arg(name);
            }
        } else {
            error_ = QStringLiteral("unknown option %1").arg(name);
        }
    }
    if (!error_.isEmpty()) return;
    if (positional_.size() < shape.minPositional) {
        // With STORE and GROUP given to add-model the size is 2, and name 2 is NAME.
        const QString missing = positional_.size() < shape.positionalNames.size()
                                    ? shape.positionalNames[positional_.size()]
                                    : QStringLiteral("an argument");
        error_ = QStringLiteral("%1 is missing").arg(missing);
    } else if (positional_.size() > shape.maxPositional) {
        // The index of the first word too many: with a maximum of 4, the fifth word.
        error_ = QStringLiteral("too many arguments (from \"%1\" on)")
                     .arg(positional_[shape.maxPositional]);
    }
}

}  // namespace stervan::tool
