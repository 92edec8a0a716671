/*
 * Adds up, cancels and moves the session's working orders for one contract, narrowed by direction,
 * hedge flag or price. The public cancel and move calls build a filter and hand it to Cancel or
 * Move. Cancel walks the store itself and sends the requests, while Move first copies the matching
 * orders and passes the copies to the panels. An order counts for a contract only through
 * SameContract, which looks its code up in the contract table.
 */
#include "orderentry/workingorders.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "orderentry/pendingorders.h"

namespace {
bool SamePrice(double a, double b) { return std::fabs(a - b) < 0.000001; }
// A sum of volumes in 64 bits, kept inside the int range.
int WoSaturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v); }
}  // namespace

bool WorkingOrders::SameContract(const CZorqOrderField& o, TradeHandle contract) const {
    const TradeHandle h = q_.FindTradeContract(FieldText(o.InstrumentID).c_str());
    // 255 with 0xFFFF stands for a code that was not found. Rejecting it here keeps an unknown
    // order from matching a handle that holds the same two values.
    if (h.market == 255 && h.contract == 0xFFFF) return false;
    return h.market == contract.market && h.contract == contract.contract;
}

int WorkingOrders::WorkingVolume(TradeHandle contract, char hedge) const {
    int64_t sum = 0;
    for (int i = 0; i < s_.orders.GetSize(); ++i) {
        const CZorqOrderField& o = s_.orders[i];
        // Hedge 0 accepts every flag. The contract lookup comes last, so it runs just for orders
        // that pass the other tests.
        if (IsOrderWorking(o) && (hedge == 0 || o.HedgeFlag == hedge) && SameContract(o, contract))
            sum += int64_t{o.Volume} - o.VolumeTraded;
    }
    return WoSaturate(sum);
}

int WorkingOrders::WorkingVolumeBySide(TradeHandle contract, char direction, char hedge) const {
    int64_t sum = 0;
    for (int i = 0; i < s_.orders.GetSize(); ++i) {
        const CZorqOrderField& o = s_.orders[i];
        if (IsOrderWorking(o) && o.Direction == direction && (hedge == 0 || o.HedgeFlag == hedge) &&
            SameContract(o, contract))
            sum += int64_t{o.Volume} - o.VolumeTraded;
    }
    return WoSaturate(sum);
}

int WorkingOrders::WorkingVolumeAtPrice(TradeHandle contract, char direction, char hedge, double price) const {
    int64_t sum = 0;
    for (int i = 0; i < s_.orders.GetSize(); ++i) {
        const CZorqOrderField& o = s_.orders[i];
        if (IsOrderWorking(o) && o.Direction == direction && (hedge == 0 || o.HedgeFlag == hedge) &&
            SamePrice(o.LimitPrice, price) && SameContract(o, contract))
            sum += int64_t{o.Volume} - o.VolumeTraded;
    }
    return WoSaturate(sum);
}

void WorkingOrders::Cancel(const std::function<bool(const CZorqOrderField&)>& match, bool stopAtError) {
    const TraderApi& api = GetTraderApi();
    for (int i = 0; i < s_.orders.GetSize(); ++i) {
        CZorqOrderField& o = s_.orders[i];
        if (!match(o)) continue;
        if (o.OrderStatus == 'p') {
            // This order is not sent to the library. The '1' marks it, and
            // RemoveCancelledPendingOrders, called on each way out of this function, takes it out.
            o.SubmitStatus = '1';
            continue;
        }
        if (!(o.OrderSysID[0] || o.OrderRef[0]) || !IsOrderWorking(o)) continue;
        // Asked only once a library order has matched, so trigger orders met before it are still
        // taken out while the link is down.
        if (s_.LinkDown()) {
            // No cancel can go: the user hears it once, the orders stay as they are.
            pending_.RemoveCancelledPendingOrders();
            if (showCheckError) showCheckError(10);
            return;
        }
        // Written before the request, so a cancel that is then refused is in the journal too.
        s_.WriteJournal(3013, (FieldText(o.OrderRef) + "|手动").c_str());
        // A missing OrderAction counts as a refusal with -1.
        const int r = api.OrderAction ? api.OrderAction(&o, "手工撤单") : -1;
        panels_.NoteCancelRequest(o);
        if (r != 0) {
            pending_.RemoveCancelledPendingOrders();
            char line[32];
            std::snprintf(line, sizeof line, "1|%i", r);
            s_.WriteJournal(3014, line);
            if (stopAtError) return;
        }
    }
    pending_.RemoveCancelledPendingOrders();
}

void WorkingOrders::CancelContractOrders(TradeHandle contract, char hedge) {
    // Hedge 0 means every flag here, but the side and price variants below compare it as it is.
    // This one also stops at the first refusal, while they go on to the next order.
    Cancel([&](const CZorqOrderField& o) { return (hedge == 0 || o.HedgeFlag == hedge) && SameContract(o, contract); },
           true);
}

void WorkingOrders::CancelOrdersBySide(TradeHandle contract, char direction, char hedge) {
    Cancel([&](const CZorqOrderField& o) {
        return o.Direction == direction && o.HedgeFlag == hedge && SameContract(o, contract);
    }, false);
}

void WorkingOrders::CancelOrdersAtPrice(TradeHandle contract, char direction, char hedge, double price) {
    Cancel([&](const CZorqOrderField& o) {
        return o.Direction == direction && o.HedgeFlag == hedge && SamePrice(o.LimitPrice, price) &&
               SameContract(o, contract);
    }, false);
}

bool WorkingOrders::Move(const std::function<bool(const CZorqOrderField&)>& match, double newPrice) {
    // Working on copies keeps the loop independent of changes to the store while ModifyOrder runs.
    std::vector<CZorqOrderField> copies;
    for (int i = 0; i < s_.orders.GetSize(); ++i)
        if (IsOrderWorking(s_.orders[i]) && match(s_.orders[i])) copies.push_back(s_.orders[i]);
    for (const CZorqOrderField& o : copies) {
        const int r = panels_.ModifyOrder(&o, newPrice, 0);
        if (r != 0) {
            if (showCheckError) showCheckError(r);
            break;
        }
    }
    // True means that an order matched, even when its change was refused.
    return !copies.empty();
}

bool WorkingOrders::MoveOrdersAtPrice(TradeHandle contract, char direction, char hedge, double oldPrice,
                                      double newPrice) {
    if (oldPrice == newPrice) return false;
    return Move([&](const CZorqOrderField& o) {
        return o.Direction == direction && o.HedgeFlag == hedge && SamePrice(o.LimitPrice, oldPrice) &&
               SameContract(o, contract);
    }, newPrice);
}

bool WorkingOrders::MoveOrdersBySide(TradeHandle contract, char direction, char hedge, double newPrice) {
    return Move([&](const CZorqOrderField& o) {
        // Orders already at the new price are left out, so no change is requested for them.
        return o.Direction == direction && o.HedgeFlag == hedge && std::fabs(o.LimitPrice - newPrice) > 0.000001 &&
               SameContract(o, contract);
    }, newPrice);
}

const CZorqOrderField* WorkingOrders::GetOrder(int index) const {
    if (index < 0 || index >= s_.orders.GetSize()) return nullptr;
    // Points into the session's own list, not to a copy.
    return &s_.orders[index];
}
