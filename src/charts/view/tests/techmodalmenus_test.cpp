// The K-line chart's pop-up menus as they really run (the menu loop, its items as shown, a
// click on one of them): the zone menu of a drawn zone, the period menu, the quick overlay menu
// and the chart menu of a right click; and a pane replaced while a menu is open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "plat/test_input.h"
#include "public/configure.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "support/viewworld.h"
#include "views/mvmain.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/user_menu.h"

namespace {

using viewtest::ChartViewTest;

// One item of a menu as it was shown.
struct TmmItem {
    std::string caption;
    win::UINT id = 0;
    bool checked = false, grayed = false, popup = false;
};

// Watches the menu loop of this thread: every menu level as it opens (WM_INITMENUPOPUP), and,
// at the first paint of level n's window, clicks the item of path[n] (the first item whose
// caption starts with it, or at position N for "#N"); without a path entry for the level it presses Esc. atClose runs
// when the first level's window goes, the item already chosen and the loop not yet returned
// (as a message dispatched by the loop would run).
class TmmMenuRun {
public:
    explicit TmmMenuRun(std::vector<std::string> path, std::function<void()> atClose = nullptr)
        : path_(std::move(path)), atClose_(std::move(atClose)) {
        current_ = this;
        hook_ = win::SetWindowsHookExA(win::WH_CALLWNDPROC, &TmmMenuRun::Hook, nullptr, win::GetCurrentThreadId());
    }
    ~TmmMenuRun() {
        win::UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    // The levels in the order they opened, each as its items.
    std::vector<std::vector<TmmItem>> shown;
    const TmmItem* Find(size_t level, const std::string& prefix) const {
        if (level >= shown.size()) return nullptr;
        for (const TmmItem& i : shown[level])
            if (i.caption.compare(0, prefix.size(), prefix) == 0) return &i;
        return nullptr;
    }

private:
    static win::LRESULT Hook(int code, win::WPARAM wp, win::LPARAM lp) {
        if (code == win::HC_ACTION && current_) current_->Seen(*reinterpret_cast<const win::CWPSTRUCT*>(lp));
        return win::CallNextHookEx(current_ ? current_->hook_ : nullptr, code, wp, lp);
    }
    static bool IsMenuWindow(win::HWND h) {
        char cls[16] = {};
        win::GetClassNameA(h, cls, sizeof cls);
        return std::string(cls) == "#32768";
    }
    void Seen(const win::CWPSTRUCT& c) {
        if (c.message == win::WM_INITMENUPOPUP) {
            const auto menu = reinterpret_cast<win::HMENU>(c.wParam);
            menus_.push_back(menu);
            std::vector<TmmItem> items;
            for (int i = 0; i < win::GetMenuItemCount(menu); ++i) {
                TmmItem item;
                char text[256] = {};
                win::GetMenuStringA(menu, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
                item.caption = text;
                item.id = win::GetMenuItemID(menu, i);
                const win::UINT state = win::GetMenuState(menu, static_cast<win::UINT>(i), win::MF_BYPOSITION);
                item.checked = (state & win::MF_CHECKED) != 0;
                item.grayed = (state & win::MF_GRAYED) != 0;
                item.popup = win::GetSubMenu(menu, i) != nullptr;
                items.push_back(item);
            }
            shown.push_back(items);
            return;
        }
        if (c.message == win::WM_DESTROY && c.hwnd == first_ && atClose_) {
            first_ = nullptr;
            atClose_();
            return;
        }
        if (c.message != win::WM_PAINT || !IsMenuWindow(c.hwnd) || acted_.count(c.hwnd) || menus_.empty()) return;
        acted_.insert(c.hwnd);
        const size_t level = acted_.size() - 1;
        if (level == 0) first_ = c.hwnd;
        if (level >= path_.size() || level >= menus_.size()) {
            plat::test::injectKeyPress(win::VK_ESCAPE);
            return;
        }
        const win::HMENU menu = menus_[level];
        const std::string& want = path_[level];
        const int at = want.size() > 1 && want[0] == '#' ? std::atoi(want.c_str() + 1) : -1;
        for (int i = 0; i < win::GetMenuItemCount(menu); ++i) {
            char text[256] = {};
            win::GetMenuStringA(menu, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
            if (at >= 0 ? i != at : std::string(text).compare(0, want.size(), want) != 0) continue;
            win::RECT r{};
            if (!win::GetMenuItemRect(nullptr, menu, static_cast<win::UINT>(i), &r)) break;
            plat::test::injectClick(nullptr, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            return;
        }
        ADD_FAILURE() << "no item " << path_[level] << " at level " << level;
        plat::test::injectKeyPress(win::VK_ESCAPE);
    }

    static TmmMenuRun* current_;
    win::HHOOK hook_ = nullptr;
    std::vector<std::string> path_;
    std::function<void()> atClose_;
    win::HWND first_ = nullptr;
    std::vector<win::HMENU> menus_;
    std::set<win::HWND> acted_;
};
TmmMenuRun* TmmMenuRun::current_ = nullptr;

class TechModalMenus : public ChartViewTest {
protected:
    void SetUp() override {
        ChartViewTest::SetUp();
        plat::test::resetInput();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
    }
    TTechForm* WaveChart(int bars = 300) {
        // The copper product of the futures market in the quick overlay menu.
        const std::string futures = std::to_string(GetMarketId(world->futures().marketIndex));
        ConfigureMgr::GetInstance()->WriteString(4, "FastOverlap", "cu15", (futures + ",cu1505," + futures).c_str());
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(bars));
        world->writeDayFile("SQS", "沪铜1509", viewtest::WaveBars(bars, 46000));
        TTechForm* c = OpenChart(world->futures(), 8);
        if (!c) return nullptr;
        Resize(c, 600, 400);
        c->Recalculate();
        return c;
    }
    // A zone drawn over `bars` bars of pane 0 from 10 bars after the first visible one.
    static void DragZone(TTechForm* c, double bars) {
        const int first = c->GetFirstVisibleBar() + 10;
        const int x1 = c->SlotCentre(first) - 1;
        const int x2 = x1 + static_cast<int>(std::lround(bars * c->BarPitch()));
        const int y1 = c->PaneRects[0].top + 50, y2 = y1 + 80;
        const win::HWND h = c->Handle();
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x1, y1));
        win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM((x1 + x2) / 2, (y1 + y2) / 2));
        win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM(x2, y2));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x2, y2));
    }
};

TEST_F(TechModalMenus, TheZoneMenuZoomsOrCancelsAndHasNoStatisticsWithOverlays) {
    TTechForm* c = WaveChart();
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* what;
        bool overlay;
        std::vector<std::string> path;  // empty: Esc
        bool zooms;
    };
    const Case cases[] = {
        {"zoom", false, {"区间放大"}, true},
        {"cancelled", false, {}, false},
        {"with an overlay", true, {"区间放大"}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.overlay) c->AddOverlay(world->futures2(), false, true);
        c->SetZoomLevel(16);
        c->FirstBar = -1;
        c->Recalculate();
        const unsigned before = c->ZoomLevel;
        TmmMenuRun run(k.path);
        DragZone(c, 12);
        Pump();
        ASSERT_EQ(run.shown.size(), 1u);
        EXPECT_NE(run.Find(0, "区间放大 (&Z)"), nullptr);
        EXPECT_EQ(run.Find(0, "区间统计 (&S)") != nullptr, !k.overlay);
        EXPECT_FALSE(c->ZoneSelecting);
        EXPECT_FALSE(c->ZoneDrawn);
        if (k.zooms) EXPECT_GT(c->ZoomLevel, before);
        else EXPECT_EQ(c->ZoomLevel, before);
    }
}

TEST_F(TechModalMenus, ThePeriodMenuTicksThePeriodShownAndSwitchesToTheOneChosen) {
    TTechForm* c = WaveChart();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->periodTag, 8);
    {
        TmmMenuRun run({"5分钟"});
        c->PopupPeriodMenu(100, 100);
        Pump();
        ASSERT_EQ(run.shown.size(), 1u);
        const TmmItem* day = run.Find(0, "日线");
        ASSERT_NE(day, nullptr);
        EXPECT_TRUE(day->checked);
        int checked = 0;
        for (const TmmItem& i : run.shown[0]) checked += i.checked;
        EXPECT_EQ(checked, 1);
        EXPECT_EQ(c->periodTag, 4);
    }
    // Esc keeps the period.
    TmmMenuRun run({});
    c->PopupPeriodMenu(100, 100);
    Pump();
    EXPECT_EQ(c->periodTag, 4);
    const TmmItem* five = run.Find(0, "5分钟");
    ASSERT_NE(five, nullptr);
    EXPECT_TRUE(five->checked);
}

TEST_F(TechModalMenus, TheQuickOverlayMenuAddsRemovesAndCancelsOverlays) {
    TTechForm* c = WaveChart(60);
    ASSERT_NE(c, nullptr);
    c->PaintChart(true);
    Pump();
    // Without overlays 取消叠加 is greyed; choosing the second contract overlays it.
    {
        TmmMenuRun run({"沪铜1509"});
        c->QuickOverlayMenu();
        Pump();
        ASSERT_EQ(run.shown.size(), 1u);
        const TmmItem* cancel = run.Find(0, "取消叠加 (&C)");
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->grayed);
        ASSERT_NE(run.Find(0, "选择商品 (&S)"), nullptr);
        const TmmItem* other = run.Find(0, "沪铜1509");
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(other->checked);
        EXPECT_TRUE(c->IsOverlaid(world->futures2()));
    }
    // Overlaid now: ticked, and chosen again it goes.
    {
        TmmMenuRun run({"沪铜1509"});
        c->QuickOverlayMenu();
        Pump();
        ASSERT_EQ(run.shown.size(), 1u);
        const TmmItem* other = run.Find(0, "沪铜1509");
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(other->checked);
        EXPECT_FALSE(run.Find(0, "取消叠加 (&C)")->grayed);
        EXPECT_FALSE(c->IsOverlaid(world->futures2()));
        EXPECT_FALSE(c->InOverlayMode());
    }
    // 取消叠加 takes every overlay away.
    c->AddOverlay(world->futures2(), false, true);
    ASSERT_TRUE(c->InOverlayMode());
    {
        TmmMenuRun run({"取消叠加"});
        c->QuickOverlayMenu();
        Pump();
        EXPECT_FALSE(c->InOverlayMode());
    }
    // The product listed from eleven markets: 22 contracts, all of them there and the 22nd
    // chosen overlays its contract.
    const std::string futures = std::to_string(GetMarketId(world->futures().marketIndex));
    std::string value = futures + ",cu1505";
    for (int i = 0; i < 11; ++i) value += "," + futures;
    ConfigureMgr::GetInstance()->WriteString(4, "FastOverlap", "cu15", value.c_str());
    {
        TmmMenuRun run({"#21"});
        c->QuickOverlayMenu();
        Pump();
        ASSERT_EQ(run.shown.size(), 1u);
        // 22 items, the separator, 选择商品 and 取消叠加.
        ASSERT_EQ(run.shown[0].size(), 25u);
        EXPECT_EQ(run.shown[0][21].caption, "沪铜1509");
        EXPECT_EQ(run.shown[0][21].id, 22u);
        EXPECT_TRUE(c->IsOverlaid(world->futures2()));
    }
}

TEST_F(TechModalMenus, TheChartMenuOfARightClickRunsTheChosenPeriod) {
    TTechForm* c = WaveChart();
    ASSERT_NE(c, nullptr);
    c->PaintChart(true);
    Pump();
    for (int p = 0; p < c->PaneCount; ++p)
        for (CZqIndex2* i = c->Panes[p]; i; i = i->next) i->selected = false;
    win::POINT at{c->SlotCentre(c->GetFirstVisibleBar() + 20), c->PaneRects[0].top + 60};
    win::ClientToScreen(c->Handle(), &at);
    TmmMenuRun run({"变换周期", "15分钟"});
    c->PopupContextMenu(at.x, at.y);
    Pump();
    ASSERT_EQ(run.shown.size(), 2u);
    EXPECT_NE(run.Find(0, "变换周期"), nullptr);
    EXPECT_TRUE(run.Find(0, "变换周期")->popup);
    EXPECT_EQ(c->periodTag, 5);
}

// A pane replaced by a blank view while the chart's menu ends: the chart, gone when the menu
// returns its choice, touches nothing of itself (the sanitizers watch).
TEST_F(TechModalMenus, APaneReplacedWhileAMenuIsOpenIsLeftAlone) {
    TTechForm* c = WaveChart(60);
    ASSERT_NE(c, nullptr);
    c->PaintChart(true);
    Pump();
    TMultiViewMain* owner = page;
    TmmMenuRun run({"沪铜1509"}, [owner] {
        VIEW_ATTR_15 blank(VIEW_ATTR_15::Zero{});
        owner->ReplaceView(owner->panes[0], blank, 0, 1, 0);
    });
    c->QuickOverlayMenu();
    Pump();
    EXPECT_EQ(ChartViewTest::Chart(), nullptr);
    ASSERT_EQ(run.shown.size(), 1u);
}

}  // namespace
