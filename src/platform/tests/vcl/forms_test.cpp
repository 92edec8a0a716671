// Forms and the application: ShowModal through expectModal, Release and caFree, minimising
// the application, Application.OnMessage, menus and a golden of a small form.
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

// These tests drive real VCL forms with injected input and posted messages, and vclPump dispatches
// what has been queued. ShowModal blocks in its own loop, so a test first registers a script with
// expectModal; the script runs inside that loop and has to end by closing the dialog. Handlers
// append to local logs or counters, which are compared after the loop has returned. The same
// pattern covers forms that free themselves, the hidden application window, and menus, whose keys
// are queued before the menu opens. The last test compares a screenshot with a stored picture.
auto* const kFormsTestEnv = plat::test::installEnv();

// The common subject of the modal tests: OK is the default button and Cancel answers Esc. Both
// buttons carry a ModalResult, so a click closes the dialog without a handler. The form owns the
// buttons, so the raw pointers are never deleted here.
class Dialog : public TForm {
public:
    explicit Dialog(TComponent* owner) : TForm(owner) {
        SetBorderStyle(bsDialog);
        SetBounds(200, 150, 300, 160);
        SetCaption("dialog");
        ok = new TButton(this);
        ok->SetParent(this);
        ok->SetBounds(20, 100, 75, 25);
        ok->SetCaption("OK");
        ok->ModalResult = mrOk;
        ok->SetDefault(true);
        // The button's mrOk is already in the form's ModalResult when this handler runs, so
        // writing mrNone takes it back. The name inside the lambda is the form's property, not the
        // button's.
        ok->OnClick = [this](TObject*) {
            ++okClicks;
            if (refuse) ModalResult = mrNone;  // a check failed: the dialog stays open
        };
        cancel = new TButton(this);
        cancel->SetParent(this);
        cancel->SetBounds(120, 100, 75, 25);
        cancel->SetCaption("Cancel");
        cancel->ModalResult = mrCancel;
        cancel->Cancel = true;
    }
    // A real click at screen coordinates, so hit testing, enabling and stacking order all count.
    // The pump delivers it, and OnClick has run by the time this returns.
    void clickOk() {
        TPoint p = ok->ClientToScreen(TPoint(10, 10));
        plat::test::click(nullptr, p.x, p.y);
        vclPump();
    }
    TButton* ok;
    TButton* cancel;
    // While set, OK is counted but does not close the dialog.
    bool refuse = false;
    int okClicks = 0;
};

class ModalForms : public vcltest::VclFixture {};

TEST_F(ModalForms, MrNoneSetInTheOkHandlerKeepsTheDialogOpen) {
    Dialog* d = makeForm<Dialog>();
    d->SetBounds(200, 150, 300, 160);
    d->refuse = true;
    // The script is registered before ShowModal, which does not return until it has finished. The
    // first click is refused and the second goes through, hence two clicks for one mrOk.
    plat::test::expectModal<Dialog>([](Dialog& dlg) {
        dlg.clickOk();
        EXPECT_EQ(dlg.okClicks, 1);
        EXPECT_EQ(dlg.ModalResult, mrNone);
        EXPECT_TRUE(IsWindowVisible(dlg.Handle()));
        dlg.refuse = false;
        dlg.clickOk();
    });
    EXPECT_EQ(d->ShowModal(), mrOk);
    EXPECT_EQ(d->okClicks, 2);
    EXPECT_FALSE(d->Visible());
}

TEST_F(ModalForms, AnOnCloseQueryVetoKeepsItOpenAndCloseGivesMrCancel) {
    Dialog* d = makeForm<Dialog>();
    bool allow = false;
    int queries = 0;
    // The query runs before OnClose and can stop the close. The first attempt is vetoed and sets
    // ModalResult back to mrNone; the second is allowed. That makes two queries but a single
    // OnClose.
    d->OnCloseQuery = [&](TObject*, bool& can) {
        ++queries;
        can = allow;
    };
    std::vector<std::string> closes;
    d->OnClose = [&](TObject*, TCloseAction& a) { closes.push_back(a == caHide ? "caHide" : "other"); };
    plat::test::expectModal<Dialog>([&](Dialog& dlg) {
        // Setting the result only asks for the close. The pump lets the dialog act on it, and the
        // veto shows as mrNone afterwards.
        dlg.ModalResult = mrOk;
        vclPump();
        EXPECT_EQ(dlg.ModalResult, mrNone);
        EXPECT_TRUE(IsWindowVisible(dlg.Handle()));
        allow = true;
        // Close on a modal form stands for a cancel, so the mrOk tried earlier leaves no trace in
        // what ShowModal returns.
        dlg.Close();
    });
    EXPECT_EQ(d->ShowModal(), mrCancel);
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(vcltest::join(closes), "caHide");
}

TEST_F(ModalForms, EnterAndEscReachTheDialogsButtons) {
    Dialog* d = makeForm<Dialog>();
    plat::test::expectModal<Dialog>([](Dialog&) {
        plat::test::key(VK_RETURN);
        vclPump();
    });
    EXPECT_EQ(d->ShowModal(), mrOk);
    // The same form is shown a second time, so the mrOk of the first run must not still be set, or
    // the dialog would close before Esc arrives.
    plat::test::expectModal<Dialog>([](Dialog&) {
        plat::test::key(VK_ESCAPE);
        vclPump();
    });
    EXPECT_EQ(d->ShowModal(), mrCancel);
}

TEST_F(ModalForms, WmQuitGivesMrCancelAndEndsTheOuterLoop) {
    Dialog* d = makeForm<Dialog>();
    // The script sets no ModalResult: the quit message alone has to end the modal loop.
    plat::test::expectModal<Dialog>([](Dialog&) { PostQuitMessage(0); });
    EXPECT_EQ(d->ShowModal(), mrCancel);
    EXPECT_TRUE(Application->Terminated());
    MSG m{};
    // The modal loop must not swallow the quit. It is still in the queue for the loop outside, and
    // PM_NOREMOVE looks at it without taking it.
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    Application->Run();  // returns at once
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(ModalForms, OtherFormsAreDisabledTheModalFormIsActiveAndActivationComesBack) {
    TForm* main = makeForm(400, 300);
    main->Show();
    TForm* other = makeForm(200, 100);
    // Moved to the right so that the two forms do not lie over each other.
    other->SetLeft(600);
    other->Show();
    main->SetFocus();
    vclPump();
    ASSERT_EQ(GetActiveWindow(), main->Handle());
    Dialog* d = makeForm<Dialog>();
    plat::test::expectModal<Dialog>([&](Dialog& dlg) {
        EXPECT_FALSE(IsWindowEnabled(main->Handle()));
        EXPECT_FALSE(IsWindowEnabled(other->Handle()));
        EXPECT_EQ(GetActiveWindow(), dlg.Handle());
        EXPECT_TRUE(IsWindowEnabled(dlg.Handle()));
        // The main window's one-second check: a disabled active window would be moved off.
        HWND active = GetActiveWindow();
        bool wouldMove = active && !IsWindowEnabled(active);
        EXPECT_FALSE(wouldMove);
        dlg.ModalResult = mrOk;
    });
    EXPECT_EQ(d->ShowModal(), mrOk);
    // Both forms are enabled again and the activation is back on the form that had it, not on the
    // other one.
    EXPECT_TRUE(IsWindowEnabled(main->Handle()));
    EXPECT_TRUE(IsWindowEnabled(other->Handle()));
    EXPECT_EQ(GetActiveWindow(), main->Handle());
}

// A stay-on-top window over the dialog's place is disabled with the rest: the dialog opens
// above it, takes the click, and is a normal window again after.
TEST_F(ModalForms, TheDialogOpensAboveAStayOnTopWindowItDisables) {
    TForm* main = makeForm(600, 400);
    main->Show();
    TForm* list = makeForm(500, 300);
    list->SetFormStyle(fsStayOnTop);
    // The list spans 100 to 600 across and 100 to 400 down, which covers the dialog's own place at
    // 200,150 with size 300 by 160. Without the raise, the click on OK would land on the list.
    list->SetBounds(100, 100, 500, 300);
    list->Show();
    vclPump();
    ASSERT_TRUE(GetWindowLongA(list->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    Dialog* d = makeForm<Dialog>();
    plat::test::expectModal<Dialog>([&](Dialog& dlg) {
        EXPECT_FALSE(IsWindowEnabled(list->Handle()));
        const TPoint p = dlg.ok->ClientToScreen(TPoint(10, 10));
        EXPECT_EQ(WindowFromPoint(POINT{p.x, p.y}), dlg.ok->Handle());
        dlg.clickOk();
    });
    EXPECT_EQ(d->ShowModal(), mrOk);
    EXPECT_EQ(d->okClicks, 1);
    // The raise lasts only as long as the dialog: afterwards it has no topmost bit, while the list
    // still has its own and takes input again.
    EXPECT_FALSE(GetWindowLongA(d->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongA(list->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowEnabled(list->Handle()));
}

TEST_F(ModalForms, TheFocusGoesBackToTheControlThatHadItWhenTheDialogCloses) {
    TForm* main = makeForm(400, 300);
    auto* edit = new TEdit(main);
    edit->SetParent(main);
    edit->SetBounds(10, 10, 120, 22);
    main->Show();
    vclPump();
    // The edit must hold the focus before the dialog opens, because that is the state the close
    // has to bring back. Activating the main form alone would not be enough.
    edit->SetFocus();
    vclPump();
    ASSERT_EQ(GetFocus(), edit->Handle());
    Dialog* d = makeForm<Dialog>();
    plat::test::expectModal<Dialog>([](Dialog&) {
        plat::test::key(VK_ESCAPE);
        vclPump();
    });
    EXPECT_EQ(d->ShowModal(), mrCancel);
    vclPump();
    EXPECT_EQ(GetActiveWindow(), main->Handle());
    EXPECT_EQ(GetFocus(), edit->Handle());
}

TEST_F(ModalForms, TimersFireDuringShowModalOnTheFakeClock) {
    Dialog* d = makeForm<Dialog>();
    TTimer timer(nullptr);
    int fired = 0;
    timer.SetInterval(100);
    timer.OnTimer = [&](TObject*) { ++fired; };
    plat::test::expectModal<Dialog>([&](Dialog& dlg) {
        // The fake clock moves 350 ms in one step. With an interval of 100 the timer is due at
        // 100, 200 and 300, so it fires three times and 50 ms are left over.
        plat::test::advance(350);
        dlg.ModalResult = mrCancel;
    });
    d->ShowModal();
    EXPECT_EQ(fired, 3);
}

TEST_F(ModalForms, OnMessageSeesTheFormsMessagesButNoneOfAMessageBoxOpenedFromIt) {
    Dialog* d = makeForm<Dialog>();
    constexpr UINT kSeen = WM_USER + 7, kInBox = WM_USER + 8;
    std::vector<std::string> log;
    // The hook belongs to the shared Application object, so the old one is kept and put back at
    // the end. The last check shows that none was installed before.
    TMessageEvent saved = Application->OnMessage;
    Application->OnMessage = [&](MSG& m, bool& handled) {
        if (m.message == kSeen) log.push_back("seen");
        if (m.message == kInBox) log.push_back("in-box");
        handled = false;
    };
    int dispatchedInBox = 0;
    TWndMethod old = d->WindowProc;
    // The replacement counts and then passes the message on; without the call to old the form
    // would stop working. old is captured by value, so the chain does not depend on the local
    // variable.
    d->WindowProc = [&, old](TMessage& m) {
        if (m.Msg == kInBox) ++dispatchedInBox;
        old(m);
    };
    // A scripted answer would open no window and run no loop. The real box is needed to show that
    // its loop dispatches to the form's WindowProc without asking OnMessage.
    plat::test::useRealMessageBoxes();
    plat::test::expectModal<Dialog>([&](Dialog& dlg) {
        // Posted before the box: the box's own loop dispatches it, then Enter answers it.
        PostMessageA(dlg.Handle(), kInBox, 0, 0);
        plat::test::key(VK_RETURN);
        EXPECT_EQ(Application->MessageBox("hello", "box", MB_OK), IDOK);
        // Posted messages keep their order, so the hook sees kSeen before WM_CLOSE ends the dialog
        // with mrCancel.
        PostMessageA(dlg.Handle(), kSeen, 0, 0);
        PostMessageA(dlg.Handle(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(d->ShowModal(), mrCancel);
    EXPECT_EQ(vcltest::join(log), "seen");
    EXPECT_EQ(dispatchedInBox, 1);
    Application->OnMessage = saved;
    EXPECT_FALSE(static_cast<bool>(Application->OnMessage));
}

TEST_F(ModalForms, AHandledMessageIsNeitherTranslatedNorDispatched) {
    TForm* f = makeForm();
    f->Show();
    vclPump();
    int got = 0;
    TWndMethod old = f->WindowProc;
    f->WindowProc = [&, old](TMessage& m) {
        if (m.Msg == WM_USER + 9) ++got;
        old(m);
    };
    // Only the message with wParam 1 is claimed. The second one differs in nothing else and must
    // get through, so a count of 1 proves both halves.
    Application->OnMessage = [](MSG& m, bool& handled) { handled = m.message == WM_USER + 9 && m.wParam == 1; };
    PostMessageA(f->Handle(), WM_USER + 9, 1, 0);
    PostMessageA(f->Handle(), WM_USER + 9, 2, 0);
    vclPump();
    EXPECT_EQ(got, 1);
}

// A key the hook takes takes its typed character with it, also when the hook runs a loop of
// its own first (a command that opens a dialog); a key it leaves types, and so does text the
// host sends on its own (an input method's).
TEST_F(ModalForms, AKeyDownTheHookTakesTakesItsTypedCharacterToo) {
    TForm* f = makeForm();
    auto* edit = new TEdit(f);
    edit->SetParent(f);
    edit->SetBounds(10, 10, 120, 22);
    f->Show();
    vclPump();
    edit->SetFocus();
    vclPump();
    int nested = 0;
    Application->OnMessage = [&](MSG& m, bool& handled) {
        // Returning without touching handled leaves other messages to the normal path, which is
        // how the '1' gets typed.
        if (m.message != WM_KEYDOWN || m.wParam != VK_OEM_MINUS) return;
        ++nested;
        vclPump();  // the command's own loop: the character must not reach the edit meanwhile
        handled = true;
    };
    // The host reports a key and its text as separate events, so a keystroke is sent here as key
    // down, text, key up.
    auto type = [](UINT vk, const char* text) {
        plat::test::injectKey(vk, true);
        plat::test::injectText(text);
        plat::test::injectKey(vk, false);
        vclPump();
    };
    // The two minus keys are taken with their text, giving nested 2. "1" comes through its own key
    // and "2" as text with no key at all, so the edit ends with "12".
    type(VK_OEM_MINUS, "-");
    type('1', "1");
    type(VK_OEM_MINUS, "-");
    plat::test::injectText("2");
    vclPump();
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(edit->Text(), "12");
}

// ---- release -------------------------------------------------------------------------------
class FormRelease : public vcltest::VclFixture {};

TEST_F(FormRelease, CaFreeFromTheFormsOwnOnClickFreesItAtTheNextPump) {
    TForm* f = makeForm();
    auto* b = new TButton(f);
    b->SetParent(f);
    b->SetBounds(10, 10, 75, 25);
    bool destroyed = false;
    int afterClose = 0;
    // Close runs inside the button's own click, while the VCL still has the button and the form on
    // the call stack. Freeing at once would pull both away under it, so the release waits for the
    // pump.
    b->OnClick = [&](TObject*) {
        f->Close();
        ++afterClose;  // the form is still whole here
    };
    f->OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
    f->OnDestroy = [&](TObject*) { destroyed = true; };
    f->Show();
    vclPump();
    TPoint p = b->ClientToScreen(TPoint(5, 5));
    plat::test::click(nullptr, p.x, p.y);
    vclPump();
    EXPECT_EQ(afterClose, 1);
    EXPECT_TRUE(destroyed);
    // alive looks the pointer up; f must not be dereferenced from here on.
    EXPECT_FALSE(alive(f));
}

TEST_F(FormRelease, AModalFormClosedWithCaFreeReturnsItsResultAndGoesAtTheNextPump) {
    Dialog* d = makeForm<Dialog>();
    d->OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
    bool destroyed = false;
    d->OnDestroy = [&](TObject*) { destroyed = true; };
    plat::test::expectModal<Dialog>([](Dialog& dlg) { dlg.clickOk(); });
    EXPECT_EQ(d->ShowModal(), mrOk);
    // caFree only queues the release, so the form is still there when ShowModal hands back mrOk.
    // The next pump carries it out.
    EXPECT_FALSE(destroyed);  // ShowModal used the form up to its return
    vclPump();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(alive(d));
}

TEST_F(FormRelease, ANestedLoopInsideTheClosingHandlerDoesNotFreeTheFormUnderIt) {
    TForm* f = makeForm();
    auto* b = new TButton(f);
    b->SetParent(f);
    bool destroyed = false;
    std::string seenAfterLoop;
    b->OnClick = [&](TObject*) {
        f->Close();                      // caFree: CM_RELEASE is posted
        Application->ProcessMessages();  // a nested loop takes it out of the queue
        // destroyed is tested first, so that ClassName is called only on a form that still exists.
        // If the nested loop freed it, the log would say "freed" rather than crash.
        seenAfterLoop = destroyed ? "freed" : f->ClassName();
    };
    f->OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
    f->OnDestroy = [&](TObject*) { destroyed = true; };
    f->Show();
    vclPump();
    TPoint p = b->ClientToScreen(TPoint(5, 5));
    plat::test::click(nullptr, p.x, p.y);
    vclPump();
    EXPECT_EQ(seenAfterLoop, "TForm");
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(alive(f));
}

TEST_F(FormRelease, ASecondReleaseForAFormAlreadyGoneIsDropped) {
    TForm* f = makeForm();
    int destroyed = 0;
    f->OnDestroy = [&](TObject*) { ++destroyed; };
    // Both releases are queued before the pump. The first frees the form, so the second arrives
    // for a form that is gone and must be recognised as such, not freed again.
    f->Release();
    f->Release();
    vclPump();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(alive(f));
}

// ---- the application window ------------------------------------------------------------------
class ApplicationWindow : public vcltest::VclFixture {};

TEST_F(ApplicationWindow, MinimizeHidesTheFormsAndRestoreShowsThemAgain) {
    TForm* main = makeForm(400, 300);
    Application->SetMainForm(main);
    main->Show();
    TForm* second = makeForm(200, 100);
    second->Show();
    vclPump();
    Application->SetTitle("终端");
    char title[64] = {};
    GetWindowTextA(Application->Handle(), title, sizeof title);
    EXPECT_STREQ(title, "终端");
    // The forms are owned by the application's window, which is why minimising that one window can
    // take them off the screen together.
    EXPECT_EQ(GetWindow(main->Handle(), GW_OWNER), Application->Handle());
    // The command goes to the main form, yet it is the application window that becomes iconic.
    SendMessageA(main->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    vclPump();
    EXPECT_TRUE(IsIconic(Application->Handle()));
    EXPECT_FALSE(IsWindowVisible(main->Handle()));
    EXPECT_FALSE(IsWindowVisible(second->Handle()));
    // Visible keeps its value although the window is hidden. Restore can thus tell a form hidden
    // by minimising from one the program hid.
    EXPECT_TRUE(main->Visible());
    Application->Restore();
    vclPump();
    EXPECT_FALSE(IsIconic(Application->Handle()));
    EXPECT_TRUE(IsWindowVisible(main->Handle()));
    EXPECT_TRUE(IsWindowVisible(second->Handle()));
}

TEST_F(ApplicationWindow, StayOnTopFormsGoToTheTopmostBandAndClientSizeIsExact) {
    TForm* f = makeForm();
    f->SetFormStyle(fsStayOnTop);
    // These set the inner area, so the window itself has to grow by its frame and title.
    // GetClientRect must give back exactly 250 by 120.
    f->SetClientWidth(250);
    f->SetClientHeight(120);
    f->Show();
    vclPump();
    EXPECT_TRUE(GetWindowLongA(f->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT rc{};
    GetClientRect(f->Handle(), &rc);
    EXPECT_EQ(rc.right, 250);
    EXPECT_EQ(rc.bottom, 120);
    EXPECT_EQ(f->ClientWidth(), 250);
}

TEST_F(ApplicationWindow, FormsCentreOnTheWorkAreaOrTheirOwnerAndTheScreenCursorWins) {
    TRect work = Screen->WorkAreaRect();
    TForm* f = makeForm(300, 200);
    f->Position = poScreenCenter;
    f->Show();
    EXPECT_EQ(f->Left(), work.Left + (work.Width() - 300) / 2);
    EXPECT_EQ(f->Top(), work.Top + (work.Height() - 200) / 2);
    auto* owned = new TForm(f);
    owned->SetBounds(0, 0, 100, 50);
    owned->Position = poOwnerFormCenter;
    owned->Show();
    // Centring a 100 by 50 form on one of 300 by 200 gives (300-100)/2 = 100 and (200-50)/2 = 75,
    // counted from the owner's corner.
    EXPECT_EQ(owned->Left(), f->Left() + 100);
    EXPECT_EQ(owned->Top(), f->Top() + 75);
    auto* panel = new TPanel(f);
    panel->SetParent(f);
    panel->SetAlign(alClient);
    panel->SetCursor(crHandPoint);
    vclPump();
    // The point is near the left edge of the panel, clear of the owned form, which starts 100
    // further in.
    TPoint p = panel->ClientToScreen(TPoint(30, 30));
    plat::test::mouseMove(nullptr, p.x, p.y);
    vclPump();
    EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));
    // The screen cursor takes effect without waiting for a mouse move, and a later move over the
    // panel must not bring the hand back. Setting crDefault lifts it and the control's own cursor
    // returns.
    Screen->SetCursor(crHourGlass);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_WAIT));
    plat::test::mouseMove(nullptr, p.x + 5, p.y);
    vclPump();
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_WAIT));
    Screen->SetCursor(crDefault);
    vclPump();
    EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));
}

TEST_F(ApplicationWindow, ShowingGoesThroughCmShowingChangedAndRecreatingKeepsTextAndChildren) {
    TForm* f = makeForm(300, 200);
    std::vector<std::string> log;
    // The handler records whether the window is already on screen. The expected 0 means that
    // OnShow runs before the window appears, so a handler can still arrange the form unseen.
    f->OnShow = [&](TObject*) { log.push_back(std::string("OnShow visible=") + (IsWindowVisible(f->Handle()) ? "1" : "0")); };
    f->OnHide = [&](TObject*) { log.push_back("OnHide"); };
    TWndMethod old = f->WindowProc;
    // Installed before Show, so that the first CM_SHOWINGCHANGED is caught as well.
    f->WindowProc = [old, &log](TMessage& m) {
        if (m.Msg == CM_SHOWINGCHANGED) log.push_back("CM_SHOWINGCHANGED");
        if (m.Msg == CM_RECREATEWND) log.push_back("CM_RECREATEWND");
        old(m);
    };
    auto* edit = new TEdit(f);
    edit->SetParent(f);
    f->Show();
    vclPump();
    // The text goes straight to the window, not through the control. It survives only if the
    // control reads it back before the old window is destroyed.
    SetWindowTextA(edit->Handle(), "typed");  // as if the user typed it
    HWND before = f->Handle();
    f->SetBorderStyle(bsDialog);  // a new window
    EXPECT_NE(f->Handle(), before);
    EXPECT_FALSE(IsWindow(before));
    EXPECT_TRUE(IsWindowVisible(f->Handle()));
    EXPECT_EQ(edit->Text(), "typed");
    EXPECT_EQ(GetParent(edit->Handle()), f->Handle());
    f->Hide();
    // Recreating the window adds CM_RECREATEWND alone. A second OnShow there would make a program
    // repeat its start-up work on a mere border change.
    EXPECT_EQ(vcltest::join(log), "CM_SHOWINGCHANGED OnShow visible=0 CM_RECREATEWND CM_SHOWINGCHANGED OnHide");
    // The replacement writes to the local log, so it is taken off before log goes out of scope.
    f->WindowProc = old;
}

// ---- menus -----------------------------------------------------------------------------------
class Menus : public vcltest::VclFixture {};

struct Node {
    const char* name;
};

TEST_F(Menus, AMenuTreeCopiedFromATemplateRunsItsHandlerWithTheNodeInTag) {
    TForm* f = makeForm();
    f->Show();
    vclPump();
    // The items keep only the addresses of these nodes, so the array has to stay in place until
    // the menu has run.
    Node nodes[] = {{"上证"}, {"深证"}, {"期货"}};
    std::vector<std::string> chosen;
    // The template sits in no menu; only its OnClick is copied to the items. One handler serves
    // them all and finds its node through the sender's Tag.
    TMenuItem templ(nullptr);
    templ.OnClick = [&](TObject* sender) {
        auto* item = static_cast<TMenuItem*>(sender);
        chosen.push_back(reinterpret_cast<Node*>(item->Tag)->name);
    };
    auto* popup = new TPopupMenu(f);
    // The loop variable is a reference, so &n is the element in the array. A copy would give each
    // item the address of a local that is soon gone.
    for (Node& n : nodes) {
        auto* item = new TMenuItem(popup);
        item->SetCaption(n.name);
        item->Tag = reinterpret_cast<intptr_t>(&n);
        item->OnClick = templ.OnClick;
        popup->Items()->Add(item);
    }
    EXPECT_EQ(popup->Items()->Count(), 3);
    // Popup runs its own loop until a choice is made, so the keys are queued first. The first Down
    // selects the top item, the second moves on to the next, and Enter takes it.
    plat::test::key(VK_DOWN);
    plat::test::key(VK_DOWN);
    plat::test::key(VK_RETURN);
    popup->Popup(200, 200);
    vclPump();
    EXPECT_EQ(vcltest::join(chosen), "深证");
}

TEST_F(Menus, AFormWithAMainMenuOpensItByAltAndALetter) {
    TForm* f = makeForm(300, 200);
    auto* menu = new TMainMenu(f);
    auto* file = new TMenuItem(menu);
    file->SetCaption("文件(&F)");
    menu->Items()->Add(file);
    auto* open = new TMenuItem(menu);
    open->SetCaption("打开(&O)");
    open->SetShortCut(ShortCut('O', {ssCtrl}));
    std::vector<std::string> log;
    open->OnClick = [&](TObject*) { log.push_back("open"); };
    file->Add(open);
    f->SetMenu(menu);
    // Set after the menu, so the menu bar's height must be added outside the 150 and not taken
    // from them.
    f->SetClientHeight(150);
    f->Show();
    vclPump();
    EXPECT_EQ(f->ClientHeight(), 150);
    EXPECT_TRUE(IsMenu(GetMenu(f->Handle())));
    // The third flag is Alt, which opens the menu whose caption marks F with an ampersand. The
    // second flag, used further down, is Ctrl.
    plat::test::key('F', plat::test::Mods{false, false, true});
    plat::test::typeUtf8("o");  // the item's letter, as text input gives it
    vclPump();
    EXPECT_EQ(vcltest::join(log), "open");
    // The shortcut reaches the item through the form's menu.
    plat::test::key('O', plat::test::Mods{false, true, false});
    vclPump();
    EXPECT_EQ(vcltest::join(log), "open open");
    EXPECT_EQ(ShortCutToText(open->ShortCut()), "Ctrl+O");
}

TEST_F(Menus, ARightClickPopsUpTheControlsMenuWithPopupComponentSet) {
    TForm* f = makeForm(300, 200);
    auto* panel = new TPanel(f);
    panel->SetParent(f);
    panel->SetBounds(10, 10, 120, 80);
    auto* popup = new TPopupMenu(f);
    std::vector<std::string> log;
    popup->OnPopup = [&](TObject*) {
        log.push_back(popup->PopupComponent == panel ? "popup panel" : "popup ?");
    };
    auto* a = new TMenuItem(popup);
    a->SetCaption("甲(&A)");
    a->SetRadioItem(true);
    a->SetChecked(true);
    auto* b = new TMenuItem(popup);
    b->SetCaption("乙(&B)");
    b->SetRadioItem(true);
    b->SetShortCut(ShortCut(VK_F5, {}));
    b->OnClick = [&](TObject*) { log.push_back("b"); };
    popup->Items()->Add(a);
    popup->Items()->Add(b);
    panel->SetPopupMenu(popup);
    f->Show();
    vclPump();
    // Both items are radio items of one menu, so checking one clears the other. OnClick stays
    // silent, because a change made by the program is not a choice by the user.
    b->SetChecked(true);  // a radio item: the other one goes off, no event
    EXPECT_FALSE(a->Checked());
    EXPECT_EQ(vcltest::join(log), "");
    char text[64] = {};
    // Position 1 is the second item. Its menu text is the caption, a tab and the shortcut's name.
    GetMenuStringA(popup->Handle(), 1, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "乙(&B)\tF5");
    TPoint p = panel->ClientToScreen(TPoint(20, 20));
    // The right click must set PopupComponent before OnPopup runs, since a handler shared by
    // several controls reads it to learn which one was clicked. The typed letter then picks the
    // item.
    plat::test::click(nullptr, p.x, p.y, plat::test::MouseButton::Right);
    plat::test::typeUtf8("b");
    vclPump();
    EXPECT_EQ(vcltest::join(log), "popup panel b");
    // The item's shortcut works from the control's keys.
    panel->SetParent(f);
    // The edit has no menu of its own: F5 has to find the item through the popup menu of the panel
    // it sits in.
    auto* edit = new TEdit(f);
    edit->SetParent(panel);
    edit->SetFocus();
    vclPump();
    plat::test::key(VK_F5);
    vclPump();
    EXPECT_EQ(vcltest::join(log), "popup panel b b");
}

// ---- a golden ------------------------------------------------------------------------------
class FormGolden : public vcltest::VclFixture {};

TEST_F(FormGolden, PanelsBevelGroupBoxLabelsButtonAndCheckBox) {
    // Chosen before the form is built, so that measuring and drawing use the same font source.
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TForm* f = makeForm(320, 220);
    // Without a border there is no frame in the picture, so its width is the form's own 320.
    f->SetBorderStyle(bsNone);
    auto* top = new TPanel(f);
    top->SetParent(f);
    top->SetHeight(30);
    // The top panel takes a full-width strip of 30, and the left panel then gets 80 of what
    // remains below it. The group box at 100,40 is clear of both.
    top->SetAlign(alTop);
    top->SetCaption("Top");
    auto* left = new TPanel(f);
    left->SetParent(f);
    left->SetWidth(80);
    left->SetAlign(alLeft);
    left->SetBevelOuter(bvLowered);
    auto* bevel = new TBevel(f);
    bevel->SetParent(left);
    bevel->SetBounds(10, 10, 60, 40);
    auto* group = new TGroupBox(f);
    group->SetParent(f);
    group->SetBounds(100, 40, 200, 100);
    group->SetCaption("Group");
    auto* l1 = new TLabel(f);
    l1->SetParent(group);
    // Positions count from the parent: 10,20 in a group box at 100,40 puts the label at 110,60 on
    // the form.
    l1->SetBounds(10, 20, 60, 14);
    l1->SetCaption("Label");
    auto* cb = new TCheckBox(f);
    cb->SetParent(group);
    cb->SetBounds(10, 45, 120, 17);
    cb->SetCaption("Check");
    cb->SetChecked(true);
    auto* b = new TButton(f);
    b->SetParent(f);
    b->SetBounds(100, 160, 75, 25);
    b->SetCaption("Button");
    auto* l2 = new TLabel(f);
    l2->SetParent(f);
    l2->SetBounds(190, 165, 60, 14);
    l2->SetCaption("Two");
    f->Show();
    vclPump();
    plat::test::Image img = plat::test::screenshot(f->Handle(), false);
    // A wrong size stops the test here, before the picture is compared with the stored one.
    ASSERT_EQ(img.width, 320);
    plat::test::expectGolden(img, "vcl/form_controls");
}

}  // namespace
