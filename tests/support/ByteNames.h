#pragma once

// Folders of names that are not valid UTF-8, made and removed by their bytes:
// Qt reaches neither (QTemporaryDir cannot remove such a folder).

#include <QByteArray>
#include <QFile>
#include <QString>

#ifndef _WIN32
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace stervan::testing {

// The name of a folder "<parent>/caf" + byte 0xE9 ("é" in Windows-1252).
inline QByteArray foreignFolderName(const QString& parent) {
    return QFile::encodeName(parent) + "/caf\xe9";
}

// Removes `folder` and everything in it, by their bytes.
inline void removeTree(const QByteArray& folder) {
    ::nftw(
        folder.constData(),
        [](const char* name, const struct stat*, int, struct FTW*) { return std::remove(name); },
        16, FTW_DEPTH | FTW_PHYS);
}

// A folder made by its bytes and removed with everything in it at the end.
class ForeignFolderGuard {
public:
    explicit ForeignFolderGuard(QByteArray folder) : folder_(std::move(folder)) {
        made_ = ::mkdir(folder_.constData(), 0755) == 0;
    }
    ~ForeignFolderGuard() {
        if (made_) removeTree(folder_);
    }
    ForeignFolderGuard(const ForeignFolderGuard&) = delete;
    ForeignFolderGuard& operator=(const ForeignFolderGuard&) = delete;
    bool made() const { return made_; }
    const QByteArray& bytes() const { return folder_; }

private:
    QByteArray folder_;
    bool made_ = false;
};

}  // namespace stervan::testing

#endif
