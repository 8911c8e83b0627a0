#pragma once

#include <QString>

namespace stervan {

// The file-name lookup: the name (last element only) of the first ordinary file
// that matches `pathName`, or empty text. Folders, hidden files (the hidden
// attribute on Windows, a leading dot elsewhere), system files and special
// files (devices, pipes, sockets) never match. "*" and "?" are wildcards in the
// last element only; a path that ends in a separator stands for every ordinary
// file of that folder. Names compare as the platform compares them.
QString FindFirstFile(const QString& pathName);

}  // namespace stervan
