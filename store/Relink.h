#pragma once

#include <QString>
#include <vector>

#include "platform/Database.h"
#include "platform/Value.h"

namespace stervan::store {

// Making the stored catalog paths name files again after a suite, or its
// catalog folder, moved.
struct RelinkRequest {
    enum class Kind {
        Prefix,  // every path under `from` rewritten onto `to`
        Search,  // every path naming no file: the one file of its name under `folder`
    };
    Kind kind = Kind::Prefix;
    QString from;    // Prefix: as stored, a separator at the end or not
    QString to;      // Prefix
    QString folder;  // Search
    QString base;    // the folder relative paths are read against (suiteBaseFolder)
    // Prefix: every path under `from` is rewritten and nothing is looked up,
    // also where the new path names no file and the old one does.
    bool force = false;
};

// A model as the relink shows it: its group (Null with groupPosition -1 for a
// row of no group) and its name.
struct RelinkModel {
    qint64 rowId = 0;
    qint64 groupPosition = -1;
    Value group;
    Value name;
};

struct RelinkChange {
    RelinkModel model;
    Value oldPath;
    QString newPath;
};

// A path that names no file and that the relink leaves so (or rewrites onto a
// path that names no file either): why, for the user.
struct StillBroken {
    RelinkModel model;
    Value path;
    QString why;
};

struct RelinkPlan {
    std::vector<RelinkChange> changes;  // in the order of the listing
    std::vector<StillBroken> broken;
    // Prefix without force: paths under the prefix that name their file while
    // their rewritten form (newPath) names none, left as they are.
    std::vector<RelinkChange> kept;
};

// What the relink would write, read from one state of the store; writes
// nothing. With Search, a path is looked for as the editor's Save reads it;
// a path that names its file (relative ones included) stays as it is, a
// found file is stored as the editor stores a saved path (whole), and a name
// with several candidates is listed among the broken with each of them, not
// guessed; a relative FOLDER is read against the current folder. With Prefix,
// a path whose rewritten form names no file while it names its own is kept
// (unless `force`). Names compare as the platform compares them. A pattern ("*", "?")
// in a path's last part is kept: its candidates are the folders holding a
// file it matches.
RelinkPlan planRelink(Database& db, const RelinkRequest& request);

// The same plan, made again inside one write transaction and written in it:
// each change's row takes its new path. Returns what was written. On a
// failure nothing is written.
RelinkPlan applyRelink(Database& db, const RelinkRequest& request);

}  // namespace stervan::store
