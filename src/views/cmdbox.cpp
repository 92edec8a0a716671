/*
 * Draws a row of small icon cells into an off-screen bitmap and turns a click on a cell into a
 * posted message. The constructor copies the ids, adds up their widths and draws the bitmap before
 * the child window is created, so WM_PAINT has nothing to do but copy it. A mouse move updates
 * hotCell, and a change there redraws the bitmap and invalidates the window. A click is matched to
 * a cell by x alone and handed to RunCell, which posts to the page or to the pane. Drawing, hit
 * testing and the window size all rest on CellWidth, so they have to stay in step.
 */
#include "views/cmdbox.h"

#include <cstring>

#include "public/utildata.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "win/user.h"

using namespace win;

namespace {

struct Pt {
    int x, y;
};

// x0 shifts the x coordinates, while y is taken as given. LineTo leaves out its end point, so {4,
// 3} to {11, 10} paints x 4 to 10.
void Polyline(HDC dc, int x0, std::initializer_list<Pt> pts) {
    bool first = true;
    for (const Pt& p : pts) {
        if (first) MoveToEx(dc, x0 + p.x, p.y, nullptr);
        else LineTo(dc, x0 + p.x, p.y);
        first = false;
    }
}

// Uses whatever pen is selected in dc, which is how the hover colour reaches the icon. An id
// without a case draws nothing.
void DrawIcon(HDC dc, int id, int x) {
    switch (id) {
    case 0:
        // Two strokes one pixel apart make each diagonal two pixels thick.
        Polyline(dc, x, {{4, 3}, {11, 10}});
        Polyline(dc, x, {{5, 3}, {12, 10}});
        Polyline(dc, x, {{4, 9}, {11, 2}});
        Polyline(dc, x, {{5, 9}, {12, 2}});
        break;
    case 1:
        Polyline(dc, x, {{3, 2}, {13, 2}});
        Polyline(dc, x, {{3, 3}, {13, 3}});
        Polyline(dc, x, {{3, 4}, {3, 10}, {12, 10}, {12, 3}});
        break;
    case 2:
        Polyline(dc, x, {{6, 2}, {13, 2}});
        Polyline(dc, x, {{6, 3}, {13, 3}});
        Polyline(dc, x, {{6, 4}, {6, 6}});
        Polyline(dc, x, {{12, 4}, {12, 8}});
        Polyline(dc, x, {{12, 7}, {8, 7}});
        Polyline(dc, x, {{3, 6}, {10, 6}});
        Polyline(dc, x, {{3, 7}, {10, 7}});
        Polyline(dc, x, {{3, 8}, {3, 11}, {9, 11}, {9, 7}});
        break;
    case 3:
        Polyline(dc, x, {{4, 6}, {14, 6}});
        Polyline(dc, x, {{4, 7}, {14, 7}});
        break;
    case 4:
        Polyline(dc, x, {{8, 2}, {8, 12}});
        Polyline(dc, x, {{9, 2}, {9, 12}});
        break;
    case 5:
        // The outline returns to its first point, because the last LineTo would otherwise leave
        // the shape open.
        Polyline(dc, x, {{2, 6}, {6, 2}, {6, 4}, {13, 4}, {13, 8}, {6, 8}, {6, 10}, {2, 6}});
        break;
    case 6:
        Polyline(dc, x, {{13, 6}, {9, 2}, {9, 4}, {2, 4}, {2, 8}, {9, 8}, {9, 10}, {13, 6}});
        break;
    case 7:
        Polyline(dc, x, {{1, 8}, {10, 8}});
        Polyline(dc, x, {{10, 1}, {10, 13}});
        for (int y : {3, 5, 7, 9}) Polyline(dc, x, {{12, y}, {14, y}});
        break;
    case 8:
        // 周: the frame open at the bottom left, the inner strokes and the mouth.
        Polyline(dc, x, {{4, 12}, {4, 2}, {12, 2}, {12, 12}, {10, 12}});
        Polyline(dc, x, {{6, 4}, {10, 4}});
        Polyline(dc, x, {{8, 3}, {8, 7}});
        Polyline(dc, x, {{6, 6}, {11, 6}});
        Polyline(dc, x, {{6, 8}, {10, 8}, {10, 11}, {6, 11}, {6, 8}});
        // 期: 其 on the left, 月 on the right.
        Polyline(dc, x, {{14, 4}, {20, 4}});
        Polyline(dc, x, {{15, 2}, {15, 10}});
        Polyline(dc, x, {{19, 2}, {19, 10}});
        Polyline(dc, x, {{15, 6}, {19, 6}});
        Polyline(dc, x, {{15, 8}, {19, 8}});
        Polyline(dc, x, {{14, 10}, {21, 10}});
        Polyline(dc, x, {{15, 12}, {16, 11}});
        Polyline(dc, x, {{19, 11}, {20, 12}});
        Polyline(dc, x, {{21, 12}, {22, 11}, {22, 2}, {25, 2}, {25, 12}, {24, 12}});
        Polyline(dc, x, {{22, 5}, {25, 5}});
        Polyline(dc, x, {{22, 8}, {25, 8}});
        Polyline(dc, x, {{3, 13}, {27, 13}});
        break;
    default:
        break;
    }
}

}  // namespace

COLORREF TMVCmdBox::IconColorFor(COLORREF back) {
    // The weights add up to 1000, so the sum runs from 0 to 255000. A grey of 127 gives 127000 and
    // the light icon colour, a grey of 128 gives 128000 and the dark one.
    const uint32_t r = GetRValue(back), g = GetGValue(back), b = GetBValue(back);
    return r * 299 + g * 587 + b * 114 < 127001 ? 0xFFBF7F : 0x875F0B;
}

TMVCmdBox::TMVCmdBox(TMultiViewChild* owner, const int* ids, int count) {
    pane = owner;
    // cells has eight entries, so ids past the eighth are dropped and a negative count makes an
    // empty strip.
    if (count < 0) count = 0;
    if (count > 8) count = 8;
    for (int i = 0; i < count; ++i) cells[i] = ids[i];
    cellCount = count;
    stripHeight = 14;
    stripWidth = 0;
    for (int i = 0; i < count; ++i) stripWidth += CellWidth(cells[i]);
    hoverColor = 0x3F96FF;
    UpdateColors();
    HDC screen = ::win::GetDC(nullptr);
    // A cell's width includes one pixel of spacing on its right, which the last cell does not
    // need: two 17-pixel cells need 33 pixels. An empty strip still gets a width of 1.
    bitmap = CreateCompatibleBitmap(screen, stripWidth > 1 ? stripWidth - 1 : 1, stripHeight);
    ::win::ReleaseDC(nullptr, screen);
    DrawCells();
    HWND parent = pane && pane->HandleAllocated() ? pane->Handle() : nullptr;
    Create(0, WS_CHILD | WS_VISIBLE, 0, 0, stripWidth > 1 ? stripWidth - 1 : 1, stripHeight, parent);
    if (parent) {
        RECT c{};
        GetClientRect(parent, &c);
        // In a 400-pixel client area a one-cell strip starts at 380 and, being 16 wide, ends at
        // 396.
        MoveTo(c.right - stripWidth - 3, c.top + 3);
    }
}

TMVCmdBox::~TMVCmdBox() {
    if (bitmap) DeleteObject(bitmap);
    bitmap = nullptr;
}

// Only the colour fields change here. The bitmap keeps the old colours until Redraw is called.
void TMVCmdBox::UpdateColors() {
    backColor = SystemColorTable[0] & 0xFFFFFF;
    iconColor = IconColorFor(backColor);
}

void TMVCmdBox::MoveTo(int x, int y) {
    if (!window) return;
    // HWND_TOP keeps the strip above its sibling windows, and SWP_NOACTIVATE keeps the move from
    // activating it.
    SetWindowPos(window, HWND_TOP, x, y, stripWidth - 1, stripHeight, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void TMVCmdBox::Redraw() {
    DrawCells();
    Invalidate();
}

void TMVCmdBox::DrawCells() {
    if (!bitmap) return;
    HDC screen = ::win::GetDC(nullptr);
    // The screen DC serves as a model for the memory DC and can be released as soon as that
    // exists.
    HDC dc = CreateCompatibleDC(screen);
    ::win::ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, stripWidth - 1, 14};
    HBRUSH back = CreateSolidBrush(backColor);
    FillRect(dc, &all, back);
    DeleteObject(back);
    HBRUSH iconBrush = CreateSolidBrush(iconColor);
    HPEN iconPen = CreatePen(PS_SOLID, 1, iconColor);
    HBRUSH hoverBrush = CreateSolidBrush(hoverColor);
    HPEN hoverPen = CreatePen(PS_SOLID, 1, hoverColor);
    HGDIOBJ oldPen = SelectObject(dc, iconPen);
    int x = 0;
    for (int i = 0; i < cellCount; ++i) {
        const int id = cells[i];
        SelectObject(dc, i == hotCell ? hoverPen : iconPen);
        if (id != -1) DrawIcon(dc, id, x);
        // A plain cell gets a 16-pixel frame within its 17 pixels. The gap and the wider period
        // cell have none.
        if (id != -1 && id != 8) {
            RECT r{x, 0, x + 16, 14};
            FrameRect(dc, &r, i == hotCell ? hoverBrush : iconBrush);
        }
        x += CellWidth(id);
    }
    // The old objects go back first: a pen cannot be deleted while selected, and WM_PAINT can
    // select the bitmap only when no other DC holds it.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBitmap);
    DeleteObject(iconPen);
    DeleteObject(hoverPen);
    DeleteObject(iconBrush);
    DeleteObject(hoverBrush);
    DeleteDC(dc);
}

int TMVCmdBox::CellAt(int x) const {
    int right = 0;
    for (int i = 0; i < cellCount; ++i) {
        right += CellWidth(cells[i]);
        // A right edge belongs to the next cell: with 17-pixel cells, x 16 is cell 0 and x 17 is
        // cell 1.
        if (right > x) return i;
    }
    return -1;
}

int TMVCmdBox::CellLeft(int i) const {
    int left = 0;
    for (int k = 0; k < i && k < cellCount; ++k) left += CellWidth(cells[k]);
    return left;
}

// Both ids must have the same CellWidth, since stripWidth, the bitmap and the window are not
// resized here.
void TMVCmdBox::ReplaceCell(int from, int to) {
    for (int i = 0; i < cellCount; ++i)
        if (cells[i] == from) cells[i] = to;
    Redraw();
}

void TMVCmdBox::RunCell(int index, LPARAM point) {
    if (index < 0 || index >= cellCount || !pane) return;
    const int id = cells[index];
    HWND pageWnd = pane->page ? pane->page->Handle() : nullptr;
    // The page receives the pane's pointer in lParam to know which pane is meant. Commands 7 and 8
    // go to the pane's own window and do not need it.
    const LPARAM self = reinterpret_cast<LPARAM>(pane);
    switch (id) {
    case -1: break;
    case 0: PostMessageA(pageWnd, UM_CLOSE_PANE, 0, self); break;
    case 1: PostMessageA(pageWnd, UM_ZOOM_PANE, 0, self); break;
    case 2: PostMessageA(pageWnd, UM_RESTORE_PANE, 0, self); break;
    case 3: PostMessageA(pageWnd, UM_SPLIT_TOP_BOTTOM, 0, self); break;
    case 4: PostMessageA(pageWnd, UM_SPLIT_LEFT_RIGHT, 0, self); break;
    case 5: PostMessageA(pageWnd, UM_PANE_LEFT_KEY, 0, self); break;
    case 6: PostMessageA(pageWnd, UM_PANE_RIGHT_KEY, 0, self); break;
    case 7: PostMessageA(pane->Handle(), UM_CHART_INFO_WINDOW, 0, 0); break;
    case 8: PostMessageA(pane->Handle(), UM_CHART_PERIOD_MENU, 0, point); break;
    default: PostMessageA(pageWnd, WM_NULL, 0, 0); break;
    }
}

LRESULT TMVCmdBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bitmap);
        BitBlt(dc, 0, 0, stripWidth - 1, stripHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_MOUSEMOVE: {
        // TME_LEAVE is good for one WM_MOUSELEAVE, so the flag is cleared there and the next move
        // asks for tracking again.
        if (!trackingMouse) {
            trackingMouse = 1;
            TRACKMOUSEEVENT t{};
            t.cbSize = sizeof t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = window;
            t.dwHoverTime = 0;
            TrackMouseEvent(&t);
        }
        const int hot = CellAt(GET_X_LPARAM(lParam));
        // Redrawing just on a change of cell avoids a repaint for every mouse move.
        if (hot != hotCell) {
            hotCell = hot;
            Redraw();
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The pane becomes active before its command is posted. A double click shares this branch,
        // so the second press of a quick pair also counts.
        if (pane) pane->MakeActive();
        const int cell = CellAt(GET_X_LPARAM(lParam));
        if (cell >= 0) {
            // The point is the cell's lower left corner in screen coordinates, where the period
            // menu can open.
            POINT p{CellLeft(cell), stripHeight};
            ClientToScreen(window, &p);
            RunCell(cell, MAKELPARAM(p.x, p.y));
        }
        break;
    }
    case WM_MOUSELEAVE:
        trackingMouse = 0;
        hotCell = -1;
        Redraw();
        break;
    default:
        break;
    }
    return EWnd::WindowProc(message, wParam, lParam);
}
