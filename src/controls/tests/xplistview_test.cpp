// The list view, tree view and date entry of the set: flat frame, the list view's extended
// styles, its flat header (text placement by the GDI recorder), scroll and double-click
// events; the date entry's character filter.
#include "controls/xplistview.h"

#include <string>
#include <vector>

#include "controls/flatframe.h"
#include "controls/xpdatetimepicker.h"
#include "controls/xptreeview.h"
#include "plat/gdi_surface.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;

namespace {

class XPListViewTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(360, 260);
        form->Show();
    }
    // The parent is set before columns and items are added, and the view style before both,
    // because one test needs a list that first gets its window in another style. Three columns of
    // 90 fit into the width of 300, while 40 items are far more than a height of 120 can show, so
    // the list can scroll.
    zqctl::TXPListView* report(int x, int y, vcl::TViewStyle style = vcl::vsReport) {
        auto* lv = new zqctl::TXPListView(form);
        lv->SetViewStyle(style);
        lv->SetParent(form);
        lv->SetBounds(x, y, 300, 120);
        const struct { const char* caption; vcl::TAlignment align; } cols[] = {
            {"AA", vcl::taLeftJustify}, {"BB", vcl::taCenter}, {"CC", vcl::taRightJustify}};
        for (const auto& c : cols) {
            vcl::TListColumn* col = lv->Columns()->Add();
            col->SetCaption(c.caption);
            col->SetWidth(90);
            col->SetAlignment(c.align);
        }
        for (int i = 0; i < 40; ++i) lv->Items()->Add()->SetCaption("x");
        plat::test::vclPump();
        return lv;
    }
    // Checks the style bits first and then the picture of the whole window, where all four outer
    // edges must be in the frame colour from corner to corner, scroll bars included.
    static void ExpectFlat(vcl::TWinControl* c) {
        LONG style = GetWindowLongA(c->Handle(), GWL_STYLE), ex = GetWindowLongA(c->Handle(), GWL_EXSTYLE);
        EXPECT_EQ(style & WS_BORDER, 0);
        EXPECT_EQ(ex & 0x301, 0);
        EXPECT_EQ(ex & 0x20000, 0x20000);
        auto img = plat::test::screenshot(c->Handle(), true);
        for (int x = 0; x < img.width; ++x) {
            EXPECT_EQ(plat::test::pixel(img, x, 0), zqctl::kFrameColor) << x;
            EXPECT_EQ(plat::test::pixel(img, x, img.height - 1), zqctl::kFrameColor) << x;
        }
        for (int y = 0; y < img.height; ++y) {
            EXPECT_EQ(plat::test::pixel(img, 0, y), zqctl::kFrameColor) << y;
            EXPECT_EQ(plat::test::pixel(img, img.width - 1, y), zqctl::kFrameColor) << y;
        }
    }
    vcl::TForm* form = nullptr;
};

TEST_F(XPListViewTest, FlatFrameFullRowSelectionAndFlatScrollBars) {
    auto* lv = report(10, 10);
    auto* tv = new zqctl::TXPTreeView(form);
    tv->SetParent(form);
    tv->SetBounds(10, 135, 120, 90);
    tv->Items()->Add(nullptr, "node");
    plat::test::vclPump();
    ExpectFlat(lv);
    ExpectFlat(tv);
    // Windows 5.1: flat scroll bars too.
    const LRESULT ex = SendMessageA(lv->Handle(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    EXPECT_NE(ex & LVS_EX_FULLROWSELECT, 0);
    EXPECT_NE(ex & LVS_EX_FLATSB, 0);
}

TEST_F(XPListViewTest, HeaderTextWithinSixPixelsAndSeparators) {
    auto* lv = report(10, 10);
    HWND header = lv->HeaderHandle();
    ASSERT_TRUE(header);
    plat::test::GdiLog log;
    // The header is marked invalid and painted inside the recording, so the log holds one full
    // paint of it.
    InvalidateRect(header, nullptr, TRUE);
    UpdateWindow(header);
    log.stop();
    std::vector<plat::gdi::GdiRecord> texts, lines;
    for (const auto& r : log.records()) {
        if (r.op == plat::gdi::GdiRecord::Text) texts.push_back(r);
        // Lines in other colours are passed over; only those in the frame colour count as
        // separators.
        if (r.op == plat::gdi::GdiRecord::Line && r.color == zqctl::kFrameColor) lines.push_back(r);
    }
    ASSERT_EQ(texts.size(), 3u);
    RECT item[3];
    for (int i = 0; i < 3; ++i) SendMessageA(header, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item[i]));
    const int w0 = texts[0].rect.right - texts[0].rect.left, w1 = texts[1].rect.right - texts[1].rect.left,
              w2 = texts[2].rect.right - texts[2].rect.left;
    EXPECT_EQ(texts[0].text, "AA");
    EXPECT_EQ(texts[0].rect.left, item[0].left + 6);
    // The text is centred in what is left after six pixels on each side. A 90-pixel column leaves
    // 78, so a text 14 wide starts at 6 + 32 = 38 from the column's left edge; one pixel is
    // allowed for rounding.
    EXPECT_NEAR(texts[1].rect.left, item[1].left + 6 + (item[1].right - item[1].left - 12 - w1) / 2, 1);
    EXPECT_EQ(texts[2].rect.left + w2, item[2].right - 6);
    (void)w0;
    EXPECT_EQ(texts[0].color, GetSysColor(COLOR_BTNTEXT));
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].from.x, item[i].right - 1);
        EXPECT_EQ(lines[i].to.x, item[i].right - 1);
        // GDI leaves out a line's end point, so a line ending at the item's bottom has its last
        // pixel one row above.
        EXPECT_EQ(lines[i].from.y, item[i].top - 1);
        EXPECT_EQ(lines[i].to.y, item[i].bottom);
    }
    // The erase: white with the bottom row in the frame colour.
    auto img = plat::test::screenshot(header, false);
    // Column 3 lies left of the first text, which starts at 6, so these pixels show the bare
    // background.
    EXPECT_EQ(plat::test::pixel(img, 3, img.height - 1), zqctl::kFrameColor);
    EXPECT_EQ(plat::test::pixel(img, 3, 1), 0xFFFFFFu);
}

TEST_F(XPListViewTest, AListSwitchedToReportLaterKeepsTheSystemHeader) {
    auto* own = report(10, 10);
    auto* later = report(10, 135, vcl::vsList);
    later->SetViewStyle(vcl::vsReport);
    plat::test::vclPump();
    ASSERT_TRUE(later->HeaderHandle());
    // The first list was in report style from the start, and its header carries user data and a
    // window procedure of its own. It is the reference against which the later header is compared.
    EXPECT_NE(GetWindowLongPtrA(own->HeaderHandle(), GWLP_USERDATA), 0);
    EXPECT_EQ(GetWindowLongPtrA(later->HeaderHandle(), GWLP_USERDATA), 0);
    EXPECT_NE(GetWindowLongPtrA(own->HeaderHandle(), GWLP_WNDPROC), GetWindowLongPtrA(later->HeaderHandle(), GWLP_WNDPROC));
}

TEST_F(XPListViewTest, AScrollHandlerThatSetsHandledStopsTheScroll) {
    auto* lv = report(10, 10);
    struct Case { bool handled; bool moves; };
    for (const Case& k : {Case{true, false}, Case{false, true}}) {
        // Both start with values the message cannot produce, so the checks below also prove that
        // the handler ran. A scroll from the list's own bar carries no window, hence the null
        // handle.
        UINT code = 99;
        HWND bar = reinterpret_cast<HWND>(1);
        lv->OnVScroll = [&](UINT c, UINT, HWND h, bool* pbHandled) {
            EXPECT_FALSE(*pbHandled);
            code = c, bar = h;
            *pbHandled = k.handled;
        };
        // The handled case comes first and leaves the list where it was, so the second case still
        // has room to scroll down one line.
        vcl::TListItem* before = lv->TopItem();
        SendMessageA(lv->Handle(), WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
        plat::test::vclPump();
        EXPECT_EQ(code, static_cast<UINT>(SB_LINEDOWN));
        EXPECT_EQ(bar, nullptr);
        EXPECT_EQ(lv->TopItem() != before, k.moves) << k.handled;
    }
}

TEST_F(XPListViewTest, DoubleClickEventGetsTheUnsignedPoint) {
    auto* lv = report(10, 10);
    int gx = -1, gy = -1;
    lv->OnLButtonDblClk = [&](int x, int y) { gx = x, gy = y; };
    EXPECT_EQ(SendMessageA(lv->Handle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(30, 0xFFFE)), 0);
    EXPECT_EQ(gx, 30);
    // Read as signed, the word 0xFFFE would be -2; the event must get 65534.
    EXPECT_EQ(gy, 0xFFFE);
}

TEST_F(XPListViewTest, RepaintingLeavesNoGdiObjects) {
    report(10, 10);
    auto* tv = new zqctl::TXPTreeView(form);
    tv->SetParent(form);
    tv->SetBounds(10, 135, 120, 90);
    tv->Items()->Add(nullptr, "node");
    auto* d = new zqctl::TXPDateTimePicker(form);
    d->SetParent(form);
    d->SetBounds(140, 135, 120, 22);
    plat::test::vclPump();
    // Taken once all three controls have been painted, so objects they keep are already counted.
    size_t before = plat::gdi::LiveObjectCount();
    for (int i = 0; i < 1000; ++i)
        RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    plat::test::vclPump();
    EXPECT_EQ(plat::gdi::LiveObjectCount(), before);
}

class XPDateEntryTest : public ctltest::FormFixture {};

TEST_F(XPDateEntryTest, SeparatorsBecomeDashesAndLettersAreDropped) {
    vcl::TForm* form = makeForm(200, 100);
    auto* d = new zqctl::TXPDateTimePicker(form);
    d->SetParent(form);
    d->SetBounds(10, 10, 120, 22);
    form->Show();
    plat::test::vclPump();
    EXPECT_NE(GetWindowLongA(d->Handle(), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_NE(GetWindowLongA(d->Handle(), GWL_EXSTYLE) & 0x20000, 0);
    HWND edit = d->EditHandle();
    ASSERT_TRUE(edit);
    EXPECT_EQ(GetWindowLongPtrA(edit, GWLP_ID), 1001);
    RECT r{};
    GetWindowRect(edit, &r);
    // The inner edit is 12 pixels narrower than the control, so 108 of 120.
    EXPECT_EQ(r.right - r.left, 120 - 12);
    d->SetFocus();
    plat::test::vclPump();
    // Focus given to the control must end up in its inner edit, or the typed characters would not
    // get there.
    EXPECT_EQ(GetFocus(), edit);
    plat::test::typeUtf8("2015.05.08x");
    plat::test::vclPump();
    char text[64] = {0};
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "2015-05-08");
    // Four characters go in and each becomes or stays a dash; Backspace then passes the filter and
    // removes one, which leaves three after the date.
    for (char c : std::string(",/\\-")) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
    SendMessageA(edit, WM_CHAR, VK_BACK, 0);
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "2015-05-08---");
}

}  // namespace
