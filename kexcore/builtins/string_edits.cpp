// kexcore/builtins/string_edits.cpp - built-ins that build a changed copy of a string: StrFill,
// StrFix, StrFixLeft, StrFixChars, StrFixCharsL, StrFixBytes, StrFixBytesL, StrInsert,
// StrOverlay, StrReplace, StrClean and StrTrim.
#include <new>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/os.h"
#include "families.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using text::byWidth;
using text::CharIndex;
using text::Chars;
using text::Str;
using text::View;

constexpr uint16_t kErrLength = 1880;   // String functions: Invalid length
constexpr uint16_t kErrPosition = 1881; // String functions: Invalid position

template <typename Ch> Str<Ch> copyOf(View<Ch> t, int begin, int end) {
    return Str<Ch>(t.s + begin, static_cast<std::size_t>(end - begin));
}

// `count` characters made by repeating the characters of `pad` (a blank when it is empty).
template <typename Ch> Str<Ch> padding(const Chars<Ch>& chars, View<Ch> pad, int64_t count) {
    Str<Ch> out;
    if (count <= 0) return out;
    if (pad.n == 0) return Str<Ch>(static_cast<std::size_t>(count), Ch(' '));
    const CharIndex<Ch> p(chars, pad);
    const uint64_t units = static_cast<uint64_t>(count) * static_cast<uint64_t>(pad.n) /
                           static_cast<uint64_t>(p.count());
    if (units > text::kMaxResultUnits) throw std::bad_alloc();
    out.reserve(static_cast<std::size_t>(units) + 4);
    for (int64_t k = 0; k < count; ++k) {
        const int c = static_cast<int>(k % p.count());
        out.append(pad.s + p.offset(c), static_cast<std::size_t>(p.offset(c + 1) - p.offset(c)));
    }
    return out;
}

// A length argument: at least 0, or fail with kErrLength; a result that long must fit.
bool lengthArg(Call& call, int n, int64_t unitsPerChar, int32_t* out) {
    *out = call.integer(n);
    if (*out < 0) return call.fail(kErrLength);
    return text::fitsResult(call, static_cast<uint64_t>(*out) *
                                      static_cast<uint64_t>(unitsPerChar));
}

// Longest unit count of one character: two bytes for a double-byte character, four for UTF-8.
template <typename Ch> int64_t widest(const Chars<Ch>& chars) {
    if constexpr (sizeof(Ch) == 1) return chars.rules().utf8 ? 4 : chars.rules().multiByte ? 2 : 1;
    else return 1;
}

// ---- StrFill --------------------------------------------------------------------------------

template <typename Ch> bool strFillT(Call& call) {
    const Chars<Ch> chars(call.bds);
    int32_t length;
    if (!lengthArg(call, 2, widest(chars), &length)) return false;
    return text::put(call, padding(chars, text::arg<Ch>(call, 1), length));
}

// ---- StrFix and its forms -------------------------------------------------------------------

// StrFix(base, pad, length): exactly `length` characters. The right-hand form keeps the start
// of the base and pads after it; the left-hand form keeps its end and pads before it.
template <typename Ch, bool left> bool strFixCharsT(Call& call) {
    const Chars<Ch> chars(call.bds);
    const CharIndex<Ch> base(chars, text::arg<Ch>(call, 1));
    const View<Ch> pad = text::arg<Ch>(call, 2);
    int32_t length;
    if (!lengthArg(call, 3, widest(chars), &length)) return false;
    const View<Ch> b = base.text();
    if (base.count() >= length) {
        if (left) return text::put(call, copyOf(b, base.offset(base.count() - length), b.n));
        return text::put(call, copyOf(b, 0, base.offset(length)));
    }
    const Str<Ch> fill = padding(chars, pad, length - base.count());
    return text::put(call, left ? fill + copyOf(b, 0, b.n) : copyOf(b, 0, b.n) + fill);
}

// Bytes that a character (units [0, n) of s) takes in the ANSI form of the run.
int ansiBytes(BDS*, const char*, int n) { return n; }
int ansiBytes(BDS* bds, const char16_t* s, int n) {
    const int bytes = os::wideToMultiByte(text::resolvedCodePage(bds->codePage), s, n, nullptr, 0);
    return bytes > 0 ? bytes : 1;
}

// StrFixBytes(base, pad, length): exactly `length` bytes in the ANSI form. No double-byte
// character is split: one that would be is left out, and the room is filled with the pad, or
// with blanks where a double-byte pad character does not fit either.
template <typename Ch, bool left> bool strFixBytesT(Call& call) {
    const Chars<Ch> chars(call.bds);
    const CharIndex<Ch> base(chars, text::arg<Ch>(call, 1));
    const CharIndex<Ch> pad(chars, text::arg<Ch>(call, 2));
    int32_t length;
    if (!lengthArg(call, 3, 1, &length)) return false;
    const View<Ch> b = base.text(), p = pad.text();
    auto width = [&](const CharIndex<Ch>& t, int k) {
        return ansiBytes(call.bds, t.text().s + t.offset(k), t.offset(k + 1) - t.offset(k));
    };
    // Characters of the base that fit, taken from the kept end.
    int64_t used = 0;
    int keep = 0;
    const int n = base.count();
    while (keep < n) {
        const int k = left ? n - 1 - keep : keep;
        const int w = width(base, k);
        if (used + w > length) break;
        used += w;
        ++keep;
    }
    Str<Ch> kept = left ? copyOf(b, base.offset(n - keep), b.n) : copyOf(b, 0, base.offset(keep));
    // Padding from the pad's characters while they fit, then blanks.
    Str<Ch> fill;
    for (int k = 0; used < length;) {
        int w = 1;
        if (pad.count() > 0) w = width(pad, k % pad.count());
        if (pad.count() == 0 || used + w > length) {
            fill += Ch(' ');
            ++used;
            continue;
        }
        const int c = k % pad.count();
        fill.append(p.s + pad.offset(c), static_cast<std::size_t>(pad.offset(c + 1) - pad.offset(c)));
        used += w;
        ++k;
    }
    return text::put(call, left ? fill + kept : kept + fill);
}

// ---- StrInsert, StrOverlay ------------------------------------------------------------------

// StrInsert(base, new [, pad [, start [, length]]]) and StrOverlay with the same arguments,
// both on wide text. `new` is cut or padded to `length` characters (-1, the default: as it
// is) and placed so that it begins at character `start` (default 1); StrInsert moves the rest
// of the base after it, StrOverlay writes over it. A start past the end pads the base first.
// Padding repeats `pad` (a blank when it is empty or not given).
template <bool overlay> bool placeText(Call& call) {
    const Chars<char16_t> chars(call.bds);
    const CharIndex<char16_t> base(chars, text::arg<char16_t>(call, 1));
    View<char16_t> added = text::arg<char16_t>(call, 2);
    const View<char16_t> pad = text::arg<char16_t>(call, 3);
    const int32_t start = text::intOr(call, 4, 1);
    const int32_t length = text::intOr(call, 5, -1);
    if (start < 1) return call.fail(kErrPosition);
    if (length < -1) return call.fail(kErrLength);
    const int64_t total = static_cast<int64_t>(base.count()) + start +
                          (length >= 0 ? length : added.n);
    if (!text::fitsResult(call, static_cast<uint64_t>(total))) return false;

    Str<char16_t> piece(added.s, static_cast<std::size_t>(added.n));
    if (length >= 0 && length < added.n) piece.resize(static_cast<std::size_t>(length));
    if (length > added.n) piece += padding(chars, pad, length - added.n);

    const View<char16_t> b = base.text();
    Str<char16_t> out = copyOf(b, 0, base.offset(start - 1));
    out += padding(chars, pad, static_cast<int64_t>(start) - 1 - base.count());
    out += piece;
    const int64_t resume = overlay ? static_cast<int64_t>(start) - 1 + piece.size() : start - 1;
    if (resume < base.count()) out += copyOf(b, base.offset(resume), b.n);
    return text::put(call, out);
}

bool strInsert(Call& call) { return text::guarded(call, placeText<false>); }
bool strOverlay(Call& call) { return text::guarded(call, placeText<true>); }

// ---- StrReplace, StrClean, StrTrim ----------------------------------------------------------

// Every occurrence of `old` (case-sensitive, left to right, not overlapping) replaced by `new`;
// an empty `old` leaves the string as it is.
template <typename Ch> bool strReplaceT(Call& call) {
    const Chars<Ch> chars(call.bds);
    const View<Ch> s = text::arg<Ch>(call, 1), old = text::arg<Ch>(call, 2),
                   repl = text::arg<Ch>(call, 3);
    if (old.n == 0) return text::put(call, s);
    Str<Ch> out;
    out.reserve(static_cast<std::size_t>(s.n));
    for (int i = 0; i < s.n;) {
        if (i + old.n <= s.n && std::equal(old.s, old.s + old.n, s.s + i)) {
            out.append(repl.s, static_cast<std::size_t>(repl.n));
            if (!text::fitsResult(call, out.size())) return false;
            i += old.n;
        } else {
            const int step = chars.step(s.s, i, s.n);
            out.append(s.s + i, static_cast<std::size_t>(step));
            i += step;
        }
    }
    return text::put(call, out);
}

// StrClean(string, characters, replacement, matchCase, mode): mode 1 replaces every character
// that is one of `characters`, mode 2 every character that is not; an empty replacement
// removes them. With matchCase 0 letters match in either case.
template <typename Ch> bool strCleanT(Call& call) {
    const Chars<Ch> chars(call.bds);
    const int32_t mode = call.integer(5);
    if (mode != 1 && mode != 2) return call.fail(text::kErrRequest);
    const bool ignoreCase = call.integer(4) == 0;
    const View<Ch> s = text::arg<Ch>(call, 1), repl = text::arg<Ch>(call, 3);
    View<Ch> set = text::arg<Ch>(call, 2);
    Str<Ch> upperS, upperSet;
    View<Ch> probe = s;
    if (ignoreCase) {
        text::upperCopy(call.bds, &probe, &upperS);
        text::upperCopy(call.bds, &set, &upperSet);
    }
    const CharIndex<Ch> members(chars, set);
    Str<Ch> out;
    out.reserve(static_cast<std::size_t>(s.n));
    for (int i = 0; i < s.n;) {
        const int step = chars.step(s.s, i, s.n);
        if (text::isOneOf(members, probe.s + i, step) == (mode == 1)) {
            out.append(repl.s, static_cast<std::size_t>(repl.n));
            if (!text::fitsResult(call, out.size())) return false;
        } else {
            out.append(s.s + i, static_cast<std::size_t>(step));
        }
        i += step;
    }
    return text::put(call, out);
}

// Without the blanks and tabs at both ends.
template <typename Ch> bool strTrimT(Call& call) {
    const View<Ch> s = text::arg<Ch>(call, 1);
    auto blank = [](Ch c) { return c == Ch(' ') || c == Ch('\t'); };
    int begin = 0, end = s.n;
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    return text::put(call, View<Ch>{s.s + begin, end - begin});
}

} // namespace

const Entry stringEditsBuiltins[] = {
    {core::kwStrFill, byWidth<6, strFillT<char>, strFillT<char16_t>>},
    {core::kwStrFix, byWidth<6, strFixCharsT<char, false>, strFixCharsT<char16_t, false>>},
    {core::kwStrFixLeft, byWidth<6, strFixCharsT<char, true>, strFixCharsT<char16_t, true>>},
    {core::kwStrFixChars, byWidth<6, strFixCharsT<char, false>, strFixCharsT<char16_t, false>>},
    {core::kwStrFixCharsL, byWidth<6, strFixCharsT<char, true>, strFixCharsT<char16_t, true>>},
    {core::kwStrFixBytes, byWidth<6, strFixBytesT<char, false>, strFixBytesT<char16_t, false>>},
    {core::kwStrFixBytesL, byWidth<6, strFixBytesT<char, true>, strFixBytesT<char16_t, true>>},
    {core::kwStrInsert, strInsert},
    {core::kwStrOverlay, strOverlay},
    {core::kwStrReplace, byWidth<6, strReplaceT<char>, strReplaceT<char16_t>>},
    {core::kwStrClean, byWidth<8, strCleanT<char>, strCleanT<char16_t>>},
    {core::kwStrTrim, byWidth<6, strTrimT<char>, strTrimT<char16_t>>},
};
const std::size_t stringEditsBuiltinCount =
    sizeof stringEditsBuiltins / sizeof stringEditsBuiltins[0];

} // namespace kex::builtins
