// The main window: start-up sequence, the login through the login dialog and its threads,
// the message hub, the quote-link state, the timers, the page and the shutdown. The login
// dialog, the push client and the menus are not part of this window; steps whose features
// are still missing are the empty members declared here.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/loginthread.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/relogin.h"  // UM_RELOGIN_DONE
#include "public/postedrecord.h"
#include "network/requestqueue.h"  // UM_INFO_DATA
#include "controls/menubar.h"
#include "shell/skinloader.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/grids.h"
#include "vcl/dialogs.h"
#include "vcl/menus.h"
#include "views/mvchild.h"

class TDataIO;
class TNormalClnt;
class TMultiViewMain;
class ReLoginThread;
struct BLOCK;
class TBlockGroup;
class Thotkeydlg;
class TSysMsgDlg;
class TQQMsgDlg;
class TradeSession;
class LoopCall;
class TExecPosListDlg;
class TSoftKeyLayer;
class TradeWindowFacade;
class TLineToolBox;
class OrderEntry;
class MainTradeHooks;
class TradeWindow;
class EToolTip;
struct CContractInfo;

constexpr win::UINT UM_OPEN_TRADE = win::WM_USER + 1105;
constexpr win::UINT UM_REQUEST_MESSAGES = win::WM_USER + 1502;
constexpr win::UINT UM_STARTUP_DONE = win::WM_USER + 1507;
constexpr win::UINT UM_BLOCK_CHANGED = win::WM_USER + 1603;
constexpr win::UINT UM_POPUP_OPENED = win::WM_USER + 1607;
constexpr win::UINT UM_POPUP_CLOSED = win::WM_USER + 1608;
constexpr win::UINT UM_FOCUS_EXIT = win::WM_USER + 1543;
constexpr win::UINT UM_SOFTKEY_CHAR = win::WM_USER + 4001;
// Posted by the trader replies' handling to itself as an idle message: a pause for input ends.
constexpr win::UINT kTraderRepliesResume = win::WM_APP + 2;
constexpr win::UINT UM_SOFTKEY_BLUR = win::WM_USER + 4002;
constexpr win::UINT UM_PANEL_CAPTION = win::WM_USER + 5001;

// The view kinds the hub tells apart.
constexpr int kViewKindNews = 0x2003;
constexpr int kViewKindOptionBoard = 0x2006;

// The login result the start-up continues with.
enum class LoginOutcome { Quit, Offline, Online };

// The one-second housekeeping's counters (zero at start).
extern uint32_t UpdateCheckTicks;
extern uint32_t HousekeepingTicks;
extern uint32_t LastSortBroadcast;
extern uint32_t LastPageBroadcast;
extern uint32_t LastRefreshBroadcast;
// Per market index: seconds until its code table is asked again; 0 idle.
extern int32_t CodeTableCountdown[256];
// The next re-arm of the countdowns is immediate (the market-open commands set it).
extern bool CodeTableFastRearm;
// The refresh intervals in seconds (Setting.ini [Parameter] SortTime, PageTime, RefreshTime).
extern int32_t SortTime;
extern int32_t PageTime;
extern int32_t RefreshTime;
// The open pop-up dialogs of the trade window.
extern std::vector<vcl::TCustomForm*> PopupDialogs;
extern bool TradeCloseDeferred;
// The previous server time of the push client (minutes of the day, zone 0); 0 at start.
extern uint32_t LastServerTime;
// Set by the first placement of the window, and the first time the user restores it.
extern bool WindowPlacedOnce;
extern bool WindowRestoredOnce;

// One line of the news ticker.
struct TickerLine {
    TickerLine* next;
    int32_t width;
    char text[1];
};

class TMFrame : public vcl::TForm, public LoginShell, public PageMainWindow {
public:
    explicit TMFrame(vcl::TComponent* AOwner);
    ~TMFrame() override;
    const char* ClassName() const override { return "TMFrame"; }

    // LoginShell
    win::HWND MainWindow() override;
    int ConnectInfoServer(win::HWND loginWindow, uint8_t reloginMode) override;
    bool StartDataClients(win::HWND loginWindow) override;
    ESock* CurrentPushClient() override;
    ESock* CreatePushClient() override;
    bool PushConnectAndLogin(ESock* pushClient) override;
    bool PushConnectAndLogin(ESock* pushClient, const LoginSession& session) override;
    void InstallClients(TNormalClnt* infoClient, ESock* pushClient) override;

    // PageMainWindow
    win::HWND MainHandle() override { return Handle(); }
    void ShowToolGroup(int group, bool show) override;
    int32_t SetOrderContract(const STKPTR& contract, int flag, void* extra) override;
    // A chart's contract with a price picked on it (the charts' call).
    bool SetOrderContractFromChart(const STKPTR& contract, double price);
    // The order entry's contract loading wired to the local link, the settings and the views.
    void WireOrderContract();
    void ReleasePeriodButtons() override;
    void PressCycleButton(CycleButton button) override;
    void ShowLineTools(bool klineView) override;
    bool AutoSavePage() override { return N17->Checked(); }
    void ActivateMainWindow() override;

    // The start-up sequence (OnCreate).
    void FormCreate(vcl::TObject* Sender);
    // The first showing: the page.
    void FormShow(vcl::TObject* Sender);
    void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    // The window's settings of Setting.ini and usersetting.ini (FormCreate, after the login):
    // check marks, the quote strip, the brand text and the window placement.
    void LoadWindowSettings();
    // The login dialog, modal (relogin 0 at start-up, 1 from the running window), then the
    // push credentials and, by its result: quit (at start-up the window closes without
    // questions), offline browsing over the local data, or the normal start.
    LoginOutcome RunLogin(uint8_t relogin = 0);
    // The server-manager library at start-up: bound (the built-in one where none is
    // installed), told the program folder, its lists loaded, then the speed tester started.
    // False when it cannot be bound; every later server-manager step is then skipped.
    bool BindServerManager();
    // Tells the bound server-manager library the real-time server in use: Server.ini
    // [Server] Address and Port as "host:port".
    void CheckIntoServerInUse();
    // Finalises the bound server-manager library (the window's close).
    static void FinalizeServerManager();
    // Starts the speed tester, Server.ini [SpeedTest] TesterPath (default "Quirvel.exe"),
    // without waiting for it; false when it cannot be started.
    static bool StartSpeedTester();

    // The steps FormCreate ran, in order (a trace for diagnostics and tests).
    const std::vector<std::string>& StartupTrace() const { return trace_; }
    LoginOutcome loginOutcome() const { return outcome_; }
    bool startupDone() const { return startupDone_; }
    int linkLostCount() const { return linkLost_; }
    int codeTableLoads() const { return codeTableLoads_; }
    int ticks() const { return ticks_; }
    // The login dialog's last status line when an unattended login gave up (else empty), and
    // the dialog's result (1 logged in, 2 quit, 3 offline browsing).
    const std::string& loginError() const { return loginError_; }
    int loginResult() const { return loginResult_; }
    // Called once, at the first Timer1 tick after the start-up finished inside the message
    // loop, when the main window has been painted and shown (the headless runner).
    std::function<void()> onStarted;
    // Called after each stage of FormClose ("trade", "clients", "settings", "columns", "page",
    // "done"),
    // for diagnostics and tests.
    std::function<void(const char* stage)> onCloseStep;

    // The skin: the bars' layout, the skin folder's pictures and colours, the status-bar
    // picture (the bars and panels join the record as the window gets them).
    void ApplyLayout() { ApplySkinLayout(Skin); }
    void LoadSkin();
    void StartCompanions();
    void StatusBarResize(vcl::TObject*) { ResizeStatusBarPicture(Skin); }
    MainWindowSkin Skin;

    // The timers: Timer1 (1000 ms housekeeping), Timer2 (30 ms debounce and ticker), Timer3
    // (4000 ms, one shot: the bound of a re-login attempt).
    void Timer1Timer(vcl::TObject* Sender);
    void Timer2Timer(vcl::TObject* Sender);
    void Timer3Timer(vcl::TObject* Sender);

    // The code-table reload of one market (the hub calls them in this order).
    void ReloadStatusIndexes(int marketIndex);
    void OnCodeTableLoaded(int marketIndex);
    void RebuildTradeContracts(int marketIndex);

    // Calls UpdateQuote on every started pane of the page that shows a view; code 10 (a
    // block's contents changed, p1 the block id) first relays the quote strip of that block.
    void BroadcastToViews(int code, const STKPTR& contract, int32_t p1, intptr_t p2);
    // The contract of a code in the markets with extended names (a five-character code of
    // two letters and three digits is tried again with a 1 after its letters); null when none.
    static IDS* FindContractByCode(const char* code);
    // What the quote boards take from the main window (their ReportServices).
    void InstallBoardServices();

    // ---- the main menu and the menu bar ----
    // The menu bar's window inside Panel9 (start-up, after the menus were built).
    void CreateMenuBar();
    // Lays the menu bar's items out again and repaints it (after a top-level item changed).
    void RelayoutMenuBar();
    void Panel9Resize(vcl::TObject* Sender);
    // The service entry by OnlineSrvMode and the test-tool menu by EnableTestTools (start-up).
    void ApplyOnlineServiceItem();

    // ---- steps whose bodies come with their own features ----
    virtual void UpdatePushSubscription(bool incremental);
    virtual void ResumeAfterRelogin();
    virtual void ArmReconnect();
    virtual bool ReconnectJustArmed();
    virtual void OnPushPacket(win::WPARAM wParam, win::LPARAM lParam);
    // WM_USER+1709: the re-login thread's new client pair; installed when it belongs to the
    // running attempt, then the links resume. True when the pair was installed.
    bool OnReloginConnected(win::WPARAM wParam, win::LPARAM lParam);
    // The admission rule of the subscription: a contract with a name record whose category
    // the login granted in its market.
    void AddPushContract(std::set<STKMS>& contracts, const STKPTR& contract);
    // The subscription's sources ahead of the panes (local link list, positions, order
    // panels, bond futures, condition orders, alarms) and those after the series buffers
    // (formula-engine sources, status-bar indexes, the quote strip's visible cards).
    virtual void CollectLeadingContracts(std::set<STKMS>& contracts);
    virtual void CollectTrailingContracts(std::set<STKMS>& contracts);
    // The set a subscription update sends: every source in order, each candidate through the
    // admission rule except the panes' own contracts.
    std::set<STKMS> CollectPushContracts();
    // The codes the linked companion program asked quotes for (its subscription list).
    virtual std::vector<std::string> LinkedCodes();
    // The quote strip's cells, columns times visible rows; 0 while the strip has no grid.
    virtual int QuoteStripCells();
    // The stages of a pushed quote after the panes; they come with their features.
    virtual void CheckStopOrders(const STKPTR& contract, const REALDATA* real, const IDS* ids);
    virtual void RefreshOrderQuote(const STKPTR& contract, const REALDATA* real);
    virtual void CheckAlarms(const STKPTR& contract, const REALDATA* real);
    virtual void RefreshIndexPanel(const STKPTR& contract);
    virtual void RepaintQuoteStripCell(const STKPTR& contract);
    // The other push notices (open a view, market state, forced restart).
    virtual void OnPushOpenView(win::WPARAM wParam, win::LPARAM lParam);
    virtual void OnPushMarketState(win::LPARAM lParam);
    // A market's reset after its state changed: its real-time records and folders, its series
    // buffers, the boards repainted and the charts of the market looked up again.
    void ResetMarketViews(int marketIndex);
    // A trend or K-line pane whose market was reset looks its contract up again and repaints.
    virtual void RefreshChartPane(TMultiViewChild* pane);
    virtual void OnPushRestart();
    // The subscription sets sent to the push client (diagnostics and tests).
    int subscriptionUpdates() const { return subscriptionUpdates_; }
    // WM_USER+1503: a link closed (0), the automatic attempts ran out (1), a kick (2).
    virtual void OnLinkLostMessage(win::WPARAM wParam, win::LPARAM lParam);
    // The armed count of automatic re-login attempts: Server.ini [Option] ReconnectCounter,
    // at least 2.
    int ArmedReconnectCount();
    // The next server of the server-manager library after the attempts ran out: one attempt
    // on it at the next fifth second. False when no other server could be chosen (one server
    // listed, every one tried, a failed query or change): the user is asked then.
    bool FailOver();
    // The dead-link watch, each second, the same rule for both links: a link that delivered
    // nothing (the push link: no whole frame) for a third of LinkTimeoutMs is probed with a
    // keep-alive, and one whose keep-alive stays unanswered for LinkTimeoutMs is closed as lost
    // (the push link only while its server is expected to answer: it answered a keep-alive
    // before, or a market is in its session). A push link brought back by a re-login counts
    // as back once it answered a keep-alive sent at once; until then the automatic attempts
    // are not armed again, one that does not answer within ResumeProofMs is closed, and the
    // second such link of a sequence ends its attempts (the question or the next server).
    virtual void WatchLinks(uint32_t now);
    // The time a link brought back by a re-login has to answer its first keep-alive: a third
    // of LinkTimeoutMs, at least 5 s.
    uint32_t ResumeProofMs();
    // A re-login brought links back that have not answered yet.
    bool AwaitingLinkProof() const { return proofPending_; }
    // What the watch reads of the push link at `now` for the bound.
    struct PushWatch {
        bool open = false;        // connected
        bool expected = false;    // the server is expected to answer (see WatchLinks)
        bool unanswered = false;  // a keep-alive unanswered for the bound
        bool pending = false;     // a keep-alive waits for its answer
        bool quiet = false;       // no whole frame for a third of the bound
        uint64_t answers = 0;     // keep-alive answers read on this link
    };
    virtual PushWatch WatchPush(uint32_t now, uint32_t bound);
    // Closes the push link as lost (its client posts UM_LINK_LOST).
    virtual void CloseDeadPushLink();
    // Server.ini [Option] LinkTimeout, seconds (default 30, at least 2), in milliseconds.
    uint32_t LinkTimeoutMs();
    // The hold before the first attempt after a loss: 0 unless the links keep closing soon
    // after each login (then doubling from 2 s up to 60 s).
    uint32_t ReconnectHoldMs() const { return reconnectHoldMs_; }
    // The server in use becomes serverId: checked in, its protocol, network and cloud kind
    // written to Server.ini.
    void ChooseServer(const char* serverId);
    // The login protocol of a server by its status (2 unless the status says 1).
    static int GetServerProtocol(const char* serverId);
    // Closes and deletes both clients (the push link's drop journalled while a trade journal
    // is open).
    virtual void DropClients();
    // The connection panel says that no link is up.
    void ShowOffline();
    // Class 0 kind 2: the server's time; the day change of the Beijing clock re-arms alarms.
    void OnServerTime(int minutes);
    virtual void LaunchUpdater(const char* option);
    virtual void LaunchSpeedTester();
    virtual void SendPushHeartbeat();
    virtual void SendInfoHeartbeat();
    // The push client's time of its last traffic and its slow-network flag.
    virtual uint32_t PushLastActivity();
    virtual bool PushSlow();
    virtual void RequestCodeTable(int marketIndex);
    virtual void RequestMessages();
    virtual void RequestMarketInfoUpdate();
    virtual void StartReLoginAttempt();
    // The trading tick of Timer1: the order tasks, then a parked volume query of a panel.
    virtual void OnTradeTimer();
    virtual void OnAppMessage(win::MSG& Msg, bool& Handled);
    virtual void OnAppHint(vcl::TObject* Sender);
    void N64Click(vcl::TObject* Sender);
    void ToolButton17Click(vcl::TObject* Sender);
    void OnServerMessages(int which);
    void ShowVersionNotice();
    void InitTradeWindow(int stage);
    void BuildTradingMenu();
    void BuildBlockMenu();
    void BuildUserBlockMenu();
    void BuildSchemeMenus();
    void BuildWebMenu();
    void BuildHelpMenu();
    void BuildPageMenu(int selected);
    // The page's save as goes through the page list and this window's pages menu.
    void BindPageList();
    void LoadRefreshIntervals();
    void MeasureQuoteStrip();
    void LayoutQuoteStrip(int redraw);
    void UpdateHotKeyCaptions();
    void OnActivateMessage(vcl::TMessage& Message);
    void OnNcMouseMove(vcl::TMessage& Message);
    void QuitServiceClient();
    // ---- the trade session (the main window owns it with the order entry) ----
    // WM_USER+1542: one trader reply to the session's dispatcher. The replies waiting in the
    // queue behind it are taken with it, and all are handled in the order they were posted;
    // when the keyboard or the mouse waits (or a repaint, after 100 ms of replies) the rest
    // wait until the input is handled (a repaint: the next turn of the message loop), so a
    // burst never holds the user's input.
    void OnTraderReply(win::WPARAM wParam, win::LPARAM lParam);
    // kTraderRepliesResume: the input of a pause is handled, the replies go on.
    void OnTraderRepliesResume();
    // Handles the replies taken (all of them with `yield` false).
    void RunTraderReplies(bool yield = true);
    // Takes the replies queued for the window, in their order, behind those taken already.
    void TakeQueuedTraderReplies();
    // Inside RunTraderReplies: a funds query asked for by the replies is made once, when the
    // replies taken are done; false outside it.
    bool DeferFundsRequest();
    bool IsOptionContract(const CContractInfo& contract);
    // The embedded order entry's price box follows a quote of the order contract; the order
    // forms come with their own feature.
    virtual void RefreshOrderPrice(const STKPTR& contract, const REALDATA* real);
    // The keyboard order form's and the express ticket's manual orders (one per press), the
    // openable-volume query and the chart's double click on an armed ticket.
    int SubmitManualOrder(bool buy, char offset);
    void QueryOpenableVolume(bool byUser, char direction);
    void ExpressOrderFromChart();
    // 条件单 of the order forms (the keyboard form's button and its key "8").
    void XPButton128Click(vcl::TObject* Sender);
    // The order contract on the active quote board: an option switches the pane back to the
    // option T-board it showed before when the board shows another market kind; otherwise
    // the board locates the contract.
    void ShowOrderContractOnBoard();
    // The current view follows the order contract (fromTicket: the express ticket resolved it).
    void FollowOrderContractInView(const STKPTR& contract, bool fromTicket);
    void WireOrderForms();
    void LoadAutoStopDefaults();
    // Every registered order panel takes the current colours.
    void ApplyOrderPanelColors();
    // The hub rows whose targets come with the trade window, the alarms and the charts.
    virtual void RefreshChartOrderLines();
    virtual void OnPriceEditExit(win::LPARAM control);
    virtual void OnOrderPanelCaption(win::WPARAM form);
    virtual void ResetViewAttributes();
    // WM_USER+1506: the triggered-alarm pop-up and the alarm list (their windows come with
    // the alarm dialogs).
    virtual void ShowAlarmWindows();
    virtual void OnLocalLinkList();
    // The companion link's port is held by another program: the trader is told once per port
    // and run (a reconnect starts the link again); the terminal goes on without the link.
    void OnLocalLinkBusy(int port);
    virtual void OnLinkedCode(const char* code);
    // The digit keyboard's target edit (4001/4002: lParam the keyboard); null without one.
    virtual vcl::TWinControl* SoftKeyTarget(win::LPARAM keyboard);
    virtual void HideSoftKeyboard(win::LPARAM keyboard);
    // The main window's digit keyboard beside a keypad image whose Tag holds the edit it serves.
    void PopupSoftKeyboard(vcl::TWinControl* control, vcl::TControl* image);
    // The keypad images of the password and bank pages (their Tag holds the edit they serve).
    void ImageSoftKey2Click(vcl::TObject* Sender);
    TSoftKeyLayer* SoftKeyLayer = nullptr;

    // ---- menu commands whose bodies come with their own features ----
    void N1Click(vcl::TObject* Sender);
    void C1Click(vcl::TObject* Sender);
    void MenuItem90Click(vcl::TObject* Sender);
    void MenuItem109Click(vcl::TObject* Sender);
    void N10Click(vcl::TObject* Sender);
    void N12Click(vcl::TObject* Sender);
    void N19Click(vcl::TObject* Sender);
    void N53Click(vcl::TObject* Sender);
    void N17Click(vcl::TObject* Sender);
    void N14Click(vcl::TObject* Sender);
    void TICK1Click(vcl::TObject* Sender);
    void N15Click(vcl::TObject* Sender);
    void N16Click(vcl::TObject* Sender);
    void N54Click(vcl::TObject* Sender);
    void N58Click(vcl::TObject* Sender);
    void N59Click(vcl::TObject* Sender);
    void N57Click(vcl::TObject* Sender);
    void N11Click(vcl::TObject* Sender);
    void T1Click(vcl::TObject* Sender);
    void MenuItem94Click(vcl::TObject* Sender);
    void Q1Click(vcl::TObject* Sender);
    void N51Click(vcl::TObject* Sender);
    void N55Click(vcl::TObject* Sender);
    void MenuItem100Click(vcl::TObject* Sender);
    void MenuItem103Click(vcl::TObject* Sender);
    void MenuItem95Click(vcl::TObject* Sender);
    void MenuItem117Click(vcl::TObject* Sender);
    void N22Click(vcl::TObject* Sender);
    void MenuItem119Click(vcl::TObject* Sender);
    void G1Click(vcl::TObject* Sender);
    void MenuItem127Click(vcl::TObject* Sender);
    void Q2Click(vcl::TObject* Sender);
    void N65Click(vcl::TObject* Sender);
    void A1Click(vcl::TObject* Sender);
    void MenuItem128Click(vcl::TObject* Sender);
    void N70Click(vcl::TObject* Sender);
    void N76Click(vcl::TObject* Sender);
    void N77Click(vcl::TObject* Sender);
    void N78Click(vcl::TObject* Sender);
    void N75Click(vcl::TObject* Sender);
    void N26Click(vcl::TObject* Sender);
    void F101Click(vcl::TObject* Sender);
    void N44Click(vcl::TObject* Sender);
    void N45Click(vcl::TObject* Sender);
    void N161Click(vcl::TObject* Sender);
    // The trade window shown or hidden (built with the trade window).
    virtual void N37Click(vcl::TObject* Sender);
    void MenuItem143Click(vcl::TObject* Sender);
    void MenuItem145Click(vcl::TObject* Sender);
    void MenuItem144Click(vcl::TObject* Sender);
    void N21Click(vcl::TObject* Sender);
    void MenuItemNetDetectClick(vcl::TObject* Sender);
    void MenuItem167Click(vcl::TObject* Sender);
    void N66Click(vcl::TObject* Sender);
    void MenuItem170Click(vcl::TObject* Sender);
    void F1Click(vcl::TObject* Sender);
    void N24Click(vcl::TObject* Sender);

    // ---- the chrome: generated menus, status bar, quote strip, bars' painting ----
    // The panels' painters and clicks, the bars' custom drawing and the strip (constructor,
    // after the bars were made).
    void InstallChrome();
    // The block, web, scheme and zone items' clicks (their Tags carry their data).
    void NClick(vcl::TObject* Sender);
    void OnBlockTreeClick(vcl::TObject* Sender);
    // A block of the block menu on the page's board (64 tabs: a message) or a new board.
    void ShowMenuBlock(int blockId);
    void AddWebMenuItems(const char* prefix, vcl::TMenuItem* parent, bool topLevel);
    void WebClick(vcl::TObject* Sender);
    void OnWebMainMenuClick(vcl::TObject* Sender);
    void N50Click(vcl::TObject* Sender);
    void ColorClick(vcl::TObject* Sender);
    void ToolButton15Click(vcl::TObject* Sender);
    void ReferZoneClick(vcl::TObject* Sender);
    // The current colour scheme (LastTheme) loaded and given to the panes, panels and strip.
    void ApplyColorScheme();
    void Panel1Draw(vcl::TObject* Sender, win::HDC dc, win::RECT* rect);
    void Panel2Draw(vcl::TObject* Sender, win::HDC dc, win::RECT* rect);
    void Panel3Draw(vcl::TObject* Sender, win::HDC dc, win::RECT* rect);
    void Panel5Draw(vcl::TObject* Sender, win::HDC dc, win::RECT* rect);
    void Panel6Draw(vcl::TObject* Sender, win::HDC dc, win::RECT* rect);
    void Panel1DblClick(vcl::TObject* Sender);
    void Panel2DblClick(vcl::TObject* Sender);
    void Panel3Click(vcl::TObject* Sender);
    // A status-bar index in a trend chart; a ticker line (-1: none hit) in the news view.
    void OpenStatusIndex(const STKPTR& contract);
    void OpenTickerLine(int line);
    // The tool tip for a hint text (OnAppHint with the application's hint).
    void ShowHintTip(const char* hint);
    EToolTip* ToolTip = nullptr;
    void ToolBar1AdvancedCustomDraw(vcl::TToolBar* Sender, const vcl::TRect& ARect, vcl::TCustomDrawStage Stage,
                                    bool& DefaultDraw);
    void ToolBar1AdvancedCustomDrawButton(vcl::TToolBar* Sender, vcl::TToolButton* Button, vcl::TCustomDrawState State,
                                          vcl::TCustomDrawStage Stage, vcl::TTBCustomDrawFlags& Flags, bool& DefaultDraw);
    void PageBarAdvancedCustomDraw(vcl::TToolBar* Sender, const vcl::TRect& ARect, vcl::TCustomDrawStage Stage,
                                   bool& DefaultDraw);
    void DrawPageButton(win::HDC dc, const win::RECT& rect, vcl::TToolButton* button, bool hot, bool vertical,
                        bool horizontalText);
    void PageLeftPanelDraw(vcl::TObject* Sender, win::HDC dc, win::RECT* rect);
    void FormResize(vcl::TObject* Sender);
    // The quote strip: its grid, splitter and menu.
    void CreateQuoteStrip();
    void PaintStripCard(win::HDC dc, int col, int row, const win::RECT& cell);
    void DrawGrid1DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State);
    void DrawGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void DrawGrid1Click(vcl::TObject* Sender);
    void DrawGrid1DblClick(vcl::TObject* Sender);
    void PopupMenu3Popup(vcl::TObject* Sender);
    void N34Click(vcl::TObject* Sender);
    void N110Click(vcl::TObject* Sender);
    void N41Click(vcl::TObject* Sender);
    void Splitter1Moved(vcl::TObject* Sender);
    void ShowQuoteStrip(bool show);
    // The strip member under the grid's current cell, or -1.
    int StripMemberAtCurrentCell() const;
    // Cards repainted one by one (a pushed quote), for diagnostics and tests.
    int stripRepaints() const { return stripRepaints_; }
    vcl::TDrawGrid* DrawGrid1 = nullptr;
    vcl::TSplitter* Splitter1 = nullptr;
    vcl::TPopupMenu* PopupMenu3 = nullptr;
    vcl::TMenuItem *N110 = nullptr, *N210 = nullptr, *N310 = nullptr;
    int stripRepaints_ = 0;
    // The display settings dialog's openers, and the repaints it asks for while open: the
    // charts' info panels, the boards' colours.
    void InstallSettingsDialogs();
    // The trade window's 参数设置 entry (after the trade session exists).
    void InstallTradeSettingsDialog();
    // The trade window's user-information labels and the hedge selectors of OnlySpeculation.
    void LoadUserInfoTexts();
    // The test tools' fatal error (the crash path of the program entry).
    void E1Click(vcl::TObject* Sender);
    void RefreshChartInfoPanels();
    void ApplyBoardColors();

    // ---- commands, keys, pages and the keyboard wizard ----
    // Runs command id 1 to 84 of the hot-key table on the page; any other id does nothing.
    void RunCommand(uint8_t command);
    // Shows the chart period (0 tick chart ... 14 240 minutes) in the active pane.
    void ShowPeriod(int code);
    // The block on a quote board (the active one, one of the page, or a new one in the active
    // pane; -1 none); the board used, or null.
    TMultiViewChild* ShowBlockOnBoard(int blockId);
    // Opens a view of the kind for the active view's contract (its current block and paging
    // list with it): the newest history entry of the kind when fromHistory, else the kind's
    // defaults; found among all panes (anyPane) or the linked ones, else replacing the active
    // pane. A kind no view registered is a missing target: nothing happens (null).
    TMultiViewChild* OpenViewForContract(int kind, bool fromHistory, bool anyPane, const STKPTR* contract = nullptr,
                                         int period = -1);
    // The page's active view (null without a page or an active pane).
    TMultiViewChild* ActiveView() const;
    // The exchange information view with its parameter (0 Shanghai, 2 Shenzhen).
    void ShowExchangeInfo(int param);
    // F12 and command 48: the trade toggle, then the focus to the order buttons.
    void ToggleTradeWindowByKey();
    // The tool bar's data refresh and the alarm settings.
    void ToolButton9Click(vcl::TObject* Sender);
    void S1Click(vcl::TObject* Sender);
    void N40Click(vcl::TObject* Sender);
    // The view switches posted to the page for the active view (UM_SHOW_BOARD ...).
    void PostViewSwitch(win::UINT message);
    void ToolButton1Click(vcl::TObject* Sender);
    void CycleReportClick(vcl::TObject* Sender);
    // Zoom in (+1) or out (-1) of the active view.
    void ZoomActive(int direction);
    void CtrlR1Click(vcl::TObject* Sender);
    // The trend chart's tick-first rule for a view found (found) or made.
    void ApplyTickFirst(TMultiViewChild* view, bool found);
    // Makes the view active; when another pane is maximised the view's pane takes its place.
    void ActivateFound(TMultiViewChild* view);
    // The period commands' cycle settings dialog (the opener of the chart dialogs).
    void Y1Click(vcl::TObject* Sender);
    // Dialogs: hot-key settings and list, about and user information, system messages and the
    // disclaimer (one dialog shared), the indicator manager, the alarms, the screen capture.
    void N35Click(vcl::TObject* Sender);
    void N47Click(vcl::TObject* Sender);
    void N72Click(vcl::TObject* Sender);
    // caption: the window's caption (null: the kind's own).
    void ShowMessageDialog(char kind, const char* caption = nullptr);
    void N52Click(vcl::TObject* Sender);
    void N63Click(vcl::TObject* Sender);
    void N81Click(vcl::TObject* Sender);
    void O1Click(vcl::TObject* Sender);
    // The alarms switched off: asks to switch them on; true when they are on now.
    bool AlarmsOnOrAsk();
    void L1Click(vcl::TObject* Sender);
    void ToolButton19Click(vcl::TObject* Sender);
    void N71Click(vcl::TObject* Sender);
    Thotkeydlg* HotKeyList = nullptr;
    TSysMsgDlg* MessageDialog = nullptr;
    // The real-time message pop-up (kinds 2 and 3 of the server's messages).
    TQQMsgDlg* QQMessageDialog = nullptr;
    // The online change log the version notice links to (the version number follows).
    static constexpr const char kChangeLogAddress[] = "http://www.chengyue.example/changelog.htm?ver=";
    vcl::TMenuItem* N35 = nullptr;
    vcl::TMenuItem* N52 = nullptr;
    vcl::TMenuItem* N71 = nullptr;
    vcl::TMenuItem* L1 = nullptr;
    // The analysis menu as it opens, the indicator sub-menus and the chart commands handed to
    // the active pane (the help menu's switches at start-up).
    void R1Click(vcl::TObject* Sender);
    void R3Click(vcl::TObject* Sender);
    void V1Click(vcl::TObject* Sender);
    void S2Click(vcl::TObject* Sender);
    void HistoryRecallClick(vcl::TObject* Sender);
    void RefreshIndex(vcl::TObject* Sender);
    // Empties the sub-menu and fills it with the formula engine's chart indicators by group.
    void BuildIndicatorMenu(vcl::TMenuItem* parent);
    // Switches the active pane to the K-line chart when it is not one (wait: dispatch messages
    // for 500 ms after the switch); true when the active pane is a K-line chart then.
    bool EnsureKLinePane(bool wait);
    // Dispatches window messages for ms milliseconds (a switched pane or a closed menu
    // settles meanwhile).
    virtual void SettleFor(uint32_t ms);
    vcl::TMenuItem *MenuItem167 = nullptr, *N66 = nullptr, *N47 = nullptr, *N63 = nullptr;
    vcl::TMenuItem *MenuItem170 = nullptr, *F1 = nullptr, *N24 = nullptr, *N72 = nullptr;
    vcl::TMenuItem *AdjustMenu = nullptr, *IndicatorMenu = nullptr, *SpecialIndicatorMenu = nullptr, *R3 = nullptr;
    vcl::TMenuItem *OverlayCoordMenu = nullptr, *R1 = nullptr, *AbsoluteCoordItem = nullptr;
    vcl::TMenuItem *V1 = nullptr, *P1 = nullptr, *L2 = nullptr, *S2 = nullptr;
    vcl::TMenuItem* HistoryItems[11] = {};
    // The test tools: a simulated market opening, the average-price mode, the K-line buffer
    // switches, a market day back, the latency recorder and the push latency log.
    void BuildTestToolMenu();
    void O3Click(vcl::TObject* Sender);
    void N84Click(vcl::TObject* Sender);
    void OnAvgCalcModeClick(vcl::TObject* Sender);
    void KH1Click(vcl::TObject* Sender);
    void T2Click(vcl::TObject* Sender);
    void N111Click(vcl::TObject* Sender);
    void S3Click(vcl::TObject* Sender);
    void T4Click(vcl::TObject* Sender);
    void V2Click(vcl::TObject* Sender);
    void R4Click(vcl::TObject* Sender);
    void V3Click(vcl::TObject* Sender);
    // The chosen market of the market chooser (modal); -1 when cancelled.
    virtual int ChooseMarket();
    vcl::TMenuItem *O3 = nullptr, *N83 = nullptr, *N84 = nullptr, *N86 = nullptr, *N87 = nullptr, *N88 = nullptr;
    vcl::TMenuItem *KH1 = nullptr, *T2 = nullptr, *N111 = nullptr, *T3 = nullptr, *S3 = nullptr, *T4 = nullptr;
    vcl::TMenuItem *V2 = nullptr, *D2 = nullptr, *R4 = nullptr, *V3 = nullptr;
    // The drawing tools: the tool bar's button, the items of "画线工具" (Tag the tool number).
    void LineBtnClick(vcl::TObject* Sender);
    void LineClick(vcl::TObject* Sender);
    void Line28Click(vcl::TObject* Sender);
    void BuildLineToolItems();
    vcl::TMenuItem* LineItems[30] = {};  // Line1 to Line29
    bool LineToolBoxShown = false;
    int LineToolIndex = -1;
    // The drawing-tools box, made on first use (a child of the main window; it owns it).
    TLineToolBox* LineToolBox = nullptr;
    // The quote account's password change and its result boxes (code below 0 failure, above
    // 0 success with the text, 0 the fixed success text).
    void N73Click(vcl::TObject* Sender);
    void RunPasswordChange(void* entry, const char* account, const char* current, const char* fresh);
    // How long the relay and proxy routes wait for the account library's line on the local listener.
    uint32_t PasswordListenerWaitMs = 10000;
    void ShowPasswordResult(int code, const char* text);
    vcl::TMenuItem* N73 = nullptr;
    // Outside programs and pages: the service entry by its mode, the colour-and-font tool and
    // the user's folder (工具).
    void RunServiceEntry();
    void N67Click(vcl::TObject* Sender);
    void N30Click(vcl::TObject* Sender);
    vcl::TMenuItem *N67 = nullptr, *N30 = nullptr;
    // The display settings (系统 "选项(&O)"; the bars' "自定义(&C)" on the status-bar page), the
    // option T-board in the active pane and the option screener.
    void O2Click(vcl::TObject* Sender);
    void C3Click(vcl::TObject* Sender);
    void T5Click(vcl::TObject* Sender);
    void OptionFiltClick(vcl::TObject* Sender);
    vcl::TMenuItem *O2 = nullptr, *T5 = nullptr, *OptionFilt = nullptr;
    vcl::TColorDialog* ColorDialogs[4] = {};
    // The outside order program of the item's Tag (1 [CONSIGN] Exe0, 2 Exe1).
    virtual void MenuItem142Click(vcl::TObject* Sender);
    // Pages: the page bar, the pages menus and LP3.DAT.
    void OpenPageClick(vcl::TObject* Sender);
    void SysPageClick(vcl::TObject* Sender);
    void ToolButton23Click(vcl::TObject* Sender);
    void ToolButton4Click(vcl::TObject* Sender);
    // Asks to keep a never-saved page; false when a blank pane stops the command.
    bool AskKeepNewPage();
    // True when no pane of the page is blank; otherwise says so and false.
    bool CheckNoBlankPane();
    static bool KeysShiftDown();
    // Tool bar: news, F10, K-line, trend and the period buttons.
    void ToolButton5Click(vcl::TObject* Sender);
    void ToolButton14Click(vcl::TObject* Sender);
    void ToolButton3Click(vcl::TObject* Sender);
    void CycleTrendClick(vcl::TObject* Sender);
    void CycleClick(vcl::TObject* Sender);
    // The keyboard wizard, made with the window and kept for the run.
    class TSmartKB* Wizard = nullptr;
    // The hook's parts: keys, typed characters (the wizard), the wheel and the order entry.
    void OnHookKeyDown(win::MSG& Msg, bool& Handled);
    void OnHookChar(win::MSG& Msg, bool& Handled);
    void OnHookWheel(win::MSG& Msg, bool& Handled);
    virtual void OrderEntryKey(win::WPARAM& key, win::HWND focus, bool repeat = false);
    // The trade window's handlers the keys call (filled with the trade window).
    virtual void XPButton5Click(vcl::TObject* Sender);
    virtual void XPTreeView1Changing(vcl::TObject* Sender, vcl::TTreeNode* Node, bool& AllowChange);
    virtual void XPTreeView1Change(vcl::TObject* Sender, vcl::TTreeNode* Node);
    // Menu items the captions and commands reach (the period items by period code).
    vcl::TMenuItem *N4 = nullptr, *N5 = nullptr, *N6 = nullptr, *C3 = nullptr, *MenuItem109 = nullptr;
    vcl::TMenuItem *N57 = nullptr, *N65 = nullptr, *A1 = nullptr, *CtrlR1 = nullptr, *N42 = nullptr, *N43 = nullptr;
    vcl::TMenuItem *N40 = nullptr, *MenuItem128 = nullptr, *N81 = nullptr, *N26 = nullptr, *F101 = nullptr;
    vcl::TMenuItem *N76 = nullptr, *N77 = nullptr;  // 特色功能's overlay and arbitrage
    vcl::TMenuItem *N161 = nullptr, *N44 = nullptr, *N45 = nullptr, *N22 = nullptr, *S1 = nullptr, *Y1 = nullptr;
    vcl::TMenuItem* PeriodItems[15] = {};

    // ---- form surfaces (the skin paints them) ----
    // Makes the tool bar, the page bar, the status bar and the keyboard wizard (constructor).
    void CreateShellBars();
    vcl::TToolBar* ToolBar1 = nullptr;
    vcl::TToolButton *ToolButton1 = nullptr, *ToolButton2 = nullptr, *ToolButton3 = nullptr, *ToolButton4 = nullptr;
    vcl::TToolButton *ToolButton5 = nullptr, *ToolButton6 = nullptr, *ToolButton7 = nullptr, *ToolButton8 = nullptr;
    vcl::TToolButton *ToolButton9 = nullptr, *ToolButton14 = nullptr, *ToolButton15 = nullptr, *ToolButton16 = nullptr;
    vcl::TToolButton *ToolButton17 = nullptr, *ToolButton18 = nullptr, *ToolButton19 = nullptr, *ToolButton23 = nullptr;
    vcl::TToolButton *LineBtn = nullptr, *CycleReport = nullptr, *CycleTrend = nullptr, *CycleTick = nullptr;
    vcl::TToolButton* Cycle[15] = {};  // Cycle1 to Cycle14 at 1 to 14
    vcl::TPanel* PagePanel = nullptr;
    vcl::TPanel* PageLeftPanel = nullptr;
    vcl::TToolBar* PageBar = nullptr;
    vcl::TToolButton* PageOther = nullptr;
    vcl::TToolButton* PageButtons[14] = {};  // Page1 to Page13 at 1 to 13
    vcl::TPanel* StatusBar = nullptr;
    vcl::TPanel *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr, *Panel5 = nullptr, *Panel6 = nullptr;
    vcl::TPopupMenu* PopupMenu2 = nullptr;
    vcl::TPopupMenu* BarsPopup = nullptr;
    // The trade window's and order entry's controls, made by the trade window and the order
    // forms; null until then (a key step whose control is missing does nothing).
    vcl::TWinControl *Panel7 = nullptr, *Panel11 = nullptr, *Panel12 = nullptr, *Panel1012 = nullptr;
    vcl::TWinControl *OwnerDrawPanel1 = nullptr, *XPTreeView1 = nullptr, *XPComboBox1 = nullptr;
    vcl::TWinControl *XPEdit5 = nullptr, *XPEditSK1 = nullptr, *XPEdit2 = nullptr, *XPEdit1002 = nullptr;
    vcl::TControl *XPButton48 = nullptr, *XPButtonCmdMinimize = nullptr;
    // The trade window floats (not docked at the bottom).
    bool TradeWindowFloating = false;
    // Consign.ini [Script] FloatUIAutoHide of the trade account.
    bool FloatUIAutoHide = true;
    // Order-entry and trade-window handlers the keys call; filled by their features.
    virtual void OnTradeHideClick(vcl::TObject* Sender);
    // One price tick in the six-button (XPEdit2) or the express (XPEdit1002) price box, up for
    // a new value above 0; the up-down itself stays at 0.
    virtual void XPUpDown3ChangingEx(vcl::TObject* Sender, bool& AllowChange, int NewValue, int Direction);
    virtual void XPUpDown1003ChangingEx(vcl::TObject* Sender, bool& AllowChange, int NewValue, int Direction);
    // OrderContract after the order entry's own contract (a ticket may resolve a listed code).
    void SyncOrderContractMirror();
    // A list's code into the contract box of the order entry in use and the box's exit run
    // without a sender; unless `always`, only when the box shows another code.
    void LoadListedContract(const std::string& code, bool always);
    // The price step of one entry's boxes (contract, price type, price) by their names.
    void StepOrderEntryPrice(vcl::TWinControl* panel, const char* contractBox, const char* typeBox,
                             const char* marketWord, const char* priceBox, int direction);

    // The message map: WM_ACTIVATE and WM_NCMOUSEMOVE go to their handlers.
    void Dispatch(vcl::TMessage& Message);

    // Whether the clients exist (the quote/info client and the push client).
    virtual bool HasInfoClient();
    virtual bool HasPushClient();

    // The hub's calls in order, for diagnostics and tests ("ReloadStatusIndexes 3", ...).
    const std::vector<std::string>& HubTrace() const { return hubTrace_; }
    void ClearHubTrace() { hubTrace_.clear(); }
    // The trace keeps the last calls only: a day of heartbeats and subscription updates would
    // otherwise grow it without end.
    static constexpr size_t kHubTraceMax = 4096;

    // ---- state (the members of the main window) ----
    bool CycleQuotes = false;
    bool Quitting = false;
    uint32_t SubscriptionPendingTick = 0;
    std::string BrandText;
    int ReconnectLeft = -1;
    // The push link's credentials after the login dialog: account (16 bytes), password (16).
    char PushLogin[32] = {};
    int FailoverLeft = 0;
    TickerLine* TickerLines = nullptr;
    int TickerOffset = 0;
    char PageTitle[32] = {};
    int StripBlockId = -1;
    BLOCK* StripBlock = nullptr;
    // The block groups and blocks, loaded after the login; freed at close.
    TBlockGroup* BlockGroup = nullptr;
    TMultiViewMain* Page = nullptr;
    ReLoginThread* ReLogin = nullptr;
    int ServerTime = 0;
    bool TradeLocked = false;
    bool RestartPending = false;
    // The connection light (the connection panel's tag) and its hint.
    int LightState = 0;
    std::string LightHint;
    // The quote strip's column count and the ticker panel's width.
    int QuoteColumns = 2;
    int TickerPanelWidth = 400;
    // The trade session with the trade window's texts and lists, and the order entry's
    // services; made with the window, taken down by the close and the destructor.
    TradeWindowFacade* TradeWindow = nullptr;
    MainTradeHooks* TradeHooksImpl = nullptr;
    // The trader replies taken from the queue and not yet handled, oldest first; the state of
    // their handling (RunTraderReplies on the stack, what the trade window is to show, the
    // funds query wanted, the tick of a pause waiting for the loop).
    std::deque<std::pair<win::WPARAM, win::LPARAM>> TraderReplies;
    int TraderReplyDepth = 0;
    bool TraderViewSync = false, TraderListSync = false, TraderFundsWanted = false;
    uint32_t TraderReplyPause = 0;
    LoopCall* TraderReplyCall = nullptr;
    // A pause for input goes on once the queue holds no more input (an idle message,
    // kTraderRepliesResume, on its way), or by the call's timer under a queue that never runs dry.
    bool TraderResumePosted = false, TraderPauseForPaint = false;
    TradeSession* Trade = nullptr;
    OrderEntry* Entry = nullptr;
    // The exercisable-options list shown after the trade login (step 8 of XPButton50Click);
    // held while it shows so pushed quotes refresh it.
    TExecPosListDlg* ExecListDlg = nullptr;
    void ShowExercisableList();
    // The trade window (login panel, frame, status line) over the session.
    ::TradeWindow* TradeFrame = nullptr;
    // Scrolls every positions-list row of that contract into view.
    void ShowContractPositions(const STKPTR& contract);
    // The trade button is down (it follows N37).
    bool ToolButton17Down = false;
    // The seats, the docked height and the login screen (the start-up's trade steps).
    void StartTradeWindow();
    // The trade toggle's hiding half: account is the 16-byte name whose Consign.ini keeps the
    // layout (null: the library's investor).
    void HideTradeWindow(const char* account);
    // The close's rule for Directbysell: the trade window floats past its login screen.
    bool TradeWindowFloatingPastLogin() const;
    // Timer1's idle lock of the trade window.
    void OnTradeIdleCheck();
    // The last registered trade window has gone while the session was closing.
    void FinishDeferredTradeClose();
    // The key hook's view of the trade window: its controls, its lock and placement, and the
    // login step in Panel11's Tag.
    void SyncTradeKeyState();
    // Keeps room for the page: flag 0 hides the trade window over a page below 50 px; flag 1
    // grows a normal window whose page would keep less than 70 px.
    void EnsureChartAreaHeight(bool flag);
    // The embedded order entry's contract (none at start).
    STKPTR OrderContract;

    // The main menu, shown by the menu bar in the top strip Panel9 (the window has no system
    // caption or menu of its own).
    vcl::TMainMenu* MainMenu1 = nullptr;
    vcl::TPanel* Panel9 = nullptr;
    EMenuBar* MenuBar = nullptr;
    // Top-level menus.
    vcl::TMenuItem* N1 = nullptr;            // 系统
    vcl::TMenuItem* MenuPage = nullptr;      // 页面
    vcl::TMenuItem* MenuView = nullptr;      // 画面
    vcl::TMenuItem* MenuItem117 = nullptr;   // 分析
    vcl::TMenuItem* N70 = nullptr;           // 特色功能
    vcl::TMenuItem* N2 = nullptr;            // 板块
    vcl::TMenuItem* MenuItem142 = nullptr;   // 交易
    vcl::TMenuItem* MenuItem143 = nullptr;   // 工具
    vcl::TMenuItem* N25 = nullptr;           // the web menu
    vcl::TMenuItem* MenuHelp = nullptr;      // 帮助
    vcl::TMenuItem* TestTool = nullptr;      // 测试工具
    // Items other code reaches by name.
    vcl::TMenuItem* C1 = nullptr;            // 连接主站
    vcl::TMenuItem* N8 = nullptr;            // 导入页面 (the pages sub-menu)
    vcl::TMenuItem* N11 = nullptr;           // 联动
    vcl::TMenuItem* N54 = nullptr;           // 窗口放大还原
    vcl::TMenuItem* N33 = nullptr;           // 显示风格
    vcl::TMenuItem* N49 = nullptr;           // 时区设定
    vcl::TMenuItem* MenuItem119 = nullptr;   // 变换周期
    vcl::TMenuItem* MenuItem145 = nullptr;   // 报价栏目
    vcl::TMenuItem* N61 = nullptr;           // the separator after 交易窗口
    vcl::TMenuItem* N62 = nullptr;
    vcl::TMenuItem* N68 = nullptr;
    vcl::TMenuItem* N64 = nullptr;           // the service entry
    // The menu items whose check marks are settings.
    vcl::TMenuItem* T1 = nullptr;           // 闪电图优先
    vcl::TMenuItem* MenuItem94 = nullptr;   // 走势图优先
    vcl::TMenuItem* N51 = nullptr;          // 报价网格
    vcl::TMenuItem* MenuItem100 = nullptr;  // 工具栏
    vcl::TMenuItem* MenuItem103 = nullptr;  // 状态栏
    vcl::TMenuItem* N17 = nullptr;          // 自动保存页面(&A)
    vcl::TMenuItem* N37 = nullptr;          // 交易窗口
    vcl::TMenuItem* Q1 = nullptr;           // 报价排
    vcl::TMenuItem* MenuItem95 = nullptr;   // 全屏显示
    vcl::TMenuItem* N55 = nullptr;          // 循环报价
    vcl::TMenuItem* O1 = nullptr;           // 预警开关 (comes with the analysis menu)
    vcl::TTimer* Timer1 = nullptr;
    vcl::TTimer* Timer2 = nullptr;
    vcl::TTimer* Timer3 = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;
    void CreateParams(vcl::TCreateParams& Params) override;
    void Hub(const std::string& call) {
        if (hubTrace_.size() >= kHubTraceMax)
            hubTrace_.erase(hubTrace_.begin(), hubTrace_.begin() + kHubTraceMax / 2);
        hubTrace_.push_back(call);
    }

private:
    void BuildMainMenu();
    void CreateTradeSession();
    void CloseTradeSession();
    void FreeTradeSession();
    void ReleaseBoardServices();
    void OnMinMaxInfo(vcl::TMessage& Message);
    void PaintFrame();
    void OnSoftKey(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
    void Trace(const char* step) { trace_.emplace_back(step); }
    void CloseStep(const char* stage) {
        if (onCloseStep) onCloseStep(stage);
    }
    void OnStartupDone();
    void OnInfoData(win::WPARAM wParam, win::LPARAM lParam);
    void OnInfoEvent(win::WPARAM wParam, win::LPARAM lParam);
    void OnBlockChanged(unsigned blockId);
    void OnColorsChanged(int change);
    // The 4-pixel resize border of a window that is not maximised: true with the hit code set.
    bool HitTestBorder(vcl::TMessage& Message);
    // Appends a news headline (the record's text at offset 12) to the ticker.
    void AddTickerLine(const uint8_t* record);
    void ReadSettings();
    void PlaceWindow();
    void WriteSettings();
    void ClosePage();
    void DropReLogin();
    void FreeTicker();
    std::vector<std::string> hubTrace_;

    std::vector<std::string> trace_;
    LoginOutcome outcome_ = LoginOutcome::Quit;
    bool startupDone_ = false;
    bool closed_ = false;
    bool settingsRead_ = false;
    int linkLost_ = 0;
    int codeTableLoads_ = 0;
    uint8_t reloginMode_ = 0;
    TDataIO* dataIO_ = nullptr;
    ESock* push_ = nullptr;
    int ticks_ = 0;
    std::string loginError_;
    int loginResult_ = 0;
    std::vector<TNormalClnt*> retired_;
    std::vector<ESock*> retiredPush_;
    int subscriptionUpdates_ = 0;
    // While the login dialog runs its thread owns the clients; a lost link seen meanwhile.
    bool loginDialogUp_ = false;
    bool linkLostDuringLogin_ = false;
    // The back-off of the automatic re-login: when the links came up (0: not up), the losses
    // in a row that came soon after, and the hold before the next sequence's first attempt.
    uint32_t linkUpTick_ = 0;
    int quickLosses_ = 0;
    uint32_t reconnectHoldFrom_ = 0;
    uint32_t reconnectHoldMs_ = 0;
    // The links of the last re-login that have yet to answer: since when, the push client's
    // keep-alive answers before the probe, and the links of this sequence that never did.
    int localLinkBusyTold_ = 0;  // the companion port already said to be held
    bool proofPending_ = false;
    uint32_t proofFrom_ = 0;
    uint64_t proofAnswers_ = 0;
    int unprovenLinks_ = 0;
};

extern TMFrame* MFrame;

// Unattended runs (headless, the runners of the tests): the login dialog's 登录 is pressed as
// soon as the dialog is up; a login that ends without success (refused, no server, given up
// after the fail-overs) or runs longer than UnattendedLoginLimitMs is ended with 退出, so the
// start-up never waits for a user who is not there.
extern bool UnattendedLogin;
extern uint32_t UnattendedLoginLimitMs;

// Opening a view through the main window (class 0 kind 0 of UM_PUSH_PACKET): posts the heap
// record (made with new, its paging list with it); the hub frees what no view takes. False when
// nothing was posted (the caller keeps both).
using OpenViewRecord = PostedRecord<UM_PUSH_PACKET, VIEW_ATTR_15>;
bool PostOpenView(VIEW_ATTR_15* attr);
