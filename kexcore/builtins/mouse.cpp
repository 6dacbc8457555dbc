// kexcore/builtins/mouse.cpp - the mouse: MouseClick, MouseClickBtn, MouseMove, MouseInfo,
// MouseCoords and MousePlay. Positions are in thousandths of the screen, or of a window's
// client area when a window is named.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/pump.h"
#include "keyboard_input.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrWindowNotFound = 1182;
constexpr uint16_t kErrChildNotFound = 1183;
constexpr uint16_t kErrButtonNotFound = 1184;
constexpr uint16_t kErrClickType = 3287;
constexpr uint16_t kErrClickModifiers = 3288;
constexpr uint16_t kErrPlayButtons = 3289;
constexpr uint16_t kErrPlayCoordinates = 3290;
constexpr uint16_t kErrInfoRequest = 3205;

// Click types (@LCLICK...) and modifiers (@CTRL, @SHIFT).
constexpr int32_t kLeftClick = 513, kLeftDouble = 515, kRightClick = 516, kRightDouble = 518,
                  kMiddleClick = 519, kMiddleDouble = 521;
constexpr int32_t kCtrlKey = 1, kShiftKey = 2;
// Button bits of MouseInfo(4) (@LBUTTON, @RBUTTON, @MBUTTON).
constexpr int32_t kLeftBit = 4, kRightBit = 8, kMiddleBit = 16;
// MousePlay flags: buttons held during the move, clicks at its end.
constexpr int32_t kPlayHoldLeft = 4, kPlayHoldRight = 8, kPlayHoldMiddle = 16, kPlayLeftClick = 32,
                  kPlayLeftDouble = 64, kPlayMiddleClick = 128, kPlayMiddleDouble = 256,
                  kPlayRightClick = 512, kPlayRightDouble = 1024;
constexpr int32_t kPlayAll = 2047 & ~3;
constexpr DWORD kPlayStepMs = 20;
constexpr double kPlayMaxSeconds = 86400.0;

enum class Button { Left, Right, Middle };

void buttonEvent(Button button, bool down) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    switch (button) {
    case Button::Left:
        in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        break;
    case Button::Right:
        in.mi.dwFlags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        break;
    case Button::Middle:
        in.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
        break;
    }
    SendInput(1, &in, sizeof in);
}

void click(BDS* bds, Button button, int times) {
    for (int k = 0; k < times; ++k) {
        buttonEvent(button, true);
        buttonEvent(button, false);
        frame::pumpMessages(bds);
    }
}

// The button and the number of clicks of a click type; false for another type.
bool clickKind(int32_t type, Button* button, int* times) {
    switch (type) {
    case kLeftClick:
        *button = Button::Left;
        *times = 1;
        return true;
    case kLeftDouble:
        *button = Button::Left;
        *times = 2;
        return true;
    case kRightClick:
        *button = Button::Right;
        *times = 1;
        return true;
    case kRightDouble:
        *button = Button::Right;
        *times = 2;
        return true;
    case kMiddleClick:
        *button = Button::Middle;
        *times = 1;
        return true;
    case kMiddleDouble:
        *button = Button::Middle;
        *times = 2;
        return true;
    default:
        return false;
    }
}

// The screen rectangle that positions are thousandths of: the screen, or the client area of
// the named window (its child when a child name is given). Fails the call when a named
// window is missing.
bool referenceArea(Call& c, int parentArg, int childArg, RECT* area, HWND* target = nullptr) {
    const std::u16string parentName = nameArg(c, parentArg);
    const std::u16string childName = childArg ? nameArg(c, childArg) : std::u16string();
    HWND window = nullptr;
    if (!parentName.empty()) {
        window = findWindow(c.bds, parentName.c_str());
        if (!window)
            return c.fail(kErrWindowNotFound);
        if (!childName.empty()) {
            window = findChild(c.bds, window, childName.c_str());
            if (!window)
                return c.fail(kErrChildNotFound);
        }
    }
    if (target)
        *target = window;
    if (!window) {
        const Extent screen = screenExtent();
        *area = RECT{0, 0, screen.width, screen.height};
        return true;
    }
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    *area = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    return true;
}

int widthOf(const RECT& r) {
    return r.right - r.left > 0 ? r.right - r.left : 1;
}
int heightOf(const RECT& r) {
    return r.bottom - r.top > 0 ? r.bottom - r.top : 1;
}

POINT toScreen(const RECT& area, int x, int y) {
    return POINT{area.left + toPixels(x, widthOf(area)), area.top + toPixels(y, heightOf(area))};
}

bool returnFormatted(Call& c, const char* format, int a, int b, int d = 0, int e = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, d, e);
    return c.returnText(text);
}

// Holds Ctrl and Shift as the modifiers ask, for the life of the object.
class HeldModifiers {
  public:
    HeldModifiers(BDS* bds, int32_t modifiers) : bds_(bds), modifiers_(modifiers) {
        if (modifiers_ & kCtrlKey)
            input::keyEvent(bds_, VK_CONTROL, true, false);
        if (modifiers_ & kShiftKey)
            input::keyEvent(bds_, VK_SHIFT, true, false);
    }
    ~HeldModifiers() {
        if (modifiers_ & kShiftKey)
            input::keyEvent(bds_, VK_SHIFT, false, false);
        if (modifiers_ & kCtrlKey)
            input::keyEvent(bds_, VK_CONTROL, false, false);
    }
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

  private:
    BDS* bds_;
    int32_t modifiers_;
};

// MouseClick(click type, modifiers): clicks where the mouse is, with Ctrl and Shift held as
// asked (@CTRL, @SHIFT, or 0).
bool mouseClick(Call& c) {
    Button button;
    int times = 0;
    if (!clickKind(c.integer(1), &button, &times))
        return c.fail(kErrClickType);
    const int32_t modifiers = c.integer(2);
    if (modifiers & ~(kCtrlKey | kShiftKey))
        return c.fail(kErrClickModifiers);
    HeldModifiers held(c.bds, modifiers);
    click(c.bds, button, times);
    return c.returnInt(1);
}

struct ButtonSearch {
    std::u16string name;
    HWND found = nullptr;
};

std::u16string withoutAmpersands(const std::u16string& text) {
    std::u16string plain;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == u'&' && k + 1 < text.size())
            ++k;
        plain += text[k];
    }
    return plain;
}

BOOL CALLBACK findButton(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<ButtonSearch*>(context);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (lstrcmpiW(className, L"Button") != 0)
        return TRUE;
    const std::u16string text = withoutAmpersands(childText(window));
    if (!titleMatches(search->name, text) && !titleMatches(search->name, childText(window)))
        return TRUE;
    search->found = window;
    return FALSE;
}

// MouseClickBtn(parent, child, button): clicks a button control (named by its text, "&"
// marks ignored) inside the parent window, or inside its child window when one is named.
bool mouseClickBtn(Call& c) {
    const std::u16string parentName = nameArg(c, 1);
    HWND parent = findWindow(c.bds, parentName.c_str());
    if (!parent)
        return c.fail(kErrWindowNotFound);
    HWND within = parent;
    const std::u16string childName = nameArg(c, 2);
    if (!childName.empty() && !(within = findChild(c.bds, parent, childName.c_str())))
        return c.fail(kErrChildNotFound);
    ButtonSearch search{nameArg(c, 3)};
    EnumChildWindows(within, findButton, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return c.fail(kErrButtonNotFound);
    activateWindow(c.bds, parent);
    PostMessageW(search.found, BM_CLICK, 0, 0);
    settle(search.found);
    return c.returnInt(1);
}

// MouseMove(x, y, parent, child): puts the mouse at (x, y), thousandths of the screen, or of
// the named window's client area.
bool mouseMove(Call& c) {
    RECT area;
    if (!referenceArea(c, 3, 4, &area))
        return false;
    const POINT at = toScreen(area, c.integer(1), c.integer(2));
    SetCursorPos(at.x, at.y);
    frame::pumpMessages(c.bds);
    return c.returnInt(1);
}

HWND topLevelOf(HWND window) {
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    return root ? root : window;
}

// MouseInfo(request): 0 the text of the window under the mouse, 1 the title of its top-level
// window, 2 "x y" in thousandths of the screen, 3 "x y" in pixels, 4 the buttons held down
// (@LBUTTON 4, @RBUTTON 8, @MBUTTON 16), 5 "x y" in thousandths of the top-level window's
// client area, 6 that window's rectangle "left top right bottom" in thousandths of the
// screen, 7 the rectangle of the window under the mouse in thousandths of the screen.
bool mouseInfo(Call& c) {
    POINT at{};
    GetCursorPos(&at);
    HWND under = WindowFromPoint(at);
    HWND top = topLevelOf(under);
    const Extent screen = screenExtent();
    switch (c.integer(1)) {
    case 0:
        return returnText(c, under ? childText(under) : std::u16string());
    case 1:
        return returnText(c, top ? windowTitle(top) : std::u16string());
    case 2:
        return returnFormatted(c, "%d %d", toThousandths(at.x, screen.width),
                               toThousandths(at.y, screen.height));
    case 3:
        return returnFormatted(c, "%d %d", at.x, at.y);
    case 4: {
        // The swapped-buttons setting decides which physical button is the left one.
        const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
        int32_t held = 0;
        if (GetAsyncKeyState(swapped ? VK_RBUTTON : VK_LBUTTON) & 0x8000)
            held |= kLeftBit;
        if (GetAsyncKeyState(swapped ? VK_LBUTTON : VK_RBUTTON) & 0x8000)
            held |= kRightBit;
        if (GetAsyncKeyState(VK_MBUTTON) & 0x8000)
            held |= kMiddleBit;
        return c.returnInt(held);
    }
    case 5: {
        if (!top)
            return returnFormatted(c, "%d %d", 0, 0);
        RECT client{};
        GetClientRect(top, &client);
        POINT local = at;
        ScreenToClient(top, &local);
        return returnFormatted(c, "%d %d", toThousandths(local.x, widthOf(client)),
                               toThousandths(local.y, heightOf(client)));
    }
    case 6:
    case 7: {
        HWND window = c.integer(1) == 6 ? top : under;
        RECT r{};
        if (window)
            GetWindowRect(window, &r);
        return returnFormatted(c, "%d %d %d %d", toThousandths(r.left, screen.width),
                               toThousandths(r.top, screen.height),
                               toThousandths(r.right, screen.width),
                               toThousandths(r.bottom, screen.height));
    }
    default:
        return c.fail(kErrInfoRequest);
    }
}

// MouseCoords(parent, child): the window's rectangle "left top right bottom": a top-level
// window in thousandths of the screen, a child in thousandths of its parent's client area.
bool mouseCoords(Call& c) {
    const std::u16string parentName = nameArg(c, 1), childName = nameArg(c, 2);
    HWND parent = findWindow(c.bds, parentName.c_str());
    if (!parent)
        return c.fail(kErrWindowNotFound);
    RECT r{};
    if (childName.empty()) {
        GetWindowRect(parent, &r);
        const Extent screen = screenExtent();
        return returnFormatted(c, "%d %d %d %d", toThousandths(r.left, screen.width),
                               toThousandths(r.top, screen.height),
                               toThousandths(r.right, screen.width),
                               toThousandths(r.bottom, screen.height));
    }
    HWND child = findChild(c.bds, parent, childName.c_str());
    if (!child)
        return c.fail(kErrChildNotFound);
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    const Extent client = clientExtent(parent);
    return returnFormatted(
        c, "%d %d %d %d", toThousandths(r.left, client.width), toThousandths(r.top, client.height),
        toThousandths(r.right, client.width), toThousandths(r.bottom, client.height));
}

// Reads "x y" (two integers separated by blanks or a comma).
bool readPoint(const char* text, int* x, int* y) {
    char* end = nullptr;
    const long a = std::strtol(text, &end, 10);
    if (end == text)
        return false;
    while (*end == ' ' || *end == ',' || *end == '\t')
        ++end;
    const char* second = end;
    const long b = std::strtol(second, &end, 10);
    if (end == second)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end)
        return false;
    *x = static_cast<int>(a);
    *y = static_cast<int>(b);
    return true;
}

// MousePlay("x y", parent, child, buttons, seconds): moves the mouse to (x, y) (as MouseMove)
// over the given time, holding the @MPLAY..BUTTON buttons during the move (a drag), then
// clicks as the @MPLAY..CLK / ..DBLCK flags ask.
bool mousePlay(Call& c) {
    int x = 0, y = 0;
    if (!readPoint(c.text(1), &x, &y))
        return c.fail(kErrPlayCoordinates);
    const int32_t flags = c.integer(4);
    if (flags & ~kPlayAll)
        return c.fail(kErrPlayButtons);
    RECT area;
    if (!referenceArea(c, 2, 3, &area))
        return false;
    const POINT target = toScreen(area, x, y);
    double seconds = c.real(5);
    if (!(seconds > 0))
        seconds = 0;
    if (seconds > kPlayMaxSeconds)
        seconds = kPlayMaxSeconds;

    struct Held {
        int32_t flag;
        Button button;
    };
    const Held holds[] = {{kPlayHoldLeft, Button::Left},
                          {kPlayHoldRight, Button::Right},
                          {kPlayHoldMiddle, Button::Middle}};
    for (const Held& h : holds)
        if (flags & h.flag)
            buttonEvent(h.button, true);

    POINT from{};
    GetCursorPos(&from);
    const DWORD total = static_cast<DWORD>(seconds * 1000.0);
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= total || c.bds->terminate)
            break;
        const double part = static_cast<double>(elapsed) / total;
        SetCursorPos(from.x + static_cast<int>((target.x - from.x) * part),
                     from.y + static_cast<int>((target.y - from.y) * part));
        frame::timedWait(c.bds, kPlayStepMs);
    }
    SetCursorPos(target.x, target.y);
    frame::pumpMessages(c.bds);

    for (const Held& h : holds)
        if (flags & h.flag)
            buttonEvent(h.button, false);
    struct Click {
        int32_t flag;
        Button button;
        int times;
    };
    const Click clicks[] = {
        {kPlayLeftClick, Button::Left, 1},     {kPlayLeftDouble, Button::Left, 2},
        {kPlayMiddleClick, Button::Middle, 1}, {kPlayMiddleDouble, Button::Middle, 2},
        {kPlayRightClick, Button::Right, 1},   {kPlayRightDouble, Button::Right, 2}};
    for (const Click& k : clicks)
        if (flags & k.flag)
            click(c.bds, k.button, k.times);
    return c.returnInt(1);
}

} // namespace

const Entry mouseBuiltins[] = {
    {core::kwMouseClick, guarded<mouseClick>},   {core::kwMouseClickBtn, guarded<mouseClickBtn>},
    {core::kwMouseCoords, guarded<mouseCoords>}, {core::kwMouseInfo, guarded<mouseInfo>},
    {core::kwMouseMove, guarded<mouseMove>},     {core::kwMousePlay, guarded<mousePlay>},
};
const std::size_t mouseBuiltinCount = sizeof mouseBuiltins / sizeof mouseBuiltins[0];

} // namespace kex::builtins
