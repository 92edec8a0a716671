// The compositor: one virtual screen onto which the top-level windows' backing surfaces are
// copied in z-order over the desktop colour, presented through the backend at most 60
// times a second when the GUI thread has nothing but timers to do.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kernel/text_gbk.h"
#include "plat/backend.h"
#include "plat/clock.h"
#include "user/wm_core.h"

using namespace win;

namespace plat::wm {

namespace {

constexpr uint64_t kFrameMs = 16;  // 60 presents a second at most

struct Screen {
    std::mutex mu;
    std::shared_ptr<gdi::Surface> surf;
    std::atomic<bool> dirty{true};
    std::shared_ptr<gdi::Surface> scratch;  // the next frame is composed here first
    uint64_t lastPresentMs = 0;
    bool presented = false;
    IBackend* presentedTo = nullptr;  // a display that has not had a frame gets it whole
    RECT changed{};                   // what the last composition changed
};

Screen& screen() {
    static Screen* s = [] {
        auto* p = new Screen;
        int w, h;
        configuredScreenSize(&w, &h);
        p->surf = gdi::CreateSurface(w, h, 32, false);
        gdi::SetScreenSize(w, h);
        return p;
    }();
    return *s;
}

struct Layer {
    std::shared_ptr<gdi::Surface> surf;
    POINT at;
    bool layered = false;  // blended: alpha and colour key below
    uint32_t alpha = 255;
    bool keyed = false;
    uint32_t key = 0;
};

// One row of a layered window over the composed row: the key colour leaves the pixel below,
// the constant alpha mixes each channel (rounded as (s*a + d*(255-a)) / 255).
void blendRow(uint32_t* d, const uint32_t* s, int n, const Layer& l) {
    const uint32_t a = l.alpha, na = 255 - a;
    for (int i = 0; i < n; ++i) {
        const uint32_t sp = s[i] & 0xFFFFFFu;
        if (l.keyed && sp == l.key) continue;
        if (a == 255) {
            d[i] = sp;
            continue;
        }
        const uint32_t dp = d[i];
        uint32_t out = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
            const uint32_t c = (((sp >> sh) & 0xFF) * a + ((dp >> sh) & 0xFF) * na + 127) / 255;
            out |= c << sh;
        }
        d[i] = out;
    }
}

void composeLocked(Screen& s) {
    if (!s.scratch || s.scratch->width() != s.surf->width() || s.scratch->height() != s.surf->height())
        s.scratch = gdi::CreateSurface(s.surf->width(), s.surf->height(), 32, false);
    gdi::Surface& dst = *s.scratch;
    const uint32_t bg = gdi::PixelOf(GetSysColor(COLOR_BACKGROUND));
    std::vector<uint32_t> row(static_cast<size_t>(dst.width()), bg);
    for (int y = 0; y < dst.height(); ++y) std::memcpy(dst.row(y), row.data(), row.size() * 4);
    std::vector<Layer> layers;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        const auto& tops = uc::topLevels();
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            uc::Window* w = recLocked(*it);
            if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE) || !w->wmState) continue;
            const WinState& st = stateLocked(*w);
            auto surf = st.surface;
            if (!surf) continue;
            Layer l{surf, POINT{w->rect.left, w->rect.top}};
            if (w->exStyle & WS_EX_LAYERED) {
                if (!st.layeredSet) continue;  // not shown until its attributes are set
                l.layered = true;
                if (st.layeredFlags & LWA_ALPHA) l.alpha = st.layeredAlpha;
                if (l.alpha == 0) continue;
                l.keyed = (st.layeredFlags & LWA_COLORKEY) != 0;
                l.key = gdi::PixelOf(st.layeredKey) & 0xFFFFFFu;
            }
            layers.push_back(l);
        }
    }
    for (const Layer& l : layers) {
        const int x0 = std::max(0, static_cast<int>(l.at.x)), y0 = std::max(0, static_cast<int>(l.at.y));
        const int x1 = std::min(dst.width(), static_cast<int>(l.at.x) + l.surf->width());
        const int y1 = std::min(dst.height(), static_cast<int>(l.at.y) + l.surf->height());
        if (x0 >= x1 || y0 >= y1) continue;
        if (l.layered) {
            for (int y = y0; y < y1; ++y)
                blendRow(reinterpret_cast<uint32_t*>(dst.row(y)) + x0,
                         reinterpret_cast<const uint32_t*>(l.surf->row(y - l.at.y)) + (x0 - l.at.x), x1 - x0, l);
            continue;
        }
        for (int y = y0; y < y1; ++y)
            std::memcpy(dst.row(y) + static_cast<size_t>(x0) * 4,
                        l.surf->row(y - l.at.y) + static_cast<size_t>(x0 - l.at.x) * 4, static_cast<size_t>(x1 - x0) * 4);
    }
    // Only what differs from the screen goes onto it; its bounds are the frame's dirty part.
    gdi::Surface& screen = *s.surf;
    const size_t rowBytes = static_cast<size_t>(dst.width()) * 4;
    RECT box{dst.width(), dst.height(), 0, 0};
    for (int y = 0; y < dst.height(); ++y) {
        const uint32_t* a = reinterpret_cast<const uint32_t*>(dst.row(y));
        uint32_t* b = reinterpret_cast<uint32_t*>(screen.row(y));
        if (std::memcmp(a, b, rowBytes) == 0) continue;
        int l = 0, r = dst.width();
        while (a[l] == b[l]) ++l;
        while (a[r - 1] == b[r - 1]) --r;
        std::memcpy(b + l, a + l, static_cast<size_t>(r - l) * 4);
        box.left = std::min(box.left, static_cast<LONG>(l));
        box.right = std::max(box.right, static_cast<LONG>(r));
        box.top = std::min(box.top, static_cast<LONG>(y));
        box.bottom = y + 1;
    }
    s.changed = box.right > box.left ? box : RECT{};
}

// The host window is titled after the program's main window: the owner at the root of the
// active window's owner chain, when it has a caption text.
void updateHostTitle() {
    static std::string* shown = new std::string;
    static IBackend* titled = nullptr;  // a newly installed display gets the title too
    if (&backend() != titled) {
        titled = &backend();
        shown->clear();
    }
    HWND a = activeWindow();
    if (!a) return;
    std::string text;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        uc::Window* w = recLocked(a);
        if (!w) return;
        text = ownerRootLocked(*w)->text;
    }
    if (text.empty() || text == *shown) return;
    *shown = text;
    backend().setTitle(GbkToUtf8(text));
}

void present(Screen& s) {
    updateHostTitle();
    gdi::Surface& d = *s.surf;
    IBackend& b = backend();
    RECT dirty = s.changed;
    if (&b != s.presentedTo) {
        dirty = RECT{0, 0, d.width(), d.height()};
        s.presentedTo = &b;
    }
    b.present(reinterpret_cast<const uint32_t*>(d.bits()), d.width(), d.height(), d.stride(), dirty.left, dirty.top,
              dirty.right, dirty.bottom);
    s.lastPresentMs = hostTickMs();
    s.presented = true;
}

// Ends the GUI thread's wait when the next frame may be presented.
void scheduleWake(uint64_t inMs) { uc::setGuiFrameWake(hostTickMs() + inMs); }

}  // namespace

std::shared_ptr<gdi::Surface> screenSurfacePtr() {
    Screen& s = screen();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.surf;
}

void markScreenDirty() { screen().dirty = true; }

bool frameDue() {
    Screen& s = screen();
    if (!s.dirty) return false;
    return !s.presented || hostTickMs() - s.lastPresentMs >= kFrameMs;
}

void composeIfIdle() {
    Screen& s = screen();
    if (!s.dirty) return;
    const uint64_t now = hostTickMs();
    if (s.presented && now - s.lastPresentMs < kFrameMs) {
        scheduleWake(kFrameMs - (now - s.lastPresentMs));
        return;
    }
    composeNow();
}

void composeNow() {
    ensureInstalled();
    Screen& s = screen();
    std::lock_guard<std::mutex> lk(s.mu);
    s.dirty = false;
    composeLocked(s);
    present(s);
}

void composeIfDirty() {
    if (screen().dirty) composeNow();
}

gdi::Surface& screenSurface() {
    Screen& s = screen();
    std::lock_guard<std::mutex> lk(s.mu);
    return *s.surf;
}

void setScreenSize(int w, int h) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
    Screen& s = screen();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        if (s.surf->width() == w && s.surf->height() == h) return;
        s.surf = gdi::CreateSurface(w, h, 32, false);
        gdi::SetScreenSize(w, h);
    }
    markScreenDirty();
    // Every top-level hears of it; the calling thread's maximised windows fit the new screen.
    std::vector<HWND> tops, mine;
    {
        std::lock_guard<std::mutex> lk(uc::wmMutex());
        tops = uc::topLevels();
        for (HWND t : tops)
            if (uc::Window* rec = recLocked(t))
                if (rec->threadId == uc::currentThreadId()) mine.push_back(t);
    }
    for (HWND t : mine)
        if (IsWindow(t)) refitMaximized(t);
    for (HWND t : tops)
        if (IsWindow(t)) PostMessageA(t, WM_DISPLAYCHANGE, 32, MAKELPARAM(static_cast<unsigned>(w), static_cast<unsigned>(h)));
}

gdi::Surface* topLevelSurface(HWND top) {
    std::lock_guard<std::mutex> lk(uc::wmMutex());
    uc::Window* w = recLocked(top);
    if (!w || w->parent || !w->wmState) return nullptr;
    return stateLocked(*w).surface.get();
}

}  // namespace plat::wm

namespace win {

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    {
        std::lock_guard<std::mutex> lk(plat::uc::wmMutex());
        plat::uc::Window* w = plat::wm::recLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!(w->exStyle & WS_EX_LAYERED) || w->parent) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        plat::wm::WinState& st = plat::wm::stateLocked(*w);
        st.layeredSet = true;
        st.layeredKey = key;
        st.layeredAlpha = alpha;
        st.layeredFlags = flags & (LWA_ALPHA | LWA_COLORKEY);
    }
    plat::wm::markScreenDirty();
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    std::lock_guard<std::mutex> lk(plat::uc::wmMutex());
    plat::uc::Window* w = plat::wm::recLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const plat::wm::WinState& st = plat::wm::stateLocked(*w);
    if (!(w->exStyle & WS_EX_LAYERED) || !st.layeredSet) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (key) *key = st.layeredKey;
    if (alpha) *alpha = st.layeredAlpha;
    if (flags) *flags = st.layeredFlags;
    return TRUE;
}

}  // namespace win

namespace plat {

void SetVirtualScreenSize(int width, int height) { wm::setScreenSize(width, height); }

}  // namespace plat
