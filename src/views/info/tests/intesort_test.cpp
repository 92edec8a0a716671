// The ranking view in a page on the headless display: registration by kind, the two panel
// sets, the six-criterion chain over sort replies routed to the pane by its tag, pairing of
// the records by their heads, default values, the keys between panels, the panel texts.
#include "views/info/intesort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "support/golden_colours.h"
#include "support/pagefix.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "views/reportpaint.h"
#include "win/user.h"

namespace {

using viewfix::Stk;

std::string IntesortRecord(uint16_t marketId, uint16_t contract, const void* body, size_t n) {
    std::string out(4 + n, '\0');
    std::memcpy(&out[0], &marketId, 2);
    std::memcpy(&out[2], &contract, 2);
    std::memcpy(&out[4], body, n);
    return out;
}
std::string IntesortRec2(uint16_t marketId, uint16_t contract, int32_t a, int32_t b) {
    int32_t v[2] = {a, b};
    return IntesortRecord(marketId, contract, v, 8);
}
std::string IntesortRecD(uint16_t marketId, uint16_t contract, double a) {
    return IntesortRecord(marketId, contract, &a, 8);
}

class InteSortTest : public pagefix::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // Six SQ contracts: cu1101, cu1205 and four more, with quotes.
        for (const char* code : {"cu1301", "cu1302", "cu1303", "cu1304"}) testmarkets::AddContract(0, code);
        for (int c = 0; c < g_Markets[0]->contractCount; ++c) {
            REALDATA* r = g_Markets[0]->GetReal(c);
            std::memset(r, 0, sizeof(REALDATA));
            IDS* ids = g_Markets[0]->GetIds(c);
            ids->priceScale = 100;
            ids->priceDecimals = 2;
            r->prevSettlement = 100000;
            r->lastPrice = 100000 + 100 * c;
            sq.emplace_back(ids);
        }
        sqBlock = AddOrUpdateBlock("SQ_ALL", "上海期货", {}, "", 0, sq.data(), int(sq.size()), kBlockUserMarket);
        BoardServices() = ReportServices{};
        BoardServices().infoClientExists = [] { return true; };
        BoardServices().requestSortData = [this](const ReportSortRequest& r) { requests.push_back(r); };
        BoardServices().hasMarketRight = [this](unsigned m, unsigned) { return m != deniedMarket; };
        BoardServices().postOpenView = [this](VIEW_ATTR_15* a) {
            opened.push_back(*a);
            delete a;
            return true;
        };
        RegisterInfoViews();
    }
    void TearDown() override {
        DropPage();
        Pump();
        BoardServices() = ReportServices{};
        PageTest::TearDown();
    }
    TInteSort* Open(int block, int w = 600, int h = 400) {
        MakePage(1, w, h);
        VIEW_ATTR_15 a;
        FillDefaultViewAttr(kViewRanking, a);
        a.kind = kViewRanking;
        a.tabBlocks[0] = uint16_t(block);
        page->ReplaceView(Pane(), a, 0, 1, 1);
        Pump();
        return dynamic_cast<TInteSort*>(Pane());
    }
    // Writes the reply file n and routes it as the client does.
    void Reply(TInteSort* v, unsigned n, int criterion, const std::string& bytes) {
        world->tree.writeFile("tmp/" + std::to_string(n) + ".tmp", bytes);
        RouteReportSortFile(ReportRequestTarget(uint32_t(v->requestTag)), int(n), uint32_t(criterion));
        Pump();
    }
    std::vector<std::string> Codes(TInteSort* v, int panel) {
        std::vector<std::string> out;
        InteSortChild* p = v->Panel(panel);
        for (int i = 0; i < p->items.GetSize(); ++i) out.emplace_back(GetNameRecord(p->items[i].contract)->code);
        return out;
    }
    bool TmpExists(unsigned n) { return world->tree.exists("tmp/" + std::to_string(n) + ".tmp"); }

    std::vector<STKPTR> sq;
    int sqBlock = -1;
    unsigned deniedMarket = 99;
    std::vector<ReportSortRequest> requests;
    std::vector<VIEW_ATTR_15> opened;
};

TEST_F(InteSortTest, KindIsRegisteredAndChoosesThePanelSetByTheBlockIdentity) {
    TInteSort* v = Open(sqBlock);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->viewAttr.kind, kViewRanking);
    ASSERT_NE(v->Panel(8), nullptr);
    EXPECT_FALSE(v->SecondSet());
    EXPECT_EQ(v->GetPanelTitle(0), "今日涨幅排名");
    EXPECT_EQ(v->GetPanelTitle(5), "今日委比排名▼");
    EXPECT_EQ(v->FieldOf(3), 20);
    EXPECT_EQ(v->FieldOf(4), 12);
    DropPage();
    Pump();
    const int special = AddOrUpdateBlock("Special_1000", "热点", {}, "", 0, sq.data(), int(sq.size()), kBlockUser);
    v = Open(special);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->SecondSet());
    EXPECT_EQ(v->GetPanelTitle(0), "今日涨幅");
    EXPECT_EQ(v->GetPanelTitle(6), "活跃度");
    EXPECT_EQ(v->FieldOf(3), 90);
    EXPECT_EQ(v->FieldOf(4), 89);
    // The hot block goes as a list of its contracts, four bytes each.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().items.size(), sq.size());
    EXPECT_EQ(requests.back().countOrBlock, sq.size());
}

TEST_F(InteSortTest, AMissingBlockGivesNoPanelsAndNoRequests) {
    TInteSort* v = Open(900);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Panel(0), nullptr);
    EXPECT_TRUE(requests.empty());
    v->KeyDown(win::VK_DOWN);  // nothing to move
    EXPECT_EQ(v->UpdateQuote(8, STKPTR(), 1, 0), 1);
    EXPECT_TRUE(requests.empty());
}

TEST_F(InteSortTest, SixCriteriaInOrderThenOneSubscriptionUpdate) {
    TInteSort* v = Open(sqBlock);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(requests.size(), 1u);  // the first layout asks criterion 1
    EXPECT_EQ(requests[0].field, 11);
    EXPECT_EQ(requests[0].sequence, 1u);
    EXPECT_EQ(requests[0].countOrBlock, sqBlock);
    EXPECT_TRUE(requests[0].items.empty());
    EXPECT_EQ(requests[0].requestTag, uint32_t(v->requestTag));
    const int fields[6] = {11, 21, 20, 12, 13, 8};
    int subscriptions = 0;
    for (int c = 1; c <= 6; ++c) {
        ASSERT_EQ(requests.size(), size_t(c));
        EXPECT_EQ(requests.back().field, fields[c - 1]);
        world->tree.writeFile("tmp/" + std::to_string(40 + c) + ".tmp", "");
        RouteReportSortFile(ReportRequestTarget(uint32_t(v->requestTag)), 40 + c, uint32_t(c));
        for (const win::MSG& m : PumpCapture({main->Handle()})) subscriptions += m.message == UM_UPDATE_SUBSCRIPTION;
        EXPECT_FALSE(TmpExists(40 + unsigned(c)));
        EXPECT_EQ(subscriptions, c == 6 ? 1 : 0) << c;
    }
    EXPECT_EQ(requests.size(), 6u);
    // A reply that never comes ends the chain; the periodic notice starts it again.
    v->UpdateQuote(8, STKPTR(), 1, 0);
    v->UpdateQuote(0, sq[0], 0, 0);
    EXPECT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests.back().field, 11);
}

TEST_F(InteSortTest, RepliesArePairedByTheirHeadsWhateverTheirOrder) {
    TInteSort* v = Open(sqBlock);
    ASSERT_NE(v, nullptr);
    // Changes of 5, -3, 2, 0 %, no reference (ranks last both ways), and one foreign record.
    std::string reply;
    reply += IntesortRec2(2000, 3, 102000, 100000);
    reply += IntesortRec2(2000, 0, 105000, 100000);
    reply += IntesortRec2(2300, 0, 999999, 100000);  // ZJ contract: not in the block
    reply += IntesortRec2(2000, 2, 100000, 100000);
    reply += IntesortRec2(2000, 1, 97000, 100000);
    reply += IntesortRec2(2000, 4, 101000, 0);
    // contract 5 has no record
    Reply(v, 7, 1, reply);
    EXPECT_FALSE(TmpExists(7));
    EXPECT_EQ(Codes(v, 0), (std::vector<std::string>{"cu1101", "cu1302", "cu1301", "cu1205", "cu1303", "cu1304"}));
    EXPECT_EQ(Codes(v, 3), (std::vector<std::string>{"cu1205", "cu1301", "cu1302", "cu1101", "cu1303", "cu1304"}));
    EXPECT_DOUBLE_EQ(v->Panel(0)->items[0].value, 5.0);
    EXPECT_DOUBLE_EQ(v->Panel(0)->items[5].value, -1e15);
    EXPECT_DOUBLE_EQ(v->Panel(3)->items[5].value, 1e15);
    // The same records in another order rank the same.
    std::string reversed;
    const size_t n = reply.size() / 12;
    for (size_t i = n; i-- > 0;) reversed += reply.substr(i * 12, 12);
    Reply(v, 8, 1, reversed);
    EXPECT_EQ(Codes(v, 0), (std::vector<std::string>{"cu1101", "cu1302", "cu1301", "cu1205", "cu1303", "cu1304"}));
    // The ZJ record wrote nothing into a REALDATA.
    const REALDATA* zj = GetRealRecord(Stk("ZJ", "IF1101"));
    EXPECT_TRUE(!zj || zj->lastPrice == 0);
}

TEST_F(InteSortTest, EqualValuesKeepBlockOrderAndRowsLimitTheRankedItems) {
    TInteSort* v = Open(sqBlock);
    ASSERT_NE(v, nullptr);
    std::string reply;
    for (int c = 0; c < 6; ++c) reply += IntesortRecD(2000, uint16_t(c), 1000.0);
    Reply(v, 9, 6, reply);
    EXPECT_EQ(Codes(v, 8), (std::vector<std::string>{"cu1101", "cu1205", "cu1301", "cu1302", "cu1303", "cu1304"}));
    EXPECT_DOUBLE_EQ(v->Panel(8)->items[0].value, 1000.0);  // the amount itself
    // Criterion 6 is the last: the chain stops.
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(InteSortTest, ValuesOfEachFieldAndTheirDefaults) {
    Open(sqBlock);
    const STKPTR c = sq[0];
    auto rec = [](std::vector<int32_t> w) {
        std::string s(4, '\0');
        s.append(reinterpret_cast<const char*>(w.data()), w.size() * 4);
        return s;
    };
    auto recd = [](std::vector<double> d) {
        std::string s(4, '\0');
        s.append(reinterpret_cast<const char*>(d.data()), d.size() * 8);
        return s;
    };
    const int32_t absent = int32_t(0x80000000u);
    struct Case {
        int field, direction;
        std::string record;
        double expected;
    };
    const std::vector<Case> cases = {
        {11, 1, rec({110, 100}), 10.0},
        {11, 1, rec({110, 0}), -1e15},
        {11, 0, rec({0, 100}), 1e15},
        {11, 1, rec({absent, 100}), -100.0},
        {12, 1, rec({120, 90, 100}), 30.0},
        {12, 0, rec({120, 0, 100}), 1e15},
        {20, 1, recd({30, 10}), 50.0},
        {20, 1, recd({0, 0}), 0.0},
        {21, 1, rec({105, 100}), 5.0},
        {21, 1, rec({105, 0}), 0.0},
        {8, 1, recd({123456.0}), 123456.0},
        {89, 0, recd({7.5}), 7.5},
        {90, 1, rec({150, 100}), 1.5},  // SQ is a futures market (type 1)
        {90, 1, rec({150, 0}), -1e15},
        {13, 1, recd({100, 0.001}), 1.0},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(TInteSort::ComputeValue(k.field, k.direction, reinterpret_cast<const uint8_t*>(k.record.data()), c),
                         k.expected)
            << "field " << k.field << " direction " << k.direction;
    // Criterion 3 of the hot set on a stock market (type 0) shows "---".
    const STKPTR stock = Stk("SH", "000001");
    const std::string r90 = rec({150, 100});
    EXPECT_DOUBLE_EQ(TInteSort::ComputeValue(90, 1, reinterpret_cast<const uint8_t*>(r90.data()), stock), -1e15);
    EXPECT_EQ(TInteSort::RecordSize(13), 20);
    EXPECT_EQ(TInteSort::RecordSize(12), 16);
    EXPECT_EQ(TInteSort::RecordSize(7), 0);
}

TEST_F(InteSortTest, AContractWithoutItsMarketRightLeavesTheOthersInPlace) {
    // A hot block over two markets; ZJ's right is not held.
    std::vector<STKPTR> mixed = sq;
    mixed.push_back(Stk("ZJ", "IF1101"));
    const int special = AddOrUpdateBlock("Special_1000", "热点", {}, "", 0, mixed.data(), int(mixed.size()), kBlockUser);
    deniedMarket = 1;
    TInteSort* v = Open(special);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].items.size(), sq.size());
    std::string reply;
    for (int c = 0; c < 6; ++c) reply += IntesortRec2(2000, uint16_t(c), 100000 + 1000 * c, 100000);
    Reply(v, 11, 1, reply);
    const std::vector<std::string> codes = Codes(v, 0);
    ASSERT_EQ(codes.size(), 7u);
    EXPECT_EQ(codes[0], "cu1304");
    EXPECT_EQ(codes[6], "IF1101");
    EXPECT_DOUBLE_EQ(v->Panel(0)->items[0].value, 5.0);
    // The collected contracts leave the unrighted one out.
    std::set<STKMS> set;
    v->CollectContracts(set);
    EXPECT_EQ(set.count(STKMS(Stk("ZJ", "IF1101"))), 0u);
    EXPECT_EQ(set.count(STKMS(sq[0])), 1u);
}

TEST_F(InteSortTest, RepliesReachOnlyAStartedPaneOfTheCurrentPageElseTheFileGoes) {
    TInteSort* v = Open(sqBlock);
    ASSERT_NE(v, nullptr);
    world->tree.writeFile("tmp/21.tmp", "x");
    RouteReportSortFile(ReportRequestTarget(uint32_t(v->requestTag) + 1000), 21, 1);
    Pump();
    EXPECT_FALSE(TmpExists(21));
    // A page that is gone takes nothing.
    DropPage();
    Pump();
    world->tree.writeFile("tmp/22.tmp", "x");
    RouteReportSortFile(ReportRequestTarget(1), 22, 1);
    EXPECT_FALSE(TmpExists(22));
}

TEST_F(InteSortTest, KeysMoveBetweenPanelsAndEnterOpensTheChart) {
    TInteSort* v = Open(sqBlock);
    ASSERT_NE(v, nullptr);
    std::string reply;
    for (int c = 0; c < 6; ++c) reply += IntesortRec2(2000, uint16_t(c), 100000 + 1000 * c, 100000);
    Reply(v, 12, 1, reply);
    const int rows = v->Layout().rows;
    ASSERT_GE(rows, 2);
    main->ClearRecords();
    // Panel 0 row 0 -> Right -> panel 1; Up on row 0 -> panel 7, last row.
    v->KeyDown(win::VK_RIGHT);
    EXPECT_EQ(v->SelectedPanel(), 1);
    v->KeyDown(win::VK_UP);
    EXPECT_EQ(v->SelectedPanel(), 7);
    EXPECT_EQ(v->Panel(7)->selectedRow, rows - 1);
    EXPECT_EQ(v->Panel(1)->selectedRow, -1);
    // Down on the last row wraps to panel 1, row 0; Left from panel 0 goes to panel 2 and Right
    // from panel 2 back to panel 0.
    v->KeyDown(win::VK_DOWN);
    EXPECT_EQ(v->SelectedPanel(), 1);
    EXPECT_EQ(v->Panel(1)->selectedRow, 0);
    v->KeyDown(win::VK_LEFT);
    v->KeyDown(win::VK_LEFT);
    EXPECT_EQ(v->SelectedPanel(), 2);
    v->KeyDown(win::VK_RIGHT);
    EXPECT_EQ(v->SelectedPanel(), 0);
    ASSERT_FALSE(main->orderContracts.empty());
    EXPECT_EQ(main->orderContracts.back(), Stk("SQ", "cu1304"));
    STKPTR selected;
    ASSERT_TRUE(v->GetSelectedContract(selected));
    EXPECT_EQ(selected, Stk("SQ", "cu1304"));
    EXPECT_EQ(v->viewAttr.contract.ToStk(), Stk("SQ", "cu1304"));  // the view's contract follows
    // Enter on a row with an item opens its K-line chart (走势图优先 unticked).
    win::SendMessageA(v->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].kind, kViewKLine);
    EXPECT_EQ(opened[0].contract.ToStk(), Stk("SQ", "cu1304"));
    EXPECT_EQ(opened[0].currentBlock, sqBlock);
    // Enter on an empty row opens nothing; a click on the title row selects row 0.
    v->PanelClicked(4, rows - 1);
    EXPECT_FALSE(v->GetSelectedContract(selected));
    v->KeyDown(win::VK_RETURN);
    EXPECT_EQ(opened.size(), 1u);
    win::SendMessageA(v->Panel(6)->GetHandle(), win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(5, 2));
    EXPECT_EQ(v->SelectedPanel(), 6);
    EXPECT_EQ(v->Panel(6)->selectedRow, 0);
}

TEST_F(InteSortTest, PanelTextsFollowTheirFormats) {
    TInteSort* v = Open(sqBlock, 900, 600);
    ASSERT_NE(v, nullptr);
    std::string amounts;
    // The amounts in money as the server sends them: 298 亿 reads as such, in the unit rule of
    // the board's 成交金额 column.
    const double values[6] = {1.5e11, 12345, 9999, 2e12, 0, 2.98345e10};
    for (int c = 0; c < 6; ++c) amounts += IntesortRecD(2000, uint16_t(c), values[c]);
    Reply(v, 13, 6, amounts);
    plat::test::GdiLog log;
    v->Panel(8)->Redraw();
    Pump();
    log.stop();
    const std::vector<std::string> texts = log.texts();
    auto has = [&](const char* t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("今日总金额排名"));
    EXPECT_TRUE(has("2.00万亿"));
    EXPECT_TRUE(has("1500.00亿"));
    EXPECT_TRUE(has("1.23万"));
    EXPECT_TRUE(has("9999.00"));
    EXPECT_TRUE(has("298.35亿"));
    EXPECT_TRUE(has("1001.00"));  // cu1101's last price
}

// Both title sets at 400 x 300, after one reply of the first criterion.
TEST_F(InteSortTest, GoldenOfBothTitleSets) {
    infotest::GoldenColours colours;
    TInteSort* v = Open(sqBlock, 400, 300);
    ASSERT_NE(v, nullptr);
    std::string rises;
    for (int c = 0; c < 6; ++c) rises += IntesortRec2(2000, uint16_t(c), 100 * (6 - c), 0);
    Reply(v, 51, 1, rises);
    plat::test::expectGolden(plat::test::screenshot(page->Handle(), false), VIEWS_INFO_GOLDEN_DIR, "ranking_first_set");
    DropPage();
    Pump();
    const int special = AddOrUpdateBlock("Special_1000", "热点", {}, "", 0, sq.data(), int(sq.size()), kBlockUser);
    v = Open(special, 400, 300);
    ASSERT_NE(v, nullptr);
    plat::test::expectGolden(plat::test::screenshot(page->Handle(), false), VIEWS_INFO_GOLDEN_DIR, "ranking_second_set");
}

}  // namespace
