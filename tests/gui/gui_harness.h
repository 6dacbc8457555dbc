// tests/gui/gui_harness.h - what the GUI tests of the built-ins share: an interpreter hosted in
// the test program (with a main window of its own and an Out() host function), window_fixture.exe
// started in a job that ends it whatever happens, and small helpers over the window API.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/instance.h"
#include "frame/instance.h"
#include "frame/run.h"
#include "frame/services.h"
#include "kex/kexhost.h"

namespace kex::gui_test {

inline constexpr DWORD kWaitMs = 10000; // longest wait for a fixture window to appear or change

inline bool haveDisplay() {
    char display[64];
    return GetEnvironmentVariableA("DISPLAY", display, sizeof display) > 0;
}

inline std::string tag() {
    return std::to_string(GetCurrentProcessId());
}

inline std::wstring widen(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &w[0],
                                      static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return w;
}

inline std::string titleOf(HWND window) {
    char text[512] = {};
    InternalGetWindowText(window, reinterpret_cast<wchar_t*>(text), 256);
    char narrow[512] = {};
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<wchar_t*>(text), -1, narrow, sizeof narrow,
                        nullptr, nullptr);
    return narrow;
}

inline std::string idOf(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "#WIN$ID#%08lX",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

// Polls `condition` every 20 ms for up to `ms`; true when it held.
template <typename F> inline bool eventually(F condition, DWORD ms = kWaitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start > ms)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(20);
    }
}

inline HWND topLevel(const std::string& title) {
    return FindWindowW(nullptr, widen(title).c_str());
}

// ---- window_fixture.exe in a job that kills it when the test lets go of it ----------------------

class FixtureProcess {
  public:
    explicit FixtureProcess(const std::vector<std::string>& windows) {
        char path[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string exe(path, n);
        exe = exe.substr(0, exe.find_last_of("\\/") + 1) + "window_fixture.exe";
        std::string command = "\"" + exe + "\"";
        for (const std::string& w : windows)
            command += " \"" + w + "\"";

        job_ = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job_)
            SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                            nullptr, nullptr, &si, &pi))
            return;
        if (job_)
            AssignProcessToJobObject(job_, pi.hProcess);
        ResumeThread(pi.hThread);
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        processId_ = pi.dwProcessId;
    }
    ~FixtureProcess() {
        if (process_) {
            TerminateProcess(process_, 0);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
        if (job_)
            CloseHandle(job_);
    }
    bool started() const { return process_ != nullptr; }
    DWORD id() const { return processId_; }
    bool exited(DWORD ms) const { return WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }

    // The fixture's visible window of that title, waited for.
    HWND window(const std::string& title) const {
        HWND found = nullptr;
        eventually([&] { return (found = topLevel(title)) != nullptr; });
        return found;
    }

  private:
    HANDLE job_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
};

// ---- the interpreter, hosted with a main window -------------------------------------------------

inline std::vector<std::string> gOut;
inline std::string gConsoleError;

// The argument of Out() as text: the library hands host functions their arguments as the
// script made them (a number, narrow or wide text).
inline std::string textArg(const void* args, long count) {
    const auto* values = static_cast<const KexValue*>(args);
    if (!values || count < 1)
        return "";
    const KexValue& v = values[0];
    if ((v.flags & KEX_VF_STRING) && v.str)
        return reinterpret_cast<const char*>(static_cast<uintptr_t>(v.str));
    if ((v.flags & KEX_VF_WIDE) && v.wstr) {
        char text[8192] = {};
        WideCharToMultiByte(CP_ACP, 0,
                            reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(v.wstr)), -1,
                            text, sizeof text - 1, nullptr, nullptr);
        return text;
    }
    if (v.flags & KEX_VF_INT)
        return std::to_string(v.ival);
    return "";
}

inline long KEX_CALL hostCallback(HWND, HINSTANCE, DWORD magic, long function,
                                  KexResultCallback result, void* context, void*, void* args,
                                  long count, void*) {
    if (magic != KEX_CALL_MAGIC)
        return -1;
    if (function == KEX_NOTIFY_CONSOLE_ERROR) {
        gConsoleError.assign(static_cast<const char*>(args), static_cast<std::size_t>(count));
        return 0;
    }
    if (function == KEX_PARENTSTART) { // Out(text)
        gOut.push_back(textArg(args, count));
        KexValue zero{};
        zero.flags = KEX_VF_INT;
        if (result)
            result(0, 0, context, &zero);
        return 0;
    }
    return 0;
}

inline LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The host's main window, made once: destroying a window costs Wine two seconds.
inline HWND hostWindow() {
    static HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = hostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KexWindowTestHost";
        RegisterClassW(&wc);
        return CreateWindowW(L"KexWindowTestHost", L"Kex Window Host",
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400, 300, 200, nullptr, nullptr,
                             wc.hInstance, nullptr);
    }();
    return window;
}

class Interpreter {
  public:
    Interpreter() {
        window_ = hostWindow();
        title_ = "Kex Window Host " + tag();
        // Each test starts with the host window as it was made.
        SetWindowTextW(window_, widen(title_).c_str());
        ShowWindow(window_, SW_SHOWNORMAL);

        table_[0] = KexKeywordRow{};
        table_[0].id = KEX_PARENTSTART;
        table_[0].cls = KEX_KW_FUNCTION;
        table_[0].argTypes[0] = KEX_ARG_STRING;
        table_[0].signature = 1;
        table_[0].nameLength = 3;
        std::strncpy(table_[0].name, "out", sizeof table_[0].name - 1);
        table_[1] = KexKeywordRow{};

        instance_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
        frame::doDaDllInit(window_, instance_, 0, 1, 0, nullptr, nullptr);
        variables_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 76 * 2000);
        heap_ = VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE);
        VirtualAlloc(heap_, KEX_HEAP_INITIAL, MEM_COMMIT, PAGE_READWRITE);
        frame::doDaDllInit(window_, instance_,
                           static_cast<DWORD>(reinterpret_cast<uintptr_t>(variables_)), 2, 2000,
                           nullptr, nullptr);
        frame::doDaDllInit(window_, instance_,
                           static_cast<DWORD>(reinterpret_cast<uintptr_t>(heap_)), 3,
                           KEX_HEAP_INITIAL, nullptr, nullptr);
        frame::dllServices(instance_, KEX_SVC_CONSOLE_ERRORS, nullptr, nullptr, 1, 0);
        char path[] = "C:\\tests\\windows.kex";
        frame::dllServices(instance_, KEX_SVC_SCRIPT_PATH, path, nullptr, 0, 0);
        // Misses fail at once, and waits return as soon as they see their window; single
        // tests turn these back on where they matter.
        settings([](RunSettings& s) {
            s.findRetries = 0;
            s.foundDelay = 0;
        });
    }
    ~Interpreter() {
        // What the host window still has queued is handled here, not by the release's pumps,
        // which take their time over every message.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        frame::doDaDllInit(nullptr, instance_, 0, 99, 0, nullptr, nullptr);
        VirtualFree(heap_, 0, MEM_RELEASE);
        GlobalFree(variables_);
        GlobalFree(instance_);
    }

    HWND window() const { return window_; }
    HGLOBAL instance() const { return instance_; }
    const std::string& title() const { return title_; }

    template <typename F> void settings(F change) {
        auto* bds = static_cast<BDS*>(GlobalLock(instance_));
        change(bds->settings);
        GlobalUnlock(instance_);
    }

    // Runs a script; returns the error it ended with (0 = none). Out() lines land in gOut.
    long run(const std::string& text) {
        gOut.clear();
        gConsoleError.clear();
        HGLOBAL script = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 2);
        std::memcpy(GlobalLock(script), text.data(), text.size());
        GlobalUnlock(script);
        frame::processHostBuffer(window_, instance_, script, reinterpret_cast<void*>(hostCallback),
                                 table_);
        GlobalFree(script);
        return frame::dllServices(instance_, KEX_SVC_LAST_ERROR, nullptr, nullptr, 0, 0);
    }

    // Runs one expression and gives its value as text ("<error N>" when it failed).
    std::string eval(const std::string& expression) {
        const long error = run("Out(" + expression + ")\n");
        if (error)
            return "<error " + std::to_string(error) + ">";
        return gOut.empty() ? "<no output>" : gOut.front();
    }

  private:
    HWND window_ = nullptr;
    std::string title_;
    HGLOBAL instance_ = nullptr;
    HGLOBAL variables_ = nullptr;
    void* heap_ = nullptr;
    KexKeywordRow table_[2];
};

// Quotes a text as a KEX string literal.
inline std::string q(const std::string& s) {
    return "\"" + s + "\"";
}

#define REQUIRE_DISPLAY()                                                                          \
    if (!haveDisplay())                                                                            \
    GTEST_SKIP() << "needs a display: run the suite under xvfb-run"

} // namespace kex::gui_test
