/*
 * Turns a contract's market records into the numbers of the quote columns, and sorts, steps
 * through, draws and extends lists of contracts. GetQuoteFieldValue gathers the records into a Ctx
 * and Compute picks the formula by field number. Bond, option and futures values come from the
 * object registered with SetQuoteFieldSources, and their columns stay empty until that is set. The
 * row sorts build or receive one key per row and finish in the same shaker sort, moving row and
 * key together. Adding to a user block likewise depends on a chooser registered beforehand.
 */
#include "views/quotefields.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "marketdata/datacenter.h"
#include "marketdata/sbstockdatacenter.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "public/utildata.h"

// A name's position is its field number, the same number that selects the case in Compute, so
// entries cannot be moved or inserted without renumbering the cases. Each name has to fit in 15
// bytes plus the terminator.
const char QUOTE_FIELD_NAMES[kQuoteFieldCount][16] = {
    "序", "名称", "昨结", "开盘", "最高", "最低", "最新", "成交量", "成交金额", "代码",
    "涨跌", "幅度%", "振幅%", "量比", "强弱度", "多空平衡", "多头获利", "多头停损", "空头回补", "空头停损",
    "委比", "快速涨跌%", "换手率%", "市盈率", "现手", "买价", "卖价", "结算价", "买量", "卖量",
    "仓差", "时间", "买价/卖价", "买量/卖量", "前成一", "前成二", "前成三", "前成四", "前成五", "涨停",
    "跌停", "买均", "卖均", "总买", "总卖", "昨收", "净资产", "每股收益", "预计收益", "净利润",
    "总股本", "流通股本", "总资产", "总负债", "流通市值", "总市值", "市净率", "权重%", "贡献度", "持仓量",
    "盘中均价", "昨持仓", "利率%", "利息", "全价", "±BP", "TF03净基差", "TF06净基差", "TF09净基差", "TF12净基差",
    "TF03收益%", "TF06收益%", "TF09收益%", "TF12收益%", "内在价值", "时间价值", "期权到期日", "行权起始日", "行权终止日", "期权类型",
    "行权比例", "行权价格", "杠杆比率", "溢价率", "历史波动率", "隐含波动率", "虚实度", "真实杠杆率", "仓差比%", "活跃度",
    "仓比", "T03净基差", "T06净基差", "T09净基差", "T12净基差", "T03收益%", "T06收益%", "T09收益%", "T12收益%",
};

// An unknown field gives an empty string, not null, so the result can go straight to string
// functions.
const char* QuoteFieldName(int field) {
    return field >= 0 && field < kQuoteFieldCount ? QUOTE_FIELD_NAMES[field] : "";
}

namespace {

// Held but not owned: the registered object has to outlive its use here or be replaced through
// SetQuoteFieldSources first. It can be null, so each use tests it.
QuoteFieldSources* g_sources = nullptr;

int32_t V(int32_t x) { return calc::ValueOrZero(x); }

// Entry 3 of the status-bar index centre (market 1000, "000300"), when the centres exist.
const IDS* StatusBarReferenceIndex() {
    if (!g_DataCenter) return nullptr;
    // The cast gives null both for a missing centre and for one of another type, so one test
    // covers both.
    auto* centre = dynamic_cast<SBStockDataCenter*>(g_DataCenter->GetCenter(2));
    return centre ? centre->GetNameRecord(3) : nullptr;
}

bool IsMarketType145(uint8_t t) { return t == 1 || t == 4 || t == 5; }
bool IsCat10_40_120(const CATEGORYINFO* c) { return c && (c->typeCode == 10 || c->typeCode == 40 || c->typeCode == 120); }

const char* const kMonths[4] = {"03", "06", "09", "12"};

// What one field computation needs. ids, r and market are non-null because GetQuoteFieldValue
// checks them first; category, fin and ex may be null and are tested in the cases that use them. A
// scale of 100 means a stored 1050 is a price of 10.50; a scale of 0 has to be ruled out before
// dividing.
struct Ctx {
    const IDS* ids;
    const REALDATA* r;
    const TMarketData* market;
    const CATEGORYINFO* category;
    const FINANCEDATA* fin;
    const REALDATAEX* ex;
    double scale;
};

// price(x); false (empty) for a stored 0 or a scale of 0.
bool Price(const Ctx& c, int32_t stored, double& out) {
    if (stored == 0 || c.scale == 0) return false;
    out = V(stored) / c.scale;
    return true;
}

// Returns 1 with the value in *out, or 0 for an empty cell. A case either sets v and breaks to the
// shared check at the end, or returns 0 at once. On 0 the caller must not rely on *out, which is
// usually left as it was.
int Compute(const STKPTR& stk, const Ctx& c, int f, double* out) {
    const REALDATA& r = *c.r;
    const int32_t ref = GetRefPrice(c.ids);
    // Two fallbacks for a contract without a last price: the reference price serves the bond
    // fields, the previous close serves the valuation fields.
    const int32_t lastOrRef = r.lastPrice != 0 ? r.lastPrice : ref;
    const int32_t lastOrClose = r.lastPrice != 0 ? r.lastPrice : r.prevClose;
    const uint8_t marketType = c.market->marketInfo.marketType;
    const bool shSz = c.market->marketId == 1000 || c.market->marketId == 1001;
    QuoteFieldSources* src = g_sources;
    double v = 0;
    // Without a last price the change would be computed from 0 and show as a full loss, -100%, so
    // both change fields stay empty.
    if ((f == 10 || f == 11) && V(r.lastPrice) == 0) return 0;
    // Fields 11 and 12 divide by the reference price below, so zero has to stop here. *out becomes
    // 0.0 but the result is still 0, meaning empty. Field 11 with no last price has already left
    // above and does not get this 0.0.
    if ((f == 11 || f == 12 || f == 14) && V(ref) == 0) {
        *out = 0.0;
        return 0;
    }
    switch (f) {
    case 2: if (!Price(c, r.prevSettlement, v)) return 0; break;
    case 3: if (!Price(c, r.openPrice, v)) return 0; break;
    case 4: if (!Price(c, r.highPrice, v)) return 0; break;
    case 5: if (!Price(c, r.lowPrice, v)) return 0; break;
    case 6: if (!Price(c, r.lastPrice, v)) return 0; break;
    case 7: v = r.volume; break;
    case 8: v = r.amount; break;
    case 10:
        if (c.scale == 0) return 0;
        // Converting to double before subtracting avoids 32-bit overflow. Last 1050, reference
        // 1000 and scale 100 give 0.5; field 11 gives 5.0 for the same prices.
        v = (static_cast<double>(V(r.lastPrice)) - V(ref)) / c.scale;
        break;
    case 11: v = (static_cast<double>(V(r.lastPrice)) - V(ref)) * 100.0 / V(ref); break;
    case 12:
        if (r.highPrice == 0 || r.lowPrice == 0 || ref == 0) return 0;
        // High 1060, low 990 and reference 1000 give 7.0.
        v = (static_cast<double>(V(r.highPrice)) - V(r.lowPrice)) * 100.0 / V(ref);
        break;
    case 13:
        if (IsMarketType145(marketType)) return 0;
        if (r.baseVolume > 0) {
            if (!c.category) return 0;
            // Compares volume so far with the base volume scaled to the elapsed part of the
            // session. With 240 total minutes, 59 elapsed, volume 500 and base volume 1000: 240 ×
            // 500 / 1000 / 60 = 2.0, twice the usual pace. The added 1.0 keeps the divisor from
            // being zero at the start.
            v = c.category->totalMinutes * r.volume / r.baseVolume / (c.category->elapsedMinutes + 1.0);
        } else {
            v = 1.0;
        }
        break;
    case 14: {
        if (!shSz || r.lastPrice == 0 || r.prevClose == 0 || V(r.prevClose) == 0) return 0;
        // Entry 0 of the contract's own market is the benchmark. The result is the contract's
        // percentage change minus that entry's: +3% against -1% gives 4.0.
        const REALDATA* r0 = c.market->contractCount > 0 ? c.market->GetReal(0) : nullptr;
        if (!r0 || V(r0->prevClose) == 0) return 0;
        const double own = (static_cast<double>(V(r.lastPrice)) - V(r.prevClose)) * 100.0 / V(r.prevClose);
        const double idx = (static_cast<double>(V(r0->lastPrice)) - V(r0->prevClose)) * 100.0 / V(r0->prevClose);
        v = own - idx;
        break;
    }
    case 20: {
        if (IsCat10_40_120(c.category)) return 0;
        uint64_t b = 0, a = 0;
        for (int i = 0; i < 5; ++i) {
            b += r.bid[i].volume;
            a += r.ask[i].volume;
        }
        if (a + b == 0) return 0;
        // Five levels of bids and asks are summed: 600 bid and 400 ask give 20.0. Both sums are
        // unsigned, so they become doubles before the subtraction; otherwise more asks than bids
        // would wrap to a huge positive number.
        v = (static_cast<double>(b) - static_cast<double>(a)) * 100.0 / static_cast<double>(a + b);
        break;
    }
    case 21: v = r.fastChange; break;
    case 22:
        if (!c.fin || c.fin->circulatingShares == 0) return 0;
        // The share count is kept in units of 10000. Dividing by 10000 and multiplying by 100 for
        // a percentage leaves one factor of 100: volume 5,000,000 with a stored count of 10,000
        // gives 5.0.
        v = r.volume / (static_cast<double>(c.fin->circulatingShares) * 100.0);
        break;
    case 23:
        // Price fills v as the last test, so the division below starts from a valid price. Zero or
        // negative earnings give an empty cell: a price of 20 with earnings of 0.8 gives 25, while
        // a loss gives no ratio.
        if (!c.fin || lastOrClose == 0 || c.fin->forecastEarnings <= 0 || !Price(c, lastOrClose, v)) return 0;
        v /= c.fin->forecastEarnings;
        break;
    case 24: v = r.currentHands; break;
    case 25:
    case 26:
        if (shSz && IsCat10_40_120(c.category)) return 0;
        if (!Price(c, f == 25 ? r.bid[0].price : r.ask[0].price, v)) return 0;
        break;
    case 27: if (!Price(c, r.settlementPrice, v)) return 0; break;
    case 28:
    case 29:
        if (shSz && IsCat10_40_120(c.category)) return 0;
        v = f == 28 ? r.bid[0].volume : r.ask[0].volume;
        break;
    case 30:
        if (!IsMarketType145(marketType)) return 0;
        // Both counts are widened to signed 64 bits first, so a fall from 1000 to 900 comes out as
        // -100.
        v = static_cast<double>(static_cast<int64_t>(r.openInterest) - static_cast<int64_t>(r.prevOpenInterest));
        break;
    case 31:
        // Copies the four raw bytes of tickTime into the first half of *out, so the caller must
        // read them back as that 4-byte value and not as a double. Returning here skips the finite
        // check, which means nothing for such bits.
        std::memcpy(out, &r.tickTime, 4);
        return 1;
    case 34: case 35: case 36: case 37: case 38:
        if (!c.ex || !Price(c, c.ex->recentPrices[f - 34], v)) return 0;
        break;
    case 39: if (!Price(c, r.limitUp, v)) return 0; break;
    case 40: if (!Price(c, r.limitDown, v)) return 0; break;
    case 45: if (!Price(c, r.prevClose, v)) return 0; break;
    case 46: if (!c.fin) return 0; v = c.fin->netAssetsPerShare; break;
    case 47: if (!c.fin) return 0; v = c.fin->earningsPerShare; break;
    case 48: if (!c.fin) return 0; v = c.fin->forecastEarnings; break;
    case 49: if (!c.fin) return 0; v = c.fin->netProfit * 10000.0; break;
    case 50: if (!c.fin) return 0; v = c.fin->totalShares * 10000.0; break;
    case 51: if (!c.fin) return 0; v = c.fin->circulatingShares * 10000.0; break;
    case 52: if (!c.fin) return 0; v = c.fin->totalAssets * 10000.0; break;
    case 53: if (!c.fin) return 0; v = c.fin->totalLiabilities * 10000.0; break;
    case 54:
    case 55:
        if (!c.fin || lastOrClose == 0 || !Price(c, lastOrClose, v)) return 0;
        // Price times shares, with the stored count in units of 10000: 10.00 × 5000 × 10000 =
        // 500,000,000.
        v *= (f == 54 ? c.fin->circulatingShares : c.fin->totalShares) * 10000.0;
        break;
    case 56:
        if (!c.fin || lastOrClose == 0 || c.fin->netAssetsPerShare <= 0 || !Price(c, lastOrClose, v)) return 0;
        v /= c.fin->netAssetsPerShare;
        break;
    case 57:
        if (!c.fin || c.fin->indexWeight <= 0) return 0;
        v = c.fin->indexWeight * 100.0;
        break;
    case 58: {
        // The status-bar index is used only when no sources object is registered. If a registered
        // one returns null, the field is empty and no second lookup follows.
        const IDS* index = src ? src->ReferenceIndex() : StatusBarReferenceIndex();
        if (!c.fin || !index || r.lastPrice == 0 || r.prevClose == 0 || c.fin->indexWeight == 0) return 0;
        const int32_t indexRef = V(GetRefPrice(index));
        if (indexRef == 0 || index->priceScale == 0 || V(r.prevClose) == 0) return 0;
        // Gives the index points the contract accounts for: its relative change times its weight
        // times the index reference price. A rise of 2%, weight 0.05 and an index at 4000.00 give
        // 0.02 × 0.05 × 4000 = 4.0.
        v = (static_cast<double>(V(r.lastPrice)) - V(r.prevClose)) / V(r.prevClose) * c.fin->indexWeight * indexRef /
            static_cast<double>(index->priceScale);
        break;
    }
    case 59: v = r.openInterest; break;
    case 60:
        if (c.scale == 0) return 0;
        v = V(r.averagePrice) / c.scale;
        break;
    case 61: v = r.prevOpenInterest; break;
    case 62:
    case 65: {
        double accrued = 0;
        // These two fields do not use the accrued amount; the call only establishes that the
        // contract has bond data.
        if (!src || !src->GetBondData(stk, accrued)) return 0;
        const bool notional = c.category && c.category->typeCode == 102;
        if (!notional && lastOrRef == 0) return 0;
        if (c.scale == 0) return 0;
        const double p = V(lastOrRef) / c.scale;
        auto yield = [&](double price) { return notional ? src->GetNotionalYield(stk, price) : src->GetYield(stk, price); };
        // Yields are fractions here. Field 62 turns 0.0312 into 3.12 percent; field 65 takes the
        // difference to the yield at the reference price in basis points, so 0.0312 against 0.0300
        // gives 12.
        v = f == 62 ? yield(p) * 100.0 : (yield(p) - yield(V(ref) / c.scale)) * 10000.0;
        break;
    }
    case 63: {
        double accrued = 0;
        if (!src || !src->GetBondData(stk, accrued)) return 0;
        v = accrued;
        break;
    }
    case 64: {
        double accrued = 0;
        if (!src || !src->GetBondData(stk, accrued) || lastOrRef == 0 || c.scale == 0) return 0;
        v = V(lastOrRef) / c.scale + accrued;
        break;
    }
    case 66: case 67: case 68: case 69: case 70: case 71: case 72: case 73:
    case 91: case 92: case 93: case 94: case 95: case 96: case 97: case 98: {
        double accrued = 0;
        if (!src || !src->GetBondData(stk, accrued)) return 0;
        // Fields 66-73 use TF and 91-98 use T. In each group the first four are net basis and the
        // next four basis return, each in the order of kMonths. Field 96 is offset 5 in its group:
        // a return, with 5 % 4 = 1 selecting "06".
        const bool tf = f <= 73;
        const int base = tf ? 66 : 91;
        const bool basis = (f - base) < 4;
        const char* month = kMonths[(f - base) % 4];
        STKPTR futures;
        // When no futures contract is found, an empty STKPTR is still passed on, so the sources
        // object has to cope with one. A result of exactly 0 then counts as empty.
        if (!src->FindFuturesContract(tf ? "TF" : "T", month, futures)) futures = STKPTR();
        v = basis ? src->GetNetBasis(stk, futures) : src->GetBasisReturn(stk, futures);
        if (v == 0) return 0;
        break;
    }
    case 74: case 75: case 81: case 82: case 83: case 84: case 85: case 86: case 87: {
        static const QuoteFieldSources::OptionValue kinds[] = {
            QuoteFieldSources::Intrinsic, QuoteFieldSources::TimeValue, QuoteFieldSources::Strike,
            QuoteFieldSources::Leverage, QuoteFieldSources::Premium, QuoteFieldSources::HistVol,
            QuoteFieldSources::ImpliedVol, QuoteFieldSources::Delta, QuoteFieldSources::EffLeverage};
        // Maps the two separate field ranges onto the table above: 74 and 75 to 0 and 1, 81-87 to
        // 2-8. Field 84, for example, gives 5, HistVol. Reordering the table would silently swap
        // columns.
        const int k = f == 74 ? 0 : f == 75 ? 1 : f - 79;
        if (!src || !src->GetOptionValue(kinds[k], stk, v)) return 0;
        if (f == 81 && v == 0) return 0;
        break;
    }
    case 88:
    case 90:
        if (!IsMarketType145(marketType) || r.prevOpenInterest == 0) return 0;
        // Open interest of 1100 after 1000 gives 10.0 for field 88 and 1.1 for field 90.
        v = f == 88 ? (static_cast<double>(r.openInterest) - static_cast<double>(r.prevOpenInterest)) * 100.0 / r.prevOpenInterest
                    : static_cast<double>(r.openInterest) / r.prevOpenInterest;
        break;
    case 89: v = r.activity; break;
    // Fields with no case end up here and read as empty, among them the name and code columns and
    // the two paired columns, 32 and 33, which are not single numbers.
    default:
        return 0;
    }
    // Last guard for all cases that break: a NaN or infinity from a record or from the sources
    // object becomes an empty cell.
    if (!std::isfinite(v)) return 0;
    *out = v;
    return 1;
}

}  // namespace

void SetQuoteFieldSources(QuoteFieldSources* sources) { g_sources = sources; }
QuoteFieldSources* GetQuoteFieldSources() { return g_sources; }

// Each lookup runs only if the one before it succeeded. A null out, a field outside 0-98, or a
// missing name record, market or quote gives 0 with *out untouched.
int GetQuoteFieldValue(const STKPTR& contract, int field, double* out) {
    if (!out || field < 0 || field > 98) return 0;
    const IDS* ids = GetNameRecord(contract);
    const TMarketData* market = ids ? FindMarket(contract.marketIndex) : nullptr;
    const REALDATA* r = market ? market->GetReal(contract.contractIndex) : nullptr;
    if (!ids || !market || !r) return 0;
    // Filled by position, so this list has to follow the order of the members in Ctx.
    Ctx c{ids, r, market, market->GetCategoryInfo(ids), market->GetFinance(contract.contractIndex),
          market->GetRealEx(contract.contractIndex), static_cast<double>(ids->priceScale)};
    return Compute(contract, c, field, out);
}

// ---- sorts -------------------------------------------------------------------------------------

namespace {

// The shaker sort over rows and a parallel key array (keys may be null when less compares rows
// by index); only rows strictly out of order are exchanged.
template <class OutOfOrder, class Swap>
void Shaker(int count, OutOfOrder outOfOrder, Swap swap) {
    // Only positions lo to hi are still unsettled. A forward pass carries large items right and a
    // backward pass carries small ones left, and each pass shrinks the range to its last exchange,
    // since nothing beyond that point was out of order. A sorted list ends after one forward pass,
    // because last stays at lo and hi drops to it.
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        int last = lo;
        for (int i = lo; i < hi; ++i)
            if (outOfOrder(i, i + 1)) {
                swap(i, i + 1);
                last = i;
            }
        hi = last;
        last = hi;
        for (int i = hi; i > lo; --i)
            if (outOfOrder(i - 1, i)) {
                swap(i - 1, i);
                last = i;
            }
        lo = last;
    }
}

// Keys and rows are exchanged together, so key i still belongs to row i after each step. greater
// really answers whether a neighbouring pair is out of order; descending callers pass a less-than
// test.
template <class Key, class Cmp>
void SortRowsWithKeys(BLKSTKPTR* rows, std::vector<Key>& keys, int count, Cmp greater) {
    Shaker(
        count, [&](int a, int b) { return greater(keys[a], keys[b]); },
        [&](int a, int b) {
            std::swap(rows[a], rows[b]);
            std::swap(keys[a], keys[b]);
        });
}

STKPTR RowStk(const BLKSTKPTR& row) {
    return STKPTR(static_cast<uint8_t>(row.marketIndex), row.categoryIndex, row.contractIndex);
}

// The keys point into the name records and own nothing. One row without a name record makes this
// return false, and SortByText then leaves all rows as they were. For codes, a non-empty extended
// code takes precedence.
bool TextKeys(BLKSTKPTR* rows, int count, bool code, std::vector<const char*>& keys) {
    keys.resize(count);
    for (int i = 0; i < count; ++i) {
        const STKPTR s = RowStk(rows[i]);
        const IDS* ids = GetNameRecord(s);
        if (!ids) return false;
        keys[i] = ids->name;
        if (code) {
            keys[i] = ids->code;
            const EXTNAME* ext = GetExtNameRecord(s);
            if (ext && ext->code[0]) keys[i] = ext->code;
        }
    }
    return true;
}

void SortByText(BLKSTKPTR* rows, int count, bool descending, bool code) {
    std::vector<const char*> keys;
    if (count < 2 || !TextKeys(rows, count, code, keys)) return;
    // The name and code fields are 21 bytes; compare them as terminated copies.
    std::vector<std::string> texts(count);
    for (int i = 0; i < count; ++i) texts[i].assign(keys[i], strnlen(keys[i], 20));
    SortRowsWithKeys(rows, texts, count, [descending](const std::string& a, const std::string& b) {
        const int c = GbkCompareNoCase(a.c_str(), b.c_str());
        return descending ? c < 0 : c > 0;
    });
}

// Packs a date so that numeric order is date order: 15 March 2024 becomes 20240315.
int DateNumber(const PACKED_DATETIME& d) { return d.year * 10000 + d.month * 100 + d.day; }

}  // namespace

void SortRowsByOrder(BLKSTKPTR* rows, int count, bool descending) {
    if (count < 2) return;
    std::vector<uint16_t> keys(count);
    for (int i = 0; i < count; ++i) keys[i] = rows[i].order;
    // descending set gives the block's own (ascending) order.
    SortRowsWithKeys(rows, keys, count, [descending](uint16_t a, uint16_t b) { return descending ? a > b : a < b; });
}

void SortRowsByName(BLKSTKPTR* rows, int count, bool descending) { SortByText(rows, count, descending, false); }
void SortRowsByCode(BLKSTKPTR* rows, int count, bool descending) { SortByText(rows, count, descending, true); }

// Returns false, with the rows untouched, for a field it has no local key for, so the caller can
// sort another way. True means the field was handled, even when there was nothing to move.
bool SortRowsByLocalField(BLKSTKPTR* rows, int count, bool descending, int field) {
    const bool known = (field >= 46 && field <= 53) || field == 57 || field == 63 || field == 74 ||
                       (field >= 76 && field <= 81);
    if (!known) return false;
    // Placed at the far end for the chosen direction, lowest when descending and highest when
    // ascending, so rows without a value go last either way.
    const float empty = descending ? -1e15f : 1e15f;
    QuoteFieldSources* src = g_sources;
    std::vector<float> keys(count);
    for (int i = 0; i < count; ++i) {
        const STKPTR s = RowStk(rows[i]);
        float key = empty;
        if ((field >= 46 && field <= 53) || field == 57) {
            const TMarketData* m = FindMarket(s.marketIndex);
            const FINANCEDATA* fin = m ? m->GetFinance(s.contractIndex) : nullptr;
            float vals[9] = {};
            // Relies on FINANCEDATA beginning with nine floats in field order: 46-53 map to 0-7
            // and 57 to 8. Changing the start of that record breaks the sort. With no finance
            // record the key is 0, not the empty key.
            if (fin) std::memcpy(vals, fin, sizeof vals);
            key = vals[field == 57 ? 8 : field - 46];
        } else if (field == 63) {
            double accrued = 0;
            if (src && src->GetBondData(s, accrued)) key = static_cast<float>(accrued);
        } else if (field == 74) {
            double v = 0;
            if (src && src->GetOptionValue(QuoteFieldSources::Intrinsic, s, v) && v > 0) key = static_cast<float>(v);
        } else if (field >= 76 && field <= 78) {
            PACKED_DATETIME d{};
            const auto which = field == 76 ? QuoteFieldSources::Expiry
                               : field == 77 ? QuoteFieldSources::ExerciseStart : QuoteFieldSources::ExerciseEnd;
            if (src && src->GetOptionDate(which, s, d) && IsValidPackedTime(&d)) key = static_cast<float>(DateNumber(d));
        } else if (field == 79) {
            int style = 0;
            if (src && src->GetExerciseStyle(s, style)) key = static_cast<float>(style);
        } else if (field == 80) {
            int ratio = 0;
            if (src && src->GetExerciseRatio(s, ratio) && ratio > 0) key = static_cast<float>(ratio);
        } else if (field == 81) {
            double strike = 0;
            if (src && src->GetOptionValue(QuoteFieldSources::Strike, s, strike) && std::isfinite(strike)) {
                const double whole = std::trunc(strike);
                if (whole > 0) key = static_cast<float>(whole);
            }
        }
        // A NaN compares false with everything and would leave the order around it undefined, so
        // it is sorted as an empty row.
        if (!std::isfinite(key)) key = empty;
        keys[i] = key;
    }
    if (count > 1)
        SortRowsWithKeys(rows, keys, count, [descending](float a, float b) { return descending ? a < b : a > b; });
    return true;
}

// The caller's keys array is reordered along with the rows, so it still matches them afterwards.
void ShakerSortRowsByKeys(BLKSTKPTR* rows, double* keys, int count, bool descending) {
    if (count < 2) return;
    Shaker(
        count, [&](int a, int b) { return descending ? keys[a] < keys[b] : keys[a] > keys[b]; },
        [&](int a, int b) {
            std::swap(rows[a], rows[b]);
            std::swap(keys[a], keys[b]);
        });
}

// Makes one compare-and-exchange sweep for each halved gap, 5, 2, 1 for ten rows, which moves
// far-off items quickly but need not finish the sort. The shaker sort at the end guarantees the
// order. Unlike that sort alone, the long jumps can change the order of rows with equal keys.
void SortRowsByKeys(BLKSTKPTR* rows, double* keys, int count, bool descending) {
    for (int g = count / 2; g > 0; g /= 2)
        for (int s = 0; s < g; ++s)
            for (int p = s + g; p < count; p += g) {
                const bool out = descending ? keys[p - g] < keys[p] : keys[p - g] > keys[p];
                if (out) {
                    std::swap(rows[p - g], rows[p]);
                    std::swap(keys[p - g], keys[p]);
                }
            }
    ShakerSortRowsByKeys(rows, keys, count, descending);
}

// Each pass walks from the end and carries the best remaining key up to position i, so after the
// given passes only that many leading entries are in final order. Keys 3, 9, 5 with one descending
// pass become 9, 3, 5.
void SelectTopContractsByKeys(STKPTR* contracts, double* keys, int n, int passes, bool descending) {
    for (int i = 0; i < passes && i < n; ++i)
        for (int j = n - 1; j >= i + 1; --j) {
            const bool out = descending ? keys[j] > keys[j - 1] : keys[j] < keys[j - 1];
            if (!out) continue;
            STKPTR t(contracts[j - 1]);
            contracts[j - 1].Assign(contracts[j]);
            contracts[j].Assign(t);
            std::swap(keys[j - 1], keys[j]);
        }
}

bool IsValidPackedTime(const PACKED_DATETIME* d) {
    if (!d) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned year = d->year, month = d->month, day = d->day;
    // Has to come before the table lookup, since month 0 or 13 would index outside kDays.
    if (month < 1 || month > 12 || day < 1) return false;
    unsigned length = static_cast<unsigned>(kDays[month - 1]);
    // 2000 and 2024 are leap years, 1900 is not.
    if (month == 2 && (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0))) length = 29;
    return day <= length && d->hour <= 23 && d->minute <= 59;
}

namespace {
// Returns the given contract unchanged when the block is missing or empty or does not hold it.
// Members match on market and contract index only; the category index in the result comes from the
// block's entry.
STKPTR StepInBlock(uint16_t blockId, const STKPTR& c, int step) {
    const BLOCK* b = FindBlockById(blockId);
    if (!b || b->memberCount == 0 || !b->members) return c;
    const int n = b->memberCount;
    for (int i = 0; i < n; ++i) {
        const BLKSTKPTR& m = b->members[i];
        if (m.marketIndex != c.marketIndex || m.contractIndex != c.contractIndex) continue;
        // Adding n keeps the index from going negative when stepping back from the first member:
        // in a block of five, (0 - 1 + 5) % 5 = 4, so both directions wrap around.
        const BLKSTKPTR& t = b->members[(i + step + n) % n];
        return STKPTR(static_cast<uint8_t>(t.marketIndex), t.categoryIndex, t.contractIndex);
    }
    return c;
}
}  // namespace

STKPTR NextContractInBlock(uint16_t blockId, const STKPTR& c) { return StepInBlock(blockId, c, 1); }
STKPTR PrevContractInBlock(uint16_t blockId, const STKPTR& c) { return StepInBlock(blockId, c, -1); }

// Compares raw stored numbers, so both must have the same scale. A value of zero gets the same
// colour as an unchanged one instead of counting as a fall.
uint32_t PriceColor(int32_t value, int32_t reference) {
    const int32_t v = V(value), r = V(reference);
    if (v == 0 || v == r) return SystemColorTable[20 - 1];
    return v > r ? SystemColorTable[21 - 1] : SystemColorTable[19 - 1];
}

int DrawCellText(win::HDC dc, const win::RECT& rect, const char* text, int horizontal, int vertical, bool stars) {
    win::RECT r{rect.left + 3, rect.top + 3, rect.right - 3, rect.bottom - 3};
    // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter, and
    // DT_SINGLELINE is needed for the vertical alignment flags to work.
    win::UINT format = win::DT_SINGLELINE | win::DT_NOPREFIX;
    format |= horizontal == 0 ? win::DT_CENTER : horizontal == 2 ? win::DT_RIGHT : win::DT_LEFT;
    format |= vertical == 0 ? win::DT_VCENTER : vertical == 2 ? win::DT_BOTTOM : win::DT_TOP;
    const char* shown = text ? text : "";
    win::SIZE size{};
    win::GetTextExtentPoint32A(dc, shown, static_cast<int>(std::strlen(shown)), &size);
    // A clipped number could pass for a different, shorter one, so text larger than the inset
    // rectangle is replaced whole.
    if (stars && (size.cx > r.right - r.left || size.cy > r.bottom - r.top)) shown = "***";
    return win::DrawTextA(dc, shown, -1, &r, format);
}

// Measures the three pieces first, then draws them side by side or not at all. Both texts must be
// non-null, because their lengths are taken unchecked.
void DrawTwoColorText(win::HDC dc, const win::RECT& rect, uint32_t colour1, uint32_t colour2, const char* text1,
                      const char* text2, int horizontal, int vertical) {
    const char* sep = " / ";
    win::SIZE s1{}, s2{}, ss{};
    const int n1 = static_cast<int>(std::strlen(text1)), n2 = static_cast<int>(std::strlen(text2));
    win::GetTextExtentPoint32A(dc, text1, n1, &s1);
    win::GetTextExtentPoint32A(dc, text2, n2, &s2);
    win::GetTextExtentPoint32A(dc, sep, 3, &ss);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const int total = s1.cx + s2.cx + ss.cx;
    // Leaves 3 pixels on each side. Pieces of 40, 12 and 40 total 92 and need a width of 98;
    // centred in 120 they start at 14. The height check uses the first text only.
    if (width >= total + 6 && height >= s1.cy + 6) {
        const int x = horizontal == 0 ? (width - total) / 2 : horizontal == 2 ? width - total - 3 : 3;
        const int y = vertical == 0 ? (height - s1.cy) / 2 : vertical == 2 ? height - s1.cy - 3 : 3;
        const win::COLORREF old = win::GetTextColor(dc);
        win::SetTextColor(dc, colour1);
        win::TextOutA(dc, rect.left + x, rect.top + y, text1, n1);
        win::SetTextColor(dc, SystemColorTable[47 - 1]);
        win::TextOutA(dc, rect.left + x + s1.cx, rect.top + y, sep, 3);
        win::SetTextColor(dc, colour2);
        win::TextOutA(dc, rect.left + x + s1.cx + ss.cx, rect.top + y, text2, n2);
        // The device context gets its previous text colour back, so later drawing by the caller is
        // not affected.
        win::SetTextColor(dc, old);
        return;
    }
    win::TextOutA(dc, rect.left + 2, rect.top + 2, "***", 3);
}

// ---- user blocks --------------------------------------------------------------------------------

namespace {
UserBlockChooser g_chooser;
ViewBroadcast g_broadcast;
}  // namespace

void SetUserBlockChooser(UserBlockChooser chooser) { g_chooser = std::move(chooser); }
void SetViewBroadcast(ViewBroadcast broadcast) { g_broadcast = std::move(broadcast); }

// Gives false when no chooser is set, the chooser returns a negative id or the block is not found.
// A contract already in the block is not added twice, but the broadcast still goes out and the
// result is true.
bool AddContractToUserBlock(win::HWND owner, const STKPTR& c) {
    if (!g_chooser) return false;
    const int id = g_chooser(owner);
    if (id < 0) return false;
    BLOCK* b = FindBlockById(static_cast<uint16_t>(id));
    if (!b) return false;
    bool member = false;
    for (unsigned i = 0; i < b->memberCount && !member; ++i)
        member = b->members[i].marketIndex == c.marketIndex && b->members[i].contractIndex == c.contractIndex;
    if (!member && b->members && b->memberCount < kMaxBlockMembers && ReserveBlockMembers(*b, b->memberCount + 1)) {
        // Taken only after ReserveBlockMembers has run, so the reference points into the member
        // array as that call left it.
        BLKSTKPTR& m = b->members[b->memberCount];
        std::memset(&m, 0, sizeof m);
        m.marketIndex = c.marketIndex;
        m.categoryIndex = c.categoryIndex;
        m.contractIndex = c.contractIndex;
        // Uses the count before it is raised: the sixth member gets order 5, its own index. The
        // count goes up only once the slot is filled, and the blocks are saved after that.
        m.order = b->memberCount;
        ++b->memberCount;
        SaveUserBlocks();
    }
    if (g_broadcast) g_broadcast(10, c, id);
    return true;
}
