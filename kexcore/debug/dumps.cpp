// kexcore/debug/dumps.cpp - the diagnostic dumps written into the trace on request: function
// table, variable table, keyword index, structure stack, settings file and internal
// information. Each is framed by its begin and end lines and a line of 60 asterisks.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/keywords.h"
#include "core/number_text.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "core/udf_record.h"
#include "debug/debugging.h"
#include "frame/errors.h"

namespace kex::debug {

namespace {

// Variable values of the form slot plus this base are tagged as binary buffers in the variable
// dump, but only when the slot lies in 0..kHandleSlots-1 and bds->handles holds an entry there;
// for example 987661 gives slot 2.
constexpr int32_t kBufferHandleBase = 987659; // binary buffer handles: slot + this
// The settings file dump reads at most 1,048,576 bytes, so the rest of a larger file is left out.
constexpr uint32_t kSettingsFileLimit = 1u << 20;

// Shared ending of the dumps: the given end line, a blank line, a rule of 60 asterisks and another
// blank line. dumpKeywordIndex writes the same closing lines itself, because its text carries its
// own end line.
void closeDump(BDS* bds, const char* endLine) {
    traceLine(bds, endLine);
    traceLine(bds, "");
    traceLine(bds, std::string(60, '*').c_str());
    traceLine(bds, "");
}

void writeRow(BDS* bds, const KexKeywordRow& row) {
    // The name field is copied into a buffer one byte longer and terminated, so that %s cannot
    // read past the fixed field.
    char name[sizeof row.name + 1];
    std::memcpy(name, row.name, sizeof row.name);
    name[sizeof row.name] = 0;
    char line[160];
    // argTypes[1] is printed before argTypes[0], each as 8 hex digits, so the pair reads as one
    // 16-digit number with the second word high.
    std::snprintf(
        line, sizeof line, "%4d,  %d,  %08lX%08lX,  %8lX,  %2d,  %s", static_cast<int>(row.id),
        static_cast<int>(row.cls), static_cast<unsigned long>(row.argTypes[1]),
        static_cast<unsigned long>(row.argTypes[0]), static_cast<unsigned long>(row.signature),
        static_cast<int>(row.nameLength), name);
    traceLine(bds, line);
}

// The value column of the variable table dump.
std::string variableText(BDS* bds, const KexVariable& v) {
    // Flags are tested in a fixed order: name only, array, variant, then integer, float, string
    // and wide. A variable with several bits set shows the first that matches.
    const uint32_t flags = v.flags;
    if (flags & KEX_VF_NAMEONLY)
        return "<uninitialized>";
    if (flags & KEX_VF_ARRAY)
        return "<array>";
    if (flags & KEX_VF_VARIANT)
        return "<complex data type>";
    if (flags & KEX_VF_INT) {
        // Subtracting the base maps a handle value back to its slot. A value below the base gives
        // a negative slot and prints as a plain number, as does a slot whose entry in bds->handles
        // is empty.
        const int32_t slot = v.ival - kBufferHandleBase;
        if (slot >= 0 && slot < kHandleSlots && bds->handles[slot])
            return std::to_string(v.ival) + "  <binary buffer>";
        return std::to_string(v.ival);
    }
    if (flags & KEX_VF_FLOAT) {
        char number[64];
        // Formatted with the run's decimals setting; a conversion that fails prints NAN.
        if (!core::floatToText(v.fval, bds->decimals, number, sizeof number))
            return "NAN";
        return number;
    }
    // A string flag with no heap reference falls through to the empty text below instead of
    // reading the heap.
    if ((flags & KEX_VF_STRING) && v.str)
        return core::heapText(bds, v.str);
    if ((flags & KEX_VF_WIDE) && v.wstr) {
        char text[kLineSize];
        // Converts through the run's code page into a line-sized buffer. A failed or empty
        // conversion leaves an empty text, and the last byte is forced to zero so that a full
        // buffer is still terminated.
        if (os::wideToMultiByte(bds->codePage, core::heapWide(bds, v.wstr), -1, text,
                                sizeof text) <= 0)
            text[0] = 0;
        text[sizeof text - 1] = 0;
        return text;
    }
    if (flags & (KEX_VF_STRING | KEX_VF_WIDE))
        return "";
    return "<undefined>";
}

void internalHeap(BDS* bds) {
    char line[160];
    std::snprintf(line, sizeof line, "String heap: committed %lu, reserved %lu, end marker %lu",
                  static_cast<unsigned long>(bds->heap.committed),
                  static_cast<unsigned long>(bds->heap.reserved),
                  static_cast<unsigned long>(bds->heap.endMarker));
    traceLine(bds, line);
    // Zeroed so that a failing check that gives no reason still yields a terminated text after the
    // prefix. The concatenated temporary lives to the end of the full expression, so its c_str
    // stays valid during traceLine.
    char why[256] = {};
    traceLine(bds, core::heapCheck(bds, why, sizeof why)
                       ? "String heap check: okay"
                       : (std::string("String heap check: ") + why).c_str());
}

void internalFunctions(BDS* bds) {
    traceLine(bds, ("User-defined functions: " + std::to_string(bds->udfCount)).c_str());
    // The loop is also bounded by kMaxUdfs, and empty slots are skipped, so the list can have
    // fewer lines than the count printed above.
    for (int32_t i = 0; i < bds->udfCount && i < kMaxUdfs; ++i) {
        const auto* record = static_cast<const core::UdfRecord*>(bds->udfs[i]);
        if (!record)
            continue;
        char line[kPathSize + 96];
        std::snprintf(line, sizeof line, "  %s (%u parameters%s) in %s", record->name,
                      static_cast<unsigned>(record->paramCount),
                      record->subroutine ? ", subroutine" : "", record->definingFile);
        traceLine(bds, line);
    }
}

void internalResources(BDS* bds) {
    int files = 0, buffers = 0, libraries = 0;
    for (Handle h : bds->files)
        files += h != nullptr;
    for (Handle h : bds->handles)
        buffers += h != nullptr;
    for (Handle h : bds->smallHandles)
        libraries += h != nullptr;
    char line[160];
    std::snprintf(line, sizeof line, "Open files: %d, binary buffers: %d, libraries: %d", files,
                  buffers, libraries);
    traceLine(bds, line);
}

void internalExtenders(BDS* bds) {
    traceLine(bds, ("Extenders: " + std::to_string(bds->extenderCount) +
                    ", function rows: " + std::to_string(bds->nNextExtEntry))
                       .c_str());
    for (const auto& extender : bds->extenders) {
        if (!extender.module)
            continue;
        char path[MAX_PATH] = {};
        GetModuleFileNameA(static_cast<HMODULE>(extender.module), path, MAX_PATH);
        traceLine(bds, ("  " + std::string(path)).c_str());
    }
}

void internalRun(BDS* bds) {
    char line[kPathSize + 160];
    std::snprintf(line, sizeof line,
                  "Script: %s, structure depth %ld, function calls %ld, script calls %u, "
                  "error mode %ld, last error %u",
                  bds->scriptPath, static_cast<long>(bds->depth),
                  static_cast<long>(bds->functionDepth), static_cast<unsigned>(bds->callDepth),
                  static_cast<long>(bds->err.mode), static_cast<unsigned>(bds->err.lastError));
    traceLine(bds, line);
}

} // namespace

// Built-in rows come first, all NKEYTOKENS of them. Then come the extender rows in use, at most
// kMaxExtenderRows even when nNextExtEntry is larger.
void dumpFunctionTable(BDS* bds) {
    traceLine(bds, "---------- Begin function table dump ----------");
    for (int32_t i = 0; i < core::NKEYTOKENS; ++i)
        writeRow(bds, core::keywordRows[i]);
    traceLine(bds, "------------------ Extenders ------------------");
    for (int32_t i = 0; i < bds->nNextExtEntry && i < core::kMaxExtenderRows; ++i)
        writeRow(bds, core::extenderRows[i]);
    closeDump(bds, "----------- End function table dump -----------");
}

void dumpVariableTable(BDS* bds) {
    traceLine(bds, "---------- Begin variable table dump ----------");
    // Slot 0 is never listed. The loop stops at the smaller of varCount and varCapacity, and slots
    // with no flags or no name are skipped.
    for (uint16_t slot = 1; slot < bds->varCount && slot < bds->varCapacity; ++slot) {
        const KexVariable& v = bds->vars[slot];
        if (v.flags == 0 || !v.name[0])
            continue;
        char name[KEX_VARNAME_MAX + 1];
        std::memcpy(name, v.name, sizeof name);
        name[KEX_VARNAME_MAX] = 0;
        const std::string value = variableText(bds, v);
        // The name is padded to 13 columns before two spaces and the value, so that short names
        // line up; "abc" is followed by 12 blanks.
        std::string line(name);
        if (line.size() < 13)
            line.append(13 - line.size(), ' ');
        line += "  " + value;
        traceLine(bds, line.c_str());
    }
    closeDump(bds, "----------- End variable table dump -----------");
}

void dumpStructureStack(BDS* bds) {
    traceLine(bds, "---------- Begin structure stack dump ----------");
    char lineText[kLineSize];
    // Lists the frames from the bottom of the stack, numbered from 1, as index, type, line, source
    // text and file separated by tabs.
    for (int32_t i = 0; i < bds->depth; ++i) {
        const StructFrame& frame = bds->stack[i];
        frame::SourceLine where{};
        // Reset for each frame, so that a frame that cannot be located does not repeat the
        // previous frame's text; its file column is emptied as well.
        lineText[0] = 0;
        if (!frame::locateFrame(bds, frame, &where, lineText))
            where.file[0] = 0;
        char type[20];
        char line[2 * kLineSize];
        std::snprintf(line, sizeof line, "%d\t%s\t%ld\t%s\t%s", static_cast<int>(i + 1),
                      frame::frameType(frame, type, sizeof type), static_cast<long>(where.line),
                      lineText, where.file);
        traceLine(bds, line);
    }
    closeDump(bds, "-------- End structure stack dump --------");
}

void dumpKeywordIndex(BDS* bds) {
    char text[kLineSize + 640];
    // A run with no loaded program text scans an empty string.
    const char* scan = bds->tok.prog ? bds->tok.prog : "";
    const uint32_t length = core::formatKeywordDump(bds, scan, text, sizeof text);
    // The dump brings its own line breaks; its end line is followed by the closing rule.
    std::string body(text, length);
    // Trailing line ends are removed because traceLine adds its own, and a leading CRLF is dropped
    // so that the dump does not start with a blank line.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    if (!body.empty() && body.compare(0, 2, "\r\n") == 0)
        body.erase(0, 2);
    traceLine(bds, body.c_str());
    traceLine(bds, "");
    traceLine(bds, std::string(60, '*').c_str());
    traceLine(bds, "");
}

void dumpSettingsFile(BDS* bds) {
    traceLine(bds, "---------- Begin QUORVANE.INI dump ----------");
    char path[MAX_PATH + 1];
    os::settingsFilePath(path, sizeof path);
    // Opened for reading with write sharing, so the file can still be dumped while another handle
    // has it open for writing.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        traceLine(bds, "<File not found>");
    } else {
        DWORD size = GetFileSize(file, nullptr);
        if (size == INVALID_FILE_SIZE) {
            traceLine(bds, "<Error reading file>");
        } else {
            if (size > kSettingsFileLimit)
                size = kSettingsFileLimit;
            // One byte more than the read size, to hold the terminator written after the bytes
            // actually read.
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size + 1);
            char* text = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
            if (!text) {
                traceLine(bds, "<Unable to allocate or lock memory>");
            } else {
                DWORD got = 0;
                if (!ReadFile(file, text, size, &got, nullptr)) {
                    traceLine(bds, "<Error reading file>");
                } else {
                    // ReadFile may deliver fewer bytes than asked, so only `got` bytes are kept.
                    // Trailing line ends are stripped because traceLine adds one.
                    text[got] = 0;
                    std::string body(text, got);
                    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
                        body.pop_back();
                    traceLine(bds, body.c_str());
                }
                GlobalUnlock(block);
            }
            // The block is freed whenever it was allocated, including when locking it failed.
            if (block)
                GlobalFree(block);
        }
        CloseHandle(file);
    }
    closeDump(bds, "----------- End QUORVANE.INI dump -----------");
}

void dumpInternal(BDS* bds, const char* parameter) {
    // The parameter is lowered in ASCII only, and an empty one or "all" selects every section. An
    // unknown one writes a single line with no begin or end framing. Sections always come in the
    // order run, heap, functions, resources, extenders; for example HEAP selects only the heap
    // lines.
    const std::string which = parameter ? parameter : "";
    std::string lower;
    for (char c : which)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const bool all = lower.empty() || lower == "all";
    const bool known = all || lower == "heap" || lower == "functions" || lower == "resources" ||
                       lower == "extenders" || lower == "run";
    if (!known) {
        char line[kLineSize];
        std::snprintf(line, sizeof line, "Invalid param: %s", which.c_str());
        traceLine(bds, line);
        return;
    }
    traceLine(bds, "---------- Begin internal info dump -----------");
    if (all || lower == "run")
        internalRun(bds);
    if (all || lower == "heap")
        internalHeap(bds);
    if (all || lower == "functions")
        internalFunctions(bds);
    if (all || lower == "resources")
        internalResources(bds);
    if (all || lower == "extenders")
        internalExtenders(bds);
    closeDump(bds, "----------- End internal info dump ------------");
}

} // namespace kex::debug
