// tests/gui/dialog_driver.h - drives the dialogs that a test's main thread opens: a helper thread
// waits for them (every wait bounded), reads their controls and presses their buttons, and
// closes whatever is still open once its script is done, so no dialog is ever left blocking.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kex::test {

// The window system needs an X display under Wine.
inline bool haveDisplay() {
    char display[64];
    return GetEnvironmentVariableA("DISPLAY", display, sizeof display) > 0;
}
#define REQUIRE_DISPLAY()                                                                     \
    if (!kex::test::haveDisplay()) GTEST_SKIP() << "needs a display: run the suite under xvfb-run"

inline std::string windowText(HWND window) {
    if (!window) return "<no window>";
    // WM_GETTEXT reaches windows of other threads through their message loop.
    char text[4096] = {};
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 2000, &length))
        return "<no answer>";
    return text;
}

inline std::string itemText(HWND dialog, int item) { return windowText(GetDlgItem(dialog, item)); }

// The lines of a list box.
inline std::vector<std::string> listLines(HWND list) {
    std::vector<std::string> lines;
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutA(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count)) return lines;
    for (DWORD_PTR i = 0; i < count && i < 1000; ++i) {
        DWORD_PTR length = 0;
        SendMessageTimeoutA(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 2000, &length);
        std::string line(length + 1, '\0');
        SendMessageTimeoutA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&line[0]),
                            SMTO_ABORTIFHUNG, 2000, &length);
        line.resize(length);
        lines.push_back(line);
    }
    return lines;
}

// Presses a button the way a click does, without waiting for what the click opens.
inline void press(HWND dialog, int item) {
    HWND button = GetDlgItem(dialog, item);
    if (button)
        PostMessageA(button, BM_CLICK, 0, 0);
    else
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(item, BN_CLICKED), 0);
}

// Sends a command to the dialog directly (for buttons that BM_CLICK would not reach).
inline void command(HWND dialog, int item) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(item, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, item)));
}

class DialogDriver {
public:
    using Script = std::function<void(DialogDriver&)>;

    // Starts `script` on a helper thread that watches the windows of the calling thread.
    explicit DialogDriver(Script script)
        : owner_(GetCurrentThreadId()), thread_([this, script] {
              script(*this);
              sweep();
          }) {}
    ~DialogDriver() {
        stop_ = true;
        thread_.join();
    }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Waits up to `timeoutMs` for a visible dialog of the watched thread whose caption starts
    // with `caption` and that is not `other`; nullptr on timeout. `className` is the window
    // class of the dialog (the system's dialog class unless said otherwise).
    HWND waitFor(const char* caption, HWND other = nullptr, int timeoutMs = 15000,
                 const char* className = "#32770") {
        const DWORD start = GetTickCount();
        for (;;) {
            Search search{caption, other, nullptr, className};
            EnumThreadWindows(owner_, matchDialog, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                Sleep(50); // let WM_INITDIALOG finish before reading the controls
                return search.found;
            }
            if (stop_ || static_cast<int>(GetTickCount() - start) > timeoutMs) return nullptr;
            Sleep(20);
        }
    }

    // Waits up to `timeoutMs` for `dialog` to be gone.
    bool waitGone(HWND dialog, int timeoutMs = 10000) {
        const DWORD start = GetTickCount();
        while (IsWindow(dialog)) {
            if (static_cast<int>(GetTickCount() - start) > timeoutMs) return false;
            Sleep(20);
        }
        return true;
    }

private:
    struct Search {
        const char* caption;
        HWND other;
        HWND found;
        const char* className;
    };
    static BOOL CALLBACK matchDialog(HWND window, LPARAM data) {
        auto* search = reinterpret_cast<Search*>(data);
        char name[32] = {};
        GetClassNameA(window, name, sizeof name);
        if (window == search->other || std::string(name) != search->className ||
            !IsWindowVisible(window))
            return TRUE;
        const std::string text = windowText(window);
        if (text.compare(0, std::strlen(search->caption), search->caption) != 0) return TRUE;
        search->found = window;
        return FALSE;
    }
    static BOOL CALLBACK closeDialog(HWND window, LPARAM) {
        char name[32] = {};
        GetClassNameA(window, name, sizeof name);
        if (std::string(name) == "#32770") PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        if (std::string(name) == "kx0wcdl3" && IsWindowVisible(window))
            PostMessageA(window, WM_CLOSE, 0, 0); // a described dialog: its close box
        return TRUE;
    }
    // After the script: whatever the watched thread still shows is cancelled until the test
    // is done with the driver.
    void sweep() {
        while (!stop_) {
            EnumThreadWindows(owner_, closeDialog, 0);
            Sleep(100);
        }
    }

    DWORD owner_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace kex::test
