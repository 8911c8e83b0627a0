#include "store/Relink.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>

#include "platform/FieldRewrite.h"
#include "platform/FileLookup.h"
#include "platform/NativePaths.h"
#include "platform/SystemNames.h"
#include "store/CatalogPaths.h"
#include "store/Store.h"
#include "store/StoreAccess.h"

namespace stervan::store {

namespace {

bool isSeparator(QChar c) {
    return c == u'/' || (kNativeStyle == PathStyle::Windows && c == u'\\');
}

QString withoutEndSeparators(QString path) {
    while (!path.isEmpty() && isSeparator(path.back())) path.chop(1);
    return path;
}

qsizetype lastSeparator(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path[i])) return i;
    }
    return -1;
}

QString nameKey(const QString& name) {
    return kNameCase == Qt::CaseInsensitive ? name.toCaseFolded() : name;
}

bool hasWildcard(const QString& name) { return name.contains(u'*') || name.contains(u'?'); }

}  // namespace

// The files under the searched folder, by name as names compare.
class Relinker::FolderIndex {
public:
    explicit FolderIndex(const QString& folder) {
        for (const QString& file : filesUnder(folder, &unreadable_)) {
            const qsizetype cut = lastSeparator(file);
            files_.push_back({file.left(cut), file.mid(cut + 1)});
            byName_[nameKey(files_.back().name)].append(file);
        }
    }

    // The paths a broken path's last part may be stored as now, sorted.
    QStringList candidates(const QString& lastPart) const {
        QStringList found;
        if (!hasWildcard(lastPart)) {
            found = byName_.value(nameKey(lastPart));
        } else {
            // The pattern is kept, in every folder holding a file it matches.
            QSet<QString> folders;
            for (const File& file : files_) {
                if (matchesPattern(file.name, lastPart, kNameCase)) folders.insert(file.folder);
            }
            for (const QString& folder : folders) found << folder + separator() + lastPart;
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    const QStringList& unreadable() const { return unreadable_; }

private:
    struct File {
        QString folder;
        QString name;
    };
    std::vector<File> files_;
    QHash<QString, QStringList> byName_;
    QStringList unreadable_;
};

namespace {

QString shownList(const QStringList& names) {
    QStringList shown;
    for (const QString& name : names) shown << shownName(name);
    return shown.join(QStringLiteral(", "));
}

}  // namespace

// What the relink finds for one stored path: at most a change and a reason it
// stays broken (a Prefix change onto a path that names no file has both).
struct Relinker::Finding {
    enum class Kind { None, Change, Kept };
    Kind kind = Kind::None;
    QString newPath;
    bool broken = false;
    bool brokenAtNewPath = false;  // the path that names no file is newPath
    QString why;
};

Relinker::Relinker(const RelinkRequest& request)
    : request_(request),
      from_(withoutEndSeparators(request.from)),
      to_(withoutEndSeparators(request.to)),
      // Found files are stored whole: a relative folder would store them
      // relative to the folder the tool ran in, which the editor never reads.
      folder_(request.folder.isEmpty() ? QString()
                                       : QDir::toNativeSeparators(QDir::cleanPath(
                                             QDir(request.folder).absolutePath()))) {}

Relinker::~Relinker() = default;

Relinker::Finding Relinker::find(const Value& path) {
    Finding finding;
    if (path.isNull() || path.toText().isEmpty()) return finding;
    const QString stored = path.toName();
    const auto broken = [&](QString why, bool atNewPath = false) {
        finding.broken = true;
        finding.why = std::move(why);
        finding.brokenAtNewPath = atNewPath;
    };
    if (request_.kind == RelinkRequest::Kind::Prefix) {
        // Under the prefix: the prefix itself, or it and a separator.
        const QString text = trimSpaces(stored);
        const bool under = text.startsWith(from_, kNameCase) &&
                           (text.size() == from_.size() || isSeparator(text[from_.size()])) &&
                           !(from_.isEmpty() && text.isEmpty());
        if (under) {
            finding.newPath = to_ + text.mid(from_.size());
            finding.kind = Finding::Kind::Change;
            if (request_.force) return finding;
            const PathLookup found =
                lookUpStoredPath(Value(finding.newPath), request_.base, lookups_);
            if (found.namesFile) return finding;
            if (lookUpStoredPath(path, request_.base, lookups_).namesFile) {
                // A typing slip in the new prefix must not break a path that
                // works.
                finding.kind = Finding::Kind::Kept;
                return finding;
            }
            broken(QStringLiteral("the new path names no file either (looked for %1)")
                       .arg(shownName(found.lookedFor)),
                   true);
            return finding;
        }
        if (request_.force) return finding;  // nothing is looked up
        const PathLookup found = lookUpStoredPath(path, request_.base, lookups_);
        if (!found.namesFile) {
            broken(QStringLiteral("names no file (looked for %1) and is not under %2")
                       .arg(shownName(found.lookedFor), shownName(request_.from)));
        }
        return finding;
    }

    const PathLookup found = lookUpStoredPath(path, request_.base, lookups_);
    if (found.namesFile) return finding;  // named its file: stays as it is
    const QString lastPart = found.lookedFor.mid(lastSeparator(found.lookedFor) + 1);
    if (lastPart.isEmpty()) {
        broken(QStringLiteral("names a folder, not a file"));
        return finding;
    }
    if (!index_) {
        index_ = std::make_unique<FolderIndex>(folder_);
        whyGrew_ = !index_->unreadable().isEmpty();
    }
    const QStringList candidates = index_->candidates(lastPart);
    if (candidates.size() == 1) {
        finding.kind = Finding::Kind::Change;
        finding.newPath = candidates.front();
    } else if (candidates.isEmpty()) {
        broken(QStringLiteral("no file named %1 under %2")
                   .arg(readableName(lastPart), shownName(folder_)));
    } else {
        broken(QStringLiteral("%1 files of that name under %2, so none is chosen: %3")
                   .arg(candidates.size())
                   .arg(shownName(folder_), shownList(candidates)));
    }
    return finding;
}

QString Relinker::unreadableNote() const {
    // Not said, a file in there would seem to be missing.
    if (!index_ || index_->unreadable().isEmpty()) return {};
    return QStringLiteral(" (%1 could not be read)").arg(shownList(index_->unreadable()));
}

void Relinker::walk(Database& db, const std::function<void(const RelinkStep&)>& each, Order order) {
    whyGrew_ = false;
    RelinkModel model;
    // A group without models is a line with no path: nothing is found for it.
    const auto visit = [&](const ListedLine& line) {
        const Finding finding = find(line.path);
        if (finding.kind == Finding::Kind::None && !finding.broken) return;
        model = {line.rowId, line.groupPosition, line.group, line.name};
        if (finding.kind != Finding::Kind::None) {
            each({finding.kind == Finding::Kind::Kept ? RelinkStep::Kind::Kept
                                                      : RelinkStep::Kind::Change,
                  model,
                  line.path,
                  finding.newPath,
                  {}});
        }
        if (finding.broken) {
            const Value brokenPath = finding.brokenAtNewPath ? Value(finding.newPath) : line.path;
            each({RelinkStep::Kind::Broken, model, brokenPath, {}, finding.why + unreadableNote()});
        }
    };
    if (order == Order::Listing) {
        walkStoreListing(db, visit);
    } else {
        walkStoreRows(db, visit);
    }
}

qint64 Relinker::write(Database& db) {
    return rewriteField(db, QStringLiteral("Stervan"), QStringLiteral("Path"),
                        [&](const Value& path) -> std::optional<Value> {
                            Finding finding = find(path);
                            if (finding.kind != Finding::Kind::Change) return std::nullopt;
                            return Value(std::move(finding.newPath));
                        });
}

}  // namespace stervan::store
