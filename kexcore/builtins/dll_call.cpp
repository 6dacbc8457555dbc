// kexcore/builtins/dll_call.cpp - calls into any library: DllCall (callee cleans the stack, and
// the stack is verified afterwards) and DllCallCdecl (caller cleans) with their typed argument
// lists, DllLoad and DllFree, DllHwnd, DllHinst and DllLastError.
#include "dll_call.h"

#include <windows.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binary_buffers.h"
#include "core/error_detail.h"
#include "core/evaluator.h"
#include "core/string_heap.h"
#include "core/keyword_ids.h"
#include "core/tokenizer.h"
#include "families.h"
#include "frame/pump.h"
#include "text_util.h"

// The call itself: pushes `count` 32-bit slots (the last first) on a stack aligned to 16 bytes
// after the pushes, calls `entry`, and reports the result registers, the floating-point result
// (popped only when `wantsFloat`, so that the FPU stack stays balanced) and how far the stack
// pointer ended from where the convention puts it: 0 for a callee that removed exactly what was
// pushed (`callerCleans` 0) or that left it alone (`callerCleans` 1). The stack pointer is reset
// in every case, so a wrong argument list cannot unbalance the caller.
//
// A structured-exception frame of the thunk's own catches an exception raised in the callee
// (an access violation through an address that a wrong type word made, say): the handler
// notes it and resumes at kexDllThunkRecover with the thunk's frame, which unlinks the callee's
// exception frames, resets the FPU and returns as usual.
struct KexDllOutcome {
    uint32_t eax;
    uint32_t edx;
    double st0;
    int32_t stackDelta;
    uint32_t exceptionCode;    // 0 = none
    uint32_t exceptionAddress;
};
static_assert(offsetof(KexDllOutcome, st0) == 8 && offsetof(KexDllOutcome, stackDelta) == 16 &&
                  offsetof(KexDllOutcome, exceptionCode) == 20,
              "the thunk writes these offsets");
extern "C" void kexDllThunk(void* entry, const uint32_t* slots, int32_t count,
                            int32_t callerCleans, KexDllOutcome* out, int32_t wantsFloat);
extern "C" void kexDllThunkRecover();
// Frame layout: 8(%ebp) entry, 12 slots, 16 count, 20 callerCleans, 24 out, 28 wantsFloat;
// -4..-12 saved ebx, esi, edi; -16 the handler and -20 the previous frame of the exception
// registration record at -20(%ebp).
asm(R"(
    .text
    .globl _kexDllThunk
    .def _kexDllThunk; .scl 2; .type 32; .endef
_kexDllThunk:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl $_kexDllExceptionHandler
    pushl %fs:0
    movl %esp, %fs:0
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    leal (,%ecx,4), %eax
    movl %esp, %edx
    subl %eax, %edx
    andl $15, %edx
    subl %edx, %esp
    movl %esp, %edi
    leal (%esi,%ecx,4), %eax
1:  testl %ecx, %ecx
    jz 2f
    subl $4, %eax
    pushl (%eax)
    decl %ecx
    jmp 1b
2:  movl %esp, %ebx
    call *8(%ebp)
    movl 24(%ebp), %ecx
    movl %eax, (%ecx)
    movl %edx, 4(%ecx)
    movl %esp, %eax
    subl %edi, %eax
    cmpl $0, 20(%ebp)
    je 3f
    movl %esp, %eax
    subl %ebx, %eax
3:  movl %eax, 16(%ecx)
    cmpl $0, 28(%ebp)
    je 4f
    fstpl 8(%ecx)
4:  movl -20(%ebp), %eax
    movl %eax, %fs:0
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl _kexDllThunkRecover
    .def _kexDllThunkRecover; .scl 2; .type 32; .endef
_kexDllThunkRecover:
    movl -20(%ebp), %eax
    movl %eax, %fs:0
    fninit
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

// The handler of the thunk's exception frame; `frame` is the registration record at
// -20(%ebp) of the thunk. Unwinding passes through; any exception is noted and the thunk
// resumes at its recovery code.
extern "C" EXCEPTION_DISPOSITION __cdecl kexDllExceptionHandler(EXCEPTION_RECORD* record,
                                                                 void* frame, CONTEXT* context,
                                                                 void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    const auto base = reinterpret_cast<uintptr_t>(frame) + 20; // the thunk's %ebp
    auto* out = *reinterpret_cast<KexDllOutcome**>(base + 24);
    out->exceptionCode = record->ExceptionCode ? record->ExceptionCode : 0xFFFFFFFFu;
    out->exceptionAddress =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
    context->Ebp = static_cast<DWORD>(base);
    context->Esp = static_cast<DWORD>(reinterpret_cast<uintptr_t>(frame));
    context->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&kexDllThunkRecover));
    return ExceptionContinueExecution;
}

namespace kex::builtins::dll {

namespace {

constexpr uint16_t kErrNotFound = 1299;      // Dll: DLL file not found
constexpr uint16_t kErrNotLoadable = 1300;   // Dll: File not loadable
constexpr uint16_t kErrEntry = 1301;         // DllCall: Bad Entrypoint name
constexpr uint16_t kErrName = 1369;          // DllCall: Invalid DllName as Param1
constexpr uint16_t kErrPunctuation = 1371;   // DllCall: Bad punctuation found
constexpr uint16_t kErrTooMany = 1372;       // DllCall: Too many parameters (max 2 + 15 args)
constexpr uint16_t kErrTooFew = 1373;        // DllCall: Must have at least 2 parameters
constexpr uint16_t kErrShort = 1375;         // Parameter cannot be forced to 'SHORT'
constexpr uint16_t kErrLong = 1376;          // Parameter cannot be forced to 'LONG'
constexpr uint16_t kErrReturnType = 1377;    // Return type invalid
constexpr uint16_t kErrParamType = 1378;     // Bad parm code
constexpr uint16_t kErrStack = 1379;         // Bad type list caused stack problems
constexpr uint16_t kErrColon = 1380;         // Missing ':' after type code
constexpr uint16_t kErrString = 1381;        // Param cannot be converted to string
constexpr uint16_t kErrException = 1564;     // DllCall: The called function raised an exception
constexpr uint16_t kErrDouble = 1745;        // Parameter cannot be forced to 'DOUBLE'
constexpr uint16_t kErrBinaryReturn = 3382;  // cannot accept lpbinary return
constexpr uint16_t kErrBadDllHandle = 3391;  // DllFree: Bad Dll handle passed
constexpr uint16_t kErrTooManyLoads = 2392;  // DllLoad: Too many open DllLoads.

constexpr int kMaxArguments = 15;

enum class Type { Word, Long, LpStr, LpWStr, LpBinary, LpNull, Double, Void };

struct TypeWord {
    const char* word;
    Type type;
};
constexpr TypeWord kTypeWords[] = {
    {"word", Type::Word},       {"long", Type::Long},         {"lpstr", Type::LpStr},
    {"lpwstr", Type::LpWStr},   {"lpbinary", Type::LpBinary}, {"lpnull", Type::LpNull},
    {"double", Type::Double},   {"void", Type::Void},
};

bool typeOf(const char* word, Type* type) {
    for (const TypeWord& t : kTypeWords) {
        std::size_t i = 0;
        while (t.word[i] && word[i] &&
               std::tolower(static_cast<unsigned char>(word[i])) == t.word[i])
            ++i;
        if (!t.word[i] && !word[i]) {
            *type = t.type;
            return true;
        }
    }
    return false;
}

bool tokenIs(const BDS* bds, int32_t id) {
    return bds->tok.tokenClass == core::kTokKeyword && bds->tok.delim_type == id;
}

// Evaluated values released when the call ends.
class Values {
public:
    // Room for every value a call can have, so that the pointers handed out stay valid.
    explicit Values(BDS* bds) : bds_(bds) { list_.reserve(kMaxArguments + 2); }
    ~Values() {
        for (core::Value& v : list_) core::valueRelease(bds_, &v);
    }
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;
    // Evaluates the expression at the current token into a new value.
    core::Value* evaluate() {
        if (list_.size() == list_.capacity()) {
            setError(bds_, kErrTooMany);
            return nullptr;
        }
        core::Value v;
        core::valueInitInt(&v, 0);
        v.flags = 0;
        list_.push_back(v);
        return core::evaluateExpression(bds_, &list_.back()) ? &list_.back() : nullptr;
    }

private:
    BDS* bds_;
    std::vector<core::Value> list_{};
};

// Reads "type : " at the current token; the current token is then the one after the colon.
// A return type may not be lpbinary (3382) or lpnull; an argument may not be void.
bool readTypeWord(BDS* bds, Type* type, bool isReturn) {
    const uint16_t badWord = isReturn ? kErrReturnType : kErrParamType;
    const bool word = bds->tok.tokenClass == core::kTokVariable ||
                      bds->tok.tokenClass == core::kTokKeyword;
    if (!word || !typeOf(bds->tok.token, type)) return setError(bds, badWord), false;
    if (isReturn && *type == Type::LpBinary) return setError(bds, kErrBinaryReturn), false;
    if (isReturn ? *type == Type::LpNull : *type == Type::Void)
        return setError(bds, badWord), false;
    if (!core::get_token(bds) || failed(bds)) return false;
    if (!tokenIs(bds, core::kwColon)) return setError(bds, kErrColon), false;
    return core::get_token(bds) && !failed(bds);
}

// The stack slots of the arguments, and the text they point at, kept alive for the call.
struct Arguments {
    std::vector<uint32_t> slots;
    std::vector<std::string> narrow; // reserved up front: their addresses must not move
    std::vector<std::u16string> wide;
    std::vector<int32_t> binaryHandles;
    int count = 0;
};

// Converts one argument value by its type word into stack slots.
bool pushArgument(Call& call, Type type, core::Value* v, Arguments* args) {
    BDS* bds = call.bds;
    auto address = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    // Numbers pass a null address to the text types; an array has no text to pass at all.
    const bool hasText = v->flags & (KEX_VF_STRING | KEX_VF_WIDE | KEX_VF_VARIANT);
    if ((type == Type::LpStr || type == Type::LpWStr) && (v->flags & KEX_VF_ARRAY))
        return call.fail(kErrString);
    switch (type) {
    case Type::Word:
    case Type::Long:
        if (!core::toInteger(bds, v, true)) return call.fail(type == Type::Word ? kErrShort : kErrLong);
        args->slots.push_back(type == Type::Word ? static_cast<uint32_t>(v->ival) & 0xFFFFu
                                                 : static_cast<uint32_t>(v->ival));
        return true;
    case Type::LpStr:
        if (!hasText) return args->slots.push_back(0), true;
        if (!(v->flags & KEX_VF_STRING) && !core::toText(bds, v)) return call.fail(kErrString);
        args->narrow.emplace_back(core::heapText(bds, v->str));
        args->slots.push_back(address(args->narrow.back().c_str()));
        return true;
    case Type::LpWStr:
        if (!hasText) return args->slots.push_back(0), true;
        if (!(v->flags & KEX_VF_WIDE) && !core::toWide(bds, v)) return call.fail(kErrString);
        args->wide.emplace_back(core::heapWide(bds, v->wstr));
        args->slots.push_back(address(args->wide.back().c_str()));
        return true;
    case Type::LpBinary: {
        if (!core::toInteger(bds, v, true)) return call.fail(binary::kErrBadHandle);
        binary::Buffer* b = binary::resolve(bds, v->ival);
        if (!b) return false;
        args->binaryHandles.push_back(v->ival);
        args->slots.push_back(address(b->data()));
        return true;
    }
    case Type::LpNull: args->slots.push_back(0); return true;
    case Type::Double: {
        if (!core::toFloat(bds, v) || !(v->flags & KEX_VF_FLOAT)) return call.fail(kErrDouble);
        uint32_t halves[2];
        std::memcpy(halves, &v->fval, 8);
        args->slots.push_back(halves[0]);
        args->slots.push_back(halves[1]);
        return true;
    }
    case Type::Void: break;
    }
    return call.fail(kErrParamType);
}

// A library named by text: a "?handle" of DllLoad, or a file found along the search path and
// loaded for this call only (freed by the destructor).
class Library {
public:
    ~Library() {
        if (owned_) FreeLibrary(module_);
    }
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool open(BDS* bds, const char* name);
    HMODULE get() const { return module_; }

private:
    HMODULE module_ = nullptr;
    bool owned_ = false;
};

// The DllLoad slot that holds `module`, or -1.
int loadedSlot(BDS* bds, HMODULE module) {
    for (int i = 0; i < kSmallHandleSlots; ++i)
        if (module && bds->smallHandles[i] == module) return i;
    return -1;
}

// Reads "?decimal" into a module handle; false when the text has another form.
bool parseLoadedHandle(const char* text, HMODULE* module) {
    if (text[0] != '?' || !text[1]) return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text + 1, &end, 10);
    if (*end || n == 0 || n > 0xFFFFFFFFull) return false;
    *module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(n));
    return true;
}

bool Library::open(BDS* bds, const char* name) {
    if (name[0] == '?') {
        if (!parseLoadedHandle(name, &module_) || loadedSlot(bds, module_) < 0) {
            setError(bds, kErrBadDllHandle);
            return false;
        }
        return true;
    }
    char path[MAX_PATH];
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const DWORD found = SearchPathA(nullptr, name, ".dll", MAX_PATH, path, nullptr);
    if (found == 0 || found >= MAX_PATH) {
        SetErrorMode(previousMode);
        setError(bds, kErrNotFound);
        return false;
    }
    module_ = LoadLibraryA(path);
    SetErrorMode(previousMode);
    if (!module_) {
        setError(bds, kErrNotLoadable);
        return false;
    }
    owned_ = true;
    return true;
}

// Reports a callee-cleans call whose stack pointer moved by `delta`: in a box, or to the host
// when errors go there as text (a box would wait for a person that a headless run lacks).
// Under ErrorMode(@off) the script asked for silence, and the report is left out like the
// error's own box.
void reportStack(BDS* bds, uint32_t before, int32_t delta) {
    if (bds->err.mode == kErrorOff) return;
    const uint32_t after = before + static_cast<uint32_t>(delta);
    char text[160];
    std::snprintf(text, sizeof text, "%s: %ld <%lx> %s: %ld <%lx>", "Old SP",
                  static_cast<long>(before), static_cast<unsigned long>(before), "New SP",
                  static_cast<long>(after), static_cast<unsigned long>(after));
    static const char kTitle[] = "NT DLLCall: Bad Parameter List";
    if (bds->err.consoleErrors) {
        const std::string line = std::string(kTitle) + ": " + text + "\n";
        frame::consoleErrorToHost(bds, line.c_str());
    } else if (!bds->settings.background) {
        MessageBoxA(static_cast<HWND>(bds->mainWindow), text, kTitle, MB_OK | MB_ICONSTOP);
    }
}

template <bool callerCleans> bool dllCall(Call& call) {
    BDS* bds = call.bds;
    Values values(bds);
    // Library.
    if (!core::get_token(bds) || failed(bds)) return false;
    if (tokenIs(bds, core::kwParenClose)) return call.fail(kErrTooFew);
    core::Value* library = values.evaluate();
    if (!library) return false;
    if (!(library->flags & KEX_VF_STRING) && !core::toText(bds, library)) return call.fail(kErrName);
    if (tokenIs(bds, core::kwParenClose)) return call.fail(kErrTooFew);
    if (!tokenIs(bds, core::kwComma)) return call.fail(kErrPunctuation);
    // Return type and entry name.
    if (!core::get_token(bds) || failed(bds)) return false;
    Type returnType;
    if (!readTypeWord(bds, &returnType, true)) return false;
    core::Value* entryName = values.evaluate();
    if (!entryName) return false;
    if (!(entryName->flags & KEX_VF_STRING) && !core::toText(bds, entryName))
        return call.fail(kErrEntry);
    // Arguments.
    Arguments args;
    args.narrow.reserve(kMaxArguments);
    args.wide.reserve(kMaxArguments);
    while (!tokenIs(bds, core::kwParenClose)) {
        if (!tokenIs(bds, core::kwComma)) return call.fail(kErrPunctuation);
        if (args.count == kMaxArguments) return call.fail(kErrTooMany);
        if (!core::get_token(bds) || failed(bds)) return false;
        Type type;
        if (!readTypeWord(bds, &type, false)) return false;
        core::Value* v = values.evaluate();
        if (!v) return false;
        if (!pushArgument(call, type, v, &args)) return false;
        ++args.count;
    }

    Library dll;
    if (!dll.open(bds, core::heapText(bds, library->str))) return false;
    void* entry = reinterpret_cast<void*>(GetProcAddress(dll.get(), core::heapText(bds, entryName->str)));
    if (!entry) return call.fail(kErrEntry);

    KexDllOutcome outcome{};
    SetLastError(0);
    uint32_t stackBefore;
    asm volatile("movl %%esp, %0" : "=r"(stackBefore));
    kexDllThunk(entry, args.slots.data(), static_cast<int32_t>(args.slots.size()),
                callerCleans ? 1 : 0, &outcome, returnType == Type::Double ? 1 : 0);
    bds->dllLastError = GetLastError();

    // Buffers handed over keep their EOD; their handles must still be valid (a callee cannot
    // free them, but the check keeps the rule of every buffer use).
    for (int32_t handle : args.binaryHandles)
        if (!binary::resolve(bds, handle)) return false;
    if (outcome.exceptionCode) {
        core::raiseWithDetail(bds, kErrException, "Exception %08lX at address %08lX",
                              static_cast<unsigned long>(outcome.exceptionCode),
                              static_cast<unsigned long>(outcome.exceptionAddress));
        return false;
    }
    if (!callerCleans && outcome.stackDelta != 0) {
        reportStack(bds, stackBefore, outcome.stackDelta);
        return call.fail(kErrStack);
    }
    switch (returnType) {
    case Type::Word: return call.returnInt(static_cast<int32_t>(outcome.eax & 0xFFFFu));
    case Type::Long: return call.returnInt(static_cast<int32_t>(outcome.eax));
    case Type::Double: return call.returnFloat(outcome.st0);
    case Type::LpStr: {
        const auto* s = reinterpret_cast<const char*>(static_cast<uintptr_t>(outcome.eax));
        return call.returnText(s ? s : "");
    }
    case Type::LpWStr: {
        const auto* s = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(outcome.eax));
        return call.returnWide(s ? s : u"");
    }
    default: return call.returnText("", 0);
    }
}

// ---- Loaded libraries ---------------------------------------------------------------------------

// DllLoad(file): loads the library for later calls; returns its handle text "?decimal".
bool dllLoad(Call& call) {
    BDS* bds = call.bds;
    int slot = 0;
    while (slot < kSmallHandleSlots && bds->smallHandles[slot]) ++slot;
    if (slot == kSmallHandleSlots) return call.fail(kErrTooManyLoads);
    const char* name = call.text(1);
    if (name[0] == '?') return call.fail(kErrNotFound);
    char path[MAX_PATH];
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const DWORD found = SearchPathA(nullptr, name, ".dll", MAX_PATH, path, nullptr);
    HMODULE module = found && found < MAX_PATH ? LoadLibraryA(path) : nullptr;
    SetErrorMode(previousMode);
    if (!found || found >= MAX_PATH) return call.fail(kErrNotFound);
    if (!module) return call.fail(kErrNotLoadable);
    bds->smallHandles[slot] = module;
    char text[16];
    std::snprintf(text, sizeof text, "?%lu",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(module)));
    return call.returnText(text);
}

// DllFree(handle text): frees a library that DllLoad loaded.
bool dllFree(Call& call) {
    HMODULE module = nullptr;
    const int slot = parseLoadedHandle(call.text(1), &module) ? loadedSlot(call.bds, module) : -1;
    if (slot < 0) return call.fail(kErrBadDllHandle);
    FreeLibrary(module);
    call.bds->smallHandles[slot] = nullptr;
    return call.returnInt(1);
}

bool dllLastError(Call& call) { return call.returnInt(static_cast<int32_t>(call.bds->dllLastError)); }

// ---- Windows --------------------------------------------------------------------------------------

template <typename Ch> struct WindowSearch {
    const Ch* prefix;
    std::size_t length;
    HWND found;
};

// Case-insensitive comparison of a title's start with the name, by the system's case rules.
BOOL CALLBACK matchTitleA(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch<char>*>(context);
    if (!IsWindowVisible(window)) return TRUE;
    char title[512];
    const int n = GetWindowTextA(window, title, sizeof title);
    if (n < static_cast<int>(search->length)) return TRUE;
    if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, title,
                       static_cast<int>(search->length), search->prefix,
                       static_cast<int>(search->length)) == CSTR_EQUAL) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK matchTitleW(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch<char16_t>*>(context);
    if (!IsWindowVisible(window)) return TRUE;
    wchar_t title[512];
    const int n = GetWindowTextW(window, title, 512);
    if (n < static_cast<int>(search->length)) return TRUE;
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, title,
                       static_cast<int>(search->length),
                       reinterpret_cast<LPCWSTR>(search->prefix),
                       static_cast<int>(search->length)) == CSTR_EQUAL) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Reads a window identifier "#WIN$ID#" + eight hex digits; false for any other text.
template <typename Ch> bool parseWindowId(text::View<Ch> name, HWND* window) {
    static const char kPrefix[] = "#WIN$ID#";
    constexpr int kPrefixLength = 8;
    if (name.n != kPrefixLength + 8) return false;
    for (int i = 0; i < kPrefixLength; ++i)
        if (static_cast<unsigned>(name[i]) != static_cast<unsigned char>(kPrefix[i])) return false;
    uint32_t value = 0;
    for (int i = kPrefixLength; i < name.n; ++i) {
        const unsigned c = static_cast<unsigned>(name[i]);
        const int digit = c >= '0' && c <= '9'   ? static_cast<int>(c - '0')
                          : c >= 'a' && c <= 'f' ? static_cast<int>(c - 'a' + 10)
                          : c >= 'A' && c <= 'F' ? static_cast<int>(c - 'A' + 10)
                                                 : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    *window = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
    return true;
}

// The window a name stands for: "" the interpreter's main window, a window identifier, else
// the first visible top-level window whose title starts with the name (case ignored). Null
// when there is none.
template <typename Ch> HWND windowNamed(Call& call) {
    const text::View<Ch> name = text::arg<Ch>(call, 1);
    if (name.n == 0) return static_cast<HWND>(call.bds->mainWindow);
    HWND window = nullptr;
    if (parseWindowId(name, &window)) return IsWindow(window) ? window : nullptr;
    WindowSearch<Ch> search{name.s, static_cast<std::size_t>(name.n), nullptr};
    if constexpr (sizeof(Ch) == 1) EnumWindows(matchTitleA, reinterpret_cast<LPARAM>(&search));
    else EnumWindows(matchTitleW, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// DllHwnd(window name): the window's handle as a number (0 when there is no such window).
bool dllHwnd(Call& call) {
    HWND w = call.arg[1].flags & KEX_VF_WIDE ? windowNamed<char16_t>(call) : windowNamed<char>(call);
    return call.returnInt(static_cast<int32_t>(reinterpret_cast<uintptr_t>(w)));
}

// DllHinst(window name): the module instance handle of the window's program (0 when none).
bool dllHinst(Call& call) {
    HWND w = call.arg[1].flags & KEX_VF_WIDE ? windowNamed<char16_t>(call) : windowNamed<char>(call);
    const LONG_PTR instance = w ? GetWindowLongPtrA(w, GWLP_HINSTANCE) : 0;
    return call.returnInt(static_cast<int32_t>(instance));
}

} // namespace

void releaseLoaded(BDS* bds) {
    for (Handle& slot : bds->smallHandles)
        if (slot) {
            FreeLibrary(static_cast<HMODULE>(slot));
            slot = nullptr;
        }
}

} // namespace kex::builtins::dll

namespace kex::builtins {

const Entry dllCallBuiltins[] = {
    {core::kwDllCall, binary::guardedCall<dll::dllCall<false>>},
    {core::kwDllCallCdecl, binary::guardedCall<dll::dllCall<true>>},
    {core::kwDllFree, binary::guardedCall<dll::dllFree>},
    {core::kwDllHInst, binary::guardedCall<dll::dllHinst>},
    {core::kwDllHwnd, binary::guardedCall<dll::dllHwnd>},
    {core::kwDllLastError, binary::guardedCall<dll::dllLastError>},
    {core::kwDllLoad, binary::guardedCall<dll::dllLoad>},
};
const std::size_t dllCallBuiltinCount = sizeof dllCallBuiltins / sizeof dllCallBuiltins[0];

} // namespace kex::builtins
