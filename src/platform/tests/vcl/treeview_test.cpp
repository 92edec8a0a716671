// The tree view: Selected by code and by the user asking OnChanging (a veto keeps the old
// node) and firing OnChange, nodes by absolute index, expanding by the button and the keys,
// FullCollapse moving a hidden selection up, a new window keeping everything, and a golden.
#include <string>
#include <vector>

#include "vcl/comctrls.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

auto* const kTreeviewTestEnv = plat::test::installEnv();

class TreeViewTest : public vcltest::VclFixture {
protected:
    // 上海: 铜, 铝 (锌 under 铝); 大连: 豆一
    TTreeView* make(TForm* f) {
        // The tests address these nodes by absolute index, counted depth first: 上海 0, 铜 1, 铝 2, 锌
        // 3, 大连 4, 豆一 5. A node added in the middle shifts the later numbers in the tests.
        auto* tv = new TTreeView(f);
        tv->SetParent(f);
        tv->SetBounds(0, 0, 200, 160);
        TTreeNodes* n = tv->Items();
        TTreeNode* sh = n->Add(nullptr, "上海");
        n->AddChild(sh, "铜");
        // The 7 is only a marker that a test reads back through Data; it is never dereferenced.
        TTreeNode* al = n->AddChildObject(sh, "铝", reinterpret_cast<void*>(7));
        n->AddChild(al, "锌");
        // Add takes a sibling, not a parent, so 大连 becomes a second root beside 上海.
        TTreeNode* dl = n->Add(sh, "大连");
        n->AddChild(dl, "豆一");
        return tv;
    }
    // A null node becomes "-", so a handler or a check can name the selection even when there is
    // none.
    static std::string name(TTreeNode* n) { return n ? n->Text() : std::string("-"); }
};

TEST_F(TreeViewTest, NodesByAbsoluteIndexInTreeOrder) {
    TForm* f = makeForm();
    TTreeView* tv = make(f);
    TTreeNodes* n = tv->Items();
    const char* order[] = {"上海", "铜", "铝", "锌", "大连", "豆一"};
    ASSERT_EQ(n->Count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(n->Item(i)->Text(), order[i]) << i;
        EXPECT_EQ(n->Item(i)->AbsoluteIndex(), i);
    }
    f->Show();
    vclPump();
    EXPECT_EQ(n->Item(3)->Level(), 2);
    EXPECT_EQ(n->Item(3)->Parent(), n->Item(2));
    EXPECT_EQ(n->Item(2)->Data, reinterpret_cast<void*>(7));
    EXPECT_EQ(n->Item(2)->Index(), 1);
    EXPECT_EQ(n->GetFirstNode()->getNextSibling(), n->Item(4));
    EXPECT_EQ(n->Item(1)->getNextSibling(), n->Item(2));
    EXPECT_TRUE(n->Item(4)->HasChildren());
    EXPECT_FALSE(n->Item(5)->HasChildren());
    // The window is asked for its own count, which shows that the control and the node list agree.
    EXPECT_EQ(SendMessageA(tv->Handle(), TVM_GETCOUNT, 0, 0), 6);
    EXPECT_THROW(n->Item(6), EListError);
    // 铝 takes its child 锌 with it, so the count falls from 6 to 4 and 大连 moves from index 4 to 2.
    n->Item(2)->Delete();
    EXPECT_EQ(n->Count(), 4);
    EXPECT_EQ(n->Item(2)->Text(), "大连");
    EXPECT_EQ(SendMessageA(tv->Handle(), TVM_GETCOUNT, 0, 0), 4);
    // deleting the selected node selects its neighbour, with the events
    std::vector<std::string> log;
    // The selection is made before OnChange is assigned, so the log holds only the change that the
    // deletion causes.
    tv->SetSelected(n->Item(1));  // 铜
    tv->OnChange = [&](TObject*, TTreeNode* node) { log.push_back("change " + name(node)); };
    std::vector<std::string> gone;
    tv->OnDeletion = [&](TObject*, TTreeNode* node) { gone.push_back(node->Text()); };
    // With 铝 gone, 铜 is the last child of 上海, so no sibling is left and the selection goes to the
    // parent.
    n->Item(1)->Delete();
    EXPECT_EQ(name(tv->Selected()), "上海");
    EXPECT_EQ(vcltest::join(log), "change 上海");
    EXPECT_EQ(vcltest::join(gone), "铜");
}

TEST_F(TreeViewTest, SelectedByCodeAsksOnChangingAndFiresOnChangeAndAVetoKeepsTheSelection) {
    TForm* f = makeForm();
    TTreeView* tv = make(f);
    std::vector<std::string> log;
    bool veto = false;
    tv->OnChanging = [&](TObject*, TTreeNode* n, bool& allow) {
        // The question is logged before the answer is given, so a vetoed attempt leaves "changing"
        // without a "change" after it.
        log.push_back("changing " + name(n));
        allow = !veto;
    };
    tv->OnChange = [&](TObject*, TTreeNode* n) { log.push_back("change " + name(n)); };
    f->Show();
    vclPump();
    TTreeNode* zn = tv->Items()->Item(3);
    // 锌 lies two levels down in a tree that is still collapsed, so selecting it has to open 铝 and
    // 上海 first.
    tv->SetSelected(zn);
    EXPECT_EQ(vcltest::join(log), "changing 锌 change 锌");
    EXPECT_EQ(tv->Selected(), zn);
    EXPECT_TRUE(zn->IsVisible()) << "selecting shows the node";
    log.clear();
    veto = true;
    tv->SetSelected(tv->Items()->Item(0));
    EXPECT_EQ(tv->Selected(), zn);
    EXPECT_EQ(vcltest::join(log), "changing 上海");

    // the user's click is asked the same way
    log.clear();
    // The rectangle of the label serves both clicks below, which works because the vetoed click
    // moves no row. An empty rectangle would send the clicks to a meaningless place, hence the
    // ASSERT.
    TRect r = tv->Items()->Item(4)->DisplayRect(true);
    ASSERT_FALSE(r.IsEmpty());
    plat::test::click(tv->Handle(), r.Left + 3, r.Top + 3);
    vclPump();
    EXPECT_EQ(tv->Selected(), zn);
    EXPECT_EQ(vcltest::join(log), "changing 大连");
    veto = false;
    log.clear();
    // The same click now goes through, so the earlier veto left nothing behind that blocks the
    // node.
    plat::test::click(tv->Handle(), r.Left + 3, r.Top + 3);
    vclPump();
    EXPECT_EQ(name(tv->Selected()), "大连");
    EXPECT_EQ(vcltest::join(log), "changing 大连 change 大连");
    EXPECT_EQ(tv->GetNodeAt(r.Left + 3, r.Top + 3), tv->Items()->Item(4));
}

TEST_F(TreeViewTest, ButtonsAndKeysExpandAndFullCollapseMovesAHiddenSelectionUp) {
    TForm* f = makeForm();
    TTreeView* tv = make(f);
    std::vector<std::string> log;
    bool refuse = false;
    tv->OnExpanding = [&](TObject*, TTreeNode* n, bool& allow) {
        log.push_back("expanding " + name(n));
        allow = !refuse;
    };
    tv->OnChange = [&](TObject*, TTreeNode* n) { log.push_back("change " + name(n)); };
    f->Show();
    vclPump();
    TTreeNode* sh = tv->Items()->Item(0);
    // The two rectangles locate the expand button: the full row gives its vertical middle, and the
    // button's centre lies half an indent left of where the text begins.
    TRect row = sh->DisplayRect(false);
    TRect text = sh->DisplayRect(true);
    refuse = true;
    plat::test::click(tv->Handle(), text.Left - tv->Indent() / 2, row.Top + row.Height() / 2);
    vclPump();
    EXPECT_FALSE(sh->Expanded()) << "OnExpanding refused";
    refuse = false;
    plat::test::click(tv->Handle(), text.Left - tv->Indent() / 2, row.Top + row.Height() / 2);
    vclPump();
    EXPECT_TRUE(sh->Expanded());
    // The refused and the allowed attempt both ask OnExpanding. No "change" appears, so a click on
    // the button does not select the node.
    EXPECT_EQ(vcltest::join(log), "expanding 上海 expanding 上海");

    // The keys go to the focused window. The starting selection is set before the log is cleared,
    // so its own change is not counted.
    tv->SetFocus();
    tv->SetSelected(sh);
    log.clear();
    plat::test::key(VK_DOWN);  // 铜
    plat::test::key(VK_DOWN);  // 铝
    plat::test::key(VK_RIGHT);  // opens 铝
    plat::test::key(VK_RIGHT);  // goes to 锌
    vclPump();
    EXPECT_EQ(name(tv->Selected()), "锌");
    // The first VK_RIGHT only opens 铝 and leaves the selection there; the second finds it open and
    // steps to its child 锌.
    EXPECT_EQ(vcltest::join(log), "change 铜 change 铝 expanding 铝 change 锌");

    tv->FullExpand();
    // GetNext walks the whole tree in order. After FullExpand a node must be open exactly when it
    // has children, so leaves stay unexpanded.
    for (TTreeNode* n = tv->Items()->GetFirstNode(); n; n = n->GetNext())
        EXPECT_EQ(n->Expanded(), n->HasChildren()) << n->Text();
    log.clear();
    tv->FullCollapse();
    for (TTreeNode* n = tv->Items()->GetFirstNode(); n; n = n->GetNext()) EXPECT_FALSE(n->Expanded()) << n->Text();
    EXPECT_EQ(name(tv->Selected()), "上海") << "the hidden selection moves to the collapsed root";
    // The selection climbs one level at a time: from 锌 to 铝 as 铝 closes, then to 上海 as that
    // closes, with one OnChange for each step.
    EXPECT_EQ(vcltest::join(log), "change 铝 change 上海");
    EXPECT_EQ(tv->TopItem(), sh);
}

TEST_F(TreeViewTest, ANewWindowKeepsNodesSelectionAndExpansionWithoutEvents) {
    TForm* f = makeForm();
    TTreeView* tv = make(f);
    f->Show();
    vclPump();
    // Selecting 锌 also opens 铝, which is the expansion looked for after the window is made again.
    // The handlers are attached later so that this selection is not counted.
    tv->SetSelected(tv->Items()->Item(3));
    int events = 0;
    tv->OnChange = [&](TObject*, TTreeNode*) { ++events; };
    tv->OnChanging = [&](TObject*, TTreeNode*, bool&) { ++events; };
    tv->SetShowLines(false);  // makes the window again
    vclPump();
    EXPECT_EQ(events, 0);
    EXPECT_EQ(tv->Selected(), tv->Items()->Item(3));
    EXPECT_TRUE(tv->Items()->Item(2)->Expanded());
    // 大连 was never opened, so it shows that closed nodes stay closed as well.
    EXPECT_FALSE(tv->Items()->Item(4)->Expanded());
    EXPECT_EQ(SendMessageA(tv->Handle(), TVM_GETCOUNT, 0, 0), 6);
    tv->Items()->Clear();
    EXPECT_EQ(tv->Selected(), nullptr);
    EXPECT_EQ(tv->Items()->Count(), 0);
    EXPECT_EQ(events, 0) << "clearing tells no handler of a null node";
    // stale handles are refused by the window
    EXPECT_FALSE(SendMessageA(tv->Handle(), TVM_DELETEITEM, 0, 12345));
}

TEST_F(TreeViewTest, GoldenTreeWithLinesAndButtons) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TForm* f = makeForm(160, 110);
    f->SetBorderStyle(bsNone);
    TTreeView* tv = make(f);
    tv->SetBounds(0, 0, 160, 110);
    // The selection is drawn even without focus, so the picture does not depend on where the focus
    // is.
    tv->SetHideSelection(false);
    // The true argument opens the levels below too, so 锌 is visible. Expansion and selection are
    // set before the form is shown and must appear in its first picture.
    tv->Items()->Item(0)->Expand(true);
    tv->SetSelected(tv->Items()->Item(3));
    f->Show();
    vclPump();
    plat::test::expectGolden(plat::test::screenshot(f->Handle(), false), "vcl/tree_view");
}

}  // namespace
