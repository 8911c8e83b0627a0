#pragma once

#include <vector>

#include "platform/Database.h"
#include "platform/Value.h"
#include "store/StoreEdits.h"

namespace stervan::store {

// What changed in the store since the last close, against its default copy.
// The default copy is a byte copy of the store, so a row keeps its rowid in
// both: rows are matched by rowid.

// A model as one of the two files holds it; groupPosition -1 for a row of no
// group (its District then in `district`).
struct ModelState {
    qint64 rowId = 0;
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

// Every model added, removed or changed (its name, path or group) in `store`
// since `defaultCopy`, ordered by group position (rows of no group last), then
// name, then rowid; each file read as one state.
std::vector<ModelChange> diffStores(Database& defaultCopy, Database& store);

// What a revert did: the model as the store held it, and the path taken back.
struct Reverted {
    EditedModel model;
    Value restoredPath;
};

// Takes the default copy's path of the model back into the store, in one
// write transaction. Refused (EditRefused) when the model is not in the
// default copy (added since the last close).
Reverted revertPath(Database& store, Database& defaultCopy, const ModelAddress& address);

}  // namespace stervan::store
