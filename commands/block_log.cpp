// commands/block_log.cpp - registers block descriptions in a block log.
#include "block_log.h"

#include "profile_document.h"

#include <cctype>

namespace kex::commands {

namespace {

const char* const kDataSection = "Data";
const char* const kKeyPrefix = "DtaFile";

// The number after "DtaFile" in a key; 0 when there is none.
unsigned long keyNumber(const std::string& key) {
    unsigned long number = 0;
    for (std::size_t i = 7; i < key.size() && std::isdigit(static_cast<unsigned char>(key[i]));
         ++i) {
        number = number * 10 + static_cast<unsigned long>(key[i] - '0');
        if (number > 100000000ul) {
            break;
        }
    }
    return number;
}

} // namespace

bool registerDescription(const std::string& logPath, const std::string& fileName) {
    CProfileDocument blockLog;
    blockLog.load(logPath);
    if (!blockLog.keyByValue(kDataSection, fileName).empty()) {
        return true;
    }
    blockLog.addSection(kDataSection);
    std::string lastKey;
    bool hasEntries = false;
    blockLog.forEachEntry(kDataSection, [&](const std::string& key, const std::string&) {
        lastKey = key;
        hasEntries = true;
    });
    unsigned long number = hasEntries ? keyNumber(lastKey) + 1 : 1;
    // The last key is normally the highest; when it is not, never reuse a number in use.
    while (blockLog.hasEntry(kDataSection, kKeyPrefix + std::to_string(number))) {
        ++number;
    }
    blockLog.addEntry(kDataSection, kKeyPrefix + std::to_string(number), fileName);
    return blockLog.save();
}

} // namespace kex::commands
