#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orderpanels/orderpanelmgr.h"
#include "support/fake_hooks.h"
#include "trade/traderapi.h"

namespace {

constexpr TradeHandle kRb{1, 2, 7};
constexpr TradeHandle kAll{255, 255, 0xFFFF};

class FakePanel : public OrderPanel {
public:
    FakePanel(int placement, std::vector<std::string>& log, std::string name, int w = 0, int h = 0)
        : OrderPanel(nullptr, placement), log_(log), name_(std::move(name)), w_(w), h_(h) {}
    int GetKind() const override { return 0; }
    const char* GetCaption() const override { return "标准下单"; }
    std::pair<int, int> GetPreferredSize() const override { return {w_, h_}; }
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
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* r) override {
        log_.push_back(name_ + (r ? ":max" : ":max failed"));
        return claim;
    }
    int claim = 0;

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
std::vector<Query>* g_queries = nullptr;
int g_queryResult = 0;
int RecordQuery(const char* code, const void*, double price, char d, char, char) {
    if (g_queries) g_queries->push_back({code, d, price});
    return g_queryResult;
}

class OrderPanelMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        table[0] = CContractInfo{};
        CopyField(table[0].InstrumentID, "rb2505");
        table[0].Handle = kRb;
        contracts = table;
        count = 1;
        q.SetLoginStage(&stage);
        GetTraderApi().QueryMaxOrderVolume = RecordQuery;
        g_queries = &queries;
        g_queryResult = 0;
    }
    void TearDown() override { g_queries = nullptr; }
    tradetest::FakeLibrary lib;
    CContractInfo table[1];
    CContractInfo* contracts = nullptr;
    int count = 0;
    int stage = 12;
    EArray<InvestorPosition_Lite> positions{4, 4};
    PanelQueries q{&contracts, &count, &positions};
    OrderPanelMgr mgr{q};
    std::vector<std::string> log;
    std::vector<Query> queries;
};

TEST_F(OrderPanelMgrTest, RegistryActivePanelAndDockedExtent) {
    EXPECT_EQ(mgr.GetDockedPanelExtent(), std::make_pair(0, 0));
    FakePanel docked(2, log, "docked", 300, 120), docked2(2, log, "docked2", 200, 180), chart(3, log, "chart"),
        alone(1, log, "alone");
    mgr.AddPanel(&chart);
    EXPECT_EQ(mgr.GetActivePanel(), nullptr);  // an embedded panel is never active
    mgr.AddPanel(&docked);
    mgr.AddPanel(&docked2);
    EXPECT_EQ(mgr.GetActivePanel(), &docked2);
    EXPECT_EQ(mgr.GetDockedPanelExtent(), std::make_pair(300, 180));
    mgr.AddPanel(&alone);
    docked.shown = true;
    alone.shown = true;
    mgr.SetActivePanel(&docked);
    mgr.RemovePanel(&docked);  // the shown stand-alone panel comes first
    EXPECT_EQ(mgr.GetActivePanel(), &alone);
    alone.shown = false;
    mgr.RemovePanel(&alone);
    EXPECT_EQ(mgr.GetActivePanel(), nullptr);  // none qualifies
    mgr.ClearPanels();
    EXPECT_TRUE(mgr.Panels().empty());
    EXPECT_EQ(mgr.GetActivePanel(), nullptr);
    EXPECT_EQ(mgr.GetDockedPanelExtent(), std::make_pair(0, 0));
}

TEST_F(OrderPanelMgrTest, BroadcastsSkipTheSender) {
    FakePanel a(2, log, "a"), b(1, log, "b");
    mgr.AddPanel(&a);
    mgr.AddPanel(&b);
    log.clear();
    REALDATA r{};
    mgr.BroadcastQuote(kRb, r, &a);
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
    EXPECT_EQ(log.size(), 4u);
    stage = 3;  // not ready: no quotes to the panels
    log.clear();
    mgr.BroadcastQuote(kRb, r);
    EXPECT_TRUE(log.empty());
}

TEST_F(OrderPanelMgrTest, OneQueryInFlightOneParked) {
    EXPECT_TRUE(mgr.QueryMaxOrderVolume(kRb, '0', '1', 3500));
    EXPECT_TRUE(mgr.QueryInFlight());
    EXPECT_TRUE(mgr.QueryMaxOrderVolume(kRb, '0', '1', 3510));
    EXPECT_TRUE(mgr.QueryMaxOrderVolume(kRb, '1', '1', 3520));  // replaces the parked one
    ASSERT_EQ(queries.size(), 1u);
    mgr.FlushVolumeQuery(1);  // still in flight
    EXPECT_EQ(queries.size(), 1u);
    EXPECT_EQ(mgr.OnMaxOrderVolume(nullptr), 0);  // a failed reply ends the query too
    EXPECT_FALSE(mgr.QueryInFlight());
    mgr.FlushVolumeQuery(0);
    EXPECT_EQ(queries.size(), 1u);
    mgr.FlushVolumeQuery(1);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1].direction, '1');
    EXPECT_EQ(queries[1].price, 3520);
    EXPECT_FALSE(mgr.QueryParked());
    // A refused call leaves nothing in flight.
    mgr.OnMaxOrderVolume(nullptr);
    g_queryResult = -1;
    EXPECT_FALSE(mgr.QueryMaxOrderVolume(kRb, '0', '1', 3500));
    EXPECT_FALSE(mgr.QueryInFlight());
    EXPECT_FALSE(mgr.QueryMaxOrderVolume(TradeHandle{1, 2, 9}, '0', '1', 3500));  // not tradable
}

TEST_F(OrderPanelMgrTest, BuySideReplyChainsTheSellSide) {
    FakePanel a(2, log, "a");
    mgr.AddPanel(&a);
    a.claim = 5;
    ASSERT_TRUE(mgr.QueryMaxOrderVolume(kRb, '0', '1', 3500));
    CZorqMaxOrderVolumeField reply{};
    CopyField(reply.InstrumentID, "rb2505");
    reply.Direction = '0';
    reply.HedgeFlag = '1';
    reply.Volume = 8;
    EXPECT_EQ(mgr.OnMaxOrderVolume(&reply), 0);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1].direction, '1');
    EXPECT_EQ(queries[1].price, 3501);
    EXPECT_TRUE(mgr.QueryInFlight());
    // An unclaimed sell-side reply asks the caller for the funds.
    a.claim = 0;
    reply.Direction = '1';
    EXPECT_EQ(mgr.OnMaxOrderVolume(&reply), 1);
    EXPECT_FALSE(mgr.QueryInFlight());
}

}  // namespace

namespace {

class ModifyOrderTest : public OrderPanelMgrTest {
protected:
    void SetUp() override {
        OrderPanelMgrTest::SetUp();
        table[0].PriceTick = 1;
        q.nameRecord = [this](TradeHandle) { return haveName ? &name : nullptr; };
        q.realtimeRecord = [this](TradeHandle) { return haveReal ? &real : nullptr; };
        mgr.cancelOrder = [this](const CZorqOrderField& o) {
            cancels.push_back(o.OrderRef);
            return cancelOk;
        };
        mgr.reinsertOrder = [this](const CZorqOrderField& o, double p, int v) {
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
    uint32_t now = 0xFFFFF000u;  // just before the tick count wraps
    CZorqOrderField order{};
    std::vector<std::string> cancels, resent, boxes;
};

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
    EXPECT_TRUE(cancels.empty());
    EXPECT_EQ(mgr.ModifyOrder(&order, -1, 0), 0);  // keeps its price: no price tests
    EXPECT_EQ(cancels.size(), 1u);
}

TEST_F(ModifyOrderTest, CancelThenResend) {
    ASSERT_EQ(mgr.ModifyOrder(&order, 3510, 0), 0);
    EXPECT_TRUE(mgr.IsChangingOrder(order));
    CZorqOrderField unrelated = order;
    CopyField(unrelated.OrderRef, "13");
    mgr.OnOrderCancelled(unrelated);
    EXPECT_TRUE(resent.empty());
    mgr.OnOrderCancelled(order);
    EXPECT_EQ(resent, std::vector<std::string>{"12@3510x0"});
    EXPECT_FALSE(mgr.IsChangingOrder(order));
    mgr.OnOrderCancelled(order);  // a second cancellation sends nothing more
    EXPECT_EQ(resent.size(), 1u);
}

TEST_F(ModifyOrderTest, RefusedCancelAnsweredNoAndYes) {
    cancelOk = false;
    answer = 7;  // IDNO
    EXPECT_EQ(mgr.ModifyOrder(&order, 3510, 0), 7);
    EXPECT_FALSE(mgr.IsChangingOrder(order));
    EXPECT_EQ(boxes, std::vector<std::string>{"需要修改的委托撤单失败。是否继续修改？  "});

    // Kept after Yes: its own cancellation within 10 s resends (across the tick wrap).
    answer = 6;
    EXPECT_EQ(mgr.ModifyOrder(&order, 3510, 2), 0);
    now += 9000;
    mgr.OnOrderCancelled(order);
    EXPECT_EQ(resent, std::vector<std::string>{"12@3510x2"});

    // Expired after 10 s.
    EXPECT_EQ(mgr.ModifyOrder(&order, 3520, 0), 0);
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
    EXPECT_EQ(resent.size(), 1u);
}

}  // namespace
