#pragma once

#include "platform/Failure.h"

namespace stervan::tool {

// A failure of the tool's own (not of the database engine): the message says
// what failed and on which file, and is meant for the user.
class ToolFailure : public Failure {
public:
    using Failure::Failure;
};

}  // namespace stervan::tool
