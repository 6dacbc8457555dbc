// kexcore/builtins/window_place.cpp - where windows are: WinPlace, WinPosition, WinPlaceGet and
// WinPlaceSet in thousandths of the screen, their child-window forms in thousandths of the
// parent's client area, and WinArrange.
#include <cstdio>
#include <cstdlib>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/pump.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrPlaceNotFound = 1044;
constexpr uint16_t kErrPositionNotFound = 1119;
constexpr uint16_t kErrPlacementNotFound = 1200;
constexpr uint16_t kErrPlaceChildParent = 1716;
constexpr uint16_t kErrPlaceChildChild = 1717;
constexpr uint16_t kErrPositionChildParent = 1718;
constexpr uint16_t kErrPositionChildChild = 1719;
constexpr uint16_t kErrPlacementType = 3199;
constexpr uint16_t kErrPlacementCount = 3202;
constexpr uint16_t kErrArrangeStyle = 1722;

constexpr int32_t kNoResize = 1000000000;   // @NORESIZE
constexpr int32_t kAboveIcons = 1000000001; // @ABOVEICONS
constexpr int kPlacementPumps = 50;

struct Quad {
    int32_t left, top, right, bottom;
};

int clampTo(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// The pixel rectangle of a WinPlace request for `window` over an area of `extent` pixels.
RECT placeRect(const BDS* bds, HWND window, Quad q, Extent extent, bool clamp) {
    RECT current{};
    GetWindowRect(window, &current);
    if (clamp) {
        q.left = clampTo(q.left, -1000, 2000);
        q.top = clampTo(q.top, -1000, 2000);
        if (q.right != kNoResize) q.right = clampTo(q.right, -1000, 2000);
        if (q.bottom != kNoResize && q.bottom != kAboveIcons)
            q.bottom = clampTo(q.bottom, -1000, 2000);
    }
    RECT r{};
    r.left = toPixels(q.left, extent.width);
    r.top = toPixels(q.top, extent.height);
    r.right = q.right == kNoResize ? r.left + (current.right - current.left)
                                   : toPixels(q.right, extent.width);
    if (q.bottom == kNoResize)
        r.bottom = r.top + (current.bottom - current.top);
    else if (q.bottom == kAboveIcons)
        r.bottom = bds->defaultWindowHeight;
    else
        r.bottom = toPixels(q.bottom, extent.height);
    if (!clamp) return r;
    // One monitor: the rectangle stays on the screen and no smaller than the system allows; when
    // it does not fit, the left and top edges win.
    const int minWidth = GetSystemMetrics(SM_CXMINTRACK);
    const int minHeight = GetSystemMetrics(SM_CYMINTRACK);
    int width = clampTo(static_cast<int>(r.right - r.left), minWidth, extent.width);
    int height = clampTo(static_cast<int>(r.bottom - r.top), minHeight, extent.height);
    r.left = clampTo(static_cast<int>(r.left), 0, extent.width - width);
    r.top = clampTo(static_cast<int>(r.top), 0, extent.height - height);
    r.right = r.left + width;
    r.bottom = r.top + height;
    return r;
}

// A hidden, iconic or zoomed window is shown or restored first, then moved.
void placeWindow(HWND window, const RECT& r) {
    if (!IsWindowVisible(window))
        showWindow(window, IsIconic(window) || IsZoomed(window) ? SW_SHOWNOACTIVATE : SW_SHOWNA);
    if (IsIconic(window) || IsZoomed(window)) showWindow(window, SW_SHOWNOACTIVATE);
    moveWindow(window, r);
}

Quad quadArgs(const Call& c) { return {c.integer(1), c.integer(2), c.integer(3), c.integer(4)}; }

bool winPlace(Call& c) {
    HWND window = findOrFail(c, 5, kErrPlaceNotFound);
    if (!window) return false;
    const bool oneMonitor = GetSystemMetrics(SM_CMONITORS) <= 1;
    placeWindow(window, placeRect(c.bds, window, quadArgs(c), screenExtent(), oneMonitor));
    return c.returnInt(1);
}

bool returnQuad(Call& c, int a, int b, int d, int e, char separator) {
    char text[64];
    std::snprintf(text, sizeof text, "%d%c%d%c%d%c%d", a, separator, b, separator, d, separator, e);
    return returnText(c, toWide(c.bds, text));
}

// "left,top,right,bottom" of the window's rectangle in thousandths of the screen.
bool winPosition(Call& c) {
    HWND window = findOrFail(c, 1, kErrPositionNotFound);
    if (!window) return false;
    RECT r{};
    GetWindowRect(window, &r);
    const Extent s = screenExtent();
    return returnQuad(c, toThousandths(r.left, s.width), toThousandths(r.top, s.height),
                      toThousandths(r.right, s.width), toThousandths(r.bottom, s.height), ',');
}

bool readPlacement(BDS* bds, HWND window, WINDOWPLACEMENT* placement) {
    // Let the window settle first: a command posted just before must have been acted on.
    for (int k = 0; k < kPlacementPumps; ++k) frame::pumpMessages(bds);
    settle(window);
    placement->length = sizeof *placement;
    return GetWindowPlacement(window, placement) != 0;
}

// WinPlaceGet(type, window): 1 the iconic position "x y", 2 the normal rectangle
// "left top right bottom", 3 the zoomed position "x y", in thousandths of the screen.
bool winPlaceGet(Call& c) {
    const int32_t type = c.integer(1);
    if (type < 1 || type > 3) return c.fail(kErrPlacementType);
    HWND window = findOrFail(c, 2, kErrPlacementNotFound);
    if (!window) return false;
    WINDOWPLACEMENT p{};
    readPlacement(c.bds, window, &p);
    const Extent s = screenExtent();
    char text[64];
    if (type == 2) {
        const RECT& r = p.rcNormalPosition;
        std::snprintf(text, sizeof text, "%d %d %d %d", toThousandths(r.left, s.width),
                      toThousandths(r.top, s.height), toThousandths(r.right, s.width),
                      toThousandths(r.bottom, s.height));
    } else {
        const POINT& pt = type == 1 ? p.ptMinPosition : p.ptMaxPosition;
        std::snprintf(text, sizeof text, "%d %d", toThousandths(pt.x, s.width),
                      toThousandths(pt.y, s.height));
    }
    return returnText(c, toWide(c.bds, text));
}

// The whole numbers of a text separated by blanks or commas; false when anything else is there.
bool parseNumbers(const char* text, std::vector<int32_t>* numbers) {
    numbers->clear();
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == ',' || *p == '\t') ++p;
        if (!*p) return true;
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p || numbers->size() >= 8) return false;
        numbers->push_back(static_cast<int32_t>(v));
        p = end;
    }
}

// WinPlaceSet(type, window, positions): sets what WinPlaceGet reads; two numbers for types 1
// and 3, four for type 2. A window that is neither iconic nor zoomed moves to a new normal
// rectangle at once. 1 when done, 0 when the system refused the placement.
bool winPlaceSet(Call& c) {
    const int32_t type = c.integer(1);
    if (type < 1 || type > 3) return c.fail(kErrPlacementType);
    std::vector<int32_t> n;
    const std::string positions = toNarrow(c.bds, nameArg(c, 3));
    if (!parseNumbers(positions.c_str(), &n) || n.size() != (type == 2 ? 4u : 2u))
        return c.fail(kErrPlacementCount);
    HWND window = findOrFail(c, 2, kErrPlacementNotFound);
    if (!window) return false;
    WINDOWPLACEMENT p{};
    if (!readPlacement(c.bds, window, &p)) return c.returnInt(0);
    const Extent s = screenExtent();
    if (type == 2) {
        p.rcNormalPosition = RECT{toPixels(n[0], s.width), toPixels(n[1], s.height),
                                  toPixels(n[2], s.width), toPixels(n[3], s.height)};
    } else {
        POINT& pt = type == 1 ? p.ptMinPosition : p.ptMaxPosition;
        pt = POINT{toPixels(n[0], s.width), toPixels(n[1], s.height)};
        p.flags |= type == 1 ? WPF_SETMINPOSITION : 0;
    }
    // A window in its normal state simply moves to the new normal rectangle; otherwise the
    // placement is set with the window's current show state kept.
    if (type == 2 && IsWindowVisible(window) && !IsIconic(window) && !IsZoomed(window)) {
        moveWindow(window, p.rcNormalPosition);
        return c.returnInt(1);
    }
    p.showCmd = !IsWindowVisible(window) ? SW_HIDE
                : IsIconic(window)       ? SW_SHOWMINNOACTIVE
                : IsZoomed(window)       ? SW_SHOWMAXIMIZED
                                         : SW_SHOWNOACTIVATE;
    const bool ok = SetWindowPlacement(window, &p) != 0;
    settle(window);
    return c.returnInt(ok ? 1 : 0);
}

// ---- Child windows ---------------------------------------------------------------------------

// The child named by argument `childArg` of the window named by argument `parentArg`.
HWND findChildOrFail(Call& c, int parentArg, int childArg, uint16_t parentError,
                     uint16_t childError, HWND* parentOut) {
    HWND parent = findOrFail(c, parentArg, parentError);
    if (!parent) return nullptr;
    const std::u16string name = nameArg(c, childArg);
    HWND child = findChild(c.bds, parent, name.c_str());
    if (!child) c.fail(childError);
    *parentOut = parent;
    return child;
}

// WinPlaceChild(left, top, right, bottom, parent, child): in thousandths of the parent's
// client area; @NORESIZE keeps a width or height.
bool winPlaceChild(Call& c) {
    HWND parent = nullptr;
    HWND child = findChildOrFail(c, 5, 6, kErrPlaceChildParent, kErrPlaceChildChild, &parent);
    if (!child) return false;
    const Quad q = quadArgs(c);
    const Extent area = clientExtent(parent);
    RECT current{};
    GetWindowRect(child, &current);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&current), 2);
    RECT r{toPixels(q.left, area.width), toPixels(q.top, area.height), 0, 0};
    r.right = q.right == kNoResize ? r.left + (current.right - current.left)
                                   : toPixels(q.right, area.width);
    r.bottom = q.bottom == kNoResize || q.bottom == kAboveIcons
                   ? r.top + (current.bottom - current.top)
                   : toPixels(q.bottom, area.height);
    moveWindow(child, r);
    return c.returnInt(1);
}

// WinPositionChild(parent, child): "left,top,right,bottom" of the child in thousandths of the
// parent's client area.
bool winPositionChild(Call& c) {
    HWND parent = nullptr;
    HWND child = findChildOrFail(c, 1, 2, kErrPositionChildParent, kErrPositionChildChild, &parent);
    if (!child) return false;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    const Extent area = clientExtent(parent);
    return returnQuad(c, toThousandths(r.left, area.width), toThousandths(r.top, area.height),
                      toThousandths(r.right, area.width), toThousandths(r.bottom, area.height),
                      ',');
}

// ---- WinArrange ------------------------------------------------------------------------------

enum ArrangeStyle { kStack = 1, kTile = 2, kRows = 3, kColumns = 4 };

// The windows WinArrange moves: visible, titled, captioned, neither iconic nor zoomed.
std::vector<HWND> arrangeable() {
    std::vector<HWND> list;
    for (HWND window : topLevelWindows()) {
        const LONG style = GetWindowLongW(window, GWL_STYLE);
        if (IsWindowVisible(window) && !IsIconic(window) && !IsZoomed(window) &&
            (style & WS_CAPTION) == WS_CAPTION && !(style & WS_CHILD))
            list.push_back(window);
    }
    return list;
}

// WinArrange(style): @STACK cascades the windows, @TILE (= @ARRANGE) puts them in a grid,
// @ROWS one above another, @COLUMNS side by side, over the work area, in Z order.
bool winArrange(Call& c) {
    const int32_t style = std::atoi(c.text(1));
    if (style < kStack || style > kColumns) return c.fail(kErrArrangeStyle);
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        area = RECT{0, 0, screenExtent().width, screenExtent().height};
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const std::vector<HWND> windows = arrangeable();
    const int n = static_cast<int>(windows.size());
    int columns = 1, rows = 1;
    if (style == kRows) rows = n;
    if (style == kColumns) columns = n;
    if (style == kTile) {
        while (columns * columns < n) ++columns;
        rows = (n + columns - 1) / columns;
    }
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    for (int k = 0; k < n; ++k) {
        RECT r{};
        if (style == kStack) {
            const int offset = (k % 10) * step;
            r = RECT{area.left + offset, area.top + offset, area.left + offset + width * 2 / 3,
                     area.top + offset + height * 2 / 3};
        } else {
            const int col = k % columns, row = k / columns;
            r = RECT{area.left + width * col / columns, area.top + height * row / rows,
                     area.left + width * (col + 1) / columns, area.top + height * (row + 1) / rows};
        }
        moveWindow(windows[static_cast<std::size_t>(k)], r);
    }
    return c.returnInt(n);
}

} // namespace

const Entry windowPlaceBuiltins[] = {
    {core::kwWinArrange, guarded<winArrange>},
    {core::kwWinPlace, guarded<winPlace>},
    {core::kwWinPlaceChild, guarded<winPlaceChild>},
    {core::kwWinPlaceGet, guarded<winPlaceGet>},
    {core::kwWinPlaceSet, guarded<winPlaceSet>},
    {core::kwWinPosition, guarded<winPosition>},
    {core::kwWinPositionChild, guarded<winPositionChild>},
};
const std::size_t windowPlaceBuiltinCount = sizeof windowPlaceBuiltins / sizeof windowPlaceBuiltins[0];

} // namespace kex::builtins
