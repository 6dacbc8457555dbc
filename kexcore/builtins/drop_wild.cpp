// kexcore/builtins/drop_wild.cpp - DropWild: drops every variable of the running script (or
// function) whose name matches a pattern with "*" and "?".
#include <cstring>

#include "core/keyword_ids.h"
#include "core/variables.h"
#include "families.h"
#include "file_util.h"

namespace kex::builtins {

namespace {

// DropWild(pattern): the number of variables dropped. The variable being assigned and the one
// receiving a running function's result stay, as they do for Drop.
bool dropWild(Call& call) {
    BDS* bds = call.bds;
    const char* given = call.text(1);
    files::Path pattern;
    for (const char* c = given; *c; ++c) pattern += static_cast<unsigned char>(*c);
    if (pattern.empty()) return call.returnInt(0);
    int32_t dropped = 0;
    for (uint16_t slot = 1; slot < bds->varCount; ++slot) {
        const KexVariable& v = bds->vars[slot];
        if (v.flags == 0 || !v.name[0]) continue;
        files::Path name;
        for (const char* c = v.name; *c; ++c) name += static_cast<unsigned char>(*c);
        if (!files::wholeNameMatches(pattern, name)) continue;
        core::varDropSlot(bds, slot);
        if (bds->vars[slot].flags == 0) ++dropped;
    }
    return call.returnInt(dropped);
}

} // namespace

const Entry dropWildBuiltins[] = {
    {core::kwDropWild, files::guarded<dropWild>},
};
const std::size_t dropWildBuiltinCount = sizeof dropWildBuiltins / sizeof dropWildBuiltins[0];

} // namespace kex::builtins
