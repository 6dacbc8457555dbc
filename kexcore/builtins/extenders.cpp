// kexcore/builtins/extenders.cpp - AddExtender(file [, required version]): loads an extender
// library whose functions the script may call from then on; 1 when it is loaded.
#include "extenders/extenders.h"
#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"

namespace kex::builtins {

namespace {

bool addExtender(Call& c) {
    if (!extenders::addExtender(c.bds, c.text(1), c.given(2), c.given(2) ? c.integer(2) : 0))
        return false;
    return c.returnInt(1);
}

} // namespace

const Entry extendersBuiltins[] = {
    {core::kwAddExtender, addExtender},
};
const std::size_t extendersBuiltinCount = sizeof extendersBuiltins / sizeof extendersBuiltins[0];

} // namespace kex::builtins
