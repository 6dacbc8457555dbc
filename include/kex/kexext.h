/* include/kex/kexext.h - the extender SDK: everything a library needs to add functions to KEX
   scripts (exports it provides, the call context, the result callback, the services it may
   call back and their status numbers). An extender includes this header and nothing else. */
#ifndef KEX_KEXEXT_H
#define KEX_KEXEXT_H

#include <windows.h>
#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef KEX_CALL
#define KEX_CALL __stdcall
#endif

/* ---- What the extender exports ---------------------------------------------------------------

   The run-time looks the exports up by these exact names (32-bit stdcall decoration with the
   leading underscore). KEXEXT_EXPORT_ENTRY(name) below makes a mingw-w64 build export them;
   other compilers export a stdcall function under these names by default.

     long _KEXExtenderQuery@12(long request, void* buffer, long size)     (optional)
     long _KEXExtenderQueryW@12(long request, void* buffer, long size)    (optional, wide)
     long _KEXExtender2@40(...10 arguments...)     generations 2 to 5
     long _KEXExtender2W@40(...10 arguments...)    generation 100005 (wide names)
     long _KEXExtender@48(...12 arguments...)      generation 1 (no query export)

   Query request 1: write a description into the buffer (2049 units) and return the
   extender's own version number (AddExtender's required version is compared with it).
   Query request 2: `buffer` holds `size` 32-bit generations the run-time speaks (1 to 5);
   return the one chosen. Through the wide query, 5 means generation 100005. */
#define KEXEXT_QUERY_DESCRIPTION 1
#define KEXEXT_QUERY_GENERATION  2
#define KEXEXT_DESCRIPTION_UNITS 2049

#define KEXEXT_GENERATION_WIDE   100005

#if defined(__GNUC__) && defined(__i386__)
/* Exports `function`, a stdcall function taking `bytes` bytes of arguments, under the
   decorated name the run-time looks for, e.g. KEXEXT_EXPORT_ENTRY(KEXExtender2, 40). */
#define KEXEXT_EXPORT_ENTRY(function, bytes)                                                    \
    __asm__(".section .drectve\n\t.ascii \" -export:\\\"_" #function "@" #bytes "\\\"=\\\""    \
            #function "@" #bytes "\\\"\"\n\t.text")
#endif

/* The magic word every entry call carries as its third argument. */
#define KEXEXT_MAGIC 0x30030105

/* Codes in the entry's fourth argument (generations 2 and up); any code >= 0 is a call of the
   extender's function with that number. */
#define KEXEXT_INITIALISE  (-1) /* args: error buffer (char*), its size (256); < 0 refuses */
#define KEXEXT_ENUMERATE   (-2) /* args: KexKeywordRow* descriptor, index n; return 1 for a row */
#define KEXEXT_END_OF_RUN  (-3) /* the instance ends; release what the word holds */

/* Results of a function call (and of the result callback's code). */
#define KEXEXT_OK              0
#define KEXEXT_ERROR_MINOR    (-1) /* error 1213; the text's leading "NNN:" is LastError() */
#define KEXEXT_ERROR_MODERATE (-2) /* error 2214 */
#define KEXEXT_ERROR_SEVERE   (-3) /* error 3215 */
#define KEXEXT_FAIL_QUIET     (-4) /* fail with the error already set */
#define KEXEXT_CANCEL         (-5) /* cancel the script, as Ctrl+Break does */
#define KEXEXT_STOP           (-6) /* stop the run (9012) */
#define KEXEXT_ARRAY_FAILED   (-7) /* 1643 */

/* Flag of a result value: a wide string whose address stands in the integer field. */
#define KEX_VF_WIDE_IN_INT 0x1000u

/* The result callback: call it once before returning. code >= 0 delivers `value` as the
   function's result (by its flags: array taken over, texts copied from the addresses in the
   string fields, float, integer); code < 0 reports an error whose text is a single-byte
   string value (flags KEX_VF_STRING, `str` = its address). Returns `code`, or -4 for a value
   it cannot take. */
typedef long(KEX_CALL* KexResultCallback)(long code, long reserved, void* context, KexValue* value);

/* ---- Services (addresses in the call context; `instance` = context->instanceHandle) ------- */

/* Exchanged values are the first 40 bytes of a KexValue (variant, fval, ival, flags, str,
   wstr); `str` and `wstr` hold addresses of NUL-terminated text, not heap offsets. Texts
   returned by a get stay valid until the variable or element changes. */
#define KEXEXT_VALUE_SIZE 40

/* DllVarHandler / DllVarHandlerW requests (also DllArrHandler). */
#define KEXEXT_GET       1 /* single-byte text in `str` */
#define KEXEXT_SET       2
#define KEXEXT_DROP      3
#define KEXEXT_GET_WIDE  4 /* wide text in `wstr` */
#define KEXEXT_GET_AS_IS 5 /* the representations the variable holds */

typedef long(KEX_CALL* KexDllVarHandler)(HGLOBAL instance, const char* name, KexValue* value,
                                         long valueSize, long request);
typedef long(KEX_CALL* KexDllVarHandlerW)(HGLOBAL instance, const WCHAR* name, KexValue* value,
                                          long valueSize, long request);
/* DllVarHandler status. */
#define KEXEXT_VAR_OK              0
#define KEXEXT_VAR_NO_NAME         2
#define KEXEXT_VAR_NAME_TOO_LONG   3  /* over 67 characters */
#define KEXEXT_VAR_NO_VALUE_RECORD 4
#define KEXEXT_VAR_NO_INSTANCE     5
#define KEXEXT_VAR_NO_TABLE        6
#define KEXEXT_VAR_NOT_FOUND       7
#define KEXEXT_VAR_VARIANT_COPY    8
#define KEXEXT_VAR_TABLE_FULL      9
#define KEXEXT_VAR_VARIANT_STORE   10 /* or an object reference given */
#define KEXEXT_VAR_HEAP_FULL       11
#define KEXEXT_VAR_BAD_REQUEST     12
#define KEXEXT_VAR_BAD_POINTER     13
#define KEXEXT_VAR_FRAME_ENTER     14
#define KEXEXT_VAR_FRAME_RESTORE   15
#define KEXEXT_VAR_TEXT_IN_HEAP    16 /* set: the text's address lies inside the string heap */

/* Element at subscripts s1..s5 (row-major, 0-based); requests as for DllVarHandler. */
typedef long(KEX_CALL* KexDllArrHandler)(HGLOBAL instance, KexValue* array, long s1, long s2,
                                         long s3, long s4, long s5, KexValue* value,
                                         long valueSize, long request);
#define KEXEXT_ARR_OK              0
#define KEXEXT_ARR_NO_ARRAY        2
#define KEXEXT_ARR_NOT_ARRAY       3
#define KEXEXT_ARR_NO_DIMENSIONS   4
#define KEXEXT_ARR_NO_ELEMENTS     5
#define KEXEXT_ARR_NO_VALUE_RECORD 6
#define KEXEXT_ARR_NO_INSTANCE     7
#define KEXEXT_ARR_OUT_OF_RANGE    8
#define KEXEXT_ARR_NO_ELEMENT      9
#define KEXEXT_ARR_INACCESSIBLE    10
#define KEXEXT_ARR_NO_TABLE        11
#define KEXEXT_ARR_STORE_FAILED    14
#define KEXEXT_ARR_TEXT_IN_HEAP    17

/* The 32-byte array information block of DllArrayServices request 1. */
#pragma pack(push, 4)
typedef struct KexArrayInfo {
    int32_t  dims[5];
    uint8_t  dimCount;
    uint8_t  creation;
    uint16_t reserved;
    uint32_t count;     /* elements */
    uint32_t areaBytes; /* element area in bytes */
} KexArrayInfo;
#pragma pack(pop)

#define KEXEXT_ARRAY_INFO    1 /* buffer: KexArrayInfo */
#define KEXEXT_ARRAY_CREATE  2 /* buffer: five 32-bit dimension sizes; the array value receives it */
#define KEXEXT_ARRAY_FILL    3 /* buffer: a value record; every element is set to it */
#define KEXEXT_ARRAY_RELEASE 4
typedef long(KEX_CALL* KexDllArrayServices)(HGLOBAL instance, KexValue* array, long arraySize,
                                            void* buffer, long bufferSize, long request);
#define KEXEXT_ARRS_OK              0
#define KEXEXT_ARRS_OTHER           1
#define KEXEXT_ARRS_NO_ARRAY        2
#define KEXEXT_ARRS_NOT_ARRAY       3
#define KEXEXT_ARRS_NO_BLOCK        4
#define KEXEXT_ARRS_NO_INSTANCE     5
#define KEXEXT_ARRS_BUFFER          7
#define KEXEXT_ARRS_BAD_DIMENSION   8
#define KEXEXT_ARRS_ZERO_THEN_SIZE  9
#define KEXEXT_ARRS_TOO_LARGE       10
#define KEXEXT_ARRS_NO_MEMORY       11
#define KEXEXT_ARRS_BAD_VALUE       12
#define KEXEXT_ARRS_EMPTY           13
#define KEXEXT_ARRS_INACCESSIBLE    14
#define KEXEXT_ARRS_HEAP_FULL       15
#define KEXEXT_ARRS_BAD_REQUEST     16

/* Give every string element its single-byte (or wide) form too. Status 0, 2 no array value,
   3 not an array, 4 no array block, 5 no instance, 6 no variable table. */
typedef long(KEX_CALL* KexDllArrayStrings)(HGLOBAL instance, KexValue* array, long size);

/* Exchange two whole elements. Status 0, 2..5 as DllArrHandler, 6 no instance, 7 an element
   number out of range, 8 an element inaccessible. */
typedef long(KEX_CALL* KexDllArraySwapElements)(HGLOBAL instance, KexValue* array, long size,
                                                long i1, long i2, long i3, long i4, long i5,
                                                long j1, long j2, long j3, long j4, long j5);

/* Binary buffers: handles 987659..987786, shared with the script's Binary functions. */
#define KEXEXT_BINARY_ALLOC   1 /* value = size; result: the handle, -5 no slot, -6 no memory */
#define KEXEXT_BINARY_FREE    2 /* result 0 */
#define KEXEXT_BINARY_ADDRESS 3 /* result: the buffer's address */
#define KEXEXT_BINARY_EOD     4 /* result: the end of data */
#define KEXEXT_BINARY_SIZE    5 /* result: the size */
#define KEXEXT_BINARY_SET_EOD 6 /* value = new end of data; result: the old one, -7 beyond size */
#define KEXEXT_BINARY_BAD_HANDLE  (-2)
#define KEXEXT_BINARY_NO_INSTANCE (-3)
#define KEXEXT_BINARY_NO_TABLE    (-4)
#define KEXEXT_BINARY_NO_SLOT     (-5)
#define KEXEXT_BINARY_NO_MEMORY   (-6)
#define KEXEXT_BINARY_BEYOND_SIZE (-7)
#define KEXEXT_BINARY_BAD_REQUEST (-8)
typedef long(KEX_CALL* KexDllBinaryServices)(HGLOBAL instance, long value, long handle,
                                             long request);

/* Attach `text` as additional detail to the next error message. 0, or 2 without instance. */
typedef long(KEX_CALL* KexDllStoreErrorInfo)(HGLOBAL instance, const char* text);

/* DLLServices of the host interface, reachable through the context: for instance
   service 1 sets a variable as text (arg1 = name, arg2 = text; result 1), service 2 reads one
   as text (arg1 = name, arg2 = buffer, number = its size; result 1 when found). */
#define KEXEXT_HOST_SET_VARIABLE 1
#define KEXEXT_HOST_GET_VARIABLE 2
typedef long(KEX_CALL* KexDllServices)(HGLOBAL instance, DWORD service, void* arg1, void* arg2,
                                       long number, long extra);

/* ---- The call context --------------------------------------------------------------------- */

/* Built afresh for every entry call and passed in its sixth argument. */
#pragma pack(push, 4)
typedef struct KexExtContext {
    void* instance;          /* the locked interpreter instance (opaque) */
    KexValue* result;        /* the call's result record (use the result callback) */
    uint32_t version;        /* 1010 */
    uint32_t size;           /* 68 */
    KexDllServices dllServices;
    HGLOBAL instanceHandle;  /* pass it to every service */
    uint32_t instanceValue;
    HWND ownerWindow;
    KexDllVarHandler varHandler;
    KexDllArrHandler arrHandler;
    KexDllArrayServices arrayServices;
    KexDllStoreErrorInfo storeErrorInfo;
    KexDllBinaryServices binaryServices;
    KexDllVarHandlerW varHandlerW;
    KexDllArrayStrings arrayStringsToAnsi;
    KexDllArrayStrings arrayStringsToUnicode;
    KexDllArraySwapElements arraySwapElements;
} KexExtContext;
#pragma pack(pop)

/* ---- Entry signatures ----------------------------------------------------------------------

   Generations 2 and up (`args` for a function call of generation 4 and up: `count` value
   records, texts by address; arguments arrive converted to the types the row declares):
     long KEX_CALL KEXExtender2(HWND window, HINSTANCE host, DWORD magic, long code,
                                KexResultCallback result, KexExtContext* context,
                                uint32_t* word, void* args, long count, void* out);
   `word` is the extender's own 32-bit word for this instance, kept between calls.
   During KEXEXT_ENUMERATE, `args` is a KexKeywordRow to fill and `count` the index n:
   id = the function's own number (0..9999), cls = KEX_KW_FUNCTION, argTypes = KEX_ARG_*
   codes (4 bits each, argument 1 lowest), signature = required | optional << 8, nameLength
   and name (at most 31 characters; UTF-16 in the wide generation, where a name longer than
   17 characters runs on past the row: the descriptor has room for 31). */
typedef long(KEX_CALL* KexExtenderEntry)(HWND window, HINSTANCE host, DWORD magic, long code,
                                         KexResultCallback result, KexExtContext* context,
                                         uint32_t* word, void* args, long count, void* out);
typedef long(KEX_CALL* KexExtenderQuery)(long request, void* buffer, long size);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(KexExtContext) == 68, "call context is 68 bytes");
static_assert(sizeof(KexArrayInfo) == 32, "array information is 32 bytes");
#else
typedef char kexext_context_size_check[(sizeof(KexExtContext) == 68) ? 1 : -1];
typedef char kexext_info_size_check[(sizeof(KexArrayInfo) == 32) ? 1 : -1];
#endif

#endif /* KEX_KEXEXT_H */
