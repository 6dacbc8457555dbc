// kexcore/builtins/system_calls.h - what the system, shell, pipe, DDE and sound families share:
// wide text to and from the system's wide functions, results in a chosen width, and a polling
// wait that pumps and honours the terminate request. Private to kexcore/builtins.
#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <objbase.h>

#include <cstdint>
#include <string>

#include "builtin.h"
#include "window_calls.h"

namespace kex::builtins::sys {

using windows::guarded;

// The text of a std::u16string as the system's wide functions take it, and back.
inline const wchar_t* wide(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}
inline std::u16string fromWide(const wchar_t* s) {
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
}
inline std::u16string fromWide(const wchar_t* s, std::size_t units) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), units);
}

// Argument n of any text width as wide text ("" when not given).
inline std::u16string wideArg(const Call& call, int n) {
    return windows::nameArg(call, n);
}

// Returns a text as narrow text of the run's code page.
bool returnNarrow(Call& call, const std::u16string& text);
// Returns a text in the width of the call's code-6 strings.
bool returnCallWidth(Call& call, const std::u16string& text);

// Polls `done` until it is true, `timeoutMs` has passed (negative: no limit) or the terminate
// request is set, pumping messages between polls. Returns whether `done` became true.
template <typename Done> bool pollUntil(BDS* bds, int64_t timeoutMs, Done done);
bool pollStep(BDS* bds, uint32_t startTick, int64_t timeoutMs); // false when time is up
template <typename Done> bool pollUntil(BDS* bds, int64_t timeoutMs, Done done) {
    const uint32_t start = GetTickCount();
    for (;;) {
        if (done())
            return true;
        if (!pollStep(bds, start, timeoutMs))
            return done();
    }
}

// Functions of the shell, COM, network and multimedia libraries, bound on first use (see
// os/late_binding.h) so that loading kexcore.dll does not load those libraries. Each fails as
// the function itself would when its library is missing.
HRESULT coCreateInstance(REFCLSID type, REFIID iid, void** out);
HRESULT shellFolderPath(int csidl, wchar_t* path); // MAX_PATH units
bool userIsAdministrator();
DWORD networkUser(wchar_t* user, DWORD* size);
MCIERROR mciSend(const wchar_t* command, wchar_t* answer, UINT answerUnits);
bool mciErrorText(MCIERROR error, wchar_t* text, UINT units);
bool playSound(const wchar_t* sound, DWORD how);
MMRESULT waveOutVolume(DWORD* volume);   // reads
MMRESULT setWaveOutVolume(DWORD volume); // sets

// COM for this thread for the scope of one call (balanced; an apartment that is already
// there is used as it is).
class ComScope {
  public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT hr_;
};

// An interface pointer released at the end of its scope.
template <typename T> class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_)
            p_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** out() { return &p_; }
    void** outVoid() { return reinterpret_cast<void**>(&p_); }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// The message text of a system error number (no trailing line break), for detail lines.
std::string systemMessage(DWORD error);

} // namespace kex::builtins::sys

namespace kex::builtins::pipes {
// Closes the pipes that an instance left open (at the instance's end).
void releaseAll(BDS* bds);
} // namespace kex::builtins::pipes

namespace kex::builtins::dde {
// Ends the conversations that an instance left open (at the instance's end).
void releaseAll(BDS* bds);
} // namespace kex::builtins::dde

namespace kex::builtins::reg {
// Closes the registry keys that an instance opened and never closed (at the instance's end).
void releaseAll(BDS* bds);
} // namespace kex::builtins::reg
