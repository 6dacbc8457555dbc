// kexcore/builtins/wildcards.cpp - the pattern forms of the substring functions: StrIndexWild,
// StrLenWild and StrSubWild. In a pattern `?` stands for one character and `*` for a run of
// characters: the shortest run that lets the rest match, or the rest of the string when the
// pattern ends with it. Everything else matches itself, case-sensitively.
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using text::CharIndex;
using text::Chars;
using text::View;

// One character of a pattern: `?` or a literal [begin, end) of the pattern's units.
struct PatternChar {
    bool any;
    int begin;
    int end;
};

// A pattern cut at its stars: segments of characters, each but the first after a star.
struct Pattern {
    std::vector<std::vector<PatternChar>> segments;
    bool endsWithStar = false;
    bool empty = true;
};

template <typename Ch> Pattern parsePattern(const Chars<Ch>& chars, View<Ch> p) {
    Pattern out;
    out.segments.emplace_back();
    for (int i = 0; i < p.n;) {
        const int step = chars.step(p.s, i, p.n);
        out.empty = false;
        if (step == 1 && p[i] == Ch('*')) {
            if (!out.segments.back().empty() || out.segments.size() == 1) out.segments.emplace_back();
            out.endsWithStar = true;
        } else {
            out.segments.back().push_back({step == 1 && p[i] == Ch('?'), i, i + step});
            out.endsWithStar = false;
        }
        i += step;
    }
    if (out.endsWithStar && out.segments.back().empty()) out.segments.pop_back();
    return out;
}

// True when `segment` matches the characters of s from character q (0-based).
template <typename Ch>
bool segmentAt(const CharIndex<Ch>& s, View<Ch> p, const std::vector<PatternChar>& segment,
               int q) {
    if (q + static_cast<int>(segment.size()) > s.count()) return false;
    const View<Ch> t = s.text();
    for (std::size_t k = 0; k < segment.size(); ++k) {
        const PatternChar& c = segment[k];
        if (c.any) continue;
        const int at = s.offset(q + static_cast<int>(k));
        const int width = s.offset(q + static_cast<int>(k) + 1) - at;
        if (width != c.end - c.begin || !std::equal(p.s + c.begin, p.s + c.end, t.s + at))
            return false;
    }
    return true;
}

// Characters the pattern matches from character q (0-based), or -1. Each segment after a star
// takes its earliest place: a later place could never let the rest match where the earliest
// does not, so this finds the shortest match in one pass.
template <typename Ch>
int matchAt(const CharIndex<Ch>& s, View<Ch> p, const Pattern& pattern, int q) {
    if (pattern.empty) return -1;
    int at = q;
    for (std::size_t k = 0; k < pattern.segments.size(); ++k) {
        const std::vector<PatternChar>& segment = pattern.segments[k];
        if (k == 0) {
            if (!segmentAt(s, p, segment, at)) return -1;
        } else {
            while (!segmentAt(s, p, segment, at))
                if (++at + static_cast<int>(segment.size()) > s.count()) return -1;
        }
        at += static_cast<int>(segment.size());
    }
    if (pattern.endsWithStar) at = s.count();
    return at - q;
}

// The arguments of the three functions: string, pattern, start (1-based; 0 means 1).
template <typename Ch> struct WildCall {
    Chars<Ch> chars;
    CharIndex<Ch> s;
    View<Ch> p;
    Pattern pattern;
    int start;

    explicit WildCall(Call& call)
        : chars(call.bds), s(chars, text::arg<Ch>(call, 1)), p(text::arg<Ch>(call, 2)),
          pattern(parsePattern(chars, p)), start(call.integer(3) == 0 ? 1 : call.integer(3)) {}
    bool startInside() const { return start >= 1 && start <= s.count() + 1; }
};

// StrIndexWild: the first position from start at which the pattern matches, or 0.
template <typename Ch> bool strIndexWildT(Call& call) {
    WildCall<Ch> w(call);
    if (w.startInside())
        for (int q = w.start - 1; q <= w.s.count(); ++q)
            if (matchAt(w.s, w.p, w.pattern, q) >= 0) return call.returnInt(q + 1);
    return call.returnInt(0);
}

// StrLenWild: the number of characters the pattern matches at start, or 0.
template <typename Ch> bool strLenWildT(Call& call) {
    WildCall<Ch> w(call);
    const int length = w.startInside() ? matchAt(w.s, w.p, w.pattern, w.start - 1) : -1;
    return call.returnInt(length > 0 ? length : 0);
}

// StrSubWild: the text the pattern matches at start, or the empty string.
template <typename Ch> bool strSubWildT(Call& call) {
    WildCall<Ch> w(call);
    const int length = w.startInside() ? matchAt(w.s, w.p, w.pattern, w.start - 1) : -1;
    if (length <= 0) return text::put(call, View<Ch>{w.s.text().s, 0});
    const int begin = w.s.offset(w.start - 1), end = w.s.offset(w.start - 1 + length);
    return text::put(call, View<Ch>{w.s.text().s + begin, end - begin});
}

template <bool (*Narrow)(Call&), bool (*Wide)(Call&)> bool byWidth(Call& call) {
    return text::guarded(call, text::wideFor(call, 8) ? Wide : Narrow);
}

} // namespace

const Entry wildcardsBuiltins[] = {
    {core::kwStrIndexWild, byWidth<strIndexWildT<char>, strIndexWildT<char16_t>>},
    {core::kwStrLenWild, byWidth<strLenWildT<char>, strLenWildT<char16_t>>},
    {core::kwStrSubWild, byWidth<strSubWildT<char>, strSubWildT<char16_t>>},
};
const std::size_t wildcardsBuiltinCount = sizeof wildcardsBuiltins / sizeof wildcardsBuiltins[0];

} // namespace kex::builtins
