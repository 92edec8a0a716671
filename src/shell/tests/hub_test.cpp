// The main window's message hub: each message row to the calls it makes, unlisted kinds
// ignored, the records it owns freed (the sanitizer reports a leak otherwise).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "network/reply.h"
#include "plat/plat_test.h"
#include "public/guardedheap.h"
#include "shell/mframe.h"
#include "vcl/forms.h"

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
    };
    const win::WPARAM k51 = win::MAKEWPARAM(3, 51);
    const Row rows[] = {
        {UM_INFO_DATA, k51, {"ReloadStatusIndexes 3", "OnCodeTableLoaded 3", "RebuildTradeContracts 3"}},
        {UM_INFO_DATA, win::MAKEWPARAM(0x0107, 51), {"ReloadStatusIndexes 7", "OnCodeTableLoaded 7", "RebuildTradeContracts 7"}},
        {UM_INFO_DATA, win::MAKEWPARAM(0, 121), {}},
        {UM_INFO_DATA, win::MAKEWPARAM(0, 0), {}},
        {UM_INFO_DATA, win::MAKEWPARAM(2, 120), {"OnServerMessages 2"}},
        {UM_INFO_DATA, win::MAKEWPARAM(1, 120), {"OnServerMessages 1"}},
        {UM_INFO_DATA, win::MAKEWPARAM(4, 120), {}},
        {win::WM_USER + 1602, 0, {"UpdatePushSubscription 1"}},
        {win::WM_USER + 1602, 1, {"UpdatePushSubscription 0"}},
        {win::WM_USER + 1709, 0, {}},  // no client pair: nothing resumes
        {UM_STARTUP_DONE, 0, {"N64Click"}},
        {UM_STARTUP_DONE, 1, {"ToolButton17Click"}},
        {UM_STARTUP_DONE, 2, {}},
        {UM_LINK_LOST, 0, {"LinkLost 0"}},
        {UM_LINK_LOST, 1, {"LinkLost 1"}},
        {win::WM_USER + 1701, 0, {}},
        {win::WM_USER + 1502, 0, {}},  // no quote client: no messages asked
        {win::WM_USER + 1603, win::MAKEWPARAM(5, 0), {"BlockChanged 5"}},
        {UM_INFO_DATA, win::MAKEWPARAM(0, 18), {}},  // no page: no chart pane
        {UM_INFO_DATA, win::MAKEWPARAM(0, 31), {}},
        {win::WM_USER + 1601, win::MAKEWPARAM(9, 2), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.msg - win::WM_USER) + " " + std::to_string(r.w));
        EXPECT_EQ(Send(r.msg, r.w, 0), r.calls);
    }
}

TEST_F(HubTest, OwnedRecordsAreFreed) {
    auto* notice = static_cast<ACCOUNT_NOTICE*>(GuardedAllocBytes(sizeof(ACCOUNT_NOTICE)));
    ASSERT_NE(notice, nullptr);
    std::strcpy(notice->text, "kicked");
    EXPECT_EQ(Send(UM_LINK_LOST, kLinkLostKicked, reinterpret_cast<win::LPARAM>(notice)), (Calls{"LinkLost 2"}));
    void* range = GuardedAllocBytes(16);
    EXPECT_EQ(Send(win::WM_USER + 1601, win::MAKEWPARAM(1, 4), reinterpret_cast<win::LPARAM>(range)),
              (Calls{"CodeTableRange 4"}));
    EXPECT_EQ(Send(win::WM_USER + 1601, win::MAKEWPARAM(1, 4), 0), (Calls{"CodeTableRange 4"}));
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

}  // namespace
