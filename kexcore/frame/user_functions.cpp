// kexcore/frame/user_functions.cpp - #DefineFunction/#DefineSubroutine records and bodies,
// and the call of a body: a structure frame of its own, a private variable table for a
// function, the caller's state saved around the run, the result and the error that leaves it.
#include "frame/user_functions.h"

#include <cstdio>
#include <cstring>

#include "core/error_detail.h"
#include "core/os.h"
#include "core/short_text.h"
#include "core/tokenizer.h"
#include "core/variables.h"
#include "debug/debugging.h"
#include "frame/pump.h"
#include "frame/source_lines.h"
#include "frame/statements.h"

namespace kex::frame {

using core::UdfRecord;
using core::emptyValue;
using core::Value;

namespace {

// One record slot of a block; the record comes first, so that BDS::udfs[] can point at it.
struct FunctionSlot {
    UdfRecord record;
    uint32_t firstLine; // line number, in the defining file, of the body's first line
};
// slotOf depends on this offset to turn a record pointer taken from udfs[] back into its slot,
// with its firstLine.
static_assert(offsetof(FunctionSlot, record) == 0, "udfs[] points at the record");

// Definition state kept in BDS::definingFunction.
constexpr int32_t kNotDefining = 0;
constexpr int32_t kDefiningNew = 1;   // the record udfs[udfCount] is being filled
constexpr int32_t kDefiningAgain = 2; // the name exists: the first definition stays

constexpr int kDefineFunctionLength = 15;   // "#DefineFunction"
constexpr int kDefineSubroutineLength = 17; // "#DefineSubroutine"

// Only ASCII capitals are folded; every other byte passes unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `word` must already be lowercase. This is a prefix test, so "#DefineFunctionX" matches
// "#definefunction". A line shorter than the word fails at its terminator, because 0 never equals
// a letter.
bool startsWith(const char* line, const char* word) {
    for (; *word; ++word, ++line)
        if (lowerAscii(*line) != *word) return false;
    return true;
}

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The slot of record `index`, allocating its block of 16 when needed.
FunctionSlot* slotFor(BDS* bds, int32_t index) {
    // Blocks are allocated in order, so reaching block N first allocates every missing block
    // before it. With 16 records a block, index 35 is slot 3 of block 2.
    const int32_t block = index / core::kUdfRecordsPerBlock;
    if (block >= static_cast<int32_t>(kMaxUdfs / core::kUdfRecordsPerBlock)) return nullptr;
    while (bds->udfBlockCount <= block) {
        void* handle = os::fixedAlloc(sizeof(FunctionSlot) * core::kUdfRecordsPerBlock);
        // On failure the blocks already made stay in place, and udfBlockCount counts only those.
        if (!handle) return nullptr;
        bds->udfBlocks[bds->udfBlockCount++] = handle;
    }
    auto* slots = static_cast<FunctionSlot*>(bds->udfBlocks[block]);
    return &slots[index % core::kUdfRecordsPerBlock];
}

// Valid only for records handed out by slotFor.
FunctionSlot* slotOf(const UdfRecord* record) {
    return reinterpret_cast<FunctionSlot*>(const_cast<UdfRecord*>(record));
}

// Copies a name of at most 30 characters that ends at one of `stops` (or the line end).
bool readName(const char** p, char* out, bool lowerCase, const char* stops) {
    // Fails on an empty name, or on one longer than kUdfNameSize - 1 characters. In that case *p
    // is left where it was.
    const char* s = *p;
    int n = 0;
    while (*s && !std::strchr(stops, *s)) {
        if (n >= core::kUdfNameSize - 1) return false;
        out[n++] = lowerCase ? lowerAscii(*s) : *s;
        ++s;
    }
    out[n] = 0;
    *p = s;
    return n > 0;
}

// "name(param, param...)" followed by blanks or a comment.
bool parseHeader(const char* line, Directive directive, UdfRecord* record) {
    // The directive word is skipped by its fixed length, since directiveOf has already matched it.
    // For "#DefineFunction Add(a, b)", the scan starts at the blank.
    const char* p = line + (directive == Directive::DefineFunction ? kDefineFunctionLength
                                                                   : kDefineSubroutineLength);
    while (isBlank(*p)) ++p;
    // Function names are stored lowercased so that findUserFunction, which lowercases its key, can
    // compare bytes exactly. Parameter names keep their case.
    if (!readName(&p, record->name, true, " \t(;")) return false;
    record->nameLength = static_cast<uint16_t>(std::strlen(record->name));
    while (isBlank(*p)) ++p;
    if (*p++ != '(') return false;
    int count = 0;
    while (isBlank(*p)) ++p;
    if (*p == ')') {
        ++p;
    } else {
        for (;;) {
            while (isBlank(*p)) ++p;
            // More parameters than kUdfMaxParams make the header a syntax error rather than being
            // cut off.
            if (count >= core::kUdfMaxParams) return false;
            if (!readName(&p, record->paramNames[count], false, " \t,)")) return false;
            ++count;
            while (isBlank(*p)) ++p;
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p != ')') return false;
            ++p;
            break;
        }
    }
    record->paramCount = static_cast<uint16_t>(count);
    while (isBlank(*p)) ++p;
    // Only blanks or a ';' comment may follow the ')'. "#DefineFunction Add(a, b) ; sum" gives
    // name "add", parameters "a" and "b", a count of 2, and true.
    return *p == 0 || *p == ';';
}

// Definitions do not nest. The checks run in this order: nesting, the record limit, slot
// allocation, header syntax.
bool startDefinition(BDS* bds, RunContext& run, Directive directive) {
    const bool subroutine = directive == Directive::DefineSubroutine;
    if (bds->definingFunction != kNotDefining) {
        setError(bds, subroutine ? kErrNestedSubroutine : kErrNestedFunction);
        return false;
    }
    if (bds->udfCount >= kMaxUdfs) {
        setError(bds, kErrTooManyFunctions);
        return false;
    }
    FunctionSlot* slot = slotFor(bds, bds->udfCount);
    if (!slot) {
        setError(bds, kErrUdfRecord);
        return false;
    }
    UdfRecord header{};
    if (!parseHeader(bds->line, directive, &header)) {
        setError(bds, subroutine ? kErrSubroutineSyntax : kErrFunctionSyntax);
        return false;
    }
    // A name that is already defined keeps its first definition. kDefiningAgain makes
    // endDefinition drop this body, and udfCount does not advance.
    if (findUserFunction(bds, header.name) >= 0) {
        bds->definingFunction = kDefiningAgain;
        return true;
    }
    // The record is filled but udfCount is left unchanged until endDefinition, so findUserFunction
    // never finds a half-defined function.
    std::memset(slot, 0, sizeof *slot);
    slot->record = header;
    std::snprintf(slot->record.definingFile, sizeof slot->record.definingFile, "%s",
                  bds->scriptPath);
    // nextOffset is the offset past the header line, so the body starts on the line after the
    // directive.
    slot->record.startOffset = bds->nextOffset;
    slot->record.assignmentKey = -1;
    slot->record.subroutine = subroutine ? 1 : 0;
    // Where the body starts in its file, for the line numbers of its errors. A body that
    // begins with a source-line marker says so itself.
    slot->firstLine = 1;
    if (!decodeMarker(run.text, run.length, bds->nextOffset, nullptr)) {
        SourceLine where{};
        findSourceLine(run.text, run.length, bds->nextOffset, run.path, run.firstLine, &where);
        if (where.line) slot->firstLine = where.line;
    }
    // udfs[udfCount] points at the open record while the definition is in progress; endDefinition
    // reads it from there.
    bds->udfs[bds->udfCount] = &slot->record;
    bds->definingFunction = kDefiningNew;
    return true;
}

// The definition state is cleared before anything can fail, so a failed copy never leaves a
// definition open. A repeated name returns true without copying anything.
bool endDefinition(BDS* bds, RunContext& run, Directive directive, uint32_t lineOffset) {
    if (bds->definingFunction == kNotDefining) {
        setError(bds, directive == Directive::EndSubroutine ? kErrEndSubroutine : kErrEndFunction);
        return false;
    }
    const int32_t state = bds->definingFunction;
    bds->definingFunction = kNotDefining;
    if (state != kDefiningNew) return true;

    auto* record = static_cast<UdfRecord*>(bds->udfs[bds->udfCount]);
    // Walks back to the start of the line holding the #End directive, so the body stops before
    // that line, and clamps at the body start. With the body at 100 and "#EndFunction" at 140,
    // length is 40. An #End right after the header gives length 0.
    uint32_t lineStart = lineOffset;
    while (lineStart > record->startOffset && run.text[lineStart - 1] != '\n') --lineStart;
    if (lineStart < record->startOffset) lineStart = record->startOffset;
    const uint32_t length = lineStart - record->startOffset;
    // One extra byte holds the terminator written after the copy.
    void* body = os::globalAlloc(length + 1, true);
    char* text = body ? static_cast<char*>(os::globalLock(body)) : nullptr;
    if (!text) {
        if (body) os::globalFree(body);
        setError(bds, kErrUdfRecord);
        return false;
    }
    std::memcpy(text, run.text + record->startOffset, length);
    text[length] = 0;
    // Locked once for every call to come; unlocked when the function is forgotten.
    record->bodyText = text;
    record->body = body;
    record->bodyLength = length;
    // The function becomes visible to findUserFunction only now. nameGeneration changes whenever
    // the set of defined names changes.
    ++bds->udfCount;
    ++bds->nameGeneration;
    return true;
}

// The host hears the current script path only if it asked for script-file notifications. The
// length is capped at kPathSize.
void notifyScriptFile(BDS* bds) {
    if (!(bds->hookFlags & kHookScriptFile)) return;
    callHost(bds, kNotifyScriptFile, nullptr, nullptr, bds->scriptPath,
             static_cast<long>(strnlen(bds->scriptPath, kPathSize)), nullptr);
}

// Creates one variable per parameter and assigns the argument at the same position, in the
// variable table that is active. Only min(argc, paramCount) are bound: three parameters and two
// arguments leave the third uncreated. Binding stops at the first failure.
bool bindArguments(BDS* bds, const UdfRecord& record, const Value* args, int argc) {
    const int count = argc < record.paramCount ? argc : record.paramCount;
    for (int i = 0; i < count; ++i) {
        const uint16_t slot = core::varCreate(bds, record.paramNames[i]);
        if (slot == core::kNoSlot || !core::varAssign(bds, slot, &args[i])) return false;
    }
    return true;
}

} // namespace

Directive directiveOf(const char* line) {
    if (line[0] != '#') return Directive::None;
    if (startsWith(line, "#definefunction")) return Directive::DefineFunction;
    if (startsWith(line, "#definesubroutine")) return Directive::DefineSubroutine;
    if (startsWith(line, "#endfunction")) return Directive::EndFunction;
    if (startsWith(line, "#endsubroutine")) return Directive::EndSubroutine;
    return Directive::None;
}

// Lines that are not directives return true, so the caller goes on with them.
bool handleDirective(BDS* bds, RunContext& run, Directive directive, uint32_t lineOffset) {
    switch (directive) {
    case Directive::DefineFunction:
    case Directive::DefineSubroutine: return startDefinition(bds, run, directive);
    case Directive::EndFunction:
    case Directive::EndSubroutine: return endDefinition(bds, run, directive, lineOffset);
    default: return true;
    }
}

// Case-insensitive, because the key is lowercased like the stored names. A name longer than
// kUdfNameSize - 1 characters can never match. The result indexes udfs[].
int32_t findUserFunction(BDS* bds, const char* name) {
    char key[core::kUdfNameSize];
    int n = 0;
    while (name[n] && n < core::kUdfNameSize - 1) {
        key[n] = static_cast<char>(lowerAscii(name[n]));
        ++n;
    }
    if (name[n]) return -1; // longer than any function name
    key[n] = 0;
    for (int32_t i = 0; i < bds->udfCount && i < kMaxUdfs; ++i) {
        const auto* record = static_cast<const UdfRecord*>(bds->udfs[i]);
        if (record && record->nameLength == n && std::memcmp(record->name, key, n) == 0) return i;
    }
    return -1;
}

bool callUserFunction(BDS* bds, int32_t index, Value* result, const Value* args, int argc,
                      uint16_t callKind, ParameterBinder binder, void* binderContext) {
    if (index < 0 || index >= bds->udfCount || index >= kMaxUdfs || !bds->udfs[index]) {
        setError(bds, 3046);
        return false;
    }
    const UdfRecord* record = static_cast<const UdfRecord*>(bds->udfs[index]);
    if (!record->body) {
        setError(bds, kErrFunctionBody);
        return false;
    }

    // A frame of its own: recursion is bounded by the structure stack.
    const int32_t frameIndex = bds->depth;
    // The pushed frame counts against the structure stack limit, so deep recursion fails with
    // 3353.
    if (!pushFrame(bds, kFrameFunction, 0, 0)) return false;
    bds->stack[frameIndex].auxiliary = callKind;
    // insideLoop is cleared so that Break and Continue in the body cannot reach a loop of the
    // caller. popFrame(true) and the end of the call both bring it back.
    const int32_t callerLoopFlag = bds->insideLoop;
    bds->insideLoop = 0;

    uint16_t table = 0;
    // A subroutine runs in its caller's variables. A function gets a new table of varCapacity
    // slots.
    if (!record->subroutine) {
        table = core::frameCreate(bds, bds->varCapacity);
        if (!table) {
            // An error already set by frameCreate is kept; otherwise the generic table error is
            // set.
            if (!failed(bds)) setError(bds, kErrUdfTable);
            popFrame(bds, true);
            return false;
        }
    }

    CallerState caller;
    saveCaller(bds, &caller);
    ++bds->functionDepth;
    // The script path switches to the defining file for the body. The host is notified on entry
    // and again on exit, and only when the path actually differs.
    const bool pathChanged = !core::sameShortText(bds->scriptPath, record->definingFile, kPathSize);
    if (pathChanged) core::copyShortText(bds->scriptPath, record->definingFile, kPathSize);
    if (pathChanged) notifyScriptFile(bds);
    // The body starts with no error handler mode, no cancel mode and no single-line If outcome.
    // restoreCaller gives the caller's values back.
    bds->err.handlerMode = 0;
    bds->err.cancelMode = 0;
    bds->singleIfOutcome = -1;
    debug::traceCallStart(bds, false, record->name);

    // The caller's table is remembered so that, if the body leaves another table active, it can be
    // switched back before the function's table is destroyed.
    const uint16_t home = bds->activeFrame;
    bool ok = true;
    if (table && !core::switchFrame(bds, table)) {
        bds->err.code = kErrFunctionLock;
        ok = false;
    }
    if (ok) {
        // A binder, when given, replaces positional binding. An error it sets while still
        // returning true counts as a failure.
        ok = binder ? binder(bds, *record, binderContext)
                    : bindArguments(bds, *record, args, argc);
        if (ok && failed(bds)) ok = false;
    }

    Value bodyResult = emptyValue();
    bool ended = false;
    bool returned = false;
    if (ok) {
        char* text = record->bodyText;
        if (!text) {
            setError(bds, kErrFunctionLock);
            ok = false;
        } else {
            RunContext run;
            run.buffer = record->body;
            run.text = text;
            run.length = record->bodyLength;
            run.function = static_cast<uint16_t>(index);
            run.path = record->definingFile;
            run.firstLine = slotOf(record)->firstLine;
            // origin and firstLine tie offsets in the copied body back to lines of the defining
            // file, for error reports. runBuffer returns whether the run ended without error, and
            // run.returned says whether a Return was reached.
            run.origin = record->startOffset;
            run.result = &bodyResult;
            ended = runBuffer(bds, run, 0);
            returned = run.returned;
        }
    }

    if (table) {
        if (bds->activeFrame != home && !core::switchFrameBack(bds, home) && !failed(bds))
            setError(bds, kErrFunctionLock);
        core::frameDestroy(bds, table);
    }

    // The old contents of *result are released whatever happens next.
    core::valueRelease(bds, result);
    // The body's value is handed over only after a clean run that reached a Return. Otherwise the
    // result is the integer 0, as for a function that falls off its end.
    if (ok && ended && returned) {
        *result = bodyResult;
        // The value no longer belongs to a variable of the function.
        result->varIndex = KEX_NO_VARIABLE;
        result->frame = KEX_NO_VARIABLE;
        result->element = 0;
    } else {
        core::valueRelease(bds, &bodyResult);
        *result = emptyValue();
        core::valueInitInt(result, 0);
    }

    // Resetting depth to frameIndex drops the function frame and any structure the body left open,
    // without popping them one by one.
    restoreCaller(bds, &caller);
    bds->depth = frameIndex;
    bds->insideLoop = callerLoopFlag;
    --bds->functionDepth;
    debug::traceCallEnd(bds, false, record->name, result);
    if (pathChanged) notifyScriptFile(bds);

    if (!ok) return false; // an error of the call itself, reported at the caller's line
    if (!ended) {
        // The body's error was reported where it happened; the caller's run ends with it,
        // except for Exit and Cancel, which keep their meaning.
        ErrorState& err = bds->err;
        // The body's error is wrapped as 9015 with the cause in secondary. A wrapper code from
        // 9013 to 9016 keeps its own secondary, so nesting keeps the innermost cause. A body
        // raising 3354 gives 9015/3354, and its caller's caller again gets 9015/3354.
        const uint16_t code = err.code;
        if (code != kCodeExit && code != kCodeCancel) {
            err.secondary = (code >= kCodeCalledFailed && code <= kCodeUserError) ? err.secondary
                                                                                 : code;
            err.code = kCodeFunctionFailed;
        }
        return false;
    }
    return !failed(bds);
}

// Missing is returned when no function has that name or its parameter count differs. A non-null
// window stands in for mainWindow only during the call.
CallbackResult callUserCallback(BDS* bds, const char* name, int paramCount, const Value* args,
                                Value* result, uint16_t callKind, Handle window) {
    const int32_t index = findUserFunction(bds, name);
    if (index < 0) return CallbackResult::Missing;
    const auto* record = static_cast<const UdfRecord*>(bds->udfs[index]);
    if (record->paramCount != paramCount) return CallbackResult::Missing;
    const Handle mainWindow = bds->mainWindow;
    if (window) bds->mainWindow = window;
    const bool ok = callUserFunction(bds, index, result, args, paramCount, callKind);
    bds->mainWindow = mainWindow;
    return ok ? CallbackResult::Called : CallbackResult::Failed;
}

bool userFunctionForwarder(BDS* bds, int32_t id, int argc, Value* result, Value* slots) {
    // The id minus KEX_UDFSTART is the udfs[] index. Arguments start at slots[1].
    return callUserFunction(bds, id - KEX_UDFSTART, result, slots + 1, argc, kCallScript);
}

// Unlocks and frees every body, locked once in endDefinition, then frees all record blocks. It
// then resets the count and the definition state, so a definition left open is dropped.
void releaseUserFunctions(BDS* bds) {
    for (int32_t i = 0; i < bds->udfCount && i < kMaxUdfs; ++i) {
        auto* record = static_cast<UdfRecord*>(bds->udfs[i]);
        if (record && record->body) {
            os::globalUnlock(record->body);
            os::globalFree(record->body);
        }
        bds->udfs[i] = nullptr;
    }
    for (int32_t b = 0; b < bds->udfBlockCount; ++b) {
        if (bds->udfBlocks[b]) os::fixedFree(bds->udfBlocks[b]);
        bds->udfBlocks[b] = nullptr;
    }
    bds->udfCount = 0;
    ++bds->nameGeneration;
    bds->udfBlockCount = 0;
    bds->definingFunction = kNotDefining;
}

} // namespace kex::frame
