// The quick overlay menu's parts: the contracts of a product inserted by position with their
// ticks, and one overlay removed again while the others stay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charts/overlay.h"
#include "support/viewworld.h"
#include "trend/linekinds.h"
#include "trend/tline.h"
#include "win/user_menu.h"

namespace {

using viewtest::ChartViewTest;

class TechQuickOverlay : public ChartViewTest {};

TEST_F(TechQuickOverlay, ProductItemsAndOneOverlayRemoved) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    world->writeDayFile("SQS", "cu1509", viewtest::WaveBars(40));
    TTechForm* c = OpenChart(world->futures(), 8);
    ASSERT_NE(c, nullptr);
    c->AddOverlay(world->futures2(), false, true);
    ASSERT_TRUE(c->IsOverlaid(world->futures2()));
    win::HMENU menu = win::CreatePopupMenu();
    std::vector<STKPTR> table;
    const uint16_t id = GetMarketId(world->futures().marketIndex);
    const int p = c->InsertProductItems(id, "CU15", 0, menu, table);
    ASSERT_EQ(p, 2);  // cu1505 and cu1509, the key compared without case
    EXPECT_EQ(win::GetMenuItemCount(menu), 2);
    EXPECT_EQ(table[1].contractIndex, world->futures2().contractIndex);
    EXPECT_EQ(win::GetMenuState(menu, 2, win::MF_BYCOMMAND) & win::MF_CHECKED, static_cast<win::UINT>(win::MF_CHECKED));
    EXPECT_EQ(win::GetMenuState(menu, 1, win::MF_BYCOMMAND) & win::MF_CHECKED, 0u);
    // An unknown market inserts nothing; the table grows with the matches, past 20 items too.
    EXPECT_EQ(c->InsertProductItems(65000, "cu", p, menu, table), p);
    EXPECT_EQ(c->InsertProductItems(id, "cu", 19, menu, table), 21);
    ASSERT_EQ(table.size(), 21u);
    EXPECT_EQ(table[20].contractIndex, world->futures2().contractIndex);
    win::DestroyMenu(menu);
    // Choosing an overlaid contract again removes it; the last one gone ends the overlays.
    c->AddOverlay(world->futures(), false, true);
    c->RemoveOverlayContract(world->futures2());
    EXPECT_FALSE(c->IsOverlaid(world->futures2()));
    EXPECT_TRUE(c->IsOverlaid(world->futures()));
    c->RemoveOverlayContract(world->futures());
    EXPECT_FALSE(c->InOverlayMode());
}

}  // namespace

namespace {

TEST_F(TechQuickOverlay, ADrawnLineUnderThePointerNamesItsKindAndPrice) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    TTechForm* c = OpenChart(world->futures(), 8);
    ASSERT_NE(c, nullptr);
    Resize(c, 600, 400);
    c->Recalculate();
    ASSERT_GE(c->AxisCount, 10);
    TLine* l = CreateLineObject(24);  // 横线
    l->m_state = 1;
    l->m_anchors[0].time = c->TimeAxis[3];
    l->m_anchors[0].price = static_cast<float>((c->PaneRanges[0][0] + c->PaneRanges[0][1]) / 2);
    c->Lines[c->LineCount++] = l;
    c->Recalculate();
    c->PaintChart(true);
    const int y = l->m_anchors[0].y, x = c->SlotCentre(5);
    const std::string t = c->DrawnLineTipText(x, y);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.substr(0, std::strlen("横线（点击右键修改属性）\r\n")), "横线（点击右键修改属性）\r\n");
    const double shown = std::atof(t.c_str() + std::strlen("横线（点击右键修改属性）\r\n"));
    EXPECT_NEAR(shown, l->m_anchors[0].price, (c->PaneRanges[0][1] - c->PaneRanges[0][0]) / 50);
    EXPECT_EQ(c->DrawnLineTipText(x, y + 40), "");
    c->LineEditState = 1;  // a line in work shows none
    EXPECT_EQ(c->DrawnLineTipText(x, y), "");
    c->LineEditState = 0;
}

}  // namespace
