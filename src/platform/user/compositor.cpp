// The compositor: one virtual screen onto which the top-level windows' backing surfaces are
// copied in z-order, presented through the backend.
#include <memory>
#include <mutex>

#include "user/wm_internal.h"

using namespace win;

namespace plat::wm {

namespace {

struct Screen {
    std::mutex mu;
    std::shared_ptr<gdi::Surface> surf = gdi::CreateSurface(1440, 900, 32, false);
};

Screen& screen() {
    static Screen* s = new Screen;
    return *s;
}

}  // namespace

HWND windowFromScreenPoint(POINT, LRESULT* hit) {
    if (hit) *hit = 0;
    return nullptr;
}

void composeNow() {}

gdi::Surface& screenSurface() { return *screen().surf; }

void setScreenSize(int w, int h) {
    if (w <= 0 || h <= 0) return;
    Screen& s = screen();
    std::lock_guard<std::mutex> lk(s.mu);
    s.surf = gdi::CreateSurface(w, h, 32, false);
    gdi::SetScreenSize(w, h);
}

gdi::Surface* topLevelSurface(HWND) { return nullptr; }

}  // namespace plat::wm
