// kexcore/core/char_class.h - one table of character classes and lower-case mappings in the
// system's code page, shared by the tokenizer and the keyword lookup so that both agree on
// what a name is.
#pragma once

#include <cstdint>

namespace kex::core {

namespace chars {
enum : uint8_t {
    kAlpha = 0x01,     // a letter of the system's classification
    kDigit = 0x02,     // 0-9
    kNameStart = 0x04, // starts a name: letter, '@', '_'
    kNameChar = 0x08,  // continues a variable name: letter, digit, '@', '_', '.'
    kWordChar = 0x10,  // whole-word, label, object path and %name% characters: letter, digit,
                       // '@', '_'
    kLead = 0x20,      // double-byte lead byte of the system code page (never a letter alone)
};
} // namespace chars

struct CharTables {
    uint8_t cls[256];  // chars::k* bits per byte
    char lower[256];   // lower-case form of each byte
};

// Built once per process from the system's classification, on first use. The accessor is
// inline because the tokenizer calls it for nearly every character it looks at.
extern const CharTables* gCharTables;
const CharTables& buildCharTables();
inline const CharTables& charTables() {
    const CharTables* tables = gCharTables;
    return tables ? *tables : buildCharTables();
}

} // namespace kex::core
