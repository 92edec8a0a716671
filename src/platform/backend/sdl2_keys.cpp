// Host keys to the virtual keys and PC scan codes the input router puts into key messages,
// and IDC_* cursor numbers to SDL's system cursors.
#include <SDL.h>

#include "backend/sdl2.h"
#include "win/messages.h"

namespace plat::sdl2 {

namespace {

// Turns a host key event into the two numbers a Windows key message carries, and a cursor number
// into an SDL cursor. One table, indexed by physical key position, holds both the virtual key and
// the scan code. The virtual key is worked out in stages: the layout's letter first, then the
// keypad's navigation meaning when NumLock is off, then the table. The scan code comes straight
// from the table, so it depends on position alone. The lookups keep no state and can be called in
// any order; a key without a row gives 0.
struct KeyRow {
    SDL_Scancode sc;
    // Left and right Ctrl, Shift and Alt share one generic code here, so only the scan code tells
    // the two sides apart: both Ctrl keys are 0x11, with scan codes 0x1D and 0xE01D.
    uint8_t vk;
    uint16_t scan;  // set 1; 0xE0nn for extended keys
};

// Everything but letters, which follow the layout (see virtualKeyOf).
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_A, 'A', 0x1E}, {SDL_SCANCODE_B, 'B', 0x30}, {SDL_SCANCODE_C, 'C', 0x2E},
    {SDL_SCANCODE_D, 'D', 0x20}, {SDL_SCANCODE_E, 'E', 0x12}, {SDL_SCANCODE_F, 'F', 0x21},
    {SDL_SCANCODE_G, 'G', 0x22}, {SDL_SCANCODE_H, 'H', 0x23}, {SDL_SCANCODE_I, 'I', 0x17},
    {SDL_SCANCODE_J, 'J', 0x24}, {SDL_SCANCODE_K, 'K', 0x25}, {SDL_SCANCODE_L, 'L', 0x26},
    {SDL_SCANCODE_M, 'M', 0x32}, {SDL_SCANCODE_N, 'N', 0x31}, {SDL_SCANCODE_O, 'O', 0x18},
    {SDL_SCANCODE_P, 'P', 0x19}, {SDL_SCANCODE_Q, 'Q', 0x10}, {SDL_SCANCODE_R, 'R', 0x13},
    {SDL_SCANCODE_S, 'S', 0x1F}, {SDL_SCANCODE_T, 'T', 0x14}, {SDL_SCANCODE_U, 'U', 0x16},
    {SDL_SCANCODE_V, 'V', 0x2F}, {SDL_SCANCODE_W, 'W', 0x11}, {SDL_SCANCODE_X, 'X', 0x2D},
    {SDL_SCANCODE_Y, 'Y', 0x15}, {SDL_SCANCODE_Z, 'Z', 0x2C},
    {SDL_SCANCODE_1, '1', 0x02}, {SDL_SCANCODE_2, '2', 0x03}, {SDL_SCANCODE_3, '3', 0x04},
    {SDL_SCANCODE_4, '4', 0x05}, {SDL_SCANCODE_5, '5', 0x06}, {SDL_SCANCODE_6, '6', 0x07},
    {SDL_SCANCODE_7, '7', 0x08}, {SDL_SCANCODE_8, '8', 0x09}, {SDL_SCANCODE_9, '9', 0x0A},
    {SDL_SCANCODE_0, '0', 0x0B},
    {SDL_SCANCODE_RETURN, 0x0D, 0x1C}, {SDL_SCANCODE_ESCAPE, 0x1B, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x08, 0x0E}, {SDL_SCANCODE_TAB, 0x09, 0x0F},
    {SDL_SCANCODE_SPACE, 0x20, 0x39},
    {SDL_SCANCODE_MINUS, 0xBD, 0x0C}, {SDL_SCANCODE_EQUALS, 0xBB, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0xDC, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28},
    {SDL_SCANCODE_GRAVE, 0xC0, 0x29}, {SDL_SCANCODE_COMMA, 0xBC, 0x33},
    {SDL_SCANCODE_PERIOD, 0xBE, 0x34}, {SDL_SCANCODE_SLASH, 0xBF, 0x35},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x56},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A},
    {SDL_SCANCODE_F1, 0x70, 0x3B}, {SDL_SCANCODE_F2, 0x71, 0x3C}, {SDL_SCANCODE_F3, 0x72, 0x3D},
    {SDL_SCANCODE_F4, 0x73, 0x3E}, {SDL_SCANCODE_F5, 0x74, 0x3F}, {SDL_SCANCODE_F6, 0x75, 0x40},
    {SDL_SCANCODE_F7, 0x76, 0x41}, {SDL_SCANCODE_F8, 0x77, 0x42}, {SDL_SCANCODE_F9, 0x78, 0x43},
    {SDL_SCANCODE_F10, 0x79, 0x44}, {SDL_SCANCODE_F11, 0x7A, 0x57}, {SDL_SCANCODE_F12, 0x7B, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 0xE037}, {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46},
    {SDL_SCANCODE_PAUSE, 0x13, 0x45},
    {SDL_SCANCODE_INSERT, 0x2D, 0xE052}, {SDL_SCANCODE_HOME, 0x24, 0xE047},
    {SDL_SCANCODE_PAGEUP, 0x21, 0xE049}, {SDL_SCANCODE_DELETE, 0x2E, 0xE053},
    {SDL_SCANCODE_END, 0x23, 0xE04F}, {SDL_SCANCODE_PAGEDOWN, 0x22, 0xE051},
    {SDL_SCANCODE_RIGHT, 0x27, 0xE04D}, {SDL_SCANCODE_LEFT, 0x25, 0xE04B},
    {SDL_SCANCODE_DOWN, 0x28, 0xE050}, {SDL_SCANCODE_UP, 0x26, 0xE048},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 0xE045},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, 0xE035}, {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x6D, 0x4A}, {SDL_SCANCODE_KP_PLUS, 0x6B, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x0D, 0xE01C},
    {SDL_SCANCODE_KP_1, 0x61, 0x4F}, {SDL_SCANCODE_KP_2, 0x62, 0x50}, {SDL_SCANCODE_KP_3, 0x63, 0x51},
    {SDL_SCANCODE_KP_4, 0x64, 0x4B}, {SDL_SCANCODE_KP_5, 0x65, 0x4C}, {SDL_SCANCODE_KP_6, 0x66, 0x4D},
    {SDL_SCANCODE_KP_7, 0x67, 0x47}, {SDL_SCANCODE_KP_8, 0x68, 0x48}, {SDL_SCANCODE_KP_9, 0x69, 0x49},
    {SDL_SCANCODE_KP_0, 0x60, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53},
    {SDL_SCANCODE_KP_COMMA, 0x6C, 0x7E},
    {SDL_SCANCODE_APPLICATION, 0x5D, 0xE05D},
    {SDL_SCANCODE_LCTRL, 0x11, 0x1D}, {SDL_SCANCODE_RCTRL, 0x11, 0xE01D},
    {SDL_SCANCODE_LSHIFT, 0x10, 0x2A}, {SDL_SCANCODE_RSHIFT, 0x10, 0x36},
    {SDL_SCANCODE_LALT, 0x12, 0x38}, {SDL_SCANCODE_RALT, 0x12, 0xE038},
    {SDL_SCANCODE_MODE, 0x12, 0xE038},
    {SDL_SCANCODE_LGUI, 0x5B, 0xE05B}, {SDL_SCANCODE_RGUI, 0x5C, 0xE05C},
    {SDL_SCANCODE_F13, 0x7C, 0x64}, {SDL_SCANCODE_F14, 0x7D, 0x65}, {SDL_SCANCODE_F15, 0x7E, 0x66},
    {SDL_SCANCODE_F16, 0x7F, 0x67}, {SDL_SCANCODE_F17, 0x80, 0x68}, {SDL_SCANCODE_F18, 0x81, 0x69},
    {SDL_SCANCODE_F19, 0x82, 0x6A}, {SDL_SCANCODE_F20, 0x83, 0x6B}, {SDL_SCANCODE_F21, 0x84, 0x6C},
    {SDL_SCANCODE_F22, 0x85, 0x6D}, {SDL_SCANCODE_F23, 0x86, 0x6E}, {SDL_SCANCODE_F24, 0x87, 0x76},
};

// Walks the table from the top and returns the first match, so a second row for the same position
// would never be reached. The pointer refers to static data and stays valid; null means the
// position has no row.
const KeyRow* rowOf(int sc) {
    for (const auto& r : kKeys)
        if (r.sc == sc) return &r;
    return nullptr;
}

// With NumLock off the keypad digits are the navigation keys of the same place.
int keypadWithoutNumLock(int sc) {
    // The result 0 means there is no navigation twin, which sends keypad operators and Enter on to
    // the table.
    switch (sc) {
        case SDL_SCANCODE_KP_0: return win::VK_INSERT;
        case SDL_SCANCODE_KP_1: return win::VK_END;
        case SDL_SCANCODE_KP_2: return win::VK_DOWN;
        case SDL_SCANCODE_KP_3: return win::VK_NEXT;
        case SDL_SCANCODE_KP_4: return win::VK_LEFT;
        case SDL_SCANCODE_KP_5: return win::VK_CLEAR;
        case SDL_SCANCODE_KP_6: return win::VK_RIGHT;
        case SDL_SCANCODE_KP_7: return win::VK_HOME;
        case SDL_SCANCODE_KP_8: return win::VK_UP;
        case SDL_SCANCODE_KP_9: return win::VK_PRIOR;
        case SDL_SCANCODE_KP_PERIOD: return win::VK_DELETE;
        default: return 0;
    }
}

}  // namespace

int virtualKeyOf(int sdlScancode, int sdlKeycode, bool numLockOn) {
    // Letters follow the layout. On a French keyboard the key at SDL's Q position has keycode 'a',
    // which becomes 'A' (0x41), the virtual key for that letter.
    if (sdlKeycode >= 'a' && sdlKeycode <= 'z') return sdlKeycode - 'a' + 'A';
    // This must come before the table, whose keypad rows hold the NumLock-on meaning: keypad 7
    // gives VK_HOME here, but 0x67 from its row.
    if (!numLockOn) {
        int nav = keypadWithoutNumLock(sdlScancode);
        if (nav) return nav;
    }
    // Reached by letter positions too when the layout yields no Latin letter, as with Cyrillic.
    // The table then supplies the US letter of that position, so shortcuts keep working.
    const KeyRow* r = rowOf(sdlScancode);
    return r ? r->vk : 0;
}

// Ignores NumLock and layout. Keypad 7 stays 0x47 even when its virtual key is VK_HOME, while the
// separate Home key gives 0xE047. The 0xE0 prefix is left in the high byte.
int scanCodeOf(int sdlScancode) {
    const KeyRow* r = rowOf(sdlScancode);
    return r ? r->scan : 0;
}

int systemCursorOf(int idc) {
    switch (idc) {
        // No cursor at all. It has to be negative because SDL's arrow cursor is itself 0.
        case 0: return -1;
        case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
        case 32514: return SDL_SYSTEM_CURSOR_WAIT;
        case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case 32642: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case 32643: return SDL_SYSTEM_CURSOR_SIZENESW;
        case 32644: return SDL_SYSTEM_CURSOR_SIZEWE;
        case 32645: return SDL_SYSTEM_CURSOR_SIZENS;
        case 32646: return SDL_SYSTEM_CURSOR_SIZEALL;
        case 32648: return SDL_SYSTEM_CURSOR_NO;
        case 32649: return SDL_SYSTEM_CURSOR_HAND;
        case 32650: return SDL_SYSTEM_CURSOR_WAITARROW;
        default: return SDL_SYSTEM_CURSOR_ARROW;  // arrow, up arrow, help and the program's own
    }
}

}  // namespace plat::sdl2
