// A migration to be killed: `jet_migrate_helper APP_FOLDER N` migrates the
// suite and, before its Nth file operation, says "held N: <the step>" on
// standard output and waits there to be killed. A run that ends before its
// Nth step says "done <exit status>".

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>
#include <cstdio>

#include "platform/Failure.h"
#include "tool/JetMigration.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: jet_migrate_helper APP_FOLDER N\n");
        return 2;
    }
    const int holdAt = args[2].toInt();
    int steps = 0;
    stervan::tool::MigrationHooks hooks;
    hooks.beforeStep = [&](const QString& step) {
        if (++steps != holdAt) return;
        std::printf("held %d: %s\n", steps, step.toUtf8().constData());
        std::fflush(stdout);
        for (;;) QThread::sleep(60);
    };
    QString output, errors;
    QTextStream out(&output), err(&errors);
    stervan::tool::Io io{out, err};
    int status = 0;
    try {
        status = stervan::tool::migrateSuite(args[1], {}, io, hooks);
    } catch (const std::exception& e) {
        err << stervan::messageOf(e);
        status = 2;
    }
    out.flush();
    err.flush();
    std::fprintf(stderr, "%s%s\n", output.toUtf8().constData(), errors.toUtf8().constData());
    std::printf("done %d\n", status);
    return status;
}
