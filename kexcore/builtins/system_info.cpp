// kexcore/builtins/system_info.cpp - facts and settings of the system: DosVersion, Version,
// VersionDll, SysParamInfo, Wallpaper, and Snapshot (a picture of the screen on the clipboard).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "builtin.h"
#include "clipboard.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/instance.h"
#include "frame/version.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using sys::guarded;

constexpr uint16_t kErrRequest = text::kErrRequest; // 1809 Invalid request number
constexpr uint16_t kErrRefused = 1943;              // SysParamInfo: The system refused the request
constexpr uint16_t kErrNoWallpaper = 1944;          // Wallpaper: Bitmap file not found
constexpr uint16_t kErrWallpaper = 1945;            // Wallpaper: Unable to set the wallpaper
constexpr uint16_t kErrNoWindow = 1946;             // SnapShot: No active window
constexpr uint16_t kErrSnapshotRequest = 3206;

// DosVersion(@major | @minor): the version of the command environment: 5.50 on the NT
// family, 7.0, 7.10 and 8.0 on the three releases of the older family.
bool dosVersion(Call& c) {
    const frame::OsInfo& os = frame::osInfo();
    int major = 5, minor = 50;
    if (!os.nt) {
        major = os.consumerThird ? 8 : 7;
        minor = os.consumerSecond ? 10 : 0;
    }
    switch (c.integer(1)) {
    case 0:
        return c.returnInt(minor);
    case 1:
        return c.returnInt(major);
    default:
        return c.fail(kErrRequest);
    }
}

// Version() and VersionDll(): the version of the language run-time and of the library that
// carries it; one release of kexcore is both.
bool version(Call& c) {
    return c.returnText(frame::kLibraryVersion);
}

// ---- SysParamInfo -----------------------------------------------------------------------------

// How a system parameter request passes its value.
enum class Param {
    GetInt,    // the system writes an integer
    GetTriple, // three integers (mouse thresholds and acceleration)
    GetRect,   // a rectangle (the work area)
    GetText,   // a path (the wallpaper)
    SetUi,     // the value goes as the first parameter
    SetPv,     // the value goes in place of the pointer
    SetText,   // the value is a text
};

struct ParamRequest {
    UINT id;
    Param kind;
};

// The classic requests; 0x1000..0x103F and 0x2000..0x201F follow one rule (even: read an
// integer, odd: set a value given in place of the pointer) and need no rows.
constexpr ParamRequest kRequests[] = {
    {SPI_GETBEEP, Param::GetInt},
    {SPI_SETBEEP, Param::SetUi},
    {SPI_GETMOUSE, Param::GetTriple},
    {SPI_GETBORDER, Param::GetInt},
    {SPI_SETBORDER, Param::SetUi},
    {SPI_GETKEYBOARDSPEED, Param::GetInt},
    {SPI_SETKEYBOARDSPEED, Param::SetUi},
    {SPI_ICONHORIZONTALSPACING, Param::SetUi},
    {SPI_GETSCREENSAVETIMEOUT, Param::GetInt},
    {SPI_SETSCREENSAVETIMEOUT, Param::SetUi},
    {SPI_GETSCREENSAVEACTIVE, Param::GetInt},
    {SPI_SETSCREENSAVEACTIVE, Param::SetUi},
    {SPI_GETGRIDGRANULARITY, Param::GetInt},
    {SPI_SETGRIDGRANULARITY, Param::SetUi},
    {SPI_SETDESKWALLPAPER, Param::SetText},
    {SPI_GETKEYBOARDDELAY, Param::GetInt},
    {SPI_SETKEYBOARDDELAY, Param::SetUi},
    {SPI_ICONVERTICALSPACING, Param::SetUi},
    {SPI_GETICONTITLEWRAP, Param::GetInt},
    {SPI_SETICONTITLEWRAP, Param::SetUi},
    {SPI_GETMENUDROPALIGNMENT, Param::GetInt},
    {SPI_SETMENUDROPALIGNMENT, Param::SetUi},
    {SPI_SETDOUBLECLKWIDTH, Param::SetUi},
    {SPI_SETDOUBLECLKHEIGHT, Param::SetUi},
    {SPI_SETDOUBLECLICKTIME, Param::SetUi},
    {SPI_SETMOUSEBUTTONSWAP, Param::SetUi},
    {SPI_SETDRAGFULLWINDOWS, Param::SetUi},
    {SPI_GETDRAGFULLWINDOWS, Param::GetInt},
    {SPI_GETWORKAREA, Param::GetRect},
    {SPI_GETSHOWSOUNDS, Param::GetInt},
    {SPI_SETSHOWSOUNDS, Param::SetUi},
    {SPI_GETKEYBOARDPREF, Param::GetInt},
    {SPI_GETSCREENREADER, Param::GetInt},
    {SPI_GETFONTSMOOTHING, Param::GetInt},
    {SPI_SETFONTSMOOTHING, Param::SetUi},
    {SPI_GETLOWPOWERTIMEOUT, Param::GetInt},
    {SPI_GETPOWEROFFTIMEOUT, Param::GetInt},
    {SPI_SETLOWPOWERTIMEOUT, Param::SetUi},
    {SPI_SETPOWEROFFTIMEOUT, Param::SetUi},
    {SPI_GETLOWPOWERACTIVE, Param::GetInt},
    {SPI_GETPOWEROFFACTIVE, Param::GetInt},
    {SPI_SETCURSORS, Param::SetUi},
    {SPI_GETSNAPTODEFBUTTON, Param::GetInt},
    {SPI_SETSNAPTODEFBUTTON, Param::SetUi},
    {SPI_GETMOUSEHOVERWIDTH, Param::GetInt},
    {SPI_SETMOUSEHOVERWIDTH, Param::SetUi},
    {SPI_GETMOUSEHOVERHEIGHT, Param::GetInt},
    {SPI_SETMOUSEHOVERHEIGHT, Param::SetUi},
    {SPI_GETMOUSEHOVERTIME, Param::GetInt},
    {SPI_SETMOUSEHOVERTIME, Param::SetUi},
    {SPI_GETWHEELSCROLLLINES, Param::GetInt},
    {SPI_SETWHEELSCROLLLINES, Param::SetUi},
    {SPI_GETMENUSHOWDELAY, Param::GetInt},
    {SPI_SETMENUSHOWDELAY, Param::SetUi},
    {SPI_GETWHEELSCROLLCHARS, Param::GetInt},
    {SPI_SETWHEELSCROLLCHARS, Param::SetUi},
    {SPI_GETMOUSESPEED, Param::GetInt},
    {SPI_SETMOUSESPEED, Param::SetPv},
    {SPI_GETSCREENSAVERRUNNING, Param::GetInt},
    {SPI_GETDESKWALLPAPER, Param::GetText},
};

bool findRequest(UINT id, Param* kind) {
    if ((id >= 0x1000 && id <= 0x103F) || (id >= 0x2000 && id <= 0x201F)) {
        *kind = (id & 1) ? Param::SetPv : Param::GetInt;
        return true;
    }
    for (const ParamRequest& r : kRequests)
        if (r.id == id) {
            *kind = r.kind;
            return true;
        }
    return false;
}

bool refused(Call& c) {
    core::raiseWithDetail(c.bds, kErrRefused, "%s", sys::systemMessage(GetLastError()).c_str());
    return false;
}

// SysParamInfo(request [, value [, update]]): reads or sets a system parameter by its number.
// Reading requests return the integer (three integers, or a rectangle's left, top, right and
// bottom, separated by blanks; the wallpaper's path); setting requests take the value (a
// number, or a text for the wallpaper) and return 1. `update` is 0 (default) to change the
// running session only, 1 to keep the change, 3 to keep it and tell every window.
bool sysParamInfo(Call& c) {
    const UINT id = static_cast<UINT>(c.integer(1));
    Param kind;
    if (!findRequest(id, &kind))
        return c.fail(kErrRequest);
    const UINT update = static_cast<UINT>(text::intOr(c, 3, 0));
    const std::u16string valueText = sys::wideArg(c, 2);
    const long value = std::wcstol(sys::wide(valueText), nullptr, 0);
    switch (kind) {
    case Param::GetInt: {
        int n[4] = {}; // BOOL, UINT and int requests write the first; room to spare
        if (!SystemParametersInfoW(id, 0, n, 0))
            return refused(c);
        return c.returnInt(n[0]);
    }
    case Param::GetTriple: {
        int n[3] = {};
        if (!SystemParametersInfoW(id, 0, n, 0))
            return refused(c);
        char text[48];
        std::snprintf(text, sizeof text, "%d %d %d", n[0], n[1], n[2]);
        return c.returnText(text);
    }
    case Param::GetRect: {
        RECT r{};
        if (!SystemParametersInfoW(id, 0, &r, 0))
            return refused(c);
        char text[64];
        std::snprintf(text, sizeof text, "%ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
        return c.returnText(text);
    }
    case Param::GetText: {
        wchar_t path[MAX_PATH + 1] = {};
        if (!SystemParametersInfoW(id, MAX_PATH, path, 0))
            return refused(c);
        return sys::returnNarrow(c, sys::fromWide(path));
    }
    case Param::SetUi:
        if (!SystemParametersInfoW(id, static_cast<UINT>(value), nullptr, update))
            return refused(c);
        return c.returnInt(1);
    case Param::SetPv:
        if (!SystemParametersInfoW(id, 0, reinterpret_cast<void*>(static_cast<intptr_t>(value)),
                                   update))
            return refused(c);
        return c.returnInt(1);
    case Param::SetText: {
        std::u16string copy = valueText;
        if (!SystemParametersInfoW(id, 0, const_cast<wchar_t*>(sys::wide(copy)), update))
            return refused(c);
        return c.returnInt(1);
    }
    }
    return c.fail(kErrRequest);
}

// ---- Wallpaper --------------------------------------------------------------------------------

// Wallpaper(file, style): shows a picture on the desktop, kept for later sessions. Style 0
// centred, 1 tiled, 2 stretched, 3 fitted, 4 filled. An empty name removes the wallpaper.
bool wallpaper(Call& c) {
    struct Style {
        const wchar_t* style;
        const wchar_t* tile;
    };
    static const Style kStyles[] = {
        {L"0", L"0"}, {L"0", L"1"}, {L"2", L"0"}, {L"6", L"0"}, {L"10", L"0"}};
    const int32_t style = c.integer(2);
    if (style < 0 || style > 4)
        return c.fail(kErrRequest);
    std::u16string file = sys::wideArg(c, 1);
    if (!file.empty()) {
        wchar_t full[MAX_PATH + 1];
        const DWORD n = GetFullPathNameW(sys::wide(file), MAX_PATH + 1, full, nullptr);
        if (n == 0 || n > MAX_PATH || GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES)
            return c.fail(kErrNoWallpaper);
        file = sys::fromWide(full);
    }
    HKEY desktop;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &desktop, nullptr) == ERROR_SUCCESS) {
        const Style& s = kStyles[style];
        RegSetValueExW(desktop, L"WallpaperStyle", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(s.style),
                       static_cast<DWORD>((wcslen(s.style) + 1) * sizeof(wchar_t)));
        RegSetValueExW(desktop, L"TileWallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(s.tile),
                       static_cast<DWORD>((wcslen(s.tile) + 1) * sizeof(wchar_t)));
        RegCloseKey(desktop);
    }
    if (!SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(sys::wide(file)),
                               SPIF_UPDATEINIFILE | SPIF_SENDCHANGE)) {
        core::raiseWithDetail(c.bds, kErrWallpaper, "%s",
                              sys::systemMessage(GetLastError()).c_str());
        return false;
    }
    return c.returnInt(1);
}

// ---- Snapshot ---------------------------------------------------------------------------------

// The top-level window that owns `window` (itself when it has no parent).
HWND topLevelOf(HWND window) {
    HWND root = GetAncestor(window, GA_ROOT);
    return root ? root : window;
}

// Snapshot(request): puts a picture on the clipboard (as a bitmap): 0 the whole screen, 1 the
// client area of the active window's top-level window, 2 that whole window, 3 the client
// area of the active window, 4 the whole active window, 5 every monitor together.
bool snapshot(Call& c) {
    const int32_t request = c.integer(1);
    if (request < 0 || request > 5)
        return c.fail(kErrSnapshotRequest);
    RECT area{};
    HWND window = nullptr;
    bool client = false;
    if (request == 0) {
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    } else if (request == 5) {
        area.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        area.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        area.right = area.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        area.bottom = area.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    } else {
        window = GetForegroundWindow();
        if (!window || !IsWindow(window))
            return c.fail(kErrNoWindow);
        if (request <= 2)
            window = topLevelOf(window);
        client = request == 1 || request == 3;
        if (client) {
            GetClientRect(window, &area);
            MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&area), 2);
        } else {
            GetWindowRect(window, &area);
        }
    }
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return c.fail(kErrNoWindow);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    bool copied = false;
    if (memory && picture) {
        HGDIOBJ old = SelectObject(memory, picture);
        copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top,
                        SRCCOPY | CAPTUREBLT) != 0;
        SelectObject(memory, old);
    }
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied) {
        if (picture)
            DeleteObject(picture);
        return c.fail(text::kErrNoMemory);
    }
    clip::ClipboardOpen open(c.bds);
    if (!open.ok()) {
        DeleteObject(picture);
        return false;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_BITMAP, picture)) {
        DeleteObject(picture);
        return c.fail(clip::kErrClipboard);
    }
    return c.returnInt(1); // the clipboard owns the bitmap now
}

} // namespace

const Entry systemInfoBuiltins[] = {
    {core::kwDosVersion, guarded<dosVersion>},
    {core::kwSnapshot, guarded<snapshot>},     {core::kwSysParamInfo, guarded<sysParamInfo>},
    {core::kwVersion, guarded<version>},       {core::kwVersionDll, guarded<version>},
    {core::kwWallpaper, guarded<wallpaper>},
};
const std::size_t systemInfoBuiltinCount = sizeof systemInfoBuiltins / sizeof systemInfoBuiltins[0];

} // namespace kex::builtins
