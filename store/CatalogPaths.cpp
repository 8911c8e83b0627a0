/*
 * Resolves a catalog path against a base folder and tells whether a file answers to it. The base
 * comes from suiteBaseFolder or baseFolderAsHeld; lookUpStoredPath joins the two and records the
 * outcome in a PathLookup. whyNoFile words the reason, and its answers hold only for a lookup
 * whose namesFile is false.
 */
#include "store/CatalogPaths.h"

#include <QDir>

#include "platform/FileLookup.h"
#include "platform/FileSystem.h"
#include "platform/NativePaths.h"

namespace stervan::store {

QString suiteBaseFolder(const QString& storeFile) {
    return parentFolder(QDir::toNativeSeparators(folderOf(storeFile)));
}

QString baseFolderAsHeld(const QString& folder) {
    QString base = QDir::toNativeSeparators(absoluteName(folder));
    // A root loses its separator too: "/" becomes "", the form suiteBaseFolder gives.
    if (base.endsWith(separator())) base.chop(1);
    return base;
}

QString pathAsSaved(const QString& typed, const QString& base) {
    return resolveSavePath(trimSpaces(typed), base);
}

PathLookup lookUpStoredPath(const Value& path, const QString& base, FileLookupCache& lookups) {
    PathLookup found;
    // A path stored in bytes that are not UTF-8 is looked for by those bytes.
    found.lookedFor = pathAsSaved(path.toName(), base);
    // The last part is tested first, so a path without one never reaches the search.
    found.namesFile =
        lastPartNamed(found.lookedFor) && !lookups.findFirstFile(found.lookedFor).isEmpty();
    if (!found.namesFile) found.why = lookupFailure(found.lookedFor);
    return found;
}

QString whyNoFile(const PathLookup& found) {
    if (!found.why.isEmpty()) return found.why;
    const QString& name = found.lookedFor;
    if (name.endsWith(u'/') || name.endsWith(separator()))
        return QStringLiteral("it ends in a separator");
    if (name.contains(QChar(u'\0'))) return QStringLiteral("it holds a NUL character");
    const QString last = lastElement(name);
    if (last.contains(u'*') || last.contains(u'?')) {
        // The plain lookup has already found nothing, so a match gained by adding these attributes
        // must be hidden or system.
        return findFirstFile(name, vbHidden | vbSystem).isEmpty()
                   ? QStringLiteral("no file matches it")
                   : QStringLiteral("only hidden or system files match it");
    }
    const FileStatus status = fileStatus(name);
    if (!status.exists) return QStringLiteral("there is no such file");
    if (status.isFolder) return QStringLiteral("it is a folder");
    // An ordinary file here was passed over by the lookup, which leaves its attributes as the
    // cause.
    if (status.isFile) return QStringLiteral("it is a hidden or system file");
    return QStringLiteral("it is not an ordinary file (a device, a pipe or a socket)");
}

}  // namespace stervan::store
