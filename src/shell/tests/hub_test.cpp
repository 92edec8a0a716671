// The main window's message hub: each message row to the calls it makes, unlisted kinds
// ignored, the records it owns freed (the sanitizer reports a leak otherwise).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../marketdata/tests/support/testmarkets.h"
#include "charts/view/techfm.h"
#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "network/codetablereply.h"
#include "network/locallink.h"
#include "network/noticerecords.h"
#include "network/dialogs/qqmsg.h"
#include "network/dialogs/sysmsg.h"
#include "network/login.h"
#include "network/reply.h"
#include "network/request.h"
#include "network/requestqueue.h"
#include "orderpanels/forms/layers.h"
#include "controls/xpbutton.h"
#include "plat/plat_test.h"
#include "plat/test_gdi.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "win/profile.h"
#include "views/info/newsform.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/viewattr.h"

using namespace vcl;

namespace {

using Calls = std::vector<std::string>;

class HubTest : public ::testing::Test {
protected:
    void SetUp() override { frame_ = new TMFrame(Application); }
    void TearDown() override { delete frame_; }
    Calls Send(win::UINT msg, win::WPARAM w, win::LPARAM l) {
        frame_->ClearHubTrace();
        win::SendMessageA(frame_->Handle(), msg, w, l);
        return frame_->HubTrace();
    }
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    TMFrame* frame_ = nullptr;
};

TEST_F(HubTest, EachRowMakesItsCallsAndUnlistedKindsDoNothing) {
    struct Row {
        win::UINT msg;
        win::WPARAM w;
        Calls calls;
        win::LPARAM l = 0;
    };
    const win::WPARAM k51 = win::MAKEWPARAM(0, 51);
    const Row rows[] = {
        // A contract table: the market index is the low byte of lParam, as the reply dispatcher posts it.
        {UM_INFO_DATA, k51, {"ReloadStatusIndexes 3", "OnCodeTableLoaded 3", "RebuildTradeContracts 3"}, 3},
        {UM_INFO_DATA, k51, {"ReloadStatusIndexes 7", "OnCodeTableLoaded 7", "RebuildTradeContracts 7"}, 0x0107},
        {UM_INFO_DATA, win::MAKEWPARAM(5, 51), {"ReloadStatusIndexes 0", "OnCodeTableLoaded 0", "RebuildTradeContracts 0"}},
        {UM_INFO_DATA, win::MAKEWPARAM(0, 121), {}},
        {UM_INFO_DATA, win::MAKEWPARAM(0, 0), {}},
        {UM_INFO_DATA, win::MAKEWPARAM(2, 120), {"OnServerMessages 2"}},
        {UM_INFO_DATA, win::MAKEWPARAM(1, 120), {"OnServerMessages 1"}},
        {UM_INFO_DATA, win::MAKEWPARAM(4, 120), {}},
        {win::WM_USER + 1602, 0, {"UpdatePushSubscription 1"}},
        {win::WM_USER + 1602, 1, {"UpdatePushSubscription 0"}},
        {win::WM_USER + 1709, 0, {}},  // no client pair: nothing resumes
        {UM_STARTUP_DONE, 0, {"N64Click"}},
        {UM_STARTUP_DONE, 1, {"ToolButton17Click", "MenuItem142Click 1"}},  // no trader library: the outside program
        {UM_STARTUP_DONE, 2, {}},
        {UM_LINK_LOST, 0, {"LinkLost 0"}},
        {win::WM_USER + 1701, 0, {}},
        {win::WM_USER + 1502, 0, {}},  // no quote client: no messages asked
        {win::WM_USER + 1603, win::MAKEWPARAM(5, 0), {"BlockChanged 5"}},
        {UM_INFO_DATA, win::MAKEWPARAM(0, 18), {}},  // no page: no chart pane
        {UM_INFO_DATA, win::MAKEWPARAM(0, 31), {}},
        {win::WM_USER + 1601, win::MAKEWPARAM(9, 2), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.msg - win::WM_USER) + " " + std::to_string(r.w));
        EXPECT_EQ(Send(r.msg, r.w, r.l), r.calls);
    }
}

TEST_F(HubTest, OwnedRecordsAreFreed) {
    AccountNoticeRecord::Ptr notice = AccountNoticeRecord::Make();
    ASSERT_NE(notice, nullptr);
    std::strcpy(notice->text, "kicked");
    plat::test::useScriptedMessageBoxes();
    plat::test::resetMessageBoxes();
    plat::test::expectMessageBox(plat::test::Match("kicked", "提示"), win::IDOK);
    EXPECT_EQ(Send(UM_LINK_LOST, kLinkLostKicked, reinterpret_cast<win::LPARAM>(notice.release())),
              (Calls{"LinkLost 2"}));
    EXPECT_EQ(Send(win::WM_USER + 1601, win::MAKEWPARAM(1, 4), 0), (Calls{"CodeTableRange 4"}));
}

// Notices still queued when the window goes give their records back with it: none is left in
// the queue, where it would be dropped unread with its record.
TEST_F(HubTest, NoticesQueuedAtTheCloseGiveBackTheirRecords) {
    EXPECT_TRUE(CodeTableRangeRecord::Post(frame_->Handle(), kMarketEventMoreParts, CodeTableRangeRecord::Make()));
    EXPECT_TRUE(AccountNoticeRecord::Post(frame_->Handle(), kLinkLostKicked, AccountNoticeRecord::Make()));
    EXPECT_TRUE(LocalLinkCodeNotice::Post(frame_->Handle(), kLocalLinkCode, LocalLinkCodeNotice::Make()));
    delete frame_;
    frame_ = nullptr;
    const uint64_t dropped = plat::test::droppedMessages();
    win::MSG m;
    for (const win::UINT msg : kRecordNoticeMessages)
        EXPECT_FALSE(win::PeekMessageA(&m, nullptr, msg, msg, win::PM_REMOVE)) << msg - win::WM_USER;
    EXPECT_EQ(plat::test::droppedMessages(), dropped);
}

std::vector<InfoRequest> g_hubSent;
int HubCaptureSend(InfoRequest& r) {
    g_hubSent.push_back(r);
    return 0;
}

// A contract table that needs another pass, as the server sends it to the running terminal:
// the reply goes through the quote client's framing and the table's own reply handler, whose
// record of the part reaches the window through its message loop; the hub asks for the next
// pass from where the part ended and frees the record (the sanitizer reports a bad or missing
// free otherwise).
TEST_F(HubTest, AContractTableOfSeveralPassesAsksForTheNextThroughTheMessageLoop) {
    testmarkets::Install({testmarkets::Info(2300, 1, "SHFE", 8, {testmarkets::Category(100)})});
    TNormalClnt client;
    InfoClient.store(&client);
    TNormalClnt::SetMainWindow(frame_->Handle());
    RegisterReplyHandler(51, HandleCodeTableReply);
    ResetQueuedRequests();
    g_hubSent.clear();
    SetQueueSendFunction(HubCaptureSend);
    // Records 0-1 of 3 in one part: the 14-byte head (stamp, echo, market id, first, count,
    // total), then two 52-byte records.
    std::vector<uint8_t> body(14 + 2 * 52, 0);
    const uint32_t stamp = 0xA1B2C3D4;
    const uint16_t head[] = {9, 2300, 0, 2, 3};
    std::memcpy(body.data(), &stamp, 4);
    std::memcpy(body.data() + 4, head, sizeof head);
    std::memcpy(body.data() + 14 + 2, "cu2405", 6);
    std::memcpy(body.data() + 66 + 2, "al2405", 6);
    InfoHead part{kInfoTag, 51, 1, 0, static_cast<uint16_t>(body.size()), 0, 0, 0};
    std::vector<uint8_t> wire(reinterpret_cast<const uint8_t*>(&part), reinterpret_cast<const uint8_t*>(&part) + sizeof part);
    wire.insert(wire.end(), body.begin(), body.end());
    std::memcpy(client.framer().FreeSpace(), wire.data(), wire.size());
    ASSERT_TRUE(client.framer().Received(wire.size()));
    frame_->ClearHubTrace();
    EXPECT_TRUE(plat::test::pumpUntil([] { return !g_hubSent.empty(); }, 30000));
    EXPECT_THAT(frame_->HubTrace(), ::testing::Contains("CodeTableRange 0"));
    ASSERT_EQ(g_hubSent.size(), 1u);
    const InfoRequest& next = g_hubSent[0];
    EXPECT_EQ(+next.kind, +kReqCodeTable);
    EXPECT_EQ(+next.market, 0);
    EXPECT_EQ(static_cast<uint32_t>(next.param3), stamp);
    EXPECT_EQ(+next.count1, 9);  // the echo
    EXPECT_EQ(+next.count2, 2);  // from the part's end
    EXPECT_EQ(+next.count4, 3);
    SetQueueSendFunction(nullptr);
    ResetQueuedRequests();
    RegisterReplyHandler(51, nullptr);
    TNormalClnt::SetMainWindow(nullptr);
    InfoClient.store(nullptr);
    DestroyAllMarkets();
}

// The key-data notice (event 4) turns each "^p" of its text into a line break, but never a
// "^" that is the second byte of a character.
TEST_F(HubTest, TheKeyDataNoticeBreaksItsLinesAtCaretP) {
    // The settings written go to a user folder of the test's own tree (without one, a bare
    // file name would reach the platform's Windows folder, which outlives the test).
    const std::string savedUser = ConfigureMgr::GetUserFolder();
    tree_.makeDir("user");
    ConfigureMgr::SetUserFolder("..\\user\\");
    struct RestoreUser {
        std::string folder;
        ~RestoreUser() {
            ConfigureMgr::SetUserFolder(folder.c_str());
            ConfigureMgr::GetInstance()->ClearCache();
        }
    } restore{savedUser};
    plat::test::useScriptedMessageBoxes();
    plat::test::resetMessageBoxes();
    struct Case {
        const char* setting;  // null: the built-in text
        const char* shown;
    };
    const Case cases[] = {
        {nullptr, "关键数据已更新，请关闭客户端重新运行。\r\n否则可能无法显示正确的行情数据！"},
        {"第一行^p第二行^p", "第一行\r\n第二行\r\n"},
        {"\xB0\x5Ep\xB0\xA1^p", "\xB0\x5Ep\xB0\xA1\r\n"},  // the first ^ is a trail byte
        {"^^pp", "^\r\np"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ConfigureMgr* cfg = ConfigureMgr::GetInstance();
        if (c.setting) cfg->WriteString(4, "Message", "MKInfoChanged", c.setting);
        cfg->ClearCache();
        plat::test::expectMessageBox(plat::test::Match(c.shown, "注意"), win::IDOK);
        Send(win::WM_USER + 1601, win::MAKEWPARAM(4, 0), 0);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    }
    EXPECT_NE(tree_.readFile("user/Setting.ini").find("MKInfoChanged=^^pp"), std::string::npos);
}

TEST_F(HubTest, NewsHeadlinesAreAppendedToTheTicker) {
    auto record = [](const char* text) {
        std::string r(12, '\0');
        r += text;
        r.push_back('\0');
        return r;
    };
    const std::string first = record("央行公告"), second = record("second line");
    Send(win::WM_USER + 1524, 0, reinterpret_cast<win::LPARAM>(first.data()));
    Send(win::WM_USER + 1524, 0, reinterpret_cast<win::LPARAM>(second.data()));
    Send(win::WM_USER + 1524, 0, 0);  // no record: nothing
    ASSERT_NE(frame_->TickerLines, nullptr);
    EXPECT_STREQ(frame_->TickerLines->text, "央行公告");
    EXPECT_GT(frame_->TickerLines->width, 0);
    ASSERT_NE(frame_->TickerLines->next, nullptr);
    EXPECT_STREQ(frame_->TickerLines->next->text, "second line");
    EXPECT_EQ(frame_->TickerLines->next->next, nullptr);
    // The close frees them (the sanitizer reports a leak otherwise).
}

TEST_F(HubTest, ColourChangesRebuildTheSubscriptionOnlyForColoursAndFonts) {
    EXPECT_EQ(Send(win::WM_USER + 1104, 0, 0), (Calls{"UpdatePushSubscription 1", "ColorsChanged 0"}));
    EXPECT_EQ(Send(win::WM_USER + 1104, 0, 3), (Calls{"ColorsChanged 3"}));
    // Without a page the chart messages reach nobody.
    EXPECT_EQ(Send(win::WM_USER + 1101, 7, 9), Calls{});
    EXPECT_EQ(Send(win::WM_USER + 1527, 0, 0x1234), Calls{});
    EXPECT_EQ(Send(win::WM_USER + 1605, 0, 0), Calls{});
}

TEST_F(HubTest, ANormalWindowHasAFourPixelResizeBorder) {
    frame_->SetBounds(100, 100, 400, 300);
    frame_->Show();
    win::POINT origin{0, 0};
    win::ClientToScreen(frame_->Handle(), &origin);
    const int w = frame_->Width(), h = frame_->Height();
    auto hit = [&](int x, int y) {
        return win::SendMessageA(frame_->Handle(), win::WM_NCHITTEST, 0,
                                 win::MAKELPARAM(static_cast<unsigned>(origin.x + x) & 0xFFFF,
                                                 static_cast<unsigned>(origin.y + y) & 0xFFFF));
    };
    struct Row {
        int x, y;
        win::LRESULT code;
    };
    const Row rows[] = {
        {-1, -1, win::HTTOPLEFT},       {-1, h - 4, win::HTBOTTOMLEFT}, {-1, 10, win::HTLEFT},
        {10, -1, win::HTTOP},           {10, h - 4, win::HTBOTTOM},     {w - 4, -1, win::HTTOPRIGHT},
        {w - 4, h - 4, win::HTBOTTOMRIGHT}, {w - 4, 10, win::HTRIGHT},
    };
    for (const Row& r : rows) EXPECT_EQ(hit(r.x, r.y), r.code) << r.x << "," << r.y;
    // Inside the border the default answer holds.
    EXPECT_NE(hit(10, 10), win::HTLEFT);
    EXPECT_FALSE(WindowRestoredOnce);
    win::SendMessageA(frame_->Handle(), win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
    EXPECT_TRUE(WindowRestoredOnce);
}

TEST_F(HubTest, PopupDialogsAreListedAndTheLastOneCompletesADeferredClose) {
    PopupDialogs.clear();
    TradeCloseDeferred = true;
    auto* a = reinterpret_cast<TCustomForm*>(0x1000);
    auto* b = reinterpret_cast<TCustomForm*>(0x2000);
    Send(win::WM_USER + 1607, reinterpret_cast<win::WPARAM>(a), 0);
    Send(win::WM_USER + 1607, reinterpret_cast<win::WPARAM>(b), 0);
    Send(win::WM_USER + 1608, reinterpret_cast<win::WPARAM>(a), 0);
    EXPECT_EQ(PopupDialogs, (std::vector<TCustomForm*>{b}));
    EXPECT_TRUE(TradeCloseDeferred);
    Send(win::WM_USER + 1608, 0x3000, 0);  // not listed: nothing removed
    EXPECT_EQ(PopupDialogs.size(), 1u);
    Send(win::WM_USER + 1608, reinterpret_cast<win::WPARAM>(b), 0);
    EXPECT_TRUE(PopupDialogs.empty());
    EXPECT_FALSE(TradeCloseDeferred);
}

// The push client's market-state notice: a futures market (its code table re-requested) and a
// market of another type (the whole subscription sent again), each with one quoted contract.
class MarketStateTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        testmarkets::Install({testmarkets::Info(2000, 1, "ZQF", 4, {testmarkets::Category(0)}),
                              testmarkets::Info(2100, 3, "ZQX", 4, {testmarkets::Category(0)})});
        for (unsigned m = 0; m < 2; ++m) {
            testmarkets::AddContract(m, m ? "X01" : "IF1707");
            g_Markets[m]->status = 1;
            g_Markets[m]->clock.SetFromInts(20170703, 93000);
        }
    }
    void TearDown() override {
        HubTest::TearDown();
        DestroyAllMarkets();
    }
    // The notice as the push client posts it: new state, market index, old state (16 bits,
    // sign-extended).
    Calls State(unsigned market, uint8_t newState, int8_t oldState) {
        const uint32_t v = newState | (market & 0xFF) << 8 | uint32_t(uint16_t(int16_t(oldState))) << 16;
        return Send(UM_PUSH_PACKET, PushNoticeParam(0, kPushKindMarketState), win::LPARAM(int32_t(v)));
    }
    // Quotes in every contract and the flags cleared, as before each row.
    void Arm(int newDay0, int newDay1) {
        for (unsigned m = 0; m < 2; ++m) {
            g_Markets[m]->realData[0].prevClose = 123;
            g_Markets[m]->CodeTableDue = 0;
        }
        g_Markets[0]->NewDay = newDay0;
        g_Markets[1]->NewDay = newDay1;
    }
    static bool Reset(unsigned m) { return g_Markets[m]->realData[0].prevClose == 0; }
};

TEST_F(MarketStateTest, TheRunningClockOrANewDayResetsTheMarketOnce) {
    struct Row {
        const char* what;
        unsigned market;
        uint8_t state;
        int8_t old;
        int newDay0, newDay1;
        Calls calls;
        bool reset0, reset1;
        int due0;
    };
    const Row rows[] = {
        {"clock runs", 0, 2, 1, 0, 0, {"ResetMarketViews 0"}, true, false, 1},
        {"clock runs, old state unset", 0, 2, -1, 0, 0, {"ResetMarketViews 0"}, true, false, 1},
        {"new day, state 3", 0, 3, 2, 1, 0, {"ResetMarketViews 0"}, true, false, 1},
        {"state 3, same day", 0, 3, 2, 0, 1, {}, false, false, 0},
        {"state 1, same day", 0, 1, 0, 0, 0, {}, false, false, 0},
        {"no code table: subscription", 1, 2, 1, 0, 1, {"ResetMarketViews 1", "UpdatePushSubscription 0"}, false, true, 0},
        {"unknown market", 9, 2, 1, 1, 1, {}, false, false, 0},
        {"unknown market 255", 255, 3, 2, 1, 1, {}, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Arm(r.newDay0, r.newDay1);
        EXPECT_EQ(State(r.market, r.state, r.old), r.calls);
        EXPECT_EQ(Reset(0), r.reset0);
        EXPECT_EQ(Reset(1), r.reset1);
        EXPECT_EQ(g_Markets[0]->CodeTableDue, r.due0);
        EXPECT_EQ(g_Markets[1]->CodeTableDue, 0);
        // A reset lowers the market's new-day flag; the others keep theirs.
        EXPECT_EQ(g_Markets[0]->NewDay, r.reset0 ? 0 : r.newDay0);
        EXPECT_EQ(g_Markets[1]->NewDay, r.reset1 ? 0 : r.newDay1);
        // The state and the clock are the push client's: the hub leaves them alone.
        for (unsigned m = 0; m < 2; ++m) {
            EXPECT_EQ(g_Markets[m]->status, 1);
            EXPECT_EQ(g_Markets[m]->clock.hour, 9);
            EXPECT_EQ(g_Markets[m]->clock.minute, 30);
        }
    }
    // The new-day notice posted twice (the push client sends it once per date change, a
    // second state item follows): the market is reset only by the first.
    Arm(1, 0);
    const win::LPARAM newDay = win::LPARAM(3 | 0 << 8 | 2 << 16);
    frame_->ClearHubTrace();
    win::PostMessageA(frame_->Handle(), UM_PUSH_PACKET, PushNoticeParam(0, kPushKindMarketState), newDay);
    win::PostMessageA(frame_->Handle(), UM_PUSH_PACKET, PushNoticeParam(0, kPushKindMarketState), newDay);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(frame_->HubTrace(), (Calls{"ResetMarketViews 0"}));
    EXPECT_TRUE(Reset(0));
    EXPECT_EQ(g_Markets[0]->NewDay, 0);
}

}  // namespace

namespace {

// The main window with the hub's trade-window, chart and keyboard targets recorded.
class SpyFrame : public TMFrame {
public:
    SpyFrame() : TMFrame(Application) {}
    void RefreshChartOrderLines() override { Hub("RefreshChartOrderLines"); }
    void OnPriceEditExit(win::LPARAM control) override { Hub("PriceEditExit " + std::to_string(control)); }
    void OnOrderPanelCaption(win::WPARAM form) override { Hub("OrderPanelCaption " + std::to_string(form)); }
    void ResetViewAttributes() override { Hub("ResetViewAttributes"); }
    void ShowAlarmWindows() override { Hub("ShowAlarmWindows"); }
    void OnLocalLinkList() override { Hub("LocalLinkList"); }
    void OnLinkedCode(const char* code) override { Hub(std::string("LinkedCode ") + code); }
    TWinControl* SoftKeyTarget(win::LPARAM keyboard) override { return keyboard == 1 ? target : nullptr; }
    void HideSoftKeyboard(win::LPARAM keyboard) override { Hub("HideSoftKeyboard " + std::to_string(keyboard)); }
    TWinControl* target = nullptr;
    void Trace(const std::string& call) { Hub(call); }
};

class HubRows : public ::testing::Test {
protected:
    // The settings the rows write (the zoom level, the display properties) go to a user folder
    // of the case's own tree: without one, a bare file name reaches the platform's Windows
    // folder, which outlives the test and is read by the next run.
    void SetUp() override {
        savedUser_ = ConfigureMgr::GetUserFolder();
        tree_.makeDir("user");
        ConfigureMgr::SetUserFolder("..\\user\\");
        ConfigureMgr::GetInstance()->ClearCache();
        WindowPlacedOnce = WindowRestoredOnce = false;
        frame_ = new SpyFrame;
    }
    void TearDown() override {
        delete frame_;
        plat::test::pumpUntilIdle();
        ConfigureMgr::SetUserFolder(savedUser_.c_str());
        ConfigureMgr::GetInstance()->ClearCache();
    }
    Calls Send(win::UINT msg, win::WPARAM w, win::LPARAM l) {
        frame_->ClearHubTrace();
        win::SendMessageA(frame_->Handle(), msg, w, l);
        return frame_->HubTrace();
    }
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    SpyFrame* frame_ = nullptr;
    std::string savedUser_;
};

TEST_F(HubRows, TheTraceOfALongRunKeepsOnlyTheLastCalls) {
    frame_->ClearHubTrace();
    for (int i = 0; i < 3 * static_cast<int>(TMFrame::kHubTraceMax); ++i) frame_->Trace("Call " + std::to_string(i));
    const Calls& trace = frame_->HubTrace();
    EXPECT_LE(trace.size(), TMFrame::kHubTraceMax);
    EXPECT_GE(trace.size(), TMFrame::kHubTraceMax / 2);
    EXPECT_EQ(trace.back(), "Call " + std::to_string(3 * TMFrame::kHubTraceMax - 1));
    EXPECT_EQ(trace.front(), "Call " + std::to_string(3 * TMFrame::kHubTraceMax - trace.size()));
}

TEST_F(HubRows, TheLinkTradeAndDisplayRowsReachTheirTargets) {
    struct Row {
        win::UINT msg;
        win::WPARAM w;
        win::LPARAM l;
        Calls calls;
    };
    const Row rows[] = {
        {UM_LOCAL_LINK, kLocalLinkListsChanged, 0, {"RefreshChartOrderLines"}},
        {UM_LOCAL_LINK, kLocalLinkCode, 0, {}},  // no record: nothing looked up
        {UM_LOCAL_LINK, kLocalLinkSubscriptions, 0, {"LocalLinkList"}},
        {UM_LOCAL_LINK, kLocalLinkBindFailed, 0, {"LocalLinkBusy 0"}},  // its box: the live start-up test
        {UM_LOCAL_LINK, 4, 0, {}},
        {UM_FOCUS_EXIT, 0, 77, {"PriceEditExit 77"}},
        {UM_RECALC_KLINES, 0, 0, {"ResetViewAttributes"}},
        {win::WM_USER + 1506, 0, 0, {"ShowAlarmWindows"}},
        {UM_PANEL_CAPTION, 5, 0, {"OrderPanelCaption 5"}},
        {UM_SOFTKEY_CHAR, '7', 2, {}},  // no keyboard: nothing
        {UM_SOFTKEY_BLUR, 0, 2, {}},
        {win::WM_USER + 1601, win::MAKEWPARAM(2, 4), 0, {"NameTableEx 4"}},
        {win::WM_USER + 1601, win::MAKEWPARAM(3, 6), 0, {"BondValues 6"}},
        {win::WM_USER + 1601, win::MAKEWPARAM(5, 6), 0, {}},
        {win::WM_USER + 1777, 0, 0, {}},  // the pop-up dialogs' exit button: no row
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.msg - win::WM_USER) + " " + std::to_string(r.w));
        EXPECT_EQ(Send(r.msg, r.w, r.l), r.calls);
    }
}

TEST_F(HubRows, TheLinkedCodeRecordIsTheHubsAndItsCodeIsCutAt32Bytes) {
    auto* record = new LocalLinkCodeRecord{};
    std::memcpy(record->code, "IF1707", 7);
    EXPECT_EQ(Send(UM_LOCAL_LINK, kLocalLinkCode, reinterpret_cast<win::LPARAM>(record)), (Calls{"LinkedCode IF1707"}));
    // A code without its NUL is ended at the field's last byte (the sanitizer sees no overread,
    // and no leak: both records are freed by the hub).
    auto* unterminated = new LocalLinkCodeRecord{};
    std::memset(unterminated->code, 'A', sizeof unterminated->code);
    std::memset(unterminated->altCode, 'B', sizeof unterminated->altCode);
    EXPECT_EQ(Send(UM_LOCAL_LINK, kLocalLinkCode, reinterpret_cast<win::LPARAM>(unterminated)),
              (Calls{"LinkedCode " + std::string(31, 'A')}));
}

TEST_F(HubRows, TheDigitKeyboardEditsItsTargetsText) {
    auto* edit = new TEdit(frame_);
    edit->SetParent(frame_);
    frame_->target = edit;
    struct Row {
        const char* before;
        char key;
        const char* after;
    };
    const Row rows[] = {{"12", '3', "123"}, {"123", 8, "12"}, {"", 8, ""}, {"", '.', "."}, {"9", '0', "90"}};
    for (const Row& r : rows) {
        edit->SetText(r.before);
        Send(UM_SOFTKEY_CHAR, static_cast<unsigned char>(r.key) | 0x4100, 1);
        EXPECT_EQ(std::string(edit->Text()), r.after) << r.before << " + " << int(r.key);
    }
    // A key losing the focus hides the keyboard unless the target holds the focus.
    frame_->Show();
    edit->SetFocus();
    EXPECT_EQ(Send(UM_SOFTKEY_BLUR, 0, 1), Calls{});
    win::SetFocus(frame_->Handle());
    EXPECT_EQ(Send(UM_SOFTKEY_BLUR, 0, 1), (Calls{"HideSoftKeyboard 1"}));
}

// The main window's own keyboard: digits reach the edit the image names in its Tag, and only
// for the image the keyboard was shown beside; a key losing the focus to elsewhere hides it.
TEST_F(HubTest, TheMainWindowsDigitKeyboardTypesIntoTheEditItsImageServes) {
    ASSERT_EQ(frame_->SoftKeyLayer, nullptr);
    frame_->SoftKeyLayer = new TSoftKeyLayer(frame_);
    auto* edit = new TEdit(frame_);
    edit->SetParent(frame_);
    auto* image = new TPanel(frame_);
    image->SetParent(frame_);
    image->SetBounds(40, 40, 20, 20);
    image->Tag = reinterpret_cast<intptr_t>(edit);
    auto* stranger = new TPanel(frame_);
    stranger->SetParent(frame_);
    stranger->Tag = reinterpret_cast<intptr_t>(edit);
    frame_->Show();
    frame_->SoftKeyLayer->tick = [] { return 7u; };
    frame_->PopupSoftKeyboard(frame_, image);
    ASSERT_TRUE(frame_->SoftKeyLayer->Visible());
    ASSERT_EQ(frame_->SoftKeyLayer->Anchor(), image);

    TSoftKeyLayer* keys = frame_->SoftKeyLayer;
    keys->OnNumButtonClick(keys->Digits[3]);
    keys->OnNumButtonClick(keys->Digits[5]);
    const std::string typed = std::string(keys->Digits[3]->Caption()) + std::string(keys->Digits[5]->Caption());
    EXPECT_EQ(std::string(edit->Text()), typed);
    keys->OnNumButtonClick(keys->Back);
    EXPECT_EQ(std::string(edit->Text()), typed.substr(0, 1));
    // Another image's message, or none, types nothing.
    win::SendMessageA(frame_->Handle(), UM_SOFTKEY_CHAR, '9', reinterpret_cast<win::LPARAM>(stranger));
    win::SendMessageA(frame_->Handle(), UM_SOFTKEY_CHAR, '9', 0);
    EXPECT_EQ(std::string(edit->Text()), typed.substr(0, 1));

    edit->SetFocus();
    win::SendMessageA(frame_->Handle(), UM_SOFTKEY_BLUR, 0, reinterpret_cast<win::LPARAM>(image));
    EXPECT_TRUE(keys->Visible());
    win::SetFocus(frame_->Handle());
    win::SendMessageA(frame_->Handle(), UM_SOFTKEY_BLUR, 0, reinterpret_cast<win::LPARAM>(stranger));
    EXPECT_TRUE(keys->Visible());
    win::SendMessageA(frame_->Handle(), UM_SOFTKEY_BLUR, 0, reinterpret_cast<win::LPARAM>(image));
    EXPECT_FALSE(keys->Visible());
}

TEST_F(HubRows, MinMaxInfoCentresTheFirstNormalWindowAndTheMinimumFollowsTheRestore) {
    win::RECT work{};
    ASSERT_TRUE(win::SystemParametersInfoA(win::SPI_GETWORKAREA, 0, &work, 0));
    const int ww = work.right - work.left, wh = work.bottom - work.top;
    frame_->SetBounds(10, 10, 900, 700);
    // The window's creation asked already; this test starts over as a first start would.
    WindowPlacedOnce = WindowRestoredOnce = false;
    auto ask = [&] {
        win::MINMAXINFO info{};
        info.ptMinTrackSize = win::POINT{1, 1};
        EXPECT_EQ(win::SendMessageA(frame_->Handle(), win::WM_GETMINMAXINFO, 0, reinterpret_cast<win::LPARAM>(&info)), 0);
        return info;
    };
    win::MINMAXINFO info = ask();
    EXPECT_TRUE(WindowPlacedOnce);
    EXPECT_EQ(info.ptMaxPosition.x, -2);
    EXPECT_EQ(info.ptMaxPosition.y, -2);
    EXPECT_EQ(info.ptMaxSize.x, ww + 4);
    EXPECT_EQ(info.ptMaxSize.y, wh + 4);
    EXPECT_EQ(info.ptMinTrackSize.x, 640);
    EXPECT_EQ(info.ptMinTrackSize.y, 460);
    win::WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(win::GetWindowPlacement(frame_->Handle(), &wp));
    const int left = work.left + (ww - 640) / 2, top = work.top + (wh - 460) / 2;
    EXPECT_EQ(wp.rcNormalPosition.left, left);
    EXPECT_EQ(wp.rcNormalPosition.top, top);
    EXPECT_EQ(wp.rcNormalPosition.right - wp.rcNormalPosition.left, 640);
    EXPECT_EQ(wp.rcNormalPosition.bottom - wp.rcNormalPosition.top, 460);
    // Later ones leave the placement alone.
    frame_->SetBounds(30, 40, 900, 700);
    ask();
    ASSERT_TRUE(win::GetWindowPlacement(frame_->Handle(), &wp));
    EXPECT_EQ(wp.rcNormalPosition.left, 30);
    // After the user's first restore the minimum is the compact one.
    win::SendMessageA(frame_->Handle(), win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
    info = ask();
    EXPECT_EQ(info.ptMinTrackSize.x, 250);
    EXPECT_EQ(info.ptMinTrackSize.y, 275);
}

TEST_F(HubRows, TheFrameIsThreeRingsOfTheSkinsBorderColours) {
    frame_->Skin.WindowBorderOuterColor = 0x0000FF;
    frame_->Skin.WindowBorderMiddleColor = 0x00FF00;
    frame_->Skin.WindowBorderInnerColor = 0xFF0000;
    frame_->SetWindowState(wsNormal);
    WindowPlacedOnce = true;  // no re-centring at the creation
    frame_->SetBounds(50, 50, 700, 480);
    frame_->Show();
    plat::test::vclPump();
    win::RECT client{};
    win::GetClientRect(frame_->Handle(), &client);
    EXPECT_EQ(client.right, 700 - 4) << "the 2-pixel border lies outside the client";
    EXPECT_EQ(client.bottom, 480 - 4);
    EXPECT_EQ(win::SendMessageA(frame_->Handle(), win::WM_NCPAINT, 1, 0), 0);
    const plat::test::Image img = plat::test::screenshot(frame_->Handle(), true);
    ASSERT_EQ(img.width, 700);
    for (const auto& [x, y] : {std::pair{0, 0}, {150, 0}, {699, 100}, {10, 479}})
        EXPECT_EQ(plat::test::pixel(img, x, y), 0x0000FFu) << x << "," << y;
    for (const auto& [x, y] : {std::pair{1, 1}, {150, 1}, {698, 100}, {10, 478}})
        EXPECT_EQ(plat::test::pixel(img, x, y), 0x00FF00u) << x << "," << y;
}

TEST_F(HubRows, ACodeOfFiveCharactersIsTriedWithAOneAfterItsLetters) {
    EXPECT_EQ(TMFrame::FindContractByCode(nullptr), nullptr);
    EXPECT_EQ(TMFrame::FindContractByCode(""), nullptr);
    EXPECT_EQ(TMFrame::FindContractByCode("IF707"), nullptr);  // no markets: nothing found
    // One market with extended names: IF1707 and SR605 as its traded codes.
    const MARKETINFO info = testmarkets::Info(2300, 1, "ZZT", 16, {testmarkets::Category(0, "", {{540, 900}})});
    g_MarketInfos[0] = info;
    g_Markets[0] = new TMarketData(0, info);
    g_MarketCount = 1;
    auto add = [](const char* code, const char* traded) {
        TMarketData* m = g_Markets[0];
        const unsigned c = m->contractCount++;
        IDS& ids = m->contracts[c];
        std::memset(&ids, 0, sizeof ids);
        std::snprintf(ids.code, sizeof ids.code, "%s", code);
        ids.contractIndex = static_cast<uint16_t>(c);
        std::snprintf(m->extNames[c].code, sizeof(EXTNAME), "%s", traded);
        return &ids;
    };
    IDS* if1707 = add("zif1707", "IF1707");
    IDS* sr605 = add("zsr605", "SR605");
    AddExtNameMarket(0);
    struct Row {
        const char* code;
        IDS* found;
    };
    const Row rows[] = {{"IF1707", if1707}, {"IF707", if1707}, {"SR605", sr605}, {"IF07", nullptr},
                        {"IF07070", nullptr}, {"XY707", nullptr}};
    for (const Row& r : rows) EXPECT_EQ(TMFrame::FindContractByCode(r.code), r.found) << r.code;
    ClearMappedCodeCache();
    ClearExtNameMarkets();
    DestroyAllMarkets();
}

TEST_F(HubRows, TheBlockBroadcastRelaysTheStripOfThatBlockOnly) {
    frame_->Q1->SetChecked(true);
    frame_->StripBlockId = 12;
    frame_->ClearHubTrace();
    frame_->BroadcastToViews(10, STKPTR(0, 0, 0), 12, 0);
    EXPECT_EQ(frame_->HubTrace(), (Calls{"UpdatePushSubscription 1"}));
    frame_->ClearHubTrace();
    frame_->BroadcastToViews(10, STKPTR(0, 0, 0), 13, 0);
    frame_->BroadcastToViews(8, STKPTR(0, 0, 0), 12, 0);
    EXPECT_EQ(frame_->HubTrace(), Calls{});
    frame_->Q1->SetChecked(false);
    frame_->BroadcastToViews(10, STKPTR(0, 0, 0), 12, 0);
    EXPECT_EQ(frame_->HubTrace(), Calls{});
}

TEST_F(HubRows, TheBoardsServicesAreTheWindowsWhileItLives) {
    ReportServices& s = BoardServices();
    ASSERT_TRUE(s.trendFirst && s.broadcast && s.infoClientExists && s.requestSortData && s.postOpenView);
    frame_->MenuItem94->SetChecked(true);
    EXPECT_TRUE(s.trendFirst());
    frame_->MenuItem94->SetChecked(false);
    EXPECT_FALSE(s.trendFirst());
    EXPECT_FALSE(s.infoClientExists());
    s.requestSortData(ReportSortRequest{1, 7, 2, {STKPTR(0, 0, 1)}, 17, 0});  // no client: nothing
    frame_->Q1->SetChecked(true);
    frame_->StripBlockId = 4;
    frame_->ClearHubTrace();
    s.broadcast(10, STKPTR(0, 0, 0), 4, 0);
    EXPECT_EQ(frame_->HubTrace(), (Calls{"UpdatePushSubscription 1"}));
    frame_->N11->SetChecked(true);
    s.uncheckLinkItem();
    EXPECT_FALSE(frame_->N11->Checked());
    // A view opened without a page: the record and its list are freed by the hub.
    const STKPTR items[] = {STKPTR(0, 0, 1), STKPTR(0, 0, 2)};
    PagingList* list = NewPagingList(items, 2);
    ASSERT_NE(list, nullptr);
    auto* attr = new VIEW_ATTR_15{};
    FillDefaultViewAttr(kViewKLine, *attr);
    const uint32_t handle = PagingListHandle(list);
    attr->paging.pagingList = handle;
    ASSERT_TRUE(s.postOpenView(attr));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(PagingListFromHandle(handle), nullptr);
    delete frame_;
    frame_ = nullptr;
    EXPECT_FALSE(BoardServices().trendFirst);
    frame_ = new SpyFrame;
}


TEST_F(HubRows, AViewOpenedThroughTheWindowReplacesTheActivePaneAndItsRecordIsFreed) {
    Application->SetMainForm(frame_);  // the page is a child of its client area
    frame_->Show();
    plat::test::pumpUntilIdle();
    ASSERT_NE(frame_->Page, nullptr);
    ASSERT_NE(frame_->Page->activePane, nullptr);
    TMultiViewChild* before = frame_->Page->activePane;
    auto* board = new VIEW_ATTR_15{};
    FillDefaultViewAttr(kViewBoard, *board);
    ASSERT_TRUE(PostOpenView(board));
    plat::test::pumpUntilIdle();
    ASSERT_NE(frame_->Page->activePane, nullptr);
    EXPECT_NE(frame_->Page->activePane, before);
    EXPECT_EQ(frame_->Page->activePane->viewAttr.kind, kViewBoard);
    // A chart record with its list: what the new view does not keep is freed (the sanitizer
    // reports a leak otherwise).
    const STKPTR items[] = {STKPTR(0, 0, 1)};
    PagingList* list = NewPagingList(items, 1);
    ASSERT_NE(list, nullptr);
    auto* chart = new VIEW_ATTR_15{};
    FillDefaultViewAttr(kViewKLine, *chart);
    chart->contract = StkRaw::From(STKPTR(0, 0, 1));
    chart->paging.pagingList = PagingListHandle(list);
    ASSERT_TRUE(PostOpenView(chart));
    plat::test::pumpUntilIdle();
    ASSERT_NE(frame_->Page->activePane, nullptr);
    // The K-line chart of the record's contract holds the record's list.
    auto* kline = dynamic_cast<TTechForm*>(frame_->Page->activePane);
    ASSERT_NE(kline, nullptr);
    EXPECT_EQ(kline->contract.GetKey(), STKPTR(0, 0, 1).GetKey());
    EXPECT_EQ(kline->paging, list);
    Application->SetMainForm(nullptr);
}

// The server's messages: real-time ones open the pop-up of their kind; the version notice
// greets a first start, tells of a newer version, and shows the system message when this
// version was greeted already.
TEST_F(HubRows, ServerMessagesOpenThePopUpAndTheVersionNotice) {
    Send(UM_INFO_DATA, win::MAKEWPARAM(3, 120), 0);
    ASSERT_NE(frame_->QQMessageDialog, nullptr);
    EXPECT_EQ(frame_->QQMessageDialog->kind(), 3);
    EXPECT_TRUE(frame_->QQMessageDialog->Visible());
    Send(UM_INFO_DATA, win::MAKEWPARAM(2, 120), 0);
    ASSERT_NE(frame_->QQMessageDialog, nullptr);
    EXPECT_EQ(frame_->QQMessageDialog->kind(), 2);

    const uint32_t saved = static_cast<uint32_t>(ProgramVersion);
    ProgramVersion = 50030002;  // 5.3.2
    struct Row {
        const char* greeted;  // Version.ini AppVersion before (null: none)
        const char* caption;  // the notice's caption (null: the system message instead)
    };
    const Row rows[] = {{nullptr, "欢迎使用"}, {"50020001", "软件更新提示"}, {"50030002", nullptr}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.greeted ? r.greeted : "none");
        tree_.writeFile("cfg/Version.ini", r.greeted ? std::string("[General]\r\nAppVersion=") + r.greeted + "\r\n" : "");
        std::remove(tree_.host("bin/update.txt").c_str());
        Send(UM_INFO_DATA, win::MAKEWPARAM(1, 120), 0);
        ASSERT_NE(frame_->MessageDialog, nullptr);
        if (!r.caption) {
            EXPECT_FALSE(tree_.exists("bin/update.txt"));
            EXPECT_EQ(win::GetPrivateProfileIntA("General", "AppVersion", 0, "..\\cfg\\Version.ini"), 50030002u);
            continue;
        }
        EXPECT_EQ(std::string(frame_->MessageDialog->Caption()), r.caption);
        EXPECT_TRUE(frame_->MessageDialog->Visible());
        EXPECT_EQ(win::GetPrivateProfileIntA("General", "AppVersion", 0, "..\\cfg\\Version.ini"), 50030002u);
        const std::string text = tree_.readFile("bin/update.txt");
        EXPECT_EQ(text.rfind(std::string("URL:") + TMFrame::kChangeLogAddress + "50030002\r\n", 0), 0u) << text;
        EXPECT_NE(text.find("5.3.2"), std::string::npos);
    }
    ProgramVersion = static_cast<int32_t>(saved);
}

// A ticker headline also heads the list of a news view that shows all categories, with its
// date and time and its item id as the row's object.
TEST_F(HubRows, ATickerHeadlineHeadsTheNewsViewsList) {
    Application->SetMainForm(frame_);
    frame_->Show();
    plat::test::pumpUntilIdle();
    ASSERT_NE(frame_->Page, nullptr);
    auto* attr = new VIEW_ATTR_15{};
    FillDefaultViewAttr(kViewNews, *attr);
    ASSERT_TRUE(PostOpenView(attr));
    plat::test::pumpUntilIdle();
    auto* news = dynamic_cast<TMsgForm*>(frame_->Page->activePane);
    ASSERT_NE(news, nullptr);
    ASSERT_NE(news->NewsList, nullptr);
    news->typeId = 0;
    const int before = news->NewsList->Items()->Count();
    std::string record(12, '\0');
    const int32_t category = 6, item = 4711;
    const uint32_t stamp = 315u | (930u << 20);  // 03-15 09:30 at zone 0
    std::memcpy(&record[0], &category, 4);
    std::memcpy(&record[4], &stamp, 4);
    std::memcpy(&record[8], &item, 4);
    record += "铜价走高";
    record.push_back('\0');
    Send(win::WM_USER + 1524, 0, reinterpret_cast<win::LPARAM>(record.data()));
    ASSERT_EQ(news->NewsList->Items()->Count(), before + 1);
    const std::string row = news->NewsList->Items()->Strings(0);
    EXPECT_EQ(row.rfind("   3/15 ", 0), 0u) << row;  // "  %2d/%02d"
    EXPECT_NE(row.find("铜价走高"), std::string::npos) << row;
    EXPECT_EQ(news->NewsList->Items()->Objects(0), item);
    // A view of another category takes nothing.
    news->typeId = 5;
    Send(win::WM_USER + 1524, 0, reinterpret_cast<win::LPARAM>(record.data()));
    EXPECT_EQ(news->NewsList->Items()->Count(), before + 1);
    Application->SetMainForm(nullptr);
}

// A zoom change of the display settings (WM_USER+1104 with 3) sets the K-line chart's zoom to the
// level read again; a level the tables do not hold counts as 16.
TEST_F(HubRows, AZoomChangeReachesTheKLineChartAndALevelOutOfRangeReadsAs16) {
    Application->SetMainForm(frame_);
    frame_->Show();
    plat::test::pumpUntilIdle();
    ASSERT_NE(frame_->Page, nullptr);
    auto* chart = new VIEW_ATTR_15{};
    FillDefaultViewAttr(kViewKLine, *chart);
    chart->contract = StkRaw::From(STKPTR(0, 0, 1));
    ASSERT_TRUE(PostOpenView(chart));
    plat::test::pumpUntilIdle();
    auto* kline = dynamic_cast<TTechForm*>(frame_->Page->activePane);
    ASSERT_NE(kline, nullptr);
    struct Case {
        int written;
        unsigned zoom;
    };
    for (const Case& c : {Case{20, 20}, Case{0, 0}, Case{28, 28}, Case{40, 16}, Case{7, 7}, Case{-1, 16}}) {
        SCOPED_TRACE(c.written);
        ConfigureMgr::GetInstance()->WriteInt(5, "Parameter", "ZoomLevel", c.written);
        win::SendMessageA(frame_->Handle(), win::WM_USER + 1104, 0, 3);
        EXPECT_EQ(kline->ZoomLevel, c.zoom);
    }
    Application->SetMainForm(nullptr);
}

TEST_F(HubRows, ActivationFromOutsideReachesTheActivePaneAndFromItsOwnWindowsNothing) {
    Application->SetMainForm(frame_);
    frame_->Show();
    plat::test::pumpUntilIdle();
    ASSERT_NE(frame_->Page, nullptr);
    ASSERT_NE(frame_->Page->activePane, nullptr);
    const win::HWND pane = frame_->Page->activePane->Handle();
    plat::test::pumpUntilIdle();
    auto posted = [&](win::UINT msg, win::WPARAM w, win::LPARAM l) {
        win::SendMessageA(frame_->Handle(), msg, w, l);
        std::vector<win::UINT> got;
        win::MSG m{};
        // Only the messages looked for: a paint the pane still owes would come back forever.
        while (win::PeekMessageA(&m, pane, 0xB000, 0xB001, win::PM_REMOVE)) got.push_back(m.message);
        while (win::PeekMessageA(&m, pane, win::WM_NCMOUSEMOVE, win::WM_NCMOUSEMOVE, win::PM_REMOVE))
            got.push_back(m.message);
        return got;
    };
    using Got = std::vector<win::UINT>;
    EXPECT_EQ(posted(win::WM_ACTIVATE, win::WA_ACTIVE, 0), Got{0xB000});
    EXPECT_EQ(posted(win::WM_ACTIVATE, win::WA_INACTIVE, 0), Got{0xB001});
    EXPECT_EQ(posted(win::WM_ACTIVATE, win::WA_ACTIVE, reinterpret_cast<win::LPARAM>(pane)), Got{});
    EXPECT_EQ(posted(win::WM_ACTIVATE, win::WA_INACTIVE, reinterpret_cast<win::LPARAM>(frame_->Handle())), Got{});
    EXPECT_EQ(posted(win::WM_NCMOUSEMOVE, 0, 0), Got{win::WM_NCMOUSEMOVE});
    Application->SetMainForm(nullptr);
}

}  // namespace
