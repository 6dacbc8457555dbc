// kexcore/builtins/binary_search.cpp - searching and rewriting the data of binary buffers: the
// index functions, string counts, replacement, byte translation, text conversion between code
// pages and widths, record sorting, record hashing and the tag functions.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binary_buffers.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "text_util.h"

namespace kex::builtins::binary {

namespace {

constexpr uint16_t kErrIndexPastEnd = 3333; // BinaryIndex: Offset is beyond end of buffer
constexpr uint16_t kErrConvert = 1554;      // BinaryConvert: Invalid type or code page
constexpr uint16_t kErrHashFull = 1555;     // BinaryHashRec: Hash table full
constexpr uint16_t kErrTag = 1556;          // BinaryTag: Invalid tag structure
constexpr uint16_t kErrRecords = 1560;      // BinarySort/BinaryHashRec: Invalid record layout
constexpr uint16_t kErrXlateTable = 1561;   // BinaryXlate: Translation table too small

// ---- Index search ---------------------------------------------------------------------------

// Bytes compared by the search: as they are, or upper-cased by the run's code page.
struct Matcher {
    const uint8_t* upper = nullptr; // null = case-sensitive
    uint8_t fold(uint8_t c) const { return upper ? upper[c] : c; }
    bool at(const uint8_t* data, const uint8_t* s, uint32_t m) const {
        for (uint32_t k = 0; k < m; ++k)
            if (fold(data[k]) != fold(s[k])) return false;
        return true;
    }
};

Matcher matcherFor(BDS* bds, bool matchCase) {
    Matcher m;
    if (!matchCase) m.upper = text::rulesOf(bds).upper;
    return m;
}

// Searches buffer b from offset p for the m bytes of s, forward or backward. Returns the
// offset, or -1 when none matches; false with the error for a bad offset.
bool searchBuffer(Call& call, const Buffer* b, int32_t p, const uint8_t* s, uint32_t m,
                  bool backward, const Matcher& matcher, int64_t* found) {
    *found = -1;
    if (p < 0) return call.fail(kErrBadOffset);
    if (static_cast<uint32_t>(p) >= b->size) return call.fail(kErrIndexPastEnd);
    const uint8_t* data = b->data();
    if (m == 0) {
        // An empty string matches the first byte that is not 0.
        if (backward) {
            for (int64_t i = p; i >= 0; --i)
                if (data[i]) return *found = i, true;
        } else {
            for (uint32_t i = static_cast<uint32_t>(p); i < b->eod; ++i)
                if (data[i]) return *found = i, true;
        }
        return true;
    }
    if (backward) {
        for (int64_t i = static_cast<int64_t>(p) - m + 1; i >= 0; --i)
            if (matcher.at(data + i, s, m)) return *found = i, true;
    } else if (b->eod >= m) {
        for (int64_t i = p; i <= static_cast<int64_t>(b->eod - m); ++i)
            if (matcher.at(data + i, s, m)) return *found = i, true;
    }
    return true;
}

// BinaryIndex and BinaryIndexNc give 0 when nothing matches, BinaryIndexEx -1.
template <bool matchCaseAlways, bool ignoreCaseAlways, int notFound> bool binaryIndex(Call& call) {
    const Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const text::View<char> s = text::arg<char>(call, 3);
    const bool matchCase = matchCaseAlways || (!ignoreCaseAlways && call.integer(5) != 0);
    int64_t found;
    if (!searchBuffer(call, b, call.integer(2), reinterpret_cast<const uint8_t*>(s.s),
                      static_cast<uint32_t>(s.n), call.integer(4) != 0,
                      matcherFor(call.bds, matchCase), &found))
        return false;
    return call.returnInt(found < 0 ? notFound : static_cast<int32_t>(found));
}

// The bytes that a value of any kind searches for: the UTF-16 units of wide text, else the
// value's ANSI text.
bool searchBytes(Call& call, int n, std::string* bytes) {
    core::Value& v = call.arg[n];
    if (v.flags & KEX_VF_WIDE) {
        const text::View<char16_t> w = text::arg<char16_t>(call, n);
        bytes->assign(reinterpret_cast<const char*>(w.s), static_cast<std::size_t>(w.n) * 2);
        return true;
    }
    if (!(v.flags & KEX_VF_STRING) && !core::toText(call.bds, &v)) return call.fail(3056);
    const text::View<char> s = text::arg<char>(call, n);
    bytes->assign(s.s, static_cast<std::size_t>(s.n));
    return true;
}

// BinaryIndexBin(handle, offset, data, direction, match case): BinaryIndexEx for a value whose
// bytes are searched as they are stored (wide text as UTF-16).
bool binaryIndexBin(Call& call) {
    const Buffer* b = bufferArg(call, 1);
    std::string bytes;
    if (!b || !searchBytes(call, 3, &bytes)) return false;
    int64_t found;
    if (!searchBuffer(call, b, call.integer(2), reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size()), call.integer(4) != 0,
                      matcherFor(call.bds, call.integer(5) != 0), &found))
        return false;
    return call.returnInt(static_cast<int32_t>(found));
}

// BinaryStrCnt(handle, start, end, text): occurrences of the text that lie wholly inside the
// offsets start to end (both included), counted without overlaps; case-sensitive.
bool binaryStrCnt(Call& call) {
    const Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t start = call.integer(2), end = call.integer(3);
    if (start < 0 || end < 0) return call.fail(kErrBadOffset);
    if (static_cast<uint32_t>(start) >= b->size || static_cast<uint32_t>(end) >= b->size)
        return call.fail(kErrOffsetPastSize);
    const text::View<char> s = text::arg<char>(call, 4);
    int32_t count = 0;
    if (s.n == 0) return call.returnInt(0);
    for (int64_t i = start; i + s.n - 1 <= end;) {
        if (std::memcmp(b->data() + i, s.s, static_cast<std::size_t>(s.n)) == 0) {
            ++count;
            i += s.n;
        } else ++i;
    }
    return call.returnInt(count);
}

// ---- Rewriting the data ------------------------------------------------------------------------

// Replaces the data (0..EOD) with `bytes`; 1544 and nothing changed when they do not fit.
bool replaceData(Call& call, Buffer* b, const std::string& bytes) {
    if (bytes.size() > b->size) return call.fail(kErrCountPastSize);
    std::memcpy(b->data(), bytes.data(), bytes.size());
    if (bytes.size() < b->eod) std::memset(b->data() + bytes.size(), 0, b->eod - bytes.size());
    b->eod = static_cast<uint32_t>(bytes.size());
    return true;
}

// BinaryReplace(handle, search, replacement, match case): replaces every occurrence in the
// data, left to right without overlaps; returns the count. The EOD follows the new length.
bool binaryReplace(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const text::View<char> search = text::arg<char>(call, 2);
    const text::View<char> replacement = text::arg<char>(call, 3);
    if (search.n == 0) return call.returnInt(0);
    const Matcher matcher = matcherFor(call.bds, call.integer(4) != 0);
    const auto* s = reinterpret_cast<const uint8_t*>(search.s);
    const auto m = static_cast<uint32_t>(search.n);
    std::string out;
    int32_t count = 0;
    uint32_t i = 0;
    while (i < b->eod) {
        if (out.size() > b->size) return call.fail(kErrCountPastSize); // cannot fit: stop early
        if (b->eod - i >= m && matcher.at(b->data() + i, s, m)) {
            out.append(replacement.s, static_cast<std::size_t>(replacement.n));
            i += m;
            ++count;
        } else out.push_back(static_cast<char>(b->data()[i++]));
    }
    if (!replaceData(call, b, out)) return false;
    return call.returnInt(count);
}

// BinaryXlate(data, table, mode): translates every byte of the data through the table.
// Mode 0: 256 table bytes, byte to byte, in place. Mode 1: 256 little-endian words (512 bytes),
// each byte becomes a 16-bit value, so the data doubles (it must fit the buffer). Returns the
// new EOD.
bool binaryXlate(Call& call) {
    Buffer* data = bufferArg(call, 1);
    const Buffer* table = data ? bufferArg(call, 2) : nullptr;
    if (!table) return false;
    const int32_t mode = call.integer(3);
    if (mode != 0 && mode != 1) return call.fail(kErrFlags);
    if (table->size < (mode == 0 ? 256u : 512u)) return call.fail(kErrXlateTable);
    const uint8_t* t = table->data();
    if (mode == 0) {
        for (uint32_t i = 0; i < data->eod; ++i) data->data()[i] = t[data->data()[i]];
        return call.returnInt(static_cast<int32_t>(data->eod));
    }
    if (static_cast<uint64_t>(data->eod) * 2 > data->size) return call.fail(kErrCountPastSize);
    std::string out(static_cast<std::size_t>(data->eod) * 2, '\0');
    for (uint32_t i = 0; i < data->eod; ++i) {
        const uint8_t c = data->data()[i];
        out[2 * i] = static_cast<char>(t[2 * c]);
        out[2 * i + 1] = static_cast<char>(t[2 * c + 1]);
    }
    if (!replaceData(call, data, out)) return false;
    return call.returnInt(static_cast<int32_t>(data->eod));
}

// ---- Text conversion ---------------------------------------------------------------------------

// Text types of BinaryConvert.
enum TextType { kAnsi = 0, kOem = 1, kAscii7 = 2, kUnicode = 3, kCodePage = 5 };

UINT codePageOf(BDS* bds, int32_t type, int32_t codePage) {
    switch (type) {
    case kAnsi: return text::resolvedCodePage(bds->codePage);
    case kOem: return GetOEMCP();
    case kCodePage: return static_cast<UINT>(codePage);
    default: return 0;
    }
}

bool decodeText(BDS* bds, const Buffer* b, int32_t type, int32_t codePage, std::u16string* out) {
    const auto* bytes = reinterpret_cast<const char*>(b->data());
    const int n = static_cast<int>(b->eod);
    if (type == kUnicode) {
        out->assign(reinterpret_cast<const char16_t*>(bytes), b->eod / 2);
        return true;
    }
    if (type == kAscii7) {
        out->clear();
        for (int i = 0; i < n; ++i) out->push_back(static_cast<char16_t>(bytes[i] & 0x7F));
        return true;
    }
    if (type != kAnsi && type != kOem && type != kCodePage) return false;
    if (n == 0) return out->clear(), true;
    const UINT cp = codePageOf(bds, type, codePage);
    const int units = MultiByteToWideChar(cp, 0, bytes, n, nullptr, 0);
    if (units <= 0) return false;
    out->assign(static_cast<std::size_t>(units), u'\0');
    MultiByteToWideChar(cp, 0, bytes, n, reinterpret_cast<LPWSTR>(out->data()), units);
    return true;
}

bool encodeText(BDS* bds, const std::u16string& text, int32_t type, int32_t codePage,
                std::string* out) {
    if (type == kUnicode) {
        out->assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        return true;
    }
    if (type == kAscii7) {
        out->clear();
        for (char16_t c : text) out->push_back(c < 0x80 ? static_cast<char>(c) : '?');
        return true;
    }
    if (type != kAnsi && type != kOem && type != kCodePage) return false;
    if (text.empty()) return out->clear(), true;
    const UINT cp = codePageOf(bds, type, codePage);
    const auto* w = reinterpret_cast<LPCWSTR>(text.data());
    const int n = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(cp, 0, w, n, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    out->assign(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(cp, 0, w, n, out->data(), bytes, nullptr, nullptr);
    return true;
}

// BinaryConvert(handle, source type, target type, code page, flags): converts the data in
// place between 8-bit ANSI (0), OEM (1), 7-bit ASCII (2, other characters become "?"),
// UTF-16 (3) and the code page given (5). Flags: 1 upper case, 2 lower case. Returns the new
// EOD; nothing changes when the result does not fit the buffer (1544).
bool binaryConvert(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t from = call.integer(2), to = call.integer(3), codePage = call.integer(4);
    const int32_t flags = call.integer(5);
    if ((flags & ~3) || flags == 3) return call.fail(kErrFlags);
    std::u16string wide;
    if (!decodeText(call.bds, b, from, codePage, &wide)) return call.fail(kErrConvert);
    if (!wide.empty() && flags) {
        auto* w = reinterpret_cast<LPWSTR>(wide.data());
        if (flags == 1) CharUpperBuffW(w, static_cast<DWORD>(wide.size()));
        else CharLowerBuffW(w, static_cast<DWORD>(wide.size()));
    }
    std::string out;
    if (!encodeText(call.bds, wide, to, codePage, &out)) return call.fail(kErrConvert);
    if (!replaceData(call, b, out)) return false;
    return call.returnInt(static_cast<int32_t>(b->eod));
}

// ---- Records ---------------------------------------------------------------------------------

// Key kinds of BinarySort (flags & 15) with @DESCENDING (16) beside them.
enum KeyKind { kKeyString = 0, kKeyByte = 1, kKeyWord = 2, kKeyLong = 4, kKeyFloat = 8 };
constexpr int32_t kDescending = 16;

int compareKeys(int kind, const uint8_t* a, const uint8_t* b, int32_t size) {
    switch (kind) {
    case kKeyByte: return static_cast<int>(*a) - static_cast<int>(*b);
    case kKeyWord: {
        uint16_t x, y;
        std::memcpy(&x, a, 2);
        std::memcpy(&y, b, 2);
        return static_cast<int>(x) - static_cast<int>(y);
    }
    case kKeyLong: {
        int32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x < y ? -1 : x > y;
    }
    case kKeyFloat: {
        double x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return x < y ? -1 : x > y;
    }
    default: {
        // Text up to the first NUL inside the key field, in byte order.
        const std::size_t n = static_cast<std::size_t>(size);
        const auto* endA = static_cast<const uint8_t*>(std::memchr(a, 0, n));
        const auto* endB = static_cast<const uint8_t*>(std::memchr(b, 0, n));
        const std::size_t la = endA ? static_cast<std::size_t>(endA - a) : n;
        const std::size_t lb = endB ? static_cast<std::size_t>(endB - b) : n;
        const int c = std::memcmp(a, b, std::min(la, lb));
        return c ? c : (la < lb ? -1 : la > lb);
    }
    }
}

// Checks a record layout: record size above 0, the key inside the record, and the key size
// that a numeric kind needs.
bool checkLayout(Call& call, int32_t recordSize, int32_t keyOffset, int32_t keySize, int kind) {
    const int need = kind == kKeyString ? 0 : kind;
    if (recordSize <= 0 || keyOffset < 0 || keySize <= 0 ||
        static_cast<int64_t>(keyOffset) + keySize > recordSize || (need && keySize != need))
        return call.fail(kErrRecords);
    return true;
}

// BinarySort(handle, record size, key offset, key size, flags): sorts the records of the data
// (its EOD must be a whole number of records) by their keys; equal keys keep their order.
bool binarySort(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t recordSize = call.integer(2), keyOffset = call.integer(3);
    const int32_t keySize = call.integer(4), flags = call.integer(5);
    const int kind = flags & ~kDescending;
    if (kind != kKeyString && kind != kKeyByte && kind != kKeyWord && kind != kKeyLong &&
        kind != kKeyFloat)
        return call.fail(kErrFlags);
    if (!checkLayout(call, recordSize, keyOffset, keySize, kind)) return false;
    if (b->eod % static_cast<uint32_t>(recordSize)) return call.fail(kErrRecords);
    const uint32_t count = b->eod / static_cast<uint32_t>(recordSize);
    const std::string copy(reinterpret_cast<const char*>(b->data()), b->eod);
    const auto* base = reinterpret_cast<const uint8_t*>(copy.data());
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    const bool descending = flags & kDescending;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        const int c = compareKeys(kind, base + x * recordSize + keyOffset,
                                  base + y * recordSize + keyOffset, keySize);
        return descending ? c > 0 : c < 0;
    });
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(b->data() + i * recordSize, base + order[i] * recordSize,
                    static_cast<std::size_t>(recordSize));
    return call.returnInt(1);
}

// BinaryHashRec(handle, record size, key offset, key size, key): the buffer (its whole size) is
// a hash table of fixed records; returns the offset of the record whose key field holds the
// key, storing the key in a free record (key field all zero) when none does yet. The key is
// cut to the key size. The EOD grows to cover the record.
bool binaryHashRec(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t recordSize = call.integer(2), keyOffset = call.integer(3);
    const int32_t keySize = call.integer(4);
    if (!checkLayout(call, recordSize, keyOffset, keySize, kKeyString)) return false;
    const uint32_t slots = b->size / static_cast<uint32_t>(recordSize);
    if (slots == 0) return call.fail(kErrRecords);
    const text::View<char> keyText = text::arg<char>(call, 5);
    std::string key(keyText.s, static_cast<std::size_t>(std::min(keyText.n, keySize)));
    key.resize(static_cast<std::size_t>(keySize), '\0');
    if (key.find_first_not_of('\0') == std::string::npos) return call.fail(kErrRecords);
    uint32_t hash = 2166136261u; // FNV-1a over the key field
    for (char c : key) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    for (uint32_t probe = 0; probe < slots; ++probe) {
        const uint32_t slot = (hash + probe) % slots;
        uint8_t* field = b->data() + slot * static_cast<uint32_t>(recordSize) + keyOffset;
        const bool empty = std::all_of(field, field + keySize, [](uint8_t c) { return c == 0; });
        if (empty) std::memcpy(field, key.data(), key.size());
        if (empty || std::memcmp(field, key.data(), key.size()) == 0) {
            const uint32_t offset = slot * static_cast<uint32_t>(recordSize);
            extendEod(b, offset + static_cast<uint32_t>(recordSize));
            return call.returnInt(static_cast<int32_t>(offset));
        }
    }
    return call.fail(kErrHashFull);
}

// ---- Tags ------------------------------------------------------------------------------------
//
// A tag structure is text that names a buffer, the two tags and the last match:
// "handle from matchStart matchEnd startLength endLength|<start tag><end tag>", where `from`
// is where the next BinaryTagFind searches and matchStart/matchEnd (-1 before the first find)
// frame the last match, tags included.

struct Tag {
    int32_t handle = 0;
    int64_t from = 0, matchStart = -1, matchEnd = -1;
    int32_t startLength = 0, endLength = 0;
    std::string startTag, endTag;
};

std::string formatTag(const Tag& t) {
    char head[96];
    std::snprintf(head, sizeof head, "%ld %lld %lld %lld %ld %ld|", static_cast<long>(t.handle),
                  static_cast<long long>(t.from), static_cast<long long>(t.matchStart),
                  static_cast<long long>(t.matchEnd), static_cast<long>(t.startLength),
                  static_cast<long>(t.endLength));
    return head + t.startTag + t.endTag;
}

// Reads a tag structure and its buffer; 1556 when the text is not one, 3023 for its handle.
bool parseTag(Call& call, int n, Tag* t, Buffer** buffer) {
    const text::View<char> s = text::arg<char>(call, n);
    const std::string textCopy(s.s, static_cast<std::size_t>(s.n));
    const std::size_t bar = textCopy.find('|');
    long handle = 0, startLength = 0, endLength = 0;
    long long from = 0, matchStart = 0, matchEnd = 0;
    int used = 0;
    if (bar == std::string::npos ||
        std::sscanf(textCopy.c_str(), "%ld %lld %lld %lld %ld %ld|%n", &handle, &from,
                    &matchStart, &matchEnd, &startLength, &endLength, &used) != 6 ||
        static_cast<std::size_t>(used) != bar + 1 || startLength <= 0 || endLength <= 0 ||
        static_cast<std::size_t>(startLength) + static_cast<std::size_t>(endLength) !=
            textCopy.size() - bar - 1)
        return call.fail(kErrTag);
    t->handle = static_cast<int32_t>(handle);
    t->from = from;
    t->matchStart = matchStart;
    t->matchEnd = matchEnd;
    t->startLength = static_cast<int32_t>(startLength);
    t->endLength = static_cast<int32_t>(endLength);
    t->startTag = textCopy.substr(bar + 1, static_cast<std::size_t>(startLength));
    t->endTag = textCopy.substr(bar + 1 + static_cast<std::size_t>(startLength));
    *buffer = resolve(call.bds, t->handle);
    if (!*buffer) return false;
    const int64_t eod = (*buffer)->eod;
    if (from < 0 || from > eod || matchEnd > eod || matchStart > matchEnd ||
        (matchStart >= 0 && matchEnd - matchStart < startLength + endLength) ||
        (matchStart < 0 && matchEnd != -1))
        return call.fail(kErrTag);
    return true;
}

// A tag structure whose last match is known (after a successful BinaryTagFind).
bool parseMatchedTag(Call& call, int n, Tag* t, Buffer** buffer) {
    if (!parseTag(call, n, t, buffer)) return false;
    if (t->matchStart < 0) return call.fail(kErrTag);
    return true;
}

// BinaryTagInit(handle, start tag, end tag): a tag structure that searches from offset 0.
bool binaryTagInit(Call& call) {
    if (!bufferArg(call, 1)) return false;
    Tag t;
    t.handle = call.integer(1);
    const text::View<char> a = text::arg<char>(call, 2), z = text::arg<char>(call, 3);
    if (a.n == 0 || z.n == 0) return call.fail(kErrTag);
    t.startTag.assign(a.s, static_cast<std::size_t>(a.n));
    t.endTag.assign(z.s, static_cast<std::size_t>(z.n));
    t.startLength = a.n;
    t.endLength = z.n;
    const std::string out = formatTag(t);
    return call.returnText(out.data(), static_cast<int>(out.size()));
}

// BinaryTagFind(tag structure): the structure of the next start tag ... end tag pair at or
// after the last one (case-insensitive tags), or "" when there is none.
bool binaryTagFind(Call& call) {
    Tag t;
    Buffer* b = nullptr;
    if (!parseTag(call, 1, &t, &b)) return false;
    const Matcher matcher = matcherFor(call.bds, false);
    const auto* data = b->data();
    const auto* a = reinterpret_cast<const uint8_t*>(t.startTag.data());
    const auto* z = reinterpret_cast<const uint8_t*>(t.endTag.data());
    for (int64_t i = t.from; i + t.startLength <= b->eod; ++i) {
        if (!matcher.at(data + i, a, static_cast<uint32_t>(t.startLength))) continue;
        for (int64_t j = i + t.startLength; j + t.endLength <= b->eod; ++j) {
            if (!matcher.at(data + j, z, static_cast<uint32_t>(t.endLength))) continue;
            t.matchStart = i;
            t.matchEnd = j + t.endLength;
            t.from = t.matchEnd;
            const std::string out = formatTag(t);
            return call.returnText(out.data(), static_cast<int>(out.size()));
        }
        break; // no end tag after this start tag: none after a later one either
    }
    return call.returnText("", 0);
}

// BinaryTagExtr(tag structure, flags): the text of the last match, without its tags (flag 0)
// or with them (flag 1).
bool binaryTagExtr(Call& call) {
    Tag t;
    Buffer* b = nullptr;
    if (!parseMatchedTag(call, 1, &t, &b)) return false;
    const int32_t flags = call.integer(2);
    if (flags != 0 && flags != 1) return call.fail(kErrFlags);
    int64_t from = t.matchStart, to = t.matchEnd;
    if (flags == 0) {
        from += t.startLength;
        to -= t.endLength;
    }
    return call.returnText(reinterpret_cast<const char*>(b->data() + from),
                           static_cast<int>(to - from));
}

// BinaryTagIndex(tag structure, mode): offset of the last match's start tag (mode 1) or of the
// text after it (mode 0).
bool binaryTagIndex(Call& call) {
    Tag t;
    Buffer* b = nullptr;
    if (!parseMatchedTag(call, 1, &t, &b)) return false;
    const int32_t mode = call.integer(2);
    if (mode != 0 && mode != 1) return call.fail(kErrFlags);
    return call.returnInt(static_cast<int32_t>(mode ? t.matchStart : t.matchStart + t.startLength));
}

// BinaryTagLen(tag structure, mode): length of the last match's text (mode 0) or of the whole
// match with its tags (mode 1).
bool binaryTagLen(Call& call) {
    Tag t;
    Buffer* b = nullptr;
    if (!parseMatchedTag(call, 1, &t, &b)) return false;
    const int32_t mode = call.integer(2);
    if (mode != 0 && mode != 1) return call.fail(kErrFlags);
    const int64_t whole = t.matchEnd - t.matchStart;
    return call.returnInt(static_cast<int32_t>(mode ? whole : whole - t.startLength - t.endLength));
}

// BinaryTagRepl(tag structure, text): replaces the last match, tags included, by the text and
// returns the structure to continue after it (with no current match). Nothing changes when the data would no longer
// fit the buffer (1544).
bool binaryTagRepl(Call& call) {
    Tag t;
    Buffer* b = nullptr;
    if (!parseMatchedTag(call, 1, &t, &b)) return false;
    const text::View<char> with = text::arg<char>(call, 2);
    const auto* data = reinterpret_cast<const char*>(b->data());
    std::string out(data, static_cast<std::size_t>(t.matchStart));
    out.append(with.s, static_cast<std::size_t>(with.n));
    out.append(data + t.matchEnd, static_cast<std::size_t>(b->eod - t.matchEnd));
    if (!replaceData(call, b, out)) return false;
    t.from = t.matchStart + with.n;
    t.matchStart = t.matchEnd = -1; // the match is gone: the next find starts after the text
    const std::string result = formatTag(t);
    return call.returnText(result.data(), static_cast<int>(result.size()));
}

} // namespace

} // namespace kex::builtins::binary

namespace kex::builtins {

using namespace binary;

const Entry binarySearchBuiltins[] = {
    {core::kwBinaryConvert, binary::guardedCall<binaryConvert>},
    {core::kwBinaryHashRec, binary::guardedCall<binaryHashRec>},
    {core::kwBinaryIndex, binary::guardedCall<binaryIndex<true, false, 0>>},
    {core::kwBinaryIndexBin, binary::guardedCall<binaryIndexBin>},
    {core::kwBinaryIndexEx, binary::guardedCall<binaryIndex<false, false, -1>>},
    {core::kwBinaryIndexNc, binary::guardedCall<binaryIndex<false, true, 0>>},
    {core::kwBinaryReplace, binary::guardedCall<binaryReplace>},
    {core::kwBinarySort, binary::guardedCall<binarySort>},
    {core::kwBinaryStrCnt, binary::guardedCall<binaryStrCnt>},
    {core::kwBinaryTagExtr, binary::guardedCall<binaryTagExtr>},
    {core::kwBinaryTagFind, binary::guardedCall<binaryTagFind>},
    {core::kwBinaryTagIndex, binary::guardedCall<binaryTagIndex>},
    {core::kwBinaryTagInit, binary::guardedCall<binaryTagInit>},
    {core::kwBinaryTagLen, binary::guardedCall<binaryTagLen>},
    {core::kwBinaryTagRepl, binary::guardedCall<binaryTagRepl>},
    {core::kwBinaryXlate, binary::guardedCall<binaryXlate>},
};
const std::size_t binarySearchBuiltinCount =
    sizeof binarySearchBuiltins / sizeof binarySearchBuiltins[0];

} // namespace kex::builtins
