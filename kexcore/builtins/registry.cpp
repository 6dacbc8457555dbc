// kexcore/builtins/registry.cpp - gathers the family tables into one table indexed by keyword
// identifier, built once per process on first use.
#include "registry.h"

#include <array>

#include "core/keywords.h"
#include "families.h"

namespace kex::builtins {

namespace {

const Family kFamilies[] = {
#define KEX_FAMILY(name) {name##Builtins, name##BuiltinCount},
    KEX_BUILTIN_FAMILIES
#undef KEX_FAMILY
};

constexpr int kTableSize = 1000; // keyword identifiers are below 1000

const std::array<Impl, kTableSize>& table() {
    static const std::array<Impl, kTableSize> byId = [] {
        std::array<Impl, kTableSize> t{};
        for (const Family& family : kFamilies)
            for (std::size_t i = 0; i < family.count; ++i) {
                int32_t id = family.entries[i].id;
                if (id >= 0 && id < kTableSize) t[id] = family.entries[i].impl;
            }
        return t;
    }();
    return byId;
}

} // namespace

Impl implementationFor(int32_t id) {
    if (id < 0 || id >= kTableSize) return nullptr;
    return table()[id];
}

const Family* families(std::size_t* count) {
    *count = sizeof kFamilies / sizeof kFamilies[0];
    return kFamilies;
}

} // namespace kex::builtins
