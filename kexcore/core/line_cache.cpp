// kexcore/core/line_cache.cpp - the per-line token cache: for each line run more than once,
// the tokens read from it (class, text, keyword row, variable slot) keyed by their column.
// A remembered line is only used while the text being executed is exactly the text it was
// built from, and a token only while what decided it still holds: the tables of functions
// and rows (their epoch), the variable still in its slot. Anything else is read afresh.
#include "line_cache.h"

#include <cstring>
#include <new>

#include "keyword_ids.h"
#include "keywords.h"
#include "text_length.h"
#include "tokenizer.h"

namespace kex::core {

namespace {

struct CachedToken {
    uint16_t start;    // column of the token's first character
    uint16_t end;      // column after it
    uint16_t textAt;   // its text in LineEntry::text
    uint8_t textLength;
    uint8_t cls;
    int32_t delim;     // keyword tokens: the row's identifier
    uint16_t slot;     // variable tokens: the slot in the table that was active
    uint16_t pad;
};

struct LineEntry {
    const void* source; // the line in its script text; null when it holds no line
    uint32_t serial;    // changes whenever the entry is given to another line or cleared
    uint32_t epoch;     // of the name tables the keyword and variable verdicts came from
    uint32_t lastUse;   // the cache's clock when the entry was last looked up
    uint16_t length;
    uint16_t textUsed;
    uint8_t tokenCount;
    uint8_t nextToken;  // where the search for the next token starts
    uint8_t pad[2];
    // Both texts have room for a word beyond their end: copies and compares go by words.
    char line[kCachedLineChars + 1 + 4];
    CachedToken tokens[kCachedTokens];
    char text[kCachedTextBytes + 4];
    alignas(4) uint8_t program[kLineProgramBytes]; // the statement executor's compiled form
};

// Short copies and compares without a call into the C library (its routines under Wine take
// longer to start than these texts take to copy). Word reads may go up to three bytes past
// the end: every buffer they read has that room (the line buffers are 2,050 bytes).
inline uint32_t wordAt(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
inline void copyShort(char* to, const char* from, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 4) std::memcpy(to + i, from + i, 4);
}
inline bool sameShort(const char* a, const char* b, uint32_t n) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        if (wordAt(a + i) != wordAt(b + i)) return false;
    for (; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

struct LineCache : LineCacheHead { // `active`: the entry of the line being executed, or null
    LineEntry* entries[kCachedLines];
    // Lines met once, in buckets of kSeenWays: their second run builds an entry. Buckets keep
    // the lines of a loop whose addresses collide from pushing each other out for ever.
    const void* seen[kCachedLines];
    const void* hashedSource;       // the line whose hash was computed last: its set and its
    uint32_t hashedSet;             // bucket in `seen`
    uint32_t hashedSeen;
    // What lineCacheResume found for a line that is then prepared: the stale entry of its
    // place, if any, so that lineCacheBegin need not search again (unless the preparation
    // could have rewritten the line: it started with '#').
    const void* probedSource;
    LineEntry* probedStale;
    const char* line;               // BDS::line while `active` is set
    uint32_t activeSerial;
    uint32_t generation;            // BDS::nameGeneration when the line became active
    uint32_t nextSerial;
    uint32_t clock;
    uint32_t lines;
    uint32_t replayed;
    uint32_t read;
    uint32_t found;   // lines found by lineCacheFind: each runs from its form or is entered
    uint32_t entered;
};

LineCache* cacheOf(const BDS* bds) { return static_cast<LineCache*>(bds->lineCache); }
LineEntry* activeEntry(const LineCache* cache) { return static_cast<LineEntry*>(cache->active); }

LineCache* makeCache(BDS* bds) {
    auto* cache = new (std::nothrow) LineCache();
    bds->lineCache = cache;
    return cache;
}

// Entries come in sets of kWays, the set chosen by the line's address. A loop whose lines
// crowd one set keeps the lines that came first: only an entry left idle for a while (no
// look-up of it during the last kIdleAfter look-ups) gives way to a newcomer, so that a loop
// does not keep pushing its own lines out in turn.
constexpr uint32_t kWays = 8;
constexpr uint32_t kSets = kCachedLines / kWays;
constexpr uint32_t kIdleAfter = 2 * kCachedLines;
static_assert(kCachedLines % kWays == 0, "entries come in whole sets");
constexpr uint32_t kSeenWays = 4;

// Hashes the line's address once for both look-ups of a line (as read, then as prepared):
// the first way of its set and its place among the lines met once.
void hashFor(LineCache* cache, const void* source) {
    if (cache->hashedSource == source) return;
    auto h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source));
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    cache->hashedSource = source;
    cache->hashedSet = (h % kSets) * kWays;
    cache->hashedSeen = ((h >> 7) % (kCachedLines / kSeenWays)) * kSeenWays;
}

// The first of the kWays entries that `source` may take.
uint32_t setFor(LineCache* cache, const void* source) {
    hashFor(cache, source);
    return cache->hashedSet;
}

uint32_t newSerial(LineCache* cache) {
    if (++cache->nextSerial == 0) ++cache->nextSerial;
    return cache->nextSerial;
}

void clearTokens(LineCache* cache, LineEntry* entry, uint32_t epoch) {
    entry->tokenCount = 0;
    entry->textUsed = 0;
    entry->nextToken = 0;
    entry->epoch = epoch;
    entry->serial = newSerial(cache);
    entry->program[0] = 0;
}

// The remembered entry of the line at `source` when it holds exactly the text in BDS::line.
// `stale` receives the entry remembered for `source` with another text, if any.
LineEntry* matchingEntry(BDS* bds, LineCache* cache, const void* source, LineEntry** stale) {
    const uint32_t set = setFor(cache, source);
    for (uint32_t way = set; way < set + kWays; ++way) {
        LineEntry* candidate = cache->entries[way];
        if (candidate == nullptr) break; // ways are taken in order and never given back
        if (candidate->source != source) continue;
        candidate->lastUse = ++cache->clock;
        // The terminator compared too: the same text, not only the same beginning.
        if (sameShort(candidate->line, bds->line, candidate->length + 1u))
            return candidate;
        if (stale) *stale = candidate; // the text changed under the same place (a jump...)
        return nullptr;
    }
    return nullptr;
}

// True when the line is short enough to be remembered (and not empty).
bool fitsEntry(const char* line) {
    if (line[0] == 0) return false;
    for (int i = 1; i <= kCachedLineChars; ++i)
        if (line[i] == 0) return true;
    return false;
}

// The entry for a line that matched none: built (empty) on the line's second run; null when
// the line is met for the first time or cannot be remembered (too long, its set busy).
LineEntry* newEntryFor(BDS* bds, LineCache* cache, const void* source, LineEntry* stale) {
    const uint32_t set = setFor(cache, source);
    LineEntry* entry = stale;
    if (entry == nullptr) {
        ++cache->clock;
        const void** bucket = cache->seen + cache->hashedSeen;
        uint32_t free = kSeenWays;
        bool metBefore = false;
        for (uint32_t way = 0; way < kSeenWays && !metBefore; ++way) {
            metBefore = bucket[way] == source;
            if (bucket[way] == nullptr && free == kSeenWays) free = way;
        }
        if (!metBefore) {
            // A full bucket gives up a line chosen by the clock: lines that take turns in
            // one bucket each get their second run noticed sooner or later.
            bucket[free < kSeenWays ? free : cache->clock % kSeenWays] = source;
            return nullptr;
        }
        // The second run: a free way, else the way idle longest if it is idle at all.
        if (!fitsEntry(bds->line)) return nullptr;
        uint32_t chosen = kCachedLines;
        for (uint32_t way = set; way < set + kWays; ++way) {
            const LineEntry* e = cache->entries[way];
            if (e == nullptr) {
                chosen = way;
                break;
            }
            if (cache->clock - e->lastUse > kIdleAfter &&
                (chosen == kCachedLines || e->lastUse < cache->entries[chosen]->lastUse))
                chosen = way;
        }
        if (chosen == kCachedLines) return nullptr;
        entry = cache->entries[chosen];
        if (entry == nullptr) {
            entry = new (std::nothrow) LineEntry;
            if (entry == nullptr) return nullptr;
            cache->entries[chosen] = entry;
            ++cache->lines;
        }
        entry->lastUse = cache->clock;
    }
    const uint32_t length = static_cast<uint32_t>(textLength(bds->line));
    if (length == 0 || length > static_cast<uint32_t>(kCachedLineChars)) {
        entry->source = nullptr; // a stale entry whose line grew too long
        return nullptr;
    }
    entry->source = source;
    entry->length = static_cast<uint16_t>(length);
    std::memcpy(entry->line, bds->line, length + 1);
    clearTokens(cache, entry, 0);
    return entry;
}

// Makes `entry` the line's, its tokens kept when the tables they came from still hold.
void activate(BDS* bds, LineCache* cache, LineEntry* entry) {
    const uint32_t epoch = nameTablesEpoch(bds);
    if (entry->epoch != epoch) clearTokens(cache, entry, epoch);
    entry->nextToken = 0;
    cache->active = entry;
    cache->line = bds->line;
    cache->activeSerial = entry->serial;
    cache->generation = bds->nameGeneration;
}

// The active entry when the token at `at` lies in its line and the tables still hold.
LineEntry* activeFor(BDS* bds, const char* at) {
    LineCache* cache = cacheOf(bds);
    if (cache == nullptr || cache->active == nullptr) return nullptr;
    LineEntry* entry = activeEntry(cache);
    // Within a line the tables change only where the generation moves (an extender loaded,
    // a function forgotten) or in a nested run, after which lineCacheRestore checks them.
    if (entry->serial != cache->activeSerial || at < cache->line ||
        at >= cache->line + entry->length || cache->generation != bds->nameGeneration)
        return nullptr;
    const TokenState& t = bds->tok;
    // Names read for capture or as persistent names depend on more than the text; the
    // look-up trace, switched on within the line, sees the rest of it looked up.
    if (t.captureName || t.persistentName || (bds->debugOptions & kDebugKeywordLookup))
        return nullptr;
    return entry;
}

CachedToken* findToken(LineEntry* entry, uint16_t column) {
    const uint8_t count = entry->tokenCount;
    for (uint8_t i = entry->nextToken, n = 0; n < count; ++n, i = (i + 1 == count) ? 0 : i + 1) {
        if (entry->tokens[i].start == column) {
            entry->nextToken = static_cast<uint8_t>(i + 1 == count ? 0 : i + 1);
            return &entry->tokens[i];
        }
    }
    return nullptr;
}

// True when slot `slot` of the active table still holds the variable `name` (len bytes).
bool slotStillHolds(const BDS* bds, uint16_t slot, const char* name, uint8_t len) {
    if (bds->vars == nullptr || slot == 0 || slot >= bds->varCount || slot >= bds->varCapacity)
        return false;
    const KexVariable& v = bds->vars[slot];
    return v.flags != 0 && v.name[len] == 0 && sameShort(v.name, name, len);
}

// True when what a word followed by `after` is depends on the variables: `name[...].member`
// is an object path or not by what the variable holds.
bool wordDependsOnVariables(const char* after) {
    if (*after == '.') return true;
    if (*after != '[') return false;
    int depth = 0;
    char quote = 0;
    for (const char* p = after; *p; ++p) {
        const char c = *p;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'' || c == '`') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return p[1] == '.';
        }
    }
    return true; // no closing bracket: the look-up decides as it goes
}

} // namespace

bool lineCacheResume(BDS* bds, const void* source) {
    LineCache* cache = cacheOf(bds);
    if (cache == nullptr || source == nullptr) return false;
    cache->active = nullptr;
    LineEntry* stale = nullptr;
    LineEntry* entry = matchingEntry(bds, cache, source, &stale);
    // A line that starts with '#' may be rewritten by its preparation (an #include run as a
    // Call): it is always prepared, and looked up again as prepared.
    const bool rewritable = bds->line[0] == '#';
    cache->probedSource = rewritable ? nullptr : source;
    cache->probedStale = stale;
    if (entry == nullptr || rewritable) return false;
    activate(bds, cache, entry);
    return true;
}

void lineCacheBegin(BDS* bds, const void* source) {
    LineCache* cache = cacheOf(bds);
    if (cache == nullptr) {
        if (source == nullptr) return;
        cache = makeCache(bds);
        if (cache == nullptr) return;
    }
    cache->active = nullptr;
    if (source == nullptr) return;
    LineEntry* stale = nullptr;
    LineEntry* entry = nullptr;
    if (cache->probedSource == source) {
        stale = cache->probedStale; // lineCacheResume found no entry of this very text
    } else {
        entry = matchingEntry(bds, cache, source, &stale);
    }
    cache->probedSource = nullptr;
    if (entry == nullptr) entry = newEntryFor(bds, cache, source, stale);
    if (entry != nullptr) activate(bds, cache, entry);
}

LineCacheCursor lineCacheSave(const BDS* bds) {
    const LineCache* cache = cacheOf(bds);
    if (cache == nullptr || cache->active == nullptr) return {nullptr, 0};
    return {cache->active, cache->activeSerial};
}

void lineCacheRestore(BDS* bds, const LineCacheCursor& cursor) {
    LineCache* cache = cacheOf(bds);
    if (cache == nullptr) return;
    auto* entry = static_cast<LineEntry*>(cursor.entry);
    // An entry cleared or given to another line meanwhile is not used again for this line,
    // nor one whose tables changed in the nested run (a called script defined functions...).
    const bool same = entry != nullptr && entry->serial == cursor.serial &&
                      nameTablesEpoch(bds) == entry->epoch;
    cache->active = same ? entry : nullptr;
    cache->activeSerial = cursor.serial;
    cache->line = bds->line;
    cache->generation = bds->nameGeneration;
}

bool lineCacheReplay(BDS* bds, char* at) {
    LineEntry* entry = activeFor(bds, at);
    if (entry == nullptr) return false;
    LineCache* cache = cacheOf(bds);
    CachedToken* token = findToken(entry, static_cast<uint16_t>(at - cache->line));
    if (token == nullptr) return false;
    TokenState& t = bds->tok;
    const char* text = entry->text + token->textAt;
    if (token->cls == kTokVariable) {
        if (!slotStillHolds(bds, token->slot, text, token->textLength)) return false;
        t.varSlot = token->slot;
    } else if (token->cls == kTokKeyword) {
        t.delim_type = token->delim;
    }
    copyShort(t.token, text, token->textLength);
    t.token[token->textLength] = 0;
    t.tokenClass = token->cls;
    t.prog = at + (token->end - token->start);
    t.tokenEnd = t.prog;
    t.tokenSpan = static_cast<uint32_t>(token->end - token->start);
    ++cache->replayed;
    return true;
}

void lineCacheRecord(BDS* bds, const char* at) {
    LineEntry* entry = activeFor(bds, at);
    if (entry == nullptr) return;
    LineCache* cache = cacheOf(bds);
    ++cache->read;
    const TokenState& t = bds->tok;
    const auto start = static_cast<uint16_t>(at - cache->line);
    const char* end = t.prog;
    if (t.tokenClass == kTokEnd || end < at || end > cache->line + entry->length) return;
    // An object path names members that only the object knows: it is always read afresh.
    if (t.tokenClass == kTokKeyword && t.delim_type == kwOleObject) return;
    if (t.tokenClass == kTokVariable && t.varSlot == 0xFFFF) return;
    if ((t.tokenClass == kTokVariable || t.tokenClass == kTokKeyword) &&
        wordDependsOnVariables(end))
        return;
    const size_t textLength = strnlen(t.token, sizeof t.token);
    if (textLength > 255 || entry->textUsed + textLength > static_cast<size_t>(kCachedTextBytes))
        return;

    // A token read again at a known column (its slot went stale) is updated in place.
    CachedToken* token = nullptr;
    for (uint8_t i = 0; i < entry->tokenCount; ++i)
        if (entry->tokens[i].start == start) token = &entry->tokens[i];
    if (token == nullptr) {
        if (entry->tokenCount >= kCachedTokens) return;
        token = &entry->tokens[entry->tokenCount++];
    }
    token->start = start;
    token->end = static_cast<uint16_t>(end - cache->line);
    token->cls = t.tokenClass;
    token->delim = t.delim_type;
    token->slot = t.varSlot;
    token->textAt = entry->textUsed;
    token->textLength = static_cast<uint8_t>(textLength);
    std::memcpy(entry->text + entry->textUsed, t.token, textLength);
    entry->textUsed = static_cast<uint16_t>(entry->textUsed + textLength);
}

namespace {

LineEntry* activeLine(BDS* bds) {
    LineCache* cache = cacheOf(bds);
    if (cache == nullptr || cache->active == nullptr) return nullptr;
    LineEntry* entry = activeEntry(cache);
    return entry->serial == cache->activeSerial ? entry : nullptr;
}

} // namespace

void* lineCacheActiveProgram(BDS* bds) {
    LineEntry* entry = activeLine(bds);
    return entry ? entry->program : nullptr;
}

bool lineCacheProgram(BDS* bds, LineProgramView* view) {
    LineEntry* entry = activeLine(bds);
    if (entry == nullptr) return false;
    view->program = entry->program;
    view->text = entry->line;
    view->length = entry->length;
    // Tokens are recorded in reading order; a token read again later (after a look-ahead)
    // may stand before one recorded earlier: sorted by column here, by insertion.
    int count = 0;
    LineTokenView* tokens = view->tokens;
    for (uint8_t i = 0; i < entry->tokenCount; ++i) {
        const CachedToken& t = entry->tokens[i];
        const LineTokenView token{t.start, t.end, t.cls, t.textLength, t.slot, t.delim,
                                  entry->text + t.textAt};
        int at = count++;
        while (at > 0 && tokens[at - 1].start > token.start) {
            tokens[at] = tokens[at - 1];
            --at;
        }
        tokens[at] = token;
    }
    view->tokenCount = count;
    return true;
}

bool lineCacheFind(BDS* bds, const char* source, uint32_t available, LineCacheHit* hit) {
    LineCache* cache = cacheOf(bds);
    if (cache == nullptr || *source == '#') return false;
    const uint32_t set = setFor(cache, source);
    for (uint32_t way = set; way < set + kWays; ++way) {
        LineEntry* candidate = cache->entries[way];
        if (candidate == nullptr) return false;
        if (candidate->source != source) continue;
        const uint32_t n = candidate->length;
        if (n >= available || source[n] != '\n' || !sameShort(candidate->line, source, n) ||
            candidate->epoch != nameTablesEpoch(bds))
            return false;
        candidate->lastUse = ++cache->clock;
        ++cache->found;
        *hit = LineCacheHit{candidate, candidate->program, n};
        return true;
    }
    return false;
}

void lineCacheEnter(BDS* bds, const LineCacheHit& hit) {
    auto* entry = static_cast<LineEntry*>(hit.entry);
    std::memcpy(bds->line, entry->line, entry->length + 1u);
    LineCache* cache = cacheOf(bds);
    ++cache->entered;
    activate(bds, cache, entry);
}

void lineCacheRelease(BDS* bds) {
    LineCache* cache = cacheOf(bds);
    if (cache == nullptr) return;
    for (LineEntry* entry : cache->entries) delete entry;
    delete cache;
    bds->lineCache = nullptr;
}

LineCacheStats lineCacheStats(const BDS* bds) {
    LineCacheStats stats{};
    stats.bytesPerLine = sizeof(LineEntry);
    const LineCache* cache = cacheOf(bds);
    if (cache == nullptr) return stats;
    stats.lines = cache->lines;
    stats.bytes = static_cast<uint32_t>(sizeof(LineCache) + cache->lines * sizeof(LineEntry));
    stats.replayed = cache->replayed;
    stats.read = cache->read;
    stats.formsRun = cache->found - cache->entered;
    return stats;
}

} // namespace kex::core
