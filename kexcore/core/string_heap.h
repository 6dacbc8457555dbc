// kexcore/core/string_heap.h - the string heap: one host-provided region addressed by 32-bit
// offsets, formatted in boundary-tag blocks; VMalloc/VFree are its allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instance.h"

namespace kex::core {

constexpr uint16_t kErrOutOfStrings = 3096; // Memory allocation failure.  Out of memory for strings
constexpr uint32_t kHeapFirstBlock = 40;    // offset of the first real block
constexpr uint32_t kHeapMinBlock = 28;      // smallest block, header and footer included

// Formats `size` committed bytes at `base` as an empty heap (mode 3 of DoDaDllInit). When
// `base` starts an address-space reservation, the heap may later grow through all of it;
// otherwise it keeps its size.
bool heapFormat(BDS* bds, uint8_t* base, uint32_t size);

// Allocates a block with at least `size` payload bytes; 0 when the heap cannot grow.
uint32_t heapAlloc(BDS* bds, uint32_t size);
// Frees the block at payload offset `offset`; corrupted tags are reported, not followed.
void heapFree(BDS* bds, uint32_t offset);

// Payload bytes of the block at payload offset `offset` (at least what was asked for).
uint32_t heapCapacity(BDS* bds, uint32_t offset);

// The length of a string that grows by appends is kept in the last eight payload bytes of its
// block (the length and a check word), so that the next append need not measure the string.
// heapTextLength gives the kept length when it still describes the text (the check word fits
// the block, the text ends there), else measures; heapKeepLength keeps `length` when the
// block has room for it beside the text. Every allocation clears the check word.
std::size_t heapTextLength(BDS* bds, uint32_t offset);
void heapKeepLength(BDS* bds, uint32_t offset, std::size_t length);

// Keeps one block alive while the evaluator reads a variable's string without copying it:
// a heapFree of the pinned block is put off until heapUnpin. False when a block is pinned
// already (the caller then copies as usual).
bool heapPin(BDS* bds, uint32_t offset);
void heapUnpin(BDS* bds);

// Walks every block and the free list; false with a reason in `why` at the first
// inconsistency (diagnostics and tests).
bool heapCheck(BDS* bds, char* why = nullptr, uint32_t size = 0);

// Where the heap's failure boxes go (text, caption): a damaged tag or a failed growth. The
// default shows a message box; a null `report` restores it.
using HeapReporter = void (*)(const char* text, const char* caption);
void setHeapReporter(HeapReporter report);

inline char* heapText(BDS* bds, uint32_t offset) {
    return reinterpret_cast<char*>(bds->heap.base + offset);
}
inline char16_t* heapWide(BDS* bds, uint32_t offset) {
    return reinterpret_cast<char16_t*>(bds->heap.base + offset);
}

// New heap strings holding a copy of `text` (length -1 = up to the NUL). On failure they set
// error 3096 and return 0.
uint32_t heapNewString(BDS* bds, const char* text, int length = -1);
uint32_t heapNewWide(BDS* bds, const char16_t* text, int length = -1);

} // namespace kex::core
