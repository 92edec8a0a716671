// The K-line chart's keys: the cursor bar walked with the arrows, the zoom with Up and Down,
// page scrolling with Ctrl or Shift, PgUp and PgDn through the contracts (loaded on the key's
// release), Esc backing out, Enter toward the trend of a day and Delete of what is selected.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "marketdata/barsearch.h"
#include "public/configure.h"
#include "public/detailitems.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "trend/tline.h"
#include "views/cmdbox.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "views/quotefields.h"
#include "views/viewattr.h"
#include "win/user.h"
#include "win/user_input.h"
#include "win/user_win.h"

namespace {

constexpr uint8_t kTkClrFont = 5;

// A null name matches nothing, not even another null. Case is ignored, so "ma" equals "MA".
bool TkNameIs(const char* a, const char* b) { return a && b && GbkEqualsNoCase(a, b); }

bool TkSameContract(const STKPTR& a, const STKPTR& b) {
    return a.marketIndex == b.marketIndex && a.contractIndex == b.contractIndex;
}

}  // namespace

// ---- geometry the keys use ------------------------------------------------------------------------

win::POINT TTechForm::SlotPoint(int t) const {
    win::POINT p{SlotCentre(t), MousePoint.y};
    const win::RECT& r = PaneRects[0];
    if (t >= 0 && t < AxisCount && TimeAxis && Bars && !InArbitrageMode() && Panes[0]) {
        uint8_t kind;
        int32_t n;
        GetAgentKind(kind, n);
        // Axis slots and bars are numbered separately, so the slot's time has to be looked up
        // among the bars. A negative result means the contract has no bar there.
        const int b = FindBarByTime(Bars, BarCount, TimeAxis[t]);
        const IDS* ids = GetNameRecord(contract);
        const double low = PaneRanges[0][0], high = PaneRanges[0][1];
        if (b >= 0 && ids && Panes[0]->IsPeriodSupported(kind, n) && high > low) {
            const double scale = ids->priceScale ? ids->priceScale : 1.0;
            const double v = Bars[b].close / scale;
            // Low sits 3 pixels above the pane's bottom and the range spans the height less 20. In
            // a pane from 0 to 320 with a range of 10 to 20, a close of 15 gives 320 - 3 - 150 =
            // 167. The test high > low above keeps the divisor from being zero.
            p.y = r.bottom - 3 - static_cast<int>(std::floor((v - low) * (r.bottom - r.top - 20) / (high - low)));
        }
    }
    // The pointer stays inside the main pane (a point below it would maximise a sub pane).
    if (p.y < r.top || p.y >= r.bottom) p.y = (r.top + r.bottom) / 2;
    return p;
}

// ---- key down -----------------------------------------------------------------------------------------

void TTechForm::ShiftKeyDown(win::WORD vk) {
    win::WORD key = vk;
    vcl::TShiftState s;
    s << vcl::ssShift;
    FormKeyDown(this, key, s);
}

// Most keys finish inside the switch. Only Home, End, Left and Right without Ctrl or Shift break
// out of it, into the shared tail that moves the cursor bar.
void TTechForm::FormKeyDown(vcl::TObject*, win::WORD& Key, vcl::TShiftState Shift) {
    if (techClosed_) return;
    if (DrawGrid1 && DrawGrid1->Visible()) {
        if (Key == win::VK_ESCAPE) {
            viewAttr.viewFlags &= 0x0D;
            DrawGrid1->SetVisible(false);
            DrawGrid1->SetRowCount(2);
            if (CanFocus()) SetFocus();
            Redraw();
            if (commandStrip && commandStrip->GetHandle()) win::ShowWindow(commandStrip->GetHandle(), win::SW_SHOW);
            // Spent here: the grid's own Esc handler must not see it again as the chart's
            // Esc, which would step back out of the view.
            Key = 0;
        }
        // While the grid is open other keys return with Key untouched, so they stay available to
        // the grid.
        return;
    }
    const bool ctrl = Shift.Contains(vcl::ssCtrl), shift = Shift.Contains(vcl::ssShift);
    const bool noDrag = BorderDrag == 0 && !AxisDrag;
    const win::WORD key = Key;
    // The key is consumed before the switch, so even keys that the switch ignores go no further.
    // From here on the local copy must be used.
    Key = 0;
    switch (key) {
    case win::VK_RETURN: {
        win::POINT mp{};
        win::GetCursorPos(&mp);
        win::ScreenToClient(Handle(), &mp);
        // With the cross hair on and a period tag from 8 to 12, Enter asks the page for the trend
        // at the time under the real mouse pointer, not at CursorBar. A slot past the end of the
        // axis does nothing.
        if (CrossHairOn && noDrag && AxisCount > 0 && periodTag >= 8 && periodTag <= 12) {
            const int s = SlotAt(mp.x);
            if (s < AxisCount && page && page->HandleAllocated())
                win::PostMessageA(page->Handle(), UM_SHOW_TREND_VIEW, static_cast<win::WPARAM>(TimeAxis[s]),
                                  reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
            return;
        }
        if (!(viewAttr.property & 0x0200)) RepfmClick(nullptr);
        else if (noDrag && AxisCount > 0) DoubleClickAt(mp.x, mp.y);
        return;
    }
    // Each press undoes one layer, in this order: the visible Panel2 with its cross hair, the
    // arbitrage or overlays, a dragged order line, and last the view itself. With both Panel2 and
    // overlays showing, two presses are needed before a third goes back.
    case win::VK_ESCAPE:
        if (Panel2 && Panel2->Visible()) {
            if (CrossHairOn) {
                DrawCrossHair(nullptr);
                CrossHairOn = false;
                CursorBar = -1;
                DrawPaneTitles(nullptr, true);
            }
            Panel2->SetVisible(false);
            if (CanFocus()) SetFocus();
        } else if (OverlayList()) {
            if (InArbitrageMode()) CancelArbitrage();
            else RemoveOverlays();
            Redraw();
            if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
        } else if (DragOrderNo >= 0) {
            EndOrderLineDrag();
        } else if (page && page->HandleAllocated()) {
            win::PostMessageA(page->Handle(), UM_VIEW_BACK, 0,
                              reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
        }
        return;
    case win::VK_PRIOR:
    case win::VK_NEXT: {
        const int dir = key == win::VK_PRIOR ? -1 : 1;
        if (paging) {
            if (paging->count < 1) return;
            if (!StepPaging(dir)) return;
            // StepPaging has moved viewAttr.contract, so contract is copied from it. The other
            // branch copies the opposite way; both must name the same contract afterwards.
            contract = viewAttr.contract.ToStk();
        } else {
            const uint16_t block = static_cast<uint16_t>(viewAttr.currentBlock);
            STKPTR next = dir < 0 ? PrevContractInBlock(block, contract) : NextContractInBlock(block, contract);
            // Getting the same contract back means the block offers no other one, so the step
            // falls back to the market's own order.
            if (TkSameContract(next, contract))
                if (const TMarketData* m = FindMarket(contract.marketIndex))
                    next = dir < 0 ? m->PrevContract(contract) : m->NextContract(contract);
            if (!GetNameRecord(next)) return;
            contract = next;
            viewAttr.contract = StkRaw::From(next);
            FillEmbeddedOrderPanel(next);
        }
        BrowseStep = true;
        // Only the contract changes here, no bars are loaded. A held key repeats its key-down, so
        // ten repeats step ten contracts, and FormKeyUp then loads just the last one.
        SteppedContractPending = true;
        if (linked)
            if (PageMainWindow* m = GetPageMainWindow()) m->SetOrderContract(contract, 1, nullptr);
        MsgPagePaint();
        if (CanFocus()) SetFocus();
        return;
    }
    case win::VK_HOME:
    case win::VK_END:
        if (!CrossHairOn || !noDrag || AxisCount <= 0) return;
        if (ctrl || shift) {
            // A FirstBar of -1 stands for the newest page, whose start is worked out from the bar
            // count and zoom. Any other value pins the page to that slot.
            FirstBar = key == win::VK_HOME ? 0 : -1;
            Redraw();
            return;
        }
        break;
    case win::VK_LEFT:
    case win::VK_RIGHT: {
        if (!noDrag || AxisCount <= 0) return;
        const int n = std::max(0, static_cast<int>(std::floor(PlotWidth() / BarPitch())));
        if (ctrl || shift) {
            // With 100 bars across, Ctrl moves 95 and so keeps five in common with the old page,
            // while Shift moves 50. Very small counts still move by one.
            const int step = ctrl ? (n <= 6 ? 1 : n - 5) : (n <= 2 ? 1 : n / 2);
            ScrollBars(key == win::VK_LEFT ? -step : step);
            return;
        }
        break;
    }
    case win::VK_UP:
        if (GridCursorMode && Panel1 && Panel1->Visible()) StepDetailRow(win::VK_UP);
        else if (ZoomLevel < techlayout::kZoomLevels - 1 && AxisCount > 0) {
            ++ZoomLevel;
            Redraw();
        }
        return;
    case win::VK_DOWN:
        if (GridCursorMode && Panel1 && Panel1->Visible()) {
            StepDetailRow(win::VK_DOWN);
        } else if (ZoomLevel > 0 && AxisCount > 0) {
            --ZoomLevel;
            const int m = static_cast<int>(std::floor(0.93 * PlotWidth() / BarPitch()));
            // More bars may fit at the new zoom than are loaded, so more are requested first. The
            // indicators are then recalculated because they depend on the bars.
            if (m > AxisCount) {
                LoadBars(false, true, 1);
                CalculateIndicatorsFor(nullptr, false);
            }
            // A start at or beyond the last full page returns to -1. With 500 slots and 200
            // fitting, 300 becomes -1 and 299 stays pinned.
            if (FirstBar != -1 && FirstBar >= (m >= AxisCount ? 0 : AxisCount - m)) FirstBar = -1;
            Redraw();
        }
        return;
    case win::VK_DELETE:
        DeleteSelected();
        return;
    default:
        return;
    }
    // The cursor keys: Home, End, Left and Right without modifiers.
    const int f = GetFirstVisibleBar();
    const int n = std::max(1, static_cast<int>(std::floor(PlotWidth() / BarPitch())));
    // Every key that reaches this point has already been turned away if AxisCount was not
    // positive, so last is at least 0 and the clamps below have a valid range.
    const int last = AxisCount - 1;
    const bool left = key == win::VK_LEFT, right = key == win::VK_RIGHT;
    int t;
    bool scrolled = false;
    if (key == win::VK_HOME) {
        t = f;
    } else if (key == win::VK_END) {
        t = std::min(f + n, AxisCount) - 1;
    } else if (left && CursorBar == 0) {
        return;
    } else if (right && CursorBar == last) {
        // On the last slot, Right can only bring a pinned page back to the newest one. If it is
        // already there, nothing is left to do.
        if (FirstBar == -1) return;
        FirstBar = -1;
        Redraw();
        t = last;
        scrolled = true;
    } else if (CursorBar == -1 || CursorBar < f || CursorBar > f + n - 1) {
        t = std::min(f + n, AxisCount) - 1;
    } else {
        // Stepping off the page shifts it by just enough. With 50 slots from 100, Right from 149
        // gives t = 150 and FirstBar = 101, so the page shows 101 to 150.
        t = CursorBar + (left ? -1 : 1);
        if (t < f) {
            FirstBar = t;
            Redraw();
            scrolled = true;
        } else if (t > f + n - 1) {
            FirstBar = t - n + 1;
            Redraw();
            scrolled = true;
        }
    }
    t = std::clamp(t, 0, last);
    win::POINT pt = SlotPoint(t);
    // After a scroll the new bar can rightly lie under the old pixel, so the shared-pixel
    // correction is skipped; it would move a second time.
    if ((left || right) && !scrolled && pt.x == MousePoint.x) {
        // Several bars share one pixel at the low zoom levels: one pixel on in the key's way.
        int s = std::min(SlotAt(pt.x + (left ? -1 : 1)), last);
        if (s == CursorBar) s = std::clamp(s + (left ? -1 : 1), 0, last);
        CursorBar = s;
        pt = SlotPoint(s);
    }
    MousePoint = pt;
    if (!CrossHairOn && (left || right)) DoubleClickAt(pt.x, pt.y);
    if (CursorMode == 0) CursorMode = 8;
    // The chosen slot is not stored. The step is handed on as a mouse move to pt, so the keyboard
    // and the mouse share one path.
    CursorBar = -1;
    if (HandleAllocated()) {
        // The real pointer moves too, which Enter relies on when it reads the pointer position.
        // The conversion works on a copy because FormMouseMove needs client coordinates.
        win::POINT sp = pt;
        win::ClientToScreen(Handle(), &sp);
        win::SetCursorPos(sp.x, sp.y);
    }
    FormMouseMove(nullptr, Shift, pt.x, pt.y);
}

void TTechForm::FormKeyUp(vcl::TObject*, win::WORD& Key, vcl::TShiftState) {
    const win::WORD key = Key;
    Key = 0;
    if (techClosed_ || (DrawGrid1 && DrawGrid1->Visible())) return;
    // The pending flag keeps a release from loading anything when no step succeeded, for instance
    // when the paging list could not move.
    if ((key == win::VK_PRIOR || key == win::VK_NEXT) && SteppedContractPending) LoadSteppedContract();
}

// Completes what PgUp and PgDn began, for the contract now current. State tied to the previous
// contract is reset before bars are loaded, and indicators are calculated only after that, since
// they work on the new bars.
void TTechForm::LoadSteppedContract() {
    SteppedContractPending = false;
    BrowseStep = false;
    LoadDetailItems(contract, viewAttr.detailItems, false);
    ResetForContract();
    if (DragOrderNo >= 0) TDrawView::EndOrderLineDrag();
    RefreshOrderLines();
    LoadWeights();
    SubscribeAgents(0, true);
    LoadBars(true, true, 0);
    CalculateIndicatorsFor(nullptr, false);
    Redraw();
    ScrollDetailsToEnd();
    MsgPagePaint();
    UpdateInfoWindow();
    // The cast to TMultiViewChild comes first because a base may lie at another address than the
    // form, and the receiver gets a bare integer. SendMessage returns only after the linked
    // contract is handled, while the subscription update is queued.
    if (win::HWND main = ChartMainHandle()) {
        win::SendMessageA(main, chartmsg::UM_LINKED_CONTRACT, 0,
                          reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
        win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
    }
}

// Moves the page by step slots, negative toward older bars. An automatic start is first made
// concrete: 500 slots, 1000 pixels and a pitch of 10 give s0 = 500 - 93 = 407, so a step of -50
// leads to 357.
void TTechForm::ScrollBars(int step) {
    const double pitch = BarPitch();
    const int s0 = std::max(0, AxisCount - static_cast<int>(std::floor(0.93 * PlotWidth() / pitch)));
    if (FirstBar == -1) FirstBar = s0;
    if (step < 0) {
        const int k = -step;
        // The step reaches past the first slot, so more bars are requested. FirstBar and AxisCount
        // are checked afresh afterwards because loading can change them.
        if (k > FirstBar) {
            LoadBars(false, false, 1);
            CalculateIndicatorsFor(nullptr, false);
        }
        if (FirstBar == -1 || FirstBar >= AxisCount) FirstBar = -1;
        else if (k < FirstBar) FirstBar -= k;
        else FirstBar = 0;
    } else {
        FirstBar += step;
        // Reaching the last full page restores -1: with s0 at 407, 380 plus 50 becomes -1 rather
        // than 430.
        if (FirstBar >= s0) FirstBar = -1;
    }
    Redraw();
}

// ---- Delete ----------------------------------------------------------------------------------------------

namespace {

// Every indicator of a chain coloured from colour 3 on, up to the first that cannot show the
// period.
void TkRecolourChain(CZqIndex2* head, uint8_t kind, int32_t n) {
    int c = 3;
    // AssignLineColors returns the colour to continue with, so neighbouring indicators carry on
    // one sequence.
    for (CZqIndex2* ind = head; ind && ind->IsPeriodSupported(kind, n); ind = ind->next) c = ind->AssignLineColors(c);
}

// Unlinks and destroys the first selected indicator behind the head; its name, empty when none.
std::string TkDeleteChained(CZqIndex2* head) {
    if (!head) return {};
    for (CZqIndex2* prev = head; prev->next; prev = prev->next) {
        CZqIndex2* ind = prev->next;
        if (!ind->selected) continue;
        const char* d = ind->GetDescription();
        // The name is copied before the delete because d may point into the indicator. A missing
        // name becomes "?", since an empty result tells the callers that nothing was deleted.
        std::string name = d ? d : "?";
        if (name.empty()) name = "?";
        prev->next = ind->next;
        ind->next = nullptr;
        delete ind;
        return name;
    }
    return {};
}

}  // namespace

// Deletes at most one thing per call, the first match in the numbered order below, and returns
// whether something went.
bool TTechForm::DeleteSelected() {
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    // 1. The drawn line under the pointer.
    if (CursorMode == 3 || CursorMode == 6) {
        for (unsigned i = 0; i < LineCount && i < 128; ++i) {
            if (!Lines[i] || Lines[i]->HitTest(MousePoint) == -1) continue;
            // Removing a line alters the array being walked, so the method leaves straight after
            // this one.
            RemoveLine(i);
            SaveLines();
            CursorMode = 0;
            win::SetCursor(Cursors[0]);
            PaintChart(true);
            return true;
        }
    }
    bool gone = false;
    // 2. A selected overlay.
    COverlappedStock2* head = OverlayList();
    if (head && head->indicator) {
        COverlappedStock2* prev = nullptr;
        COverlappedStock2* o = head;
        while (o && !(o->indicator && o->indicator->selected)) {
            prev = o;
            o = o->next;
        }
        if (o) {
            if (prev) prev->next = o->next;
            else KLineModel::Overlays = o->next;
            o->next = nullptr;
            o->ReleaseData(window);
            delete o;
            // k counts every overlay, including those skipped for the period, so colours follow
            // the place in the list. Entries 4 to 10 are used in turn and the eighth overlay
            // starts again at 4.
            int k = 0;
            for (COverlappedStock2* q = OverlayList(); q; q = q->next, ++k)
                if (q->indicator && q->indicator->IsPeriodSupported(kind, n))
                    for (int li = 0; li < q->indicator->GetLineCount(); ++li)
                        if (CZqIndexLine* line = q->indicator->GetLine(li)) line->SetColor(static_cast<int32_t>(SystemColorTable[4 + (k % 7)]));
            // Slot numbers lose their meaning when the axis is rebuilt, so the first visible time
            // is remembered beforehand and looked up afterwards.
            const uint32_t firstTime = AxisCount > 0 && TimeAxis ? TimeAxis[GetFirstVisibleBar()] : 0;
            BuildTimeAxis();
            FirstBar = CursorBar = -1;
            const int s = firstTime ? FindPackedTime(TimeAxis, AxisCount, firstTime) : -1;
            const int auto0 = GetFirstVisibleBar();
            // The old place is kept only if it lies before the automatic start. With that start at
            // 400, slot 120 is restored, while 410 or a vanished time gives -1.
            FirstBar = s >= 0 && s < auto0 ? s : -1;
            if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
            Redraw();
            return true;
        }
    }
    // 3. The arbitrage, or the main pane's own indicator (which is never deleted).
    if (InArbitrageMode() && Panes[0] && Panes[0]->selected) {
        CancelArbitrage();
        if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
        Redraw();
        return true;
    }
    if (Panes[0] && Panes[0]->selected) return false;
    // 4. A chained indicator of the main pane.
    if (Panes[0]) {
        const std::string name = TkDeleteChained(Panes[0]);
        if (!name.empty()) {
            // Removing MA from behind K also clears the MaOnK setting, in memory and in the
            // configuration.
            if (TkNameIs(name.c_str(), "MA") && TkNameIs(Panes[0]->GetDescription(), "K")) {
                MaOnK = 0;
                ConfigureMgr::GetInstance()->WriteInt(kTkClrFont, "Parameter", "MaOnK", 0);
            }
            TkRecolourChain(Panes[0], kind, n);
            gone = true;
        }
    }
    // 5. A sub pane's chained indicator, or the sub pane itself (asked).
    for (int p = 1; !gone && p < PaneCount; ++p) {
        if (!Panes[p]) continue;
        // Indicators behind the head go without a question. Only a selected head leads on to
        // removing the whole pane.
        if (!TkDeleteChained(Panes[p]).empty()) {
            TkRecolourChain(Panes[p], kind, n);
            gone = true;
            break;
        }
        if (!Panes[p]->selected) continue;
        // These copies live on the stack, so they can still be used after the message box even if
        // the form has been destroyed. No member may be read until HasPane has confirmed it.
        TMultiViewChild* self = this;
        TMultiViewMain* owner = page;
        int answer;
        {
            ModalDialogFlags scope;
            answer = win::MessageBoxA(Handle(), "删除副图？  ", "确认", win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST);
        }
        // The message box ran the message loop: the pane may have been replaced meanwhile.
        if (owner && !owner->HasPane(self)) return false;
        if (answer != win::IDYES) return false;
        RemoveSubPane(p);
        gone = true;
        break;
    }
    if (gone) Redraw();
    return gone;
}

// Removes one sub pane and closes the gap in every per-pane array. Pane 0 is refused, and the
// freed height goes to it.
void TTechForm::RemoveSubPane(int pane) {
    if (pane < 1 || pane >= PaneCount) return;
    // This has to come before the renumbering, or the next pane's lines would take this number and
    // be deleted as well.
    DeletePaneLines(pane);
    // The lines of the later panes move up with their panes.
    for (unsigned i = 0; i < LineCount && i < 128; ++i)
        if (Lines[i] && Lines[i]->m_ctx.m_pane > pane) --Lines[i]->m_ctx.m_pane;
    delete Panes[pane];
    Panes[pane] = nullptr;
    const int h = PaneRects[pane].bottom - PaneRects[pane].top;
    PaneRects[0].bottom += h;
    // Panes above the gap slide down and later ones stay put. With the main pane at 0-300 and sub
    // panes at 300-400, 400-500 and 500-600, removing the second gives 0-400, 400-500 and 500-600.
    for (int k = 1; k < pane; ++k) {
        PaneRects[k].top += h;
        PaneRects[k].bottom += h;
    }
    for (int k = pane; k + 1 < PaneCount; ++k) {
        PaneRects[k] = PaneRects[k + 1];
        PaneRanges[k][0] = PaneRanges[k + 1][0];
        PaneRanges[k][1] = PaneRanges[k + 1][1];
        Panes[k] = Panes[k + 1];
        std::memcpy(PaneNames[k], PaneNames[k + 1], 16);
        std::memcpy(viewAttr.paneIndicators[k], viewAttr.paneIndicators[k + 1], 16);
    }
    --PaneCount;
    // After the shift the last pointer exists twice, so the spare one is cleared to leave each
    // indicator chain a single owner.
    Panes[PaneCount] = nullptr;
    std::memset(PaneNames[PaneCount], 0, 16);
    std::memset(viewAttr.paneIndicators[PaneCount], 0, 16);
    PaneRects[PaneCount] = win::RECT{0, 0, 0, 0};
    viewAttr.paneCount = PaneCount;
    if (SelectedPane >= static_cast<unsigned>(PaneCount)) SelectedPane = static_cast<unsigned>(PaneCount - 1);
    SharesFromPaneRects();
    for (int k = PaneCount; k < kKLinePanes; ++k) PaneShares[k] = 0;
    vcl::TMenuItem* ticks[7] = {nullptr, N7, N8, N9, N10, N18, N19};
    // The tick follows the new count: the main pane alone gives N7, five panes N18 and more than
    // five N19.
    vcl::TMenuItem* tick = PaneCount >= 1 && PaneCount <= 5 ? ticks[PaneCount] : N19;
    if (tick) tick->SetChecked(true);
    // Saved last, so that the stored lines carry their new pane numbers.
    SaveLines();
}
