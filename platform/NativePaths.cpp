#include "platform/NativePaths.h"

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
    return whole ? trimmedText : baseFolder + separator(style) + trimmedText;
}

QString trimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    return text.mid(begin, end - begin);
}

}  // namespace stervan
