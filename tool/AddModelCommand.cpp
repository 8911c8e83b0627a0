/*
 * Adds one model row to a group of a store. The words are settled first, without the store: help,
 * usage, how GROUP is to be read, and NAME. Then one transaction covers reading the groups,
 * choosing one, looking for a duplicate and adding the row, so the choice still holds when the row
 * is written. A refusal rolls back before it is reported, and success is reported only after the
 * commit.
 */
#include "platform/Transaction.h"
#include "store/Store.h"
#include "store/StoreAccess.h"
#include "tool/Commands.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "add-model";

const char kHelp[] = R"help(Usage: stervan-store add-model STORE GROUP NAME [PATH]
                                [--allow-duplicates] [--by-position | --by-name]

Adds the model NAME to a group of STORE. GROUP is the group's position (all
digits, 0 for the first group) or its exact name; when several groups share
the name, give the position. Digits that are both a position and another
group's name are refused as ambiguous: say which is meant with --by-position
or --by-name. PATH is stored exactly as given, with no test (run
'stervan-store check' afterwards); without PATH the model has no path (Null).
The new row's Index is one above the highest Index in the table. A group
that holds a model of that name already (letter case aside, as the store
compares names) is refused, unless --allow-duplicates is given.

Options:
  --allow-duplicates   add the model even when its group has one of that name
  --by-position   GROUP is a group position
  --by-name       GROUP is a group's exact name
)help";

}  // namespace

int addModelCommand(const QStringList& words, Io& io) {
    // Three to four positional words, but three names: PATH may be left out, so it needs no name
    // for a "missing" message.
    const Arguments args(
        words, {groupWordFlags() << QStringLiteral("--allow-duplicates"),
                {},
                3,
                4,
                {QStringLiteral("STORE"), QStringLiteral("GROUP"), QStringLiteral("NAME")}});
    // Must come before positional() is indexed: Arguments does not throw on too few words, it only
    // records the error.
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const std::optional<store::GroupWord> how = groupWordOf(io, kCommand, args);
    if (!how) return kExitFailure;
    const QString file = args.positional()[0];
    const QString groupWord = args.positional()[1];
    const std::optional<QString> given =
        nameWordOf(io, kCommand, QStringLiteral("NAME"), args.positional()[2]);
    if (!given) return kExitFailure;
    const QString& name = *given;
    if (name.isEmpty()) return usageFault(io, kCommand, QStringLiteral("NAME is empty"));
    // Stays a default Value, the Null of the help text, unless a fourth word was given.
    Value path;
    if (args.positional().size() > 3) path = Value(args.positional()[3]);

    store::DatabasePtr db = store::openStore(file);
    // The groups and the highest Index are read inside the write transaction
    // the row is added in: another process adding at the same moment waits.
    Transaction transaction(*db);
    const std::vector<Value> groups = store::readGroupNames(*db);
    // The position chosen is an index into `groups`, and is used as one in the messages below;
    // both must come from the same reading of the table.
    const store::GroupChoice choice = store::chooseGroup(groups, groupWord, *how);
    if (!choice.error.isEmpty()) {
        transaction.rollback();
        tellFailure(io, kCommand,
                    QStringLiteral("%1: %2%3")
                        .arg(shown(file), choice.error,
                             choice.ambiguous ? QString::fromLatin1(kSayWhichGroup) : QString()));
        return kExitFailure;
    }
    {
        const bool refuseDuplicates = !args.has(QStringLiteral("--allow-duplicates"));
        // The inner block ends the appender's life before the commit and the closing of the store.
        // The appender is told at construction whether duplicates matter, and holdsModel is asked
        // only in that case, so keep the two conditions the same.
        store::ModelAppender appender(*db, refuseDuplicates);
        if (refuseDuplicates && appender.holdsModel(choice.position, name)) {
            transaction.rollback();
            tellFailure(io, kCommand,
                        QStringLiteral("%1: group %2 \"%3\" holds a model named \"%4\" already; "
                                       "give --allow-duplicates to add it all the same")
                            .arg(shown(file))
                            .arg(choice.position)
                            .arg(groups[size_t(choice.position)].toText(), name));
            return kExitFailure;
        }
        appender.append({name, path, choice.position});
    }
    transaction.commit();
    store::closeStore(db);

    io.out << QStringLiteral("Added \"%1\" to group %2 \"%3\" in %4.\n")
                  .arg(name)
                  .arg(choice.position)
                  .arg(groups[size_t(choice.position)].toText(), shown(file));
    return kExitOk;
}

}  // namespace stervan::tool
