#include "store/StoreFiles.h"

namespace stervan::store {

// Each name is the application folder followed by the separator and a fixed
// name. A folder at a root already ends in the separator and still gets one.

QString storeFile(const QString& appFolder, PathStyle style) {
    return appFolder + separator(style) + QLatin1String(kStoreName);
}

QString storeCopySource(const QString& appFolder, PathStyle style) {
    // Windows compares file names without regard to case, so "Stervan.MDB" is
    // the store itself; on a case-sensitive file system only the name the
    // store was opened by is sure to be that file.
    if (style == PathStyle::Windows) return appFolder + separator(style) + "Stervan.MDB";
    return storeFile(appFolder, style);
}

QString defaultCopyFile(const QString& appFolder, PathStyle style) {
    const QString sep = separator(style);
    return appFolder + sep + QLatin1String(kDefaultFolderName) + sep +
           QLatin1String(kDefaultCopyName);
}

QString companionFile(const QString& appFolder, PathStyle style) {
    return appFolder + separator(style) + executableName(QLatin1String(kCompanionBaseName), style);
}

}  // namespace stervan::store
