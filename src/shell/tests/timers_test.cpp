// The main window's timers on the fake clock: heartbeats, the connection light, the update
// check, the code-table countdowns, the re-login supervision, the subscription debounce and
// the news ticker; and the code-table reload of one market.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../marketdata/tests/support/testmarkets.h"
#include "marketdata/blocks.h"
#include "marketdata/datacenter.h"
#include "marketdata/sbstockdatacenter.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace vcl;

namespace {

using Calls = std::vector<std::string>;

// The main window with both clients present or missing as the test says, and the re-login
// attempts recorded instead of started.
class FakeLinksFrame : public TMFrame {
public:
    FakeLinksFrame() : TMFrame(Application) {}
    bool HasInfoClient() override { return info; }
    bool HasPushClient() override { return push; }
    uint32_t PushLastActivity() override { return lastPushTraffic; }
    bool PushSlow() override { return slow; }
    void StartReLoginAttempt() override { Hub("ReLoginAttempt"); }
    bool ReconnectJustArmed() override {
        const bool was = justArmed;
        justArmed = false;
        return was;
    }
    bool info = true;
    bool push = true;
    bool slow = false;
    bool justArmed = false;
    uint32_t lastPushTraffic = 0;
};

class ShellTimers : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::useFakeClock(0, 1000);
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree_.makeDir("user");
        tree_.makeDir("cfg");
        UpdateCheckTicks = HousekeepingTicks = 0;
        LastSortBroadcast = LastPageBroadcast = LastRefreshBroadcast = 0;
        std::fill(std::begin(CodeTableCountdown), std::end(CodeTableCountdown), 0);
        CodeTableFastRearm = false;
        frame_ = new FakeLinksFrame;
        frame_->Timer2->SetEnabled(false);
        frame_->lastPushTraffic = win::GetTickCount();
    }
    void TearDown() override {
        delete frame_;
        ClearBlocks();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
        plat::test::restoreHostClock();
    }
    // n seconds of Timer1; the calls made, with the tick number before each.
    Calls Seconds(int n) {
        Calls all;
        for (int i = 0; i < n; ++i) {
            frame_->ClearHubTrace();
            plat::test::advanceClock(1000);
            frame_->Timer1Timer(nullptr);
            for (const std::string& c : frame_->HubTrace()) all.push_back(std::to_string(HousekeepingTicks) + " " + c);
        }
        return all;
    }
    static Calls Only(const Calls& calls, const std::string& what) {
        Calls out;
        for (const std::string& c : calls)
            if (c.find(what) != std::string::npos) out.push_back(c);
        return out;
    }
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    FakeLinksFrame* frame_ = nullptr;
};

TEST_F(ShellTimers, HeartbeatsAfterTenSilentSecondsAndTheKeepAliveEveryFiftySeventh) {
    // Steady push traffic: only the keep-alive of both links at tick 57.
    Calls calls;
    for (int i = 0; i < 60; ++i) {
        frame_->lastPushTraffic = win::GetTickCount();
        for (const std::string& c : Seconds(1)) calls.push_back(c);
    }
    EXPECT_EQ(Only(calls, "Heartbeat"), (Calls{"57 InfoHeartbeat", "57 PushHeartbeat"}));
    // Silence on the push link: a heartbeat once 10 s have passed, every tick after that
    // until traffic comes, and the keep-alive sends no second one.
    HousekeepingTicks = 45;
    frame_->lastPushTraffic = win::GetTickCount();
    calls = Only(Seconds(12), "Heartbeat");
    EXPECT_EQ(calls, (Calls{"55 PushHeartbeat", "56 PushHeartbeat", "57 PushHeartbeat", "57 InfoHeartbeat"}));
}

TEST_F(ShellTimers, TheLightRunsAlongTheBrandTextAndFollowsTheSlowFlag) {
    frame_->BrandText = "abcd";
    std::vector<int> states;
    auto run = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Seconds(1);
            states.push_back(frame_->LightState);
        }
    };
    run(5);
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4, 1}));
    EXPECT_EQ(frame_->LightHint, "已联机，网络正常");
    states.clear();
    run(2);  // 2, 3
    frame_->slow = true;
    run(4);
    EXPECT_EQ(states, (std::vector<int>{2, 3, -4, -1, -2, -3}));
    EXPECT_EQ(frame_->LightHint, "已联机，行情堵塞");
    frame_->slow = false;
    states.clear();
    run(2);
    EXPECT_EQ(states, (std::vector<int>{4, 1}));
    EXPECT_EQ(frame_->LightHint, "已联机，网络正常");
    // A lost link puts the light out; without both links it stays out.
    win::SendMessageA(frame_->Handle(), UM_LINK_LOST, 0, 0);
    EXPECT_EQ(frame_->LightState, 0);
    frame_->push = false;
    run(1);
    EXPECT_EQ(frame_->LightState, 0);
}

TEST_F(ShellTimers, TheUpdateCheckRunsEveryIntervalAndAnIntervalBelowOneSwitchesItOff) {
    EXPECT_EQ(Only(Seconds(1800), "LaunchUpdater"), (Calls{"900 LaunchUpdater -TimingStartup", "1800 LaunchUpdater -TimingStartup"}));
    for (const char* off : {"0", "-3"}) {
        ConfigureMgr::GetInstance()->WriteString(4, "LiveUpdate", "AutoCheckUpdateInterval", off);
        ConfigureMgr::GetInstance()->ClearCache();
        EXPECT_TRUE(Only(Seconds(900), "LaunchUpdater").empty()) << off;
    }
    ConfigureMgr::GetInstance()->WriteString(4, "LiveUpdate", "AutoCheckUpdateInterval", "1");
    ConfigureMgr::GetInstance()->WriteString(4, "LiveUpdate", "AutoCheckUpdate", "0");
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_TRUE(Only(Seconds(120), "LaunchUpdater").empty());
}

TEST_F(ShellTimers, CodeTableCountdownsAskTheirMarketWhenTheyRunOut) {
    CodeTableCountdown[5] = 2;
    CodeTableCountdown[200] = 1;
    EXPECT_EQ(Only(Seconds(3), "RequestCodeTable"), (Calls{"1 RequestCodeTable 200", "2 RequestCodeTable 5"}));
    // Without the quote client the countdown runs out silently.
    frame_->info = false;
    CodeTableCountdown[7] = 1;
    EXPECT_TRUE(Only(Seconds(1), "RequestCodeTable").empty());
    EXPECT_EQ(CodeTableCountdown[7], 0);
}

TEST_F(ShellTimers, FlaggedMarketsAreReArmedAtTheMinuteOrAtOnceWhenFast) {
    testmarkets::Install({testmarkets::Info(2000, 1, "SQ", 16, {testmarkets::Category(100, "CU")}),
                          testmarkets::Info(2300, 1, "ZJ", 16, {testmarkets::Category(101, "IF")})});
    HousekeepingTicks = 58;
    GetMarket(0)->CodeTableDue = 1;
    Seconds(1);  // tick 59
    EXPECT_EQ(CodeTableCountdown[0], 0);
    Seconds(1);  // tick 60
    EXPECT_GE(CodeTableCountdown[0], 1);
    EXPECT_LE(CodeTableCountdown[0], 300);
    EXPECT_EQ(GetMarket(0)->CodeTableDue, 0);
    // The fast re-arm gives the first flagged market 3 seconds, the next a random one.
    CodeTableCountdown[0] = 0;
    GetMarket(0)->CodeTableDue = 1;
    GetMarket(1)->CodeTableDue = 1;
    CodeTableFastRearm = true;
    Seconds(1);
    EXPECT_EQ(CodeTableCountdown[0], 3);
    EXPECT_GE(CodeTableCountdown[1], 1);
    EXPECT_FALSE(CodeTableFastRearm);
}

TEST_F(ShellTimers, ReLoginAttemptsEveryFifthTickThenTheAttemptsRanOut) {
    frame_->push = false;
    frame_->justArmed = true;
    frame_->ReconnectLeft = 3;
    Calls calls = Only(Seconds(14), "ReLogin");
    EXPECT_EQ(calls, (Calls{"1 ReLoginAttempt", "5 ReLoginAttempt", "10 ReLoginAttempt"}));
    EXPECT_EQ(frame_->ReconnectLeft, 0);
    EXPECT_EQ(frame_->LightHint, "未联机");
    frame_->Timer3->SetEnabled(true);
    calls = Seconds(5);
    EXPECT_FALSE(frame_->Timer3->Enabled());
    EXPECT_EQ(frame_->ReconnectLeft, -1);
    // The attempts ran out: the hub hears of it, and with no other server to change to the
    // user is asked.
    frame_->ClearHubTrace();
    plat::test::useScriptedMessageBoxes();
    plat::test::expectMessageBox(plat::test::Match("网络故障，与服务器的连接已断开。是否重新连接？  ", "错误"), win::IDNO);
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_EQ(frame_->HubTrace(), (Calls{"LinkLost 1"}));
    EXPECT_TRUE(Only(Seconds(10), "ReLogin").empty());
}

TEST_F(ShellTimers, ThreeQuickScrollsGiveOneSubscriptionRebuild) {
    for (int i = 0; i < 3; ++i) {
        frame_->SubscriptionPendingTick = win::GetTickCount();
        plat::test::advanceClock(100);
        frame_->Timer2Timer(nullptr);
    }
    frame_->ClearHubTrace();
    for (int i = 0; i < 20; ++i) {
        plat::test::advanceClock(30);
        frame_->Timer2Timer(nullptr);
    }
    EXPECT_EQ(frame_->HubTrace(), (Calls{"UpdatePushSubscription 1"}));
    EXPECT_EQ(frame_->SubscriptionPendingTick, 0u);
}

TickerLine* NewLine(int width) {
    auto* line = static_cast<TickerLine*>(GuardedAllocBytes(sizeof(TickerLine) + 4));
    line->next = nullptr;
    line->width = width;
    line->text[0] = 0;
    return line;
}

TEST_F(ShellTimers, TheTickerScrollsItsLastLineForeverAndTheNextTakesOver) {
    frame_->TickerPanelWidth = 50;
    frame_->TickerLines = NewLine(20);
    for (int i = 0; i < 69; ++i) frame_->Timer2Timer(nullptr);
    EXPECT_EQ(frame_->TickerOffset, 69);
    frame_->Timer2Timer(nullptr);
    EXPECT_EQ(frame_->TickerOffset, 0);  // a single line scrolls through again
    TickerLine* first = frame_->TickerLines;
    first->next = NewLine(10);
    for (int i = 0; i < 70; ++i) frame_->Timer2Timer(nullptr);
    EXPECT_NE(frame_->TickerLines, first);
    EXPECT_EQ(frame_->TickerLines->width, 10);
    EXPECT_EQ(frame_->TickerOffset, 20);  // 30 pixels inside the right edge
}

TEST_F(ShellTimers, ACodeTableRunsTheMarketReloadInOrder) {
    testmarkets::Install({testmarkets::Info(2000, 1, "SQ", 16, {testmarkets::Category(100, "CU")})});
    testmarkets::AddContract(0, "cu1101");
    tree_.writeFile("user/blocks.ini", "[FileInfo]\r\nVersion=1\r\n\r\n[我的排]\r\nI1=SQ cu1101\r\n");
    ReloadAllBlocks();
    ASSERT_NE(FindBlockByName("我的排"), nullptr);
    frame_->Q1->SetChecked(true);
    frame_->StripBlock = FindBlockByName("我的排");
    frame_->StripBlockId = 99;
    frame_->Show();
    frame_->ShowQuoteStrip(true);
    ASSERT_TRUE(frame_->DrawGrid1->HandleAllocated());
    win::UpdateWindow(frame_->Handle());
    win::ValidateRect(frame_->DrawGrid1->Handle(), nullptr);
    frame_->ClearHubTrace();
    win::SendMessageA(frame_->Handle(), UM_INFO_DATA, win::MAKEWPARAM(0, 51), 0);
    EXPECT_EQ(frame_->HubTrace(),
              (Calls{"ReloadStatusIndexes 0", "OnCodeTableLoaded 0", "1 strip block saved", "3 new day", "4 bonds",
                     "5 user markets", "RequestMarketInfoUpdate", "7 code cache", "10 blocks", "12 agents", "13 panes",
                     "14 strip block", "UpdatePushSubscription 0", "RebuildTradeContracts 0"}));
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetString(4, "Parameter", "QuoteBlock", ""), "我的排");
    // The strip finds its block again by title.
    ASSERT_NE(frame_->StripBlock, nullptr);
    EXPECT_STREQ(frame_->StripBlock->title, "我的排");
    EXPECT_EQ(frame_->StripBlockId, frame_->StripBlock->id);
    // ... and is drawn again, background and all.
    win::RECT dirty{};
    EXPECT_TRUE(win::GetUpdateRect(frame_->DrawGrid1->Handle(), &dirty, 0));
    // A market index past the count reloads nothing.
    frame_->ClearHubTrace();
    win::SendMessageA(frame_->Handle(), UM_INFO_DATA, win::MAKEWPARAM(0, 51), 1);
    EXPECT_EQ(frame_->HubTrace(), (Calls{"ReloadStatusIndexes 1", "OnCodeTableLoaded 1", "RebuildTradeContracts 1"}));
}

// The status bar's entries are loaded again only for a code table of a market they show, or
// name without having found their contract there yet.
TEST_F(ShellTimers, ACodeTableReloadsTheStatusBarEntriesOnlyForTheirMarkets) {
    testmarkets::Install({testmarkets::Info(2000, 1, "SQ", 16, {testmarkets::Category(100, "CU")}),
                          testmarkets::Info(1000, 0, "SH", 16, {testmarkets::Category(10, "ZS")}),
                          testmarkets::Info(3000, 1, "DL", 16, {testmarkets::Category(100, "M")})});
    testmarkets::AddContract(0, "cu1101");
    testmarkets::AddContract(1, "000001");
    testmarkets::AddContract(2, "m1101");
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    auto setEntries = [&](const char* one, const char* two, const char* three) {
        cfg->WriteString(4, "StatusBar", "Stock1", one);
        cfg->WriteString(4, "StatusBar", "Stock2", two);
        cfg->WriteString(4, "StatusBar", "Stock3", three);
        cfg->ClearCache();
    };
    // Shanghai's index (market 1), a contract of market 0 and one of market 3000 that is not
    // listed yet.
    setEntries("沪,1000,000001,2", "铜,2000,cu1101,0", "豆,3000,m1105,1");
    auto* entries = dynamic_cast<SBStockDataCenter*>(DataCenter::GetInstance()->GetCenter(2));
    ASSERT_NE(entries, nullptr);
    entries->Load(nullptr);
    struct Case {
        int market;
        bool reloads;
    };
    const Case cases[] = {{0, true}, {1, true}, {2, true}};
    for (const Case& c : cases) EXPECT_EQ(entries->RefersToMarket(static_cast<unsigned>(c.market)), c.reloads) << c.market;
    // Entries of markets 0 and 1 only: a code table of market 2 leaves them as loaded, even
    // when the setting changed meanwhile; one of market 1 loads them again.
    setEntries("沪,1000,000001,2", "铜,2000,cu1101,0", "沪,1000,000001,1");
    entries->Load(nullptr);
    setEntries("豆,3000,m1101,0", "铜,2000,cu1101,0", "沪,1000,000001,1");
    frame_->ClearHubTrace();
    win::SendMessageA(frame_->Handle(), UM_INFO_DATA, win::MAKEWPARAM(0, 51), 2);
    EXPECT_EQ(Only(frame_->HubTrace(), "status"), Calls{});
    EXPECT_EQ(std::string(entries->GetEntryName(0)), "沪");
    frame_->ClearHubTrace();
    win::SendMessageA(frame_->Handle(), UM_INFO_DATA, win::MAKEWPARAM(0, 51), 1);
    EXPECT_EQ(Only(frame_->HubTrace(), "status"), Calls{"status indexes reloaded"});
    EXPECT_EQ(std::string(entries->GetEntryName(0)), "豆");
    EXPECT_EQ(entries->GetEntryContract(0).marketIndex, 2);
    DataCenter::GetInstance()->DeleteAll();
}

}  // namespace
