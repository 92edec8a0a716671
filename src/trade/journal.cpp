// The trade journal over the logger library, the account folder of the session, the bank
// list replies and the order-modification steps of the order panels.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "marketdata/market.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/logger.h"
#include "trade/tradesession.h"
#include "win/winapi.h"

namespace {

// Keeps an account's daily trade log, sends cancel and re-entry orders from the panels, sets up
// and clears the account's session state, and collects the transfer banks. LoginDoneJournal starts
// the log: it deletes old files, opens the day's file and writes the first lines. The other
// journal writers build text that WriteJournal or WriteJournalPair hands to the logger library
// under a numeric code. The log path uses account_, so SetAccountFromLibrary has to run first.
// Bank replies come record by record through OnBank and then OnBankAccount, ending in
// BankLimitQuery; banks and the XPComboBoxBank items share their indexes.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : d[(m - 1) % 12];
}

// yyyymmdd stepped forward by n calendar days; 0 when the value is no valid date.
unsigned AddDays(unsigned ymd, int n) {
    int y = static_cast<int>(ymd / 10000), m = static_cast<int>(ymd / 100 % 100), d = static_cast<int>(ymd % 100);
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysIn(y, m)) return 0;
    // Stepping one day at a time lets month ends, leap days and year ends fall out of the two
    // carries. 20240215 plus 30 reaches 29 February after 14 steps, 1 March on the 15th, and ends
    // at 20240316. A zero or negative n returns the date unchanged.
    while (n-- > 0) {
        if (++d > DaysIn(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    return static_cast<unsigned>(y * 10000 + m * 100 + d);
}

// Cuts the text at the first "Server message:" marker, dropping the marker and all that follows;
// text without it comes back whole, and null gives an empty string. ReinsertOrder uses it for the
// error box.
std::string JournalCutServerMessage(const char* text) {
    std::string s = text ? text : "";
    size_t at = s.find("Server message:");
    if (at != std::string::npos) s.resize(at);
    return s;
}

}  // namespace

// ---- journal ---------------------------------------------------------------------------------

bool TradeSession::OpenJournal(const char* investorId, int day) {
    TradeLoggerApi& log = GetTradeLoggerApi();
    // The old journal is closed and its handle zeroed before anything can fail, so every failure
    // below leaves no journal open instead of the previous day's or account's.
    if (journalHandle) {
        if (log.Close) log.Close(journalHandle);
        journalHandle = 0;
    }
    const std::string id = investorId ? investorId : "";
    const std::string folder = ConfigureMgr::GetUserFolder() + id + "\\";
    const std::string path = folder + "tradelog\\" + std::to_string(day) + ".qhl";
    // The id becomes a folder name, so it is checked before any directory is made. The same box
    // serves a missing logger library, told apart by log.Open.
    if (!SafePathComponent(id, 15) || !log.Open) {
        Box("无法创建日志，" + std::string(!log.Open ? "日志组件未加载" : "帐号不能用作文件夹名") + "。\n\n" + path, "错误",
            win::MB_ICONERROR);
        return false;
    }
    // CreateDirectoryA makes one level only, so the account folder must come before its tradelog
    // subfolder. The results are ignored because the call also fails when the folder already
    // exists; a real problem shows up in log.Open.
    win::CreateDirectoryA(folder.c_str(), nullptr);
    win::CreateDirectoryA((folder + "tradelog").c_str(), nullptr);
    // The library writes into a local, so journalHandle changes only after a successful open
    // (result 0).
    int handle = 0;
    int r = log.Open(path.c_str(), 1, &handle);
    if (r == 0) {
        journalHandle = handle;
        return true;
    }
    const char* why = log.GetErrorMsg ? log.GetErrorMsg(r) : "";
    Box("无法创建日志，" + std::string(why ? why : "") + "。\n\n" + path, "错误", win::MB_ICONERROR);
    return false;
}

// Can be called again at no cost: the handle is zeroed each time, even when the library offers no
// Close.
void TradeSession::CloseJournal() {
    TradeLoggerApi& log = GetTradeLoggerApi();
    if (journalHandle && log.Close) log.Close(journalHandle);
    journalHandle = 0;
}

// Deletes the current investor's .qhl files that are more than 30 calendar days behind tradingDay.
// 20240215.qhl gives 20240316, so it is still kept on that day and goes from 20240317 on. A name
// without a leading digit is deleted whatever the day. With a tradingDay of 0 no dated file counts
// as old.
void TradeSession::DeleteOldJournals(unsigned tradingDay) {
    char id[16] = {};
    if (api().GetInvestor) api().GetInvestor(nullptr, id, nullptr);
    id[15] = 0;
    if (!SafePathComponent(id, 15)) return;
    const std::string folder = ConfigureMgr::GetUserFolder() + id + "\\tradelog\\";
    win::WIN32_FIND_DATAA fd;
    win::HANDLE h = win::FindFirstFileA((folder + "*.qhl").c_str(), &fd);
    if (h == win::INVALID_HANDLE_VALUE) return;
    // Names are gathered first and deleted after FindClose, so the folder does not change while it
    // is being enumerated.
    std::vector<std::string> doomed;
    do {
        if (fd.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) continue;
        unsigned v = 0;
        bool digits = false;
        for (const char* p = fd.cFileName; *p >= '0' && *p <= '9'; ++p) {
            digits = true;
            // The bound stops v from overflowing on a long run of digits: no further digit is
            // taken in once v has reached nine digits.
            if (v < 100000000u) v = v * 10 + static_cast<unsigned>(*p - '0');
        }
        // A name whose leading digits are no valid date is not the journal of a day: it stays.
        if (!digits) {
            doomed.push_back(fd.cFileName);
            continue;
        }
        // AddDays returns 0 for an impossible date such as 20241340; without the test against 0
        // that value would compare as older than any trading day and the file would be deleted.
        unsigned later = AddDays(v, 30);
        if (later != 0 && later < tradingDay) doomed.push_back(fd.cFileName);
    } while (win::FindNextFileA(h, &fd));
    win::FindClose(h);
    for (const auto& name : doomed) win::DeleteFileA((folder + name).c_str());
}

void TradeSession::JournalDiskFree() {
    const std::string folder = ConfigureMgr::GetUserFolder();
    win::ULARGE_INTEGER avail{}, total{}, free{};
    if (!win::GetDiskFreeSpaceExA(folder.c_str(), &avail, &total, &free)) return;
    char b[64];
    // Logs the bytes available to the calling user, which a disk quota can make smaller than the
    // free total, in units of 1048576. 5368709120 bytes on C: give "1|C:|5120M".
    std::snprintf(b, sizeof b, "1|%c:|%iM", folder.empty() ? 'C' : folder[0],
                  static_cast<int>(avail.QuadPart / 1048576ull));
    WriteJournal(3001, b);
}

// A line is dropped silently when the library has no Log entry; null text is written as an empty
// string.
void TradeSession::WriteJournal(int code, const char* text) {
    TradeLoggerApi& log = GetTradeLoggerApi();
    if (log.Log) log.Log(journalHandle, code, text ? text : "", 0, 0);
}

void TradeSession::WriteJournalPair(int code, const char* prefix, const char* text) {
    TradeLoggerApi& log = GetTradeLoggerApi();
    const char* texts[2] = {prefix ? prefix : "", text ? text : ""};
    if (log.Logs) log.Logs(journalHandle, code, texts, 2, 0, 0);
}

// The empty line after the list marks its end under the same code, so an empty list still leaves
// one entry.
void TradeSession::JournalDump(int code, const std::vector<std::string>& lines) {
    for (const auto& l : lines) WriteJournal(code, l.c_str());
    WriteJournal(code, "");
}

void TradeSession::JournalTradeSettings() {
    const TradeSettings& t = settings_;
    // The position in this array is the column in the log line, so an inserted value shifts all
    // later columns. autopending1 fills two columns: 2 gives "1|0|", 0 gives "0|1|", and other
    // values give "0|0|". timeOutS and reInputOrderS appear twice, once in each of the two stop
    // groups.
    const int v[34] = {t.expressOrder != 0, t.directCancelOrder != 0, t.resetToNow != 0, t.resetToOpen != 0, 0,
                       t.autopending1 == 2, t.autopending1 == 0, t.defaultPrice, t.autoAdjustPrice, 0, 0,
                       t.priceOffset, t.timeOut, t.reInputOrder != 0, 0, t.stopTriggerMethodL, t.stopTrigger,
                       t.stopLPrice, t.priceOffsetS, t.timeOutS, t.reInputOrderS != 0, 0, t.stopTriggerMethodP,
                       t.stopTriggerP, t.stopPPrice, t.priceOffsetSSell, t.timeOutS, t.reInputOrderS != 0, 0,
                       t.stopExpiredDefault, 0, 0, 0, 0};
    std::string line;
    char b[32];
    for (int i = 0; i < 34; ++i) {
        // Column 9 holds only a placeholder in v; the hedge flag is printed there as a character,
        // not as a number.
        if (i == 9)
            std::snprintf(b, sizeof b, "%c|", t.hedgeFlag);
        else
            std::snprintf(b, sizeof b, "%i|", v[i]);
        line += b;
    }
    WriteJournal(3004, line.c_str());
}

void TradeSession::JournalTriggerQuote(const CContractInfo& c, const REALDATA& real, const REALDATAEX* history) {
    // Quote prices are integers in thousandths: 3500500 is logged as 3500.500. Each one goes
    // through calc::ValueOrZero before scaling.
    auto p = [](int32_t v) { return calc::ValueOrZero(v) * 0.001; };
    // Without a history record the zeroed copy is printed, so the line has the same number of
    // columns either way.
    REALDATAEX h{};
    if (history) h = *history;
    char line[512];
    std::snprintf(line, sizeof line,
                  "%.32s|%.3f|%.3f|%d|%.3f|%d|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f|%.3f",
                  c.InstrumentID, p(real.lastPrice), p(real.bid[0].price), static_cast<int>(real.bid[0].volume),
                  p(real.ask[0].price), static_cast<int>(real.ask[0].volume), p(h.recentPrices[0]),
                  p(h.recentBids[0]), p(h.recentAsks[0]), p(h.recentPrices[1]), p(h.recentBids[1]),
                  p(h.recentAsks[1]), p(h.recentPrices[2]), p(h.recentBids[2]), p(h.recentAsks[2]),
                  p(h.recentPrices[3]), p(h.recentBids[3]), p(h.recentAsks[3]), p(h.recentPrices[4]),
                  p(h.recentBids[4]), p(h.recentAsks[4]));
    WriteJournal(3003, line);
}

std::string TradeSession::ConditionOrderLine(const void* stored) {
    // The stored order is read as raw bytes at fixed offsets, the last read ending at byte 125, so
    // the caller must pass at least 126 readable bytes in exactly this layout. memcpy is used
    // because the offsets need not suit the alignment of the types.
    const auto* b = static_cast<const uint8_t*>(stored);
    auto i32 = [b](int at) {
        int32_t v;
        std::memcpy(&v, b + at, 4);
        return v;
    };
    auto u16 = [b](int at) {
        uint16_t v;
        std::memcpy(&v, b + at, 2);
        return static_cast<unsigned>(v);
    };
    auto f64 = [b](int at) {
        double v;
        std::memcpy(&v, b + at, 8);
        return v;
    };
    // Byte 37 is read as signed, so 0xFF is logged as -1. The value decides how offset 56 is read:
    // as a double for 0 and 1, as a packed time for 3, and not at all otherwise.
    const int trigger = static_cast<int8_t>(b[37]);
    const int second = b[38];
    const bool priceTrigger = trigger == 0 || trigger == 1;
    const bool ticks = second == 1 || second == 3;
    int hms = 0;
    if (trigger == 3) {
        const uint32_t t = static_cast<uint32_t>(i32(56));
        // Hours sit above bit 12, minutes in bits 6 to 11, seconds in bits 0 to 5. 38799 is 9, 30
        // and 15 and becomes 93015; the leading zero of the hour is not printed.
        hms = static_cast<int>(((t >> 12) & 31u) * 10000 + ((t >> 6) & 63u) * 100 + (t & 63u));
    }
    char code[33];
    // The 32 code bytes may fill the field without a terminator, so they are copied into a buffer
    // with room for one.
    std::memcpy(code, b, 32);
    code[32] = 0;
    char line[640];
    // Values that do not apply to the order's trigger or second kind are printed as 0 instead of
    // being left out, which keeps each column in its place.
    std::snprintf(line, sizeof line,
                  "%s|%i|%i|%i|%.3f|%i|%i|%i|%.3f|%c|%c|%i|%i|%i|%.3f|%.3f|%.3f|%i|%i|%i|%u|%u|%u|%u|%u|%u|%i|%u|%u|%u|%u|%u|%u|",
                  code, trigger, priceTrigger ? b[35] : 0, priceTrigger ? b[36] : 0, priceTrigger ? f64(56) : 0.0, hms,
                  second, ticks ? i32(44) : 0, second == 2 ? f64(64) : 0.0, b[32], b[33], i32(40), i32(96), b[105],
                  f64(72), f64(88), f64(80), ticks ? i32(48) : 0, ticks && b[104] ? 1 : 0, 0, u16(112), u16(114),
                  u16(118), u16(120), u16(122), u16(124), 0, 0u, 0u, 0u, 0u, 0u, 0u);
    return line;
}

void TradeSession::JournalConditionOrders(const std::vector<const void*>& stored) {
    // Writes from the last entry to the first. The decrement inside the condition lets the
    // unsigned index stop at 0 without wrapping. The empty line below ends the list.
    for (size_t i = stored.size(); i-- > 0;) WriteJournal(3007, ConditionOrderLine(stored[i]).c_str());
    WriteJournal(3007, "");
}

void TradeSession::JournalAutoStopTicks(const char* code, bool shortSide, unsigned stop, unsigned profit,
                                        unsigned trail) {
    char line[160];
    // '3' stands for the short side and '2' for the long one: a short rb2410 with 20, 40 and 5
    // gives "rb2410|3|20|40|5". JournalAutoStopPrices uses the same code 3018, but its stop and
    // profit carry two decimals.
    std::snprintf(line, sizeof line, "%.63s|%c|%u|%u|%u", code, shortSide ? '3' : '2', stop, profit, trail);
    WriteJournal(3018, line);
}

void TradeSession::JournalAutoStopPrices(const char* code, bool shortSide, double stop, double profit,
                                         unsigned trail) {
    char line[160];
    std::snprintf(line, sizeof line, "%.63s|%c|%.2f|%.2f|%u", code, shortSide ? '3' : '2', stop, profit, trail);
    WriteJournal(3018, line);
}

bool TradeSession::LoginDoneJournal(bool pushClient, unsigned version) {
    char day[64] = {};
    if (api().GetTradeDate) api().GetTradeDate(day);
    // Only the first eight characters count as the day; they name the journal and serve as the
    // date stamp in the ini files below.
    day[8] = 0;
    const unsigned tradeDay = static_cast<unsigned>(std::strtoul(day, nullptr, 10));
    DeleteOldJournals(tradeDay);
    // A false result makes OnLoginDone stop the login chain, and none of the daily files below are
    // touched.
    if (!OpenJournal(account_.c_str(), static_cast<int>(tradeDay))) return false;
    WriteJournal(3072, pushClient ? "1|1|" : "1|0|");
    JournalDiskFree();
    // The files of order and script times hold one trading day.
    for (const char* name : {"ordrtime.ini", "scriptorder.ini"}) {
        const std::string path = AccountFile(name);
        char date[16] = {};
        win::GetPrivateProfileStringA("General", "Date", "", date, sizeof date, path.c_str());
        // The length test catches the case where both dates are empty or short and compare equal.
        // Deleting comes first because it drops all the old entries; the write then creates the
        // file anew with its date.
        if (std::strncmp(date, day, 8) != 0 || std::strlen(date) < 8) {
            win::DeleteFileA(path.c_str());
            win::WritePrivateProfileStringA("General", "Date", day, path.c_str());
        }
    }
    // Runs at most once per trading day and account, unless CFMMC is 0 in Consign.ini. The day is
    // stored before the query is sent, so a query that fails is not repeated at the next login
    // that day.
    if (api().QueryCFMMC && win::GetPrivateProfileIntA("UI", "CFMMC", 1, "..\\cfg\\Consign.ini") != 0) {
        const std::string consign = AccountConsignPath();
        char last[16] = {};
        win::GetPrivateProfileStringA("Config", "LASTCFMMC", "", last, sizeof last, consign.c_str());
        if (std::strncmp(last, day, 8) != 0 || std::strlen(last) < 8) {
            win::WritePrivateProfileStringA("Config", "LASTCFMMC", day, consign.c_str());
            api().QueryCFMMC();
        }
    }
    char v[64];
    // The version packs three numbers into one: 50120034 gives 5, 12 and 34, logged as
    // "0|5.12.34".
    std::snprintf(v, sizeof v, "0|%u.%u.%u", version / 10000000u, version % 10000000u / 10000u, version % 10000u);
    WriteJournal(3002, v);
    autoOrdersArmed = false;
    for (int code : {3008, 3009, 3010}) WriteJournal(code, "3|");
    return true;
}

// Only a refused cancel is logged, with the library's result code; a successful one returns
// without a line of its own.
bool TradeSession::CancelOrderFromPanel(const CZorqOrderField& order) {
    if (!api().OrderAction) return false;
    int r = api().OrderAction(&order, "手工撤单");
    if (r == 0) return true;
    WriteJournal(3014, ("1|" + std::to_string(r)).c_str());
    return false;
}

bool TradeSession::ReinsertOrder(const CZorqOrderField& order, double newPrice, int newVolume, std::string* refOut) {
    if (!api().OrderInsert) return false;
    // Written before the insert, so a refused attempt leaves this entry without a 3012 line after
    // it. The function sends the new order only; it does not cancel the one passed in.
    WriteJournal(3013, (FieldText(order.OrderRef) + "|手动改单").c_str());
    // A negative newPrice keeps the old limit price, exactly 0 switches the price type to '1', and
    // a positive one is used as given. A newVolume below 1 means the untraded rest: 10 ordered
    // with 4 traded sends 6.
    const double price = newPrice >= 0 ? newPrice : order.LimitPrice;
    const char priceType = newPrice == 0 ? '1' : '2';
    const int volume = newVolume >= 1 ? newVolume : order.Volume - order.VolumeTraded;
    char ref[16] = {};
    // The buffer works both ways: it carries the order's note in and is shown as the error text
    // when the insert fails.
    char message[1024] = "手工下单";
    char code[33] = {};
    CopyField(code, 33, FieldText(order.InstrumentID).c_str());
    int r = api().OrderInsert(code, &order, price, volume, order.Direction, order.Offset, order.HedgeFlag, priceType, ref,
                              message);
    if (r == 0) {
        ref[15] = 0;
        WriteJournalPair(3012, "0|", ref);
        if (refOut) *refOut = ref;
        return true;
    }
    message[1023] = 0;
    win::MessageBoxA(nullptr, JournalCutServerMessage(message).c_str(), "错误", win::MB_TOPMOST | win::MB_ICONWARNING);
    return false;
}

// ---- account ---------------------------------------------------------------------------------

bool TradeSession::SetAccountFromLibrary() {
    // An id that cannot name a folder returns before anything changes, so the previous account and
    // its unsaved data stay as they were.
    char id[16] = {};
    if (api().GetInvestor) api().GetInvestor(nullptr, id, nullptr);
    id[15] = 0;
    if (!SafePathComponent(id, 15)) return false;
    // What the previous account left waiting goes to its own files first.
    FlushSessionFiles(true);
    account_ = id;
    win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + account_).c_str(), nullptr);
    win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + account_ + "\\stoporder").c_str(), nullptr);
    ConfigureMgr::GetInstance()->SetAccountFolder(id);
    return true;
}

void TradeSession::EndSession() {
    // Flushing has to come first: the steps below empty the stores and clear the account that the
    // files belong to.
    FlushSessionFiles(true);
    ForgetSentOrders();
    ClearStores();
    FreeContractTable();
    CloseJournal();
    ConfigureMgr::GetInstance()->ClearAccountFolder();
    account_.clear();
    loginStep = 0;
    refreshInFlight = 0;
    autoOrdersArmed = false;
    // A new session starts on a link of its own: the old one's state is not shown for it.
    connectionState = 0;
    linkPause_ = LinkPause::None;
}

// ---- banks -----------------------------------------------------------------------------------

void TradeSession::OnBank(int status, win::LPARAM lParam) {
    // Handles three kinds of reply: an error, one bank record, or the end of the list (status 0
    // without lParam). Records return early to wait for the next; an error and the end both go on
    // with the banks received so far.
    auto& box = window_.Items("XPComboBoxBank");
    if (status != 0) {
        window_.SetText("LabelBankNotice", lParam ? reinterpret_cast<const char*>(lParam) : "查询银行列表失败，系统内存不足。",
                        TextColor::Red);
        // lParam may hold the text just shown, so it is handed back only after the label has been
        // set.
        HandBack(lParam);
    } else if (lParam) {
        CZorqTransferBankField b;
        std::memcpy(&b, reinterpret_cast<const void*>(lParam), sizeof b);
        HandBack(lParam);
        b.BankID[3] = b.SecondID[4] = b.BankName[47] = b.BankAccount[31] = b.Extra[3] = 0;
        char key[16];
        std::snprintf(key, sizeof key, "B%s", b.BankID);
        // The name is remembered by bank id because OnBankAccountUpdate has to look it up for a
        // bank that is not in the list.
        ConfigureMgr::GetInstance()->WriteString(11, "Bank", key, b.BankName);
        banks.Add(b);
        const int kind = api().GetShortNameOfTradeSystem ? api().GetShortNameOfTradeSystem(nullptr) : 0;
        box.push_back(kind == 1 || kind == 2 ? std::string(b.BankName) + " " + MaskBankAccount(b.BankAccount)
                                             : std::string(b.BankName));
        return;
    }
    if (box.empty()) {
        Post(0x40024, 0);
        return;
    }
    window_.Selection("XPComboBoxBank") = 0;
    // A result of 0 means the query is under way and OnBankAccount carries on from its replies;
    // otherwise the limit query starts right here.
    if (api().QueryBankAccount && banks.GetSize() > 0 && api().QueryBankAccount() == 0) {
        window_.SetText("Label10", "正在查询银行帐号...");
        return;
    }
    BankLimitQuery();
}

void TradeSession::BankLimitQuery() {
    // Asks for the first bank only. Each path either starts the query or posts 0x40024, so the
    // sequence moves on even when nothing can be asked.
    if (api().QueryFutureToBankLimit && banks.GetSize() > 0) {
        if (api().QueryFutureToBankLimit(&banks[0], banks[0].SecondID) != 0) Post(0x40024, 0);
        else window_.SetText("Label10", "正在查询转帐限额...");
        return;
    }
    Post(0x40024, 0);
}

namespace {

int FindBank(const EArray<CZorqTransferBankField>& banks, const char* id) {
    for (int i = 0; i < banks.GetSize(); ++i)
        if (std::strncmp(banks[i].BankID, id, sizeof banks[i].BankID) == 0) return i;
    return -1;
}

std::string BankItem(const CZorqTransferBankField& b) {
    return FieldText(b.BankName) + " " + MaskBankAccount(FieldText(b.BankAccount).c_str());
}

}  // namespace

void TradeSession::OnBankAccount(int status, win::LPARAM lParam) {
    auto& box = window_.Items("XPComboBoxBank");
    if (status == 0 && lParam) {
        // A record only fills in the account of a bank OnBank already listed; an unknown id is
        // ignored. The bounds check guards against the box being shorter than banks.
        CZorqTransferBankField r;
        std::memcpy(&r, reinterpret_cast<const void*>(lParam), sizeof r);
        HandBack(lParam);
        r.BankID[3] = r.BankAccount[31] = r.Extra[3] = 0;
        int i = FindBank(banks, r.BankID);
        if (i >= 0) {
            std::memcpy(banks[i].BankAccount, r.BankAccount, sizeof r.BankAccount);
            std::memcpy(banks[i].Extra, r.Extra, sizeof r.Extra);
            if (i < static_cast<int>(box.size())) box[static_cast<size_t>(i)] = BankItem(banks[i]);
        }
        return;
    }
    if (status == 0) {
        // At the end of the replies, banks that got no account are removed from both lists. Going
        // backwards matters: a removal shifts only entries already visited, while a forward loop
        // would skip the one that moves into the gap.
        for (int i = banks.GetSize() - 1; i >= 0; --i)
            if (!banks[i].BankAccount[0]) {
                banks.RemoveAt(i, 1);
                if (i < static_cast<int>(box.size())) box.erase(box.begin() + i);
            }
        window_.Selection("XPComboBoxBank") = box.empty() ? -1 : 0;
    } else {
        HandBack(lParam);
    }
    BankLimitQuery();
}

void TradeSession::OnBankAccountUpdate(win::LPARAM lParam) {
    if (!lParam) return;
    auto& box = window_.Items("XPComboBoxBank");
    CZorqTransferBankField r;
    std::memcpy(&r, reinterpret_cast<const void*>(lParam), sizeof r);
    HandBack(lParam);
    r.BankID[3] = r.SecondID[4] = r.BankName[47] = r.BankAccount[31] = r.Extra[3] = 0;
    int i = FindBank(banks, r.BankID);
    // For a listed bank, a filled account number updates the entry and an empty one removes it; a
    // bank not yet listed is added below.
    if (i >= 0 && r.BankAccount[0]) {
        std::memcpy(banks[i].BankAccount, r.BankAccount, sizeof r.BankAccount);
        if (i < static_cast<int>(box.size())) box[static_cast<size_t>(i)] = BankItem(banks[i]);
    } else if (i >= 0) {
        banks.RemoveAt(i, 1);
        if (i < static_cast<int>(box.size())) box.erase(box.begin() + i);
        int& sel = window_.Selection("XPComboBoxBank");
        // If the selected index now lies past the end, the first bank is taken: with three banks
        // and index 2 selected, removing one leaves two, so 2 becomes -1 and then 0. An empty box
        // keeps -1.
        if (sel >= static_cast<int>(box.size())) sel = -1;
        if (sel < 0 && !box.empty()) sel = 0;
    } else {
        char key[16];
        std::snprintf(key, sizeof key, "B%s", r.BankID);
        // The name comes from what OnBank stored, cut to 47 characters so that the terminator
        // fits.
        CopyField(r.BankName, ConfigureMgr::GetInstance()->GetString(11, "Bank", key, "").substr(0, 47).c_str());
        // The box gets its item only when the record was stored, which keeps the indexes of both
        // lists equal.
        if (banks.Add(r) >= 0) {
            box.push_back(BankItem(r));
            if (box.size() == 1) window_.Selection("XPComboBoxBank") = 0;
        }
    }
}
