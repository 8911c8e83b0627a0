// The floor of the start figures: what the window must do at its start and no
// more. It opens the store beside itself with SQLite's C API, reads the
// groups (the program's groups query, "select ID, name from Category order by
// ID") into the group box through a QStringListModel, shows the bare window
// and ends right after its first paint (endProcessNow), as the program's
// start does. It links no code of the program: Qt, SQLite and the bench's
// window alone.
//
// Before it shows the window it fits the two captions to their labels as the
// window must (a caption cut off at the platform's font gets the largest size
// of that font, down by half points, that QFontMetricsF finds fits); with
// --unfitted it leaves them as they are (a reference: the fitting's cost).
//
// With --memory it then lists group 0 as a click does (its rowids and names
// through the index, the names into the model list), waits until the list has
// painted, and prints its peak resident memory ("peak_kib N").

#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QListWidget>
#include <QStringList>
#include <QStringListModel>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "bench/BareWindow.h"
#include "bench/PaintWatcher.h"
#include "bench/PeakMemory.h"
#include "bench/ProcessEnd.h"

namespace {

[[noreturn]] void fail(sqlite3* db, const char* doing) {
    std::fprintf(stderr, "stervan-bench-start-floor: %s: %s\n", doing,
                 db != nullptr ? sqlite3_errmsg(db) : "no connection");
    stervan::bench::endProcessNow(1);
}

// The text of column `column` of every row of `sql`; with `rowIds`, the
// first column's whole numbers too.
QStringList readColumn(sqlite3* db, const char* sql, int column,
                       std::vector<qint64>* rowIds = nullptr) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(db, sql);
    QStringList texts;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (rowIds != nullptr) rowIds->push_back(sqlite3_column_int64(statement, 0));
        texts.append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                              sqlite3_column_bytes(statement, column)));
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) fail(db, sql);
    return texts;
}

// The caption of `label` at the largest size of its font that fits its
// width: its own size, or less by half points, never below 6 points.
void fitCaption(QLabel* label) {
    QFont font = label->font();
    const qreal room = label->width();
    if (font.pointSizeF() <= 0 || QFontMetricsF(font).horizontalAdvance(label->text()) <= room) {
        return;
    }
    while (font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        if (QFontMetricsF(font).horizontalAdvance(label->text()) <= room) break;
    }
    label->setFont(font);
}

}  // namespace

int main(int argc, char** argv) {
    const bool memory = argc > 1 && std::strcmp(argv[1], "--memory") == 0;
    const bool unfitted = argc > 1 && std::strcmp(argv[1], "--unfitted") == 0;
#ifdef __GLIBC__
    // The program's own allocator settings (its main keeps freed memory for reuse).
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
    QApplication app(argc, argv);
    stervan::bench::BareWindow window;
    if (!unfitted) {
        fitCaption(window.label1);
        fitCaption(window.label2);
    }

    sqlite3* db = nullptr;
    const QByteArray store = (QCoreApplication::applicationDirPath() + "/Stervan.mdb").toUtf8();
    if (sqlite3_open_v2(store.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fail(db, "open Stervan.mdb");
    }
    auto* groups = new QStringListModel(window.districtBox);
    groups->setStringList(readColumn(db, "select ID, name from Category order by ID", 1));
    window.districtBox->setModel(groups);
    window.districtBox->setCurrentIndex(-1);

    std::unique_ptr<stervan::bench::PaintWatcher> listed;
    std::vector<qint64> rowIds;
    const auto reportAndQuit = [&window] {
        const long peak = stervan::bench::peakResidentKiB();
        if (window.modelList->count() == 0 || peak <= 0) {
            std::fprintf(stderr,
                         "stervan-bench-start-floor: nothing was listed, or no peak was read\n");
            stervan::bench::endProcessNow(1);
        }
        std::printf("peak_kib %ld\n", peak);
        stervan::bench::endProcessNow(0);
    };
    stervan::bench::PaintWatcher shown(&window, [&] {
        if (!memory) stervan::bench::endProcessNow(0);
        listed = std::make_unique<stervan::bench::PaintWatcher>(window.modelList->viewport(),
                                                                reportAndQuit);
        window.districtBox->setCurrentIndex(0);
        window.modelList->addItems(readColumn(
            db, "select rowid, Name from Stervan where District = 0 order by Name", 1, &rowIds));
    });
    window.show();
    return app.exec();
}
