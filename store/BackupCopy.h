#pragma once

#include <QString>
#include <stdexcept>

namespace stervan::store {

class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit BackupError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Copies the closed store over the default copy, byte for byte, never leaving
// a half-written default copy: the bytes go to a temporary file beside the
// target, are synced, checked as a database, then renamed over it. A missing
// target folder or a write-protected target fails with BackupError; the
// temporary file is removed on every failure.
void backupCopy(const QString& source, const QString& target);

}  // namespace stervan::store
