// The chart's mouse: a pane border dragged (shares follow, confinement released), flat zones of
// 4 and 5 bars (the fifth bar zooms in at once), clicks selecting panes only off the main pane.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_menu.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "public/utildata.h"
#include "trend/linekinds.h"
#include "support/viewworld.h"
#include "trend/tline.h"
#include "trend/trendhooks.h"
#include "win/user.h"
#include "win/user_input.h"

namespace {

using viewtest::ChartViewTest;

class TechMouse : public ChartViewTest {
protected:
    TTechForm* Chart() {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(300));
        TTechForm* c = OpenChart(world->futures(), 8);
        if (!c) return nullptr;
        Resize(c, 600, 400);
        c->Recalculate();
        return c;
    }
    static void Drag(TTechForm* c, int x1, int y1, int x2, int y2) {
        const win::HWND h = c->Handle();
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x1, y1));
        win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM((x1 + x2) / 2, (y1 + y2) / 2));
        win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM(x2, y2));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x2, y2));
    }
};

TEST_F(TechMouse, BorderDragsAndFlatZones) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->PaneCount, 3);
    // The border between panes 0 and 1, 30 pixels down.
    const int x = c->SlotCentre(c->GetFirstVisibleBar() + 5);
    const int border = c->PaneRects[0].bottom - 1;
    const double share0 = c->PaneShares[0];
    Drag(c, x, border, x, border + 30);
    EXPECT_EQ(c->BorderDrag, 0);
    EXPECT_NEAR(c->PaneRects[0].bottom, border + 30, 1);
    EXPECT_GT(c->PaneShares[0], share0);
    // Flat zones (no rectangle drawn): 4 bars change nothing, 5 bars zoom in at once.
    const struct {
        double bars;
        bool zooms;
    } zones[] = {{4, false}, {5.2, true}};
    for (const auto& z : zones) {
        c->SetZoomLevel(16);
        c->FirstBar = -1;
        c->Recalculate();
        const unsigned before = c->ZoomLevel;
        const int first = c->GetFirstVisibleBar() + 10;
        const int x1 = c->SlotCentre(first) - 1;
        const int x2 = x1 + static_cast<int>(std::lround(z.bars * c->BarPitch()));
        const int y = c->PaneRects[0].top + 60;
        Drag(c, x1, y, x2, y);
        EXPECT_FALSE(c->ZoneSelecting);
        if (z.zooms) {
            EXPECT_GT(c->ZoomLevel, before) << z.bars;  // wider bars
        } else {
            EXPECT_EQ(c->ZoomLevel, before) << z.bars;
        }
    }
}

// A zone being selected survives a repaint of the chart (a pushed quote repaints it at any
// time): the picture carries the rectangle, so the next move's erase leaves no ghost edge and
// the outline keeps its start corner; a flat release takes it away and leaves the picture clean.
TEST_F(TechMouse, AZoneBeingSelectedSurvivesARepaint) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    c->PaintChart(true);
    const plat::test::Image base = plat::test::screenshot(c->Handle(), false);
    const win::HWND h = c->Handle();
    const int x1 = c->SlotCentre(c->GetFirstVisibleBar() + 10), y1 = c->PaneRects[0].top + 40;
    const int x2 = x1 + 60, y2 = y1 + 80, x3 = x1 + 90, y3 = y1 + 100;
    ASSERT_LT(y3, c->PaneRects[0].bottom - 3);
    win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x1, y1));
    win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM(x2, y2));
    ASSERT_TRUE(c->ZoneSelecting);
    c->PaintChart(true);
    win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM(x3, y3));
    const plat::test::Image shot = plat::test::screenshot(h, false);
    int leftEdge = 0, rightEdge = 0, ghost = 0;
    for (int y = y1 + 5; y < y2 - 5; ++y) {
        leftEdge += plat::test::pixel(shot, x1, y) != plat::test::pixel(base, x1, y);
        rightEdge += plat::test::pixel(shot, x3, y) != plat::test::pixel(base, x3, y);
        ghost += plat::test::pixel(shot, x2, y) != plat::test::pixel(base, x2, y);
    }
    const int rows = y2 - 5 - (y1 + 5);
    EXPECT_EQ(leftEdge, rows);
    EXPECT_EQ(rightEdge, rows);
    EXPECT_EQ(ghost, 0);
    // Released where it started: too narrow for the zone menu; the outline goes.
    win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x1, y3));
    EXPECT_FALSE(c->ZoneSelecting);
    const plat::test::Image after = plat::test::screenshot(h, false);
    int stray = 0;
    for (int y = y1; y <= y3; ++y)
        for (int x : {x1, x2, x3}) stray += plat::test::pixel(after, x, y) != plat::test::pixel(base, x, y);
    EXPECT_EQ(stray, 0);
}

// The chart losing activation in the middle of a zone selection: the outline is erased, the
// selection dropped and the cursor set free; the button let go afterwards opens no zone menu.
TEST_F(TechMouse, DeactivationDropsTheZoneBeingSelected) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    c->PaintChart(true);
    const plat::test::Image base = plat::test::screenshot(c->Handle(), false);
    const win::HWND h = c->Handle();
    const int x1 = c->SlotCentre(c->GetFirstVisibleBar() + 10), y1 = c->PaneRects[0].top + 40;
    const int x2 = x1 + 90, y2 = y1 + 80;
    ASSERT_LT(y2, c->PaneRects[0].bottom - 3);
    win::RECT screen{};
    win::GetClipCursor(&screen);
    win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x1, y1));
    win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM(x2, y2));
    ASSERT_TRUE(c->ZoneSelecting);
    ASSERT_TRUE(c->ZoneDrawn);
    win::RECT confined{};
    win::GetClipCursor(&confined);
    ASSERT_LT(confined.right - confined.left, screen.right - screen.left);
    win::SendMessageA(h, win::CM_DEACTIVATE, 0, 0);
    // Still selecting, the button let go below would open the zone menu and wait on it.
    ASSERT_FALSE(c->ZoneSelecting);
    EXPECT_FALSE(c->ZoneDrawn);
    win::RECT freed{};
    win::GetClipCursor(&freed);
    EXPECT_EQ(freed.left, screen.left);
    EXPECT_EQ(freed.top, screen.top);
    EXPECT_EQ(freed.right, screen.right);
    EXPECT_EQ(freed.bottom, screen.bottom);
    const plat::test::Image shot = plat::test::screenshot(h, false);
    int stray = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x : {x1, x2}) stray += plat::test::pixel(shot, x, y) != plat::test::pixel(base, x, y);
    EXPECT_EQ(stray, 0);
    const int first = c->GetFirstVisibleBar();
    win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x2, y2));
    EXPECT_FALSE(c->ZoneSelecting);
    EXPECT_EQ(c->GetFirstVisibleBar(), first);
}

// A pane border being dragged keeps one line at the pointer across a redraw of the chart (a
// pushed quote): no ghost line where the pointer was before the redraw.
TEST_F(TechMouse, ABorderBeingDraggedKeepsOneLineAcrossARedraw) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    const uint32_t savedColour = SystemColorTable[15];
    SystemColorTable[15] = 0xFFFFFF;
    c->Redraw();
    const plat::test::Image base = plat::test::screenshot(c->Handle(), false);
    const win::HWND h = c->Handle();
    const int x = c->SlotCentre(c->GetFirstVisibleBar() + 5);
    const int border = c->PaneRects[0].bottom - 1;
    const int y1 = border - 20, y2 = border - 40;
    win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x, border));
    ASSERT_NE(c->BorderDrag, 0);
    win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM(x, y1));
    c->Redraw();
    win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM(x, y2));
    const plat::test::Image shot = plat::test::screenshot(h, false);
    const int left = c->PlotRect.left + c->LeftAxisColumn() + 2, right = c->PlotRect.right - c->RightAxisColumn() - 2;
    int atPointer = 0, ghost = 0;
    for (int px = left; px < right; ++px) {
        atPointer += plat::test::pixel(shot, px, y2) != plat::test::pixel(base, px, y2);
        ghost += plat::test::pixel(shot, px, y1) != plat::test::pixel(base, px, y1);
    }
    EXPECT_EQ(atPointer, right - left);
    EXPECT_EQ(ghost, 0);
    win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x, y2));
    EXPECT_EQ(c->BorderDrag, 0);
    EXPECT_NEAR(c->PaneRects[0].bottom, y2 + 1, 1);
    SystemColorTable[15] = savedColour;
}

// A two-point line being placed stays on the chart through a repaint while the mouse rests,
// and the next move leaves no ghost of it where it was.
TEST_F(TechMouse, ALineBeingPlacedSurvivesARepaint) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    c->PaintChart(true);
    const plat::test::Image base = plat::test::screenshot(c->Handle(), false);
    const win::HWND h = c->Handle();
    main->toolBox = true;
    main->lineTool = 2;  // 两点线段
    const int first = c->GetFirstVisibleBar();
    const int x1 = c->SlotCentre(first + 5), y1 = c->PaneRects[0].top + 150;
    const int x2 = c->SlotCentre(first + 45), y2 = c->PaneRects[0].top + 150;  // level: one row
    const int x3 = c->SlotCentre(first + 45), y3 = c->PaneRects[0].top + 60;
    win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x1, y1));
    win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x1, y1));
    win::SendMessageA(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(x2, y2));
    ASSERT_EQ(c->LineEditState, 1);
    auto changedOnRow = [&](const plat::test::Image& img) {
        int n = 0;
        for (int x = x1 + 10; x < x2 - 10; ++x) n += plat::test::pixel(img, x, y1) != plat::test::pixel(base, x, y1);
        return n;
    };
    const int span = x2 - 10 - (x1 + 10);
    EXPECT_EQ(changedOnRow(plat::test::screenshot(h, false)), span);
    c->PaintChart(true);  // a pushed quote while the mouse rests
    EXPECT_EQ(changedOnRow(plat::test::screenshot(h, false)), span);
    win::SendMessageA(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(x3, y3));
    EXPECT_LT(changedOnRow(plat::test::screenshot(h, false)), 8);  // only where the new band crosses
    main->lineTool = -1;
}

TEST_F(TechMouse, ClicksSelectPanesOffTheMainPane) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    const win::HWND h = c->Handle();
    auto click = [h](int x, int y) {
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x, y));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x, y));
    };
    c->SelectedPane = 0;
    const int x = c->SlotCentre(c->GetFirstVisibleBar() + 3);
    click(x, c->PaneRects[1].top + 40);
    EXPECT_EQ(c->SelectedPane, 1u);
    click(x, c->PaneRects[0].top + 60);  // the main pane never changes it
    EXPECT_EQ(c->SelectedPane, 1u);
    click(x, c->PaneRects[2].top + 40);
    EXPECT_EQ(c->SelectedPane, 2u);
}

TEST_F(TechMouse, ToolsPlaceATwoPointLineAndATextAndTheEraserDeletes) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    const win::HWND h = c->Handle();
    auto click = [h](int x, int y) {
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x, y));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x, y));
    };
    auto move = [h](int x, int y) { win::SendMessageA(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(x, y)); };
    main->toolBox = true;
    main->lineTool = 2;  // 两点线段: two presses
    const int first = c->GetFirstVisibleBar();
    const int x1 = c->SlotCentre(first + 5), x2 = c->SlotCentre(first + 25);
    const int y1 = c->PaneRects[0].top + 150, y2 = c->PaneRects[0].top + 60;
    click(x1, y1);
    move((x1 + x2) / 2, (y1 + y2) / 2);
    move(x2, y2);
    click(x2, y2);
    ASSERT_EQ(c->LineCount, 1u);
    EXPECT_EQ(c->Lines[0]->m_type, 2);
    EXPECT_EQ(c->Lines[0]->m_anchors[0].time, c->TimeAxis[first + 5]);
    EXPECT_EQ(c->Lines[0]->m_anchors[1].time, c->TimeAxis[first + 25]);
    EXPECT_EQ(c->LineEditState, 0);
    std::ifstream saved(world->tree.host("user/linerec.dat"), std::ios::binary);
    EXPECT_TRUE(saved.good());
    // A text figure keeps its dialog's text; a cancelled one is not made.
    for (bool ok : {false, true}) {
        main->lineTool = 15;
        static bool answer;
        answer = ok;
        trendhooks::SetTextDialog([](TLine* line) {
            if (answer) line->SetText("压力位");
            return answer;
        });
        click(c->SlotCentre(first + 30), c->PaneRects[0].top + 40);
        trendhooks::SetTextDialog(nullptr);
        EXPECT_EQ(c->LineCount, ok ? 2u : 1u) << c->LineEditState << " " << c->LineTool << " " << c->CurrentLine;
    }
    ASSERT_EQ(c->LineCount, 2u);
    EXPECT_STREQ(c->Lines[1]->m_text, "压力位");
    // The eraser: a press on the segment deletes it and releases the tool.
    main->lineTool = 18;
    c->Recalculate();
    c->PaintChart(true);
    const int released = main->toolButtonsReleased;
    click((x1 + x2) / 2, (y1 + y2) / 2);
    EXPECT_EQ(c->LineCount, 1u);
    EXPECT_EQ(c->Lines[0]->m_type, 15);
    EXPECT_EQ(main->lineTool, -1);
    EXPECT_EQ(main->toolButtonsReleased, released + 1);
    main->toolBox = false;
}

// The drawn line's menu, which a right click over a line opens: 删除画线 takes that line off the
// chart and out of the user's line file; 全部删除 asks first, keeps every line on 否 and takes
// them all away on 是. Where a line went, the chart looks as it did before it was drawn.
TEST_F(TechMouse, TheLineMenuDeletesTheLineUnderThePointerOrAllAfterAsking) {
    plat::test::useScriptedMessageBoxes();
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    const win::HWND h = c->Handle();
    auto shot = [&] {
        win::RedrawWindow(h, nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_UPDATENOW);
        plat::test::pumpUntilIdle();
        return plat::test::screenshot(h, false);
    };
    auto alike = [](const plat::test::Image& a, const plat::test::Image& b, const win::RECT& r) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (a.at(x, y) != b.at(x, y)) return false;
        return true;
    };
    const plat::test::Image bare = shot();
    ASSERT_GT(bare.width, 0);
    // Two segments placed with the 两点线段 tool, far apart.
    auto place = [&](int x1, int y1, int x2, int y2) {
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x1, y1));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x1, y1));
        win::SendMessageA(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(x2, y2));
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x2, y2));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x2, y2));
    };
    main->toolBox = true;
    const int first = c->GetFirstVisibleBar(), top = c->PaneRects[0].top;
    const int ax1 = c->SlotCentre(first + 3), ax2 = c->SlotCentre(first + 15);
    const int bx1 = c->SlotCentre(first + 30), bx2 = c->SlotCentre(first + 45);
    main->lineTool = 2;
    place(ax1, top + 40, ax2, top + 40);
    main->lineTool = 2;
    place(bx1, top + 120, bx2, top + 120);
    main->lineTool = -1;
    main->toolBox = false;
    ASSERT_EQ(c->LineCount, 2u);
    const uint32_t aTime = c->Lines[0]->m_anchors[0].time;
    const win::RECT aBox{ax1 - 2, top + 36, ax2 + 3, top + 45}, bBox{bx1 - 2, top + 116, bx2 + 3, top + 125};
    const plat::test::Image both = shot();
    ASSERT_FALSE(alike(bare, both, aBox));
    ASSERT_FALSE(alike(bare, both, bBox));
    auto fileRecords = [&] {
        std::ifstream in(world->tree.host("user/linerec.dat"), std::ios::binary);
        uint32_t count = 0;
        char head[4] = {};
        in.read(head, 4);
        in.read(reinterpret_cast<char*>(&count), 4);
        return in ? count : 0xFFFFFFFFu;
    };
    ASSERT_EQ(fileRecords(), 2u);
    // A right click over the second segment; the menu's first item.
    std::string offered;
    auto rightClick = [&](int x, int y, int item) {
        plat::test::PopupMenuAnswer answer([&](win::HMENU m) {
            offered.clear();
            char text[64] = {};
            for (int i = 0; i < win::GetMenuItemCount(m); ++i) {
                win::GetMenuStringA(m, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
                offered += std::string(offered.empty() ? "" : "|") + text;
            }
            return item;
        });
        plat::test::click(h, x, y, plat::test::MouseButton::Right);
        plat::test::pumpUntilIdle();
        return answer.answered();
    };
    ASSERT_EQ(rightClick((bx1 + bx2) / 2, top + 120, 0), 1);
    EXPECT_EQ(offered, "删除画线(&E)|全部删除(&A)|画线属性(&P)");
    ASSERT_EQ(c->LineCount, 1u);
    EXPECT_EQ(c->Lines[0]->m_anchors[0].time, aTime);
    EXPECT_EQ(c->CurrentLine, 1u);
    EXPECT_EQ(c->LineEditState, 0);
    EXPECT_EQ(fileRecords(), 1u);
    const plat::test::Image one = shot();
    EXPECT_TRUE(alike(bare, one, bBox));
    EXPECT_FALSE(alike(bare, one, aBox));
    // 全部删除 over the first: 否 keeps it, 是 takes it.
    plat::test::expectMessageBox({"删除该品种当前周期上的所有自画线吗", "确认", win::MB_ICONQUESTION, win::MB_ICONMASK}, win::IDNO);
    ASSERT_EQ(rightClick((ax1 + ax2) / 2, top + 40, 1), 1);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(c->LineCount, 1u);
    EXPECT_EQ(fileRecords(), 1u);
    plat::test::expectMessageBox({"删除该品种当前周期上的所有自画线吗", "确认"}, win::IDYES);
    ASSERT_EQ(rightClick((ax1 + ax2) / 2, top + 40, 1), 1);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(c->LineCount, 0u);
    EXPECT_EQ(c->CurrentLine, 0u);
    EXPECT_EQ(fileRecords(), 0u);
    const plat::test::Image none = shot();
    EXPECT_TRUE(alike(bare, none, aBox));
    EXPECT_TRUE(alike(bare, none, bBox));
}

TEST_F(TechMouse, RegressionToolsOnlyOnTheMainPaneWithoutOverlaysAndThe129thLine) {
    plat::test::useScriptedMessageBoxes();
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    const win::HWND h = c->Handle();
    auto click = [h](int x, int y) {
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x, y));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x, y));
    };
    main->toolBox = true;
    const int x = c->SlotCentre(c->GetFirstVisibleBar() + 8);
    const struct {
        int tool;
        bool overlay;
        int pane;
        const char* text;
    } refused[] = {
        {13, false, 1, "只能在主图上绘制"},
        {14, false, 2, "只能在主图上绘制"},
        {13, true, 0, "非商品叠加状态下"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.tool);
        if (r.overlay) c->AddOverlay(world->futures2(), false, true);
        main->lineTool = r.tool;
        plat::test::expectMessageBox({r.text, "提示"}, win::IDOK);
        click(x, c->PaneRects[r.pane].top + 40);
        EXPECT_EQ(c->LineCount, 0u);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    }
    c->RemoveOverlays();
    c->Recalculate();
    // With 128 lines a press with a tool acts as one without: no 129th line.
    for (int i = 0; i < 128; ++i) {
        TLine* l = CreateLineObject(24);
        l->m_state = 1;
        l->m_anchors[0].time = c->TimeAxis[0];
        l->m_anchors[0].price = 1.0f;
        c->Lines[c->LineCount++] = l;
    }
    main->lineTool = 2;
    click(x, c->PaneRects[0].top + 60);
    click(x + 40, c->PaneRects[0].top + 90);
    EXPECT_EQ(c->LineCount, 128u);
    main->toolBox = false;
}

TEST_F(TechMouse, TheTimeAxisDragPinsTheFirstSlotThenScrollsAndComesBack) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    const win::HWND h = c->Handle();
    const double step = c->BarPitch();
    const int a = c->AxisCount - static_cast<int>(std::floor(c->PlotWidth() * 0.93 / step));
    ASSERT_GT(a, 20);
    ASSERT_EQ(c->FirstBar, -1);
    const int y = c->PlotRect.bottom - 8, x0 = c->SlotCentre(c->GetFirstVisibleBar() + 20);
    auto move = [&](double bars) {
        win::SendMessageA(h, win::WM_MOUSEMOVE, win::MK_LBUTTON,
                          win::MAKELPARAM(x0 + static_cast<int>(std::lround(bars * step)), y));
    };
    win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x0, y));
    ASSERT_TRUE(c->AxisDrag);
    move(3.2);  // the first move pins the automatic first slot
    EXPECT_EQ(c->FirstBar, a);
    move(8.2);  // five more bars into history
    EXPECT_EQ(c->FirstBar, a - 5);
    move(-30);  // back past the automatic slot: following the newest bar again
    EXPECT_EQ(c->FirstBar, -1);
    win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x0, y));
    EXPECT_FALSE(c->AxisDrag);
}

}  // namespace

namespace {

// A segment dragged by one anchor carries its linked line along; a link that names no other
// line of the table (none, itself, past the end) is ignored.
TEST_F(TechMouse, ALinkedLineFollowsOnlyAValidLink) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    const win::HWND h = c->Handle();
    auto press = [h](int x, int y) {
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x, y));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x, y));
    };
    auto move = [h](int x, int y) { win::SendMessageA(h, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(x, y)); };
    main->toolBox = true;
    const int first = c->GetFirstVisibleBar();
    const int top = c->PaneRects[0].top;
    for (int k = 0; k < 2; ++k) {
        main->lineTool = 2;
        press(c->SlotCentre(first + 5 + 30 * k), top + 150);
        move(c->SlotCentre(first + 20 + 30 * k), top + 80);
        press(c->SlotCentre(first + 20 + 30 * k), top + 80);
    }
    ASSERT_EQ(c->LineCount, 2u);
    main->lineTool = -1;
    struct Case {
        int32_t link;
        bool follows;
    };
    int step = -6;
    for (const Case& k : {Case{1, false}, Case{2, false}, Case{99, false}, Case{-7, false}, Case{0, true}}) {
        SCOPED_TRACE(k.link);
        c->PaintChart(true);
        TLine* moved = c->Lines[1];
        TLine* other = c->Lines[0];
        const uint32_t before[2] = {other->m_anchors[0].time, other->m_anchors[1].time};
        moved->m_points[2].x = k.link;
        EXPECT_EQ(c->LinkedLineOf(1), k.follows ? 0 : -1);
        // Its second anchor taken 6 bars further (back and forth) and placed there.
        const int x = moved->m_anchors[1].x, y = moved->m_anchors[1].y;
        step = -step;
        win::SendMessageA(h, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x, y));
        win::SendMessageA(h, win::WM_LBUTTONUP, 0, win::MAKELPARAM(x, y));
        ASSERT_EQ(c->LineEditState, 2);
        const int x2 = x + step * static_cast<int>(c->BarPitch());
        move(x2, y - 10);
        if (k.follows) {
            EXPECT_EQ(other->m_anchors[0].time, moved->m_anchors[0].time);
            EXPECT_EQ(other->m_anchors[1].x, moved->m_anchors[1].x);
        } else {
            EXPECT_EQ(other->m_anchors[0].time, before[0]);
            EXPECT_EQ(other->m_anchors[1].time, before[1]);
        }
        press(x2, y - 10);
        EXPECT_EQ(c->LineEditState, 0);
        EXPECT_EQ(c->LineCount, 2u);
        if (k.follows) {
            EXPECT_EQ(other->m_anchors[0].time, moved->m_anchors[0].time);
            EXPECT_EQ(other->m_anchors[1].time, moved->m_anchors[1].time);
            EXPECT_NE(other->m_anchors[1].time, before[1]);
        }
    }
    main->toolBox = false;
}

}  // namespace
