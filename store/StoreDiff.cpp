#include "store/StoreDiff.h"

#include <QHash>
#include <algorithm>

#include "platform/Recordset.h"
#include "platform/SystemNames.h"
#include "store/Queries.h"
#include "store/Store.h"
#include "store/StoreAccess.h"

namespace stervan::store {

namespace {

std::vector<ModelState> statesOf(Database& db) {
    const StoreListing listing = readStoreListing(db);
    std::vector<ModelState> states;
    for (size_t g = 0; g < listing.groups.size(); ++g) {
        const ListedGroup& group = listing.groups[g];
        for (const ListedModel& m : group.models) {
            states.push_back({m.rowId, qint64(g), group.name, Value(qint64(g)), m.name, m.path});
        }
    }
    for (const StrayModel& m : listing.stray) {
        states.push_back({m.rowId, -1, Value(), m.district, m.name, m.path});
    }
    return states;
}

bool same(const ModelState& a, const ModelState& b) {
    return a.name == b.name && a.path == b.path && a.district == b.district &&
           a.groupPosition == b.groupPosition;
}

// The state a change is shown by: the store's, or the default copy's for a
// removed model.
const ModelState& shownState(const ModelChange& change) {
    return change.kind == ModelChange::Kind::Removed ? change.before : change.after;
}

}  // namespace

std::vector<ModelChange> diffStores(Database& defaultCopy, Database& store) {
    const std::vector<ModelState> before = statesOf(defaultCopy);
    const std::vector<ModelState> after = statesOf(store);
    QHash<qint64, size_t> beforeByRowid;
    for (size_t i = 0; i < before.size(); ++i) beforeByRowid.insert(before[i].rowId, i);
    std::vector<bool> matched(before.size(), false);

    std::vector<ModelChange> changes;
    for (const ModelState& now : after) {
        const auto found = beforeByRowid.constFind(now.rowId);
        if (found == beforeByRowid.constEnd()) {
            changes.push_back({ModelChange::Kind::Added, {}, now});
            continue;
        }
        matched[*found] = true;
        if (!same(before[*found], now)) {
            changes.push_back({ModelChange::Kind::Changed, before[*found], now});
        }
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (!matched[i]) changes.push_back({ModelChange::Kind::Removed, before[i], {}});
    }
    std::stable_sort(
        changes.begin(), changes.end(), [](const ModelChange& a, const ModelChange& b) {
            const ModelState& x = shownState(a);
            const ModelState& y = shownState(b);
            // The rows of no group (-1) after every group.
            const quint64 gx = quint64(x.groupPosition), gy = quint64(y.groupPosition);
            if (gx != gy) return gx < gy;
            const int byName = x.name.toText().compare(y.name.toText(), Qt::CaseInsensitive);
            if (byName != 0) return byName < 0;
            return x.rowId < y.rowId;
        });
    return changes;
}

Reverted revertPath(Database& store, Database& defaultCopy, const ModelAddress& address) {
    Reverted reverted;
    // The default copy's rows by rowid, read before the store's write lock is taken.
    QHash<qint64, Value> defaultPaths;
    for (const ModelState& state : statesOf(defaultCopy))
        defaultPaths.insert(state.rowId, state.path);
    inWriteTransaction(store, [&] {
        FoundModel found = findModel(store, address);
        const auto old = defaultPaths.constFind(found.rs->rowId());
        if (old == defaultPaths.constEnd()) {
            throw EditRefused(
                QStringLiteral("%1: \"%2\" in group %3 \"%4\" is not in the default "
                               "copy %5 (it was added since the last close)")
                    .arg(shownName(store.fileName()), found.model.name.toText())
                    .arg(found.model.groupPosition)
                    .arg(found.model.group.toText(), shownName(defaultCopy.fileName())));
        }
        found.rs->Edit();
        found.rs->Fields(QStringLiteral("Path")) = *old;
        found.rs->Update();
        found.rs->Close();
        reverted = {found.model, *old};
    });
    return reverted;
}

}  // namespace stervan::store
