// tests/gui/programs_test.cpp - programs, keystrokes, the mouse and menus against real windows:
// Wine's notepad started through Run, the windows of window_fixture.exe, and a window with a
// menu made by this program. Every program that a test starts is ended when the test ends.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gui_harness.h"

namespace {

using namespace kex::gui_test;

// Ends, when it goes, every process that this test program started (directly or through the
// interpreter's Run functions) after it was made.
class ChildProcesses {
  public:
    // The processes that are children of this program when the guard is made are recorded here, so
    // the destructor ends only those that appeared afterwards.
    ChildProcesses() : before_(children()) {}
    // A second snapshot is taken and each child missing from the first is ended, waiting up to 5 s
    // for each. Because locals are destroyed in reverse order, a guard declared before the
    // Interpreter outlives it, so the programs are ended after the interpreter is released.
    ~ChildProcesses() {
        for (DWORD id : children()) {
            if (std::find(before_.begin(), before_.end(), id) != before_.end())
                continue;
            // A child that exited between the snapshot and this call cannot be opened and is
            // skipped.
            if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
                TerminateProcess(process, 0);
                WaitForSingleObject(process, 5000);
                CloseHandle(process);
            }
        }
    }
    // Copying is disabled so that no two guards share one recorded list and both end the same
    // processes.
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Only direct children are returned: a grandchild started by a child has another parent id and
    // is not listed. If the snapshot fails, the list is empty, so the constructor records nothing
    // and the destructor ends nothing.
    static std::vector<DWORD> children() {
        std::vector<DWORD> ids;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return ids;
        // dwSize has to be set before Process32FirstW, or the walk yields no entries.
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry))
            if (entry.th32ParentProcessID == GetCurrentProcessId())
                ids.push_back(entry.th32ProcessID);
        CloseHandle(snapshot);
        return ids;
    }

  private:
    std::vector<DWORD> before_;
};

// The text of a control (of any process), read through the window API.
std::string controlText(HWND control) {
    // WM_GETTEXT is given 1024 as the buffer length, terminator included, so at most 1023
    // characters come back. If the control's process hangs or the 5 s timeout passes, the buffer
    // stays zeroed and the result is "".
    wchar_t text[1024] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        5000, &ignored);
    // The narrow buffer is twice the wide one, which leaves room for code pages that need two
    // bytes per character.
    char narrow[2048] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
}

// Only direct children of `parent` are searched; the first match is returned, or nullptr when none
// has that class.
HWND childOfClass(HWND parent, const wchar_t* className) {
    return FindWindowExW(parent, nullptr, className, nullptr);
}

// The input state that decides where typed keys go and what they do, for failure messages.
std::string inputState() {
    // The high bit of GetAsyncKeyState means the key is physically down now, while bit 0 of
    // GetKeyState(VK_CAPITAL) is the toggle state.
    auto down = [](int key) { return (GetAsyncKeyState(key) & 0x8000) ? "1" : "0"; };
    return " [foreground \"" + titleOf(GetForegroundWindow()) + "\", ctrl " + down(VK_CONTROL) +
           ", shift " + down(VK_SHIFT) + ", alt " + down(VK_MENU) + ", caps " +
           std::to_string(GetKeyState(VK_CAPITAL) & 1) + "]";
}

// Releases the modifier keys, so that none left down by an earlier program changes the keys
// a test types.
void releaseModifiers() {
    // A key-up event is sent only for the keys reported down, so keys already up get no events.
    for (BYTE key : {VK_CONTROL, VK_SHIFT, VK_MENU, VK_LWIN})
        if (GetAsyncKeyState(key) & 0x8000)
            keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
}

// Each notepad test is skipped when this check fails, instead of failing.
bool haveNotepad() {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    return GetFileAttributesA((std::string(system) + "\\notepad.exe").c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

class Programs : public ::testing::Test {
  protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so releaseModifiers runs only when
    // there is a display.
    void SetUp() override {
        REQUIRE_DISPLAY();
        releaseModifiers();
    }
};

// ---- a real program, started, typed into and closed -------------------------------------------

TEST_F(Programs, NotepadIsStartedTypedIntoAndClosedAfterItsSavePrompt) {
    // The display check has already run in SetUp, so this skip only covers a missing notepad.
    if (!haveNotepad())
        GTEST_SKIP() << "no notepad.exe in the system folder";
    ChildProcesses started;
    Interpreter kex;
    // A notepad that was already running would satisfy every AppExist and AppWaitClose below, so
    // the test stops here.
    ASSERT_EQ(kex.eval("AppExist(\"notepad\")"), "0") << "another notepad is running";
    ASSERT_EQ(kex.eval("Run(\"notepad.exe\", \"\")"), "1");
    ASSERT_EQ(kex.eval("WinWaitExist(\"~Notepad\", 15)"), "1");
    EXPECT_EQ(kex.eval("AppExist(\"notepad\")"), "1");
    EXPECT_EQ(kex.eval("AppExist(\"NOTEPAD.EXE\")"), "1");
    // The identifier is "#WIN$ID#" followed by eight hex digits, the same 16-character form idOf
    // builds. For example "#WIN$ID#0001002A" gives the handle 0x1002A.
    const std::string id = kex.eval("WinIdGet(\"~Notepad\")");
    HWND notepad = nullptr;
    ASSERT_EQ(id.size(), 16u) << id;
    notepad = reinterpret_cast<HWND>(std::stoul(id.substr(8), nullptr, 16));
    HWND edit = childOfClass(notepad, L"Edit");
    ASSERT_TRUE(edit);

    // From the expected text: "+w" types a capital W, {ENTER} adds "\r\n", "{{}" types "{",
    // "x{BS}" types an x and erases it, and "{}}" types "}".
    EXPECT_EQ(kex.eval("SendKeysTo(" + q(id) + ", \"Hello +world{ENTER}{{}x{BS}{}}\")"), "0");
    EXPECT_TRUE(eventually([&] { return controlText(edit) == "Hello World\r\n{}"; }, 5000))
        << controlText(edit) << inputState();
    // A syntax error stops after what came before it.
    EXPECT_EQ(kex.eval("SendKeysTo(" + q(id) + ", \"abc{XYZZY}def\")"), "-1");
    EXPECT_TRUE(eventually([&] { return controlText(edit) == "Hello World\r\n{}abc"; }, 5000))
        << controlText(edit);

    // Closing asks whether to save; the answer is the prompt's No button.
    EXPECT_EQ(kex.eval("WinClose(" + q(id) + ")"), "1");
    ASSERT_EQ(kex.eval("WinWaitExist(\"Notepad~\", 10)"), "1");
    EXPECT_EQ(kex.eval("MouseClickBtn(\"Notepad~\", \"\", \"No\")"), "1");
    // The first AppWaitClose returns 1 once notepad has ended. The second returns 0 because
    // nothing of that name is left.
    EXPECT_EQ(kex.eval("AppWaitClose(\"notepad\")"), "1");
    EXPECT_EQ(kex.eval("AppExist(\"notepad\")"), "0");
    EXPECT_EQ(kex.eval("AppWaitClose(\"notepad\")"), "0") << "not running: nothing to wait for";
}

TEST_F(Programs, ProcessIdentifiersNameProgramsToEnd) {
    if (!haveNotepad())
        GTEST_SKIP() << "no notepad.exe in the system folder";
    ChildProcesses started;
    Interpreter kex;
    // With @GETPROCID the result is the new process's id as text, and AppExist and TerminateApp
    // are then given that id with a second argument of 1 and 3.
    const std::string id = kex.eval("RunShell(\"notepad.exe\", \"\", \"\", @HIDDEN, @GETPROCID)");
    ASSERT_GT(std::atol(id.c_str()), 0) << id;
    EXPECT_EQ(kex.eval("AppExist(" + q(id) + ", 1)"), "1");
    EXPECT_EQ(kex.eval("TerminateApp(" + q(id) + ", 3, 0)"), "1");
    EXPECT_EQ(kex.eval("AppExist(" + q(id) + ", 1)"), "0");
    EXPECT_EQ(kex.eval("TerminateApp(" + q(id) + ", 3, 0)"), "0") << "gone: nothing to end";
    // Ending this test program itself is expected to be refused with error 3284, not carried out.
    EXPECT_EQ(kex.eval("TerminateApp(" + q(std::to_string(GetCurrentProcessId())) + ", 3, 0)"),
              "<error 3284>");
    EXPECT_EQ(kex.eval("TerminateApp(\"x\", 1, 0)"), "<error 3283>");
    EXPECT_EQ(kex.eval("AppExist(\"x\", 2)"), "<error 3285>");
}

TEST_F(Programs, ATerminateRequestEndsTheWaitForAProgram) {
    if (!haveNotepad())
        GTEST_SKIP() << "no notepad.exe in the system folder";
    ChildProcesses started;
    Interpreter kex;
    // Both calls block, one until its program ends and one for up to 10 s. For the AppWaitClose
    // round a hidden notepad is started first so that there is something to wait for.
    for (const std::string call :
         {"RunHideWait(\"notepad.exe\", \"\")", "AppWaitClose(\"notepad\", 0, 10)"}) {
        SCOPED_TRACE(call);
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        if (call.rfind("AppWaitClose", 0) == 0) {
            ASSERT_NE(kex.eval("RunHide(\"notepad.exe\", \"\")"), "0");
        }
        // A second thread asks the run to stop while it waits.
        struct Stop {
            // A local struct's static member serves as a plain WINAPI thread function, which a
            // capturing lambda cannot be. The instance handle reaches it through the thread
            // parameter.
            static DWORD WINAPI after500ms(void* instance) {
                Sleep(500);
                kex::frame::dllServices(static_cast<HGLOBAL>(instance), KEX_SVC_TERMINATE, nullptr,
                                        nullptr, 1, 0);
                return 0;
            }
        };
        HANDLE stopper = CreateThread(nullptr, 0, Stop::after500ms, kex.instance(), 0, nullptr);
        ASSERT_TRUE(stopper);
        const DWORD start = GetTickCount();
        // If the terminate request stops the run, the Out line after the wait never executes and
        // gOut stays empty. Finishing well under 5 s shows that the wait was cut short.
        kex.run("x = " + call + "\nOut(\"went on\")\n");
        EXPECT_LT(GetTickCount() - start, 5000u);
        EXPECT_TRUE(gOut.empty()) << "the run stops";
        // The stopper thread is waited for before its handle is closed and the next round begins,
        // so its request cannot arrive during the next run.
        WaitForSingleObject(stopper, 5000);
        CloseHandle(stopper);
    }
}

// ---- shortcuts along the search path ------------------------------------------------------------

// A file beside this program (the first folder of the search path), removed when it goes.
class FileBesideProgram {
  public:
    // Only the path is computed here and no file is created. The destructor deletes whatever ends
    // up there, and a failed delete is ignored.
    explicit FileBesideProgram(const std::wstring& name) {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        path_.assign(path, n);
        path_ = path_.substr(0, path_.find_last_of(L"\\/") + 1) + name;
    }
    ~FileBesideProgram() { DeleteFileW(path_.c_str()); }
    FileBesideProgram(const FileBesideProgram&) = delete;
    FileBesideProgram& operator=(const FileBesideProgram&) = delete;
    const std::wstring& path() const { return path_; }

  private:
    std::wstring path_;
};

// Saves a shortcut to `target` with its arguments.
bool saveShortcut(const std::wstring& at, const std::wstring& target,
                  const std::wstring& arguments) {
    // COM must already be initialized on this thread, which the shortcut test does with
    // CoInitialize before calling this.
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    // The && chain stops at the first failed step. `file` is set only if QueryInterface succeeded,
    // and it is released below only in that case.
    bool saved = SUCCEEDED(link->SetPath(target.c_str())) &&
                 SUCCEEDED(link->SetArguments(arguments.c_str())) &&
                 SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    if (saved)
        saved = SUCCEEDED(file->Save(at.c_str(), TRUE));
    if (file)
        file->Release();
    link->Release();
    return saved;
}

TEST_F(Programs, AShortcutAlongTheSearchPathStartsItsProgram) {
    CoInitialize(nullptr);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // The process id in the name keeps test programs that run at the same time from sharing one
    // shortcut file.
    const std::wstring name = L"kexlink" + widen(tag());
    FileBesideProgram shortcut(name + L".lnk");
    ASSERT_TRUE(saveShortcut(shortcut.path(), std::wstring(system) + L"\\cmd.exe", L"/c exit 12"));
    ChildProcesses started;
    Interpreter kex;
    // Each wide character is copied into a char, which keeps this name intact because it holds
    // only ASCII letters and digits.
    const std::string program = q(std::string(name.begin(), name.end()));
    // The name is given without ".lnk", and the shortcut beside this program is expected to be
    // found along the search path. cmd's "/c exit 12" makes @GETEXITCODE yield 12.
    EXPECT_EQ(kex.eval("RunShell(" + program + ", \"\", \"\", @HIDDEN, @GETEXITCODE)"), "12");

    // A file of that name that is no shortcut.
    FileBesideProgram broken(L"kexbadlink" + widen(tag()) + L".lnk");
    HANDLE file =
        CreateFileW(broken.path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // The 14 bytes are the length of "not a shortcut", written without a terminator.
    WriteFile(file, "not a shortcut", 14, &written, nullptr);
    CloseHandle(file);
    EXPECT_EQ(kex.eval("RunShell(" + q("kexbadlink" + tag()) + ", \"\", \"\", @HIDDEN, @WAIT)"),
              "<error 1932>");
    // The console error reaches gConsoleError through the host callback's KEX_NOTIFY_CONSOLE_ERROR
    // branch.
    EXPECT_NE(gConsoleError.find("Invalid shortcut (.LNK) file"), std::string::npos)
        << gConsoleError;
    CoUninitialize();
}

// ---- keys into a control of window_fixture ------------------------------------------------------

TEST_F(Programs, KeysReachTheChildControlInTheCaseWritten) {
    const std::string title = "Kexfix Keys " + tag();
    FixtureProcess fixture({title});
    HWND window = fixture.window(title);
    ASSERT_TRUE(window);
    // Dialog item 103 is the fixture's edit control; it is first named by its text, "edit text".
    HWND edit = GetDlgItem(window, 103);
    Interpreter kex;
    const std::string to = "SendKeysChild(" + q(title) + ", \"edit text\", ";
    // Trace: {END}+{HOME}{DEL} clears the text, then "a+b" gives "aB" and {c 2} gives "aBcc".
    // {LEFT} steps back one, {BS} removes the first c, and "x" gives "aBxc". {TAB 0} sends no tab
    // at all.
    EXPECT_EQ(kex.eval(to + "\"{END}+{HOME}{DEL}a+b{c 2}{LEFT}{BS}x{TAB 0}\")"), "0");
    EXPECT_TRUE(eventually([&] { return controlText(edit) == "aBxc"; }, 5000))
        << controlText(edit) << inputState();

    // The same keys through the input-injection service (IntControl 88); the control, whose
    // text changed, named by its identifier now.
    const std::string toEdit = "SendKeysChild(" + q(title) + ", " + q(idOf(edit)) + ", ";
    EXPECT_EQ(kex.eval("IntControl(88, 1, 0, 0, 0)"), "1");
    // The expected "qRS" shows that the "s" after {*LSHIFT} is typed shifted.
    EXPECT_EQ(kex.eval(toEdit + "\"{END}+{HOME}{DEL}q+r{*LSHIFT}s\")"), "0");
    EXPECT_EQ(kex.eval("IntControl(88, 0, 0, 0, 0)"), "1");
    EXPECT_TRUE(eventually([&] { return controlText(edit) == "qRS"; }, 5000)) << controlText(edit);
    // This restores "aBxc" so that the next step can name the control by its text again.
    EXPECT_EQ(kex.eval(toEdit + "\"{END}+{HOME}{DEL}aBxc\")"), "0");
    EXPECT_TRUE(eventually([&] { return controlText(edit) == "aBxc"; }, 5000)) << controlText(edit);

    // With CapsLock on, text keeps the case it is written in, and CapsLock stays on. (The
    // lock is switched after the focus moved: Wine takes the display's lock state then.)
    EXPECT_EQ(kex.eval("SendKeysChild(" + q(title) + ", \"aBxc\", \"{END}\")"), "0");
    // KeyToggleSet returns the earlier state, 0 or 1. The lock is then read back, because some
    // displays ignore the switch.
    const std::string wasOn = kex.eval("KeyToggleSet(@CAPSLOCK, 1)");
    ASSERT_TRUE(wasOn == "0" || wasOn == "1") << wasOn;
    if (kex.eval("KeyToggleGet(@CAPSLOCK)") != "1")
        GTEST_SKIP() << "CapsLock cannot be switched on this display";
    EXPECT_EQ(kex.eval("SendKey(\"dE\")"), "0");
    EXPECT_TRUE(eventually([&] { return controlText(edit) == "aBxcdE"; }, 5000))
        << controlText(edit);
    EXPECT_EQ(kex.eval("KeyToggleGet(@CAPSLOCK)"), "1");
    // A result of 1 here is the earlier state, which confirms CapsLock was still on.
    EXPECT_EQ(kex.eval("KeyToggleSet(@CAPSLOCK, 0)"), "1");
    EXPECT_EQ(kex.eval("KeyToggleGet(@CAPSLOCK)"), "0");
}

TEST_F(Programs, KeyFunctionsReportTheirOwnErrors) {
    Interpreter kex;
    struct Case {
        const char* call;
        const char* result;
    };
    // IsKeyDown(@SHIFT) expects 0 because SetUp released the modifiers. WaitForKeyEx with 0.2 s
    // and no key pressed returns 0 once the time runs out.
    static const Case kCases[] = {
        {"SendKeysTo(\"Kexfix No Such Window\", \"x\")", "<error 1045>"},
        {"SendKeysChild(\"Kexfix No Such Window\", \"a\", \"x\")", "<error 1045>"},
        {"SendKeysChild(\"\", \"Kexfix No Such Child\", \"x\")", "<error 1180>"},
        {"IsKeyDown(@SHIFT)", "0"},
        {"IsKeyDown(4)", "<error 3291>"},
        {"KeyToggleGet(65)", "<error 3292>"},
        {"KeyToggleSet(@NUMLOCK, 2)", "<error 3293>"},
        {"WaitForKey(\"\", \"\", \"\", \"\", \"\")", "<error 3123>"},
        {"WaitForKey(\"ab\", \"\", \"\", \"\", \"\")", "<error 3123>"},
        {"WaitForKeyEx(\"{F7}\t{NOPE}\", 1)", "<error 3123>"},
        {"WaitForKeyEx(\"{F7}\t{F8}\", 0.2)", "0"},
        {"IgnoreInput(2)", "<error 3294>"},
        {"IgnoreInput(-1)", "0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(kex.eval(c.call), c.result);
    }
}

TEST_F(Programs, WaitForKeyExTellsWhichKeyWasPressed) {
    Interpreter kex;
    // F8 goes down 300 ms into the wait and up 150 ms later, both as system-wide input.
    std::thread presser([] {
        Sleep(300);
        keybd_event(VK_F8, 0, 0, 0);
        Sleep(150);
        keybd_event(VK_F8, 0, KEYEVENTF_KEYUP, 0);
    });
    // The keys are tab-separated, and F8 is the second entry, so the expected result is "2".
    const std::string result = kex.eval("WaitForKeyEx(\"{F7}\t{F8}\t~\", 10)");
    // The thread is joined before the check so that its key-up has been sent whatever the result.
    presser.join();
    EXPECT_EQ(result, "2");
}

// ---- the mouse
// -------------------------------------------------------------------------------------

TEST_F(Programs, MouseMovesOverAndClicksTheFixtureButton) {
    const std::string title = "Kexfix Mouse " + tag(), second = "Kexfix Mouse Two " + tag();
    FixtureProcess fixture({title, second});
    HWND window = fixture.window(title), other = fixture.window(second);
    ASSERT_TRUE(window && other);
    // Items 101 and 102 are the fixture's button and label; the label is expected to read
    // "Pressed" after a click.
    HWND button = GetDlgItem(window, 101), label = GetDlgItem(window, 102);
    Interpreter kex;
    // The window is activated first so that the mouse clicks below reach its button.
    ASSERT_EQ(kex.eval("WinActivate(" + q(title) + ")"), "1");

    // The expected cursor position is the button's centre within 2 pixels, so 500, 500 on a named
    // child lands in its middle.
    EXPECT_EQ(kex.eval("MouseMove(500, 500, " + q(title) + ", \"Press Me\")"), "1");
    RECT r{};
    GetWindowRect(button, &r);
    POINT at{};
    GetCursorPos(&at);
    EXPECT_NEAR(at.x, (r.left + r.right) / 2, 2);
    EXPECT_NEAR(at.y, (r.top + r.bottom) / 2, 2);
    EXPECT_EQ(kex.eval("MouseInfo(0)"), "Press Me");
    EXPECT_EQ(kex.eval("MouseInfo(1)"), title);
    EXPECT_EQ(kex.eval("MouseInfo(3)"), std::to_string(at.x) + " " + std::to_string(at.y));
    EXPECT_EQ(kex.eval("MouseInfo(4)"), "0");

    // The button's rectangle in thousandths of the parent's client area.
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    char expected[96];
    std::snprintf(expected, sizeof expected, "%d %d %d %d", MulDiv(r.left, 1000, client.right),
                  MulDiv(r.top, 1000, client.bottom), MulDiv(r.right, 1000, client.right),
                  MulDiv(r.bottom, 1000, client.bottom));
    EXPECT_EQ(kex.eval("MouseCoords(" + q(title) + ", \"Press Me\")"), expected);

    // The click lands where the cursor was left, on the button.
    EXPECT_EQ(kex.eval("MouseClick(@LCLICK, 0)"), "1");
    EXPECT_TRUE(eventually([&] { return controlText(label) == "Pressed"; }, 5000))
        << controlText(label);

    HWND otherLabel = GetDlgItem(other, 102);
    // The text "Press" is expected to find the button labelled "Press Me".
    EXPECT_EQ(kex.eval("MouseClickBtn(" + q(second) + ", \"\", \"Press\")"), "1");
    EXPECT_TRUE(eventually([&] { return controlText(otherLabel) == "Pressed"; }, 5000));

    struct Case {
        std::string call;
        const char* result;
    };
    const Case errors[] = {
        {"MouseClickBtn(" + q(second) + ", \"\", \"No Such Button\")", "<error 1184>"},
        {"MouseClickBtn(\"Kexfix No Such Window\", \"\", \"x\")", "<error 1182>"},
        {"MouseMove(1, 1, " + q(title) + ", \"No Such Child\")", "<error 1183>"},
        {"MouseInfo(99)", "<error 3205>"},
        {"MouseClick(1, 0)", "<error 3287>"},
        {"MouseClick(@LCLICK, 4)", "<error 3288>"},
        {"MousePlay(\"12\", \"\", \"\", 0, 0)", "<error 3290>"},
        {"MousePlay(\"1 2\", \"\", \"\", 1, 0)", "<error 3289>"},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(kex.eval(c.call), c.result);
    }
}

TEST_F(Programs, MousePlayGlidesToThePointInTheGivenTime) {
    Interpreter kex;
    // The cursor starts far from the target so that the glide has a distance to cover.
    SetCursorPos(10, 10);
    const DWORD start = GetTickCount();
    EXPECT_EQ(kex.eval("MousePlay(\"500 500\", \"\", \"\", 0, 0.3)"), "1");
    // 250 ms rather than 300 ms leaves room for the coarse resolution of GetTickCount.
    EXPECT_GE(GetTickCount() - start, 250u);
    POINT at{};
    GetCursorPos(&at);
    // "500 500" in thousandths of the screen is its middle, which MouseInfo(2) reports back in the
    // same units.
    EXPECT_NEAR(at.x, GetSystemMetrics(SM_CXSCREEN) / 2, 2);
    EXPECT_NEAR(at.y, GetSystemMetrics(SM_CYSCREEN) / 2, 2);
    EXPECT_EQ(kex.eval("MouseInfo(2)"), "500 500");
}

// ---- menus and messages of a window of this program
// ------------------------------------------------

UINT gLastCommand = 0;

// For a menu choice, LOWORD(wParam) is the item's command id, which each case compares against.
LRESULT CALLBACK menuWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        gLastCommand = LOWORD(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window with the menu File > Open... (201), File > Recent > First (202) and a grayed
// File > Gone (203).
HWND menuWindow(const std::string& title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = menuWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KexMenuTestWindow";
    // A repeated registration would fail and be ignored, and the class from the first one would
    // still be usable by CreateWindowW.
    RegisterClassW(&wc);
    // The popups belong to the bar, and the bar belongs to the window, so DestroyWindow frees all
    // of them.
    HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu();
    AppendMenuW(recent, MF_STRING, 202, L"&First");
    AppendMenuW(file, MF_STRING, 201, L"&Open...\tCtrl+O");
    AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"&Recent");
    AppendMenuW(file, MF_STRING | MF_GRAYED, 203, L"&Gone");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    return CreateWindowW(L"KexMenuTestWindow", widen(title).c_str(),
                         WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr, bar,
                         wc.hInstance, nullptr);
}

// Anything that reached the window as a posted message is dispatched before gLastCommand is
// checked.
void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

TEST_F(Programs, MenusAreChosenByTheirNamesAndMessagesCarryText) {
    const std::string title = "Kexfix Menus " + tag();
    HWND window = menuWindow(title);
    ASSERT_TRUE(window);
    Interpreter kex;
    struct Case {
        std::string call;
        const char* result;
        UINT command; // 0: none chosen
    };
    const std::string w = q(title);
    // The cases expect names to match without the & marks, the "..." and the tab text, and a
    // submenu or grayed item to choose nothing.
    const Case cases[] = {
        {"SendMenusTo(" + w + ", \"FileOpen\")", "1", 201},
        {"SendMenusTo(" + w + ", \"file open\")", "1", 201},
        {"SendMenusTo(" + w + ", \"File Recent First\")", "1", 202},
        {"SendMenusTo(" + w + ", \"FileRecent\")", "0", 0}, // a submenu, not an item
        {"SendMenusTo(" + w + ", \"FileGone\")", "0", 0},   // grayed
        {"SendMenusTo(" + w + ", \"FileOpenX\")", "0", 0},
        {"SendMenusToEx(" + w + ", \"File|Recent|First\", \"|\", 0, 1)", "1", 202},
        {"SendMenusToEx(" + w + ", \"Fi/Rec/Fir\", \"/\", 1, 0)", "1", 202},
        {"SendMenusToEx(" + w + ", \"Fi/Rec/Fir\", \"/\", 0, 0)", "0", 0},
        {"SendMenusToEx(" + w + ", \"File|Open\", \"||\", 0, 0)", "<error 3295>", 0},
        {"SendMenusToEx(" + w + ", \"File|Open\", \"|\", 2, 0)", "<error 3296>", 0},
        {"SendMenusTo(\"Kexfix No Such Window\", \"FileOpen\")", "<error 1186>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The command is reset before each case, so a case expecting no command cannot pass
        // because of an earlier one.
        gLastCommand = 0;
        EXPECT_EQ(kex.eval(c.call), c.result);
        pump();
        EXPECT_EQ(gLastCommand, c.command);
    }

    // Message 12 is WM_SETTEXT. The A and W forms pass the string as narrow and as wide text, and
    // both are checked through the title.
    EXPECT_EQ(kex.eval("SendMessageA(" + w + ", 12, 0, \"Kexfix Renamed A\")"), "1");
    EXPECT_EQ(titleOf(window), "Kexfix Renamed A");
    EXPECT_EQ(kex.eval("SendMessageW(\"Kexfix Renamed A~\", 12, 0, \"Kexfix Renamed W\")"), "1");
    EXPECT_EQ(titleOf(window), "Kexfix Renamed W");
    EXPECT_EQ(kex.eval("SendMessageA(\"Kexfix No Such Window\", 12, 0, \"\")"), "<error 1185>");
    // The window is destroyed explicitly because nothing else in this test owns it.
    DestroyWindow(window);
}

} // namespace
