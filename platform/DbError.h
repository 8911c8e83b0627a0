#pragma once

#include "platform/Failure.h"

namespace stervan {

// Every failure of the database engine layer. The message says what was being
// done, on which file, and what SQLite said; it is meant for the user.
class DbError : public Failure {
public:
    using Failure::Failure;
};

}  // namespace stervan
