#pragma once

#include <QString>
#include <stdexcept>

namespace stervan::tool {

// A failure of the tool's own (not of the database engine): the message says
// what failed and on which file, and is meant for the user.
class ToolFailure : public std::runtime_error {
public:
    explicit ToolFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

}  // namespace stervan::tool
