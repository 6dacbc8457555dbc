// kexcore/core/instance.h - the interpreter instance BDS: one record per script run that holds
// all run state and is passed first to every internal operation. It lives in the host's
// instance block (KEX_INSTANCE_SIZE bytes, zero-filled); no pointer into it survives an export.
#pragma once

#include <cstdint>

#include "kex/records.h"

namespace kex {

using Handle = void*; // a Windows handle (HWND, HGLOBAL, HMODULE...) seen from the core

constexpr int kLineSize = 2050;      // line buffers: 2,048 characters + room for CR/NUL
constexpr int kPathSize = 260;
constexpr int kMaxFrames = 100;      // structure-stack depth
constexpr int kVarTableSlots = 101;  // variable-table frames: 0 main script, 1..100 calls
constexpr int kMaxUdfs = 512;
constexpr int kMaxExtenders = 10;
constexpr int kFileSlots = 128;
constexpr int kHandleSlots = 128;
constexpr int kSmallHandleSlots = 32;
constexpr uint16_t kNoFunction = 0xFFFF; // running-function index of the main script
constexpr int kNameHints = 256;          // name-to-slot hints per variable-table frame

// Error modes (ErrorMode, @off/@cancel/@notify).
enum ErrorMode : int32_t { kErrorOff = 0, kErrorCancel = 1, kErrorNotify = 2 };

// One variable-table frame: slot 0 is the host's table, 1..100 belong to function calls.
struct VarTableFrame {
    uint16_t number;       // the frame's number
    uint16_t capacity;     // records
    uint16_t count;        // slots in use (one past the highest)
    uint16_t lastAssigned; // slot assigned last, 0xFFFF = none
    uint32_t identity[3];  // frame 0: table handle, attach counter, tick count at attachment
    Handle handle;         // memory handle of the table
    KexVariable* table;    // locked table while the frame is active or loaded
    uint32_t inUse;
};

// One structure-stack frame (statements, GoSub, Call, function calls).
struct StructFrame {
    uint16_t kind;
    uint16_t functionIndex;
    uint32_t resumeOffset;
    uint32_t lineOffset;
    Handle buffer;
    uint8_t state;
    uint8_t savedLoopFlag;
    uint16_t variable;
    uint16_t auxiliary;
    uint16_t reserved;
};

// Tokenizer state: the current token and the flags that steer the next read.
struct TokenState {
    char* prog;            // scan position in the current line
    uint8_t tokenClass;    // class of the last token
    uint8_t pad[3];
    int32_t delim_type;    // identifier of the last keyword-class token (16-bit meaning)
    char token[kLineSize]; // text of the last token
    int32_t captureName;   // name-capture flag, valid for one get_token call
    int32_t persistentName;
    int32_t pointerPending;
    int32_t objectTarget;
    char* tokenEnd;        // prog right after the last token (putback checks it is unmoved)
    uint32_t tokenSpan;    // bytes the last token took from the line, quotes included
    int32_t contextDelim;  // delim_type before the last token was read (unary-& context)
    uint8_t contextClass;  // token class before the last token was read
    uint8_t pad2[3];
    char* replayAt;        // set by putback: the next read at this position reuses the context
    uint16_t varSlot;      // slot of the last variable token in the active table, 0xFFFF none
    uint16_t pad3;
};

// String heap bookkeeping (the region itself belongs to the host).
struct HeapState {
    uint8_t* base;
    uint32_t endMarker; // offset of the end marker block
    uint32_t committed; // committed bytes of the region
    uint32_t reserved;  // reserved bytes (upper bound for growth), 0 = unknown
    uint32_t pinned;      // block read in place by the evaluator: its free waits, 0 = none
    uint32_t pinnedFreed; // nonzero when the pinned block was freed meanwhile
};

// Verdicts of recent look-ups of whole words in name mode (keyword row, function or none).
// A verdict holds while the tables it came from are the same: the key below is compared on
// every look-up, and `nameGeneration` of the instance changes whenever user-defined functions
// are defined or forgotten or a run starts with the host's table. Whatever loads, unloads or
// replaces extender rows must change it too (the key only compares their count).
constexpr int kNameCacheWord = 31;     // longer words are looked up without the cache
constexpr int kNameCacheEntries = 256; // power of two
struct NameCache {
    uint32_t epoch; // entries of another epoch are empty
    uint32_t generation;
    int32_t udfCount;
    int32_t extenderCount;
    const void* hostTable;
    int32_t hostCount;
    struct Entry {
        uint32_t epoch;
        int32_t id;
        uint8_t length;
        char name[kNameCacheWord];
    } entries[kNameCacheEntries];
};

// Error state of the run.
struct ErrorState {
    uint16_t code;          // current error code, 0 = none
    uint16_t secondary;     // code kept when the current one becomes 9013..9016
    int32_t mode;           // ErrorMode
    uint16_t lastError;     // LastError
    uint16_t lastRunError;  // error code of the last finished run (service 4)
    int32_t lastRunResult;  // result of the last finished run (service 5)
    uint32_t stopOffset;    // offset of the line on which the last run stopped (service 6)
    int32_t handlerMode;    // 0 none, 1 goto, 2 gosub, 3 function
    int32_t cancelMode;
    char handlerFunction[32];
    char cancelFunction[32];
    char detail[1025];      // pending detail text, empty = none (see error_detail.h)
    char extraText[kLineSize]; // extra text kept with the error (extenders, details)
    char firstLine[kLineSize];
    char secondLine[kLineSize];
    char errorLine[kLineSize];
    char buttonNames[2][64];
    int32_t consoleErrors;  // errors go to the host as text instead of boxes
    int32_t executeErrors;  // Execute error setting (IntControl 87): 0 OK/Cancel box, 1 OK box,
                            // 2 silent
};

// Per-instance settings that scripts change with IntControl and that the built-in families
// read. Each is set to its default when the instance is created (frame/instance.cpp).
struct RunSettings {
    int32_t listHidden;          // 5: file and folder lists include hidden and system entries
    char listDelimiter;          // 29: delimiter of file/folder/drive lists and source lists
    char pad0;
    char16_t listDelimiterWide;  //     its wide copy
    int32_t keyDelay;            // 35: milliseconds after each key sent (default 25)
    int32_t keyDelaySecond;      // 35: the second value kept beside it
    int32_t background;          // 38: 1 = the interpreter's message boxes are not shown
    char messageLog[kPathSize];  // 38: file that every message box is appended to, "" none
    int32_t readShareMode;       // 39: share mode of files opened for reading (default 1)
    int32_t writeShareMode;      // 40: share mode of files opened for writing (default 0)
    int32_t fourDigitYear;       // 41: date functions write four-digit years (default 1)
    int32_t idleBeforeKeys;      // 43: wait for the target to be idle when the foreground changes
    int32_t consoleKeysDirect;   // 45: console windows get keys without pumping and delay
    int32_t findRetries;         // 46: window lookup retries, one second apart (default 9)
    int32_t lineTerminator;      // 53: FileWrite's terminator: 0 none, 1 CR LF, 2 LF, 3 CR, 4 tab
    int32_t foregroundMethod;    // 61: for windows that a script activates
    int32_t ownForegroundMethod; // 62: for the interpreter's own windows (-2 do nothing)
    int32_t lastExitCode;        // 64: exit code of the last waited-for program (99999 none)
    int32_t readBufferSize;      // 65: FileOpen read buffer: 0 none, bytes, -2 the whole file
    int32_t restoreDelay;        // 70 (p2 = 1): after restoring an iconic window (default 100)
    int32_t foundDelay;          // 70: after a waiting function finds its window (default 500)
    int32_t idleWaitMs;          // 74: wait for a started program to be idle (default 10000)
    int32_t injectKeys;          // 88: keys through input injection (1) or keyboard events (0)
    int32_t longNameCheck;       // 91: list re-check: 0 own matcher, 1 none, 2 system matcher
    int32_t ddeTimeout;          // DdeTimeout: milliseconds each exchange waits (default 3000)
    int32_t exclusive;           // Exclusive: 1 while the script's thread runs at raised priority
    int32_t reserved[3];         // the numeric settings 21, 30, 35 of the instance defaults
    // Dialogs (kexcore/dialogs): kept between the dialogs and prompts of one run.
    int32_t dialogCloseResult;   // 49: what the close box of a described dialog returns (default
                                 //     1; 0 cancels)
    int32_t dialogSystemMenu;    // 50: described dialogs get a system menu, minimise and maximise
                                 //     boxes and a task-bar button (1), or the close box only (0)
    int32_t dialogPlaced;        // 1 when dialogLeft/dialogTop hold the last closing position
    int32_t dialogLeft;          //     in dialog units
    int32_t dialogTop;
    int32_t boxPlaced;           // 1 when boxPlace holds the place of the next text box
    int32_t boxPlace[4];         //     left, top, right, bottom in thousandths of the screen
    int32_t promptGuiFont;       // prompts use the system's default GUI font
    char promptButtons[2][64];   // ButtonNames: captions of the next prompt's two buttons
};

// Debugging aids of the run (kexcore/debug): stepping, the trace file, debugger output.
struct DebugState {
    int32_t hooked;          // a statement hook is needed (stepping, tracing every statement or
                             // debugger output): the statement loop's one test per statement
    int32_t traceMode;       // 0 off, 1 every statement, 2 errors only
    int32_t savedTraceMode;  // the caller's mode when a called script or function turned it off
    int32_t savedAtDepth;    // call depth at which it was turned off
    uint32_t traceOptions;   // bit 0 no time stamps, bit 1 keyword look-ups, bit 2 source places
    uint32_t traceStart;     // tick count when tracing started
    char traceFile[kPathSize];
    char tracedLine[kLineSize]; // the statement being traced, as executed
    uint16_t tracedFunction;    // function of the statement traced last (kNoFunction: script)
    uint16_t pad;
    int32_t stepping;        // Debug mode: the DEBUG dialog stops before every statement
    int32_t stepStarted;     // the dialog has had its first stop
    int32_t debuggerOutput;  // IntControl 7: every executed line goes to the system debugger
    int32_t dialogPlaced;    // the dialog's last position is known
    int32_t dialogX;
    int32_t dialogY;
    char outcome[kLineSize];       // the outcome of the previous statement
    char nextStatement[kLineSize]; // the dialog's next-statement field
};

struct BDS {
    // Host binding.
    Handle mainWindow;
    Handle instanceHandle; // the host's handle of this instance block, while it is locked
    Handle ownerWindow;
    Handle hostModule;
    void* hostCallback;
    KexKeywordRow* hostTable;
    uint32_t hookFlags;
    char hostText1[kLineSize];
    char hostText2[kLineSize];

    // Variable tables: the active one and its frames.
    KexVariable* vars;
    Handle varsHandle;
    uint16_t varCapacity;
    uint16_t varCount;
    uint16_t activeFrame;
    uint16_t pad0;
    uint32_t attachCounter;
    VarTableFrame frames[kVarTableSlots];
    uint16_t nameHints[kVarTableSlots][kNameHints]; // see name_hints.h
    // A function frame's table block kept zeroed and locked after its call, for the next call
    // that takes the same frame (tables are large and calls are frequent).
    struct SpareTable {
        Handle handle;
        KexVariable* table; // the block, locked once
        uint16_t capacity;
        uint16_t pad;
    } spareTables[kVarTableSlots];
    uint16_t assignSlot;     // slot of the assignment in progress (drop leaves it), 0xFFFF none
    uint16_t resultSlot;     // slot receiving a running function's result, 0xFFFF none
    uint16_t assignFrame;    // frame of assignSlot
    uint16_t resultFrame;    // frame of resultSlot
    // A statement `name = ...` whose result the variable takes: its slot and frame, until the
    // right side's first concatenation level has looked at them (appends done in place).
    uint16_t appendSlot;     // 0xFFFF none
    uint16_t appendFrame;
    // The right operand of a binary operator of this level (1..8) is being read: a string
    // variable that is the whole operand may be borrowed (kStringView). 0 otherwise.
    uint16_t borrowLevel;
    uint16_t borrowPad;

    HeapState heap;

    // Script position.
    char scriptPath[kPathSize];
    char line[kLineSize];
    char work[kLineSize];    // %name% substitution work buffer
    uint32_t lineOffset;
    Handle runningBuffer;
    uint16_t runningFunction; // kNoFunction in the main script
    uint16_t callDepth;
    uint16_t pendingLineError; // 3722 when the line just read was cut, raised when it runs

    TokenState tok;

    // Statement state.
    int32_t singleIfOutcome; // -1 none, 0 false, 1 true
    int32_t insideLoop;
    int32_t lastStatement;
    uint32_t nextOffset;
    void* activeRun;         // innermost running buffer (frame::RunContext) during a run, else null
    int32_t functionDepth;   // user-defined function calls in progress

    // Structure stack.
    StructFrame stack[kMaxFrames + 1];
    int32_t depth;

    // User-defined functions (records are owned by the function module).
    void* udfs[kMaxUdfs];
    Handle udfBlocks[kMaxUdfs / 16];
    int32_t udfCount;
    int32_t udfBlockCount;
    int32_t definingFunction;

    ErrorState err;

    // Text scratch.
    char msg[kLineSize];
    char msg2[kLineSize];

    // Run control.
    volatile int32_t terminate;
    int32_t terminateMessage;
    uint32_t options;        // IntControl option bits (bit 0: Ctrl+Break disabled)
    int32_t noDialogs;
    char noDialogText[kPathSize + 1];
    int32_t supportButton;
    char supportAddress[257];
    uint32_t preprocessFlags; // bit 0 expand #include on load, bit 1 #include as Call

    // Resources.
    struct {
        Handle module;
        uint32_t generation;
        uint32_t word;
    } extenders[kMaxExtenders];
    int32_t extenderCount;
    Handle files[kFileSlots];
    Handle handles[kHandleSlots];            // binary buffers (kexcore/builtins/binary_buffers.h)
    Handle smallHandles[kSmallHandleSlots];  // libraries kept loaded by DllLoad
    uint32_t dllLastError;   // the system's last-error value right after the last DllCall
    int32_t registryView;    // RegOpenFlags: 0 default (64-bit view), 1 32-bit, 2 64-bit
    int32_t nNextExtEntry;

    // Defaults and settings.
    int32_t sounds;
    int32_t prettyDialogs;
    Handle waitCursor;
    Handle arrowCursor;
    int32_t fontHeight;
    RunSettings settings;
    int32_t hotKeyDelay;        // milliseconds, default 100
    int32_t inputBlocked;       // IgnoreInput: the script has blocked the user's input
    int32_t defaultWindowHeight;
    int32_t decimals;           // float text precision, -3..8, initial -1
    uint32_t codePage;          // code page of single-byte/wide conversions
    uint32_t randomSeed;
    uint32_t debugOptions;
    uint32_t nameGeneration; // see NameCache
    NameCache nameCache;
    void* lineCache; // tokens of the lines run so far (core/line_cache.h), null until needed
    DebugState debug;

    // Set by mode 1 so that other modules can tell an initialised instance.
    uint32_t initMagic;
};

constexpr uint32_t kInstanceMagic = 0x4B455831; // "KEX1"

// Sets the instance's error code (first error wins is the caller's business: this overwrites).
inline void setError(BDS* bds, uint16_t code) { bds->err.code = code; }
inline bool failed(const BDS* bds) { return bds->err.code != 0; }

} // namespace kex
