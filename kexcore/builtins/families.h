// kexcore/builtins/families.h - the list of built-in families; each has a table
// <name>Builtins of (identifier, implementation) in kexcore/builtins/<name>.cpp.
// Private to kexcore/builtins.
#pragma once

#include <cstddef>

#include "builtin.h"

#define KEX_BUILTIN_FAMILIES \
    KEX_FAMILY(interpreter) \
    KEX_FAMILY(arrays) \
    KEX_FAMILY(script) \
    KEX_FAMILY(intcontrol) \
    KEX_FAMILY(time) \
    KEX_FAMILY(items) \
    KEX_FAMILY(strings) \
    KEX_FAMILY(stringEdits) \
    KEX_FAMILY(wildcards) \
    KEX_FAMILY(conversions) \
    KEX_FAMILY(math) \
    KEX_FAMILY(extenders) \
    KEX_FAMILY(binaryBuffers) KEX_FAMILY(binarySearch) KEX_FAMILY(binaryFiles) KEX_FAMILY(clipboard) \
    KEX_FAMILY(dllCall) KEX_FAMILY(winreg) KEX_FAMILY(iniFiles) \
    KEX_FAMILY(windowState) KEX_FAMILY(windowPlace) KEX_FAMILY(windowLists) KEX_FAMILY(windowWaits) \
    KEX_FAMILY(windowSystem) KEX_FAMILY(debugging)

namespace kex::builtins {
#define KEX_FAMILY(name)                  \
    extern const Entry name##Builtins[]; \
    extern const std::size_t name##BuiltinCount;
KEX_BUILTIN_FAMILIES
#undef KEX_FAMILY
} // namespace kex::builtins
