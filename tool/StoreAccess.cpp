#include "tool/StoreAccess.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/DbError.h"
#include "platform/QueryText.h"
#include "platform/Recordset.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "store/Queries.h"
#include "store/Store.h"
#include "tool/ToolFailure.h"

namespace stervan::tool {

namespace {

bool allDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace

std::vector<Value> readGroupNames(Database& db) {
    std::vector<Value> names;
    store::RecordsetPtr rs;
    store::openGroups(db, rs);
    while (!rs->Eof()) {
        names.push_back(rs->Fields(0).value());
        rs->MoveNext();
    }
    rs->Close();
    return names;
}

namespace {

StoreListing readListingIn(Database& db);

// The field's number in the recordset, by name as SQLite matches it.
int fieldNumber(Recordset& rs, const QString& name, const QString& file) {
    for (int f = 0; f < rs.fieldCount(); ++f) {
        if (QueryText::sameName(rs.fieldName(f), name)) return f;
    }
    throw ToolFailure(
        QStringLiteral("%1: table Stervan has no field %2").arg(readableName(file), name));
}

// The group position whose models query ("... where district=N") finds a row
// with this District: the query compares numbers as numbers, so a whole
// number or a real number of the same value (0.0 in a field without a
// declared type) is found, and text or Null never is, whatever it spells.
qint64 positionOf(const Value& district) {
    if (district.kind() == Value::Kind::Integer) return district.toInteger();
    if (district.kind() == Value::Kind::Real) {
        const double real = std::get<double>(district.data());
        // Only reals that are exactly a whole number in range.
        if (real >= -9.2e18 && real <= 9.2e18 && real == double(qint64(real))) return qint64(real);
    }
    return -1;
}

}  // namespace

StoreListing readListing(Database& db) {
    // One state of the store for the groups and their rows, and one taking of
    // its lock for every read (a row's path is read by its rowid).
    if (db.inTransaction()) return readListingIn(db);
    Transaction transaction(db, Transaction::Kind::Read);
    StoreListing listing = readListingIn(db);
    transaction.commit();
    return listing;
}

namespace {

StoreListing readListingIn(Database& db) {
    StoreListing listing;
    const std::vector<Value> names = readGroupNames(db);
    if (names.size() > size_t(kMaxGroups)) {
        throw ToolFailure(QStringLiteral("%1 holds %2 groups; group positions reach only %3")
                              .arg(readableName(db.fileName()))
                              .arg(names.size())
                              .arg(kMaxGroups));
    }
    for (const Value& name : names) listing.groups.push_back({name, {}});

    // One pass over the table in the order of District, then name: the rows
    // of each group's models query come together, in that query's order
    // (name, then rowid, the engine's tie-break), and one statement reads
    // them all instead of one per group.
    std::vector<StrayModel> stray;
    std::vector<qint64> strayRowids;
    store::RecordsetPtr rs = db.OpenRecordset(QString::fromLatin1(store::kListingQuery));
    const int districtField = fieldNumber(*rs, QStringLiteral("District"), db.fileName());
    const int nameField = fieldNumber(*rs, QStringLiteral("Name"), db.fileName());
    const int pathField = fieldNumber(*rs, QStringLiteral("Path"), db.fileName());
    const qint64 groupCount = qint64(names.size());
    while (!rs->Eof()) {
        const Value district = rs->Fields(districtField).value();
        const qint64 position = positionOf(district);
        if (position >= 0 && position < groupCount) {
            listing.groups[size_t(position)].models.push_back(
                {rs->Fields(nameField).value(), rs->Fields(pathField).value()});
        } else {
            strayRowids.push_back(rs->rowId());
            stray.push_back(
                {district, rs->Fields(nameField).value(), rs->Fields(pathField).value()});
        }
        rs->MoveNext();
    }
    rs->Close();

    // The rows of no group in the whole-table query's order (rowid).
    std::vector<size_t> order(stray.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return strayRowids[a] < strayRowids[b]; });
    listing.stray.reserve(stray.size());
    for (size_t i : order) listing.stray.push_back(std::move(stray[i]));
    return listing;
}

}  // namespace

GroupLookup::GroupLookup(const std::vector<Value>& groupNames)
    : names_(groupNames), count_(qMin<qsizetype>(qsizetype(groupNames.size()), kMaxGroups)) {
    for (qsizetype g = 0; g < count_; ++g) {
        if (!names_[g].isNull()) positions_[names_[g].toText()].append(qint16(g));
    }
}

GroupChoice GroupLookup::choose(const QString& given, GroupWord how) const {
    const auto range = [this] {
        return count_ == 0 ? QStringLiteral("the store has no groups")
                           : QStringLiteral("positions run from 0 to %1").arg(count_ - 1);
    };

    // The word as a position.
    qint64 position = -1;
    const bool digits = allDigits(given);
    if (digits && how != GroupWord::Name) {
        bool ok = false;
        position = given.toLongLong(&ok);
        if (!ok || position >= count_) position = -1;
    }
    if (how == GroupWord::Position) {
        if (!digits) {
            return {-1, QStringLiteral("\"%1\" is not a group position (0, 1, 2, ...)").arg(given)};
        }
        if (position < 0) {
            return {-1, QStringLiteral("no group at position %1: %2").arg(given, range())};
        }
        return {qint16(position), {}};
    }

    // The word as a name: digits too, since a group may be named with them.
    const QList<qint16> matches = positions_.value(given);
    QStringList listed;
    for (qint16 g : matches) listed << QString::number(g);
    if (position >= 0 && !matches.isEmpty()) {
        return {-1,
                QStringLiteral("\"%1\" is ambiguous: it is the position of group \"%2\" and the "
                               "name of the %3 %4")
                    .arg(given, names_[size_t(position)].toText(),
                         listed.size() == 1 ? QStringLiteral("group at position")
                                            : QStringLiteral("groups at positions"),
                         listed.join(QStringLiteral(", "))),
                true};
    }
    if (position >= 0) return {qint16(position), {}};
    if (matches.isEmpty()) {
        if (digits && how == GroupWord::Either) {
            return {-1, QStringLiteral("no group at position %1: %2").arg(given, range())};
        }
        return {-1, QStringLiteral("no group is named \"%1\"").arg(given)};
    }
    if (matches.size() > 1) {
        return {-1, QStringLiteral("%1 groups are named \"%2\" (positions %3): give the position")
                        .arg(matches.size())
                        .arg(given, listed.join(QStringLiteral(", ")))};
    }
    return {matches.front(), {}};
}

GroupChoice chooseGroup(const std::vector<Value>& groupNames, const QString& given,
                        GroupWord how) {
    return GroupLookup(groupNames).choose(given, how);
}

void appendModels(Database& db, const std::vector<NewModel>& models) {
    // Inside the caller's transaction when there is one, else in one of its own.
    std::optional<Transaction> own;
    if (!db.inTransaction()) own.emplace(db);
    {
        store::RecordsetPtr rs = db.OpenRecordset(QString::fromLatin1(store::kWholeTableQuery));
        qint64 highest = 0;
        while (!rs->Eof()) {
            const Value index = rs->Fields(QStringLiteral("Index")).value();
            if (index.kind() == Value::Kind::Integer) highest = qMax(highest, index.toInteger());
            rs->MoveNext();
        }
        if (highest > std::numeric_limits<qint64>::max() - qint64(models.size())) {
            throw ToolFailure(
                QStringLiteral("%1: the Index values of table Stervan leave no room for new rows")
                    .arg(readableName(db.fileName())));
        }

        qint64 next = highest + 1;
        for (const NewModel& model : models) {
            rs->AddNew();
            rs->Fields(QStringLiteral("Index")) = Value(next++);
            rs->Fields(QStringLiteral("Name")) = Value(model.name);
            rs->Fields(QStringLiteral("Path")) = model.path;
            rs->Fields(QStringLiteral("District")) = Value(qint64{model.groupPosition});
            rs->Update();
        }
        rs->Close();
    }
    if (own) own->commit();
}

}  // namespace stervan::tool
