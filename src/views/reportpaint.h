// Painting the quote board's cells: the text, format and colours of every quote field, the
// header row, the flash of changed fields, the limit highlight, the selected row's background,
// frame and bid/ask font, the grid lines, and the range of the vertical scroll bar.
//
// The look of a cell is computed apart from drawing it (ReportCellLook), so that it can be
// checked without a device context; PaintReportCell draws a look into any HDC.
#pragma once

#include <cstdint>
#include <string>

#include "views/reportmodel.h"
#include "win/gdi.h"

// The colour of user colour k (1-based, COLORkk of the current scheme).
uint32_t UserColor(int k);

enum class ReportFont : uint8_t { Number, Name, Header, CurrentRow };

struct ReportCellLook {
    int background = 17;       // user colour of the cell's background
    int fill = 0;              // a fill over the background (limit, inverted flash); 0 none
    int textColour = 20;       // user colour of the text
    std::string text;
    bool twoValue = false;     // fields 32, 33: text / text2 in textColour / colour2
    std::string text2;
    int colour2 = 20;
    ReportFont font = ReportFont::Number;
    bool clip = false;         // the name is clipped instead of "***"
    bool frame = false;        // the selected row's frame passes through this cell
};

// The look of cell (column c, grid row r); r = 0 is the header row. Data cells test (and end)
// their rows' flashes.
ReportCellLook LookOfCell(ReportModel& board, int column, int gridRow);
// The "%+.2f" colour rule of the percentage fields (v x 100 truncated against 1000000).
int PercentColour(double v);
// A money amount or share count in large-number form: "%.2f" with 万亿, 亿 or 万 from 10^12,
// 10^8 and 10^4 on, plain "%.2f" below.
std::string LargeNumberText(double v);

struct ReportFonts {
    win::HFONT name = nullptr, number = nullptr, header = nullptr, currentRow = nullptr;
};

bool operator==(const ReportCellLook& a, const ReportCellLook& b);
inline bool operator!=(const ReportCellLook& a, const ReportCellLook& b) { return !(a == b); }

// Paints one cell into the device context (nothing for a scrollable column outside the view or
// a row past the grid's rows).
void PaintReportCell(win::HDC dc, ReportModel& board, const ReportFonts& fonts, int column, int gridRow,
                     const win::RECT& rect);
// The same with the cell's look found already (LookOfCell). With withinCell, nothing is drawn
// past the cell's right edge (where a cell's background reaches into the next one, which a
// paint of the whole row covers).
void PaintReportCellLook(win::HDC dc, ReportModel& board, const ReportFonts& fonts, int column, int gridRow,
                         const win::RECT& rect, const ReportCellLook& look, bool withinCell = false);

// The vertical scroll bar's range: (maximum, page, position); hidden when `shown` is false.
struct ReportScrollRange {
    bool shown = false;
    int maximum = 0, page = 0, position = 0;
};
ReportScrollRange VerticalScrollRange(const ReportModel& board, int gridHeight);
