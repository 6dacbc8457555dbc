// kexcore/builtins/text_util.h - helpers shared by the text families: characters of the run's
// code page (double-byte and UTF-8 aware) and of UTF-16, typed text arguments and results of
// either width, delimiters and character sets, case mapping and locale comparison. Private to
// kexcore/builtins.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "builtin.h"

namespace kex::builtins::text {

// Error numbers the text families share.
constexpr uint16_t kErrNoMemory = 1588;      // Unable to allocate or lock memory
constexpr uint16_t kErrDelimiter = 1705;     // Invalid delimiter (must be a single character)
constexpr uint16_t kErrRequest = 1809;       // Invalid request number
constexpr uint16_t kErrFlags = 1822;         // Invalid flag(s)
constexpr uint16_t kErrOutOfStrings = 3096;  // Memory allocation failure.  Out of memory for ...

// Longest result the text functions build (in units); a longer one is refused with 3096
// before anything is allocated, so that no size computation can wrap.
constexpr std::size_t kMaxResultUnits = 0x3FFFFFF0u;

// Byte rules of a single-byte code page: which bytes lead a double-byte character, or UTF-8.
struct CodePageRules {
    uint32_t codePage = 0; // the resolved number (never CP_ACP and friends)
    bool utf8 = false;
    bool multiByte = false; // some characters take more than one byte
    bool lead[256] = {};
    uint8_t upper[256] = {}; // case of single-byte characters (identity where none)
    uint8_t lower[256] = {};
};

// The rules of the run's code page (BDS::codePage, CP_ACP resolved), cached per thread.
const CodePageRules& rulesOf(BDS* bds);
// The same for any code page number (0 = the system's ANSI code page).
const CodePageRules& rulesFor(uint32_t codePage);
// The number that BDS::codePage stands for (CP_ACP, CP_OEMCP, ... resolved).
uint32_t resolvedCodePage(uint32_t codePage);

// A text of either width: pointer and length in units (bytes or UTF-16 units), no NUL needed.
template <typename Ch> struct View {
    const Ch* s = nullptr;
    int n = 0;
    Ch operator[](int i) const { return s[i]; }
};

template <typename Ch> using Str = std::basic_string<Ch>;

// Character stepping: narrow text steps over double-byte (or UTF-8) characters of the run's
// code page as one character, wide text counts UTF-16 units.
template <typename Ch> class Chars;

template <> class Chars<char> {
public:
    explicit Chars(BDS* bds) : rules_(&rulesOf(bds)) {}
    explicit Chars(const CodePageRules& rules) : rules_(&rules) {}
    // Units of the character that starts at i (1 or more, never past n).
    int step(const char* s, int i, int n) const {
        if (!rules_->multiByte) return 1;
        return multiStep(s, i, n);
    }
    bool singleByte() const { return !rules_->multiByte; }
    const CodePageRules& rules() const { return *rules_; }

private:
    int multiStep(const char* s, int i, int n) const;
    const CodePageRules* rules_;
};

template <> class Chars<char16_t> {
public:
    explicit Chars(BDS*) {}
    int step(const char16_t*, int, int) const { return 1; }
    bool singleByte() const { return true; }
};

// Number of characters of `t`.
template <typename Ch> int charCount(const Chars<Ch>& chars, View<Ch> t) {
    if (chars.singleByte()) return t.n;
    int count = 0;
    for (int i = 0; i < t.n; i += chars.step(t.s, i, t.n)) ++count;
    return count;
}

// Offsets of every character start of `t`, followed by t.n (so starts.size() = count + 1).
template <typename Ch>
void charStarts(const Chars<Ch>& chars, View<Ch> t, std::vector<int>* starts) {
    starts->clear();
    starts->reserve(static_cast<std::size_t>(t.n) + 1);
    for (int i = 0; i < t.n; i += chars.step(t.s, i, t.n)) starts->push_back(i);
    starts->push_back(t.n);
}

// A text with its characters numbered: offset(k) is where character k (0-based) starts, and
// offset(count) = t.n. Single-unit texts need no table.
template <typename Ch> class CharIndex {
public:
    CharIndex(const Chars<Ch>& chars, View<Ch> t) : t_(t) {
        if (chars.singleByte()) {
            count_ = t.n;
        } else {
            charStarts(chars, t, &starts_);
            count_ = static_cast<int>(starts_.size()) - 1;
        }
    }
    int count() const { return count_; }
    // k is clamped to 0..count.
    int offset(int64_t k) const {
        if (k <= 0) return 0;
        if (k >= count_) return t_.n;
        return starts_.empty() ? static_cast<int>(k) : starts_[static_cast<std::size_t>(k)];
    }
    // The character number at unit offset `at` (which must be a character start or t.n).
    int charAt(int at) const {
        if (starts_.empty()) return at;
        return static_cast<int>(std::lower_bound(starts_.begin(), starts_.end(), at) -
                                starts_.begin());
    }
    View<Ch> text() const { return t_; }

private:
    View<Ch> t_;
    int count_ = 0;
    std::vector<int> starts_;
};

// ---- Arguments and results ------------------------------------------------------------------

// True when argument code `code` (5 wide, 6 call width, 7 platform, 8 both) is wide here.
bool wideFor(const Call& call, int code);

// Text argument n in the width Ch (the dispatcher already converted it); empty when missing.
template <typename Ch> View<Ch> arg(const Call& call, int n);
template <> View<char> arg<char>(const Call& call, int n);
template <> View<char16_t> arg<char16_t>(const Call& call, int n);

// Integer argument n, or `fallback` when the optional argument was not given.
inline int32_t intOr(const Call& call, int n, int32_t fallback) {
    return call.given(n) ? call.integer(n) : fallback;
}

// New result strings of either width (3096 when the string heap is full).
bool put(Call& call, const Str<char>& text);
bool put(Call& call, const Str<char16_t>& text);
bool put(Call& call, View<char> text);
bool put(Call& call, View<char16_t> text);

// Fails with 3096 when a result of `units` units would be too large to build.
bool fitsResult(Call& call, uint64_t units);

// Runs a text implementation, turning a failed working-buffer allocation into 1588.
bool guarded(Call& call, bool (*work)(Call&));

// Runs Narrow or Wide by the width that argument code `code` has in this call (see wideFor),
// guarded as above.
template <int code, bool (*Narrow)(Call&), bool (*Wide)(Call&)> bool byWidth(Call& call) {
    return guarded(call, wideFor(call, code) ? Wide : Narrow);
}

// A delimiter: one character of one or two units (a double-byte character counts as one).
template <typename Ch> struct Delimiter {
    Ch unit[4] = {};
    int length = 0;
    // True when the delimiter starts at s[i] (i must be a character start).
    bool at(const Ch* s, int i, int n) const {
        if (i + length > n) return false;
        for (int k = 0; k < length; ++k)
            if (s[i + k] != unit[k]) return false;
        return true;
    }
};

// Reads delimiter argument n: empty (or not given) means tab, more than one character fails
// with `error`.
template <typename Ch>
bool delimiterArg(const Call& call, const Chars<Ch>& chars, int n, Delimiter<Ch>* out,
                  uint16_t error = kErrDelimiter);

// True when the character of `width` units at `c` is one of the characters of `members`.
template <typename Ch> bool isOneOf(const CharIndex<Ch>& members, const Ch* c, int width) {
    const Ch* set = members.text().s;
    for (int k = 0; k < members.count(); ++k) {
        const int from = members.offset(k);
        if (members.offset(k + 1) - from == width && std::equal(set + from, set + from + width, c))
            return true;
    }
    return false;
}

// ---- Case and comparison --------------------------------------------------------------------

// Upper- or lower-cases a text in place by the system's locale rules. Narrow text keeps its
// byte length: a character whose other case takes a different number of bytes in the code
// page stays as it is.
void toUpper(BDS* bds, Str<char>* text);
void toLower(BDS* bds, Str<char>* text);
void toUpper(BDS* bds, Str<char16_t>* text);
void toLower(BDS* bds, Str<char16_t>* text);

// Points `t` at an upper-cased copy of its text, kept in `storage`, for searches that ignore
// case. The length stays (upper-casing keeps the byte length).
template <typename Ch> void upperCopy(BDS* bds, View<Ch>* t, Str<Ch>* storage) {
    storage->assign(t->s, static_cast<std::size_t>(t->n));
    toUpper(bds, storage);
    t->s = storage->data();
}

// Locale-aware comparison (<0, 0, >0), case-sensitive or not; word sort as the operators use.
int compare(const char* a, const char* b, bool ignoreCase);
int compare(const char16_t* a, const char16_t* b, bool ignoreCase);

// Conversions between the widths with the run's code page.
Str<char16_t> widen(BDS* bds, View<char> text);
Str<char> narrow(BDS* bds, View<char16_t> text);

// ---- Functions that read their own argument list --------------------------------------------

// Values evaluated from a call's own argument list; released when the list goes.
class OwnArguments {
public:
    explicit OwnArguments(BDS* bds) : bds_(bds) {}
    ~OwnArguments();
    OwnArguments(const OwnArguments&) = delete;
    OwnArguments& operator=(const OwnArguments&) = delete;

    // Reads the expressions after the current `(` token, separated by commas, up to the `)`,
    // which stays the current token. At most `limit` values; more fail with 3066. A token
    // that is neither `,` nor `)` after an expression fails with `syntaxError`. An empty list
    // "()" gives no values.
    bool read(uint16_t syntaxError, std::size_t limit);
    std::size_t size() const { return values_.size(); }
    core::Value& operator[](std::size_t k) { return values_[k]; }

private:
    BDS* bds_;
    std::vector<core::Value> values_;
};

} // namespace kex::builtins::text
