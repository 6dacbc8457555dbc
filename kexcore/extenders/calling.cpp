// kexcore/extenders/calling.cpp - calls of extender functions: the row's slot and function
// number, the arguments in the form the slot's generation expects, the guarded entry call,
// and the result callbacks of the older generations.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/arrays.h"
#include "core/error_detail.h"
#include "core/keywords.h"
#include "core/string_heap.h"
#include "extenders.h"
#include "frame/messages.h"
#include "slots.h"

namespace kex::extenders {

namespace {

// Error codes this file sets. kErrNotDefined covers an unknown id, a dropped row and a row whose
// extender or entry export is gone. kErrExtenderCall is set before every negative answer is handed
// to mapNegativeResult.
constexpr uint16_t kErrNotDefined = 3046;
constexpr uint16_t kErrExtenderCall = 3210;
// Message numbers for the two lines of the box that failEntry shows; kMsgCaption is its caption.
constexpr unsigned kMsgInternalError = 837;
constexpr unsigned kMsgCallEntry = 864;
constexpr unsigned kMsgCaption = 850;

// Argument and result records of generations 2 and 3.
#pragma pack(push, 4)
struct ArgumentRecord { // 40 bytes
    int32_t kind;       // 0 integer, 1 float, 2 string, 3 array
    uint32_t value;     // integer, text address, or address of the array's value record
    double real;        // kind 1
    uint8_t reserved[24];
};
// Filled in by a generation-2 or 3 extender and passed to recordResultCallback. The 20-byte size
// check holds only where pointers take 4 bytes.
struct ResultRecord { // 20 bytes
    int32_t kind;     // 0 integer, 2 float given as text, 3 array, anything else a string
    int32_t integer;
    const char* text;
    const KexValue* array; // kind 3: a value record holding the array to copy
    int32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(ArgumentRecord) == 40, "argument record is 40 bytes");
static_assert(sizeof(ResultRecord) == 20, "result record is 20 bytes");

enum ArgumentKind : int32_t { kKindInt = 0, kKindFloat = 1, kKindString = 2, kKindArray = 3 };

// Wraps a text as a string value whose str field carries the address itself, with null turned into
// empty text. It then stores it through the generation-4 resultCallback, so every generation ends
// in the same store path.
long deliverText(long code, void* context, const char* text) {
    KexValue value{};
    value.flags = KEX_VF_STRING;
    value.str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text ? text : ""));
    return resultCallback(code, 0, context, &value);
}

// Turns an older generation's (kind, integer, text) into a value. For example, kind 0 with integer
// 7 gives integer 7, and kind 2 with code 0 and text "2.5" gives float 2.5. Kind 2 with code -1
// goes on as text, so an error report keeps its message. Kind 1 and every other kind also go as
// text.
long deliverScalar(long code, void* context, int32_t kind, int32_t integer, const char* text) {
    KexValue value{};
    if (kind == kKindInt) {
        value.flags = KEX_VF_INT;
        value.ival = integer;
    } else if (kind == kKindString && code >= 0) { // a float, given as its text
        value.flags = KEX_VF_FLOAT;
        // strtod reads only a leading number, so "abc" gives 0.0, as a null text does.
        value.fval = text ? std::strtod(text, nullptr) : 0.0;
    } else {
        return deliverText(code, context, text);
    }
    return resultCallback(code, 0, context, &value);
}

// A new array with the dimensions and a copy of every element of `source`.
bool copyArray(BDS* bds, const KexValue* source, core::Value* out) {
    // Refuses a null source, a value that is not an array, and an array value with no block,
    // leaving `out` untouched.
    if (!source || !(source->flags & KEX_VF_ARRAY) || !source->str)
        return false;
    const core::ArrayHeader* from = core::arrayOf(source);
    // On failure the error this sets is cleared, so only the answer -7 from recordResultCallback
    // reports it.
    if (core::createMyArray(bds, out, from->dims[0], from->dims[1], from->dims[2], from->dims[3],
                            from->dims[4], 0, 5) < 0) {
        bds->err.code = 0;
        return false;
    }
    core::ArrayHeader* to = core::arrayOf(out);
    const core::ArrayElement* src = core::arrayElements(const_cast<core::ArrayHeader*>(from));
    core::ArrayElement* dst = core::arrayElements(to);
    // Copies only as many elements as both arrays hold. Strings and variants are copied too, so
    // the new array does not share them with the extender's array.
    for (uint32_t i = 0; i < to->count && i < from->count; ++i) {
        if (!core::copyPart(bds, &dst[i], &src[i], core::kCopyStrings | core::kCopyVariant)) {
            bds->err.code = 0;
            core::arrayRelease(bds, out);
            return false;
        }
    }
    return true;
}

// The result callback of generation 1: (code, reserved, context, kind, integer, text).
long KEX_CALL oldestResultCallback(long code, long, void* context, long kind, long integer,
                                   const char* text) {
    // No C++ exception may travel back into the extender's frames; any exception becomes -4.
    try {
        return deliverScalar(code, context, static_cast<int32_t>(kind),
                             static_cast<int32_t>(integer), text);
    } catch (...) {
        return -4;
    }
}

// The result callback of generations 2 and 3: a 20-byte record, arrays copied.
long KEX_CALL recordResultCallback(long code, long, void* contextPointer, ResultRecord* record) {
    try {
        if (!record)
            return -4;
        // Scalar kinds, and any record that comes with an error code, take the scalar path, so an
        // array record with a negative code delivers its text instead.
        if (record->kind != kKindArray || code < 0)
            return deliverScalar(code, contextPointer, record->kind, record->integer, record->text);
        auto* context = static_cast<CallContext*>(contextPointer);
        // Enumeration and initialisation contexts are made with a null result record, so an array
        // delivered there gets -4.
        if (!context || !context->instance || !context->result)
            return -4;
        core::Value copy = core::emptyValue();
        // -7 is the array-failure answer. The old result is released only after the copy
        // succeeded, so a failed copy leaves it in place.
        if (!copyArray(context->instance, record->array, &copy))
            return -7;
        core::valueRelease(context->instance, context->result);
        *context->result = copy;
        return code;
    } catch (...) {
        return -4;
    }
}

// Argument records for generations 2 and 3: numbers as numbers, arrays by their record,
// anything else as text.
void makeArgumentRecords(BDS* bds, core::Value* slots, int argc, ArgumentRecord* records) {
    // Slots 1..16 fill records 0..15, so argc 3 fills records 0..2 from slots 1..3. Zeroing each
    // record keeps its unused fields and reserved bytes at 0.
    for (int n = 1; n <= argc && n <= 16; ++n) {
        ArgumentRecord& r = records[n - 1];
        std::memset(&r, 0, sizeof r);
        core::Value& v = slots[n];
        // An array goes as the address of the caller's own slot record, not as a copy, and is
        // valid only while the call lasts.
        if (v.flags & KEX_VF_ARRAY) {
            r.kind = kKindArray;
            r.value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&v));
        } else if ((v.flags & KEX_VF_INT) && !(v.flags & (KEX_VF_STRING | KEX_VF_WIDE))) {
            r.kind = kKindInt;
            r.value = static_cast<uint32_t>(v.ival);
        } else if ((v.flags & KEX_VF_FLOAT) && !(v.flags & (KEX_VF_STRING | KEX_VF_WIDE))) {
            r.kind = kKindFloat;
            r.real = v.fval;
        } else {
            r.kind = kKindString;
            // A value without text is converted in its own slot by toText, and a failed conversion
            // gives empty text. callExtenderFunction checks failed(bds) right after the records
            // are built.
            const char* text = (v.flags & KEX_VF_STRING) || core::toText(bds, &v)
                                   ? core::heapText(bds, v.str)
                                   : "";
            r.value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text ? text : ""));
        }
    }
}

// Generation 1 takes every argument as text. An empty value (flags 0) gives empty text without any
// conversion.
const char* textOf(BDS* bds, core::Value& v) {
    if (v.flags == 0)
        return "";
    if (!(v.flags & KEX_VF_STRING) && !core::toText(bds, &v))
        return "";
    const char* text = core::heapText(bds, v.str);
    return text ? text : "";
}

void failEntry(BDS* bds) {
    char text[kLineSize];
    std::snprintf(text, sizeof text, "%s\n%s", frame::messageText(bds, kMsgInternalError).c_str(),
                  frame::messageText(bds, kMsgCallEntry).c_str());
    showExtenderBox(bds, kMsgCaption, text);
    // An error already set while the box was shown is kept.
    if (!failed(bds))
        setError(bds, kErrNotDefined);
}

} // namespace

bool callExtenderFunction(BDS* bds, int32_t id, int argc, core::Value* result, core::Value* slots) {
    const KexKeywordRow* row = core::rowForId(bds, id);
    const int32_t index = id - KEX_ADDONSTART;
    // The dispatcher's id is KEX_ADDONSTART plus the row's table index. A row with nameLength 0
    // has been zeroed by dropRows.
    if (!row || index < 0 || index >= tableRowCount() || row->nameLength == 0) {
        setError(bds, kErrNotDefined);
        return false;
    }
    // rowFromDescriptor made row->id as KEX_ADDONSTART*(slot+1)+number with the number below
    // kFunctionNumbers. So a row from slot 2 with number 7 gives slot
    // (3*KEX_ADDONSTART+7-KEX_ADDONSTART)/KEX_ADDONSTART = 2 and function 7.
    const int32_t slot = static_cast<int32_t>((row->id - KEX_ADDONSTART) / KEX_ADDONSTART);
    const long function = static_cast<long>(row->id % KEX_ADDONSTART);
    // The row must still belong to the extender loaded in that slot of this instance.
    const RowOwner& owner = rowOwner(index);
    // Rows are shared by every instance in the process, so a row that another instance added, or
    // one from a slot that has been unloaded or reused, is refused.
    if (slot < 0 || slot >= kMaxExtenders || owner.instance != bds->instanceHandle ||
        owner.slot != slot || !bds->extenders[slot].module) {
        failEntry(bds);
        return false;
    }
    const uint32_t generation = bds->extenders[slot].generation;
    void* entry =
        exportOf(static_cast<HMODULE>(bds->extenders[slot].module), entryName(generation));
    if (!entry) {
        failEntry(bds);
        return false;
    }

    CallContext context;
    // The context carries `result`, so the callbacks store the delivered value straight into the
    // caller's result record.
    makeContext(bds, result, &context);
    EntryCall call{};
    call.entry = entry;
    call.oldest = generation == 1;
    call.window = static_cast<HWND>(bds->mainWindow);
    call.host = static_cast<HINSTANCE>(bds->hostModule);
    call.code = function;
    call.context = &context;
    call.word = &bds->extenders[slot].word;
    uint32_t out = 0;
    core::Value views[16];
    ArgumentRecord records[16];
    // No generation gets more than 16 arguments; later slots are ignored.
    const int count = argc < 16 ? argc : 16;
    if (generation == 1) {
        call.callback = reinterpret_cast<void*>(&oldestResultCallback);
        const char* texts[5];
        // Generation 1 always gets five texts: missing ones are empty and arguments past the fifth
        // are dropped. a2 carries the second text's address as a number.
        for (int n = 0; n < 5; ++n)
            texts[n] = n < count ? textOf(bds, slots[n + 1]) : "";
        // A text conversion that failed stops the call before the extender is entered.
        if (failed(bds))
            return false;
        call.a1 = const_cast<char*>(texts[0]);
        call.a2 = static_cast<long>(reinterpret_cast<uintptr_t>(texts[1]));
        call.a3 = const_cast<char*>(texts[2]);
        call.a4 = const_cast<char*>(texts[3]);
        call.a5 = texts[4];
    } else if (generation <= 3) {
        call.callback = reinterpret_cast<void*>(&recordResultCallback);
        makeArgumentRecords(bds, slots, count, records);
        if (failed(bds))
            return false;
        call.a1 = records;
        call.a2 = count;
        call.a3 = &out;
    } else {
        call.callback = reinterpret_cast<void*>(&resultCallback);
        makeArgumentViews(bds, slots, count, views);
        call.a1 = views;
        call.a2 = count;
        call.a3 = &out;
    }

    // Cleared so that any error found after the call was set during it, by a callback or a
    // service.
    bds->err.extraText[0] = '\0';
    setError(bds, 0);
    long answer = 0;
    // False only when a structured exception escaped the extender. The exception text in extraText
    // becomes error detail, and the result is released so no partial value survives.
    if (!callEntry(bds, call, &answer)) {
        core::appendErrorDetail(bds, bds->err.extraText);
        core::valueRelease(bds, result);
        return false;
    }
    // Success needs both a non-negative answer and no error set during the call.
    if (answer >= 0 && !failed(bds)) {
        // A function that delivered nothing returns 0.
        if (result->flags == 0)
            core::valueInitInt(result, 0);
        return true;
    }
    // A non-negative answer with an error set keeps that error as it stands.
    if (answer >= 0)
        return false;
    setError(bds, kErrExtenderCall);
    mapNegativeResult(bds, answer);
    return false;
}

} // namespace kex::extenders
