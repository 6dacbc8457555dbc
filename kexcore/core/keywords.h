// kexcore/core/keywords.h - the keyword table (operators, keywords, functions, constants),
// its QuickLook index, name/operator lookup across the built-in, user-defined, extender and
// host tables, and the materialising of named constants.
#pragma once

#include <cstdint>

#include "instance.h"
#include "keyword_ids.h"
#include "value.h"

namespace kex::core {

// The built-in rows, sorted by name bytes, identifier = position; NKEYTOKENS rows.
extern const KexKeywordRow* const keywordRows;
extern const int32_t NKEYTOKENS;

// Process-wide extender function table (at most 501 rows; BDS::nNextExtEntry rows used).
constexpr int kMaxExtenderRows = 501;
extern KexKeywordRow extenderRows[kMaxExtenderRows];

// Rows of the host's function table that can be addressed (identifiers 1000..1998).
constexpr int kMaxHostRows = 999;

enum class LookupMode { Name, Operator };

// Looks up the item that starts at `text`. Returns its identifier (keyword row, UDFSTART+i,
// ADDONSTART+i, PARENTSTART+i) or -1 when nothing matches.
int32_t lookupKeyword(BDS* bds, const char* text, LookupMode mode);

// The epoch of the tables that decide what a word is (user-defined functions, extender and
// host rows): it changes whenever one of them may have changed. Verdicts of an older epoch
// are stale.
uint32_t nameTablesEpoch(BDS* bds);
// True while the epoch last returned may still hold: the cheap part of the key, for checks
// between two calls of nameTablesEpoch within one line.
inline bool nameTablesUnchanged(const BDS* bds) {
    const NameCache& cache = bds->nameCache;
    return cache.generation == bds->nameGeneration && cache.udfCount == bds->udfCount &&
           cache.extenderCount == bds->nNextExtEntry && cache.hostTable == bds->hostTable;
}

// Number of characters a class-1 token of identifier `id` consumes.
uint16_t itemLength(BDS* bds, int32_t id);
// The row of a keyword, host or extender identifier; nullptr for other identifiers.
const KexKeywordRow* rowForId(BDS* bds, int32_t id);

// Class code of a row without the switched-off bit.
inline uint32_t rowClass(const KexKeywordRow* row) { return row->cls & KEX_KW_CLASS_MASK; }

// Value of a class-3 row (integer, float or a new heap string; 3096 on heap exhaustion).
bool materializeConstant(BDS* bds, const KexKeywordRow* row, Value* out);

// Value codes of constant rows: a float from the float-constant list, or one of four strings.
constexpr uint32_t kFloatConstantCode = 0xF0F0F000u;  // | index (low 5 bits)
constexpr uint32_t kStringConstantCode = 0xFFF0F000u; // | 0 CR LF, 1 TAB, 2 CR, 3 LF
constexpr uint32_t kConstantCodeMask = 0xFFFFFF00u;
// Entry `index` (0..31) of the float-constant list.
double floatConstant(uint32_t index);

// Switches built-in functions off (on = 0) or on by a list of exact lower-case names
// separated by `separator`; 1 when every name was found (the found ones are switched anyway).
int32_t switchFunctions(const char* names, char separator, int32_t on);

// --- QuickLook index and table checks -------------------------------------------------------

constexpr int kQuickLookSize = 129; // entries for first bytes 0..128

// Receives one faulty row: its name and the caption of the fault ("FSOP782" for a row out of
// order, "FNP983" for a row whose identifier or name length is wrong).
using RowFaultReporter = void (*)(const char* name, const char* caption);

// Checks `count` rows: names strictly ascending by bytes, identifier = position, name length
// equal to the NUL-terminated name of 1..33 bytes. Reports each fault; returns their number.
int32_t verifyKeywordRows(const KexKeywordRow* rows, int32_t count, RowFaultReporter report);
// Verifies the rows and fills both copies of an index: entry c is the position of the first
// row whose first byte is c or greater (count when none).
void buildQuickLook(const KexKeywordRow* rows, int32_t count, uint32_t* index, uint32_t* copy,
                    RowFaultReporter report);

// --- Keyword-lookup debug dump --------------------------------------------------------------

constexpr uint32_t kDebugKeywordLookup = 1u << 4; // BDS::debugOptions bit 4

// Appends text to the instance's open debug file; installed by the debug module. Until one
// is installed the dump is not written.
using DebugFileWriter = void (*)(BDS* bds, const char* text, uint32_t length);
void setDebugFileWriter(DebugFileWriter writer);

// Writes the dump (index state, table constants, nNextExtEntry, delim_type and the rest of the
// line from `scan`) into out, cut to `capacity` bytes with the NUL; returns its length.
uint32_t formatKeywordDump(BDS* bds, const char* scan, char* out, uint32_t capacity);

} // namespace kex::core
