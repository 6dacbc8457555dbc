// kexcore/extenders/loading.cpp - AddExtender: loading, the version and generation query,
// initialisation, enumeration into the process-wide extender rows; and the release of the
// instance's extenders (end-of-run call, unloading, rows dropped) when the instance ends.
#include "extenders.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/error_detail.h"
#include "core/keywords.h"
#include "core/os.h"
#include "debug/debugging.h"
#include "frame/messages.h"
#include "guarded_call.h"
#include "slots.h"

namespace kex::extenders {

namespace {

// Error codes that AddExtender and the load-failure report set.
constexpr uint16_t kErrTooMany = 1393;
constexpr uint16_t kErrNotFound = 1394;
constexpr uint16_t kErrNotExtender = 1395;
constexpr uint16_t kErrTableFull = 1396;
constexpr uint16_t kErrRefused = 1399;
constexpr uint16_t kErrLoadFailed = 1437;
constexpr uint16_t kErrUnsupported = 1651;
constexpr uint16_t kErrVersionLow = 1654;
constexpr uint16_t kErrSevere = 3215;

constexpr unsigned kMsgCaption = 850;
constexpr unsigned kMsgDependentMissing = 851;
constexpr unsigned kMsgGeneralFailure = 852;
constexpr unsigned kMsgImportMissing = 853;
constexpr unsigned kMsgBadImage = 854;
constexpr unsigned kMsgInitFailed = 855;
constexpr unsigned kMsgInternalError = 837;
constexpr unsigned kMsgEndOfRunEntry = 863;
constexpr unsigned kMsgException = 867;
constexpr unsigned kMsgApiError = 881;

// Row names are cut to kNameMax characters.
constexpr int kNameMax = 31;
constexpr int kDescriptorBytes = 128;   // a row whose name may be 31 UTF-16 characters
constexpr int kFunctionNumbers = 10000; // a function's own number stays below this

// Parallel to core::extenderRows: entry i names the instance and slot that own row i. An entry
// with no instance marks a free row.
RowOwner g_owners[core::kMaxExtenderRows];
// Rows in use, counting the freed rows that dropRows leaves below the last owned row.
int32_t g_rowCount = 0;

// Entry calls are made through guardedCall, which takes one pointer.
long runEntry(void* argument) {
    const EntryCall& c = *static_cast<const EntryCall*>(argument);
    // Generation 1's entry takes twelve parameters and every later entry ten; the first seven are
    // the same in both.
    if (c.oldest) {
        using Oldest = long(KEX_CALL*)(HWND, HINSTANCE, DWORD, long, void*, void*, uint32_t*, void*,
                                       long, void*, void*, const char*);
        return reinterpret_cast<Oldest>(c.entry)(c.window, c.host, KEXEXT_MAGIC, c.code, c.callback,
                                                 c.context, c.word, c.a1, c.a2, c.a3, c.a4, c.a5);
    }
    using Entry =
        long(KEX_CALL*)(HWND, HINSTANCE, DWORD, long, void*, void*, uint32_t*, void*, long, void*);
    return reinterpret_cast<Entry>(c.entry)(c.window, c.host, KEXEXT_MAGIC, c.code, c.callback,
                                            c.context, c.word, c.a1, c.a2, c.a3);
}

bool fileIsThere(const char* file) {
    // A name with a path separator or drive colon is checked as given; a bare name is looked for
    // along the default search path.
    if (std::strpbrk(file, "\\/:"))
        return GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES;
    char found[MAX_PATH];
    return SearchPathA(nullptr, file, nullptr, MAX_PATH, found, nullptr) != 0;
}

// Explains a failed LoadLibrary: 1394 when the file is not there, else a box and 1437.
void reportLoadFailure(BDS* bds, const char* file, DWORD systemError) {
    unsigned message = 0;
    switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_MOD_NOT_FOUND:
    case ERROR_DLL_NOT_FOUND:
        // For the not-found codes, a file that is really missing gives kErrNotFound with its name.
        // A file that exists points to a library it depends on.
        if (!fileIsThere(file)) {
            core::raiseWithDetail(bds, kErrNotFound, "%s", file);
            return;
        }
        message = kMsgDependentMissing;
        break;
    case ERROR_GEN_FAILURE:
        message = kMsgGeneralFailure;
        break;
    case ERROR_PROC_NOT_FOUND:
        message = kMsgImportMissing;
        break;
    case ERROR_BAD_EXE_FORMAT:
        message = kMsgBadImage;
        break;
    case ERROR_DLL_INIT_FAILED:
        message = kMsgInitFailed;
        break;
    // Any other code gets no message of its own, so the text shows the system error number.
    default:
        break;
    }
    char text[kLineSize];
    if (message)
        std::snprintf(text, sizeof text, "%s\n%s", frame::messageText(bds, message).c_str(), file);
    else
        std::snprintf(text, sizeof text, "%s %ld\n%s",
                      frame::messageText(bds, kMsgApiError).c_str(), static_cast<long>(systemError),
                      file);
    showExtenderBox(bds, kMsgCaption, text);
    setError(bds, kErrLoadFailed);
}

// The file version in the module's own version resource ("?" without one). Read from the
// loaded image, so no version library is needed: the fixed part follows the 40-byte head.
void fileVersionOf(HMODULE module, char* out, size_t size) {
    std::snprintf(out, size, "?");
    // Resource type 16 is the version resource.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    constexpr size_t kFixedAt = 40;
    // Writing "?" first means every early return leaves it as the answer.
    if (!data || SizeofResource(module, found) < kFixedAt + sizeof(VS_FIXEDFILEINFO))
        return;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, data + kFixedAt, sizeof fixed);
    // Without the fixed-info signature the block is not used and "?" stays.
    if (fixed.dwSignature != 0xFEEF04BD)
        return;
    std::snprintf(out, size, "%lu.%lu.%lu.%lu",
                  static_cast<unsigned long>(HIWORD(fixed.dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(fixed.dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(fixed.dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(fixed.dwFileVersionLS)));
}

void writeDebugLine(BDS* bds, HMODULE module) {
    if (!bds->debug.traceMode)
        return;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    char version[64];
    fileVersionOf(module, version, sizeof version);
    debug::traceExtenderLoaded(bds, path, version);
}

// The extender's version and generation from its query export (version 0, generation 1
// without one).
void queryExtender(HMODULE module, long* version, uint32_t* generation) {
    *version = 0;
    *generation = 1;
    // The wide query export is tried first. Its generation is raised by 100000, so a wide answer
    // of 4 becomes 100004, which supportedGeneration accepts only if it equals kGenerationWide.
    bool wide = true;
    auto query = reinterpret_cast<KexExtenderQuery>(exportOf(module, "_KEXExtenderQueryW@12"));
    if (!query) {
        wide = false;
        query = reinterpret_cast<KexExtenderQuery>(exportOf(module, "_KEXExtenderQuery@12"));
    }
    if (!query)
        return;
    static char16_t description[KEXEXT_DESCRIPTION_UNITS + 1];
    std::memset(description, 0, sizeof description);
    *version = query(KEXEXT_QUERY_DESCRIPTION, description, KEXEXT_DESCRIPTION_UNITS);
    // The generations the host offers; the query answers with the one the extender chooses.
    int32_t spoken[5] = {1, 2, 3, 4, 5};
    const long chosen = query(KEXEXT_QUERY_GENERATION, spoken, 5);
    *generation = static_cast<uint32_t>(chosen) + (wide ? 100000u : 0u);
}

bool supportedGeneration(uint32_t g) {
    return (g >= 1 && g <= 5) || g == kGenerationWide;
}

// Returns the first slot with no module, or -1 when every slot is used.
int32_t freeSlot(const BDS* bds) {
    for (int32_t i = 0; i < kMaxExtenders; ++i)
        if (!bds->extenders[i].module)
            return i;
    return -1;
}

// Leaves the context and the arguments for the caller. entry is null when the module lacks the
// generation's export, which releaseExtenders checks.
EntryCall entryCallFor(BDS* bds, int32_t slot, long code) {
    EntryCall call{};
    const auto module = static_cast<HMODULE>(bds->extenders[slot].module);
    const uint32_t generation = bds->extenders[slot].generation;
    call.entry = exportOf(module, entryName(generation));
    call.oldest = generation == 1;
    call.window = static_cast<HWND>(bds->mainWindow);
    call.host = static_cast<HINSTANCE>(bds->hostModule);
    call.code = code;
    call.word = &bds->extenders[slot].word;
    return call;
}

// Turns descriptor `n` into a row: the identifier names the slot and the function's own
// number; the name is lower-cased and cut to 31 characters. False for a descriptor that no
// script could call (no name, a number outside 0..9999).
bool rowFromDescriptor(BDS* bds, int32_t slot, uint32_t generation, const uint8_t* descriptor,
                       KexKeywordRow* row) {
    // Zeroing the row leaves the unused argument types and name bytes at 0.
    std::memset(row, 0, sizeof *row);
    char name[kNameMax + 1] = {};
    uint32_t number;
    if (generation == 1) {
        // A generation-1 descriptor is packed as a 2-byte number, a 2-byte class, a 4-byte
        // signature, a 2-byte name length and then the name from byte 10. Every such row gets the
        // same fixed argTypes[0].
        uint16_t number16, cls16, length;
        std::memcpy(&number16, descriptor, 2);
        std::memcpy(&cls16, descriptor + 2, 2);
        std::memcpy(&row->signature, descriptor + 4, 4);
        std::memcpy(&length, descriptor + 8, 2);
        number = number16;
        row->cls = cls16;
        row->argTypes[0] = 0x11111;
        const int n = length < kNameMax ? length : kNameMax;
        std::memcpy(name, descriptor + 10, n);
        name[n] = 0;
    } else {
        KexKeywordRow given;
        std::memcpy(&given, descriptor, sizeof given);
        number = given.id;
        row->cls = given.cls;
        row->argTypes[0] = given.argTypes[0];
        row->argTypes[1] = given.argTypes[1];
        row->signature = given.signature;
        if (generation == kGenerationWide) {
            // Counts units up to the first zero and converts them with the instance's code page
            // into at most 31 bytes. A failed conversion gives an empty name, so the row is
            // skipped.
            char16_t wide[kNameMax + 1] = {};
            const int n = given.nameLength < kNameMax ? given.nameLength : kNameMax;
            std::memcpy(wide, descriptor + offsetof(KexKeywordRow, name), n * sizeof(char16_t));
            int units = 0;
            while (units < n && wide[units])
                ++units;
            const int made = os::wideToMultiByte(bds->codePage, wide, units, name, kNameMax);
            name[made > 0 ? made : 0] = 0;
        } else {
            const int n = given.nameLength < kNameMax ? given.nameLength : kNameMax;
            std::memcpy(name, given.name, n);
            name[n] = 0;
        }
    }
    const int length = static_cast<int>(std::strlen(name));
    if (length == 0 || number >= kFunctionNumbers)
        return false;
    for (int i = 0; i < length; ++i)
        row->name[i] = os::toLowerChar(name[i]);
    row->nameLength = static_cast<uint16_t>(length);
    // For example, slot 0 with number 5 gives KEX_ADDONSTART+5, from which callExtenderFunction
    // gets back slot 0 and function 5.
    row->id = static_cast<uint32_t>(KEX_ADDONSTART * (slot + 1)) + number;
    return true;
}

// Asks for descriptors 0, 1, 2... until the extender says no more or the table is full;
// false when the extender ended the enumeration with an error (-1).
bool enumerateFunctions(BDS* bds, int32_t slot) {
    const uint32_t generation = bds->extenders[slot].generation;
    // Enumeration stops quietly when the table fills, returning true even if the extender had more
    // to offer.
    for (long n = 0; g_rowCount < core::kMaxExtenderRows; ++n) {
        // Room past the 56-byte row: a wide name of 31 characters runs 28 bytes beyond it.
        alignas(8) uint8_t descriptor[kDescriptorBytes] = {};
        CallContext context;
        makeContext(bds, nullptr, &context);
        // Generation 1 takes its own enumeration code and five arguments; the other generations
        // get a context with no result record.
        EntryCall call = entryCallFor(bds, slot, generation == 1 ? 98 : KEXEXT_ENUMERATE);
        long out1 = 0, out2 = 0;
        if (generation == 1) {
            call.a1 = descriptor;
            call.a2 = n;
            call.a3 = &out1;
            call.a4 = &out2;
            call.a5 = "";
        } else {
            call.context = &context;
            call.a1 = descriptor;
            call.a2 = n;
        }
        long answer = 0;
        if (!callEntry(bds, call, &answer)) {
            // A fault during enumeration clears the severe error that callEntry set; addExtender
            // then reports kErrRefused.
            bds->err.code = 0;
            return false;
        }
        // Answer 1 means a descriptor was filled in and -1 means an error; any other answer ends
        // the list normally.
        if (answer == -1)
            return false;
        if (answer != 1)
            return true;
        KexKeywordRow row;
        // An unusable descriptor is skipped, but numbering goes on with the next one.
        if (rowFromDescriptor(bds, slot, generation, descriptor, &row))
            appendRow(bds, slot, row);
    }
    return true;
}

void unloadSlot(BDS* bds, int32_t slot) {
    if (bds->extenders[slot].module)
        FreeLibrary(static_cast<HMODULE>(bds->extenders[slot].module));
    // The slot is zeroed so that freeSlot can hand it out again.
    bds->extenders[slot] = {};
}

// Rows of this instance leave the table; the table shrinks past released rows at its end.
void dropRows(BDS* bds) {
    // Rows of other instances stay where they are. A zeroed row has nameLength 0, which
    // callExtenderFunction refuses.
    for (int32_t i = 0; i < g_rowCount; ++i) {
        if (g_owners[i].instance != bds->instanceHandle)
            continue;
        std::memset(&core::extenderRows[i], 0, sizeof core::extenderRows[i]);
        g_owners[i] = {};
    }
    // For example, with owners A,B,A,A,A, dropping A leaves only B at index 1. The count falls
    // from 5 to 2, and row 0 stays as a hole.
    while (g_rowCount > 0 && !g_owners[g_rowCount - 1].instance)
        --g_rowCount;
    bds->nNextExtEntry = 0;
    ++bds->nameGeneration;
}

} // namespace

const RowOwner& rowOwner(int32_t index) {
    return g_owners[index];
}
int32_t tableRowCount() {
    return g_rowCount;
}

bool appendRow(BDS* bds, int32_t slot, const KexKeywordRow& row) {
    // False when the table is full. Each new row bumps nameGeneration and moves nNextExtEntry to
    // the new count.
    if (g_rowCount >= core::kMaxExtenderRows)
        return false;
    core::extenderRows[g_rowCount] = row;
    g_owners[g_rowCount] = {bds->instanceHandle, slot};
    ++g_rowCount;
    bds->nNextExtEntry = g_rowCount;
    ++bds->nameGeneration; // no cached verdict may outlive a row change
    return true;
}

const char* entryName(uint32_t generation) {
    if (generation == 1)
        return "_KEXExtender@48";
    if (generation >= 2 && generation <= 5)
        return "_KEXExtender2@40";
    if (generation == kGenerationWide)
        return "_KEXExtender2W@40";
    // Null for a generation no entry is known for.
    return nullptr;
}

bool callEntry(BDS* bds, const EntryCall& call, long* answer) {
    uint32_t exception = 0;
    if (guardedCall(runEntry, const_cast<EntryCall*>(&call), answer, &exception))
        return true;
    // After a fault the message carries the exception code as eight hex digits. The answer is set
    // to the severe-error value, so a caller that reads only the answer sees a failure.
    std::snprintf(bds->err.extraText, sizeof bds->err.extraText, "%s 0x%08lX",
                  frame::messageText(bds, kMsgException).c_str(),
                  static_cast<unsigned long>(exception));
    bds->err.secondary = 999;
    setError(bds, kErrSevere);
    *answer = KEXEXT_ERROR_SEVERE;
    return false;
}

void showExtenderBox(BDS* bds, unsigned captionMessage, const char* text) {
    if (!text || !*text)
        return;
    // Empty text shows nothing. With console errors, no dialogs or a background run, the text
    // becomes error detail instead of a box.
    if (bds->err.consoleErrors || bds->noDialogs || bds->settings.background) {
        core::appendErrorDetail(bds, text);
        return;
    }
    MessageBoxA(static_cast<HWND>(bds->mainWindow), text,
                frame::messageText(bds, captionMessage).c_str(),
                MB_OK | MB_SETFOREGROUND | MB_ICONEXCLAMATION);
}

bool addExtender(BDS* bds, const char* file, bool versionGiven, int32_t requiredVersion) {
    // Both limits are checked before anything is loaded, so a refusal here loads nothing.
    if (bds->extenderCount >= kMaxExtenders || freeSlot(bds) < 0) {
        setError(bds, kErrTooMany);
        return false;
    }
    if (g_rowCount >= core::kMaxExtenderRows) {
        setError(bds, kErrTableFull);
        return false;
    }
    // System error boxes are turned off only around the load. GetLastError is read before
    // SetErrorMode restores the old mode.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(file);
    const DWORD systemError = module ? 0 : GetLastError();
    SetErrorMode(oldMode);
    if (!module) {
        reportLoadFailure(bds, file, systemError);
        return false;
    }
    writeDebugLine(bds, module);

    long version;
    uint32_t generation;
    queryExtender(module, &version, &generation);
    uint16_t refusal = 0;
    // Refusals are checked in order: version, only when one was given, then generation, then the
    // entry export.
    if (versionGiven && version < requiredVersion)
        refusal = kErrVersionLow;
    else if (!supportedGeneration(generation))
        refusal = kErrUnsupported;
    else if (!exportOf(module, entryName(generation)))
        refusal = kErrNotExtender;
    if (refusal) {
        FreeLibrary(module);
        core::raiseWithDetail(bds, refusal, "%s", file);
        return false;
    }

    // The same library again: nothing more to do.
    for (const auto& slot : bds->extenders) {
        if (slot.module == module) {
            FreeLibrary(module);
            return true;
        }
    }

    const int32_t slot = freeSlot(bds);
    // The slot is claimed before the initialisation call because entryCallFor reads the module and
    // generation from it.
    bds->extenders[slot] = {module, generation, 0};
    // Generation 1 gets no initialisation call.
    if (generation >= 2) {
        char errorText[257] = {};
        CallContext context;
        makeContext(bds, nullptr, &context);
        EntryCall call = entryCallFor(bds, slot, KEXEXT_INITIALISE);
        call.context = &context;
        // The extender may write up to 256 bytes of error text; the 257th byte keeps it
        // terminated.
        call.a1 = errorText;
        call.a2 = 256;
        long answer = 0;
        const bool returned = callEntry(bds, call, &answer);
        // A returned failure shows the extender's own text; a fault shows callEntry's exception
        // text. The error is cleared so that kErrRefused replaces it.
        if (!returned || answer < 0) {
            unloadSlot(bds, slot);
            char text[kLineSize];
            std::snprintf(text, sizeof text, "%s", returned ? errorText : bds->err.extraText);
            bds->err.code = 0;
            bds->err.extraText[0] = 0;
            showExtenderBox(bds, kMsgCaption, text);
            setError(bds, kErrRefused);
            return false;
        }
    }
    // Counted before enumeration, so a failed enumeration leaves the library loaded in its slot
    // with any rows already added until releaseExtenders runs.
    ++bds->extenderCount;
    if (!enumerateFunctions(bds, slot)) {
        setError(bds, kErrRefused);
        return false;
    }
    return true;
}

void releaseExtenders(BDS* bds) {
    for (int32_t slot = 0; slot < kMaxExtenders; ++slot) {
        if (!bds->extenders[slot].module)
            continue;
        EntryCall call =
            entryCallFor(bds, slot, bds->extenders[slot].generation == 1 ? 99 : KEXEXT_END_OF_RUN);
        // Without an end-of-run entry, a box is shown and the library is still unloaded.
        if (!call.entry) {
            char text[kLineSize];
            std::snprintf(text, sizeof text, "%s\n%s",
                          frame::messageText(bds, kMsgInternalError).c_str(),
                          frame::messageText(bds, kMsgEndOfRunEntry).c_str());
            showExtenderBox(bds, kMsgCaption, text);
        } else {
            CallContext context;
            makeContext(bds, nullptr, &context);
            if (call.oldest) {
                // Generation 1 gets empty text for all five arguments.
                call.a1 = const_cast<char*>("");
                call.a2 = static_cast<long>(reinterpret_cast<uintptr_t>(call.a1));
                call.a3 = call.a1;
                call.a4 = call.a1;
                call.a5 = "";
            } else {
                call.context = &context;
            }
            // The end-of-run call may not change the instance's error code, whether it fails or
            // faults.
            const uint16_t savedCode = bds->err.code;
            long answer = 0;
            callEntry(bds, call, &answer); // an extender that faults here is unloaded all the same
            bds->err.code = savedCode;
        }
        unloadSlot(bds, slot);
    }
    // Rows are dropped only after every slot has been unloaded.
    bds->extenderCount = 0;
    dropRows(bds);
}

} // namespace kex::extenders
