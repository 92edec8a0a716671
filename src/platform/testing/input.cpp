/*
 * Turns test calls into host input events and submits them to the platform's input layer.
 * Positions in a window's client area pass through injectPoint to become screen coordinates; with
 * a null window the point is taken as a screen position already. Two small helpers, one for
 * modifier keys and one for mouse events, are the parts from which clicks, drags and wheel turns
 * are built, while focus, minimise, close and text go in as a HostEvent filled in on the spot.
 */
#include "plat/test_input.h"

#include "kernel/text_gbk.h"
#include "user/input_internal.h"
#include "win/user.h"

using namespace win;

namespace plat::test {

namespace {

// Releases run in the reverse order of the presses, so the modifiers nest around whatever is
// injected between the two calls.
void mods(const Mods& m, bool down) {
    if (down) {
        if (m.ctrl) input::submitKey(VK_CONTROL, 0, true, false);
        if (m.shift) input::submitKey(VK_SHIFT, 0, true, false);
        if (m.alt) input::submitKey(VK_MENU, 0, true, false);
    } else {
        if (m.alt) input::submitKey(VK_MENU, 0, false, false);
        if (m.shift) input::submitKey(VK_SHIFT, 0, false, false);
        if (m.ctrl) input::submitKey(VK_CONTROL, 0, false, false);
    }
}

void mouse(HostEvent::Type t, POINT p, int button = 0) { input::submitMouse(t, p, button); }

}  // namespace

void injectHostFocus(bool focused) {
    HostEvent ev;
    ev.type = focused ? HostEvent::FocusIn : HostEvent::FocusOut;
    input::submit(ev);
}

void injectHostMinimized(bool minimized) {
    HostEvent ev;
    ev.type = minimized ? HostEvent::Minimized : HostEvent::Restored;
    input::submit(ev);
}

void injectHostClose() {
    HostEvent ev;
    ev.type = HostEvent::Quit;
    input::submit(ev);
}

POINT injectPoint(HWND w, int x, int y) {
    POINT p{x, y};
    if (w) ClientToScreen(w, &p);
    return p;
}

void injectMouseMove(HWND w, int x, int y) { mouse(HostEvent::MouseMove, injectPoint(w, x, y)); }

void injectButton(HWND w, int x, int y, MouseButton b, bool down) {
    POINT p = injectPoint(w, x, y);
    // The cursor has to be at the point before the button changes, so a move goes in first.
    mouse(HostEvent::MouseMove, p);
    mouse(down ? HostEvent::ButtonDown : HostEvent::ButtonUp, p, static_cast<int>(b));
}

void injectClick(HWND w, int x, int y, MouseButton b, Mods m) {
    POINT p = injectPoint(w, x, y);
    mods(m, true);
    mouse(HostEvent::MouseMove, p);
    mouse(HostEvent::ButtonDown, p, static_cast<int>(b));
    mouse(HostEvent::ButtonUp, p, static_cast<int>(b));
    mods(m, false);
}

void injectDoubleClick(HWND w, int x, int y, MouseButton b, Mods m) {
    POINT p = injectPoint(w, x, y);
    mods(m, true);
    mouse(HostEvent::MouseMove, p);
    for (int i = 0; i < 2; ++i) {
        mouse(HostEvent::ButtonDown, p, static_cast<int>(b));
        mouse(HostEvent::ButtonUp, p, static_cast<int>(b));
    }
    mods(m, false);
}

void injectDrag(HWND w, POINT from, POINT to, int steps, MouseButton b) {
    // Guards the division below; a count of zero or less becomes one move straight to the end.
    if (steps < 1) steps = 1;
    POINT a = injectPoint(w, from.x, from.y);
    POINT z = injectPoint(w, to.x, to.y);
    mouse(HostEvent::MouseMove, a);
    mouse(HostEvent::ButtonDown, a, static_cast<int>(b));
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the fractions until the end, and the last step lands
        // exactly on z: from 0 to 10 in 4 steps gives 2, 5, 7, 10.
        POINT p{a.x + (z.x - a.x) * i / steps, a.y + (z.y - a.y) * i / steps};
        mouse(HostEvent::MouseMove, p);
    }
    mouse(HostEvent::ButtonUp, z, static_cast<int>(b));
}

void injectWheel(int notches, Mods m) {
    mods(m, true);
    // Turns the wheel wherever the cursor is now; -2 notches become a delta of -240.
    input::submitMouse(HostEvent::Wheel, input::cursorPos(), 0, notches * WHEEL_DELTA);
    mods(m, false);
}

void injectKey(UINT vk, bool down, Mods m) {
    // Modifiers go down before the key and come up after it. A down needs its matching up with the
    // same m, or the modifiers stay held.
    if (down) mods(m, true);
    input::submitKey(static_cast<int>(vk), 0, down, false);
    if (!down) mods(m, false);
}

void injectKeyPress(UINT vk, Mods m) {
    injectKey(vk, true, m);
    injectKey(vk, false, m);
}

void injectText(std::string_view utf8) {
    HostEvent ev;
    ev.type = HostEvent::Text;
    ev.text = std::string(utf8);
    input::submit(ev);
}

void injectTextGbk(std::string_view gbk) { injectText(plat::GbkToUtf8(gbk)); }

void setToggle(UINT vk, bool on) { input::setToggled(static_cast<int>(vk), on); }

void setCaretBlink(bool on) { SetCaretBlinkTime(on ? 530 : INFINITE); }

void wheel(HWND w, int notches, Mods m) {
    if (w) {
        // A client rectangle starts at 0,0, so half of right and bottom is the centre. The move is
        // needed because injectWheel uses the current cursor position.
        RECT rc{};
        GetClientRect(w, &rc);
        injectMouseMove(w, rc.right / 2, rc.bottom / 2);
    }
    injectWheel(notches, m);
}

void resetInput() {
    input::resetState();
    input::resetClipboard();
}

}  // namespace plat::test
