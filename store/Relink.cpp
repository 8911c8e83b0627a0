#include "store/Relink.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>

#include "platform/FileLookup.h"
#include "platform/NativePaths.h"
#include "platform/Recordset.h"
#include "platform/SystemNames.h"
#include "store/CatalogPaths.h"
#include "store/Queries.h"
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

// The files under the searched folder, by name as names compare.
class FolderIndex {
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

QString shownList(const QStringList& names) {
    QStringList shown;
    for (const QString& name : names) shown << shownName(name);
    return shown.join(QStringLiteral(", "));
}

RelinkPlan planIn(Database& db, const RelinkRequest& request) {
    const StoreListing listing = readStoreListing(db);
    RelinkPlan plan;
    FileLookupCache lookups;
    std::unique_ptr<FolderIndex> index;  // read at the first broken path
    const QString from = withoutEndSeparators(request.from);
    const QString to = withoutEndSeparators(request.to);
    // Found files are stored whole: a relative folder would store them
    // relative to the folder the tool ran in, which the editor never reads.
    const QString folder =
        request.folder.isEmpty()
            ? QString()
            : QDir::toNativeSeparators(QDir::cleanPath(QDir(request.folder).absolutePath()));

    const auto consider = [&](const RelinkModel& model, const Value& path) {
        if (path.isNull() || path.toText().isEmpty()) return;
        const QString stored = path.toName();
        if (request.kind == RelinkRequest::Kind::Prefix) {
            // Under the prefix: the prefix itself, or it and a separator.
            const QString text = trimSpaces(stored);
            const bool under = text.startsWith(from, kNameCase) &&
                               (text.size() == from.size() || isSeparator(text[from.size()])) &&
                               !(from.isEmpty() && text.isEmpty());
            if (under) {
                const QString newPath = to + text.mid(from.size());
                if (request.force) {
                    plan.changes.push_back({model, path, newPath});
                    return;
                }
                const PathLookup found = lookUpStoredPath(Value(newPath), request.base, lookups);
                if (found.namesFile) {
                    plan.changes.push_back({model, path, newPath});
                } else if (lookUpStoredPath(path, request.base, lookups).namesFile) {
                    // A typing slip in the new prefix must not break a path
                    // that works.
                    plan.kept.push_back({model, path, newPath});
                } else {
                    plan.changes.push_back({model, path, newPath});
                    plan.broken.push_back(
                        {model, Value(newPath),
                         QStringLiteral("the new path names no file either (looked for %1)")
                             .arg(shownName(found.lookedFor))});
                }
                return;
            }
            if (request.force) return;  // nothing is looked up
            const PathLookup found = lookUpStoredPath(path, request.base, lookups);
            if (!found.namesFile) {
                plan.broken.push_back(
                    {model, path,
                     QStringLiteral("names no file (looked for %1) and is not under %2")
                         .arg(shownName(found.lookedFor), shownName(request.from))});
            }
            return;
        }

        const PathLookup found = lookUpStoredPath(path, request.base, lookups);
        if (found.namesFile) return;  // named its file: stays as it is
        const QString lastPart = found.lookedFor.mid(lastSeparator(found.lookedFor) + 1);
        if (lastPart.isEmpty()) {
            plan.broken.push_back({model, path, QStringLiteral("names a folder, not a file")});
            return;
        }
        if (!index) index = std::make_unique<FolderIndex>(folder);
        const QStringList candidates = index->candidates(lastPart);
        if (candidates.size() == 1) {
            plan.changes.push_back({model, path, candidates.front()});
        } else if (candidates.isEmpty()) {
            plan.broken.push_back({model, path,
                                   QStringLiteral("no file named %1 under %2")
                                       .arg(readableName(lastPart), shownName(folder))});
        } else {
            plan.broken.push_back(
                {model, path,
                 QStringLiteral("%1 files of that name under %2, so none is chosen: %3")
                     .arg(candidates.size())
                     .arg(shownName(folder), shownList(candidates))});
        }
    };

    for (size_t g = 0; g < listing.groups.size(); ++g) {
        const ListedGroup& group = listing.groups[g];
        for (const ListedModel& m : group.models) {
            consider({m.rowId, qint64(g), group.name, m.name}, m.path);
        }
    }
    for (const StrayModel& m : listing.stray) consider({m.rowId, -1, Value(), m.name}, m.path);
    if (index && !index->unreadable().isEmpty()) {
        // Not said, a file in there would seem to be missing.
        for (StillBroken& broken : plan.broken) {
            broken.why +=
                QStringLiteral(" (%1 could not be read)").arg(shownList(index->unreadable()));
        }
    }
    return plan;
}

}  // namespace

RelinkPlan planRelink(Database& db, const RelinkRequest& request) {
    // One state of the store for the whole plan.
    RelinkPlan plan;
    inReadTransaction(db, [&] { plan = planIn(db, request); });
    return plan;
}

RelinkPlan applyRelink(Database& db, const RelinkRequest& request) {
    RelinkPlan plan;
    inWriteTransaction(db, [&] {
        plan = planIn(db, request);
        if (plan.changes.empty()) return;
        QHash<qint64, QString> newPaths;
        for (const RelinkChange& change : plan.changes) {
            newPaths.insert(change.model.rowId, change.newPath);
        }
        RecordsetPtr rs = db.OpenRecordset(QString::fromLatin1(kWholeTableQuery));
        const QString pathField = rs->Fields(QStringLiteral("Path")).name();
        for (; !rs->Eof(); rs->MoveNext()) {
            const auto found = newPaths.constFind(rs->rowId());
            if (found == newPaths.constEnd()) continue;
            rs->Edit();
            rs->Fields(pathField) = Value(*found);
            rs->Update();
        }
        rs->Close();
    });
    return plan;
}

}  // namespace stervan::store
