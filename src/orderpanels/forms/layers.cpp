/*
 * Builds a volume grid and a digit keyboard that turn button clicks into window messages for their
 * form, and a dialog base that announces its opening and closing. Both layers are built hidden and
 * shown by PopupFor, which places them against an anchor control. Their clicks go out with
 * SendMessageA, so the form has handled the message before the click handler returns, while the
 * dialog notices are posted and read later. The layers write into no edit themselves: a click has
 * an effect only through the form's message handling.
 */
#include "orderpanels/forms/layers.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "win/user.h"

namespace {

constexpr win::UINT kLayersPopupOpened = win::WM_USER + 1607;
constexpr win::UINT kLayersPopupClosed = win::WM_USER + 1608;

zqctl::TXPButton* LayerButton(vcl::TWinControl* parent, const char* caption, int x, int y, int w, int h) {
    auto* b = new zqctl::TXPButton(parent);
    b->SetParent(parent);
    b->SetBounds(x, y, w, h);
    b->SetCaption(caption);
    return b;
}

}  // namespace

// ---- volume buttons ---------------------------------------------------------------------------

TVolumeSelectLayer::TVolumeSelectLayer(vcl::TWinControl* panel) : vcl::TForm(panel), panel_(panel) {
    SetBorderStyle(vcl::bsNone);
    SetCaption("数量选择九宫格");
    SetVisible(false);
    SetParent(panel);
    static const char* const kCaptions[9] = {"1", "2", "3", "5", "10", "20", "50", "100", "200"};
    for (int i = 0; i < 9; ++i) {
        // Filled row by row: i = 5 ("20") gets column 2, row 1, so 52, 25. The caption is also the
        // value that OnVolButtonClick parses, so it must stay a plain number.
        Buttons[i] = LayerButton(this, kCaptions[i], (i % 3) * 26, (i / 3) * 25, 26, 25);
        Buttons[i]->SetTabStop(false);
        Buttons[i]->OnClick = [this](vcl::TObject* s) { OnVolButtonClick(s); };
    }
    SetBounds(0, 0, Buttons[2]->Left() + Buttons[2]->Width(), Buttons[8]->Top() + Buttons[8]->Height());
}

void TVolumeSelectLayer::PopupFor(vcl::TControl* anchor, int alignment, bool above) {
    if (!anchor) return;
    const int w = Buttons[2]->Left() + Buttons[2]->Width();
    const int h = Buttons[8]->Top() + Buttons[8]->Height();
    // With an anchor at left 49, 69 wide, and the grid 78 wide, x becomes 49 for alignment 0, 40
    // for 1 (49 + 69 - 78) and 45 when centred, as -9 / 2 truncates to -4.
    int x = alignment == 0 ? anchor->Left()
            : alignment == 1 ? anchor->Left() + anchor->Width() - w
                             : anchor->Left() + (anchor->Width() - w) / 2;
    int y = above ? anchor->Top() - h : anchor->Top() + anchor->Height();
    // Into the panel's coordinates.
    for (vcl::TWinControl* p = anchor->Parent(); p && p != Parent(); p = p->Parent()) {
        // The anchor may sit in nested boxes, so each box's offset is added until the layer's own
        // parent is reached.
        x += p->Left();
        y += p->Top();
    }
    SetBounds(x, y, w, h);
    if (HandleAllocated())
        win::SetWindowPos(Handle(), win::HWND_TOP, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    SetVisible(true);
    BringToFront();
}

void TVolumeSelectLayer::OnVolButtonClick(vcl::TObject* sender) {
    auto* b = dynamic_cast<zqctl::TXPButton*>(sender);
    if (!b || !panel_ || !panel_->HandleAllocated()) return;
    const int volume = std::atoi(b->Caption().c_str());
    win::SendMessageA(panel_->Handle(), opforms::UM_VOLUME_PICKED, static_cast<win::WPARAM>(volume), 0);
}

// ---- digit keyboard ---------------------------------------------------------------------------

TSoftKeyLayer::TSoftKeyLayer(vcl::TWinControl* form) : vcl::TForm(form), form_(form) {
    SetBorderStyle(vcl::bsNone);
    SetCaption("软键盘");
    SetVisible(false);
    // Three digits a row over the first three rows, the last digit and "←退格" below.
    for (int i = 0; i < 10; ++i) {
        const int x = i < 9 ? (i % 3) * 33 : 0, y = i < 9 ? (i / 3) * 25 : 75;
        Digits[i] = LayerButton(this, "", x, y, 33, 25);
    }
    // From x 33 a width of 66 ends at 99, flush with the third digit column (66 + 33), which makes
    // the form 99 x 100.
    Back = LayerButton(this, "←退格", 33, 75, 67 - 1, 25);
    for (zqctl::TXPButton* b : Digits) {
        b->OnClick = [this](vcl::TObject* s) { OnNumButtonClick(s); };
        b->OnExit = [this](vcl::TObject* s) { OnNumButtonExit(s); };
    }
    Back->OnClick = [this](vcl::TObject* s) { OnNumButtonClick(s); };
    Back->OnExit = [this](vcl::TObject* s) { OnNumButtonExit(s); };
    SetBounds(0, 0, Digits[2]->Left() + Digits[2]->Width(), Back->Top() + Back->Height());
    SetFormStyle(vcl::fsStayOnTop);
}

void TSoftKeyLayer::PopupFor(vcl::TWinControl* control, vcl::TControl* anchor) {
    // A tick function returning a fixed value gives the same seed and so repeats the same deal.
    const unsigned seed = tick ? tick() : static_cast<unsigned>(win::GetTickCount());
    std::srand(seed);
    std::vector<zqctl::TXPButton*> free(Digits, Digits + 10);
    for (int d = 0; d < 10; ++d) {
        // Draws without replacement: digit d goes to one of the 10 - d buttons still free, which
        // then leaves the list, so no digit is dealt twice. At d = 9 the index is rand() % 1, the
        // last button left.
        const size_t k = static_cast<size_t>(std::rand() % (10 - d));
        free[k]->SetCaption(std::string(1, static_cast<char>('0' + d)));
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Stored even when the placing below is skipped, since both keyboard messages carry it.
    anchor_ = anchor;
    if (control && anchor && control->HandleAllocated()) {
        win::POINT pt{anchor->Left(), anchor->Top()};
        win::ClientToScreen(control->Handle(), &pt);
        int top = pt.y + anchor->Height() / 2 - Height() / 2;
        // An anchor 20 high at screen y 10 gives 10 + 10 - 50 = -30 for the 100 high keyboard,
        // which is raised to 0.
        if (top < 0) top = 0;
        SetBounds(pt.x, top, Width(), Height());
    }
    SetVisible(true);
    if (HandleAllocated())
        win::SetWindowPos(Handle(), win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    // OnExit fires only for a key that had the focus, so the focus must start on one for
    // UM_SOFTKEY_LEFT to follow when the user goes elsewhere.
    if (Digits[0]->CanFocus()) Digits[0]->SetFocus();
}

void TSoftKeyLayer::OnNumButtonClick(vcl::TObject* sender) {
    auto* b = dynamic_cast<zqctl::TXPButton*>(sender);
    if (!b || !form_ || !form_->HandleAllocated()) return;
    const std::string caption = b->Caption();
    // Back is recognised by its pointer, not its caption. A digit sends its character code, '7' as
    // 55, and a key not yet dealt has an empty caption, gives 0 and sends nothing.
    const win::WPARAM ch = b == Back ? 8 : static_cast<win::WPARAM>(caption.empty() ? 0 : caption[0]);
    if (ch == 0) return;
    win::SendMessageA(form_->Handle(), opforms::UM_SOFTKEY_CHAR, ch, reinterpret_cast<win::LPARAM>(anchor_));
}

// Runs for each key losing the focus, also when it only moves to another key. The form is told
// that the keyboard was left only if the focused window is none of the eleven buttons.
void TSoftKeyLayer::OnNumButtonExit(vcl::TObject*) {
    if (!form_ || !form_->HandleAllocated()) return;
    const win::HWND focus = win::GetFocus();
    for (zqctl::TXPButton* b : Digits)
        if (b->HandleAllocated() && b->Handle() == focus) return;
    if (Back->HandleAllocated() && Back->Handle() == focus) return;
    win::SendMessageA(form_->Handle(), opforms::UM_SOFTKEY_LEFT, 0, reinterpret_cast<win::LPARAM>(anchor_));
}

// ---- trade dialogs ----------------------------------------------------------------------------

TPopupDlg::TPopupDlg(vcl::TComponent* owner, win::HWND mainWindow) : vcl::TForm(owner), main_(mainWindow) {
    OnCreate = [this](vcl::TObject* s) { FormCreate(s); };
    OnClose = [this](vcl::TObject* s, vcl::TCloseAction& a) { FormClose(s, a); };
    // Called directly so that the notice goes out on construction; opened_ turns a later OnCreate
    // into a no-op.
    FormCreate(this);
}

TPopupDlg::~TPopupDlg() {
    // A dialog freed without closing still leaves the main window's list.
    if (opened_ && !closed_) {
        // The notice is read after the dialog is gone, so its wParam can serve only to identify
        // the entry, not to reach the object.
        closed_ = true;
        if (win::HWND t = Target())
            win::PostMessageA(t, kLayersPopupClosed, reinterpret_cast<win::WPARAM>(this),
                              reinterpret_cast<win::LPARAM>(HandleAllocated() ? Handle() : nullptr));
    }
}

// Null when no window was given and the main form has none yet; the callers then skip the notice
// but still set their flag, so it is not repeated later.
win::HWND TPopupDlg::Target() const {
    if (main_) return main_;
    vcl::TCustomForm* m = vcl::Application ? vcl::Application->MainForm() : nullptr;
    return m && m->HandleAllocated() ? m->Handle() : nullptr;
}

void TPopupDlg::FormCreate(vcl::TObject*) {
    if (opened_) return;
    opened_ = true;
    if (win::HWND t = Target())
        win::PostMessageA(t, kLayersPopupOpened, reinterpret_cast<win::WPARAM>(this),
                          reinterpret_cast<win::LPARAM>(HandleAllocated() ? Handle() : nullptr));
}

void TPopupDlg::FormClose(vcl::TObject*, vcl::TCloseAction&) {
    // Neither flag is ever reset, so one dialog object announces at most one opening and one
    // closing, however often it is shown.
    if (!opened_ || closed_) return;
    closed_ = true;
    if (win::HWND t = Target())
        win::PostMessageA(t, kLayersPopupClosed, reinterpret_cast<win::WPARAM>(this),
                          reinterpret_cast<win::LPARAM>(HandleAllocated() ? Handle() : nullptr));
}
