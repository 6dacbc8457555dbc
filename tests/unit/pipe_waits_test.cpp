// tests/unit/pipe_waits_test.cpp - the waits of the pipe built-ins (for a client, for a server,
// for a message) end soon after the host's terminate request, and the run stops there.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "script_host.h"

namespace {

constexpr long kStopped = 9012; // what a host reads for a run that its request stopped

// A client end kept open by the test, so that the script's server has someone to wait for.
HANDLE connectClient(const wchar_t* name) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE h =
            CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        Sleep(10);
    }
    return INVALID_HANDLE_VALUE;
}

TEST(PipeWaits, EndOnTheTerminateRequest) {
    struct Case {
        const char* script;
        const wchar_t* clientOf; // a pipe the test connects to while the script waits, or null
    };
    static const Case kCases[] = {
        {"r = PipeServerCreate(\"kex-wait-no-client\", -1)\n", nullptr},
        {"r = PipeClientOpen(\"kex-wait-no-server\", -1)\n", nullptr},
        {"h = PipeServerCreate(\"kex-wait-silent\", 30)\nr = PipeServerRead(h, -1)\n",
         L"\\\\.\\pipe\\kex-wait-silent"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        kex::test::ScriptHost host;
        HANDLE client = INVALID_HANDLE_VALUE;
        std::thread stopper([&host, &c, &client] {
            if (c.clientOf)
                client = connectClient(c.clientOf);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            host.terminate();
        });
        const DWORD start = GetTickCount();
        const long code = host.run(std::string("before = 1\n") + c.script + "after = 1\n");
        const DWORD elapsed = GetTickCount() - start;
        stopper.join();
        if (client != INVALID_HANDLE_VALUE)
            CloseHandle(client);
        EXPECT_EQ(code, kStopped);
        EXPECT_GE(elapsed, 350u) << "the wait began";
        EXPECT_LT(elapsed, 5000u) << "the wait ended on the request";
        EXPECT_EQ(host.variable("after"), "") << "the run stopped after the wait";
    }
}

} // namespace
