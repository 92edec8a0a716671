#include "orderentry/orderentry.h"

#include <cstdio>

#include "network/login.h"
#include "public/calchelpers.h"
#include "orderentry/tradeutil.h"

OrderEntry::OrderEntry(TradeSession& session, TradeHooks& hooks, TradeWindowFacade& window,
                       std::function<uint8_t()> rights)
    : queries(session), panels(queries), positions(session, hooks, window, rights), pending(session, hooks), stops(session), s_(session),
      window_(window), rights_(std::move(rights)) {
    if (!rights_) rights_ = [] { return UserRightsByte(); };
    panels.journal = [this](int code, const char* text) { s_.WriteJournal(code, text); };
    panels.journalPair = [this](int code, const char* a, const char* b) { s_.WriteJournalPair(code, a, b); };
    panels.cancelOrder = [this](const CZorqOrderField& o) { return s_.CancelOrderFromPanel(o); };
    panels.reinsertOrder = [this](const CZorqOrderField& o, double p, int v) { return s_.ReinsertOrder(o, p, v); };
    panels.keepPending = [this](const CContractInfo& c, char d, char o, char h, double p, int v) {
        return pending.CreatePendingOrder(c, d, o, h, p, v, true);
    };
}

std::string OrderEntry::TrimPriceText(const std::string& text) { return ::TrimPriceText(text); }

void OrderEntry::CheckStopOrders(TradeHandle handle, const REALDATA& real, const REALDATAEX* history,
                                 const IDS& ids) {
    const bool wasEmpty = tasks.empty();
    if (!s_.autoOrdersArmed || !(rights_() & 4)) return;
    stops.CheckStops(handle, real, history, ids, tasks);
    if (!tasks.empty() && runTasks) runTasks(wasEmpty);
}

namespace {
std::string Money(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return ::TrimPriceText(std::string(buf));
}
}  // namespace

void OrderEntry::RefreshPositionCells(TradeHandle handle, const REALDATA& real, const IDS& ids) {
    if (!positionsViewShown) return;
    const CContractInfo* c = nullptr;
    for (int i = 0; s_.contracts && i < s_.contractCount && !c; ++i)
        if (SameHandle(s_.contracts[i].Handle, handle)) c = &s_.contracts[i];
    if (!c) return;
    int32_t raw = calc::ValueOrZero(real.lastPrice);
    if (raw == 0) raw = calc::ValueOrZero(real.prevClose);
    const bool havePrice = raw != 0 && ids.priceScale != 0;
    const double P = havePrice ? static_cast<double>(raw) / ids.priceScale : 0;
    TradeListRows& rows = window_.List(kPositionList);
    for (int i = 0; i < s_.positions.GetSize() && i < rows.Count(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (!SameHandle(p.Handle, handle) || p.Volume <= 0) continue;
        auto& cells = rows.At(i).cells;
        if (!havePrice) {
            cells[7].clear();
            cells[8].clear();
            continue;
        }
        double s = 0;
        if (p.PosiDirection == '2') s = 1;
        else if (p.PosiDirection == '3') s = -1;
        else continue;
        const double k = static_cast<double>(p.Volume) * c->Multiplier;
        cells[7] = Money(s * (P - p.OpenPrice) * k);
        cells[8] = p.HoldingPrice == 0 ? std::string() : Money(s * (P - p.HoldingPrice) * k);
    }
}
