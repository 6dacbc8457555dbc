// kexcore/builtins/key_strings.h - the key-string language of SendKey and its kin: parsing a
// string into key items, the key names, and the order of the key events that type one item.
// Pure (no windows, no input); private to kexcore/builtins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kex::builtins::keys {

// Modifier bits carried from the prefixes (and the layout's needs) to a key.
enum Modifier : uint32_t {
    kShift = 1,
    kCtrl = 2,
    kAlt = 4,
    kLeftAlt = 8,
    kRightAlt = 16,
    kLeftCtrl = 32,
    kRightCtrl = 64,
    kLeftShift = 128,
    kRightShift = 256,
    kLeftWin = 512,
    kRightWin = 1024,
    kApps = 2048,
};

// Virtual-key codes the language names itself.
constexpr uint8_t kVkEnter = 13;
constexpr uint8_t kVkKeypadEnter = 0; // NUMPAD~: sent as Enter with the extended-key mark

// One key to type: a character (translated by the keyboard layout when sent) or a named key
// (its virtual-key code, sent as it is), with the modifiers to hold and a repeat count.
struct KeyItem {
    bool isCharacter = false;
    char16_t character = 0;     // isCharacter
    uint8_t virtualKey = 0;     // !isCharacter
    bool forceExtended = false; // the keypad Enter
    uint32_t modifiers = 0;
    int32_t repeat = 1; // below 1 sends nothing
};

struct ParsedKeys {
    std::vector<KeyItem> items; // the items before a syntax error, if any
    bool syntaxError = false;
};

// Parses a key string. On systems outside the NT family the starred left/right Shift, Ctrl
// and Alt names hold the plain modifier instead.
ParsedKeys parseKeyString(const std::u16string& keys, bool ntFamily);

// The virtual-key code of a key name (compared ignoring case; "*NAME" for the starred
// modifier names), or -1 when the table has no such name. *modifier is the bit that a starred
// name holds (0 for plain names).
int32_t keyNameCode(const std::u16string& name, uint32_t* modifier);
// Number of names in the table.
int keyNameCount();

// True when key events of `virtualKey` carry the extended-key mark.
bool isExtendedKey(uint8_t virtualKey);

// The modifier key that a bit stands for.
uint8_t modifierKey(uint32_t bit);

// One key event: a virtual key pressed (down) or released.
struct KeyEvent {
    uint8_t virtualKey;
    bool down;
    bool operator==(const KeyEvent& other) const {
        return virtualKey == other.virtualKey && down == other.down;
    }
};

// The events that type `virtualKey` once with `modifiers` held: the modifiers pressed in
// their order, the key pressed, the Alt group released, the key released, then the other
// modifiers released in reverse order.
std::vector<KeyEvent> keyEvents(uint8_t virtualKey, uint32_t modifiers);

} // namespace kex::builtins::keys
