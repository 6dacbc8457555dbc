// commands/block_description.h - a block description (.dta file): a profile document
// with one section named by the block type, plus the items the block steps use.
#pragma once

#include "profile_document.h"

#include <string>

namespace kex::commands {

struct CBlockDescription {
    CProfileDocument document;
    std::string blockType; // section name: "APP", "DRV" or another type
    std::string articleCode;
    std::string sourceDir; // relative to X:\i386
    std::string exeFile;
    std::string fileName;      // the file's name without its folder
    bool treeOnDriveD = false; // "d:\REZU" exists

    // Adds the entries in the order in which block descriptions hold them.
    void fill(const std::string& description, const std::string& cmdLine);
};

} // namespace kex::commands
