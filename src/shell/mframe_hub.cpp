// The hub's rows of the window frame (its size limits and its drawn border), the local link,
// the digit keyboard and the view-attribute reset; the broadcast to the panes; the services the
// quote boards take from the main window.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "analytics/optionsdatacenter.h"
#include "analytics/windows/repttstlform.h"
#include "analytics/windows/optionfilterform.h"
#include "marketdata/blocks.h"
#include "marketdata/codemap.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "network/locallink.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "network/replydata.h"
#include "network/request.h"
#include "shell/mframe.h"
#include "orderpanels/forms/layers.h"
#include "orderentry/orderentry.h"
#include "trade/window/orderareaview.h"
#include "shell/mframe_charts.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "trade/window/orderformview.h"
#include "trend/selstock.h"
#include "trend/view/trendform.h"
#include "views/alarmform.h"
#include "views/editblock.h"
#include "views/mvmain.h"
#include "views/quotefields.h"
#include "vcl/dialogs.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/gdi.h"
#include "win/user.h"

using namespace vcl;

namespace {

// Joins the main window to the parts around it: Windows messages for its size and border, the
// on-screen digit keys, codes from linked programs, and the panes of the page.
// InstallBoardServices hands out callbacks into this window, through which boards, block editors,
// alarms and the option screener reach it; ReleaseBoardServices takes them back and has to run
// while the window still exists. Changes of a block come back through these callbacks and spread
// over BroadcastToViews. New views travel as posted records from PostOpenView to OnPushOpenView.
constexpr unsigned kMframeHubOptionsCentre = 1;

// The window whose services the quote boards use.
TMFrame* g_boardServicesOwner = nullptr;

}  // namespace

// ---- the window frame -------------------------------------------------------------------------

void TMFrame::OnMinMaxInfo(TMessage& Message) {
    auto* info = reinterpret_cast<win::MINMAXINFO*>(Message.LParam);
    Message.Result = 0;
    if (!info) return;
    win::RECT r{};
    win::GetWindowRect(Handle(), &r);
    // The centre, rounded towards minus infinity.
    auto half = [](int sum) { return sum >= 0 ? sum / 2 : -((-sum + 1) / 2); };
    const win::POINT centre{half(r.left + r.right), half(r.top + r.bottom)};
    // A centre that lies on no monitor gives null and falls through to the primary work area
    // below.
    if (win::HMONITOR monitor = win::MonitorFromPoint(centre, win::MONITOR_DEFAULTTONULL)) {
        win::MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (win::GetMonitorInfoA(monitor, &mi) && !(mi.dwFlags & win::MONITORINFOF_PRIMARY)) {
            // Maximised, the window reaches two pixels beyond the work area on each side: a work
            // area of 1920 by 1040 gives a size of 1924 by 1044.
            info->ptMaxPosition = win::POINT{-2, -2};
            info->ptMaxSize = win::POINT{mi.rcWork.right - mi.rcWork.left + 4, mi.rcWork.bottom - mi.rcWork.top + 4};
            return;
        }
    }
    win::RECT work{};
    if (!win::SystemParametersInfoA(win::SPI_GETWORKAREA, 0, &work, 0)) return;
    const int ww = work.right - work.left, wh = work.bottom - work.top;
    if (!WindowPlacedOnce) {
        // Set before SetWindowPlacement, because that call can send this message again and the
        // nested call must not place the window a second time.
        WindowPlacedOnce = true;
        win::WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        // The placement is read first, so the show state is written back as it was; only the flags
        // and the normal rectangle change.
        win::GetWindowPlacement(Handle(), &wp);
        wp.flags = 0;
        // Centres a window of 640 by 460: a work area of 1920 by 1040 at the origin gives left 640
        // and top 290.
        const int left = work.left + (ww - 640) / 2, top = work.top + (wh - 460) / 2;
        wp.rcNormalPosition = win::RECT{left, top, left + 640, top + 460};
        win::SetWindowPlacement(Handle(), &wp);
    }
    info->ptMaxPosition = win::POINT{-2, -2};
    info->ptMaxSize = win::POINT{ww + 4, wh + 4};
    // Until the window has been restored once, it cannot be dragged smaller than the size it was
    // first placed with.
    info->ptMinTrackSize = WindowRestoredOnce ? win::POINT{250, 275} : win::POINT{640, 460};
}

void TMFrame::PaintFrame() {
    win::HDC dc = win::GetWindowDC(Handle());
    if (!dc) return;
    win::RECT r{};
    win::GetWindowRect(Handle(), &r);
    // A window DC has its origin at the window's own corner, so the screen rectangle is moved to
    // 0, 0.
    win::OffsetRect(&r, -r.left, -r.top);
    for (win::COLORREF colour : {Skin.WindowBorderOuterColor, Skin.WindowBorderMiddleColor, Skin.WindowBorderInnerColor}) {
        win::HBRUSH brush = win::CreateSolidBrush(colour);
        win::FrameRect(dc, &r, brush);
        win::DeleteObject(brush);
        // FrameRect draws one pixel wide, so shrinking by one puts the next colour directly
        // inside: 100 by 50 is followed by 98 by 48 and 96 by 46.
        win::InflateRect(&r, -1, -1);
    }
    win::ReleaseDC(Handle(), dc);
}

// ---- the digit keyboard -----------------------------------------------------------------------

void TMFrame::OnSoftKey(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    // Handles two kinds of message: a blur hides the keyboard unless the edit itself still has the
    // focus, and other messages bring a character in the low byte of wParam. The character goes to
    // the end of the text wherever the caret stands, and 8 takes the last byte away.
    TWinControl* target = SoftKeyTarget(lParam);
    if (!target) return;
    if (msg == UM_SOFTKEY_BLUR) {
        if (!target->Focused()) HideSoftKeyboard(lParam);
        return;
    }
    const char ch = static_cast<char>(wParam & 0xFF);
    std::string text = target->Text();
    if (ch == 8) {
        if (text.empty()) return;
        text.pop_back();
    } else {
        // The edit's own limit holds for the keys too.
        auto* edit = dynamic_cast<vcl::TCustomEdit*>(target);
        // A MaxLength of 0 means no limit. Backspace does not come this way, so a full edit can
        // still be shortened.
        if (edit && edit->MaxLength() > 0 && static_cast<int>(text.size()) >= edit->MaxLength()) return;
        text.push_back(ch);
    }
    target->SetText(text);
}

// Only the keyboard's own messages for the image it was shown beside name a target: the edit
// that image serves (its Tag, set with the page).
TWinControl* TMFrame::SoftKeyTarget(win::LPARAM keyboard) {
    if (!SoftKeyLayer || keyboard == 0) return nullptr;
    vcl::TControl* anchor = SoftKeyLayer->Anchor();
    // The value from the message is only compared, not followed, so a late message for an earlier
    // image ends here.
    if (!anchor || keyboard != reinterpret_cast<win::LPARAM>(anchor) || anchor->Tag == 0) return nullptr;
    // The tag is turned back through TObject, so it has to be stored as a TObject pointer for the
    // cast to hold.
    return dynamic_cast<TWinControl*>(reinterpret_cast<vcl::TObject*>(anchor->Tag));
}

void TMFrame::HideSoftKeyboard(win::LPARAM) {
    if (SoftKeyLayer) SoftKeyLayer->SetVisible(false);
}

void TMFrame::PopupSoftKeyboard(TWinControl* control, vcl::TControl* image) {
    if (SoftKeyLayer && control && image) SoftKeyLayer->PopupFor(control, image);
}

void TMFrame::ImageSoftKey2Click(TObject* Sender) {
    auto* image = dynamic_cast<vcl::TControl*>(Sender);
    // The parent of the clicked image is the control to be served; an image without a parent shows
    // no keyboard, since PopupSoftKeyboard refuses a null control.
    if (image) PopupSoftKeyboard(image->Parent(), image);
}

// ---- the local link and the charts' order lines ----------------------------------------------

IDS* TMFrame::FindContractByCode(const char* code) {
    // Tries the markets in their order, and the first match wins. A code of five characters is
    // also tried with a 1 after its second character: SR501 becomes SR1501. In each market the
    // code as given comes first. Null, empty or unknown codes give null.
    if (!code || !*code) return nullptr;
    const size_t n = strnlen(code, 32);
    for (unsigned i = 0; i < GetExtNameMarketCount(); ++i) {
        const unsigned m = GetExtNameMarket(i);
        if (IDS* ids = FindContractByMappedCode(code, m)) return ids;
        if (n == 5) {
            char longer[8];
            std::snprintf(longer, sizeof longer, "%.2s1%.3s", code, code + 2);
            if (IDS* ids = FindContractByMappedCode(longer, m)) return ids;
        }
    }
    return nullptr;
}

void TMFrame::OnLinkedCode(const char* code) {
    if (!Page || !Page->activePane) return;
    IDS* ids = FindContractByCode(code);
    if (!ids) return;
    TMultiViewChild* pane = Page->activePane;
    const STKPTR contract(ids);
    const int kind = pane->viewAttr.kind;
    if (kind == kViewTrend || kind == kViewKLine) {
        // The block is set before the update, which passes it on together with the contract.
        pane->viewAttr.currentBlock = FindBlockIdOfContract(contract);
        pane->UpdateQuote(1, contract, pane->viewAttr.currentBlock, 0);
    } else if (kind == kViewBoard) {
        if (auto* board = dynamic_cast<TReport*>(pane)) board->Model().LocateContract(contract);
    }
}

void TMFrame::OnLocalLinkBusy(int port) {
    Hub("LocalLinkBusy " + std::to_string(port));
    if (port == localLinkBusyTold_) return;
    // Remembered before the box opens: the box handles messages while it stands, and a repeat for
    // the same port must not open a second one.
    localLinkBusyTold_ = port;
    char text[200];
    std::snprintf(text, sizeof text,
                  "本机联动端口 %d 已被其他程序占用，本次运行不能与联动交易程序交换数据。  ", port);
    win::MessageBoxA(Handle(), text, "提示", win::MB_TOPMOST | win::MB_ICONWARNING);
}

void TMFrame::OnLocalLinkList() {
    LocalSubscriptionRecord records[kLocalLinkMaxSubscriptions];
    int count = 0;
    LocalLinkGetSsbList(records, &count);
    for (int i = 0; i < count && i < kLocalLinkMaxSubscriptions; ++i) {
        // Ends the code even if the record fills its field; the last byte is given up for it.
        records[i].code[sizeof records[i].code - 1] = '\0';
        IDS* ids = FindContractByCode(records[i].code);
        if (!ids) continue;
        const STKPTR contract(ids);
        // A contract without a quote record yet is not answered here, but the subscription update
        // after the loop still follows.
        if (const REALDATA* real = GetRealRecord(contract)) LocalLinkSendQuote(contract, *real);
    }
    UpdatePushSubscription(true);
}

void TMFrame::ShowAlarmWindows() { ShowAlarmList(true); }
void TMFrame::RefreshChartOrderLines() {
    Hub("RefreshChartOrderLines");
    RefreshTrendOrderLines(Page);
    RefreshKLineOrderLines(Page);
}
void TMFrame::OnPriceEditExit(win::LPARAM control) {
    // The login panel's password box: its keypad hides unless the focus stayed with it.
    if (TradeFrame && TradeFrame->View()) TradeFrame->View()->PasswordFocusLeft(control);
    // The keyboard form's button group (lParam its 查可开 button): white unless the focus
    // stayed inside.
    if (TradeFrame && TradeFrame->View() && TradeFrame->View()->OrderForm) {
        OrderFormView* form = TradeFrame->View()->OrderForm;
        // Reading Handle() of a control without a window would create one, so HandleAllocated is
        // asked first.
        if (form->XPButton39 && form->XPButton39->HandleAllocated() &&
            control == reinterpret_cast<win::LPARAM>(form->XPButton39->Handle()))
            form->FocusLeftGroup();
    }
}
void TMFrame::OnOrderPanelCaption(win::WPARAM form) {
    // A docked panel to the front: only a panel still registered (the message was posted).
    auto* panel = reinterpret_cast<OrderPanel*>(form);
    // The lookup compares addresses only, so the pointer of a panel closed since the post is not
    // followed.
    if (!panel || !Entry || !Entry->panels.Panels().count(panel)) return;
    TradeWindowView* view = TradeFrame ? TradeFrame->View() : nullptr;
    if (view && view->OrderArea) view->OrderArea->ShowDockedPanel(panel);
}

// ---- display properties ----------------------------------------------------------------------

void TMFrame::ResetViewAttributes() {
    if (!Page) return;
    for (int i = 0; i < Page->panes.GetSize(); ++i) {
        TMultiViewChild* pane = Page->panes[i];
        // The chart and option boards reset theirs when they come; the boards are here.
        if (pane->viewAttr.kind == kViewBoard)
            if (auto* board = dynamic_cast<TReport*>(pane)) board->NormalizeViewAttr();
        if (pane->viewAttr.kind == kViewOptionBoard)
            if (auto* board = dynamic_cast<TReportTStl*>(pane)) board->ReloadUIProperty();
    }
    ResetTrendViewAttributes(Page);
    ResetKLineViewAttrs(Page);
}

// ---- the broadcast to the panes --------------------------------------------------------------

void TMFrame::BroadcastToViews(int code, const STKPTR& contract, int32_t p1, intptr_t p2) {
    // Code 10 reports a changed block, with its id in p1. If the quote strip is on and shows that
    // block, it is laid out again and its subscription renewed, even when there is no page.
    if (code == 10 && Q1->Checked() && StripBlockId == p1) {
        LayoutQuoteStrip(1);
        UpdatePushSubscription(true);
    }
    if (!Page) return;
    for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
        TMultiViewChild* pane = Page->panes[i];
        // Panes that have not started or hold no view yet are skipped.
        if (pane->started && pane->viewAttr.kind != 0) pane->UpdateQuote(code, contract, p1, p2);
    }
}

// ---- what the quote boards take from the main window -----------------------------------------

void TMFrame::InstallBoardServices() {
    // The callbacks keep the address of this window, and the owner noted here lets
    // ReleaseBoardServices tell whether they are still its own.
    g_boardServicesOwner = this;
    ReportServices& s = BoardServices();
    s = ReportServices{};
    s.postOpenView = [](VIEW_ATTR_15* attr) { return PostOpenView(attr); };
    s.infoClientExists = [this] { return HasInfoClient(); };
    s.requestSortData = [](const ReportSortRequest& r) {
        // The client is loaded once and used through this copy, so the test and the call see the
        // same pointer. Without a client the request is dropped.
        TNormalClnt* client = InfoClient.load();
        if (!client) return;
        STKPTR* items = nullptr;
        if (!r.items.empty()) {
            // The client gets a copy of its own, which is not deleted here; the caller's list may
            // go after the call. An empty list is sent as a null pointer, and if memory runs out
            // the request is dropped silently.
            items = new (std::nothrow) STKPTR[r.items.size()];
            if (!items) return;
            std::memcpy(items, r.items.data(), r.items.size() * sizeof(STKPTR));
        }
        client->RequestSortData(r.sequence, r.field, r.countOrBlock, items, ReportRequestTarget(r.requestTag),
                                static_cast<uint16_t>(r.mode));
    };
    s.hasMarketRight = [](unsigned market, unsigned category) { return HasMarketRight(market, category); };
    s.getUnderlying = [](const STKPTR& c) -> const IDS* {
        // If the centre is absent or of another type the cast gives null, and so does the
        // callback.
        auto* options = dynamic_cast<OptionsDataCenter*>(DataCenter::GetInstance()->GetCenter(kMframeHubOptionsCentre));
        return options ? options->GetUnderlying(c) : nullptr;
    };
    s.trendFirst = [this] { return MenuItem94->Checked(); };
    s.broadcast = [this](int code, const STKPTR& c, int p1, int p2) { BroadcastToViews(code, c, p1, p2); };
    // A contract added to a user block through the chooser (the boards' Alt+Z) changes that block.
    SetViewBroadcast([this](int code, const STKPTR& c, int p1) { BroadcastToViews(code, c, p1, 0); });
    s.blockSettings = [this] { MenuItem144Click(nullptr); };
    s.uncheckLinkItem = [this] { N11->SetChecked(false); };
    s.chooseBlock = [] { return ChooseBlock(nullptr, 1, 6, nullptr); };
    // The print dialog of a board's or a chart's 打印 (false: cancelled).
    s.printDialog = [this] {
        vcl::TPrintDialog dialog(this);
        return dialog.Execute();
    };
    InstallBlockEditors();
    BlockEditors().buildUserBlockMenu = [this] { BuildUserBlockMenu(); };
    BlockEditors().blockChanged = [this](int id) { BroadcastToViews(10, STKPTR(0, 0, 0), id, 0); };
    BlockEditors().blockDeleted = [this](int id) {
        // Sent, not posted: the deletion has been dealt with when the hook returns. The handle is
        // tested first, so that no window is created just for this.
        if (HandleAllocated()) win::SendMessageA(Handle(), UM_BLOCK_CHANGED, win::WPARAM(id), 0);
    };
    InstallAlarmWindows();
    AlarmWindows().openSettings = [this] { S1Click(nullptr); };
    AlarmWindows().tickFirst = [this] { return T1 && T1->Checked(); };
    // Above the settings form, which stays on top.
    AlarmWindows().pickContract = [](vcl::TComponent* owner, STKPTR& picked) {
        return RunContractPicker(owner, 0, true, picked);
    };
    SetSortPaneNotifier(RouteReportSortFile);
    SetFastChangeRedraw(RouteReportFastChange);
    OptionBoardServices().gridLines = [this] { return N51 && N51->Checked(); };
    OptionScreenerServices& screener = ScreenerServices();
    screener.quoteClientExists = [this] { return HasInfoClient(); };
    screener.requestSortData = [](uint32_t id, int kind, const std::vector<STKPTR>& list, win::HWND window) {
        TNormalClnt* client = InfoClient.load();
        if (!client || list.empty()) return;
        STKPTR* items = new (std::nothrow) STKPTR[list.size()];
        if (!items) return;
        std::copy(list.begin(), list.end(), items);
        // The count travels in 16 bits, so a list has to stay within 65535 contracts. The array is
        // handed to the client as above.
        client->RequestSortData(id, kind, static_cast<uint16_t>(list.size()), items, window, 2);
    };
    screener.rebuildUserBlockMenu = [this] { BuildUserBlockMenu(); };
    screener.broadcastBlockChanged = [this](int id) { BroadcastToViews(10, STKPTR(), id, 0); };
}

void TMFrame::ReleaseBoardServices() {
    // If another window has installed its callbacks since, they stay; only the owner may clear
    // them.
    if (g_boardServicesOwner != this) return;
    g_boardServicesOwner = nullptr;
    BoardServices() = ReportServices{};
    SetViewBroadcast(nullptr);
    BlockEditors() = BlockEditorHooks{};
    AlarmWindows() = AlarmWindowHooks{};
    SetSortPaneNotifier(nullptr);
    SetFastChangeRedraw(nullptr);
    OptionBoardServices() = OptionBoardServicesT{};
    ScreenerServices() = OptionScreenerServices{};
}

// ---- opening a view through the main window ---------------------------------------------------

bool PostOpenView(VIEW_ATTR_15* attr) {
    // On true the record travels with the message until OnPushOpenView takes it, and the caller
    // must not touch it again. On false the caller still owns it, also when there is no main
    // window.
    if (!attr || !MFrame) return false;
    OpenViewRecord::Ptr record(attr);
    const bool posted = OpenViewRecord::Post(MFrame->Handle(), 0, record);
    (void)record.release();  // a refused post leaves it with the caller
    return posted;
}

// Takes over the posted record, so it is freed on return. The contract is first offered to the
// panes through PushContract; if that does not take it, the active pane is replaced by the new
// view.
void TMFrame::OnPushOpenView(win::WPARAM wParam, win::LPARAM lParam) {
    const OpenViewRecord::Ptr attr = OpenViewRecord::Take(wParam, lParam);
    if (!attr) return;
    // Only a chart or F10 record carries a list; a board's record holds tab ids there.
    const bool paging = attr->kind == kViewTrend || attr->kind == kViewKLine || attr->kind == kViewF10;
    const uint32_t handle = paging ? attr->paging.pagingList : 0;
    bool replaced = false;
    if (Page && !Page->PushContract(*attr, Page->activePane != nullptr) && Page->activePane) {
        // The new view takes the list or the page frees it.
        Page->ReplaceView(Page->activePane, *attr, 1, 1, 1);
        replaced = true;
    }
    // A list no linked pane kept is the hub's to free.
    if (!replaced && handle)
        if (PagingList* list = PagingListFromHandle(handle); list && list->holders < 1) ReleasePagingList(list);
}
