// kexcore/core/tokenizer.cpp - splits the current script line into tokens, creating variables
// on first sight, and performs %name% substitution. This is the interpreter's hottest path:
// nothing here allocates, and every byte written stays inside its fixed buffer.
#include "tokenizer.h"

#include "char_class.h"
#include "name_hints.h"

#include <cstring>

#include "keyword_ids.h"
#include "keywords.h"
#include "line_cache.h"
#include "os.h"
#include "variables.h"

namespace kex::core {

namespace {

constexpr int kMaxLine = kLineSize - 2; // characters of a line (2,048)
constexpr int kMaxToken = kLineSize - 1; // characters of a token text (NUL not counted)
constexpr int kMaxSubscript = 40;        // %a[...]% subscript list

// Error numbers raised here.
constexpr uint16_t kErrSubstNameTooLong = 3047;
constexpr uint16_t kErrSubstNotClosed = 3048;
constexpr uint16_t kErrStringTooLong = 3053;
constexpr uint16_t kErrUnrecognized = 3054;
constexpr uint16_t kErrNameTooLong = 3055;
constexpr uint16_t kErrVarsFull = 3097;
constexpr uint16_t kErrSubstOverflow = 3101;
constexpr uint16_t kErrTooManyDots = 3338;
constexpr uint16_t kErrTooManyExponents = 3339;

using namespace chars;

inline const CharTables& tables() { return charTables(); }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Stops a read with `code`, leaving prog at the place where the failure was found.
int32_t fail(BDS* bds, const char* at, uint16_t code) {
    bds->tok.prog = const_cast<char*>(at);
    setError(bds, code);
    return 0;
}

// Finishes a token that took [start, end) from the line.
inline int32_t finish(TokenState& t, const char* start, const char* end, uint8_t cls) {
    t.tokenClass = cls;
    t.prog = const_cast<char*>(end);
    t.tokenEnd = t.prog;
    t.tokenSpan = static_cast<uint32_t>(end - start);
    return 1;
}

// A number: digits, at most one dot, at most one exponent with an optional sign.
int32_t readNumber(BDS* bds, const char* s) {
    TokenState& t = bds->tok;
    uint8_t cls = kTokInteger;
    bool dot = false;
    bool exponent = false;
    int n = 0;
    for (;;) {
        const char c = s[n];
        if (isDigit(c)) {
            ++n;
        } else if (c == '.') {
            // A dot after the exponent would be dropped silently by the conversion.
            if (dot || exponent) return fail(bds, s + n, kErrTooManyDots);
            if (!isDigit(s[n + 1]) && (n == 0 || !isDigit(s[n - 1]))) break;
            dot = true;
            cls = kTokFloat;
            ++n;
        } else if (c == 'e' || c == 'E') {
            if (exponent) return fail(bds, s + n, kErrTooManyExponents);
            if (isDigit(s[n + 1]))
                n += 1;
            else if ((s[n + 1] == '+' || s[n + 1] == '-') && isDigit(s[n + 2]))
                n += 2;
            else
                return fail(bds, s + n, kErrUnrecognized);
            exponent = true;
            cls = kTokFloat;
        } else {
            break;
        }
        if (n > kMaxToken) return fail(bds, s, kErrStringTooLong);
    }
    if (n == 0) return fail(bds, s, kErrUnrecognized); // a lone '.'
    std::memcpy(t.token, s, n);
    t.token[n] = 0;
    return finish(t, s, s + n, cls);
}

// A string literal in quote q: doubled quotes stand for one, double-byte pairs stay together,
// an unterminated literal runs to the end of the line.
int32_t readString(BDS* bds, const char* s) {
    TokenState& t = bds->tok;
    const uint8_t* cls = tables().cls;
    const char q = *s;
    const char* p = s + 1;
    int n = 0;
    for (;;) {
        const char c = *p;
        if (c == 0) break;
        int take = 1;
        if (c == q) {
            if (p[1] != q) {
                ++p;
                break;
            }
            take = 2; // two quotes in the line, one in the text
        } else if ((cls[static_cast<uint8_t>(c)] & kLead) && p[1] != 0) {
            take = 2;
        }
        const int add = (c == q) ? 1 : take;
        if (n + add > kMaxToken) return fail(bds, p, kErrStringTooLong);
        t.token[n++] = c;
        if (add == 2) t.token[n++] = p[1];
        p += take;
    }
    t.token[n] = 0;
    return finish(t, s, p, kTokString);
}

// A class-1 item of identifier id: exactly its name length is taken from the line.
int32_t takeItem(BDS* bds, const char* s, int32_t id) {
    TokenState& t = bds->tok;
    const uint16_t len = itemLength(bds, id);
    if (len == 0 || len > kMaxToken) return fail(bds, s, kErrUnrecognized);
    int n = 0;
    while (n < len && s[n] != 0) {
        t.token[n] = s[n];
        ++n;
    }
    if (n < len) return fail(bds, s, kErrUnrecognized); // table and line disagree
    t.token[n] = 0;
    t.delim_type = id;
    return finish(t, s, s + n, kTokKeyword);
}

// An automation object reference: the whole dotted path as written (obj.prop.sub).
int32_t takeObjectPath(BDS* bds, const char* s) {
    TokenState& t = bds->tok;
    const uint8_t* cls = tables().cls;
    int n = 0;
    if (*s == '@') t.token[n++] = '@'; // '@' only as the first character
    for (;;) {
        const char c = s[n];
        const uint8_t k = cls[static_cast<uint8_t>(c)];
        if (!(c == '.' || ((k & kWordChar) && c != '@'))) break;
        if (n >= kMaxToken) return fail(bds, s + n, kErrStringTooLong);
        t.token[n++] = c;
    }
    t.token[n] = 0;
    t.delim_type = kwOleObject;
    t.objectTarget = t.captureName;
    return finish(t, s, s + n, kTokKeyword);
}

// Writes a token name into the reserved slot 0 with the high bit of its first byte set.
int32_t captureIntoSlot0(BDS* bds, const char* name, int len) {
    if (bds->vars == nullptr || bds->varCapacity == 0) {
        setError(bds, kErrVarsFull);
        return 0;
    }
    char* dst = bds->vars[0].name;
    std::memset(dst, 0, sizeof(bds->vars[0].name));
    std::memcpy(dst, name, len);
    dst[0] = static_cast<char>(static_cast<uint8_t>(dst[0]) | 0x80);
    return 1;
}

// Finds the variable `name` (lower case, len <= 30) or makes it. Slot 0 is the capture slot
// and never matches or receives an ordinary name; among free slots the last one seen wins,
// else the table grows by one.
int32_t findOrCreate(BDS* bds, const char* name, int len) {
    KexVariable* vars = bds->vars;
    if (vars == nullptr) {
        setError(bds, kErrVarsFull);
        return 0;
    }
    // Compare the first four bytes as one word (names are zero-padded in this probe; the
    // mask keeps the comparison inside len + 1 bytes of the record's name).
    char probe[sizeof(vars[0].name) + 1] = {};
    std::memcpy(probe, name, len);
    const int head = len + 1 < 4 ? len + 1 : 4;
    const uint32_t mask = head == 4 ? 0xFFFFFFFFu : ((1u << (8 * head)) - 1u);
    uint32_t want;
    std::memcpy(&want, probe, 4);
    want &= mask;

    uint16_t count = bds->varCount;
    if (count > bds->varCapacity) count = bds->varCapacity;
    const uint32_t hash = nameHash(probe, len);
    const uint16_t hint = nameHint(bds, hash);
    if (hint != 0 && hint < count && slotHoldsKey(bds, hint, probe)) {
        bds->tok.varSlot = hint;
        return 1;
    }
    uint16_t freeSlot = 0;
    for (uint16_t i = 1; i < count; ++i) {
        const KexVariable& v = vars[i];
        if (v.flags == 0) {
            freeSlot = i;
            continue;
        }
        uint32_t have;
        std::memcpy(&have, v.name, 4);
        if ((have & mask) == want && std::memcmp(v.name, probe, len + 1) == 0) {
            rememberName(bds, hash, i);
            bds->tok.varSlot = i;
            return 1;
        }
    }

    uint16_t slot = freeSlot;
    if (slot == 0) {
        slot = count;
        if (static_cast<uint32_t>(bds->varCapacity) <= static_cast<uint32_t>(count) + 1u) {
            setError(bds, kErrVarsFull);
            return 0;
        }
        bds->varCount = static_cast<uint16_t>(count + 1);
    }
    KexVariable& v = vars[slot];
    std::memset(&v, 0, sizeof(v));
    std::memcpy(v.name, probe, sizeof(v.name));
    v.ival = -1;
    // After a unary '&' the name is an integer variable with value -1, else name-only.
    v.flags = bds->tok.pointerPending ? KEX_VF_INT : KEX_VF_NAMEONLY;
    rememberName(bds, hash, slot);
    bds->tok.varSlot = slot;
    return 1;
}

// Appends `n` as at least two lower-case hexadecimal digits.
int appendHex(char* out, unsigned n) {
    char digits[8];
    int d = 0;
    do {
        digits[d++] = "0123456789abcdef"[n & 15u];
        n >>= 4;
    } while (n != 0);
    if (d < 2) digits[d++] = '0';
    for (int i = 0; i < d; ++i) out[i] = digits[d - 1 - i];
    return d;
}

// A word that is no keyword: a variable name, lower-cased, created on first sight.
int32_t readVariable(BDS* bds, const char* s) {
    TokenState& t = bds->tok;
    const CharTables& tab = tables();
    const bool persistent = t.persistentName != 0;
    const int limit = persistent ? kPersistentNameSize : kVarNameSize;
    char name[kVarNameSize + 1];
    int n = 0;
    while (tab.cls[static_cast<uint8_t>(s[n])] & kNameChar) {
        if (n == limit) return fail(bds, s + n, kErrNameTooLong);
        name[n] = tab.lower[static_cast<uint8_t>(s[n])];
        ++n;
    }
    name[n] = 0;

    int len = n;
    if (persistent) {
        // "?%02x__%s": private to the running function, kept in the main script's table.
        char full[40];
        int k = 0;
        full[k++] = '?';
        k += appendHex(full + k, bds->runningFunction);
        full[k++] = '_';
        full[k++] = '_';
        if (k + n > kVarNameSize) return fail(bds, s + n, kErrNameTooLong);
        std::memcpy(full + k, name, n);
        len = k + n;
        std::memcpy(t.token, full, len);
    } else {
        std::memcpy(t.token, name, len);
    }
    t.token[len] = 0;
    finish(t, s, s + n, kTokVariable);

    t.varSlot = 0xFFFF;
    if (t.captureName) return captureIntoSlot0(bds, t.token, len);
    return findOrCreate(bds, t.token, len);
}

// A word: keyword, function, constant, object reference or variable.
int32_t readName(BDS* bds, const char* s) {
    const int32_t id = lookupKeyword(bds, s, LookupMode::Name);
    if (id == kwOleObject) return takeObjectPath(bds, s);
    if (id >= 0) return takeItem(bds, s, id);
    return readVariable(bds, s);
}

// True when an '&' read after a token of (cls, id) is the unary (pointer) operator: after an
// operator, keyword or function, but not after ')' or a named constant.
bool unaryContext(BDS* bds, uint8_t cls, int32_t id) {
    if (cls != kTokKeyword || id == kwParenClose) return false;
    const KexKeywordRow* row = rowForId(bds, id);
    return row == nullptr || (row->cls & KEX_KW_CLASS_MASK) != KEX_KW_CONSTANT;
}

// The token at p (not a blank, not the line's end), scanned and looked up.
int32_t readFresh(BDS* bds, char* p) {
    const char c = *p;
    if (isDigit(c) || c == '.') return readNumber(bds, p);
    if (tables().cls[static_cast<uint8_t>(c)] & kNameStart) return readName(bds, p);

    const int32_t id = lookupKeyword(bds, p, LookupMode::Operator);
    if (id >= 0) return takeItem(bds, p, id);
    if (c == '"' || c == '`' || c == '\'') return readString(bds, p);
    return fail(bds, p, kErrUnrecognized);
}

int32_t readToken(BDS* bds, bool* unary) {
    TokenState& t = bds->tok;
    char* p = t.prog;

    // The token before this one decides whether '&' is unary; after a putback the token is
    // read again in the context it had the first time.
    uint8_t prevClass = t.tokenClass;
    int32_t prevId = t.delim_type;
    if (t.replayAt != nullptr && t.replayAt == p) {
        prevClass = t.contextClass;
        prevId = t.contextDelim;
    }
    t.replayAt = nullptr;
    t.contextClass = prevClass;
    t.contextDelim = prevId;

    t.tokenClass = kTokEnd;
    t.token[0] = 0;
    if (p == nullptr) return 1;
    while (*p == ' ' || *p == '\t') ++p;
    t.prog = p;

    const char c = *p;
    if (c == 0 || c == ';') return finish(t, p, p, kTokEnd);
    if (c == '&' && p[1] != '&') *unary = unaryContext(bds, prevClass, prevId);
    // A line run before gives its tokens back as they were read then.
    if (!lineCacheActive(bds)) return readFresh(bds, p);
    if (lineCacheReplay(bds, p)) return 1;
    const int32_t ok = readFresh(bds, p);
    if (ok) lineCacheRecord(bds, p);
    return ok;
}

// Case-insensitive comparison of a %name% against one of the fall-back names.
bool sameName(const char* name, int len, const char* lowerName) {
    const char* lower = tables().lower;
    for (int i = 0; i < len; ++i)
        if (lowerName[i] != lower[static_cast<uint8_t>(name[i])]) return false;
    return lowerName[len] == 0;
}

} // namespace

bool tokenVariable(BDS* bds, const char* name, int length, uint16_t* slot) {
    const uint16_t saved = bds->tok.varSlot;
    const bool ok = findOrCreate(bds, name, length) != 0;
    *slot = bds->tok.varSlot;
    bds->tok.varSlot = saved;
    return ok;
}

int32_t get_token(BDS* bds) {
    bool unary = false;
    const int32_t ok = readToken(bds, &unary);
    bds->tok.pointerPending = (ok && unary) ? 1 : 0;
    bds->tok.captureName = 0;
    return ok;
}

int32_t get_string_token(BDS* bds) {
    TokenState& t = bds->tok;
    const uint8_t* cls = tables().cls;
    char* p = t.prog;
    t.replayAt = nullptr;
    t.contextClass = t.tokenClass;
    t.contextDelim = t.delim_type;
    t.tokenClass = kTokEnd;
    t.token[0] = 0;
    if (p == nullptr) return 1;
    while (*p == ' ' || *p == '\t') ++p;
    t.prog = p;
    if (*p == 0 || *p == ';') return finish(t, p, p, kTokEnd);
    if (!(cls[static_cast<uint8_t>(*p)] & kWordChar)) return fail(bds, p, kErrUnrecognized);

    int n = 0;
    const char* s = p;
    for (;;) {
        const uint8_t k = cls[static_cast<uint8_t>(*p)];
        int take;
        if (k & kWordChar)
            take = 1;
        else if ((k & kLead) && p[1] != 0)
            take = 2;
        else
            break;
        if (n + take > kMaxToken) return fail(bds, p, kErrStringTooLong);
        t.token[n++] = p[0];
        if (take == 2) t.token[n++] = p[1];
        p += take;
    }
    t.token[n] = 0;
    t.delim_type = kBareWord;
    return finish(t, s, p, kTokString);
}

void putback(BDS* bds) {
    TokenState& t = bds->tok;
    if (t.tokenClass == kTokEnd || t.prog == nullptr) return;
    if (t.prog == t.tokenEnd) {
        // The usual case: prog is where the token left it, so return to the token's start.
        t.prog -= t.tokenSpan;
        t.tokenSpan = 0;
        t.tokenEnd = t.prog;
    } else {
        // The caller moved prog: step back by the length of the item as it stands in the line.
        uint32_t len;
        if (t.tokenClass == kTokKeyword && t.delim_type != kwOleObject)
            len = itemLength(bds, t.delim_type);
        else
            len = static_cast<uint32_t>(std::strlen(t.token));
        t.prog -= len;
        t.tokenEnd = t.prog;
        t.tokenSpan = 0;
    }
    t.replayAt = t.prog;
}

int32_t substitute(BDS* bds, char* buffer) {
    if (buffer == nullptr) return 1;
    const char* first = std::strchr(buffer, '%');
    if (first == nullptr) return 1;

    const CharTables& tab = tables();
    char* out = bds->work;
    int n = static_cast<int>(first - buffer);
    if (n > kMaxLine) {
        setError(bds, kErrSubstOverflow);
        return 0;
    }
    std::memcpy(out, buffer, n);

    const char* p = first;
    while (*p != 0) {
        if (*p != '%') {
            const int take = ((tab.cls[static_cast<uint8_t>(*p)] & kLead) && p[1] != 0) ? 2 : 1;
            if (n + take > kMaxLine) {
                setError(bds, kErrSubstOverflow);
                return 0;
            }
            out[n++] = p[0];
            if (take == 2) out[n++] = p[1];
            p += take;
            continue;
        }
        if (p[1] == '%') {
            if (n + 1 > kMaxLine) {
                setError(bds, kErrSubstOverflow);
                return 0;
            }
            out[n++] = '%';
            p += 2;
            continue;
        }

        // %name% or %name[subscripts]%
        const char* s = p + 1;
        int len = 0;
        for (;;) {
            const uint8_t k = tab.cls[static_cast<uint8_t>(s[len])];
            int take;
            if (k & kWordChar)
                take = 1;
            else if ((k & kLead) && s[len + 1] != 0)
                take = 2;
            else
                break;
            if (len + take > kVarNameSize) {
                setError(bds, kErrSubstNameTooLong);
                return 0;
            }
            len += take;
        }
        int end = len;
        if (len > 0 && s[end] == '[') {
            const int open = end + 1;
            int j = open;
            while (j - open <= kMaxSubscript && s[j] != 0 && s[j] != ']' && s[j] != '%') ++j;
            if (s[j] != ']' || j - open > kMaxSubscript) {
                setError(bds, kErrSubstNotClosed);
                return 0;
            }
            end = j + 1;
        }
        if (len == 0 || s[end] != '%') {
            setError(bds, kErrSubstNotClosed);
            return 0;
        }

        char key[kVarNameSize + kMaxSubscript + 4];
        for (int i = 0; i < end; ++i) {
            const uint8_t b = static_cast<uint8_t>(s[i]);
            if (i < len && (tab.cls[b] & kLead)) {
                key[i] = s[i];
                ++i;
                key[i] = s[i]; // the trail byte keeps its case
            } else {
                key[i] = i < len ? tab.lower[b] : s[i];
            }
        }
        key[end] = 0;

        // The value's text goes straight into the work buffer; room for one character more
        // than allowed shows an overflow.
        char* dst = out + n;
        const uint32_t room = static_cast<uint32_t>(kLineSize - n);
        dst[0] = 0;
        const uint16_t before = bds->err.code;
        const bool found = varValueText(bds, key, dst, room);
        if (bds->err.code != before) return 0;
        int add = 0;
        if (found) {
            out[kLineSize - 1] = 0;
            add = static_cast<int>(std::strlen(dst));
        } else if (end == len) {
            const char* fallback = nullptr;
            if (sameName(s, len, "@crlf"))
                fallback = "\r\n";
            else if (sameName(s, len, "@tab"))
                fallback = "\t";
            else if (sameName(s, len, "@cr"))
                fallback = "\r";
            else if (sameName(s, len, "@lf"))
                fallback = "\n";
            if (fallback != nullptr) {
                add = static_cast<int>(std::strlen(fallback));
                std::memcpy(dst, fallback, add);
            }
        }
        if (n + add > kMaxLine) {
            setError(bds, kErrSubstOverflow);
            return 0;
        }
        n += add;
        p = s + end + 1;
    }
    out[n] = 0;
    std::memcpy(buffer, out, n + 1);
    return 2;
}

} // namespace kex::core
