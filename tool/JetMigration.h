#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "tool/ToolSupport.h"

namespace stervan::tool {

// Converting a suite's Jet stores into stores of this program. Reading goes
// through the Jet reader (jet/), writing through the engine layer, each new
// store beside its target under a temporary name until it is whole.

struct JetOptions {
    std::optional<int> codePage;  // --code-page: Jet 3 text is in this code page
};

// Test seams: called before each file operation of a migration with what it
// is about to do; whatever it throws is a failure at that point, and a test
// may hold the process there to kill it.
struct MigrationHooks {
    std::function<void(const QString& step)> beforeStep;
};

// The two commands. Each returns its exit status; every failure throws,
// naming the file, and leaves every file as it was. A migration that was
// killed is finished by the next one (see tool/MigrationMarker.h).
int migrateSuite(const QString& appFolder, const JetOptions& options, Io& io,
                 const MigrationHooks& hooks = {});
int importJet(const QString& jetFile, const QString& newStore, const JetOptions& options, Io& io);

// The Jet store `jetFile` read as the migration reads it and written as a new
// store at `newStore` (a name no file holds), for a command that then reads
// it through the store's own queries. Throws, naming the Jet file, when it is
// no suite's store or cannot be read whole.
void convertJetStore(const QString& jetFile, const QString& newStore, const JetOptions& options);

}  // namespace stervan::tool
