// Painting of the K-line chart: the paint entry points, the pane title bands, the quote line,
// the two links and the load progress bar.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "charts/dataready.h"
#include "charts/draw/drawroutines.h"
#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "charts/view/techpaintutil.h"
#include "marketdata/barbuild.h"
#include "marketdata/barsearch.h"
#include "marketdata/dataagent.h"
#include "public/gbktext.h"
#include "public/refermgr.h"
#include "trend/tline.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// The styles whose values the title band leaves out.
bool TechTitleSkipsStyle(int style) {
    switch (style) {
    case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17:
    case 19: case 21: case 22: case 25: case 26: case 27: case 28: case 255:
        return true;
    default:
        return false;
    }
}

// For these styles the title band writes the value in the line's own colour; the other styles
// shown there get SystemColorTable[12].
bool TechOwnColourStyle(int style) {
    return style == 0 || style == 2 || style == 4 || style == 5 || style == 6 || style == 18;
}

// "%.*f" of a value with decimals clamped to 0 ... 10; an empty text for NaN or infinity.
std::string TechFixed(double v, int d) {
    if (!std::isfinite(v)) return {};
    char buf[64];
    // Text longer than the buffer is cut by snprintf, not written past its end.
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(d, 0, 10), v);
    return buf;
}

// The text between the first two underscores of a line name (empty when there are not two).
std::string TechBetweenUnderscores(const std::string& name) {
    // "MA_N1_" gives "N1", while "MA_N1" has only one underscore and gives an empty text, which
    // the callers take as no parameter name.
    const size_t a = name.find('_');
    if (a == std::string::npos) return {};
    const size_t b = name.find('_', a + 1);
    if (b == std::string::npos) return {};
    return name.substr(a + 1, b - a - 1);
}

std::string TechLineName(const CZqIndexLine* l) {
    // A name may fill all 16 bytes without a terminator, so its length is bounded by strnlen; a
    // null name becomes an empty text.
    const char* n = l->GetName();
    return n ? std::string(n, strnlen(n, 16)) : std::string();
}

// The same bounded read for the fixed-width text fields of a name record; width has to be the size
// of the field.
std::string TechIdsText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

// ---- paint entry points ---------------------------------------------------------------------------------

void TTechForm::PaintChart(bool repaint) {
    // Three ways out of here: a visible DrawGrid1 is invalidated in place of the chart, repaint
    // false leaves the drawing to the window's next paint message, and repaint true puts the
    // picture on the window at once.
    if (techClosed_ || !HandleAllocated()) return;
    if (DrawGrid1 && DrawGrid1->Visible()) {
        DrawGrid1->Invalidate();
        return;
    }
    if (!repaint) {
        Invalidate();
        return;
    }
    if (!BackBitmap.IsCreated() || !OnPaint) return;
    win::HDC wdc = win::GetDC(Handle());
    if (!wdc) return;
    // The picture straight onto the window and the items over it, as the window's paint puts
    // them: one copy of the picture, no composing bitmap between. The items stay inside the
    // picture's place (not over a side panel beside it).
    win::IntersectClipRect(wdc, PlotRect.left, PlotRect.top, PlotRect.right, PlotRect.bottom);
    PutPicture(wdc, true);
    win::ReleaseDC(Handle(), wdc);
}

void TTechForm::FormPaint(vcl::TObject*) {
    // Until BackBitmap has been created there is no picture to put up, and the paint does nothing.
    if (BackBitmap.IsCreated()) PutPicture(Canvas()->Handle(), false);
}

// What both paints put up: the picture, and over it, in this order, the selected pane's frame,
// the self-drawn lines, the cursor labels and the cross-hair, the zone, the cycle table and
// the load progress. Only the repaint shows a finished line's hover marks.
void TTechForm::PutPicture(win::HDC dc, bool hoverMarks) {
    win::HDC src = win::CreateCompatibleDC(dc);
    win::HGDIOBJ old = BackBitmap.SelectInto(src);
    // Source and target use the same PlotRect coordinates, because the bitmap is laid out in
    // window coordinates. Positions computed for the picture therefore also hold for the items
    // drawn over it.
    win::BitBlt(dc, PlotRect.left, PlotRect.top, PlotRect.right - PlotRect.left, PlotRect.bottom - PlotRect.top, src,
                PlotRect.left, PlotRect.top, win::SRCCOPY);
    // The bitmap has to leave the memory context before that context is deleted, so that it can be
    // selected again at the next paint.
    BackBitmap.Deselect(old);
    win::DeleteDC(src);
    // Pane 0 gets no frame, and without an axis column there is nothing to frame. The frame covers
    // only the axis column of the pane: with the axis on the right, p.right = 800 and AxisWidth =
    // 60 it spans x from 741 to 799.
    if (SelectedPane != 0 && SelectedPane < static_cast<unsigned>(PaneCount) && AxisColumnWidth() > 0) {
        const win::RECT& p = PaneRects[SelectedPane];
        win::RECT f = (viewAttr.property & ViewProperty::kAxisRight)
                          ? win::RECT{p.right - AxisWidth + 1, p.top + 1, p.right - 1, p.bottom}
                          : win::RECT{p.left, p.top + 1, p.left + AxisWidth, p.bottom};
        win::HBRUSH b = win::CreateSolidBrush(SystemColorTable[14] & 0xFFFFFF);
        win::FrameRect(dc, &f, b);
        win::DeleteObject(b);
    }
    // Finished lines are laid out again from their times and prices; a line being placed or
    // edited is drawn where the mouse has it (its next XOR step erases it there).
    for (unsigned i = 0; i < LineCount && i < 128; ++i)
        if (TLine* line = Lines[i]) {
            if (line->m_state == 1) line->Relayout(dc, hoverMarks && line->m_showMarks);
            else line->Draw(dc, false);
        }
    DrawCursorLabels(dc, true);
    if (CrossHairOn) DrawCrossHair(dc);
    // A zone being selected stays on the new picture, so that the next mouse move's XOR erase
    // finds it there.
    DrawZoneRect(dc);
    DrawCycleTable(dc);
    DrawLoadProgress(dc);
}

// ---- pane title bands ---------------------------------------------------------------------------------------

int TTechForm::TitleValueDecimals(const CZqIndex2* ind, const CZqIndexLine* line, int pane) const {
    int d = line->GetDecimals();
    // Only the main pane switches to the alternative unit. A UnitDecimals above 10 means that no
    // count is set: placement 1 then takes 2, other indicators the contract's own decimals, or 2
    // without a name record.
    if (pane == 0 && ShowAltUnit && HasAltUnit) {
        d = UnitDecimals;
        if (d > 10) d = ind->GetPlacement() == 1 ? 2 : (NameRecord ? NameRecord->decimals : 2);
    }
    return std::clamp(d, 0, 10);
}

// Fills and writes the title band of each pane and records in each indicator's titleRect where its
// text landed. Pane 0 has two special forms, arbitrage and overlays, handled first; the loop
// further down writes the ordinary bands.
void TTechForm::DrawPaneTitles(win::HDC dc, bool eraseAndRedraw) {
    if (PaneCount < 1) return;
    if (!dc) {
        // Without a device context: on the window.
        if (!HandleAllocated()) return;
        win::HDC wdc = win::GetDC(Handle());
        if (!wdc) return;
        // Calls itself once with a real context, so the work below has a single path and the
        // context is released in one place.
        DrawPaneTitles(wdc, eraseAndRedraw);
        win::ReleaseDC(Handle(), wdc);
        return;
    }
    // The cursor labels and the cross-hair lie over the bands. They are taken off before the bands
    // are filled and put back at the end; the same DrawCrossHair call does both, so the two calls
    // have to stay paired.
    if (eraseAndRedraw) {
        DrawCursorLabels(dc, false);
        if (CrossHairOn) DrawCrossHair(dc);
    }
    techpaint::Font font(dc, 10);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    const int al = LeftAxisColumn(), ar = RightAxisColumn();
    // Without a usable cursor position the titles show the last bar. An empty axis gives -1, which
    // the lookups below treat as no bar.
    const int cursor = (CursorBar == -1 || CursorBar >= AxisCount) ? AxisCount - 1 : CursorBar;
    // An axis slot is not an index into Bars, so the slot is turned into a time and the bar is
    // looked up by that time.
    const int mainBar = cursor >= 0 && TimeAxis ? FindBarByTime(Bars, BarCount, TimeAxis[cursor]) : -1;
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    const int enginePeriod = ToEnginePeriod(kind, n);
    const double factor = ShowAltUnit && HasAltUnit ? UnitFactor : 1.0;
    // The band stays clear of the axis columns on both sides, so that filling it does not wipe the
    // scale.
    auto band = [&](int k) {
        const win::RECT& p = PaneRects[k];
        return win::RECT{p.left + al + 2, p.top + 3, p.right - ar - 1, p.top + techlayout::TitleHeight};
    };
    // Writes one piece of text and moves x past it, so that successive calls line up from left to
    // right. The returned size gives the height for the title rectangles.
    auto put = [&](int& x, int top, const std::string& s, uint32_t colour) {
        win::SetTextColor(dc, colour & 0xFFFFFF);
        techpaint::Text(dc, x, top, s);
        const win::SIZE z = techpaint::TextSize(dc, s);
        x += z.cx;
        return z;
    };
    COverlappedStock2* overlays = OverlayList();
    const IDS* own = NameRecord;
    if (overlays && Panes[0]) {
        const win::RECT b = band(0);
        techpaint::Fill(dc, b, SystemColorTable[0]);
        int x = b.left;
        // A first list entry without an indicator marks arbitrage; its two lines then sit in
        // Panes[0].
        if (!overlays->indicator) {
            // Arbitrage: caption, the first line's value, with kind 2 the ratio.
            static const char* kFields[] = {"开盘价", "最高价", "最低价", "收盘价"};
            const char* field = kFields[std::clamp(overlays->priceField, 0, 3)];
            const std::string a = own ? TechIdsText(own->name, sizeof own->name) : std::string();
            const std::string c = overlays->nameRecord ? TechIdsText(overlays->nameRecord->name, sizeof overlays->nameRecord->name)
                                                       : std::string();
            const char* title = Panes[0]->GetTitle();
            // Mode 0 is written as a ratio "A/B", the other modes as a difference "A-B", with the
            // price field in brackets before the names.
            std::string caption = std::string(title ? title : "") + "(" + field + ") " + a +
                                  (overlays->mode != 0 ? "-" : "/") + c;
            const KLINE_REC* abars = nullptr;
            int acount = 0;
            techpaint::AgentBars(overlays->agent, abars, acount);
            // The arbitrage values are indexed by the second contract's bars, not by Bars, so the
            // cursor time is looked up again in that series.
            const int arbBar = cursor >= 0 ? FindBarByTime(abars, acount, TimeAxis[cursor]) : -1;
            // A missing line, a missing bar or an index beyond valueCount gives 0.
            auto lineValue = [&](int line) {
                CZqIndexLine* l = Panes[0]->GetLine(line);
                if (!l || arbBar < 0 || static_cast<uint32_t>(arbBar) >= Panes[0]->valueCount) return 0.0;
                return techpaint::NumberOf(l->GetValue(0, arbBar));
            };
            // The decimals come from the value itself, at most 4. A difference gets no more than
            // the finer of the two contracts: with 1 and 2 decimals the cap is 2. A ratio in mode
            // 0 has no such cap.
            auto decimalsOf = [&](double v) {
                int d = std::clamp(DecimalPlaces(v), 0, 4);
                if (overlays->mode != 0) {
                    const int cap = std::max(own ? own->decimals : 0, overlays->nameRecord ? overlays->nameRecord->decimals : 0);
                    d = std::min(d, cap);
                }
                return d;
            };
            const int x0 = x;
            const win::SIZE z = put(x, b.top, caption, SystemColorTable[12]);
            win::RECT tr{x0, b.top, x, b.top + z.cy};
            x += 10;
            if (x < b.right) {
                const double v = lineValue(0);
                CZqIndexLine* l = Panes[0]->GetLine(0);
                put(x, b.top, TechFixed(v, decimalsOf(v)), l ? l->GetColor() : SystemColorTable[12]);
                // The title rectangle ends after the first value; the ratio that mode 2 adds stays
                // outside it.
                tr.right = x;
                x += 10;
            }
            if (overlays->mode == 2 && x < b.right) {
                put(x, b.top, a + "/" + c, SystemColorTable[12]);
                x += 10;
                // The second line is held in the span of entries 0 and 1 and is mapped back to the
                // ratio's span in entries 2 and 3. With 100, 200, 0.5 and 1.5 a line value of 150
                // gives 0.5 + 0.5 * 1 = 1.0. Equal ends are skipped, as they would divide by zero.
                const double dl = ArbitrageRanges[0], dh = ArbitrageRanges[1];
                if (x < b.right && dh != dl) {
                    const double v = ArbitrageRanges[2] + (lineValue(1) - dl) / (dh - dl) * (ArbitrageRanges[3] - ArbitrageRanges[2]);
                    CZqIndexLine* l2 = Panes[0]->GetLine(1);
                    put(x, b.top, TechFixed(v, decimalsOf(v)), l2 ? l2->GetColor() : SystemColorTable[12]);
                }
            }
            Panes[0]->titleRect = tr;
        } else {
            // Overlays: the formula with its parameters, then each contract and its spread.
            std::string head = Panes[0]->GetDescription() ? Panes[0]->GetDescription() : "";
            const int pc = Panes[0]->GetParamCount();
            if (pc > 0) {
                head += "(";
                for (int i = 0; i < pc; ++i) {
                    char v[32];
                    std::snprintf(v, sizeof v, "%.0f,", Panes[0]->GetParamValue(i, enginePeriod));
                    head += v;
                }
                // Every parameter leaves a comma behind it, and the last comma is turned into the
                // closing bracket: "(5,10," becomes "(5,10)".
                head.back() = ')';
            }
            head += "  叠加 ";
            put(x, b.top, head, SystemColorTable[12]);
            // The spreads follow the cursor only while the cross-hair is on; otherwise they show
            // the last bar, whatever CursorBar holds.
            const int at = CrossHairOn ? cursor : AxisCount - 1;
            const int ownBar = at >= 0 ? FindBarByTime(Bars, BarCount, TimeAxis[at]) : -1;
            for (COverlappedStock2* o = overlays; o && x < b.right; o = o->next) {
                const int x0 = x;
                CZqIndexLine* l0 = o->indicator ? o->indicator->GetLine(0) : nullptr;
                // An overlay whose indicator does not support the period, or has no first line,
                // gets its name in SystemColorTable[3], not in a line colour.
                const bool usable = o->indicator && o->indicator->IsPeriodSupported(kind, n);
                const std::string name = o->nameRecord ? TechIdsText(o->nameRecord->name, sizeof o->nameRecord->name) : "";
                const win::SIZE z = put(x, b.top, name, usable && l0 ? static_cast<uint32_t>(l0->GetColor()) : SystemColorTable[3]);
                x += 2;
                put(x, b.top, "价差:", SystemColorTable[12]);
                x += 2;
                const KLINE_REC* obars = nullptr;
                int ocount = 0;
                techpaint::AgentBars(o->agent, obars, ocount);
                const int oBar = at >= 0 ? FindBarByTime(obars, ocount, TimeAxis[at]) : -1;
                // "---" stays when either contract has no bar at this time.
                std::string spread = "---";
                uint32_t colour = SystemColorTable[18];
                if (ownBar >= 0 && oBar >= 0) {
                    // Stored closes are scaled, so each is divided by its own contract's
                    // priceScale before subtracting; 35200 at scale 10 and 345000 at scale 100
                    // give 3520 - 3450 = 70. A scale of 0 or a missing record counts as 1.
                    const double so = own && own->priceScale ? own->priceScale : 1.0;
                    const double sx = o->nameRecord && o->nameRecord->priceScale ? o->nameRecord->priceScale : 1.0;
                    const double v = Bars[ownBar].close / so - obars[oBar].close / sx;
                    spread = TechFixed(v, own ? own->decimals : 2);
                    colour = v > 0 ? SystemColorTable[20] : SystemColorTable[18];
                }
                put(x, b.top, spread, colour);
                if (o->indicator) o->indicator->titleRect = win::RECT{x0, b.top, x, b.top + z.cy};
                x += 6;
            }
        }
    }
    // With overlays the band of pane 0 is already written, so the loop starts at pane 1.
    for (int k = overlays ? 1 : 0; k < PaneCount; ++k) {
        const win::RECT b = band(k);
        techpaint::Fill(dc, b, SystemColorTable[0]);
        int x = b.left;
        for (CZqIndex2* ind = Panes[k]; ind; ind = ind->next) {
            // Once the band is full, the remaining indicators of the chain get an empty rectangle,
            // so that none keeps the place of an earlier drawing.
            if (x >= b.right) {
                ind->titleRect = win::RECT{0, 0, 0, 0};
                x += 4;
                continue;
            }
            const char* desc = ind->GetDescription();
            // TWR shows its title alone: both the search for embedded parameters and the line
            // values are left out for it.
            const bool twr = desc && GbkEqualsNoCase(desc, "TWR");
            const bool usable = ind->IsPeriodSupported(kind, n);
            // A line name that embeds a parameter makes the title redundant.
            bool embeds = false;
            if (!twr)
                for (int li = 0; CZqIndexLine* l = ind->GetLine(li); ++li) {
                    // With an unsupported period no values are written, so the title has to stay
                    // even if a line name embeds a parameter.
                    if (!usable) break;
                    if (TechTitleSkipsStyle(l->GetStyle())) continue;
                    const std::string between = TechBetweenUnderscores(TechLineName(l));
                    for (int p = 0; !between.empty() && p < ind->GetParamCount() && !embeds; ++p)
                        if (ind->GetParamName(p) && GbkEqualsNoCase(ind->GetParamName(p), between)) embeds = true;
                    if (embeds) break;
                }
            if (embeds) {
                // The rectangle starts with no width or height at x and grows as the line values
                // are written.
                ind->titleRect = win::RECT{x, b.top, x, b.top};
            } else {
                std::string title = desc ? desc : "";
                std::string params;
                // Only parameters of type 0 are listed. Values 12, 26 and 9 first give "12,26,9,",
                // then the last comma becomes the bracket, and the title ends in "(12,26,9)".
                for (int p = 0; p < ind->GetParamCount(); ++p)
                    if (ind->GetParamType(p) == 0) {
                        char v[32];
                        std::snprintf(v, sizeof v, "%.0f,", ind->GetParamValue(p, enginePeriod));
                        params += v;
                    }
                if (!params.empty()) {
                    params.back() = ')';
                    title += "(" + params;
                }
                const int x0 = x;
                const win::SIZE z = put(x, b.top, title, SystemColorTable[12]);
                ind->titleRect = win::RECT{x0, b.top, x, b.top + z.cy};
                x += 5;
            }
            if (!twr && usable)
                for (int li = 0; CZqIndexLine* l = ind->GetLine(li); ++li) {
                    if (x >= b.right) break;
                    if (TechTitleSkipsStyle(l->GetStyle())) continue;
                    if (!l->GetRecord()) continue;
                    // A bar without a value (the warm-up of a moving average, a bar the
                    // indicator has not reached) shows "---", not a value of 0.
                    const _qfvariant* value = mainBar >= 0 && static_cast<uint32_t>(mainBar) < ind->valueCount
                                                  ? l->GetValue(0, mainBar)
                                                  : nullptr;
                    double v = techpaint::NumberOf(value);
                    // The alternative unit applies to the main pane only; volumes and indicator
                    // values in the other panes stay unscaled.
                    if (k == 0) v *= factor;
                    const int d = TitleValueDecimals(ind, l, k);
                    const std::string shown = value && value->type != _qfvariant::Empty ? TechFixed(v, d) : "---";
                    const std::string name = TechLineName(l);
                    std::string text;
                    // A line without a name, or with one that begins with '#', shows its value
                    // without a label.
                    if (name.empty() || name[0] == '#') {
                        text = shown + " ";
                    } else {
                        std::string label = name;
                        const std::string between = TechBetweenUnderscores(name);
                        // The parameter's value replaces everything from the first underscore on:
                        // "MA_N1_" with N1 = 5 becomes "MA5". The search runs backwards, so of
                        // several equal names the last one counts.
                        for (int p = ind->GetParamCount() - 1; !between.empty() && p >= 0; --p)
                            if (ind->GetParamType(p) == 0 && ind->GetParamName(p) &&
                                GbkEqualsNoCase(ind->GetParamName(p), between)) {
                                char pv[32];
                                // The added 0.1 leaves whole parameters unchanged in print: 5
                                // becomes 5.1 and is written as "5".
                                std::snprintf(pv, sizeof pv, "%.0f", ind->GetParamValue(p, enginePeriod) + 0.1);
                                label = name.substr(0, name.find('_')) + pv;
                                break;
                            }
                        text = label + ":" + shown + " ";
                    }
                    const uint32_t colour = TechOwnColourStyle(l->GetStyle()) ? static_cast<uint32_t>(l->GetColor())
                                                                                : SystemColorTable[12];
                    const win::SIZE z = put(x, b.top, text, colour);
                    // Each value stretches the rectangle, so in the end it covers the title and
                    // all values of this indicator. The maximum gives height to a rectangle that
                    // began empty.
                    ind->titleRect.right = x;
                    ind->titleRect.bottom = std::max<int>(ind->titleRect.bottom, b.top + z.cy);
                }
            x += 4;
        }
    }
    win::SetBkMode(dc, oldMode);
    if (eraseAndRedraw) {
        DrawCursorLabels(dc, true);
        if (CrossHairOn) DrawCrossHair(dc);
    }
}

// ---- quote line and links -------------------------------------------------------------------------------------

void TTechForm::DrawQuoteLine(win::HDC dc) {
    if (!dc) return;
    // The line is redrawn only when loading is complete and Panel1 is hidden. Otherwise
    // QuoteLineWidth keeps its last value, and the links below are still placed by it.
    if (LoadPercent == 100 && !(Panel1 && Panel1->Visible()) && HandleAllocated()) {
        const IDS* ids = GetNameRecord(contract);
        const REALDATA* rd = GetRealRecord(contract);
        win::RECT client{};
        win::GetClientRect(Handle(), &client);
        const int x0 = PlotRect.left + 180;
        const win::RECT band{x0, 3, client.right - 1, 18};
        if (band.right > band.left) techpaint::Fill(dc, band, SystemColorTable[0]);
        int x = x0;
        // Without a name or quote record the band is only cleared; x stays at x0, and the width
        // becomes 0.
        if (ids && rd && band.right > band.left) {
            techpaint::Font font(dc, 16);
            const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
            const double scale = ids->priceScale ? ids->priceScale : 1.0;
            const int d = std::clamp<int>(ids->decimals, 0, 10);
            const int32_t ref = rd->prevSettlement;
            // Prices are compared as stored integers. A price of 0 means no value yet and gets the
            // same neutral colour as one equal to the reference; above and below it have their own
            // colours.
            auto colourOf = [&](int32_t v) {
                if (v == 0 || v == ref) return SystemColorTable[19];
                return v > ref ? SystemColorTable[20] : SystemColorTable[18];
            };
            auto put = [&](const std::string& s, uint32_t colour) {
                win::SetTextColor(dc, colour & 0xFFFFFF);
                techpaint::Text(dc, x, 3, s);
                x += techpaint::TextWidth(dc, s);
            };
            auto price = [&](int32_t v) { return v == 0 ? std::string("---") : TechFixed(v / scale, d); };
            PACKED_TICKTIME tt;
            // The time is copied bytewise into the type the conversion takes, so both have to keep
            // the same layout.
            std::memcpy(&tt, &rd->tickTime, sizeof tt);
            const PACKED_TICKTIME rt = g_ReferMgr.MarketToReferTickTime(contract.marketIndex, tt);
            char head[48];
            // Hours of 24 and more wrap round for display, so 25 is shown as 01.
            std::snprintf(head, sizeof head, "[%02d:%02d:%02d] 最新:", static_cast<int>(rt.hour % 24),
                          static_cast<int>(rt.minute), static_cast<int>(rt.second));
            put(head, SystemColorTable[29]);
            std::string last = price(rd->lastPrice);
            // The scale cancels out in the percentage, so the stored integers are used directly:
            // 3570 against 3500 gives +2.00%. A reference of 0 would divide by zero and leaves the
            // percentage out.
            if (rd->lastPrice != 0 && ref != 0) {
                char pct[32];
                std::snprintf(pct, sizeof pct, " %+.2f%%", (rd->lastPrice - ref) * 100.0 / ref);
                last += pct;
            }
            put(last, colourOf(rd->lastPrice));
            const TMarketData* m = FindMarket(contract.marketIndex);
            const CATEGORYINFO* cat = m ? m->GetCategoryInfo(ids) : nullptr;
            // This chooses only the wording of the last label; the value beside it is the previous
            // settlement in both cases.
            const bool settle = (cat && cat->typeCode == 0x83) || (m && m->marketInfo.marketType == 1);
            const struct {
                const char* label;
                int32_t value;
            } items[] = {{"今开:", rd->openPrice}, {"最高:", rd->highPrice}, {"最低:", rd->lowPrice},
                         {settle ? "昨结:" : "昨收:", ref}};
            for (const auto& it : items) {
                x += 8;
                put(it.label, SystemColorTable[29]);
                put(price(it.value), colourOf(it.value));
            }
            win::SetBkMode(dc, oldMode);
        }
        // Both links use this width to decide whether they still have room.
        QuoteLineWidth = x - x0;
    }
    // The links yield to the quote line.
    if (OverlayLinkRect.right > OverlayLinkRect.left && OverlayLinkRect.left < PlotRect.left + 180 + QuoteLineWidth)
        OverlayLinkRect = win::RECT{0, 0, 0, 0};
    else DrawOverlayLink(dc);
    // A link drawn earlier that the quote line now reaches is cleared. With PlotRect.left = 0 and
    // a width of 400 the limit is 580, so a link starting at 550 goes. A link that is empty
    // already goes to DrawOptionLink, which tests the room itself.
    if (OptionLinkRect.right > OptionLinkRect.left && OptionLinkRect.left < PlotRect.left + 180 + QuoteLineWidth)
        OptionLinkRect = win::RECT{0, 0, 0, 0};
    else DrawOptionLink(dc);
}

namespace {
bool TechIsUnderlying(const STKPTR& stk) {
    OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
    // Without an options calculator no contract counts as an underlying, and no option link
    // appears.
    return calc && calc->IsUnderlying(stk);
}

// Draws a link and stores the rectangle it covers in out; the caller tests the mouse against that
// rectangle at the next drawing.
void TechDrawLink(win::HDC dc, int x, const char* text, bool hot, win::RECT& out) {
    techpaint::Font font(dc, 16, true);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    // Colours are in the platform's blue-green-red order: 0xFFBF7F is a light blue for dark
    // backgrounds, 0x875F0B a dark blue for light ones, and the hot colour 0x3F96FF an orange.
    uint32_t colour = techpaint::IsDark(SystemColorTable[0]) ? 0xFFBF7F : 0x875F0B;
    if (hot) colour = 0x3F96FF;
    win::SetTextColor(dc, colour);
    techpaint::Text(dc, x, 3, text);
    const win::SIZE z = techpaint::TextSize(dc, text);
    out = win::RECT{x, 3, x + z.cx, 3 + z.cy};
    win::SetBkMode(dc, oldMode);
}
}  // namespace

void TTechForm::DrawOptionLink(win::HDC dc) {
    // An empty OptionLinkRect stands for a link that is not shown, so each early exit has to clear
    // it.
    if (!dc || !TechIsUnderlying(contract)) {
        OptionLinkRect = win::RECT{0, 0, 0, 0};
        return;
    }
    const bool wide = !(Panel1 && Panel1->Visible()) || Panel1->Align() == vcl::alLeft;
    const int x = PlotRect.right - (wide ? 185 : 165);
    // The link needs room to the right of the quote line. With PlotRect from 0 to 1000 and the
    // wide offset, x is 815, and a quote line wider than 635 hides the link.
    if (x < PlotRect.left + QuoteLineWidth + 180) {
        OptionLinkRect = win::RECT{0, 0, 0, 0};
        return;
    }
    // The hover test uses the rectangle of the previous drawing, since the new one is known only
    // after the text has been measured. A link that was hidden is therefore first drawn in its
    // normal colour.
    const bool hot = PointInRect(MousePoint.x, MousePoint.y, OptionLinkRect.left, OptionLinkRect.top,
                                 OptionLinkRect.right, OptionLinkRect.bottom);
    TechDrawLink(dc, x, "查看期权", hot, OptionLinkRect);
}

void TTechForm::DrawOverlayLink(win::HDC dc) {
    // Arbitrage mode offers no quick overlays, so the link disappears there.
    if (!dc || InArbitrageMode()) {
        OverlayLinkRect = win::RECT{0, 0, 0, 0};
        return;
    }
    const bool wide = !(Panel1 && Panel1->Visible()) || Panel1->Align() == vcl::alLeft;
    int x = PlotRect.right - (wide ? 265 : 225);
    if (x < PlotRect.left + QuoteLineWidth + 180) {
        OverlayLinkRect = win::RECT{0, 0, 0, 0};
        return;
    }
    // Without an option link beside it, this link moves 60 to the right, e.g. from 735 to 795. The
    // room was tested before the move, so the link disappears at the same quote width in both
    // cases.
    if (!TechIsUnderlying(contract)) x += 60;
    const bool hot = PointInRect(MousePoint.x, MousePoint.y, OverlayLinkRect.left, OverlayLinkRect.top,
                                 OverlayLinkRect.right, OverlayLinkRect.bottom);
    TechDrawLink(dc, x, "商品叠加", hot, OverlayLinkRect);
}

// ---- load progress ------------------------------------------------------------------------------------------------

void TTechForm::SetLoadProgress(unsigned percent) {
    // Only a changed value is drawn, and straight onto the window. Reaching 100 merely stores the
    // value; the bar goes away when the picture is next put up, because DrawLoadProgress then
    // draws nothing.
    const bool changed = percent != LoadPercent;
    LoadPercent = percent;
    if (changed && percent != 100 && HandleAllocated()) {
        win::HDC dc = win::GetDC(Handle());
        DrawLoadProgress(dc);
        win::ReleaseDC(Handle(), dc);
    }
}

void TTechForm::DrawLoadProgress(win::HDC dc) {
    if (!dc || LoadPercent == 100) return;
    const int width = PlotRect.right - PlotRect.left;
    // This also keeps a negative width out of the unsigned product below, where it would turn into
    // a huge number.
    if (width < 4) return;
    const unsigned pct = std::min(LoadPercent, 100u);
    // The bar grows from the left edge of the plot: 45 percent of a width of 600 is 270.
    const win::RECT r{PlotRect.left, PlotRect.top, PlotRect.left + static_cast<int>(pct * width / 100), PlotRect.top + 18};
    techpaint::Fill(dc, r, SystemColorTable[32]);
    techpaint::Font font(dc, 16);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, SystemColorTable[0] & 0xFFFFFF);
    char text[16];
    std::snprintf(text, sizeof text, "%u%%", LoadPercent);
    techpaint::Text(dc, PlotRect.left + 2, PlotRect.top + 3, text);
    win::SetBkMode(dc, oldMode);
}
