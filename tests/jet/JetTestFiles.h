#pragma once

#include <QString>

namespace stervan::testing {

// The Jet files the test-only writer makes at build time: a suite's store
// (Jet 4, 30 models, the first-run flag on) and default copy (Jet 3, 40 models).
inline QString jetStoreFixture() { return QStringLiteral(STERVAN_JET_FIXTURES "/store4.mdb"); }
inline QString jetDefaultCopyFixture() {
    return QStringLiteral(STERVAN_JET_FIXTURES "/default3.mdb");
}

}  // namespace stervan::testing
