// Printing a chart view: the window as painted, in black and white, stretched onto one page
// under a copyright header, turned a quarter when the window and the page differ in shape.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "charts/view/drawview.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "vcl/dialogs.h"
#include "vcl/printers.h"
#include "views/pagemanager.h"
#include "public/printoutput.h"
#include "views/report.h"
#include "views/reportdraw.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

constexpr const char kDrawPrintNoResources[] = "系统资源不足，打印失败。  ";
constexpr const char kDrawPrintFailed[] = "准备打印时出现错误。  ";
constexpr const char kDrawPrintTitle[] = "错误";

// Carries no data; its type alone lets Print tell a shortage of resources from other exceptions
// and choose the message.
struct DrawPrintNoResources {};

// The chart's background colours print white, everything drawn on them black.
bool DrawPrintWhite(uint32_t colour) {
    if (colour == win::CLR_INVALID) return true;
    // Colours are compared exactly, so a shade even slightly off these slots prints black.
    for (int slot : {0, 16, 33, 62, 63})
        if (colour == (SystemColorTable[slot] & 0xFFFFFFu)) return true;
    return colour == (win::GetSysColor(win::COLOR_BTNFACE) & 0xFFFFFFu);
}

// "(C) <year> <owner>", the owner from Setting.ini [Print] Owner, at most 127 bytes cut on a
// character boundary.
std::string DrawPrintHeader(int year) {
    const std::string owner = ConfigureMgr::GetInstance()->GetString(4, "Print", "Owner", "zorq");
    std::string text = "(C) " + std::to_string(year) + " " + owner;
    // GbkCutLength gives the length to keep, so a two-byte character at the limit is dropped whole
    // rather than halved.
    text.resize(GbkCutLength(text, 127));
    return text;
}

}  // namespace

void TDrawView::prtClick(vcl::TObject*) { Print(); }

void TDrawView::Print() {
    if (!HandleAllocated()) return;
    // Kept in a local so that it can still be tested and used after a message loop without
    // reaching into this object.
    const win::HWND self = Handle();
    {
        bool chosen;
        {
            // The main window's print dialog when it offers one (the boards' too), else our own.
            ModalDialogScope modal;
            if (BoardServices().printDialog) {
                chosen = BoardServices().printDialog();
            } else {
                vcl::TPrintDialog dialog(nullptr);
                chosen = dialog.Execute();
            }
        }
        // The dialog's loop may have replaced the pane meanwhile.
        if (!chosen || !win::IsWindow(self)) return;
    }
    win::RECT wr{};
    // The whole window with its border, matching PRF_NONCLIENT in the capture; with the client
    // size alone the picture would be cut off.
    win::GetWindowRect(Handle(), &wr);
    const int a = wr.right - wr.left, b = wr.bottom - wr.top;
    // The window painted for the capture (the cross-hair and hover marks left out).
    PrintMode = 3;
    win::RedrawWindow(Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    PrintMode = 2;

    vcl::TPrinter* printer = vcl::Printer();
    win::HDC mem = nullptr, pictureDc = nullptr;
    win::HBITMAP shot = nullptr, picture = nullptr;
    win::HPEN black = nullptr;
    win::HFONT font = nullptr;
    const char* failure = nullptr;
    try {
        // Thrown inside the try, not returned, so that the clean-up, the reset of PrintMode and
        // the message below still happen.
        if (a <= 0 || b <= 0) throw DrawPrintNoResources{};
        printer->FileName = DefaultPrintOutput();
        printer->BeginDoc();
        win::HDC pdc = printer->Canvas()->Handle();
        if (!pdc) throw DrawPrintNoResources{};
        const PrintLayout L = ComputePrintLayout(printer->PageWidth(), printer->PageHeight(), a, b);
        if (L.width <= 0 || L.height <= 0) throw DrawPrintNoResources{};
        black = win::CreatePen(win::PS_SOLID, 1, 0);
        const win::HGDIOBJ oldPen = win::SelectObject(pdc, black);

        win::LOGFONTA lf{};
        lf.lfHeight = 48;
        lf.lfWeight = win::FW_NORMAL;
        lf.lfCharSet = win::DEFAULT_CHARSET;
        lf.lfPitchAndFamily = win::FF_SWISS;
        std::strcpy(lf.lfFaceName, "宋体");
        font = win::CreateFontIndirectA(&lf);
        const win::HGDIOBJ oldFont = win::SelectObject(pdc, font);
        const time_t now = time(nullptr);
        struct tm local{};
        localtime_r(&now, &local);
        const std::string header = DrawPrintHeader(local.tm_year + 1900);
        win::SetBkMode(pdc, win::TRANSPARENT);
        win::SetTextColor(pdc, 0);
        win::TextOutA(pdc, L.marginX, L.marginY - 56, header.c_str(), static_cast<int>(header.size()));
        win::SelectObject(pdc, oldFont);

        const int x = L.marginX, y = L.marginY, w = L.width, h = L.height;
        // The lines stand just outside the picture: with y 200 and h 300 it fills 200 to 499,
        // between lines at 199 and 502.
        win::MoveToEx(pdc, x - 1, y - 1, nullptr);
        win::LineTo(pdc, x + w + 2, y - 1);
        win::LineTo(pdc, x + w + 2, y + h + 2);
        win::LineTo(pdc, x - 1, y + h + 2);
        win::LineTo(pdc, x - 1, y - 1);
        // Pen and font are only deselected here; they are deleted at the end, where a failure part
        // way also passes.
        win::SelectObject(pdc, oldPen);

        // The window's picture, then black and white (turned with the page).
        win::BITMAPINFO si{};
        si.bmiHeader.biSize = sizeof si.bmiHeader;
        si.bmiHeader.biWidth = a;
        // Negative for a bitmap with its top row first, so sy counts down from the top when the
        // pixels are read.
        si.bmiHeader.biHeight = -b;
        si.bmiHeader.biPlanes = 1;
        si.bmiHeader.biBitCount = 32;
        si.bmiHeader.biCompression = win::BI_RGB;
        void* shotBits = nullptr;
        mem = win::CreateCompatibleDC(nullptr);
        if (mem) shot = win::CreateDIBSection(nullptr, &si, win::DIB_RGB_COLORS, &shotBits, nullptr, 0);
        if (!mem || !shot || !shotBits) throw DrawPrintNoResources{};
        const win::HGDIOBJ oldShot = win::SelectObject(mem, shot);
        win::SendMessageA(Handle(), win::WM_PRINT, win::WPARAM(mem),
                          win::PRF_CLIENT | win::PRF_CHILDREN | win::PRF_NONCLIENT | win::PRF_ERASEBKGND);
        // Completes drawing that GDI still holds back, before the pixels are read from memory.
        win::GdiFlush();
        const auto* px = static_cast<const uint32_t*>(shotBits);
        // One byte per pixel in the order of the printed picture, 1 for white, so the copy further
        // down can run straight through it.
        std::vector<uint8_t> bw(size_t(a) * size_t(b), 1);
        for (int sy = 0; sy < b; ++sy)
            for (int sx = 0; sx < a; ++sx) {
                // DIB pixels are 0x00RRGGBB; the colours compare as COLORREF.
                const uint32_t p = px[size_t(sy) * size_t(a) + size_t(sx)];
                const uint8_t white = DrawPrintWhite(((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF)) ? 1 : 0;
                // A quarter turn clockwise, with rows b long. In a window 4 wide and 3 high, the
                // top left pixel goes to index 2, the right end of the first row, and the bottom
                // left one to index 0.
                if (L.turned) bw[size_t(sx) * size_t(b) + size_t(b - 1 - sy)] = white;
                else bw[size_t(sy) * size_t(a) + size_t(sx)] = white;
            }
        win::SelectObject(mem, oldShot);
        const int iw = L.turned ? b : a, ih = L.turned ? a : b;
        win::BITMAPINFO bi = si;
        bi.bmiHeader.biWidth = iw;
        bi.bmiHeader.biHeight = -ih;
        void* bits = nullptr;
        picture = win::CreateDIBSection(nullptr, &bi, win::DIB_RGB_COLORS, &bits, nullptr, 0);
        pictureDc = win::CreateCompatibleDC(nullptr);
        if (!picture || !bits || !pictureDc) throw DrawPrintNoResources{};
        auto* out = static_cast<uint32_t*>(bits);
        for (size_t i = 0; i < bw.size(); ++i) out[i] = bw[i] ? 0xFFFFFFu : 0u;
        const win::HGDIOBJ oldPicture = win::SelectObject(pictureDc, picture);
        win::SetStretchBltMode(pdc, win::COLORONCOLOR);
        // The result is kept and tested only after the old bitmap is back in the DC.
        const bool copied = win::StretchBlt(pdc, x, y, w, h, pictureDc, 0, 0, iw, ih, win::SRCCOPY) != 0;
        win::SelectObject(pictureDc, oldPicture);
        if (!copied) throw DrawPrintNoResources{};
        // Reached only when the picture is on the page; each failure leaves the try before it, and
        // the document is then aborted.
        printer->EndDoc();
    } catch (const DrawPrintNoResources&) {
        failure = kDrawPrintNoResources;
    } catch (...) {
        failure = kDrawPrintFailed;
    }
    // Printing() tells whether a document is open, since the failure may have come before
    // BeginDoc. An exception from Abort is swallowed so that the handles are still released.
    if (failure && printer->Printing()) {
        try {
            printer->Abort();
        } catch (...) {
        }
    }
    // The DCs go first, because a throw may have left a pen, font or bitmap selected, and a
    // selected bitmap cannot be deleted.
    if (pictureDc) win::DeleteDC(pictureDc);
    if (picture) win::DeleteObject(picture);
    if (mem) win::DeleteDC(mem);
    if (shot) win::DeleteObject(shot);
    if (black) win::DeleteObject(black);
    if (font) win::DeleteObject(font);
    PrintMode = 0;
    // Repaints in the normal mode, which brings back what the print modes left out.
    win::RedrawWindow(self, nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    // Last: the box's loop may replace the pane.
    if (failure) win::MessageBoxA(self, failure, kDrawPrintTitle, win::MB_TOPMOST | win::MB_ICONERROR);
}
