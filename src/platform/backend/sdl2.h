// The SDL2 display: one host window showing the virtual screen through one streaming
// texture, host input turned into plat::HostEvent, system cursors, text input, the host
// clipboard, and an audio device for PlaySound. Everything here runs on the GUI thread
// (the process main thread) except Sdl2Backend::wake and the audio device's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/audio.h"
#include "plat/backend.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Cursor;
union SDL_Event;

namespace plat::sdl2 {

struct Options {
    int width = 1440;           // virtual screen, pixels
    int height = 900;
    int scale = 1;              // host pixels per virtual pixel (nearest-neighbour)
    bool fullscreen = false;    // fullscreen-desktop; the virtual screen takes the display's size
    bool software = false;      // software renderer instead of an accelerated one
    bool hidden = false;        // window not shown (tests)
    std::string title = "zorq"; // UTF-8
};

// [Display] Width, Height, Scale, Fullscreen, Renderer (accelerated|software) and Title
// (GBK in the file) of platform.ini over the defaults above.
Options optionsFromIni();

// Host key to virtual key: letters follow the host layout (keycode), every other key its
// position (scancode). With NumLock off the keypad gives the navigation keys, as on Windows.
// 0 for keys the layer has no virtual key for.
int virtualKeyOf(int sdlScancode, int sdlKeycode, bool numLockOn);
// Scan code of the PC keyboard (set 1) for a host key; extended keys are 0xE0nn. 0 if none.
int scanCodeOf(int sdlScancode);
// IDC_* number to SDL_SystemCursor; -1 for 0 (hidden).
int systemCursorOf(int idc);

class Sdl2Backend final : public IBackend {
public:
    // Initialises SDL video and opens the window; null with a reason when the host has no
    // display or SDL refuses.
    static std::unique_ptr<Sdl2Backend> create(const Options& opt, std::string* why);
    ~Sdl2Backend() override;
    // Closes the window and SDL video; afterwards wake() does nothing and present() draws
    // nothing.
    void shutdown() { close(); }

    void waitEvents(uint32_t timeoutMs) override;
    void wake() override;
    const char* name() const override { return "sdl2"; }
    void present(const uint32_t* pixels, int width, int height, int strideBytes, int dirtyLeft, int dirtyTop,
                 int dirtyRight, int dirtyBottom) override;
    bool pollEvent(HostEvent& ev) override;
    void setTitle(const std::string& utf8) override;
    void minimizeHost() override;
    void warpCursor(int x, int y) override;
    void confineCursor(const int* ltrb) override;
    void setCursorShape(int idc) override;
    void setTextInput(bool on) override;
    bool setClipboardText(const std::string& utf8) override;
    bool getClipboardText(std::string& utf8) override;

    // The frame as the window shows it (virtual-screen pixels, 0x00RRGGBB), read back from
    // the renderer; false if the renderer cannot read.
    bool readFrame(std::vector<uint32_t>* px, int* width, int* height) override;
    // Presents received, texture uploads made (pixels uploaded in total).
    uint64_t frames() const { return frames_; }
    uint64_t uploadedPixels() const { return uploaded_; }
    SDL_Window* window() const { return window_; }
    int scale() const { return scale_; }
    bool textInputOn() const { return textInput_; }
    int cursorShape() const { return cursorIdc_; }

    // One SDL event as the backend sees it; true and *out filled when it is host input.
    // Internal events (wake, expose) are handled here and give false.
    bool translate(const SDL_Event& e, HostEvent* out);

private:
    Sdl2Backend() = default;
    bool open(const Options& opt, std::string* why);
    void close();
    void redraw();
    bool makeTexture(int w, int h);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
    int scale_ = 1;
    uint32_t wakeType_ = 0;
    std::mutex wakeMu_;          // wake() against close()
    bool alive_ = false;
    std::atomic<bool> wakePending_{false};
    std::deque<HostEvent> events_;
    std::vector<SDL_Cursor*> cursors_;
    int cursorIdc_ = 32512;
    bool cursorHidden_ = false;
    bool textInput_ = true;
    bool hostMinimizing_ = false;
    bool warpPending_ = false;   // the motion a warp makes the host send is not input
    int warpX_ = 0, warpY_ = 0;  // window pixels
    uint64_t frames_ = 0;
    uint64_t uploaded_ = 0;
};

// PlaySound's device over SDL audio: a 44.1 kHz stereo 16-bit stream, one sound at a time
// (a new one replaces the current), tones generated here.
class Sdl2Audio final : public IAudioDevice {
public:
    // Opens the default output ("dummy" under SDL_AUDIODRIVER=dummy); null with a reason.
    static std::unique_ptr<Sdl2Audio> create(std::string* why);
    ~Sdl2Audio() override;

    void play(const AudioClip& clip, bool loop) override;
    void stop() override;
    bool busy() override;
    void waitUntilDone() override;
    void tone(uint32_t freqHz, uint32_t ms) override;
    void systemSound(uint32_t type) override;

    // Frames (one sample per channel) of sound the device took so far, silence excluded.
    uint64_t framesPlayed() const { return played_.load(); }
    // A clip as the device plays it: 44.1 kHz stereo 16-bit frames (empty when it cannot
    // be converted).
    static std::vector<int16_t> convert(const AudioClip& clip);

    static constexpr int kRate = 44100;

private:
    Sdl2Audio() = default;
    static void callback(void* self, uint8_t* stream, int len);
    void start(std::shared_ptr<const std::vector<int16_t>> pcm, bool loop);
    void waitWhileBusy(uint32_t limitMs);

    uint32_t dev_ = 0;
    std::shared_ptr<const std::vector<int16_t>> cur_;  // guarded by the device lock
    size_t pos_ = 0;                                   // samples into cur_
    bool loop_ = false;
    std::atomic<uint64_t> played_{0};
};

}  // namespace plat::sdl2
