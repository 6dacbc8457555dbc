// kexcore/core/arrays.h - arrays: one movable global-memory block per array whose lock count
// doubles as its reference count; creation, element addressing, references and release, and
// the work behind the array built-ins.
#pragma once

#include <cstdint>

#include "instance.h"
#include "value.h"

namespace kex::core {

#pragma pack(push, 4)

// The 40-byte header at the start of every array block; the elements follow it.
struct ArrayHeader {
    int32_t dims[5];     // size of dimensions 1..5, 0 beyond the last
    uint8_t dimCount;    // 0..5; 0 = an empty array without elements
    uint8_t creation;    // 0 for arrays made by the library
    uint16_t reserved0;  // 0
    uint32_t elements;   // address of the first element (block + 40)
    uint32_t count;      // number of elements
    uint32_t areaBytes;  // 44 * count
    uint32_t extraRefs;  // references held beyond what the block's lock counter can carry
};

#pragma pack(pop)

// An element: the 44-byte value part of a value record. Flags 0 = never assigned.
using ArrayElement = ValuePart;

static_assert(sizeof(ArrayHeader) == 40, "array header is 40 bytes");
static_assert(sizeof(ArrayElement) == 44, "array element is 44 bytes");

constexpr int kMaxDims = 5;

// Error numbers raised by the array code.
enum ArrayError : uint16_t {
    kErrDimInvalid = 1628,      // ArrDimension: Invalid array dimension
    kErrDimZeroThenNonZero = 1630,
    kErrDimAlloc = 1631,        // ArrDimension: Unable to allocate or lock memory
    kErrNeedsSubscripts = 1632, // Array variable must include dimensions
    kErrSubscriptSyntax = 1633, // Array variable illegal syntax
    kErrSubscriptNotNumber = 1634,
    kErrWrongDimCount = 1635,   // Array variable with incorrect number of dimensions
    kErrOutOfBounds = 1636,     // Array subscript out of bounds
    kErrArrayData = 1637,       // Error accessing array data
    kErrUninitElement = 1640,   // Uninitialized array element
    kErrNotArray = 1641,        // Array functions: Parameter is not an array
    kErrInfoRequest = 1642,     // ArrInfo: Invalid request
    kErrTooLarge = 1644,        // ArrDimension: Array too large
    kErrInitType = 1671,        // ArrInitialize: 'value' is invalid type
    kErrDelimiter = 1705,       // Invalid delimiter (must be a single character)
    kErrEmpty = 1710,           // Array is empty
    kErrFileOpen = 1800,
    kErrFileRead = 1801,
    kErrFileWrite = 1802,
    kErrNullChar = 1803,        // Invalid 'null-char'
    kErrFileDims = 1805,        // Array has invalid number of dimensions
    kErrFileHasNul = 1806,      // File contains NULL character(s)
    kErrCsvDelimiter = 1807,    // Invalid delimiter
    kErrCsvLine = 1808,         // File contains invalid CSV line(s)
    kErrEmbedded = 3647,        // Cannot create embedded arrays
    kErrArrayArg = 3650,        // Variable is not an array
};

// ---- References -------------------------------------------------------------------------
//
// Every value record that carries KEX_VF_ARRAY owns exactly one reference. The block keeps
// one base lock for its whole life (so that its address never moves) plus one lock per
// reference: a block held by one value has two locks, and releasing a reference while fewer
// than three locks are held destroys the array. References beyond what the system's lock
// counter can carry are counted in the header's extraRefs.
//
// Only the first 44 bytes of a record are touched (flags and the `str` field), so a variable
// record may be passed cast to Value*.

// The array block of a value with KEX_VF_ARRAY (nullptr when the reference field is 0).
inline ArrayHeader* arrayOf(const Value* v) {
    return reinterpret_cast<ArrayHeader*>(static_cast<uintptr_t>(v->str));
}
inline ArrayElement* arrayElements(ArrayHeader* a) {
    return reinterpret_cast<ArrayElement*>(reinterpret_cast<uint8_t*>(a) + sizeof(ArrayHeader));
}

// Adds one reference (one more lock) to the array of `v`.
void arrayAddRef(BDS* bds, const Value* v);
// Drops the reference held by `v` (its array flag and reference field are cleared); the last
// one releases every element and frees the block.
void arrayRelease(BDS* bds, Value* v);
// Destroys the array of `v` whatever references remain: elements released, every variable of
// the active table that refers to it loses the reference (address 0), the block freed.
void arrayReleaseForced(BDS* bds, Value* v);
// References held on the array of `v` (locks beyond the base lock plus extraRefs).
uint32_t arrayRefCount(const Value* v);

// ---- Pins -------------------------------------------------------------------------------
//
// An element access (subscripts, then the read, or the right side and the store) needs its
// array alive from the `[` to its end, while the subscripts and the right side may run any
// script code, including code that drops or reassigns the array's variable. A pin keeps the
// array alive like a reference held for the whole access, without a lock taken and given
// back around every access: it costs no system call and turns into a real reference (one
// lock) the moment anything gives back a reference of that array. Every release decision,
// and every count seen once the access is over, are therefore those of a held reference.
// Pins are strictly nested (they belong to the C++ frames of the evaluator) and per thread.
struct ArrayPin {
    ArrayPin() = default;
    ArrayPin(const ArrayPin&) = delete;
    ArrayPin& operator=(const ArrayPin&) = delete;
    ~ArrayPin(); // unpins when the owner has not

    BDS* bds = nullptr;
    ArrayHeader* array = nullptr; // nullptr: nothing pinned, or destroyed by a forced release
    bool real = false;            // the pin took a reference of its own
    bool pinned = false;
    ArrayPin* outer = nullptr;    // the thread's next pin out
};

// Pins the array of `v`, a checked block (arrayChecked) that is held by `v` or by whatever `v`
// was read from; nothing that could release it may run between the check and the pin.
void arrayPin(BDS* bds, ArrayPin* pin, const Value* v);
// False when a forced release destroyed the pinned array during the access.
inline bool arrayPinHeld(const ArrayPin* pin) { return pin->array != nullptr; }
// Ends the access: a pin that became a reference gives it back like arrayRelease, which may
// destroy the array when nothing else holds it any more.
void arrayUnpin(ArrayPin* pin);

// ---- Creation ---------------------------------------------------------------------------

// CreateMyArray: sizes beyond `given` count as 0. Returns 1 for an array with elements, 0 for
// an empty array, -1 on error (1628, 1630, 1644, 1631). On success `result` holds
// KEX_VF_ARRAY and the block address; it is overwritten, not released.
int32_t createMyArray(BDS* bds, Value* result, int32_t d1, int32_t d2, int32_t d3, int32_t d4,
                      int32_t d5, uint8_t creation, int32_t given);

// ---- Elements ---------------------------------------------------------------------------

// The array block of an array value, checked: 3650 when `v` is no array, 1637 when its
// reference field is 0 or the block is inconsistent.
ArrayHeader* arrayChecked(BDS* bds, const Value* v, uint16_t notArrayError = kErrArrayArg);
// True when the checked block `a` has elements where its header says they are; otherwise
// fails with 1710 for an empty array or 1637 for a misplaced element area.
bool arrayHasElements(BDS* bds, ArrayHeader* a);

// Element at subscripts s[0..given-1]: 1710 empty array, 1637 missing element area,
// 1636 a subscript out of its dimension, 1635 a count that differs from the dimensions.
ArrayElement* arrayElementAt(BDS* bds, const Value* arr, const int32_t* s, int given);

// Reads one subscript expression from the token stream into `out` and reports the character
// of the token that follows it (',' or ']' or anything else) in `terminator`.
using SubscriptReader = bool (*)(BDS* bds, void* context, Value* out, char* terminator);

// Element reference of an expression: the current token is `[`; subscripts are read through
// `read` (1633 bad separator or missing `]`, 1634 not numeric, 1636, 1635, 1710, 1637). The
// array keeps a reference while the subscripts are evaluated; if they drop its last other
// holder the reference fails with 1637 instead of pointing into freed memory.
ArrayElement* arrayElementRef(BDS* bds, const Value* arr, SubscriptReader read, void* context);
// The same for a caller that pins the array (arrayPin) for as long as it uses the element:
// the element stays valid until arrayUnpin. The pin must hold a checked block.
ArrayElement* arrayElementRefPinned(BDS* bds, const ArrayPin* pin, SubscriptReader read,
                                    void* context);

// Copies an element into `out` (new heap copies of its strings, the variant copied) and
// records the origin; 1640 when it was never assigned.
bool arrayElementRead(BDS* bds, const ArrayElement* e, Value* out);
// Stores a copy of `v` into the element, releasing its old value; 3647 for an array value,
// 3096 when the heap is full (the element then keeps its old value).
bool arrayElementStore(BDS* bds, ArrayElement* e, const Value* v);
// Stores into an element of a pinned array: 1637 when a forced release destroyed the array
// since the element was addressed.
bool arrayElementStorePinned(BDS* bds, const ArrayPin* pin, ArrayElement* e, const Value* v);
// Frees an element's strings and variant and marks it never assigned.
void arrayElementClear(BDS* bds, ArrayElement* e);

// %a[i,j]% display: `subscripts` is the text between the brackets. Writes the element's text
// (string, integer, float, wide string converted; other kinds give empty text) cut to
// `limit` bytes with the NUL; false when the subscripts do not address an element.
bool arrayElementText(BDS* bds, const Value* arr, const char* subscripts, char* out,
                      uint32_t limit);

// ---- Built-in operations (typed arguments; the result record is overwritten) ------------

bool arrDimension(BDS* bds, Value* result, const int32_t dims[5], int given);
// Request -1 .. 6; any value for `arr`.
bool arrInfo(BDS* bds, Value* result, const Value* arr, int32_t request);
bool arrInitialize(BDS* bds, Value* result, const Value* arr, const Value* value);
// `delimiter` empty = TAB.
bool arrayize(BDS* bds, Value* result, const char* list, const char* delimiter);
// Subscripts beyond the array's dimensions are ignored.
bool arraySwapElements(BDS* bds, Value* result, const Value* arr, const int32_t i[5],
                       const int32_t j[5]);

// Line terminator settings shared with file writing (IntControl 53).
enum LineTerminator : int32_t { kTermNone = 0, kTermCrLf = 1, kTermLf = 2, kTermCr = 3,
                                kTermTab = 4 };

bool arrayFileGet(BDS* bds, Value* result, const char* fileName, const char* nullChar,
                  int32_t extraElements);
bool arrayFileGetCsv(BDS* bds, Value* result, const char* fileName, int32_t flags,
                     const char* delimiter, int32_t extraRows, int32_t extraColumns);
// Result: the number of bytes written.
bool arrayFilePut(BDS* bds, Value* result, const char* fileName, const Value* arr,
                  int32_t writeUnassigned, int32_t lineTerminator = kTermCrLf);
// One line per row of a one- or two-dimensional array, fields joined by `delimiter` (empty =
// comma) and quoted where reading them back needs it (flags bit 0: quote every field).
// Unassigned elements are empty fields; a row with no assigned element is written only when
// writeUnassigned is nonzero. Result: the number of bytes written.
bool arrayFilePutCsv(BDS* bds, Value* result, const char* fileName, const Value* arr,
                     const char* delimiter, int32_t writeUnassigned, int32_t flags,
                     int32_t lineTerminator = kTermCrLf);

} // namespace kex::core
