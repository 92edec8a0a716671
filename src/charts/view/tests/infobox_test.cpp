// The side panel's contract information box: the bond rows of a bond future and a cash bond
// (conversion factors only for the cash bond, the reference price without a last price), the
// option rows without an underlying and for an expired option, and the box of another contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "analytics/bondsdatacenter.h"
#include "analytics/optionsdatacenter.h"
#include "charts/view/drawview.h"
#include "marketdata/market.h"
#include "plat/test_screen.h"
#include "support/viewworld.h"

namespace {

using viewtest::ChartViewTest;

std::string IbValue(const std::vector<InfoBoxRow>& rows, const char* label) {
    for (const InfoBoxRow& r : rows)
        if (r.label == label) return r.value;
    return "<none>";
}

class InfoBoxTest : public ChartViewTest {
protected:
    TTechForm* Open(const STKPTR& c) {
        // The day file is for cu1505 whichever contract is opened.
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
        TTechForm* chart = OpenChart(c);
        // Wide enough for the side panel to have room beside the chart.
        if (chart) Resize(chart, 700, 300);
        return chart;
    }
    BondData Bond(const STKPTR& c) {
        BondData b;
        b.stk = c;
        b.issueDate = 20150301;
        b.valueDate = 20150302;
        b.maturityDate = 20250302;
        b.termYears = 10;
        b.issuePrice = 100;
        b.faceValue = 100;
        b.couponRate = 3.5;
        b.interestMethod = 2;
        b.couponsPerYear = 1;
        // Zero is a real value and must show as "0"; a negative one, tried further down, leaves
        // the field empty.
        b.daysToMaturity = 0;
        b.accruedInterest = 1.25;
        return b;
    }
};

TEST_F(InfoBoxTest, BondRowsAndConversionFactorsOnlyForCashBonds) {
    BondsDataCenter* center = GetBondsDataCenter();
    ASSERT_NE(center, nullptr);
    // The data centre outlives a single chart, so what a test puts in it has to be taken out again
    // at the end.
    center->bonds[world->bond()] = Bond(world->bond());
    center->bonds[world->bondFutures()] = Bond(world->bondFutures());
    // Keyed by the cash bond first and the future second. Both contracts are in the table below,
    // but only the bond's side gives a row, printed with six decimals: 1.0234 becomes "1.023400".
    center->conversionFactors[world->bond()][world->bondFutures()] = 1.0234;
    const struct {
        STKPTR contract;
        bool factorRow;
    } table[] = {{world->bond(), true}, {world->bondFutures(), false}};
    for (const auto& t : table) {
        TTechForm* chart = Open(t.contract);
        ASSERT_NE(chart, nullptr);
        const std::vector<InfoBoxRow> rows = chart->BondInfoRows();
        // Must hold before rows[0] is read.
        ASSERT_GE(rows.size(), 12u);
        EXPECT_EQ(rows[0].label, "修正久期");
        EXPECT_EQ(IbValue(rows, "发行日"), "2015-03-01");
        EXPECT_EQ(IbValue(rows, "期限"), "10年");
        EXPECT_EQ(IbValue(rows, "票面利率"), "3.50");
        EXPECT_EQ(IbValue(rows, "付息方式"), "每年付息 1 次");
        EXPECT_EQ(IbValue(rows, "利息"), "1.25");
        EXPECT_EQ(IbValue(rows, "到期天数"), "0");
        const std::string factor = IbValue(rows, "TF09转换因子");
        if (t.factorRow) EXPECT_EQ(factor, "1.023400");
        else EXPECT_EQ(factor, "<none>");
        // The twelve common rows, plus one for the single conversion factor of the cash bond.
        EXPECT_EQ(rows.size(), t.factorRow ? 13u : 12u);
        // No bond data: no rows.
        center->bonds.erase(t.contract);
        // The rows are built from the data centre at each call, so the open chart loses them as
        // soon as the entry is gone.
        EXPECT_TRUE(chart->BondInfoRows().empty());
    }
    center->conversionFactors.clear();
    // Other payment kinds and missing values.
    TTechForm* chart = Open(world->bond());
    ASSERT_NE(chart, nullptr);
    BondData b = Bond(world->bond());
    const struct {
        uint32_t method;
        const char* text;
    } methods[] = {{0, "贴现"}, {1, "到期还本付息"}, {7, ""}};
    for (const auto& m : methods) {
        b.interestMethod = m.method;
        b.daysToMaturity = -1;
        b.issueDate = 0;
        center->bonds[world->bond()] = b;
        const std::vector<InfoBoxRow> rows = chart->BondInfoRows();
        EXPECT_EQ(IbValue(rows, "付息方式"), m.text);
        EXPECT_EQ(IbValue(rows, "到期天数"), "");
        EXPECT_EQ(IbValue(rows, "发行日"), "");
    }
    center->bonds.clear();
}

TEST_F(InfoBoxTest, OptionRowsWithoutUnderlyingAndWhenExpired) {
    OptionsDataCenter* center = GetOptionsDataCenter();
    ASSERT_NE(center, nullptr);
    TTechForm* chart = Open(world->futures2());
    ASSERT_NE(chart, nullptr);
    // Without an entry in the options centre the contract has no option rows at all.
    EXPECT_TRUE(chart->OptionInfoRows().empty());
    OptionsData d;
    d.categoryType = 110;
    d.exerciseStyle = 1;
    // A sign of -1 reads as 认购 and 1 as 认沽, as the table below shows; 0 leaves the value empty.
    d.callPutSign = -1;
    // A zero strike counts as unknown: the row stays, with no value.
    d.strikeRaw = 0;
    d.expiryDate = PACKED_DATETIME::Make(2001, 3, 5);
    center->optionsData[world->futures2()] = d;
    std::vector<InfoBoxRow> rows = chart->OptionInfoRows();
    EXPECT_EQ(IbValue(rows, "类型"), "期货期权");
    EXPECT_EQ(IbValue(rows, "行权方式"), "美式");
    EXPECT_EQ(IbValue(rows, "期权种类"), "认购");
    // No underlying has been registered for this contract, so the row is left out altogether,
    // unlike the strike, which is only blank.
    EXPECT_EQ(IbValue(rows, "标的"), "<none>");
    EXPECT_EQ(IbValue(rows, "行权价格"), "");
    EXPECT_EQ(IbValue(rows, "到期日"), "2001-03-05");
    EXPECT_EQ(IbValue(rows, "剩余天数"), "");  // expired
    // The rows still run to their usual end although the underlying is missing.
    EXPECT_EQ(rows.back().label, "Vega");
    // The last case has codes that none of the three texts covers, and each gives an empty value
    // instead of a wrong name.
    const struct {
        int category, style, sign;
        const char *kind, *styleText, *signText;
    } table[] = {{111, 0, 1, "股票期权", "欧式", "认沽"}, {112, 2, 0, "股指期权", "百慕大式", ""}, {5, 9, 0, "", "", ""}};
    for (const auto& t : table) {
        d.categoryType = t.category;
        d.exerciseStyle = t.style;
        d.callPutSign = t.sign;
        center->optionsData[world->futures2()] = d;
        rows = chart->OptionInfoRows();
        EXPECT_EQ(IbValue(rows, "类型"), t.kind);
        EXPECT_EQ(IbValue(rows, "行权方式"), t.styleText);
        EXPECT_EQ(IbValue(rows, "期权种类"), t.signText);
    }
    center->optionsData.erase(world->futures2());
}

}  // namespace

namespace {

TEST_F(InfoBoxTest, GoldenBondBox) {
    BondsDataCenter* center = GetBondsDataCenter();
    ASSERT_NE(center, nullptr);
    center->bonds[world->bond()] = Bond(world->bond());
    TTechForm* chart = Open(world->bond());
    ASSERT_NE(chart, nullptr);
    // N5Click toggles the panel, so it is called only while the panel is hidden; an unconditional
    // click could close it.
    if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
    ASSERT_EQ(chart->TabChooser->Tabs()->Count(), 2);
    ASSERT_EQ(chart->TabChooser->Tabs()->Strings(1), "资");
    // A single detail item keeps the info panel above short, which leaves room for the box in the
    // picture.
    std::memset(chart->viewAttr.detailItems, 0, sizeof chart->viewAttr.detailItems);
    chart->viewAttr.detailItems[0] = 1;
    // The bond's information is on the second tab, so the box has to be chosen before it is drawn.
    chart->TabChooser->SetTabIndex(1);
    EXPECT_TRUE(chart->PaintBox1->Visible());
    chart->DrawInfoPanel();
    Pump();
    const plat::test::Image img = plat::test::screenshot(chart->Panel1->Handle(), false);
    // Checked before the comparison, so that a panel of unexpected size fails here with its
    // measurements.
    ASSERT_LE(img.width, 400);
    ASSERT_LE(img.height, 300);
    plat::test::expectGolden(img, CHARTVIEW_GOLDEN_DIR, "bond_box");
    center->bonds.clear();
}

}  // namespace

namespace {

// An expired call on cu1505 (so that no row depends on today's date) in an option category of
// its own: the 资 tab shows the option box.
TEST_F(InfoBoxTest, GoldenOptionBox) {
    TMarketData& m = *GetMarket(world->futures().marketIndex);
    const int count = m.marketInfo.categoryCount;  // a copy: the record is packed
    // The new category goes in at index count, so there must be a free entry left.
    ASSERT_LT(count, 30);
    // A copy of an existing category with only the type changed, so every other field holds usable
    // values.
    CATEGORYINFO cat = m.marketInfo.categories[0];
    cat.typeCode = 110;
    const uint8_t category = static_cast<uint8_t>(count);
    m.marketInfo.categories[count] = cat;
    // The count is raised once the entry is filled in; the check below then has to recognise the
    // new index as an option category.
    m.marketInfo.categoryCount = static_cast<uint16_t>(count + 1);
    ASSERT_TRUE(m.IsOptionCategory(category));
    const STKPTR option = chartworld::AddContract(world->futures().marketIndex, "cu1505C45000", category, 10);
    REALDATA& real = *GetRealRecord(option);
    // Both quote records are cleared first, so the golden picture depends only on the prices set
    // here and not on leftovers.
    std::memset(&real, 0, sizeof real);
    real.lastPrice = 1230;
    real.prevClose = real.prevSettlement = 1200;
    REALDATA& under = *GetRealRecord(world->futures());
    std::memset(&under, 0, sizeof under);
    under.lastPrice = 45600;
    under.prevClose = under.prevSettlement = 45500;
    OptionsDataCenter* center = GetOptionsDataCenter();
    ASSERT_NE(center, nullptr);
    OptionsData d;
    d.categoryType = 110;
    d.exerciseStyle = 0;
    d.callPutSign = -1;
    d.strikeRaw = 450000;
    d.strikeDivisor = 100;
    d.exerciseRatio = 1;
    d.expiryDate = PACKED_DATETIME::Make(2001, 3, 5);
    center->optionsData[option] = d;
    // The link is entered in both directions, from the option to its future and from the future to
    // its options, and both are erased at the end.
    center->underlyingOf[option] = world->futures();
    center->optionsOf[world->futures()] = {option};
    TTechForm* chart = Open(option);
    ASSERT_NE(chart, nullptr);
    if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
    // The tab is looked up by its caption, so the test does not depend on its position; -1 means
    // it was not found and ends the test.
    int tab = -1;
    for (int i = 0; i < chart->TabChooser->Tabs()->Count(); ++i)
        if (chart->TabChooser->Tabs()->Strings(i) == "资") tab = i;
    ASSERT_GE(tab, 0);
    chart->TabChooser->SetTabIndex(tab);
    EXPECT_TRUE(chart->PaintBox1->Visible());
    // With the link registered the row is present and shows the underlying's display name, not its
    // code cu1505.
    EXPECT_EQ(IbValue(chart->OptionInfoRows(), "标的"), "沪铜1505");
    chart->DrawInfoPanel();
    Pump();
    const plat::test::Image img = plat::test::screenshot(chart->Panel1->Handle(), false);
    ASSERT_LE(img.width, 400);
    ASSERT_LE(img.height, 300);
    plat::test::expectGolden(img, CHARTVIEW_GOLDEN_DIR, "option_box");
    center->optionsData.erase(option);
    center->underlyingOf.erase(option);
    center->optionsOf.erase(world->futures());
}

}  // namespace

namespace {

// A pushed quote repaints the box only for what it shows: the view's option when its option
// figures moved, the underlying of the view's option when its last price moved, the view's
// own bond; quotes of any other contract leave it alone. A repaint shows as the box taking
// the background colour of the moment.
TEST_F(InfoBoxTest, APushedQuoteRepaintsTheBoxOnlyForWhatItShows) {
    TMarketData& m = *GetMarket(world->futures().marketIndex);
    const int count = m.marketInfo.categoryCount;
    ASSERT_LT(count, 30);
    CATEGORYINFO cat = m.marketInfo.categories[0];
    cat.typeCode = 110;
    m.marketInfo.categories[count] = cat;
    m.marketInfo.categoryCount = static_cast<uint16_t>(count + 1);
    const STKPTR option =
        chartworld::AddContract(world->futures().marketIndex, "cu1505C46000", static_cast<uint8_t>(count), 10);
    OptionsDataCenter* options = GetOptionsDataCenter();
    OptionsData d;
    d.categoryType = 110;
    d.callPutSign = -1;
    d.strikeRaw = 460000;
    d.strikeDivisor = 100;
    d.expiryDate = PACKED_DATETIME::Make(2001, 3, 5);
    options->optionsData[option] = d;
    options->underlyingOf[option] = world->futures();
    options->optionsOf[world->futures()] = {option};
    GetBondsDataCenter()->bonds[world->bond()] = Bond(world->bond());
    // This table is shared by everything that paints, so the colour changed for the test is kept
    // and put back.
    const uint32_t saved = SystemColorTable[0];
    // For the option itself only 0x10000 counts, and for its underlying only 0x1. The rows with
    // 0xFFFFFFFF have every flag set and still expect no repaint, which shows that the contract is
    // checked as well as the flags.
    const struct {
        STKPTR view, notified;
        uint32_t flags;
        bool repainted;
    } table[] = {
        {option, option, 0x10000, true},
        {option, option, 0x1, false},  // the option's figures did not move
        {option, world->futures(), 0x1, true},
        {option, world->futures(), 0x10000, false},
        {option, world->futures2(), 0xFFFFFFFF, false},
        {world->bond(), world->bond(), 0x1, true},
        {world->bond(), world->futures(), 0xFFFFFFFF, false},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(std::to_string(t.view.GetKey()) + " <- " + std::to_string(t.notified.GetKey()) + " " +
                     std::to_string(t.flags));
        // The pass before left the marker colour in place; the new chart must first be painted in
        // the normal one.
        SystemColorTable[0] = saved;
        TTechForm* chart = Open(t.view);
        ASSERT_NE(chart, nullptr);
        if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
        // A short info panel leaves the box its room.
        std::memset(chart->viewAttr.detailItems, 0, sizeof chart->viewAttr.detailItems);
        chart->viewAttr.detailItems[0] = 1;
        for (int i = 0; i < chart->TabChooser->Tabs()->Count(); ++i)
            if (chart->TabChooser->Tabs()->Strings(i) == "资") chart->TabChooser->SetTabIndex(i);
        ASSERT_TRUE(chart->PaintBox1->Visible());
        chart->DrawInfoPanel();
        // Paints still waiting from opening the chart have to finish before the colour changes.
        // Otherwise one of them would pick up the marker and look like a repaint caused by the
        // quote.
        Pump();
        // The pixel is read two rows above the foot, so the box must be taller than that.
        ASSERT_GT(chart->PaintBox1->Height(), 2);
        // From here on only a fresh paint of the box can bring this colour into the picture.
        SystemColorTable[0] = 0x0A0B0C;
        chart->UpdateQuote(0, t.notified, 0, static_cast<intptr_t>(t.flags));
        Pump();  // the box is painted once the queue has run dry
        const plat::test::Image img = plat::test::screenshot(chart->Panel1->Handle(), false);
        // Left of every row's label, at the box's foot.
        const int x = chart->PaintBox1->Left() + 1;
        // The box may reach below the captured picture, so the lower of the two ends is used: a
        // picture 300 high with a box from 200 to 350 gives row 298.
        const int y = std::min(img.height, chart->PaintBox1->Top() + chart->PaintBox1->Height()) - 2;
        EXPECT_EQ(plat::test::pixel(img, x, y) == 0x0A0B0Cu, t.repainted);
    }
    SystemColorTable[0] = saved;
    options->optionsData.erase(option);
    options->underlyingOf.erase(option);
    options->optionsOf.erase(world->futures());
    GetBondsDataCenter()->bonds.clear();
}

}  // namespace
