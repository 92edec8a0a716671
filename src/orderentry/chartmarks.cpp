/*
 * Collects the positions and working orders a chart draws for its contract, as fixed-size records
 * with prices in thousandths. With a logged-in session they are read from its stores, after the
 * chart's code has been resolved to a trade contract whose key equals the chart's; without one the
 * question goes to the local link. Positions are matched by contract key, orders by code text.
 * Positions fill the caller's array up to its capacity, while orders are appended to the caller's
 * vector.
 */
#include "orderentry/chartmarks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "public/gbktext.h"
#include "trade/traderrecords.h"
#include "trade/tradesession.h"

namespace {

// A trade handle's contract key as the chart's STKPTR gives it (the category from the market).
int32_t CmKeyOf(const TradeHandle& h) { return STKPTR(h.market, h.category, h.contract).GetKey(); }

// A stored code field (NUL-terminated inside its width or not) against a code, in at most
// 32 bytes.
bool CmCodeEquals(const char* field, size_t width, const char* code) {
    // An empty code matches nothing, so a missing alternative code cannot pick up orders whose own
    // code field is blank.
    if (!code || !code[0]) return false;
    // One byte more than is ever copied, and zeroed, so the text ends even when the field fills
    // its whole width.
    char held[33] = {};
    std::memcpy(held, field, std::min<size_t>(width, 32));
    GbkTerminateField(held, sizeof held);
    return GbkCompareNoCase(held, code) == 0;
}

// The code given, cut after its last whole character within the 32 bytes a record holds.
const char* CmCut(const char* code, char (&out)[33]) {
    // A null code becomes an empty string here, so the callers can test code[0] without a null
    // check.
    std::memset(out, 0, sizeof out);
    if (code) GbkCopyTruncated(out, sizeof out, code);
    return out;
}

}  // namespace

int32_t ChartMarkPrice(double price) {
    // The cast below cuts off the fraction, so the 0.1 lifts a product that came out just short:
    // 2799999.9999 becomes 2800000 and not 2799999.
    const double v = price * 1000.0 + 0.1;
    // NaN and values outside the int32_t range are dealt with before the cast, which would be
    // undefined for them.
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Reads at most 13 bytes, skips leading spaces and stops at the first other character: "  1012"
// gives 1012, "12a" gives 12, and a field without digits gives 0. Larger numbers are held at the
// int32_t maximum.
int32_t ChartMarkReference(const char* field, size_t width) {
    if (!field) return 0;
    const size_t n = std::min<size_t>(width, 13);
    size_t i = 0;
    while (i < n && field[i] == ' ') ++i;
    int64_t v = 0;
    for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i) {
        v = v * 10 + (field[i] - '0');
        if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(v);
}

int GetChartOrderMarks(const TradeSession* session, const char* code, const char* altCode,
                       LocalPositionRecord* positions, int positionCapacity, std::vector<LocalOrderRecord>* orders,
                       size_t orderCapacity, const STKPTR& contract) {
    if (positionCapacity < 0 || !positions) positionCapacity = 0;
    char codeCut[33], altCut[33];
    code = CmCut(code, codeCut);
    altCode = CmCut(altCode, altCut);
    if (!session || session->loginStep <= 0) {
        // Remembers where the new records begin, so that entries the caller already had keep their
        // senderIndex. The new ones get -1, as they have no place in a session's order store.
        const size_t before = orders ? orders->size() : 0;
        const int n = LocalLinkGetPosAndOrders(code, altCode, positions, positionCapacity, orders, orderCapacity);
        if (orders)
            for (size_t i = before; i < orders->size(); ++i) (*orders)[i].senderIndex = -1;
        return n;
    }
    const CContractInfo* tc = code[0] ? session->FindTradeContract(code) : nullptr;
    if (!tc && altCode[0]) tc = session->FindTradeContract(altCode);
    // When the code resolves to another contract than the chart's, nothing is returned, not even
    // orders whose code would match.
    if (!tc || CmKeyOf(tc->Handle) != contract.GetKey()) return 0;
    int written = 0;
    const int key = contract.GetKey();
    for (int i = 0; i < session->positions.GetSize() && written < positionCapacity; ++i) {
        const InvestorPosition_Lite& p = session->positions[i];
        if (CmKeyOf(p.Handle) != key) continue;
        LocalPositionRecord& m = positions[written++];
        std::memset(&m, 0, sizeof m);
        std::memcpy(m.code, p.InstrumentID, sizeof m.code);
        GbkTerminateField(m.code, sizeof m.code);
        m.side = p.PosiDirection == '2' ? '0' : '1';
        m.flag = p.Part;
        m.volume = p.Volume;
        m.averagePrice = ChartMarkPrice(p.OpenPrice);
        m.multiplier = tc->Multiplier;
    }
    if (!orders) return written;
    // The capacity limits the whole vector, including what the caller left in it: with 3 present
    // and a capacity of 5, at most 2 are added.
    for (int i = 0; i < session->orders.GetSize() && orders->size() < orderCapacity; ++i) {
        const CZorqOrderField& o = session->orders[i];
        if (!CmCodeEquals(o.InstrumentID, sizeof o.InstrumentID, code) &&
            !CmCodeEquals(o.InstrumentID, sizeof o.InstrumentID, altCode))
            continue;
        if (!IsOrderWorking(o)) continue;
        LocalOrderRecord r;
        std::memset(&r, 0, sizeof r);
        // Takes the leading bytes of the order as they are, so the layout of CZorqOrderField
        // determines what identity holds.
        std::memcpy(r.identity, &o, sizeof r.identity);
        std::memcpy(r.code, o.InstrumentID, sizeof r.code);
        GbkTerminateField(r.code, sizeof r.code);
        r.reference = ChartMarkReference(o.OrderRef, sizeof o.OrderRef);
        r.direction = o.Direction;
        r.offset = o.Offset;
        r.volume1 = o.Volume;
        r.volume2 = o.VolumeTraded;
        r.price = ChartMarkPrice(o.LimitPrice);
        // Position in session->orders at the time of this call; it stops fitting once the store is
        // reordered or shortened.
        r.senderIndex = i;
        orders->push_back(r);
    }
    // Counts positions only; the caller sees the orders from the growth of the vector.
    return written;
}
