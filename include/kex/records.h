/* include/kex/records.h - the fixed binary records shared by kexcore, its hosts and its
   extenders: value record (52 bytes), variable record (76 bytes), keyword row (56 bytes).
   Plain C, no Windows headers, so any component can include it. */
#ifndef KEX_RECORDS_H
#define KEX_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of a value record: which representations are valid at the same time. */
#define KEX_VF_INT      0x0001u /* integer */
#define KEX_VF_STRING   0x0002u /* single-byte string (heap offset) */
#define KEX_VF_NAMEONLY 0x0008u /* variables only: name seen, no value yet */
#define KEX_VF_FLOAT    0x0020u /* 64-bit float */
#define KEX_VF_WIDE     0x0080u /* UTF-16 string (heap offset) */
#define KEX_VF_ARRAY    0x0100u /* array: the string field holds the locked array block */
#define KEX_VF_VARIANT  0x0200u /* automation variant */
#define KEX_VF_OBJECT   0x0400u /* with KEX_VF_VARIANT: the variant holds an object reference */

/* Origin markers of a value record. */
#define KEX_NO_VARIABLE   0xFFFFu /* variable index / frame: none */
#define KEX_FROM_ELEMENT  0xFFFEu /* variable index: read from an array element */

#define KEX_VARNAME_MAX   30 /* longest variable name in characters */

#pragma pack(push, 4)

/* Value record: every value travels in one of these. */
typedef struct KexValue {
    uint8_t  variant[16]; /* an OLE VARIANT, valid with KEX_VF_VARIANT */
    double   fval;        /* valid with KEX_VF_FLOAT */
    int32_t  ival;        /* valid with KEX_VF_INT */
    uint32_t flags;       /* KEX_VF_* */
    uint32_t str;         /* heap offset of the single-byte string (0 = none); array: block address */
    uint32_t wstr;        /* heap offset of the UTF-16 string (0 = none) */
    uint32_t spare;       /* not used by the language core */
    uint32_t element;     /* address of the array element this value was read from, else 0 */
    uint16_t varIndex;    /* slot of the variable it was read from, KEX_NO_VARIABLE, KEX_FROM_ELEMENT */
    uint16_t frame;       /* variable-table frame of that variable, KEX_NO_VARIABLE = none */
} KexValue;

/* Variable record: the first seven fields of a value record plus the name. */
typedef struct KexVariable {
    uint8_t  variant[16];
    double   fval;
    int32_t  ival;
    uint32_t flags; /* 0 = free slot */
    uint32_t str;
    uint32_t wstr;
    uint32_t spare;
    char     name[KEX_VARNAME_MAX + 1]; /* lower case, NUL-terminated */
    uint8_t  varFlags;                  /* bit 0: global (PtrGlobalDefine) */
} KexVariable;

#define KEX_VARF_GLOBAL 0x01u

/* Keyword row: the built-in table, the host function table and the extender table. */
typedef struct KexKeywordRow {
    uint32_t id;          /* position in its table (extender rows: see the extender interface) */
    uint32_t cls;         /* class code in the low bits; KEX_KW_DISABLED when switched off */
    uint32_t argTypes[2]; /* one 4-bit type code per argument, argument 1 lowest */
    uint32_t signature;   /* constants: value; functions: required | optional << 8; 255 = own list */
    uint16_t nameLength;
    char     name[34];    /* lower case, NUL-terminated */
} KexKeywordRow;

#pragma pack(pop)

/* Keyword classes. */
#define KEX_KW_OPERATOR     0
#define KEX_KW_UNARY_OP     1
#define KEX_KW_FUNCTION     2
#define KEX_KW_CONSTANT     3
#define KEX_KW_COMMAND      4
#define KEX_KW_COMPARISON   5
#define KEX_KW_NAME_FUNC    6
#define KEX_KW_STRUCTURE    8
#define KEX_KW_CLASS_MASK   0xFF
#define KEX_KW_DISABLED     0x2000u

/* Argument type codes of function rows. */
#define KEX_ARG_INT     0x0
#define KEX_ARG_STRING  0x1
#define KEX_ARG_FLOAT   0x2
#define KEX_ARG_ARRAY   0x3
#define KEX_ARG_VARIANT 0x4
#define KEX_ARG_WIDE    0x5
#define KEX_ARG_TEXT6   0x6 /* wide if any code-6 argument of the call is wide */
#define KEX_ARG_TEXT7   0x7 /* wide where the platform has wide window functions */
#define KEX_ARG_TEXT8   0x8 /* wide only when both rules of 6 and 7 hold */
#define KEX_ARG_ANY     0xF

/* Identifier ranges of the function tables. */
#define KEX_PARENTSTART 1000  /* host function table: 1000..1998 */
#define KEX_UDFSTART    4000  /* user-defined functions: 4000..4998 */
#define KEX_ADDONSTART  10000 /* extender functions: 10000..10500 */

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(KexValue) == 52, "value record is 52 bytes");
static_assert(sizeof(KexVariable) == 76, "variable record is 76 bytes");
static_assert(sizeof(KexKeywordRow) == 56, "keyword row is 56 bytes");
static_assert(__builtin_offsetof(KexValue, flags) == 28, "value flags at 28");
static_assert(__builtin_offsetof(KexVariable, name) == 44, "variable name at 44");
#else
typedef char kex_value_size_check[(sizeof(KexValue) == 52) ? 1 : -1];
typedef char kex_variable_size_check[(sizeof(KexVariable) == 76) ? 1 : -1];
typedef char kex_keyword_size_check[(sizeof(KexKeywordRow) == 56) ? 1 : -1];
#endif

#endif /* KEX_RECORDS_H */
