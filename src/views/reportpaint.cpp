/*
 * Turns one grid cell of the quote board into a look (text, palette indexes, font, frame) and then
 * into GDI calls. PaintReportCell drops cells that are scrolled away or past the grid, LookOfCell
 * reads the board and the market records without touching a device context, and
 * PaintReportCellLook draws the result. With the two halves apart, looks can be compared or drawn
 * later. Colours travel as 1-based indexes and become real colours through UserColor only while
 * drawing. The vertical scroll bar's range is also worked out here, in pixels.
 */
#include "views/reportpaint.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/refermgr.h"
#include "public/utildata.h"
#include "marketdata/codemap.h"
#include "views/quotefields.h"
#include "views/reportschemes.h"

namespace {

constexpr const char kMissing[] = "---";

int32_t ReportpaintV(int32_t v) { return calc::ValueOrZero(v); }

// Compares raw stored prices, so both arguments must share one scale. A zero value is neutral (20)
// even when the reference is not zero: 3510 against 3500 gives 21, 3490 gives 19, and 0 or 3500
// gives 20.
int PriceColourIndex(int32_t value, int32_t reference) {
    const int32_t v = ReportpaintV(value), r = ReportpaintV(reference);
    if (v == 0 || v == r) return 20;
    return v > r ? 21 : 19;
}

// The format must consume exactly one double. Text beyond 63 bytes is cut by snprintf.
std::string Format(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// Builds a format string, not a price: 3 decimals give "%.3f". A null record falls back to 2
// decimals.
std::string PriceFormat(const IDS* ids) {
    char format[16];
    std::snprintf(format, sizeof format, "%%.%df", ids ? int(ids->priceDecimals) : 2);
    return format;
}

// The value of a field, or nothing: an empty field, a value that is not finite, and a price of
// a contract without a price scale all show "---".
bool ValueOf(const STKPTR& c, const IDS*, int f, double& v) {
    if (!GetQuoteFieldValue(c, f, &v)) return false;
    if (!std::isfinite(v)) return false;
    return true;
}

// Fields listed here show as missing when the contract's price scale is 0, even if a value was
// found.
bool IsPriceField(int f) {
    return (f >= 2 && f <= 6) || f == 10 || f == 11 || f == 25 || f == 26 || f == 27 || f == 45 || f == 60 ||
           (f >= 34 && f <= 40) || f == 74 || f == 75 || f == 81;
}

bool IsVolumeField(int f) {
    return f == 7 || f == 8 || f == 24 || f == 28 || f == 29 || f == 30 || (f >= 49 && f <= 55) || f == 59 || f == 61;
}

// The unit form is taken only for fields 8, 30 and 49 to 55 in market types 0 and 6, and it skips
// VolumeDivisor. Other cases are divided and rounded to a whole number. Without a market the type
// is -1, so the divided form is used.
std::string VolumeText(const TMarketData* m, const IDS* ids, int f, double v) {
    const int type = m ? m->marketInfo.marketType : -1;
    const bool large = (f == 8 || f == 30 || (f >= 49 && f <= 55)) && (type == 0 || type == 6);
    if (large) return LargeNumberText(v);
    return Format("%.0f", v / VolumeDivisor(ids));
}

int VolumeColour(int f) {
    if (f == 7 || f == 28 || f == 29) return 48;
    if (f == 24) return 50;
    return 49;
}

// Maps only the three price colours to their flash shades. Volume colours pass through unchanged,
// which is why volume cells set 39 themselves when they flash.
int FlashTextColour(int c) {
    switch (c) {
    case 21: return 38;
    case 19: return 36;
    case 20: return 37;
    default: return c;
    }
}

bool IsZjsMarket(uint16_t marketId) {
    return ConfigureMgr::GetInstance()->IsInIntList(4, "MarketCollect", "ZJS", "2300,2390,21004", marketId, ",");
}

// Year, month and day sit in bits 20-31, 16-19 and 11-15; the low 11 bits are ignored. For example
// 0x7E837800 gives "20240315".
std::string DateText(uint32_t packed) {
    if (packed == 0) return kMissing;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04u%02u%02u", (packed >> 20) & 0xFFF, (packed >> 16) & 0xF,
                  (packed >> 11) & 0x1F);
    return buffer;
}

}  // namespace

// Index 1 reads the table's first entry. Index 0 is never a palette entry, so a look can use fill
// 0 to mean no fill.
uint32_t UserColor(int k) { return k >= 1 && k <= kUserColorCount ? SystemColorTable[k - 1] : 0; }

// The unit is picked by magnitude so that negative values scale the same way: -25000 becomes
// "-2.50万".
std::string LargeNumberText(double v) {
    const double a = std::fabs(v);
    if (a >= 1e12) return Format("%.2f万亿", v / 1e12);
    if (a >= 1e8) return Format("%.2f亿", v / 1e8);
    if (a >= 1e4) return Format("%.2f万", v / 1e4);
    return Format("%.2f", v);
}

// Works in hundredths of a percent, shifted by 1000000 so that PriceColourIndex can compare
// against a non-zero reference: 0.25 becomes 1000025 and gives 21, -0.25 becomes 999975 and gives
// 19, 0.004 truncates to 1000000 and stays neutral. Values that are not finite or too large for
// the integer cast count as neutral.
int PercentColour(double v) {
    const double t = std::trunc(v * 100 + 1000000);
    const int32_t x = std::isfinite(t) && std::fabs(t) < 2e9 ? int32_t(t) : 1000000;
    return PriceColourIndex(x, 1000000);
}

ReportCellLook LookOfCell(ReportModel& board, int c, int r) {
    ReportCellLook look;
    const bool scrollable = c >= board.FixedColumns();
    const bool selected = r >= 1 && r == board.SelectedRow();
    // Only the scrollable part of the selected row gets the selection background; its fixed
    // columns keep the row striping. Row 0 is the header and can never be the selected row here.
    if (selected && scrollable) look.background = (SelectedRowStyle & 1) ? 64 : 17;
    else if (r == 0) look.background = 34;
    else look.background = (r % 2 == 0) ? 63 : 17;
    const int f = board.ColumnField(c);
    if (r == 0) {
        look.font = ReportFont::Header;
        std::string caption = f >= 0 ? QuoteFieldName(f) : "";
        const BLOCK* b = board.ShownBlock();
        unsigned mi = 0, ci = 0;
        // Blocks of a market of type 5 show other captions for the same field ids; the values
        // below them are still fetched by those ids.
        if (b && BlockMarketAndCategory(b, mi, ci)) {
            const TMarketData* m = FindMarket(mi);
            if (m && m->marketInfo.marketType == 5) {
                switch (f) {
                case 2: caption = "前均"; break;
                case 6: caption = "现价"; break;
                case 24: caption = "现量"; break;
                case 27: caption = "均价"; break;
                case 30: caption = "订货差"; break;
                case 59: caption = "订货量"; break;
                default: break;
                }
            }
        }
        if (f >= 0 && f == board.SortField()) {
            look.textColour = 23;
            caption += board.SortDescending() ? "↓" : "↑";
        } else {
            look.textColour = 22;
        }
        look.text = caption;
        return look;
    }
    look.frame = selected && scrollable && (SelectedRowStyle & 2);
    // Grid row r shows data row r - 1, so this must come before RowContract. An empty board still
    // has a blank grid row to draw.
    if (board.RowCount() == 0 || r > board.RowCount()) {
        look.text = "   ";
        return look;
    }
    const STKPTR stk = board.RowContract(r - 1);
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    const REALDATA* real = GetRealRecord(stk);
    if (f >= 0 && (f == 25 || f == 26 || f == 28 || f == 29) && SelectedRowZoom >= 1 && selected && scrollable)
        look.font = ReportFont::CurrentRow;
    // Everything below dereferences both records, so this return has to stay ahead of it. A column
    // without a field is left blank, while a contract without records shows the missing mark.
    if (!ids || !real || f < 0) {
        look.text = f < 0 ? "" : kMissing;
        return look;
    }
    const std::string P = PriceFormat(ids);
    const int32_t ref = GetRefPrice(ids);
    double v = 0;
    const bool has = ValueOf(stk, ids, f, v);
    const bool noScale = ids->priceScale == 0 && IsPriceField(f);
    // Sets only the text; the colour comes from the stored integer price through the next helper,
    // so rounding in the text cannot change the colour.
    auto price = [&](const char* format) { look.text = has && !noScale ? Format(format, v) : kMissing; };
    auto stored = [&](int32_t s, int32_t reference) { look.textColour = PriceColourIndex(s, reference); };
    switch (f) {
    case 0: look.text = std::to_string(r); look.textColour = 18; break;
    case 1:
        // The length is bounded by the array because a name that fills it need not have a
        // terminator.
        look.text = ::strnlen(ids->name, sizeof ids->name) ? std::string(ids->name, ::strnlen(ids->name, sizeof ids->name))
                                                           : std::string();
        look.textColour = 47;
        look.font = ReportFont::Name;
        look.clip = true;
        break;
    case 9: {
        const EXTNAME* ext = m ? m->GetExtName(stk.contractIndex) : nullptr;
        if (ext && ext->code[0]) look.text.assign(ext->code, ::strnlen(ext->code, sizeof ext->code));
        else look.text.assign(ids->code, ::strnlen(ids->code, sizeof ids->code));
        look.textColour = 47;
        break;
    }
    case 2: case 45: price(P.c_str()); break;
    case 3: price(P.c_str()); stored(real->openPrice, ref); break;
    case 4: price(P.c_str()); stored(real->highPrice, ref); break;
    case 5: price(P.c_str()); stored(real->lowPrice, ref); break;
    case 6: case 10: price(P.c_str()); stored(real->lastPrice, ref); break;
    case 11: price("%.2f"); stored(real->lastPrice, ref); break;
    case 25: price(P.c_str()); stored(real->bid[0].price, ref); break;
    case 26: price(P.c_str()); stored(real->ask[0].price, ref); break;
    case 60: price(P.c_str()); stored(real->averagePrice, ref); break;
    case 14: case 20: case 21: case 89:
        look.text = has ? Format("%+.2f", v) : kMissing;
        look.textColour = has ? PercentColour(v) : 20;
        break;
    case 27: {
        // Two decimals are used only when all three conditions hold. A stored settlement of 352340
        // leaves 40 after % 100 and qualifies, 352300 does not. The colour compares with the
        // previous settlement instead of the reference price used by the other price fields.
        const bool twoDecimals = m && IsZjsMarket(m->marketId) && FindFastOverlapContractOf(stk) &&
                                 ReportpaintV(real->settlementPrice) % 100 != 0;
        price(twoDecimals ? "%.2f" : P.c_str());
        stored(real->settlementPrice, real->prevSettlement);
        break;
    }
    case 31: {
        // The first four bytes of the value hold the tick time; it is drawn also before a tick.
        double raw = 0;
        GetQuoteFieldValue(stk, 31, &raw);
        uint32_t packed = 0;
        // The bytes are a packed time stored inside the double, not a number, so they are copied
        // out instead of converted. A failed lookup leaves raw at 0.
        std::memcpy(&packed, &raw, 4);
        const PACKED_TICKTIME t = g_ReferMgr.MarketToReferTickTime(stk.marketIndex, PACKED_TICKTIME::FromValue(packed));
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
        look.text = buffer;
        look.textColour = 18;
        break;
    }
    case 34: case 35: case 36: case 37: case 38: {
        price(P.c_str());
        const REALDATAEX* ex = m ? m->GetRealEx(stk.contractIndex) : nullptr;
        // Fields 34 to 38 map to indexes 0 to 4. Without the extended record the price keeps the
        // look's default colour.
        if (ex) stored(ex->recentPrices[f - 34], ref);
        break;
    }
    case 39: price(P.c_str()); stored(real->limitUp, ref); break;
    case 40: price(P.c_str()); stored(real->limitDown, ref); break;
    case 47: case 48: case 62: look.text = has ? Format("%.4f", v) : kMissing; break;
    case 74: case 75: case 81: look.text = has && !noScale && v > 0 ? Format(P.c_str(), v) : kMissing; break;
    case 76: case 77: case 78: {
        QuoteFieldSources* src = GetQuoteFieldSources();
        PACKED_DATETIME d{};
        const auto which = f == 76 ? QuoteFieldSources::Expiry
                           : f == 77 ? QuoteFieldSources::ExerciseStart
                                     : QuoteFieldSources::ExerciseEnd;
        look.text = src && src->GetOptionDate(which, stk, d) ? DateText(d.Value()) : kMissing;
        break;
    }
    case 79: {
        QuoteFieldSources* src = GetQuoteFieldSources();
        int style = -1;
        // Resets the style after a failed lookup, so that nothing the call may have left in it is
        // shown.
        if (!src || !src->GetExerciseStyle(stk, style)) style = -1;
        look.text = style == 0 ? "欧式" : style == 1 ? "美式" : style == 2 ? "百慕大式" : kMissing;
        break;
    }
    case 80: {
        QuoteFieldSources* src = GetQuoteFieldSources();
        int ratio = 0;
        look.text = src && src->GetExerciseRatio(stk, ratio) ? std::to_string(ratio) : kMissing;
        break;
    }
    case 82: case 83: case 84: case 85: case 86: case 87:
    case 12: case 13: case 22: case 23: case 46: case 56: case 57: case 63: case 64: case 88: case 90:
        look.text = has ? Format("%.2f", v) : kMissing;
        break;
    case 58:
        look.text = has ? Format("%.2f", v) : kMissing;
        // Zero counts as a rise for this field, unlike the percent and price fields, where it is
        // neutral.
        look.textColour = has && v >= 0 ? 21 : 19;
        if (!has) look.textColour = 20;
        break;
    // Two values share the cell: bid and ask prices for 32, their volumes for 33. Each half is
    // looked up, coloured and flashed on its own, and a missing half shows "-". The early return
    // skips the highlight and flash step below, so these cells change only their text colours and
    // never invert.
    case 32: case 33: {
        look.twoValue = true;
        const int a = f == 32 ? 25 : 28, b = f == 32 ? 26 : 29;
        double va = 0, vb = 0;
        const bool ha = ValueOf(stk, ids, a, va), hb = ValueOf(stk, ids, b, vb);
        if (f == 32) {
            look.textColour = PriceColourIndex(real->bid[0].price, ref);
            look.colour2 = PriceColourIndex(real->ask[0].price, ref);
            look.text = ha && ids->priceScale ? Format(P.c_str(), va) : "-";
            look.text2 = hb && ids->priceScale ? Format(P.c_str(), vb) : "-";
            if (board.IsFieldFlashing(25, r)) look.textColour = FlashTextColour(look.textColour);
            if (board.IsFieldFlashing(26, r)) look.colour2 = FlashTextColour(look.colour2);
        } else {
            look.textColour = look.colour2 = 48;
            look.text = ha ? Format("%.0f", va / VolumeDivisor(ids)) : "-";
            look.text2 = hb ? Format("%.0f", vb / VolumeDivisor(ids)) : "-";
            if (board.IsFieldFlashing(28, r)) look.textColour = 39;
            if (board.IsFieldFlashing(29, r)) look.colour2 = 39;
        }
        return look;
    }
    default:
        if ((f >= 65 && f <= 73) || (f >= 91 && f <= 98)) {
            // The plus sign is dropped for exactly zero, giving "0.000" but "+1.250".
            look.text = has ? Format(v != 0 ? "%+.3f" : "%.3f", v) : kMissing;
            look.textColour = !has || v == 0 ? 20 : v > 0 ? 21 : 19;
        } else if (IsVolumeField(f)) {
            look.text = has ? VolumeText(m, ids, f, v) : kMissing;
            look.textColour = VolumeColour(f);
        } else {
            look.text = kMissing;
        }
        break;
    }

    // Limit highlight and flashing.
    bool highlighted = false;
    if ((SelectedRowStyle & 4) && (f == 4 || f == 5 || f == 6)) {
        const int32_t s = f == 4 ? real->highPrice : f == 5 ? real->lowPrice : real->lastPrice;
        // An unset price of 0 would otherwise match an unset limit of 0. The high is tested only
        // against the upper limit, the low only against the lower, the last price against both.
        if (s != 0) {
            const bool up = s == real->limitUp, down = s == real->limitDown;
            if ((f == 6 && (up || down)) || (f == 4 && up) || (f == 5 && down)) {
                look.fill = up ? 21 : 19;
                look.background = look.fill;
                look.textColour = 42;
                highlighted = true;
            }
        }
    }
    // The limit highlight wins: a highlighted cell does not show its flash.
    if (!highlighted) {
        auto invert = [&]() {
            look.fill = 25;
            look.background = 25;
            look.textColour = 42;
        };
        if (f == 6 || f == 25 || f == 26) {
            if (board.IsFieldFlashing(f, r)) {
                // The last price inverts on each flash, as field 24 does below. Bid and ask invert
                // only with the board's invert setting and otherwise change shade, for example
                // from 21 to 38.
                if (f == 6 || board.InvertDisplay()) invert();
                else look.textColour = FlashTextColour(look.textColour);
            }
        } else if (f == 7 || f == 24 || f == 28 || f == 29) {
            if (board.IsFieldFlashing(f, r)) {
                if (f == 24 || board.InvertDisplay()) invert();
                else look.textColour = 39;
            }
        }
    }
    return look;
}

// A member added to the look must also be compared here, or two looks that differ only in it count
// as equal.
bool operator==(const ReportCellLook& a, const ReportCellLook& b) {
    return a.background == b.background && a.fill == b.fill && a.textColour == b.textColour && a.text == b.text &&
           a.twoValue == b.twoValue && a.text2 == b.text2 && a.colour2 == b.colour2 && a.font == b.font &&
           a.clip == b.clip && a.frame == b.frame;
}

void PaintReportCell(win::HDC dc, ReportModel& board, const ReportFonts& fonts, int c, int r, const win::RECT& R) {
    // Fixed columns are drawn whatever the scroll position; scrollable ones left of the first
    // shown column are not.
    if (c >= board.FixedColumns() && c < board.LeftColumn()) return;
    if (r >= board.GridRowCount() || c < 0 || c >= board.ColumnCount()) return;
    PaintReportCellLook(dc, board, fonts, c, r, R, LookOfCell(board, c, r));
}

// With withinCell the drawing is clipped to R and the device context is restored at the end.
// Without it, the fill and frame can reach past R, and the text and background colours stay
// changed in the context.
void PaintReportCellLook(win::HDC dc, ReportModel& board, const ReportFonts& fonts, int c, int r, const win::RECT& R,
                         const ReportCellLook& look, bool withinCell) {
    const int saved = withinCell ? win::SaveDC(dc) : 0;
    if (withinCell) win::IntersectClipRect(dc, R.left, R.top, R.right, R.bottom);
    // FillRect leaves out the right edge, so the extra pixel paints the column at R.right. The
    // second fill stops before it, which is why LookOfCell sets the background to the fill colour
    // as well.
    win::RECT fill{R.left, R.top, R.right + 1, R.bottom};
    const int bg = look.fill ? look.fill : look.background;
    win::HBRUSH brush = win::CreateSolidBrush(UserColor(look.background));
    win::FillRect(dc, &fill, brush);
    win::DeleteObject(brush);
    if (look.fill) {
        win::HBRUSH f = win::CreateSolidBrush(UserColor(look.fill));
        win::FillRect(dc, &R, f);
        win::DeleteObject(f);
    }
    win::SetBkColor(dc, UserColor(bg));
    win::HFONT font = fonts.number;
    switch (look.font) {
    case ReportFont::Name: font = fonts.name; break;
    case ReportFont::Header: font = fonts.header; break;
    case ReportFont::CurrentRow: font = fonts.currentRow; break;
    default: break;
    }
    win::HGDIOBJ old = font ? win::SelectObject(dc, font) : nullptr;
    if (r > 0 && board.RowCount() == 0) {
        win::SetTextColor(dc, UserColor(look.textColour));
        win::TextOutA(dc, R.left + 1, R.top + 1, "   ", 3);
    } else if (look.twoValue) {
        DrawTwoColorText(dc, R, UserColor(look.textColour), UserColor(look.colour2), look.text.c_str(),
                         look.text2.c_str(), 2, 0);
    } else {
        win::SetTextColor(dc, UserColor(look.textColour));
        DrawCellText(dc, R, look.text.c_str(), 2, 0, !look.clip);
    }
    if (old) win::SelectObject(dc, old);
    if (board.ShowGridLines()) {
        win::MoveToEx(dc, R.left, R.bottom - 1, nullptr);
        win::LineTo(dc, R.right - 1, R.bottom - 1);
        // LineTo does not draw its end point, so the line must aim at R.top - 1 to include the
        // pixel at R.top.
        win::LineTo(dc, R.right - 1, R.top - 1);
    }
    if (look.frame) {
        win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, win::RGB(255, 255, 0));
        win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
        const int L = R.left, T = R.top, Rt = R.right, B = R.bottom;
        // The cells of the selected row join into one outline: the first column closes the left
        // side, the last column the right side, and those between add only top and bottom lines.
        // Their connecting stroke runs at Rt + 1, outside the cell.
        if (c == 0) {
            win::MoveToEx(dc, Rt, B - 1, nullptr);
            win::LineTo(dc, L + 1, B - 1);
            win::LineTo(dc, L + 1, T);
            win::LineTo(dc, Rt, T);
        } else if (c == board.ColumnCount() - 1) {
            win::MoveToEx(dc, L, B - 1, nullptr);
            win::LineTo(dc, Rt - 1, B - 1);
            win::LineTo(dc, Rt - 1, T);
            win::LineTo(dc, L - 1, T);
        } else {
            win::MoveToEx(dc, L - 1, B - 1, nullptr);
            win::LineTo(dc, Rt + 1, B - 1);
            win::LineTo(dc, Rt + 1, T);
            win::LineTo(dc, L - 1, T);
        }
        // A pen must not be deleted while it is selected, so the old one goes back first.
        win::SelectObject(dc, oldPen);
        win::DeleteObject(pen);
    }
    if (withinCell) win::RestoreDC(dc, saved);
}

// Positions are pixels, one default row height per row. With height 20, 100 data rows, factor 1
// and 410 pixels of grid, H is 390 and c is 2000; d becomes the 19 whole rows that fit (380) and e
// the spare 10, so the maximum is 2009. The last position is then 2009 - 390 + 1 = 1620, which
// puts row 82 on top and shows rows 82 to 100 whole. The result keeps its defaults when the rows
// fit or a height is not positive.
ReportScrollRange VerticalScrollRange(const ReportModel& board, int gridHeight) {
    ReportScrollRange out;
    const int rh = board.DefaultRowHeight();
    const int H = gridHeight - rh;  // below the header row
    if (board.GridRowCount() - 1 <= board.VisibleRows() || H <= 0 || rh <= 0) return out;
    // The first term is the extra height of the selected row, which the plain row count misses.
    const double c = rh * (SelectedRowHeightFactor - 1) + double(board.GridRowCount() - 1) * rh;
    int d = int(std::floor(c));
    if (H < d) d = rh * (H / rh);
    // d is 0 when less than one row fits; the negative remainder then lets the last row still
    // reach the top.
    const int e = d != 0 ? H - d : H - rh;
    out.shown = true;
    out.maximum = int(std::floor(c + e)) - 1;
    out.page = H;
    out.position = (board.TopRow() - 1) * rh;
    return out;
}
