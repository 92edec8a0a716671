// The information views in the live main window against the simulator: the ranking view's six
// panels filled from the sort engine's replies, and the F10 view of a board row with its titles
// and first section from the HTTP fake (reached through the Internet Settings' proxy), and the
// news view's list of the installed news index under the tabs of NewsType.INI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "marketdata/market.h"
#include "plat/platform_ini.h"
#include "plat/test_gdi.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "views/info/f10form.h"
#include "views/info/intesort.h"
#include "views/info/newsform.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/user.h"

namespace {

class LiveInfoViews : public shelltest::LiveWindowTest {
protected:
    void SetUp() override {
        shelltest::LiveWindowTest::SetUp();
        tree_.writeFile("bin/platform.ini",
                        "[Proxy]\r\nEnable=1\r\nServer=127.0.0.1:" + std::to_string(sim_->ports().http) + "\r\n");
        plat::SetPlatformIniFiles(tree_.host("bin/platform.ini"), tree_.host("bin/no-user-platform.ini"));
    }
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::SetPlatformIniFiles("", "");
        plat::test::resetVcl();
    }
    TReport* Board() {
        if (!frame_->Page || frame_->Page->panes.GetSize() != 1) return nullptr;
        TReport* b = dynamic_cast<TReport*>(frame_->Page->panes[0]);
        if (!b || !plat::test::pumpUntil([&] { return b->Model().RowCount() > 0; }, 10000)) return nullptr;
        return b;
    }
    template <typename V>
    V* OnlyPane() {
        V* v = nullptr;
        plat::test::pumpUntil(
            [&] { return frame_->Page && frame_->Page->panes.GetSize() == 1 && (v = dynamic_cast<V*>(frame_->Page->panes[0])); },
            5000);
        return v;
    }
};

TEST_F(LiveInfoViews, TheRankingPanelsFillFromTheSortReplies) {
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(Board(), nullptr);
    frame_->RunCommand(84);  // 期货热点排名
    TInteSort* ranking = OnlyPane<TInteSort>();
    ASSERT_NE(ranking, nullptr);
    // Every criterion's reply arrives and each panel holds rows of the block's contracts.
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] {
            for (int p = 0; p < 6; ++p)
                if (ranking->Panel(p)->items.GetSize() == 0) return false;
            return true;
        },
        10000));
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        InteSortChild* panel = ranking->Panel(p);
        for (int i = 0; i < panel->items.GetSize(); ++i) EXPECT_NE(GetNameRecord(panel->items[i].contract), nullptr);
    }
    EXPECT_FALSE(sim_->requests("info", 101).empty());
    frame_->Quitting = true;
}

TEST_F(LiveInfoViews, TheF10ViewOfABoardRowShowsTheServicesTitlesAndText) {
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    board->Model().SelectRow(1);
    const IDS* row = GetNameRecord(board->Model().RowContract(0));
    ASSERT_NE(row, nullptr);
    frame_->RunCommand(46);  // 背景资料
    TTextForm* f10 = OnlyPane<TTextForm>();
    ASSERT_NE(f10, nullptr);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return f10->titles[0].title[0] != 0; }, 10000));
    EXPECT_STREQ(f10->titles[0].title, "合约规格");
    EXPECT_STREQ(f10->titles[2].title, "保证金");
    const std::string text = f10->RichEdit1->Text();
    EXPECT_EQ(text.rfind("合约规格：", 0), 0u) << text;
    EXPECT_NE(text.find("http://127.0.0.1/news/1.html"), std::string::npos) << text;
    // The cache lies in the market's base folder under the code's first four characters.
    const TMarketData* m = FindMarket(row->marketIndex);  // (the board is gone: F10 took its place)
    ASSERT_NE(m, nullptr);
    const std::string folder = std::string("data/") + m->marketInfo.shortName + "/base/" +
                               std::string(row->code, strnlen(row->code, sizeof row->code)).substr(0, 4) + "/";
    EXPECT_TRUE(tree_.exists(folder + "F10_tit.ids")) << folder;
    EXPECT_TRUE(tree_.exists(folder + "F10_1.ids")) << folder;
    // A second showing that day reads the cache: the HTTP fake is asked nothing more.
    const size_t asked = sim_->requests("http").size();
    EXPECT_GE(asked, 2u);
    f10->Activate();
    plat::test::pumpUntilIdle(200);
    EXPECT_EQ(sim_->requests("http").size(), asked);
    frame_->Quitting = true;
}

TEST_F(LiveInfoViews, TheNewsViewListsTheInstalledHeadlines) {
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(Board(), nullptr);
    frame_->RunCommand(45);  // 新闻资讯
    TMsgForm* news = OnlyPane<TMsgForm>();
    ASSERT_NE(news, nullptr);
    EXPECT_FALSE(news->WebMode());
    EXPECT_EQ(news->SearchPageTab->Titles()->Count(), 4);  // 所有类型 and the three installed types
    // Five headlines, newest first, with a separator before each earlier day, and the closing row.
    ASSERT_EQ(news->NewsList->Count(), 10);
    EXPECT_NE(news->NewsList->Items()->Strings(0).find("headline 1"), std::string::npos);
    EXPECT_EQ(news->NewsList->Items()->Objects(1), -3);
    EXPECT_NE(news->NewsList->Items()->Strings(8).find("headline 5"), std::string::npos);
    EXPECT_EQ(news->NewsList->Items()->Strings(9), kNewsMoreRow);
    // The type tab of type 2 keeps its two headlines; its branches are the installed two.
    news->SearchPageTabChange(news->SearchPageTab, 2);
    EXPECT_EQ(news->BranchPageTab->Titles()->Count(), 3);
    ASSERT_EQ(news->NewsList->Count(), 4);
    EXPECT_NE(news->NewsList->Items()->Strings(0).find("headline 2"), std::string::npos);
    EXPECT_NE(news->NewsList->Items()->Strings(2).find("headline 5"), std::string::npos);
    frame_->Quitting = true;
}

}  // namespace

