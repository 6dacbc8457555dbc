// kexcore/builtins/system_calls.cpp - text results of a chosen width, the polling wait and
// system error texts shared by the system, shell, pipe, DDE and sound families.
#include "system_calls.h"

#include <shlobj.h>

#include "frame/pump.h"
#include "os/late_binding.h"
#include "window_names.h"

namespace kex::builtins::sys {

namespace {
// The longest single wait between two polls, in milliseconds; pollStep shortens it when less time
// than this is left.
constexpr uint32_t kPollMs = 20;
}

// windows::toNarrow converts with the run's settings, and the byte count of the result is passed
// along, so embedded NULs survive.
bool returnNarrow(Call& call, const std::u16string& text) {
    const std::string narrow = windows::toNarrow(call.bds, text);
    return call.returnText(narrow.c_str(), static_cast<int>(narrow.size()));
}

// call.wide picks the width, so one wide text serves both kinds of call.
bool returnCallWidth(Call& call, const std::u16string& text) {
    if (call.wide)
        return call.returnWide(text.c_str(), static_cast<int>(text.size()));
    return returnNarrow(call, text);
}

// One turn of pollUntil's loop: false at once on a terminate request or when timeoutMs has passed
// since startTick; otherwise it waits and pumps for at most kPollMs. Then it reports whether
// terminate arrived during the wait. Example: timeout 50, elapsed 45, so the wait is 5 ms, not 20.
bool pollStep(BDS* bds, uint32_t startTick, int64_t timeoutMs) {
    if (bds->terminate)
        return false;
    uint32_t wait = kPollMs;
    if (timeoutMs >= 0) {
        // The subtraction is done in uint32_t, so the elapsed time stays right when GetTickCount
        // wraps between startTick and now.
        const int64_t elapsed = static_cast<uint32_t>(GetTickCount() - startTick);
        if (elapsed >= timeoutMs)
            return false;
        if (timeoutMs - elapsed < wait)
            wait = static_cast<uint32_t>(timeoutMs - elapsed);
    }
    frame::timedWait(bds, wait);
    return !bds->terminate;
}

namespace late = os::late;

// *out is cleared before the call, so a caller sees null even when the entry cannot be bound and
// E_NOTIMPL comes back.
HRESULT coCreateInstance(REFCLSID type, REFIID iid, void** out) {
    auto create = late::entry<decltype(&CoCreateInstance)>(late::kCoCreateInstance);
    *out = nullptr;
    return create ? create(type, nullptr, CLSCTX_INPROC_SERVER, iid, out) : E_NOTIMPL;
}

HRESULT shellFolderPath(int csidl, wchar_t* path) {
    auto folder = late::entry<decltype(&SHGetFolderPathW)>(late::kSHGetFolderPathW);
    return folder ? folder(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) : E_NOTIMPL;
}

bool userIsAdministrator() {
    auto isAdmin = late::entry<decltype(&IsUserAnAdmin)>(late::kIsUserAnAdmin);
    return isAdmin && isAdmin();
}

DWORD networkUser(wchar_t* user, DWORD* size) {
    // The signature is spelled out by hand. ERROR_NO_NETWORK stands in when the function cannot be
    // bound.
    auto get = late::entry<DWORD(WINAPI*)(LPCWSTR, LPWSTR, LPDWORD)>(late::kWNetGetUserW);
    return get ? get(nullptr, user, size) : ERROR_NO_NETWORK;
}

MCIERROR mciSend(const wchar_t* command, wchar_t* answer, UINT answerUnits) {
    auto send = late::entry<decltype(&mciSendStringW)>(late::kMciSendStringW);
    return send ? send(command, answer, answerUnits, nullptr) : MCIERR_DEVICE_NOT_INSTALLED;
}

bool mciErrorText(MCIERROR error, wchar_t* text, UINT units) {
    auto describe = late::entry<decltype(&mciGetErrorStringW)>(late::kMciGetErrorStringW);
    return describe && describe(error, text, units);
}

bool playSound(const wchar_t* sound, DWORD how) {
    auto play = late::entry<decltype(&PlaySoundW)>(late::kPlaySoundW);
    return play && play(sound, nullptr, how);
}

MMRESULT waveOutVolume(DWORD* volume) {
    auto get = late::entry<decltype(&waveOutGetVolume)>(late::kWaveOutGetVolume);
    // WAVE_MAPPER is a device number passed where a handle goes, as waveOutGetVolume accepts.
    return get ? get(reinterpret_cast<HWAVEOUT>(static_cast<uintptr_t>(WAVE_MAPPER)), volume)
               : MMSYSERR_NODRIVER;
}

MMRESULT setWaveOutVolume(DWORD volume) {
    auto set = late::entry<decltype(&waveOutSetVolume)>(late::kWaveOutSetVolume);
    return set ? set(reinterpret_cast<HWAVEOUT>(static_cast<uintptr_t>(WAVE_MAPPER)), volume)
               : MMSYSERR_NODRIVER;
}

ComScope::ComScope() {
    auto initialize = late::entry<decltype(&CoInitializeEx)>(late::kCoInitializeEx);
    // hr_ decides the destructor. S_FALSE (the apartment was already there) counts as success and
    // is balanced too, while a failure such as a different apartment mode skips CoUninitialize.
    hr_ = initialize ? initialize(nullptr, COINIT_APARTMENTTHREADED) : E_NOTIMPL;
}

ComScope::~ComScope() {
    auto uninitialize = late::entry<decltype(&CoUninitialize)>(late::kCoUninitialize);
    if (SUCCEEDED(hr_) && uninitialize)
        uninitialize();
}

std::string systemMessage(DWORD error) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, sizeof text, nullptr);
    // FormatMessage ends its texts with a line break and sometimes a blank. These are trimmed so
    // the text fits on one detail line.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        --n;
    std::string out(text, n);
    // Empty when FormatMessage knows no text for the number (n is 0). Example: "system error
    // 12345".
    if (out.empty())
        out = "system error " + std::to_string(error);
    return out;
}

} // namespace kex::builtins::sys
