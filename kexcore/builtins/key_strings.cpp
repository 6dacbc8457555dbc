// kexcore/builtins/key_strings.cpp - parses key strings ("+a{ENTER 3}^c") into key items and
// orders the key events of one item. Pure: the keyboard layout is consulted by the sender.
#include "key_strings.h"

#include <cstddef>

namespace kex::builtins::keys {

namespace {

struct KeyName {
    const char* name; // upper case; "*" first for the starred modifier names
    uint8_t code;
    uint32_t modifier; // starred names: the modifier bit they hold
};

// Searched in this order; the first hit wins.
// clang-format off
constexpr KeyName kKeyNames[] = {
    {"BACKSPACE", 8, 0}, {"BS", 8, 0}, {"CANCEL", 3, 0}, {"CAPSLOCK", 20, 0},
    {"CLEAR", 12, 0}, {"DELETE", 46, 0}, {"DEL", 46, 0}, {"DOWN", 40, 0},
    {"END", 35, 0}, {"ENTER", 13, 0}, {"ESCAPE", 27, 0}, {"ESC", 27, 0},
    {"HELP", 47, 0}, {"HOME", 36, 0}, {"INSERT", 45, 0}, {"INS", 45, 0},
    {"LEFT", 37, 0}, {"NUMLOCK", 144, 0}, {"PAUSE", 19, 0}, {"PGDN", 34, 0},
    {"PGUP", 33, 0}, {"PRTSC", 44, 0}, {"RIGHT", 39, 0}, {"TAB", 9, 0},
    {"UP", 38, 0},
    {"F1", 112, 0}, {"F2", 113, 0}, {"F3", 114, 0}, {"F4", 115, 0},
    {"F5", 116, 0}, {"F6", 117, 0}, {"F7", 118, 0}, {"F8", 119, 0},
    {"F9", 120, 0}, {"F10", 121, 0}, {"F11", 122, 0}, {"F12", 123, 0},
    {"F13", 124, 0}, {"F14", 125, 0}, {"F15", 126, 0}, {"F16", 127, 0},
    {"SPACE", 32, 0}, {"SP", 32, 0}, {"SHIFT", 16, 0}, {"CTRL", 17, 0},
    {"MENU", 18, 0}, {"ALT", 18, 0},
    {"NUMPAD0", 96, 0}, {"NUMPAD1", 97, 0}, {"NUMPAD2", 98, 0}, {"NUMPAD3", 99, 0},
    {"NUMPAD4", 100, 0}, {"NUMPAD5", 101, 0}, {"NUMPAD6", 102, 0}, {"NUMPAD7", 103, 0},
    {"NUMPAD8", 104, 0}, {"NUMPAD9", 105, 0},
    {"NUMPAD*", 106, 0}, {"NUMPAD+", 107, 0}, {"NUMPAD-", 109, 0}, {"NUMPAD.", 110, 0},
    {"NUMPAD/", 111, 0}, {"NUMPAD~", kVkKeypadEnter, 0},
    {"LALT", 164, 0}, {"RALT", 165, 0}, {"LCONTROL", 162, 0}, {"RCONTROL", 163, 0},
    {"LSHIFT", 160, 0}, {"RSHIFT", 161, 0}, {"LWIN", 91, 0}, {"RWIN", 92, 0},
    {"APPS", 93, 0},
    {"*LALT", 164, kLeftAlt}, {"*RALT", 165, kRightAlt}, {"*LCONTROL", 162, kLeftCtrl},
    {"*RCONTROL", 163, kRightCtrl}, {"*LSHIFT", 160, kLeftShift},
    {"*RSHIFT", 161, kRightShift}, {"*LWIN", 91, kLeftWin}, {"*RWIN", 92, kRightWin},
    {"*APPS", 93, kApps},
    {"XYZ", 255, 0},
};
// clang-format on
constexpr int kKeyNameCount = sizeof kKeyNames / sizeof kKeyNames[0];

// Modifier bits with their keys, in the order they are pressed.
struct ModifierKey {
    uint32_t bit;
    uint8_t key;
};
// clang-format off
constexpr ModifierKey kPressOrder[] = {
    {kShift, 16},     {kLeftShift, 160}, {kRightShift, 161}, {kCtrl, 17},
    {kLeftCtrl, 162}, {kRightCtrl, 163}, {kLeftWin, 91},     {kRightWin, 92},
    {kApps, 93},      {kAlt, 18},        {kLeftAlt, 164},    {kRightAlt, 165},
};
// clang-format on
constexpr int kModifierCount = sizeof kPressOrder / sizeof kPressOrder[0];
constexpr uint32_t kAltGroup = kAlt | kLeftAlt | kRightAlt;

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool sameName(const std::u16string& given, const char* name) {
    std::size_t k = 0;
    for (; name[k]; ++k)
        if (k >= given.size() || upper(given[k]) != static_cast<char16_t>(name[k]))
            return false;
    return k == given.size();
}

// The repeat count after the blank: a decimal integer with an optional sign, read as far as
// digits go (no digits reads 0), kept within 32 bits.
int32_t readCount(const std::u16string& text) {
    std::size_t k = 0;
    bool negative = false;
    if (k < text.size() && (text[k] == u'-' || text[k] == u'+'))
        negative = text[k++] == u'-';
    int64_t n = 0;
    for (; k < text.size() && text[k] >= u'0' && text[k] <= u'9'; ++k) {
        n = n * 10 + (text[k] - u'0');
        if (n > INT32_MAX)
            n = INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -n : n);
}

// The plain bit that a starred left/right name holds outside the NT family.
uint32_t plainModifier(uint32_t bit) {
    switch (bit) {
    case kLeftShift:
    case kRightShift:
        return kShift;
    case kLeftCtrl:
    case kRightCtrl:
        return kCtrl;
    case kLeftAlt:
    case kRightAlt:
        return kAlt;
    default:
        return bit;
    }
}

} // namespace

int keyNameCount() {
    return kKeyNameCount;
}

int32_t keyNameCode(const std::u16string& name, uint32_t* modifier) {
    for (const KeyName& k : kKeyNames) {
        if (!sameName(name, k.name))
            continue;
        if (modifier)
            *modifier = k.modifier;
        return k.code;
    }
    return -1;
}

bool isExtendedKey(uint8_t vk) {
    const bool plain = (vk >= 8 && vk <= 32) || (vk >= 48 && vk <= 90) ||
                       (vk >= 112 && vk <= 135) || (vk >= 186 && vk <= 192) ||
                       (vk >= 219 && vk <= 222);
    return !plain;
}

uint8_t modifierKey(uint32_t bit) {
    for (const ModifierKey& m : kPressOrder)
        if (m.bit == bit)
            return m.key;
    return 0;
}

std::vector<KeyEvent> keyEvents(uint8_t virtualKey, uint32_t modifiers) {
    std::vector<KeyEvent> events;
    for (const ModifierKey& m : kPressOrder)
        if (modifiers & m.bit)
            events.push_back({m.key, true});
    events.push_back({virtualKey, true});
    for (int k = kModifierCount - 1; k >= 0; --k)
        if ((kPressOrder[k].bit & kAltGroup) && (modifiers & kPressOrder[k].bit))
            events.push_back({kPressOrder[k].key, false});
    events.push_back({virtualKey, false});
    for (int k = kModifierCount - 1; k >= 0; --k)
        if (!(kPressOrder[k].bit & kAltGroup) && (modifiers & kPressOrder[k].bit))
            events.push_back({kPressOrder[k].key, false});
    return events;
}

ParsedKeys parseKeyString(const std::u16string& keys, bool ntFamily) {
    ParsedKeys parsed;
    uint32_t prefixes = 0;
    const std::size_t n = keys.size();
    for (std::size_t at = 0; at < n;) {
        const char16_t c = keys[at];
        if (c == u'!' || c == u'+' || c == u'^') {
            prefixes |= c == u'!' ? kAlt : c == u'+' ? kShift : kCtrl;
            ++at;
            continue;
        }
        KeyItem item;
        if (c == u'~') {
            item.virtualKey = kVkEnter;
            ++at;
        } else if (c != u'{') {
            item.isCharacter = true;
            item.character = c;
            ++at;
        } else {
            // The closing brace is looked for from the second character inside, so that
            // "{}}" names the brace itself.
            const std::size_t open = at + 1;
            const std::size_t close = open < n ? keys.find(u'}', open + 1) : std::u16string::npos;
            if (close == std::u16string::npos) {
                parsed.syntaxError = true;
                return parsed;
            }
            std::u16string inside = keys.substr(open, close - open);
            at = close + 1;
            const std::size_t blank =
                inside.size() > 1 ? inside.find(u' ', 1) : std::u16string::npos;
            if (blank != std::u16string::npos) {
                item.repeat = readCount(inside.substr(blank + 1));
                inside.resize(blank);
            }
            if (inside.size() == 1) {
                item.isCharacter = true;
                item.character = inside[0];
            } else {
                uint32_t starred = 0;
                const int32_t code = keyNameCode(inside, &starred);
                if (code < 0) {
                    parsed.syntaxError = true;
                    return parsed;
                }
                if (starred) {
                    prefixes |= ntFamily ? starred : plainModifier(starred);
                    continue;
                }
                item.virtualKey = static_cast<uint8_t>(code);
                if (code == kVkKeypadEnter) {
                    item.virtualKey = kVkEnter;
                    item.forceExtended = true;
                }
            }
        }
        item.modifiers = prefixes;
        prefixes = 0;
        parsed.items.push_back(item);
    }
    return parsed;
}

} // namespace kex::builtins::keys
