// A form's AlphaBlend and TransparentColor as layered-window attributes, blended on the
// virtual screen; menus with AutoHotkeys giving captions their '&' letters.
#include <gtest/gtest.h>

#include "plat/plat_test.h"
#include "vcl_fixture.h"
#include "win/user.h"

using namespace vcl;
using namespace win;

namespace {

// Checks two kinds of window state as the system reports them. The form test stacks a blue form on
// a red one and reads one pixel of the whole screen after each property change, along with the
// layered style bit. The menu test builds the same popup twice, with automatic hotkeys off and on,
// and compares the captions of the items and of the real menu.
[[maybe_unused]] auto* const kLayeredMenusTestEnv = plat::test::installEnv();

class FormAlpha : public vcltest::VclFixture {};

TEST_F(FormAlpha, AlphaBlendMakesTheFormLayeredAndBlendsIt) {
    TForm* back = makeForm(300, 200);
    back->SetBorderStyle(bsNone);
    back->SetColor(static_cast<TColor>(RGB(200, 0, 0)));
    // Shown first so that it lies beneath the second form. The probe at (200, 200) has to fall on
    // both.
    back->Show();
    TForm* f = makeForm(300, 200);
    f->SetBorderStyle(bsNone);
    f->SetColor(static_cast<TColor>(RGB(0, 0, 200)));
    f->SetAlphaBlendValue(128);
    f->SetAlphaBlend(true);  // before the window exists: set when it is made
    f->Show();
    plat::test::pumpUntilIdle();
    HWND h = f->Handle();
    EXPECT_TRUE(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_LAYERED);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(h, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 128);
    // Equality, not a bit test: no colour key may be set along with the alpha.
    EXPECT_EQ(flags, LWA_ALPHA);
    // Pumps before each shot so that pending painting is on the screen. The null window asks for
    // the whole screen, where the two forms are blended.
    auto at = [] {
        plat::test::pumpUntilIdle();
        return plat::test::pixel(plat::test::screenshot(nullptr), 200, 200);
    };
    // At 128 of 255 the blue form gives 200 * 128 / 255, about 100, and the red one behind keeps
    // 200 * 127 / 255, also about 100.
    EXPECT_EQ(at(), RGB(100, 0, 100));
    // The steps build on each other and must keep their order: each changes only some properties
    // and inherits the rest.
    struct Step {
        const char* name;
        std::function<void()> change;
        bool layered;
        COLORREF pixel;
    } const steps[] = {
        {"a new value on the shown form", [&] { f->SetAlphaBlendValue(255); }, true, RGB(0, 0, 200)},
        {"AlphaBlend off: an ordinary window", [&] { f->SetAlphaBlend(false); }, false, RGB(0, 0, 200)},
        {"the colour key alone", [&] {
             // The key equals the form's own colour, so its whole face drops out and the red form
             // shows.
             f->SetTransparentColorValue(static_cast<TColor>(RGB(0, 0, 200)));
             f->SetTransparentColor(true);
         }, true, RGB(200, 0, 0)},
        {"key and alpha", [&] {
             // An alpha of 0 hides the form entirely; the key stays on from the step before.
             f->SetAlphaBlendValue(0);
             f->SetAlphaBlend(true);
         }, true, RGB(200, 0, 0)},
        {"both off", [&] {
             // The alpha value is still 0, but with AlphaBlend off it must not count, so the form
             // is opaque again.
             f->SetAlphaBlend(false);
             f->SetTransparentColor(false);
         }, false, RGB(0, 0, 200)},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        // h was taken once, before the steps, so the style has to change on the existing window.
        EXPECT_EQ((GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_LAYERED) != 0, s.layered);
        EXPECT_EQ(at(), s.pixel);
    }
}

class MenuHotkeys : public vcltest::VclFixture {};

TEST_F(MenuHotkeys, AutomaticCaptionsGetTheFirstFreeLetter) {
    TForm* f = makeForm();
    // "File" takes F, so "Find" moves on to i. "&Open" keeps the letter it has, and "a && b"
    // counts as having none, because && stands for a literal ampersand.
    struct Item {
        const char* caption;
        const char* automatic;  // the caption once the menu is built with maAutomatic
    } const items[] = {
        {"File", "&File"},
        {"Find", "F&ind"},
        {"&Open", "&Open"},
        {"Exit", "&Exit"},
        {"打开x", "打开&x"},  // GBK characters are passed over
        {"中文", "中文"},     // nothing to take
        {"-", "-"},
        {"a && b", "&a && b"},
    };
    for (TMenuAutoFlag flag : {maManual, maAutomatic}) {
        SCOPED_TRACE(flag == maManual ? "manual" : "automatic");
        auto* popup = new TPopupMenu(f);
        popup->AutoHotkeys = flag;
        for (const auto& it : items) {
            auto* m = new TMenuItem(popup);
            m->SetCaption(it.caption);
            popup->Items()->Add(m);
        }
        auto* s1 = new TMenuItem(popup);
        s1->SetCaption("Save");
        popup->Items()->Items(0)->Add(s1);
        auto* manual = popup->Items()->Items(1);
        // The setting rules the item's children, not the item: "Find" still becomes "F&ind", while
        // "Keep" below it stays as it is.
        manual->AutoHotkeys = maManual;
        auto* s2 = new TMenuItem(popup);
        s2->SetCaption("Keep");
        manual->Add(s2);
        // Asking for the handle builds the menu, and that is when the captions get their letters,
        // so it must come before any caption is read.
        ASSERT_TRUE(popup->Handle());
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(items[i].caption);
            EXPECT_EQ(std::string(popup->Items()->Items(i)->Caption().c_str()),
                      flag == maManual ? items[i].caption : items[i].automatic);
        }
        EXPECT_EQ(std::string(s1->Caption().c_str()), flag == maManual ? "Save" : "&Save") << "a sub-menu follows its parent";
        EXPECT_EQ(std::string(s2->Caption().c_str()), "Keep") << "an item set to maManual keeps its sub-items";
        char text[32] = {};
        GetMenuStringA(popup->Handle(), 1, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, flag == maManual ? "Find" : "F&ind") << "the menu shows the captions";
    }
}

}  // namespace
