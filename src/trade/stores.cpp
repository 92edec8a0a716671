// The order, trade and exercise stores: query records, returns, fill notices, list rows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "public/configure.h"
#include "public/gbktext.h"
#include "public/timerecorder.h"
#include "trade/tradesession.h"
#include "win/winapi.h"

namespace {

// Formats one number with a printf pattern. snprintf cuts the text at 63 characters plus the
// terminator, so a very large price is shortened and cannot overrun the buffer.
std::string Fmt(const char* fmt, double v) {
    char b[64];
    std::snprintf(b, sizeof b, fmt, v);
    return b;
}
std::string Fmti(int v) { return std::to_string(v); }

// Compares at most 13 bytes, the width of OrderRef, without regard to case. FindOrder checks its
// index hits with this, so it has to agree with RefIndexKey on which references are equal.
bool RefEquals(const char* a, const char* b) { return GbkCompareNoCaseN(a, b, 13) == 0; }

// The computer's clock as hh:mm:ss. The unsigned remainders keep every part at two digits, so the
// text has exactly the 8 characters that fit before the terminator of InsertTime and ExecTime.
std::string LocalTime() {
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    char b[32];
    std::snprintf(b, sizeof b, "%02u:%02u:%02u", st.wHour % 24u, st.wMinute % 60u, st.wSecond % 60u);
    return b;
}

}  // namespace

// The order copy rule: what one order record takes from another.
void TradeSession::CopyOrder(CZorqOrderField& t, const CZorqOrderField& s) const {
    // Used in both directions: a reply into the store, and the stored order back into a reply that
    // is behind it. Reference, contract, volumes and states are taken as they are, while empty
    // times, exchange, trade id and remark leave the target's text alone. The fields are copied at
    // full width, terminated or not, so the terminators set at the end are needed.
    std::memcpy(t.OrderRef, s.OrderRef, sizeof t.OrderRef);
    std::memcpy(t.OrderSysID, s.OrderSysID, sizeof t.OrderSysID);
    std::memcpy(t.InstrumentID, s.InstrumentID, sizeof t.InstrumentID);
    t.Direction = s.Direction;
    t.Offset = s.Offset;
    t.HedgeFlag = s.HedgeFlag;
    t.Volume = s.Volume;
    t.SubmitStatus = s.SubmitStatus;
    t.OrderStatus = s.OrderStatus;
    t.QueueTick = s.QueueTick;
    t.VolumeTraded = s.VolumeTraded;
    // Price and type travel as a pair. With 3500 and '2' stored, a record with price 0 and type
    // '2' changes neither, while price 0 with type '1' replaces both. A fresh target therefore
    // keeps a zero byte as its type when the pair is skipped.
    if (s.LimitPrice > 0 || (s.LimitPrice == 0 && s.PriceType == '1')) {
        t.LimitPrice = s.LimitPrice;
        t.PriceType = s.PriceType;
    }
    if (s.ExchangeID[0]) std::memcpy(t.ExchangeID, s.ExchangeID, sizeof t.ExchangeID);
    if (s.TradeID[0]) std::memcpy(t.TradeID, s.TradeID, sizeof t.TradeID);
    // VolumeLeft is not carried over. A caller that needs the value of a reply has to read it
    // before copying over that reply, as the fill notice branch of OnOrderReturn does.
    t.VolumeLeft = 0;
    if (s.InsertTime[0]) std::memcpy(t.InsertTime, s.InsertTime, sizeof t.InsertTime);
    if (s.CancelTime[0]) std::memcpy(t.CancelTime, s.CancelTime, sizeof t.CancelTime);
    t.Carried192 = s.Carried192;
    std::memcpy(t.Carried40, s.Carried40, sizeof t.Carried40);
    std::memcpy(t.Carried48, s.Carried48, sizeof t.Carried48);
    if (s.Remark[0]) std::memcpy(t.Remark, s.Remark, sizeof t.Remark);
    // Every text of the stored copy ends inside its field.
    t.ExchangeID[7] = t.InstrumentID[31] = t.Remark[63] = t.OrderRef[12] = t.OrderSysID[20] = 0;
    t.InsertTime[8] = t.CancelTime[8] = t.TradeID[20] = 0;
}

// Passes the record through CopyOrder into a zeroed one, so the store holds just the fields of the
// copy rule. Returns the new position, or a negative number when the store could not take it.
int TradeSession::AddOrder(const CZorqOrderField& record) {
    CZorqOrderField n{};
    CopyOrder(n, record);
    return orders.Add(n);
}

namespace {
// The index key of an order reference: at most 13 bytes, read safely even without a terminator,
// with a-z raised to capitals. "ab12" and "AB12" both give "AB12".
std::string RefIndexKey(const char* ref) {
    std::string k(ref, strnlen(ref, 13));
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Bytes outside a-z stay as they are, so the result does not depend on the system's locale.
    return k;
}
}  // namespace

// Must follow every reordering of the store, since the index holds positions. emplace keeps the
// first entry of a key, so of two orders with the same reference the one at the lower position is
// found.
void TradeSession::RebuildOrderIndex() const {
    orderIndex_.clear();
    for (int i = 0; i < orders.GetSize(); ++i) orderIndex_.emplace(RefIndexKey(orders[i].OrderRef), i);
    orderIndexSize_ = orders.GetSize();
}

int TradeSession::FindOrder(const char* ref) const {
    // The index follows appends; a store sorted or emptied since is indexed again.
    if (orderIndexSize_ > orders.GetSize()) RebuildOrderIndex();
    // Indexes just the orders appended since the last call, so a lookup in a growing store does
    // not scan it again. A size of -1, set by ClearStores, starts from position 0.
    for (int i = orderIndexSize_ < 0 ? 0 : orderIndexSize_; i < orders.GetSize(); ++i)
        orderIndex_.emplace(RefIndexKey(orders[i].OrderRef), i);
    orderIndexSize_ = orders.GetSize();
    auto it = orderIndex_.find(RefIndexKey(ref));
    // A miss is final, with no second pass. That holds because appended orders were indexed just
    // above, and because ClearStores resets the size: a store emptied and refilled to the old
    // length would otherwise look fully indexed.
    if (it == orderIndex_.end()) return -1;
    // A hit is checked against the record itself, because a sort may have moved another order to
    // that position.
    if (it->second < orders.GetSize() && RefEquals(orders[it->second].OrderRef, ref)) return it->second;
    // The store was changed in place: index it again.
    RebuildOrderIndex();
    it = orderIndex_.find(RefIndexKey(ref));
    return it == orderIndex_.end() ? -1 : it->second;
}

// Adds up the stored trades of one order by scanning the whole trade store. OnOrderReturn compares
// the sum with the order's traded volume to see how much of a fill still lacks its trade.
int TradeSession::TradedVolumeOf(const char* orderRef) const {
    int64_t v = 0;  // trades of the library's volumes: their sum may pass 2^31
    for (int i = 0; i < trades.GetSize(); ++i)
        if (RefEquals(trades[i].OrderRef, orderRef)) v += trades[i].Volume;
    // Two trades of 2000000000 add up to 4000000000 and are returned as 2147483647 instead of
    // wrapping to a negative number.
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Identifies a trade as exchange, direction and trade id, for example "X|0|1001". A trade carries
// no exchange of its own, so it is looked up through the order; for an unknown order that part is
// empty.
std::string TradeSession::TradeKey(const Trade_Lite& t) const {
    int oi = FindOrder(t.OrderRef);
    std::string k = oi >= 0 ? FieldText(orders[oi].ExchangeID) : std::string();
    k += '|';
    k += t.Direction;
    k += '|';
    k += t.TradeID;
    return k;
}

// Leaves out untouched when the order is not stored. The buffer must be as wide as the OrderSysID
// field, since the whole field is copied.
void TradeSession::FindOrderSysID(const char* ref, char* out) const {
    int i = FindOrder(ref);
    if (i >= 0) std::memcpy(out, orders[i].OrderSysID, sizeof orders[i].OrderSysID);
}

std::string TradeSession::AccountFile(const char* name) const {
    return ConfigureMgr::GetUserFolder() + account_ + "\\" + name;
}

// Looks up the time kept for an order or exercise reference. Returns an empty text without an
// account, without a key, or when nothing was kept, and callers then choose their own fallback.
std::string TradeSession::IniTime(const char* file, const std::string& key) {
    if (account_.empty() || key.empty()) return std::string();
    const std::string path = AccountFile(file);
    std::string waiting;
    // Changes still waiting to be written are asked first: the file on disk may not have them yet
    // and would give an old time or none.
    if (files_.FindIniValue(path, "Insert", key, waiting)) return waiting.substr(0, 8);
    char buf[16] = {};
    // The size of 9 limits the answer to 8 characters and the terminator, the length of hh:mm:ss.
    win::GetPrivateProfileStringA("Insert", key.c_str(), "", buf, 9, path.c_str());
    return buf;
}

void TradeSession::WriteIniTime(const char* file, const std::string& key, const char* time) {
    if (account_.empty() || key.empty()) return;
    // Collected: a burst of returns writes the file once.
    files_.SetIniValue(AccountFile(file), "Insert", key, time ? time : "");
    NoteFileChange();
}

void TradeSession::NoteFileChange() {
    if (!files_.Pending()) return;
    // While replies keep coming the files are written every 200 ms; the last changes go 200 ms
    // after they were made, from the message loop.
    constexpr uint32_t kFlushMs = 200;
    // With the pending changes 250 ms old they are written here at once; at 50 ms the delayed call
    // is armed instead, so the last change of a burst is not left waiting for another reply.
    if (win::GetTickCount() - files_.PendingSince() >= kFlushMs) {
        FlushSessionFiles();
        return;
    }
    filesCall_.Arm(kFlushMs);
}

void TradeSession::FlushSessionFiles(bool wait) {
    // The delayed call is dropped first, as this flush does its work. Flush alone need not mean
    // that the data is on disk; a caller that depends on that passes wait.
    filesCall_.Cancel();
    files_.Flush();
    if (wait) files_.WaitWritten();
}

// ---- orders sent -------------------------------------------------------------------------------

void TradeSession::OnOrderSent(const SentOrderCall& call) {
    // Builds an order record from the call that sent it, so the order can be shown before the
    // exchange answers. Nothing is stored here: the record waits in sentOrders_ for
    // ApplySentOrders.
    CZorqOrderField n{};
    if (call.exchangeRecord) {
        char exchange[8] = {};
        // Takes the first 8 bytes of the record as the exchange and ends them at the eighth, so
        // the record must have at least 8 readable bytes.
        std::memcpy(exchange, call.exchangeRecord, sizeof exchange);
        exchange[7] = 0;
        CopyField(n.ExchangeID, exchange);
    }
    CopyField(n.InstrumentID, call.code ? call.code : "");
    CopyField(n.OrderRef, call.orderRef ? call.orderRef : "");
    n.Direction = call.direction;
    n.Offset = call.offset;
    n.HedgeFlag = call.hedge;
    n.PriceType = call.priceType;
    n.LimitPrice = call.price;
    n.Volume = call.volume;
    // What a sent order shows until the exchange's answer: inserted, not traded (正在申报).
    n.OrderStatus = '3';
    n.SubmitStatus = '0';
    CopyField(n.InsertTime, LocalTime().c_str());
    // An order without a reference is dropped, since no later reply could be matched to it and it
    // would stay unanswered in the list.
    if (!n.OrderRef[0]) return;
    // The next turn of the message loop stores it (when no reply comes before).
    if (sentOrders_.empty()) Post(0, 0);
    // Added after the test for an empty list, so the first order of a batch posts the message and
    // the following ones wait for the same turn.
    sentOrders_.push_back(n);
}

void TradeSession::ApplySentOrders() {
    // The batch is moved out before the loop. The hooks called below may lead to another order
    // being sent, which then starts a new batch instead of changing the vector being walked.
    auto sent = std::move(sentOrders_);
    sentOrders_.clear();
    for (CZorqOrderField& n : sent) {
        // A reply about it came first: it is stored already.
        if (FindOrder(n.OrderRef) >= 0) continue;
        const int tick = static_cast<int>(win::GetTickCount());
        // A QueueTick of 0 means the order is not waiting for an answer, as OnOrderReturn and
        // InsertRefused set it. A tick count that happens to be 0 is therefore stored as 1.
        n.QueueTick = tick ? tick : 1;
        // Has to come before CopyOrder, which takes a zero price with type '1' but skips it with
        // type '2'; the stored order would be left without a price type.
        if (n.LimitPrice == 0 && n.PriceType == '2') n.PriceType = '1';
        CZorqOrderField stored{};
        CopyOrder(stored, n);
        const int ni = orders.Add(stored);
        if (ni < 0) {
            WriteJournal(0, "2|内存不足，部分委托未能保存");
            continue;
        }
        // Kept in sending order, because InsertRefused gives a refusal without a reference to the
        // front entry.
        unansweredRefs_.push_back(RefIndexKey(orders[ni].OrderRef));
        if (hooks_.HasPendingOrders()) {
            // The sort moves records, so ni no longer names this order and the index is stale.
            // Hence the rebuild, the list left to OnOrderRadioClick instead of a row for ni, and
            // the fresh FindOrder below.
            std::stable_sort(orders.GetData(), orders.GetData() + orders.GetSize(),
                             [](const CZorqOrderField& a, const CZorqOrderField& b) {
                                 return OrderRefValue(a.OrderRef) < OrderRefValue(b.OrderRef);
                             });
            RebuildOrderIndex();
            hooks_.OnOrderRadioClick();
        } else if (!ordersWorkingOnly || IsOrderWorking(orders[ni])) {
            window_.List(kOrderList).InsertTop(ni, OrderCells(orders[ni]));
        }
        // A copy, not a reference into the store, is given to the calls below, so it stays the
        // same whatever they do to the store.
        const CZorqOrderField copy = orders[FindOrder(n.OrderRef)];
        RecalcFrozenForOrder(copy);
        hooks_.BroadcastOrderChange(copy);
        PostOrderLinesChanged();
    }
}

// Called for live order returns and trades. Taking an answered order out, wherever it stands,
// keeps the front of the queue the oldest order still without a reply. An unknown reference
// changes nothing.
void TradeSession::ForgetUnanswered(const char* orderRef) {
    if (unansweredRefs_.empty()) return;
    const std::string key = RefIndexKey(orderRef);
    for (auto it = unansweredRefs_.begin(); it != unansweredRefs_.end(); ++it)
        if (*it == key) {
            unansweredRefs_.erase(it);
            return;
        }
}

// Drops both the orders not yet stored and the references awaiting an answer, so a later refusal
// cannot be tied to one of them.
void TradeSession::ForgetSentOrders() {
    sentOrders_.clear();
    unansweredRefs_.clear();
}

bool TradeSession::InsertRefused(const char* text) {
    // The refusal names no order: it answers the oldest sent order that has had no reply, as
    // the library answers the orders in the order they were sent.
    ApplySentOrders();
    // ApplySentOrders ran first because it is what fills this queue: a refusal may arrive before
    // the message loop has stored the order. Entries are removed even when skipped, so the loop
    // ends. With nothing left the result is false, and the text was tied to no order.
    while (!unansweredRefs_.empty()) {
        const std::string ref = unansweredRefs_.front();
        unansweredRefs_.pop_front();
        const int si = FindOrder(ref.c_str());
        if (si < 0) continue;
        CZorqOrderField& s = orders[si];
        // An order that has moved on from '3' and '0', the states it was sent with, has been
        // answered in some other way. The refusal then goes to the next reference in the queue.
        if (s.OrderStatus != '3' || s.SubmitStatus != '0') continue;
        s.OrderStatus = '4';
        s.SubmitStatus = '4';
        CopyField(s.Remark, text ? text : "");
        s.QueueTick = 0;
        TradeListRows& list = window_.List(kOrderList);
        // List rows carry the position in the store as their data. There is no row when the
        // current view does not show the order, and then the store alone is changed.
        const int row = list.FindByData(si);
        if (row >= 0) {
            // A refused order is no longer working, so its row leaves a list limited to working
            // orders; otherwise the row stays and shows the refusal.
            if (ordersWorkingOnly) list.Delete(row);
            else list.At(row).cells = OrderCells(s);
        }
        const CZorqOrderField copy = s;
        RecalcFrozenForOrder(copy);
        hooks_.BroadcastOrderChange(copy);
        PostOrderLinesChanged();
        return true;
    }
    return false;
}

// Builds the cells of one order row, keyed by column number. Types '1' and '3' show a word in
// place of the price, since their number is not a limit the user entered.
std::map<int, std::string> TradeSession::OrderCells(const CZorqOrderField& o) {
    std::map<int, std::string> c;
    c[0] = FieldText(o.InsertTime);
    c[1] = FieldText(o.InstrumentID);
    c[2] = DirectionText(o.Direction);
    c[3] = OffsetText(o.Offset);
    c[4] = o.PriceType == '1' ? "市价" : o.PriceType == '3' ? "最优价" : hooks_.TrimPriceText(Fmt("%.3f", o.LimitPrice));
    c[5] = Fmti(o.Volume);
    c[6] = Fmti(o.VolumeTraded);
    c[7] = "";
    c[8] = OrderStatusText(o);
    c[9] = FieldText(o.CancelTime);
    c[10] = FieldText(o.Remark);
    c[11] = HedgeFlagShortName(o.HedgeFlag);
    // An order in state 'p' shows a dash instead of its reference.
    c[12] = o.OrderStatus == 'p' ? "-" : FieldText(o.OrderRef);
    c[13] = hooks_.GetTradableName(o.InstrumentID);
    return c;
}

// UpdateTradeList reads columns 4 and 5 of these rows back as numbers and rewrites them along with
// column 0. Moving a column, or adding text before the price or volume, breaks its averages.
std::map<int, std::string> TradeSession::TradeCells(const Trade_Lite& t) {
    std::map<int, std::string> c;
    c[0] = FieldText(t.TradeTime);
    c[1] = FieldText(t.InstrumentID);
    c[2] = DirectionText(t.Direction);
    c[3] = OffsetText(t.Offset);
    c[4] = hooks_.TrimPriceText(Fmt("%.3f", t.Price));
    c[5] = Fmti(t.Volume);
    c[6] = HedgeFlagShortName(t.HedgeFlag);
    c[7] = FieldText(t.OrderRef);
    c[8] = hooks_.GetTradableName(t.InstrumentID);
    return c;
}

std::map<int, std::string> TradeSession::ExecCells(const CZorqExecOrderField& e) {
    std::map<int, std::string> c;
    c[0] = FieldText(e.ExecTime);
    c[1] = FieldText(e.InstrumentID);
    c[2] = Fmti(e.Volume);
    c[3] = ExecResultText(e.Result);
    c[4] = FieldText(e.CancelTime);
    c[5] = FieldText(e.Remark);
    c[6] = std::to_string(e.OrderNumber);
    c[7] = hooks_.GetTradableName(e.InstrumentID);
    return c;
}

// ---- orders ----------------------------------------------------------------------------------

void TradeSession::OnOrderQueryReply(int status, win::LPARAM lParam) {
    // Handles three kinds of call: a status other than 0 is a failure with an optional text,
    // status 0 with a pointer is one order, and status 0 without a pointer ends the list. The two
    // other query replies work the same way.
    const char* text = reinterpret_cast<const char*>(lParam);
    if (status != 0) {
        // The text is copied before HandBack gives the buffer up; after that call lParam must not
        // be read.
        std::string t = text ? text : "查询当日委托失败，系统内存不足。";
        HandBack(lParam);
        if (loginStep == 3) {
            hooks_.OnTradeCloseClick();
            hooks_.InitTradeWindow(0);
            window_.SetText("Label10", t, TextColor::Red);
        } else {
            if (loginStep != 13) {
                Box(t, "提示", win::MB_ICONERROR);
                hooks_.RefocusOrderInput();
            }
        }
        // A failure ends the refresh here, and the queries that would follow this one are not
        // started.
        refreshInFlight = 0;
        return;
    }
    if (lParam) {
        // The record is copied by value for the same reason as the text: HandBack follows at once,
        // and everything after works on the copy.
        CZorqOrderField r = *reinterpret_cast<const CZorqOrderField*>(lParam);
        HandBack(lParam);
        r.OrderRef[12] = r.InsertTime[8] = 0;
        // A listed order without a time takes the one an earlier return saved in the ini file. If
        // there is none either, the time stays empty; the computer's clock is not used for listed
        // orders.
        if (!r.InsertTime[0]) CopyField(r.InsertTime, IniTime("ordrtime.ini", RefKey(r.OrderRef, 13)).c_str());
        int added = AddOrder(r);
        // Remembered instead of reported, so a list with many lost orders writes one journal line
        // at its end and not one for each.
        if (added < 0) orderMemFail = true;
        if (loginStep == 3) {
            window_.SetText("Label10", added < 0 ? "内存不足，部分委托未能保存，程序可能无法正常运行。"
                                                 : "正在查询当日委托..." + std::to_string(orders.GetSize()));
        }
        return;
    }
    // End of the list.
    if (orderMemFail) WriteJournal(0, "2|内存不足，部分委托未能保存");
    // Orders arrive in the sequence of the replies and are put in reference order once, at the
    // end. The index is rebuilt straight after, before the calls below work with the sorted store.
    std::stable_sort(orders.GetData(), orders.GetData() + orders.GetSize(),
                     [](const CZorqOrderField& a, const CZorqOrderField& b) {
                         return OrderRefValue(a.OrderRef) < OrderRefValue(b.OrderRef);
                     });
    RebuildOrderIndex();
    RecalcFrozenVolumes();
    hooks_.LoadPendingOrders();
    hooks_.OnOrderListComplete();
    hooks_.OnOrderRadioClick();
    NoteRefreshed(true);
    if (loginStep == 3) {
        // The login walks through its queries by this number: 3 orders, 4 trades, 6 exercise
        // declarations, then 5 with the positions. The values are not in ascending order. A
        // refresh, with refreshInFlight at 1, takes the same path without touching loginStep.
        loginStep = 4;
        hooks_.Panel7Resize();
        hooks_.XPButton20Click();
    } else if (refreshInFlight == 1) {
        hooks_.XPButton20Click();
    }
    PostOrderLinesChanged();
}

void TradeSession::OnOrderReturn(CZorqOrderField& r) {
    // The texts are ended before anything reads them. The record is in and out: when the function
    // returns, r holds the merged order and not what the library sent.
    r.OrderRef[12] = r.InsertTime[8] = r.InstrumentID[31] = 0;
    ForgetUnanswered(r.OrderRef);
    // 1. A fill notice: merge it into the stored order and derive its trade. The trade takes
    // the notice's own volume, but never more than the trade store still lacks of the order's
    // traded volume: a repeated notice adds nothing, while a notice whose fill an ordinary
    // return already counted still brings its trade (a broker that reports fills only by
    // notice sends no other).
    bool haveTrade = false;
    CZorqTradeField t{};
    // An ordered volume of 0 marks a fill notice. Its fields then describe the fill: LimitPrice is
    // the trade price, VolumeTraded the volume of this fill alone, and InsertTime the time of the
    // trade.
    if (r.Volume == 0) {
        CopyField(t.InstrumentID, 32, r.InstrumentID);
        CopyField(t.OrderRef, 13, r.OrderRef);
        CopyField(t.TradeID, 21, FieldText(r.TradeID).c_str());
        t.Direction = r.Direction;
        CopyField(t.OrderSysID, 21, FieldText(r.OrderSysID).c_str());
        t.Offset = r.Offset;
        t.HedgeFlag = r.HedgeFlag;
        t.Price = r.LimitPrice;
        t.Volume = r.VolumeTraded;
        CopyField(t.TradeTime, 9, r.InsertTime);
        haveTrade = true;
        int si = FindOrder(r.OrderRef);
        if (si >= 0) {
            CZorqOrderField& s = orders[si];
            // In 64 bits: the library's volumes may be anything up to 2^31 either way. A notice
            // with a negative volume merges nothing.
            const int64_t open = int64_t{s.Volume} - s.VolumeTraded;
            // The volume that was open just before this fill, as the notice sees it. If the store
            // has less open than that, it has already counted the fill, and nothing is merged.
            const int64_t notice = int64_t{r.VolumeLeft} + r.VolumeTraded;
            if (r.VolumeLeft >= 0 && r.VolumeTraded >= 0 && open >= notice) {
                s.OrderStatus = r.OrderStatus;
                s.SubmitStatus = r.SubmitStatus;
                std::memcpy(s.Remark, r.Remark, sizeof s.Remark);
                std::memcpy(s.OrderSysID, r.OrderSysID, sizeof s.OrderSysID);
                // For an order of 10 with 3 traded, 7 are open. A notice of 2 filled and 5 left
                // also gives 7, so the total becomes 3 + 2 = 5. A notice of 2 filled and 3 left
                // gives 5: an earlier fill was missed, and the total is taken from the rest, 10 -
                // 3 = 7.
                const int64_t traded = open > notice ? int64_t{s.Volume} - r.VolumeLeft
                                                     : int64_t{s.VolumeTraded} + r.VolumeTraded;
                s.VolumeTraded = static_cast<int32_t>(std::clamp<int64_t>(traded, 0, std::max<int32_t>(s.Volume, 0)));
                s.VolumeLeft = 0;
            }
            // Otherwise the store is already ahead of the notice and keeps its state.
            const int64_t lacking = std::max<int64_t>(0, int64_t{s.VolumeTraded} - TradedVolumeOf(s.OrderRef));
            // With 5 traded on the order and trades for 3 stored, 2 are lacking and a fill of 2
            // passes whole. When the notice is repeated, 5 and 5 leave 0, and the trade is not
            // stored.
            if (t.Volume > lacking) t.Volume = static_cast<int32_t>(lacking);
            // From here r is the complete stored order. Without this its volume of 0 would be
            // copied into the store in step 4 and wipe out the ordered volume.
            CopyOrder(r, s);
        }
    } else {
        // 2. A stale return never moves the stored order backwards.
        int si = FindOrder(r.OrderRef);
        if (si >= 0) {
            const CZorqOrderField& s = orders[si];
            // States '0' and '5' are treated as final. A return with less traded than stored, or
            // an unfinished state after a final one, is overwritten with the stored order, so step
            // 4 writes the same values back.
            const bool sFinal = s.OrderStatus == '0' || s.OrderStatus == '5';
            const bool rFinal = r.OrderStatus == '0' || r.OrderStatus == '5';
            if (s.VolumeTraded > r.VolumeTraded || (sFinal && !rFinal)) CopyOrder(r, s);
        }
    }
    // The trade of a fill notice goes in before the order's own update.
    if (haveTrade && t.Volume > 0) {
        // Tells OnTradeRecord that the trade comes from a notice, so one without an id is noted
        // for the trade return that may follow. It is reset right after, because direct trade
        // returns use the same method.
        fromNotice_ = true;
        OnTradeRecord(t, false);
        fromNotice_ = false;
    }
    // 3. Insert time.
    const std::string key = RefKey(r.OrderRef, 13);
    // A time from the library is saved for later sessions and queries. Without one the saved time
    // is used, and failing that the computer's clock.
    if (r.InsertTime[0]) {
        WriteIniTime("ordrtime.ini", key, r.InsertTime);
    } else {
        std::string stored = IniTime("ordrtime.ini", key);
        CopyField(r.InsertTime, stored.empty() ? LocalTime().c_str() : stored.c_str());
    }
    // 4. Store.
    int si = FindOrder(r.OrderRef);
    bool found = si >= 0;
    // The stored copy never holds a negative volume nor more traded than ordered, whatever the
    // library sent.
    auto boundVolumes = [](CZorqOrderField& o) {
        // The ordered volume is corrected first because std::clamp needs its upper limit not to be
        // below the lower one. Ordered -4 with 3 traded becomes 0 and 0.
        if (o.Volume < 0) o.Volume = 0;
        o.VolumeTraded = std::clamp(o.VolumeTraded, 0, o.Volume);
    };
    if (found) {
        CZorqOrderField& s = orders[si];
        CopyOrder(s, r);
        boundVolumes(s);
        // The order has been answered, so it no longer counts as waiting, whatever tick CopyOrder
        // brought over from r.
        s.QueueTick = 0;
        // Gives r the bounded volumes and the texts the store had kept, so the frozen volumes and
        // the broadcast below work with what is stored.
        std::memcpy(&r, &s, sizeof r);
        hooks_.TrackTaskOrder(&s);
        TradeListRows& list = window_.List(kOrderList);
        int row = list.FindByData(si);
        if (row >= 0) {
            if (ordersWorkingOnly && !IsOrderWorking(s)) list.Delete(row);
            else list.At(row).cells = OrderCells(s);
        }
    } else if (r.VolumeTraded >= 0) {
        CZorqOrderField n{};
        CopyOrder(n, r);
        // A new order that is inserted but not traded starts waiting now; any other state keeps
        // the tick CopyOrder took from r.
        if (n.OrderStatus == '3' && n.SubmitStatus == '0') {
            int tick = static_cast<int>(win::GetTickCount());
            n.QueueTick = tick ? tick : 1;
        }
        // CopyOrder skipped the zero price with type '2', leaving n without a type. It is set here
        // to '1', as for orders sent from this program.
        if (r.LimitPrice == 0 && r.PriceType == '2') n.PriceType = '1';
        n.VolumeLeft = 0;
        boundVolumes(n);
        int ni = orders.Add(n);
        // Called before the sort below, while ni still names the order just added. A null pointer
        // reports that it could not be stored.
        hooks_.TrackTaskOrder(ni >= 0 ? &orders[ni] : nullptr);
        if (ni < 0) {
            WriteJournal(0, "2|内存不足，部分委托未能保存");
        } else if (hooks_.HasPendingOrders()) {
            std::stable_sort(orders.GetData(), orders.GetData() + orders.GetSize(),
                             [](const CZorqOrderField& a, const CZorqOrderField& b) {
                                 return OrderRefValue(a.OrderRef) < OrderRefValue(b.OrderRef);
                             });
            RebuildOrderIndex();
            hooks_.OnOrderRadioClick();
        } else if (!ordersWorkingOnly || IsOrderWorking(r)) {
            window_.List(kOrderList).InsertTop(ni, OrderCells(orders[ni]));
        }
    }
    // 5-7.
    if (found || r.VolumeTraded >= 0) RecalcFrozenForOrder(r);
    hooks_.BroadcastOrderChange(r);
    // Comes after the store, the frozen volumes and the broadcast are up to date, so the handler
    // of a cancelled order finds the final state.
    if (r.OrderStatus == '5') hooks_.OnOrderCancelled(r);
    hooks_.RequestAccountFunds();
}

// ---- trades ----------------------------------------------------------------------------------

bool TradeSession::TradeTimeLess(const char* a, const char* b) const {
    // Moves evening trades ahead of the day's. With beginMinute 1200, "21:05:00" is minute 1265,
    // so its first character '2' (50) becomes 50 + 253 = 303, which is 47 in one byte. That is
    // below '0' (48), so the trade sorts before "09:00:00". Later characters stay, keeping the
    // evening's own order.
    auto key = [&](const char* t) {
        std::string s = t;
        if (settings_.resortTrade && !s.empty()) {
            int h = std::atoi(s.c_str());
            size_t colon = s.find(':');
            int m = colon == std::string::npos ? 0 : std::atoi(s.c_str() + colon + 1);
            if (h * 60 + m >= settings_.beginMinute) s[0] = static_cast<char>(static_cast<unsigned char>(s[0]) + 253);
        }
        return s;
    };
    std::string ka = key(a), kb = key(b);
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

bool TradeSession::OnTradeRecord(const CZorqTradeField& rec, bool query) {
    // Stores one trade. Trades of a query are just added, while a live one is also checked for
    // repeats, shown, and applied to the position. The result is true when the trade was stored or
    // completed an earlier one, and false for a repeat, an empty volume or a full store.
    Trade_Lite t{};
    CopyField(t.InstrumentID, 32, rec.InstrumentID);
    t.Direction = rec.Direction;
    t.Offset = rec.Offset;
    t.HedgeFlag = rec.HedgeFlag;
    CopyField(t.OrderRef, 13, rec.OrderRef);
    CopyField(t.OrderSysID, 21, FieldText(rec.OrderSysID).c_str());
    CopyField(t.TradeID, 21, FieldText(rec.TradeID).c_str());
    CopyField(t.TradeTime, 9, FieldText(rec.TradeTime).c_str());
    t.Price = rec.Price;
    t.Volume = rec.Volume;
    // A queried trade may come without its system number; it is taken from the stored order, which
    // is why the orders are queried before the trades.
    if (query && !t.OrderSysID[0]) FindOrderSysID(t.OrderRef, t.OrderSysID);
    if (!query) {
        ForgetUnanswered(t.OrderRef);
        if (t.Volume <= 0) return false;
        // A trade already stored (same trade id, exchange id and direction) is not added twice.
        if (trades.GetSize() == 0) {
            // Both collections describe trades in the store. Once it is empty they are dropped, so
            // a new trade is not refused, or matched to a position, because of one that is gone.
            tradeKeys_.clear();
            idlessNoticeTrades_.clear();
        }
        // Works for trades with an id. One without an id is held back earlier, when OnOrderReturn
        // limits its volume to what the order still lacks.
        if (t.TradeID[0] && tradeKeys_.count(TradeKey(t))) return false;
        // The trade return of a fill an id-less notice already brought (same order, volume and
        // price): the id is filled in and nothing is counted again.
        if (t.TradeID[0] && !fromNotice_) {
            for (auto it = idlessNoticeTrades_.begin(); it != idlessNoticeTrades_.end(); ++it) {
                if (*it < 0 || *it >= trades.GetSize()) continue;
                Trade_Lite& o = trades[*it];
                if (o.TradeID[0] || GbkCompareNoCase(o.OrderRef, t.OrderRef) != 0 || o.Volume != t.Volume ||
                    std::fabs(o.Price - t.Price) > 1e-9)
                    continue;
                const int index = *it;
                // The position is saved first because erase invalidates the iterator. Each noted
                // trade can be completed once, so a second return of the same volume and price
                // looks for another entry.
                idlessNoticeTrades_.erase(it);
                CopyField(o.TradeID, 21, t.TradeID);
                if (!o.OrderSysID[0]) CopyField(o.OrderSysID, 21, t.OrderSysID);
                if (t.TradeTime[0]) CopyField(o.TradeTime, 9, t.TradeTime);
                // The trade now has an id, so its key is recorded and a repeat of the same return
                // stops at the check above.
                tradeKeys_.insert(TradeKey(o));
                // In mode 0 a trade has a row of its own that can be redrawn. The other modes
                // merge trades into shared rows, whose totals already include this volume.
                if (tradeListMode == 0) {
                    TradeListRows& list = window_.List(kTradeList);
                    const int row = list.FindByData(index);
                    if (row >= 0) list.At(row).cells = TradeCells(o);
                }
                return true;
            }
        }
        // The active view of the main window's page, asked now: it may have changed since.
        const win::HWND view = hooks_.ActiveViewWindow();
        if (view && win::IsWindow(view))
            win::SendMessageA(view, UM_END_ORDER_DRAG, static_cast<win::WPARAM>(OrderRefValue(t.OrderRef)), 0);
        window_.SetText("Label9", "可 开: ");
        window_.SetText("XPEdit6", "");
        // SND_ASYNC returns at once, so the trade is not held up while the sound plays.
        if (settings_.playDealSound && !settings_.dealSound.empty())
            win::PlaySoundA(settings_.dealSound.c_str(), nullptr, win::SND_ASYNC | win::SND_FILENAME);
        TimeRecorder::GetInstance()->Record(3, 0, 1);
    }
    if (t.Offset == '3') {
        const CContractInfo* c = FindTradeContract(t.InstrumentID);
        if (c && !NeedsCloseToday(*c)) t.Offset = '1';
    } else if (t.Offset == '2' || t.Offset == '4') {
        // Done before the trade is stored, so the store, the list and the position all see the
        // same offset. '2' and '4' become '1' for any contract; '3' stays when the contract is
        // unknown or needs its own close-today code.
        t.Offset = '1';
    }
    if (!query) TimeRecorder::GetInstance()->Record(3, 0, 2);
    int added = trades.Add(t);
    if (added >= 0 && t.TradeID[0]) tradeKeys_.insert(TradeKey(t));
    // Holds the position in the store, which the trade return uses to find this trade and fill in
    // its id.
    if (added >= 0 && !t.TradeID[0] && fromNotice_ && !query) idlessNoticeTrades_.push_back(added);
    if (added < 0) {
        window_.SetText("Label15", "内存不足，部分成交未能保存，程序可能无法正常运行。", TextColor::Red);
        window_.SetVisible("Label15", true);
        hooks_.Panel14Resize();
        // During a query the failure is noted and written to the journal once, at the end of the
        // list; a live trade has no such end and is reported now.
        if (query) tradeMemFail = true;
        else WriteJournal(0, "2|内存不足，部分成交未能保存");
    }
    if (!query) {
        TimeRecorder::GetInstance()->Record(3, 0, 3);
        if (added >= 0) UpdateTradeList(added);
        TimeRecorder::GetInstance()->Record(3, 0, 4);
        // Runs even when the trade could not be stored: the fill has happened, and the position
        // must follow it although the list lacks the trade. Repeats have returned earlier, so a
        // fill is not applied twice.
        hooks_.UpdatePositionOnTrade(t);
        TimeRecorder::GetInstance()->Record(3, 0, 6);
    }
    return added >= 0;
}

void TradeSession::UpdateTradeList(int index) {
    // In modes 1 and 2 the trade is merged into the first row that matches it; in mode 0, or when
    // no row matches, it gets a new row at the top.
    const Trade_Lite& t = trades[index];
    TradeListRows& list = window_.List(kTradeList);
    if (tradeListMode == 1 || tradeListMode == 2) {
        for (int row = 0; row < list.Count(); ++row) {
            TradeListRows::Row& r = list.At(row);
            // The data of a merged row is the position of one trade that stands for the group.
            // Rows pointing outside the store are passed over.
            if (r.data < 0 || r.data >= trades.GetSize()) continue;
            const Trade_Lite& o = trades[static_cast<int>(r.data)];
            bool same;
            if (tradeListMode == 1) {
                same = GbkCompareNoCase(o.OrderRef, t.OrderRef) == 0 && GbkCompareNoCase(o.InstrumentID, t.InstrumentID) == 0;
            } else {
                // Compares the texts shown, not the codes, so trades that would look the same to
                // the user share one row.
                same = GbkCompareNoCase(o.InstrumentID, t.InstrumentID) == 0 &&
                       std::strcmp(DirectionText(o.Direction), DirectionText(t.Direction)) == 0 &&
                       std::strcmp(OffsetText(o.Offset), OffsetText(t.Offset)) == 0 &&
                       std::strcmp(HedgeFlagShortName(o.HedgeFlag), HedgeFlagShortName(t.HedgeFlag)) == 0;
            }
            if (!same) continue;
            const int oldVol = std::atoi(r.cells[5].c_str());
            const double oldPrice = std::atof(r.cells[4].c_str());
            const int vol = oldVol + t.Volume;
            // Average weighted by volume, taken from the numbers in the row. A row of 2 at 100 and
            // a trade of 3 at 110 give (200 + 330) / 5 = 106 with volume 5. A total of 0 gives
            // price 0 and avoids the division.
            const double price = vol ? (oldVol * oldPrice + t.Volume * t.Price) / vol : 0;
            r.cells[4] = hooks_.TrimPriceText(Fmt("%.3f", price));
            r.cells[5] = Fmti(vol);
            r.cells[0] = FieldText(t.TradeTime);
            return;
        }
    }
    list.InsertTop(index, TradeCells(t));
}

void TradeSession::OnTradeQueryReply(int status, win::LPARAM lParam) {
    // The text and record are again copied before HandBack. A failure outside the login also stays
    // visible in Label15, even at step 14, which shows no message box.
    const char* text = reinterpret_cast<const char*>(lParam);
    if (status != 0) {
        std::string t = text ? text : "查询当日成交失败，系统内存不足。";
        HandBack(lParam);
        if (loginStep == 4) {
            hooks_.OnTradeCloseClick();
            hooks_.InitTradeWindow(0);
            window_.SetText("Label10", t, TextColor::Red);
        } else {
            window_.SetText("Label15", t, TextColor::Red);
            window_.SetVisible("Label15", true);
            hooks_.Panel14Resize();
            if (loginStep != 14) {
                Box(t, "提示", win::MB_ICONERROR);
                hooks_.RefocusOrderInput();
            }
        }
        refreshInFlight = 0;
        return;
    }
    if (lParam) {
        CZorqTradeField r = *reinterpret_cast<const CZorqTradeField*>(lParam);
        HandBack(lParam);
        bool ok = OnTradeRecord(r, true);
        if (loginStep == 4)
            window_.SetText("Label10", ok ? "正在查询当日成交..." + std::to_string(trades.GetSize())
                                          : "内存不足，部分成交未能保存，程序可能无法正常运行。");
        return;
    }
    if (tradeMemFail) {
        WriteJournal(0, "2|内存不足，部分成交未能保存");
    } else {
        // Cleared only when the whole list was stored, so an earlier failure text disappears after
        // a good query while the memory warning stays.
        window_.SetText("Label15", "");
        window_.SetVisible("Label15", false);
        hooks_.Panel14Resize();
    }
    // The sort is stable, so trades of the same second keep the sequence in which they arrived.
    std::stable_sort(trades.GetData(), trades.GetData() + trades.GetSize(),
                     [this](const Trade_Lite& a, const Trade_Lite& b) { return TradeTimeLess(a.TradeTime, b.TradeTime); });
    hooks_.OnTradeRadioClick();
    if (loginStep == 4) {
        loginStep = 6;
        hooks_.Panel7Resize();
        hooks_.OnExecOrderRefreshClick();
    } else if (refreshInFlight == 1) {
        hooks_.OnExecOrderRefreshClick();
    }
}

// ---- exercise orders -------------------------------------------------------------------------

void TradeSession::OnExecQueryReply(int status, win::LPARAM lParam) {
    // Follows the order and trade replies, with its own login step 6 and with step 21 as the one
    // that shows no message box.
    const char* text = reinterpret_cast<const char*>(lParam);
    if (status != 0) {
        std::string t = text ? text : "查询行权宣告失败，系统内存不足。";
        HandBack(lParam);
        if (loginStep == 6) {
            hooks_.OnTradeCloseClick();
            hooks_.InitTradeWindow(0);
            window_.SetText("Label10", t, TextColor::Red);
        } else if (loginStep != 21) {
            Box(t, "提示", win::MB_ICONERROR);
            hooks_.RefocusOrderInput();
        }
        refreshInFlight = 0;
        return;
    }
    if (lParam) {
        CZorqExecOrderField e = *reinterpret_cast<const CZorqExecOrderField*>(lParam);
        HandBack(lParam);
        // The fields are ended before use: ExecRef has 16 bytes against the 13 of an order
        // reference, so its key is built with that width.
        e.ExecTime[8] = e.ExecRef[15] = 0;
        if (!e.ExecTime[0]) CopyField(e.ExecTime, IniTime("eordrtime.ini", RefKey(e.ExecRef, 16)).c_str());
        int added = execOrders.Add(e);
        if (added < 0) execMemFail = true;
        if (loginStep == 6)
            window_.SetText("Label10", added < 0 ? "内存不足，部分行权宣告未能保存，程序可能无法正常运行。"
                                                 : "正在查询行权宣告..." + std::to_string(execOrders.GetSize()));
        return;
    }
    if (execMemFail) WriteJournal(0, "2|内存不足，部分行权宣告未能保存");
    std::stable_sort(execOrders.GetData(), execOrders.GetData() + execOrders.GetSize(),
                     [](const CZorqExecOrderField& a, const CZorqExecOrderField& b) { return a.OrderNumber < b.OrderNumber; });
    // Calculated again although the order query did so already, because at that point of the chain
    // the exercise declarations had not yet been loaded.
    RecalcFrozenVolumes();
    hooks_.OnExecOrderRadioClick();
    if (loginStep == 6) {
        // Last link of the chain in these replies: the positions are requested after orders,
        // trades and declarations are in place.
        loginStep = 5;
        hooks_.Panel7Resize();
        hooks_.OnPositionRefreshClick();
    } else if (refreshInFlight == 1) {
        hooks_.OnPositionRefreshClick();
    }
    PostOrderLinesChanged();
}

void TradeSession::OnExecReturn(CZorqExecOrderField& e) {
    e.ExecTime[8] = e.ExecRef[15] = e.InstrumentID[31] = 0;
    const std::string key = RefKey(e.ExecRef, 16);
    // The time is settled before the record goes into the store, since the stored declaration is
    // replaced whole and would lose its time to an empty one.
    if (e.ExecTime[0]) {
        WriteIniTime("eordrtime.ini", key, e.ExecTime);
    } else {
        std::string stored = IniTime("eordrtime.ini", key);
        CopyField(e.ExecTime, stored.empty() ? LocalTime().c_str() : stored.c_str());
    }
    // Declarations are matched by OrderNumber, not by ExecRef; the reference only serves as the
    // key of the saved time.
    int found = -1;
    for (int i = 0; i < execOrders.GetSize(); ++i)
        if (execOrders[i].OrderNumber == e.OrderNumber) {
            found = i;
            break;
        }
    TradeListRows& list = window_.List(kExecList);
    if (found >= 0) {
        execOrders[found] = e;
        int row = list.FindByData(found);
        if (row >= 0) {
            // In the list limited to pending declarations a finished one loses its row; otherwise
            // the row is redrawn.
            if (!execPendingOnly || IsExecOrderPending(e)) list.At(row).cells = ExecCells(e);
            else list.Delete(row);
        }
    } else {
        int ni = execOrders.Add(e);
        if (ni < 0) WriteJournal(0, "2|内存不足，部分行权宣告未能保存");
        else if (!execPendingOnly || IsExecOrderPending(e)) list.InsertTop(ni, ExecCells(e));
    }
    // A new declaration with a negative volume does not touch the frozen volumes; a known one
    // always has them recalculated.
    if (found >= 0 || e.Volume >= 0) RecalcFrozenForExecOrder(e);
}

void TradeSession::ClearStores() {
    orders.RemoveAll();
    trades.RemoveAll();
    execOrders.RemoveAll();
    // Must come before the positions are removed, because the stop lists are shared and counted,
    // and the positions are what refers to them.
    ReleaseAllStopOrders();
    positions.RemoveAll();
    banks.RemoveAll();
    orderIndex_.clear();
    // -1 makes the next FindOrder index from the start. With the old number kept, a store refilled
    // to that length would pass for indexed and its orders would not be found.
    orderIndexSize_ = -1;
    tradeKeys_.clear();
    idlessNoticeTrades_.clear();
    // The rows hold positions in the stores just emptied, so they are cleared together with them.
    for (int id : {kOrderList, kTradeList, kPositionList, kOptionPositionList, kExecList}) window_.List(id).Clear();
}
