// fuzz/native_builtins.cpp - the built-in library as the native build sees it: the dispatcher
// is compiled in (argument conversion, user-defined functions) with the families that do not
// reach Windows (interpreter, script control, arrays, math, item lists, strings, conversions);
// every other function row has no implementation here and fails cleanly with 3472 "Function
// not available in this product". Extender functions do not exist here, and host functions
// only as the native driver installs them.
#include <array>

#include "builtins/families.h"
#include "builtins/registry.h"
#include "extenders/call_protocol.h"
#include "extenders/extenders.h"

namespace kex::builtins {

namespace {

const Family kNativeFamilies[] = {
    {interpreterBuiltins, interpreterBuiltinCount},
    {scriptBuiltins, scriptBuiltinCount},
    {arraysBuiltins, arraysBuiltinCount},
    {mathBuiltins, mathBuiltinCount},
    {itemsBuiltins, itemsBuiltinCount},
    {stringsBuiltins, stringsBuiltinCount},
    {stringEditsBuiltins, stringEditsBuiltinCount},
    {conversionsBuiltins, conversionsBuiltinCount},
};

constexpr int kTableSize = 1000; // keyword identifiers are below 1000

const std::array<Impl, kTableSize>& table() {
    static const std::array<Impl, kTableSize> byId = [] {
        std::array<Impl, kTableSize> t{};
        for (const Family& family : kNativeFamilies)
            for (std::size_t i = 0; i < family.count; ++i)
                if (family.entries[i].id >= 0 && family.entries[i].id < kTableSize)
                    t[family.entries[i].id] = family.entries[i].impl;
        return t;
    }();
    return byId;
}

} // namespace

Impl implementationFor(int32_t id) {
    if (id < 0 || id >= kTableSize)
        return nullptr;
    return table()[id];
}

const Family* families(std::size_t* count) {
    *count = sizeof kNativeFamilies / sizeof kNativeFamilies[0];
    return kNativeFamilies;
}

} // namespace kex::builtins

namespace kex::extenders {

namespace {
constexpr uint16_t kNotAvailable = 3472;
} // namespace

bool callExtenderFunction(BDS* bds, int32_t, int, core::Value*, core::Value*) {
    bds->err.code = kNotAvailable;
    return false;
}

bool callHostFunction(BDS* bds, int32_t, int, core::Value*, core::Value*) {
    bds->err.code = kNotAvailable;
    return false;
}

} // namespace kex::extenders
