// Fuzz target for the Jet reader, readJetBytes and its streaming form JetFile.
//
// An input is a whole Jet file. The reader asks for the store's three tables
// as a migration does. Whatever the bytes, it ends either in a JetError that
// names the file, or with contents that hold together: each row has one value
// a field read, each value is of the kind its field is, and what was read is
// no more than the file could hold (every row and every long value is read
// once, so the rows and the characters of text are bounded by the file's
// size). Reading the same bytes again, streamed by a JetFile that gives its
// rows twice, gives the same contents each time. Seeds are Jet 3 and Jet 4
// files of the test-only writer. The check of a Jet file runs on every input
// too: it ends with its list of problems, or a JetError naming the file.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzCheck.h"
#include "jet/JetCheck.h"
#include "jet/JetReader.h"

namespace {

using stervan::fuzz::require;
using namespace stervan::jet;

const QString kFile = QStringLiteral("fuzz.mdb");

JetRequest request() {
    JetRequest r;
    r.file = kFile;
    r.tables = {{QStringLiteral("Category"), {QStringLiteral("ID"), QStringLiteral("name")}},
                {QStringLiteral("Stervan"),
                 {QStringLiteral("Index"), QStringLiteral("Name"), QStringLiteral("Path"),
                  QStringLiteral("District")}},
                {QStringLiteral("trace"), {QStringLiteral("firstflag")}}};
    return r;
}

bool fits(FieldKind field, JetValue::Kind value) {
    switch (value) {
        case JetValue::Kind::Null:
            return field != FieldKind::Boolean;
        case JetValue::Kind::Integer:
            return field == FieldKind::Integer || field == FieldKind::Boolean;
        case JetValue::Kind::Real:
            return field == FieldKind::Real;
        case JetValue::Kind::Text:
            return field == FieldKind::Text;
    }
    return false;
}

bool sameContents(const JetContents& a, const JetContents& b) {
    if (a.version != b.version || a.codePage != b.codePage || a.userTables != b.userTables ||
        a.missing != b.missing || a.notes != b.notes || a.tables.size() != b.tables.size()) {
        return false;
    }
    for (size_t t = 0; t < a.tables.size(); ++t) {
        if (a.tables[t].read != b.tables[t].read) return false;
        const auto& x = a.tables[t].rows;
        const auto& y = b.tables[t].rows;
        if (x.size() != y.size()) return false;
        for (size_t r = 0; r < x.size(); ++r) {
            if (x[r].size() != y[r].size()) return false;
            for (size_t v = 0; v < x[r].size(); ++v) {
                // A NaN read twice is the same value, though not equal to itself.
                const bool nan = x[r][v].kind == JetValue::Kind::Real &&
                                 x[r][v].real != x[r][v].real && y[r][v].real != y[r][v].real;
                if (!nan && !(x[r][v] == y[r][v])) return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        for (const QString& problem : checkJetBytes(bytes, kFile)) {
            require(!problem.isEmpty(), "each problem the check finds is told",
                    [] { return QString(); });
        }
    } catch (const JetError& e) {
        require(e.message().contains(kFile), "the check's refusal names the file",
                [&] { return e.message(); });
    } catch (const std::exception& e) {
        require(false, "the check fails only with a JetError",
                [&] { return QString::fromUtf8(e.what()); });
    }
    JetContents first;
    try {
        first = readJetBytes(bytes, request());
    } catch (const JetError& e) {
        require(e.message().contains(kFile), "a refusal names the file",
                [&] { return e.message(); });
        return 0;
    } catch (const std::exception& e) {
        require(false, "the reader fails only with a JetError",
                [&] { return QString::fromUtf8(e.what()); });
    }
    require(first.version == 3 || first.version == 4, "a file read is Jet 3 or Jet 4",
            [&] { return QString::number(first.version); });
    qsizetype rows = 0;
    qsizetype characters = 0;
    for (const JetTable& table : first.tables) {
        std::vector<FieldKind> kinds;
        for (const QString& name : table.read) {
            FieldKind kind = FieldKind::Other;
            for (const JetField& f : table.fields) {
                if (f.name == name) kind = f.kind;
            }
            kinds.push_back(kind);
        }
        for (const std::vector<JetValue>& row : table.rows) {
            require(row.size() == kinds.size(), "a row has a value a field read",
                    [&] { return table.name; });
            for (size_t i = 0; i < row.size(); ++i) {
                require(fits(kinds[i], row[i].kind), "a value is of its field's kind", [&] {
                    return table.name + QStringLiteral(".") + table.read[qsizetype(i)];
                });
                characters += row[i].text.size();
            }
        }
        rows += qsizetype(table.rows.size());
    }
    require(rows <= 3 * bytes.size() && characters <= 3 * bytes.size(),
            "what is read is bounded by the file",
            [&] { return QStringLiteral("%1 rows, %2 characters").arg(rows).arg(characters); });
    JetFile file(bytes, request());
    for (int round = 0; round < 2; ++round) {
        JetContents again = file.contents();
        file.readRows([&](size_t table, std::vector<JetValue>& values) {
            again.tables.at(table).rows.push_back(values);  // a copy: the room is the reader's
        });
        again.notes = file.contents().notes;
        require(sameContents(first, again), "reading again gives the same contents",
                [&] { return QStringLiteral("streamed, round %1").arg(round + 1); });
    }
    return 0;
}
