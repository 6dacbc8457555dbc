// commands/run_context.h - what every step of one run shares: the log, the frame ID
// that stamps each log line, and the Cadmus flag.
#pragma once

#include "commands_log.h"

#include <string>

namespace kex::commands {

struct RunContext {
    const CCommandsLog& logFile;
    std::string frameId;
    bool cadmus = false;

    void log(const std::string& message) const { logFile.write(message, frameId); }
};

} // namespace kex::commands
