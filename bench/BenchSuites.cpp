#include "bench/BenchSuites.h"

#include "platform/NativePaths.h"

namespace stervan::bench {

std::vector<int> startGroupCounts(bool smoke) {
    if (smoke) return {10};
    return {10, 1000, 10000};
}

std::vector<int> clickModelCounts(bool smoke) {
    if (smoke) return {1000};
    return {1000, 5000, 10000, 30000, 100000};
}

QString startSuiteName(int groups) { return QStringLiteral("groups-%1").arg(groups); }

QString modelsSuiteName(int models) { return QStringLiteral("models-%1").arg(models); }

QString toolSuiteName() { return QStringLiteral("tool"); }

QString backupSuiteName(bool smoke) {
    return smoke ? QStringLiteral("backup-small") : QStringLiteral("backup-100mb");
}

std::vector<BenchSuite> benchSuites(bool smoke) {
    std::vector<BenchSuite> suites;
    // The start reads only the groups; each group keeps a few models.
    for (int groups : startGroupCounts(smoke)) {
        suites.push_back({startSuiteName(groups), groups, 10, 10, 48, 0});
    }
    // One big group at position 0 among nine ordinary ones, so the query must
    // pick its rows out of others.
    for (int models : clickModelCounts(smoke)) {
        suites.push_back({modelsSuiteName(models), 10, models, 100, 48, 0});
    }
    // The tool's bulk commands: many groups of a few dozen models each.
    suites.push_back(smoke ? BenchSuite{toolSuiteName(), 10, 30, 30, 48, 0}
                           : BenchSuite{toolSuiteName(), 1000, 30, 30, 48, 0});
    if (smoke) {
        suites.push_back({backupSuiteName(true), 10, 100, 100, 600, 0});
    } else {
        suites.push_back({backupSuiteName(false), 10, 1000, 1000, 600, qint64{100} * 1000 * 1000});
    }
    return suites;
}

QString modelName(int position) {
    return QStringLiteral("Model %1").arg(position, 6, 10, QChar(u'0'));
}

QString catalogFolderName() { return QStringLiteral("VORLAK Catlog Files"); }

QString savedCatalogText(int which) {
    return catalogFolderName() + separator() +
           (which == 0 ? QStringLiteral("bench-a.cat") : QStringLiteral("bench-b.cat"));
}

}  // namespace stervan::bench
