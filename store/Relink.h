#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/Database.h"
#include "platform/FileLookup.h"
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

// One finding of the relink about one model's path.
struct RelinkStep {
    enum class Kind {
        Change,  // the path is rewritten onto newPath
        // Prefix without force: a path under the prefix that names its file
        // while its rewritten form (newPath) names none, left as it is.
        Kept,
        // A path that names no file and that the relink leaves so (or
        // rewrites onto a path that names no file either: then a Change of
        // it comes first, and `path` is the new one): `why`, for the user.
        Broken,
    };
    Kind kind = Kind::Change;
    const RelinkModel& model;
    const Value& path;  // as stored (for Broken, the path that names no file)
    QString newPath;    // Change and Kept
    QString why;        // Broken
};

// What the relink would write, found model by model. With Search, a path is
// looked for as the editor's Save reads it; a path that names its file
// (relative ones included) stays as it is, a found file is stored as the
// editor stores a saved path (whole), and a name with several candidates is
// broken with each of them listed, not guessed; a relative FOLDER is read
// against the current folder. With Prefix, a path whose rewritten form names
// no file while it names its own is kept (unless `force`). Names compare as
// the platform compares them. A pattern ("*", "?") in a path's last part is
// kept: its candidates are the folders holding a file it matches.
//
// Nothing of the plan is held: each walk finds it again, so that memory does
// not grow with the store (the searched folder's names are read once, at the
// first path that needs them, and kept for every walk).
class Relinker {
public:
    explicit Relinker(const RelinkRequest& request);
    ~Relinker();
    Relinker(const Relinker&) = delete;
    Relinker& operator=(const Relinker&) = delete;

    // The order of a walk's steps: the store's listing's (groups by
    // position, each group's models in order, then the rows of no group),
    // or rowid order, a plain pass over the table, for what does not depend
    // on the order (the tables' widths, the counts).
    enum class Order { Listing, Rowid };

    // Hands every step to `each`, model by model in that order; read as one
    // state of the store (the caller's transaction, else a read transaction
    // of its own). Writes nothing.
    void walk(Database& db, const std::function<void(const RelinkStep&)>& each,
              Order order = Order::Listing);

    // Whether a Broken step's `why` may have grown during the last walk (the
    // searched folder was read in it and part of it could not be read, which
    // every such `why` then says): steps measured before then are shorter.
    bool whyGrewInLastWalk() const { return whyGrew_; }

    // Writes the change of every path the walk finds a Change for, in one
    // statement inside the caller's write transaction (begun before the
    // walks the user was shown, so that they show what is written). Returns
    // how many paths were written.
    qint64 write(Database& db);

private:
    class FolderIndex;
    struct Finding;
    Finding find(const Value& path);
    QString unreadableNote() const;

    RelinkRequest request_;
    QString from_, to_, folder_;
    FileLookupCache lookups_;
    std::unique_ptr<FolderIndex> index_;  // read at the first broken path
    bool whyGrew_ = false;
};

}  // namespace stervan::store
