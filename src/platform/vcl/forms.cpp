// Forms, the application object (loops, key routing, hints, minimise), the screen and the
// hint window.
#include "vcl/forms.h"

#include <algorithm>

#include "plat/termination.h"
#include "vcl/menus.h"
#include "vcl_internal.h"
#include "win/kernel.h"

namespace vcl {

using namespace win;

namespace {
// Both timers run on the application window; AppWndProc tells them apart by the id in wParam. Each
// is killed when it fires, because a Win32 timer otherwise keeps repeating.
constexpr UINT_PTR kHintTimer = 1;
constexpr UINT_PTR kHintHideTimer = 2;
constexpr DWORD kWsSysMenuMask = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

IModalDriver* gModalDriver = nullptr;
// RegisterWindowMessageA gives the same number for the same string for the whole session, so it is
// asked once and kept. It returns 0 on failure, which is why WndProc also tests for a non-zero
// message: 0 is WM_NULL.
UINT modalDriverMessage() {
    static UINT m = RegisterWindowMessageA("ZqVclModalDriver");
    return m;
}
// The running modal forms, with the innermost at the back. The vector is allocated and not
// deleted, so a form destroyed late in program exit can still take itself out of it.
std::vector<TCustomForm*>& modalStack() {
    static auto* v = new std::vector<TCustomForm*>;
    return *v;
}
}  // namespace

void SetModalDriver(IModalDriver* driver) { gModalDriver = driver; }
IModalDriver* GetModalDriver() { return gModalDriver; }
const std::vector<TCustomForm*>& ModalForms() { return modalStack(); }

// Looks at the innermost modal form alone, since the ones below wait in their own ShowModal. The
// modalCloseChecked_ test keeps closeModal from asking the close questions twice for one result;
// the loop in ShowModal makes the same test.
void CheckModalResult() {
    if (modalStack().empty()) return;
    TCustomForm* f = modalStack().back();
    if (f->ModalResult != mrNone && !f->modalCloseChecked_) f->closeModal();
}

// "Save|Saves the file" gives "Save" here and "Saves the file" from GetLongHint. Without a bar
// both return the whole text. "|Saves the file" has an empty short part, so no hint window opens
// for it although the long part still reaches Application's Hint.
String GetShortHint(const String& hint) {
    size_t p = hint.find('|');
    return p == String::npos ? hint : hint.substr(0, p);
}

String GetLongHint(const String& hint) {
    size_t p = hint.find('|');
    return p == String::npos ? hint : hint.substr(p + 1);
}

// ---- TCustomForm -------------------------------------------------------------------------
TCustomForm::TCustomForm(TComponent* AOwner)
    : TWinControl(AOwner), life_(std::make_shared<detail::FormLife>()), icon_(new TIcon),
      canvas_(new TControlCanvas(this)) {
    // life_ is shared, so a holder that outlives the form can see that it has gone: the destructor
    // sets this pointer back to null.
    life_->form = this;
    ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    visible_ = false;
    left_ = 0;
    top_ = 0;
    width_ = 320;
    height_ = 240;
    SetColor(clBtnFace);
    parentFont_ = false;
    // Only a window that already exists is told of a new icon; CreateWindowDone sends the icon to
    // one made later. The 1 is ICON_BIG.
    icon_->OnChange = [this](TObject*) {
        if (HandleAllocated()) SendMessageA(Handle(), WM_SETICON, 1, reinterpret_cast<LPARAM>(icon_->Handle()));
    };
    Screen->forms_.push_back(this);
}

// The raw pointers held by Screen, the modal stack, Application and the menu are cleared before
// the window is destroyed, so code reached by messages during DestroyHandle does not find a
// half-destroyed form through them.
TCustomForm::~TCustomForm() {
    life_->form = nullptr;
    auto& v = Screen->forms_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    auto& ms = modalStack();
    ms.erase(std::remove(ms.begin(), ms.end(), this), ms.end());
    if (Application && Application->mainForm_ == this) Application->mainForm_ = nullptr;
    if (menu_) menu_->form_ = nullptr;
    DestroyHandle();
    canvas_.reset();
}

// OnDestroy fires here, before the destructor body has taken anything apart. A form already marked
// csDestroying skips it, so a second pass does not raise the event again.
void TCustomForm::BeforeDestruction() {
    if (!ComponentState().Contains(csDestroying)) {
        Destroying();
        if (OnDestroy) OnDestroy(this);
    }
    TWinControl::BeforeDestruction();
}

void TCustomForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}

// Turns the form's properties into window styles. ClientRectNoHandle also calls it, just to
// measure the frame, so it must give right answers when no window is about to be made.
void TCustomForm::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WindowClass.style = CS_DBLCLKS;
    bool topLevel = parent_ == nullptr && parentWindow_ == nullptr;
    if (topLevel) {
        // A top-level form is owned by the application window, which keeps it above that window
        // and lets Minimize and Restore treat the forms as one group. Asking for the handle
        // creates the application window if there is none yet.
        p.WndParent = Application->Handle();
        p.Style &= ~(WS_CHILD | WS_GROUP | WS_TABSTOP);
    }
    if (formStyle_ == fsMDIChild && topLevel) {
        // A page of the main form's client area.
        TCustomForm* main = Application->MainForm();
        if (main && main != this && main->formStyle_ == fsMDIForm) {
            // Creating the main form's window is what creates mdiClient_ (in CreateWindowDone), so
            // this must come before the pointer is read. If the main form is not an MDI form, the
            // child stays an ordinary top-level window and topLevel stays true.
            main->HandleNeeded();
            p.WndParent = main->mdiClient_;
            p.Style |= WS_CHILD;
            p.ExStyle |= WS_EX_MDICHILD;
            topLevel = false;
        }
    }
    switch (borderStyle_) {
        case bsNone:
            if (topLevel) p.Style |= WS_POPUP;
            break;
        case bsSingle:
        case bsToolWindow:
            p.Style |= WS_CAPTION | WS_BORDER;
            break;
        case bsSizeable:
        case bsSizeToolWin:
            p.Style |= WS_CAPTION | WS_THICKFRAME;
            break;
        case bsDialog:
            p.Style |= WS_POPUP | WS_CAPTION;
            p.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
            break;
    }
    if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) p.ExStyle |= WS_EX_TOOLWINDOW;
    if (borderStyle_ != bsNone) {
        if (borderIcons_.Contains(biSystemMenu)) p.Style |= WS_SYSMENU;
        // Of the bordered styles only bsSingle and bsSizeable get minimise and maximise buttons. A
        // bsDialog form with all of biSystemMenu, biMinimize and biMaximize set ends up with
        // WS_SYSMENU alone.
        if (borderStyle_ != bsDialog && borderStyle_ != bsToolWindow && borderStyle_ != bsSizeToolWin) {
            if (borderIcons_.Contains(biMinimize)) p.Style |= WS_MINIMIZEBOX;
            if (borderIcons_.Contains(biMaximize)) p.Style |= WS_MAXIMIZEBOX;
        }
    }
    if (formStyle_ == fsStayOnTop && topLevel) p.ExStyle |= WS_EX_TOPMOST;
    // A form inside another window is created maximised. A top-level one is left to showWindow,
    // which maximises it with ShowWindow at the moment it appears.
    if (windowState_ == wsMaximized && !topLevel) p.Style |= WS_MAXIMIZE;
}

// Layered while AlphaBlend or TransparentColor is on (top-level forms only): the style and
// the attributes together, as the attributes alone would be refused.
void TCustomForm::setLayeredAttribs() {
    if (!handle_) return;
    const LONG ex = GetWindowLongA(handle_, GWL_EXSTYLE);
    // A child window is left alone even when the properties are set; the values stay stored in the
    // fields.
    if (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD) return;
    if (alphaBlend_ || transparentColor_) {
        if (!(ex & WS_EX_LAYERED)) SetWindowLongA(handle_, GWL_EXSTYLE, ex | static_cast<LONG>(WS_EX_LAYERED));
        // The flags decide which of the two values counts. With AlphaBlend alone the result is
        // LWA_ALPHA, and the colour passed beside it is ignored.
        DWORD flags = (alphaBlend_ ? LWA_ALPHA : 0) | (transparentColor_ ? LWA_COLORKEY : 0);
        SetLayeredWindowAttributes(handle_, ColorToRGB(transparentColorValue_), alphaBlendValue_, flags);
    } else if (ex & WS_EX_LAYERED) {
        // Taking the style away leaves the window without its layered image, so the frame, the
        // background and all child windows are asked to paint again.
        SetWindowLongA(handle_, GWL_EXSTYLE, ex & ~static_cast<LONG>(WS_EX_LAYERED));
        RedrawWindow(handle_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

void TCustomForm::SetAlphaBlend(bool v) {
    if (alphaBlend_ == v) return;
    alphaBlend_ = v;
    setLayeredAttribs();
}

void TCustomForm::SetAlphaBlendValue(BYTE v) {
    if (alphaBlendValue_ == v) return;
    alphaBlendValue_ = v;
    // While blending is off the value is just stored; SetAlphaBlend(true) applies it later through
    // setLayeredAttribs. SetTransparentColorValue works the same way.
    if (alphaBlend_) setLayeredAttribs();
}

void TCustomForm::SetTransparentColor(bool v) {
    if (transparentColor_ == v) return;
    transparentColor_ = v;
    setLayeredAttribs();
}

void TCustomForm::SetTransparentColorValue(TColor v) {
    if (transparentColorValue_ == v) return;
    transparentColorValue_ = v;
    if (transparentColor_) setLayeredAttribs();
}

// Applies what was set before the window existed: layering, icon and menu. The setters for these
// skip the window while there is no handle, so this is where their stored values take effect.
void TCustomForm::CreateWindowDone() {
    setLayeredAttribs();
    if (!icon_->Empty()) SendMessageA(handle_, WM_SETICON, 1, reinterpret_cast<LPARAM>(icon_->Handle()));  // ICON_BIG
    if (menu_ && menu_->Handle()) detail::SetWindowMenu(handle_, menu_->Handle());
    if (formStyle_ == fsMDIForm && !mdiClient_) {
        // A window class can be registered once per process, while several forms may come through
        // here. DefWindowProcA is enough for the class because the window does no MDI work itself:
        // activation, layout and maximising are done by the form.
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "ZqMdiClient";
            wc.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
            RegisterClassA(&wc);
            registered = true;
        }
        RECT rc{};
        GetClientRect(Handle(), &rc);
        // As the VCL makes it: the client area never paints over a sibling above it (a
        // floating panel of the form).
        mdiClient_ = CreateWindowExA(WS_EX_CLIENTEDGE, "ZqMdiClient", "",
                                     WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, rc.right,
                                     rc.bottom, Handle(), nullptr, nullptr, nullptr);
    }
}

// Works out what the aligned controls leave over. In a 600 by 400 client area, an alTop bar 40
// high at 0 gives Top 40 and an alBottom bar at 380 gives Bottom 380, so the MDI area is 600 by
// 340. Taking the max or min makes the result independent of the order of the controls.
void TCustomForm::layoutMdiClient() {
    if (!mdiClient_) return;
    TRect r = ClientRect();
    // The aligned controls take their share first; the client area gets the rest.
    for (TControl* c : controls_) {
        if (!c->Visible()) continue;
        switch (c->Align()) {
            case alTop: r.Top = std::max(r.Top, c->Top() + c->Height()); break;
            case alBottom: r.Bottom = std::min(r.Bottom, c->Top()); break;
            case alLeft: r.Left = std::max(r.Left, c->Left() + c->Width()); break;
            case alRight: r.Right = std::min(r.Right, c->Left()); break;
            default: break;
        }
    }
    MoveWindow(mdiClient_, r.Left, r.Top, r.Width(), r.Height(), TRUE);
    RECT cr{};
    GetClientRect(mdiClient_, &cr);
    // A maximised MDI child is not zoomed by the system but sized to fill the client area, so it
    // has to be resized by hand each time that area changes.
    for (TCustomForm* f : Screen->forms_) {
        if (f->formStyle_ == fsMDIChild && f->HandleAllocated() && GetParent(f->Handle()) == mdiClient_ &&
            f->windowState_ == wsMaximized)
            f->SetBounds(0, 0, cr.right, cr.bottom);
    }
}

// The base class must place the controls first, because layoutMdiClient reads their new positions.
void TCustomForm::AlignControls(TControl* AControl, TRect& Rect) {
    TWinControl::AlignControls(AControl, Rect);
    layoutMdiClient();
}

// Adjusting an empty rectangle yields just the thickness of the frame, which is then taken off the
// form's size. If the frame adds 16 by 39, a 320 by 240 form has a client area of 304 by 201. A
// form smaller than its frame gives 0, not a negative size, and a menu without items adds no row.
TRect TCustomForm::ClientRectNoHandle() {
    TCreateParams p;
    CreateParams(p);
    RECT r{0, 0, 0, 0};
    AdjustWindowRectEx(&r, p.Style, menu_ != nullptr && menu_->Items()->Count() > 0, p.ExStyle);
    int w = width_ - (r.right - r.left), h = height_ - (r.bottom - r.top);
    return TRect(0, 0, std::max(0, w), std::max(0, h));
}

void TCustomForm::SetBorderStyle(TBorderStyle v) {
    if (v == borderStyle_) return;
    borderStyle_ = v;
    // Border style and icons are read in CreateParams, so an existing window has to be made again
    // to show the change.
    RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons v) {
    if (v == borderIcons_) return;
    borderIcons_ = v;
    RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle v) {
    if (v == formStyle_) return;
    formStyle_ = v;
    if (HandleAllocated()) {
        // The topmost band can be changed on a live window, which avoids the flicker and lost
        // state of a new one. The MDI styles affect the parent and the window styles, so they go
        // through RecreateWnd.
        if (v == fsStayOnTop || (v == fsNormal && !parent_))
            SetWindowPos(Handle(), v == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        else
            RecreateWnd();
    }
}

// An existing window is asked directly, because the user can minimise or zoom it without the
// stored field changing. The field answers only while there is no window.
TWindowState TCustomForm::WindowState() const {
    if (handle_) {
        if (IsIconic(handle_)) return wsMinimized;
        if (IsZoomed(handle_)) return wsMaximized;
        return wsNormal;
    }
    return windowState_;
}

void TCustomForm::SetWindowState(TWindowState v) {
    windowState_ = v;
    if (!handle_ || !visible_) return;
    // Indexed by the enum value, so the entries must stay in the order wsNormal, wsMinimized,
    // wsMaximized.
    static const int kCmd[] = {SW_SHOWNORMAL, SW_MINIMIZE, SW_SHOWMAXIMIZED};
    // Minimising the main form means minimising the program: the application window goes to the
    // task bar and the other forms are hidden with it.
    if (v == wsMinimized && Application->MainForm() == this) {
        Application->Minimize();
        return;
    }
    if (formStyle_ == fsMDIChild && v == wsMaximized && mdiParentClient()) {
        RECT cr{};
        GetClientRect(GetParent(handle_), &cr);
        SetBounds(0, 0, cr.right, cr.bottom);
        return;
    }
    ShowWindow(handle_, kCmd[v]);
}

// Returns the client area that really hosts this form, or null. The form style alone is not
// enough, as an fsMDIChild form made without an MDI main form is a top-level window; the callers
// use this test to choose between the two behaviours.
HWND TCustomForm::mdiParentClient() const {
    if (formStyle_ != fsMDIChild || !handle_) return nullptr;
    HWND p = GetParent(handle_);
    TCustomForm* main = Application->MainForm();
    return main && p && p == main->mdiClient_ ? p : nullptr;
}

void TCustomForm::SetActiveControl(TWinControl* c) {
    if (c == activeControl_) return;
    // Null is accepted and clears the active control. Anything else must lie inside this form, and
    // the form itself is refused.
    if (c && (!ContainsControl(c) || c == this)) throw EInvalidOperation("Invalid control for ActiveControl");
    activeControl_ = c;
    // On an inactive form the choice is just remembered; setActive gives the control the focus
    // when the form is next activated.
    if (c && active_ && c->HandleAllocated() && c->CanFocus()) win::SetFocus(c->Handle());
}

void TCustomForm::SetMenu(TMainMenu* m) {
    if (m == menu_) return;
    if (menu_) menu_->form_ = nullptr;
    menu_ = m;
    if (m) {
        // A menu belongs to one form at a time. The call on the former form sets m->form_ to null,
        // so the new owner must be written after it, not before.
        if (m->form_ && m->form_ != this) m->form_->SetMenu(nullptr);
        m->form_ = this;
        // Asks to be told when the menu is destroyed, since menu_ is a plain pointer that does not
        // own it.
        m->FreeNotification(this);
    }
    if (handle_) detail::SetWindowMenu(handle_, m ? m->Handle() : nullptr);
}

void TCustomForm::PaintWindow(HDC dc) {
    canvas_->PaintOn(dc, [this] { Paint(); });
}

void TCustomForm::Paint() {
    if (OnPaint) OnPaint(this);
}

void TCustomForm::DoClose(TCloseAction& action) {
    if (OnClose) OnClose(this, action);
}

void TCustomForm::DoShow() {
    if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
    if (OnHide) OnHide(this);
}

void TCustomForm::Activate() {
    if (OnActivate) OnActivate(this);
}

void TCustomForm::Deactivate() {
    if (OnDeactivate) OnDeactivate(this);
}

// An MDI form asks its children first and stops at the first refusal, so its own OnCloseQuery does
// not run unless every child has agreed. Without a handler the answer is yes.
bool TCustomForm::CloseQuery() {
    if (formStyle_ == fsMDIForm) {
        for (int i = 0; i < MDIChildCount(); ++i)
            if (!MDIChildren(i)->CloseQuery()) return false;
    }
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::Close() {
    if (formState_.Contains(fsModal)) {
        // A modal form is not closed here. Setting the result makes the loop in ShowModal call
        // closeModal, which asks CloseQuery and OnClose there, so they are not asked twice.
        ModalResult = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    // The default action before OnClose may change it: an MDI child with a minimise button is
    // minimised, one without stays open, and other forms are hidden.
    if (formStyle_ == fsMDIChild) action = borderIcons_.Contains(biMinimize) ? caMinimize : caNone;
    DoClose(action);
    if (action == caNone) return;
    // For the main form every action but caNone ends the program, so an OnClose handler that picks
    // caMinimize still terminates it.
    if (Application->MainForm() == this) {
        Application->Terminate();
    } else if (action == caHide) {
        Hide();
    } else if (action == caMinimize) {
        SetWindowState(wsMinimized);
    } else {
        Release();
    }
}

// Posted rather than sent, so the handler that calls Release can finish before the form is freed.
void TCustomForm::Release() { PostMessageA(Handle(), CM_RELEASE, 0, 0); }

// Puts a pending ModalResult to CloseQuery and OnClose. A refusal sets it back to mrNone, and the
// loop in ShowModal goes on; acceptance leaves the result and marks it checked. With caFree,
// CM_RELEASE is held back until ShowModal has finished.
void TCustomForm::closeModal() {
    TCloseAction action = caNone;
    if (CloseQuery()) {
        action = caHide;
        DoClose(action);
    }
    switch (action) {
        case caNone: ModalResult = mrNone; break;
        case caFree: Release(); break;
        default: break;
    }
    modalCloseChecked_ = ModalResult != mrNone;
}

// Runs a nested message loop until ModalResult is set. The form must be hidden, enabled, not
// already modal and not an MDI child. Whatever is changed on the way in, such as disabled windows,
// the topmost band and the modal stack, is put back on both the normal and the exception path.
int TCustomForm::ShowModal() {
    if (visible_ || !enabled_ || formState_.Contains(fsModal) || formStyle_ == fsMDIChild)
        throw EInvalidOperation("Cannot make a visible window modal");
    // A control in the middle of a drag or a press is told to give up first; otherwise it would go
    // on receiving the mouse input meant for the dialog.
    if (HWND cap = GetCapture()) {
        SendMessageA(cap, WM_CANCELMODE, 0, 0);
        ReleaseCapture();
    }
    formState_ << fsModal;
    // Active window and focus are both read before any window is disabled, because disabling and
    // showing windows moves them.
    HWND activeWindow = GetActiveWindow();
    // The window that had the focus gets it back, as a dialog box gives it back: a form
    // embedded in the active window (a page of panes) is not the window's active control.
    HWND focusBefore = GetFocus();
    // Every other enabled, visible top-level window of the program is disabled meanwhile.
    std::vector<HWND> disabled;
    HandleNeeded();
    // Only windows that are enabled now are recorded, which makes nesting work. If A opens dialog
    // B, B disables A; if B then opens C, C disables just B. Closing C enables B again and leaves
    // A disabled until B closes.
    EnumThreadWindows(GetCurrentThreadId(),
                      [](HWND h, LPARAM l) -> BOOL {
                          auto* v = reinterpret_cast<std::vector<HWND>*>(l);
                          if (IsWindowVisible(h) && IsWindowEnabled(h)) v->push_back(h);
                          return TRUE;
                      },
                      reinterpret_cast<LPARAM>(&disabled));
    disabled.erase(std::remove(disabled.begin(), disabled.end(), handle_), disabled.end());
    for (HWND h : disabled) EnableWindow(h, FALSE);
    // The dialog opens above every window it disables: over a stay-on-top one it joins the
    // topmost band while it runs, or it would open beneath a window that takes no clicks.
    auto topmost = [](HWND h) { return (GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    const bool raised = !topmost(handle_) && std::any_of(disabled.begin(), disabled.end(), topmost);
    // Leaves the topmost band only if this call entered it. The handle is read again because the
    // window may have been recreated or destroyed while the dialog ran.
    auto lower = [&] {
        if (raised && handle_ && topmost(handle_))
            SetWindowPos(handle_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    };
    modalStack().push_back(this);
    int result = mrCancel;
    try {
        if (raised) SetWindowPos(handle_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Show();
        SendMessageA(handle_, CM_ACTIVATE, 0, 0);
        // Cleared after Show and CM_ACTIVATE, so a result set by OnShow or OnActivate does not end
        // the dialog.
        ModalResult = mrNone;
        modalCloseChecked_ = false;
        bool driverPending = false;
        if (gModalDriver) {
            // Posted, so the driver's Run is called from WndProc inside the loop below, with the
            // dialog already on screen and able to handle messages.
            PostMessageA(handle_, modalDriverMessage(), 0, 0);
            driverPending = true;
        }
        bool quit = false;
        do {
            if (gModalDriver && !driverPending) {
                MSG peek{};
                // With a driver installed, an empty queue would leave HandleMessage waiting. The
                // driver is asked whether it is stalled, and if so the dialog ends as cancelled
                // without CloseQuery or OnClose. The first pass skips this test because the
                // driver's own message is still to come.
                if (!PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE) && gModalDriver->Stalled(*this)) {
                    ModalResult = mrCancel;
                    break;
                }
            }
            if (driverPending) driverPending = false;
            // Asked to end by a signal: the form answers as if cancelled and the quit goes on
            // to the loop outside.
            if (plat::terminationSignal()) {
                ModalResult = mrCancel;
                quit = true;
                break;
            }
            Application->HandleMessage();
            // HandleMessage has taken WM_QUIT out of the queue, so it is remembered here and
            // posted again once the loop has ended; the loop outside then sees it too.
            if (Application->Terminated()) {
                ModalResult = mrCancel;
                quit = true;
            } else if (ModalResult != mrNone && !modalCloseChecked_) {
                closeModal();
            }
        } while (ModalResult == mrNone);
        result = ModalResult;
        if (handle_) SendMessageA(handle_, CM_DEACTIVATE, 0, 0);
        // If another window has become active in the meantime, the activation is not taken back
        // from it.
        if (GetActiveWindow() != handle_) activeWindow = nullptr;
        if (quit) PostQuitMessage(0);
    } catch (...) {
        // The same clean-up as on the normal path, but without giving back the activation and
        // focus. ModalForms() and fsModal must be right before the exception leaves, or the form
        // could not be shown modally again.
        Hide();
        lower();
        for (HWND h : disabled)
            if (IsWindow(h)) EnableWindow(h, TRUE);
        modalStack().erase(std::remove(modalStack().begin(), modalStack().end(), this), modalStack().end());
        formState_ >> fsModal;
        throw;
    }
    Hide();
    lower();
    for (HWND h : disabled)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    if (activeWindow && IsWindow(activeWindow)) {
        SetActiveWindow(activeWindow);
        // Activating the window may already have put the focus where it was. If not, it is given
        // back only when the old window still exists, is visible and enabled, and belongs to the
        // window just activated.
        if (focusBefore && focusBefore != GetFocus() && IsWindow(focusBefore) && IsWindowVisible(focusBefore) &&
            IsWindowEnabled(focusBefore) && GetActiveWindow() == activeWindow &&
            (focusBefore == activeWindow || IsChild(activeWindow, focusBefore)))
            win::SetFocus(focusBefore);
    }
    modalStack().erase(std::remove(modalStack().begin(), modalStack().end(), this), modalStack().end());
    formState_ >> fsModal;
    modalCloseChecked_ = false;
    // A Release made during the dialog was held back by the CM_RELEASE case in WndProc. It is
    // posted again now that fsModal is gone, provided no handler of the form is running; otherwise
    // it stays pending.
    if (life_->releasePending && life_->depth == 0) {
        life_->releasePending = false;
        PostMessageA(handle_, CM_RELEASE, 0, 0);
    }
    return result;
}

// Centring uses half of the spare room: in a work area of 1920 by 1040, a 320 by 240 form goes to
// 800, 400. poOwnerFormCenter falls back to the main form when the owner is not a form, and both
// fall back to the work area when that form is this one or has no window. Other positions leave
// the bounds alone.
void TCustomForm::placeForShow() {
    TRect work = Screen->WorkAreaRect();
    auto centreOn = [&](const TRect& r) {
        SetBounds(r.Left + (r.Width() - width_) / 2, r.Top + (r.Height() - height_) / 2, width_, height_);
    };
    switch (Position) {
        case poScreenCenter:
        case poDesktopCenter: centreOn(work); break;
        case poMainFormCenter:
        case poOwnerFormCenter: {
            TCustomForm* o = Position == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
            if (!o) o = Application->MainForm();
            if (o && o != this && o->HandleAllocated()) {
                RECT r{};
                GetWindowRect(o->Handle(), &r);
                centreOn(TRect(r));
            } else {
                centreOn(work);
            }
            break;
        }
        default: break;
    }
}

void TCustomForm::showWindow() {
    DoShow();
    // OnShow runs before the window appears and may have destroyed it. The window state is read
    // after it, so a state chosen in OnShow is the one used.
    if (!handle_) return;
    TWindowState ws = windowState_;
    if (formStyle_ == fsMDIChild && mdiParentClient()) {
        if (ws == wsMaximized) {
            RECT cr{};
            GetClientRect(GetParent(handle_), &cr);
            SetBounds(0, 0, cr.right, cr.bottom);
        }
        ShowWindow(handle_, SW_SHOW);
        BringWindowToTop(handle_);
        if (TCustomForm* main = Application->MainForm()) main->mdiActivate(this);
        return;
    }
    if (parent_ || parentWindow_) {
        // An embedded form is shown without activation, so it does not take the focus from the
        // window it sits in.
        ShowWindow(handle_, SW_SHOWNA);
        return;
    }
    if (ws == wsMaximized) ShowWindow(handle_, SW_SHOWMAXIMIZED);
    else if (ws == wsMinimized) ShowWindow(handle_, SW_SHOWMINIMIZED);
    else ShowWindow(handle_, SW_SHOW);
    if (formStyle_ == fsStayOnTop)
        SetWindowPos(handle_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TCustomForm::SetVisible(bool v) {
    if (v == visible_) {
        // Showing a form that is already visible brings it to the front instead of doing nothing.
        if (v && handle_ && !parent_) BringToFront();
        return;
    }
    // The field is set before CM_SHOWINGCHANGED, because showingChanged reads it to decide between
    // showing and hiding.
    visible_ = v;
    if (v) HandleNeeded();
    // The window is shown or hidden when CM_SHOWINGCHANGED is handled (OnShow / OnHide there).
    Perform(CM_SHOWINGCHANGED);
    Perform(CM_VISIBLECHANGED, v ? 1 : 0);
    RequestAlign();
}

void TCustomForm::showingChanged() {
    if (visible_) {
        HandleNeeded();
        placeForShow();
        formState_ << fsShowing;
        showWindow();
        formState_ >> fsShowing;
        return;
    }
    // OnHide runs while the window is still on screen, and may destroy it, hence the test that
    // follows.
    DoHide();
    if (!handle_) return;
    // The main form must not keep a hidden child as its active one; mdiActivate would then return
    // early when the same child is shown again.
    if (formStyle_ == fsMDIChild && mdiParentClient() && Application->MainForm() &&
        Application->MainForm()->activeMdiChild_ == this)
        Application->MainForm()->activeMdiChild_ = nullptr;
    ShowWindow(handle_, SW_HIDE);
}

// The real window decides when there is one. A form hidden by Application's Minimize still has
// visible_ set, yet this returns false for it.
bool TCustomForm::Showing() const {
    if (handle_) return IsWindowVisible(handle_) != FALSE;
    return visible_ && (!parent_ || parent_->Showing());
}

void TCustomForm::SetFocus() {
    if (!visible_ || !enabled_) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    if (parent_ || parentWindow_) {
        // An embedded form has no activation of its own, so the focus is set directly, to its
        // active control if that has a window.
        win::SetFocus(activeControl_ && activeControl_->HandleAllocated() ? activeControl_->Handle() : Handle());
        return;
    }
    if (formStyle_ == fsMDIChild && mdiParentClient()) {
        if (TCustomForm* main = Application->MainForm()) main->mdiActivate(this);
    }
    SetActiveWindow(Handle());
}

void TCustomForm::FocusControl(TWinControl* c) {
    if (!c) return;
    if (!c->CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    bool wasActive = active_;
    // Recorded before the form is activated: SetActiveWindow leads to setActive, which focuses the
    // active control. The GetFocus test further down covers the case where that did not happen.
    activeControl_ = c;
    if (wasActive || (handle_ && GetActiveWindow() == handle_)) {
        win::SetFocus(c->Handle());
    } else if (parent_ || parentWindow_) {
        win::SetFocus(c->Handle());
    } else if (visible_) {
        SetActiveWindow(Handle());
        if (GetFocus() != c->Handle()) win::SetFocus(c->Handle());
    }
}

// Records the newly focused control and tells the containers what changed. If the focus goes from
// an edit in panel A to one in panel B, both inside group G, CM_EXIT goes to the old edit and A,
// then CM_ENTER to B and the new edit. G holds both and hears nothing.
bool TCustomForm::SetFocusedControl(TWinControl* c) {
    if (c == this) return true;
    TWinControl* old = focusedControl_;
    if (c != activeControl_) activeControl_ = c;
    if (old != c) {
        // CM_EXIT from the old control up to the common parent, CM_ENTER down to the new one.
        std::vector<TWinControl*> oldChain, newChain;
        for (TWinControl* w = old; w && w != this; w = w->Parent()) oldChain.push_back(w);
        for (TWinControl* w = c; w && w != this; w = w->Parent()) newChain.push_back(w);
        TWinControl* common = nullptr;
        for (TWinControl* w : newChain)
            if (std::find(oldChain.begin(), oldChain.end(), w) != oldChain.end()) {
                common = w;
                break;
            }
        // Set before the messages go out, so a handler that looks at it, or moves the focus again,
        // starts from the new control.
        focusedControl_ = c;
        for (TWinControl* w : oldChain) {
            if (w == common) break;
            w->Perform(CM_EXIT);
        }
        std::vector<TWinControl*> enter;
        for (TWinControl* w : newChain) {
            if (w == common) break;
            enter.push_back(w);
        }
        // newChain runs from the control upwards, so it is walked backwards to enter the outer
        // container before the inner one.
        for (auto it = enter.rbegin(); it != enter.rend(); ++it) (*it)->Perform(CM_ENTER);
    }
    Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(c));
    return true;
}

void TCustomForm::setActive(bool v) {
    active_ = v;
    if (v) {
        // A form activated for the first time picks its first control in tab order. The focus is
        // set before CM_ACTIVATE, so OnActivate finds it in place.
        if (!activeControl_) activeControl_ = FindNextControl(nullptr, true, true, false);
        if (activeControl_ && activeControl_->HandleAllocated() && activeControl_->CanFocus())
            win::SetFocus(activeControl_->Handle());
        else if (handle_)
            win::SetFocus(handle_);
        Perform(CM_ACTIVATE);
    } else {
        Perform(CM_DEACTIVATE);
    }
}

void TCustomForm::mdiActivate(TCustomForm* child) {
    if (child == activeMdiChild_) return;
    TCustomForm* old = activeMdiChild_;
    // Stored before any message is sent, so a nested call for the same child returns at once
    // instead of looping. Both children get WM_MDIACTIVATE with the old window in wParam and the
    // new one in lParam, as the system's own MDI client does.
    activeMdiChild_ = child;
    HWND oldH = old && old->HandleAllocated() ? old->Handle() : nullptr;
    HWND newH = child && child->HandleAllocated() ? child->Handle() : nullptr;
    if (old && oldH) SendMessageA(oldH, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(oldH), reinterpret_cast<LPARAM>(newH));
    if (child && newH) {
        SendMessageA(newH, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(oldH), reinterpret_cast<LPARAM>(newH));
        child->setActive(true);
    }
}

TCustomForm* TCustomForm::ActiveMDIChild() const { return activeMdiChild_; }

// Counts with the same test as MDIChildren, so the indexes from 0 to MDIChildCount() - 1 match it.
// The order is that of Screen's form list, not the stacking order on screen.
int TCustomForm::MDIChildCount() const {
    if (formStyle_ != fsMDIForm) return 0;
    int n = 0;
    for (TCustomForm* f : Screen->forms_)
        if (f->formStyle_ == fsMDIChild && f->HandleAllocated() && GetParent(f->handle_) == mdiClient_) ++n;
    return n;
}

TCustomForm* TCustomForm::MDIChildren(int i) const {
    if (formStyle_ != fsMDIForm) return nullptr;
    // The index counts down over matching forms only, as it stands last in the condition. With i =
    // 1 the first match lowers it to 0 and the second is returned; an index past the end gives
    // null.
    for (TCustomForm* f : Screen->forms_)
        if (f->formStyle_ == fsMDIChild && f->HandleAllocated() && GetParent(f->handle_) == mdiClient_ && i-- == 0)
            return f;
    return nullptr;
}

void TCustomForm::WndProc(TMessage& m) {
    if (m.Msg == modalDriverMessage() && m.Msg != 0) {
        // The posted message can arrive after the dialog has ended, so it is dropped unless the
        // form is still modal.
        if (gModalDriver && formState_.Contains(fsModal)) gModalDriver->Run(*this);
        return;
    }
    switch (m.Msg) {
        case WM_ACTIVATE:
            // Not passed on to the base class; setActive chooses the control that gets the focus.
            setActive(LOWORD(m.WParam) != WA_INACTIVE);
            return;
        case WM_CLOSE:
            Close();
            return;
        case CM_RELEASE:
            // Freed only when no handler of the form is running (this message is the one
            // call) and no ShowModal of it is; otherwise once they have returned.
            if (life_->depth > 1 || formState_.Contains(fsModal)) {
                life_->releasePending = true;
                return;
            }
            Free();
            return;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command for itself, so they are masked off
            // before comparing.
            if ((m.WParam & 0xFFF0) == SC_MINIMIZE && Application->MainForm() == this) {
                Application->Minimize();
                return;
            }
            break;
        case WM_COMMAND:
            // A zero LParam with a zero high word marks a menu choice. Control notifications carry
            // a window handle in LParam, and those go on to the base class.
            if (m.LParam == 0 && HIWORD(m.WParam) == 0 && menu_ && menu_->DispatchCommand(LOWORD(m.WParam))) return;
            break;
        case WM_SIZE:
            // The base class handles the new size first, then the MDI area takes what the aligned
            // controls have left.
            TWinControl::WndProc(m);
            layoutMdiClient();
            return;
        case WM_MOUSEACTIVATE:
            if (formStyle_ == fsMDIChild && mdiParentClient()) {
                if (TCustomForm* main = Application->MainForm()) main->mdiActivate(this);
            }
            break;
        case CM_DIALOGKEY:
            // GetKeyState is negative while a key is down, so this means Alt is up. Tab without
            // Ctrl steps through the tab stops, backwards with Shift. The arrow keys move among
            // the controls sharing the active control's parent, without regard to tab stops.
            // Result 1 reports the key as used.
            if (GetKeyState(VK_MENU) >= 0) {
                WORD key = static_cast<WORD>(m.WParam);
                if (key == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
                    SelectNext(activeControl_, GetKeyState(VK_SHIFT) >= 0, true);
                    m.Result = 1;
                    return;
                }
                if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
                    if (activeControl_ && activeControl_->Parent()) {
                        activeControl_->Parent()->SelectNext(activeControl_, key == VK_RIGHT || key == VK_DOWN, false);
                        m.Result = 1;
                    }
                    return;
                }
            }
            break;
        case CM_SHOWINGCHANGED: showingChanged(); return;
        case CM_ACTIVATE: Activate(); return;
        case CM_DEACTIVATE: Deactivate(); return;
        default: break;
    }
    TWinControl::WndProc(m);
}

// ---- THintWindow -------------------------------------------------------------------------
THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner) {
    SetColor(clInfoBk);
    Font()->SetColor(clInfoText);
    visible_ = false;
}

void THintWindow::CreateParams(TCreateParams& p) {
    TCustomControl::CreateParams(p);
    // Assigned, not added, so that the base class's child style is dropped. WS_EX_NOACTIVATE keeps
    // the hint from taking the focus from the control it describes.
    p.Style = WS_POPUP | WS_BORDER;
    p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    p.WndParent = Application->Handle();
    p.WindowClass.style |= CS_SAVEBITS;
}

TRect THintWindow::CalcHintRect(int MaxWidth, const String& Hint) {
    HandleNeeded();
    TRect r(0, 0, MaxWidth, 0);
    RECT rc = r;
    HDC dc = GetDC(Handle());
    HGDIOBJ old = SelectObject(dc, Font()->Handle());
    // The text's own lines first: a word-broken measure keeps the whole width it is given, so
    // it is taken only for a hint wider than MaxWidth, which is broken into lines that fit.
    DrawTextA(dc, Hint.c_str(), -1, &rc, DT_CALCRECT | DT_LEFT | DT_NOPREFIX);
    if (rc.right - rc.left > MaxWidth) {
        rc = r;
        DrawTextA(dc, Hint.c_str(), -1, &rc, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
    r = rc;
    // Room for the border and for the inset used in Paint. Text 100 wide gives 106; the border
    // takes 2 and the inset 2, leaving 102, so the word-breaking draw in Paint does not wrap a
    // line that was measured as fitting.
    r.Right += 6;
    r.Bottom += 2;
    return r;
}

void THintWindow::ActivateHint(TRect Rect, const String& Hint) {
    SetCaption(Hint);
    HandleNeeded();
    TRect work = Screen->WorkAreaRect();
    if (Rect.Right > work.Right) {
        int w = Rect.Width();
        // Past the right edge the hint slides left with its width kept, but not beyond the left
        // edge of the work area.
        Rect.Left = std::max(work.Left, work.Right - w);
        Rect.Right = Rect.Left + w;
    }
    if (Rect.Bottom > work.Bottom) {
        int h = Rect.Height();
        // Past the bottom edge it flips above the pointer. activateHint puts the top 20 below the
        // pointer, so with the pointer at 1030, a height of 15 and a work area ending at 1040, the
        // top goes from 1050 to 1013 and the bottom to 1028, just clear of the pointer.
        Rect.Top = std::max(work.Top, Rect.Top - h - 22);
        Rect.Bottom = Rect.Top + h;
    }
    SetWindowPos(Handle(), HWND_TOPMOST, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(),
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    visible_ = true;
    UpdateBounds();
    Invalidate();
}

// Hides the window but keeps it, so the next hint uses it again.
void THintWindow::ReleaseHandle() {
    if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    visible_ = false;
}

bool THintWindow::IsShowing() const { return HandleAllocated() && IsWindowVisible(const_cast<THintWindow*>(this)->Handle()); }

void THintWindow::Paint() {
    TRect r = ClientRect();
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(r);
    Canvas()->Font()->Assign(Font());
    r.Left += 2;
    r.Top += 1;
    RECT rc = r;
    HDC dc = Canvas()->Handle();
    Canvas()->TextWidth("");  // selects the font
    SetBkMode(dc, TRANSPARENT);
    String text = Caption();
    DrawTextA(dc, text.c_str(), -1, &rc, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}

// ---- TApplication ------------------------------------------------------------------------
TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner), icon_(new TIcon) {
    icon_->OnChange = [this](TObject*) {
        if (handle_) SendMessageA(handle_, WM_SETICON, 1, reinterpret_cast<LPARAM>(icon_->Handle()));
    };
}

TApplication::~TApplication() {
    if (handle_) DestroyWindow(handle_);
}

LRESULT CALLBACK TApplication::AppWndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    TApplication* app = Application;
    // handle_ is assigned after CreateWindowExA returns, so the messages sent during creation come
    // through here and get the default handling.
    if (!app || app->handle_ != h) return DefWindowProcA(h, msg, w, l);
    switch (msg) {
        case WM_TIMER:
            if (w == kHintTimer) {
                KillTimer(h, kHintTimer);
                app->activateHint();
            } else if (w == kHintHideTimer) {
                KillTimer(h, kHintHideTimer);
                app->HideHint();
            }
            return 0;
        case WM_SYSCOMMAND:
            switch (w & 0xFFF0) {
                case SC_MINIMIZE: app->Minimize(); return 0;
                case SC_RESTORE: app->Restore(); return 0;
                default: break;
            }
            break;
        case WM_CLOSE:
            // Closing from the task bar goes through the main form, so its CloseQuery and OnClose
            // can refuse.
            if (app->mainForm_) app->mainForm_->Close();
            return 0;
        case WM_ACTIVATEAPP:
            app->active_ = w != 0;
            if (w) {
                if (app->OnActivate) app->OnActivate(app);
            } else {
                app->CancelHint();
                if (app->OnDeactivate) app->OnDeactivate(app);
            }
            return 0;
        case WM_SIZE:
            // Catches a restore that did not come as SC_RESTORE. Restore empties the list before
            // showing anything, so this does not start it a second time.
            if (w == SIZE_RESTORED && !app->minimizedHidden_.empty()) app->Restore();
            break;
        default: break;
    }
    return DefWindowProcA(h, msg, w, l);
}

// Made on first use: a window of no size in the middle of the screen, which owns the top-level
// forms and receives the hint timers.
HWND TApplication::Handle() {
    if (!handle_) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = AppWndProc;
            wc.lpszClassName = "TApplication";
            wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
            RegisterClassA(&wc);
            registered = true;
        }
        int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        handle_ = CreateWindowExA(0, "TApplication", title_.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                  sw / 2, sh / 2, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    return handle_;
}

void TApplication::SetTitle(const String& t) {
    title_ = t;
    // An empty title does not create the window; otherwise Handle() makes it if needed.
    if (handle_ || !t.empty()) SetWindowTextA(Handle(), t.c_str());
}

String TApplication::ExeName() const {
    char buf[MAX_PATH * 2] = {};
    // The returned length is used rather than the terminator: a failed call returns 0 and gives an
    // empty string.
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return String(buf, n);
}

void TApplication::SetHint(const String& h) {
    // Idle sets the hint again on each pass, so this test keeps OnHint from firing when nothing
    // has changed.
    if (h == hint_) return;
    hint_ = h;
    if (OnHint) OnHint(this);
}

void TApplication::SetShowHint(bool v) {
    showHint_ = v;
    if (!v) CancelHint();
}

void TApplication::Run() {
    if (mainForm_ && ShowMainForm) {
        if (mainForm_->windowState_ == wsMinimized) Minimize();
        else mainForm_->SetVisible(true);
    }
    while (!terminated_) HandleMessage();
}

// Just posts WM_QUIT. terminated_ is set when processMessage takes it from the queue, which the
// system hands out after the messages already posted, so those are still handled.
void TApplication::Terminate() { PostQuitMessage(0); }

// Takes down a visible hint on a key, a click or a change of activation. It returns false in every
// case, so the message itself still goes on to its window.
bool TApplication::isHintMsg(const MSG& msg) {
    if (hintShowing_) {
        switch (msg.message) {
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_NCLBUTTONDOWN:
            case WM_ACTIVATE:
            case WM_ACTIVATEAPP:
                CancelHint();
                break;
            default: break;
        }
    }
    return false;
}

// Offers a key message to the control as a CN_ message before it is translated. A non-zero answer
// means the control has used the key, and then neither TranslateMessage nor DispatchMessageA sees
// it. A window that holds the capture and passes IsUtilWindow is asked in place of the focused
// one.
bool TApplication::isKeyMsg(MSG& msg) {
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    HWND cap = GetCapture();
    if (cap && detail::IsUtilWindow(cap)) {
        return SendMessageA(cap, CN_BASE + msg.message, msg.wParam, msg.lParam) != 0;
    }
    TWinControl* c = FindControl(msg.hwnd, true);
    if (!c || !c->HandleAllocated()) return false;
    return SendMessageA(c->Handle(), CN_BASE + msg.message, msg.wParam, msg.lParam) != 0;
}

// False means the queue was empty. Messages taken by OnMessage or as keys, and WM_QUIT too, return
// true.
bool TApplication::processMessage(MSG& msg) {
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    bool handled = false;
    if (OnMessage) {
        // The character typed with a key-down waits for the hook's verdict on the key.
        struct KeyVerdict {
            uint64_t key;
            // A reference to handled, so the destructor reads the value as OnMessage left it.
            // Being a destructor, it also ends the key hook when OnMessage throws.
            const bool& taken;
            ~KeyVerdict() { plat::EndKeyHook(key, taken); }
        } verdict{plat::BeginKeyHook(msg), handled};
        OnMessage(msg, handled);
    }
    // isHintMsg stands first so that a hint goes away even when OnMessage has taken the message.
    if (!isHintMsg(msg) && !handled && !isKeyMsg(msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

// Empties the queue without waiting and without Idle, so a long task can call it to keep the
// windows alive.
void TApplication::ProcessMessages() {
    MSG msg{};
    while (processMessage(msg)) {
    }
}

void TApplication::HandleMessage() {
    MSG msg{};
    if (!processMessage(msg)) {
        Idle();
        MSG peek{};
        // An idle handler may have posted something, so the queue is looked at again before the
        // thread goes to sleep.
        if (!PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
    }
}

void TApplication::mouseIdle() {
    POINT p{};
    GetCursorPos(&p);
    TControl* c = FindDragTarget(p, true);
    if (c != mouseControl_) {
        TControl* old = mouseControl_;
        mouseControl_ = c;
        if (old) old->Perform(CM_MOUSELEAVE);
        // The CM_MOUSELEAVE handler may have destroyed c. ControlDestroyed then clears
        // mouseControl_, the comparison fails and the dead pointer is not used.
        if (c && mouseControl_ == c) c->Perform(CM_MOUSEENTER);
    }
}

void TApplication::Idle() {
    mouseIdle();
    // Over none of the program's controls (another program's window, the desktop) no hint
    // stays up or waits: nothing there would send the mouse message that takes it away.
    if (!mouseControl_ && (hintControl_ || hintShowing_)) CancelHint();
    // A control without a hint takes that of its nearest parent that has one; with none up the
    // chain the application hint becomes empty.
    TControl* c = mouseControl_;
    while (c && c->Hint.empty()) c = c->Parent();
    SetHint(c ? GetLongHint(c->Hint) : String());
    bool done = true;
    if (OnIdle) OnIdle(this, done);
    TControlCanvas::FreeDeviceContexts();
}

// Drops the plain pointers kept to a control that is going away. If it is the hint window itself,
// forgetting it makes activateHint create another next time.
void TApplication::ControlDestroyed(TControl* c) {
    if (mouseControl_ == c) mouseControl_ = nullptr;
    if (hintControl_ == c) CancelHint();
    if (static_cast<TControl*>(hintWindow_) == c) {
        hintWindow_ = nullptr;
        hintShowing_ = false;
    }
}

void TApplication::HintMouseMessage(TControl* control, TMessage& m) {
    if (!showHint_) return;
    POINT p{};
    GetCursorPos(&p);
    (void)control;
    (void)m;
    // Goes by the pointer's position, not by the control that sent the message. Moving within one
    // control returns below, so the pause is not restarted by each movement.
    TControl* c = FindDragTarget(p, true);
    if (c == hintControl_) return;
    CancelHint();
    hintControl_ = c;
    bool show = false;
    if (c) {
        bool showHint = c->ShowHint();
        show = showHint && !GetShortHint(c->Hint).empty();
    }
    // A pause below 10 milliseconds is raised to 10, which also keeps a zero or negative setting
    // from reaching the unsigned argument.
    if (show) SetTimer(Handle(), kHintTimer, static_cast<UINT>(std::max(HintPause, 10)), nullptr);
}

void TApplication::activateHint() {
    TControl* c = hintControl_;
    if (!c || !showHint_) return;
    String text = GetShortHint(c->Hint);
    if (text.empty()) return;
    // The pause ran out with the pointer elsewhere (it left without a mouse message reaching
    // the program): the hint belongs to the control under the pointer or to none.
    POINT p{};
    GetCursorPos(&p);
    if (FindDragTarget(p, true) != c) {
        CancelHint();
        return;
    }
    // A non-zero answer from the control vetoes the hint.
    if (c->Perform(CM_HINTSHOW, 0, 0) != 0) return;
    if (!hintWindow_) hintWindow_ = new THintWindow(this);
    hintWindow_->SetColor(HintColor);
    TRect r = hintWindow_->CalcHintRect(Screen->Width(), text);
    r = Bounds(p.x, p.y + 20, r.Width(), r.Height());  // below the cursor
    hintWindow_->ActivateHint(r, text);
    hintShowing_ = true;
    SetTimer(Handle(), kHintHideTimer, static_cast<UINT>(std::max(HintHidePause, 10)), nullptr);
}

// Unlike CancelHint this keeps hintControl_. When the hint times out, the same control does not
// bring it up again until the pointer has been elsewhere.
void TApplication::HideHint() {
    if (hintWindow_) hintWindow_->ReleaseHandle();
    hintShowing_ = false;
}

void TApplication::CancelHint() {
    // Tests the field instead of calling Handle(), so cancelling does not create the application
    // window.
    if (handle_) {
        KillTimer(handle_, kHintTimer);
        KillTimer(handle_, kHintHideTimer);
    }
    HideHint();
    hintControl_ = nullptr;
}

void TApplication::Minimize() {
    HWND h = Handle();
    // A second call must stop here: clearing the list would lose the windows that Restore has to
    // show again.
    if (IsIconic(h)) return;
    // The forms go with the application window, as owned windows of a minimised owner do.
    minimizedHidden_.clear();
    for (TCustomForm* f : Screen->forms_) {
        // Embedded forms and MDI children are skipped because they disappear with the window that
        // holds them.
        if (!f->HandleAllocated() || f->Parent() || f->ParentWindow()) continue;
        HWND fh = f->Handle();
        if (GetParent(fh) != nullptr && (GetWindowLongA(fh, GWL_STYLE) & WS_CHILD)) continue;
        if (IsWindowVisible(fh)) {
            minimizedHidden_.push_back(fh);
            // Hidden at the window level, so visible_ stays true and OnHide does not fire.
            ShowWindow(fh, SW_HIDE);
        }
    }
    ShowWindow(h, SW_MINIMIZE);
    if (OnMinimize) OnMinimize(this);
}

void TApplication::Restore() {
    HWND h = Handle();
    if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
    std::vector<HWND> hidden;
    // The list is emptied first, since showing the windows can lead back here through WM_SIZE. A
    // form destroyed while minimised is caught by the IsWindow test.
    hidden.swap(minimizedHidden_);
    for (HWND fh : hidden)
        if (IsWindow(fh)) ShowWindow(fh, SW_SHOW);
    if (mainForm_ && mainForm_->HandleAllocated() && mainForm_->Visible()) SetActiveWindow(mainForm_->Handle());
    if (OnRestore) OnRestore(this);
}

void TApplication::BringToFront() {
    if (mainForm_ && mainForm_->HandleAllocated()) {
        SetActiveWindow(mainForm_->Handle());
    }
}

int TApplication::MessageBox(const String& text, const String& caption, int flags) {
    HWND owner = GetActiveWindow();
    if (!owner) owner = Handle();
    return MessageBoxA(owner, text.c_str(), caption.c_str(), static_cast<UINT>(flags));
}

void TApplication::ShowException(Exception* e) {
    // EAbort is the silent exception: it stops an operation without showing the user a message.
    if (!e || dynamic_cast<EAbort*>(e)) return;
    String msg = e->Message;
    // "Disk full" is shown as "Disk full."; a message that already ends in a full stop, or is
    // empty, is left as it is.
    if (!msg.empty() && msg.back() != '.') msg += '.';
    MessageBox(msg, title_.empty() ? String("Error") : title_, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException(TObject*) {
    try {
        // Rethrows the exception being handled, so this must be called from inside a catch block;
        // with none in flight the program terminates. EAbort is caught before its base class to
        // stay silent, and types not derived from Exception pass on to the caller.
        throw;
    } catch (EAbort&) {
    } catch (Exception& e) {
        if (OnException) OnException(this, &e);
        else ShowException(&e);
    }
}

// Brings the object back to its starting state for another Run, keeping the application window if
// there is one.
void TApplication::Reset() {
    CancelHint();
    mainForm_ = nullptr;
    terminated_ = false;
    OnMessage = nullptr;
    OnHint = nullptr;
    OnIdle = nullptr;
    OnException = nullptr;
    OnActivate = nullptr;
    OnDeactivate = nullptr;
    OnMinimize = nullptr;
    OnRestore = nullptr;
    hint_.clear();
    mouseControl_ = nullptr;
    HintPause = 500;
    HintHidePause = 2500;
    showHint_ = true;
    MSG m{};
    // A WM_QUIT left in the queue would end the next Run as soon as it was read.
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (handle_ && IsIconic(handle_)) ShowWindow(handle_, SW_RESTORE);
    minimizedHidden_.clear();
    modalStack().clear();
}

// Initialised before Screen, which is defined further down, so the constructor must not use
// Screen.
TApplication* Application = new TApplication(nullptr);

// ---- TScreen -------------------------------------------------------------------------------
int TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

TRect TScreen::WorkAreaRect() const {
    // Starts as the whole screen, so that is the answer if the system call fails.
    RECT r{0, 0, Width(), Height()};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

void TScreen::SetCursor(TCursor c) {
    if (c == cursor_) return;
    cursor_ = c;
    if (c != crDefault) {
        win::SetCursor(Cursors(c));
    } else {
        POINT p{};
        GetCursorPos(&p);
        // Putting the pointer where it already is makes the system send WM_SETCURSOR, and the
        // window beneath chooses its own cursor again.
        SetCursorPos(p.x, p.y);
    }
}

// A cursor set through SetCursors wins over the built-in one of the same index. crNone gives null,
// which hides the pointer, and an unknown index gives the arrow. The system cursors are shared and
// must not be destroyed.
HCURSOR TScreen::Cursors(int index) {
    auto it = cursors_.find(index);
    if (it != cursors_.end() && it->second) return it->second;
    LPCSTR id = IDC_ARROW;
    switch (index) {
        case crNone: return nullptr;
        case crCross: id = IDC_CROSS; break;
        case crIBeam: id = IDC_IBEAM; break;
        case crSizeNESW: id = IDC_SIZENESW; break;
        case crSizeNS:
        case crVSplit: id = IDC_SIZENS; break;
        case crSizeNWSE: id = IDC_SIZENWSE; break;
        case crSizeWE:
        case crHSplit: id = IDC_SIZEWE; break;
        case crUpArrow: id = IDC_UPARROW; break;
        case crHourGlass:
        case crSQLWait: id = IDC_WAIT; break;
        case crNoDrop:
        case crNo: id = IDC_NO; break;
        case crAppStart: id = IDC_APPSTARTING; break;
        case crHelp: id = IDC_HELP; break;
        case crHandPoint: id = IDC_HAND; break;
        case crSizeAll: id = IDC_SIZEALL; break;
        default: id = IDC_ARROW; break;
    }
    return LoadCursorA(nullptr, id);
}

void TScreen::SetCursors(int index, HCURSOR h) {
    // A null handle removes the entry, so Cursors falls back to the built-in one. A replaced
    // handle is not destroyed here.
    if (h) cursors_[index] = h;
    else cursors_.erase(index);
}

// The active window is a top-level one, so a form embedded in another is not returned. The result
// is null when the active window is not a form.
TCustomForm* TScreen::ActiveForm() const {
    TWinControl* c = FindControl(GetActiveWindow());
    return dynamic_cast<TCustomForm*>(c);
}

TWinControl* TScreen::ActiveControl() const { return FindControl(GetFocus(), true); }

TCustomForm* TScreen::Forms(int i) const {
    if (i < 0 || i >= FormCount()) throw EListError(Format("List index out of bounds (%d)", i));
    return forms_[static_cast<size_t>(i)];
}

TScreen* Screen = new TScreen(nullptr);

}  // namespace vcl
