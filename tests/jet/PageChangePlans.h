#pragma once

// The changes the page-change tests make, shared by the test and the child
// process it kills: a small store of Jet 3's 2 KiB pages and, for each plan,
// the pages written and the length the change gives it.

#include <QByteArray>
#include <QString>
#include <ostream>
#include <vector>

#include "jet/PageChange.h"

namespace stervan::testing {

inline constexpr int kPlanPageSize = 2048;

struct ChangePlan {
    const char* name;
    int pages;                     // the store's pages before the change
    int newPages;                  // and after it
    std::vector<quint32> written;  // the pages the change writes
};

// A store grown by two pages, three of its own rewritten; and one cut by two
// pages, two of those it keeps rewritten (one of them its first).
inline const std::vector<ChangePlan>& changePlans() {
    static const std::vector<ChangePlan> plans = {
        {"grow", 6, 8, {1, 3, 4, 6, 7}},
        {"shrink", 6, 4, {0, 2}},
    };
    return plans;
}

// A plan in a test's name and its failures.
inline void PrintTo(const ChangePlan& plan, std::ostream* os) { *os << plan.name; }

inline const ChangePlan* findPlan(const QString& name) {
    for (const ChangePlan& plan : changePlans()) {
        if (name == QLatin1String(plan.name)) return &plan;
    }
    return nullptr;
}

// Page `number` as `seed` makes it: no two pages alike, no page of one seed
// like a page of another.
inline QByteArray seededPage(quint32 number, char seed) {
    QByteArray page(kPlanPageSize, '\0');
    quint32 x = 2654435761u * (number + 1) + quint32(uchar(seed)) * 40503u;
    for (char& byte : page) {
        x = x * 1103515245u + 12345u;
        byte = char(x >> 24);
    }
    return page;
}

// The store before a change: `pages` pages of `seed`.
inline QByteArray seededStore(int pages, char seed) {
    QByteArray bytes;
    for (int p = 0; p < pages; ++p) bytes += seededPage(quint32(p), seed);
    return bytes;
}

// What a page a plan writes holds.
inline QByteArray plannedPage(quint32 number) { return seededPage(number, 'N'); }

// The store `before` once the plan's change is whole.
inline QByteArray plannedResult(const ChangePlan& plan, QByteArray before) {
    before.resize(qsizetype(plan.newPages) * kPlanPageSize, '\0');
    for (quint32 p : plan.written) {
        before.replace(qsizetype(p) * kPlanPageSize, kPlanPageSize, plannedPage(p));
    }
    return before;
}

// Makes the plan's change in `change` (not committed).
inline void applyPlan(jet::PageChange& change, const ChangePlan& plan) {
    change.setLength(qint64(plan.newPages) * kPlanPageSize);
    for (quint32 p : plan.written) change.writePage(p, plannedPage(p));
}

}  // namespace stervan::testing
