// The up-down: auto-repeat while held on the clock, Position by code firing nothing, the
// changing events with their direction and veto, the buddy's number, and a golden.
#include "plat/test_clock.h"
#include "win/kernel.h"
#include "vcl/comctrls.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

auto* const kUpdownTestEnv = plat::test::installEnv();

class UpDownTest : public vcltest::VclFixture {
protected:
    TUpDown* make(TForm* f) {
        auto* u = new TUpDown(f);
        u->SetParent(f);
        u->SetBounds(100, 20, 17, 40);
        return u;
    }
};

TEST_F(UpDownTest, HeldButtonRepeatsAfter500msThenEvery100ms) {
    TForm* f = makeForm(300, 200);
    TUpDown* u = make(f);
    std::vector<std::string> log;
    u->OnClick = [&](TObject*, TUDBtnType b) {
        log.push_back(b == btNext ? "next" : "prev");
    };
    f->Show();
    vclPump();
    // The tick count follows the test clock that advance() moves, so the recorded times are exact
    // and no real waiting takes place.
    const uint64_t t0 = GetTickCount64();
    std::vector<uint64_t> at;
    // Each step asks OnChangingEx once, so this list holds the moment of each step relative to the
    // start.
    u->OnChangingEx = [&](TObject*, bool&, short, TUpDownDirection) { at.push_back(GetTickCount64() - t0); };
    // A press without a release keeps the button held. The point (8, 5) is in the upper half of
    // the 17 by 40 control, which steps up.
    plat::test::injectButton(u->Handle(), 8, 5, plat::test::MouseButton::Left, true);
    vclPump();
    // The press itself made the first step, from 0 to 1. At 499 ms nothing more has happened, and
    // the next millisecond completes the 500 ms delay and gives 2.
    plat::test::advance(499);
    EXPECT_EQ(u->Position(), 1);
    plat::test::advance(1);
    EXPECT_EQ(u->Position(), 2);
    plat::test::advance(100);
    EXPECT_EQ(u->Position(), 3);
    plat::test::advance(100);
    EXPECT_EQ(u->Position(), 4);
    plat::test::injectButton(u->Handle(), 8, 5, plat::test::MouseButton::Left, false);
    vclPump();
    // A full second would be enough for several more repeats if the release had not stopped them.
    plat::test::advance(1000);
    EXPECT_EQ(u->Position(), 4) << "no repeat once let go";
    // The size is asserted first because the lines below index into the list.
    ASSERT_EQ(at.size(), 4u);
    EXPECT_EQ(at[1], 500u);
    EXPECT_EQ(at[2], 600u);
    EXPECT_EQ(at[3], 700u);
    EXPECT_EQ(vcltest::join(log), "next next next next");
}

TEST_F(UpDownTest, PositionByCodeFiresNothingAndChangingExGivesTheDirection) {
    TForm* f = makeForm(300, 200);
    TUpDown* u = make(f);
    u->SetMin(-5);
    u->SetMax(5);
    std::vector<std::string> log;
    u->OnChanging = [&](TObject*, bool&) { log.push_back("changing"); };
    u->OnChangingEx = [&](TObject*, bool& allow, short nv, TUpDownDirection d) {
        log.push_back("ex " + std::to_string(nv) + (d == updUp ? " up" : d == updDown ? " down" : " none"));
        // The value -5 is within Min and Max, so only this veto can stop the step, not the range.
        if (nv == -5) allow = false;
    };
    u->OnClick = [&](TObject*, TUDBtnType b) { log.push_back(b == btNext ? "next" : "prev"); };
    f->Show();
    vclPump();
    u->SetPosition(-3);
    // Even a value that has to be clamped, 99 down to 5, raises no event when it is set by code.
    u->SetPosition(99);
    EXPECT_EQ(u->Position(), 5) << "clamped to Max";
    u->SetPosition(-3);
    EXPECT_TRUE(log.empty());
    RECT rc;
    // The lower button is found from the real client height, and 5 pixels above the bottom is well
    // inside it.
    GetClientRect(u->Handle(), &rc);
    plat::test::click(u->Handle(), 8, rc.bottom - 5);
    vclPump();
    plat::test::click(u->Handle(), 8, rc.bottom - 5);
    vclPump();
    EXPECT_EQ(u->Position(), -4) << "the step to -5 was refused";
    // The first click goes from -3 to -4 with both questions and then OnClick. The second asks
    // both questions for -5, is refused, and so has no "prev".
    EXPECT_EQ(vcltest::join(log), "changing ex -4 down prev changing ex -5 down");
}

TEST_F(UpDownTest, TheBuddyShowsThePositionAndATypedNumberIsRead) {
    TForm* f = makeForm(300, 200);
    auto* e = new TEdit(f);
    e->SetParent(f);
    e->SetBounds(10, 10, 80, 21);
    TUpDown* u = make(f);
    // Max is raised before the position is set, because SetPosition clamps to Max.
    u->SetMax(5000);
    u->SetIncrement(100);
    u->SetAssociate(e);
    u->SetPosition(1200);
    f->Show();
    vclPump();
    EXPECT_EQ(e->Text(), "1,200");
    // The buddy spans 10 to 10 + 80 = 90, and the up-down's right edge meets that end. Associating
    // it has overridden the place given in make().
    EXPECT_EQ(u->Left() + u->Width(), 90) << "placed at the buddy's right end";
    e->SetText("3000");
    // Nothing tells the up-down of the new text; Position is read from the buddy. The click then
    // steps from the typed 3000 by the increment of 100, and the result is written back with a
    // thousands separator.
    EXPECT_EQ(u->Position(), 3000);
    plat::test::click(u->Handle(), 5, 3);
    vclPump();
    EXPECT_EQ(e->Text(), "3,100");
}

TEST_F(UpDownTest, GoldenUpDown) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TForm* f = makeForm(60, 50);
    f->SetBorderStyle(bsNone);
    f->SetColor(clWhite);
    TUpDown* u = make(f);
    u->SetBounds(10, 5, 17, 40);
    auto* h = new TUpDown(f);
    h->SetParent(f);
    // The second up-down covers the horizontal form, so both orientations are in one picture.
    h->SetOrientation(udHorizontal);
    h->SetBounds(30, 10, 28, 16);
    f->Show();
    vclPump();
    plat::test::expectGolden(plat::test::screenshot(f->Handle(), false), "vcl/updown");
}

}  // namespace

namespace {

class ProgressBarTest : public vcltest::VclFixture {};

TEST_F(ProgressBarTest, PositionClampsStepWrapsAndTheBarFillsItsShare) {
    TForm* f = makeForm(300, 100);
    f->SetBorderStyle(bsNone);
    auto* p = new TProgressBar(f);
    p->SetParent(f);
    p->SetBounds(0, 0, 202, 20);
    // A smooth bar is one unbroken fill, so the pixels probed below cannot fall into a gap between
    // blocks.
    p->SetSmooth(true);
    p->SetMax(200);
    p->SetPosition(250);
    EXPECT_EQ(p->Position(), 200);
    p->SetPosition(100);
    f->Show();
    vclPump();
    EXPECT_EQ(p->Position(), 100);
    plat::test::Image img = plat::test::screenshot(p->Handle(), false);
    // At 100 of 200 the fill ends near the middle of the 202 pixels, at about 101. So x = 99 must
    // be filled and x = 103 must not, which leaves a little room for the border.
    const COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_EQ(plat::test::pixel(img, 50, 10), bar);
    EXPECT_EQ(plat::test::pixel(img, 99, 10), bar);
    EXPECT_NE(plat::test::pixel(img, 103, 10), bar);
    p->SetStep(60);
    p->StepIt();
    EXPECT_EQ(p->Position(), 160);
    // 160 + 60 = 220 is past the Max of 200, so StepIt goes back to 0. StepBy below does not wrap:
    // -5 from 0 stays at 0.
    p->StepIt();
    EXPECT_EQ(p->Position(), 0) << "stepping past the end starts again";
    p->StepBy(-5);
    EXPECT_EQ(p->Position(), 0);
}

}  // namespace

namespace {

class TrackBarTest : public vcltest::VclFixture {};

TEST_F(TrackBarTest, PositionByCodeIsSilentUserMovesFireOnChange) {
    TForm* f = makeForm(300, 100);
    auto* t = new TTrackBar(f);
    t->SetParent(f);
    t->SetBounds(10, 10, 216, 30);
    t->SetMax(100);
    t->SetPageSize(10);
    int changes = 0;
    t->OnChange = [&](TObject*) { ++changes; };
    f->Show();
    vclPump();
    // This starting value makes the later ones readable: the arrow key gives 51, a page of 10 back
    // gives 41, and End gives the Max of 100.
    t->SetPosition(50);
    EXPECT_EQ(changes, 0);
    t->SetFocus();
    plat::test::key(VK_RIGHT);
    vclPump();
    EXPECT_EQ(t->Position(), 51);
    plat::test::click(t->Handle(), 12, 15);  // left of the thumb: a page down towards it
    vclPump();
    EXPECT_EQ(t->Position(), 41);
    plat::test::key(VK_END);
    vclPump();
    EXPECT_EQ(t->Position(), 100);
    // The three changes are the arrow key, the click and End; setting 50 by code added none.
    EXPECT_EQ(changes, 3);
}

}  // namespace
