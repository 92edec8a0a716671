// The boards' scroll-bar hook: a held thumb is navigation, its release posts one update.
#include "views/reportscroll.h"

#include <gtest/gtest.h>

#include <vector>

#include "views/reportmodel.h"

namespace {

// Runs the hook against two bare windows, a bar and a main window. Messages sent to the bar go
// through the hook to BarProc, which records them here, so the test sees both the change in
// NavigationInProgress and what still reaches the bar. The update is posted, so it waits in the
// main window's queue until Updates takes it.
std::vector<win::UINT> g_barMessages;

win::LRESULT BarProc(win::HWND, win::UINT m, win::WPARAM, win::LPARAM) {
    g_barMessages.push_back(m);
    // Nonzero lets window creation go on, and 7 coming back from SendMessageA shows that the hook
    // hands on the bar's own result.
    return 7;
}
win::LRESULT MainProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) { return win::DefWindowProcA(h, m, w, l); }

class ReportScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        win::WNDCLASSA bar{};
        bar.lpfnWndProc = BarProc;
        bar.lpszClassName = "ReportScrollBar";
        win::RegisterClassA(&bar);
        win::WNDCLASSA mainClass{};
        mainClass.lpfnWndProc = MainProc;
        mainClass.lpszClassName = "ReportScrollMain";
        win::RegisterClassA(&mainClass);
        main = win::CreateWindowExA(0, "ReportScrollMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        scroll = win::CreateWindowExA(0, "ReportScrollBar", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // Creating the bar already sends it messages; drop them so that the test's exact list
        // holds.
        g_barMessages.clear();
    }
    void TearDown() override {
        // The test unhooks too; this covers a failed ASSERT that left it early.
        UnhookBoardScrollBar(scroll);
        win::DestroyWindow(scroll);
        win::DestroyWindow(main);
        win::UnregisterClassA("ReportScrollBar", nullptr);
        win::UnregisterClassA("ReportScrollMain", nullptr);
        NavigationInProgress = 0;
    }
    // Removes what it counts, so each call tells only the updates posted since the last.
    int Updates() {
        int n = 0;
        win::MSG msg{};
        while (win::PeekMessageA(&msg, main, UM_UPDATE_SUBSCRIPTION, UM_UPDATE_SUBSCRIPTION, win::PM_REMOVE)) ++n;
        return n;
    }
    win::HWND main{}, scroll{};
};

TEST_F(ReportScrollTest, HeldThumbIsNavigationAndItsReleasePostsOnce) {
    ASSERT_TRUE(HookBoardScrollBar(scroll, main));
    // A second hook of the same bar is refused and adds no entry.
    EXPECT_FALSE(HookBoardScrollBar(scroll, main));
    EXPECT_EQ(HookedScrollBarCount(), 1);
    EXPECT_EQ(win::SendMessageA(scroll, win::WM_LBUTTONDOWN, 0, 0), 7);
    EXPECT_EQ(NavigationInProgress, 1);
    // Capture taken by the bar itself: still held.
    win::SendMessageA(scroll, win::WM_CAPTURECHANGED, 0, reinterpret_cast<win::LPARAM>(scroll));
    EXPECT_EQ(NavigationInProgress, 1);
    EXPECT_EQ(Updates(), 0);
    // No window takes the capture (lParam 0), so the hold ends.
    win::SendMessageA(scroll, win::WM_CAPTURECHANGED, 0, 0);
    EXPECT_EQ(NavigationInProgress, 0);
    EXPECT_EQ(Updates(), 1);
    EXPECT_EQ(g_barMessages, (std::vector<win::UINT>{win::WM_LBUTTONDOWN, win::WM_CAPTURECHANGED, win::WM_CAPTURECHANGED}));
    UnhookBoardScrollBar(scroll);
    EXPECT_EQ(HookedScrollBarCount(), 0);
    win::SendMessageA(scroll, win::WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(NavigationInProgress, 0);  // the bar's own procedure again
    EXPECT_EQ(ScrollBarHookProc(scroll, win::WM_PAINT, 0, 0), 0);  // no entry: 0
}

}  // namespace
