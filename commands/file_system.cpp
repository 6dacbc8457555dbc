// commands/file_system.cpp - wrappers over the Windows file functions.
#include "file_system.h"

#include <windows.h>

namespace kex::commands {

bool pathExists(const std::string& path) {
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool fileExists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool setNormalAttributes(const std::string& path) {
    return !path.empty() && SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool createFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool createFolders(const std::string& path) {
    std::string folder = path;
    // Trailing separators are trimmed so that the parent split below works, while a lone "\" is
    // kept; for example "c:\a\b\" becomes "c:\a\b".
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    // An empty result gives false, and an existing folder gives true without creating anything.
    if (folder.empty() || folderExists(folder)) {
        return !folder.empty();
    }
    const std::size_t separator = folder.find_last_of("\\/");
    // Parents are made first, so for "c:\a\b" the call recurses on "c:\a", stops at "c:", and each
    // level is created on the way back; a separator at position 0, as in "\a", leaves no parent to
    // make.
    if (separator != std::string::npos && separator > 0) {
        const std::string parent = folder.substr(0, separator);
        // A bare drive such as "c:" exists already and cannot be created.
        if (!(parent.size() == 2 && parent[1] == ':')) {
            // The parent's own result is not checked, because createFolder below reports whether
            // the full path ended up existing.
            createFolders(parent);
        }
    }
    return createFolder(folder);
}

std::string fullPath(const std::string& path, std::size_t maxLength) {
    if (path.empty()) {
        return std::string();
    }
    char buffer[MAX_PATH * 4];
    // GetFullPathNameA returns the length without the null when the path fits, and the needed size
    // with the null when it does not, so length >= sizeof buffer means the buffer of 4 * MAX_PATH
    // characters was too small.
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    // A failure, an overflow or a result longer than maxLength (256 by default) gives an empty
    // string, never a shortened path.
    if (length == 0 || length >= sizeof buffer || length > maxLength) {
        return std::string();
    }
    return std::string(buffer, length);
}

std::string fileNamePart(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    // Both separators count; a path without one is returned whole, and a path ending in a
    // separator gives an empty name.
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::vector<FolderEntry> listFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAA found;
    // A folder that is missing or cannot be read gives an empty list.
    HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        FolderEntry entry;
        entry.name = name;
        entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.isLink =
            entry.isFolder && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries.push_back(entry);
    } while (FindNextFileA(search, &found));
    // FindNextFileA returns false after the last entry or on an error, and either way the search
    // handle is closed here.
    FindClose(search);
    return entries;
}

} // namespace kex::commands
