#pragma once

// Windows file attributes for the tests that set them (hidden, system,
// read-only). Windows only: elsewhere a file has no such attributes.
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QDir>
#include <QString>

#include "platform/WindowsApi.h"

namespace stervan::testing {

inline bool setFileAttributes(const QString& file, DWORD attributes) {
    return SetFileAttributesW(QDir::toNativeSeparators(file).toStdWString().c_str(), attributes);
}

inline DWORD fileAttributes(const QString& file) {
    return GetFileAttributesW(QDir::toNativeSeparators(file).toStdWString().c_str());
}

}  // namespace stervan::testing
#endif
