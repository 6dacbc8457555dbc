// kexcore/core/keywords.cpp - the built-in keyword table built from keyword_list.inc, its
// QuickLook index, the lookup of names and operators across the built-in, user-defined,
// extender and host tables, named constants, and the switching off of functions.
#include "keywords.h"

#include "char_class.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "os.h"
#include "string_heap.h"
#include "udf_record.h"
#include "variables.h"

namespace kex::core {

namespace {

// ---- The table, checked while it is compiled ----------------------------------------------

// One line of keyword_list.inc.
struct SourceRow {
    int32_t id;
    const char* name;
    uint32_t cls;
    const char* types;  // function rows: one hex digit per argument, argument 1 first
    uint32_t required;  // 255: the function reads its own argument list
    uint32_t optional;
    uint32_t value;     // constants: value or value code
    int32_t floatIndex; // float constants: position in the float list, else -1
    double floatValue;
};

constexpr uint32_t kOwnList = 255;

constexpr SourceRow kSource[] = {
#define KEX_OPERATOR(id, name, cls) {id, name, KEX_KW_##cls, "", 0, 0, 0, -1, 0.0},
#define KEX_FUNCTION(id, name, types, req, opt) \
    {id, name, KEX_KW_FUNCTION, types, req, opt, 0, -1, 0.0},
#define KEX_OWN_LIST(id, name, cls) {id, name, KEX_KW_##cls, "", kOwnList, 0, 0, -1, 0.0},
#define KEX_INTEGER(id, name, value) \
    {id, name, KEX_KW_CONSTANT, "", 0, 0, static_cast<uint32_t>(value), -1, 0.0},
#define KEX_FLOAT(id, name, index, value) \
    {id, name, KEX_KW_CONSTANT, "", 0, 0, kFloatConstantCode | (index), index, value},
#define KEX_STRING(id, name, index) \
    {id, name, KEX_KW_CONSTANT, "", 0, 0, kStringConstantCode | (index), -1, 0.0},
#include "keyword_list.inc"
#undef KEX_OPERATOR
#undef KEX_FUNCTION
#undef KEX_OWN_LIST
#undef KEX_INTEGER
#undef KEX_FLOAT
#undef KEX_STRING
};

constexpr int32_t kRowCount = static_cast<int32_t>(sizeof(kSource) / sizeof(kSource[0]));
constexpr int kNameField = static_cast<int>(sizeof(KexKeywordRow{}.name)); // 34 bytes

constexpr int textLength(const char* s) {
    int n = 0;
    while (s[n] != 0) ++n;
    return n;
}

constexpr int compareBytes(const char* a, const char* b) {
    for (int i = 0;; ++i) {
        const auto x = static_cast<uint8_t>(a[i]);
        const auto y = static_cast<uint8_t>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Position of the first source row that breaks a rule of the table, -1 when all hold.
constexpr int32_t firstFaultySourceRow() {
    int32_t floats = 0;
    for (int32_t p = 0; p < kRowCount; ++p) {
        const SourceRow& r = kSource[p];
        const int len = textLength(r.name);
        if (r.id != p || len < 1 || len >= kNameField) return p;
        if (p > 0 && compareBytes(kSource[p - 1].name, r.name) >= 0) return p;
        const int digits = textLength(r.types);
        for (int i = 0; i < digits; ++i)
            if (hexDigit(r.types[i]) < 0) return p;
        if (r.cls == KEX_KW_FUNCTION && r.required != kOwnList &&
            (digits != static_cast<int>(r.required + r.optional) || digits > 16))
            return p;
        if (r.cls == KEX_KW_CONSTANT) {
            const uint32_t code = r.value & kConstantCodeMask;
            if (r.floatIndex >= 0) {
                if (r.floatIndex != floats++ || r.floatIndex > 31) return p; // listed in order
            } else if (code == kFloatConstantCode) {
                return p; // an integer that would read as a float code
            } else if (code == kStringConstantCode && (r.value & 0xFF) > 3) {
                return p;
            }
        }
    }
    return -1;
}

static_assert(firstFaultySourceRow() < 0,
              "keyword_list.inc: a row is out of order, misnumbered or malformed");
static_assert(kRowCount == kKeywordRowCount,
              "keyword_ids.h is out of date: run tools/gen_keyword_ids.py");
static_assert(kRowCount <= KEX_PARENTSTART, "keyword identifiers must stay below 1000");

constexpr uint64_t argumentTypes(const char* types) {
    uint64_t bits = 0;
    for (int i = 0; types[i] != 0; ++i)
        bits |= static_cast<uint64_t>(hexDigit(types[i])) << (4 * i);
    return bits;
}

constexpr std::array<KexKeywordRow, kRowCount> buildRows() {
    std::array<KexKeywordRow, kRowCount> rows{};
    for (int32_t p = 0; p < kRowCount; ++p) {
        const SourceRow& s = kSource[p];
        KexKeywordRow& r = rows[p];
        r.id = static_cast<uint32_t>(s.id);
        r.cls = s.cls;
        const uint64_t types = argumentTypes(s.types);
        r.argTypes[0] = static_cast<uint32_t>(types);
        r.argTypes[1] = static_cast<uint32_t>(types >> 32);
        r.signature = s.cls == KEX_KW_CONSTANT ? s.value : s.required | s.optional << 8;
        r.nameLength = static_cast<uint16_t>(textLength(s.name));
        for (int i = 0; s.name[i] != 0; ++i) r.name[i] = s.name[i];
    }
    return rows;
}

constexpr std::array<double, 32> buildFloatList() {
    std::array<double, 32> list{};
    for (const SourceRow& s : kSource)
        if (s.floatIndex >= 0) list[s.floatIndex] = s.floatValue;
    return list;
}

constexpr std::array<double, 32> kFloatList = buildFloatList();

// The live table: constant-initialised, writable only for the switched-off bit.
std::array<KexKeywordRow, kRowCount> gRows = buildRows();

// ---- Characters ----------------------------------------------------------------------------

using chars::kLead;
constexpr uint8_t kWord = chars::kWordChar;

inline const CharTables& charTable() { return charTables(); }

inline uint8_t byteOf(char c) { return static_cast<uint8_t>(c); }

// ---- QuickLook index -----------------------------------------------------------------------

struct QuickLook {
    uint32_t entry[kQuickLookSize];
    uint32_t copy[kQuickLookSize];
};

QuickLook gQuick;
std::atomic<bool> gQuickBuilt{false};
std::once_flag gQuickOnce;

void showRowFault(const char* name, const char* caption) { os::messageBox(name, caption); }

// Whole words in name mode: every built-in row whose name is a word (letters, digits, '@',
// '_') by its full lower-case text, so that a name is found by one probe instead of a walk
// over its first character's rows. A word matches a row only as a whole (the character after
// the name must not continue the word), so this finds exactly the row the walk would find.
constexpr uint32_t kWordSlots = 2048; // power of two, over three times the row count
constexpr int kLongestRowName = 33;
uint16_t gWordIndex[kWordSlots]; // row + 1, 0 = empty

constexpr uint32_t kHashStart = 2166136261u;
inline uint32_t hashStep(uint32_t h, char c) { return (h ^ byteOf(c)) * 16777619u; }
inline uint32_t hashEnd(uint32_t h) { return h ^ (h >> 13); }

inline uint32_t wordHash(const char* word, int length) {
    uint32_t h = kHashStart;
    for (int i = 0; i < length; ++i) h = hashStep(h, word[i]);
    return hashEnd(h);
}

// Lower-cases the whole word at `text` into `word` (at most `limit` characters) and gives its
// wordHash; the word's length, -1 when it is longer than `limit`.
int lowerWord(const char* text, char* word, int limit, uint32_t* hash) {
    const CharTables& t = charTable();
    uint32_t h = kHashStart;
    int length = 0;
    while (t.cls[byteOf(text[length])] & kWord) {
        if (length == limit) return -1;
        word[length] = t.lower[byteOf(text[length])];
        h = hashStep(h, word[length]);
        ++length;
    }
    *hash = hashEnd(h);
    return length;
}

void buildWordIndex() {
    for (int32_t r = 0; r < kRowCount; ++r) {
        const KexKeywordRow& row = gRows[r];
        bool word = row.nameLength > 0;
        for (int i = 0; i < row.nameLength && word; ++i)
            word = (charTable().cls[byteOf(row.name[i])] & kWord) != 0;
        if (!word) continue;
        uint32_t slot = wordHash(row.name, row.nameLength) & (kWordSlots - 1);
        while (gWordIndex[slot] != 0) slot = (slot + 1) & (kWordSlots - 1);
        gWordIndex[slot] = static_cast<uint16_t>(r + 1);
    }
}

inline void ensureQuickLook() {
    if (gQuickBuilt.load(std::memory_order_acquire)) return;
    std::call_once(gQuickOnce, [] {
        buildQuickLook(gRows.data(), kRowCount, gQuick.entry, gQuick.copy, showRowFault);
        buildWordIndex();
        gQuickBuilt.store(true, std::memory_order_release);
    });
}

// The built-in row named by the whole word at `text` (name mode), -1 when none; -2 when the
// text does not start with a word character and the row walk must decide.
int32_t findWordRow(const char* text) {
    char word[kLongestRowName + 1];
    uint32_t hash;
    const int length = lowerWord(text, word, kLongestRowName, &hash);
    if (length < 0) return -1; // longer than every row name
    if (length == 0) return -2;
    for (uint32_t slot = hash & (kWordSlots - 1); gWordIndex[slot] != 0;
         slot = (slot + 1) & (kWordSlots - 1)) {
        const KexKeywordRow& row = gRows[gWordIndex[slot] - 1];
        if (row.nameLength == length && std::memcmp(row.name, word, length) == 0)
            return gWordIndex[slot] - 1;
    }
    return -1;
}

// ---- Matching ------------------------------------------------------------------------------

// True when the name of `length` bytes (lower case) stands at `text`, compared with `text`
// lower-cased; in name mode the character after it must not continue a word. `foldName` also
// lower-cases the name (rows that come from outside the library).
inline bool matchesAt(const char* name, int length, const char* text, LookupMode mode,
                      bool foldName) {
    const CharTables& t = charTable();
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == 0) return false;
        const uint8_t want = foldName ? byteOf(t.lower[byteOf(name[i])]) : byteOf(name[i]);
        if (byteOf(t.lower[byteOf(c)]) != want) return false;
    }
    return mode == LookupMode::Operator || (t.cls[byteOf(text[length])] & kWord) == 0;
}

// A row from outside the library (extender or host) is usable when its name length is 1..33
// and its name holds no NUL within that length.
inline bool usableRow(const KexKeywordRow& row) {
    if (row.nameLength == 0 || row.nameLength >= kNameField) return false;
    return std::memchr(row.name, 0, row.nameLength) == nullptr;
}

// Longest match among `count` external rows (first among equally long); -1 when none.
int32_t matchExternalRows(const KexKeywordRow* rows, int32_t count, const char* text,
                          LookupMode mode) {
    int32_t best = -1;
    int bestLength = 0;
    const CharTables& t = charTable();
    const char first = t.lower[byteOf(text[0])];
    for (int32_t i = 0; i < count; ++i) {
        const KexKeywordRow& row = rows[i];
        // The first character rules out nearly every row before the row itself is checked.
        if (row.nameLength <= bestLength || t.lower[byteOf(row.name[0])] != first) continue;
        if (!usableRow(row)) continue;
        if (matchesAt(row.name, row.nameLength, text, mode, true)) {
            best = i;
            bestLength = row.nameLength;
        }
    }
    return best;
}

int32_t hostRowCount(const BDS* bds) {
    if (bds->hostTable == nullptr) return 0;
    int32_t n = 0;
    while (n < kMaxHostRows && bds->hostTable[n].nameLength != 0) ++n;
    return n;
}

int32_t extenderRowCount(const BDS* bds) {
    const int32_t n = bds->nNextExtEntry;
    return n < 0 ? 0 : (n > kMaxExtenderRows ? kMaxExtenderRows : n);
}

int32_t udfRecordCount(const BDS* bds) {
    const int32_t n = bds->udfCount;
    return n < 0 ? 0 : (n > kMaxUdfs ? kMaxUdfs : n);
}

const UdfRecord* udfRecord(const BDS* bds, int32_t index) {
    return static_cast<const UdfRecord*>(bds->udfs[index]);
}

// ---- Object references ---------------------------------------------------------------------

constexpr int VARNAMESIZE = KEX_VARNAME_MAX; // longest variable name

bool variantHoldsArray(const KexVariable& v) {
    int32_t isArray = 0;
    return (v.flags & KEX_VF_VARIANT) && os::safeArrayInfo(v.variant, -1, &isArray) && isArray;
}

bool holdsArray(const KexVariable& v) {
    return (v.flags & KEX_VF_ARRAY) || variantHoldsArray(v);
}

// True when the variable is a string holding a pointer that leads to an array. Following the
// pointer switches frames; the active frame and the error state are put back afterwards (a
// pointer that cannot be followed just means "no").
bool pointsToArray(BDS* bds, const KexVariable& v) {
    if (!(v.flags & KEX_VF_STRING) || v.str == 0) return false;
    const char* text = heapText(bds, v.str);
    if (!isPointerText(text)) return false;

    const uint16_t savedFrame = bds->activeFrame;
    const uint16_t savedError = bds->err.code;
    uint16_t frame = 0;
    uint16_t slot = 0;
    bool result = false;
    if (followPointer(bds, text, &frame, &slot) && bds->vars != nullptr &&
        slot < bds->varCount)
        result = holdsArray(bds->vars[slot]);
    bds->err.code = savedError;
    if (bds->activeFrame != savedFrame && !switchFrameBack(bds, savedFrame)) return false;
    return result;
}

// After `word[...]`: true when `at` starts a bracketed subscript list (nested brackets
// counted, brackets inside any of the three quotes ignored) directly followed by '.' (a member
// of the element) or '(' (the element's default member).
bool subscriptThenMember(const char* at) {
    int depth = 0;
    char quote = 0;
    for (const char* p = at; *p != 0; ++p) {
        const char c = *p;
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'' || c == '`') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return p[1] == '.' || p[1] == '(';
        }
    }
    return false;
}

// Name mode, before the table search: a word of at most 30 characters followed by '.' (or by
// a subscript list and '.' or '(', when the word names an array) is an automation object
// reference.
bool isObjectReference(BDS* bds, const char* text) {
    const CharTables& t = charTable();
    int len = text[0] == '@' ? 1 : 0;
    while (len <= VARNAMESIZE) {
        const uint8_t c = byteOf(text[len]);
        if (c == '@' || !(t.cls[c] & (kWord | kLead))) break;
        if (t.cls[c] & kLead) {
            if (text[len + 1] == 0) break;
            ++len;
        }
        ++len;
    }
    if (len == 0 || len > VARNAMESIZE) return false;
    if (text[len] == '.') return true;
    if (text[len] != '[' || !subscriptThenMember(text + len)) return false;
    if (bds->vars == nullptr) return false;

    char name[VARNAMESIZE + 1];
    for (int i = 0; i < len; ++i) name[i] = static_cast<char>(t.lower[byteOf(text[i])]);
    name[len] = 0;
    const uint16_t slot = varLookup(bds, name);
    if (slot == kNoSlot || slot >= bds->varCount) return false;
    const KexVariable& v = bds->vars[slot];
    return holdsArray(v) || pointsToArray(bds, v);
}

// ---- Debug dump ----------------------------------------------------------------------------

std::atomic<DebugFileWriter> gDebugWriter{nullptr};

constexpr uint32_t kDumpSize = kLineSize + 640;

void writeLookupDump(BDS* bds, const char* text) {
    const DebugFileWriter writer = gDebugWriter.load(std::memory_order_acquire);
    if (writer == nullptr) return;
    char dump[kDumpSize];
    const uint32_t length = formatKeywordDump(bds, text, dump, sizeof dump);
    writer(bds, dump, length);
}

// ---- Switching functions -------------------------------------------------------------------

// Position of the row named exactly by the `length` bytes at `name`, -1 when none.
int32_t findRowExact(const char* name, size_t length) {
    if (length == 0 || length >= static_cast<size_t>(kNameField)) return -1;
    int32_t low = 0;
    int32_t high = kRowCount - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        const KexKeywordRow& row = gRows[mid];
        const size_t common = length < row.nameLength ? length : row.nameLength;
        int cmp = std::memcmp(row.name, name, common);
        if (cmp == 0) cmp = row.nameLength < length ? -1 : (row.nameLength > length ? 1 : 0);
        if (cmp == 0) return mid;
        if (cmp < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

} // namespace

const KexKeywordRow* const keywordRows = gRows.data();
const int32_t NKEYTOKENS = kRowCount;
KexKeywordRow extenderRows[kMaxExtenderRows];

double floatConstant(uint32_t index) { return kFloatList[index & 31]; }

int32_t verifyKeywordRows(const KexKeywordRow* rows, int32_t count, RowFaultReporter report) {
    int32_t faults = 0;
    const char* previous = nullptr;
    for (int32_t p = 0; p < count; ++p) {
        const KexKeywordRow& row = rows[p];
        // A name without its NUL is shown cut to the field.
        char name[kNameField + 1];
        std::memcpy(name, row.name, kNameField);
        name[kNameField] = 0;
        const size_t length = std::strlen(name);
        const bool terminated = length < static_cast<size_t>(kNameField);

        bool ordered = true;
        if (previous != nullptr && terminated) ordered = compareBytes(previous, row.name) < 0;
        const bool numbered = row.id == static_cast<uint32_t>(p) && terminated && length > 0 &&
                              row.nameLength == length;
        if (!ordered) report(name, "FSOP782");
        if (!numbered) report(name, "FNP983");
        if (!ordered || !numbered) ++faults;
        if (terminated) previous = row.name;
    }
    return faults;
}

void buildQuickLook(const KexKeywordRow* rows, int32_t count, uint32_t* index, uint32_t* copy,
                    RowFaultReporter report) {
    verifyKeywordRows(rows, count, report);
    int32_t p = 0;
    for (int c = 0; c < kQuickLookSize; ++c) {
        while (p < count && byteOf(rows[p].name[0]) < c) ++p;
        index[c] = static_cast<uint32_t>(p);
        copy[c] = static_cast<uint32_t>(p);
    }
}

void setDebugFileWriter(DebugFileWriter writer) {
    gDebugWriter.store(writer, std::memory_order_release);
}

uint32_t formatKeywordDump(BDS* bds, const char* scan, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    const char* state = "QuickLook structure not yet initialized.";
    if (gQuickBuilt.load(std::memory_order_acquire))
        state = std::memcmp(gQuick.entry, gQuick.copy, sizeof gQuick.entry) != 0
                    ? "QuickLook structure has been damaged!"
                    : "QuickLook structure is okay.";
    const int n = std::snprintf(
        out, capacity,
        "\r\n------- Begin keyword lookup debug dump -------\r\n%s\r\n"
        "VARNAMESIZE:          %ld\r\n"
        "PARENTSTART:          %ld\r\n"
        "UDFSTART:             %ld\r\n"
        "ADDONSTART:           %ld\r\n"
        "NKEYTOKENS:           %ld\r\n"
        "lpBDS->nNextExtEntry: %ld\r\n"
        "lpBDS->delim_type:    %ld\r\n"
        "lpBDS->prog:          %s \r\n"
        "-------- End keyword lookup debug dump --------\r\n",
        state, static_cast<long>(VARNAMESIZE), static_cast<long>(KEX_PARENTSTART),
        static_cast<long>(KEX_UDFSTART), static_cast<long>(KEX_ADDONSTART),
        static_cast<long>(kRowCount), static_cast<long>(bds->nNextExtEntry),
        static_cast<long>(bds->tok.delim_type), scan != nullptr ? scan : "");
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return static_cast<uint32_t>(n) < capacity ? static_cast<uint32_t>(n) : capacity - 1;
}

namespace {

int32_t lookupUncached(BDS* bds, const char* text, LookupMode mode);

// Characters after which a word's verdict does not depend on what follows: the end of the
// line, blanks and operators. No row name continues with one of them.
struct WordEnds {
    bool table[256];
    constexpr WordEnds() : table() {
        for (char c : {'\0', ' ', '\t', '(', ')', ',', '=', ']', ';', ':', '+', '-', '*', '/',
                       '<', '>', '!', '&', '|', '^'})
            table[static_cast<uint8_t>(c)] = true;
    }
    constexpr bool operator[](uint8_t c) const { return table[c]; }
};
constexpr WordEnds kEndsCachedWord;

// The cache entry for a whole word at `text` in name mode, or null when the word must be
// looked up without the cache: an object path or subscript may follow it, it holds '@' or a
// double-byte character, it is too long, or the character after it could continue the name
// of a host or extender row. On a miss the entry is returned empty (length 0) with the
// lower-cased word already in place.
NameCache::Entry* cacheEntryFor(BDS* bds, const char* text, int* wordLength) {
    NameCache& cache = bds->nameCache;
    char word[kNameCacheWord];
    uint32_t hash;
    const int length = lowerWord(text, word, kNameCacheWord, &hash);
    if (length <= 0 || !kEndsCachedWord[byteOf(text[length])] ||
        std::find(word, word + length, '@') != word + length)
        return nullptr;

    nameTablesEpoch(bds);
    NameCache::Entry& e = cache.entries[hash & (kNameCacheEntries - 1)];
    *wordLength = length;
    if (e.epoch == cache.epoch && e.length == length && std::memcmp(e.name, word, length) == 0)
        return &e;
    e.epoch = 0;
    e.length = 0;
    std::memcpy(e.name, word, length);
    return &e;
}

} // namespace

uint32_t nameTablesEpoch(BDS* bds) {
    NameCache& cache = bds->nameCache;
    // The key: the tables a verdict depends on.
    const int32_t udfs = udfRecordCount(bds), extenders = extenderRowCount(bds);
    const int32_t hosts = hostRowCount(bds);
    if (cache.generation != bds->nameGeneration || cache.udfCount != udfs ||
        cache.extenderCount != extenders || cache.hostTable != bds->hostTable ||
        cache.hostCount != hosts || cache.epoch == 0) {
        ++cache.epoch;
        if (cache.epoch == 0) ++cache.epoch;
        cache.generation = bds->nameGeneration;
        cache.udfCount = udfs;
        cache.extenderCount = extenders;
        cache.hostTable = bds->hostTable;
        cache.hostCount = hosts;
    }
    return cache.epoch;
}

int32_t lookupKeyword(BDS* bds, const char* text, LookupMode mode) {
    if (text == nullptr) return -1;
    if ((bds->debugOptions & kDebugKeywordLookup) != 0) writeLookupDump(bds, text);
    ensureQuickLook();
    // Most words of a running script are the same few names, looked up on every line.
    if (mode == LookupMode::Name && (bds->debugOptions & kDebugKeywordLookup) == 0) {
        int length = 0;
        if (NameCache::Entry* e = cacheEntryFor(bds, text, &length)) {
            if (e->length != 0) return e->id;
            const int32_t id = lookupUncached(bds, text, mode);
            e->id = id;
            e->length = static_cast<uint8_t>(length);
            e->epoch = bds->nameCache.epoch;
            return id;
        }
    }
    return lookupUncached(bds, text, mode);
}

namespace {

int32_t lookupUncached(BDS* bds, const char* text, LookupMode mode) {

    if (mode == LookupMode::Name && isObjectReference(bds, text)) return kwOleObject;

    // Built-in rows: a whole word by the word index, anything else by a walk over the rows
    // that start with the (lower-cased) first character.
    const int32_t word = mode == LookupMode::Name ? findWordRow(text) : -2;
    if (word >= 0) return word;
    const uint8_t c = charTable().lower[byteOf(text[0])];
    if (word == -2 && c < 128) {
        int32_t best = -1;
        int bestLength = 0;
        for (uint32_t p = gQuick.entry[c]; p < gQuick.entry[c + 1]; ++p) {
            const KexKeywordRow& row = gRows[p];
            if (row.nameLength > bestLength &&
                matchesAt(row.name, row.nameLength, text, mode, false)) {
                best = static_cast<int32_t>(p);
                bestLength = row.nameLength;
            }
        }
        if (best >= 0) return best;
    }

    // User-defined functions, in order of definition.
    const int32_t udfs = udfRecordCount(bds);
    if (udfs > 0) {
        int32_t best = -1;
        int bestLength = 0;
        for (int32_t i = 0; i < udfs; ++i) {
            const UdfRecord* rec = udfRecord(bds, i);
            if (rec == nullptr || rec->nameLength <= bestLength ||
                rec->nameLength >= kUdfNameSize ||
                std::memchr(rec->name, 0, rec->nameLength) != nullptr)
                continue;
            if (matchesAt(rec->name, rec->nameLength, text, mode, true)) {
                best = i;
                bestLength = rec->nameLength;
            }
        }
        if (best >= 0) return KEX_UDFSTART + best;
    }

    const int32_t ext = matchExternalRows(extenderRows, extenderRowCount(bds), text, mode);
    if (ext >= 0) return KEX_ADDONSTART + ext;

    if (mode == LookupMode::Name && bds->hostTable != nullptr) {
        const int32_t host = matchExternalRows(bds->hostTable, hostRowCount(bds), text, mode);
        if (host >= 0) return KEX_PARENTSTART + host;
    }
    return -1;
}

} // namespace

const KexKeywordRow* rowForId(BDS* bds, int32_t id) {
    if (id >= 0 && id < kRowCount) return &gRows[id];
    if (id >= KEX_PARENTSTART && id < KEX_PARENTSTART + kMaxHostRows) {
        const int32_t index = id - KEX_PARENTSTART;
        return index < hostRowCount(bds) ? &bds->hostTable[index] : nullptr;
    }
    if (id >= KEX_ADDONSTART && id < KEX_ADDONSTART + extenderRowCount(bds))
        return &extenderRows[id - KEX_ADDONSTART];
    return nullptr;
}

uint16_t itemLength(BDS* bds, int32_t id) {
    if (id >= KEX_UDFSTART && id < KEX_UDFSTART + udfRecordCount(bds)) {
        const UdfRecord* rec = udfRecord(bds, id - KEX_UDFSTART);
        return rec != nullptr ? rec->nameLength : 0;
    }
    const KexKeywordRow* row = rowForId(bds, id);
    return row != nullptr ? row->nameLength : 0;
}

bool materializeConstant(BDS* bds, const KexKeywordRow* row, Value* out) {
    if (row == nullptr) {
        setError(bds, 3046); // no such item: "Function not defined"
        return false;
    }
    const uint32_t value = row->signature;
    switch (value & kConstantCodeMask) {
    case kFloatConstantCode:
        valueInitFloat(out, kFloatList[value & 31]);
        return true;
    case kStringConstantCode: {
        static const char* const kTexts[4] = {"\r\n", "\t", "\r", "\n"};
        if (!valueInitString(bds, out, kTexts[value & 3])) {
            if (!failed(bds)) setError(bds, 3096);
            return false;
        }
        return true;
    }
    default:
        valueInitInt(out, static_cast<int32_t>(value));
        return true;
    }
}

int32_t switchFunctions(const char* names, char separator, int32_t on) {
    if (names == nullptr) return 0;
    bool allFound = true;
    const char* p = names;
    while (*p != 0) {
        const char* end = p;
        while (*end != 0 && *end != separator) ++end;
        const size_t length = static_cast<size_t>(end - p);
        if (length > 0) {
            // Only function rows carry the switch: operators, keywords and constants are not
            // functions and count as not found.
            const int32_t pos = findRowExact(p, length);
            const uint32_t cls = pos >= 0 ? rowClass(&gRows[pos]) : 0;
            if (pos >= 0 && (cls == KEX_KW_FUNCTION || cls == KEX_KW_NAME_FUNC)) {
                if (on == 0)
                    gRows[pos].cls |= KEX_KW_DISABLED;
                else
                    gRows[pos].cls &= ~KEX_KW_DISABLED;
            } else {
                allFound = false;
            }
        }
        if (*end == 0) break;
        p = end + 1;
    }
    return allFound ? 1 : 0;
}

} // namespace kex::core
