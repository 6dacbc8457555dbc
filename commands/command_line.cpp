// commands/command_line.cpp - parses the switches of commands.exe and collects the
// arguments that are passed on to the shell.
#include "command_line.h"

#include "text.h"

namespace kex::commands {

CCommandsCommandLine CCommandsCommandLine::parse(int argc, const char* const* argv) {
    CCommandsCommandLine result;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string argument = argv[i];
        if (argument.empty() || (argument[0] != '/' && argument[0] != '-')) {
            // The runtime removed the quotes; put them back where a space would split the argument.
            result.arguments.push_back(
                argument.find(' ') != std::string::npos ? "\"" + argument + "\"" : argument);
            continue;
        }
        const std::string sw = argument.substr(1);
        if (startsWithNoCase(sw, "LW:")) {
            result.variableFile = sw.substr(3);
        } else if (equalsNoCase(sw, "WW")) {
            result.oemCodePage = false;
        } else if (sw == "?") {
            result.help = true;
        } else if (startsWithNoCase(sw, "delblock:")) {
            result.articleCode = sw.substr(9);
        } else {
            if (startsWithNoCase(sw, "E:")) {
                result.sizeGiven = true;
            }
            // A switch given with "-" reaches the shell with "/".
            result.arguments.push_back("/" + sw);
        }
    }
    return result;
}

} // namespace kex::commands
