// Graphics: colours, fonts, pens, brushes, the canvas, bitmaps, icons and pictures, over the
// layer's GDI.
#pragma once

#include <map>
#include <memory>

#include "vcl/classes.h"
#include "win/gdi.h"

namespace vcl {

// ---- colours -----------------------------------------------------------------------------
// A COLORREF, or 0x800000nn for system colour nn.
using TColor = int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The COLORREF of a colour (system colours looked up now).
win::COLORREF ColorToRGB(TColor c);

// ---- graphics objects --------------------------------------------------------------------
class TGraphicsObject : public TPersistent {
public:
    const char* ClassName() const override { return "TGraphicsObject"; }
    TNotifyEvent OnChange;

protected:
    virtual void Changed();
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = Set<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = win::BYTE;

// Size is in points at 96 dpi: Height = -Size * 96 / 72 (Size 9 is Height -12). The handle is
// made when first asked for and remade after a change.
class TFont : public TGraphicsObject {
public:
    TFont();
    ~TFont() override;
    const char* ClassName() const override { return "TFont"; }
    void Assign(TPersistent* Source) override;

    win::HFONT Handle();
    void SetHandle(win::HFONT h);
    String Name() const { return name_; }
    void SetName(const String& v);
    int Size() const;
    void SetSize(int v);
    int Height() const { return height_; }
    void SetHeight(int v);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles v);
    TColor Color() const { return color_; }
    void SetColor(TColor v);
    TFontCharset Charset() const { return charset_; }
    void SetCharset(TFontCharset v);
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch v);
    int PixelsPerInch = 96;

private:
    void freeHandle();
    String name_;
    int height_ = -12;
    TFontStyles style_;
    TColor color_ = clWindowText;
    TFontCharset charset_ = 1;
    TFontPitch pitch_ = fpDefault;
    win::HFONT handle_ = nullptr;
    bool ownHandle_ = false;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
                pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor };

class TPen : public TGraphicsObject {
public:
    TPen() = default;
    ~TPen() override;
    const char* ClassName() const override { return "TPen"; }
    void Assign(TPersistent* Source) override;
    win::HPEN Handle();
    TColor Color() const { return color_; }
    void SetColor(TColor v);
    int Width() const { return width_; }
    void SetWidth(int v);
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle v);
    TPenMode Mode() const { return mode_; }
    void SetMode(TPenMode v);
    // The ROP2 code of Mode.
    int Rop2() const;

private:
    void freeHandle();
    TColor color_ = clBlack;
    int width_ = 1;
    TPenStyle style_ = psSolid;
    TPenMode mode_ = pmCopy;
    win::HPEN handle_ = nullptr;
};

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TBitmap;

class TBrush : public TGraphicsObject {
public:
    TBrush() = default;
    ~TBrush() override;
    const char* ClassName() const override { return "TBrush"; }
    void Assign(TPersistent* Source) override;
    win::HBRUSH Handle();
    TColor Color() const { return color_; }
    void SetColor(TColor v);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle v);
    // A pattern bitmap (not owned); null for none.
    TBitmap* Bitmap() const { return bitmap_; }
    void SetBitmap(TBitmap* b);

private:
    void freeHandle();
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
    TBitmap* bitmap_ = nullptr;
    win::HBRUSH handle_ = nullptr;
};

// ---- canvas ------------------------------------------------------------------------------
class TGraphic;

enum TFillStyle { fsSurface, fsBorder };
using TCopyMode = win::DWORD;
constexpr TCopyMode cmSrcCopy = 0x00CC0020, cmSrcPaint = 0x00EE0086, cmSrcAnd = 0x008800C6,
                    cmSrcInvert = 0x00660046, cmSrcErase = 0x00440328, cmNotSrcCopy = 0x00330008,
                    cmNotSrcErase = 0x001100A6, cmMergeCopy = 0x00C000CA, cmMergePaint = 0x00BB0226,
                    cmPatCopy = 0x00F00021, cmPatPaint = 0x00FB0A09, cmPatInvert = 0x005A0049,
                    cmDstInvert = 0x00550009, cmBlackness = 0x00000042, cmWhiteness = 0x00FF0062;

// A drawing surface over a DC. A canvas either owns a way to make its DC (controls, bitmaps)
// or wraps one given to it (SetHandle). Pen, brush and font are selected as they are needed
// and again after each change.
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    const char* ClassName() const override { return "TCanvas"; }

    win::HDC Handle();
    void SetHandle(win::HDC dc);
    bool HandleAllocated() const { return dc_ != nullptr; }
    TPen* Pen() const { return pen_.get(); }
    TBrush* Brush() const { return brush_.get(); }
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* f) { font_->Assign(f); }
    TPoint PenPos();
    void SetPenPos(const TPoint& p);
    TCopyMode CopyMode = cmSrcCopy;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int l, int t, int r, int b);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void RoundRect(int l, int t, int r, int b, int w, int h);
    void Ellipse(int l, int t, int r, int b);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    // count is the number of points.
    void Polygon(const TPoint* pts, int count);
    void Polyline(const TPoint* pts, int count);
    void Polygon(std::initializer_list<TPoint> pts) { Polygon(pts.begin(), static_cast<int>(pts.size())); }
    void Polyline(std::initializer_list<TPoint> pts) { Polyline(pts.begin(), static_cast<int>(pts.size())); }
    void TextOut(int x, int y, const String& text);
    // Text clipped to r and drawn at (x, y); the brush fills r first unless it is bsClear.
    void TextRect(const TRect& r, int x, int y, const String& text);
    int TextWidth(const String& text);
    int TextHeight(const String& text);
    win::SIZE TextExtent(const String& text);
    void Draw(int x, int y, TGraphic* g);
    void StretchDraw(const TRect& r, TGraphic* g);
    void CopyRect(const TRect& dest, TCanvas* src, const TRect& source);
    TColor Pixels(int x, int y);
    void SetPixels(int x, int y, TColor c);
    void DrawFocusRect(const TRect& r);
    void FloodFill(int x, int y, TColor c, TFillStyle style);
    TRect ClipRect();
    void Lock() { ++lockCount_; }
    void Unlock() {
        if (lockCount_ > 0) --lockCount_;
    }
    int LockCount() const { return lockCount_; }
    // Takes pen, brush and font out of the DC (they are selected again when next needed).
    void Refresh();

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    // Makes the DC when Handle is asked for and there is none.
    virtual void CreateHandle() {}
    void Changing();
    void Changed();
    void requireHandle();
    void requirePen();
    void requireBrush();
    void requireFont();
    void deselect();

    win::HDC dc_ = nullptr;

private:
    std::unique_ptr<TPen> pen_;
    std::unique_ptr<TBrush> brush_;
    std::unique_ptr<TFont> font_;
    bool penValid_ = false, brushValid_ = false, fontValid_ = false;
    win::HGDIOBJ oldPen_ = nullptr, oldBrush_ = nullptr, oldFont_ = nullptr;
    int lockCount_ = 0;
};

// ---- graphics ----------------------------------------------------------------------------
class TGraphic : public TPersistent {
public:
    const char* ClassName() const override { return "TGraphic"; }
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int v) = 0;
    virtual void SetHeight(int v) = 0;
    // DOS paths; EInvalidGraphic / EFOpenError / EFCreateError on failure.
    virtual void LoadFromFile(const String& fileName) = 0;
    virtual void SaveToFile(const String& fileName) = 0;
    bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool v);
    bool Modified = false;
    TNotifyEvent OnChange;

    // Draws the graphic into r of canvas (what TCanvas::Draw and StretchDraw call).
    virtual void Draw(TCanvas* canvas, const TRect& r) = 0;

protected:
    virtual void Changed();
    bool transparent_ = false;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

class TBitmapCanvas;

// A bitmap held as a bottom-up DIB section (32 bits for pfDevice and pf32bit, 24 for pf24bit,
// 1 for pf1bit; pf8bit and other formats are kept in 24 bits and report pf24bit). ScanLine(y)
// points at row y of the DIB.
class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    const char* ClassName() const override { return "TBitmap"; }
    void Assign(TPersistent* Source) override;

    bool Empty() const override { return !bmp_; }
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    void SetWidth(int v) override { SetSize(v, h_); }
    void SetHeight(int v) override { SetSize(w_, v); }
    void SetSize(int w, int h);
    TPixelFormat PixelFormat() const { return format_; }
    void SetPixelFormat(TPixelFormat f);
    TCanvas* Canvas();
    win::HBITMAP Handle();
    void SetHandle(win::HBITMAP h);
    // Hands the bitmap to the caller and leaves this one empty.
    win::HBITMAP ReleaseHandle();
    void* ScanLine(int row);
    void LoadFromFile(const String& fileName) override;
    // Always BMP (24 bits per pixel, or 1 for pf1bit).
    void SaveToFile(const String& fileName) override;
    // Decodes BMP or PNG bytes.
    bool LoadFromBytes(const uint8_t* data, size_t size, String* error = nullptr);
    void Draw(TCanvas* canvas, const TRect& r) override;
    void Dormant() {}
    void FreeImage() {}

    // Colour treated as transparent when Transparent is set: the bottom-left pixel in
    // tmAuto, TransparentColor itself in tmFixed.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor c);
    TTransparentMode TransparentMode = tmAuto;

private:
    friend class TBitmapCanvas;
    void makeBitmap(int w, int h, TPixelFormat f, bool keep);
    void freeAll();
    win::HBITMAP bmp_ = nullptr;
    uint8_t* bits_ = nullptr;
    int w_ = 0, h_ = 0;
    int stride_ = 0;
    TPixelFormat format_ = pfDevice;
    TColor transparentColor_ = clDefault;
    std::unique_ptr<TBitmapCanvas> canvas_;
};

// An icon (.ico files: the entry nearest 32 x 32 unless the icon is given a size).
class TIcon : public TGraphic {
public:
    TIcon() = default;
    ~TIcon() override;
    const char* ClassName() const override { return "TIcon"; }
    void Assign(TPersistent* Source) override;
    bool Empty() const override { return !icon_; }
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    void SetWidth(int v) override { w_ = v; }
    void SetHeight(int v) override { h_ = v; }
    win::HICON Handle() const { return icon_; }
    // Takes ownership of h.
    void SetHandle(win::HICON h);
    win::HICON ReleaseHandle();
    void LoadFromFile(const String& fileName) override;
    // A one-image 32-bit .ico file.
    void SaveToFile(const String& fileName) override;
    bool LoadFromBytes(const uint8_t* data, size_t size, String* error = nullptr);
    void Draw(TCanvas* canvas, const TRect& r) override;

private:
    win::HICON icon_ = nullptr;
    int w_ = 0, h_ = 0;
};

// Holds one graphic: a TBitmap for .bmp and .png, a TIcon for .ico, or what a registered
// file format makes (the JPEG reader registers ".jpg" when it is linked).
class TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override;
    const char* ClassName() const override { return "TPicture"; }
    void Assign(TPersistent* Source) override;

    TGraphic* Graphic() const { return graphic_.get(); }
    // Takes a copy of g (null empties the picture).
    void SetGraphic(TGraphic* g);
    // The graphic as a bitmap; a new empty bitmap replaces any other graphic.
    TBitmap* Bitmap();
    TIcon* Icon();
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }
    // By extension; EInvalidGraphic "Unknown picture file extension (.xyz)" for others.
    void LoadFromFile(const String& fileName);
    // By extension of fileName: .png writes PNG; otherwise the graphic's own format.
    void SaveToFile(const String& fileName);
    TNotifyEvent OnChange;

    using GraphicFactory = std::function<TGraphic*()>;
    static void RegisterFileFormat(const String& ext, const String& description, GraphicFactory make);
    static void UnregisterFileFormat(const String& ext);

private:
    void changed();
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace vcl
