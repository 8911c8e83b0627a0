#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Database.h"
#include "platform/Recordset.h"
#include "platform/Value.h"

namespace stervan::store {

// A group position is a 16-bit number, so a store can address this many groups.
inline constexpr int kMaxGroups = 32768;

struct ListedModel {
    Value name;
    Value path;
    qint64 rowId = 0;  // the row's identity in table Stervan
};

struct ListedGroup {
    Value name;
    std::vector<ListedModel> models;  // in model-position order
};

// A row of table Stervan whose District names no group: the window never
// lists it, the first-run import and the back-up copy carry it along.
struct StrayModel {
    Value district;
    Value name;
    Value path;
    qint64 rowId = 0;
};

// What the window shows, group by group, and the rows it never shows.
struct StoreListing {
    std::vector<ListedGroup> groups;  // in group-position order
    std::vector<StrayModel> stray;    // in the order the whole-table query yields them
};

// The group names, read by the groups query as the window reads them.
std::vector<Value> readGroupNames(Database& db);

// The same, for a reading of the store's models by group: throws a Failure
// when the store holds more groups than positions can address.
std::vector<Value> readListedGroupNames(Database& db);

// The group a row of this District is listed in, of `groupCount` groups (the
// group whose models query finds the row), or -1 for a row of no group.
qint64 listedGroupPosition(const Value& district, qint64 groupCount);

// One line of what the window shows: a model of a group, a group without
// models (modelPosition -1, no name, no path), or a row of no group
// (groupPosition -1, its District as stored).
struct ListedLine {
    qint64 groupPosition = -1;
    Value group;
    Value district;
    qint64 modelPosition = -1;
    Value name;
    Value path;
    qint64 rowId = 0;
};

// Every line of what the window shows, handed to `each` one at a time as it
// is read, so that memory does not grow with the store: group by group in
// group-position order, each group's models in the order of its models query
// (or one line for a group without models), then the rows of no group in the
// whole-table query's order (rowid). Read as one state of the store (inside
// the caller's transaction, else a read transaction of its own). Throws a
// Failure when the store holds more groups than positions can address.
void walkStoreListing(Database& db, const std::function<void(const ListedLine&)>& each);

// Every row of table Stervan as a line of the listing, but in rowid order, with
// no model position (-1) and no line for a group without models: one plain
// pass over the table, for work whose outcome does not depend on the order
// (what the listing's lines add up to). Read as one state of the store, as
// walkStoreListing.
void walkStoreRows(Database& db, const std::function<void(const ListedLine&)>& each);

// The same lines, held: every group (with its models) and the rows of no group.
StoreListing readStoreListing(Database& db);

// How a command-line word names a group: by position or by exact name, or
// either (all digits is a position, anything else a name).
enum class GroupWord { Either, Position, Name };

// The group a word names. Read as either, digits that are both a position
// and the exact name of another group are refused as ambiguous, naming both
// groups; the caller says how to choose (GroupWord::Position or Name).
struct GroupChoice {
    qint16 position = -1;
    QString error;           // empty when `position` names the group
    bool ambiguous = false;  // the word is both a position and a name
};
class GroupLookup {
public:
    // `groupNames` in group-position order; kept by reference.
    explicit GroupLookup(const std::vector<Value>& groupNames);
    GroupChoice choose(const QString& given, GroupWord how = GroupWord::Either) const;

private:
    const std::vector<Value>& names_;
    qsizetype count_;                          // the positions that can be addressed
    QHash<QString, QList<qint16>> positions_;  // each name's positions, ascending
};

// The same, for one word.
GroupChoice chooseGroup(const std::vector<Value>& groupNames, const QString& given,
                        GroupWord how = GroupWord::Either);

struct NewModel {
    QString name;
    Value path;  // Null when the model has no path
    qint16 groupPosition = 0;
};

// Adds models to table Stervan one at a time, the group position as District,
// inside the caller's write transaction (begun before it read what the rows
// depend on). Index numbers the new rows on from the highest whole-number
// Index in the table (from 1 when none is above 0), the way a counter field
// would; it is read here, inside that transaction, so two processes adding
// at once never share a number. Memory does not grow with the table or with
// the rows added (but for a fixed 8 MiB when duplicates are looked for).
class ModelAppender {
public:
    // Reads the table once, a row at a time: the highest Index and, with
    // `findDuplicates`, which groups hold which names (for holdsModel).
    ModelAppender(Database& db, bool findDuplicates);
    ~ModelAppender();
    ModelAppender(const ModelAppender&) = delete;
    ModelAppender& operator=(const ModelAppender&) = delete;

    // Whether the group at `position` holds a model named `name` as the store
    // compares names (its Name field's own collation), the models added so
    // far included. Needs `findDuplicates`.
    bool holdsModel(qint16 position, const QString& name);
    // Adds the row. Throws a Failure when no Index is left to number it.
    void append(const NewModel& model);

private:
    struct Filter;
    Database& db_;
    qint64 next_ = 1;
    std::unique_ptr<Filter> filter_;
    std::unique_ptr<Recordset> rs_;  // the rows are added through it
};

// The same for a few models: in the caller's transaction when it holds one,
// else in one of its own, committed here.
void appendModels(Database& db, const std::vector<NewModel>& models);

// Runs `steps` in a read transaction of their own (one state of the store for
// every read), or in the caller's transaction when it holds one.
void inReadTransaction(Database& db, const std::function<void()>& steps);

// Runs `steps` in a write transaction of their own, committed when they
// return; on a failure rolled back, and the failure passed on.
void inWriteTransaction(Database& db, const std::function<void()>& steps);

}  // namespace stervan::store
