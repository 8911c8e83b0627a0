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
    explicit Failure(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}

    // The whole message, NULs and all.
    QString message() const { return message_; }

private:
    QString message_;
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
