/*
 * Builds the parts of order entry around one session, connects them through callbacks, and passes
 * quotes, exchange openings and link changes on to them. Stops and condition orders that fire put
 * their scripts in the shared tasks queue, which the engine works off; the close-all button feeds
 * the same queue. While automatic orders are held, CheckStopOrders tests no stop or condition
 * order and FireOpenConditionOrders just notes the exchange; OnLinkRestored then catches up on
 * both. Profit cells are recomputed from the session's positions as quotes arrive.
 */
#include "orderentry/orderentry.h"

#include <cstdio>
#include <cstring>

#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "marketdata/marketclock.h"
#include "network/login.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "orderentry/tradeutil.h"
#include "win/winapi.h"

// The callbacks below capture this, so an OrderEntry must stay at one address: a copied or moved
// object would carry functions that still act on the old one. Those that test a member such as
// engine.quote do so when called, so it may be set after the constructor.
OrderEntry::OrderEntry(TradeSession& session, TradeHooks& hooks, TradeWindowFacade& window,
                       std::function<uint8_t()> rights)
    : queries(session), panels(queries), positions(session, hooks, window, rights), pending(session, hooks), stops(session),
      engine(session, hooks, tasks, pending), conditions(session),
      firer(session, conditions, tasks, engine, [this] { return rights_(); }),
      working(session, queries, panels, pending), checkList(session, hooks, conditions, pending),
      conditionList(session, conditions, firer, window), contractLoader(session, panels),
      forms(session, window, panels, queries, pending, engine),
      conditionButton(session, window, conditionList, forms), fills(session, window, queries),
      listCommands(session, hooks, panels, tasks, engine, pending), exercise(*this, session, window, hooks), s_(session), hooks_(hooks),
      window_(window), rights_(std::move(rights)) {
    OrderPanelMgr::Install(&panels);
    panels.consignPath = [this] { return s_.AccountConsignPath(); };
    panels.getOrder = [this](int index) { return working.GetOrder(index); };
    panels.unlockTrade = [this](const char* password) { return hooks_.UnlockTrade(password); };
    working.showCheckError = [this](int code) { panels.ShowCheckError(panels.mainWindow, code); };
    // The panels' working-order actions act on the trade window's order store.
    panels.workingVolume = [this](TradeHandle h, char hedge) { return working.WorkingVolume(h, hedge); };
    panels.workingVolumeBySide = [this](TradeHandle h, char d, char hedge) {
        return working.WorkingVolumeBySide(h, d, hedge);
    };
    panels.workingVolumeAtPrice = [this](TradeHandle h, char d, char hedge, double p) {
        return working.WorkingVolumeAtPrice(h, d, hedge, p);
    };
    panels.cancelContractOrders = [this](TradeHandle h, char hedge) { working.CancelContractOrders(h, hedge); };
    panels.cancelOrdersAtPrice = [this](TradeHandle h, char d, char hedge, double p) {
        working.CancelOrdersAtPrice(h, d, hedge, p);
    };
    panels.cancelOrdersBySide = [this](TradeHandle h, char d, char hedge) { working.CancelOrdersBySide(h, d, hedge); };
    panels.moveOrdersAtPrice = [this](TradeHandle h, char d, char hedge, double a, double b) {
        return working.MoveOrdersAtPrice(h, d, hedge, a, b);
    };
    panels.moveOrdersBySide = [this](TradeHandle h, char d, char hedge, double p) {
        return working.MoveOrdersBySide(h, d, hedge, p);
    };
    // The contract box's option series and product names.
    queries.isOption = [](TradeHandle h) {
        OptionsCalculator* o = CalcCenter::GetInstance()->GetOptions();
        return o && o->IsOption(STKPTR(h.market, h.category, h.contract));
    };
    queries.seriesName = [](TradeHandle h) {
        OptionsCalculator* o = CalcCenter::GetInstance()->GetOptions();
        return o ? o->GetSeriesName(STKPTR(h.market, h.category, h.contract)) : std::string();
    };
    queries.productName = [this](const CContractInfo& c) { return s_.FormatProductName(c); };
    // The callbacks that go through rights_ read it when they are called, so they get this default
    // too when the caller passed no function.
    if (!rights_) rights_ = [] { return UserRightsByte(); };
    engine.fireTimed = [this] { firer.FireTimedConditionOrders(); };
    // A task is handed back by its kind: 1 to the stops, 2 to the condition orders. Any other kind
    // gives false.
    engine.giveBack = [this](const OrderScript& t) {
        return t.kind == 1 ? stops.GiveBack(t) : t.kind == 2 && firer.GiveBack(t);
    };
    // Null stands for an unknown market or a contract number at or past the market's count, so
    // whoever receives the history must be ready for null.
    quoteHistory = [](TradeHandle h) -> const REALDATAEX* {
        TMarketData* market = FindMarket(h.market);
        return market && h.contract < market->contractCount ? market->GetRealEx(h.contract) : nullptr;
    };
    engine.scriptOrderPath = [this] { return positions.ScriptOrderPath(); };
    // wasEmpty is the state of the queue before the caller added to it: a queue that had been
    // empty is started, one already at work gets another pass.
    runTasks = [this](bool wasEmpty) {
        if (wasEmpty) engine.StartOrderTasks();
        else engine.RunOrderTasks();
    };
    panels.inserted = [this](const char* ref) { engine.NoteInsert(ref); };
    forms.quote = [this](TradeHandle h, REALDATA& r, IDS& i) { return engine.quote && engine.quote(h, r, i); };
    // A handle past the market table counts as no contract.
    // The forms follow every contract load.
    contractLoader.simpleUI = [this] { return s_.Settings().simpleUI; };
    contractLoader.defaultPrice = [this] { return s_.Settings().defaultPrice; };
    contractLoader.applyHedgeItems = [this](const CContractInfo* c) { forms.ApplyHedgeItems(c); };
    contractLoader.loadForms = [this](const CContractInfo& c) { forms.LoadForms(c); };
    contractLoader.clearForms = [this] { forms.ClearForms(); };
    contractLoader.setFormPriceKind = [this](int kind, const char* word) { forms.SetFormPriceKind(kind, word); };
    contractLoader.setDefaultVolume = [this](int cause) { forms.SetDefaultVolume(cause); };
    contractLoader.setChartPrice = [this](double price) { forms.SetChartPrice(price); };
    contractLoader.resetExpressTicket = [this](bool) { forms.XPButton1002Click(); };
    contractLoader.expressTicketArmed = [this] { return forms.ExpressArmed(); };
    contractLoader.enableExpressSides = [this] { forms.buyEnabled = forms.sellEnabled = true; };
    contractLoader.refreshExpressPrice = [this] {
        window_.SetText("XPEdit1002", "");
        forms.RefreshOrderPrice(forms.orderContract(), nullptr);
    };
    listCommands.loadPosition = [this](const InvestorPosition_Lite& p) { forms.LoadPosition(p); };
    listCommands.loadOrder = [this](const CZorqOrderField& o, bool today) { forms.LoadFilledOrder(o, today); };
    // A code a list wrote into the contract box of the ticket in use: the box's exit without
    // a sender (the hedge a listed position imposed held for it).
    forms.boxExit = [this](const std::string& code) { contractLoader.BoxExit(code, s_.Settings().simpleUI == 1, false); };
    // Reading the hold also clears it, for the express ticket and the exercise panel alike, so a
    // hold serves one contract load and not the next.
    contractLoader.takeHedgeHold = [this] {
        const bool held = forms.expressHedgeHeld;
        forms.expressHedgeHeld = false;
        if (forms.releaseExerciseHedge) forms.releaseExerciseHedge();
        return held;
    };
    contractLoader.enableKeyboardButtons = [this] {
        for (bool& b : forms.buttonEnabled) b = true;
    };
    contractLoader.refreshKeyboardPrice = [this] {
        window_.SetText("Label9", "可 开: ");
        window_.SetText("XPEdit2", "");
        forms.RefreshOrderPrice(forms.orderContract(), nullptr);
    };
    contractLoader.queryOpenable = [this] { forms.QueryOpenableVolume(false, '0'); };
    // The exercise panel's hedge box follows a listed position's hedge and holds it for the
    // next contract it applies.
    forms.holdExerciseHedge = [this](int item) {
        // Its two items: 套利 is not offered there, and the hedge stays the listed one.
        if (item >= 0 && item < 2) {
            exercise.hedgeItem = item;
            exercise.ComboBoxHedge2002Change(item);
        }
        exercise.holdHedge = true;
    };
    forms.releaseExerciseHedge = [this] { exercise.holdHedge = false; };
    // The stored handle itself is not changed. With GetMarketCount() at 3, market 2 passes and
    // market 3 comes back as {255, 255, 0xFFFF}.
    forms.orderContract = [this] {
        const TradeHandle h = contractLoader.orderContract;
        return h.market < GetMarketCount() ? h : TradeHandle{255, 255, 0xFFFF};
    };
    listCommands.runTasks = [this](bool wasEmpty) {
        if (runTasks) runTasks(wasEmpty);
    };
    panels.journal = [this](int code, const char* text) { s_.WriteJournal(code, text); };
    panels.journalPair = [this](int code, const char* a, const char* b) { s_.WriteJournalPair(code, a, b); };
    panels.cancelOrder = [this](const CZorqOrderField& o) { return s_.CancelOrderFromPanel(o); };
    panels.reinsertOrder = [this](const CZorqOrderField& o, double p, int v) {
        std::string ref;
        const bool sent = s_.ReinsertOrder(o, p, v, &ref);
        if (sent) engine.NoteInsert(ref.c_str());
        return sent;
    };
    pending.inserted = [this](const char* ref) { engine.NoteInsert(ref); };
    checkList.decimalsOf = [this](TradeHandle h) { return DecimalsOf(h); };
    conditionList.decimalsOf = [this](TradeHandle h) { return DecimalsOf(h); };
    conditionList.rights = [this] { return rights_(); };
    conditionButton.rights = [this] { return rights_(); };
    conditionButton.decimalsOf = [this](TradeHandle h) { return DecimalsOf(h); };
    conditionButton.focusControl = [this](const std::string& control) {
        if (forms.focusControl) forms.focusControl(control);
    };
    conditionList.tradableName = [this](const char* code) { return GetTradableName(code); };
    conditionList.tasksPending = [this] { return !tasks.empty(); };
    conditionList.startTasks = [this] { engine.StartOrderTasks(); };
    refreshConditionLists = [this] { conditionList.XPTabControl4Change(); };
    // A stop moved or fired: the stop cells of that position's rows.
    stops.refreshStopCells = [this](int index) {
        if (index < 0 || index >= s_.positions.GetSize()) return;
        fills.RefreshPositionStopCells(s_.positions[index], -1, true);
    };
    // This copies the function, so it must stand after the assignment above; before it, positions
    // would get an empty one. Assigning stops.refreshStopCells again later does not reach
    // positions.
    positions.refreshStopCells = stops.refreshStopCells;
    // A condition order from a panel (255: no direction or offset) and a panel's contract
    // choice, which the current view and the order entry follow.
    panels.newConditionOrder = [this](const CContractInfo& c, int d, int o, const char* price, int v) {
        return conditionList.NewConditionOrder(c, d == 255 ? -1 : d, o == 255 ? -1 : o, price ? price : "", v) ? 1
                                                                                                               : 0;
    };
    panels.syncViewToOrderContract = [this](TradeHandle h) { contractLoader.SyncViewToOrderContract(h); };
    // Looks refreshConditionLists up at each call instead of copying it, so a replacement set
    // later is used here and in firer.refillList as well.
    checkList.refreshConditionLists = [this] {
        if (refreshConditionLists) refreshConditionLists();
    };
    firer.refillList = [this] {
        if (conditionList.tab == 0 && refreshConditionLists) refreshConditionLists();
    };
    panels.keepPending = [this](const CContractInfo& c, char d, char o, char h, double p, int v) {
        return pending.CreatePendingOrder(c, d, o, h, p, v, true);
    };
}

int OrderEntry::DecimalsOf(TradeHandle handle) const {
    REALDATA real{};
    IDS ids{};
    // A count of decimals above 9 is taken as unusable and gives 2, just like a missing quote.
    if (engine.quote && engine.quote(handle, real, ids) && ids.decimals <= 9) return ids.decimals;
    return 2;
}

bool OrderEntry::HasExercisablePosition() const {
    for (int i = 0; i < s_.positions.GetSize(); ++i)
        if (IsPositionExercisable(&s_.positions[i], options)) return true;
    return false;
}

// The manager forgets itself as the program's instance when it goes.
OrderEntry::~OrderEntry() = default;

const char* TradeListViews::ViewName(int list) {
    // The place in this table is the list's number, so 3 is "XPListViewConditionOrder" and a name
    // put in between would shift the later ones. The bound 7 below has to change with the table.
    static const char* const kNames[] = {"XPListView1", "XPListView2", "XPListView3", "XPListViewConditionOrder",
                                         "XPListViewConditionOrder2", "XPListView6", "XPListView7"};
    return list >= 0 && list < 7 ? kNames[list] : nullptr;
}

TradeListView* TradeListViews::GetTradeListView(int list) {
    const char* name = ViewName(list);
    return name && viewByName ? viewByName(name) : nullptr;
}

void OrderEntry::OnOrderListComplete() {
    pending.ResolveInterruptedSends();
    // The lookup returns the session's own entry, not a copy, so the pointer is good only while
    // s_.orders stays unchanged. Null means the reference is not in the list.
    panels.ReconcileChangingOrders([this](const char* ref) -> const CZorqOrderField* {
        const int at = s_.FindOrder(ref);
        return at >= 0 && at < s_.orders.GetSize() ? &s_.orders[at] : nullptr;
    });
}

void OrderEntry::RefreshPositionStopCells() {
    fills.RefreshAllStopCells();
    if (mirrorLists) mirrorLists();
}

void OrderEntry::RefreshTradeLists() {
    hooks_.OnOrderRadioClick();
    hooks_.OnTradeRadioClick();
    hooks_.XPPushRadioButton1Click();
    if (refreshConditionLists) refreshConditionLists();
    hooks_.XPPushRadioButton5Click();
    hooks_.OnExecOrderRadioClick();
}

// The calculator is fetched at each call, not once here, so the functions follow a calculator that
// is set up or replaced later.
OptionFigures OptionFigures::FromCalculator() {
    auto calc = [] { return CalcCenter::GetInstance()->GetOptions(); };
    auto stk = [](TradeHandle h) { return STKPTR(h.market, h.category, h.contract); };
    OptionFigures f;
    f.isOption = [=](TradeHandle h) { return calc()->IsOption(stk(h)); };
    f.isUnderlying = [=](TradeHandle h) { return calc()->IsUnderlying(stk(h)); };
    f.underlyingOf = [=](TradeHandle h, TradeHandle& u) {
        const IDS* ids = calc()->GetUnderlying(stk(h));
        if (!ids) return false;
        const STKPTR p(ids);
        u = TradeHandle{p.marketIndex, p.categoryIndex, p.contractIndex};
        return true;
    };
    f.isExerciseDay = [=](TradeHandle h) {
        if (h.market >= g_MarketCount || !g_Markets[h.market]) return false;
        return calc()->IsExerciseDay(stk(h), GetTradingDay(*g_Markets[h.market]));
    };
    f.signedIntrinsicValue = [=](TradeHandle h, double& v) { return calc()->GetSignedIntrinsicValue(stk(h), v); };
    return f;
}

// Only a long position ('2') with volume left after the frozen part qualifies: on an option's
// exercise day, 5 held and 5 frozen gives false, 5 held and 3 frozen gives true. A missing
// isOption or isExerciseDay function counts as a no.
bool IsPositionExercisable(const InvestorPosition_Lite* p, const OptionFigures& f) {
    if (!p || !f.isOption || !f.isExerciseDay) return false;
    if (!f.isOption(p->Handle) || !f.isExerciseDay(p->Handle)) return false;
    return p->PosiDirection == '2' && p->Volume - p->FrozenVolume > 0;
}

void OrderEntry::LoadTradeSettings() {
    const std::string consign = s_.AccountConsignPath();
    engine.settings = TaskSettings::Load(consign);
    stops.settings = StopSettings::Load(consign);
}

std::string OrderEntry::TrimPriceText(const std::string& text) { return ::TrimPriceText(text); }

void OrderEntry::CheckStopOrders(TradeHandle handle, const REALDATA& real, const REALDATAEX* history,
                                 const IDS& ids) {
    // Taken before the tests, because CheckStops and CheckPrices can add tasks and runTasks has to
    // know whether the queue was empty before them.
    const bool wasEmpty = tasks.empty();
    const uint8_t rights = rights_();
    // Over a lost link the stops and condition orders are not tested: they wait, armed, for
    // the prices after the reconnect's refresh.
    const bool armed = s_.autoOrdersArmed && !s_.AutoOrdersHeld();
    // Bit 4 of the rights admits the stops and bit 8 the condition orders: 4 tests stops alone, 12
    // tests both, and 0 leaves just the refresh of the cells.
    if (armed && (rights & 4)) stops.CheckStops(handle, real, history, ids, tasks);
    // The lists' profit cells follow every quote, armed or not, between the stops and the
    // condition orders.
    RefreshPositionCells(handle, real, ids);
    RefreshOptionPositionCells(handle, real, ids);
    if (armed && (rights & 8)) firer.CheckPrices(handle, real, history, ids);
    // The queue is run even when this quote added nothing, so waiting tasks get another pass with
    // each quote while either right is held.
    if (armed && (rights & (4 | 8)) && !tasks.empty() && runTasks) runTasks(wasEmpty);
}

// Has to be called after the order refresh and once AutoOrdersHeld() is false again:
// CheckStopOrders tests that state itself and would otherwise skip the stops and condition orders.
void OrderEntry::OnLinkRestored() {
    if (!s_.autoOrdersArmed) return;
    // Sent tasks follow their orders as the refresh listed them.
    engine.FollowRefreshedOrders();
    // Every contract with a stop or a price condition is tested on its quote as it stands now:
    // a level crossed while the link was down and still crossed fires at once.
    std::vector<TradeHandle> watched;
    auto watch = [&](TradeHandle h) {
        for (const TradeHandle& w : watched)
            if (SameHandle(w, h)) return;
        watched.push_back(h);
    };
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (p.Stops && !p.Stops->entries.empty() && p.Volume > 0) watch(p.Handle);
    }
    for (const ConditionOrder& o : conditions.orders)
        if ((o.saved.TriggerKind == 0 || o.saved.TriggerKind == 1) && o.resolved) watch(o.Contract);
    for (const TradeHandle& h : watched) {
        REALDATA real{};
        IDS ids{};
        // A contract without a quote is passed over here; its stops and conditions wait for the
        // next quote that reaches CheckStopOrders.
        if (!engine.quote || !engine.quote(h, real, ids)) continue;
        CheckStopOrders(h, real, quoteHistory ? quoteHistory(h) : nullptr, ids);
    }
    // The opening-trigger orders go as after a login: an exchange that opened meanwhile sent no
    // report; one still closed refuses them and they stay.
    pending.SubmitPendingOrders(nullptr);
    // The condition orders of the exchanges that reported their open meanwhile.
    std::vector<std::string> opened;
    // The swap empties the member before anything is fired, so an opening noted during the loop
    // goes into a fresh list and the list being walked cannot change.
    opened.swap(openedWhileHeld_);
    for (const std::string& id : opened) firer.FireOpenConditionOrders(id.c_str());
    if (!tasks.empty()) engine.RunOrderTasks();
}

// Outside a hold the exchange is passed straight on. During one its id is kept for OnLinkRestored,
// and a second report of the same exchange adds nothing. A null id, or automatic orders that are
// not armed, leaves no entry.
void OrderEntry::FireOpenConditionOrders(const char* exchangeId) {
    if (!s_.AutoOrdersHeld()) {
        openedWhileHeld_.clear();  // a hold that ended with its session
        firer.FireOpenConditionOrders(exchangeId);
        return;
    }
    if (!exchangeId || !s_.autoOrdersArmed) return;
    for (const std::string& id : openedWhileHeld_)
        if (GbkCompareNoCase(id.c_str(), exchangeId) == 0) return;
    openedWhileHeld_.push_back(exchangeId);
}

namespace {
std::string Money(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return ::TrimPriceText(std::string(buf));
}
}  // namespace

// Needs the position view shown and the contract in the session's table, where the multiplier
// comes from. Row i of the list is taken to be position i, so the list must keep the session's
// order; RefreshOptionPositionCells instead finds its rows by their data.
void OrderEntry::RefreshPositionCells(TradeHandle handle, const REALDATA& real, const IDS& ids) {
    if (!positionsViewShown) return;
    const CContractInfo* c = nullptr;
    for (int i = 0; s_.contracts && i < s_.contractCount && !c; ++i)
        if (SameHandle(s_.contracts[i].Handle, handle)) c = &s_.contracts[i];
    if (!c) return;
    // Prices are whole numbers to be divided by priceScale: raw 35125 at scale 10 is 3512.5. With
    // no last price the previous close is used, and if that is missing too there is no price.
    int32_t raw = calc::ValueOrZero(real.lastPrice);
    if (raw == 0) raw = calc::ValueOrZero(real.prevClose);
    const bool havePrice = raw != 0 && ids.priceScale != 0;
    const double P = havePrice ? static_cast<double>(raw) / ids.priceScale : 0;
    TradeListRows& rows = window_.List(kPositionList);
    for (int i = 0; i < s_.positions.GetSize() && i < rows.Count(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (!SameHandle(p.Handle, handle) || p.Volume <= 0) continue;
        auto& cells = rows.At(i).cells;
        // The old figures are cleared, since without a price they would go on showing a profit
        // with nothing behind it.
        if (!havePrice) {
            cells[7].clear();
            cells[8].clear();
            continue;
        }
        double s = 0;
        if (p.PosiDirection == '2') s = 1;
        else if (p.PosiDirection == '3') s = -1;
        else continue;
        // For a short position of 2 opened at 3500 with multiplier 10, a price of 3490 gives s =
        // -1 and k = 20, so cell 7 gets -1 * -10 * 20 = 200.
        const double k = static_cast<double>(p.Volume) * c->Multiplier;
        cells[7] = Money(s * (P - p.OpenPrice) * k);
        // With a zero HoldingPrice the difference would be the whole price, so the cell is left
        // blank.
        cells[8] = p.HoldingPrice == 0 ? std::string() : Money(s * (P - p.HoldingPrice) * k);
    }
}

// A quote can matter here in two ways: as an option in the list, which renews its profit and
// intrinsic value, or as an underlying, which renews the intrinsic value of the options on it. A
// contract that is neither ends the call at once.
void OrderEntry::RefreshOptionPositionCells(TradeHandle handle, const REALDATA& real, const IDS& ids) {
    const bool option = options.isOption && options.isOption(handle);
    // An option's own quote counts only when the list shows all options or on its exercise day. A
    // quote of its underlying still reaches cell 13 of a listed row on other days.
    const bool shown = option && (optionListShowsAll || (options.isExerciseDay && options.isExerciseDay(handle)));
    const bool underlying = options.isUnderlying && options.isUnderlying(handle);
    if (!shown && !underlying) return;
    int32_t raw = calc::ValueOrZero(real.lastPrice);
    if (raw == 0) raw = calc::ValueOrZero(real.prevClose);
    const bool havePrice = raw != 0 && ids.priceScale != 0;
    const double P = havePrice ? static_cast<double>(raw) / ids.priceScale : 0;
    TradeListRows& rows = window_.List(kOptionPositionList);
    auto contractOf = [this](TradeHandle h) -> const CContractInfo* {
        for (int i = 0; s_.contracts && i < s_.contractCount; ++i)
            if (SameHandle(s_.contracts[i].Handle, h)) return &s_.contracts[i];
        return nullptr;
    };
    // Cell 13 keeps its former text when no intrinsic value can be had. Volume 3 and a value of
    // 120 give 3 * 120 = 360.
    auto value = [this](const InvestorPosition_Lite& p, std::map<int, std::string>& cells) {
        double intrinsic = 0;
        if (options.signedIntrinsicValue && options.signedIntrinsicValue(p.Handle, intrinsic))
            cells[13] = Money(static_cast<double>(p.Volume) * intrinsic);
    };
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        const int row = rows.FindByData(i);
        if (row < 0) continue;
        auto& cells = rows.At(row).cells;
        if (SameHandle(p.Handle, handle)) {
            if (!shown || p.Volume <= 0) continue;
            const CContractInfo* c = contractOf(handle);
            if (!c) continue;
            if (!havePrice) {
                cells[7].clear();
                cells[8].clear();
            } else {
                const double s = p.PosiDirection == '2' ? 1 : -1;
                const double k = static_cast<double>(p.Volume) * c->Multiplier;
                cells[7] = Money(s * (P - p.OpenPrice) * k);
                cells[8] = Money(s * (P - p.HoldingPrice) * k);
            }
            value(p, cells);
            continue;
        }
        // Only cell 13 follows the underlying; cells 7 and 8 rest on the option's own price and
        // wait for its own quote.
        TradeHandle u{};
        if (underlying && options.underlyingOf && options.underlyingOf(p.Handle, u) && SameHandle(u, handle))
            value(p, cells);
    }
}

// Queues one closing script for each long or short position with free volume, then starts the
// engine once for the whole lot. The link is tested before the question is asked, and any answer
// but yes leaves the queue as it was.
void OrderEntry::XPButton60Click() {
    auto ask = [this](const std::string& text, const char* caption, unsigned flags) {
        return box ? box(text, caption, flags) : win::MessageBoxA(nullptr, text.c_str(), caption, flags | win::MB_TOPMOST);
    };
    if (s_.positions.GetSize() <= 0) return;
    if (s_.LinkDown()) {
        ask(kLinkDownOrderText, "警告", win::MB_ICONWARNING);
        return;
    }
    if (ask("对所有持仓执行平仓操作，是否确认？  ", "提示", win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES) return;
    int frozen = 0;
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = s_.positions[i];
        if (p.PosiDirection != '2' && p.PosiDirection != '3') continue;
        // Frozen volume is summed before fully frozen positions are skipped, so the message at the
        // end can tell them from having nothing to close. A position of 5 with 2 frozen goes on
        // with 3.
        frozen += p.FrozenVolume;
        const int closable = p.Volume - p.FrozenVolume;
        if (closable <= 0) continue;
        OrderScript t;
        // Copies the full size of t.code, so InstrumentID must be at least that large. The zero
        // written next ends a code that fills the whole field.
        std::memcpy(t.code, p.InstrumentID, sizeof t.code);
        t.code[sizeof t.code - 1] = 0;
        char desc[256];
        std::snprintf(desc, sizeof desc, "对 %s(%s,%s) 执行全部平仓", t.code, p.PosiDirection == '2' ? "买" : "卖",
                      HedgeFlagShortName(p.HedgeFlag));
        t.description = desc;
        // Closing goes the opposite way: a long position ('2') is sold with '1', a short one ('3')
        // is bought back with '0'.
        t.direction = p.PosiDirection == '2' ? '1' : '0';
        t.offset = p.Part == 2 ? '3' : '1';
        t.hedge = p.HedgeFlag;
        t.volume = closable;
        tasks.push_back(t);
        if (s_.Settings().resetToOpen) panels.RefreshContractPanels(p.Handle);
    }
    // Tasks left in the queue from earlier count here as well, so the message about frozen
    // positions appears only when the queue is empty.
    if (!tasks.empty()) engine.StartOrderTasks();
    else if (frozen > 0)
        ask("现有的平仓委托还未成交，持仓被冻结，不可平仓。", "提示", win::MB_ICONINFORMATION);
}
