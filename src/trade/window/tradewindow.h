// The trade window of the main window: the login panel, the message area of the login chain,
// the frame with its status line and command buttons (lock, hide, float, close), the chain's
// list queries and the confirmation that starts trading. Its state lives in the trade
// session and in the session's window facade; the controls (made by Create) show the facade
// and write typed input back into it before an action reads it. Without controls every
// action still runs on the facade (the tests). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win/base.h"

class TradeSession;
class TradeWindowFacade;
class TradeHooks;
class OrderEntry;
namespace vcl {
class TForm;
class TTreeNode;
}
class TradeWindowView;

// What the trade window asks of the main window. Every member may be empty.
struct TradeWindowShell {
    std::function<win::HWND()> mainWindow;
    // The trade toggle: shows or hides the trade window (account: the 16-byte account name
    // whose file keeps the layout when hiding; null = the library's investor).
    std::function<void(const char* account)> toggle;
    // The toggle's menu entry is ticked (the window shows).
    std::function<bool()> shown;
    std::function<void(const std::string& title)> setTitle;
    std::function<void()> invalidateOrderContract;
    // Posts WM_CLOSE to the registered trade windows and sets the closing flag; false when
    // none is registered.
    std::function<bool()> closeRegistered;
    // The millisecond tick of the last user input and the current tick.
    std::function<uint32_t()> lastInputTick;
    std::function<uint32_t()> tick;
    // The page area keeps room: flag 1 before the window shows.
    std::function<void(bool)> ensureChartAreaHeight;
    // Today's local date as yyyymmdd (the journal's day).
    std::function<int()> today;
    // The user's rights byte of the quote login (8: condition orders).
    std::function<uint8_t()> rights;
    // Opens an address in the browser (false with the shell's own message).
    std::function<bool(const std::string& address)> openURL;
    // The statistics dialog, modal (empty: none yet).
    std::function<void()> statisticsDialog;
    // The exercise list of the exercisable positions, shown modally (any previous one
    // destroyed first) after the check list's confirmation; empty: none yet.
    std::function<void()> exerciseListDialog;
    // The account's trading settings were loaded into the session (the logged-in window).
    std::function<void()> settingsLoaded;
    // The disclaimer link: the main menu's disclaimer when the text is empty, else the notice
    // tradead.txt under that caption.
    std::function<void(const std::string& caption)> disclaimer;
};

// What the trade settings dialog answers (its page entry's opener fills it).
struct TradeSettingsChoice {
    bool ok = false;
    int layOut1 = 0, layOut2 = 1;
    bool left = false;           // "使用左右交易窗口"
    bool floatUIChanged = false;
    bool orderEntryModeChanged = false;
};

struct TradeSettings;
// The account's trading settings of the logged-in window (the account's Consign.ini, with the
// system Consign.ini's defaults of the window keys), read into the session's settings:
// missing keys take their defaults, shares are clamped, the kind of trade system above 1
// forces Autopending1 to 2, the hedge flag of new orders stays '1'.
struct TradeWindowKeys {
    bool hideTradePanel = false;
    int pPercent = 500000, pPercentWidth = 500000;
    int left = 0, layOut1 = 0, layOut2 = 1;
    bool floatUI = false, floatUIAutoHide = true;
    int alpha = 0;
    int autoLockSystem = 0;
    int orderTag = 10;
};
TradeWindowKeys LoadTradingSettings(const std::string& accountConsign, const std::string& systemConsign, int systemKind,
                                    TradeSettings& out);

// Where the trade window puts the function tree or tab strip, the page's list area, its order
// entry and the fold button between them, in the window's client coordinates (its width and
// height). Docked the tree stands at the left under the status line; floating the tab strip
// stands under the caption band. The order entry stands right of the lists in mode 1 (the
// embedded form) and left of them in mode 0 (the order-panel tabs) and on the 行权 page (the
// exercise area); folded it is hidden and the lists take its room.
struct TradePageRect {
    bool shown = false;
    int x = 0, y = 0, w = 0, h = 0;
};
struct TradePageInput {
    int width = 0, height = 0;
    bool floating = false;
    int mode = 1;  // 1 the embedded order form, 0 the order-panel tabs
    bool folded = false;
    int step = 12;
    int entryWidth = 287;      // the entry's own width: the form, the panels' widest + 4, the exercise area
    int extentHeight = 0;      // the tallest docked order panel
    int panelTabHeight = 22;   // the order-panel tab strip's tab height
    int splitterMin = 190;     // the docked window's least height
};
struct TradePageLayout {
    TradePageRect tree, tabs;
    TradePageRect lists;  // the list area (or the whole page of 查询, 银期转帐, 帮助, 修改密码)
    TradePageRect entry, fold;
};
constexpr int kTradeStatusHeight = 27;  // the status line
constexpr int kTradeTreeWidth = 121;    // the function tree
constexpr int kTradeTabHeight = 22;     // the function tab strip
constexpr int kTradeFoldWidth = 9;      // the fold button
TradePageLayout LayoutTradePage(const TradePageInput& in);
// The function tab strip's captions (its first ten pages, the tree's indexes).
extern const char* const kTradeTabCaptions[10];

class TradeWindow {
public:
    TradeWindow(TradeSession& session, TradeWindowFacade& window, TradeHooks& hooks, OrderEntry* entry,
                TradeWindowShell shell);
    ~TradeWindow();
    TradeWindow(const TradeWindow&) = delete;
    TradeWindow& operator=(const TradeWindow&) = delete;

    // The controls inside the main form (docked at its bottom, hidden until the toggle shows
    // them). Without this call the window has no controls.
    void Create(vcl::TForm* form);
    TradeWindowView* View() { return view_; }
    TradeHooks& Hooks() { return hooks_; }

    // ---- set-up ----
    // 0 the login screen, 1 the logged-in window; other values do nothing.
    void InitTradeWindow(int mode);
    // The login screen over a bound library (mode 0 after the binding): servers, saved
    // accounts, the security method, a fresh keypad and code, the logged-out look.
    void LoadLoginScreen();
    // Mode 1: the account's window keys, the lists and stores emptied for the chain.
    void LoadSessionWindow();

    // ---- the login panel ----
    // The login button (also unlock). accountFocused: the keyboard focus is in the account box.
    void XPButton5Click(bool accountFocused = false);
    // A new four-digit verification code.
    void PanelVerifyClick();
    const char* VerifyCode() const { return verifyCode_; }
    // A keypad key with its caption ("0".."9" or "←退格").
    void KeypadKey(const std::string& caption);
    // Enter (13) in the account box: true when the focus moves to the password box.
    bool XPComboBox1KeyUp(int key);
    // "清空": forgets the saved accounts after the user's yes.
    void Label1Click();
    void XPComboBoxSecurityTypeChange();
    // A seat chosen in the seat box (its position): the seat's files go into place, the choice
    // is kept and the login screen is set up again over the seat's library. Nothing while a
    // login is under way or the window is locked.
    void XPComboBoxSeatsChange(int position);
    // The keypad's captions, XPButton7 .. XPButton16.
    const std::string& KeyCaption(int i) const { return keys_[static_cast<size_t>(i)]; }

    // ---- the frame ----
    void Panel7Resize();
    // sender: a close or exit button pressed (the window hides and the login screen is set
    // up again); false: the session's own close.
    void OnTradeCloseClick(bool withButton);
    void OnTradeLockClick();
    void OnTradeHideClick();
    // sender: the user's float button (the saved flag changes); false: dock only.
    void OnTradeFloatClick(bool withSender);
    bool UnlockTrade(const char* password);
    void RefocusOrderInput();
    void RefocusTradeWindow();
    // Opens a web address through the shell's opener; false when it has none or it failed.
    bool OpenWebAddress(const std::string& address) { return shell_.openURL && shell_.openURL(address); }
    void RepaintTradeStatus();
    void PanelTradeStatusResize();
    bool IsTradeWindowDocked() const;
    // The list area's two ratios into the account's Consign.ini [UI] PPercent and
    // PPercentWidth (logged in only).
    void SaveListRatios();
    // The idle lock of the one-second timer.
    void CheckIdleLock();

    // ---- the chain's list queries (no sender) ----
    void XPButton4Click();
    void XPButton20Click();
    void OnExecOrderRefreshClick();
    void OnPositionRefreshClick();
    // "确认" of the check list: trading starts.
    void XPButton50Click();

    // ---- the function pages (tree entries 0-11, tabs 0-9) ----
    // False when the page may not change (the entries that open a dialog or an address run
    // here).
    bool OnFunctionPageChanging(int index);
    void ShowFunctionPage(int index);
    // A user's choice in the tree or the tab strip.
    void SelectFunctionPage(int index);
    // The function tree's events (also the main window's F1 to F9): only top-level entries
    // are pages; nothing changes before trading.
    bool XPTreeView1Changing(vcl::TTreeNode* node);
    void XPTreeView1Change(vcl::TTreeNode* node);
    // The tab strip's events (floating): the tab about to be chosen and the chosen one.
    bool XPTabControl1Changing(int index);
    void XPTabControl1Change(int index);
    // The fold button "<" of the list pages: the order entry hidden or shown again; a user's
    // click that folds gives the focus to the page's list.
    void XPButton48Click(bool byUser);
    static int PageOfStep(int step);
    // The hit-test code of a point (client coordinates) of the trade window with the client
    // rectangle (left, top, right, bottom): 3-px sizing borders and the 24-px caption band
    // while floating; always the client area docked.
    static int HitTest(bool floating, int left, int top, int right, int bottom, int x, int y);
    // 修改密码: validates and sends the password change; the typed passwords are wiped once
    // the call returned.
    void XPButton25Click();
    // 帮助及说明: the web and help addresses open in the browser.
    void Label38Click();
    void Label41Click();
    // 查询: the tab's controls (0 资金状况, 1 结算单, 2 持仓明细, 3 历史成交, 4 出入金), the
    // statement choice (monthly: 月结单), the query button with the shared interval, a text
    // reply of the history (status, the reply's text: a temporary file's name), the
    // monitoring centre's statement, the export of the shown text to a .txt file and its print.
    void XPTabControl2Change(int tab);
    void XPRadioButton6Click(bool monthly);
    void XPButton27Click();
    void OnHistoryQueryReply(int status, const char* text, win::LPARAM lParam);
    void XPButtonCFMMCClick();
    void XPButton_ExportClick();
    void XPButton36Click();
    // A futures market (2000, 2001, 2100, 2200, 2300) is in a trading session now.
    static bool IsMarketInSession(uint16_t marketId);
    static bool IsFuturesMarketInSession();
    // The print dialog of 打印: true when confirmed; settable (empty: the system's).
    std::function<bool()> printDialog;
    // Where the print puts each memo line of text extent (width, height) on pages of the size
    // given: (page, y) with a 200-unit margin; a line k page widths wide takes k + 1.2 line
    // heights, one too tall for an empty page goes clipped on its own page.
    static std::vector<std::pair<int, int>> PrintLayout(const std::vector<std::pair<int, int>>& extents,
                                                        int pageWidth, int pageHeight);
    // 银期转帐: the tab (0 转帐, 1 查转帐记录), another bank, the two transfers, the bank and
    // futures balances and the transfer records; the typed passwords are wiped once the call
    // returned.
    void XPTabControl3Change(int tab);
    void XPComboBoxBankChange();
    void XPButtonBank1Click();
    void XPButtonBank2Click();
    void XPButtonBank3Click();
    void XPButtonBank4Click();
    void XPButtonBankQueryClick();
    // The tick of the query button and the records (1 when the clock reads 0).
    uint32_t QueryTick() const;
    int QueryTabShown() const;
    // 交易统计: the statistics dialog, modal, known to the session while it exists (the
    // shell's opener when it set one).
    void OpenStatisticsDialog();
    // A statement reply of the trader library while the dialog exists.
    void OnStatementReply(const char* text);
    class TTongJiDlg* StatisticsDialog() const { return tongJi_; }
    // The trade settings dialog of 参数设置, with the dialog's controls prepared by the
    // caller (empty: none yet; the entry is refused and the settings are still journalled).
    std::function<TradeSettingsChoice(const TradeWindowKeys& current)> tradeSettingsDialog;

    // ---- state ----
    bool locked = false;
    bool floating = false;    // placed freely inside the main window
    bool floatUI = false;     // Consign.ini [Script] FloatUI
    bool orderAreaFolded = false;
    TradeWindowKeys keys;  // the window keys of the last logged-in set-up
    bool closing = false;     // the registered windows are being closed
    int autoLockMinutes = 0;  // [Script] AutoLockSystem
    int queryIntervalMs = 10000;
    int noSK = 0;
    bool controlsEnabled = true;  // the login panel's inputs
    bool securityShown = true;    // LabelSK1, the method box, the code box, PanelVerify
    std::string loginCaption = "登录";
    // Trading.ini [Option]: AllowQuaryMaxVol (the order form's 查可开) and BankSecuName (the
    // function tree's entry of the bank-futures page; empty keeps "银期转帐").
    bool allowQueryMaxVol = true;
    std::string bankSecuName;
    // The disclaimer link (Label27).
    void Label27Click();
    // The splitter's minimum (M: the order-panel tabs, the tallest docked panel, 6 and the
    // status line; never below what the login panel needs) and the docked height.
    int splitterMin = 190;
    int dockedHeight = 190;
    // Floating rectangle.
    int floatX = 0, floatY = 0, floatW = 800, floatH = 171;
    // The password of the last login attempt (kept for the unlock), wiped at log-out.
    const std::string& LastPassword() const { return lastPassword_; }
    void WipeSecrets();
    // The web link [start, end) of the message area's text opens in the browser; one of 512
    // characters or more is refused with a box. Always 1.
    int OpenNoticeLink(unsigned start, unsigned end);
    // A click at byte `pos` of the message area's text: the link there (a run without blanks
    // from "http://", "https://" or "www.") opens. 0 when the click was on no link.
    int NoticeLinkClick(int pos);
    // The user folder's Consign.ini and the trade system's section name.
    static std::string UserConsign();
    // Consign.ini [Option] SupportOptionExec (default 0): the exercise query and page.
    int SupportsOptionExec() const;
    std::string ShortName() const;

private:
    void SetLabel10(const std::string& text, bool red);
    void EnableLoginControls(bool enable);
    void SavedAccountUpdate(const std::string& account);
    void FillSavedAccounts();
    void DealKeypad();
    std::string AccountConsign() const;
    void Post1541();
    void ChainFail(const std::string& text);
    int Box(const std::string& text, const char* caption, unsigned flags);
    // After the trade settings dialog: the default price in both order forms; the contract
    // handed over to the order entry the dialog switched to.
    void ApplyDefaultPrice();
    void HandOverOrderEntry();

    TradeSession& s_;
    TradeWindowFacade& w_;
    TradeHooks& hooks_;
    OrderEntry* entry_;
    TradeWindowShell shell_;
    TradeWindowView* view_ = nullptr;
    char verifyCode_[5] = {};
    std::string keys_[10];
    std::string lastPassword_;
    std::string keysConsign_;  // the Consign.ini the window keys were read from
    uint32_t lastRefresh_ = 0;
    class TTongJiDlg* tongJi_ = nullptr;
};

// Wipes a text that held a secret (the bytes first, then the length).
void WipeSecretText(std::string& text);
