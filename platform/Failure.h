#pragma once

#include <QString>
#include <stdexcept>

namespace stervan {

// The one base of every failure the program raises, in every layer (the
// engine's DbError, the back-up copy's BackupError, the tool's ToolFailure,
// the dialog's DialogError, ...). Its message says what failed, on which file
// and why, and is meant for the user. Catch it as Failure and read message():
// what() holds the same text as UTF-8, which C strings end at the first NUL a
// quoted text may hold.
class Failure : public std::runtime_error {
public:
    // `code` and `extendedCode`: SQLite's result codes when SQLite said why
    // (an extended code of 0 is taken to be the primary one).
    explicit Failure(const QString& message, int code = 0, int extendedCode = 0)
        : std::runtime_error(message.toStdString()),
          message_(message),
          code_(code),
          extendedCode_(extendedCode != 0 ? extendedCode : code) {}

    // The whole message, NULs and all.
    QString message() const { return message_; }
    // SQLite's primary result code (SQLITE_IOERR, SQLITE_BUSY, ...), or 0 when
    // the failure is the program's own.
    int code() const { return code_; }
    // SQLite's extended result code, which tells a failed sync
    // (SQLITE_IOERR_FSYNC) from a failed write (SQLITE_IOERR_WRITE); 0 with
    // the primary code.
    int extendedCode() const { return extendedCode_; }

private:
    QString message_;
    int code_;
    int extendedCode_;
};

// The run-time error's text when memory ran out. Made without taking memory,
// so that it can be told when there is none left.
inline const QString& outOfMemoryMessage() {
    static const QString text = QStringLiteral("Out of memory.");
    return text;
}

// The message of whatever was thrown: a Failure's whole message, or the text
// of an exception from elsewhere (the standard library's, Qt's).
inline QString messageOf(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) return failure->message();
    return QString::fromUtf8(e.what());
}

}  // namespace stervan
