// tests/unit/pump_test.cpp - the message pump, the timed wait and the host notifications: what is
// dispatched, when the pump stops, and that a window which keeps posting cannot hold it.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/pump.h"
#include "kex/kexhost.h"

namespace {

// The first message counts dispatches and may set the stop request; the second reposts itself
// every time.
constexpr UINT kTestMessage = WM_APP + 1;
constexpr UINT kRepostMessage = WM_APP + 2;

// Globals because the window procedure has no other way to reach the test; SetUp resets each of
// them.
kex::BDS* gRun = nullptr;
int gDispatched = 0;
int gStopAfter = 0; // sets the terminate request on this message (0: never)

// Counts each of the two test messages and hands every other message to the default procedure.
// Because kRepostMessage queues itself again, that queue never empties.
LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTestMessage) {
        ++gDispatched;
        if (gStopAfter && gDispatched == gStopAfter) gRun->terminate = 1;
        return 0;
    }
    if (message == kRepostMessage) {
        ++gDispatched;
        PostMessageA(window, kRepostMessage, 0, 0); // never drains
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

struct Call {
    long function;
    std::string text;
};
std::vector<Call> gCalls;
long gCallbackResult = 0;

// Checks the magic word on each call and records the function number, plus the args as count bytes
// of text when args is not null.
long KEX_CALL recordingCallback(HWND, HINSTANCE, DWORD magic, long function, KexResultCallback,
                                void*, void*, void* args, long count, void*) {
    EXPECT_EQ(magic, static_cast<DWORD>(KEX_CALL_MAGIC));
    gCalls.push_back({function, args ? std::string(static_cast<const char*>(args),
                                                   static_cast<size_t>(count))
                                     : std::string()});
    return gCallbackResult;
}

class Pump : public ::testing::Test {
protected:
    std::unique_ptr<kex::BDS> bds = std::make_unique<kex::BDS>();
    HWND window = nullptr;

    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = testWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "pumptestwindow";
        RegisterClassA(&wc);
        // A message-only window: no display needed.
        window = CreateWindowA("pumptestwindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        gRun = bds.get();
        gDispatched = 0;
        gStopAfter = 0;
        gCalls.clear();
        gCallbackResult = 0;
        // Removes anything left on this thread's queue by earlier tests, so the counts start
        // clean.
        drain();
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
        drain();
    }
    // Removes every queued message without dispatching it.
    static void drain() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void post(int count) {
        for (int i = 0; i < count; ++i) PostMessageA(window, kTestMessage, 0, 0);
    }
};

// All three are dispatched, and nothing is left for the window afterwards.
TEST_F(Pump, DispatchesEveryQueuedMessage) {
    post(3);
    kex::frame::pumpMessages(bds.get());
    EXPECT_EQ(gDispatched, 3);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_NOREMOVE));
}

// The stop request is set during the second dispatch. The pump must return at once, leaving the
// other two queued.
TEST_F(Pump, StopsAsSoonAsTheTerminateRequestIsSet) {
    post(4);
    gStopAfter = 2;
    kex::frame::pumpMessages(bds.get());
    EXPECT_EQ(gDispatched, 2);
    // With the request standing, a pump takes nothing at all.
    kex::frame::pumpMessages(bds.get());
    EXPECT_EQ(gDispatched, 2);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, window, kTestMessage, kTestMessage, PM_NOREMOVE));
}

// A message that reposts itself on each dispatch must not keep the pump running; 50 is the upper
// bound allowed.
TEST_F(Pump, AWindowThatKeepsPostingCannotHoldThePump) {
    PostMessageA(window, kRepostMessage, 0, 0);
    kex::frame::pumpMessages(bds.get());
    EXPECT_GE(gDispatched, 1);
    EXPECT_LE(gDispatched, 50);
}

// WM_QUIT stays on the queue with its exit code 7, so the host still sees it after the pump.
TEST_F(Pump, AQuitRequestIsLeftForTheHost) {
    PostQuitMessage(7);
    kex::frame::pumpMessages(bds.get());
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

// With no hook flags set, the callback is not called. With the pump bit set, each pump gives
// exactly one call, and the statement bit adds none.
TEST_F(Pump, HookBit0NotifiesTheHostAtEachPump) {
    bds->hostCallback = reinterpret_cast<void*>(&recordingCallback);
    kex::frame::pumpMessages(bds.get());
    EXPECT_TRUE(gCalls.empty());
    bds->hookFlags = kex::frame::kHookPump | kex::frame::kHookStatement;
    kex::frame::pumpMessages(bds.get());
    kex::frame::pumpMessages(bds.get());
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].function, kex::frame::kNotifyPump);
    // Without a callback the flag costs nothing.
    bds->hostCallback = nullptr;
    kex::frame::pumpMessages(bds.get());
    EXPECT_EQ(gCalls.size(), 2u);
}

// A 100 ms wait dispatches the queued message.
TEST_F(Pump, TimedWaitPumpsArrivingMessagesAndEndsOnTerminate) {
    post(1);
    kex::frame::timedWait(bds.get(), 100);
    EXPECT_EQ(gDispatched, 1);
    // A standing terminate request ends the wait at once, however long it was meant to be.
    bds->terminate = 1;
    const DWORD start = GetTickCount();
    kex::frame::timedWait(bds.get(), 60000);
    EXPECT_LT(GetTickCount() - start, 5000u);
}

// The whole error text reaches the callback as its args, with the text's length as the count.
TEST_F(Pump, ConsoleErrorsGoToTheHostCallback) {
    bds->hostCallback = reinterpret_cast<void*>(&recordingCallback);
    kex::frame::consoleErrorToHost(bds.get(), "a.kex(3): error 3051: Undefined variable");
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].function, kex::frame::kNotifyConsoleError);
    EXPECT_EQ(gCalls[0].text, "a.kex(3): error 3051: Undefined variable");
}

} // namespace
