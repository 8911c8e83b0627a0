/*
 * Looks up one model or group by the words given for it and changes it, or refuses with
 * EditRefused. Each edit does its lookup, its checks against the store and its write inside a
 * single inWriteTransaction call, so a position found by one pass still holds for the next. Model
 * edits go through findModel, which hands back an open recordset standing on the row, together
 * with the name and path held there. Group edits work on the list of names read at the start and
 * count along it to reach a row. Checks that need no store come before the transaction.
 */
#include "store/StoreEdits.h"

#include <QHash>

#include "platform/QueryText.h"
#include "platform/Recordset.h"
#include "platform/SystemNames.h"
#include "store/Queries.h"
#include "store/Store.h"

namespace stervan::store {

namespace {

QString storeName(const Database& db) { return shownName(db.fileName()); }

// Turns the error text of chooseGroup into a thrown EditRefused and passes on whether the word was
// ambiguous, so callers use the position as an index into `groups` without another test.
GroupChoice chooseIn(Database& db, const std::vector<Value>& groups, const QString& word,
                     GroupWord how) {
    const GroupChoice choice = chooseGroup(groups, word, how);
    if (!choice.error.isEmpty()) {
        throw EditRefused(QStringLiteral("%1: %2").arg(storeName(db), choice.error),
                          choice.ambiguous);
    }
    return choice;
}

}  // namespace

// Goes through the group twice: the first pass reads every row to count exact and alike names and
// to collect what a refusal has to tell, the second stops at the row picked. The choice has to
// wait for the end of the first pass, since a later row may be an exact match or a second
// candidate.
FoundModel findModel(Database& db, const ModelAddress& address) {
    const std::vector<Value> groups = readGroupNames(db);
    const GroupChoice choice = chooseIn(db, groups, address.group, address.how);
    FoundModel found;
    found.model.groupPosition = choice.position;
    found.model.group = groups[size_t(choice.position)];
    openModels(db, found.rs, choice.position);
    qint64 exact = -1, alike = -1, count = 0;
    int exactCount = 0, alikeCount = 0;
    QStringList exactAt, alikeAt;  // the positions of the models answering to the name
    // Names that differ from the one given only in Unicode form (a composed
    // "é" or "e" with its accent after it) or in the case of a letter past
    // A to Z: other names to the store, and easily typed for each other.
    const auto nearKey = [](const QString& text) {
        return text.normalized(QString::NormalizationForm_C).toCaseFolded();
    };
    const QString wantedKey = nearKey(address.model);
    QStringList near;
    bool atPosition = false;
    QString nameAtPosition;
    // Taken once and read again after each MoveNext: it gives the value of the row that is current
    // then.
    const FieldRef name = found.rs->Fields(QStringLiteral("Name"));
    for (; !found.rs->Eof(); found.rs->MoveNext(), ++count) {
        const QString text = name.value().toText();
        const bool same = text == address.model;
        const bool like = !same && QueryText::sameName(text, address.model);
        // Such a name is never picked; it is only told in the refusal when no name matches.
        if (!same && !like && nearKey(text) == wantedKey) {
            near << QStringLiteral("\"%1\" at position %2").arg(text).arg(count);
        }
        if (same) exactAt << QString::number(count);
        if (like) alikeAt << QString::number(count);
        if (count == address.position) {
            atPosition = same || like;
            nameAtPosition = text;
        }
        if (same) {
            exact = count;
            ++exactCount;
        } else if (like) {
            alike = count;
            ++alikeCount;
        }
    }
    const QString where = QStringLiteral("%1: group %2 \"%3\"")
                              .arg(storeName(db))
                              .arg(choice.position)
                              .arg(found.model.group.toText());
    // With "Cup", "cup" and "CUP" in the group, "cup" gives exactCount 1 and target 1, and the two
    // alike names are passed over; "cUp" gives exactCount 0 and alikeCount 3 and is refused below.
    // By name alone, `alike` is thus used only when it is the sole match.
    qint64 target = exactCount == 1 ? exact : alike;
    if (address.position >= 0) {
        // Positions count from 0: in a group of 5 the last is 4, and 5 is refused here. This comes
        // before the name test because no row has set nameAtPosition in that case.
        if (address.position >= count) {
            throw EditRefused(QStringLiteral("%1 has no model at position %2 (it holds %3)")
                                  .arg(where)
                                  .arg(address.position)
                                  .arg(count));
        }
        if (!atPosition) {
            throw EditRefused(QStringLiteral("%1: the model at position %2 is \"%3\", not \"%4\"")
                                  .arg(where)
                                  .arg(address.position)
                                  .arg(nameAtPosition, address.model));
        }
        target = address.position;
    } else if (exactCount > 1 || (exactCount == 0 && alikeCount > 1)) {
        throw EditRefused(
            QStringLiteral("%1 has %2 models named \"%3\" (at positions %4); give "
                           "--position N to say which")
                .arg(where)
                .arg(exactCount > 1 ? exactCount : alikeCount)
                .arg(address.model, (exactCount > 1 ? exactAt : alikeAt).join(u", ")));
    } else if (exactCount == 0 && alikeCount == 0) {
        throw EditRefused(
            QStringLiteral("%1 has no model named \"%2\"%3")
                .arg(where, address.model,
                     near.isEmpty()
                         ? QString()
                         : QStringLiteral("; it has %1, which differs from it only in letter case "
                                          "or in how its accents are written (Unicode form)")
                               .arg(near.join(QStringLiteral(", ")))));
    }
    // The row again, by the same query: the rows are read as they were listed.
    openModels(db, found.rs, choice.position);
    // No Eof test is needed as long as the caller holds the transaction: target is below the count
    // of the first pass.
    for (qint64 i = 0; i < target; ++i) found.rs->MoveNext();
    // Read before a caller edits the row, which is why EditedModel tells the old name and path
    // even after a rename or a removal.
    found.model.name = found.rs->Fields(QStringLiteral("Name")).value();
    found.model.path = found.rs->Fields(QStringLiteral("Path")).value();
    return found;
}

namespace {

// Refuses `newName` when a model of the group other than the one at hand
// answers to it.
void requireFreeModelName(Database& db, const EditedModel& model, qint64 rowId,
                          const QString& newName) {
    RecordsetPtr rs;
    openModels(db, rs, model.groupPosition);
    for (; !rs->Eof(); rs->MoveNext()) {
        // The row is left out by its rowid, not by its name: "cup" may become "Cup", while a
        // second row named "cup" still blocks that.
        if (rs->rowId() == rowId) continue;
        const QString text = rs->Fields(QStringLiteral("Name")).value().toText();
        if (QueryText::sameName(text, newName)) {
            throw EditRefused(QStringLiteral("%1: group %2 \"%3\" has a model named \"%4\" already")
                                  .arg(storeName(db))
                                  .arg(model.groupPosition)
                                  .arg(model.group.toText(), text));
        }
    }
    rs->Close();
}

// Group names are compared exactly, letter case included, unlike model names, so "Cars" is free
// while "cars" is taken. `except` is the position of the group being renamed, which may be given
// its own name again.
void requireFreeGroupName(Database& db, const std::vector<Value>& groups, qint64 except,
                          const QString& newName) {
    for (size_t g = 0; g < groups.size(); ++g) {
        if (qint64(g) != except && groups[g].toText() == newName) {
            throw EditRefused(QStringLiteral("%1: the group at position %2 is named \"%3\" already")
                                  .arg(storeName(db))
                                  .arg(g)
                                  .arg(newName));
        }
    }
}

// Only an empty text is refused here; spaces at the ends of a model's name are kept, where a
// group's name loses them.
void requireName(const QString& name, const char* what) {
    if (name.isEmpty()) throw EditRefused(QStringLiteral("the new %1 name is empty").arg(what));
}

// The group name by the store's rule, refused when it is none.
QString requiredGroupName(const QString& given) {
    QString fault;
    const QString name = groupNameFrom(given, &fault);
    if (!fault.isEmpty()) throw EditRefused(QStringLiteral("the new group name %1").arg(fault));
    return name;
}

}  // namespace

QString groupNameFrom(const QString& given, QString* fault) {
    // Only the space character is cut, so a tab at either end stays and is refused below. For "
    // Cars " start stops at 2 and end at 6, leaving the 4 characters of "Cars"; for nothing but
    // spaces start meets end and the name is empty.
    qsizetype start = 0, end = given.size();
    while (start < end && given.at(start) == u' ') ++start;
    while (end > start && given.at(end - 1) == u' ') --end;
    const QString name = given.mid(start, end - start);
    if (name.isEmpty()) {
        *fault = given.isEmpty() ? QStringLiteral("is empty")
                                 : QStringLiteral("holds nothing but spaces");
        return {};
    }
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control) {
            *fault = QStringLiteral(
                         "holds the control character U+%1 (a tab, a line break or "
                         "the like), which the editor's group box cannot show")
                         .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
            return {};
        }
    }
    // Success is told by an empty fault, so a text left there from an earlier call must go.
    fault->clear();
    return name;
}

EditedModel setModelPath(Database& db, const ModelAddress& address, const Value& path) {
    EditedModel edited;
    inWriteTransaction(db, [&] {
        FoundModel found = findModel(db, address);
        found.rs->Edit();
        found.rs->Fields(QStringLiteral("Path")) = path;
        found.rs->Update();
        found.rs->Close();
        // Set after the row is written; a refusal leaves by exception, so a result is returned
        // only for an edit that was made.
        edited = found.model;
    });
    return edited;
}

EditedModel renameModel(Database& db, const ModelAddress& address, const QString& newName) {
    requireName(newName, "model");
    EditedModel edited;
    inWriteTransaction(db, [&] {
        FoundModel found = findModel(db, address);
        const qint64 rowId = found.rs->rowId();
        // Walks the group with a recordset of its own, so found.rs stays on the row that is edited
        // next.
        requireFreeModelName(db, found.model, rowId, newName);
        found.rs->Edit();
        found.rs->Fields(QStringLiteral("Name")) = Value(newName);
        found.rs->Update();
        found.rs->Close();
        edited = found.model;
    });
    return edited;
}

EditedModel removeModel(Database& db, const ModelAddress& address) {
    EditedModel edited;
    inWriteTransaction(db, [&] {
        FoundModel found = findModel(db, address);
        // Acts on the current row without Edit or Update; the name and path returned were read by
        // findModel beforehand.
        found.rs->Delete();
        found.rs->Close();
        edited = found.model;
    });
    return edited;
}

qint16 addGroup(Database& db, const QString& name) { return addGroups(db, {name}); }

qint16 addGroups(Database& db, const QStringList& given) {
    if (given.isEmpty()) return -1;
    QStringList names;
    // All names are brought to their stored form first, so "Cars" and "Cars " count as one name
    // below, and a single bad name refuses the whole list before the store is read.
    for (const QString& name : given) names << requiredGroupName(name);
    qint16 first = -1;
    inWriteTransaction(db, [&] {
        const std::vector<Value> groups = readGroupNames(db);
        // Each name against the groups there and the ones added before it.
        QHash<QString, qint64> taken;
        for (size_t g = 0; g < groups.size(); ++g) {
            // When the store holds a name twice, the first position is kept and is the one a
            // refusal tells.
            if (!taken.contains(groups[g].toText())) taken.insert(groups[g].toText(), qint64(g));
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            const auto found = taken.constFind(names[i]);
            if (found != taken.cend()) {
                throw EditRefused(
                    QStringLiteral("%1: the group at position %2 is named \"%3\" already")
                        .arg(storeName(db))
                        .arg(found.value())
                        .arg(names[i]));
            }
            // Notes the position the new group will get. With 3 groups and the names A, B, A, the
            // first A is noted at 3 and the second is refused as taken at position 3, though no
            // row has been added yet.
            taken.insert(names[i], qint64(groups.size()) + i);
        }
        if (groups.size() >= size_t(kMaxGroups)) {
            throw EditRefused(QStringLiteral("%1 holds %2 groups already, as many as positions "
                                             "can address")
                                  .arg(storeName(db))
                                  .arg(groups.size()));
        }
        // The total after adding is what has to fit, since positions are handed out as qint16.
        if (groups.size() + size_t(names.size()) > size_t(kMaxGroups)) {
            throw EditRefused(QStringLiteral("%1 holds %2 groups already, and positions can "
                                             "address %3 at most")
                                  .arg(storeName(db))
                                  .arg(groups.size())
                                  .arg(kMaxGroups));
        }
        RecordsetPtr rs = db.OpenRecordset(QString::fromLatin1(kCategoryTableQuery));
        // Starting at 0 gives the first group of an empty table the ID 1. With IDs 1, 2 and 7
        // there, two new groups get 8 and 9.
        qint64 highest = 0;
        FieldRef id = rs->Fields(QStringLiteral("ID"));
        FieldRef groupName = rs->Fields(QStringLiteral("name"));
        for (; !rs->Eof(); rs->MoveNext()) {
            if (id.value().kind() == Value::Kind::Integer)
                highest = qMax(highest, id.value().toInteger());
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            rs->AddNew();
            id.setValue(Value(highest + 1 + i));
            groupName.setValue(Value(names[i]));
            rs->Update();
        }
        rs->Close();
        // Their places in the order of ID, as the groups query lists them:
        // the last, unless IDs that are not whole numbers sort after them.
        const std::vector<Value> after = readGroupNames(db);
        // With 3 groups before and 2 added, `after` holds 5 names and first is 3.
        first = qint16(after.size() - size_t(names.size()));
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (after[size_t(first) + size_t(i)] != Value(names[i])) {
                // Thrown while still inside the transaction, so that the rows just added do not
                // stay.
                throw EditRefused(QStringLiteral("%1: the IDs of table Category do not let a "
                                                 "group be added after the last")
                                      .arg(storeName(db)));
            }
        }
    });
    return first;
}

qint16 renameGroup(Database& db, const QString& group, GroupWord how, const QString& given) {
    const QString newName = requiredGroupName(given);
    qint16 position = -1;
    inWriteTransaction(db, [&] {
        const std::vector<Value> groups = readGroupNames(db);
        position = chooseIn(db, groups, group, how).position;
        requireFreeGroupName(db, groups, position, newName);
        RecordsetPtr rs;
        // Relies on openGroups listing the rows in the order of readGroupNames, where the position
        // was counted. Only field 0, the name, is written; the ID stays, and with it the group's
        // place.
        openGroups(db, rs);
        for (qint16 i = 0; i < position; ++i) rs->MoveNext();
        rs->Edit();
        rs->Fields(0) = Value(newName);
        rs->Update();
        rs->Close();
    });
    return position;
}

}  // namespace stervan::store
