// kexcore/builtins/file_warn.cpp - the replace confirmation dialog "FILEWARN": the existing file
// and the new one with their sizes and dates, and the eight answers of the copy engine.
#include "file_warn.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>

#include "core/os.h"
#include "file_util.h"
#include "frame/instance.h"
#include "frame/module.h"
#include "os/late_binding.h"
#include "resources/file_dialog_ids.h"
#include "time_format.h"
#include "window_names.h"

namespace kex::builtins::files {

namespace {

// Carries the dialog's inputs through the LPARAM of DialogBoxParamW. It lives on askReplace's
// stack, so its pointers stay valid only while the modal dialog runs.
struct WarnState {
    BDS* bds;
    const Path* target;
    const Path* source;
};

// "12,345 bytes  date time" of a file, "" when it cannot be read.
Path detailsOf(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    QuietErrors quiet;
    // When the attributes cannot be read, for example because the file is missing or access is
    // denied, an empty Path is returned and the info line stays blank.
    if (!GetFileAttributesExW(w(path), GetFileExInfoStandard, &data)) return Path();
    // Joins the two 32-bit halves of the size; for example, high 1 and low 0x10 give 4294967312
    // bytes.
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    FILETIME local;
    SYSTEMTIME when;
    // The last-write time is stored in UTC; converting it to local time first makes the shown date
    // match the user's clock.
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &when);
    const std::string date = localeDateTime(when);
    char text[128];
    std::snprintf(text, sizeof text, "%llu bytes   %s", static_cast<unsigned long long>(size),
                  date.c_str());
    Path out;
    // Widens each byte to one code unit. The unsigned char cast keeps bytes above 0x7F from
    // turning into negative values.
    for (const char* c = text; *c; ++c) out += static_cast<unsigned char>(*c);
    return out;
}

// Shows a path in a static control, shortened with "..." to the control's width.
void setPathText(HWND dialog, int id, const Path& path) {
    HWND control = GetDlgItem(dialog, id);
    wchar_t shown[MAX_PATH * 4];
    // Truncates the path to the buffer and leaves room for the terminator; a 2000-unit path keeps
    // 1039 units.
    const std::size_t n = path.size() < MAX_PATH * 4 - 1 ? path.size() : MAX_PATH * 4 - 1;
    std::copy(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n), shown);
    shown[n] = 0;
    // Resolved at run time and may be null. In that case the path is shown uncompacted.
    auto compact =
        os::late::entry<decltype(&PathCompactPathW)>(os::late::kPathCompactPathW);
    RECT r{};
    GetClientRect(control, &r);
    HDC dc = GetDC(control);
    // Compaction runs only for paths shorter than MAX_PATH, the buffer size PathCompactPathW works
    // within. Longer paths are shown as they were truncated above.
    if (dc && compact && n < MAX_PATH) {
        // Measuring with the control's own font makes the fitted width match what the control
        // actually draws.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
        compact(dc, shown, static_cast<UINT>(r.right - r.left));
        SelectObject(dc, old);
    }
    if (dc) ReleaseDC(control, dc);
    SetWindowTextW(control, shown);
}

// The try/catch keeps exceptions from escaping through the dialog procedure into system code. Any
// exception ends the dialog with IDCANCEL, which askReplace maps to Cancel.
INT_PTR CALLBACK fileWarnProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        switch (message) {
        case WM_INITDIALOG: {
            // For WM_INITDIALOG, lParam is the WarnState pointer that askReplace passed to
            // DialogBoxParamW.
            const auto* state = reinterpret_cast<const WarnState*>(lParam);
            setPathText(dialog, IDC_WARN_TARGET, *state->target);
            SetDlgItemTextW(dialog, IDC_WARN_TARGET_INFO, w(detailsOf(*state->target)));
            setPathText(dialog, IDC_WARN_SOURCE, *state->source);
            SetDlgItemTextW(dialog, IDC_WARN_SOURCE_INFO, w(detailsOf(*state->source)));
            windows::bringToForeground(state->bds, dialog, windows::ForegroundFor::Own);
            // Returning TRUE lets the system give the default control the focus.
            return TRUE;
        }
        case WM_COMMAND: {
            const int item = LOWORD(wParam);
            // Only the answer buttons and IDCANCEL (which Esc and the close box also send) end the
            // dialog, with the button id as its result. The range test relies on the answer ids
            // being contiguous from IDC_WARN_OVERWRITE to IDC_WARN_OLDER_ALL.
            if ((item >= IDC_WARN_OVERWRITE && item <= IDC_WARN_OLDER_ALL) || item == IDCANCEL)
                EndDialog(dialog, item);
            return TRUE;
        }
        // Returning FALSE leaves every other message to the default dialog handling.
        default: return FALSE;
        }
    } catch (...) {
        EndDialog(dialog, IDCANCEL);
        return FALSE;
    }
}

} // namespace

ReplaceAnswer askReplace(BDS* bds, const Path& target, const Path& source) {
    const auto& entries = frame::systemEntries();
    // When that system entry is present, it is called with FALSE before the dialog appears, so
    // blocked input cannot keep the user from answering.
    if (entries.blockInput)
        reinterpret_cast<BOOL(WINAPI*)(BOOL)>(reinterpret_cast<void*>(entries.blockInput))(FALSE);
    if (bds->sounds) os::playSoundAlias("SystemExclamation");
    WarnState state{bds, &target, &source};
    HWND owner = windows::ownMainWindow(bds);
    // A handle to a window that no longer exists is dropped, so the dialog is shown without an
    // owner instead of with an invalid one.
    if (owner && !IsWindow(owner)) owner = nullptr;
    // Blocks until fileWarnProc calls EndDialog. It returns -1 when the dialog cannot be created.
    const INT_PTR item = DialogBoxParamW(frame::libraryModule(), L"FILEWARN", owner, fileWarnProc,
                                         reinterpret_cast<LPARAM>(&state));
    switch (item) {
    case IDC_WARN_OVERWRITE: return ReplaceAnswer::Overwrite;
    case IDC_WARN_OVERWRITE_ALL: return ReplaceAnswer::OverwriteAll;
    case IDC_WARN_SKIP: return ReplaceAnswer::Skip;
    case IDC_WARN_NEWER: return ReplaceAnswer::Newer;
    case IDC_WARN_NEWER_ALL: return ReplaceAnswer::NewerAll;
    case IDC_WARN_OLDER: return ReplaceAnswer::Older;
    case IDC_WARN_OLDER_ALL: return ReplaceAnswer::OlderAll;
    // Covers IDCANCEL, and -1 or 0 when the dialog failed.
    default: return ReplaceAnswer::Cancel;
    }
}

} // namespace kex::builtins::files
