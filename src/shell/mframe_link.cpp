// The life of the two server links after the login: a lost link, a kick, the automatic
// re-login with its fail-over to the next server, the resumption after it, the manual connect
// and disconnect; the push notices of the server clock, the forced restart and the quote
// path's alarm and index-panel stages.
#include <algorithm>
#include <cstring>
#include <string>

#include "controls/shellstate.h"
#include "marketdata/dataagent.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/marketclock.h"
#include "marketdata/sbstockdatacenter.h"
#include "network/loginthread.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/reply.h"
#include "network/servermgr.h"
#include "network/dialogs/shellhooks.h"
#include "network/protocol.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/guardedheap.h"
#include "public/filehelpers.h"
#include "public/locks.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "trade/tradesession.h"
#include "views/alarm.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/user.h"

using namespace vcl;

uint32_t LastServerTime = 0;

namespace {

// A link lost within this time of its login counts as lost soon after it.
constexpr uint32_t kLinkQuickLossMs = 60000;
constexpr uint32_t kLinkHoldMaxMs = 60000;

// The sort fields a board sorts by itself; any other asks the server again.
bool LocalSortField(int field) { return field == 0 || field == 1 || field == 9 || field == 30 || field == 31; }

}  // namespace

// ---- arming ---------------------------------------------------------------------------------

int TMFrame::ArmedReconnectCount() {
    const int counter = ConfigureMgr::GetInstance()->GetCachedInt(kServerIni, "Option", "ReconnectCounter", 12);
    return std::max(2, counter);
}

void TMFrame::ArmReconnect() {
    proofPending_ = false;
    unprovenLinks_ = 0;
    ReconnectLeft = ArmedReconnectCount();
    linkUpTick_ = win::GetTickCount();
    if (linkUpTick_ == 0) linkUpTick_ = 1;
}

bool TMFrame::ReconnectJustArmed() { return ReconnectLeft == ArmedReconnectCount(); }

void TMFrame::ShowOffline() {
    LightState = 0;
    LightHint = "未联机";
    if (Panel5) Panel5->Hint = LightHint;
    if (Skin.Panel5) Skin.Panel5->Invalidate();
}

// ---- the clients --------------------------------------------------------------------------------

void TMFrame::DropClients() {
    DropCurrentInfoClient();
    ESock* push = nullptr;
    {
        MyLock lock(CurrentClientsMutex());
        push = push_;
        push_ = nullptr;
        // A client that is no longer current closes without announcing a lost link.
        if (PushClient.load() == push) InstallPushClient(nullptr);
    }
    if (!push) return;
    if (Trade && Trade->journalHandle) Trade->WriteJournal(3072, "1|0|");
    push->Close();
    delete push;
}

bool TMFrame::HasInfoClient() { return InfoClient.load() != nullptr; }
bool TMFrame::HasPushClient() { return push_ != nullptr; }

void TMFrame::SendInfoHeartbeat() {
    if (TNormalClnt* c = InfoClient.load()) c->SendHeartbeat();
    Hub("InfoHeartbeat");
}

void TMFrame::SendPushHeartbeat() {
    if (push_) static_cast<TRealDataClnt*>(push_)->SendHeartbeat();
    Hub("PushHeartbeat");
}

uint32_t TMFrame::PushLastActivity() {
    return push_ ? static_cast<TRealDataClnt*>(push_)->activityTime() : win::GetTickCount();
}

bool TMFrame::PushSlow() { return push_ && static_cast<TRealDataClnt*>(push_)->slowNetwork() != 0; }

void TMFrame::LaunchSpeedTester() {
    if (LoadSvrMgrInterface()) StartSpeedTester();
}

// ---- a lost link ----------------------------------------------------------------------------------

void TMFrame::OnLinkLostMessage(win::WPARAM wParam, win::LPARAM lParam) {
    Hub("LinkLost " + std::to_string(wParam));
    if (loginDialogUp_) {
        // The login dialog's thread is making new clients and logging them in: dropping the
        // installed ones now would delete a client that thread is using. The notice is of the
        // links being replaced; the dialog's end looks at what it left.
        if (wParam == kLinkLostKicked) AccountNoticeRecord::Take(wParam, lParam).reset();
        if (wParam != 1) linkLostDuringLogin_ = true;
        return;
    }
    if (wParam == kLinkLostKicked) {
        // Another login of the same user: both links go and nothing logs in again by itself.
        std::string text = "由于其他同名用户登录，您已被行情服务器断开。  ";
        if (const AccountNoticeRecord::Ptr notice = AccountNoticeRecord::Take(wParam, lParam))
            text.assign(notice->text, strnlen(notice->text, sizeof notice->text));
        DropClients();
        ReconnectLeft = -1;
        proofPending_ = false;
        ShowOffline();
        win::MessageBoxA(Handle(), text.c_str(), "提示", win::MB_TOPMOST | win::MB_ICONEXCLAMATION);
    } else if (wParam == 1) {
        // The automatic attempts ran out: the next server; when there is none to change to,
        // the user decides (the links never stay down without a word).
        ShowOffline();
        unprovenLinks_ = 0;
        if (IsSvrMgrBound() && FailoverLeft > 0 && FailOver()) {
            // one attempt on the new server at the next fifth second
        } else if (win::MessageBoxA(Handle(), "网络故障，与服务器的连接已断开。是否重新连接？  ", "错误",
                                    win::MB_YESNO | win::MB_ICONHAND | win::MB_TOPMOST) == win::IDYES) {
            C1Click(nullptr);
        }
    } else if (wParam == 0) {
        // A link closed: both clients go; an armed count starts the re-login next second,
        // or after a hold when the links keep closing soon after each login.
        DropClients();
        if (proofPending_) {
            // The links of a re-login that never answered: one more failed attempt of the
            // running sequence (it is not armed again). A second one ends it: the server takes
            // logins but sends nothing, and more attempts on it would only keep the board
            // empty without a word. After the connect command, the user is asked at once.
            proofPending_ = false;
            ++unprovenLinks_;
            Hub("UnprovenLinkLost " + std::to_string(unprovenLinks_));
            if (ReconnectLeft < 0) {
                win::PostMessageA(Handle(), UM_LINK_LOST, 1, 0);
            } else if (unprovenLinks_ >= 2 && ReconnectLeft > 0) {
                ReconnectLeft = 0;
            }
        }
        if (linkUpTick_ != 0) {
            const uint32_t now = win::GetTickCount();
            quickLosses_ = IsTickElapsed(linkUpTick_, now, kLinkQuickLossMs) ? 0 : quickLosses_ + 1;
            linkUpTick_ = 0;
            reconnectHoldFrom_ = now;
            reconnectHoldMs_ = 0;
            if (quickLosses_ >= 2) {
                const int shift = std::min(quickLosses_ - 1, 6);
                reconnectHoldMs_ = std::min<uint32_t>(kLinkHoldMaxMs, 1000u << shift);
            }
            if (reconnectHoldMs_) Hub("ReconnectHold " + std::to_string(reconnectHoldMs_));
        }
        ShowOffline();
    }
}

bool TMFrame::FailOver() {
    const SmiFunctionTable& t = GetSmiTable();
    SmiRecord server(t.SMI_CreateRTDataSvrObj, t.SMI_FreeRTDataSvrObj);
    if (!server.data || !t.SMI_QueryCurrentRTDataSvr || t.SMI_QueryCurrentRTDataSvr(server.data) != 0) return false;
    const std::string id = server.Text(smi::kSvrIdOffset, smi::kSvrTextSize);
    Hub("FailOver " + id);
    if (t.SMI_ReportSvrNotUsable) t.SMI_ReportSvrNotUsable(id.c_str(), 1);
    if (t.SMI_ReloadDynData) t.SMI_ReloadDynData();
    if (!t.SMI_ChangeRTDataSvr || t.SMI_ChangeRTDataSvr(id.c_str(), server.data) != 0) return false;
    const std::string next = server.Text(smi::kSvrIdOffset, smi::kSvrTextSize);
    if (next.empty() || next == id) return false;
    ChooseServer(next.c_str());
    ReconnectLeft = 1;
    --FailoverLeft;
    unprovenLinks_ = 0;  // the new server gets its attempt
    return true;
}

// ---- the dead-link watch ----------------------------------------------------------------------

uint32_t TMFrame::LinkTimeoutMs() {
    const int seconds = ConfigureMgr::GetInstance()->GetCachedInt(kServerIni, "Option", "LinkTimeout", 30);
    return static_cast<uint32_t>(std::clamp(seconds, 2, 3600)) * 1000u;
}

void TMFrame::WatchLinks(uint32_t now) {
    // While the login dialog runs, its thread owns the clients.
    if (loginDialogUp_) return;
    const uint32_t bound = LinkTimeoutMs();
    if (TNormalClnt* info = InfoClient.load(); info && info->isAsync() && info->IsOpen()) {
        if (info->HeartbeatUnanswered(now, bound)) {
            Hub("InfoLinkDead");
            info->OnClose(0);  // posts the lost link
        } else if (!info->heartbeatPending() && info->QuietFor(now, bound / 3)) {
            SendInfoHeartbeat();
        }
    }
    const PushWatch push = WatchPush(now, bound);
    if (!push.open) return;
    if (proofPending_) {
        if (!push.expected || push.answers > proofAnswers_) {
            Hub("LinkProven");
            ArmReconnect();
        } else if (IsTickElapsed(proofFrom_, now, ResumeProofMs())) {
            Hub("PushLinkUnproven");
            CloseDeadPushLink();
        }
        return;
    }
    if (push.unanswered) {
        if (push.expected) {
            Hub("PushLinkDead");
            CloseDeadPushLink();
        }
    } else if (!push.pending && push.quiet) {
        SendPushHeartbeat();
    }
}

TMFrame::PushWatch TMFrame::WatchPush(uint32_t now, uint32_t bound) {
    PushWatch w;
    auto* push = static_cast<TRealDataClnt*>(push_);
    if (!push || !push->IsOpen()) return w;
    w.open = true;
    // Expected to answer: it answered keep-alives before, or a market is in its session.
    w.expected = push->keepAliveAnswered();
    for (unsigned i = 0; !w.expected && i < GetMarketCount(); ++i)
        if (const TMarketData* m = GetMarket(i)) w.expected = IsInTradingSession(*m);
    w.unanswered = push->HeartbeatUnanswered(now, bound);
    w.pending = push->heartbeatPending();
    w.quiet = push->FrameQuietFor(now, bound / 3);
    w.answers = push->keepAliveAnswers();
    return w;
}

void TMFrame::CloseDeadPushLink() {
    if (auto* push = static_cast<TRealDataClnt*>(push_)) push->OnClose(0);  // posts the lost link
}

uint32_t TMFrame::ResumeProofMs() { return std::max<uint32_t>(LinkTimeoutMs() / 3, 5000); }

void TMFrame::ChooseServer(const char* serverId) {
    const SmiFunctionTable& t = GetSmiTable();
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    if (t.SMI_CheckIntoRTDataSvr) t.SMI_CheckIntoRTDataSvr(serverId);
    cfg->WriteInt(kServerIni, "Server", "Protocol", GetServerProtocol(serverId));
    if (const int isp = StoreServerGroupSettings(serverId)) ReloadF10Option(isp);
}

int TMFrame::GetServerProtocol(const char* serverId) {
    // As the login dialog decides it.
    return ServerProtocolOf(serverId);
}

// ---- back after a re-login --------------------------------------------------------------------

void TMFrame::ResumeAfterRelogin() {
    Hub("ResumeAfterRelogin");
    if (Trade && Trade->journalHandle) Trade->WriteJournal(3072, "1|1|");
    // The attempts are armed again once the push link answers (the dead-link watch); a
    // keep-alive goes out behind the subscription below.
    for (unsigned i = 0; i < GetMarketCount(); ++i)
        if (TMarketData* m = GetMarket(i)) m->ResetRealData(false);
    ReloadDataAgents(255, 255);
    bool resorted = false;
    if (Page)
        for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
            TMultiViewChild* pane = Page->panes[i];
            const int kind = pane->viewAttr.kind;
            if (kind == kViewBoard) {
                auto* board = dynamic_cast<TReport*>(pane);
                if (board && !LocalSortField(board->Model().SortField())) {
                    // The server's sort reply rebuilds the subscription.
                    board->Model().SortRows(true);
                    resorted = true;
                }
            } else if (kind == kViewTrend || kind == kViewKLine) {
                RefreshChartPane(pane);
            }
        }
    if (!resorted) UpdatePushSubscription(false);
    proofPending_ = true;
    proofFrom_ = win::GetTickCount();
    proofAnswers_ = WatchPush(proofFrom_, LinkTimeoutMs()).answers;
    SendPushHeartbeat();
}

// ---- 连接主站: connect or disconnect by hand ------------------------------------------------------

void TMFrame::C1Click(TObject*) {
    Hub("C1Click");
    if (!HasInfoClient() || !HasPushClient()) {
        DropClients();
        UpdateDateStamp();
        RunLogin(1);
        if (!HasInfoClient() || !HasPushClient()) return;
        if (PushConnectAndLogin(push_)) {
            ResumeAfterRelogin();
            return;
        }
        win::MessageBoxA(Handle(), "连接服务器失败，无法取得即时数据。  ", "网络错误", win::MB_TOPMOST | win::MB_ICONHAND);
        ESock* push = nullptr;
        {
            MyLock lock(CurrentClientsMutex());
            push = push_;
            push_ = nullptr;
            if (PushClient.load() == push) InstallPushClient(nullptr);
        }
        delete push;
        return;
    }
    if (win::MessageBoxA(Handle(), "断开与服务器的连接？  ", "确认",
                         win::MB_TOPMOST | win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES)
        return;
    ReconnectLeft = -1;
    proofPending_ = false;
    DropClients();
    ShowOffline();
}

// ---- push notices -------------------------------------------------------------------------------

void TMFrame::OnServerTime(int minutes) {
    ServerTime = minutes;
    if (Skin.Panel6) Skin.Panel6->Invalidate();
    // The Beijing clock passing from 23 to 0 o'clock re-arms the alarms.
    const int before = (static_cast<int>(LastServerTime) / 60 + 8) % 24;
    const int now = (minutes / 60 + 8) % 24;
    if (before == 23 && now == 0) {
        if (AlarmEngine)
            for (int i = 0; i < AlarmEngine->items.GetSize(); ++i) {
                AlarmEngine->items[i].triggerFlags = 0;
                AlarmEngine->items[i].triggerTime = win::SYSTEMTIME{};
            }
        Hub("AlarmsRearmed");
        UpdatePushSubscription(true);
    }
    LastServerTime = static_cast<uint32_t>(minutes);
}

void TMFrame::OnPushRestart() {
    win::MessageBoxA(Handle(), "因系统重要数据升级，客户端必须立刻重启，点击确定完成重启。", "提示",
                     win::MB_ICONINFORMATION);
    RestartPending = true;
    Quitting = true;
    Close();
}

void TMFrame::CheckAlarms(const STKPTR& contract, const REALDATA* real) {
    if (O1 && O1->Checked() && AlarmEngine && real) AlarmEngine->CheckQuote(contract, *real);
}

void TMFrame::RefreshIndexPanel(const STKPTR& contract) {
    auto* indexes = dynamic_cast<SBStockDataCenter*>(DataCenter::GetInstance()->GetCenter(2));
    if (!indexes || !Skin.Panel2) return;
    for (int i = 0; i < indexes->count; ++i)
        if (const IDS* ids = indexes->GetNameRecord(i); ids && STKPTR(ids).GetKey() == contract.GetKey()) {
            Skin.Panel2->Invalidate();
            return;
        }
}
