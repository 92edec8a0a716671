// Injected input for tests: every call goes through the same router entry as the host
// display's events (hit testing, activation, capture, the key state). The messages are made
// when the GUI thread next looks at its queue: follow with plat::test::pumpUntilIdle().
#pragma once

#include <string_view>

#include "win/user.h"

namespace plat::test {

enum class MouseButton { Left = 1, Right = 2, Middle = 3 };

struct Mods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// Points are client coordinates of w, or screen coordinates when w is null.
win::POINT injectPoint(win::HWND w, int x, int y);
void injectMouseMove(win::HWND w, int x, int y);
// Moves there, then presses (and releases) the button; modifiers are held around it.
void injectButton(win::HWND w, int x, int y, MouseButton b, bool down);
void injectClick(win::HWND w, int x, int y, MouseButton b = MouseButton::Left, Mods m = {});
void injectDoubleClick(win::HWND w, int x, int y, MouseButton b = MouseButton::Left, Mods m = {});
// Press at `from`, `steps` moves along the line, release at `to` (all of w's coordinates).
void injectDrag(win::HWND w, win::POINT from, win::POINT to, int steps = 4,
                MouseButton b = MouseButton::Left);
// Wheel notches (positive away from the user) at the cursor's place; they go to the focus.
void injectWheel(int notches, Mods m = {});
// One key transition; with modifiers they go down before a key-down and up after a key-up.
void injectKey(win::UINT vk, bool down, Mods m = {});
// Down and up.
void injectKeyPress(win::UINT vk, Mods m = {});
// Text input as the display's text input gives it.
void injectText(std::string_view utf8);
void injectTextGbk(std::string_view gbk);
// The host window losing or gaining the keyboard focus (another program was switched to).
void injectHostFocus(bool focused);
// The user minimising or restoring the host window (its task-bar button).
void injectHostMinimized(bool minimized);
// The user closing the host window.
void injectHostClose();
// NumLock, CapsLock and ScrollLock (tests start with NumLock on).
void setToggle(win::UINT vk, bool on);
// Caret blinking (off keeps the caret steady; screenshots stay stable).
void setCaretBlink(bool on);
// Forgets pending input, pressed keys and buttons, tracking, double-click memory, the cursor
// clip and position (back to 0, 0) and the clipboard.
void resetInput();

// The same calls under the names the program's tests use.
inline void mouseMove(win::HWND w, int x, int y) { injectMouseMove(w, x, y); }
// count 2 is a double click (two clicks at once).
inline void click(win::HWND w, int x, int y, MouseButton b = MouseButton::Left, Mods m = {}, int count = 1) {
    if (count == 2) {
        injectDoubleClick(w, x, y, b, m);
        return;
    }
    for (int i = 0; i < count; ++i) injectClick(w, x, y, b, m);
}
inline void drag(win::HWND w, win::POINT from, win::POINT to, int steps = 4) { injectDrag(w, from, to, steps); }
// With w, the cursor first rests in the middle of w's client area.
void wheel(win::HWND w, int notches, Mods m = {});
inline void key(win::UINT vk, Mods m = {}) { injectKeyPress(vk, m); }
inline void keyDown(win::UINT vk) { injectKey(vk, true); }
inline void keyUp(win::UINT vk) { injectKey(vk, false); }
inline void typeUtf8(std::string_view s) { injectText(s); }

}  // namespace plat::test
