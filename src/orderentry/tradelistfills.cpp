/*
 * Rebuilds the trade window's lists by clearing them and walking the session's stores. Each row
 * carries the index of its record, and later steps go back through it: FillTrades finds the first
 * trade of a merged row that way, and the stop refreshes find the position. The indexes hold only
 * while the store keeps its order, so a change there calls for a new fill before a stop refresh.
 * The export functions at the end work on plain texts and touch neither the lists nor the session.
 */
#include "orderentry/tradelistfills.h"

#include <cstdio>
#include <cstring>

#include "orderentry/tradeutil.h"
#include "plat/atomic_file.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "trade/stoporders.h"

namespace {

std::string TlfPrice3(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.3f", v);
    return TrimPriceText(std::string(b));
}

// A tiny loss such as -0.001 prints as -0.00, which the trimming turns into 0.
std::string TlfMoney(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", v);
    return TrimPriceText(std::string(b));
}

// strnlen stops at the field's size, so a field filled to its last byte without a terminating zero
// is not read past its end.
std::string TlfField(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }

}  // namespace

void TradeListFills::FillOrders() {
    TradeListRows& list = w_.List(kOrderList);
    list.Clear();
    for (int i = 0; i < s_.orders.GetSize(); ++i) {
        const CZorqOrderField& o = s_.orders[i];
        if (s_.ordersWorkingOnly && !IsOrderWorking(o)) continue;
        // InsertTop puts the last stored order first, while i stays the store index even when the
        // filter has skipped orders.
        list.InsertTop(i, s_.OrderCells(o));
    }
}

// Merges in one pass: a trade that matches a row's first trade is added to that row, any other
// opens a new row on top. In a mode other than 1 and 2 no row is searched, so each trade gets its
// own.
void TradeListFills::FillTrades() {
    TradeListRows& list = w_.List(kTradeList);
    list.Clear();
    const int mode = s_.tradeListMode;
    // The running volume and price of each merged row, by its first trade's index.
    std::map<int64_t, std::pair<int, double>> sums;
    for (int i = 0; i < s_.trades.GetSize(); ++i) {
        const Trade_Lite& t = s_.trades[i];
        int hit = -1;
        if (mode == 1 || mode == 2) {
            // From the last row up.
            for (int row = list.Count() - 1; row >= 0 && hit < 0; --row) {
                const int64_t d = static_cast<const TradeListRows&>(list).At(row).data;
                if (d < 0 || d >= s_.trades.GetSize()) continue;
                const Trade_Lite& o = s_.trades[static_cast<int>(d)];
                bool same;
                // Mode 1 matches by order reference and contract. The other branch compares the
                // shown texts of direction, offset and hedge flag, so codes that display alike
                // share a row.
                if (mode == 1)
                    same = GbkCompareNoCaseN(o.OrderRef, t.OrderRef, 13) == 0 &&
                           GbkCompareNoCaseN(o.InstrumentID, t.InstrumentID, 32) == 0;
                else
                    same = GbkCompareNoCaseN(o.InstrumentID, t.InstrumentID, 32) == 0 &&
                           std::strcmp(DirectionText(o.Direction), DirectionText(t.Direction)) == 0 &&
                           std::strcmp(OffsetText(o.Offset), OffsetText(t.Offset)) == 0 &&
                           std::strcmp(HedgeFlagShortName(o.HedgeFlag), HedgeFlagShortName(t.HedgeFlag)) == 0;
                if (same) hit = row;
            }
        }
        if (hit < 0) {
            list.InsertTop(i, s_.TradeCells(t));
            sums[i] = {t.Volume, t.Price};
            continue;
        }
        TradeListRows::Row& r = list.At(hit);
        // Keyed by the first trade's index, because row numbers shift with each InsertTop.
        auto& sum = sums[r.data];
        const int vol = sum.first + t.Volume;
        // Average weighted by volume: 2 lots at 3500 and 1 at 3503 give 10503 / 3 = 3501. A total
        // volume of 0 gives price 0 instead of a division by zero. The average is kept unrounded
        // in sums, so the rounding of the cell text does not build up.
        const double price = vol ? (sum.first * sum.second + t.Volume * t.Price) / vol : 0;
        sum = {vol, price};
        r.cells[4] = TlfPrice3(price);
        r.cells[5] = std::to_string(vol);
        r.cells[0] = TlfField(t.TradeTime, sizeof t.TradeTime);
    }
}

// Returns 0 when there is no price, and PositionCells then leaves the profits out. The raw price
// is an integer: 35000 with a scale of 10 is 3500.
double TradeListFills::QuotePrice(TradeHandle h) const {
    if (quotePrice) return quotePrice(h);
    const IDS* ids = q_.GetNameRecord(h);
    const REALDATA* real = q_.GetRealtimeRecord(h);
    if (!ids || !real || ids->priceScale == 0) return 0;
    int32_t raw = calc::ValueOrZero(real->lastPrice);
    if (raw == 0) raw = calc::ValueOrZero(real->prevSettlement);
    return raw == 0 ? 0 : static_cast<double>(raw) / ids->priceScale;
}

std::map<int, std::string> TradeListFills::PositionCells(const InvestorPosition_Lite& p) const {
    std::map<int, std::string> c;
    c[0] = TlfField(p.InstrumentID, sizeof p.InstrumentID);
    c[1] = p.PosiDirection == '2' ? "买　" : p.PosiDirection == '3' ? "　卖" : "";
    c[2] = p.Part == 0 ? "-" : p.Part == 2 ? "今仓" : "昨仓";
    c[3] = std::to_string(p.Volume);
    c[4] = std::to_string(p.Volume - p.FrozenVolume);
    const CContractInfo* rec = q_.GetTradeContract(p.Handle);
    // The multiplier comes from the contract record. Without that record, a volume above 0 and a
    // known direction, cells 5 to 8 are not set.
    const bool priced = rec && p.Volume > 0 && (p.PosiDirection == '2' || p.PosiDirection == '3');
    if (priced) {
        c[5] = TlfPrice3(p.OpenPrice);
        if (p.HoldingPrice != 0) c[6] = TlfPrice3(p.HoldingPrice);
        const double price = QuotePrice(p.Handle);
        if (price != 0) {
            const double sgn = p.PosiDirection == '2' ? 1 : -1;
            // Long 2 lots opened at 3500, with price 3510 and multiplier 10, give 10 * 2 * 10 =
            // 200; the same short position gives -200.
            c[7] = TlfMoney(sgn * (price - p.OpenPrice) * p.Volume * rec->Multiplier);
            if (p.HoldingPrice != 0) c[8] = TlfMoney(sgn * (price - p.HoldingPrice) * p.Volume * rec->Multiplier);
        }
    }
    if (const IDS* ids = q_.GetNameRecord(p.Handle)) StopCellTexts(p, ids->decimals, c[9], c[10]);
    c[11] = p.HedgeFlag == '1' ? "投机" : p.HedgeFlag == '2' ? "套利" : p.HedgeFlag == '3' ? "保值" : "";
    if (const IDS* ids = rec ? q_.GetNameRecord(p.Handle) : nullptr) c[12] = TlfField(ids->name, sizeof ids->name);
    return c;
}

void TradeListFills::StopCellTexts(const InvestorPosition_Lite& p, int decimals, std::string& stop,
                                   std::string& profit) {
    const StopSummaryResult s = StopSummary(p);
    char format[32], b[96];
    // Builds the format at run time: 2 decimals make %.2f/%i, so a stop at 3480 for 3 lots reads
    // 3480.00/3. The clamp keeps the precision between 0 and 9.
    std::snprintf(format, sizeof format, "%%.%df/%%i", decimals < 0 ? 0 : decimals > 9 ? 9 : decimals);
    stop.clear();
    profit.clear();
    if (s.stopVolume != 0) {
        std::snprintf(b, sizeof b, format, s.stopPrice, static_cast<int>(s.stopVolume));
        stop = b;
    }
    if (s.profitVolume != 0) {
        std::snprintf(b, sizeof b, format, s.profitPrice, static_cast<int>(s.profitVolume));
        profit = b;
    }
}

void TradeListFills::RefreshPositionStopCells(const InvestorPosition_Lite& position, int onlyRow, bool write) {
    TradeListRows& list = w_.List(kPositionList);
    for (int row = onlyRow < 0 ? 0 : onlyRow; row < list.Count() && (onlyRow < 0 || row == onlyRow); ++row) {
        const int64_t index = static_cast<const TradeListRows&>(list).At(row).data;
        if (index < 0 || index >= s_.positions.GetSize()) continue;
        const InvestorPosition_Lite& p = s_.positions[static_cast<int>(index)];
        // Part is not compared, so the today and yesterday rows of one position are both
        // rewritten.
        if (p.Handle.market != position.Handle.market || p.Handle.contract != position.Handle.contract ||
            p.PosiDirection != position.PosiDirection || p.HedgeFlag != position.HedgeFlag)
            continue;
        const IDS* ids = q_.GetNameRecord(p.Handle);
        std::string stop, profit;
        StopCellTexts(p, ids ? ids->decimals : 2, stop, profit);
        if (!write) continue;
        auto& cells = list.At(row).cells;
        cells[9] = stop;
        cells[10] = profit;
    }
}

void TradeListFills::RefreshAllStopCells() {
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        // Records sharing a stop list are refreshed by the first of them.
        bool seen = false;
        for (int k = 0; k < i && !seen; ++k) {
            const InvestorPosition_Lite& a = s_.positions[k];
            const InvestorPosition_Lite& b = s_.positions[i];
            seen = a.Handle.market == b.Handle.market && a.Handle.contract == b.Handle.contract &&
                   a.PosiDirection == b.PosiDirection && a.HedgeFlag == b.HedgeFlag;
        }
        if (!seen) RefreshPositionStopCells(s_.positions[i], -1, true);
    }
}

void TradeListFills::FillPositions(bool positionsView) {
    TradeListRows& list = w_.List(kPositionList);
    // Cleared before the view is tested, so switching to the other view leaves no old rows.
    list.Clear();
    if (!positionsView) return;
    for (int i = 0; i < s_.positions.GetSize(); ++i) list.Append(i, PositionCells(s_.positions[i]));
}

// ---- export -----------------------------------------------------------------------------------

namespace {
std::string TlfCsvCell(std::string t) {
    static const std::string kWideBlank = "　", kWideComma = "，";
    for (size_t at; (at = t.find(kWideBlank)) != std::string::npos;) t.erase(at, kWideBlank.size());
    for (size_t at = 0; (at = t.find(',', at)) != std::string::npos; at += kWideComma.size()) t.replace(at, 1, kWideComma);
    return t;
}
}  // namespace

std::string FormatListCsv(const std::vector<CsvColumn>& columns, const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0 && columns[i].width <= 0) continue;
        if (i > 0) out += ",";
        out += columns[i].caption;
    }
    out += "\r\n";
    for (const auto& row : rows) {
        out += row.empty() ? std::string() : row[0];
        for (size_t i = 1; i < columns.size(); ++i) {
            // The same width test as in the header keeps the cells under their captions; a row
            // with too few cells is filled up with empty ones.
            if (columns[i].width <= 0) continue;
            out += ",";
            out += TlfCsvCell(i < row.size() ? row[i] : std::string());
        }
        out += "\r\n";
    }
    return out;
}

std::string CsvFileName(const std::string& chosen) {
    // A chosen name of fills becomes fills.csv, while fills.csv stays as it is.
    return chosen.find(".csv") == std::string::npos ? chosen + ".csv" : chosen;
}

int SaveCsvText(const std::string& path, const std::string& text) {
    plat::AtomicWriter w(path.c_str());
    if (!w.ok()) return 1;
    return w.write(text) && w.commit() ? 0 : 2;
}
