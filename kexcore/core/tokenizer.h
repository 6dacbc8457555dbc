// kexcore/core/tokenizer.h - splits the current script line into tokens (numbers, strings,
// operators, keywords, variable names) and performs %name% substitution on a line.
#pragma once

#include <cstdint>

#include "instance.h"

namespace kex::core {

// Token classes left in BDS::tok.tokenClass.
enum TokenClass : uint8_t {
    kTokEnd = 0,      // NUL or ';' reached
    kTokKeyword = 1,  // keyword-table item, user-defined, host or extender function
    kTokVariable = 2, // lower-cased variable name
    kTokInteger = 3,
    kTokString = 4,
    kTokFloat = 5,
};

// delim_type of a bare word read by get_string_token.
constexpr int32_t kBareWord = 65535;

// Longest variable name; persistent names (read for ptrpersistent) are stored with a prefix.
constexpr int kVarNameSize = 30;
constexpr int kPersistentNameSize = 25;

// The slot of the variable `name` (lower case, `length` bytes) in the active table, made
// name-only when absent, as a variable token read for the first time makes it. False with
// 3097 when the table is full.
bool tokenVariable(BDS* bds, const char* name, int length, uint16_t* slot);

// Reads the next token at bds->tok.prog. Returns 1, or 0 with the error code set.
int32_t get_token(BDS* bds);
// Reads a bare word (labels and similar operands) as a class-4 token, delim_type kBareWord.
int32_t get_string_token(BDS* bds);
// Steps prog back over the last token so that the next get_token reads it again.
void putback(BDS* bds);

// Replaces the %name% references of the NUL-terminated line in `buffer` (kLineSize bytes) in
// place. Returns 1 when the line is unchanged, 2 when it was rewritten, 0 on error.
int32_t substitute(BDS* bds, char* buffer);

} // namespace kex::core
