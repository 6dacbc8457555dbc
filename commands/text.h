// commands/text.h - single-byte text helpers: case, trimming and the OEM/ANSI
// code-page conversions used when variables are put into the environment.
#pragma once

#include <string>

namespace kex::commands {

// Upper case in the ANSI code page (letters beyond ASCII included).
std::string upperAnsi(const std::string& text);
bool equalsNoCase(const std::string& a, const std::string& b);
bool startsWithNoCase(const std::string& text, const std::string& prefix);
bool containsNoCase(const std::string& text, const std::string& part);

// Removes leading and trailing white space.
std::string trim(const std::string& text);

std::string ansiToOem(const std::string& text);
std::string oemToAnsi(const std::string& text);

} // namespace kex::commands
