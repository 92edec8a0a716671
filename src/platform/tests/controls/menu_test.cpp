// TrackPopupMenu as a WH_CALLWNDPROC hook sees it, and how the loop answers keys and the mouse:
// TPM_RETURNCMD or a posted WM_COMMAND, Esc closing one level, '&' letters, a click outside
// that reaches nobody, break columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_windows.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;

namespace {

// Evaluated for its side effect when the program starts; the pointer is not read by the tests.
[[maybe_unused]] auto* const kMenuTestEnv = plat::test::installEnv();

// A private message that lets a hook callback put work off: it is posted to the owner and runs
// when the menu loop dispatches it, after the sent message being watched has been handled.
constexpr UINT kStep = WM_APP + 7;

// What the hook and the two window procedures record, plus the callbacks by which a test steers a
// menu while TrackPopupMenu blocks. Usually onSent spots a moment in the message stream and either
// queues input or posts kStep, and onStep then does what cannot be done in the middle of a sent
// message.
struct MenuSpy {
    std::vector<std::string> log;
    std::vector<UINT> commands;
    std::vector<UINT> bystanderClicks;
    std::function<void(const CWPSTRUCT&)> onSent;   // from the hook
    std::function<void(WPARAM)> onStep;             // kStep posted to the owner
    HWND owner = nullptr;
    // The position in this list gives the names used in the log: the first window is "menu1", the
    // second "menu2". Destroyed windows are not taken out, so a test that opens several menus and
    // relies on front() must clear it.
    std::vector<HWND> menus;                        // #32768 windows in creation order
};
// The hook and the window procedures are plain functions without a context argument, so they find
// the fixture's spy here. Null means that nothing is recorded.
MenuSpy* g_spy = nullptr;

// "#32768" is the system's class name for menu windows. A name longer than the buffer would be cut
// off and so not match.
bool isMenuWindow(HWND h) {
    char cls[16] = {0};
    GetClassNameA(h, cls, sizeof cls);
    return std::string(cls) == "#32768";
}

// Doubles as the log's filter: a message for which this returns null is not logged, though onSent
// still gets it.
const char* nameOf(UINT m) {
    switch (m) {
        case WM_ENTERMENULOOP: return "WM_ENTERMENULOOP";
        case WM_EXITMENULOOP: return "WM_EXITMENULOOP";
        case WM_INITMENU: return "WM_INITMENU";
        case WM_INITMENUPOPUP: return "WM_INITMENUPOPUP";
        case WM_UNINITMENUPOPUP: return "WM_UNINITMENUPOPUP";
        case WM_MENUSELECT: return "WM_MENUSELECT";
        case WM_NCCREATE: return "WM_NCCREATE";
        case WM_CREATE: return "WM_CREATE";
        case WM_NCCALCSIZE: return "WM_NCCALCSIZE";
        case MN_SIZEWINDOW: return "MN_SIZEWINDOW";
        case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
        case WM_WINDOWPOSCHANGING: return "WM_WINDOWPOSCHANGING";
        case WM_NCPAINT: return "WM_NCPAINT";
        case WM_ERASEBKGND: return "WM_ERASEBKGND";
        case WM_PAINT: return "WM_PAINT";
        case WM_PRINTCLIENT: return "WM_PRINTCLIENT";
        case MN_SELECTITEM: return "MN_SELECTITEM";
        case WM_DESTROY: return "WM_DESTROY";
        default: return nullptr;
    }
}

// A copy of the fixture's hook handle, for the CallNextHookEx call in Hook.
HHOOK g_menuHook = nullptr;

// A WH_CALLWNDPROC hook runs before the target window procedure and sees sent messages only.
// Posted ones such as WM_COMMAND and kStep pass it by and are caught in OwnerProc.
LRESULT CALLBACK Hook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && g_spy) {
        const auto* c = reinterpret_cast<const CWPSTRUCT*>(lp);
        // Registered before the name lookup below, so that a menu window's own WM_NCCREATE is
        // already logged under its number.
        if (c->message == WM_NCCREATE && isMenuWindow(c->hwnd)) g_spy->menus.push_back(c->hwnd);
        const char* n = nameOf(c->message);
        std::string who;
        if (c->hwnd == g_spy->owner) who = "owner";
        for (size_t i = 0; i < g_spy->menus.size(); ++i)
            if (g_spy->menus[i] == c->hwnd) who = "menu" + std::to_string(i + 1);
        // Messages to windows that are neither the owner nor a known menu have an empty name and
        // are left out.
        if (n && !who.empty()) {
            std::string e = who + " " + n;
            // wParam of MN_SELECTITEM is the item's position, which the expected logs compare.
            if (c->message == MN_SELECTITEM) e += " " + std::to_string(static_cast<int>(c->wParam));
            g_spy->log.push_back(e);
        }
        // Called after the entry is logged but before the window has handled the message. On
        // WM_PAINT, for example, the menu is not painted yet.
        if (g_spy->onSent) g_spy->onSent(*c);
    }
    return CallNextHookEx(g_menuHook, code, wp, lp);
}

// Collects the two kinds of posted message the tests depend on: WM_COMMAND, whose low word is the
// chosen id, and kStep, whose wParam is handed to onStep.
LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_spy && m == WM_COMMAND) g_spy->commands.push_back(LOWORD(w));
    if (g_spy && m == kStep && g_spy->onStep) g_spy->onStep(w);
    return DefWindowProcA(h, m, w, l);
}

// A second window that records button messages, to show that a click which dismisses a menu is not
// passed on to what lies beneath it.
LRESULT CALLBACK BystanderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_spy && (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP)) g_spy->bystanderClicks.push_back(m);
    return DefWindowProcA(h, m, w, l);
}

// Each test gets an owner window, the installed hook and a two-level menu: Open (101) at position
// 0, More with Alpha (201) and Beta (202) at 1, a separator at 2 and Exit (103) at 3.
class MenuLoop : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetInput();
        plat::test::registerTestClass("MenuTestOwner", OwnerProc, CS_DBLCLKS);
        plat::test::registerTestClass("MenuTestBystander", BystanderProc, CS_DBLCLKS);
        owner = CreateWindowExA(0, "MenuTestOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                nullptr, nullptr, nullptr);
        made.push_back(owner);
        spy.owner = owner;
        g_spy = &spy;
        // Installed after the owner has been created, so its creation messages do not enter the
        // log.
        hook = g_menuHook = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
        menu = CreatePopupMenu();
        sub = CreatePopupMenu();
        AppendMenuA(sub, MF_STRING, 201, "&Alpha");
        AppendMenuA(sub, MF_STRING, 202, "&Beta");
        AppendMenuA(menu, MF_STRING, 101, "&Open\tCtrl+O");
        AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More");
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, 103, "E&xit");
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        // The hook goes first, while the spy it writes to is still set; destroying the menu and
        // the windows is then not recorded.
        UnhookWindowsHookEx(hook);
        g_spy = nullptr;
        // Destroys sub as well, because it is attached to menu as a popup item.
        DestroyMenu(menu);
        plat::test::destroyWindows(made);
    }
    // The middle of an item in screen coordinates, as the injected mouse input needs it. It works
    // only while the menu is shown, and item counts separators too.
    static POINT centre(HMENU m, int item) {
        RECT r{};
        EXPECT_TRUE(GetMenuItemRect(nullptr, m, static_cast<UINT>(item), &r));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    MenuSpy spy;
    HWND owner = nullptr;
    HHOOK hook = nullptr;
    HMENU menu = nullptr, sub = nullptr;
    std::vector<HWND> made;
};

TEST_F(MenuLoop, HookSeesTheLoopOfATwoLevelMenuOpenedByHover) {
    int painted = 0;
    // The test is driven by the paint messages. The first belongs to the top menu and sends the
    // mouse to More; the second is awaited from the sub-menu and clicks Beta, id 202. No input is
    // queued before the call.
    spy.onSent = [&](const CWPSTRUCT& c) {
        if (c.message == WM_PAINT && isMenuWindow(c.hwnd)) {
            ++painted;
            if (painted == 1) {
                const POINT p = centre(menu, 1);
                plat::test::injectMouseMove(nullptr, p.x, p.y);
            } else if (painted == 2) {
                const POINT p = centre(sub, 1);
                plat::test::injectClick(nullptr, p.x, p.y);
            }
        }
        // The hover timer is set right after the selection: the clock moves once it is.
        if (c.message == MN_SELECTITEM && c.hwnd == spy.menus.front() && c.wParam == 1) PostMessageA(owner, kStep, 400, 0);
    };
    // Moves the test clock by the 400 ms passed in wParam, so the hover delay runs out without
    // real waiting and the sub-menu opens.
    spy.onStep = [](WPARAM ms) { plat::test::advanceClock(static_cast<uint32_t>(ms)); };
    const BOOL id = TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, owner, nullptr);
    EXPECT_EQ(id, 202);
    // Opening goes from the outside in and closing the other way: the sub-menu is uninitialised
    // and destroyed before the top menu, and WM_EXITMENULOOP comes last.
    const std::vector<std::string> want = {
        "owner WM_ENTERMENULOOP",
        "owner WM_INITMENU",
        "owner WM_INITMENUPOPUP",
        "menu1 WM_NCCREATE",
        "menu1 WM_NCCALCSIZE",
        "menu1 WM_CREATE",
        "menu1 MN_SIZEWINDOW",
        "menu1 WM_WINDOWPOSCHANGING",
        "menu1 WM_NCCALCSIZE",
        "menu1 WM_WINDOWPOSCHANGING",
        "menu1 WM_SHOWWINDOW",
        "menu1 WM_NCPAINT",
        "menu1 WM_ERASEBKGND",
        "menu1 WM_PAINT",
        "menu1 WM_PRINTCLIENT",
        "menu1 MN_SELECTITEM 1",
        "owner WM_MENUSELECT",
        "owner WM_INITMENUPOPUP",
        "menu2 WM_NCCREATE",
        "menu2 WM_NCCALCSIZE",
        "menu2 WM_CREATE",
        "menu2 MN_SIZEWINDOW",
        "menu2 WM_WINDOWPOSCHANGING",
        "menu2 WM_NCCALCSIZE",
        "menu2 WM_WINDOWPOSCHANGING",
        "menu2 WM_SHOWWINDOW",
        "menu2 WM_NCPAINT",
        "menu2 WM_ERASEBKGND",
        "menu2 WM_PAINT",
        "menu2 WM_PRINTCLIENT",
        "menu2 MN_SELECTITEM 1",
        "owner WM_MENUSELECT",
        "owner WM_UNINITMENUPOPUP",
        "menu2 WM_WINDOWPOSCHANGING",
        "menu2 WM_DESTROY",
        "owner WM_UNINITMENUPOPUP",
        "menu1 WM_WINDOWPOSCHANGING",
        "menu1 WM_DESTROY",
        "owner WM_MENUSELECT",
        "owner WM_EXITMENULOOP",
    };
    std::vector<std::string> got;
    for (const auto& e : spy.log)
        if (e.find("WM_PAINT") != std::string::npos || e.find("WM_NCPAINT") != std::string::npos ||
            e.find("WM_ERASEBKGND") != std::string::npos || e.find("WM_PRINTCLIENT") != std::string::npos) {
            // Repaints after a selection change are the window's own business; the first ones count.
            if (!got.empty() && got.back().find("MN_SELECTITEM") != std::string::npos) continue;
            // A paint entry counts only the first time its full text appears. A second "menu1
            // WM_PAINT" is dropped, while "menu2 WM_PAINT" is a different text and stays.
            if (std::find(got.begin(), got.end(), e) != got.end()) continue;
            got.push_back(e);
        } else {
            got.push_back(e);
        }
    EXPECT_EQ(got, want);
    // A WM_COMMAND would be posted rather than sent, so the queue has to be emptied before its
    // absence means anything.
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(spy.commands.empty()) << "TPM_RETURNCMD posts nothing";
}

TEST_F(MenuLoop, KeysLettersAndClicksChooseOrCancel) {
    // Covers 600 to 700 by 500 to 600, so the outside click at (650, 550) lands in its middle,
    // well away from the menu opened at (150, 150).
    HWND bystander = CreateWindowExA(0, "MenuTestBystander", "b", WS_POPUP | WS_VISIBLE, 600, 500, 100, 100, nullptr,
                                     nullptr, nullptr, nullptr);
    made.push_back(bystander);
    plat::test::pumpUntilIdle();
    struct Case {
        const char* name;
        UINT flags;
        std::function<void()> input;
        // With TPM_RETURNCMD this is the chosen id or 0. Without it, the call returns only TRUE or
        // FALSE and the id has to show up in posted.
        BOOL result;
        std::vector<UINT> posted;
    } const cases[] = {
        {"Down Enter with TPM_RETURNCMD", TPM_RETURNCMD, [] {
             plat::test::key(VK_DOWN);
             plat::test::key(VK_RETURN);
         }, 101, {}},
        {"Down Enter posts WM_COMMAND", 0, [] {
             plat::test::key(VK_DOWN);
             plat::test::key(VK_RETURN);
         }, TRUE, {101}},
        {"Esc closes one level", TPM_RETURNCMD, [] {
             // Down twice reaches More, Right opens the sub-menu, and Esc closes only that. The
             // next Down skips the separator and lands on Exit, so Enter returns 103; had Esc
             // closed both levels, the result would be 0.
             for (UINT vk : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_DOWN, VK_RETURN}) plat::test::key(vk);
         }, 103, {}},
        {"Esc at the top ends", TPM_RETURNCMD, [] { plat::test::key(VK_ESCAPE); }, 0, {}},
        {"letters choose", TPM_RETURNCMD, [] { plat::test::typeUtf8("mb"); }, 202, {}},
        {"a click outside", 0, [] { plat::test::injectClick(nullptr, 650, 550); }, FALSE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spy.commands.clear();
        spy.bystanderClicks.clear();
        // The input is queued before the loop starts, since nothing feeds it once TrackPopupMenu
        // is waiting.
        c.input();
        const BOOL r = TrackPopupMenu(menu, c.flags, 150, 150, 0, owner, nullptr);
        EXPECT_EQ(r, c.result);
        // Delivers a posted WM_COMMAND, and also any click that might have slipped through to the
        // bystander, before both are checked.
        plat::test::pumpUntilIdle();
        EXPECT_EQ(spy.commands, c.posted);
        EXPECT_TRUE(spy.bystanderClicks.empty());
        EXPECT_FALSE(FindWindowA("#32768", nullptr)) << "every menu window is gone";
    }
}

TEST_F(MenuLoop, MenuBreaksStartColumns) {
    HMENU big = CreatePopupMenu();
    for (int i = 1; i <= 40; ++i) {
        const std::string t = "item " + std::to_string(i);
        // A break belongs to the item that starts the new column. Items 17 and 33 sit at positions
        // 16 and 32, so the columns hold positions 0 to 15, 16 to 31 and 32 to 39.
        AppendMenuA(big, MF_STRING | ((i == 17 || i == 33) ? MF_MENUBREAK : 0), static_cast<UINT_PTR>(i), t.c_str());
    }
    std::vector<RECT> rects(40);
    RECT window{};
    spy.onSent = [&](const CWPSTRUCT& c) {
        // window.right is still 0 only before the first paint, so the rectangles are read once.
        // That has to happen while the menu is open; the Esc queued afterwards ends the loop.
        if (c.message == WM_PAINT && isMenuWindow(c.hwnd) && window.right == 0) {
            GetWindowRect(c.hwnd, &window);
            for (int i = 0; i < 40; ++i) GetMenuItemRect(nullptr, big, static_cast<UINT>(i), &rects[static_cast<size_t>(i)]);
            plat::test::key(VK_ESCAPE);
        }
    };
    EXPECT_EQ(TrackPopupMenu(big, TPM_RETURNCMD, 20, 20, 0, owner, nullptr), 0);
    ASSERT_GT(window.right, 0);
    std::vector<LONG> lefts;
    // Collects the distinct left edges; items of one column share theirs, so the count is the
    // number of columns.
    for (const RECT& r : rects)
        if (std::find(lefts.begin(), lefts.end(), r.left) == lefts.end()) lefts.push_back(r.left);
    ASSERT_EQ(lefts.size(), 3u) << "three columns";
    // Each column starts again at the top, level with the first item.
    EXPECT_EQ(rects[16].top, rects[0].top);
    EXPECT_EQ(rects[32].top, rects[0].top);
    EXPECT_EQ(rects[15].left, rects[0].left);
    EXPECT_GT(rects[16].left, rects[15].left);
    EXPECT_GT(rects[32].left, rects[31].left);
    // Consecutive items of one column are a standard item height of 19 apart.
    EXPECT_EQ(rects[1].top - rects[0].top, 19);
    EXPECT_LE(rects[39].right, window.right);
    DestroyMenu(big);
}

TEST_F(MenuLoop, MenusStayOnTheVirtualScreen) {
    RECT work{}, first{}, second{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    spy.onSent = [&](const CWPSTRUCT& c) {
        if (c.message != WM_PAINT || !isMenuWindow(c.hwnd)) return;
        // The number of menu windows so far tells which level is being painted, and the right edge
        // still at 0 makes each branch run once, even if the menu repaints.
        if (spy.menus.size() == 1 && first.right == 0) {
            GetWindowRect(c.hwnd, &first);
            // Selects Open, then More, and opens its sub-menu, whose first paint takes the other
            // branch.
            for (UINT vk : {VK_DOWN, VK_DOWN, VK_RIGHT}) plat::test::key(vk);
        } else if (spy.menus.size() == 2 && second.right == 0) {
            GetWindowRect(c.hwnd, &second);
            for (int i = 0; i < 3; ++i) plat::test::key(VK_ESCAPE);
        }
    };
    // Opens 5 pixels from the bottom right corner of the work area, where neither the menu nor its
    // sub-menu fits to the right or below.
    TrackPopupMenu(menu, TPM_RETURNCMD, work.right - 5, work.bottom - 5, 0, owner, nullptr);
    ASSERT_GT(first.right, 0);
    ASSERT_GT(second.right, 0);
    for (const RECT& r : {first, second}) {
        EXPECT_LE(r.right, work.right);
        EXPECT_LE(r.bottom, work.bottom);
        EXPECT_GE(r.left, work.left);
        EXPECT_GE(r.top, work.top);
    }
    // Up to 3 pixels of overlap between the sub-menu and its parent's left edge are accepted.
    EXPECT_LE(second.right, first.left + 3) << "no room on the right: the sub-menu opens to the left";
}

TEST_F(MenuLoop, PopupItemsLookTheSame) {
    // The font source outlives the test, so it is switched back at the end.
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    HMENU look = CreatePopupMenu();
    AppendMenuA(look, MF_STRING | MF_CHECKED, 1, "&Checked\tF5");
    AppendMenuA(look, MF_STRING | MF_GRAYED, 2, "Grayed");
    AppendMenuA(look, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(look, MF_STRING, 3, "Radio");
    // A range from 3 to 3 marks this one item with a radio bullet instead of a check mark.
    CheckMenuRadioItem(look, 3, 3, 3, MF_BYCOMMAND);
    HMENU more = CreatePopupMenu();
    AppendMenuA(more, MF_STRING, 4, "x");
    AppendMenuA(look, MF_POPUP, reinterpret_cast<UINT_PTR>(more), "Sub");
    plat::test::Image img;
    bool posted = false;
    spy.onSent = [&](const CWPSTRUCT& c) {
        // The flag limits this to one picture. The hook runs before the window has painted, so the
        // screenshot is left to a posted kStep.
        if (c.message == WM_PAINT && isMenuWindow(c.hwnd) && spy.menus.size() == 1 && !posted) {
            posted = true;
            PostMessageA(owner, kStep, 0, 0);
        }
    };
    spy.onStep = [&](WPARAM) {
        HWND w = spy.menus.front();
        SendMessageA(w, MN_SELECTITEM, 0, 0);  // the first item highlighted
        // Carries out any repaint still pending after the selection, so the highlight is in the
        // picture.
        UpdateWindow(w);
        img = plat::test::screenshot(w, true);
        // Ends the loop from within, which makes TrackPopupMenu return 0.
        plat::test::key(VK_ESCAPE);
    };
    EXPECT_EQ(TrackPopupMenu(look, TPM_RETURNCMD, 60, 60, 0, owner, nullptr), 0);
    ASSERT_GT(img.width, 0);
    plat::test::expectGolden(img, "controls/popup_items");
    DestroyMenu(look);
    plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
}

// The columns of an image band (rows top to bottom - 1) that hold a pixel other than bg:
// first and last, or -1, -1.
std::pair<int, int> MenuInkColumns(const plat::test::Image& img, int top, int bottom, uint32_t bg) {
    // Both stay -1 when the band holds no ink, which callers test before they take a width.
    int first = -1, last = -1;
    // Columns are scanned from left to right, so first is set once and last is overwritten by each
    // later column with ink. One differing pixel settles a column. The rows are clamped to the
    // image, and the top byte of a pixel is ignored.
    for (int x = 0; x < img.width; ++x)
        for (int y = std::max(top, 0); y < std::min(bottom, img.height); ++y)
            if ((img.at(x, y) & 0xFFFFFF) != (bg & 0xFFFFFF)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

// The ink width of a text drawn unclipped, black on white, in the menu's font.
int MenuTextInkWidth(const std::string& text) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 400;
    // A negative height makes the bitmap top-down, so its first row in memory is the top row, as
    // Image expects.
    bi.bmiHeader.biHeight = -40;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    HGDIOBJ oldFont = SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
    RECT all{0, 0, 400, 40};
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(mem, &all, white);
    DeleteObject(white);
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, 0);
    // The margin of 10 on each side leaves room for strokes that reach beyond their advance width,
    // and keeps pixel (0, 0) clear as the background sample.
    RECT at{10, 0, 390, 40};
    DrawTextA(mem, text.c_str(), static_cast<int>(text.size()), &at, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX);
    // GDI may batch its drawing calls; they must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    plat::test::Image img;
    img.width = 400;
    img.height = 40;
    const auto* px = static_cast<const uint32_t*>(bits);
    // Copies the pixels out, because bits points into memory that goes away with the bitmap.
    img.px.assign(px, px + 400 * 40);
    // The old objects are selected back first, since a bitmap should not be deleted while it is
    // selected into a device context.
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
    const auto ink = MenuInkColumns(img, 0, 40, img.at(0, 0));
    // Both columns are inclusive, hence the + 1: ink from 10 to 14 is 5 columns wide. A text
    // without ink gives 0.
    return ink.first < 0 ? 0 : ink.second - ink.first + 1;
}

// A key text ending in a letter wider than its advance (the half-em Latin letters of the
// menu's font) is drawn whole: the item shows as many columns of ink as the same text drawn
// unclipped, and the ink keeps the arrow column between it and the frame.
TEST_F(MenuLoop, AKeyTextIsDrawnWholeUpToItsLastStroke) {
    // Real glyph shapes are needed here, as the test is about strokes that are wider than the
    // advance.
    plat::test::setFontSource(plat::test::FontSource::Real);
    for (const char* text : {"添加板块      CTRL+M", "商品叠加      CTRL+O", "套利分析      CTRL+A"}) {
        SCOPED_TRACE(text);
        HMENU one = CreatePopupMenu();
        AppendMenuA(one, MF_STRING, 1, text);
        plat::test::Image img;
        RECT item{};
        bool posted = false;
        // Each pass opens a new menu window, and onStep takes front(); without this it would get
        // the destroyed window of the pass before.
        spy.menus.clear();
        spy.onSent = [&](const CWPSTRUCT& c) {
            if (c.message == WM_PAINT && isMenuWindow(c.hwnd) && !posted) {
                posted = true;
                PostMessageA(owner, kStep, 0, 0);
            }
        };
        spy.onStep = [&](WPARAM) {
            HWND w = spy.menus.front();
            UpdateWindow(w);
            img = plat::test::screenshot(w, false);
            // The rectangle comes in screen coordinates and is converted to the window's client
            // coordinates, so that it can index the picture. This must happen before the Esc,
            // while the menu still exists.
            GetMenuItemRect(w, one, 0, &item);
            POINT tl{item.left, item.top}, br{item.right, item.bottom};
            ScreenToClient(w, &tl);
            ScreenToClient(w, &br);
            item = RECT{tl.x, tl.y, br.x, br.y};
            plat::test::key(VK_ESCAPE);
        };
        EXPECT_EQ(TrackPopupMenu(one, TPM_RETURNCMD, 60, 60, 0, owner, nullptr), 0);
        ASSERT_GT(img.width, 0);
        // The item's background where nothing is drawn: its bottom right corner.
        const auto drawn = MenuInkColumns(img, item.top, item.bottom, img.at(item.right - 1, item.bottom - 1));
        // Guards the width below: without any ink, -1 - (-1) + 1 would count as one column.
        ASSERT_GE(drawn.first, 0);
        EXPECT_EQ(drawn.second - drawn.first + 1, MenuTextInkWidth(text));
        EXPECT_LT(drawn.second, item.right - 8) << "the ink keeps away from the frame";
        DestroyMenu(one);
    }
    // The callbacks hold references to locals of the loop body, which no longer exist here.
    spy.onSent = nullptr;
    spy.onStep = nullptr;
    plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
}

TEST(MenuObjects, ItemInfoStateAndRemoval) {
    HMENU m = CreatePopupMenu();
    HMENU s = CreatePopupMenu();
    ASSERT_TRUE(IsMenu(m));
    AppendMenuA(m, MF_STRING, 1, "合约(&C)");
    AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(s), "sub");
    AppendMenuA(s, MF_STRING | MF_GRAYED, 7, "deep");
    EXPECT_EQ(GetMenuItemCount(m), 2);
    EXPECT_EQ(GetMenuItemID(m, 0), 1u);
    // An item that opens a sub-menu has no command id, so the answer is -1 as an unsigned value.
    EXPECT_EQ(GetMenuItemID(m, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetSubMenu(m, 1), s);
    // By command reaches into sub-menus.
    EXPECT_EQ(GetMenuState(m, 7, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // CheckMenuItem returns the state before the call, so the first call reports unchecked and the
    // second checked. An unknown id gives -1.
    EXPECT_EQ(CheckMenuItem(m, 1, MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(m, 1, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(m, 99, MF_CHECKED), 0xFFFFFFFFu);
    char text[32] = {0};
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = 0x167;  // state, id, sub-menu, data, string, type
    mii.dwTypeData = text;
    // The size includes the terminator, so 5 bytes of text fit: two double-byte characters and the
    // bracket.
    mii.cch = 6;        // "合约(&" would cut nothing in half
    ASSERT_TRUE(GetMenuItemInfoA(m, 0, TRUE, &mii));
    EXPECT_EQ(mii.wID, 1u);
    EXPECT_EQ(mii.hSubMenu, nullptr);
    EXPECT_STREQ(text, "合约(");
    // The call has overwritten cch with a length, so it is set again. Now 3 bytes fit: the first
    // character and half of the second, which must be dropped whole.
    mii.cch = 4;
    mii.dwTypeData = text;
    ASSERT_TRUE(GetMenuItemInfoA(m, 0, TRUE, &mii));
    EXPECT_STREQ(text, "合") << "never half a character";
    // With a null buffer no text is copied and cch comes back as its length, 3 for "sub".
    mii.dwTypeData = nullptr;
    mii.cch = 0;
    ASSERT_TRUE(GetMenuItemInfoA(m, 1, TRUE, &mii));
    EXPECT_EQ(mii.hSubMenu, s);
    EXPECT_EQ(mii.cch, 3u);
    EXPECT_TRUE(RemoveMenu(m, 1, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(s)) << "RemoveMenu keeps the sub-menu";
    // s survived the removal and can be attached again, which sets up the contrast with
    // DeleteMenu.
    AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(s), "sub");
    EXPECT_TRUE(DeleteMenu(m, 1, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(s)) << "DeleteMenu destroys it";
    EXPECT_TRUE(DestroyMenu(m));
    EXPECT_FALSE(IsMenu(m));
    EXPECT_FALSE(DestroyMenu(m));
    EXPECT_FALSE(TrackPopupMenu(m, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr)) << "a dead menu is refused";
    HMENU empty = CreatePopupMenu();
    // A real owner window is supplied, so the result of 0 comes from the menu being empty and not
    // from a missing owner.
    HWND w = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(TrackPopupMenu(empty, TPM_RETURNCMD, 0, 0, 0, w, nullptr), 0) << "an empty menu returns at once";
    DestroyWindow(w);
    DestroyMenu(empty);
}

}  // namespace
