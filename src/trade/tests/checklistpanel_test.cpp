// The check list of the automatic orders on screen: its menu over the selected row deletes
// that row's item or everything, and offers nothing over another row.
#include <gtest/gtest.h>

#include <cstring>

#include "controls/xplistview.h"
#include "orderentry/orderentry.h"
#include "plat/test_env.h"
#include "plat/test_menu.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "support/panel_fixture.h"
#include "trade/window/checklistpanel.h"

namespace {

static auto* const kCheckListPanelEnv = plat::test::installEnv();
using tradetest::PanelFixture;

ConditionOrder ClpOrder(const char* code, TradeHandle h, double level) {
    ConditionOrder o;
    std::memset(&o.saved, 0, sizeof o.saved);
    std::memcpy(o.saved.Code, code, std::strlen(code));
    o.saved.Direction = '0';
    o.saved.Offset = '0';
    o.saved.Hedge = '1';
    o.saved.Consecutive = 1;
    o.saved.PriceKind = 1;
    o.saved.Volume = 1;
    o.saved.Trigger = level;
    o.Contract = h;
    o.resolved = true;
    return o;
}

class CheckListPanelMenu : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        entry->conditions.orders = {ClpOrder("rb2505", kRb, 3600), ClpOrder("cu1707", kCu, 47000)};
        entry->checkList.Fill();
        panel = std::make_unique<CheckListPanel>(mainForm, entry->checkList);
        panel->Panel21->SetBounds(0, 0, 700, 220);
        panel->Panel21->SetVisible(true);
        mainForm->Show();
        panel->Refill(false);
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        panel.reset();
        plat::test::vclPump(100);
    }
    // The middle of a row of the list, in its client terms.
    win::POINT RowPoint(int row) {
        const vcl::TRect r = panel->XPListView5->Items()->Item(row)->DisplayRect(vcl::drBounds);
        return win::POINT{r.Left + 30, (r.Top + r.Bottom) / 2};
    }
    std::unique_ptr<CheckListPanel> panel;
};

TEST_F(CheckListPanelMenu, DeletesTheSelectedItemOrEverything) {
    vcl::TListItems* items = panel->XPListView5->Items();
    ASSERT_EQ(items->Count(), 2);
    items->Item(0)->SetSelected(true);
    // Over the other row: no menu.
    {
        plat::test::PopupMenuAnswer none([](win::HMENU) { return -1; });
        const win::POINT p = RowPoint(1);
        panel->XPListView5ContextPopup(p.x, p.y);
        EXPECT_EQ(none.answered(), 0);
    }
    // "删除" over the selected row: that condition order goes (the newest is listed first).
    std::string shown;
    {
        plat::test::PopupMenuAnswer first([&](win::HMENU m) {
            char text[64] = {};
            for (int i = 0; i < win::GetMenuItemCount(m); ++i) {
                win::GetMenuStringA(m, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
                shown += std::string(shown.empty() ? "" : "|") + text;
            }
            return 0;
        });
        const win::POINT p = RowPoint(0);
        panel->XPListView5ContextPopup(p.x, p.y);
        EXPECT_EQ(first.answered(), 1);
    }
    EXPECT_EQ(shown, "删除    (&D)||全部删除(&A)");
    ASSERT_EQ(entry->conditions.orders.size(), 1u);
    EXPECT_EQ(std::string(entry->conditions.orders[0].saved.Code), "rb2505");
    ASSERT_EQ(items->Count(), 1);
    // "全部删除": nothing is left.
    items->Item(0)->SetSelected(true);
    {
        plat::test::PopupMenuAnswer all([](win::HMENU) { return 2; });
        const win::POINT p = RowPoint(0);
        panel->XPListView5ContextPopup(p.x, p.y);
    }
    EXPECT_TRUE(entry->conditions.orders.empty());
    EXPECT_EQ(items->Count(), 0);
}

}  // namespace
