#include "orderentry/pendingorders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "marketdata/market.h"
#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "win/winapi.h"

namespace {

constexpr size_t kRecord = sizeof(CZorqOrderField);

// Text fields of a record read from the file, terminated at their last byte.
void TerminateTexts(CZorqOrderField& o) {
    o.ExchangeID[sizeof o.ExchangeID - 1] = 0;
    o.InstrumentID[sizeof o.InstrumentID - 1] = 0;
    o.Remark[sizeof o.Remark - 1] = 0;
    o.OrderRef[sizeof o.OrderRef - 1] = 0;
    o.OrderSysID[sizeof o.OrderSysID - 1] = 0;
    o.InsertTime[sizeof o.InsertTime - 1] = 0;
    o.CancelTime[sizeof o.CancelTime - 1] = 0;
    o.TradeID[sizeof o.TradeID - 1] = 0;
}

std::string Line(const char* fmt, const CZorqOrderField& o) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, FieldText(o.OrderRef).c_str(), FieldText(o.InstrumentID).c_str(),
                  o.LimitPrice, o.Direction, o.Offset, o.HedgeFlag, o.Volume);
    return buf;
}

const char* const kClosedTexts[] = {"未处于开盘状态", "不是交易时间", "交易状态是", "不在交易状态"};

// While its send is under way a record is kept marked in Pending.dat: Carried48 (bytes of the
// broker's records that an opening-trigger record leaves zero) takes the mark, the trading day
// and how many of the day's orders were alike to it just before the send. A marked record read
// back at a login means the program stopped before the answer was saved.
struct SentMark {
    char mark;  // 'S'
    uint8_t zero1[3];
    uint32_t tradeDay;  // yyyymmdd, 0 when the library gave none
    uint32_t alike;
    uint32_t zero12;
};
static_assert(sizeof(SentMark) == sizeof(CZorqOrderField::Carried48));

bool ReadSentMark(const CZorqOrderField& o, SentMark& m) {
    std::memcpy(&m, o.Carried48, sizeof m);
    return m.mark == 'S';
}

void SetSentMark(CZorqOrderField& o, uint32_t tradeDay, uint32_t alike) {
    SentMark m{};
    m.mark = 'S';
    m.tradeDay = tradeDay;
    m.alike = alike;
    std::memcpy(o.Carried48, &m, sizeof m);
}

void ClearSentMark(CZorqOrderField& o) { std::memset(o.Carried48, 0, sizeof o.Carried48); }

// A broker's order that the send of opening-trigger record p would have made.
bool AlikeOrder(const CZorqOrderField& a, const CZorqOrderField& p) {
    return a.OrderStatus != 'p' && FieldText(a.InstrumentID) == FieldText(p.InstrumentID) &&
           a.Direction == p.Direction && a.Offset == p.Offset && a.HedgeFlag == p.HedgeFlag && a.Volume == p.Volume &&
           std::fabs(a.LimitPrice - p.LimitPrice) < 1e-6;
}

std::string PendingordersCutServerMessage(std::string text) {
    const size_t at = text.find("Server message:");
    if (at != std::string::npos) text.erase(at);
    return text;
}

}  // namespace

PendingOrders::PendingOrders(TradeSession& session, TradeHooks& hooks) : s_(session), hooks_(hooks) {
    armed = [this] { return s_.autoOrdersArmed; };
}

int PendingOrders::Box(const std::string& text, const char* caption, unsigned flags) {
    if (box) return box(text, caption, flags);
    return win::MessageBoxA(mainWnd_, text.c_str(), caption, flags | win::MB_TOPMOST);
}

std::string PendingOrders::PendingPath() const {
    std::string consign = s_.AccountConsignPath();
    const size_t cut = consign.find_last_of('\\');
    return (cut == std::string::npos ? std::string() : consign.substr(0, cut + 1)) + "Pending.dat";
}

uint32_t PendingOrders::NextPendingOrderNo() {
    const std::string file = s_.AccountConsignPath();
    char buf[32] = {};
    win::GetPrivateProfileStringA("Config", "Pending", "", buf, sizeof buf, file.c_str());
    uint32_t n = kFirstNumber;
    if (buf[0]) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(buf, &end, 10);
        if (end != buf && v > 0 && v < 0xFFFFFFFFul) n = static_cast<uint32_t>(v);
    }
    char next[16];
    std::snprintf(next, sizeof next, "%u", n + 1);
    win::WritePrivateProfileStringA("Config", "Pending", next, file.c_str());
    return n;
}

bool PendingOrders::HasPendingOrders() const {
    for (int i = 0; i < s_.orders.GetSize(); ++i)
        if (s_.orders[i].OrderStatus == 'p') return true;
    return false;
}

void PendingOrders::SortStore() {
    std::stable_sort(s_.orders.GetData(), s_.orders.GetData() + s_.orders.GetSize(),
                     [](const CZorqOrderField& a, const CZorqOrderField& b) {
                         return OrderRefValue(a.OrderRef) < OrderRefValue(b.OrderRef);
                     });
}

bool PendingOrders::CreatePendingOrder(const CContractInfo& c, char direction, char offset, char hedge,
                                       double price, int volume, bool byHand, std::string* refOut) {
    CZorqOrderField o{};
    std::memcpy(o.ExchangeID, c.ExchangeID, sizeof o.ExchangeID);
    CopyField(o.InstrumentID, FieldText(c.InstrumentID).c_str());
    CopyField(o.Remark, "开盘后自动申报");
    char ref[16];
    std::snprintf(ref, sizeof ref, "%u", NextPendingOrderNo());
    CopyField(o.OrderRef, ref);
    if (refOut) *refOut = ref;
    o.Direction = direction;
    o.Offset = offset;
    o.HedgeFlag = hedge;
    o.SubmitStatus = '0';
    o.OrderStatus = 'p';
    o.PriceType = price == 0 ? '1' : '2';
    o.LimitPrice = price;
    o.Volume = volume;
    // The time of the contract's market (its clock runs on the server's time), as the broker's
    // own orders carry it; the computer's clock only while the market has none.
    unsigned hour = 0, minute = 0, second = 0;
    const TMarketData* market = c.Handle.market < GetMarketCount() ? FindMarket(c.Handle.market) : nullptr;
    if (market && market->clock.year > 0) {
        hour = static_cast<unsigned>(market->clock.hour) % 24u;
        minute = static_cast<unsigned>(market->clock.minute) % 60u;
        second = static_cast<unsigned>(market->clock.second) % 60u;
    } else {
        win::SYSTEMTIME st{};
        win::GetLocalTime(&st);
        hour = st.wHour % 24u;
        minute = st.wMinute % 60u;
        second = st.wSecond % 60u;
    }
    std::snprintf(o.InsertTime, sizeof o.InsertTime, "%02u:%02u:%02u", hour, minute, second);
    if (s_.orders.Add(o) < 0) {
        s_.WriteJournal(0, "2|内存不足，添加开盘触发单失败");
        return false;
    }
    s_.WriteJournal(3008, Line(byHand ? "0|手动|%s|%s|%.3f|%c|%c|%c|%i" : "0|自动|%s|%s|%.3f|%c|%c|%c|%i", o).c_str());
    SortStore();
    SavePendingOrders();
    hooks_.OnOrderRadioClick();
    return true;
}

void PendingOrders::LoadPendingOrders() {
    for (int i = s_.orders.GetSize() - 1; i >= 0; --i)
        if (s_.orders[i].OrderStatus == 'p') s_.orders.RemoveAt(i, 1);
    held_.clear();
    const std::string path = PendingPath();
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return;
    if (bytes.size() < 6 || std::memcmp(bytes.data(), kMagic, 6) != 0) {
        // Kept for recovery as <name>.bad (one generation), then rebuilt empty.
        const std::string bad = path + ".bad";
        win::DeleteFileA(bad.c_str());
        win::MoveFileA(path.c_str(), bad.c_str());
        SavePendingOrders();
        return;
    }
    const size_t n = (bytes.size() - 6) / kRecord;
    for (size_t k = 0; k < n; ++k) {
        CZorqOrderField o;
        std::memcpy(&o, bytes.data() + 6 + k * kRecord, kRecord);
        CZorqOrderField work = o;
        TerminateTexts(work);
        if (work.OrderStatus != 'p') continue;  // only opening-trigger orders belong here
        if (!s_.FindTradeContract(work.InstrumentID)) {
            held_.push_back(o);  // contract not known now: kept as it is
            continue;
        }
        if (s_.orders.Add(work) < 0) {
            s_.WriteJournal(0, "2|内存不足，部分开盘触发单未能读入");
            Box("内存不足，部分开盘触发单未能读入。  ", "错误", win::MB_ICONWARNING);
            break;
        }
    }
    SortStore();
}

bool PendingOrders::WritePendingFile(bool tell) {
    std::string bytes(kMagic, 6);
    for (int i = 0; i < s_.orders.GetSize(); ++i)
        if (s_.orders[i].OrderStatus == 'p')
            bytes.append(reinterpret_cast<const char*>(&s_.orders[i]), kRecord);
    for (const CZorqOrderField& o : held_) bytes.append(reinterpret_cast<const char*>(&o), kRecord);
    // Written whole into a temporary file and renamed: a failed write keeps the old file.
    if (plat::AtomicWriteFile(PendingPath().c_str(), bytes)) return true;
    if (tell) {
        s_.WriteJournal(0, "2|写文件失败，开盘触发单无法保存");
        Box("写文件失败，开盘触发单无法保存。  ", "错误", win::MB_ICONWARNING);
    }
    return false;
}

void PendingOrders::SavePendingOrders() { SavePendingOrders(true); }

void PendingOrders::SavePendingOrders(bool tell) {
    WritePendingFile(tell);
    JournalPendingOrders();
    if (mainWnd_) win::PostMessageA(mainWnd_, UM_ORDER_LINES, 0, 0);
}

uint32_t PendingOrders::TradeDay() const {
    const TraderApi& api = GetTraderApi();
    char day[64] = {};
    if (api.GetTradeDate) api.GetTradeDate(day);
    day[sizeof day - 1] = 0;
    return static_cast<uint32_t>(std::strtoul(day, nullptr, 10));
}

uint32_t PendingOrders::CountAlikeOrders(const CZorqOrderField& o) const {
    uint32_t n = 0;
    for (int i = 0; i < s_.orders.GetSize(); ++i) n += AlikeOrder(s_.orders[i], o);
    for (const CZorqOrderField& sent : s_.SentOrdersWaiting()) n += AlikeOrder(sent, o);
    return n;
}

void PendingOrders::JournalPendingOrders() {
    char buf[160];
    for (int i = 0; i < s_.orders.GetSize(); ++i) {
        const CZorqOrderField& o = s_.orders[i];
        if (o.OrderStatus != 'p') continue;
        std::snprintf(buf, sizeof buf, "%s|%.3f|%c|%c|%i", FieldText(o.InstrumentID).c_str(), o.LimitPrice, o.Direction,
                      o.Offset, o.Volume);
        s_.WriteJournal(3005, buf);
    }
    s_.WriteJournal(3005, "");
}

void PendingOrders::RemoveCancelledPendingOrders() {
    bool removed = false;
    for (int i = 0; i < s_.orders.GetSize();) {
        const CZorqOrderField& o = s_.orders[i];
        if (o.OrderStatus == 'p' && o.SubmitStatus == '1') {
            s_.WriteJournal(3008, Line("2||%s|%s|%.3f|%c|%c|%c|%i", o).c_str());
            s_.orders.RemoveAt(i, 1);
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed) {
        hooks_.OnOrderRadioClick();
        SavePendingOrders();
    }
}

void PendingOrders::SubmitPendingOrders(const char* exchangeId) {
    if (!(armed && armed())) return;
    // Over a lost link they wait; the reconnect's refresh submits them.
    if (s_.AutoOrdersHeld()) return;
    const TraderApi& api = GetTraderApi();
    bool removed = false, error = false, writeFailed = false;
    // Every change is on disk before the next send: an order that went cannot go again from a
    // file saved before it went. A failure is told once.
    auto write = [&] {
        if (WritePendingFile(!writeFailed)) return true;
        writeFailed = true;
        return false;
    };
    for (int i = 0; i < s_.orders.GetSize();) {
        const CZorqOrderField o = s_.orders[i];
        if (o.OrderStatus != 'p' ||
            (exchangeId && GbkCompareNoCaseN(FieldText(o.ExchangeID).c_str(), exchangeId, 8) != 0)) {
            ++i;
            continue;
        }
        char head[200];
        std::snprintf(head, sizeof head, "7|%s|%%s|%%s|%%.3f|%%c|%%c|%%c|%%i", exchangeId ? "自动" : "登录后");
        s_.WriteJournal(3008, Line(head, o).c_str());
        SentMark mark;
        if (ReadSentMark(o, mark)) {
            // Its send was under way when the program stopped, and the day's orders could not
            // tell whether it arrived: sending it again could double it.
            s_.WriteJournalPair(3012, "1||", "上次发出时程序中止，未能确认是否已申报，为免重复未再发出");
            s_.orders.RemoveAt(i, 1);
            removed = error = true;
            write();
            continue;
        }
        char note[1024] = {};
        std::snprintf(note, sizeof note, "%s|%c|%c|%c|%.3f|%i|自动", FieldText(o.InstrumentID).c_str(), o.Direction,
                      o.Offset, o.HedgeFlag, o.LimitPrice, o.Volume);
        s_.WriteJournal(3011, note);
        // Marked on disk before it goes: a stop from here until its answer is saved leaves a
        // record that the next login settles against the broker's orders.
        SetSentMark(s_.orders[i], TradeDay(), CountAlikeOrders(o));
        if (!write()) {
            ClearSentMark(s_.orders[i]);  // not sent; it waits for the next submission
            break;
        }
        char ref[16] = {};
        const int r = api.OrderInsert ? api.OrderInsert(FieldText(o.InstrumentID).c_str(), &o, o.LimitPrice, o.Volume,
                                                        o.Direction, o.Offset, o.HedgeFlag, o.PriceType, ref, note)
                                      : -1;
        note[sizeof note - 1] = 0;
        ref[sizeof ref - 1] = 0;
        if (r == 0) {
            s_.WriteJournalPair(3012, "0|", ref);
            if (inserted) inserted(ref);
            s_.orders.RemoveAt(i, 1);
            removed = true;
            write();
            continue;
        }
        const std::string text = PendingordersCutServerMessage(note);
        bool closed = false;
        for (const char* t : kClosedTexts) closed = closed || text.find(t) != std::string::npos;
        s_.WriteJournalPair(3012, "1||", text.c_str());
        if (RefusedUnsentByLink(text.c_str())) {
            // The link went before it could: it waits for the reconnect, and so do the rest.
            ClearSentMark(s_.orders[i]);
            write();
            break;
        }
        if (closed) {
            s_.WriteJournal(0, "0|开盘触发单下单出错，席位仍未开盘");
            ClearSentMark(s_.orders[i]);
            write();
            ++i;
        } else {
            s_.orders.RemoveAt(i, 1);
            removed = true;
            error = true;
            write();
        }
    }
    if (removed) {
        hooks_.OnOrderRadioClick();
        SavePendingOrders(!writeFailed);
    }
    if (error) Box("开盘触发执行完毕但有错误发生，请至“事件日志”中查看原因。  ", "错误", win::MB_ICONWARNING);
}

void PendingOrders::ResolveInterruptedSends() {
    const uint32_t today = TradeDay();
    bool changed = false, removed = false;
    for (int i = 0; i < s_.orders.GetSize();) {
        CZorqOrderField& o = s_.orders[i];
        SentMark mark;
        // Only the day's own orders can tell: a mark of another day stays for the submission.
        if (o.OrderStatus != 'p' || !ReadSentMark(o, mark) || mark.tradeDay == 0 || mark.tradeDay != today) {
            ++i;
            continue;
        }
        const uint32_t alike = CountAlikeOrders(o);
        const std::string ref = FieldText(o.OrderRef);
        if (alike > mark.alike) {
            // One more of its kind than before the send: the broker took it.
            const CZorqOrderField* newest = nullptr;
            for (int k = 0; k < s_.orders.GetSize(); ++k)
                if (AlikeOrder(s_.orders[k], o) &&
                    (!newest || OrderRefValue(s_.orders[k].OrderRef) > OrderRefValue(newest->OrderRef)))
                    newest = &s_.orders[k];
            s_.WriteJournal(0, ("0|开盘触发单" + ref + "上次发出后程序中止，已在当日委托中找到，不再发出").c_str());
            s_.WriteJournalPair(3012, "0|", newest ? FieldText(newest->OrderRef).c_str() : "");
            s_.orders.RemoveAt(i, 1);
            removed = changed = true;
            continue;
        }
        if (alike == mark.alike) {
            // The broker never had it: it waits to be sent like the others.
            ClearSentMark(o);
            s_.WriteJournal(0, ("0|开盘触发单" + ref + "上次发出时程序中止，当日委托中没有此单，仍待发出").c_str());
            changed = true;
        }
        ++i;
    }
    if (removed) hooks_.OnOrderRadioClick();
    if (changed) SavePendingOrders();
}
