/*
 * Builds the rows that show the automatic orders waiting in the session and the condition store,
 * and deletes their items on request. Fill turns three sources into rows in a fixed order:
 * opening-trigger orders, stop entries, condition orders. Each item row carries a key, and
 * DeleteRow and ContractOfRow look the item up again through that key, so a row number only has to
 * match the last Fill. A deletion changes the store, has it saved, and then rebuilds or clears the
 * rows; the changed callback runs after that.
 */
#include "orderentry/checklist.h"

#include <cstdio>
#include <cstring>

namespace {

std::string ChecklistPadded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

const char* ChecklistOffsetWord(char offset) { return offset == '0' ? "开仓" : offset == '1' ? "平仓" : "平今"; }

std::string ChecklistCode(const ConditionOrder_Save_14& o) { return std::string(o.Code, strnlen(o.Code, sizeof o.Code)); }

// For a time trigger the first four bytes of the double Trigger hold a packed time. They are
// copied as bytes, since a numeric conversion would give a different value.
uint32_t ChecklistTriggerTime(const ConditionOrder_Save_14& o) {
    uint32_t t = 0;
    std::memcpy(&t, &o.Trigger, sizeof t);
    return t;
}

// Both Fill and HasAutoOrders use this test, so the list and the question whether there is
// anything to show agree: a negative TriggerKind or a set lowest bit of Flags keeps an order out.
bool ChecklistShowsCondition(const ConditionOrder& o) { return o.saved.TriggerKind >= 0 && !(o.saved.Flags & 1); }

}  // namespace

PreActivationCheckList::PreActivationCheckList(TradeSession& session, TradeHooks& hooks,
                                               ConditionOrderStore& conditions, PendingOrders& pending)
    : s_(session), hooks_(hooks), conditions_(conditions), pending_(pending) {}

// Stops at the first item that Fill would show, without building rows. A position may have no stop
// list at all, hence the null test before entries is read.
bool PreActivationCheckList::HasAutoOrders() const {
    for (const ConditionOrder& o : conditions_.orders)
        if (ChecklistShowsCondition(o)) return true;
    for (int i = 0; i < s_.orders.GetSize(); ++i)
        if (s_.orders[i].OrderStatus == 'p') return true;
    for (int i = 0; i < s_.positions.GetSize(); ++i)
        if (s_.positions[i].Stops && !s_.positions[i].Stops->entries.empty()) return true;
    return false;
}

// A level at or below 0.0001 counts as not set and shows as dashes. A StopPrice of 3500 gives 止损:
// 3500.000, filled up with blanks to 16 bytes so that the next part starts in the same column.
std::string PreActivationCheckList::StopTriggerText(const StopOrder& e) {
    char a[64], b[64], c[64];
    if (e.StopPrice > 0.0001) std::snprintf(a, sizeof a, "止损: %.3f", e.StopPrice);
    else std::snprintf(a, sizeof a, "止损: ---");
    if (e.TrailingStep > 0.0001) std::snprintf(b, sizeof b, "浮动止损: %.3f", e.TrailingStep);
    else std::snprintf(b, sizeof b, "浮动止损: ---");
    if (e.ProfitPrice > 0.0001) std::snprintf(c, sizeof c, "止盈: %.3f", e.ProfitPrice);
    else std::snprintf(c, sizeof c, "止盈: ---");
    return ChecklistPadded(a, 16) + ChecklistPadded(b, 20) + ChecklistPadded(c, 16);
}

std::string PreActivationCheckList::ConditionTriggerText(const ConditionOrder_Save_14& o, int decimals) {
    if (decimals < 0 || decimals > 9) decimals = 2;
    char fmt[96], cond[160], price[96];
    if (o.TriggerKind == 0 || o.TriggerKind == 1) {
        // The format is made in two passes: with decimals 2 the first turns %%s%%s%%.%if into
        // %s%s%.2f, and the second fills in the source, the comparison and the trigger price.
        std::snprintf(fmt, sizeof fmt, "当 %%s%%s%%.%if 时以 ", decimals);
        const char* source = o.PriceSource == 1 ? "买一价" : o.PriceSource == 2 ? "卖一价" : "最新价";
        std::snprintf(cond, sizeof cond, fmt, source, o.TriggerKind == 0 ? ">=" : "<=", o.Trigger);
    } else if (o.TriggerKind == 2) {
        std::snprintf(cond, sizeof cond, "当开盘时以 ");
    } else if (o.TriggerKind == 3) {
        const uint32_t t = ChecklistTriggerTime(o);
        // Seconds take the low 6 bits, minutes the next 6 and hours the 5 above. For example 38799
        // is 9 * 4096 + 30 * 64 + 15, shown as 09:30:15.
        std::snprintf(cond, sizeof cond, "当时间到达 %02u:%02u:%02u 时以 ", (t >> 12) & 31u, (t >> 6) & 63u, t & 63u);
    } else {
        cond[0] = 0;
    }
    switch (o.PriceKind) {
        case 2:
            std::snprintf(fmt, sizeof fmt, "%%.%if", decimals);
            std::snprintf(price, sizeof price, fmt, o.FixedPrice);
            break;
        case 3:
            if (o.PriceTicks != 0) std::snprintf(price, sizeof price, "%s 调整%i价位", "挂单价", o.PriceTicks);
            else std::snprintf(price, sizeof price, "挂单价");
            break;
        case 5: std::snprintf(price, sizeof price, "涨停价"); break;
        case 6: std::snprintf(price, sizeof price, "跌停价"); break;
        case 7: std::snprintf(price, sizeof price, "市价"); break;
        // Kind 1 lands here together with any unlisted value. PriceTicks of 2 gives 对手价 调整2价位, and
        // 0 leaves the adjustment out.
        default:
            if (o.PriceTicks != 0) std::snprintf(price, sizeof price, "%s 调整%i价位", "对手价", o.PriceTicks);
            else std::snprintf(price, sizeof price, "对手价");
    }
    char side[32];
    std::snprintf(side, sizeof side, " %s%s", o.Direction == '0' ? "买" : "卖", ChecklistOffsetWord(o.Offset));
    return std::string(cond) + price + side;
}

void PreActivationCheckList::Fill() {
    rows_.clear();
    char buf[256];
    // 1. Opening-trigger orders, in store order.
    bool havePending = false;
    for (int i = 0; i < s_.orders.GetSize(); ++i) {
        const CZorqOrderField& o = s_.orders[i];
        if (o.OrderStatus != 'p') continue;
        CheckListRow r;
        r.caption = "开盘触发";
        r.cells[0] = FieldText(o.InstrumentID);
        r.cells[1] = std::to_string(o.Volume);
        std::snprintf(buf, sizeof buf, "开盘后, 以价格 %.3f %s%s", o.LimitPrice, o.Direction == '0' ? "买" : "卖",
                      ChecklistOffsetWord(o.Offset));
        r.cells[2] = buf;
        r.cells[3] = "-";
        r.key.kind = 1;
        r.key.orderRef = FieldText(o.OrderRef);
        rows_.push_back(std::move(r));
        havePending = true;
    }
    // 2. Stop entries; equal positions share one list and show it once.
    bool haveStops = false;
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        // Only the previous position is compared, so equal positions must stand next to each other
        // for their shared list to appear once.
        if (i > 0) {
            const InvestorPosition_Lite& q = s_.positions[i - 1];
            if (FieldText(p.InstrumentID) == FieldText(q.InstrumentID) && p.PosiDirection == q.PosiDirection &&
                p.HedgeFlag == q.HedgeFlag)
                continue;
        }
        if (!p.Stops) continue;
        for (const StopOrder& e : p.Stops->entries) {
            // A default row, with kind 0, goes in front of the first stop row when opening-trigger
            // rows precede it; DeleteRow and ContractOfRow answer false for it.
            if (!haveStops && havePending) rows_.emplace_back();
            haveStops = true;
            CheckListRow r;
            r.caption = "止损止盈";
            r.cells[0] = FieldText(p.InstrumentID);
            r.cells[1] = std::to_string(e.Volume);
            r.cells[2] = StopTriggerText(e);
            r.cells[3] = "-";
            r.key.kind = 2;
            r.key.code = r.cells[0];
            r.key.direction = p.PosiDirection;
            r.key.hedge = p.HedgeFlag;
            r.key.entry = e;
            rows_.push_back(std::move(r));
        }
    }
    // 3. Condition orders, newest first, only those that would arm.
    bool haveConditions = false;
    // The test runs before the decrement, so the unsigned index goes from size - 1 down to 0 and
    // an empty store skips the loop.
    for (size_t k = conditions_.orders.size(); k-- > 0;) {
        if (!ChecklistShowsCondition(conditions_.orders[k])) continue;
        const ConditionOrder& o = conditions_.orders[k];
        if (!haveConditions && haveStops) rows_.emplace_back();
        haveConditions = true;
        CheckListRow r;
        const int8_t t = o.saved.TriggerKind;
        r.caption = t == 0 || t == 1 ? "价格触发" : t == 2 ? "开盘触发" : t == 3 ? "时间触发" : "未知";
        r.cells[0] = ChecklistCode(o.saved);
        r.cells[1] = std::to_string(o.saved.Volume);
        r.cells[2] = ConditionTriggerText(o.saved, decimalsOf ? decimalsOf(o.Contract) : 2);
        r.cells[3] = "-";
        r.key.kind = 3;
        r.key.serial = conditions_.SerialOf(k);
        rows_.push_back(std::move(r));
    }
    if (changed) changed();
}

// The status is tested again along with the reference, so an order that has left status 'p' since
// Fill counts as gone and gives -1.
int PreActivationCheckList::FindPending(const std::string& ref) const {
    for (int i = 0; i < s_.orders.GetSize(); ++i)
        if (s_.orders[i].OrderStatus == 'p' && FieldText(s_.orders[i].OrderRef) == ref) return i;
    return -1;
}

bool PreActivationCheckList::FindStop(const CheckListKey& key, int& position, size_t& entry) const {
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (!p.Stops || p.PosiDirection != key.direction || p.HedgeFlag != key.hedge ||
            FieldText(p.InstrumentID) != key.code)
            continue;
        // Matching by bytes means an entry changed since Fill is not found. Two identical entries
        // are interchangeable here and the first one is taken; the outputs are written only on a
        // match.
        for (size_t k = 0; k < p.Stops->entries.size(); ++k)
            if (std::memcmp(&p.Stops->entries[k], &key.entry, sizeof(StopOrder)) == 0) {
                position = i;
                entry = k;
                return true;
            }
    }
    return false;
}

// A separator has kind 0 and matches no branch, and an item that cannot be found leaves its store
// alone; both return false without a refill.
bool PreActivationCheckList::DeleteRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    const CheckListKey key = rows_[static_cast<size_t>(row)].key;
    bool deleted = false;
    if (key.kind == 1) {
        const int i = FindPending(key.orderRef);
        if (i >= 0) {
            s_.WriteJournal(3008, ("2|登录前|" + key.orderRef).c_str());
            s_.orders.RemoveAt(i, 1);
            pending_.SavePendingOrders();
            hooks_.OnOrderRadioClick();
            deleted = true;
        }
    } else if (key.kind == 2) {
        int position = -1;
        size_t entry = 0;
        if (FindStop(key, position, entry)) {
            auto& entries = s_.positions[position].Stops->entries;
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(entry));
            s_.WriteJournal(3009, "2|登录前");
            s_.SaveStopOrders(position, false);
            deleted = true;
        }
    } else if (key.kind == 3) {
        const int i = conditions_.IndexOfSerial(key.serial);
        if (i >= 0) {
            conditions_.orders.erase(conditions_.orders.begin() + i);
            s_.WriteJournal(3010, "2|登录前");
            conditions_.Save();
            if (refreshConditionLists) refreshConditionLists();
            deleted = true;
        }
    }
    if (deleted) Fill();
    return deleted;
}

void PreActivationCheckList::DeleteAll() {
    s_.WriteJournal(3008, "2|登录前|");
    // Walking from the end keeps the indices still to be visited unchanged when RemoveAt takes an
    // element out.
    for (int i = s_.orders.GetSize(); i-- > 0;)
        if (s_.orders[i].OrderStatus == 'p') s_.orders.RemoveAt(i, 1);
    pending_.SavePendingOrders();
    hooks_.OnOrderRadioClick();
    s_.WriteJournal(3009, "2|登录前");
    for (int i = 0; i < s_.positions.GetSize(); ++i)
        if (s_.positions[i].Stops) s_.positions[i].Stops->entries.clear();
    s_.SaveStopOrders(-1, false);
    s_.WriteJournal(3010, "2|登录前");
    conditions_.orders.clear();
    conditions_.Save();
    if (refreshConditionLists) refreshConditionLists();
    rows_.clear();
    if (changed) changed();
}

// The contract comes from a different place for each kind: by code through FindTradeContract, from
// the position's Handle, or from the condition order itself. On false, out is left untouched.
bool PreActivationCheckList::ContractOfRow(int row, TradeHandle& out) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    const CheckListKey& key = rows_[static_cast<size_t>(row)].key;
    if (key.kind == 1) {
        const int i = FindPending(key.orderRef);
        const CContractInfo* c = i >= 0 ? s_.FindTradeContract(FieldText(s_.orders[i].InstrumentID).c_str()) : nullptr;
        if (!c) return false;
        out = c->Handle;
        return true;
    }
    if (key.kind == 2) {
        int position = -1;
        size_t entry = 0;
        if (!FindStop(key, position, entry)) return false;
        out = s_.positions[position].Handle;
        return true;
    }
    if (key.kind == 3) {
        const int i = conditions_.IndexOfSerial(key.serial);
        if (i < 0) return false;
        out = conditions_.orders[static_cast<size_t>(i)].Contract;
        return true;
    }
    return false;
}
