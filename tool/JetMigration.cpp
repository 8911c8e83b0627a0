#include "tool/JetMigration.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "jet/JetReader.h"
#include "platform/Database.h"
#include "platform/DbError.h"
#include "platform/Failure.h"
#include "platform/FileKind.h"
#include "platform/Recordset.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "platform/Value.h"
#include "store/Store.h"
#include "store/StoreFiles.h"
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
    std::vector<FieldSpec> fields;
};

// The store's three tables and the fields carried over, as the store names them.
const std::vector<TableSpec>& storeTables() {
    static const std::vector<TableSpec> tables = {
        {"Category", {{"ID", Takes::WholeNumber}, {"name", Takes::Text}}},
        {"Stervan",
         {{"Index", Takes::WholeNumber},
          {"Name", Takes::Text},
          {"Path", Takes::Text},
          {"District", Takes::WholeNumber}}},
        {"trace", {{"firstflag", Takes::Flag}}},
    };
    return tables;
}

// The names of the Jet file's tables and fields, matched as Jet matches them.
using jet::sameName;

QString describe(Takes takes) {
    switch (takes) {
    case Takes::WholeNumber: return QStringLiteral("whole numbers");
    case Takes::Text: return QStringLiteral("text");
    case Takes::Flag: return QStringLiteral("a Yes/No value or a whole number");
    }
    return {};
}

bool fits(Takes takes, FieldKind kind) {
    switch (takes) {
    case Takes::WholeNumber: return kind == FieldKind::Integer || kind == FieldKind::Real;
    case Takes::Text: return kind == FieldKind::Text;
    case Takes::Flag: return kind == FieldKind::Boolean || kind == FieldKind::Integer;
    }
    return false;
}

// One Jet store, read and checked, ready to be written.
struct ConvertedStore {
    QString source;
    int version = 0;
    int codePage = 0;
    std::vector<std::vector<std::vector<Value>>> rows;  // per table of storeTables()
    QStringList leftBehind;
    QStringList notes;  // the reader's, on values and on what is not carried over
};

// A Jet Yes/No value comes as 1 or 0 and is stored as the store's -1 or 0.
Value toValue(const JetValue& v, bool yesNo) {
    switch (v.kind) {
    case JetValue::Kind::Null: return Value();
    case JetValue::Kind::Integer: return Value(yesNo && v.integer != 0 ? qint64{-1} : v.integer);
    case JetValue::Kind::Text: return Value(v.text);
    case JetValue::Kind::Real: return Value(qint64(v.real));  // checked whole before
    }
    return Value();
}

ConvertedStore readStore(const QString& file, const JetOptions& options) {
    jet::JetRequest request;
    request.file = file;
    request.codePage = options.codePage;
    for (const TableSpec& t : storeTables()) {
        QStringList fields;
        for (const FieldSpec& f : t.fields) fields << QLatin1String(f.name);
        request.tables.push_back({QLatin1String(t.name), fields});
    }
    jet::JetContents contents;
    try {
        contents = jet::readJetFile(request);
    } catch (const jet::JetError& e) {
        throw ToolFailure(e.message());
    }

    const QString shownFile = shown(file);
    if (!contents.missing.isEmpty()) {
        throw ToolFailure(
            QStringLiteral("%1 is a Jet file without the table%2 %3, so it is not a suite's "
                           "store (its tables: %4); nothing was converted")
                .arg(shownFile, contents.missing.size() > 1 ? QStringLiteral("s") : QString(),
                     contents.missing.join(QStringLiteral(", ")),
                     contents.userTables.isEmpty() ? QStringLiteral("none")
                                                   : contents.userTables.join(QStringLiteral(", "))));
    }

    ConvertedStore store;
    store.source = file;
    store.version = contents.version;
    store.codePage = contents.codePage;
    store.notes = contents.notes;
    for (const QString& name : contents.userTables) {
        bool ours = false;
        for (const TableSpec& t : storeTables()) ours = ours || sameName(name, QLatin1String(t.name));
        if (!ours) store.leftBehind << QStringLiteral("table %1").arg(name);
    }

    for (const TableSpec& spec : storeTables()) {
        const jet::JetTable* table = nullptr;
        for (const jet::JetTable& t : contents.tables) {
            if (sameName(t.name, QLatin1String(spec.name))) table = &t;
        }
        if (table == nullptr) {
            throw ToolFailure(QStringLiteral("%1: table %2 could not be read")
                                  .arg(shownFile, QLatin1String(spec.name)));
        }
        std::vector<bool> yesNo;
        for (const FieldSpec& f : spec.fields) {
            const QString name = QLatin1String(f.name);
            const jet::JetField* field = nullptr;
            for (const jet::JetField& jf : table->fields) {
                if (sameName(jf.name, name)) field = &jf;
            }
            if (field == nullptr) {
                throw ToolFailure(
                    QStringLiteral("%1: table %2 has no field %3, so it is not a suite's store; "
                                   "nothing was converted")
                        .arg(shownFile, table->name, name));
            }
            if (!fits(f.takes, field->kind)) {
                throw ToolFailure(QStringLiteral("%1: field %2.%3 is of type %4, which the store "
                                                 "cannot hold (it takes %5 there); nothing was "
                                                 "converted")
                                      .arg(shownFile, table->name, field->name, field->typeName,
                                           describe(f.takes)));
            }
            yesNo.push_back(field->kind == FieldKind::Boolean);
        }
        for (const jet::JetField& jf : table->fields) {
            bool carried = false;
            for (const FieldSpec& f : spec.fields) carried = carried || sameName(jf.name, QLatin1String(f.name));
            if (!carried) store.leftBehind << QStringLiteral("field %1.%2").arg(table->name, jf.name);
        }
        if (table->read.size() != qsizetype(spec.fields.size())) {
            throw ToolFailure(QStringLiteral("%1: the fields of table %2 could not be read")
                                  .arg(shownFile, table->name));
        }
        std::vector<std::vector<Value>> rows;
        rows.reserve(table->rows.size());
        for (const std::vector<JetValue>& jetRow : table->rows) {
            if (jetRow.size() != spec.fields.size()) {
                throw ToolFailure(QStringLiteral("%1: a row of table %2 could not be read whole")
                                      .arg(shownFile, table->name));
            }
            std::vector<Value> row;
            for (size_t i = 0; i < spec.fields.size(); ++i) {
                // A whole number stored as a real one converts; a fraction cannot.
                const JetValue& v = jetRow[i];
                if (v.kind == JetValue::Kind::Real &&
                    !(std::isfinite(v.real) && v.real == std::floor(v.real) &&
                      std::fabs(v.real) < 9e15)) {
                    throw ToolFailure(QStringLiteral("%1: field %2.%3 holds %4 in row %5, which "
                                                     "is not a whole number as the store takes "
                                                     "there; nothing was converted")
                                          .arg(shownFile, table->name, table->read[qsizetype(i)])
                                          .arg(v.real, 0, 'g', 17)
                                          .arg(rows.size() + 1));
                }
                row.push_back(toValue(v, yesNo[i]));
            }
            rows.push_back(std::move(row));
        }
        store.rows.push_back(std::move(rows));
    }
    return store;
}

// Writes the converted rows into the new file through the engine layer, in
// one transaction.
void writeStore(const QString& file, const ConvertedStore& converted) {
    std::unique_ptr<Database> db = store::createStore(file);
    Transaction transaction(*db);
    db->Execute(QStringLiteral("Delete * from trace"));
    for (size_t t = 0; t < storeTables().size(); ++t) {
        const TableSpec& spec = storeTables()[t];
        std::unique_ptr<Recordset> rs =
            db->OpenRecordset(QStringLiteral("Select * from %1").arg(QLatin1String(spec.name)));
        for (const std::vector<Value>& row : converted.rows[t]) {
            rs->AddNew();
            for (size_t f = 0; f < spec.fields.size(); ++f) {
                rs->Fields(QLatin1String(spec.fields[f].name)) = row[f];
            }
            rs->Update();
        }
        rs->Close();
    }
    transaction.commit();
    db->Close();
}

// A new file beside another, made by this command, removed again unless
// kept. The name is one no file has; the file is made at it later, by an
// exclusive create.
class NewFile {
public:
    explicit NewFile(const QString& beside) {
        // The object removes the file it made as it goes.
        TemporaryFile temp;
        QString reason;
        if (!temp.open(beside + QStringLiteral(".XXXXXX.converting"), &reason)) {
            throw ToolFailure(QStringLiteral("cannot make a new file beside %1: %2")
                                  .arg(shown(beside), reason));
        }
        name_ = temp.fileName();
    }
    ~NewFile() {
        if (name_.isEmpty()) return;
        removeFile(name_ + QStringLiteral("-journal"));
        removeFile(name_);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    const QString& name() const { return name_; }
    void keep() { name_.clear(); }

private:
    QString name_;
};

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

void syncFolder(const QString& file) {
    const int fd = ::open(toSystemName(folderOf(file)).constData(),
                          O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray local(const QString& file) { return toSystemName(file); }

bool existsAtAll(const QString& file) { return entryExists(file); }

QString summary(const ConvertedStore& s) {
    const auto& flagRows = s.rows[2];
    const bool flagOn = !flagRows.empty() && !flagRows[0][0].isNull() && flagRows[0][0].toInteger() != 0;
    QString text = QStringLiteral("Jet %1%2: %3 group(s), %4 model(s), first-run flag %5")
                       .arg(s.version)
                       .arg(s.version == 3 ? QStringLiteral(", code page %1").arg(s.codePage)
                                           : QString())
                       .arg(s.rows[0].size())
                       .arg(s.rows[1].size())
                       .arg(flagOn ? QStringLiteral("on") : QStringLiteral("off"));
    return text;
}

void tellLeftBehind(Io& io, const ConvertedStore& s) {
    for (const QString& note : s.notes) io.out << QStringLiteral("  Note on %1: %2\n").arg(shown(s.source), note);
    if (s.leftBehind.isEmpty()) return;
    io.out << QStringLiteral("  Left behind in %1 (the store has no place for them): %2\n")
                  .arg(shown(s.source), s.leftBehind.join(QStringLiteral(", ")));
}

// Writes every converted store into a new file beside its target.
std::vector<std::unique_ptr<NewFile>> writeAll(const std::vector<ConvertedStore>& stores) {
    std::vector<std::unique_ptr<NewFile>> made;
    for (const ConvertedStore& s : stores) {
        made.push_back(std::make_unique<NewFile>(s.source));
        try {
            writeStore(made.back()->name(), s);
        } catch (const DbError& e) {
            throw ToolFailure(QStringLiteral("cannot write the new store for %1: %2")
                                  .arg(shown(s.source), e.message()));
        }
    }
    return made;
}

}  // namespace

int migrateSuite(const QString& appFolder, const JetOptions& options, Io& io,
                 const MigrationHooks& hooks) {
    const QString folder = absoluteName(appFolder);
    if (!fileStatus(folder).isFolder) {
        throw ToolFailure(QStringLiteral("%1 is not a folder").arg(shown(appFolder)));
    }
    const QString storeFile = store::storeFile(folder);
    const QString defaultCopy = store::defaultCopyFile(folder);
    if (!fileStatus(storeFile).isFile) {
        throw ToolFailure(QStringLiteral("%1 does not exist: the application folder holds no store")
                              .arg(shown(storeFile)));
    }

    QStringList jetFiles;
    for (const QString& f : {storeFile, defaultCopy}) {
        if (fileStatus(f).isFile && isJetDatabaseFile(f)) jetFiles << f;
    }
    if (jetFiles.isEmpty()) {
        io.out << QStringLiteral("Nothing to convert: %1%2 is not a Jet database file.\n")
                      .arg(shown(storeFile),
                           fileStatus(defaultCopy).exists
                               ? QStringLiteral(" and %1").arg(shown(defaultCopy))
                               : QString());
        return kExitOk;
    }
    for (const QString& f : jetFiles) {
        const QString kept = f + QStringLiteral(".jet");
        if (existsAtAll(kept)) {
            throw ToolFailure(QStringLiteral("%1 already exists: each original is kept as "
                                             "<name>.jet and no file is overwritten. Move it away "
                                             "and run again; nothing was converted")
                                  .arg(shown(kept)));
        }
    }

    // Everything is read and written beside its target before any original
    // moves, so that a damaged file or a full disk changes nothing.
    std::vector<ConvertedStore> stores;
    for (const QString& f : jetFiles) stores.push_back(readStore(f, options));
    std::vector<std::unique_ptr<NewFile>> made = writeAll(stores);

    // Each original takes its .jet name as a second link (which never
    // replaces a file), then the new store is renamed over the original name.
    // A failure puts every original back in place.
    size_t swapped = 0;
    const auto undo = [&](const QString& why) {
        QStringList notRestored;
        for (size_t i = 0; i < swapped; ++i) {
            const QString& f = jetFiles[int(i)];
            if (::rename(local(f + QStringLiteral(".jet")).constData(), local(f).constData()) != 0) {
                notRestored << shown(f);
            }
        }
        for (const QString& f : jetFiles) syncFolder(f);
        QString message = why;
        message += notRestored.isEmpty()
                       ? QStringLiteral("; every original is in its place and unchanged")
                       : QStringLiteral("; the originals of %1 could not be put back and are "
                                        "kept as <name>.jet")
                             .arg(notRestored.join(QStringLiteral(", ")));
        throw ToolFailure(message);
    };
    for (size_t i = 0; i < stores.size(); ++i) {
        const QString& f = jetFiles[int(i)];
        const QString kept = f + QStringLiteral(".jet");
        if (i > 0 && hooks.betweenFiles) {
            try {
                hooks.betweenFiles();
            } catch (const std::exception& e) {
                undo(messageOf(e));
            }
        }
        if (::link(local(f).constData(), local(kept).constData()) != 0) {
            undo(QStringLiteral("cannot keep %1 as %2: %3").arg(shown(f), shown(kept), systemError()));
        }
        if (::rename(local(made[i]->name()).constData(), local(f).constData()) != 0) {
            const QString why = systemError();
            ::unlink(local(kept).constData());
            undo(QStringLiteral("cannot put the new store in place of %1: %2").arg(shown(f), why));
        }
        made[i]->keep();
        ++swapped;
    }
    for (const QString& f : jetFiles) syncFolder(f);

    for (const ConvertedStore& s : stores) {
        io.out << QStringLiteral("Converted %1 (%2); the original is kept as %3.\n")
                      .arg(shown(s.source), summary(s), shown(s.source + QStringLiteral(".jet")));
        tellLeftBehind(io, s);
    }
    if (!jetFiles.contains(defaultCopy) && fileStatus(defaultCopy).exists) {
        io.out << QStringLiteral("%1 is not a Jet file and was left as it is.\n").arg(shown(defaultCopy));
    }
    if (!jetFiles.contains(storeFile)) {
        io.out << QStringLiteral("%1 is not a Jet file and was left as it is.\n").arg(shown(storeFile));
    }
    return kExitOk;
}

int importJet(const QString& jetFile, const QString& newStore, const JetOptions& options, Io& io) {
    if (existsAtAll(newStore)) {
        throw ToolFailure(QStringLiteral("%1 already exists; import-jet never overwrites a file")
                              .arg(shown(newStore)));
    }
    if (!fileStatus(folderOf(newStore)).isFolder) {
        throw ToolFailure(QStringLiteral("cannot make %1: its folder does not exist").arg(shown(newStore)));
    }
    ConvertedStore converted = readStore(jetFile, options);
    std::vector<ConvertedStore> one;
    one.push_back(std::move(converted));
    NewFile made(absoluteName(newStore));
    try {
        writeStore(made.name(), one[0]);
    } catch (const DbError& e) {
        throw ToolFailure(QStringLiteral("cannot write %1: %2").arg(shown(newStore), e.message()));
    }
    // A second link never replaces a file that appeared meanwhile.
    if (::link(local(made.name()).constData(), local(absoluteName(newStore)).constData()) != 0) {
        throw ToolFailure(QStringLiteral("cannot make %1: %2").arg(shown(newStore), systemError()));
    }
    syncFolder(newStore);
    io.out << QStringLiteral("Made the store %1 from %2 (%3).\n")
                  .arg(shown(newStore), shown(jetFile), summary(one[0]));
    tellLeftBehind(io, one[0]);
    return kExitOk;
}

}  // namespace stervan::tool
