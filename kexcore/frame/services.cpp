// kexcore/frame/services.cpp - DLLServices: the numbered services a host (or an extender, through
// its call context) uses between and during runs; and the command-line parameter variables.
#include "frame/services.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_detail.h"
#include "core/keywords.h"
#include "core/number_text.h"
#include "core/string_heap.h"
#include "core/value.h"
#include "core/variables.h"
#include "debug/debugging.h"
#include "frame/error_box.h"
#include "frame/instance.h"
#include "kex/kexhost.h"

namespace kex::frame {

namespace {

constexpr unsigned kHighestService = 53;

// Copies a host text into a fixed field; false (nothing changed) when it does not fit.
bool storeText(char* field, std::size_t fieldSize, const void* text) {
    const auto* source = static_cast<const char*>(text);
    const std::size_t length = std::strlen(source);
    if (length >= fieldSize) return false;
    std::memcpy(field, source, length + 1);
    return true;
}

long serviceParameters(BDS* bds, void* ansi, void* wide) {
    int count;
    if (ansi)
        count = setParameters(bds, static_cast<const char*>(ansi));
    else if (wide)
        count = setParametersW(bds, static_cast<const char16_t*>(wide));
    else
        return 0;
    return count < 0 ? 0 : count;
}

long serviceReadVariable(BDS* bds, void* name, void* out, long size) {
    if (!name || !out || size <= 0) return 0;
    auto* text = static_cast<char*>(out);
    text[0] = 0;
    return core::varValueText(bds, static_cast<const char*>(name), text,
                              static_cast<uint32_t>(size))
               ? 1
               : 0;
}

long serviceVariableRecords(BDS* bds, long number, long extra) {
    if (number == 1) return bds->varCount;
    if (number == 2 && extra >= 0 && extra < bds->varCapacity)
        return static_cast<long>(reinterpret_cast<uintptr_t>(bds->vars + extra));
    return 0;
}

long dispatch(BDS* bds, unsigned service, void* arg1, void* arg2, long number, long extra) {
    switch (service) {
    case KEX_SVC_HOST_TEXTS:
        if (arg1 && !storeText(bds->hostText1, sizeof bds->hostText1, arg1)) return 0;
        if (arg2 && !storeText(bds->hostText2, sizeof bds->hostText2, arg2)) return 0;
        return 1;

    case KEX_SVC_SET_VARIABLE: {
        if (!arg1 || !arg2) return 0;
        VariableTableLock table(bds);
        if (!table) return 0;
        return core::varSetText(bds, static_cast<const char*>(arg1),
                                static_cast<const char*>(arg2))
                   ? 1
                   : 0;
    }
    case KEX_SVC_GET_VARIABLE: {
        VariableTableLock table(bds);
        if (!table) return 0;
        return serviceReadVariable(bds, arg1, arg2, number);
    }
    case KEX_SVC_HOOK_FLAGS: {
        const uint32_t previous = bds->hookFlags;
        bds->hookFlags = static_cast<uint32_t>(number);
        return static_cast<long>(previous);
    }
    case KEX_SVC_LAST_ERROR: return bds->err.lastRunError;
    case KEX_SVC_LAST_RESULT: return bds->err.lastRunResult;
    case KEX_SVC_STOP_OFFSET: return static_cast<long>(bds->err.stopOffset);
    case KEX_SVC_TERMINATE:
        bds->terminateMessage = number;
        bds->terminate = 1;
        return 1;

    case KEX_SVC_PARAMETERS: {
        VariableTableLock table(bds);
        if (!table) return 0;
        return serviceParameters(bds, arg1, arg2);
    }
    case KEX_SVC_NO_DIALOGS: {
        const long previous = bds->noDialogs;
        if (arg1 && *static_cast<const char*>(arg1) &&
            !storeText(bds->noDialogText, sizeof bds->noDialogText, arg1))
            return 0;
        if (number == 0 || number == 1) bds->noDialogs = number;
        return previous;
    }
    case KEX_SVC_VARIABLE_RECORDS: {
        VariableTableLock table(bds);
        if (!table) return 0;
        return serviceVariableRecords(bds, number, extra);
    }
    case KEX_SVC_SUPPORT_BUTTON: {
        const long previous = bds->supportButton;
        if (arg1 && *static_cast<const char*>(arg1) &&
            !storeText(bds->supportAddress, sizeof bds->supportAddress, arg1))
            return 0;
        if (number == 0 || number == 1) bds->supportButton = number;
        return previous;
    }
    case KEX_SVC_UNCOMPRESS:
        return uncompressBuffer(static_cast<unsigned char*>(arg1), number, extra);

    case KEX_SVC_TERMINATE_STATE: return bds->terminate;

    case KEX_SVC_PREPROCESS_FLAGS: {
        const long previous = static_cast<long>(bds->preprocessFlags);
        if (number >= 0 && number <= 3) bds->preprocessFlags = static_cast<uint32_t>(number);
        return previous;
    }
    case KEX_SVC_SCRIPT_PATH:
        if (!arg1) return 0;
        return storeText(bds->scriptPath, sizeof bds->scriptPath, arg1) ? 1 : 0;

    case KEX_SVC_NEW_STRING:
        if (!arg1) return 0;
        return static_cast<long>(core::heapNewString(bds, static_cast<const char*>(arg1)));

    case KEX_SVC_MAIN_WINDOW:
        return static_cast<long>(reinterpret_cast<uintptr_t>(bds->mainWindow));

    case KEX_SVC_CONSOLE_ERRORS: {
        const long previous = bds->err.consoleErrors;
        if (number == 0 || number == 1) bds->err.consoleErrors = number;
        return previous;
    }

    case KEX_SVC_DEBUG:
        if (number == 1 || number == 2) {
            if (!debug::startTrace(bds, static_cast<const char*>(arg1), number)) {
                bds->err.code = 0;
                return 0;
            }
        }
        if (extra == 1) debug::setStepping(bds, 1);
        return 1;

    case KEX_SVC_CHECK: {
        if (!arg1) return 0;
        void* const savedCallback = bds->hostCallback;
        KexKeywordRow* const savedTable = bds->hostTable;
        bds->hostTable = static_cast<KexKeywordRow*>(arg2);
        bds->hostCallback = reinterpret_cast<void*>(extra);
        ++bds->nameGeneration; // look-ups see this host table
        const int problems = debug::checkScript(bds, static_cast<const char*>(arg1));
        bds->hostTable = savedTable;
        bds->hostCallback = savedCallback;
        ++bds->nameGeneration;
        return problems;
    }

    case KEX_SVC_FUNCTIONS_ONOFF: {
        // arg1: the names; the first character of arg2 separates them.
        if (!arg1 || !arg2 || !*static_cast<const char*>(arg2)) return 0;
        return core::switchFunctions(static_cast<const char*>(arg1),
                                     *static_cast<const char*>(arg2), number);
    }
    // A detail message for the current error: the text of arg1 (or, when arg1 is null, the
    // wide text of arg2) joins the pending detail text that the error box shows.
    case KEX_SVC_ERROR_DETAIL:
        if (arg1) {
            if (!*static_cast<const char*>(arg1)) return 0;
            core::appendErrorDetail(bds, static_cast<const char*>(arg1));
            return 1;
        }
        return appendErrorDetailWide(bds, static_cast<const char16_t*>(arg2)) ? 1 : 0;

    default:
        // Services this library does not offer (8 to 10, 12 to 22, 25 to 28, 31, 32, 34 to 36,
        // 38, 41, 43 to 46, 52, 53) and numbers above kHighestService.
        return 0;
    }
}

} // namespace

long dllServices(HGLOBAL instance, DWORD service, void* arg1, void* arg2, long number,
                 long extra) {
    InstanceLock bds(instance);
    if (!bds) return 0;
    const unsigned serviceNumber = service & 0xFFFF;
    if (serviceNumber > kHighestService) return 0;
    // A service that works on variables or strings leaves the run's error state as it found
    // it: a failed look-up made for the host must not surface as an error of the next
    // statement. The others never touch it, which matters for service 7, called from another
    // thread of the host while the run goes on.
    const bool keepsErrorState = serviceNumber == KEX_SVC_SET_VARIABLE ||
                                 serviceNumber == KEX_SVC_GET_VARIABLE ||
                                 serviceNumber == KEX_SVC_PARAMETERS ||
                                 serviceNumber == KEX_SVC_FUNCTIONS_ONOFF ||
                                 serviceNumber == KEX_SVC_NEW_STRING;
    const uint16_t savedError = bds->err.code;
    const long result = dispatch(bds.get(), serviceNumber, arg1, arg2, number, extra);
    if (keepsErrorState) bds->err.code = savedError;
    return result;
}

} // namespace kex::frame
