// tests/unit/time_waits_test.cpp - every wait of the date and time built-ins ends soon after the
// host's terminate request, and the run stops there.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "script_host.h"

namespace {

constexpr long kStopped = 9012; // what a host reads for a run that its request stopped

TEST(TimeWaits, EndOnTheTerminateRequest) {
    static const char* const kScripts[] = {
        "r = TimeDelay(60)\n",
        "r = TimeDelay(-60)\n",
        "r = TimeDelay(59.5)\n",
        "r = Delay(60)\n",
        "r = TimeWait(\"2100:01:01:00:00:00\")\n",
        "r = TimeWait(TimeAdd(TimeYmdHms(), \"0:0:0:0:1:0\"))\n",
        "r = Yields(2000000000)\n",
    };
    for (const char* script : kScripts) {
        SCOPED_TRACE(script);
        kex::test::ScriptHost host;
        std::thread stopper([&host] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            host.terminate();
        });
        const DWORD start = GetTickCount();
        const long code = host.run(std::string("before = 1\n") + script + "after = 1\n");
        const DWORD elapsed = GetTickCount() - start;
        stopper.join();
        EXPECT_EQ(code, kStopped) << "the run ends as stopped, the wait itself raises nothing";
        EXPECT_GE(elapsed, 350u) << "the wait began";
        EXPECT_LT(elapsed, 5000u) << "the wait ended on the request";
        EXPECT_EQ(host.variable("before"), "1");
        EXPECT_EQ(host.variable("after"), "") << "the run stopped after the wait";
    }
}

} // namespace
