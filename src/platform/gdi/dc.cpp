// Device contexts: creation, the whole drawing state, SaveDC/RestoreDC, origins and modes,
// the effective clip and the painter that writes pixels through it.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "gdi/gdi_internal.h"

using namespace win;

namespace plat::gdi {

// A surface DC returns its own surface; a memory DC has none and returns that of the bitmap
// selected into it, or null if the handle does not resolve.
Surface* DCObj::surface() {
    if (!memDC) {
        if (firstUse) {
            auto fn = firstUse;
            // Cleared before the call, so a callback that asks this same DC for its surface does
            // not start itself again. surf is read only afterwards, so a surface put in place by
            // the callback is the one returned.
            firstUse = nullptr;
            fn();
        }
        return surf.get();
    }
    auto* b = GetCachedPtr<BitmapObj>(bitmapC, st.bitmap, Kind::Bitmap);
    return b ? b->surf.get() : nullptr;
}

// The clip in surface coordinates, kept until it is invalidated or the surface changes. Code that
// changes org, vis or the clip in the state must call invalidateClip(), or drawing goes on with
// the old region. Selecting another bitmap is noticed by the comparison of surfaces.
const Rgn& DCObj::clip() {
    Surface* s = surface();
    if (clipValid_ && clipFor_ == s) return clip_;
    clipFor_ = s;
    clipValid_ = true;
    if (!s) {
        // Without a surface the region is empty, and the painter then draws nothing.
        clip_ = Rgn();
        return clip_;
    }
    // Starting from the surface's bounds keeps every later write inside its memory, however large
    // the other two regions are.
    clip_ = Rgn(RECT{0, 0, s->width(), s->height()});
    if (hasVis) clip_.intersect(vis);
    if (st.hasClip) {
        // The selected clip is relative to the DC's origin, while vis is already in surface
        // coordinates. With the origin at (30, 20), a clip of 0,0 to 10,10 becomes 30,20 to 40,30.
        // The stored region must stay unmoved, hence the copy.
        Rgn c = st.clip;
        c.translate(org.x, org.y);
        clip_.intersect(c);
    }
    return clip_;
}

uint32_t Rop2(int rop, uint32_t d, uint32_t p) {
    uint32_t r;
    switch (rop) {
        case R2_BLACK: r = 0; break;
        case R2_NOTMERGEPEN: r = ~(d | p); break;
        case R2_MASKNOTPEN: r = d & ~p; break;
        case R2_NOTCOPYPEN: r = ~p; break;
        case R2_MASKPENNOT: r = p & ~d; break;
        case R2_NOT: r = ~d; break;
        case R2_XORPEN: r = d ^ p; break;
        case R2_NOTMASKPEN: r = ~(d & p); break;
        case R2_MASKPEN: r = d & p; break;
        case R2_NOTXORPEN: r = ~(d ^ p); break;
        case R2_NOP: r = d; break;
        case R2_MERGENOTPEN: r = d | ~p; break;
        case R2_MERGEPENNOT: r = p | ~d; break;
        case R2_MERGEPEN: r = d | p; break;
        case R2_WHITE: r = 0xFFFFFF; break;
        default: r = p; break;  // R2_COPYPEN
    }
    // The inversions also set the top byte, so the result is cut back to 24 bits.
    return r & 0xFFFFFF;
}

Painter::Painter(DCObj& dc) : dc_(dc) {
    // Asking for the surface first also runs a pending first-use callback, so the clip that
    // follows is computed for the surface it leaves behind.
    s_ = dc.surface();
    if (!s_) return;
    // Points into the DC's own cached region. The DC must outlive the painter, and its clip should
    // not be recomputed while the painter is in use.
    clip_ = &dc.clip();
    if (clip_->empty()) return;
    // Reached only with a surface and a non-empty clip. Every earlier return leaves the painter as
    // one that draws nothing.
    empty_ = false;
    ext_ = clip_->extents();
    single_ = clip_->count() == 1;
}

void Painter::span(int y, int x0, int x1, uint32_t px, int rop) {
    // clipSpan hands over pieces already cut to the clip, so the code inside can write to the row
    // without further checks.
    clipSpan(y, x0, x1, [&](int yy, int a, int b) {
        if (rop == R2_NOP) return;
        if (s_->bpp() == 32) {
            uint32_t* r = reinterpret_cast<uint32_t*>(s_->row(yy));
            if (rop == R2_COPYPEN) {
                // Both 32-bit branches write a zero fourth byte: this one by the mask, the other
                // because Rop2 masks its result.
                Fill32(r + a, static_cast<size_t>(b - a), px & 0xFFFFFF);
            } else {
                for (int x = a; x < b; ++x) r[x] = Rop2(rop, r[x] & 0xFFFFFF, px);
            }
            return;
        }
        if (s_->bpp() == 24 && rop == R2_COPYPEN) {
            Fill24(s_->row(yy) + static_cast<ptrdiff_t>(a) * 3, static_cast<size_t>(b - a), px);
            return;
        }
        for (int x = a; x < b; ++x)
            s_->put(x, yy, rop == R2_COPYPEN ? px : Rop2(rop, s_->get(x, yy), px));
    });
}

// Fills the half-open rectangle from l, t to r, b with the same pixels as a span per row would,
// but goes through the clip's boxes once instead of searching them for each row.
void Painter::fill(int l, int t, int r, int b, uint32_t px, int rop) {
    if (!ok() || rop == R2_NOP || l >= r || t >= b) return;
    int n;
    const pixman_box32_t* bx = boxes(&n);
    const bool wide = s_->bpp() == 32;
    const uint32_t v = px & 0xFFFFFF;
    // Rows one stride apart in memory, backwards in a bottom-up surface.
    const ptrdiff_t step = static_cast<ptrdiff_t>(s_->stride()) * (s_->bottomUp() ? -1 : 1);
    for (int i = 0; i < n; ++i) {
        const int L = std::max(l, bx[i].x1), R = std::min(r, bx[i].x2);
        const int T = std::max(t, bx[i].y1), B = std::min(b, bx[i].y2);
        if (L >= R || T >= B) continue;
        // pixman counts its stride in 32-bit words, so a stride that is not a multiple of 4 cannot
        // be passed. Narrow boxes go straight to the row loop.
        if (wide && rop == R2_COPYPEN && R - L >= 16 && s_->stride() % 4 == 0) {
            // A wide box in one pixman fill (its rows at their lowest address first) rather
            // than a call per row; the same pixels.
            uint8_t* top = s_->row(s_->bottomUp() ? B - 1 : T);
            // pixman may decline and return false; the row loop below then does the work. The
            // pointer is already at the box's lowest row in memory, so the y given is 0. One
            // colour fills everything, so the reversed row order does not show.
            if (pixman_fill(reinterpret_cast<uint32_t*>(top), s_->stride() / 4, 32, L, 0, R - L, B - T, v)) continue;
        }
        if (wide) {
            // T is the top row on screen. In a bottom-up surface the next row down lies one stride
            // lower in memory, which the sign of step takes care of.
            uint8_t* row = s_->row(T);
            const size_t w = static_cast<size_t>(R - L);
            for (int y = T; y < B; ++y, row += step) {
                uint32_t* d = reinterpret_cast<uint32_t*>(row) + L;
                if (rop == R2_COPYPEN) Fill32(d, w, v);
                else
                    for (size_t x = 0; x < w; ++x) d[x] = Rop2(rop, d[x] & 0xFFFFFF, px);
            }
            continue;
        }
        if (s_->bpp() == 24 && rop == R2_COPYPEN) {
            uint8_t* row = s_->row(T) + static_cast<ptrdiff_t>(L) * 3;
            for (int y = T; y < B; ++y, row += step) Fill24(row, static_cast<size_t>(R - L), px);
            continue;
        }
        // Other depths, and 24-bit with a mixing mode, go through the pixel accessors.
        for (int y = T; y < B; ++y)
            for (int x = L; x < R; ++x) s_->put(x, y, rop == R2_COPYPEN ? px : Rop2(rop, s_->get(x, y), px));
    }
}

namespace {
// 8x8 hatch patterns, one byte per row, most significant bit = leftmost pixel.
const uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};
int Mod(int a, int m) {
    // The % operator keeps the sign of a: -3 % 8 is -3, which becomes 5 here. Patterns thus repeat
    // without a break to the left of and above their origin.
    int r = a % m;
    return r < 0 ? r + m : r;
}
}  // namespace

// Gives the brush's colour at a surface pixel. False means the pixel must be left alone, and *px
// is then not set, so callers have to test the result before using it.
bool Painter::brushPixel(const BrushObj& br, int x, int y, uint32_t* px) const {
    switch (br.style) {
        case BS_NULL:
            return false;
        case BS_HATCHED: {
            // The pattern is anchored to the DC's origin plus the brush origin, not to the
            // surface, so it moves with the DC. With org.x = 100 and no brush origin, x = 103 uses
            // pattern column 3.
            int bx = Mod(x - dc_.org.x - dc_.st.brushOrg.x, 8), by = Mod(y - dc_.org.y - dc_.st.brushOrg.y, 8);
            // The leftmost pixel is the highest bit, hence 7 - bx: in a row of 0x80 only column 0
            // is drawn. br.hatch indexes the table directly and must be 0 to 5.
            bool on = (kHatch[br.hatch][by] >> (7 - bx)) & 1;
            if (on) {
                *px = PixelOf(br.color);
                return true;
            }
            // The gaps between hatch lines follow the background mode: untouched when transparent,
            // background colour otherwise.
            if (dc_.st.bkMode == TRANSPARENT) return false;
            *px = PixelOf(dc_.st.bk);
            return true;
        }
        case BS_PATTERN: {
            const Surface& p = *br.pattern;
            // Also keeps Mod from dividing by zero.
            if (p.width() == 0 || p.height() == 0) return false;
            int bx = Mod(x - dc_.org.x - dc_.st.brushOrg.x, p.width());
            int by = Mod(y - dc_.org.y - dc_.st.brushOrg.y, p.height());
            if (p.bpp() == 1) {
                // Monochrome patterns take the DC's text colour for 0 and background for 1.
                bool one = p.get(bx, by) == p.palette[1];
                *px = PixelOf(one ? dc_.st.bk : dc_.st.text);
            } else {
                *px = p.get(bx, by);
            }
            return true;
        }
        default:
            *px = PixelOf(br.color);
            return true;
    }
}

void Painter::brushSpan(int y, int x0, int x1, const BrushObj& br, int rop) {
    if (br.style == BS_NULL) return;
    // One colour for the whole span can use the fast row fills; other styles need a lookup per
    // pixel.
    if (br.style == BS_SOLID) {
        span(y, x0, x1, PixelOf(br.color), rop);
        return;
    }
    clipSpan(y, x0, x1, [&](int yy, int a, int b) {
        for (int x = a; x < b; ++x) {
            uint32_t px;
            if (!brushPixel(br, x, yy, &px)) continue;
            s_->put(x, yy, rop == R2_COPYPEN ? px : Rop2(rop, s_->get(x, yy), px));
        }
    });
}

// Sets the cells from a up to, but not including, b in row y. Parts outside the mask are dropped,
// and an empty or reversed range changes nothing.
void Mask::setSpan(int y, int a, int b, uint8_t v, bool keepPen) {
    if (y < y0 || y >= y0 + h) return;
    a = std::max(a, x0);
    b = std::min(b, x0 + w);
    uint8_t* r = &m[static_cast<size_t>(y - y0) * w];
    for (int x = a; x < b; ++x) {
        uint8_t& c = r[x - x0];
        // Values 2 and 3 are the pen and the gaps in its line, as PaintMask reads them. Keeping
        // them lets an interior be filled after its outline without wiping the outline out.
        if (keepPen && c >= 2) continue;
        c = v;
    }
}

// Mask values: 1 is interior, painted with the brush if there is one; 2 is the pen; 3 is a gap in
// the pen's line; anything else is left alone. The mask's position is used directly as surface
// coordinates.
void PaintMask(Painter& p, const Mask& m, const BrushObj* br, uint32_t penPx, uint32_t gapPx) {
    if (!p.ok()) return;
    int rop = p.dc().st.rop2;
    Surface& s = p.surf();
    for (int yy = 0; yy < m.h; ++yy) {
        int y = m.y0 + yy;
        const uint8_t* r = &m.m[static_cast<size_t>(yy) * m.w];
        // Runs of equal values go through the clipped span writer.
        int xx = 0;
        // A row of 0 2 2 1 1 1 2 becomes a pen span of two pixels, a brush span of three and a pen
        // span of one. Each pixel belongs to one run only, which matters for modes such as
        // R2_XORPEN, where painting twice would undo the first pass.
        while (xx < m.w) {
            uint8_t v = r[xx];
            int e = xx + 1;
            while (e < m.w && r[e] == v) ++e;
            if (v == 2) {
                p.span(y, m.x0 + xx, m.x0 + e, penPx, rop);
            } else if (v == 3) {
                p.span(y, m.x0 + xx, m.x0 + e, gapPx, rop);
            } else if (v == 1 && br) {
                p.brushSpan(y, m.x0 + xx, m.x0 + e, *br, rop);
            }
            xx = e;
        }
    }
    (void)s;
}

namespace {

std::shared_ptr<DCObj> NewDC(bool mem) {
    // The stock objects have to exist before Stock() can hand out their handles below.
    EnsureStock();
    auto dc = std::make_shared<DCObj>();
    dc->memDC = mem;
    dc->st.pen = Stock(BLACK_PEN);
    dc->st.brush = Stock(WHITE_BRUSH);
    dc->st.font = Stock(SYSTEM_FONT);
    return dc;
}

HDC AddDC(const std::shared_ptr<DCObj>& dc) { return static_cast<HDC>(AddObject(dc)); }

std::mutex g_driverMu;
// The map is built on first use, so a driver may register itself during static initialisation.
// Hold g_driverMu while using it.
std::map<std::string, DCFactory>& Drivers() {
    static std::map<std::string, DCFactory> m;
    return m;
}

}  // namespace

HDC CreateSurfaceDC(std::shared_ptr<Surface> surf, POINT origin, HRGN vis, void* window) {
    if (!surf) return nullptr;
    auto dc = NewDC(false);
    dc->surf = std::move(surf);
    dc->org = origin;
    dc->window = window;
    // A region handle that does not resolve fails the call. The DC enters the object table only at
    // the end, so nothing has to be undone.
    if (vis) {
        auto r = Get<RegionObj>(vis, Kind::Region);
        if (!r) return nullptr;
        dc->hasVis = true;
        dc->vis = r->rgn;
    }
    return AddDC(dc);
}

bool SetSurfaceDCOrigin(HDC h, POINT origin) {
    auto dc = GetDC(h);
    if (!dc) return false;
    dc->org = origin;
    // The selected clip is placed relative to the origin, so the cached region no longer fits.
    dc->invalidateClip();
    return true;
}

bool SetSurfaceDCVisRgn(HDC h, HRGN vis) {
    auto dc = GetDC(h);
    if (!dc) return false;
    // A null handle lifts the limit, leaving the surface's bounds and the selected clip. A bad
    // handle returns false and keeps the region already set.
    if (vis) {
        auto r = Get<RegionObj>(vis, Kind::Region);
        if (!r) return false;
        dc->hasVis = true;
        dc->vis = r->rgn;
    } else {
        dc->hasVis = false;
    }
    dc->invalidateClip();
    return true;
}

void* SurfaceDCWindow(HDC h) {
    auto dc = GetDC(h);
    return dc ? dc->window : nullptr;
}

bool SetSurfaceDCFirstUse(HDC h, void (*fn)()) {
    auto dc = GetDC(h);
    // Memory DCs are refused because surface() runs the callback only for the other kind.
    if (!dc || dc->memDC) return false;
    dc->firstUse = fn;
    return true;
}

bool SurfaceDCFirstUsePending(HDC h) {
    auto dc = GetDC(h);
    return dc && !dc->memDC && dc->firstUse;
}

std::shared_ptr<Surface> SurfaceOfDC(HDC h) {
    auto dc = GetDC(h);
    if (!dc) return nullptr;
    if (!dc->memDC) {
        // A pending callback may change which surface the DC has, so it must run before surf is
        // read. The caller gets shared ownership and can keep the surface after the DC is gone.
        dc->surface();  // its first use
        return dc->surf;
    }
    auto b = Get<BitmapObj>(dc->st.bitmap, Kind::Bitmap);
    return b ? b->surf : nullptr;
}

void RegisterDCDriver(const char* driver, DCFactory factory) {
    if (!driver) return;
    std::lock_guard<std::mutex> lk(g_driverMu);
    std::string k(driver);
    // CreateDCA upper-cases its name in the same way, which makes the lookup ignore case. The cast
    // matters: toupper is undefined for negative char values. Registering a name again replaces
    // its factory.
    for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Drivers()[k] = factory;
}

void SetDCResolution(HDC h, int dpi) {
    if (auto dc = GetDC(h)) {
        // A value of zero or less becomes 96, since GetDeviceCaps divides by the dpi.
        dc->dpi = dpi > 0 ? dpi : 96;
        // From here on GetDeviceCaps describes the DC's own surface instead of the screen.
        dc->device = true;
    }
}

// Hands the bitmap to the DC, which deletes it in DeleteDC.
void SetDCOwnedBitmap(HDC h, HBITMAP bmp) {
    if (auto dc = GetDC(h)) {
        // a bitmap owned before and no longer selected goes now
        if (dc->ownedBitmap && dc->ownedBitmap != bmp && dc->st.bitmap != dc->ownedBitmap)
            DeleteObject(dc->ownedBitmap);
        dc->ownedBitmap = bmp;
    }
}

namespace {
// The size reported for screen and memory DCs until SetScreenSize gives another.
std::atomic<int> g_screenW{1440}, g_screenH{900};
}

void SetScreenSize(int width, int height) {
    // Both values must be positive, or the old pair stays as it is.
    if (width > 0 && height > 0) {
        g_screenW = width;
        g_screenH = height;
    }
}

}  // namespace plat::gdi

namespace win {
using namespace plat;
using namespace plat::gdi;

namespace {
HGDIOBJ StockBitmapHandle() {
    // Finds the handle by searching the object table for the stock bitmap. This is done once and
    // the result kept, so the stock objects must be in the table before the first call; both ways
    // of making a DC here call EnsureStock() first.
    static HGDIOBJ h = [] {
        HGDIOBJ found = nullptr;
        auto sb = StockBitmap();
        Table().forEach([&](uint32_t v, const std::shared_ptr<Object>& o) {
            if (o == sb) found = HandleFromValue<HGDIOBJ>(v);
        });
        return found;
    }();
    return h;
}
}  // namespace

// The source DC is only checked and asked for its dpi. The new DC starts with the stock bitmap, so
// a caller selects one of its own to get a surface of the size it wants.
HDC CreateCompatibleDC(HDC src) {
    if (src && !GetDC(src)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto dc = std::make_shared<DCObj>();
    EnsureStock();
    dc->memDC = true;
    dc->st.pen = Stock(BLACK_PEN);
    dc->st.brush = Stock(WHITE_BRUSH);
    dc->st.font = Stock(SYSTEM_FONT);
    dc->st.bitmap = StockBitmapHandle();
    if (auto s = src ? GetDC(src) : nullptr) dc->dpi = s->dpi;  // compatible with a printer: same dpi
    return static_cast<HDC>(AddObject(dc));
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devmode) {
    (void)output;
    std::string k = driver ? driver : "";
    for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A null or empty driver name is treated as the display.
    if (k.empty() || k == "DISPLAY") {
        // A screen-like DC: a memory DC whose compatible bitmaps are 32 bpp.
        HDC dc = CreateCompatibleDC(nullptr);
        if (auto d = GetDC(dc)) {
            HBITMAP b = BitmapFromSurface(CreateSurface(1, 1, 32, false));
            SelectObject(dc, b);
            // Noted as owned so that DeleteDC frees it; the caller does not know of this bitmap.
            d->ownedBitmap = b;
        }
        return dc;
    }
    DCFactory f = nullptr;
    {
        // The factory is copied out and called after the lock is released. The mutex is not
        // recursive, so a factory that registered a driver while it was held would block itself.
        std::lock_guard<std::mutex> lk(g_driverMu);
        auto it = Drivers().find(k);
        if (it != Drivers().end()) f = it->second;
    }
    if (!f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The factory gets the name as the caller wrote it, not the upper-cased key.
    return f(driver, device, devmode);
}

BOOL DeleteDC(HDC h) {
    auto dc = GetDC(h);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto b = Get<BitmapObj>(dc->st.bitmap, Kind::Bitmap)) {
        // The mark is cleared only if it names this DC, so that a bitmap the caller still holds
        // can be selected elsewhere. It comes before the owned bitmap is deleted, which is then no
        // longer marked as in use here.
        if (b->selectedIn == HandleValue(h)) b->selectedIn = 0;
    }
    // The local shared pointer keeps the object alive after it has left the table, so its owned
    // bitmap can still be read below.
    Table().remove(HandleValue(h));
    NoteRemoval();
    // A DC made by CreateDCA("DISPLAY") owns its private 1x1 bitmap.
    if (dc->ownedBitmap) DeleteObject(dc->ownedBitmap);
    return TRUE;
}

int SaveDC(HDC h) {
    auto dc = GetDC(h);
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    // The level returned counts from 1 and is what RestoreDC accepts; 0 is left to mean failure.
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC h, int saved) {
    auto dc = GetDC(h);
    if (!dc) return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // With three saved states, -1 and 3 both mean index 2, and -3 and 1 both mean index 0. Zero
    // and anything out of range are refused without touching the DC.
    int idx = saved < 0 ? n + saved : saved - 1;  // -1 = the most recent
    if (saved == 0 || idx < 0 || idx >= n) return FALSE;
    // Copied out first, because the resize drops this level along with all those saved after it.
    DCState st = dc->saved[static_cast<size_t>(idx)];
    dc->saved.resize(static_cast<size_t>(idx));
    // Objects deleted meanwhile fall back to the defaults.
    if (!GetAny(st.pen)) st.pen = Stock(BLACK_PEN);
    if (!GetAny(st.brush)) st.brush = Stock(WHITE_BRUSH);
    if (!GetAny(st.font)) st.font = Stock(SYSTEM_FONT);
    // The bitmap marks must move before the state is replaced, as the old handle is still needed:
    // the bitmap being left is released and the restored one claimed. The stock bitmap is not
    // marked, since many DCs have it selected at once.
    if (dc->memDC && st.bitmap != dc->st.bitmap) {
        auto nb = Get<BitmapObj>(st.bitmap, Kind::Bitmap);
        if (!nb) st.bitmap = StockBitmapHandle();
        if (auto old = Get<BitmapObj>(dc->st.bitmap, Kind::Bitmap))
            if (old->selectedIn == HandleValue(h)) old->selectedIn = 0;
        if (nb && !nb->stock) nb->selectedIn = HandleValue(h);
    }
    dc->st = st;
    // The restored state may bring another clip region.
    dc->invalidateClip();
    return TRUE;
}

int GetDeviceCaps(HDC h, int index) {
    auto dc = GetDC(h);
    if (!dc) return 0;
    // This counts as a use of the DC, so it runs a pending first-use callback.
    Surface* s = dc->surface();
    // Display and memory DCs describe the screen; a printer DC describes its page.
    int w = dc->device && s ? s->width() : g_screenW.load();
    int ht = dc->device && s ? s->height() : g_screenH.load();
    switch (index) {
        case HORZRES: return w;
        case VERTRES: return ht;
        case BITSPIXEL: return dc->device && s ? s->bpp() : 32;
        case PLANES: return 1;
        case LOGPIXELSX:
        case LOGPIXELSY: return dc->dpi;
        case NUMCOLORS: return -1;
        case RASTERCAPS: return 0x7E99;
        // Millimetres, from 25.4 per inch, in whole numbers: 1440 pixels at 96 dpi give 1440 * 254
        // / 960 = 381.
        case HORZSIZE: return w * 254 / (dc->dpi * 10);
        case VERTSIZE: return ht * 254 / (dc->dpi * 10);
        case PHYSICALWIDTH: return dc->device ? w : 0;
        case PHYSICALHEIGHT: return dc->device ? ht : 0;
        default: return 0;
    }
}

HGDIOBJ GetCurrentObject(HDC h, UINT type) {
    auto dc = GetDC(h);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN:
        case OBJ_EXTPEN: return dc->st.pen;
        case OBJ_BRUSH: return dc->st.brush;
        case OBJ_FONT: return dc->st.font;
        case OBJ_BITMAP: return dc->st.bitmap;
        case OBJ_PAL: return Stock(DEFAULT_PALETTE);
        default: return nullptr;
    }
}

// The painter writes straight into the surface's memory, so no drawing is waiting to be sent.
BOOL GdiFlush() { return TRUE; }

// Declares dc in the function that uses it and leaves that function with ret when the handle is
// bad. It expects the handle parameter to be called h. The pointer is not owning and should not be
// kept beyond the call.
#define ZQ_DC_OR(ret)              \
    DCObj* dc = GetDCPtr(h);       \
    if (!dc) {                     \
        SetLastError(ERROR_INVALID_HANDLE); \
        return ret;                \
    }

BOOL SetViewportOrgEx(HDC h, int x, int y, LPPOINT old) {
    ZQ_DC_OR(FALSE)
    if (old) *old = dc->st.vpOrg;
    // The cached clip stays valid: it depends on org, vis and the selected clip, not on the
    // viewport or window origin.
    dc->st.vpOrg = {x, y};
    return TRUE;
}
BOOL GetViewportOrgEx(HDC h, LPPOINT pt) {
    ZQ_DC_OR(FALSE)
    if (pt) *pt = dc->st.vpOrg;
    return TRUE;
}
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, LPPOINT old) {
    ZQ_DC_OR(FALSE)
    if (old) *old = dc->st.vpOrg;
    dc->st.vpOrg.x += dx;
    dc->st.vpOrg.y += dy;
    return TRUE;
}
BOOL SetWindowOrgEx(HDC h, int x, int y, LPPOINT old) {
    ZQ_DC_OR(FALSE)
    if (old) *old = dc->st.winOrg;
    dc->st.winOrg = {x, y};
    return TRUE;
}
BOOL GetWindowOrgEx(HDC h, LPPOINT pt) {
    ZQ_DC_OR(FALSE)
    if (pt) *pt = dc->st.winOrg;
    return TRUE;
}
BOOL OffsetWindowOrgEx(HDC h, int dx, int dy, LPPOINT old) {
    ZQ_DC_OR(FALSE)
    if (old) *old = dc->st.winOrg;
    dc->st.winOrg.x += dx;
    dc->st.winOrg.y += dy;
    return TRUE;
}
int SetMapMode(HDC h, int mode) {
    ZQ_DC_OR(0)
    (void)mode;  // only MM_TEXT is supported
    // With a single mode, the previous mode that callers expect back is the same one.
    return MM_TEXT;
}
int GetMapMode(HDC h) {
    ZQ_DC_OR(0)
    return MM_TEXT;
}
// A null array converts nothing and still succeeds.
BOOL DPtoLP(HDC h, LPPOINT pts, int n) {
    ZQ_DC_OR(FALSE)
    for (int i = 0; pts && i < n; ++i) {
        // Removes the viewport origin and adds the window origin: with 10 and 3, device x = 15
        // becomes 8.
        pts[i].x += dc->st.winOrg.x - dc->st.vpOrg.x;
        pts[i].y += dc->st.winOrg.y - dc->st.vpOrg.y;
    }
    return TRUE;
}
BOOL LPtoDP(HDC h, LPPOINT pts, int n) {
    ZQ_DC_OR(FALSE)
    for (int i = 0; pts && i < n; ++i) {
        pts[i].x = dc->dx(pts[i].x);
        pts[i].y = dc->dy(pts[i].y);
    }
    return TRUE;
}

BOOL SetBrushOrgEx(HDC h, int x, int y, LPPOINT old) {
    ZQ_DC_OR(FALSE)
    if (old) *old = dc->st.brushOrg;
    // Read by brushPixel for each pixel, so it shifts hatches and patterns drawn from now on and
    // leaves what is already painted.
    dc->st.brushOrg = {x, y};
    return TRUE;
}
BOOL GetBrushOrgEx(HDC h, LPPOINT pt) {
    ZQ_DC_OR(FALSE)
    if (pt) *pt = dc->st.brushOrg;
    return TRUE;
}
COLORREF SetDCPenColor(HDC h, COLORREF c) {
    ZQ_DC_OR(CLR_INVALID)
    COLORREF o = dc->st.dcPen;
    // The mask keeps a stored colour from ever equalling CLR_INVALID, so callers can tell an old
    // colour from a failure. The other colour setters here do the same.
    dc->st.dcPen = c & 0xFFFFFF;
    return o;
}
COLORREF SetDCBrushColor(HDC h, COLORREF c) {
    ZQ_DC_OR(CLR_INVALID)
    COLORREF o = dc->st.dcBrush;
    dc->st.dcBrush = c & 0xFFFFFF;
    return o;
}
COLORREF GetDCPenColor(HDC h) {
    ZQ_DC_OR(CLR_INVALID)
    return dc->st.dcPen;
}
COLORREF GetDCBrushColor(HDC h) {
    ZQ_DC_OR(CLR_INVALID)
    return dc->st.dcBrush;
}

int SetROP2(HDC h, int rop2) {
    ZQ_DC_OR(0)
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // Valid modes start at 1, so 0 can only mean failure. The range check also keeps unknown
        // values from silently acting as R2_COPYPEN in Rop2.
        return 0;
    }
    int o = dc->st.rop2;
    dc->st.rop2 = rop2;
    return o;
}
int GetROP2(HDC h) {
    ZQ_DC_OR(0)
    return dc->st.rop2;
}
int SetBkMode(HDC h, int mode) {
    ZQ_DC_OR(0)
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int o = dc->st.bkMode;
    // Besides text, this decides whether brushPixel fills the gaps of a hatched brush.
    dc->st.bkMode = mode;
    return o;
}
int GetBkMode(HDC h) {
    ZQ_DC_OR(0)
    return dc->st.bkMode;
}
COLORREF SetBkColor(HDC h, COLORREF c) {
    ZQ_DC_OR(CLR_INVALID)
    COLORREF o = dc->st.bk;
    dc->st.bk = c & 0xFFFFFF;
    return o;
}
COLORREF GetBkColor(HDC h) {
    ZQ_DC_OR(CLR_INVALID)
    return dc->st.bk;
}
COLORREF SetTextColor(HDC h, COLORREF c) {
    ZQ_DC_OR(CLR_INVALID)
    COLORREF o = dc->st.text;
    dc->st.text = c & 0xFFFFFF;
    return o;
}
COLORREF GetTextColor(HDC h) {
    ZQ_DC_OR(CLR_INVALID)
    return dc->st.text;
}
int SetPolyFillMode(HDC h, int mode) {
    // Both modes are non-zero, so 0 signals a refusal and the old mode stays.
    ZQ_DC_OR(0)
    if (mode != ALTERNATE && mode != WINDING) return 0;
    int o = dc->st.polyFill;
    dc->st.polyFill = mode;
    return o;
}
int GetPolyFillMode(HDC h) {
    ZQ_DC_OR(0)
    return dc->st.polyFill;
}
int SetStretchBltMode(HDC h, int mode) {
    ZQ_DC_OR(0)
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int o = dc->st.stretch;
    dc->st.stretch = mode;
    return o;
}
int GetStretchBltMode(HDC h) {
    ZQ_DC_OR(0)
    return dc->st.stretch;
}
UINT SetTextAlign(HDC h, UINT align) {
    ZQ_DC_OR(GDI_ERROR)
    UINT o = dc->st.align;
    // The flags are stored without a check.
    dc->st.align = align;
    return o;
}
UINT GetTextAlign(HDC h) {
    ZQ_DC_OR(GDI_ERROR)
    return dc->st.align;
}
int SetTextCharacterExtra(HDC h, int extra) {
    // Zero and negative spacing are both valid, so failure is reported as the lowest int instead.
    ZQ_DC_OR(static_cast<int>(0x80000000u))
    int o = dc->st.charExtra;
    dc->st.charExtra = extra;
    return o;
}
int GetTextCharacterExtra(HDC h) {
    ZQ_DC_OR(static_cast<int>(0x80000000u))
    return dc->st.charExtra;
}

BOOL MoveToEx(HDC h, int x, int y, LPPOINT old) {
    ZQ_DC_OR(FALSE)
    if (old) *old = dc->st.cur;
    // Stored just as given; no origin is applied here.
    dc->st.cur = {x, y};
    return TRUE;
}
BOOL GetCurrentPositionEx(HDC h, LPPOINT pt) {
    ZQ_DC_OR(FALSE)
    if (pt) *pt = dc->st.cur;
    return TRUE;
}

}  // namespace win
#undef ZQ_DC_OR
