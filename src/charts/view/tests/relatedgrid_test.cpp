// The side panel's related-options grid: the comparison as a strict weak order with options
// lacking a name record last, the sorts by header double clicks, the cell texts, the two-step
// double click that opens an option, and the options in the push subscription by quote right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "analytics/optionsdatacenter.h"
#include "charts/view/drawview.h"
#include "marketdata/market.h"
#include "plat/test_screen.h"
#include "support/viewworld.h"
#include "views/report.h"
#include "win/user_controls.h"

namespace {

using viewtest::ChartViewTest;

class RelatedGridTest : public ChartViewTest {
protected:
    void SetUp() override {
        ChartViewTest::SetUp();
        // The sort column and direction are globals that header clicks change, so each test starts
        // again from column 0, ascending.
        RelatedSortColumn = 0;
        RelatedSortAscending = true;
        // Five options of cu1505: last prices 30, 0 (none), 10, 20, 10; reference 15 each.
        const int32_t lasts[5] = {300, 0, 100, 200, 100};
        for (int i = 0; i < 5; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "cu1505C%d", 45000 + 100 * i);
            const STKPTR s = chartworld::AddContract(1, code, 0, 10);
            REALDATA& r = *GetRealRecord(s);
            std::memset(&r, 0, sizeof r);
            r.lastPrice = lasts[i];
            r.prevClose = r.prevSettlement = 150;
            options.push_back(s);
            OptionsData d;
            d.callPutSign = -1;
            d.categoryType = 110;
            // Strikes run against the codes: option 0 is named C45000 but has strikeRaw 454000,
            // option 4 is C45400 with 450000, so an order by strike can be told from one by code.
            d.strikeRaw = (45000 + 100 * (4 - i)) * 10;
            GetOptionsDataCenter()->optionsData[s] = d;
        }
        GetOptionsDataCenter()->optionsOf[world->futures()] =
            std::set<STKPTR>(options.begin(), options.end());
    }
    // Takes the fixture's entries out of the shared data center and drops the hooks before the
    // page is closed, since a test's lambdas may refer to its own locals, which are gone by now.
    void TearDown() override {
        GetOptionsDataCenter()->optionsOf.clear();
        for (const STKPTR& s : options) GetOptionsDataCenter()->optionsData.erase(s);
        BoardServices().postOpenView = nullptr;
        BoardServices().trendFirst = nullptr;
        BoardServices().hasMarketRight = nullptr;
        ChartViewTest::TearDown();
    }
    // Writes the day bars before the chart is opened on them. The result is null when the pane
    // holds no chart, so callers assert before using it.
    TTechForm* Open() {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
        TTechForm* chart = OpenChart(world->futures());
        if (chart) Resize(chart, 700, 400);
        return chart;
    }
    std::vector<int32_t> Lasts(TDrawView* v) {
        std::vector<int32_t> out;
        for (const STKPTR& s : v->RelatedOptions) {
            const int32_t last = GetRealRecord(s)->lastPrice;  // a copy: the record is packed
            out.push_back(last);
        }
        return out;
    }
    std::vector<STKPTR> options;
};

// Tries each pair and triple of seven entries under four columns and both directions. std::sort
// has undefined behaviour when its comparison is not a strict weak order, so irreflexivity,
// asymmetry and both kinds of transitivity are checked one by one.
TEST_F(RelatedGridTest, TheComparisonIsAStrictWeakOrderWithNamelessEntriesLast) {
    std::vector<STKPTR> all = options;
    all.push_back(STKPTR(1, 0, 900));  // no name record
    all.push_back(STKPTR(7, 0, 3));    // no market
    for (int column = 0; column < 4; ++column)
        for (bool asc : {true, false}) {
            auto less = [&](const STKPTR& a, const STKPTR& b) { return CompareRelatedOptions(a, b, column, asc); };
            for (const STKPTR& a : all) {
                EXPECT_FALSE(less(a, a));
                for (const STKPTR& b : all) {
                    if (less(a, b)) EXPECT_FALSE(less(b, a));
                    for (const STKPTR& c : all) {
                        if (less(a, b) && less(b, c)) EXPECT_TRUE(less(a, c));
                        // Being equivalent, with neither entry before the other, must carry over
                        // too: if a ties with b and b with c, then a ties with c. Options 2 and 4,
                        // both at 100, are candidates for such a tie in the price column.
                        const bool ab = !less(a, b) && !less(b, a), bc = !less(b, c) && !less(c, b);
                        if (ab && bc) EXPECT_TRUE(!less(a, c) && !less(c, a)) << column;
                    }
                }
                // all[5] has no name record, so each named option must come before it in both
                // directions: turning the direction round must not bring it to the front.
                EXPECT_TRUE(less(a, all[5]) || !GetNameRecord(a)) << column;
            }
            // Many entries through the library sorts stay inside the list, nameless ones last.
            std::vector<STKPTR> many;
            for (int i = 0; i < 300; ++i) many.push_back(all[static_cast<size_t>((i * 7) % all.size())]);
            std::sort(many.begin(), many.end(), less);
            const auto firstNameless = std::find_if(many.begin(), many.end(), [](const STKPTR& s) { return !GetNameRecord(s); });
            EXPECT_TRUE(std::all_of(firstNameless, many.end(), [](const STKPTR& s) { return !GetNameRecord(s); }));
            EXPECT_TRUE(std::is_sorted(many.begin(), many.end(), less));
        }
}

TEST_F(RelatedGridTest, HeaderDoubleClicksSortByPriceTwiceAndByChange) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->RelatedOptions.size(), 5u);
    EXPECT_EQ(chart->StringGrid2->RowCount(), 6);
    chart->LayoutRelatedGrid();
    EXPECT_EQ(chart->StringGrid2->LeftCol(), 0);
    EXPECT_EQ(chart->StringGrid2->ColCount(), 4);
    EXPECT_EQ(chart->TabChooser->Tabs()->Strings(chart->TabChooser->Tabs()->Count() - 1), "权");
    // Row 0 is the header. A double click on a column other than the sorted one selects it in
    // ascending order; another on the same column turns the direction round.
    chart->RelatedGridDoubleClickAt(1, 0);
    EXPECT_EQ(RelatedSortColumn, 1);
    EXPECT_TRUE(RelatedSortAscending);
    // The option with last price 0 counts as having no price and stays at the end, here and in the
    // descending order below, though 0 is the smallest number.
    EXPECT_EQ(Lasts(chart), (std::vector<int32_t>{100, 100, 200, 300, 0}));
    EXPECT_EQ(chart->RelatedCellText(1, 0).text, "价格↑");
    EXPECT_EQ(chart->RelatedCellText(1, 0).slot, 22);
    EXPECT_EQ(chart->RelatedCellText(2, 0).slot, 21);
    chart->RelatedGridDoubleClickAt(1, 0);
    EXPECT_FALSE(RelatedSortAscending);
    EXPECT_EQ(Lasts(chart), (std::vector<int32_t>{300, 200, 100, 100, 0}));
    EXPECT_EQ(chart->RelatedCellText(1, 0).text, "价格↓");
    // Moving to column 3 goes back to ascending, although column 1 was left descending. With one
    // reference of 15 for all, prices of 10, 20 and 30 are changes of -33.33, 33.33 and 100
    // percent, so the order equals that by price.
    chart->RelatedGridDoubleClickAt(3, 0);
    EXPECT_EQ(RelatedSortColumn, 3);
    EXPECT_TRUE(RelatedSortAscending);
    EXPECT_EQ(Lasts(chart), (std::vector<int32_t>{100, 100, 200, 300, 0}));
    // Cells of the first row (last 10.0 against 15.0) and of the option without a last price.
    const struct {
        int col, row;
        const char* text;
        int slot;
    } cells[] = {{1, 1, "10.00", 18}, {2, 1, "-5.00", 18}, {3, 1, "-33.33", 18}, {1, 5, "---", 19}, {3, 5, "---", 19}};
    // The first row works out as 10 - 15 = -5 and -5 / 15 = -33.33 percent; the missing last price
    // yields dashes instead of a change of -15.
    for (const auto& c : cells) {
        EXPECT_EQ(chart->RelatedCellText(c.col, c.row).text, c.text) << c.col << "," << c.row;
        EXPECT_EQ(chart->RelatedCellText(c.col, c.row).slot, c.slot) << c.col << "," << c.row;
    }
    EXPECT_EQ(chart->RelatedCellText(0, 9).text, "");  // beyond the list
}

TEST_F(RelatedGridTest, TheSecondDoubleClickOpensTheSelectedOptionOnce) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    std::vector<VIEW_ATTR_15> opened;
    // The hook takes over the record it is given: it keeps a copy and deletes the original.
    BoardServices().postOpenView = [&](VIEW_ATTR_15* a) {
        opened.push_back(*a);
        delete a;
        return true;
    };
    bool trend = false;
    BoardServices().trendFirst = [&] { return trend; };
    chart->StringGrid2->SetRow(2);
    // The first double click switches the cursor mode on and opens nothing. Grid row 2 stands for
    // RelatedOptions[1], because the header takes row 0.
    chart->RelatedGridDoubleClickAt(0, 2);
    EXPECT_TRUE(chart->GridCursorMode);
    EXPECT_TRUE(opened.empty());
    chart->RelatedGridDoubleClickAt(0, 2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].kind, kViewKLine);
    EXPECT_EQ(opened[0].contract.ToStk(), chart->RelatedOptions[1]);
    trend = true;
    // The cursor mode is still on, so this one double click is enough for a second view, now a
    // trend view.
    chart->RelatedGridDoubleClickAt(0, 2);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].kind, kViewTrend);
}

// A pushed quote re-sorts the shown list; the grid is drawn again only for a change of the
// last price or the settlement of one of its options.
TEST_F(RelatedGridTest, APushedQuoteRedrawsTheGridOnlyForItsOptions) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    // The grid cannot be visible inside a hidden panel, and OpenChart leaves the panel hidden, so
    // it is shown first.
    if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
    chart->TabChooser->SetTabIndex(chart->TabChooser->Tabs()->Count() - 1);
    vcl::TDrawGrid* g = chart->StringGrid2;
    ASSERT_TRUE(g->Visible());
    RelatedSortColumn = 1;
    // Bits 0x1 and 0x800 call for a redraw when an option is notified, 0x2 does not. The last two
    // rows set both bits for futures contracts, which are not in the grid.
    const struct {
        STKPTR notified;
        uint32_t flags;
        bool redrawn;
    } table[] = {
        {options[2], 0x1, true}, {options[2], 0x800, true}, {options[2], 0x2, false},
        {world->futures(), 0x801, false}, {world->futures2(), 0xFFFFFFFF, false},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(std::to_string(t.notified.GetKey()) + " " + std::to_string(t.flags));
        // Pending paints are worked off and the update region is emptied, so what GetUpdateRect
        // finds later stems from the quote update.
        Pump();
        win::ValidateRect(g->Handle(), nullptr);
        GetRealRecord(options[0])->lastPrice = 50;  // now the cheapest
        chart->UpdateQuote(0, t.notified, 0, static_cast<intptr_t>(t.flags));
        EXPECT_EQ(chart->RelatedOptions[0], options[0]);  // sorted again whatever moved
        win::RECT r{};
        EXPECT_EQ(win::GetUpdateRect(g->Handle(), &r, 0) != 0, t.redrawn);
        // Back at 300 and sorted anew, option 0 stands fourth (100, 100, 200, 300, 0), so the next
        // round again needs a sort to bring it to the front.
        GetRealRecord(options[0])->lastPrice = 300;
        chart->CollectRelatedOptions();
    }
}

// A new colour scheme redraws the grid with it.
TEST_F(RelatedGridTest, ANewColourSchemeRedrawsTheGrid) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
    chart->TabChooser->SetTabIndex(chart->TabChooser->Tabs()->Count() - 1);
    vcl::TDrawGrid* g = chart->StringGrid2;
    ASSERT_TRUE(g->Visible());
    Pump();
    win::ValidateRect(g->Handle(), nullptr);
    chart->ApplyColors();
    win::RECT r{};
    EXPECT_NE(win::GetUpdateRect(g->Handle(), &r, 0), 0);
}

TEST_F(RelatedGridTest, OptionsJoinTheSubscriptionOnlyWithTheQuoteRight) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    std::set<STKMS> got;
    chart->CollectContracts(got);
    EXPECT_GE(got.size(), 5u);
    for (const STKPTR& s : options) EXPECT_EQ(got.count(STKMS(s)), 1u);
    BoardServices().hasMarketRight = [](unsigned, unsigned) { return false; };
    std::set<STKMS> none;
    // The qualified name runs TDrawView's own version even where the chart overrides it, so the
    // empty set speaks for that class alone.
    chart->TDrawView::CollectContracts(none);
    EXPECT_TRUE(none.empty());
}

TEST_F(RelatedGridTest, GoldenRelatedOptionsGrid) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    Resize(chart, 700, 300);
    if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
    std::memset(chart->viewAttr.detailItems, 0, sizeof chart->viewAttr.detailItems);
    // One detail item set by hand keeps the picture independent of the default choice of items.
    chart->viewAttr.detailItems[0] = 1;
    const int last = chart->TabChooser->Tabs()->Count() - 1;
    ASSERT_EQ(chart->TabChooser->Tabs()->Strings(last), "权");
    chart->TabChooser->SetTabIndex(last);
    ASSERT_TRUE(chart->StringGrid2->Visible());
    chart->RelatedGridDoubleClickAt(1, 0);
    chart->DrawInfoPanel();
    Pump();
    const plat::test::Image img = plat::test::screenshot(chart->Panel1->Handle(), false);
    ASSERT_LE(img.width, 400);
    ASSERT_LE(img.height, 300);
    plat::test::expectGolden(img, CHARTVIEW_GOLDEN_DIR, "related_options");
}

TEST_F(RelatedGridTest, TheScrollThumbShowsTheVisibleShareOfTheRows) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
    const int last = chart->TabChooser->Tabs()->Count() - 1;
    ASSERT_EQ(chart->TabChooser->Tabs()->Strings(last), "权");
    chart->TabChooser->SetTabIndex(last);
    vcl::TDrawGrid* g = chart->StringGrid2;
    ASSERT_TRUE(g->Visible());
    ASSERT_EQ(g->RowCount(), 6);
    auto info = [&] {
        win::SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = win::SIF_ALL;
        win::GetScrollInfo(g->Handle(), win::SB_VERT, &si);
        return si;
    };
    // Room for the head and about two rows: the page is the visible rows and the last thumb
    // position is the last top row.
    g->SetHeight(g->DefaultRowHeight() * 3 + 4);
    chart->LayoutRelatedGrid();
    const int visible = g->VisibleRowCount();
    ASSERT_GE(visible, 1);
    ASSERT_LT(visible, 5);
    win::SCROLLINFO si = info();
    EXPECT_EQ(static_cast<int>(si.nPage), visible);
    EXPECT_EQ(si.nMin, 1);
    // Rows 1 to 5 scroll while the header stays put. With two visible, the range is 1 to 5 and the
    // page 2, so the thumb stops at 5 - 2 + 1 = 4, where rows 4 and 5 are shown.
    EXPECT_EQ(si.nMax - static_cast<int>(si.nPage) + 1, 6 - visible);
    EXPECT_EQ(g->TopRow(), 1);
    // Scrolled to the end and back: the page stays, the position is the top row.
    win::SendMessageA(g->Handle(), win::WM_VSCROLL, win::SB_BOTTOM, 0);
    EXPECT_EQ(g->TopRow(), 6 - visible);
    si = info();
    EXPECT_EQ(static_cast<int>(si.nPage), visible);
    EXPECT_EQ(si.nPos, g->TopRow());
    win::SendMessageA(g->Handle(), win::WM_VSCROLL, win::SB_TOP, 0);
    EXPECT_EQ(g->TopRow(), 1);
    EXPECT_EQ(static_cast<int>(info().nPage), visible);
    // Every row visible: no page.
    g->SetHeight(g->DefaultRowHeight() * 10);
    chart->LayoutRelatedGrid();
    EXPECT_EQ(info().nPage, 0u);
}

}  // namespace
