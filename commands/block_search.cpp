// commands/block_search.cpp - the search for a block description by article code. The
// folders are searched in a fixed order, so a description on c: wins over one elsewhere.
#include "block_search.h"

#include "file_system.h"
#include "text.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace kex::commands {

namespace {

std::string articleCodeOf(const std::string& path, const char* section) {
    char value[512] = "";
    // No default text: a file without the key must never match, whatever code is asked for.
    GetPrivateProfileStringA(section, "Article_Code", "", value, sizeof value, path.c_str());
    return value;
}

} // namespace

std::string findPreinstallationDrive() {
    for (const char* drive : {"d:", "e:"}) {
        if (fileExists(std::string(drive) + "\\minint\\system32\\restore.log")) {
            return drive;
        }
    }
    return std::string();
}

std::string searchBlock(const std::string& articleCode, const std::string& drive) {
    if (articleCode.empty()) {
        return std::string();
    }
    std::vector<std::string> folders = {"c:\\i386\\drv\\DTA\\", "c:\\i386\\apps\\DTA\\"};
    // Without a preinstallation drive these two would name the current drive instead.
    if (!drive.empty()) {
        folders.push_back(drive + "\\i386\\drv\\DTA\\");
        folders.push_back(drive + "\\i386\\apps\\DTA\\");
    }
    folders.push_back("c:\\windows\\SMInst\\drv\\DTA\\");
    folders.push_back("c:\\windows\\SMInst\\apps\\DTA\\");

    for (const std::string& folder : folders) {
        for (const FolderEntry& entry : listFolder(folder.substr(0, folder.size() - 1))) {
            if (entry.isFolder) {
                continue;
            }
            const std::string path = folder + entry.name;
            std::string found = articleCodeOf(path, "App");
            if (!equalsNoCase(found, articleCode)) {
                found = articleCodeOf(path, "Drv");
            }
            if (equalsNoCase(found, articleCode)) {
                std::printf("Found match: %s and %s in %s\n", found.c_str(), articleCode.c_str(),
                            path.c_str());
                return path;
            }
        }
    }
    return std::string();
}

} // namespace kex::commands
