// kexcore/extenders/slots.h - private to kexcore/extenders: the process-wide extender rows and
// their owners, the entry of a slot's generation, guarded entry calls and load-error boxes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "call_protocol.h"
#include "core/instance.h"
#include "kex/kexext.h"

namespace kex::extenders {

constexpr uint32_t kGenerationWide = KEXEXT_GENERATION_WIDE;

// Who added an extender row: the instance (its memory handle) and the slot.
struct RowOwner {
    Handle instance; // nullptr: the row was released
    int32_t slot;
};
// Owner of row `index` of the process-wide table.
const RowOwner& rowOwner(int32_t index);
// Appends `row` owned by (bds, slot); false when the table is full.
bool appendRow(BDS* bds, int32_t slot, const KexKeywordRow& row);
// Rows in the process-wide table.
int32_t tableRowCount();

// An export of `module` by name, as a plain address (nullptr when missing).
inline void* exportOf(HMODULE module, const char* name) {
    return name ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

// The entry export of generation `generation`, nullptr for an unknown generation.
const char* entryName(uint32_t generation);

// One entry call of generation 2 and up, or of generation 1 (twelve arguments).
struct EntryCall {
    void* entry;
    bool oldest; // generation 1
    HWND window;
    HINSTANCE host;
    long code;
    void* callback;
    void* context;
    uint32_t* word;
    void* a1;
    long a2;
    void* a3;
    void* a4;
    const char* a5;
};
// Makes the call under our exception guard. False when the extender raised an exception
// that it did not handle: the error is set (3215, text "exception 0x...").
bool callEntry(BDS* bds, const EntryCall& call, long* answer);

// A load-error message box (caption message 850) owned by the main window; a run without
// boxes gets the text as the error's detail instead.
void showExtenderBox(BDS* bds, unsigned captionMessage, const char* text);

} // namespace kex::extenders
