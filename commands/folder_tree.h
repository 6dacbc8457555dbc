// commands/folder_tree.h - deletes and copies whole folder trees.
#pragma once

#include <string>

namespace kex::commands {

// Deletes the folder with everything in it. Returns 0 on success, the system error code
// when the folder could not be removed, -1 when it does not exist, and ERROR_DIRECTORY
// when the path names a file (which is left alone).
long deleteTree(const std::string& folder);

// Copies the content of a folder into another, replacing files of the same name. When the
// source holds anything, the target folder is emptied first.
void copyTree(const std::string& source, const std::string& target);

} // namespace kex::commands
