// Forms inside forms: a form parented into another form's panel, MDI pages (maximised,
// frameless children of the main form's client area), and a custom control's canvas used
// outside painting.
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

// Initializing a namespace-scope variable is what gets installEnv called, during static
// initialization and so before any test body runs.
auto* const kPanesTestEnv = plat::test::installEnv();

class Panes : public vcltest::VclFixture {};

// The nesting is host, panel, pane, edit: a form sits between the edit and the outer form, so both
// window parentage and focus have to pass through it.
TEST_F(Panes, AFormParentedIntoAPanelIsAChildWindowAndFollowsAlign) {
    TForm* host = makeForm(400, 300);
    host->SetBorderStyle(bsNone);
    auto* panel = new TPanel(host);
    panel->SetParent(host);
    panel->SetAlign(alClient);
    TForm* pane = makeForm(100, 100);
    pane->SetBorderStyle(bsNone);
    pane->SetParent(panel);
    pane->SetAlign(alClient);
    auto* edit = new TEdit(pane);
    edit->SetParent(pane);
    pane->Show();
    host->Show();
    vclPump();
    ASSERT_TRUE(pane->HandleAllocated());
    EXPECT_TRUE(GetWindowLongA(pane->Handle(), GWL_STYLE) & WS_CHILD);
    EXPECT_EQ(GetParent(pane->Handle()), panel->Handle());
    // The 2 is one pixel of bevel on the left and one on the right.
    EXPECT_EQ(pane->Width(), panel->ClientWidth() - 2);  // inside the panel's raised bevel
    // The search for the parent form goes on past pane, which is itself a form, up to the
    // outermost one. That is why the focused edit turns up below as host's ActiveControl.
    EXPECT_EQ(GetParentForm(edit), host);
    edit->SetFocus();
    vclPump();
    EXPECT_EQ(GetFocus(), edit->Handle());
    EXPECT_EQ(host->ActiveControl(), edit);
}

TEST_F(Panes, MdiPagesAreMaximisedFramelessChildrenOfTheClientArea) {
    TForm* main = makeForm(500, 400);
    main->SetFormStyle(fsMDIForm);
    Application->SetMainForm(main);
    main->Show();
    vclPump();
    // The pages are parented to this window and measured against it, so the test stops here if the
    // MDI form has not created it.
    ASSERT_NE(main->ClientHandle(), nullptr);
    TForm* page[2];
    std::vector<std::string> log;
    for (int i = 0; i < 2; ++i) {
        page[i] = makeForm(100, 100);
        page[i]->SetFormStyle(fsMDIChild);
        page[i]->SetBorderStyle(bsNone);
        page[i]->SetWindowState(wsMaximized);
        // The former handler is copied into the lambda and called after logging, so the page still
        // processes each message. Without that call the page would handle none of its messages
        // once the hook is in.
        TWndMethod old = page[i]->WindowProc;
        page[i]->WindowProc = [old, &log, i](TMessage& m) {
            if (m.Msg == WM_MDIACTIVATE) log.push_back("activate " + std::to_string(i));
            old(m);
        };
        page[i]->Show();
        vclPump();
    }
    RECT cr{};
    GetClientRect(main->ClientHandle(), &cr);
    for (TForm* p : page) {
        EXPECT_EQ(GetParent(p->Handle()), main->ClientHandle());
        EXPECT_EQ(p->BoundsRect(), TRect(0, 0, cr.right, cr.bottom));
        EXPECT_FALSE(GetWindowLongA(p->Handle(), GWL_STYLE) & WS_CAPTION);
    }
    EXPECT_EQ(main->MDIChildCount(), 2);
    EXPECT_EQ(main->ActiveMDIChild(), page[1]);
    page[0]->SetFocus();
    vclPump();
    EXPECT_EQ(main->ActiveMDIChild(), page[0]);
    // WM_MDIACTIVATE goes to the page losing activation and then to the one gaining it. Showing
    // page 0 logs 0, showing page 1 logs 0 and 1, and focusing page 0 again logs 1 and 0.
    EXPECT_EQ(vcltest::join(log), "activate 0 activate 0 activate 1 activate 1 activate 0");
    // The main form grows: the pages follow the client area.
    main->SetBounds(main->Left(), main->Top(), 600, 450);
    vclPump();
    // The rectangle read earlier holds the old size, so it is fetched again after the resize.
    GetClientRect(main->ClientHandle(), &cr);
    EXPECT_EQ(page[0]->Width(), cr.right);
}

class CanvasOutsidePaint : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int paints = 0;

protected:
    void Paint() override {
        ++paints;
        // The colour is set on every paint because the test leaves this same brush red.
        Canvas()->Brush()->SetColor(clWhite);
        Canvas()->FillRect(ClientRect());
    }
};

TEST_F(Panes, ACustomControlsCanvasDrawsOutsidePaintAndGivesItsDcBackAtIdle) {
    TForm* f = makeForm(300, 200);
    auto* c = new CanvasOutsidePaint(f);
    c->SetParent(f);
    c->SetBounds(10, 10, 50, 50);
    c->ControlStyle << csOpaque;
    f->Show();
    vclPump();
    EXPECT_GT(c->paints, 0);
    // The count is taken after the first paint, so objects made for showing the form belong to the
    // baseline.
    size_t before = plat::gdi::LiveObjectCount();
    c->Canvas()->Brush()->SetColor(clRed);
    c->Canvas()->FillRect(TRect(0, 0, 10, 10));
    EXPECT_EQ(static_cast<COLORREF>(c->Canvas()->Pixels(5, 5)), ColorToRGB(clRed));
    EXPECT_TRUE(c->Canvas()->HandleAllocated());
    Application->Idle();
    EXPECT_FALSE(c->Canvas()->HandleAllocated());
    // The picture is taken before any repaint, since Paint would cover the red square with white.
    // Pixel (5, 5) lies inside the 10 by 10 square, (20, 20) outside it.
    plat::test::Image img = plat::test::screenshot(c->Handle(), false);
    ASSERT_EQ(img.width, 50);
    EXPECT_EQ(plat::test::pixel(img, 5, 5), ColorToRGB(clRed));
    EXPECT_EQ(plat::test::pixel(img, 20, 20), ColorToRGB(clWhite));
    // Repainting many times does not grow the GDI objects of the process.
    for (int i = 0; i < 20; ++i) {
        c->Repaint();
        vclPump();
    }
    // One object leaked per repaint would add 20, well over the allowance of 2.
    EXPECT_LE(plat::gdi::LiveObjectCount(), before + 2);
}

}  // namespace
