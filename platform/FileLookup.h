#pragma once

#include <QString>
#include <Qt>

namespace stervan {

// The file-name lookup: the name (last element only) of the first ordinary file
// that matches `pathName`, or empty text. Folders, hidden files (the hidden
// attribute on Windows, a leading dot elsewhere), system files and special
// files (devices, pipes, sockets) never match. "*" and "?" are wildcards in the
// last element only; a path that ends in a separator stands for every ordinary
// file of that folder. Names compare as the platform compares them.
QString findFirstFile(const QString& pathName);

// The wildcard rule of the lookup's last element: "*" matches any run of
// characters, the empty run included, "?" exactly one character (a whole code
// point, or a surrogate without its partner); every other character, "["
// included, stands for itself. Runs in O(name * pattern) time at worst,
// without recursion.
bool matchesPattern(const QString& name, const QString& pattern,
                    Qt::CaseSensitivity cs = Qt::CaseSensitive);

}  // namespace stervan
