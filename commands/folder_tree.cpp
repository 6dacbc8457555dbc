// commands/folder_tree.cpp - recursive folder deletion and copy.
#include "folder_tree.h"

#include "file_system.h"

#include <windows.h>

namespace kex::commands {

long deleteTree(const std::string& folder) {
    // Contents go first because RemoveDirectoryA removes only an empty folder; the results of
    // nested calls are ignored, and anything left behind makes the final removal fail with its
    // error code.
    for (const FolderEntry& entry : listFolder(folder)) {
        const std::string path = folder + "\\" + entry.name;
        if (entry.isLink) {
            // Remove the link itself; its target is not part of this tree.
            setNormalAttributes(path);
            RemoveDirectoryA(path.c_str());
        } else if (entry.isFolder) {
            deleteTree(path);
        } else {
            setNormalAttributes(path);
            DeleteFileA(path.c_str());
        }
    }
    // Attributes are read after emptying, so a path that never existed gives -1 once its empty
    // listing is done.
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return -1;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Nothing was deleted; reporting success here would hide that.
        return ERROR_DIRECTORY;
    }
    // Cleared first so that a read-only attribute does not stop the removal.
    setNormalAttributes(folder);
    if (!RemoveDirectoryA(folder.c_str())) {
        return static_cast<long>(GetLastError());
    }
    return 0;
}

void copyTree(const std::string& source, const std::string& target) {
    const std::vector<FolderEntry> entries = listFolder(source);
    // An empty or missing source leaves the target untouched; otherwise the target is deleted and
    // recreated, so files found only in the target are lost.
    if (!entries.empty()) {
        deleteTree(target);
        createFolder(target);
    }
    for (const FolderEntry& entry : entries) {
        const std::string from = source + "\\" + entry.name;
        const std::string to = target + "\\" + entry.name;
        if (entry.isFolder) {
            // Each subfolder is created before the recursion, which deletes and recreates it again
            // when it has content; an empty source subfolder stays as an empty folder.
            createFolder(to);
            copyTree(from, to);
        } else {
            // FALSE lets the copy overwrite a file of the same name, and a failed copy is not
            // reported.
            CopyFileA(from.c_str(), to.c_str(), FALSE);
        }
    }
}

} // namespace kex::commands
