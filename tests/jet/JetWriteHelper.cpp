// A seeded run of changes to one table of a Jet file, in one change of the
// store, to be judged from outside (by the three readers and the check) or
// killed:
//
//   jet_write_helper STORE TABLE SEED CHANGES [HOLD]
//
// Makes CHANGES changes chosen by SEED (values updated, short and long, rows
// added and deleted) to TABLE and commits them. Before its HOLDth step that
// writes, syncs, renames or removes a file it says "held N: <the step>" and
// waits there to be killed (0 or none: it holds nowhere). A run that ends
// prints the rows the table should hold, as JSON ({"fields": [...], "rows":
// [...]}, in the order the table's pages hold them), then "done <status>" on
// a line of its own; a failure goes to standard error (status 1).

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <cstdio>
#include <map>
#include <random>
#include <string_view>

#include "jet/ChangePages.h"
#include "jet/CodePages.h"
#include "jet/PageChange.h"
#include "jet/TableWriter.h"
#include "tests/jet/SeededChanges.h"

using namespace stervan::jet;
using stervan::testing::RowModel;
using stervan::testing::Values;

namespace {

QJsonValue shown(const Column& c, const JetValue& v) {
    switch (v.kind) {
        case JetValue::Kind::Null:
            return QJsonValue();
        case JetValue::Kind::Integer:
            return c.type == kBool ? QJsonValue(v.integer != 0) : QJsonValue(double(v.integer));
        case JetValue::Kind::Real:
            return v.real;
        case JetValue::Kind::Text:
            return v.text;
    }
    return {};
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5 && args.size() != 6) {
        std::fprintf(stderr, "usage: jet_write_helper STORE TABLE SEED CHANGES [HOLD]\n");
        return 2;
    }
    const QString store = args[1];
    const int holdAt = args.size() == 6 ? args[5].toInt() : 0;
    StoreOptions options;
    int steps = 0;
    options.beforeStep = [&](const QString& step) {
        if (++steps != holdAt) return;
        std::printf("held %d: %s\n", steps, step.toUtf8().constData());
        std::fflush(stdout);
        for (;;) QThread::sleep(60);
    };
    int status = 0;
    try {
        QFile f(store);
        if (!f.open(QIODevice::ReadOnly)) throw JetError(QStringLiteral("cannot open ") + store);
        const QByteArray head = f.read(0x40);
        f.close();
        const int pageSize = head.size() > 0x14 && head[0x14] == 0 ? 2048 : 4096;
        PageChange change(store, pageSize, options);
        ChangePages pages(change, store);
        TableWriter writer(pages, args[2]);
        const TableDef& def = writer.definition();
        std::mt19937 rnd(args[3].toUInt());
        Values values(rnd, pages.format().version, pages.file().headerCodePage());
        RowModel model;
        for (TableRow& r : writer.rows()) model[r.pointer] = std::move(r.values);
        const int changes = args[4].toInt();
        for (int k = 0; k < changes; ++k) stervan::testing::seededChange(writer, values, model);
        change.commit();
        QJsonArray fields, rows;
        for (const Column& c : def.columns) fields.append(c.name);
        for (const auto& [pointer, row] : model) {
            QJsonArray r;
            for (size_t i = 0; i < row.size(); ++i) {
                r.append(shown(def.columns[i], row[i]));
            }
            rows.append(r);
        }
        const QByteArray json = QJsonDocument(QJsonObject{{"fields", fields}, {"rows", rows}})
                                    .toJson(QJsonDocument::Compact);
        std::printf("%s\n", json.constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", stervan::messageOf(e).toUtf8().constData());
        status = 1;
    }
    std::printf("done %d\n", status);
    return status;
}
