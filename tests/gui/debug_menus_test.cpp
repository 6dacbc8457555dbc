// tests/gui/debug_menus_test.cpp - the stepping dialog "DEBUG" driven through a real run, menu
// files built into real menus by kexcore.dll (texts, hot-key table, item code, change
// detection, error boxes, HotKeyCheck), and kexmenu.exe picking an item by its hot key.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "dialog_driver.h"
#include "kex/kexhost.h"
#include "resources/dialog_ids.h"

using kex::test::DialogDriver;
using kex::test::itemText;
using kex::test::windowText;

namespace {

// The number of records in the variable table; its byte size is this count times the record size
// that KEX_INIT_INSTANCE returns.
constexpr uint32_t kVariables = 2000;
// Menu items are numbered from here: in kMenuText, Open is 1000, the hidden item is 1001 and Run
// is 1002.
constexpr UINT kFirst = 1000;
constexpr int kStaticText = 0xFFFF; // the text of a message box

// Holds the exports that the tests call. A missing one stays null: SetUp asserts on all but
// menuSelect, which only the menu test checks.
struct Library {
    HMODULE module = nullptr;
    decltype(&DoDaDllInit) init = nullptr;
    decltype(&ProcessDaBatBuffer) run = nullptr;
    decltype(&DLLServices) services = nullptr;
    decltype(&HotKeyCheck) hotKeyCheck = nullptr;
    decltype(&LoadStandardMenu) loadMenu = nullptr;
    decltype(&ParseStandardMenu) parseMenu = nullptr;
    decltype(&MenuSelectProcessing) menuSelect = nullptr;
} gLib;

// Unlike an asserting look-up, this leaves a missing export null and reports nothing, so SetUp
// decides what is required.
template <typename T> void entry(const char* name, T* out) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(gLib.module, name)));
}

// Keeps the trailing separator, so a file name can be appended directly.
std::string ownFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string tempFolder() {
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    return path;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Set by plainWindowProc, so the hot-key test can see which WM_COMMAND the posted hot key
// produced.
UINT gLastCommand = 0; // the last command the test host's window received

LRESULT CALLBACK plainWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND)
        gLastCommand = LOWORD(wp);
    return DefWindowProcA(w, m, wp, lp);
}

class DebugMenus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // LOAD_WITH_ALTERED_SEARCH_PATH makes the libraries that kexcore.dll depends on load from
        // its own folder. A failure leaves `module` null, and SetUp reports it.
        gLib.module = LoadLibraryExA((ownFolder() + "kexcore.dll").c_str(), nullptr,
                                     LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!gLib.module)
            return;
        entry("DoDaDllInit", &gLib.init);
        entry("ProcessDaBatBuffer", &gLib.run);
        entry("DLLServices", &gLib.services);
        entry("HotKeyCheck", &gLib.hotKeyCheck);
        entry("LoadStandardMenu", &gLib.loadMenu);
        entry("ParseStandardMenu", &gLib.parseMenu);
        entry("MenuSelectProcessing", &gLib.menuSelect);
    }

    void SetUp() override {
        REQUIRE_DISPLAY();
        ASSERT_NE(gLib.module, nullptr) << "kexcore.dll must lie beside the test";
        ASSERT_TRUE(gLib.init && gLib.run && gLib.services && gLib.hotKeyCheck && gLib.loadMenu &&
                    gLib.parseMenu);
        // The interface version goes in shifted left by 8, and the check must answer
        // KEX_INTERFACE_OK before any instance is set up.
        ASSERT_EQ(gLib.init(nullptr, nullptr, KEX_INTERFACE_VERSION << 8, KEX_INIT_CHECK_VERSION, 0,
                            nullptr, nullptr),
                  KEX_INTERFACE_OK);
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "debugmenustesthost";
        // The result is not checked: from the second test on, the class is already registered, and
        // CreateWindowA still finds it.
        RegisterClassA(&wc);
        window = CreateWindowA("debugmenustesthost", "Menu Test Host", WS_OVERLAPPEDWINDOW, 0, 0,
                               300, 200, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        instance = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
        // The instance set-up returns the size of one variable record, which sizes the table
        // below, so it must be positive.
        const long record =
            gLib.init(window, instance, 0, KEX_INIT_INSTANCE,
                      static_cast<DWORD>(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr))),
                      nullptr, nullptr);
        ASSERT_GT(record, 0);
        variables =
            GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(record) * kVariables);
        // The whole heap range is reserved, but only KEX_HEAP_INITIAL bytes are committed, and
        // that size is what the library is told.
        heap = VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE);
        ASSERT_TRUE(variables && heap &&
                    VirtualAlloc(heap, KEX_HEAP_INITIAL, MEM_COMMIT, PAGE_READWRITE));
        ASSERT_EQ(gLib.init(window, instance,
                            static_cast<DWORD>(reinterpret_cast<uintptr_t>(variables)),
                            KEX_INIT_VARIABLES, kVariables, nullptr, nullptr),
                  1);
        ASSERT_EQ(gLib.init(nullptr, instance,
                            static_cast<DWORD>(reinterpret_cast<uintptr_t>(heap)),
                            KEX_INIT_STRING_HEAP, KEX_HEAP_INITIAL, nullptr, nullptr),
                  1);
        // Only a fully set up instance is released in TearDown. An assertion that fails earlier
        // leaves `ready` false, and only the memory is freed.
        ready = true;
    }
    void TearDown() override {
        if (instance) {
            if (ready)
                gLib.init(nullptr, instance, 0, KEX_INIT_RELEASE, 0, nullptr, nullptr);
            GlobalFree(instance);
        }
        if (heap)
            VirtualFree(heap, 0, MEM_RELEASE);
        if (variables)
            GlobalFree(variables);
        if (window)
            DestroyWindow(window);
    }

    // Runs the script text in `block` while `driver` answers the dialogs; the run's error code.
    long runBlock(HGLOBAL block, DialogDriver::Script driver) {
        {
            // The driver is scoped to the run, so it is gone before the run's error code is read.
            DialogDriver d(std::move(driver));
            EXPECT_EQ(gLib.run(window, instance, block, nullptr, nullptr), 1);
        }
        return gLib.services(instance, KEX_SVC_LAST_ERROR, nullptr, nullptr, 0, 0);
    }
    long run(const std::string& script, DialogDriver::Script driver) {
        // The two extra zeroed bytes end the script text in the block.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, script.size() + 2);
        std::memcpy(GlobalLock(block), script.data(), script.size());
        GlobalUnlock(block);
        const long code = runBlock(block, std::move(driver));
        GlobalFree(block);
        return code;
    }
    std::string variable(const char* name) {
        char value[512] = {};
        if (!gLib.services(instance, KEX_SVC_GET_VARIABLE, const_cast<char*>(name), value,
                           sizeof value, 0))
            return "<none>";
        return value;
    }

    HWND window = nullptr;
    HGLOBAL instance = nullptr;
    HGLOBAL variables = nullptr;
    void* heap = nullptr;
    bool ready = false;
};

// ---- the DEBUG dialog -----------------------------------------------------------------------

TEST_F(DebugMenus, StepsShowsVariablesAndRunsOn) {
    std::string firstStatement, firstOutcome, secondStatement, secondOutcome, shown, unknown;
    int stops = 0;
    // With Debug(1), each stop shows the statement about to run and the outcome of the one before.
    // The first outcome is the initialisation notice, and the second is x's value 5.
    const long code = run("Debug(1)\nx = 5\ny = x + 1\nz = 3\n", [&](DialogDriver& d) {
        HWND first = d.waitFor("DEBUG");
        if (!first)
            return;
        ++stops;
        firstStatement = itemText(first, IDC_DBG_STATEMENT);
        firstOutcome = itemText(first, IDC_DBG_OUTCOME);
        kex::test::press(first, IDOK);
        d.waitGone(first);
        HWND second = d.waitFor("DEBUG");
        if (!second)
            return;
        ++stops;
        secondStatement = itemText(second, IDC_DBG_STATEMENT);
        secondOutcome = itemText(second, IDC_DBG_OUTCOME);
        // Only the name before " = " counts, so "x = whatever" still shows x.
        SetDlgItemTextA(second, IDC_DBG_VARNAME, "x = whatever");
        SendMessageA(second, WM_COMMAND, MAKEWPARAM(IDC_DBG_SHOWVAR, BN_CLICKED), 0);
        shown = itemText(second, IDC_DBG_VARVALUE);
        SetDlgItemTextA(second, IDC_DBG_VARNAME, "nosuch");
        SendMessageA(second, WM_COMMAND, MAKEWPARAM(IDC_DBG_SHOWVAR, BN_CLICKED), 0);
        unknown = itemText(second, IDC_DBG_VARVALUE);
        kex::test::press(second, IDC_DBG_RUN);
        d.waitGone(second);
        // After Run no further dialog may appear; the 1500 ms wait is expected to time out.
        if (d.waitFor("DEBUG", nullptr, 1500))
            ++stops; // Run: no more stops
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(firstStatement, "x = 5");
    EXPECT_EQ(firstOutcome, "*** Debug Initialized ***");
    EXPECT_EQ(secondStatement, "y = x + 1");
    EXPECT_EQ(secondOutcome, "VALUE (INT/5)");
    EXPECT_EQ(shown, "x = \"5\"");
    EXPECT_EQ(unknown, "nosuch = ??? Unknown Variable");
    // z is set only if the run went on to the end after Run.
    EXPECT_EQ(variable("z"), "3");
}

TEST_F(DebugMenus, CancelInTheDialogStopsTheRun) {
    // The first stop comes before x = 5 runs, so Cancel ends the run with 9999 and x never exists.
    const long code = run("Debug(1)\nx = 5\ny = 6\n", [&](DialogDriver& d) {
        if (HWND dialog = d.waitFor("DEBUG"))
            kex::test::press(dialog, IDCANCEL);
    });
    EXPECT_EQ(code, 9999);
    EXPECT_EQ(variable("x"), "<none>");
}

// What kexrun --step and --trace ask of the library: service 50 before the run.
TEST_F(DebugMenus, HostServiceStartsTheTraceAndSteppingFromTheFirstLine) {
    std::string path = tempFolder() + "kex-host-trace.txt";
    writeFile(path, "an old trace\n");
    // Without a file name the service answers 0. With a path it answers 1 and turns on stepping
    // and tracing before the run, so the script needs no Debug() line.
    EXPECT_EQ(gLib.services(instance, KEX_SVC_DEBUG, nullptr, nullptr, 1, 0), 0); // no file
    ASSERT_EQ(gLib.services(instance, KEX_SVC_DEBUG, &path[0], nullptr, 1, 1), 1);
    std::string firstStatement;
    const long code = run("x = 1\ny = 2\n", [&](DialogDriver& d) {
        if (HWND dialog = d.waitFor("DEBUG")) {
            firstStatement = itemText(dialog, IDC_DBG_STATEMENT);
            kex::test::press(dialog, IDC_DBG_RUN);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(firstStatement, "x = 1");
    std::ifstream in(path, std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The trace starts over, replacing the old text, and opens with 30 '=' characters and CRLF,
    // which makes 32 characters.
    EXPECT_EQ(trace.compare(0, 32, std::string(30, '=') + "\r\n"), 0) << trace;
    EXPECT_EQ(trace.find("an old trace"), std::string::npos);
    // Each traced statement is followed by a line with its value.
    EXPECT_NE(trace.find("y = 2\r\n--- VALUE (INT/2) ---"), std::string::npos) << trace;
    EXPECT_NE(trace.find("END OF JOB"), std::string::npos);
    DeleteFileA(path.c_str());
}

// ---- menu files -------------------------------------------------------------------------------

const char kMenuText[] = "&File\n"
                         " &Open\\^O ;Opens a file\n"
                         "\topened = \"yes\"\n"
                         " _@Hidden\\{F5}\n"
                         "\thidden = 1\n"
                         "Run\n"
                         "\tran = 1\n";

// GetMenuStringA returns the text with its '&' markers and tab as stored, which the expectations
// below rely on.
std::string menuString(HMENU menu, UINT position) {
    char text[256] = {};
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

TEST_F(DebugMenus, MenuFileBuildsMenusHotKeysAndItemCode) {
    const std::string path = tempFolder() + "kex-menu-test.mnu";
    writeFile(path, kMenuText);
    KexMenuState state{};
    std::snprintf(state.path, sizeof state.path, "%s", path.c_str());
    // The help text after ';' is stored in a variable whose name carries this letter and the item
    // number, %MA1000 here.
    state.letter = 'A';
    KexMenuHotKeys hotKeys{};
    HMENU bar = gLib.loadMenu(instance, window, kFirst, 100, &state, window, &hotKeys,
                              reinterpret_cast<HMENU>(1));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(menuString(bar, 0), "&File");
    EXPECT_EQ(menuString(bar, 1), "Run");
    HMENU file = GetSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    // The hidden item still takes number 1001 and a hot key, but it is not added to the menu.
    EXPECT_EQ(GetMenuItemCount(file), 1); // the hidden item is not shown
    EXPECT_EQ(menuString(file, 0), "&Open\tCtrl+O");
    EXPECT_EQ(GetMenuItemID(file, 0), kFirst);
    EXPECT_EQ(GetMenuItemID(bar, 1), kFirst + 2);
    ASSERT_EQ(hotKeys.count, 2u);
    EXPECT_EQ(hotKeys.pairs[0][0], 0x4000 + 'O');
    EXPECT_EQ(hotKeys.pairs[0][1], kFirst);
    // {F5} goes into the table as 0x1074 for the hidden item, kFirst + 1.
    EXPECT_EQ(hotKeys.pairs[1][0], 0x1074);
    EXPECT_EQ(hotKeys.pairs[1][1], kFirst + 1);
    EXPECT_EQ(variable("%MA1000"), "Opens a file");
    ASSERT_NE(gLib.menuSelect, nullptr);
    char help[64] = {};
    // On highlighting, the item's help text is copied out and its length returned: "Opens a file"
    // has 12 characters.
    EXPECT_EQ(gLib.menuSelect(instance, window, MAKEWPARAM(kFirst, MF_HILITE), 0, &state, help,
                              sizeof help),
              12);
    EXPECT_STREQ(help, "Opens a file");
    // A highlighted popup has no help text, so the result is 0.
    EXPECT_EQ(gLib.menuSelect(instance, window, MAKEWPARAM(0, MF_POPUP | MF_HILITE), 0, &state,
                              help, sizeof help),
              0);

    // The hidden item's hot key posts its command (delivered while HotKeyCheck pumps).
    gLastCommand = 0;
    // A matching key returns 1 and posts WM_COMMAND to the window; the loop below dispatches it to
    // plainWindowProc.
    EXPECT_EQ(gLib.hotKeyCheck(instance, window, WM_KEYDOWN, VK_F5, &hotKeys.count), 1);
    MSG msg{};
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(gLastCommand, kFirst + 1);
    // F6 is in no row of the table, so nothing is posted and the result is 0.
    EXPECT_EQ(gLib.hotKeyCheck(instance, window, WM_KEYDOWN, VK_F6, &hotKeys.count), 0);

    // The picked item's code runs.
    HGLOBAL code = gLib.parseMenu(instance, window, kFirst, 0, kFirst, 100, &state, window);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(code, KEX_MENU_CHANGED);
    EXPECT_EQ(runBlock(code, [](DialogDriver&) {}), 0);
    GlobalFree(code);
    EXPECT_EQ(variable("opened"), "yes");
    EXPECT_EQ(variable("ran"), "<none>");

    // An edited file: the next pick reports 528 and asks for new menus.
    HANDLE handle = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME written;
    GetSystemTimeAsFileTime(&written);
    ULARGE_INTEGER later{{written.dwLowDateTime, written.dwHighDateTime}};
    // FILETIME counts 100 ns units: 10^7 per second times 3600 seconds is one hour.
    later.QuadPart += 10ull * 1000 * 1000 * 3600; // an hour on
    written.dwLowDateTime = later.LowPart;
    written.dwHighDateTime = later.HighPart;
    SetFileTime(handle, nullptr, nullptr, &written);
    CloseHandle(handle);
    std::string boxText;
    HGLOBAL changed = nullptr;
    {
        DialogDriver d([&](DialogDriver& driver) {
            if (HWND box = driver.waitFor(path.c_str())) {
                boxText = itemText(box, kStaticText);
                kex::test::press(box, IDOK);
            }
        });
        // The file's write time has changed, so this pick returns KEX_MENU_CHANGED instead of
        // Run's code, after a box titled with the file's path.
        changed = gLib.parseMenu(instance, window, kFirst + 2, 0, kFirst, 100, &state, window);
    }
    EXPECT_EQ(changed, KEX_MENU_CHANGED);
    EXPECT_NE(boxText.find("menus are being reloaded"), std::string::npos) << boxText;
    DestroyMenu(bar);
    DeleteFileA(path.c_str());
}

// Each bad file must give a null menu and a message box whose text is the expected error.
TEST_F(DebugMenus, MenuErrorsAreShownWithTheirText) {
    struct Case {
        const char* text;
        const char* message;
        UINT limit;
    } cases[] = {
        {" Open\n\tx = 1\n", "Need First level menu title.  Not found.", 100},
        {"A\n  C\n\tx = 1\n", "Need batch code or second level menu title. Not found.", 100},
        {"A\n\tx = 1\nB\n\ty = 1\n", "Too many menu items defined for current application.", 1},
    };
    const std::string path = tempFolder() + "kex-menu-errors.mnu";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(path, c.text);
        KexMenuState state{};
        std::snprintf(state.path, sizeof state.path, "%s", path.c_str());
        KexMenuHotKeys hotKeys{};
        std::string boxText;
        HMENU menu = nullptr;
        {
            DialogDriver d([&](DialogDriver& driver) {
                if (HWND box = driver.waitFor(path.c_str())) {
                    boxText = itemText(box, kStaticText);
                    kex::test::press(box, IDOK);
                }
            });
            menu =
                gLib.loadMenu(instance, window, kFirst, c.limit, &state, window, &hotKeys, nullptr);
        }
        EXPECT_EQ(menu, nullptr);
        EXPECT_EQ(boxText, c.message);
    }
    DeleteFileA(path.c_str());
}

// ---- kexmenu.exe --------------------------------------------------------------------------------

struct FindHost {
    // The process to match and the window found for it; `found` stays null until the search
    // succeeds.
    DWORD process;
    HWND found;
};
// Returning FALSE stops EnumWindows at the first window of class KexMenuHost that belongs to the
// process.
BOOL CALLBACK findHostWindow(HWND w, LPARAM data) {
    auto* search = reinterpret_cast<FindHost*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[64] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (pid == search->process && std::strcmp(cls, "KexMenuHost") == 0) {
        search->found = w;
        return FALSE;
    }
    return TRUE;
}

TEST_F(DebugMenus, MenuHostRunsTheItemPickedByItsHotKey) {
    const std::string folder = tempFolder();
    const std::string ini = folder + "kex-menu-host.ini";
    const std::string menu = folder + "kex-menu-host.mnu";
    DeleteFileA(ini.c_str());
    // The menu's only item writes to the ini file, which lets this process see that the item ran.
    writeFile(menu, "&Tools\n &Write\\{F7}\n\tIniWritePvt(\"s\", \"picked\", \"yes\", \"" + ini +
                        "\")\n");
    std::string command = "\"" + ownFolder() + "kexmenu.exe\" \"" + menu + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    FindHost search{pi.dwProcessId, nullptr};
    // The window shows once its menus are built and the start-up code has run.
    for (int i = 0; i < 300 && !(search.found && IsWindowVisible(search.found)); ++i) {
        Sleep(50);
        EnumWindows(findHostWindow, reinterpret_cast<LPARAM>(&search));
    }
    ASSERT_NE(search.found, nullptr) << "kexmenu.exe opened no window";
    EXPECT_NE(GetMenu(search.found), nullptr);
    // The key is posted straight to the host window, so the host's own hot-key handling has to
    // pick the item.
    PostMessageA(search.found, WM_KEYDOWN, VK_F7, 0);
    char value[32] = {};
    // Polls the ini file for up to 200 x 50 ms = 10 s until the item's write appears.
    for (int i = 0; i < 200; ++i) {
        GetPrivateProfileStringA("s", "picked", "", value, sizeof value, ini.c_str());
        if (value[0])
            break;
        Sleep(50);
    }
    EXPECT_STREQ(value, "yes");
    PostMessageA(search.found, WM_CLOSE, 0, 0);
    // Gives the host 10 s to close, then ends it, so the test never hangs on it.
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DeleteFileA(ini.c_str());
    DeleteFileA(menu.c_str());
}

} // namespace
