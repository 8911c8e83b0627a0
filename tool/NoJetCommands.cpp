// The Jet commands in a build without the Jet reader (its library was not
// found when the build was configured, as on Windows).

#include "tool/Commands.h"

namespace stervan::tool {

namespace {

int notAvailable(const char* command, const QStringList& words, Io& io) {
    if (words.contains(QStringLiteral("--help")) || words.contains(QStringLiteral("-h"))) {
        io.out << "Usage: stervan-store " << command << " ...\n\n"
               << "Converts Jet database files. Not available in this build: it was made "
                  "without the Jet reader library (libmdb).\n";
        return kExitOk;
    }
    tellFailure(io, QLatin1String(command),
                QStringLiteral("not available in this build: it was made without the Jet reader "
                               "library (libmdb). Convert the suite with a build that has it."));
    return kExitFailure;
}

}  // namespace

int migrateCommand(const QStringList& words, Io& io) { return notAvailable("migrate", words, io); }
int importJetCommand(const QStringList& words, Io& io) {
    return notAvailable("import-jet", words, io);
}

}  // namespace stervan::tool
