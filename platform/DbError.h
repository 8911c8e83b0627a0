#pragma once

#include <QString>
#include <stdexcept>

namespace stervan {

// Every failure of the database engine layer. The message says what was being
// done, on which file, and what SQLite said; it is meant for the user.
class DbError : public std::runtime_error {
public:
    DbError(const QString& message, int code = 0)
        : std::runtime_error(message.toStdString()), message_(message), code_(code) {}

    // SQLite's primary result code, or 0 when the failure is the layer's own.
    int code() const { return code_; }
    // The whole message; what() ends at the first NUL a quoted text may hold.
    QString message() const { return message_; }

private:
    QString message_;
    int code_;
};

}  // namespace stervan
