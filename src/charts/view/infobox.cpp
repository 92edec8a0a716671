// The side panel's contract information box (the 资 tab): a bond's reference data, duration,
// convexity and conversion factors, or an option's terms, values and Greeks, as label/value rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "analytics/bondscalculator.h"
#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "analytics/optionsdatacenter.h"
#include "charts/view/drawview.h"
#include "charts/view/techpaintutil.h"
#include "marketdata/market.h"
#include "public/utildata.h"
#include "views/quotefields.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// A NaN or infinity becomes a single dash instead of printf's own text for it. The caller's format
// must take exactly one double, and snprintf cuts a result that would overrun the buffer.
std::string IbPrintf(const char* format, double v) {
    if (!std::isfinite(v)) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Splits a decimal date by division: 20240315 gives 2024, then 202403 % 100 = 3, then 15, printed
// as 2024-03-15. Zero stands for no date and returns empty text, so DrawInfoRow draws the label
// alone.
std::string IbDate(uint32_t yyyymmdd) {
    if (yyyymmdd == 0) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
    return buf;
}

}  // namespace

// Without a market, name record or bond data the list is empty and the box shows plain background.
// Otherwise the fixed rows are pushed even when their value is blank, so the labels keep their
// places from bond to bond.
std::vector<InfoBoxRow> TDrawView::BondInfoRows() {
    std::vector<InfoBoxRow> rows;
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    BondsDataCenter* center = GetBondsDataCenter();
    const BondData* bond = center ? center->GetBondData(stk) : nullptr;
    if (!m || !ids || !bond) return rows;
    const CATEGORYINFO* cat = m->GetCategoryInfo(ids);
    // This flag changes the duration calculation and also leaves out the conversion factor rows at
    // the end.
    const bool futures = cat && cat->typeCode == 102;
    const REALDATA* real = GetRealRecord(stk);
    const int32_t last = real ? real->lastPrice : 0;
    // Before the first trade the last price is 0, so the reference price stands in. The raw
    // integer is then divided by the scale: 101250 with a scale of 1000 is 101.25. A scale of 0
    // gives a price of 0 instead of a division by zero.
    const int32_t raw = last ? last : GetRefPrice(ids);
    const double price = ids->priceScale ? static_cast<double>(raw) / ids->priceScale : 0.0;
    double duration = 0, convexity = 0;
    if (BondsCalculator* calc = CalcCenter::GetInstance()->GetBonds()) {
        // On failure whatever the call left in the two outputs is dropped, and the zeros then
        // print as blanks.
        if (!calc->GetDurationConvexity(*bond, price, futures, duration, convexity)) duration = convexity = 0;
    }
    // Applies to the money and rate rows below; duration, convexity, term and day count stay
    // unscaled.
    const double k = ShowAltUnit ? UnitFactor : 1.0;
    // Zero, negative and NaN values fail the comparison and give blank text. Positive infinity
    // passes it and comes out of IbPrintf as a dash.
    auto positive = [](double v, const char* f) { return v > 0 ? IbPrintf(f, v) : std::string(); };
    rows.push_back({"修正久期", positive(duration, "%.2f"), true});
    rows.push_back({"凸性", positive(convexity, "%.2f"), true});
    rows.push_back({"发行日", IbDate(bond->issueDate), true});
    rows.push_back({"起息日", IbDate(bond->valueDate), true});
    rows.push_back({"到期日", IbDate(bond->maturityDate), true});
    rows.push_back({"期限", positive(bond->termYears, "%.0f年"), false});
    rows.push_back({"发行价", positive(bond->issuePrice * k, "%.2f"), true});
    rows.push_back({"面额", positive(bond->faceValue * k, "%.2f"), true});
    rows.push_back({"票面利率", positive(bond->couponRate * k, "%.2f"), true});
    // A code other than 0, 1 or 2 leaves the text empty, so the row shows its label without a
    // value.
    std::string method;
    if (bond->interestMethod == 0) method = "贴现";
    else if (bond->interestMethod == 1) method = "到期还本付息";
    else if (bond->interestMethod == 2) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "每年付息 %i 次", static_cast<int>(bond->couponsPerYear));
        method = buf;
    }
    rows.push_back({"付息方式", method, false});
    rows.push_back({"利息", positive(bond->accruedInterest * k, "%.2f"), true});
    {
        char buf[16] = {};
        // Zero days is a real value and prints as 0; a negative count leaves the zeroed buffer as
        // an empty string.
        if (bond->daysToMaturity >= 0) std::snprintf(buf, sizeof buf, "%d", bond->daysToMaturity);
        rows.push_back({"到期天数", buf, true});
    }
    // Tries two products with four months each, so at most eight factor rows follow. Months are
    // zero-padded for the lookup, 3 becoming 03, and a contract without a name record is passed
    // over.
    if (!futures) {
        for (const char* product : {"TF", "T"}) {
            for (int month : {3, 6, 9, 12}) {
                char mm[4];
                std::snprintf(mm, sizeof mm, "%02d", month);
                const STKPTR f = BondsDataCenter::FindFuturesContract(product, mm);
                if (!GetNameRecord(f)) continue;
                const double factor = center->GetConversionFactor(stk, f);
                // The negated comparison rejects NaN as well as zero and negative factors; the
                // second test catches infinity.
                if (!(factor > 0) || !std::isfinite(factor)) continue;
                char label[32];
                std::snprintf(label, sizeof label, "%s%02d转换因子", product, month);
                rows.push_back({label, IbPrintf("%f", factor), true});
            }
        }
    }
    return rows;
}

// Needs a name record and option data, but not the calculator: without one the computed figures
// show dashes, and the strike and remaining days stay blank.
std::vector<InfoBoxRow> TDrawView::OptionInfoRows() {
    std::vector<InfoBoxRow> rows;
    const STKPTR stk = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(stk);
    OptionsDataCenter* center = GetOptionsDataCenter();
    const OptionsData* data = center ? center->GetOptionsData(stk) : nullptr;
    OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
    if (!ids || !data) return rows;
    char priceFormat[16], strikeFormat[16];
    // The doubled percent sign leaves a literal one, so 3 decimals produce the format %.3f. The
    // strike starts with 2 decimals and takes over those of the underlying once it is found below.
    std::snprintf(priceFormat, sizeof priceFormat, "%%.%df", ShowAltUnit ? UnitDecimals : static_cast<int>(ids->decimals));
    std::snprintf(strikeFormat, sizeof strikeFormat, "%%.%df", 2);
    const double k = ShowAltUnit ? UnitFactor : 1.0;
    const char* kind = data->categoryType == 110 ? "期货期权"
                       : data->categoryType == 111 ? "股票期权"
                       : data->categoryType == 112 ? "股指期权"
                                                   : "";
    rows.push_back({"类型", kind, false});
    const char* style = data->exerciseStyle == 0 ? "欧式" : data->exerciseStyle == 1 ? "美式"
                                                       : data->exerciseStyle == 2 ? "百慕大式" : "";
    rows.push_back({"行权方式", style, false});
    // The sign is negative for a call and positive for a put; zero leaves the value blank.
    rows.push_back({"期权种类", data->callPutSign < 0 ? "认购" : (data->callPutSign > 0 ? "认沽" : ""), false});
    if (const IDS* under = calc ? calc->GetUnderlying(stk) : nullptr) {
        // The buffer is one byte longer than the copy and starts zeroed, so the name is terminated
        // even when it fills all 21 bytes.
        char name[22] = {};
        std::memcpy(name, under->name, 21);
        rows.push_back({"标的", name, false});
        std::snprintf(strikeFormat, sizeof strikeFormat, "%%.%df", static_cast<int>(under->decimals));
    }
    std::string strike;
    if (data->strikeRaw >= 1 && calc) strike = IbPrintf(strikeFormat, calc->GetStrikePrice(stk) * k);
    rows.push_back({"行权价格", strike, true});
    PACKED_DATETIME expiry = data->expiryDate;
    const bool valid = IsValidPackedTime(&expiry);
    std::string expiryText, daysText;
    if (valid) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(expiry.year), static_cast<int>(expiry.month),
                      static_cast<int>(expiry.day));
        expiryText = buf;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The C library counts years from 1900 and months from 0, hence the two corrections: 124
        // and 2 become 2024 and 3.
        const PACKED_DATETIME today = PACKED_DATETIME::Make(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                            local.tm_hour, local.tm_min);
        const int days = calc ? calc->DaysBetweenPacked(today, expiry) : -1;
        // Zero is printed on the day of expiry, while a negative count, including the -1 used
        // without a calculator, leaves the text blank.
        if (days >= 0) daysText = std::to_string(days);
    }
    rows.push_back({"到期日", expiryText, true});
    rows.push_back({"剩余天数", daysText, true});
    // Takes the getter as a member pointer so that all double-valued figures share one failure
    // path: no calculator, a getter returning false or a non-finite result each show a dash.
    auto value = [&](bool (OptionsCalculator::*get)(const STKPTR&, double&) const, const char* format) {
        double v = 0;
        if (!calc || !(calc->*get)(stk, v)) return std::string("-");
        return IbPrintf(format, v);
    };
    rows.push_back({"内在价值", value(&OptionsCalculator::GetIntrinsicValue, priceFormat), true});
    rows.push_back({"时间价值", value(&OptionsCalculator::GetTimeValue, priceFormat), true});
    rows.push_back({"溢价率", value(&OptionsCalculator::GetPremiumRate, priceFormat), true});
    rows.push_back({"杠杆比率", value(&OptionsCalculator::GetLeverage, "%.2f"), true});
    {
        int ratio = 0;
        // The ratio comes back as an int, so it cannot go through the lambda above and repeats its
        // dash rule here.
        rows.push_back({"行权比例", calc && calc->GetExerciseRatio(stk, ratio) ? std::to_string(ratio) : std::string("-"), true});
    }
    rows.push_back({"历史波动率", value(&OptionsCalculator::GetHistoricalVolatility, "%.2f"), true});
    rows.push_back({"Delta", value(&OptionsCalculator::GetDelta, "%.2f"), true});
    // Gamma gets eight decimals because small values would vanish with two: 0.00001234 would print
    // as 0.00.
    rows.push_back({"Gamma", value(&OptionsCalculator::GetGamma, "%.8f"), true});
    rows.push_back({"Rho", value(&OptionsCalculator::GetRho, "%.2f"), true});
    rows.push_back({"Theta", value(&OptionsCalculator::GetTheta, "%.2f"), true});
    rows.push_back({"Vega", value(&OptionsCalculator::GetVega, "%.2f"), true});
    return rows;
}

// Returns the bottom of the row, which is the y of the next one. With a label height of 16 and a
// digit height of 20, a row at y = 0 has its text box from 8 to 24, so taller digits widen the gap
// above.
int TDrawView::DrawInfoRow(win::HDC dc, int y, const char* label, const char* value, int labelHeight, bool number) {
    const int W = PaintBox1 ? PaintBox1->Width() : 0;
    win::HGDIOBJ old = win::SelectObject(dc, ViewTextFont);
    const int h1 = techpaint::TextSize(dc, "测").cy;
    win::SelectObject(dc, ViewNumberFont);
    const int h2 = techpaint::TextSize(dc, "0").cy;
    const int top = y + std::max(h1, h2) - h1 + 4, bottom = top + labelHeight;
    const unsigned flags = win::DT_SINGLELINE | win::DT_VCENTER | win::DT_END_ELLIPSIS | win::DT_NOPREFIX;
    win::SetTextColor(dc, SystemColorTable[30] & 0xFFFFFF);
    win::SelectObject(dc, ViewTextFont);
    win::RECT lr{3, top, W / 2 - 3, bottom};
    win::DrawTextA(dc, label, -1, &lr, flags | win::DT_LEFT);
    if (value && value[0]) {
        win::SelectObject(dc, number ? ViewNumberFont : ViewTextFont);
        // The two boxes overlap: at a width of 180 the label may use 3 to 87 and the value 63 to
        // 177. The label is left-aligned and the value right-aligned, so a short label leaves room
        // for a long value.
        win::RECT vr{W / 3 + 3, top, W - 3, bottom};
        win::DrawTextA(dc, value, -1, &vr, flags | win::DT_RIGHT);
    }
    win::SelectObject(dc, old);
    return bottom;
}

void TDrawView::DrawBondInfo(win::HDC dc) { DrawInfoRows(dc, BondInfoRows()); }
void TDrawView::DrawOptionInfo(win::HDC dc) { DrawInfoRows(dc, OptionInfoRows()); }

// Measures the label height once and threads y through the rows. There is no scrolling, so rows
// below the bottom of the bitmap are cut off.
void TDrawView::DrawInfoRows(win::HDC dc, const std::vector<InfoBoxRow>& rows) {
    win::HGDIOBJ old = win::SelectObject(dc, ViewTextFont);
    const int h = techpaint::TextSize(dc, "测").cy;
    win::SelectObject(dc, old);
    int y = 0;
    for (const InfoBoxRow& r : rows) y = DrawInfoRow(dc, y, r.label.c_str(), r.value.c_str(), h, r.number);
}

void TDrawView::PaintBox1Paint(vcl::TObject*) {
    if (!PaintBox1 || !PaintBox1->Visible()) return;
    win::HDC target = PaintBox1->Canvas() ? PaintBox1->Canvas()->Handle() : nullptr;
    if (!target) return;
    // Sizes are kept at 1 or more so that a collapsed box still gets a usable bitmap.
    const int W = std::max(1, PaintBox1->Width()), H = std::max(1, PaintBox1->Height());
    // The box is composed in memory and copied in one step, which avoids flicker between the
    // background fill and the text.
    win::HDC dc = win::CreateCompatibleDC(target);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(target, W, H);
    win::HGDIOBJ oldBmp = win::SelectObject(dc, bmp);
    techpaint::Fill(dc, win::RECT{0, 0, W, H}, SystemColorTable[0]);
    // Text would otherwise be drawn on opaque background blocks, and in DrawInfoRow a value box
    // could cover the end of a label.
    win::SetBkMode(dc, win::TRANSPARENT);
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (m && ids) {
        // The bond test comes first. A contract in neither class still gets the cleared
        // background, which removes the rows of the previous contract.
        if (m->IsCategory102Or202(ids->category)) DrawBondInfo(dc);
        else if (m->IsOptionCategory(ids->category)) DrawOptionInfo(dc);
    }
    win::BitBlt(target, 0, 0, W, H, dc, 0, 0, win::SRCCOPY);
    // The bitmap must be deselected before it is deleted, and the old one put back before the
    // memory context goes.
    win::SelectObject(dc, oldBmp);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
}
