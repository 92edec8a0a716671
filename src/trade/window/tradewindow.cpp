// The trade window's actions over the session and its facade: set-up, login and unlock, the
// keypad and the verification code, saved accounts, close, lock, hide, float, the chain's
// list queries and the confirmation that starts trading.
#include "trade/window/tradewindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "orderentry/orderentry.h"
#include "orderpanels/quickorder.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "public/gbktext.h"
#include "public/logger.h"
#include "trade/tradefacade.h"
#include "trade/traderapi.h"
#include "trade/traderseatmgr.h"
#include "trade/tradesession.h"
#include "orderpanels/forms/orderpanel.h"
#include "orderpanels/forms/panelmakers.h"
#include "trade/window/tradelists.h"
#include "trade/window/tojidlg.h"
#include "trade/window/tradepages.h"
#include "trade/window/tradewindowview.h"
#include "trade/window/orderareaview.h"
#include "vcl/comctrls.h"
#include "win/winapi.h"

namespace {

// Caps the loops over the numbered account keys: FillSavedAccounts reads Account0 to Account255 at
// most, and Label1Click's indexed deletion stops at the same place, whatever AccountCount says.
constexpr int kTwMaxSavedAccounts = 256;
// The installed settings next to the account's own file. It is read directly for ChangeP,
// QueryInterval and NoSK, and LoadTradingSettings takes from it the defaults of three window keys.
const char kTwSystemConsign[] = "..\\cfg\\Consign.ini";

// Cuts at the length GbkCutLength gives for the limit, not at max itself. Accounts are held to 31
// and the login password to 47 this way before they reach the ini file or the trader library.
std::string TwCut(const std::string& text, size_t max) {
    return text.substr(0, GbkCutLength(text, max));
}

// fmt must hold exactly one int conversion, since v is the only argument passed. The result ends
// after 159 characters.
std::string TwFormat(const char* fmt, int v) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The cast to int brings a negative default back unchanged. FillSavedAccounts needs that: its
// default of -1 tells a missing AccountCount from a stored 0.
int TwIniInt(const char* section, const char* key, int def, const std::string& file) {
    return static_cast<int>(win::GetPrivateProfileIntA(section, key, def, file.c_str()));
}

std::string TwIniString(const char* section, const char* key, const char* def, const std::string& file) {
    // A value longer than 511 characters comes back cut, because the last byte of the buffer is
    // kept for the terminator.
    char buf[512] = {};
    win::GetPrivateProfileStringA(section, key, def, buf, sizeof buf, file.c_str());
    return buf;
}

void TwIniWrite(const char* section, const char* key, const std::string& value, const std::string& file) {
    win::WritePrivateProfileStringA(section, key, value.c_str(), file.c_str());
}

// Gives the local date as one number, yyyymmdd. For 5 March 2024 tm_year is 124 and tm_mon is 2,
// so 2024 * 10000 + 3 * 100 + 5 = 20240305. XPButton5Click names the journal's day with it when
// the shell supplies no date of its own.
int TwTodayLocal() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}

// Turns a refusal of TradeInitialize into the text of the login label. 0 has no case of its own
// because XPButton5Click handles success before it gets here; codes outside the listed five read
// as an unknown error.
const char* TwInitResultText(int r) {
    switch (r) {
        case 0x7ffffffa: return "登录失败，文件 VUZererU2V.dll 丢失或不正确。";
        case 0x7ffffffb: return "登录失败，交易初始化失败。";
        case 0x7ffffffc: return "登录失败。";
        case 0x7ffffffd: return "登录失败，内部错误。";
        case 0x7ffffffe: return "登录失败。内存不足，交易无法初始化。";
        default: return "登录失败，未知错误。";
    }
}

}  // namespace

// Has two results: the options of the order logic go into o, the keys of the window itself are
// returned. Values come from the account's file consign with a built-in default for a missing key;
// only HideTradePanel, FloatUI and FloatUIAutoHide ask the system file for their default first.
TradeWindowKeys LoadTradingSettings(const std::string& consign, const std::string& system, int systemKind,
                                    TradeSettings& o) {
    auto get = [&](const char* section, const char* key, int def) { return TwIniInt(section, key, def, consign); };
    // Reads the share as text and clamps it in 64 bits before narrowing, so a stored 9999999999
    // ends at hi instead of wrapping. Text that is no number counts as 0 and ends at lo. The
    // default 500000 lies inside PPercent's range, but PPercentWidth ends at 465000, so a missing
    // PPercentWidth gives 465000.
    auto share = [&](const char* key, int lo, int hi) {
        const std::string text = TwIniString("UI", key, "500000", consign);
        const long long v = std::strtoll(text.c_str(), nullptr, 10);
        return static_cast<int>(std::min<long long>(std::max<long long>(v, lo), hi));
    };
    TradeWindowKeys k;
    // The inner read supplies the default of the outer one: the account's value wins, then the
    // system file's, then 0. FloatUI and FloatUIAutoHide below work the same way.
    k.hideTradePanel = get("UI", "HideTradePanel", TwIniInt("UI", "HideTradePanel", 0, system)) != 0;
    k.pPercent = share("PPercent", 293023, 706977);
    k.pPercentWidth = share("PPercentWidth", 293023, 465000);
    k.left = get("UI", "Left", 0);
    k.layOut1 = get("UI", "LayOut1", 0);
    k.layOut2 = get("UI", "LayOut2", 1);
    k.floatUI = get("Script", "FloatUI", TwIniInt("Script", "FloatUI", 0, system)) != 0;
    k.floatUIAutoHide = get("Script", "FloatUIAutoHide", TwIniInt("Script", "FloatUIAutoHide", 1, system)) != 0;
    k.alpha = std::min(std::max(get("Script", "Alpha", 0), 0), 90);
    o.expressOrder = get("Config", "ExpressOrder", 0);
    // The hedge flag of new orders stays speculation whatever the file says.
    get("Config", "HedgeFlag", 0);
    o.hedgeFlag = '1';
    o.directCancelOrder = get("Script", "DirectCancelOrder", 1);
    o.clickOrderToClose = get("Script", "ClickOrderToClose", 1);
    o.fastClosePosition = get("Script", "FastClosePosition", 0);
    o.resetUI = get("Script", "ResetUI", 1);
    o.resetToNow = get("Script", "ResetToNow", 0);
    o.resetToOpen = get("Script", "ResetToOpen", 1);
    o.useLastClose = get("Script", "UseLastClose", 0);
    o.stopLPrice = get("Script", "StopLPrice", 0);
    o.stopPPrice = get("Script", "StopPPrice", 0);
    o.stopExpiredDefault = get("Script", "StopExpiredDefault", 1);
    o.stopTriggerMethodL = get("Script", "StopTriggerMethodL", 0);
    o.stopTriggerMethodP = get("Script", "StopTriggerMethodP", 1);
    o.reInputOrder = get("Script", "ReInputOrder", 1);
    o.reInputOrderS = get("Script", "ReInputOrderS", 1);
    o.actionOnLimit = get("Script", "ActionOnLimit", 0);
    o.actionOnLimitS = get("Script", "ActionOnLimitS", 0);
    o.syncContract = get("Script", "SyncContract", 1);
    o.playDealSound = get("Script", "PlayDealSound", 0) != 0;
    o.dealSound = TwCut(TwIniString("Script", "DealSound", ".\\成交.wav", consign), 259);
    // A trade system kind above 1 fixes this at 2 and the file is not consulted; kinds up to 1
    // take the stored value.
    o.autopending1 = systemKind > 1 ? 2 : get("Script", "Autopending1", 0);
    o.manualOffset = get("Script", "ManualOffset", 0);
    o.focusInputOrder = get("Script", "FocusInputOrder", 3);
    o.timeOut = get("Script", "TimeOut", 5);
    // Falls back to the TimeOut read on the line before, so that line has to come first: with
    // TimeOut=8 and no TimeOutS both are 8. PriceOffsetS and PriceOffsetSSell each fall back to
    // PriceOffset in the same way, not to one another.
    o.timeOutS = get("Script", "TimeOutS", o.timeOut);
    o.priceOffset = get("Script", "PriceOffset", 0);
    o.priceOffsetS = get("Script", "PriceOffsetS", o.priceOffset);
    o.priceOffsetSSell = get("Script", "PriceOffsetSSell", o.priceOffset);
    // Trigger kinds are held to 1 to 6, so a stored 0 becomes 1 and a 9 becomes 6. The defaults
    // differ: 2 here, 1 for StopTriggerP.
    o.stopTrigger = std::min(std::max(get("Script", "StopTrigger", 2), 1), 6);
    o.stopTriggerP = std::min(std::max(get("Script", "StopTriggerP", 1), 1), 6);
    o.defaultPrice = get("Script", "DefaultPrice", 0);
    o.showEmbeddedOrderPanel = get("UI", "ShowEmbeddedOrderPanel", 1);
    o.autoLongOrderPanel = get("UI", "AutoLongOrderPanel", 1);
    o.autoHideOrderPanelWhenCallUp = get("UI", "AutoHideOrderPanelWhenCallUp", 1);
    o.priceOffsetReInOrder = 0;
    o.priceOffsetReInOrderS = 0;
    o.refreshPrice = get("Script", "RefreshPrice", 0);
    // Minutes without input before the lock. A negative number becomes 0, which CheckIdleLock
    // takes as switched off.
    k.autoLockSystem = std::max(0, get("Script", "AutoLockSystem", 0));
    o.autoAdjustPrice = get("Script", "AutoAdjustPrice", 0);
    o.autoCancleOrder = get("Script", "AutoCancleOrder", 0);
    o.orderColor = get("Script", "OrderColor", 0);
    k.orderTag = get("UI", "OrderTag", 10);
    return k;
}

// clear() alone only sets the length and leaves the characters in memory, so they are overwritten
// first; explicit_bzero is used because the compiler may not drop it as a dead store. Only this
// one string is covered, which is why callers wipe each copy they make.
void WipeSecretText(std::string& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

// The session, facade, hooks and entry are kept by reference or pointer and have to outlive the
// window; entry may be null, and the methods test it before use. keys_ starts in plain digit order
// until DealKeypad shuffles it. A statistics dialog supplied by the shell is kept, otherwise the
// window's own is installed.
TradeWindow::TradeWindow(TradeSession& session, TradeWindowFacade& window, TradeHooks& hooks, OrderEntry* entry,
                         TradeWindowShell shell)
    : s_(session), w_(window), hooks_(hooks), entry_(entry), shell_(std::move(shell)) {
    for (int i = 0; i < 10; ++i) keys_[i] = std::to_string(i);
    if (entry_) entry_->panels.unlockTrade = [this](const char* password) { return UnlockTrade(password); };
    if (!shell_.statisticsDialog) shell_.statisticsDialog = [this] { OpenStatisticsDialog(); };
    w_.SetText("Label38", "https://www.zorq.example/");
    w_.SetText("Label41", "https://www.zorq.example/help/");
}

// Works on the facade's values, so the edits are read into it first; without a view the facade is
// used as it stands. Checks run from the switch in the system file through the input to the
// library call, and each way out wipes the local password copies it has made.
void TradeWindow::XPButton25Click() {
    TradePagesView* pages = view_ ? view_->Pages() : nullptr;
    if (pages) pages->ReadInputs();
    // The message is shown first and the focus set after it, since the dialog takes the focus
    // while it is open. RefocusTradeWindow works on the window as a whole, then the cursor goes to
    // the old password.
    auto fail = [&](const std::string& text, bool refocus) {
        Box(text, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
        if (!refocus) return;
        RefocusTradeWindow();
        if (pages) pages->FocusOldPassword();
    };
    // Wiping changes only the facade; Sync then carries the emptied values into the edits on the
    // page.
    auto wipeAll = [&] {
        w_.Wipe("XPEditOldPassword");
        w_.Wipe("XPEditNewPassword");
        w_.Wipe("XPEditNewPassword2");
        if (pages) pages->Sync();
    };
    // 1.
    if (TwIniInt("UI", "ChangeP", 1, kTwSystemConsign) == 0) {
        // ChangeP=0 turns the function off; a missing key counts as 1. The typed passwords are
        // emptied before the message, so they do not stay in the edits while it is open.
        wipeAll();
        fail("修改密码失败。  ", false);
        return;
    }
    // 2.
    const int kind = w_.Selection("XPComboBoxPasswordKind");
    std::string old = w_.Text("XPEditOldPassword"), fresh = w_.Text("XPEditNewPassword"),
                again = w_.Text("XPEditNewPassword2");
    const char* refusal = nullptr;
    if (kind != 0 && kind != 1) refusal = "请选择要修改的密码的类型。  ";
    else if (old.empty()) refusal = "请输入当前密码。  ";
    else if (fresh.empty()) refusal = "请输入新密码。  ";
    else if (fresh != again) refusal = "两次输入的新密码不一致，请重新输入。  ";
    // Finds out whether the unequal new passwords were the reason for the refusal. It has to be
    // worked out before again is wiped, because it still compares the two texts. Only this case
    // empties both new password edits; after the other refusals the user's input stays.
    const bool mismatch = refusal && fresh != again && kind >= 0 && kind <= 1 && !old.empty() && !fresh.empty();
    WipeSecretText(again);
    if (refusal) {
        WipeSecretText(old);
        WipeSecretText(fresh);
        if (mismatch) {
            w_.Wipe("XPEditNewPassword");
            w_.Wipe("XPEditNewPassword2");
            if (pages) pages->Sync();
        }
        fail(refusal, true);
        return;
    }
    // 3. At most 63 characters of each; the edits and every copy are emptied.
    old.resize(GbkCutLength(old, 63));
    // The cut comes after the comparison above, so two new passwords that differ only beyond the
    // limit are still refused as unequal.
    fresh.resize(GbkCutLength(fresh, 63));
    TraderApi& api = GetTraderApi();
    // A library without this entry point gives -1, which ends in the failure message like a
    // refusal with that code.
    const int r = api.ChangePassword ? api.ChangePassword(kind, old.c_str(), fresh.c_str()) : -1;
    WipeSecretText(old);
    WipeSecretText(fresh);
    wipeAll();
    // 4. The answer comes as a trader reply.
    if (r == 0) {
        RefocusTradeWindow();
        if (pages) pages->FocusOldPassword();
        return;
    }
    // 5.
    fail(TwFormat("修改密码失败 (%i) 。  ", r), true);
}

// The label's text is also its target, so changing the text changes what opens. The focus goes
// back to the trade window only when there is no opener or it reports failure.
void TradeWindow::Label38Click() {
    if (!shell_.openURL || !shell_.openURL(w_.Text("Label38"))) RefocusTradeWindow();
}

void TradeWindow::Label41Click() {
    if (!shell_.openURL || !shell_.openURL(w_.Text("Label41"))) RefocusTradeWindow();
}

// Runs modally, and tongJi_ is set for exactly that time: it stops a second dialog and lets
// OnStatementReply deliver text while ShowModal is running. Both the pointer and the session's
// handle are cleared before the delete, so a later reply finds no dialog and is dropped.
void TradeWindow::OpenStatisticsDialog() {
    if (tongJi_) return;
    auto* dialog = new TTongJiDlg(nullptr, shell_.mainWindow ? shell_.mainWindow() : nullptr);
    tongJi_ = dialog;
    s_.statisticsDialog = dialog->Handle();
    dialog->ShowModal();
    s_.statisticsDialog = nullptr;
    tongJi_ = nullptr;
    delete dialog;
}

void TradeWindow::OnStatementReply(const char* text) {
    if (tongJi_) tongJi_->OnStatement(text);
}

// The callbacks cleared here captured this, and the entry is not owned by the window, so they must
// not outlive it. WipeSecrets still uses view_ and therefore runs before the delete.
TradeWindow::~TradeWindow() {
    WipeSecrets();
    if (entry_) {
        entry_->panels.unlockTrade = nullptr;
        entry_->panels.dockedAreaHidden = nullptr;
        entry_->panels.toggleDockedArea = nullptr;
    }
    delete view_;
}

// Builds the view once; a second call or a null form does nothing. Until then view_ is null, which
// is why the other methods test it and work on the facade alone.
void TradeWindow::Create(vcl::TForm* form) {
    if (view_ || !form) return;
    view_ = new TradeWindowView(*this, s_, w_, entry_, form);
    if (entry_) {
        // Stand-alone panels of the manager are owned by the main form.
        entry_->panels.createStandalonePanel = [form](int kind) { return MakeOrderPanel(kind, form, 1); };
        // Only panels that are really a TOrderPanel form are shown; another kind of OrderPanel is
        // passed over without an error.
        entry_->panels.showPanel = [](OrderPanel& p) {
            if (auto* f = dynamic_cast<TOrderPanel*>(&p)) f->Show();
        };
        // A panel called out folds the docked order area; the last one closed unfolds it.
        entry_->panels.dockedAreaHidden = [this] { return orderAreaFolded; };
        // false marks the fold as not made by the user, so XPButton48Click leaves the focus where
        // it is.
        entry_->panels.toggleDockedArea = [this] { XPButton48Click(false); };
    }
}

// Clears the remembered password of the last login attempt, the facade's password boxes and the
// view's own edit. Afterwards nothing typed can match lastPassword_ in the unlock branch, because
// an empty password is refused before the comparison. Runs when the session closes and in the
// destructor.
void TradeWindow::WipeSecrets() {
    WipeSecretText(lastPassword_);
    w_.Wipe("XPEdit5");
    for (const char* box : {"XPEditOldPassword", "XPEditNewPassword", "XPEditNewPassword2"}) w_.Wipe(box);
    if (view_) view_->WipePassword();
}

// The callers read the number differently: OnExecOrderRefreshClick queries only when it is exactly
// 1, while the 行权 page opens for anything but 0.
int TradeWindow::SupportsOptionExec() const {
    // The account's copy first, then the broker seat's installed ..\cfg\Consign.ini: whether
    // the trade system exercises options is the seat's to say.
    return ConfigureMgr::GetInstance()->GetInt(11, "Option", "SupportOptionExec", 0);
}

std::string TradeWindow::UserConsign() { return ConfigureMgr::GetUserFolder() + "Consign.ini"; }

// Serves as the ini section for the saved server and accounts, so each trade system keeps its own
// list. Without the entry point, or with an empty name from it, the section is "Trade".
std::string TradeWindow::ShortName() const {
    TraderApi& api = GetTraderApi();
    char name[64] = {};
    if (api.GetShortNameOfTradeSystem) api.GetShortNameOfTradeSystem(name);
    name[sizeof name - 1] = 0;
    return name[0] ? name : "Trade";
}

// Returns an empty string while there is no investor, or when the id from the library may not be
// used as a folder name; the id becomes part of a path, hence the check. OnTradeFloatClick leaves
// out its account writes in that case.
std::string TradeWindow::AccountConsign() const {
    char id[16] = {};
    if (GetTraderApi().GetInvestor) GetTraderApi().GetInvestor(nullptr, id, nullptr);
    id[15] = 0;
    if (!id[0] || !SafePathComponent(id, 15)) return std::string();
    return ConfigureMgr::GetUserFolder() + id + "\\Consign.ini";
}

// The message boxes of this class go through here so that the hooks know a modal dialog is open
// for just that time. The return value is the button pressed, which the confirmations compare with
// IDYES.
int TradeWindow::Box(const std::string& text, const char* caption, unsigned flags) {
    hooks_.BeginModalDialog();
    const int r = win::MessageBoxA(shell_.mainWindow ? shell_.mainWindow() : nullptr, text.c_str(), caption, flags);
    hooks_.EndModalDialog();
    return r;
}

int TradeWindow::OpenNoticeLink(unsigned start, unsigned end) {
    // The subtraction is unsigned, so an end before start wraps to a huge length and lands in the
    // branch for links that are too long. Up to 511 characters are taken, and both the start and
    // the length are limited to the text, so a stale range cannot read past its end.
    if (end - start < 512) {
        const std::string text = w_.Text("XPRichEdit1");
        const size_t a = std::min<size_t>(start, text.size());
        const size_t n = std::min<size_t>(end - start, text.size() - a);
        if (shell_.openURL) shell_.openURL(text.substr(a, n));
    } else {
        Box("链接地址太长。  ", "错误", win::MB_TOPMOST | win::MB_ICONWARNING);
    }
    return 1;
}

// pos is an offset into the notice's text. The method spreads out from it over printable ASCII; a
// blank, a control character or a byte of a Chinese character ends the run. It then looks for a
// link's beginning inside that run and returns 0 when the click was on no link.
int TradeWindow::NoticeLinkClick(int pos) {
    const std::string text = w_.Text("XPRichEdit1");
    if (pos < 0 || static_cast<size_t>(pos) > text.size()) return 0;
    auto inLink = [](unsigned char c) { return c > ' ' && c < 0x80; };
    size_t a = static_cast<size_t>(pos), b = static_cast<size_t>(pos);
    while (a > 0 && inLink(static_cast<unsigned char>(text[a - 1]))) --a;
    while (b < text.size() && inLink(static_cast<unsigned char>(text[b]))) ++b;
    const std::string run = text.substr(a, b - a);
    // npos is the largest size_t, so min keeps the earliest beginning found and stays npos when
    // there is none. If the run begins at 20 and the link 4 further on, the link starts at 24: a
    // click at 22 returns 0, one at 30 opens it.
    size_t k = std::string::npos;
    for (const char* start : {"http://", "https://", "www."}) k = std::min(k, run.find(start));
    if (k == std::string::npos || a + k > static_cast<size_t>(pos)) return 0;
    return OpenNoticeLink(static_cast<unsigned>(a + k), static_cast<unsigned>(b));
}

// Posted, not sent, so the main window handles it from its queue after the current action has
// returned.
void TradeWindow::Post1541() {
    if (shell_.mainWindow && shell_.mainWindow()) win::PostMessageA(shell_.mainWindow(), UM_ORDER_LINES, 0, 0);
}

void TradeWindow::SetLabel10(const std::string& text, bool red) {
    w_.SetText("Label10", text, red ? TextColor::Red : TextColor::Blue);
    w_.SetText("Label10.FontSize", red ? "11" : "9");
    if (view_) view_->Sync();
}

// The flag does more than grey the controls: while it is false KeypadKey and XPComboBoxSeatsChange
// ignore input, which keeps the seat and password from changing during a connect.
void TradeWindow::EnableLoginControls(bool enable) {
    controlsEnabled = enable;
    if (view_) view_->Sync();
}

// ---- set-up -----------------------------------------------------------------------------------

void TradeWindow::FillSavedAccounts() {
    // Knows two layouts of the section: without AccountCount a single key Account, otherwise
    // Account0, Account1 and so on. Empty entries are skipped, so the box can hold fewer names
    // than the count says. The first name is selected; the view is not synced here but by the
    // caller's later steps.
    const std::string file = UserConsign(), sec = ShortName();
    auto& box = w_.Items("XPComboBox1");
    box.clear();
    const int count = TwIniInt(sec.c_str(), "AccountCount", -1, file);
    if (count < 0) {
        const std::string a = TwCut(TwIniString(sec.c_str(), "Account", "", file), 31);
        if (!a.empty()) box.push_back(a);
    } else {
        // A damaged count reads no more than the keys a list can hold.
        const int n = std::min(count, kTwMaxSavedAccounts);
        for (int i = 0; i < n; ++i) {
            const std::string a = TwCut(TwIniString(sec.c_str(), ("Account" + std::to_string(i)).c_str(), "", file), 31);
            if (!a.empty()) box.push_back(a);
        }
    }
    w_.Selection("XPComboBox1") = box.empty() ? -1 : 0;
    w_.SetText("XPComboBox1", box.empty() ? std::string() : box[0]);
}

void TradeWindow::Label27Click() {
    const std::string ad = TwCut(TwIniString("UserInfo", "TradeAD", "", "..\\cfg\\usersetting.ini"), 31);
    if (shell_.disclaimer) shell_.disclaimer(ad);
}

// Places each digit on one of the keys still free and takes that key out of the list, so every
// digit appears exactly once. If the first draw is 3, "0" goes to key 3 and the list becomes 0, 1,
// 2, 4 and on; a second draw of 3 then puts "1" on key 4.
void TradeWindow::DealKeypad() {
    std::srand(shell_.tick ? shell_.tick() : static_cast<unsigned>(win::GetTickCount()));
    std::vector<int> free{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int d = 0; d < 10; ++d) {
        const int k = std::rand() % (10 - d);
        keys_[free[static_cast<size_t>(k)]] = std::to_string(d);
        free.erase(free.begin() + k);
    }
}

// Mode 0 prepares the login screen, mode 1 the window of a logged-in account; other values do
// nothing. In mode 0 the seat is settled before the libraries are loaded, because the seat decides
// which files are in place.
void TradeWindow::InitTradeWindow(int mode) {
    if (mode == 0) {
        // 1. Seats.
        TraderSeatMgr* seats = TraderSeatMgr::GetInstance();
        auto& seatBox = w_.Items("XPComboBoxSeats");
        seatBox = seats->GetSeatNames();
        w_.SetVisible("XPComboBoxSeats", !seatBox.empty());
        if (!seatBox.empty()) {
            const int chosen = seats->GetSelectedSeat();
            TradeSeatIndex() = chosen;
            // A stored seat that is no longer in the list leaves nothing selected and its files
            // are removed; a valid one is activated again. With an empty seat list this whole step
            // is skipped.
            if (chosen < 0 || chosen >= static_cast<int>(seatBox.size())) {
                w_.Selection("XPComboBoxSeats") = -1;
                seats->RemoveSeatFiles();
            } else {
                w_.Selection("XPComboBoxSeats") = chosen;
                seats->ActivateSeat(chosen);
            }
        }
        // 3. The journal's logger, then the trader library. Without them the login screen
        // offers no trade server, so that no login goes through a library of another seat.
        if (LoadLoggerDll() != 1 || !LoadTraderApi()) {
            // With no server selected XPButton5Click stops at its server check, before it touches
            // the journal or the library.
            w_.Items("XPListBox1").clear();
            w_.Selection("XPListBox1") = -1;
            if (view_) view_->Sync();
            return;
        }
        LoadLoginScreen();
        return;
    }
    if (mode != 1) return;
    LoadSessionWindow();
    // The docked order panels and their tabs of the account.
    if (view_ && view_->OrderArea && entry_) {
        view_->OrderArea->SetUp();
        // The docked window keeps room for the tallest docked panel under its tab, the page
        // title and the status line.
        const int need = entry_->panels.GetDockedPanelExtent().second + 22 + 6 + 24 + 27;
        if (need > splitterMin) splitterMin = need;
        if (!floating && dockedHeight < splitterMin) {
            dockedHeight = splitterMin;
            if (view_->FrameVisible()) view_->ApplyPlacement();
        }
    }
}

// Accepted only on the idle login screen: not during a connect, not while locked and not in a
// session. The screen is rebuilt whether or not the change succeeded, and since InitTradeWindow
// asks for the selected seat again, the box ends up showing the seat really in use.
void TradeWindow::XPComboBoxSeatsChange(int position) {
    if (position < 0 || !controlsEnabled || locked || s_.loginStep != 0) return;
    // A seat whose files cannot be put in place keeps the seat in use (its own box).
    ChangeTradeSeat(position);
    InitTradeWindow(0);
}

// Fills the facade for a fresh login: servers, inputs, order form items, keypad, code and saved
// accounts. The library must already be loaded, as the servers and several switches come from it.
// The last step is a close without a button, which also lays the window out.
void TradeWindow::LoadLoginScreen() {
    {
        TraderApi& api = GetTraderApi();
        // 8. Query interval and the dynamic-password switch.
        // Seconds, clamped to a day before the milliseconds are taken (in 64 bits).
        queryIntervalMs = static_cast<int>(TradeListCommands::IntervalMs(TwIniInt("UI", "QueryInterval", 10, kTwSystemConsign)));
        noSK = TwIniInt("UI", "NoSK", 0, kTwSystemConsign);
        // 9. The task store is emptied.
        if (entry_) entry_->tasks.clear();
        // 10. Servers.
        auto& servers = w_.Items("XPListBox1");
        servers.clear();
        const int n = api.GetServerCount ? api.GetServerCount() : 0;
        // Stops at the first empty name instead of skipping it. The position in the list is later
        // passed to TradeInitialize as the server number, so the list must not close up over a
        // gap.
        for (int i = 0; i < n && i < 256; ++i) {
            char name[256] = {};
            if (api.GetServerName) api.GetServerName(i, name, static_cast<int>(sizeof name));
            name[sizeof name - 1] = 0;
            if (!name[0]) break;
            servers.push_back(name);
        }
        const std::string file = UserConsign(), sec = ShortName();
        int server = TwIniInt(sec.c_str(), "server", 0, file);
        // A remembered server that the present list no longer has falls back to the first one.
        if (server < 0 || server >= static_cast<int>(servers.size())) server = 0;
        w_.Selection("XPListBox1") = servers.empty() ? -1 : server;
        // 11. Inputs emptied and enabled; the lock is off.
        w_.SetText("XPComboBox1", "");
        w_.Wipe("XPEdit5");
        w_.SetText("XPEditSK1", "");
        controlsEnabled = true;
        securityShown = true;
        loginCaption = "登录";
        locked = false;
        if (entry_) {
            entry_->engine.locked = false;
            entry_->panels.ShowLockMask(false);
        }
        SetLabel10("电信、联通用户请分别登录电信、联通站点。", false);
        // 5, 6. The offset items of the order form and the Trading.ini options.
        {
            ConfigureMgr* cfg = ConfigureMgr::GetInstance();
            std::vector<std::string> offsets = {"1.开仓", "2.平今", "3.平仓"};
            // Only the captions change here, never the number of the first three items. When the
            // trade system treats closing today's positions separately they read 平今 and 平昨;
            // otherwise both say 平仓.
            if (cfg->GetInt(kTradingIni, "Option", "ShowCloseYesday", 0) == 1) {
                const bool separate = api.ProcessCloseToday && api.ProcessCloseToday("") != 0;
                offsets[1] = separate ? "2.平今" : "2.平仓";
                offsets[2] = separate ? "3.平昨" : "3.平仓";
            }
            if (GrapPriceMode == 1) {
                offsets.push_back("4.买开");
                offsets.push_back("5.卖开");
            }
            w_.Items("ComboBox1002") = offsets;
            allowQueryMaxVol = cfg->GetInt(kTradingIni, "Option", "AllowQuaryMaxVol", 1) != 0;
            bankSecuName = TwCut(cfg->GetString(kTradingIni, "Option", "BankSecuName", ""), 99);
        }
        // 12. The disclaimer link.
        const std::string ad = TwCut(TwIniString("UserInfo", "TradeAD", "", "..\\cfg\\usersetting.ini"), 255);
        w_.SetText("Label27", ad.empty() ? "免责条款" : ad);
        // 13, 14. Keypad and code.
        DealKeypad();
        PanelVerifyClick();
        // 15. Security method.
        auto& methods = w_.Items("XPComboBoxSecurityType");
        methods = {"验证码", "动态密码"};
        // NoSK=1 takes the dynamic password away, and NoSK=2 makes it the default when the user's
        // file holds no choice. A stored choice of 1 is out of range once the list has a single
        // entry, and becomes 0 below.
        if (noSK == 1) methods.pop_back();
        int sk = TwIniInt("UI", "SecType", noSK == 2 ? 1 : 0, file);
        if (sk < 0 || sk >= static_cast<int>(methods.size())) sk = 0;
        w_.Selection("XPComboBoxSecurityType") = sk;
        XPComboBoxSecurityTypeChange();
        // 16. Saved accounts.
        w_.SetText("XPCheckBox1", TwIniInt(sec.c_str(), "SaveAccount", 1, file) != 0 ? "1" : "0");
        FillSavedAccounts();
        // 18. The centre's statement button follows its entry point.
        w_.SetVisible("XPButtonCFMMC", api.QueryCFMMC != nullptr);
        // 19. The logged-out look.
        s_.loginStep = 0;
        // The step was set to 0 just before, so the close asks no question. Passing false matters
        // as well: with true the close would call InitTradeWindow(0) and come back here.
        OnTradeCloseClick(false);
    }
}

// Reads the account's settings into the session first, then hands them on to the order tasks,
// stops and panels, and last empties the lists and stores the login chain is about to fill. It
// needs the investor from the library to find the account's file.
void TradeWindow::LoadSessionWindow() {
    // The logged-in window: the account's trading settings, which the order tasks and the
    // stop checks take over.
    const std::string consign = AccountConsign();
    TraderApi& api = GetTraderApi();
    // Called with a null buffer because only the return value, the kind of trade system, is wanted
    // here.
    const int kind = api.GetShortNameOfTradeSystem ? api.GetShortNameOfTradeSystem(nullptr) : 0;
    TradeSettings& t = s_.Settings();
    const TradeWindowKeys k = LoadTradingSettings(consign, kTwSystemConsign, kind, t);
    if (shell_.settingsLoaded) shell_.settingsLoaded();
    orderAreaFolded = k.hideTradePanel;
    floatUI = k.floatUI;
    autoLockMinutes = k.autoLockSystem;
    keys = k;
    // Remembers which file these keys came from, so SaveListRatios writes the list proportions
    // back to the same account.
    keysConsign_ = consign;
    if (entry_) {
        // The task and stop engines hold values of their own, filled from t here. A setting
        // changed in t later reaches them only when it is assigned again. The fields ending in S
        // go to the second set of the tasks, and priceOffsetS and priceOffsetSSell become the
        // stops' buy and sell ticks.
        entry_->LoadTradeSettings();
        TaskSettings& e = entry_->engine.settings;
        e.priceOffset = t.priceOffset;
        e.timeOut = t.timeOut;
        e.reInput = t.reInputOrder;
        e.actionOnLimit = t.actionOnLimit;
        e.priceOffsetS = t.priceOffsetS;
        e.timeOutS = t.timeOutS;
        e.reInputS = t.reInputOrderS;
        e.actionOnLimitS = t.actionOnLimitS;
        StopSettings& st = entry_->stops.settings;
        st.stopTrigger = t.stopTrigger;
        st.profitTrigger = t.stopTriggerP;
        st.stopMethod = t.stopTriggerMethodL;
        st.profitMethod = t.stopTriggerMethodP;
        st.stopRule = t.stopLPrice;
        st.profitRule = t.stopPPrice;
        st.ticksBuy = t.priceOffsetS;
        st.ticksSell = t.priceOffsetSSell;
        entry_->panels.autopending1 = t.autopending1;
        entry_->positions.stopExpiredDefault = t.stopExpiredDefault;
    }
    // The settings of the order form and the stores are emptied before the chain fills them.
    w_.SetText("XPRichEdit1", "");
    w_.SetText("XPButton19", "确认");
    w_.SetText("XPButton18", "退出");
    s_.refreshInFlight = 0;
    s_.orders.RemoveAll();
    w_.List(kOrderList).Clear();
    s_.trades.RemoveAll();
    w_.List(kTradeList).Clear();
    w_.SetVisible("Label15", false);
    // Stop orders are released before the positions are removed; OnPositionRefreshClick keeps the
    // same order.
    s_.ReleaseAllStopOrders();
    s_.positions.RemoveAll();
    w_.List(kPositionList).Clear();
    // The docked order panels and the lists' column layouts of this account.
    if (view_ && view_->Lists) view_->Lists->MakeDockedPanels();
    if (view_) view_->Sync();
}

// ---- the login panel --------------------------------------------------------------------------

void TradeWindow::PanelVerifyClick() {
    std::srand(shell_.tick ? shell_.tick() : static_cast<unsigned>(std::time(nullptr)));
    // Takes the last digit of each draw: 17, 4, 120 and 9 give "7409". The zero after the fourth
    // digit is needed, as XPButton5Click compares the array as a C string.
    for (int j = 0; j < 4; ++j) verifyCode_[j] = static_cast<char>('0' + std::rand() % 10);
    verifyCode_[4] = 0;
    if (view_) view_->NewVerifyPicture();
}

// The caption decides what a key does, so the shuffled keypad needs no table here. Digits are
// added up to a length of 63, the backspace key on an empty password does nothing, and other
// captions change nothing. The local copy is wiped once the facade has the new text.
void TradeWindow::KeypadKey(const std::string& caption) {
    if (!controlsEnabled) return;
    std::string pw = w_.Text("XPEdit5");
    if (caption == "←退格") {
        if (!pw.empty()) pw.pop_back();
    } else if (caption.size() == 1 && caption[0] >= '0' && caption[0] <= '9') {
        if (pw.size() <= 62) pw += caption;
    }
    w_.SetText("XPEdit5", pw);
    WipeSecretText(pw);
    if (view_) view_->Sync();
}

// 13 is the Enter key. True tells the caller the key was used to move on to the password; with an
// empty account box the key is left alone.
bool TradeWindow::XPComboBox1KeyUp(int key) {
    if (key != 13 || w_.Text("XPComboBox1").empty()) return false;
    if (view_) view_->FocusPassword();
    return true;
}

// After a yes, three passes remove the accounts: the single Account key, every numbered key found
// in the section, and the indexes below the old count. The count is read before it is overwritten
// with 0. A stored 0 makes FillSavedAccounts use the numbered layout and find nothing.
void TradeWindow::Label1Click() {
    if (Box("确认清空记录的所有疾风令账号？", "提示", win::MB_YESNOCANCEL) != win::IDYES) return;
    const std::string file = UserConsign(), sec = ShortName();
    const int n = TwIniInt(sec.c_str(), "AccountCount", -1, file);
    ConfigureMgr::DeleteKey(sec.c_str(), "Account", file);
    // Every Account<digits> key goes, whatever the count says (a huge count does not loop).
    std::vector<std::string> keys;
    ConfigureMgr::GetKeyNamesOf(file, sec.c_str(), keys);
    for (const std::string& k : keys) {
        // Longer than 7 characters and only digits after the prefix: "account12" is deleted, while
        // "Account" and "AccountCount" are passed over. Case is ignored, as ini key names are not
        // case sensitive.
        if (k.size() <= 7 || strncasecmp(k.c_str(), "Account", 7) != 0) continue;
        if (k.find_first_not_of("0123456789", 7) != std::string::npos) continue;
        ConfigureMgr::DeleteKey(sec.c_str(), k.c_str(), file);
    }
    for (int i = 0; i < std::min(n, kTwMaxSavedAccounts); ++i)
        ConfigureMgr::DeleteKey(sec.c_str(), ("Account" + std::to_string(i)).c_str(), file);
    TwIniWrite(sec.c_str(), "AccountCount", "0", file);
    w_.Items("XPComboBox1").clear();
    w_.Selection("XPComboBox1") = -1;
    w_.SetText("XPComboBox1", "");
    if (view_) view_->Sync();
}

// The picture code belongs to method 0 only. With the dynamic password the user types a code the
// library checks, so the panel is hidden.
void TradeWindow::XPComboBoxSecurityTypeChange() {
    w_.SetVisible("PanelVerify", w_.Selection("XPComboBoxSecurityType") == 0);
    if (view_) view_->Sync();
}

// Keeps the saved accounts with the latest login first. With the box unticked only that choice is
// stored and the accounts already in the file stay. An account that is already first needs no
// writing.
void TradeWindow::SavedAccountUpdate(const std::string& account) {
    const std::string file = UserConsign(), sec = ShortName();
    if (w_.Text("XPCheckBox1") != "1") {
        TwIniWrite(sec.c_str(), "SaveAccount", "0", file);
        return;
    }
    TwIniWrite(sec.c_str(), "SaveAccount", "1", file);
    const std::vector<std::string> items = w_.Items("XPComboBox1");
    const auto it = std::find(items.begin(), items.end(), account);
    if (it == items.begin() && it != items.end()) return;
    TwIniWrite(sec.c_str(), "Account0", account, file);
    // k is how many names move down by one. With A, B, C saved and C logging in, k is 2: Account0
    // = C, Account1 = A, Account2 = B, and the count stays. A new D gives k = 3: D, A, B, C, and
    // the count becomes 4.
    const size_t k = it == items.end() ? items.size() : static_cast<size_t>(it - items.begin());
    for (size_t i = 0; i < k; ++i) TwIniWrite(sec.c_str(), ("Account" + std::to_string(i + 1)).c_str(), items[i], file);
    if (it == items.end()) TwIniWrite(sec.c_str(), "AccountCount", std::to_string(items.size() + 1), file);
}

// One button serves both login and unlock. The checks run from cheap local ones to the library
// call, which only starts the connect; its outcome arrives later as a message to the main window.
// The password copy is wiped on each way out that follows its reading.
void TradeWindow::XPButton5Click(bool accountFocused) {
    if (view_) view_->ReadInputs();
    // 1. Enter in a filled account box only moves on.
    if (accountFocused && !w_.Text("XPComboBox1").empty()) return;
    // 2.
    SetLabel10("", true);
    // 3.
    const int server = w_.Selection("XPListBox1");
    if (server < 0 || server >= static_cast<int>(w_.Items("XPListBox1").size())) {
        SetLabel10("请先选择交易服务器。", true);
        // A refusal before the connect ends the automatic re-login. That flag skips the picture
        // code in step 7, so leaving it set would let the next attempt by hand go without one.
        s_.autoRelogin = false;
        return;
    }
    // 4.
    const std::string account = TwCut(w_.Text("XPComboBox1"), 31);
    std::string password = TwCut(w_.Text("XPEdit5"), 47);
    const std::string code = TwCut(w_.Text("XPEditSK1"), 15);
    if (account.empty() || password.empty()) {
        WipeSecretText(password);
        SetLabel10("登录失败。请填写用户号及交易密码。", true);
        s_.autoRelogin = false;
        return;
    }
    // 5. The locked window unlocks with the last attempt's password.
    if (locked) {
        // Checked locally against the password kept from the last login attempt; the library is
        // not asked, since the session was never closed by the lock.
        const bool same = password == lastPassword_;
        WipeSecretText(password);
        if (!same) {
            SetLabel10("交易密码错误。", true);
            return;
        }
        w_.Wipe("XPEdit5");
        SetLabel10("", false);
        // Unlocking leads to the 交易 page, whichever page was open when the lock came.
        s_.loginStep = 12;
        locked = false;
        loginCaption = "登录";
        if (entry_) {
            entry_->engine.locked = false;
            entry_->panels.ShowLockMask(false);
        }
        Panel7Resize();
        RepaintTradeStatus();
        return;
    }
    // 6.
    WipeSecretText(lastPassword_);
    // Kept so that a later lock can be opened with it. The old value is wiped first, as an
    // assignment need not overwrite all of it.
    lastPassword_ = password;
    const int method = w_.Selection("XPComboBoxSecurityType");
    // 7. The picture code is local: the automatic re-login has none to type.
    if (method == 0 && !s_.autoRelogin && code != verifyCode_) {
        WipeSecretText(password);
        SetLabel10("请填入正确的验证码。", true);
        // A wrong code is replaced by a new one, so each picture allows a single wrong try.
        PanelVerifyClick();
        s_.autoRelogin = false;
        return;
    }
    // 8.
    if (method == 1 && code.empty()) {
        WipeSecretText(password);
        SetLabel10("请填入正确的动态密码。", true);
        s_.autoRelogin = false;
        return;
    }
    // 9.
    TraderApi& api = GetTraderApi();
    if (!api.TradeInitialize) {
        WipeSecretText(password);
        SetLabel10("登录失败，请重新安装本软件。", true);
        s_.autoRelogin = false;
        return;
    }
    // 10. The day's journal of the typed account (its own box when it cannot be opened).
    if (!s_.OpenJournal(account.c_str(), shell_.today ? shell_.today() : TwTodayLocal())) {
        WipeSecretText(password);
        s_.autoRelogin = false;
        return;
    }
    // 11, 12.
    EnableLoginControls(false);
    const std::string file = UserConsign();
    TwIniWrite(ShortName().c_str(), "server", std::to_string(server), file);
    // No selection is -1 and is stored as 0, the first method in the list.
    TwIniWrite("UI", "SecType", std::to_string(method < 0 ? 0 : method), file);
    // 13.
    const int r = api.TradeInitialize(shell_.mainWindow ? shell_.mainWindow() : nullptr, UM_TRADER_REPLY, server,
                                      account.c_str(), password.c_str(), method == 1 ? code.c_str() : "", file.c_str());
    WipeSecretText(password);
    // The typed password leaves the box once it was handed over.
    w_.Wipe("XPEdit5");
    // 0 means only that the connect has begun. The controls stay disabled from here on, and the
    // account is saved at this point, before the server has accepted it.
    if (r == 0) {
        SetLabel10("正在连接服务器...", false);
        SavedAccountUpdate(account);
        return;
    }
    // 15.
    SetLabel10(TwInitResultText(r), true);
    // The connect never started, so no reply will come to enable the controls; it has to be done
    // here, with the password ready to be typed again.
    securityShown = true;
    EnableLoginControls(true);
    if (view_) view_->FocusPassword();
    s_.autoRelogin = false;
}

// ---- the frame --------------------------------------------------------------------------------

bool TradeWindow::IsTradeWindowDocked() const {
    // Without an order entry the session's step decides: 12 and above is past the login chain. A
    // floating window that is not shown counts as docked; when the shell cannot tell whether it is
    // shown, a floating one does not.
    const bool ready = entry_ ? entry_->panels.IsTradeReady() : s_.loginStep >= 12;
    return ready && (!floating || (shell_.shown && !shell_.shown()));
}

// Lays out the view first and posts the message second, so the main window hears of it once the
// new sizes are in place.
void TradeWindow::Panel7Resize() {
    if (view_) view_->Layout();
    if (shell_.mainWindow && shell_.mainWindow())
        win::PostMessageA(shell_.mainWindow(), 0x0400 + 1602, 0, 0);
}

void TradeWindow::RepaintTradeStatus() {
    if (view_) view_->RepaintStatus();
}

void TradeWindow::PanelTradeStatusResize() {
    if (view_) view_->PlaceCommandButtons();
}

void TradeWindow::RefocusOrderInput() {
    if (view_) view_->FocusOrderInput(false);
}

void TradeWindow::RefocusTradeWindow() {
    if (view_) view_->FocusOrderInput(true);
}

// Puts the login panel over a session that stays open: neither the library nor the stores are
// touched. loginStep becomes 0 before the layout, so no function page is placed, and lastPassword_
// is kept because the unlock compares with it. A hidden window is brought up first, so the
// password can be typed.
void TradeWindow::OnTradeLockClick() {
    locked = true;
    if (entry_) {
        entry_->engine.locked = true;
        entry_->panels.ShowLockMask(true);
    }
    if (shell_.shown && !shell_.shown() && shell_.toggle) shell_.toggle(nullptr);
    RepaintTradeStatus();
    s_.loginStep = 0;
    w_.Wipe("XPEdit5");
    loginCaption = "解锁";
    controlsEnabled = true;
    securityShown = false;
    SetLabel10("交易已锁定，请输入交易密码解锁。", false);
    Panel7Resize();
    if (view_) view_->FocusPassword();
}

// Takes the same path as the login button, so the checks and the steps after an unlock exist once.
// True when there was no lock to open.
bool TradeWindow::UnlockTrade(const char* password) {
    if (!locked) return true;
    if (shell_.shown && !shell_.shown() && shell_.toggle) shell_.toggle(nullptr);
    w_.SetText("XPEdit5", password ? password : "");
    // Needed before the click: XPButton5Click begins by reading the view's inputs into the facade,
    // and an edit not yet updated would replace the password set above.
    if (view_) view_->Sync();
    XPButton5Click(false);
    // The label's wording is part of the check, so this text has to stay the same as the one the
    // unlock branch shows.
    return locked ? false : w_.Text("Label10") != "交易密码错误。";
}

// Borders are 3 wide, and the caption reaches down to 24 below the top; right and bottom lie
// outside the window. For a window from 100 to 500 across and 50 to 350 down, (101, 200) is the
// left border, (497, 52) the top right corner and (300, 60) the caption. A docked window is all
// client area.
int TradeWindow::HitTest(bool floating, int left, int top, int right, int bottom, int x, int y) {
    if (!floating) return static_cast<int>(win::HTCLIENT);
    const bool l = x < left + 3, r = x >= right - 3;
    if (y < top + 3) return static_cast<int>(l ? win::HTTOPLEFT : r ? win::HTTOPRIGHT : win::HTTOP);
    if (y >= bottom - 3) return static_cast<int>(l ? win::HTBOTTOMLEFT : r ? win::HTBOTTOMRIGHT : win::HTBOTTOM);
    if (l) return static_cast<int>(win::HTLEFT);
    if (r) return static_cast<int>(win::HTRIGHT);
    return static_cast<int>(y < top + 24 ? win::HTCAPTION : win::HTCLIENT);
}

void TradeWindow::OnTradeHideClick() {
    if (shell_.toggle) shell_.toggle(nullptr);
}

// floatUI is the stored wish and floating the present placement; the two may differ. With floatUI
// set the call docks the window, otherwise it floats it. withSender is true for the user's
// command: only then does docking change the wish. A close docks with false, so the next session
// floats again.
void TradeWindow::OnTradeFloatClick(bool withSender) {
    if (shell_.shown && !shell_.shown() && shell_.toggle) shell_.toggle(nullptr);
    const std::string consign = AccountConsign();
    if (floatUI) {
        if (withSender) {
            floatUI = false;
            if (!consign.empty()) TwIniWrite("Script", "FloatUI", "0", consign);
        }
        if (!floating) return;
        if (view_) view_->ReadFloatRect();
        if (!consign.empty()) {
            char pos[64];
            std::snprintf(pos, sizeof pos, "%i,%i,%i,%i", floatX, floatY, floatW, floatH);
            TwIniWrite("UI", "FloatPos", pos, consign);
        }
        // The docked height kept in the account's file, but never below splitterMin, which is also
        // the default when there is no account or no key.
        dockedHeight = std::max(consign.empty() ? splitterMin : TwIniInt("UI", "WndHeight", splitterMin, consign),
                                splitterMin);
        floating = false;
    } else {
        floatUI = true;
        if (!consign.empty()) TwIniWrite("Script", "FloatUI", "1", consign);
        if (floating) return;
        // The docked height has to be taken before the placement changes, as it is what a later
        // docking restores. It is written to the account's file and to the user's common one.
        if (view_) dockedHeight = view_->DockedHeight();
        const std::string h = std::to_string(std::max(dockedHeight, splitterMin));
        if (!consign.empty()) TwIniWrite("UI", "WndHeight", h, consign);
        TwIniWrite("UI", "WndHeight", h, UserConsign());
        int x = 0, y = 0, wd = 0, ht = 0;
        const std::string pos = consign.empty() ? "0,0,0,0" : TwIniString("UI", "FloatPos", "0,0,0,0", consign);
        // Numbers missing from a damaged entry leave their variables at 0, and the size test below
        // then rejects the rectangle.
        std::sscanf(pos.c_str(), "%d,%d,%d,%d", &x, &y, &wd, &ht);
        int mw = 1024, mh = 768;
        if (view_) view_->MainClientSize(mw, mh);
        // Accepts a saved place when it is larger than 160 each way and enough of it stays within
        // reach. In a main window of 1024 by 768 a rectangle at 900, 100 of 800 by 400 passes,
        // since 930 < 1024 and 130 < 748, though most of it hangs over the right edge.
        if (wd > 160 && ht > 160 && x + wd >= 30 && y + ht >= 100 && x + 30 < mw && y + 30 < mh - 20) {
            floatX = x, floatY = y, floatW = wd, floatH = ht;
        } else {
            // The first floating or an unusable place: centred with a width of 800. With a main
            // window of 1024 by 768 and splitterMin 400 the height is 451, the left edge 112 and
            // the top 158.
            floatW = 800;
            floatH = splitterMin + 51;
            floatX = (mw - 800) / 2;
            floatY = (mh - floatH) / 2;
        }
        floating = true;
    }
    if (view_) view_->ApplyPlacement();
    Panel7Resize();
    PanelTradeStatusResize();
}

// Ends the session and returns the window to its logged-out look. It also runs at the end of
// LoadLoginScreen and from ChainFail, where nothing may be logged in, so each step has to stand
// being repeated. With withButton the window is hidden as well and the login screen rebuilt.
void TradeWindow::OnTradeCloseClick(bool withButton) {
    // 1. Only a session past the chain asks.
    if (!s_.autoRelogin && s_.loginStep > 10) {
        if (Box("关闭交易系统？  ", "确认", win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST) != win::IDYES) {
            RefocusTradeWindow();
            return;
        }
    }
    // 2. Registered trade windows close first; the last one's goodbye finishes the close.
    if (shell_.closeRegistered && shell_.closeRegistered()) {
        // Nothing has been torn down yet at this point. closing stays set so that the end of the
        // last registered window can be recognised as part of this close.
        closing = true;
        return;
    }
    // 3-5.
    if (shell_.invalidateOrderContract) shell_.invalidateOrderContract();
    closing = false;
    if (shell_.setTitle) shell_.setTitle(ConfigureMgr::GetInstance()->GetString(7, "AppTitle", "Title", "澄岳终端"));
    s_.autoRelogin = false;
    s_.autoOrdersArmed = false;
    if (entry_) {
        entry_->conditions.orders.clear();
        entry_->panels.CloseStandalonePanels();
    }
    // 6.
    TraderApi& api = GetTraderApi();
    const bool wasLoggedIn = s_.journalHandle != 0 || s_.loginStep != 0;
    if (api.GetInvestor) {
        char investor[16] = {};
        api.GetInvestor(nullptr, investor, nullptr);
    }
    (void)wasLoggedIn;
    // The library is finalised before EndSession empties the stores its replies are kept in.
    if (api.TradeFinalize) api.TradeFinalize();
    // 7, 8. The session's stores, table, journal and account folder.
    s_.EndSession();
    w_.Items("ComboBox1").clear();
    w_.Items("ComboBox1001").clear();
    // The password of the session goes with it.
    WipeSecrets();
    locked = false;
    if (entry_) entry_->engine.locked = false;
    // 9.
    if (floating) OnTradeFloatClick(false);
    // 10.
    s_.loginStep = 0;
    Panel7Resize();
    // 11.
    if (withButton) {
        if (shell_.toggle && (!shell_.shown || shell_.shown())) shell_.toggle(nullptr);
        // Goes through LoadLoginScreen, which calls this method once more with false; that inner
        // call skips this block, so it ends there.
        InitTradeWindow(0);
    }
    // 12.
    Post1541();
}

// Does nothing outside a running session, while already locked, with the minutes at 0, or when the
// shell offers no clocks.
void TradeWindow::CheckIdleLock() {
    if (locked || s_.loginStep < 12 || autoLockMinutes <= 0 || !shell_.tick || !shell_.lastInputTick) return;
    // Unsigned subtraction gives the right distance across a wrap of the tick counter: from
    // 0xFFFFFF00 to 0x100 it is 512 milliseconds. A setting of 10 minutes locks from 600000 on.
    const uint32_t idle = shell_.tick() - shell_.lastInputTick();
    if (idle >= static_cast<uint32_t>(autoLockMinutes) * 60000u) OnTradeLockClick();
}

// ---- the chain's list queries -----------------------------------------------------------------

void TradeWindow::ChainFail(const std::string& text) {
    // A query refused during the login chain ends the login. The label can only be written after
    // these two calls, because rebuilding the login screen puts its own hint there.
    OnTradeCloseClick(false);
    InitTradeWindow(0);
    const FacadeText* f = w_.Find("Label10");
    w_.SetText("Label10", text, f ? f->color : TextColor::Red);
    if (view_) view_->Sync();
}

// Empties the list and then the store before asking again, so the replies fill both from nothing.
// It serves the login chain at step 3, the order page at step 13 and refreshes from elsewhere; the
// step decides how a failure is reported.
void TradeWindow::XPButton4Click() {
    s_.orderMemFail = false;
    w_.List(kOrderList).Clear();
    s_.orders.RemoveAll();
    // The query's records settle the orders sent and not yet answered.
    s_.ForgetSentOrders();
    TraderApi& api = GetTraderApi();
    // The argument tells the library whether the query belongs to the login chain, steps up to 10.
    // A missing entry point is treated as a refusal with -1. The other list queries follow the
    // same pattern.
    const int r = api.QueryOrder ? api.QueryOrder(s_.loginStep <= 10 ? 1 : 0) : -1;
    if (r != 0) {
        const std::string text = TwFormat("查询当日委托失败 (%i) ", r);
        // In the chain a failure goes back to the login screen. On the order page itself it passes
        // without a message, and on other pages it is shown in a box. refreshInFlight is reset in
        // all three cases, since no reply will come.
        if (s_.loginStep == 3) {
            ChainFail(text);
        } else if (s_.loginStep != 13) {
            Box(text, "提示", win::MB_TOPMOST | win::MB_ICONERROR);
            RefocusOrderInput();
        }
        s_.refreshInFlight = 0;
        return;
    }
    if (s_.loginStep == 3) SetLabel10("正在查询当日委托...", false);
}

// The trades' counterpart of XPButton4Click, with step 4 for the chain and 14 for its page. After
// the chain, progress and failure are shown in Label15 beside the list, so on the page itself no
// box is needed.
void TradeWindow::XPButton20Click() {
    s_.tradeMemFail = false;
    w_.List(kTradeList).Clear();
    s_.trades.RemoveAll();
    TraderApi& api = GetTraderApi();
    const int r = api.QueryTrade ? api.QueryTrade(nullptr, nullptr, s_.loginStep <= 10 ? 1 : 0) : -1;
    if (r != 0) {
        const std::string text = TwFormat("查询当日成交失败 (%i) ", r);
        if (s_.loginStep == 4) {
            ChainFail(text);
        } else {
            w_.SetText("Label15", text, TextColor::Red);
            w_.SetVisible("Label15", true);
            hooks_.Panel14Resize();
            if (s_.loginStep != 14) {
                Box(text, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
                RefocusOrderInput();
            }
        }
        s_.refreshInFlight = 0;
        return;
    }
    if (s_.loginStep == 4) {
        SetLabel10("正在查询当日成交...", false);
    } else {
        w_.SetText("Label15", "正在查询当日成交...", TextColor::Blue);
        w_.SetVisible("Label15", true);
        hooks_.Panel14Resize();
    }
}

void TradeWindow::OnExecOrderRefreshClick() {
    s_.execMemFail = false;
    w_.List(kExecList).Clear();
    s_.execOrders.RemoveAll();
    TraderApi& api = GetTraderApi();
    // Both the library and the seat have to support exercising. Otherwise the method goes on to
    // the position query at its end, so the login chain does not stop at a list that cannot be
    // had.
    if (api.QueryExecOrder && SupportsOptionExec() == 1) {
        const int r = api.QueryExecOrder(s_.loginStep <= 10 ? 1 : 0);
        if (r != 0) {
            const std::string text = TwFormat("查询行权宣告失败 (%i) ", r);
            if (s_.loginStep == 6) {
                ChainFail(text);
            } else if (s_.loginStep != 21) {
                Box(text, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
                RefocusOrderInput();
            }
            s_.refreshInFlight = 0;
            return;
        }
        if (s_.loginStep == 6) SetLabel10("正在查询行权宣告...", false);
        return;
    }
    // Moves the chain to the position step first. OnPositionRefreshClick recognises the chain by
    // step 5; without this its failure would open a box instead of returning to the login screen,
    // and its progress text would be missing.
    if (s_.refreshInFlight == 0 && s_.loginStep <= 10) {
        s_.loginStep = 5;
        Panel7Resize();
    }
    OnPositionRefreshClick();
}

// Releases the stop orders before the positions they are kept with are removed. Step 5 is the
// login chain, 15 the position page, where a failure gives no message.
void TradeWindow::OnPositionRefreshClick() {
    s_.positionMemFail = false;
    w_.List(kPositionList).Clear();
    s_.ReleaseAllStopOrders();
    s_.positions.RemoveAll();
    TraderApi& api = GetTraderApi();
    const int r = api.QueryInvestorPosition ? api.QueryInvestorPosition(s_.loginStep <= 10 ? 1 : 0) : -1;
    if (r != 0) {
        const std::string text = TwFormat("查询持仓失败 (%i) ", r);
        if (s_.loginStep == 5) {
            ChainFail(text);
        } else if (s_.loginStep != 15) {
            Box(text, "提示", win::MB_TOPMOST | win::MB_ICONERROR);
            RefocusOrderInput();
        }
        s_.refreshInFlight = 0;
        return;
    }
    if (s_.loginStep == 5) SetLabel10("正在查询持仓...", false);
}

// Turns a finished login into a trading session. The order matters: the step moves first, then the
// journal takes its snapshots, and only then are automatic orders armed and the waiting ones
// submitted.
void TradeWindow::XPButton50Click() {
    // Only from the login chain or the check list: a second press, or the chain's end reported
    // twice, arms, journals and submits once.
    if (s_.loginStep > 10) return;
    // 1.
    s_.autoRelogin = false;
    // Setting the step at once is what makes the guard above work: a second call during any of the
    // steps below, some of which open dialogs, returns immediately.
    s_.loginStep = 12;
    // 2. Floating is the setting's: the float command sets it again.
    if (floatUI) {
        floatUI = false;
        OnTradeFloatClick(false);
    }
    // 3. The journal's snapshots.
    s_.JournalTradeSettings();
    s_.JournalStopOrders();
    if (entry_) {
        // Collects pointers into the list of conditions, so that list must not change before the
        // call below has written them.
        std::vector<const void*> stored;
        for (const ConditionOrder& o : entry_->conditions.orders) stored.push_back(&o.saved);
        s_.JournalConditionOrders(stored);
        entry_->pending.JournalPendingOrders();
    } else {
        s_.JournalConditionOrders({});
    }
    s_.WriteJournal(3008, "4|");
    s_.WriteJournal(3009, "4|");
    s_.WriteJournal(3010, "4|");
    // 4.
    if (entry_) entry_->RefreshPositionStopCells();
    // 5, 6.
    s_.autoOrdersArmed = true;
    // Comes after the snapshots, so the journal records the state from before these orders, and
    // after the arming flag.
    hooks_.SubmitPendingOrders("");
    // 7.
    Panel7Resize();
    // 8. The exercise list, modal, when a position can be exercised today.
    if (entry_ && entry_->HasExercisablePosition() && shell_.exerciseListDialog) {
        hooks_.BeginModalDialog();
        shell_.exerciseListDialog();
        hooks_.EndModalDialog();
    }
    // 9-11.
    if (entry_) entry_->panels.ResetShownPanels();
    RefocusTradeWindow();
    Post1541();
    if (view_) view_->Sync();
}

// ---- the function pages -----------------------------------------------------------------------

const char* const kTradeTabCaptions[10] = {"F1 交易", "F2 当日委托", "F3 当日成交", "F4 持仓", "F5 条件单",
                                           "F6 查询", "F7 行权", "F8 参数设置", "F9 帮助及说明", "￥ 银期转帐"};

// Writes the proportions held in keys to the file LoadSessionWindow read them from.
void TradeWindow::SaveListRatios() {
    // The account whose window keys these are (none before its first logged-in set-up).
    if (keysConsign_.empty()) return;
    TwIniWrite("UI", "PPercent", std::to_string(keys.pPercent), keysConsign_);
    TwIniWrite("UI", "PPercentWidth", std::to_string(keys.pPercentWidth), keysConsign_);
}

// Pure arithmetic: the result depends on the input alone and no window is touched. Parts not
// filled in stay as a default layout leaves them. Steps fall into three groups: pages with lists
// and order entry, pages that fill the whole area, and step 21, laid out like a list page but with
// its entry always on the left.
TradePageLayout LayoutTradePage(const TradePageInput& in) {
    TradePageLayout out;
    const int W = in.width, H = in.height, step = in.step;
    const bool fl = in.floating;
    const bool listPage = step == 12 || step == 13 || step == 14 || step == 15 || step == 22;
    const bool fullPage = step == 16 || step == 17 || step == 19 || step == 23;
    if (!listPage && !fullPage && step != 21) return out;
    const int S = kTradeStatusHeight, T = kTradeTabHeight, B = kTradeFoldWidth, Wt = kTradeTreeWidth;
    // Navigation takes one of two forms: tabs across the top of a floating window, or the tree
    // down the left side of a docked one. top, left and side below leave room for whichever is in
    // use.
    if (fl) out.tabs = {true, 3, step == 16 || step == 21 ? 27 : 24, std::max(0, W - 6), T};
    else out.tree = {true, 0, S, Wt, std::max(0, H - S)};
    const int top = fl ? T + 24 : S;
    const int usable = std::max(0, H - (fl ? T + 27 : S));
    const int left = fl ? 3 : Wt, side = fl ? 6 : Wt;
    if (fullPage) {
        out.lists = {true, left + 1, top, std::max(0, W - side), usable};
        return out;
    }
    // Limits the order entry to what the window has left after the fold strip and margins, and
    // never below 0 in a very narrow window.
    const int wo = std::max(0, std::min(in.entryWidth, W - B - (fl ? 6 : Wt + 3)));
    // The height wanted is cut to the usable one, but the tabs and the tallest panel plus 3 always
    // get their room. With 300 wanted, 280 usable, tabs of 22 and a panel of 250 it is 280; a
    // panel of 290 makes it 315, more than the usable height.
    const int ho = std::max(std::min(in.splitterMin - S, usable), in.panelTabHeight + in.extentHeight + 3);
    const int listW = std::max(0, W - side - (in.folded ? 0 : wo) - B - 2);
    // Mode 1 mirrors the page: lists on the left, entry and fold strip at the right edge. Folding
    // drops the entry and gives its width to the lists, while the strip stays so the area can be
    // opened again.
    if (in.mode == 1 && step != 21) {
        const int right = W - (fl ? 3 : 0);
        out.lists = {true, left, top, listW, usable};
        if (!in.folded) out.entry = {true, right - wo - B, top, wo, ho};
        out.fold = {true, right - B, top, B, ho + 1};
        return out;
    }
    // The strip sits right of the entry, or takes its place at the left when folded; the lists
    // begin one unit after it.
    const int fx = in.folded ? left : left + wo;
    if (!in.folded) out.entry = {true, left + 1, top, wo, ho};
    out.fold = {true, fx, top, B, ho + 1};
    out.lists = {true, fx + B + 1, top, listW, usable};
    return out;
}

// The reverse of the table in ShowFunctionPage, so a change in one has to be made in the other.
// Pages 7 and 10 do not occur, as they open dialogs and have no step; -1 means that no page
// belongs to the step.
int TradeWindow::PageOfStep(int step) {
    switch (step) {
        case 12: return 0;
        case 13: return 1;
        case 14: return 2;
        case 15: return 3;
        case 22: return 4;
        case 16: return 5;
        case 21: return 6;
        case 19: return 8;
        case 17: return 9;
        case 23: return 11;
        default: return -1;
    }
}

// Answers whether the tree or the tabs may move to the page. Entries that are really commands, the
// settings and the statistics, do their work here and return false, so the page shown stays the
// current one.
bool TradeWindow::OnFunctionPageChanging(int index) {
    switch (index) {
        case 4:
            // Without a rights callback the condition page is refused, the same as when the bit is
            // not set.
            if (!shell_.rights || !(shell_.rights() & 8)) {
                Box("您没有使用条件单的权限。  ", "警告", win::MB_ICONWARNING | win::MB_TOPMOST);
                RefocusTradeWindow();
                return false;
            }
            return true;
        case 9: {
            // A configured bank page address replaces the built-in page: it is opened outside and
            // the change is refused.
            const std::string web = ConfigureMgr::GetInstance()->GetString(9, "Option", "BankSecuWeb", "");
            if (web.empty()) return true;
            if (shell_.openURL) shell_.openURL(web);
            return false;
        }
        case 10:
            if (shell_.statisticsDialog) {
                hooks_.BeginModalDialog();
                shell_.statisticsDialog();
                hooks_.EndModalDialog();
            }
            return false;
        case 6:
            return SupportsOptionExec() != 0;
        case 7: {
            TradeSettingsChoice c;
            if (tradeSettingsDialog) {
                hooks_.BeginModalDialog();
                c = tradeSettingsDialog(keys);
                hooks_.EndModalDialog();
            }
            if (c.ok) {
                // Both comparisons need the old keys, so they are made before the new values are
                // stored.
                const bool layoutChanged = c.layOut1 != keys.layOut1 || c.layOut2 != keys.layOut2;
                const bool wasLeft = keys.left != 0;
                keys.layOut1 = c.layOut1;
                keys.layOut2 = c.layOut2;
                const std::string consign = s_.AccountConsignPath();
                TwIniWrite("UI", "LayOut1", std::to_string(c.layOut1), consign);
                TwIniWrite("UI", "LayOut2", std::to_string(c.layOut2), consign);
                if (c.left != wasLeft || layoutChanged) {
                    keys.left = c.left ? 1 : 0;
                    TwIniWrite("UI", "Left", c.left ? "1" : "0", consign);
                    // Laid out for the page shown; the 交易 page comes with the next layout.
                    Panel7Resize();
                    s_.loginStep = 12;
                }
                if (entry_) ApplyDefaultPrice();
            }
            // Whatever the answer, the settings go to the journal.
            s_.JournalTradeSettings();
            // Another order entry (键盘下单 switched) takes over the contract and is laid out;
            // keys sending orders at once are announced once the page shows them.
            if (c.orderEntryModeChanged) {
                if (entry_) HandOverOrderEntry();
                Panel7Resize();
                if (s_.orderEntryMode == 1)
                    Box("您已启用“键盘下单”。当下单区域激活时，按下“1”至“6”中任一按键委托将立即发出。  ", "警告",
                        win::MB_OK | win::MB_ICONWARNING | win::MB_TOPMOST);
            }
            if (c.ok && c.floatUIChanged) {
                floatUI = !floatUI;
                OnTradeFloatClick(true);
            }
            w_.SetText("Label1005", "");
            RefocusTradeWindow();
            return false;
        }
        default:
            return index >= 0 && index < 12;
    }
}

// Needs entry_; the caller checks it. The price kind and the word shown are set together on both
// forms, so what the user reads and what the orders are priced by agree. An open panel is
// refreshed to match.
void TradeWindow::ApplyDefaultPrice() {
    // Both order forms show the price word of the default price and price by it.
    const int kind = DefaultPriceKind(s_.Settings().defaultPrice);
    entry_->forms.priceKind = kind;
    entry_->forms.expressPriceKind = kind;
    w_.SetText("XPEdit2", FormPriceWord(kind));
    w_.SetText("XPEdit1002", FormPriceWord(kind));
    if (OrderPanel* panel = entry_->panels.GetActivePanel()) panel->RefreshContractInfo(false);
}

// Needs entry_ as well, and expects s_.orderEntryMode to hold the new mode already. In mode 1 the
// contract box is emptied first, so it stays empty when the order contract is not found among the
// trade contracts.
void TradeWindow::HandOverOrderEntry() {
    ManualOrderForms& forms = entry_->forms;
    if (s_.orderEntryMode == 1) {
        // The keyboard form takes the order contract when it is a trade contract, with its
        // first price type and an empty price.
        w_.SetText("ComboBox1", "");
        const TradeHandle order = entry_->contractLoader.orderContract;
        if (const CContractInfo* c = entry_->contractLoader.FindByHandle(order))
            w_.SetText("ComboBox1", std::string(c->InstrumentID, strnlen(c->InstrumentID, sizeof c->InstrumentID)));
        forms.RefreshOrderPrice(order, nullptr);
        w_.SetText("XPEdit2", "");
        w_.Selection("ComboBox5") = 0;
        w_.SetText("ComboBox5", "1.限价");
    } else {
        // The express ticket takes the keyboard form's contract text and starts afresh.
        w_.SetText("ComboBox1001", w_.Text("ComboBox1"));
        forms.XPButton1002Click();
    }
}

// Shows a page that OnFunctionPageChanging has already allowed; it repeats none of those checks.
// The step is set before the tabs are chosen and the layout runs, because the layout is made from
// the step.
void TradeWindow::ShowFunctionPage(int index) {
    // The session step of each page index. -1 marks the settings and the statistics, which are
    // dialogs and end in the return below.
    static const int kSteps[12] = {12, 13, 14, 15, 22, 16, 21, -1, 19, 17, -1, 23};
    if (index < 0 || index >= 12 || kSteps[index] < 0) return;
    if (index == 9) {
        // Each opening of the bank page starts with empty passwords and amount and with the
        // balances marked as not yet queried.
        w_.Wipe("XPEditBank1");
        w_.Wipe("XPEditBank2");
        w_.SetText("XPPriceEditBank2", "");
        w_.SetText("PanelBank2", "待查");
        w_.SetText("PanelBank3", "待查");
    }
    s_.loginStep = kSteps[index];
    // 条件单 opens on its first tab, the active orders, listed afresh.
    if (index == 4 && entry_) entry_->conditionList.SelectTab(0);
    if (index == 5) XPTabControl2Change(s_.queryTab);
    // With no tab selected yet the selection is -1, which becomes the first tab.
    if (index == 9) XPTabControl3Change(std::max(0, w_.Selection("XPTabControl3")));
    Panel7Resize();
}

// Asked before the selection moves. A null node is let through, and before step 12 nothing else
// is, so the tree cannot lead out of the login chain or past the lock.
bool TradeWindow::XPTreeView1Changing(vcl::TTreeNode* node) {
    if (!node) return true;
    if (s_.loginStep < 12) return false;
    // Only nodes at the top level stand for pages. A child may be selected freely, and
    // XPTreeView1Change ignores it.
    if (node->Parent()) return true;
    return OnFunctionPageChanging(node->Index());
}

void TradeWindow::XPTreeView1Change(vcl::TTreeNode* node) {
    if (!node || node->Parent() || s_.loginStep < 12) return;
    ShowFunctionPage(node->Index());
}

// The floating window's counterpart of the tree: the same step limit and the same page check, with
// the tab's position as the page index.
bool TradeWindow::XPTabControl1Changing(int index) {
    if (s_.loginStep < 12) return false;
    if (index < 0) return true;
    return OnFunctionPageChanging(index);
}

void TradeWindow::XPTabControl1Change(int index) {
    if (s_.loginStep < 12) return;
    ShowFunctionPage(index);
}

// The fold is changed for the running window only and not written to the file here. The focus
// moves to the page's list only when the user folded the area, because the order input that held
// it may just have gone.
void TradeWindow::XPButton48Click(bool byUser) {
    orderAreaFolded = !orderAreaFolded;
    Panel7Resize();
    if (orderAreaFolded && byUser && view_) view_->FocusPageList();
}

// For page changes that start in code: asks and shows in one call, as the tree and tabs do in two.
// When the page is refused, the window is laid out again for the step it already has.
void TradeWindow::SelectFunctionPage(int index) {
    if (s_.loginStep < 12) return;
    if (OnFunctionPageChanging(index)) ShowFunctionPage(index);
    else Panel7Resize();
}
