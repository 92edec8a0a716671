// Hot-key entries and their key texts ("CTRL+P", "SHIFT+F8", "61+ENTER"): parsing, formatting,
// the menu-caption form and the key lookup of the main window.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct HotKeyEntry {
    uint16_t row;    // display order: the entry's row in the editing grid
    uint16_t code;   // command id 1 to 84 ("h%u" in HotKey.ini); 0 ends the table
    uint32_t flags;  // HK_* bits
    char keys[16];   // typed key characters, NUL-terminated
    char name[16];   // the command's display name (GBK)
};
#pragma pack(pop)
static_assert(sizeof(HotKeyEntry) == 40);

constexpr uint32_t HK_CTRL = 0x1;
constexpr uint32_t HK_SHIFT = 0x2;
constexpr uint32_t HK_ALT = 0x4;
constexpr uint32_t HK_ENTER = 0x8;
constexpr uint32_t HK_TAB = 0x10;
constexpr uint32_t HK_BACKSPACE = 0x20;
constexpr uint32_t HK_INSERT = 0x40;
constexpr uint32_t HK_DELETE = 0x80;
constexpr uint32_t HK_HOME = 0x100;
constexpr uint32_t HK_END = 0x200;
constexpr uint32_t HK_PAGEUP = 0x400;
constexpr uint32_t HK_PAGEDOWN = 0x800;
constexpr uint32_t HK_UP = 0x1000;
constexpr uint32_t HK_LEFT = 0x2000;
constexpr uint32_t HK_DOWN = 0x4000;
constexpr uint32_t HK_RIGHT = 0x8000;
constexpr uint32_t HK_SPACE = 0x10000;
constexpr uint32_t HK_F1 = 0x20000;  // F2 = 0x40000 ... F12 = 0x10000000
constexpr uint32_t HK_F12 = 0x10000000;
constexpr uint32_t HK_ESC = 0x20000000;
constexpr uint32_t HK_MODIFIERS = HK_CTRL | HK_SHIFT | HK_ALT;
constexpr uint32_t HK_SPECIAL_KEYS = ~0xFu;

constexpr int kHotKeyTextMax = 24;  // characters of a key text, without the NUL

// Writes the entry's key text (at most 24 characters and a NUL) into out.
void FormatHotkeyText(const HotKeyEntry* entry, char* out);
// Clears the entry's flags and keys, then fills them from text, which is normalised in place
// (upper case, only key characters kept). A null or empty text leaves no binding.
void ParseHotkeyText(HotKeyEntry* entry, char* text);
// The menu-caption form: the key text without the word ENTER where ENTER is combined with
// other keys.
void FormatHotkeyCaption(const HotKeyEntry* entry, char* out);

// Keyboard state used by the key lookup, in GetKeyState's form (bit 15 down, bit 0 toggled).
using HotKeyStateReader = short (*)(int virtualKey);
// Installs the reader (null: GetKeyState, the default).
void SetHotKeyStateReader(HotKeyStateReader reader);
