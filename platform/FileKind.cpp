#include "platform/FileKind.h"

#include <QFile>

#include "platform/FileSystem.h"

namespace stervan {

bool isJetDatabaseFile(const QString& file) {
    // Only a regular file is opened: opening a FIFO for reading waits for a
    // writer that may never come.
    if (!fileStatus(file).isFile) return false;
    QFile f;
    QString reason;
    if (!openFile(f, file, QIODevice::ReadOnly, &reason)) return false;
    const QByteArray name = f.read(19).mid(4);
    return name == "Standard Jet DB" || name == "Standard ACE DB";
}

}  // namespace stervan
