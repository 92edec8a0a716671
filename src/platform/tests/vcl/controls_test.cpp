// Controls: events fired by property writes, the scroll bar's range rules, key and mouse
// routing, Align and the splitter, timers, hints and VCL drag.
#include "vcl/buttons.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

// Builds small forms, acts on their controls by property writes, sent window messages or simulated
// input, and compares what happened with expected values. Handlers append short words to a log
// that is joined into one string, so both the order and the number of events are checked. Input is
// followed by a pump, because handlers run while messages are dispatched. Timers, hints and double
// clicks depend on a clock that the tests advance themselves. Forms come from the fixture; the
// table tests free theirs after each row, and the keyboard tests share one form built in SetUp.
auto* const kControlsTestEnv = plat::test::installEnv();

class PropertyWrites : public vcltest::VclFixture {};

// One row: what the test writes and the events that write fires.
struct WriteRow {
    const char* what;
    // Gets a new form that already has its window, and an empty log. Handlers are attached inside,
    // at the point from which events should count.
    std::function<void(TForm*, std::vector<std::string>&)> run;
    // The log joined with blanks; an empty string means that the write must fire nothing.
    const char* fired;
};

TEST_F(PropertyWrites, EventsFiredByCodeWritesFollowTheVclTable) {
    const WriteRow rows[] = {
        {"CheckBox.Checked false->true",
         [](TForm* f, std::vector<std::string>& log) {
             auto* c = new TCheckBox(f);
             c->SetParent(f);
             c->OnClick = [&log](TObject*) { log.push_back("OnClick"); };
             c->SetChecked(true);
         },
         "OnClick"},
        {"CheckBox.Checked true->true",
         [](TForm* f, std::vector<std::string>& log) {
             auto* c = new TCheckBox(f);
             c->SetParent(f);
             c->SetChecked(true);
             // The handler is attached after the first write, so only the repeated write of the
             // same value could log something.
             c->OnClick = [&log](TObject*) { log.push_back("OnClick"); };
             c->SetChecked(true);
         },
         ""},
        {"RadioButton.Checked true",
         [](TForm* f, std::vector<std::string>& log) {
             auto* a = new TRadioButton(f);
             a->SetParent(f);
             // "a" starts checked, so that checking "b" has a neighbour to clear. It has no
             // handler, and its new state is logged by hand below.
             a->SetChecked(true);
             auto* b = new TRadioButton(f);
             b->SetParent(f);
             b->OnClick = [&log](TObject*) { log.push_back("OnClick"); };
             // The old procedure is kept by value and called at the end of the wrapper. Without
             // that call the button would no longer react to any message, including those that
             // SetChecked relies on.
             TWndMethod old = b->WindowProc;
             b->WindowProc = [old, &log](TMessage& m) {
                 if (m.Msg == CM_TABSTOPCHANGED) log.push_back("CM_TABSTOPCHANGED");
                 old(m);
             };
             b->SetChecked(true);
             log.push_back(a->Checked() ? "a-checked" : "a-unchecked");
             log.push_back(b->TabStop() ? "b-tabstop" : "b-no-tabstop");
         },
         "CM_TABSTOPCHANGED OnClick a-unchecked b-tabstop"},
        {"RadioButton.Checked false",
         [](TForm* f, std::vector<std::string>& log) {
             auto* b = new TRadioButton(f);
             b->SetParent(f);
             b->SetChecked(true);
             b->OnClick = [&log](TObject*) { log.push_back("OnClick"); };
             // Turning a radio button off is silent, unlike turning it on in the row above.
             b->SetChecked(false);
         },
         ""},
        {"Edit.Text with a window",
         [](TForm* f, std::vector<std::string>& log) {
             auto* e = new TEdit(f);
             e->SetParent(f);
             // The window is made before the handler is attached, so that creating it cannot log
             // anything and the text write goes to a real window.
             e->HandleNeeded();
             e->OnChange = [&log](TObject*) { log.push_back("OnChange"); };
             e->SetText("abc");
         },
         "OnChange"},
        {"Edit.Text without a window",
         [](TForm*, std::vector<std::string>& log) {
             // With no owner and no parent the edit gets no window, and the text is held by the
             // control alone. OnChange has to fire all the same. The object ends with the row.
             TEdit e(nullptr);
             e.OnChange = [&log](TObject*) { log.push_back("OnChange"); };
             e.SetText("abc");
         },
         "OnChange"},
        {"Memo.Lines.Add",
         [](TForm* f, std::vector<std::string>& log) {
             auto* m = new TMemo(f);
             m->SetParent(f);
             m->HandleNeeded();
             m->OnChange = [&log](TObject*) { log.push_back("OnChange"); };
             m->Lines()->Add("x");
         },
         "OnChange"},
        {"ScrollBar.Position",
         [](TForm* f, std::vector<std::string>& log) {
             auto* s = new TScrollBar(f);
             s->SetParent(f);
             s->OnChange = [&log](TObject*) { log.push_back("OnChange"); };
             // A handler is set for OnScroll as well, to show that a position written by code
             // fires OnChange alone.
             s->OnScroll = [&log](TObject*, TScrollCode, int&) { log.push_back("OnScroll"); };
             s->SetPosition(10);
         },
         "OnChange"},
        {"ComboBox.ItemIndex and DroppedDown",
         [](TForm* f, std::vector<std::string>& log) {
             auto* c = new TComboBox(f);
             c->SetParent(f);
             c->Items()->Add("a");
             c->Items()->Add("b");
             c->OnChange = [&log](TObject*) { log.push_back("OnChange"); };
             c->OnClick = [&log](TObject*) { log.push_back("OnClick"); };
             c->OnDropDown = [&log](TObject*) { log.push_back("OnDropDown"); };
             c->SetItemIndex(1);
             c->SetDroppedDown(true);
             // The state is logged by hand between the writes. Since "dropped b" holds no event
             // name, neither the new index nor opening the list from code ran a handler.
             log.push_back(c->DroppedDown() ? "dropped" : "closed");
             c->SetDroppedDown(false);
             log.push_back(c->Text());
         },
         "dropped b"},
        {"ListBox.ItemIndex",
         [](TForm* f, std::vector<std::string>& log) {
             auto* l = new TListBox(f);
             l->SetParent(f);
             l->Items()->Add("a");
             l->Items()->Add("b");
             l->OnClick = [&log](TObject*) { log.push_back("OnClick"); };
             l->SetItemIndex(1);
             // The index is logged to show that the write took effect although OnClick stayed
             // silent.
             log.push_back(std::to_string(l->ItemIndex()));
         },
         "1"},
        {"MenuItem.Checked",
         [](TForm* f, std::vector<std::string>& log) {
             auto* i = new TMenuItem(f);
             i->OnClick = [&log](TObject*) { log.push_back("OnClick"); };
             i->SetChecked(true);
         },
         ""},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(row.what);
        TForm* f = makeForm();
        f->HandleNeeded();
        std::vector<std::string> log;
        row.run(f, log);
        EXPECT_EQ(vcltest::join(log), row.fired);
        // The list of forms is emptied together with the free, so that the fixture keeps no
        // pointer to a form that is gone.
        f->Free();
        forms_.clear();
    }
}

class ScrollBarRange : public vcltest::VclFixture {};

TEST_F(ScrollBarRange, WritesFollowTheRangeRules) {
    // The four numbers are the state expected after run, also when run throws: a refused write
    // must leave the earlier values in place.
    struct Row {
        const char* what;
        std::function<void(TScrollBar&)> run;
        bool throws;
        int min, max, page, pos;
    };
    // Every row starts from range 0 to 100, page 0 and position 0. In "max below page" the page of
    // 50 is accepted first and stays, and only the maximum of 20 is refused. In the SetParams row
    // nothing at all is taken over, not even the position.
    const Row rows[] = {
        {"page above max is ignored", [](TScrollBar& s) { s.SetPageSize(200); }, false, 0, 100, 0, 0},
        {"max below min", [](TScrollBar& s) { s.SetMax(-1); }, true, 0, 100, 0, 0},
        {"min above max", [](TScrollBar& s) { s.SetMin(101); }, true, 0, 100, 0, 0},
        {"max below page", [](TScrollBar& s) { s.SetPageSize(50); s.SetMax(20); }, true, 0, 100, 50, 0},
        {"min 0, page 1, max, page",
         [](TScrollBar& s) {
             s.SetMax(10);
             s.SetMin(0);
             s.SetPageSize(1);
             // The maximum has to grow before the page does: 50 would not fit a maximum of 10, but
             // it fits 500.
             s.SetMax(500);
             s.SetPageSize(50);
         },
         false, 0, 500, 50, 0},
        {"page first on a small max is lost",
         [](TScrollBar& s) {
             s.SetMax(10);
             // A page of 50 exceeds the maximum of 10 and is dropped without an exception. Raising
             // the maximum afterwards does not bring it back, so the page stays 0.
             s.SetPageSize(50);
             s.SetMax(500);
         },
         false, 0, 500, 0, 0},
        {"position clamped", [](TScrollBar& s) { s.SetPosition(1000); }, false, 0, 100, 0, 100},
        {"SetParams with max < min", [](TScrollBar& s) { s.SetParams(5, 10, 5); }, true, 0, 100, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TForm* f = makeForm();
        auto* s = new TScrollBar(f);
        s->SetParent(f);
        s->HandleNeeded();
        bool threw = false;
        // Only EInvalidOperation counts as a refusal; an exception of another type leaves the loop
        // and fails the test.
        try {
            row.run(*s);
        } catch (EInvalidOperation&) {
            threw = true;
        }
        EXPECT_EQ(threw, row.throws);
        EXPECT_EQ(s->Min(), row.min);
        EXPECT_EQ(s->Max(), row.max);
        EXPECT_EQ(s->PageSize(), row.page);
        EXPECT_EQ(s->Position(), row.pos);
        f->Free();
        forms_.clear();
    }
}

TEST_F(ScrollBarRange, ScrollMessagesRunOnScrollWithTheCodeAndThenOnChange) {
    TForm* f = makeForm();
    auto* s = new TScrollBar(f);
    s->SetParent(f);
    // From position 0 a line down proposes 0 + 3, the value that OnScroll is first given.
    s->SmallChange = 3;
    f->Show();
    std::vector<std::string> log;
    s->OnScroll = [&](TObject*, TScrollCode code, int& pos) {
        log.push_back("OnScroll " + std::to_string(code) + " " + std::to_string(pos));
        if (code == scLineDown) pos = 7;  // the handler may change the position
    };
    s->OnChange = [&](TObject*) { log.push_back("OnChange " + std::to_string(s->Position())); };
    // The message goes to the form with the bar's handle in lParam, as Windows sends it to a
    // parent, so the test also covers the way from the form to the bar.
    SendMessageA(f->Handle(), WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(s->Handle()));
    SendMessageA(f->Handle(), WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(s->Handle()));
    // The handler turned 3 into 7, and OnChange already sees 7. The end of the scroll reports code
    // 8 at position 7 and changes nothing, so no second OnChange follows.
    EXPECT_EQ(vcltest::join(log), "OnScroll 1 3 OnChange 7 OnScroll 8 7");
}

class ListControls : public vcltest::VclFixture {};

TEST_F(ListControls, ItemsKeptWithoutAWindowMoveIntoItAndBackWithTheirObjects) {
    TForm* f = makeForm();
    auto* l = new TListBox(f);
    int a = 0, b = 0;
    // The list has no parent yet and so no window. Items, objects and the index are held by the
    // control until Show creates the window, and must all arrive there.
    l->Items()->AddObject("第一", &a);
    l->Items()->AddObject("second", &b);
    l->SetItemIndex(1);
    l->SetParent(f);
    f->Show();
    plat::test::vclPump();
    ASSERT_TRUE(l->HandleAllocated());
    EXPECT_EQ(SendMessageA(l->Handle(), LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(l->Items()->Strings(0), "第一");
    EXPECT_EQ(reinterpret_cast<int*>(l->Items()->Objects(1)), &b);  // a 64-bit pointer kept whole
    EXPECT_EQ(l->ItemIndex(), 1);
    l->SetSorted(true);  // a new window: the items go with it
    EXPECT_EQ(l->Items()->Count(), 2);
    // Sorting puts the ASCII text before the Chinese one, so the two items swap places. The object
    // pointer has to travel with its text, which puts &a at index 1.
    EXPECT_EQ(l->Items()->IndexOf("second"), 0);
    EXPECT_EQ(reinterpret_cast<int*>(l->Items()->Objects(1)), &a);
    std::vector<std::string> log;
    l->OnClick = [&](TObject*) { log.push_back("click " + std::to_string(l->ItemIndex())); };
    TRect r = l->ItemRect(0);
    // With a null window the click takes screen coordinates, so the point inside the row is
    // converted first.
    TPoint p = l->ClientToScreen(TPoint(r.Left + 5, r.Top + 2));
    plat::test::click(nullptr, p.x, p.y);
    plat::test::vclPump();
    EXPECT_EQ(vcltest::join(log), "click 0");
    EXPECT_EQ(l->ItemAtPos(TPoint(r.Left + 5, r.Top + 2), true), 0);
}

TEST_F(ListControls, AComboBoxSelectionByKeyRunsOnSelectClickAndChange) {
    TForm* f = makeForm();
    auto* c = new TComboBox(f);
    c->SetParent(f);
    c->SetStyle(csDropDownList);
    c->Items()->Add("上海");
    c->Items()->Add("大连");
    std::vector<std::string> entered;
    // This handler is set before Show, because showing the form already moves the focus to the
    // combo box. The later SetFocus finds it there, so "enter" appears once.
    c->OnEnter = [&](TObject*) { entered.push_back("enter"); };
    f->Show();  // the first control with a tab stop gets the focus
    plat::test::vclPump();
    std::vector<std::string> log;
    c->OnSelect = [&](TObject*) { log.push_back("select"); };
    c->OnClick = [&](TObject*) { log.push_back("click"); };
    c->OnChange = [&](TObject*) { log.push_back("change " + c->Text()); };
    c->SetFocus();
    plat::test::vclPump();
    // Nothing is chosen yet, so Down selects the first item, index 0.
    plat::test::key(VK_DOWN);
    plat::test::vclPump();
    EXPECT_EQ(c->ItemIndex(), 0);
    EXPECT_EQ(vcltest::join(log), "select click change 上海");
    EXPECT_EQ(vcltest::join(entered), "enter");
}

TEST_F(ListControls, AComboBoxDropsDropDownCountRowsAtMost) {
    TForm* f = makeForm(300, 200);
    auto* c = new TComboBox(f);
    c->SetParent(f);
    c->SetBounds(10, 10, 120, 22);
    c->SetStyle(csDropDownList);
    f->Show();
    plat::test::vclPump();
    // Asks the combo box for the window of its drop-down list and measures that window from
    // outside, border included. The expected height is therefore the rows plus 2 pixels.
    const auto listHeight = [&] {
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        SendMessageA(c->Handle(), CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info));
        RECT r{};
        GetWindowRect(info.hwndList, &r);
        return static_cast<int>(r.bottom - r.top);
    };
    const int row = static_cast<int>(SendMessageA(c->Handle(), CB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(row, 0);
    const int field = c->Height();
    // Items, DropDownCount, rows shown: dropped from code and by a click on the field.
    const struct {
        int items, count, rows;
    } cases[] = {{20, 8, 8}, {3, 8, 3}, {0, 8, 1}, {20, 12, 12}, {5, 0, 1}};
    // The rows shown are the smaller of items and DropDownCount, but at least one: 20 and 8 give
    // 8, 3 and 8 give 3, and both 0 and 8 and 5 and 0 give 1. The same combo box serves all cases,
    // so each must leave its list closed.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.items) + " items, DropDownCount " + std::to_string(k.count));
        c->Items()->Clear();
        for (int i = 0; i < k.items; ++i) c->Items()->Add("row " + std::to_string(i));
        c->DropDownCount = k.count;
        c->SetDroppedDown(true);
        plat::test::vclPump();
        ASSERT_TRUE(c->DroppedDown());
        EXPECT_EQ(listHeight(), k.rows * row + 2);
        c->SetDroppedDown(false);
        plat::test::vclPump();
        // These are coordinates within the combo box itself, a point on its 120 by 22 field.
        plat::test::click(c->Handle(), 60, 10);
        plat::test::vclPump();
        ASSERT_TRUE(c->DroppedDown());
        EXPECT_EQ(listHeight(), k.rows * row + 2);
        c->SetDroppedDown(false);
        plat::test::vclPump();
        EXPECT_EQ(c->Height(), field);  // the field keeps its height
    }
}

TEST_F(ListControls, OwnerDrawnItemsAreDrawnByOnDrawItemWithTheirState) {
    TForm* f = makeForm();
    auto* l = new TListBox(f);
    l->SetParent(f);
    l->SetStyle(lbOwnerDrawFixed);
    // With rows of 18 pixels, row 1 starts at 18 and row 2 at 36; the log entries and ItemRect
    // below rest on this.
    l->SetItemHeight(18);
    for (const char* s : {"a", "b", "c"}) l->Items()->Add(s);
    std::vector<std::string> drawn;
    l->OnDrawItem = [&](TWinControl* c, int index, TRect r, TOwnerDrawState state) {
        EXPECT_EQ(c, l);
        // An entry reads index, "s" if selected, then the top edge, so "1s:18" is the selected
        // second row.
        drawn.push_back(std::to_string(index) + (state.Contains(odSelected) ? "s" : "") + ":" +
                        std::to_string(r.Top));
    };
    l->SetItemIndex(1);
    f->Show();
    plat::test::vclPump();
    // The entries are searched for rather than compared as a whole, since a row may be painted
    // more than once.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "1s:18"), drawn.end());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "2:36"), drawn.end());
    EXPECT_EQ(l->ItemRect(2).Top, 36);
}

// ---- keyboard ------------------------------------------------------------------------------
class KeyRouting : public vcltest::VclFixture {
protected:
    // The order of creation gives the tab order edit, memo, ok, cancel, group, which the Tab tests
    // depend on. The form owns every control, while the radio buttons have the group as parent and
    // so go away with it. The log is cleared last, after showing and focusing, so a test starts
    // with the edit focused and nothing logged.
    void SetUp() override {
        VclFixture::SetUp();
        form = makeForm(400, 300);
        edit = new TEdit(form);
        edit->SetParent(form);
        edit->SetBounds(10, 10, 100, 21);
        memo = new TMemo(form);
        memo->SetParent(form);
        memo->SetBounds(10, 40, 100, 60);
        ok = new TButton(form);
        ok->SetParent(form);
        ok->SetBounds(10, 110, 75, 25);
        ok->SetDefault(true);
        ok->ModalResult = mrOk;
        cancel = new TButton(form);
        cancel->SetParent(form);
        cancel->SetBounds(100, 110, 75, 25);
        cancel->Cancel = true;
        group = new TGroupBox(form);
        group->SetParent(form);
        group->SetBounds(200, 10, 150, 120);
        for (int i = 0; i < 3; ++i) {
            radio[i] = new TRadioButton(form);
            radio[i]->SetParent(group);
            radio[i]->SetBounds(10, 20 + 25 * i, 100, 17);
        }
        radio[0]->SetChecked(true);
        // The handler reads the form's ModalResult, not the button's, so "OK:1" also proves that
        // the result was set before OnClick ran.
        ok->OnClick = [this](TObject*) { log.push_back("OK:" + std::to_string(form->ModalResult)); };
        cancel->OnClick = [this](TObject*) { log.push_back("Cancel"); };
        edit->OnKeyDown = [this](TObject*, WORD& k, TShiftState) { log.push_back("edit:" + std::to_string(k)); };
        form->Show();
        vclPump();
        edit->SetFocus();
        vclPump();
        log.clear();
    }
    // Sends one key and pumps, so that its effects are complete when the call returns.
    void press(UINT vk, plat::test::Mods m = {}) {
        plat::test::key(vk, m);
        vclPump();
    }
    TForm* form = nullptr;
    TEdit* edit = nullptr;
    TMemo* memo = nullptr;
    TButton* ok = nullptr;
    TButton* cancel = nullptr;
    TGroupBox* group = nullptr;
    TRadioButton* radio[3] = {};
    std::vector<std::string> log;
};

TEST_F(KeyRouting, EnterGoesToTheDefaultButtonBeforeAnyKeyDownEvent) {
    // Even with KeyPreview on, the log must show no "form:13": Enter is used up as a dialog key
    // before any key event is made of it.
    form->KeyPreview = true;
    form->OnKeyDown = [this](TObject*, WORD& k, TShiftState) { log.push_back("form:" + std::to_string(k)); };
    press(VK_RETURN);
    EXPECT_EQ(vcltest::join(log), "OK:1");
    press('A');  // other keys: the form first, then the control
    EXPECT_EQ(vcltest::join(log), "OK:1 form:65 edit:65");
}

// Enter presses the default button as a click would: the edit's exit (its commit) runs first,
// and the focus comes back to the edit afterwards. An exit that keeps the focus (a refused
// text) keeps the button from acting; Esc discards, so no exit runs before Cancel.
TEST_F(KeyRouting, EnterEndsTheEditBeforeTheDefaultButtonActs) {
    edit->OnExit = [this](TObject*) { log.push_back("exit:" + edit->Text()); };
    edit->OnEnter = [this](TObject*) { log.push_back("enter"); };
    // The key log from SetUp is switched off, so that the typed digits do not mix with the exit
    // and enter entries.
    edit->OnKeyDown = nullptr;
    plat::test::typeUtf8("12");
    vclPump();
    press(VK_RETURN);
    EXPECT_EQ(vcltest::join(log), "exit:12 OK:1 enter");
    EXPECT_TRUE(edit->Focused());
    log.clear();
    // Taking the focus back from inside OnExit is how an edit refuses to be left. The button then
    // never gets the focus and must not act.
    edit->OnExit = [this](TObject*) {
        log.push_back("refused");
        edit->SetFocus();
    };
    press(VK_RETURN);
    vclPump();
    EXPECT_EQ(log.front(), "refused");
    // The log is not compared as a whole, because the refusal may be logged more than once. What
    // matters is that it comes first and that no "OK:1" follows.
    EXPECT_EQ(std::count(log.begin(), log.end(), "OK:1"), 0) << vcltest::join(log);
    EXPECT_TRUE(edit->Focused());
    log.clear();
    // This handler would log "exit" if Esc ended the edit first; the expected log holds only
    // "Cancel".
    edit->OnExit = [this](TObject*) { log.push_back("exit"); };
    press(VK_ESCAPE);
    EXPECT_EQ(vcltest::join(log), "Cancel");
    EXPECT_TRUE(edit->Focused());
}

TEST_F(KeyRouting, KeyPreviewConsumesEnterBeforeTheFocusedControl) {
    // Without a default button Enter is an ordinary key again and reaches the form's preview
    // handler.
    ok->SetDefault(false);
    form->KeyPreview = true;
    form->OnKeyDown = [this](TObject*, WORD& k, TShiftState) {
        log.push_back("form:" + std::to_string(k));
        // Setting the key to 0 marks it as used, so the edit's own handler logs no "edit:13".
        if (k == VK_RETURN) k = 0;
    };
    press(VK_RETURN);
    EXPECT_EQ(vcltest::join(log), "form:13");
    // In the memo (which wants Enter) the form takes the key down too; its character still
    // comes (TranslateMessage made it), and the form's OnKeyPress takes that.
    form->OnKeyPress = [this](TObject*, char& k) {
        log.push_back("press:" + std::to_string(k));
        // Clearing the character keeps the line break out of the memo, whose line count therefore
        // stays 0.
        if (k == '\r') k = 0;
    };
    memo->SetFocus();
    vclPump();
    press(VK_RETURN);
    EXPECT_EQ(vcltest::join(log), "form:13 form:13 press:13");
    EXPECT_EQ(memo->Lines()->Count(), 0);
}

TEST_F(KeyRouting, AMultiLineMemoKeepsEnter) {
    memo->SetFocus();
    vclPump();
    press(VK_RETURN);
    // The empty log shows that the default button was not pressed, although ok is still the
    // default here.
    EXPECT_EQ(vcltest::join(log), "");
    EXPECT_EQ(memo->Lines()->Count(), 1);
}

TEST_F(KeyRouting, EscClicksTheCancelButton) {
    press(VK_ESCAPE);
    EXPECT_EQ(vcltest::join(log), "Cancel");
}

TEST_F(KeyRouting, DeletingTheFocusedControlOrItsParentLeavesTheFormNoPointerToIt) {
    EXPECT_EQ(form->ActiveControl(), edit);
    // The edit is deleted directly while it has the focus. Its destructor has to clear the form's
    // ActiveControl, or the next key would go to freed memory.
    delete edit;
    edit = nullptr;
    EXPECT_EQ(form->ActiveControl(), nullptr);
    radio[1]->SetFocus();
    vclPump();
    EXPECT_EQ(form->ActiveControl(), radio[1]);
    delete group;  // the focused radio button goes with its group
    EXPECT_EQ(form->ActiveControl(), nullptr);
    // A key pressed while no control is active must pass without harm.
    press('A');
    memo->SetFocus();
    vclPump();
    EXPECT_EQ(form->ActiveControl(), memo);
}

TEST_F(KeyRouting, TakingOutTheParentOfTheFocusedControlLeavesTheFormNoPointerIntoIt) {
    radio[1]->SetFocus();
    vclPump();
    ASSERT_EQ(form->ActiveControl(), radio[1]);
    // The focused window goes with its parent's windows; the focus moving on meanwhile must
    // not leave the form pointing at the group or one of its buttons.
    group->SetParent(nullptr);
    // Walks from the active control up through its parents. Having no active control is fine as
    // well, and the loop then does nothing.
    for (TControl* c = form->ActiveControl(); c; c = c->Parent()) EXPECT_NE(c, group);
    // The group has no parent any more, so this deletion cannot rely on the form's child list to
    // clean up after it.
    delete group;
    group = nullptr;
    memo->SetFocus();
    vclPump();
    EXPECT_EQ(form->ActiveControl(), memo);
}

class WindowProcGrid : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Must be set before the control gets its first key, because WndProc writes to it.
    std::vector<std::string>* log = nullptr;
    // As the control set's message-event members: a handled WM_KEYDOWN never reaches the base.
    void WndProc(TMessage& m) override {
        if (m.Msg == WM_KEYDOWN) {
            log->push_back("OnKeyDown2:" + std::to_string(m.WParam));
            m.Result = 0;
            return;
        }
        // Asks for the arrow keys. Without this answer the form would use Down to move the focus
        // and the message would never reach this procedure.
        if (m.Msg == WM_GETDLGCODE) {
            m.Result = DLGC_WANTARROWS;
            return;
        }
        TCustomControl::WndProc(m);
    }
};

TEST_F(KeyRouting, AWindowProcThatSwallowsWmKeyDownSuppressesOnKeyDown) {
    auto* grid = new WindowProcGrid(form);
    grid->log = &log;
    grid->SetParent(form);
    grid->SetBounds(10, 150, 100, 100);
    grid->SetTabStop(true);
    // This handler is set only to prove that it stays silent: the key event comes from the base
    // procedure, which never sees the message.
    grid->OnKeyDown = [this](TObject*, WORD& k, TShiftState) { log.push_back("OnKeyDown:" + std::to_string(k)); };
    grid->SetFocus();
    vclPump();
    press(VK_DOWN);
    EXPECT_EQ(vcltest::join(log), "OnKeyDown2:40");
}

TEST_F(KeyRouting, TabAndShiftTabFollowTabOrder) {
    press(VK_TAB);
    EXPECT_EQ(form->ActiveControl(), memo);
    // ActiveControl is the form's own record and GetFocus the system's; both are checked because
    // they could drift apart.
    EXPECT_EQ(GetFocus(), memo->Handle());
    press(VK_TAB);
    EXPECT_EQ(form->ActiveControl(), ok);
    // The first flag is Shift, which turns the walk round: from ok back to the memo.
    press(VK_TAB, plat::test::Mods{true, false, false});
    EXPECT_EQ(form->ActiveControl(), memo);
    // A new tab order moves the memo after the buttons.
    memo->SetTabOrder(3);
    edit->SetFocus();
    vclPump();
    press(VK_TAB);
    EXPECT_EQ(form->ActiveControl(), ok);
}

// A windowed control deleted in place (not freed through its parent) leaves the tab order:
// Tab goes on over the others and never reaches the freed object.
TEST_F(KeyRouting, AControlDeletedInPlaceLeavesTheTabOrder) {
    std::vector<TWinControl*> before;
    form->GetTabOrderList(before);
    ASSERT_NE(std::find(before.begin(), before.end(), memo), before.end());
    delete memo;
    memo = nullptr;
    std::vector<TWinControl*> after;
    form->GetTabOrderList(after);
    EXPECT_EQ(after.size(), before.size() - 1);
    edit->SetFocus();
    vclPump();
    // Before the deletion this Tab went from the edit to the memo; now the next stop is ok.
    press(VK_TAB);
    EXPECT_EQ(form->ActiveControl(), ok);
}

TEST_F(KeyRouting, ArrowsMoveInsideARadioGroupAndCheck) {
    radio[0]->SetFocus();
    vclPump();
    std::vector<std::string> clicks;
    // The handlers are attached after the first button got the focus, so only clicks caused by the
    // arrow keys are counted.
    for (int i = 0; i < 3; ++i)
        radio[i]->OnClick = [&clicks, i](TObject*) { clicks.push_back("r" + std::to_string(i)); };
    press(VK_DOWN);
    EXPECT_EQ(GetFocus(), radio[1]->Handle());
    EXPECT_TRUE(radio[1]->Checked());
    EXPECT_FALSE(radio[0]->Checked());
    press(VK_DOWN);
    press(VK_DOWN);  // wraps to the first
    EXPECT_TRUE(radio[0]->Checked());
    EXPECT_EQ(vcltest::join(clicks), "r1 r2 r0");
    // The tab stop moves with the check, so that Tab enters the group at the checked button.
    EXPECT_TRUE(radio[0]->TabStop());
    EXPECT_FALSE(radio[1]->TabStop());
}

TEST_F(KeyRouting, ButtonClickSetsModalResultBeforeOnClick) {
    form->ModalResult = mrNone;
    // Calls the button directly, with no input and no pump; the result must be set within the
    // call.
    ok->Click();
    EXPECT_EQ(vcltest::join(log), "OK:1");
    EXPECT_EQ(form->ModalResult, mrOk);
}

// ---- mouse ---------------------------------------------------------------------------------
class MouseRouting : public vcltest::VclFixture {};

// Reports only the double-click flag; the button and shift flags would clutter the expected
// strings.
std::string shiftText(TShiftState s) { return s.Contains(ssDouble) ? "+double" : ""; }

// The handlers hold the log by reference, so it must exist for as long as input can still reach
// the control.
void logMouse(TControl* c, std::vector<std::string>& log) {
    c->OnMouseDown = [&log](TObject*, TMouseButton, TShiftState s, int, int) { log.push_back("Down" + shiftText(s)); };
    c->OnMouseUp = [&log](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("Up"); };
    c->OnClick = [&log](TObject*) { log.push_back("Click"); };
    c->OnDblClick = [&log](TObject*) { log.push_back("DblClick"); };
}

TEST_F(MouseRouting, DoubleClickOrderOnWindowedAndWindowlessControls) {
    TForm* f = makeForm(300, 200);
    auto* panel = new TPanel(f);
    panel->SetParent(f);
    panel->SetBounds(10, 10, 100, 60);
    auto* box = new TPaintBox(f);
    box->SetParent(f);
    box->SetBounds(150, 10, 100, 60);
    f->Show();
    vclPump();
    // The panel has a window of its own, while the paint box has none and gets its mouse events
    // through the form. Both must give the same sequence.
    for (TControl* c : {static_cast<TControl*>(panel), static_cast<TControl*>(box)}) {
        SCOPED_TRACE(c->ClassName());
        std::vector<std::string> log;
        logMouse(c, log);
        TPoint p = c->ClientToScreen(TPoint(20, 20));
        plat::test::click(nullptr, p.x, p.y, plat::test::MouseButton::Left, {}, 2);
        vclPump();
        // Two presses make one Click and one DblClick. Click comes before its Up, and DblClick
        // comes before the second Down, which carries the double flag.
        EXPECT_EQ(vcltest::join(log), "Down Click Up DblClick Down+double Up");
        plat::test::advance(1000);  // no double click with the next test's first click
    }
}

TEST_F(MouseRouting, ALabelGetsClicksAndMouseEnterAndLeave) {
    TForm* f = makeForm(300, 200);
    auto* label = new TLabel(f);
    label->SetParent(f);
    label->SetBounds(20, 20, 80, 20);
    label->SetAutoSize(false);
    label->SetCaption("label");
    f->Show();
    vclPump();
    std::vector<std::string> log;
    label->OnClick = [&log](TObject*) { log.push_back("Click"); };
    TWndMethod old = label->WindowProc;
    // Entering and leaving have no event on the label here, so the messages are watched in its
    // window procedure and passed on to the old one.
    label->WindowProc = [old, &log](TMessage& m) {
        if (m.Msg == CM_MOUSEENTER) log.push_back("enter");
        if (m.Msg == CM_MOUSELEAVE) log.push_back("leave");
        old(m);
    };
    TPoint in = label->ClientToScreen(TPoint(5, 5));
    plat::test::mouseMove(nullptr, in.x, in.y);
    vclPump();
    plat::test::click(nullptr, in.x, in.y);
    vclPump();
    // The label sits at 20,20, so this point is 170,120 on the form: outside the label but still
    // over the form.
    TPoint out = label->ClientToScreen(TPoint(150, 100));
    plat::test::mouseMove(nullptr, out.x, out.y);
    vclPump();
    EXPECT_EQ(vcltest::join(log), "enter Click leave");
}

// Makes itself owner-drawn by rewriting its window style and logs the drawing messages that its
// parent sends back to it.
class OwnerDrawButton : public TButton {
public:
    using TButton::TButton;
    std::vector<std::string> log;
    void WndProc(TMessage& m) override {
        if (m.Msg == WM_CREATE) {
            LONG s = GetWindowLongA(Handle(), GWL_STYLE);
            // The low five bits are cleared before BS_OWNERDRAW goes in, and all other style bits
            // stay. BM_SETSTYLE gets the same treatment below, since it would otherwise replace
            // the style.
            SetWindowLongA(Handle(), GWL_STYLE, (s & ~0x1F) | BS_OWNERDRAW);
        }
        if (m.Msg == CN_DRAWITEM) {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
            log.push_back(d->hwndItem == Handle() ? "CN_DRAWITEM" : "CN_DRAWITEM?");
            m.Result = TRUE;
            // The drawing request is answered here and does not reach the base class.
            return;
        }
        // Logged but not answered: the base class still has to set the colours and return the
        // brush.
        if (m.Msg == CN_CTLCOLORBTN) log.push_back("CN_CTLCOLORBTN");
        if (m.Msg == BM_SETSTYLE) m.WParam = (m.WParam & ~0x1F) | BS_OWNERDRAW;  // stays owner-drawn
        TButton::WndProc(m);
    }
};

TEST_F(MouseRouting, AnOwnerDrawnButtonGetsDrawItemAndItsBackgroundBrushReflected) {
    TForm* f = makeForm();
    auto* b = new OwnerDrawButton(f);
    b->SetParent(f);
    b->SetColor(clRed);
    f->Show();
    vclPump();
    EXPECT_NE(std::find(b->log.begin(), b->log.end(), "CN_DRAWITEM"), b->log.end());
    HDC dc = GetDC(b->Handle());
    // Sent to the form, as Windows does for a child button. The form must hand it to the button
    // and return the button's own brush, with the red background set on the device context.
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(f->Handle(), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(b->Handle())));
    EXPECT_EQ(brush, b->Brush()->Handle());
    EXPECT_EQ(GetBkColor(dc), ColorToRGB(clRed));
    ReleaseDC(b->Handle(), dc);
    EXPECT_NE(std::find(b->log.begin(), b->log.end(), "CN_CTLCOLORBTN"), b->log.end());
}

TEST_F(MouseRouting, GroupedSpeedButtonsStayDownOneAtATime) {
    TForm* f = makeForm(300, 100);
    TSpeedButton* b[3];
    int clicks = 0;
    for (int i = 0; i < 3; ++i) {
        b[i] = new TSpeedButton(f);
        b[i]->SetParent(f);
        b[i]->SetBounds(10 + 30 * i, 10, 23, 22);
        // A shared non-zero group index ties the three together, so pressing one releases the
        // others.
        b[i]->SetGroupIndex(1);
        b[i]->OnClick = [&clicks](TObject*) { ++clicks; };
    }
    f->Show();
    vclPump();
    auto clickOn = [&](TSpeedButton* s) {
        TPoint p = s->ClientToScreen(TPoint(5, 5));
        plat::test::click(nullptr, p.x, p.y);
        vclPump();
        // Moves the clock on so that two clicks on the same button do not count as a double click.
        plat::test::advance(600);
    };
    clickOn(b[0]);
    EXPECT_TRUE(b[0]->Down());
    clickOn(b[1]);
    EXPECT_TRUE(b[1]->Down());
    EXPECT_FALSE(b[0]->Down());
    clickOn(b[1]);  // the down one stays down without AllowAllUp
    EXPECT_TRUE(b[1]->Down());
    b[1]->SetAllowAllUp(true);
    clickOn(b[1]);
    EXPECT_FALSE(b[1]->Down());
    // All four mouse clicks count, including the one that left the second button down.
    EXPECT_EQ(clicks, 4);
    b[2]->SetDown(true);  // by code: no click
    EXPECT_TRUE(b[2]->Down());
    EXPECT_EQ(clicks, 4);
}

TEST_F(MouseRouting, TheWheelGoesToTheFocusedControlThenItsParentsUntilHandled) {
    TForm* f = makeForm(300, 200);
    auto* panel = new TPanel(f);
    panel->SetParent(f);
    panel->SetAlign(alClient);
    auto* edit = new TEdit(f);
    edit->SetParent(panel);
    f->Show();
    edit->SetFocus();
    vclPump();
    std::vector<std::string> log;
    edit->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool& handled) {
        log.push_back("edit " + std::to_string(delta));
        // Leaving the event unhandled sends it on to the parent, here the panel.
        handled = false;
    };
    // The panel listens to the down event only, which fires for the negative delta. Its "handled"
    // stops the walk, so "form" never appears in the log.
    panel->OnMouseWheelDown = [&](TObject*, TShiftState, TPoint, bool& handled) {
        log.push_back("panel down");
        handled = true;
    };
    f->OnMouseWheel = [&](TObject*, TShiftState, int, TPoint, bool&) { log.push_back("form"); };
    // One notch towards the user arrives in the handler as -120.
    plat::test::wheel(edit->Handle(), -1);
    vclPump();
    EXPECT_EQ(vcltest::join(log), "edit -120 panel down");
}

TEST_F(MouseRouting, AnExceptionFromAHandlerIsShownAndTheProgramGoesOn) {
    TForm* f = makeForm();
    auto* b = new TButton(f);
    b->SetParent(f);
    b->OnClick = [](TObject*) { throw EConvertError("'x' is not a valid integer value"); };
    auto* c = new TButton(f);
    c->SetParent(f);
    c->SetLeft(100);
    c->OnClick = [](TObject*) { Abort(); };  // silent
    f->Show();
    vclPump();
    // The box has to be announced before the click that raises it. The text shown has a full stop
    // that the exception's message lacks.
    plat::test::expectMessageBox(plat::test::Match("'x' is not a valid integer value."), IDOK);
    TPoint p = b->ClientToScreen(TPoint(5, 5));
    plat::test::click(nullptr, p.x, p.y);
    vclPump();
    p = c->ClientToScreen(TPoint(5, 5));
    plat::test::click(nullptr, p.x, p.y);
    vclPump();
    // One box for two failing handlers: the one from Abort is swallowed without a message.
    EXPECT_EQ(plat::test::shownBoxes().size(), 1u);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(MouseRouting, AnAutoSizedLabelFollowsItsCaptionAndFont) {
    TForm* f = makeForm();
    auto* l = new TLabel(f);
    l->SetParent(f);
    l->SetCaption("abcd");  // fixed metrics: single-byte characters are half the em
    int w4 = l->Width();
    l->SetCaption("abcdabcd");
    EXPECT_EQ(l->Width(), 2 * w4);
    l->SetCaption("中文");
    // Four single-byte characters at half an em are as wide as two Chinese characters at a full
    // em.
    EXPECT_EQ(l->Width(), w4);
    int h = l->Height();
    l->Font()->SetSize(18);
    EXPECT_GT(l->Height(), h);
    l->SetAutoSize(false);
    l->SetCaption("a much longer caption");
    // Going from size 9 to 18 doubled the width. With AutoSize off the longer caption leaves it at
    // that.
    EXPECT_EQ(l->Width(), w4 * 2);
}

TEST_F(MouseRouting, ParentFontAndColourFollowTheParentUntilTheControlGetsItsOwn) {
    TForm* f = makeForm();
    auto* panel = new TPanel(f);
    panel->SetParent(f);
    auto* a = new TLabel(f);
    a->SetParent(panel);
    auto* b = new TLabel(f);
    b->SetParent(panel);
    // Changing the label's font object is enough to turn ParentFont off, without writing that
    // property.
    b->Font()->SetColor(clRed);  // its own font from now on
    EXPECT_FALSE(b->ParentFont());
    panel->Font()->SetSize(14);
    EXPECT_EQ(a->Font()->Size(), 14);
    EXPECT_TRUE(a->ParentFont());
    EXPECT_EQ(b->Font()->Size(), 9);
    panel->SetColor(clYellow);
    EXPECT_EQ(a->Color(), clYellow);
    EXPECT_TRUE(a->ParentColor());
    a->SetColor(clAqua);
    panel->SetColor(clLime);
    EXPECT_EQ(a->Color(), clAqua);
    // Font and colour are inherited separately: "b" has its own font but still follows the panel's
    // colour, while "a" is the reverse by now.
    EXPECT_EQ(b->Color(), clLime);
}

// ---- align and splitter --------------------------------------------------------------------
class AlignLayout : public vcltest::VclFixture {};

TEST_F(AlignLayout, FivePanelsTopBottomLeftRightClientAndAgainAfterResizeAndVisible) {
    TForm* f = makeForm(400, 300);
    // Without a border the client area is the whole 400 by 300, so the expected rectangles can be
    // worked out from the form's size.
    f->SetBorderStyle(bsNone);
    TPanel* p[5];
    const TAlign aligns[] = {alClient, alRight, alLeft, alBottom, alTop};  // made out of order
    // The alignment kind decides the layout, not the order of creation: top and bottom take the
    // full width, left and right the height between them, and client the rest.
    for (int i = 0; i < 5; ++i) {
        p[i] = new TPanel(f);
        p[i]->SetBounds(0, 0, 50, 40);
        p[i]->SetParent(f);
        p[i]->SetAlign(aligns[i]);
    }
    f->Show();
    vclPump();
    auto check = [&](int w, int h) {
        EXPECT_EQ(p[4]->BoundsRect(), TRect(0, 0, w, 40));            // top
        EXPECT_EQ(p[3]->BoundsRect(), TRect(0, h - 40, w, h));        // bottom
        EXPECT_EQ(p[2]->BoundsRect(), TRect(0, 40, 50, h - 40));      // left
        EXPECT_EQ(p[1]->BoundsRect(), TRect(w - 50, 40, w, h - 40));  // right
        EXPECT_EQ(p[0]->BoundsRect(), TRect(50, 40, w - 50, h - 40)); // client
    };
    ASSERT_EQ(f->ClientWidth(), 400);
    check(400, 300);
    f->SetBounds(f->Left(), f->Top(), 500, 250);
    vclPump();
    // With 500 by 250 the bottom panel starts at 210 and the left one spans 40 to 210.
    check(500, 250);
    p[4]->Hide();
    // The hidden top panel gives up its 40 pixels at once. There is no pump in between, so the
    // layout has to run inside Hide.
    EXPECT_EQ(p[2]->BoundsRect(), TRect(0, 0, 50, 210));
    EXPECT_EQ(p[0]->BoundsRect(), TRect(50, 0, 450, 210));
    p[4]->Show();
    check(500, 250);
}

TEST_F(AlignLayout, ASplitterResizesItsNeighbourWithinMinSize) {
    TForm* f = makeForm(400, 200);
    f->SetBorderStyle(bsNone);
    auto* left = new TPanel(f);
    left->SetBounds(0, 0, 100, 10);
    left->SetParent(f);
    left->SetAlign(alLeft);
    auto* split = new TSplitter(f);
    split->SetParent(f);
    split->SetAlignSplit(alLeft);
    // The splitter shares its alignment with the left panel, and the position decides which comes
    // first. At 100 it falls behind the panel, which is 100 wide.
    split->SetLeft(100);
    split->MinSize = 40;
    // The neighbour is resized during the drag, not only when the button is released.
    split->ResizeStyle = rsUpdate;
    auto* client = new TPanel(f);
    client->SetParent(f);
    client->SetAlign(alClient);
    f->Show();
    vclPump();
    EXPECT_EQ(split->Left(), 100);
    EXPECT_EQ(split->Cursor(), crHSplit);
    int moved = 0;
    split->OnMoved = [&](TObject*) { ++moved; };
    HWND h = f->Handle();
    // The drag starts at 101, inside the splitter, and covers 60 pixels. The panel grows from 100
    // to 160, and behind the 3 pixels of the splitter the client panel starts at 163.
    plat::test::drag(h, POINT{101, 50}, POINT{161, 50});
    vclPump();
    EXPECT_EQ(left->Width(), 160);
    EXPECT_EQ(split->Left(), 160);
    EXPECT_EQ(client->Left(), 163);
    EXPECT_GT(moved, 0);
    // Far right: the client side keeps MinSize.
    plat::test::drag(h, POINT{161, 50}, POINT{390, 50});
    vclPump();
    // That is 357, so the splitter now covers 357 to 359. The next drag takes hold of it at 358.
    EXPECT_EQ(left->Width(), 400 - 3 - 40);
    // Far left: the neighbour keeps MinSize.
    plat::test::drag(h, POINT{left->Width() + 1, 50}, POINT{2, 50});
    vclPump();
    EXPECT_EQ(left->Width(), 40);
}

// ---- timers --------------------------------------------------------------------------------
class TimerRules : public vcltest::VclFixture {};

TEST_F(TimerRules, IntervalAndEnabledWritesFollowTheVclRules) {
    TTimer t(nullptr);
    std::vector<uint32_t> fired;
    uint32_t now = 0;
    t.OnTimer = [&](TObject*) { fired.push_back(now); };
    // Moves the clock in steps of 10 ms and pumps after each, so a firing is stamped with the time
    // it was due. One large jump would stamp it with the end of the jump. The time is raised
    // before the pump, because the handler reads it.
    auto step = [&](uint32_t ms) {
        for (uint32_t i = 0; i < ms; i += 10) {
            plat::test::advanceClock(10);
            now += 10;
            plat::test::pumpUntilIdle();
        }
    };
    t.SetInterval(100);  // starts at 0
    step(60);
    t.SetInterval(100);  // same value: keeps counting
    step(50);
    // The time is 110 now. Had the second write restarted the count at 60, the timer would first
    // fire at 160 and the list would still be empty.
    EXPECT_EQ(fired, (std::vector<uint32_t>{100}));
    step(30);
    t.SetInterval(200);  // new value: restarts from 0 (at 140)
    step(200);
    EXPECT_EQ(fired, (std::vector<uint32_t>{100, 340}));
    t.SetEnabled(true);  // running: nothing
    step(100);
    // The time is 440, and the next firing would be due at 540. It falls into the stopped period
    // and is dropped, not made up for later.
    t.SetEnabled(false);
    step(300);
    EXPECT_EQ(fired, (std::vector<uint32_t>{100, 340}));
    t.SetEnabled(true);  // stopped: from 0 (at 740)
    step(200);
    EXPECT_EQ(fired, (std::vector<uint32_t>{100, 340, 940}));
    t.SetInterval(0);  // no timer
    step(500);
    EXPECT_EQ(fired.size(), 3u);
}

// ---- hints ---------------------------------------------------------------------------------
class Hints : public vcltest::VclFixture {};

TEST_F(Hints, AHintShowsAfterHintPauseWithTheShortTextAndOnHintGetsTheLongOne) {
    TForm* f = makeForm(300, 200);
    auto* b = new TPanel(f);
    b->SetParent(f);
    b->SetBounds(10, 10, 100, 40);
    // The part before the bar goes into the hint window, the part after it to Application's Hint
    // and OnHint.
    b->Hint = "Short|Long text";
    b->SetShowHint(true);
    f->Show();
    vclPump();
    std::vector<std::string> hints;
    Application->OnHint = [&](TObject*) { hints.push_back(Application->Hint()); };
    TPoint p = b->ClientToScreen(TPoint(10, 10));
    plat::test::mouseMove(nullptr, p.x, p.y);
    vclPump();
    // The long text arrives as soon as the pointer enters, before any clock time has passed.
    EXPECT_EQ(vcltest::join(hints), "Long text");
    // The two steps, 490 and then 20 ms, close in on a pause of 500 ms from both sides.
    plat::test::vclAdvance(490);
    ASSERT_TRUE(Application->HintWindow() == nullptr || !Application->HintWindow()->IsShowing());
    plat::test::vclAdvance(20);
    ASSERT_NE(Application->HintWindow(), nullptr);
    EXPECT_TRUE(Application->HintWindow()->IsShowing());
    EXPECT_EQ(Application->HintWindow()->Caption(), "Short");
    // Leaving the control takes the hint away.
    plat::test::mouseMove(nullptr, p.x + 200, p.y + 100);
    vclPump();
    // The hint window object remains and is only hidden, so it can still be asked.
    EXPECT_FALSE(Application->HintWindow()->IsShowing());
    EXPECT_EQ(Application->Hint(), "");
}

// ---- VCL drag ------------------------------------------------------------------------------
class VclDrag : public vcltest::VclFixture {};

class PanelDragObject : public TDragObject {
public:
    explicit PanelDragObject(std::vector<std::string>& log) : log_(log) {}
    // Returns an index into the Screen's cursor table, which the test fills for 1 and 2.
    TCursor GetDragCursor(bool accepted, int, int) override { return accepted ? 1 : 2; }
    void Finished(TObject* target, int, int, bool accepted) override {
        log_.push_back(std::string("Finished ") + (target ? "target " : "none ") + (accepted ? "true" : "false"));
    }

private:
    std::vector<std::string>& log_;
};

TEST_F(VclDrag, CursorsComeFromGetDragCursorAndEscEndsTheDragUnaccepted) {
    TForm* f = makeForm(400, 200);
    auto* source = new TPanel(f);
    source->SetParent(f);
    source->SetBounds(10, 10, 100, 100);
    auto* target = new TPanel(f);
    target->SetParent(f);
    target->SetBounds(200, 10, 100, 100);
    f->Show();
    vclPump();
    HCURSOR c1 = LoadCursorA(nullptr, "CURSOR_HANDCATCH_L");
    HCURSOR c2 = LoadCursorA(nullptr, "CURSOR_RECYCLE");
    Screen->SetCursors(1, c1);
    Screen->SetCursors(2, c2);
    std::vector<std::string> log;
    // The drag object lives on the stack and is only lent to the drag by OnStartDrag, so the drag
    // has to end before the test does.
    PanelDragObject obj(log);
    source->OnStartDrag = [&](TObject*, TDragObject*& o) { o = &obj; };
    target->OnDragOver = [&](TObject*, TObject* src, int, int, TDragState, bool& accept) {
        // The source seen by the target is the drag object that OnStartDrag supplied, not the
        // panel the drag came from.
        accept = src == &obj;
    };
    target->OnDragDrop = [&](TObject*, TObject*, int, int) { log.push_back("drop"); };
    // True starts the drag at once on the press, without waiting for the pointer to move.
    source->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { source->BeginDrag(true); };
    TPoint s = source->ClientToScreen(TPoint(50, 50));
    plat::test::injectButton(nullptr, s.x, s.y, plat::test::MouseButton::Left, true);
    vclPump();
    ASSERT_EQ(DragControl(), source);
    plat::test::mouseMove(nullptr, s.x + 10, s.y);
    vclPump();
    EXPECT_EQ(GetCursor(), c2);  // over the source: not accepted
    TPoint t = target->ClientToScreen(TPoint(50, 50));
    plat::test::mouseMove(nullptr, t.x, t.y);
    vclPump();
    EXPECT_EQ(GetCursor(), c1);  // over the target: accepted
    plat::test::key(VK_ESCAPE);
    vclPump();
    EXPECT_EQ(DragControl(), nullptr);
    // Esc still names the target under the pointer but reports it as not accepted, and no "drop"
    // is logged.
    EXPECT_EQ(vcltest::join(log), "Finished target false");
    // The button is still down after Esc. Letting it go over the accepting target must not drop
    // anything, so the log stays as it was.
    plat::test::injectButton(nullptr, t.x, t.y, plat::test::MouseButton::Left, false);
    vclPump();
    EXPECT_EQ(vcltest::join(log), "Finished target false");
}

TEST_F(VclDrag, ADropOnAnAcceptingTargetRunsOnDragDropAndOnEndDrag) {
    TForm* f = makeForm(400, 200);
    auto* source = new TPanel(f);
    source->SetParent(f);
    source->SetBounds(10, 10, 100, 100);
    // The panel starts the drag by itself on a press, with no mouse handler or BeginDrag.
    source->DragMode = dmAutomatic;
    auto* target = new TPanel(f);
    target->SetParent(f);
    target->SetBounds(200, 10, 100, 100);
    f->Show();
    vclPump();
    std::vector<std::string> log;
    // No drag object is supplied here, so the source passed in is the control itself.
    target->OnDragOver = [&](TObject*, TObject* src, int, int, TDragState, bool& accept) { accept = src == source; };
    target->OnDragDrop = [&](TObject*, TObject* src, int x, int y) {
        log.push_back("drop " + std::to_string(src == source) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    source->OnEndDrag = [&](TObject*, TObject* tgt, int, int) { log.push_back(tgt == target ? "end target" : "end"); };
    HWND h = f->Handle();
    plat::test::drag(h, POINT{60, 60}, POINT{250, 60}, 8);
    vclPump();
    // The release at 250,60 on the form is 50,50 inside the target at 200,10. The drop comes
    // first, and only then does the source hear of the end.
    EXPECT_EQ(vcltest::join(log), "drop 1 50,50 end target");
    EXPECT_EQ(DragControl(), nullptr);
}

}  // namespace

namespace {

// A control that keeps its mouse moves to itself (a chart tracking the pointer): no hint
// message comes from it.
class HintsQuietControl : public TCustomControl {
public:
    explicit HintsQuietControl(TComponent* o) : TCustomControl(o) {}

protected:
    void WndProc(TMessage& m) override {
        // The base procedure never sees the move, so nothing tells the hint code that the pointer
        // is here.
        if (m.Msg == WM_MOUSEMOVE) return;
        TCustomControl::WndProc(m);
    }
};

// The hint fits its text and sits below the pointer, however often it comes back; it goes, or
// never comes, when the pointer leaves for a place that sends the program no hint message:
// another program's window, the desktop, a control that keeps its mouse moves.
TEST_F(Hints, AHintFitsItsTextAndLeavesWithThePointer) {
    TForm* f = makeForm(300, 200);
    auto* b = new TSpeedButton(f);
    b->SetParent(f);
    b->SetBounds(10, 10, 25, 25);
    b->Hint = "Two points|The long text";
    b->SetShowHint(true);
    auto* quiet = new HintsQuietControl(f);
    quiet->SetParent(f);
    quiet->SetBounds(10, 100, 200, 60);
    f->Show();
    vclPump();
    WNDCLASSA wc{};
    // The window uses the system's default procedure, so no VCL code runs for it. It covers
    // 600,100 to 700,200 on the screen, which contains the point 650,150 used below.
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "HintsForeignWindow";
    RegisterClassA(&wc);
    HWND foreign = CreateWindowExA(0, "HintsForeignWindow", "", WS_POPUP | WS_VISIBLE, 600, 100, 100, 100, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_TRUE(foreign);
    vclPump();
    const TPoint on = b->ClientToScreen(TPoint(5, 5));
    // The hint window may not exist before the first hint, hence the test for null.
    auto showing = [] { return Application->HintWindow() && Application->HintWindow()->IsShowing(); };

    // Shown twice (the second time after a click took the first away): the same small box.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second round is one pixel further right, so the pointer really moves, and the box
        // must follow: its left edge is expected at the pointer's x, its top 20 below.
        plat::test::mouseMove(nullptr, on.x + round, on.y);
        vclPump();
        plat::test::vclAdvance(520);
        ASSERT_TRUE(showing());
        RECT r{};
        GetWindowRect(Application->HintWindow()->Handle(), &r);
        EXPECT_EQ(r.left, on.x + round);
        EXPECT_EQ(r.top, on.y + 20);
        SIZE text{};
        HDC dc = GetDC(nullptr);
        // The text is measured in the hint's own font. The previous font goes back before the
        // screen's device context is released.
        HGDIOBJ old = SelectObject(dc, Application->HintWindow()->Font()->Handle());
        GetTextExtentPoint32A(dc, "Two points", 10, &text);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        // Only the 10 characters before the bar count, plus 6 pixels of margin.
        EXPECT_EQ(r.right - r.left, text.cx + 6) << "as wide as the short text and its margins";
        plat::test::click(nullptr, on.x + round, on.y);
        vclPump();
        EXPECT_FALSE(showing()) << "the click takes it away";
    }

    struct Away {
        const char* name;
        TPoint to;
        bool afterShown;  // the hint was up when the pointer left, else still waiting
    } const aways[] = {
        {"another program's window, waiting", TPoint(650, 150), false},
        {"another program's window, shown", TPoint(650, 150), true},
        {"the desktop, shown", TPoint(900, 600), true},
        {"a control keeping its moves, waiting", quiet->ClientToScreen(TPoint(50, 30)), false},
    };
    for (const Away& a : aways) {
        SCOPED_TRACE(a.name);
        // Each case starts from a place with no hint, so that moving onto the button counts as
        // entering it anew.
        plat::test::mouseMove(nullptr, 200, 50);  // the form: no hint
        vclPump();
        plat::test::mouseMove(nullptr, on.x, on.y);
        vclPump();
        // Without this wait the pointer leaves while the hint is still pending, and the pending
        // hint has to be dropped.
        if (a.afterShown) {
            plat::test::vclAdvance(520);
            ASSERT_TRUE(showing());
        }
        plat::test::mouseMove(nullptr, a.to.x, a.to.y);
        vclPump();
        // Waits as long as it took to show the hint above, so a pending one that was not dropped
        // would be up by now.
        plat::test::vclAdvance(520);
        EXPECT_FALSE(showing());
    }
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(foreign);
    UnregisterClassA("HintsForeignWindow", nullptr);
}

}  // namespace
