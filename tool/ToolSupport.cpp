#include "tool/ToolSupport.h"

#include "platform/SystemNames.h"

namespace stervan::tool {

void tellFailure(Io& io, const QString& command, const QString& message) {
    io.err << kToolName << ' ' << command << ": " << message << '\n';
    io.err.flush();
}

std::optional<int> helpOrUsage(Io& io, const QString& command, const char* help,
                               const Arguments& args) {
    if (args.helpWanted()) {
        io.out << help;
        return kExitOk;
    }
    if (!args.error().isEmpty()) return usageFault(io, command, args.error());
    return std::nullopt;
}

int usageFault(Io& io, const QString& command, const QString& message) {
    tellFailure(io, command, message);
    io.err << "Try '" << kToolName << ' ' << command << " --help'.\n";
    io.err.flush();
    return kExitFailure;
}

QString shown(const QString& file) { return shownName(file); }

}  // namespace stervan::tool
