// The trade login chain: from the login-done reply through the notices, the settlement
// statement and the queries of contracts, orders, trades, exercise orders, positions, funds
// and banks, to the check list of automatic orders and trading. The position in the chain is
// the login step; each step runs inside one reply or one press of the message area's button.
#include <cstring>

#include "public/configure.h"
#include "public/filehelpers.h"
#include "trade/tradesession.h"
#include "win/winapi.h"

namespace {

std::string Formati(const char* fmt, int v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

}  // namespace

void TradeSession::ChainCloseAndReset(const std::string& text) {
    hooks_.OnTradeCloseClick();
    hooks_.InitTradeWindow(0);
    // The login screen's set-up leaves the label's colour; only its text changes.
    const FacadeText* f = window_.Find("Label10");
    window_.SetText("Label10", text, f ? f->color : TextColor::Blue);
}

void TradeSession::ChainProgress(const char* text) {
    window_.SetText("Label10", text, TextColor::Blue);
    loginStep = 0;
    hooks_.Panel7Resize();
}

void TradeSession::ShowMessageText(const std::string& text) {
    window_.SetText("XPRichEdit1", text);
}

bool TradeSession::StatementNeeded() const {
    const int first = settlementFlags & 0xffff;
    const int second = (settlementFlags >> 16) & 0xffff;
    return first != 0 && second == 0;
}

int TradeSession::TradeSystemKind() const {
    return api().GetShortNameOfTradeSystem ? api().GetShortNameOfTradeSystem(nullptr) : 0;
}

// ---- login done (kind 9) ---------------------------------------------------------------------

void TradeSession::OnLoginDone(int status, win::LPARAM lParam) {
    const char* text = reinterpret_cast<const char*>(lParam);
    if (status != 0 || !lParam) {
        std::string t = status != 0 && text ? text : "查询投资者信息失败。";
        HandBack(lParam);
        ChainCloseAndReset(t);
        return;
    }
    // The record's flags and its login notice; the notice's temporary file goes at once, so
    // that no path below leaves it behind.
    CZorqLoginField head{};
    std::memcpy(&head, text, 32);
    const std::string notice = TakeFileText(text + 32);

    // a. The investor, the service client, the name and id on the trade window.
    char name[64] = {}, id[64] = {};
    if (api().GetInvestor) api().GetInvestor(name, id, nullptr);
    name[sizeof name - 1] = id[sizeof id - 1] = 0;
    // The id names the account folder and goes on the service client's command line: one
    // that is no plain folder name ends the login here.
    if (!SetAccountFromLibrary()) {
        HandBack(lParam);
        ChainCloseAndReset("无法使用此帐号的用户文件夹。");
        return;
    }
    hooks_.StartServiceClient(id);
    window_.SetText("Label14", name);
    window_.SetText("Label28", id);
    // b. The quick-operation keys (the account folder is set above).
    hooks_.LoadOptionShortcuts();
    // c. The layout of the order entry follows the account's SimpleUI: 1 the order-panel tabs
    // with the hidden express ticket (mode 0), any other value the embedded Panel12 (mode 1).
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    settings_.simpleUI = cfg->GetInt(11, "Script", "SimpleUI", 1);
    orderEntryMode = settings_.simpleUI == 1 ? 0 : 1;
    // d. The application title.
    hooks_.SetApplicationTitle(cfg->GetString(7, "AppTitle", "Title", "澄岳终端") + " " + name);
    // e-j. The day's journal and daily files; without a journal the chain stops here.
    if (!LoginDoneJournal(hooks_.PushClientExists(), programVersion)) {
        HandBack(lParam);
        return;
    }
    // k, l. The logged-in trade window with the login notice.
    hooks_.InitTradeWindow(1);
    loginStep = 2;
    hooks_.Panel7Resize();
    settlementFlags = ((head.SettlementFlag - '0') & 0xffff) | ((head.ConfirmedFlag - '0') & 0xffff) << 16;
    ShowMessageText(notice);
    window_.SetText("Focus", "XPRichEdit1");
    HandBack(lParam);
    // m. Nothing to read or confirm: on at once.
    if (autoRelogin || (TradeSystemKind() == 0 && !StatementNeeded())) XPButton19Click();
}

// ---- the message area's "确认" -----------------------------------------------------------------

void TradeSession::XPButton19Click() {
    switch (loginStep) {
        case 1: {  // the settlement statement read: confirm it
            ShowMessageText("");
            window_.SetText("XPRichEdit1.FontSize", "11");
            const int r = api().SettlementInfoConfirm ? api().SettlementInfoConfirm() : -1;
            if (r != 0) {
                ChainCloseAndReset(Formati("确认结算单失败 (%i) ", r));
            } else {
                ChainProgress("确认结算单...");
            }
            break;
        }
        case 2: {  // the login notice read: the broker's own notice, when there is one
            std::string note;
            if (!autoRelogin && ReadWholeFile("..\\cfg\\brokernote.txt", note)) {
                ShowMessageText(note);
                window_.SetText("XPButton19", "认可");
                window_.SetText("XPButton18", "不认可");
                loginStep = 7;
                hooks_.Panel7Resize();
                window_.SetText("Focus", "XPRichEdit1");
            } else {
                loginStep = 7;
                XPButton19Click();
            }
            break;
        }
        case 7: {  // the broker's notice accepted: the trade system's notice
            window_.SetText("XPButton19", "确认");
            window_.SetText("XPButton18", "退出");
            const int r = api().QueryBrokerNotice ? api().QueryBrokerNotice() : -1;
            if (r == 0) {
                ChainProgress("正在查询系统通知...");
                ShowMessageText("");
            } else {
                loginStep = 8;
                XPButton19Click();
            }
            break;
        }
        case 8: {  // the system notice read: the settlement statement, when it needs confirming
            ShowMessageText("");
            window_.SetText("XPRichEdit1.WordWrap", "0");
            window_.SetText("XPRichEdit1.Alignment", "left");
            if (autoRelogin || !StatementNeeded()) {
                Post(kReplySettlementConfirmed, 0);
            } else {
                const int r = api().QuerySettlementInfo ? api().QuerySettlementInfo("", 1, 1) : -1;
                if (r != 0) {
                    ChainCloseAndReset(Formati("查询结算单失败 (%i) ", r));
                } else {
                    ChainProgress("正在查询结算单...");
                    ShowMessageText("");
                }
            }
            break;
        }
        case 20:
            hooks_.ConfirmOrderTasks();
            break;
        default:
            break;
    }
}

// ---- replies of the chain --------------------------------------------------------------------

void TradeSession::OnChainBrokerNotice(int status) {
    std::string note;
    if (status == 0 && ReadWholeFile(".\\BrokerNote.txt", note)) {
        ShowMessageText(note);
        window_.SetText("XPRichEdit1.WordWrap", "1");
        window_.SetText("XPRichEdit1.Alignment", "center");
        window_.SetText("XPRichEdit1.Links", "1");
        loginStep = 8;
        hooks_.Panel7Resize();
        window_.SetText("Focus", "XPRichEdit1");
        if (autoRelogin) XPButton19Click();
    } else {
        loginStep = 8;
        XPButton19Click();
    }
}

void TradeSession::OnChainStatement(bool haveFile, const std::string& fileText, const char* failure) {
    if (haveFile) {
        loginStep = 1;
        hooks_.Panel7Resize();
        window_.SetText("XPRichEdit1.FontSize", "12");
        ShowMessageText(fileText);
        window_.SetText("Focus", "XPRichEdit1");
        return;
    }
    // Without a statement the chain goes on to the contracts.
    window_.SetText("Label10", failure ? failure : "查询结算单失败，系统内存不足。", TextColor::Red);
    Post(kReplySettlementConfirmed, 0);
}

void TradeSession::OnChainSettlementConfirmed(int status, const char* failure) {
    if (status != 0) {
        ChainCloseAndReset(failure ? failure : "确认结算单失败，系统内存不足。");
        return;
    }
    FreeContractTable();
    contractCount = 0;
    window_.Items("ComboBox1").clear();
    window_.Items("ComboBox1001").clear();
    const int r = api().QueryContract ? api().QueryContract() : -1;
    if (r != 0) {
        ChainCloseAndReset(Formati("查询合约失败 (%i) ", r));
        return;
    }
    ChainProgress("更新合约列表...");
    ShowMessageText("");
}

void TradeSession::ChainBankSteps() {
    banks.RemoveAll();
    window_.Items("XPComboBoxBank").clear();
    window_.Selection("XPComboBoxBank") = -1;
    if (api().QueryBank && api().QueryBank() == 0) {
        window_.SetText("Label10", "正在查询转帐银行...", TextColor::Blue);
    } else {
        Post(0x40017, 0);
    }
}

void TradeSession::OnChainWithdrawalFloor() {
    // Only the chain waits on the floor; a reply while trading changes the floor alone.
    if (loginStep > 10) return;
    if (!autoRelogin && hooks_.HasAutoOrders()) {
        hooks_.FillCheckList();
        loginStep = 9;
        hooks_.Panel7Resize();
    } else {
        hooks_.XPButton50Click();
    }
}

// ---- forced re-login (kind 30 with lParam 0 while trading) -------------------------------------

void TradeSession::ForcedRelogin() {
    char id[64] = {}, password[64] = {};
    if (api().GetInvestor) api().GetInvestor(nullptr, id, password);
    id[sizeof id - 1] = password[sizeof password - 1] = 0;
    autoRelogin = true;
    hooks_.CloseTradeWithButton();
    window_.SetText("XPComboBox1", id);
    window_.SetText("XPEdit5", password);
    explicit_bzero(password, sizeof password);
    if (!hooks_.TradeMenuChecked()) hooks_.N37Click();
    // Closing the session clears the flag; the login below runs with it set.
    autoRelogin = true;
    hooks_.XPButton5Click();
}
