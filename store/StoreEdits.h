#pragma once

#include <QString>
#include <QStringList>

#include "platform/Database.h"
#include "platform/Failure.h"
#include "platform/Value.h"
#include "store/Store.h"
#include "store/StoreAccess.h"

namespace stervan::store {

// Changes to one model or one group, each in one write transaction of its
// own; the names are looked up inside it, so what is changed is what was
// found.

// A refusal: a group or a model that is not there, a name that several
// share, a new name already taken. Nothing was written.
class EditRefused : public Failure {
public:
    explicit EditRefused(const QString& message, bool ambiguousGroup = false)
        : Failure(message), ambiguousGroup_(ambiguousGroup) {}
    // The group word is both a position and a name: say which is meant.
    bool ambiguousGroup() const { return ambiguousGroup_; }

private:
    bool ambiguousGroup_;
};

// A model by its group (as GroupLookup reads the word) and its name. The name
// is compared as the store's index compares it (letter case ignored for A to
// Z), an exact match first: two models of the group that match alike are
// refused as ambiguous, unless `position` (the model's position in its group,
// as the editor lists it) says which: the model there must answer to the name.
struct ModelAddress {
    QString group;
    GroupWord how = GroupWord::Either;
    QString model;
    qint64 position = -1;  // -1: by the name alone
};

// What an edit reached, for the message that tells it.
struct EditedModel {
    qint16 groupPosition = -1;
    Value group;
    Value name;  // as the store held it before the edit
    Value path;  // as the store held it before the edit
};

// The model the address names, found in the models query of its group:
// `rs` holds that query with the model's row current. Refused (EditRefused)
// when the group or the model is not there, or the name is ambiguous. Call it
// inside the transaction the change is written in.
struct FoundModel {
    EditedModel model;
    RecordsetPtr rs;
};
FoundModel findModel(Database& db, const ModelAddress& address);

// Writes `path` as the model's path.
EditedModel setModelPath(Database& db, const ModelAddress& address, const Value& path);
// Renames the model; refused when another model of its group has the name.
EditedModel renameModel(Database& db, const ModelAddress& address, const QString& newName);
// Deletes the model's row.
EditedModel removeModel(Database& db, const ModelAddress& address);

// A group's name as the store keeps it, by one rule wherever a name comes
// from: spaces at both ends left out; none (empty text, with `fault` saying
// why) when nothing else is left, or when it holds a control character (a
// tab, a line break, an escape), which the window's group box cannot show.
QString groupNameFrom(const QString& given, QString* fault);

// Adds a group after the last (its ID one above the highest), its name read
// by groupNameFrom; refused when that gives none, when a group has the name,
// or when no position is left. Returns its position.
qint16 addGroup(Database& db, const QString& name);
// Adds the groups after the last, in the order given (their IDs counting on
// from the highest), all or none in one write transaction; refused as
// addGroup refuses each, and when two of them share a name. Returns the
// position of the first (-1 when none is given).
qint16 addGroups(Database& db, const QStringList& names);
// Renames the group the word names; refused when another group has the name.
// Returns the group's position.
qint16 renameGroup(Database& db, const QString& group, GroupWord how, const QString& newName);

}  // namespace stervan::store
