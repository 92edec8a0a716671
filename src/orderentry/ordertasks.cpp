/*
 * Works through a queue of order tasks: each one is priced from the current quote, sent to the
 * trader API, watched and then finished or failed. RunOrderTasks does the sending; order returns
 * and refusals come in through TrackTaskOrder, OnTaskCancelError and OnTaskInsertError, and the
 * timer's MonitorOrderTasks cancels what has run out of time. An empty orderRef marks a task as
 * still to be sent, so clearing it is how the rest of a cancelled order goes out again. FinishAt
 * and FailAt take tasks off the queue and settle the chained successor. When the queue is empty, a
 * further RunOrderTasks closes the batch. Sends also enter inserts_, the list of references still
 * unanswered.
 */
#include "orderentry/ordertasks.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "orderentry/pendingorders.h"
#include "orderentry/positionupdate.h"
#include "orderentry/tradeutil.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "win/winapi.h"

namespace {

// Text is built in a fixed buffer, so a result longer than 2047 bytes is cut. The attribute lets
// the compiler check arguments against the format.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

bool Contains(const std::string& text, const char* needle) { return GbkFindText(text.c_str(), needle) != nullptr; }

// Drops everything from the marker on: "rejected Server message: x" becomes "rejected ". Text
// without the marker comes back unchanged.
std::string CutServerMessage(std::string text) {
    const size_t at = text.find("Server message:");
    if (at != std::string::npos) text.erase(at);
    return text;
}

// An empty first reference matches nothing, so an unsent task cannot be taken for the owner of an
// order that has no reference. At most 13 characters are compared.
bool SameRef(const char* a, const char* b) { return a[0] && GbkCompareNoCaseN(a, b, 13) == 0; }

// The length is bounded by the array, so a field filled to its last byte without a terminator is
// still read correctly.
std::string Ref(const OrderScript& t) { return std::string(t.orderRef, strnlen(t.orderRef, sizeof t.orderRef)); }
std::string Code(const OrderScript& t) { return std::string(t.code, strnlen(t.code, sizeof t.code)); }

int Ini(const std::string& path, const char* key, int def) {
    return static_cast<int>(win::GetPrivateProfileIntA("Script", key, def, path.c_str()));
}

}  // namespace

// The keys ending in S serve stop tasks (kind 1), the others the remaining kinds. PriceOffsetS
// falls back on the PriceOffset just read, so that one must be loaded first; the other S keys have
// fixed defaults.
TaskSettings TaskSettings::Load(const std::string& path) {
    TaskSettings s;
    s.priceOffset = Ini(path, "PriceOffset", 0);
    s.timeOut = Ini(path, "TimeOut", 5);
    s.reInput = Ini(path, "ReInputOrder", 1);
    s.actionOnLimit = Ini(path, "ActionOnLimit", 0);
    s.priceOffsetS = Ini(path, "PriceOffsetS", s.priceOffset);
    s.timeOutS = Ini(path, "TimeOutS", 5);
    s.reInputS = Ini(path, "ReInputOrderS", 1);
    s.actionOnLimitS = Ini(path, "ActionOnLimitS", 0);
    return s;
}

// Keeps references to the session, the hooks, the queue and the pending orders, so all of them
// must outlive the engine. The quote and tick sources set here are defaults that can be replaced.
OrderTaskEngine::OrderTaskEngine(TradeSession& session, TradeHooks& hooks, std::vector<OrderScript>& queue,
                                 PendingOrders& pending)
    : s_(session), hooks_(hooks), q_(queue), pending_(pending) {
    quote = [](TradeHandle h, REALDATA& real, IDS& ids) {
        const STKPTR stk(h.market, h.category, h.contract);
        const REALDATA* r = GetRealRecord(stk);
        const IDS* n = GetNameRecord(stk);
        // Both records are required, because the integer prices of the quote mean nothing without
        // the scale in the name record. On false the outputs are left untouched.
        if (!r || !n) return false;
        real = *r;
        ids = *n;
        return true;
    };
    tick = [] { return static_cast<uint32_t>(win::GetTickCount()); };
}

int OrderTaskEngine::TaskPriceOffset(const OrderScript& t) const {
    return t.kind == 1 ? settings.priceOffsetS : settings.priceOffset;
}
int OrderTaskEngine::TaskTimeOut(const OrderScript& t) const {
    return t.kind == 1 ? settings.timeOutS : settings.timeOut;
}
// A condition-order task (kind 2) carries its own choice, while stop tasks and quick tasks follow
// the settings.
bool OrderTaskEngine::TaskReInputOrder(const OrderScript& t) const {
    if (t.kind == 1) return settings.reInputS != 0;
    if (t.kind == 2) return t.reInput;
    return settings.reInput != 0;
}
bool OrderTaskEngine::TaskActionOnLimit(const OrderScript& t) const {
    return (t.kind == 1 ? settings.actionOnLimitS : settings.actionOnLimit) != 0;
}

// The stamp is stored and put before every non-empty log line until the next call, so an entry
// point must refresh it before it logs or its lines carry an old time.
void OrderTaskEngine::StampTime() {
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    stamp_ = Format("<%u-%02u-%02u %02u:%02u:%02u.%03u> ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                    st.wSecond, st.wMilliseconds);
}

// An empty line serves as a separator and gets no time stamp.
void OrderTaskEngine::Log(const std::string& line) {
    log.push_back(line.empty() ? line : stamp_ + line);
    if (onLogLine) onLogLine(log.back());
}

// Fields are a constant 0, the task kind, the level and the text. Callers use level 0 for normal
// steps, 1 for notices and 2 for failures; JournalBatch leaves the kind empty because its line
// concerns the whole queue.
void OrderTaskEngine::Journal(const OrderScript& t, int level, const std::string& text) {
    s_.WriteJournal(3015, Format("%i|%i|%i|%s", 0, t.kind, level, text.c_str()).c_str());
}

void OrderTaskEngine::JournalBatch(int level, const char* text) {
    s_.WriteJournal(3015, Format("0||%i|%s", level, text).c_str());
}

int OrderTaskEngine::Box(const std::string& text, const char* caption, unsigned flags) {
    if (box) return box(text, caption, flags);
    return win::MessageBoxA(nullptr, text.c_str(), caption, flags | win::MB_TOPMOST);
}

// The order is looked up again on each call instead of being kept in the task. Null means the task
// is unsent or the store does not hold its order.
const CZorqOrderField* OrderTaskEngine::OrderOf(const OrderScript& t) const {
    if (!t.orderRef[0]) return nullptr;
    const int i = s_.FindOrder(t.orderRef);
    return i >= 0 && i < s_.orders.GetSize() ? &s_.orders[i] : nullptr;
}

// Removes the task at i and, if the next one was chained to it, that one too, since its
// precondition can no longer be met. Only the first counts in failures. References into the queue
// are invalid afterwards, so callers log before the call and step their index back.
void OrderTaskEngine::FailAt(size_t i) {
    ++failures;
    q_.erase(q_.begin() + static_cast<long>(i));
    if (i < q_.size() && q_[i].chained) {
        const OrderScript& next = q_[i];
        Log(Format("由于前一任务未能完成，[%s]已被撤销。", next.description.c_str()));
        Journal(next, 0, next.description);
        Journal(next, 2, "因前置任务未完成而撤销");
        q_.erase(q_.begin() + static_cast<long>(i));
    }
}

// True means a chained successor was released and can now be sent, which the caller does through
// RunOrderTasks. No failure is counted.
bool OrderTaskEngine::FinishAt(size_t i) {
    q_.erase(q_.begin() + static_cast<long>(i));
    if (i < q_.size() && q_[i].chained) {
        q_[i].chained = false;
        return true;
    }
    return false;
}

// Begins a new batch: old log lines and the failure count go before the first send. Unless locked,
// the login step is saved and set to 20 for the length of the batch; XPButton19Click puts it back.
void OrderTaskEngine::StartOrderTasks() {
    if (q_.empty()) return;
    log.clear();
    buttonCaption = "中止";
    failures = 0;
    if (!locked) {
        keptState = s_.loginStep;
        s_.loginStep = 20;
        hooks_.Panel7Resize();
    }
    RunOrderTasks();
}

// Turns the price mode into an order price; on any result but Ok, price is not written. Mode 0
// starts from the opposite side and adds the configured ticks: a buy with ask 35120, scale 10,
// offset 2 and tick 1 gives 3512 + 2 = 3514, and a sell with bid 35110 gives 3511 - 2 = 3509. Mode
// 1 does the same with the task's own offset.
OrderTaskEngine::Price OrderTaskEngine::TaskPrice(OrderScript& t, const REALDATA& real, double scale, double tick,
                                                  double& price) {
    const bool buy = t.direction == '0';
    const int32_t bid = calc::ValueOrZero(real.bid[0].price);
    const int32_t ask = calc::ValueOrZero(real.ask[0].price);
    const double sign = buy ? 1 : -1;
    switch (t.priceKind) {
        case 0:
        case 1: {
            const int32_t counter = buy ? ask : bid;
            if (counter == 0) return buy ? Price::NoAsk : Price::NoBid;
            const double add = t.priceKind == 0 ? TaskPriceOffset(t) * tick : t.price;
            price = counter / scale + sign * add;
            return Price::Ok;
        }
        // Starts from the task's own side of the book, so a buy with offset 0 joins the bid
        // instead of taking the ask.
        case 3: {
            const int32_t own = buy ? bid : ask;
            if (own == 0) return buy ? Price::NoBid : Price::NoAsk;
            price = own / scale + sign * t.price;
            return Price::Ok;
        }
        case 4: {
            const int32_t last = calc::ValueOrZero(real.lastPrice);
            if (last == 0) return Price::NoLast;
            price = last / scale + sign * t.price;
            return Price::Ok;
        }
        case 5: {
            const int32_t up = calc::ValueOrZero(real.limitUp);
            if (up == 0) return Price::NoUp;
            price = up / scale;
            return Price::Ok;
        }
        case 6: {
            const int32_t down = calc::ValueOrZero(real.limitDown);
            if (down == 0) return Price::NoDown;
            price = down / scale;
            return Price::Ok;
        }
        // A price of 0 is what makes RunOrderTasks pass the other order type to OrderInsert.
        case 7:
            price = 0;
            return Price::Ok;
        default:  // 2: the task's own price
            price = t.price;
            return Price::Ok;
    }
}

// Handles the unsent tasks while the link is down. Tasks that already have a reference are
// skipped, because their orders are settled after the refresh.
void OrderTaskEngine::HoldOverOutage() {
    bool any = false;
    for (size_t i = 0; i < q_.size();) {
        OrderScript& t = q_[i];
        if (t.orderRef[0]) {
            ++i;
            continue;
        }
        any = true;
        // The pause is announced once per outage; RunOrderTasks clears the flag on its first pass
        // after the link is back.
        if (!holdLogged_) {
            Log("");
            Log("交易服务器已断开，任务暂停，重新连接后继续。");
            holdLogged_ = true;
        }
        // giveBack stands last because calling it already restores the stop or condition order. A
        // task that was placed before is excluded: part of it may have traded, and arming the
        // origin again would order the full volume a second time.
        if ((t.kind == 1 || t.kind == 2) && t.hasOrigin && !t.placed && giveBack && giveBack(t)) {
            Log(Format("[%s]未发出，已恢复为等待触发。", t.description.c_str()));
            Journal(t, 1, "交易服务器已断开，未发出，已恢复为等待触发");
            // Finished and not failed, since the origin waits again; a chained successor is
            // released. The index stays, as the next task has moved into this place.
            FinishAt(i);
            continue;
        }
        t.heldOverOutage = true;
        ++i;
    }
    if (any) EndBatchIfEmpty();
}

// Adds up what a close task could still close: a sell looks at side '2', a buy at side '3', with
// the same hedge flag and contract. Close-today (offset '3') counts just the Part 2 records and
// other offsets the rest. Records of 5 with 2 frozen and 3 with 4 frozen give 3 + 0 = 3, as a
// negative remainder must not reduce the others.
int OrderTaskEngine::ClosableFor(const OrderScript& t) const {
    const char side = t.direction == '1' ? '2' : '3';
    int64_t closable = 0;
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (p.PosiDirection != side || p.HedgeFlag != t.hedge || (t.offset == '3') != (p.Part == 2) ||
            GbkCompareNoCaseN(p.InstrumentID, t.code, sizeof p.InstrumentID) != 0)
            continue;
        closable += std::max(0, p.Volume - p.FrozenVolume);
    }
    return static_cast<int>(std::min<int64_t>(closable, INT32_MAX));
}

// One pass over the queue that sends every unsent task whose turn has come. It may erase tasks, so
// callers must not use a task reference after it. It is also called on an empty queue, where its
// last step closes the batch.
void OrderTaskEngine::RunOrderTasks() {
    StampTime();
    if (s_.AutoOrdersHeld()) {
        HoldOverOutage();
        return;
    }
    holdLogged_ = false;
    const TraderApi& api = GetTraderApi();
    // The index is signed because each removal steps it back: erasing the task at 0 makes it -1,
    // and the loop's increment returns to 0.
    for (int i = 0; i < static_cast<int>(q_.size()); ++i) {
        const size_t at = static_cast<size_t>(i);
        OrderScript& t = q_[at];
        if (t.orderRef[0]) continue;
        // At the front there is nothing left to wait for, so a chained task may go from there.
        if (t.chained && i != 0) continue;
        const std::string code = Code(t);
        const CContractInfo* found = s_.FindTradeContract(code.c_str());
        if (!found) {
            Log(Format("错误: 合约不可交易，[%s]无法完成。", t.description.c_str()));
            Journal(t, 0, t.description);
            Journal(t, 2, "因合约不可交易而撤销");
            FailAt(at);
            --i;
            continue;
        }
        const CContractInfo c = *found;
        Log("");
        Log(t.description + "。");
        Journal(t, 0, t.description);
        if (t.heldOverOutage) {
            // It waited over a lost link: a close goes only for what the positions still hold.
            t.heldOverOutage = false;
            if (t.offset != '0') {
                const int closable = ClosableFor(t);
                if (closable <= 0) {
                    Log(Format("错误: 持仓已不存在，[%s]无法完成。", t.description.c_str()));
                    Journal(t, 2, "持仓已不存在，任务无法完成");
                    FailAt(at);
                    --i;
                    continue;
                }
                t.volume = std::min(t.volume, closable);
            }
        }

        REALDATA real{};
        IDS ids{};
        // Without a quote the book is all zero and the scale 1. Modes that need a market price
        // then fail in TaskPrice, while a fixed price (2) or mode 7 can still be sent.
        if (!quote || !quote(c.Handle, real, ids)) {
            real = REALDATA{};
            ids.priceScale = 1;
        }
        const double scale = ids.priceScale ? static_cast<double>(ids.priceScale) : 1.0;
        // With one side of the book empty, the task is rewritten to a fixed price at the side that
        // remains, whatever its mode was. A sell with no bid and ask 4800 at scale 10 goes out at
        // 480. This must happen before TaskPrice, which would otherwise fail a counter-price task
        // for the missing side.
        if (TaskActionOnLimit(t)) {
            // The other side must hold a price: its no-value marker is none, and a fixed price
            // of 0 would go out as a market order.
            const int32_t bid = calc::ValueOrZero(real.bid[0].price), ask = calc::ValueOrZero(real.ask[0].price);
            if (t.direction == '1' && bid == 0 && ask != 0) {
                Log("警告: 没有买盘，可能为跌停状态。使用卖一价下单（可能无法成交）。");
                Journal(t, 1, "跌停状态，使用跌停价下单");
                t.priceKind = 2;
                t.price = ask / scale;
                t.timeout = -1;
            } else if (t.direction == '0' && ask == 0 && bid != 0) {
                Log("警告: 没有卖盘，可能为涨停状态。使用买一价下单（可能无法成交）。");
                Journal(t, 1, "涨停状态，使用涨停价下单");
                t.priceKind = 2;
                t.price = bid / scale;
                t.timeout = -1;
            }
        }
        double price = 0;
        const Price p = TaskPrice(t, real, scale, c.PriceTick, price);
        if (p != Price::Ok) {
            static const char* const kJournal[] = {"", "没有买盘，任务无法完成", "没有卖盘，任务无法完成",
                                                   "价位为0，任务无法完成", "涨停价为0，任务无法完成",
                                                   "跌停价为0，任务无法完成"};
            static const char* const kLog[] = {"", "错误: 没有买盘，任务无法完成。", "错误: 没有卖盘，任务无法完成。",
                                               "错误: 最新价为 0，任务无法完成。", "错误: 涨停价为 0，任务无法完成。",
                                               "错误: 跌停价为 0，任务无法完成。"};
            // Both tables are indexed by the numeric value of Price, so its order and theirs must
            // change together.
            const int k = static_cast<int>(p);
            Journal(t, 2, kJournal[k]);
            Log(kLog[k]);
            FailAt(at);
            --i;
            continue;
        }

        // Sending.
        const char* offsetName = t.offset == '0' ? "开仓" : t.offset == '3' ? "平今" : "平仓";
        Log(Format("自动下单: %s %s %s %i手 价格: %.3f，%s。", code.c_str(), t.direction == '0' ? "买入" : "卖出",
                   offsetName, t.volume, price, HedgeFlagName(t.hedge)));
        s_.WriteJournal(3011, Format("%s|%c|%c|%c|%.3f|%i|自动|%d|%.3f", code.c_str(), t.direction, t.offset, t.hedge,
                                     price, t.volume, t.priceKind, t.price)
                                  .c_str());
        // The buffer goes in with the description and is read back as the error text after a
        // refusal. If OrderInsert is missing, the result is -1 and the description itself is
        // reported.
        char note[1024] = {};
        std::snprintf(note, sizeof note, "%s", t.description.c_str());
        char ref[16] = {};
        const int r = api.OrderInsert ? api.OrderInsert(code.c_str(), &c, price, t.volume, t.direction, t.offset,
                                                        t.hedge, price == 0 ? '1' : '2', ref, note)
                                      : -1;
        note[sizeof note - 1] = 0;
        ref[sizeof ref - 1] = 0;
        const uint32_t now = tick ? tick() : 1;
        // Zero stands for "not sent", so a tick count that happens to be 0 is stored as 1.
        t.sendTick = now ? now : 1;
        StampTime();

        if (r != 0) {
            const std::string text = CutServerMessage(note);
            s_.WriteJournalPair(3012, "1||", text.c_str());
            // Tested before the other refusals, so that an order lost to the link arms its stop or
            // condition again instead of being counted as a failure.
            if ((t.kind == 1 || t.kind == 2) && t.hasOrigin && !t.placed && RefusedUnsentByLink(text.c_str()) &&
                giveBack && giveBack(t)) {
                // The link went before the order could: the stop or condition order waits,
                // armed, for the reconnect.
                Log(Format("交易服务器已断开，[%s]未发出，已恢复为等待触发。", t.description.c_str()));
                Journal(t, 1, "交易服务器已断开，未发出，已恢复为等待触发");
                FinishAt(at);
                --i;
                continue;
            }
            const bool closed = Contains(text, "未处于开盘状态") || Contains(text, "不是交易时间") ||
                                Contains(text, "交易状态是") || Contains(text, "不在交易状态");
            // A refusal because the market is closed turns a stop or condition task into an
            // opening-trigger order at the price just computed. Quick tasks (kind 0) fall through
            // and fail.
            if ((t.kind == 1 || t.kind == 2) && closed && api.GetShortNameOfTradeSystem &&
                api.GetShortNameOfTradeSystem(nullptr) <= 1) {
                std::string pendingRef;
                if (!pending_.CreatePendingOrder(c, t.direction, t.offset, t.hedge, price, t.volume, false,
                                                 &pendingRef)) {
                    Log("错误: 下单出错。内存不足，添加开盘触发单失败。" + text);
                    FailAt(at);
                } else {
                    if (t.priceKind == 2)
                        Log("下单出错，已添加为开盘触发单。" + text);
                    else
                        Log(Format("下单出错，已添加为开盘触发单 %s。%s", pendingRef.c_str(), text.c_str()));
                    q_.erase(q_.begin() + i);
                }
                --i;
                continue;
            }
            Log((t.priceKind == 2 ? "错误: 下单出错，任务无法完成。" : "错误: 任务无法完成。") + text);
            Journal(t, 2, text);
            FailAt(at);
            --i;
            continue;
        }

        // Accepted.
        t.placed = true;
        std::memcpy(t.orderRef, ref, sizeof t.orderRef);
        // Insert errors arrive without a reference and are matched to the oldest entry, so every
        // accepted send must be added in order, including those whose task leaves the queue just
        // below.
        inserts_.push_back(ref);
        // The levels are stored under the order's reference for the position it will open. Values
        // up to 0.0001 count as not set, and a trailing step alone writes nothing.
        if (t.offset == '0' && (t.stopPrice > 0.0001 || t.profitPrice > 0.0001) && scriptOrderPath)
            PositionTradeUpdater::WritePresetLevels(scriptOrderPath(), ref, t.stopPrice, t.trailStep, t.profitPrice);
        s_.WriteJournalPair(3012, "0|", ref);
        // A fixed-price task is done once accepted: it is neither watched for a time-out nor
        // cancelled by the engine.
        if (t.priceKind == 2) {
            Log(Format("完成: 下单完毕，委托号-%s。", ref));
            q_.erase(q_.begin() + i);
            --i;
        } else if (t.timeout < 0 || (t.timeout == 0 && TaskTimeOut(t) < 1)) {
            Log(Format("完成: 下单完毕（不保证成交），委托号-%s。", ref));
            q_.erase(q_.begin() + i);
            --i;
        } else {
            Log(Format("下单完毕，委托号-%s。", ref));
        }
    }
    EndBatchIfEmpty();
}

// After failures the log stays open under a "确定" button until the user closes it; a batch without
// failures closes itself through XPButton19Click, which asks nothing when the queue is empty.
void OrderTaskEngine::EndBatchIfEmpty() {
    if (!q_.empty()) return;
    if (failures > 0) {
        Log("");
        StampTime();
        Log(Format("所有任务均已结束，其中 %i 个任务失败。", failures));
        JournalBatch(1, Format("所有任务均已结束，其中%i个任务失败", failures).c_str());
        buttonCaption = "确定";
        failures = 0;
    } else {
        JournalBatch(0, "所有任务均已结束");
        XPButton19Click();
    }
}

// Aborts the batch after a confirmation, or closes a finished one. Clearing the queue ends the
// following of orders already sent; it does not cancel them.
void OrderTaskEngine::XPButton19Click() {
    if (!q_.empty()) {
        if (Box("中止所有的任务吗？  ", "确认", win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES) return;
        q_.clear();
        JournalBatch(1, "用户中止了所有任务");
    }
    log.clear();
    buttonCaption = "确认";
    if (!locked) {
        // Of the saved login steps, 12 and 15 are restored as they were; any other value becomes
        // 12.
        s_.loginStep = keptState == 12 || keptState == 15 ? keptState : 12;
        keptState = 0;
        hooks_.Panel7Resize();
    }
}

void OrderTaskEngine::MonitorOrderTasks() {
    // Over a lost link nothing can be cancelled: the watch goes on after the refresh.
    if (s_.AutoOrdersHeld()) return;
    const uint32_t now = tick ? tick() : 0;
    StampTime();
    // 0 means nothing left the queue, 1 that a task was removed, and 2 that a finished task
    // released its successor. The last line of the method decides from this whether to run the
    // queue.
    int follow = 0;
    for (int i = 0; i < static_cast<int>(q_.size()); ++i) {
        const size_t at = static_cast<size_t>(i);
        OrderScript& t = q_[at];
        if (t.cancelRequested) continue;
        const int setting = TaskTimeOut(t);
        // The task's own time-out wins when positive, otherwise the setting for its kind applies.
        const int T = t.timeout > 0 ? t.timeout : setting;
        if (!t.linked) {
            // Sent but never answered by an order return: given up once the longer of the
            // time-out and 20 seconds has passed.
            if (!t.orderRef[0] || t.sendTick == 0) continue;
            const int limit = std::max(T, 20);
            // The unsigned difference stays right when the tick counter wraps: sent at 4294967000
            // and now 100 gives 396 ms.
            if (static_cast<uint32_t>(now - t.sendTick) < static_cast<uint32_t>(limit) * 1000u) continue;
            Log(Format("错误: 由于委托号为空，%i 秒内未能撤单。[%s]无法完成。", limit, t.description.c_str()));
            Journal(t, 2, Format("委托号为空，%i秒内未能撤单，任务失败", limit));
            // The abandoned reference must leave the list, or the next insert error would be
            // charged to it instead of to its real order.
            for (size_t k = 0; k < inserts_.size(); ++k)
                if (SameRef(t.orderRef, inserts_[k].c_str())) {
                    inserts_.erase(inserts_.begin() + static_cast<long>(k));
                    break;
                }
            FailAt(at);
            --i;
            follow = std::max(follow, 1);
            continue;
        }
        if (t.sendTick == 0) t.sendTick = 1;
        // The setting is read on every pass, so switching the time-out off also releases tasks
        // that are already being watched.
        if (t.timeout < 0 || (t.timeout == 0 && setting <= 0)) {
            Log(Format("完成: [%s]下单完毕（不保证成交），委托号-%s。", t.description.c_str(), Ref(t).c_str()));
            Journal(t, 0, "下单完毕（不保证成交）");
            if (FinishAt(at)) follow = 2;
            else follow = std::max(follow, 1);
            --i;
            continue;
        }
        const uint32_t elapsed = now - t.sendTick;
        if (elapsed < static_cast<uint32_t>(T) * 1000u) continue;
        const int big = std::max(T, 20);
        const CZorqOrderField* order = OrderOf(t);
        // Without a system number the order cannot be cancelled yet. With a time-out of 5 the log
        // warns on each pass from second 5 and the task fails at 20; with 30 it fails at once when
        // the 30 seconds are over.
        if (!order || !order->OrderSysID[0]) {
            if (elapsed < 20000u) {
                Log(Format("异常: %d 秒内未全部成交，但委托号为空，无法撤单。", T));
                Journal(t, 1, Format("%i秒内未全部成交，但委托号为空，无法撤单", T));
            } else {
                Log(Format("错误: 由于委托号为空，%i 秒内未能撤单。[%s]无法完成。", big, t.description.c_str()));
                Journal(t, 2, Format("委托号为空，%i秒内未能撤单，任务失败", big));
                FailAt(at);
                --i;
                follow = std::max(follow, 1);
            }
        } else if (IsOrderWorking(*order)) {
            Log(Format("%d 秒内未全部成交，撤单。", T));
            Journal(t, 0, Format("%d秒内未全部成交，撤单", T));
            s_.WriteJournal(3013, (Ref(t) + "|自动").c_str());
            const TraderApi& api = GetTraderApi();
            const int r = api.OrderAction ? api.OrderAction(order, "自动撤单") : -1;
            // Later passes skip the task from here on. It stays queued until the cancellation
            // return reaches TrackTaskOrder or a refusal reaches OnTaskCancelError.
            t.cancelRequested = true;
            if (r != 0) {
                Log(Format("错误: 撤单出错 (%i)，[%s]无法完成。", r, t.description.c_str()));
                s_.WriteJournal(3014, Format("1|%i", r).c_str());
                Journal(t, 2, Format("撤单出错，%i", r));
                FailAt(at);
                --i;
                follow = std::max(follow, 1);
            }
        } else if (elapsed < 20000u) {
            Log(Format("异常: %d 秒内未全部成交，但委托不可撤销。", T));
            Journal(t, 1, Format("%i秒内未全部成交，但委托不可撤销", T));
        } else {
            Log(Format("错误: %i 秒内未能撤单。[%s]无法完成。", big, t.description.c_str()));
            Journal(t, 2, Format("%i秒内未能撤单，任务失败", big));
            FailAt(at);
            --i;
            follow = std::max(follow, 1);
        }
    }
    // The queue runs when a successor was released, or when the last task went, so that the batch
    // is closed.
    if (follow == 2 || (follow == 1 && q_.empty())) RunOrderTasks();
}

// Takes every order return. The reference is struck from the unanswered inserts first, even if no
// task owns it, because that list also covers orders that are not in the queue. A matching task
// becomes linked, and its status then decides whether it ends, goes again or keeps waiting.
void OrderTaskEngine::TrackTaskOrder(const CZorqOrderField* order) {
    if (!order) return;
    const std::string ref = FieldText(order->OrderRef);
    for (size_t k = 0; k < inserts_.size(); ++k)
        if (GbkCompareNoCase(inserts_[k].c_str(), ref.c_str()) == 0) {
            inserts_.erase(inserts_.begin() + static_cast<long>(k));
            break;
        }
    if (q_.empty()) return;
    size_t i = 0;
    while (i < q_.size() && !SameRef(q_[i].orderRef, ref.c_str())) ++i;
    if (i == q_.size()) return;
    OrderScript& t = q_[i];
    t.linked = true;
    StampTime();
    // Works through the index and a separate reference string, because the task may already have
    // had its orderRef wiped and is erased by FinishAt.
    auto allTraded = [&](const std::string& r) {
        Log(Format("委托 %s 已全部成交。", r.c_str()));
        Journal(q_[i], 0, "全部成交");
        if (FinishAt(i) || q_.empty()) RunOrderTasks();
    };
    switch (order->OrderStatus) {
        case '0':
            allTraded(ref);
            break;
        case '5':
            if (t.cancelRequested) {
                // Of 10 lots with 4 traded, 6 remain. Clearing the reference and the flags below
                // makes the task unsent again, so the next run prices and sends just those 6.
                t.volume = std::max(0, t.volume - order->VolumeTraded);
                std::memset(t.orderRef, 0, sizeof t.orderRef);
                t.linked = false;
                t.sendTick = 0;
                t.cancelRequested = false;
                // The order filled completely before the cancellation took effect, so this counts
                // as a full fill.
                if (t.volume == 0) {
                    allTraded(ref);
                    break;
                }
                const bool again = TaskReInputOrder(t);
                Log(Format("委托 %s 撤单成功%s。", ref.c_str(), again ? "" : "，任务完成"));
                Journal(t, 0, "撤单成功");
                if (again) RunOrderTasks();
                else if (FinishAt(i) || q_.empty()) RunOrderTasks();
            } else {
                const std::string remark = FieldText(order->Remark);
                Log(remark);
                Journal(t, 2, remark);
                Log(Format("错误: 委托 %s 被系统撤销，[%s]无法完成。", ref.c_str(), t.description.c_str()));
                Journal(t, 2, "委托被系统撤销，任务失败");
                FailAt(i);
                if (q_.empty()) RunOrderTasks();
            }
            break;
        case '4':
        case '2':
            Log(Format("错误: 委托 %s 被系统挂起，[%s]无法完成。", ref.c_str(), t.description.c_str()));
            Journal(t, 2, "委托被系统挂起，任务失败");
            FailAt(i);
            if (q_.empty()) RunOrderTasks();
            break;
        default:
            break;
    }
}

// Replays the listed state of each sent task's order, for returns missed during an outage.
// References are collected first because TrackTaskOrder can erase tasks and send new ones during
// the loop.
void OrderTaskEngine::FollowRefreshedOrders() {
    std::vector<std::string> refs;
    for (const OrderScript& t : q_)
        if (t.orderRef[0]) refs.push_back(Ref(t));
    for (const std::string& ref : refs) {
        const int at = s_.FindOrder(ref.c_str());
        if (at < 0 || at >= s_.orders.GetSize()) continue;
        // A copy, so the record passed on does not depend on the store while TrackTaskOrder may
        // start further sends.
        const CZorqOrderField order = s_.orders[at];
        TrackTaskOrder(&order);
    }
}

// Returns true when the refusal belongs to a linked task, false when it names none and is left to
// the caller.
bool OrderTaskEngine::OnTaskCancelError(const char* buffer) {
    if (!buffer || q_.empty()) return false;
    char ref[14];
    const std::string msg = CancelRefusalText(buffer, ref);  // never read past a short record
    if (!ref[0]) return false;  // a text without its reference names no task
    size_t i = 0;
    while (i < q_.size() && !(q_[i].linked && SameRef(q_[i].orderRef, ref))) ++i;
    if (i == q_.size()) return false;
    // The order filled before the cancellation arrived. The task is left queued, since the return
    // reporting the fill will finish it.
    if (Contains(msg, "不允许撤销全部成交状态的委托单") || Contains(msg, "委托已全部成交，不可撤单")) return true;
    StampTime();
    OrderScript& t = q_[i];
    Log(Format("错误: 撤单出错，%s，[%s]无法完成。", msg.c_str(), t.description.c_str()));
    s_.WriteJournal(3014, ("1|" + msg).c_str());
    Journal(t, 2, "撤单出错，" + msg);
    FailAt(i);
    if (q_.empty()) RunOrderTasks();
    return true;
}

// Registers an insert by its reference in the same list, keeping the order in which
// OnTaskInsertError assigns errors.
void OrderTaskEngine::NoteInsert(const char* ref) {
    if (ref && ref[0]) inserts_.push_back(ref);
}

// The error names no order, so it is charged to the oldest unanswered insert. That entry is
// consumed even when no task owns it, in which case false is returned. Linked tasks are passed
// over, as their order was already answered.
bool OrderTaskEngine::OnTaskInsertError(const char* text) {
    if (inserts_.empty()) return false;
    const std::string ref = inserts_.front();
    inserts_.erase(inserts_.begin());
    size_t i = 0;
    while (i < q_.size() && !(!q_[i].linked && SameRef(q_[i].orderRef, ref.c_str()))) ++i;
    if (i == q_.size()) return false;
    StampTime();
    OrderScript& t = q_[i];
    const std::string msg = CutServerMessage(text ? text : "");
    Log((t.priceKind == 2 ? "错误: 下单出错，任务无法完成。" : "错误: 任务无法完成。") + msg);
    Journal(t, 2, msg);
    FailAt(i);
    if (q_.empty()) RunOrderTasks();
    return true;
}

void OrderTaskEngine::OnTradeTimer() {
    MonitorOrderTasks();
    RequeryFlaggedPositions();
    if (fireTimed) fireTimed();
}

// Asks again for flagged positions on every third timer call. Calls below login step 12 are not
// counted, while the 20 of a running batch is. The flag is not cleared here, so a position is
// queried repeatedly as long as it stays flagged.
void OrderTaskEngine::RequeryFlaggedPositions() {
    if (s_.loginStep < 12) return;
    if (++requeryCounter < 3) return;
    requeryCounter = 0;
    const TraderApi& api = GetTraderApi();
    if (!api.QuerySinglePosition) return;
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (p.Requery) api.QuerySinglePosition(&p, p.PosiDirection, p.HedgeFlag, 1);
    }
}
