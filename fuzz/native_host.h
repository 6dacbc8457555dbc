// fuzz/native_host.h - the console host functions that kexrun offers its scripts (StdOut,
// StdErr, StdIn, StdInAtEnd), for native runs: the same rows in a host table, carried out by a
// host forwarder of the dispatcher instead of through the host callback.
#pragma once

#include <cstdio>
#include <string>

#include "builtins/dispatcher.h"
#include "core/string_heap.h"
#include "core/value.h"
#include "kex/records.h"
#include "os/posix/os_posix.h"

namespace kex::fuzz {

enum NativeHostFunction : uint32_t { kStdOut, kStdErr, kStdIn, kStdInAtEnd, kHostCount };

// Whether StdIn reads standard input; when not (fuzzing), the input is always at its end.
inline bool& hostReadsInput() {
    static bool reads = false;
    return reads;
}

inline bool& hostInputEnded() {
    static bool ended = false;
    return ended;
}

inline KexKeywordRow hostRow(uint32_t index, const char* name, uint32_t required) {
    KexKeywordRow row{};
    row.id = KEX_PARENTSTART + index;
    row.cls = KEX_KW_FUNCTION;
    row.argTypes[0] = required ? KEX_ARG_STRING : 0;
    row.signature = required;
    row.nameLength = static_cast<uint16_t>(std::char_traits<char>::length(name));
    std::snprintf(row.name, sizeof row.name, "%s", name);
    return row;
}

// The host table: rows with lower-case names, ended by a row of name length 0.
inline KexKeywordRow* nativeHostTable() {
    static KexKeywordRow table[kHostCount + 1] = {
        hostRow(kStdOut, "stdout", 1), hostRow(kStdErr, "stderr", 1), hostRow(kStdIn, "stdin", 0),
        hostRow(kStdInAtEnd, "stdinatend", 0), KexKeywordRow{}};
    return table;
}

inline bool readInputLine(std::string* line) {
    line->clear();
    if (!hostReadsInput() || hostInputEnded()) {
        hostInputEnded() = true;
        return false;
    }
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (c != '\r')
            line->push_back(static_cast<char>(c));
    }
    if (c == EOF)
        hostInputEnded() = true;
    return any;
}

// The host forwarder: text arguments arrive converted to single-byte text by the dispatcher.
inline bool nativeHostFunction(BDS* bds, int32_t id, int argc, core::Value* result,
                               core::Value* slots) {
    switch (static_cast<uint32_t>(id - KEX_PARENTSTART)) {
    case kStdOut:
    case kStdErr: {
        if (argc < 1 || !(slots[1].flags & KEX_VF_STRING)) {
            bds->err.code = 1000;
            return false;
        }
        const char* text = core::heapText(bds, slots[1].str);
        FILE* out = id - KEX_PARENTSTART == kStdOut ? stdout : stderr;
        if (os::reportsShown()) {
            std::fprintf(out, "%s\n", text);
            std::fflush(out);
        }
        core::valueInitInt(result, static_cast<int32_t>(std::char_traits<char>::length(text)));
        return true;
    }
    case kStdIn: {
        std::string line;
        readInputLine(&line);
        return core::valueInitString(bds, result, line.c_str());
    }
    case kStdInAtEnd:
        core::valueInitInt(result, hostInputEnded() ? 1 : 0);
        return true;
    default:
        bds->err.code = 1000;
        return false;
    }
}

inline void installNativeHost() {
    builtins::Forwarders forwarders;
    forwarders.host = nativeHostFunction;
    builtins::setForwarders(forwarders);
}

} // namespace kex::fuzz
