// kexcore/frame/instance_lock.cpp - the instance block and its variable table locked for the
// length of one call into the library, and unlocked again on every way out.
#include "core/os.h"
#include "frame/instance.h"

namespace kex::frame {

InstanceLock::InstanceLock(HGLOBAL handle, bool requireInitialised) {
    if (!handle) return;
    if (os::globalSize(handle) < sizeof(BDS)) return;
    auto* bds = static_cast<BDS*>(os::globalLock(handle));
    if (!bds) return;
    handle_ = handle;
    if (requireInitialised && bds->initMagic != kInstanceMagic) {
        os::globalUnlock(handle_);
        handle_ = nullptr;
        return;
    }
    bds->instanceHandle = handle; // services for extenders are called with this handle
    bds_ = bds;
}

InstanceLock::~InstanceLock() {
    if (handle_) os::globalUnlock(handle_);
}

// Between calls the instance keeps the table's handle only; while a call holds the table, the
// locked address stands in BDS::vars and in frame 0 (the host's table).
VariableTableLock::VariableTableLock(BDS* bds) : bds_(bds) {
    if (bds->vars) {
        ok_ = true; // a run holds the table already
        return;
    }
    void* table = bds->varsHandle;
    if (!table) return;
    auto* locked = static_cast<KexVariable*>(os::globalLock(table));
    if (!locked) return;
    bds->vars = locked;
    bds->frames[0].table = locked;
    ok_ = locked_ = true;
}

VariableTableLock::~VariableTableLock() {
    if (!locked_) return;
    bds_->vars = nullptr;
    bds_->frames[0].table = nullptr;
    os::globalUnlock(bds_->varsHandle);
}

} // namespace kex::frame
