#include "tool/StoreAccess.h"

#include <limits>

#include "platform/Recordset.h"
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

StoreListing readListing(Database& db) {
    StoreListing listing;
    const std::vector<Value> names = readGroupNames(db);
    if (names.size() > size_t(kMaxGroups)) {
        throw ToolFailure(QStringLiteral("%1 holds %2 groups; group positions reach only %3")
                              .arg(db.fileName())
                              .arg(names.size())
                              .arg(kMaxGroups));
    }

    store::RecordsetPtr rs;
    for (size_t g = 0; g < names.size(); ++g) {
        ListedGroup group{names[g], {}};
        store::openModels(db, rs, qint16(g));
        while (!rs->Eof()) {
            group.models.push_back({rs->Fields(QStringLiteral("name")).value(),
                                    rs->Fields(QStringLiteral("Path")).value()});
            rs->MoveNext();
        }
        rs->Close();
        listing.groups.push_back(std::move(group));
    }

    // A row belongs to a group only when its District equals a position as a
    // whole number; text or Null never does, whatever it spells.
    rs = db.OpenRecordset(QString::fromLatin1(store::kWholeTableQuery));
    while (!rs->Eof()) {
        const Value district = rs->Fields(QStringLiteral("District")).value();
        const bool inGroup = district.kind() == Value::Kind::Integer && district.toInteger() >= 0 &&
                             district.toInteger() < qint64(names.size());
        if (!inGroup) {
            listing.stray.push_back({district, rs->Fields(QStringLiteral("Name")).value(),
                                     rs->Fields(QStringLiteral("Path")).value()});
        }
        rs->MoveNext();
    }
    rs->Close();
    return listing;
}

GroupChoice chooseGroup(const std::vector<Value>& groupNames, const QString& given) {
    const qsizetype count = qsizetype(groupNames.size());
    if (allDigits(given)) {
        bool ok = false;
        const qint64 position = given.toLongLong(&ok);
        if (ok && position < count && position < kMaxGroups) return {qint16(position), {}};
        const QString range = count == 0 ? QStringLiteral("the store has no groups")
                                         : QStringLiteral("positions run from 0 to %1")
                                               .arg(qMin<qsizetype>(count, kMaxGroups) - 1);
        return {-1, QStringLiteral("no group at position %1: %2").arg(given, range)};
    }

    QStringList matches;
    qint16 found = -1;
    for (qsizetype g = 0; g < count && g < kMaxGroups; ++g) {
        if (!groupNames[g].isNull() && groupNames[g].toText() == given) {
            matches << QString::number(g);
            found = qint16(g);
        }
    }
    if (matches.isEmpty()) {
        return {-1, QStringLiteral("no group is named \"%1\"").arg(given)};
    }
    if (matches.size() > 1) {
        return {-1, QStringLiteral("%1 groups are named \"%2\" (positions %3): give the position")
                        .arg(matches.size())
                        .arg(given, matches.join(QStringLiteral(", ")))};
    }
    return {found, {}};
}

void appendModels(Database& db, const std::vector<NewModel>& models) {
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
                .arg(db.fileName()));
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

}  // namespace stervan::tool
