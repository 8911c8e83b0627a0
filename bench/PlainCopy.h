#pragma once

#include <QString>

namespace stervan::bench {

// The floor of the back-up copy: the file's bytes into a temporary file beside
// the target, fsync, rename over the target. No checks. Throws
// std::runtime_error on any failure.
void plainCopyWithFsyncAndRename(const QString& source, const QString& target);

}  // namespace stervan::bench
