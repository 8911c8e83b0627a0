#pragma once

#include <QString>

#include "platform/Failure.h"

namespace stervan::store {

class BackupError : public Failure {
public:
    using Failure::Failure;
};

// Copies the closed store over the default copy, byte for byte, never leaving
// a half-written default copy: the bytes go to a temporary file beside the
// target, are synced, checked as a database, then renamed over it. A missing
// target folder or a write-protected target fails with BackupError; the
// temporary file is removed on every failure.
void backupCopy(const QString& source, const QString& target);

}  // namespace stervan::store
