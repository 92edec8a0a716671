// The information views in the live main window against the simulator: the ranking view's six
// panels filled from the sort engine's replies, and the F10 view of a board row with its titles
// and first section from the HTTP fake (reached through the Internet Settings' proxy), and the
// news view's list of the installed news index under the tabs of NewsType.INI; an alarm set
// from a board row that a published quote triggers, its sound, "查看走势" and a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "marketdata/market.h"
#include "plat/platform_ini.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "views/info/f10form.h"
#include "views/info/intesort.h"
#include "views/info/newsform.h"
#include "zqfix/f10.h"
#include "plat/audio.h"
#include "views/alarm.h"
#include "views/alarmform.h"
#include "views/editblock.h"
#include "views/modifybk.h"
#include "marketdata/blocks.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/viewattr.h"
#include "views/reportmodel.h"
#include "win/user.h"

namespace {

class LiveInfoViews : public shelltest::LiveWindowTest {
protected:
    void SetUp() override {
        // The login dialog runs its own loop: no modal driver left by an earlier case's
        // expected dialogs.
        vcl::SetModalDriver(nullptr);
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
        if (!b || !plat::test::pumpUntil([&] { return b->Model().RowCount() > 0; }, 60000)) return nullptr;
        return b;
    }
    // The F10 service's requests the HTTP fake answered (the login's web-news list is another).
    size_t F10Requests() {
        size_t n = 0;
        for (auto& r : sim_->requests("http")) n += r.fields["path"].find("MsgWebClient") != std::string::npos;
        return n;
    }
    template <typename V>
    V* OnlyPane() {
        V* v = nullptr;
        plat::test::pumpUntil(
            [&] { return frame_->Page && frame_->Page->panes.GetSize() == 1 && (v = dynamic_cast<V*>(frame_->Page->panes[0])); },
            60000);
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
        60000));
    // The futures ranking ranks the installed futures block: its own titles, and every ranked
    // contract one of a futures market.
    EXPECT_TRUE(ranking->SecondSet());
    EXPECT_EQ(ranking->Panel(0)->title, "今日涨幅");
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        InteSortChild* panel = ranking->Panel(p);
        for (int i = 0; i < panel->items.GetSize(); ++i) {
            EXPECT_NE(GetNameRecord(panel->items[i].contract), nullptr);
            const TMarketData* m = FindMarket(panel->items[i].contract.marketIndex);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->marketInfo.marketType, 1) << m->marketInfo.shortName;
        }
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
    ASSERT_TRUE(plat::test::pumpUntil([&] { return f10->titles[0].title[0] != 0; }, 60000));
    // The pages the service makes for the contract's kind: its titles, and the first text shown.
    const TMarketData* market = FindMarket(row->marketIndex);
    ASSERT_NE(market, nullptr);
    const std::string code(row->code, strnlen(row->code, sizeof row->code));
    const zqfix::World& w = sim_->world();
    const zqfix::Contract* k = nullptr;
    for (const zqfix::Contract& c : w.listing(market->marketId, w.ref_day))
        if (c.code == code) k = &c;
    ASSERT_NE(k, nullptr) << code;
    const std::vector<zqfix::F10Page> pages = zqfix::f10_pages(w, *k, w.ref_day);
    ASSERT_GE(pages.size(), 3u);
    for (size_t i = 0; i < pages.size() && i < 16; ++i) EXPECT_STREQ(f10->titles[i].title, pages[i].title.c_str()) << i;
    EXPECT_STREQ(f10->titles[2].title, "保证金");
    auto lines = [](std::string t) {
        t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return t;
    };
    const std::string text = f10->RichEdit1->Text();
    EXPECT_EQ(lines(text), lines(pages[0].text));
    EXPECT_NE(text.find("交易单位："), std::string::npos) << text;
    EXPECT_NE(text.find("http://127.0.0.1/news/1.html"), std::string::npos) << text;
    // The cache lies in the market's base folder under the code's first four characters.
    const TMarketData* m = FindMarket(row->marketIndex);  // (the board is gone: F10 took its place)
    ASSERT_NE(m, nullptr);
    const std::string folder = std::string("data/") + m->marketInfo.shortName + "/base/" +
                               std::string(row->code, strnlen(row->code, sizeof row->code)).substr(0, 4) + "/";
    EXPECT_TRUE(tree_.exists(folder + "F10_tit.ids")) << folder;
    EXPECT_TRUE(tree_.exists(folder + "F10_1.ids")) << folder;
    // A second showing that day reads the cache: the HTTP fake is asked nothing more.
    const size_t asked = F10Requests();
    EXPECT_GE(asked, 2u);
    f10->Activate();
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_EQ(F10Requests(), asked);
    // A click on the third title shows its section, fetched once.
    const vcl::TPoint at = f10->ClientToScreen(vcl::TPoint(95 + 75 * 2 + 20, 12));
    plat::test::click(nullptr, at.x, at.y);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return lines(f10->RichEdit1->Text()) == lines(pages[2].text); }, 60000))
        << f10->RichEdit1->Text();
    EXPECT_EQ(f10->selectedTitle, 2);
    EXPECT_EQ(F10Requests(), asked + 1);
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
    auto shows = [&](int row, int headline) {
        return news->NewsList->Items()->Strings(row).find(zqfix::news_title(headline)) != std::string::npos;
    };
    EXPECT_TRUE(shows(0, 1));
    EXPECT_EQ(news->NewsList->Items()->Objects(1), -3);
    EXPECT_TRUE(shows(8, 5));
    EXPECT_EQ(news->NewsList->Items()->Strings(9), kNewsMoreRow);
    // The type tab of type 2 keeps its two headlines; its branches are the installed two, and
    // each finds the headline about its commodities (有色金属: 铜, 农产品: 豆粕).
    news->SearchPageTabChange(news->SearchPageTab, 2);
    EXPECT_EQ(news->BranchPageTab->Titles()->Count(), 3);
    ASSERT_EQ(news->NewsList->Count(), 4);
    EXPECT_TRUE(shows(0, 2));
    EXPECT_TRUE(shows(2, 5));
    for (int branch : {1, 2}) {
        news->BranchPageTabTitleChange(news->BranchPageTab, branch);
        ASSERT_EQ(news->NewsList->Count(), 2) << branch;  // the headline and the closing row
        EXPECT_TRUE(shows(0, branch == 1 ? 2 : 5)) << branch;
    }
    frame_->Quitting = true;
}

// A headline opens: once the login's list download has found the installed news server, a
// double click on the newest headline shows its page (fetched from the HTTP fake through the
// proxy) over the list, and Esc goes back to the list.
TEST_F(LiveInfoViews, AHeadlineOpensItsPageFromTheNewsServer) {
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(Board(), nullptr);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return cfg->GetString(4, "News", "URL", "") == "127.0.0.1"; }, 60000));
    frame_->RunCommand(45);  // 新闻资讯
    TMsgForm* news = OnlyPane<TMsgForm>();
    ASSERT_NE(news, nullptr);
    ASSERT_GT(news->NewsList->Count(), 1);
    plat::test::click(news->NewsList->Handle(), 60, news->NewsList->ItemHeight() / 2, plat::test::MouseButton::Left, {}, 2);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !news->ItemAddress().empty(); }, 60000));
    EXPECT_EQ(news->ItemAddress(), "http://127.0.0.1/news/1.html");
    EXPECT_TRUE(news->NewsBrowserPanel->Visible());
    auto fetched = [&] {
        for (auto& r : sim_->requests("http"))
            if (r.fields["path"].find("/news/1.html") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(plat::test::pumpUntil(fetched, 60000));
    win::MSG esc{};
    esc.hwnd = news->WebNewsBrowser->Handle();
    esc.message = win::WM_KEYDOWN;
    esc.wParam = win::VK_ESCAPE;
    bool handled = false;
    vcl::Application->OnMessage(esc, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(news->ItemAddress(), "");
    EXPECT_TRUE(news->NewsList->Visible());
    EXPECT_FALSE(news->NewsBrowserPanel->Visible());
    frame_->Quitting = true;
}

// The board's "加入预警" on a row sets an upper limit below its price; with 预警开关 on a
// published quote of the contract triggers it: "预警系统" lists it with "超过价格上限", the
// audio device plays the beep, "中止声音" drops the repeats and "查看走势" puts the contract's
// trend view into the page. After a restart the item is back from ALARM.SET, armed again.
TEST_F(LiveInfoViews, ABoardRowsAlarmTriggersSoundsOpensItsTrendAndComesBackArmed) {
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    ASSERT_NE(AlarmEngine, nullptr);
    ASSERT_EQ(AlarmEngine->items.GetSize(), 0);
    // A row whose contract has a price (once the board's quotes have come).
    STKPTR contract;
    double price = 0;
    auto priced = [&] {
        for (int i = 0; i < board->Model().RowCount(); ++i) {
            const STKPTR c = board->Model().RowContract(i);
            const IDS* ids = GetNameRecord(c);
            const REALDATA* r = GetRealRecord(c);
            if (!ids || !r || ids->priceScale == 0 || r->lastPrice <= 0) continue;
            contract = c;
            price = double(r->lastPrice) / ids->priceScale;
            board->Model().SelectRow(i + 1);
            return true;
        }
        return false;
    };
    for (int slot = 0; slot < 60 && !priced(); ++slot) {
        sim_->advance(500);
        plat::test::pumpUntil(priced, 300);
    }
    // The pushes of those slots may still be on their way on a loaded machine.
    plat::test::pumpUntil(priced, 60000);
    ASSERT_GT(price, 0);
    const float limit = float(std::floor(price / 2));
    plat::test::expectModal<TModifyAlert>([&](TModifyAlert& d) {
        EXPECT_EQ(d.Label5->Caption(), AlarmContractText(contract));
        d.CheckBox[0]->SetChecked(true);
        d.CheckBoxClick(0);
        d.Edit[0]->SetText(std::to_string(int(limit)));
        d.Button1Click(nullptr);
    });
    board->N8->Click();  // 加入预警
    ASSERT_EQ(AlarmEngine->items.GetSize(), 1);
    {
        const AlarmData set = AlarmEngine->items[0];
        const float upper = set.limits[0];
        EXPECT_EQ(set.contract.ToStk(), contract);
        EXPECT_EQ(upper, limit);
    }
    ASSERT_NE(frame_->O1, nullptr);
    if (!frame_->O1->Checked()) frame_->O1Click(nullptr);  // 预警开关
    ASSERT_TRUE(frame_->O1->Checked());

    plat::clearNullAudioCalls();
    auto listed = [&] {
        return AlarmPopup && AlarmPopup->Visible() && AlarmPopup->rowContracts.GetSize() == 1 &&
               AlarmPopup->AlarmGrid->Cells(3, 1) == "超过价格上限";
    };
    for (int slot = 0; slot < 120 && !listed(); ++slot) {
        sim_->advance(500);
        plat::test::pumpUntil(listed, 300);
    }
    ASSERT_TRUE(plat::test::pumpUntil(listed, 60000));
    EXPECT_EQ(AlarmPopup->rowContracts.GetAt(0), contract);
    {
        const uint32_t flags = AlarmEngine->items[0].triggerFlags;
        EXPECT_NE(flags, 0u);
    }
    auto beeps = [] {
        int n = 0;
        for (const plat::SoundCall& c : plat::nullAudioCalls()) n += c.kind == plat::SoundCall::Tone;
        return n;
    };
    ASSERT_TRUE(plat::test::pumpUntil([&] { return beeps() > 0; }, 60000));
    AlarmPopup->XPButton4Click(nullptr);  // 中止声音
    EXPECT_EQ(AlarmEngine->QueuedSounds(), 0);
    const int heard = beeps();

    // 查看走势 on the row: the page shows the contract's trend view.
    AlarmPopup->AlarmGrid->SetRow(1);
    AlarmPopup->XPButton1Click(nullptr);
    EXPECT_FALSE(AlarmPopup->Visible());
    TMultiViewChild* trend = nullptr;
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] {
            if (!frame_->Page) return false;
            for (int i = 0; i < frame_->Page->panes.GetSize(); ++i) {
                TMultiViewChild* v = frame_->Page->panes[i];
                if (v->viewAttr.kind == kViewTrend && v->viewAttr.contract.ToStk() == contract) trend = v;
            }
            return trend != nullptr;
        },
        60000));
    // The repeats stay dropped (the one already playing may end).
    EXPECT_LE(beeps(), heard + 1);

    // A restart: the item comes back from ALARM.SET with its limit, armed.
    frame_->Quitting = true;
    vcl::Application->SetMainForm(nullptr);
    delete frame_;
    frame_ = nullptr;
    EXPECT_EQ(AlarmEngine, nullptr);
    DestroyAllMarkets();
    EXPECT_TRUE(plat::test::pumpPending());
    vcl::SetModalDriver(nullptr);  // the login dialog runs its own loop, as at the first start
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(AlarmEngine, nullptr);
    ASSERT_EQ(AlarmEngine->items.GetSize(), 1);
    const AlarmData back = AlarmEngine->items[0];
    const float upper = back.limits[0];
    const uint32_t flags = back.triggerFlags;
    EXPECT_EQ(back.contract.ToStk(), contract);
    EXPECT_EQ(upper, limit);
    EXPECT_EQ(flags, 0u);
    frame_->Quitting = true;
}

// "板块设置": 新建, the code "cu" typed, "添加 <-" and 确定 make a user block with an identity
// no other block has, written to the user's blocks file; the board then offers it under
// "加入自选" and its 添加板块 chooser lists it.
TEST_F(LiveInfoViews, TheBlockEditorsNewBlockReachesTheFileAndTheBoard) {
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    uint16_t made = 0xFFFF;
    plat::test::expectModal<TEdtBlk>([&](TEdtBlk& list) {
        EXPECT_EQ(list.mode, 1);
        const int before = list.LineCount();
        plat::test::expectModal<TModiBk>([&](TModiBk& d) {
            d.Edit1->SetText("live cu");
            // A market's node of the tree: the code types ahead among its contracts.
            vcl::TTreeNode* market = nullptr;
            for (int i = 0; i < d.XPTreeView1->Items()->Count() && !market; ++i) {
                vcl::TTreeNode* n = d.XPTreeView1->Items()->Item(i);
                const auto* blk = static_cast<const BLOCK*>(n->Data);
                for (int m = 0; blk && blk->members && m < blk->memberCount && !market; ++m) {
                    const IDS* ids = GetNameRecord(STKPTR(uint8_t(blk->members[m].marketIndex),
                                                          blk->members[m].categoryIndex,
                                                          uint16_t(blk->members[m].contractIndex)));
                    if (ids && (ids->code[0] == 'c' || ids->code[0] == 'C') && (ids->code[1] == 'u' || ids->code[1] == 'U'))
                        market = n;
                }
            }
            ASSERT_NE(market, nullptr);
            d.XPTreeView1->SetSelected(market);
            d.Edit2->SetText("cu");
            d.Edit2Change(nullptr);
            ASSERT_GT(d.ListBox2->Count(), 0);
            d.Button2Click(nullptr);  // 添加 <-
            EXPECT_GT(d.MemberCount(), 0);
            d.Button5Click(nullptr);  // 确定
        });
        list.Button3Click(nullptr);  // 新建
        ASSERT_EQ(list.LineCount(), before + 1);
        made = list.LineBlock(list.LineCount() - 1);
        list.Button1Click(nullptr);
    });
    frame_->MenuItem144Click(nullptr);  // 板块设置
    EXPECT_TRUE(plat::test::unmetModals().empty());
    const BLOCK* b = FindBlockById(made);
    ASSERT_NE(b, nullptr);
    const std::string identity(b->identity, strnlen(b->identity, sizeof b->identity));
    EXPECT_EQ(identity.rfind("CustomBlk_", 0), 0u) << identity;
    for (int i = 0; i < g_BlockCount; ++i)
        if (g_Blocks[i].inUse && g_Blocks[i].id != made)
            EXPECT_NE(std::string(g_Blocks[i].identity, strnlen(g_Blocks[i].identity, sizeof g_Blocks[i].identity)),
                      identity);
    const std::string file = tree_.readFile("user/blocks.ini");
    EXPECT_NE(file.find("[live cu]\r\nIdentity=" + identity + "\r\n"), std::string::npos) << file;

    // The board's 加入自选 lists it (the list is made again at every pop-up, its old items
    // freed once), and its 添加板块 chooser offers it as a tab.
    board->PopupMenu1Popup(nullptr);
    board->PopupMenu1Popup(nullptr);
    bool offered = false;
    for (int i = 0; i < board->A1->Count(); ++i) offered |= board->A1->Items(i)->Tag == made;
    EXPECT_TRUE(offered);
    const int tabs = board->Model().TabCount();
    plat::test::expectModal<TEdtBlk>([&](TEdtBlk& d) {
        int line = -1;
        for (int i = 0; i < d.LineCount(); ++i)
            if (d.LineBlock(i) == made) line = i;
        ASSERT_GE(line, 0);
        d.ListBox1->SetItemIndex(line);
        d.Button1Click(nullptr);
    });
    board->N1Click(nullptr);  // 添加板块
    EXPECT_EQ(board->Model().TabCount(), tabs + 1);
    frame_->Quitting = true;
}

// With [News] WebNews 1 and an OEM name the news view is the web page of that name's index,
// which the browser fetches from the HTTP fake through the Internet Settings' proxy.
TEST_F(LiveInfoViews, WebNewsFetchesTheOemIndexPageThroughTheProxy) {
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(Board(), nullptr);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // The login's list download has recorded the installed web-news server.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return cfg->GetString(4, "News", "URL", "") == "127.0.0.1"; }, 60000));
    cfg->WriteInt(4, "News", "WebNews", 1);
    cfg->WriteString(4, "News", "URL", "http://127.0.0.1");
    cfg->WriteString(7, "News", "OEM", "zq");
    frame_->RunCommand(45);  // 新闻资讯
    TMsgForm* news = OnlyPane<TMsgForm>();
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(news->WebMode());
    EXPECT_EQ(news->NavigatedAddress().rfind("http://127.0.0.1/Index/zqIndex.html?", 0), 0u) << news->NavigatedAddress();
    auto fetched = [&] {
        for (auto& r : sim_->requests("http"))
            if (r.fields["path"].find("/Index/zqIndex.html") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(plat::test::pumpUntil(fetched, 60000));
    frame_->Quitting = true;
}

}  // namespace

