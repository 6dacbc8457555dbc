// kexcore/builtins/text_util.cpp - characters of a code page (lead bytes, UTF-8, case tables),
// text arguments and results of either width, delimiters, case mapping and comparison.
#include "text_util.h"

#include <new>
#include <stdexcept>

#include "core/evaluator.h"
#include "core/keyword_ids.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "core/tokenizer.h"

namespace kex::builtins::text {

// ---- Code pages -----------------------------------------------------------------------------

uint32_t resolvedCodePage(uint32_t codePage) {
    // Maps the placeholder numbers for the ANSI, thread ANSI and OEM pages to the real page, so
    // the rules cache is keyed by concrete pages only.
    switch (codePage) {
    case os::kAnsiCodePage:
    case os::kThreadAnsiCodePage: return os::ansiCodePage();
    case os::kOemCodePage: return os::oemCodePage();
    default: return codePage;
    }
}

namespace {

// One character of code page `cp` (1..4 bytes) in another case, or false when it has none of
// the same byte length.
bool recaseCharacter(uint32_t cp, const char* bytes, int length, bool upper, char* out) {
    // The strict conversion makes invalid byte sequences fail instead of being replaced. A case
    // mapping that changes the byte length or needs the default character is refused, so the
    // caller can recase in place.
    char16_t wide[4];
    const int units = os::multiByteToWideStrict(cp, bytes, length, wide, 4);
    if (units <= 0) return false;
    if (upper) os::upperCaseWide(wide, static_cast<uint32_t>(units));
    else os::lowerCaseWide(wide, static_cast<uint32_t>(units));
    char back[8];
    bool usedDefault = false;
    const int written = os::wideToMultiByteChecked(cp, wide, units, back, sizeof back,
                                                   cp == os::kUtf8CodePage ? nullptr : &usedDefault);
    if (written != length || usedDefault) return false;
    for (int i = 0; i < length; ++i) out[i] = back[i];
    return true;
}

// Bytes that cannot stand alone keep identity case entries: byte 0, DBCS lead bytes, and in UTF-8
// every byte from 0x80 up. recaseNarrow handles multi-byte characters through recaseCharacter
// instead of these tables.
void buildRules(uint32_t cp, CodePageRules* r) {
    r->codePage = cp;
    r->utf8 = cp == os::kUtf8CodePage;
    int maxCharSize = 1;
    bool lead[256] = {};
    if (r->utf8) {
        r->multiByte = true;
    } else if (os::codePageInfo(cp, &maxCharSize, lead) && maxCharSize > 1) {
        r->multiByte = true;
        for (int b = 0; b < 256; ++b) r->lead[b] = lead[b];
    }
    for (int b = 0; b < 256; ++b) {
        r->upper[b] = r->lower[b] = static_cast<uint8_t>(b);
        if (b == 0 || r->lead[b] || (r->utf8 && b >= 0x80)) continue;
        const char byte = static_cast<char>(b);
        char other;
        if (recaseCharacter(cp, &byte, 1, true, &other)) r->upper[b] = static_cast<uint8_t>(other);
        if (recaseCharacter(cp, &byte, 1, false, &other)) r->lower[b] = static_cast<uint8_t>(other);
    }
}

} // namespace

// A per-thread cache of eight rule sets, replaced in round-robin order. The returned reference
// stays valid only until eight more distinct pages are looked up on this thread, because the ninth
// overwrites the oldest slot in place.
const CodePageRules& rulesFor(uint32_t codePage) {
    constexpr int kSlots = 8;
    thread_local CodePageRules cache[kSlots];
    thread_local int filled = 0, nextSlot = 0;
    const uint32_t cp = resolvedCodePage(codePage);
    for (int k = 0; k < filled; ++k)
        if (cache[k].codePage == cp) return cache[k];
    CodePageRules& slot = cache[nextSlot];
    slot = CodePageRules{};
    buildRules(cp, &slot);
    nextSlot = (nextSlot + 1) % kSlots;
    if (filled < kSlots) ++filled;
    return slot;
}

const CodePageRules& rulesOf(BDS* bds) { return rulesFor(bds->codePage); }

// Byte length of the character at i. In UTF-8, F0..F4 gives 4, E0..EF gives 3, C2..DF gives 2, and
// anything else gives 1 (continuation bytes, C0, C1, F5..FF). A truncated sequence or a missing
// continuation byte also gives 1. Example: E2 82 AC steps 3, E2 41 steps 1. In a DBCS page, a lead
// byte steps 2 only when a non-NUL trail byte follows within n.
int Chars<char>::multiStep(const char* s, int i, int n) const {
    const auto b = static_cast<uint8_t>(s[i]);
    if (rules_->utf8) {
        const int length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? (b <= 0xEF ? 3 : 1)
                           : b >= 0xC2                    ? 2
                                                          : 1;
        if (length == 1 || i + length > n) return 1;
        for (int k = 1; k < length; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return 1;
        return length;
    }
    return rules_->lead[b] && i + 1 < n && s[i + 1] != 0 ? 2 : 1;
}

// ---- Arguments and results ------------------------------------------------------------------

bool wideFor(const Call& call, int code) {
    // Code 5 is always wide, 6 follows the call's width, 7 depends on the NT family, 8 needs both;
    // any other code is narrow.
    switch (code) {
    case 5: return true;
    case 6: return call.wide;
    case 7: return os::isNtFamily();
    case 8: return call.wide && os::isNtFamily();
    default: return false;
    }
}

template <> View<char> arg<char>(const Call& call, int n) {
    View<char> v;
    // A missing argument, a non-text argument and a null string all read as "" with length 0, so
    // callers never see null.
    if (!call.given(n) || !(call.arg[n].flags & KEX_VF_STRING) || !call.arg[n].str) {
        v.s = "";
        return v;
    }
    v.s = call.text(n);
    v.n = static_cast<int>(std::char_traits<char>::length(v.s));
    return v;
}

template <> View<char16_t> arg<char16_t>(const Call& call, int n) {
    View<char16_t> v;
    if (!call.given(n) || !(call.arg[n].flags & KEX_VF_WIDE) || !call.arg[n].wstr) {
        v.s = u"";
        return v;
    }
    v.s = call.wideText(n);
    v.n = static_cast<int>(std::char_traits<char16_t>::length(v.s));
    return v;
}

bool put(Call& call, View<char> text) { return call.returnText(text.s, text.n); }
bool put(Call& call, View<char16_t> text) { return call.returnWide(text.s, text.n); }
// The owned-string overloads check the length limit before returning. View results are passed on
// unchecked.
bool put(Call& call, const Str<char>& text) {
    if (!fitsResult(call, text.size())) return false;
    return call.returnText(text.data(), static_cast<int>(text.size()));
}
bool put(Call& call, const Str<char16_t>& text) {
    if (!fitsResult(call, text.size())) return false;
    return call.returnWide(text.data(), static_cast<int>(text.size()));
}

bool fitsResult(Call& call, uint64_t units) {
    return units <= kMaxResultUnits || call.fail(kErrOutOfStrings);
}

// Only allocation failures (bad_alloc, and length_error from an oversized resize) become
// kErrNoMemory; any other exception goes on to the caller.
bool guarded(Call& call, bool (*work)(Call&)) {
    try {
        return work(call);
    } catch (const std::bad_alloc&) {
        return call.fail(kErrNoMemory);
    } catch (const std::length_error&) {
        return call.fail(kErrNoMemory);
    }
}

template <typename Ch>
bool delimiterArg(const Call& call, const Chars<Ch>& chars, int n, Delimiter<Ch>* out,
                  uint16_t error) {
    const View<Ch> d = arg<Ch>(call, n);
    // An empty or missing delimiter means a tab.
    if (d.n == 0) {
        out->unit[0] = Ch('\t');
        out->length = 1;
        return true;
    }
    // The argument must be exactly one character of at most 4 units. Example: "," passes, while ",
    // " stops after one step of 1 against d.n of 2 and sets `error`.
    const int length = chars.step(d.s, 0, d.n);
    if (length != d.n || length > 4) {
        setError(call.bds, error);
        return false;
    }
    for (int k = 0; k < length; ++k) out->unit[k] = d.s[k];
    out->length = length;
    return true;
}
template bool delimiterArg<char>(const Call&, const Chars<char>&, int, Delimiter<char>*,
                                 uint16_t);
template bool delimiterArg<char16_t>(const Call&, const Chars<char16_t>&, int,
                                     Delimiter<char16_t>*, uint16_t);

// ---- Case and comparison --------------------------------------------------------------------

namespace {

void recaseNarrow(BDS* bds, Str<char>* text, bool upper) {
    const Chars<char> chars(bds);
    const CodePageRules& rules = chars.rules();
    const uint8_t* table = upper ? rules.upper : rules.lower;
    char* s = &(*text)[0];
    const int n = static_cast<int>(text->size());
    // Single bytes go through the table. Longer characters are recased as a whole and left as they
    // are when no mapping of the same length exists, so the string's size never changes.
    for (int i = 0; i < n;) {
        const int step = chars.step(s, i, n);
        if (step == 1) {
            s[i] = static_cast<char>(table[static_cast<uint8_t>(s[i])]);
        } else {
            char other[4];
            if (recaseCharacter(rules.codePage, s + i, step, upper, other))
                for (int k = 0; k < step; ++k) s[i + k] = other[k];
        }
        i += step;
    }
}

void recaseWide(Str<char16_t>* text, bool upper) {
    // Nothing to recase; this also keeps &(*text)[0] off an empty string.
    if (text->empty()) return;
    char16_t* s = &(*text)[0];
    const auto n = static_cast<uint32_t>(text->size());
    if (upper) os::upperCaseWide(s, n);
    else os::lowerCaseWide(s, n);
}

} // namespace

void toUpper(BDS* bds, Str<char>* text) { recaseNarrow(bds, text, true); }
void toLower(BDS* bds, Str<char>* text) { recaseNarrow(bds, text, false); }
void toUpper(BDS*, Str<char16_t>* text) { recaseWide(text, true); }
void toLower(BDS*, Str<char16_t>* text) { recaseWide(text, false); }

// Compares by locale order, not by byte value.
int compare(const char* a, const char* b, bool ignoreCase) {
    return ignoreCase ? os::compareLocaleIgnoreCase(a, b) : os::compareLocale(a, b);
}

int compare(const char16_t* a, const char16_t* b, bool ignoreCase) {
    return ignoreCase ? os::compareLocaleIgnoreCaseW(a, b) : os::compareLocaleW(a, b);
}

// Two passes: the first measures, the second converts into the sized buffer. Empty input or a
// failed measurement gives an empty result rather than an error.
Str<char16_t> widen(BDS* bds, View<char> text) {
    Str<char16_t> out;
    if (text.n == 0) return out;
    const int needed = os::multiByteToWide(bds->codePage, text.s, text.n, nullptr, 0);
    if (needed <= 0) return out;
    out.resize(static_cast<std::size_t>(needed));
    os::multiByteToWide(bds->codePage, text.s, text.n, &out[0], needed);
    return out;
}

Str<char> narrow(BDS* bds, View<char16_t> text) {
    Str<char> out;
    if (text.n == 0) return out;
    const int needed = os::wideToMultiByte(bds->codePage, text.s, text.n, nullptr, 0);
    if (needed <= 0) return out;
    out.resize(static_cast<std::size_t>(needed));
    os::wideToMultiByte(bds->codePage, text.s, text.n, &out[0], needed);
    return out;
}

// ---- Own argument lists ---------------------------------------------------------------------

namespace {
bool tokenIs(const BDS* bds, int32_t id) {
    return bds->tok.tokenClass == core::kTokKeyword && bds->tok.delim_type == id;
}
} // namespace

// Each value that read evaluated is released here, so a failed read leaks nothing.
OwnArguments::~OwnArguments() {
    for (core::Value& v : values_) core::valueRelease(bds_, &v);
}

// Reads a parenthesised list after the current position: one token, then an immediate ')' means no
// arguments. Otherwise it evaluates an expression and expects ',' or ')', and anything else raises
// syntaxError. Example: with limit 2, "(1,2,3)" stores two values, and the third turn raises 3066
// before evaluating 3.
bool OwnArguments::read(uint16_t syntaxError, std::size_t limit) {
    constexpr uint16_t kErrArgumentCount = 3066;
    if (!core::get_token(bds_) || failed(bds_)) return false;
    if (tokenIs(bds_, core::kwParenClose)) return true;
    values_.reserve(16);
    for (;;) {
        if (values_.size() >= limit) {
            setError(bds_, kErrArgumentCount);
            return false;
        }
        core::Value v;
        core::valueInitInt(&v, 0);
        v.flags = 0;
        if (!core::evaluateExpression(bds_, &v)) {
            // The value is not yet in values_, so it must be released here or the destructor would
            // miss it.
            core::valueRelease(bds_, &v);
            return false;
        }
        values_.push_back(v);
        if (tokenIs(bds_, core::kwParenClose)) return true;
        if (!tokenIs(bds_, core::kwComma)) {
            setError(bds_, syntaxError);
            return false;
        }
        if (!core::get_token(bds_) || failed(bds_)) return false;
    }
}

} // namespace kex::builtins::text
