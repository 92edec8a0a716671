// Fonts, pens, brushes, the canvas, bitmaps, icons and pictures over the layer's GDI.
#include "vcl/graphics.h"

#include <cstdio>
#include <cstring>

#include "kernel/dospath.h"
#include "plat/gdi_surface.h"
#include "win/crt.h"
#include "win/user.h"

namespace vcl {

// A negative TColor has its top bit set and names a system colour by its low byte, so 0x80000005
// becomes GetSysColor(5). For other values the top byte is masked off because a COLORREF carries
// red, green and blue in its low 24 bits: 0x02123456 gives 0x00123456.
win::COLORREF ColorToRGB(TColor c) {
    if (c < 0) return win::GetSysColor(c & 0xFF);
    return static_cast<win::COLORREF>(c) & 0x00FFFFFFu;
}

// Runs the one handler slot an object has. A canvas puts its own handler into the pen, brush and
// font it creates, so replacing OnChange on those objects cuts the canvas off from their changes.
void TGraphicsObject::Changed() {
    if (OnChange) OnChange(this);
}

// ---- TFont -------------------------------------------------------------------------------
TFont::TFont() : name_("宋体") {}

TFont::~TFont() { freeHandle(); }

// Deletes the font only when this object created it. A handle adopted through SetHandle is merely
// forgotten, because its owner still has to delete it. Handle() builds a new one on the next
// request.
void TFont::freeHandle() {
    if (handle_ && ownHandle_) win::DeleteObject(handle_);
    handle_ = nullptr;
    ownHandle_ = false;
}

// Copies the attributes but not the GDI handle, so two fonts never share one and each builds its
// own on demand. PixelsPerInch stays that of the target.
void TFont::Assign(TPersistent* Source) {
    if (auto* f = dynamic_cast<TFont*>(Source)) {
        if (f == this) return;
        freeHandle();
        name_ = f->name_;
        height_ = f->height_;
        style_ = f->style_;
        color_ = f->color_;
        charset_ = f->charset_;
        pitch_ = f->pitch_;
        // A font of another resolution (the printer's) keeps the source's point size.
        if (PixelsPerInch != f->PixelsPerInch) {
            // Converts through points. A source at 96 pixels per inch with height -12 has size 9;
            // for a target at 600 this gives -(9 * 600 + 36) / 72 = -75, which is again 9 points
            // there.
            const int points = f->Size();
            height_ = -(points * PixelsPerInch + 36) / 72;
        }
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

// Creates the font on first use and caches it. The attributes passed here are baked into the
// handle, which is why the setters for them drop it. The colour is not among them.
win::HFONT TFont::Handle() {
    if (!handle_) {
        win::BYTE pitch = pitch_ == fpFixed ? win::FIXED_PITCH : pitch_ == fpVariable ? win::VARIABLE_PITCH
                                                                                       : win::DEFAULT_PITCH;
        handle_ = win::CreateFontA(height_, 0, 0, 0, style_.Contains(fsBold) ? win::FW_BOLD : win::FW_NORMAL,
                                   style_.Contains(fsItalic), style_.Contains(fsUnderline),
                                   style_.Contains(fsStrikeOut), charset_, win::OUT_DEFAULT_PRECIS,
                                   win::CLIP_DEFAULT_PRECIS, win::DEFAULT_QUALITY, pitch, name_.c_str());
        ownHandle_ = true;
    }
    return handle_;
}

// Adopts an existing font without taking ownership: the attributes are read back from it so the
// getters agree with the handle, and the caller must keep it alive while it is in use here. A null
// handle, or one GetObject can't describe, leaves the font as it was.
void TFont::SetHandle(win::HFONT h) {
    win::LOGFONTA lf{};
    if (!h || win::GetObjectA(h, sizeof lf, &lf) == 0) return;
    freeHandle();
    name_ = lf.lfFaceName;
    height_ = lf.lfHeight;
    style_.Clear();
    if (lf.lfWeight >= win::FW_BOLD) style_ << fsBold;
    if (lf.lfItalic) style_ << fsItalic;
    if (lf.lfUnderline) style_ << fsUnderline;
    if (lf.lfStrikeOut) style_ << fsStrikeOut;
    charset_ = lf.lfCharSet;
    handle_ = h;
    ownHandle_ = false;
    Changed();
}

// An empty name is ignored, so the previous face stays in force.
void TFont::SetName(const String& v) {
    if (v == name_ || v.empty()) return;
    freeHandle();
    name_ = v;
    Changed();
}

// The sign is flipped on purpose: a negative height (character height) gives a positive size, and
// a positive height (cell height) a negative one. At 96 pixels per inch, height -12 gives (12 * 72
// + 48) / 96 = 9.
int TFont::Size() const {
    // Height = -MulDiv(Size, 96, 72): Size = -MulDiv(Height, 72, 96) rounded.
    int h = height_ < 0 ? -height_ : height_;
    return (h * 72 + PixelsPerInch / 2) / PixelsPerInch * (height_ < 0 ? 1 : -1);
}

// Adding 36, half of 72, rounds to the nearest pixel for positive sizes: 9 points at 96 pixels per
// inch is 900 / 72, truncated to 12, so the height becomes -12. SetHeight then does the comparison
// and the notification.
void TFont::SetSize(int v) { SetHeight(-(v * PixelsPerInch + 36) / 72); }

void TFont::SetHeight(int v) {
    if (v == height_) return;
    freeHandle();
    height_ = v;
    Changed();
}

void TFont::SetStyle(TFontStyles v) {
    if (v == style_) return;
    freeHandle();
    style_ = v;
    Changed();
}

// The handle survives a colour change, since a GDI font has no colour. TCanvas::requireFont sets
// the text colour on the device context each time it runs.
void TFont::SetColor(TColor v) {
    if (v == color_) return;
    color_ = v;
    Changed();
}

void TFont::SetCharset(TFontCharset v) {
    if (v == charset_) return;
    freeHandle();
    charset_ = v;
    Changed();
}

void TFont::SetPitch(TFontPitch v) {
    if (v == pitch_) return;
    freeHandle();
    pitch_ = v;
    Changed();
}

// ---- TPen --------------------------------------------------------------------------------
TPen::~TPen() { freeHandle(); }

void TPen::freeHandle() {
    if (handle_) win::DeleteObject(handle_);
    handle_ = nullptr;
}

void TPen::Assign(TPersistent* Source) {
    if (auto* p = dynamic_cast<TPen*>(Source)) {
        if (p == this) return;
        freeHandle();
        color_ = p->color_;
        width_ = p->width_;
        style_ = p->style_;
        mode_ = p->mode_;
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

// The style is used directly as an index, so this table must stay in the order of TPenStyle. The
// colour is resolved when the pen is created, so a system colour keeps the value it had then until
// the handle is rebuilt.
win::HPEN TPen::Handle() {
    if (!handle_) {
        static const int kStyles[] = {win::PS_SOLID, win::PS_DASH, win::PS_DOT, win::PS_DASHDOT,
                                      win::PS_DASHDOTDOT, win::PS_NULL, win::PS_INSIDEFRAME};
        handle_ = win::CreatePen(kStyles[style_], width_, ColorToRGB(color_));
    }
    return handle_;
}

// Indexed by the pen mode, so the entries must follow the order of TPenMode. The result belongs to
// the device context rather than to the pen handle; TCanvas::requirePen applies it.
int TPen::Rop2() const {
    static const int kRop[] = {win::R2_BLACK, win::R2_WHITE, win::R2_NOP, win::R2_NOT,
                               win::R2_COPYPEN, win::R2_NOTCOPYPEN, win::R2_MERGEPENNOT,
                               win::R2_MASKPENNOT, win::R2_MERGENOTPEN, win::R2_MASKNOTPEN,
                               win::R2_MERGEPEN, win::R2_NOTMERGEPEN, win::R2_MASKPEN,
                               win::R2_NOTMASKPEN, win::R2_XORPEN, win::R2_NOTXORPEN};
    return kRop[mode_];
}

// The canvas deselects a pen before it frees the handle (through OnChange), so each setter
// announces the change first and drops the handle after.
void TPen::SetColor(TColor v) {
    if (v == color_) return;
    color_ = v;
    Changed();
    freeHandle();
}

void TPen::SetWidth(int v) {
    if (v == width_) return;
    width_ = v;
    Changed();
    freeHandle();
}

void TPen::SetStyle(TPenStyle v) {
    if (v == style_) return;
    style_ = v;
    Changed();
    freeHandle();
}

// No handle is dropped here because the mode is not part of the GDI pen. The canvas passes it to
// SetROP2 whenever it prepares the pen.
void TPen::SetMode(TPenMode v) {
    if (v == mode_) return;
    mode_ = v;
    Changed();
}

// ---- TBrush ------------------------------------------------------------------------------
TBrush::~TBrush() { freeHandle(); }

void TBrush::freeHandle() {
    if (handle_) win::DeleteObject(handle_);
    handle_ = nullptr;
}

// The bitmap is shared by pointer, not copied, so both brushes then refer to the same TBitmap.
// Changed() runs before freeHandle() so that a canvas can take the old brush out of its device
// context first.
void TBrush::Assign(TPersistent* Source) {
    if (auto* b = dynamic_cast<TBrush*>(Source)) {
        if (b == this) return;
        color_ = b->color_;
        style_ = b->style_;
        bitmap_ = b->bitmap_;
        Changed();
        freeHandle();
        return;
    }
    TGraphicsObject::Assign(Source);
}

// A non-empty bitmap takes precedence over style and colour. The result is cached except for a
// clear brush, where the stock object is returned without being stored, so freeHandle never tries
// to delete it.
win::HBRUSH TBrush::Handle() {
    if (!handle_) {
        if (bitmap_ && !bitmap_->Empty()) handle_ = win::CreatePatternBrush(bitmap_->Handle());
        else if (style_ == bsClear) return static_cast<win::HBRUSH>(win::GetStockObject(win::NULL_BRUSH));
        else if (style_ == bsSolid) handle_ = win::CreateSolidBrush(ColorToRGB(color_));
        else handle_ = win::CreateHatchBrush(static_cast<int>(style_) - 2, ColorToRGB(color_));
    }
    return handle_;
}

void TBrush::SetColor(TColor v) {
    if (v == color_) return;
    color_ = v;
    // Giving a clear brush a different colour makes it solid, as otherwise the new colour would
    // not show. Setting the colour it already has returns earlier and leaves it clear.
    if (style_ == bsClear) style_ = bsSolid;
    Changed();
    freeHandle();
}

void TBrush::SetStyle(TBrushStyle v) {
    if (v == style_) return;
    style_ = v;
    Changed();
    freeHandle();
}

// The brush keeps the pointer and does not delete the bitmap, so the bitmap must outlive its use
// here. There is no equality test: passing the same bitmap again rebuilds the pattern from its
// current pixels.
void TBrush::SetBitmap(TBitmap* b) {
    bitmap_ = b;
    Changed();
    freeHandle();
}

// ---- TCanvas -----------------------------------------------------------------------------
TCanvas::TCanvas() : pen_(new TPen), brush_(new TBrush), font_(new TFont) {
    pen_->OnChange = [this](TObject*) {
        if (penValid_ && dc_) win::SelectObject(dc_, oldPen_);
        penValid_ = false;
    };
    brush_->OnChange = [this](TObject*) {
        if (brushValid_ && dc_) win::SelectObject(dc_, oldBrush_);
        brushValid_ = false;
    };
    font_->OnChange = [this](TObject*) {
        if (fontValid_ && dc_) win::SelectObject(dc_, oldFont_);
        fontValid_ = false;
    };
}

// The device context gets its original objects back while the tools still exist. The handlers
// capture this, so they are cleared in case a tool outlives or notifies the canvas during
// teardown.
TCanvas::~TCanvas() {
    deselect();
    pen_->OnChange = nullptr;
    brush_->OnChange = nullptr;
    font_->OnChange = nullptr;
}

// Puts back the objects that were selected before the canvas first used its own. Only tools whose
// flag is set are restored, since the old handle is recorded at the moment the flag is set.
void TCanvas::deselect() {
    if (!dc_) return;
    if (penValid_) win::SelectObject(dc_, oldPen_);
    if (brushValid_) win::SelectObject(dc_, oldBrush_);
    if (fontValid_) win::SelectObject(dc_, oldFont_);
    penValid_ = brushValid_ = fontValid_ = false;
}

// Creates the device context on demand through the virtual CreateHandle. The result can still be
// null; drawing methods go through requireHandle, which throws in that case.
win::HDC TCanvas::Handle() {
    if (!dc_) CreateHandle();
    return dc_;
}

// The old context is restored before it is let go, because the saved old objects belong to it. The
// context itself is not deleted here; that is left to whoever created it.
void TCanvas::SetHandle(win::HDC dc) {
    if (dc == dc_) return;
    deselect();
    dc_ = dc;
}

// Forgets the selected tools but keeps the context, so the next drawing call selects them again.
void TCanvas::Refresh() { deselect(); }

void TCanvas::requireHandle() {
    if (!dc_) CreateHandle();
    if (!dc_) throw EInvalidOperation("Canvas does not allow drawing");
}

// Selecting happens once per change of pen, tracked by penValid_. The raster mode is set every
// time, since it is context state and other code drawing on the same context may have altered it.
void TCanvas::requirePen() {
    requireHandle();
    if (!penValid_) {
        oldPen_ = win::SelectObject(dc_, pen_->Handle());
        penValid_ = true;
    }
    win::SetROP2(dc_, pen_->Rop2());
}

// Beyond selecting the brush, this sets the background that GDI uses for the gaps of hatched
// brushes, dashed pens and text. A solid brush paints those gaps in its colour; with other styles
// they stay see-through.
void TCanvas::requireBrush() {
    requireHandle();
    if (!brushValid_) {
        oldBrush_ = win::SelectObject(dc_, brush_->Handle());
        brushValid_ = true;
    }
    win::SetBkColor(dc_, ColorToRGB(brush_->Color()));
    win::SetBkMode(dc_, brush_->Style() == bsSolid ? win::OPAQUE : win::TRANSPARENT);
}

void TCanvas::requireFont() {
    requireHandle();
    if (!fontValid_) {
        oldFont_ = win::SelectObject(dc_, font_->Handle());
        fontValid_ = true;
    }
    win::SetTextColor(dc_, ColorToRGB(font_->Color()));
}

void TCanvas::Changing() {
    if (OnChanging) OnChanging(this);
}

void TCanvas::Changed() {
    if (OnChange) OnChange(this);
}

// The position is held by the device context, not by the canvas, so it is lost when another
// context is attached.
TPoint TCanvas::PenPos() {
    requireHandle();
    win::POINT p{};
    win::GetCurrentPositionEx(dc_, &p);
    return p;
}

void TCanvas::SetPenPos(const TPoint& p) { MoveTo(p.x, p.y); }

void TCanvas::MoveTo(int x, int y) {
    requireHandle();
    win::MoveToEx(dc_, x, y, nullptr);
}

// The brush is prepared too, because the background colour and mode decide how the gaps of a
// dashed line look. GDI leaves the current position at the end point, so successive calls draw a
// connected path.
void TCanvas::LineTo(int x, int y) {
    requirePen();
    requireBrush();
    Changing();
    win::LineTo(dc_, x, y);
    Changed();
}

void TCanvas::Rectangle(int l, int t, int r, int b) {
    requirePen();
    requireBrush();
    Changing();
    win::Rectangle(dc_, l, t, r, b);
    Changed();
}

// FillRect takes the brush as an argument, but requireBrush is still needed to secure a context
// and set the background for hatched brushes. As usual in GDI, the right and bottom edges are not
// painted.
void TCanvas::FillRect(const TRect& r) {
    requireBrush();
    Changing();
    win::RECT rc = r;
    win::FillRect(dc_, &rc, brush_->Handle());
    Changed();
}

void TCanvas::FrameRect(const TRect& r) {
    requireBrush();
    Changing();
    win::RECT rc = r;
    win::FrameRect(dc_, &rc, brush_->Handle());
    Changed();
}

void TCanvas::RoundRect(int l, int t, int r, int b, int w, int h) {
    requirePen();
    requireBrush();
    Changing();
    win::RoundRect(dc_, l, t, r, b, w, h);
    Changed();
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
    requirePen();
    requireBrush();
    Changing();
    win::Ellipse(dc_, l, t, r, b);
    Changed();
}

// A null pointer or an empty list returns before a context is created and before any change event
// is raised.
void TCanvas::Polygon(const TPoint* pts, int count) {
    if (!pts || count <= 0) return;
    requirePen();
    requireBrush();
    Changing();
    win::Polygon(dc_, pts, count);
    Changed();
}

void TCanvas::Polyline(const TPoint* pts, int count) {
    if (!pts || count <= 0) return;
    requirePen();
    requireBrush();
    Changing();
    win::Polyline(dc_, pts, count);
    Changed();
}

void TCanvas::TextOut(int x, int y, const String& text) {
    requireFont();
    requireBrush();
    Changing();
    win::TextOutA(dc_, x, y, text.data(), static_cast<int>(text.size()));
    // Moves the current position to the end of the text so that a following LineTo or PenPos
    // starts there. TextWidth runs requireFont again, which at this point finds the font already
    // selected.
    win::MoveToEx(dc_, x + TextWidth(text), y, nullptr);
    Changed();
}

// Text outside the rectangle is clipped. Unless the brush is clear, the whole rectangle is first
// filled with the background colour requireBrush has set, so old text there is erased in the same
// call.
void TCanvas::TextRect(const TRect& r, int x, int y, const String& text) {
    requireFont();
    requireBrush();
    Changing();
    win::RECT rc = r;
    win::UINT opts = win::ETO_CLIPPED;
    if (brush_->Style() != bsClear) opts |= win::ETO_OPAQUE;
    win::ExtTextOutA(dc_, x, y, opts, &rc, text.data(), static_cast<win::UINT>(text.size()), nullptr);
    Changed();
}

// Measuring needs the font selected in a real context, so this can create one, but it raises no
// change events. If GDI fails, the result stays 0 by 0.
win::SIZE TCanvas::TextExtent(const String& text) {
    requireFont();
    win::SIZE sz{0, 0};
    win::GetTextExtentPoint32A(dc_, text.data(), static_cast<int>(text.size()), &sz);
    return sz;
}

int TCanvas::TextWidth(const String& text) { return TextExtent(text).cx; }
int TCanvas::TextHeight(const String& text) { return TextExtent(text).cy; }

// Hands the work to the graphic, which asks this canvas for its handle and raises no events on it;
// the events are raised here. Null or empty graphics do nothing.
void TCanvas::Draw(int x, int y, TGraphic* g) {
    if (!g || g->Empty()) return;
    requireHandle();
    Changing();
    g->Draw(this, Bounds(x, y, g->Width(), g->Height()));
    Changed();
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* g) {
    if (!g || g->Empty()) return;
    requireHandle();
    Changing();
    g->Draw(this, r);
    Changed();
}

// Stretches when the two rectangles differ in size. The brush is selected because CopyMode may be
// a raster operation that combines the pixels with it.
void TCanvas::CopyRect(const TRect& dest, TCanvas* src, const TRect& source) {
    if (!src) return;
    requireBrush();
    Changing();
    win::StretchBlt(dc_, dest.Left, dest.Top, dest.Width(), dest.Height(), src->Handle(), source.Left,
                    source.Top, source.Width(), source.Height(), CopyMode);
    Changed();
}

TColor TCanvas::Pixels(int x, int y) {
    requireHandle();
    return static_cast<TColor>(win::GetPixel(dc_, x, y));
}

void TCanvas::SetPixels(int x, int y, TColor c) {
    requireHandle();
    Changing();
    win::SetPixel(dc_, x, y, ColorToRGB(c));
    Changed();
}

// GDI draws the focus rectangle by XOR, so calling this twice with the same rectangle removes it
// again.
void TCanvas::DrawFocusRect(const TRect& r) {
    requireBrush();
    Changing();
    win::RECT rc = r;
    win::DrawFocusRect(dc_, &rc);
    Changed();
}

// With fsSurface the fill spreads over adjoining pixels that have colour c; otherwise it spreads
// until it meets pixels of colour c. The paint itself comes from the current brush.
void TCanvas::FloodFill(int x, int y, TColor c, TFillStyle style) {
    requireBrush();
    Changing();
    win::ExtFloodFill(dc_, x, y, ColorToRGB(c), style == fsSurface ? win::FLOODFILLSURFACE : win::FLOODFILLBORDER);
    Changed();
}

TRect TCanvas::ClipRect() {
    requireHandle();
    win::RECT rc{};
    win::GetClipBox(dc_, &rc);
    return rc;
}

// ---- TGraphic ----------------------------------------------------------------------------
void TGraphic::SetTransparent(bool v) {
    if (v == transparent_) return;
    transparent_ = v;
    Changed();
}

// Sets Modified before the handler runs, so a handler already sees the graphic as modified.
void TGraphic::Changed() {
    Modified = true;
    if (OnChange) OnChange(this);
}

namespace {

// The output is cleared only after the file has opened, so a failed open leaves the caller's
// buffer alone. An empty file counts as success with no bytes.
bool readDosFile(const String& fileName, std::vector<uint8_t>& out) {
    FILE* f = win::dos_fopen(fileName.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[16384];
    size_t got;
    out.clear();
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + got);
    std::fclose(f);
    return true;
}

bool writeDosFile(const String& fileName, const std::vector<uint8_t>& data) {
    FILE* f = win::dos_fopen(fileName.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose is placed first so that it runs even after a short write. Its result counts as well,
    // because buffered data may reach the disk only then and a full disk would show up here.
    return std::fclose(f) == 0 && ok;
}

String lowerExt(const String& fileName) { return LowerCase(ExtractFileExt(fileName)); }

}  // namespace

// ---- TBitmap -----------------------------------------------------------------------------
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* b) : bmp_(b) {}
    ~TBitmapCanvas() override { freeDC(); }
    const char* ClassName() const override { return "TBitmapCanvas"; }
    // Selects the bitmap's current handle (after it was remade).
    void reselect() {
        if (!dc_) return;
        if (bmp_->bmp_) win::SelectObject(dc_, bmp_->bmp_);
        else if (stock_) win::SelectObject(dc_, stock_);
    }
    void unselect() {
        if (dc_ && stock_) win::SelectObject(dc_, stock_);
    }
    // The context is copied to a local because SetHandle(nullptr) clears dc_. That call also takes
    // the pen, brush and font out, and then the stock bitmap goes back in, so nothing owned
    // elsewhere is still selected when the context is deleted.
    void freeDC() {
        if (!dc_) return;
        win::HDC dc = dc_;
        SetHandle(nullptr);
        if (stock_) win::SelectObject(dc, stock_);
        win::DeleteDC(dc);
        stock_ = nullptr;
    }

protected:
    // On failure it returns without a handle, which requireHandle turns into an exception. For a
    // bitmap with no pixels the context's own initial bitmap is remembered, so a later reselect()
    // can swap the real one in.
    void CreateHandle() override {
        win::HDC dc = win::CreateCompatibleDC(nullptr);
        if (!dc) return;
        if (bmp_->bmp_) stock_ = win::SelectObject(dc, bmp_->bmp_);
        else stock_ = win::GetCurrentObject(dc, win::OBJ_BITMAP);
        SetHandle(dc);
    }

private:
    TBitmap* bmp_;
    win::HGDIOBJ stock_ = nullptr;
};

TBitmap::TBitmap() = default;

// The canvas goes first: its destructor takes the bitmap out of the memory context, which
// DeleteObject needs.
TBitmap::~TBitmap() {
    canvas_.reset();
    if (bmp_) win::DeleteObject(bmp_);
}

// Leaves the bitmap empty but keeps its pixel format. An existing canvas and its context survive,
// holding the stock bitmap.
void TBitmap::freeAll() {
    if (canvas_) canvas_->unselect();
    if (bmp_) win::DeleteObject(bmp_);
    bmp_ = nullptr;
    bits_ = nullptr;
    w_ = h_ = 0;
    stride_ = 0;
}

// The one place where the pixel store is built. It creates the new DIB section, optionally copies
// the old pixels, and only then swaps: canvas off the old bitmap, delete, set the fields, canvas
// onto the new one. If creation fails it throws before the old bitmap is touched. It raises no
// event; callers do that once they have finished.
void TBitmap::makeBitmap(int w, int h, TPixelFormat f, bool keep) {
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    // Formats outside these four are stored as 24-bit. pfDevice is kept as a format name but uses
    // 32 bits per pixel.
    if (f != pf1bit && f != pf24bit && f != pf32bit && f != pfDevice) f = pf24bit;
    int bpp = f == pf1bit ? 1 : f == pf24bit ? 24 : 32;
    win::HBITMAP nb = nullptr;
    uint8_t* nbits = nullptr;
    if (w > 0 && h > 0) {
        struct {
            win::BITMAPINFOHEADER h;
            win::RGBQUAD colors[2];
        } bi{};
        bi.h.biSize = sizeof(win::BITMAPINFOHEADER);
        bi.h.biWidth = w;
        bi.h.biHeight = h;  // bottom-up
        bi.h.biPlanes = 1;
        bi.h.biBitCount = static_cast<win::WORD>(bpp);
        bi.h.biCompression = win::BI_RGB;
        // A 1-bit DIB needs a two-entry palette. Entry 0 stays zeroed, so black, and entry 1 is
        // white, which also makes the 0xFF fill below come out white.
        if (bpp == 1) {
            bi.h.biClrUsed = 2;
            bi.colors[1] = win::RGBQUAD{0xFF, 0xFF, 0xFF, 0};
        }
        void* bits = nullptr;
        nb = win::CreateDIBSection(nullptr, reinterpret_cast<win::BITMAPINFO*>(&bi), win::DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
        if (!nb) throw EOutOfResources("Out of system resources");
        nbits = static_cast<uint8_t*>(bits);
        // A new bitmap starts white, as the VCL's does.
        std::memset(nbits, 0xFF, static_cast<size_t>(plat::gdi::Surface::StrideFor(w, bpp)) * h);
        if (keep && bmp_) {
            // The old bitmap has to leave the canvas's context before it can be selected into the
            // temporary source context. The blit goes through GDI so that a change of pixel format
            // is converted on the way.
            if (canvas_) canvas_->unselect();
            win::HDC src = win::CreateCompatibleDC(nullptr);
            win::HDC dst = win::CreateCompatibleDC(nullptr);
            win::HGDIOBJ o1 = win::SelectObject(src, bmp_);
            win::HGDIOBJ o2 = win::SelectObject(dst, nb);
            win::BitBlt(dst, 0, 0, w, h, src, 0, 0, win::SRCCOPY);
            win::SelectObject(src, o1);
            win::SelectObject(dst, o2);
            win::DeleteDC(src);
            win::DeleteDC(dst);
        }
    }
    if (canvas_) canvas_->unselect();
    if (bmp_) win::DeleteObject(bmp_);
    bmp_ = nb;
    bits_ = nbits;
    w_ = nb ? w : 0;
    h_ = nb ? h : 0;
    // With no pixels the requested size is still remembered, so the dimensions can be set one
    // after the other: 100 by 0 stores width 100, and a later 100 by 50 creates the bitmap.
    if (!nb) {
        w_ = w;
        h_ = h;
    }
    stride_ = nb ? plat::gdi::Surface::StrideFor(w, bpp) : 0;
    format_ = f;
    if (canvas_) canvas_->reselect();
}

// Asking for the current size does nothing, unless both sides are non-zero and there is still no
// bitmap; then it is built. Otherwise the old pixels are carried over, and pointers from ScanLine
// become invalid.
void TBitmap::SetSize(int w, int h) {
    if (w == w_ && h == h_ && (bmp_ || w == 0 || h == 0)) return;
    makeBitmap(w, h, format_, true);
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat f) {
    if (f == format_) return;
    makeBitmap(w_, h_, f, true);
    Changed();
}

// Created on first use and owned by the bitmap. The same canvas stays valid across size and format
// changes because makeBitmap moves its context to the new pixels.
TCanvas* TBitmap::Canvas() {
    if (!canvas_) canvas_.reset(new TBitmapCanvas(this));
    return canvas_.get();
}

win::HBITMAP TBitmap::Handle() { return bmp_; }

// Takes ownership of h by copying its pixels into a fresh DIB section and then deleting it, so the
// caller must not use h afterwards, and Handle() returns a different value. This way ScanLine has
// direct memory to work on. A handle without a surface is ignored, and null empties the bitmap.
void TBitmap::SetHandle(win::HBITMAP h) {
    auto surf = h ? plat::gdi::SurfaceOf(h) : nullptr;
    if (h && !surf) return;
    if (!h) {
        freeAll();
        Changed();
        return;
    }
    makeBitmap(surf->width(), surf->height(), surf->bpp() == 24 ? pf24bit : surf->bpp() == 1 ? pf1bit : pf32bit,
               false);
    win::HDC src = win::CreateCompatibleDC(nullptr);
    win::HGDIOBJ o = win::SelectObject(src, h);
    // Called for its side effect: canvas_ has to exist because the next line uses it as the
    // target.
    Canvas();
    win::BitBlt(canvas_->Handle(), 0, 0, w_, h_, src, 0, 0, win::SRCCOPY);
    win::SelectObject(src, o);
    win::DeleteDC(src);
    win::DeleteObject(h);
    Changed();
}

// Passes ownership to the caller, who must delete the handle. It is taken out of the canvas's
// context first so that it can be selected elsewhere. No change event is raised.
win::HBITMAP TBitmap::ReleaseHandle() {
    if (canvas_) canvas_->unselect();
    win::HBITMAP h = bmp_;
    bmp_ = nullptr;
    bits_ = nullptr;
    w_ = h_ = 0;
    stride_ = 0;
    return h;
}

// Rows are stored bottom-up, so the index is mirrored: in a bitmap 10 rows high with a stride of
// 32 bytes, row 0 starts at 9 * 32 = 288. Going down one row therefore means going back one stride
// in memory.
void* TBitmap::ScanLine(int row) {
    if (!bits_ || row < 0 || row >= h_) throw EInvalidGraphicOperation("Scan line index out of range");
    return bits_ + static_cast<size_t>(h_ - 1 - row) * static_cast<size_t>(stride_);
}

void TBitmap::Assign(TPersistent* Source) {
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        if (b == this) return;
        makeBitmap(b->w_, b->h_, b->format_, false);
        // The raw copy fits because both bitmaps now have the same width, height and format, and
        // with them the same stride.
        if (bits_ && b->bits_) std::memcpy(bits_, b->bits_, static_cast<size_t>(stride_) * h_);
        // The fields are set directly rather than through the setters, so the whole assignment
        // raises one event.
        transparent_ = b->transparent_;
        transparentColor_ = b->transparentColor_;
        TransparentMode = b->TransparentMode;
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

// Decodes into a surface with four bytes per pixel and copies it row by row. The bitmap is not
// touched until decoding has succeeded, so on failure the old picture remains and the reason goes
// to error when one is given.
bool TBitmap::LoadFromBytes(const uint8_t* data, size_t size, String* error) {
    std::string err;
    auto surf = plat::gdi::DecodeImage(data, size, &err);
    if (!surf) {
        if (error) *error = err;
        return false;
    }
    TPixelFormat f = pf24bit;
    if (size > 30 && data[0] == 'B' && data[1] == 'M') {
        // In a BMP header the bit depth is the little-endian word at offset 28. Files of 32 bits
        // stay 32-bit; other depths are stored as 24-bit.
        int bpp = data[28] | (data[29] << 8);
        if (bpp == 32) f = pf32bit;
    } else {
        f = pf32bit;  // PNG keeps its alpha in the fourth byte
    }
    makeBitmap(surf->width(), surf->height(), f, false);
    for (int y = 0; y < h_; ++y) {
        const uint8_t* s = surf->row(y);
        // ScanLine takes care of the bottom-up order, so y counts from the top on both sides.
        uint8_t* d = static_cast<uint8_t*>(ScanLine(y));
        if (f == pf32bit) {
            std::memcpy(d, s, static_cast<size_t>(w_) * 4);
        } else {
            for (int x = 0; x < w_; ++x) {
                d[x * 3] = s[x * 4];
                d[x * 3 + 1] = s[x * 4 + 1];
                d[x * 3 + 2] = s[x * 4 + 2];
            }
        }
    }
    Changed();
    return true;
}

void TBitmap::LoadFromFile(const String& fileName) {
    std::vector<uint8_t> data;
    if (!readDosFile(fileName, data)) throw EFOpenError("Cannot open file " + fileName);
    String err;
    if (!LoadFromBytes(data.data(), data.size(), &err)) throw EInvalidGraphic("Bitmap image is not valid");
}

// Writes BMP data whatever extension the name has. Apart from 1-bit bitmaps the output is 24-bit,
// so the fourth byte of a 32-bit bitmap is not saved.
void TBitmap::SaveToFile(const String& fileName) {
    if (!bmp_) throw EInvalidGraphicOperation("Cannot save an empty bitmap");
    auto surf = plat::gdi::SurfaceOf(bmp_);
    if (!surf) throw EInvalidGraphicOperation("Cannot save the bitmap");
    std::vector<uint8_t> data = plat::gdi::EncodeBmp(*surf, format_ == pf1bit ? 1 : 24);
    if (data.empty() || !writeDosFile(fileName, data)) throw EFCreateError("Cannot create file " + fileName);
}

// A fixed colour wins if one has been set. Otherwise the colour is read from column 0 of row h_ -
// 1 each time, so painting over that pixel changes which colour counts as transparent.
TColor TBitmap::TransparentColor() const {
    if (TransparentMode == tmFixed && transparentColor_ != clDefault) return transparentColor_;
    if (!bmp_) return clDefault;
    auto surf = plat::gdi::SurfaceOf(bmp_);
    if (!surf) return clDefault;
    return static_cast<TColor>(plat::gdi::ColorOf(surf->get(0, h_ - 1)) & 0xFFFFFF);
}

// Passing clDefault switches back to picking the colour from the pixels; any other value fixes it.
void TBitmap::SetTransparentColor(TColor c) {
    transparentColor_ = c;
    TransparentMode = c == clDefault ? tmAuto : tmFixed;
    Changed();
}

// Transparency is tested first because TransparentBlt also handles scaling; the canvas's CopyMode
// plays no part in that case. Opaque bitmaps use a plain BitBlt when the sizes match and stretch
// otherwise.
void TBitmap::Draw(TCanvas* canvas, const TRect& r) {
    if (!bmp_ || !canvas) return;
    win::HDC dst = canvas->Handle();
    win::HDC src = Canvas()->Handle();
    if (Transparent()) {
        win::TransparentBlt(dst, r.Left, r.Top, r.Width(), r.Height(), src, 0, 0, w_, h_,
                            ColorToRGB(TransparentColor()));
    } else if (r.Width() == w_ && r.Height() == h_) {
        win::BitBlt(dst, r.Left, r.Top, w_, h_, src, 0, 0, canvas->CopyMode);
    } else {
        win::StretchBlt(dst, r.Left, r.Top, r.Width(), r.Height(), src, 0, 0, w_, h_, canvas->CopyMode);
    }
}

// ---- TIcon -------------------------------------------------------------------------------
TIcon::~TIcon() {
    if (icon_) win::DestroyIcon(icon_);
}

// Takes ownership of h and destroys the previous icon. The size comes from the icon's colour
// image; without one it stays 0 by 0.
void TIcon::SetHandle(win::HICON h) {
    if (h == icon_) return;
    if (icon_) win::DestroyIcon(icon_);
    icon_ = h;
    w_ = h_ = 0;
    plat::gdi::IconParts parts;
    if (h && plat::gdi::GetIconParts(h, &parts) && parts.color) {
        w_ = parts.color->width();
        h_ = parts.color->height();
    }
    Changed();
}

// The caller becomes responsible for destroying the icon. No change event is raised.
win::HICON TIcon::ReleaseHandle() {
    win::HICON h = icon_;
    icon_ = nullptr;
    w_ = h_ = 0;
    return h;
}

void TIcon::Assign(TPersistent* Source) {
    if (auto* i = dynamic_cast<TIcon*>(Source)) {
        if (i == this) return;
        // Each TIcon destroys its own handle, so the icon has to be duplicated; sharing it would
        // destroy it twice. An empty source empties this icon.
        SetHandle(i->icon_ ? win::CopyIcon(i->icon_) : nullptr);
        return;
    }
    TGraphic::Assign(Source);
}

bool TIcon::LoadFromBytes(const uint8_t* data, size_t size, String* error) {
    plat::gdi::IconParts parts;
    std::string err;
    if (!plat::gdi::DecodeIcon(data, size, 32, 32, &parts, &err)) {
        if (error) *error = err;
        return false;
    }
    win::HICON h = plat::gdi::IconFromParts(parts);
    if (!h) return false;
    SetHandle(h);
    return true;
}

void TIcon::LoadFromFile(const String& fileName) {
    std::vector<uint8_t> data;
    if (!readDosFile(fileName, data)) throw EFOpenError("Cannot open file " + fileName);
    if (!LoadFromBytes(data.data(), data.size())) throw EInvalidGraphic("Icon image is not valid");
}

// Builds an .ico file with one 32-bit image in memory: a 6-byte file header, a 16-byte directory
// entry, a 40-byte bitmap header, the colour rows, then the 1-bit mask. The order of the put calls
// is the file layout, so none may be moved.
void TIcon::SaveToFile(const String& fileName) {
    plat::gdi::IconParts parts;
    if (!icon_ || !plat::gdi::GetIconParts(icon_, &parts) || !parts.color)
        throw EInvalidGraphicOperation("Cannot save an empty icon");
    const plat::gdi::Surface& c = *parts.color;
    int w = c.width(), h = c.height();
    // If every alpha byte is zero, the colour image is taken to carry no alpha, and transparency
    // comes from the mask instead. Without this an icon lacking alpha would be written as fully
    // transparent.
    bool hasAlpha = false;
    for (int y = 0; y < h && !hasAlpha; ++y)
        for (int x = 0; x < w; ++x)
            if (c.row(y)[x * 4 + 3]) {
                hasAlpha = true;
                break;
            }
    auto masked = [&](int x, int y) {
        if (!parts.mask) return false;
        return parts.mask->get(x, y) != 0;
    };
    // Mask rows are padded to 32 bits: a width of 48 gives (79 / 32) * 4 = 8 bytes.
    int maskStride = ((w + 31) / 32) * 4;
    uint32_t xorSize = static_cast<uint32_t>(w * 4 * h), andSize = static_cast<uint32_t>(maskStride * h);
    std::vector<uint8_t> out;
    auto put16 = [&](unsigned v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(0);
    put16(1);
    put16(1);
    // The directory stores each side in one byte, where 0 stands for 256.
    out.push_back(static_cast<uint8_t>(w >= 256 ? 0 : w));
    out.push_back(static_cast<uint8_t>(h >= 256 ? 0 : h));
    out.push_back(0);
    out.push_back(0);
    put16(1);
    put16(32);
    // The image size covers the bitmap header and both pixel blocks. For 32 by 32 it is 40 + 4096
    // + 128 = 4264. The offset that follows is 22, the 6 and 16 bytes of the two headers before
    // the image.
    put32(40 + xorSize + andSize);
    put32(22);
    put32(40);
    put32(static_cast<uint32_t>(w));
    // The icon format expects the height doubled, since it counts the colour rows and the mask
    // rows together.
    put32(static_cast<uint32_t>(h * 2));
    put16(1);
    put16(32);
    put32(0);
    put32(xorSize + andSize);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    // Both pixel blocks are written from the last row to the first, as the positive height in the
    // header requires.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = c.row(y) + x * 4;
            out.push_back(p[0]);
            out.push_back(p[1]);
            out.push_back(p[2]);
            out.push_back(hasAlpha ? p[3] : (masked(x, y) ? 0 : 0xFF));
        }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(maskStride), 0);
        for (int x = 0; x < w; ++x) {
            bool transparent = hasAlpha ? c.row(y)[x * 4 + 3] == 0 : masked(x, y);
            // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. A set
            // bit marks a transparent pixel.
            if (transparent) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    if (!writeDosFile(fileName, out)) throw EFCreateError("Cannot create file " + fileName);
}

void TIcon::Draw(TCanvas* canvas, const TRect& r) {
    if (!icon_ || !canvas) return;
    win::DrawIconEx(canvas->Handle(), r.Left, r.Top, icon_, r.Width(), r.Height(), 0, nullptr, win::DI_NORMAL);
}

// ---- TPicture ----------------------------------------------------------------------------
namespace {
struct FileFormat {
    String description;
    TPicture::GraphicFactory make;
};
// Maps a lower-case extension with its dot to a factory. The map is built on first use and never
// freed, so it can be used from other static initialisers and destructors. The raster formats
// share TBitmap because its loader detects the format from the bytes.
std::map<String, FileFormat>& fileFormats() {
    static auto* m = new std::map<String, FileFormat>{
        {".bmp", {"Bitmaps", [] { return static_cast<TGraphic*>(new TBitmap); }}},
        {".png", {"PNG images", [] { return static_cast<TGraphic*>(new TBitmap); }}},
        {".jpg", {"JPEG Image File", [] { return static_cast<TGraphic*>(new TBitmap); }}},
        {".jpeg", {"JPEG Image File", [] { return static_cast<TGraphic*>(new TBitmap); }}},
        {".gif", {"GIF images", [] { return static_cast<TGraphic*>(new TBitmap); }}},
        {".ico", {"Icons", [] { return static_cast<TGraphic*>(new TIcon); }}},
    };
    return *m;
}
}  // namespace

// Normalises the key the way LoadFromFile looks it up, so "TGA" is stored as ".tga". Registering
// an extension again replaces its entry, the built-in ones included.
void TPicture::RegisterFileFormat(const String& ext, const String& description, GraphicFactory make) {
    String e = LowerCase(ext);
    if (!e.empty() && e[0] != '.') e = "." + e;
    fileFormats()[e] = FileFormat{description, std::move(make)};
}

void TPicture::UnregisterFileFormat(const String& ext) {
    String e = LowerCase(ext);
    if (!e.empty() && e[0] != '.') e = "." + e;
    fileFormats().erase(e);
}

TPicture::~TPicture() = default;

void TPicture::changed() {
    if (OnChange) OnChange(this);
}

// Assigning null empties the picture. A picture or a graphic is copied through SetGraphic, so the
// source keeps its own object.
void TPicture::Assign(TPersistent* Source) {
    if (!Source) {
        SetGraphic(nullptr);
        return;
    }
    if (auto* p = dynamic_cast<TPicture*>(Source)) {
        SetGraphic(p->Graphic());
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(g);
        return;
    }
    TPersistent::Assign(Source);
}

// Stores a copy; the caller keeps ownership of g. Bitmaps and icons are supported, and a class
// derived from either is copied as the plain base. For other graphics the exception comes before
// graphic_ is replaced, so the current content survives.
void TPicture::SetGraphic(TGraphic* g) {
    if (g == graphic_.get()) return;
    std::unique_ptr<TGraphic> copy;
    if (g) {
        if (dynamic_cast<TBitmap*>(g)) copy.reset(new TBitmap);
        else if (dynamic_cast<TIcon*>(g)) copy.reset(new TIcon);
        else throw EInvalidGraphic(String("Cannot copy a ") + g->ClassName());
        copy->Assign(g);
        // Hooked up after Assign so that the copying itself raises no event; the single one comes
        // from changed() below.
        copy->OnChange = [this](TObject*) { changed(); };
    }
    graphic_ = std::move(copy);
    changed();
}

// Never returns null: if the picture holds something else, such as an icon, that is discarded and
// replaced by an empty bitmap. The picture owns the result, so the pointer is valid until the
// content is next replaced.
TBitmap* TPicture::Bitmap() {
    auto* b = dynamic_cast<TBitmap*>(graphic_.get());
    if (!b) {
        b = new TBitmap;
        graphic_.reset(b);
        b->OnChange = [this](TObject*) { changed(); };
        changed();
    }
    return b;
}

// The counterpart of Bitmap(): asking for an icon while a bitmap is held throws the bitmap away.
TIcon* TPicture::Icon() {
    auto* i = dynamic_cast<TIcon*>(graphic_.get());
    if (!i) {
        i = new TIcon;
        graphic_.reset(i);
        i->OnChange = [this](TObject*) { changed(); };
        changed();
    }
    return i;
}

// The extension picks the class, and that class reads the file. Loading goes into a separate
// object, so an exception leaves the current graphic in place.
void TPicture::LoadFromFile(const String& fileName) {
    String ext = lowerExt(fileName);
    auto it = fileFormats().find(ext);
    if (it == fileFormats().end()) throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
    std::unique_ptr<TGraphic> g(it->second.make());
    g->LoadFromFile(fileName);
    g->OnChange = [this](TObject*) { changed(); };
    graphic_ = std::move(g);
    changed();
}

// Recognised image extensions other than BMP are encoded from the bitmap's handle, which needs a
// TBitmap with content. BMP and unrecognised names go to the graphic's own SaveToFile, so an icon
// is written as an icon file.
void TPicture::SaveToFile(const String& fileName) {
    if (!graphic_) throw EInvalidGraphicOperation("Cannot save an empty picture");
    plat::gdi::ImageFormat fmt;
    if (plat::gdi::ImageFormatForName(lowerExt(fileName), &fmt) && fmt != plat::gdi::ImageFormat::Bmp) {
        auto* b = dynamic_cast<TBitmap*>(graphic_.get());
        if (!b || b->Empty()) throw EInvalidGraphicOperation("Only a bitmap can be saved as PNG, JPEG or GIF");
        win::DWORD err = 0;
        std::string host = plat::ResolveDosPath(fileName.c_str(), plat::Resolve::Create, &err);
        if (host.empty() || !plat::gdi::SaveBitmap(b->Handle(), host, fmt))
            throw EFCreateError("Cannot create file " + fileName);
        // A new file may have appeared in the host folder, so the index kept for that folder is
        // dropped.
        plat::InvalidateFolderIndex(plat::HostParent(host));
        return;
    }
    graphic_->SaveToFile(fileName);
}

}  // namespace vcl
