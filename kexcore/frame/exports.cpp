// kexcore/frame/exports.cpp - the library's export boundary: every exported entry point, each a
// thin stdcall wrapper that forwards into the library and lets no C++ exception escape.
#include <windows.h>

#include "automation/automation.h"
#include "builtins/datetime_string.h"
#include "core/string_heap.h"
#include "core/arrays.h"
#include "core/evaluator.h"
#include "core/tokenizer.h"
#include "core/variables.h"
#include "debug/debugging.h"
#include "extenders/extenders.h"
#include "frame/error_box.h"
#include "frame/instance.h"
#include "frame/messages.h"
#include "frame/module.h"
#include "frame/run.h"
#include "frame/services.h"
#include "frame/traceback.h"
#include "menus/menus.h"
#include "kex/kexhost.h"

using kex::BDS;

// Records the module handle on process attach, which libraryModule() later returns as the instance
// of the registered window classes and of the probe window. Every notification returns TRUE, so
// loading never fails here.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) kex::frame::setLibraryModule(module);
    // Unloaded by FreeLibrary (not by process exit): the classes point into this image.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) kex::frame::unregisterWindowClasses();
    return TRUE;
}

// ---- host entries ----------------------------------------------------------------------------

extern "C" long KEX_CALL DoDaDllInit(HWND window, HGLOBAL instance, DWORD value, short mode,
                                     DWORD number, char* text1, char* text2) {
    try {
        // doDaDllInit chooses by mode: 0 checks that bits 8 to 15 of value match the interface
        // version (0x0512 gives 0x05), 1 sets up the instance with number as the host module, 2
        // attaches the variable table (value handle, number capacity), 3 attaches the heap (value
        // base, number size), and 99 releases the instance with text2 as the callback. text1 is
        // never read.
        return kex::frame::doDaDllInit(window, instance, value, mode, number, text1, text2);
    } catch (...) {
        // An exception gives 0, the same result as a failed or unknown mode, so the host sees it
        // as an ordinary failure.
        return 0;
    }
}

extern "C" long KEX_CALL ProcessDaBatBuffer(HWND window, HGLOBAL instance, HGLOBAL script,
                                            KexHostCallback callback, KexKeywordRow* hostTable) {
    try {
        // The typed host callback is handed on as an untyped pointer, and the host table is passed
        // as received.
        return kex::frame::processHostBuffer(window, instance, script,
                                             reinterpret_cast<void*>(callback), hostTable);
    } catch (...) {
        return 0;
    }
}

extern "C" long KEX_CALL DLLServices(HGLOBAL instance, DWORD service, void* arg1, void* arg2,
                                     long number, long extra) {
    try {
        // Returns whatever the chosen service returns; 0 also stands for an exception.
        return kex::frame::dllServices(instance, service, arg1, arg2, number, extra);
    } catch (...) {
        return 0;
    }
}

extern "C" long KEX_CALL UncompressBuffer(unsigned char* buffer, long compressedLength,
                                          long capacity) {
    try {
        // Failure is reported as -1 here, not 0.
        return kex::frame::uncompressBuffer(buffer, compressedLength, capacity);
    } catch (...) {
        return -1;
    }
}

extern "C" long KEX_CALL MyVariantStrToNum(const char* name, long* category) {
    try {
        // kind starts at 0, so category receives 0 if the lookup leaves it unset.
        int32_t kind = 0;
        const int32_t type = kex::automation::variantTypeForName(name, &kind);
        // category may be null; the kind is then dropped and only the type is returned.
        if (category) *category = kind;
        return type;
    } catch (...) {
        return -1;
    }
}

extern "C" long KEX_CALL ParseYMDHMS(const char* text, long* fields, long level,
                                     long expandYear) {
    try {
        // Returns 0 on an exception, the same value as a parse that found nothing.
        return kex::builtins::parseYmdHmsExport(text, fields, level, expandYear);
    } catch (...) {
        return 0;
    }
}

extern "C" long KEX_CALL HotKeyCheck(HGLOBAL instance, HWND window, UINT message, WPARAM key,
                                     const void* table) {
    try {
        // The code joins the key with the modifier bits: WM_KEYDOWN for 0x41 with Ctrl held gives
        // 0x41|0x1000|0x4000 = 0x5041. The first table pair with that code posts its command as
        // WM_COMMAND, then waits for the instance's hot-key delay. A match returns 1 even when the
        // window is disabled and nothing is posted.
        return kex::frame::hotKeyCheck(instance, window, message, key, table);
    } catch (...) {
        return 0;
    }
}

// ---- debugging -------------------------------------------------------------------------------

extern "C" INT_PTR KEX_CALL DebugProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return kex::debug::debugDialogProc(dialog, message, wParam, lParam); // catches by itself
}

// ---- menu files ----------------------------------------------------------------------------------

extern "C" HMENU KEX_CALL LoadStandardMenu(HGLOBAL instance, HWND window, UINT firstCommand,
                                           UINT commandLimit, KexMenuState* state, HWND owner,
                                           KexMenuHotKeys* hotKeys, HMENU target) {
    try {
        // A null menu stands for both a failed load and an exception.
        return kex::menus::loadStandardMenu(instance, window, firstCommand, commandLimit, state,
                                            owner, hotKeys, target);
    } catch (...) {
        return nullptr;
    }
}

extern "C" HGLOBAL KEX_CALL ParseStandardMenu(HGLOBAL instance, HWND window, UINT command,
                                              long autoRun, UINT firstCommand, UINT commandLimit,
                                              KexMenuState* state, HWND owner) {
    try {
        // The returned block comes from the menus code; nullptr reports a failure or an exception.
        return kex::menus::parseStandardMenu(instance, window, command, autoRun, firstCommand,
                                             commandLimit, state, owner);
    } catch (...) {
        return nullptr;
    }
}

extern "C" long KEX_CALL MenuSelectProcessing(HGLOBAL instance, HWND window, WPARAM wParam,
                                              LPARAM lParam, const KexMenuState* state,
                                              char* text, long size) {
    try {
        // text and size pass through unchanged; the menus code writes into text within size.
        return kex::menus::menuSelectProcessing(instance, window, wParam, lParam, state, text,
                                                size);
    } catch (...) {
        return 0;
    }
}

// ---- messages ----------------------------------------------------------------------------------

extern "C" int KEX_CALL LoadMyString(void* instance, HINSTANCE module, UINT number, char* buffer,
                                     int size) {
    try {
        // Returns the character count reported by the loader, so 0 stands for both a missing
        // string and an exception.
        return kex::frame::loadMyString(instance, module, number, buffer, size);
    } catch (...) {
        return 0;
    }
}

extern "C" int KEX_CALL LoadMyStringW(void* instance, HINSTANCE module, UINT number,
                                      WCHAR* buffer, int size) {
    try {
        // Same as LoadMyString, but the buffer and its size are in WCHAR units.
        return kex::frame::loadMyStringW(instance, module, number, buffer, size);
    } catch (...) {
        return 0;
    }
}

// ---- error box and traceback dialog procedures --------------------------------------------------

extern "C" INT_PTR KEX_CALL ErrorMsgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return kex::frame::errorMsgProc(dialog, message, wParam, lParam); // catches by itself
}

extern "C" INT_PTR KEX_CALL StackInfoProc(HWND dialog, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
    return kex::frame::stackInfoProc(dialog, message, wParam, lParam); // catches by itself
}

// ---- language core: variables and the string heap (instance = the locked record) -------------

extern "C" uint16_t KEX_CALL find_var(void* instance, const char* name, long report) {
    // Here the instance is already the locked record and is cast directly, without a lock. kNoSlot
    // is the result both for a null argument and for a failure. report is reduced to a bool, so
    // any nonzero value asks for reporting.
    if (!instance || !name) return kex::core::kNoSlot;
    try {
        return kex::core::findVar(static_cast<BDS*>(instance), name, report != 0);
    } catch (...) {
        return kex::core::kNoSlot;
    }
}

extern "C" uint32_t KEX_CALL VMalloc(void* instance, uint32_t size) {
    // The heap works with offsets, and 0 means no block. A null instance or an exception therefore
    // looks like a failed allocation.
    if (!instance) return 0;
    try {
        return kex::core::heapAlloc(static_cast<BDS*>(instance), size);
    } catch (...) {
        return 0;
    }
}

extern "C" void KEX_CALL VFree(void* instance, uint32_t offset) {
    // Offset 0 is skipped before the heap is touched, so passing back the 0 of a failed VMalloc
    // does nothing.
    if (!instance || offset == 0) return;
    try {
        // There is no result to report, so an exception is swallowed silently.
        kex::core::heapFree(static_cast<BDS*>(instance), offset);
    } catch (...) {
    }
}

// ---- language core: tokens, expressions and arrays (instance = the locked record) ----------

extern "C" long KEX_CALL get_token(void* instance) {
    // 0 is the result for a null instance and for an exception.
    if (!instance) return 0;
    try {
        return kex::core::get_token(static_cast<BDS*>(instance));
    } catch (...) {
        return 0;
    }
}

extern "C" long KEX_CALL get_string_token(void* instance) {
    if (!instance) return 0;
    try {
        return kex::core::get_string_token(static_cast<BDS*>(instance));
    } catch (...) {
        return 0;
    }
}

extern "C" void KEX_CALL putback(void* instance) {
    if (!instance) return;
    try {
        // Like VFree, this gives no result, so a null instance or an exception leaves the caller
        // uninformed.
        kex::core::putback(static_cast<BDS*>(instance));
    } catch (...) {
    }
}

extern "C" long KEX_CALL ProcessSubExpression(void* instance, KexValue* result, long assignment,
                                              long throughPointer, HGLOBAL runningBuffer) {
    // A null result slot is refused before the evaluator runs, since there would be nowhere to
    // store the value.
    if (!instance || !result) return 0;
    try {
        return kex::core::ProcessSubExpression(static_cast<BDS*>(instance), result, assignment,
                                               throughPointer, runningBuffer);
    } catch (...) {
        return 0;
    }
}

extern "C" long KEX_CALL CreateMyArray(void* instance, KexValue* result, long d1, long d2, long d3,
                                       long d4, long d5, long creation, long given) {
    // -1 is the failure value here, both for a null argument and for an exception.
    if (!instance || !result) return -1;
    try {
        // creation is narrowed to 8 bits, so 257 arrives as 1.
        return kex::core::createMyArray(static_cast<BDS*>(instance), result, d1, d2, d3, d4, d5,
                                        static_cast<uint8_t>(creation), given);
    } catch (...) {
        return -1;
    }
}

// ---- services for extenders (instance = the instance's memory handle) --------------------------

extern "C" long KEX_CALL DllVarHandler(HGLOBAL instance, const char* name, KexValue* value,
                                       long size, long request) {
    try {
        // The extender services report failure as a nonzero code; an exception returns 1.
        return kex::extenders::dllVarHandler(instance, name, value, size, request);
    } catch (...) {
        return 1;
    }
}

extern "C" long KEX_CALL DllVarHandlerW(HGLOBAL instance, const WCHAR* name, KexValue* value,
                                        long size, long request) {
    try {
        // WCHAR and char16_t are both 16-bit units on Windows, so the name's characters pass
        // through unchanged.
        return kex::extenders::dllVarHandlerW(instance, reinterpret_cast<const char16_t*>(name),
                                              value, size, request);
    } catch (...) {
        return 1;
    }
}

extern "C" long KEX_CALL DllArrHandler(HGLOBAL instance, KexValue* array, long s1, long s2,
                                       long s3, long s4, long s5, KexValue* value, long size,
                                       long request) {
    try {
        // The five subscripts are packed in order, including dimensions the array may not use.
        const long subscripts[5] = {s1, s2, s3, s4, s5};
        return kex::extenders::dllArrHandler(instance, array, subscripts, value, size, request);
    } catch (...) {
        return 1;
    }
}

extern "C" long KEX_CALL DllArrayServices(HGLOBAL instance, KexValue* array, long arraySize,
                                          void* buffer, long bufferSize, long request) {
    try {
        return kex::extenders::dllArrayServices(instance, array, arraySize, buffer, bufferSize,
                                                request);
    } catch (...) {
        return 1;
    }
}

extern "C" long KEX_CALL DllArrayStringsToAnsi(HGLOBAL instance, KexValue* array, long size) {
    try {
        // The flag chooses the direction: false converts the array's strings to ANSI, true to
        // Unicode.
        return kex::extenders::dllArrayStrings(instance, array, size, false);
    } catch (...) {
        return 1;
    }
}

extern "C" long KEX_CALL DllArrayStringsToUnicode(HGLOBAL instance, KexValue* array, long size) {
    try {
        return kex::extenders::dllArrayStrings(instance, array, size, true);
    } catch (...) {
        return 1;
    }
}

extern "C" long KEX_CALL DllArraySwapElements(HGLOBAL instance, KexValue* array, long size,
                                              long i1, long i2, long i3, long i4, long i5,
                                              long j1, long j2, long j3, long j4, long j5) {
    try {
        // i and j hold the five subscripts of each of the two elements to swap.
        const long i[5] = {i1, i2, i3, i4, i5};
        const long j[5] = {j1, j2, j3, j4, j5};
        return kex::extenders::dllArraySwapElements(instance, array, size, i, j);
    } catch (...) {
        return 1;
    }
}

extern "C" long KEX_CALL DllBinaryServices(HGLOBAL instance, long value, long handle,
                                           long request) {
    try {
        return kex::extenders::dllBinaryServices(instance, value, handle, request);
    } catch (...) {
        // An exception here gives -8, unlike the 1 of the other extender services.
        return -8;
    }
}

extern "C" long KEX_CALL DllStoreErrorInfo(HGLOBAL instance, const char* text) {
    try {
        return kex::extenders::dllStoreErrorInfo(instance, text);
    } catch (...) {
        // An exception while storing the error text gives 2.
        return 2;
    }
}
