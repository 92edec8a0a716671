#include "shell/mframe.h"

#include <cstring>
#include <new>

#include "analytics/analytics.h"
#include "charts/engineinit.h"
#include "marketdata/dataagent.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/dataio.h"
#include "network/connect_login.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/reply.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "public/utildata.h"
#include "network/sync.h"
#include "public/esock.h"
#include "public/locks.h"
#include "win/user.h"

using namespace vcl;

TMFrame* MFrame = nullptr;

namespace {

// Posted by FormCreate to itself: the start-up has reached the message loop.
constexpr win::UINT kStartupReachedLoop = win::WM_APP + 1;

// The push half of a client pair until the push client exists: a socket object that is
// never connected, so that no live quotes arrive.
class PushStandIn : public ESock {
public:
    void OnRead(int) override {}
    void OnWrite(int) override {}
    void OnOOB(int) override {}
    void OnAccept(int) override {}
    void OnConnect(int) override {}
    void OnClose(int) override { Close(); }
};

void PostFailure(win::HWND window, const char* text, int result) {
    char* copy = nullptr;
    if (text && *text) {
        const size_t n = std::strlen(text);
        copy = new (std::nothrow) char[n + 1];
        if (copy) std::memcpy(copy, text, n + 1);
    }
    if (!window || !win::PostMessageA(window, UM_LOGIN_FAILED, reinterpret_cast<win::WPARAM>(copy), result))
        delete[] copy;
}

// The login dialog until the own control set brings it: a hidden window that presses the
// login button at once with the remembered account and follows the login thread to its end.
struct LoginWaiter {
    bool done = false;
    bool ok = false;
    int result = 0;
    std::string error;
};

const char kLoginClass[] = "ZorqLoginStandIn";

win::LRESULT CALLBACK LoginProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    auto* waiter = reinterpret_cast<LoginWaiter*>(win::GetWindowLongPtrA(h, win::GWLP_USERDATA));
    if (m == win::WM_NCCREATE) {
        auto* cs = reinterpret_cast<win::CREATESTRUCTA*>(l);
        win::SetWindowLongPtrA(h, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(cs->lpCreateParams));
    } else if (waiter && m == UM_LOGIN_COMPLETE) {
        waiter->done = waiter->ok = true;
        return 0;
    } else if (m == UM_LOGIN_FAILED) {
        char* text = reinterpret_cast<char*>(w);
        if (waiter) {
            waiter->done = true;
            waiter->result = static_cast<int>(l);
            if (text) waiter->error = text;
        }
        delete[] text;
        return 0;
    }
    return win::DefWindowProcA(h, m, w, l);
}

}  // namespace

TMFrame::TMFrame(TComponent* AOwner) : TForm(AOwner) {
    MFrame = this;
    SetCaption("澄岳终端");
    OnCreate = [this](TObject* s) { FormCreate(s); };
}

TMFrame::~TMFrame() {
    FreeSkinPictures(Skin);
    if (Timer1) Timer1->SetEnabled(false);
    if (GetLoginShell() == this) SetLoginShell(nullptr);
    DropCurrentInfoClient();
    ESock* push = nullptr;
    {
        MyLock lock(CurrentClientsMutex());
        push = push_;
        push_ = nullptr;
    }
    delete push;
    for (TNormalClnt* c : retired_) delete c;
    for (ESock* p : retiredPush_) delete p;
    DataCenter::ReleaseInstance();
    delete dataIO_;
    dataIO_ = nullptr;
    DestroySocketWindow();
    if (MFrame == this) MFrame = nullptr;
}

win::HWND TMFrame::MainWindow() { return Handle(); }

void TMFrame::FormCreate(TObject*) {
    Skin.form = this;
    ApplyLayout();
    LoadSkin();
    Trace("formula");
    InitChartFormulaEngine();
    Trace("centres");
    InstallOptionsAndBonds();
    Trace("socket window");
    CreateSocketWindow();
    TNormalClnt::SetMainWindow(Handle());
    SetLoginShell(this);
    Trace("login");
    outcome_ = RunLogin();
    if (outcome_ == LoginOutcome::Quit) {
        Trace("quit");
        Application->Terminate();
        return;
    }
    Trace(outcome_ == LoginOutcome::Online ? "online" : "offline");
    if (outcome_ == LoginOutcome::Online) {
        DataCenter::GetInstance()->ReloadAll(nullptr);
        Trace("data centres");
    }
    Timer1 = new TTimer(this);
    Timer1->SetInterval(1000);
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Timer1->SetEnabled(true);
    Trace("timer1");
    Timer3 = new TTimer(this);
    Timer3->SetEnabled(false);
    Timer3->SetInterval(4000);
    SetWindowState(wsMaximized);
    win::PostMessageA(Handle(), kStartupReachedLoop, 0, 0);
    if (OnlineSrvMode == 0) win::PostMessageA(Handle(), UM_STARTUP_DONE, 0, 0);
}

LoginOutcome TMFrame::RunLogin() {
    static bool registered = false;
    if (!registered) {
        win::WNDCLASSA wc{};
        wc.lpfnWndProc = LoginProc;
        wc.lpszClassName = kLoginClass;
        registered = win::RegisterClassA(&wc) != 0;
    }
    LoginWaiter waiter;
    win::HWND dialog = win::CreateWindowExA(0, kLoginClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &waiter);
    if (!dialog) return LoginOutcome::Quit;
    InstallQuoteClientLoadSteps();
    LoginThread thread(dialog, 0);
    if (thread.Start() != 1) {
        win::DestroyWindow(dialog);
        return LoginOutcome::Quit;
    }
    win::MSG msg;
    while (!waiter.done && win::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        win::TranslateMessage(&msg);
        win::DispatchMessageA(&msg);
    }
    thread.Stop();
    win::DestroyWindow(dialog);
    if (!waiter.ok) {
        loginError_ = waiter.error;
        loginResult_ = waiter.result;
        return dataIO_ ? LoginOutcome::Offline : LoginOutcome::Quit;
    }
    return LoginOutcome::Online;
}

int TMFrame::ConnectInfoServer(win::HWND loginWindow, uint8_t reloginMode) {
    reloginMode_ = reloginMode;
    DropCurrentInfoClient();
    TNormalClnt* client = new (std::nothrow) TNormalClnt;
    if (!client) {
        PostFailure(loginWindow, "系统初始化失败", 1);
        return 1;
    }
    InstallInfoClient(client);
    int result = LoginToServer(*client, loginWindow);
    if (result != 0) {
        PostFailure(loginWindow, client->errorText(), result);
        DropCurrentInfoClient();
        return result;
    }
    if (loginWindow) win::PostMessageA(loginWindow, UM_LOGIN_CONNECTED, 0, 0);
    if (reloginMode) {
        DownloadNameTableHeads(*client, true);
        return 0;
    }
    if (loginWindow) win::PostMessageA(loginWindow, win::WM_USER + 1707, 0, 0);
    result = SyncSystemData(*client, loginWindow);
    if (result != 0) {
        PostFailure(loginWindow, client->errorText(), result);
        DropCurrentInfoClient();
        return result;
    }
    return 0;
}

bool TMFrame::StartDataClients(win::HWND loginWindow) {
    if (!reloginMode_) {
        delete dataIO_;
        dataIO_ = new (std::nothrow) TDataIO(loginWindow);
        if (!dataIO_ || g_DataLoadStatus.load() != 0 || !InfoClient.load()) return false;
    }
    ESock* old = nullptr;
    {
        MyLock lock(CurrentClientsMutex());
        old = push_;
        push_ = nullptr;
    }
    if (old) old->Close();
    delete old;
    ESock* push = CreatePushClient();
    if (!push) return false;
    {
        MyLock lock(CurrentClientsMutex());
        push_ = push;
    }
    if (TNormalClnt* info = InfoClient.load()) info->AsyncSelect();
    return true;
}

ESock* TMFrame::CurrentPushClient() { return push_; }

ESock* TMFrame::CreatePushClient() { return new (std::nothrow) PushStandIn; }

bool TMFrame::PushConnectAndLogin(ESock*) { return true; }

void TMFrame::InstallClients(TNormalClnt* infoClient, ESock* pushClient) {
    // Called under CurrentClientsMutex by the re-login thread.
    TNormalClnt* oldInfo = InfoClient.load();
    ESock* oldPush = push_;
    push_ = pushClient;
    InstallInfoClient(infoClient);
    retired_.push_back(oldInfo);
    retiredPush_.push_back(oldPush);
}

void TMFrame::Timer1Timer(TObject*) {
    ++ticks_;
    if (startupDone_ && onStarted) {
        std::function<void()> once = std::move(onStarted);
        onStarted = nullptr;
        once();
    }
}

void TMFrame::WndProc(TMessage& Message) {
    switch (Message.Msg) {
        case kStartupReachedLoop: OnStartupDone(); return;
        case UM_STARTUP_DONE:
            if (Message.WParam == 0) N64Click(nullptr);
            else if (Message.WParam == 1) ToolButton17Click(nullptr);
            return;
        case UM_INFO_DATA: OnInfoData(Message.WParam, Message.LParam); return;
        case UM_INFO_EVENT: OnInfoEvent(Message.WParam, Message.LParam); return;
        case UM_LINK_LOST: OnLinkLost(Message.WParam, Message.LParam); return;
        case UM_PUSH_PACKET: return;  // no push client yet: nothing is sent
        case UM_INFO_NOTICE:
            if (TNormalClnt* client = InfoClient.load())
                win::MessageBoxA(Handle(), client->errorText(), "提示", win::MB_TOPMOST | win::MB_ICONINFORMATION);
            return;
        case win::WM_USER + 1532:
            win::MessageBoxA(Handle(), "叠加品种后时间轴大于1天，无法完成叠加。", "错误", win::MB_TOPMOST | win::MB_ICONHAND);
            return;
        case win::WM_USER + 1602: UpdatePushSubscription(Message.WParam == 0); return;
        case UM_LOGIN_CONNECTED:
            if (Timer3) Timer3->SetEnabled(false);
            ResumeAfterRelogin();
            return;
        default: break;
    }
    TForm::WndProc(Message);
}

void TMFrame::OnStartupDone() {
    if (startupDone_) return;
    startupDone_ = true;
    Trace("started");
}

void TMFrame::OnInfoData(win::WPARAM wParam, win::LPARAM lParam) {
    const unsigned kind = win::HIWORD(wParam);
    const unsigned w = win::LOWORD(wParam);
    const uint32_t handle = static_cast<uint32_t>(lParam);
    const STKPTR contract(static_cast<unsigned char>(handle & 0xFF), static_cast<unsigned char>((handle >> 8) & 0xFF),
                          static_cast<unsigned short>(handle >> 16));
    switch (kind) {
        case 10: NotifyAgentsHistory(contract, 3, 0, static_cast<int>(w), false); break;
        case 11: NotifyAgentsHistory(contract, 2, 0, static_cast<int>(w), false); break;
        case 12: {
            uint8_t k = 7;
            uint32_t period = 1;
            switch (w & 0xFF) {
                case 1: k = 6, period = 1; break;
                case 4: k = 6, period = 5; break;
                case 7: k = 6, period = 60; break;
                default: break;
            }
            NotifyAgentsHistory(contract, k, period, static_cast<int>(w >> 8), false);
            break;
        }
        case 20: NotifyAgentsHistory(contract, 1, 0, static_cast<int>(w & 0xFF), (w >> 8) != 0); break;
        case 51: {
            const int market = static_cast<int>(w & 0xFF);
            ++codeTableLoads_;
            ReloadStatusIndexes(market);
            OnCodeTableLoaded(market);
            RebuildTradeContracts(market);
            break;
        }
        case 120:
            if (w >= 1 && w <= 3) OnServerMessages(static_cast<int>(w));
            break;
        default: break;  // 18 and 31 go to chart panes (none yet); other kinds are not ours
    }
}

void TMFrame::OnInfoEvent(win::WPARAM wParam, win::LPARAM lParam) {
    const unsigned event = win::LOWORD(wParam);
    if (event == 1) {
        // The range record is the hub's once posted; its request is not sent by this window yet.
        Hub("CodeTableRange " + std::to_string(win::HIWORD(wParam)));
        GuardedFree(reinterpret_cast<void*>(lParam));
    } else if (event == 4) {
        std::string text = ConfigureMgr::GetInstance()->GetString(
            4, "Message", "MKInfoChanged", "关键数据已更新，请关闭客户端重新运行。\r\n否则可能无法显示正确的行情数据！");
        for (size_t at = text.find("^p"); at != std::string::npos; at = text.find("^p", at + 2)) text.replace(at, 2, "\r\n");
        win::MessageBoxA(Handle(), text.c_str(), "注意", win::MB_ICONEXCLAMATION);
    }
}

void TMFrame::OnLinkLost(win::WPARAM wParam, win::LPARAM lParam) {
    ++linkLost_;
    Hub("LinkLost " + std::to_string(wParam));
    // The account notice copy is the hub's on every path.
    if (wParam == kLinkLostKicked && lParam) GuardedFree(reinterpret_cast<void*>(lParam));
}

void TMFrame::ReloadStatusIndexes(int market) { Hub("ReloadStatusIndexes " + std::to_string(market)); }
void TMFrame::OnCodeTableLoaded(int market) { Hub("OnCodeTableLoaded " + std::to_string(market)); }
void TMFrame::RebuildTradeContracts(int market) { Hub("RebuildTradeContracts " + std::to_string(market)); }
void TMFrame::UpdatePushSubscription(bool incremental) {
    Hub(std::string("UpdatePushSubscription ") + (incremental ? "1" : "0"));
}
void TMFrame::ResumeAfterRelogin() { Hub("ResumeAfterRelogin"); }
void TMFrame::N64Click(TObject*) { Hub("N64Click"); }
void TMFrame::ToolButton17Click(TObject*) { Hub("ToolButton17Click"); }
void TMFrame::OnServerMessages(int which) { Hub("OnServerMessages " + std::to_string(which)); }
