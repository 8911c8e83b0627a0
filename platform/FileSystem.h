#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/SystemNames.h"

namespace stervan {

// The file system, asked and changed by a file's name as the system spells
// it (see SystemNames.h): what is at a name, the names of a folder, files
// opened, made and removed.

// What the system says of an entry (a symbolic link followed, except for
// isSymLink, which is about the entry itself). Nothing is set when the name
// names nothing (a dangling link has only isSymLink).
struct FileStatus {
    bool exists = false;
    bool isFile = false;  // an ordinary file
    bool isFolder = false;
    bool isSymLink = false;
    qint64 size = 0;
    bool ownerMayWrite = false;  // the owner's write bit (Windows: not read-only)
    bool mayExecute = false;     // one of the execute bits (Windows: always)
    // A folder where only a file's owner may rename or remove it (POSIX: the
    // sticky bit; Windows: never told).
    bool onlyOwnersRemove = false;
};

FileStatus fileStatus(const QString& name);

// What tells one file from every other, whatever names it has now: its device
// and inode (POSIX), its volume's serial number and its file index (Windows).
// `known` is false when nothing is found at the name.
struct FileIdentity {
    bool known = false;
    quint64 volume = 0;
    quint64 file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `name` names now (a symbolic link followed).
FileIdentity fileIdentity(const QString& name);

// The entry exists, or is a link (dangling or not).
bool entryExists(const QString& name);

// `name` as an absolute, clean name ("/" separators on every platform, as
// Qt's), relative names taken from the current folder.
QString absoluteName(const QString& name);

// The absolute name of the folder that holds `name`.
QString folderOf(const QString& name);

// The last element of `name`.
QString lastElement(const QString& name);

// The absolute name a symbolic link points to; empty when `name` is no link.
QString symLinkTarget(const QString& name);

// Removes a file (not a folder). False, with the system's reason, when it
// cannot.
bool removeFile(const QString& name, QString* reason = nullptr);

// Makes the folder `name` (its parent must exist). False, with the system's
// reason, when it cannot.
bool makeFolder(const QString& name, QString* reason = nullptr);

// Makes the entries of `folder` durable: a file just made, renamed or
// removed there keeps its new name after a crash (POSIX: fsync on the
// folder). False, with the system's reason, when the system refuses. On
// Windows a rename is made durable by the rename itself: nothing to do.
bool syncFolder(const QString& folder, QString* reason = nullptr);

// The names of a folder's entries (not "." and ".."), hidden ones included,
// in the order the system gives them.
QStringList folderEntries(const QString& folder);

// Opens `file` on `name`: QIODevice::ReadOnly, ReadWrite, WriteOnly,
// optionally with NewOnly (made exclusively, never an existing file),
// ExistingOnly (never made) or Truncate. False, with the system's reason, when it cannot. On POSIX
// the file is opened from a descriptor: file.fileName() is then empty.
bool openFile(QFile& file, const QString& name, QIODevice::OpenMode mode, QString* reason);

// A file of a new name made from `pattern`, whose "XXXXXX" is replaced by six
// characters, opened for reading and writing; removed when the object goes,
// unless kept.
class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool open(const QString& pattern, QString* reason);
    QFileDevice& device();
    QString fileName() const;
    void keep();

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// The disk that holds `folder`: the bytes free on it for this user, and the
// folder it is mounted at (its root). Empty when the system does not say.
struct DiskSpace {
    bool known = false;
    qint64 bytesFree = 0;
    QString root;
};
DiskSpace diskSpace(const QString& folder);

}  // namespace stervan
