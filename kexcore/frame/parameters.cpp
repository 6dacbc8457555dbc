// kexcore/frame/parameters.cpp - the parameter variables of a run: param1..paramN and Param0
// set from a parameter string (the host's command line, or the parameters of a Call).
#include <cstdio>
#include <string>

#include "core/number_text.h"
#include "core/string_heap.h"
#include "core/value.h"
#include "core/variables.h"
#include "frame/services.h"

namespace kex::frame {

namespace {

// The integer value of Param0 before it is replaced; 0 when it holds none.
int32_t oldParameterCount(BDS* bds) {
    const uint16_t slot = core::varLookup(bds, "param0");
    if (slot == core::kNoSlot) return 0;
    const KexVariable& v = bds->vars[slot];
    if (v.flags & KEX_VF_INT) return v.ival;
    if ((v.flags & KEX_VF_STRING) && v.str) return core::textToInt(core::heapText(bds, v.str));
    return 0;
}

// Deletes param1..param<old Param0> and sets Param0 to 0.
bool clearParameters(BDS* bds) {
    int32_t old = oldParameterCount(bds);
    // A script may have stored anything in Param0: never walk past the table's size.
    if (old > bds->varCapacity) old = bds->varCapacity;
    char name[16];
    for (int32_t i = 1; i <= old; ++i) {
        std::snprintf(name, sizeof name, "param%d", static_cast<int>(i));
        core::varDrop(bds, name);
    }
    return core::varSetInt(bds, "param0", 0);
}

template <typename Char, typename Store>
int setParametersFrom(BDS* bds, const Char* text, Store store) {
    if (!clearParameters(bds)) return -1;
    std::basic_string<Char> scratch(std::char_traits<Char>::length(text) + 1, Char(0));
    int stored = 0;
    bool ok = true;
    char name[16];
    splitParameters(text, &scratch[0], [&](const Char* parameter, int length) {
        std::snprintf(name, sizeof name, "param%d", stored + 1);
        if (!store(name, parameter, length)) {
            ok = false;
            return false;
        }
        ++stored;
        return true;
    });
    // Param0 always tells how many parameter variables exist, even after a failure.
    if (!core::varSetInt(bds, "param0", stored) || !ok) return -1;
    return stored;
}

} // namespace

int setParameters(BDS* bds, const char* text) {
    return setParametersFrom(bds, text, [bds](const char* name, const char* value, int) {
        return core::varSetText(bds, name, value);
    });
}

int setParametersW(BDS* bds, const char16_t* text) {
    return setParametersFrom(bds, text, [bds](const char* name, const char16_t* value,
                                              int length) {
        const uint16_t slot = core::varCreate(bds, name);
        if (slot == core::kNoSlot) return false;
        core::Value v{};
        if (!core::valueInitWide(bds, &v, value, length)) return false;
        const bool ok = core::varAssign(bds, slot, &v);
        core::valueRelease(bds, &v);
        return ok;
    });
}

} // namespace kex::frame
