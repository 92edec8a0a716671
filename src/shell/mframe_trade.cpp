// The main window's trade side: the trade session it owns with the order entry's services,
// the trader replies of the hub, the trading tick, the quote path's stop check and order
// price, the trade contributions to the push subscription, the trade table's rebuild after a
// code table and the trade steps of the close.
#include "shell/mframe_trade.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "analytics/optionsdatacenter.h"
#include "analytics/windows/execposlistform.h"
#include "analytics/windows/repttstlform.h"
#include "controls/shellstate.h"
#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "marketdata/codemap.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "network/pushclient.h"
#include "network/locallink.h"
#include "orderentry/orderentry.h"
#include "orderentry/tradeutil.h"
#include "orderpanels/tradelistmgr.h"
#include "orderpanels/forms/embeddedorderpanel.h"
#include "charts/view/drawview.h"
#include "public/configure.h"
#include "marketdata/blocks.h"
#include "views/report.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "network/login.h"
#include "shell/mframe.h"
#include "shell/openurl.h"
#include "trade/loopcall.h"
#include "trade/tradefacade.h"
#include "trade/traderapi.h"
#include "trade/traderseatmgr.h"
#include "trade/tradesession.h"
#include "plat/shell_launcher.h"
#include "trade/window/contractbox.h"
#include "trade/window/orderkeys.h"
#include "trade/window/conditionlistpage.h"
#include "trade/window/tradepages.h"
#include "trade/window/expressformview.h"
#include "trade/window/orderformview.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "public/calchelpers.h"
#include "vcl/comctrls.h"
#include "vcl/stdctrls.h"
#include "views/alarm.h"
#include "views/mvmain.h"
#include "views/viewattr.h"
#include "win/user.h"

using namespace vcl;

namespace {

// The two conversions carry the same three indices over in the same order and check nothing.
// Market 255 stands for "no contract" throughout this code and passes through as it is, so a
// caller has to test for it itself.
TradeHandle ToHandle(const STKPTR& c) { return TradeHandle{c.marketIndex, c.categoryIndex, c.contractIndex}; }
STKPTR ToStk(const TradeHandle& h) { return STKPTR(h.market, h.category, h.contract); }

// The price words of the express ticket's price box (the whole text, NUL included).
bool IsPriceWord(const std::string& text) {
    // The length is compared before the bytes, so a word with a trailing blank or a typed price
    // such as 3520 is no price word. The comparison is byte for byte, so the box's text and these
    // literals must be in the same encoding.
    static const char* const kWords[] = {"跌停价", "涨停价", "对手价", "挂单价", "最新价"};
    for (const char* w : kWords)
        if (text.size() == std::strlen(w) && std::memcmp(text.data(), w, text.size()) == 0) return true;
    return false;
}

// The name record of a code in the markets with extended names; null when none has it.
IDS* FindTradableCode(const char* code) {
    // The markets are searched in the order GetExtNameMarket gives them and the first hit wins, so
    // a code known in two of them resolves to the earlier one.
    for (unsigned n = 0; n < GetExtNameMarketCount(); ++n)
        if (IDS* hit = FindContractByMappedCode(code, GetExtNameMarket(n))) return hit;
    return nullptr;
}

// RebuildTradeContracts uses this to pass over code tables of markets that FindTradableCode does
// not search, since a new table there cannot move a trade handle.
bool IsExtNameMarket(int market) {
    for (unsigned n = 0; n < GetExtNameMarketCount(); ++n)
        if (static_cast<int>(GetExtNameMarket(n)) == market) return true;
    return false;
}

}  // namespace

// ---- the hooks --------------------------------------------------------------------------------

void MainTradeHooks::TrackTaskOrder(const CZorqOrderField* order) {
    // The hooks object is handed to the session before the order entry is built, and
    // FreeTradeSession deletes the order entry before the session. A call can therefore arrive
    // with Entry null, and the forwarders test it first.
    if (f_.Entry) f_.Entry->TrackTaskOrder(order);
}
void MainTradeHooks::UpdatePositionOnTrade(const Trade_Lite& trade) {
    if (f_.Entry) f_.Entry->UpdatePositionOnTrade(trade);
}
bool MainTradeHooks::OnTaskCancelError(const char* buffer) { return f_.Entry && f_.Entry->OnTaskCancelError(buffer); }
void MainTradeHooks::OnTaskInsertError(const char* text) {
    if (f_.Entry) f_.Entry->OnTaskInsertError(text);
}
void MainTradeHooks::OnLinkRestored() {
    if (!f_.Entry) return;
    // The order entry updates its own state first and the mirror then carries it to the list
    // views; the other way round the views would show the lists of before the reconnect.
    // mirrorLists may be unset, hence the test.
    f_.Entry->OnLinkRestored();
    if (f_.Entry->mirrorLists) f_.Entry->mirrorLists();
}
void MainTradeHooks::LoadPendingOrders() {
    if (f_.Entry) f_.Entry->LoadPendingOrders();
}
bool MainTradeHooks::HasPendingOrders() { return f_.Entry && f_.Entry->HasPendingOrders(); }
void MainTradeHooks::SubmitPendingOrders(const char* exchangeId) {
    if (f_.Entry) f_.Entry->SubmitPendingOrders(exchangeId);
}
void MainTradeHooks::FireOpenConditionOrders(const char* exchangeId) {
    if (f_.Entry) f_.Entry->FireOpenConditionOrders(exchangeId);
}
void MainTradeHooks::LoadConditionOrders(int tradeDay) {
    if (f_.Entry) f_.Entry->LoadConditionOrders(tradeDay);
}
void MainTradeHooks::LoadAutoStopDefaults() {
    if (f_.Entry) f_.Entry->LoadAutoStopDefaults();
}
bool MainTradeHooks::IsOptionContract(const CContractInfo& contract) { return f_.IsOptionContract(contract); }
// The option's product code from the options' data; false for an option without data.
bool MainTradeHooks::OptionProductCode(const CContractInfo& contract, std::string& product) {
    // Either the data center or the option's record may be absent. In both cases the result is
    // false and product keeps what the caller put in it.
    OptionsDataCenter* center = GetOptionsDataCenter();
    const OptionsData* data = center ? center->GetOptionsData(ToStk(contract.Handle)) : nullptr;
    if (!data) return false;
    product = data->productCode;
    return true;
}
void MainTradeHooks::LoadOptionShortcuts() {
    if (f_.Trade) f_.Trade->LoadOptionShortcuts();
}
// The leading :: picks the free function. Without it the name would resolve to this method and the
// call would recurse without end.
std::string MainTradeHooks::TrimPriceText(const std::string& text) { return ::TrimPriceText(text); }
void MainTradeHooks::BroadcastOrderChange(const CZorqOrderField& order) {
    if (f_.Entry) f_.Entry->panels.BroadcastOrderChange(order);
}
void MainTradeHooks::OnOrderCancelled(const CZorqOrderField& order) {
    if (f_.Entry) f_.Entry->panels.OnOrderCancelled(order);
}
void MainTradeHooks::RequestAccountFunds() {
    // A burst of returns asks for the funds once, after its last reply.
    if (f_.DeferFundsRequest()) return;
    if (f_.Entry) f_.Entry->RequestAccountFunds();
}
void MainTradeHooks::SetAvailableFunds(double funds) {
    if (f_.Entry) f_.Entry->SetAvailableFunds(funds);
}
int MainTradeHooks::OnMaxOrderVolume(const CZorqMaxOrderVolumeField* record) {
    return f_.Entry ? f_.Entry->panels.OnMaxOrderVolume(record) : 0;
}
void MainTradeHooks::BroadcastPositionChange(TradeHandle handle) {
    if (f_.Entry) f_.Entry->panels.BroadcastPositionChange(handle);
}
std::string MainTradeHooks::GetTradableName(const char* code) {
    return f_.Entry ? f_.Entry->GetTradableName(code) : std::string();
}
void MainTradeHooks::InitTradeWindow(int mode) {
    // The logged-in window's set-up reads the account's settings for the order tasks too.
    f_.InitTradeWindow(mode);
}
void MainTradeHooks::XPButton4Click(bool withSender) {
    // The user's full refresh (interval, in-flight, stores emptied) or the chain's order query.
    if (!f_.TradeFrame) return;
    // A refresh by the user goes through the view's list commands and does nothing while there is
    // no view or no command object. The chain's own query needs only the trade window itself.
    TradeWindowView* view = f_.TradeFrame->View();
    if (withSender && view && view->ListCommands) view->ListCommands->ManualRefresh();
    else if (!withSender) f_.TradeFrame->XPButton4Click();
}
// The refills reach the list views at once (an opening-trigger order kept by a panel's send
// is listed before any reply comes).
void MainTradeHooks::OnOrderRadioClick() {
    if (!f_.Entry) return;
    f_.Entry->fills.FillOrders();
    if (f_.Entry->mirrorLists) f_.Entry->mirrorLists();
}
void MainTradeHooks::OnOrderListComplete() {
    if (f_.Entry) f_.Entry->OnOrderListComplete();
}
void MainTradeHooks::OnTradeRadioClick() {
    if (!f_.Entry) return;
    f_.Entry->fills.FillTrades();
    if (f_.Entry->mirrorLists) f_.Entry->mirrorLists();
}
void MainTradeHooks::XPPushRadioButton1Click() {
    if (!f_.Entry) return;
    f_.Entry->fills.FillPositions(f_.Entry->positionsViewShown);
    if (f_.Entry->mirrorLists) f_.Entry->mirrorLists();
}
void MainTradeHooks::Panel14Resize() {
    TradeWindowView* view = f_.TradeFrame ? f_.TradeFrame->View() : nullptr;
    if (view && view->Lists) view->Lists->Panel14Resize();
}
void MainTradeHooks::XPButton20Click() {
    if (f_.TradeFrame) f_.TradeFrame->XPButton20Click();
}
void MainTradeHooks::OnExecOrderRadioClick() {
    if (f_.Entry) f_.Entry->exercise.OnExecOrderRadioClick();
}
void MainTradeHooks::XPPushRadioButton5Click() {
    if (f_.Entry) f_.Entry->exercise.XPPushRadioButton5Click();
}
void MainTradeHooks::OnExecOrderRefreshClick() {
    if (f_.TradeFrame) f_.TradeFrame->OnExecOrderRefreshClick();
}
void MainTradeHooks::OnPositionRefreshClick() {
    if (f_.TradeFrame) f_.TradeFrame->OnPositionRefreshClick();
}
void MainTradeHooks::OnTradeCloseClick() {
    if (f_.TradeFrame) f_.TradeFrame->OnTradeCloseClick(false);
}
void MainTradeHooks::CloseTradeWithButton() {
    if (f_.TradeFrame) f_.TradeFrame->OnTradeCloseClick(true);
}
void MainTradeHooks::Panel7Resize() {
    if (f_.TradeFrame) f_.TradeFrame->Panel7Resize();
}
void MainTradeHooks::ShowClosableVolume() {
    if (f_.Entry) f_.Entry->forms.ShowClosableVolume();
}
void MainTradeHooks::RefocusTradeWindow() {
    if (f_.TradeFrame) f_.TradeFrame->RefocusTradeWindow();
}
void MainTradeHooks::RefocusOrderInput() {
    if (f_.TradeFrame) f_.TradeFrame->RefocusOrderInput();
}
void MainTradeHooks::RepaintTradeStatus() {
    if (f_.TradeFrame) f_.TradeFrame->RepaintTradeStatus();
}
void MainTradeHooks::StartServiceClient(const char* investorId) {
    // The service client runs hidden for the account; without the program nothing starts.
    if (!investorId || !SafePathComponent(investorId, 15)) return;
    const char* program = "..\\tqxclient\\tqxclient.exe";
    if (win::GetFileAttributesA(program) == win::INVALID_FILE_ATTRIBUTES) return;
    // The process handle is closed straight away because nothing waits for the program. Closing it
    // does not end the process, while keeping it open would leak one handle per start.
    if (win::HANDLE h = plat::SpawnProcess(program, {std::string("-HIDE-") + investorId, "2"}, "..\\tqxclient\\"))
        win::CloseHandle(h);
}
bool MainTradeHooks::HasAutoOrders() { return f_.Entry && f_.Entry->checkList.HasAutoOrders(); }
void MainTradeHooks::FillCheckList() {
    if (f_.Entry) f_.Entry->checkList.Fill();
}
void MainTradeHooks::XPButton50Click() {
    // Step 8 (the long option positions exercisable today) is the window's, once per arming.
    if (f_.TradeFrame) f_.TradeFrame->XPButton50Click();
}
void MainTradeHooks::ConfirmOrderTasks() {
    if (f_.Entry) f_.Entry->engine.XPButton19Click();
}
// Without a trade window nothing can be locked, so the answer is true and the caller goes on.
bool MainTradeHooks::UnlockTrade(const char* password) { return !f_.TradeFrame || f_.TradeFrame->UnlockTrade(password); }
void MainTradeHooks::OnTradeLockClick() {
    if (f_.TradeFrame) f_.TradeFrame->OnTradeLockClick();
}
void MainTradeHooks::OnTradeHideClick() {
    if (f_.TradeFrame) f_.TradeFrame->OnTradeHideClick();
}
void MainTradeHooks::XPButton5Click() {
    if (f_.TradeFrame) f_.TradeFrame->XPButton5Click(false);
}
void MainTradeHooks::OnStatementReply(int, const char* text) {
    if (f_.TradeFrame) f_.TradeFrame->OnStatementReply(text);
}
// The result tells the caller whether the reply was taken. It is false only when there is no trade
// window to show it in, and then text and lParam have not been looked at.
bool MainTradeHooks::OnHistoryQueryReply(int status, const char* text, intptr_t lParam) {
    if (!f_.TradeFrame) return false;
    f_.TradeFrame->OnHistoryQueryReply(status, text, lParam);
    return true;
}
void MainTradeHooks::PanelTradeStatusResize() {
    if (f_.TradeFrame) f_.TradeFrame->PanelTradeStatusResize();
}
void MainTradeHooks::EnsureChartAreaHeight(bool flag) { f_.EnsureChartAreaHeight(flag); }
void MainTradeHooks::UpdatePushSubscription(int mode) { f_.UpdatePushSubscription(mode != 0); }
void MainTradeHooks::SetApplicationTitle(const std::string& title) {
    if (Application) Application->SetTitle(title);
}
bool MainTradeHooks::PushClientExists() { return f_.HasPushClient(); }
bool MainTradeHooks::TradeMenuChecked() { return f_.N37 && f_.N37->Checked(); }
void MainTradeHooks::N37Click() { f_.N37Click(nullptr); }
void MainTradeHooks::BeginModalDialog() {
    // These are plain flags and not counters, so Begin and End pairs must not be nested: the first
    // EndModalDialog clears both flags for everyone.
    HotKeysSuspended = 1;
    ModalDialogOpen = 1;
}
void MainTradeHooks::EndModalDialog() {
    HotKeysSuspended = 0;
    ModalDialogOpen = 0;
}
std::string MainTradeHooks::QuoteContractName(TradeHandle handle) {
    // The name returned is that of the underlying which the options calculator finds for the
    // handle, and an empty string when it finds none. The strnlen bound matters because a name
    // that fills its field has no closing NUL.
    OptionsCalculator* options = CalcCenter::GetInstance()->GetOptions();
    const IDS* under = options ? options->GetUnderlying(ToStk(handle)) : nullptr;
    return under ? std::string(under->name, strnlen(under->name, sizeof under->name)) : std::string();
}
win::HWND MainTradeHooks::ActiveViewWindow() {
    TMultiViewChild* view = f_.ActiveView();
    return view && view->HandleAllocated() ? view->Handle() : nullptr;
}

// ---- the session's life -----------------------------------------------------------------------

void TMFrame::CreateTradeSession() {
    // The order of construction follows the references: the hooks need the frame, the session
    // needs hooks and facade, the order entry needs all three, and the window needs everything.
    // FreeTradeSession deletes them in exactly the reverse order, so a new member of this chain
    // has to be added in both places.
    TradeWindow = new TradeWindowFacade;
    TradeHooksImpl = new MainTradeHooks(*this);
    Trade = new TradeSession(*TradeHooksImpl, *TradeWindow);
    // The version the start-up read from the version resource: journalled at the login and
    // told to the margin monitoring centre.
    Trade->programVersion = static_cast<unsigned>(ProgramVersion);
    Entry = new OrderEntry(*Trade, *TradeHooksImpl, *TradeWindow);
    // push_ is read at each call and not captured, so a push client created or replaced later is
    // seen. While there is none the answer is true, and a panel does not take its contract for an
    // unsubscribed one.
    Entry->panels.inPushSubscription = [this](TradeHandle h) {
        auto* push = static_cast<TRealDataClnt*>(push_);
        return !push || push->subscription().count(STKMS(ToStk(h))) > 0;
    };
    WireOrderContract();
    // Every chart view carries an embedded order panel at the foot of its side panel.
    SetChartOrderPanelMaker([](vcl::TWinControl* box, win::HWND host) -> OrderPanel* {
        auto* p = new TEmbeddedOrderPanel(box, host);
        p->SetBounds(0, 0, 241, 133);
        p->Show();
        return p;
    });
    TradeWindowShell shell;
    shell.mainWindow = [this] { return Handle(); };
    // With an account the window is only ever hidden, and its layout is saved under that account.
    // Without one this is the same as a click on the toolbar button, which shows or hides.
    shell.toggle = [this](const char* account) {
        if (account) HideTradeWindow(account);
        else ToolButton17Click(nullptr);
    };
    shell.shown = [this] { return N37 && N37->Checked(); };
    shell.setTitle = [](const std::string& title) {
        if (Application) Application->SetTitle(title);
    };
    shell.invalidateOrderContract = [this] { OrderContract = STKPTR(); };
    // Each live popup gets a posted WM_CLOSE, so it closes in its own message loop after this call
    // has returned. A true result means that at least one was still open and the close of the
    // trade window is marked as deferred. With none alive the list holds only dead entries and is
    // emptied.
    shell.closeRegistered = [] {
        bool any = false;
        for (TCustomForm* form : PopupDialogs)
            if (form && form->HandleAllocated() && win::IsWindow(form->Handle())) {
                win::PostMessageA(form->Handle(), win::WM_CLOSE, 0, 0);
                any = true;
            }
        if (any) TradeCloseDeferred = true;
        else PopupDialogs.clear();
        return any;
    };
    shell.tick = [] { return win::GetTickCount(); };
    shell.lastInputTick = [] {
        win::LASTINPUTINFO info{};
        info.cbSize = sizeof info;
        // If the system call fails, the present tick is returned, which reads as input just now.
        // The idle time is then 0 and the idle lock does not strike by mistake.
        return win::GetLastInputInfo(&info) ? info.dwTime : win::GetTickCount();
    };
    shell.ensureChartAreaHeight = [this](bool flag) { EnsureChartAreaHeight(flag); };
    shell.rights = [] { return UserRightsByte(); };
    shell.openURL = [this](const std::string& address) { return OpenURL(Handle(), address.c_str()); };
    shell.disclaimer = [this](const std::string& caption) {
        if (caption.empty()) {
            N63Click(nullptr);
            return;
        }
        ShowMessageDialog('d', caption.c_str());
    };
    shell.exerciseListDialog = [this] { ShowExercisableList(); };
    // The charts' embedded order panels follow the account's 在信息窗口下方显示嵌入式下单板.
    shell.settingsLoaded = [this] {
        if (!Trade) return;
        ChartShowEmbeddedOrderPanel = Trade->Settings().showEmbeddedOrderPanel;
    };
    // The :: is needed because the frame's member TradeWindow, the facade, hides the class of the
    // same name here. The shell is moved into the window, so every callback has to be set before
    // this line; changing the local shell afterwards has no effect.
    TradeFrame = new ::TradeWindow(*Trade, *TradeWindow, *TradeHooksImpl, Entry, std::move(shell));
    TradeFrame->Create(this);
    // The fold button of the list pages: its Tag tells the key and timer steps whether the
    // order entry is folded.
    if (TradeFrame->View()) XPButton48 = TradeFrame->View()->XPButton48;
    // The trade window's splitter takes the skin's splitter colour with the quote strip's.
    if (TradeFrame->View()) Skin.Splitter2 = TradeFrame->View()->Splitter2;
    // An empty contract box of the order form shows the grey " 请选择合约" (its edit window is
    // the box's first child).
    if (TradeFrame->View() && TradeFrame->View()->OrderForm && TradeFrame->View()->OrderForm->ComboBox1)
        if (win::HWND edit = win::GetWindow(TradeFrame->View()->OrderForm->ComboBox1->Handle(), win::GW_CHILD))
            tradewindow::InstallContractEditProc1(edit);
    if (TradeFrame->View() && TradeFrame->View()->Pages())
        TradeFrame->View()->Pages()->popupSoftKeyboard = [this](TWinControl*, vcl::TControl* image) {
            ImageSoftKey2Click(image);
        };
    // This comes last because it wires the order form, the express form, the lists and the
    // condition page, which are reached through the view and so need the window created above.
    WireOrderForms();
}

// ---- the trade window -------------------------------------------------------------------------

void TMFrame::StartTradeWindow() {
    // The session posts its own replies (the chain's status-4 steps) and the order-line
    // notice to this window.
    if (Trade) Trade->SetMainWindow(Handle());
    // The docked height of the last session, never below the splitter's minimum.
    if (TradeFrame) {
        // The height comes from the file that is common to all accounts, since no account is known
        // yet; HideTradeWindow writes it there besides the account's own file. A missing entry
        // gives the minimum, and a stored 120 with a minimum of 150 gives 150.
        const int h = static_cast<int>(win::GetPrivateProfileIntA("UI", "WndHeight", TradeFrame->splitterMin,
                                                                  ::TradeWindow::UserConsign().c_str()));
        TradeFrame->dockedHeight = std::max(h, TradeFrame->splitterMin);
    }
    TraderSeatMgr::GetInstance()->Reload();
    InitTradeWindow(0);
}

void TMFrame::InitTradeWindow(int mode) {
    if (TradeFrame) TradeFrame->InitTradeWindow(mode);
}

void TMFrame::ToolButton17Click(TObject*) {
    Hub("ToolButton17Click");
    if (!GetTraderApi().TradeInitialize) {
        // No trader library: the trading menu's first external order program runs instead.
        MenuItem142Click(nullptr);
        if (ToolBar1) ToolBar1->Invalidate();
        return;
    }
    // The menu item's check is flipped first and is the state the rest goes by; ToolButton17Down
    // only copies it. In the hiding branch HideTradeWindow therefore finds the item unchecked
    // already and skips its own reset, which is meant for calls that do not come from this button.
    N37->SetChecked(!N37->Checked());
    ToolButton17Down = N37->Checked();
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    if (N37->Checked()) {
        // The main window is made taller before the frame appears, so the chart area is not
        // squeezed first and enlarged afterwards.
        EnsureChartAreaHeight(true);
        if (view) view->ShowFrame(true);
        if (TradeFrame) {
            TradeFrame->PanelTradeStatusResize();
            TradeFrame->Panel7Resize();
        }
        if (Trade) Trade->tradeWindowVisible = true;
    } else {
        HideTradeWindow(nullptr);
    }
    // The embedded panels are told what the frame really shows and not what the menu says, so
    // without a view they get 0 even when the item is checked.
    if (Entry) Entry->panels.NotifyEmbeddedPanels(view && view->FrameVisible() ? 1 : 0);
}

// Saves the trade window's layout for the account and then hides it. The saving has to come before
// ShowFrame(false), because it is done only while the frame is visible; a second call in a row
// changes no stored value.
void TMFrame::HideTradeWindow(const char* account) {
    if (N37->Checked()) {
        N37->SetChecked(false);
        ToolButton17Down = false;
    }
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    // Sixteen bytes are copied whatever the length of the id, so account must point to a buffer of
    // at least that size. The seventeenth byte keeps the copy terminated even when the id fills
    // all sixteen.
    char id[17] = {};
    if (account) std::memcpy(id, account, 16);
    else if (GetTraderApi().GetInvestor) GetTraderApi().GetInvestor(nullptr, id, nullptr);
    id[16] = 0;
    // The id becomes a folder name in the path below, so an empty id or one that SafePathComponent
    // rejects saves nothing. The hiding further down goes ahead all the same.
    if (id[0] && SafePathComponent(id, 16) && view && view->FrameVisible() && TradeFrame) {
        const std::string consign = ConfigureMgr::GetUserFolder() + id + "\\Consign.ini";
        char v[64];
        // A docked window stores its height twice, for the account and for the next start before
        // any login. A floating one stores its rectangle for the account only, as x, y, width and
        // height, and leaves the last docked height as it was.
        if (!TradeFrame->floating) {
            std::snprintf(v, sizeof v, "%i", std::max(view->DockedHeight(), TradeFrame->splitterMin));
            win::WritePrivateProfileStringA("UI", "WndHeight", v, consign.c_str());
            win::WritePrivateProfileStringA("UI", "WndHeight", v, ::TradeWindow::UserConsign().c_str());
        } else {
            // The float members may be older than the user's last move of the window, so they are
            // read from it before they are written out.
            view->ReadFloatRect();
            std::snprintf(v, sizeof v, "%i,%i,%i,%i", TradeFrame->floatX, TradeFrame->floatY, TradeFrame->floatW,
                          TradeFrame->floatH);
            win::WritePrivateProfileStringA("UI", "FloatPos", v, consign.c_str());
        }
        win::WritePrivateProfileStringA("UI", "HideTradePanel", TradeFrame->orderAreaFolded ? "1" : "0",
                                        consign.c_str());
    }
    if (view) view->ShowFrame(false);
    if (Trade) Trade->tradeWindowVisible = false;
    // The focus may sit in a control that has just been hidden. It goes to the active pane so that
    // the keyboard keeps working.
    if (Page && Page->activePane && Page->activePane->HandleAllocated()) win::SetFocus(Page->activePane->Handle());
    UpdatePushSubscription(true);
}

bool TMFrame::TradeWindowFloatingPastLogin() const {
    return TradeFrame && Trade && TradeFrame->floating && Trade->loginStep > 10;
}

void TMFrame::OnTradeIdleCheck() {
    if (!TradeFrame) return;
    // The lock check comes first because it may lock the window, and a locked window must not get
    // the focus back into its order form.
    TradeFrame->CheckIdleLock();
    // The keyboard form takes the focus back into its button group after FocusInputOrder
    // seconds without input, with ExpressOrder on (a direct focus, never a synthesised click).
    if (TradeFrame->locked || !Trade || Trade->loginStep < 12) return;
    const TradeSettings& set = Trade->Settings();
    TradeWindowView* view = TradeFrame->View();
    OrderFormView* form = view ? view->OrderForm : nullptr;
    // Only the keyboard form is served: simpleUI 1 means the express ticket is in use, and its
    // input must not lose the focus to a hidden form.
    if (set.simpleUI == 1 || set.expressOrder != 1 || !form || !view->FrameVisible()) return;
    win::LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!win::GetLastInputInfo(&info)) return;
    // The idle time is an unsigned difference, which stays right when the tick counter wraps: a
    // last input at 0xFFFFFF00 and a present tick of 0x100 give 0x200, or 512 ms. The Tag of
    // XPButton48 tells the form whether the order area is folded.
    form->IdleFocus(win::GetTickCount() - info.dwTime, HandleAllocated() && win::GetActiveWindow() == Handle(),
                    XPButton48 && XPButton48->Tag != 0);
}

void TMFrame::FinishDeferredTradeClose() {
    if (!TradeFrame || !Trade) return;
    // The login step is reset before the close, so both OnTradeCloseClick and the set-up that
    // follows run with step 0 and not with the step of the session being left.
    Trade->loginStep = 0;
    TradeFrame->OnTradeCloseClick(false);
    InitTradeWindow(0);
}

void TMFrame::EnsureChartAreaHeight(bool flag) {
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    if (!Page || !view) return;
    // The two modes work in opposite directions. With flag false the trade window gives way: when
    // the page has less than 50 pixels of height left, the button's handler is run and hides it.
    // With flag true the main window grows to make room.
    if (!flag) {
        win::RECT r{};
        if (Page->HandleAllocated()) win::GetClientRect(Page->Handle(), &r);
        if (r.bottom - r.top < 50 && N37->Checked()) ToolButton17Click(nullptr);
        return;
    }
    const int menu = Panel9 ? Panel9->Height() : 0;
    // free is what remains for the charts beside the trade panel and the menu. With a height of
    // 600, a panel of 500 and a menu of 40 it is 60, so the window grows by 10 to 610 and the
    // charts get their 70. A maximised or minimised window keeps its size.
    const int free = Height() - (view->Panel7->Height() + menu);
    if (free < 70 && WindowState() == wsNormal) SetBounds(Left(), Top(), Width(), Height() + 70 - free);
}

// Ends trading but deletes neither the session nor the order entry; FreeTradeSession does that and
// has to come later, because the last replies are still handled here with both objects. The steps
// go from stopping new orders, through draining the replies, to finalizing the trader library and
// freeing the tables.
void TMFrame::CloseTradeSession() {
    // The list area's split ratios of the account go with the window.
    if (TradeFrame) TradeFrame->SaveListRatios();
    if (Trade) {
        // The automatic orders stop with the window; the condition orders are forgotten.
        Trade->autoOrdersArmed = false;
        // Entry is used on the strength of the test of Trade: apart from the inside of
        // CreateTradeSession and FreeTradeSession, either both exist or neither does.
        Entry->conditions.orders.clear();
        Entry->panels.ClearPanels();
    }
    FinalizeServerManager();
    // The replies still waiting are handled (and their buffers given back) before the library
    // goes: those taken in already and those still queued for the window (a reply handled
    // may queue another one).
    for (int round = 0; round < 64; ++round) {
        // Each round moves the window's queued replies into the deque and handles them without
        // pausing for input. The loop ends at the first round that finds nothing. The limit of 64
        // rounds keeps replies that go on producing others from holding up the close for ever.
        TakeQueuedTraderReplies();
        if (TraderReplies.empty()) break;
        RunTraderReplies(false);
    }
    TraderApi& api = GetTraderApi();
    if (api.Bound()) {
        char investor[16] = {};
        if (api.GetInvestor) api.GetInvestor(nullptr, investor, nullptr);
        if (api.TradeFinalize) api.TradeFinalize();
    }
    if (Trade) Trade->FreeContractTable();
    TradeListMgr::GetInstance()->ClearColumnSettings();
    TradeListMgr::DestroyInstance();
    TraderSeatMgr::GetInstance()->Clear();
    TraderSeatMgr::ReleaseInstance();
}

void TMFrame::ShowExercisableList() {
    if (!Trade) return;
    // The scan stops at the first exercisable position, as one is enough to open the dialog.
    // Without any the user sees nothing at all.
    bool any = false;
    for (int i = 0; i < static_cast<int>(Trade->positions.GetSize()) && !any; ++i)
        any = IsPositionExercisable(&Trade->positions[i]);
    if (!any) return;
    delete ExecListDlg;
    // The dialog is held in a member and not in a local variable so that CheckStopOrders can
    // refresh its rows with quotes that arrive while ShowModal runs. It is set back to null right
    // after the delete, because the quote path tests it.
    ExecListDlg = new TExecPosListDlg(this, *Trade);
    ExecListDlg->ShowModal();
    delete ExecListDlg;
    ExecListDlg = nullptr;
}

void TMFrame::FreeTradeSession() {
    // The pending loop call goes first. Its timer would otherwise still be able to run
    // RunTraderReplies on objects that are deleted below.
    delete TraderReplyCall;
    TraderReplyCall = nullptr;
    delete ExecListDlg;
    ExecListDlg = nullptr;
    // From here on a new chart view gets no embedded panel, which would have to register with an
    // order entry about to be deleted.
    SetChartOrderPanelMaker(nullptr);
    // The order panels go before their manager.
    if (Entry) {
        // The loop runs over a copy, since deleting a form may take it off the manager's own list
        // and upset an iteration over that list.
        const std::vector<OrderPanel*> panels(Entry->panels.Panels().begin(), Entry->panels.Panels().end());
        for (OrderPanel* p : panels)
            if (auto* form = dynamic_cast<vcl::TForm*>(p)) delete form;
    }
    delete TradeFrame;
    TradeFrame = nullptr;
    // The button belongs to the view that has just gone with the trade window, and
    // OnTradeIdleCheck tests this pointer before it reads the Tag.
    XPButton48 = nullptr;
    // The order tasks go before the session's stores they refer to.
    delete Entry;
    Entry = nullptr;
    delete Trade;
    Trade = nullptr;
    delete TradeHooksImpl;
    TradeHooksImpl = nullptr;
    delete TradeWindow;
    TradeWindow = nullptr;
}

namespace {

// Keyboard or mouse input waiting in the calling thread's queue.
bool TraderRepliesInputWaiting() {
    win::MSG m;
    // PM_NOREMOVE leaves the message where it is for the main loop to deliver. The null window
    // makes the look cover all windows of the thread, dialogs included, and not only the main one.
    return win::PeekMessageA(&m, nullptr, win::WM_KEYFIRST, win::WM_KEYLAST, win::PM_NOREMOVE) ||
           win::PeekMessageA(&m, nullptr, win::WM_MOUSEFIRST, win::WM_MOUSELAST, win::PM_NOREMOVE);
}

// Windows produces WM_PAINT on demand for a window with an invalid area, so this stays true until
// the area has really been painted. RunTraderReplies must therefore return to the loop and not
// merely look again.
bool TraderRepliesPaintWaiting() {
    win::MSG m;
    return win::PeekMessageA(&m, nullptr, win::WM_PAINT, win::WM_PAINT, win::PM_NOREMOVE);
}

}  // namespace

void TMFrame::TakeQueuedTraderReplies() {
    // Moves the replies from the message queue to the end of the deque without handling any, so
    // they keep their order behind those already there. The filter names a single message, and
    // other messages of the window stay untouched.
    if (!HandleAllocated()) return;
    win::MSG m;
    while (win::PeekMessageA(&m, Handle(), UM_TRADER_REPLY, UM_TRADER_REPLY, win::PM_REMOVE))
        TraderReplies.emplace_back(m.wParam, m.lParam);
}

void TMFrame::OnTraderRepliesResume() {
    // The mark is cleared before anything else, so a pause begun by the run below can post its own
    // resume message.
    TraderResumePosted = false;
    // Only a pause for input still waiting: the timer may have ended it already, and a pause
    // for a repaint waits for the timer, which comes after the paint.
    if (TraderReplyPause && !TraderPauseForPaint && TraderReplyDepth == 0) RunTraderReplies();
}

// A reply is always stored first and handled only if no recent pause stands in the way. With a
// pause begun at tick 1000, a reply at 1030 is just queued, while one at 1060 ends the pause and
// works off the whole queue. Nothing is lost in between, because the pause has armed a timer.
void TMFrame::OnTraderReply(win::WPARAM wParam, win::LPARAM lParam) {
    TraderReplies.emplace_back(wParam, lParam);
    // The replies queued behind this one come along, in their order.
    TakeQueuedTraderReplies();
    // A pause for the user's input or a repaint ends when the loop has run them (its call),
    // unless the queue never empties for it.
    if (TraderReplyPause && win::GetTickCount() - TraderReplyPause < 50) return;
    RunTraderReplies();
}

// Called by the RequestAccountFunds hook. Inside a run of replies it only notes the wish and
// returns true, and the outermost run asks once when the queue is empty: ten trade returns in a
// burst cost one query. Outside a run it returns false and the hook asks at once.
bool TMFrame::DeferFundsRequest() {
    if (TraderReplyDepth == 0) return false;
    TraderFundsWanted = true;
    return true;
}

// Works off the queued replies in order, but gives way to the user when yield is set. It can be
// entered again while a reply is being handled, for instance if that handling runs a message loop;
// both levels then share the one deque, and the depth count shows which level is the outermost.
void TMFrame::RunTraderReplies(bool yield) {
    // Three things can end a pause: the timer, the posted resume message and a new reply.
    // Whichever gets here first cancels the timer and clears the pause mark, so the others do not
    // start a second run for the same pause.
    if (TraderReplyCall) TraderReplyCall->Cancel();
    TraderReplyPause = 0;
    ++TraderReplyDepth;
    const uint32_t start = win::GetTickCount();
    uint32_t looked = start, lookedForPaint = start;
    // The replies' state reaches the trade window's controls once for all of them: the lists
    // at every pause (what the user clicks is what the stores hold), the texts at the end; the
    // records of a list in progress change nothing there but the lists.
    auto showReplies = [this](bool all) {
        TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
        // A full Sync covers the lists as well, so both marks are cleared. At a pause only the
        // lists are brought up to date and TraderViewSync stays set, which leaves the texts owed
        // until the end. Without a view neither mark is touched.
        if (view && TraderViewSync && all) {
            view->Sync();
            TraderViewSync = TraderListSync = false;
        } else if (view && (TraderListSync || TraderViewSync) && view->Lists) {
            view->Lists->SyncLists();
            TraderListSync = false;
        }
    };
    while (!TraderReplies.empty()) {
        const uint32_t now = win::GetTickCount();
        // Input is looked for every 2 ms, a repaint (a longer look) every 25 ms.
        if (yield && now - looked >= 2) {
            looked = now;
            bool paint = false;
            // A repaint may interrupt only a run that has lasted 100 ms. As start is taken anew
            // for each run, the replies get at least that long after a paint pause, and windows
            // that repaint all the time cannot starve them. At 60 ms, for example, only input can
            // pause the run.
            if (now - start >= 100 && now - lookedForPaint >= 25) {
                lookedForPaint = now;
                paint = TraderRepliesPaintWaiting();
            }
            // A waiting repaint is taken first, and input is then not looked for. This decides how
            // the pause ends: by the timer for a paint, and by the posted message, with the timer
            // behind it, for input.
            const bool input = !paint && TraderRepliesInputWaiting();
            if (paint || input) {
                showReplies(false);
                if (!TraderReplyCall) TraderReplyCall = new LoopCall([this] { RunTraderReplies(); });
                // Zero in TraderReplyPause means that no pause is on, so a tick count that happens
                // to be 0 is stored as 1.
                TraderReplyPause = now ? now : 1;
                TraderPauseForPaint = paint;
                // The timer is armed for input too. If the idle message cannot be posted, the rest
                // of the replies are still handled when it fires.
                TraderReplyCall->Arm(win::USER_TIMER_MINIMUM);
                // The input taken, the replies go on at once (the idle message comes before any
                // paint); a repaint waits for the timer, which comes after it.
                if (input && !TraderResumePosted && HandleAllocated())
                    TraderResumePosted = plat::PostIdleMessage(Handle(), kTraderRepliesResume, 0, 0);
                // The funds request is not made here, even if one is noted. TraderFundsWanted
                // survives the pause, and the run that empties the queue makes the request.
                --TraderReplyDepth;
                return;
            }
        }
        // The reply is copied and taken off the queue before it is handled. A nested run during
        // the handling then starts with the next one, and none is handled twice.
        const auto [wParam, lParam] = TraderReplies.front();
        TraderReplies.pop_front();
        if (Trade) Trade->OnTraderReply(wParam, lParam);
        // The kind is in the low 16 bits of wParam. A reply of a list kind that carries data
        // changes only the lists. One without data, like a reply of another kind, asks for the
        // full update at the end.
        const int kind = static_cast<int>(wParam & 0xffff);
        const bool record = lParam && (kind == kReplyInstrument || kind == kReplyOrder || kind == kReplyTrade ||
                                       kind == kReplyInvestorPosition || kind == kReplyExecOrder || kind == kReplyBank);
        if (record) TraderListSync = true;
        else TraderViewSync = true;
    }
    showReplies(true);
    --TraderReplyDepth;
    // The depth is back at 0 here, so a funds request coming through the hooks from now on is no
    // longer deferred. The mark is cleared before the call, so a reply arriving meanwhile can set
    // it anew.
    if (TraderReplyDepth == 0 && TraderFundsWanted) {
        TraderFundsWanted = false;
        if (Entry) Entry->RequestAccountFunds();
    }
}

void TMFrame::OnTradeTimer() {
    if (!Entry) return;
    Entry->OnTradeTimer();
    Entry->panels.FlushVolumeQuery(1);
}

bool TMFrame::IsOptionContract(const CContractInfo& contract) {
    OptionsCalculator* options = CalcCenter::GetInstance()->GetOptions();
    return options && options->IsOption(ToStk(contract.Handle));
}

// ---- the quote path ---------------------------------------------------------------------------

void TMFrame::CheckStopOrders(const STKPTR& contract, const REALDATA* real, const IDS* ids) {
    if (!Entry || !real || !ids) return;
    const TradeHandle handle = ToHandle(contract);
    // The order panels get the quote before any filter, because they may show contracts that have
    // no stop check at all.
    Entry->panels.BroadcastQuote(handle, *real);
    TMarketData* market = FindMarket(contract.marketIndex);
    const bool futures = market && market->marketInfo.marketType == 1;
    OptionsCalculator* options = CalcCenter::GetInstance()->GetOptions();
    if (ExecListDlg) ExecListDlg->UpdateRows(contract, real);
    // Beyond this point come only quotes from a market of type 1 or of an option's underlying. For
    // an underlying from another market the stop check still runs, but nothing goes out over the
    // local link.
    if (!futures && !(options && options->IsUnderlying(contract))) return;
    if (futures) LocalLinkSendQuote(contract, *real);
    // The extended record may be missing and is then passed on as null, unlike real and ids, which
    // were tested at the top.
    const REALDATAEX* history = market ? market->GetRealEx(contract.contractIndex) : nullptr;
    Entry->CheckStopOrders(handle, *real, history, *ids);
    // The profit cells and the stop cells a move or firing rewrote reach the views.
    if (Entry->mirrorLists) Entry->mirrorLists();
}

void TMFrame::RefreshOrderQuote(const STKPTR& contract, const REALDATA* real) {
    // The order entry's own contract (a ticket may resolve a code without a load).
    if (Entry && Entry->contractLoader.orderContract.market != 255) OrderContract = ToStk(Entry->contractLoader.orderContract);
    // Only market and contract index are compared. The category is left out, so two handles to the
    // same contract that differ in it still match.
    if (contract.marketIndex != OrderContract.marketIndex || contract.contractIndex != OrderContract.contractIndex)
        return;
    // Without a session the express ticket is assumed, which is the stricter case: the price is
    // then left alone unless the box holds a price word.
    const int simpleUI = Trade ? Trade->Settings().simpleUI : 1;
    // The keyboard form follows every quote; the express ticket only while its price box
    // shows a price word rather than a typed price.
    if (simpleUI != 1 || (TradeWindow && IsPriceWord(TradeWindow->Text("XPEdit1002")))) RefreshOrderPrice(contract, real);
}

void TMFrame::RefreshOrderPrice(const STKPTR& contract, const REALDATA* real) {
    if (!Entry) return;
    // Whatever the other two indices hold, a contract with market 255 is passed on as the one
    // empty handle.
    Entry->forms.RefreshOrderPrice(contract.marketIndex == 255 ? TradeHandle{255, 255, 0xFFFF} : ToHandle(contract),
                                   real);
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    if (view && view->OrderForm) view->OrderForm->Sync();
}

int TMFrame::SubmitManualOrder(bool buy, char offset) { return Entry ? Entry->forms.SubmitManualOrder(buy, offset) : 0; }

void TMFrame::QueryOpenableVolume(bool byUser, char direction) {
    if (Entry) Entry->forms.QueryOpenableVolume(byUser, direction);
}

void TMFrame::ExpressOrderFromChart() {
    if (Entry) Entry->forms.ExpressOrderFromChart();
}

void TMFrame::XPButton128Click(vcl::TObject*) {
    if (Entry) Entry->conditionButton.XPButton128Click();
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    if (view && view->OrderForm) view->OrderForm->Sync();
}

// Connects the order entry, which knows no windows, with the frame and the trade window. The
// callbacks look up TradeFrame and its view at each call instead of keeping pointers, so they do
// nothing when the window is gone. The second half, from the order form on, is skipped when there
// is no view.
void TMFrame::WireOrderForms() {
    if (!Entry) return;
    ManualOrderForms& f = Entry->forms;
    f.box = [this](const std::string& text, const char* caption, unsigned flags) {
        return win::MessageBoxA(Handle(), text.c_str(), caption, flags | win::MB_TOPMOST);
    };
    f.refocusTradeWindow = [this] {
        if (TradeFrame) TradeFrame->RefocusTradeWindow();
    };
    f.tradeWindowVisible = [this] { return TradeFrame && TradeFrame->View() && TradeFrame->View()->FrameVisible(); };
    // The order entry is not folded away beside the lists.
    f.orderAreaShown = [this] { return !TradeFrame || !TradeFrame->orderAreaFolded; };
    f.showOrderView = [this] {
        if (TradeFrame) TradeFrame->Panel7Resize();
    };
    // The interval is copied once, at the wiring. A later change of the trade window's value does
    // not reach the order forms by itself.
    if (TradeFrame) f.queryIntervalMs = static_cast<uint32_t>(TradeFrame->queryIntervalMs);
    // The condition orders shown after a new one: the trade window laid out for its state,
    // the focus on the active list.
    Entry->conditionButton.box = f.box;
    Entry->conditionList.box = f.box;
    Entry->conditions.box = f.box;
    Entry->conditionList.relayout = [this] {
        if (TradeFrame) TradeFrame->Panel7Resize();
    };
    Entry->conditionList.focusList = [this] {
        TradeWindowView* v = TradeFrame ? TradeFrame->View() : nullptr;
        if (!v || !v->ConditionPage) return;
        auto* list = v->ConditionPage->XPListViewConditionOrder;
        if (list && list->CanFocus()) list->SetFocus();
    };
    Entry->conditionList.focusButton = [this](int button) {
        TradeWindowView* v = TradeFrame ? TradeFrame->View() : nullptr;
        if (!v || !v->ConditionPage) return;
        // The number 29 means XPButton29 and any other number means Button5, so a caller cannot
        // reach a third button this way.
        zqctl::TXPButton* b = button == 29 ? v->ConditionPage->XPButton29 : v->ConditionPage->Button5;
        if (b && b->CanFocus()) b->SetFocus();
    };
    // A position loaded with GrapPriceMode 1: the cursor onto the active chart's best bid or
    // ask when that chart shows the position's contract with its info panel.
    f.grabPriceMode = [] { return ConfigureMgr::GetInstance()->GetInt(kTradingIni, "Option", "GrapPriceMode", 0); };
    f.pointAtChartPrice = [this](TradeHandle h, bool bestBid) {
        TMultiViewChild* pane = Page ? Page->activePane : nullptr;
        auto* chart = dynamic_cast<TDrawView*>(pane);
        if (!chart || (pane->viewAttr.kind != kViewTrend && pane->viewAttr.kind != kViewKLine)) return;
        const StkRaw c = pane->viewAttr.contract;
        if (c.marketIndex != h.market || c.contractIndex != h.contract) return;
        win::POINT at{};
        // SetCursorPos takes screen coordinates, so the chart has to deliver the cell's centre in
        // them. When it finds no such cell the cursor stays where the user has it.
        if (chart->BestPriceCellCentre(bestBid, at)) win::SetCursorPos(at.x, at.y);
    };
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    if (!view || !view->OrderForm) return;
    OrderFormView& form = *view->OrderForm;
    form.stepPrice = [this](int direction) {
        // The handler reports through allow that the up-down control must not move by itself.
        // There is no such control in this call, so the answer is dropped and only the step
        // counts.
        bool allow = false;
        XPUpDown3ChangingEx(nullptr, allow, direction, 0);
    };
    form.postFocusLeft = [this](win::HWND button) {
        // The message is posted and not sent, so it is handled after the present focus change is
        // complete. Moving the focus from inside a focus message would disturb that change.
        win::PostMessageA(Handle(), UM_FOCUS_EXIT, 0, reinterpret_cast<win::LPARAM>(button));
    };
    form.conditionOrder = [this] { XPButton128Click(nullptr); };
    if (view->ExpressForm) view->ExpressForm->conditionOrder = [this] { XPButton128Click(nullptr); };
    // A condition-order row selected: its code into the contract box of the form in use and
    // the box's exit run as from a list.
    Entry->conditionList.loadContract = [this](const std::string& code) { LoadListedContract(code, true); };
    // A newly selected row of the orders or trades list loads its contract only when the box
    // shows another code; one of the positions list always.
    if (view->Lists)
        view->Lists->selectContract = [this](int list, const std::string& code) { LoadListedContract(code, list == 2); };
    form.cancelAll = [this] {
        if (Entry) Entry->listCommands.OnOrderCancelAllClick();
    };
}

// Puts a list's code into the contract box of the form in use and loads it. If cu2405 is in the
// box already, a click on that code in the orders list does nothing, while one in the positions
// list loads it again because always is set.
void TMFrame::LoadListedContract(const std::string& code, bool always) {
    if (!Entry || !Trade || !TradeWindow) return;
    TradeWindowView* v = TradeFrame ? TradeFrame->View() : nullptr;
    const bool express = Trade->Settings().simpleUI == 1;
    const char* box = express ? "ComboBox1001" : "ComboBox1";
    const bool differs = TradeWindow->Text(box) != code;
    if (!differs && !always) return;
    if (differs) TradeWindow->SetText(box, code);
    if (express) {
        Entry->contractLoader.BoxExit(code, true, false);
    } else if (v && v->OrderForm) {
        // The text was set in the facade, so the form's controls have to take it over first.
        // ContractBoxExit would otherwise work on the code the box showed before.
        v->OrderForm->Sync();
        v->OrderForm->ContractBoxExit(false);
    }
    SyncOrderContractMirror();
}

// ---- the subscription's trade sources ---------------------------------------------------------

std::vector<std::string> TMFrame::LinkedCodes() {
    // The record array has a fixed size, and the count given back is checked against it again in
    // the loop. A code that fills its field has no closing NUL, which is why its length comes from
    // strnlen.
    LocalSubscriptionRecord list[kLocalLinkMaxSubscriptions];
    int linked = 0;
    LocalLinkGetSsbList(list, &linked);
    std::vector<std::string> codes;
    for (int i = 0; i < linked && i < kLocalLinkMaxSubscriptions; ++i)
        codes.emplace_back(list[i].code, strnlen(list[i].code, sizeof list[i].code));
    return codes;
}

// Gathers the contracts that trading needs quotes for, whatever the visible view shows. They go
// into a set, so a contract that is held, watched by a condition order and bound to an alarm is in
// it once.
void TMFrame::CollectLeadingContracts(std::set<STKMS>& contracts) {
    // 1: the codes the linked program asked for.
    for (const std::string& code : LinkedCodes())
        if (IDS* ids = FindContractByCode(code.c_str())) AddPushContract(contracts, STKPTR(ids));
    OptionsCalculator* options = CalcCenter::GetInstance()->GetOptions();
    if (Trade) {
        // 2: the positions, an option's underlying with it.
        for (int i = 0; i < Trade->positions.GetSize(); ++i) {
            const TradeHandle h = Trade->positions[i].Handle;
            // A position whose code is not linked to a market table has market 255. It has nothing
            // to subscribe to until RebuildTradeContracts finds its code.
            if (h.market == 255) continue;
            const STKPTR c = ToStk(h);
            AddPushContract(contracts, c);
            if (options && options->IsOption(c))
                if (const IDS* under = options->GetUnderlying(c)) AddPushContract(contracts, STKPTR(under));
        }
    }
    // 3: the tradable contracts of the order panels that are not embedded.
    if (Entry)
        for (const TradeHandle& h : Entry->panels.GetPanelContracts()) AddPushContract(contracts, ToStk(h));
    // 4: the treasury-bond futures.
    for (const STKPTR& c : BondsDataCenter::ListBondFutures()) AddPushContract(contracts, c);
    // 5: every condition order, triggered or not.
    if (Entry)
        for (const ConditionOrder& o : Entry->conditions.orders)
            if (o.Contract.market != 255) AddPushContract(contracts, ToStk(o.Contract));
    // 6: the alarm items that have not fired.
    if (AlarmEngine)
        for (int i = 0; i < AlarmEngine->items.GetSize(); ++i) {
            const AlarmData& a = AlarmEngine->items[i];
            if (a.unresolved || a.triggerFlags != 0) continue;
            AddPushContract(contracts, a.contract.ToStk());
        }
}

// ---- the trade table after a code table -------------------------------------------------------

void TMFrame::RebuildTradeContracts(int market) {
    // Trade handles are indices into the market tables and lose their meaning when a code table is
    // replaced. This builds the session's contract table anew, installs it, and then looks up each
    // handle again by its code. It does nothing for a market without extended names or while no
    // investor is logged in.
    Hub("RebuildTradeContracts " + std::to_string(market));
    TraderApi& api = GetTraderApi();
    if (!Trade || !api.Bound() || !api.GetInvestor) return;
    char investor[16] = {};
    api.GetInvestor(nullptr, investor, nullptr);
    investor[sizeof investor - 1] = 0;
    if (!investor[0] || !IsExtNameMarket(market)) return;
    const std::vector<CContractInfo> table = Trade->BuildContractTable(Trade->instruments);
    CContractInfo* fresh = nullptr;
    if (!table.empty()) {
        // The table is copied as raw bytes into a guarded block that the session owns from here
        // on, so CContractInfo has to stay a type that can be copied with memcpy. The old table is
        // freed only once the new one is complete. An empty result installs a null table with
        // count 0.
        fresh = static_cast<CContractInfo*>(GuardedAllocBytes(table.size() * sizeof(CContractInfo)));
        // Without memory for the new table the old one stays installed.
        if (!fresh) return;
        std::memcpy(fresh, table.data(), table.size() * sizeof(CContractInfo));
    }
    Trade->FreeContractTable();
    Trade->contracts = fresh;
    Trade->contractCount = static_cast<int>(table.size());
    Hub("trade table " + std::to_string(Trade->contractCount));
    LoadAutoStopDefaults();
    // The order is that of the handles' keys, and contracts with equal keys keep the order in
    // which the table was built. With an empty table both ends are the same null pointer and
    // nothing is sorted.
    std::stable_sort(Trade->contracts, Trade->contracts + Trade->contractCount,
                     [](const CContractInfo& a, const CContractInfo& b) {
                         return STKPTR(a.Handle.market, a.Handle.category, a.Handle.contract).GetKey() <
                                STKPTR(b.Handle.market, b.Handle.category, b.Handle.contract).GetKey();
                     });
    Trade->LoadContractShortcuts();
    Trade->productNames.RemoveAll();
    for (int i = 0; i < Trade->contractCount; ++i) {
        ContractNameList e{};
        std::snprintf(e.name, sizeof e.name, "%s", Trade->FormatProductName(Trade->contracts[i]).c_str());
        // Contracts of several months share one product name, so the name is added at its first
        // appearance only: twelve months of a product give one entry. isOption is taken from that
        // first contract. The comparison uses the name as cut to the field, so names that differ
        // only beyond it count as one.
        bool seen = false;
        for (int k = 0; k < Trade->productNames.GetSize() && !seen; ++k)
            seen = std::strcmp(Trade->productNames[k].name, e.name) == 0;
        if (seen) continue;
        e.isOption = IsOptionContract(Trade->contracts[i]) ? 1 : 0;
        Trade->productNames.Add(e);
    }
    // Every trade handle into the market tables is looked up again by its code.
    auto relink = [](TradeHandle& h, const char* code, size_t size) {
        // At most 32 bytes are copied into 33 zeroed ones, so the code is terminated even if its
        // field is not; a 40-byte field gives its first 32. If no market knows the code, the
        // handle keeps its old value.
        char c[33] = {};
        std::memcpy(c, code, std::min(size, sizeof c - 1));
        if (const IDS* ids = FindTradableCode(c)) h = ToHandle(STKPTR(ids));
    };
    for (int i = 0; i < Trade->contractCount; ++i)
        relink(Trade->contracts[i].Handle, Trade->contracts[i].InstrumentID, sizeof Trade->contracts[i].InstrumentID);
    for (int i = 0; i < Trade->positions.GetSize(); ++i)
        relink(Trade->positions[i].Handle, Trade->positions[i].InstrumentID, sizeof Trade->positions[i].InstrumentID);
    if (Entry)
        for (ConditionOrder& o : Entry->conditions.orders) relink(o.Contract, o.saved.Code, sizeof o.saved.Code);
}

void TMFrame::ApplyOrderPanelColors() {
    if (!Entry) return;
    for (OrderPanel* panel : Entry->panels.Panels())
        if (panel) panel->ApplyColors();
}

void TMFrame::LoadAutoStopDefaults() {
    if (Entry) Entry->LoadAutoStopDefaults();
}

// ---- activation of the main window ------------------------------------------------------------

void TMFrame::OnActivateMessage(TMessage& Message) {
    // A window of this one (a child, or a dialog it owns) changes nothing.
    for (win::HWND w = reinterpret_cast<win::HWND>(Message.LParam); w;) {
        if (w == Handle()) return;
        // The walk goes up to the parent and, where there is none, to the owner. That way it also
        // reaches this window from a dialog or popup that is no child of it.
        win::HWND up = win::GetParent(w);
        w = up ? up : win::GetWindow(w, win::GW_OWNER);
    }
    // While an order panel is ready to trade, the pane is told nothing and the message's result is
    // left as it came. Otherwise the pane gets one of two messages, depending on whether WParam is
    // zero.
    if (Entry && Entry->panels.IsTradeReady()) return;
    if (Page && Page->activePane)
        win::PostMessageA(Page->activePane->Handle(), Message.WParam ? 0xB000u : 0xB001u, 0, 0);
    Message.Result = 1;
}

void TMFrame::OnNcMouseMove(TMessage&) {
    if (Page && Page->activePane) win::PostMessageA(Page->activePane->Handle(), win::WM_NCMOUSEMOVE, 0, 0);
}

void TMFrame::ShowContractPositions(const STKPTR& contract) {
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    if (!view || !view->Lists) return;
    view->Lists->ShowContractPositions(TradeHandle{contract.marketIndex, contract.categoryIndex, contract.contractIndex});
}

// ---- the order contract -----------------------------------------------------------------------

namespace {

// The extended name of a contract whose market keeps extended names and whose category shows
// them, and its short form for the local link.
bool TradeExtNameOf(TradeHandle h, std::string& name, std::string& shortCode) {
    const STKPTR stk = ToStk(h);
    // A handle without a contract has market 255 and fails the count check; a market that is not
    // loaded has a null entry. On each false return name and shortCode are left as the caller had
    // them.
    if (stk.marketIndex >= GetMarketCount() || !g_Markets[stk.marketIndex]) return false;
    const TMarketData& m = *g_Markets[stk.marketIndex];
    if (!m.extNames || !m.IsExtNameCategory(stk.categoryIndex)) return false;
    const EXTNAME* ext = m.GetExtName(stk.contractIndex);
    if (!ext || ext->code[0] == '\0') return false;
    name.assign(ext->code, strnlen(ext->code, sizeof ext->code));
    shortCode = LocalLinkAltCode(m.marketId, name.c_str());
    return true;
}

}  // namespace

void TMFrame::WireOrderContract() {
    if (!Entry) return;
    Entry->activeViewContract = [this] {
        TMultiViewChild* pane = ActiveView();
        // Without a view, or with a view that has no contract, the loader gets the same empty
        // handle and so has one case to test.
        if (!pane) return TradeHandle{255, 255, 0xFFFF};
        const STKPTR c = pane->viewAttr.contract.ToStk();
        return c.marketIndex == 255 ? TradeHandle{255, 255, 0xFFFF} : ToHandle(c);
    };
    OrderContractLoader& l = Entry->contractLoader;
    l.sendCode = [](const std::string& name, const std::string& shortCode, double price) {
        LocalLinkSendCode(name.c_str(), shortCode.c_str(), 0, 0, price);
    };
    l.extName = TradeExtNameOf;
    // The settings are asked for at each call, so a change by the user or a login as another
    // account takes effect without wiring again. The values behind the colons apply only while
    // there is no session.
    l.simpleUI = [this] { return Trade ? Trade->Settings().simpleUI : 1; };
    l.syncContract = [this] { return Trade ? Trade->Settings().syncContract : 1; };
    l.defaultPrice = [this] { return Trade ? Trade->Settings().defaultPrice : 0; };
    l.showContractPositions = [this](TradeHandle h) { ShowContractPositions(ToStk(h)); };
    l.grabPriceMode = [] { return ConfigureMgr::GetInstance()->GetInt(kTradingIni, "Option", "GrapPriceMode", 0); };
    // The current view follows: charts show the contract, a board locates it (from the
    // express ticket: ShowOrderContractOnBoard).
    l.syncView = [this](TradeHandle h) { FollowOrderContractInView(ToStk(h), false); };
    l.syncViewFromTicket = [this](TradeHandle h) { FollowOrderContractInView(ToStk(h), true); };
}

// Makes the current view follow the order entry. What happens depends on the kind of the view, and
// a kind that is not listed here stays as it is.
void TMFrame::FollowOrderContractInView(const STKPTR& contract, bool fromTicket) {
    TMultiViewChild* pane = ActiveView();
    if (!pane) return;
    const int kind = pane->viewAttr.kind;
    if (kind == 0x1001 || kind == 0x1002) {
        // The block has to be set before UpdateQuote, which is given it together with the
        // contract. The pane then belongs to the block of the new contract and not to the old
        // one's.
        pane->viewAttr.currentBlock = FindBlockIdOfContract(contract);
        pane->UpdateQuote(1, contract, pane->viewAttr.currentBlock, 0);
    } else if (kind == 0x2001) {
        if (fromTicket) {
            // ShowOrderContractOnBoard takes its contract from this member and not from a
            // parameter, so the member must be set before the call.
            OrderContract = contract;
            ShowOrderContractOnBoard();
        } else if (auto* board = dynamic_cast<TReport*>(pane)) {
            board->Model().LocateContract(contract);
        }
    } else if (kind == 0x2006) {
        // An option T-board shows the option; for anything it does not know the pane turns
        // into a quote board of the contract.
        auto* tboard = dynamic_cast<TReportTStl*>(pane);
        // A true result means the T-board has shown the option itself. Otherwise the new contract
        // is stored in the pane first, because the message below carries only the pane.
        if (tboard && tboard->SetCurrentOption(contract)) return;
        pane->viewAttr.contract = StkRaw::From(contract);
        // The message is sent and not posted, so the pane in LPARAM still exists when it is
        // handled. The pane may be replaced in the process, and nothing here touches it
        // afterwards.
        if (Page) win::SendMessageA(Page->Handle(), UM_SHOW_BOARD, 0, reinterpret_cast<win::LPARAM>(pane));
    }
}

void TMFrame::ShowOrderContractOnBoard() {
    TMultiViewChild* pane = ActiveView();
    auto* board = dynamic_cast<TReport*>(pane);
    if (!board || OrderContract.marketIndex == 255) return;
    OptionsCalculator* options = CalcCenter::GetInstance()->GetOptions();
    // The market of the board's first member stands for the whole board. An empty block gives no
    // market, and the contract is then simply located on the board as it is.
    const BLOCK* shown = board->Model().ShownBlock();
    TMarketData* market =
        shown && shown->memberCount > 0 && shown->members ? FindMarket(shown->members[0].marketIndex) : nullptr;
    if (options && options->IsOption(OrderContract) && market &&
        !market->IsOptionCategory(pane->viewAttr.contract.categoryIndex) && pane->history && Page) {
        // The T-board this pane showed before comes back with the option.
        for (int i = pane->history->GetSize() - 1; i >= 0; --i) {
            if ((*pane->history)[i].kind != 0x2006) continue;
            VIEW_ATTR_15 attr;
            FillDefaultViewAttr(0x2006, attr);
            attr.contract = StkRaw::From(OrderContract);
            Page->ReplaceView(pane, attr, 1, 1, 1);
            return;
        }
    }
    board->Model().LocateContract(OrderContract);
}

// The loader decides which contract the order entry ends up with, and that may be none. The
// frame's copy is therefore read back from the loader and not taken from the argument. extra
// counts only as set or not set and is never read through.
int32_t TMFrame::SetOrderContract(const STKPTR& contract, int flag, void* extra) {
    if (!Entry) return 0;
    const int r = Entry->contractLoader.SetOrderContract(ToHandle(contract), flag != 0, extra != nullptr);
    const TradeHandle now = Entry->contractLoader.orderContract;
    OrderContract = now.market == 255 ? STKPTR() : ToStk(now);
    if (TradeFrame && TradeFrame->View() && TradeFrame->View()->OrderForm) TradeFrame->View()->OrderForm->Sync();
    return r;
}

bool TMFrame::SetOrderContractFromChart(const STKPTR& contract, double price) {
    if (!Entry) return false;
    // The price is passed on with the contract in one call. The frame's copy and the form are then
    // brought up to date as in SetOrderContract, whatever the result.
    const bool r = Entry->contractLoader.SetOrderContractFromChart(ToHandle(contract), price);
    const TradeHandle now = Entry->contractLoader.orderContract;
    OrderContract = now.market == 255 ? STKPTR() : ToStk(now);
    if (TradeFrame && TradeFrame->View() && TradeFrame->View()->OrderForm) TradeFrame->View()->OrderForm->Sync();
    return r;
}

// ---- the trade window's handlers of the key hook ----------------------------------------------

void TMFrame::SyncTradeKeyState() {
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    if (!view) return;
    // The key hook works with these members of the frame, so they are filled from the trade
    // window's controls. They are a snapshot: when the window has changed its state, the method
    // has to run again before the handlers rely on them. Without a view they keep their former
    // values.
    Panel7 = view->Panel7;
    Panel11 = view->Panel11;
    XPTreeView1 = view->XPTreeView1;
    XPComboBox1 = view->XPComboBox1;
    XPEdit5 = view->XPEdit5;
    XPEditSK1 = view->XPEditSK1;
    if (view->OrderForm) {
        Panel12 = view->OrderForm->Panel12;
        OwnerDrawPanel1 = view->OrderForm->OwnerDrawPanel1;
    }
    if (view->ExpressForm) Panel1012 = view->ExpressForm->Panel1012;
    XPButtonCmdMinimize = view->BtnHide;
    XPButton48 = view->XPButton48;
    // The Tag of Panel11 carries the login step to the key handlers, which thus need no access to
    // the session.
    if (Trade) Panel11->Tag = Trade->loginStep;
    TradeLocked = TradeFrame->locked;
    TradeWindowFloating = TradeFrame->floating;
    FloatUIAutoHide = TradeFrame->keys.floatUIAutoHide;
}

void TMFrame::XPButton5Click(TObject*) {
    if (TradeFrame) TradeFrame->XPButton5Click(false);
}

void TMFrame::XPTreeView1Changing(TObject*, vcl::TTreeNode* Node, bool& AllowChange) {
    // Without a trade window AllowChange keeps the value the tree view passed in.
    if (TradeFrame) AllowChange = TradeFrame->XPTreeView1Changing(Node);
}

void TMFrame::XPTreeView1Change(TObject*, vcl::TTreeNode* Node) {
    if (TradeFrame) TradeFrame->XPTreeView1Change(Node);
}

void TMFrame::OnTradeHideClick(TObject*) {
    if (TradeFrame) TradeFrame->OnTradeHideClick();
}

// ---- the order entry's keys and price steps ---------------------------------------------------

namespace {

bool TradeKeysHolds(vcl::TControl* control, win::HWND window) {
    // A null control fails the cast and gives false. Child windows count as held because the focus
    // of a combo box usually sits in its inner edit window. HandleAllocated is asked first, since
    // reading Handle in the VCL would create a missing window.
    auto* w = dynamic_cast<vcl::TWinControl*>(control);
    if (!w || !window || !w->HandleAllocated()) return false;
    return window == w->Handle() || win::IsChild(w->Handle(), window);
}

// The control of a name among a panel's controls, at any depth.
vcl::TControl* TradeKeysFind(vcl::TControl* root, const std::string& name) {
    if (!root) return nullptr;
    // The panel itself is tested before its controls, and the search goes down into each control
    // before moving to the next. The first match is returned, so names have to be unique within a
    // panel.
    if (root->Name == name) return root;
    auto* w = dynamic_cast<vcl::TWinControl*>(root);
    if (!w) return nullptr;
    for (int i = 0; i < w->ControlCount(); ++i)
        if (vcl::TControl* hit = TradeKeysFind(w->Controls(i), name)) return hit;
    return nullptr;
}

// Only a control named here can become the key's focus. A new input of the form must be added to
// this list, or its keys reach OrderEntryKeyAction without a name.
const char* const kTradeKeysSixButton[] = {"ComboBox1",  "XPEdit1",    "XPEdit2",    "ComboBox5",  "XPEdit6",
                                           "XPButton33", "XPButton34", "XPButton37", "XPButton32", "XPButton2",
                                           "XPButton35", "XPButton38", "XPButton39", "XPButton58"};
const char* const kTradeKeysExpress[] = {"ComboBox1001", "ComboBox1002", "XPEdit1001",  "ComboBox1005",
                                         "XPEdit1002",   "XPButton1032", "XPButton1033"};

}  // namespace

// Turns a key pressed in the order form or the express ticket into an action on its controls. A
// key that was used comes back as 0, so the caller does not pass it on; with the focus in neither
// panel, or with an action that leaves it alone, it comes back unchanged.
void TMFrame::OrderEntryKey(win::WPARAM& key, win::HWND focus, bool repeat) {
    vcl::TWinControl* panel = nullptr;
    OrderKeyContext c;
    if (TradeKeysHolds(Panel12, focus)) {
        panel = Panel12;
        c.layout = 1;
    } else if (TradeKeysHolds(Panel1012, focus)) {
        panel = Panel1012;
        c.layout = 0;
    } else {
        return;
    }
    auto find = [panel](const std::string& name) { return TradeKeysFind(panel, name); };
    if (c.layout == 1) {
        // The loop goes on after a hit, so when one named control lies inside another, the one
        // later in the list counts.
        for (const char* n : kTradeKeysSixButton)
            if (TradeKeysHolds(find(n), focus)) c.focus = n;
    } else {
        for (const char* n : kTradeKeysExpress)
            if (TradeKeysHolds(find(n), focus)) c.focus = n;
    }
    vcl::TControl* price = find(c.layout == 1 ? "XPEdit2" : "XPEdit1002");
    // A price box that cannot be found counts as enabled, so only a box that is really disabled
    // takes the price field out of the key order.
    c.priceEnabled = !price || price->Enabled();
    c.shortcuts = c.layout == 1 && Trade && Trade->orderEntryMode == 1;
    c.inButtonArea = TradeKeysHolds(OwnerDrawPanel1, focus);
    if (auto* box = dynamic_cast<vcl::TCustomComboBox*>(find(c.focus))) c.comboIndex = box->ItemIndex();
    const OrderKeyAction a = OrderEntryKeyAction(c, static_cast<unsigned>(key));
    if (a.kind == OrderKeyAction::kLeftAlone) return;
    // The key is used up from here on, even if the target is missing, disabled or cannot take the
    // focus.
    key = 0;
    vcl::TControl* target = find(a.target);
    switch (a.kind) {
        case OrderKeyAction::kFocus:
            if (auto* w = dynamic_cast<vcl::TWinControl*>(target); w && w->CanFocus()) w->SetFocus();
            break;
        case OrderKeyAction::kVolume: {
            auto* updown = dynamic_cast<vcl::TUpDown*>(find(c.layout == 1 ? "UpDown1" : "UpDown1001"));
            if (!target || !updown) break;
            // An empty text counts as 0 and 12x as 12, because strtoll stops at the first
            // character that is no digit. The sum is kept in 64 bits and then limited: a volume of
            // 1 with increment 1, step -1 and minimum 1 gives 0 and is raised to 1 again.
            const long long typed = std::strtoll(target->Text().c_str(), nullptr, 10);
            const long long v = std::min<long long>(
                std::max<long long>(typed + static_cast<long long>(updown->Increment()) * a.step, updown->Min()),
                updown->Max());
            target->SetText(std::to_string(v));
            // The up-down control keeps its own position. If only the text were changed, the next
            // click on its arrows would start from the old number.
            updown->SetPosition(static_cast<short>(v));
            break;
        }
        case OrderKeyAction::kTick: {
            bool allow = true;
            if (c.layout == 1) XPUpDown3ChangingEx(target, allow, a.step, 0);
            else XPUpDown1003ChangingEx(target, allow, a.step, 0);
            break;
        }
        case OrderKeyAction::kPress:
            // The auto-repeat of a held key is no second press.
            if (target && target->Enabled() && !repeat) target->Click();
            break;
        case OrderKeyAction::kSelect:
            if (auto* box = dynamic_cast<vcl::TCustomComboBox*>(target)) {
                // For this action step holds the index of the entry to select and not a direction.
                // Setting the index in code does not raise OnChange in the VCL, so it is called by
                // hand to let the form react as to a choice by the user.
                box->SetItemIndex(a.step);
                if (box->OnChange) box->OnChange(box);
            }
            break;
        default:
            break;
    }
}

// Moves the price in a form's price box one step up or down, using the order contract's tick and
// quote. It leaves the box alone when the order type needs no price, when the code is not in the
// trade table, or when no new price comes out.
void TMFrame::StepOrderEntryPrice(vcl::TWinControl* panel, const char* contractBox, const char* typeBox,
                                  const char* marketWord, const char* priceBox, int direction) {
    SyncOrderContractMirror();
    vcl::TControl* box = TradeKeysFind(panel, priceBox);
    if (!box || !Trade || OrderContract.marketIndex == 255) return;
    vcl::TControl* type = TradeKeysFind(panel, typeBox);
    if (type && type->Text().find(marketWord) != std::string::npos) return;
    vcl::TControl* contractText = TradeKeysFind(panel, contractBox);
    std::string code = contractText ? contractText->Text() : std::string();
    // The box may show the code followed by a name, and only the part before the first blank is
    // looked up. Without a blank find gives npos and substr keeps the whole text. A text that
    // begins with a blank leaves an empty code and ends the step.
    code = code.substr(0, code.find(' '));
    const CContractInfo* contract = code.empty() ? nullptr : Trade->FindTradeContract(code.c_str());
    if (!contract) return;
    TMarketData* market = FindMarket(OrderContract.marketIndex);
    const IDS* ids = market ? market->GetIds(OrderContract.contractIndex) : nullptr;
    const REALDATA* real = GetRealRecord(OrderContract);
    OrderStepQuote q;
    // The quote holds scaled prices: 352000 with a priceScale of 100 is 3520. Dividing by a zero
    // scale is ruled out here. If the quote or the name record is missing, q keeps its initial
    // values and the number of decimals may fall back to 2.
    if (ids && real && ids->priceScale != 0) {
        const double scale = ids->priceScale;
        q.last = calc::ValueOrZero(real->lastPrice) / scale;
        q.limitUp = calc::ValueOrZero(real->limitUp) / scale;
        q.limitDown = calc::ValueOrZero(real->limitDown) / scale;
        q.bid1 = calc::ValueOrZero(real->bid[0].price) / scale;
        q.ask1 = calc::ValueOrZero(real->ask[0].price) / scale;
        q.prevClose = calc::ValueOrZero(real->prevClose) / scale;
    }
    const std::string text =
        StepOrderPrice(box->Text(), direction, contract->PriceTick, ids ? ids->decimals : 2, q);
    if (text.empty()) return;
    // The price box gets the focus first, so the user can go on typing in it after a step made
    // with the arrows.
    if (auto* w = dynamic_cast<vcl::TWinControl*>(box); w && w->CanFocus()) w->SetFocus();
    box->SetText(text);
}

// A ticket's listed code may have moved the order entry's contract without a load.
void TMFrame::SyncOrderContractMirror() {
    if (!Entry) return;
    // Unlike RefreshOrderQuote, which keeps the former contract when the loader has none, this
    // empties the frame's copy. The price steps need that to stop instead of stepping the price of
    // a contract that is no longer chosen.
    const TradeHandle now = Entry->contractLoader.orderContract;
    OrderContract = now.market == 255 ? STKPTR() : ToStk(now);
}

void TMFrame::XPUpDown3ChangingEx(TObject*, bool& AllowChange, int NewValue, int) {
    // The change is refused because the up-down control's own number means nothing here; the price
    // in the box is what moves. Only the sign of NewValue is used: 1 or more steps up, while 0 or
    // less steps down.
    AllowChange = false;
    StepOrderEntryPrice(Panel12, "ComboBox1", "ComboBox5", "市价", "XPEdit2", NewValue > 0 ? 1 : -1);
}

void TMFrame::XPUpDown1003ChangingEx(TObject*, bool& AllowChange, int NewValue, int) {
    // Does the same for the express ticket, but reads and writes the facade's texts instead of the
    // panel's controls. This way it also works while the ticket is hidden.
    AllowChange = false;
    SyncOrderContractMirror();
    // The hidden ticket keeps its texts in the facade (its panel's controls follow them).
    if (!Trade || !TradeWindow || OrderContract.marketIndex == 255 || TradeWindow->Selection("ComboBox1005") == 1) return;
    const CContractInfo* contract = Trade->FindTradeContract(TradeWindow->Text("ComboBox1001").c_str());
    if (!contract) return;
    TMarketData* market = FindMarket(OrderContract.marketIndex);
    const IDS* ids = market ? market->GetIds(OrderContract.contractIndex) : nullptr;
    const REALDATA* real = GetRealRecord(OrderContract);
    OrderStepQuote q;
    if (ids && real && ids->priceScale != 0) {
        const double scale = ids->priceScale;
        q.last = calc::ValueOrZero(real->lastPrice) / scale;
        q.limitUp = calc::ValueOrZero(real->limitUp) / scale;
        q.limitDown = calc::ValueOrZero(real->limitDown) / scale;
        q.bid1 = calc::ValueOrZero(real->bid[0].price) / scale;
        q.ask1 = calc::ValueOrZero(real->ask[0].price) / scale;
        q.prevClose = calc::ValueOrZero(real->prevClose) / scale;
    }
    const std::string text = StepOrderPrice(TradeWindow->Text("XPEdit1002"), NewValue > 0 ? 1 : -1,
                                            contract->PriceTick, ids ? ids->decimals : 2, q);
    // An empty result means no valid step, and the old text stays. The Sync at the end brings the
    // text from the facade to the visible price box, which would otherwise still show the former
    // price.
    if (!text.empty()) TradeWindow->SetText("XPEdit1002", text);
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    if (view && view->ExpressForm) view->ExpressForm->Sync();
}
