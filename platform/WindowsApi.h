#pragma once

// The Windows API, for the few Windows-only lines of the platform layer,
// without its min and max macros.
#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QString>

namespace stervan {

// The system's own text for a Windows error code, and the code, without a
// closing full stop (the caller's sentence ends there).
inline QString systemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    while (message.endsWith(u'.')) message.chop(1);
    if (message.isEmpty()) return QStringLiteral("system error %1").arg(code);
    return QStringLiteral("%1 (system error %2)").arg(message).arg(code);
}

}  // namespace stervan
#endif
