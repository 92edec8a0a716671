/*
 * Books one trade into the position store and brings the position list, stop lists and open stop
 * dialog in line with it. UpdatePositionOnTrade looks for the record the trade fits, then averages
 * an opening into it, cuts it for a close, or adds a record when an opening finds none. Openings
 * pass through AttachStops, which prefers the levels saved under the order reference to the
 * contract's automatic defaults. Store index and list row are used as the same number, so work on
 * a record must finish before the store is sorted or the record removed. LoadAutoStopDefaults
 * separately fills the contract table and journals the settings.
 */
#include "orderentry/positionupdate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "network/login.h"
#include "orderentry/tradeutil.h"
#include "plat/atomic_file.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "trade/stoporders.h"
#include "win/winapi.h"

namespace {

constexpr uint8_t kConsign = 11;

bool SameCode(const char* a, const char* b) { return GbkCompareNoCaseN(a, b, 32) == 0; }

// The code is looked up in one ext-name market after another and the first hit wins. With no hit
// the result is 255/255/0xFFFF rather than an error, and the position is still stored.
TradeHandle QuoteHandleOf(const char* code) {
    for (unsigned n = 0; n < GetExtNameMarketCount(); ++n) {
        IDS* ids = FindContractByMappedCode(code, GetExtNameMarket(n));
        if (ids) {
            STKPTR s(ids);
            return TradeHandle{s.marketIndex, s.categoryIndex, s.contractIndex};
        }
    }
    return TradeHandle{255, 255, 0xFFFF};
}

bool PositionupdateSameHandle(TradeHandle a, TradeHandle b) {
    return a.market == b.market && a.category == b.category && a.contract == b.contract;
}

// Whether a position record of `kind` fits the trade, and whether the trade opens it.
bool Fits(const InvestorPosition_Lite& p, const Trade_Lite& t, bool& opening) {
    // An opening buy ('0') builds a long '2', an opening sell a short '3'. A close works on the
    // opposite side: a closing buy reduces a short, a closing sell a long.
    const char want = t.Offset == '0' ? (t.Direction == '0' ? '2' : '3') : (t.Direction == '0' ? '3' : '2');
    if (p.PosiDirection != want) return false;
    opening = t.Offset == '0';
    // Part 0 holds an unsplit position, 1 yesterday's lots, 2 today's. Openings go to 0 or 2,
    // offset '1' closes from 0 or 1, and offset '3' from 2; other offsets fit no record.
    if (t.Offset == '0') return p.Part == 0 || p.Part == 2;
    if (t.Offset == '1') return p.Part == 0 || p.Part == 1;
    if (t.Offset == '3') return p.Part == 2;
    return false;
}

std::string PositionupdateMoney(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return TrimPriceText(std::string(buf));
}

std::string Price3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return TrimPriceText(std::string(buf));
}

// A product key ending in this word counts as an option, and JournalAutoStopDefaults then reads
// its values as prices instead of ticks.
bool EndsWithOption(const std::string& key) {
    static const std::string tail = "期权";
    return key.size() >= tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

PositionTradeUpdater::PositionTradeUpdater(TradeSession& session, TradeHooks& hooks, TradeWindowFacade& window,
                                           std::function<uint8_t()> rights)
    : s_(session), hooks_(hooks), window_(window), rights_(std::move(rights)) {
    if (!rights_) rights_ = [] { return UserRightsByte(); };
    // The lambda keeps `this`, so it may be called only while this updater lives. The member is
    // public and tested before use: when emptied, a contract counts as no option.
    isOption = [this](const CContractInfo& c) { return hooks_.IsOptionContract(c); };
}

// The file sits beside the account's Consign.ini: the path is kept up to its last backslash and
// the name replaced. Without a backslash only the bare file name remains.
std::string PositionTradeUpdater::ScriptOrderPath() const {
    std::string consign = s_.AccountConsignPath();
    const size_t cut = consign.find_last_of('\\');
    return (cut == std::string::npos ? std::string() : consign.substr(0, cut + 1)) + "scriptorder.ini";
}

// A value of 0 or more in stopExpiredDefault wins; until then the setting is read on each call,
// with 1 when it is missing. AttachStops copies an expiry day only for validity 1.
int PositionTradeUpdater::StopValidity() const {
    if (stopExpiredDefault >= 0) return stopExpiredDefault;
    return ConfigureMgr::GetInstance()->GetInt(kConsign, "Script", "StopExpiredDefault", 1);
}

// The saved text is "stop,trail,profit": "3500.000,5.000,0.000" gives stop 3500, trail 5, profit 0
// and true. Fewer than two commas, or neither a stop nor a profit above 0.0001, gives false, so a
// trailing step alone is no preset.
bool PositionTradeUpdater::ReadPresetLevels(const char* orderRef, double& stop, double& trail,
                                            double& profit) const {
    stop = trail = profit = 0;
    if (!orderRef || !*orderRef) return false;
    char value[257] = {};
    win::GetPrivateProfileStringA("Order", orderRef, "", value, 256, ScriptOrderPath().c_str());
    const char* c1 = std::strchr(value, ',');
    const char* c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
    if (!c2) return false;
    stop = std::atof(value);
    trail = std::atof(c1 + 1);
    profit = std::atof(c2 + 1);
    return stop > 0.0001 || profit > 0.0001;
}

bool PositionTradeUpdater::WritePresetLevels(const std::string& path, const char* orderRef, double stop,
                                             double trail, double profit) {
    // The whole file is rebuilt and replaced at once, so a failed write leaves the old one.
    char value[128];
    std::snprintf(value, sizeof value, "%.3f,%.3f,%.3f", stop, trail, profit);
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<char> keys(65536);
    const win::DWORD n = win::GetPrivateProfileStringA("Order", nullptr, "", keys.data(),
                                                       static_cast<win::DWORD>(keys.size()), path.c_str());
    // With a null key name the call returns the section's key names, each ended by a zero byte and
    // the list by an empty name, hence the step of strlen + 1.
    for (const char* k = keys.data(); k < keys.data() + n && *k; k += std::strlen(k) + 1) {
        // The old entry of this reference is left out because the new one is appended after the
        // loop; otherwise the section would hold the key twice.
        if (GbkCompareNoCaseN(k, orderRef, 64) == 0) continue;
        char v[257] = {};
        win::GetPrivateProfileStringA("Order", k, "", v, 256, path.c_str());
        entries.emplace_back(k, v);
    }
    entries.emplace_back(orderRef, value);
    std::string text = "[Order]\r\n";
    for (const auto& e : entries) text += e.first + "=" + e.second + "\r\n";
    return plat::AtomicWriteFile(path.c_str(), text);
}

// Chooses the preset levels first, then the automatic stop (with the automatic profit if set),
// then the automatic profit alone; with none of these it returns false and adds nothing. The
// result is also true when the list already had entries and gained none, so that the caller still
// sorts and cuts it for the changed volume.
bool PositionTradeUpdater::AttachStops(int index, const Trade_Lite& t, const CContractInfo& c, bool hasPreset,
                                       double stop, double trail, double profit) {
    const double p = t.Price;
    double reference = p;
    // Emptied first, so an early return leaves volume 0 and NoticeDialog passes no entry.
    attached_ = StopOrder{};
    if (hasPreset) {
        s_.WriteJournal(3009, "0|条件单");
        const double st = stop > 0.0001 ? stop : 0;
        // A trailing step only moves a stop, so it is dropped when there is none: 0, 5, 3600
        // becomes stop 0, trail 0, profit 3600.
        const double tr = stop > 0.0001 && trail > 0.0001 ? trail : 0;
        const double pr = profit > 0.0001 ? profit : 0;
        stop = st, trail = tr, profit = pr;
    } else {
        // This right guards the automatic defaults only; preset levels were taken in the branch
        // above without it.
        if (!(rights_() & 4)) return false;
        const bool option = isOption ? isOption(c) : false;
        const char side = t.Direction == '0' ? '0' : '1';
        if (HasAutoStop(side, c, option)) {
            s_.WriteJournal(3009, "0|自动");
            stop = AutoStopPrice(side, p, c, option);
            // The setting counts ticks and becomes a price distance: 5 ticks of 0.2 give a step of
            // 1.0.
            trail = (side == '0' ? c.BuyAutoValue : c.SellAutoValue) * c.PriceTick;
            profit = HasAutoProfit(side, c, option) ? AutoProfitPrice(side, p, c, option) : 0;
        } else if (HasAutoProfit(side, c, option)) {
            s_.WriteJournal(3009, "0|自动");
            profit = AutoProfitPrice(side, p, c, option);
            stop = trail = reference = 0;
        } else {
            return false;
        }
    }
    // Must be counted before the entry is added, because the return value compares the list's size
    // with it. A missing list counts as 0.
    const int before = s_.positions[index].Stops ? static_cast<int>(s_.positions[index].Stops->entries.size()) : 0;
    s_.PositionAddStop(index, t.Volume, stop, trail, profit, reference, StopValidity());
    if (t.Volume > 0 && (stop > 0.0001 || profit > 0.0001)) {
        attached_.Volume = t.Volume;
        attached_.StopPrice = stop;
        attached_.TrailingStep = trail;
        attached_.ProfitPrice = profit;
        attached_.ReferencePrice = reference;
        // The expiry day is read from the last entry before the caller sorts the list, as sorting
        // may put another entry at the end.
        if (StopValidity() == 1 && s_.positions[index].Stops && !s_.positions[index].Stops->entries.empty())
            attached_.ExpiryDay = s_.positions[index].Stops->entries.back().ExpiryDay;
    }
    const StopOrderPointer* list = s_.positions[index].Stops;
    return list && (static_cast<int>(list->entries.size()) != before || before > 0);
}

// The callback gets a copy of the record, so changes to the store during the call do not pull it
// away. The entry pointer refers to attached_, whose content lasts until the next AttachStops.
void PositionTradeUpdater::NoticeDialog(int index, bool withEntry) {
    if (!stopDialogNotice || index < 0 || index >= s_.positions.GetSize()) return;
    const InvestorPosition_Lite record = s_.positions[index];
    stopDialogNotice(record, withEntry && attached_.Volume > 0 ? &attached_ : nullptr);
}

// Relies on row and store index being the same. An index outside the list is skipped without a
// word.
void PositionTradeUpdater::RewriteRow(int index) {
    TradeListRows& rows = window_.List(kPositionList);
    if (index < 0 || index >= rows.Count()) return;
    const InvestorPosition_Lite& p = s_.positions[index];
    auto& cells = rows.At(index).cells;
    cells[3] = std::to_string(p.Volume);
    cells[4] = std::to_string(p.Volume - p.FrozenVolume);
    if (p.Volume > 0) {
        cells[5] = Price3(p.OpenPrice);
        cells[6] = p.HoldingPrice == 0 ? std::string() : Price3(p.HoldingPrice);
        // The profits at the last price, at the previous close before the first trade.
        const double ref = s_.ReferencePriceOf(p.Handle);
        const CContractInfo* c = s_.FindTradeContract(p.InstrumentID);
        if (ref == 0 || !c) {
            cells[7].clear();
            cells[8].clear();
        } else {
            const double sgn = p.PosiDirection == '2' ? 1 : -1;
            // Example: a short of 2 lots opened at 3500, now at 3490 with multiplier 10, gives -1
            // * (3490 - 3500) * 2 * 10 = 200.
            cells[7] = PositionupdateMoney(sgn * (ref - p.OpenPrice) * p.Volume * c->Multiplier);
            cells[8] = p.HoldingPrice == 0 ? std::string()
                                           : PositionupdateMoney(sgn * (ref - p.HoldingPrice) * p.Volume * c->Multiplier);
        }
    } else {
        for (int id = 5; id <= 8; ++id) cells[id].clear();
    }
}

// Orders by code without regard to case, then direction, then part. Each record is written back
// exactly once, so the Stops pointers still match their reference counts, but indexes taken before
// the call no longer hold.
void PositionTradeUpdater::SortStore() {
    const int n = s_.positions.GetSize();
    std::vector<InvestorPosition_Lite> all;
    for (int i = 0; i < n; ++i) all.push_back(s_.positions[i]);
    std::stable_sort(all.begin(), all.end(), [](const InvestorPosition_Lite& a, const InvestorPosition_Lite& b) {
        const int c = GbkCompareNoCaseN(a.InstrumentID, b.InstrumentID, 32);
        if (c != 0) return c < 0;
        if (a.PosiDirection != b.PosiDirection) return a.PosiDirection < b.PosiDirection;
        return a.Part < b.Part;
    });
    for (int i = 0; i < n; ++i) s_.positions[i] = all[static_cast<size_t>(i)];
}

void PositionTradeUpdater::UpdatePositionOnTrade(const Trade_Lite& t) {
    const CContractInfo* c = s_.FindTradeContract(t.InstrumentID);
    if (!c || t.Volume <= 0) return;
    const CContractInfo contract = *c;
    const bool split = s_.NeedsCloseToday(contract);
    double pStop = 0, pTrail = 0, pProfit = 0;
    char ref[14] = {};
    std::memcpy(ref, t.OrderRef, sizeof t.OrderRef);
    const bool preset = ReadPresetLevels(ref, pStop, pTrail, pProfit);

    int found = -1;
    bool opening = false;
    // The search ends at the first fit, so `opening` speaks for the found record. Without a fit it
    // is not used; the last branch tests the trade's own offset.
    for (int i = 0; i < s_.positions.GetSize() && found < 0; ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (SameCode(p.InstrumentID, t.InstrumentID) && p.HedgeFlag == t.HedgeFlag && Fits(p, t, opening)) found = i;
    }
    bool removedOrAdded = false;
    const int v = t.Volume;
    const double price = t.Price;
    if (found >= 0 && opening) {
        InvestorPosition_Lite& p = s_.positions[found];
        const int V = p.Volume;
        // Average weighted by volume: 2 lots at 3500 and 1 at 3530 give (7000 + 3530) / 3 = 3510.
        p.OpenPrice = (V * p.OpenPrice + v * price) / (V + v);
        p.HoldingPrice = (V * p.HoldingPrice + v * price) / (V + v);
        p.Volume = V + v;
        const bool attached = AttachStops(found, t, contract, preset, pStop, pTrail, pProfit);
        if (attached) {
            InvestorPosition_Lite& q = s_.positions[found];
            if (q.Stops) q.Stops->Sort(q.PosiDirection);
            s_.TrimStops(found);
            s_.QueueStopOrders(found, true);
        }
        NoticeDialog(found, attached);
    } else if (found >= 0) {
        InvestorPosition_Lite& p = s_.positions[found];
        p.Volume -= v;
        const int V = p.Volume;
        if (V > 0) {
            if (p.Part == 1) {
                // Yesterday's lots cannot be priced from today's trades, so the prices stay and
                // the record is only flagged in Requery.
                p.Requery = 1;
            } else if (p.Part == 2) {
                int vol = 0;
                double avg = 0;
                // Today's part takes the average SumTodayTrades returns for the V lots left. If it
                // finds no volume, both prices become 0.
                s_.SumTodayTrades(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 1, V, vol, avg);
                p.OpenPrice = p.HoldingPrice = vol > 0 ? avg : 0;
            } else {
                int F = 0;
                double a = 0;
                s_.SumTodayTrades(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 0, V, F, a);
                F = std::min(F, V);
                // F lots are priced from today's trades, capped at V, and the rest at the older
                // price: with V = 5, F = 2, older 3500 and today 3530, (3 * 3500 + 2 * 3530) / 5 =
                // 3512.
                p.OpenPrice = ((V - F) * p.OlderOpenPrice + F * a) / V;
                p.HoldingPrice = ((V - F) * p.OlderHoldingPrice + F * a) / V;
                if (F < V) p.Requery = 1;
            }
            if (s_.TrimStops(found)) s_.QueueStopOrders(found, true);
            NoticeDialog(found, false);
        } else {
            // Counted before the list is released, since QueueStopOrders is told below whether the
            // record had stops.
            const int n = p.Stops ? static_cast<int>(p.Stops->entries.size()) : 0;
            if (p.Stops) {
                // Release answers true for the last holder, which must then delete the list
                // itself.
                if (p.Stops->Release()) {
                    delete p.Stops;
                    p.Stops = nullptr;
                } else {
                    // Others still share the list: cut it to what they hold.
                    p.Volume = 0;
                    s_.TrimStops(found);
                }
            }
            p.Volume = 0;
            // The dialog notice and the queueing both need the record still at `found`, so the
            // removal comes after them.
            NoticeDialog(found, false);
            s_.QueueStopOrders(found, n > 0);
            s_.positions.RemoveAt(found, 1);
            if (found < window_.List(kPositionList).Count()) window_.List(kPositionList).Delete(found);
            removedOrAdded = true;
            // The next record has moved into this index; -1 keeps the row rewrite below away from
            // it.
            found = -1;
        }
    } else if (t.Offset == '0') {
        // Only an opening starts a record. A close that fits none changes no position and goes
        // straight to the broadcast.
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, 32, t.InstrumentID);
        p.PosiDirection = t.Direction == '0' ? '2' : '3';
        p.HedgeFlag = t.HedgeFlag;
        p.Part = split ? 2 : 0;
        p.Volume = v;
        p.OpenPrice = p.HoldingPrice = p.OlderOpenPrice = p.OlderHoldingPrice = price;
        p.Handle = QuoteHandleOf(t.InstrumentID);
        // Records of the same contract, direction and hedge flag share one stop list, so today's
        // part joins the list of yesterday's. AddRef matches the Release made when a record is
        // closed out.
        for (int i = 0; i < s_.positions.GetSize(); ++i) {
            InvestorPosition_Lite& o = s_.positions[i];
            if (o.Stops && o.PosiDirection == p.PosiDirection && o.HedgeFlag == p.HedgeFlag &&
                PositionupdateSameHandle(o.Handle, p.Handle)) {
                p.Stops = o.Stops;
                p.Stops->AddRef();
                break;
            }
        }
        const int at = s_.positions.Add(p);
        if (at >= 0) {
            const bool attached = AttachStops(at, t, contract, preset, pStop, pTrail, pProfit);
            // A list taken over from another record is sorted and cut again even when this trade
            // attached nothing, because the volume behind it has grown.
            if (attached || s_.positions[at].Stops) {
                InvestorPosition_Lite& q = s_.positions[at];
                if (q.Stops) {
                    q.Stops->Sort(q.PosiDirection);
                    s_.TrimStops(at);
                    s_.QueueStopOrders(at, true);
                    NoticeDialog(at, attached);
                }
            }
            // Sorting moves the new record, so `at` must not be used after this point.
            SortStore();
            removedOrAdded = true;
        }
    }
    // Only a record changed in place gets its row rewritten here; additions and removals are
    // followed up below.
    if (found >= 0) {
        RewriteRow(found);
        if (refreshStopCells) refreshStopCells(found);
    }
    hooks_.BroadcastPositionChange(contract.Handle);
    if (removedOrAdded) {
        hooks_.XPPushRadioButton1Click();
        hooks_.UpdatePushSubscription(1);
    }
    hooks_.XPPushRadioButton5Click();
}

void PositionTradeUpdater::LoadAutoStopDefaults() {
    for (int i = 0; s_.contracts && i < s_.contractCount; ++i) {
        CContractInfo& c = s_.contracts[i];
        s_.ApplyAutoStopSetting(c, isOption ? isOption(c) : false);
    }
    JournalAutoStopDefaults();
}

void PositionTradeUpdater::JournalAutoStopDefaults() {
    std::set<std::string> keys;
    // Many contracts belong to one product; the set leaves each product key once, in sorted order.
    for (int i = 0; s_.contracts && i < s_.contractCount; ++i) keys.insert(s_.ProductCodeOf(s_.contracts[i]));
    char investor[64] = {};
    const TraderApi& api = GetTraderApi();
    if (api.GetInvestor) api.GetInvestor(nullptr, investor, nullptr);
    investor[sizeof investor - 1] = 0;
    // Without an investor nothing is journaled, not even the closing line. That includes an
    // interface with no GetInvestor, as the buffer then stays empty.
    if (!investor[0]) return;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    for (const std::string& key : keys) {
        const bool option = EndsWithOption(key);
        const struct {
            const char* section;
            char side;
        } sides[] = {{"AutoBuyStop", '2'}, {"AutoSellStop", '3'}};
        for (const auto& sd : sides) {
            // The order here is stop, profit, trail, unlike scriptorder.ini, where the trailing
            // step comes second.
            const std::string v = cfg->GetString(kConsign, sd.section, key.c_str(), "0,0,0").substr(0, 63);
            if (option) {
                double stop = 0, profit = 0;
                unsigned trail = 0;
                std::sscanf(v.c_str(), "%lf,%lf,%u", &stop, &profit, &trail);
                if (stop == 0) trail = 0;
                if (stop == 0 && profit == 0 && trail == 0) continue;
                s_.JournalAutoStopPrices(key.c_str(), sd.side == '3', stop, profit, trail);
            } else {
                unsigned stop = 0, profit = 0, trail = 0;
                std::sscanf(v.c_str(), "%u,%u,%u", &stop, &profit, &trail);
                // "0,20,5" is journaled as a profit of 20 without a trailing step, while "0,0,5"
                // becomes all zero and is skipped.
                if (stop == 0) trail = 0;
                if (stop == 0 && profit == 0 && trail == 0) continue;
                s_.JournalAutoStopTicks(key.c_str(), sd.side == '3', stop, profit, trail);
            }
        }
    }
    s_.WriteJournal(3018, "");
}
