// tests/instance_release/instance_release_test.cpp - instances that end with buffers still
// allocated, libraries still loaded, keys still open and the thread's priority raised: mode 99
// must give them back, or a host that runs many scripts runs out of address space and keeps
// what it no longer needs.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/instance.h"
#include "frame/run.h"
#include "frame/services.h"
#include "kex/kexhost.h"

using namespace kex;

namespace {

// One instance in the host's calling order, released by the destructor (mode 99).
class Instance {
public:
    Instance() {
        instance_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
        frame::doDaDllInit(nullptr, instance_, 0, 1, 0, nullptr, nullptr);
        variables_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 76 * 200);
        heap_ = VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE);
        VirtualAlloc(heap_, KEX_HEAP_INITIAL, MEM_COMMIT, PAGE_READWRITE);
        frame::doDaDllInit(nullptr, instance_, address(variables_), 2, 200, nullptr, nullptr);
        frame::doDaDllInit(nullptr, instance_, address(heap_), 3, KEX_HEAP_INITIAL, nullptr,
                           nullptr);
        frame::dllServices(instance_, KEX_SVC_CONSOLE_ERRORS, nullptr, nullptr, 1, 0);
    }
    ~Instance() {
        frame::doDaDllInit(nullptr, instance_, 0, 99, 0, nullptr, nullptr);
        VirtualFree(heap_, 0, MEM_RELEASE);
        GlobalFree(variables_);
        GlobalFree(instance_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Runs `text`; returns the run's error code (service 4).
    long run(const std::string& text) {
        HGLOBAL script = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 2);
        std::memcpy(GlobalLock(script), text.data(), text.size());
        GlobalUnlock(script);
        frame::processHostBuffer(nullptr, instance_, script, nullptr, nullptr);
        GlobalFree(script);
        return frame::dllServices(instance_, KEX_SVC_LAST_ERROR, nullptr, nullptr, 0, 0);
    }

private:
    static DWORD address(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }
    HGLOBAL instance_ = nullptr;
    HGLOBAL variables_ = nullptr;
    void* heap_ = nullptr;
};

// 40 instances that each leave 200 MB allocated need 8 GB unless each instance's buffers go
// when it ends; a 32-bit process has 2 to 4.
TEST(InstanceRelease, BuffersLeftAllocatedAreFreedWithTheInstance) {
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        Instance instance;
        ASSERT_EQ(instance.run("a = BinaryAlloc(100000000)\r\nb = BinaryAlloc(100000000)\r\n"
                               "BinaryPoke(b, 99999999, 1)\r\n"),
                  0);
    }
}

TEST(InstanceRelease, LibrariesKeptByDllLoadAreFreedWithTheInstance) {
    ASSERT_EQ(GetModuleHandleA("dll_call_fixture.dll"), nullptr);
    {
        Instance instance;
        ASSERT_EQ(instance.run("h = DllLoad(\"dll_call_fixture.dll\")\r\n"
                               "x = DllCall(h, long:\"FixtureSum2\", long:1, long:2)\r\n"),
                  0);
        EXPECT_NE(GetModuleHandleA("dll_call_fixture.dll"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleA("dll_call_fixture.dll"), nullptr);
}

// A key a script opened and never closed is closed with its instance: the handle the script
// saw is no longer valid afterwards, while a key still open in a living instance is.
TEST(InstanceRelease, RegistryKeysLeftOpenAreClosedWithTheInstance) {
    const auto keyLeftOpen = [](const char* variable) {
        char text[32] = "";
        GetEnvironmentVariableA(variable, text, sizeof text);
        return reinterpret_cast<HKEY>(static_cast<uintptr_t>(std::strtoul(text, nullptr, 10)));
    };
    const auto isOpen = [](HKEY key) {
        DWORD subkeys = 0;
        return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    };
    const std::string script = "h = RegCreateKey(@RegCurrent, \"Software\\KexTest\\Release\")\r\n"
                               "EnvironSet(\"KEX_OPEN_KEY\", h)\r\n";
    HKEY opened = nullptr;
    {
        Instance instance;
        ASSERT_EQ(instance.run(script), 0);
        opened = keyLeftOpen("KEX_OPEN_KEY");
        ASSERT_TRUE(isOpen(opened));
    }
    EXPECT_FALSE(isOpen(opened));
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\KexTest\\Release");
}

// A host thread that ran a script with Exclusive(@on) gets its normal priority back when the
// instance ends; otherwise everything the host does afterwards starves the machine.
TEST(InstanceRelease, ExclusivePriorityEndsWithTheInstance) {
    {
        Instance instance;
        ASSERT_EQ(instance.run("x = Exclusive(@on)\r\n"), 0);
        ASSERT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    }
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

// The live objects of the test automation server in this process (it counts its own), read
// through an object of the test's own; -1 when the server is not there.
long liveServerObjects() {
    using Register = HRESULT(WINAPI*)();
    HMODULE server = LoadLibraryA("com_fixture.dll");
    if (!server) return -1;
    auto registerServer = reinterpret_cast<Register>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
    const bool registered = registerServer && SUCCEEDED(registerServer());
    long live = -1;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CLSID clsid;
    IDispatch* probe = nullptr;
    if (registered && SUCCEEDED(CLSIDFromProgID(L"KexTest.Server", &clsid)) &&
        SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&probe)))) {
        LPOLESTR name = const_cast<LPOLESTR>(L"Live");
        DISPID id = 0;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        if (SUCCEEDED(probe->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)) &&
            SUCCEEDED(probe->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result,
                                    nullptr, nullptr)))
            live = result.lVal - 1; // without the probe itself
        probe->Release();
    }
    CoUninitialize();
    FreeLibrary(server);
    return live;
}

// Objects held by variables (and held by the event connection a script made) go with the
// instance; otherwise a host that runs many scripts keeps every server they ever used.
TEST(InstanceRelease, ObjectsAndEventConnectionsAreReleasedWithTheInstance) {
    if (liveServerObjects() < 0) GTEST_SKIP() << "the test automation server is not available";
    ASSERT_EQ(liveServerObjects(), 0);
    {
        Instance instance;
        ASSERT_EQ(instance.run("#DefineFunction onDone()\r\n#EndFunction\r\n"
                               "s = ObjectCreate(\"KexTest.Server\")\r\n"
                               "kept = ArrDimension(2)\r\nkept[0] = s.Child\r\n"
                               "c = s.Child\r\nx = ObjectEventAdd(s, \"Done\", \"onDone\")\r\n"
                               "Drop(s)\r\n"),
                  0);
        EXPECT_EQ(liveServerObjects(), 3); // the connection keeps the dropped server
    }
    EXPECT_EQ(liveServerObjects(), 0);
}

} // namespace
