// The side panel's info panel: the contract's title, the depth bar, the configured quote figures
// coloured against the reference price, the unit row of foreign futures and the mouse handling
// that underlines a price and hands it to the order entry; and the tab strip below it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analytics/commoncalculator.h"
#include "charts/view/chartmain.h"
#include "charts/view/drawview.h"
#include "charts/view/techpaintutil.h"
#include "controls/tooltip.h"
#include "marketdata/codemap.h"
#include "marketdata/dataagent.h"
#include "marketdata/market.h"
#include "public/configure.h"
#include "public/detailitems.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "views/quotefields.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_input.h"
#include "win/user_win.h"

// One state shared by all views: MsgPageMouseMove sets it, and DrawInfoPanel draws it again after
// a repaint has wiped the line.
InfoHoverLineState InfoHoverLine;

namespace {

constexpr uint8_t kInfoSettingIni = 4;

// Slots outside 0 to 71 are clamped to the ends of the range, and the mask keeps the 24 colour
// bits that GDI expects.
uint32_t InfoColour(int slot) { return SystemColorTable[std::clamp(slot, 0, 71)] & 0xFFFFFF; }

// Indexed by figure number, which is the detail item id minus one: item 17 has the label at 16.
// The blanks at 21 to 25 and 31 to 35 belong to level volumes, which share a row with their price
// and need no label.
const char* const kInfoLabels[52] = {
    "最新", "均价", "涨跌", "昨结", "幅度", "开盘", "总手", "最高", "现手", "最低", "金额", "量比", "外盘",
    "内盘", "委比", "委差", "买一", "买二", "买三", "买四", "买五", "",     "",     "",     "",     "",
    "卖一", "卖二", "卖三", "卖四", "卖五", "",     "",     "",     "",     "",     "涨停", "跌停", "买均",
    "卖均", "",     "",     "昨收", "市盈", "市净", "换手", "均价", "利率", "利息", "全价", "±BP", "金额"};

// Takes the item id, counted from 1, not the figure index. DrawInfoPanel draws a separator line
// wherever two successive items differ in this group, so changing a group here moves the lines in
// the panel.
int InfoItemGroup(int id) {
    if ((id >= 1 && id <= 16) || id == 37 || id == 38 || (id >= 43 && id <= 52)) return 3;
    if (id >= 17 && id <= 21) return 2;
    if (id >= 27 && id <= 31) return 1;
    if (id == 39 || id == 40) return 4;
    return 0;
}

std::string InfoPrintf(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Picks the largest unit that fits: 123456 becomes 12.35万 and 250000000 becomes 2.50亿. A negative
// amount fails all three comparisons and is printed in full.
std::string InfoAmountText(double amount) {
    if (amount >= 1e12) return InfoPrintf("%.2f万亿", amount * 1e-12);
    if (amount >= 1e8) return InfoPrintf("%.2f亿", amount * 1e-8);
    if (amount >= 1e4) return InfoPrintf("%.2f万", amount * 1e-4);
    return InfoPrintf("%.2f", amount);
}

// Draws a text with its left edge at x, vertically centred in [top, top + h).
void InfoTextAt(win::HDC dc, win::HFONT font, int x, int top, int h, const std::string& s, uint32_t colour) {
    win::HGDIOBJ old = win::SelectObject(dc, font);
    win::SetTextColor(dc, colour);
    const win::SIZE z = techpaint::TextSize(dc, s);
    techpaint::Text(dc, x, top + (h - z.cy) / 2, s);
    win::SelectObject(dc, old);
}

int InfoTextWidth(win::HDC dc, win::HFONT font, const std::string& s) {
    win::HGDIOBJ old = win::SelectObject(dc, font);
    const int w = techpaint::TextWidth(dc, s);
    win::SelectObject(dc, old);
    return w;
}

win::SIZE InfoTextSize(win::HDC dc, win::HFONT font, const char* s) {
    win::HGDIOBJ old = win::SelectObject(dc, font);
    const win::SIZE z = techpaint::TextSize(dc, s);
    win::SelectObject(dc, old);
    return z;
}

// Membership comes from a configured list of market ids, not from the market type. A null market
// gives false, so callers need no check of their own.
bool InfoIsZjs(const TMarketData* m) {
    return m && ConfigureMgr::GetInstance()->IsInIntList(kInfoSettingIni, "MarketCollect", "ZJS", "2300,2390,21004",
                                                         static_cast<int32_t>(m->marketInfo.marketId), ",");
}

}  // namespace

// ---- labels and figures -------------------------------------------------------------------------

int TDrawView::TabKindOfCaption(const char* caption) {
    // Compares the first two bytes, which is one whole character in GBK. Null, the 笔 tab and an
    // unknown caption all give 0.
    if (!caption) return 0;
    if (std::strncmp(caption, "价", 2) == 0) return 1;
    if (std::strncmp(caption, "资", 2) == 0) return 2;
    if (std::strncmp(caption, "权", 2) == 0) return 3;
    return 0;
}

int TDrawView::ChosenTabKind() const {
    if (!TabChooser) return 0;
    const int i = TabChooser->TabIndex();
    // No valid choice counts as kind 0, the same as the 笔 tab, so DrawInfoPanel still draws the
    // page.
    if (i < 0 || i >= TabChooser->Tabs()->Count()) return 0;
    return TabKindOfCaption(TabChooser->Tabs()->Strings(i).c_str());
}

// The order of the tests decides the label: the category's own names win over those of the market
// type, and the table is the fallback. The index is the figure number, one less than the item id.
std::string TDrawView::InfoLabel(int index) {
    if (index < 0 || index >= 52) return {};
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    const CATEGORYINFO* cat = m && ids ? m->GetCategoryInfo(ids) : nullptr;
    if (cat && cat->typeCode == 0xCC) {
        switch (index) {
        case 0: return "现价";
        case 3: return "前均";
        case 6: return "成交量";
        case 8: return "现量";
        case 10: return "订货量";
        case 11: return "订货差";
        default: break;
        }
    }
    const int type = m ? m->marketInfo.marketType : -1;
    if (index == 1 && type == 1) {
        const REALDATA* real = GetRealRecord(stk);
        const CommonCalculator calc;
        // A settlement whose raw value is no multiple of 100 is labelled as an estimate: 351234
        // leaves 34, while 351200 leaves 0 and keeps the plain label. The average figure in
        // FormatInfoValue uses the same test to choose its decimals, so the two must change
        // together.
        if (InfoIsZjs(m) && FindFastOverlapContractOf(stk) && real && calc.ValueOrZero(real->settlementPrice) % 100 != 0)
            return "交割(估)";
        return "结算";
    }
    if (type == 1 || type == 4) {
        if (index == 10) return "持仓";
        if (index == 11) return "仓差";
    }
    return kInfoLabels[index];
}

void TDrawView::FormatInfoValue(std::string& text, int& slot, int index) {
    // The defaults are set before any check, so each early exit and each case that breaks without
    // a value still leaves drawable text and a neutral colour.
    text = "---";
    slot = 19;
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    const REALDATA* real = GetRealRecord(stk);
    if (index < 0 || index >= 52 || !m || !ids || !real) return;
    const CommonCalculator calc;
    const uint32_t scale = ids->priceScale;
    const double divisor = VolumeDivisor(ids);
    const int type = m->marketInfo.marketType;
    const CATEGORYINFO* cat = m->GetCategoryInfo(ids);
    const int typeCode = cat ? cat->typeCode : -1;
    const bool indexCat = m->IsCategory10_40_120(ids->category);
    const double k = ShowAltUnit ? UnitFactor : 1.0;
    char format[16];
    std::snprintf(format, sizeof format, "%%.%df", ShowAltUnit ? UnitDecimals : static_cast<int>(ids->decimals));
    const int32_t ref = GetRefPrice(ids);
    const int32_t last = calc.ValueOrZero(real->lastPrice);
    // Colours compare raw integers with the raw reference, so they do not depend on the scale or
    // on the alternative unit.
    auto colourOf = [&](int32_t v) { return PriceColorIndex(v, ref); };
    // A price figure; a scale of 0 leaves "---".
    auto price = [&](int32_t v) -> std::string {
        if (scale == 0) return "---";
        // Raw 35126 with a scale of 10, a factor of 1 and one decimal prints as 3512.6.
        return InfoPrintf(format, calc.ValueOrZero(v) * k / scale);
    };
    // The colour slot is set even when the text stays as dashes. With dashWhenZero false, a zero
    // price is printed as a number.
    auto priceFigure = [&](int32_t v, bool dashWhenZero) {
        slot = colourOf(v);
        if (dashWhenZero && calc.ValueOrZero(v) == 0) return;
        text = price(v);
    };
    // The outer (0) or inner (1) volume of the trend agent.
    auto sideVolume = [&](int which) {
        const CDataAgent* a = TrendAgent >= 0 ? GetDataAgent(TrendAgent) : nullptr;
        return a ? static_cast<double>(which == 0 ? a->volumeSideA : a->volumeSideB) : 0.0;
    };
    // Adds the first five levels, whereas the depth bar in DrawInfoPanel adds ten, so the two can
    // disagree. Index categories give zero on both sides.
    auto levelSums = [&](double& b, double& a) {
        b = a = 0;
        if (indexCat) return;
        for (int i = 0; i < 5; ++i) {
            b += real->bid[i].volume;
            a += real->ask[i].volume;
        }
    };
    // Figure 1: the average or the settlement; slot from the value before the factor.
    auto average = [&]() {
        if (last == 0) return;
        double result = 0;
        const char* fmt = format;
        if (type == 1 || type == 5) {
            const int32_t s20 = calc.ValueOrZero(real->settlementPrice), s242 = calc.ValueOrZero(real->averagePrice);
            if (s20 == 0 && s242 == 0) return;
            if (scale == 0) return;
            // The settlement price is preferred, and the average price fills in while there is no
            // settlement.
            result = static_cast<double>(s20 ? s20 : s242) / scale;
            if (InfoIsZjs(m) && FindFastOverlapContractOf(stk) && s20 % 100 != 0) fmt = "%.2f";
        } else if (type == 0 || type == 6) {
            if (scale == 0) return;
            const double V = real->volume, M = real->amount, L = static_cast<double>(last) / scale;
            if (V >= 0.1 && M >= 0.1 && L >= 0.0001 && M <= 1e15) {
                double f = M / V;
                // Amount and volume may be counted in different units, so the quotient is moved by
                // powers of ten until it lies between 0.5 and 5 times the last price. With amount
                // 105000, volume 100 and last 10.5 it goes from 1050 to 105 to 10.5 and stops. The
                // range spans one decade, and the guard ends the loop in any case.
                for (int guard = 0; guard < 64 && (f / L < 0.5 || f / L > 5); ++guard) f *= f / L >= 0.5 ? 0.1 : 10;
                result = f;
            } else {
                // With too little volume or amount, or an amount above the limit, the last price
                // stands in for the average.
                result = L;
            }
        } else {
            result = TrendAgent >= 0 ? CDataAgent::GetAvgPrice(TrendAgent, divisor) : 0.0;
            if (scale) result /= scale;
        }
        // The result is turned back into a raw price here because the reference it is compared
        // with is raw.
        slot = PriceColorIndex(static_cast<int32_t>(std::lround(result * scale)), ref);
        if (result == 0 || !std::isfinite(result)) return;
        text = InfoPrintf(fmt, result * k);
    };
    // Bond figures: price = last, or the reference when last is 0.
    QuoteFieldSources* bonds = GetQuoteFieldSources();
    double accrued = 0;
    const bool bond = bonds && bonds->GetBondData(stk, accrued);
    const int32_t bondPrice = last ? last : calc.ValueOrZero(ref);
    // Uses the bonds pointer without a check, so it may be called only when the bond flag is true,
    // as the case for 47, 49 and 50 makes sure.
    auto yieldAt = [&](int32_t p) {
        const double x = scale ? static_cast<double>(p) / scale : 0.0;
        return typeCode == 0x66 ? bonds->GetNotionalYield(stk, x) : bonds->GetYield(stk, x);
    };
    const FINANCEDATA* fin = m->GetFinance(stk.contractIndex);

    switch (index) {
    case 0: priceFigure(real->lastPrice, true); break;
    case 1: average(); break;
    case 2:
        slot = colourOf(real->lastPrice);
        if (last != 0 && scale) text = InfoPrintf(format, (last - calc.ValueOrZero(ref)) * k / scale);
        break;
    case 3: priceFigure(real->prevSettlement, true); break;
    case 4: {
        slot = colourOf(real->lastPrice);
        const int32_t r = calc.ValueOrZero(ref);
        // A last price of 10500 against a reference of 10000 gives 5.00%. Without a trade or a
        // reference the dashes stay, which also keeps the division clear of zero.
        if (last != 0 && r != 0) text = InfoPrintf("%.2f%%", (last - r) * 100.0 / r);
        break;
    }
    case 5: priceFigure(real->openPrice, false); break;
    case 6:
    case 8: {
        const double v = (index == 6 ? real->volume : static_cast<double>(real->currentHands)) / divisor;
        // No volume prints as 0 in the neutral colour rather than as dashes; a real volume
        // switches to slot 32.
        text = v == 0 ? "0" : InfoPrintf("%.0f", v);
        if (v != 0) slot = 32;
        break;
    }
    case 7: priceFigure(real->highPrice, false); break;
    case 9: priceFigure(real->lowPrice, false); break;
    case 10:
    case 51:
        // Figure 10 means open interest for these market types and turnover elsewhere, while 51 is
        // turnover for all of them. That is why 51 must not take this branch.
        if (index == 10 && (type == 1 || type == 4 || type == 5)) {
            if (real->openInterest != 0) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%u", real->openInterest);
                text = buf;
                slot = 32;
            }
        } else if (real->amount != 0 && std::isfinite(real->amount)) {
            text = InfoAmountText(real->amount);
            slot = 32;
        }
        break;
    case 11: {
        double v = 0;
        if (type == 1 || type == 4 || type == 5) {
            // A failed lookup or a non-finite value leaves the dashes in place.
            if (GetQuoteFieldValue(stk, 30, &v) && std::isfinite(v)) {
                text = InfoPrintf("%.0f", v);
                slot = 32;
            }
        } else if (GetQuoteFieldValue(stk, 13, &v) && std::isfinite(v)) {
            text = InfoPrintf("%.2f", v);
        }
        break;
    }
    case 12:
    case 13: {
        // Without a trend agent the volume is 0 and prints as 0. The colour depends on the side,
        // not on the value.
        const double v = sideVolume(index - 12) / divisor;
        text = v > 0 ? InfoPrintf("%.0f", v) : "0";
        slot = index == 12 ? 20 : 18;
        break;
    }
    case 14:
    case 15: {
        double b = 0, a = 0;
        levelSums(b, a);
        // Bids of 300 against asks of 100 give +50.00% and a difference of 200, in the colour for
        // more bids. Equal sides, or no bids at all, stay neutral. With both sums zero the ratio
        // keeps its dashes and the difference prints 0.
        slot = (b == 0 || b == a) ? 19 : (b > a ? 20 : 18);
        if (index == 14) {
            if (b + a != 0) text = InfoPrintf("%+.2f%%", (b - a) * 100.0 / (b + a));
        } else {
            text = InfoPrintf("%.0f", (b - a) / divisor);
        }
        break;
    }
    case 36: priceFigure(real->limitUp, false); break;
    case 37: priceFigure(real->limitDown, false); break;
    case 42: priceFigure(real->prevClose, false); break;
    case 43:
    case 44: {
        // The previous close stands in until the first trade. A price of 10.50 with 0.42 per share
        // gives 25.00; a zero, negative or NaN figure per share leaves dashes.
        const int32_t p = last ? last : calc.ValueOrZero(real->prevClose);
        slot = 32;
        if (!fin || p == 0 || scale == 0) break;
        const double per = index == 43 ? fin->earningsPerShare : fin->netAssetsPerShare;
        if (!(per > 0)) break;
        text = InfoPrintf("%.2f", static_cast<double>(p) / scale / per);
        break;
    }
    case 45:
        slot = 32;
        // The factor of 100 already includes the conversion to percent: a volume of 5000000 with
        // 10000 circulating shares gives 5.00%, so the share count is taken in units of ten
        // thousand.
        if (fin && fin->circulatingShares > 0)
            text = InfoPrintf("%.2f%%", real->volume / (static_cast<double>(fin->circulatingShares) * 100));
        break;
    case 46:
        // The configured markets use the trend agent's average here, because their figure 1 shows
        // the settlement. Other markets call this method again for figure 1, which does not
        // recurse further.
        if (InfoIsZjs(m)) {
            slot = PriceColorIndex(0, ref);
            if (TrendAgent < 0) break;
            const double avg = CDataAgent::GetAvgPrice(TrendAgent, divisor);
            slot = PriceColorIndex(static_cast<int32_t>(std::lround(avg)), ref);
            if (scale && std::isfinite(avg)) text = InfoPrintf(format, avg * k / scale);
        } else {
            FormatInfoValue(text, slot, 1);
        }
        break;
    case 47:
    case 49:
    case 50:
        slot = 32;
        if (!bond || bondPrice == 0 || scale == 0) break;
        if (index == 47) {
            const double y = yieldAt(bondPrice) * 100;
            if (std::isfinite(y)) text = InfoPrintf("%.4f", y);
        } else if (index == 49) {
            const double full = bondPrice * k / scale + accrued;
            if (std::isfinite(full)) text = InfoPrintf(format, full);
        } else {
            const double yp = yieldAt(bondPrice), yr = yieldAt(calc.ValueOrZero(ref));
            const double d = (yp - yr) * 10000 * k;
            if (!std::isfinite(d)) break;
            // Yields are fractions, so 0.0312 against 0.0300 is 0.0012, shown as +12.000 with a
            // factor of 1. Differences under a hundredth of a basis point count as unchanged, so
            // rounding noise gets no sign or colour.
            if (std::fabs(yp - yr) < 1e-6) {
                text = "0.000";
                slot = 19;
            } else {
                text = InfoPrintf("%+.3f", d);
                slot = yp > yr ? 20 : 18;
            }
        }
        break;
    case 48:
        slot = 32;
        if (bond && std::isfinite(accrued)) text = InfoPrintf("%.2f", accrued * k);
        break;
    default:
        // Each side has five prices followed by five volumes. Index 33 lies on the ask side with
        // base 26: 33 - 26 = 7, level 7 % 5 = 2, and since 7 is not below 5 it is the volume of
        // the third ask. Index categories have no book, so their text is cleared instead of
        // dashed.
        if (index >= 16 && index <= 35) {
            if (indexCat) {
                text.clear();
                break;
            }
            const bool bidSide = index < 26;
            const int base = bidSide ? 16 : 26;
            const int level = (index - base) % 5;
            const QUOTE_LEVEL& q = bidSide ? real->bid[level] : real->ask[level];
            if (index - base < 5) {
                priceFigure(q.price, true);
            } else {
                text = InfoPrintf("%.0f", q.volume / divisor);
                slot = 32;
            }
        }
        break;
    }
}

// ---- the tabs ---------------------------------------------------------------------------------

void TDrawView::BuildInfoTabs(bool withPriceTab) {
    // Stored before the null check, so the wish is kept even when there is no tab strip yet.
    PriceTabWanted = withPriceTab;
    if (!TabChooser) return;
    auto change = TabChooser->OnChange;
    // The handler is detached while the strip is rebuilt, so clearing and selecting do not run the
    // tab change on a half-built list. It must be put back before returning.
    TabChooser->OnChange = nullptr;
    vcl::TStrings* tabs = TabChooser->Tabs();
    tabs->Clear();
    tabs->Add("笔");
    // The tabs present depend on the contract, so a position says nothing fixed about its content:
    // 资 can be second or third. Other methods therefore go by the caption.
    if (viewAttr.kind == 0x1001 && withPriceTab) tabs->Add("价");
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (m && ids && (m->IsCategory102Or202(ids->category) || m->IsOptionCategory(ids->category))) tabs->Add("资");
    if (!RelatedOptions.empty()) tabs->Add("权");
    TabChooser->SetTabIndex(0);
    TabChooser->OnChange = change;
    TabChooser->Invalidate();
}

void TDrawView::TabChooserChange(vcl::TObject*, int index, bool& allow) {
    allow = true;
    ApplyTabChoice(index);
}

// Does the real work of a tab change: it maps the caption to a kind and shows the matching
// control. The 价 tab takes the whole panel, so the info page and the order box are hidden for it.
void TDrawView::ApplyTabChoice(int index) {
    if (index < 0 || !TabChooser || index >= TabChooser->Tabs()->Count()) return;
    GridCursorMode = false;
    const int kind = TabKindOfCaption(TabChooser->Tabs()->Strings(index).c_str());
    MsgPage->SetVisible(kind != 1);
    MyOrderPanelBox->SetVisible(kind != 1);
    StringGrid1->SetVisible(kind == 0);
    PriceVolume->SetVisible(kind == 1);
    PaintBox1->SetVisible(kind == 2);
    StringGrid2->SetVisible(kind == 3);
    if (kind == 0) LayoutDetailGrid(true);
    if (kind == 3) LayoutRelatedGrid();
    if (kind == 1) {
        PriceVolume->SetHeight(std::max(0, Panel1->Height() - TabChooser->Height()));
        // -1 means no subscription yet. The agent is requested on the first visit to the 价 tab and
        // kept after that, and the call needs a window handle to name as subscriber.
        if (TicksAgent == -1 && HandleAllocated())
            TicksAgent = SubscribeDataAgent(viewAttr.contract.ToStk(), 1, 0, win::HandleValue(Handle()), kSubscriberWindow);
        CursorPrice = -1;
        PriceVolume->Invalidate();
    }
    // Comes last, so the layout sees the visibility and heights set above.
    Panel1Resize(nullptr);
}

void TDrawView::TabChooserDrawBackGround(vcl::TObject*, win::HDC dc, win::RECT* rect) {
    if (!dc || !rect) return;
    techpaint::Fill(dc, *rect, InfoColour(0));
    techpaint::Pen pen(dc, InfoColour(13));
    techpaint::Line(dc, rect->left, rect->top, rect->right, rect->top);
}

void TDrawView::TabChooserDrawItem(vcl::TObject*, win::HDC dc, win::RECT* rect, const vcl::String& caption,
                                   bool selected, bool hot) {
    if (!dc || !rect) return;
    const win::RECT r = *rect;
    auto pixel = [&](int x, int y) { win::SetPixel(dc, x, y, InfoColour(13)); };
    if (selected) {
        {
            // Paints over the line that TabChooserDrawBackGround put along the top, so the chosen
            // tab appears joined to the panel above it.
            techpaint::Pen back(dc, InfoColour(0));
            techpaint::Line(dc, r.left - 1, r.top, r.right + 2, r.top);
        }
        techpaint::Pen pen(dc, InfoColour(13));
        techpaint::Line(dc, r.right, r.top + 2, r.right, r.bottom - 2);
        // A tab starting at x = 0 has no neighbour to its left, so its lower corner is drawn one
        // pixel further left than on the other tabs.
        techpaint::Line(dc, r.left + (r.left ? 2 : 1), r.bottom - 1, r.right - 1, r.bottom - 1);
        pixel(r.right + 1, r.top + 1);
        pixel(r.right - 1, r.bottom - 2);
        pixel(r.left + (r.left ? 1 : 0), r.bottom - 2);
        pixel(r.left - 1, r.top + 1);
    } else {
        techpaint::Pen pen(dc, InfoColour(13));
        techpaint::Line(dc, r.right, r.top + 2, r.right, r.bottom - 2);
    }
    char text[32];
    GbkCopyTruncated(text, sizeof text, caption.c_str());
    win::RECT t = r;
    // The caption of a selected or hovered tab sits one pixel higher than the rest. Top and bottom
    // move together, so the box keeps its height.
    const int down = (selected || hot) ? 2 : 3;
    t.top += down;
    t.bottom += down;
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, InfoColour(29));
    win::DrawTextA(dc, text, -1, &t, win::DT_CENTER | win::DT_SINGLELINE | win::DT_END_ELLIPSIS | win::DT_NOPREFIX);
}

bool TDrawView::TabChooserLButtonDown(vcl::TObject*, int index, int) {
    MakeActive();
    // A click on the current tab makes the view active but does not select the tab again.
    if (TabChooser && index >= 0 && index != TabChooser->TabIndex()) TabChooser->SetTabIndex(index);
    return true;
}

// ---- drawing --------------------------------------------------------------------------------

void TDrawView::MsgPagePaint(bool) {
    if (Panel1 && Panel1->Visible()) DrawInfoPanel();
}

void TDrawView::MsgPagePaintEvent(vcl::TObject*) { MsgPagePaint(); }

// Paints the page and records at the same time where each price landed in InfoHitRects, which the
// mouse handlers read. Drawing and hit testing therefore share one layout, and a moved row needs
// no second change there.
void TDrawView::DrawInfoPanel() {
    if (!MsgPage || !Panel1) return;
    const int kind = ChosenTabKind();
    if (kind == 1) return;
    if (kind == 2 && PaintBox1) PaintBox1Paint(PaintBox1);
    // Cleared before drawing, so rows missing from this contract or from a market without data
    // leave empty rectangles that no point can hit.
    std::memset(InfoHitRects, 0, sizeof InfoHitRects);
    win::HDC target = MsgPage->Canvas() ? MsgPage->Canvas()->Handle() : nullptr;
    if (!target) return;
    const int W = MsgPage->Width(), Hpage = std::max(1, MsgPage->Height());
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    const REALDATA* real = GetRealRecord(stk);
    // Without data the background is painted directly and the page keeps its height, so the panel
    // does not jump while a contract has no quote.
    if (!m || !ids || !real) {
        techpaint::Fill(target, win::RECT{0, 0, W, Hpage}, InfoColour(0));
        return;
    }
    win::HDC dc = win::CreateCompatibleDC(target);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(target, std::max(1, W), Hpage);
    win::HGDIOBJ oldBmp = win::SelectObject(dc, bmp);
    techpaint::Fill(dc, win::RECT{0, 0, W, Hpage}, InfoColour(0));
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, InfoColour(23));
    techpaint::Pen pen(dc, InfoColour(13));
    auto hline = [&](int y) { techpaint::Line(dc, 0, y, W, y); };

    const int mg = 5;
    const win::SIZE lab = InfoTextSize(dc, ViewTextFont, "卖一");
    const int wL = lab.cx, hL = lab.cy;
    const win::SIZE zero = InfoTextSize(dc, ViewNumberFont, "0");
    const int D10 = 10 * zero.cx, hV = zero.cy;
    const int hZ = InfoTextSize(dc, ViewZoomFont, "0").cy;
    const int R = std::max(hV, hL) + 4, RZ = std::max(hZ, hL) + 4;
    // Right edge of the left value column: margin, label and ten digits. With a label of 24 and
    // digits 7 wide it is 5 + 24 + 70 = 99. The right column and the level volumes are placed from
    // the same measures.
    const int X1 = mg + wL + D10;
    const CATEGORYINFO* cat = m->GetCategoryInfo(ids);
    const int typeCode = cat ? cat->typeCode : -1;
    const int type = m->marketInfo.marketType;

    // Title.
    char code[22] = {}, name[22] = {}, ext[22] = {};
    std::memcpy(code, ids->code, 21);
    std::memcpy(name, ids->name, 21);
    if (const EXTNAME* e = GetExtNameRecord(stk)) std::memcpy(ext, e->code, 21);
    std::string title;
    // Options and this category show the code alone; others show the name with the code in
    // brackets. The extended code replaces the plain one when it is not empty.
    if (m->IsOptionCategory(ids->category) || typeCode == 0xD3) title = ext[0] ? ext : code;
    else title = std::string(name) + "(" + (ext[0] ? ext : code) + ")";
    const win::SIZE tz = InfoTextSize(dc, ViewTitleFont, title.c_str());
    InfoTextAt(dc, ViewTitleFont, (W - tz.cx) / 2, 2, tz.cy, title, InfoColour(23));
    const int th = tz.cy;
    hline(th + 4);

    // Depth bar: sums and the split in 64 bits.
    uint64_t B = 0, A = 0;
    for (int i = 0; i < 10; ++i) {
        B += real->bid[i].volume;
        A += real->ask[i].volume;
    }
    int y = th + 5;
    // With no volume on either side the bar and its line are left out, which avoids dividing by
    // zero, and the rows start higher up.
    if (A + B > 0) {
        const int w = W - 2;
        // The bid share of the width: with w = 200, bids of 300 and asks of 100 the split is 200 *
        // 300 / 400 = 150 pixels. The ask colour fills the rest.
        const int64_t v = w > 0 ? static_cast<int64_t>(static_cast<uint64_t>(w) * B / (A + B)) : 0;
        techpaint::Fill(dc, win::RECT{1, y, static_cast<int>(v) + 1, y + 4}, InfoColour(20));
        techpaint::Fill(dc, win::RECT{static_cast<int>(v) + 1, y, w + 1, y + 4}, InfoColour(18));
        hline(y + 4);
        y = th + 10;
    }

    const bool indexLayout = m->IsCategory10_40_120(ids->category) && (type == 0 || type == 6);
    // Decides whether levels two to five are shown. Types 0 and 6 have them in any case, types 1
    // and 5 when one of those levels holds a price or volume, and other types show the best level
    // alone.
    bool five = type == 0 || type == 6;
    if (type == 1 || type == 5) {
        for (int i = 1; i < 5 && !five; ++i)
            five = real->bid[i].price || real->bid[i].volume || real->ask[i].price || real->ask[i].volume;
    }
    auto valueOf = [&](int figure, uint32_t& colour) {
        std::string t;
        int s = 19;
        FormatInfoValue(t, s, figure);
        colour = InfoColour(s);
        return t;
    };
    // Returns the left edge of the text, which callers need for the hit rectangles and for the
    // unit mark.
    auto rightText = [&](win::HFONT font, int right, int top, int h, const std::string& t, uint32_t colour) {
        const int tw = InfoTextWidth(dc, font, t);
        InfoTextAt(dc, font, right - tw, top, h, t, colour);
        return right - tw;
    };

    // Index contracts get nine fixed rows and ignore the configured items. No hit rectangles are
    // stored here, so these figures cannot be clicked.
    if (indexLayout) {
        static const std::pair<const char*, int> rows[9] = {{"最新指数", 0}, {"指数涨跌", 2}, {"涨跌幅度", 4},
                                                            {"昨日收盘", 3}, {"今日开盘", 5}, {"今日最高", 7},
                                                            {"今日最低", 9}, {"总成交量", 6}, {"总成交额", 10}};
        for (const auto& row : rows) {
            InfoTextAt(dc, ViewTextFont, mg, y, R, row.first, InfoColour(30));
            uint32_t c = 0;
            const std::string v = valueOf(row.second, c);
            rightText(ViewNumberFont, 2 * wL + 2 * mg + D10, y, R, v, c);
            y += R;
        }
    } else {
        // True while the left half of a row is filled and the right half is free. y has not moved
        // on yet, so whatever needs a full row must first add R.
        bool right = false;
        int prevGroup = -1;
        const uint8_t* items = viewAttr.detailItems;
        // The configured items end at the first zero byte or after 128 entries.
        int count = 0;
        while (count < 128 && items[count]) ++count;
        for (int n = 0; n < count; ++n) {
            const int id = items[n];
            // Skipped before the group is compared, so a hidden item causes no separator line.
            if (type == 5 && (id == 37 || id == 38)) continue;
            const int group = InfoItemGroup(id);
            if (prevGroup != -1 && group != prevGroup) {
                if (right) y += R;
                hline(y);
                right = false;
                y += 1;
            }
            prevGroup = group;
            const bool levelOne = id == 17 || id == 27;
            const bool levelMore = (id >= 18 && id <= 21) || (id >= 28 && id <= 31);
            if (levelOne || levelMore) {
                // Also skipped without moving y, leaving just the best bid and ask, which are then
                // labelled without a level number.
                if (levelMore && !five) continue;
                if (right) y += R;
                const bool bid = id < 27;
                std::string label = InfoLabel(id - 1);
                if (levelOne && !five) label = bid ? "买入" : "卖出";
                const int h = levelOne ? RZ : R;
                win::HFONT font = levelOne ? ViewZoomFont : ViewNumberFont;
                InfoTextAt(dc, ViewTextFont, mg, y, h, label, InfoColour(30));
                uint32_t pc = 0, vc = 0;
                const std::string p = valueOf(id - 1, pc);
                // The volume figure lies five after the price: item 17 has its price at 16 and its
                // volume at 21.
                const std::string v = valueOf(id + 4, vc);
                const int pw = InfoTextWidth(dc, font, p);
                int pr = X1, pl = X1 - pw;
                bool moved = false;
                // In the large font a long price could run into its label. It is then pushed to
                // the right of the label, and the volume follows directly behind it instead of in
                // its usual column.
                if (levelOne && pl < wL + 2 * mg) {
                    pl = wL + 2 * mg;
                    pr = pl + pw;
                    moved = true;
                }
                InfoTextAt(dc, font, pl, y, h, p, pc);
                InfoTextAt(dc, font, moved ? pr + mg : W - X1, y, h, v, vc);
                const int ph = levelOne ? hZ : hV;
                const int ptop = y + (h - ph) / 2;
                // Slots run from the fifth ask at 0 to the best ask at 4, then from the best bid
                // at 5 to the fifth bid at 9. Item 28, the second ask, gives 31 - 28 = 3, and item
                // 18 gives 6. TakeInfoPrice undoes this mapping, so both must change together.
                const int slotIndex = levelOne ? (bid ? 5 : 4) : (bid ? id - 12 : 31 - id);
                InfoHitRects[slotIndex] = win::RECT{pl, ptop, levelOne ? pr : X1, ptop + ph};
                y += h;
                right = false;
                continue;
            }
            // These items carry two figures on one row, the first at id - 1 and the second at id +
            // 1, so they need the full width.
            if (id == 39 || id == 40) {
                if (right) y += R;
                InfoTextAt(dc, ViewTextFont, mg, y, R, InfoLabel(id - 1), InfoColour(30));
                uint32_t c1 = 0, c2 = 0;
                rightText(ViewNumberFont, X1, y, R, valueOf(id - 1, c1), c1);
                rightText(ViewNumberFont, W - mg, y, R, valueOf(id + 1, c2), c2);
                y += R;
                right = false;
                continue;
            }
            uint32_t c = 0;
            // Figures end at item 52; a higher id from the configuration shows dashes and an empty
            // label.
            const std::string v = id <= 52 ? valueOf(id - 1, c) : std::string("---");
            if (id > 52) c = InfoColour(19);
            const std::string label = InfoLabel(id - 1);
            int vl, vr;
            if (!right) {
                InfoTextAt(dc, ViewTextFont, mg, y, R, label, InfoColour(30));
                vl = rightText(ViewNumberFont, X1, y, R, v, c);
                vr = X1;
            } else {
                InfoTextAt(dc, ViewTextFont, W - mg - wL - D10, y, R, label, InfoColour(30));
                vl = rightText(ViewNumberFont, W - mg, y, R, v, c);
                vr = W - mg;
            }
            // Pairs of item id and hit slot for the single prices. The slots 10 to 16 must match
            // the order of the others array in TakeInfoPrice, or a click would hand over a
            // different price.
            static const std::pair<int, int> hits[] = {{4, 10}, {6, 12}, {8, 13}, {10, 11}, {37, 14}, {38, 15}, {43, 16}};
            for (const auto& h : hits)
                if (h.first == id) InfoHitRects[h.second] = win::RECT{vl, y, vr, y + R};
            if (right) y += R;
            right = !right;
        }
        if (right) y += R;
        // The fill at the start wiped the hover line, so it is drawn again while the mouse still
        // rests on a price.
        if (InfoHoverLine.shown) {
            techpaint::Pen hover(dc, InfoColour(32));
            techpaint::Line(dc, InfoHoverLine.x1, InfoHoverLine.y1, InfoHoverLine.x2, InfoHoverLine.y2);
        }
    }
    hline(y);
    y += 1;
    if (type == 4 && UnitTexts[0][0] && HasAltUnit) {
        techpaint::Fill(dc, win::RECT{0, y, W, y + R}, InfoColour(63));
        InfoTextAt(dc, ViewTextFont, mg, y, R, "单位", InfoColour(30));
        const int first = rightText(ViewTextFont, W - mg, y, R, UnitTexts[0], InfoColour(30));
        const int second = rightText(ViewTextFont, X1, y, R, UnitTexts[1], InfoColour(30));
        // The mark stands 14 pixels left of the unit in use, so it changes sides when ShowAltUnit
        // is toggled.
        const int x0 = (ShowAltUnit ? second : first) - 14, y0 = (y - 1) + R / 2;
        // Vertical offsets of seven columns, each three pixels high: down for three columns and up
        // for four, which makes a check mark.
        static const int tops[7] = {0, 1, 2, 1, 0, -1, -2};
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 3; ++j) win::SetPixel(dc, x0 + i, y0 + tops[i] + j, InfoColour(23));
        InfoHitRects[17] = win::RECT{mg, y, W - mg, y + R};
        y += R;
        hline(y);
        y += 1;
    }
    win::BitBlt(target, 0, 0, W, Hpage, dc, 0, 0, win::SRCCOPY);
    win::SelectObject(dc, oldBmp);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
    InfoPanelHeight = y;
    // The height needed is known only once all rows are drawn, so this pass still used the old
    // one. Setting the new height and laying out the panel again moves the controls around it;
    // when the content is unchanged the heights match and this is skipped.
    if (MsgPage->Height() != y) {
        MsgPage->SetHeight(y);
        Panel1Resize(nullptr);
    }
}

// ---- mouse ----------------------------------------------------------------------------------------

namespace {

void InfoHoverDraw(win::HDC dc, uint32_t colour) {
    techpaint::Pen pen(dc, colour);
    techpaint::Line(dc, InfoHoverLine.x1, InfoHoverLine.y1, InfoHoverLine.x2, InfoHoverLine.y2);
}

// Left and top count, right and bottom do not, so a point on the border of two rows belongs to one
// of them. A zeroed rectangle holds no point.
bool InfoRectHolds(const win::RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

void TDrawView::MsgPageMouseMove(vcl::TObject*, vcl::TShiftState, int X, int Y) {
    win::HDC dc = MsgPage && MsgPage->Canvas() ? MsgPage->Canvas()->Handle() : nullptr;
    const bool had = InfoHoverLine.shown;
    // The line is drawn straight onto the page, so the old one is painted over in the background
    // colour before InfoHoverLine is changed.
    if (had && dc) InfoHoverDraw(dc, InfoColour(0));
    bool priceHit = false;
    for (int i = 0; i < 18; ++i) {
        const win::RECT& r = InfoHitRects[i];
        if (!InfoRectHolds(r, X, Y)) continue;
        if (HandCursor) win::SetCursor(HandCursor);
        // Slots 0 to 16 are prices and get the underline. Slot 17 is the unit row, which changes
        // the cursor but has no price to mark.
        if (i < 17) {
            InfoHoverLine = InfoHoverLineState{r.left, r.bottom - 1, r.right, r.bottom - 1, true};
            if (dc) InfoHoverDraw(dc, InfoColour(32));
            priceHit = true;
        }
        break;
    }
    if (!priceHit) InfoHoverLine.shown = false;
    if (ChartMainWindow* main = GetChartMainWindow())
        if (EToolTip* tip = main->SharedToolTip()) tip->Hide();
    if (HandleAllocated()) win::PostMessageA(Handle(), win::WM_NCMOUSEMOVE, 0, 0);
}

void TDrawView::MsgPageMouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int X, int Y) {
    // Has to come before the price is taken below, because TakeInfoPrice does nothing in an
    // inactive view.
    MakeActive();
    if (button == vcl::mbRight) {
        win::POINT p{X, Y};
        if (Panel1 && Panel1->HandleAllocated()) win::ClientToScreen(Panel1->Handle(), &p);
        PopupContextMenu(p.x, p.y);
        return;
    }
    if (button != vcl::mbLeft) return;
    // In mode 1 a single click takes the price and a double click then sends the express order; in
    // mode 0 it is the double click that takes the price.
    if (GrapPriceMode == 1) TakeInfoPrice();
    if (InfoRectHolds(InfoHitRects[17], X, Y)) {
        ShowAltUnit = !ShowAltUnit;
        // The refresh is posted rather than sent, so the charts are redrawn after this handler has
        // returned.
        if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, chartmsg::UM_REFRESH_CHARTS, 0, 0);
    }
}

void TDrawView::MsgPageDblClick(vcl::TObject*) {
    if (GrapPriceMode == 0) {
        TakeInfoPrice();
    } else if (GrapPriceMode == 1) {
        if (ChartMainWindow* main = GetChartMainWindow()) main->ExpressOrderFromChart();
    }
}

bool TDrawView::BestPriceCellCentre(bool bid, win::POINT& screen) const {
    if (!Panel1 || !Panel1->Visible() || !Panel1->HandleAllocated() || !MsgPage || !MsgPage->Visible()) return false;
    const win::RECT& r = InfoHitRects[bid ? 5 : 4];
    // An empty rectangle means that the row was not drawn in the last paint, so there is no cell
    // to point at and screen is left untouched.
    if (r.right <= r.left || r.bottom <= r.top) return false;
    screen = win::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The cell was stored in page coordinates but is converted through the panel's window, which
    // holds as long as the page sits at the panel's top left corner. TakeInfoPrice relies on the
    // same placement.
    win::ClientToScreen(Panel1->Handle(), &screen);
    return true;
}

void TDrawView::TakeInfoPrice() {
    if (!active || !Panel1 || !Panel1->HandleAllocated()) return;
    win::POINT p{0, 0};
    // Reads the cursor itself because the double-click event brings no coordinates; both mouse
    // handlers can then share this method.
    win::GetCursorPos(&p);
    win::ScreenToClient(Panel1->Handle(), &p);
    const STKPTR stk = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    const REALDATA* real = GetRealRecord(stk);
    if (!ids || !real || ids->priceScale == 0) return;
    for (int i = 0; i < 17; ++i) {
        if (!InfoRectHolds(InfoHitRects[i], p.x, p.y)) continue;
        int32_t raw = 0;
        // Turns a hit slot back into a quote: slot 4 is ask[0], slot 2 is ask[2], slot 5 is bid[0]
        // and slot 9 is bid[4].
        if (i <= 4) raw = real->ask[4 - i].price;
        else if (i <= 9) raw = real->bid[i - 5].price;
        else {
            const int32_t others[7] = {real->prevSettlement, real->lowPrice, real->openPrice, real->highPrice,
                                       real->limitUp, real->limitDown, real->prevClose};
            raw = others[i - 10];
        }
        // The alternative unit is not applied, so the order entry receives the contract's own
        // price even while the panel shows converted figures. The check above has ruled out a
        // scale of 0.
        const double price = static_cast<double>(raw) / ids->priceScale;
        if (ChartMainWindow* main = GetChartMainWindow()) main->SetOrderContractFromChart(stk, price);
        FillEmbeddedOrderPanel(stk, price);
        return;
    }
}
