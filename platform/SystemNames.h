#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>

namespace stervan {

// File names as the system spells them.
//
// On POSIX a file name is a string of bytes, meant as UTF-8 but not always
// valid UTF-8 (a folder made by a program that wrote Windows-1252, or copied
// from an old disk). Qt reads every such byte as U+FFFD and cannot give the
// name back: the file is then out of reach. Here each byte that is not part of
// a valid UTF-8 sequence is kept as the lone surrogate U+DC80 + (byte - 0x80),
// and written back as that byte, so every name comes back as it was. A valid
// UTF-8 name reads exactly as Qt reads it.
//
// Every name of a file this program opens, lists, removes or starts goes
// through the queries below, which on POSIX ask the system with these bytes.
// On Windows names are UTF-16 already and the queries are Qt's.

// `bytes` read as a name: UTF-8, each byte of an invalid sequence kept as
// U+DC80 + (byte - 0x80).
QString fromSystemName(QByteArrayView bytes);

// The bytes of `name`: U+DC80 to U+DCFF give back their byte, everything else
// is UTF-8 (a lone surrogate of any other value as U+FFFD).
// toSystemName(fromSystemName(b)) == b for every byte string b.
QByteArray toSystemName(const QString& name);

// Whether `name` holds a byte kept by fromSystemName.
bool holdsForeignBytes(const QString& name);

// `name` with each kept byte shown as its Windows-1252 character (0xE9 as
// "é"), as text in the store that is not UTF-8 is shown; otherwise as it is.
QString readableName(const QString& name);

// readableName of `name` with native separators: a name in a message.
QString shownName(const QString& name);

// `bytes` read as Windows-1252: Latin-1, but for the printable characters the
// code page puts at 0x80 to 0x9F (its five unused codes stay control codes).
QString fromWindows1252(QByteArrayView bytes);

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

// Opens `file` on the process's standard input, its bytes as they come (on
// Windows not turned by text mode). False, with the reason, when it cannot.
bool openStandardInput(QFile& file, QString* reason);

// Called first in main: a standard input the process was started without
// (closed) is held open on the null device, so that no file opened later
// takes its place and is read as the input; openStandardInput then says that
// it is closed.
void holdClosedStandardInput();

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

// Starts `program` (an existing program file) with no arguments in
// `workingFolder`, on its own: it runs on when this process ends. On Windows
// its window opens in `showMode`. False, with the reason, when it cannot start.
bool startDetached(const QString& program, const QString& workingFolder, int showMode,
                   QString* reason);

// The program file of the running process as the system names it; empty when
// the system does not say (Qt's answer is then the one to use).
QString runningProgramFile();

// The process's arguments as the system gave them (argv's bytes on POSIX, the
// UTF-16 command line on Windows), the program's name first. Needs the
// application object on Windows.
QStringList systemArguments(int argc, char* argv[]);

}  // namespace stervan
