// Our Jet reader on its own, as a process: `stervan-bench-jet-read FILE`
// reads table Stervan of the Jet file FILE, every field, and writes its rows
// to standard output as text, one line a row, as mdbtools' mdb-export does
// with the same table (the floor). The rows are streamed (JetFile), as the
// migration reads them, and written a block at a time. With --memory it prints its peak resident
// memory instead ("peak_kib N").

#include <QCoreApplication>
#include <QStringEncoder>
#include <QStringList>
#include <charconv>
#include <cstdio>

#include "bench/PeakMemory.h"
#include "jet/JetReader.h"

namespace {

// Appends the value as text, with no text made on the way.
void put(const stervan::jet::JetValue& v, QByteArray& line, QStringEncoder& utf8) {
    using Kind = stervan::jet::JetValue::Kind;
    char number[32];
    switch (v.kind) {
        case Kind::Null:
            break;
        case Kind::Integer: {
            const auto end = std::to_chars(number, number + sizeof number, v.integer).ptr;
            line.append(number, end - number);
            break;
        }
        case Kind::Real:
            line += QByteArray::number(v.real, 'g', 17);
            break;
        case Kind::Text: {
            line += '"';
            const qsizetype at = line.size();
            line.resize(at + utf8.requiredSpace(v.text.size()));
            char* end = utf8.appendToBuffer(line.data() + at, v.text);
            line.truncate(end - line.constData());
            line += '"';
            break;
        }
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
        stervan::jet::JetFile file(request);
        if (file.contents().tables.size() != 1) throw std::runtime_error("no table Stervan");
        QByteArray out;
        QStringEncoder utf8(QStringEncoder::Utf8);
        const auto flush = [&] {
            if (!memory) std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            out.clear();
        };
        file.readRows([&](size_t, std::vector<stervan::jet::JetValue>& row) {
            for (size_t i = 0; i < row.size(); ++i) {
                if (i > 0) out += ',';
                put(row[i], out, utf8);
            }
            out += '\n';
            if (out.size() > 60000) flush();
        });
        flush();
        if (memory) std::printf("peak_kib %ld\n", stervan::bench::peakResidentKiB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
