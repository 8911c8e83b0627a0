// Fuzz target for the Jet writer (jet/TableWriter) in one change of a store.
//
// An input is a seed (its first 4 bytes) and a whole Jet file (the rest),
// written to a file of its own. The seed chooses up to 24 changes of the
// table Stervan (rows updated, added, deleted; long values and short), made
// as a model beside the file says. Whatever the bytes, the writer either
// refuses (a JetError naming the file) or makes the change; on a file that
// the check finds whole and the reader reads, after each change the check
// still finds the file whole and the reader reads the table as the model
// holds it. Nothing is committed. Seeds are the Jet reader's suite files and
// their memos, deleted and moved rows.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzCheck.h"
#include "jet/ChangePages.h"
#include "jet/JetCheck.h"
#include "jet/JetReader.h"
#include "jet/PageChange.h"
#include "jet/TableWriter.h"
#include "platform/SystemNames.h"
#include "tests/jet/SeededChanges.h"

namespace {

using stervan::fuzz::require;
using namespace stervan::jet;

// The table as our reader reads it from `bytes`, every field, or nothing
// when it refuses.
std::optional<std::vector<std::vector<JetValue>>> readTable(const QByteArray& bytes,
                                                            const TableDef& def,
                                                            const QString& file) {
    JetRequest r;
    r.file = file;
    QStringList fields;
    for (const Column& c : def.columns) fields << c.name;
    r.tables = {{def.table, fields}};
    try {
        const JetContents c = readJetBytes(bytes, r);
        if (c.tables.size() != 1) return std::nullopt;
        return c.tables[0].rows;
    } catch (const JetError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // A file of this process's own, removed after each input (no object
    // outlives the run: a static one's end at exit hangs under wine).
    const QString path = QDir::temp().filePath(
        QStringLiteral("stervan-fuzz-jet-writer-%1.mdb").arg(QCoreApplication::applicationPid()));
    struct Removed {
        const QString& path;
        ~Removed() { QFile::remove(path); }
    } removed{path};
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 4, qsizetype(size - 4));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    const quint32 seed =
        quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16 | quint32(data[3]) << 24;
    const int pageSize = bytes.size() > 0x14 && bytes[0x14] == 0 ? 2048 : 4096;
    bool whole = false;
    try {
        whole = checkJetBytes(bytes, path).isEmpty();
    } catch (const JetError&) {
    }
    try {
        PageChange change(path, pageSize);
        ChangePages pages(change, path);
        TableWriter writer(pages, QStringLiteral("Stervan"));
        const TableDef def = writer.definition();
        whole = whole && readTable(bytes, def, path).has_value();
        stervan::testing::RowModel model;
        for (TableRow& r : writer.rows()) model[r.pointer] = std::move(r.values);
        std::mt19937 rnd(seed);
        stervan::testing::Values values(rnd, pages.format().version, pages.file().headerCodePage());
        const int changes = int(seed % 24) + 1;
        for (int k = 0; k < changes; ++k) {
            stervan::testing::seededChange(writer, values, model);
            if (!whole) continue;
            const QStringList problems = checkJetBytes(pages.bytes(), path);
            require(problems.isEmpty(), "a changed file is whole",
                    [&] { return problems.join(QStringLiteral("; ")); });
            const auto rows = readTable(pages.bytes(), def, path);
            require(rows.has_value(), "a changed file reads", [] { return QString(); });
            std::vector<std::vector<JetValue>> expected;
            for (const auto& [pointer, row] : model) expected.push_back(row);
            require(*rows == expected, "the table holds what the model says",
                    [&] { return QStringLiteral("change %1").arg(k + 1); });
        }
        change.rollback();
    } catch (const JetError& e) {
        require(e.message().contains(stervan::shownName(path)), "a refusal names the file",
                [&] { return e.message(); });
    } catch (const stervan::jet::StoreChangeError&) {
    }
    return 0;
}
