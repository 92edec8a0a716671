// The command strip of a pane: a small child window of icons in the pane's top-right corner
// (zoom or restore; the chart views add arrows, the information window and the period). Drawn
// into an off-screen bitmap with line icons and a hover highlight; a click becomes a message to
// the page or to the pane's own view.
#pragma once

#include <cstdint>

#include "public/ewnd.h"
#include "win/gdi.h"

class TMultiViewChild;

// Command ids of the cells: -1 a gap, 0 close, 1 zoom, 2 restore, 3 cut into upper and lower
// panes, 4 cut into left and right panes, 5 left arrow, 6 right arrow, 7 information window,
// 8 period (twice as wide).
class TMVCmdBox : public EWnd {
public:
    TMVCmdBox(TMultiViewChild* pane, const int* cellIds, int count);
    ~TMVCmdBox() override;

    void UpdateColors();
    void MoveTo(int x, int y);
    void Redraw();
    void DrawCells();
    void RunCell(int index, win::LPARAM point);
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

    // Turns every cell `from` into `to` (the page's zoom swaps 1 and 2) and redraws.
    void ReplaceCell(int from, int to);
    // The cell under x (strip client coordinates), -1 past the last.
    int CellAt(int x) const;
    // Left edge of cell i.
    int CellLeft(int i) const;

    TMultiViewChild* pane = nullptr;
    int32_t hotCell = -1;
    int32_t cells[8] = {};
    int32_t cellCount = 0;
    int32_t stripWidth = 0;
    int32_t stripHeight = 14;
    uint8_t trackingMouse = 0;
    win::HBITMAP bitmap = nullptr;
    win::COLORREF backColor = 0;
    win::COLORREF iconColor = 0;
    win::COLORREF hoverColor = 0x3F96FF;

    static int CellWidth(int id) { return id == 8 ? 31 : 17; }
    // The icon colour on a background: light below the weighted sum 127001, dark from it.
    static win::COLORREF IconColorFor(win::COLORREF back);
};
