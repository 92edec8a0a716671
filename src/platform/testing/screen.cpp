// Screenshots of the virtual screen and of single windows for tests.
#include "plat/test_screen.h"

#include "plat/backend.h"
#include "user/wm_internal.h"
#include "win/gdi.h"
#include "win/user.h"

namespace plat::test {

namespace {

// The part r (surface coordinates) of s, cut to the surface.
Image crop(const plat::Surface& s, win::RECT r) {
    // A window may hang over the edges of the surface, so r is cut first and the reads below stay
    // inside.
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > s.width()) r.right = s.width();
    if (r.bottom > s.height()) r.bottom = s.height();
    Image img;
    if (r.right <= r.left || r.bottom <= r.top) return img;
    img.width = r.right - r.left;
    img.height = r.bottom - r.top;
    // The cast makes the product a size_t before it can overflow an int.
    img.px.resize(static_cast<size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.px[static_cast<size_t>(y) * img.width + x] = s.get(r.left + x, r.top + y);
    return img;
}

}  // namespace

Image screenshot(win::HWND w, bool withNonClient) {
    if (!w) {
        // The whole screen has to be composed before it is read. The window path below reads the
        // surface of a top-level and does not compose.
        plat::wm::composeNow();
        return ImageOf(plat::wm::screenSurface());
    }
    if (!win::IsWindow(w)) return {};
    // A child window is cut out of the surface of its root.
    win::HWND top = win::GetAncestor(w, win::GA_ROOT);
    if (!top) top = w;
    plat::Surface* surf = plat::wm::topLevelSurface(top);
    if (!surf) return {};
    // The backing surface spans the top-level's window rectangle.
    win::RECT topRc{}, rc{};
    if (!win::GetWindowRect(top, &topRc)) return {};
    if (withNonClient) {
        if (!win::GetWindowRect(w, &rc)) return {};
    } else {
        win::RECT client{};
        win::POINT origin{0, 0};
        if (!win::GetClientRect(w, &client) || !win::ClientToScreen(w, &origin)) return {};
        rc = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    // From screen to surface coordinates: with the top-level at 100,50 a child at 110,80 starts at
    // 10,30.
    win::RECT inSurface{rc.left - topRc.left, rc.top - topRc.top, rc.right - topRc.left, rc.bottom - topRc.top};
    return crop(*surf, inSurface);
}

// Draws the window into a bitmap of its own through WM_PRINT. A size component of zero or less
// means the window's own; the window is not resized, so the size only sets how large the bitmap
// is.
Image renderOffscreen(win::HWND w, win::SIZE size) {
    win::RECT rc{};
    if (!win::IsWindow(w) || !win::GetWindowRect(w, &rc)) return {};
    const int cx = size.cx > 0 ? size.cx : rc.right - rc.left;
    const int cy = size.cy > 0 ? size.cy : rc.bottom - rc.top;
    if (cx <= 0 || cy <= 0) return {};
    win::HDC screen = win::GetDC(nullptr);
    win::HDC mem = win::CreateCompatibleDC(screen);
    // Made from the screen's DC, since a new memory DC holds a monochrome bitmap and would give
    // another one.
    win::HBITMAP bmp = win::CreateCompatibleBitmap(screen, cx, cy);
    win::ReleaseDC(nullptr, screen);
    win::HGDIOBJ old = win::SelectObject(mem, bmp);
    win::RECT all{0, 0, cx, cy};
    // A new bitmap's content is undefined, so whatever the window leaves unpainted is black.
    win::FillRect(mem, &all, static_cast<win::HBRUSH>(win::GetStockObject(win::BLACK_BRUSH)));
    // Sent and not posted: the drawing is finished when the call returns and the bitmap can be
    // read.
    win::SendMessageA(w, win::WM_PRINT, reinterpret_cast<win::WPARAM>(mem),
                      win::PRF_NONCLIENT | win::PRF_ERASEBKGND | win::PRF_CLIENT | win::PRF_CHILDREN);
    Image img = ImageOfDC(mem);
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    win::SelectObject(mem, old);
    win::DeleteObject(bmp);
    win::DeleteDC(mem);
    return img;
}

Image presentedScreen() {
    plat::ScreenImage s = plat::headlessScreen();
    Image img;
    img.width = s.width;
    img.height = s.height;
    img.px = std::move(s.px);
    return img;
}

void setScreen(int width, int height) { plat::wm::setScreenSize(width, height); }

// One colour throughout counts as blank, whichever colour it is. So does an image without pixels,
// where the loop never reaches front().
bool isBlank(const Image& img) {
    for (uint32_t p : img.px)
        if (p != img.px.front()) return false;
    return true;
}

}  // namespace plat::test
