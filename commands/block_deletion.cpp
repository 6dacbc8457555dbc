// commands/block_deletion.cpp - deletes an installation block. Every step is logged and
// a failure never stops the steps after it.
#include "block_deletion.h"

#include "block_search.h"
#include "file_system.h"
#include "folder_tree.h"
#include "profile_document.h"
#include "text.h"

#include <windows.h>

#include <cstdio>

namespace kex::commands {

namespace {

// Used to wrap paths in double quotes inside log lines.
const char* const kQuote = "\"";

// Attributes of a folder, remembered so that they can be given back afterwards.
struct SavedAttributes {
    std::string path;
    // Stays INVALID_FILE_ATTRIBUTES when GetFileAttributesA fails, for example when the folder is
    // missing; the restore loop then leaves that folder alone.
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
};

// Tries both installed-copy folders on c: one after the other. Only a successful deletion is
// logged or printed, so a copy that is not there leaves no trace.
void deleteInstalledCopies(const RunContext& run, const std::string& fileName) {
    for (const char* folder : {"\\windows\\SMInst\\drv\\", "\\windows\\SMInst\\apps\\"}) {
        // For example, fileName "x.dta" gives "c:\windows\SMInst\drv\DTA\x.dta" on the first pass.
        const std::string path = std::string("c:") + folder + "DTA\\" + fileName;
        setNormalAttributes(path);
        if (DeleteFileA(path.c_str())) {
            run.log("DTA file " + std::string(kQuote) + path + kQuote + " deleted successfully.");
            std::printf("DTA file %s deleted successfully.\n", path.c_str());
        }
    }
}

// Steps run in a fixed order: open the folders, read the description, delete its source folder,
// drop its block-log entry, delete the description, restore the folders. The description must be
// read before it is deleted, because SourceDir and the block type come only from it.
void deleteFoundBlock(const RunContext& run, const std::string& drive, const std::string& path,
                      const std::string& fileName) {
    // The block tree may be write-protected; open it up for the deletion and restore it after.
    std::vector<SavedAttributes> saved;
    for (const char* folder : {"\\i386", "\\i386\\drv", "\\i386\\apps"}) {
        SavedAttributes item;
        item.path = drive + folder;
        item.attributes = GetFileAttributesA(item.path.c_str());
        setNormalAttributes(item.path);
        saved.push_back(item);
    }

    std::printf("Searching DTA file\n");
    std::printf("DTA file found:%s\n", path.c_str());

    // APP is tried first. An empty APP SourceDir marks a driver block even when DRV has none
    // either, so a description with only a DRV section uses the drv block log.
    CProfileDocument description;
    description.load(path);
    std::string sourceDir = description.valueByKey("APP", "SourceDir");
    bool driverBlock = false;
    if (sourceDir.empty()) {
        sourceDir = description.valueByKey("DRV", "SourceDir");
        driverBlock = true;
    }

    if (!sourceDir.empty()) {
        // An empty result means SourceDir was refused, so no folder is deleted. The block log and
        // the description are still handled.
        const std::string folder = blockSourceFolder(drive, sourceDir);
        if (folder.empty()) {
            const std::string message = "SourceDir \"" + sourceDir + "\" leads outside " + drive +
                                        "\\i386; the directory is not deleted.";
            std::printf("%s\n", message.c_str());
            run.log(message);
        } else {
            run.log("Deleting directory: " + folder);
            // Zero means the tree was deleted; any other value is logged as the error code.
            const long result = deleteTree(folder);
            if (result == 0) {
                run.log("Directory deleted succesfully");
            } else {
                run.log("Could not delete directory. Error Code: " + std::to_string(result));
            }
        }
    }

    CProfileDocument blockLog;
    blockLog.load(drive + (driverBlock ? "\\i386\\drv\\apps.log" : "\\i386\\apps\\apps.log"));
    // Finds the DtaFile<n> key that holds this file name. When there is none, the log is neither
    // changed nor written.
    const std::string key = blockLog.keyByValue("Data", fileName);
    if (!key.empty()) {
        run.log("Deleting key from log file: " + key);
        blockLog.removeEntry("Data", key);
        if (!blockLog.save()) {
            run.log("Could not write the block log " + blockLog.path() + ".");
        }
    }

    // The description's own attributes are cleared as well, since only its folders were opened
    // above.
    setNormalAttributes(path);
    if (DeleteFileA(path.c_str())) {
        run.log("DTA file " + std::string(kQuote) + path + kQuote + " deleted successfully.");
        std::printf("DTA file %s deleted successfully.\n", path.c_str());
    } else {
        const DWORD error = GetLastError();
        run.log("Error deleting DTA file: " + std::string(kQuote) + path + kQuote +
                " could not be deleted. Error code: " + std::to_string(error));
        std::printf("Error deleting DTA file %s!\n", path.c_str());
        std::printf("Error code: %i.\n", static_cast<int>(error));
    }

    // Runs after every deletion, failed or not. It gives back only the attributes that could be
    // read.
    for (const SavedAttributes& item : saved) {
        if (item.attributes != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesA(item.path.c_str(), item.attributes);
        }
    }
}

} // namespace

// Rejects absolute forms before resolving anything. For drive "d:", "apps\foo" resolves to
// "d:\i386\apps\foo", which starts with the tree and is returned. "..\windows" resolves to
// "d:\windows" and gives empty.
std::string blockSourceFolder(const std::string& drive, const std::string& sourceDir) {
    if (sourceDir.empty() || sourceDir.find(':') != std::string::npos || sourceDir[0] == '\\' ||
        sourceDir[0] == '/') {
        return std::string();
    }
    // Compare the resolved paths, so that "..", "." and the system's own trimming of
    // trailing dots and spaces are all accounted for.
    const std::string tree = fullPath(drive + "\\i386\\", MAX_PATH);
    const std::string folder = fullPath(drive + "\\i386\\" + sourceDir, MAX_PATH);
    // When the tree cannot be resolved, the result is empty. A resolved folder no longer than the
    // tree, such as the tree itself for ".", is refused. The prefix is compared without regard to
    // case.
    if (tree.empty() || folder.size() <= tree.size() ||
        !equalsNoCase(folder.substr(0, tree.size()), tree)) {
        return std::string();
    }
    std::string result = folder;
    // Drops trailing separators but never cuts into the tree prefix. For example, "d:\i386\apps\"
    // becomes "d:\i386\apps".
    while (result.size() > tree.size() && (result.back() == '\\' || result.back() == '/')) {
        result.pop_back();
    }
    return result.size() > tree.size() ? result : std::string();
}

void deleteBlock(const RunContext& run, const std::string& articleCode) {
    run.log("Attempting to delete block with ArticleCode = " + std::string(kQuote) + articleCode +
            kQuote);
    // The drive may be empty. The search then covers only the c: folders.
    const std::string drive = findPreinstallationDrive();
    const std::string path = searchBlock(articleCode, drive);
    run.log("Found DTA file: " + path);
    const std::string fileName = fileNamePart(path);

    // The tree steps need both a drive and a found path. The installed copies need only the file
    // name, so they are removed even when no preinstallation drive exists.
    if (!drive.empty() && !path.empty()) {
        deleteFoundBlock(run, drive, path, fileName);
    }
    if (!fileName.empty()) {
        deleteInstalledCopies(run, fileName);
    }
}

} // namespace kex::commands
