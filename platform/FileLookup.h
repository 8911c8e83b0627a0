#pragma once

#include <QString>
#include <QStringList>
#include <Qt>
#include <map>
#include <memory>

namespace stervan {

// The file-name lookup: the name (last element only) of the first ordinary file
// that matches `pathName`, or empty text. Folders, hidden files (the hidden
// attribute on Windows, a leading dot elsewhere), system files and special
// files (devices, pipes, sockets) never match. "*" and "?" are wildcards in the
// last element only; a path that ends in a separator stands for every ordinary
// file of that folder. Names compare as the platform compares them.
// A path that holds a NUL character names no file.
//
// `attributes` widens what is seen, as the system's own lookup is asked:
// vbHidden adds hidden files, vbSystem system files (on Linux, where a file
// has no such attributes, vbHidden adds the names with a leading dot). The
// store and the default copy are looked up with both: a file that is there is
// the store, whatever its attributes; a catalog file is looked up without.
enum LookupAttributes : int { vbNormal = 0, vbHidden = 2, vbSystem = 4 };
QString findFirstFile(const QString& pathName, int attributes = vbNormal);

// The same lookup for many paths in one run: each folder a wildcard (or a
// folder path) is matched in is read once, at its first such lookup, and its
// names kept in the lookup's order, so that a thousand patterns in one folder
// cost one reading of it. The answers are findFirstFile's, as long as the
// folders do not change meanwhile. A name without wildcards is asked of the
// system each time.
// Why the lookup of `pathName` could not be answered: empty when the system
// answered it (a name that is not there included), otherwise what could not
// be read and the system's reason ("/x/y cannot be read: Permission denied"),
// which a lookup of its own turns into "no file".
QString lookupFailure(const QString& pathName);

class FileLookupCache {
public:
    FileLookupCache();
    ~FileLookupCache();
    FileLookupCache(const FileLookupCache&) = delete;
    FileLookupCache& operator=(const FileLookupCache&) = delete;

    QString findFirstFile(const QString& pathName);

private:
    struct Folder;
    std::map<QString, std::unique_ptr<Folder>> folders_;  // by the folder as written
};

// Every ordinary file under `folder` and the folders below it that the lookup
// would see (no hidden file; hidden folders and links to folders are not
// entered), as full names with the platform's separators, in no set order.
// Folders it may not read are passed over; `unreadable` gets `folder` when it
// cannot be listed, or the entry at which a listing failed (the walk ends).
QStringList filesUnder(const QString& folder, QStringList* unreadable = nullptr);

// The wildcard rule of the lookup's last element: "*" matches any run of
// characters, the empty run included, "?" exactly one character (a whole code
// point, or a surrogate without its partner); every other character, "["
// included, stands for itself. Runs in O(name * pattern) time at worst,
// without recursion.
bool matchesPattern(const QString& name, const QString& pattern,
                    Qt::CaseSensitivity cs = Qt::CaseSensitive);

}  // namespace stervan
