#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orderentry/orderarea.h"
#include "orderpanels/quickorder.h"

namespace {

REALDATA QuickQuote(int ask, int bid, int up, int down) {
    REALDATA r{};
    r.ask[0].price = ask;
    r.bid[0].price = bid;
    r.limitUp = up;
    r.limitDown = down;
    return r;
}

TEST(QuickPriceWords, EachSideUnderEveryWord) {
    const REALDATA q = QuickQuote(10000, 9800, 11000, 9000);  // scale 1000
    struct Case {
        int type;
        double buy, sell;
    };
    const Case cases[] = {{0, 10.0, 9.8}, {1, 10.2, 9.6}, {2, 10.4, 9.4}, {3, 9.8, 10.0},
                          {4, 0, 0},      {5, 11.0, 11.0}, {6, 9.0, 9.0}, {99, 3560, 3560}, {7, 0, 0}};
    for (const Case& c : cases) {
        const SidePrices p = ComputeSidePrices(c.type, q, 1000, 0.2, 3560);
        EXPECT_NEAR(p.buy, c.buy, 1e-9) << c.type;
        EXPECT_NEAR(p.sell, c.sell, 1e-9) << c.type;
    }
    // An empty ask side leaves the buy side at 0 under 对手价; no limit prices leave both 0.
    const REALDATA noAsk = QuickQuote(0, 9800, 0, 0);
    EXPECT_EQ(ComputeSidePrices(0, noAsk, 1000, 0.2, 0).buy, 0);
    EXPECT_NEAR(ComputeSidePrices(0, noAsk, 1000, 0.2, 0).sell, 9.8, 1e-9);
    EXPECT_EQ(ComputeSidePrices(5, noAsk, 1000, 0.2, 0).sell, 0);
    // The word table and the prefix test of a typed text.
    EXPECT_STREQ(PanelPriceWord(2), "对手价超二");
    EXPECT_STREQ(PanelPriceWord(99), "");
    EXPECT_TRUE(BeginsWithPriceWord("对手价超一"));
    EXPECT_TRUE(BeginsWithPriceWord("市价"));
    EXPECT_FALSE(BeginsWithPriceWord("3560"));
    EXPECT_FALSE(BeginsWithPriceWord(""));
}

TEST(QuickPriceWords, NoPriceRefusesExceptAtMarket) {
    EXPECT_TRUE(RefusesForNoPrice(0, 0));     // 对手价 with an empty side
    EXPECT_TRUE(RefusesForNoPrice(99, 0));    // typed text that reads as 0
    EXPECT_FALSE(RefusesForNoPrice(4, 0));    // 市价 goes as a market order
    EXPECT_FALSE(RefusesForNoPrice(0, 3500));
    EXPECT_STREQ(kNoPriceText, "无可用价格，未下单。  ");
}

TEST(QuickPriceWords, PriceAndVolumeSteps) {
    EXPECT_NEAR(StepPanelPrice(0.2, 0.2, false), 0.2, 1e-9);  // never below one tick
    EXPECT_EQ(StepPanelPrice(0, 0.2, true), 0);               // a step from 0 writes nothing
    EXPECT_NEAR(StepPanelPrice(10.0, 0.2, true), 10.2, 1e-9);
    EXPECT_NEAR(StepPanelPrice(10.1, 0.2, false), 10.0, 1e-9);  // onto the grid
    const SidePrices sides{10.0, 9.8};
    EXPECT_EQ(StepStartPrice(0, sides, 0, true), 10.0);
    EXPECT_EQ(StepStartPrice(0, sides, 0, false), 9.8);
    EXPECT_EQ(StepStartPrice(99, sides, 12.5, true), 12.5);
    EXPECT_EQ(StepVolumeArrow(99999999, true), 99999999);
    EXPECT_EQ(StepVolumeArrow(1, false), 1);
    EXPECT_EQ(StepVolumeKey("1", false), 1);
    EXPECT_EQ(StepVolumeKey("abc", true), 1);
    EXPECT_EQ(StepVolumeKey("99999999", true), 99999999);
}

std::string QuickParts(const std::vector<SplitPart>& parts) {
    std::string s;
    for (const SplitPart& p : parts) s += std::string(1, p.offset) + ":" + std::to_string(p.volume) + " ";
    return s;
}

TEST(QuickSplit, ClosesTodayClosesAndOpens) {
    struct Case {
        int volume, closable, today;
        const char* parts;
    };
    const Case cases[] = {
        {5, 3, 1, "3:1 1:2 0:2 "},  // buy 5 against 3 short, 1 of them today
        {2, 3, 3, "3:2 "},          // sell 2 against 3 long all today
        {4, 3, 0, "1:3 0:1 "},      // no separate close-today
        {2, 0, 0, "0:2 "},          // no position
        {3, 3, 0, "1:3 "},
        {0, 3, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickParts(SplitAutoOrder(c.volume, c.closable, c.today)), c.parts) << c.volume << "/" << c.closable;
    EXPECT_EQ(AutoOffset(3, 1), '3');
    EXPECT_EQ(AutoOffset(3, 0), '1');
    EXPECT_EQ(AutoOffset(0, 0), '0');
    EXPECT_EQ(OrderConfirmText("rb2505", '1', '0', 1, true, 0, '1'),
              "rb2505 卖出 开仓 1手 价格: 市价, 投机\r\n\r\n确认吗？");
    EXPECT_EQ(OrderConfirmText("rb2505", '0', '1', 3, false, 3500, '3'),
              "rb2505 买入 平仓 3手 价格: 3500.000, 保值\r\n\r\n确认吗？");
}

TEST(QuickSplit, DefaultPriceMapsOntoTheFormsKinds) {
    const int kinds[] = {0, 0, 0, 1, 0, 3, 4};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(DefaultPriceKind(i), kinds[i]) << i;
    EXPECT_EQ(DefaultPriceKind(-1), 0);
    EXPECT_EQ(DefaultPriceKind(7), 0);
    EXPECT_STREQ(FormPriceWord(DefaultPriceKind(3)), "挂单价");
    EXPECT_STREQ(FormPriceWord(DefaultPriceKind(5)), "涨停价");
    EXPECT_STREQ(FormPriceWord(DefaultPriceKind(6)), "跌停价");
    EXPECT_STREQ(FormPriceWord(DefaultPriceKind(4)), "对手价");  // never a market order
}

TEST(OrderAreaLayout, SplitterCasesAndRatios) {
    // Stacked: the orders group gets 197 of 400 at the bottom.
    ListAreaLayout a = PlaceListArea(1000, 400, 0, 0, 1, 500000, 500000);
    EXPECT_TRUE(a.parts[1].shown);
    EXPECT_EQ(a.parts[1].height, 197);
    EXPECT_EQ(a.parts[1].top, 203);
    EXPECT_EQ(a.parts[0].height, 200);
    EXPECT_EQ(a.splitter.top, 200);
    EXPECT_FALSE(a.parts[2].shown);
    // Side by side with the stored 500000 read as 465000.
    const int side = ReadSideRatio("500000");
    EXPECT_EQ(side, 465000);
    a = PlaceListArea(1200, 300, 1, 0, 1, 500000, side);
    EXPECT_EQ(a.parts[0].width, 639);
    EXPECT_EQ(a.parts[1].left, 641);
    a = PlaceListArea(800, 300, 1, 0, 1, 500000, side);
    EXPECT_EQ(a.parts[0].width, 460);
    // Equal LayOut values show one component; values out of range place nothing.
    a = PlaceListArea(800, 300, 0, 2, 2, 500000, side);
    EXPECT_TRUE(a.parts[2].shown);
    EXPECT_FALSE(a.parts[0].shown || a.parts[1].shown || a.parts[3].shown);
    a = PlaceListArea(800, 300, 1, 9, -1, 500000, side);
    for (const ListAreaPlace& p : a.parts) EXPECT_FALSE(p.shown);
    // Splitter drags: the stored ratio puts the splitter where it was left (within the
    // ranges the ratios are read in).
    EXPECT_EQ(SplitterRatio(false, 200, 400), 500000);
    EXPECT_EQ(SplitterRatio(false, 100, 400), 293023);
    EXPECT_EQ(SplitterRatio(false, 390, 400), 706977);
    EXPECT_EQ(SplitterRatio(true, 639, 1200), 465000);
    EXPECT_EQ(SplitterRatio(true, 800, 1200), 330834);
    EXPECT_EQ(SplitterRatio(true, 400, 1200), 465000);
    EXPECT_EQ(SplitterRatio(false, 100, 0), 500000);
    for (int pos : {150, 200, 260})
        EXPECT_EQ(PlaceListArea(600, 400, 0, 0, 1, SplitterRatio(false, pos, 400), 465000).splitter.top, pos);
    EXPECT_EQ(PlaceListArea(1200, 300, 1, 0, 1, 500000, SplitterRatio(true, 700, 1200)).splitter.left, 700);
    EXPECT_EQ(ReadStackedRatio("100000"), 293023);
    EXPECT_EQ(ReadStackedRatio("abc"), 500000);
    EXPECT_EQ(ReadStackedRatio("900000"), 706977);
    // Every size from nothing up places without a negative extent.
    for (int w : {0, 1, 3, 460, 2000})
        for (int h : {0, 1, 2, 3, 86, 1200})
            for (int left : {0, 1}) {
                const ListAreaLayout l = PlaceListArea(w, h, left, 0, 1, 706977, 293023);
                for (const ListAreaPlace& p : l.parts) {
                    EXPECT_GE(p.width, 0);
                    EXPECT_GE(p.height, 0);
                }
            }
}

TEST(OrderAreaLayout, TabStripSize) {
    TabStripInput in;
    in.expressLeft = 130;
    in.expressTop = 30;
    in.panelWidth = 330;
    in.panelHeight = 204;
    in.windowWidth = 1440;
    in.windowHeight = 300;
    in.foldButtonWidth = 12;
    in.treeWidth = 121;
    in.statusHeight = 27;
    in.splitterMin = 190;
    in.tabHeight = 22;
    TabStripLayout t = LayoutOrderPanelTabs(in);
    EXPECT_EQ(t.width, 334);
    EXPECT_EQ(t.height, 232);  // the panel and its tab above it
    EXPECT_EQ(t.panelsTop, 25);
    EXPECT_EQ(t.callButtonRight, 329);
    in.simpleUI = false;
    in.embeddedFormWidth = 500;
    in.windowWidth = 400;  // narrower than the form
    t = LayoutOrderPanelTabs(in);
    EXPECT_EQ(t.width, 400 - 12 - 124);
}

std::vector<OrderAreaPanel> QuickDockedPanels() {
    return {{1, "疾风令下单"}, {5, "三键下单"}, {0, "经典下单"}, {2, "多头下单"}};
}

TEST(OrderPanelTabStrip, SetUpMenuAndSettings) {
    OrderPanelTabs t;
    t.panels = QuickDockedPanels();
    t.SetUp("1,5,0", "1", "0");
    EXPECT_EQ(t.tabs, (std::vector<std::string>{"疾风令下单", "三键下单", "经典下单", "快鼠下单", "︾"}));
    EXPECT_EQ(t.selected, 0);
    EXPECT_EQ(t.FindOrderPanelByTab(0), 0);
    EXPECT_EQ(t.FindOrderPanelByTab(3), -1);  // the mouse tab has no docked panel
    EXPECT_EQ(t.TabChanging(3), OrderPanelTabs::kOpenMousePanel);
    EXPECT_EQ(t.TabChanging(4), OrderPanelTabs::kOpenMenu);
    EXPECT_EQ(t.TabChanging(-1), OrderPanelTabs::kAllow);
    // Five tabs: adding 多头下单 does nothing; removing and re-adding works.
    const auto menu = t.Menu();
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_TRUE(menu[0].checked);
    EXPECT_FALSE(menu[3].checked);
    EXPECT_EQ(menu[4].tag, -1);
    EXPECT_TRUE(menu[5].checked);
    EXPECT_FALSE(t.OnAddOrderPanelClick(3));
    EXPECT_TRUE(t.OnAddOrderPanelClick(1));  // remove 三键下单
    EXPECT_EQ(t.FavoriteOrderPanels(), "1,0");
    EXPECT_TRUE(t.OnAddOrderPanelClick(3));  // add 多头下单 before 快鼠下单, selected
    EXPECT_EQ(t.tabs[2], "多头下单");
    EXPECT_EQ(t.selected, 2);
    EXPECT_EQ(t.FavoriteOrderPanels(), "1,0,2");
    // The mouse tab goes and comes; the last panel tab is never removed.
    EXPECT_TRUE(t.OnAddOrderPanelClick(-2));
    EXPECT_FALSE(t.ShowMouse());
    EXPECT_TRUE(t.OnAddOrderPanelClick(2));
    EXPECT_TRUE(t.OnAddOrderPanelClick(3));
    EXPECT_EQ(t.tabs, (std::vector<std::string>{"疾风令下单", "︾"}));
    EXPECT_FALSE(t.OnAddOrderPanelClick(0));
    EXPECT_TRUE(t.OnAddOrderPanelClick(-2));
    EXPECT_FALSE(t.OnAddOrderPanelClick(0));  // 3 tabs with the mouse tab before the last
    EXPECT_FALSE(t.OnAddOrderPanelClick(99));
}

TEST(OrderPanelTabStrip, GarbageSettingsAndTheCaptionMessage) {
    for (const char* fav : {"x,,9", "abc", ""}) {
        OrderPanelTabs t;
        t.panels = QuickDockedPanels();
        t.SetUp(fav, "abc", "9");
        EXPECT_EQ(t.tabs.size(), 5u) << fav;
        EXPECT_EQ(t.tabs[0], "疾风令下单");
        EXPECT_EQ(t.selected, 0);
    }
    OrderPanelTabs t;
    t.panels = QuickDockedPanels();
    t.SetUp("1,5,0", "0", "1");
    EXPECT_EQ(t.tabs, (std::vector<std::string>{"疾风令下单", "三键下单", "经典下单", "︾"}));
    EXPECT_EQ(t.selected, 1);
    t.ShowDockedPanel("经典下单");
    EXPECT_EQ(t.selected, 2);
    // No tab with the caption: the current tab is renamed.
    t.ShowDockedPanel("多头下单");
    EXPECT_EQ(t.tabs[2], "多头下单");
    EXPECT_EQ(t.selected, 2);
    OrderPanelTabs none;
    none.ShowDockedPanel("疾风令下单");
    EXPECT_EQ(none.tabs, (std::vector<std::string>{"疾风令下单", "︾"}));
}

}  // namespace
