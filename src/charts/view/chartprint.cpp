// Printing a chart view: the view as painted, turned to fit the page when wider than it is
// high on a portrait page, printed in black and white under a header and inside a frame.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "charts/view/drawview.h"
#include "controls/shellstate.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "vcl/printers.h"
#include "views/printoutput.h"
#include "views/report.h"
#include "views/reportdraw.h"
#include "win/gdi.h"
#include "win/user.h"

// ---- printing --------------------------------------------------------------------------------------

std::string TDrawView::PrintOwnerText() {
    // GetString gets the empty text as its last argument here, and Print puts whatever comes back
    // after the year in the header.
    return ConfigureMgr::GetInstance()->GetString(kSettingIni, "Print", "Owner", "");
}

void TDrawView::Print() {
    // Without a dialog hook the print goes on unasked. A refused dialog returns before the view is
    // repainted or PrintMode touched.
    if (BoardServices().printDialog) {
        bool ok;
        {
            // Raised just around the dialog call and cleared before the answer is looked at, so a
            // cancelled dialog also leaves it at 0.
            ModalDialogOpen = 1;
            ok = BoardServices().printDialog();
            ModalDialogOpen = 0;
        }
        if (!ok) return;
    }
    // Tested after the dialog, whose message loop may have outlived the window.
    if (!HandleAllocated()) return;
    win::RECT wr{};
    win::GetClientRect(Handle(), &wr);
    // The client size in pixels sets both the page layout and the bitmap sizes. An empty client
    // area returns while PrintMode is still untouched.
    const int a = wr.right - wr.left, b = wr.bottom - wr.top;
    if (a <= 0 || b <= 0) return;
    // Invalidate only marks the window and UpdateWindow paints it at once, so that paint runs in
    // mode 3. Mode 2 then holds for the capture further down, until the end sets 0.
    PrintMode = 3;
    Invalidate();
    win::UpdateWindow(Handle());
    PrintMode = 2;

    const char* failure = nullptr;
    vcl::TPrinter* printer = vcl::Printer();
    // Declared outside the try so that the clean-up after it can release whatever had been
    // created; null means not created.
    win::HDC mem = nullptr, pictureDc = nullptr;
    win::HBITMAP shot = nullptr, picture = nullptr;
    try {
        const int PW = printer->PageWidth(), PH = printer->PageHeight();
        const PrintLayout L = ComputePrintLayout(PW, PH, a, b);
        // A printable area below one pixel prints nothing.
        if (L.width >= 1 && L.height >= 1) {
            printer->FileName = DefaultPrintOutput();
            printer->BeginDoc();
            win::HDC pdc = printer->Canvas()->Handle();
            win::HPEN black = win::CreatePen(win::PS_SOLID, 1, 0);
            win::HGDIOBJ oldPen = win::SelectObject(pdc, black);
            // The header.
            win::LOGFONTA lf{};
            // A positive height asks for a cell of 48 units. The text starts 56 above the picture:
            // with marginY 200 it runs from 144 to 192 and stays clear of the frame line at 199.
            lf.lfHeight = 48;
            lf.lfWeight = win::FW_NORMAL;
            lf.lfCharSet = win::DEFAULT_CHARSET;
            lf.lfPitchAndFamily = win::FF_SWISS;
            std::strcpy(lf.lfFaceName, "宋体");
            win::HFONT font = win::CreateFontIndirectA(&lf);
            win::HGDIOBJ oldFont = win::SelectObject(pdc, font);
            const time_t now = time(nullptr);
            struct tm local{};
            localtime_r(&now, &local);
            const std::string header = "(C) " + std::to_string(local.tm_year + 1900) + " " + PrintOwnerText();
            win::SetBkMode(pdc, win::TRANSPARENT);
            win::SetTextColor(pdc, 0);
            win::TextOutA(pdc, L.marginX, L.marginY - 56, header.c_str(), static_cast<int>(header.size()));
            // GDI does not delete an object properly while it is selected, so the old font goes
            // back first.
            win::SelectObject(pdc, oldFont);
            win::DeleteObject(font);
            // The frame.
            const int x = L.marginX, y = L.marginY, w = L.width, h = L.height;
            // With x 100 and w 400 the picture covers 100 to 499 and the vertical lines stand at
            // 99 and 502, so the picture does not paint over them.
            win::MoveToEx(pdc, x - 1, y - 1, nullptr);
            win::LineTo(pdc, x + w + 2, y - 1);
            win::LineTo(pdc, x + w + 2, y + h + 2);
            win::LineTo(pdc, x - 1, y + h + 2);
            win::LineTo(pdc, x - 1, y - 1);
            // The view as painted, then black and white (turned for the other orientation).
            win::BITMAPINFO si{};
            si.bmiHeader.biSize = sizeof si.bmiHeader;
            si.bmiHeader.biWidth = a;
            // The negative height stores the top row first. Rows of 32-bit pixels have no padding,
            // so pixel (x, y) is at y * a + x.
            si.bmiHeader.biHeight = -b;
            si.bmiHeader.biPlanes = 1;
            si.bmiHeader.biBitCount = 32;
            si.bmiHeader.biCompression = win::BI_RGB;
            void* shotBits = nullptr;
            mem = win::CreateCompatibleDC(nullptr);
            shot = mem ? win::CreateDIBSection(nullptr, &si, win::DIB_RGB_COLORS, &shotBits, nullptr, 0) : nullptr;
            if (!mem || !shot || !shotBits) {
                failure = "系统资源不足，打印失败。  ";
            } else {
                win::HGDIOBJ oldShot = win::SelectObject(mem, shot);
                // SendMessage returns after the window has drawn itself and its children into mem,
                // so the capture does not depend on what covers it on the screen.
                win::SendMessageA(Handle(), win::WM_PRINT, win::WPARAM(mem),
                                  win::PRF_CLIENT | win::PRF_CHILDREN | win::PRF_ERASEBKGND);
                // GDI may still hold drawing calls back; they must be finished before the bitmap's
                // memory is read directly.
                win::GdiFlush();
                const auto* px = static_cast<const uint32_t*>(shotBits);
                const uint32_t back = SystemColorTable[0] & 0xFFFFFF;
                const uint32_t face = win::GetSysColor(win::COLOR_BTNFACE);
                const std::vector<uint8_t> bw = BlackAndWhite(
                    [&](int px0, int py0) {
                        const uint32_t v = px[size_t(py0) * size_t(a) + size_t(px0)];
                        // Swaps red and blue, from the bitmap's order to that of a COLORREF:
                        // 0x112233 becomes 0x332211. Without it the comparison with the two
                        // background colours would fail.
                        const uint32_t c = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
                        // The chart's background and the button face print white as well.
                        return c == back || c == face ? win::CLR_INVALID : c;
                    },
                    a, b, L.turned);
                // A turned picture swaps its sides: 800 by 600 becomes 600 by 800.
                const int iw = L.turned ? b : a, ih = L.turned ? a : b;
                win::BITMAPINFO bi = si;
                bi.bmiHeader.biWidth = iw;
                bi.bmiHeader.biHeight = -ih;
                void* bits = nullptr;
                picture = win::CreateDIBSection(nullptr, &bi, win::DIB_RGB_COLORS, &bits, nullptr, 0);
                pictureDc = picture ? win::CreateCompatibleDC(nullptr) : nullptr;
                if (!picture || !bits || !pictureDc || bw.empty()) {
                    failure = "系统资源不足，打印失败。  ";
                } else {
                    auto* out = static_cast<uint32_t*>(bits);
                    for (size_t i = 0; i < bw.size(); ++i) out[i] = bw[i] ? 0xFFFFFFu : 0u;
                    win::HGDIOBJ oldPic = win::SelectObject(pictureDc, picture);
                    // This mode drops surplus pixels when shrinking instead of blending them, so
                    // the picture keeps its two colours.
                    win::SetStretchBltMode(pdc, win::COLORONCOLOR);
                    if (!win::StretchBlt(pdc, x, y, w, h, pictureDc, 0, 0, iw, ih, win::SRCCOPY))
                        failure = "系统资源不足，打印失败。  ";
                    win::SelectObject(pictureDc, oldPic);
                }
                win::SelectObject(mem, oldShot);
            }
            // Failures noted without an exception come through here too, so the pen is released
            // and the document ended; Abort is left to the catch.
            win::SelectObject(pdc, oldPen);
            win::DeleteObject(black);
            printer->EndDoc();
        }
    } catch (...) {
        failure = "准备打印时出现错误。  ";
        if (printer->Printing()) printer->Abort();
    }
    // Each DC goes before its bitmap, because an exception may have left the bitmap selected and
    // it could not be deleted then.
    if (pictureDc) win::DeleteDC(pictureDc);
    if (picture) win::DeleteObject(picture);
    if (mem) win::DeleteDC(mem);
    if (shot) win::DeleteObject(shot);
    if (failure) win::MessageBoxA(Handle(), failure, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
    PrintMode = 0;
    Invalidate();
}
