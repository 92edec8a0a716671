// The backend seam: what the window manager needs from the host. The GUI thread waits for
// work through it and other threads wake it. The display, input, cursor, clipboard and IME
// parts join this interface with the windowing module; the headless backend answers them
// with a memory screen and an injected event queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// One input event from the host display, in virtual-screen pixels.
struct HostEvent {
    enum Type : uint8_t {
        None, MouseMove, ButtonDown, ButtonUp, Wheel, KeyDown, KeyUp, Text, Resize, Quit,
        FocusIn, FocusOut,  // the host window gained or lost the keyboard focus
        Minimized, Restored  // the host window was minimised or restored by the user
    };
    Type type = None;
    int x = 0, y = 0;          // MouseMove/ButtonDown/ButtonUp/Wheel: cursor; Resize: new size
    int button = 0;            // 1 left, 2 right, 3 middle
    int wheelDelta = 0;        // multiples of WHEEL_DELTA (120), positive away from the user
    int vk = 0;                // KeyDown/KeyUp: the virtual key
    int scanCode = 0;          // KeyDown/KeyUp: PC scan code (set 1), extended keys as 0xE0nn
    bool repeat = false;
    std::string text;          // Text: UTF-8 from the host's text input
};

class IBackend {
public:
    virtual ~IBackend() = default;
    // Blocks the GUI thread until wake() is called or timeoutMs real milliseconds passed
    // (0xFFFFFFFF waits without limit). A wake() that came before the wait ends it at once.
    virtual void waitEvents(uint32_t timeoutMs) = 0;
    // Ends the current or next waitEvents; callable from any thread.
    virtual void wake() = 0;
    // Short name for logs ("headless", "sdl2").
    virtual const char* name() const = 0;

    // ---- display ------------------------------------------------------------------------
    // Called by the compositor on the GUI thread: the virtual screen (32 bpp, top-down,
    // 0x00RRGGBB) with the rectangle that changed since the last present.
    virtual void present(const uint32_t* pixels, int width, int height, int strideBytes,
                         int dirtyLeft, int dirtyTop, int dirtyRight, int dirtyBottom) {
        (void)pixels; (void)width; (void)height; (void)strideBytes;
        (void)dirtyLeft; (void)dirtyTop; (void)dirtyRight; (void)dirtyBottom;
    }

    // Reads back the last frame as the display shows it, in virtual-screen pixels
    // (0x00RRGGBB, top-down); false when the display cannot.
    virtual bool readFrame(std::vector<uint32_t>* px, int* width, int* height) {
        (void)px; (void)width; (void)height;
        return false;
    }

    // The program's main window was minimised: the host window goes to the task bar.
    virtual void minimizeHost() {}
    // The host window's title (UTF-8): the caption of the program's main window.
    virtual void setTitle(const std::string& utf8) { (void)utf8; }

    // ---- input --------------------------------------------------------------------------
    // Takes the next host event, if any (GUI thread, after waitEvents). The headless backend
    // has none: tests inject input into the router directly.
    virtual bool pollEvent(HostEvent& ev) { (void)ev; return false; }
    // The host cursor follows the virtual cursor moved by the program (SetCursorPos) and is
    // kept inside a rectangle (ClipCursor; null frees it), where the host allows it.
    // Virtual-screen pixels; the rectangle is left, top, right, bottom.
    virtual void warpCursor(int x, int y) { (void)x; (void)y; }
    virtual void confineCursor(const int* ltrb) { (void)ltrb; }
    // Cursor shape (an IDC_* number, 0 hides it) and text input (IME) on or off.
    virtual void setCursorShape(int idc) { (void)idc; }
    virtual void setTextInput(bool on) { (void)on; }

    // ---- clipboard (UTF-8 on the host side) ---------------------------------------------
    // False when the host has no clipboard; the window manager then keeps its own.
    virtual bool setClipboardText(const std::string& utf8) { (void)utf8; return false; }
    virtual bool getClipboardText(std::string& utf8) { (void)utf8; return false; }
};

// For a backend's present(): the dirty rectangle (left, top, right, bottom) kept inside a
// width x height frame, or the whole frame when `whole` (a frame of a new size).
inline void clampPresentRect(int width, int height, bool whole, int* l, int* t, int* r, int* b) {
    if (whole) {
        *l = 0;
        *t = 0;
        *r = width;
        *b = height;
        return;
    }
    if (*l < 0) *l = 0;
    if (*t < 0) *t = 0;
    if (*r > width) *r = width;
    if (*b > height) *b = height;
}

// The backend in force: the headless one unless another was installed.
IBackend& backend();
// Installs a backend; nullptr restores the headless one. The caller keeps ownership.
void setBackend(IBackend* b);

// The headless backend (a condition variable; no display).
IBackend& headlessBackend();

// The headless backend's memory screen: present() copies the dirty rectangle of each frame
// into it (a frame of another size replaces it whole). Empty before the first present.
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> px;  // 0x00RRGGBB, row by row from the top
    uint64_t frames = 0;       // presents received
};
ScreenImage headlessScreen();
void clearHeadlessScreen();

// ---- the display chosen at start-up ---------------------------------------------------
// A display library registers its backend by name ("sdl2"). create returns null with a reason
// when the host cannot give a display; destroy ends what create made.
struct DisplayBackendFactory {
    IBackend* (*create)(std::string* why) = nullptr;
    void (*destroy)(IBackend* b) = nullptr;
};
void registerDisplayBackend(const char* name, DisplayBackendFactory factory);
bool displayBackendAvailable(const char* name);
// The backend asked for: the environment variable PLAT_DISPLAY ("headless", "sdl2") first,
// then platform.ini [Display] Backend=, else "sdl2" when this build has it, else "headless".
std::string displayBackendChoice();
// The virtual screen size of platform.ini [Display] Width= and Height=: 1440 x 900 for a
// value missing or outside 320..16384 (width) and 240..16384 (height).
void configuredScreenSize(int* width, int* height);
// Program start-up (GUI thread): makes and installs the backend asked for. When it is not in
// the build or the host refuses it (no display), a line goes to stderr and the headless one
// stays. Returns the name of the backend in force. A second call keeps the first choice.
const char* installDisplayBackend();
// Program exit (GUI thread): restores the headless backend and ends the one installed.
void shutdownDisplayBackend();

}  // namespace plat
