// kexcore/extenders/exchange.cpp - values crossing the service interface (texts by address),
// and the lock and error-code guard of every service call.
#include "exchange.h"

#include <cstring>
#include <new>

#include "core/os.h"
#include "core/string_heap.h"

namespace kex::extenders {

// The instance lock is taken in the initializer. If it fails, nothing else is done and every
// accessor reports the failure. The table lock is built by placement new inside tableSpace_, and
// only when asked for.
ServiceScope::ServiceScope(HGLOBAL instance, bool needTable) : lock_(instance) {
    if (!lock_)
        return;
    savedCode_ = lock_->err.code;
    if (needTable)
        table_ = new (tableSpace_) frame::VariableTableLock(lock_.get());
}

// The table lock, built by placement new, needs its destructor called by hand. It is released
// before the instance lock, and then the error code saved at the start is put back, so no service
// leaves an error on the instance.
ServiceScope::~ServiceScope() {
    if (table_)
        table_->~VariableTableLock();
    if (lock_)
        lock_->err.code = savedCode_;
}

namespace {

// The span is the larger of the reserved and committed sizes. With 0x10000 committed and 0x40000
// reserved, any address below base+0x40000 counts as inside.
bool insideHeap(const BDS* bds, const void* address) {
    const auto* p = static_cast<const uint8_t*>(address);
    const uint32_t span =
        bds->heap.reserved > bds->heap.committed ? bds->heap.reserved : bds->heap.committed;
    return bds->heap.base && p >= bds->heap.base && p < bds->heap.base + span;
}

template <typename T> const T* addressOf(uint32_t field) {
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(field));
}

uint32_t fieldOf(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

} // namespace

Exchange importValue(BDS* bds, const KexValue* in, core::Value* out) {
    *out = core::emptyValue();
    // Only the low 16 flag bits take part in the exchange.
    const uint32_t flags = in->flags & 0xFFFF;
    if ((flags & KEX_VF_VARIANT) && (flags & KEX_VF_OBJECT))
        return Exchange::ObjectRefused;
    const char* text = (flags & KEX_VF_STRING) ? addressOf<char>(in->str) : nullptr;
    const char16_t* wide = (flags & KEX_VF_WIDE) ? addressOf<char16_t>(in->wstr) : nullptr;
    // A text that points into the instance's own heap is refused rather than copied; arrays skip
    // this test.
    if (!(flags & KEX_VF_ARRAY) &&
        ((text && insideHeap(bds, text)) || (wide && insideHeap(bds, wide))))
        return Exchange::TextInHeap;

    if (flags & KEX_VF_INT) {
        out->ival = in->ival;
        out->flags |= KEX_VF_INT;
    }
    if (flags & KEX_VF_FLOAT) {
        out->fval = in->fval;
        out->flags |= KEX_VF_FLOAT;
    }
    // An array returns before the text parts, so its str field is never read as text. An array
    // record without a block gives an empty value and Ok.
    if (flags & KEX_VF_ARRAY) {
        if (in->str) {
            out->str = in->str; // the caller's reference is taken over
            out->flags |= KEX_VF_ARRAY;
        }
        return Exchange::Ok;
    }
    if (flags & KEX_VF_STRING) {
        core::Value copy;
        // The text is copied before the wide text, so a failed wide copy also releases the text
        // copy already in `out`.
        if (!core::valueInitString(bds, &copy, text ? text : "")) {
            core::valueRelease(bds, out);
            return Exchange::HeapFull;
        }
        out->str = copy.str;
        out->flags |= KEX_VF_STRING;
    }
    if (flags & KEX_VF_WIDE) {
        core::Value copy;
        if (!core::valueInitWide(bds, &copy, wide ? wide : u"")) {
            core::valueRelease(bds, out);
            return Exchange::HeapFull;
        }
        out->wstr = copy.wstr;
        out->flags |= KEX_VF_WIDE;
    }
    if (flags & KEX_VF_VARIANT) {
        if (!os::variantCopy(out->variant, in->variant)) {
            core::valueRelease(bds, out);
            return Exchange::Variant;
        }
        out->flags |= KEX_VF_VARIANT;
    }
    return Exchange::Ok;
}

// For example, request 1 on a value that holds only wide text first adds a single-byte form to the
// stored part, and then both texts go out by address.
Exchange exportValue(BDS* bds, core::ValuePart* stored, KexValue* out, long request) {
    const bool wantText =
        request == 1 && !(stored->flags & KEX_VF_STRING) && (stored->flags & KEX_VF_WIDE);
    const bool wantWide =
        request == 4 && !(stored->flags & KEX_VF_WIDE) && (stored->flags & KEX_VF_STRING);
    if (wantText || wantWide) {
        // Converted where it is stored, so the new form lives as long as the old one.
        core::Value work = core::emptyValue();
        // The conversions work on a full value record, so the part is copied into one and copied
        // back afterwards. This keeps the new form with the variable or element.
        std::memcpy(&work, stored, sizeof *stored);
        if (!(wantText ? core::toText(bds, &work) : core::toWide(bds, &work)))
            return Exchange::HeapFull;
        std::memcpy(stored, &work, sizeof *stored);
    }
    // Exactly the 40 exchanged bytes are cleared, so fields that this value leaves unset reach the
    // extender as 0.
    std::memset(out, 0, kExchangedSize);
    out->fval = stored->fval;
    out->ival = stored->ival;
    out->flags = stored->flags & 0xFFFF;
    if (stored->flags & KEX_VF_ARRAY) {
        out->str = stored->str;
        return Exchange::Ok;
    }
    if (stored->flags & KEX_VF_STRING)
        out->str = fieldOf(core::heapText(bds, stored->str));
    if (stored->flags & KEX_VF_WIDE)
        out->wstr = fieldOf(core::heapWide(bds, stored->wstr));
    // A failed variant copy leaves the variant field zeroed, not half-filled.
    if ((stored->flags & KEX_VF_VARIANT) && !os::variantCopy(out->variant, stored->variant)) {
        std::memset(out->variant, 0, sizeof out->variant);
        return Exchange::Variant;
    }
    return Exchange::Ok;
}

} // namespace kex::extenders
