#pragma once

#include <QString>

namespace stervan {

// Every detail of path spelling that differs between platforms sits here.
enum class PathStyle { Windows, Posix };

#ifdef Q_OS_WIN
inline constexpr PathStyle kNativeStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativeStyle = PathStyle::Posix;
#endif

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

// How a saved path is read. Windows: a text holding ":" anywhere, or starting
// with two "\" (a network path), is taken whole; anything else is joined to
// `baseFolder` with "\". Elsewhere: a text starting with "/" is taken whole and
// anything else is joined with "/".
QString resolveSavePath(const QString& trimmedText, const QString& baseFolder,
                        PathStyle style = kNativeStyle);

}  // namespace stervan
