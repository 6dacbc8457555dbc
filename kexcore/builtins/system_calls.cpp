// kexcore/builtins/system_calls.cpp - text results of a chosen width, the polling wait and
// system error texts shared by the system, shell, pipe, DDE and sound families.
#include "system_calls.h"

#include "frame/pump.h"
#include "window_names.h"

namespace kex::builtins::sys {

namespace {
constexpr uint32_t kPollMs = 20;
}

bool returnNarrow(Call& call, const std::u16string& text) {
    const std::string narrow = windows::toNarrow(call.bds, text);
    return call.returnText(narrow.c_str(), static_cast<int>(narrow.size()));
}

bool returnCallWidth(Call& call, const std::u16string& text) {
    if (call.wide)
        return call.returnWide(text.c_str(), static_cast<int>(text.size()));
    return returnNarrow(call, text);
}

bool pollStep(BDS* bds, uint32_t startTick, int64_t timeoutMs) {
    if (bds->terminate)
        return false;
    uint32_t wait = kPollMs;
    if (timeoutMs >= 0) {
        const int64_t elapsed = static_cast<uint32_t>(GetTickCount() - startTick);
        if (elapsed >= timeoutMs)
            return false;
        if (timeoutMs - elapsed < wait)
            wait = static_cast<uint32_t>(timeoutMs - elapsed);
    }
    frame::timedWait(bds, wait);
    return !bds->terminate;
}

std::string systemMessage(DWORD error) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        --n;
    std::string out(text, n);
    if (out.empty())
        out = "system error " + std::to_string(error);
    return out;
}

} // namespace kex::builtins::sys
