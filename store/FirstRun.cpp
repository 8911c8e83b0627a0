#include "store/FirstRun.h"

#include <QStringList>
#include <optional>

#include "platform/DBEngine.h"
#include "platform/DbError.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/QueryText.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "store/Queries.h"

namespace stervan::store {

namespace {

// The flag holds -1 for True; any other non-zero value is taken as True too.
// Null and 0 are False.
bool isSet(const Value& flag) {
    switch (flag.kind()) {
        case Value::Kind::Integer:
        case Value::Kind::Text:
            return flag.toInteger() != 0;
        case Value::Kind::Real:
            return std::get<double>(flag.data()) != 0.0;
        case Value::Kind::Null:
        case Value::Kind::Blob:
            break;
    }
    return false;
}

// The four fields every row carries over, in the order they are set.
const char* const kCopiedFields[] = {"Index", "Name", "Path", "District"};

// Fails unless the recordset has every copied field (names in any case), so
// that a default copy lacking one is refused even when it holds no rows.
void requireFields(const Recordset& rs, const QString& what) {
    for (const char* field : kCopiedFields) {
        bool found = false;
        for (int i = 0; i < rs.fieldCount() && !found; ++i) {
            found = QueryText::sameName(rs.fieldName(i), QLatin1String(field));
        }
        if (!found) {
            throw DbError(QStringLiteral("%1 has no field %2 in table Stervan.")
                              .arg(what, QLatin1String(field)));
        }
    }
}

}  // namespace

bool firstRunCheck(Database& pathDb, RecordsetPtr& pathRs) {
    pathRs = pathDb.OpenRecordset(QLatin1String(kFlagQuery));
    if (pathRs->Eof()) {
        throw DbError(QStringLiteral("The store %1 holds no first-run flag: its table trace is "
                                     "empty.")
                          .arg(readableName(pathDb.fileName())));
    }
    if (!isSet(pathRs->Fields(0).value())) return false;
    // Cleared and committed before the import begins, so that a failing import
    // is not tried again at the next start.
    pathRs->Edit();
    pathRs->Fields(0) = Value(0);
    pathRs->Update();
    pathRs->Close();
    return true;
}

void replaceModels(Database& pathDb, const std::function<void(const ModelRowSink& add)>& rows) {
    pathDb.Execute(QLatin1String(kClearingStatement));
    RecordsetPtr target = pathDb.OpenRecordset(QLatin1String(kWholeTableQuery));
    requireFields(*target, QStringLiteral("The store %1").arg(readableName(pathDb.fileName())));
    FieldRef fields[] = {target->Fields(QLatin1String(kCopiedFields[0])),
                         target->Fields(QLatin1String(kCopiedFields[1])),
                         target->Fields(QLatin1String(kCopiedFields[2])),
                         target->Fields(QLatin1String(kCopiedFields[3]))};
    rows([&](const Value& index, const Value& name, const Value& path, const Value& district) {
        target->AddNew();
        fields[0] = index;
        fields[1] = name;
        fields[2] = path;
        fields[3] = district;
        target->Update();
    });
    target->Close();
}

void importDefaultCopy(Database& pathDb, const QString& defaultCopy) {
    std::unique_ptr<Database> copyDb;
    RecordsetPtr source;
    std::optional<Transaction> transaction;
    bool committed = false;
    try {
        // The application folder is the one above the default copy's folder.
        copyDb = openSuiteFile(defaultCopy, folderOf(folderOf(defaultCopy)));
        source = copyDb->OpenRecordset(QLatin1String(kWholeTableQuery));
        requireFields(*source,
                      QStringLiteral("The default copy %1").arg(readableName(defaultCopy)));

        // The clearing and the copy are one transaction: a failure anywhere
        // leaves the store's rows as they were.
        transaction.emplace(pathDb);
        replaceModels(pathDb, [&](const ModelRowSink& add) {
            const FieldRef index = source->Fields(QLatin1String(kCopiedFields[0]));
            const FieldRef name = source->Fields(QLatin1String(kCopiedFields[1]));
            const FieldRef path = source->Fields(QLatin1String(kCopiedFields[2]));
            const FieldRef district = source->Fields(QLatin1String(kCopiedFields[3]));
            for (; !source->Eof(); source->MoveNext()) {
                add(index.value(), name.value(), path.value(), district.value());
            }
        });
        transaction->commit();
        committed = true;
        source->Close();
        copyDb->Close();
    } catch (const std::exception& e) {
        const QString reason = messageOf(e);
        const auto* failure = dynamic_cast<const DbError*>(&e);
        QString rolledBack =
            committed ? QString() : QStringLiteral(" The store's models were left as they were.");
        if (transaction && !committed) {
            try {
                transaction->rollback();
            } catch (const std::exception& rollbackError) {
                rolledBack = QStringLiteral(" Undoing the import failed as well: %1")
                                 .arg(messageOf(rollbackError));
            }
        }
        const QString message =
            QStringLiteral("The first-run import from the default copy %1 failed: %2%3")
                .arg(readableName(defaultCopy), reason, rolledBack);
        // A failure of the engine keeps its kind (a full disk, a lock).
        throw failure ? failure->withMessage(message) : DbError(message);
    }
}

}  // namespace stervan::store
