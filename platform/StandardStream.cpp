/*
 * Chooses how text reaches a standard stream. consoleOf() decides: a Windows console gets a
 * ConsoleDevice, which decodes UTF-8 and writes UTF-16, and everything else gets a QFile over the
 * C stream. isConsole() asks the same function, so its answer matches the device that is chosen.
 */
#include "platform/StandardStream.h"

#include <QFile>
#include <QStringDecoder>

#include "platform/WindowsApi.h"

namespace stervan {

namespace {

#ifdef Q_OS_WIN
HANDLE consoleOf(std::FILE* stream) {
    const DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    if (stream != stdout && stream != stderr) return nullptr;
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, which is how a redirected stream is told from a
    // console.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return nullptr;
    }
    return handle;
}

// UTF-8 in, UTF-16 to the console. A character cut between two writes is
// kept by the decoder until its last byte comes.
class ConsoleDevice final : public QIODevice {
public:
    explicit ConsoleDevice(HANDLE console) : console_(console) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // With "é" split as C3 and A9, the first write decodes to nothing and skips the loop; the
        // second gives the whole character.
        const QString text = decoder_.decode(QByteArrayView(data, size));
        const wchar_t* at = reinterpret_cast<const wchar_t*>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            // The console takes a bounded amount at a time.
            const DWORD chunk = DWORD(std::min<qsizetype>(left, 8192));
            DWORD written = 0;
            // A write that takes nothing counts as a failure, or the loop would never end.
            if (!WriteConsoleW(console_, at, chunk, &written, nullptr) || written == 0) {
                setErrorString(systemErrorText(GetLastError()));
                return -1;
            }
            // Moves on by what was taken, which may be less than the chunk. 20000 units go as
            // 8192, 8192 and 3616 when each chunk is taken whole.
            at += written;
            left -= written;
        }
        // Counted in UTF-8 bytes as the caller gave them, not in UTF-16 units, and including bytes
        // the decoder still holds.
        return size;
    }

private:
    HANDLE console_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
};
#endif

}  // namespace

bool isConsole(std::FILE* stream) {
#ifdef Q_OS_WIN
    return consoleOf(stream) != nullptr;
#else
    Q_UNUSED(stream);
    return false;
#endif
}

std::unique_ptr<QIODevice> openStandardStream(std::FILE* stream) {
#ifdef Q_OS_WIN
    if (const HANDLE console = consoleOf(stream)) {
        auto device = std::make_unique<ConsoleDevice>(console);
        device->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        return device;
    }
#endif
    auto file = std::make_unique<QFile>();
    // QFile does not own a stream opened this way: closing the device flushes it and leaves stdout
    // or stderr open.
    file->open(stream, QIODevice::WriteOnly);
    return file;
}

}  // namespace stervan
