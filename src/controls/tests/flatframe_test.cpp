/*
 * Puts the flat-framed controls on a shown form and checks them from outside, through window style
 * bits and screenshot pixels. The fixture makes the form first, and controls are then parented to
 * it and pumped so that their windows exist and have painted before anything is read. The list box
 * tests hook its events instead and count which handler ran. The last test needs no form, since it
 * only converts state bits into a set.
 */
#include <string>

#include "controls/flatframe.h"
#include "controls/xpchecklistbox.h"
#include "controls/xpedit.h"
#include "controls/xplistbox.h"
#include "controls/xpmemo.h"
#include "controls/xprichedit.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "vcl/graphics.h"
#include "win/winapi.h"

using namespace win;

namespace {

class FlatFrameTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(320, 240);
        form->Show();
    }
    // The control is parented before it is sized, and the form owns it, so tests don't free it. A
    // property that must be set before the parent can't go through here.
    template <class T>
    T* place(int x, int y, int w, int h) {
        auto* c = new T(form);
        c->SetParent(form);
        c->SetBounds(x, y, w, h);
        plat::test::vclPump();
        return c;
    }
    vcl::TForm* form = nullptr;
};

// Checks a ring one pixel thick, inset pixels in from the image's edge. At inset 1 in an image 100
// wide, x runs from 1 to 98 and the side columns are 1 and 98. The corners belong to both loops.
void ExpectRing(const plat::test::Image& img, int inset, COLORREF c, const char* what) {
    const int w = img.width, h = img.height;
    for (int x = inset; x < w - inset; ++x) {
        EXPECT_EQ(plat::test::pixel(img, x, inset), c) << what << " top " << x;
        EXPECT_EQ(plat::test::pixel(img, x, h - 1 - inset), c) << what << " bottom " << x;
    }
    for (int y = inset; y < h - inset; ++y) {
        EXPECT_EQ(plat::test::pixel(img, inset, y), c) << what << " left " << y;
        EXPECT_EQ(plat::test::pixel(img, w - 1 - inset, y), c) << what << " right " << y;
    }
}

TEST_F(FlatFrameTest, FramedMembersTradeTheSunkenEdgeForTheStaticOne) {
    // Built by hand because the border style is set before the parent, and place() would set the
    // parent first.
    auto* rich = new zqctl::TXPRichEdit(form);
    rich->SetBorderStyle(vcl::bsSingle);
    rich->SetParent(form);
    rich->SetBounds(120, 10, 100, 60);
    vcl::TWinControl* members[] = {place<zqctl::TXPMemo>(10, 10, 100, 60), place<zqctl::TXPListBox>(10, 80, 100, 60),
                                   place<zqctl::TXPCheckListBox>(10, 150, 100, 60), rich};
    for (vcl::TWinControl* c : members) {
        SCOPED_TRACE(c->ClassName());
        LONG style = GetWindowLongA(c->Handle(), GWL_STYLE);
        LONG ex = GetWindowLongA(c->Handle(), GWL_EXSTYLE);
        EXPECT_EQ(style & WS_BORDER, 0);
        EXPECT_EQ(ex & 0x301, 0);
        // The frame swaps bits: nothing of 0x301 may remain, and 0x20000 must be set. The
        // borderless rich edit in the next test must lack that same bit.
        EXPECT_EQ(ex & 0x20000, 0x20000);
        plat::test::vclPump();
        ExpectRing(plat::test::screenshot(c->Handle(), true), 0, zqctl::kFrameColor, c->ClassName());
    }
}

TEST_F(FlatFrameTest, RichEditWithoutBorderKeepsItsStyle) {
    auto* rich = new zqctl::TXPRichEdit(form);
    rich->SetBorderStyle(vcl::bsNone);
    rich->SetParent(form);
    rich->SetBounds(120, 10, 100, 60);
    plat::test::vclPump();
    EXPECT_EQ(GetWindowLongA(rich->Handle(), GWL_EXSTYLE) & 0x20000, 0);
}

TEST_F(FlatFrameTest, EditKeepsTheSunkenEdgeUnderADoubleRing) {
    // The colour as a form sets it, before the window exists.
    auto* e = new zqctl::TXPEdit(form);
    e->SetColor(static_cast<vcl::TColor>(0x30D0F0));
    e->SetParent(form);
    e->SetBounds(10, 10, 100, 24);
    plat::test::vclPump();
    EXPECT_NE(GetWindowLongA(e->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    auto img = plat::test::screenshot(e->Handle(), true);
    ExpectRing(img, 0, zqctl::kFrameColor, "outer");
    // One pixel further in, the ring has the edit's own colour, so a colour set before the window
    // existed must still reach the frame painting.
    ExpectRing(img, 1, 0x30D0F0, "inner");
}

TEST_F(FlatFrameTest, ListBoxDrawItem2TakesOwnerDrawAndScrollEventsFollowTheList) {
    auto* l = place<zqctl::TXPListBox>(10, 10, 120, 60);
    int vcl = 0, own = 0;
    std::string states;
    // Both handlers are set on purpose: once OnDrawItem2 is assigned, this one must not run at
    // all, so its count stays 0.
    l->OnDrawItem = [&](vcl::TWinControl*, int, vcl::TRect, vcl::TOwnerDrawState) { ++vcl; };
    l->OnDrawItem2 = [&](vcl::TObject* s, HDC dc, int index, vcl::TRect r, vcl::TOwnerDrawState st) {
        EXPECT_EQ(s, l);
        EXPECT_NE(dc, nullptr);
        EXPECT_GE(index, 0);
        EXPECT_GT(r.Right, r.Left);
        if (st.Contains(vcl::odSelected)) states += "S";
        ++own;
    };
    l->SetStyle(vcl::lbOwnerDrawFixed);
    for (int i = 0; i < 20; ++i) l->Items()->Add("item");
    // A selected item is needed for at least one draw call to carry odSelected and put an S into
    // states.
    l->SetItemIndex(0);
    l->Invalidate();
    plat::test::vclPump();
    EXPECT_GT(own, 0);
    EXPECT_EQ(vcl, 0);
    EXPECT_NE(states.find('S'), std::string::npos);

    // 99 is neither the expected code nor the expected position, so a handler that never ran fails
    // the checks below.
    UINT code = 99, pos = 99;
    int topBefore = l->TopIndex();
    l->OnVScroll = [&](vcl::TObject*, UINT c, UINT p) {
        code = c, pos = p;
        EXPECT_NE(l->TopIndex(), topBefore);  // called after the list scrolled
    };
    SendMessageA(l->Handle(), WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(code, static_cast<UINT>(SB_LINEDOWN));
    EXPECT_EQ(pos, 0u);
}

TEST_F(FlatFrameTest, ListBoxOfStandardStyleLeavesDrawItemToTheBase) {
    auto* l = place<zqctl::TXPListBox>(10, 10, 120, 60);
    int own = 0;
    l->OnDrawItem2 = [&](vcl::TObject*, HDC, int, vcl::TRect, vcl::TOwnerDrawState) { ++own; };
    for (int i = 0; i < 5; ++i) l->Items()->Add("item");
    l->Invalidate();
    plat::test::vclPump();
    // The draw message is built and sent by hand, so the handler's silence is tested even when
    // such a message does arrive at a list of standard style.
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_LISTBOX;
    d.hwndItem = l->Handle();
    d.hDC = GetDC(l->Handle());
    SendMessageA(l->Handle(), CN_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d));
    ReleaseDC(l->Handle(), d.hDC);
    EXPECT_EQ(own, 0);
}

TEST(OwnerDrawState, SystemBitsMapOneToOne) {
    // The bits 0x1, 0x10 and 0x1000 must give selected, focused and combo box edit, in that order.
    // Grayed was not passed in and must stay out.
    auto st = zqctl::OwnerDrawStateOf(0x1 | 0x10 | 0x1000);
    EXPECT_TRUE(st.Contains(vcl::odSelected));
    EXPECT_TRUE(st.Contains(vcl::odFocused));
    EXPECT_TRUE(st.Contains(vcl::odComboBoxEdit));
    EXPECT_FALSE(st.Contains(vcl::odGrayed));
    EXPECT_TRUE(zqctl::OwnerDrawStateOf(0).Empty());
}

}  // namespace
