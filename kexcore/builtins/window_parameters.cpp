// kexcore/builtins/window_parameters.cpp - the system's user-interface parameters and facts:
// WinParmGet and WinParmSet (the system parameters, numbered as the operating system numbers
// them), WinResources (memory) and WinConfig (processor and mode flags).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/os.h"
#include "families.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrParmRequest = 3198;
constexpr uint16_t kErrParmValue = 3297;
constexpr uint16_t kErrParmUpdate = 3298;
constexpr uint16_t kErrResourcesRequest = 3197;
constexpr uint16_t kErrResourcesUnit = 3299;

// How a parameter travels: its number's form of the value.
enum class Form {
    PointerInt,  // GET: pvParam points at an int / BOOL / UINT
    Triple,      // GET/SET: three ints ("a b c"), pvParam
    Rect,        // GET/SET: a rectangle ("left top right bottom"), pvParam
    Text,        // GET: a path into pvParam; SET: pvParam is the text
    SpacingGet,  // GET of the icon spacings: the value comes back in pvParam, uiParam 0
    UiValue,     // SET: the value in uiParam
    PointerValue // SET: the value itself in pvParam
};

struct Parameter {
    UINT code;
    Form form;
};

// The parameters that WinParmGet reads.
constexpr Parameter kGettable[] = {
    {SPI_GETBEEP, Form::PointerInt},
    {SPI_GETMOUSE, Form::Triple},
    {SPI_GETBORDER, Form::PointerInt},
    {SPI_GETKEYBOARDSPEED, Form::PointerInt},
    {SPI_ICONHORIZONTALSPACING, Form::SpacingGet},
    {SPI_GETSCREENSAVETIMEOUT, Form::PointerInt},
    {SPI_GETSCREENSAVEACTIVE, Form::PointerInt},
    {SPI_GETGRIDGRANULARITY, Form::PointerInt},
    {SPI_GETKEYBOARDDELAY, Form::PointerInt},
    {SPI_ICONVERTICALSPACING, Form::SpacingGet},
    {SPI_GETICONTITLEWRAP, Form::PointerInt},
    {SPI_GETMENUDROPALIGNMENT, Form::PointerInt},
    {SPI_GETFASTTASKSWITCH, Form::PointerInt},
    {SPI_GETDRAGFULLWINDOWS, Form::PointerInt},
    {SPI_GETWORKAREA, Form::Rect},
    {SPI_GETSHOWSOUNDS, Form::PointerInt},
    {SPI_GETKEYBOARDPREF, Form::PointerInt},
    {SPI_GETSCREENREADER, Form::PointerInt},
    {SPI_GETFONTSMOOTHING, Form::PointerInt},
    {SPI_GETLOWPOWERACTIVE, Form::PointerInt},
    {SPI_GETPOWEROFFACTIVE, Form::PointerInt},
    {SPI_GETMOUSETRAILS, Form::PointerInt},
    {SPI_GETSNAPTODEFBUTTON, Form::PointerInt},
    {SPI_GETMOUSEHOVERWIDTH, Form::PointerInt},
    {SPI_GETMOUSEHOVERHEIGHT, Form::PointerInt},
    {SPI_GETMOUSEHOVERTIME, Form::PointerInt},
    {SPI_GETWHEELSCROLLLINES, Form::PointerInt},
    {SPI_GETMENUSHOWDELAY, Form::PointerInt},
    {SPI_GETMOUSESPEED, Form::PointerInt},
    {SPI_GETSCREENSAVERRUNNING, Form::PointerInt},
    {SPI_GETDESKWALLPAPER, Form::Text},
    {SPI_GETACTIVEWINDOWTRACKING, Form::PointerInt},
    {SPI_GETMENUANIMATION, Form::PointerInt},
    {SPI_GETCOMBOBOXANIMATION, Form::PointerInt},
    {SPI_GETLISTBOXSMOOTHSCROLLING, Form::PointerInt},
    {SPI_GETGRADIENTCAPTIONS, Form::PointerInt},
    {SPI_GETKEYBOARDCUES, Form::PointerInt},
    {SPI_GETHOTTRACKING, Form::PointerInt},
    {SPI_GETMENUFADE, Form::PointerInt},
    {SPI_GETSELECTIONFADE, Form::PointerInt},
    {SPI_GETTOOLTIPANIMATION, Form::PointerInt},
    {SPI_GETTOOLTIPFADE, Form::PointerInt},
    {SPI_GETCURSORSHADOW, Form::PointerInt},
    {SPI_GETUIEFFECTS, Form::PointerInt},
    {SPI_GETFOREGROUNDLOCKTIMEOUT, Form::PointerInt},
    {SPI_GETACTIVEWNDTRKTIMEOUT, Form::PointerInt},
    {SPI_GETFOREGROUNDFLASHCOUNT, Form::PointerInt},
    {SPI_GETCARETWIDTH, Form::PointerInt},
};

// The parameters that WinParmSet changes.
constexpr Parameter kSettable[] = {
    {SPI_SETBEEP, Form::UiValue},
    {SPI_SETMOUSE, Form::Triple},
    {SPI_SETBORDER, Form::UiValue},
    {SPI_SETKEYBOARDSPEED, Form::UiValue},
    {SPI_SETSCREENSAVETIMEOUT, Form::UiValue},
    {SPI_SETSCREENSAVEACTIVE, Form::UiValue},
    {SPI_SETGRIDGRANULARITY, Form::UiValue},
    {SPI_SETDESKWALLPAPER, Form::Text},
    {SPI_SETKEYBOARDDELAY, Form::UiValue},
    {SPI_SETICONTITLEWRAP, Form::UiValue},
    {SPI_SETMENUDROPALIGNMENT, Form::UiValue},
    {SPI_SETDOUBLECLKWIDTH, Form::UiValue},
    {SPI_SETDOUBLECLKHEIGHT, Form::UiValue},
    {SPI_SETDOUBLECLICKTIME, Form::UiValue},
    {SPI_SETMOUSEBUTTONSWAP, Form::UiValue},
    {SPI_SETFASTTASKSWITCH, Form::UiValue},
    {SPI_SETDRAGFULLWINDOWS, Form::UiValue},
    {SPI_SETWORKAREA, Form::Rect},
    {SPI_SETSHOWSOUNDS, Form::UiValue},
    {SPI_SETKEYBOARDPREF, Form::UiValue},
    {SPI_SETSCREENREADER, Form::UiValue},
    {SPI_SETFONTSMOOTHING, Form::UiValue},
    {SPI_SETLOWPOWERACTIVE, Form::UiValue},
    {SPI_SETPOWEROFFACTIVE, Form::UiValue},
    {SPI_SETMOUSETRAILS, Form::UiValue},
    {SPI_SETSNAPTODEFBUTTON, Form::UiValue},
    {SPI_SETMOUSEHOVERWIDTH, Form::UiValue},
    {SPI_SETMOUSEHOVERHEIGHT, Form::UiValue},
    {SPI_SETMOUSEHOVERTIME, Form::UiValue},
    {SPI_SETWHEELSCROLLLINES, Form::UiValue},
    {SPI_SETMENUSHOWDELAY, Form::UiValue},
    {SPI_SETMOUSESPEED, Form::PointerValue},
    {SPI_SETACTIVEWINDOWTRACKING, Form::PointerValue},
    {SPI_SETMENUANIMATION, Form::PointerValue},
    {SPI_SETCOMBOBOXANIMATION, Form::PointerValue},
    {SPI_SETLISTBOXSMOOTHSCROLLING, Form::PointerValue},
    {SPI_SETGRADIENTCAPTIONS, Form::PointerValue},
    {SPI_SETKEYBOARDCUES, Form::PointerValue},
    {SPI_SETHOTTRACKING, Form::PointerValue},
    {SPI_SETMENUFADE, Form::PointerValue},
    {SPI_SETSELECTIONFADE, Form::PointerValue},
    {SPI_SETTOOLTIPANIMATION, Form::PointerValue},
    {SPI_SETTOOLTIPFADE, Form::PointerValue},
    {SPI_SETCURSORSHADOW, Form::PointerValue},
    {SPI_SETUIEFFECTS, Form::PointerValue},
    {SPI_SETFOREGROUNDLOCKTIMEOUT, Form::PointerValue},
    {SPI_SETACTIVEWNDTRKTIMEOUT, Form::PointerValue},
    {SPI_SETFOREGROUNDFLASHCOUNT, Form::PointerValue},
    {SPI_SETCARETWIDTH, Form::PointerValue},
};

template <std::size_t N> const Parameter* lookUp(const Parameter (&table)[N], int32_t code) {
    for (const Parameter& p : table)
        if (static_cast<int32_t>(p.code) == code)
            return &p;
    return nullptr;
}

// Reads `count` integers separated by blanks (or commas) and nothing else; false otherwise.
bool readIntegers(const char* text, int count, long* out) {
    const char* at = text;
    for (int k = 0; k < count; ++k) {
        while (*at == ' ' || *at == ',' || *at == '\t')
            ++at;
        char* end = nullptr;
        out[k] = std::strtol(at, &end, 10);
        if (end == at)
            return false;
        at = end;
    }
    while (*at == ' ' || *at == '\t')
        ++at;
    return *at == '\0';
}

// WinParmGet(request): the system parameter of that SPI_GET... number: an integer, "a b c"
// for the mouse thresholds and acceleration, "left top right bottom" for the work area, the
// wallpaper's path.
bool winParmGet(Call& c) {
    const Parameter* p = lookUp(kGettable, c.integer(1));
    if (!p)
        return c.fail(kErrParmRequest);
    char text[96];
    switch (p->form) {
    case Form::Triple: {
        int v[3] = {};
        SystemParametersInfoW(p->code, 0, v, 0);
        std::snprintf(text, sizeof text, "%d %d %d", v[0], v[1], v[2]);
        return c.returnText(text);
    }
    case Form::Rect: {
        RECT r{};
        SystemParametersInfoW(p->code, 0, &r, 0);
        std::snprintf(text, sizeof text, "%ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
        return c.returnText(text);
    }
    case Form::Text: {
        wchar_t path[MAX_PATH + 1] = {};
        SystemParametersInfoW(p->code, MAX_PATH, path, 0);
        return returnText(c, std::u16string(reinterpret_cast<const char16_t*>(path)));
    }
    case Form::SpacingGet: {
        int value = 0;
        SystemParametersInfoW(p->code, 0, &value, 0);
        return c.returnInt(value);
    }
    default: {
        int value = 0; // BOOL, UINT and DWORD values all fit
        SystemParametersInfoW(p->code, 0, &value, 0);
        return c.returnInt(value);
    }
    }
}

// WinParmSet(request, value, update): changes the system parameter of that SPI_SET... number
// to the value (a number; "a b c" for the mouse, "left top right bottom" for the work area,
// a path for the wallpaper). Update: 0 for this session only, 1 stored in the user's
// profile, 2 also announced to every window, 3 both. 1 when the system took it, else 0.
bool winParmSet(Call& c) {
    const Parameter* p = lookUp(kSettable, c.integer(1));
    if (!p)
        return c.fail(kErrParmRequest);
    const int32_t update = c.integer(3);
    if (update < 0 || update > 3)
        return c.fail(kErrParmUpdate);
    const UINT flags = (update & 1 ? SPIF_UPDATEINIFILE : 0) | (update & 2 ? SPIF_SENDCHANGE : 0);
    const char* value = c.text(2);
    BOOL ok = FALSE;
    switch (p->form) {
    case Form::Triple: {
        long v[3];
        if (!readIntegers(value, 3, v))
            return c.fail(kErrParmValue);
        int triple[3] = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])};
        ok = SystemParametersInfoW(p->code, 0, triple, flags);
        break;
    }
    case Form::Rect: {
        long v[4];
        if (!readIntegers(value, 4, v))
            return c.fail(kErrParmValue);
        RECT r{v[0], v[1], v[2], v[3]};
        ok = SystemParametersInfoW(p->code, 0, &r, flags);
        break;
    }
    case Form::Text: {
        std::u16string path = toWide(c.bds, value);
        ok = SystemParametersInfoW(p->code, 0, &path[0], flags);
        break;
    }
    default: {
        long number;
        if (!readIntegers(value, 1, &number))
            return c.fail(kErrParmValue);
        ok = p->form == Form::UiValue
                 ? SystemParametersInfoW(p->code, static_cast<UINT>(number), nullptr, flags)
                 : SystemParametersInfoW(
                       p->code, 0, reinterpret_cast<void*>(static_cast<intptr_t>(number)), flags);
        break;
    }
    }
    return c.returnInt(ok ? 1 : 0);
}

// WinResources(request [, unit]): memory of the machine: 0 percent of memory in use, 1 total
// physical memory, 2 free physical memory, 3 total of the paging file, 4 free in it, 5 total
// address space of the process, 6 free address space. Sizes are in units of 1,024 bytes
// (unit 1, the default), bytes (unit 0, capped at 2,147,483,647) or megabytes (unit 2).
bool winResources(Call& c) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return c.returnInt(0);
    const int32_t request = c.integer(1);
    const int32_t unit = c.given(2) ? c.integer(2) : 1;
    if (unit < 0 || unit > 2)
        return c.fail(kErrResourcesUnit);
    uint64_t bytes = 0;
    switch (request) {
    case 0:
        return c.returnInt(static_cast<int32_t>(status.dwMemoryLoad));
    case 1:
        bytes = status.ullTotalPhys;
        break;
    case 2:
        bytes = status.ullAvailPhys;
        break;
    case 3:
        bytes = status.ullTotalPageFile;
        break;
    case 4:
        bytes = status.ullAvailPageFile;
        break;
    case 5:
        bytes = status.ullTotalVirtual;
        break;
    case 6:
        bytes = status.ullAvailVirtual;
        break;
    default:
        return c.fail(kErrResourcesRequest);
    }
    const uint64_t scaled = bytes >> (unit == 0 ? 0 : unit == 1 ? 10 : 20);
    return c.returnInt(scaled > INT32_MAX ? INT32_MAX : static_cast<int32_t>(scaled));
}

// WinConfig(): the processor and mode flags: 1 protected mode, 4 or 8 a 386 or a 486 or later
// processor, 32 enhanced mode, 1024 a numeric coprocessor, 16384 the NT family.
bool winConfig(Call& c) {
    constexpr int32_t kProtectedMode = 0x1, kCpu386 = 0x4, kCpu486 = 0x8, kEnhanced = 0x20,
                      kCoprocessor = 0x400, kNtFamily = 0x4000;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    int32_t flags = kProtectedMode | kEnhanced;
    flags |= info.wProcessorLevel == 3 ? kCpu386 : kCpu486;
    if (!IsProcessorFeaturePresent(PF_FLOATING_POINT_EMULATED))
        flags |= kCoprocessor;
    if (os::isNtFamily())
        flags |= kNtFamily;
    return c.returnInt(flags);
}

} // namespace

const Entry windowParametersBuiltins[] = {
    {core::kwWinConfig, guarded<winConfig>},
    {core::kwWinParmGet, guarded<winParmGet>},
    {core::kwWinParmSet, guarded<winParmSet>},
    {core::kwWinResources, guarded<winResources>},
};
const std::size_t windowParametersBuiltinCount =
    sizeof windowParametersBuiltins / sizeof windowParametersBuiltins[0];

} // namespace kex::builtins
