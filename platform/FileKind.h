#pragma once

#include <QString>

namespace stervan {

// Whether the file starts as a Jet database file does (Jet 3, Jet 4, or the
// later ACE kind): a 4-byte version, then the format's name. Reads 19 bytes.
// Call it only on a file no connection of this process has open: closing the
// handle it reads through would drop that connection's locks (POSIX).
bool isJetDatabaseFile(const QString& file);

}  // namespace stervan
