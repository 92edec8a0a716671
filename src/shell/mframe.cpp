/*
 * Runs the terminal's main window: it builds the menus and bars, logs in, creates the page of
 * views, and passes data from the server links to the panes, alarms and order code. The
 * constructor builds the controls, FormCreate does the settings and login, and FormShow creates
 * the page; after that WndProc is the hub through which posted notices reach their handlers. The
 * information client and the push client are replaced at login and re-login, with their pointers
 * swapped under CurrentClientsMutex. Code that runs before FormShow must expect Page to be null.
 * Several posted messages carry records by pointer, so closing must drain the queue as well as
 * stop the threads.
 */
#include "shell/mframe.h"
#include "orderpanels/forms/layers.h"
#include "analytics/windows/repttstlform.h"
#include "analytics/windows/optionfilterform.h"
#include "controls/shelldialogs.h"
#include "controls/tooltip.h"
#include "shell/mframe_charts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "analytics/analytics.h"
#include "analytics/calccenter.h"
#include "charts/engineinit.h"
#include "charts/view/drawview.h"
#include "controls/msgboxlib.h"
#include "marketdata/dataagent.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/marketclock.h"
#include "marketdata/dataio.h"
#include "network/codetablereply.h"
#include "network/connect_login.h"
#include "network/locallink.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/noticerecords.h"
#include "network/login.h"
#include "network/pushclient.h"
#include "marketdata/sbstockdatacenter.h"
#include "network/reply.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/refermgr.h"
#include "public/guardedheap.h"
#include "public/utildata.h"
#include "network/sync.h"
#include "public/esock.h"
#include "public/locks.h"
#include "public/timerecorder.h"
#include "marketdata/blocks.h"
#include "network/relogin.h"
#include "public/gbktext.h"
#include "views/quotesources.h"
#include "views/alarm.h"
#include "views/mvmain.h"
#include "views/pagelist.h"
#include "views/alarmform.h"
#include "views/info/intesort.h"
#include "views/info/newsform.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "plat/shell_launcher.h"
#include "shell/openurl.h"
#include "win/gdi.h"
#include "win/profile.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "win/user.h"

using namespace vcl;

// The constructor sets this as its first step, so the code it calls can already reach the form.
// The destructor clears it only if it still points to the form being destroyed.
TMFrame* MFrame = nullptr;

bool WindowPlacedOnce = false;
// WndProc sets this once a WM_SYSCOMMAND with SC_RESTORE has been processed. PlaceWindow sends
// that command itself, so putting the window at its stored place counts as a restore too.
bool WindowRestoredOnce = false;

namespace {

// Posted by FormCreate to itself: the start-up has reached the message loop.
constexpr win::UINT kStartupReachedLoop = win::WM_APP + 1;

// Null and empty texts both reach Make as null, so a client that failed without a message takes
// the same path as one without any text. The numeric result travels beside the record.
void PostFailure(win::HWND window, const char* text, int result) {
    LoginFailureRecord::Post(window, static_cast<uintptr_t>(result), LoginFailureRecord::Make(text && *text ? text : nullptr));
}

}  // namespace

// Builds what must exist before the form's events fire; settings, login and the page wait for
// FormCreate and FormShow. The menu comes before UpdateHotKeyCaptions and ReadSettings because
// ReadSettings ticks menu items without a null check.
TMFrame::TMFrame(TComponent* AOwner) : TForm(AOwner) {
    MFrame = this;
    // The window carries the application's title (the host window shows it).
    SetCaption(Application && !Application->Title().empty() ? Application->Title().c_str() : "澄岳终端");
    SetFormStyle(fsMDIForm);
    // No system caption or frame: the menu bar is the title bar, the hub draws the frame.
    SetBorderStyle(bsNone);
    BuildMainMenu();
    CreateShellBars();
    Timer2 = new TTimer(this);
    Timer2->SetInterval(30);
    Timer2->OnTimer = [this](TObject* s) { Timer2Timer(s); };
    Timer3 = new TTimer(this);
    // Timer3 paces re-login attempts. It stays off until StartReLoginAttempt enables it, and
    // OnReloginConnected switches it off again once a new client pair is installed.
    Timer3->SetEnabled(false);
    Timer3->SetInterval(4000);
    Timer3->OnTimer = [this](TObject* s) { Timer3Timer(s); };
    UpdateHotKeyCaptions();
    SetPageMainWindow(this);
    InstallChartMainWindow(this);
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnCloseQuery = [this](TObject* s, bool& can) { FormCloseQuery(s, can); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    InstallBoardServices();
    InstallSettingsDialogs();
    CreateTradeSession();
    InstallTradeSettingsDialog();
}

// Teardown goes from the outside in: close if that has not happened, free the skin, trade session
// and bars, stop the timers and the re-login thread, drain the queue, unregister the window, and
// last delete the retired clients.
TMFrame::~TMFrame() {
    SetFormulaNoticeWindow(nullptr);
    // A window destroyed without closing (a failed start, a test) still takes its clients
    // and page down in the shutdown's order.
    if (!closed_) {
        TCloseAction action = caFree;
        FormClose(nullptr, action);
    }
    FreeSkinPictures(Skin);
    FreeTradeSession();
    delete MenuBar;
    MenuBar = nullptr;
    delete ToolTip;
    ToolTip = nullptr;
    // The settings opener runs on this window.
    ShellDialogs().displaySettings = nullptr;
    ShellDialogs().chartDisplaySettings = nullptr;
    Skin.menuBar = nullptr;
    ReleaseBoardServices();
    if (Timer2) Timer2->SetEnabled(false);
    if (Timer3) Timer3->SetEnabled(false);
    // The re-login thread must be stopped before the queue is drained below; a thread still
    // running could post another record after its message type had been emptied.
    DropReLogin();
    // Notices still queued for the window give their records back with it.
    win::MSG queued;
    // Passing the same message as lower and upper bound makes PeekMessage remove that type alone,
    // and the inner loop repeats until none is left. HandleAllocated is asked first because a VCL
    // control creates its window when Handle() is called, which must not happen during
    // destruction.
    for (const win::UINT msg : kRecordNoticeMessages)
        while (HandleAllocated() && win::PeekMessageA(&queued, Handle(), msg, msg, win::PM_REMOVE))
            ReleaseNoticeRecord(queued);
    // The registrations are compared before they are cleared, so a window that has registered
    // itself in the meantime keeps its place.
    if (GetLoginShell() == this) SetLoginShell(nullptr);
    if (GetPageMainWindow() == this) SetPageMainWindow(nullptr);
    RemoveChartMainWindow(this);
    // These are the clients InstallClients replaced. Their pointers may be null when there was
    // nothing to replace, which delete accepts.
    for (TNormalClnt* c : retired_) delete c;
    for (ESock* p : retiredPush_) delete p;
    retired_.clear();
    retiredPush_.clear();
    if (MFrame == this) MFrame = nullptr;
}

void TMFrame::CreateParams(TCreateParams& Params) { TForm::CreateParams(Params); }


win::HWND TMFrame::MainWindow() { return Handle(); }

void TMFrame::LoadSkin() {
    Skin.pageWindow = Page;
    LoadSkinFolder(Skin);
}

// The order of the start-up matters: layout, skin, formula engine and calculators come first, then
// the login, then everything that reads the loaded markets, such as alarms, blocks and menus. A
// login that ends in Quit leaves early, so Timer1, the application hooks and the window settings
// are never set up on that path.
void TMFrame::FormCreate(TObject*) {
    Skin.form = this;
    ApplyLayout();
    LoadSkin();
    Trace("formula");
    InitChartFormulaEngine();
    SetFormulaNoticeWindow(Handle());
    if (BindServerManager()) Trace("server manager");
    // The setting defaults to 1, so an installation without the key launches the updater at start.
    if (ConfigureMgr::GetInstance()->GetInt(kSettingIni, "LiveUpdate", "CheckUpdateOnStart", 1) != 0)
        LaunchUpdater("-AutoStartup");
    Trace("centres");
    // The calculator centre with its common calculator before the login (the login thread
    // adds the option and bond calculators), and the quote fields of options and bonds
    // (intrinsic value, leverage, yields, net basis ...) computed through it.
    CalcCenter::GetInstance()->GetCommon();
    InstallOptionsAndBonds();
    InstallCalcQuoteFieldSources();
    LoadPageList();
    Trace("page list");
    ZEZadAriRo_Initialize("..\\cfg\\ZEZadAriRo.xml", UserFolder);
    StartTradeWindow();
    if (!SoftKeyLayer) SoftKeyLayer = new TSoftKeyLayer(this);
    CycleQuotes = false;
    MenuItem94->SetChecked(true);
    LoadRefreshIntervals();
    Page = nullptr;
    ApplyOnlineServiceItem();
    BuildHelpMenu();
    Trace("socket window");
    CreateSocketWindow();
    // The client class and the login shell get this window before RunLogin, since the login needs
    // a window to report to and the shell whose clients it starts.
    TNormalClnt::SetMainWindow(Handle());
    SetLoginShell(this);
    Trace("login");
    outcome_ = RunLogin();
    if (outcome_ == LoginOutcome::Quit) {
        Trace("quit");
        // Quitting is set before Terminate because Terminate only asks the message loop to end;
        // the form may still be shown, and FormShow checks this flag so as not to build a page.
        Quitting = true;
        Application->Terminate();
        return;
    }
    Trace(outcome_ == LoginOutcome::Online ? "online" : "offline");
    // The alarm engine (its items from ALARM.SET), its sound thread and its windows: after the
    // login, so that the stored items find their contracts in the markets it loaded.
    if (!AlarmEngine) AlarmEngine = new TAlarm;
    // The window handle is stored before the sound thread starts, so the thread never sees the
    // engine without it.
    AlarmEngine->mainWindow = Handle();
    AlarmEngine->StartSoundThread();
    InstallAlarmWindows();
    // The blocks of the market files, blocks.ini, the user markets and the deliverable bonds:
    // the page's boards take their tabs and rows from them.
    if (!BlockGroup) BlockGroup = new TBlockGroup;
    BuildTradingMenu();
    BuildBlockMenu();
    BuildUserBlockMenu();
    ShowToolGroup(0, false);
    ShowToolGroup(2, false);
    ShowToolGroup(3, false);
    BuildPageMenu(-1);
    Application->OnMessage = [this](win::MSG& m, bool& handled) { OnAppMessage(m, handled); };
    Timer1 = new TTimer(this);
    Timer1->SetInterval(1000);
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Timer1->SetEnabled(true);
    Application->OnHint = [this](TObject* s) { OnAppHint(s); };
    Trace("timer1");
    // Only a push link that has also logged in arms the reconnect and resets the real-time data of
    // the markets. Without one the start-up goes on, which is how an offline session gets its
    // menus and settings.
    if (HasPushClient() && PushConnectAndLogin(push_)) {
        ArmReconnect();
        for (unsigned i = 0; i < GetMarketCount(); ++i)
            if (TMarketData* m = GetMarket(i)) m->ResetRealData(false);
        Trace("push link");
    }
    CheckIntoServerInUse();
    BuildSchemeMenus();
    BuildWebMenu();
    CreateMenuBar();
    StartCompanions();
    LoadWindowSettings();
    Trace("settings");
    // Posted rather than sent, so OnStartupDone runs when the message loop fetches it, after
    // FormCreate has returned. The second message carries wParam 0, which WndProc turns into
    // N64Click.
    win::PostMessageA(Handle(), kStartupReachedLoop, 0, 0);
    if (OnlineSrvMode == 0) win::PostMessageA(Handle(), UM_STARTUP_DONE, 0, 0);
}

// The messenger program with this window's handle, and the user's web page of the system
// copy of usersetting.ini [UserInfo] UserWeb; neither reports anything when it cannot start.
void TMFrame::StartCompanions() {
    // Cutting the handle to 32 bits loses nothing, because Windows keeps window handles within 32
    // significant bits even in 64-bit processes. The other program can therefore take it as a
    // decimal argument.
    const unsigned handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(Handle()));
    // Closing the returned handle gives up only this process's reference; the started program
    // keeps running.
    if (win::HANDLE h = plat::SpawnProcess(".\\ZorqMsgr.dll", {std::to_string(handle)}, nullptr)) win::CloseHandle(h);
    char page[512] = {};
    win::GetPrivateProfileStringA("UserInfo", "UserWeb", "", page, sizeof page, "..\\cfg\\usersetting.ini");
    if (page[0]) OpenURL(Handle(), page);
}

// The window starts maximised, and PlaceWindow changes that only when a usable position is stored.
// settingsRead_ is set last, so it is true only after both the settings and the position have been
// applied.
void TMFrame::LoadWindowSettings() {
    SetWindowState(wsMaximized);
    ReadSettings();
    PlaceWindow();
    settingsRead_ = true;
}

// Copies the stored settings into the menu ticks first and then drives the bars from those ticks,
// so menu and window cannot disagree at the start. The defaults given here decide what a new user
// sees: tool bar, status bar and page saving on, grid lines and quote strip off.
void TMFrame::ReadSettings() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    BrandText = cfg->GetString(kUserSettingIni, "AppTitle", "Title1", "zorq");
    SizeLightPanel(Skin, BrandText);
    T1->SetChecked(cfg->GetInt(kSettingIni, "Parameter", "TickFirst", 1) != 0);
    MenuItem94->SetChecked(cfg->GetInt(kSettingIni, "Parameter", "TrendFirst", 1) != 0);
    N51->SetChecked(cfg->GetInt(kSettingIni, "Parameter", "ReportGridding", 0) != 0);
    MenuItem100->SetChecked(cfg->GetInt(kSettingIni, "Parameter", "ToolBar", 1) != 0);
    MenuItem103->SetChecked(cfg->GetInt(kSettingIni, "Parameter", "StatusBar", 1) != 0);
    if (N5) N5->SetChecked(MenuItem100->Checked());
    if (N6) N6->SetChecked(MenuItem103->Checked());
    if (ToolBar1) ToolBar1->SetVisible(MenuItem100->Checked());
    if (StatusBar) StatusBar->SetVisible(MenuItem103->Checked());
    N17->SetChecked(cfg->GetInt(kSettingIni, "Parameter", "AutoSavePage", 1) != 0);
    // The trade window item shows only with a trader library bound; it starts ticked when
    // Directbysell is 0, so that the trade button's press below leaves the window open exactly
    // when Directbysell is set.
    const bool traderBound = GetTraderApi().TradeInitialize != nullptr;
    N37->SetChecked(traderBound && cfg->GetInt(kSettingIni, "Parameter", "Directbysell", 1) == 0);
    N37->SetVisible(traderBound);
    N61->SetVisible(traderBound);
    // The menu stays visible while it holds more than two items, or while the trade window item is
    // shown. N37's visibility must therefore be set first.
    MenuItem142->SetVisible(MenuItem142->Count() > 2 || N37->Visible());
    RelayoutMenuBar();
    // The trade window opens from the message loop, after the rest of the settings are read. The
    // handler checks for the trader library again, so posting without one does nothing.
    win::PostMessageA(Handle(), UM_OPEN_TRADE, 0, 0);
    Q1->SetChecked(cfg->GetInt(kSettingIni, "Parameter", "QuoteBoard", 0) != 0);
    // At least one column is kept: a stored 0 or -3 becomes 1, and a missing value gives 2.
    QuoteColumns = std::max(1, static_cast<int>(cfg->GetInt(kSettingIni, "Parameter", "QuoteCol", 2)));
    std::string block = cfg->GetString(kSettingIni, "Parameter", "QuoteBlock", "");
    block.resize(GbkCutLength(block, 511));
    StripBlock = block.empty() ? nullptr : FindBlockByName(block.c_str());
    // An id of -1 stands for no block. OnBlockChanged compares it with a 16-bit block number,
    // between 0 and 65535, so -1 can match none.
    StripBlockId = StripBlock ? StripBlock->id : -1;
    MeasureQuoteStrip();
    LayoutQuoteStrip(1);
    ShowQuoteStrip(Q1->Checked());
    // The quote board's selected row (defui.ini [UI]).
    SelectedRowStyle = cfg->GetInt(kDefUiIni, "UI", "SelectedRowParam", 1);
    SelectedRowZoom = cfg->GetInt(kDefUiIni, "UI", "BSZoom2", 0);
    // Any zoom above 0 doubles the row height; the factor does not grow with the setting. Both 1
    // and 5 give 2.0, and 0 gives 1.0.
    SelectedRowHeightFactor = SelectedRowZoom > 0 ? 2.0f : 1.0f;
}

// Restores the stored "state,left,top,width,height". "0,100,50,1200,800" gives the rectangle from
// 100,50 to 1300,850. A text that is empty, starts with 1 or 2, or has fewer than five numbers
// leaves the window maximised.
void TMFrame::PlaceWindow() {
    std::string pos = ConfigureMgr::GetInstance()->GetString(kSettingIni, "Parameter", "WndPos", "");
    pos.resize(GbkCutLength(pos, 511));
    if (pos.empty() || pos[0] == '1' || pos[0] == '2') return;
    int state = 0, left = 0, top = 0, width = 0, height = 0;
    if (std::sscanf(pos.c_str(), "%d,%d,%d,%d,%d", &state, &left, &top, &width, &height) != 5) return;
    const win::RECT r{left, top, left + width, top + height};
    // With MONITOR_DEFAULTTONULL the call returns null when the rectangle touches no monitor, for
    // instance after a second screen was unplugged; the window would otherwise open out of sight.
    // Sizes under 250 by 275 are refused too.
    if (!win::MonitorFromRect(&r, win::MONITOR_DEFAULTTONULL) || width < 250 || height < 275) return;
    // Sent, not posted, so the window has left the maximised state before SetWindowPos gives it
    // the stored size.
    win::SendMessageA(Handle(), win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
    // The form is not shown yet: its own state must say normal too, or showing maximises it.
    SetWindowState(wsNormal);
    win::SetWindowPos(Handle(), nullptr, left, top, width, height,
                      win::SWP_NOZORDER | win::SWP_NOACTIVATE | win::SWP_SHOWWINDOW | win::SWP_NOOWNERZORDER);
}

// Runs its body once: a later show finds Page set and returns. The view kinds are registered
// before the page is created because the page builds its default view from them. The request for
// server messages is posted, so it goes out after the page exists.
void TMFrame::FormShow(TObject*) {
    if (Quitting || Page) return;
    RegisterReportViews();  // the board is the page's default view
    RegisterInfoViews();
    RegisterOptionViews();
    RegisterOptionScreener();
    RegisterShellChartViews();
    RegisterShellTrendViews(Handle());
    InstallChartOrderServices(this);
    Page = new TMultiViewMain(this, 0, nullptr);
    BindPageList();
    win::PostMessageA(Handle(), UM_REQUEST_MESSAGES, 0, 0);
}


// Connects and logs in a new information client, returning 0 or the failing step's code. A first
// login (reloginMode 0) also checks for an update and loads the system data, while a re-login
// fetches the market clocks and stops there. Each failure posts a notice to the login window and
// leaves no half-connected client installed.
int TMFrame::ConnectInfoServer(win::HWND loginWindow, uint8_t reloginMode) {
    // Kept because StartDataClients, which gets no mode of its own, uses it to decide whether the
    // data centres are loaded again.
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
        // The failure must be posted before the client is dropped: errorText() belongs to the
        // client, and the record is made from it here.
        PostFailure(loginWindow, client->errorText(), result);
        DropCurrentInfoClient();
        return result;
    }
    if (loginWindow) win::PostMessageA(loginWindow, UM_LOGIN_CONNECTED, 0, 0);
    // The version check of a first login: the silent updater starts for a newer version.
    if (!reloginMode && ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "EnableUpdate", 1) > 0) {
        if (loginWindow) win::PostMessageA(loginWindow, win::WM_USER + 1706, 0, 0);
        // The result only informs the login window, and only for 1 and 2; the login continues
        // whatever the check returns.
        const int update = CheckLiveUpdate(*client);
        if (loginWindow && (update == 1 || update == 2))
            win::PostMessageA(loginWindow, win::WM_USER + 1706, static_cast<win::WPARAM>(update), 0);
    }
    if (reloginMode) {
        DownloadNameTableHeads(*client, false);  // the markets' clocks only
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

// Prepares what follows a successful information login. A first login rebuilds the data store and
// the reference centres; a re-login keeps them. Both then replace the push client, which is only
// created here; connecting and logging it in is PushConnectAndLogin's work.
bool TMFrame::StartDataClients(win::HWND loginWindow) {
    if (!reloginMode_) {
        delete dataIO_;
        dataIO_ = new (std::nothrow) TDataIO(loginWindow);
        // Any of these ends the login's data step: no memory, a load status other than 0 after the
        // store was created, or an information client that has disappeared meanwhile. The centres
        // are then not reloaded.
        if (!dataIO_ || g_DataLoadStatus.load() != 0 || !InfoClient.load()) return false;
        // The reference-data centres from the tables just loaded; the dialog shows each step.
        DataCenter::GetInstance()->ReloadAll(loginWindow);
    }
    ESock* old = nullptr;
    {
        // Only the pointer exchange happens under the mutex. Closing and deleting the old client
        // follow outside it, when other threads taking the lock can no longer find that client, so
        // a slow close holds nobody up.
        MyLock lock(CurrentClientsMutex());
        old = push_;
        push_ = nullptr;
        // The shared pointer is cleared only if it still names the client being removed, so one
        // installed by someone else stays.
        if (PushClient.load() == old) InstallPushClient(nullptr);
    }
    if (old) old->Close();
    delete old;
    ESock* push = CreatePushClient();
    if (!push) return false;
    {
        MyLock lock(CurrentClientsMutex());
        push_ = push;
        // The downcast relies on CreatePushClient making a TRealDataClnt. Whoever changes the type
        // created there must change the casts in PushConnectAndLogin, InstallClients and
        // UpdatePushSubscription too.
        InstallPushClient(static_cast<TRealDataClnt*>(push));
    }
    if (TNormalClnt* info = InfoClient.load()) info->AsyncSelect();
    return true;
}

ESock* TMFrame::CurrentPushClient() { return push_; }

ESock* TMFrame::CreatePushClient() { return new (std::nothrow) TRealDataClnt; }

bool TMFrame::PushConnectAndLogin(ESock* pushClient) {
    if (!pushClient) return false;
    char name[16];
    PushLoginUserName(name);
    return static_cast<TRealDataClnt*>(pushClient)->ConnectAndLogin(name);
}

// Differs from the other overload in passing on the session number of the given login, so a push
// client can be tied to that session rather than to the default one.
bool TMFrame::PushConnectAndLogin(ESock* pushClient, const LoginSession& session) {
    if (!pushClient) return false;
    char name[16];
    PushLoginUserName(name);
    return static_cast<TRealDataClnt*>(pushClient)->ConnectAndLogin(name, session.sessionNumber);
}

void TMFrame::InstallClients(TNormalClnt* infoClient, ESock* pushClient) {
    // Called under CurrentClientsMutex by the re-login thread.
    TNormalClnt* oldInfo = InfoClient.load();
    ESock* oldPush = push_;
    // The new pair is put in place before the old clients are put aside. They are not deleted
    // here, so a pointer read just before the exchange stays valid; the destructor frees what the
    // lists still hold.
    push_ = pushClient;
    InstallPushClient(static_cast<TRealDataClnt*>(pushClient));
    InstallInfoClient(infoClient);
    retired_.push_back(oldInfo);
    retiredPush_.push_back(oldPush);
}

// ---- the hub ----------------------------------------------------------------------------------

void TMFrame::Dispatch(TMessage& Message) {
    // The form's own handling runs first, and then TForm still gets both messages.
    if (Message.Msg == win::WM_ACTIVATE) OnActivateMessage(Message);
    else if (Message.Msg == win::WM_NCMOUSEMOVE) OnNcMouseMove(Message);
    TForm::WndProc(Message);
}

// The hub of the window. A case that returns has used up the message; one that breaks passes it on
// to TForm::WndProc at the end. Posted notices end here, while most system messages are only
// adjusted and then passed on.
void TMFrame::WndProc(TMessage& Message) {
    switch (Message.Msg) {
        case win::WM_ACTIVATE:
        case win::WM_NCMOUSEMOVE: Dispatch(Message); return;
        case win::WM_NCHITTEST:
            // A maximised window has no border to drag, so the test is left out there and the
            // normal handling answers.
            if (WindowState() != wsMaximized && HitTestBorder(Message)) return;
            break;
        case kStartupReachedLoop: OnStartupDone(); return;
        case UM_PUSH_PACKET: OnPushPacket(Message.WParam, Message.LParam); return;
        case UM_OPEN_TRADE:
            if (GetTraderApi().TradeInitialize) ToolButton17Click(nullptr);
            return;
        case UM_TRADER_REPLY: OnTraderReply(Message.WParam, Message.LParam); return;
        case kTraderRepliesResume: OnTraderRepliesResume(); return;
        case UM_REQUEST_MESSAGES:
            if (HasInfoClient()) RequestMessages();
            return;
        case UM_STARTUP_DONE:
            if (Message.WParam == 0) N64Click(nullptr);
            else if (Message.WParam == 1) ToolButton17Click(nullptr);
            return;
        case UM_INFO_DATA: OnInfoData(Message.WParam, Message.LParam); return;
        case UM_MARKET_EVENT: OnInfoEvent(Message.WParam, Message.LParam); return;
        case UM_LINK_LOST:
            // The loss is counted and the light state cleared before the handler runs, so it
            // already sees the link as down.
            ++linkLost_;
            LightState = 0;
            OnLinkLostMessage(Message.WParam, Message.LParam);
            return;
        case UM_INFO_NOTICE:
            if (TNormalClnt* client = InfoClient.load())
                win::MessageBoxA(Handle(), client->errorText(), "提示", win::MB_TOPMOST | win::MB_ICONINFORMATION);
            return;
        case win::WM_USER + 1532:
            win::MessageBoxA(Handle(), "叠加品种后时间轴大于1天，无法完成叠加。", "错误", win::MB_TOPMOST | win::MB_ICONHAND);
            return;
        case UM_UPDATE_SUBSCRIPTION: UpdatePushSubscription(Message.WParam == 0); return;
        case win::WM_USER + 1101:
        case win::WM_USER + 1102:
            if (Page)
                for (int i = Page->panes.GetSize() - 1; i >= 0; --i)
                    if (Page->panes[i]->viewAttr.kind == kViewKLine)
                        win::SendMessageA(Page->panes[i]->Handle(), Message.Msg, Message.WParam, Message.LParam);
            return;
        case win::WM_USER + 1104: OnColorsChanged(static_cast<int>(Message.LParam)); return;
        case win::WM_USER + 1524: AddTickerLine(reinterpret_cast<const uint8_t*>(Message.LParam)); return;
        case win::WM_USER + 1527: {
            auto* sender = reinterpret_cast<TMultiViewChild*>(Message.LParam);
            // HasPane must come first: the sender arrives as a bare pointer and may have been
            // closed since, so it is only compared with the page's panes until found. Reading
            // linked before that could touch freed memory.
            if (!Page || !Page->HasPane(sender) || !sender->linked) return;
            const STKPTR contract = sender->viewAttr.contract.ToStk();
            for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
                TMultiViewChild* pane = Page->panes[i];
                const int kind = pane->viewAttr.kind;
                // The contract goes only to other linked trend and K-line panes. The sender is
                // left out because it already shows it.
                if (pane != sender && pane->linked && (kind == kViewTrend || kind == kViewKLine))
                    pane->UpdateQuote(1, contract, sender->viewAttr.currentBlock, 0);
            }
            return;
        }
        case win::WM_USER + 1605:
            if (Page && Page->activePane) {
                const int kind = Page->activePane->viewAttr.kind;
                if (kind == kViewTrend || kind == kViewKLine) Page->activePane->Activate();
            }
            return;
        case UM_BLOCK_CHANGED: OnBlockChanged(win::LOWORD(Message.WParam)); return;
        case UM_POPUP_OPENED:
            PopupDialogs.push_back(reinterpret_cast<TCustomForm*>(Message.WParam));
            return;
        case UM_POPUP_CLOSED: {
            auto* form = reinterpret_cast<TCustomForm*>(Message.WParam);
            for (auto it = PopupDialogs.begin(); it != PopupDialogs.end(); ++it)
                if (*it == form) {
                    PopupDialogs.erase(it);
                    break;
                }
            // While a popup is open, closing the trade window is put off. The flag is cleared
            // before the close is finished, so a nested popup message cannot start it a second
            // time.
            if (PopupDialogs.empty() && TradeCloseDeferred) {
                TradeCloseDeferred = false;
                FinishDeferredTradeClose();
            }
            return;
        }
        case UM_RELOGIN_DONE: OnReloginConnected(Message.WParam, Message.LParam); return;
        case win::WM_GETMINMAXINFO: OnMinMaxInfo(Message); return;
        case win::WM_NCCALCSIZE: {
            // The form's 2-pixel border width: the frame the hub paints lies outside the client.
            TForm::WndProc(Message);
            // lParam points to a RECT or to NCCALCSIZE_PARAMS, whose first member is also a RECT,
            // so one cast serves both forms. A proposed 800 by 600 area becomes a client area of
            // 796 by 596.
            if (auto* r = reinterpret_cast<win::RECT*>(Message.LParam)) win::InflateRect(r, -2, -2);
            return;
        }
        case win::WM_NCPAINT:
            PaintFrame();
            Message.Result = 0;
            return;
        case UM_LOCAL_LINK:
            if (Message.WParam == kLocalLinkListsChanged) {
                RefreshChartOrderLines();
            } else if (Message.WParam == kLocalLinkCode) {
                // The link's copy of the record is the hub's on every path.
                if (const LocalLinkCodeNotice::Ptr record = LocalLinkCodeNotice::Take(Message.WParam, Message.LParam)) {
                    // The last byte is forced to NUL before the field is used as a string, so a
                    // code that fills the whole field still ends inside it.
                    record->code[sizeof record->code - 1] = '\0';
                    OnLinkedCode(record->code);
                }
            } else if (Message.WParam == kLocalLinkSubscriptions) {
                OnLocalLinkList();
            } else if (Message.WParam == kLocalLinkBindFailed) {
                OnLocalLinkBusy(static_cast<int>(Message.LParam));
            }
            return;
        case UM_FOCUS_EXIT: OnPriceEditExit(Message.LParam); return;
        case UM_RECALC_KLINES: ResetViewAttributes(); return;
        case UM_SHOW_ALARM: ShowAlarmWindows(); return;
        case UM_SOFTKEY_CHAR:
        case UM_SOFTKEY_BLUR: OnSoftKey(Message.Msg, Message.WParam, Message.LParam); return;
        case UM_PANEL_CAPTION: OnOrderPanelCaption(Message.WParam); return;
        default: break;
    }
    TForm::WndProc(Message);
    if (!WindowRestoredOnce && Message.Msg == win::WM_SYSCOMMAND && Message.WParam == win::SC_RESTORE)
        WindowRestoredOnce = true;
}

// Finds the border under the mouse for a window without a system frame. In client coordinates the
// left and top borders are negative, and the right and bottom ones start at the outer size less 4,
// two pixels for each side. With an outer size of 1000 by 600, the point 997,597 gives the bottom
// right corner and 500,300 gives nothing.
bool TMFrame::HitTestBorder(TMessage& Message) {
    // The 16-bit signed casts keep coordinates on a monitor left of or above the primary one
    // negative: 0xFFFE is -2, not 65534.
    win::POINT p{static_cast<int16_t>(Message.LParam & 0xFFFF), static_cast<int16_t>((Message.LParam >> 16) & 0xFFFF)};
    win::ScreenToClient(Handle(), &p);
    const int w = Width(), h = Height();
    win::LRESULT hit = 0;
    if (p.x < 0) hit = p.y < 0 ? win::HTTOPLEFT : (p.y >= h - 4 ? win::HTBOTTOMLEFT : win::HTLEFT);
    else if (p.x < w - 4) hit = p.y < 0 ? win::HTTOP : (p.y >= h - 4 ? win::HTBOTTOM : 0);
    else hit = p.y < 0 ? win::HTTOPRIGHT : (p.y >= h - 4 ? win::HTBOTTOMRIGHT : win::HTRIGHT);
    if (!hit) return false;
    Message.Result = hit;
    return true;
}

void TMFrame::OnStartupDone() {
    if (startupDone_) return;
    startupDone_ = true;
    Trace("started");
}

void TMFrame::OnInfoData(win::WPARAM wParam, win::LPARAM lParam) {
    // The high word of wParam is the kind and the low word its detail, the reverse of OnInfoEvent.
    // For most kinds lParam packs a contract: 0x00120301 gives 1, 3 and 18 as the constructor's
    // arguments.
    const unsigned kind = win::HIWORD(wParam);
    const unsigned w = win::LOWORD(wParam);
    const uint32_t handle = static_cast<uint32_t>(lParam);
    const STKPTR contract(static_cast<unsigned char>(handle & 0xFF), static_cast<unsigned char>((handle >> 8) & 0xFF),
                          static_cast<unsigned short>(handle >> 16));
    switch (kind) {
        case 10: NotifyAgentsHistory(contract, 3, 0, static_cast<int>(w), false); break;
        case 11: NotifyAgentsHistory(contract, 2, 0, static_cast<int>(w), false); break;
        case 12: {
            // The low byte of the detail selects the bar period, and the high byte is passed on.
            // 0x0204 gives kind 6, period 5 and the value 2; a code other than 1, 4 or 7 keeps the
            // preset kind 7 with period 1.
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
        case 18:
            if (Page)
                for (int i = Page->panes.GetSize() - 1; i >= 0; --i)
                    if (Page->panes[i]->viewAttr.kind == kViewKLine) Page->panes[i]->UpdateQuote(17, contract, 0, 0);
            break;
        case 31:
            // Here lParam is the address of a record, not a packed contract, so the contract built
            // above has no meaning and the real one is read from the record's first four bytes.
            // The next four hold the date.
            if (Page && lParam) {
                const auto* rec = reinterpret_cast<const uint8_t*>(lParam);
                uint32_t raw = 0, date = 0;
                std::memcpy(&raw, rec, 4);
                std::memcpy(&date, rec + 4, 4);
                const STKPTR c(static_cast<unsigned char>(raw & 0xFF), static_cast<unsigned char>((raw >> 8) & 0xFF),
                               static_cast<unsigned short>(raw >> 16));
                for (int i = Page->panes.GetSize() - 1; i >= 0; --i)
                    if (Page->panes[i]->viewAttr.kind == kViewTrend)
                        Page->panes[i]->UpdateQuote(18, c, static_cast<int32_t>(date), 0);
            }
            break;
        case 51: {
            // The reply dispatcher names the market in the low byte of lParam.
            const int market = static_cast<int>(handle & 0xFF);
            ++codeTableLoads_;
            ReloadStatusIndexes(market);
            OnCodeTableLoaded(market);
            RebuildTradeContracts(market);
            break;
        }
        case 120:
            if (w >= 1 && w <= 3) OnServerMessages(static_cast<int>(w));
            break;
        default: break;  // kind 121 and other kinds are not ours
    }
}

void TMFrame::OnInfoEvent(win::WPARAM wParam, win::LPARAM lParam) {
    // Event and market sit the other way round from OnInfoData: the event is in the low word and
    // the market in the high word.
    const unsigned event = win::LOWORD(wParam);
    const unsigned market = win::HIWORD(wParam);
    TNormalClnt* client = InfoClient.load();
    if (event == kMarketEventMoreParts) {
        // The range record is the hub's once posted: freed after the request took its values.
        Hub("CodeTableRange " + std::to_string(market));
        const CodeTableRangeRecord::Ptr range = CodeTableRangeRecord::Take(wParam, lParam);
        if (client && range) client->RequestCodeTable(market, range.get());
    } else if (event == 2) {
        Hub("NameTableEx " + std::to_string(market));
        if (client) client->RequestNameTableEx(market);
    } else if (event == 3) {
        Hub("BondValues " + std::to_string(market));
        if (client) client->RequestBondValues(market);
    } else if (event == 4) {
        std::string text = ConfigureMgr::GetInstance()->GetString(
            kSettingIni, "Message", "MKInfoChanged", "关键数据已更新，请关闭客户端重新运行。\r\n否则可能无法显示正确的行情数据！");
        // "^p" is a line break; a match never starts on the second byte of a character.
        text = calc::ReplaceAll(text, "^p", "\r\n");
        win::MessageBoxA(Handle(), text.c_str(), "注意", win::MB_ICONEXCLAMATION);
    }
}

// Values 0 and 1 reload the whole scheme and recolour every pane. 3 and 5 only apply the K-line or
// the trend zoom, and any other value recolours just the K-line panes. The order panels are
// recoloured last in each case.
void TMFrame::OnColorsChanged(int change) {
    if (change == 0 || change == 1) {
        // Colours and fonts are loaded before the view fonts are made and the panes recoloured; in
        // another order the panes would still be painted from the previous scheme.
        LoadUserColors(LastTheme);
        LoadUserFonts(LastTheme);
        CreateViewFonts();
        if (Page) {
            for (int i = Page->panes.GetSize() - 1; i >= 0; --i) Page->panes[i]->ApplyColors();
            win::InvalidateRect(Page->Handle(), nullptr, 1);
        }
        if (Panel3) Panel3->Invalidate();
        // The quote strip in the scheme's strip background (COLOR17).
        if (DrawGrid1) DrawGrid1->SetColor(static_cast<vcl::TColor>(SystemColorTable[16]));
        MeasureQuoteStrip();
        LayoutQuoteStrip(1);
        UpdatePushSubscription(true);
        if (DrawGrid1 && DrawGrid1->HandleAllocated()) win::InvalidateRect(DrawGrid1->Handle(), nullptr, 1);
    } else if (Page && change != 3 && change != 5) {
        for (int i = Page->panes.GetSize() - 1; i >= 0; --i)
            if (Page->panes[i]->viewAttr.kind == kViewKLine) Page->panes[i]->ApplyColors();
    }
    if (change == 3) ApplyKLineZoom(Page);
    if (change == 5) ApplyTrendTickZoom(Page);
    // K-line and tick zoom (3 and 5) reach chart views of their own; the order panels take
    // the colours in every case.
    ApplyOrderPanelColors();
    Hub("ColorsChanged " + std::to_string(change));
}

// Adds a headline to the ticker list and to the open news views. The record holds category, time
// stamp and item number in four bytes each, then the text from byte 12. A line with no measurable
// width is still added, with width 0.
void TMFrame::AddTickerLine(const uint8_t* record) {
    if (!record) return;
    const char* text = reinterpret_cast<const char*>(record + 12);
    // The search for the end stops at 1024 bytes, so a text without a terminator is cut there
    // instead of being read further.
    const size_t length = strnlen(text, 1024);
    int width = 0;
    if (win::HDC dc = win::CreateCompatibleDC(nullptr)) {
        win::HFONT font = win::CreateFontA(12, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0,
                                           win::FF_SWISS, "宋体");
        win::HGDIOBJ old = font ? win::SelectObject(dc, font) : nullptr;
        win::SIZE size{};
        if (win::GetTextExtentPoint32A(dc, text, static_cast<int>(length), &size)) width = size.cx;
        // The previous font goes back into the device context first, since GDI does not delete a
        // font properly while it is selected.
        if (old) win::SelectObject(dc, old);
        if (font) win::DeleteObject(font);
        win::DeleteDC(dc);
    }
    // Allocates the header up to the text field plus the text and its terminator, in one block.
    // The size depends on the text, so the structure must not be copied by its sizeof.
    auto* line = static_cast<TickerLine*>(GuardedAllocBytes(offsetof(TickerLine, text) + length + 1));
    if (!line) return;
    line->next = nullptr;
    line->width = width;
    std::memcpy(line->text, text, length);
    line->text[length] = 0;
    // Walking the address of each next pointer makes an empty list and a filled one the same case:
    // the new line is written to wherever the null was found.
    TickerLine** tail = &TickerLines;
    while (*tail) tail = &(*tail)->next;
    *tail = line;
    // The headline heads the list of every news view that shows its category or all.
    if (!Page) return;
    int32_t category = 0, item = 0;
    uint32_t stamp = 0;
    std::memcpy(&category, record, 4);
    std::memcpy(&stamp, record + 4, 4);
    std::memcpy(&item, record + 8, 4);
    // The lowest bit is not part of the category: stored 6 and 7 both give 3, which is what the
    // views compare with their typeId.
    category >>= 1;
    // The lower 20 bits are the date and the upper 12 the time as hhmm. 975176695 splits into 1015
    // and 930, which is 10/15 at 9:30. The date's higher digits are dropped and the year is set to
    // 0, as the row shows none.
    const uint32_t date = stamp & 0xFFFFF, hhmm = stamp >> 20;
    PACKED_DATETIME at{};
    at.minute = hhmm % 100;
    at.hour = hhmm / 100;
    at.day = date % 100;
    at.month = (date % 10000) / 100;
    at.year = 0;
    at = g_ReferMgr.BaseToReferTime(at);
    char row[1100];
    std::snprintf(row, sizeof row, "  %2d/%02d %2d:%02d %s", static_cast<int>(at.month), static_cast<int>(at.day),
                  static_cast<int>(at.hour), static_cast<int>(at.minute), line->text);
    for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
        if (Page->panes[i]->viewAttr.kind != kViewNews) continue;
        auto* news = dynamic_cast<TMsgForm*>(Page->panes[i]);
        // A view with typeId 0 takes headlines of every category. Inserting at index 0 puts the
        // newest on top, and the item number is stored with the row.
        if (!news || !news->NewsList || (news->typeId != 0 && news->typeId != category)) continue;
        news->NewsList->Items()->InsertObject(0, row, item);
    }
}

void TMFrame::OnBlockChanged(unsigned blockId) {
    Hub("BlockChanged " + std::to_string(blockId));
    if (DrawGrid1 && DrawGrid1->Visible() && StripBlockId == static_cast<int>(blockId)) {
        // Both the id and the pointer are cleared before the strip is laid out again, so that
        // neither the layout nor the new subscription uses the block that went away.
        StripBlockId = -1;
        StripBlock = nullptr;
        LayoutQuoteStrip(1);
        UpdatePushSubscription(true);
        if (DrawGrid1->HandleAllocated()) win::InvalidateRect(DrawGrid1->Handle(), nullptr, 1);
    }
    // The deleted block's tab leaves every board of the page; its record may be reused by the
    // next new block, which a stale tab would then show.
    if (!Page) return;
    for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
        TMultiViewChild* pane = Page->panes[i];
        if (pane->viewAttr.kind != kViewBoard) continue;
        if (auto* board = dynamic_cast<TReport*>(pane)) board->ShowExchangeBlocks(static_cast<uint16_t>(blockId));
    }
}



// ---- the clients ------------------------------------------------------------------------------

void TMFrame::RequestCodeTable(int market) {
    // The null range asks for the table without limits; OnInfoEvent passes a range when further
    // parts are to follow.
    Hub("RequestCodeTable " + std::to_string(market));
    if (TNormalClnt* c = InfoClient.load()) c->RequestCodeTable(static_cast<unsigned>(market), nullptr);
}
void TMFrame::RequestMessages() {
    Hub("RequestMessages");
    if (TNormalClnt* c = InfoClient.load()) {
        c->RequestSystemMessage();
        c->RequestRealtimeMessages(true);
    }
}
void TMFrame::RequestMarketInfoUpdate() {
    Hub("RequestMarketInfoUpdate");
    if (TNormalClnt* c = InfoClient.load()) c->RequestMarketInfoUpdate();
}

void TMFrame::DropReLogin() {
    if (ReLogin) {
        // The thread is stopped before it is deleted and before the queue is emptied, so it can
        // post no further pair once the loop below has finished.
        ReLogin->Stop();
        delete ReLogin;
        ReLogin = nullptr;
    }
    // A pair the thread handed over before it stopped may still wait in this window's queue:
    // it belongs to no running attempt (its handler would delete it), and at the close nothing
    // would give its clients and record back.
    win::MSG m;
    while (HandleAllocated() && win::PeekMessageA(&m, Handle(), UM_RELOGIN_DONE, UM_RELOGIN_DONE, win::PM_REMOVE))
        ClientPairRecord::Take(m).reset();
}

// Ends any earlier attempt before starting a new one, so two threads never compete to hand over a
// pair. Timer3 is armed even when no thread could be allocated, so the timer still ticks after
// such a failure.
void TMFrame::StartReLoginAttempt() {
    DropReLogin();
    ReLogin = new (std::nothrow) ReLoginThread;
    if (ReLogin) ReLogin->Start();
    Timer3->SetInterval(4000);
    Timer3->SetEnabled(true);
}

// ---- push notices and the subscription -------------------------------------------------------

void TMFrame::OnPushPacket(win::WPARAM wParam, win::LPARAM lParam) {
    const unsigned kind = static_cast<unsigned>(wParam & 0xFFFF);
    const unsigned cls = static_cast<unsigned>((wParam >> 16) & 0xFFFF);
    if (cls == 1 && (kind == kPushKindQuote || kind == kPushKindReference)) {
        const auto* notice = reinterpret_cast<const PUSH_NOTICE*>(lParam);
        if (!notice) return;
        const STKPTR contract = notice->stock;
        const uint32_t flags = notice->flags;
        // The latency recorder's nodes 1 to 7 between the stages (node 0 is the push client's).
        TimeRecorder* tr = TimeRecorder::GetInstance();
        tr->Record(0, 0, 1);
        // The views are told before the records are looked up, so they hear of a contract even
        // when its quote or name record is missing and the remaining stages are skipped.
        BroadcastToViews(0, contract, 0, static_cast<intptr_t>(flags));
        tr->Record(0, 0, 2);
        const REALDATA* real = GetRealRecord(contract);
        const IDS* ids = GetNameRecord(contract);
        if (!real || !ids) return;
        // Stop orders are checked for quote notices only; a change of reference data alone must
        // not trigger one.
        if (kind == kPushKindQuote) CheckStopOrders(contract, real, ids);
        tr->Record(0, 0, 3);
        RefreshOrderQuote(contract, real);
        tr->Record(0, 0, 4);
        CheckAlarms(contract, real);
        tr->Record(0, 0, 5);
        FeedRealDataToAgents(contract, real, flags);
        tr->Record(0, 0, 6);
        RefreshIndexPanel(contract);
        RepaintQuoteStripCell(contract);
        tr->Record(0, 0, 7);
    } else if (cls == 0 && kind == 0) {
        OnPushOpenView(wParam, lParam);
    } else if (cls == 0 && kind == kPushKindMarketTime) {
        OnServerTime(static_cast<int>(lParam));
    } else if (cls == 0 && kind == kPushKindMarketState) {
        OnPushMarketState(lParam);
    } else if (cls == 2 && kind == kPushKindRestart) {
        OnPushRestart();
    }
}

// Adds a contract only if it has a name record and the user has the right to its market and
// category, so neither unknown nor unpermitted contracts are asked for here. The set drops
// duplicates.
void TMFrame::AddPushContract(std::set<STKMS>& contracts, const STKPTR& contract) {
    const IDS* ids = GetNameRecord(contract);
    if (!ids || !HasMarketRight(contract.marketIndex, ids->category)) return;
    contracts.insert(STKMS(contract));
}

void TMFrame::UpdatePushSubscription(bool incremental) {
    Hub(std::string("UpdatePushSubscription ") + (incremental ? "1" : "0"));
    TRealDataClnt* push = static_cast<TRealDataClnt*>(push_);
    // Without the information client, the push client or a page there is nothing to subscribe, so
    // calls made during start-up return here. subscriptionUpdates_ therefore counts only the
    // updates passed to the push client.
    if (!HasInfoClient() || !push || !Page) return;
    ++subscriptionUpdates_;
    push->UpdateSubscription(CollectPushContracts(), incremental);
}

// Gathers the contracts that need live data from the fixed collectors, the panes and the live data
// agents. A contract shown in two panes and used by an agent is subscribed once. Agents with
// market index 255 are passed over.
std::set<STKMS> TMFrame::CollectPushContracts() {
    std::set<STKMS> contracts;
    CollectLeadingContracts(contracts);
    // The panes insert their own contracts, as they give them.
    if (Page)
        for (int i = Page->panes.GetSize() - 1; i >= 0; --i) Page->panes[i]->CollectContracts(contracts);
    EArray<CDataAgent>& agents = DataAgents();
    for (int i = 0; i < agents.GetSize(); ++i)
        if (agents[i].IsLive() && agents[i].contract.marketIndex != 255) AddPushContract(contracts, agents[i].contract);
    CollectTrailingContracts(contracts);
    return contracts;
}

bool TMFrame::OnReloginConnected(win::WPARAM wParam, win::LPARAM lParam) {
    // Take hands the pair's ownership to InstallClientPair, which also gets the running attempt's
    // number, or 0 without a thread. If it refuses the pair, Timer3 stays on and the retries
    // continue.
    if (!InstallClientPair(ClientPairRecord::Take(wParam, lParam), ReLogin ? ReLogin->attempt() : 0)) return false;
    if (Timer3) Timer3->SetEnabled(false);
    ResumeAfterRelogin();
    return true;
}

// A market's state changed (new state in bits 0-7, market index in bits 8-15, the old state
// above; a plain value, nothing to free). When its clock runs or a new trading day began, the
// market is reset and its code table re-requested (or, for the markets without one, the whole
// subscription sent again). An index the table does not hold is ignored: acting on market 0
// in its place would wipe a market that did not change.
void TMFrame::OnPushMarketState(win::LPARAM lParam) {
    // An lParam of 0x010302 means that market 3 went from state 1 to state 2.
    const unsigned state = static_cast<unsigned>(lParam) & 0xFF;
    const unsigned index = (static_cast<unsigned>(lParam) >> 8) & 0xFF;
    TMarketData* m = FindMarket(index);
    if (!m) return;
    // Other states pass only when a new day is pending. The mark is cleared at once, so the next
    // change to such a state does not reset the market again.
    if (state != 2 && !m->NewDay) return;
    m->NewDay = 0;
    if (Skin.Panel2) Skin.Panel2->Invalidate();
    ResetMarketViews(static_cast<int>(index));
    const uint8_t type = m->marketInfo.marketType;
    // This only marks the code table as due; no request is sent here. The other market types get a
    // full, not incremental, subscription instead.
    if (type == 0 || type == 1 || type == 5) m->CodeTableDue = 1;
    else UpdatePushSubscription(false);
}

void TMFrame::ResetMarketViews(int market) {
    Hub("ResetMarketViews " + std::to_string(market));
    if (market < 0 || static_cast<unsigned>(market) >= GetMarketCount()) return;
    TMarketData* m = GetMarket(static_cast<unsigned>(market));
    if (!m) return;
    // The market's data is reset first, then the agents of its categories are reloaded, and the
    // panes are redrawn last, so that they do not paint the previous day. At most 32 categories
    // are visited, whatever the count says.
    ResetForNewDay(*m);
    for (unsigned c = 0; c < m->marketInfo.categoryCount && c < 32; ++c)
        ReloadDataAgents(static_cast<uint8_t>(market), static_cast<uint8_t>(c));
    if (!Page) return;
    for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
        TMultiViewChild* pane = Page->panes[i];
        const int kind = pane->viewAttr.kind;
        // A board may list contracts of several markets, so every board is repainted; a chart is
        // refreshed only if its contract belongs to this market.
        if (kind == kViewBoard) win::InvalidateRect(pane->Handle(), nullptr, 0);
        else if ((kind == kViewTrend || kind == kViewKLine) && pane->viewAttr.contract.marketIndex == market)
            RefreshChartPane(pane);
    }
}

void TMFrame::RefreshChartPane(TMultiViewChild* pane) {
    if (auto* chart = dynamic_cast<TDrawView*>(pane)) chart->ApplyBoardBlocks();
}

// ---- the page's main window -------------------------------------------------------------------

void TMFrame::ActivateMainWindow() { win::SetActiveWindow(Handle()); }

// ---- steps whose bodies come with their own features ------------------------------------------

// A view became active: every period button up and every period menu item unchecked; the
// view presses its own afterwards.
void TMFrame::ReleasePeriodButtons() {
    for (vcl::TToolButton* b : {CycleReport, CycleTrend, CycleTick})
        if (b) b->SetDown(false);
    // The period buttons and menu items use indexes 1 to 14. Some may not have been created, so
    // each is tested.
    for (int k = 1; k <= 14; ++k) {
        if (Cycle[k]) Cycle[k]->SetDown(false);
        if (PeriodItems[k]) PeriodItems[k]->SetChecked(false);
    }
    if (ToolBar1) ToolBar1->Invalidate();
}
void TMFrame::PressCycleButton(CycleButton button) {
    // Everything is released first, so at most one button stays down. A value other than Report or
    // Trend selects the tick button.
    ReleasePeriodButtons();
    vcl::TToolButton* own = button == CycleButton::Report ? CycleReport
                            : button == CycleButton::Trend ? CycleTrend
                                                           : CycleTick;
    if (own) own->SetDown(true);
}
void TMFrame::ShowLineTools(bool klineView) {
    // The drawing-tools box shows only over a K-line pane while its button is down; hiding it
    // releases the tool buttons.
    if (!LineToolBox || !ShellDialogs().lineToolBox) return;
    // The box is shown only if the pane is a K-line view and the user has it switched on;
    // otherwise the same call hides it.
    ShellDialogs().lineToolBox(Handle(), klineView && LineToolBoxShown);
}
void TMFrame::N64Click(TObject*) {
    Hub("N64Click");
    RunServiceEntry();
}

