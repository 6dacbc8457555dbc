// tests/gui/window_fixture.cpp - window_fixture.exe: opens the top-level windows that the
// window tests act on, one per argument, each with a button, a label and an edit control;
// pressing the button sets the label to "Pressed".
// Argument forms: "Title" a normal window; "hidden:Title" one that starts hidden;
// "modal:Title" one that opens a modal box at once; "later:Title" one that opens after
// 700 ms. The program ends when its last window is gone, or after two minutes at most.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

constexpr UINT kOpenModal = WM_APP + 1;
constexpr UINT_PTR kLaterTimer = 1;
constexpr UINT_PTR kLifetimeTimer = 2;
constexpr UINT kLaterMs = 700;
constexpr UINT kLifetimeMs = 120000;
constexpr wchar_t kClass[] = L"KexWindowFixture";

int gOpen = 0;
std::vector<std::wstring> gLater;
HWND gTimerWindow = nullptr;

void addChildren(HWND window) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    CreateWindowW(L"BUTTON", L"Press Me", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 100, 30,
                  window, reinterpret_cast<HMENU>(101), instance, nullptr);
    CreateWindowW(L"STATIC", L"Label One", WS_CHILD | WS_VISIBLE, 10, 50, 100, 20, window,
                  reinterpret_cast<HMENU>(102), instance, nullptr);
    CreateWindowW(L"EDIT", L"edit text", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10,
                  80, 200, 24, window, reinterpret_cast<HMENU>(103), instance, nullptr);
}

HWND openWindow(const std::wstring& title, bool visible) {
    static int placed = 0;
    const int offset = 40 * (placed++ % 8);
    // Shown only once its children are there, so that whoever finds it finds them too.
    HWND window = CreateWindowExW(0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, 60 + offset,
                                  60 + offset, 400, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window) {
        ++gOpen;
        addChildren(window);
        if (visible) ShowWindow(window, SW_SHOWNORMAL);
    }
    return window;
}

LRESULT CALLBACK fixtureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kOpenModal: {
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        MessageBoxW(window, L"A modal box", (std::wstring(L"Modal of ") + title).c_str(), MB_OK);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == 101 && HIWORD(wParam) == BN_CLICKED)
            SetDlgItemTextW(window, 102, L"Pressed");
        return 0;
    case WM_TIMER:
        if (wParam == kLaterTimer) {
            KillTimer(window, kLaterTimer);
            for (const std::wstring& title : gLater) openWindow(title, true);
            gLater.clear();
        } else if (wParam == kLifetimeTimer) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_DESTROY:
        if (window != gTimerWindow && --gOpen == 0 && gLater.empty()) PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = fixtureProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    if (!RegisterClassW(&wc)) return 1;

    // A message-only window carries the timers, so that no listed window is needed for them.
    gTimerWindow = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                   nullptr);
    SetTimer(gTimerWindow, kLifetimeTimer, kLifetimeMs, nullptr);

    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int k = 1; argv && k < argc; ++k) {
        const std::wstring arg = argv[k];
        const auto colon = arg.find(L':');
        const std::wstring kind = colon == std::wstring::npos ? L"" : arg.substr(0, colon);
        const std::wstring title = colon == std::wstring::npos ? arg : arg.substr(colon + 1);
        if (kind == L"hidden") {
            openWindow(title, false);
        } else if (kind == L"modal") {
            if (HWND window = openWindow(title, true)) PostMessageW(window, kOpenModal, 0, 0);
        } else if (kind == L"later") {
            gLater.push_back(title);
        } else {
            openWindow(arg, true);
        }
    }
    if (argv) LocalFree(argv);
    if (!gLater.empty()) SetTimer(gTimerWindow, kLaterTimer, kLaterMs, nullptr);
    if (gOpen == 0 && gLater.empty()) return 0;

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
