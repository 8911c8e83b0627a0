#include "tool/ToolSupport.h"

#include "platform/FileSystem.h"
#include "platform/SystemNames.h"
#include "store/CatalogPaths.h"
#include "store/StoreEdits.h"
#include "store/StoreFiles.h"

#include <QDir>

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
    return byPosition ? store::GroupWord::Position
           : byName   ? store::GroupWord::Name
                      : store::GroupWord::Either;
}

std::optional<store::ModelAddress> modelAddressOf(Io& io, const QString& command,
                                                  const Arguments& args, int groupWord) {
    const std::optional<store::GroupWord> how = groupWordOf(io, command, args);
    if (!how) return std::nullopt;
    store::ModelAddress address{args.positional()[groupWord], *how,
                                args.positional()[groupWord + 1]};
    const QString option = QString::fromLatin1(kPositionOption);
    if (args.has(option)) {
        bool ok = false;
        const QString given = args.value(option);
        address.position = given.toLongLong(&ok);
        if (!ok || address.position < 0 || given.startsWith(u'+')) {
            usageFault(io, command,
                       QStringLiteral("%1 takes a model position (0, 1, 2, ...), not \"%2\"")
                           .arg(option, given));
            return std::nullopt;
        }
    }
    return address;
}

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
