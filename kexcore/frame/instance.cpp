// kexcore/frame/instance.cpp - DoDaDllInit: interface check, instance defaults, variable table
// and string heap attachment, instance release; process-wide system flags and window classes;
// the ProcessDaBatBuffer entry.
#include "frame/instance.h"
#include "frame/user_functions.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "automation/automation.h"
#include "builtins/dispatcher.h"
#include "core/error_detail.h"
#include "core/line_cache.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "core/variables.h"
#include "extenders/extenders.h"
#include "frame/messages.h"
#include "frame/module.h"
#include "frame/pump.h"
#include "kex/kexhost.h"

namespace kex::frame {

static_assert(sizeof(BDS) <= KEX_INSTANCE_SIZE, "the instance record must fit the host's block");
static_assert(kVariableRecordSize == 76, "variable records are 76 bytes");

namespace {

// ---- process-wide state ------------------------------------------------------------------

OsInfo gOs{};
SystemEntries gEntries{};
bool gClassesRegistered = false;
char gPopupSuffix[64];
char gItemSuffix[64];

// The busy guard of DoDaDllInit. The counter is taken with an atomic exchange (a plain counter
// lets two threads pass together), and the thread that holds it may enter again: mode 99 pumps
// messages, and a host window procedure that initialises or releases another instance from
// there must not wait for itself for ever.
volatile LONG gBusy = 0;
DWORD gBusyThread = 0;
int gBusyDepth = 0;

class BusyGuard {
public:
    BusyGuard() {
        const DWORD self = GetCurrentThreadId();
        if (gBusyThread == self) {
            ++gBusyDepth;
            return;
        }
        while (InterlockedCompareExchange(&gBusy, 1, 0) != 0) Sleep(50);
        gBusyThread = self;
        gBusyDepth = 1;
    }
    ~BusyGuard() {
        if (--gBusyDepth == 0) {
            gBusyThread = 0;
            InterlockedExchange(&gBusy, 0);
        }
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

void readOsInfo() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    gOs.major = version.dwMajorVersion;
    gOs.minor = version.dwMinorVersion;
    gOs.build = version.dwBuildNumber & 0xFFFF;
    gOs.nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    if (!gOs.nt) {
        gOs.consumerFirst = gOs.minor == 0;
        gOs.consumerSecond = gOs.minor == 10;
        gOs.consumerThird = gOs.minor == 90;
        gOs.consumerOldBuild = gOs.build < 1001;
    } else {
        gOs.nt4 = gOs.major >= 4;
        gOs.nt5Minor = gOs.major >= 5 && (gOs.major > 5 || gOs.minor != 0);
        gOs.nt6 = gOs.major >= 6;
    }
    // Looked up by name: a system without the function is not emulating anything.
    using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64 = reinterpret_cast<IsWow64Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    BOOL wow = FALSE;
    gOs.wow64 = isWow64 && isWow64(GetCurrentProcess(), &wow) && wow;
    gOs.dbcs = GetSystemMetrics(SM_DBCSENABLED) != 0;

    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!gOs.nt) {
        SystemEntries e{};
        e.createToolhelp32Snapshot = GetProcAddress(kernel, "CreateToolhelp32Snapshot");
        e.process32First = GetProcAddress(kernel, "Process32First");
        e.process32Next = GetProcAddress(kernel, "Process32Next");
        e.module32First = GetProcAddress(kernel, "Module32First");
        e.module32Next = GetProcAddress(kernel, "Module32Next");
        // All five or none: a partial set would fail half-way through a walk.
        if (e.createToolhelp32Snapshot && e.process32First && e.process32Next &&
            e.module32First && e.module32Next) {
            gEntries.createToolhelp32Snapshot = e.createToolhelp32Snapshot;
            gEntries.process32First = e.process32First;
            gEntries.process32Next = e.process32Next;
            gEntries.module32First = e.module32First;
            gEntries.module32Next = e.module32Next;
        }
    }
    if (HMODULE user = GetModuleHandleA("user32.dll"))
        gEntries.blockInput = GetProcAddress(user, "BlockInput");
    if (gOs.wow64) {
        if (HMODULE advapi = LoadLibraryA("advapi32.dll"))
            gEntries.regDeleteKeyExA = GetProcAddress(advapi, "RegDeleteKeyExA");
    }
    gOs.known = true;
}

// The media notification window: nothing to do until the media family uses it.
LRESULT CALLBACK notifyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Registers a class of this library with the arrow cursor, through RegisterClassA or
// RegisterClassW (`reg`) with a name of the matching width.
template <typename WndClass, typename Ch>
ATOM registerWith(ATOM(WINAPI* reg)(const WndClass*), const Ch* name, WNDPROC procedure,
                  int windowExtra) {
    WndClass wc{};
    wc.lpfnWndProc = procedure;
    wc.cbWndExtra = windowExtra;
    wc.hInstance = libraryModule();
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = name;
    return reg(&wc);
}

// Registers one class; "class already exists" (1410) counts as success.
bool registerClass(bool wide, const char* name, WNDPROC procedure, int windowExtra) {
    ATOM atom;
    if (wide) {
        wchar_t wideName[16];
        MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 16);
        atom = registerWith(RegisterClassW, wideName, procedure, windowExtra);
    } else {
        atom = registerWith(RegisterClassA, name, procedure, windowExtra);
    }
    return atom != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The three dialog classes run the system's dialog procedure; the dialog engine gives each
// dialog its own procedure when it creates one.
bool registerWindowClasses() {
    return registerClass(false, kNotifyClass, notifyWindowProc, 0) &&
           registerClass(false, kDialogClass, DefDlgProcA, kDialogWindowExtra) &&
           registerClass(false, kDialogClass2, DefDlgProcA, kDialogWindowExtra) &&
           registerClass(gOs.nt, kDialogClass3, gOs.nt ? DefDlgProcW : DefDlgProcA,
                         kDialogWindowExtra);
}

// First mode 1 of the process: system facts, menu suffixes, window classes.
bool firstCallSetup() {
    if (!gOs.known) {
        readOsInfo();
        loadMessage(nullptr, 730, gPopupSuffix, sizeof gPopupSuffix);
        loadMessage(nullptr, 731, gItemSuffix, sizeof gItemSuffix);
    }
    if (!gClassesRegistered) gClassesRegistered = registerWindowClasses();
    return gClassesRegistered;
}

// A seed from the current time modulo the tick count; a seed of exactly 1 is drawn again.
uint32_t drawRandomSeed() {
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD ticks = GetTickCount();
        if (ticks == 0) ticks = 1;
        const uint32_t seed = static_cast<uint32_t>(std::time(nullptr)) % ticks;
        if (seed != 1) return seed;
        Sleep(1);
    }
    return 2;
}

int stockFontHeight() {
    HDC dc = GetDC(nullptr);
    if (!dc) return 16;
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRICA metric{};
    const int height = GetTextMetricsA(dc, &metric) ? metric.tmHeight : 16;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return height;
}

// ---- the modes -----------------------------------------------------------------------------

long checkVersion(DWORD value) {
    if (((value >> 8) & 0xFF) == kInterfaceVersion) return kInterfaceOk;
    MessageBoxA(GetFocus(), "Version Interface Incompatible", "DLL mismatch", MB_SETFOREGROUND);
    return 0;
}

// The IntControl settings as a new instance has them. The foreground methods depend on the
// system: 5 and 4 on NT-family systems of version 5 or later, 3 and 3 on the older consumer
// family, else 0 and 0.
void fillSettingDefaults(RunSettings* s) {
    std::memset(s, 0, sizeof *s);
    s->listDelimiter = '\t';
    s->listDelimiterWide = u'\t';
    s->keyDelay = 25;
    s->readShareMode = 1;
    s->writeShareMode = 0;
    s->fourDigitYear = 1;
    s->idleBeforeKeys = 1;
    s->consoleKeysDirect = 1;
    s->findRetries = 9;
    s->lineTerminator = 1;
    if (gOs.nt && gOs.major >= 5) {
        s->foregroundMethod = 5;
        s->ownForegroundMethod = 4;
    } else if (!gOs.nt) {
        s->foregroundMethod = 3;
        s->ownForegroundMethod = 3;
    }
    s->lastExitCode = 99999;
    s->readBufferSize = -2;
    s->restoreDelay = 100;
    s->foundDelay = 500;
    s->idleWaitMs = 10000;
    s->ddeTimeout = 3000;
    s->reserved[0] = 21;
    s->reserved[1] = 30;
    s->reserved[2] = 35;
    s->dialogCloseResult = 1;
}

void fillDefaults(BDS* bds, DWORD hostModule) {
    bds->err.mode = kErrorCancel;
    fillSettingDefaults(&bds->settings);
    bds->hotKeyDelay = 100;
    bds->sounds = os::settingsInt("MAIN", "Sounds", 0);
    bds->prettyDialogs = os::settingsInt("MAIN", "PrettyDialogs", 1);
    bds->waitCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    bds->arrowCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    bds->fontHeight = stockFontHeight();

    std::memset(bds->files, 0, sizeof bds->files);
    std::memset(bds->handles, 0, sizeof bds->handles);
    std::memset(bds->smallHandles, 0, sizeof bds->smallHandles);
    std::memset(bds->stack, 0, sizeof bds->stack);
    bds->depth = 0;
    std::memset(bds->frames, 0, sizeof bds->frames);
    bds->activeFrame = 0;
    std::memset(bds->udfs, 0, sizeof bds->udfs);
    std::memset(bds->udfBlocks, 0, sizeof bds->udfBlocks);
    bds->udfCount = 0;
    bds->udfBlockCount = 0;
    bds->assignSlot = core::kNoSlot;
    bds->appendSlot = core::kNoSlot;
    bds->resultSlot = core::kNoSlot;
    bds->runningFunction = kNoFunction;
    bds->singleIfOutcome = -1;
    bds->decimals = -1;
    bds->codePage = os::kAnsiCodePage;

    bds->randomSeed = drawRandomSeed();
    bds->hostModule = reinterpret_cast<Handle>(static_cast<uintptr_t>(hostModule));
    // The counter names of the process built-ins are looked up by that family on first use.
    bds->initMagic = kInstanceMagic;
}

long initInstance(HGLOBAL instance, DWORD hostModule) {
    if (!firstCallSetup()) return 0;
    InstanceLock bds(instance, false);
    if (bds) fillDefaults(bds.get(), hostModule);
    return kVariableRecordSize;
}

// Height of a default-placed overlapped window: the bottom edge of a hidden one.
int defaultWindowHeight() {
    HWND probe = CreateWindowExA(0, kNotifyClass, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 libraryModule(), nullptr);
    if (!probe) return GetSystemMetrics(SM_CYFULLSCREEN);
    RECT rect{};
    GetWindowRect(probe, &rect);
    DestroyWindow(probe);
    return rect.bottom;
}

long attachVariables(HWND window, HGLOBAL instance, DWORD tableHandle, DWORD capacity) {
    InstanceLock bds(instance);
    HGLOBAL table = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(tableHandle));
    if (!bds || !table) return 0;
    auto* locked = static_cast<KexVariable*>(GlobalLock(table));
    if (!locked) return 0;
    // Never trust the capacity beyond the block: records past its end would be written.
    SIZE_T fits = GlobalSize(table) / sizeof(KexVariable);
    if (fits > 0xFFFF) fits = 0xFFFF;
    const uint16_t records = static_cast<uint16_t>(capacity < fits ? capacity : fits);
    long result = 0;
    if (records >= 1 && core::varsAttach(bds.get(), table, locked, records)) result = 1;
    bds->vars = nullptr;
    bds->frames[0].table = nullptr;
    GlobalUnlock(table);
    if (!result) return 0;
    bds->mainWindow = window;
    bds->ownerWindow = ownerOf(window);
    bds->defaultWindowHeight = defaultWindowHeight();
    return 1;
}

// Sets "=X:" to the current directory of drive X, the per-drive variable that shells read.
void setDriveDirectoryVariable() {
    char directory[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
    if (length < 2 || length >= MAX_PATH || directory[1] != ':') return;
    char drive = directory[0];
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    const char name[4] = {'=', drive, ':', 0};
    SetEnvironmentVariableA(name, directory);
}

long attachHeap(HGLOBAL instance, DWORD base, DWORD size) {
    InstanceLock bds(instance);
    auto* heap = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(base));
    if (!bds || !heap) return 0;
    // The heap grows through the rest of the host's reservation when `heap` starts one.
    if (!core::heapFormat(bds.get(), heap, size)) return 0;
    setDriveDirectoryVariable();
    return 1;
}

long releaseInstance(HGLOBAL instance, char* callback) {
    InstanceLock bds(instance);
    if (!bds) return 0;
    bds->hostCallback = callback;

    // Extender libraries: each gets its end-of-run call and is unloaded; its rows leave the
    // process table.
    extenders::releaseExtenders(bds.get());

    // Values held by variables (strings, array references, automation objects), in the
    // tables of function calls that never ended first, then in the host's table.
    {
        VariableTableLock table(bds.get());
        if (table) {
            core::framesReleaseAll(bds.get());
            core::varsReleaseAll(bds.get());
        }
    }
    // With its objects released, the instance's use of COM ends.
    automation::releaseInstance(bds.get());

    // User-defined function bodies and their records, and the tokens remembered of lines.
    releaseUserFunctions(bds.get());
    core::lineCacheRelease(bds.get());

    // Binary buffers, DllLoad libraries, open files, pipes, DDE conversations, registry keys.
    builtins::releaseInstanceResources(bds.get());

    core::clearErrorDetail(bds.get());
    if (gEntries.blockInput) reinterpret_cast<BOOL(WINAPI*)(BOOL)>(
        reinterpret_cast<void*>(gEntries.blockInput))(FALSE);
    for (int i = 0; i < 5; ++i) pumpMessages(bds.get());

    bds->initMagic = 0;
    return 1;
}

} // namespace

// ---- public ----------------------------------------------------------------------------------

const OsInfo& osInfo() { return gOs; }
const SystemEntries& systemEntries() { return gEntries; }
const char* popupMenuSuffix() { return gPopupSuffix; }
const char* menuItemSuffix() { return gItemSuffix; }

void unregisterWindowClasses() {
    if (!gClassesRegistered) return;
    HINSTANCE module = libraryModule();
    UnregisterClassA(kNotifyClass, module);
    UnregisterClassA(kDialogClass, module);
    UnregisterClassA(kDialogClass2, module);
    UnregisterClassW(L"kx0wcdl3", module);
    UnregisterClassA(kDialogClass3, module);
    gClassesRegistered = false;
}

HWND ownerOf(HWND window) {
    HWND parent = window ? GetParent(window) : nullptr;
    return parent ? parent : window;
}

long doDaDllInit(HWND window, HGLOBAL instance, DWORD value, short mode, DWORD number,
                 char* /*text1*/, char* text2) {
    BusyGuard busy;
    switch (mode) {
    case 0: return checkVersion(value);
    case 1: return initInstance(instance, number);
    case 2: return attachVariables(window, instance, value, number);
    case 3: return attachHeap(instance, value, number);
    case 99: return releaseInstance(instance, text2);
    default: return 0; // no such mode: nothing is done
    }
}


} // namespace kex::frame
