/*
 * Works on paths as text, with a PathStyle argument picking the rules where platforms differ, so
 * either platform's spelling can be handled on both. parentFolder cuts at the position FindLast
 * reports.
 */
#include "platform/NativePaths.h"

#include "platform/Failure.h"
#include "platform/SystemNames.h"

namespace stervan {

QString separator(PathStyle style) {
    return style == PathStyle::Windows ? QStringLiteral("\\") : QStringLiteral("/");
}

QString executableName(const QString& base, PathStyle style) {
    return style == PathStyle::Windows ? base + QStringLiteral(".exe") : base;
}

QString resolveSavePath(const QString& trimmedText, const QString& baseFolder, PathStyle style) {
    const bool whole = style == PathStyle::Windows
                           ? trimmedText.contains(u':') || trimmedText.startsWith(u"\\\\")
                           : trimmedText.startsWith(u'/');
    // An empty baseFolder, as parentFolder gives for "/app", yields "/name"; empty text leaves a
    // trailing separator, which lastPartNamed refuses.
    return whole ? trimmedText : baseFolder + separator(style) + trimmedText;
}

qsizetype FindLast(const QString& searched, const QString& sought) {
    if (sought.isEmpty()) return 0;
    qsizetype p = 0;
    for (;;) {
        const qsizetype found = searched.indexOf(sought, p, Qt::CaseInsensitive);
        if (found < 0) return p;
        // One past the match's start is both its 1-based position and the next place to search, so
        // overlaps count: "aa" in "aaa" is found at 0 and 1, giving 2.
        p = found + 1;
    }
}

QString parentFolder(const QString& appFolder, PathStyle style) {
    const qsizetype p = FindLast(appFolder, separator(style));
    if (p == 0) {
        throw Failure(
            QStringLiteral("Invalid procedure call or argument: the folder \"%1\" holds no \"%2\", "
                           "so it has no parent folder")
                .arg(readableName(appFolder), separator(style)));
    }
    // For "/opt/app" p is 5, so the first 4 characters stay.
    return appFolder.left(p - 1);
}

bool lastPartNamed(const QString& path, PathStyle style) {
    if (path.isEmpty()) return false;
    const QChar last = path.back();
    return !(last == u'/' || (style == PathStyle::Windows && last == u'\\'));
}

QString trimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    // For text of spaces alone begin has reached end, and the result is empty.
    return text.mid(begin, end - begin);
}

}  // namespace stervan
