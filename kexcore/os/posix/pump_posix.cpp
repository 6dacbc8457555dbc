// kexcore/os/posix/pump_posix.cpp - the message pump of the native sanitizer build: there is no
// window system, no host callback and no keyboard. Pumping only enforces the run time limit
// (os_posix.h) by setting the terminate request, a timed wait returns at once, and console
// error reports go to standard error unless they are switched off.
#include <cstdio>
#include <cstring>

#include "core/os.h"
#include "frame/pump.h"
#include "os/posix/os_posix.h"

namespace {
bool g_limited = false;
bool g_reportsShown = true;
uint32_t g_deadline = 0;
} // namespace

namespace kex::os {
void setRunTimeLimit(uint32_t milliseconds) {
    g_limited = milliseconds != 0;
    g_deadline = tickCount() + milliseconds;
}
void showReports(bool shown) {
    g_reportsShown = shown;
}

bool reportsShown() {
    return g_reportsShown;
}
} // namespace kex::os

namespace kex::frame {

long callHost(BDS*, long, void*, void*, void*, long, void*) {
    return -1;
}

void checkCtrlBreak(BDS*) {}

void pumpMessages(BDS* bds) {
    if (g_limited && static_cast<int32_t>(os::tickCount() - g_deadline) >= 0)
        bds->terminate = 1;
}

void timedWait(BDS* bds, uint32_t) {
    pumpMessages(bds);
}

void consoleErrorToHost(BDS*, const char* text) {
    if (!text || !g_reportsShown)
        return;
    const std::size_t length = std::strlen(text);
    std::fwrite(text, 1, length, stderr);
    if (length == 0 || text[length - 1] != '\n')
        std::fputc('\n', stderr);
}

} // namespace kex::frame
