/*
 * Drives the edit controls with keys, wheel turns and focus changes, and checks the step messages,
 * events and text that result. The main edit sits on a panel that records the step messages
 * reaching it, while a plain edit beside it on the form exists to take the focus away. The accept
 * and cancel handlers append to one shared string, so their order and the text at that moment can
 * be compared together. Typed keys and posted steps arrive only when the queue is pumped.
 */
#include "controls/xpeditex.h"

#include <string>
#include <vector>

#include "controls/panelex.h"
#include "plat/test_input.h"
#include "support/vcl_form_fixture.h"
#include "vcl/extctrls.h"
#include "win/winapi.h"

using namespace win;

namespace {

// A panel that records the step messages its children post to it.
class StepSpyPanel : public vcl::TPanel {
public:
    explicit StepSpyPanel(vcl::TComponent* o) : vcl::TPanel(o) {}
    // Entries with the same index in the three lists describe one message. The number is kept
    // without WM_USER, so WM_USER + 3000 is stored as 3000, and every message still goes on to the
    // panel's normal handling.
    void WndProc(vcl::TMessage& m) override {
        if (m.Msg >= WM_USER + 3000 && m.Msg <= WM_USER + 3003) {
            got.push_back(m.Msg - WM_USER);
            from.push_back(reinterpret_cast<HWND>(m.WParam));
            lparams.push_back(m.LParam);
        }
        vcl::TPanel::WndProc(m);
    }
    std::vector<UINT> got;
    std::vector<HWND> from;
    std::vector<LPARAM> lparams;
};

class XPEditExTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(300, 200);
        spy = new StepSpyPanel(form);
        spy->SetParent(form);
        spy->SetBounds(0, 0, 300, 100);
        edit = new zqctl::TXPEditEx(form);
        edit->SetParent(spy);
        edit->SetBounds(10, 10, 120, 22);
        other = new vcl::TEdit(form);
        other->SetParent(form);
        other->SetBounds(10, 120, 120, 22);
        edit->OnAccept = [this](vcl::TObject*) { log += "A[" + std::string(edit->Text().c_str()) + "]"; };
        edit->OnCancel = [this](vcl::TObject*) { log += "C"; };
        form->Show();
        // The focus is set after Show() because a window that is not visible cannot take it.
        edit->SetFocus();
        plat::test::vclPump();
    }
    vcl::TForm* form = nullptr;
    StepSpyPanel* spy = nullptr;
    zqctl::TXPEditEx* edit = nullptr;
    vcl::TEdit* other = nullptr;
    std::string log;
};

TEST_F(XPEditExTest, ArrowsAndWheelPostStepsAndNeverMoveTheCaret) {
    edit->SetText("12345");
    // Equal start and end put the caret after "12" with nothing selected.
    SendMessageA(edit->Handle(), EM_SETSEL, 2, 2);
    for (UINT vk : {VK_UP, VK_DOWN, VK_RIGHT, VK_LEFT}) plat::test::key(vk);
    plat::test::vclPump();
    plat::test::wheel(edit->Handle(), 1);
    plat::test::wheel(edit->Handle(), -1);
    plat::test::vclPump();
    // Up, down, right and left give 3000 to 3003 in that order; a wheel turn of 1 gives the same
    // step as right, and -1 the same as left.
    EXPECT_EQ(spy->got, (std::vector<UINT>{3000, 3001, 3002, 3003, 3002, 3003}));
    for (HWND h : spy->from) EXPECT_EQ(h, edit->Handle());
    for (LPARAM l : spy->lparams) EXPECT_EQ(l, 0);
    DWORD s = 0, e = 0;
    SendMessageA(edit->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    EXPECT_EQ(s, 2u);
    EXPECT_EQ(e, 2u);
}

TEST_F(XPEditExTest, NumberOnlyDropsLettersEnterAndEscAfterTheirEvents) {
    edit->SetNumberOnly(true);
    plat::test::typeUtf8("1a2b3");
    plat::test::key(VK_BACK);
    plat::test::vclPump();
    // The letters are dropped, leaving "123", and Backspace must pass the digit filter to give
    // "12".
    EXPECT_EQ(std::string(edit->Text().c_str()), "12");
    plat::test::key(VK_RETURN);
    plat::test::key(VK_ESCAPE);
    plat::test::vclPump();
    EXPECT_EQ(log, "A[12]C");
    EXPECT_EQ(std::string(edit->Text().c_str()), "12");
}

TEST_F(XPEditExTest, FocusLossAcceptsAndAlignmentSetsTheStyle) {
    edit->SetText("7");
    other->SetFocus();
    plat::test::vclPump();
    EXPECT_EQ(log, "A[7]");
    struct Case { int align; LONG bits; };
    // ES_LEFT is 0, so left alignment shows as neither bit set. Handle() is read anew in each
    // pass, so the check also holds if the window is recreated for the new style.
    for (Case c : {Case{1, ES_RIGHT}, Case{2, ES_CENTER}, Case{0, 0}}) {
        edit->SetAlignment(c.align);
        plat::test::vclPump();
        EXPECT_EQ(GetWindowLongA(edit->Handle(), GWL_STYLE) & (ES_RIGHT | ES_CENTER), c.bits) << c.align;
    }
}

TEST_F(XPEditExTest, PriceEditTakesOnePeriodAndAMinusOnlyAtTheStart) {
    auto* p = new zqctl::TXPPriceEdit(form);
    p->SetParent(form);
    p->SetBounds(150, 120, 100, 22);
    plat::test::vclPump();
    p->SetFocus();
    plat::test::vclPump();
    // The second period and the x are refused, and so is the minus, because the caret is then at
    // the end. With the caret moved to 0 below, the same minus is taken.
    plat::test::typeUtf8("12.5.x-");
    plat::test::vclPump();
    EXPECT_EQ(std::string(p->Text().c_str()), "12.5");
    SendMessageA(p->Handle(), EM_SETSEL, 0, 0);
    plat::test::typeUtf8("-");
    plat::test::vclPump();
    EXPECT_EQ(std::string(p->Text().c_str()), "-12.5");
}

TEST_F(XPEditExTest, PanelExHandsTheWindowPosToItsEvent) {
    auto* p = new zqctl::TPanelEx(form);
    p->SetParent(form);
    p->SetBounds(200, 10, 50, 50);
    plat::test::vclPump();
    int calls = 0;
    WINDOWPOS seen{};
    p->OnPosChanged = [&](vcl::TObject* s, WINDOWPOS* wp) {
        EXPECT_EQ(s, p);
        ++calls;
        // The structure is copied because the pointer is good only during the call. SetWindowPos
        // sends its message before it returns, so no pump is needed before the checks.
        seen = *wp;
    };
    SetWindowPos(p->Handle(), nullptr, 210, 20, 60, 40, SWP_NOZORDER);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.x, 210);
    EXPECT_EQ(seen.cx, 60);
    EXPECT_EQ(seen.hwnd, p->Handle());
    p->OnPosChanged = nullptr;  // the handler's locals end here; the form's teardown moves it too
}

}  // namespace
