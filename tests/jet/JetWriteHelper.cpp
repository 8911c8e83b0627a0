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

using namespace stervan::jet;

namespace {

// Values of every kind the writer writes, drawn from `rnd`.
class Values {
public:
    Values(std::mt19937& rnd, int version, int codePage) : rnd_(rnd), version_(version) {
        for (char16_t c = 0x20; c < 0x7f; ++c) alphabet_.push_back(QChar(c));
        if (version == 3) {
            const char16_t* upper = codePageUpperHalf(codePage ? codePage : 1252);
            for (int b = 0; upper && b < 0x80; ++b) {
                if (upper[b] != 0xFFFD && upper[b] >= 0xa0) alphabet_.push_back(QChar(upper[b]));
            }
        } else {
            for (const char16_t c : std::u16string_view(u"éÄßøñЖдΩ日本語Ā"))
                alphabet_.push_back(QChar(c));
        }
    }
    int below(int n) { return int(rnd_() % quint32(n)); }
    QString text(int length) {
        QString s;
        for (int i = 0; i < length; ++i) {
            // Now and then a character outside the BMP (Jet 4), as two units.
            if (version_ == 4 && i + 1 < length && below(40) == 0) {
                s += QString::fromUtf8("\xF0\x9F\x9A\x8C");
                ++i;
                continue;
            }
            s += alphabet_[below(int(alphabet_.size()))];
        }
        return s;
    }
    bool writable(const Column& c) const {
        switch (c.type) {
            case kBool:
            case kByte:
            case kInt:
            case kLong:
            case kFloat:
            case kDouble:
            case kMemo:
                return true;
            case kText:
                return !c.fixed;
            default:
                return false;
        }
    }
    JetValue of(const Column& c) {
        JetValue v;
        if (c.type != kBool && below(10) == 0) return v;
        switch (c.type) {
            case kBool:
                v.kind = JetValue::Kind::Integer;
                v.integer = below(2);
                return v;
            case kByte:
            case kInt:
            case kLong: {
                const qint64 span = c.type == kByte ? 256 : c.type == kInt ? 65536 : 4294967296LL;
                const qint64 low = c.type == kByte ? 0 : -span / 2;
                v.kind = JetValue::Kind::Integer;
                v.integer = low + qint64((quint64(rnd_()) << 32 | rnd_()) % quint64(span));
                return v;
            }
            case kFloat:
            case kDouble:
                v.kind = JetValue::Kind::Real;
                v.real = (below(2000001) - 1000000) / 64.0;
                return v;
            case kText: {
                const int room = version_ == 4 ? c.length / 2 : c.length;
                v.kind = JetValue::Kind::Text;
                v.text = text(below(std::min(room, 60) + 1));
                return v;
            }
            default: {
                static const int lengths[] = {0, 7, 40, 70, 600, 2500, 9000};
                v.kind = JetValue::Kind::Text;
                v.text = text(lengths[below(7)]);
                return v;
            }
        }
    }

private:
    std::mt19937& rnd_;
    int version_;
    std::vector<QChar> alphabet_;
};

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
        // The model: every row by its pointer, as the file should hold it.
        std::map<quint32, std::vector<JetValue>> model;
        for (TableRow& r : writer.rows()) model[r.pointer] = std::move(r.values);
        const auto column = [&](const QString& name) -> size_t {
            for (size_t i = 0; i < def.columns.size(); ++i) {
                if (def.columns[i].name == name) return i;
            }
            return 0;
        };
        std::vector<size_t> writable;
        for (size_t i = 0; i < def.columns.size(); ++i) {
            if (values.writable(def.columns[i]) && !writer.autoNumbered(i)) writable.push_back(i);
        }
        const int changes = args[4].toInt();
        for (int k = 0; k < changes; ++k) {
            const int what = values.below(10);
            if (what < 3 || model.empty()) {
                RowValues row;
                for (size_t i : writable) {
                    if (values.below(4) != 0) row[def.columns[i].name] = values.of(def.columns[i]);
                }
                const qint64 number = writer.lastAutoNumber() + 1;
                const quint32 at = writer.add(row);
                std::vector<JetValue>& kept = model[at];
                kept.assign(def.columns.size(), JetValue{});
                for (size_t i = 0; i < def.columns.size(); ++i) {
                    if (!writer.autoNumbered(i)) continue;
                    kept[i].kind = JetValue::Kind::Integer;
                    kept[i].integer = number;
                }
                for (const auto& [name, v] : row) kept[column(name)] = v;
                for (size_t i = 0; i < def.columns.size(); ++i) {
                    if (def.columns[i].type == kBool && kept[i].kind == JetValue::Kind::Null) {
                        kept[i].kind = JetValue::Kind::Integer;
                        kept[i].integer = 0;
                    }
                }
            } else {
                auto it = model.begin();
                std::advance(it, values.below(int(model.size())));
                if (what < 5) {
                    writer.remove(it->first);
                    model.erase(it);
                } else {
                    RowValues row;
                    for (size_t i : writable) {
                        if (values.below(3) == 0)
                            row[def.columns[i].name] = values.of(def.columns[i]);
                    }
                    writer.update(it->first, row);
                    for (const auto& [name, v] : row) it->second[column(name)] = v;
                }
            }
        }
        change.commit();
        QJsonArray fields, rows;
        for (const Column& c : def.columns) fields.append(c.name);
        for (const auto& [pointer, row] : model) {
            QJsonArray r;
            for (size_t i = 0; i < row.size(); ++i) {
                JetValue v = row[i];
                if (def.columns[i].type == kFloat && v.kind == JetValue::Kind::Real)
                    v.real = double(float(v.real));
                r.append(shown(def.columns[i], v));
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
