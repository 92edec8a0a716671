/*
 * Paints a string grid completely on its own, from the ground colour to the cell texts, and adds
 * the flat frame after the inherited WM_NCPAINT handling. OnPaint first measures the visible
 * cells, then lays down bands, lines and finally cells, so the highlight and texts end up on top.
 * Its loops for measuring, lines and cells step through rows and columns by the same sizes and
 * must be changed together.
 */
#include "controls/xpstringgrid.h"

#include <cstring>

#include "controls/flatframe.h"
#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

void TXPStringGrid::CreateParams(vcl::TCreateParams& p) {
    vcl::TStringGrid::CreateParams(p);
    FlatFrameParams(p);
}

void TXPStringGrid::OnPaint(HDC dc) {
    const int W = Width(), H = Height();
    const int fixedRows = FixedRows(), fixedCols = FixedCols();
    auto fill = [&](int l, int t, int r, int b, COLORREF c) {
        RECT rc{l, t, r, b};
        HBRUSH br = CreateSolidBrush(c);
        FillRect(dc, &rc, br);
        DeleteObject(br);
    };
    fill(0, 0, W, H, vcl::ColorToRGB(Color()));

    int fixedH = 0, fixedW = 0;
    for (int r = 0; r < fixedRows; ++r) fixedH += RowHeights(r);
    for (int c = 0; c < fixedCols; ++c) fixedW += ColWidths(c);
    // The used extent, which ends with the first row or column that reaches past the window.
    // Scrolling rows and columns add 1 for their grid line, fixed ones do not: a fixed row of 20
    // and two rows of 20 give 20, 41 and 62.
    int hu = fixedH, wu = fixedW;
    for (int r = TopRow(); r < RowCount() && hu < H; ++r) hu += RowHeights(r) + 1;
    for (int c = LeftCol(); c < ColCount() && wu < W; ++c) wu += ColWidths(c) + 1;

    const COLORREF fixed = vcl::ColorToRGB(FixedColor());
    if (fixedRows > 0) fill(0, 0, wu, fixedH, fixed);
    if (fixedCols > 0) fill(0, 0, fixedW, hu, fixed);

    HPEN pen = CreatePen(PS_SOLID, 1, 0xC0C0C0);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    {
        int y = 0;
        for (int r = 0; r < fixedRows && y < H; ++r) {
            y += RowHeights(r);
            // LineTo leaves out its end point, so wu + 1 is needed to paint column wu as well.
            MoveToEx(dc, 0, y, nullptr), LineTo(dc, wu + 1, y);
        }
        for (int r = TopRow(); r < RowCount() && y < H; ++r) {
            y += RowHeights(r) + 1;
            MoveToEx(dc, 0, y, nullptr), LineTo(dc, wu + 1, y);
        }
        int x = 0;
        for (int c = 0; c < fixedCols && x < W; ++c) {
            x += ColWidths(c);
            MoveToEx(dc, x, 0, nullptr), LineTo(dc, x, hu);
        }
        for (int c = LeftCol(); c < ColCount() && x < W; ++c) {
            x += ColWidths(c) + 1;
            MoveToEx(dc, x, 0, nullptr), LineTo(dc, x, hu);
        }
    }

    LOGFONTA lf{};
    vcl::TFont* f = Font();
    lf.lfHeight = f->Height();
    lf.lfWeight = f->Style().Contains(vcl::fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = f->Style().Contains(vcl::fsItalic);
    lf.lfUnderline = f->Style().Contains(vcl::fsUnderline);
    lf.lfStrikeOut = f->Style().Contains(vcl::fsStrikeOut);
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FF_SWISS;
    // At most one character less than the array is copied, so the zero from the initialiser still
    // ends a long name.
    std::strncpy(lf.lfFaceName, f->Name().c_str(), sizeof lf.lfFaceName - 1);
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF fontColor = vcl::ColorToRGB(f->Color());
    COLORREF oldColor = SetTextColor(dc, fontColor);
    const bool rowSelect = Options().Contains(vcl::goRowSelect);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);

    // Calls cell with the top of each visible row, fixed rows first. That order lets fixed rows
    // draw without setting a text colour, since no highlighted cell has changed it yet.
    auto rowsDo = [&](auto&& cell) {
        int y = 0;
        for (int r = 0; r < fixedRows && y < H; ++r) {
            cell(r, y, true);
            y += RowHeights(r);
        }
        for (int r = TopRow(); r < RowCount() && y < H; ++r) {
            cell(r, y, false);
            y += RowHeights(r) + 1;
        }
    };
    rowsDo([&](int r, int y, bool fixedRow) {
        const int h = RowHeights(r);
        auto drawCell = [&](int c, int x, bool fixedCol) {
            const int w = ColWidths(c);
            if (!fixedRow) {
                if (fixedCol) {
                    // Needed because a highlighted cell in the row above may have left the text
                    // colour white.
                    SetTextColor(dc, fontColor);
                } else if (r == Row() && (rowSelect || c == Col())) {
                    // The offset of 1 spares the grid lines: with y = 20 and h = 20 the fill
                    // covers rows 21 to 40, between the lines at 20 and 41.
                    fill(x + 1, y + 1, x + w + 1, y + h + 1, highlight);
                    SetTextColor(dc, 0xFFFFFF);
                } else {
                    SetTextColor(dc, fontColor);
                }
            }
            vcl::String text = Cells(c, r);
            if (!text.empty()) {
                RECT tr{x + 3, y, x + w - 3, y + h};
                DrawTextA(dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER);
            }
        };
        int x = 0;
        for (int c = 0; c < fixedCols && x < W; ++c) {
            drawCell(c, x, true);
            x += ColWidths(c);
        }
        for (int c = LeftCol(); c < ColCount() && x < W; ++c) {
            drawCell(c, x, false);
            x += ColWidths(c) + 1;
        }
    });

    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    // Font and pen must be selected out of the context before they can be deleted.
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void TXPStringGrid::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(Handle(), &ps);
            OnPaint(dc);
            EndPaint(Handle(), &ps);
            m.Result = 0;
            return;
        }
        // Reports the background as erased, since OnPaint fills the whole area; erasing first
        // would only cause flicker.
        case WM_ERASEBKGND: m.Result = 1; return;
        default: break;
    }
    vcl::TStringGrid::WndProc(m);
    if (m.Msg == WM_NCPAINT && HandleAllocated()) PaintFlatFrame(Handle());
}

}  // namespace zqctl
