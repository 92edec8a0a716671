// GDI of the platform layer: device contexts, drawing objects, raster operations, regions,
// text, device-independent bitmaps, the msimg32 functions and image loading.
#pragma once

#include "win/base.h"

namespace win {

// ---- colours -----------------------------------------------------------------------------
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
// Like CLR_INVALID, this has a non-zero top byte. A plain RGB COLORREF keeps that byte 0, so
// neither value can be mistaken for a real colour.
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;
COLORREF GetNearestColor(HDC dc, COLORREF c);

// ---- structures --------------------------------------------------------------------------
struct RGBQUAD {
    // Blue comes first, the reverse of a COLORREF, whose lowest byte is red. Copying one over the
    // other swaps the two: COLORREF 0x000000FF (red) stored as bytes FF 00 00 00 would read here
    // as pure blue.
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// Both a memory and a file layout: in a BMP file these 40 bytes follow the file header directly,
// so field order and widths must not change.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Positive means the rows run bottom-up, with the first row in memory the lowest on screen;
    // negative means top-down with the absolute value as the height. Code that sizes a buffer must
    // take the absolute value first.
    LONG biHeight;
    WORD biPlanes;
    // Together with biWidth this sets the row stride, which DIBs pad to 4 bytes: ((width * bits +
    // 31) / 32) * 4. At 24 bits and width 5 that is 151 / 32 = 4, times 4 = 16 bytes for 15 bytes
    // of pixels.
    WORD biBitCount;
    DWORD biCompression;
    // May be 0 for BI_RGB, so a reader has to work the size out from stride and height instead of
    // relying on this field.
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // 0 means the full table for the bit depth, such as 256 entries at 8 bits, not an empty one.
    DWORD biClrUsed;
    DWORD biClrImportant;
};
// Holds only while LONG and DWORD are 4 bytes. On a host whose long is 8 bytes, a LONG defined as
// long would break the layout, and this stops the build.
static_assert(sizeof(BITMAPINFOHEADER) == 40);
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
using PBITMAPINFOHEADER = BITMAPINFOHEADER*;

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // First entry of a table that runs on past the struct, so sizeof(BITMAPINFO) is too small for
    // palette images. An 8-bit bitmap needs 40 + 256 * 4 = 1064 bytes. With BI_BITFIELDS three
    // DWORD channel masks start here instead.
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);
using LPBITMAPINFO = BITMAPINFO*;
using PBITMAPINFO = BITMAPINFO*;

#pragma pack(push, 2)
// Needs the 2-byte packing around it: with natural alignment bfSize would move from offset 2 to 4
// and the struct would grow from 14 to 16 bytes, so file headers would be misread.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    // Counted from the start of the file, not from the end of the headers. It is 14 + 40 = 54 for
    // a plain 24-bit file and 54 + 1024 = 1078 for an 8-bit one with a full table.
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);
using LPBITMAPFILEHEADER = BITMAPFILEHEADER*;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    // Pointer-sized, so with 8-byte pointers 4 bytes of padding precede it and the struct takes 32
    // bytes. It is a memory structure only and must not be written to a file as it stands.
    LPVOID bmBits;
};
using LPBITMAP = BITMAP*;
using PBITMAP = BITMAP*;

// Begins with a BITMAP, so a GetObjectA caller that passes only sizeof(BITMAP) gets the same
// leading fields as one that asks for the whole struct.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
    // The sign picks the meaning: negative asks for a character height, positive for a cell height
    // that includes internal leading, 0 for a default. For 9 points at 96 dpi the usual value is
    // -(9 * 96 / 72) = -12.
    LONG lfHeight;
    LONG lfWidth;
    // In tenths of a degree, anticlockwise: 900 turns the text line to run upwards.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    // A pitch in the low two bits ORed with an FF_ family in the high four: FIXED_PITCH |
    // FF_MODERN is 0x31. Mask before comparing either part.
    BYTE lfPitchAndFamily;
    // The terminating NUL counts, leaving 31 bytes for the name, which is 15 characters when each
    // takes two bytes in GBK.
    CHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60);
using LOGFONT = LOGFONTA;
using LPLOGFONTA = LOGFONTA*;
using PLOGFONTA = LOGFONTA*;
using LPLOGFONT = LOGFONTA*;

struct TEXTMETRICA {
    LONG tmHeight;
    // Equals tmAscent + tmDescent. tmExternalLeading is not part of it, so line spacing is the sum
    // of tmHeight and tmExternalLeading.
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    // Bit 0 is set for a variable-pitch font, the opposite of what FIXED_PITCH = 1 means in
    // lfPitchAndFamily, so the two fields can't be tested alike.
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
// Eleven LONGs make 44 bytes and nine BYTEs 53; the last 3 are tail padding.
static_assert(sizeof(TEXTMETRICA) == 56);
using TEXTMETRIC = TEXTMETRICA;
using LPTEXTMETRICA = TEXTMETRICA*;
using LPTEXTMETRIC = TEXTMETRICA*;

struct LOGPEN {
    UINT lopnStyle;
    // A POINT although a pen has one width: x carries it and y is ignored.
    POINT lopnWidth;
    COLORREF lopnColor;
};
static_assert(sizeof(LOGPEN) == 16);
using LPLOGPEN = LOGPEN*;

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Wide enough for a handle, because its meaning follows lbStyle: an HS_ index for BS_HATCHED,
    // a bitmap handle for BS_PATTERN, and ignored for BS_SOLID.
    ULONG_PTR lbHatch;
};
using LPLOGBRUSH = LOGBRUSH*;

struct EXTLOGPEN {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    ULONG_PTR elpHatch;
    DWORD elpNumEntries;
    // Start of an array of elpNumEntries dash and gap lengths, so a pen with more than one entry
    // needs a buffer larger than sizeof(EXTLOGPEN).
    DWORD elpStyleEntry[1];
};

using COLOR16 = USHORT;
struct TRIVERTEX {
    LONG x;
    LONG y;
    // Channels are 16 bits wide. An 8-bit value goes in the high byte, so 0x80 becomes 0x8000;
    // storing 0x80 unshifted gives almost black.
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
};
static_assert(sizeof(TRIVERTEX) == 16);
using PTRIVERTEX = TRIVERTEX*;

// Both members are indexes into the vertex array passed to GradientFill, not coordinates.
struct GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
};
static_assert(sizeof(GRADIENT_RECT) == 8);
struct GRADIENT_TRIANGLE {
    ULONG Vertex1;
    ULONG Vertex2;
    ULONG Vertex3;
};
static_assert(sizeof(GRADIENT_TRIANGLE) == 12);

struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    // Scales the whole source, from 0 for invisible to 255 for no extra scaling, and applies on
    // top of per-pixel alpha.
    BYTE SourceConstantAlpha;
    // AC_SRC_ALPHA expects a 32-bit source with colour channels already multiplied by alpha: red
    // 200 at alpha 128 is stored as 200 * 128 / 255 = 100. Unmultiplied pixels come out too
    // bright.
    BYTE AlphaFormat;
};
static_assert(sizeof(BLENDFUNCTION) == 4);

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    // When hbmColor is null the icon is monochrome and this bitmap is twice the icon's height, the
    // AND mask above the XOR mask: a 32x32 icon has a 32x64 mask.
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
using PICONINFO = ICONINFO*;

struct DRAWTEXTPARAMS {
    UINT cbSize;
    int iTabLength;
    int iLeftMargin;
    int iRightMargin;
    UINT uiLengthDrawn;
};
using LPDRAWTEXTPARAMS = DRAWTEXTPARAMS*;

// ---- constants ---------------------------------------------------------------------------
// object types
constexpr DWORD OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_METADC = 4, OBJ_PAL = 5, OBJ_FONT = 6,
                OBJ_BITMAP = 7, OBJ_REGION = 8, OBJ_METAFILE = 9, OBJ_MEMDC = 10, OBJ_EXTPEN = 11;

// stock objects
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
              OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12, SYSTEM_FONT = 13,
              DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15, SYSTEM_FIXED_FONT = 16,
              DEFAULT_GUI_FONT = 17, DC_BRUSH = 18, DC_PEN = 19;

// pens
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_ALTERNATE = 8, PS_STYLE_MASK = 0x0F;
// ExtCreatePen takes one value from each PS_ group ORed together: PS_GEOMETRIC | PS_DASH |
// PS_ENDCAP_FLAT is 0x10201. Each first choice is 0, so apply the group's mask and compare;
// testing for PS_ENDCAP_ROUND with & always gives 0.
constexpr int PS_ENDCAP_ROUND = 0, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200,
              PS_ENDCAP_MASK = 0xF00;
constexpr int PS_JOIN_ROUND = 0, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000;
constexpr int PS_COSMETIC = 0, PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000;

// brushes
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3,
               BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;

// binary raster operations (ROP2)
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4,
              R2_MASKPENNOT = 5, R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9,
              R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12, R2_COPYPEN = 13,
              R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

// ternary raster operations
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062,
                NOMIRRORBITMAP = 0x80000000, CAPTUREBLT = 0x40000000;

// background modes, fill modes, stretch modes, map modes
constexpr int TRANSPARENT = 1, OPAQUE = 2;
// These differ where a polygon crosses itself: ALTERNATE leaves the centre of a five-pointed star
// empty, WINDING fills it.
constexpr int ALTERNATE = 1, WINDING = 2;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4,
              STRETCH_ANDSCANS = 1, STRETCH_ORSCANS = 2, STRETCH_DELETESCANS = 3, STRETCH_HALFTONE = 4;
// One logical unit is one pixel and y grows downwards.
constexpr int MM_TEXT = 1;

// text alignment
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
               TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24, TA_RTLREADING = 256;
// All bits set, because 0 is a valid SetTextAlign result: TA_LEFT | TA_TOP.
constexpr UINT GDI_ERROR = 0xFFFFFFFFu;

// ExtTextOut options
constexpr UINT ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004, ETO_GLYPH_INDEX = 0x0010;

// fonts
constexpr int FW_DONTCARE = 0, FW_THIN = 100, FW_EXTRALIGHT = 200, FW_LIGHT = 300, FW_NORMAL = 400,
              FW_REGULAR = 400, FW_MEDIUM = 500, FW_SEMIBOLD = 600, FW_DEMIBOLD = 600, FW_BOLD = 700,
              FW_EXTRABOLD = 800, FW_HEAVY = 900, FW_BLACK = 900;
constexpr BYTE ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, GB2312_CHARSET = 134,
               CHINESEBIG5_CHARSET = 136, OEM_CHARSET = 255;
constexpr BYTE OUT_DEFAULT_PRECIS = 0, OUT_STRING_PRECIS = 1, OUT_CHARACTER_PRECIS = 2,
               OUT_STROKE_PRECIS = 3, OUT_TT_PRECIS = 4, OUT_DEVICE_PRECIS = 5, OUT_RASTER_PRECIS = 6,
               OUT_TT_ONLY_PRECIS = 7, OUT_OUTLINE_PRECIS = 8;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0, CLIP_CHARACTER_PRECIS = 1, CLIP_STROKE_PRECIS = 2;
constexpr BYTE DEFAULT_QUALITY = 0, DRAFT_QUALITY = 1, PROOF_QUALITY = 2, NONANTIALIASED_QUALITY = 3,
               ANTIALIASED_QUALITY = 4, CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30,
               FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50;

// DrawText
constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
               DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
               DT_TABSTOP = 0x80, DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400,
               DT_NOPREFIX = 0x800, DT_INTERNAL = 0x1000, DT_EDITCONTROL = 0x2000,
               DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000,
               DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000, DT_NOFULLWIDTHCHARBREAK = 0x80000,
               DT_HIDEPREFIX = 0x100000, DT_PREFIXONLY = 0x200000;

// regions
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
// Failure is 0 while an empty region is NULLREGION, 1. A plain truth test therefore detects
// errors, not emptiness.
constexpr int RGN_ERROR = 0, ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;

// flood fill
constexpr UINT FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1;

// DIBs
constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
// With DIB_PAL_COLORS the colour table holds 16-bit palette indexes instead of RGBQUADs, so the
// table is half the size.
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
constexpr DWORD CBM_INIT = 4;

// device caps
constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14,
              NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90,
              PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;

// msimg32
constexpr BYTE AC_SRC_OVER = 0, AC_SRC_ALPHA = 1;
// The mode also fixes the mesh element type: GRADIENT_RECT for the first two, GRADIENT_TRIANGLE
// for the last.
constexpr ULONG GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1, GRADIENT_FILL_TRIANGLE = 2;

// DrawEdge
constexpr UINT BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
               BDR_OUTER = 0x3, BDR_INNER = 0xC;
// Each edge pairs one outer with one inner bit. Etched is sunken outside and raised inside, 0x2 |
// 0x4 = 0x6; bump is the reverse, 0x1 | 0x8 = 0x9.
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER, EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
               EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER, EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_TOPLEFT = 0x3,
               BF_TOPRIGHT = 0x6, BF_BOTTOMLEFT = 0x9, BF_BOTTOMRIGHT = 0xC, BF_RECT = 0xF,
               BF_DIAGONAL = 0x10, BF_MIDDLE = 0x800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000,
               BF_FLAT = 0x4000, BF_MONO = 0x8000;

// DrawFrameControl
constexpr UINT DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4;
// The low values depend on the DFC_ type, and DFCS_BUTTONCHECK is 0, so a check box is the absence
// of the other button kinds and can't be tested for with &.
constexpr UINT DFCS_BUTTONCHECK = 0x0000, DFCS_BUTTONRADIO = 0x0004, DFCS_BUTTON3STATE = 0x0008,
               DFCS_BUTTONPUSH = 0x0010, DFCS_INACTIVE = 0x0100, DFCS_PUSHED = 0x0200,
               DFCS_CHECKED = 0x0400, DFCS_FLAT = 0x4000, DFCS_MONO = 0x8000;

// images
constexpr UINT IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0, LR_MONOCHROME = 0x1, LR_LOADFROMFILE = 0x10,
               LR_LOADTRANSPARENT = 0x20, LR_DEFAULTSIZE = 0x40, LR_CREATEDIBSECTION = 0x2000,
               LR_SHARED = 0x8000;
constexpr UINT DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3, DI_COMPAT = 4, DI_DEFAULTSIZE = 8;

// system colours (the table lives in the windowing layer; these are the indices)
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2,
              COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6,
              COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10,
              COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13,
              COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_3DFACE = 15, COLOR_BTNSHADOW = 16,
              COLOR_3DSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
              COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20, COLOR_3DHIGHLIGHT = 20,
              COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
              COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27,
              COLOR_GRADIENTINACTIVECAPTION = 28, COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30;

// ---- device contexts ---------------------------------------------------------------------
HDC CreateCompatibleDC(HDC dc);
// "DISPLAY" gives a screen-compatible memory DC; "PDF"/"WINSPOOL" go to the printer module.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devmode);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);
// A positive value is a level returned by SaveDC, a negative one counts back from the newest, so
// -1 undoes the last save. Levels saved after the restored one are dropped too.
BOOL RestoreDC(HDC dc, int saved);
int GetDeviceCaps(HDC dc, int index);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL GdiFlush();
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC dc, LPPOINT pt);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
// In MM_TEXT a device point is logical - window origin + viewport origin. With window origin 10
// and viewport origin 100, logical x 15 lands on 15 - 10 + 100 = 105. Raising the window origin
// thus moves drawing left, while raising the viewport origin moves it right.
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetWindowOrgEx(HDC dc, LPPOINT pt);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT old);
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
// Converts the n points in place with the DC's current origins, so it must run before those are
// changed or restored.
BOOL DPtoLP(HDC dc, LPPOINT pts, int n);
BOOL LPtoDP(HDC dc, LPPOINT pts, int n);

// ---- objects -----------------------------------------------------------------------------
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
// An object must be selected out of its DC before it is deleted; callers keep the handle
// SelectObject returned and put it back first.
BOOL DeleteObject(HGDIOBJ obj);
// The result is a byte count, 0 on failure. How much fits depends on the object type, so callers
// size the buffer to the struct they expect, such as LOGFONTA for a font.
int GetObjectA(HGDIOBJ obj, int size, LPVOID out);
inline int GetObject(HGDIOBJ obj, int size, LPVOID out) { return GetObjectA(obj, size, out); }
DWORD GetObjectType(HGDIOBJ obj);
HGDIOBJ GetStockObject(int index);
BOOL UnrealizeObject(HGDIOBJ obj);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bmp);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetBrushOrgEx(HDC dc, LPPOINT pt);
// Shows only while the stock DC_PEN is selected; other pens keep their own colour. Returns the
// previous colour, or CLR_INVALID on failure.
COLORREF SetDCPenColor(HDC dc, COLORREF c);
COLORREF SetDCBrushColor(HDC dc, COLORREF c);
COLORREF GetDCPenColor(HDC dc);
COLORREF GetDCBrushColor(HDC dc);

// ---- modes -------------------------------------------------------------------------------
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
// TA_CENTER (6) contains the TA_RIGHT bit (2) and TA_BASELINE (24) contains TA_BOTTOM (8). Code
// reading the alignment back has to compare the masked group, or centred text passes as
// right-aligned.
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetTextCharacterExtra(HDC dc, int extra);
int GetTextCharacterExtra(HDC dc);

// ---- lines and shapes ----------------------------------------------------------------------
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT pt);
// Draws from the current position up to, but not including, the end point, then makes that point
// current. A closed outline still joins up because each segment starts on the pixel the last one
// left out.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* pts, int n);
BOOL PolylineTo(HDC dc, const POINT* pts, DWORD n);
BOOL PolyPolyline(HDC dc, const POINT* pts, const DWORD* counts, DWORD polys);
// The right and bottom edges are exclusive: 0, 0, 10, 10 covers pixels 0 to 9 each way. The
// outline uses the selected pen and the inside the selected brush.
BOOL Rectangle(HDC dc, int l, int t, int r, int b);
BOOL RoundRect(HDC dc, int l, int t, int r, int b, int w, int h);
BOOL Ellipse(HDC dc, int l, int t, int r, int b);
BOOL Polygon(HDC dc, const POINT* pts, int n);
// The counts are INT here but DWORD in PolyPolyline, so one array type can't serve both calls. pts
// holds all polygons end to end and needs as many points as the counts add up to.
BOOL PolyPolygon(HDC dc, const POINT* pts, const INT* counts, int polys);
int FillRect(HDC dc, const RECT* rc, HBRUSH br);
int FrameRect(HDC dc, const RECT* rc, HBRUSH br);
BOOL InvertRect(HDC dc, const RECT* rc);
// Drawn by XOR, so a second call with the same rectangle erases it. Calls must pair up exactly, or
// a stray frame stays behind.
BOOL DrawFocusRect(HDC dc, const RECT* rc);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF c);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF c);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF c, UINT type);
BOOL FloodFill(HDC dc, int x, int y, COLORREF border);
// rc is not const: with BF_ADJUST it is shrunk to the area inside the edge.
BOOL DrawEdge(HDC dc, LPRECT rc, UINT edge, UINT flags);
BOOL DrawFrameControl(HDC dc, LPRECT rc, UINT type, UINT state);

// ---- regions and clipping ------------------------------------------------------------------
HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreateRectRgnIndirect(const RECT* rc);
HRGN CreateEllipticRgn(int l, int t, int r, int b);
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h);
HRGN CreatePolygonRgn(const POINT* pts, int n, int mode);
BOOL SetRectRgn(HRGN rgn, int l, int t, int r, int b);
// dst must already be a valid region, whose old contents are replaced; it may be the same as a or
// b. RGN_DIFF gives a minus b, and RGN_COPY uses a alone.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
BOOL EqualRgn(HRGN a, HRGN b);
int OffsetRgn(HRGN rgn, int dx, int dy);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rc);
int GetRgnBox(HRGN rgn, LPRECT rc);
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH br);
BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH br, int w, int h);
BOOL InvertRgn(HDC dc, HRGN rgn);
BOOL PaintRgn(HDC dc, HRGN rgn);
// The DC works on a copy, so the caller still owns rgn and deletes it. A null rgn removes the
// clipping. The coordinates are device units and the origins don't shift them.
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int ExcludeClipRect(HDC dc, int l, int t, int r, int b);
int IntersectClipRect(HDC dc, int l, int t, int r, int b);
int OffsetClipRgn(HDC dc, int dx, int dy);
int GetClipBox(HDC dc, LPRECT rc);
// Returns 1 with a copy in rgn, 0 when the DC has no clip region and -1 on error. rgn must exist
// beforehand and is left alone on 0.
int GetClipRgn(HDC dc, HRGN rgn);
BOOL RectVisible(HDC dc, const RECT* rc);
BOOL PtVisible(HDC dc, int x, int y);

// ---- blits and msimg32 -----------------------------------------------------------------------
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                    UINT keyColor);
BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend);
// nMesh counts mesh elements, not bytes or vertices, and mesh is untyped, so a mode that doesn't
// match the array makes it read with the wrong element size.
BOOL GradientFill(HDC dc, PTRIVERTEX verts, ULONG nVerts, PVOID mesh, ULONG nMesh, ULONG mode);

// ---- bitmaps and DIBs ------------------------------------------------------------------------
HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h);
// Rows in bits are padded to 2 bytes, not 4 as in a DIB: a 1-bit row 10 pixels wide takes 2 bytes
// here and 4 in a DIB.
HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits);
// bits receives a pointer to pixel memory that goes away with the bitmap. Call GdiFlush before
// touching it directly after drawing, so pending GDI output has landed.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// The bits and bmi are used only when init has CBM_INIT; otherwise the pixels start undefined.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* bih, DWORD init, const void* bits,
                       const BITMAPINFO* bmi, UINT usage);
// Usually called twice: with null bits to fill in the header, then with a buffer of that size. bmp
// must not be selected into a DC, and bmi needs room for the colour table at 8 bits or fewer.
int GetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO bmi, UINT usage);
int SetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
              UINT usage);
int StretchDIBits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* bmi, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* bmi, UINT usage);
LONG GetBitmapBits(HBITMAP bmp, LONG size, LPVOID bits);
LONG SetBitmapBits(HBITMAP bmp, DWORD size, const void* bits);
BOOL GetBitmapDimensionEx(HBITMAP bmp, LPSIZE size);

// ---- icons and image files -------------------------------------------------------------------
// Loads a .bmp, .ico or .cur file (LR_LOADFROMFILE); IMAGE_BITMAP also reads PNG, JPEG and
// GIF files.
HANDLE LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags);
inline HANDLE LoadImage(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    return LoadImageA(inst, name, type, cx, cy, flags);
}
// The converter of the screen capture's export: a 1-, 4-, 8- or 24-bit BMP (DOS path) to a
// PNG, JPEG or GIF chosen by the output extension (.png, .jpg/.jpeg, .gif, any case). FALSE
// and no output file for anything else.
BOOL ConvertImageFile(LPCSTR bmpPath, LPCSTR outPath);
HICON CreateIconIndirect(PICONINFO info);
// Both bitmaps in info are new copies that the caller must delete, or every call leaks two
// handles.
BOOL GetIconInfo(HICON icon, PICONINFO info);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DestroyIcon(HICON icon);
HICON CopyIcon(HICON icon);

// ---- fonts and text --------------------------------------------------------------------------
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
inline HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                        DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    return CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                       charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face);
}
HFONT CreateFontIndirectA(const LOGFONTA* lf);
inline HFONT CreateFontIndirect(const LOGFONTA* lf) { return CreateFontIndirectA(lf); }
BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA tm);
inline BOOL GetTextMetrics(HDC dc, LPTEXTMETRICA tm) { return GetTextMetricsA(dc, tm); }
int GetTextFaceA(HDC dc, int size, LPSTR face);
inline int GetTextFace(HDC dc, int size, LPSTR face) { return GetTextFaceA(dc, size, face); }

struct ENUMLOGFONTEXA {
    // Must stay first: the enumeration callback is handed a LOGFONTA pointer, and callbacks cast
    // it to this struct to reach the full name and style.
    LOGFONTA elfLogFont;
    BYTE elfFullName[64];
    BYTE elfStyle[32];
    BYTE elfScript[32];
};
using FONTENUMPROCA = int (*)(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM);
// The callback returns non-zero to go on and 0 to stop, and its last value becomes the result
// here. lf filters by lfCharSet and lfFaceName; an empty face name lists all families.
int EnumFontFamiliesExA(HDC dc, LPLOGFONTA lf, FONTENUMPROCA proc, LPARAM lp, DWORD flags);
constexpr DWORD TRUETYPE_FONTTYPE = 4;

// n counts bytes, so two double-byte GBK characters need 4, while TextOutW counts the same text as
// 2 units. An n that cuts a pair in half leaves a lone lead byte.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR s, int n);
inline BOOL TextOut(HDC dc, int x, int y, LPCSTR s, int n) { return TextOutA(dc, x, y, s, n); }
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR s, int n);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rc, LPCSTR s, UINT n, const INT* dx);
inline BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rc, LPCSTR s, UINT n, const INT* dx) {
    return ExtTextOutA(dc, x, y, options, rc, s, n, dx);
}
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rc, LPCWSTR s, UINT n, const INT* dx);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR s, int n, LPSIZE size);
inline BOOL GetTextExtentPoint32(HDC dc, LPCSTR s, int n, LPSIZE size) {
    return GetTextExtentPoint32A(dc, s, n, size);
}
inline BOOL GetTextExtentPointA(HDC dc, LPCSTR s, int n, LPSIZE size) { return GetTextExtentPoint32A(dc, s, n, size); }
inline BOOL GetTextExtentPoint(HDC dc, LPCSTR s, int n, LPSIZE size) { return GetTextExtentPoint32A(dc, s, n, size); }
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR s, int n, LPSIZE size);
// fit receives how many bytes stay within maxExtent. dx receives running totals from the start of
// the string, not single widths, and needs room for n entries.
BOOL GetTextExtentExPointA(HDC dc, LPCSTR s, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE size);
inline BOOL GetTextExtentExPoint(HDC dc, LPCSTR s, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
    return GetTextExtentExPointA(dc, s, n, maxExtent, fit, dx, size);
}
// Both ends are included, so widths needs last - first + 1 entries: 0x20 to 0x7E fills 95.
BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, LPINT widths);
inline BOOL GetCharWidthA(HDC dc, UINT first, UINT last, LPINT widths) { return GetCharWidth32A(dc, first, last, widths); }
inline BOOL GetCharWidth(HDC dc, UINT first, UINT last, LPINT widths) { return GetCharWidth32A(dc, first, last, widths); }

// An n of -1 means s ends in a NUL. With DT_CALCRECT nothing is drawn and rc is resized to the
// text, so measuring and drawing take two calls, the second without that flag.
int DrawTextA(HDC dc, LPCSTR s, int n, LPRECT rc, UINT format);
inline int DrawText(HDC dc, LPCSTR s, int n, LPRECT rc, UINT format) { return DrawTextA(dc, s, n, rc, format); }
int DrawTextW(HDC dc, LPCWSTR s, int n, LPRECT rc, UINT format);
// s is writable because DT_MODIFYSTRING stores the shortened text with its ellipsis back into it;
// that can add up to four characters, so the buffer needs the spare room.
int DrawTextExA(HDC dc, LPSTR s, int n, LPRECT rc, UINT format, LPDRAWTEXTPARAMS params);
inline int DrawTextEx(HDC dc, LPSTR s, int n, LPRECT rc, UINT format, LPDRAWTEXTPARAMS params) {
    return DrawTextExA(dc, s, n, rc, format, params);
}

}  // namespace win
