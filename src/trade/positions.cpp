// Positions: the position query, split positions with today's FIFO average, single-position
// refreshes, and the frozen volumes of working close orders and pending exercise orders.
#include <algorithm>
#include <cstring>

#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "trade/tradesession.h"
#include "win/winapi.h"

namespace {

// Codes match without regard to case over at most 32 bytes, the size of the InstrumentID fields,
// so trades, orders and positions are compared by one rule.
bool SameCode(const char* a, const char* b) { return GbkCompareNoCaseN(a, b, 32) == 0; }

TradeHandle QuoteHandleOf(const char* code) {
    // Markets are tried in index order and the first that knows the code wins. A code found in
    // none gets the handle 255, 255, 0xFFFF, so a position without a quote contract can still be
    // stored.
    for (unsigned n = 0; n < GetExtNameMarketCount(); ++n) {
        IDS* ids = FindContractByMappedCode(code, GetExtNameMarket(n));
        if (ids) {
            STKPTR s(ids);
            return TradeHandle{s.marketIndex, s.categoryIndex, s.contractIndex};
        }
    }
    return TradeHandle{255, 255, 0xFFFF};
}

}  // namespace

// Finds how much of today's opening volume is still held, and its average price, by dropping opens
// from the front of trades. Mode 1 drops the volume closed by offset '3' trades and ignores
// positionVolume; any other mode drops what the day's opens exceed positionVolume by. Both results
// are 0 when nothing is left.
void TradeSession::SumTodayTrades(const char* code, char direction, char hedge, int mode, int positionVolume,
                                  int& volume, double& price) const {
    volume = 0;
    price = 0;
    const char openDir = direction == '2' ? '0' : '1';
    std::vector<const Trade_Lite*> opens;
    int closeToday = 0, openTotal = 0;
    for (int i = 0; i < trades.GetSize(); ++i) {
        const Trade_Lite& t = trades[i];
        if (!SameCode(t.InstrumentID, code) || t.HedgeFlag != hedge) continue;
        if (t.Offset == '0' && t.Direction == openDir) {
            opens.push_back(&t);
            openTotal += t.Volume;
        } else if (t.Direction != openDir && t.Offset == '3') {
            closeToday += t.Volume;
        }
    }
    if (opens.empty()) return;
    // With opens of 3 at 100 and 2 at 110 and a position of 4, mode 0 skips 1: 2 at 100 and 2 at
    // 110 remain, so the volume is 4 and the price 420 / 4 = 105. In mode 1 with 4 closed today,
    // the first open goes whole and 1 at 110 is left.
    int skip = mode == 1 ? closeToday : std::max(0, openTotal - positionVolume);
    int vol = 0;
    double amount = 0;
    bool counting = false;
    for (const Trade_Lite* t : opens) {
        if (!counting) {
            if (skip >= t->Volume) {
                skip -= t->Volume;
                continue;
            }
            counting = true;
            // The open in which the skip runs out counts in part; those after it count whole.
            int d = t->Volume - skip;
            vol += d;
            amount += d * t->Price;
            continue;
        }
        vol += t->Volume;
        amount += t->Volume * t->Price;
    }
    if (vol <= 0) return;
    volume = vol;
    price = amount / vol;
}

// Stores one record of the query as one or two entries. Part 0 is a position kept whole; where the
// contract needs close-today, Part 1 holds the older volume and Part 2 today's, and a part without
// volume is not stored. An unknown contract is kept whole.
void TradeSession::OnPositionRecord(const CZorqInvestorPositionField& p) {
    const CContractInfo* c = FindTradeContract(p.InstrumentID);
    InvestorPosition_Lite l{};
    CopyField(l.InstrumentID, 32, p.InstrumentID);
    l.PosiDirection = p.PosiDirection;
    l.HedgeFlag = p.HedgeFlag;
    l.Volume = p.Volume;
    PositionPrices(p, c ? c->Multiplier : 0, c != nullptr, l.OpenPrice, l.HoldingPrice);
    l.OlderOpenPrice = l.OpenPrice;
    l.OlderHoldingPrice = l.HoldingPrice;
    l.Handle = QuoteHandleOf(l.InstrumentID);
    bool ok = true;
    if ((l.PosiDirection == '2' || l.PosiDirection == '3') && c && NeedsCloseToday(*c)) {
        int t;
        double a;
        SumTodayTrades(l.InstrumentID, l.PosiDirection, l.HedgeFlag, 1, l.Volume, t, a);
        InvestorPosition_Lite today = l;
        today.Part = 2;
        l.Part = 1;
        // The trades may add up to more than the record holds; the cap keeps the older volume from
        // going negative.
        today.Volume = std::min(t, l.Volume);
        l.Volume -= today.Volume;
        today.OpenPrice = today.HoldingPrice = today.OlderOpenPrice = today.OlderHoldingPrice = a;
        const int v = l.Volume;
        if (v == 0) {
            l.OpenPrice = l.HoldingPrice = 0;
        } else {
            // v + today.Volume is the record's full volume, so taking today's amount out of the
            // total leaves the older average: 5 at 104 with 2 opened today at 110 gives (520 -
            // 220) / 3 = 100.
            l.OpenPrice = ((v + today.Volume) * l.OpenPrice - today.Volume * a) / v;
            l.HoldingPrice = ((v + today.Volume) * l.HoldingPrice - today.Volume * a) / v;
        }
        l.OlderOpenPrice = l.OpenPrice;
        l.OlderHoldingPrice = l.HoldingPrice;
        if (l.Volume > 0 && positions.Add(l) < 0) ok = false;
        if (today.Volume > 0 && positions.Add(today) < 0) ok = false;
    } else {
        int t;
        double a;
        SumTodayTrades(l.InstrumentID, l.PosiDirection, l.HedgeFlag, 0, l.Volume, t, a);
        // The entry stays whole, but its Older prices leave out today's opens. When the whole
        // volume is from today they keep the overall prices set above, as the divisor would be 0.
        if (l.Volume > t) {
            l.OlderOpenPrice = (l.Volume * l.OpenPrice - t * a) / (l.Volume - t);
            l.OlderHoldingPrice = (l.Volume * l.HoldingPrice - t * a) / (l.Volume - t);
        }
        if (positions.Add(l) < 0) ok = false;
    }
    if (!ok) {
        // The flag outlasts this record: OnPositionEnd journals it and tells LoadStopOrders that
        // the positions are incomplete.
        positionMemFail = true;
        if (loginStep == 5) window_.SetText("Label10", "内存不足，部分持仓未能保存，程序可能无法正常运行。");
    }
}

void TradeSession::OnPositionEnd() {
    if (positionMemFail) WriteJournal(0, "2|内存不足，部分持仓未能保存");
    // Puts Part 1 before Part 2 within a code and direction. List rows are found by an entry's
    // index in positions, so the order has to be settled before RecalcFrozenVolumes writes to
    // them.
    std::stable_sort(positions.GetData(), positions.GetData() + positions.GetSize(),
                     [](const InvestorPosition_Lite& a, const InvestorPosition_Lite& b) {
                         int c = GbkCompareNoCaseN(a.InstrumentID, b.InstrumentID, 32);
                         if (c != 0) return c < 0;
                         if (a.PosiDirection != b.PosiDirection) return a.PosiDirection < b.PosiDirection;
                         return a.Part < b.Part;
                     });
    RecalcFrozenVolumes();
    char day[64] = {};
    if (api().GetTradeDate) api().GetTradeDate(day);
    day[sizeof day - 1] = 0;
    LoadStopOrders(std::atoi(day), !positionMemFail);
    hooks_.XPPushRadioButton1Click();
    hooks_.XPPushRadioButton5Click();
    hooks_.UpdatePushSubscription(1);
    hooks_.BroadcastPositionChange(TradeHandle{255, 255, 0xFFFF});
    NoteRefreshed(false);
}

// Takes the replies of the position query: a non-zero status is a failure with an optional text,
// status 0 with an lParam carries one record, and a null lParam marks the end. Text and record are
// copied out before HandBack, after which the reply's memory is not read again.
void TradeSession::OnPositionReply(int status, win::LPARAM lParam) {
    const char* text = reinterpret_cast<const char*>(lParam);
    if (status != 0) {
        std::string t = text ? text : "查询持仓失败，系统内存不足。";
        HandBack(lParam);
        if (loginStep == 5) {
            hooks_.OnTradeCloseClick();
            hooks_.InitTradeWindow(0);
            window_.SetText("Label10", t, TextColor::Red);
        } else if (loginStep != 15) {
            Box(text ? t : std::string("查询持仓失败，系统内存不足。  "), "提示", win::MB_ICONERROR);
            hooks_.RefocusOrderInput();
        }
        refreshInFlight = 0;
        return;
    }
    if (lParam) {
        CZorqInvestorPositionField p;
        std::memcpy(&p, text, sizeof p);
        p.InstrumentID[31] = 0;
        HandBack(lParam);
        if (p.Volume >= 1) OnPositionRecord(p);
        return;
    }
    OnPositionEnd();
    if (loginStep == 5 || refreshInFlight == 1) {
        queryFileFlag = 0;
        refreshFundsAsked = refreshInFlight == 1;
        // r stays -1 when either function is missing, so that case takes the same way on as a
        // failed query: the posted message instead of the progress text.
        int r = -1;
        if (api().QueryTradingAccount && api().GetTradeDate) {
            char day[64] = {};
            api().GetTradeDate(day);
            day[sizeof day - 1] = 0;
            r = api().QueryTradingAccount(day, InChain() ? 1 : 0);
        }
        if (r != 0) Post(0x4000a, 0);
        else window_.SetText("Label10", "正在查询可用资金...");
    }
    PostOrderLinesChanged();
}

// ---- frozen volumes --------------------------------------------------------------------------

char TradeSession::CloseClass(const CZorqOrderField& o) const {
    // The class decides which entries an order freezes: '1' those other than Part 2, '3' those of
    // Part 2, '5' both in turn, 0 none. Offset '3' counts as '1' for a known contract that needs
    // no close-today, because its position is kept whole and has no Part 2; an unknown contract
    // keeps '3'.
    switch (o.Offset) {
        case '1':
        case '2':
        case '4': return '1';
        case '3': {
            const CContractInfo* c = FindTradeContract(o.InstrumentID);
            return c && !NeedsCloseToday(*c) ? '1' : '3';
        }
        case '5': return '5';
        default: return 0;
    }
}

// Adds the unfilled rest of one working order to the entries it closes. It adds to what is already
// there, so the callers zero FrozenVolume first and apply classes '1' and '3' before '5'.
void TradeSession::ApplyFrozen(const CZorqOrderField& o, const std::vector<int>& entries) {
    if (o.OrderStatus != '3' && o.OrderStatus != '1') return;
    const char cls = CloseClass(o);
    if (!cls) return;
    // A sell closes a long position ('2'), a buy a short one ('3').
    const char side = o.Direction == '1' ? '2' : '3';
    int held = o.Volume - o.VolumeTraded;
    if (held <= 0) return;
    auto matches = [&](const InvestorPosition_Lite& p) {
        return SameCode(p.InstrumentID, o.InstrumentID) && p.HedgeFlag == o.HedgeFlag && p.PosiDirection == side;
    };
    if (cls == '1' || cls == '3') {
        for (int i : entries) {
            InvestorPosition_Lite& p = positions[i];
            if (!matches(p)) continue;
            if (cls == '1' ? p.Part != 2 : p.Part == 2) p.FrozenVolume += held;
        }
        return;
    }
    // Class '5' fills the older or whole entry first and carries the rest to today's. With 3 held
    // and 1 frozen in Part 1, an order for 5 takes the 2 free there and passes 3 on to Part 2,
    // whose volume is the ceiling.
    int r = held;
    for (int i : entries) {
        InvestorPosition_Lite& p = positions[i];
        if (!matches(p) || p.Part == 2) continue;
        const int free = p.Volume - p.FrozenVolume;
        if (r > free) {
            r -= free;
            p.FrozenVolume = p.Volume;
        } else {
            p.FrozenVolume += r;
            r = 0;
        }
        break;
    }
    if (r <= 0) return;
    for (int i : entries) {
        InvestorPosition_Lite& p = positions[i];
        if (!matches(p) || p.Part != 2) continue;
        p.FrozenVolume = std::min(p.Volume, p.FrozenVolume + r);
        break;
    }
}

namespace {

// A pending exercise order's volume goes on the long entries of its contract and hedge
// flag, the older entry first, up to each entry's volume.
void ApplyExec(EArray<InvestorPosition_Lite>& positions, const CZorqExecOrderField& e, const std::vector<int>& entries) {
    if (!IsExecOrderPending(e)) return;
    int r = e.Volume;
    for (int pass = 0; pass < 2 && r > 0; ++pass) {
        for (int i : entries) {
            InvestorPosition_Lite& p = positions[i];
            if (!SameCode(p.InstrumentID, e.InstrumentID) || p.HedgeFlag != e.HedgeFlag || p.PosiDirection != '2') continue;
            // Pass 0 takes the entries other than Part 2, pass 1 those of Part 2.
            if ((pass == 0) != (p.Part != 2)) continue;
            const int take = std::min(r, std::max(0, p.Volume - p.FrozenVolume));
            p.FrozenVolume += take;
            r -= take;
            if (r <= 0) break;
        }
    }
}

}  // namespace

void TradeSession::WriteAvailableCells(const std::vector<int>& entries) {
    // Both lists find an entry's row by its Data, so that a filtered list follows too.
    for (const int id : {kPositionList, kOptionPositionList}) {
        TradeListRows& list = window_.List(id);
        for (const int i : entries) {
            const int row = list.FindByData(i);
            if (row >= 0) list.At(row).cells[4] = std::to_string(positions[i].Volume - positions[i].FrozenVolume);
        }
    }
}

void TradeSession::RecalcFrozenVolumes() {
    std::vector<int> all;
    for (int i = 0; i < positions.GetSize(); ++i) {
        positions[i].FrozenVolume = 0;
        all.push_back(i);
    }
    // Class '5' orders and exercise orders take whatever is still free, so they run after the '1'
    // and '3' orders, which are bound to one part. In another order they would spread over volume
    // that those orders need.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < orders.GetSize(); ++i) {
            const char cls = CloseClass(orders[i]);
            if ((pass == 0 && (cls == '1' || cls == '3')) || (pass == 1 && cls == '5')) ApplyFrozen(orders[i], all);
        }
    for (int i = 0; i < execOrders.GetSize(); ++i) ApplyExec(positions, execOrders[i], all);
    WriteAvailableCells(all);
}

// The count of RecalcFrozenVolumes, limited to the contract, hedge flag and side that r closes.
// The entries zeroed and the orders replayed are chosen by the same fields; if they differed,
// frozen volume would be lost or counted twice. An order that closes nothing returns at once.
void TradeSession::RecalcFrozenForOrder(const CZorqOrderField& r) {
    const char cls = CloseClass(r);
    if (cls != '1' && cls != '3' && cls != '5') return;
    const char side = r.Direction == '1' ? '2' : '3';
    std::vector<int> affected;
    for (int i = 0; i < positions.GetSize(); ++i) {
        InvestorPosition_Lite& p = positions[i];
        if (SameCode(p.InstrumentID, r.InstrumentID) && p.HedgeFlag == r.HedgeFlag && p.PosiDirection == side) {
            p.FrozenVolume = 0;
            affected.push_back(i);
        }
    }
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < orders.GetSize(); ++i) {
            const CZorqOrderField& o = orders[i];
            if (!SameCode(o.InstrumentID, r.InstrumentID) || o.HedgeFlag != r.HedgeFlag || o.Direction != r.Direction) continue;
            const char c = CloseClass(o);
            if ((pass == 0 && (c == '1' || c == '3')) || (pass == 1 && c == '5')) ApplyFrozen(o, affected);
        }
    for (int i = 0; i < execOrders.GetSize(); ++i) {
        const CZorqExecOrderField& e = execOrders[i];
        if (SameCode(e.InstrumentID, r.InstrumentID) && e.HedgeFlag == r.HedgeFlag) ApplyExec(positions, e, affected);
    }
    WriteAvailableCells(affected);
    hooks_.ShowClosableVolume();
}

// Wider than RecalcFrozenForOrder: the contract's entries are zeroed for both directions and every
// hedge flag, so its orders are replayed by code alone. ApplyFrozen and ApplyExec still match
// direction and hedge flag themselves.
void TradeSession::RecalcFrozenForExecOrder(const CZorqExecOrderField& e) {
    std::vector<int> affected;
    for (int i = 0; i < positions.GetSize(); ++i)
        if (SameCode(positions[i].InstrumentID, e.InstrumentID)) {
            positions[i].FrozenVolume = 0;
            affected.push_back(i);
        }
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < orders.GetSize(); ++i) {
            const CZorqOrderField& o = orders[i];
            if (!SameCode(o.InstrumentID, e.InstrumentID)) continue;
            const char c = CloseClass(o);
            if ((pass == 0 && (c == '1' || c == '3')) || (pass == 1 && c == '5')) ApplyFrozen(o, affected);
        }
    for (int i = 0; i < execOrders.GetSize(); ++i)
        if (SameCode(execOrders[i].InstrumentID, e.InstrumentID)) ApplyExec(positions, execOrders[i], affected);
    WriteAvailableCells(affected);
}

// Refreshes the prices of one stored entry from a single-position reply; volumes are not changed.
// When the reply's volume differs from the sum of the stored parts, or the contract is unknown,
// the reply is dropped and Requery stays as it was.
void TradeSession::ApplySinglePosition(const CZorqInvestorPositionField& p) {
    int sum = 0;
    for (int i = 0; i < positions.GetSize(); ++i) {
        const InvestorPosition_Lite& e = positions[i];
        if (SameCode(e.InstrumentID, p.InstrumentID) && e.PosiDirection == p.PosiDirection && e.HedgeFlag == p.HedgeFlag)
            sum += e.Volume;
    }
    const CContractInfo* c = FindTradeContract(p.InstrumentID);
    if (p.Volume != sum || !c) return;
    double open, hold;
    PositionPrices(p, c->Multiplier, true, open, hold);
    double olderOpen = open, olderHold = hold;
    int part;
    if ((p.PosiDirection == '2' || p.PosiDirection == '3') && NeedsCloseToday(*c)) {
        int t;
        double a;
        SumTodayTrades(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 1, p.Volume, t, a);
        const int v = p.Volume - t;
        // The split case reprices Part 1 alone. With nothing older than today there is no such
        // share, and v could be a zero divisor.
        if (v <= 0) return;
        open = ((v + t) * open - t * a) / v;
        hold = ((v + t) * hold - t * a) / v;
        olderOpen = open;
        olderHold = hold;
        part = 1;
    } else {
        int t;
        double a;
        SumTodayTrades(p.InstrumentID, p.PosiDirection, p.HedgeFlag, 0, p.Volume, t, a);
        if (p.Volume > t) {
            olderOpen = (p.Volume * open - t * a) / (p.Volume - t);
            olderHold = (p.Volume * hold - t * a) / (p.Volume - t);
        }
        part = 0;
    }
    for (int i = 0; i < positions.GetSize(); ++i) {
        InvestorPosition_Lite& e = positions[i];
        if (!SameCode(e.InstrumentID, p.InstrumentID) || e.PosiDirection != p.PosiDirection ||
            e.HedgeFlag != p.HedgeFlag || e.Part != part)
            continue;
        e.OpenPrice = open;
        e.HoldingPrice = hold;
        e.OlderOpenPrice = olderOpen;
        e.OlderHoldingPrice = olderHold;
        e.Requery = 0;
        TradeListRows& list = window_.List(kPositionList);
        if (const int row = list.FindByData(i); row >= 0) {
            char b[64];
            std::snprintf(b, sizeof b, "%.3f", open);
            list.At(row).cells[5] = hooks_.TrimPriceText(b);
            std::snprintf(b, sizeof b, "%.3f", hold);
            list.At(row).cells[6] = hold == 0 ? std::string() : hooks_.TrimPriceText(b);
            // Columns 7 and 8: the profits at the latest price (the first price field before
            // the first trade) against the open and the holding price.
            double price = 0;
            // The contract index is checked against contractCount before it is used. A missing
            // quote or a scale of 0 leaves price at 0, which blanks both profit cells. A raw price
            // of 35125 with scale 10 becomes 3512.5.
            if (TMarketData* m = FindMarket(e.Handle.market); m && e.Handle.contract < m->contractCount)
                if (const REALDATA* real = m->GetReal(e.Handle.contract)) {
                    const int32_t last = calc::ValueOrZero(real->lastPrice);
                    const int32_t raw = last != 0 ? last : calc::ValueOrZero(real->prevClose);
                    const int scale = m->contracts[e.Handle.contract].priceScale;
                    if (raw != 0 && scale != 0) price = static_cast<double>(raw) / scale;
                }
            if (price == 0) {
                list.At(row).cells[7].clear();
                list.At(row).cells[8].clear();
            } else {
                // A short gains when the price falls. Long 2 with a multiplier of 10, opened at
                // 3500 and now at 3512.5, shows 12.5 * 20 = 250; the same position short shows
                // -250.
                const double sign = e.PosiDirection == '3' ? -1 : 1;
                const double units = static_cast<double>(e.Volume) * c->Multiplier;
                std::snprintf(b, sizeof b, "%.2f", sign * (price - open) * units);
                list.At(row).cells[7] = hooks_.TrimPriceText(b);
                std::snprintf(b, sizeof b, "%.2f", sign * (price - hold) * units);
                list.At(row).cells[8] = hold == 0 ? std::string() : hooks_.TrimPriceText(b);
            }
        }
        return;
    }
}

// Looks at today's entries first, then at the others, and answers for the first one with volume,
// whatever its hedge flag. A wholly frozen entry counts too: 2 held and 2 frozen returns 0 with
// part and frozen set, and the older entry is not consulted. part and frozen stay untouched when
// nothing matches.
int TradeSession::ClosableVolume(const char* code, char direction, int& part, int& frozen) const {
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < positions.GetSize(); ++i) {
            const InvestorPosition_Lite& p = positions[i];
            if ((pass == 0) != (p.Part == 2)) continue;
            if (!SameCode(p.InstrumentID, code) || p.PosiDirection != direction) continue;
            if (p.Volume - p.FrozenVolume > 0 || p.FrozenVolume > 0) {
                part = p.Part;
                frozen = p.FrozenVolume;
                return p.Volume - p.FrozenVolume;
            }
        }
    return 0;
}
