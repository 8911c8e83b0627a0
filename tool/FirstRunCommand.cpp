/*
 * Writes the first-run flag into the first row that kFlagQuery returns, making a row if there is
 * none. The words are checked before the store is opened, so a wrong state leaves it untouched,
 * and the store is closed again before the result is told. For "on" it then looks for the default
 * copy and warns when it is missing.
 */
#include <QDir>

#include "platform/FileLookup.h"
#include "platform/FileSystem.h"
#include "store/Queries.h"
#include "store/Store.h"
#include "store/StoreFiles.h"
#include "tool/Commands.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "first-run";

const char kHelp[] = R"help(Usage: stervan-store first-run STORE on|off

Sets the first-run flag of STORE (the first row of table trace; a row is made
when the table has none). "on" writes -1: at its next start the editor clears
the flag and refills the models of STORE from Default/Default.mdb beside it,
when that file exists. "off" writes 0.
)help";

}  // namespace

int firstRunCommand(const QStringList& words, Io& io) {
    const Arguments args(words,
                         {{}, {}, 2, 2, {QStringLiteral("STORE"), QStringLiteral("on or off")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString file = args.positional()[0];
    const QString state = args.positional()[1];
    // The comparison is exact, so "On" is refused too.
    if (state != u"on" && state != u"off") {
        return usageFault(
            io, kCommand,
            QStringLiteral("the flag is set \"on\" or \"off\", not \"%1\"").arg(state));
    }
    const bool on = state == u"on";

    store::DatabasePtr db = store::openStore(file);
    store::RecordsetPtr rs = db->OpenRecordset(QString::fromLatin1(store::kFlagQuery));
    // At the end right after opening means no rows. AddNew or Edit must come before the field is
    // set, and Update then writes it.
    if (rs->Eof()) {
        rs->AddNew();
    } else {
        rs->Edit();
    }
    rs->Fields(0) = Value(on ? -1 : 0);
    rs->Update();
    rs->Close();
    store::closeStore(db);

    io.out << QStringLiteral("The first-run flag of %1 is %2.\n").arg(shown(file), state);
    if (on) {
        const QString defaultCopy =
            store::defaultCopyFile(QDir::toNativeSeparators(folderOf(file)));
        // The attributes let a hidden or system file count as present; an empty result means none
        // was found.
        if (findFirstFile(defaultCopy, vbHidden | vbSystem).isEmpty()) {
            // Only a warning: the flag is already stored and the command still succeeds.
            tellWarning(io, kCommand,
                        QStringLiteral("there is no %1, so the next start only clears the flag "
                                       "and imports nothing")
                            .arg(shown(defaultCopy)));
        }
    }
    return kExitOk;
}

}  // namespace stervan::tool
