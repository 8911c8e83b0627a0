// stervan-store-docs OUT_DIR: writes the manual page and the bash completion
// of stervan-store, made from its own help, for the package. Run by the
// build on the machine that builds (never a cross-built program).
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

#include "tool/ToolDocs.h"

namespace {

bool writeText(const QString& file, const QString& text) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0 ||
        !f.flush()) {
        std::fprintf(stderr, "stervan-store-docs: cannot write %s: %s\n", qPrintable(file),
                     qPrintable(f.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "Usage: stervan-store-docs OUT_DIR\n");
        return 2;
    }
    const QString dir = arguments[1];
    const bool written =
        writeText(dir + QStringLiteral("/stervan-store.1"),
                  stervan::tool::manPage(QStringLiteral(STERVAN_VERSION))) &&
        writeText(dir + QStringLiteral("/stervan-store.bash"), stervan::tool::bashCompletion());
    return written ? 0 : 1;
}
