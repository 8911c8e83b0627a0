#pragma once

#include <QString>

namespace stervan::bench {

// The options every benchmark program takes besides Google Benchmark's own:
// --suites=DIR (where stervan-bench-stores laid out the suites) and --smoke
// (only the smallest suites).
struct BenchArgs {
    QString suites;
    bool smoke = false;

    // The base folder and the application folder of a generated suite.
    QString suiteFolder(const QString& name) const;
    QString appFolder(const QString& name) const;
    QString storeFile(const QString& name) const;

    // Takes our options out of argv, leaving the rest for Google Benchmark.
    // Prints a message and returns false when --suites is missing.
    static bool parse(int& argc, char** argv, BenchArgs& args);
};

}  // namespace stervan::bench
