/* examples/extender/sample_extender.c - a complete KEX extender, built from include/kex/kexext.h
   alone: its functions return every kind of result, read and write script variables, array
   elements and binary buffers, raise errors of each class and call back into the host. */
#include <string.h>

#include "kex/kexext.h"

/* ---- The function table -------------------------------------------------------------------- */

enum {
    F_ADD, F_HALF, F_UPPER, F_WIDE, F_GETVAR, F_SETVAR, F_VARWIDE, F_DROPVAR, F_MATRIX, F_SUM,
    F_SWAP, F_STRINGFORMS, F_BUFFER, F_BUFFERTEXT, F_BUFFERFREE, F_SETEOD, F_FAIL, F_DETAIL,
    F_HOSTVAR, F_COUNT, F_VARSTATUS, F_COUNT_OF_FUNCTIONS
};

typedef struct {
    int number;
    const char* name;
    uint32_t types;   /* KEX_ARG_* codes, 4 bits per argument, argument 1 lowest */
    uint32_t required;
    uint32_t optional;
} FunctionInfo;

static const FunctionInfo functions[F_COUNT_OF_FUNCTIONS] = {
    {F_ADD, "xAdd", 0x00, 2, 0},              /* integer + integer */
    {F_HALF, "xHalf", 0x2, 1, 0},             /* float / 2 */
    {F_UPPER, "xUpper", 0x1, 1, 0},           /* text in capitals */
    {F_WIDE, "xWide", 0x1, 1, 0},             /* the text as a wide string */
    {F_GETVAR, "xGetVar", 0x1, 1, 0},         /* value of the variable named */
    {F_SETVAR, "xSetVar", 0xF1, 2, 0},        /* variable named := value */
    {F_VARWIDE, "xVarWide", 0x5, 1, 0},       /* the variable's text, read by wide name */
    {F_DROPVAR, "xDropVar", 0x1, 1, 0},       /* drops the variable; the service's status */
    {F_MATRIX, "xMatrix", 0x00, 2, 0},        /* new array rows x cols, element = 10*i + j */
    {F_SUM, "xSum", 0x3, 1, 0},               /* sum of the integer elements */
    {F_SWAP, "xSwap", 0x003, 3, 0},           /* exchanges elements i and j of a list */
    {F_STRINGFORMS, "xStringForms", 0x03, 2, 0}, /* flags of element 0 after both conversions */
    {F_BUFFER, "xBuffer", 0x1, 1, 0},         /* a binary buffer holding the text: its handle */
    {F_BUFFERTEXT, "xBufferText", 0x0, 1, 0}, /* the text up to the buffer's end of data */
    {F_BUFFERFREE, "xBufferFree", 0x0, 1, 0}, /* releases the buffer */
    {F_SETEOD, "xSetEod", 0x00, 2, 0},        /* the service's answer to a new end of data */
    {F_FAIL, "xFail", 0x01, 2, 0},            /* returns -n with the text as the error */
    {F_DETAIL, "xDetail", 0x1, 1, 0},         /* a severe error with extra detail */
    {F_HOSTVAR, "xHostVar", 0x11, 2, 0},      /* sets a variable through DLLServices, reads it */
    {F_COUNT, "xCount", 0, 0, 0},             /* calls so far, kept in the extender word */
    {F_VARSTATUS, "xVarStatus", 0x001, 3, 0}, /* DllVarHandler status of (name, request, size) */
};

/* ---- Helpers --------------------------------------------------------------------------------- */

static long returnInt(KexResultCallback result, void* context, long n) {
    KexValue v;
    memset(&v, 0, sizeof v);
    v.flags = KEX_VF_INT;
    v.ival = n;
    return result(0, 0, context, &v);
}

static long returnText(KexResultCallback result, void* context, const char* text) {
    KexValue v;
    memset(&v, 0, sizeof v);
    v.flags = KEX_VF_STRING;
    v.str = (uint32_t)(uintptr_t)text;
    return result(0, 0, context, &v);
}

/* An error of class `code` (-1 minor, -2 moderate, -3 severe) with its text. */
static long raise(KexResultCallback result, void* context, long code, const char* text) {
    KexValue v;
    memset(&v, 0, sizeof v);
    v.flags = KEX_VF_STRING;
    v.str = (uint32_t)(uintptr_t)text;
    result(code, 0, context, &v);
    return code;
}

static const char* textArg(const KexValue* args, long count, int n) {
    return n < count && (args[n].flags & KEX_VF_STRING) ? (const char*)(uintptr_t)args[n].str : "";
}

/* ---- Functions ----------------------------------------------------------------------------- */

static long call(long f, KexResultCallback result, KexExtContext* cx, uint32_t* word,
                 const KexValue* args, long count) {
    HGLOBAL instance = cx->instanceHandle;
    KexValue v;
    memset(&v, 0, sizeof v);
    switch (f) {
    case F_ADD:
        return returnInt(result, cx, args[0].ival + args[1].ival);
    case F_HALF:
        v.flags = KEX_VF_FLOAT;
        v.fval = args[0].fval / 2;
        return result(0, 0, cx, &v);
    case F_UPPER: {
        char upper[2049];
        strncpy(upper, textArg(args, count, 0), sizeof upper - 1);
        upper[sizeof upper - 1] = 0;
        CharUpperA(upper);
        return returnText(result, cx, upper);
    }
    case F_WIDE: {
        WCHAR wide[2049];
        if (!MultiByteToWideChar(CP_ACP, 0, textArg(args, count, 0), -1, wide, 2049)) wide[0] = 0;
        v.flags = KEX_VF_WIDE;
        v.wstr = (uint32_t)(uintptr_t)wide;
        return result(0, 0, cx, &v);
    }
    case F_GETVAR: {
        long status = cx->varHandler(instance, textArg(args, count, 0), &v, sizeof v, KEXEXT_GET);
        if (status != KEXEXT_VAR_OK) return raise(result, cx, KEXEXT_ERROR_MINOR, "7001: no such variable");
        if (v.flags & KEX_VF_ARRAY) return raise(result, cx, KEXEXT_ERROR_MINOR, "7002: an array");
        return result(0, 0, cx, &v); /* texts are copied from the address the service gave */
    }
    case F_SETVAR: {
        /* Texts of our arguments live in the script's string heap, which the service refuses
           as a source: hand it a copy of our own. */
        char copy[2049];
        v = args[1];
        if (v.flags & KEX_VF_STRING) {
            strncpy(copy, (const char*)(uintptr_t)args[1].str, sizeof copy - 1);
            copy[sizeof copy - 1] = 0;
            v.str = (uint32_t)(uintptr_t)copy;
            v.flags &= ~KEX_VF_WIDE;
            v.wstr = 0;
        }
        if (v.flags & KEX_VF_ARRAY) return raise(result, cx, KEXEXT_ERROR_MODERATE, "7003: no arrays");
        return returnInt(result, cx, cx->varHandler(instance, textArg(args, count, 0), &v,
                                                    KEXEXT_VALUE_SIZE, KEXEXT_SET));
    }
    case F_VARWIDE: {
        const WCHAR* name = (const WCHAR*)(uintptr_t)args[0].wstr;
        KexValue got;
        if (cx->varHandlerW(instance, name, &got, sizeof got, KEXEXT_GET_WIDE) != KEXEXT_VAR_OK)
            return raise(result, cx, KEXEXT_ERROR_MINOR, "7001: no such variable");
        if (!(got.flags & KEX_VF_WIDE)) return returnInt(result, cx, got.ival);
        v.flags = KEX_VF_WIDE;
        v.wstr = got.wstr;
        return result(0, 0, cx, &v);
    }
    case F_DROPVAR:
        return returnInt(result, cx, cx->varHandler(instance, textArg(args, count, 0), NULL, 0,
                                                    KEXEXT_DROP));
    case F_MATRIX: {
        int32_t dims[5] = {args[0].ival, args[1].ival, 0, 0, 0};
        KexValue zero;
        long status = cx->arrayServices(instance, &v, sizeof v, dims, sizeof dims,
                                        KEXEXT_ARRAY_CREATE);
        if (status) return raise(result, cx, KEXEXT_ERROR_MODERATE, "7004: array not created");
        memset(&zero, 0, sizeof zero);
        zero.flags = KEX_VF_INT;
        cx->arrayServices(instance, &v, sizeof v, &zero, sizeof zero, KEXEXT_ARRAY_FILL);
        for (long i = 0; i < dims[0]; ++i)
            for (long j = 0; j < dims[1]; ++j) {
                KexValue e;
                memset(&e, 0, sizeof e);
                e.flags = KEX_VF_INT;
                e.ival = 10 * i + j;
                cx->arrHandler(instance, &v, i, j, 0, 0, 0, &e, sizeof e, KEXEXT_SET);
            }
        return result(0, 0, cx, &v); /* the array's reference goes to the result */
    }
    case F_SUM: {
        KexArrayInfo info;
        long total = 0;
        v = args[0];
        if (cx->arrayServices(instance, &v, sizeof v, &info, sizeof info, KEXEXT_ARRAY_INFO))
            return raise(result, cx, KEXEXT_ERROR_MINOR, "7005: not an array");
        for (uint32_t n = 0; n < info.count; ++n) {
            /* Element n as 5 subscripts, last dimension fastest. */
            long s[5] = {0, 0, 0, 0, 0};
            uint32_t rest = n;
            for (int d = info.dimCount - 1; d >= 0; --d) {
                s[d] = (long)(rest % (uint32_t)info.dims[d]);
                rest /= (uint32_t)info.dims[d];
            }
            KexValue e;
            if (cx->arrHandler(instance, &v, s[0], s[1], s[2], s[3], s[4], &e, sizeof e,
                               KEXEXT_GET_AS_IS) == KEXEXT_ARR_OK && (e.flags & KEX_VF_INT))
                total += e.ival;
        }
        return returnInt(result, cx, total);
    }
    case F_SWAP:
        v = args[0];
        return returnInt(result, cx, cx->arraySwapElements(instance, &v, sizeof v, args[1].ival,
                                                           0, 0, 0, 0, args[2].ival, 0, 0, 0, 0));
    case F_STRINGFORMS: {
        /* forms = 1: wide forms for every string element; 2: single-byte forms. */
        KexValue e;
        v = args[0];
        if (args[1].ival == 1) cx->arrayStringsToUnicode(instance, &v, sizeof v);
        else cx->arrayStringsToAnsi(instance, &v, sizeof v);
        if (cx->arrHandler(instance, &v, 0, 0, 0, 0, 0, &e, sizeof e, KEXEXT_GET_AS_IS))
            return raise(result, cx, KEXEXT_ERROR_MINOR, "7006: no element 0");
        return returnInt(result, cx, (long)(e.flags & (KEX_VF_STRING | KEX_VF_WIDE)));
    }
    case F_BUFFER: {
        const char* text = textArg(args, count, 0);
        long length = (long)strlen(text);
        long handle = cx->binaryServices(instance, length + 16, 0, KEXEXT_BINARY_ALLOC);
        if (handle < 0) return raise(result, cx, KEXEXT_ERROR_MODERATE, "7007: no buffer");
        memcpy((void*)(uintptr_t)cx->binaryServices(instance, 0, handle, KEXEXT_BINARY_ADDRESS),
               text, (size_t)length);
        cx->binaryServices(instance, length, handle, KEXEXT_BINARY_SET_EOD);
        return returnInt(result, cx, handle);
    }
    case F_BUFFERTEXT: {
        char text[2049];
        long handle = args[0].ival;
        long eod = cx->binaryServices(instance, 0, handle, KEXEXT_BINARY_EOD);
        long size = cx->binaryServices(instance, 0, handle, KEXEXT_BINARY_SIZE);
        if (eod < 0 || size < 0) return raise(result, cx, KEXEXT_ERROR_MINOR, "7008: bad handle");
        if (eod > 2048) eod = 2048;
        memcpy(text, (void*)(uintptr_t)cx->binaryServices(instance, 0, handle,
                                                           KEXEXT_BINARY_ADDRESS), (size_t)eod);
        text[eod] = 0;
        return returnText(result, cx, text);
    }
    case F_BUFFERFREE:
        return returnInt(result, cx, cx->binaryServices(instance, 0, args[0].ival,
                                                        KEXEXT_BINARY_FREE));
    case F_SETEOD:
        return returnInt(result, cx, cx->binaryServices(instance, args[1].ival, args[0].ival,
                                                        KEXEXT_BINARY_SET_EOD));
    case F_FAIL: {
        long code = -args[1].ival;
        if (code >= -3) return raise(result, cx, code, textArg(args, count, 0));
        return code; /* -4 quiet, -5 cancel, -6 stop, -7 array failure */
    }
    case F_DETAIL:
        cx->storeErrorInfo(instance, textArg(args, count, 0));
        return raise(result, cx, KEXEXT_ERROR_SEVERE, "7009: failed with detail");
    case F_HOSTVAR: {
        char back[256] = "";
        cx->dllServices(instance, KEXEXT_HOST_SET_VARIABLE, (void*)textArg(args, count, 0),
                        (void*)textArg(args, count, 1), 0, 0);
        cx->dllServices(instance, KEXEXT_HOST_GET_VARIABLE, (void*)textArg(args, count, 0), back,
                        sizeof back, 0);
        return returnText(result, cx, back);
    }
    case F_COUNT:
        return returnInt(result, cx, (long)++*word);
    case F_VARSTATUS: {
        KexValue probe;
        memset(&probe, 0, sizeof probe);
        return returnInt(result, cx, cx->varHandler(instance, textArg(args, count, 0),
                                                    args[2].ival ? &probe : NULL, args[2].ival,
                                                    args[1].ival));
    }
    default:
        return raise(result, cx, KEXEXT_ERROR_SEVERE, "7010: unknown function");
    }
}

/* ---- Exports --------------------------------------------------------------------------------- */

long KEX_CALL KEXExtenderQuery(long request, void* buffer, long size) {
    if (request == KEXEXT_QUERY_DESCRIPTION) {
        if (buffer && size > 0) {
            strncpy((char*)buffer, "KEX sample extender", (size_t)size - 1);
            ((char*)buffer)[size - 1] = 0;
        }
        return 2; /* our version */
    }
    if (request == KEXEXT_QUERY_GENERATION) return 5;
    return 0;
}
KEXEXT_EXPORT_ENTRY(KEXExtenderQuery, 12);

long KEX_CALL KEXExtender2(HWND window, HINSTANCE host, DWORD magic, long code,
                           KexResultCallback result, KexExtContext* context, uint32_t* word,
                           void* args, long count, void* out) {
    (void)window;
    (void)host;
    (void)out;
    if (magic != KEXEXT_MAGIC) return KEXEXT_ERROR_SEVERE;
    switch (code) {
    case KEXEXT_INITIALISE:
        *word = 0;
        return 0;
    case KEXEXT_ENUMERATE: {
        KexKeywordRow* row = (KexKeywordRow*)args;
        const FunctionInfo* f;
        if (count < 0 || count >= F_COUNT_OF_FUNCTIONS) return 0; /* no more */
        f = &functions[count];
        memset(row, 0, sizeof *row);
        row->id = (uint32_t)f->number;
        row->cls = KEX_KW_FUNCTION;
        row->argTypes[0] = f->types;
        row->signature = f->required | f->optional << 8;
        row->nameLength = (uint16_t)strlen(f->name);
        memcpy(row->name, f->name, row->nameLength);
        return 1;
    }
    case KEXEXT_END_OF_RUN:
        return 0;
    default:
        if (code < 0 || code >= F_COUNT_OF_FUNCTIONS) return KEXEXT_ERROR_SEVERE;
        return call(code, result, context, word, (const KexValue*)args, count);
    }
}
KEXEXT_EXPORT_ENTRY(KEXExtender2, 40);
