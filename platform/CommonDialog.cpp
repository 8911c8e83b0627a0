#include "platform/CommonDialog.h"

#include <QDir>
#include <QStringList>
#include <string>

#include "platform/Platform.h"

namespace stervan {

namespace {

// "desc|pattern|desc|pattern|" (the last "|" optional) in Qt's form, one
// "Description (pattern)" per pair. Several patterns of one pair, joined by
// ";", become Qt's space-separated list.
QStringList nameFiltersFrom(const QString& filter) {
    QStringList parts = filter.split(u'|');
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    if (parts.size() % 2 != 0) {
        throw DialogError(QStringLiteral(
            "The file type list of the dialog has a description without a pattern."));
    }

    QStringList filters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString& pattern = parts[i + 1];
        const QString qtPattern = pattern.split(u';', Qt::SkipEmptyParts).join(u' ');
        const QString shown = QStringLiteral("(%1)").arg(pattern);
        if (description.endsWith(shown)) {
            // The description already shows its pattern, as Qt expects it.
            filters << description.chopped(shown.size()) + QStringLiteral("(%1)").arg(qtPattern);
        } else if (description.isEmpty()) {
            filters << qtPattern;
        } else {
            filters << QStringLiteral("%1 (%2)").arg(description, qtPattern);
        }
    }
    return filters;
}

}  // namespace

void CommonDialog::ShowOpen() {
    // Flags: the one flag the window sets is 8, keep the current folder. Qt's
    // dialog never changes the process's current folder, so no flag needs any
    // action here.
    const OpenDialogRequest request{InitDir, nameFiltersFrom(Filter), FileName};
    const OpenDialogResult result = platform_.ShowOpenDialog(request);

    if (!result.accepted) {
        FileName.clear();
        if (CancelError) throw DialogError(QStringLiteral("Cancel was selected."));
        return;
    }

    const QString chosen = QDir::toNativeSeparators(result.fileName);
    if (chosen.size() > MaxFileNameLength) {
        FileName.clear();
        throw DialogError(
            QStringLiteral("The chosen file name is longer than the dialog's buffer of %1 "
                           "characters.")
                .arg(MaxFileNameLength));
    }
    FileName = chosen;
}

}  // namespace stervan
