// kexcore/core/variables.h - variable tables and their frames, name lookup, find_var,
// variable values as text, variable pointers, and the variable built-ins parsed in place.
#pragma once

#include <cstdint>

#include "instance.h"
#include "value.h"

namespace kex::core {

constexpr uint16_t kNoSlot = 0xFFFF;

// Error numbers of the variable store.
constexpr uint16_t kErrUdfTable = 1672;        // Unable to allocate memory for user-defined ...
constexpr uint16_t kErrUndefinedVar = 3051;    // Undefined variable or function
constexpr uint16_t kErrUninitialized = 3052;   // Uninitialized variable, undefined function, ...
constexpr uint16_t kErrVarNameEmpty = 3054;    // Unrecognizable item found on line
constexpr uint16_t kErrVarNameLong = 3055;     // Variable name over 30 chars. Too Long
constexpr uint16_t kErrOutOfVars = 3097;       // Memory allocation failure.  Out of memory for ...
constexpr uint16_t kErrDropNotVar = 3102;      // Drop: Can only drop variables
constexpr uint16_t kErrMakePointerName = 3761; // MakePointer: Not a variable name
constexpr uint16_t kErrNotPointer = 3813;      // Not a variable pointer
constexpr uint16_t kErrBadPointer = 3814;      // Invalid variable pointer
constexpr uint16_t kErrPointerAccess = 3815;   // Unable to access variable via pointer
constexpr uint16_t kErrTableAccess = 3816;     // Error accessing variable table
constexpr uint16_t kErrPointerTarget = 3817;   // Uninitialized variable via pointer
constexpr uint16_t kErrPointer = 3821;         // Pointer error (with a detail line 9507..9512)

// Detail lines of 3821.
constexpr unsigned kDetailMainScriptOnly = 9507; // PtrGlobalDefine may only be called from ...
constexpr unsigned kDetailNotVarName = 9509;     // Not a variable name
constexpr unsigned kDetailCannotCreate = 9510;   // Unable to create pointer variable
constexpr unsigned kDetailNotFound = 9511;       // Variable not found
constexpr unsigned kDetailNotGlobal = 9512;      // Not a global variable

// A variable pointer: the tag, the frame in 4 and its three identity words in 8 hexadecimal
// digits each, then the name; 37 characters plus the name, so 68 bytes hold any with its NUL.
constexpr char kPointerTag[] = "#VAR$PTR#";
constexpr uint32_t kPointerSize = 68;

// Attaches the host's variable table (mode 2): record 0 reset, capacity and count set, frame 0
// given a new identity (table handle, attachment counter, tick count).
bool varsAttach(BDS* bds, Handle table, KexVariable* locked, uint16_t capacity);

// Slot of `name` (case-insensitive) in the active table, kNoSlot when absent. No errors. A
// first byte with its high bit set names the captured name of slot 0.
uint16_t varLookup(BDS* bds, const char* name);
// find_var: as varLookup, but 3051 when absent and 3052 (kNoSlot too) when it holds no value;
// with `report` the 3052 is also logged in the settings file and given a detail line.
uint16_t findVar(BDS* bds, const char* name, bool report);
// Slot of `name`, created when absent (integer field -1, flags `initialFlags`: 8 = a known
// name without value, 1 = the integer -1); 3097 when the table is full, 3055 for a name over
// 30 characters, 3054 for an empty one.
uint16_t varCreate(BDS* bds, const char* name, uint32_t initialFlags = KEX_VF_NAMEONLY);

// Stores a copy of `value` in slot (releasing the old value); strings are duplicated, an
// array gains a reference, a variant is copied. The slot becomes the frame's last assigned
// variable. False with the error set (3096, 1491, 3051 for a bad slot); the old value stays.
bool varAssign(BDS* bds, uint16_t slot, const Value* value);
// As varAssign, but hands the strings, the array reference and an owned variant of `value`
// over to the variable instead of copying them; `value` keeps only its integer and float.
bool varAssignTake(BDS* bds, uint16_t slot, Value* value);
// Copies the value of a slot into `out` (overwritten) with the origin fields set to the slot
// and the active frame; `options` as for copyPart. 3052 when the slot holds no value.
bool varRead(BDS* bds, uint16_t slot, Value* out, uint32_t options = kCopyAll);
// Convenience used by the host services: set a variable as text or integer (created when
// absent).
bool varSetText(BDS* bds, const char* name, const char* text);
bool varSetInt(BDS* bds, const char* name, int32_t n);
// Writes the text form of a variable or of an element "name[i,j]" into out (limit bytes,
// NUL included); false when no such variable holds a value.
bool varValueText(BDS* bds, const char* name, char* out, uint32_t limit);

// Releases every value of the active table and empties it (mode 99, end of a function).
void varsReleaseAll(BDS* bds);
// Makes frame 0 active and destroys every function frame still alive (mode 99, before
// varsReleaseAll, so that a run that ended inside a function leaves nothing behind).
void framesReleaseAll(BDS* bds);

// ---- Frames ------------------------------------------------------------------------------
// Frame 0 is the host's table; a function call gets a table of its own in frames 1..100.

// A new zero-filled table of `capacity` records in the first free frame 1..100, with record 0
// set up and a new identity. Returns the frame, or 0 with 1672.
uint16_t frameCreate(BDS* bds, uint16_t capacity);
// Releases the values of a frame's table and frees it; its pointers stop working. The active
// frame and frame 0 cannot be destroyed (false).
bool frameDestroy(BDS* bds, uint16_t frame);
// Makes `frame` the active table, saving the current one's fields: 3815 on failure; the
// "back" form is for returning to the frame a pointer access started from: 3816.
bool switchFrame(BDS* bds, uint16_t frame);
bool switchFrameBack(BDS* bds, uint16_t frame);

// ---- Pointers ----------------------------------------------------------------------------

// The pointer of a slot of the active frame into out (at least kPointerSize bytes).
bool makePointer(BDS* bds, uint16_t slot, char* out, uint32_t limit);
// Follows a pointer to (frame, slot) and leaves that frame active (the caller switches back):
// 3813 not a pointer, 3814 stale or malformed, 3815 no access, 3817 no such variable (with
// `allowNameOnly` a known name without value is accepted, as an assignment target needs).
bool followPointer(BDS* bds, const char* pointer, uint16_t* frame, uint16_t* slot,
                   bool allowNameOnly = false);
bool isPointerText(const char* text);

// ---- Variable built-ins, at table level -------------------------------------------------

// drop: releases the variable `name` (strings, array, variant), frees its slot and shrinks
// the slot count when it was the highest. An absent name, the target of the assignment in
// progress and the variable receiving a running function's result are left alone.
void varDrop(BDS* bds, const char* name);
void varDropSlot(BDS* bds, uint16_t slot);
// drop(*pointer): a pointer that cannot be followed drops nothing and raises nothing.
void varDropByPointer(BDS* bds, const char* pointer);

// vartype: 0 when the variable is absent or holds no value, else the low 16 bits of its
// flags. The pointer form follows the pointer quietly (0 when it cannot be followed).
int32_t varType(BDS* bds, const char* name);
int32_t varTypeByPointer(BDS* bds, const char* pointer);
inline int32_t isDefinedOf(int32_t vartype) { return vartype < 0 ? -1 : vartype != 0 ? 1 : 0; }

// Raises 3821 with detail line `detail` (9507..9512), as the pointer built-ins report.
void raisePointerError(BDS* bds, unsigned detail);

// The pointer built-ins; `out` receives the pointer (kPointerSize bytes).
// PtrGlobalDefine: main script only (3821/9507); marks the main-script variable global.
bool ptrGlobalDefine(BDS* bds, const char* name, char* out, uint32_t limit);
// PtrGlobal: the main-script variable, which must hold a value (3821/9511) and be global
// (3821/9512).
bool ptrGlobal(BDS* bds, const char* name, char* out, uint32_t limit);
// PtrGlobalTest: 1 when the main-script variable holds a value and is global, else 0.
int32_t ptrGlobalTest(BDS* bds, const char* name);
// PtrPersistent: `name` is the prefixed persistent name; the variable lives in the main
// script's table and receives `initial` only when it is new. 3821/9510 when the table is full.
bool ptrPersistent(BDS* bds, const char* name, const Value* initial, char* out, uint32_t limit);

// Statistics for the resource report.
uint32_t varsAssignedCount(BDS* bds);
uint32_t varsFreeCount(BDS* bds);

} // namespace kex::core
