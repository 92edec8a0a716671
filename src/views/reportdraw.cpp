/*
 * Draws the quote board onto a device context and works out its geometry: rows, the horizontal
 * scroll range, fonts, block tabs and the printed picture. Positions come from the ReportModel's
 * column widths, top row, left column and selected row, and cell contents are left to the cell
 * painter. Fonts are created first, then measured, and the measured heights are what the
 * enlargement factor of the selected row is computed from. For printing, the layout decides
 * whether the picture is turned, and the reduction to black and white takes that same flag. Most
 * functions only read the model, but computing the scroll range may move its left column.
 */
#include "views/reportdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "public/gbktext.h"
#include "public/utildata.h"
#include "win/user_win.h"

namespace {

int Width(const ReportModel& b, int c) { return b.ColumnWidth(c); }

int FixedWidth(const ReportModel& b) {
    int w = 0;
    for (int c = 0; c < b.FixedColumns(); ++c) w += Width(b, c);
    return w;
}

// The scrollable columns from the left column that fit into the width wholly.
int VisibleColumnsWidth(const ReportModel& b, int available) {
    int w = 0;
    for (int c = b.LeftColumn(); c < b.ColumnCount(); ++c) {
        // Stops at the first column that does not fit, even if a narrower one follows, because the
        // columns shown are contiguous.
        if (w + Width(b, c) > available) break;
        w += Width(b, c);
    }
    return w;
}

// Rounds down, as RowSpanOf does for the rows below the selected one, so the edges meet. With a
// row height of 21 and a factor of 1.5 the selected row is 31 high.
int ReportdrawSelectedHeight(const ReportModel& b) { return int(std::floor(b.DefaultRowHeight() * SelectedRowHeightFactor)); }

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// Mixes two colours channel by channel: t = 0 gives light, t = 1 gives dark. A channel going from
// 200 to 100 at t = 0.25 becomes 200 - 25 = 175.
uint32_t Blend(uint32_t light, uint32_t dark, double t) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const int l = int(Channel(light, shift)), d = int(Channel(dark, shift));
        const int v = l - int(std::floor((l - d) * t));
        out |= uint32_t(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

// LineTo leaves out its end point, so the pixels x0 to x1 - 1 are drawn. The old pen goes back
// into the DC before the new one is deleted, since GDI must not delete a selected object.
void HLine(win::HDC dc, int x0, int x1, int y, uint32_t colour) {
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, colour);
    win::HGDIOBJ old = win::SelectObject(dc, pen);
    win::MoveToEx(dc, x0, y, nullptr);
    win::LineTo(dc, x1, y);
    win::SelectObject(dc, old);
    win::DeleteObject(pen);
}

}  // namespace

// Gives the vertical span of a grid row in pixels, counting one header row (F) above the top row.
// A result for a row out of view keeps the default span.
ReportRowSpan RowSpanOf(const ReportModel& b, int r, bool onlyVisible) {
    ReportRowSpan span;
    const int t = b.TopRow(), s = b.SelectedRow(), rh = b.DefaultRowHeight(), F = 1;
    // The upper bound is inclusive, so the row just after the last wholly visible one, which may
    // be partly in view, still gets a span.
    if (onlyVisible && (r < t || r > t + b.VisibleRows())) return span;
    span.visible = true;
    if (s < r && s >= t) {
        // Rows below a selected row that is in view are pushed down by its extra height. With
        // height 20, factor 1.5, top row 2 and selected row 3, row 5 starts at 10 + 4 * 20 = 90
        // and ends at 110. A selected row scrolled off above the top pushes nothing.
        span.top = int(std::floor(rh * (SelectedRowHeightFactor - 1) + double(r + F - t) * rh));
        span.bottom = span.top + rh;
    } else if (r == s) {
        span.top = (r + F - t) * rh;
        span.bottom = span.top + ReportdrawSelectedHeight(b);
    } else {
        span.top = (r + F - t) * rh;
        span.bottom = span.top + rh;
    }
    return span;
}

// Without shown, every cell in view is painted. With shown, only cells whose rectangle or look
// differs from the remembered one are painted, and the memory is updated, so it must match what is
// really on the screen.
void PaintReportRow(win::HDC dc, ReportModel& b, const ReportFonts& fonts, int r, int top, int bottom, int formWidth,
                    ReportShownRow* shown) {
    // A cell's background reaches one pixel into the next cell, which covers it; past the
    // last column the grid's own background stays, as a repaint of the whole grid leaves it.
    int end = 0;
    for (int c = 0; c < b.FixedColumns() && c < b.ColumnCount(); ++c) end += Width(b, c);
    for (int c = b.LeftColumn(); c < b.ColumnCount() && end < formWidth; ++c) end += Width(b, c);
    const bool clip = end < formWidth;
    const int saved = clip ? win::SaveDC(dc) : 0;
    if (clip) win::IntersectClipRect(dc, 0, top, end, bottom);
    if (!shown) {
        int x = 0;
        for (int c = 0; c < b.FixedColumns() && c < b.ColumnCount(); ++c) {
            PaintReportCell(dc, b, fonts, c, r, win::RECT{x, top, x + Width(b, c), bottom});
            x += Width(b, c);
        }
        for (int c = b.LeftColumn(); c < b.ColumnCount(); ++c) {
            const int w = Width(b, c);
            PaintReportCell(dc, b, fonts, c, r, win::RECT{x, top, x + w, bottom});
            x += w;
            if (x >= formWidth) break;  // the partly visible column was the last
        }
        if (clip) win::RestoreDC(dc, saved);
        return;
    }
    // The cells in the order a whole row paints them, with their looks (found in that order:
    // a look may end its row's flash); then the cells whose place or look changed.
    struct RowCell {
        int column;
        win::RECT rect;
        ReportCellLook look;
        bool same;
    };
    // Kept between calls so that frequent repaints reuse its storage; it is emptied at each use.
    thread_local std::vector<RowCell> cells;
    cells.clear();
    if (r < b.GridRowCount()) {
        int x = 0;
        auto add = [&](int c, int w) {
            cells.push_back(RowCell{c, win::RECT{x, top, x + w, bottom}, LookOfCell(b, c, r), false});
            x += w;
        };
        for (int c = 0; c < b.FixedColumns() && c < b.ColumnCount(); ++c) add(c, Width(b, c));
        for (int c = b.LeftColumn(); c < b.ColumnCount(); ++c) {
            add(c, Width(b, c));
            if (x >= formWidth) break;  // the partly visible column was the last
        }
    }
    bool framed = false;
    // One framed cell makes the whole row repaint, whatever is remembered.
    for (const RowCell& cell : cells) framed = framed || cell.look.frame;
    // The memory is indexed by column number, not by place on the screen. After a sideways scroll
    // the rectangle comparison is what forces a repaint.
    if (shown->cells.size() < size_t(b.ColumnCount())) shown->cells.resize(size_t(b.ColumnCount()));
    for (RowCell& cell : cells) {
        const ReportShownRow::Cell& was = shown->cells[size_t(cell.column)];
        // Settled for the whole row before any painting, because the paint loop looks ahead at the
        // next cell's flag.
        cell.same = !framed && was.known && std::memcmp(&was.rect, &cell.rect, sizeof cell.rect) == 0 && was.look == cell.look;
    }
    for (size_t k = 0; k < cells.size(); ++k) {
        RowCell& cell = cells[k];
        if (cell.same) continue;
        // What a cell draws into the next one is covered by the next one's paint: left as it
        // is, the next cell keeps its own pixels.
        const bool nextKept = k + 1 < cells.size() && cells[k + 1].same;
        PaintReportCellLook(dc, b, fonts, cell.column, r, cell.rect, cell.look, nextKept);
        ReportShownRow::Cell& now = shown->cells[size_t(cell.column)];
        now.known = true;
        now.rect = cell.rect;
        now.look = std::move(cell.look);
    }
    if (clip) win::RestoreDC(dc, saved);
}

// Repaints the first column that shows field 21, over the visible rows only. Returns false, with
// nothing painted, if there is no such column, it is scrolled off to the left, or it starts beyond
// the form's right edge.
bool PaintFastChangeColumn(win::HDC dc, ReportModel& b, const ReportFonts& fonts, int formWidth) {
    int c = -1;
    for (int k = 0; k < b.ColumnCount() && c < 0; ++k)
        if (b.ColumnField(k) == 21) c = k;
    if (c < 0) return false;
    int x = 0;
    if (c < b.FixedColumns()) {
        for (int k = 0; k < c; ++k) x += Width(b, k);
    } else {
        if (c < b.LeftColumn()) return false;
        x = FixedWidth(b);
        for (int k = b.LeftColumn(); k < c; ++k) x += Width(b, k);
        if (x >= formWidth) return false;
    }
    // The first data row starts below the header, which is one default row high. Heights are then
    // added up, so the taller selected row shifts those after it.
    int y = b.DefaultRowHeight();
    for (int g = b.TopRow(); g < b.TopRow() + b.VisibleRows() && g < b.GridRowCount(); ++g) {
        const int h = g == b.SelectedRow() ? ReportdrawSelectedHeight(b) : b.DefaultRowHeight();
        PaintReportCell(dc, b, fonts, c, g, win::RECT{x, y, x + Width(b, c), y + h});
        y += h;
    }
    return true;
}

ReportScrollRange HorizontalScrollRange(ReportModel& b, int gridWidth) {
    ReportScrollRange out;
    const int fixed = FixedWidth(b);
    // When the grid has become wider, the left column moves back as long as one more whole column
    // fits. With fixed width 80, grid width 400 and columns of 100, two columns shown at the end
    // become three, as 200 + 80 + 100 is within 400.
    while (b.LeftColumn() > b.FixedColumns() &&
           gridWidth >= VisibleColumnsWidth(b, gridWidth - fixed) + fixed + Width(b, b.LeftColumn() - 1))
        b.SetLeftColumn(b.LeftColumn() - 1);
    const int W = gridWidth - fixed;
    int all = 0;
    for (int c = b.FixedColumns(); c < b.ColumnCount(); ++c) all += Width(b, c);
    if (W <= 0 || (b.LeftColumn() == b.FixedColumns() && all <= W)) return out;
    int s = 0;
    // Adds up the columns that fit wholly at the right end; they are what the furthest scroll
    // position shows.
    for (int c = b.ColumnCount() - 1; c >= b.FixedColumns(); --c) {
        if (s + Width(b, c) > W) break;
        s += Width(b, c);
    }
    // Pads the range so that the last position falls on a column's left edge. Four columns of 100
    // in W = 250 give s = 200, e = 450 and maximum 449, so with page 250 the last position is 200,
    // where the third column starts. If even the last column is wider than W, s is 0 and the last
    // position is that column's start.
    int e = s != 0 ? W - s : W - Width(b, b.ColumnCount() - 1);
    e += all;
    out.shown = true;
    out.maximum = e - 1;
    out.page = W;
    for (int c = b.FixedColumns(); c < b.LeftColumn(); ++c) out.position += Width(b, c);
    return out;
}

// Height of the selected row relative to the others, from the font heights plus padding. Fonts 16
// high and an enlarged one of 25 give 33 / 22 = 1.5; without zoom the factor is 1.
float SelectedRowFactor(int zoom, int nameHeight, int headerHeight, int numberHeight, int currentRowHeight) {
    if (zoom <= 0) return 1.0f;
    const int largest = std::max({nameHeight, headerHeight, numberHeight});
    // The enlarged row is never lower than the others (fonts a device could not measure, or a
    // zoomed font smaller than the rest, would cut the whole row's text).
    return std::max(1.0f, float(currentRowHeight + 8) / float(largest + 6));
}

namespace {

// The style bits are 1 bold, 2 italic, 4 underline and 8 strikeout. Callers pass a negative
// height, which GDI takes as character height without internal leading.
win::HFONT ReportdrawMakeFont(const UserFont& u, int height, const char* face) {
    return win::CreateFontA(height, 0, 0, 0, (u.style & 1) ? 700 : 400, (u.style & 2) ? 1 : 0, (u.style & 4) ? 1 : 0,
                            (u.style & 8) ? 1 : 0, win::DEFAULT_CHARSET, win::OUT_DEFAULT_PRECIS,
                            win::CLIP_DEFAULT_PRECIS, win::DEFAULT_QUALITY, win::FF_SWISS, face);
}

// The length is bounded by the array, so a face name that fills it without a terminating zero is
// still read correctly.
std::string ReportdrawFaceOf(const UserFont& u) { return std::string(u.face, ::strnlen(u.face, sizeof u.face)); }

// With a null font the text is measured in whatever font the DC already holds.
win::SIZE Extent(win::HDC dc, win::HFONT font, const char* text) {
    win::SIZE size{};
    win::HGDIOBJ old = font ? win::SelectObject(dc, font) : nullptr;
    win::GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
    if (old) win::SelectObject(dc, old);
    return size;
}

}  // namespace

// Makes the four fonts, with z added to each size; the caller owns them and releases them through
// DeleteReportFonts. Size 12 with z = 0 asks for height -11.
ReportFonts CreateReportFonts(int z) {
    const UserFont& name = UserFontTable[12 - 1];
    const UserFont& number = UserFontTable[13 - 1];
    const UserFont& header = UserFontTable[14 - 1];
    // A user font without a size (a table not loaded, an entry "0,0,...") has the size of the
    // font table's default entry, 12 pixels: height 0 would be the device's own size for three
    // of the fonts but a few pixels for the enlarged one.
    auto size = [](const UserFont& u) { return u.size >= 1 ? int(u.size) : 12; };
    // The bid/ask enlargement is 0 to 100 (the display settings' range).
    const int zoom = std::clamp(SelectedRowZoom, 0, 100);
    ReportFonts f;
    f.name = ReportdrawMakeFont(name, -(size(name) + z - 1), ReportdrawFaceOf(name).c_str());
    const std::string face = ReportdrawFaceOf(number);
    // These two are bitmap faces that do not scale smoothly, so the enlarged row uses Arial
    // instead, 3 pixels larger. The normal number font keeps the chosen face.
    const bool system = GbkEqualsNoCase(face, "System") || GbkEqualsNoCase(face, "Fixedsys");
    const int e = system ? 3 : 0;
    f.currentRow = ReportdrawMakeFont(number, -(e + size(number) + z + zoom - 1), system ? "Arial" : face.c_str());
    f.number = ReportdrawMakeFont(number, -(size(number) + z - 1), face.c_str());
    f.header = ReportdrawMakeFont(header, -(size(header) + z - 1), ReportdrawFaceOf(header).c_str());
    return f;
}

// Null handles are skipped and deleted ones set to null, so a second call does nothing. The fonts
// must not be selected into a DC at this point.
void DeleteReportFonts(ReportFonts& f) {
    for (win::HFONT* h : {&f.name, &f.number, &f.header, &f.currentRow}) {
        if (*h) win::DeleteObject(*h);
        *h = nullptr;
    }
}

ReportFontMetrics MeasureReportFonts(win::HDC dc, const ReportFonts& f) {
    ReportFontMetrics m;
    const win::SIZE header = Extent(dc, f.header, "字"), name = Extent(dc, f.name, "字");
    const win::SIZE number = Extent(dc, f.number, "8"), current = Extent(dc, f.currentRow, "8");
    m.headerCharWidth = header.cx;
    m.headerCharHeight = header.cy;
    m.nameCharWidth = name.cx;
    m.nameCharHeight = name.cy;
    m.numberDigitWidth = number.cx;
    m.numberDigitHeight = number.cy;
    m.currentRowDigitWidth = current.cx;
    m.currentRowDigitHeight = current.cy;
    return m;
}

// ---- block tabs ----------------------------------------------------------------------------------

int TabWidth(const std::string& caption) { return 6 * int(caption.size()) + 24; }

void DrawTabsBackground(win::HDC dc, const win::RECT& r, const TabColours& k) {
    // One less than the height, so the last line gets the full tabSet colour. A strip one pixel
    // high has span 0 and takes the light colour instead of dividing by zero.
    const int span = r.bottom - r.top - 1;
    for (int y = r.top; y < r.bottom; ++y)
        HLine(dc, r.left, r.right, y, Blend(k.tabSetLight, k.tabSet, span > 0 ? double(y - r.top) / span : 0.0));
}

void DrawTabItem(win::HDC dc, const win::RECT& rect, const std::string& captionIn, bool highlighted,
                 const TabColours& k) {
    const std::string caption = TabDrawCaption(captionIn);
    const bool scroll = caption == "<" || caption == ">";
    win::RECT r = rect;
    uint32_t text = k.caption;
    if (highlighted) {
        const int span = r.bottom - r.top - 3;
        // The highlight leaves the bottom three lines free. An ordinary tab starts one pixel
        // further left, over the separator that an adjoining tab draws in its last column.
        for (int y = r.top; y < r.bottom - 3; ++y)
            HLine(dc, scroll ? r.left : r.left - 1, r.right, y, Blend(k.hotLight, k.hot, span > 0 ? double(y - r.top) / span : 0.0));
        text = k.hotCaption;
    } else if (!scroll) {
        win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, k.separator);
        win::HGDIOBJ old = win::SelectObject(dc, pen);
        win::MoveToEx(dc, r.right - 1, r.top + 6, nullptr);
        win::LineTo(dc, r.right - 1, r.bottom - 6);
        win::SelectObject(dc, old);
        win::DeleteObject(pen);
    }
    const win::COLORREF oldText = win::SetTextColor(dc, text);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    const win::UINT format = win::DT_SINGLELINE | win::DT_VCENTER | win::DT_END_ELLIPSIS | win::DT_NOPREFIX | win::DT_CENTER;
    // A leading ^ is not printed: it becomes a small triangle pointing up, right of the text. For
    // a tab ending at x = 100, r.right is 94, the tip is at 88 and the lowest line runs from 86 to
    // 90.
    if (!caption.empty() && caption[0] == '^') {
        r.right -= 6;
        std::string shown = caption.substr(1);
        win::DrawTextA(dc, shown.c_str(), int(shown.size()), &r, format);
        win::SetPixel(dc, r.right - 6, r.top + 9, text);
        for (int x = r.right - 7; x <= r.right - 5; ++x) win::SetPixel(dc, x, r.top + 10, text);
        for (int x = r.right - 8; x <= r.right - 4; ++x) win::SetPixel(dc, x, r.top + 11, text);
    } else if (scroll) {
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2 - 1;
        // The arrow is built from columns of 1, 3, 5 and 7 pixels, and dir mirrors it. With cx =
        // 10, "<" has its tip at 8 and its widest column at 11.
        const int dir = caption == "<" ? 1 : -1;
        win::SetPixel(dc, cx - 2 * dir, cy, text);
        for (int d = -1; d <= 1; ++d) win::SetPixel(dc, cx - dir, cy + d, text);
        for (int d = -2; d <= 2; ++d) win::SetPixel(dc, cx, cy + d, text);
        for (int d = -3; d <= 3; ++d) win::SetPixel(dc, cx + dir, cy + d, text);
    } else {
        win::DrawTextA(dc, caption.c_str(), int(caption.size()), &r, format);
    }
    win::SetBkMode(dc, oldMode);
    win::SetTextColor(dc, oldText);
}

// ---- printing ------------------------------------------------------------------------------------

PrintLayout ComputePrintLayout(int PW, int PH, int Ww, int Wh) {
    PrintLayout p;
    p.marginX = PW / 20;
    p.marginY = PH / 20;
    const int w = PW - 2 * p.marginX, h = PH - 2 * p.marginY;
    // With an empty window or page only the margins are filled in.
    if (Ww <= 0 || Wh <= 0 || w <= 0 || h <= 0) return p;
    // The picture is turned when one of page and window is wide and the other tall; a square on
    // either side is never turned. A page of 2000 x 3000 leaves 1800 x 2700 inside the margins, so
    // a window of 800 x 600 is turned, with scale min(3.375, 3) = 3 and a picture of 1799 x 2399.
    p.turned = w != h && Wh != Ww && ((h < w) != (Wh < Ww));
    if (p.turned) {
        p.scale = std::min(float(h) / float(Ww), float(w) / float(Wh));
        p.width = int(std::floor(Wh * p.scale)) - 1;
        p.height = int(std::floor(Ww * p.scale)) - 1;
    } else {
        p.scale = std::min(float(w) / float(Ww), float(h) / float(Wh));
        p.width = int(std::floor(Ww * p.scale)) - 1;
        p.height = int(std::floor(Wh * p.scale)) - 1;
    }
    return p;
}

bool PrintsWhite(uint32_t colour, bool turned) {
    // GetPixel returns CLR_INVALID for a point outside the clipping region, so such points stay
    // paper white.
    if (colour == win::CLR_INVALID) return true;
    for (int k : {17, 34, 63, 64})
        if (colour == UserColor(k)) return true;
    return turned && colour == win::GetSysColor(win::COLOR_BTNFACE);
}

// Returns one byte per pixel, 1 for white and 0 for black, row by row without padding; an empty
// size gives an empty vector.
std::vector<uint8_t> BlackAndWhite(const std::function<uint32_t(int, int)>& pixel, int ww, int wh, bool turned) {
    if (ww <= 0 || wh <= 0) return {};
    std::vector<uint8_t> out(size_t(ww) * size_t(wh), 1);
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x) {
            const uint8_t white = PrintsWhite(pixel(x, y), turned) ? 1 : 0;
            // Turns the picture a quarter clockwise: window column x becomes row x, and the top
            // line becomes the right column. For a 3 x 2 window, pixel (0, 0) goes to index 1 and
            // pixel (2, 1) to index 4.
            if (turned) out[size_t(x) * size_t(wh) + size_t(wh - 1 - y)] = white;  // picture wh x ww
            else out[size_t(y) * size_t(ww) + size_t(x)] = white;
        }
    return out;
}
