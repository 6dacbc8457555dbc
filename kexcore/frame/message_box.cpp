// kexcore/frame/message_box.cpp - the interpreter's own message boxes, their log and background
// mode.
#include "message_box.h"

#include "frame/module.h"

#include <cstdio>
#include <string>

namespace kex::frame {

namespace {

// Appends one entry: a header line with the date, the time and the title of the main window,
// then the box's title and text, and a separator.
void appendToLog(BDS* bds, const char* text, const char* caption) {
    const char* path = bds->settings.messageLog;
    if (!path[0]) return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    char title[256] = {};
    if (bds->mainWindow) GetWindowTextA(static_cast<HWND>(bds->mainWindow), title, sizeof title);
    char header[320];
    std::snprintf(header, sizeof header, "%02d/%02d/%02d  %02d:%02d:%02d  %s", st.wMonth, st.wDay,
                  st.wYear % 100, st.wHour, st.wMinute, st.wSecond, title);
    const std::string entry = std::string(header) + "\r\n\r\n" + (caption ? caption : "") +
                              "\r\n\r\n" + (text ? text : "") + "\r\n" + "\r\n<HR>\r\n\r\n";
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return; // the log is a courtesy: the box still counts
    DWORD written = 0;
    WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
    CloseHandle(file);
}

int firstButton(UINT style) {
    switch (style & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    case MB_CANCELTRYCONTINUE: return IDCANCEL;
    default: return IDOK;
    }
}

} // namespace

int interpreterMessageBox(BDS* bds, HWND owner, const char* text, const char* caption,
                          UINT style) {
    appendToLog(bds, text, caption);
    if (bds->settings.background) return firstButton(style);
    const ThemedControlsScope themed;
    return MessageBoxA(owner, text, caption, style);
}

} // namespace kex::frame
