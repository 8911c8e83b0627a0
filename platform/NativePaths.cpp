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

}  // namespace stervan
