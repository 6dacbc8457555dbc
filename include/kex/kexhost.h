/* include/kex/kexhost.h - the host interface of kexcore.dll: export prototypes, the host
   callback, and the sizes a host must allocate. A host needs this header and the DLL only. */
#ifndef KEX_KEXHOST_H
#define KEX_KEXHOST_H

#include <windows.h>
#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef KEX_IMPORT
#define KEX_IMPORT __declspec(dllimport)
#endif
#define KEX_CALL __stdcall

/* Interface version passed to DoDaDllInit mode 0 in bits 8..15 of `value`. */
#define KEX_INTERFACE_VERSION   0x13
#define KEX_INTERFACE_OK        0xF1F0 /* mode 0 result when the versions match */

/* Size of the zero-filled, movable instance block (GlobalAlloc) a host hands to mode 1. */
#define KEX_INSTANCE_SIZE       (1024u * 1024u)

/* DoDaDllInit modes. */
#define KEX_INIT_CHECK_VERSION  0
#define KEX_INIT_INSTANCE       1
#define KEX_INIT_VARIABLES      2
#define KEX_INIT_STRING_HEAP    3
#define KEX_INIT_RELEASE        99

/* The magic word every extender or host-callback call carries as its third argument. */
#define KEX_CALL_MAGIC          0x30030105

/* Result callback handed to an extender or to the host with each call; called once with the
   call's result value (code >= 0) or an error (code < 0). */
typedef long(KEX_CALL* KexResultCallback)(long code, long reserved, void* context, KexValue* value);

/* Host callback: the extender calling convention of interface generation 4.
   function >= 1000: a host function or host statement (1000 + its row in the host table);
   `args` holds `count` value records whose string fields hold text addresses, and the host
   answers once through `result` before it returns (negative = error, as for extenders).
   Notifications (no result callback): -1 at each message pump (hook bit 0, no arguments) or
   before a statement (hook bit 1; args = 6 value records: current folder, buffer kind "2"
   script or "3" function body, buffer handle, line offset, variable table, skip state; a
   return of -6 stops the run with 9012); -4 a script file started by Call (hook bit 2; args =
   its path, count = the Call depth; after the script `out` points to a long, 1 ran to its end,
   0 stopped); -5 the running script file changed (hook bit 3; args = the path, count = its
   length; `out` as for -4 when a Call ends); KEX_NOTIFY_CONSOLE_ERROR an error report in console error mode
   (args = the text, count = its length; the host prints it; a negative return makes the
   library write it to standard error itself). */
#define KEX_NOTIFY_CONSOLE_ERROR (-49)
typedef long(KEX_CALL* KexHostCallback)(HWND window, HINSTANCE host, DWORD magic, long function,
                                        KexResultCallback result, void* context, void* word,
                                        void* args, long count, void* out);

/* Entry points. `instance` is the handle of the instance block. */
KEX_IMPORT long KEX_CALL DoDaDllInit(HWND window, HGLOBAL instance, DWORD value, short mode,
                                     DWORD number, char* text1, char* text2);
KEX_IMPORT long KEX_CALL ProcessDaBatBuffer(HWND window, HGLOBAL instance, HGLOBAL script,
                                            KexHostCallback callback, KexKeywordRow* hostTable);
KEX_IMPORT long KEX_CALL DLLServices(HGLOBAL instance, DWORD service, void* arg1, void* arg2,
                                     long number, long extra);
KEX_IMPORT long KEX_CALL UncompressBuffer(unsigned char* buffer, long compressedLength,
                                          long capacity);
KEX_IMPORT long KEX_CALL HotKeyCheck(HGLOBAL instance, HWND window, UINT message, WPARAM key,
                                     const void* table);
/* Menu files. The host keeps one KexMenuState and one KexMenuHotKeys per menu file.
   LoadStandardMenu reads the file named in state->path (located on the search path, else in
   the host module's folder; the full path is stored back), appends its entries to a new menu
   bar (target (HMENU)1), a new popup menu (target 0) or the menu `target`, numbers the command
   items from firstCommand on (at most commandLimit of them: message 599), fills the hot-key
   table and returns the menu, or 0 after showing the error (owner: `owner`).
   ParseStandardMenu returns a new global memory block with the code of the item `command`
   (with autoRun nonzero: the code before the first title), ready for ProcessDaBatBuffer; 0 on
   failure, KEX_MENU_CHANGED when the file changed since the menus were built (rebuild them).
   HotKeyCheck takes &hotKeys->count as its table.
   MenuSelectProcessing, for WM_MENUSELECT: copies the menu-variable text of the highlighted
   command item (the text after its title's ';') into `text` and returns its length, else 0. */
#define KEX_MENU_PATH_SIZE 280
#define KEX_MENU_HOTKEYS   100
#define KEX_MENU_CHANGED   ((HGLOBAL)(LONG_PTR)-1)
typedef struct KexMenuState {
    char     path[KEX_MENU_PATH_SIZE];
    uint16_t fileDate;     /* MS-DOS date and time of the file's last write when built */
    uint16_t fileTime;
    char     letter;       /* 'A' for the first menu file, 'B' for the second... */
    char     reserved[3];
    uint32_t firstCommand; /* the first command identifier used when built */
} KexMenuState;
typedef struct KexMenuHotKeys {
    uint32_t reserved[4];
    uint32_t count;                     /* the fifth 32-bit value */
    uint16_t pairs[KEX_MENU_HOTKEYS][2]; /* hot-key code, command identifier */
} KexMenuHotKeys;
KEX_IMPORT HMENU KEX_CALL LoadStandardMenu(HGLOBAL instance, HWND window, UINT firstCommand,
                                           UINT commandLimit, KexMenuState* state, HWND owner,
                                           KexMenuHotKeys* hotKeys, HMENU target);
KEX_IMPORT HGLOBAL KEX_CALL ParseStandardMenu(HGLOBAL instance, HWND window, UINT command,
                                              long autoRun, UINT firstCommand, UINT commandLimit,
                                              KexMenuState* state, HWND owner);
KEX_IMPORT long KEX_CALL MenuSelectProcessing(HGLOBAL instance, HWND window, WPARAM wParam,
                                              LPARAM lParam, const KexMenuState* state,
                                              char* text, long size);

/* The dialog procedure of the stepping dialog "DEBUG". */
KEX_IMPORT INT_PTR KEX_CALL DebugProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
KEX_IMPORT int KEX_CALL LoadMyString(void* instance, HINSTANCE module, UINT number, char* buffer,
                                     int size);
KEX_IMPORT int KEX_CALL LoadMyStringW(void* instance, HINSTANCE module, UINT number,
                                      WCHAR* buffer, int size);

/* Parses a date-time string "YYYY:MM:DD:HH:MM:SS" (or "YYYY:MM:DD") into `fields`: year, month,
   day, hour, minute, second and the number of digits of the year field. `level` 0 checks the
   form only (durations), 1 a time of day, 2 a date and time, 3 a date whose hour may be 24.
   With `expandYear` nonzero, a one- or two-digit year at levels 2 and 3 becomes 20xx below 50,
   else 19xx. Returns 1 when the text parses, else 0 (`fields` unchanged). */
KEX_IMPORT long KEX_CALL ParseYMDHMS(const char* text, long* fields, long level, long expandYear);

/* String heap allocator (instance = the locked instance record, as extenders receive it). */
KEX_IMPORT uint32_t KEX_CALL VMalloc(void* instance, uint32_t size);
KEX_IMPORT void KEX_CALL VFree(void* instance, uint32_t offset);
KEX_IMPORT uint16_t KEX_CALL find_var(void* instance, const char* name, long report);

/* Language-core helpers for extenders (instance = the locked instance record they receive in
   their call context): the tokenizer, the evaluator and array creation. */
KEX_IMPORT long KEX_CALL get_token(void* instance);
KEX_IMPORT long KEX_CALL get_string_token(void* instance);
KEX_IMPORT void KEX_CALL putback(void* instance);
KEX_IMPORT long KEX_CALL ProcessSubExpression(void* instance, KexValue* result, long assignment,
                                              long throughPointer, HGLOBAL runningBuffer);
/* Result 1: an array with elements; 0: an empty array; -1: error (the instance's code set). */
KEX_IMPORT long KEX_CALL CreateMyArray(void* instance, KexValue* result, long d1, long d2,
                                       long d3, long d4, long d5, long creation, long given);

/* DLLServices numbers with fixed meaning. */
#define KEX_SVC_HOST_TEXTS       0
#define KEX_SVC_SET_VARIABLE     1
#define KEX_SVC_GET_VARIABLE     2
#define KEX_SVC_HOOK_FLAGS       3
#define KEX_SVC_LAST_ERROR       4
#define KEX_SVC_LAST_RESULT      5
#define KEX_SVC_STOP_OFFSET      6
#define KEX_SVC_TERMINATE        7
#define KEX_SVC_PARAMETERS       11
#define KEX_SVC_NO_DIALOGS       23
#define KEX_SVC_FUNCTIONS_ONOFF  24
#define KEX_SVC_VARIABLE_RECORDS 29
#define KEX_SVC_SUPPORT_BUTTON   30
#define KEX_SVC_UNCOMPRESS       33 /* arg1 = buffer, number = compressed length, extra = capacity */
#define KEX_SVC_TERMINATE_STATE  37
#define KEX_SVC_PREPROCESS_FLAGS 39
#define KEX_SVC_SCRIPT_PATH      40
#define KEX_SVC_NEW_STRING       42
/* 47: adds a detail line to the current error: arg1 = ANSI text, or arg1 null and arg2 = wide
   text; returns 1 when a text was added, 0 for an empty or missing one. */
#define KEX_SVC_ERROR_DETAIL     47
#define KEX_SVC_MAIN_WINDOW      48
/* Console error mode: number 1 = errors are handed to the host (KEX_NOTIFY_CONSOLE_ERROR) as
   "file(line): error NNNN: text" with the line and traceback instead of a box; 0 = boxes;
   any other number leaves it. Returns the previous setting. */
#define KEX_SVC_CONSOLE_ERRORS   49
/* Debugging aids for the next runs: arg1 = trace file ("*DEBUGDATA*" for the system debugger)
   and number = trace mode 1 (every statement) or 2 (errors only) start a fresh trace (the
   file is deleted and gets its header); number 0 leaves tracing as it is. extra = 1 turns
   stepping in the DEBUG dialog on, 0 leaves it. Returns 1, or 0 when a trace mode is given
   without a file. */
#define KEX_SVC_DEBUG            50
/* Checks the script file arg1 and its includes without running them: arg2 = the host function
   table (or null), extra = the host callback (KexHostCallback cast to long) that receives each
   problem as console error text, "file(line): error NNNN: text" with the line. Returns the
   number of problems, 0 for a clean script. */
#define KEX_SVC_CHECK            51

/* The string heap: the host reserves KEX_HEAP_RESERVE bytes of address space with
   VirtualAlloc(MEM_RESERVE), commits the first KEX_HEAP_INITIAL bytes and passes the base
   and the committed size to mode 3; the library commits more of the region as it grows. */
#define KEX_HEAP_RESERVE  (256u * 1024u * 1024u)
#define KEX_HEAP_INITIAL  (64u * 1024u)

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KEX_KEXHOST_H */
