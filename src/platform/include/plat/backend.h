// The backend seam: what the window manager needs from the host. The GUI thread waits for
// work through it and other threads wake it. The display, input, cursor, clipboard and IME
// parts join this interface with the windowing module; the headless backend answers them
// with a memory screen and an injected event queue.
#pragma once

#include <cstdint>

namespace plat {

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
};

// The backend in force: the headless one unless another was installed.
IBackend& backend();
// Installs a backend; nullptr restores the headless one. The caller keeps ownership.
void setBackend(IBackend* b);

// The headless backend (a condition variable; no display).
IBackend& headlessBackend();

}  // namespace plat
