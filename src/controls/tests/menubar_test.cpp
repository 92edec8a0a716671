// The skinned menu bar on a stand-in main form (its panel holds the bar): item layout, the
// buttons and shortcut areas of the right end, double clicks, dragging, the menu numbering, the
// background cache and gradient, the caption; and the pop-up menu skin on menus the bar opens.
#include "controls/menubar.h"

#include <functional>
#include <string>
#include <vector>

#include "controls/skinmenu.h"
#include "plat/test_files.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "plat/test_windows.h"
#include "public/configure.h"
#include "support/fake_drawroutines.h"
#include "support/vcl_form_fixture.h"
#include "vcl/extctrls.h"
#include "vcl/menus.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Red falls from 200 to 0 and blue rises from 0 to 200 while green stays at 40, so the gradient
// test sees channels going both ways and one that must not move.
constexpr COLORREF kLeftEdge = RGB(200, 40, 0), kRightEdge = RGB(0, 40, 200);
// With the usual bar width of 500, the right picture starts at x = 300 and the gap between the end
// pictures covers x = 40 to 299.
constexpr int kLeftW = 40, kRightW = 200, kBarH = 30, kButton = 16;

// The main window as far as the bar sees it: it records the bar's notices.
class MainFormStandIn : public vcl::TForm {
public:
    explicit MainFormStandIn(vcl::TComponent* o) : vcl::TForm(o) {}
    // The bar's commands are recorded and swallowed, so a close or maximise request has no effect
    // on the form. Tests that need a maximised window set the state themselves.
    void WndProc(vcl::TMessage& m) override {
        if (m.Msg == WM_SYSCOMMAND) {
            // The low four bits of a system command are used by Windows itself and must be masked
            // off before comparing.
            const WPARAM sc = m.WParam & 0xFFF0;
            notices.push_back(sc == SC_CLOSE ? "close" : sc == SC_MINIMIZE ? "min" : sc == SC_MAXIMIZE ? "max"
                                                         : sc == SC_RESTORE ? "restore" : "sys?");
            return;
        }
        // The message's WParam goes into the text, so a value of 1 is noted as "1507:1".
        if (m.Msg == WM_USER + 1507) {
            notices.push_back("1507:" + std::to_string(m.WParam));
            return;
        }
        vcl::TForm::WndProc(m);
    }
    std::vector<std::string> notices;
};

// Returns a bitmap of one colour, which the caller must delete. If edge is given, one column at
// the left or right end gets that colour, which lets a test tell the picture's border column from
// its body.
HBITMAP solid(int w, int h, COLORREF c, COLORREF edge = CLR_INVALID, bool edgeLeft = false) {
    HDC screen = GetDC(nullptr);
    // Made from the screen DC: a new memory DC holds a monochrome bitmap, and one made to match it
    // would lose the colours.
    HBITMAP b = CreateCompatibleBitmap(screen, w, h);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, b);
    RECT all{0, 0, w, h};
    HBRUSH br = CreateSolidBrush(c);
    FillRect(mem, &all, br);
    DeleteObject(br);
    if (edge != CLR_INVALID) {
        RECT col = edgeLeft ? RECT{0, 0, 1, h} : RECT{w - 1, 0, w, h};
        HBRUSH e = CreateSolidBrush(edge);
        FillRect(mem, &col, e);
        DeleteObject(e);
    }
    // The bitmap has to be out of this DC before it can be selected into another.
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return b;
}

constexpr UINT kStep = WM_APP + 21;
std::function<void()> g_step;
// Runs one queued function from inside whatever message loop is active. This is how a test acts
// while a pop-up menu is open, since the call that opened the menu doesn't return until it closes.
LRESULT CALLBACK stepProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kStep && g_step) {
        // Copied and cleared before the call, so a step that handles further messages can't start
        // itself again.
        auto f = g_step;
        g_step = nullptr;
        f();
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

// Every menu window made, in order, seen from a hook of its own.
std::vector<HWND> g_menus;
// Called once, at the first non-client paint of the second menu window, and cleared before it
// runs.
std::function<void(HWND)> g_onSubPaint;
HHOOK g_watch = nullptr;
// Sees messages sent to this thread's windows before their window procedures do. Menu windows are
// noted at WM_NCCREATE, so g_menus[0] is the first menu opened and g_menus[1] its sub-menu.
LRESULT CALLBACK watchProc(int code, WPARAM wp, LPARAM lp) {
    const auto* c = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION) {
        char cls[16] = {0};
        // "#32768" is the class name Windows gives to its pop-up menu windows.
        if (c->message == WM_NCCREATE && GetClassNameA(c->hwnd, cls, sizeof cls) && std::string(cls) == "#32768")
            g_menus.push_back(c->hwnd);
        if (c->message == WM_NCPAINT && g_menus.size() == 2 && c->hwnd == g_menus[1] && g_onSubPaint) {
            auto f = g_onSubPaint;
            g_onSubPaint = nullptr;
            f(c->hwnd);
        }
    }
    return CallNextHookEx(g_watch, code, wp, lp);
}

// SetUp() prepares the settings, the stepper window and the menu hook, but makes no bar. A test
// calls build() itself, so it can write a skin.ini beforehand or choose another width.
class EMenuBarTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        // Dropped here and again in TearDown(), so that settings loaded by one test don't carry
        // over into the next.
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        // The list of recorded texts is shared by all tests, and the caption test expects its own
        // text at index 0.
        ctltest::SmoothTexts().clear();
        plat::test::registerTestClass("MenuBarStepper", stepProc, 0);
        // Never shown; it exists to receive kStep.
        stepper = CreateWindowExA(0, "MenuBarStepper", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        g_menus.clear();
        g_watch = SetWindowsHookExA(WH_CALLWNDPROC, watchProc, nullptr, GetCurrentThreadId());
    }
    void TearDown() override {
        RemoveSkinMenuHook();
        UnhookWindowsHookEx(g_watch);
        // Steps and paint callbacks can hold references to a finished test's local variables, so
        // none may be left to run.
        g_step = nullptr;
        g_onSubPaint = nullptr;
        // The bar's skin holds the picture handles, so the bar goes before the pictures, and both
        // go before the form.
        delete bar;
        bar = nullptr;
        for (HBITMAP b : pictures) DeleteObject(b);
        DestroyWindow(stepper);
        FormFixture::TearDown();
        ConfigureMgr::ReleaseInstance();
    }
    // The menu owns the item. The click handler keeps the caption pointer and not a copy of the
    // text, so callers must pass strings that outlive the item, such as literals.
    vcl::TMenuItem* item(vcl::TMenuItem* parent, const char* caption, std::string* log = nullptr) {
        auto* i = new vcl::TMenuItem(menu);
        i->SetCaption(caption);
        if (log) i->OnClick = [log, caption](vcl::TObject*) { *log += std::string(caption) + ";"; };
        parent->Add(i);
        return i;
    }
    // The bar W pixels wide on the stand-in form, with pictures, and menus Aa (3 items),
    // hidden, Bb (with a sub-menu), Cc.
    void build(int W = 500, bool pics = true) {
        form = new MainFormStandIn(nullptr);
        forms_.push_back(form);
        form->SetBounds(100, 100, W + 40, 200);
        form->SetBorderStyle(vcl::bsNone);
        menu = new vcl::TMainMenu(form);
        // top[] skips the hidden item: top[1] is the third entry of the menu and top[2] the
        // fourth.
        top[0] = item(menu->Items(), "ABCD");
        for (const char* c : {"X", "Y", "Z", "V"}) item(top[0], c, &log);
        hidden = item(menu->Items(), "HIDDEN");
        hidden->SetVisible(false);
        item(hidden, "H1", &log);
        top[1] = item(menu->Items(), "ABCDEFGH");
        auto* more = item(top[1], "More");
        item(more, "M1", &log);
        item(more, "M2", &log);
        item(top[1], "Last", &log);
        top[2] = item(menu->Items(), "WXYZ");
        item(top[2], "W1", &log);
        panel = new vcl::TPanel(form);
        panel->SetParent(form);
        panel->SetBounds(0, 0, W, kBarH);
        // Shown and pumped before the bar is made, because the bar is created as a child of the
        // panel's window.
        form->Show();
        plat::test::vclPump();
        bar = new EMenuBar(menu);
        if (pics) {
            // The order matters, as the skin fields below are filled by position. The left
            // picture's edge colour is in its last column and the right picture's in its first,
            // the two columns the gradient runs between.
            pictures = {solid(kLeftW, kBarH, RGB(90, 90, 90), kLeftEdge),
                        solid(kRightW, kBarH, RGB(30, 30, 30), kRightEdge, true),
                        solid(kButton, kButton, RGB(0, 255, 0)),
                        solid(kButton, kButton, RGB(0, 0, 255)),
                        solid(kButton, kButton, RGB(255, 0, 255)),
                        solid(kButton, kButton, RGB(255, 0, 0))};
            bar->skin.leftEnd = pictures[0];
            bar->skin.rightEnd = pictures[1];
            bar->skin.minimise = pictures[2];
            bar->skin.maximise = pictures[3];
            bar->skin.restore = pictures[4];
            bar->skin.close = pictures[5];
        }
        ASSERT_EQ(bar->Create(0, WS_CHILD | WS_VISIBLE, 0, 0, W, kBarH, panel->Handle()), 1);
        bar->CalcItemRects();
        bar->OnSize(W, kBarH);
        plat::test::vclPump();
    }
    HWND h() const { return bar->GetHandle(); }
    int width() const { return bar->GetWidth(); }
    void press(int x, int y) {
        plat::test::injectButton(h(), x, y, plat::test::MouseButton::Left, true);
        plat::test::injectButton(h(), x, y, plat::test::MouseButton::Left, false);
        plat::test::vclPump();
    }
    plat::test::Image shot() {
        // Forces a full repaint first, so the shot shows the current state and not what was
        // painted earlier.
        RedrawWindow(h(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        plat::test::vclPump();
        return plat::test::screenshot(h(), false);
    }
    // Made with the fixture object, so the folders are there before SetUp() runs.
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    MainFormStandIn* form = nullptr;
    vcl::TMainMenu* menu = nullptr;
    vcl::TPanel* panel = nullptr;
    vcl::TMenuItem* top[3] = {};
    vcl::TMenuItem* hidden = nullptr;
    EMenuBar* bar = nullptr;
    std::vector<HBITMAP> pictures;
    HWND stepper = nullptr;
    std::string log;
};

TEST_F(EMenuBarTest, ItemsAreLaidOutFromTheMarginAndInvisibleOnesTakeNoSpace) {
    tree.writeFile("bin/skin/1/1/skin.ini", "[UI]\r\nMenuBarMargin=0\r\n");
    build();
    ASSERT_EQ(bar->ItemCount(), 3);
    // Captions of 24, 48 and 24 pixels.
    const int H = kBarH;
    // An item is as wide as its caption plus 24 pixels: 24, 48 and 24 become 48, 72 and 48, which
    // puts the borders at 48, 120 and 168. Two pixels stay free above and below.
    const RECT want[3] = {{0, 2, 48, H - 2}, {48, 2, 120, H - 2}, {120, 2, 168, H - 2}};
    for (int i = 0; i < 3; ++i) {
        RECT r = bar->ItemRect(i);
        EXPECT_TRUE(EqualRect(&r, &want[i])) << i << ": " << r.left << "," << r.right;
    }
    EXPECT_EQ(bar->ShownItemCount(), 3);
    EXPECT_EQ(bar->ItemIndexAt(130, 10), 3);  // the third shown item is the fourth of the menu
    // The right border doesn't belong to the item, so 168 is already outside. In the next check y
    // = 1 lies above the top border at 2.
    EXPECT_EQ(bar->HitTest(168, 10), -1);
    EXPECT_EQ(bar->HitTest(10, 1), -1);
    // A margin from skin.ini moves every item.
    tree.writeFile("bin/skin/1/1/skin.ini", "[UI]\r\nMenuBarMargin=7\r\n");
    // The margin is read again with each calculation, so a changed skin.ini takes effect on the
    // same bar.
    bar->CalcItemRects();
    EXPECT_EQ(bar->ItemRect(0).left, 7);
    EXPECT_EQ(bar->ItemRect(2).right, 175);
}

TEST_F(EMenuBarTest, AnItemReachingTheRightEndPictureIsNeitherDrawnNorHitUntilTheBarGrows) {
    build(330);  // W - wR = 130: the third item ends at 168
    EXPECT_EQ(bar->ShownItemCount(), 2);
    EXPECT_EQ(bar->HitTest(100, 10), 1);
    EXPECT_EQ(bar->HitTest(150, 10), -1);
    plat::test::GdiLog gdi;
    shot();
    gdi.stop();
    EXPECT_EQ(gdi.texts(), (std::vector<std::string>{"ABCD", "ABCDEFGH"}));
    // Now 400 - 200 = 200 pixels are free and the third item, ending at 168, fits. The resize
    // alone must bring it back, as CalcItemRects() isn't called again.
    SetWindowPos(h(), nullptr, 0, 0, 400, kBarH, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(bar->ShownItemCount(), 3);
    EXPECT_EQ(bar->HitTest(150, 10), 2);
}

TEST_F(EMenuBarTest, PressesOnTheRightEndCloseMaximiseMinimiseOrOpenTheShortcuts) {
    build();
    const int W = width(), base = W - kRightW;
    // The buttons sit 2 pixels from the right edge, 16 wide, in the order minimise, maximise,
    // close. At width 500 close covers x = 482 to 497, and the test presses at 485. They react
    // down to y = 15, so y = 16 is already below them. The remaining rows probe both sides of the
    // shortcut areas' limits, measured from the picture's left edge.
    struct Case {
        int x, y;
        std::vector<std::string> notices;
    } const cases[] = {
        {W - 2 - kButton + 3, 0, {"close"}},
        {W - 2 - kButton + 3, 15, {"close"}},
        {W - 2 - kButton + 3, 16, {}},
        {W - 2 - 2 * kButton + 3, 5, {"max"}},
        {W - 2 - 3 * kButton + 3, 5, {"min"}},
        {W - 2 - 3 * kButton + 3, 20, {}},
        {base + 10, 20, {"1507:1"}},
        {base + 100, 25, {"1507:0"}},
        {base + 80, 20, {}},
        {base + 79, 5, {}},
        {base + 83, 5, {"1507:0"}},
        {base + 5, 5, {}},  // still the item area
    };
    for (const Case& c : cases) {
        form->notices.clear();
        press(c.x, c.y);
        EXPECT_EQ(form->notices, c.notices) << "x " << c.x - base << " right of the picture, y " << c.y;
    }
    // The middle button sends a different command depending on the window's state, so the same
    // press must now ask for restore.
    form->SetWindowState(vcl::wsMaximized);
    plat::test::vclPump();
    form->notices.clear();
    press(W - 2 - 2 * kButton + 3, 5);
    EXPECT_EQ(form->notices, (std::vector<std::string>{"restore"}));
}

TEST_F(EMenuBarTest, DoubleClicksCloseAtTheCornerToggleOnEmptySpaceAndNotOnItems) {
    build();
    struct Case {
        int x, y;
        // The corner wins over the first item: x = 5, y = 10 lies inside that item and still
        // closes. x = 250 is empty space between the last item's end at 168 and the right picture
        // at 300.
        std::vector<std::string> notices;
    } const cases[] = {
        {5, 10, {"close"}},
        {1, 1, {"close"}},
        {250, 10, {"max"}},
        {60, 10, {}},  // on the second item
        {width() - kRightW + 20, 10, {}},
    };
    for (const Case& c : cases) {
        form->notices.clear();
        // Sent alone, without the first press of a real double click, so no menu opens and no drag
        // starts beforehand.
        SendMessageA(h(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(c.x, c.y));
        plat::test::vclPump();
        EXPECT_EQ(form->notices, c.notices) << c.x << "," << c.y;
    }
    form->SetWindowState(vcl::wsMaximized);
    plat::test::vclPump();
    form->notices.clear();
    SendMessageA(h(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(250, 10));
    plat::test::vclPump();
    EXPECT_EQ(form->notices, (std::vector<std::string>{"restore"}));
}

TEST_F(EMenuBarTest, DraggingEmptyBarSpaceMovesTheMainWindowUnlessMaximised) {
    build();
    RECT before{};
    GetWindowRect(form->Handle(), &before);
    plat::test::injectButton(h(), 250, 10, plat::test::MouseButton::Left, true);
    plat::test::vclPump();
    EXPECT_EQ(GetCapture(), h());
    POINT to{280, 15};
    // The window moves along with the mouse, so the target is fixed in screen coordinates before
    // the move. Client coordinates would shift with it.
    ClientToScreen(h(), &to);
    plat::test::injectMouseMove(nullptr, to.x, to.y);
    plat::test::vclPump();
    plat::test::injectButton(nullptr, to.x, to.y, plat::test::MouseButton::Left, false);
    plat::test::vclPump();
    EXPECT_NE(GetCapture(), h());
    RECT after{};
    GetWindowRect(form->Handle(), &after);
    // From (250, 10) to (280, 15) is 30 across and 5 down, and the form must move by exactly that.
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, 5);

    // Nearly the same gesture on a maximised form must leave its rectangle unchanged.
    form->SetWindowState(vcl::wsMaximized);
    plat::test::vclPump();
    GetWindowRect(form->Handle(), &before);
    plat::test::injectButton(h(), 250, 10, plat::test::MouseButton::Left, true);
    plat::test::injectMouseMove(h(), 290, 20);
    plat::test::injectButton(h(), 290, 20, plat::test::MouseButton::Left, false);
    plat::test::vclPump();
    GetWindowRect(form->Handle(), &after);
    EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(EMenuBarTest, HotItemFollowsTheMouseAndClearsOnLeave) {
    build();
    plat::test::injectMouseMove(h(), 60, 10);
    plat::test::vclPump();
    EXPECT_EQ(bar->HotItem(), 1);
    plat::test::injectMouseMove(h(), 250, 10);
    plat::test::vclPump();
    EXPECT_EQ(bar->HotItem(), -1);
    plat::test::injectMouseMove(h(), 10, 10);
    // This move goes to the form below the bar, so the bar gets no mouse move that could tell it
    // the item is no longer hot.
    plat::test::injectMouseMove(form->Handle(), 300, 150);
    plat::test::vclPump();
    EXPECT_EQ(bar->HotItem(), -1);
}

TEST(MenuNumbering, ChildrenAreNumberedBeforeTheirParentAndTheChosenOneRuns) {
    std::string log;
    vcl::TMenuItem root(nullptr);
    auto add = [&](vcl::TMenuItem* parent, const char* caption) {
        auto* i = new vcl::TMenuItem(nullptr);
        i->SetCaption(caption);
        i->OnClick = [&log, caption](vcl::TObject*) { log += std::string(caption) + ";"; };
        parent->Add(i);
        return i;
    };
    auto* a = add(&root, "A");
    add(a, "A1");
    add(a, "A2");
    add(&root, "B");
    HMENU popup = CreatePopupMenu();
    // A1 and A2 get 1 and 2, their parent A gets 3 and B gets 4. The return value is the next free
    // number, 5.
    EXPECT_EQ(FillPopupMenu(popup, &root, 1), 5);
    EXPECT_EQ(log, "A;") << "a sub-menu's OnClick runs when it is filled";
    ASSERT_EQ(GetMenuItemCount(popup), 2);
    EXPECT_EQ(GetMenuItemID(popup, 1), 4u);
    HMENU sub = GetSubMenu(popup, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(GetMenuItemID(sub, 0), 1u);
    EXPECT_EQ(GetMenuItemID(sub, 1), 2u);
    MENUITEMINFOA mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_ID;
    // GetMenuItemID gives no number for an entry that opens a sub-menu, so A's 3 is read this way,
    // by position.
    GetMenuItemInfoA(popup, 0, TRUE, &mi);
    EXPECT_EQ(mi.wID, 3u);
    DestroyMenu(popup);
    log.clear();
    // Returns 0 once the item has been found and run. Numbering starts at 1 as in the fill, so 2
    // is A2, and A's own handler must stay silent.
    EXPECT_EQ(ClickMenuItemById(&root, 2, 1), 0);
    EXPECT_EQ(log, "A2;");
    // Without a fill the tree is walked; an id past the tree runs nothing.
    log.clear();
    EXPECT_EQ(ClickMenuItemById(&root, 4, 1), 0);
    EXPECT_EQ(log, "B;");
    // The walk passes all four items without a match and returns the next number, 5.
    EXPECT_EQ(ClickMenuItemById(&root, 9, 1), 5);
    EXPECT_EQ(log, "B;");
}

TEST(MenuNumbering, LongCaptionsAreCutAfterAWholeCharacter) {
    vcl::TMenuItem root(nullptr);
    auto* item = new vcl::TMenuItem(nullptr);
    std::string caption;
    for (int i = 0; i < 70; ++i) caption += "\xB5\xC7";  // 140 bytes: a cut at 127 would split a character
    item->SetCaption(caption);
    root.Add(item);
    auto* line = new vcl::TMenuItem(nullptr);
    line->SetCaption("-");
    root.Add(line);
    HMENU popup = CreatePopupMenu();
    // A separator takes a number as well: 1 for the caption, 2 for the line, so 3 is returned.
    EXPECT_EQ(FillPopupMenu(popup, &root, 1), 3);
    char text[256] = {};
    GetMenuStringA(popup, 0, text, sizeof text, MF_BYPOSITION);
    // 63 whole characters of two bytes make 126; byte 127 would be the first half of the next one.
    EXPECT_EQ(std::string(text), caption.substr(0, 126));
    MENUITEMINFOA mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE;
    GetMenuItemInfoA(popup, 1, TRUE, &mi);
    EXPECT_TRUE(mi.fType & MFT_SEPARATOR);
    DestroyMenu(popup);
}

TEST_F(EMenuBarTest, ChoosingFromThePopupRunsTheItemThatWasShown) {
    build();
    // The handler runs while the pop-up is being prepared. The message it posts waits in the queue
    // until the menu's own loop fetches it, and by then the menu is open and can take keys.
    top[0]->OnClick = [this](vcl::TObject*) {
        PostMessageA(stepper, kStep, 0, 0);
        g_step = [] {
            // The first Down selects X and the second Y, which Return then chooses.
            plat::test::key(VK_DOWN);
            plat::test::key(VK_DOWN);
            plat::test::key(VK_RETURN);
        };
    };
    press(10, 10);
    EXPECT_EQ(log, "Y;");
    EXPECT_EQ(bar->HotItem(), -1);
}

TEST_F(EMenuBarTest, AnItemHiddenWhileItsPopupIsOpenRunsNothing) {
    build();
    vcl::TMenuItem* x = top[0]->Items(0);
    // X is still in the open pop-up after being hidden, so Down and Return choose its number.
    // Looking that number up in the changed menu must not end at Y, which has moved up into its
    // place.
    top[0]->OnClick = [this, x](vcl::TObject*) {
        PostMessageA(stepper, kStep, 0, 0);
        g_step = [x] {
            x->SetVisible(false);  // as a view pushed by a timer inside the menu loop would
            plat::test::key(VK_DOWN);
            plat::test::key(VK_RETURN);
        };
    };
    press(10, 10);
    EXPECT_EQ(log, "") << "neither the hidden item nor its neighbour";
}

TEST_F(EMenuBarTest, TheSameSizeReusesTheRenderedBackground) {
    build();
    shot();
    HBITMAP cache = bar->BackgroundCache();
    ASSERT_NE(cache, nullptr);
    // Mark the cache: a repaint at the same size copies it instead of rendering anew.
    auto mark = [&] {
        // The mark goes into the cached bitmap and not onto the screen, so it shows up only if the
        // bar copies from the cache. The point (250, 28) is in the gap between the end pictures
        // and just below the items.
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, bar->BackgroundCache());
        SetPixelV(mem, 250, 28, RGB(1, 2, 3));
        // Released again so that the bar can select the bitmap into a DC of its own.
        SelectObject(mem, old);
        DeleteDC(mem);
    };
    mark();
    EXPECT_EQ(plat::test::pixel(shot(), 250, 28), RGB(1, 2, 3));
    EXPECT_EQ(bar->BackgroundCache(), cache);
    // Smaller: rendered again into the same bitmap; larger: a larger bitmap.
    SetWindowPos(h(), nullptr, 0, 0, 450, kBarH, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_NE(plat::test::pixel(shot(), 250, 28), RGB(1, 2, 3));
    EXPECT_EQ(bar->BackgroundCache(), cache);
    // The capacity doesn't shrink with the bar: at width 450 the bitmap still has room for 500. It
    // grows only when a side no longer fits, as with 520 by 34 below.
    EXPECT_EQ(bar->CacheCapacityWidth(), 500);
    SetWindowPos(h(), nullptr, 0, 0, 520, kBarH + 4, SWP_NOMOVE | SWP_NOZORDER);
    shot();
    EXPECT_EQ(bar->CacheCapacityWidth(), 520);
    EXPECT_EQ(bar->CacheCapacityHeight(), kBarH + 4);
    // A skin change clears the cache size: rendered anew even at the same size.
    mark();
    bar->ResetBackgroundCache();
    EXPECT_NE(plat::test::pixel(shot(), 250, 28), RGB(1, 2, 3));
}

TEST_F(EMenuBarTest, GradientRunsFromTheLeftPicturesLastColumnToTheRightPicturesFirst) {
    build();
    auto img = shot();
    // At width 500, xl is 39 and xr is 300. The gap pixels are 40 to 299, and the first and last
    // of them must have exactly the edge colours.
    const int W = width(), xl = kLeftW - 1, xr = W - kRightW;
    EXPECT_EQ(plat::test::pixel(img, xl, 28), kLeftEdge);
    EXPECT_EQ(plat::test::pixel(img, xl + 1, 28), kLeftEdge);
    EXPECT_EQ(plat::test::pixel(img, xr - 1, 28), kRightEdge);
    EXPECT_EQ(plat::test::pixel(img, xr, 28), kRightEdge);
    // About a quarter of the way: x = 40 + 259 / 4 = 104, so t = 64 / 259, about 0.247. Red
    // becomes 200 - 49 = 151, green stays 40 and blue becomes 49.
    const int x = xl + 1 + (xr - xl - 2) / 4;
    const double t = double(x - xl - 1) / (xr - xl - 2);
    // The cast cuts towards zero, so a rising and a falling channel both stay nearer to the left
    // colour.
    auto ch = [t](int l, int r) { return l - int((l - r) * t); };
    EXPECT_EQ(plat::test::pixel(img, x, 28),
              RGB(ch(GetRValue(kLeftEdge), GetRValue(kRightEdge)), ch(GetGValue(kLeftEdge), GetGValue(kRightEdge)),
                  ch(GetBValue(kLeftEdge), GetBValue(kRightEdge))));
}

TEST_F(EMenuBarTest, ABarNarrowerThanItsEndPicturesPaintsWithoutDividingByZero) {
    build();
    // One gap pixel, none, an overlap of one, and two widths far below the pictures. At 241 the
    // gradient's divisor, xr - xl - 2, is 41 - 39 - 2 = 0.
    for (int W : {kLeftW + kRightW + 1, kLeftW + kRightW, kLeftW + kRightW - 1, 100, 1}) {
        SetWindowPos(h(), nullptr, 0, 0, W, kBarH, SWP_NOMOVE | SWP_NOZORDER);
        auto img = shot();
        EXPECT_EQ(img.width, W);
    }
    // One gap pixel: the left colour.
    SetWindowPos(h(), nullptr, 0, 0, kLeftW + kRightW + 1, kBarH, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(plat::test::pixel(shot(), kLeftW, 28), kLeftEdge);
}

TEST_F(EMenuBarTest, TheCaptionIsDrawnCentredInTheFreeSpaceOnlyWhenItFits) {
    build();
    bar->skin.captionText = RGB(0, 0, 255);
    bar->SetCaption("Caption");
    // Read without pumping, so SetCaption() must draw at once, and exactly once.
    ASSERT_EQ(ctltest::SmoothTexts().size(), 1u);
    const auto& t = ctltest::SmoothTexts()[0];
    EXPECT_EQ(t.text, "Caption");
    EXPECT_EQ(t.color, RGB(0, 0, 255));
    HDC dc = GetDC(h());
    // The text is measured here in the caption's font, so the expected position doesn't depend on
    // a fixed text width.
    HFONT f = CreateFontA(14, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, bar->skin.captionFontName);
    HGDIOBJ old = SelectObject(dc, f);
    SIZE cs{};
    GetTextExtentPoint32A(dc, "Caption", 7, &cs);
    SelectObject(dc, old);
    DeleteObject(f);
    ReleaseDC(h(), dc);
    // What lies between the last item's end at 168 and the right picture: 500 - 200 - 168 = 132
    // pixels.
    const int space = width() - kRightW - 168;
    EXPECT_EQ(t.x, 168 + ((space - cs.cx) >> 1));
    EXPECT_EQ(t.y, (kBarH - cs.cy) >> 1);
    // Narrower than items plus caption: not drawn at all.
    ctltest::SmoothTexts().clear();
    // Leaves a space of cs.cx - 1, one pixel too few for the caption.
    SetWindowPos(h(), nullptr, 0, 0, 168 + kRightW + cs.cx - 1, kBarH, SWP_NOMOVE | SWP_NOZORDER);
    shot();
    EXPECT_TRUE(ctltest::SmoothTexts().empty());
    // At most 63 bytes, cut after a whole character.
    std::string longText(62, 'a');
    longText += "\xB5\xC7";
    bar->SetCaption(longText.c_str());
    // 62 letters and one character of two bytes make 64. Cutting at 63 would split the last
    // character, so it is dropped whole and 62 bytes remain.
    EXPECT_EQ(std::string(bar->Caption()), std::string(62, 'a'));
}

TEST_F(EMenuBarTest, WithoutSkinIniTheSkinNumbersAreZero) {
    // Set to a value other than the expected one, so that the zeros can only come from the
    // constructor.
    CurrentSkinLayout = CurrentSkin = 5;
    EMenuBar none(nullptr);
    EXPECT_EQ(CurrentSkinLayout, 0);
    EXPECT_EQ(CurrentSkin, 0);
    tree.writeFile("cfg/defui.ini", "[UI]\r\nLayout=2\r\nSkin=3\r\n");
    tree.writeFile("bin/skin/2/3/skin.ini", "[Color]\r\n");
    // The settings are dropped so that the next bar reads the file just written and not values
    // already loaded.
    ConfigureMgr::ReleaseInstance();
    EMenuBar found(nullptr);
    EXPECT_EQ(CurrentSkinLayout, 2);
    EXPECT_EQ(CurrentSkin, 3);
    char path[MAX_PATH];
    SkinFilePath(path, sizeof path, "lefttop.bmp");
    // The layout number comes first in the path and the skin number second.
    EXPECT_STREQ(path, ".\\skin\\2\\3\\lefttop.bmp");
}

// ---- the pop-up menu skin ------------------------------------------------------------------

class SkinMenuTest : public EMenuBarTest {
protected:
    // Opens the first item's pop-up from the bar and runs inside() in the menu loop.
    void open(int itemX, std::function<void(HWND)> inside, std::vector<UINT> keys = {}) {
        // Emptied on each call, so that front() is the menu opened by this call.
        g_menus.clear();
        vcl::TMenuItem* t = itemX < 48 ? top[0] : top[1];
        // The handler and the step keep copies of inside and keys, because the handler stays on
        // the menu item after this function has returned.
        t->OnClick = [this, inside, keys](vcl::TObject*) {
            PostMessageA(stepper, kStep, 0, 0);
            g_step = [inside, keys] {
                if (!g_menus.empty()) inside(g_menus.front());
                for (UINT k : keys) plat::test::key(k);
                // Closes whatever is still open, a sub-menu included. If a menu stayed open, its
                // loop wouldn't end and the SendMessageA call below wouldn't return.
                for (int i = 0; i < 3; ++i) plat::test::key(VK_ESCAPE);
            };
        };
        // Returns only after the menu has closed, so what inside() stored can be used right after
        // open().
        SendMessageA(h(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(itemX, 10));
        plat::test::vclPump();
    }
};

TEST_F(SkinMenuTest, AMenuFromTheBarIsWiderWhiteWithADarkBorderAndAStrip) {
    build();
    int plain = 0;
    // Measured before the hook is installed, to give the width of an ordinary menu for comparison.
    open(10, [&](HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        plain = r.right - r.left;
    });
    ASSERT_GT(plain, 0);
    InstallSkinMenuHook();
    MenuDarkColor = RGB(13, 96, 136);
    MenuLightColor = RGB(159, 192, 208);
    plat::test::Image img;
    int skinned = 0;
    bool paired = false;
    open(10, [&](HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        skinned = r.right - r.left;
        CSkinMenu* s = SkinMenuOf(w);
        paired = s && s->menu != nullptr;
        img = plat::test::screenshot(w, true);
    });
    // The skin adds 5 pixels to the width.
    EXPECT_EQ(skinned, plain + 5);
    EXPECT_TRUE(paired);
    ASSERT_EQ(img.width, skinned);
    const int hgt = img.height;
    EXPECT_EQ(plat::test::pixel(img, 0, hgt / 2), MenuDarkColor);
    EXPECT_EQ(plat::test::pixel(img, img.width - 1, hgt / 2), MenuDarkColor);
    EXPECT_EQ(plat::test::pixel(img, img.width / 2, 0), MenuDarkColor);
    EXPECT_EQ(plat::test::pixel(img, img.width / 2, hgt - 1), MenuDarkColor);
    EXPECT_EQ(plat::test::pixel(img, 1, 1), 0xFFFFFFu);
    // The strip at the left runs from the dark colour at the top to the light one at the bottom.
    // The lower sample is a few rows above the end, so it only has to be within 8 of the light
    // colour. At x = 8 the strip is over and the menu is white.
    EXPECT_EQ(plat::test::pixel(img, 5, 3), MenuDarkColor);
    const COLORREF bottom = plat::test::pixel(img, 5, hgt - 4);
    EXPECT_NEAR(GetRValue(bottom), GetRValue(MenuLightColor), 8);
    EXPECT_NEAR(GetBValue(bottom), GetBValue(MenuLightColor), 8);
    EXPECT_EQ(plat::test::pixel(img, 8, hgt / 2), 0xFFFFFFu);
    // Equal colours: one solid block.
    MenuLightColor = MenuDarkColor;
    open(10, [&](HWND w) { img = plat::test::screenshot(w, true); });
    for (int y = 3; y < img.height - 3; ++y) ASSERT_EQ(plat::test::pixel(img, 4, y), MenuDarkColor) << y;
    EXPECT_EQ(SkinMenuCount(), 0u) << "closed menus are unskinned";
}

TEST_F(SkinMenuTest, MovingTheHighlightRepaintsOnlyTheTwoItems) {
    build();
    InstallSkinMenuHook();
    RECT refresh{}, want{}, again{};
    // Starts at -1 so that the 0 expected below must come from the call.
    LRESULT same = -1;
    open(10, [&](HWND w) {
        CSkinMenu* s = SkinMenuOf(w);
        ASSERT_TRUE(s && s->menu);
        SendMessageA(w, MN_SELECTITEM, 2, 0);
        // Finishes the repaint for the first selection, before the move from item 2 to item 3 that
        // is being measured.
        UpdateWindow(w);
        SendMessageA(w, MN_SELECTITEM, 3, 0);
        refresh = s->lastRefresh;
        for (int k : {2, 3}) {
            RECT ir;
            GetMenuItemRect(w, s->menu, static_cast<UINT>(k), &ir);
            POINT a{ir.left, ir.top}, b{ir.right, ir.bottom};
            // GetMenuItemRect gives screen coordinates, while lastRefresh is compared in the menu
            // window's own.
            ScreenToClient(w, &a);
            ScreenToClient(w, &b);
            RECT c{a.x, a.y, b.x, b.y};
            UnionRect(&want, &want, &c);
        }
        // A mark that no real refresh would leave: if it is still there afterwards, selecting the
        // same item again did no refresh.
        s->lastRefresh = RECT{-7, -7, -7, -7};
        same = SendMessageA(w, MN_SELECTITEM, 3, 0);
        again = s->lastRefresh;
    });
    EXPECT_TRUE(EqualRect(&refresh, &want));
    EXPECT_LT(want.bottom - want.top, 3 * 20) << "two items, not the whole menu";
    EXPECT_EQ(same, 0);
    EXPECT_EQ(again.left, -7) << "the same index again repaints nothing";
}

TEST_F(SkinMenuTest, ASubMenuOpeningToTheRightStartsAtTheParentsClientEdge) {
    build();
    InstallSkinMenuHook();
    LONG subLeft = 0, edge = 0;
    // Both edges are read while the sub-menu paints its frame, when both menus are open and the
    // sub-menu has its place.
    g_onSubPaint = [&](HWND sub) {
        RECT r;
        GetWindowRect(sub, &r);
        subLeft = r.left;
        RECT pc;
        GetClientRect(g_menus[0], &pc);
        POINT e{pc.right, 0};
        ClientToScreen(g_menus[0], &e);
        edge = e.x;
    };
    // Down selects More and Right opens its sub-menu. x = 60 is on the second item, the one that
    // has a sub-menu.
    open(60, [](HWND) {}, {VK_DOWN, VK_RIGHT});
    ASSERT_EQ(g_menus.size(), 2u);
    EXPECT_EQ(subLeft, edge);
    // Both values start at 0 and would be equal if the callback had never run.
    EXPECT_NE(edge, 0);
}

}  // namespace
