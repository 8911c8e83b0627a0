#pragma once

#include <vector>

#include "platform/Database.h"
#include "platform/Value.h"
#include "store/StoreEdits.h"

namespace stervan::store {

// What changed in the store since the last close, against its default copy.
// The default copy is a byte copy of the store, so a row keeps its rowid in
// both; but a rowid is used again for a row added after the last one was
// removed. Rows are paired when their rowid and Index are the same and they
// keep their name or their group (a renamed model, or a moved one); any
// other row is a removal and an addition, so that a new model is never taken
// for a removed one.

// A model as one of the two files holds it; groupPosition -1 for a row of no
// group (its District then in `district`).
struct ModelState {
    qint64 rowId = 0;
    Value index;
    qint64 groupPosition = -1;
    Value group;
    Value district;
    Value name;
    Value path;
};

struct ModelChange {
    enum class Kind { Added, Removed, Changed };
    Kind kind = Kind::Changed;
    ModelState before;  // the default copy's (not for Added)
    ModelState after;   // the store's (not for Removed)
};

// A group added, removed or renamed: groups are paired by position (a group
// keeps its position; a new one is added after the last).
struct GroupChange {
    enum class Kind { Added, Removed, Renamed };
    Kind kind = Kind::Renamed;
    qint64 position = 0;
    Value before;  // its name in the default copy (not for Added)
    Value after;   // its name in the store (not for Removed)
};

struct StoreChanges {
    std::vector<GroupChange> groups;  // by position
    std::vector<ModelChange> models;
};

// Every group and every model added, removed or changed (its name, path or
// group) in `store` since `defaultCopy`, the models ordered by group position
// (rows of no group last), then name, then rowid; each file read as one
// state. Refused (EditRefused) when the default copy is not the store's (see
// requireSameSuite).
StoreChanges diffStores(Database& defaultCopy, Database& store);

// Refuses (EditRefused) a default copy that is not a copy of this store: one
// that has groups of which none is the store's group of that name at that
// position (another suite's default copy).
void requireSameSuite(Database& defaultCopy, Database& store);

// What a revert did: the model as the store held it, and the path taken back.
struct Reverted {
    EditedModel model;
    Value restoredPath;
    bool addedAgain = false;  // the model had been removed: its row is added again
};

// Takes the default copy's path of the model back into the store, in one
// write transaction; a model removed since the last close (none of that name
// in its group, one in the default copy's) is added again as it was, its
// Index kept when it is free. Refused (EditRefused) when the model is not in
// the default copy (added since the last close), or the default copy is not
// the store's.
Reverted revertPath(Database& store, Database& defaultCopy, const ModelAddress& address);

}  // namespace stervan::store
