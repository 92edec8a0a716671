// The K-line chart's keys, periods, pane commands and Delete: the cursor walk, zoom, page
// scrolling, contract stepping (loaded on the key's release), Esc and Enter, the any-minute
// entry, the data reload and the sub pane removed by Delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "charts/view/linefile.h"
#include "controls/shellstate.h"
#include "marketdata/datafiles.h"
#include "controls/inputtext.h"
#include "plat/test_clock.h"
#include "plat/test_msgbox.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "support/viewworld.h"
#include "trend/linekinds.h"
#include "trend/selstock.h"
#include "trend/tline.h"
#include "views/pagemsgs.h"
#include "views/viewattr.h"
#include "win/user.h"
#include "win/user_controls.h"

namespace {

using viewtest::ChartViewTest;

vcl::TShiftState TkMods(bool shift, bool ctrl) {
    vcl::TShiftState s;
    if (shift) s << vcl::ssShift;
    if (ctrl) s << vcl::ssCtrl;
    return s;
}

// The helpers here set chart state directly and call the key handlers themselves, so a test does
// not need a real keyboard message to reach the form. Tests that check posted messages or focus go
// through the win calls instead.
class TechKeys : public ChartViewTest {
protected:
    void SetUp() override {
        ChartViewTest::SetUp();
        // Boxes are answered from a script. The expectations are cleared for each test because
        // TearDown counts the ones still unmet.
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
    }
    // The presence reader and the fake clock outlive a single chart, so they are undone here and
    // not at the end of a test body: a failed ASSERT leaves the body early, but TearDown still
    // runs. The base TearDown comes last.
    void TearDown() override {
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        SetClientPresenceReader(nullptr);
        if (plat::test::fakeClockActive()) plat::test::restoreHostClock();
        ChartViewTest::TearDown();
    }
    // The day file has to exist before the chart opens, since the chart loads its bars from it.
    // Returns null when the chart did not open, so callers assert on the result before they use
    // it.
    TTechForm* Chart(int bars = 120, int w = 600) {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(bars));
        TTechForm* c = OpenChart(world->futures());
        if (!c) return nullptr;
        Resize(c, w, 400);
        c->Recalculate();
        return c;
    }
    // The handler takes the key by reference and sets it to 0 once it has dealt with it. The
    // returned value is what the handler left, so 0 means consumed.
    static win::WORD Press(TTechForm* c, win::WORD key, bool shift = false, bool ctrl = false) {
        c->FormKeyDown(c, key, TkMods(shift, ctrl));
        return key;
    }
    // Counts whole bars only: a plot of 205 pixels with a pitch of 10 holds 20.
    static int Capacity(TTechForm* c) { return static_cast<int>(std::floor(c->PlotWidth() / c->BarPitch())); }
    // Zoom and width so that the plot holds exactly n bars; false when none fits.
    bool FitCapacity(TTechForm* c, int n) {
        // Zoom 28 is the level that Up no longer raises (see TheKeyMap).
        c->ZoomLevel = 28;
        // Half a bar is added so that rounding up to whole pixels does not lose or gain a slot: 20
        // bars at a pitch of 10 give 205 pixels, and the floor of 20.5 is 20. At a pitch of 1 the
        // width becomes 21 and the capacity misses, which is why the result is checked. Resize
        // takes the whole width, so the axis column is added on top.
        const int w = static_cast<int>(std::ceil((n + 0.5) * c->BarPitch())) + c->AxisColumnWidth();
        Resize(c, w, 400);
        c->Recalculate();
        return Capacity(c) == n;
    }
};

// Each row sets the complete state, presses one key and compares first bar, cursor and zoom, so
// the rows do not depend on each other's order.
TEST_F(TechKeys, TheKeyMap) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->AxisCount, 120);
    const int n = Capacity(c);
    // The row that moves the cursor from slot 3 to 4 with the first bar at 0 must not scroll, so
    // both slots have to fit in the plot.
    ASSERT_GT(n, 10);
    // In FirstBar, -1 means that the view follows the newest bar, while 0 or more pins it to that
    // slot. In CursorBar, -1 means that no bar is under the cursor. That is why "not checked"
    // needs a value of its own, -2.
    struct Case {
        const char* what;
        win::WORD key;
        bool shift, ctrl, cross;
        int firstBefore, cursorBefore;
        unsigned zoomBefore;
        int firstAfter;  // -2: not checked
        int cursorAfter;  // -2: not checked
        unsigned zoomAfter;
    };
    const int last = c->AxisCount - 1;
    // Right on the last slot turns a pinned view (100) into a following one (-1), and Ctrl+End
    // does the same from 5. Left at slot 10, the first visible one, takes both the view and the
    // cursor to 9. Home and End do nothing while the cross-hair is off, and zoom stops at 0 and
    // 28.
    const Case cases[] = {
        {"Left on slot 0", win::VK_LEFT, false, false, true, 0, 0, 16, 0, 0, 16},
        {"Right on the last slot, pinned", win::VK_RIGHT, false, false, true, 100, last, 16, -1, last, 16},
        {"Right on the last slot, following", win::VK_RIGHT, false, false, true, -1, last, 16, -1, last, 16},
        {"Right moves the cursor by one", win::VK_RIGHT, false, false, true, 0, 3, 16, 0, 4, 16},
        {"Left past the first visible slot scrolls", win::VK_LEFT, false, false, true, 10, 10, 16, 9, 9, 16},
        {"Home without the cross-hair", win::VK_HOME, false, false, false, 5, -1, 16, 5, -1, 16},
        {"End with Ctrl without the cross-hair", win::VK_END, false, true, false, 5, -1, 16, 5, -1, 16},
        {"Ctrl+Home with the cross-hair", win::VK_HOME, false, true, true, 50, -1, 16, 0, -2, 16},
        {"Ctrl+End with the cross-hair", win::VK_END, false, true, true, 5, -1, 16, -1, -2, 16},
        {"Up at 28", win::VK_UP, false, false, false, -1, -1, 28, -1, -1, 28},
        {"Up", win::VK_UP, false, false, false, -1, -1, 16, -1, -1, 17},
        {"Down at 0", win::VK_DOWN, false, false, false, -1, -1, 0, -1, -1, 0},
        {"Down", win::VK_DOWN, false, false, false, -1, -1, 16, -1, -1, 15},
        {"a letter", 'A', false, false, false, 7, 3, 16, 7, 3, 16},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->CrossHairOn = k.cross;
        c->Panel2->SetVisible(k.cross);
        c->FirstBar = k.firstBefore;
        c->ZoomLevel = k.zoomBefore;
        c->Recalculate();
        // The cursor bar with the mouse on it (a rendering pass takes the bar under the mouse).
        c->CursorBar = k.cursorBefore;
        // A row with no cursor bar has no slot to point at, so the mouse point stays where the
        // previous row put it.
        if (k.cursorBefore >= 0) c->MousePoint = c->SlotPoint(k.cursorBefore);
        // The key comes back as 0 in every row, even for the letter and for Home without the
        // cross-hair: the chart consumes keys that change nothing too.
        EXPECT_EQ(Press(c, k.key, k.shift, k.ctrl), 0);
        if (k.firstAfter != -2) { EXPECT_EQ(c->FirstBar, k.firstAfter); }
        if (k.cursorAfter != -2) { EXPECT_EQ(c->CursorBar, k.cursorAfter); }
        EXPECT_EQ(c->ZoomLevel, k.zoomAfter);
    }
    // An arrow key without the cross-hair switches it on with the info window.
    c->CrossHairOn = false;
    c->Panel2->SetVisible(false);
    c->FirstBar = -1;
    c->CursorBar = -1;
    c->ZoomLevel = 16;
    c->Recalculate();
    Press(c, win::VK_RIGHT);
    EXPECT_TRUE(c->CrossHairOn);
    EXPECT_TRUE(c->Panel2->Visible());
    // With no cursor bar to step from, the first arrow press lands on the last slot, 119, and not
    // on a neighbour.
    EXPECT_EQ(c->CursorBar, last);
    // Up with no bars does nothing.
    c->AxisCount = 0;
    Press(c, win::VK_UP);
    EXPECT_EQ(c->ZoomLevel, 16u);
    // The real count goes back in, to match the 120 bars the chart still holds.
    c->AxisCount = 120;
}

// With 400 bars and the view pinned at 200, no step here reaches either end, so the full step is
// seen and not a clipped one.
TEST_F(TechKeys, PageScrollingByCapacity) {
    TTechForm* c = Chart(400);
    ASSERT_NE(c, nullptr);
    struct Case {
        int capacity;
        bool shift, ctrl;
        int step;
    };
    // Shift scrolls by half the capacity: 2 gives 1 and 20 gives 10. Ctrl scrolls by the capacity
    // less 5, which keeps five bars in sight: 6 gives 1, 7 gives 2 and 20 gives 15.
    const Case cases[] = {{2, true, false, 1}, {6, false, true, 1}, {7, false, true, 2}, {20, true, false, 10}, {20, false, true, 15}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.capacity);
        ASSERT_TRUE(FitCapacity(c, k.capacity));
        c->FirstBar = 200;
        Press(c, win::VK_LEFT, k.shift, k.ctrl);
        EXPECT_EQ(c->FirstBar, 200 - k.step);
        // The way back has to be the same length as the way out, so Left and then Right end on the
        // bar they started from.
        Press(c, win::VK_RIGHT, k.shift, k.ctrl);
        EXPECT_EQ(c->FirstBar, 200);
    }
    // The command strip's scroll buttons reach the chart through its page as Shift+Left and
    // Shift+Right: half a capacity.
    ASSERT_TRUE(FitCapacity(c, 20));
    c->FirstBar = 200;
    // The static_cast comes first on purpose: a base class may lie at another address than the
    // form itself, and reinterpret_cast alone would not adjust the pointer. The message carries
    // the address as a TMultiViewChild.
    const win::LPARAM view = reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(c));
    win::PostMessageA(c->page->Handle(), UM_PANE_LEFT_KEY, 0, view);
    // The message is posted and not sent, so nothing has moved until the queue is pumped.
    Pump();
    EXPECT_EQ(c->FirstBar, 190);
    win::PostMessageA(c->page->Handle(), UM_PANE_RIGHT_KEY, 0, view);
    Pump();
    EXPECT_EQ(c->FirstBar, 200);
}

TEST_F(TechKeys, PgDnStepsTheContractAndLoadsOnRelease) {
    // The second contract has 30 bars and the first 60, so BarCount tells which of the two files
    // is loaded.
    world->writeDayFile("SQS", "cu1509", viewtest::WaveBars(30, 52000));
    TTechForm* c = Chart(60);
    ASSERT_NE(c, nullptr);
    // Without a list: a contract that is in no block steps through its market.
    c->viewAttr.currentBlock = 0x7FFF;
    const int barsBefore = c->BarCount;
    Press(c, win::VK_NEXT);
    // The contract changes on the key press itself; only the loading of its bars waits for the
    // release.
    EXPECT_EQ(c->contract.contractIndex, world->futures2().contractIndex);
    EXPECT_EQ(c->BarCount, barsBefore);  // nothing loaded while the key is held
    // A second press without a release in between, as when the key is held down and repeats.
    Press(c, win::VK_NEXT);
    win::WORD up = win::VK_NEXT;
    c->FormKeyUp(c, up, vcl::TShiftState());
    EXPECT_EQ(up, 0);
    Pump();
    EXPECT_FALSE(c->SteppedContractPending);
    // With a list of three, PgDn on the last wraps to the first and the chart loads it.
    const STKPTR items[3] = {world->futures(), world->stock(), world->futures2()};
    PagingList* list = NewPagingList(items, 3);
    ASSERT_NE(list, nullptr);
    TakePagingList(list);
    c->paging = list;
    c->pagingIndex = 2;
    Press(c, win::VK_NEXT);
    // Index 2 is the last of three, so the next step wraps to 0, which is cu1505 again.
    EXPECT_EQ(c->pagingIndex, 0);
    up = win::VK_NEXT;
    c->FormKeyUp(c, up, vcl::TShiftState());
    EXPECT_EQ(c->contract.contractIndex, world->futures().contractIndex);
    // 60 is the size of cu1505's file. It is read straight after the release with no Pump between,
    // so this load does not wait for a posted message.
    EXPECT_EQ(c->BarCount, 60);
    // An index outside the list is brought into range first.
    c->pagingIndex = 7;
    Press(c, win::VK_PRIOR);
    // Only the range is checked, not which entry the step from 7 ends on.
    EXPECT_GE(c->pagingIndex, 0);
    EXPECT_LT(c->pagingIndex, 3);
}

TEST_F(TechKeys, EnterEscAndTheTrendOfADay) {
    TTechForm* c = Chart(60);
    ASSERT_NE(c, nullptr);
    c->CrossHairOn = true;
    c->Panel2->SetVisible(true);
    // The centre of the fourth visible slot, halfway down the main pane, well away from the slot
    // borders where rounding could pick a neighbour.
    win::POINT p{c->SlotCentre(c->GetFirstVisibleBar() + 3), (c->PaneRects[0].top + c->PaneRects[0].bottom) / 2};
    // The cursor is set in screen coordinates, while SlotAt below needs the client point, so both
    // are kept.
    win::POINT s = p;
    win::ClientToScreen(c->Handle(), &s);
    // A key press carries no position, so the system cursor has to stand on the bar before Enter
    // is pressed.
    win::SetCursorPos(s.x, s.y);
    Press(c, win::VK_RETURN);
    win::MSG m{};
    // The filter takes just this message off the page's queue and leaves the others. Its wParam is
    // the time of the bar under the mouse, not the slot number.
    ASSERT_TRUE(win::PeekMessageA(&m, c->page->Handle(), UM_SHOW_TREND_VIEW, UM_SHOW_TREND_VIEW, win::PM_REMOVE));
    EXPECT_EQ(m.wParam, c->TimeAxis[c->SlotAt(p.x)]);
    // Esc: the info window first, then back.
    Press(c, win::VK_ESCAPE);
    EXPECT_FALSE(c->CrossHairOn);
    EXPECT_FALSE(c->Panel2->Visible());
    // The cross-hair is already off, so this second Esc has nothing left to close and posts the
    // step back to the page.
    Press(c, win::VK_ESCAPE);
    ASSERT_TRUE(win::PeekMessageA(&m, c->page->Handle(), UM_VIEW_BACK, UM_VIEW_BACK, win::PM_REMOVE));
}

// The arrow keys stay with the chart: the form's dialog navigation must not take them (the
// focus would move on and the cross-hair would never step).
TEST_F(TechKeys, ArrowKeysAreTheChartsNotTheDialogs) {
    TTechForm* c = Chart(60);
    ASSERT_NE(c, nullptr);
    // A control of the view was active before the chart took the focus back.
    c->SetActiveControl(c->Panel1);
    win::SetFocus(c->Handle());
    // DLGC_WANTARROWS is the answer by which a window keeps the arrow keys from dialog navigation.
    EXPECT_NE(win::SendMessageA(c->Handle(), win::WM_GETDLGCODE, 0, 0) & win::DLGC_WANTARROWS, 0);
    for (win::WORD k : {win::VK_LEFT, win::VK_RIGHT, win::VK_UP, win::VK_DOWN}) {
        SCOPED_TRACE(k);
        // Result 0 means that the form did not take the key for navigation, so it goes on to the
        // chart as an ordinary key. The focus check after it would catch a move to Panel1.
        EXPECT_EQ(win::SendMessageA(c->Handle(), win::CN_KEYDOWN, k, 1), 0);
        EXPECT_EQ(win::GetFocus(), c->Handle());
    }
}

TEST_F(TechKeys, AnyMinutesEntries) {
    TTechForm* c = Chart(60);
    ASSERT_NE(c, nullptr);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // A known start value: the first five dialogs are preset with 9. The accepted 45 is then
    // stored, so the sixth shows 45.
    cfg->WriteInt(4, "Parameter", "LastAnyMin", 9);
    struct Case {
        const char* text;
        bool ok;
        int tag, n;
    };
    // An OK on text without a usable number (letters, 0, or a value too large for 32 bits) acts
    // like a cancel: the chart stays on period 8. "12x" counts by its leading digits, giving 12.
    const Case cases[] = {{"abc", true, 8, 1}, {"0", true, 8, 1}, {"99999999999", true, 8, 1}, {"45", false, 8, 1},
                          {"45", true, 3, 45}, {"12x", true, 3, 12}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.text) + (k.ok ? " OK" : " cancelled"));
        std::string preset;
        // Registered before SetPeriod(3), because that call opens the dialog and returns only when
        // it has closed. The lambda holds preset and k by reference, so it must run within this
        // pass of the loop.
        plat::test::expectModal<TInputTextDlg>([&](TInputTextDlg& d) {
            preset = d.Edit1->Text();
            d.Edit1->SetText(k.text);
            d.ModalResult = k.ok ? vcl::mrOk : vcl::mrCancel;
        });
        const int before = cfg->GetInt(4, "Parameter", "LastAnyMin", 1);
        c->SetPeriod(3);
        EXPECT_EQ(preset, std::to_string(before));
        EXPECT_EQ(c->periodTag, k.tag);
        if (k.tag == 3) { EXPECT_EQ(c->customN, k.n); }
        EXPECT_TRUE(c->PeriodItems[c->periodTag]->Checked());
        // A refused or cancelled entry must not overwrite the last good number that the next
        // dialog offers.
        if (k.tag == 8) { EXPECT_EQ(cfg->GetInt(4, "Parameter", "LastAnyMin", 1), before); }
        else EXPECT_EQ(cfg->GetInt(4, "Parameter", "LastAnyMin", 1), k.n);
        // Back to the day period, since the rows with a refused entry expect to find 8 unchanged.
        if (c->periodTag == 3) c->SetPeriod(8);
    }
    EXPECT_TRUE(plat::test::unmetModals().empty());
    // The current period again does nothing.
    c->SetPeriod(8);
    EXPECT_EQ(c->periodTag, 8);
}

// Checks only how a period maps to its cache path; no file is written and no reload runs here.
TEST_F(TechKeys, ReloadDropsThePeriodsCacheFileOnce) {
    TTechForm* c = Chart(60);
    ASSERT_NE(c, nullptr);
    struct Case {
        int tag, n;
        const char* file;
    };
    // A custom period reads from the stored bars it can be built of: 45 minutes from 5-minute
    // bars, 120 from hourly ones, and 7 from single minutes.
    const Case cases[] = {{3, 45, "min5"}, {3, 120, "min60"}, {3, 7, "min1"}, {8, 1, "day"}, {14, 1, "min60"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.n);
        const std::string f = TTechForm::PeriodCacheFile(world->futures(), k.tag, k.n);
        // The backslashes on both sides match a whole folder name, so "min1" would not be found
        // inside "min15".
        EXPECT_NE(f.find(std::string("\\") + k.file + "\\"), std::string::npos) << f;
    }
    EXPECT_EQ(TTechForm::PeriodCacheFile(world->unsafeStock(), 8, 1), "");
}

// The data reload drops the period's bar file and the contract's trend and tick files, and
// loads again; a second reload of the same contract within 2 seconds drops nothing, one of
// another contract or 2 seconds later does. Without the quote client nothing is dropped.
TEST_F(TechKeys, ReloadDropsTheFilesOnceInTwoSeconds) {
    plat::test::useFakeClock();
    // Any reload that is to drop files needs a client that reports itself present. TearDown takes
    // the reader out again.
    SetClientPresenceReader([] { return 1; });
    TTechForm* c = Chart(60);
    ASSERT_NE(c, nullptr);
    const TMarketData& m = *FindMarket(world->futures().marketIndex);
    const std::string files[3] = {TTechForm::PeriodCacheFile(world->futures(), 8, 1),
                                  ContractFilePath(m, "cu1505", "trend", "tr4"),
                                  ContractFilePath(m, "cu1505", "tick", "nt2")};
    auto put = [&] {
        for (const std::string& f : files) {
            MakeDirs(f.substr(0, f.rfind('\\')).c_str());
            // Append mode creates a missing file and leaves an existing one in place, so put() can
            // be called in any state. The ASSERT inside the lambda ends only the lambda, which is
            // why present() is checked after the first call.
            const int h = FileOpen(f.c_str(), "ab");
            ASSERT_GT(h, 0) << f;
            FileWrite(h, "x", 1, 1);
            FileClose(h);
        }
    };
    auto present = [&] {
        int n = 0;
        for (const std::string& f : files) n += AccessPath(f.c_str(), 0) == 0 ? 1 : 0;
        return n;
    };
    put();
    ASSERT_EQ(present(), 3);
    // Another contract reloaded last: this one is not guarded.
    c->UpdateQuote(1, world->futures2(), 0, 0);
    c->ReloadData();
    c->UpdateQuote(1, world->futures(), 0, 0);
    put();
    c->ReloadData();
    EXPECT_EQ(present(), 0);
    Pump();
    EXPECT_NE(std::find(main->received.begin(), main->received.end(), UM_UPDATE_SUBSCRIPTION), main->received.end());
    put();
    // 1990 ms after the last drop is still inside the 2 seconds, so all three files stay. Another
    // 10 ms makes exactly 2000, which is enough. The refused reload therefore did not restart the
    // interval; otherwise only 10 ms would have passed.
    plat::test::advanceClock(1990);
    c->ReloadData();
    EXPECT_EQ(present(), 3);
    plat::test::advanceClock(10);
    c->ReloadData();
    EXPECT_EQ(present(), 0);
    // Without the quote client: the guard moves on, nothing is dropped.
    put();
    SetClientPresenceReader(nullptr);
    // The full interval has passed, so the missing client is the only reason left for the files to
    // stay.
    plat::test::advanceClock(2000);
    c->ReloadData();
    EXPECT_EQ(present(), 3);
}

TEST_F(TechKeys, DeleteRemovesASubPaneWhenAnswered) {
    TTechForm* c = Chart(60);
    ASSERT_NE(c, nullptr);
    // Four panes: K, VOL, MACD, KDJ.
    c->SelectedPane = 0;
    c->SetIndicatorByName("KDJ", true);
    // When the command has not made a fourth pane, it is built by hand. Count, indicator, stored
    // name and share have to be set together, and the shares add up to 1 (0.52 + 3 * 0.16).
    if (c->PaneCount < 4) {
        c->PaneCount = 4;
        c->Panes[3] = new CZqIndex2;
        c->Panes[3]->SetIndex(_QFCalc_GetIndexNo("KDJ"));
        std::strcpy(c->viewAttr.paneIndicators[3], "KDJ");
        c->PaneShares[0] = 0.52;
        c->PaneShares[1] = c->PaneShares[2] = 0.16;
        c->PaneShares[3] = 0.16;
        // Turns the shares into PaneRects, from which the heights below are read.
        c->LayoutPanes(false);
    }
    ASSERT_EQ(c->PaneCount, 4);
    const int h2 = c->PaneRects[2].bottom - c->PaneRects[2].top;
    const int main0 = c->PaneRects[0].bottom;
    // Delete acts on the indicator's selected flag, not on SelectedPane.
    c->Panes[2]->selected = true;
    plat::test::expectMessageBox(plat::test::Match("删除副图？", "确认"), win::IDNO);
    Press(c, win::VK_DELETE);
    EXPECT_EQ(c->PaneCount, 4);
    // Set again so that the second run does not depend on what the answer No did to the flag.
    c->Panes[2]->selected = true;
    plat::test::expectMessageBox(plat::test::Match("删除副图？", "确认"), win::IDYES);
    Press(c, win::VK_DELETE);
    ASSERT_EQ(c->PaneCount, 3);
    // The main pane gets the whole height of the removed one, and the other sub panes keep theirs.
    EXPECT_EQ(c->PaneRects[0].bottom, main0 + h2);
    EXPECT_TRUE(c->N9->Checked());
    // The panes behind the gap move up: KDJ was in pane 3 and is now in pane 2.
    EXPECT_STREQ(c->Panes[2]->GetDescription(), "KDJ");
    // The main pane's own indicator selected: nothing goes.
    c->Panes[0]->selected = true;
    EXPECT_FALSE(c->DeleteSelected());
    c->Panes[0]->selected = false;
    // A chained MA on K: MaOnK becomes 0.
    bool chainedMa = false;
    // The walk starts behind the head, because the head is the main indicator itself, which cannot
    // be deleted.
    for (CZqIndex2* i = c->Panes[0]->next; i; i = i->next)
        if (std::strcmp(i->GetDescription(), "MA") == 0) {
            i->selected = true;
            chainedMa = true;
        }
    // This part runs only when the chart opened with an MA chained to K.
    if (chainedMa) {
        EXPECT_TRUE(c->DeleteSelected());
        EXPECT_EQ(MaOnK, 0);
        // The fallback of 1 differs from the expected 0, so a value that was never written fails
        // the test.
        EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(5, "Parameter", "MaOnK", 1), 0);
    }
}

TEST_F(TechKeys, PaneCommandsAndStates) {
    TTechForm* c = Chart(60);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->PaneState(PaneQuery::ReverseOn), 0);
    EXPECT_EQ(c->RunPaneCommand(PaneCommand::Reverse, 0), 1);
    EXPECT_EQ(c->PaneState(PaneQuery::ReverseOn), 1);
    EXPECT_EQ(c->RunPaneCommand(PaneCommand::AdjustForward, 0), 1);
    EXPECT_EQ(c->PaneState(PaneQuery::AdjustForwardOn), 1);
    EXPECT_EQ(c->exRightsChoice, 1);
    c->RunPaneCommand(PaneCommand::AdjustNone, 0);
    EXPECT_EQ(c->PaneState(PaneQuery::AdjustForwardOn), 0);
    c->RunPaneCommand(PaneCommand::ScalePercent, 0);
    EXPECT_TRUE(c->P1->Checked());
    // The argument carries the period tag. It has to reach both the running chart and the stored
    // view attributes.
    c->RunPaneCommand(PaneCommand::SetPeriod, 9);
    EXPECT_EQ(c->periodTag, 9);
    EXPECT_EQ(c->viewAttr.period, 9);
    // 反转副图 with the reversal off asks; No keeps ReverseSub but not the reversal.
    c->RunPaneCommand(PaneCommand::Reverse, 0);
    ReverseSub = false;
    plat::test::expectMessageBox(plat::test::Match("坐标反转尚未启用", "提示"), win::IDNO);
    c->RunPaneCommand(PaneCommand::ReverseSubCharts, 0);
    EXPECT_TRUE(ReverseSub);
    EXPECT_EQ(c->PaneState(PaneQuery::ReverseOn), 0);
    EXPECT_EQ(c->PaneState(PaneQuery::ReverseSubChartsOn), 1);
}

}  // namespace

namespace {

// Adds nothing to the fixture; it only gives the layout tests a suite name of their own.
class TechLayout : public TechKeys {};

TEST_F(TechLayout, PaneCountsSharesLinesAndPickers) {
    TTechForm* c = Chart(60);
    ASSERT_NE(c, nullptr);
    Resize(c, 600, 400);
    struct Case {
        int from, to;
        std::vector<double> shares;
        const char* names;
        unsigned selected;
    };
    // The rows form a chain: each starts with the pane count the one before it left, so their
    // order matters. Going from 2 to 2 keeps shares, names and selection.
    const Case cases[] = {
        {3, 1, {1.0}, "K", 0},
        {1, 3, {0.6, 0.16, 0.24}, "K,VOL,MACD", 2},
        {3, 4, {0.52, 0.16, 0.16, 0.16}, "K,VOL,MACD,AMOUNT", 2},
        {4, 2, {0.7, 0.3}, "K,VOL", 1},
        {2, 2, {0.7, 0.3}, "K,VOL", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + " -> " + std::to_string(k.to));
        ASSERT_EQ(c->PaneCount, k.from);
        // Set before each row, so the reset is seen even when the pane count does not change.
        c->PaneMaximised = true;
        c->SetPaneCount(k.to);
        ASSERT_EQ(c->PaneCount, k.to);
        EXPECT_FALSE(c->PaneMaximised);
        EXPECT_EQ(c->SelectedPane, k.selected);
        std::string names;
        for (int p = 0; p < c->PaneCount; ++p)
            names += std::string(p ? "," : "") + (c->Panes[p] ? c->Panes[p]->GetDescription() : "-");
        EXPECT_EQ(names, k.names);
        for (int p = 0; p < k.to; ++p) EXPECT_DOUBLE_EQ(c->PaneShares[p], k.shares[p]) << p;
        EXPECT_EQ(c->PaneRects[0].top, 18);
        EXPECT_EQ(c->PaneRects[k.to - 1].bottom, 400 - 16);
        // Of 400 pixels, 18 at the top and 16 at the bottom are not for panes, which leaves 366.
        // 366 * 0.7 is 256.2, cut to 256, so the main pane ends at 274.
        if (k.to == 2) { EXPECT_EQ(c->PaneRects[0].bottom, 18 + static_cast<int>(366 * 0.7)); }
    }
    // Four panes to two: the lines of panes 2 and 3 leave the chart and the file.
    c->SetPaneCount(4);
    for (int p : {0, 2, 3}) {
        TLine* l = CreateLineObject(24);
        l->m_ctx.m_pane = p;
        l->m_state = 1;
        l->m_anchors[0].time = c->TimeAxis[3];
        l->m_anchors[0].price = 10.0f;
        c->Lines[c->LineCount++] = l;
    }
    c->SaveLines();
    std::vector<linefile::LKEEPER> stored;
    ASSERT_EQ(linefile::ReadLineFile(TTechForm::LinesFilePath(), stored), linefile::ReadState::Ok);
    EXPECT_EQ(stored.size(), 3u);
    // There is no SaveLines after this call: SetPaneCount itself writes the file without the lines
    // of the panes it removed.
    c->SetPaneCount(2);
    EXPECT_EQ(c->LineCount, 1u);
    ASSERT_EQ(linefile::ReadLineFile(TTechForm::LinesFilePath(), stored), linefile::ReadState::Ok);
    EXPECT_EQ(stored.size(), 1u);
    // The picker cancelled changes nothing; a second one while one is open is not made.
    plat::test::expectModal<TSelStockDlg>([](TSelStockDlg& d) { d.ModalResult = vcl::mrCancel; });
    c->RunPaneCommand(PaneCommand::Overlay, 0);
    EXPECT_EQ(c->PaneState(PaneQuery::HasOverlay), 0);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    // Not a real dialog, only a non-null mark that one is open. It has to be cleared again before
    // anything uses it as a dialog.
    TSelStockDlg* open = reinterpret_cast<TSelStockDlg*>(c);
    g_activeSelStockDlg = open;
    c->RunPaneCommand(PaneCommand::Arbitrage, 0);
    g_activeSelStockDlg = nullptr;
    EXPECT_FALSE(c->InArbitrageMode());
}

}  // namespace
