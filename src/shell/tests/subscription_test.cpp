// The main window's push subscription: every source's candidates through the market rights of
// the login (the panes' own contracts as they give them), and nothing sent without both
// clients and the page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../marketdata/tests/support/testmarkets.h"
#include "marketdata/blocks.h"
#include "marketdata/codemap.h"
#include "marketdata/dataagent.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/sbstockdatacenter.h"
#include "network/login.h"
#include "network/pushclient.h"
#include "orderentry/orderentry.h"
#include "plat/plat_test.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "trade/tradesession.h"
#include "vcl/forms.h"
#include "views/alarm.h"
#include "views/mvmain.h"
#include "charts/dataready.h"

using namespace vcl;

namespace {

using Set = std::set<STKMS>;

// The window with the local link's list, the strip's cells and the quote client as the test
// sets them.
class SourcesFrame : public TMFrame {
public:
    SourcesFrame() : TMFrame(Application) {}
    std::vector<std::string> LinkedCodes() override { return linked; }
    int QuoteStripCells() override { return stripCells; }
    bool HasInfoClient() override { return info; }
    std::vector<std::string> linked;
    int stripCells = 0;
    bool info = true;
};

// A pane that shows the contracts it is given.
class ShowingPane : public TMultiViewChild {
public:
    ShowingPane(TMultiViewMain* page, EArray<VIEW_ATTR_15>* history) : TMultiViewChild(page, nullptr, history, nullptr) {}
    void CollectContracts(std::set<STKMS>& contracts) override { contracts.insert(shown.begin(), shown.end()); }
    Set shown;
};

class Panel : public OrderPanel {
public:
    Panel(int placement, TradeHandle h) : OrderPanel(nullptr, placement) { contract = h; }
    int GetKind() const override { return 0; }
    const char* GetCaption() const override { return "panel"; }
};

// Market 0 (the financial futures market 2300): categories 0 and 2 granted, 1 and 3 not;
// 2 and 3 are bond futures. Contracts 0-5 as named below, 6-25 alternately of category 0 and 1.
constexpr uint8_t kCategoryOf[6] = {0, 1, 0, 1, 2, 3};
const char* const kCodes[6] = {"rb1505", "au2506", "IF2506", "IC2506", "T2506", "TF2506"};

uint8_t CategoryOf(int i) { return i < 6 ? kCategoryOf[i] : static_cast<uint8_t>(i % 2); }
STKPTR Stk(int i) { return STKPTR(0, CategoryOf(i), static_cast<uint16_t>(i)); }
TradeHandle Handle(int i) { return TradeHandle{0, CategoryOf(i), static_cast<uint16_t>(i)}; }
StkRaw Raw(int i) { return StkRaw::From(Stk(i)); }

class ShellSubscription : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree_.makeDir("user");
        tree_.makeDir("cfg");
        ConfigureMgr::GetInstance()->MakeFolders();
        testmarkets::Install({testmarkets::Info(2300, 1, "ZJS", 32,
                                                {testmarkets::Category(0), testmarkets::Category(0),
                                                 testmarkets::Category(0x66), testmarkets::Category(0x66)})});
        for (int i = 0; i < 26; ++i) {
            char code[16];
            if (i < 6) std::snprintf(code, sizeof code, "%s", kCodes[i]);
            else std::snprintf(code, sizeof code, "c%02d", i);
            IDS* ids = testmarkets::AddContract(0, code, CategoryOf(i), 1);
            std::snprintf(g_Markets[0]->extNames[ids->contractIndex].code, sizeof(EXTNAME), "%s", code);
        }
        AddExtNameMarket(0);
        ClearLoginRights();
        g_MarketRights[0] = MarketRight{2300, 0x80000000u | 0x20000000u};
        WindowPlacedOnce = WindowRestoredOnce = false;
        frame_ = new SourcesFrame;
        frame_->Timer2->SetEnabled(false);
        AlarmEngine = new TAlarm;
        indexes_ = dynamic_cast<SBStockDataCenter*>(DataCenter::GetInstance()->GetCenter(2));
        ASSERT_NE(indexes_, nullptr);
        savedIndexes_ = {indexes_->count, indexes_->names, indexes_->contracts, indexes_->fields};
        indexes_->count = 0;
        strip_.memberCount = 20;
        strip_.members = members_;
        for (int i = 0; i < 20; ++i) {
            const STKPTR s = Stk(6 + i);
            members_[i] = BLKSTKPTR{s.marketIndex, s.categoryIndex, s.contractIndex, 0, 0, 0};
        }
    }
    void TearDown() override {
        Clear();
        indexes_->count = savedIndexes_.count;
        indexes_->names = savedIndexes_.names;
        indexes_->contracts = savedIndexes_.contracts;
        indexes_->fields = savedIndexes_.fields;
        delete pane_;
        if (Application->MainForm() == frame_) Application->SetMainForm(nullptr);
        delete frame_;  // its close frees the alarm engine and the data centres
        EXPECT_TRUE(plat::test::pumpPending());
        ClearLoginRights();
        ClearMappedCodeCache();
        ClearExtNameMarkets();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }
    // The page of the window's first showing, with a pane of the test's own beside its board.
    void ShowPage() {
        Application->SetMainForm(frame_);
        frame_->Show();
        EXPECT_TRUE(plat::test::pumpPending());
        ASSERT_NE(frame_->Page, nullptr);
        pane_ = new ShowingPane(frame_->Page, &history_);
    }
    // Every source empty again.
    void Clear() {
        frame_->linked.clear();
        frame_->stripCells = 0;
        frame_->Trade->positions.RemoveAll();
        frame_->Trade->contracts = nullptr;  // the test's own table
        frame_->Trade->contractCount = 0;
        for (Panel* p : panels_) frame_->Entry->panels.RemovePanel(p);
        panels_.clear();
        frame_->Entry->conditions.orders.clear();
        if (AlarmEngine) AlarmEngine->items.RemoveAll();
        if (pane_) pane_->shown.clear();
        DataAgents().RemoveAll();
        engine_.reset();
        indexes_->count = 0;
        frame_->Q1->SetChecked(false);
        frame_->StripBlock = nullptr;
    }
    void Position(int i) {
        InvestorPosition_Lite p{};
        p.PosiDirection = '2';
        p.Volume = 1;
        p.Handle = i < 0 ? TradeHandle{255, 255, 0xFFFF} : Handle(i);
        frame_->Trade->positions.Add(p);
    }
    // The trade contract table: the contracts of these indexes are tradable.
    void Tradable(std::initializer_list<int> indexes) {
        std::memset(tradable_, 0, sizeof tradable_);
        int n = 0;
        for (int i : indexes)
            if (n < 8) tradable_[n++].Handle = Handle(i);
        frame_->Trade->contracts = tradable_;
        frame_->Trade->contractCount = n;
    }
    void OrderPanelOf(int placement, int i) {
        panels_.push_back(std::make_unique<Panel>(placement, Handle(i)).release());
        owned_.emplace_back(panels_.back());
        frame_->Entry->panels.AddPanel(panels_.back());
    }
    void Condition(int i, bool fired) {
        ConditionOrder o{};
        o.saved.Flags = fired ? 1 : 0;
        if (i >= 0) {
            o.Contract = Handle(i);
            o.resolved = true;
        }
        frame_->Entry->conditions.orders.push_back(o);
    }
    void Alarm(int i, uint32_t flags, bool unresolved = false) {
        AlarmData a = AlarmData::New();
        a.contract = Raw(i);
        a.unresolved = unresolved ? 1 : 0;
        const int added = AlarmEngine->AddItem(a);  // added armed; fired as the check would
        ASSERT_GE(added, 0);
        AlarmEngine->items[added].triggerFlags = flags;
    }
    void Agent(int i, uint32_t windows) {
        CDataAgent a;
        std::memset(static_cast<void*>(&a), 0, sizeof a);
        a.contract = Stk(i);
        a.kind = 3;
        a.baseAgent = -1;
        a.windowCount = windows;
        if (windows) a.windows[0] = 1;
        DataAgents().Add(a);
    }
    void Indexes(std::vector<int> which) {
        indexes_->count = static_cast<int>(which.size());
        indexes_->names.assign(which.size(), "index");
        indexes_->fields.assign(which.size(), 0);
        indexes_->contracts.clear();
        for (int i : which) indexes_->contracts.push_back(i < 0 ? STKPTR() : Stk(i));
    }
    static Set Of(std::initializer_list<int> indexes) {
        Set s;
        for (int i : indexes) s.insert(STKMS(0, static_cast<uint16_t>(i)));
        return s;
    }

    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    SourcesFrame* frame_ = nullptr;
    ShowingPane* pane_ = nullptr;
    EArray<VIEW_ATTR_15> history_{20};  // the test pane's (a pane outside the page's tree)
    SBStockDataCenter* indexes_ = nullptr;
    struct {
        int count;
        std::vector<std::string> names;
        std::vector<STKPTR> contracts;
        std::vector<int> fields;
    } savedIndexes_;
    std::unique_ptr<CZqDataReady> engine_;
    std::vector<Panel*> panels_;
    std::vector<std::unique_ptr<Panel>> owned_;
    BLOCK strip_{};
    CContractInfo tradable_[8]{};
    BLKSTKPTR members_[20];
};

TEST_F(ShellSubscription, EachSourceGivesItsContractsThroughTheRightsOfItsCategory) {
    ShowPage();
    // What the page's board shows and the bond futures of the granted category are there
    // whatever else is set.
    Set base;
    frame_->Page->panes[0]->CollectContracts(base);
    base.insert(STKMS(0, 4));
    Clear();
    EXPECT_EQ(frame_->CollectPushContracts(), base);
    struct Row {
        const char* source;
        std::function<void()> set;
        Set added;
    };
    const Row rows[] = {
        // A five-character code is found under its four-digit year; unknown codes are skipped.
        {"local link", [&] { frame_->linked = {"rb505", "au2506", "zz9999", ""}; }, Of({0})},
        {"positions", [&] { Position(2); Position(3); Position(-1); }, Of({2})},
        // Embedded panels do not count, nor a contract that is not tradable; docked and
        // stand-alone ones do.
        {"order panels",
         [&] {
             Tradable({0, 2, 3, 8});
             OrderPanelOf(1, 2);
             OrderPanelOf(2, 0);
             OrderPanelOf(3, 8);
             OrderPanelOf(1, 3);
             OrderPanelOf(1, 9);
         },
         Of({0, 2})},
        {"condition orders", [&] { Condition(2, true); Condition(8, false); Condition(3, false); Condition(-1, false); },
         Of({2, 8})},
        // Fired items wait for the daily re-arm; an item not found at load is never watched.
        {"alarms", [&] { Alarm(2, 0); Alarm(0, 1); Alarm(3, 0); Alarm(8, 0, true); }, Of({2})},
        // A pane's own contracts are taken as it gives them, refused categories included.
        {"panes", [&] { pane_->shown = Of({1, 3}); }, Of({1, 3})},
        {"series buffers", [&] { Agent(2, 1); Agent(3, 1); }, Of({2})},
        {"formula sources",
         [&] {
             engine_ = std::make_unique<CZqDataReady>(nullptr);
             engine_->realTimeSet = {STKMS(0, 0), STKMS(0, 1), STKMS(0, 900), STKMS(7, 0)};
         },
         Of({0})},
        {"status-bar indexes", [&] { Indexes({2, 3, -1}); }, Of({2})},
        // Three columns of four rows over twenty members: the first twelve, those granted.
        {"quote strip",
         [&] {
             frame_->Q1->SetChecked(true);
             frame_->StripBlock = &strip_;
             frame_->stripCells = 12;
         },
         Of({6, 8, 10, 12, 14, 16})},
        {"quote strip hidden",
         [&] {
             frame_->StripBlock = &strip_;
             frame_->stripCells = 12;
         },
         Set{}},
        {"quote strip without a grid",
         [&] {
             frame_->Q1->SetChecked(true);
             frame_->StripBlock = &strip_;
         },
         Set{}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.source);
        Clear();
        r.set();
        Set expected = base;
        expected.insert(r.added.begin(), r.added.end());
        EXPECT_EQ(frame_->CollectPushContracts(), expected);
    }
}

TEST_F(ShellSubscription, NothingIsSentWithoutBothClientsAndThePage) {
    Position(2);
    frame_->linked = {"rb505"};
    auto sent = [&] {
        const int before = frame_->subscriptionUpdates();
        win::SendMessageA(frame_->Handle(), UM_UPDATE_SUBSCRIPTION, 1, 0);
        return frame_->subscriptionUpdates() - before;
    };
    EXPECT_EQ(sent(), 0);  // no push client, no page
    auto* push = new TRealDataClnt;
    frame_->InstallClients(nullptr, push);
    EXPECT_EQ(sent(), 0);  // no page yet
    ShowPage();
    frame_->info = false;
    EXPECT_EQ(sent(), 0);  // no quote client
    frame_->info = true;
    ASSERT_EQ(sent(), 1);
    // The whole set went to the push client.
    EXPECT_EQ(push->subscription(), frame_->CollectPushContracts());
    EXPECT_EQ(push->subscription().count(STKMS(0, 0)), 1u);
    EXPECT_EQ(push->subscription().count(STKMS(0, 2)), 1u);
}

}  // namespace
