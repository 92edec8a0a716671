/*
 * Follows one contract choice, made in a list, a chart, a panel or the express ticket, on its way
 * to the link, the forms, the panels and the view. The loader's callbacks write what they receive
 * into string lists, so tests can compare which steps ran and in what order. Several callbacks
 * call SetOrderContract again from inside a running load, as a synced chart does, and the counts
 * show that this causes no second load. Trade contracts resolve after Table() has run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orderentry/contractload.h"
#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "support/session_fixture.h"

namespace {

constexpr TradeHandle kLoadIf{2, 1, 5};
constexpr TradeHandle kLoadRb{1, 2, 7};
constexpr TradeHandle kLoadStock{3, 0, 11};  // no trade contract

// A panel that remembers the contract it was given, counts how often it was told to follow, and
// keeps the price filled in from a chart pick.
class FakeFollowingPanel : public OrderPanel {
public:
    explicit FakeFollowingPanel(int placement) : OrderPanel(nullptr, placement) {}
    int GetKind() const override { return 1; }
    const char* GetCaption() const override { return "疾风令下单"; }
    int FollowContract(TradeHandle h, bool) override {
        contract = h;
        ++follows;
        return 1;
    }
    int FillOrder(TradeHandle h, char, char, char, double, double price, int) override {
        contract = h;
        filledPrice = price;
        return 0;
    }
    int follows = 0;
    double filledPrice = 0;
};

class ContractLoadTest : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
        // The price is cut to a whole number to keep the expected texts short; a pick without a
        // price shows as 0.
        loader.sendCode = [this](const std::string& name, const std::string& shortCode, double price) {
            linked.push_back(name + "|" + shortCode + "|" + std::to_string(static_cast<int>(price)));
        };
        // Names all three contracts, including the stock without a trade contract, because the
        // link is told about a pick even when it cannot be traded.
        loader.extName = [](TradeHandle h, std::string& name, std::string& shortCode) {
            name = h.contract == kLoadIf.contract ? "IF1707" : h.contract == kLoadRb.contract ? "rb1707" : "600000";
            shortCode = h.contract == kLoadIf.contract ? "IF707" : "";
            return true;
        };
        // The form callbacks share one list, so their order relative to each other is checked as
        // well.
        loader.loadForms = [this](const CContractInfo& c) { forms.push_back("load " + FieldText(c.InstrumentID)); };
        loader.clearForms = [this] { forms.push_back("clear"); };
        loader.setDefaultVolume = [this](int cause) { forms.push_back("volume " + std::to_string(cause)); };
        loader.setFormPriceKind = [this](int kind, const char* word) {
            forms.push_back("price " + std::to_string(kind) + " " + word);
        };
        entry.panels.AddPanel(&panel);
        entry.panels.SetActivePanel(&panel);
    }
    void TearDown() override {
        // The panel is declared after entry and is destroyed before it, so it has to be taken out
        // here or entry.panels would keep a pointer to a dead object.
        entry.panels.RemovePanel(&panel);
        session.FreeContractTable();
    }
    // Kept out of SetUp so that a test can also run with no contract table.
    void Table() {
        tradetest::SetContracts(session, {{"", "IF1707", kLoadIf, 0, 0}, {"", "rb1707", kLoadRb, 0, 0}});
    }
    OrderEntry entry{session, hooks, window, [] { return uint8_t{12}; }};
    // Works on the same panel set as entry, so the panel registered in SetUp receives what the
    // loader broadcasts.
    OrderContractLoader loader{session, entry.panels};
    FakeFollowingPanel panel{2};
    std::vector<std::string> linked, forms;
};

TEST_F(ContractLoadTest, WithoutATradeTableOnlyTheLocalLink) {
    EXPECT_EQ(loader.SetOrderContract(kLoadIf, true, false), 0);
    EXPECT_EQ(linked, (std::vector<std::string>{"IF1707|IF707|0"}));
    EXPECT_TRUE(forms.empty());
    EXPECT_EQ(panel.follows, 0);
}

TEST_F(ContractLoadTest, APickLoadsOnceAndAViewHandingItBackChangesNothing) {
    Table();
    // The view that follows the contract hands it back while it is being loaded.
    loader.setDefaultVolume = [this](int cause) {
        forms.push_back("volume " + std::to_string(cause));
        EXPECT_EQ(loader.SetOrderContract(kLoadIf, true, false), 1);
    };
    EXPECT_EQ(loader.SetOrderContract(kLoadIf, true, false), 1);
    EXPECT_EQ(linked.size(), 1u);
    EXPECT_EQ(loader.broadcasts, 1);
    EXPECT_EQ(panel.follows, 1);
    EXPECT_TRUE(SameHandle(panel.contract, kLoadIf));
    EXPECT_TRUE(SameHandle(loader.orderContract, kLoadIf));
    EXPECT_EQ(forms, (std::vector<std::string>{"load IF1707", "volume 2", "price 0 对手价"}));
    // The same contract again: the panels are told, the forms are not reloaded.
    forms.clear();
    EXPECT_EQ(loader.SetOrderContract(kLoadIf, false, false), 1);
    EXPECT_TRUE(forms.empty());
    // No trade contract: the entry is emptied.
    loader.defaultPrice = [] { return 3; };
    EXPECT_EQ(loader.SetOrderContract(kLoadStock, true, false), 0);
    EXPECT_EQ(forms, (std::vector<std::string>{"clear", "price 1 挂单价"}));
    // A market of 255 marks that there is no order contract.
    EXPECT_EQ(loader.orderContract.market, 255);
    EXPECT_EQ(linked.back(), "600000||0");
}

TEST_F(ContractLoadTest, APanelsChoiceSyncsTheViewAndLoadsTheFormsWithoutTellingThePanels) {
    Table();
    int synced = 0;
    loader.syncView = [&](TradeHandle h) {
        ++synced;
        loader.SetOrderContract(h, true, false);  // the chart's own call back
    };
    // Joins the panels to the loader, so that a choice made in a panel reaches it.
    entry.panels.syncViewToOrderContract = [this](TradeHandle h) { loader.SyncViewToOrderContract(h); };
    entry.panels.BroadcastContract(kLoadRb, &panel);  // the panel's own choice
    EXPECT_EQ(synced, 1);
    EXPECT_EQ(linked.size(), 1u);
    // The choice came from the panels, so sending it back to them would only repeat it. The view
    // and the forms still follow.
    EXPECT_EQ(loader.broadcasts, 0);
    EXPECT_EQ(forms.front(), "load rb1707");
    EXPECT_TRUE(SameHandle(loader.orderContract, kLoadRb));
    // SyncContract off: the view stays, the entry still follows.
    loader.syncContract = [] { return 0; };
    loader.SyncViewToOrderContract(kLoadIf);
    EXPECT_EQ(synced, 1);
    EXPECT_TRUE(SameHandle(loader.orderContract, kLoadIf));
}

TEST_F(ContractLoadTest, AContractBoxLeftTheViewFollowsAndItsHandBackIsNoSecondLoad) {
    Table();
    int synced = 0;
    // The contract box's exit: the load (told to the link and the panels), then the view.
    loader.syncView = [&](TradeHandle h) {
        ++synced;
        EXPECT_EQ(loader.SetOrderContract(h, true, false), 1);  // the synced chart hands it back
    };
    ASSERT_EQ(loader.SetOrderContract(kLoadRb, true, false), 1);
    // The load before this has already told the link and the panels. The view's answer during this
    // call must leave those counts at 1.
    loader.FollowView(kLoadRb);
    EXPECT_EQ(synced, 1);
    EXPECT_EQ(linked.size(), 1u);
    EXPECT_EQ(loader.broadcasts, 1);
    EXPECT_EQ(panel.follows, 1);
    EXPECT_EQ(forms, (std::vector<std::string>{"load rb1707", "volume 2", "price 0 对手价"}));
    // Once the view has followed, a pick of the same contract is an ordinary call again.
    EXPECT_EQ(loader.SetOrderContract(kLoadRb, true, false), 1);
    // The count rises because a repeated pick still tells the panels, although it does not reload
    // the forms.
    EXPECT_EQ(loader.broadcasts, 2);
    // SyncContract off: the view stays where it is.
    loader.syncContract = [] { return 0; };
    loader.FollowView(kLoadIf);
    EXPECT_EQ(synced, 1);
}

TEST_F(ContractLoadTest, TheExpressTicketsTextResolvedAsAListRunsIt) {
    Table();
    std::vector<std::string> steps;
    loader.applyHedgeItems = [&](const CContractInfo* c) {
        steps.push_back("hedge " + (c ? FieldText(c->InstrumentID) : std::string("-")));
    };
    loader.enableExpressSides = [&] { steps.push_back("sides"); };
    // Records whether an order contract is set at this moment, which proves that it is set or
    // cleared before the prices are refreshed.
    loader.refreshExpressPrice = [&] { steps.push_back(loader.orderContract.market == 255 ? "price none" : "price"); };
    loader.setDefaultVolume = [&](int cause) { steps.push_back("volume " + std::to_string(cause)); };
    loader.showContractPositions = [&](TradeHandle) { steps.push_back("positions"); };
    // Stands in for the ordinary view sync. Its entry must not appear in the steps, since the
    // ticket moves the view through its own callback.
    loader.syncView = [&](TradeHandle) { steps.push_back("view"); };
    loader.syncViewFromTicket = [&](TradeHandle h) {
        steps.push_back("ticket view");
        EXPECT_EQ(loader.SetOrderContract(h, true, false), 1);  // a synced chart hands it back
    };
    // Typed in capitals, the code still finds rb1707.
    loader.ExpressBoxExit("RB1707");
    EXPECT_EQ(steps, (std::vector<std::string>{"hedge rb1707", "sides", "price", "ticket view", "volume 2", "positions"}));
    EXPECT_TRUE(SameHandle(loader.orderContract, kLoadRb));
    EXPECT_EQ(loader.broadcasts, 1);
    EXPECT_EQ(panel.follows, 1);
    // The ticket's path does not tell the link, and the chart's call back during it must not do so
    // either.
    EXPECT_TRUE(linked.empty());
    // The order contract's own code: the positions list only.
    steps.clear();
    loader.ExpressBoxExit("rb1707");
    EXPECT_EQ(steps, (std::vector<std::string>{"positions"}));
    // SyncContract off: the view stays.
    loader.syncContract = [] { return 0; };
    steps.clear();
    loader.ExpressBoxExit("IF1707");
    EXPECT_EQ(steps, (std::vector<std::string>{"hedge IF1707", "sides", "price", "volume 2", "positions"}));
    // No trade contract (or an empty text): no order contract, the prices emptied.
    for (const char* text : {"zz9999", ""}) {
        steps.clear();
        loader.ExpressBoxExit(text);
        EXPECT_EQ(steps, (std::vector<std::string>{"price none"}));
        EXPECT_EQ(loader.orderContract.market, 255);
    }
    // The two broadcasts belong to the rb1707 and IF1707 loads; texts without a trade contract
    // send none.
    EXPECT_EQ(loader.broadcasts, 2);
}

TEST_F(ContractLoadTest, AChartPickWithItsPrice) {
    Table();
    std::vector<std::string> resets;
    // Notes which kind of reset was asked for, so the list shows both whether the ticket was reset
    // and how.
    loader.resetExpressTicket = [&](bool byUser) { resets.push_back(byUser ? "user" : "plain"); };
    bool armed = true;
    loader.expressTicketArmed = [&] { return armed; };
    double written = 0;
    loader.setChartPrice = [&](double p) { written = p; };
    loader.grabPriceMode = [] { return 1; };
    ASSERT_TRUE(loader.SetOrderContractFromChart(kLoadIf, 3500));
    EXPECT_TRUE(resets.empty());  // the armed ticket keeps its side
    EXPECT_EQ(written, 3500);
    // The active panel receives the price of the pick along with the contract, through FillOrder.
    EXPECT_EQ(panel.filledPrice, 3500);
    EXPECT_EQ(linked.back(), "IF1707|IF707|3500");
    armed = false;
    loader.SetOrderContractFromChart(kLoadIf, 3501);
    loader.grabPriceMode = [] { return 0; };
    loader.SetOrderContractFromChart(kLoadIf, 3502);
    // The armed pick added nothing. The pick at 3501, unarmed in mode 1, gives user, and the one
    // at 3502, unarmed in mode 0, gives plain.
    EXPECT_EQ(resets, (std::vector<std::string>{"user", "plain"}));
    // A contract without a trade contract makes the pick fail.
    EXPECT_FALSE(loader.SetOrderContractFromChart(kLoadStock, 10));
}

}  // namespace
