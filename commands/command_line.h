// commands/command_line.h - the parsed command line: the arguments handed on to the
// shell and the switches that choose what the run does.
#pragma once

#include <string>
#include <vector>

namespace kex::commands {

struct CCommandsCommandLine {
    // Arguments for the shell. Entry 0 is reserved for the shell path, filled at launch;
    // the vector grows with the arguments, so no pass-through argument is dropped.
    std::vector<std::string> arguments{std::string()};
    std::string variableFile; // from /LW:
    std::string articleCode;  // from /delblock:
    bool help = false;        // /?
    bool oemCodePage = true;  // cleared by /WW
    bool sizeGiven = false;   // the caller passed its own /E: switch

    // Takes the arguments after the program name as the runtime split them.
    static CCommandsCommandLine parse(int argc, const char* const* argv);
};

} // namespace kex::commands
