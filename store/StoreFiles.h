#pragma once

#include <QString>

#include "platform/NativePaths.h"

namespace stervan::store {

// The store's file names, each formed by appending a fixed name to the
// application folder with the platform's separator.
inline const char kStoreName[] = "Stervan.mdb";
inline const char kDefaultFolderName[] = "Default";
inline const char kDefaultCopyName[] = "Default.mdb";
inline const char kCompanionBaseName[] = "grevask";

// The store: application folder, separator, "Stervan.mdb".
QString storeFile(const QString& appFolder, PathStyle style = kNativeStyle);
// The source of the back-up copy. The store spelled "Stervan.MDB" on Windows,
// where that is the same file; elsewhere the very name the store was opened by.
QString storeCopySource(const QString& appFolder, PathStyle style = kNativeStyle);
// The default copy: application folder, "Default", "Default.mdb".
QString defaultCopyFile(const QString& appFolder, PathStyle style = kNativeStyle);
// The companion program in the application folder.
QString companionFile(const QString& appFolder, PathStyle style = kNativeStyle);

}  // namespace stervan::store
