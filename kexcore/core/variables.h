// kexcore/core/variables.h - variable tables and their frames, name lookup, find_var,
// variable values as text, variable pointers, and the variable built-ins parsed in place.
#pragma once

#include <cstdint>

#include "instance.h"
#include "value.h"

namespace kex::core {

constexpr uint16_t kNoSlot = 0xFFFF;

// Attaches the host's variable table (mode 2): record 0 reset, capacity and count set.
bool varsAttach(BDS* bds, Handle table, KexVariable* locked, uint16_t capacity);

// Slot of `name` (case-insensitive) in the active table, kNoSlot when absent. No errors.
uint16_t varLookup(BDS* bds, const char* name);
// find_var: as varLookup, but 3051 when absent and 3052 when it holds no value.
uint16_t findVar(BDS* bds, const char* name, bool report);
// Slot of `name`, created (flags 8) when absent; 3097 when the table is full.
uint16_t varCreate(BDS* bds, const char* name);

// Stores a copy of `value` in slot (releasing the old value); strings are duplicated.
bool varAssign(BDS* bds, uint16_t slot, const Value* value);
// Convenience used by the host services: set or read a variable as text.
bool varSetText(BDS* bds, const char* name, const char* text);
bool varSetInt(BDS* bds, const char* name, int32_t n);
// Writes the text form of a variable or of an element "name[i,j]" into out (limit bytes,
// NUL included); false when no such variable holds a value.
bool varValueText(BDS* bds, const char* name, char* out, uint32_t limit);

// Releases every value of the active table (mode 99, end of a function's table).
void varsReleaseAll(BDS* bds);

// Variable pointers "#VAR$PTR#...": make one for a slot of the active frame; follow one to
// (frame, slot) with the frame switched in (3813, 3814, 3815, 3817 on failure).
bool makePointer(BDS* bds, uint16_t slot, char* out, uint32_t limit);
bool followPointer(BDS* bds, const char* pointer, uint16_t* frame, uint16_t* slot);
bool switchFrame(BDS* bds, uint16_t frame); // 3815 / 3816

// Statistics for the resource report.
uint32_t varsAssignedCount(BDS* bds);
uint32_t varsFreeCount(BDS* bds);

} // namespace kex::core
