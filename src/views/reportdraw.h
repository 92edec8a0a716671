// Drawing of the quote board that needs no window of its own: one row or the fast-change
// column at once, the geometry of a row repaint, the horizontal scroll range, the selected
// row's height factor, the block tabs, and the print picture (layout and black-and-white).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "views/reportpaint.h"
#include "win/gdi.h"

// The rows a repaint of grid row r covers (one header row above the data rows).
struct ReportRowSpan {
    bool visible = false;
    int top = 0, bottom = 0;
};
ReportRowSpan RowSpanOf(const ReportModel& board, int gridRow, bool onlyVisible);

// What a board last painted in the cells of one grid row, by column: each cell's rectangle
// and look as painted by PaintReportRow, unknown once anything else may have painted it.
struct ReportShownRow {
    struct Cell {
        bool known = false;
        win::RECT rect{};
        ReportCellLook look;
    };
    std::vector<Cell> cells;
    void Forget() { cells.clear(); }
    void Forget(int column) {
        if (column >= 0 && size_t(column) < cells.size()) cells[size_t(column)].known = false;
    }
};

// Paints every cell of grid row r between top and bottom: the fixed columns from x 0, then the
// scrollable columns from the left column on, the last partly visible one included. With
// shown, a cell whose rectangle and look are those it was last painted with is left as it is
// (the picture is the one a paint of the whole row gives), and the painted ones are noted; a
// row with the selected row's frame is painted whole.
void PaintReportRow(win::HDC dc, ReportModel& board, const ReportFonts& fonts, int gridRow, int top, int bottom,
                    int formWidth, ReportShownRow* shown = nullptr);
// Repaints the visible cells of the first 快速涨跌% column; false when it is not on screen.
bool PaintFastChangeColumn(win::HDC dc, ReportModel& board, const ReportFonts& fonts, int formWidth);

// The horizontal scroll bar of a grid this wide; brings back columns for which there is room.
ReportScrollRange HorizontalScrollRange(ReportModel& board, int gridWidth);

// (height of "8" in currentRowFont + 8) / (largest other height + 6), at least 1, when the
// bid/ask zoom is on, else 1.
float SelectedRowFactor(int zoom, int nameHeight, int headerHeight, int numberHeight, int currentRowHeight);

// The board's four fonts from user fonts 12 (name), 13 (numbers, the selected row's bid/ask,
// SelectedRowZoom pixels larger, 0 to 100) and 14 (header) at a zoom step; a user font of no
// size counts as 12 pixels. DeleteReportFonts frees them.
ReportFonts CreateReportFonts(int zoomStep);
void DeleteReportFonts(ReportFonts& fonts);
// The measures the column widths and the row height follow.
ReportFontMetrics MeasureReportFonts(win::HDC dc, const ReportFonts& fonts);

// ---- block tabs ------------------------------------------------------------------------------

// The skin's tab colours ([Color] of the skin), with their defaults.
struct TabColours {
    uint32_t tabSet = 0, tabSetLight = 0xFFFFFF, caption = 0xFFFFFF, separator = 0xFFFFFF;
    uint32_t hot = 0xFFFFFF, hotLight = 0, hotCaption = 0;
};
int TabWidth(const std::string& caption);
void DrawTabsBackground(win::HDC dc, const win::RECT& rect, const TabColours& colours);
// One tab: highlighted (selected or hot) or not; "<" and ">" are the scroll items.
void DrawTabItem(win::HDC dc, const win::RECT& rect, const std::string& caption, bool highlighted,
                 const TabColours& colours);

// ---- printing --------------------------------------------------------------------------------

struct PrintLayout {
    int marginX = 0, marginY = 0;
    bool turned = false;
    float scale = 0;
    int width = 0, height = 0;  // the picture on the page
};
PrintLayout ComputePrintLayout(int pageWidth, int pageHeight, int windowWidth, int windowHeight);
// White for the board's background colours and unreadable pixels (and, turned, the button
// face), black for everything else.
bool PrintsWhite(uint32_t colour, bool turned);
// The black-and-white picture of a ww x wh window (1 white, 0 black), row by row; turned, the
// window pixel (x, y) lands at (wh - 1 - y, x) of a wh x ww picture.
std::vector<uint8_t> BlackAndWhite(const std::function<uint32_t(int x, int y)>& pixel, int ww, int wh, bool turned);
