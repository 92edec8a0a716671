/*
 * Checks how an owner-drawn panel paints and which window messages it hands to its events. Each
 * test gets a shown panel of 60 by 40 from the fixture, assigns handlers and then either sends a
 * message or injects a click. Without handlers the panel falls back to its plain colour and the
 * base's button handling; once assigned, a handler decides the result. Painting is checked by
 * pumping the queue and reading pixels from a screenshot.
 */
#include "controls/ownerdrawpanel.h"

#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using zqctl::TOwnerDrawPanel;

namespace {

class OwnerDrawPanelTest : public ctltest::FormFixture {
protected:
    TOwnerDrawPanel* makePanel() {
        vcl::TForm* f = makeForm(200, 150);
        auto* p = new TOwnerDrawPanel(f);
        p->SetParent(f);
        p->SetBounds(10, 10, 60, 40);
        f->Show();
        // Pumping here gets the first paint done before a test assigns its handlers.
        plat::test::vclPump();
        return p;
    }
};

TEST_F(OwnerDrawPanelTest, WithoutOnDrawOnlyTheColourShowsEvenWithACaption) {
    TOwnerDrawPanel* p = makePanel();
    p->SetColor(static_cast<vcl::TColor>(0x2040A0));
    p->SetCaption("Caption");
    plat::test::vclPump();
    auto img = plat::test::screenshot(p->Handle(), false);
    ASSERT_EQ(img.width, 60);
    // Scanning the whole surface proves that no caption text is drawn, since one glyph pixel would
    // differ from the colour.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) ASSERT_EQ(plat::test::pixel(img, x, y), 0x2040A0u) << x << "," << y;
}

TEST_F(OwnerDrawPanelTest, OnDrawGetsThePaintContextAndTheWholeRectangle) {
    TOwnerDrawPanel* p = makePanel();
    RECT seen{};
    int calls = 0;
    p->OnDraw = [&](vcl::TObject* s, HDC dc, RECT* r) {
        EXPECT_EQ(s, p);
        ++calls;
        // The rectangle is copied because the pointer belongs to the paint call and is read after
        // it has ended.
        seen = *r;
        HBRUSH b = CreateSolidBrush(0x0000FF);
        // Fills just the left half: with a width of 60 it ends at x = 30, so the pixel at 5 is
        // painted by the handler and the one at 45 is not.
        RECT half{0, 0, r->right / 2, r->bottom};
        FillRect(dc, &half, b);
        DeleteObject(b);
    };
    // A colour reads 0xBBGGRR, so this is green and the handler's brush is red; the two cannot be
    // confused in the screenshot.
    p->SetColor(static_cast<vcl::TColor>(0x00FF00));
    p->Invalidate();
    plat::test::vclPump();
    EXPECT_GE(calls, 1);
    EXPECT_EQ(seen.left, 0);
    EXPECT_EQ(seen.top, 0);
    EXPECT_EQ(seen.right, 60);
    EXPECT_EQ(seen.bottom, 40);
    auto img = plat::test::screenshot(p->Handle(), false);
    EXPECT_EQ(plat::test::pixel(img, 5, 5), 0x0000FFu);
    // Nothing else is drawn: the right half is not the panel's colour.
    EXPECT_NE(plat::test::pixel(img, 45, 5), 0x00FF00u);
}

TEST_F(OwnerDrawPanelTest, HitTestCursorAndSizeLimitsGoToTheEvents) {
    TOwnerDrawPanel* p = makePanel();
    HWND h = p->Handle();
    // A handler that stores nothing answers HTNOWHERE, whatever the base would say.
    int hx = -1, hy = -1;
    // Leaves the result pointer untouched on purpose and stores the point, which must arrive
    // exactly as packed into the message.
    p->OnNcHittest = [&](vcl::TObject*, int x, int y, LRESULT*) { hx = x, hy = y; };
    EXPECT_EQ(SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(130, 140)), HTNOWHERE);
    EXPECT_EQ(hx, 130);
    EXPECT_EQ(hy, 140);
    p->OnNcHittest = [&](vcl::TObject*, int, int, LRESULT* r) { *r = HTCAPTION; };
    EXPECT_EQ(SendMessageA(h, WM_NCHITTEST, 0, 0), HTCAPTION);

    int code = 0;
    bool swallow = false;
    // The flag comes in false here, so a handler has to set it to claim the cursor; the message
    // then returns 1. The hit code is the low word of lParam.
    p->OnSetCursor = [&](vcl::TObject*, int hit, bool* handled) {
        code = hit;
        EXPECT_FALSE(*handled);
        *handled = swallow;
    };
    swallow = true;
    EXPECT_EQ(SendMessageA(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTBOTTOMRIGHT, WM_MOUSEMOVE)), 1);
    EXPECT_EQ(code, HTBOTTOMRIGHT);

    MINMAXINFO mmi{};
    MINMAXINFO* got = nullptr;
    p->OnGetMinMaxInfo = [&](vcl::TObject*, MINMAXINFO* m) {
        got = m;
        m->ptMinTrackSize.x = 77;
    };
    EXPECT_EQ(SendMessageA(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi)), 0);
    // The handler works on the sender's own structure, not on a copy, which is how the 77 gets
    // back to the caller.
    EXPECT_EQ(got, &mmi);
    EXPECT_EQ(mmi.ptMinTrackSize.x, 77);
}

TEST_F(OwnerDrawPanelTest, LeftButtonEventsTakeTheClickFromTheVcl) {
    TOwnerDrawPanel* p = makePanel();
    int clicks = 0, downs = 0, ups = 0;
    int dx = 0, dy = 0;
    p->OnClick = [&](vcl::TObject*) { ++clicks; };
    plat::test::click(p->Handle(), 5, 6);
    plat::test::vclPump();
    EXPECT_EQ(clicks, 1);  // without the events the base handles the button
    plat::test::resetInput();  // the next press is not a double click

    p->OnLButtonDown = [&](vcl::TObject*, int x, int y) { ++downs, dx = x, dy = y; };
    p->OnLButtonUp = [&](vcl::TObject*, int, int) { ++ups; };
    plat::test::click(p->Handle(), 7, 8);
    plat::test::vclPump();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(dx, 7);
    EXPECT_EQ(dy, 8);
    // Still the 1 from the first click: with the button events assigned, the second press and
    // release raise no OnClick.
    EXPECT_EQ(clicks, 1);
}

}  // namespace
