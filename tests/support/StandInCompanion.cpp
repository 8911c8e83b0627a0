// A stand-in for the suite's companion program, built for Windows: it only
// leaves a mark of its start. It writes started.txt beside itself (through a
// rename, so a reader never sees half of it) with three lines: its argument
// count, its working folder and the show-window mode it was started with (-1
// when the starter named none).
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = 0;
    LocalFree(CommandLineToArgvW(GetCommandLineW(), &argc));

    wchar_t folder[MAX_PATH * 4] = {};
    GetCurrentDirectoryW(DWORD(std::size(folder)), folder);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? int(startup.wShowWindow) : -1;

    wchar_t self[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    std::wstring mark(self);
    mark.erase(mark.find_last_of(L'\\') + 1);
    mark += L"started.txt";
    const std::wstring part = mark + L".part";

    const std::string text =
        std::to_string(argc - 1) + "\n" + utf8(folder) + "\n" + std::to_string(show) + "\n";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(file);
    return ok && MoveFileExW(part.c_str(), mark.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
