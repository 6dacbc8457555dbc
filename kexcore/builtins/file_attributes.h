// kexcore/builtins/file_attributes.h - attribute strings of files and folders: "R", "A", "S"
// and "H" in upper case set an attribute, in lower case clear it, a letter left out keeps it.
// Private to kexcore/builtins.
#pragma once

#include "file_util.h"

namespace kex::builtins::files {

// Fails with 1085 unless the string holds at most 8 of the letters R, A, S, H (either case).
bool checkAttributeString(Call& call, const Path& attributes);
// Applies an attribute string to one file or folder; 1086 with the system's text on failure.
bool setAttributeString(Call& call, const Path& path, const Path& attributes);
// The attribute string of a set of attributes: "RASH" with lower case for the ones not set.
Path attributeString(DWORD attributes);

} // namespace kex::builtins::files
