// The trend view's two full pages: the trade list (成交明细) in side-by-side column groups with
// each trade's nature, and the price-volume distribution (价量分布) with the trade-nature counts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "charts/view/techpaintutil.h"
#include "public/configure.h"
#include "public/refermgr.h"
#include "trend/view/trendform.h"
#include "views/quotefields.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_win.h"

namespace {

// Keys count from 1 and are clamped, so an out-of-range key gives the first or last table entry
// instead of reading past it. The mask keeps the 24 colour bits that GDI expects.
uint32_t TrendPageColour(int key) { return SystemColorTable[std::clamp(key - 1, 0, kUserColorCount - 1)] & 0xFFFFFF; }

void TrendPageText(win::HDC dc, int x, int y, const char* s, uint32_t colour) {
    win::SetTextColor(dc, colour);
    win::TextOutA(dc, x, y, s, static_cast<int>(std::strlen(s)));
}

// The width is measured on the same dc, so the font the text is to appear in must already be
// selected.
void TrendPageTextRight(win::HDC dc, int right, int y, const char* s, uint32_t colour) {
    TrendPageText(dc, right - techpaint::TextWidth(dc, s), y, s, colour);
}

// Measures on a memory DC of its own, so paging code can call it outside a paint. If no DC can be
// had, 8 by 12 stands in, and both sides are kept at 1 or more because callers divide by sizes
// built from them.
win::SIZE TrendPageExtent(win::HFONT font, const char* s) {
    win::SIZE size{8, 12};
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return size;
    win::HGDIOBJ old = font ? win::SelectObject(dc, font) : nullptr;
    win::GetTextExtentPoint32A(dc, s, static_cast<int>(std::strlen(s)), &size);
    if (old) win::SelectObject(dc, old);
    win::DeleteDC(dc);
    if (size.cx <= 0) size.cx = 1;
    if (size.cy <= 0) size.cy = 1;
    return size;
}

// The trade list's measures (Part of the drawing and of the keys' paging).
struct TrendListMeasure {
    // Pixel sizes: a digit's width and height, a Chinese character's width and height, the height
    // of a row, and the width of one column group.
    int w0, h0, wc, hc, row, group;
};

// DetailPageGeometry and OwnerDrawPanel1Draw both take their sizes from here, which keeps a page
// of the keys equal to a page on screen.
TrendListMeasure TrendListMeasureOf(int marketType) {
    const win::SIZE digit = TrendPageExtent(ViewNumberFont, "0");
    const win::SIZE chinese = TrendPageExtent(ViewTextFont, "芝");
    TrendListMeasure m{};
    m.w0 = digit.cx;
    m.h0 = digit.cy;
    m.wc = chinese.cx;
    m.hc = chinese.cy;
    // The taller font with 40% leading, cut to whole pixels: heights 12 and 16 give 22.
    m.row = std::max(1, static_cast<int>(std::max(m.h0, m.hc) * 1.4));
    // Must equal the sum of the column widths set in OwnerDrawPanel1Draw. For type 1 that is
    // 8+8+6+5+5+5 digits plus a nature column of two characters and a digit, hence 38 digits and
    // two characters; type 5 lacks the two 5-digit columns, and the rest have 8+8+6+9.
    m.group = marketType == 5 ? 2 * m.wc + 28 * m.w0 : marketType == 1 ? 2 * m.wc + 38 * m.w0 : 31 * m.w0;
    return m;
}

// Classifies a trade by its open interest change against its volume n. With n = 10, a change of 10
// means both sides opened and -10 both closed; 4 with side 1 gives 多开, and -4 with side 1 gives
// 空平. Zero is tested first, so a trade of zero volume with no change counts as a switch. A side
// other than 1 takes the opposite wording, and orderMarket swaps in the order-market terms.
const char* TrendNatureText(double dOI, int n, uint8_t side, bool orderMarket) {
    if (dOI == 0) return side == 1 ? "多换" : "空换";
    if (dOI == n) return orderMarket ? "双订" : "双开";
    if (dOI == -n) return orderMarket ? "双转" : "双平";
    if (dOI < 0) return side == 1 ? (orderMarket ? "空转" : "空平") : (orderMarket ? "多转" : "多平");
    return side == 1 ? (orderMarket ? "多订" : "多开") : (orderMarket ? "空订" : "空开");
}

}  // namespace

// ---- showing the pages ------------------------------------------------------------------------------------

void TRendForm::ShowPage(int32_t flag) {
    // The trade list needs no preparation here, since its panel reads the ticks each time it
    // paints. Any other flag shows the price-volume page, which has to be computed and its grids
    // sized first.
    if (flag == trendmode::kDetailPage) {
        Panel3->SetVisible(false);
        Panel2->SetVisible(true);
        OwnerDrawPanel1->Invalidate();
        SetDetailPageTitle(100);
        return;
    }
    Panel2->SetVisible(false);
    Panel3->SetVisible(true);
    Panel4->SetVisible(true);
    Panel4->SetColor(vcl::TColor(TrendPageColour(34)));
    Panel4->Font()->SetColor(vcl::TColor(TrendPageColour(22)));
    SetGridPageTitle(100);
    for (vcl::TDrawGrid* g : {DrawGrid2, DrawGrid3}) {
        g->SetColor(vcl::TColor(TrendPageColour(1)));
        g->SetFixedColor(vcl::TColor(TrendPageColour(34)));
    }
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const int type = m ? m->marketInfo.marketType : 0;
    // Markets of type 3 get no distribution: the emptied bars leave the upper grid with its header
    // row alone.
    if (type == 3) {
        m_distribution->m_bars.clear();
    } else {
        void* records = nullptr;
        int n = 0;
        // An agent id of -1 means there is no tick agent. The count is also dropped to 0 when no
        // records come back, so LoadTicks gets an empty list rather than a length without data.
        if (TicksAgent != -1) CDataAgent::GetData(TicksAgent, records, n);
        m_distribution->LoadTicks(static_cast<const TICK_REC*>(records), records ? n : 0, &viewAttr);
        // Has to run before the grids are sized, because the row count below is taken from the
        // bars.
        m_distribution->Rebuild(&viewAttr);
    }
    const int width = m_chartRect.right - m_chartRect.left;
    int c0 = 50, c1 = width - 100 - 20;
    // On a narrow chart the outer columns give 30 pixels each to the middle one, leaving the sum
    // unchanged: a width of 180 turns 50, 60, 50 into 20, 120, 20.
    if (c1 <= 80) {
        c0 -= 30;
        c1 += 60;
    }
    for (vcl::TDrawGrid* g : {DrawGrid2, DrawGrid3}) {
        g->SetColCount(3);
        g->SetColWidths(0, c0);
        g->SetColWidths(1, std::max(1, c1));
        g->SetColWidths(2, c0);
    }
    // One row more than there are bars, because DrawPriceBarCell uses row 0 for the headings and
    // reads bar row - 1.
    DrawGrid2->SetRowCount(static_cast<int>(m_distribution->m_bars.size()) + 1);
    // Trade natures rest on open interest, so the lower grid appears just for market types 1 and 5
    // when the contract is not stock-like.
    const bool natures = (type == 1 || type == 5) && !IsStockLike();
    if (natures) {
        // Eight natures in rows 1 to 8; DrawNatureCell leaves row 0 as blank background, which
        // separates the two grids.
        DrawGrid3->SetRowCount(9);
        DrawGrid3->SetHeight(9 * DrawGrid3->DefaultRowHeight());
        DrawGrid3->SetVisible(true);
    } else {
        DrawGrid3->SetRowCount(1);
        DrawGrid3->SetVisible(false);
    }
    // Without fixed columns the grids start at their first column (the prices, the natures).
    for (vcl::TDrawGrid* g : {DrawGrid2, DrawGrid3}) {
        g->SetFixedCols(0);
        g->SetLeftCol(0);
    }
    // A VCL grid needs more rows than fixed rows, so the header is fixed only once there is at
    // least one bar below it. This also requires the row count to be set beforehand.
    DrawGrid2->SetFixedRows(DrawGrid2->RowCount() > 1 ? 1 : 0);
    DrawGrid3->SetFixedRows(0);
    // Making the last row current scrolls the grid to its end.
    DrawGrid2->SetRow(DrawGrid2->RowCount() - 1);
    DrawGrid3->SetRow(0);
    DrawGrid2->Invalidate();
    DrawGrid3->Invalidate();
}

// A percent of 100 stands for finished and gives the page title; any other value shows reading
// progress. Without a name record the old caption stays.
void TRendForm::SetDetailPageTitle(unsigned percent) {
    const STKPTR stk = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return;
    char buf[160];
    if (percent != 100) {
        std::snprintf(buf, sizeof buf, " 正在读取数据: %u%%", percent);
    } else {
        const TMarketData* m = FindMarket(stk.marketIndex);
        // The length is bounded by the array size, as the code may fill its field with no
        // terminating zero.
        const std::string code(ids->code, strnlen(ids->code, sizeof ids->code));
        const std::string name(ids->name, strnlen(ids->name, sizeof ids->name));
        // These categories are titled by code alone, the others by name with the code in brackets.
        if (m && (m->IsOptionCategory(ids->category) || m->IsCategoryD3(ids->category)))
            std::snprintf(buf, sizeof buf, " 成交明细－%s    PageUp 上翻、PageDown 下翻", code.c_str());
        else
            std::snprintf(buf, sizeof buf, " 成交明细－%s(%s)    PageUp 上翻、PageDown 下翻", name.c_str(), code.c_str());
    }
    Panel5->SetCaption(buf);
}

// Follows the same percent and category rules as SetDetailPageTitle, but writes to Panel4 and
// leaves out the paging hint.
void TRendForm::SetGridPageTitle(unsigned percent) {
    const STKPTR stk = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return;
    char buf[160];
    if (percent != 100) {
        std::snprintf(buf, sizeof buf, " 正在读取数据: %u%%", percent);
    } else {
        const TMarketData* m = FindMarket(stk.marketIndex);
        const std::string code(ids->code, strnlen(ids->code, sizeof ids->code));
        const std::string name(ids->name, strnlen(ids->name, sizeof ids->name));
        if (m && (m->IsOptionCategory(ids->category) || m->IsCategoryD3(ids->category)))
            std::snprintf(buf, sizeof buf, " 价量分布－%s", code.c_str());
        else
            std::snprintf(buf, sizeof buf, " 价量分布－%s(%s)", name.c_str(), code.c_str());
    }
    Panel4->SetCaption(buf);
}

// ---- the trade list ---------------------------------------------------------------------------------------

void TRendForm::DetailPageGeometry(int& columns, int& rows, int& trades) {
    // Reports how many column groups fit, how many trades each holds and how many trades exist, by
    // the same formulas as the drawing. The 1 taken off the rows is the header: a height of 440
    // with rows of 22 gives 20 - 1 = 19. Groups and rows are at least 1, even in a tiny panel.
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const TrendListMeasure mm = TrendListMeasureOf(m ? m->marketInfo.marketType : 0);
    const int w = OwnerDrawPanel1->Width(), h = OwnerDrawPanel1->Height();
    columns = std::max(1, w / std::max(1, mm.group));
    rows = std::max(1, h / mm.row - 1);
    trades = 0;
    if (TicksAgent != -1) {
        void* records = nullptr;
        CDataAgent::GetData(TicksAgent, records, trades);
        if (!records) trades = 0;
    }
}

void TRendForm::OwnerDrawPanel1Draw(vcl::TObject*, win::HDC target, win::RECT* area) {
    if (!target || !area) return;
    const int pw = area->right - area->left, ph = area->bottom - area->top;
    if (pw <= 0 || ph <= 0) return;
    // Everything is painted into a memory bitmap and copied over in one go, which avoids flicker.
    win::HDC dc = win::CreateCompatibleDC(target);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(target, pw, ph);
    win::HGDIOBJ oldBmp = win::SelectObject(dc, bmp);
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    const int type = m ? m->marketInfo.marketType : 0;
    const TrendListMeasure mm = TrendListMeasureOf(type);
    techpaint::Fill(dc, win::RECT{0, 0, pw, ph}, TrendPageColour(1));
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, TrendPageColour(14));
    win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
    win::SetBkMode(dc, win::TRANSPARENT);
    techpaint::Line(dc, 0, 0, pw, 0);
    techpaint::Line(dc, 0, mm.row, pw, mm.row);
    techpaint::Line(dc, pw - 1, 0, pw - 1, ph);
    techpaint::Line(dc, 0, ph - 1, pw, ph - 1);
    const int groups = std::max(1, pw / std::max(1, mm.group));
    const int rows = std::max(1, ph / mm.row - 1);
    // Width left after the last whole group is shared out between groups: 1000 pixels with groups
    // of 310 give 3 groups and 23 spare each, so they start at 0, 333 and 666.
    const int spare = std::max(0, (pw - groups * mm.group) / groups);
    void* records = nullptr;
    int count = 0;
    if (TicksAgent != -1) CDataAgent::GetData(TicksAgent, records, count);
    const TICK_REC* ticks = static_cast<const TICK_REC*>(records);
    if (!ticks) count = 0;
    int first = OwnerDrawPanel1->Tag;
    // A Tag of -1 means follow the newest trades. The start is a whole number of columns, so the
    // last one may be partly filled: 100 trades in columns of 19 need 6, and with 3 groups the
    // list starts at 19 * 3 = 57. If all trades fit, it starts at 0.
    if (first == -1) {
        const int needed = (count + rows - 1) / rows;
        first = needed > groups ? rows * (needed - groups) : 0;
    }
    // A stored position can outlast the list it was set for; one beyond the end becomes count,
    // which draws headings and no trades.
    first = std::clamp(first, 0, std::max(0, count));
    // Column widths: time, price, change, volume, open, close, nature.
    const int wTime = 8 * mm.w0, wPrice = 8 * mm.w0, wChange = 6 * mm.w0;
    const int wVolume = (type == 1 || type == 5) ? 5 * mm.w0 : 9 * mm.w0;
    const int wOpen = 5 * mm.w0, wNature = 2 * mm.wc + mm.w0;
    // Markets matched by this list use the unhalved open and close figures further down.
    const bool zjs = m && ConfigureMgr::GetInstance()->IsInIntList(kSettingIni, "MarketCollect", "ZJS", "2300,2390,21004",
                                                                    m->marketId, ",");
    // The clamp bounds the precision put into the format strings, and a missing record or zero
    // scale falls back to values that still allow the division.
    const int d = ids ? std::clamp<int>(ids->decimals, 0, 10) : 2;
    const double scale = ids && ids->priceScale ? static_cast<double>(ids->priceScale) : 1.0;
    const double divisor = VolumeDivisor(ids);
    const int32_t ref = ids ? GetRefPrice(ids) : 0;
    const REALDATA* real = GetRealRecord(stk);
    char fmtPrice[16], fmtChange[16], buf[64];
    // The doubled percent sign survives this first formatting: d = 2 produces "%8.2f", which then
    // formats each price.
    std::snprintf(fmtPrice, sizeof fmtPrice, "%%8.%df", d);
    std::snprintf(fmtChange, sizeof fmtChange, "%%.%df", d);
    for (int g = 0; g < groups; ++g) {
        const int x = (mm.group + spare) * g;
        techpaint::Line(dc, x, 0, x, ph);
        {
            win::SelectObject(dc, ViewTextFont);
            const int hy = (mm.row - mm.hc + 1) / 2;
            int cx = x;
            // cx moves to the column's right edge before the text is drawn, since text is
            // right-aligned. The rows below add the same widths in the same order, and a column
            // added here must be added there too.
            auto header = [&](int width, const char* text) {
                cx += width;
                TrendPageTextRight(dc, cx, hy, text, TrendPageColour(31));
            };
            header(wTime, "时间");
            header(wPrice, "价格");
            header(wChange, "涨跌");
            header(wVolume, "现手");
            if (type == 1) {
                header(wOpen, "开仓");
                header(wOpen, "平仓");
            }
            if (type == 1 || type == 5) header(wNature, "性质");
        }
        win::SelectObject(dc, ViewNumberFont);
        const int ry = (mm.row - mm.h0 + 1) / 2;
        for (int r = 0; r < rows; ++r) {
            // Trades run down a column and then on to the next group: with first = 57 and 19 rows,
            // the third group starts at trade 2 * 19 + 57 = 95.
            const int i = g * rows + first + r;
            if (i >= count) break;
            const TICK_REC& t = ticks[i];
            const int y = mm.row * (r + 1) + ry;
            int cx = x;
            const PACKED_TICKTIME tt = PACKED_TICKTIME::FromValue(t.time);
            // The hour is wrapped below 24 before the market's hour is converted to the reference
            // hour.
            const int hour = g_ReferMgr.MarketToReferHour(stk.marketIndex, static_cast<int>(tt.hour) % 24);
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, static_cast<int>(tt.minute), static_cast<int>(tt.second));
            cx += wTime;
            TrendPageTextRight(dc, cx, y, buf, TrendPageColour(31));
            // The price and its change share one colour, both being judged against the reference
            // price.
            const uint32_t pc = PriceColor(t.price, ref);
            std::snprintf(buf, sizeof buf, fmtPrice, t.price / scale);
            cx += wPrice;
            TrendPageTextRight(dc, cx, y, buf, pc);
            std::snprintf(buf, sizeof buf, fmtChange, (static_cast<double>(t.price) - ref) / scale);
            cx += wChange;
            TrendPageTextRight(dc, cx, y, buf, pc);
            const double own = t.volume;  // the agent's ticks carry their own volume
            // A negative volume is shown as 0, and the divisor turns the stored amount into
            // display units.
            const double v = (own > 0 ? own : 0.0) / divisor;
            std::snprintf(buf, sizeof buf, "%.0f", v);
            cx += wVolume;
            const uint32_t sideColour = TrendPageColour(t.direction == 1 ? 21 : t.direction == 2 ? 19 : 20);
            TrendPageTextRight(dc, cx, y, buf, sideColour);
            // Looks back in the full list, so the first trade on a later page still has its
            // predecessor. The very first trade is compared with the quote's prevOpenInterest, or
            // with 0 if there is no quote.
            const double prevOI = i > 0 ? ticks[i - 1].openInterest : (real ? real->prevOpenInterest : 0);
            const double dOI = static_cast<double>(t.openInterest) - prevOI;
            if (type == 1) {
                // Solves for opened and closed amounts from volume and open interest change. With
                // v = 10 and dOI = 4 the halved form gives 7 and 3, which add up to the volume and
                // differ by the change; listed markets show 14 and 6, which add up to twice the
                // volume.
                const double open = zjs ? dOI + v : (dOI + v) / 2, close = zjs ? v - dOI : (v - dOI) / 2;
                // Comparing the change with 0 colours both columns by whether open interest rose
                // or fell.
                const uint32_t oc = PriceColor(static_cast<int32_t>(dOI), 0);
                std::snprintf(buf, sizeof buf, "%.0f", open);
                cx += wOpen;
                TrendPageTextRight(dc, cx, y, buf, oc);
                std::snprintf(buf, sizeof buf, "%.0f", close);
                cx += wOpen;
                TrendPageTextRight(dc, cx, y, buf, oc);
            }
            if (type == 1 || type == 5) {
                // The nature is Chinese text and needs the text font; the number font goes back at
                // once because the next row's figures are measured and drawn with it.
                win::SelectObject(dc, ViewTextFont);
                cx += wNature;
                TrendPageTextRight(dc, cx, y, TrendNatureText(dOI, static_cast<int>(v), t.direction, type == 5), sideColour);
                win::SelectObject(dc, ViewNumberFont);
            }
        }
    }
    // GDI will not properly delete an object still selected into a DC, so the old pen and bitmap
    // go back first. The copy must come before the bitmap is deselected.
    win::SelectObject(dc, oldPen);
    win::DeleteObject(pen);
    win::BitBlt(target, area->left, area->top, pw, ph, dc, 0, 0, win::SRCCOPY);
    win::SelectObject(dc, oldBmp);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
}

// ---- the price-volume page --------------------------------------------------------------------------------

void TRendForm::DrawGrid2DrawCell(vcl::TObject*, int col, int row, vcl::TRect rect, vcl::TGridDrawState) {
    DrawPriceBarCell(DrawGrid2->Canvas()->Handle(), col, row, win::RECT{rect.Left, rect.Top, rect.Right, rect.Bottom});
}

void TRendForm::DrawGrid3DrawCell(vcl::TObject*, int col, int row, vcl::TRect rect, vcl::TGridDrawState) {
    DrawNatureCell(DrawGrid3->Canvas()->Handle(), col, row, win::RECT{rect.Left, rect.Top, rect.Right, rect.Bottom});
}

// Draws one cell of the price-volume grid: price, stacked sell and buy bars with their share, or
// the buy percentage. The background is filled first, so rows without a bar come out blank.
void TRendForm::DrawPriceBarCell(win::HDC dc, int col, int row, const win::RECT& r) {
    if (!dc) return;
    techpaint::Fill(dc, r, TrendPageColour(1));
    techpaint::Font font(dc, 16);
    win::SetBkMode(dc, win::TRANSPARENT);
    // Ten digit widths make the volume figure's field; the bars begin where it ends.
    const int cw = techpaint::TextWidth(dc, "0");
    const int ty = r.top + 1;
    if (row == 0) {
        techpaint::Fill(dc, r, TrendPageColour(34));
        if (col == 0) TrendPageText(dc, r.left + 2, ty, "成交价", TrendPageColour(22));
        if (col == 1) {
            TrendPageText(dc, r.left + 2, ty, "成交量--占比", TrendPageColour(22));
            // Placed at the point where the longest possible bar ends: the bar's start, 10 digits
            // from the left, plus the span of cell width less 120.
            TrendPageText(dc, r.right - 120 + 10 * cw, ty, "最活跃", TrendPageColour(38));
        }
        if (col == 2) TrendPageText(dc, r.left + 2, ty, "竞买率", TrendPageColour(22));
        return;
    }
    const std::vector<PriceBar>& bars = m_distribution->m_bars;
    if (row - 1 >= static_cast<int>(bars.size())) return;
    const PriceBar& bar = bars[static_cast<size_t>(row - 1)];
    const IDS* ids = GetNameRecord(viewAttr.contract.ToStk());
    const double divisor = VolumeDivisor(ids);
    char buf[64], fmt[16];
    const uint32_t total = bar.m_sellVolume + bar.m_buyVolume;
    if (col == 0) {
        std::snprintf(fmt, sizeof fmt, "%%6.%df", std::clamp<int>(m_distribution->m_decimals, 0, 10));
        const double scale = m_distribution->m_priceScale != 0 ? m_distribution->m_priceScale : 1.0;
        std::snprintf(buf, sizeof buf, fmt, bar.m_price / scale);
        // The price colour follows the bar's stored relation, with key 14 for values other than 1
        // to 3.
        const int key = bar.m_relation == 1 ? 21 : bar.m_relation == 2 ? 20 : bar.m_relation == 3 ? 19 : 14;
        TrendPageText(dc, r.left + 2, ty, buf, TrendPageColour(key));
    } else if (col == 1) {
        uint32_t maximum = 0;
        // Found anew for each cell drawn in this column, so the scale matches the current bars
        // without a cached value to keep up to date.
        m_distribution->ComputeMaxBar(maximum);
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(total / divisor));
        // The busiest price gets the same colour as its 最活跃 heading; prices that tie for the
        // maximum are all marked.
        TrendPageTextRight(dc, r.left + 10 * cw - 2, ty, buf, TrendPageColour(total == maximum ? 38 : 48));
        const int span = std::max(0, static_cast<int>(r.right - r.left) - 120);
        // Both parts are scaled to the busiest price's total, not to their own. With a maximum of
        // 800 and a span of 300, a sell volume of 200 takes 75 pixels and a buy volume of 400
        // takes 150. A zero maximum gives no bar instead of a division by zero.
        const int sellW = maximum ? static_cast<int>(static_cast<double>(bar.m_sellVolume) / maximum * span) : 0;
        const int buyW = maximum ? static_cast<int>(static_cast<double>(bar.m_buyVolume) / maximum * span) : 0;
        int x = r.left + 10 * cw;
        techpaint::Fill(dc, win::RECT{x, r.top, x + sellW, r.bottom - 4}, TrendPageColour(19));
        // The 2 pixels keep the sell and buy parts apart; the 5 after the buy part set off the
        // percentage, which moves with the bar's end.
        x += sellW + 2;
        techpaint::Fill(dc, win::RECT{x, r.top, x + buyW, r.bottom - 4}, TrendPageColour(21));
        x += buyW + 5;
        // The share is of the whole distribution's volume, unlike the bar length, which is
        // relative to the busiest price.
        const double share = m_distribution->m_totalVolume ? total * 100.0 / m_distribution->m_totalVolume : 0.0;
        std::snprintf(buf, sizeof buf, "%.02f%%", share);
        TrendPageText(dc, x, ty, buf, TrendPageColour(48));
    } else if (col == 2) {
        // Buy volume out of the price's total: 400 bought and 200 sold show 66.67%. A price
        // without volume shows 0.00%.
        if (total) std::snprintf(buf, sizeof buf, "%.2f%%", bar.m_buyVolume * 100.0 / total);
        else std::snprintf(buf, sizeof buf, "0.00%%");
        TrendPageText(dc, r.left + 2, ty, buf, TrendPageColour(31));
    }
}

void TRendForm::DrawNatureCell(win::HDC dc, int col, int row, const win::RECT& r) {
    if (!dc) return;
    techpaint::Fill(dc, r, TrendPageColour(1));
    // Row 0 and anything past the eight natures stay as background; the check also guards the row
    // - 1 lookups in the tables below.
    if (row < 1 || row > 8) return;
    techpaint::Font font(dc, 16);
    win::SetBkMode(dc, win::TRANSPARENT);
    const TMarketData* m = FindMarket(viewAttr.contract.ToStk().marketIndex);
    const bool orders = m && m->marketInfo.marketType == 5;
    // The second wording of each pair is for type 5 markets. The pairs must stay in the same order
    // as kNature, since one row number indexes both.
    static const char* const kLabels[8][2] = {{"多换", "多换"}, {"空换", "空换"}, {"双开", "双订"}, {"双平", "双转"},
                                              {"多开", "多订"}, {"空开", "空订"}, {"空平", "空转"}, {"多平", "多转"}};
    // Row order 1..8 against the distribution's natures.
    static const int kNature[8] = {kNatureLongSwitch,  kNatureShortSwitch, kNatureDoubleOpen, kNatureDoubleClose,
                                   kNatureLongOpen,    kNatureShortOpen,   kNatureShortClose, kNatureLongClose};
    const int ty = r.top + 1;
    if (col == 0) {
        const char* label = kLabels[row - 1][orders ? 1 : 0];
        const int w = techpaint::TextWidth(dc, label);
        TrendPageText(dc, r.left + (r.right - r.left - w) / 2, ty, label, TrendPageColour(48));
        return;
    }
    if (col != 1) return;
    uint32_t total = 0;
    // Sums the entire array, and so is the common base for every row's bar and percentage.
    for (uint32_t v : m_distribution->m_natureVolume) total += v;
    const uint32_t count = m_distribution->m_natureVolume[kNature[row - 1]];
    const int cw = techpaint::TextWidth(dc, "0");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(count));
    TrendPageTextRight(dc, r.left + 10 * cw - 2, ty, buf, TrendPageColour(48));
    const int span = std::max(0, static_cast<int>(r.right - r.left) - 120);
    // Scaled to the total rather than to the largest nature, so a bar's length agrees with the
    // percentage beside it: 100 of 400 over a span of 300 is 75 pixels and 25.00%.
    const int w = total ? static_cast<int>(static_cast<double>(count) / total * span) : 0;
    const int x = r.left + 10 * cw;
    // Rows 多换, 双开, 双平, 多开 and 空平 take colour 21; the other three take 19.
    const bool up = row == 1 || row == 3 || row == 4 || row == 5 || row == 7;
    techpaint::Fill(dc, win::RECT{x, r.top, x + w, r.bottom - 4}, TrendPageColour(up ? 21 : 19));
    // The four one-sided natures in rows 5 to 8 have a rest amount at index 0 to 3, drawn over the
    // start of the bar. Clearing the full part and then filling 2 pixels less leaves a thin gap: a
    // rest of 50 out of 400 over 300 pixels gives a part of 37, of which 35 are filled.
    if (row >= 5 && total) {
        const int part = static_cast<int>(static_cast<double>(m_distribution->m_natureRest[row - 5]) / total * span);
        techpaint::Fill(dc, win::RECT{x, r.top, x + part, r.bottom - 4}, TrendPageColour(1));
        techpaint::Fill(dc, win::RECT{x, r.top, x + std::max(0, part - 2), r.bottom - 4}, TrendPageColour(48));
    }
    std::snprintf(buf, sizeof buf, "%.02f%%", total ? count * 100.0 / total : 0.0);
    TrendPageText(dc, x + w + 5, ty, buf, TrendPageColour(48));
}

void TRendForm::DrawGrid2MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
    // Any button activates the pane, so the right-click menu opens with this pane already the
    // active one.
    MakeActive();
    if (Button != vcl::mbRight) return;
    auto* control = dynamic_cast<vcl::TWinControl*>(Sender);
    win::POINT p{X, Y};
    // Mouse positions are relative to the control, while the menu wants screen coordinates.
    // Converting through Sender rather than a fixed grid lets OwnerDrawPanel1MouseDown pass its
    // own panel through here.
    if (control && control->HandleAllocated()) win::ClientToScreen(control->Handle(), &p);
    PopupMenu1->Popup(p.x, p.y);
}

void TRendForm::OwnerDrawPanel1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                                         int Y) {
    DrawGrid2MouseDown(Sender, Button, Shift, X, Y);
}
