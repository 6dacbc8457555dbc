// commands/file_system.h - small wrappers over the Windows file functions that
// the block and recovery steps share (existence tests, attributes, folders, paths).
#pragma once

#include <string>
#include <vector>

namespace kex::commands {

bool pathExists(const std::string& path);
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);

// Clears read-only, hidden and similar attributes; false when the path is missing.
bool setNormalAttributes(const std::string& path);

// Creates one folder; an existing folder counts as success.
bool createFolder(const std::string& path);
// Creates a folder together with any missing parents.
bool createFolders(const std::string& path);

// Absolute form of a path; empty when it cannot be made or is longer than maxLength.
std::string fullPath(const std::string& path, std::size_t maxLength = 256);

// The part of a path after its last backslash (or slash).
std::string fileNamePart(const std::string& path);

struct FolderEntry {
    std::string name;
    bool isFolder = false;
    bool isLink = false; // a folder that is a junction or symbolic link
};

// Lists folder\*.* in the order the system gives, without "." and "..".
std::vector<FolderEntry> listFolder(const std::string& folder);

} // namespace kex::commands
