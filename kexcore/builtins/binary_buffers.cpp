// kexcore/builtins/binary_buffers.cpp - binary buffers: allocation and handles, size and end of
// data, peek, poke and increment of every width, floats, strings and hex text at offsets, and
// the bytewise functions (And, Or, Xor, Copy, Compare).
#include "binary_buffers.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/arrays.h"
#include "core/keyword_ids.h"
#include "dispatcher.h"
#include "families.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins::binary {

namespace {

constexpr uint16_t kErrPastEnd = 3325;     // BinaryPeek/Poke/Incr: Offset is beyond end
constexpr uint16_t kErrPokeRange = 3326;   // BinaryPoke: Value to poke is outside the range
constexpr uint16_t kErrEodPastEnd = 3127;  // BinaryEODSet: Set value beyond end of buffer
constexpr uint16_t kErrCopyOffset = 3327;  // BinaryCopy: Offset(s) beyond end of buffer(s)
constexpr uint16_t kErrCopyFit = 3328;     // BinaryCopy: Data to be copied will not fit
constexpr uint16_t kErrCopySource = 3329;  // BinaryCopy: Data to copy extends beyond end
constexpr uint16_t kErrNotAnArray = 3650;  // Variable is not an array
constexpr uint16_t kErrArrayBytes = 1552;  // BinaryAllocArray: elements must be bytes
constexpr uint16_t kErrHexText = 1553;     // BinaryPokeHex: Invalid hex string
constexpr uint16_t kErrRequest = 1809;     // Invalid request number

// Largest buffer: the data size plus the header must stay a 32-bit count the system accepts.
constexpr uint32_t kMaxSize = 0x7FFFFFF0u - sizeof(Buffer);

void*& slotOf(BDS* bds, int slot) { return bds->handles[slot]; }

static_assert(kHandleBase == kFirstBufferHandle && kLastBufferHandle == kHandleBase + kHandleSlots - 1,
              "the extender services and the buffer family agree on handles");

} // namespace

Buffer* resolve(BDS* bds, int32_t handle) {
    const int64_t slot = static_cast<int64_t>(handle) - kHandleBase;
    if (slot < 0 || slot >= kHandleSlots || !slotOf(bds, static_cast<int>(slot))) {
        if (!failed(bds)) setError(bds, kErrBadHandle);
        return nullptr;
    }
    return static_cast<Buffer*>(slotOf(bds, static_cast<int>(slot)));
}

Buffer* allocate(BDS* bds, uint32_t size, int32_t* handle) {
    int slot = 0;
    while (slot < kHandleSlots && slotOf(bds, slot)) ++slot;
    if (slot == kHandleSlots) {
        setError(bds, kErrTooMany);
        return nullptr;
    }
    if (size > kMaxSize) {
        setError(bds, kErrNoMemory);
        return nullptr;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Buffer) + size);
    void* address = block ? GlobalLock(block) : nullptr;
    if (!address) {
        if (block) GlobalFree(block);
        setError(bds, kErrNoMemory);
        return nullptr;
    }
    auto* b = static_cast<Buffer*>(address);
    b->size = size;
    slotOf(bds, slot) = b;
    *handle = kHandleBase + slot;
    return b;
}

namespace {

void freeBlock(void* address) {
    HGLOBAL block = GlobalHandle(address);
    if (!block) return;
    GlobalUnlock(block);
    GlobalFree(block);
}

} // namespace

bool release(BDS* bds, int32_t handle) {
    const int64_t slot = static_cast<int64_t>(handle) - kHandleBase;
    if (slot < 0 || slot >= kHandleSlots || !slotOf(bds, static_cast<int>(slot))) return false;
    freeBlock(slotOf(bds, static_cast<int>(slot)));
    slotOf(bds, static_cast<int>(slot)) = nullptr;
    return true;
}

void releaseAll(BDS* bds) {
    for (int slot = 0; slot < kHandleSlots; ++slot)
        if (slotOf(bds, slot)) {
            freeBlock(slotOf(bds, slot));
            slotOf(bds, slot) = nullptr;
        }
}

bool checkRange(Call& call, const Buffer* b, int32_t offset, int32_t count, bool withinEod) {
    if (offset < 0) return call.fail(kErrBadOffset);
    if (count < 0) return call.fail(kErrBadCount);
    if (static_cast<uint32_t>(offset) >= b->size) return call.fail(kErrOffsetPastSize);
    if (withinEod && static_cast<uint32_t>(offset) >= b->eod) return call.fail(kErrOffsetPastEod);
    const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint32_t>(count);
    if (end > b->size) return call.fail(kErrCountPastSize);
    if (withinEod && end > b->eod) return call.fail(kErrCountPastEod);
    return true;
}

namespace {

// ---- Allocation, size and end of data ---------------------------------------------------------

bool binaryAlloc(Call& call) {
    const int32_t size = call.integer(1);
    if (size < 0) return call.fail(kErrBadCount);
    int32_t handle = 0;
    if (!allocate(call.bds, static_cast<uint32_t>(size), &handle)) return false;
    return call.returnInt(handle);
}

// A buffer holding the elements of a one-dimensional array of byte values (0..255), with its
// EOD at the end of them.
bool binaryAllocArray(Call& call) {
    core::Value& v = call.arg[1];
    core::ArrayHeader* a = (v.flags & KEX_VF_ARRAY) ? core::arrayOf(&v) : nullptr;
    if (!a) return call.fail(kErrNotAnArray);
    if (a->dimCount > 1) return call.fail(kErrNotAnArray);
    const uint32_t count = a->dimCount ? a->count : 0;
    core::ArrayElement* elements = core::arrayElements(a);
    for (uint32_t i = 0; i < count; ++i)
        if (!(elements[i].flags & KEX_VF_INT) || elements[i].ival < 0 || elements[i].ival > 255)
            return call.fail(kErrArrayBytes);
    int32_t handle = 0;
    Buffer* b = allocate(call.bds, count, &handle);
    if (!b) return false;
    for (uint32_t i = 0; i < count; ++i) b->data()[i] = static_cast<uint8_t>(elements[i].ival);
    b->eod = count;
    return call.returnInt(handle);
}

bool binaryFree(Call& call) {
    const int32_t handle = call.integer(1);
    if (!resolve(call.bds, handle)) return false;
    release(call.bds, handle);
    return call.returnInt(1);
}

bool binaryEodGet(Call& call) {
    Buffer* b = bufferArg(call, 1);
    return b && call.returnInt(static_cast<int32_t>(b->eod));
}

bool binaryEodSet(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t eod = call.integer(2);
    if (eod < 0) return call.fail(kErrBadOffset);
    if (static_cast<uint32_t>(eod) > b->size) return call.fail(kErrEodPastEnd);
    const uint32_t previous = b->eod;
    b->eod = static_cast<uint32_t>(eod);
    return call.returnInt(static_cast<int32_t>(previous));
}

// BinaryBufInfo(handle, request): 0 the address of the data (for structures passed to DllCall),
// 1 the size, 2 the EOD, 3 the automation type word.
bool binaryBufInfo(Call& call) {
    core::Value& v = call.arg[1];
    if (!core::toInteger(call.bds, &v, true)) return call.badArgument(3057, 1);
    Buffer* b = resolve(call.bds, v.ival);
    if (!b) return false;
    switch (call.integer(2)) {
    case 0: return call.returnInt(static_cast<int32_t>(reinterpret_cast<uintptr_t>(b->data())));
    case 1: return call.returnInt(static_cast<int32_t>(b->size));
    case 2: return call.returnInt(static_cast<int32_t>(b->eod));
    case 3: return call.returnInt(b->oleType);
    default: return call.fail(kErrRequest);
    }
}

// BinaryOleType(handle, type, 0, 0, 0): sets the type word that automation calls use to pass
// the buffer (-1 only reads it); returns the previous one.
bool binaryOleType(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t previous = b->oleType;
    if (call.integer(2) != -1) b->oleType = call.integer(2);
    return call.returnInt(previous);
}

// ---- Peek, poke and increment -------------------------------------------------------------

enum class Op { Peek, Poke, Incr };

// The one routine behind the numeric peeks, pokes and increments of width 1, 2 and 4: checks
// the range before anything changes, raises the EOD to the end of the value (peeks too).
template <Op op, int width> bool peekPoke(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t offset = call.integer(2);
    if (offset < 0) return call.fail(kErrBadOffset);
    if (static_cast<uint64_t>(offset) + width > b->size) return call.fail(kErrPastEnd);
    if (op == Op::Poke) {
        const int32_t value = call.integer(3);
        if ((width == 1 && (value < -256 || value > 255)) ||
            (width == 2 && (value < -65536 || value > 65535)))
            return call.fail(kErrPokeRange);
    }
    extendEod(b, static_cast<uint32_t>(offset) + width);
    uint8_t* at = b->data() + offset;
    int32_t current;
    if (width == 1) current = *at;
    else if (width == 2) {
        uint16_t w;
        std::memcpy(&w, at, 2);
        current = w;
    } else std::memcpy(&current, at, 4);

    if (op == Op::Peek) return call.returnInt(current);
    const int64_t stored = op == Op::Incr ? static_cast<int64_t>(current) + 1 : call.integer(3);
    const auto bits = static_cast<uint32_t>(stored);
    std::memcpy(at, &bits, width); // the low bytes (little-endian)
    return call.returnInt(op == Op::Incr ? static_cast<int32_t>(stored) : current);
}

// Floats are 8-byte doubles, with the same range and EOD rules as the integers.
template <Op op> bool peekPokeFloat(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t offset = call.integer(2);
    if (offset < 0) return call.fail(kErrBadOffset);
    if (static_cast<uint64_t>(offset) + 8 > b->size) return call.fail(kErrPastEnd);
    extendEod(b, static_cast<uint32_t>(offset) + 8);
    double current;
    std::memcpy(&current, b->data() + offset, 8);
    if (op == Op::Peek) return call.returnFloat(current);
    const double stored = op == Op::Incr ? current + 1.0 : call.real(3);
    std::memcpy(b->data() + offset, &stored, 8);
    return call.returnFloat(op == Op::Incr ? stored : current);
}

// ---- Strings and hex text ---------------------------------------------------------------------

// Checks that `bytes` bytes from `offset` lie inside the buffer (1548, 3325, 1544).
bool checkSpan(Call& call, const Buffer* b, int32_t offset, int64_t bytes) {
    if (offset < 0) return call.fail(kErrBadOffset);
    if (static_cast<uint32_t>(offset) > b->size) return call.fail(kErrPastEnd);
    if (bytes < 0) return call.fail(kErrBadCount);
    if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(bytes) > b->size)
        return call.fail(kErrCountPastSize);
    return true;
}

// The room from `offset` to the end of the buffer, for the string peeks whose count is only
// an upper bound; false with 1548, 3325 or 1549 for a bad offset or a negative count.
bool roomFrom(Call& call, const Buffer* b, int32_t offset, int32_t* max) {
    if (!checkSpan(call, b, offset, 0)) return false;
    if (*max < 0) return call.fail(kErrBadCount);
    *max = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(*max), b->size - offset));
    return true;
}

// BinaryPeekStr(handle, offset, max bytes): the text from offset up to the first NUL, max
// bytes or the end of the buffer, whichever comes first.
bool binaryPeekStr(Call& call) {
    Buffer* b = bufferArg(call, 1);
    const int32_t offset = call.integer(2);
    int32_t max = call.integer(3);
    if (!b || !roomFrom(call, b, offset, &max)) return false;
    const char* s = reinterpret_cast<const char*>(b->data() + offset);
    const void* nul = std::memchr(s, 0, static_cast<std::size_t>(max));
    const int length = nul ? static_cast<int>(static_cast<const char*>(nul) - s) : max;
    return call.returnText(s, length);
}

// Reverses the bytes of each UTF-16 unit (big-endian data).
void swapUnits(char16_t* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char16_t>((s[i] >> 8) | (s[i] << 8));
}

// BinaryPeekStrW(handle, offset, max bytes [, big-endian]): wide text up to a NUL unit, max
// bytes or the end of the buffer (an odd last byte is not read).
bool binaryPeekStrW(Call& call) {
    Buffer* b = bufferArg(call, 1);
    const int32_t offset = call.integer(2);
    int32_t max = call.integer(3);
    if (!b || !roomFrom(call, b, offset, &max)) return false;
    const std::size_t units = static_cast<std::size_t>(max) / 2;
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), b->data() + offset, units * 2);
    if (text::intOr(call, 4, 0)) swapUnits(text.data(), units);
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    return call.returnWide(text.data(), static_cast<int>(text.size()));
}

// BinaryPokeStr(handle, offset, text): stores the text's bytes (no NUL); returns their count.
bool binaryPokeStr(Call& call) {
    Buffer* b = bufferArg(call, 1);
    const int32_t offset = call.integer(2);
    const text::View<char> s = text::arg<char>(call, 3);
    if (!b || !checkSpan(call, b, offset, s.n)) return false;
    std::memcpy(b->data() + offset, s.s, static_cast<std::size_t>(s.n));
    extendEod(b, static_cast<uint32_t>(offset + s.n));
    return call.returnInt(s.n);
}

// BinaryPokeStrW(handle, offset, wide text [, big-endian]): stores the UTF-16 units (no NUL);
// returns the count of bytes.
bool binaryPokeStrW(Call& call) {
    Buffer* b = bufferArg(call, 1);
    const int32_t offset = call.integer(2);
    const text::View<char16_t> s = text::arg<char16_t>(call, 3);
    const int64_t bytes = static_cast<int64_t>(s.n) * 2;
    if (!b || !checkSpan(call, b, offset, bytes)) return false;
    std::u16string units(s.s, static_cast<std::size_t>(s.n));
    if (text::intOr(call, 4, 0)) swapUnits(units.data(), units.size());
    std::memcpy(b->data() + offset, units.data(), static_cast<std::size_t>(bytes));
    extendEod(b, static_cast<uint32_t>(offset + bytes));
    return call.returnInt(static_cast<int32_t>(bytes));
}

// BinaryPeekHex(handle, offset, count): the bytes as upper-case hex pairs without separators.
bool binaryPeekHex(Call& call) {
    Buffer* b = bufferArg(call, 1);
    const int32_t offset = call.integer(2), count = call.integer(3);
    if (!b || !checkSpan(call, b, offset, count)) return false;
    if (!text::fitsResult(call, static_cast<uint64_t>(count) * 2)) return false;
    static const char digits[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(count) * 2, '0');
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = b->data()[offset + i];
        out[2 * i] = digits[byte >> 4];
        out[2 * i + 1] = digits[byte & 15];
    }
    return call.returnText(out.data(), static_cast<int>(out.size()));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// BinaryPokeHex(handle, offset, hex text): stores the bytes of the hex pairs (blanks between
// pairs are allowed); returns their count. Nothing is stored when the text is not hex.
bool binaryPokeHex(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t offset = call.integer(2);
    const text::View<char> s = text::arg<char>(call, 3);
    std::string bytes;
    for (int i = 0; i < s.n;) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            continue;
        }
        const int high = hexDigit(s[i]), low = i + 1 < s.n ? hexDigit(s[i + 1]) : -1;
        if (high < 0 || low < 0) return call.fail(kErrHexText);
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!checkSpan(call, b, offset, static_cast<int64_t>(bytes.size()))) return false;
    std::memcpy(b->data() + offset, bytes.data(), bytes.size());
    extendEod(b, static_cast<uint32_t>(offset) + static_cast<uint32_t>(bytes.size()));
    return call.returnInt(static_cast<int32_t>(bytes.size()));
}

// ---- Bytewise functions -------------------------------------------------------------------

enum class Bitwise { And, Or, Xor };

// BinaryAnd/Or/Xor(target, target offset, source, source offset, count): combines the source
// bytes into the target. Both ranges must lie within size and EOD of their buffers.
template <Bitwise kind> bool binaryBitwise(Call& call) {
    Buffer* target = bufferArg(call, 1);
    Buffer* source = target ? bufferArg(call, 3) : nullptr;
    if (!source) return false;
    const int32_t to = call.integer(2), from = call.integer(4), count = call.integer(5);
    if (to < 0 || from < 0) return call.fail(kErrBadOffset);
    if (count < 0) return call.fail(kErrBadCount);
    if (!checkRange(call, target, to, count, true) || !checkRange(call, source, from, count, true))
        return false;
    uint8_t* t = target->data() + to;
    const uint8_t* s = source->data() + from;
    // Overlapping ranges of one buffer combine as the source stood before the call.
    std::string copy(reinterpret_cast<const char*>(s), static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const auto x = static_cast<uint8_t>(copy[i]);
        t[i] = kind == Bitwise::And ? (t[i] & x) : kind == Bitwise::Or ? (t[i] | x) : (t[i] ^ x);
    }
    return call.returnInt(1);
}

// BinaryCopy(target, target offset, source, source offset, count): copies bytes of the
// source's data into the target and raises the target's EOD to the end of the copy; returns the
// count. Overlapping ranges of one buffer copy as if through a temporary.
bool binaryCopy(Call& call) {
    Buffer* target = bufferArg(call, 1);
    Buffer* source = target ? bufferArg(call, 3) : nullptr;
    if (!source) return false;
    const int32_t to = call.integer(2), from = call.integer(4), count = call.integer(5);
    if (to < 0 || from < 0) return call.fail(kErrBadOffset);
    if (count < 0) return call.fail(kErrBadCount);
    if (static_cast<uint32_t>(to) > target->size || static_cast<uint32_t>(from) > source->size)
        return call.fail(kErrCopyOffset);
    if (static_cast<uint64_t>(from) + static_cast<uint32_t>(count) > source->eod)
        return call.fail(kErrCopySource);
    if (static_cast<uint64_t>(to) + static_cast<uint32_t>(count) > target->size)
        return call.fail(kErrCopyFit);
    std::memmove(target->data() + to, source->data() + from, static_cast<std::size_t>(count));
    extendEod(target, static_cast<uint32_t>(to + count));
    return call.returnInt(count);
}

// BinaryCompare(handle 1, offset 1, handle 2, offset 2, count): 1 when the two ranges hold the
// same bytes, else 0.
bool binaryCompare(Call& call) {
    Buffer* first = bufferArg(call, 1);
    Buffer* second = first ? bufferArg(call, 3) : nullptr;
    if (!second) return false;
    const int32_t a = call.integer(2), b = call.integer(4), count = call.integer(5);
    if (a < 0 || b < 0) return call.fail(kErrBadOffset);
    if (count < 0) return call.fail(kErrBadCount);
    if (!checkRange(call, first, a, count, true) || !checkRange(call, second, b, count, true))
        return false;
    const bool same =
        std::memcmp(first->data() + a, second->data() + b, static_cast<std::size_t>(count)) == 0;
    return call.returnInt(same ? 1 : 0);
}

} // namespace

} // namespace kex::builtins::binary

namespace kex::builtins {

using namespace binary;

const Entry binaryBuffersBuiltins[] = {
    {core::kwBinaryAlloc, binary::guardedCall<binaryAlloc>},
    {core::kwBinaryAllocArray, binary::guardedCall<binaryAllocArray>},
    {core::kwBinaryAnd, binary::guardedCall<binaryBitwise<Bitwise::And>>},
    {core::kwBinaryBufInfo, binary::guardedCall<binaryBufInfo>},
    {core::kwBinaryCompare, binary::guardedCall<binaryCompare>},
    {core::kwBinaryCopy, binary::guardedCall<binaryCopy>},
    {core::kwBinaryEodGet, binary::guardedCall<binaryEodGet>},
    {core::kwBinaryEodSet, binary::guardedCall<binaryEodSet>},
    {core::kwBinaryFree, binary::guardedCall<binaryFree>},
    {core::kwBinaryIncr, binary::guardedCall<peekPoke<Op::Incr, 1>>},
    {core::kwBinaryIncr2, binary::guardedCall<peekPoke<Op::Incr, 2>>},
    {core::kwBinaryIncr4, binary::guardedCall<peekPoke<Op::Incr, 4>>},
    {core::kwBinaryIncrFlt, binary::guardedCall<peekPokeFloat<Op::Incr>>},
    {core::kwBinaryOleType, binary::guardedCall<binaryOleType>},
    {core::kwBinaryOr, binary::guardedCall<binaryBitwise<Bitwise::Or>>},
    {core::kwBinaryPeek, binary::guardedCall<peekPoke<Op::Peek, 1>>},
    {core::kwBinaryPeek2, binary::guardedCall<peekPoke<Op::Peek, 2>>},
    {core::kwBinaryPeek4, binary::guardedCall<peekPoke<Op::Peek, 4>>},
    {core::kwBinaryPeekFlt, binary::guardedCall<peekPokeFloat<Op::Peek>>},
    {core::kwBinaryPeekHex, binary::guardedCall<binaryPeekHex>},
    {core::kwBinaryPeekStr, binary::guardedCall<binaryPeekStr>},
    {core::kwBinaryPeekStrW, binary::guardedCall<binaryPeekStrW>},
    {core::kwBinaryPoke, binary::guardedCall<peekPoke<Op::Poke, 1>>},
    {core::kwBinaryPoke2, binary::guardedCall<peekPoke<Op::Poke, 2>>},
    {core::kwBinaryPoke4, binary::guardedCall<peekPoke<Op::Poke, 4>>},
    {core::kwBinaryPokeFlt, binary::guardedCall<peekPokeFloat<Op::Poke>>},
    {core::kwBinaryPokeHex, binary::guardedCall<binaryPokeHex>},
    {core::kwBinaryPokeStr, binary::guardedCall<binaryPokeStr>},
    {core::kwBinaryPokeStrW, binary::guardedCall<binaryPokeStrW>},
    {core::kwBinaryXor, binary::guardedCall<binaryBitwise<Bitwise::Xor>>},
};
const std::size_t binaryBuffersBuiltinCount =
    sizeof binaryBuffersBuiltins / sizeof binaryBuffersBuiltins[0];

} // namespace kex::builtins

namespace kex::builtins {

int32_t bufferAllocate(BDS* bds, uint32_t size) {
    const uint16_t saved = bds->err.code;
    bds->err.code = 0;
    int32_t handle = 0;
    const bool ok = binary::allocate(bds, size, &handle) != nullptr;
    const uint16_t code = bds->err.code;
    bds->err.code = saved;
    if (ok) return handle;
    return code == binary::kErrTooMany ? kBufferNoSlot : kBufferNoMemory;
}

bool bufferView(BDS* bds, int32_t handle, BufferView* out) {
    const int64_t slot = static_cast<int64_t>(handle) - binary::kHandleBase;
    if (slot < 0 || slot >= kHandleSlots || !bds->handles[slot]) return false;
    auto* b = static_cast<binary::Buffer*>(bds->handles[slot]);
    *out = {b->data(), b->size, &b->eod};
    return true;
}

bool bufferRelease(BDS* bds, int32_t handle) { return binary::release(bds, handle); }

} // namespace kex::builtins
