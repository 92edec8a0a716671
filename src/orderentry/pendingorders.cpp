#include "orderentry/pendingorders.h"

#include <algorithm>
#include <cstdio>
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

void PendingOrders::SavePendingOrders() {
    std::string bytes(kMagic, 6);
    for (int i = 0; i < s_.orders.GetSize(); ++i)
        if (s_.orders[i].OrderStatus == 'p')
            bytes.append(reinterpret_cast<const char*>(&s_.orders[i]), kRecord);
    for (const CZorqOrderField& o : held_) bytes.append(reinterpret_cast<const char*>(&o), kRecord);
    // Written whole into a temporary file and renamed: a failed write keeps the old file.
    if (!plat::AtomicWriteFile(PendingPath().c_str(), bytes)) {
        s_.WriteJournal(0, "2|写文件失败，开盘触发单无法保存");
        Box("写文件失败，开盘触发单无法保存。  ", "错误", win::MB_ICONWARNING);
    }
    JournalPendingOrders();
    if (mainWnd_) win::PostMessageA(mainWnd_, UM_ORDER_LINES, 0, 0);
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
    const TraderApi& api = GetTraderApi();
    bool removed = false, error = false;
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
        char note[1024] = {};
        std::snprintf(note, sizeof note, "%s|%c|%c|%c|%.3f|%i|自动", FieldText(o.InstrumentID).c_str(), o.Direction,
                      o.Offset, o.HedgeFlag, o.LimitPrice, o.Volume);
        s_.WriteJournal(3011, note);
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
            continue;
        }
        const std::string text = PendingordersCutServerMessage(note);
        bool closed = false;
        for (const char* t : kClosedTexts) closed = closed || text.find(t) != std::string::npos;
        s_.WriteJournalPair(3012, "1||", text.c_str());
        if (closed) {
            s_.WriteJournal(0, "0|开盘触发单下单出错，席位仍未开盘");
            ++i;
        } else {
            s_.orders.RemoveAt(i, 1);
            removed = true;
            error = true;
        }
    }
    if (removed) {
        hooks_.OnOrderRadioClick();
        SavePendingOrders();
    }
    if (error) Box("开盘触发执行完毕但有错误发生，请至“事件日志”中查看原因。  ", "错误", win::MB_ICONWARNING);
}
