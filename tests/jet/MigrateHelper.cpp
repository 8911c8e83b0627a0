// A migration to be killed: `jet_migrate_helper APP_FOLDER N [F]` migrates the
// suite and, before its Nth file operation (N a number, or else before the
// first step whose account starts with N), says "held N: <the step>" on
// standard output and waits there to be killed. With F, its Fth operation
// fails instead of being done. A run that ends before its Nth step says
// "done <exit status>".

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>
#include <cstdio>
#include <stdexcept>

#include "platform/Failure.h"
#include "tool/JetMigration.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: jet_migrate_helper APP_FOLDER N [F]\n");
        return 2;
    }
    bool numbered = false;
    const int holdAt = args[2].toInt(&numbered);
    const QString holdBefore = numbered ? QString() : args[2];
    const int failAt = args.size() == 4 ? args[3].toInt() : 0;
    int steps = 0;
    stervan::tool::MigrationHooks hooks;
    hooks.beforeStep = [&](const QString& step) {
        if (++steps == failAt) throw std::runtime_error("a failure made by the test");
        if (numbered ? steps != holdAt : !step.startsWith(holdBefore)) return;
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
