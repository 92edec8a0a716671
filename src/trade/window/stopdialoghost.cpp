// The trade window's side of the stop-loss/take-profit dialog (see stopdialoghost.h).
#include "trade/window/stopdialoghost.h"

#include <cstdio>

#include "controls/shellstate.h"
#include "marketdata/market.h"
#include "orderentry/orderentry.h"
#include "orderentry/tradeutil.h"
#include "orderpanels/forms/stopdialogform.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "controls/xplistview.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "win/winapi.h"

namespace {

constexpr const char* kSdhDefaultHelp = "https://www.zorq.cn/help/stoporder.html";

}  // namespace

// Both callbacks capture this and read dlg_ each time they run, so one pair serves every dialog
// the host opens. While dlg_ is null, the first answers false and the second does nothing.
StopDialogHost::StopDialogHost(OrderEntry& entry, TradeSession& session) : entry_(entry), s_(session) {
    entry_.stops.dialogOpenFor = [this](const InvestorPosition_Lite& p) { return dlg_ && dlg_->model.IsFor(p); };
    entry_.positions.stopDialogNotice = [this](const InvestorPosition_Lite& record, const StopOrder* e) {
        if (dlg_) dlg_->OnPositionChanged(record, e);
    };
}

// The callbacks hold a raw pointer to this host, so they are cleared before it goes. The order
// entry must therefore still exist at this point.
StopDialogHost::~StopDialogHost() {
    entry_.stops.dialogOpenFor = nullptr;
    entry_.positions.stopDialogNotice = nullptr;
}

// Checks the permission first, then the selection, then the index, so a user without the right
// gets the warning whatever is selected. The message box falls back to a plain Windows one when no
// box callback is set.
void StopDialogHost::XPButton31Click(int selected, int rows) {
    auto show = [this](const char* text, const char* caption, unsigned flags) {
        if (box) box(text, caption, flags | win::MB_TOPMOST);
        else win::MessageBoxA(nullptr, text, caption, flags | win::MB_TOPMOST);
    };
    // Tests the bit of value 4: Rights() of 6 passes, 3 is refused.
    if (!(entry_.Rights() & 4)) {
        show("您没有使用止损止盈的权限。  ", "警告", win::MB_ICONWARNING);
        if (refocusTradeWindow) refocusTradeWindow();
        return;
    }
    // An empty list gives no message; the hint to select a contract appears only when there are
    // rows to select from.
    if (selected < 0) {
        if (rows > 0) {
            show("请先选中需要修改止损止盈价的合约。  ", "提示", win::MB_ICONINFORMATION);
            if (refocusTradeWindow) refocusTradeWindow();
        }
        return;
    }
    if (selected >= s_.positions.GetSize()) return;
    OpenStopDialog(selected);
}

void StopDialogHost::OpenStopDialog(int index) {
    // The modal loop keeps dispatching messages, so this can be entered again while a dialog is
    // up; the dlg_ test makes the second call a no-op.
    if (dlg_ || index < 0 || index >= s_.positions.GetSize()) return;
    // A copy, not a reference: its fields are used again for the journal line after the modal
    // loop, and the store can change meanwhile.
    const InvestorPosition_Lite p = s_.positions[index];
    if (p.Volume <= 0 || (p.PosiDirection != '2' && p.PosiDirection != '3')) return;
    if (p.Handle.market >= GetMarketCount()) {
        if (box) box("该合约不存在或不可交易。  ", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
        return;
    }
    auto* dlg = new TSetStopOrderDlg(owner, s_);
    dlg->box = box;
    dlg->openURL = openURL;
    dlg->helpURL = ConfigureMgr::GetInstance()->GetString(7, "Trade", "StopOrderHelpURL", kSdhDefaultHelp);
    dlg->model.stopExpiredDefault = entry_.positions.StopValidity();
    const TradeHandle handle = p.Handle;
    const IDS* ids = entry_.queries.GetNameRecord(handle);
    // A name record with more than 9 decimals is treated like a missing one, and the order entry's
    // own figure is used.
    dlg->model.decimals = ids && ids->decimals <= 9 ? ids->decimals : entry_.DecimalsOf(handle);
    // The contract's last price from its quote record (0 while it has none, or only the
    // no-value marker).
    OrderEntry& entry = entry_;
    // Looks the records up afresh on each call, so the dialog follows the market. A last price of
    // 35120 with a priceScale of 10 gives 3512.0; a zero scale returns 0 before the division.
    dlg->model.lastPrice = [&entry, handle] {
        const IDS* n = entry.queries.GetNameRecord(handle);
        const REALDATA* r = entry.queries.GetRealtimeRecord(handle);
        const int32_t last = r ? calc::ValueOrZero(r->lastPrice) : 0;
        if (!n || n->priceScale == 0 || last == 0) return 0.0;
        return static_cast<double>(last) / n->priceScale;
    };
    // Takes the first contract matching on both market and contract number. A tick of 0 or less
    // becomes 1; when nothing matches, the model keeps the tick and close volume it already had.
    for (int i = 0; s_.contracts && i < s_.contractCount; ++i) {
        const CContractInfo& c = s_.contracts[i];
        if (c.Handle.market == p.Handle.market && c.Handle.contract == p.Handle.contract) {
            dlg->model.tick = c.PriceTick > 0 ? c.PriceTick : 1;
            dlg->model.defaultClose = c.DefCloseVol;
            break;
        }
    }
    // A refused dialog is deleted before dlg_ is set, so the callbacks never see it and no journal
    // line is written.
    if (!dlg->OpenForPosition(index, HedgeFlagName(p.HedgeFlag))) {
        delete dlg;
        return;
    }
    // From here the callbacks answer for this dialog, so it must be set before the modal loop
    // starts.
    dlg_ = dlg;
    const std::string code = FieldText(p.InstrumentID);
    char line[96];
    std::snprintf(line, sizeof line, "3|手动修改|%s|%c|%c", code.c_str(), p.PosiDirection, p.HedgeFlag);
    s_.WriteJournal(3009, line);
    HotKeysSuspended = ModalDialogOpen = 1;
    if (showModal) showModal(*dlg);
    else dlg->ShowModal();
    HotKeysSuspended = ModalDialogOpen = 0;
    // Cleared before the delete so that neither callback can reach a destroyed dialog.
    dlg_ = nullptr;
    delete dlg;
    std::snprintf(line, sizeof line, "4|手动修改|%s|%c|%c", code.c_str(), p.PosiDirection, p.HedgeFlag);
    s_.WriteJournal(3009, line);
    entry_.RefreshPositionStopCells();
    if (refocusOrderInput) refocusOrderInput();
}

// ---- the trade window's wiring ----------------------------------------------------------------

void TradeWindowView::WireStopDialog() {
    // Needs the order entry and the lists page to exist already; once a host has been made,
    // further calls return without rewiring.
    if (!entry_ || !Lists || StopDialog) return;
    StopDialog = new StopDialogHost(*entry_, s_);
    StopDialog->owner = form_;
    vcl::TForm* form = form_;
    StopDialog->box = [form](const std::string& text, const char* caption, unsigned flags) {
        // Asks for the handle only if one is allocated, since reading Handle on a VCL control
        // would create the window.
        return win::MessageBoxA(form && form->HandleAllocated() ? form->Handle() : nullptr, text.c_str(), caption,
                                flags | win::MB_TOPMOST);
    };
    TradeWindow& frame = f_;
    StopDialog->refocusTradeWindow = [&frame] { frame.RefocusTradeWindow(); };
    StopDialog->refocusOrderInput = [&frame] { frame.RefocusOrderInput(); };
    StopDialog->openURL = [&frame](const std::string& address) { frame.OpenWebAddress(address); };
    StopDialogHost* host = StopDialog;
    TradeListsPage* lists = Lists;
    // The lists page keeps a raw pointer to the host in both callbacks, so they must not run after
    // the host is deleted.
    Lists->openStopDialog = [host](int index) { host->OpenStopDialog(index); };
    Lists->stopButton = [host, lists] {
        // With several rows selected only the first index is used; an empty selection is passed as
        // -1.
        const std::vector<int> selected = lists->SelectedIndexes(2);
        host->XPButton31Click(selected.empty() ? -1 : selected.front(),
                              lists->XPListView3 ? lists->XPListView3->Items()->Count() : 0);
    };
}
