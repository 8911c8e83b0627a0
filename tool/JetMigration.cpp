#include "tool/JetMigration.h"

#include <QFile>
#include <cmath>
#include <memory>
#include <vector>

#include "jet/JetReader.h"
#include "platform/DBEngine.h"
#include "platform/Database.h"
#include "platform/DatabaseFile.h"
#include "platform/DbError.h"
#include "platform/Failure.h"
#include "platform/FileKind.h"
#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "platform/Recordset.h"
#include "platform/Transaction.h"
#include "platform/Value.h"
#include "store/FirstRun.h"
#include "store/Queries.h"
#include "store/Store.h"
#include "store/StoreFiles.h"
#include "tool/MigrationMarker.h"
#include "tool/ToolFailure.h"

namespace stervan::tool {

namespace {

using jet::FieldKind;
using jet::JetValue;

// What a field of the store takes from its Jet counterpart.
enum class Takes { WholeNumber, Text, Flag };

struct FieldSpec {
    const char* name;
    Takes takes;
};

struct TableSpec {
    const char* name;
    const char* wholeTable;  // the query of every row, through which rows are added
    std::vector<FieldSpec> fields;
};

// The store's three tables and the fields carried over, as the store names them.
const std::vector<TableSpec>& storeTables() {
    static const std::vector<TableSpec> tables = {
        {"Category",
         store::kWholeCategoryQuery,
         {{"ID", Takes::WholeNumber}, {"name", Takes::Text}}},
        {"Stervan",
         store::kWholeTableQuery,
         {{"Index", Takes::WholeNumber},
          {"Name", Takes::Text},
          {"Path", Takes::Text},
          {"District", Takes::WholeNumber}}},
        {"trace", store::kWholeTraceQuery, {{"firstflag", Takes::Flag}}},
    };
    return tables;
}

// The place of table Stervan among them; its fields are the four every
// replacement of the models takes, in the same order.
constexpr size_t kModelsTable = 1;

// The names of the Jet file's tables and fields, matched as Jet matches them.
using jet::sameName;

QString describe(Takes takes) {
    switch (takes) {
        case Takes::WholeNumber:
            return QStringLiteral("whole numbers");
        case Takes::Text:
            return QStringLiteral("text");
        case Takes::Flag:
            return QStringLiteral("a Yes/No value or a whole number");
    }
    return {};
}

bool fits(Takes takes, FieldKind kind) {
    switch (takes) {
        case Takes::WholeNumber:
            return kind == FieldKind::Integer || kind == FieldKind::Real;
        case Takes::Text:
            return kind == FieldKind::Text;
        case Takes::Flag:
            return kind == FieldKind::Boolean || kind == FieldKind::Integer;
    }
    return false;
}

// One Jet store, opened and its tables and fields checked. Its rows are read
// as the new store is written, so that no more than a row is held at a time.
struct ConvertedStore {
    QString source;
    int version = 0;
    int codePage = 0;
    std::unique_ptr<jet::JetFile> file;
    std::vector<size_t> specOf;  // per table of the file's contents: its place in storeTables()
    std::vector<std::vector<bool>> yesNo;  // per table of storeTables(): which fields are Yes/No
    std::vector<size_t> rowCounts;         // per table of storeTables(), as written
    bool flagOn = false;                   // the first-run flag, as written
    QStringList leftBehind;
    QStringList notes;  // the reader's, on values and on what is not carried over
};

// A Jet Yes/No value comes as 1 or 0 and is stored as the store's -1 or 0.
Value toValue(const JetValue& v, bool yesNo) {
    switch (v.kind) {
        case JetValue::Kind::Null:
            return Value();
        case JetValue::Kind::Integer:
            return Value(yesNo && v.integer != 0 ? qint64{-1} : v.integer);
        case JetValue::Kind::Text:
            return Value(v.text);
        case JetValue::Kind::Real:
            return Value(qint64(v.real));  // checked whole before
    }
    return Value();
}

// The Jet file opened, with its three tables; a file without one of them is
// no suite's store.
std::unique_ptr<jet::JetFile> openContents(const QString& file, const JetOptions& options) {
    jet::JetRequest request;
    request.file = file;
    request.codePage = options.codePage;
    for (const TableSpec& t : storeTables()) {
        QStringList fields;
        for (const FieldSpec& f : t.fields) fields << QLatin1String(f.name);
        request.tables.push_back({QLatin1String(t.name), fields});
    }
    std::unique_ptr<jet::JetFile> opened;
    try {
        opened = std::make_unique<jet::JetFile>(request);
    } catch (const jet::JetError& e) {
        throw ToolFailure(e.message());
    }
    const jet::JetContents& contents = opened->contents();
    if (!contents.missing.isEmpty()) {
        throw ToolFailure(
            QStringLiteral("%1 is a Jet file without the table%2 %3, so it is not a suite's "
                           "store (its tables: %4); nothing was converted")
                .arg(shown(file), contents.missing.size() > 1 ? QStringLiteral("s") : QString(),
                     contents.missing.join(QStringLiteral(", ")),
                     contents.userTables.isEmpty()
                         ? QStringLiteral("none")
                         : contents.userTables.join(QStringLiteral(", "))));
    }
    return opened;
}

// The place of the store's table among the file's.
size_t tableOf(const jet::JetContents& contents, const TableSpec& spec, const QString& file) {
    for (size_t t = 0; t < contents.tables.size(); ++t) {
        if (sameName(contents.tables[t].name, QLatin1String(spec.name))) return t;
    }
    throw ToolFailure(QStringLiteral("%1: table %2 could not be read")
                          .arg(shown(file), QLatin1String(spec.name)));
}

// Checks that the table has every field the store takes, of a type it can
// hold; says of each field whether it is a Yes/No field, and adds the fields
// not carried over to `leftBehind`.
std::vector<bool> checkedFields(const jet::JetTable& table, const TableSpec& spec,
                                const QString& file, QStringList& leftBehind) {
    std::vector<bool> yesNo;
    for (const FieldSpec& f : spec.fields) {
        const QString name = QLatin1String(f.name);
        const jet::JetField* field = nullptr;
        for (const jet::JetField& jf : table.fields) {
            if (sameName(jf.name, name)) field = &jf;
        }
        if (field == nullptr) {
            throw ToolFailure(QStringLiteral("%1: table %2 has no field %3, so it is not a suite's "
                                             "store; nothing was converted")
                                  .arg(shown(file), table.name, name));
        }
        if (!fits(f.takes, field->kind)) {
            throw ToolFailure(
                QStringLiteral("%1: field %2.%3 is of type %4, which the store "
                               "cannot hold (it takes %5 there); nothing was "
                               "converted")
                    .arg(shown(file), table.name, field->name, field->typeName, describe(f.takes)));
        }
        yesNo.push_back(field->kind == FieldKind::Boolean);
    }
    for (const jet::JetField& jf : table.fields) {
        bool carried = false;
        for (const FieldSpec& f : spec.fields)
            carried = carried || sameName(jf.name, QLatin1String(f.name));
        if (!carried) leftBehind << QStringLiteral("field %1.%2").arg(table.name, jf.name);
    }
    if (table.read.size() != qsizetype(spec.fields.size())) {
        throw ToolFailure(QStringLiteral("%1: the fields of table %2 could not be read")
                              .arg(shown(file), table.name));
    }
    return yesNo;
}

// Row `number` (from 1) of the table as the store's values, into `row`.
void convertRow(const jet::JetTable& table, const std::vector<bool>& yesNo,
                const std::vector<JetValue>& jetRow, size_t number, const QString& file,
                std::vector<Value>& row) {
    if (jetRow.size() != yesNo.size()) {
        throw ToolFailure(QStringLiteral("%1: a row of table %2 could not be read whole")
                              .arg(shown(file), table.name));
    }
    row.clear();
    for (size_t i = 0; i < yesNo.size(); ++i) {
        // A whole number stored as a real one converts; a fraction cannot.
        const JetValue& v = jetRow[i];
        if (v.kind == JetValue::Kind::Real &&
            !(std::isfinite(v.real) && v.real == std::floor(v.real) && std::fabs(v.real) < 9e15)) {
            throw ToolFailure(QStringLiteral("%1: field %2.%3 holds %4 in row %5, which is "
                                             "not a whole number as the store takes there; "
                                             "nothing was converted")
                                  .arg(shown(file), table.name, table.read[qsizetype(i)])
                                  .arg(v.real, 0, 'g', 17)
                                  .arg(number));
        }
        row.push_back(toValue(v, yesNo[i]));
    }
}

ConvertedStore readStore(const QString& file, const JetOptions& options) {
    ConvertedStore store;
    store.file = openContents(file, options);
    const jet::JetContents& contents = store.file->contents();
    store.source = file;
    store.version = contents.version;
    store.codePage = contents.codePage;
    store.notes = contents.notes;
    for (const QString& name : contents.userTables) {
        bool ours = false;
        for (const TableSpec& t : storeTables())
            ours = ours || sameName(name, QLatin1String(t.name));
        if (!ours) store.leftBehind << QStringLiteral("table %1").arg(name);
    }
    store.specOf.assign(contents.tables.size(), 0);
    for (size_t s = 0; s < storeTables().size(); ++s) {
        const size_t t = tableOf(contents, storeTables()[s], file);
        store.specOf[t] = s;
        store.yesNo.push_back(
            checkedFields(contents.tables[t], storeTables()[s], file, store.leftBehind));
    }
    store.rowCounts.assign(storeTables().size(), 0);
    return store;
}

// Reads the Jet file's rows into the new file through the engine layer, a
// row at a time, in one transaction: a damaged row or a value the store
// cannot take leaves nothing written.
void writeStore(const QString& file, ConvertedStore& converted,
                const MigrationSteps& steps = MigrationSteps({})) {
    std::unique_ptr<Database> db = store::createStore(file);
    Transaction transaction(*db);
    db->Execute(QLatin1String(store::kTraceClearingStatement));
    std::unique_ptr<Recordset> rs;
    size_t open = storeTables().size();  // the table rs adds to
    std::vector<Value> row;
    converted.rowCounts.assign(storeTables().size(), 0);
    converted.flagOn = false;
    // The models go in as every import of models does; the groups and the
    // flag through their tables' own queries.
    store::replaceModels(*db, [&](const store::ModelRowSink& addModel) {
        converted.file->readRows([&](size_t t, std::vector<JetValue>& values) {
            const size_t s = converted.specOf[t];
            const TableSpec& spec = storeTables()[s];
            const size_t number = ++converted.rowCounts[s];
            convertRow(converted.file->contents().tables[t], converted.yesNo[s], values, number,
                       converted.source, row);
            if (s == kModelsTable) {
                addModel(row[0], row[1], row[2], row[3]);
                return;
            }
            if (s != open) {
                if (rs) rs->Close();
                rs = db->OpenRecordset(QLatin1String(spec.wholeTable));
                open = s;
            }
            rs->AddNew();
            for (size_t f = 0; f < spec.fields.size(); ++f) {
                rs->Fields(QLatin1String(spec.fields[f].name)) = row[f];
            }
            rs->Update();
            if (number == 1 && spec.fields[0].takes == Takes::Flag) {
                converted.flagOn = !row[0].isNull() && row[0].toInteger() != 0;
            }
        });
    });
    if (rs) rs->Close();
    converted.notes = converted.file->contents().notes;
    steps.before(QStringLiteral("commit the rows of %1").arg(shown(file)));
    transaction.commit();
    db->Close();
}

// A new file of a fixed name beside another, made by this command, removed
// again unless kept. The name is one the next run knows for what a stopped
// one left (see removeStoppedImport); the file is made at it by an
// exclusive create.
class NewFile {
public:
    explicit NewFile(const QString& name) : name_(name) {}
    ~NewFile() {
        if (name_.isEmpty()) return;
        removeFile(journalOf(name_));
        removeFile(name_);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    const QString& name() const { return name_; }
    void keep() { name_.clear(); }

private:
    QString name_;
};

bool existsAtAll(const QString& file) { return entryExists(file); }

QString summary(const ConvertedStore& s) {
    QString text =
        QStringLiteral("Jet %1%2: %3 group(s), %4 model(s), first-run flag %5")
            .arg(s.version)
            .arg(s.version == 3 ? QStringLiteral(", code page %1").arg(s.codePage) : QString())
            .arg(s.rowCounts[0])
            .arg(s.rowCounts[1])
            .arg(s.flagOn ? QStringLiteral("on") : QStringLiteral("off"));
    return text;
}

void tellLeftBehind(Io& io, const ConvertedStore& s) {
    for (const QString& note : s.notes)
        io.out << QStringLiteral("  Note on %1: %2\n").arg(shown(s.source), note);
    if (s.leftBehind.isEmpty()) return;
    io.out << QStringLiteral("  Left behind in %1 (the store has no place for them): %2\n")
                  .arg(shown(s.source), s.leftBehind.join(QStringLiteral(", ")));
}

// The suite's two files.
struct Suite {
    QString folder;
    ConvertedFile store;
    ConvertedFile defaultCopy;
};

Suite suiteIn(const QString& appFolder) {
    const QString folder = absoluteName(appFolder);
    if (!fileStatus(folder).isFolder) {
        throw ToolFailure(QStringLiteral("%1 is not a folder").arg(shown(appFolder)));
    }
    return {folder,
            {folder, QLatin1String(store::kStoreName)},
            {folder, QLatin1String(store::kDefaultFolderName) + u'/' +
                         QLatin1String(store::kDefaultCopyName)}};
}

// The store must be there, a regular file.
void checkStore(const Suite& suite) {
    const FileStatus status = fileStatus(suite.store.target());
    if (!status.exists) {
        throw ToolFailure(QStringLiteral("%1 does not exist: the application folder holds no store")
                              .arg(shown(suite.store.target())));
    }
    if (!status.isFile) {
        throw ToolFailure(QStringLiteral("%1 is not a regular file, so it is no store; nothing was "
                                         "converted")
                              .arg(shown(suite.store.target())));
    }
}

// Whether `file` is a store of this program: a database with its three tables.
bool isStoreFile(const QString& file) {
    try {
        const std::unique_ptr<Database> db =
            DBEngine::instance().OpenDatabase(file, false, true, QString());
        for (const char* query :
             {store::kWholeTableQuery, store::kWholeCategoryQuery, store::kWholeTraceQuery}) {
            db->OpenRecordset(QLatin1String(query))->Close();
        }
        db->Close();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// What a marker names is checked before anything moves, so that a marker
// this tool did not write, or files put in place of those a stopped run
// left, change nothing: no name on the way out of the application folder (a
// folder or a file that is a symbolic link), and every file about to be put
// in place of another the kind the marker says it is (a new store in the
// "ready" state, a Jet original in the "undo" state).
void checkStoppedFiles(const MigrationMarker& marker, const QString& appFolder) {
    const auto refuse = [&](const QString& why) {
        return ToolFailure(QStringLiteral("%1 names files that are not what a stopped conversion "
                                          "left (%2), so it is not finished; nothing was "
                                          "changed. Remove it if no conversion is under way, and "
                                          "run again")
                               .arg(shown(MigrationMarker::fileName(appFolder)), why));
    };
    for (const ConvertedFile& f : marker.files()) {
        for (QString folder = folderOf(f.target());
             folder.size() > appFolder.size() && folder.startsWith(appFolder);
             folder = folderOf(folder)) {
            if (fileStatus(folder).isSymLink || !fileStatus(folder).isFolder) {
                throw refuse(
                    QStringLiteral("%1 is a symbolic link or no folder").arg(shown(folder)));
            }
        }
        for (const QString& name : {f.target(), f.fresh(), f.journal(), f.kept()}) {
            if (fileStatus(name).isSymLink) {
                throw refuse(QStringLiteral("%1 is a symbolic link").arg(shown(name)));
            }
        }
        const bool swapped = !entryExists(f.fresh());
        if (marker.state() == MarkerState::Ready && !swapped) {
            if (!isStoreFile(f.fresh())) {
                throw refuse(
                    QStringLiteral("%1 is not a store of this program").arg(shown(f.fresh())));
            }
            const QString original = entryExists(f.kept()) ? f.kept() : f.target();
            if (!isJetDatabaseFile(original)) {
                throw refuse(QStringLiteral("%1 is not a Jet database file").arg(shown(original)));
            }
        }
        if (marker.state() == MarkerState::Undo && entryExists(f.kept()) &&
            !isJetDatabaseFile(f.kept())) {
            throw refuse(QStringLiteral("%1 is not a Jet database file").arg(shown(f.kept())));
        }
    }
}

// Finishes what a stopped run began, as its marker tells. True when that
// run's conversion is now whole; false when it was undone (nothing of it is
// left) and the conversion is to be made afresh.
bool finishStopped(MigrationMarker& marker, const MigrationSteps& steps, Io& io,
                   const QString& appFolder) {
    checkStoppedFiles(marker, appFolder);
    switch (marker.state()) {
        case MarkerState::Writing:
            for (const ConvertedFile& f : marker.files()) removeFresh(f, steps);
            syncFolders(marker.files());
            marker.remove(steps);
            io.out << QStringLiteral(
                "A conversion was stopped before its new stores were whole; what "
                "it left is removed, and the conversion is made afresh.\n");
            return false;
        case MarkerState::Ready:
            for (const ConvertedFile& f : marker.files()) putInPlace(f, steps);
            syncFolders(marker.files());
            marker.remove(steps);
            for (const ConvertedFile& f : marker.files()) {
                io.out << QStringLiteral(
                              "Finished the conversion that was stopped: %1 is a store of "
                              "this program now; the original is kept as %2.\n")
                              .arg(shown(f.target()), shown(f.kept()));
            }
            return true;
        case MarkerState::Undo:
            for (const ConvertedFile& f : marker.files()) {
                if (!putBack(f, steps)) {
                    throw ToolFailure(QStringLiteral("cannot put %1 back in place of %2; run again")
                                          .arg(shown(f.kept()), shown(f.target())));
                }
            }
            syncFolders(marker.files());
            marker.remove(steps);
            io.out << QStringLiteral(
                "A conversion that failed was stopped while it put the originals "
                "back; they are all in place again, and the conversion is made "
                "afresh.\n");
            return false;
    }
    return false;
}

// The files of the suite that are Jet files, with nothing in the way of
// their conversion.
std::vector<ConvertedFile> jetFilesOf(const Suite& suite) {
    std::vector<ConvertedFile> files;
    for (const ConvertedFile& f : {suite.store, suite.defaultCopy}) {
        if (fileStatus(f.target()).isFile && isJetDatabaseFile(f.target())) files.push_back(f);
    }
    for (const ConvertedFile& f : files) {
        if (existsAtAll(f.kept())) {
            throw ToolFailure(QStringLiteral("%1 already exists: each original is kept as "
                                             "<name>.jet and no file is overwritten. Move it away "
                                             "and run again; nothing was converted")
                                  .arg(shown(f.kept())));
        }
        if (existsAtAll(f.fresh())) {
            throw ToolFailure(QStringLiteral("%1 already exists: the new store is made under that "
                                             "name, and no file is overwritten. Move it away and "
                                             "run again; nothing was converted")
                                  .arg(shown(f.fresh())));
        }
    }
    return files;
}

void tellNothingToConvert(const Suite& suite, Io& io) {
    const FileStatus copy = fileStatus(suite.defaultCopy.target());
    const QString store = shown(suite.store.target());
    const QString defaultCopy = shown(suite.defaultCopy.target());
    if (copy.isFile) {
        io.out << QStringLiteral("Nothing to convert: %1 and %2 are not Jet database files.\n")
                      .arg(store, defaultCopy);
    } else if (copy.exists) {
        io.out << QStringLiteral(
                      "Nothing to convert: %1 is not a Jet database file, and %2 is "
                      "not a regular file.\n")
                      .arg(store, defaultCopy);
    } else {
        io.out << QStringLiteral("Nothing to convert: %1 is not a Jet database file.\n").arg(store);
    }
}

// The new store takes the owner, group and mode (on Windows the attributes)
// of the file it is to replace, so that the suite's users may still write it.
void keepIdentityOf(const ConvertedFile& f, const MigrationSteps& steps) {
    steps.before(QStringLiteral("give %1 what %2 has").arg(shown(f.fresh()), shown(f.target())));
    QFile file;
    QString reason;
    if (!openFile(file, f.fresh(), QIODevice::ReadWrite, &reason) ||
        !keepIdentity(file, f.target(), &reason) || !syncFile(file, &reason)) {
        throw ToolFailure(QStringLiteral("cannot give the new store %1 the owner and permissions "
                                         "of %2: %3")
                              .arg(shown(f.fresh()), shown(f.target()), reason));
    }
}

// Writes each converted store beside its target, whole and synced. A failure
// removes every new file and the marker.
void writeFresh(MigrationMarker& marker, std::vector<ConvertedStore>& stores,
                const MigrationSteps& steps) {
    const std::vector<ConvertedFile>& files = marker.files();
    try {
        for (size_t i = 0; i < files.size(); ++i) {
            steps.before(QStringLiteral("make %1").arg(shown(files[i].fresh())));
            try {
                writeStore(files[i].fresh(), stores[i], steps);
            } catch (const DbError& e) {
                throw ToolFailure(QStringLiteral("cannot write the new store for %1: %2")
                                      .arg(shown(files[i].target()), e.message()));
            }
            keepIdentityOf(files[i], steps);
        }
        syncFolders(files);
    } catch (...) {
        const MigrationSteps quiet({});
        bool removed = true;
        for (const ConvertedFile& f : files) {
            try {
                removeFresh(f, quiet);
            } catch (const ToolFailure&) {
                removed = false;
            }
        }
        // A file that could not be removed is named by the marker, which then
        // stays: the next run removes it.
        if (removed) {
            try {
                marker.remove(quiet);
            } catch (const ToolFailure&) {
            }
        }
        throw;
    }
}

// Every original takes its kept name and every new store the original's. A
// failure puts every original back in place and rethrows, saying so.
void swapAll(MigrationMarker& marker, const MigrationSteps& steps) {
    try {
        for (const ConvertedFile& f : marker.files()) putInPlace(f, steps);
        syncFolders(marker.files());
    } catch (const std::exception& e) {
        QStringList notRestored;
        try {
            marker.markUndo(steps);
        } catch (const ToolFailure&) {
            // Put back all the same; the marker still says "ready".
        }
        for (const ConvertedFile& f : marker.files()) {
            if (!putBack(f, steps)) notRestored << shown(f.target());
        }
        QString message = messageOf(e);
        if (notRestored.isEmpty()) {
            syncFolders(marker.files());
            marker.remove(steps);
            message += QStringLiteral("; every original is in its place and unchanged");
        } else {
            message += QStringLiteral(
                           "; the originals of %1 could not be put back and are kept "
                           "as <name>.jet (run again to put them back)")
                           .arg(notRestored.join(QStringLiteral(", ")));
        }
        throw ToolFailure(message);
    }
    marker.remove(steps);
}

void tellConverted(const Suite& suite, const std::vector<ConvertedFile>& files,
                   const std::vector<ConvertedStore>& stores, Io& io) {
    bool storeConverted = false;
    bool copyConverted = false;
    for (size_t i = 0; i < files.size(); ++i) {
        io.out << QStringLiteral("Converted %1 (%2); the original is kept as %3.\n")
                      .arg(shown(files[i].target()), summary(stores[i]), shown(files[i].kept()));
        tellLeftBehind(io, stores[i]);
        storeConverted = storeConverted || files[i].relative == suite.store.relative;
        copyConverted = copyConverted || files[i].relative == suite.defaultCopy.relative;
    }
    if (!copyConverted && fileStatus(suite.defaultCopy.target()).exists) {
        io.out << QStringLiteral("%1 is not a Jet file and was left as it is.\n")
                      .arg(shown(suite.defaultCopy.target()));
    }
    if (!storeConverted) {
        io.out << QStringLiteral("%1 is not a Jet file and was left as it is.\n")
                      .arg(shown(suite.store.target()));
    }
}

}  // namespace

int migrateSuite(const QString& appFolder, const JetOptions& options, Io& io,
                 const MigrationHooks& hooks) {
    const Suite suite = suiteIn(appFolder);
    const MigrationSteps steps(hooks.beforeStep);
    // A stopped run first: it may have left the store under its kept name.
    if (std::optional<MigrationMarker> stopped = MigrationMarker::find(suite.folder)) {
        if (finishStopped(*stopped, steps, io, suite.folder)) return kExitOk;
    }
    checkStore(suite);
    const std::vector<ConvertedFile> files = jetFilesOf(suite);
    if (files.empty()) {
        tellNothingToConvert(suite, io);
        return kExitOk;
    }
    // Both files are opened and their tables checked before any file is made;
    // their rows are read as the new stores are written (a failure removes
    // what was made), and both are whole beside their targets before any
    // original moves.
    std::vector<ConvertedStore> stores;
    QStringList names;
    for (const ConvertedFile& f : files) {
        stores.push_back(readStore(f.target(), options));
        names << f.relative;
    }
    MigrationMarker marker = MigrationMarker::begin(suite.folder, names, steps);
    writeFresh(marker, stores, steps);
    marker.markReady(steps);
    swapAll(marker, steps);
    tellConverted(suite, files, stores, io);
    return kExitOk;
}

void convertJetStore(const QString& jetFile, const QString& newStore, const JetOptions& options) {
    ConvertedStore converted = readStore(jetFile, options);
    writeStore(newStore, converted);
}

// The name import-jet makes NEW_STORE under before it takes its own.
QString importingName(const QString& newStore) {
    return absoluteName(newStore) + QStringLiteral(".converting");
}

// Removes what an import-jet that was stopped left beside `newStore`: the
// file it was making and its journal (when it had given the store its name
// already, the file is that store's second name).
void removeStoppedImport(Io& io, const QString& newStore) {
    const QString making = importingName(newStore);
    for (const QString& name : {journalOf(making), making}) {
        if (!entryExists(name)) continue;
        QString reason;
        if (!removeFile(name, &reason)) {
            throw ToolFailure(
                QStringLiteral("%1, left by an import-jet that was stopped, cannot be removed: %2")
                    .arg(shown(name), reason));
        }
        io.out << QStringLiteral("Removed %1, left by an import-jet that was stopped.\n")
                      .arg(shown(name));
    }
}

int importJet(const QString& jetFile, const QString& newStore, const JetOptions& options, Io& io) {
    removeStoppedImport(io, newStore);
    if (existsAtAll(newStore)) {
        throw ToolFailure(QStringLiteral("%1 already exists; import-jet never overwrites a file")
                              .arg(shown(newStore)));
    }
    if (!fileStatus(folderOf(newStore)).isFolder) {
        throw ToolFailure(
            QStringLiteral("cannot make %1: its folder does not exist").arg(shown(newStore)));
    }
    ConvertedStore converted = readStore(jetFile, options);
    std::vector<ConvertedStore> one;
    one.push_back(std::move(converted));
    NewFile made(importingName(newStore));
    try {
        writeStore(made.name(), one[0]);
    } catch (const DbError& e) {
        throw ToolFailure(QStringLiteral("cannot write %1: %2").arg(shown(newStore), e.message()));
    }
    // A second link never replaces a file that appeared meanwhile.
    QString reason;
    if (!keepAs(made.name(), absoluteName(newStore), &reason)) {
        throw ToolFailure(QStringLiteral("cannot make %1: %2").arg(shown(newStore), reason));
    }
    if (!syncFolder(folderOf(newStore), &reason)) {
        throw ToolFailure(QStringLiteral("made %1, but cannot make its name durable: %2")
                              .arg(shown(newStore), reason));
    }
    io.out << QStringLiteral("Made the store %1 from %2 (%3).\n")
                  .arg(shown(newStore), shown(jetFile), summary(one[0]));
    tellLeftBehind(io, one[0]);
    return kExitOk;
}

}  // namespace stervan::tool
