// The SDL2 display backend and its registration as "sdl2" for installDisplayBackend.
#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "backend/sdl2.h"
#include "kernel/text_gbk.h"
#include "plat/platform_ini.h"

namespace plat::sdl2 {

namespace {

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// The numbers differ from SDL's, which counts the middle button as 2 and the right one as 3, so
// the value cannot be passed straight through.
int mouseButton(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_MIDDLE: return 3;
        default: return 0;  // side buttons: no message for them in this layer
    }
}

}  // namespace

Options optionsFromIni() {
    Options o;
    configuredScreenSize(&o.width, &o.height);
    o.scale = PlatformIniInt("Display", "Scale", 1);
    // An unsupported scale falls back to 1 rather than to the nearest limit: 5 gives 1, not 4.
    if (o.scale < 1 || o.scale > 4) o.scale = 1;
    o.fullscreen = PlatformIniInt("Display", "Fullscreen", 0) != 0;
    o.software = lowerAscii(PlatformIniString("Display", "Renderer", "")) == "software";
    std::string title = PlatformIniString("Display", "Title", "");
    if (!title.empty()) o.title = GbkToUtf8(title);
    return o;
}

// When open() fails, the object is dropped here and its destructor calls close() once more, which
// returns at once because alive_ is false by then.
std::unique_ptr<Sdl2Backend> Sdl2Backend::create(const Options& opt, std::string* why) {
    std::unique_ptr<Sdl2Backend> b(new Sdl2Backend);
    if (!b->open(opt, why)) return nullptr;
    return b;
}

Sdl2Backend::~Sdl2Backend() { close(); }

bool Sdl2Backend::open(const Options& opt, std::string* why) {
    // The error text is read before close(), whose own SDL calls could replace it.
    auto fail = [&](const char* what) {
        if (why) *why = std::string(what) + ": " + SDL_GetError();
        close();
        return false;
    };
    // The first click into the window is also a click for the program, as on Windows.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Nearest-neighbour scaling, which SDL reads when a texture is created. readFrame depends on
    // it, since it samples a single host pixel for each virtual one.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // SIGINT and SIGTERM are the program's (plat/termination.h), not quit events of the window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (why) *why = std::string("SDL video: ") + SDL_GetError();
        return false;
    }
    {
        std::lock_guard<std::mutex> lk(wakeMu_);
        // Set before the steps that can fail, because close() does nothing while alive_ is false
        // and fail() relies on it to undo what was opened.
        alive_ = true;
    }
    wakeType_ = SDL_RegisterEvents(1);
    if (wakeType_ == static_cast<uint32_t>(-1)) return fail("SDL_RegisterEvents");
    scale_ = opt.scale < 1 ? 1 : opt.scale;
    uint32_t flags = SDL_WINDOW_RESIZABLE | (opt.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    if (opt.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(opt.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               opt.width * scale_, opt.height * scale_, flags);
    if (!window_) return fail("SDL_CreateWindow");
    // A software renderer draws into the window's own framebuffer, not a GL one.
    if (opt.software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!opt.software)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Reached when software was asked for and also when no accelerated renderer could be made, so
    // a host without one still gets its window.
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return fail("SDL_CreateRenderer");
    // The vector is indexed by SDL_SystemCursor, so a cursor that could not be made stays as a
    // null entry to keep the others in place.
    for (int i = 0; i < SDL_NUM_SYSTEM_CURSORS; ++i)
        cursors_.push_back(SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(i)));
    // Started here so that SDL's state agrees with textInput_; setTextInput skips calls that do
    // not change the flag.
    SDL_StartTextInput();
    textInput_ = true;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // A display of its own size (fullscreen, a window manager's choice): the virtual screen follows.
    if (w / scale_ != opt.width || h / scale_ != opt.height) {
        // Queued, so the first pollEvent delivers it. With scale 2, a window of 1920 x 1080 gives
        // a virtual screen of 960 x 540.
        HostEvent rs;
        rs.type = HostEvent::Resize;
        rs.x = w / scale_;
        rs.y = h / scale_;
        events_.push_back(rs);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
}

// Reached from a failed open(), from shutdown() and from the destructor; alive_ lets one call
// through. Because the flag is cleared under wakeMu_, a wake() that is pushing its event finishes
// first and a later one gives up, so wake() pushes nothing into SDL once it has quit.
void Sdl2Backend::close() {
    {
        std::lock_guard<std::mutex> lk(wakeMu_);
        if (!alive_) return;
        alive_ = false;
    }
    for (SDL_Cursor* c : cursors_)
        if (c) SDL_FreeCursor(c);
    cursors_.clear();
    // Destroyed from the inside out, as the texture belongs to the renderer and the renderer to
    // the window.
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    // The null pointers are what make present(), redraw() and the window calls do nothing after
    // closing.
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// Returns at once when translated input is already waiting. Otherwise it sleeps until one event
// comes and then empties SDL's queue without blocking.
void Sdl2Backend::waitEvents(uint32_t timeoutMs) {
    if (!events_.empty()) return;
    SDL_Event e;
    // SDL takes a signed time with -1 for no limit, so 0xFFFFFFFF and all other values above
    // INT_MAX wait until an event comes.
    int t = timeoutMs > static_cast<uint32_t>(INT_MAX) ? -1 : static_cast<int>(timeoutMs);
    if (!SDL_WaitEventTimeout(&e, t)) return;
    // Host input is kept for pollEvent in arrival order; the rest is dealt with here.
    HostEvent he;
    // he is used again after the move, which works because translate() replaces it whole whenever
    // it returns true.
    if (translate(e, &he)) events_.push_back(std::move(he));
    while (SDL_PollEvent(&e))
        if (translate(e, &he)) events_.push_back(std::move(he));
}

void Sdl2Backend::wake() {
    if (wakePending_.exchange(true)) return;  // one wake event in the queue is enough
    std::lock_guard<std::mutex> lk(wakeMu_);
    if (!alive_) return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = wakeType_;
    // If the queue did not take the event, nothing will arrive to clear the flag, so it is taken
    // back here and the next wake() tries again.
    if (SDL_PushEvent(&e) != 1) wakePending_.store(false);
}

// Events in events_ were taken before those still in SDL's queue, so they go out first to keep the
// order of arrival.
bool Sdl2Backend::pollEvent(HostEvent& ev) {
    if (!events_.empty()) {
        ev = std::move(events_.front());
        events_.pop_front();
        return true;
    }
    SDL_Event e;
    // Internal events are handled on the way and do not end the loop; false means that SDL's queue
    // ran empty.
    while (SDL_PollEvent(&e))
        if (translate(e, &ev)) return true;
    return false;
}

// The event is built in a local and moved to *out at the end, so the caller's object stays
// untouched when the result is false. Positions are divided by scale_: with scale 2, window pixels
// 10 and 11 are both virtual pixel 5.
bool Sdl2Backend::translate(const SDL_Event& e, HostEvent* out) {
    HostEvent h;
    switch (e.type) {
        case SDL_MOUSEMOTION:
            // SDL also makes mouse events out of touches and marks them with this id; they are
            // left out.
            if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
            // The motion caused by a warp is known by its exact position. Motion to another place
            // passes as input and leaves warpPending_ set.
            if (warpPending_ && e.motion.x == warpX_ && e.motion.y == warpY_) {
                warpPending_ = false;  // the router already moved the virtual cursor there
                return false;
            }
            h.type = HostEvent::MouseMove;
            h.x = e.motion.x / scale_;
            h.y = e.motion.y / scale_;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) return false;
            h.button = mouseButton(e.button.button);
            if (!h.button) return false;
            h.type = e.type == SDL_MOUSEBUTTONDOWN ? HostEvent::ButtonDown : HostEvent::ButtonUp;
            h.x = e.button.x / scale_;
            h.y = e.button.y / scale_;
            break;
        case SDL_MOUSEWHEEL: {
            int notches = e.wheel.y;
            // With flipped scrolling SDL reports the opposite sign, which is turned back here.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches == 0) return false;  // horizontal only
            h.type = HostEvent::Wheel;
            // Windows counts 120 for one notch, so three notches towards the user give -360.
            h.wheelDelta = notches * 120;
            h.x = e.wheel.mouseX / scale_;
            h.y = e.wheel.mouseY / scale_;
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            h.type = e.type == SDL_KEYDOWN ? HostEvent::KeyDown : HostEvent::KeyUp;
            h.vk = virtualKeyOf(e.key.keysym.scancode, e.key.keysym.sym, (e.key.keysym.mod & KMOD_NUM) != 0);
            // Typed characters arrive separately as SDL_TEXTINPUT, so this drops the key event but
            // not its text.
            if (!h.vk) return false;
            h.scanCode = scanCodeOf(e.key.keysym.scancode);
            h.repeat = e.key.repeat != 0;
            break;
        case SDL_TEXTINPUT:
            h.type = HostEvent::Text;
            h.text.assign(e.text.text, strnlen(e.text.text, sizeof e.text.text));
            if (h.text.empty()) return false;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    h.type = HostEvent::Resize;
                    h.x = e.window.data1 / scale_;
                    h.y = e.window.data2 / scale_;
                    // A window less than one virtual pixel high or wide, such as 1 host pixel at
                    // scale 2, would give a screen of size 0.
                    if (h.x < 1 || h.y < 1) return false;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    // The texture still holds the last frame, so the window is repainted without
                    // the program drawing again.
                    redraw();
                    return false;
                case SDL_WINDOWEVENT_MINIMIZED:
                    // Cleared on first use, so that the user's next minimise is reported.
                    if (hostMinimizing_) {
                        hostMinimizing_ = false;
                        return false;
                    }
                    h.type = HostEvent::Minimized;
                    break;
                case SDL_WINDOWEVENT_RESTORED: h.type = HostEvent::Restored; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: h.type = HostEvent::FocusIn; break;
                case SDL_WINDOWEVENT_FOCUS_LOST: h.type = HostEvent::FocusOut; break;
                default: return false;
            }
            break;
        case SDL_QUIT: h.type = HostEvent::Quit; break;
        default:
            // wakeType_ is assigned at run time and so cannot be a case label. Clearing the flag
            // lets the next wake() push an event again.
            if (e.type == wakeType_) wakePending_.store(false);
            return false;
    }
    *out = std::move(h);
    return true;
}

// Keeps the texture while the size is unchanged. After a failure the recorded size is 0 x 0, so
// the next present() sees a new size and tries again.
bool Sdl2Backend::makeTexture(int w, int h) {
    if (texture_ && texW_ == w && texH_ == h) return true;
    if (texture_) SDL_DestroyTexture(texture_);
    // Despite its name, this format takes four bytes a pixel, 0x00RRGGBB with the top byte unused,
    // which matches the uint32_t pixels of present().
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    texW_ = texture_ ? w : 0;
    texH_ = texture_ ? h : 0;
    return texture_ != nullptr;
}

void Sdl2Backend::present(const uint32_t* pixels, int width, int height, int strideBytes, int dl, int dt, int dr,
                          int db) {
    if (!renderer_ || !pixels || width <= 0 || height <= 0 || strideBytes < width * 4) return;
    const bool resized = width != texW_ || height != texH_;
    if (resized && !makeTexture(width, height)) return;
    // A new texture holds nothing of the old frame, so the change of size is passed on to have the
    // whole frame uploaded.
    clampPresentRect(width, height, resized, &dl, &dt, &dr, &db);
    ++frames_;
    if (dl < dr && dt < db) {
        SDL_Rect r{dl, dt, dr - dl, db - dt};
        // Points at the rectangle's first pixel, while the row distance stays that of the full
        // image: with 5760 bytes a row, dt 10 and dl 4 the offset is 57616.
        const uint8_t* src = reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(dt) * strideBytes +
                             static_cast<size_t>(dl) * 4;
        if (SDL_UpdateTexture(texture_, &r, src, strideBytes) == 0)
            uploaded_ += static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
    }
    redraw();
}

// The texture at the top left, one virtual pixel as scale x scale host pixels; a window
// larger than the virtual screen shows black around it until the screen follows its size.
void Sdl2Backend::redraw() {
    if (!renderer_) return;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (texture_) {
        SDL_Rect dst{0, 0, texW_ * scale_, texH_ * scale_};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
}

bool Sdl2Backend::readFrame(std::vector<uint32_t>* px, int* width, int* height) {
    if (!renderer_ || !texture_) return false;
    // Drawn again before reading, because SDL leaves the back buffer undefined after a present.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect dst{0, 0, texW_ * scale_, texH_ * scale_};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    std::vector<uint32_t> host(static_cast<size_t>(dst.w) * dst.h);
    if (SDL_RenderReadPixels(renderer_, &dst, SDL_PIXELFORMAT_RGB888, host.data(), dst.w * 4) != 0) return false;
    px->assign(static_cast<size_t>(texW_) * texH_, 0);
    // Takes the top left host pixel of each scale x scale block and clears the unused top byte.
    // With scale 2 and texW_ 100, pixel (3, 1) comes from host index 406.
    for (int y = 0; y < texH_; ++y)
        for (int x = 0; x < texW_; ++x)
            (*px)[static_cast<size_t>(y) * texW_ + x] =
                host[static_cast<size_t>(y) * scale_ * dst.w + static_cast<size_t>(x) * scale_] & 0xFFFFFF;
    *width = texW_;
    *height = texH_;
    return true;
}

void Sdl2Backend::minimizeHost() {
    // A window already minimised would send no event, and hostMinimizing_ would stay set and
    // swallow the user's next minimise.
    if (!window_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) return;
    hostMinimizing_ = true;  // the MINIMIZED event this causes is no user action
    SDL_MinimizeWindow(window_);
}

void Sdl2Backend::setTitle(const std::string& utf8) {
    if (window_) SDL_SetWindowTitle(window_, utf8.c_str());
}

void Sdl2Backend::warpCursor(int x, int y) {
    if (!window_) return;
    // Only a window that has the focus takes the host cursor (a no-op where the host refuses).
    if (SDL_GetKeyboardFocus() != window_ && SDL_GetMouseFocus() != window_) return;
    // Recorded in window pixels before the warp, so that translate() can compare them with the
    // motion event directly.
    warpX_ = x * scale_;
    warpY_ = y * scale_;
    warpPending_ = true;
    SDL_WarpMouseInWindow(window_, warpX_, warpY_);
}

void Sdl2Backend::confineCursor(const int* ltrb) {
    if (!window_) return;
    // Null or an empty rectangle sets the cursor free.
    if (!ltrb || ltrb[2] <= ltrb[0] || ltrb[3] <= ltrb[1]) {
        SDL_SetWindowMouseRect(window_, nullptr);
        return;
    }
    // Turns edges into position and size in host pixels: with scale 2, {10, 20, 110, 70} becomes x
    // 20, y 40, width 200, height 100.
    SDL_Rect r{ltrb[0] * scale_, ltrb[1] * scale_, (ltrb[2] - ltrb[0]) * scale_, (ltrb[3] - ltrb[1]) * scale_};
    SDL_SetWindowMouseRect(window_, &r);
}

void Sdl2Backend::setCursorShape(int idc) {
    cursorIdc_ = idc;
    int sys = systemCursorOf(idc);
    if (sys < 0) {
        // cursorHidden_ follows what SDL was last told, so SDL_ShowCursor is called on a change
        // and not for each new shape.
        if (!cursorHidden_) SDL_ShowCursor(SDL_DISABLE);
        cursorHidden_ = true;
        return;
    }
    if (cursorHidden_) SDL_ShowCursor(SDL_ENABLE);
    cursorHidden_ = false;
    // When the wanted cursor could not be made, the previous shape stays.
    if (sys < static_cast<int>(cursors_.size()) && cursors_[sys]) SDL_SetCursor(cursors_[sys]);
}

void Sdl2Backend::setTextInput(bool on) {
    if (on == textInput_) return;
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
    textInput_ = on;
}

bool Sdl2Backend::setClipboardText(const std::string& utf8) { return SDL_SetClipboardText(utf8.c_str()) == 0; }

bool Sdl2Backend::getClipboardText(std::string& utf8) {
    char* t = SDL_GetClipboardText();
    if (!t) return false;
    utf8 = t;
    // SDL allocated the text, so it goes back through SDL_free once copied.
    SDL_free(t);
    return true;
}

// ---- registration ---------------------------------------------------------------------------

namespace {

struct Installed {
    std::unique_ptr<Sdl2Backend> display;
    std::unique_ptr<Sdl2Audio> audio;
};

// Never destroyed, so the display object is still there for threads that call wake() while the
// process exits.
Installed& installed() {
    static auto* i = new Installed;
    return *i;
}

// The caller gets a plain pointer; ownership stays with installed(). A failure of the sound device
// does not fail the display.
IBackend* createInstalled(std::string* why) {
    auto b = Sdl2Backend::create(optionsFromIni(), why);
    if (!b) return nullptr;
    Installed& in = installed();
    in.display = std::move(b);
    // Sound goes out through SDL with the display unless [Display] Sound=0; without an
    // output device PlaySound keeps the null device.
    if (PlatformIniInt("Display", "Sound", 1) != 0) {
        std::string audioWhy;
        in.audio = Sdl2Audio::create(&audioWhy);
        if (in.audio)
            setAudioDevice(in.audio.get());
        else
            std::fprintf(stderr, "display: no sound output (%s)\n", audioWhy.c_str());
    }
    return in.display.get();
}

void destroyInstalled(IBackend* b) {
    Installed& in = installed();
    if (in.audio) {
        // The device pointer is withdrawn before the object behind it is deleted.
        setAudioDevice(nullptr);
        in.audio.reset();
    }
    // The object stays: a thread that read the backend pointer just before the switch may
    // still call wake(), which a closed backend ignores.
    if (in.display.get() == b) in.display->shutdown();
}

// Runs during static initialisation, so the name is known before main asks for a backend. It
// stores two function pointers; SDL itself starts when create is called.
[[maybe_unused]] const bool g_registered = [] {
    DisplayBackendFactory f;
    f.create = createInstalled;
    f.destroy = destroyInstalled;
    registerDisplayBackend("sdl2", f);
    return true;
}();

}  // namespace

}  // namespace plat::sdl2

// Referenced by the link options of plat_backend_sdl2 so that the registration above is
// linked into every program that links the library.
extern "C" {
int plat_backend_sdl2_anchor = 0;
}
