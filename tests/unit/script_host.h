// tests/unit/script_host.h - a minimal host for tests that run whole scripts in this process:
// one instance driven in the host's calling order, console errors captured, variables read back,
// and a terminate request that another thread can send while a script runs.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

#include "frame/instance.h"
#include "frame/run.h"
#include "frame/services.h"
#include "kex/kexhost.h"

namespace kex::test {

class ScriptHost {
public:
    ScriptHost() {
        instance_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
        frame::doDaDllInit(nullptr, instance_, 0, 1, 0, nullptr, nullptr);
        variables_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 76 * 500);
        heap_ = VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE);
        VirtualAlloc(heap_, KEX_HEAP_INITIAL, MEM_COMMIT, PAGE_READWRITE);
        frame::doDaDllInit(nullptr, instance_,
                           static_cast<DWORD>(reinterpret_cast<uintptr_t>(variables_)), 2, 500,
                           nullptr, nullptr);
        frame::doDaDllInit(nullptr, instance_, static_cast<DWORD>(reinterpret_cast<uintptr_t>(heap_)),
                           3, KEX_HEAP_INITIAL, nullptr, nullptr);
        service(KEX_SVC_CONSOLE_ERRORS, nullptr, 1);
        char path[] = "C:\\nowhere\\test.kex";
        service(KEX_SVC_SCRIPT_PATH, path, 0);
    }
    ~ScriptHost() {
        frame::doDaDllInit(nullptr, instance_, 0, 99, 0, nullptr, nullptr);
        VirtualFree(heap_, 0, MEM_RELEASE);
        GlobalFree(variables_);
        GlobalFree(instance_);
    }
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    long service(unsigned number, void* arg1, long value, void* arg2 = nullptr) {
        return frame::dllServices(instance_, number, arg1, arg2, value, 0);
    }

    // Runs `text`; the result is the error code of the run (0 when it ended cleanly).
    long run(const std::string& text) {
        HGLOBAL script = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 2);
        std::memcpy(GlobalLock(script), text.data(), text.size());
        GlobalUnlock(script);
        frame::processHostBuffer(nullptr, instance_, script,
                                 hostCallback_ ? hostCallback_ : reinterpret_cast<void*>(callback),
                                 hostRows_ ? hostRows_ : hostTable_);
        GlobalFree(script);
        return service(KEX_SVC_LAST_ERROR, nullptr, 0);
    }

    // Host functions for the next runs: a table ended by an empty row and the callback that
    // serves them (nullptr restores none).
    void setHostFunctions(KexKeywordRow* rows, void* callback) {
        hostRows_ = rows;
        hostCallback_ = callback;
    }

    HGLOBAL handle() const { return instance_; }

    // Asks the running script to stop, as a host does from another thread.
    void terminate() { service(KEX_SVC_TERMINATE, nullptr, 0); }

    std::string variable(const char* name) {
        char out[256] = {};
        service(KEX_SVC_GET_VARIABLE, const_cast<char*>(name), sizeof out, out);
        return out;
    }

private:
    static long KEX_CALL callback(HWND, HINSTANCE, DWORD, long, KexResultCallback, void*, void*,
                                  void*, long, void*) {
        return 0; // console errors and notifications are not needed by these tests
    }

    HGLOBAL instance_ = nullptr;
    HGLOBAL variables_ = nullptr;
    void* heap_ = nullptr;
    KexKeywordRow hostTable_[1] = {}; // no host functions
    KexKeywordRow* hostRows_ = nullptr;
    void* hostCallback_ = nullptr;
};

} // namespace kex::test
