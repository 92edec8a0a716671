// The trade window's 查询 and 银期转帐 pages over the session's facade: the query tabs and their
// dates, the query button with the interval it shares with the transfer records, the history
// replies, the export and the print; the transfers, the balances and the transfer records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "marketdata/market.h"
#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/packedtime.h"
#include "public/printoutput.h"
#include "trade/traderapi.h"
#include "trade/traderrecords.h"
#include "trade/tradesession.h"
#include "trade/window/tradepages.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "vcl/dialogs.h"
#include "vcl/printers.h"
#include "win/commdlg.h"
#include "win/winapi.h"

namespace {

// Carries out the clicks of the query and bank-transfer pages. A handler takes its inputs from the
// facade, calls the trader library through function pointers that may be null, writes a status
// text back and lets the view sync. The library's return value only tells whether a request was
// started; the text of a history query comes later through OnHistoryQueryReply and fills XPMemo3,
// from which export and print take their lines. The session holds what the handlers share: the
// query tab, the bank list and the tick of the last query, which spaces out queries from both
// pages.
const char kQpDateHint[] = "日期格式为YYYYMMDD，如20070801。";
const char kQpDayHint[] = "日期格式为YYYYMMDD，如20070801。不填日期则查询当日。";
const char kQpMonthHint[] = "月份格式为YYYYMM，如200708。不填月份则查询当月。";

std::string QpFormat(const char* fmt, long long v) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string QpCut(const std::string& text, size_t max) { return text.substr(0, GbkCutLength(text, max)); }

// The buffer starts zeroed, so a library without GetTradeDate gives an empty date, which QpNumber
// reads as 0.
std::string QpTradeDate() {
    char day[32] = {};
    if (GetTraderApi().GetTradeDate) GetTraderApi().GetTradeDate(day);
    day[sizeof day - 1] = 0;
    return QpCut(day, 15);
}

// The trading day `days` calendar days back, printed yyyymmdd.
std::string QpDaysBack(const std::string& day, int days) {
    // The number is split by decimal places: 20240301 gives year 2024, month 3 and day 1. Crossing
    // into an earlier month or year is left to StepBackOneDay.
    const long v = std::strtol(day.c_str(), nullptr, 10);
    PACKED_DATETIME t = PACKED_DATETIME::Make(static_cast<int>(v / 10000), static_cast<int>(v / 100 % 100),
                                              static_cast<int>(v % 100));
    for (int i = 0; i < days; ++i) StepBackOneDay(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u%02u%02u", static_cast<unsigned>(t.year), static_cast<unsigned>(t.month),
                  static_cast<unsigned>(t.day));
    return buf;
}

// Reads the leading digits; an empty text counts as 0 and so sorts before any real date.
long long QpNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

bool QpEndsWith(const std::string& text, const std::string& suffix) {
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The reply's file: at most 16 MB (a larger or unreadable one gives no text), deleted either way
// when it lies in the library's folder.
void QpTakeFileText(const char* path, std::string& out) {
    constexpr uint32_t kTextLimit = 16u << 20;
    out.clear();
    if (!path || !*path) return;
    int f = FileOpen(path, "rb");
    if (f >= 0) {
        const uint32_t size = FileSize(f);
        // The size is checked before the string is allocated, so an oversized file costs no
        // memory.
        if (size <= kTextLimit) {
            out.assign(size, '\0');
            // A short read drops the text altogether, so a cut-off report is not shown as if it
            // were complete.
            if (size && FileRead(f, out.data(), 1, size) != size) out.clear();
        }
        FileClose(f);
    }
    // Runs after the close, since an open handle can block deletion on Windows, and also when the
    // open failed. A file outside the library's folder stays on disk.
    if (InTraderLibraryFolder(path)) win::DeleteFileA(path);
}

// Gives 0 when the library lacks the function, which makes QpChosenBank take the SecondID field.
int QpTradeSystemKind() {
    return GetTraderApi().GetShortNameOfTradeSystem ? GetTraderApi().GetShortNameOfTradeSystem(nullptr) : 0;
}

}  // namespace

// Zero in lastQueryTick means that no query has run yet, so a clock reading of exactly 0 is given
// out as 1.
uint32_t TradeWindow::QueryTick() const {
    const uint32_t now = shell_.tick ? shell_.tick() : static_cast<uint32_t>(win::GetTickCount());
    return now ? now : 1;
}

int TradeWindow::QueryTabShown() const { return s_.queryTab; }

bool TradeWindow::IsMarketInSession(uint16_t marketId) {
    const unsigned index = FindMarketIndex(marketId);
    // An index at or past the market count is taken as an unknown market, which counts as not in
    // session.
    if (index >= GetMarketCount()) return false;
    TMarketData* m = FindMarket(index);
    return m && m->IsInTradingSession();
}

// One market of the list in session is enough. The history trade query uses this to refuse
// requests during trading hours.
bool TradeWindow::IsFuturesMarketInSession() {
    for (uint16_t id : {2000, 2001, 2100, 2200, 2300})
        if (IsMarketInSession(id)) return true;
    return false;
}

// Sets up the inputs for a tab and stores its number, which XPButton27Click later uses to choose
// the query. The memo is emptied so that the result of the former tab does not stand under the new
// one.
void TradeWindow::XPTabControl2Change(int tab) {
    s_.queryTab = tab;
    w_.SetText("XPMemo3", "");
    w_.SetVisible("XPButtonCFMMC", GetTraderApi().QueryCFMMC && tab == 1);
    const std::string day = QpTradeDate();
    // Sets all six controls on each call, so nothing stays visible from the tab shown before.
    auto dates = [&](bool start, bool end, bool choice) {
        w_.SetVisible("LabelQueryStart", start);
        w_.SetVisible("XPEditQueryStart", start);
        w_.SetVisible("LabelQueryEnd", end);
        w_.SetVisible("XPEditQueryEnd", end);
        w_.SetVisible("XPRadioButton6", choice);
        w_.SetVisible("XPRadioButton7", choice);
    };
    switch (tab) {
        case 0:
            dates(true, false, false);
            w_.SetText("LabelQueryStart", "查询日期:");
            w_.SetText("XPEditQueryStart", day);
            w_.SetText("Label22", kQpDateHint, TextColor::Blue);
            break;
        case 1:
            // This tab uses the end field for its single date, while tab 0 uses the start field;
            // XPButton27Click reads the same fields, so both places must change together.
            dates(false, true, true);
            w_.SetText("LabelQueryEnd", "查询日期:");
            w_.SetText("XPEditQueryEnd", "");
            w_.Selection("XPRadioButton6") = 0;
            w_.SetText("Label22", kQpDayHint, TextColor::Blue);
            break;
        case 2:
            dates(false, false, false);
            w_.SetText("Label22", "", TextColor::Blue);
            break;
        case 3:
        case 4:
            dates(true, true, false);
            w_.SetText("LabelQueryStart", "起始日期:");
            w_.SetText("LabelQueryEnd", "结束日期:");
            w_.SetText("XPEditQueryEnd", day);
            // Both ends count: 6 days back from 20240310 is 20240304, a span of seven dates. Tab 4
            // goes 30 days back.
            w_.SetText("XPEditQueryStart", QpDaysBack(day, tab == 3 ? 6 : 30));
            w_.SetText("Label22", kQpDateHint, TextColor::Blue);
            break;
        default:
            break;
    }
    w_.SetVisible("PanelQuery", true);
    if (view_) view_->Sync();
}

// Switches the settlement query between day and month. The field is emptied because a date typed
// as YYYYMMDD does not fit the YYYYMM form, and the reverse.
void TradeWindow::XPRadioButton6Click(bool monthly) {
    w_.Selection("XPRadioButton6") = monthly ? 1 : 0;
    w_.SetText("XPEditQueryEnd", "");
    w_.SetText("LabelQueryEnd", monthly ? "查询月份:" : "查询日期:");
    w_.SetText("Label22", monthly ? kQpMonthHint : kQpDayHint, TextColor::Blue);
    if (view_) view_->Sync();
}

// Sends the query of the current tab. Refusals inside the switch leave it by break rather than
// return, so the final Sync still brings their message to the screen.
void TradeWindow::XPButton27Click() {
    const uint32_t now = QueryTick();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
    // 512 ms. A stored 0 lets the first query through.
    if (s_.lastQueryTick && now - s_.lastQueryTick < static_cast<uint32_t>(queryIntervalMs)) {
        w_.SetText("Label22", QpFormat("为减轻对服务器的压力，两次查询之间应间隔 %u 秒。", queryIntervalMs / 1000),
                   TextColor::Red);
        if (view_) view_->Sync();
        return;
    }
    // The interval starts before the inputs are checked, so a query refused further down counts
    // too.
    s_.lastQueryTick = now;
    w_.SetText("XPMemo3", "");
    const int tab = s_.queryTab;
    s_.queryFileFlag = 100 + tab;
    TraderApi& api = GetTraderApi();
    // 0 means the request was started; any other value is shown as an error code. Callers pass -1
    // for a function the library lacks, so that case reads as a failure.
    auto show = [&](int r, const char* failed, const char* going) {
        if (r != 0) w_.SetText("Label22", QpFormat(failed, r), TextColor::Red);
        else w_.SetText("Label22", going, TextColor::Blue);
    };
    auto dateOrder = [&](std::string& s, std::string& e) {
        s = QpCut(w_.Text("XPEditQueryStart"), 15);
        e = QpCut(w_.Text("XPEditQueryEnd"), 15);
        // Dates are compared as numbers and equal ones pass. An empty end fails against a filled
        // start, while two empty fields pass as 0 and 0.
        if (QpNumber(e) < QpNumber(s)) {
            w_.SetText("Label22", "查询失败，起始日期应小于等于结束日期。", TextColor::Red);
            return false;
        }
        return true;
    };
    switch (tab) {
        case 0: {
            const std::string day = QpCut(w_.Text("XPEditQueryStart"), 15);
            show(api.QueryTradingAccount ? api.QueryTradingAccount(day.c_str(), 0) : -1, "查询资金状况失败 (%i) ",
                 "正在查询资金状况...");
            break;
        }
        case 1: {
            const std::string day = QpCut(w_.Text("XPEditQueryEnd"), 15);
            // The library takes 2 for a month and 1 for a day.
            const int kind = w_.Selection("XPRadioButton6") == 1 ? 2 : 1;
            show(api.QuerySettlementInfo ? api.QuerySettlementInfo(day.c_str(), kind, 0) : -1, "查询结算单失败 (%i) ",
                 "正在查询结算单...");
            break;
        }
        case 2:
            show(api.QueryInvestorPositionDetail ? api.QueryInvestorPositionDetail() : -1, "查询持仓明细失败 (%i) ",
                 "正在查询持仓明细...");
            break;
        case 3: {
            const bool inSession = IsFuturesMarketInSession();
            // The setting is read only while a market is in session; left out, it counts as 0 and
            // the query is refused.
            if (inSession && win::GetPrivateProfileIntA("Debug", "AllowHisQueryAnyTime", 0, "..\\cfg\\setting.ini") != 1) {
                w_.SetText("Label22", "交易时段内不允许查询历史成交。", TextColor::Red);
                break;
            }
            std::string s, e;
            if (!dateOrder(s, e)) break;
            const std::string t = QpTradeDate();
            // Dates after the trading day are pulled back to it, in the fields as well. With
            // trading day 20240308, a range from 20240310 to 20240312 becomes 20240308 for both
            // ends, so the start still does not pass the end.
            if (QpNumber(t) < QpNumber(e)) {
                e = t;
                w_.SetText("XPEditQueryEnd", t);
            }
            if (QpNumber(t) < QpNumber(s)) {
                s = t;
                w_.SetText("XPEditQueryStart", t);
            }
            show(api.QueryTrade ? api.QueryTrade(s.c_str(), e.c_str(), 0) : -1, "查询历史成交失败 (%i) ",
                 "正在查询历史成交...");
            break;
        }
        case 4: {
            std::string s, e;
            if (!dateOrder(s, e)) break;
            show(api.QueryMoneyHistory ? api.QueryMoneyHistory(s.c_str(), e.c_str()) : -1, "查询出入金失败 (%i) ",
                 "正在查询出入金...");
            break;
        }
        default:
            break;
    }
    if (view_) view_->Sync();
}

// On success the text is the path of a file holding the result; otherwise it is the message to
// show. A status of 0 with a null lParam also takes the error branch.
void TradeWindow::OnHistoryQueryReply(int status, const char* text, win::LPARAM lParam) {
    TraderApi& api = GetTraderApi();
    if (status != 0 || !lParam) {
        w_.SetText("Label22", text ? text : "查询失败，系统内存不足。", TextColor::Red);
    } else {
        w_.SetText("XPMemo3", "");
        std::string fileText;
        QpTakeFileText(text, fileText);
        w_.SetText("XPMemo3", fileText);
        w_.SetText("Label22", kQpDateHint, TextColor::Blue);
    }
    // The library's block goes back to the library's own free function on success and failure
    // alike. This comes after the last use of the text, so the order holds even if the text points
    // into that block.
    if (lParam && api.TraderDllFree) api.TraderDllFree(reinterpret_cast<void*>(lParam));
    if (view_) view_->Sync();
}

// Only a failure is reported here, and the click neither checks nor restarts the shared query
// interval.
void TradeWindow::XPButtonCFMMCClick() {
    TraderApi& api = GetTraderApi();
    if (!api.QueryCFMMC) return;
    const int r = api.QueryCFMMC();
    if (r != 0) w_.SetText("Label22", QpFormat("查监控中心结算单失败 (%i)", r), TextColor::Red);
    if (view_) view_->Sync();
}

void TradeWindow::XPButton_ExportClick() {
    const FacadeText* memo = w_.Find("XPMemo3");
    if (!memo) return;
    std::string path;
    {
        // The save dialog can change the process's current directory, so it is noted here and put
        // back afterwards; otherwise relative paths elsewhere would resolve differently.
        char cwd[260] = {};
        win::GetCurrentDirectoryA(sizeof cwd, cwd);
        char file[260] = {};
        win::OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = shell_.mainWindow ? shell_.mainWindow() : nullptr;
        ofn.lpstrFilter = "Text Files(*.txt)\0*.txt\0\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrDefExt = ".txt";
        ofn.Flags = win::OFN_OVERWRITEPROMPT;
        hooks_.BeginModalDialog();
        const bool chosen = win::GetSaveFileNameA(&ofn);
        hooks_.EndModalDialog();
        win::SetCurrentDirectoryA(cwd);
        // A cancelled dialog leaves the path empty, which ends the export without a file.
        if (chosen) path = file;
    }
    if (path.empty()) return;
    if (!QpEndsWith(path, ".txt")) path += ".txt";
    // The memo's lines joined by CR LF; a file that cannot be written is skipped silently.
    std::string out;
    const std::string& text = memo->text;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a line feed without a carriage return before it gets one, so "a\nb\r\nc" becomes
        // "a\r\nb\r\nc" and existing pairs are not doubled.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    plat::AtomicWriteFile(path.c_str(), out);
}

std::vector<std::pair<int, int>> TradeWindow::PrintLayout(const std::vector<std::pair<int, int>>& extents,
                                                          int pageWidth, int pageHeight) {
    const int m = 200;
    std::vector<std::pair<int, int>> out;
    int page = 0;
    double y = m;
    for (size_t i = 0; i < extents.size();) {
        // Held to at least 1, so a page no wider than the margin does not cause a division by
        // zero.
        const int usable = std::max(1, pageWidth - m);
        const int k = extents[i].first / usable;
        const double next = (k + 1.2) * extents[i].second + y;
        // The second condition places a line at the top of a page even when it is too tall to fit.
        // Without it such a line would open new pages forever, since the other branch does not
        // advance i.
        if (pageHeight - m >= next || y <= m) {
            out.emplace_back(page, static_cast<int>(y));
            y = static_cast<int>(next);
            ++i;
        } else {
            ++page;
            y = m;
        }
    }
    return out;
}

void TradeWindow::XPButton36Click() {
    {
        hooks_.BeginModalDialog();
        bool ok;
        // A printDialog hook, when set, stands in for the system dialog. Either way a refusal
        // returns before the print job is begun.
        if (printDialog) {
            ok = printDialog();
        } else {
            vcl::TPrintDialog dialog(nullptr);
            ok = dialog.Execute();
        }
        hooks_.EndModalDialog();
        if (!ok) return;
    }
    vcl::TPrinter* printer = vcl::Printer();
    vcl::TCanvas* canvas = printer->Canvas();
    // The font has to be set before the lines are measured, because the layout rests on those
    // extents.
    canvas->Font()->SetName("宋体");
    canvas->Font()->SetSize(9);
    canvas->Font()->SetColor(0);
    // The job goes where the views' print jobs go: <user>\print\<yyyymmdd-HHMMSS>.pdf.
    printer->FileName = DefaultPrintOutput();
    printer->BeginDoc();
    const int m = 200;
    std::vector<std::string> lines;
    {
        const std::string text = w_.Text("XPMemo3");
        size_t at = 0;
        // The bound includes the end of the text, so a closing line feed yields one more empty
        // line. That one is removed below, which also leaves an empty memo with no lines at all.
        while (at <= text.size()) {
            size_t nl = text.find('\n', at);
            std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
    }
    std::vector<std::pair<int, int>> extents;
    for (const std::string& line : lines) {
        const win::SIZE ext = canvas->TextExtent(line);
        extents.emplace_back(ext.cx, ext.cy);
    }
    const auto places = PrintLayout(extents, printer->PageWidth(), printer->PageHeight());
    int page = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Page numbers never fall from one line to the next, so moving forward is enough.
        while (page < places[i].first) {
            printer->NewPage();
            ++page;
        }
        canvas->TextOut(m, places[i].second, lines[i]);
    }
    printer->EndDoc();
}

// ---- 银期转帐 ----

namespace {

// The record points into the session's bank list and is not owned, so it must not outlive a change
// of that list. Null means no valid bank is chosen, and callers then send nothing.
struct QpBank {
    const CZorqTransferBankField* record = nullptr;
    std::string account, extra;
};

}  // namespace

static QpBank QpChosenBank(TradeSession& s, TradeWindowFacade& w) {
    QpBank b;
    const int i = w.Selection("XPComboBoxBank");
    if (i < 0 || i >= s.banks.GetCount()) return b;
    b.record = &s.banks[i];
    // Trade system kind 1 keeps the account in BankAccount, any other in SecondID. strnlen stops
    // at the field's size, so a field filled to its last byte without a terminator is still read
    // within bounds.
    if (QpTradeSystemKind() == 1) b.account.assign(b.record->BankAccount, strnlen(b.record->BankAccount, sizeof b.record->BankAccount));
    else b.account.assign(b.record->SecondID, strnlen(b.record->SecondID, sizeof b.record->SecondID));
    b.extra.assign(b.record->Extra, strnlen(b.record->Extra, sizeof b.record->Extra));
    return b;
}

void TradeWindow::XPTabControl3Change(int tab) {
    // Without QueryBank the transfer page is replaced by a text that points to the trade system's
    // own software; the name stays blank if the library cannot give it.
    if (!GetTraderApi().QueryBank) {
        char name[128] = {};
        if (GetTraderApi().GetNameOfTradeSystem) GetTraderApi().GetNameOfTradeSystem(name);
        name[sizeof name - 1] = 0;
        char text[256];
        std::snprintf(text, sizeof text, "请使用%s网上交易软件的银期转帐功能。", name);
        w_.SetText("LabelBankText", text);
        w_.SetVisible("PanelBank", false);
        w_.SetVisible("PanelBankText", true);
        if (view_) view_->Sync();
        return;
    }
    w_.Selection("XPTabControl3") = tab;
    // The notice is rewritten only for the transfer tab, and a withdrawal floor of 0 leaves it
    // empty.
    if (tab == 0)
        w_.SetText("LabelBankNotice",
                   s_.withdrawalFloor ? QpFormat("交易期间，出金下限为%i元。", s_.withdrawalFloor) : "", TextColor::Blue);
    w_.SetVisible("PanelBankTransfer", tab == 0);
    w_.SetVisible("PanelBankRecords", tab == 1);
    w_.SetVisible("PanelBankText", false);
    w_.SetVisible("PanelBank", true);
    if (view_) view_->Sync();
}

void TradeWindow::XPComboBoxBankChange() {
    if (view_ && view_->Pages()) view_->Pages()->ReadInputs();
    // Whatever stood here belonged to the bank chosen before, so it goes back to 待查.
    w_.SetText("PanelBank3", "待查");
    if (view_) view_->Sync();
}

namespace {

// Clears both passwords and the amount. Callers do this after copying the values and before
// calling the library, so the passwords do not stay in the facade during the request.
void QpWipeBankEdits(TradeWindowFacade& w) {
    w.Wipe("XPEditBank1");
    w.Wipe("XPEditBank2");
    w.Wipe("XPPriceEditBank2");
}

}  // namespace

// Serves both directions; the flag picks the library function and the wording. A refused input
// leaves the fields filled for correction, while a request that is sent empties them whatever its
// result.
static void QpTransfer(TradeWindow& f, TradeSession& s, TradeWindowFacade& w, bool toFuture) {
    TraderApi& api = GetTraderApi();
    auto call = toFuture ? api.TransferBankToFuture : api.TransferFutureToBank;
    const QpBank bank = QpChosenBank(s, w);
    // Returns before any password is copied, so there is nothing to wipe on this path.
    if (!call || !bank.record) return;
    std::string funds = QpCut(w.Text("XPEditBank1"), 63), bankPw = QpCut(w.Text("XPEditBank2"), 63);
    const std::string amountText = QpCut(w.Text("XPPriceEditBank2"), 63);
    const double amount = std::strtod(amountText.c_str(), nullptr);
    const char* refusal = nullptr;
    // Text that is no number reads as 0 and is refused, and the negated test catches NaN too. Of
    // the two passwords only the funds password is required.
    if (!(amount > 0)) refusal = toFuture ? "请正确填写转帐金额。" : "请正确填写转帐金额";
    else if (funds.empty()) refusal = "请填写资金密码";
    if (refusal) {
        WipeSecretText(funds);
        WipeSecretText(bankPw);
        w.SetText("LabelBankNotice", refusal, TextColor::Red);
        return;
    }
    QpWipeBankEdits(w);
    const int r = call(bank.record, bank.account.c_str(), funds.c_str(), bankPw.c_str(), amount, bank.extra.c_str());
    // The copies are wiped once the call has returned, on failure as well. A new exit added after
    // the copies are made must do the same.
    WipeSecretText(funds);
    WipeSecretText(bankPw);
    if (r != 0) w.SetText("LabelBankNotice", QpFormat("转帐失败 (%i) ", r), TextColor::Red);
    else
        w.SetText("LabelBankNotice", toFuture ? "正在执行转帐（银行转期货）..." : "正在执行转帐（期货转银行）...",
                  TextColor::Blue);
    (void)f;
}

// The inputs are read first because QpTransfer takes its values from the facade, and the Sync
// afterwards shows the notice and the emptied fields.
void TradeWindow::XPButtonBank1Click() {
    if (view_ && view_->Pages()) view_->Pages()->ReadInputs();
    QpTransfer(*this, s_, w_, true);
    if (view_) view_->Sync();
}

void TradeWindow::XPButtonBank2Click() {
    if (view_ && view_->Pages()) view_->Pages()->ReadInputs();
    QpTransfer(*this, s_, w_, false);
    if (view_) view_->Sync();
}

void TradeWindow::XPButtonBank3Click() {
    if (view_ && view_->Pages()) view_->Pages()->ReadInputs();
    TraderApi& api = GetTraderApi();
    const QpBank bank = QpChosenBank(s_, w_);
    if (!api.QueryBankBalance || !bank.record) return;
    std::string funds = QpCut(w_.Text("XPEditBank1"), 63), bankPw = QpCut(w_.Text("XPEditBank2"), 63);
    if (funds.empty()) {
        // Only the bank password needs wiping here, as the funds password is known to be empty.
        WipeSecretText(bankPw);
        w_.SetText("LabelBankNotice", "请填写资金密码", TextColor::Red);
    } else {
        QpWipeBankEdits(w_);
        const int r = api.QueryBankBalance(bank.record, bank.account.c_str(), funds.c_str(), bankPw.c_str(),
                                           bank.extra.c_str());
        WipeSecretText(funds);
        WipeSecretText(bankPw);
        if (r != 0) w_.SetText("LabelBankNotice", QpFormat("查银行资金失败 (%i) ", r), TextColor::Red);
        else w_.SetText("LabelBankNotice", "正在查询银行资金...", TextColor::Blue);
    }
    if (view_) view_->Sync();
}

// Asks for the same account query as query tab 0, always for the current trading day, and reports
// in the transfer page's notice. It leaves the shared query interval alone.
void TradeWindow::XPButtonBank4Click() {
    TraderApi& api = GetTraderApi();
    const std::string day = QpTradeDate();
    const int r = api.QueryTradingAccount ? api.QueryTradingAccount(day.c_str(), 0) : -1;
    if (r != 0) w_.SetText("LabelBankNotice", QpFormat("查期货资金失败 (%i) ", r), TextColor::Red);
    else w_.SetText("LabelBankNotice", "正在查询期货资金...", TextColor::Blue);
    if (view_) view_->Sync();
}

void TradeWindow::XPButtonBankQueryClick() {
    const uint32_t now = QueryTick();
    // The tick is the one XPButton27Click sets, so a query on either page holds back the other.
    // The message goes into the records memo itself.
    if (s_.lastQueryTick && now - s_.lastQueryTick < static_cast<uint32_t>(queryIntervalMs)) {
        w_.SetText("XPMemoBank",
                   QpFormat("\r\n 为减轻对服务器的压力，两次查询之间应间隔 %u 秒。", queryIntervalMs / 1000));
        if (view_) view_->Sync();
        return;
    }
    s_.lastQueryTick = now;
    TraderApi& api = GetTraderApi();
    const QpBank bank = QpChosenBank(s_, w_);
    // No bank chosen: nothing is sent, whatever the trade system.
    if (!api.QueryBankTransferDetail || !bank.record) return;
    const int r = api.QueryBankTransferDetail(bank.record, bank.account.c_str());
    w_.SetText("XPMemoBank", r != 0 ? QpFormat("查询转帐记录失败 (%i) ", r) : std::string("正在查询转帐记录..."));
    if (view_) view_->Sync();
}
