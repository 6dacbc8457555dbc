// kexcore/frame/instance.h - the interpreter instance seen from the export boundary: locking the
// host's blocks for the length of one call, DoDaDllInit (modes 0, 1, 2, 3, 99), the process-wide
// operating-system flags and window classes, and the ProcessDaBatBuffer entry.
#pragma once

#include "os/win_types.h"

#include <cstdint>

#include "core/instance.h"

namespace kex::frame {

// Size of one variable record, the result of mode 1.
constexpr long kVariableRecordSize = sizeof(KexVariable);
// Result of mode 0 when the host speaks our interface version.
constexpr long kInterfaceOk = 0xF1F0;
constexpr unsigned kInterfaceVersion = 0x13;

// Operating-system facts read once per process by the first mode 1.
struct OsInfo {
    bool known;            // filled in
    bool nt;               // NT family (false: the older consumer family)
    bool consumerFirst;    // consumer family, minor version 0
    bool consumerSecond;   // consumer family, minor version 10
    bool consumerThird;    // consumer family, minor version 90
    bool consumerOldBuild; // consumer family, build number below 1001
    bool nt4;              // NT family, major version 4 or later
    bool nt5Minor;         // NT family, major 5 or later with a non-zero minor version
    bool nt6;              // NT family, major version 6 or later
    bool wow64;            // a 32-bit process on a 64-bit system
    bool dbcs;             // double-byte character sets enabled
    uint32_t major, minor, build;
};
const OsInfo& osInfo();

// System entry points looked up by name where the system has them; null when absent.
struct SystemEntries {
    // Tool-help process and module walking (older family; all five or none).
    FARPROC createToolhelp32Snapshot, process32First, process32Next, module32First,
        module32Next;
    FARPROC blockInput;      // user32 BlockInput
    FARPROC regDeleteKeyExA; // advapi32, only looked up under 64-bit emulation
};
const SystemEntries& systemEntries();

// The menu caption suffixes (messages 730 " popup menu" and 731 " menu item").
const char* popupMenuSuffix();
const char* menuItemSuffix();

// Window class names registered by the first mode 1.
constexpr const char kNotifyClass[] = "kx8wcmmn";
constexpr const char kDialogClass[] = "kx9wcdlg";
constexpr const char kDialogClass2[] = "kx0wcdl2";
constexpr const char kDialogClass3[] = "kx0wcdl3";
constexpr int kDialogWindowExtra = 38;
// Unregisters the classes again (library unload), so that a later load registers them afresh
// with its own procedures.
void unregisterWindowClasses();

// Locks the instance block for the length of one call and unlocks it on every way out. The
// lock fails for a null handle, a block that cannot be locked, or one too small for BDS; with
// `requireInitialised` also for a block that mode 1 has not initialised.
class InstanceLock {
public:
    InstanceLock(HGLOBAL handle, bool requireInitialised = true);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    BDS* get() const { return bds_; }
    explicit operator bool() const { return bds_ != nullptr; }
    BDS* operator->() const { return bds_; }

private:
    HGLOBAL handle_ = nullptr;
    BDS* bds_ = nullptr;
};

// Locks the instance's variable table for the length of a call unless it is already locked
// (a service called during a run); unlocks only what it locked itself.
class VariableTableLock {
public:
    explicit VariableTableLock(BDS* bds);
    ~VariableTableLock();
    VariableTableLock(const VariableTableLock&) = delete;
    VariableTableLock& operator=(const VariableTableLock&) = delete;

    explicit operator bool() const { return ok_; }

private:
    BDS* bds_;
    bool ok_ = false;
    bool locked_ = false;
};

// DoDaDllInit with its process-wide busy guard; the arguments as the export receives them.
long doDaDllInit(HWND window, HGLOBAL instance, DWORD value, short mode, DWORD number,
                 char* text1, char* text2);

// The owner of dialogs and boxes for a main window: its parent, or itself when it has none.
HWND ownerOf(HWND window);

} // namespace kex::frame
