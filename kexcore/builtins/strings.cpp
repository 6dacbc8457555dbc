// kexcore/builtins/strings.cpp - substrings, searches, lengths, case and comparison: StrSub,
// StrIndex, StrIndexNc, StrScan, StrCnt, StrLen, StrCharCount, StrByteCount, StrCmp, StriCmp,
// StrLower, StrUpper, StrTypeInfo, and StrCat, which reads its own argument list.
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "families.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using text::byWidth;
using text::CharIndex;
using text::Chars;
using text::Str;
using text::View;

constexpr uint16_t kErrStrCatSyntax = 2058; // StrCat: Function syntax error
constexpr std::size_t kStrCatMaxArguments = 1024;

// ---- StrSub ---------------------------------------------------------------------------------

// L characters from character p; L = -1 means up to the end. Empty for a negative length, a
// start before 1 (unless L is 0) or a start past the end.
template <typename Ch> bool strSubT(Call& call) {
    const Chars<Ch> chars(call.bds);
    const CharIndex<Ch> s(chars, text::arg<Ch>(call, 1));
    const int64_t n = s.count(), p = call.integer(2);
    int64_t length = call.integer(3);
    if (length == -1 || length > n - p + 1) length = n - p + 1;
    if (length <= 0 || p < 1 || p > n) return text::put(call, View<Ch>{s.text().s, 0});
    const int begin = s.offset(p - 1), end = s.offset(p - 1 + length);
    return text::put(call, View<Ch>{s.text().s + begin, end - begin});
}

// ---- StrIndex, StrIndexNc, StrScan, StrCnt --------------------------------------------------

template <typename Ch> bool sameAt(View<Ch> s, int at, View<Ch> t) {
    if (at + t.n > s.n) return false;
    for (int k = 0; k < t.n; ++k)
        if (s[at + k] != t[k]) return false;
    return true;
}

// Position of t in s searching from character p (0 = the start of the search direction):
// forward from p, or backward for a match that ends at or before p. 0 when not found, when p
// lies outside the string or when t is empty.
template <typename Ch>
int32_t indexOf(const Chars<Ch>& chars, View<Ch> sText, View<Ch> t, int32_t p, bool backward) {
    const CharIndex<Ch> s(chars, sText);
    const int n = s.count(), m = charCount(chars, t);
    if (p == 0) p = backward ? n : 1;
    if (p < 1 || p > n || m == 0) return 0;
    if (!backward) {
        for (int q = p; q + m - 1 <= n; ++q)
            if (sameAt(sText, s.offset(q - 1), t)) return q;
    } else {
        for (int q = p - m + 1; q >= 1; --q)
            if (sameAt(sText, s.offset(q - 1), t)) return q;
    }
    return 0;
}

template <typename Ch> bool strIndexT(Call& call, bool ignoreCase) {
    const Chars<Ch> chars(call.bds);
    View<Ch> s = text::arg<Ch>(call, 1), t = text::arg<Ch>(call, 2);
    Str<Ch> upperS, upperT;
    if (ignoreCase) {
        text::upperCopy(call.bds, &s, &upperS);
        text::upperCopy(call.bds, &t, &upperT);
    }
    return call.returnInt(indexOf(chars, s, t, call.integer(3), call.integer(4) != 0));
}
template <typename Ch> bool strIndexCs(Call& call) { return strIndexT<Ch>(call, false); }
template <typename Ch> bool strIndexNc(Call& call) { return strIndexT<Ch>(call, true); }

// Position of the first character from p (in the direction) that is one of the characters of
// the second argument; 0 when there is none.
template <typename Ch> bool strScanT(Call& call) {
    const Chars<Ch> chars(call.bds);
    const View<Ch> sText = text::arg<Ch>(call, 1), set = text::arg<Ch>(call, 2);
    const CharIndex<Ch> s(chars, sText);
    const CharIndex<Ch> members(chars, set);
    const int n = s.count();
    int32_t p = call.integer(3);
    const bool backward = call.integer(4) != 0;
    if (p == 0) p = backward ? n : 1;
    if (p < 1 || p > n || members.count() == 0) return call.returnInt(0);
    auto isMember = [&](int q) {
        const int at = s.offset(q - 1);
        return text::isOneOf(members, sText.s + at, s.offset(q) - at);
    };
    for (int q = p; q >= 1 && q <= n; q += backward ? -1 : 1)
        if (isMember(q)) return call.returnInt(q);
    return call.returnInt(0);
}

// StrCnt(string, substring, start, end, flags): non-overlapping occurrences of the substring
// that lie wholly within characters start..end (start 0 = 1; end 0 or -1 = the last). Flag 1
// ignores case.
template <typename Ch> bool strCntT(Call& call) {
    const Chars<Ch> chars(call.bds);
    View<Ch> sText = text::arg<Ch>(call, 1), t = text::arg<Ch>(call, 2);
    const int32_t flags = call.integer(5);
    if (flags & ~1) return call.fail(text::kErrFlags);
    Str<Ch> upperS, upperT;
    if (flags & 1) {
        text::upperCopy(call.bds, &sText, &upperS);
        text::upperCopy(call.bds, &t, &upperT);
    }
    const CharIndex<Ch> s(chars, sText);
    const int n = s.count(), m = charCount(chars, t);
    int32_t first = call.integer(3), last = call.integer(4);
    if (first < 1) first = 1;
    if (last < 1 || last > n) last = n;
    int32_t count = 0;
    if (m > 0)
        for (int q = first; q + m - 1 <= last;) {
            if (sameAt(sText, s.offset(q - 1), t)) {
                ++count;
                q += m;
            } else {
                ++q;
            }
        }
    return call.returnInt(count);
}

// ---- Lengths --------------------------------------------------------------------------------

template <typename Ch> bool strLenT(Call& call) {
    const Chars<Ch> chars(call.bds);
    return call.returnInt(charCount(chars, text::arg<Ch>(call, 1)));
}

// StrByteCount(string, form): bytes without the terminator in the form the string has in this
// call (-1), its ANSI form (0) or its wide form (1).
bool strByteCount(Call& call) {
    const int32_t form = call.integer(2);
    if (form < -1 || form > 1) return call.fail(text::kErrRequest);
    if (call.wide) {
        const View<char16_t> s = text::arg<char16_t>(call, 1);
        if (form == 0) return call.returnInt(static_cast<int32_t>(text::narrow(call.bds, s).size()));
        return call.returnInt(s.n * 2);
    }
    const View<char> s = text::arg<char>(call, 1);
    if (form == 1) return call.returnInt(static_cast<int32_t>(text::widen(call.bds, s).size() * 2));
    return call.returnInt(s.n);
}

// ---- Case and comparison --------------------------------------------------------------------

template <typename Ch, bool upper> bool recaseT(Call& call) {
    const View<Ch> s = text::arg<Ch>(call, 1);
    Str<Ch> out(s.s, static_cast<std::size_t>(s.n));
    if (upper) text::toUpper(call.bds, &out);
    else text::toLower(call.bds, &out);
    return text::put(call, out);
}

int32_t sign(int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; }

template <typename Ch, bool ignoreCase> bool compareT(Call& call) {
    return call.returnInt(
        sign(text::compare(text::arg<Ch>(call, 1).s, text::arg<Ch>(call, 2).s, ignoreCase)));
}

// StrTypeInfo(string, request): the locale's character type bits. Requests 0, 1 and 2 give the
// type 1, 2 or 3 bits of the first character; 3, 4 and 5 the bits that every character of the
// string has. 0 for the empty string.
template <typename Ch> bool strTypeInfoT(Call& call) {
    const int32_t request = call.integer(2);
    if (request < 0 || request > 5) return call.fail(text::kErrRequest);
    const int kind = request % 3 + 1;
    Str<char16_t> wide;
    if constexpr (sizeof(Ch) == 1) wide = text::widen(call.bds, text::arg<char>(call, 1));
    else {
        const View<char16_t> s = text::arg<char16_t>(call, 1);
        wide.assign(s.s, static_cast<std::size_t>(s.n));
    }
    if (wide.empty()) return call.returnInt(0);
    const std::size_t count = request < 3 ? 1 : wide.size();
    std::vector<uint16_t> types(count);
    if (!os::characterTypes(kind, wide.data(), static_cast<int>(count), types.data()))
        return call.returnInt(0);
    uint16_t all = types[0];
    for (uint16_t t : types) all &= t;
    return call.returnInt(all);
}

// ---- StrCat ---------------------------------------------------------------------------------

// Joins the text of all its arguments (up to 1,024): in the wide form when any argument is
// wide text or an automation value, else in the ANSI form.
bool strCatWork(Call& call) {
    text::OwnArguments args(call.bds);
    if (!args.read(kErrStrCatSyntax, kStrCatMaxArguments)) return false;
    bool wide = false;
    for (std::size_t k = 0; k < args.size(); ++k)
        if (args[k].flags & (KEX_VF_WIDE | KEX_VF_VARIANT)) wide = true;
    Str<char> narrowText;
    Str<char16_t> wideText;
    for (std::size_t k = 0; k < args.size(); ++k) {
        core::Value& v = args[k];
        const int number = static_cast<int>(k + 1);
        if (wide) {
            if (!core::toWide(call.bds, &v)) {
                if (!failed(call.bds)) call.badArgument(core::kErrNotUnicode, number);
                return false;
            }
            wideText += core::heapWide(call.bds, v.wstr);
        } else {
            if (!core::toText(call.bds, &v)) {
                if (!failed(call.bds)) call.badArgument(core::kErrNotString, number);
                return false;
            }
            narrowText += core::heapText(call.bds, v.str);
        }
        if (!text::fitsResult(call, wide ? wideText.size() : narrowText.size())) return false;
    }
    return wide ? text::put(call, wideText) : text::put(call, narrowText);
}

bool strCat(Call& call) { return text::guarded(call, strCatWork); }

} // namespace

const Entry stringsBuiltins[] = {
    {core::kwStrSub, byWidth<6, strSubT<char>, strSubT<char16_t>>},
    {core::kwStrIndex, byWidth<6, strIndexCs<char>, strIndexCs<char16_t>>},
    {core::kwStrIndexNc, byWidth<8, strIndexNc<char>, strIndexNc<char16_t>>},
    {core::kwStrScan, byWidth<6, strScanT<char>, strScanT<char16_t>>},
    {core::kwStrCnt, byWidth<8, strCntT<char>, strCntT<char16_t>>},
    {core::kwStrLen, byWidth<6, strLenT<char>, strLenT<char16_t>>},
    {core::kwStrCharCount, byWidth<6, strLenT<char>, strLenT<char16_t>>},
    {core::kwStrByteCount, strByteCount},
    {core::kwStrLower, byWidth<8, recaseT<char, false>, recaseT<char16_t, false>>},
    {core::kwStrUpper, byWidth<8, recaseT<char, true>, recaseT<char16_t, true>>},
    {core::kwStrCmp, byWidth<6, compareT<char, false>, compareT<char16_t, false>>},
    {core::kwStrICmp, byWidth<6, compareT<char, true>, compareT<char16_t, true>>},
    {core::kwStrTypeInfo, byWidth<7, strTypeInfoT<char>, strTypeInfoT<char16_t>>},
    {core::kwStrCat, strCat},
};
const std::size_t stringsBuiltinCount = sizeof stringsBuiltins / sizeof stringsBuiltins[0];

} // namespace kex::builtins
