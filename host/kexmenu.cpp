// host/kexmenu.cpp - kexmenu.exe, a small window host for menu files: it shows the menus of
// one menu file as its menu bar, turns hot keys into menu commands, and runs the code of the
// item the user picks with kexcore.dll. Built on include/kex/kexhost.h alone.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kex/kexhost.h"

namespace {

constexpr char kWindowClass[] = "KexMenuHost";
constexpr char kTitle[] = "KEX Menu";
// Menu items get command numbers from 1000 up to but not including 1500; windowProc runs only
// commands in that range, so 1499 runs an item and 1500 falls through to DefWindowProcA.
constexpr UINT kFirstCommand = 1000;
constexpr UINT kCommandLimit = 500;
// The count of variable records; the table's byte size is this count times the record size that
// the library reports at instance setup.
constexpr DWORD kVariableCapacity = 2000;

// Entry points of kexcore.dll, looked up by name; loadLibrary fails unless every one resolves.
struct Library {
    HMODULE module = nullptr;
    decltype(&DoDaDllInit) init = nullptr;
    decltype(&ProcessDaBatBuffer) run = nullptr;
    decltype(&DLLServices) services = nullptr;
    decltype(&HotKeyCheck) hotKeyCheck = nullptr;
    decltype(&LoadStandardMenu) loadMenu = nullptr;
    decltype(&ParseStandardMenu) parseMenu = nullptr;
    decltype(&MenuSelectProcessing) menuSelect = nullptr;
};

// The single host state; the library fills state and hotKeys through the pointers that the menu
// calls receive, so they must live as long as the window.
struct Host {
    Library lib;
    HGLOBAL instance = nullptr;
    HGLOBAL variables = nullptr;
    void* heap = nullptr;
    HWND window = nullptr;
    HWND status = nullptr;
    KexMenuState state{};
    KexMenuHotKeys hotKeys{};
    bool running = false; // an item's code is running
} gHost;

// Shows the message with no owner window, so it works before the main window exists or after
// creating it failed.
void fail(const char* text) {
    MessageBoxA(nullptr, text, kTitle, MB_OK | MB_ICONSTOP);
}

// Looks the name up in gHost.lib.module, so the module must be loaded first; the cast goes through
// void* to turn the FARPROC into the declared pointer type.
template <typename T> bool entry(const char* name, T* out) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(gHost.lib.module, name)));
    return *out != nullptr;
}

// Builds the DLL path by putting kexcore.dll after the last backslash of the executable's own
// path, so the library is taken from kexmenu's folder.
bool loadLibrary() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    char* slash = std::strrchr(path, '\\');
    // "kexcore.dll" plus its NUL takes 12 bytes after the slash; with a 260-byte buffer a slash at
    // index 248 is rejected, one at 247 fits.
    if (!slash || static_cast<size_t>(slash - path) + 12 >= sizeof path)
        return false;
    std::strcpy(slash + 1, "kexcore.dll");
    gHost.lib.module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    Library& lib = gHost.lib;
    return lib.module && entry("DoDaDllInit", &lib.init) && entry("ProcessDaBatBuffer", &lib.run) &&
           entry("DLLServices", &lib.services) && entry("HotKeyCheck", &lib.hotKeyCheck) &&
           entry("LoadStandardMenu", &lib.loadMenu) && entry("ParseStandardMenu", &lib.parseMenu) &&
           entry("MenuSelectProcessing", &lib.menuSelect);
}

// The instance, its variable table and its string heap, as every host sets them up.
bool createInstance(HWND window) {
    // Setup order: version check, instance block, instance init (which returns the record size),
    // variable table sized from it, string heap, then both handed to the library; the table cannot
    // be sized before the instance init.
    Library& lib = gHost.lib;
    if (lib.init(nullptr, nullptr, KEX_INTERFACE_VERSION << 8, KEX_INIT_CHECK_VERSION, 0, nullptr,
                 nullptr) != KEX_INTERFACE_OK)
        return false;
    gHost.instance = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
    if (!gHost.instance)
        return false;
    const long recordSize =
        lib.init(window, gHost.instance, 0, KEX_INIT_INSTANCE,
                 static_cast<DWORD>(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr))),
                 nullptr, nullptr);
    if (recordSize <= 0)
        return false;
    gHost.variables = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                  static_cast<SIZE_T>(recordSize) * kVariableCapacity);
    // The whole heap range is reserved but only the initial part committed; the range reserved is
    // what the library may later commit as the heap grows.
    gHost.heap = VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE);
    if (!gHost.variables || !gHost.heap ||
        !VirtualAlloc(gHost.heap, KEX_HEAP_INITIAL, MEM_COMMIT, PAGE_READWRITE))
        return false;
    return lib.init(window, gHost.instance,
                    static_cast<DWORD>(reinterpret_cast<uintptr_t>(gHost.variables)),
                    KEX_INIT_VARIABLES, kVariableCapacity, nullptr, nullptr) &&
           lib.init(window, gHost.instance,
                    static_cast<DWORD>(reinterpret_cast<uintptr_t>(gHost.heap)),
                    KEX_INIT_STRING_HEAP, KEX_HEAP_INITIAL, nullptr, nullptr);
}

// (Re)builds the menu bar from the menu file.
bool buildMenus() {
    // The new menu is attached before the old one is destroyed, so the window never holds a
    // destroyed menu.
    HMENU menu =
        gHost.lib.loadMenu(gHost.instance, gHost.window, kFirstCommand, kCommandLimit, &gHost.state,
                           gHost.window, &gHost.hotKeys, reinterpret_cast<HMENU>(1));
    if (!menu)
        return false;
    HMENU old = GetMenu(gHost.window);
    SetMenu(gHost.window, menu);
    if (old)
        DestroyMenu(old);
    DrawMenuBar(gHost.window);
    return true;
}

// Sets the menu file as the script path before each run, and frees the code block once the run
// returns; running stays true for the whole run so menu commands and closing can see it.
void runBlock(HGLOBAL code) {
    gHost.running = true;
    gHost.lib.services(gHost.instance, KEX_SVC_SCRIPT_PATH, gHost.state.path, nullptr, 0, 0);
    gHost.lib.run(gHost.window, gHost.instance, code, nullptr, nullptr);
    gHost.running = false;
    GlobalFree(code);
}

// Runs the code of menu item `command` (or the file's auto-run code when command is 0).
void runItem(UINT command) {
    if (gHost.running)
        return; // one run at a time
    HGLOBAL code = gHost.lib.parseMenu(gHost.instance, gHost.window, command, command == 0,
                                       kFirstCommand, kCommandLimit, &gHost.state, gHost.window);
    // This value asks for the menu bar to be rebuilt rather than run as code.
    if (code == KEX_MENU_CHANGED) {
        buildMenus();
        return;
    }
    if (code)
        runBlock(code);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        gHost.status = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 8, 8, 560,
                                     20, window, nullptr, GetModuleHandleA(nullptr), nullptr);
        return 0;
    case WM_COMMAND:
        // A high word of 0 marks a command from a menu, not from an accelerator or a control.
        if (HIWORD(wParam) == 0 && LOWORD(wParam) >= kFirstCommand &&
            LOWORD(wParam) < kFirstCommand + kCommandLimit) {
            runItem(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_MENUSELECT: {
        // The highlighted item's help text (its menu variable) goes to the status line.
        char text[512];
        gHost.lib.menuSelect(gHost.instance, window, wParam, lParam, &gHost.state, text,
                             sizeof text);
        SetWindowTextA(gHost.status, text);
        return 0;
    }
    case WM_CLOSE:
        // Closing during a run only asks the library to stop the script; the window stays open and
        // must be closed again once the run has ended.
        if (gHost.running) {
            gHost.lib.services(gHost.instance, KEX_SVC_TERMINATE, nullptr, nullptr, 1, 0);
            return 0;
        }
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

// The whole command line is one file name with spaces and quotes stripped from both ends, so "C:\a
// b\x.mnu" becomes C:\a b\x.mnu and no further arguments are recognised.
int WINAPI WinMain(HINSTANCE self, HINSTANCE, LPSTR commandLine, int show) {
    std::string file = commandLine ? commandLine : "";
    while (!file.empty() && (file.back() == ' ' || file.back() == '"'))
        file.pop_back();
    while (!file.empty() && (file.front() == ' ' || file.front() == '"'))
        file.erase(0, 1);
    if (file.empty()) {
        fail("usage: kexmenu menufile");
        return 1;
    }
    // A name this long or longer would not fit into state.path, whose size is KEX_MENU_PATH_SIZE.
    if (file.size() >= KEX_MENU_PATH_SIZE) {
        fail("kexmenu: the menu file's name is too long");
        return 1;
    }
    if (!loadLibrary()) {
        fail("kexmenu: cannot load kexcore.dll from kexmenu's folder");
        return 1;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = self;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    gHost.window = CreateWindowA(kWindowClass, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 600, 300, nullptr, nullptr, self, nullptr);
    if (!gHost.window || !createInstance(gHost.window)) {
        fail("kexmenu: cannot set up the interpreter");
        return 1;
    }
    std::snprintf(gHost.state.path, sizeof gHost.state.path, "%s", file.c_str());
    gHost.state.letter = 'A';
    if (!buildMenus())
        return 1; // the library has shown why
    std::string title = std::string(kTitle) + " - " + gHost.state.path;
    SetWindowTextA(gHost.window, title.c_str());
    runItem(0); // the code before the first title runs once, before the window shows
    ShowWindow(gHost.window, show);
    UpdateWindow(gHost.window);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // Key presses of the window go through the hot-key table first; a key-down with Alt
        // counts as a key-down.
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN || msg.message == WM_CHAR ||
            msg.message == WM_SYSCHAR) {
            // WM_SYSKEYDOWN folds into WM_KEYDOWN and WM_SYSCHAR into WM_CHAR, so the library sees
            // only two kinds of key message.
            const UINT kind =
                msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN ? WM_KEYDOWN : WM_CHAR;
            // A key the hot-key table claims skips TranslateMessage and dispatch, so it makes no
            // WM_CHAR and does not reach the window.
            if (gHost.lib.hotKeyCheck(gHost.instance, gHost.window, kind, msg.wParam,
                                      &gHost.hotKeys.count))
                continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Releases the interpreter instance once the message loop has ended.
    gHost.lib.init(nullptr, gHost.instance, 0, KEX_INIT_RELEASE, 0, nullptr, nullptr);
    return 0;
}
