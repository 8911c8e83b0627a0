#include "store/StoreAccess.h"

#include <algorithm>
#include <limits>

#include "platform/DbError.h"
#include "platform/Failure.h"
#include "platform/QueryText.h"
#include "platform/Recordset.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "store/Queries.h"
#include "store/Store.h"

namespace stervan::store {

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
    RecordsetPtr rs;
    openGroups(db, rs);
    while (!rs->Eof()) {
        names.push_back(rs->Fields(0).value());
        rs->MoveNext();
    }
    rs->Close();
    return names;
}

namespace {

void walkStoreListingIn(Database& db, const std::function<void(const ListedLine&)>& each);

// The field's number in the recordset, by name as SQLite matches it.
int fieldNumber(Recordset& rs, const QString& name, const QString& file) {
    for (int f = 0; f < rs.fieldCount(); ++f) {
        if (QueryText::sameName(rs.fieldName(f), name)) return f;
    }
    throw Failure(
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

std::vector<Value> readListedGroupNames(Database& db) {
    std::vector<Value> names = readGroupNames(db);
    if (names.size() > size_t(kMaxGroups)) {
        throw Failure(QStringLiteral("%1 holds %2 groups; group positions reach only %3")
                          .arg(readableName(db.fileName()))
                          .arg(names.size())
                          .arg(kMaxGroups));
    }
    return names;
}

qint64 listedGroupPosition(const Value& district, qint64 groupCount) {
    const qint64 position = positionOf(district);
    return position >= 0 && position < groupCount ? position : -1;
}

void walkStoreListing(Database& db, const std::function<void(const ListedLine&)>& each) {
    // One state of the store for the groups and their rows, and one taking of
    // its lock for every read.
    inReadTransaction(db, [&] { walkStoreListingIn(db, each); });
}

void walkStoreRows(Database& db, const std::function<void(const ListedLine&)>& each) {
    inReadTransaction(db, [&] {
        const std::vector<Value> names = readListedGroupNames(db);
        RecordsetPtr rs =
            db.OpenRecordset(QString::fromLatin1(kWholeTableQuery), RecordsetType::ForwardOnly);
        const int districtField = fieldNumber(*rs, QStringLiteral("District"), db.fileName());
        const int nameField = fieldNumber(*rs, QStringLiteral("Name"), db.fileName());
        const int pathField = fieldNumber(*rs, QStringLiteral("Path"), db.fileName());
        ListedLine line;
        for (; !rs->Eof(); rs->MoveNext()) {
            line.district = rs->Fields(districtField).value();
            line.groupPosition = listedGroupPosition(line.district, qint64(names.size()));
            line.group = line.groupPosition >= 0 ? names[size_t(line.groupPosition)] : Value();
            line.name = rs->Fields(nameField).value();
            line.path = rs->Fields(pathField).value();
            line.rowId = rs->rowId();
            each(line);
        }
        rs->Close();
    });
}

StoreListing readStoreListing(Database& db) {
    StoreListing listing;
    walkStoreListing(db, [&](const ListedLine& line) {
        if (line.groupPosition < 0) {
            listing.stray.push_back({line.district, line.name, line.path, line.rowId});
            return;
        }
        if (size_t(line.groupPosition) == listing.groups.size()) {
            listing.groups.push_back({line.group, {}});
        }
        if (line.modelPosition >= 0) {
            listing.groups.back().models.push_back({line.name, line.path, line.rowId});
        }
    });
    return listing;
}

namespace {

void walkStoreListingIn(Database& db, const std::function<void(const ListedLine&)>& each) {
    const std::vector<Value> names = readListedGroupNames(db);
    const qint64 groupCount = qint64(names.size());

    // One pass over the table in the order of District, then name, one row
    // held at a time: the rows of each group's models query come together, in
    // that query's order (name, then rowid, the engine's tie-break), and the
    // groups in the order of their positions, since District compares as a
    // number. One statement reads them all instead of one per group.
    ListedLine line;
    qint64 nextGroup = 0;  // the first group not yet begun
    qint64 model = 0;      // the next model position in the group begun last
    const auto emptyGroupsUpTo = [&](qint64 end) {
        for (; nextGroup < end; ++nextGroup) {
            each({nextGroup, names[size_t(nextGroup)], Value(nextGroup), -1, {}, {}, 0});
        }
    };
    bool strayRows = false;  // the first pass met a row of no group
    const auto pass = [&](const char* query, bool inGroups) {
        RecordsetPtr rs = db.OpenRecordset(QString::fromLatin1(query), RecordsetType::ForwardOnly);
        const int districtField = fieldNumber(*rs, QStringLiteral("District"), db.fileName());
        const int nameField = fieldNumber(*rs, QStringLiteral("Name"), db.fileName());
        const int pathField = fieldNumber(*rs, QStringLiteral("Path"), db.fileName());
        for (; !rs->Eof(); rs->MoveNext()) {
            Value district = rs->Fields(districtField).value();
            const qint64 position = listedGroupPosition(district, groupCount);
            const bool inGroup = position >= 0;
            if (inGroup != inGroups) {
                strayRows = true;
                continue;
            }
            if (inGroup && position >= nextGroup) {
                emptyGroupsUpTo(position);  // the groups between have no models
                nextGroup = position + 1;
                model = 0;
            }
            line.groupPosition = inGroup ? position : -1;
            line.group = inGroup ? names[size_t(position)] : Value();
            line.district = std::move(district);
            line.modelPosition = inGroup ? model++ : -1;
            line.name = rs->Fields(nameField).value();
            line.path = rs->Fields(pathField).value();
            line.rowId = rs->rowId();
            each(line);
        }
        rs->Close();
    };
    pass(kListingQuery, true);
    // A group with a row is begun as the row comes; a group without shows
    // one line, before the next group's.
    emptyGroupsUpTo(groupCount);
    // The rows of no group in the whole-table query's order (rowid), in a
    // second pass rather than held meanwhile; the first read every row, so
    // there is none to read when it met none.
    if (strayRows) pass(kWholeTableQuery, false);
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

GroupChoice chooseGroup(const std::vector<Value>& groupNames, const QString& given, GroupWord how) {
    return GroupLookup(groupNames).choose(given, how);
}

// Which (group, name) pairs a table may hold: two bits of 2^26 set for
// each, so a pair never set is surely not there, and one found set is asked
// of the store itself (about one in 300 at two million rows).
struct ModelAppender::Filter {
    static constexpr quint64 kBits = quint64(1) << 26;
    std::vector<quint64> words = std::vector<quint64>(kBits / 64, 0);

    // Letter case aside for A to Z, as the store's NOCASE compares names: a
    // name the store takes for the same is the same pair here.
    static std::pair<quint64, quint64> bitsOf(qint64 position, const QString& name) {
        QString folded = name;
        for (QChar& c : folded) {
            if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
        }
        const quint64 h1 = qHash(folded, size_t(position) * 2 + 1);
        const quint64 h2 = qHash(folded, size_t(position) * 2 + 2) ^ (h1 >> 17);
        return {h1 % kBits, h2 % kBits};
    }
    void add(qint64 position, const QString& name) {
        const auto [a, b] = bitsOf(position, name);
        words[a / 64] |= quint64(1) << (a % 64);
        words[b / 64] |= quint64(1) << (b % 64);
    }
    bool mayHold(qint64 position, const QString& name) const {
        const auto [a, b] = bitsOf(position, name);
        return (words[a / 64] >> (a % 64) & 1) && (words[b / 64] >> (b % 64) & 1);
    }
};

ModelAppender::ModelAppender(Database& db, bool findDuplicates) : db_(db) {
    if (findDuplicates) filter_ = std::make_unique<Filter>();
    qint64 highest = 0;
    {
        RecordsetPtr rs =
            db.OpenRecordset(QString::fromLatin1(kAppendScanQuery), RecordsetType::ForwardOnly);
        for (; !rs->Eof(); rs->MoveNext()) {
            const Value index = rs->Fields(0).value();
            if (index.kind() == Value::Kind::Integer) highest = qMax(highest, index.toInteger());
            if (filter_) {
                // A row of no group is no model of a group.
                const qint64 position = positionOf(rs->Fields(1).value());
                if (position >= 0) filter_->add(position, rs->Fields(2).value().toText());
            }
        }
    }
    if (highest == std::numeric_limits<qint64>::max()) {
        next_ = 0;  // none left
    } else {
        next_ = highest + 1;
    }
    rs_ = db.OpenRecordset(QString::fromLatin1(kWholeTableQuery), RecordsetType::ForwardOnly);
}

ModelAppender::~ModelAppender() = default;

bool ModelAppender::holdsModel(qint16 position, const QString& name) {
    if (!filter_->mayHold(position, name)) return false;
    RecordsetPtr rs = db_.OpenRecordset(modelNamedQuery(position, name));
    return !rs->Eof();
}

void ModelAppender::append(const NewModel& model) {
    if (next_ <= 0) {
        throw Failure(
            QStringLiteral("%1: the Index values of table Stervan leave no room for new rows")
                .arg(readableName(db_.fileName())));
    }
    rs_->AddNew();
    rs_->Fields(QStringLiteral("Index")) = Value(next_);
    rs_->Fields(QStringLiteral("Name")) = Value(model.name);
    rs_->Fields(QStringLiteral("Path")) = model.path;
    rs_->Fields(QStringLiteral("District")) = Value(qint64{model.groupPosition});
    rs_->Update();
    next_ = next_ == std::numeric_limits<qint64>::max() ? 0 : next_ + 1;
    if (filter_) filter_->add(model.groupPosition, model.name);
}

void appendModels(Database& db, const std::vector<NewModel>& models) {
    const auto add = [&] {
        ModelAppender appender(db, false);
        for (const NewModel& model : models) appender.append(model);
    };
    if (db.inTransaction()) {
        add();
    } else {
        inWriteTransaction(db, add);
    }
}

void inReadTransaction(Database& db, const std::function<void()>& steps) {
    if (db.inTransaction()) {
        steps();
        return;
    }
    Transaction transaction(db, Transaction::Kind::Read);
    steps();
    transaction.commit();
}

void inWriteTransaction(Database& db, const std::function<void()>& steps) {
    Transaction transaction(db);
    steps();
    transaction.commit();
}

}  // namespace stervan::store
