// The quick overlay menu's parts: the contracts of a product inserted by position with their
// ticks, and one overlay removed again while the others stay.
#include <gtest/gtest.h>

#include <string>

#include "charts/overlay.h"
#include "support/viewworld.h"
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
    STKPTR table[20];
    const uint16_t id = GetMarketId(world->futures().marketIndex);
    const int p = c->InsertProductItems(id, "CU15", 0, menu, table);
    ASSERT_EQ(p, 2);  // cu1505 and cu1509, the key compared without case
    EXPECT_EQ(win::GetMenuItemCount(menu), 2);
    EXPECT_EQ(table[1].contractIndex, world->futures2().contractIndex);
    EXPECT_EQ(win::GetMenuState(menu, 2, win::MF_BYCOMMAND) & win::MF_CHECKED, static_cast<win::UINT>(win::MF_CHECKED));
    EXPECT_EQ(win::GetMenuState(menu, 1, win::MF_BYCOMMAND) & win::MF_CHECKED, 0u);
    // An unknown market inserts nothing; the table's 20 entries bound the items.
    EXPECT_EQ(c->InsertProductItems(65000, "cu", p, menu, table), p);
    EXPECT_EQ(c->InsertProductItems(id, "cu", 19, menu, table), 20);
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
