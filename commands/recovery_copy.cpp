// commands/recovery_copy.cpp - application recovery copies.
#include "recovery_copy.h"

#include "block_description.h"
#include "block_log.h"
#include "block_search.h"
#include "file_system.h"
#include "folder_tree.h"
#include "process_environment.h"
#include "text.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace kex::commands {

namespace {

// BLOCKNAME names a file inside this folder.
const char* const kBlocksFolder = "c:\\Blocks\\AllBlocks";
const char* const kCadmusContent = "c:\\zk\\tmp";
const char* const kInstalledCommands = "c:\\zk\\bin\\commands.exe";
const char* const kQuote = "\"";

// Source of the copy: the block program named by BLOCKNAME, or its "-01.exe" variant when
// only that exists, in which case BLOCKNAME is corrected for the shell.
std::string recoverySource() {
    // An unset BLOCKNAME gives an empty source, so the later non-Cadmus copy has no file to read
    // and its failure is logged.
    const std::optional<std::string> blockName = environmentValue("BLOCKNAME");
    if (!blockName) {
        return std::string();
    }
    const std::string source = std::string(kBlocksFolder) + "\\" + *blockName;
    if (fileExists(source)) {
        return source;
    }
    // A name of four characters or fewer leaves nothing to build an alternative from.
    if (blockName->size() <= 4) {
        return source;
    }
    // The last four characters are dropped as the extension, so "Foo.exe" gives "Foo-01.exe".
    const std::string alternative = blockName->substr(0, blockName->size() - 4) + "-01.exe";
    const std::string alternativePath = std::string(kBlocksFolder) + "\\" + alternative;
    if (fileExists(alternativePath)) {
        // Rewritten so that the start-up log and the shell see the name that exists.
        putEnvironment("BLOCKNAME=" + alternative);
        return alternativePath;
    }
    // When neither file exists, the original path is returned and the later copy fails.
    return source;
}

bool descriptionNumberInUse(const std::string& fileName) {
    // A number counts as used when its file is in any of the four description folders, so it is
    // free on both drives and in both trees.
    for (const char* folder : {"c:\\i386\\apps\\dta\\", "c:\\i386\\drv\\dta\\",
                               "d:\\i386\\apps\\dta\\", "d:\\i386\\drv\\dta\\"}) {
        if (pathExists(folder + fileName)) {
            return true;
        }
    }
    return false;
}

// Draws five-digit numbers until one names no existing description. False only when every
// number the generator gives is taken.
bool drawFreeNumber(std::string& number) {
    // rand() is seeded from the tick count in run(), and the loop allows four draws per possible
    // rand() value; "%05d" zero-pads, so 42 gives App00042.dta.
    for (int attempt = 0; attempt < 4 * (RAND_MAX + 1); ++attempt) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%05d", std::rand());
        if (!descriptionNumberInUse(std::string("App") + digits + ".dta")) {
            number = digits;
            return true;
        }
    }
    return false;
}

} // namespace

void prepareRecoveryCopy(const RunContext& run) {
    // Taken first because it may correct BLOCKNAME, which runShellMode logs after this function
    // returns.
    const std::string source = recoverySource();
    // APPRECOVERY defaults to 1 when unset, and only an explicit 0 turns the copy off below.
    if (!environmentValue("APPRECOVERY")) {
        putEnvironment("APPRECOVERY=1");
    }
    const std::optional<std::string> articleCode = environmentValue("ARTICLE_CODE");
    // On this early return, the BLOCKNAME correction and the APPRECOVERY default stay in the
    // environment the shell inherits.
    if (!folderExists("c:\\blocks") || !articleCode ||
        environmentValue("APPRECOVERY").value_or("") == "0") {
        return;
    }

    createFolders("c:\\i386\\drv");
    createFolders("c:\\i386\\apps");
    // A non-empty result names an existing description for the article, which is rewritten below
    // instead of a new one being named.
    const std::string found = searchBlock(*articleCode, findPreinstallationDrive());

    std::string number;
    if (!drawFreeNumber(number)) {
        const std::string message =
            "No free block description number is left; no recovery copy is made.";
        std::printf("%s\n", message.c_str());
        run.log(message);
        return;
    }

    CBlockDescription block;
    const std::optional<std::string> section = environmentValue("SECTION");
    // SECTION sets the block type in upper case; any type other than APP uses the drv trees and
    // DRV folder names.
    block.blockType = section ? upperAnsi(*section) : "APP";
    const bool appBlock = block.blockType == "APP";
    // The presence of d:\REZU puts the description, the copy and the log on drive D.
    block.treeOnDriveD = pathExists("d:\\REZU");
    const std::string treeDrive = block.treeOnDriveD ? "d:" : "c:";
    block.fileName = "App" + number + ".dta";
    block.document.setPath(treeDrive + (appBlock ? "\\i386\\apps\\dta\\" : "\\i386\\drv\\dta\\") +
                           block.fileName);
    block.articleCode = *articleCode;
    block.sourceDir = std::string(appBlock ? "APPS" : "DRV") + "\\APP" + number;
    // In Cadmus mode the copied commands.exe is the program the block runs.
    block.exeFile = run.cadmus ? "commands.exe" : "App" + number + ".exe";
    const std::string cadmusCmdLine = "/c c:\\zk\\bin\\launch.bat ";
    // Cadmus blocks run launch.bat on their own folder, while other blocks get "/auto".
    block.fill(environmentValue("DESCRIPTION").value_or(std::string()),
               run.cadmus ? cadmusCmdLine + block.sourceDir : std::string("/auto"));

    if (!found.empty()) {
        std::printf("Found matching dta: %s\n", found.c_str());
        run.log("Updating DTA file " + std::string(kQuote) + found);
        const std::string name = fileNamePart(found);
        // The existing description keeps its name, and its first eight characters name the folder,
        // so "App01234.dta" gives APPS\App01234.
        block.fileName = name;
        // The section of the block's own type: for types other than APP and DRV a fixed "DRV"
        // would address a section the description does not have.
        block.sourceDir = std::string(appBlock ? "APPS\\" : "DRV\\") + name.substr(0, 8);
        // These edits change only keys already present in the document that fill built; setting
        // the path to the found file makes save() overwrite that file with it.
        block.document.setExistingValue(block.blockType, "SourceDir", block.sourceDir);
        block.document.setPath(found);
        if (run.cadmus) {
            // In Cadmus mode the block runs the copied commands.exe on its own folder.
            block.document.setExistingValue(block.blockType, "CmdLine",
                                            cadmusCmdLine + block.sourceDir);
        } else {
            const std::size_t dot = name.find_last_of('.');
            // The extension is replaced, so "App01234.dta" gives "App01234.exe", and a name
            // without a dot gets ".exe" appended.
            block.exeFile =
                (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + "exe";
            block.document.setExistingValue(block.blockType, "Exe_File", block.exeFile);
        }
    }

    const std::string tree = block.treeOnDriveD ? "d:\\i386" : "C:\\i386";
    // createFolder makes a single level, so the levels are made in order, and the description is
    // saved only after its folder exists.
    createFolder(tree);
    createFolder(tree + (appBlock ? "\\Apps" : "\\Drv"));
    createFolder(tree + (appBlock ? "\\apps\\dta\\" : "\\drv\\dta\\"));
    // A failed save is only logged, and the copy still goes ahead.
    if (!block.document.save()) {
        run.log("Could not write the DTA file " + block.document.path() + ".");
    }

    // For example d:\i386\APPS\APP01234 for a new APP block on drive D.
    const std::string target = treeDrive + "\\i386\\" + block.sourceDir;
    createFolders(target);

    if (run.cadmus) {
        std::printf("!!!Cadmus mode detected!!!\n");
        std::printf("Copying content of c:\\zk\\tmp to %s\n", target.c_str());
        run.log("!!!Cadmus mode detected!!!");
        run.log("Copying content for App. recovery: from " + std::string(kQuote) + kCadmusContent +
                kQuote + kQuote + " to " + kQuote + target + kQuote + ".");
        // copyTree empties the target before copying whenever c:\zk\tmp has content.
        copyTree(kCadmusContent, target);
        if (fileExists(kInstalledCommands)) {
            run.log("Copying Commands.exe to directory");
            // TRUE keeps any commands.exe that the content copy already put there.
            CopyFileA(kInstalledCommands, (target + "\\commands.exe").c_str(), TRUE);
        }
    } else {
        const std::string targetFile = target + "\\" + block.exeFile;
        // Clears read-only on an earlier copy so that the overwrite below, with FALSE, can replace
        // it.
        setNormalAttributes(targetFile);
        std::printf("Copying %s to %s\n", source.c_str(), targetFile.c_str());
        run.log("Copying block for App. recovery: " + std::string(kQuote) + source + kQuote +
                " to " + kQuote + targetFile + kQuote + ".");
        if (!CopyFileA(source.c_str(), targetFile.c_str(), FALSE)) {
            const std::string message = "Could not copy the block for App. recovery. Error code: " +
                                        std::to_string(GetLastError());
            std::printf("%s\n", message.c_str());
            run.log(message);
        }
    }

    const std::string logPath =
        treeDrive +
        (equalsNoCase(block.blockType, "App") ? "\\i386\\apps\\apps.log" : "\\i386\\drv\\apps.log");
    // A failure to record the description is only logged.
    if (!registerDescription(logPath, block.fileName)) {
        run.log("Could not write the block log " + logPath + ".");
    }
}

} // namespace kex::commands
