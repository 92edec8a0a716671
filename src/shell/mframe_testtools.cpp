// The developer's test tools under 工具: a simulated market opening and a market day back
// through the market chooser, the average-price mode, the K-line buffer switches, the latency
// recorder and the push client's latency log.
#include "controls/shellstate.h"
#include "public/utildata.h"
#include "marketdata/dataagent.h"
#include "marketdata/market.h"
#include "network/pushclient.h"
#include "network/pushlog.h"
#include "public/timerecorder.h"
#include "shell/dialogs/smalldlgs.h"
#include "shell/mframe.h"
#include "win/user.h"

namespace {

// Builds the test menu and handles its items. The handlers mostly set shared state that other code
// acts on later: a market's status or clock, AveragePriceOverride, the two K-line flags, and
// CodeTableFastRearm, which the one-second timer reads. BuildTestToolMenu has to run before the
// handlers, since they read the check marks of the items it creates.
vcl::TMenuItem* TtAdd(vcl::TComponent* owner, vcl::TMenuItem* parent, const char* caption,
                      vcl::TNotifyEvent click = nullptr) {
    auto* item = new vcl::TMenuItem(owner);
    item->SetCaption(caption);
    if (click) item->OnClick = std::move(click);
    parent->Add(item);
    return item;
}

}  // namespace

void TMFrame::BuildTestToolMenu() {
    if (!TestTool) return;
    // Wraps a member function pointer in a notify event bound to this form, so the form has to
    // outlive the menu items.
    auto on = [this](void (TMFrame::*handler)(TObject*)) -> vcl::TNotifyEvent {
        return [this, handler](TObject* s) { (this->*handler)(s); };
    };
    O3 = TtAdd(this, TestTool, "模拟市场开盘(&O)", on(&TMFrame::O3Click));
    N83 = TtAdd(this, TestTool, "均价计算模式");
    N84 = TtAdd(this, N83, "服务端优先(&S)", on(&TMFrame::N84Click));
    N84->SetChecked(true);
    N86 = TtAdd(this, N83, "采用金额(&O)", on(&TMFrame::OnAvgCalcModeClick));
    N87 = TtAdd(this, N83, "累计金额(&A)", on(&TMFrame::OnAvgCalcModeClick));
    N88 = TtAdd(this, N83, "累计笔数(&T)", on(&TMFrame::OnAvgCalcModeClick));
    // The three modes start disabled because the server-first item above starts checked; N84Click
    // enables them.
    for (vcl::TMenuItem* item : {N86, N87, N88}) {
        item->SetRadioItem(true);
        item->SetEnabled(false);
    }
    N86->SetChecked(true);
    TtAdd(this, TestTool, "产生致命错误(&E)");
    KH1 = TtAdd(this, TestTool, "K线根数折半(&H)", on(&TMFrame::KH1Click));
    T2 = TtAdd(this, TestTool, "K线仅历史数据(&K)", on(&TMFrame::T2Click));
    N111 = TtAdd(this, TestTool, "市场时间-1", on(&TMFrame::N111Click));
    T3 = TtAdd(this, TestTool, "程序计时");
    S3 = TtAdd(this, T3, "开始计时(&S)", on(&TMFrame::S3Click));
    T4 = TtAdd(this, T3, "停止计时(&T)", on(&TMFrame::T4Click));
    V2 = TtAdd(this, T3, "保存结果(&V)", on(&TMFrame::V2Click));
    D2 = TtAdd(this, TestTool, "测速数据记录");
    R4 = TtAdd(this, D2, "重新记录(&R)", on(&TMFrame::R4Click));
    V3 = TtAdd(this, D2, "保存结果(&V)", on(&TMFrame::V3Click));
}

// Returns the chosen market index, or -1 when the dialog is not confirmed. ModalDialogOpen is
// raised just while it runs.
int TMFrame::ChooseMarket() {
    TMarketSelectDlg dialog(this);
    ModalDialogOpen = 1;
    const int result = dialog.ShowModal();
    ModalDialogOpen = 0;
    return result == vcl::mrOk ? dialog.result : -1;
}

void TMFrame::O3Click(TObject*) {
    const int m = ChooseMarket();
    if (m < 0) return;
    if (TMarketData* market = GetMarket(static_cast<unsigned>(m))) market->status = 2;
    // The market index sits in the second byte of the parameter: market 3 gives 0x10002 + 0x300 =
    // 0x10302. The message is posted, so it is handled after this method returns.
    win::PostMessageA(Handle(), UM_PUSH_PACKET, 3, static_cast<win::LPARAM>(0x10002 + 256 * m));
    // Makes the next timer re-arm wait 3 seconds for a due market instead of a random time of up
    // to 300.
    CodeTableFastRearm = true;
}

void TMFrame::N111Click(TObject*) {
    const int m = ChooseMarket();
    if (m < 0) return;
    TMarketData* market = GetMarket(static_cast<unsigned>(m));
    if (!market) return;
    // Works on a copy of the clock and hands it back through SetServerTime, so the market takes
    // the earlier day as it would a server's time.
    CDateTime t = market->clock;
    t.PrevDay();
    market->SetServerTime(t);
    CodeTableFastRearm = true;
}

void TMFrame::N84Click(TObject*) {
    N84->SetChecked(!N84->Checked());
    const bool own = !N84->Checked();
    for (vcl::TMenuItem* item : {N86, N87, N88}) item->SetEnabled(own);
    if (!own) {
        AveragePriceOverride = -1;
        return;
    }
    // Picks up the mode still checked from before: 2 for N87, 0 for N88, otherwise 1. While the
    // server-first item is checked the value is -1.
    AveragePriceOverride = N87->Checked() ? 2 : N88->Checked() ? 0 : 1;
}

void TMFrame::OnAvgCalcModeClick(TObject* Sender) {
    if (N84->Checked()) return;
    // Sets all three marks explicitly; the value below must use the same mapping as N84Click.
    for (vcl::TMenuItem* item : {N86, N87, N88}) item->SetChecked(item == Sender);
    AveragePriceOverride = Sender == N87 ? 2 : Sender == N88 ? 0 : 1;
}

void TMFrame::KH1Click(TObject*) {
    KH1->SetChecked(!KH1->Checked());
    g_KLineHalfCount = KH1->Checked();
}

void TMFrame::T2Click(TObject*) {
    T2->SetChecked(!T2->Checked());
    g_KLineHistoryOnly = T2->Checked();
}

void TMFrame::S3Click(TObject*) { TimeRecorder::GetInstance()->Start(); }
void TMFrame::T4Click(TObject*) { TimeRecorder::GetInstance()->Stop(); }
void TMFrame::V2Click(TObject*) { TimeRecorder::GetInstance()->Save(".\\SpeedTest"); }

void TMFrame::R4Click(TObject*) {
    if (HasPushClient()) ClearLatencyLog();
}

void TMFrame::V3Click(TObject*) {
    if (HasPushClient()) WriteLatencyCsv();
}
