// The K-line chart's overlay, arbitrage, overlay-scale and pane-layout commands.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "charts/view/chartmain.h"
#include "charts/view/quickoverlay.h"
#include "charts/view/techfm.h"
#include "marketdata/barbuild.h"
#include "marketdata/barsearch.h"
#include "marketdata/codemap.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "trend/selstock.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "win/user.h"

namespace {

// Slot i names the indicator that SetPaneCount puts into pane i when the layout grows.
constexpr const char* kToDefaultPaneNames[kKLinePanes] = {"K", "VOL", "MACD", "AMOUNT", "RSI", "DMA"};
// Row k holds the shares of a k-pane layout and adds up to 1, e.g. 0.6 + 0.16 + 0.24 for three
// panes. Row 0 only lets k index the table directly, since SetPaneCount refuses 0.
constexpr double kToLayoutShares[7][6] = {
    {1, 0, 0, 0, 0, 0},          {1, 0, 0, 0, 0, 0},
    {0.7, 0.3, 0, 0, 0, 0},      {0.6, 0.16, 0.24, 0, 0, 0},
    {0.52, 0.16, 0.16, 0.16, 0, 0}, {0.44, 0.14, 0.14, 0.14, 0.14, 0},
    {0.4, 0.12, 0.12, 0.12, 0.12, 0.12},
};

}  // namespace

// ---- the contract picker -----------------------------------------------------------------------------------

bool TTechForm::PickContract(int kind, STKPTR& picked, bool& relative, int& priceField, int& arbitrageKind) {
    // No second picker opens while a selection dialog is active. After a false result the caller
    // has to return without touching members, because the view may be gone by then.
    if (g_activeSelStockDlg) return false;
    // Both pointers are taken before the modal run, so that the HasPane check at the end reads no
    // member of a view that may no longer exist.
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    bool ok = false;
    {
        // Not owned by the view: a pushed notice may replace the pane during the modal run.
        TSelStockDlg dialog(nullptr, kind, viewAttr.currentBlock);
        SelStockOpenMark open(&dialog);
        dialog.SelectContract(contract);
        int result;
        {
            ModalDialogFlags scope;
            result = dialog.ShowModal();
        }
        // The out parameters are written only after OK on a contract with a name record; a cancel
        // leaves the caller's defaults as they were.
        if (result == vcl::mrOk && GetNameRecord(dialog.m_selected)) {
            ok = true;
            picked = dialog.m_selected;
            relative = dialog.RadioButton2 && dialog.RadioButton2->Checked();
            arbitrageKind = dialog.RadioButton3 && dialog.RadioButton3->Checked()
                                ? 1
                                : (dialog.XPRadioButton1 && dialog.XPRadioButton1->Checked() ? 2 : 0);
            priceField = dialog.RadioButton7 && dialog.RadioButton7->Checked()
                             ? 3
                             : (dialog.RadioButton8 && dialog.RadioButton8->Checked()
                                    ? 0
                                    : (dialog.RadioButton9 && dialog.RadioButton9->Checked() ? 1 : 2));
        }
    }
    if (owner && !owner->HasPane(self)) return false;
    return ok;
}

void TTechForm::N29Click(vcl::TObject*) {
    STKPTR picked;
    bool relative = false;
    int field = 3, kind = 0;
    if (!PickContract(1, picked, relative, field, kind)) return;
    AddOverlay(picked, relative, true);
    // The two scale items follow the dialog's choice; QuickOverlayMenu later reads the R1 tick for
    // the contracts it adds itself.
    R1->SetChecked(relative);
    R2->SetChecked(!relative);
    Redraw();
    if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

void TTechForm::N20Click(vcl::TObject*) {
    STKPTR picked;
    bool relative = false;
    int field = 3, kind = 0;
    if (!PickContract(2, picked, relative, field, kind)) return;
    SetArbitrage(picked, field, kind, true);
    Redraw();
    if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

void TTechForm::R1Click(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    COverlappedStock2* head = OverlayList();
    if (!item || !head) return;
    const bool toRelative = item->Tag == 0;
    // The head's mode stands for the whole list. Tag 0 asks for the relative scale, which is mode
    // 1 here: with the head already at 1 the test is true != false, and nothing changes.
    if (toRelative != (head->mode == 0)) return;
    const uint8_t mode = head->mode == 0 ? 1 : 0;
    for (COverlappedStock2* o = head; o; o = o->next) o->mode = mode;
    R1->SetChecked(mode != 0);
    R2->SetChecked(mode == 0);
    Redraw();
}

// ---- pane layout ---------------------------------------------------------------------------------------------

void TTechForm::N7Click(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item) return;
    SetPaneCount(static_cast<int>(item->Tag));
}

void TTechForm::SetPaneCount(int k) {
    if (k < 1 || k > kKLinePanes) return;
    // Slot 0 is a filler, so that the pane count itself picks the menu item.
    vcl::TMenuItem* ticks[7] = {nullptr, N7, N8, N9, N10, N18, N19};
    if (ticks[k]) ticks[k]->SetChecked(true);
    const int c = PaneCount;
    if (k < c) {
        for (int i = k; i < c; ++i) {
            DeletePaneLines(i);
            delete Panes[i];
            Panes[i] = nullptr;
        }
        // One save after the loop, when the lines of all the removed panes have been deleted.
        SaveLines();
    } else {
        uint8_t kind;
        int32_t n;
        GetAgentKind(kind, n);
        const IDS* ids = GetNameRecord(contract);
        CZqIndex2::SharedInputScope sharedBars;  // the new panes fetch the chart's bars once
        for (int i = c; i < k; ++i) {
            // All 16 bytes are cleared first, so that no tail of a longer earlier name stays
            // behind a shorter one.
            std::memset(viewAttr.paneIndicators[i], 0, 16);
            GbkCopyTruncated(viewAttr.paneIndicators[i], 16, kToDefaultPaneNames[i]);
            std::memset(PaneNames[i], 0, 16);
            GbkCopyTruncated(PaneNames[i], 16, kToDefaultPaneNames[i]);
            delete Panes[i];
            Panes[i] = new CZqIndex2;
            if (Panes[i]->SetIndex(_QFCalc_GetIndexNo(kToDefaultPaneNames[i]))) {
                Panes[i]->Calculate(window, kind, n, ids, false);
                // Colours run on through the chain: each indicator starts from the value the
                // previous one returned, and the loop ends at the first one that does not support
                // the period.
                int colour = 3;
                for (CZqIndex2* ind = Panes[i]; ind && ind->IsPeriodSupported(kind, n); ind = ind->next)
                    colour = ind->AssignLineColors(colour);
            }
        }
    }
    PaneCount = k;
    viewAttr.paneCount = k;
    // The selection moves to the last pane when it is on pane 0 of several or beyond the new
    // count. With k = 4, both 0 and 5 become 3 while 2 stays.
    if ((SelectedPane == 0 && k > 1) || SelectedPane >= static_cast<unsigned>(k)) SelectedPane = static_cast<unsigned>(k - 1);
    PaneMaximised = false;
    for (int i = 0; i < kKLinePanes; ++i) PaneShares[i] = kToLayoutShares[k][i];
    LayoutPanes(false);
    Redraw();
}

// ---- the quick overlay menu (the "商品叠加" link) -----------------------------------------------------------

bool TTechForm::IsOverlaid(const STKPTR& stk) { return QuickOverlayListHas(OverlayList(), stk); }

int TTechForm::InsertProductItems(uint16_t marketId, const char* key, int pos, win::HMENU menu, std::vector<STKPTR>& table) {
    return QuickOverlayInsertProduct(menu, marketId, key, pos, table, OverlayList());
}

void TTechForm::QuickOverlayMenu() {
    if (!HandleAllocated()) return;
    // Drawing the link first refreshes OverlayLinkRect, whose lower left corner places the menu
    // below.
    if (win::HDC dc = win::GetDC(Handle())) {
        DrawOverlayLink(dc);
        win::ReleaseDC(Handle(), dc);
    }
    win::HMENU menu = win::CreatePopupMenu();
    std::vector<STKPTR> table;
    // Ids 1 to p are contracts, p + 1 opens the picker and p + 2 removes all overlays. With p = 5
    // these last two are 6 and 7.
    const int p = BuildQuickOverlayMenu(menu, contract, OverlayList(), table);
    CursorMode = 0;
    win::SetCursor(Cursors[0]);
    win::POINT at{OverlayLinkRect.left, OverlayLinkRect.bottom};
    win::ClientToScreen(Handle(), &at);
    // The menu runs its own message loop, so the view is checked by address afterwards, as in
    // PickContract.
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    const int chosen = static_cast<int>(win::TrackPopupMenu(menu, win::TPM_RETURNCMD, at.x, at.y, 0, Handle(), nullptr));
    win::DestroyMenu(menu);
    if (chosen <= 0 || (owner && !owner->HasPane(self))) return;
    if (chosen <= p) {
        const STKPTR stk = QuickOverlayEntry(table, chosen);
        if (stk.marketIndex == 255) return;
        // A contract entry works as a toggle: choosing one that is already overlaid takes it off.
        if (IsOverlaid(stk)) RemoveOverlayContract(stk);
        else AddOverlay(stk, R1 && R1->Checked(), true);
        if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
        Redraw();
    } else if (chosen == p + 1) {
        // N29Click may end with this view gone, so nothing follows it here; it posts and redraws
        // by itself.
        N29Click(N29);
    } else if (chosen == p + 2) {
        RemoveOverlays();
        Recalculate();
        PaintChart(true);
        if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
    }
}

void TTechForm::RemoveOverlayContract(const STKPTR& stk) {
    COverlappedStock2* prev = nullptr;
    COverlappedStock2* o = OverlayList();
    while (o && !(o->contract.marketIndex == stk.marketIndex && o->contract.contractIndex == stk.contractIndex)) {
        prev = o;
        o = o->next;
    }
    if (!o) return;
    // The time of the first visible bar is kept because BuildTimeAxis below can give that bar
    // another index.
    const uint32_t firstTime = AxisCount > 0 && TimeAxis ? TimeAxis[GetFirstVisibleBar()] : 0;
    if (prev) prev->next = o->next;
    else KLineModel::Overlays = o->next;
    o->next = nullptr;
    o->ReleaseData(window);
    delete o;
    if (!OverlayList()) {
        // The last overlay gone: the chart as without overlays.
        RemoveOverlays();
        Recalculate();
        return;
    }
    BuildTimeAxis();
    // With both at -1, GetFirstVisibleBar gives the automatic position. The old position is
    // restored only if it lies further left: index 120 against an automatic 200 sets FirstBar to
    // 120, while 200 or a time not found leaves -1.
    FirstBar = CursorBar = -1;
    const int s = firstTime ? FindPackedTime(TimeAxis, AxisCount, firstTime) : -1;
    const int auto0 = GetFirstVisibleBar();
    FirstBar = s >= 0 && s < auto0 ? s : -1;
    uint8_t kind = 7;
    uint32_t n = 1;
    MapChartPeriod(periodTag, customN, kind, n);
    // k also counts overlays without an indicator, so colours go by list position. They use table
    // entries 4 to 10, and the eighth overlay starts again at 4.
    int k = 0;
    for (COverlappedStock2* q = OverlayList(); q; q = q->next, ++k)
        if (q->indicator) {
            q->indicator->selected = false;
            if (q->indicator->IsPeriodSupported(kind, n))
                for (int li = 0; li < q->indicator->GetLineCount(); ++li)
                    if (CZqIndexLine* line = q->indicator->GetLine(li))
                        line->SetColor(static_cast<int32_t>(SystemColorTable[4 + (k % 7)]));
        }
    Recalculate();
}
