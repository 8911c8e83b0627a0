#pragma once

#include <QString>
#include <Qt>

namespace stervan {

// Every detail of path spelling that differs between platforms sits here.
enum class PathStyle { Windows, Posix };

#ifdef Q_OS_WIN
inline constexpr PathStyle kNativeStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativeStyle = PathStyle::Posix;
#endif

// How file names compare: without regard to letter case on Windows, exactly
// elsewhere.
inline constexpr Qt::CaseSensitivity kNameCase =
    kNativeStyle == PathStyle::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;

// "\" on Windows, "/" elsewhere.
QString separator(PathStyle style = kNativeStyle);

// A program file's name on this platform: "grevask" becomes "grevask.exe" on
// Windows.
QString executableName(const QString& base, PathStyle style = kNativeStyle);

// The show-window mode the companion starts with on Windows (minimised, with
// the focus).
inline constexpr int kShowMinimized = 2;

// Whether the system's own file-open dialog hands back a typed name of a file
// that does not exist. Windows' dialog does; the dialogs of the Linux desktops
// refuse such a name, so Qt's own dialog is used there.
inline constexpr bool kSystemOpenDialogTakesNewNames = kNativeStyle == PathStyle::Windows;

// The text a saved path is read from: the typed text without the space
// characters at both ends, and only those (tabs and other white space stay).
QString trimSpaces(const QString& text);

// The 1-based position at which the last occurrence of `sought` begins in
// `searched`, compared without regard to letter case; overlapping occurrences
// count. 0 when `sought` is empty or does not occur.
qsizetype FindLast(const QString& searched, const QString& sought);

// The base folder of an application folder: `appFolder` without its last
// separator and the name after it ("D:\Suite\Editor" gives "D:\Suite", "C:\"
// gives "C:", "/opt/app" gives "/opt", "/app" and "/" give "", which stands
// for the root). Throws std::invalid_argument, "Invalid procedure call or
// argument" followed by the folder, when it holds no separator.
QString parentFolder(const QString& appFolder, PathStyle style = kNativeStyle);

// Whether a resolved save path can name a file at all: it is not empty and its
// last part is not (it does not end in a separator: Windows takes "/" for one
// too). "catalogs/cars/" names a folder's entries, not a file.
bool lastPartNamed(const QString& path, PathStyle style = kNativeStyle);

// How a saved path is read. Windows: a text holding ":" anywhere, or starting
// with two "\" (a network path), is taken whole; anything else is joined to
// `baseFolder` with "\". Elsewhere: a text starting with "/" is taken whole and
// anything else is joined with "/".
QString resolveSavePath(const QString& trimmedText, const QString& baseFolder,
                        PathStyle style = kNativeStyle);

}  // namespace stervan
