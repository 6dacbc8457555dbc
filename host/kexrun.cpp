// host/kexrun.cpp - kexrun.exe, the console host: loads kexcore.dll from its own folder, runs one
// script file with parameters, gives scripts StdOut/StdErr/StdIn, prints errors on standard
// error and exits with the run's error code. Uses the public headers only.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kex/kexhost.h"

namespace {

constexpr int kHostFailure = 1;             // kexrun itself could not run the script
constexpr int kCheckProblems = 2;           // --check found problems
constexpr DWORD kVariableCapacity = 4000;   // records in the variable table
constexpr DWORD kMaxScriptBytes = 256u << 20;

const char kUsage[] =
    "usage: kexrun [options] script.kex [parameters...]\n"
    "Runs a KEX script with kexcore.dll (taken from kexrun's own folder).\n"
    "Parameters become Param1, Param2... (Param0 holds their count).\n"
    "Options:\n"
    "  --boxes   show errors in message boxes instead of printing them on standard error\n"
    "  --stats   after the run, print its run time and the string heap's committed size on\n"
    "            standard error\n"
    "  --exit-code  after the run, print the full exit code on standard error (a shell that\n"
    "            runs kexrun through Wine sees only its low 8 bits)\n"
    "  --trace FILE  write a trace of every statement, call and error of the run to FILE\n"
    "            (*DEBUGDATA* sends it to the system debugger)\n"
    "  --step    stop before every statement in the DEBUG dialog (a display is needed)\n"
    "  --check   read the script and its includes without running it and report what is\n"
    "            wrong before a run (exit code 0 when clean, 2 when problems were found)\n"
    "  --help    show this text\n"
    "Exit code: the run's error code, 0 when the script ran cleanly; 1 when kexrun could not\n"
    "run the script at all.\n";

// ---- the library ---------------------------------------------------------------------------

struct Library {
    HMODULE module = nullptr;
    decltype(&DoDaDllInit) init = nullptr;
    decltype(&ProcessDaBatBuffer) run = nullptr;
    decltype(&DLLServices) services = nullptr;
};

template <typename T>
bool entry(HMODULE module, const char* name, T* out) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!*out) std::fprintf(stderr, "kexrun: kexcore.dll has no entry point %s\n", name);
    return *out != nullptr;
}

std::string ownFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    std::string folder(path, length);
    const auto slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

std::string systemMessage(DWORD code) {
    char text[512] = {};
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                        0, text, sizeof text, nullptr))
        std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(code));
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

bool loadLibrary(Library* lib) {
    const std::string path = ownFolder() + "kexcore.dll";
    lib->module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!lib->module) {
        std::fprintf(stderr, "kexrun: cannot load %s: %s\n", path.c_str(),
                     systemMessage(GetLastError()).c_str());
        return false;
    }
    return entry(lib->module, "DoDaDllInit", &lib->init) &&
           entry(lib->module, "ProcessDaBatBuffer", &lib->run) &&
           entry(lib->module, "DLLServices", &lib->services);
}

// ---- console output ------------------------------------------------------------------------

// Writes single-byte text of the ANSI code page: to a console as wide text (so the console's
// own code page does not garble it), to a file or pipe as it is.
void writeText(HANDLE handle, const char* text, size_t length) {
    if (!handle || handle == INVALID_HANDLE_VALUE || length == 0) return;
    DWORD mode, written;
    if (GetConsoleMode(handle, &mode)) {
        const int wide = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
        if (wide > 0) {
            std::vector<wchar_t> buffer(static_cast<size_t>(wide));
            MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), buffer.data(), wide);
            WriteConsoleW(handle, buffer.data(), static_cast<DWORD>(wide), &written, nullptr);
            return;
        }
    }
    WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr);
}

void writeLine(HANDLE handle, const std::string& text) {
    std::string line = text;
    line += "\r\n";
    writeText(handle, line.data(), line.size());
}

// ---- host functions ------------------------------------------------------------------------

enum HostFunction : uint32_t { kStdOut, kStdErr, kStdIn, kStdInAtEnd, kHostFunctionCount };

KexKeywordRow makeRow(uint32_t index, const char* name, uint32_t required) {
    KexKeywordRow row{};
    row.id = KEX_PARENTSTART + index;
    row.cls = KEX_KW_FUNCTION;
    row.argTypes[0] = required ? KEX_ARG_STRING : 0;
    row.signature = required;
    row.nameLength = static_cast<uint16_t>(std::strlen(name));
    std::strncpy(row.name, name, sizeof row.name - 1);
    return row;
}

// The host function table: keyword rows with lower-case names, ended by a row of name length 0.
KexKeywordRow gHostTable[kHostFunctionCount + 1];

void buildHostTable() {
    gHostTable[kStdOut] = makeRow(kStdOut, "stdout", 1);
    gHostTable[kStdErr] = makeRow(kStdErr, "stderr", 1);
    gHostTable[kStdIn] = makeRow(kStdIn, "stdin", 0);
    gHostTable[kStdInAtEnd] = makeRow(kStdInAtEnd, "stdinatend", 0);
    gHostTable[kHostFunctionCount] = KexKeywordRow{};
}

bool gInputEnded = false;

// Reads one line from standard input without its line end; false at the end of the input.
bool readInputLine(std::string* line) {
    line->clear();
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (gInputEnded || !input || input == INVALID_HANDLE_VALUE) {
        gInputEnded = true;
        return false;
    }
    bool any = false;
    for (;;) {
        char c;
        DWORD got = 0;
        if (!ReadFile(input, &c, 1, &got, nullptr) || got == 0) {
            gInputEnded = true;
            break;
        }
        any = true;
        if (c == '\n') break;
        line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

// The text of an argument as the library hands it over: string fields hold text addresses.
// The rows of StdOut and StdErr declare a text argument, so the library has already turned a
// number into the text that `:` makes of it (with the run's Decimals setting) and refused an
// array with 3056.
std::string argumentText(const KexValue& v) {
    if ((v.flags & KEX_VF_STRING) && v.str)
        return reinterpret_cast<const char*>(static_cast<uintptr_t>(v.str));
    if ((v.flags & KEX_VF_WIDE) && v.wstr) {
        const auto* wide = reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(v.wstr));
        const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (size <= 1) return std::string();
        std::string text(static_cast<size_t>(size), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide, -1, &text[0], size, nullptr, nullptr);
        text.resize(static_cast<size_t>(size - 1));
        return text;
    }
    return std::string();
}

long reportError(KexResultCallback result, void* context, const char* text) {
    if (result) {
        KexValue v{};
        v.flags = KEX_VF_STRING;
        v.str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
        result(-1, 0, context, &v);
    }
    return -1;
}

long returnInteger(KexResultCallback result, void* context, int32_t n) {
    KexValue v{};
    v.flags = KEX_VF_INT;
    v.ival = n;
    if (result) result(0, 0, context, &v);
    return 0;
}

long returnText(KexResultCallback result, void* context, const std::string& text) {
    KexValue v{};
    v.flags = KEX_VF_STRING;
    v.str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text.c_str()));
    if (result) result(0, 0, context, &v);
    return 0;
}

long KEX_CALL hostCallback(HWND, HINSTANCE, DWORD magic, long function, KexResultCallback result,
                           void* context, void*, void* args, long count, void*) {
    if (magic != KEX_CALL_MAGIC) return -1;
    if (function < 0) {
        // Console error mode: the library hands over the whole error report.
        if (function == KEX_NOTIFY_CONSOLE_ERROR && args && count > 0)
            writeText(GetStdHandle(STD_ERROR_HANDLE), static_cast<const char*>(args),
                      static_cast<size_t>(count));
        return 0; // other notifications need nothing from a console host
    }
    const long index = function - KEX_PARENTSTART;
    const auto* values = static_cast<const KexValue*>(args);
    switch (index) {
    case kStdOut:
    case kStdErr: {
        if (!values || count < 1)
            return reportError(result, context, "1000: StdOut/StdErr: the text argument is missing");
        const std::string text = argumentText(values[0]);
        writeLine(GetStdHandle(index == kStdOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), text);
        return returnInteger(result, context, static_cast<int32_t>(text.size()));
    }
    case kStdIn: {
        static std::string line; // must outlive the call: the library copies it afterwards
        readInputLine(&line);
        return returnText(result, context, line);
    }
    case kStdInAtEnd:
        return returnInteger(result, context, gInputEnded ? 1 : 0);
    default:
        return reportError(result, context, "1000: kexrun: no such host function");
    }
}

// ---- Ctrl+C --------------------------------------------------------------------------------

Library* gLibrary = nullptr;
HGLOBAL gInstance = nullptr;
volatile LONG gStopRequests = 0;

// The first Ctrl+C asks the running script to stop (as Ctrl+Break would); a second one ends
// kexrun the usual way.
BOOL WINAPI consoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (InterlockedIncrement(&gStopRequests) > 1 || !gLibrary || !gInstance) return FALSE;
    gLibrary->services(gInstance, KEX_SVC_TERMINATE, nullptr, nullptr, 0, 0);
    return TRUE;
}

// ---- the script ----------------------------------------------------------------------------

// Reads the whole file into a movable block, followed by two zero bytes (a NUL for single-byte
// and for UTF-16 text).
HGLOBAL readScript(const std::wstring& widePath, const char* path) {
    HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "kexrun: cannot open script %s: %s\n", path,
                     systemMessage(GetLastError()).c_str());
        return nullptr;
    }
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    HGLOBAL block = nullptr;
    if (size == INVALID_FILE_SIZE || high != 0 || size > kMaxScriptBytes) {
        std::fprintf(stderr, "kexrun: script %s is too large\n", path);
    } else if (!(block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + 2))) {
        std::fprintf(stderr, "kexrun: not enough memory for script %s\n", path);
    } else {
        auto* text = static_cast<char*>(GlobalLock(block));
        DWORD got = 0;
        const bool ok = text && ReadFile(file, text, size, &got, nullptr) && got == size;
        if (text) GlobalUnlock(block);
        if (!ok) {
            std::fprintf(stderr, "kexrun: cannot read script %s: %s\n", path,
                         systemMessage(GetLastError()).c_str());
            GlobalFree(block);
            block = nullptr;
        }
    }
    CloseHandle(file);
    return block;
}

// Wide text in the ANSI code page, the library's single-byte text: a character that the code
// page cannot hold becomes its closest equivalent or its default character ("?"). `lossless`,
// when given, tells whether every character survived.
std::string toAnsi(const std::wstring& wide, bool* lossless = nullptr) {
    if (lossless) *lossless = true;
    if (wide.empty()) return std::string();
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr,
                                         nullptr);
    if (size <= 0) {
        if (lossless) *lossless = false;
        return std::string();
    }
    std::string text(static_cast<size_t>(size), '\0');
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, &text[0], size, nullptr, &usedDefault);
    if (lossless) {
        // A best-fit replacement is no default character but still changes the text: compare
        // the way back.
        const int back = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
        std::wstring again(static_cast<size_t>(back > 0 ? back : 0), L'\0');
        if (back > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), size, &again[0], back);
        *lossless = !usedDefault && again == wide;
    }
    return text;
}

// The script's full path as the library is to see it, in the ANSI code page. A path that the
// code page cannot spell is given in its short (8.3) form, which every file system that
// makes short names spells in plain ASCII, so that the library's own file access (#include
// beside the script, error reports) reaches the same file.
std::string libraryPath(const std::wstring& fullPath) {
    bool lossless = true;
    std::string ansi = toAnsi(fullPath, &lossless);
    if (lossless) return ansi;
    wchar_t shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameW(fullPath.c_str(), shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return ansi;
    const std::string shortAnsi = toAnsi(std::wstring(shortPath, length), &lossless);
    return lossless ? shortAnsi : ansi;
}

// Joins the parameters into one string that the library splits back exactly: a parameter with
// blanks or quotes (or an empty one) is double-quoted with its double quotes doubled.
// Parameters arrive as wide text and go to the library in the ANSI code page.
std::string joinParameters(int count, wchar_t** parameters) {
    std::string joined;
    for (int i = 0; i < count; ++i) {
        const std::string p = toAnsi(parameters[i]);
        if (!joined.empty()) joined += ' ';
        if (!p.empty() && p.find_first_of(" \t\"'`") == std::string::npos) {
            joined += p;
            continue;
        }
        joined += '"';
        for (char c : p) {
            if (c == '"') joined += '"';
            joined += c;
        }
        joined += '"';
    }
    return joined;
}

struct Blocks {
    HGLOBAL instance = nullptr;
    HGLOBAL variables = nullptr;
    void* heap = nullptr;
    HGLOBAL script = nullptr;
    ~Blocks() {
        if (script) GlobalFree(script);
        if (heap) VirtualFree(heap, 0, MEM_RELEASE);
        if (variables) GlobalFree(variables);
        if (instance) GlobalFree(instance);
    }
};

// Bytes committed in the string heap's reserved region: the library commits more of it as the
// heap grows, so this is the heap's high-water mark.
SIZE_T committedBytes(void* base) {
    SIZE_T committed = 0;
    auto* at = static_cast<char*>(base);
    char* const end = at + KEX_HEAP_RESERVE;
    MEMORY_BASIC_INFORMATION info;
    while (at < end && VirtualQuery(at, &info, sizeof info) == sizeof info &&
           info.AllocationBase == base && info.RegionSize > 0) {
        if (info.State == MEM_COMMIT) committed += info.RegionSize;
        at = static_cast<char*>(info.BaseAddress) + info.RegionSize;
    }
    return committed;
}

// --stats: one line on standard error, after the script's own output. Its form is fixed so
// that the benchmark runner can read it.
void printStats(double runMilliseconds, void* heap) {
    std::fflush(stdout);
    std::fprintf(stderr, "kexrun stats: run %.3f ms, string heap committed %lu bytes\n",
                 runMilliseconds, static_cast<unsigned long>(committedBytes(heap)));
    std::fflush(stderr);
}

double elapsedMilliseconds(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

// What the command line asks of the run.
struct RunOptions {
    bool boxes = false;
    bool stats = false;
    std::string traceFile; // --trace
    bool step = false;     // --step
    bool check = false;    // --check
};

// Runs the calling order of the library from the interface check to the release.
int runScript(Library& lib, const wchar_t* scriptArg, int parameterCount, wchar_t** parameters,
              const RunOptions& options) {
    const bool boxes = options.boxes;
    const bool stats = options.stats;
    if (lib.init(nullptr, nullptr, KEX_INTERFACE_VERSION << 8, KEX_INIT_CHECK_VERSION, 0, nullptr,
                 nullptr) != KEX_INTERFACE_OK) {
        std::fprintf(stderr, "kexrun: kexcore.dll speaks another interface version\n");
        return kHostFailure;
    }
    Blocks blocks;
    blocks.instance = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
    if (!blocks.instance) {
        std::fprintf(stderr, "kexrun: not enough memory for the interpreter instance\n");
        return kHostFailure;
    }
    const HINSTANCE self = GetModuleHandleA(nullptr);
    const long recordSize = lib.init(nullptr, blocks.instance, 0, KEX_INIT_INSTANCE,
                                     static_cast<DWORD>(reinterpret_cast<uintptr_t>(self)),
                                     nullptr, nullptr);
    if (recordSize <= 0) {
        std::fprintf(stderr, "kexrun: kexcore.dll could not set up an instance\n");
        return kHostFailure;
    }
    blocks.variables = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                   static_cast<SIZE_T>(recordSize) * kVariableCapacity);
    blocks.heap = VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE);
    if (!blocks.variables || !blocks.heap ||
        !VirtualAlloc(blocks.heap, KEX_HEAP_INITIAL, MEM_COMMIT, PAGE_READWRITE)) {
        std::fprintf(stderr, "kexrun: not enough memory for variables and strings\n");
        return kHostFailure;
    }
    if (!lib.init(nullptr, blocks.instance,
                  static_cast<DWORD>(reinterpret_cast<uintptr_t>(blocks.variables)),
                  KEX_INIT_VARIABLES, kVariableCapacity, nullptr, nullptr) ||
        !lib.init(nullptr, blocks.instance,
                  static_cast<DWORD>(reinterpret_cast<uintptr_t>(blocks.heap)),
                  KEX_INIT_STRING_HEAP, KEX_HEAP_INITIAL, nullptr, nullptr)) {
        std::fprintf(stderr, "kexrun: kexcore.dll refused the variable table or string heap\n");
        lib.init(nullptr, blocks.instance, 0, KEX_INIT_RELEASE, 0, nullptr, nullptr);
        return kHostFailure;
    }

    int exitCode = kHostFailure;
    wchar_t widePath[MAX_PATH];
    const DWORD pathLength = GetFullPathNameW(scriptArg, MAX_PATH, widePath, nullptr);
    char fullPath[MAX_PATH] = {};
    if (pathLength > 0 && pathLength < MAX_PATH) {
        const std::string path = libraryPath(std::wstring(widePath, pathLength));
        std::strncpy(fullPath, path.c_str(), MAX_PATH - 1);
    }
    if (pathLength == 0 || pathLength >= MAX_PATH || !fullPath[0]) {
        std::fprintf(stderr, "kexrun: script path too long: %s\n",
                     toAnsi(scriptArg).c_str());
    } else if ((blocks.script = readScript(std::wstring(widePath, pathLength), fullPath)) !=
               nullptr) {
        char product[] = "kexrun (KEX console host)";
        lib.services(blocks.instance, KEX_SVC_HOST_TEXTS, product, nullptr, 0, 0);
        lib.services(blocks.instance, KEX_SVC_SCRIPT_PATH, fullPath, nullptr, 0, 0);
        lib.services(blocks.instance, KEX_SVC_CONSOLE_ERRORS, nullptr, nullptr, boxes ? 0 : 1, 0);
        // #include lines are expanded when the script is loaded (with file and line markers
        // for error reports); one that only a %substitution% produces becomes a Call.
        lib.services(blocks.instance, KEX_SVC_PREPROCESS_FLAGS, nullptr, nullptr, 3, 0);
        if (options.check) {
            const long problems = lib.services(
                blocks.instance, KEX_SVC_CHECK, fullPath, gHostTable,
                0, static_cast<long>(reinterpret_cast<uintptr_t>(&hostCallback)));
            lib.init(nullptr, blocks.instance, 0, KEX_INIT_RELEASE, 0, nullptr, nullptr);
            if (problems) std::fprintf(stderr, "kexrun: %ld problem%s found\n", problems,
                                       problems == 1 ? "" : "s");
            return problems ? kCheckProblems : 0;
        }
        if (!options.traceFile.empty() || options.step) {
            std::string traceFile = options.traceFile;
            lib.services(blocks.instance, KEX_SVC_DEBUG, traceFile.empty() ? nullptr : &traceFile[0],
                         nullptr, traceFile.empty() ? 0 : 1, options.step ? 1 : 0);
        }
        std::string joined = joinParameters(parameterCount, parameters);
        lib.services(blocks.instance, KEX_SVC_PARAMETERS, &joined[0], nullptr, 0, 0);

        gInstance = blocks.instance;
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        const long ran = lib.run(nullptr, blocks.instance, blocks.script, hostCallback, gHostTable);
        const double runMilliseconds = elapsedMilliseconds(start);
        const long code = lib.services(blocks.instance, KEX_SVC_LAST_ERROR, nullptr, nullptr, 0, 0);
        gInstance = nullptr;
        if (stats) printStats(runMilliseconds, blocks.heap);
        if (!ran) {
            std::fprintf(stderr, "kexrun: kexcore.dll did not run %s\n", fullPath);
            exitCode = code ? static_cast<int>(code) : kHostFailure;
        } else {
            exitCode = static_cast<int>(code);
        }
    }
    lib.init(nullptr, blocks.instance, 0, KEX_INIT_RELEASE, 0, nullptr, nullptr);
    return exitCode;
}

} // namespace

// The command line is taken as wide text, so that a script whose name the ANSI code page
// cannot spell still opens.
int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) {
        std::fprintf(stderr, "kexrun: cannot read the command line\n");
        return kHostFailure;
    }
    struct FreeArguments {
        wchar_t** list;
        ~FreeArguments() { LocalFree(list); }
    } freeArguments{argv};

    RunOptions options;
    bool printExitCode = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--boxes") {
            options.boxes = true;
        } else if (option == L"--stats") {
            options.stats = true;
        } else if (option == L"--check") {
            options.check = true;
        } else if (option == L"--step") {
            options.step = true;
        } else if (option == L"--trace") {
            if (i + 1 >= argc || !argv[i + 1][0]) {
                std::fprintf(stderr, "kexrun: --trace needs a file name\n%s", kUsage);
                return kHostFailure;
            }
            options.traceFile = toAnsi(argv[++i]);
        } else if (option == L"--exit-code") {
            printExitCode = true;
        } else if (option == L"--help" || option == L"-h" || option == L"/?") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == L"--") {
            ++i;
            break;
        } else if (option.size() > 1 && option[0] == L'-' && option[1] == L'-') {
            std::fprintf(stderr, "kexrun: unknown option %s\n%s", toAnsi(option).c_str(), kUsage);
            return kHostFailure;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fputs(kUsage, stderr);
        return kHostFailure;
    }
    int code = kHostFailure;
    Library lib;
    if (loadLibrary(&lib)) {
        buildHostTable();
        gLibrary = &lib;
        SetConsoleCtrlHandler(consoleControl, TRUE);
        std::fflush(stdout);
        code = runScript(lib, argv[i], argc - i - 1, argv + i + 1, options);
        SetConsoleCtrlHandler(consoleControl, FALSE);
        gLibrary = nullptr;
        FreeLibrary(lib.module);
    }
    // The whole number, whatever part of it reaches the caller: a shell under Wine sees only
    // the low 8 bits, and 1 when those are all 0.
    if (printExitCode) std::fprintf(stderr, "kexrun: exit code %d\n", code);
    std::fflush(stderr);
    return code;
}
