// fuzz/fuzz_items.cpp - libFuzzer target: item lists and CSV lines through the item-list family,
// called through the dispatcher as a script calls them (single-byte or wide texts). Byte 0
// picks the function and the width, byte 1 the delimiter, byte 2 a number (position or CSV
// flags); the rest holds up to two texts separated by a NUL byte: the list, then an item.
// Every call must succeed or fail with a numbered error; the items that ItemCount counts and
// ItemExtract takes out, joined by the delimiter, must give the list back.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/dispatcher.h"
#include "core/keyword_ids.h"
#include "native_instance.h"

namespace {

using kex::BDS;
using kex::core::Value;

struct Argument {
    bool text;
    std::string value;
    int32_t number;
};

Argument text(const std::string& s) {
    return Argument{true, s, 0};
}
Argument number(int32_t n) {
    return Argument{false, std::string(), n};
}

// Calls `id` and returns its result as text (numbers formatted); false when it failed, with
// the error code in *code.
bool call(BDS* bds, int32_t id, bool wide, const std::vector<Argument>& args, std::string* out,
          uint16_t* code) {
    Value slots[kex::builtins::kMaxArguments + 1] = {};
    int argc = 0;
    bool ok = true;
    for (const Argument& a : args) {
        Value& v = slots[++argc];
        if (!a.text) {
            kex::core::valueInitInt(&v, a.number);
        } else if (wide) {
            std::u16string w(a.value.begin(), a.value.end());
            for (std::size_t i = 0; i < w.size(); ++i)
                w[i] = static_cast<unsigned char>(a.value[i]);
            ok = ok && kex::core::valueInitWide(bds, &v, w.data(), static_cast<int>(w.size()));
        } else {
            ok = ok && kex::core::valueInitString(bds, &v, a.value.data(),
                                                  static_cast<int>(a.value.size()));
        }
    }
    Value result{};
    bds->err.code = 0;
    bool done = ok && kex::builtins::callFunction(bds, id, argc, &result, slots);
    *code = bds->err.code;
    if (done && !*code && out) {
        if (kex::core::toText(bds, &result))
            *out = kex::core::heapText(bds, result.str);
        else
            done = false;
    }
    kex::core::valueRelease(bds, &result);
    for (int n = 1; n <= argc; ++n)
        kex::core::valueRelease(bds, &slots[n]);
    kex::fuzz::requireHeapSound(bds, "an item-list call");
    if (!done && !*code && ok) {
        std::fprintf(stderr, "function %d failed without an error code\n", static_cast<int>(id));
        std::abort();
    }
    return done && !*code;
}

// The list rebuilt from its items, as ItemCount and ItemExtract see them.
void checkItemsRejoin(BDS* bds, const std::string& list, const std::string& delimiter) {
    std::string counted;
    uint16_t code = 0;
    if (!call(bds, kex::core::kwItemCount, false, {text(list), text(delimiter)}, &counted, &code))
        return;
    const long count = std::strtol(counted.c_str(), nullptr, 10);
    if (count > 4096)
        return;
    std::string joined;
    for (long k = 1; k <= count; ++k) {
        std::string item;
        if (!call(bds, kex::core::kwItemExtract, false,
                  {number(static_cast<int32_t>(k)), text(list), text(delimiter)}, &item, &code)) {
            std::fprintf(stderr, "ItemExtract(%ld) of %ld items failed with %u\n", k, count,
                         static_cast<unsigned>(code));
            std::abort();
        }
        if (k > 1)
            joined += delimiter.empty() ? std::string("\t") : delimiter;
        joined += item;
    }
    if (count > 0 && joined != list) {
        std::fprintf(stderr, "%ld items rejoined give \"%s\", not \"%s\"\n", count, joined.c_str(),
                     list.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static kex::fuzz::NativeInstance* instance = new kex::fuzz::NativeInstance();
    if (size < 3)
        return 0;
    instance->reset();
    BDS* bds = instance->bds;
    const bool wide = data[0] & 0x80;
    const std::string delimiter =
        data[1] == 0 ? std::string() : data[1] == 1 ? std::string("ab") : std::string(1, data[1]);
    const int32_t n = static_cast<int8_t>(data[2]);
    std::string list, item;
    std::size_t i = 3;
    for (; i < size && data[i]; ++i)
        list.push_back(static_cast<char>(data[i]));
    for (++i; i < size; ++i)
        item.push_back(data[i] ? static_cast<char>(data[i]) : ' ');

    std::string out;
    uint16_t code = 0;
    using namespace kex::core;
    switch (data[0] % 10) {
    case 0: checkItemsRejoin(bds, list, delimiter); break;
    case 1: call(bds, kwItemInsert, wide, {text(item), number(n), text(list), text(delimiter)}, &out, &code); break;
    case 2: call(bds, kwItemRemove, wide, {number(n), text(list), text(delimiter)}, &out, &code); break;
    case 3: call(bds, kwItemReplace, wide, {text(item), number(n), text(list), text(delimiter)}, &out, &code); break;
    case 4: call(bds, kwItemLocate, wide, {text(item), text(list), text(delimiter)}, &out, &code); break;
    case 5: call(bds, kwItemSort, wide, {text(list), text(delimiter)}, &out, &code); break;
    case 6: call(bds, kwItemSortNc, wide, {text(list), text(delimiter)}, &out, &code); break;
    case 7: call(bds, kwItemCountCsv, wide, {text(list), number(n), text(delimiter)}, &out, &code); break;
    case 8: call(bds, kwItemExtractCsv, wide, {number(n), text(list), number(data[2] >> 4), text(delimiter)}, &out, &code); break;
    default: call(bds, kwItemExtract, wide, {number(n), text(list), text(delimiter)}, &out, &code); break;
    }
    return 0;
}
