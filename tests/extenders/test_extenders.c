/* tests/extenders/test_extenders.c - small extenders for the extender tests, one per KIND: each
   gets one thing wrong (or speaks an older generation) so the loader's and the call
   protocol's answers can be checked from scripts. Built from the SDK header alone. */
#include <stdlib.h>
#include <string.h>

#include "kex/kexext.h"

#define KIND_NOENTRY  1 /* query says generation 5, no entry export */
#define KIND_BADGEN   2 /* query asks for generation 9 */
#define KIND_REFUSE   3 /* initialisation refuses with a text */
#define KIND_ENUMFAIL 4 /* one function, then the enumeration fails */
#define KIND_FAULT    5 /* a function that faults, one that works */
#define KIND_PLAIN    6 /* a library with no extender exports at all */
#define KIND_OLDEST   7 /* generation 1: no query, the 12-argument entry */
#define KIND_WIDE     8 /* the wide generation: wide query, wide names */
#define KIND_VERSION  9 /* version 3 */
#define KIND_GEN3     10 /* generation 3: argument and result records */
#define KIND_TINY     11 /* one function; copied to many file names */
#define KIND_DEPENDENT 12 /* imports from a library that does not exist */

#ifndef KIND
#error KIND must be defined
#endif

static inline long describe(KexKeywordRow* row, long number, const char* name, uint32_t types,
                     uint32_t required) {
    memset(row, 0, sizeof *row);
    row->id = (uint32_t)number;
    row->cls = KEX_KW_FUNCTION;
    row->argTypes[0] = types;
    row->signature = required;
    row->nameLength = (uint16_t)strlen(name);
    memcpy(row->name, name, row->nameLength);
    return 1;
}

static inline long returnInt(KexResultCallback result, void* context, long n) {
    KexValue v;
    memset(&v, 0, sizeof v);
    v.flags = KEX_VF_INT;
    v.ival = n;
    return result(0, 0, context, &v);
}

#if KIND == KIND_DEPENDENT
__declspec(dllimport) int AbsentFunction(void);
#endif

#if KIND == KIND_PLAIN

__declspec(dllexport) int KEX_CALL Nothing(void) { return 0; }

#elif KIND == KIND_OLDEST

/* Generation 1: five string arguments; results through (code, reserved, context, kind,
   integer, text). */
typedef long(KEX_CALL* OldestCallback)(long code, long reserved, void* context, long kind,
                                       long integer, const char* text);

long KEX_CALL KEXExtender(HWND window, HINSTANCE host, DWORD magic, long code,
                          OldestCallback result, void* context, uint32_t* word, char* a1,
                          char* a2, char* a3, char* a4, char* a5) {
    (void)window; (void)host; (void)magic; (void)word; (void)a4; (void)a5;
    if (code == 98) { /* enumerate: a1 = descriptor, a2 = n */
        static const char* names[] = {"oldAdd", "oldText", "oldHalf"};
        long n = (long)(uintptr_t)a2;
        unsigned char* d = (unsigned char*)a1;
        uint16_t number = (uint16_t)n, cls = KEX_KW_FUNCTION, length;
        uint32_t signature = n == 0 ? 2 : 1;
        if (n < 0 || n > 2) return 0;
        length = (uint16_t)strlen(names[n]);
        memcpy(d, &number, 2);
        memcpy(d + 2, &cls, 2);
        memcpy(d + 4, &signature, 4);
        memcpy(d + 8, &length, 2);
        memcpy(d + 10, names[n], length);
        (void)a3;
        return 1;
    }
    if (code == 99) return 0;
    switch (code) {
    case 0: return result(0, 0, context, 0, atol(a1) + atol(a2), "");
    case 1: return result(0, 0, context, 1, 0, a1);
    case 2: return result(0, 0, context, 2, 0, "1.25");
    default: return -3;
    }
}
KEXEXT_EXPORT_ENTRY(KEXExtender, 48);

#elif KIND == KIND_WIDE

long KEX_CALL KEXExtenderQueryW(long request, void* buffer, long size) {
    if (request == KEXEXT_QUERY_DESCRIPTION) {
        if (buffer && size > 0) ((WCHAR*)buffer)[0] = 0;
        return 1;
    }
    return request == KEXEXT_QUERY_GENERATION ? 5 : 0;
}
KEXEXT_EXPORT_ENTRY(KEXExtenderQueryW, 12);

long KEX_CALL KEXExtender2W(HWND window, HINSTANCE host, DWORD magic, long code,
                            KexResultCallback result, KexExtContext* context, uint32_t* word,
                            void* args, long count, void* out) {
    (void)window; (void)host; (void)magic; (void)word; (void)out;
    if (code == KEXEXT_ENUMERATE) {
        /* 24 characters: the wide name runs on past the 56-byte row. */
        static const WCHAR name[] = L"wideEchoOfAnyTextGivenIt";
        KexKeywordRow* row = (KexKeywordRow*)args;
        if (count != 0) return 0;
        memset(row, 0, sizeof *row);
        row->cls = KEX_KW_FUNCTION;
        row->argTypes[0] = KEX_ARG_WIDE;
        row->signature = 1;
        row->nameLength = (uint16_t)(sizeof name / sizeof name[0] - 1);
        memcpy(row->name, name, sizeof name - sizeof name[0]);
        return 1;
    }
    if (code < 0) return 0;
    /* The argument arrives wide; it goes back as it is. */
    return result(0, 0, context, (KexValue*)args);
}
KEXEXT_EXPORT_ENTRY(KEXExtender2W, 40);

#else /* generations 2 to 5 with a narrow query */

#pragma pack(push, 4)
typedef struct { int32_t kind; uint32_t value; double real; uint8_t reserved[24]; } ArgRecord;
typedef struct { int32_t kind; int32_t integer; const char* text; const KexValue* array;
                 int32_t reserved; } ResultRecord;
#pragma pack(pop)
typedef long(KEX_CALL* RecordCallback)(long code, long reserved, void* context, ResultRecord* r);

long KEX_CALL KEXExtenderQuery(long request, void* buffer, long size) {
    if (request == KEXEXT_QUERY_DESCRIPTION) {
        if (buffer && size > 0) ((char*)buffer)[0] = 0;
        return KIND == KIND_VERSION ? 3 : 1;
    }
    if (request != KEXEXT_QUERY_GENERATION) return 0;
    if (KIND == KIND_BADGEN) return 9;
    if (KIND == KIND_GEN3) return 3;
    return 5;
}
KEXEXT_EXPORT_ENTRY(KEXExtenderQuery, 12);

#if KIND != KIND_NOENTRY
long KEX_CALL KEXExtender2(HWND window, HINSTANCE host, DWORD magic, long code,
                           KexResultCallback result, KexExtContext* context, uint32_t* word,
                           void* args, long count, void* out) {
    KexKeywordRow* row = (KexKeywordRow*)args;
    (void)window; (void)host; (void)magic; (void)word; (void)out;
    if (code == KEXEXT_INITIALISE) {
        if (KIND == KIND_REFUSE) strcpy((char*)args, "not today: the licence has run out");
        return KIND == KIND_REFUSE ? -1 : 0;
    }
    if (code == KEXEXT_END_OF_RUN) return 0;
    if (code == KEXEXT_ENUMERATE) {
        switch (KIND) {
        case KIND_ENUMFAIL: return count == 0 ? describe(row, 0, "efOne", 0, 0) : -1;
        case KIND_FAULT:
            if (count == 0) return describe(row, 0, "fCrash", 0, 0);
            if (count == 1) return describe(row, 1, "fOk", 0, 0);
            return 0;
        case KIND_GEN3: return count == 0 ? describe(row, 0, "g3Add", 0x00, 2) : 0;
        case KIND_VERSION: return count == 0 ? describe(row, 0, "verOne", 0, 0) : 0;
        default: return count == 0 ? describe(row, 0, "tinyOne", 0, 0) : 0;
        }
    }
    if (KIND == KIND_FAULT && code == 0) {
        volatile uintptr_t nowhere = 16;
        *(volatile int*)nowhere = 1; /* access violation */
        return 0;
    }
#if KIND == KIND_DEPENDENT
    return returnInt(result, context, AbsentFunction());
#endif
    if (KIND == KIND_GEN3) {
        const ArgRecord* a = (const ArgRecord*)args;
        ResultRecord r;
        memset(&r, 0, sizeof r);
        r.kind = 0;
        r.integer = (int32_t)(a[0].value + a[1].value);
        return ((RecordCallback)(void*)result)(0, 0, context, &r);
    }
    return returnInt(result, context, 1);
}
KEXEXT_EXPORT_ENTRY(KEXExtender2, 40);
#endif

#endif
