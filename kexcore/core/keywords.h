// kexcore/core/keywords.h - the keyword table (operators, keywords, functions, constants),
// its QuickLook index, name/operator lookup across the built-in, user-defined, extender and
// host tables, and the materialising of named constants.
#pragma once

#include <cstdint>

#include "instance.h"
#include "value.h"

namespace kex::core {

// The built-in rows, sorted by name bytes, identifier = position; NKEYTOKENS rows.
extern const KexKeywordRow* const keywordRows;
extern const int32_t NKEYTOKENS;

// Process-wide extender function table (at most 501 rows; BDS::nNextExtEntry rows used).
constexpr int kMaxExtenderRows = 501;
extern KexKeywordRow extenderRows[kMaxExtenderRows];

enum class LookupMode { Name, Operator };

// Looks up the item that starts at `text`. Returns its identifier (keyword row, UDFSTART+i,
// ADDONSTART+i, PARENTSTART+i) or -1 when nothing matches.
int32_t lookupKeyword(BDS* bds, const char* text, LookupMode mode);

// Number of characters a class-1 token of identifier `id` consumes.
uint16_t itemLength(BDS* bds, int32_t id);
// The row of a keyword, host or extender identifier; nullptr for other identifiers.
const KexKeywordRow* rowForId(BDS* bds, int32_t id);

// Value of a class-3 row (integer, float or a new heap string; 3096 on heap exhaustion).
bool materializeConstant(BDS* bds, const KexKeywordRow* row, Value* out);

// Switches built-in functions off (on = 0) or on by a list of exact lower-case names
// separated by `separator`; 1 when every name was found (the found ones are switched anyway).
int32_t switchFunctions(const char* names, char separator, int32_t on);

} // namespace kex::core
