#pragma once

#include <QString>

#include "platform/FileLookup.h"
#include "platform/Value.h"

namespace stervan::store {

// The catalog paths of the store as the editor reads and saves them.

// The folder the editor reads the relative paths of the store `storeFile`
// against: the parent of the store's folder, native separators, a root spelt
// without its own ("/" is "", "C:\" is "C:").
QString suiteBaseFolder(const QString& storeFile);

// A folder the user gave in place of that base, held as the editor holds its
// own (absolute, native separators, none at the end).
QString baseFolderAsHeld(const QString& folder);

// A path as the editor's Save stores it: spaces at both ends left out, read
// against `base` unless it is whole.
QString pathAsSaved(const QString& typed, const QString& base);

// Where the editor looks for the file a stored path names, and whether it
// finds one: by the Save's rule (the lookup's, and no file for a path that is
// empty or ends in a separator). `why` says what the system would not let
// the lookup read, when that is why no file was found.
struct PathLookup {
    QString lookedFor;
    bool namesFile = false;
    QString why;
};
PathLookup lookUpStoredPath(const Value& path, const QString& base, FileLookupCache& lookups);

// Why a path the lookup found no file for names none, in a few words: what
// the system would not let be read, else "there is no such file", "it is a
// folder", "it is a hidden or system file", "it is not an ordinary file (a
// device, a pipe or a socket)", "it ends in a separator", or of a pattern
// "no file matches it" or "only hidden or system files match it".
QString whyNoFile(const PathLookup& found);

}  // namespace stervan::store
