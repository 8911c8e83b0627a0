#include "QtStart.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QtGlobal>

// The embedded qt.conf lives in a static library: its registration is asked for
// by name, from outside any namespace.
static void registerEmbeddedQtConf() { Q_INIT_RESOURCE(qtconf); }

namespace stervan {

void keepQtOutOfTheProgramFolder() {
    registerEmbeddedQtConf();
#ifdef Q_OS_LINUX
    // Qt adds the program's folder to the plugin folders while it makes the
    // application object, before it loads the platform plugin, and keeps that
    // folder when the list is set beforehand; but a folder that was on the
    // list before is taken off again when the list set beforehand leaves it
    // out. So the list is made once with the program's folder on it (through
    // QT_PLUGIN_PATH, put back at once) and then set without it. The
    // folder's name is the one Qt uses: the real file's folder, links
    // followed.
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (folder.isEmpty()) return;
    const bool hadPath = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
    const QByteArray userPath = qgetenv("QT_PLUGIN_PATH");
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(folder));
    const QStringList withFolder = QCoreApplication::libraryPaths();
    if (hadPath) {
        qputenv("QT_PLUGIN_PATH", userPath);
    } else {
        qunsetenv("QT_PLUGIN_PATH");
    }
    QStringList paths;
    for (const QString& path : withFolder) {
        if (path != folder) paths.append(path);
    }
    QCoreApplication::setLibraryPaths(paths);
#endif
}

}  // namespace stervan
