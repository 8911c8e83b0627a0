// Prints every user table of a Jet file as our reader reads it, as JSON:
// {"Table": {"fields": [...], "kinds": [...], "rows": [[...], ...]},
//  "": {"notes": [...], "version": N}}. Null is null, a Yes/No value true or
// false; a field of a kind the reader does not read has the kind "Other" (its
// values are null). A refusal is printed to standard error, exit status 2.
//
//   jet_dump FILE [CODE_PAGE]
//   jet_dump --check FILE    the check's problems, one a line (status 1 when
//                            there are any)
//   jet_dump --check-counts FILE   the same, each index's count in its table's
//                            definition held to its entries too

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "jet/JetCheck.h"
#include "jet/JetReader.h"

using namespace stervan::jet;

namespace {

QString kindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::Boolean:
            return QStringLiteral("Boolean");
        case FieldKind::Integer:
            return QStringLiteral("Integer");
        case FieldKind::Real:
            return QStringLiteral("Real");
        case FieldKind::Text:
            return QStringLiteral("Text");
        case FieldKind::Other:
            return QStringLiteral("Other");
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: jet_dump FILE [CODE_PAGE]\n");
        return 2;
    }
    const bool counts = args[1] == QLatin1String("--check-counts");
    if ((args[1] == QLatin1String("--check") || counts) && args.size() == 3) {
        try {
            const QStringList problems = checkJetFile(args[2], counts);
            for (const QString& p : problems) std::printf("%s\n", p.toUtf8().constData());
            return problems.isEmpty() ? 0 : 1;
        } catch (const JetError& e) {
            std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
            return 2;
        }
    }
    JetRequest request;
    request.file = args[1];
    if (args.size() > 2) request.codePage = args[2].toInt();
    try {
        // First the tables, then their fields, then every field's values.
        const JetContents names = readJetFile(request);
        for (const QString& t : names.userTables) request.tables.push_back({t, {}});
        const JetContents fields = readJetFile(request);
        request.tables.clear();
        for (const JetTable& t : fields.tables) {
            QStringList all;
            for (const JetField& f : t.fields) all << f.name;
            request.tables.push_back({t.name, all});
        }
        const JetContents contents = readJetFile(request);
        QJsonObject out;
        for (const JetTable& t : contents.tables) {
            QJsonArray fieldNames, kinds, rows;
            std::vector<FieldKind> kindOf;
            for (const QString& name : t.read) {
                for (const JetField& f : t.fields) {
                    if (f.name == name) kindOf.push_back(f.kind);
                }
                fieldNames.append(name);
                kinds.append(kindName(kindOf.back()));
            }
            for (const std::vector<JetValue>& row : t.rows) {
                QJsonArray values;
                for (size_t i = 0; i < row.size(); ++i) {
                    const JetValue& v = row[i];
                    switch (v.kind) {
                        case JetValue::Kind::Null:
                            values.append(QJsonValue());
                            break;
                        case JetValue::Kind::Integer:
                            if (kindOf[i] == FieldKind::Boolean) {
                                values.append(v.integer != 0);
                            } else {
                                values.append(double(v.integer));
                            }
                            break;
                        case JetValue::Kind::Real:
                            values.append(v.real);
                            break;
                        case JetValue::Kind::Text:
                            values.append(v.text);
                            break;
                    }
                }
                rows.append(values);
            }
            out[t.name] = QJsonObject{{"fields", fieldNames}, {"kinds", kinds}, {"rows", rows}};
        }
        out[QString()] = QJsonObject{{"notes", QJsonArray::fromStringList(contents.notes)},
                                     {"version", contents.version},
                                     {"codePage", contents.codePage}};
        const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Compact);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return 0;
    } catch (const JetError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 2;
    }
}
