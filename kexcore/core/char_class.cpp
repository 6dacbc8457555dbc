// kexcore/core/char_class.cpp - builds the shared character-class table once per process.
#include "char_class.h"

#include "os.h"

namespace kex::core {

namespace {

// Fills both tables for every byte value 0 to 255, the ASCII part by fixed rules and the high part
// from the system's code page.
CharTables buildTables() {
    using namespace chars;
    CharTables t{};
    for (int c = 0; c < 256; ++c) {
        const uint8_t byte = static_cast<uint8_t>(c);
        // Bytes below 128 are lowered arithmetically: 'A' (65) becomes 'a' (97); high bytes use
        // the system's mapping.
        t.lower[c] = c < 128 ? static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c)
                             : os::toLowerChar(static_cast<char>(c));
        uint8_t k = 0;
        const bool digit = c >= '0' && c <= '9';
        // A high lead byte gets only kLead and never letter or name bits.
        if (c >= 128 && os::isDbcsLeadByte(byte)) {
            k |= kLead;
        } else {
            const bool letter = c < 128 ? (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                                        : os::isCharAlpha(byte);
            if (letter) k |= kAlpha;
            if (digit) k |= kDigit;
            if (letter || c == '@' || c == '_') k |= kNameStart;
            if (letter || digit || c == '@' || c == '_') k |= kWordChar | kNameChar;
        }
        // '.' continues a variable name but not a word, so it is added outside the branch.
        if (c == '.') k |= kNameChar;
        t.cls[c] = k;
    }
    return t;
}

} // namespace

const CharTables* gCharTables = nullptr;

const CharTables& buildCharTables() {
    static const CharTables tables = buildTables(); // thread-safe, once per process
    // charTables() calls here until this pointer is set; every call stores the same address.
    gCharTables = &tables;
    return tables;
}

} // namespace kex::core
