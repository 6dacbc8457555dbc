// kexcore/core/name_hints.h - a direct-mapped cache from variable names to slots, one per
// variable-table frame, so that looking a name up does not walk the whole table. A hint is
// only a guess: every use checks the slot's name, and a wrong or stale hint just falls back
// to the scan. Names are unique within a table, so a checked hit is the slot the scan would
// find, and nothing that changes a table has to keep the cache up to date.
#pragma once

#include <cstdint>
#include <cstring>

#include "instance.h"

namespace kex::core {

// Hash of a lower-cased variable name of `length` bytes.
inline uint32_t nameHash(const char* name, int length) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(name[i])) * 16777619u;
    return (h ^ (h >> 15)) & (kNameHints - 1);
}

// The slot remembered for `hash` in the active frame (0 = none: slot 0 is never a hint).
inline uint16_t nameHint(const BDS* bds, uint32_t hash) {
    return bds->nameHints[bds->activeFrame % kVarTableSlots][hash];
}

inline void rememberName(BDS* bds, uint32_t hash, uint16_t slot) {
    bds->nameHints[bds->activeFrame % kVarTableSlots][hash] = slot;
}

// True when `slot` of the active table holds exactly the zero-padded 31-byte key.
inline bool slotHoldsKey(const BDS* bds, uint16_t slot, const char* key31) {
    const KexVariable& v = bds->vars[slot];
    return v.flags != 0 && std::memcmp(v.name, key31, sizeof v.name) == 0;
}

} // namespace kex::core
