/*
 * Compares a store with its default copy, and puts one model's path, or a removed model's row,
 * back from that copy. Both jobs turn rows into ModelState values and pair them in two stages: by
 * rowid first, then by Index, name and District among the rows left over. diffStores merges the
 * two tables in rowid order, so that it need not hold them whole, while revertPath loads the
 * states of both files to find one row's partner. Both first refuse files whose groups do not
 * match at all. Writes go to the store alone, inside one write transaction.
 */
#include "store/StoreDiff.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "platform/Failure.h"
#include "platform/QueryText.h"
#include "platform/Recordset.h"
#include "platform/SystemNames.h"
#include "store/Queries.h"
#include "store/Store.h"
#include "store/StoreAccess.h"

namespace stervan::store {

namespace {

// The result follows the listing: the groups by position, then the rows of no group. pairLeftRows
// depends on that order when several rows fit equally well.
std::vector<ModelState> statesOf(Database& db) {
    std::vector<ModelState> states;
    // The listing carries no Index, so the table is read twice and the two readings are joined by
    // rowid. One transaction around both keeps rows from appearing or vanishing in between; inside
    // a caller's transaction, as in revertPath, they join that one.
    inReadTransaction(db, [&] {
        // Every row's Index, for the pairing.
        QHash<qint64, Value> indexes;
        RecordsetPtr rs =
            db.OpenRecordset(QString::fromLatin1(kWholeTableQuery), RecordsetType::ForwardOnly);
        const FieldRef index = rs->Fields(QStringLiteral("Index"));
        for (; !rs->Eof(); rs->MoveNext()) indexes.insert(rs->rowId(), index.value());
        rs->Close();
        const StoreListing listing = readStoreListing(db);
        for (size_t g = 0; g < listing.groups.size(); ++g) {
            const ListedGroup& group = listing.groups[g];
            for (const ListedModel& m : group.models) {
                // District is rebuilt from the group position instead of taken as stored, so rows
                // of one group compare equal however their District is written. StateReader::read
                // does the same.
                states.push_back({m.rowId, indexes.value(m.rowId), qint64(g), group.name,
                                  Value(qint64(g)), m.name, m.path});
            }
        }
        for (const StrayModel& m : listing.stray) {
            states.push_back(
                {m.rowId, indexes.value(m.rowId), -1, Value(), m.district, m.name, m.path});
        }
    });
    return states;
}

// Whether the store's row is the default copy's row, changed or not.
bool paired(const ModelState& before, const ModelState& after) {
    // The rowid alone proves nothing, since a new row can take a removed row's rowid. With the
    // Index equal too, either name or District may differ: a model renamed in group 2, or moved
    // from group 2 to 3 under its old name, still pairs; one both renamed and moved does not.
    return before.rowId == after.rowId && before.index == after.index &&
           (before.name == after.name || before.district == after.district);
}

// For each row of the store left unpaired by rowid, the default copy's row
// left so that it is (or -1 for none): a row with the same Index, name and
// group (a model taken back with a new rowid), the first of them in `before`'s
// order.
std::vector<qsizetype> pairLeftRows(const std::vector<ModelState>& before,
                                    const std::vector<ModelState>& after,
                                    const std::vector<bool>& taken = {}) {
    std::vector<qsizetype> pairs(after.size(), -1);
    // The kinds of Index and name are part of the key, so values of different kinds stay apart
    // even when their text is equal. The separator keeps neighbouring parts from running together:
    // "1" and "23" would otherwise read like "12" and "3".
    const auto key = [](const ModelState& state) {
        return QStringList{QString::number(int(state.index.kind())), state.index.toText(),
                           QString::number(int(state.name.kind())), state.name.toText(),
                           state.district.toText()}
            .join(QChar(0x1f));
    };
    QHash<QString, QList<size_t>> left;
    for (size_t i = 0; i < before.size(); ++i) {
        // Rows beyond the end of `taken` count as free, so the default empty vector leaves all of
        // `before` available. A Null Index is skipped here and in the loop below, as it identifies
        // no row.
        const bool isTaken = i < taken.size() && taken[i];
        if (!isTaken && !before[i].index.isNull()) left[key(before[i])].append(i);
    }
    if (left.isEmpty()) return pairs;
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i].index.isNull()) continue;
        const auto found = left.find(key(after[i]));
        if (found == left.end() || found->isEmpty()) continue;
        // Taking the row off the list keeps it from being paired twice. If rows 4 and 9 of
        // `before` share a key with three rows of `after`, the first two get 4 and 9 and the third
        // stays at -1.
        pairs[i] = qsizetype(found->takeFirst());
    }
    return pairs;
}

// For each row of the store, the default copy's row it is (or -1 for none):
// first by rowid (see paired), then, among the rows left, as pairLeftRows.
std::vector<qsizetype> pairRows(const std::vector<ModelState>& before,
                                const std::vector<ModelState>& after) {
    QHash<qint64, size_t> beforeByRowid;
    for (size_t i = 0; i < before.size(); ++i) beforeByRowid.insert(before[i].rowId, i);
    std::vector<qsizetype> pairs(after.size(), -1);
    std::vector<bool> taken(before.size(), false);
    std::vector<ModelState> leftAfter;
    std::vector<size_t> leftAt;
    // Every rowid pair is settled before the second stage starts, so a row that still has its own
    // partner cannot be claimed by another row with the same key.
    for (size_t i = 0; i < after.size(); ++i) {
        const auto found = beforeByRowid.constFind(after[i].rowId);
        if (found != beforeByRowid.constEnd() && paired(before[*found], after[i])) {
            pairs[i] = qsizetype(*found);
            taken[*found] = true;
        } else {
            leftAfter.push_back(after[i]);
            leftAt.push_back(i);
        }
    }
    const std::vector<qsizetype> left = pairLeftRows(before, leftAfter, taken);
    // `left` is numbered by the shorter leftAfter, and leftAt leads back to the place in `after`:
    // if rows 2 and 5 were left over, left[1] belongs in pairs[5].
    for (size_t i = 0; i < left.size(); ++i) pairs[leftAt[i]] = left[i];
    return pairs;
}

// Meant for paired rows, whose Index is already known to be equal. A new rowid is no change, nor
// is a new name of the row's group, which groupChanges reports. The group position is compared
// besides District because a District can name a group in one file only: 5 names none of five
// groups, but the last of six.
bool same(const ModelState& a, const ModelState& b) {
    return a.name == b.name && a.path == b.path && a.district == b.district &&
           a.groupPosition == b.groupPosition;
}

// The state a change is shown by: the store's, or the default copy's for a
// removed model.
const ModelState& shownState(const ModelChange& change) {
    return change.kind == ModelChange::Kind::Removed ? change.before : change.after;
}

QString storeName(const Database& db) { return shownName(db.fileName()); }

void requireSameGroups(const Database& defaultCopy, const std::vector<Value>& before,
                       const Database& store, const std::vector<Value>& after) {
    // A copy without groups offers nothing to compare and is accepted. Otherwise one equal name at
    // the same position is enough, so other groups may have been renamed, added or removed. A
    // store without groups is refused when the copy has some.
    if (before.empty()) return;
    for (size_t g = 0; g < before.size() && g < after.size(); ++g) {
        if (before[g] == after[g]) return;
    }
    QStringList names;
    for (const Value& name : before) names << QStringLiteral("\"%1\"").arg(name.toText());
    throw EditRefused(
        QStringLiteral("the default copy %1 is not a copy of %2: none of its groups "
                       "(%3) is the store's group at its position; it may be "
                       "another suite's")
            .arg(storeName(defaultCopy), storeName(store), names.join(QStringLiteral(", "))));
}

// Groups are matched by position alone, as a model's District is a position. Going from A, B, C to
// A, C is therefore reported as group 1 renamed from B to C and group 2 (C) removed.
std::vector<GroupChange> groupChanges(const std::vector<Value>& before,
                                      const std::vector<Value>& after) {
    std::vector<GroupChange> changes;
    for (size_t g = 0; g < qMax(before.size(), after.size()); ++g) {
        if (g >= before.size()) {
            changes.push_back({GroupChange::Kind::Added, qint64(g), {}, after[g]});
        } else if (g >= after.size()) {
            changes.push_back({GroupChange::Kind::Removed, qint64(g), before[g], {}});
        } else if (!(before[g] == after[g])) {
            changes.push_back({GroupChange::Kind::Renamed, qint64(g), before[g], after[g]});
        }
    }
    return changes;
}

}  // namespace

// Each file's names are read in a separate transaction, one file after the other, and no model row
// is read.
void requireSameSuite(Database& defaultCopy, Database& store) {
    std::vector<Value> before, after;
    inReadTransaction(defaultCopy, [&] { before = readGroupNames(defaultCopy); });
    inReadTransaction(store, [&] { after = readGroupNames(store); });
    requireSameGroups(defaultCopy, before, store, after);
}

namespace {

// The rows of one file in rowid order, one at a time, each as its model's
// state (a row of no group with its District as stored).
class StateReader {
public:
    // The first row is read at once, so current() is ready unless the table is empty. `groups` is
    // kept by reference and must outlive the reader. rs_ has to stay declared before the field
    // references, which are initialised from it.
    StateReader(Database& db, const std::vector<Value>& groups)
        : groups_(groups),
          rs_(db.OpenRecordset(QString::fromLatin1(kWholeTableQuery), RecordsetType::ForwardOnly)),
          index_(rs_->Fields(QStringLiteral("Index"))),
          district_(rs_->Fields(QStringLiteral("District"))),
          name_(rs_->Fields(QStringLiteral("Name"))),
          path_(rs_->Fields(QStringLiteral("Path"))),
          file_(db.fileName()) {
        read();
    }
    ~StateReader() { rs_->Close(); }

    bool atEnd() const { return atEnd_; }
    // Refers to the one state that next() overwrites, so copy it before moving on. Past the last
    // row it still shows that row's values; ask atEnd() first.
    const ModelState& current() const { return state_; }
    void next() {
        rs_->MoveNext();
        read();
    }

private:
    void read() {
        atEnd_ = rs_->Eof();
        if (atEnd_) return;
        const qint64 rowId = rs_->rowId();
        // The merge needs the rows in rowid order, which the whole-table
        // query yields: said, not trusted.
        if (started_ && rowId <= state_.rowId) {
            throw Failure(QStringLiteral("%1: table Stervan was not read in rowid order (row %2 "
                                         "after row %3)")
                              .arg(readableName(file_))
                              .arg(rowId)
                              .arg(state_.rowId));
        }
        started_ = true;
        Value district = district_.value();
        const qint64 position = listedGroupPosition(district, qint64(groups_.size()));
        state_.rowId = rowId;
        state_.index = index_.value();
        state_.groupPosition = position;
        state_.group = position >= 0 ? groups_[size_t(position)] : Value();
        // `district` may be moved from here, so its position has to be worked out before this
        // line.
        state_.district = position >= 0 ? Value(position) : std::move(district);
        state_.name = name_.value();
        state_.path = path_.value();
    }

    const std::vector<Value>& groups_;
    RecordsetPtr rs_;
    const FieldRef index_, district_, name_, path_;
    QString file_;
    ModelState state_;
    bool atEnd_ = true;
    bool started_ = false;
};

// The listing's order among rows of one pairing key: the rows of a group
// (by rowid), then the rows of no group (by rowid); `rows` comes in rowid
// order.
void inListingOrder(std::vector<ModelState>& rows) {
    // Rows of different groups stay mixed in rowid order, which does no harm: District is part of
    // the pairing key, so they never compete for the same partner.
    std::stable_partition(rows.begin(), rows.end(),
                          [](const ModelState& row) { return row.groupPosition >= 0; });
}

}  // namespace

StoreChanges diffStores(Database& defaultCopy, Database& store) {
    StoreChanges result;
    std::vector<ModelChange>& changes = result.models;
    // One state of each file, both read together, row by row in rowid order:
    // only the changes are held.
    inReadTransaction(defaultCopy, [&] {
        inReadTransaction(store, [&] {
            const std::vector<Value> beforeGroups = readListedGroupNames(defaultCopy);
            const std::vector<Value> afterGroups = readListedGroupNames(store);
            requireSameGroups(defaultCopy, beforeGroups, store, afterGroups);
            result.groups = groupChanges(beforeGroups, afterGroups);

            // Rows the rowid does not pair: paired among themselves next.
            std::vector<ModelState> leftBefore, leftAfter;
            StateReader before(defaultCopy, beforeGroups);
            StateReader after(store, afterGroups);
            // The smaller rowid has no partner in the other file and is set aside. With 1, 2, 4 in
            // the copy and 1, 3, 4 in the store, 2 goes to leftBefore, 3 to leftAfter, and 1 and 4
            // are compared. atEnd() is tested before current(), because a finished reader still
            // shows its last row.
            while (!before.atEnd() || !after.atEnd()) {
                if (after.atEnd() ||
                    (!before.atEnd() && before.current().rowId < after.current().rowId)) {
                    leftBefore.push_back(before.current());
                    before.next();
                } else if (before.atEnd() || after.current().rowId < before.current().rowId) {
                    leftAfter.push_back(after.current());
                    after.next();
                } else {
                    // Both refer into the readers, so anything kept must be copied before the two
                    // next() calls below.
                    const ModelState& old = before.current();
                    const ModelState& now = after.current();
                    if (!paired(old, now)) {
                        // The same rowid now holds another model, so each side looks for a partner
                        // of its own in the second stage.
                        leftBefore.push_back(old);
                        leftAfter.push_back(now);
                    } else if (!same(old, now)) {
                        changes.push_back({ModelChange::Kind::Changed, old, now});
                    }
                    before.next();
                    after.next();
                }
            }
            inListingOrder(leftBefore);
            inListingOrder(leftAfter);
            // No `taken` is needed, as leftBefore holds only rows without a rowid partner. The
            // results are positions in leftBefore, so neither list may be reordered from here on.
            const std::vector<qsizetype> pairs = pairLeftRows(leftBefore, leftAfter);
            std::vector<bool> matched(leftBefore.size(), false);
            for (size_t i = 0; i < leftAfter.size(); ++i) {
                if (pairs[i] < 0) {
                    changes.push_back({ModelChange::Kind::Added, {}, leftAfter[i]});
                    continue;
                }
                const ModelState& old = leftBefore[size_t(pairs[i])];
                matched[size_t(pairs[i])] = true;
                // A row that came back unchanged under another rowid yields no change at all.
                if (!same(old, leftAfter[i])) {
                    changes.push_back({ModelChange::Kind::Changed, old, leftAfter[i]});
                }
            }
            for (size_t i = 0; i < leftBefore.size(); ++i) {
                if (!matched[i]) changes.push_back({ModelChange::Kind::Removed, leftBefore[i], {}});
            }
        });
    });
    // std::sort does not keep equal elements in order, so the comparison goes on until something
    // differs. A removed row's rowid comes from the copy and the others' from the store, so even
    // two rowids can be equal.
    std::sort(changes.begin(), changes.end(), [](const ModelChange& a, const ModelChange& b) {
        const ModelState& x = shownState(a);
        const ModelState& y = shownState(b);
        // The rows of no group (-1) after every group.
        const quint64 gx = quint64(x.groupPosition), gy = quint64(y.groupPosition);
        // As an unsigned number, -1 becomes the largest 64-bit value and so sorts last.
        if (gx != gy) return gx < gy;
        const int byName = x.name.toText().compare(y.name.toText(), Qt::CaseInsensitive);
        if (byName != 0) return byName < 0;
        if (x.rowId != y.rowId) return x.rowId < y.rowId;
        // A removed row whose rowid a new row took: the new one first.
        return a.kind != ModelChange::Kind::Removed && b.kind == ModelChange::Kind::Removed;
    });
    return result;
}

namespace {

// The default copy's model of that group and name that no row of the store
// pairs with (removed since the last close); nullptr when there is none.
// Refused when there are several.
const ModelState* removedModel(Database& store, const std::vector<ModelState>& before,
                               const std::vector<ModelState>& after, qint64 position,
                               const QString& name) {
    // A row counts as removed only when neither stage pairs it, so a model merely renamed or moved
    // is not taken for a removed one.
    std::vector<bool> kept(before.size(), false);
    for (qsizetype pair : pairRows(before, after)) {
        if (pair >= 0) kept[size_t(pair)] = true;
    }
    // Points into `before`, which must stay alive and unchanged while the result is in use.
    const ModelState* found = nullptr;
    int count = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const ModelState& old = before[i];
        if (kept[i] || old.groupPosition != position ||
            !QueryText::sameName(old.name.toText(), name)) {
            continue;
        }
        found = &old;
        ++count;
    }
    if (count > 1) {
        throw EditRefused(QStringLiteral("%1: %2 models named \"%3\" were removed from group %4 "
                                         "since the last close; the tool cannot tell which to "
                                         "take back")
                              .arg(storeName(store))
                              .arg(count)
                              .arg(name)
                              .arg(position));
    }
    return found;
}

// Adds the removed model's row again: its Index when no row holds it now.
void addAgain(Database& store, const ModelState& old) {
    // A Null Index cannot be kept: the scan below then stops before its first row and the model is
    // numbered anew.
    bool indexFree = !old.index.isNull();
    {
        RecordsetPtr rs =
            store.OpenRecordset(QString::fromLatin1(kAppendScanQuery), RecordsetType::ForwardOnly);
        for (; indexFree && !rs->Eof(); rs->MoveNext()) {
            if (rs->Fields(0).value() == old.index) indexFree = false;
        }
    }
    if (!indexFree) {
        // With the old Index 7 in use and 12 the highest, the row gets 13. It then no longer pairs
        // with its row in the default copy, because both stages compare the Index.
        ModelAppender(store, false)
            .append({old.name.toText(), old.path, qint16(old.groupPosition)});
        return;
    }
    RecordsetPtr rs = store.OpenRecordset(QString::fromLatin1(kWholeTableQuery));
    rs->AddNew();
    // The old Index lets pairLeftRows recognise the row even under a new rowid. District is the
    // group position here, since statesOf put it there for every listed row.
    rs->Fields(QStringLiteral("Index")) = old.index;
    rs->Fields(QStringLiteral("Name")) = old.name;
    rs->Fields(QStringLiteral("Path")) = old.path;
    rs->Fields(QStringLiteral("District")) = old.district;
    rs->Update();
    rs->Close();
}

}  // namespace

Reverted revertPath(Database& store, Database& defaultCopy, const ModelAddress& address) {
    Reverted reverted;
    // The default copy's rows, read before the store's write lock is taken.
    std::vector<Value> beforeGroups;
    std::vector<ModelState> before;
    inReadTransaction(defaultCopy, [&] {
        beforeGroups = readGroupNames(defaultCopy);
        before = statesOf(defaultCopy);
    });
    // The reads and the write below share one write transaction, so the row that was paired is
    // still the same row when it is edited. A refusal on the way rolls everything back.
    inWriteTransaction(store, [&] {
        const std::vector<Value> groups = readGroupNames(store);
        requireSameGroups(defaultCopy, beforeGroups, store, groups);
        const GroupChoice choice = chooseGroup(groups, address.group, address.how);
        // Only an address without a model position is checked for a removed model. If the group
        // still holds a model of that name, or the group word names no group, findModel below
        // deals with the address.
        if (choice.error.isEmpty() && address.position < 0) {
            // No model of that name in the group now: one removed since the close?
            bool named = false;
            RecordsetPtr rs;
            openModels(store, rs, choice.position);
            for (; !named && !rs->Eof(); rs->MoveNext()) {
                named = QueryText::sameName(rs->Fields(QStringLiteral("Name")).value().toText(),
                                            address.model);
            }
            rs->Close();
            if (!named) {
                const std::vector<ModelState> after = statesOf(store);
                if (const ModelState* old =
                        removedModel(store, before, after, choice.position, address.model)) {
                    addAgain(store, *old);
                    reverted = {{qint16(choice.position), groups[size_t(choice.position)],
                                 old->name, Value()},
                                old->path,
                                true};
                    // Leaves only the lambda, and normally, so the added row is committed.
                    return;
                }
            }
        }
        FoundModel found = findModel(store, address);
        const qint64 rowId = found.rs->rowId();
        const std::vector<ModelState> after = statesOf(store);
        const std::vector<qsizetype> pairs = pairRows(before, after);
        auto old = before.end();
        // `pairs` runs parallel to `after`: the rowid finds the row there, and its entry gives the
        // place in `before`. Without a partner `old` stays at the end, and the edit is refused.
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i].rowId == rowId && pairs[i] >= 0) old = before.begin() + pairs[i];
        }
        if (old == before.end()) {
            throw EditRefused(QStringLiteral("%1: \"%2\" in group %3 \"%4\" is not in the default "
                                             "copy %5 (it was added since the last close)")
                                  .arg(storeName(store), found.model.name.toText())
                                  .arg(found.model.groupPosition)
                                  .arg(found.model.group.toText(), storeName(defaultCopy)));
        }
        // Only Path is written back; a name or group that has changed since the copy stays as it
        // is in the store.
        found.rs->Edit();
        found.rs->Fields(QStringLiteral("Path")) = old->path;
        found.rs->Update();
        found.rs->Close();
        reverted = {found.model, old->path, false};
    });
    return reverted;
}

}  // namespace stervan::store
