// The SDL2 display and sound without a host display: SDL's offscreen video driver and dummy
// audio driver, chosen here before SDL starts.
#include <gtest/gtest.h>

#if __has_include(<SDL.h>) && __has_include("backend/sdl2.h")
// Set only when both SDL's header and the backend's own are found. Without either, a single
// skipped test takes the place of everything below.
#define HAVE_SDL2_BACKEND 1
#endif

#ifdef HAVE_SDL2_BACKEND
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "backend/sdl2.h"
#include "plat/audio.h"
#include "plat/platform_ini.h"
#include "plat/test_files.h"
#include "win/messages.h"
#include "win/mmsystem.h"

namespace {

using plat::HostEvent;
using plat::sdl2::Sdl2Audio;
using plat::sdl2::Sdl2Backend;

// Initialising this constant runs the lambda before any test body, and so before a test can open
// SDL. The final 1 replaces values already set in the host's environment.
const bool g_drivers = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

// Callers subtract two readings as unsigned numbers, so an interval stays right even if the 32-bit
// counter wraps between them.
uint32_t nowMs() { return SDL_GetTicks(); }

// Opens a hidden window with software rendering. EXPECT_TRUE reports the reason for a failure but
// does not leave the function, so a null pointer still reaches the caller, which has to ASSERT
// before using it.
std::unique_ptr<Sdl2Backend> openDisplay(int w, int h, int scale = 1) {
    plat::sdl2::Options o;
    o.width = w;
    o.height = h;
    o.scale = scale;
    o.software = true;
    o.hidden = true;
    std::string why;
    auto b = Sdl2Backend::create(o, &why);
    EXPECT_TRUE(b) << why;
    return b;
}

// Opening a window can queue events of its own. Tests that count events or time a wait call this
// first, or those events would be taken for the injected ones.
void drain(Sdl2Backend& b) {
    HostEvent ev;
    while (b.pollEvent(ev)) {
    }
}

// The drivers these tests run on are in this SDL build.
TEST(Sdl2Display, OffscreenVideoAndDummyAudioDriversExist) {
    bool offscreen = false, dummy = false;
    // SDL lists the drivers compiled into it here, so the loops need no SDL_Init first.
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) offscreen |= std::strcmp(SDL_GetVideoDriver(i), "offscreen") == 0;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) dummy |= std::strcmp(SDL_GetAudioDriver(i), "dummy") == 0;
    EXPECT_TRUE(offscreen);
    EXPECT_TRUE(dummy);
}

TEST(Sdl2Display, PresentsFramesAndUploadsOnlyTheDirtyArea) {
    auto b = openDisplay(64, 48);
    ASSERT_TRUE(b);
    std::vector<uint32_t> screen(64 * 48);
    // Sums the areas of the rectangles handed over: 64 * 48 for the first frame plus nine blocks
    // of 24 pixels, 3072 + 216 = 3288.
    uint64_t dirtyPixels = 0;
    for (int f = 0; f < 10; ++f) {
        // Frame f paints a 6x4 block at (f*6, f*4) in its own colour; the first is whole.
        int l = f * 6, t = f * 4, r = l + 6, btm = t + 4;
        // The first frame covers everything, so each later block lands on known pixels.
        if (f == 0) {
            for (auto& p : screen) p = 0x203040;
            l = 0;
            t = 0;
            r = 64;
            btm = 48;
        } else {
            // f * 20 reaches at most 180, so it fits a byte and the multiplication repeats it in
            // all three channels without a carry. Frame 1 gives 0x141414, and with the red bit set
            // 0x941414.
            for (int y = t; y < btm; ++y)
                for (int x = l; x < r; ++x) screen[y * 64 + x] = 0x010101u * static_cast<uint32_t>(f * 20) | 0x800000;
        }
        // The pointer is to the whole screen each time, not to the block. The rectangle alone says
        // what has changed.
        b->present(screen.data(), 64, 48, 64 * 4, l, t, r, btm);
        dirtyPixels += static_cast<uint64_t>(r - l) * (btm - t);
    }
    EXPECT_EQ(b->frames(), 10u);
    // Uploading the full image each time would count 30720 pixels instead of 3288.
    EXPECT_EQ(b->uploadedPixels(), dirtyPixels);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(b->readFrame(&shown, &w, &h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    // The whole screen is compared, so the blocks of earlier frames must have survived the later
    // partial uploads.
    EXPECT_EQ(shown, screen);

    // A screen of another size is uploaded whole into a new texture.
    std::vector<uint32_t> small(32 * 24, 0x00FF00);
    // The dirty rectangle is a single pixel, yet the whole image must arrive, because a texture of
    // the new size holds nothing of the old one.
    b->present(small.data(), 32, 24, 32 * 4, 5, 5, 6, 6);
    ASSERT_TRUE(b->readFrame(&shown, &w, &h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(shown, small);
}

TEST(Sdl2Display, ScaledWindowShowsAndReportsVirtualPixels) {
    auto b = openDisplay(40, 30, 2);
    ASSERT_TRUE(b);
    int ww = 0, wh = 0;
    // The window is measured in host pixels: 40 by 30 at scale 2 is 80 by 60.
    SDL_GetWindowSize(b->window(), &ww, &wh);
    EXPECT_EQ(ww, 80);
    EXPECT_EQ(wh, 60);
    std::vector<uint32_t> screen(40 * 30);
    // The product is taken before the mask, which is needed from i = 255 on, where the product
    // outgrows 24 bits. The factor is odd, so the masked values are all different and a shifted or
    // repeated pixel is noticed.
    for (int i = 0; i < 40 * 30; ++i) screen[i] = static_cast<uint32_t>(i) * 0x010203u & 0xFFFFFF;
    b->present(screen.data(), 40, 30, 160, 0, 0, 40, 30);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    // The frame is read back at its virtual size, not at the doubled size of the window.
    ASSERT_TRUE(b->readFrame(&shown, &w, &h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(shown, screen);

    drain(*b);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    // Odd coordinates show the rounding: (21,31) at scale 2 falls inside virtual pixel (10,15).
    e.button.x = 21;
    e.button.y = 31;
    SDL_PushEvent(&e);
    HostEvent ev;
    ASSERT_TRUE(b->pollEvent(ev));
    EXPECT_EQ(ev.type, HostEvent::ButtonDown);
    EXPECT_EQ(ev.x, 10);
    EXPECT_EQ(ev.y, 15);
}

// ---- host events ----------------------------------------------------------------------------

SDL_Event key(uint32_t type, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0, uint8_t repeat = 0) {
    // Builds a key event. SDL_Event is a union, so it is cleared whole before the key members are
    // set, leaving no stray bytes in the rest. The scancode names the physical key and the keycode
    // what the layout makes of it; tests pass them separately so that the two can disagree.
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event mouse(uint32_t type, int x, int y, uint8_t button = 0) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    // Motion and button events keep their coordinates in different members of the union, so the
    // type picks which to fill. The button argument is ignored for a motion.
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = button;
    }
    return e;
}

// y counts notches, positive away from the user. The horizontal amount stays 0, so a call with y =
// 0 makes an event without vertical movement.
SDL_Event wheel(int y, int mx, int my, uint32_t direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    e.wheel.mouseX = mx;
    e.wheel.mouseY = my;
    return e;
}

SDL_Event text(const char* utf8) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    // One byte less than the buffer is copied, and the buffer was cleared before, so the text
    // stays terminated even when it is cut.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// For a size change the two data values are the new width and height; the other window events here
// leave them at 0.
SDL_Event windowEvent(uint8_t what, int d1 = 0, int d2 = 0) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.data1 = d1;
    e.window.data2 = d2;
    return e;
}

SDL_Event quit() {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_QUIT;
    return e;
}

// One injected SDL event and the host event it should become. When produces is false, nothing may
// come out and the out member is not compared.
struct EventCase {
    const char* what;
    SDL_Event in;
    bool produces;
    HostEvent out;
};

// Fields without an argument stay as a new HostEvent has them. The test compares them as well, so
// a mouse event that also filled in a key code would fail.
HostEvent he(HostEvent::Type t, int x = 0, int y = 0, int button = 0, int wheelDelta = 0) {
    HostEvent h;
    h.type = t;
    h.x = x;
    h.y = y;
    h.button = button;
    h.wheelDelta = wheelDelta;
    return h;
}

// Extended keys carry the 0xE0 prefix in the high byte of the scan code: Down is 0xE050, while
// keypad 1 is plain 0x4F.
HostEvent hk(HostEvent::Type t, int vk, int scan, bool repeat = false) {
    HostEvent h;
    h.type = t;
    h.vk = vk;
    h.scanCode = scan;
    h.repeat = repeat;
    return h;
}

HostEvent ht(const char* s) {
    HostEvent h;
    h.type = HostEvent::Text;
    h.text = s;
    return h;
}

TEST(Sdl2Events, InjectedSdlEventsArriveAsHostEvents) {
    auto b = openDisplay(64, 48);
    ASSERT_TRUE(b);
    drain(*b);
    // SDL numbers middle 2 and right 3, while host events use 2 for right and 3 for middle. A
    // wheel notch is 120, so -2 gives -240, and a flipped wheel changes the sign. The virtual key
    // follows the layout and the scan code the position: Q's key typing 'a' gives 'A' with 0x10.
    // Keypad 1 keeps scan code 0x4F either way, but NumLock decides between VK_NUMPAD1 and VK_END.
    const EventCase cases[] = {
        {"move", mouse(SDL_MOUSEMOTION, 7, 9), true, he(HostEvent::MouseMove, 7, 9)},
        {"move left of the window (capture)", mouse(SDL_MOUSEMOTION, -3, 5), true, he(HostEvent::MouseMove, -3, 5)},
        {"left down", mouse(SDL_MOUSEBUTTONDOWN, 1, 2, SDL_BUTTON_LEFT), true, he(HostEvent::ButtonDown, 1, 2, 1)},
        {"right up", mouse(SDL_MOUSEBUTTONUP, 3, 4, SDL_BUTTON_RIGHT), true, he(HostEvent::ButtonUp, 3, 4, 2)},
        {"middle down", mouse(SDL_MOUSEBUTTONDOWN, 5, 6, SDL_BUTTON_MIDDLE), true, he(HostEvent::ButtonDown, 5, 6, 3)},
        {"side button", mouse(SDL_MOUSEBUTTONDOWN, 5, 6, SDL_BUTTON_X1), false, {}},
        {"wheel away", wheel(1, 10, 11), true, he(HostEvent::Wheel, 10, 11, 0, 120)},
        {"wheel towards, two notches", wheel(-2, 12, 13), true, he(HostEvent::Wheel, 12, 13, 0, -240)},
        {"flipped wheel", wheel(1, 0, 0, SDL_MOUSEWHEEL_FLIPPED), true, he(HostEvent::Wheel, 0, 0, 0, -120)},
        {"horizontal wheel only", wheel(0, 0, 0), false, {}},
        {"letter follows the layout", key(SDL_KEYDOWN, SDL_SCANCODE_Q, 'a'), true, hk(HostEvent::KeyDown, 'A', 0x10)},
        {"key up", key(SDL_KEYUP, SDL_SCANCODE_F10, SDLK_F10), true, hk(HostEvent::KeyUp, win::VK_F10, 0x44)},
        {"auto-repeat", key(SDL_KEYDOWN, SDL_SCANCODE_DOWN, SDLK_DOWN, 0, 1), true,
         hk(HostEvent::KeyDown, win::VK_DOWN, 0xE050, true)},
        {"keypad with NumLock", key(SDL_KEYDOWN, SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM), true,
         hk(HostEvent::KeyDown, win::VK_NUMPAD1, 0x4F)},
        {"keypad without NumLock", key(SDL_KEYDOWN, SDL_SCANCODE_KP_1, SDLK_KP_1), true,
         hk(HostEvent::KeyDown, win::VK_END, 0x4F)},
        {"keypad 5 without NumLock", key(SDL_KEYDOWN, SDL_SCANCODE_KP_5, SDLK_KP_5), true,
         hk(HostEvent::KeyDown, win::VK_CLEAR, 0x4C)},
        {"keypad enter is extended", key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), true,
         hk(HostEvent::KeyDown, win::VK_RETURN, 0xE01C)},
        {"right control", key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL, SDLK_RCTRL), true,
         hk(HostEvent::KeyDown, win::VK_CONTROL, 0xE01D)},
        {"left alt", key(SDL_KEYDOWN, SDL_SCANCODE_LALT, SDLK_LALT), true, hk(HostEvent::KeyDown, win::VK_MENU, 0x38)},
        {"OEM key", key(SDL_KEYDOWN, SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON), true, hk(HostEvent::KeyDown, 0xBA, 0x27)},
        {"key without a virtual key", key(SDL_KEYDOWN, SDL_SCANCODE_AUDIOPLAY, SDLK_AUDIOPLAY), false, {}},
        {"text", text("\xe5\xad\x97"), true, ht("\xe5\xad\x97")},
        {"resize", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), true, he(HostEvent::Resize, 800, 600)},
        {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), true, he(HostEvent::FocusOut)},
        {"focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), true, he(HostEvent::FocusIn)},
        {"window shown", windowEvent(SDL_WINDOWEVENT_SHOWN), false, {}},
        {"quit", quit(), true, he(HostEvent::Quit)},
    };
    for (const auto& c : cases) {
        // SDL_PushEvent takes a pointer to a non-const event, so the table's entry is copied.
        SDL_Event e = c.in;
        // 1 means queued; SDL returns 0 for an event that was filtered out and a negative number
        // on an error.
        ASSERT_EQ(SDL_PushEvent(&e), 1) << c.what;
        HostEvent ev;
        bool got = b->pollEvent(ev);
        // This stops the test instead of going on, since a leftover or missing event would put the
        // later cases out of step.
        ASSERT_EQ(got, c.produces) << c.what;
        if (!got) continue;
        EXPECT_EQ(ev.type, c.out.type) << c.what;
        EXPECT_EQ(ev.x, c.out.x) << c.what;
        EXPECT_EQ(ev.y, c.out.y) << c.what;
        EXPECT_EQ(ev.button, c.out.button) << c.what;
        EXPECT_EQ(ev.wheelDelta, c.out.wheelDelta) << c.what;
        EXPECT_EQ(ev.vk, c.out.vk) << c.what;
        EXPECT_EQ(ev.scanCode, c.out.scanCode) << c.what;
        EXPECT_EQ(ev.repeat, c.out.repeat) << c.what;
        EXPECT_EQ(ev.text, c.out.text) << c.what;
        // A second event would fail here, under the name of the case that caused it, rather than
        // confuse the next one.
        EXPECT_FALSE(b->pollEvent(ev)) << c.what << ": one SDL event, one host event";
    }
}

// Events taken during the wait are kept in order for pollEvent.
TEST(Sdl2Events, WaitKeepsInputForPollInOrder) {
    auto b = openDisplay(64, 48);
    ASSERT_TRUE(b);
    drain(*b);
    SDL_Event a = mouse(SDL_MOUSEMOTION, 1, 1), c = key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
              d = mouse(SDL_MOUSEMOTION, 2, 2);
    SDL_PushEvent(&a);
    // The wake goes between two inputs on purpose. The queue holds move, wake, key, move, and the
    // polls below must give move, key, move, with the wake swallowed and nothing overtaken.
    b->wake();
    SDL_PushEvent(&c);
    SDL_PushEvent(&d);
    b->waitEvents(1000);
    HostEvent ev;
    ASSERT_TRUE(b->pollEvent(ev));
    EXPECT_EQ(ev.x, 1);
    ASSERT_TRUE(b->pollEvent(ev));
    EXPECT_EQ(ev.vk, static_cast<int>(win::VK_ESCAPE));
    ASSERT_TRUE(b->pollEvent(ev));
    EXPECT_EQ(ev.x, 2);
    EXPECT_FALSE(b->pollEvent(ev));
}

TEST(Sdl2Events, WakeFromAnotherThreadEndsTheWait) {
    auto b = openDisplay(64, 48);
    ASSERT_TRUE(b);
    drain(*b);
    // Nothing pending: the wait lasts its timeout.
    uint32_t t0 = nowMs();
    // The lower bound of 25 leaves a few milliseconds for the coarseness of the timers.
    b->waitEvents(30);
    EXPECT_GE(nowMs() - t0, 25u);

    // A wake before the wait ends it at once; several wakes leave one event behind.
    b->wake();
    b->wake();
    b->wake();
    t0 = nowMs();
    b->waitEvents(5000);
    EXPECT_LT(nowMs() - t0, 4000u);  // not the whole wait, with room for a loaded machine
    // With no buffer and SDL_PEEKEVENT this only counts what is queued. A wake left there would
    // end the next wait before the worker has done anything.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);

    // A wake from a worker thread ends a long wait.
    t0 = nowMs();
    // The delay gives the main thread time to enter the wait, so the wake has to reach a thread
    // that is already blocked. The worker uses b by reference and must be joined before the
    // backend is shut down.
    std::thread worker([&] {
        SDL_Delay(30);
        b->wake();
    });
    // No ASSERT may come between starting the worker and the join: it would return early and
    // destroy a joinable std::thread, which terminates the process.
    b->waitEvents(10000);
    uint32_t took = nowMs() - t0;
    worker.join();
    EXPECT_LT(took, 9000u);
    HostEvent ev;
    EXPECT_FALSE(b->pollEvent(ev)) << "a wake is no input";

    // After shutdown a wake is ignored.
    b->shutdown();
    b->wake();
}

TEST(Sdl2Display, ClipboardCursorsAndTextInput) {
    auto b = openDisplay(64, 48);
    ASSERT_TRUE(b);
    // The text mixes multi-byte UTF-8 with ASCII and must come back byte for byte.
    ASSERT_TRUE(b->setClipboardText("\xe5\x90\x88\xe7\xba\xa6 IF2501"));
    std::string got;
    ASSERT_TRUE(b->getClipboardText(got));
    EXPECT_EQ(got, "\xe5\x90\x88\xe7\xba\xa6 IF2501");

    // Pairs of a Windows cursor id and the SDL shape expected for it. An id without an entry of
    // its own, such as 12345, falls back to the arrow, and 0 gives -1 for no shape at all.
    struct {
        int idc;
        int sys;
    } const shapes[] = {
        {32512, SDL_SYSTEM_CURSOR_ARROW},    {32513, SDL_SYSTEM_CURSOR_IBEAM},
        {32514, SDL_SYSTEM_CURSOR_WAIT},     {32515, SDL_SYSTEM_CURSOR_CROSSHAIR},
        {32642, SDL_SYSTEM_CURSOR_SIZENWSE}, {32643, SDL_SYSTEM_CURSOR_SIZENESW},
        {32644, SDL_SYSTEM_CURSOR_SIZEWE},   {32645, SDL_SYSTEM_CURSOR_SIZENS},
        {32646, SDL_SYSTEM_CURSOR_SIZEALL},  {32648, SDL_SYSTEM_CURSOR_NO},
        {32649, SDL_SYSTEM_CURSOR_HAND},     {32650, SDL_SYSTEM_CURSOR_WAITARROW},
        {32516, SDL_SYSTEM_CURSOR_ARROW},    {12345, SDL_SYSTEM_CURSOR_ARROW},
        {0, -1},
    };
    for (const auto& s : shapes) EXPECT_EQ(plat::sdl2::systemCursorOf(s.idc), s.sys) << s.idc;

    b->setCursorShape(0);
    // SDL_QUERY reads whether the cursor is shown without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // Choosing a shape after 0 must also bring the hidden cursor back.
    b->setCursorShape(32649);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(b->cursorShape(), 32649);

    EXPECT_TRUE(b->textInputOn()) << "typing reaches the program from the start";
    b->setTextInput(false);
    // SDL itself is asked here, so the switch has to take effect there and not just in the
    // backend's own flag.
    EXPECT_FALSE(SDL_IsTextInputActive());
    b->setTextInput(true);
    EXPECT_TRUE(SDL_IsTextInputActive());

    // ClipCursor's rectangle becomes the window's mouse rectangle (window pixels), and goes.
    const int clip[4] = {5, 6, 25, 36};
    // The array is left, top, right, bottom, while SDL keeps a position and a size: 25 - 5 = 20
    // wide and 36 - 6 = 30 high.
    b->confineCursor(clip);
    const SDL_Rect* r = SDL_GetWindowMouseRect(b->window());
    // Has to stop the test on null, because the lines below read through the pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 5);
    EXPECT_EQ(r->y, 6);
    EXPECT_EQ(r->w, 20);
    EXPECT_EQ(r->h, 30);
    b->confineCursor(nullptr);
    EXPECT_EQ(SDL_GetWindowMouseRect(b->window()), nullptr);
    b->warpCursor(10, 10);  // without the host focus nothing happens, and nothing breaks

    b->setTitle("\xe8\xa1\x8c\xe6\x83\x85");
    EXPECT_STREQ(SDL_GetWindowTitle(b->window()), "\xe8\xa1\x8c\xe6\x83\x85");
}

// ---- sound ----------------------------------------------------------------------------------

void put16(std::vector<uint8_t>& v, uint16_t x) {
    // WAV numbers are little-endian, so the low byte goes first whatever the host's byte order.
    // 0x4000 becomes 00 40.
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    // Low half first, which together with the byte order of put16 gives four little-endian bytes.
    put16(v, static_cast<uint16_t>(x));
    put16(v, static_cast<uint16_t>(x >> 16));
}

// A WAV image of `frames` frames, every sample the given bytes.
std::vector<uint8_t> wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames,
                         std::vector<uint8_t> sample) {
    // The sample must hold exactly bits / 8 bytes, since the header is worked out from bits while
    // the data is made of the bytes given. The data is built first because two size fields in the
    // header depend on its length.
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < frames * channels; ++i) data.insert(data.end(), sample.begin(), sample.end());
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make 36, plus the samples.
    put32(v, static_cast<uint32_t>(36 + data.size()));
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(v, 16);
    put16(v, format);
    put16(v, channels);
    put32(v, rate);
    // Bytes per second, multiplied out before the division: 44100 * 2 * 16 / 8 = 176400. The next
    // field is the size of one frame, 4 bytes in that case.
    put32(v, rate * channels * bits / 8);
    put16(v, static_cast<uint16_t>(channels * bits / 8));
    put16(v, bits);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(v, static_cast<uint32_t>(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// A source format and a sample at half level. Format 1 is integer PCM and 3 is IEEE float. 8-bit
// WAV samples are unsigned around 0x80, so half level is 0xC0, while the wider integers are signed
// and use 0x40 as their top byte.
struct ConvertCase {
    const char* what;
    uint16_t format, channels;
    uint32_t rate;
    uint16_t bits;
    std::vector<uint8_t> sample;  // one sample, little-endian: half of full scale, positive
};

TEST(Sdl2Sound, ClipsBecomeDeviceFramesAtTheirLevel) {
    const ConvertCase cases[] = {
        {"8-bit mono 22050", 1, 1, 22050, 8, {0xC0}},
        {"16-bit stereo 44100", 1, 2, 44100, 16, {0x00, 0x40}},
        {"16-bit mono 8000", 1, 1, 8000, 16, {0x00, 0x40}},
        {"24-bit stereo 48000", 1, 2, 48000, 24, {0x00, 0x00, 0x40}},
        {"32-bit integer mono", 1, 1, 44100, 32, {0x00, 0x00, 0x00, 0x40}},
        {"32-bit float stereo", 3, 2, 44100, 32, {0x00, 0x00, 0x00, 0x3F}},  // 0.5f
    };
    for (const auto& c : cases) {
        // A tenth of the rate is 100 ms in frames, for instance 2205 at 22050 Hz, so all cases
        // should come out equally long.
        auto image = wav(c.format, c.channels, c.rate, c.bits, c.rate / 10, c.sample);  // 100 ms
        plat::AudioClip clip;
        ASSERT_TRUE(plat::ParseWav(image.data(), image.size(), &clip)) << c.what;
        // The result holds interleaved stereo values, so 4410 frames are 8820 entries, for mono
        // sources too.
        std::vector<int16_t> out = Sdl2Audio::convert(clip);
        // 100 ms of stereo at 44.1 kHz, give or take the resampler's edge.
        EXPECT_NEAR(static_cast<double>(out.size()), 4410.0 * 2, 64.0) << c.what;
        // Guards the indexes below, which go up to 1009.
        ASSERT_GT(out.size(), 2000u) << c.what;
        // Away from the resampler's edges every sample is half of full scale.
        for (size_t i = 1000; i < 1010; ++i) EXPECT_NEAR(out[i], 16384, 200) << c.what << " sample " << i;
    }
}

class Sdl2SoundDevice : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        audio_ = Sdl2Audio::create(&why);
        ASSERT_TRUE(audio_) << why;
        // The device is handed over as a raw pointer and audio_ keeps the ownership.
        plat::setAudioDevice(audio_.get());
    }
    // Runs before the fixture's members are destroyed, so the registered pointer is dropped while
    // the device still exists.
    void TearDown() override { plat::setAudioDevice(nullptr); }
    std::unique_ptr<Sdl2Audio> audio_;
};

TEST_F(Sdl2SoundDevice, PlaySoundSyncPlaysTheWholeWavThroughTheDummyDriver) {
    // 2205 mono frames at 22050 Hz become 4410 device frames at 44.1 kHz, the number checked at
    // the end.
    auto image = wav(1, 1, 22050, 16, 2205, {0x00, 0x20});  // 100 ms
    uint32_t t0 = nowMs();
    // With SND_MEMORY the first argument is the WAV image itself and not a file name, hence the
    // cast.
    ASSERT_TRUE(win::PlaySoundA(reinterpret_cast<const char*>(image.data()), nullptr, win::SND_MEMORY | win::SND_SYNC));
    uint32_t took = nowMs() - t0;
    // The bound lies below the clip's 100 ms to allow for timing slack.
    EXPECT_GE(took, 80u) << "SND_SYNC holds the caller for the sound";
    EXPECT_LT(took, 3000u);
    EXPECT_FALSE(audio_->busy());
    EXPECT_NEAR(static_cast<double>(audio_->framesPlayed()), 4410.0, 64.0);
}

TEST_F(Sdl2SoundDevice, AsyncLoopStopAndReplace) {
    // 4410 frames at 44.1 kHz, 100 ms. The image stays in scope for the whole test because Windows
    // requires the memory of an asynchronous sound to remain valid while it plays.
    auto image = wav(1, 2, 44100, 16, 4410, {0x00, 0x10});
    ASSERT_TRUE(win::PlaySoundA(reinterpret_cast<const char*>(image.data()), nullptr,
                                win::SND_MEMORY | win::SND_ASYNC | win::SND_LOOP));
    EXPECT_TRUE(audio_->busy());
    // A looping sound keeps going past its length.
    uint32_t t0 = nowMs();
    while (audio_->framesPlayed() < 6000 && nowMs() - t0 < 3000) SDL_Delay(5);
    // One pass is 4410 frames, so 6000 is reached only by starting over. The polling gives up
    // after 3 seconds, and a sound that did not loop then fails here.
    EXPECT_GE(audio_->framesPlayed(), 6000u);
    EXPECT_TRUE(audio_->busy());
    // SND_NOSTOP refuses while it plays; PlaySound(NULL) stops it.
    EXPECT_FALSE(win::PlaySoundA(reinterpret_cast<const char*>(image.data()), nullptr,
                                 win::SND_MEMORY | win::SND_ASYNC | win::SND_NOSTOP));
    // The refused call must have left the loop running; this one ends it, and the device has to be
    // idle as soon as the call returns.
    ASSERT_TRUE(win::PlaySoundA(nullptr, nullptr, 0));
    EXPECT_FALSE(audio_->busy());
    // A tone holds the caller for its length.
    t0 = nowMs();
    ASSERT_TRUE(win::Beep(880, 60));
    EXPECT_GE(nowMs() - t0, 50u);
    EXPECT_FALSE(audio_->busy());
}

// ---- start-up choice ------------------------------------------------------------------------

TEST(Sdl2Install, PlatDisplayChoosesSdl2AndShutdownRestoresHeadless) {
    ASSERT_TRUE(plat::displayBackendAvailable("sdl2"));
    plat::test::TempInstallTree tree;
    // The file names no backend, so the choice of SDL2 below comes from the environment and the
    // file only supplies the options.
    tree.writeFile("bin/platform.ini", "[Display]\r\nWidth=400\r\nHeight=300\r\nScale=2\r\nRenderer=Software\r\n");
    plat::SetPlatformIniFiles(tree.host("bin/platform.ini"), tree.host("user/platform.ini"));
    plat::sdl2::Options o = plat::sdl2::optionsFromIni();
    EXPECT_EQ(o.width, 400);
    EXPECT_EQ(o.height, 300);
    EXPECT_EQ(o.scale, 2);
    EXPECT_TRUE(o.software);
    const char* old = std::getenv("PLAT_DISPLAY");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards old is tested
    // only for null, to tell an unset variable from an empty one.
    std::string saved = old ? old : "";
    setenv("PLAT_DISPLAY", "sdl2", 1);
    EXPECT_STREQ(plat::installDisplayBackend(), "sdl2");
    EXPECT_STREQ(plat::backend().name(), "sdl2");
    auto& shown = static_cast<plat::sdl2::Sdl2Backend&>(plat::backend());
    int ww = 0, wh = 0;
    // The ini values reach the real window: 400 by 300 at scale 2 is 800 by 600.
    SDL_GetWindowSize(shown.window(), &ww, &wh);
    EXPECT_EQ(ww, 800);
    EXPECT_EQ(wh, 600);
    EXPECT_NE(&plat::audioDevice(), &plat::nullAudioDevice()) << "sound goes out through SDL with the display";
    EXPECT_STREQ(plat::installDisplayBackend(), "sdl2") << "a second call keeps the first choice";
    plat::shutdownDisplayBackend();
    // Shutdown has to undo both halves of the installation, the display and the sound device.
    EXPECT_EQ(&plat::backend(), &plat::headlessBackend());
    EXPECT_EQ(&plat::audioDevice(), &plat::nullAudioDevice());
    plat::SetPlatformIniFiles("", "");
    if (old)
        setenv("PLAT_DISPLAY", saved.c_str(), 1);
    else
        unsetenv("PLAT_DISPLAY");
}

}  // namespace

#else
TEST(Sdl2Display, NotBuilt) { GTEST_SKIP() << "this build has no SDL2 display"; }
#endif
#undef HAVE_SDL2_BACKEND
