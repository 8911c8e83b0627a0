/*
 * Turns the words of a command line into store addresses, names and files, and turns faults in
 * them into a message on the error stream and an exit status. The readers that answer with an
 * optional tell the fault themselves before they return nullopt, so their caller just stops;
 * helpOrUsage is the other way round, its nullopt meaning that the command goes on. ModelCommand
 * chains these steps: the words are parsed first, then checked by helpOrUsage, and then read as an
 * address. Edits go through runEdit, which makes a refusal by the store an exit status.
 */
#include "tool/ToolSupport.h"

#include "platform/FileSystem.h"
#include "platform/SystemNames.h"
#include "store/CatalogPaths.h"
#include "store/StoreEdits.h"
#include "store/StoreFiles.h"

#include <QDir>
#include <QStringDecoder>

#ifndef Q_OS_WIN
#include <langinfo.h>
#endif

namespace stervan::tool {

void tellFailure(Io& io, const QString& command, const QString& message) {
    io.err << kToolName << ' ' << command << ": " << message << '\n';
    io.err.flush();
}

void tellWarning(Io& io, const QString& command, const QString& message) {
    tellFailure(io, command, QStringLiteral("warning: ") + message);
}

std::optional<int> helpOrUsage(Io& io, const QString& command, const char* help,
                               const Arguments& args) {
    // Help goes before faults: when both hold, the help goes to the output stream and the status
    // is 0.
    if (args.helpWanted()) {
        io.out << help;
        return kExitOk;
    }
    if (!args.error().isEmpty()) return usageFault(io, command, args.error());
    return std::nullopt;
}

int usageFault(Io& io, const QString& command, const QString& message) {
    tellFailure(io, command, message);
    io.err << "Try '" << kToolName << ' ' << command << " --help'.\n";
    io.err.flush();
    return kExitFailure;
}

QString shown(const QString& file) { return shownName(file); }

QStringList groupWordFlags() {
    return {QStringLiteral("--by-position"), QStringLiteral("--by-name")};
}

std::optional<store::GroupWord> groupWordOf(Io& io, const QString& command, const Arguments& args) {
    const bool byPosition = args.has(QStringLiteral("--by-position"));
    const bool byName = args.has(QStringLiteral("--by-name"));
    if (byPosition && byName) {
        usageFault(io, command, QStringLiteral("give --by-position or --by-name, not both"));
        return std::nullopt;
    }
    // With neither flag the word stays open to both readings, which is the case where an edit may
    // be refused as ambiguous and runEdit adds how to say which.
    return byPosition ? store::GroupWord::Position
           : byName   ? store::GroupWord::Name
                      : store::GroupWord::Either;
}

std::optional<store::ModelAddress> modelAddressOf(Io& io, const QString& command,
                                                  const Arguments& args, int groupWord) {
    const std::optional<store::GroupWord> how = groupWordOf(io, command, args);
    if (!how) return std::nullopt;
    // The two words are indexed unchecked, so the arguments must have passed helpOrUsage with a
    // shape that demands them.
    store::ModelAddress address{args.positional()[groupWord], *how,
                                args.positional()[groupWord + 1]};
    const QString option = QString::fromLatin1(kPositionOption);
    if (args.has(option)) {
        bool ok = false;
        const QString given = args.value(option);
        address.position = given.toLongLong(&ok);
        // toLongLong takes a sign, so "+3" would read as 3 and is refused by its first character,
        // while "-1" falls to the range test. Text that is no number, or one too large, clears ok.
        // Whether the group has that many models is not checked here.
        if (!ok || address.position < 0 || given.startsWith(u'+')) {
            usageFault(io, command,
                       QStringLiteral("%1 takes a model position (0, 1, 2, ...), not \"%2\"")
                           .arg(option, given));
            return std::nullopt;
        }
    }
    return address;
}

namespace {

// The encoding the system's locale gives text in, when it is not UTF-8 (on
// Windows the arguments come as UTF-16: none). Asked of the C library, set
// from the environment by the application object.
QByteArray localeEncoding() {
#ifdef Q_OS_WIN
    return {};
#else
    // Copied at once, since later locale calls may overwrite the C library's buffer.
    const QByteArray codeset(nl_langinfo(CODESET));
    // Folds spellings for the comparison alone: "UTF-8" becomes "utf8" and "ANSI_X3.4-1968"
    // becomes "ansi_x3.41968". Another encoding is returned as the system spelled it, for the
    // decoder to look up.
    const QByteArray plain = codeset.toLower().replace('-', "");
    // The C locale's ASCII says nothing of bytes past 0x7F: this program
    // takes text as UTF-8 there, as it writes it.
    const bool utf8 =
        plain == "utf8" || plain == "ansi_x3.41968" || plain == "ascii" || plain == "usascii";
    return utf8 ? QByteArray() : codeset;
#endif
}

// The word with each byte that is no text spelled "\xE9".
QString spelledWithBytes(const QString& word) {
    QString spelled;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        // A proper pair is one character and is copied whole; otherwise its halves would be
        // spelled out as if they were stray bytes.
        if (c.isHighSurrogate() && i + 1 < word.size() && word.at(i + 1).isLowSurrogate()) {
            spelled += c;
            spelled += word.at(++i);
        } else if (c.isSurrogate()) {
            // A byte kept as it was, or a lone UTF-16 surrogate.
            const QByteArray byte = toSystemName(QString(c));
            spelled += byte.size() == 1
                           ? QStringLiteral("\\x") + QString::number(quint8(byte[0]), 16).toUpper()
                           : QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper();
        } else {
            spelled += c;
        }
    }
    return spelled;
}

// Whether the word holds a byte that is no text (or a lone surrogate).
bool holdsNoText(const QString& word) { return spelledWithBytes(word) != word; }

}  // namespace

std::optional<QString> nameWordOf(Io& io, const QString& command, const QString& what,
                                  const QString& word) {
    // A word that is already text is returned as it is, whatever the locale.
    if (!holdsNoText(word)) return word;
    const QByteArray encoding = localeEncoding();
    if (!encoding.isEmpty()) {
        QStringDecoder decoder(encoding.constData());
        if (decoder.isValid()) {
            // The whole word goes back to bytes and is decoded afresh, not just the stray ones: in
            // an ISO-8859-1 locale the bytes 63 61 66 E9 become "café". The error state is known
            // only after this call.
            const QString text = decoder(toSystemName(word));
            if (!decoder.hasError() && !holdsNoText(text)) return text;
        }
    }
    // The three texts are put in by one arg call, so a "%3" inside the user's word is not replaced
    // in turn.
    usageFault(
        io, command,
        QStringLiteral("%1 \"%2\" holds bytes that are not text in this system's encoding "
                       "(%3); give it as %3 text")
            .arg(what, spelledWithBytes(word),
                 encoding.isEmpty() ? QStringLiteral("UTF-8") : QString::fromLatin1(encoding)));
    return std::nullopt;
}

std::optional<QString> groupNameWordOf(Io& io, const QString& command, const QString& what,
                                       const QString& word) {
    const std::optional<QString> text = nameWordOf(io, command, what, word);
    if (!text) return std::nullopt;
    QString fault;
    const QString name = store::groupNameFrom(*text, &fault);
    if (!fault.isEmpty()) {
        usageFault(io, command, QStringLiteral("the new group name %1").arg(fault));
        return std::nullopt;
    }
    return name;
}

namespace {

Arguments::Shape modelCommandShape(const ModelWordsShape& shape) {
    // STORE, GROUP and MODEL make three, so one word in `after` gives 4. ModelCommand::after
    // counts from the same 3.
    const int count = 3 + int(shape.after.size());
    return {groupWordFlags() + shape.flags,
            QStringList{QString::fromLatin1(kPositionOption)} + shape.valueOptions, count, count,
            QStringList{shape.storeWord, QStringLiteral("GROUP"), QStringLiteral("MODEL")} +
                shape.after};
}

}  // namespace

// A caller must look at `done` first: when it is set, the address was not read and the positional
// words may be missing.
ModelCommand::ModelCommand(Io& io, const QString& command, const char* help,
                           const QStringList& words, const ModelWordsShape& shape)
    : args(words, modelCommandShape(shape)), io_(io), command_(command) {
    done = helpOrUsage(io, command, help, args);
    if (done) return;
    // GROUP is positional word 1, as STORE is word 0.
    const std::optional<store::ModelAddress> read = modelAddressOf(io, command, args, 1);
    if (!read) {
        done = kExitFailure;
        return;
    }
    address = *read;
}

// A refused change comes back from runEdit as a status, so the store is closed then too. Opening
// happens outside runEdit: an exception from there goes to the caller.
int ModelCommand::edit(const std::function<void(Database& db)>& change) const {
    store::DatabasePtr db = store::openStore(store());
    const int status = runEdit(io_, command_, [&] { change(*db); });
    store::closeStore(db);
    return status;
}

// For a folder both files are looked for inside it; for anything else, even a name that does not
// exist, the word is the store and the copy is looked for in the folder that holds it.
SuiteFiles suiteFilesOf(const QString& word) {
    const QString given = QDir::toNativeSeparators(word);
    if (fileStatus(given).isFolder) {
        return {store::storeFile(given), store::defaultCopyFile(given)};
    }
    return {given, store::defaultCopyFile(folderOf(given))};
}

std::optional<QString> baseFolderOf(Io& io, const QString& command, const Arguments& args,
                                    const QString& storeFile) {
    const QString option = QStringLiteral("--base");
    if (!args.has(option)) return store::suiteBaseFolder(storeFile);
    const QString given = args.value(option);
    if (!fileStatus(given).isFolder) {
        tellFailure(io, command,
                    QStringLiteral("the base folder %1 is not a folder").arg(shown(given)));
        return std::nullopt;
    }
    return store::baseFolderAsHeld(given);
}

// Only a refusal is caught; any other exception passes on to the caller.
int runEdit(Io& io, const QString& command, const std::function<void()>& edit) {
    try {
        edit();
        return kExitOk;
    } catch (const store::EditRefused& e) {
        tellFailure(
            io, command,
            e.message() + (e.ambiguousGroup() ? QString::fromLatin1(kSayWhichGroup) : QString()));
        return kExitFailure;
    }
}

}  // namespace stervan::tool
