// A test helper: runs a console program in a console of its own and writes
// back what that console then shows, read cell by cell from its screen buffer
// (ReadConsoleOutputCharacterW), as UTF-8 on this helper's own standard
// output, one line per row with the blanks at its end left out. The first line
// is the program's exit status. The console's code page is set to 850 first,
// one that is not UTF-8, so that only text written as Unicode shows right.
//
//   console_reader PROGRAM [ARGUMENTS...]

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

void put(HANDLE to, const std::string& text) {
    DWORD written = 0;
    WriteFile(to, text.data(), DWORD(text.size()), &written, nullptr);
}

// A command line that hands each argument over as it is.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc < 2) {
        put(report, "usage: console_reader PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    FreeConsole();
    if (!AllocConsole()) {
        put(report, "no console: AllocConsole failed\n");
        return 2;
    }
    SetConsoleOutputCP(850);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
        put(report, "no console: CONOUT$ or CONIN$ cannot be opened\n");
        return 2;
    }
    // Wide enough that no line of the program wraps.
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(screen, &info);
    SetConsoleScreenBufferSize(screen,
                               COORD{200, info.dwSize.Y > 100 ? info.dwSize.Y : SHORT(100)});
    GetConsoleScreenBufferInfo(screen, &info);

    std::wstring commandLine = quoted(argv[1]);
    for (int i = 2; i < argc; ++i) commandLine += L" " + quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        put(report, "the program cannot be started\n");
        return 2;
    }
    WaitForSingleObject(process.hProcess, 120000);
    DWORD status = 259;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    GetConsoleScreenBufferInfo(screen, &info);
    std::string shown = std::to_string(status) + "\n";
    std::vector<wchar_t> row(size_t(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(screen, row.data(), DWORD(row.size()), COORD{0, y},
                                         &read)) {
            put(report, "the console cannot be read: error " + std::to_string(GetLastError()) +
                            " at row " + std::to_string(y) + " of " +
                            std::to_string(info.dwSize.X) + "x" + std::to_string(info.dwSize.Y) +
                            "\n");
            return 2;
        }
        std::wstring line(row.data(), read);
        while (!line.empty() && (line.back() == L' ' || line.back() == L'\0')) line.pop_back();
        shown += utf8(line) + "\n";
    }
    put(report, shown);
    return 0;
}
