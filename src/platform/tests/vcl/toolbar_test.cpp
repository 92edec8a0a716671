// The tool bar: buttons laid out in rows (Wrap, separators, hidden ones), clicks on plain,
// check and grouped buttons, Down by code firing nothing, the custom-draw stages with their
// button states replacing the default look, and a golden.
#include <string>
#include <vector>

#include "vcl/comctrls.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

auto* const kToolbarTestEnv = plat::test::installEnv();

class ToolBarTest : public vcltest::VclFixture {
protected:
    TToolBar* make(TForm* f) {
        auto* bar = new TToolBar(f);
        bar->SetParent(f);
        // The fixed button size of 28 by 22 is what the rectangles in the layout test are computed
        // from.
        bar->SetButtonWidth(28);
        bar->SetButtonHeight(22);
        return bar;
    }
    static TToolButton* add(TToolBar* bar, const char* caption, TToolButtonStyle st = tbsButton) {
        // The button belongs to the bar's owner, the form, while SetParent puts it on the bar. The
        // order of the add calls gives the button index.
        auto* b = new TToolButton(bar->Owner());
        b->SetStyle(st);
        b->SetCaption(caption);
        b->SetParent(bar);
        return b;
    }
    static void clickOn(TToolBar* bar, TToolButton* b) {
        // BoundsRect is in the bar's coordinates, so the centre of the button is clicked through
        // the bar's own window. The pump lets the handlers run before the caller looks at the log.
        TRect r = b->BoundsRect();
        plat::test::click(bar->Handle(), r.Left + r.Width() / 2, r.Top + r.Height() / 2);
        vclPump();
    }
};

TEST_F(ToolBarTest, ButtonsLieInRowsAndWrapStartsANewOne) {
    TForm* f = makeForm(300, 200);
    TToolBar* bar = make(f);
    TToolButton* a = add(bar, "a");
    TToolButton* sep = add(bar, "", tbsSeparator);
    TToolButton* b = add(bar, "b");
    TToolButton* c = add(bar, "c");
    f->Show();
    vclPump();
    EXPECT_EQ(bar->ButtonCount(), 4);
    EXPECT_EQ(bar->Buttons(2), b);
    EXPECT_EQ(b->Index(), 2);
    EXPECT_EQ(a->BoundsRect(), TRect(0, 0, 28, 22));
    // The separator takes 8 pixels, from 28 to 36, so the next button spans 36 to 36 + 28 = 64.
    EXPECT_EQ(sep->BoundsRect(), TRect(28, 0, 36, 22));
    EXPECT_EQ(b->BoundsRect(), TRect(36, 0, 64, 22));
    // Wrap ends the row after the button that carries it: b stays where it is and c moves to left
    // 0, top 22, one button height down.
    b->SetWrap(true);
    EXPECT_EQ(c->BoundsRect(), TRect(0, 22, 28, 44));
    // A hidden button takes no room, so the separator slides from 28 to 0. The button still
    // counts, which is why deleting c below leaves 3 and not 2.
    a->SetVisible(false);
    EXPECT_EQ(sep->Left(), 0);
    EXPECT_EQ(bar->Align(), alTop);
    delete c;
    EXPECT_EQ(bar->ButtonCount(), 3);
}

TEST_F(ToolBarTest, ClicksCheckAndGroupedButtonsAndDownByCodeFiresNothing) {
    TForm* f = makeForm(300, 200);
    TToolBar* bar = make(f);
    TToolButton* plain = add(bar, "p");
    TToolButton* check = add(bar, "c", tbsCheck);
    TToolButton* g1 = add(bar, "g1", tbsCheck);
    TToolButton* g2 = add(bar, "g2", tbsCheck);
    g1->SetGrouped(true);
    g2->SetGrouped(true);
    std::vector<std::string> log;
    // The button is captured by value because the loop variable changes on each turn. Down is read
    // inside the handler, so the sign in the log is the state after the click has taken effect.
    for (TToolButton* b : {plain, check, g1, g2})
        b->OnClick = [&log, b](TObject*) { log.push_back(b->Caption() + (b->Down() ? "+" : "-")); };
    f->Show();
    vclPump();
    clickOn(bar, plain);
    clickOn(bar, check);
    clickOn(bar, check);
    clickOn(bar, g1);
    clickOn(bar, g2);
    clickOn(bar, g2);
    // The check button goes down and up again. Pressing g2 releases g1 without an event for g1,
    // and a second click on g2 leaves it down but still fires OnClick.
    EXPECT_EQ(vcltest::join(log), "p- c+ c- g1+ g2+ g2+");
    EXPECT_FALSE(g1->Down());
    log.clear();
    g1->SetDown(true);
    check->SetDown(true);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(g1->Down());
    EXPECT_FALSE(g2->Down()) << "one down per group";
    // a press released outside is no click
    TRect r = plain->BoundsRect();
    // The press lands 5 pixels inside the button and the release 30 pixels below its bottom edge.
    plat::test::drag(bar->Handle(), POINT{r.Left + 5, r.Top + 5}, POINT{r.Left + 5, r.Bottom + 30});
    vclPump();
    EXPECT_TRUE(log.empty());
}

TEST_F(ToolBarTest, CustomDrawStagesCarryButtonStatesAndReplaceTheDefaultLook) {
    TForm* f = makeForm(300, 200);
    TToolBar* bar = make(f);
    bar->SetFlat(true);
    bar->SetShowCaptions(true);
    TToolButton* a = add(bar, "aa");
    TToolButton* b = add(bar, "bb", tbsCheck);
    b->SetDown(true);
    std::vector<std::string> log;
    // Both handlers capture this flag by reference, so clearing it later turns the same handlers
    // into mere observers and the default look comes back.
    bool own = true;
    bar->OnAdvancedCustomDraw = [&](TToolBar* s, const TRect& r, TCustomDrawStage st, bool& dd) {
        log.push_back(st == cdPrePaint ? "bar pre" : "bar post");
        if (st == cdPrePaint && own) {
            s->Canvas()->Brush()->SetColor(static_cast<TColor>(RGB(9, 9, 9)));
            s->Canvas()->FillRect(r);
            // Refusing the default drawing at the pre-paint stage does not end the sequence: the
            // buttons and the post stages are still reported, as the expected log shows.
            dd = false;
        }
    };
    bar->OnAdvancedCustomDrawButton = [&](TToolBar* s, TToolButton* btn, TCustomDrawState st, TCustomDrawStage stage,
                                          TTBCustomDrawFlags&, bool& dd) {
        std::string t = btn->Caption() + (stage == cdPrePaint ? " pre" : " post");
        if (st.Contains(cdsChecked)) t += " checked";
        if (st.Contains(cdsHot)) t += " hot";
        if (st.Contains(cdsSelected)) t += " selected";
        log.push_back(t);
        if (stage == cdPrePaint && own) {
            s->Canvas()->TextOut(btn->Left(), btn->Top(), "own");
            dd = false;
        }
    };
    f->Show();
    vclPump();
    // The pointer rests on the first button so that it is painted hot. The log is cleared
    // afterwards because showing the form and moving the mouse may have painted already.
    plat::test::mouseMove(bar->Handle(), a->Left() + 3, a->Top() + 3);
    vclPump();
    log.clear();
    plat::test::GdiLog gl;
    bar->Repaint();
    vclPump();
    gl.stop();
    // The bar's two stages enclose those of the buttons, which come in index order. Only aa is
    // under the pointer and only bb is down, so each carries one state, the same in both of its
    // stages.
    EXPECT_EQ(vcltest::join(log), "bar pre aa pre hot aa post hot bb pre checked bb post checked bar post");
    auto texts = gl.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "own"), 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "aa"), 0) << "the default look is off";
    // A background or button face filled by the default look would show up here as a fill in
    // another colour.
    for (const auto& rec : gl.records())
        if (rec.op == plat::gdi::GdiRecord::Fill) {
            EXPECT_EQ(rec.color, RGB(9, 9, 9)) << rec.what;
        }
    own = false;
    plat::test::GdiLog gl2;
    bar->Repaint();
    vclPump();
    gl2.stop();
    texts = gl2.texts();
    // Nothing refuses the default drawing now, so each caption is written once by the bar itself.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "aa"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "bb"), 1);
}

TEST_F(ToolBarTest, GoldenToolBar) {
    // This replaces the FixedMetrics source chosen in SetUp, and it comes before the form exists
    // so that layout and drawing use the same font. The next SetUp puts FixedMetrics back.
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TForm* f = makeForm(140, 30);
    f->SetBorderStyle(bsNone);
    TToolBar* bar = make(f);
    bar->SetShowCaptions(true);
    add(bar, "A");
    // The row mixes a plain button, a divider, a pressed check button and a disabled button, so
    // one picture covers these four looks.
    add(bar, "", tbsDivider);
    add(bar, "BC", tbsCheck)->SetDown(true);
    add(bar, "D")->SetEnabled(false);
    f->Show();
    vclPump();
    plat::test::expectGolden(plat::test::screenshot(f->Handle(), false), "vcl/tool_bar");
}

}  // namespace
