// kexcore/core/variables.cpp - the variable store: tables of fixed records and their frames,
// name lookup and find_var, assignment, text forms, variable pointers, and the table-level work
// of drop, vartype and the pointer built-ins.
#include "variables.h"

#include "char_class.h"
#include "name_hints.h"

#include <cstdio>
#include <cstring>

#include "arrays.h"
#include "error_detail.h"
#include "number_text.h"
#include "os.h"
#include "string_heap.h"
#include "variant_bridge.h"

namespace kex::frame {
// The message table (kexcore/frame/messages.h, which the core does not include because it
// brings the Windows headers with it).
int loadMessage(BDS* bds, unsigned number, char* out, int size);
} // namespace kex::frame

namespace kex::core {

namespace {

// The key buffers are kNameMax + 2 bytes, so a name of full length still ends in a NUL.
// Comparisons cover kNameMax + 1 bytes: the name plus at least one padding NUL.
constexpr int kNameMax = KEX_VARNAME_MAX;
// This is the longest subscript text that varValueText accepts between the brackets of
// "name[...]".
constexpr int kSubscriptMax = 40;
// 4 + 3 * 8 = 28 hexadecimal digits. They match the %04X%08lX%08lX%08lX fields of makePointer and
// the offsets 0, 4, 12 and 20 that followPointer parses.
constexpr uint32_t kHeaderDigits = 4 + 3 * 8; // frame and identity words after the tag
// The NUL of kPointerTag is excluded, so tag plus header is kTagLength + 28 characters before the
// name starts.
constexpr uint32_t kTagLength = sizeof(kPointerTag) - 1;

// Message `number` of the message table, or `english` when the table has no text for it.
void messageText(BDS* bds, unsigned number, const char* english, char* out, int size) {
    // A positive return means the table wrote text into out. Anything else falls back to the given
    // text.
    if (frame::loadMessage(bds, number, out, size) > 0) return;
    // snprintf cuts the text to size - 1 bytes and always ends it with a NUL when size is
    // positive.
    std::snprintf(out, static_cast<std::size_t>(size), "%s", english);
}

// Lower-case mapping of the system's locale, the same one the tokenizer applies.
const char* lowerMap() { return charTables().lower; }

// The lookup key of a name: lower-cased (from the second byte when the first has its high
// bit set, the mark of the captured name), NUL-padded. False for an empty name or one longer
// than 30 characters, which no slot can hold.
bool makeKey(const char* name, int length, char (&key)[kNameMax + 2]) {
    // Zeroing first makes the key NUL-padded, because the memcmp in lookupKey compares the padding
    // as well as the name.
    std::memset(key, 0, sizeof key);
    if (!name) return false;
    // A length of -1 asks for measuring. The cap of kNameMax + 1 turns an overlong name into a
    // length that the next check rejects without reading it to its end.
    if (length < 0) length = static_cast<int>(strnlen(name, kNameMax + 1));
    if (length == 0 || length > kNameMax) return false;
    const char* lower = lowerMap();
    // A marked first byte is copied unmapped and lower-casing starts at index 1. For example,
    // "\x81Abc" gives the key "\x81" "abc".
    const int first = (static_cast<uint8_t>(name[0]) & 0x80) ? 1 : 0;
    if (first) key[0] = name[0];
    for (int i = first; i < length; ++i) key[i] = lower[static_cast<uint8_t>(name[i])];
    return true;
}

// A nonzero flags word marks a record in use. Only the bits in kValueFlags count as a value, so a
// record can be in use without holding one.
bool hasValue(const KexVariable& v) { return (v.flags & kValueFlags) != 0; }

// Taking the smaller of count and capacity keeps every scan inside the table even if varCount has
// run past varCapacity.
uint16_t slotLimit(const BDS* bds) {
    return bds->varCount < bds->varCapacity ? bds->varCount : bds->varCapacity;
}

// Slot 0 passes this test; callers that must not touch record 0 (makePointer, followPointer)
// exclude it themselves.
bool validSlot(const BDS* bds, uint16_t slot) {
    return bds->vars && slot != kNoSlot && slot < slotLimit(bds);
}

uint16_t lookupKey(BDS* bds, const char (&key)[kNameMax + 2]) {
    if (!bds->vars) return kNoSlot;
    const uint16_t count = slotLimit(bds);
    const uint32_t hash = nameHash(key, static_cast<int>(strnlen(key, kNameMax + 1)));
    const uint16_t hint = nameHint(bds, hash);
    // Hint 0 means "no hint". A hint is trusted only after slotHoldsKey confirms the slot still
    // holds this key, because slots are freed and reused.
    if (hint != 0 && hint < count && slotHoldsKey(bds, hint, key)) return hint;
    for (uint16_t i = 0; i < count; ++i) {
        const KexVariable& v = bds->vars[i];
        // Free records (flags 0) are skipped. The first-byte test is a cheap filter before the
        // full comparison.
        if (v.flags != 0 && v.name[0] == key[0] && std::memcmp(v.name, key, kNameMax + 1) == 0) {
            // Slot 0 is never remembered as a hint, since hint 0 would read as "none".
            if (i != 0) rememberName(bds, hash, i);
            return i;
        }
    }
    return kNoSlot;
}

// Record 0 is kept as a name-only record whose integer is -1, and is never left zeroed like a free
// slot.
void resetRecordZero(KexVariable* record) {
    std::memset(record, 0, sizeof *record);
    record->ival = -1;
    record->flags = KEX_VF_NAMEONLY;
}

// Puts frame `number` on a new table (`table` locked from block `handle`): record 0 in place,
// one record in use, nothing assigned yet, and a fresh identity.
void frameStart(BDS* bds, uint16_t number, Handle handle, KexVariable* table,
                uint16_t capacity) {
    resetRecordZero(&table[0]);
    VarTableFrame& f = bds->frames[number];
    f.number = number;
    f.capacity = capacity;
    f.count = 1;
    f.lastAssigned = kNoSlot;
    // The handle is cut to its low 32 bits. The other two words make the identity differ between
    // frames that reuse the same handle and number.
    f.identity[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    // The counter rises on each frame start, so a pointer made for an earlier occupant of this
    // frame number no longer matches in followPointer.
    f.identity[1] = ++bds->attachCounter;
    f.identity[2] = os::tickCount();
    f.handle = handle;
    f.table = table;
    f.inUse = 1;
}

// True when the innermost structure frame is skipping its body: lookups made there are not
// worth a report.
bool innermostFrameSkipping(const BDS* bds) {
    // depth counts structure frames and the innermost is stack[depth - 1]; a depth outside
    // 1..kMaxFrames is treated as not skipping.
    return bds->depth > 0 && bds->depth <= kMaxFrames &&
           bds->stack[bds->depth - 1].state != 0;
}

// Hands a prepared value part to a slot, releasing the slot's old value after the new one is
// complete (so that x = x never frees what it copies).
void storePart(BDS* bds, uint16_t slot, const ValuePart& part) {
    KexVariable& v = bds->vars[slot];
    releasePart(bds, partOf(&v));
    std::memcpy(partOf(&v), &part, sizeof part);
    // A part without value bits still leaves the record marked in use as a known name, rather than
    // with flags 0, which would mean a free slot.
    if (!hasValue(v)) v.flags = KEX_VF_NAMEONLY;
    // The active frame's lastAssigned is set because bds->vars is always the active frame's table.
    bds->frames[bds->activeFrame].lastAssigned = slot;
}

// Runs `body` with frame 0 active, returning to the active frame afterwards (3815 when frame 0
// cannot be reached, 3816 when the way back fails).
template <typename Body> bool inMainFrame(BDS* bds, Body body) {
    const uint16_t saved = bds->activeFrame;
    // From frame 0 no switch is made, so the body runs in place and nothing has to be undone.
    if (saved != 0 && !switchFrame(bds, 0)) return false;
    const bool ok = body();
    // A failed return switch turns the result into false even when the body succeeded. The switch
    // back is tried whether or not the body failed.
    if (saved != 0 && !switchFrameBack(bds, saved)) return false;
    return ok;
}

// A main-script variable for a pointer built-in: created when absent, and a name without
// value becomes the integer -1. kNoSlot when the table cannot take it.
uint16_t pointerVariable(BDS* bds, const char* name) {
    uint16_t slot = varLookup(bds, name);
    if (slot == kNoSlot) {
        // The error code is restored so that a failed creation leaves no error of its own; the
        // caller raises 3821 with its detail line instead.
        const uint16_t saved = bds->err.code;
        // KEX_VF_INT makes a new variable the integer -1, because varCreate also sets ival to -1.
        slot = varCreate(bds, name, KEX_VF_INT);
        bds->err.code = saved;
        return slot;
    }
    KexVariable& v = bds->vars[slot];
    // An existing name without a value is turned into the integer -1 in place, matching a fresh
    // creation.
    if (!hasValue(v)) {
        v.flags = KEX_VF_INT;
        v.ival = -1;
    }
    return slot;
}

} // namespace

void raisePointerError(BDS* bds, unsigned detail) {
    const char* english = "";
    switch (detail) {
    case kDetailMainScriptOnly:
        english = "PtrGlobalDefine may only be called from the main script";
        break;
    case kDetailNotVarName: english = "Not a variable name"; break;
    case kDetailCannotCreate: english = "Unable to create pointer variable"; break;
    case kDetailNotFound: english = "Variable not found"; break;
    case kDetailNotGlobal: english = "Not a global variable"; break;
    // An unknown detail keeps the empty English text, so only the message table can supply words
    // for it.
    default: break;
    }
    char text[256];
    messageText(bds, detail, english, text, sizeof text);
    raiseWithDetail(bds, kErrPointer, "%s", text);
}

// ---- Tables ------------------------------------------------------------------------------

bool varsAttach(BDS* bds, Handle table, KexVariable* locked, uint16_t capacity) {
    if (!table || !locked || capacity == 0) return false;
    // frameStart records the table in frame 0 before the instance's active-table fields are
    // pointed at it.
    frameStart(bds, 0, table, locked, capacity);
    bds->vars = locked;
    bds->varsHandle = table;
    bds->varCapacity = capacity;
    // A count of 1 reserves record 0, which frameStart has just reset.
    bds->varCount = 1;
    bds->activeFrame = 0;
    return true;
}

uint16_t varLookup(BDS* bds, const char* name) {
    char key[kNameMax + 2];
    // A name that cannot form a key (empty, null or over kNameMax) is simply absent; no error is
    // set.
    if (!makeKey(name, -1, key)) return kNoSlot;
    return lookupKey(bds, key);
}

uint16_t findVar(BDS* bds, const char* name, bool report) {
    const uint16_t slot = varLookup(bds, name);
    if (slot == kNoSlot) {
        // Unlike varLookup, an absent name sets 3051 here.
        setError(bds, kErrUndefinedVar);
        return kNoSlot;
    }
    if (hasValue(bds->vars[slot])) return slot;
    // 3052 is set whether or not `report` is given; `report` only adds the settings entry and the
    // raised detail.
    setError(bds, kErrUninitialized);
    if (report && !innermostFrameSkipping(bds)) {
        // The variable's name is written under the "Error Reporting" section with the key "3052".
        os::settingsWrite("Error Reporting", "3052", bds->vars[slot].name);
        char label[256];
        messageText(bds, 880, "Uninitialized variable or undefined function:", label,
                    sizeof label);
        raiseWithDetail(bds, kErrUninitialized, "%s\n\n    %s", label, bds->vars[slot].name);
    }
    return kNoSlot;
}

uint16_t varCreate(BDS* bds, const char* name, uint32_t initialFlags) {
    const int length = name ? static_cast<int>(strnlen(name, kNameMax + 1)) : 0;
    // Length is checked before makeKey so that an empty name and an overlong name get their own
    // errors (3054 and 3055) instead of one failure.
    if (length == 0) {
        setError(bds, kErrVarNameEmpty);
        return kNoSlot;
    }
    if (length > kNameMax) {
        setError(bds, kErrVarNameLong);
        return kNoSlot;
    }
    char key[kNameMax + 2];
    makeKey(name, length, key);
    const uint16_t found = lookupKey(bds, key);
    // An existing slot is returned unchanged, and `initialFlags` is not applied to it.
    if (found != kNoSlot) return found;
    if (!bds->vars) {
        setError(bds, kErrOutOfVars);
        return kNoSlot;
    }
    // The last free slot below the count wins; otherwise the table grows by one.
    const uint16_t count = slotLimit(bds);
    uint16_t slot = 0;
    // Scanning all of 1..count-1 without stopping means the highest free slot below the count is
    // the one reused.
    for (uint16_t i = 1; i < count; ++i)
        if (bds->vars[i].flags == 0) slot = i;
    if (slot == 0) {
        // Growth is allowed only while count + 1 stays below capacity. With capacity 10, count 8
        // gives slot 8 and count 9; at count 9 the call fails with 3097.
        if (static_cast<uint32_t>(bds->varCapacity) <= static_cast<uint32_t>(count) + 1u) {
            setError(bds, kErrOutOfVars);
            return kNoSlot;
        }
        slot = count;
        bds->varCount = static_cast<uint16_t>(count + 1);
    }
    KexVariable& v = bds->vars[slot];
    std::memset(&v, 0, sizeof v);
    std::memcpy(v.name, key, kNameMax + 1);
    v.ival = -1;
    // Flags 0 would mark the slot free, so 0 falls back to a known name without value.
    v.flags = initialFlags ? initialFlags : KEX_VF_NAMEONLY;
    return slot;
}

bool varAssign(BDS* bds, uint16_t slot, const Value* value) {
    if (!validSlot(bds, slot)) {
        setError(bds, kErrUndefinedVar);
        return false;
    }
    ValuePart part;
    // The copy is made before anything is released. On failure the slot keeps its old value and
    // copyPart's error stands.
    if (!copyPart(bds, &part, partOf(value), kCopyAll)) return false;
    storePart(bds, slot, part);
    return true;
}

bool varAssignTake(BDS* bds, uint16_t slot, Value* value) {
    if (!validSlot(bds, slot)) {
        setError(bds, kErrUndefinedVar);
        return false;
    }
    ValuePart part;
    // The part takes a bitwise copy of the value's fields. Ownership moves, and the view flags are
    // dropped because the variable owns what it stores.
    std::memcpy(&part, partOf(value), sizeof part);
    part.flags &= ~(kVariantView | kStringView);
    if ((value->flags & KEX_VF_STRING) && (value->flags & kStringView)) {
        // A borrowed string is another variable's: this one takes a copy.
        part.str = heapNewString(bds, value->str ? heapText(bds, value->str) : "");
        // On this failure nothing has been stored and `value` is left as it was.
        if (part.str == 0) return false;
    }
    if ((value->flags & KEX_VF_VARIANT) && (value->flags & kVariantView)) {
        // A borrowed variant is not the value's to give: the variable takes its own copy.
        if (!os::variantCopy(part.variant, value->variant)) {
            setError(bds, kErrVariantMemory);
            return false;
        }
    }
    KexVariable& v = bds->vars[slot];
    // When the new string is the variable's own, its string flag and handle are cleared first, so
    // storePart's release does not free the string being stored.
    if ((part.flags & KEX_VF_STRING) && (v.flags & KEX_VF_STRING) && part.str == v.str) {
        // The value is the variable's own string, appended to in place: keep it.
        v.flags &= ~KEX_VF_STRING;
        v.str = 0;
    }
    storePart(bds, slot, part);
    // The value no longer owns what the variable took.
    value->flags &= ~(KEX_VF_STRING | KEX_VF_WIDE | KEX_VF_ARRAY | KEX_VF_VARIANT |
                      KEX_VF_OBJECT | kVariantView | kStringView);
    value->str = 0;
    value->wstr = 0;
    std::memset(value->variant, 0, sizeof value->variant);
    return true;
}

bool varRead(BDS* bds, uint16_t slot, Value* out, uint32_t options) {
    if (!validSlot(bds, slot)) {
        setError(bds, kErrUndefinedVar);
        return false;
    }
    if (!hasValue(bds->vars[slot])) {
        setError(bds, kErrUninitialized);
        return false;
    }
    // out is reset to a plain integer first, so copyPart starts from a known state whatever out
    // held.
    valueInitInt(out, 0);
    if (!copyPart(bds, partOf(out), partOf(&bds->vars[slot]), options)) return false;
    // The origin fields let the caller trace the copy back to this slot and frame.
    out->element = 0;
    out->varIndex = slot;
    out->frame = bds->activeFrame;
    return true;
}

bool varSetText(BDS* bds, const char* name, const char* text) {
    const uint16_t slot = varCreate(bds, name);
    if (slot == kNoSlot) return false;
    Value v;
    // A failed string leaves the slot created but still a name without value.
    if (!valueInitString(bds, &v, text)) return false;
    return varAssignTake(bds, slot, &v);
}

bool varSetInt(BDS* bds, const char* name, int32_t n) {
    const uint16_t slot = varCreate(bds, name);
    if (slot == kNoSlot) return false;
    Value v;
    valueInitInt(&v, n);
    return varAssignTake(bds, slot, &v);
}

bool varValueText(BDS* bds, const char* name, char* out, uint32_t limit) {
    if (!out || limit == 0 || !name) return false;
    out[0] = 0;
    const char* bracket = std::strchr(name, '[');
    // Only the part before '[' is the variable name; "a[1,2]" looks up "a".
    const int nameLength =
        bracket ? static_cast<int>(bracket - name) : static_cast<int>(std::strlen(name));
    // A name over 30 characters names no variable (no slot can hold it).
    char key[kNameMax + 2];
    if (!makeKey(name, nameLength, key)) return false;
    const uint16_t slot = lookupKey(bds, key);
    if (slot == kNoSlot || !hasValue(bds->vars[slot])) return false;
    const KexVariable& v = bds->vars[slot];

    // put cuts to limit - 1 bytes plus a NUL. With limit 5, "hello" becomes "hell".
    auto put = [&](const char* text) {
        std::size_t length = std::strlen(text);
        if (length >= limit) length = limit - 1;
        std::memcpy(out, text, length);
        out[length] = 0;
        return true;
    };

    if (bracket) {
        const char* close = std::strchr(bracket, ']');
        // The element form needs an array, a closing bracket that is the last character, and at
        // most 40 characters between the brackets.
        if (!(v.flags & KEX_VF_ARRAY) || !close || close[1] != 0 ||
            close - bracket - 1 > kSubscriptMax)
            return false;
        char subscripts[kSubscriptMax + 1];
        // For "a[1,2]" count is 3 and subscripts is "1,2".
        const std::size_t count = static_cast<std::size_t>(close - bracket - 1);
        std::memcpy(subscripts, bracket + 1, count);
        subscripts[count] = 0;
        return arrayElementText(bds, reinterpret_cast<const Value*>(&v), subscripts, out, limit);
    }
    if (v.flags & KEX_VF_ARRAY) return put("<array>");
    if ((v.flags & KEX_VF_STRING) && v.str) return put(heapText(bds, v.str));
    if ((v.flags & KEX_VF_WIDE) && v.wstr) {
        const char16_t* wide = heapWide(bds, v.wstr);
        const int needed = os::wideToMultiByte(bds->codePage, wide, -1, nullptr, 0);
        if (needed <= 0) return false;
        // needed is compared with limit, which counts the NUL; when it fits, the text is converted
        // straight into out.
        if (static_cast<uint32_t>(needed) <= limit)
            return os::wideToMultiByte(bds->codePage, wide, -1, out, static_cast<int>(limit)) > 0;
        // Too long for the buffer: convert through a heap block and cut.
        const uint32_t scratch = heapAlloc(bds, static_cast<uint32_t>(needed));
        if (!scratch) return false;
        os::wideToMultiByte(bds->codePage, wide, -1, heapText(bds, scratch), needed);
        // The block's last byte is forced to NUL so that put's strlen stops inside it. put then
        // cuts the text to limit - 1 bytes.
        heapText(bds, scratch)[needed - 1] = 0;
        put(heapText(bds, scratch));
        heapFree(bds, scratch);
        return true;
    }
    char number[64];
    if (v.flags & KEX_VF_INT) {
        intToText(v.ival, 10, number);
        return put(number);
    }
    if (v.flags & KEX_VF_FLOAT) {
        // The text uses the instance's decimals setting; a failed conversion returns false with
        // out left empty.
        if (!floatToText(v.fval, bds->decimals, number, sizeof number)) return false;
        return put(number);
    }
    if (v.flags & KEX_VF_VARIANT) {
        // The bridge writes the text beside a borrowed copy of the variant.
        Value view;
        valueInitInt(&view, 0);
        // kShareVariant lets the view borrow the variable's variant instead of copying it.
        copyPart(bds, partOf(&view), partOf(&v), kShareVariant);
        // The error code is saved and restored so that a failed conversion reports false without
        // leaving an error behind.
        const uint16_t saved = bds->err.code;
        const bool ok = toText(bds, &view);
        bds->err.code = saved;
        if (ok) put(heapText(bds, view.str));
        valueRelease(bds, &view);
        return ok;
    }
    // A record with none of these value flags has no text form.
    return false;
}

void varsReleaseAll(BDS* bds) {
    if (!bds->vars) return;
    const uint16_t count = slotLimit(bds);
    for (uint16_t i = 0; i < count; ++i) {
        // Record 0's value is released too, but it is then reset rather than zeroed.
        releasePart(bds, partOf(&bds->vars[i]));
        if (i > 0) std::memset(&bds->vars[i], 0, sizeof(KexVariable));
    }
    resetRecordZero(&bds->vars[0]);
    bds->varCount = 1;
    // The active frame's entry is reset along with the instance's fields, so both agree that the
    // table is empty.
    bds->frames[bds->activeFrame].count = 1;
    bds->frames[bds->activeFrame].lastAssigned = kNoSlot;
}

// ---- Frames ------------------------------------------------------------------------------

namespace {

void freeSpareTable(BDS::SpareTable* spare) {
    if (spare->handle) {
        // The block is unlocked before it is freed. The spare record is then emptied so it is
        // never freed twice.
        os::globalUnlock(spare->handle);
        os::globalFree(spare->handle);
    }
    *spare = {};
}

} // namespace

uint16_t frameCreate(BDS* bds, uint16_t capacity) {
    uint16_t frame = 0;
    // The loop stops at the first free frame, searching from 1, since frame 0 belongs to the
    // host's table.
    for (uint16_t f = 1; f < kVarTableSlots && !frame; ++f)
        if (!bds->frames[f].inUse) frame = f;
    if (!frame || capacity == 0) {
        setError(bds, kErrUdfTable);
        return 0;
    }
    // The block of the frame's previous call is zeroed and locked already; reuse it when it
    // fits.
    BDS::SpareTable& spare = bds->spareTables[frame];
    void* handle = nullptr;
    KexVariable* table = nullptr;
    // Reuse needs an exact capacity match. Any other spare is freed and a new block is allocated
    // and locked.
    if (spare.handle && spare.capacity == capacity) {
        handle = spare.handle;
        table = spare.table;
        spare = {};
    } else {
        freeSpareTable(&spare);
        handle = os::globalAlloc(static_cast<std::size_t>(capacity) * sizeof(KexVariable), true);
        table = handle ? static_cast<KexVariable*>(os::globalLock(handle)) : nullptr;
    }
    if (!table) {
        // The block is freed if the lock failed; nothing has been recorded in the frame yet.
        if (handle) os::globalFree(handle);
        setError(bds, kErrUdfTable);
        return 0;
    }
    frameStart(bds, frame, handle, table, capacity);
    return frame;
}

bool frameDestroy(BDS* bds, uint16_t frame) {
    // Frame 0 and the active frame are refused. The active frame's table is in use through
    // bds->vars, and its count there may be newer than the frame record.
    if (frame == 0 || frame >= kVarTableSlots || frame == bds->activeFrame) return false;
    VarTableFrame& f = bds->frames[frame];
    if (!f.inUse) return false;
    if (f.table) {
        // For an inactive frame, f.count is current because switchTo saved the instance's fields
        // into it when leaving the frame.
        const uint16_t count = f.count < f.capacity ? f.count : f.capacity;
        for (uint16_t i = 0; i < count; ++i) releasePart(bds, partOf(&f.table[i]));
        // Only the records in use were ever written: clearing them leaves a zeroed block,
        // kept locked for the frame's next call.
        std::memset(f.table, 0, static_cast<std::size_t>(count) * sizeof(KexVariable));
        BDS::SpareTable& spare = bds->spareTables[frame];
        // The spare slot holds one block per frame number, so an older spare for this number is
        // freed first.
        freeSpareTable(&spare);
        spare.handle = f.handle;
        spare.table = f.table;
        spare.capacity = f.capacity;
    } else if (f.handle) {
        os::globalFree(f.handle);
    }
    // The frame record is zeroed, so inUse becomes 0 and followPointer rejects every pointer into
    // this frame.
    std::memset(&f, 0, sizeof f);
    return true;
}

void framesReleaseAll(BDS* bds) {
    // Switching to frame 0 first makes every function frame inactive and so destroyable. If the
    // switch fails, the active frame is skipped in the loop.
    if (bds->activeFrame != 0 && bds->frames[0].table) switchFrame(bds, 0);
    for (uint16_t f = 1; f < kVarTableSlots; ++f)
        if (f != bds->activeFrame) frameDestroy(bds, f);
    // Spare blocks are freed only after every frame has been destroyed, since each destroy leaves
    // its block as a spare.
    for (BDS::SpareTable& spare : bds->spareTables) freeSpareTable(&spare);
}

namespace {
bool switchTo(BDS* bds, uint16_t frame, uint16_t error) {
    // Switching to the active frame succeeds without any checks, even for a frame marked unused.
    if (frame == bds->activeFrame) return true;
    if (frame >= kVarTableSlots || !bds->frames[frame].inUse || !bds->frames[frame].table) {
        setError(bds, error);
        return false;
    }
    VarTableFrame& current = bds->frames[bds->activeFrame];
    // The current table's fields go back into its frame record first, since varCreate and
    // varDropSlot change only the instance's copies.
    current.table = bds->vars;
    current.capacity = bds->varCapacity;
    current.count = bds->varCount;
    const VarTableFrame& next = bds->frames[frame];
    bds->vars = next.table;
    bds->varCapacity = next.capacity;
    bds->varCount = next.count;
    bds->activeFrame = frame;
    return true;
}
} // namespace

bool switchFrame(BDS* bds, uint16_t frame) { return switchTo(bds, frame, kErrPointerAccess); }
bool switchFrameBack(BDS* bds, uint16_t frame) { return switchTo(bds, frame, kErrTableAccess); }

// ---- Pointers ----------------------------------------------------------------------------

bool isPointerText(const char* text) {
    return text && std::strncmp(text, kPointerTag, kTagLength) == 0;
}

bool makePointer(BDS* bds, uint16_t slot, char* out, uint32_t limit) {
    if (!out || limit == 0) return false;
    out[0] = 0;
    // Record 0 and free slots are refused; only a variable in use can be pointed to.
    if (!validSlot(bds, slot) || slot == 0 || bds->vars[slot].flags == 0) {
        setError(bds, kErrBadPointer);
        return false;
    }
    const char* name = bds->vars[slot].name;
    // For the name "abc" this needs 9 + 28 + 3 + 1 = 41 bytes.
    if (kTagLength + kHeaderDigits + strnlen(name, kNameMax) + 1 > limit) {
        setError(bds, kErrBadPointer);
        return false;
    }
    const VarTableFrame& f = bds->frames[bds->activeFrame];
    // The name is capped at 30 characters, so a pointer never exceeds the 68 bytes of
    // kPointerSize.
    std::snprintf(out, limit, "%s%04X%08lX%08lX%08lX%.30s", kPointerTag,
                  static_cast<unsigned>(f.number), static_cast<unsigned long>(f.identity[0]),
                  static_cast<unsigned long>(f.identity[1]),
                  static_cast<unsigned long>(f.identity[2]), name);
    return true;
}

bool followPointer(BDS* bds, const char* pointer, uint16_t* frame, uint16_t* slot,
                   bool allowNameOnly) {
    // strnlen stops at 68, so an overlong text is measured without reading past that.
    const std::size_t length = pointer ? strnlen(pointer, 68) : 0;
    // 38 is tag plus header plus a one-character name; 67 is the same with a 30-character name.
    if (length < 38 || length > 67 || !isPointerText(pointer)) {
        setError(bds, kErrNotPointer);
        return false;
    }
    const char* digits = pointer + kTagLength;
    uint32_t number = 0, identity[3] = {};
    if (!textToUintRadix(digits, 4, 16, &number) ||
        !textToUintRadix(digits + 4, 8, 16, &identity[0]) ||
        !textToUintRadix(digits + 12, 8, 16, &identity[1]) ||
        !textToUintRadix(digits + 20, 8, 16, &identity[2]) || number >= kVarTableSlots) {
        setError(bds, kErrBadPointer);
        return false;
    }
    const VarTableFrame& f = bds->frames[number];
    // All three identity words must match. A pointer kept from an earlier frame of the same number
    // fails here with 3814.
    if (!f.inUse || f.identity[0] != identity[0] || f.identity[1] != identity[1] ||
        f.identity[2] != identity[2]) {
        setError(bds, kErrBadPointer);
        return false;
    }
    char key[kNameMax + 2];
    if (!makeKey(pointer + kTagLength + kHeaderDigits, -1, key)) {
        setError(bds, kErrBadPointer);
        return false;
    }
    const uint16_t saved = bds->activeFrame;
    const uint16_t target = static_cast<uint16_t>(number);
    // A failed switch keeps the 3815 error that switchFrame set.
    if (!switchFrame(bds, target)) return false;
    const uint16_t found = lookupKey(bds, key);
    // Record 0 is never a target. A name without value is accepted only with allowNameOnly.
    if (found == kNoSlot || found == 0 ||
        !(hasValue(bds->vars[found]) || (allowNameOnly && bds->vars[found].flags != 0))) {
        // On failure the original frame is restored. On success the target frame stays active for
        // the caller.
        if (!switchFrameBack(bds, saved)) return false;
        setError(bds, kErrPointerTarget);
        return false;
    }
    *frame = target;
    *slot = found;
    return true;
}

// ---- Variable built-ins ------------------------------------------------------------------

void varDropSlot(BDS* bds, uint16_t slot) {
    // The slot is checked against capacity, not the count.
    if (!bds->vars || slot == 0 || slot >= bds->varCapacity) return;
    // The assignment in progress and a running function's result slot are refused only within the
    // frame that holds them.
    if ((slot == bds->assignSlot && bds->activeFrame == bds->assignFrame) ||
        (slot == bds->resultSlot && bds->activeFrame == bds->resultFrame))
        return;
    KexVariable& v = bds->vars[slot];
    if (v.flags == 0) return;
    releasePart(bds, partOf(&v));
    std::memset(&v, 0, sizeof v);
    // Only the highest slot shrinks the count, and only by one; lower gaps are left for varCreate
    // to reuse.
    if (slot + 1 == bds->varCount) --bds->varCount;
    // lastAssigned is cleared so it never names a slot that has become free.
    if (bds->frames[bds->activeFrame].lastAssigned == slot)
        bds->frames[bds->activeFrame].lastAssigned = kNoSlot;
}

void varDrop(BDS* bds, const char* name) {
    char key[kNameMax + 2];
    if (!bds->vars || !makeKey(name, -1, key)) return;
    // This is a direct scan up to capacity without the hint, and it ends at the first match.
    for (uint16_t i = 1; i < bds->varCapacity; ++i) {
        const KexVariable& v = bds->vars[i];
        if (v.flags != 0 && std::memcmp(v.name, key, kNameMax + 1) == 0) {
            varDropSlot(bds, i);
            return;
        }
    }
}

void varDropByPointer(BDS* bds, const char* pointer) {
    const uint16_t savedError = bds->err.code;
    const uint16_t savedFrame = bds->activeFrame;
    uint16_t frame = 0, slot = 0;
    if (!followPointer(bds, pointer, &frame, &slot, true)) {
        // If followPointer failed while still in the original frame, the prior error is restored
        // so the drop stays silent. If the way back failed, the error is kept.
        if (bds->activeFrame == savedFrame) bds->err.code = savedError;
        return;
    }
    varDropSlot(bds, slot);
    // followPointer left the target frame active, so the drop happens there before switching back.
    switchFrameBack(bds, savedFrame);
}

int32_t varType(BDS* bds, const char* name) {
    const uint16_t slot = varLookup(bds, name);
    if (slot == kNoSlot || !hasValue(bds->vars[slot])) return 0;
    return static_cast<int32_t>(bds->vars[slot].flags & 0xFFFF);
}

int32_t varTypeByPointer(BDS* bds, const char* pointer) {
    const uint16_t savedError = bds->err.code;
    const uint16_t savedFrame = bds->activeFrame;
    uint16_t frame = 0, slot = 0;
    // Without allowNameOnly, a name without value fails and gives 0.
    if (!followPointer(bds, pointer, &frame, &slot)) {
        if (bds->activeFrame == savedFrame) bds->err.code = savedError;
        return 0;
    }
    // The flags are read in the target frame before switching back.
    const int32_t type = static_cast<int32_t>(bds->vars[slot].flags & 0xFFFF);
    if (!switchFrameBack(bds, savedFrame)) return 0;
    return type;
}

bool ptrGlobalDefine(BDS* bds, const char* name, char* out, uint32_t limit) {
    // Both checks must pass: no function running and frame 0 active.
    if (bds->runningFunction != kNoFunction || bds->activeFrame != 0) {
        raisePointerError(bds, kDetailMainScriptOnly);
        return false;
    }
    const uint16_t slot = pointerVariable(bds, name);
    if (slot == kNoSlot) {
        raisePointerError(bds, kDetailCannotCreate);
        return false;
    }
    // The global mark goes in varFlags, apart from the value flags that hasValue and vartype read.
    bds->vars[slot].varFlags |= KEX_VARF_GLOBAL;
    return makePointer(bds, slot, out, limit);
}

bool ptrGlobal(BDS* bds, const char* name, char* out, uint32_t limit) {
    // The lookup and makePointer both run inside frame 0, so the pointer carries frame 0's
    // identity.
    return inMainFrame(bds, [&] {
        const uint16_t slot = varLookup(bds, name);
        if (slot == kNoSlot || !hasValue(bds->vars[slot])) {
            raisePointerError(bds, kDetailNotFound);
            return false;
        }
        if (!(bds->vars[slot].varFlags & KEX_VARF_GLOBAL)) {
            raisePointerError(bds, kDetailNotGlobal);
            return false;
        }
        return makePointer(bds, slot, out, limit);
    });
}

int32_t ptrGlobalTest(BDS* bds, const char* name) {
    const uint16_t savedError = bds->err.code;
    bool global = false;
    // The body always reports success. A failed switch leaves `global` false, and the restored
    // error keeps the test silent.
    inMainFrame(bds, [&] {
        const uint16_t slot = varLookup(bds, name);
        global = slot != kNoSlot && hasValue(bds->vars[slot]) &&
                 (bds->vars[slot].varFlags & KEX_VARF_GLOBAL);
        return true;
    });
    bds->err.code = savedError;
    return global ? 1 : 0;
}

bool ptrPersistent(BDS* bds, const char* name, const Value* initial, char* out,
                   uint32_t limit) {
    return inMainFrame(bds, [&] {
        uint16_t slot = varLookup(bds, name);
        // isNew is computed before creation, so an existing name without value also receives the
        // initial value.
        const bool isNew = slot == kNoSlot || !hasValue(bds->vars[slot]);
        if (slot == kNoSlot) {
            // The creation error is replaced by 3821/9510 raised just below.
            const uint16_t saved = bds->err.code;
            slot = varCreate(bds, name);
            bds->err.code = saved;
            if (slot == kNoSlot) {
                raisePointerError(bds, kDetailCannotCreate);
                return false;
            }
        }
        if (isNew) {
            Value minusOne;
            valueInitInt(&minusOne, -1);
            // Without `initial`, the new variable becomes the integer -1.
            if (!varAssign(bds, slot, initial ? initial : &minusOne)) return false;
        }
        return makePointer(bds, slot, out, limit);
    });
}

uint32_t varsAssignedCount(BDS* bds) {
    if (!bds->vars) return 0;
    uint32_t n = 0;
    // Every record up to capacity is counted, record 0 included, whenever its flags are nonzero.
    for (uint16_t i = 0; i < bds->varCapacity; ++i) n += bds->vars[i].flags != 0;
    return n;
}

uint32_t varsFreeCount(BDS* bds) {
    if (!bds->vars) return 0;
    // The free count is capacity minus the records in use, so record 0 counts as used.
    return bds->varCapacity - varsAssignedCount(bds);
}

} // namespace kex::core
