#include "store/CatalogPaths.h"

#include <QDir>

#include "platform/FileSystem.h"
#include "platform/NativePaths.h"

namespace stervan::store {

QString suiteBaseFolder(const QString& storeFile) {
    return parentFolder(QDir::toNativeSeparators(folderOf(storeFile)));
}

QString baseFolderAsHeld(const QString& folder) {
    QString base = QDir::toNativeSeparators(absoluteName(folder));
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
    found.namesFile =
        lastPartNamed(found.lookedFor) && !lookups.findFirstFile(found.lookedFor).isEmpty();
    if (!found.namesFile) found.why = lookupFailure(found.lookedFor);
    return found;
}

}  // namespace stervan::store
