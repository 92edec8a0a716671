// The placeholder of an empty contract box: while the box is empty its erase and paint are
// the placeholder's and never reach the box's own procedure; once it holds a code they do.
#include <gtest/gtest.h>

#include <vector>

#include "plat/test_env.h"
#include "trade/window/contractbox.h"
#include "win/winapi.h"

namespace {

static auto* const kCbEnv = plat::test::installEnv();

std::vector<win::UINT> g_seen;

win::LRESULT BoxProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == win::WM_ERASEBKGND || m == win::WM_PAINT || m == win::WM_SETTEXT) g_seen.push_back(m);
    if (m == win::WM_ERASEBKGND) return 7;
    return win::DefWindowProcA(h, m, w, l);
}

int Seen(win::UINT m) {
    int n = 0;
    for (win::UINT x : g_seen) n += x == m;
    return n;
}

TEST(ContractBox, PlaceholderWhileEmpty) {
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = &BoxProc;
    wc.lpszClassName = "ZqContractBoxTest";
    win::RegisterClassA(&wc);
    for (bool first : {true, false}) {
        win::HWND edit =
            win::CreateWindowExA(0, "ZqContractBoxTest", "", win::WS_POPUP, 0, 0, 120, 24, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(first ? tradewindow::InstallContractEditProc1001(edit) : tradewindow::InstallContractEditProc1(edit));
        g_seen.clear();
        win::HDC dc = win::GetDC(edit);
        EXPECT_EQ(win::SendMessageA(edit, win::WM_ERASEBKGND, reinterpret_cast<win::WPARAM>(dc), 0), 1);
        EXPECT_EQ(win::SendMessageA(edit, win::WM_PAINT, 0, 0), 0);
        EXPECT_EQ(Seen(win::WM_ERASEBKGND) + Seen(win::WM_PAINT), 0);
        // A code: the box's own procedure erases.
        win::SetWindowTextA(edit, "cu1707");
        EXPECT_EQ(win::SendMessageA(edit, win::WM_ERASEBKGND, reinterpret_cast<win::WPARAM>(dc), 0), 7);
        EXPECT_EQ(Seen(win::WM_ERASEBKGND), 1);
        // Emptied: the placeholder again, at once (its own erase, not the box's).
        win::SetWindowTextA(edit, "");
        EXPECT_EQ(Seen(win::WM_SETTEXT), 2);
        EXPECT_EQ(Seen(win::WM_ERASEBKGND), 1);
        EXPECT_EQ(win::SendMessageA(edit, win::WM_ERASEBKGND, reinterpret_cast<win::WPARAM>(dc), 0), 1);
        win::ReleaseDC(edit, dc);
        win::DestroyWindow(edit);
    }
}

}  // namespace
