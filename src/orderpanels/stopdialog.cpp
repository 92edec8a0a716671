/*
 * Edits the stop entries of one position on a private copy, `work`, and touches the shared list
 * only in Save. Open must succeed first: it records the code, direction and hedge flag by which
 * later calls find the position again, and copies its active entries. The Commit methods then
 * change one row at a time, while Fill adds blank entries until the rows cover the position's
 * volume. OnPositionChanged fits the copy to trades that happen meanwhile. A last price of 0 means
 * unknown and switches the price checks off.
 */
#include "orderpanels/stopdialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public/gbktext.h"
#include "public/packedtime.h"
#include "trade/traderapi.h"
#include "win/winapi.h"

namespace {

bool SdlgSameCode(const char* a, const std::string& b) {
    char field[32] = {};
    // The zero-filled buffer lets the comparison span 32 bytes without reading past a short code,
    // and copying one byte less keeps it terminated.
    std::strncpy(field, b.c_str(), sizeof field - 1);
    return GbkCompareNoCaseN(a, field, 32) == 0;
}

std::string SdlgFormat(double v, int decimals) {
    char fmt[16], b[64];
    // Builds the format first, so 3 decimals give "%.3f"; the clamp bounds the length of both
    // texts.
    std::snprintf(fmt, sizeof fmt, "%%.%if", std::clamp(decimals, 0, 10));
    std::snprintf(b, sizeof b, fmt, v);
    return b;
}

}  // namespace

const char* StopDialogWarningText(int number) {
    switch (number) {
        case 1: return "止损价必须低于该合约的最新价，请重新设置。  ";
        case 2: return "止损价必须高于该合约的最新价，请重新设置。  ";
        case 3: return "止盈价必须高于该合约的最新价，请重新设置。  ";
        case 4: return "止盈价必须低于该合约的最新价，请重新设置。  ";
        case 5: return "最新价为 0 时，浮动止损无效。  ";
        case 6: return "平仓成交导致持仓数量变化，最接近现价的止损止盈已被修改数量或删除。  ";
        case 8: return "开仓成交，已自动添加止损止盈设置。  ";
        // Number 7 has no text either, so a caller has to be ready for a null pointer.
        default: return nullptr;
    }
}

double StopDialogNumber(const std::string& text) {
    if (text.empty() || text.size() > 15) return 0;
    // atof reads the leading number and ignores what follows, so "12x" counts as 12. The result 0
    // is what the commits take as an unset price.
    const double v = std::atof(text.c_str());
    return std::isfinite(v) && IsStopPriceInRange(v) ? v : 0;
}

bool StopDialogModel::IsFor(const InvestorPosition_Lite& p) const {
    return p.PosiDirection == direction && p.HedgeFlag == hedge && SdlgSameCode(p.InstrumentID, code);
}

int StopDialogModel::PositionIndex() const {
    for (int i = 0; i < s_.positions.GetSize(); ++i)
        if (IsFor(s_.positions[i])) return i;
    return -1;
}

int StopDialogModel::PositionVolume() const {
    // Several records can belong to the same position, so their volumes are summed in 64 bits and
    // capped before the result is narrowed to int.
    int64_t v = 0;
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (p.Volume > 0 && IsFor(p)) v += p.Volume;
    }
    return static_cast<int>(std::min<int64_t>(v, kMaxStopVolume));
}

double StopDialogModel::Last() const {
    if (lastPrice) return lastPrice();
    const int i = PositionIndex();
    return i < 0 ? 0 : s_.LastPriceOf(s_.positions[i].Handle);
}

int StopDialogModel::TradeDay() const {
    if (tradeDate) return tradeDate();
    char day[64] = {};
    TraderApi& api = GetTraderApi();
    if (api.GetTradeDate) api.GetTradeDate(day);
    // The forced terminator bounds what atoi reads. If the library offers no GetTradeDate, the
    // buffer stays empty and the day is 0.
    day[63] = 0;
    return std::atoi(day);
}

int64_t StopDialogModel::TotalVolume() const {
    int64_t v = 0;
    for (const StopOrder& e : work) v += e.Volume;
    return v;
}

// keep is the index of one row that survives even when inactive, -1 for none. Rows behind a
// removed one move up, so row numbers taken before the call no longer hold.
void StopDialogModel::RemoveInactive(int keep) {
    std::vector<StopOrder> kept;
    for (size_t i = 0; i < work.size(); ++i)
        if (IsActiveStop(work[i]) || static_cast<int>(i) == keep) kept.push_back(work[i]);
    work.swap(kept);
}

bool StopDialogModel::Open(int index) {
    if (index < 0 || index >= s_.positions.GetSize()) return false;
    const InvestorPosition_Lite& p = s_.positions[index];
    // The checks come before any member is changed, so a refused record leaves the model as it
    // was.
    if (p.Volume <= 0 || (p.PosiDirection != '2' && p.PosiDirection != '3')) return false;
    code = FieldText(p.InstrumentID);
    direction = p.PosiDirection;
    hedge = p.HedgeFlag;
    work.clear();
    // Entries are copied by value, which is what lets the dialog be closed without saving and
    // leave the shared list alone.
    if (p.Stops)
        for (const StopOrder& e : p.Stops->entries)
            if (IsActiveStop(e)) work.push_back(e);
    unitMode = 0;
    Fill(true);
    return true;
}

std::string StopDialogModel::Title(const char* hedgeName) const {
    char b[160];
    std::snprintf(b, sizeof b, "为 %s （%s,%s）设置止损止盈。", code.c_str(), direction == '2' ? "买入" : "卖出",
                  hedgeName ? hedgeName : "");
    return b;
}

// Position 10 with entries of 4 leaves 6 uncovered: one blank of 6 in mode 0, six of 1 in mode 1,
// and blanks of 4 and 2 in mode 2 with a default of 4. When the rows already reach the position's
// volume nothing is added, and an excess is not cut here.
void StopDialogModel::Fill(bool sender) {
    if (sender) RemoveInactive(-1);
    int64_t u = int64_t{PositionVolume()} - TotalVolume();
    // Stored in the member, so the first uncovered volume remains the default quantity for later
    // fills.
    if (defaultClose <= 0 && u > 0) defaultClose = static_cast<int>(u);
    const int at = PositionIndex();
    const uint32_t t = StopEntryTime(at >= 0 ? s_.positions[at].Handle : TradeHandle{255, 255, 0xFFFF});
    const int day = stopExpiredDefault == 1 ? TradeDay() : 0;
    while (u > 0) {
        // The lower bound of 1 keeps the loop moving; a unit of 0 would never reduce u.
        int64_t unit = unitMode == 1 ? 1 : unitMode == 2 ? std::max(1, defaultClose) : u;
        unit = std::min(unit, u);
        StopOrder n{};
        n.Time = t;
        n.Volume = static_cast<int32_t>(unit);
        n.ExpiryDay = day;
        work.push_back(n);
        u -= unit;
    }
}

// Values up to 0.0001 count as unset and show as an empty cell, the same threshold the commits
// use.
std::string StopDialogModel::PriceText(double v) const { return v > 0.0001 ? SdlgFormat(v, decimals) : std::string(); }

std::vector<StopDialogModel::Row> StopDialogModel::Rows() const {
    std::vector<Row> rows;
    for (const StopOrder& e : work) {
        Row r;
        const CTime32 t = CTime32::FromValue(e.Time);
        char b[64];
        std::snprintf(b, sizeof b, "%u-%02u-%02u %02u:%02u", static_cast<unsigned>(t.FullYear()),
                      static_cast<unsigned>(t.month), static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour),
                      static_cast<unsigned>(t.minute));
        r[0] = b;
        r[1] = std::to_string(e.Volume);
        r[2] = PriceText(e.StopPrice);
        // A trailing step means something only together with a stop price, so without one the cell
        // stays empty.
        r[3] = HasStop(e) ? PriceText(e.TrailingStep) : std::string();
        r[4] = PriceText(e.ProfitPrice);
        r[5] = e.ExpiryDay != 0 ? "当日" : "永久";
        rows.push_back(r);
    }
    return rows;
}

// Only rows with a price take up volume, since blank ones are regenerated by Fill. With position
// 10 and priced rows of 3 and 4, the row of 3 may grow to 3 + 10 - 7 = 6, and a blank row may take
// 3.
int StopDialogModel::VolumeMax(int row) const {
    if (row < 0 || row >= static_cast<int>(work.size())) return 0;
    int64_t priced = 0;
    for (const StopOrder& e : work)
        if (HasStop(e) || HasProfit(e)) priced += e.Volume;
    const StopOrder& e = work[static_cast<size_t>(row)];
    const int64_t own = (HasStop(e) || HasProfit(e)) ? e.Volume : 0;
    return static_cast<int>(std::clamp<int64_t>(own + PositionVolume() - priced, 0, kMaxStopVolume));
}

std::string StopDialogModel::CommitVolume(int row, const std::string& text) {
    if (row < 0 || row >= static_cast<int>(work.size())) return text;
    // Saturating parse: digits beyond the largest entry volume do not overflow.
    int64_t v = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const bool neg = i < text.size() && text[i] == '-';
    if (neg || (i < text.size() && text[i] == '+')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (text[i] - '0'), kMaxStopVolume);
    if (neg) v = -v;
    work[static_cast<size_t>(row)].Volume = static_cast<int32_t>(v);
    // The edited row may still have no price and would be dropped as inactive, so it is protected
    // while its volume is positive. That is also why Fill runs without a sender. In mode 0, typing
    // 4 into a single blank of 10 leaves rows of 4 and 6. The edited row can move when blanks
    // ahead of it go.
    RemoveInactive(v > 0 ? row : -1);
    Fill(false);
    return text;
}

std::string StopDialogModel::CommitStop(int row, const std::string& text) {
    if (row < 0 || row >= static_cast<int>(work.size())) return text;
    StopOrder& e = work[static_cast<size_t>(row)];
    const double s = StopDialogNumber(text);
    const double l = Last();
    if (s > 0.0001 && l != 0) {
        // A stop equal to the last price is refused as well. For a long position at 3500, 3499 is
        // accepted, while 3500 raises warning 1 and clears the stop the row had.
        const bool wrong = direction == '2' ? s >= l : s <= l;
        if (wrong) {
            if (warn) warn(direction == '2' ? 1 : 2);
            e.StopPrice = 0;
            return std::string();
        }
    }
    // Unreadable text arrives here as 0 and removes the stop; the cell then shows nothing.
    e.StopPrice = s;
    return s > 0.0001 ? text : std::string();
}

std::string StopDialogModel::CommitTrail(int row, const std::string& text) {
    if (row < 0 || row >= static_cast<int>(work.size())) return text;
    StopOrder& e = work[static_cast<size_t>(row)];
    const double t = StopDialogNumber(text);
    if (t > 0.0001) {
        const double l = Last();
        // The step is measured from a reference price, which is taken from the last price at this
        // moment, so without a quote there is nothing to start from.
        if (l == 0) {
            if (warn) warn(5);
            e.TrailingStep = 0;
            return std::string();
        }
        e.ReferencePrice = l;
        e.TrailingStep = t;
        return text;
    }
    e.TrailingStep = t;
    return text;
}

std::string StopDialogModel::CommitProfit(int row, const std::string& text) {
    if (row < 0 || row >= static_cast<int>(work.size())) return text;
    StopOrder& e = work[static_cast<size_t>(row)];
    const double p = StopDialogNumber(text);
    const double l = Last();
    if (p > 0.0001 && l != 0) {
        // The mirror of the stop check: a long position at 3500 needs a profit price above 3500, a
        // short one below it.
        const bool wrong = direction == '2' ? p <= l : p >= l;
        if (wrong) {
            if (warn) warn(direction == '2' ? 3 : 4);
            e.ProfitPrice = 0;
            return std::string();
        }
    }
    e.ProfitPrice = p;
    return p > 0.0001 ? text : std::string();
}

std::string StopDialogModel::CommitValidity(int row, int item) {
    if (row < 0 || row >= static_cast<int>(work.size())) return std::string();
    StopOrder& e = work[static_cast<size_t>(row)];
    // ExpiryDay holds the trading day itself, and 0 marks an entry without expiry.
    e.ExpiryDay = item == 1 ? TradeDay() : 0;
    return item == 1 ? "当日" : "永久";
}

std::string StopDialogModel::Step(const std::string& text, int d, bool trail) const {
    const double t = tick > 0 ? tick : 1;
    double x = StopDialogNumber(text);
    if (!trail && x < 0.01) {
        const double l = Last();
        // An empty price editor starts one tick on the far side of the last price, so the first
        // step in either direction lands exactly on it. A trailing step starts from its own number
        // instead.
        x = l == 0 ? 0 : (d > 0 ? l - t : l + t);
    }
    // Counts whole ticks after the move: with tick 0.2, 3500.1 stepped up is 17501.5 ticks, cut to
    // 17501, which gives 3500.2. The small addition keeps a quotient just below a whole number
    // from losing a tick.
    x = std::trunc((x + d * t) / t + 0.000001) * t;
    return SdlgFormat(x + 0.00001, decimals);
}

bool StopDialogModel::Save() {
    // Blank rows exist only for editing and must not reach the checks or the shared list.
    RemoveInactive(-1);
    const double l = Last();
    bool wrong = false;
    const bool lng = direction == '2';
    if (l != 0) {
        // The prices were checked when typed, but the market may have moved since, so they are
        // compared again with the current last price.
        for (StopOrder& e : work) {
            if (lng) {
                if ((HasStop(e) && l <= e.StopPrice) || (HasProfit(e) && l >= e.ProfitPrice)) wrong = true;
            } else {
                if ((HasStop(e) && l >= e.StopPrice) || (HasProfit(e) && l <= e.ProfitPrice)) wrong = true;
            }
            if (e.TrailingStep > 0.0001) {
                // Trailing restarts from the price at the time of saving; a step left without a
                // stop is dropped.
                if (HasStop(e)) e.ReferencePrice = l;
                else e.TrailingStep = 0;
            }
        }
    }
    if (wrong) {
        const char* text = lng ? "止损止盈设置有误：\n\n止损价必须低于该合约的最新价，止盈价必须高于该合约的最新价。  "
                               : "止损止盈设置有误：\n\n止损价必须高于该合约的最新价，止盈价必须低于该合约的最新价。  ";
        if (box) box(text, "警告", win::MB_ICONWARNING | win::MB_TOPMOST);
        return false;
    }
    // Nothing shared has been changed up to here, so both a refused check and a vanished position
    // leave the stored stops as they were.
    const int index = PositionIndex();
    if (index < 0) return false;
    InvestorPosition_Lite& p = s_.positions[index];
    if (!p.Stops) {
        p.Stops = new StopOrderPointer();
        // Records of the same position share one list. Each further record that has none gets the
        // new one along with a reference of its own.
        for (int i = 0; i < s_.positions.GetSize(); ++i)
            if (i != index && IsFor(s_.positions[i]) && !s_.positions[i].Stops) {
                s_.positions[i].Stops = p.Stops;
                p.Stops->AddRef();
            }
    }
    // The entries are replaced inside the existing object, so the other records holding this
    // pointer see the new list too.
    p.Stops->entries.clear();
    for (const StopOrder& e : work)
        if (IsActiveStop(e)) p.Stops->entries.push_back(e);
    work.clear();
    s_.WriteJournal(3009, "1|");
    // Sorting and trimming come before saving, so the list is in its final order and size when
    // SaveStopOrders is called.
    p.Stops->Sort(p.PosiDirection);
    s_.TrimStops(index);
    s_.SaveStopOrders(index, true);
    return true;
}

bool StopDialogModel::DeleteAll() {
    // Without a box callback the question counts as declined. On yes only the working copy is
    // emptied and refilled with blanks; the stored stops change at the next Save.
    if (!box || box("删除所有的止损止盈设置？  ", "确认", win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST) != win::IDYES)
        return false;
    work.clear();
    Fill(false);
    return true;
}

StopDialogChange StopDialogModel::OnPositionChanged(const InvestorPosition_Lite& record, const StopOrder* entry) {
    if (!IsFor(record)) return StopDialogChange::kNotOurs;
    const int vp = PositionVolume();
    // TrimTo works on a temporary list, and `work` takes over the result only when something was
    // cut.
    StopOrderPointer list;
    list.entries = work;
    const bool cut = list.TrimTo(vp);
    if (cut) {
        work = list.entries;
        if (work.empty() || vp <= 0) return StopDialogChange::kClose;
        Fill(true);
        if (warn) warn(6);
        return StopDialogChange::kWarning6;
    }
    if (vp <= 0) return StopDialogChange::kClose;
    // Nothing was cut, yet the rows exceed the position, so the blanks are rebuilt. Were a priced
    // 5 and a blank 5 left on a position of 7, the blank would shrink to 2 in mode 0.
    if (vp < TotalVolume()) {
        Fill(true);
        return StopDialogChange::kRefilled;
    }
    if (entry && entry->Volume > 0) {
        list.AddStop(entry->Volume, entry->StopPrice, entry->TrailingStep, entry->ProfitPrice, entry->ReferencePrice,
                     entry->ExpiryDay != 0 ? 1 : 0, Last(), entry->ExpiryDay, entry->Time);
        // The attached entry is merged first, then the list is sorted and trimmed to the position,
        // and only then do blanks fill what is still uncovered.
        list.Sort(direction);
        list.TrimTo(vp);
        work = list.entries;
        Fill(true);
        if (warn) warn(8);
        return StopDialogChange::kWarning8;
    }
    // The rows stay as they are; only the result of VolumeMax can differ.
    return StopDialogChange::kVolumeMax;
}
