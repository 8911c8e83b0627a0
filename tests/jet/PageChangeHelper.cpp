// A change of a store, or a read of it, to be killed:
//
//   jet_page_change_helper change STORE PLAN HOLD [WAIT]
//   jet_page_change_helper read STORE HOLD [WAIT]
//
// `change` makes the change PLAN (tests/jet/PageChangePlans.h) and commits
// it; `read` opens the store for reading, as every reader of ours does (a
// journal left hot is rolled back first), and lets it go. Before its HOLDth
// step that writes, syncs, renames or removes a file (HOLD a number, or else
// before the first step whose account starts with HOLD; 0 holds nowhere) it
// says "held N: <the step>" on standard output and waits there to be killed.
// A run that ends says "done <exit status>", its failure (and any notice)
// on standard error. The locks of other processes are waited for WAIT
// milliseconds (as long as the program waits when not given: a process just
// killed may hold its locks a moment longer, as wine was seen to keep them).

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "jet/PageChange.h"
#include "tests/jet/PageChangePlans.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool change =
        (args.size() == 5 || args.size() == 6) && args[1] == QLatin1String("change");
    const bool read = (args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("read");
    const bool waitGiven = args.size() == (change ? 6 : 5);
    const stervan::testing::ChangePlan* plan =
        change ? stervan::testing::findPlan(args[3]) : nullptr;
    if ((!change && !read) || (change && plan == nullptr)) {
        std::fprintf(stderr,
                     "usage: jet_page_change_helper change STORE PLAN HOLD [WAIT]\n"
                     "       jet_page_change_helper read STORE HOLD [WAIT]\n");
        return 2;
    }
    const QString store = args[2];
    const QString hold = args[change ? 4 : 3];
    bool numbered = false;
    const int holdAt = hold.toInt(&numbered);

    stervan::jet::StoreOptions options;
    if (waitGiven) options.waitMs = args.last().toInt();
    int steps = 0;
    options.beforeStep = [&](const QString& step) {
        ++steps;
        if (numbered ? steps != holdAt : !step.startsWith(hold)) return;
        std::printf("held %d: %s\n", steps, step.toUtf8().constData());
        std::fflush(stdout);
        for (;;) QThread::sleep(60);
    };
    int status = 0;
    try {
        if (change) {
            stervan::jet::PageChange pages(store, stervan::testing::kPlanPageSize, options);
            stervan::testing::applyPlan(pages, *plan);
            pages.commit();
        } else {
            const stervan::jet::StoreReading reading(store, options);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", stervan::messageOf(e).toUtf8().constData());
        status = 1;
    }
    std::printf("done %d\n", status);
    return status;
}
