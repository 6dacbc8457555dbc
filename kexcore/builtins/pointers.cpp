// kexcore/builtins/pointers.cpp - the internal built-ins that read and write a variable through
// its pointer text ("#VAR$PTR#..."), in whichever function's table the variable lives.
#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/variables.h"
#include "families.h"

namespace kex::builtins {

namespace {

// ?getviapointer(pointer): the value of the variable the pointer leads to.
bool getViaPointer(Call& call) {
    BDS* bds = call.bds;
    const uint16_t home = bds->activeFrame;
    uint16_t frame = 0, slot = 0;
    if (!core::followPointer(bds, call.text(1), &frame, &slot))
        return false;
    bool ok = core::varRead(bds, slot, call.result);
    if (!core::switchFrameBack(bds, home)) {
        core::valueRelease(bds, call.result);
        ok = false;
    }
    return ok;
}

// ?setviapointer(pointer, value): assigns the value to the variable the pointer leads to (a
// known name without a value is assigned too) and returns the value.
bool setViaPointer(Call& call) {
    BDS* bds = call.bds;
    const uint16_t home = bds->activeFrame;
    uint16_t frame = 0, slot = 0;
    if (!core::followPointer(bds, call.text(1), &frame, &slot, true))
        return false;
    bool ok = core::varAssign(bds, slot, &call.arg[2]);
    if (!core::switchFrameBack(bds, home))
        ok = false;
    return ok && core::valueCopy(bds, call.result, &call.arg[2]);
}

} // namespace

const Entry pointersBuiltins[] = {
    {core::kwGetViaPointer, getViaPointer},
    {core::kwSetViaPointer, setViaPointer},
};
const std::size_t pointersBuiltinCount = sizeof pointersBuiltins / sizeof pointersBuiltins[0];

} // namespace kex::builtins
