// The keyboard state (asynchronous and queue-following), the US key layout with its scan
// codes and key names, and TranslateMessage.
#include <cctype>
#include <cstring>
#include <mutex>

#include "user/input_internal.h"
#include "usercore/usercore_internal.h"
#include "plat/clock.h"
#include "win/user.h"

using namespace win;

namespace plat::input {

namespace {

// Three tables indexed by virtual-key code, all guarded by mu. async changes as keys move
// (setAsyncDown), while sync changes only when a message is taken (applyTakenMessage) or a caller
// overwrites it. GetKeyState can therefore lag behind GetAsyncKeyState, and a program sees the
// modifiers as they were for the message it is handling.
struct KeyTables {
    std::mutex mu;
    BYTE async[256] = {};    // 0x80 down, 0x01 toggled
    bool pressed[256] = {};  // pressed since the last GetAsyncKeyState of that key
    BYTE sync[256] = {};     // as of the last input message taken
    // No lock is needed here, because no other thread can reach the object until construction
    // ends. Later callers of resetLocked must already hold mu, as resetKeys does.
    KeyTables() { resetLocked(); }
    void resetLocked() {
        std::memset(async, 0, sizeof async);
        std::memset(pressed, 0, sizeof pressed);
        std::memset(sync, 0, sizeof sync);
        // NumLock starts on, as on a freshly started desktop.
        async[VK_NUMLOCK] = sync[VK_NUMLOCK] = 0x01;
    }
};

// Built on first use and never deleted, so the tables and their mutex stay valid for code that
// still runs during static destruction.
KeyTables& keys() {
    static auto* k = new KeyTables;
    return *k;
}

bool isToggleKey(int vk) { return vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL; }

// Left/right forms of the three modifier keys and their common key.
int commonOf(int vk) {
    // The result 0 means "not a one-sided modifier". setIn relies on that to skip the step that
    // updates the common key.
    switch (vk) {
        case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
        case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
        case VK_LMENU: case VK_RMENU: return VK_MENU;
        default: return 0;
    }
}

// Sets one key in a table; the common modifier key follows its two sides.
void setIn(BYTE* t, int vk, bool down) {
    // The mask keeps the index inside the 256 entries. Only bit 0x80 changes below, so the toggle
    // bit in 0x01 survives both press and release.
    vk &= 0xFF;
    int common = commonOf(vk);
    if (down)
        t[vk] |= 0x80;
    else
        t[vk] &= 0x7F;
    if (common) {
        int l = common == VK_SHIFT ? VK_LSHIFT : common == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        // l + 1 works because each right-hand code directly follows its left-hand one (VK_LSHIFT
        // 0xA0, VK_RSHIFT 0xA1). With both Shift keys down, releasing the left clears 0xA0, but
        // 0xA1 still has 0x80, so VK_SHIFT stays down until the second release.
        bool any = (t[l] & 0x80) || (t[l + 1] & 0x80);
        t[common] = static_cast<BYTE>((t[common] & 0x7F) | (any ? 0x80 : 0));
    }
}

// The side of a modifier given by a key message (scan code, extended bit).
int sidedVk(int vk, int scan, bool extended) {
    // The two Shift keys differ by scan code, while the two Ctrl and the two Alt keys share one
    // and differ only by the extended bit. A Shift message with any scan code other than 0x36,
    // including 0, counts as the left key. Codes that are already sided pass through unchanged.
    switch (vk) {
        case VK_SHIFT: return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
        default: return vk;
    }
}

// One key of the layout. scan and extended together identify a key, since scan alone is ambiguous:
// 0x47 is Num 7 when plain and Home when extended. name is the text GetKeyNameTextA hands out.
struct ScanEntry {
    uint8_t vk;
    uint8_t scan;
    bool extended;
    const char* name;
};

// The US layout, scan code set 1. The numeric keypad's digits share their scan codes with
// the navigation keys of the keypad; the separate navigation block is extended.
const ScanEntry kScans[] = {
    {VK_ESCAPE, 0x01, false, "Esc"},      {'1', 0x02, false, "1"},
    {'2', 0x03, false, "2"},              {'3', 0x04, false, "3"},
    {'4', 0x05, false, "4"},              {'5', 0x06, false, "5"},
    {'6', 0x07, false, "6"},              {'7', 0x08, false, "7"},
    {'8', 0x09, false, "8"},              {'9', 0x0A, false, "9"},
    {'0', 0x0B, false, "0"},              {VK_OEM_MINUS, 0x0C, false, "-"},
    {VK_OEM_PLUS, 0x0D, false, "="},      {VK_BACK, 0x0E, false, "Backspace"},
    {VK_TAB, 0x0F, false, "Tab"},         {'Q', 0x10, false, "Q"},
    {'W', 0x11, false, "W"},              {'E', 0x12, false, "E"},
    {'R', 0x13, false, "R"},              {'T', 0x14, false, "T"},
    {'Y', 0x15, false, "Y"},              {'U', 0x16, false, "U"},
    {'I', 0x17, false, "I"},              {'O', 0x18, false, "O"},
    {'P', 0x19, false, "P"},              {VK_OEM_4, 0x1A, false, "["},
    {VK_OEM_6, 0x1B, false, "]"},         {VK_RETURN, 0x1C, false, "Enter"},
    {VK_CONTROL, 0x1D, false, "Ctrl"},    {'A', 0x1E, false, "A"},
    {'S', 0x1F, false, "S"},              {'D', 0x20, false, "D"},
    {'F', 0x21, false, "F"},              {'G', 0x22, false, "G"},
    {'H', 0x23, false, "H"},              {'J', 0x24, false, "J"},
    {'K', 0x25, false, "K"},              {'L', 0x26, false, "L"},
    {VK_OEM_1, 0x27, false, ";"},         {VK_OEM_7, 0x28, false, "'"},
    {VK_OEM_3, 0x29, false, "`"},         {VK_SHIFT, 0x2A, false, "Shift"},
    {VK_OEM_5, 0x2B, false, "\\"},        {'Z', 0x2C, false, "Z"},
    {'X', 0x2D, false, "X"},              {'C', 0x2E, false, "C"},
    {'V', 0x2F, false, "V"},              {'B', 0x30, false, "B"},
    {'N', 0x31, false, "N"},              {'M', 0x32, false, "M"},
    {VK_OEM_COMMA, 0x33, false, ","},     {VK_OEM_PERIOD, 0x34, false, "."},
    {VK_OEM_2, 0x35, false, "/"},         {VK_RSHIFT, 0x36, false, "Right Shift"},
    {VK_MULTIPLY, 0x37, false, "Num *"},  {VK_MENU, 0x38, false, "Alt"},
    {VK_SPACE, 0x39, false, "Space"},     {VK_CAPITAL, 0x3A, false, "Caps Lock"},
    {VK_F1, 0x3B, false, "F1"},           {VK_F2, 0x3C, false, "F2"},
    {VK_F3, 0x3D, false, "F3"},           {VK_F4, 0x3E, false, "F4"},
    {VK_F5, 0x3F, false, "F5"},           {VK_F6, 0x40, false, "F6"},
    {VK_F7, 0x41, false, "F7"},           {VK_F8, 0x42, false, "F8"},
    {VK_F9, 0x43, false, "F9"},           {VK_F10, 0x44, false, "F10"},
    {VK_NUMLOCK, 0x45, true, "Num Lock"}, {VK_SCROLL, 0x46, false, "Scroll Lock"},
    {VK_NUMPAD7, 0x47, false, "Num 7"},   {VK_NUMPAD8, 0x48, false, "Num 8"},
    {VK_NUMPAD9, 0x49, false, "Num 9"},   {VK_SUBTRACT, 0x4A, false, "Num -"},
    {VK_NUMPAD4, 0x4B, false, "Num 4"},   {VK_NUMPAD5, 0x4C, false, "Num 5"},
    {VK_NUMPAD6, 0x4D, false, "Num 6"},   {VK_ADD, 0x4E, false, "Num +"},
    {VK_NUMPAD1, 0x4F, false, "Num 1"},   {VK_NUMPAD2, 0x50, false, "Num 2"},
    {VK_NUMPAD3, 0x51, false, "Num 3"},   {VK_NUMPAD0, 0x52, false, "Num 0"},
    {VK_DECIMAL, 0x53, false, "Num Del"}, {VK_F11, 0x57, false, "F11"},
    {VK_F12, 0x58, false, "F12"},
    // The extended block.
    {VK_HOME, 0x47, true, "Home"},        {VK_UP, 0x48, true, "Up"},
    {VK_PRIOR, 0x49, true, "Page Up"},    {VK_LEFT, 0x4B, true, "Left"},
    {VK_RIGHT, 0x4D, true, "Right"},      {VK_END, 0x4F, true, "End"},
    {VK_DOWN, 0x50, true, "Down"},        {VK_NEXT, 0x51, true, "Page Down"},
    {VK_INSERT, 0x52, true, "Insert"},    {VK_DELETE, 0x53, true, "Delete"},
    {VK_DIVIDE, 0x35, true, "Num /"},     {VK_RCONTROL, 0x1D, true, "Right Ctrl"},
    {VK_RMENU, 0x38, true, "Right Alt"},  {VK_LWIN, 0x5B, true, "Left Windows"},
    {VK_RWIN, 0x5C, true, "Right Windows"}, {VK_APPS, 0x5D, true, "Application"},
    {VK_SNAPSHOT, 0x37, true, "Prnt Scrn"},
};

// Finds the table row of a virtual key. The left-hand modifiers are listed under their common
// codes, so VK_LSHIFT has to become VK_SHIFT first or it would find nothing; the right-hand ones
// have rows of their own.
const ScanEntry* entryOfVk(int vk) {
    switch (vk) {
        case VK_LSHIFT: vk = VK_SHIFT; break;
        case VK_LCONTROL: vk = VK_CONTROL; break;
        case VK_LMENU: vk = VK_MENU; break;
        default: break;
    }
    // The first match wins, so the order of rows would matter if a virtual key were ever listed
    // twice.
    for (auto& e : kScans)
        if (e.vk == vk) return &e;
    // Keys without a row, such as VK_CLEAR, end here, and callers must handle the null.
    return nullptr;
}

// The exact pair is tried first; the fallbacks below serve the two forms that have no row,
// extended 0x1C and plain 0x45. The row returned for those carries the opposite extended flag from
// the one asked for.
const ScanEntry* entryOfScan(int scan, bool extended) {
    for (auto& e : kScans)
        if (e.scan == scan && e.extended == extended) return &e;
    // The numeric keypad Enter is the extended Enter; Num Lock arrives with either form.
    if (scan == 0x1C && extended) return entryOfVk(VK_RETURN);
    if (scan == 0x45) return entryOfVk(VK_NUMLOCK);
    return nullptr;
}

}  // namespace

bool asyncDown(int vk) {
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    return (k.async[vk & 0xFF] & 0x80) != 0;
}

// Records a physical key change in the async table only; sync follows later, when the matching
// message is taken.
void setAsyncDown(int vk, bool down) {
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    vk &= 0xFF;
    // The old state must be read before setIn changes it. Caps Lock, Num Lock and Scroll Lock flip
    // only on the change from up to down, so repeated down calls for a held key leave the toggle
    // alone.
    bool was = (k.async[vk] & 0x80) != 0;
    if (down && !was && isToggleKey(vk)) k.async[vk] ^= 0x01;
    if (down) k.pressed[vk] = true;
    setIn(k.async, vk, down);
}

// Forces the toggle bit in both tables, so that GetKeyState agrees at once without waiting for a
// key message. The down bits are kept.
void setToggled(int vk, bool on) {
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    vk &= 0xFF;
    k.async[vk] = static_cast<BYTE>((k.async[vk] & 0x80) | (on ? 1 : 0));
    k.sync[vk] = static_cast<BYTE>((k.sync[vk] & 0x80) | (on ? 1 : 0));
}

void resetKeys() {
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    k.resetLocked();
}

// Builds the MK_ flags from the async table, that is, the buttons and modifiers held now. VK_SHIFT
// and VK_CONTROL are the common entries that setIn maintains, so either side of a modifier counts.
WPARAM mouseKeyFlags() {
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    WPARAM f = 0;
    if (k.async[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (k.async[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (k.async[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (k.async[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (k.async[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

// Brings the sync table forward by one message. It must run as each input message is taken, in
// queue order, because translate and GetKeyState read the result. Messages other than key and
// button ones change nothing.
void applyTakenMessage(const MSG& m) {
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    auto sidedSet = [&](bool down) {
        int vk = static_cast<int>(m.wParam & 0xFF);
        // In a key message's lParam, bits 16-23 hold the scan code, bit 24 the extended flag and
        // bit 30 the previous key state. For example, VK_SHIFT with lParam 0x00360001 gives scan
        // 0x36, so VK_RSHIFT goes down and setIn sets VK_SHIFT along with it.
        int scan = static_cast<int>((m.lParam >> 16) & 0xFF);
        bool ext = (m.lParam >> 24) & 1;
        int side = sidedVk(vk, scan, ext);
        bool was = (m.lParam >> 30) & 1;
        // Auto-repeat messages have bit 30 set, so holding Caps Lock flips the toggle once, not
        // once per repeat.
        if (down && !was && isToggleKey(vk)) k.sync[vk] ^= 0x01;
        setIn(k.sync, side, down);
    };
    auto button = [&](int vk, bool down) { setIn(k.sync, vk, down); };
    switch (m.message) {
        case WM_KEYDOWN: case WM_SYSKEYDOWN: sidedSet(true); break;
        case WM_KEYUP: case WM_SYSKEYUP: sidedSet(false); break;
        // The second press of a double click arrives as a DBLCLK message in place of a DOWN one,
        // so it has to set the button too. The non-client forms are handled alike, since the
        // button state does not depend on where the cursor is.
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_NCLBUTTONDOWN: case WM_NCLBUTTONDBLCLK:
            button(VK_LBUTTON, true); break;
        case WM_LBUTTONUP: case WM_NCLBUTTONUP: button(VK_LBUTTON, false); break;
        case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: case WM_NCRBUTTONDOWN: case WM_NCRBUTTONDBLCLK:
            button(VK_RBUTTON, true); break;
        case WM_RBUTTONUP: case WM_NCRBUTTONUP: button(VK_RBUTTON, false); break;
        case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: case WM_NCMBUTTONDOWN: case WM_NCMBUTTONDBLCLK:
            button(VK_MBUTTON, true); break;
        case WM_MBUTTONUP: case WM_NCMBUTTONUP: button(VK_MBUTTON, false); break;
        default: break;
    }
}

// Gives the scan code of a virtual key, or 0 when the layout has none. extended may be null, as in
// MapVirtualKeyA.
int scanOfVk(int vk, bool* extended) {
    const ScanEntry* e = entryOfVk(vk & 0xFF);
    // Num Lock's row is marked extended, yet it is reported here as a plain key. entryOfScan
    // accepts 0x45 in both forms, so the round trip still works.
    if (extended) *extended = e && e->extended && e->vk != VK_NUMLOCK;
    return e ? e->scan : 0;
}

// Returns the code as the table stores it: 0x2A gives the common VK_SHIFT but 0x36 gives
// VK_RSHIFT. Callers that need a uniform form, such as MapVirtualKeyA, convert it themselves.
int vkOfScan(int scan, bool extended) {
    const ScanEntry* e = entryOfScan(scan, extended);
    return e ? e->vk : 0;
}

// Returns the control character a key produces, or 0 for none, which translate takes as "post
// nothing". Ctrl+Tab therefore yields no character, and neither does a letter without Ctrl.
int controlCharOf(int vk, bool ctrl, bool shift) {
    switch (vk) {
        case VK_RETURN: return ctrl ? 10 : 13;
        case VK_ESCAPE: return 27;
        case VK_BACK: return ctrl ? 127 : 8;
        case VK_TAB: return ctrl ? 0 : 9;
        default: break;
    }
    if (!ctrl) return 0;
    if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
    if (vk == VK_OEM_4) return 27;
    if (vk == VK_OEM_5) return 28;
    if (vk == VK_OEM_6) return 29;
    if (shift && vk == '6') return 30;
    if (shift && vk == VK_OEM_MINUS) return 31;
    return 0;
}

namespace {

// The character of a key with Alt held (WM_SYSCHAR): letters, digits and the space bar.
int sysCharOf(int vk, bool shift, bool caps) {
    // Shift and Caps Lock cancel each other, so the letter is a capital only when exactly one of
    // them is on. With neither, 'A' (65) becomes 'a' (97).
    if (vk >= 'A' && vk <= 'Z') return (shift != caps) ? vk : vk - 'A' + 'a';
    if (vk >= '0' && vk <= '9' && !shift) return vk;
    if (vk == VK_SPACE) return ' ';
    if (vk == VK_RETURN) return 13;
    return 0;
}

// The character comes right after its key message, before anything else in the queue.
void postFront(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The new message goes into the calling thread's queue, stamped with the current tick and
    // cursor position rather than those of the key message.
    auto q = uc::currentQueue();
    MSG m{hwnd, msg, wParam, lParam, static_cast<DWORD>(plat::clock().tickMs()), cursorPos()};
    {
        std::lock_guard<std::mutex> lk(q->mu);
        q->posted.push_front(m);
    }
    // The inner block has already released q->mu, so a reader woken here can take the lock
    // straight away.
    q->wake();
}

// Turns a key-down message into at most one character message. Modifiers come from GetKeyState, so
// they match the moment of this message even if the user has since let go. The result is true for
// key messages even when no character is posted.
bool translate(const MSG* m) {
    switch (m->message) {
        case WM_KEYDOWN: {
            int vk = static_cast<int>(m->wParam & 0xFF);
            bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
            bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
            // With Alt down no control character is made, so Ctrl+Alt+C does not post the
            // character 3 that Ctrl+C does.
            int ch = alt ? 0 : controlCharOf(vk, ctrl, shift);
            if (ch) postFront(m->hwnd, WM_CHAR, static_cast<WPARAM>(ch), m->lParam);
            return true;
        }
        case WM_SYSKEYDOWN: {
            int vk = static_cast<int>(m->wParam & 0xFF);
            bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
            // Bit 29 of lParam is set when Alt is held. A system key that arrives without it, such
            // as F10 pressed alone, posts no character.
            int ch = (m->lParam >> 29) & 1 ? sysCharOf(vk, shift, caps) : 0;
            if (ch) postFront(m->hwnd, WM_SYSCHAR, static_cast<WPARAM>(ch), m->lParam);
            return true;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
            return true;
        default:
            return false;
    }
}

}  // namespace

// translate is local to this file, so the user core reaches it through this pointer.
void installTranslate() { uc::extension().translate = translate; }

}  // namespace plat::input

using namespace plat::input;

namespace win {

// Reads the sync table. The setup call comes before the lock because mu is not recursive, and
// setup code that used a key function here would otherwise deadlock.
SHORT GetKeyState(int vk) {
    ensureInputInstalled();
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    BYTE b = k.sync[vk & 0xFF];
    // A down key sets 0xFF80, which makes the SHORT negative and also sets bit 7, so tests for <
    // 0, 0x8000 and 0x80 all succeed. Down and toggled together give 0xFF81.
    return static_cast<SHORT>(((b & 0x80) ? 0xFF80 : 0) | (b & 0x01));
}

// Reading clears the pressed mark, so the low bit is reported once. A key tapped and released
// between two polls returns 0x0001, and the next call returns 0. The mark is shared, so one
// caller's poll consumes it for the others.
SHORT GetAsyncKeyState(int vk) {
    ensureInputInstalled();
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    vk &= 0xFF;
    bool pressed = k.pressed[vk];
    k.pressed[vk] = false;
    return static_cast<SHORT>(((k.async[vk] & 0x80) ? 0x8000 : 0) | (pressed ? 1 : 0));
}

BOOL GetKeyboardState(PBYTE keyState) {
    if (!keyState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ensureInputInstalled();
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    // The caller's buffer must hold 256 bytes. Copying under the lock gives a snapshot that no
    // message can change halfway.
    std::memcpy(keyState, k.sync, 256);
    return TRUE;
}

BOOL SetKeyboardState(PBYTE keyState) {
    if (!keyState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& k = keys();
    std::lock_guard<std::mutex> lk(k.mu);
    // Only the down and toggle bits are kept, so 0xFF is stored as 0x81. Common modifiers are
    // taken as given, not recomputed from their sides, and the async table is untouched.
    for (int i = 0; i < 256; ++i) k.sync[i] = keyState[i] & 0x81;
    return TRUE;
}

UINT MapVirtualKeyA(UINT code, UINT mapType) {
    switch (mapType) {
        case MAPVK_VK_TO_VSC: {
            if (code == VK_SHIFT) return 0x2A;
            return static_cast<UINT>(scanOfVk(static_cast<int>(code), nullptr));
        }
        case MAPVK_VSC_TO_VK:
        case MAPVK_VSC_TO_VK_EX: {
            // Without Num Lock the keypad's scan codes are its navigation keys.
            static const BYTE keypad[] = {VK_HOME, VK_UP, VK_PRIOR, 0, VK_LEFT, VK_CLEAR, VK_RIGHT, 0,
                                          VK_END, VK_DOWN, VK_NEXT, VK_INSERT, VK_DELETE};
            // Index 0 stands for scan code 0x47, so 0x48 gives VK_UP. The zeros mark the keypad's
            // minus and plus: 0x4A reads entry 3, finds 0 and falls through to the table, which
            // gives VK_SUBTRACT.
            if (code >= 0x47 && code <= 0x53 && keypad[code - 0x47]) return keypad[code - 0x47];
            int vk = vkOfScan(static_cast<int>(code), false);
            // The plain mapping hides the side, so 0x36 becomes VK_SHIFT. The EX mapping names it,
            // so 0x2A becomes VK_LSHIFT and 0x36 stays VK_RSHIFT.
            if (mapType == MAPVK_VSC_TO_VK) {
                if (vk == VK_RSHIFT) vk = VK_SHIFT;
            } else {
                if (vk == VK_SHIFT) vk = VK_LSHIFT;
                if (vk == VK_CONTROL) vk = VK_LCONTROL;
                if (vk == VK_MENU) vk = VK_LMENU;
            }
            return static_cast<UINT>(vk);
        }
        case MAPVK_VK_TO_CHAR: {
            if (code >= 'A' && code <= 'Z') return code;
            if (code >= '0' && code <= '9') return code;
            // Keypad digits map to the ordinary digit characters: VK_NUMPAD7 is 0x67, and 0x67 -
            // 0x60 = 7 gives '7'.
            if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) return '0' + (code - VK_NUMPAD0);
            switch (code) {
                case VK_SPACE: return ' ';
                case VK_RETURN: return 13;
                case VK_BACK: return 8;
                case VK_TAB: return 9;
                case VK_ESCAPE: return 27;
                case VK_MULTIPLY: return '*';
                case VK_ADD: return '+';
                case VK_SUBTRACT: return '-';
                case VK_DECIMAL: return '.';
                case VK_DIVIDE: return '/';
                case VK_OEM_1: return ';';
                case VK_OEM_PLUS: return '=';
                case VK_OEM_COMMA: return ',';
                case VK_OEM_MINUS: return '-';
                case VK_OEM_PERIOD: return '.';
                case VK_OEM_2: return '/';
                case VK_OEM_3: return '`';
                case VK_OEM_4: return '[';
                case VK_OEM_5: return '\\';
                case VK_OEM_6: return ']';
                case VK_OEM_7: return '\'';
                default: return 0;
            }
        }
        default:
            return 0;
    }
}

// Takes the lParam of a key message and returns the length of the name without its terminator. A
// scan code with no name gives an empty string and 0.
int GetKeyNameTextA(LONG lParam, LPSTR buf, int size) {
    if (!buf || size <= 0) return 0;
    int scan = (lParam >> 16) & 0xFF;
    bool ext = (lParam >> 24) & 1;
    bool noSide = (lParam >> 25) & 1;
    const char* name = nullptr;
    // Bit 25 asks for left and right not to be told apart, so 0x36 reads "Shift" instead of "Right
    // Shift". Other keys fall through to the normal lookup.
    if (noSide) {
        if (scan == 0x36) name = "Shift";
        else if (scan == 0x1D) name = "Ctrl";
        else if (scan == 0x38) name = "Alt";
    }
    if (!name) {
        // These two are named by hand because the table has no row for extended 0x1C or plain
        // 0x45, so the exact match below would leave them nameless.
        if (scan == 0x1C && ext) name = "Num Enter";
        else if (scan == 0x45) name = "Num Lock";
        else {
            auto v = vkOfScan(scan, ext);
            if (v) {
                for (auto& e : kScans)
                    if (e.scan == scan && e.extended == ext) name = e.name;
            }
        }
    }
    if (!name) {
        buf[0] = 0;
        return 0;
    }
    int n = static_cast<int>(std::strlen(name));
    // Leaves room for the terminator: "Backspace" in a 5-byte buffer becomes "Back" and returns 4.
    if (n > size - 1) n = size - 1;
    std::memcpy(buf, name, static_cast<size_t>(n));
    buf[n] = 0;
    return n;
}

// The low byte of the result is the virtual key and 0x100 means Shift is needed: 'a' gives 0x41,
// 'A' gives 0x141 and '!' gives 0x131. A character the layout cannot type gives -1.
SHORT VkKeyScanA(CHAR ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<SHORT>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<SHORT>(0x100 | c);
    if (c >= '0' && c <= '9') return static_cast<SHORT>(c);
    static const struct { char ch; BYTE vk; bool shift; } kMap[] = {
        {' ', VK_SPACE, false}, {'\r', VK_RETURN, false}, {'\t', VK_TAB, false}, {'\b', VK_BACK, false},
        {27, VK_ESCAPE, false}, {';', VK_OEM_1, false}, {':', VK_OEM_1, true}, {'=', VK_OEM_PLUS, false},
        {'+', VK_OEM_PLUS, true}, {',', VK_OEM_COMMA, false}, {'<', VK_OEM_COMMA, true},
        {'-', VK_OEM_MINUS, false}, {'_', VK_OEM_MINUS, true}, {'.', VK_OEM_PERIOD, false},
        {'>', VK_OEM_PERIOD, true}, {'/', VK_OEM_2, false}, {'?', VK_OEM_2, true},
        {'`', VK_OEM_3, false}, {'~', VK_OEM_3, true}, {'[', VK_OEM_4, false}, {'{', VK_OEM_4, true},
        {'\\', VK_OEM_5, false}, {'|', VK_OEM_5, true}, {']', VK_OEM_6, false}, {'}', VK_OEM_6, true},
        {'\'', VK_OEM_7, false}, {'"', VK_OEM_7, true}, {')', '0', true}, {'!', '1', true},
        {'@', '2', true}, {'#', '3', true}, {'$', '4', true}, {'%', '5', true}, {'^', '6', true},
        {'&', '7', true}, {'*', '8', true}, {'(', '9', true},
    };
    for (auto& e : kMap)
        if (e.ch == static_cast<char>(c)) return static_cast<SHORT>((e.shift ? 0x100 : 0) | e.vk);
    return -1;
}

}  // namespace win
