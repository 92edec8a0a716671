// The side panel's price-volume box: the day's volume over prices as bars level with the trend
// chart's price axis (buyer-initiated left and the rest right in compare mode), the price under
// the mouse with its volumes, the shares by tick nature in futures markets and the averages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/view/chartmain.h"
#include "charts/view/drawview.h"
#include "charts/view/techpaintutil.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataagent.h"
#include "marketdata/market.h"
#include "public/configure.h"
#include "public/packedtime.h"
#include "public/utildata.h"
#include "trend/pvsetting.h"
#include "vcl/sysutils.h"
#include "views/pagemanager.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// Turns the contract's ticks into volume per price and paints the result. PriceVolumePaint needs a
// tick subscription first; then it rebuilds the statistics, draws bars, cursor box, nature rows
// and averages into a memory bitmap and copies that to the screen. Bars and cursor line get their
// height from PriceVolumeY. A mouse move sets CursorLevel and redraws the cursor part from the
// maps of the last build, while a click on a caption changes mode or filter and invalidates the
// box. CursorPrice remembers the inverted line so that it can be removed.
uint32_t PvColour(int slot) { return SystemColorTable[std::clamp(slot, 0, 71)] & 0xFFFFFF; }

// Adds a volume to an integer accumulator, truncated toward zero; saturates instead of
// overflowing.
void PvAdd(int& acc, double v) {
    // The sum is formed in double, where two int-sized values cannot overflow, and a NaN or
    // infinite volume counts as 0. Adding 1000 to 2147483000 therefore stops at 2147483647.
    const double sum = std::trunc(static_cast<double>(acc) + (std::isfinite(v) ? v : 0.0));
    acc = sum >= 2147483647.0 ? 2147483647 : (sum <= -2147483647.0 ? -2147483647 : static_cast<int>(sum));
}

void PvText(win::HDC dc, win::HFONT font, const win::RECT& r, const std::string& s, uint32_t colour, unsigned align) {
    win::HGDIOBJ old = win::SelectObject(dc, font);
    win::SetTextColor(dc, colour);
    // DrawTextA takes a rectangle it may write to, so the caller's constant one is copied.
    win::RECT rr = r;
    win::DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &rr,
                   align | win::DT_SINGLELINE | win::DT_VCENTER | win::DT_NOPREFIX);
    win::SelectObject(dc, old);
}

int PvTextHeight(win::HDC dc) {
    win::HGDIOBJ old = win::SelectObject(dc, ViewTextFont);
    // Measures one Chinese character, because the captions are Chinese. The result is the row
    // height for the cursor box and for the rows below it.
    const int h = techpaint::TextSize(dc, "测").cy;
    win::SelectObject(dc, old);
    return h;
}

}  // namespace

void TDrawView::BuildPriceVolumeStats() {
    // Everything is reset before the first return, so a contract without ticks shows an empty box
    // and not the figures of the one before.
    BuyVolumeAtPrice.clear();
    SellVolumeAtPrice.clear();
    TotalVolumeAtPrice.clear();
    MaxSideVolume = MaxTotalVolume = 0;
    std::fill(std::begin(NatureShares), std::end(NatureShares), 0.0f);
    BuyAvgPrice = SellAvgPrice = BuyVolume = SellVolume = 0;
    const TickRecord* ticks = nullptr;
    int n = 0;
    if (TicksAgent != -1) {
        void* p = nullptr;
        CDataAgent::GetData(TicksAgent, p, n);
        ticks = static_cast<const TickRecord*>(p);
    }
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (!ticks || n <= 0 || !m || !ids) return;
    const double unit = VolumeDivisor(ids);
    // VolLimit is in displayed units while ticks carry raw volume. With a divisor of 100 and a
    // limit of 5, ticks below 500 are left out.
    const double limit = unit * VolLimit;
    const int cutoff = m->GetFridayNightCutoff();
    const bool crosses = m->CrossesMidnight();
    const int closeMinute = m->marketInfo.closeMinute;
    const CDateTime calendar = CDateTime::FromSessionTime(m->clock, cutoff);
    // Puts a packed tick time on the session's time scale, so that ticks on both sides of midnight
    // can be compared in order. The year is taken from the market clock's session date before
    // converting.
    auto sessionTime = [&](uint32_t packed) {
        CDateTime t{};
        t.FromPackedTick(PACKED_TICKTIME::FromValue(packed));
        t.year = calendar.year;
        return CDateTime::ToSessionTime(t, cutoff, crosses, closeMinute);
    };
    CDateTime start{}, end{};
    if (TimeLimit == 1) {
        // The window is counted back from the last tick and not from the clock, so it keeps its
        // ticks while trading pauses. The cap bounds the loop for very large settings.
        start = sessionTime(ticks[n - 1].time);
        for (int i = 0; i < TimeParam1 && i < 100000; ++i) start.PrevMinute();
    } else if (TimeLimit == 2) {
        start = end = m->clock;
        // Parameters above 1439 give hours above 23: 1500 becomes hour 25, minute 0.
        // EditPriceVolumeSettings stores times after midnight in this form.
        start.hour = TimeParam1 / 60, start.minute = TimeParam1 % 60;
        end.hour = TimeParam2 / 60, end.minute = TimeParam2 % 60;
    }
    const bool futures = m->marketInfo.marketType == 1;
    int acc[12] = {};
    int counted = 0;
    double buySum = 0, sellSum = 0;
    const REALDATA* real = GetRealRecord(stk);
    for (int i = 0; i < n; ++i) {
        const TickRecord& t = ticks[i];
        const double volume = t.volume;
        if (volume < limit) continue;
        if (TimeLimit == 1 || TimeLimit == 2) {
            const CDateTime when = sessionTime(t.time);
            if (when < start) continue;
            if (TimeLimit == 2 && when > end) continue;
        }
        const int price = t.price;
        // Direction 1 is the buyer's side; every other value is booked as the seller's, so the two
        // maps together cover each counted tick.
        if (t.direction == 1) {
            int& v = BuyVolumeAtPrice[price];
            // The reference from the map lookup updates the entry in place; a price met for the
            // first time starts at 0.
            PvAdd(v, volume);
            MaxSideVolume = std::max(MaxSideVolume, v);
            buySum += static_cast<double>(price) * volume;
            BuyVolume += volume;
        } else {
            int& v = SellVolumeAtPrice[price];
            PvAdd(v, volume);
            MaxSideVolume = std::max(MaxSideVolume, v);
            sellSum += static_cast<double>(price) * volume;
            SellVolume += volume;
        }
        int& total = TotalVolumeAtPrice[price];
        PvAdd(total, volume);
        MaxTotalVolume = std::max(MaxTotalVolume, total);
        PvAdd(counted, volume);
        if (futures) {
            // Compares with the record directly before, even if the filters skipped it, so d is
            // the change made by this tick alone. The first tick is measured against the previous
            // day's open interest, or 0 without a quote record.
            const double before = i > 0 ? static_cast<double>(ticks[i - 1].openInterest)
                                        : static_cast<double>(real ? real->prevOpenInterest : 0);
            const double d = static_cast<double>(t.openInterest) - before, mv = volume;
            const bool buyer = t.direction == 1;
            // 0 多换 1 空换 2 双开 3 双平 4 多开 5 空开 6 多平 7 空平, remainders 8 多开 9 多平 10 空开 11 空平
            if (d == 0) {
                PvAdd(acc[buyer ? 0 : 1], mv);
            } else if (d == mv) {
                PvAdd(acc[2], mv);
            } else if (d == -mv) {
                PvAdd(acc[3], mv);
            } else if (d > 0) {
                PvAdd(acc[buyer ? 4 : 5], mv);
                // Splits off the volume that did not change open interest. A buyer's tick of 10
                // with a rise of 4 adds 10 to slot 4 and 6 to slot 8.
                PvAdd(acc[buyer ? 8 : 10], std::fabs(mv) >= std::fabs(d) ? mv - d : 0.0);
            } else {
                PvAdd(acc[buyer ? 7 : 6], mv);
                // Here d is negative, so adding it subtracts the fall: volume 10 with a fall of 4
                // leaves 6.
                PvAdd(acc[buyer ? 11 : 9], std::fabs(mv) >= std::fabs(d) ? mv + d : 0.0);
            }
        }
    }
    // Slots 0 to 7 divide the counted volume among them, one slot per tick. Slots 8 to 11 are
    // parts of slots 4 to 7 and must not be added to the total again.
    if (futures && counted > 0)
        for (int k = 0; k < 12; ++k) NatureShares[k] = static_cast<float>(static_cast<double>(acc[k]) / counted * 100);
    const double scale = ids->priceScale ? ids->priceScale : 1;
    // Volume-weighted mean, brought from the integer price scale to a displayed price. A side
    // without volume gets 0 and avoids the division.
    BuyAvgPrice = BuyVolume > 0 ? buySum / BuyVolume / scale : 0;
    SellAvgPrice = SellVolume > 0 ? sellSum / SellVolume / scale : 0;
}

int TDrawView::PriceVolumeY(int price) const {
    const int H = Panel1 ? Panel1->Height() : 0;
    // The band of bars runs from y 36 to yb. PriceVolumePaint computes its frame with the same
    // formula, so the two must be changed together.
    const int yb = static_cast<int>(std::trunc((H - 52) * PriceVolumeRatio + 35.0));
    const int range = PriceAxisTop - PriceAxisBottom;
    // An axis without range has no slope to divide by; its prices go to the top of the band.
    if (range == 0) return 36;
    const float f = static_cast<float>(price - PriceAxisBottom) / static_cast<float>(range);
    // The top price lands on 36 and the bottom price on yb. With a height of 452 and a ratio of
    // 0.5, yb is 235, and a price halfway gives 199 * 0.5 + 36 = 135.5, so 135.
    return static_cast<int>(std::trunc((yb - 36) * (1.0f - f) + 36.0));
}

int TDrawView::PriceVolumeCursorTarget() const {
    if (TotalVolumeAtPrice.empty()) return 0;
    // Level 0 is the top of the axis and 1 the bottom. From 2000 down to 1000, level 0.25 aims at
    // 1750, and the loop then takes the nearest price that has volume.
    const int target = static_cast<int>(std::trunc(PriceAxisTop - static_cast<double>(PriceAxisTop - PriceAxisBottom) * CursorLevel));
    int best = TotalVolumeAtPrice.begin()->first;
    int64_t bestDiff = -1;
    for (const auto& e : TotalVolumeAtPrice) {
        // Widened to 64 bits so that the difference of two far apart prices cannot overflow.
        const int64_t d = std::llabs(static_cast<int64_t>(e.first) - target);
        if (bestDiff < 0 || d < bestDiff) best = e.first, bestDiff = d;  // ascending keys: a tie keeps the lower
    }
    return best;
}

void TDrawView::PriceVolumePaint(win::HDC) {
    if (!PriceVolume || ChosenTabKind() != 1) return;
    // Without a subscription there is nothing to count, so this paint just asks for the ticks and
    // leaves the drawing to a later one.
    if (TicksAgent == -1) {
        if (HandleAllocated())
            TicksAgent = SubscribeDataAgent(viewAttr.contract.ToStk(), 1, 0, win::HandleValue(Handle()), kSubscriberWindow);
        return;
    }
    win::HDC target = PriceVolume->Canvas() ? PriceVolume->Canvas()->Handle() : nullptr;
    if (!target) return;
    BuildPriceVolumeStats();
    const int W = PriceVolume->Width(), Hbox = std::max(1, PriceVolume->Height());
    const int H = Panel1->Height();
    const int C = W / 2;
    // Drawing goes to a bitmap first so that clearing and redrawing do not flicker on screen. The
    // size is at least 1 by 1 because a bitmap needs an area.
    win::HDC dc = win::CreateCompatibleDC(target);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(target, std::max(1, W), Hbox);
    win::HGDIOBJ oldBmp = win::SelectObject(dc, bmp);
    techpaint::Fill(dc, win::RECT{0, 0, W, Hbox}, PvColour(0));
    win::SetBkMode(dc, win::TRANSPARENT);
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    const bool indexCat = m && ids && m->IsCategory10_40_120(ids->category);
    // These categories have no split into sides, so the mode switch is neither shown nor obeyed
    // for them, whatever CompareMode holds.
    const bool compare = CompareMode && !indexCat;
    if (!indexCat) {
        PvText(dc, ViewTextFont, win::RECT{30, 2, 150, 17}, "对比模式", PvColour(30), win::DT_LEFT | win::DT_END_ELLIPSIS);
        techpaint::Pen frame(dc, PvColour(30));
        win::HGDIOBJ oldBrush = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
        win::Rectangle(dc, 15, 3, 27, 15);
        win::SelectObject(dc, oldBrush);
        if (CompareMode) {
            // The two strokes of the check mark, each drawn three times one pixel apart to make it
            // thicker.
            static const int tick[6][4] = {{19, 11, 25, 5}, {19, 12, 25, 6}, {19, 10, 25, 4},
                                           {17, 9, 19, 11}, {17, 10, 19, 12}, {17, 8, 19, 10}};
            for (const auto& l : tick) techpaint::Line(dc, l[0], l[1], l[2], l[3]);
        }
    }
    PvText(dc, ViewTextFont, win::RECT{C, 2, C + 100, 17}, "设置统计范围", PvColour(30), win::DT_LEFT | win::DT_END_ELLIPSIS);
    {
        win::HGDIOBJ old = win::SelectObject(dc, ViewTextFont);
        const int tw = techpaint::TextWidth(dc, "设置统计范围");
        win::SelectObject(dc, old);
        techpaint::Pen under(dc, PvColour(30));
        techpaint::Line(dc, C, 15, C + tw, 15);
    }
    const int yb = static_cast<int>(std::trunc((H - 52) * PriceVolumeRatio + 35.0));
    {
        techpaint::Pen pen(dc, PvColour(13));
        techpaint::Line(dc, 0, 18, W, 18);
        if (compare) techpaint::Line(dc, C, 18, C, yb);
        techpaint::Line(dc, 0, yb + 1, W, yb + 1);
        if (viewAttr.paneCount != 1) techpaint::Line(dc, 0, yb, W, yb);
    }
    if (PriceAxisTop != PriceAxisBottom) {
        // The largest volume is the divisor for the bar lengths, so a maximum of 0 skips the bars.
        if (compare && MaxSideVolume != 0) {
            {
                techpaint::Pen pen(dc, PvColour(18));
                for (const auto& e : SellVolumeAtPrice) {
                    // The longest bar on either side fills its half less 4 pixels, and both sides
                    // share one scale. With C 100 and a maximum of 500, a volume of 250 gives 48
                    // pixels.
                    const int L = static_cast<int>(std::trunc((C - 4) * static_cast<double>(e.second) / MaxSideVolume));
                    const int y = PriceVolumeY(e.first);
                    techpaint::Line(dc, C + 1, y, C + L + 1, y);
                }
            }
            techpaint::Pen pen(dc, PvColour(20));
            for (const auto& e : BuyVolumeAtPrice) {
                // Same scale as the sell bars, but measured leftwards from the centre, so equal
                // volumes mirror each other.
                const int L = static_cast<int>(std::trunc((C - 4) * static_cast<double>(e.second) / MaxSideVolume));
                const int y = PriceVolumeY(e.first);
                techpaint::Line(dc, C - L, y, C, y);
            }
        } else if (!compare && MaxTotalVolume != 0) {
            techpaint::Pen pen(dc, PvColour(32));
            for (const auto& e : TotalVolumeAtPrice) {
                const int L = static_cast<int>(std::trunc((W - 4) * static_cast<double>(e.second) / MaxTotalVolume));
                const int y = PriceVolumeY(e.first);
                techpaint::Line(dc, 0, y, L, y);
            }
        }
    }
    // The new bitmap holds no cursor line. Without this reset the next call would invert the old
    // position to remove a line, and so draw a stray one.
    CursorPrice = -1;
    DrawPriceVolumeCursor(dc);
    // Running vertical position: the nature rows and the averages each start from it, and the
    // first moves it down for the second. Markets without nature rows have the averages move up.
    int y = yb + 57;
    if (m && m->marketInfo.marketType == 1) DrawTickNatureStats(dc, y);
    DrawSideAverages(dc, y);
    win::BitBlt(target, 0, 0, W, Hbox, dc, 0, 0, win::SRCCOPY);
    // The bitmap has to leave the memory DC before it is deleted, and the DC goes last.
    win::SelectObject(dc, oldBmp);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
}

void TDrawView::DrawPriceVolumeCursor(win::HDC given) {
    if (PriceAxisTop == PriceAxisBottom || !PriceVolume || !Panel1) return;
    // PriceVolumePaint passes its memory DC; PriceVolumeMouseMove passes null, and the drawing
    // then goes straight to the box's canvas.
    win::HDC dc = given ? given : (PriceVolume->Canvas() ? PriceVolume->Canvas()->Handle() : nullptr);
    if (!dc) return;
    const int W = PriceVolume->Width(), C = W / 2, H = Panel1->Height();
    const int price = PriceVolumeCursorTarget();
    {
        techpaint::Pen pen(dc, 0);
        // R2_NOT inverts the pixels under the line and ignores the pen's colour. Drawing the same
        // line twice restores what was there, so no bars need repainting on a mouse move.
        const int oldRop = win::SetROP2(dc, win::R2_NOT);
        // Inverts the line of the previous call away before the new one is drawn, which is why
        // CursorPrice must match what is on screen.
        if (CursorPrice >= 0) techpaint::Line(dc, 0, PriceVolumeY(CursorPrice), W, PriceVolumeY(CursorPrice));
        // A level of -1 means that no position has been chosen yet: the line is left out, but the
        // figures below are still filled in.
        if (CursorLevel > -1.0f) {
            techpaint::Line(dc, 0, PriceVolumeY(price), W, PriceVolumeY(price));
            CursorPrice = price;
        }
        win::SetROP2(dc, oldRop);
    }
    const int h = PvTextHeight(dc);
    const int l = static_cast<int>(std::trunc((H - 52) * PriceVolumeRatio));
    {
        techpaint::Pen frame(dc, PvColour(13));
        win::HBRUSH brush = win::CreateSolidBrush(PvColour(0));
        win::HGDIOBJ oldBrush = win::SelectObject(dc, brush);
        // The left and right edges lie outside the box, so just the upper and lower borders show.
        // The fill wipes the figures of the previous price.
        win::Rectangle(dc, -1, l + 36, W + 1, l + 2 * h + 66);
        win::SelectObject(dc, oldBrush);
        win::DeleteObject(brush);
    }
    win::SetBkMode(dc, win::TRANSPARENT);
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return;
    const double k = ShowAltUnit ? UnitFactor : 1.0;
    char format[16], buf[64];
    // Builds the format at run time: 2 decimals give "%.2f". The doubled percent sign leaves one
    // for the second call.
    std::snprintf(format, sizeof format, "%%.%df", ShowAltUnit ? UnitDecimals : static_cast<int>(ids->decimals));
    std::snprintf(buf, sizeof buf, format, ids->priceScale ? static_cast<double>(price) / ids->priceScale * k : 0.0);
    const int mid = static_cast<int>(std::trunc((static_cast<double>(PriceAxisTop) + PriceAxisBottom) / 2));
    // Coloured by the axis middle: slot 20 above it, 18 below it and 32 exactly on it.
    const int priceSlot = price > mid ? 20 : (price < mid ? 18 : 32);
    const win::RECT row1{3, l + 47, C - 3, l + 47 + h};
    PvText(dc, ViewTextFont, row1, "价格", PvColour(30), win::DT_LEFT);
    PvText(dc, ViewNumberFont, row1, buf, PvColour(priceSlot), win::DT_RIGHT);
    const double divisor = VolumeDivisor(ids);
    auto volumeAt = [&](const std::map<int, int>& map) {
        // Uses find and not the index operator, which would insert an entry for a price this side
        // never traded. Such a price shows 0; otherwise the volume is cut to whole displayed
        // units.
        const auto it = map.find(price);
        char v[32];
        std::snprintf(v, sizeof v, "%d", it == map.end() ? 0 : static_cast<int>(it->second / divisor));
        return std::string(v);
    };
    const win::RECT left{3, l + 57 + h, C - 3, l + 57 + 2 * h};
    // With no split into sides one figure is enough. It comes from the sell map, just as
    // DrawSideAverages shows the sell average for these categories.
    if (m && m->IsCategory10_40_120(ids->category)) {
        PvText(dc, ViewTextFont, left, "成交", PvColour(30), win::DT_LEFT);
        PvText(dc, ViewNumberFont, left, volumeAt(SellVolumeAtPrice), PvColour(32), win::DT_RIGHT);
    } else {
        PvText(dc, ViewTextFont, left, "多方成交", PvColour(30), win::DT_LEFT);
        PvText(dc, ViewNumberFont, left, volumeAt(BuyVolumeAtPrice), PvColour(20), win::DT_RIGHT);
        const win::RECT right{C + 3, l + 57 + h, W - 3, l + 57 + 2 * h};
        PvText(dc, ViewTextFont, right, "空方成交", PvColour(30), win::DT_LEFT);
        PvText(dc, ViewNumberFont, right, volumeAt(SellVolumeAtPrice), PvColour(18), win::DT_RIGHT);
    }
}

void TDrawView::DrawTickNatureStats(win::HDC dc, int& y) {
    const int W = PriceVolume ? PriceVolume->Width() : 0, C = W / 2;
    const int h = PvTextHeight(dc);
    static const char* const leftLabels[4] = {"多换", "双开", "多开", "空平"};
    static const char* const rightLabels[4] = {"空换", "双平", "空开", "多平"};
    // Slot numbers as BuildPriceVolumeStats fills them, row by row from top to bottom. The tables
    // of remainders must follow the same order; -1 marks a row without one.
    static const int leftShare[4] = {0, 2, 4, 7}, rightShare[4] = {1, 3, 5, 6};
    static const int leftRest[4] = {-1, -1, 8, 11}, rightRest[4] = {-1, -1, 10, 9};
    float M = 0;
    // Just the first eight shares set the scale, since the remainders are parts of them and cannot
    // be longer.
    for (int k = 0; k < 8; ++k) M = std::max(M, NatureShares[k]);
    // With no shares at all, the huge divisor avoids dividing by zero and makes the bars 0 long.
    if (M == 0) M = 100000000.0f;
    const int u = W / 6 - 1;
    // Bars take up to a sixth of the width on each side of the centre. With W 180, u is 29, and a
    // share half as large as the greatest gives 14 pixels.
    auto L = [&](float s) { return static_cast<int>(std::trunc(u * static_cast<double>(s) / M)); };
    auto bar = [&](int x1, int x2, int top, int slot) {
        // Skips empty bars; a bar of length 0 has its far edge beyond its near one because of the
        // gap left at the centre.
        if (x2 <= x1) return;
        techpaint::Fill(dc, win::RECT{x1, top, x2, top + h}, PvColour(slot));
    };
    int top = y + 10;
    for (int r = 0; r < 4; ++r, top += h + 10) {
        char buf[32];
        const win::RECT lr{3, top, W / 3, top + h}, rr{2 * (W / 3), top, W - 3, top + h};
        PvText(dc, ViewTextFont, lr, leftLabels[r], PvColour(30), win::DT_LEFT);
        std::snprintf(buf, sizeof buf, "%2.1f%%", NatureShares[leftShare[r]]);
        PvText(dc, ViewNumberFont, lr, buf, PvColour(32), win::DT_RIGHT);
        PvText(dc, ViewTextFont, rr, rightLabels[r], PvColour(30), win::DT_RIGHT);
        std::snprintf(buf, sizeof buf, "%2.1f%%", NatureShares[rightShare[r]]);
        PvText(dc, ViewNumberFont, rr, buf, PvColour(32), win::DT_LEFT);
        const int ls = L(NatureShares[leftShare[r]]), rs = L(NatureShares[rightShare[r]]);
        const int leftSlot = r == 1 ? 47 : 20, rightSlot = r == 1 ? 47 : 18;
        if (leftRest[r] < 0) {
            bar(C - ls, C - 1, top, leftSlot);
            bar(C + 1, C + rs, top, rightSlot);
        } else {
            const int lrest = L(NatureShares[leftRest[r]]), rrest = L(NatureShares[rightRest[r]]);
            // The outer piece is the part that changed open interest, the inner one the remainder.
            // For shares of 10 and 6 the outer piece covers 4 tenths of the bar.
            bar(C - ls, C - lrest, top, 47);
            bar(C - lrest, C - 1, top, 20);
            bar(C + rrest, C + rs, top, 47);
            bar(C + 1, C + rrest, top, 18);
        }
    }
    const int lineY = top;  // 10 pixels below the last row
    techpaint::Pen pen(dc, PvColour(11));
    techpaint::Line(dc, 0, lineY, W, lineY);
    // Hands the position of the dividing line back, from which DrawSideAverages continues.
    y = lineY;
}

void TDrawView::DrawSideAverages(win::HDC dc, int& y) {
    const int W = PriceVolume ? PriceVolume->Width() : 0, C = W / 2;
    const int h = PvTextHeight(dc);
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return;
    const bool indexCat = m && m->IsCategory10_40_120(ids->category);
    const double k = ShowAltUnit ? UnitFactor : 1.0;
    char format[16], buf[64];
    std::snprintf(format, sizeof format, "%%.%df", ShowAltUnit ? UnitDecimals : static_cast<int>(ids->decimals));
    const double mid = std::trunc((static_cast<double>(PriceAxisTop) + PriceAxisBottom) / 2);
    auto slotOf = [&](double avg) {
        // The averages were divided by the price scale, so they are multiplied by it again before
        // being compared with the axis middle, which is in integer prices.
        const double v = avg * ids->priceScale;
        return v > mid ? 20 : (v < mid ? 18 : 32);
    };
    int top = y + 10;
    const win::RECT lr{3, top, C - 3, top + h};
    const double first = indexCat ? SellAvgPrice : BuyAvgPrice;
    PvText(dc, ViewTextFont, lr, indexCat ? "均价" : "多方均价", PvColour(30), win::DT_LEFT);
    std::snprintf(buf, sizeof buf, format, first * k);
    PvText(dc, ViewNumberFont, lr, buf, PvColour(slotOf(first)), win::DT_RIGHT);
    // One average is all there is here, so y is set to the end of this row and the share row is
    // left out.
    if (indexCat) {
        y = top + h;
        return;
    }
    const win::RECT rr{C + 3, top, W - 3, top + h};
    PvText(dc, ViewTextFont, rr, "空方均价", PvColour(30), win::DT_LEFT);
    std::snprintf(buf, sizeof buf, format, SellAvgPrice * k);
    PvText(dc, ViewNumberFont, rr, buf, PvColour(slotOf(SellAvgPrice)), win::DT_RIGHT);
    top += h + 10;
    const double sum = BuyVolume + SellVolume;
    const double buyShare = sum > 0 ? BuyVolume / sum * 100 : 0, sellShare = sum > 0 ? SellVolume / sum * 100 : 0;
    const win::RECT l2{3, top, W / 3, top + h}, r2{2 * (W / 3), top, W - 3, top + h};
    PvText(dc, ViewTextFont, l2, "多", PvColour(30), win::DT_LEFT);
    std::snprintf(buf, sizeof buf, "%.1f%%", buyShare);
    PvText(dc, ViewNumberFont, l2, buf, PvColour(32), win::DT_RIGHT);
    PvText(dc, ViewTextFont, r2, "空", PvColour(30), win::DT_RIGHT);
    std::snprintf(buf, sizeof buf, "%.1f%%", sellShare);
    PvText(dc, ViewNumberFont, r2, buf, PvColour(32), win::DT_LEFT);
    double a = buyShare * 0.01, b = sellShare * 0.01;
    const double big = std::max(a, b);
    // Scales the larger side to full length and the other in proportion. Shares of 60 and 40
    // become 1 and 0.667; with W 180 the bars run from 61 to 89 and from 91 to 109. Without volume
    // both stay 0.
    if (big > 0) a /= big, b /= big;
    const int u = W / 6 - 1;
    const int x1 = static_cast<int>(std::trunc(C - u * a)), x2 = static_cast<int>(std::trunc(C + u * b));
    if (x1 < C - 1) techpaint::Fill(dc, win::RECT{x1, top, C - 1, top + h}, PvColour(20));
    if (x2 > C + 1) techpaint::Fill(dc, win::RECT{C + 1, top, x2, top + h}, PvColour(18));
    y = top + h;
}

void TDrawView::PriceVolumeMouseMove(vcl::TObject*, vcl::TShiftState, int, int Y) {
    // Above the band lie the captions; moving there keeps the last price.
    if (Y < 36 || !Panel1) return;
    const int band = static_cast<int>(std::trunc((Panel1->Height() - 52) * PriceVolumeRatio));
    // With a band of 200, y 86 gives 50 / 200 = 0.25. Positions below the band exceed 1 and are
    // clamped to the lowest price. A band of 0 would divide by zero and gives level 0.
    float level = band != 0 ? static_cast<float>(Y - 36) / band : 0.0f;
    if (!std::isfinite(level)) level = 0;
    CursorLevel = std::clamp(level, 0.0f, 1.0f);
    if (PriceAxisTop == PriceAxisBottom) return;
    // Redraws just when the nearest price changes, so small moves within the same price cost no
    // drawing.
    if (PriceVolumeCursorTarget() != CursorPrice) DrawPriceVolumeCursor(nullptr);
}

void TDrawView::PriceVolumeMouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int X, int Y) {
    if (button != vcl::mbLeft || !PriceVolume) return;
    const int C = PriceVolume->Width() / 2;
    // Covers the check box and its caption, which PriceVolumePaint draws at fixed places; the
    // second area does the same for the settings caption starting at C. Move these limits together
    // with the drawing.
    if (X >= 15 && X <= 72 && Y >= 2 && Y <= 17) {
        CompareMode = !CompareMode;
    } else if (X >= C && X <= C + 78 && Y >= 2 && Y <= 17) {
        EditPriceVolumeSettings();
    } else {
        return;
    }
    // The repaint rebuilds the statistics, which is how a changed filter takes effect.
    PriceVolume->Invalidate();
}

void TDrawView::EditPriceVolumeSettings() {
    const STKPTR stk = viewAttr.contract.ToStk();
    TMarketData* m = FindMarket(stk.marketIndex);
    if (!m) return;
    auto* dlg = new TPriceVolumeSettingDialog(nullptr, stk);
    char text[16];
    std::snprintf(text, sizeof text, "%d", VolLimit);
    dlg->VolumeLimit->SetText(text);
    if (TimeLimit == 1) {
        dlg->Near->SetChecked(true);
        std::snprintf(text, sizeof text, "%d", TimeParam1);
        dlg->TimeLimit->SetText(text);
    } else if (TimeLimit == 2) {
        dlg->Range->SetChecked(true);
        // Times after midnight are kept as minutes above 1439; the editor needs the plain time of
        // day, so 1500 is shown as 60, or 01:00.
        const int s = TimeParam1 > 1439 ? TimeParam1 - 1440 : TimeParam1;
        const int e = TimeParam2 > 1439 ? TimeParam2 - 1440 : TimeParam2;
        // A day limited to 28 exists in every month, so the date can be encoded whatever the clock
        // holds.
        const vcl::TDateTime day = vcl::EncodeDate(m->clock.year, std::clamp(m->clock.month, 1, 12), std::clamp(m->clock.day, 1, 28));
        dlg->StartTime->SetDateTime(day + vcl::EncodeTime(s / 60, s % 60, 0, 0));
        dlg->EndTime->SetDateTime(day + vcl::EncodeTime(e / 60, e % 60, 0, 0));
    } else {
        dlg->All->SetChecked(true);
    }
    int result = 0;
    {
        ModalDialogFlags flags;
        result = dlg->ShowModal();
    }
    if (result == vcl::mrOk) {
        VolLimit = dlg->VolumeLimitValue();
        if (dlg->All->Checked()) {
            TimeLimit = 0, TimeParam1 = TimeParam2 = 0;
        } else if (dlg->Near->Checked()) {
            TimeLimit = 1, TimeParam1 = dlg->RecentMinutes(), TimeParam2 = 0;
        } else {
            TimeLimit = 2;
            TimeParam1 = dlg->StartMinute();
            TimeParam2 = dlg->EndMinute();
            if (m->CrossesMidnight()) {
                const int open = m->marketInfo.openMinute;
                // Minutes before the opening belong to the part after midnight. With an opening at
                // 1260, a range from 21:30 to 01:00 is stored as 1290 and 1500, so the end stays
                // after the start.
                if (TimeParam1 < open) TimeParam1 += 1440;
                if (TimeParam2 < open) TimeParam2 += 1440;
            }
            // An end before the start is taken to lie on the next day: 600 to 540 becomes 600 to
            // 1980. The second test keeps an end that was already moved from moving again.
            if (TimeParam2 < TimeParam1 && TimeParam2 < 1440) TimeParam2 += 1440;
        }
        // The new values apply to this view in any case; they are written to the configuration
        // just when this box is ticked.
        if (dlg->Default->Checked()) {
            ConfigureMgr* cfg = ConfigureMgr::GetInstance();
            cfg->WriteInt(6, "PVStatistic", "VolLimit", VolLimit);
            cfg->WriteInt(6, "PVStatistic", "TimeLimit", TimeLimit);
            cfg->WriteInt(6, "PVStatistic", "TimeParam1", TimeParam1);
            cfg->WriteInt(6, "PVStatistic", "TimeParam2", TimeParam2);
        }
    }
    // Created without an owner, so nothing else frees it. It must live until here because the
    // values are read from its controls after it closes.
    delete dlg;
}

void TDrawView::SetPriceVolumeRatio(double share) {
    PriceVolumeRatio = static_cast<float>(share);
    // The old level referred to the old band, so the cursor line is hidden until the mouse moves
    // over the box again.
    CursorLevel = -1.0f;
    if (PriceVolume) PriceVolume->Invalidate();
}
