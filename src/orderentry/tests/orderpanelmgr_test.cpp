/*
 * Drives an order panel manager with scripted panels and recorded callbacks, then compares what
 * was recorded with what was expected. Panels append a line to one shared log for the calls they
 * receive, so the log shows both who was told and in which order. Calls going out of the manager
 * land in replaced hooks: a free function for the volume query, lambdas for cancelling, resending,
 * message boxes and the clock. The base fixture supplies one tradable contract and a ready login
 * stage, and two derived fixtures add the hooks their tests need. Tests change fixture fields such
 * as stage between calls, and the manager must react at its next call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "win/winapi.h"

#include "orderpanels/orderpanelmgr.h"
#include "support/fake_hooks.h"
#include "trade/traderapi.h"

namespace {

// The one handle present in the contract table. Tests build untradable handles by changing just
// the last number, as in {1, 2, 9}.
constexpr TradeHandle kOrderpanelmgrRb{1, 2, 7};
// Contract 0xFFFF stands for all positions: FakePanel logs it as "positions all" rather than
// "positions".
constexpr TradeHandle kAll{255, 255, 0xFFFF};

// A panel whose answers a test sets through the public fields. The tests use placement 1 for
// stand-alone, 2 for docked and 3 for embedded panels. The log is held by reference, so it must
// outlive the panel, and several panels can write to the same one.
class FakePanel : public OrderPanel {
public:
    FakePanel(int placement, std::vector<std::string>& log, std::string name, int w = 0, int h = 0)
        : OrderPanel(nullptr, placement), log_(log), name_(std::move(name)), w_(w), h_(h) {}
    const char* GetCaption() const override { return "标准下单"; }
    std::pair<int, int> GetPreferredSize() const override { return {w_, h_}; }
    // The two sides get different prices so that a query built from the panel's price reveals
    // which side was asked for: '1' gives 3501, anything else 3499.
    double GetOrderPrice(char d) const override { return d == '1' ? 3501 : 3499; }
    int FocusInput() override {
        log_.push_back(name_ + ":focus");
        return 0;
    }
    int OnQuote(TradeHandle, const REALDATA&) override {
        log_.push_back(name_ + ":quote");
        return 0;
    }
    int OnPositionChanged(TradeHandle h, bool) override {
        log_.push_back(name_ + (h.contract == 0xFFFF ? ":positions all" : ":positions"));
        return 0;
    }
    int OnOrderChanged(const CZorqOrderField&) override {
        log_.push_back(name_ + ":order");
        return 0;
    }
    // A null reply means the query failed and is logged differently. The answer is the claim field
    // in both cases.
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* r) override {
        log_.push_back(name_ + (r ? ":max" : ":max failed"));
        return claim;
    }
    // The scripted answer applies only while a query is allowed. Otherwise the result is 1, so a
    // panel that was denied the query cannot report having made one.
    int FollowContract(TradeHandle h, bool mayQuery) override {
        log_.push_back(name_ + ":follow " + std::to_string(h.contract) + (mayQuery ? " query" : ""));
        return mayQuery ? follow : 1;
    }
    int FillOrder(TradeHandle h, char offset, char dir, char hedge, double ref, double price, int volume) override {
        char line[128];
        // Zero characters are printed as '-'. A raw zero byte would end the C string early and
        // lose the rest of the line when it is appended to the name. A cleared panel therefore
        // logs "docked:fill 7 --- 0 0 0".
        std::snprintf(line, sizeof line, ":fill %u %c%c%c %.0f %.0f %d", h.contract, offset ? offset : '-',
                      dir ? dir : '-', hedge ? hedge : '-', ref, price, volume);
        log_.push_back(name_ + line);
        return fill;
    }
    int NotifyHost(int flag) override {
        log_.push_back(name_ + ":host " + std::to_string(flag));
        return 0;
    }
    int AlignInOwner() override {
        log_.push_back(name_ + ":align");
        return 0;
    }
    int ShowLockMask(bool show) override {
        log_.push_back(name_ + (show ? ":lock" : ":unlock"));
        return 0;
    }
    int ApplyColors() override {
        log_.push_back(name_ + ":colors");
        return 0;
    }
    int GetKind() const override { return kind; }
    // What OnMaxOrderVolume returns; non-zero claims the reply for this panel.
    int claim = 0;
    int follow = 0;  // FollowContract's answer while it may query
    // FillOrder's answer. FillActivePanel passes 1 on to its caller, while 2 makes it show a
    // message and return 0.
    int fill = 0;
    // The value 4 marks a mouse panel, which the docked area test treats differently from other
    // stand-alone panels.
    int kind = 0;

private:
    std::vector<std::string>& log_;
    std::string name_;
    int w_, h_;
};

struct Query {
    std::string code;
    char direction;
    double price;
};
// RecordQuery is a free function with no access to the fixture, so it finds the running test's
// vector through this pointer.
std::vector<Query>* g_queries = nullptr;
// Zero lets the query count as sent; the tests use -1 for a refused call.
int g_queryResult = 0;
// The call is recorded before the result is returned, so a refused query also appears in the list.
int RecordQuery(const char* code, const void*, double price, char d, char, char) {
    if (g_queries) g_queries->push_back({code, d, price});
    return g_queryResult;
}

// Member order matters here: q takes the addresses of contracts, count and positions, and mgr is
// built from q, so they must be declared in that sequence.
class OrderPanelMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        table[0] = CContractInfo{};
        CopyField(table[0].InstrumentID, "rb2505");
        table[0].Handle = kOrderpanelmgrRb;
        contracts = table;
        count = 1;
        // The address is passed, not the value, so a test can log out or in again simply by
        // assigning stage.
        q.SetLoginStage(&stage);
        GetTraderApi().QueryMaxOrderVolume = RecordQuery;
        g_queries = &queries;
        g_queryResult = 0;
    }
    // The vector dies with the fixture. With the pointer cleared, a later RecordQuery call skips
    // the recording instead of writing to a dead object.
    void TearDown() override { g_queries = nullptr; }
    tradetest::FakeLibrary lib;
    CContractInfo table[1];
    CContractInfo* contracts = nullptr;
    int count = 0;
    // 12 is the ready stage in these tests; 1 and 3 are used as stages that are not ready.
    int stage = 12;
    EArray<InvestorPosition_Lite> positions{4, 4};
    PanelQueries q{&contracts, &count, &positions};
    OrderPanelMgr mgr{q};
    std::vector<std::string> log;
    std::vector<Query> queries;
};

// Follows the active panel through adding, choosing, removing and clearing, along with the space
// the docked panels need.
TEST_F(OrderPanelMgrTest, RegistryActivePanelAndDockedExtent) {
    EXPECT_EQ(mgr.GetDockedPanelExtent(), std::make_pair(0, 0));
    FakePanel docked(2, log, "docked", 300, 120), docked2(2, log, "docked2", 200, 180), chart(3, log, "chart"),
        alone(1, log, "alone");
    mgr.AddPanel(&chart);
    EXPECT_EQ(mgr.GetActivePanel(), nullptr);  // an embedded panel is never active
    mgr.AddPanel(&docked);
    mgr.AddPanel(&docked2);
    EXPECT_EQ(mgr.GetActivePanel(), &docked2);
    // Width and height are maximised separately: 300x120 and 200x180 give 300x180, a size that
    // neither panel has.
    EXPECT_EQ(mgr.GetDockedPanelExtent(), std::make_pair(300, 180));
    mgr.AddPanel(&alone);
    docked.shown = true;
    alone.shown = true;
    // Makes the panel about to be removed the active one, so that its removal forces the manager
    // to pick a successor.
    mgr.SetActivePanel(&docked);
    mgr.RemovePanel(&docked);  // the shown stand-alone panel comes first
    EXPECT_EQ(mgr.GetActivePanel(), &alone);
    alone.shown = false;
    mgr.RemovePanel(&alone);
    // The panel docked2 is still registered here, but it was never shown, and a successor has to
    // be shown.
    EXPECT_EQ(mgr.GetActivePanel(), nullptr);  // none qualifies
    mgr.ClearPanels();
    EXPECT_TRUE(mgr.Panels().empty());
    EXPECT_EQ(mgr.GetActivePanel(), nullptr);
    EXPECT_EQ(mgr.GetDockedPanelExtent(), std::make_pair(0, 0));
}

// A broadcast may name the panel it came from, which is then left out; without a sender all
// registered panels are told.
TEST_F(OrderPanelMgrTest, BroadcastsSkipTheSender) {
    FakePanel a(2, log, "a"), b(1, log, "b");
    mgr.AddPanel(&a);
    mgr.AddPanel(&b);
    // Registering panels can log focus lines, which would upset the exact count below.
    log.clear();
    REALDATA r{};
    mgr.BroadcastQuote(kOrderpanelmgrRb, r, &a);
    mgr.BroadcastPositionChange(kAll);
    CZorqOrderField o{};
    mgr.BroadcastOrderChange(o, &b);
    int quotes = 0, all = 0;
    for (const auto& l : log) {
        quotes += l.find(":quote") != std::string::npos;
        all += l.find(":positions all") != std::string::npos;
    }
    EXPECT_EQ(quotes, 1);
    EXPECT_EQ(all, 2);
    // One quote to b, two position lines, and one order line to a make four.
    EXPECT_EQ(log.size(), 4u);
    stage = 3;  // not ready: no quotes to the panels
    log.clear();
    mgr.BroadcastQuote(kOrderpanelmgrRb, r);
    EXPECT_TRUE(log.empty());
}

// While a query is unanswered, a further one is parked and a newer one overwrites it. The parked
// query goes out when it is flushed after the reply, not on the reply itself.
TEST_F(OrderPanelMgrTest, OneQueryInFlightOneParked) {
    EXPECT_TRUE(mgr.QueryMaxOrderVolume(kOrderpanelmgrRb, '0', '1', 3500));
    EXPECT_TRUE(mgr.QueryInFlight());
    // Parking also counts as success, so the result does not tell whether the query was really
    // sent. The size check below shows that just the first one was.
    EXPECT_TRUE(mgr.QueryMaxOrderVolume(kOrderpanelmgrRb, '0', '1', 3510));
    EXPECT_TRUE(mgr.QueryMaxOrderVolume(kOrderpanelmgrRb, '1', '1', 3520));  // replaces the parked one
    ASSERT_EQ(queries.size(), 1u);
    mgr.FlushVolumeQuery(1);  // still in flight
    EXPECT_EQ(queries.size(), 1u);
    EXPECT_EQ(mgr.OnMaxOrderVolume(nullptr), 0);  // a failed reply ends the query too
    EXPECT_FALSE(mgr.QueryInFlight());
    // An argument of 0 sends nothing even though the line is free and a query is parked; 1 sends
    // it.
    mgr.FlushVolumeQuery(0);
    EXPECT_EQ(queries.size(), 1u);
    mgr.FlushVolumeQuery(1);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1].direction, '1');
    // The query at 3510 was overwritten while parked, so 3520 is the second one to go out.
    EXPECT_EQ(queries[1].price, 3520);
    EXPECT_FALSE(mgr.QueryParked());
    // A refused call leaves nothing in flight.
    mgr.OnMaxOrderVolume(nullptr);
    // The previous query had to be ended first, otherwise the next one would be parked and never
    // reach the refusing call.
    g_queryResult = -1;
    EXPECT_FALSE(mgr.QueryMaxOrderVolume(kOrderpanelmgrRb, '0', '1', 3500));
    EXPECT_FALSE(mgr.QueryInFlight());
    EXPECT_FALSE(mgr.QueryMaxOrderVolume(TradeHandle{1, 2, 9}, '0', '1', 3500));  // not tradable
}

// One request fetches both sides: the reply for direction '0' triggers a query for '1', and the
// reply for '1' ends the chain.
TEST_F(OrderPanelMgrTest, BuySideReplyChainsTheSellSide) {
    FakePanel a(2, log, "a");
    mgr.AddPanel(&a);
    a.claim = 5;
    ASSERT_TRUE(mgr.QueryMaxOrderVolume(kOrderpanelmgrRb, '0', '1', 3500));
    CZorqMaxOrderVolumeField reply{};
    CopyField(reply.InstrumentID, "rb2505");
    reply.Direction = '0';
    reply.HedgeFlag = '1';
    reply.Volume = 8;
    EXPECT_EQ(mgr.OnMaxOrderVolume(&reply), 0);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1].direction, '1');
    // The chained query uses the panel's own price for that side, 3501, and not the 3500 of the
    // first query.
    EXPECT_EQ(queries[1].price, 3501);
    // The in-flight state now belongs to the chained query, so other requests are still held back
    // between the two replies.
    EXPECT_TRUE(mgr.QueryInFlight());
    // An unclaimed sell-side reply asks the caller for the funds.
    a.claim = 0;
    reply.Direction = '1';
    EXPECT_EQ(mgr.OnMaxOrderVolume(&reply), 1);
    EXPECT_FALSE(mgr.QueryInFlight());
}

}  // namespace

namespace {

// Adds what changing an order needs: contract records that can be withheld, a cancel that can be
// refused, a scripted message box and a clock moved by hand.
class ModifyOrderTest : public OrderPanelMgrTest {
protected:
    void SetUp() override {
        OrderPanelMgrTest::SetUp();
        // With a tick of 1, the price 3510.5 fails the tick test while 3510 passes.
        table[0].PriceTick = 1;
        // A null record imitates missing data; the flags are read at each call, so a test can
        // switch them midway.
        q.nameRecord = [this](TradeHandle) { return haveName ? &name : nullptr; };
        q.realtimeRecord = [this](TradeHandle) { return haveReal ? &real : nullptr; };
        mgr.cancelOrder = [this](const CZorqOrderField& o) {
            cancels.push_back(o.OrderRef);
            return cancelOk;
        };
        mgr.reinsertOrder = [this](const CZorqOrderField& o, double p, int v) {
            // Lines read reference@price x volume without spaces, for example "12@3510x0". The
            // cast drops decimals, which does no harm with whole prices.
            resent.push_back(std::string(o.OrderRef) + "@" + std::to_string(static_cast<int>(p)) + "x" +
                             std::to_string(v));
            return true;
        };
        mgr.box = [this](const std::string& text, const char*, unsigned) {
            boxes.push_back(text);
            return answer;
        };
        mgr.tickMs = [this] { return now; };
        CopyField(order.InstrumentID, "rb2505");
        CopyField(order.OrderRef, "12");
        order.LimitPrice = 3500;
        order.Volume = 3;
        order.OrderStatus = '3';
    }
    IDS name{};
    REALDATA real{};
    bool haveName = true, haveReal = true, cancelOk = true;
    int answer = 6;  // IDYES
    // This is 4096 ms before the 32-bit wrap, so adding 9000 leaves the counter at 4904.
    uint32_t now = 0xFFFFF000u;  // just before the tick count wraps
    CZorqOrderField order{};
    std::vector<std::string> cancels, resent, boxes;
};

// Each step repairs the previous obstacle before introducing the next, so that one code at a time
// is provoked.
TEST_F(ModifyOrderTest, CheckCodes) {
    EXPECT_EQ(mgr.ModifyOrder(nullptr, 3510, 0), 6);
    stage = 1;
    EXPECT_EQ(mgr.ModifyOrder(&order, 3510, 0), 1);
    stage = 12;
    CZorqOrderField other = order;
    CopyField(other.InstrumentID, "ag2506");
    EXPECT_EQ(mgr.ModifyOrder(&other, 3510, 0), 2);
    haveName = false;
    EXPECT_EQ(mgr.ModifyOrder(&order, 3510, 0), 3);
    haveName = true;
    haveReal = false;
    EXPECT_EQ(mgr.ModifyOrder(&order, 3510, 0), 4);
    haveReal = true;
    EXPECT_EQ(mgr.ModifyOrder(&order, 3510.5, 0), 101);
    EXPECT_EQ(mgr.ModifyOrder(&order, 0, 0), 104);
    // None of the refusals above may have reached the cancel hook, because a cancelled order could
    // not be kept as it was.
    EXPECT_TRUE(cancels.empty());
    EXPECT_EQ(mgr.ModifyOrder(&order, -1, 0), 0);  // keeps its price: no price tests
    EXPECT_EQ(cancels.size(), 1u);
}

// A modification has two steps: the cancel goes out at once, and the replacement waits until the
// cancellation of that same order is reported.
TEST_F(ModifyOrderTest, CancelThenResend) {
    ASSERT_EQ(mgr.ModifyOrder(&order, 3510, 0), 0);
    EXPECT_TRUE(mgr.IsChangingOrder(order));
    CZorqOrderField unrelated = order;
    CopyField(unrelated.OrderRef, "13");
    mgr.OnOrderCancelled(unrelated);
    // Reference 13 differs from the pending 12, so someone else's cancellation must not release
    // the replacement.
    EXPECT_TRUE(resent.empty());
    mgr.OnOrderCancelled(order);
    // The volume 0 given to ModifyOrder reaches the resend hook unchanged.
    EXPECT_EQ(resent, std::vector<std::string>{"12@3510x0"});
    EXPECT_FALSE(mgr.IsChangingOrder(order));
    mgr.OnOrderCancelled(order);  // a second cancellation sends nothing more
    EXPECT_EQ(resent.size(), 1u);
}

// When the cancel is refused, the user is asked whether to go on. No drops the change; Yes keeps
// it waiting for a limited time.
TEST_F(ModifyOrderTest, RefusedCancelAnsweredNoAndYes) {
    cancelOk = false;
    answer = 7;  // IDNO
    // The result 7 equals the box's No answer, and nothing stays pending afterwards.
    EXPECT_EQ(mgr.ModifyOrder(&order, 3510, 0), 7);
    EXPECT_FALSE(mgr.IsChangingOrder(order));
    EXPECT_EQ(boxes, std::vector<std::string>{"需要修改的委托撤单失败。是否继续修改？  "});

    // Kept after Yes: its own cancellation within 10 s resends (across the tick wrap).
    answer = 6;
    EXPECT_EQ(mgr.ModifyOrder(&order, 3510, 2), 0);
    // The counter falls from 0xFFFFF000 to 4904 here. The unsigned difference is still 9000, which
    // is inside the limit, whereas a plain comparison of the two values would go wrong.
    now += 9000;
    mgr.OnOrderCancelled(order);
    EXPECT_EQ(resent, std::vector<std::string>{"12@3510x2"});

    // Expired after 10 s.
    EXPECT_EQ(mgr.ModifyOrder(&order, 3520, 0), 0);
    // Exactly 10000 ms is already too late, so the window covers elapsed times below that.
    now += 10000;
    mgr.OnOrderCancelled(order);
    EXPECT_EQ(resent.size(), 1u);
    EXPECT_FALSE(mgr.IsChangingOrder(order));

    // Ended by the order's next other return, or by another cancel request of it.
    EXPECT_EQ(mgr.ModifyOrder(&order, 3520, 0), 0);
    mgr.BroadcastOrderChange(order);
    EXPECT_FALSE(mgr.IsChangingOrder(order));
    EXPECT_EQ(mgr.ModifyOrder(&order, 3520, 0), 0);
    mgr.NoteCancelRequest(order);
    mgr.OnOrderCancelled(order);
    // Still the single resend from the first Yes case: neither the expired change nor the two
    // ended ones added another.
    EXPECT_EQ(resent.size(), 1u);
}

}  // namespace

namespace {

// Records message boxes as caption:text and writes view updates into the panels' log, so their
// order relative to the panel calls can be checked.
class PanelServicesTest : public OrderPanelMgrTest {
protected:
    void SetUp() override {
        OrderPanelMgrTest::SetUp();
        mgr.box = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            return 1;
        };
        mgr.syncViewToOrderContract = [this](TradeHandle h) { log.push_back("views " + std::to_string(h.contract)); };
    }
    // The log without the focus lines of the registry changes.
    std::vector<std::string> Calls() const {
        std::vector<std::string> v;
        for (const auto& l : log)
            if (l.find(":focus") == std::string::npos) v.push_back(l);
        return v;
    }
    std::vector<std::string> boxes;
};

// When several panels follow a contract, they must not all send a volume query. Permission is
// passed along the registry until one panel answers that it has queried.
TEST_F(PanelServicesTest, FollowingAContractLetsOnePanelQuery) {
    FakePanel a(2, log, "a"), b(2, log, "b"), c(1, log, "c");
    // Registry order is by identity: walk the panels as the manager will.
    std::vector<FakePanel*> order = {&a, &b, &c};
    // The manager walks panels in address order, and the addresses of locals are not fixed by
    // their names. The expected lines are therefore built from the sorted pointers.
    std::sort(order.begin(), order.end());
    for (FakePanel* p : order) {
        p->follow = 2;  // each would change and query
        mgr.AddPanel(p);
    }
    log.clear();
    mgr.BroadcastContract(kOrderpanelmgrRb, nullptr);  // from the main window: its views are not told
    std::vector<std::string> want;
    const char* names[] = {"", "", ""};
    for (size_t i = 0; i < order.size(); ++i) names[i] = order[i] == &a ? "a" : order[i] == &b ? "b" : "c";
    want.push_back(std::string(names[0]) + ":follow 7 query");
    // The first panel answered 2, meaning it used the query, so the remaining panels are called
    // without permission.
    want.push_back(std::string(names[1]) + ":follow 7");
    want.push_back(std::string(names[2]) + ":follow 7");
    EXPECT_EQ(Calls(), want);

    // A panel's own choice: the others follow, the main window's views too; a contract not in
    // the trade table reaches the panels as the invalid one.
    log.clear();
    // Panel order[2] is the sender and is skipped, which leaves order[1] to receive the permission
    // that order[0] did not use.
    order[0]->follow = 1;  // follows without a query: the next may still query
    mgr.BroadcastContract(TradeHandle{1, 2, 9}, order[2]);
    // The panels see 65535 for the unknown contract, while the main window's views get the
    // original handle with contract 9.
    EXPECT_EQ(Calls(), (std::vector<std::string>{std::string(names[0]) + ":follow 65535 query",
                                                  std::string(names[1]) + ":follow 65535 query", "views 9"}));
    stage = 3;
    log.clear();
    mgr.BroadcastContract(kOrderpanelmgrRb, order[0]);
    EXPECT_TRUE(Calls().empty());
}

// Covers prefilling the active panel, then the calls that walk the registry and which placements
// each of them reaches.
TEST_F(PanelServicesTest, FillingTheActivePanelAndThePanelWalks) {
    EXPECT_EQ(mgr.FillActivePanel(kOrderpanelmgrRb, '1', '1', '1', 3500, 0, 2), 0);  // no active panel
    FakePanel docked(2, log, "docked"), alone(1, log, "alone"), chart(3, log, "chart");
    mgr.AddPanel(&docked);
    mgr.AddPanel(&chart);
    mgr.AddPanel(&alone);
    // The stand-alone panel was added last and takes over from the docked one; the embedded panel
    // added in between does not count.
    ASSERT_EQ(mgr.GetActivePanel(), &alone);
    alone.fill = 1;
    log.clear();
    EXPECT_EQ(mgr.FillActivePanel(kOrderpanelmgrRb, '1', '1', '1', 3500, 0, 2), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"alone:fill 7 111 3500 0 2"});
    EXPECT_TRUE(boxes.empty());
    // A long-only panel asked to close a short: told, and 0.
    alone.fill = 2;
    // The panel's answer of 2 is not passed on: the manager turns it into a message box and
    // returns 0, as if nothing had been filled.
    EXPECT_EQ(mgr.FillActivePanel(kOrderpanelmgrRb, '1', '0', '1', 3500, 0, 2), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "提示:此下单板仅支持平多，如需平空，请换其它下单板。\r\n或者您也可以直接使用“快捷平仓”功能。");
    stage = 3;
    EXPECT_EQ(mgr.FillActivePanel(kOrderpanelmgrRb, '1', '1', '1', 3500, 0, 2), 0);
    stage = 12;

    // One row per walk: the call to run and the log lines it must produce, in no particular order.
    struct Walk {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> calls;
    };
    // The stand-alone panel stays unshown, so the reset row can prove that hidden panels are
    // passed over.
    docked.shown = true;
    chart.shown = true;
    alone.contract = kOrderpanelmgrRb;
    docked.contract = kOrderpanelmgrRb;
    const Walk walks[] = {
        {"reset shown", [&] { mgr.ResetShownPanels(); }, {"docked:fill 7 --- 0 0 0", "chart:fill 65535 --- 0 0 0"}},
        {"embedded hosts", [&] { mgr.NotifyEmbeddedPanels(1); }, {"chart:host 1"}},
        {"align children", [&] { mgr.AlignChildPanels(); }, {"docked:align", "chart:align"}},
        {"lock", [&] { mgr.ShowLockMask(true); }, {"docked:lock", "chart:lock", "alone:lock"}},
        {"colours", [&] { mgr.ApplyColors(); }, {"docked:colors", "chart:colors", "alone:colors"}},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        log.clear();
        w.run();
        // Compare as sets: the registry walks in identity order.
        std::vector<std::string> got = Calls(), want = w.calls;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
    chart.contract = kOrderpanelmgrRb;
    auto contracts = mgr.GetPanelContracts();  // not the embedded panel's, only tradable ones
    // Both docked and alone hold this contract, yet it appears once.
    ASSERT_EQ(contracts.size(), 1u);
    EXPECT_EQ(contracts.begin()->contract, 7);
    alone.contract = TradeHandle{1, 2, 9};
    docked.contract = TradeHandle{1, 2, 9};
    // The embedded chart still holds the tradable contract here, so an empty result proves that it
    // is left out, as are the two unknown handles.
    EXPECT_TRUE(mgr.GetPanelContracts().empty());
}

// Closing a stand-alone panel brings a hidden docked area back unless the setting is "0" or
// another stand-alone panel is still open. Mouse panels do not count as still open.
TEST_F(PanelServicesTest, ClosingTheLastCalledUpPanelShowsTheDockedAreaAgain) {
    bool hidden = true;
    int toggles = 0;
    std::string setting;
    mgr.dockedAreaHidden = [&] { return hidden; };
    mgr.toggleDockedArea = [&] { ++toggles; };
    const std::string ini = ::testing::TempDir() + "panelmgr_consign.ini";
    mgr.consignPath = [&] { return ini; };
    struct Row {
        const char* setting;  // Consign.ini [UI] AutoHideOrderPanelWhenCallUp, "" unset
        bool hidden;
        bool mouseLeft;       // a stand-alone mouse panel stays open
        bool otherLeft;       // another stand-alone panel stays open
        int toggles;
    };
    // The first row shows that a missing setting behaves like "1". The later rows each change one
    // condition: a mouse panel left, another panel left, the setting off, the area already
    // visible.
    const Row rows[] = {
        {"", true, false, false, 1}, {"1", true, true, false, 1}, {"1", true, false, true, 0},
        {"0", true, false, false, 0}, {"1", false, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.setting) + (r.mouseLeft ? " mouse" : "") + (r.otherLeft ? " other" : ""));
        // Starts each row without a file, so that the unset row is truly unset and no value
        // carries over from an earlier row or run.
        std::remove(ini.c_str());
        if (*r.setting) win::WritePrivateProfileStringA("UI", "AutoHideOrderPanelWhenCallUp", r.setting, ini.c_str());
        hidden = r.hidden;
        toggles = 0;
        FakePanel closing(1, log, "closing"), mouse(1, log, "mouse"), other(1, log, "other"), docked(2, log, "docked");
        mouse.kind = 4;
        // A docked panel stays registered in all rows, which shows that it does not hold back the
        // toggle.
        mgr.AddPanel(&docked);
        mgr.AddPanel(&closing);
        if (r.mouseLeft) mgr.AddPanel(&mouse);
        if (r.otherLeft) mgr.AddPanel(&other);
        mgr.RemovePanel(&closing);
        EXPECT_EQ(toggles, r.toggles);
        // The panels are locals of this loop pass, so the registry must drop its pointers before
        // they are destroyed.
        mgr.ClearPanels();
    }
    std::remove(ini.c_str());
}

// Ties the check codes to their messages, then covers modifying by index and the lifetime of the
// program-wide manager.
TEST_F(PanelServicesTest, CheckBoxesModifyAtAndTheInstance) {
    struct Row {
        int code;
        const char* box;  // caption:text, "" none
    };
    const Row rows[] = {
        {0, ""},
        {1, "警告:尚未登录疾风令"},
        {2, "错误:非可交易品种"},
        {3, "错误:内部错误: 未找到合约"},
        {4, "错误:内部错误: 合约没有行情"},
        {6, "错误:内部错误: 改单数据错误"},
        {7, ""},
        {101, "错误:下单价格不符合该合约的最小变动价位"},
        {104, "错误:下单价格低于当日跌停价"},
        {201, "错误:下单数量不能小于1"},
        {5, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        boxes.clear();
        const int shown = mgr.ShowCheckError(nullptr, r.code);
        EXPECT_EQ(boxes.empty() ? std::string() : boxes[0], r.box);
        // The result says whether a box appeared. Codes 0, 5 and 7 stay silent; 7 comes from a
        // question the user has just answered with No.
        EXPECT_EQ(shown, *r.box ? 1 : 0);
    }
    // Modify by store index: not ready, no such order, then the modification's own checks.
    std::vector<CZorqOrderField> store(1);
    CopyField(store[0].InstrumentID, "ag2506");
    // An index outside the store yields null, which ModifyOrderAt reports as 6, the same code that
    // ModifyOrder gives for a null order.
    mgr.getOrder = [&](int i) { return i >= 0 && i < static_cast<int>(store.size()) ? &store[i] : nullptr; };
    stage = 3;
    EXPECT_EQ(mgr.ModifyOrderAt(0, 3500, 0), 1);
    stage = 12;
    EXPECT_EQ(mgr.ModifyOrderAt(1, 3500, 0), 6);
    EXPECT_EQ(mgr.ModifyOrderAt(-1, 3500, 0), 6);
    EXPECT_EQ(mgr.ModifyOrderAt(0, 3500, 0), 2);  // its contract is not tradable

    // The program's manager: installed, forgotten, and one made on demand that is never ready.
    FakePanel p(1, log, "p");
    mgr.AddPanel(&p);
    OrderPanelMgr::Install(&mgr);
    EXPECT_EQ(OrderPanelMgr::GetInstance(), &mgr);
    EXPECT_TRUE(OrderPanelMgr::GetInstance()->IsTradeReady());
    // The installed manager is a member of the fixture, so destroying the instance must empty and
    // forget it without deleting it.
    OrderPanelMgr::DestroyInstance();
    EXPECT_TRUE(mgr.Panels().empty());  // emptied, the panel itself left alone
    // With nothing installed, a manager is created on request. It has no login stage to read as
    // ready, so its order check stops at code 1.
    OrderPanelMgr* made = OrderPanelMgr::GetInstance();
    ASSERT_NE(made, &mgr);
    EXPECT_FALSE(made->IsTradeReady());
    EXPECT_EQ(made->CheckOrder(kOrderpanelmgrRb, 0, 1), 1);
    EXPECT_TRUE(made->Reset());
    // Drops the manager made on demand, so that it does not remain as the instance for later
    // tests.
    OrderPanelMgr::DestroyInstance();
}

// Cancel and move requests first ask for the working volume and are forwarded only if there is
// some. Condition orders have their character codes translated into numbers.
TEST_F(OrderPanelMgrTest, WorkingOrderForwardsActOnlyWithVolumeAndConditionCodesMap) {
    int working = 0;
    std::vector<std::string> acts;
    mgr.workingVolumeAtPrice = [&working](TradeHandle, char, char, double) { return working; };
    mgr.workingVolumeBySide = [&working](TradeHandle, char, char) { return working; };
    mgr.cancelOrdersAtPrice = [&acts](TradeHandle, char, char, double) { acts.push_back("cancel at"); };
    mgr.cancelOrdersBySide = [&acts](TradeHandle, char, char) { acts.push_back("cancel side"); };
    mgr.moveOrdersAtPrice = [&acts](TradeHandle, char, char, double, double) {
        acts.push_back("move at");
        return true;
    };
    mgr.moveOrdersBySide = [&acts](TradeHandle, char, char, double) {
        acts.push_back("move side");
        return true;
    };
    mgr.CancelOrdersAtPrice(kOrderpanelmgrRb, '0', '1', 3500);
    mgr.CancelOrdersBySide(kOrderpanelmgrRb, '0', '1');
    EXPECT_EQ(mgr.MoveOrdersAtPrice(kOrderpanelmgrRb, '0', '1', 3500, 3501), 0);
    EXPECT_EQ(mgr.MoveOrdersBySide(kOrderpanelmgrRb, '0', '1', 3501), 0);
    // With a volume of 0, none of the four hooks is called and both moves report 0.
    EXPECT_TRUE(acts.empty());
    working = 2;
    mgr.CancelOrdersAtPrice(kOrderpanelmgrRb, '0', '1', 3500);
    mgr.CancelOrdersBySide(kOrderpanelmgrRb, '0', '1');
    EXPECT_EQ(mgr.MoveOrdersAtPrice(kOrderpanelmgrRb, '0', '1', 3500, 3501), 1);
    EXPECT_EQ(mgr.MoveOrdersBySide(kOrderpanelmgrRb, '0', '1', 3501), 1);
    EXPECT_EQ(acts, (std::vector<std::string>{"cancel at", "cancel side", "move at", "move side"}));

    std::vector<std::string> asked;
    mgr.newConditionOrder = [&asked](const CContractInfo&, int d, int o, const char* p, int v) {
        asked.push_back(std::to_string(d) + "," + std::to_string(o) + "," + p + "," + std::to_string(v));
        return 7;
    };
    // An unknown contract gives 0 without calling the hook, which is why the list below has four
    // entries for five calls.
    EXPECT_EQ(mgr.NewConditionOrder(TradeHandle{1, 2, 99}, '0', '0', "1", 1), 0);
    EXPECT_EQ(mgr.NewConditionOrder(kOrderpanelmgrRb, '0', '0', "3500", 2), 7);
    mgr.NewConditionOrder(kOrderpanelmgrRb, '1', '3', "3500", 2);
    mgr.NewConditionOrder(kOrderpanelmgrRb, '1', '1', "3500", 2);
    mgr.NewConditionOrder(kOrderpanelmgrRb, 'x', 'y', "3500", 2);
    // Directions '0' and '1' become 0 and 1. Offsets '0', '3' and '1' become 0, 1 and 2, so the
    // offset is not a plain digit conversion. Unknown characters become 255 in both places and are
    // still passed on.
    EXPECT_EQ(asked, (std::vector<std::string>{"0,0,3500,2", "1,1,3500,2", "1,2,3500,2", "255,255,3500,2"}));
}

// The close-today answer comes from the library's flag, but a contract missing from the table
// gives false even while that flag is set.
TEST_F(OrderPanelMgrTest, CloseTodayRuleAndMarketIds) {
    lib.closeToday = 1;
    EXPECT_TRUE(mgr.HasCloseToday(kOrderpanelmgrRb));
    EXPECT_FALSE(mgr.HasCloseToday(TradeHandle{1, 2, 99}));
    lib.closeToday = 0;
    EXPECT_FALSE(mgr.HasCloseToday(kOrderpanelmgrRb));
    EXPECT_FALSE(OrderPanelMgr::IsMarketIdIn2000s(TradeHandle{250, 0, 0}));  // no such market
}

}  // namespace
