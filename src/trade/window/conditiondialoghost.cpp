// The trade window's side of the condition-order dialog (see conditiondialoghost.h).
#include "trade/window/conditiondialoghost.h"

#include "controls/shellstate.h"
#include "orderentry/orderentry.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "trade/tradefacade.h"
#include "trade/window/conditiondialogform.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "win/winapi.h"

namespace {

// Connects the order entry's condition list to the dialog. The host installs callbacks for a new
// and for an edited order; each one builds a dialog, gives it settings, quotes and price decimals,
// loads the order and runs it modally, and returns true only when it was confirmed. At most one
// dialog runs at a time per host. The trade window creates the host once and supplies its message
// box and its way to open web pages.
constexpr const char* kCdhDefaultHelp = "https://www.zorq.cn/help/conditionorder.html";
constexpr const char* kCdhSystemConsign = "..\\cfg\\Consign.ini";

// The contract's price decimals: its name record's, else the order entry's answer.
int CdhDecimals(OrderEntry& entry, TradeHandle h) {
    // A record with up to 9 decimals is used as it is; with no record, or with a larger number
    // such as 12, the order entry is asked.
    const IDS* ids = entry.queries.GetNameRecord(h);
    return ids && ids->decimals <= 9 ? ids->decimals : entry.DecimalsOf(h);
}

}  // namespace

// The two dialog callbacks capture this, so the destructor must remove them. The modal pair is
// installed only when neither half is set, so a pair from elsewhere is not mixed with this one; it
// touches only globals and may outlive the host.
ConditionDialogHost::ConditionDialogHost(OrderEntry& entry, TradeSession& session, TradeWindowFacade& window)
    : entry_(entry), s_(session), w_(window) {
    entry_.conditionList.newDialog = [this](const CContractInfo& c, int d, int o, const std::string& p, int v) {
        return NewOrder(c, d, o, p, v);
    };
    entry_.conditionList.editDialog = [this](ConditionOrder& copy) { return EditOrder(copy); };
    if (!entry_.conditionList.beginModal && !entry_.conditionList.endModal) {
        entry_.conditionList.beginModal = [] { HotKeysSuspended = ModalDialogOpen = 1; };
        entry_.conditionList.endModal = [] { HotKeysSuspended = ModalDialogOpen = 0; };
    }
}

ConditionDialogHost::~ConditionDialogHost() {
    entry_.conditionList.newDialog = nullptr;
    entry_.conditionList.editDialog = nullptr;
}

// Returns a dialog without an order; the caller must set the decimals, load it and hand it to Run,
// which deletes it.
TSetConditionOrderDlg* ConditionDialogHost::Make() {
    auto* dlg = new TSetConditionOrderDlg(owner, s_, entry_.conditions, mainWindow);
    dlg->box = box;
    dlg->openURL = openURL;
    dlg->helpURL = ConfigureMgr::GetInstance()->GetString(7, "Trade", "ConOrderHelpURL", kCdhDefaultHelp);
    dlg->queries = &entry_.queries;
    ConditionDialogModel& m = dlg->model;
    m.consignPath = s_.AccountConsignPath();
    m.defaultConsignPath = kCdhSystemConsign;
    TradeSession& s = s_;
    TradeWindowFacade& w = w_;
    // The one hedge character of the order forms (the session's until a form published one).
    m.hedge = [&s, &w] {
        const std::string published = w.Text("OrderHedgeFlag");
        return published.empty() ? s.Settings().hedgeFlag : published[0];
    };
    OrderEntry& entry = entry_;
    m.quote = [&entry](TradeHandle h, double& bid, double& ask) {
        bid = ask = 0;
        const IDS* n = entry.queries.GetNameRecord(h);
        const REALDATA* r = entry.queries.GetRealtimeRecord(h);
        // Without both records, or with a scale of 0 that cannot divide, there is no quote and
        // both prices stay 0. Otherwise a stored 351200 with a scale of 100 gives 3512.
        if (!n || !r || n->priceScale == 0) return false;
        // An empty side holding the no-value marker has no price.
        bid = static_cast<double>(calc::ValueOrZero(r->bid[0].price)) / n->priceScale;
        ask = static_cast<double>(calc::ValueOrZero(r->ask[0].price)) / n->priceScale;
        return true;
    };
    return dlg;
}

bool ConditionDialogHost::Run(TSetConditionOrderDlg* dlg) {
    // dlg_ is set for as long as the dialog runs, and a second request in that time returns false.
    // The result is kept in a local because the dialog is deleted before returning.
    dlg_ = dlg;
    const int result = showModal ? showModal(*dlg) : dlg->ShowModal();
    dlg_ = nullptr;
    delete dlg;
    return result == vcl::mrOk;
}

bool ConditionDialogHost::NewOrder(const CContractInfo& contract, int direction, int offset, const std::string& price,
                                   int volume) {
    if (dlg_) return false;  // one dialog at a time
    TSetConditionOrderDlg* dlg = Make();
    // Set before the order is loaded, so the model has the decimals when it fills its inputs.
    dlg->model.decimals = CdhDecimals(entry_, contract.Handle);
    dlg->InitNewOrder(contract, direction, offset, price, volume);
    return Run(dlg);
}

bool ConditionDialogHost::EditOrder(ConditionOrder& copy) {
    if (dlg_) return false;
    const CContractInfo* contract = nullptr;
    // The search stops at the first contract that matches in both market and code. If none does,
    // the dialog gets a null contract and still opens.
    for (int i = 0; s_.contracts && i < s_.contractCount && !contract; ++i)
        if (s_.contracts[i].Handle.market == copy.Contract.market &&
            s_.contracts[i].Handle.contract == copy.Contract.contract)
            contract = &s_.contracts[i];
    TSetConditionOrderDlg* dlg = Make();
    dlg->model.decimals = CdhDecimals(entry_, copy.Contract);
    // The dialog keeps this address and writes to it on confirmation; the reference stays valid
    // because Run returns only after the dialog has closed.
    dlg->LoadOrder(contract, &copy);
    return Run(dlg);
}

// ---- the trade window's wiring ----------------------------------------------------------------

void TradeWindowView::WireConditionDialog() {
    // A second call leaves the existing host in place, and without an order entry nothing is made.
    if (!entry_ || ConditionDialog) return;
    ConditionDialog = new ConditionDialogHost(*entry_, s_, w_);
    ConditionDialog->owner = form_;
    vcl::TForm* form = form_;
    ConditionDialog->box = [form](const std::string& text, const char* caption, unsigned flags) {
        // The handle is asked for only once the window exists; the topmost flag keeps the message
        // above the dialog.
        return win::MessageBoxA(form && form->HandleAllocated() ? form->Handle() : nullptr, text.c_str(), caption,
                                flags | win::MB_TOPMOST);
    };
    TradeWindow& frame = f_;
    ConditionDialog->openURL = [&frame](const std::string& address) { frame.OpenWebAddress(address); };
}
