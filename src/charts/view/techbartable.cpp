// The K-line chart's bar table: a grid of the chart's bars (oldest first under a header row)
// that stands in for the chart when the panel commands open it, until Esc closes it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "charts/view/techfm.h"
#include "marketdata/market.h"
#include "public/detailitems.h"
#include "public/refermgr.h"
#include "public/utildata.h"
#include "views/cmdbox.h"
#include "views/quotefields.h"
#include "win/gdi.h"
#include "win/user_win.h"

namespace {

// Keeps the low 24 bits, the red, green and blue of a GDI colour, and drops whatever the top byte
// of the table entry holds.
uint32_t TbtColour(int slot) { return SystemColorTable[slot] & 0xFFFFFF; }

}  // namespace

// Builds the grid on first use and returns at once on later calls, so handlers and options are set
// a single time. It stays hidden until OpenBarTable sets the row count and shows it.
void TTechForm::MakeBarTable() {
    if (DrawGrid1) return;
    DrawGrid1 = new vcl::TDrawGrid(this);
    DrawGrid1->SetVisible(false);
    DrawGrid1->SetParent(this);
    DrawGrid1->SetAlign(vcl::alClient);
    DrawGrid1->SetBorderStyle(vcl::bsNone);
    DrawGrid1->DefaultDrawing = false;
    DrawGrid1->SetOptions({vcl::goFixedVertLine, vcl::goFixedHorzLine, vcl::goVertLine, vcl::goHorzLine,
                           vcl::goColSizing, vcl::goRowSelect, vcl::goThumbTracking});
    DrawGrid1->SetColCount(7);
    DrawGrid1->SetDefaultColWidth(82);
    DrawGrid1->SetDefaultRowHeight(20);
    DrawGrid1->SetFixedCols(0);
    DrawGrid1->SetFixedRows(1);
    DrawGrid1->SetRowCount(2);
    DrawGrid1->SetCol(0);
    DrawGrid1->SetColor(vcl::TColor(TbtColour(0)));
    DrawGrid1->SetFixedColor(vcl::TColor(TbtColour(33)));
    DrawGrid1->Font()->SetName("Tahoma");
    DrawGrid1->Font()->SetColor(vcl::TColor(0xFFFFFF));
    DrawGrid1->OnDrawCell = vcl::Method(this, &TTechForm::DrawGrid1DrawCell);
    DrawGrid1->OnMouseDown = vcl::Method(this, &TTechForm::DrawGrid1MouseDown);
    DrawGrid1->OnKeyDown = [this](vcl::TObject*, win::WORD& key, vcl::TShiftState shift) {
        // Esc of the grid closes the table like the chart's own Esc.
        if (key == win::VK_ESCAPE) FormKeyDown(this, key, shift);
    };
}

// Puts the table over the chart. The cross-hair and its info window are taken down first, then
// colours and row count are set anew, because both can have changed since the grid was built.
void TTechForm::OpenBarTable() {
    MakeBarTable();
    if (Panel2 && Panel2->Visible()) {
        if (CrossHairOn) {
            // DrawCrossHair draws nothing once CrossHairOn is false, so the erasing call has to
            // come before the flag is cleared.
            DrawCrossHair(nullptr);
            CrossHairOn = false;
        }
        CursorBar = -1;
        DrawPaneTitles(nullptr, true);
        Panel2->SetVisible(false);
    }
    viewAttr.viewFlags |= 0x02;
    DrawGrid1->SetColor(vcl::TColor(TbtColour(0)));
    DrawGrid1->SetFixedColor(vcl::TColor(TbtColour(33)));
    // One header row plus one row for each bar, but at least 2, since a grid with a fixed row
    // needs another below it: 0 bars give 2 rows, 250 bars give 251.
    DrawGrid1->SetRowCount((BarCount > 0 ? BarCount : 0) + 1 < 2 ? 2 : BarCount + 1);
    DrawGrid1->SetVisible(true);
    DrawGrid1->BringToFront();
    DrawGrid1->SetCol(0);
    DrawGrid1->SetLeftCol(0);
    // The last row is the newest bar, so the table opens at the end of the series.
    DrawGrid1->SetRow(DrawGrid1->RowCount() - 1);
    if (DrawGrid1->CanFocus()) DrawGrid1->SetFocus();
    if (commandStrip && commandStrip->GetHandle()) win::ShowWindow(commandStrip->GetHandle(), win::SW_HIDE);
}

// Row 0 gives the heading and row r the bar Bars[r - 1]; a row without a bar gives an empty text.
// The colour is written on each return path when the caller passes a pointer.
std::string TTechForm::BarTableText(int col, int row, uint32_t* colour) const {
    uint32_t c = TbtColour(30);
    std::string text;
    const TMarketData* m = FindMarket(contract.marketIndex);
    const uint8_t type = m ? m->marketInfo.marketType : 0;
    if (row == 0) {
        static const char* const kHead[6] = {"时间", "开", "高", "低", "收", "成交量"};
        c = TbtColour(21);
        if (col >= 0 && col < 6) text = kHead[col];
        else if (col == 6) text = type == 1 || type == 4 ? "持仓量" : type == 5 ? "订货量" : "成交额(万)";
        if (colour) *colour = c;
        return text;
    }
    const int i = row - 1;
    if (!Bars || BarCount <= 0 || i < 0 || i >= BarCount) {
        if (colour) *colour = c;
        return text;
    }
    const KLINE_REC& b = Bars[i];
    const IDS* ids = GetNameRecord(contract);
    const double scale = ids && ids->priceScale ? ids->priceScale : 1.0;
    const int decimals = ids ? std::min<int>(ids->decimals, 10) : 2;
    char fmt[16], buf[64] = {};
    // Builds the price format at run time: 2 decimals give "%-8.2f", so a raw 12345 with scale 100
    // reads 123.45, padded on the right to 8 characters.
    std::snprintf(fmt, sizeof fmt, "%%-8.%df", decimals);
    switch (col) {
    case 0: {
        if (IsMinutePeriodTag(periodTag)) {
            const PACKED_DATETIME t = g_ReferMgr.MarketToReferTime(contract.marketIndex, PACKED_DATETIME::FromValue(b.time));
            std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", t.month, t.day, t.hour, t.minute);
        } else {
            const PACKED_DATETIME t = PACKED_DATETIME::FromValue(b.time);
            std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", t.year, t.month, t.day);
        }
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        const int32_t v = col == 1 ? b.open : col == 2 ? b.high : col == 3 ? b.low : b.close;
        // Prices are coloured against the previous bar's close; the first bar has none and takes a
        // fixed slot.
        c = TbtColour(i == 0 ? 19 : PriceColorIndex(v, Bars[i - 1].close));
        std::snprintf(buf, sizeof buf, fmt, v / scale);
        break;
    }
    case 5: std::snprintf(buf, sizeof buf, "%8.0f", b.volume); break;
    case 6:
        // Market types 1, 4 and 5 show open interest. Types 0 and 6 show the amount in ten
        // thousands, so 25000000 reads 2500.00. Other types show open interest if it is not 0, and
        // otherwise the plain amount.
        if (type == 1 || type == 4 || type == 5) std::snprintf(buf, sizeof buf, "%u", b.openInterest);
        else if (type == 0 || type == 6 || b.openInterest == 0) {
            if (type == 0 || type == 6) std::snprintf(buf, sizeof buf, "%8.2f", b.amount * 0.0001);
            else std::snprintf(buf, sizeof buf, "%8.0f", static_cast<double>(b.amount));
        } else {
            std::snprintf(buf, sizeof buf, "%u", b.openInterest);
        }
        break;
    default: break;
    }
    if (colour) *colour = c;
    return buf;
}

void TTechForm::DrawGrid1DrawCell(vcl::TObject*, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState) {
    if (!DrawGrid1) return;
    win::HDC dc = DrawGrid1->Canvas()->Handle();
    if (!dc) return;
    // The selected row wins over the header and the stripes; the other rows alternate between two
    // colours by even and odd number.
    const int slot = ARow == DrawGrid1->Row() ? 63 : ARow == 0 ? 33 : ARow % 2 == 0 ? 62 : 16;
    win::RECT r{Rect.Left, Rect.Top, Rect.Right + 1, Rect.Bottom};
    win::HBRUSH brush = win::CreateSolidBrush(TbtColour(slot));
    win::FillRect(dc, &r, brush);
    win::DeleteObject(brush);
    if (ARow > 0 && BarCount <= 0) return;
    uint32_t colour = 0;
    const std::string text = BarTableText(ACol, ARow, &colour);
    if (text.empty()) return;
    win::HFONT font = win::CreateFontA(-11, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0,
                                       win::FF_SWISS, "Tahoma");
    win::HGDIOBJ old = win::SelectObject(dc, font);
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, colour);
    const win::RECT cell{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
    DrawCellText(dc, cell, text.c_str(), ACol == 0 ? 0 : 2, 0, true);
    win::SelectObject(dc, old);
    win::DeleteObject(font);
}

// A click of any button makes this view the active one; the right button also opens the context
// menu, which needs screen coordinates.
void TTechForm::DrawGrid1MouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
    MakeActive();
    if (Button != vcl::mbRight || !DrawGrid1) return;
    win::POINT p{X, Y};
    if (DrawGrid1->HandleAllocated()) win::ClientToScreen(DrawGrid1->Handle(), &p);
    PopupContextMenu(p.x, p.y);
}
