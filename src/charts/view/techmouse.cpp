// The K-line chart's mouse: pane borders dragged, the time axis dragged into history, a zone
// of bars selected to zoom into, indicators selected by their title or their line, and the
// drawn figures placed, edited and erased with the tools of the main window's tool box.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "trend/linekinds.h"
#include "trend/tline.h"
#include "trend/trendhooks.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_menu.h"
#include "win/user_input.h"
#include "win/user_win.h"

using techlayout::BottomMargin;
using techlayout::TitleHeight;

namespace {

// A null name on either side matches nothing, so an unset indicator slot can be passed in
// directly.
bool TmsNameIs(const char* a, const char* b) { return a && b && GbkEqualsNoCase(a, b); }

// A one-pixel XOR pen line or outline of the colour on the DC (the window's when dc is null).
void TmsXorLines(win::HWND wnd, win::HDC dc, win::COLORREF colour, const win::POINT* pts, int n) {
    // With a null dc the window's DC is borrowed here and released at the end; a DC passed in
    // stays the caller's to release.
    win::HDC use = dc ? dc : win::GetDC(wnd);
    if (!use) return;
    // XOR makes a second call with the same points and colour restore the pixels. Callers erase a
    // mark by repeating the call before they change its coordinates.
    const int oldRop = win::SetROP2(use, win::R2_XORPEN);
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, colour & 0xFFFFFF);
    win::HGDIOBJ oldPen = win::SelectObject(use, pen);
    win::MoveToEx(use, pts[0].x, pts[0].y, nullptr);
    // LineTo leaves out the end pixel of each segment. An outline whose last point repeats the
    // first therefore touches each corner once, and no corner cancels itself under XOR.
    for (int i = 1; i < n; ++i) win::LineTo(use, pts[i].x, pts[i].y);
    // The pen has to be out of the DC before DeleteObject, since GDI does not free an object that
    // is still selected.
    win::SelectObject(use, oldPen);
    win::DeleteObject(pen);
    win::SetROP2(use, oldRop);
    if (!dc) win::ReleaseDC(wnd, use);
}

}  // namespace

// ---- hit areas --------------------------------------------------------------------------------------------

bool TTechForm::InTimeAxisBand(int x, int y) const {
    // The band is the lowest BottomMargin rows of PlotRect between the two axis columns. Right and
    // bottom edges are exclusive, and a chart without bars has no band.
    return AxisCount != 0 && y >= PlotRect.bottom - BottomMargin && y < PlotRect.bottom &&
           x >= PlotRect.left + LeftAxisColumn() && x < PlotRect.right - RightAxisColumn();
}

// Right and bottom edges are exclusive, so a shared edge belongs to the lower pane: with panes 0
// to 200 and 200 to 300, y 199 gives the upper one and y 200 the lower. Returns -1 outside them
// all.
int TTechForm::PaneAt(int x, int y) const {
    for (int k = 0; k < PaneCount; ++k) {
        const win::RECT& r = PaneRects[k];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return k;
    }
    return -1;
}

// Expects c to be the pane under the point, as PaneAt returns it. An inner border is three rows
// thick: for an edge at 200, row 199 counts through the upper pane and rows 200 and 201 through
// the lower. The top of the first pane and the bottom of the last cannot be dragged.
bool TTechForm::OnPaneBorder(int c, int x, int y) const {
    if (c < 0 || c >= PaneCount) return false;
    const win::RECT& r = PaneRects[c];
    const bool inPlot = x >= r.left + LeftAxisColumn() && x < r.right - RightAxisColumn();
    if (!inPlot) return false;
    return (c > 0 && y < r.top + 2) || (c < PaneCount - 1 && y >= r.bottom - 1);
}

// ---- XOR marks --------------------------------------------------------------------------------------------

void TTechForm::DrawBorderDragLine(win::HDC dc) {
    // Draws the line at CrossPoint.y, or erases it if it is already there. CrossPoint must keep
    // its value between the two calls; an x of -1 means that there is no line.
    if (!BorderDrag || CrossPoint.x == -1 || !HandleAllocated()) return;
    const win::POINT pts[2] = {{static_cast<int>(PlotRect.left + LeftAxisColumn()), CrossPoint.y},
                               {static_cast<int>(PlotRect.right - RightAxisColumn()), CrossPoint.y}};
    TmsXorLines(Handle(), dc, SystemColorTable[15], pts, 2);
}

// Toggles the zone's outline. A zone without width or height draws nothing and leaves ZoneDrawn as
// it was, which is how a plain click stays distinct from a dragged zone.
void TTechForm::DrawZoneRect(win::HDC dc) {
    if (!ZoneSelecting || ZoneRect.left == ZoneRect.right || ZoneRect.top == ZoneRect.bottom || !HandleAllocated()) return;
    const win::POINT pts[5] = {{ZoneRect.left, ZoneRect.top},
                               {ZoneRect.right, ZoneRect.top},
                               {ZoneRect.right, ZoneRect.bottom},
                               {ZoneRect.left, ZoneRect.bottom},
                               {ZoneRect.left, ZoneRect.top}};
    TmsXorLines(Handle(), dc, 0xFFFFFF, pts, 5);
    ZoneDrawn = true;
}

void TTechForm::FormDeactivate(vcl::TObject*) {
    // The outline is erased before the flags are cleared, because DrawZoneRect does nothing once
    // ZoneSelecting is false.
    if (ZoneSelecting && ZoneDrawn) DrawZoneRect(nullptr);
    ZoneSelecting = ZoneDrawn = false;
    ClipCursorToRect(this, nullptr);
}

// ---- mouse down -------------------------------------------------------------------------------------------

void TTechForm::FormMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
    if (techClosed_ || (DrawGrid1 && DrawGrid1->Visible())) return;
    // The pane and its page are kept in locals, so that HasPane can be asked about the pane after
    // a call that may have destroyed it, without reading a member of this object.
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    MakeActive();
    // Activating the pane can change the page's set of panes; if this one is no longer in it,
    // nothing of the object may be touched.
    if (owner && !owner->HasPane(self)) return;
    // The width test keeps a link that is not shown, and so has an empty rectangle, from catching
    // clicks.
    if (Button == vcl::mbLeft && PointInRect(X, Y, OverlayLinkRect.left, OverlayLinkRect.top, OverlayLinkRect.right - 1,
                                             OverlayLinkRect.bottom - 1) && OverlayLinkRect.right > OverlayLinkRect.left) {
        QuickOverlayMenu();
        return;
    }
    if (Button == vcl::mbLeft && OptionLinkRect.right > OptionLinkRect.left &&
        PointInRect(X, Y, OptionLinkRect.left, OptionLinkRect.top, OptionLinkRect.right - 1, OptionLinkRect.bottom - 1)) {
        // The message is posted, so the board opens after this handler has returned. The
        // static_cast comes first because the LPARAM has to carry the address of the
        // TMultiViewChild part.
        if (page && page->HandleAllocated())
            win::PostMessageA(page->Handle(), UM_SHOW_OPTION_BOARD, 0,
                              reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
        return;
    }
    if (Button != vcl::mbLeft) return;
    // 4. The time-axis band.
    if (InTimeAxisBand(X, Y)) {
        // CrossPoint serves as the drag's anchor here: MouseMoveDragSteps measures the distance
        // from it and moves it on by the bars already scrolled.
        CrossPoint = win::POINT{X, Y};
        AxisDrag = true;
        return;
    }
    // 5. The pane under the point.
    const int c = PaneAt(X, Y);
    if (c < 0) return;
    const win::RECT& pr = PaneRects[c];
    // True over the price-axis columns, where a click can select the pane but neither an indicator
    // nor a zone.
    const bool inAxisStrip = X < pr.left + LeftAxisColumn() || X >= pr.right - RightAxisColumn();
    // 6. A pane border.
    if (OnPaneBorder(c, X, Y)) {
        // The cross hair is toggled off while it is still flagged as drawn, and the titles are
        // redrawn with no cursor bar, before the drag line appears.
        if (CrossHairOn) {
            DrawCrossHair(nullptr);
            CrossHairOn = false;
            CursorBar = -1;
            DrawPaneTitles(nullptr, true);
        }
        // BorderDrag holds the index of the pane below the border, so 0 can mean no drag. For pane
        // 1 from 200 to 300, a press at 201 gives 1 and one at 299 gives 2.
        BorderDrag = Y >= pr.top + 4 ? c + 1 : c;
        const int upper = BorderDrag - 1, lower = BorderDrag;
        // The cursor is confined so that both neighbours keep 32 pixels: with panes 0 to 200 and
        // 200 to 300 the line can travel from 32 to 268. When the two are too low for that, the
        // maximum in the call keeps the range from turning upside down.
        const int top = PaneRects[upper].top + 32;
        const int bottom = std::max(static_cast<int>(PaneRects[upper].top), static_cast<int>(PaneRects[lower].bottom) - 32);
        ClipCursorToClient(this, pr.left + LeftAxisColumn(), top, pr.right - RightAxisColumn(), std::max(top, bottom));
        CrossPoint = win::POINT{X, Y};
        // The first XOR drawing; each later move erases it at this CrossPoint before it draws the
        // next one.
        DrawBorderDragLine(nullptr);
        return;
    }
    // 7. The drawn lines without a tool: hit, edit or erase.
    ChartMainWindow* mw = GetChartMainWindow();
    const int boxTool = mw && mw->LineToolBoxExists() ? mw->LineToolId() : -1;
    // Tools 18, 19 and 28 place no figure and count as no tool here. boxTool keeps the original
    // number, because 18 erases the line that is hit below.
    LineTool = boxTool == 18 || boxTool == 19 || boxTool == 28 ? -1 : boxTool;
    if (LineTool == -1 && LineCount > 0) {
        const win::POINT p{X, Y};
        if (LineEditState == 0) {
            // The first line hit in array order wins, even when several overlap.
            for (unsigned i = 0; i < LineCount && i < 128; ++i) {
                if (!Lines[i]) continue;
                // HitTest gives -1 for a miss, 256 for the figure as a whole and otherwise the
                // index of an anchor.
                const int hit = Lines[i]->HitTest(p);
                if (hit == -1) continue;
                CurrentLine = i;
                if (boxTool == 18) {
                    // The line is removed before saving so that the stored set no longer has it.
                    // The return matters as well, since the array has changed under the loop.
                    RemoveLine(i);
                    SaveLines();
                    if (mw) {
                        mw->ReleaseLineToolButton();
                        mw->SetLineToolId(-1);
                    }
                    PaintChart(true);
                    CursorMode = 0;
                    return;
                }
                // The info window and the cross hair are put away before the edit begins, so that
                // they do not cover the figure.
                if (Panel2 && Panel2->Visible()) {
                    if (CrossHairOn) DrawCrossHair(nullptr);
                    CrossHairOn = false;
                    CursorBar = -1;
                    DrawPaneTitles(nullptr, true);
                    Panel2->SetVisible(false);
                }
                CursorMode = hit == 256 ? 3 : 6;
                // The grabbed part is stored before OnPlaceMouse is called, and MouseMoveDragSteps
                // later uses the same value to choose the anchor to move.
                Lines[i]->m_current = static_cast<uint32_t>(hit);
                win::HDC dc = win::GetDC(Handle());
                Lines[i]->OnPlaceMouse(X, Y, dc);
                win::ReleaseDC(Handle(), dc);
                // State 2 means that an existing figure is being edited. The edit goes on with the
                // button up, until a later click reaches the branch below.
                LineEditState = 2;
                return;
            }
        } else if (LineEditState == 2 && CurrentLine < LineCount && Lines[CurrentLine]) {
            TLine* line = Lines[CurrentLine];
            win::HDC dc = win::GetDC(Handle());
            line->OnPlaceMouse(X, Y, dc);
            FollowLinkedLine(CurrentLine, dc);
            win::ReleaseDC(Handle(), dc);
            // An m_state of 1 marks a finished figure, and only then is the set saved and the work
            // ended. Otherwise LineEditState stays 2 and the next click comes here again.
            if (line->m_state == 1) {
                SaveLines();
                EndLineWork();
            }
            CursorMode = 2;
            PaintChart(true);
            return;
        }
    }
    // 8. No tool (or 128 lines): selection and the zone.
    if (LineTool == -1 || LineCount >= 128) {
        // Collects every change of selection, so that the chart is redrawn once at the end, or not
        // at all.
        bool changed = false;
        // The main pane never becomes SelectedPane through a click. A press in the axis strip that
        // selects another pane ends here, and the selected indicators stay as they are.
        if (c > 0 && static_cast<unsigned>(c) != SelectedPane) {
            SelectedPane = static_cast<unsigned>(c);
            PaintChart(true);
            if (inAxisStrip) return;
        }
        if (!InArbitrageMode())
            for (COverlappedStock2* o = OverlayList(); o; o = o->next)
                if (o->indicator && o->indicator->selected) {
                    o->indicator->selected = false;
                    changed = true;
                }
        // The selection is cleared in all panes before the new hit is looked for, so a click on
        // empty space deselects.
        for (int p = 0; p < PaneCount; ++p)
            for (CZqIndex2* ind = Panes[p]; ind; ind = ind->next)
                if (ind->selected) {
                    ind->selected = false;
                    changed = true;
                }
        if (!inAxisStrip && Y < pr.top + TitleHeight) {
            // With overlays in the main pane only its first indicator can be selected; elsewhere
            // the first 64 of the list are tried.
            const int limit = c == 0 && OverlayList() ? 1 : 64;
            int k = 0;
            for (CZqIndex2* ind = Panes[c]; ind && k < limit; ind = ind->next, ++k) {
                const win::RECT& t = ind->titleRect;
                if (X >= t.left && X < t.right && Y >= t.top && Y < t.bottom) {
                    ind->selected = true;
                    changed = true;
                    break;
                }
            }
        } else if (!inAxisStrip) {
            if (TimeAxis && AxisCount > 0) {
                // The area ends 3 pixels above the pane's bottom, the same margin as in the
                // figures' plot and in the order line code.
                const win::RECT hr{static_cast<int>(pr.left + LeftAxisColumn()), pr.top,
                                   static_cast<int>(pr.right - RightAxisColumn()), pr.bottom - 3};
                const int first = GetFirstVisibleBar();
                const int fit = static_cast<int>(std::floor(PlotWidth() / BarPitch()));
                // The reversed scale holds for the main pane, and for the others only with
                // ReverseSub. HitTest has to be told, or it would look for the curve mirrored.
                const bool reversed = N37->Checked() && (c == 0 || ReverseSub);
                CZqIndex2* hitInd = nullptr;
                const int limit = c == 0 && OverlayList() ? 1 : 64;
                int k = 0;
                for (CZqIndex2* ind = Panes[c]; ind && k < limit && !hitInd; ind = ind->next, ++k)
                    if (ind->HitTest(win::POINT{X, Y}, hr, first, fit, TimeAxis, AxisCount, Bars, BarCount, BarWidth(),
                                     BarGap(), PaneRanges[c][0], PaneRanges[c][1], reversed))
                        hitInd = ind;
                if (hitInd) {
                    hitInd->selected = true;
                    changed = true;
                }
            }
            ClipCursorToClient(this, pr.left + LeftAxisColumn(), pr.top + TitleHeight, pr.right - RightAxisColumn(),
                               pr.bottom - 3);
            // Any press in the plot starts a zone of no size, and the cursor is kept inside the
            // pane. If it does not grow, FormMouseUp treats the press as a click.
            ZoneRect = win::RECT{X, Y, X, Y};
            ZoneSelecting = true;
            ZoneDrawn = false;
        }
        if (changed) Redraw();
        return;
    }
    // 9. A drawing tool: a new figure.
    if (LineTool == 13 || LineTool == 14) {
        // Tools 13 and 14 need the main pane, no overlays, and K, BAR or TWR as its first
        // indicator. A non-null text means refusal: it is shown and no figure is created.
        const char* kText = nullptr;
        if (c != 0) {
            kText = "线性回归带和回归通道只能在主图上绘制。  ";
        } else if (OverlayList() || !(TmsNameIs(viewAttr.paneIndicators[0], "K") || TmsNameIs(viewAttr.paneIndicators[0], "BAR") ||
                                      TmsNameIs(viewAttr.paneIndicators[0], "TWR"))) {
            kText = "线性回归带和回归通道只能在非商品叠加状态下的 K 线、BAR 线和宝塔线上绘制。  ";
        }
        if (kText) {
            {
                ModalDialogFlags scope;
                win::MessageBoxA(Handle(), kText, "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
            }
            return;
        }
    }
    bool fresh = false;
    // A valid CurrentLine means that the click adds a point to the figure in work; otherwise a new
    // one is appended. The branch above has already returned at 128 lines, so a free slot exists.
    if (CurrentLine >= LineCount || !Lines[CurrentLine]) {
        TLine* made = CreateLineObject(LineTool);
        if (!made) return;
        CurrentLine = LineCount;
        Lines[LineCount++] = made;
        // Remembers that the figure was born with this click, so that it can be withdrawn if the
        // click turns out to be unusable.
        fresh = true;
    }
    TLine* line = Lines[CurrentLine];
    win::RECT r = pr;
    r.top += TitleHeight;
    r.left += LeftAxisColumn();
    r.right -= RightAxisColumn();
    r.bottom -= 3;
    // The context is assigned anew at each click, because the chart may have been scrolled, zoomed
    // or reloaded since the previous point of the same figure.
    line->m_ctx.Assign(c, contract, TimeAxis, static_cast<uint32_t>(AxisCount), Bars, static_cast<uint32_t>(BarCount),
                       GetFirstVisibleBar(), GetVisibleBarCount(), r, PaneRanges[c][0], PaneRanges[c][1], BarWidth(), BarGap());
    LINE_POINT probe{X, Y, 0, 0, 0};
    // A point for which ClampToRect reports true is ignored, except for the kinds of IsOnLineKind.
    // A figure that already has points stays in work and waits for the next click.
    if (line->ClampToRect(probe, false) && !TLine::IsOnLineKind(line->m_type)) {
        if (fresh && line->m_state == 0 && line->m_current == 0) {
            // A figure that never got a point goes again.
            RemoveLine(CurrentLine);
        }
        return;
    }
    win::HDC dc = win::GetDC(Handle());
    const int accepted = line->OnPlaceMouse(X, Y, dc);
    win::ReleaseDC(Handle(), dc);
    // The text dialog ran the message loop: the pane may have been replaced meanwhile.
    if (owner && !owner->HasPane(self)) return;
    if (accepted) {
        LineEditState = 1;
        // A finished figure frees the tool button, is saved and ends the work. An unfinished one
        // keeps the tool and waits for its next point.
        if (line->m_state == 1) {
            if (mw) {
                mw->ReleaseLineToolButton();
                mw->SetLineToolId(-1);
            }
            CursorMode = 0;
            SaveLines();
            EndLineWork();
            PaintChart(true);
        } else {
            CursorMode = 1;
        }
    } else {
        // A refused figure is dropped together with its tool. The local pointer must not be used
        // after this call.
        RemoveLine(CurrentLine);
        CursorMode = 0;
        if (mw) {
            mw->ReleaseLineToolButton();
            mw->SetLineToolId(-1);
        }
        if (CanFocus()) SetFocus();
        PaintChart(true);
    }
}

// ---- mouse move (the drags, the zone and the line in work) -------------------------------------------------

bool TTechForm::MouseMoveDragSteps(vcl::TObject* Sender, int X, int Y) {
    // Returns true when a drag or a line in work has used up the move, and false when at most the
    // pointer's shape and the hover marks were updated. The tests run in the order border, axis,
    // zone, line.
    if (BorderDrag) {
        // The old line is erased before CrossPoint moves, because the XOR drawing needs the old
        // place to restore the pixels.
        DrawBorderDragLine(nullptr);
        CrossPoint = win::POINT{X, Y};
        DrawBorderDragLine(nullptr);
        return true;
    }
    if (AxisDrag) {
        if (AxisCount == 0) return true;
        const double step = BarPitch();
        // Moves shorter than one bar leave the anchor alone, so that slow dragging adds up until a
        // whole bar is reached.
        if (std::abs(X - CrossPoint.x) < step) return true;
        const int t = static_cast<int>((X - CrossPoint.x) / step);
        // The first bar of the automatic view, whose bars fill 93 percent of the width. With 500
        // bars, a width of 1000 and a pitch of 10 this is 500 - 93 = 407. A FirstBar of -1 stands
        // for that view.
        int a = AxisCount - static_cast<int>(std::floor(PlotWidth() * 0.93 / step));
        if (a < 0) a = 0;
        bool redraw = false;
        // The first step to the right only pins the view at its present start. When no more bars
        // lie before it than the drag asks for, LoadBars runs first, and the indicators are
        // calculated again on the result.
        if (FirstBar == -1 && t > 0) {
            if (a != 0) {
                FirstBar = a;
                if (a <= t) {
                    LoadBars(false, false, 1);
                    CalculateIndicatorsFor(nullptr, false);
                }
                if (FirstBar >= AxisCount) FirstBar = -1;
                redraw = true;
            }
        } else if (FirstBar != -1 && t > 0) {
            if (FirstBar != 0) {
                // A pinned view moves back by t bars and stops at the oldest one.
                FirstBar = std::max(0, FirstBar - t);
                redraw = true;
            }
        } else if (FirstBar != -1 && t < 0) {
            // Here t is negative, so FirstBar grows. From 400 a drag of 8 bars gives 408, which is
            // past 407 in the example above, and the view returns to following the newest bars.
            FirstBar -= t;
            if (a <= FirstBar) FirstBar = -1;
            redraw = true;
        }
        if (redraw) Redraw();
        // The anchor advances only by the whole bars used: at a pitch of 7.5, a move of 20 pixels
        // scrolls 2 bars, advances 15 and leaves 5 for the next move. If that rounds down to 0, as
        // a pitch under one pixel allows, the anchor jumps to X.
        const int moved = static_cast<int>(t * step);
        CrossPoint.x = moved ? CrossPoint.x + moved : X;
        return true;
    }
    if (ZoneSelecting) {
        // Erases the outline at the old corner before the corner follows the pointer; for a zone
        // still without size this draws nothing.
        DrawZoneRect(nullptr);
        ZoneRect.right = X;
        ZoneRect.bottom = Y;
        DrawZoneRect(nullptr);
        return true;
    }
    if (LineEditState != 0 && CurrentLine < LineCount && Lines[CurrentLine]) {
        TLine* line = Lines[CurrentLine];
        // The cursor stays in the figure's plot; a whole figure moved keeps every anchor inside.
        win::RECT r = line->m_ctx.m_plotRect;
        // State 2 with drag mode 2 moves the figure as a whole. The rectangle is narrowed by the
        // distance between the grab point and the anchors, so that limiting the cursor limits the
        // figure.
        if (line->m_state == 2 && line->m_dragMode == 2 && line->m_anchorCount > 0) {
            const int gx = line->m_lastMouse[0], gy = line->m_lastMouse[1];
            const LINE_POINT& a0 = line->m_anchors[0];
            const uint16_t t = line->m_type;
            if (t == 10 || (t >= 15 && t <= 27)) {
                // For these types the first anchor alone counts. With the plot's left edge at 100,
                // the anchor at x 120 and the grab at 150, the cursor may go down to 130, where
                // the anchor reaches 100.
                r.left += gx - a0.x;
                if (a0.y < gy) r.top += gy - a0.y;
                else r.bottom -= a0.y - gy;
            } else {
                int minX = a0.x, maxX = a0.x, minY = a0.y, maxY = a0.y;
                // The box around the first two anchors is kept inside. In a plot from 100 to 500
                // with anchors at 200 and 300, grabbed at 250, the cursor may run from 150 to 450.
                for (unsigned i = 1; i < line->m_anchorCount && i < 2; ++i) {
                    minX = std::min(minX, static_cast<int>(line->m_anchors[i].x));
                    maxX = std::max(maxX, static_cast<int>(line->m_anchors[i].x));
                    minY = std::min(minY, static_cast<int>(line->m_anchors[i].y));
                    maxY = std::max(maxY, static_cast<int>(line->m_anchors[i].y));
                }
                if (r.right + gx - maxX < r.right) r.right += gx - maxX;
                if (gx - minX > 0) r.left += gx - minX;
                if (gy - maxY < 0) r.bottom += gy - maxY;
                if (gy - minY > 0) r.top += gy - minY;
            }
        }
        // When the limits leave no room, the cursor is neither clipped nor clamped. Otherwise X
        // and Y are clamped as well, since this move may already lie outside the new clip area.
        if (r.right > r.left && r.bottom > r.top) {
            ClipCursorToRect(this, &r);
            X = std::clamp(X, static_cast<int>(r.left), static_cast<int>(r.right) - 1);
            Y = std::clamp(Y, static_cast<int>(r.top), static_cast<int>(r.bottom) - 1);
        }
        const uint16_t t = line->m_type;
        const bool editing = line->m_state == 2;
        win::HDC dc = win::GetDC(Handle());
        if (editing && (t == 5 || t == 6 || t == 10 || t == 29 || (t >= 15 && t <= 23))) {
            // Moved pixels become times and prices, so that the repaint draws the figure there.
            if (line->m_dragMode == 2 || (t >= 15 && t <= 23)) {
                // Types 15 to 23 move as a whole whichever part was grabbed; the other types in
                // this branch do so only in drag mode 2.
                line->MoveBy(X, Y);
            } else if (line->m_current < line->m_anchorCount) {
                // The test before this guards the index, because m_current can also hold 256, the
                // value for the whole figure.
                line->m_anchors[line->m_current].x = X;
                line->m_anchors[line->m_current].y = Y;
                line->m_anchors[line->m_current].state = 2;
            }
            for (unsigned i = 0; i < line->m_anchorCount; ++i) PixelToAnchor(line->m_anchors[i], line->m_ctx, false);
            win::ReleaseDC(Handle(), dc);
            PaintChart(true);
        } else {
            // The remaining kinds, and figures still being placed, are updated directly on the DC,
            // followed by the line linked to them.
            line->OnEditMouse(X, Y, dc);
            FollowLinkedLine(CurrentLine, dc);
            win::ReleaseDC(Handle(), dc);
        }
        ClipCursorToRect(this, nullptr);
        return true;
    }
    // The pointer shape: the band, a border, then the drawn lines.
    if (Sender) CursorMode = 0;
    // The band goes before the borders and lines. A call without a Sender keeps the former
    // CursorMode and sets no cursor.
    if (InTimeAxisBand(X, Y)) {
        CursorMode = 7;
    } else {
        const int c = PaneAt(X, Y);
        if (c >= 0 && OnPaneBorder(c, X, Y)) CursorMode = 4;
        // Lines are looked at only if no border has claimed the pointer.
        if (CursorMode == 0 || CursorMode == 8) {
            ChartMainWindow* mw = GetChartMainWindow();
            const int tool = mw && mw->LineToolBoxExists() ? mw->LineToolId() : -1;
            if (tool != -1 && tool != 18 && tool != 19 && tool != 28) {
                CursorMode = 1;
            } else {
                bool repaint = false, found = false;
                for (unsigned i = 0; i < LineCount && i < 128; ++i) {
                    TLine* line = Lines[i];
                    if (!line) continue;
                    // After the first hit the other lines are no longer tested but still visited,
                    // so that their hover marks go out. The chart is repainted only if a mark
                    // changed.
                    const int hit = found ? -1 : line->HitTest(win::POINT{X, Y});
                    const uint8_t hover = hit != -1 ? 1 : 0;
                    if (line->m_showMarks != hover) {
                        line->m_showMarks = hover;
                        repaint = true;
                    }
                    if (hit == -1) continue;
                    found = true;
                    CursorMode = tool == 18 ? 5 : (hit == 256 ? (line->m_state == 2 ? 3 : 2) : 6);
                }
                if (repaint) PaintChart(true);
            }
        }
    }
    if (HandleAllocated() && Sender) win::SetCursor(Cursors[std::clamp(CursorMode, 0, 8)]);
    return false;
}

// ---- mouse up -----------------------------------------------------------------------------------------------

void TTechForm::ZoomIntoZone(int leftX, double span) {
    // The zone's left bar is worked out with the old pitch and first bar, so this has to come
    // before ZoomLevel and FirstBar change.
    const double step = BarPitch();
    const int first = GetFirstVisibleBar() + static_cast<int>(std::floor((leftX - PlotRect.left - LeftAxisColumn()) / step));
    // The pitch at which the zone would fill the plot: a width of 1000 and 40 bars give 25. The
    // search runs from the highest level down and takes the first that is not wider; if none fits,
    // level 0 is used.
    const double target = PlotWidth() / span;
    int z = 0;
    for (int k = techlayout::kZoomLevels - 1; k >= 0; --k)
        if (techlayout::BarWidthTable[k] + techlayout::BarGapTable[k] <= target) {
            z = k;
            break;
        }
    ZoomLevel = static_cast<unsigned>(z);
    // FirstBar is reset so that GetFirstVisibleBar gives the automatic start at the new zoom. Only
    // a zone that begins earlier pins the view.
    FirstBar = -1;
    const int auto0 = GetFirstVisibleBar();
    if (first < auto0) FirstBar = std::max(0, first);
    Recalculate();
    Invalidate();
}

void TTechForm::FormMouseUp(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
    if (techClosed_ || (DrawGrid1 && DrawGrid1->Visible())) return;
    if (BorderDrag) {
        ClipCursorToRect(this, nullptr);
        // The drag line is erased while BorderDrag and CrossPoint still hold the values it was
        // drawn with.
        DrawBorderDragLine(nullptr);
        const int k = BorderDrag;
        if (k >= 1 && k < PaneCount) {
            // Leaves each neighbour at least one row, also when Y comes from outside the area to
            // which the cursor was confined.
            const int lo = PaneRects[k - 1].top + 1, hi = std::max(lo, static_cast<int>(PaneRects[k].bottom) - 1);
            const int y = std::clamp(Y, lo, hi);
            PaneRects[k - 1].bottom = y;
            PaneRects[k].top = y;
            SharesFromPaneRects();
        }
        BorderDrag = 0;
        CrossPoint = win::POINT{-1, -1};
        if (Panel2 && Panel2->Visible()) CrossHairOn = true;
        Redraw();
        return;
    }
    if (AxisDrag) {
        AxisDrag = false;
        CrossPoint = win::POINT{-1, -1};
        Redraw();
        return;
    }
    // Without a zone the release belongs to the order lines, which are picked up and dropped on
    // button up.
    if (!ZoneSelecting) {
        OrderLineMouseUp(Button, X, Y);
        return;
    }
    ClipCursorToRect(this, nullptr);
    const double step = BarPitch();
    // The width in bars, as a fraction. The menu needs more than 4: at a pitch of 8, 40 pixels
    // give 5 and open it, while 32 give exactly 4 and do not.
    const double span = std::abs(ZoneRect.left - X) / step;
    int cmd = 1;
    if (ZoneDrawn && span > 4) {
        win::HMENU menu = win::CreatePopupMenu();
        win::AppendMenuA(menu, win::MF_STRING, 1, "区间放大 (&Z)");
        if (!OverlayList()) win::AppendMenuA(menu, win::MF_STRING, 2, "区间统计 (&S)");
        win::POINT s{ZoneRect.right, ZoneRect.bottom};
        win::ClientToScreen(Handle(), &s);
        TMultiViewChild* self = this;
        TMultiViewMain* owner = page;
        const int chosen = static_cast<int>(win::TrackPopupMenu(menu, win::TPM_RETURNCMD, s.x, s.y, 0, Handle(), nullptr));
        win::DestroyMenu(menu);
        // The menu runs a message loop in which the pane may be closed. It is destroyed before
        // this test, so it is freed on either path.
        if (owner && !owner->HasPane(self)) return;
        // A menu closed without a choice returns 0, which matches neither command and leads to the
        // plain repaint below.
        cmd = chosen;
    }
    // The zone may have been dragged in either direction, so its left edge is the smaller of the
    // two x values.
    const int leftX = std::min(static_cast<int>(ZoneRect.left), X);
    if (cmd == 1) {
        if (span > 4) {
            ZoneSelecting = ZoneDrawn = false;
            ZoomIntoZone(leftX, span);
        } else {
            // Erases the outline of a zone too narrow to use; for a plain click there is nothing
            // to erase.
            DrawZoneRect(nullptr);
        }
    } else if (cmd == 2) {
        // The flags are cleared before the dialog opens, so that mouse moves and repaints from
        // then on find no zone in work.
        ZoneSelecting = ZoneDrawn = false;
        const int first = GetFirstVisibleBar() +
                          static_cast<int>(std::floor((leftX - PlotRect.left - LeftAxisColumn()) / step));
        const int rightX = std::max(static_cast<int>(ZoneRect.left), X);
        const int last = GetFirstVisibleBar() +
                         static_cast<int>(std::floor((rightX - PlotRect.left - LeftAxisColumn()) / step));
        // Both ends are limited to the last bar, as the zone may reach into the empty space to its
        // right.
        if (AxisCount > 0) OpenZoneDialog(std::min(first, AxisCount - 1), std::min(last, AxisCount - 1));
        Invalidate();
        return;
    } else {
        Invalidate();
    }
    ZoneSelecting = ZoneDrawn = false;
    // The release is passed on to the order lines too. A click in the plot starts an empty zone
    // first, so without this call an order line there could not be picked up.
    OrderLineMouseUp(Button, X, Y);
}
