// kexcore/builtins/script.cpp - built-ins that run script text: Call of another script file.
#include "builtin.h"
#include "families.h"
#include "core/keyword_ids.h"
#include "frame/run.h"

namespace kex::builtins {

namespace {

// Call(file, parameters): the parameters arrive as wide text when the call is wide.
bool call(Call& c) {
    const bool wideParameters = (c.arg[2].flags & KEX_VF_WIDE) && !(c.arg[2].flags & KEX_VF_STRING);
    return frame::callScript(c.bds, c.text(1), wideParameters ? nullptr : c.text(2),
                             wideParameters ? c.wideText(2) : nullptr, c.result);
}

} // namespace

const Entry scriptBuiltins[] = {
    {core::kwCall, call},
};
const std::size_t scriptBuiltinCount = sizeof scriptBuiltins / sizeof scriptBuiltins[0];

} // namespace kex::builtins
