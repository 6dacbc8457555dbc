// kexcore/extenders/exchange.h - private to kexcore/extenders: values as the services exchange
// them with extenders (the first 40 bytes of a value record, texts by address), and the lock
// and error-code guard every service holds.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/value.h"
#include "frame/instance.h"

namespace kex::extenders {

constexpr long kExchangedSize = 40;

// Holds the instance (and, when asked, its variable table) locked for one service call and
// restores the instance's error code when it ends, whatever the service did meanwhile.
class ServiceScope {
  public:
    ServiceScope(HGLOBAL instance, bool needTable);
    ~ServiceScope();
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;

    BDS* bds() const { return lock_.get(); }
    bool instanceLocked() const { return static_cast<bool>(lock_); }
    bool tableLocked() const { return table_ != nullptr && static_cast<bool>(*table_); }

  private:
    frame::InstanceLock lock_;
    frame::VariableTableLock* table_ = nullptr;
    alignas(frame::VariableTableLock) unsigned char tableSpace_[sizeof(frame::VariableTableLock)];
    uint16_t savedCode_ = 0;
};

// Outcomes of moving a value across the interface.
enum class Exchange { Ok, HeapFull, Variant, TextInHeap, ObjectRefused };

// A value of the library's own made from an exchanged record: texts copied into the heap, an
// array reference taken over, a variant copied. On failure `out` holds nothing.
Exchange importValue(BDS* bds, const KexValue* in, core::Value* out);

// Fills the exchanged record `out` from a stored value part (a variable or an element).
// Request 1 first gives a value holding only wide text a single-byte copy, request 4 a value
// holding only single-byte text a wide copy; texts go out by address, an array by its block.
Exchange exportValue(BDS* bds, core::ValuePart* stored, KexValue* out, long request);

} // namespace kex::extenders
