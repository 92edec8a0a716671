// Menu messages to the owner: owner-drawn items measured and drawn with their states,
// WM_MENUCHAR for letters no item takes, WM_ENTERIDLE while a menu or a message box waits,
// the window menu by Alt+Space, right-justified and owner-drawn bar items.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_windows.h"
#include "win/user.h"

using namespace win;

namespace {

// Calling installEnv() from a namespace-scope initialiser ties the environment to program start-up
// instead of to a fixture. No test reads the pointer, which is why it is marked maybe_unused.
[[maybe_unused]] auto* const kMenuOwnerTestEnv = plat::test::installEnv();

// Traffic in both directions between a test and its owner window. MenuOwnerProc appends what it
// receives, and the test reads it once the menu has closed; onIdle and menuChar are filled
// beforehand, because TrackPopupMenu does not return while the menu is open.
struct OwnerLog {
    std::vector<std::string> log;
    std::vector<RECT> drawRects;  // rcItem of each WM_DRAWITEM
    std::vector<std::function<void()>> onIdle;  // one step per WM_ENTERIDLE
    // Index of the next onIdle entry. It has already moved on when a step runs, and idle messages
    // beyond the last step are only recorded. Reusing the log takes both onIdle.clear() and
    // idleStep = 0, or the new steps would be passed over.
    size_t idleStep = 0;
    // wParam of each WM_ENTERIDLE (MSGF_MENU or MSGF_DIALOGBOX); idleWindows takes the lParam of
    // the same message, the handle of the waiting menu or box.
    std::vector<WPARAM> idleKinds;
    std::vector<LPARAM> idleWindows;
    std::function<LRESULT(WPARAM, LPARAM)> menuChar;
    std::vector<WPARAM> menuCharW;
    std::vector<WPARAM> sysCommands;
    bool closed = false;
    // Width and height that WM_MEASUREITEM answers, one row per itemData value. The row {50, 0}
    // serves the owner-drawn bar item, where only the width is checked.
    int sizes[4][2] = {{80, 20}, {60, 24}, {100, 18}, {50, 0}};
};
// The window procedure reaches the running fixture through this pointer. While it is null,
// messages go straight to DefWindowProcA.
OwnerLog* g_ol = nullptr;

LRESULT CALLBACK MenuOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    OwnerLog* L = g_ol;
    if (!L) return DefWindowProcA(h, m, w, l);
    switch (m) {
        case WM_MEASUREITEM: {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
            L->log.push_back("measure " + std::to_string(mis->itemID));
            // itemData is the row in sizes. A value of 4 or more leaves the structure's width and
            // height as they came in.
            const size_t k = static_cast<size_t>(mis->itemData);
            if (mis->CtlType == ODT_MENU && k < 4) {
                mis->itemWidth = static_cast<UINT>(L->sizes[k][0]);
                mis->itemHeight = static_cast<UINT>(L->sizes[k][1]);
            }
            return TRUE;
        }
        case WM_DRAWITEM: {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            std::string e = "draw " + std::to_string(dis->itemID);
            // Compared for equality, so an action with several bits set is logged as " other" and
            // would fail a comparison with the expected text.
            e += dis->itemAction == ODA_SELECT ? " select" : dis->itemAction == ODA_DRAWENTIRE ? " entire" : " other";
            if (dis->itemState & ODS_SELECTED) e += " +sel";
            if (dis->itemState & ODS_GRAYED) e += " +gray";
            if (dis->itemState & ODS_CHECKED) e += " +check";
            if (dis->itemState & ODS_DEFAULT) e += " +default";
            if (dis->itemState & ODS_HOTLIGHT) e += " +hot";
            L->log.push_back(e);
            L->drawRects.push_back(dis->rcItem);
            HBRUSH b = CreateSolidBrush((dis->itemState & ODS_SELECTED) ? RGB(0, 0, 160) : RGB(230, 230, 200));
            FillRect(dis->hDC, &dis->rcItem, b);
            DeleteObject(b);
            return TRUE;
        }
        // wParam is nonzero for a menu tracked as a popup and zero for one opened from the bar.
        // The window menu opened by Alt+Space is expected to count as a popup.
        case WM_ENTERMENULOOP: L->log.push_back(w ? "entermenuloop popup" : "entermenuloop bar"); return 0;
        case WM_INITMENU: L->log.push_back("initmenu"); return 0;
        // The high word of lParam tells the window menu from an ordinary popup.
        case WM_INITMENUPOPUP: L->log.push_back(HIWORD(l) ? "initmenupopup system" : "initmenupopup"); return 0;
        case WM_EXITMENULOOP: L->log.push_back("exitmenuloop"); return 0;
        case WM_ENTERIDLE:
            L->idleKinds.push_back(w);
            L->idleWindows.push_back(l);
            // The step runs inside the menu's or box's wait, so keys it queues are read as soon as
            // this message returns.
            if (L->idleStep < L->onIdle.size()) L->onIdle[L->idleStep++]();
            return 0;
        case WM_MENUCHAR:
            L->menuCharW.push_back(w);
            // Without a menuChar function the letter is ignored and the menu stays open.
            return L->menuChar ? L->menuChar(w, l) : MNC_IGNORE;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are used by the system itself and must be masked off
            // before comparing with an SC_ constant. The message then goes on to DefWindowProcA,
            // which has to carry the command out: opening the window menu, minimising, or sending
            // WM_CLOSE.
            L->sysCommands.push_back(w & 0xFFF0);
            break;
        // Returning 0 without the default handling keeps the window alive, so the cases after a
        // Close still have their owner.
        case WM_CLOSE: L->closed = true; return 0;
        default: break;
    }
    return DefWindowProcA(h, m, w, l);
}

class MenuOwner : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetInput();
        plat::test::registerTestClass("MenuOwnerWindow", MenuOwnerProc, CS_DBLCLKS);
        // Set before the window is created, so that MenuOwnerProc records from the first message
        // on.
        g_ol = &ol;
        owner = CreateWindowExA(0, "MenuOwnerWindow", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 420, 300,
                                nullptr, nullptr, nullptr, nullptr);
        made.push_back(owner);
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        // Cleared before the windows go, so that messages sent during destruction are no longer
        // logged.
        g_ol = nullptr;
        plat::test::destroyWindows(made);
    }
    // For an MF_OWNERDRAW item the text parameter of AppendMenuA is not a string but the itemData
    // value, which comes back in WM_MEASUREITEM. Here it picks the row of sizes.
    static void ownerDrawn(HMENU m, UINT id, UINT flags, ULONG_PTR data) {
        AppendMenuA(m, MF_OWNERDRAW | flags, id, reinterpret_cast<LPCSTR>(data));
    }
    // One key per WM_ENTERIDLE: each is handled, and painted, before the next one comes.
    void keysWhenIdle(std::vector<UINT> vks) {
        // vk is captured by value because the step runs long after this loop has ended.
        for (UINT vk : vks) ol.onIdle.push_back([vk] { plat::test::key(vk); });
    }
    OwnerLog ol;
    HWND owner = nullptr;
    std::vector<HWND> made;
};

TEST_F(MenuOwner, OwnerDrawnItemsAreMeasuredThenDrawnInOrderWithTheirStates) {
    HMENU m = CreatePopupMenu();
    ownerDrawn(m, 11, 0, 0);
    ownerDrawn(m, 12, MF_GRAYED, 1);
    AppendMenuA(m, MF_STRING, 13, "&Plain");
    ownerDrawn(m, 14, MF_CHECKED, 2);
    SetMenuDefaultItem(m, 14, FALSE);
    // The four Down keys stop at positions 0 to 3, the grayed item included, and Enter then
    // chooses the last one, 14.
    keysWhenIdle({VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
    const BOOL id = TrackPopupMenu(m, TPM_RETURNCMD, 150, 150, 0, owner, nullptr);
    EXPECT_EQ(id, 14);
    // Every measurement comes before the first drawing, and the string item 13 appears in neither.
    // Each move redraws the item being left without +sel first, then the one entered with it;
    // moving onto item 13 therefore logs only the redraw of 12.
    const std::vector<std::string> want = {
        "entermenuloop popup", "initmenu", "initmenupopup",
        "measure 11", "measure 12", "measure 14",
        "draw 11 entire", "draw 12 entire +gray", "draw 14 entire +check +default",
        "draw 11 select +sel",                      // Down: the first item
        "draw 11 select", "draw 12 select +sel +gray",  // Down: the grayed one
        "draw 12 select +gray",                     // Down: the plain item (drawn by the menu)
        "draw 14 select +sel +check +default",      // Down: the last one
        "exitmenuloop",
    };
    EXPECT_EQ(ol.log, want);
    // The rectangles: one column as wide as the widest measure plus the check column, each
    // item as high as it asked for; the plain item keeps the standard height.
    ASSERT_GE(ol.drawRects.size(), 3u);
    const RECT a = ol.drawRects[0], b = ol.drawRects[1], c = ol.drawRects[2];
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.bottom, 20);
    EXPECT_EQ(b.top, 20);
    EXPECT_EQ(b.bottom, 44);
    // Items 11 and 12 end at 20 + 24 = 44, the string item 13 takes the standard 19, so item 14
    // runs from 63 to 81 with its own height of 18.
    EXPECT_EQ(c.top, 44 + 19);
    EXPECT_EQ(c.bottom, 44 + 19 + 18);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.right, c.right);
    // 100 is the widest measured width, from row 2; the check column adds at least 16 to it.
    EXPECT_GE(a.right, 100 + 16);
    DestroyMenu(m);
}

TEST_F(MenuOwner, MenuCharAnswersForLettersNoItemTakes) {
    HMENU m = CreatePopupMenu();
    ownerDrawn(m, 21, 0, 0);
    ownerDrawn(m, 22, 0, 1);
    ownerDrawn(m, 23, 0, 2);
    AppendMenuA(m, MF_STRING, 24, "&Quit");
    struct Case {
        const char* name;
        const char* typed;
        // Adds an Enter step after the letter, for the answer that only selects an item and leaves
        // the menu open.
        bool thenEnter;
        // The low word is the zero-based item position and the high word the action:
        // MAKELRESULT(1, MNC_EXECUTE) runs the item at position 1, whose id is 22.
        LRESULT answer;
        BOOL result;
        size_t asked;  // WM_MENUCHARs sent
    } const cases[] = {
        {"execute the second", "b", false, MAKELRESULT(1, MNC_EXECUTE), 22, 1},
        {"select the third, Enter chooses it", "c", true, MAKELRESULT(2, MNC_SELECT), 23, 1},
        {"close", "z", false, MAKELRESULT(0, MNC_CLOSE), 0, 1},
        {"an item's own letter asks nobody", "q", false, MAKELRESULT(0, MNC_CLOSE), 24, 0},
        {"ignored: the menu stays until Esc", "x", false, MAKELRESULT(0, MNC_IGNORE), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log lives through all cases, so the recorded messages and the idle script have to
        // start afresh for each one.
        ol.menuCharW.clear();
        ol.onIdle.clear();
        ol.idleStep = 0;
        ol.menuChar = [&](WPARAM, LPARAM l) {
            // lParam must name the menu in which the letter was typed.
            EXPECT_EQ(reinterpret_cast<HMENU>(l), m);
            return c.answer;
        };
        std::string typed = c.typed;
        ol.onIdle.push_back([typed] { plat::test::typeUtf8(typed); });
        if (c.thenEnter) ol.onIdle.push_back([] { plat::test::key(VK_RETURN); });
        // If the letter or the Enter has already closed the menu, no further idle message comes
        // and this step stays unused until the next case clears it. For the ignored letter it is
        // what ends the loop, with result 0.
        ol.onIdle.push_back([] { plat::test::key(VK_ESCAPE); });  // whatever is still open closes
        const BOOL id = TrackPopupMenu(m, TPM_RETURNCMD, 150, 150, 0, owner, nullptr);
        EXPECT_EQ(id, c.result);
        // Has to stop the test on a mismatch, as menuCharW[0] is read below.
        ASSERT_EQ(ol.menuCharW.size(), c.asked);
        if (c.asked) {
            EXPECT_EQ(LOWORD(ol.menuCharW[0]), static_cast<WORD>(c.typed[0]));
            // MF_POPUP in the high word marks an ordinary popup, as opposed to the window menu.
            EXPECT_EQ(HIWORD(ol.menuCharW[0]), MF_POPUP);
        }
    }
    DestroyMenu(m);
}

TEST_F(MenuOwner, EnterIdleWhileAMenuOrAMessageBoxWaits) {
    HMENU m = CreatePopupMenu();
    AppendMenuA(m, MF_STRING, 31, "&One");
    AppendMenuA(m, MF_STRING, 32, "&Two");
    HWND menuWnd = nullptr;
    ol.onIdle.push_back([&] {
        // The menu window exists only during the loop, so its handle has to be looked up from
        // inside a step and kept for the comparison afterwards.
        menuWnd = FindWindowA("#32768", nullptr);
        plat::test::key(VK_DOWN);
    });
    ol.onIdle.push_back([] { plat::test::key(VK_RETURN); });
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 150, 150, 0, owner, nullptr), 31);
    ASSERT_EQ(ol.idleKinds.size(), 2u) << "once per wait: after the opening and after the Down key";
    EXPECT_EQ(ol.idleKinds[0], MSGF_MENU);
    EXPECT_TRUE(menuWnd);
    EXPECT_EQ(reinterpret_cast<HWND>(ol.idleWindows[0]), menuWnd);
    // TPM_NONOTIFY: no WM_ENTERIDLE either; the keys come in ahead.
    ol.idleKinds.clear();
    // Under TPM_NONOTIFY no idle step would ever run, so the keys must be in the queue before the
    // call or the menu would wait without input.
    plat::test::key(VK_DOWN);
    plat::test::key(VK_RETURN);
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD | TPM_NONOTIFY, 150, 150, 0, owner, nullptr), 31);
    EXPECT_TRUE(ol.idleKinds.empty());
    DestroyMenu(m);

    // A message box owned by the window.
    plat::test::useRealMessageBoxes();
    ol.idleKinds.clear();
    ol.idleWindows.clear();
    ol.onIdle.clear();
    ol.idleStep = 0;
    HWND box = nullptr;
    ol.onIdle.push_back([&] {
        box = FindWindowA("#32770", nullptr);
        // Enter presses the default button, which for MB_OKCANCEL is the first one, hence IDOK.
        plat::test::key(VK_RETURN);
    });
    EXPECT_EQ(MessageBoxA(owner, "text", "caption", MB_OKCANCEL), IDOK);
    ASSERT_FALSE(ol.idleKinds.empty());
    EXPECT_EQ(ol.idleKinds[0], MSGF_DIALOGBOX);
    EXPECT_TRUE(box);
    EXPECT_EQ(reinterpret_cast<HWND>(ol.idleWindows[0]), box);
}

TEST_F(MenuOwner, AltSpaceOpensTheWindowMenu) {
    struct Case {
        const char* name;
        std::vector<UINT> keys;  // after the menu opened
        const char* letter;      // typed instead, when given
        WPARAM command;          // WM_SYSCOMMAND posted (0: none)
    } const cases[] = {
        {"Esc closes it", {VK_ESCAPE}, nullptr, 0},
        {"the close letter", {}, "c", SC_CLOSE},
        {"Up from the first item wraps to Close", {VK_UP, VK_RETURN}, nullptr, SC_CLOSE},
        {"the minimise letter", {}, "n", SC_MINIMIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the owner back from a minimised state, so that each case opens the menu of a
        // normal window.
        ShowWindow(owner, SW_RESTORE);
        plat::test::pumpUntilIdle();
        ol.log.clear();
        ol.sysCommands.clear();
        ol.closed = false;
        ol.onIdle.clear();
        ol.idleStep = 0;
        HWND menuWnd = nullptr;
        HMENU shown = nullptr;
        std::vector<UINT> keys = c.keys;
        const char* letter = c.letter;
        // keys and letter are copied into the step; menuWnd and shown are captured by reference so
        // that the checks after the loop can read them.
        ol.onIdle.push_back([&, keys, letter] {
            menuWnd = FindWindowA("#32768", nullptr);
            // MN_GETHMENU asks a menu window which HMENU it shows, to prove that it is the owner's
            // window menu and not a copy.
            shown = reinterpret_cast<HMENU>(SendMessageA(menuWnd, MN_GETHMENU, 0, 0));
            if (letter) plat::test::typeUtf8(letter);
            for (UINT vk : keys) plat::test::key(vk);
        });
        plat::test::key(VK_SPACE, plat::test::Mods{false, false, true});
        // The whole menu loop runs inside this call: dispatching Alt+Space opens the menu, the
        // idle step feeds it, and control comes back once it has closed.
        plat::test::pumpUntilIdle();
        ASSERT_TRUE(menuWnd);
        EXPECT_EQ(shown, GetSystemMenu(owner, FALSE));
        const std::vector<std::string> head = {"entermenuloop popup", "initmenu", "initmenupopup system"};
        ASSERT_GE(ol.log.size(), 3u);
        // Only the opening sequence is compared; what follows it in the log is left unchecked.
        EXPECT_EQ(std::vector<std::string>(ol.log.begin(), ol.log.begin() + 3), head);
        // Alt+Space itself arrives as SC_KEYMENU, then the chosen command follows. Esc gives just
        // {SC_KEYMENU}, the letter c gives {SC_KEYMENU, SC_CLOSE}.
        std::vector<WPARAM> want{SC_KEYMENU};
        if (c.command) want.push_back(c.command);
        EXPECT_EQ(ol.sysCommands, want);
        EXPECT_EQ(ol.closed, c.command == SC_CLOSE);
        EXPECT_EQ(IsIconic(owner) != FALSE, c.command == SC_MINIMIZE);
    }
    // The items follow the window: a normal window cannot be restored, a maximised one can.
    HMENU sm = GetSystemMenu(owner, FALSE);
    ASSERT_EQ(GetMenuItemCount(sm), 7);
    EXPECT_EQ(GetMenuItemID(sm, 6), SC_CLOSE);
    char text[32] = {};
    GetMenuStringA(sm, SC_CLOSE, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "关闭(&C)\tAlt+F4");
    // The last case left the window minimised, yet the states expected here are those of the
    // normal window for which the menu was last opened.
    EXPECT_TRUE(GetMenuState(sm, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(sm, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED);
    // TRUE resets the window menu to the default and returns null; the next call with FALSE must
    // find a menu again. sm is not used past this point.
    EXPECT_EQ(GetSystemMenu(owner, TRUE), nullptr);
    EXPECT_NE(GetSystemMenu(owner, FALSE), nullptr);
}

TEST_F(MenuOwner, RightJustifiedAndOwnerDrawnBarItems) {
    struct Case {
        const char* name;
        std::vector<UINT> flags;  // per item: MF_RIGHTJUSTIFY, MF_OWNERDRAW or 0
        // One right-justified item takes all items after it along: with the flag on item 1 alone,
        // items 1 and 2 are both expected at the right.
        std::vector<int> atRight; // the items packed against the right end, in order
    } const cases[] = {
        {"none", {0, 0, 0}, {}},
        {"the last", {0, 0, MF_RIGHTJUSTIFY}, {2}},
        {"the second and the rest", {0, MF_RIGHTJUSTIFY, 0}, {1, 2}},
        {"an owner-drawn one on the left", {MF_OWNERDRAW, 0, MF_RIGHTJUSTIFY}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HMENU bar = CreateMenu();
        const char* names[] = {"&File", "&Edit", "&Help"};
        for (size_t i = 0; i < c.flags.size(); ++i) {
            HMENU sub = CreatePopupMenu();
            AppendMenuA(sub, MF_STRING, 100 + i, "item");
            // The 3 is itemData and selects the row {50, 0} of sizes, which gives the width of 50
            // checked below.
            if (c.flags[i] & MF_OWNERDRAW)
                AppendMenuA(bar, MF_POPUP | MF_OWNERDRAW, reinterpret_cast<UINT_PTR>(sub), reinterpret_cast<LPCSTR>(3));
            else
                AppendMenuA(bar, MF_POPUP | c.flags[i], reinterpret_cast<UINT_PTR>(sub), names[i]);
        }
        SetMenu(owner, bar);
        // Cleared after SetMenu, so the "draw" entries looked for below come from the redraw that
        // follows.
        ol.log.clear();
        RedrawWindow(owner, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        plat::test::pumpUntilIdle();
        RECT r[3];
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(GetMenuItemRect(owner, bar, static_cast<UINT>(i), &r[i]));
        RECT cr;
        GetClientRect(owner, &cr);
        // GetMenuItemRect answers in screen coordinates, so the client area's left and right ends
        // are converted to match.
        POINT o{0, 0};
        ClientToScreen(owner, &o);
        EXPECT_EQ(r[0].left, o.x) << "the first item starts at the left";
        int right = o.x + cr.right;
        // Walks from the last packed item to the first, each one having to end where its right
        // neighbour begins. For {1, 2}, item 2 must end at the client edge and item 1 at the left
        // side of item 2. The test-then-decrement form keeps the unsigned k from wrapping below 0.
        for (size_t k = c.atRight.size(); k-- > 0;) {
            const RECT& it = r[c.atRight[k]];
            EXPECT_EQ(it.right, right) << "item " << c.atRight[k];
            right = it.left;
        }
        if (c.atRight.empty()) {
            EXPECT_LT(r[2].right, o.x + cr.right);
        }
        for (int i = 1; i < 3; ++i) EXPECT_GE(r[i].left, r[i - 1].right);
        if (c.flags[0] & MF_OWNERDRAW) {
            EXPECT_EQ(r[0].right - r[0].left, 50) << "the measured width";
            EXPECT_TRUE(std::any_of(ol.log.begin(), ol.log.end(), [](const std::string& e) {
                return e.rfind("draw ", 0) == 0 && e.find(" entire") != std::string::npos;
            }));
        }
        // The bar is detached first, so the window does not keep a destroyed menu.
        // DestroyMenu(bar) then takes the sub-menus with it, since they were attached with
        // MF_POPUP.
        SetMenu(owner, nullptr);
        DestroyMenu(bar);
    }
}

}  // namespace
