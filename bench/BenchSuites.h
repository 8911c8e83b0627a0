#pragma once

#include <QString>
#include <vector>

namespace stervan::bench {

// One generated suite: a base folder holding the application folder "App"
// (with Stervan.mdb and an empty Default folder) and "VORLAK Catlog Files"
// (catalog files a save can name).
struct BenchSuite {
    QString name;
    int groups = 0;
    // Models of group position 0, the group the benchmarks click.
    int bigGroupModels = 0;
    // Models of every other group.
    int otherModels = 0;
    // Length of each stored path; the back-up store uses long ones.
    int pathLength = 0;
    // When set, groups of `otherModels` models are added until the store file
    // holds at least this many bytes (`groups` is then the starting count).
    qint64 minFileBytes = 0;
};

// The suites of a full run, or the smallest ones (the smoke run).
std::vector<BenchSuite> benchSuites(bool smoke);

// Names of the suites the benchmarks use.
QString startSuiteName(int groups);   // "groups-1000"
QString modelsSuiteName(int models);  // "models-30000"
QString backupSuiteName(bool smoke);  // "backup-100mb", or the small one
QString toolSuiteName();              // "tool": 1,000 groups of 30 models (10 in the smoke run)

// The sizes the benchmarks walk through.
std::vector<int> startGroupCounts(bool smoke);  // 10, 1,000, 10,000
std::vector<int> clickModelCounts(bool smoke);  // 1,000 ... 30,000

// A model's name at model position `position` of group 0: positions sort as
// the names do, whatever order the rows were stored in.
QString modelName(int position);

// The text a save types into the path box, relative to the base folder, and
// the catalog files the generator makes for it.
QString catalogFolderName();
QString savedCatalogText(int which);  // which: 0 or 1

}  // namespace stervan::bench
