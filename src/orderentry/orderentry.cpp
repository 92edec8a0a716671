#include "orderentry/orderentry.h"

#include "network/login.h"
#include "orderentry/tradeutil.h"

OrderEntry::OrderEntry(TradeSession& session, TradeHooks& hooks, TradeWindowFacade& window,
                       std::function<uint8_t()> rights)
    : positions(session, hooks, window, rights), pending(session, hooks), stops(session), s_(session),
      rights_(std::move(rights)) {
    if (!rights_) rights_ = [] { return UserRightsByte(); };
}

std::string OrderEntry::TrimPriceText(const std::string& text) { return ::TrimPriceText(text); }

void OrderEntry::CheckStopOrders(TradeHandle handle, const REALDATA& real, const REALDATAEX* history,
                                 const IDS& ids) {
    const bool wasEmpty = tasks.empty();
    if (!s_.autoOrdersArmed || !(rights_() & 4)) return;
    stops.CheckStops(handle, real, history, ids, tasks);
    if (!tasks.empty() && runTasks) runTasks(wasEmpty);
}
