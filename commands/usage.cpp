// commands/usage.cpp - the usage text printed for /?, ending with the machine's ISO codes.
#include "usage.h"

#include <cstdio>

namespace kex::commands {

// All output goes to stdout. The fixed text comes first, then the two ISO codes from locale,
// printed exactly as stored.
void printUsage(const LocaleValues& locale) {
    std::fputs("\nThis command takes the same parameters as command.com\n", stdout);
    std::fputs("It creates a new shell with all Shell Folders environment variables set.\n\n",
               stdout);
    std::fputs("To read variables from INI file, use optional parameter /LW:\n", stdout);
    std::fputs("COMMANDS.EXE [same param as command prompt params] [/LW:<path>\\varfile] [/WW]\n",
               stdout);
    std::fputs("/LW specifies an ini file to set variables from.\n", stdout);
    std::fputs("By default, environment variables are set using DOS (OEM) code page.\n", stdout);
    std::fputs("Use optional parameter /WW to use Windows (ANSI) code page.\n\n", stdout);
    std::fputs("Version 8.6.0.0\n\n", stdout);
    // A tab pair separates the country code from the language code. An empty code prints nothing
    // after its label.
    std::printf("ISO-3166 country code: %s\t\tISO-639 Language code: %s\n\n",
                locale.isoCountry.c_str(), locale.isoLg.c_str());
}

} // namespace kex::commands
