// The main window's chrome: the menus built from Trading.ini, the block table, clrfont.ini and
// usersetting.ini [WEB]; the user-market tree's leaves; the help-menu switches; the colour-scheme
// and zone clicks reaching the panes; the status bar's number texts and
// hit tests; the quote strip's price split and layout; the bars' gradient rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../views/tests/support/viewfix.h"
#include "marketdata/blocks.h"
#include "marketdata/blocktree.h"
#include "marketdata/usermarket.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_shell.h"
#include "plat/test_vcl.h"
#include "public/hotkey.h"
#include "public/refermgr.h"
#include "public/utildata.h"
#include "shell/chrome.h"
#include "shell/mframe.h"
#include "trade/tradefacade.h"
#include "trade/window/tradewindow.h"
#include "trade/window/contractbox.h"
#include "trade/window/orderformview.h"
#include "trade/window/tradewindowview.h"
#include "support/standin_views.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "views/viewattr.h"
#include "public/configure.h"
#include "win/profile.h"

namespace {

class ShellChromeTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        world_ = std::make_unique<viewfix::World>();
        std::memcpy(savedUserFolder_, UserFolder, sizeof savedUserFolder_);
        std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
        LoadHotKeys();
        savedTheme_ = LastTheme;
        frame_ = new TMFrame(vcl::Application);
        vcl::Application->SetMainForm(frame_);
        frame_->SetBounds(0, 0, 900, 700);
        frame_->Show();
        plat::test::pumpUntilIdle();
        ClearViewKinds();
        shellstandin::RegisterStandIns();
    }
    void TearDown() override {
        if (vcl::Application->MainForm() == frame_) vcl::Application->SetMainForm(nullptr);
        delete frame_;
        frame_ = nullptr;
        plat::test::pumpUntilIdle();
        ClearViewKinds();
        world_.reset();
        LastTheme = savedTheme_;
        std::memcpy(UserFolder, savedUserFolder_, sizeof savedUserFolder_);
    }
    static std::vector<std::string> Captions(vcl::TMenuItem* parent) {
        std::vector<std::string> out;
        for (int i = 0; i < parent->Count(); ++i) out.push_back(parent->Items(i)->Caption());
        return out;
    }
    // A block group of the kind with `count` blocks of the type, titled prefix + number.
    void AddGroup(const char* name, int32_t kind, int count, uint8_t type) {
        BLOCKGROUP& g = g_BlockGroups[g_BlockGroupCount];
        g = BLOCKGROUP{};
        std::snprintf(g.name, sizeof g.name, "%s", name);
        g.kind = kind;
        g.groupIndex = static_cast<uint16_t>(g_BlockGroupCount++);
        for (int i = 0; i < count; ++i) {
            BLOCK* b = AllocBlock();
            ASSERT_NE(b, nullptr);
            std::snprintf(b->title, sizeof b->title, "B%d", i);
            b->type = type;
            b->inUse = 1;
            b->groupIndex = g.groupIndex;
            g.blockIds[g.blockCount++] = b->id;
        }
    }
    char savedUserFolder_[sizeof UserFolder] = {};
    int savedTheme_ = 0;
    std::unique_ptr<viewfix::World> world_;
    TMFrame* frame_ = nullptr;
};

TEST_F(ShellChromeTest, TradingEntriesFromTradingIni) {
    world_->tree.writeFile("cfg/Trading.ini", "[CONSIGN]\r\nName2=第三方\r\n");
    frame_->BuildTradingMenu();
    ASSERT_EQ(frame_->MenuItem142->Count(), 3);  // the two fixed items and one entry
    vcl::TMenuItem* entry = frame_->MenuItem142->Items(2);
    EXPECT_EQ(entry->Tag, 3);
    EXPECT_EQ(std::string(entry->Caption()), "第三方");
    // Rebuilt: entry 0 without a trader library carries 网上交易's key, entry 1 第三方交易's.
    world_->tree.writeFile("cfg/Trading.ini", "[CONSIGN]\r\nName0=网上\r\nName1=外部下单程序甲\r\n");
    frame_->BuildTradingMenu();
    ASSERT_EQ(frame_->MenuItem142->Count(), 4);
    EXPECT_EQ(std::string(frame_->MenuItem142->Items(2)->Caption()), "网上            F12");
    EXPECT_EQ(std::string(frame_->MenuItem142->Items(3)->Caption()), "外部下单程            F11");
    EXPECT_EQ(frame_->MenuItem142->Items(3)->Tag, 2);
}

TEST(ShellChromeRules, TradingCaptionCutsWholeCharacters) {
    EXPECT_EQ(TradingEntryCaption("abcdefghijklm", "F12"), "abcdefghijk            F12");
    // Byte 11 is the second byte of a character: the cut keeps 10 bytes.
    EXPECT_EQ(TradingEntryCaption("ab中文字符号码", "F11"), "ab中文字符            F11");
    EXPECT_EQ(TradingEntryCaption("交易", ""), "交易");
}

TEST_F(ShellChromeTest, BlockMenuGroupsColumnsAndHiddenGroups) {
    ClearBlocks();
    AddGroup("系统板块", kGroupSystemIni, 2, kBlockSystem);
    AddGroup("上海板块", kGroupMarket, 20, kBlockMarketFile);
    AddGroup("国债板块", kGroupMarket, 2, kBlockMarketFile);
    AddGroup("空板块", kGroupMarket, 2, kBlockUser);  // no type-3 block: removed
    frame_->N2->Clear();
    frame_->BuildBlockMenu();
    // No user-market tree here: no separator heads the menu.
    std::vector<std::string> captions = Captions(frame_->N2);
    ASSERT_EQ(captions, (std::vector<std::string>{"上海板块", "-", "系统板块"}));
    vcl::TMenuItem* market = frame_->N2->Items(0);
    ASSERT_EQ(market->Count(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(market->Items(i)->Break() == vcl::mbBarBreak, i == 16) << i;
    // An empty hide list shows 国债板块.
    win::WritePrivateProfileStringA("Parameter", "HideSpecialBlockGroup", "", ConfigureMgr::SystemPath(kSettingIni).c_str());
    ConfigureMgr::GetInstance()->ClearCache();
    frame_->N2->Clear();
    frame_->BuildBlockMenu();
    captions = Captions(frame_->N2);
    EXPECT_NE(std::find(captions.begin(), captions.end(), "国债板块"), captions.end());
    ClearBlocks();
}

TEST_F(ShellChromeTest, UserBlockMenuAppearsWithAUserBlock) {
    ClearBlocks();
    AddGroup("系统板块", kGroupSystemIni, 1, kBlockSystem);
    frame_->N2->Clear();
    frame_->BuildUserBlockMenu();
    EXPECT_EQ(frame_->N2->Count(), 0);
    AddGroup("用户板块", kGroupUserIni, 1, kBlockUser);
    frame_->BuildUserBlockMenu();
    frame_->BuildUserBlockMenu();  // rebuilt, not doubled
    ASSERT_EQ(frame_->N2->Count(), 1);
    vcl::TMenuItem* user = frame_->N2->Items(0);
    EXPECT_EQ(std::string(user->Caption()), "自选板块");
    ASSERT_EQ(user->Count(), 1);
    EXPECT_EQ(std::string(user->Items(0)->Caption()), "B0");
    ClearBlocks();
}

TEST_F(ShellChromeTest, WebMenuTrees) {
    world_->Set(kUserSettingIni, "WEB", "Web1", "行情:http://a.example/");
    world_->Set(kUserSettingIni, "WEB", "Web2", "资讯:http://b.example/");
    world_->Set(kUserSettingIni, "WEB", "Web2_1", "快讯:http://c.example/");
    world_->Set(kUserSettingIni, "WEB", "Web2_2", "无地址");
    frame_->BuildWebMenu();
    EXPECT_TRUE(frame_->N25->Visible());
    EXPECT_EQ(std::string(frame_->N25->Caption()), "网站");
    ASSERT_EQ(frame_->N25->Count(), 2);
    vcl::TMenuItem* leaf = frame_->N25->Items(0);
    vcl::TMenuItem* sub = frame_->N25->Items(1);
    EXPECT_TRUE(static_cast<bool>(leaf->OnClick));
    EXPECT_FALSE(static_cast<bool>(sub->OnClick));  // a sub-menu: its own address is not used
    ASSERT_EQ(sub->Count(), 2);
    char key[32];
    ASSERT_TRUE(WebItemKeyOf(sub->Items(1), frame_->N25, key, sizeof key));
    EXPECT_STREQ(key, "Web2_2");
    plat::test::useShellRecorder();
    sub->Items(0)->Click();
    sub->Items(1)->Click();  // no ':' : nothing opens
    const auto calls = plat::test::shellCalls();
    plat::test::restoreShellLauncher();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].argv.back().find("c.example"), std::string::npos);

    // Wap adds a separator and 云雀随行.
    world_->Set(kUserSettingIni, "Web", "Wap", "http://m.example/");
    frame_->BuildWebMenu();
    const std::vector<std::string> captions = Captions(frame_->N25);
    ASSERT_EQ(captions.size(), 4u);
    EXPECT_EQ(captions[2], "-");
    EXPECT_EQ(captions[3], "云雀随行");
    // WebURL makes the menu one clickable entry.
    world_->Set(kUserSettingIni, "Web", "WebURL", "http://w.example/");
    frame_->BuildWebMenu();
    EXPECT_EQ(frame_->N25->Count(), 0);
    EXPECT_TRUE(static_cast<bool>(frame_->N25->OnClick));
    // An empty MenuName (in the system copy; an empty user value defers to it) hides it even
    // with items.
    win::WritePrivateProfileStringA("WEB", "MenuName", "", ConfigureMgr::SystemPath(kUserSettingIni).c_str());
    ConfigureMgr::GetInstance()->ClearCache();
    frame_->BuildWebMenu();
    EXPECT_FALSE(frame_->N25->Visible());
}

// 使用说明 opens [Help] ManualURL, else the online manual.
TEST_F(ShellChromeTest, TheManualItemOpensItsAddress) {
    plat::test::useShellRecorder();
    frame_->MenuItem167->Click();
    world_->Set(kUserSettingIni, "Help", "ManualURL", "http://docs.example/zorq.htm");
    frame_->MenuItem167->Click();
    const auto calls = plat::test::shellCalls();
    plat::test::restoreShellLauncher();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].argv.back().find("chengyue.example/help/manual.htm"), std::string::npos);
    EXPECT_NE(calls[1].argv.back().find("docs.example/zorq.htm"), std::string::npos);
}

TEST(ShellChromeRules, WebKeysStopWhereTheBufferEnds) {
    char key[8];
    EXPECT_TRUE(WebMenuKey(key, sizeof key, "Web", 12, true));
    EXPECT_STREQ(key, "Web12");
    EXPECT_TRUE(WebMenuKey(key, sizeof key, "Web1", 2, false));
    EXPECT_STREQ(key, "Web1_2");
    EXPECT_FALSE(WebMenuKey(key, sizeof key, "Web1_2", 3, false));  // "Web1_2_3" needs 9 bytes
}

TEST_F(ShellChromeTest, SchemesAndZones) {
    world_->Set(2, "Color0", "Name", "经典");
    world_->Set(2, "Color1", "Name", "明亮");
    world_->Set(2, "Color2", "Name", "深蓝");
    LastTheme = 2;
    frame_->BuildSchemeMenus();
    ASSERT_EQ(frame_->N33->Count(), 3);
    EXPECT_TRUE(frame_->N33->Items(2)->Checked());
    EXPECT_TRUE(frame_->N33->Items(2)->RadioItem());
    frame_->ClearHubTrace();
    frame_->ColorClick(frame_->N33->Items(2));  // the current scheme: nothing happens
    EXPECT_TRUE(frame_->HubTrace().empty());
    frame_->ToolButton15Click(nullptr);  // wraps from the largest to 0
    EXPECT_EQ(LastTheme, 0);
    EXPECT_TRUE(frame_->N33->Items(0)->Checked());
    ASSERT_FALSE(frame_->HubTrace().empty());
    EXPECT_EQ(frame_->HubTrace().front(), "ColorScheme 0");
    frame_->ColorClick(frame_->N33->Items(1));
    EXPECT_EQ(LastTheme, 1);
}

TEST(ShellChromeRules, IndexValuesAndHits) {
    EXPECT_EQ(StatusIndexValueText(123456000000.0), "1234.56亿");
    EXPECT_EQ(StatusIndexValueText(12345.0), "1.23万");
    EXPECT_EQ(StatusIndexValueText(9999.0), "9999");
    EXPECT_EQ(StatusIndexValueText(2.5e12), "2.50万亿");
    EXPECT_EQ(StatusIndexValueText(-20000.0), "-2.00万");
    EXPECT_EQ(StatusIndexEntryAt(219), 0);
    EXPECT_EQ(StatusIndexEntryAt(220), 1);
    EXPECT_EQ(StatusIndexEntryAt(447), 1);
    EXPECT_EQ(StatusIndexEntryAt(448), 2);
}

TEST(ShellChromeRules, TickerHitTable) {
    // Two lines of 100 and 50 pixels in a 200-pixel panel, not scrolled yet.
    struct ShellChromeLine {
        TickerLine line;
        char more[8];
    } a{}, b{};
    a.line.width = 100;
    a.line.next = &b.line;
    b.line.width = 50;
    const int panel = 200, offset = 0;  // the first line starts at the panel's right edge
    EXPECT_EQ(TickerLineAt(&a.line, offset, 200 - 16, panel), -1);   // 16 px before it
    EXPECT_EQ(TickerLineAt(&a.line, offset, 200 - 15, panel), 0);    // 15 px before it
    EXPECT_EQ(TickerLineAt(&a.line, offset, 200 + 114, panel), 0);   // the gap's first 14 px
    EXPECT_EQ(TickerLineAt(&a.line, offset, 200 + 115, panel), 1);   // within 15 px of the next
    EXPECT_EQ(TickerLineAt(&a.line, offset, 200 + 130 + 64, panel), 1);
    EXPECT_EQ(TickerLineAt(&a.line, offset, 200 + 130 + 65, panel), -1);
    EXPECT_EQ(TickerLineAt(nullptr, offset, 250, panel), -1);
}

TEST(ShellChromeRules, GradientRows) {
    const win::COLORREF top = win::RGB(200, 100, 0), bottom = win::RGB(100, 200, 50);
    EXPECT_EQ(GradientRowColor(top, bottom, 0, 1), top);  // one row: no division by zero
    EXPECT_EQ(GradientRowColor(top, bottom, 0, 0), top);
    EXPECT_EQ(GradientRowColor(top, bottom, 0, 3), top);
    EXPECT_EQ(GradientRowColor(top, bottom, 2, 3), bottom);
    EXPECT_EQ(GradientRowColor(top, bottom, 1, 3), win::RGB(150, 150, 25));
}

TEST(ShellChromeRules, StripPriceSplits) {
    struct {
        const char* text;
        int decimals;
        const char* lead;
        const char* trail;
    } const cases[] = {
        {"3500", 0, "35", "00"}, {"3500.5", 1, "350", "0.5"}, {"3500.25", 2, "3500.", "25"},
        {"7", 0, "", "7"},       {"12", 2, "", "12"},         {"0.5", 1, "", "0.5"},
    };
    for (const auto& c : cases) {
        std::string lead, trail;
        SplitStripPrice(c.text, c.decimals, lead, trail);
        EXPECT_EQ(lead, c.lead) << c.text;
        EXPECT_EQ(trail, c.trail) << c.text;
    }
}

TEST(ShellChromeRules, StripLayouts) {
    // 10 members in 3 columns want 4 rows; a grid 250 px high holds 3 of 80 px.
    StripLayout l = LayoutStrip(true, 3, 0, 250, 100, 80, true, 10);
    EXPECT_EQ(l.columns, 3);
    EXPECT_EQ(l.rows, 3);
    EXPECT_EQ(l.gridWidth, 300);
    l = LayoutStrip(true, 3, 0, 1000, 100, 80, true, 10);
    EXPECT_EQ(l.rows, 4);
    // The splitter's width gives 1 to 3 columns.
    EXPECT_EQ(LayoutStrip(false, 2, 950, 500, 100, 80, true, 10).columns, 3);
    EXPECT_EQ(LayoutStrip(false, 2, 40, 500, 100, 80, true, 10).columns, 1);
    EXPECT_EQ(LayoutStrip(false, 2, 40, 500, 100, 80, true, 10).gridWidth, 100);
    // No block or an empty one: the hint's cell; zero sizes count as 1.
    EXPECT_EQ(LayoutStrip(true, 2, 0, 500, 100, 80, false, 0).rows, 1);
    EXPECT_EQ(LayoutStrip(true, 2, 0, 500, 100, 80, true, 0).rows, 1);
    EXPECT_EQ(LayoutStrip(true, 2, 0, 500, 0, 0, true, 3).gridWidth, 2);
    // Card sizes: height from the scaled rows, width never below the height.
    EXPECT_EQ(StripCardHeight(12, 12, 14, 12, 12), static_cast<int>((14 + 12 + 12 + 12) * 1.4f + 0.5f));
    EXPECT_EQ(StripCardWidth(40, 50, 30, 20, 30, 70), 70);
    EXPECT_EQ(StripCardWidth(40, 50, 30, 20, 45, 70), 90);
}

}  // namespace

namespace {

TEST_F(ShellChromeTest, UserInfoTextsAndOnlySpeculation) {
    frame_->BuildHelpMenu();
    ASSERT_NE(frame_->TradeWindow, nullptr);
    EXPECT_EQ(frame_->TradeWindow->Text("Label32"), "澄岳科技");
    EXPECT_NE(frame_->TradeWindow->Text("Label41").find("http://"), std::string::npos);
    ASSERT_NE(frame_->TradeWindow->Find("ComboBoxHedge"), nullptr);
    EXPECT_TRUE(frame_->TradeWindow->Find("ComboBoxHedge")->visible);
    world_->Set(7, "UserInfo", "company", "某公司");
    world_->Set(7, "UserInfo", "telephone", "123");
    world_->Set(7, "Trade", "HelpURL", "http://help.example/");
    world_->Set(7, "Trade", "OnlySpeculation", "1");
    frame_->BuildHelpMenu();
    EXPECT_EQ(frame_->TradeWindow->Text("Label32"), "某公司");
    EXPECT_EQ(frame_->TradeWindow->Text("Label35"), "123");
    EXPECT_EQ(frame_->TradeWindow->Text("Label41"), "http://help.example/");
    for (const char* box : {"ComboBoxHedge", "ComboBoxHedge2", "ComboBoxHedge2002"})
        EXPECT_FALSE(frame_->TradeWindow->Find(box)->visible) << box;
}

TEST_F(ShellChromeTest, HelpMenuSwitchesAndItsSeparators) {
    TMFrame* f = frame_;
    auto showAll = [f] {
        for (vcl::TMenuItem* i : {f->MenuItem167, f->N66, f->N47, f->N63, f->MenuItem170, f->N64, f->F1, f->N72,
                                  f->N62, f->N68})
            i->SetVisible(true);
    };
    auto state = [f] {
        std::string out;
        for (vcl::TMenuItem* i : {f->MenuItem167, f->N66, f->N47, f->N62, f->N63, f->MenuItem170, f->N68, f->N64,
                                  f->F1, f->N72})
            out += i->Visible() ? '1' : '0';
        return out;
    };
    // Order: 使用说明 常见问题 快捷键 | N62 | 免责条款 用户信息 | N68 | service 意见反馈 关于.
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;  // usersetting.ini [Help] (or OlInfoAndQk)
        const char* shown;
    };
    const Row rows[] = {
        {"defaults: the FAQ hidden", {}, "1011111111"},
        {"no middle group: both separators go", {{"ShowDisclaimer", "0"}, {"ShowUserInfo", "0"}}, "1010000111"},
        {"no first group", {{"ShowManual", "0"}, {"ShowHotkey", "0"}}, "0000111111"},
        {"no last group", {{"ShowOnlineSrv", "0"}, {"ShowFeedback", "0"}, {"ShowAbout", "0"}}, "1011110000"},
        {"all", {{"ShowFAQ", "1"}}, "1111111111"},
        // The switches are not read: 快捷键, 用户信息 and N62 stay as they were.
        {"OlInfoAndQk", {{"OlInfoAndQk", "1"}, {"ShowHotkey", "0"}, {"ShowUserInfo", "0"}}, "0011010000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const char* k : {"ShowManual", "ShowFAQ", "ShowHotkey", "ShowDisclaimer", "ShowUserInfo", "ShowOnlineSrv",
                              "ShowFeedback", "ShowAbout"})
            world_->Set(7, "Help", k, k == std::string("ShowFAQ") ? "0" : "1");
        world_->Set(7, "Parameter", "OlInfoAndQk", "0");
        for (const auto& [key, value] : r.keys) world_->Set(7, key == std::string("OlInfoAndQk") ? "Parameter" : "Help", key, value);
        ConfigureMgr::GetInstance()->ClearCache();
        showAll();
        frame_->BuildHelpMenu();
        EXPECT_EQ(state(), r.shown);
    }
}

TEST_F(ShellChromeTest, ASchemeReachesEveryPaneAndAZoneTheCharts) {
    world_->Set(2, "Color0", "Name", "经典");
    world_->Set(2, "Color1", "Name", "明亮");
    LastTheme = 0;
    frame_->BuildSchemeMenus();
    ASSERT_EQ(frame_->N33->Count(), 2);
    // A trend pane beside a board.
    VIEW_ATTR_15 attr;
    FillDefaultViewAttr(kViewTrend, attr);
    attr.kind = static_cast<int16_t>(kViewTrend);
    attr.contract = StkRaw::From(viewfix::Stk("SQ", "cu1205"));
    TMultiViewChild* trend = frame_->Page->ReplaceView(frame_->Page->activePane, attr, 0, 1, 1);
    ASSERT_NE(trend, nullptr);
    plat::test::pumpUntilIdle();
    win::SendMessageA(frame_->Page->Handle(), UM_SPLIT_LEFT_RIGHT, 0, reinterpret_cast<win::LPARAM>(trend));
    plat::test::pumpUntilIdle();
    ASSERT_EQ(frame_->Page->panes.GetSize(), 2);
    TMultiViewChild* other = frame_->Page->panes[0] == trend ? frame_->Page->panes[1] : frame_->Page->panes[0];
    FillDefaultViewAttr(kViewBoard, attr);
    attr.kind = static_cast<int16_t>(kViewBoard);
    TMultiViewChild* board = frame_->Page->ReplaceView(other, attr, 0, 1, 1);
    ASSERT_NE(board, nullptr);
    plat::test::pumpUntilIdle();
    shellstandin::StandInView* t = shellstandin::AsStandIn(trend);
    shellstandin::StandInView* b = shellstandin::AsStandIn(board);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(b, nullptr);
    // Another scheme: every pane applies it, the strip takes colour 17 and is measured again,
    // the whole subscription.
    t->colorApplies = b->colorApplies = 0;
    ASSERT_NE(frame_->DrawGrid1, nullptr);
    frame_->DrawGrid1->SetDefaultRowHeight(1);  // stale sizes: the scheme's fonts measure them again
    frame_->DrawGrid1->SetDefaultColWidth(1);
    frame_->ClearHubTrace();
    frame_->ColorClick(frame_->N33->Items(1));
    EXPECT_GT(frame_->DrawGrid1->DefaultRowHeight(), 1);
    EXPECT_GT(frame_->DrawGrid1->DefaultColWidth(), 1);
    EXPECT_EQ(t->colorApplies, 1);
    EXPECT_EQ(b->colorApplies, 1);
    ASSERT_NE(frame_->DrawGrid1, nullptr);
    EXPECT_EQ(static_cast<win::COLORREF>(frame_->DrawGrid1->Color()), SystemColorTable[16]);
    const std::vector<std::string>& trace = frame_->HubTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "UpdatePushSubscription 0"), trace.end());
    // A zone: the chart pane runs its Activate slot again, the board does not.
    ASSERT_NE(frame_->N49, nullptr);
    vcl::TMenuItem* zone = frame_->N49->Count() > 0 ? frame_->N49->Items(frame_->N49->Count() - 1) : nullptr;
    if (!zone) {  // no zone table here: an item of the current zone
        zone = new vcl::TMenuItem(frame_);
        zone->Tag = g_ReferMgr.GetCurrentRefer();
        frame_->N49->Add(zone);
    }
    t->activations = b->activations = 0;
    frame_->ClearHubTrace();
    frame_->ReferZoneClick(zone);
    EXPECT_TRUE(zone->Checked());
    EXPECT_EQ(frame_->HubTrace().front(), "ReferZone " + std::to_string(zone->Tag));
    EXPECT_EQ(t->activations, 1);
    EXPECT_EQ(b->activations, 0);
}

// A skin loaded while a page is open sets the page's three pane borders; the layout shows the
// period buttons for the active view's kind and hides them for other kinds.
TEST_F(ShellChromeTest, TheSkinReachesThePageBordersAndThePeriodButtons) {
    ASSERT_NE(frame_->Page, nullptr);
    world_->tree.writeFile("bin/skin/1/1/skin.ini",
                           "[Color]\r\nActiveSubWndBorder=1193046\r\nSubWndBorder=2236962\r\nSubWndBorderInner=3355443\r\n"
                           "Splitter=4473924\r\n");
    CurrentSkinLayout = CurrentSkin = 1;
    frame_->LoadSkin();
    EXPECT_EQ(frame_->Page->activeBorderColor, 1193046u);
    EXPECT_EQ(frame_->Page->borderColor, 2236962u);
    EXPECT_EQ(frame_->Page->innerBorderColor, 3355443u);
    // Both splitters, the quote strip's and the trade window's, in the skin's colour.
    ASSERT_NE(frame_->TradeFrame, nullptr);
    ASSERT_NE(frame_->TradeFrame->View(), nullptr);
    for (vcl::TControl* splitter : {static_cast<vcl::TControl*>(frame_->Splitter1),
                                    static_cast<vcl::TControl*>(frame_->TradeFrame->View()->Splitter2)})
        EXPECT_EQ(static_cast<win::COLORREF>(splitter->Color()), 4473924u);

    struct Row {
        int kind;
        bool shown;
    };
    for (const Row r : {Row{kViewBoard, true}, Row{kViewNews, false}, Row{kViewKLine, true}}) {
        VIEW_ATTR_15 attr;
        FillDefaultViewAttr(r.kind, attr);
        attr.kind = static_cast<int16_t>(r.kind);
        attr.contract = StkRaw::From(viewfix::Stk("SQ", "cu1205"));
        ASSERT_NE(frame_->Page->ReplaceView(frame_->Page->activePane, attr, 0, 1, 1), nullptr);
        plat::test::pumpUntilIdle();
        ASSERT_EQ(frame_->ActiveView()->viewAttr.kind, r.kind);
        frame_->ShowToolGroup(2, !r.shown);
        frame_->ApplyLayout();
        EXPECT_EQ(frame_->CycleReport->Visible(), r.shown) << std::hex << r.kind;
        EXPECT_EQ(frame_->Cycle[8]->Visible(), r.shown) << std::hex << r.kind;
    }
}

// The order form's contract box, while empty, shows the grey " 请选择合约"; a code in it takes
// the place of the placeholder.
TEST_F(ShellChromeTest, AnEmptyContractBoxShowsItsPlaceholder) {
    ASSERT_NE(frame_->TradeFrame, nullptr);
    TradeWindowView* view = frame_->TradeFrame->View();
    ASSERT_TRUE(view && view->OrderForm && view->OrderForm->ComboBox1);
    const win::HWND edit = win::GetWindow(view->OrderForm->ComboBox1->Handle(), win::GW_CHILD);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(win::GetWindowLongPtrA(edit, win::GWLP_WNDPROC)),
              reinterpret_cast<void*>(&tradewindow::ContractEditProc1));
    // The trade window and its order form shown, as the trade button shows them.
    view->ShowFrame(true);
    view->OrderForm->Panel12->SetVisible(true);
    for (vcl::TWinControl* c = view->OrderForm->Panel12; c; c = c->Parent()) c->SetVisible(true);
    plat::test::pumpUntilIdle();
    ASSERT_TRUE(win::IsWindowVisible(edit));
    auto grey = [&] {
        win::RedrawWindow(edit, nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_UPDATENOW);
        plat::test::pumpUntilIdle();
        const plat::test::Image shot = plat::test::screenshot(edit, false);
        int n = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) n += shot.at(x, y) == win::RGB(128, 128, 128);
        return n;
    };
    win::SetWindowTextA(edit, "");
    EXPECT_GT(grey(), 0);
    win::SetWindowTextA(edit, "cu1205");
    EXPECT_EQ(grey(), 0);
    win::SetWindowTextA(edit, "");
    EXPECT_GT(grey(), 0);
}

}  // namespace

namespace {

// The user-market tree at the head of 板块: a leaf and a block reference open their blocks in a
// board on the active pane; a leaf whose block is not in the table does nothing.
TEST_F(ShellChromeTest, BlockTreeLeavesOpenTheirBlocks) {
    ClearBlocks();
    viewfix::MakeBlock("FILL", "占位", {viewfix::Stk("SQ", "cu1205")});  // the ids below are not 0
    const int copper = viewfix::MakeBlock("CU", "铜", {viewfix::Stk("SQ", "cu1101")});
    const int index = viewfix::MakeBlock("IFX", "股指", {viewfix::Stk("ZJ", "IF1101")});
    ASSERT_GT(copper, 0);
    ASSERT_GT(index, 0);
    world_->tree.writeFile("cfg/UserMarket.xml", reinterpret_cast<const char*>(u8R"(<?xml version="1.0" encoding="UTF-8"?>
<Root><Nodes>
  <Node Category="Branch"><MenuName>期货</MenuName><Nodes>
    <Node Category="Leaf"><MenuName>铜</MenuName><Block Identity="CU"><Name>铜</Name></Block></Node>
    <Node Category="Leaf"><MenuName>无</MenuName><Block Identity="NONE"><Name>无</Name></Block></Node>
  </Nodes></Node>
  <Node Category="BlockRef"><MenuName>股指</MenuName><Block Identity="IFX"><Name>股指</Name></Block></Node>
</Nodes></Root>)"));
    CUserMarketMgr::DestroyInstance();
    CBlockTreeMgr::DestroyInstance();
    ASSERT_TRUE(CUserMarketMgr::GetInstance()->Load());
    frame_->N2->Clear();
    frame_->BuildBlockMenu();
    ASSERT_GE(frame_->N2->Count(), 2);
    vcl::TMenuItem* futures = frame_->N2->Items(0);
    ASSERT_EQ(std::string(futures->Caption()), "期货");
    ASSERT_EQ(futures->Count(), 2);
    vcl::TMenuItem* ref = frame_->N2->Items(1);
    ASSERT_EQ(std::string(ref->Caption()), "股指");
    ASSERT_GE(frame_->N2->Count(), 3);
    EXPECT_EQ(std::string(frame_->N2->Items(2)->Caption()), "-");  // the tree's separator
    TMultiViewChild* before = frame_->Page->activePane;
    ASSERT_NE(before, nullptr);
    const int kindBefore = before->viewAttr.kind;

    futures->Items(1)->Click();  // no such block
    plat::test::pumpUntilIdle();
    EXPECT_EQ(frame_->Page->activePane->viewAttr.kind, kindBefore);

    futures->Items(0)->Click();
    plat::test::pumpUntilIdle();
    TMultiViewChild* board = frame_->Page->activePane;
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->viewAttr.kind, kViewBoard);
    EXPECT_EQ(board->viewAttr.currentBlock, copper);
    EXPECT_EQ(board->viewAttr.tabBlocks[0], copper);

    // With a board on the page the reference goes to it (the stand-in board takes no tabs).
    FillDefaultViewAttr(kViewTrend, board->viewAttr);
    board->viewAttr.kind = kViewTrend;
    ref->Click();
    plat::test::pumpUntilIdle();
    EXPECT_EQ(frame_->Page->activePane->viewAttr.kind, kViewBoard);
    EXPECT_EQ(frame_->Page->activePane->viewAttr.currentBlock, index);
    CUserMarketMgr::DestroyInstance();
    CBlockTreeMgr::DestroyInstance();
    ClearBlocks();
}

}  // namespace
