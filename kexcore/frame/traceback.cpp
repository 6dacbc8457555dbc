// kexcore/frame/traceback.cpp - the traceback dialog "STACKINFO": the rows of the structure
// stack (formatted by the error machinery) in a list in the system's fixed font.
#include "frame/traceback.h"

#include "core/os.h"
#include "frame/errors.h"
#include "frame/messages.h"
#include "frame/module.h"
#include "resources/dialog_ids.h"

namespace kex::frame {

namespace {

constexpr unsigned kMsgOk = 120;        // "&Ok"
constexpr unsigned kMsgTraceback = 248; // "Traceback"

// One row is at most about 330 characters (a 260-character file name); 101 frames, the header
// and the <error> row fit with room to spare.
constexpr std::size_t kTracebackSize = 64 * 1024;

// Sets the caption and the OK button from the message table, then fills the list with
// tracebackLines and gives the list a horizontal scroll range as wide as its widest row, so long
// rows such as those with full file names can be scrolled to instead of being clipped.
void fillList(HWND dialog, BDS* bds) {
    char text[kLineSize];
    loadMessage(bds, kMsgTraceback, text, sizeof text);
    SetWindowTextA(dialog, text);
    loadMessage(bds, kMsgOk, text, sizeof text);
    SetDlgItemTextA(dialog, IDOK, text);

    HWND list = GetDlgItem(dialog, IDC_STACK_LIST);
    // The same stock font is set on the list and selected into a device context of the list, so
    // the measured widths match what the list actually draws.
    HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT));
    SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    HDC dc = GetDC(list);
    // The previous font is kept and selected back below, before the borrowed device context is
    // released.
    HGDIOBJ old = SelectObject(dc, font);
    LONG widest = 0;
    for (const std::string& line : tracebackLines(bds)) {
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        SIZE size{};
        GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &size);
        if (size.cx > widest) widest = size.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    // Eight pixels of margin are added to the widest row: rows measuring 300 and 512 pixels give
    // an extent of 520.
    SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
}

// WM_INITDIALOG carries the instance passed to DialogBoxParamA, and returning TRUE lets the system
// set the default focus. OK and Cancel both end the dialog, with their own id as its result.
INT_PTR stackMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* bds = reinterpret_cast<BDS*>(lParam);
        if (bds) fillList(dialog, bds);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

} // namespace

// Splits the formatted traceback at each '\n'. The length returned by formatTraceback bounds the
// scan, so the unused tail of the buffer is ignored. "a\n\nb" gives "a", "" and "b", while a
// trailing '\n' adds no empty row because start then equals length.
std::vector<std::string> tracebackLines(BDS* bds) {
    std::vector<char> text(kTracebackSize);
    const std::size_t length = formatTraceback(bds, text.data(), text.size());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && text[end] != '\n') ++end;
        lines.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    return lines;
}

// Blocks in the modal loop until the dialog ends. The themed scope object lives for that whole
// loop.
void showTraceback(BDS* bds, HWND owner) {
    if (bds->sounds) os::playSoundAlias("SystemAsterisk");
    const ThemedControlsScope themed;
    DialogBoxParamA(libraryModule(), "STACKINFO", owner, stackInfoProc,
                    reinterpret_cast<LPARAM>(bds));
}

// No exception may leave the dialog procedure. A thrown one is swallowed, and if it came while the
// dialog was being set up, the dialog is closed as cancelled rather than shown half filled.
INT_PTR CALLBACK stackInfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return stackMessage(dialog, message, wParam, lParam);
    } catch (...) {
        if (message == WM_INITDIALOG) EndDialog(dialog, IDCANCEL);
        return FALSE;
    }
}

} // namespace kex::frame
