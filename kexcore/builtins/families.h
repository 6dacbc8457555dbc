// kexcore/builtins/families.h - the list of built-in families; each has a table
// <name>Builtins of (identifier, implementation) in kexcore/builtins/<name>.cpp.
// Private to kexcore/builtins.
#pragma once

#include <cstddef>

#include "builtin.h"

// Lists every built-in family once as KEX_FAMILY(name); whoever expands the list defines
// KEX_FAMILY first, so adding a family here and defining its <name>Builtins table and count in its
// own file is all that is needed to declare it.
#define KEX_BUILTIN_FAMILIES \
    KEX_FAMILY(interpreter) \
    KEX_FAMILY(pointers) \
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
    KEX_FAMILY(windowSystem) \
    KEX_FAMILY(objects) \
    KEX_FAMILY(fileCopy) KEX_FAMILY(fileIo) KEX_FAMILY(fileLists) KEX_FAMILY(fileAttributes) \
    KEX_FAMILY(fileNames) KEX_FAMILY(fileTimes) KEX_FAMILY(dirs) KEX_FAMILY(disks) \
    KEX_FAMILY(fileInfo) KEX_FAMILY(dropWild) KEX_FAMILY(fileDigest) KEX_FAMILY(fileInstall) \
    KEX_FAMILY(environment) KEX_FAMILY(systemInfo) KEX_FAMILY(scriptControl) KEX_FAMILY(shortcuts) \
    KEX_FAMILY(pipes) KEX_FAMILY(icons) KEX_FAMILY(uac) KEX_FAMILY(sounds) KEX_FAMILY(dde) \
    KEX_FAMILY(runPrograms) KEX_FAMILY(processes) KEX_FAMILY(sendKeys) KEX_FAMILY(keyboard) \
    KEX_FAMILY(mouse) KEX_FAMILY(windowMessages) KEX_FAMILY(windowParameters) \
    KEX_FAMILY(helpFiles) \
    KEX_FAMILY(dialogs) \
    KEX_FAMILY(debugging)

namespace kex::builtins {
// Each family becomes two declarations: for example KEX_FAMILY(environment) declares
// environmentBuiltins[] and environmentBuiltinCount, which environment.cpp defines, with the count
// taken from sizeof of the array.
#define KEX_FAMILY(name)                  \
    extern const Entry name##Builtins[]; \
    extern const std::size_t name##BuiltinCount;
// Expands to the declarations of every family in the list; the macro is undefined right after so
// the name is free for other expansions.
KEX_BUILTIN_FAMILIES
#undef KEX_FAMILY
} // namespace kex::builtins
