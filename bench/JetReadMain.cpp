// Our Jet reader on its own, as a process: `stervan-bench-jet-read FILE`
// reads table Stervan of the Jet file FILE, every field, and writes its rows
// to standard output as text, one line a row, as mdbtools' mdb-export does
// with the same table (the floor). With --memory it prints its peak resident
// memory instead ("peak_kib N").

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "bench/PeakMemory.h"
#include "jet/JetReader.h"

namespace {

void put(const stervan::jet::JetValue& v, QByteArray& line) {
    using Kind = stervan::jet::JetValue::Kind;
    switch (v.kind) {
    case Kind::Null: break;
    case Kind::Integer: line += QByteArray::number(v.integer); break;
    case Kind::Real: line += QByteArray::number(v.real, 'g', 17); break;
    case Kind::Text: line += '"' + v.text.toUtf8() + '"'; break;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const bool memory = args.removeAll(QStringLiteral("--memory")) > 0;
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: stervan-bench-jet-read FILE [--memory]\n");
        return 2;
    }
    stervan::jet::JetRequest request;
    request.file = args[1];
    request.tables = {{QStringLiteral("Stervan"),
                       {QStringLiteral("Index"), QStringLiteral("Name"), QStringLiteral("Path"),
                        QStringLiteral("District")}}};
    try {
        const stervan::jet::JetContents contents = stervan::jet::readJetFile(request);
        if (contents.tables.size() != 1) throw std::runtime_error("no table Stervan");
        QByteArray out;
        for (const auto& row : contents.tables[0].rows) {
            for (size_t i = 0; i < row.size(); ++i) {
                if (i > 0) out += ',';
                put(row[i], out);
            }
            out += '\n';
        }
        if (memory) {
            std::printf("peak_kib %ld\n", stervan::bench::peakResidentKiB());
        } else {
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
