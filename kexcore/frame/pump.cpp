// kexcore/frame/pump.cpp - the message pump, the Ctrl+Break check, the timed wait and the
// notifications that the library sends to the host callback.
#include "frame/pump.h"

#include <windows.h>

#include <cstring>

#include "frame/instance.h"
#include "kex/kexhost.h"

namespace kex::frame {

static_assert(kNotifyConsoleError == KEX_NOTIFY_CONSOLE_ERROR, "the host interface's number");

namespace {

// A window that keeps posting (a fast timer, a paint loop) must not hold the script inside
// one pump for ever: one pump takes at most this many messages.
constexpr int kMaxMessagesPerPump = 50;
constexpr DWORD kSleepAfterMessage = 20;
// The timed wait wakes at least this often to see Ctrl+Break and a terminate request set by
// another thread of the host.
constexpr DWORD kWaitSlice = 50;

bool isDialogWindow(HWND window) {
    char name[16];
    if (!GetClassNameA(window, name, sizeof name)) return false;
    return std::strcmp(name, "#32770") == 0 || std::strcmp(name, kDialogClass) == 0 ||
           std::strcmp(name, kDialogClass2) == 0 || std::strcmp(name, kDialogClass3) == 0;
}

} // namespace

long callHost(BDS* bds, long function, void* resultCallback, void* context, void* args,
              long count, void* out) {
    auto callback = reinterpret_cast<KexHostCallback>(bds->hostCallback);
    if (!callback) return -1;
    return callback(static_cast<HWND>(bds->mainWindow), static_cast<HINSTANCE>(bds->hostModule),
                    KEX_CALL_MAGIC, function, reinterpret_cast<KexResultCallback>(resultCallback),
                    context, nullptr, args, count, out);
}

void checkCtrlBreak(BDS* bds) {
    if (bds->options & kOptionNoCtrlBreak) return;
    // The Break key is tested first: it is almost never down, so Ctrl costs nothing.
    if ((GetAsyncKeyState(VK_CANCEL) & 0x8000) && (GetAsyncKeyState(VK_CONTROL) & 0x8000))
        bds->terminate = 1;
}

void pumpMessages(BDS* bds) {
    if (bds->hookFlags & kHookPump) callHost(bds, kNotifyPump, nullptr, nullptr, nullptr, 0, nullptr);
    checkCtrlBreak(bds);
    if (bds->terminate) return;
    // Between statements the queue is nearly always empty; one status query settles that.
    if (HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0) return;

    MSG msg;
    for (int taken = 0; taken < kMaxMessagesPerPump && !bds->terminate; ++taken) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
        if (msg.message == WM_QUIT) {
            // The host's own loop must still see the quit request.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        if (!(root && isDialogWindow(root) && IsDialogMessageW(root, &msg))) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(kSleepAfterMessage);
        checkCtrlBreak(bds);
    }
}

void timedWait(BDS* bds, uint32_t milliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        checkCtrlBreak(bds);
        if (bds->terminate) break;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds) break;
        DWORD slice = milliseconds - elapsed;
        if (slice > kWaitSlice) slice = kWaitSlice;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_ALLINPUT) == WAIT_OBJECT_0)
            pumpMessages(bds);
    }
    Sleep(0);
}

void consoleErrorToHost(BDS* bds, const char* text) {
    if (!text) return;
    const long length = static_cast<long>(std::strlen(text));
    if (bds->hostCallback &&
        callHost(bds, kNotifyConsoleError, nullptr, nullptr, const_cast<char*>(text), length,
                 nullptr) >= 0)
        return;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (!err || err == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(err, text, static_cast<DWORD>(length), &written, nullptr);
    if (length == 0 || text[length - 1] != '\n') WriteFile(err, "\r\n", 2, &written, nullptr);
}

} // namespace kex::frame
