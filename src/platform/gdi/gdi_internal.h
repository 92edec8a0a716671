// Internal model of the GDI: objects in one generation table, DC state, regions over pixman
// and the span painter every drawing function goes through.
#pragma once

#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/handles.h"
#include "plat/font_source.h"
#include "plat/gdi_surface.h"
#include "win/errors.h"
#include "win/gdi.h"

namespace plat::gdi {

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette, DC, Icon };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
};

// A pixman region with value semantics.
class Rgn {
public:
    Rgn() { pixman_region32_init(&r_); }
    explicit Rgn(const win::RECT& rc) {
        if (rc.right > rc.left && rc.bottom > rc.top)
            pixman_region32_init_rect(&r_, rc.left, rc.top, static_cast<unsigned>(rc.right - rc.left),
                                      static_cast<unsigned>(rc.bottom - rc.top));
        else
            pixman_region32_init(&r_);
    }
    Rgn(const Rgn& o) {
        pixman_region32_init(&r_);
        pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&o.r_));
    }
    Rgn& operator=(const Rgn& o) {
        if (this != &o) pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&o.r_));
        return *this;
    }
    ~Rgn() { pixman_region32_fini(&r_); }
    pixman_region32_t* get() { return &r_; }
    const pixman_region32_t* get() const { return &r_; }
    pixman_region32_t* mut() const { return const_cast<pixman_region32_t*>(&r_); }
    bool empty() const { return !pixman_region32_not_empty(mut()); }
    int count() const { return pixman_region32_n_rects(mut()); }
    const pixman_box32_t* boxes(int* n) const { return pixman_region32_rectangles(mut(), n); }
    pixman_box32_t extents() const { return *pixman_region32_extents(mut()); }
    void translate(int dx, int dy) { pixman_region32_translate(&r_, dx, dy); }
    void intersect(const Rgn& o) { pixman_region32_intersect(&r_, &r_, o.mut()); }
    void intersectRect(const win::RECT& rc) { intersect(Rgn(rc)); }
    void unite(const Rgn& o) { pixman_region32_union(&r_, &r_, o.mut()); }
    void subtract(const Rgn& o) { pixman_region32_subtract(&r_, &r_, o.mut()); }
    bool contains(int x, int y) const { return pixman_region32_contains_point(mut(), x, y, nullptr); }
    // The GDI answer for this region: NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int complexity() const {
        int n = count();
        return n == 0 ? win::NULLREGION : n == 1 ? win::SIMPLEREGION : win::COMPLEXREGION;
    }

private:
    pixman_region32_t r_;
};

struct PenObj : Object {
    PenObj() : Object(Kind::Pen) {}
    int style = win::PS_SOLID;  // PS_STYLE_MASK part
    bool geometric = false;
    int width = 1;
    int endcap = win::PS_ENDCAP_ROUND;
    int join = win::PS_JOIN_ROUND;
    win::COLORREF color = 0;
    std::vector<uint32_t> user;  // PS_USERSTYLE dash lengths in pixels
    bool dcPen = false;          // the DC_PEN stock pen: colour comes from the DC
    bool ext = false;            // made by ExtCreatePen
    int logStyle = -1;           // the style GetObjectA reports when it differs from style
};

struct BrushObj : Object {
    BrushObj() : Object(Kind::Brush) {}
    win::UINT style = win::BS_SOLID;
    win::COLORREF color = 0;
    int hatch = 0;
    std::shared_ptr<Surface> pattern;  // copy of the pattern bitmap
    bool dcBrush = false;
};

struct FontObj : Object {
    FontObj() : Object(Kind::Font) {}
    win::LOGFONTA lf{};
    std::shared_ptr<IFontInstance> inst;
    uint32_t gen = 0;
    IFontInstance& instance();
};

struct BitmapObj : Object {
    BitmapObj() : Object(Kind::Bitmap) {}
    std::shared_ptr<Surface> surf;
    uint32_t selectedIn = 0;  // HDC value of the DC it is selected into
    bool dib = false;
};

struct RegionObj : Object {
    RegionObj() : Object(Kind::Region) {}
    Rgn rgn;
};

struct PaletteObj : Object {
    PaletteObj() : Object(Kind::Palette) {}
};

struct IconObj : Object {
    IconObj() : Object(Kind::Icon) {}
    IconParts parts;
};

// Bumped whenever an object leaves the handle table. A DC keeps the objects it resolved
// from its selected handles until the handle changes or the epoch moves on, so a drawing
// call looks each one up in the table at most once.
extern std::atomic<uint32_t> g_removalEpoch;
inline uint32_t RemovalEpoch() { return g_removalEpoch.load(std::memory_order_acquire); }
inline void NoteRemoval() { g_removalEpoch.fetch_add(1, std::memory_order_acq_rel); }
struct ObjCache {
    const void* h = nullptr;
    uint32_t epoch = 0;
    std::shared_ptr<Object> obj;
};

struct DCState {
    win::HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr, bitmap = nullptr;
    win::COLORREF text = 0, bk = 0xFFFFFF;
    int bkMode = win::OPAQUE;
    int rop2 = win::R2_COPYPEN;
    int polyFill = win::ALTERNATE;
    int stretch = win::BLACKONWHITE;
    win::UINT align = 0;
    int charExtra = 0;
    win::POINT cur{0, 0}, vpOrg{0, 0}, winOrg{0, 0}, brushOrg{0, 0};
    bool hasClip = false;
    Rgn clip;  // in DC device coordinates (before the surface origin)
    win::COLORREF dcPen = 0, dcBrush = 0xFFFFFF;
};

struct DCObj : Object {
    DCObj() : Object(Kind::DC) {}
    bool memDC = true;
    std::shared_ptr<Surface> surf;  // surface DCs; memory DCs use the selected bitmap's
    win::POINT org{0, 0};           // device (0, 0) in surface coordinates
    bool hasVis = false;
    Rgn vis;                        // surface coordinates
    int dpi = 96;
    bool device = false;  // a device of its own (printer): caps describe its surface
    void* window = nullptr;
    win::HGDIOBJ ownedBitmap = nullptr;  // private bitmap of a DISPLAY DC
    void (*firstUse)() = nullptr;        // surface DCs: run before the pixels are first used
    DCState st;
    std::vector<DCState> saved;
    std::vector<GdiRecord>* log = nullptr;
    ObjCache penC, brushC, fontC, bitmapC;
    ObjCache fillBrushC;  // the last brush handed to FillRect

    Surface* surface();
    // Effective clip in surface coordinates (surface bounds, visible region, clip region).
    const Rgn& clip();
    void invalidateClip() { clipValid_ = false; }
    // Logical to surface coordinates.
    int sx(int x) const { return x - st.winOrg.x + st.vpOrg.x + org.x; }
    int sy(int y) const { return y - st.winOrg.y + st.vpOrg.y + org.y; }
    // Logical to DC device coordinates.
    int dx(int x) const { return x - st.winOrg.x + st.vpOrg.x; }
    int dy(int y) const { return y - st.winOrg.y + st.vpOrg.y; }

private:
    Rgn clip_;
    bool clipValid_ = false;
    Surface* clipFor_ = nullptr;
};

plat::HandleTable<Object>& Table();
win::HGDIOBJ AddObject(std::shared_ptr<Object> obj);
std::shared_ptr<Object> GetAny(const void* h);
template <class T>
std::shared_ptr<T> Get(const void* h, Kind k) {
    auto o = GetAny(h);
    if (!o || o->kind != k) return nullptr;
    return std::static_pointer_cast<T>(std::move(o));
}
inline std::shared_ptr<DCObj> GetDC(win::HDC dc) { return Get<DCObj>(dc, Kind::DC); }
// The DC of a handle for one call that looks up no other DC: held by a per-thread reference
// to the last DC looked up this way (no reference count touched when the handle repeats and
// nothing has left the table since), so the pointer stays good until this thread's next call.
DCObj* GetDCPtr(win::HDC dc);
// The object of handle h through a DC's cache of one handle, or null. The cache keeps the
// object alive, so the pointer stays good until that cache is filled again.
template <class T>
T* GetCachedPtr(ObjCache& c, const void* h, Kind k) {
    const uint32_t ep = RemovalEpoch();
    if (c.obj && c.h == h && c.epoch == ep) return static_cast<T*>(c.obj.get());
    auto o = GetAny(h);
    if (o && o->kind == k) {
        c.h = h;
        c.epoch = ep;
        c.obj = std::move(o);
        return static_cast<T*>(c.obj.get());
    }
    c.obj.reset();
    return nullptr;
}
// Get() through a DC's cache of one handle.
template <class T>
std::shared_ptr<T> GetCached(ObjCache& c, const void* h, Kind k) {
    if (!GetCachedPtr<T>(c, h, k)) return nullptr;
    return std::static_pointer_cast<T>(c.obj);
}
// Fills a DC's cache with an object just looked up (ep: the epoch read before the lookup).
inline void PrimeCache(ObjCache& c, const void* h, uint32_t ep, const std::shared_ptr<Object>& o) {
    c.h = h;
    c.epoch = ep;
    c.obj = o;
}
void EnsureStock();
win::HGDIOBJ Stock(int index);
std::shared_ptr<BitmapObj> StockBitmap();

// Clip to both the surface and rectangle. Returns false when empty.
bool ClipRect(win::RECT& r, const win::RECT& c);

// ---- the painter: pixel writes through the clip ---------------------------------------------
// Binary raster operation on pixels (0x00RRGGBB).
uint32_t Rop2(int rop, uint32_t dst, uint32_t pen);

// n 32 bpp pixels from d on set to px. Long runs go through wmemset (the C library's widest
// aligned stores for 4-byte values); a few pixels are cheaper written one by one.
static_assert(sizeof(wchar_t) == 4, "wmemset fills 4-byte pixels");
inline void Fill32(uint32_t* d, size_t n, uint32_t px) {
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) d[i] = px;
        return;
    }
    std::wmemset(reinterpret_cast<wchar_t*>(d), static_cast<wchar_t>(px), n);
}

// n 3-byte pixels (blue, green, red) of px from d: three bytes at a time, the pattern of
// three 4-byte words when the run is long.
inline void Fill24(uint8_t* d, size_t n, uint32_t px) {
    const uint8_t b0 = static_cast<uint8_t>(px), b1 = static_cast<uint8_t>(px >> 8), b2 = static_cast<uint8_t>(px >> 16);
    if (n >= 8) {
        // Four pixels are twelve bytes: three words repeated.
        uint8_t pat[12];
        for (int k = 0; k < 4; ++k) {
            pat[3 * k] = b0;
            pat[3 * k + 1] = b1;
            pat[3 * k + 2] = b2;
        }
        uint32_t w[3];
        std::memcpy(w, pat, 12);
        for (; n >= 4; n -= 4, d += 12) {
            std::memcpy(d, &w[0], 4);
            std::memcpy(d + 4, &w[1], 4);
            std::memcpy(d + 8, &w[2], 4);
        }
    }
    for (; n > 0; --n, d += 3) {
        d[0] = b0;
        d[1] = b1;
        d[2] = b2;
    }
}

// Paints spans and pixels of one call into a DC's surface, clipped.
class Painter {
public:
    explicit Painter(DCObj& dc);
    bool ok() const { return s_ != nullptr && !empty_; }
    Surface& surf() { return *s_; }
    const pixman_box32_t& extents() const { return ext_; }
    bool visible(int x, int y) const {
        if (x < ext_.x1 || x >= ext_.x2 || y < ext_.y1 || y >= ext_.y2) return false;
        return single_ || clip_->contains(x, y);
    }
    // Pixel with a raster operation (R2_COPYPEN = plain write).
    void plot(int x, int y, uint32_t px, int rop) {
        if (!visible(x, y)) return;
        if (rop == win::R2_COPYPEN)
            s_->put(x, y, px);
        else
            s_->put(x, y, Rop2(rop, s_->get(x, y), px));
    }
    // Span [x0, x1) on row y in a solid colour with a raster operation.
    void span(int y, int x0, int x1, uint32_t px, int rop);
    // Rectangle [l, r) x [t, b) in a solid colour with a raster operation: cut to each clip
    // box once and filled a row at a time.
    void fill(int l, int t, int r, int b, uint32_t px, int rop);
    // Span with the DC's brush (pattern and hatch aware); rop2 applies when useRop.
    void brushSpan(int y, int x0, int x1, const BrushObj& br, int rop);
    // Colour of brush br at surface pixel (x, y); false when that pixel is not painted
    // (hatch gaps in TRANSPARENT mode).
    bool brushPixel(const BrushObj& br, int x, int y, uint32_t* px) const;
    // Calls fn(y, x0, x1) for each part of [x0, x1) on row y inside the clip.
    template <class F>
    void clipSpan(int y, int x0, int x1, F&& fn) const {
        if (y < ext_.y1 || y >= ext_.y2) return;
        if (single_) {
            x0 = std::max(x0, ext_.x1);
            x1 = std::min(x1, ext_.x2);
            if (x0 < x1) fn(y, x0, x1);
            return;
        }
        int n;
        const pixman_box32_t* b = clip_->boxes(&n);
        for (int i = 0; i < n; ++i) {
            if (y < b[i].y1 || y >= b[i].y2) continue;
            int a = std::max(x0, b[i].x1), e = std::min(x1, b[i].x2);
            if (a < e) fn(y, a, e);
        }
    }
    DCObj& dc() { return dc_; }
    // The clip as boxes (the extents alone when the clip is one rectangle).
    const pixman_box32_t* boxes(int* n) const {
        if (single_) {
            *n = empty_ ? 0 : 1;
            return &ext_;
        }
        return clip_->boxes(n);
    }

private:
    DCObj& dc_;
    Surface* s_ = nullptr;
    const Rgn* clip_ = nullptr;
    pixman_box32_t ext_{0, 0, 0, 0};
    bool single_ = true;
    bool empty_ = true;
};

// A coverage mask over a box: 0 nothing, 1 fill (brush), 2 outline (pen), 3 pen gap (bk).
struct Mask {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<uint8_t> m;
    void init(int l, int t, int r, int b) {
        x0 = l;
        y0 = t;
        w = std::max(0, r - l);
        h = std::max(0, b - t);
        m.assign(static_cast<size_t>(w) * h, 0);
    }
    bool in(int x, int y) const { return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h; }
    uint8_t& at(int x, int y) { return m[static_cast<size_t>(y - y0) * w + (x - x0)]; }
    void set(int x, int y, uint8_t v) {
        if (in(x, y)) at(x, y) = v;
    }
    void setSpan(int y, int a, int b, uint8_t v, bool keepPen);
};

// Paints a mask: value 1 with the brush, 2 with the pen colour, 3 with the bk colour,
// all through the DC's ROP2.
void PaintMask(Painter& p, const Mask& m, const BrushObj* br, uint32_t penPx, uint32_t gapPx);

// The pen and brush selected in a DC, resolved (DC_PEN/DC_BRUSH colours applied).
std::shared_ptr<PenObj> CurrentPen(DCObj& dc);
std::shared_ptr<BrushObj> CurrentBrush(DCObj& dc);
std::shared_ptr<FontObj> CurrentFont(DCObj& dc);

// Lines (line.cpp / wideline.cpp), in surface coordinates.
struct StyleState {
    const std::vector<uint32_t>* pattern = nullptr;  // null = solid
    uint64_t pos = 0;                                 // pixels into the pattern
};
const std::vector<uint32_t>* CosmeticPattern(const PenObj& pen);
void ThinLine(Painter& p, int x0, int y0, int x1, int y1, uint32_t px, int rop, StyleState& st,
              bool opaqueGaps, uint32_t gapPx);
void ThinLineToMask(Mask& m, int x0, int y0, int x1, int y1, StyleState& st, bool opaqueGaps);
// Wide (or geometric) polyline into a mask; closed joins the last point to the first.
void WidePolylineToMask(Mask& m, const std::vector<win::POINT>& pts, const PenObj& pen, bool closed,
                        bool opaqueGaps);
// True when pen draws as a wide pen (width above 1).
bool IsWide(const PenObj& pen);

// Polygon scan conversion into a mask (value v), pixel centres inside.
void FillPolygonsToMask(Mask& m, const std::vector<std::vector<win::POINT>>& polys, int mode, uint8_t v);
struct PtF {
    double x, y;
};
void FillPolygonsFToMask(Mask& m, const std::vector<std::vector<PtF>>& polys, int mode, uint8_t v);

win::COLORREF SysColor(int index);

// Recording helper.
void Record(DCObj& dc, GdiRecord rec);
bool Recording(DCObj& dc);

// Text helpers shared by text.cpp and drawtext.cpp.
struct TextChar {
    char32_t cp;
    int bytes;  // 1 or 2 GBK bytes
};
std::vector<TextChar> DecodeGbk(const char* s, int n);
std::vector<TextChar> DecodeUtf16(const win::WCHAR* s, int n);
int TextWidth(DCObj& dc, const std::vector<TextChar>& chars, size_t from, size_t to);
// Tests turn this off to send every text call through the general coverage-mask path, the
// one rotated, underlined and non-32 bpp text takes.
void SetTextFastPath(bool on);
// Tests turn this off to send every solid-framed Rectangle through the coverage mask that
// patterned and shaped outlines take.
void SetShapeFastPath(bool on);
bool DrawChars(DCObj& dc, int x, int y, win::UINT options, const win::RECT* rc,
               const std::vector<TextChar>& chars, const win::INT* dx, std::string_view gbk);

}  // namespace plat::gdi
