// commands/block_description.cpp - writes the entries of a block description.
#include "block_description.h"

namespace kex::commands {

// Installation_Type and LocalCopy are fixed. Every entry goes under the section named by
// blockType, so blockType and the other fields must be set before the call.
void CBlockDescription::fill(const std::string& description, const std::string& cmdLine) {
    document.addEntry(blockType, "Description", description);
    document.addEntry(blockType, "Article_Code", articleCode);
    document.addEntry(blockType, "SourceDir", sourceDir);
    document.addEntry(blockType, "Installation_Type", "RunOnce\\Setup");
    document.addEntry(blockType, "Exe_File", exeFile);
    document.addEntry(blockType, "CmdLine", cmdLine);
    document.addEntry(blockType, "LocalCopy", "Yes");
}

} // namespace kex::commands
