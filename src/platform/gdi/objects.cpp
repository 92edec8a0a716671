// GDI objects: the handle table, stock objects, pens, brushes, fonts, object selection and
// deletion, the live object counter.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gdi/gdi_internal.h"

using namespace win;

namespace plat::gdi {

// Keeps the GDI objects in one process-wide handle table and turns handles back into shared
// pointers. The create functions build an object and pass it to AddObject; SelectObject puts the
// handle in a DC and primes that DC's cache, from which CurrentPen, CurrentBrush and CurrentFont
// serve the drawing calls. DeleteObject takes the object out of the table and then notes the
// removal, which makes the per-thread and per-DC caches look their handles up again. Stock objects
// are made once, on first demand, and stay out of the live count. The table itself is allocated
// and not freed, so it outlasts static destruction.
HandleTable<Object>& Table() {
    static HandleTable<Object>* t = new HandleTable<Object>();
    return *t;
}

// The table takes over the reference. An insert result of 0 means there was no room, and the last
// error tells the caller so.
HGDIOBJ AddObject(std::shared_ptr<Object> obj) {
    uint32_t v = Table().insert(std::move(obj));
    if (!v) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return HandleFromValue<HGDIOBJ>(v);
}

// Starts at 1 while LookupCache and LastDC start at 0, so a thread's first lookup finds its cache
// out of date instead of trusting empty entries.
std::atomic<uint32_t> g_removalEpoch{1};

namespace {
// The last handles each thread looked up, valid while nothing has left the table: a value in
// the table names the same object until it is removed, and every removal moves the epoch on.
// Entries are indexed by the low bits of the table slot; slots are handed out in order, so a
// paint that cycles through a few dozen pens and brushes finds every one of them here.
constexpr unsigned kLookupSlots = 64;
// One entry per slot, so two handles that share a slot push each other out. The shared pointers
// keep their objects alive until the owning thread next notices a new epoch or reuses the slot.
struct LookupCache {
    uint32_t epoch = 0;
    uint64_t used = 0;  // bit i: obj[i] is set
    uint32_t value[kLookupSlots] = {};
    std::shared_ptr<Object> obj[kLookupSlots];
};
}  // namespace

// Returns the object of any kind behind a handle, or null. The thread's own cache is tried first
// and the table only on a miss.
std::shared_ptr<Object> GetAny(const void* h) {
    const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
    thread_local LookupCache cache;
    // Read before the table lookup: if another thread removes an object in between, the entry is
    // filed under the old epoch and the next call drops it.
    const uint32_t ep = RemovalEpoch();
    if (cache.epoch != ep) {
        // Visits the set bits only: ctz gives the lowest one and u &= u - 1 clears it, so used =
        // 0b1010 resets entries 1 and 3. Resetting matters because a removed object would
        // otherwise live on in this cache.
        for (uint64_t u = cache.used; u; u &= u - 1) cache.obj[__builtin_ctzll(u)].reset();
        cache.used = 0;
        cache.epoch = ep;
    }
    // Drops the low two bits and keeps the next six. 0x104 gives 65 & 63 = 1, the same slot as
    // 0x4, which is why the full value is compared as well.
    const unsigned slot = (v >> 2) & (kLookupSlots - 1);
    if ((cache.used >> slot & 1) && cache.value[slot] == v) return cache.obj[slot];
    std::shared_ptr<Object> o = Table().get(v);
    // Misses are not remembered. Adding an object does not move the epoch, so a cached "no such
    // handle" could hide an object created later under that value.
    if (o) {
        cache.value[slot] = v;
        cache.obj[slot] = o;
        cache.used |= uint64_t{1} << slot;
    }
    return o;
}

// Returns a plain pointer, without the cost of a reference count, for calls that repeat on one DC.
// The thread's last entry holds the reference, so use the pointer within the current call and do
// not store it.
DCObj* GetDCPtr(HDC h) {
    struct LastDC {
        uint32_t value = 0;
        uint32_t epoch = 0;
        std::shared_ptr<Object> obj;
    };
    thread_local LastDC last;
    const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
    const uint32_t ep = RemovalEpoch();
    // The cast needs no check of the kind, because an object is stored in last only after it has
    // passed the Kind::DC test below.
    if (last.obj && last.value == v && last.epoch == ep) return static_cast<DCObj*>(last.obj.get());
    if (last.epoch != ep) last.obj.reset();  // it may have left the table: not kept alive here
    std::shared_ptr<Object> o = GetAny(h);
    // Returns before last is overwritten, so a bad handle does not push out a DC entry that is
    // still current.
    if (!o || o->kind != Kind::DC) return nullptr;
    last.value = v;
    last.epoch = ep;
    last.obj = std::move(o);
    return static_cast<DCObj*>(last.obj.get());
}

namespace {

// Indexed by the stock object constants, up to DC_PEN at 19. Index 9 has no stock object and stays
// null, so Stock returns null for it.
HGDIOBJ g_stock[20] = {};
std::shared_ptr<BitmapObj> g_stockBitmap;
std::once_flag g_once;
// Counts what AddStock puts in the table: the 19 handles in g_stock and the 1x1 bitmap.
// LiveObjectCount subtracts it.
size_t g_stockCount = 0;

// The stock flag is what makes DeleteObject report success and leave the object in the table.
HGDIOBJ AddStock(std::shared_ptr<Object> o) {
    o->stock = true;
    ++g_stockCount;
    return AddObject(std::move(o));
}

// The mask drops the top byte of the COLORREF, which carries flags and not colour: 0x02C0C0C0 is
// kept as 0xC0C0C0.
std::shared_ptr<BrushObj> SolidBrush(COLORREF c) {
    auto b = std::make_shared<BrushObj>();
    b->color = c & 0xFFFFFF;
    return b;
}

std::shared_ptr<PenObj> SolidPen(int style, COLORREF c) {
    auto p = std::make_shared<PenObj>();
    p->style = style;
    p->color = c & 0xFFFFFF;
    return p;
}

// A negative height, as all callers here pass, asks for a character height, not a cell height that
// includes internal leading.
std::shared_ptr<FontObj> StockFont(int height, const char* face, int pitch) {
    auto f = std::make_shared<FontObj>();
    f->lf.lfHeight = height;
    f->lf.lfWeight = FW_NORMAL;
    f->lf.lfCharSet = GB2312_CHARSET;
    f->lf.lfPitchAndFamily = static_cast<BYTE>(pitch);
    std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
    return f;
}

// Runs inside call_once, so nothing here may call Stock or EnsureStock: entering the same
// once_flag again from this thread would deadlock.
void MakeStock() {
    g_stock[WHITE_BRUSH] = AddStock(SolidBrush(0xFFFFFF));
    g_stock[LTGRAY_BRUSH] = AddStock(SolidBrush(0xC0C0C0));
    g_stock[GRAY_BRUSH] = AddStock(SolidBrush(0x808080));
    g_stock[DKGRAY_BRUSH] = AddStock(SolidBrush(0x404040));
    g_stock[BLACK_BRUSH] = AddStock(SolidBrush(0));
    auto nb = SolidBrush(0);
    nb->style = BS_NULL;
    g_stock[NULL_BRUSH] = AddStock(nb);
    g_stock[WHITE_PEN] = AddStock(SolidPen(PS_SOLID, 0xFFFFFF));
    g_stock[BLACK_PEN] = AddStock(SolidPen(PS_SOLID, 0));
    g_stock[NULL_PEN] = AddStock(SolidPen(PS_NULL, 0));
    g_stock[OEM_FIXED_FONT] = AddStock(StockFont(-12, "Fixedsys", FIXED_PITCH | FF_MODERN));
    g_stock[ANSI_FIXED_FONT] = AddStock(StockFont(-12, "Courier New", FIXED_PITCH | FF_MODERN));
    g_stock[ANSI_VAR_FONT] = AddStock(StockFont(-12, "MS Sans Serif", VARIABLE_PITCH | FF_SWISS));
    g_stock[SYSTEM_FONT] = AddStock(StockFont(-12, "System", VARIABLE_PITCH | FF_SWISS));
    g_stock[DEVICE_DEFAULT_FONT] = AddStock(StockFont(-12, "System", VARIABLE_PITCH | FF_SWISS));
    g_stock[DEFAULT_PALETTE] = AddStock(std::make_shared<PaletteObj>());
    g_stock[SYSTEM_FIXED_FONT] = AddStock(StockFont(-12, "Fixedsys", FIXED_PITCH | FF_MODERN));
    g_stock[DEFAULT_GUI_FONT] = AddStock(StockFont(-12, "宋体", VARIABLE_PITCH | FF_SWISS));
    // White is just the starting colour. The dcBrush flag makes CurrentBrush put the DC's own
    // brush colour in its place; dcPen below does the same for CurrentPen.
    auto dcb = SolidBrush(0xFFFFFF);
    dcb->dcBrush = true;
    g_stock[DC_BRUSH] = AddStock(dcb);
    auto dcp = SolidPen(PS_SOLID, 0);
    dcp->dcPen = true;
    g_stock[DC_PEN] = AddStock(dcp);
    // The 1x1 monochrome bitmap every memory DC starts with.
    g_stockBitmap = std::make_shared<BitmapObj>();
    g_stockBitmap->surf = CreateSurface(1, 1, 1, false);
    g_stockBitmap->surf->put(0, 0, 0xFFFFFF);
    // The handle is not kept in g_stock, since no stock index stands for it. StockBitmap hands out
    // the object instead.
    AddStock(g_stockBitmap);
}

}  // namespace

// Threads that arrive while MakeStock is running wait for it to finish, so none sees a half-filled
// g_stock.
void EnsureStock() { std::call_once(g_once, MakeStock); }

HGDIOBJ Stock(int index) {
    EnsureStock();
    if (index < 0 || index >= 20) return nullptr;
    return g_stock[index];
}

std::shared_ptr<BitmapObj> StockBitmap() {
    EnsureStock();
    return g_stockBitmap;
}

// The stock objects are created first, so that the table count and g_stockCount both include them
// and the difference covers just the program's own objects.
size_t LiveObjectCount() {
    EnsureStock();
    return Table().live() - g_stockCount;
}

// The pen to draw with. If the DC's handle no longer yields a pen, the stock black pen stands in;
// it cannot be deleted, so p is used without a further test.
std::shared_ptr<PenObj> CurrentPen(DCObj& dc) {
    auto p = GetCached<PenObj>(dc.penC, dc.st.pen, Kind::Pen);
    if (!p) p = Get<PenObj>(Stock(BLACK_PEN), Kind::Pen);
    if (p->dcPen) {
        // The DC pen is one object shared by all DCs while its colour belongs to each DC, so the
        // colour goes into a copy and the shared pen is left alone.
        auto c = std::make_shared<PenObj>(*p);
        c->color = dc.st.dcPen;
        return c;
    }
    return p;
}

// Works as CurrentPen does, with the stock white brush as the fallback and a recoloured copy for
// the DC brush.
std::shared_ptr<BrushObj> CurrentBrush(DCObj& dc) {
    auto b = GetCached<BrushObj>(dc.brushC, dc.st.brush, Kind::Brush);
    if (!b) b = Get<BrushObj>(Stock(WHITE_BRUSH), Kind::Brush);
    if (b->dcBrush) {
        auto c = std::make_shared<BrushObj>(*b);
        c->color = dc.st.dcBrush;
        return c;
    }
    return b;
}

// Falls back to the system font. No copy is needed, as no font takes its attributes from the DC.
std::shared_ptr<FontObj> CurrentFont(DCObj& dc) {
    auto f = GetCached<FontObj>(dc.fontC, dc.st.font, Kind::Font);
    if (!f) f = Get<FontObj>(Stock(SYSTEM_FONT), Kind::Font);
    return f;
}

// Opens the font on first use and again whenever the font source generation has changed. The
// generation is read before opening, so a change during the open leaves an older number behind and
// the next call reopens. Do not hold the reference across a change of source.
IFontInstance& FontObj::instance() {
    uint32_t g = FontSourceGeneration();
    if (!inst || gen != g) {
        inst = CurrentFontSource()->open(lf);
        gen = g;
    }
    return *inst;
}

// Shares the bitmap's surface and copies no pixels: drawing on the result changes the bitmap. Null
// when the handle is not a bitmap.
std::shared_ptr<Surface> SurfaceOf(HBITMAP bmp) {
    auto b = Get<BitmapObj>(bmp, Kind::Bitmap);
    return b ? b->surf : nullptr;
}

// Wraps the surface without copying, so a caller that keeps its own pointer still shares the
// pixels with the new bitmap.
HBITMAP BitmapFromSurface(std::shared_ptr<Surface> surf) {
    if (!surf) return nullptr;
    auto b = std::make_shared<BitmapObj>();
    b->surf = std::move(surf);
    return static_cast<HBITMAP>(AddObject(b));
}

bool GetIconParts(HICON icon, IconParts* out) {
    auto i = Get<IconObj>(icon, Kind::Icon);
    if (!i || !out) return false;
    *out = i->parts;
    return true;
}

// Either part alone is enough for an icon; with neither there is nothing to show and no object is
// made.
HICON IconFromParts(const IconParts& parts) {
    if (!parts.color && !parts.mask) return nullptr;
    auto i = std::make_shared<IconObj>();
    i->parts = parts;
    return static_cast<HICON>(AddObject(i));
}

// Cuts r down to c and tells whether anything is left. Right and bottom are exclusive: 0..10 cut
// to 10..20 gives left 10 and right 10, which is empty. r is changed even when the result is
// false.
bool ClipRect(RECT& r, const RECT& c) {
    r.left = std::max(r.left, c.left);
    r.top = std::max(r.top, c.top);
    r.right = std::min(r.right, c.right);
    r.bottom = std::min(r.bottom, c.bottom);
    return r.left < r.right && r.top < r.bottom;
}

// ---- recording ------------------------------------------------------------------------------
namespace {
// Belongs to whoever started the recording; the vector must outlive it, up to the matching
// StopRecording.
std::vector<GdiRecord>* g_globalLog = nullptr;
}

// A null DC starts the global log, which receives the records of every DC; otherwise the log is
// attached to that DC alone.
void StartRecording(HDC dc, std::vector<GdiRecord>* log) {
    if (!dc) {
        g_globalLog = log;
        return;
    }
    if (auto d = GetDC(dc)) d->log = log;
}

void StopRecording(HDC dc) {
    if (!dc) {
        g_globalLog = nullptr;
        return;
    }
    if (auto d = GetDC(dc)) d->log = nullptr;
}

bool Recording(DCObj& dc) { return dc.log || g_globalLog; }

// Completes a record with the DC's font and background state, overwriting what the caller put in
// those fields, and appends it to the DC's log and the global one.
void Record(DCObj& dc, GdiRecord rec) {
    if (!Recording(dc)) return;
    auto f = CurrentFont(dc);
    rec.face = f->lf.lfFaceName;
    rec.fontHeight = f->lf.lfHeight;
    rec.fontWeight = f->lf.lfWeight;
    rec.bkColor = dc.st.bk;
    rec.bkMode = dc.st.bkMode;
    if (dc.log) dc.log->push_back(rec);
    // The comparison keeps a vector registered in both places from getting the record twice. The
    // move must come last, since the DC's log took its copy from the same record.
    if (g_globalLog && g_globalLog != dc.log) g_globalLog->push_back(std::move(rec));
}

}  // namespace plat::gdi

namespace win {
using namespace plat;
using namespace plat::gdi;

namespace {
constexpr int kMaxPenWidth = 10000;
}  // namespace

HGDIOBJ GetStockObject(int index) {
    HGDIOBJ h = Stock(index);
    if (!h) SetLastError(ERROR_INVALID_PARAMETER);
    return h;
}

// Width examples: -5 becomes 5, 20000 becomes 10000, and 0 stays 0, which draws as a thin line.
// INT_MIN is singled out because its absolute value does not fit an int.
HPEN CreatePen(int style, int width, COLORREF color) {
    // Every null pen is the stock one.
    if ((style & PS_STYLE_MASK) == PS_NULL) return static_cast<HPEN>(Stock(NULL_PEN));
    auto p = std::make_shared<PenObj>();
    p->style = style & PS_STYLE_MASK;
    // The styles above PS_INSIDEFRAME, such as PS_USERSTYLE, belong to ExtCreatePen; here they
    // turn solid.
    if (p->style > PS_INSIDEFRAME) p->style = PS_SOLID;
    // A negative width counts as its size; as for ExtCreatePen, no pen is wider than 10,000.
    p->width = width == INT_MIN ? kMaxPenWidth : std::min(std::abs(width), kMaxPenWidth);
    // Wide cosmetic pens draw solid, as the system does, but keep the style asked for.
    if (p->width > 1 && p->style != PS_INSIDEFRAME && p->style != PS_SOLID) {
        // PS_DASH with width 3 ends up with logStyle PS_DASH and style PS_SOLID: drawing reads
        // style, while GetObjectA reports logStyle.
        p->logStyle = p->style;
        p->style = PS_SOLID;
    }
    p->color = color & 0xFFFFFF;
    return static_cast<HPEN>(AddObject(p));
}

// Only the x part of the width point counts; y is ignored.
HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<PenObj>();
    p->ext = true;
    p->style = static_cast<int>(style & PS_STYLE_MASK);
    p->geometric = (style & PS_TYPE_MASK) == static_cast<DWORD>(PS_GEOMETRIC);
    p->endcap = static_cast<int>(style & PS_ENDCAP_MASK);
    p->join = static_cast<int>(style & PS_JOIN_MASK);
    // A cosmetic pen is one pixel wide whatever width is passed. The minimum is taken as a DWORD
    // before the cast, so 0xFFFFFFFF becomes 10000 and not -1.
    p->width = p->geometric ? static_cast<int>(std::min<DWORD>(width, kMaxPenWidth)) : 1;
    p->color = brush->lbStyle == BS_NULL ? 0 : (brush->lbColor & 0xFFFFFF);
    // Has to come before the style checks: with a null brush the pen draws nothing, and a user
    // style array is then neither needed nor examined.
    if (brush->lbStyle == BS_NULL) p->style = PS_NULL;
    if (p->style == PS_USERSTYLE) {
        if (!styles || styleCount == 0 || styleCount > 16) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Summed in 64 bits, because two entries of 0x80000000 would add up to 0 in 32 bits and be
        // refused as an empty pattern.
        uint64_t total = 0;
        for (DWORD i = 0; i < styleCount; ++i) {
            p->user.push_back(styles[i]);
            total += styles[i];
        }
        if (total == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The drawing code takes even positions as on and odd ones as off. {5, 3, 2} becomes {5,
        // 3, 2, 5, 3, 2}: on 5, off 3, on 2, then off 5, on 3, off 2.
        if (styleCount % 2) {  // an odd count repeats the array with on and off swapped
            for (DWORD i = 0; i < styleCount; ++i) p->user.push_back(styles[i]);
        }
    } else if (p->style == PS_ALTERNATE) {
        // One pixel on, one off. Stored as a user style, it goes through the same pattern code and
        // needs no case of its own.
        p->user = {1, 1};
        p->style = PS_USERSTYLE;
    }
    return static_cast<HPEN>(AddObject(p));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<BrushObj>();
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(AddObject(b));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_shared<BrushObj>();
    b->style = BS_HATCHED;
    b->hatch = hatch;
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(AddObject(b));
}

// Fails with an invalid handle error when bmp is not a bitmap. Since the pixels are copied, the
// caller may delete the bitmap straight afterwards.
HBRUSH CreatePatternBrush(HBITMAP bmp) {
    auto src = SurfaceOf(bmp);
    if (!src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto b = std::make_shared<BrushObj>();
    b->style = BS_PATTERN;
    // The brush keeps its own copy: later changes to the bitmap do not show.
    auto own = CreateSurface(src->width(), src->height(), src->bpp(), false);
    own->palette[0] = src->palette[0];
    own->palette[1] = src->palette[1];
    for (int y = 0; y < src->height(); ++y)
        for (int x = 0; x < src->width(); ++x) own->put(x, y, src->get(x, y));
    b->pattern = own;
    return static_cast<HBRUSH>(AddObject(b));
}

// Passes each style to the function that makes it. lbHatch has two meanings: the hatch index for
// BS_HATCHED and the bitmap handle for BS_PATTERN.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (lb->lbStyle) {
        case BS_SOLID:
            return CreateSolidBrush(lb->lbColor);
        case BS_NULL: {
            auto b = std::make_shared<BrushObj>();
            b->style = BS_NULL;
            return static_cast<HBRUSH>(AddObject(b));
        }
        case BS_HATCHED:
            return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
        case BS_PATTERN:
            return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<FontObj>();
    f->lf = *lf;
    // The caller's name may fill the whole array without a terminator, so the last byte is forced
    // to zero.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(AddObject(f));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    // Zeroed first: the loop below copies at most LF_FACESIZE - 1 bytes and writes no terminator,
    // so the name ends in the zeros already there. A null face leaves it empty.
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
    lf.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut ? 1 : 0);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) {
        // Cut on a character boundary so that a GBK pair is never split.
        size_t i = 0;
        while (face[i] && i < LF_FACESIZE - 1) {
            unsigned char c = static_cast<unsigned char>(face[i]);
            // A lead byte right before the terminator counts as a single byte, so the copy cannot
            // step over the end of the string.
            size_t len = (c >= 0x81 && c <= 0xFE && face[i + 1]) ? 2 : 1;
            // With 30 single bytes copied and a pair next, 30 + 2 exceeds 31, so the name stops at
            // 30 bytes instead of keeping half a character.
            if (i + len > LF_FACESIZE - 1) break;
            std::memcpy(lf.lfFaceName + i, face + i, len);
            i += len;
        }
    }
    return CreateFontIndirectA(&lf);
}

// Puts an object into the DC and returns what it replaces, so that the caller can restore it.
// Regions are the exception and return the clip result code.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    // Taken before any lookup: an object removed by another thread meanwhile is then cached under
    // an old epoch and looked up again at the next use.
    const uint32_t ep = RemovalEpoch();
    DCObj* dc = GetDCPtr(hdc);
    if (dc && obj) {
        // The pen, brush or font the DC's cache already holds (selected before, nothing
        // removed since): no lookup of the object.
        auto again = [&](ObjCache& c, HGDIOBJ& slot) {
            if (!c.obj || c.h != obj || c.epoch != ep) return false;
            slot = obj;
            return true;
        };
        // Saved before again runs, because a match overwrites the slot. An unchanged epoch also
        // proves that the handle still names the same kind of object, so the kind is not tested.
        HGDIOBJ prev = dc->st.pen;
        if (again(dc->penC, dc->st.pen)) return prev;
        prev = dc->st.brush;
        if (again(dc->brushC, dc->st.brush)) return prev;
        prev = dc->st.font;
        if (again(dc->fontC, dc->st.font)) return prev;
    }
    auto o = GetAny(obj);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ prev = nullptr;
    switch (o->kind) {
        // The DC keeps the object looked up here for the drawing calls that follow.
        case Kind::Pen:
            prev = dc->st.pen;
            dc->st.pen = obj;
            PrimeCache(dc->penC, obj, ep, o);
            break;
        case Kind::Brush:
            prev = dc->st.brush;
            dc->st.brush = obj;
            PrimeCache(dc->brushC, obj, ep, o);
            break;
        case Kind::Font:
            prev = dc->st.font;
            dc->st.font = obj;
            PrimeCache(dc->fontC, obj, ep, o);
            break;
        case Kind::Region: {
            int r = SelectClipRgn(hdc, static_cast<HRGN>(obj));
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
        }
        case Kind::Bitmap: {
            // Only memory DCs accept a bitmap.
            if (!dc->memDC) return nullptr;
            auto b = std::static_pointer_cast<BitmapObj>(o);
            uint32_t me = HandleValue(hdc);
            // selectedIn may name a DC that has since been deleted; the GetDC test makes such a
            // claim lapse. The stock bitmap is exempt, as many DCs hold it at once.
            if (b->selectedIn && b->selectedIn != me && !b->stock && GetDC(HandleFromValue<HDC>(b->selectedIn)))
                return nullptr;  // a bitmap lives in one DC at a time
            prev = dc->st.bitmap;
            // The old bitmap is released before the new one is claimed. When the same bitmap is
            // selected again, old and b are one object, and the reverse order would leave it
            // unclaimed.
            if (auto old = Get<BitmapObj>(prev, Kind::Bitmap)) {
                if (old->selectedIn == me) old->selectedIn = 0;
            }
            if (!b->stock) b->selectedIn = me;
            dc->st.bitmap = obj;
            // Both the cached bitmap and the clip were worked out for the previous surface, so
            // they must be dropped together with it.
            dc->bitmapC = ObjCache{};
            dc->invalidateClip();
            break;
        }
        case Kind::Palette:
            // Nothing is stored for palettes: the answer is the default palette each time.
            prev = Stock(DEFAULT_PALETTE);
            break;
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
    }
    return prev;
}

// Refuses DCs and icons, which are not deleted through this call. The local reference keeps the
// object valid until the function returns.
BOOL DeleteObject(HGDIOBJ obj) {
    auto o = GetAny(obj);
    if (!o || o->kind == Kind::DC || o->kind == Kind::Icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->stock) return TRUE;
    if (o->kind == Kind::Bitmap) {
        auto b = std::static_pointer_cast<BitmapObj>(o);
        if (b->selectedIn && GetDC(HandleFromValue<HDC>(b->selectedIn))) return FALSE;  // still selected
    }
    // Fails when another thread has removed the handle since the lookup above.
    if (!Table().remove(HandleValue(obj))) return FALSE;
    // Must follow the removal. The other way round, a thread could see the new epoch, find the
    // object still in the table and keep it cached as current.
    NoteRemoval();
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ obj) {
    auto o = GetAny(obj);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->kind) {
        case Kind::Pen:
            return std::static_pointer_cast<PenObj>(o)->ext ? OBJ_EXTPEN : OBJ_PEN;
        case Kind::Brush: return OBJ_BRUSH;
        case Kind::Font: return OBJ_FONT;
        case Kind::Bitmap: return OBJ_BITMAP;
        case Kind::Region: return OBJ_REGION;
        case Kind::Palette: return OBJ_PAL;
        case Kind::DC: return std::static_pointer_cast<DCObj>(o)->memDC ? OBJ_MEMDC : OBJ_DC;
        default: return 0;
    }
}

// Copies the object's description into out and returns the number of bytes written; with a null
// out it returns the size needed.
int GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
    auto o = GetAny(obj);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto put = [&](const void* data, int n) -> int {
        if (!out) return n;
        // Pens and bitmaps fill a whole structure or nothing.
        if (size < n && (o->kind == Kind::Pen || o->kind == Kind::Bitmap)) return 0;
        if (size < n) {
            // A short buffer gets the leading part, as for LOGFONT without the face name.
            if (size <= 0) return 0;
            std::memcpy(out, data, static_cast<size_t>(size));
            return size;
        }
        std::memcpy(out, data, static_cast<size_t>(n));
        return n;
    };
    switch (o->kind) {
        case Kind::Pen: {
            auto p = std::static_pointer_cast<PenObj>(o);
            if (p->ext) {
                EXTLOGPEN e{};
                e.elpPenStyle = static_cast<DWORD>(p->style | p->endcap | p->join | (p->geometric ? PS_GEOMETRIC : 0));
                e.elpWidth = static_cast<DWORD>(p->width);
                e.elpColor = p->color;
                e.elpNumEntries = static_cast<DWORD>(p->user.size());
                return put(&e, sizeof(e));
            }
            LOGPEN lp{};
            // A negative logStyle means that the pen draws in the style it was created with.
            lp.lopnStyle = static_cast<UINT>(p->logStyle >= 0 ? p->logStyle : p->style);
            lp.lopnWidth.x = p->width;
            lp.lopnColor = p->color;
            return put(&lp, sizeof(lp));
        }
        case Kind::Brush: {
            auto b = std::static_pointer_cast<BrushObj>(o);
            LOGBRUSH lb{};
            lb.lbStyle = b->style;
            lb.lbColor = b->color;
            lb.lbHatch = static_cast<ULONG_PTR>(b->hatch);
            return put(&lb, sizeof(lb));
        }
        case Kind::Font:
            return put(&std::static_pointer_cast<FontObj>(o)->lf, sizeof(LOGFONTA));
        case Kind::Bitmap: {
            auto b = std::static_pointer_cast<BitmapObj>(o);
            // Row size of a device-dependent bitmap, 3 pixels wide at 24 bpp: (72 + 15) / 16 = 5
            // words, so 10 bytes.
            BITMAP bm{};
            bm.bmWidth = b->surf->width();
            bm.bmHeight = b->surf->height();
            // A DIB section reports its own DWORD-aligned rows; a device-dependent bitmap WORD-aligned
            // ones, as GetBitmapBits hands them out.
            bm.bmWidthBytes = b->dib ? b->surf->stride() : ((b->surf->width() * b->surf->bpp() + 15) / 16) * 2;
            bm.bmPlanes = 1;
            bm.bmBitsPixel = static_cast<WORD>(b->surf->bpp());
            bm.bmBits = b->dib ? b->surf->bits() : nullptr;
            // The larger structure is given only when the buffer can hold it. A smaller buffer, or
            // a size query with a null out, gets the plain BITMAP.
            if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION)) && out) {
                DIBSECTION ds{};
                ds.dsBm = bm;
                ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
                ds.dsBmih.biWidth = bm.bmWidth;
                // In a bitmap header a positive height means bottom-up rows and a negative one
                // top-down.
                ds.dsBmih.biHeight = b->surf->bottomUp() ? bm.bmHeight : -bm.bmHeight;
                ds.dsBmih.biPlanes = 1;
                ds.dsBmih.biBitCount = bm.bmBitsPixel;
                ds.dsBmih.biSizeImage = static_cast<DWORD>(b->surf->imageSize());
                return put(&ds, sizeof(ds));
            }
            return put(&bm, sizeof(bm));
        }
        case Kind::Palette: {
            // Reports a palette of no entries.
            WORD n = 0;
            return put(&n, sizeof(n));
        }
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
    }
}

// There is no realized state to reset, so the result merely says whether the handle names an
// object.
BOOL UnrealizeObject(HGDIOBJ obj) { return GetAny(obj) ? TRUE : FALSE; }

// Any 24-bit colour counts as available, so the nearest one is the colour itself without its top
// byte.
COLORREF GetNearestColor(HDC dc, COLORREF c) { return GetDC(dc) ? (c & 0xFFFFFF) : CLR_INVALID; }

}  // namespace win
