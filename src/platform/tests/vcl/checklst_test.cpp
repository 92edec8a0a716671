// The check list box: toggles by click and space firing OnClickCheck, writes by code firing
// nothing, states following insertions, deletions and a new window, disabled items.
#include "vcl/checklst.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

// Drives a TCheckListBox on a form from the fixture with simulated mouse and key input and with
// calls from code, then reads back Checked, State and ItemIndex. Each simulated input is followed
// by a pump before the result is read. Handler calls are gathered in a log and compared as one
// joined string, while the item tests check that a state moves with its text.
auto* const kChecklstTestEnv = plat::test::installEnv();

class CheckListTest : public vcltest::VclFixture {};

TEST_F(CheckListTest, ClickOnTheBoxAndSpaceToggleCodeWritesFireNothing) {
    TForm* f = makeForm(300, 200);
    auto* l = new TCheckListBox(f);
    l->SetParent(f);
    l->SetBounds(10, 10, 200, 120);
    for (const char* s : {"日线", "周线", "月线"}) l->Items()->Add(s);
    std::vector<std::string> log;
    l->OnClickCheck = [&](TObject*) { log.push_back("check " + std::to_string(l->ItemIndex())); };
    f->Show();
    vclPump();
    l->SetChecked(2, true);
    EXPECT_TRUE(log.empty());
    TRect r1 = l->ItemRect(1);
    plat::test::click(l->Handle(), r1.Left + 5, r1.Top + 4);
    vclPump();
    EXPECT_TRUE(l->Checked(1));
    // At x 80 the click lands on the text, so it only puts the selection on row 1, which space
    // then toggles.
    plat::test::click(l->Handle(), r1.Left + 80, r1.Top + 4);
    vclPump();
    EXPECT_TRUE(l->Checked(1)) << "a click on the text selects only";
    plat::test::key(VK_SPACE);
    vclPump();
    EXPECT_FALSE(l->Checked(1));
    l->SetItemEnabled(0, false);
    TRect r0 = l->ItemRect(0);
    plat::test::click(l->Handle(), r0.Left + 5, r0.Top + 4);
    vclPump();
    EXPECT_FALSE(l->Checked(0)) << "a disabled item keeps its state";
    // Only the click on the box and the space add an entry.
    EXPECT_EQ(vcltest::join(log), "check 1 check 1");
}

TEST_F(CheckListTest, StatesFollowInsertDeleteAndANewWindow) {
    TForm* f = makeForm(300, 200);
    auto* l = new TCheckListBox(f);
    l->SetParent(f);
    l->SetBounds(10, 10, 200, 120);
    for (const char* s : {"a", "b", "c"}) l->Items()->Add(s);
    f->Show();
    vclPump();
    l->SetChecked(1, true);
    l->AllowGrayed = true;
    l->SetState(2, cbGrayed);
    l->Items()->Insert(0, "first");
    EXPECT_FALSE(l->Checked(0));
    EXPECT_TRUE(l->Checked(2));
    EXPECT_EQ(l->State(3), cbGrayed);
    // The list is first, a, b, c here, so removing "a" moves the checked "b" from 2 to 1.
    l->Items()->Delete(1);
    EXPECT_TRUE(l->Checked(1));
    l->SetSorted(true);  // a new window
    vclPump();
    ASSERT_EQ(l->Count(), 3);
    EXPECT_EQ(l->Items()->Strings(0), "b");
    EXPECT_TRUE(l->Checked(0));
    EXPECT_EQ(l->Items()->Strings(1), "c");
    EXPECT_EQ(l->State(1), cbGrayed);
    EXPECT_FALSE(l->Checked(2));
    EXPECT_THROW(l->Checked(3), EListError);
    l->Items()->Clear();
    // The new item takes index 0, where the checked "b" was, and must not inherit its state.
    l->Items()->Add("x");
    EXPECT_FALSE(l->Checked(0));
}

}  // namespace
