// The control hierarchy: windows made on demand, the window procedure of every VCL window,
// mouse and key routing, reflection, Align, painting of windowless controls, focus and the
// VCL drag manager.
#include "vcl/controls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>

#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl_internal.h"

namespace vcl {

using namespace win;

namespace {

// The first field of an NMHDR (the notifying window).
struct NotifyHead {
    // The WM_NOTIFY case casts the message's LParam to this struct, so the field has to stay
    // first.
    HWND hwndFrom;
};

// Links window handles to their controls. An entry appears with the first message of a window
// being created, or right after creation, and goes in handleGone. The map is not freed, so it is
// still there for windows that go while static objects are being destroyed.
std::unordered_map<HWND, TWinControl*>& controlMap() {
    static auto* m = new std::unordered_map<HWND, TWinControl*>;
    return *m;
}

// The control whose window is being created, set around CreateWindowExA. The first message for an
// unknown window takes it and clears it.
TWinControl* gCreating = nullptr;
// The windowless control that holds the mouse. Windows knows just the parent's window as the
// capture holder, and dispatchMouse passes the messages on from there.
TControl* gCaptureControl = nullptr;
std::set<String>& registeredClasses() {
    static auto* s = new std::set<String>;
    return *s;
}

// The signed macros matter: coordinates turn negative when the mouse is captured and moves left of
// or above the window, or sits on a monitor left of the primary one.
int mouseX(LPARAM l) { return GET_X_LPARAM(l); }
int mouseY(LPARAM l) { return GET_Y_LPARAM(l); }

}  // namespace

// Finds the control for the window, runs the message through its WindowProc, and then does the
// work that must wait until the handler is finished. The handler may have destroyed the control,
// so nothing after it uses c; the later steps go through the shared FormLife records and a new
// look into the map.
LRESULT CALLBACK vclWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto& map = controlMap();
    auto it = map.find(h);
    TWinControl* c = it == map.end() ? nullptr : it->second;
    // Windows sends messages before CreateWindowExA returns, so the handle is recorded at the
    // first of them. gCreating is cleared at once, because a handler for this message could create
    // further windows.
    if (!c && gCreating) {
        c = gCreating;
        gCreating = nullptr;
        c->handle_ = h;
        map[h] = c;
    }
    if (!c) return DefWindowProcA(h, msg, w, l);
    // The forms this window sits in are busy while it handles the message: a CM_RELEASE
    // reaching one of them meanwhile waits until the last of these calls has returned.
    constexpr int kMaxForms = 8;
    // These shared pointers keep the records alive even when a form is deleted during the call.
    std::shared_ptr<detail::FormLife> busy[kMaxForms];
    int nBusy = 0;
    for (TControl* p = c; p && nBusy < kMaxForms; p = p->Parent())
        if (auto* f = dynamic_cast<TCustomForm*>(p)) {
            busy[nBusy] = f->life_;
            // Raises the depth of the entry just stored and then moves nBusy on. Nested messages
            // for the same form raise it further, so it reaches 0 again when the outermost call
            // ends.
            ++busy[nBusy++]->depth;
        }
    TMessage m{msg, w, l, 0};
    // An exception must not pass through the Windows code that called this procedure, so VCL
    // exceptions are shown here and the result set so far is returned.
    try {
        c->WindowProc(m);
    } catch (Exception& e) {
        Application->ShowException(&e);
    }
    for (int i = 0; i < nBusy; ++i) {
        detail::FormLife& life = *busy[i];
        // A release that came in during the calls is taken up by the last one to leave, unless the
        // form is gone or modal. It is posted, not carried out here, so the form is not deleted
        // underneath this call.
        if (--life.depth == 0 && life.releasePending && life.form && !life.form->FormState().Contains(fsModal)) {
            life.releasePending = false;
            if (life.form->HandleAllocated()) PostMessageA(life.form->Handle(), CM_RELEASE, 0, 0);
        }
    }
    // The last message a window gets. The map is searched again because the handler may already
    // have removed the entry or deleted the control.
    if (msg == WM_NCDESTROY) {
        auto again = map.find(h);
        if (again != map.end()) again->second->handleGone();
    }
    return m.Result;
}

// With parentToo the search climbs the window parents, so a window made by other code inside a VCL
// control leads to that control.
TWinControl* FindControl(HWND h, bool parentToo) {
    auto& map = controlMap();
    while (h) {
        auto it = map.find(h);
        if (it != map.end()) return it->second;
        if (!parentToo) return nullptr;
        h = GetParent(h);
    }
    return nullptr;
}

// Climbs to the topmost parent and returns it if it is a form. For a form placed inside another
// form the outer one is returned, and for a tree without a form at the top the result is null.
TCustomForm* GetParentForm(TControl* c) {
    if (!c) return nullptr;
    while (c->Parent()) c = c->Parent();
    return dynamic_cast<TCustomForm*>(c);
}

TWinControl* FindVCLWindow(const TPoint& pos) {
    HWND h = WindowFromPoint(pos);
    return FindControl(h, true);
}

// Looks for a child of the window under the point and falls back on the window's own control, so
// windowless controls can be drag targets as well.
TControl* FindDragTarget(const TPoint& pos, bool allowDisabled) {
    TWinControl* w = FindVCLWindow(pos);
    if (!w) return nullptr;
    TControl* c = w->ControlAtPos(w->ScreenToClient(pos), allowDisabled);
    return c ? c : w;
}

// A negative GetKeyState means the key is down. Alt is taken from the key message's own data, not
// from the keyboard state.
TShiftState KeyDataToShiftState(LPARAM keyData) {
    TShiftState s;
    if (GetKeyState(VK_SHIFT) < 0) s << ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s << ssCtrl;
    if (keyData & 0x20000000) s << ssAlt;
    return s;
}

TShiftState KeysToShiftState(WPARAM keys) {
    TShiftState s;
    if (keys & MK_SHIFT) s << ssShift;
    if (keys & MK_CONTROL) s << ssCtrl;
    if (keys & MK_LBUTTON) s << ssLeft;
    if (keys & MK_RBUTTON) s << ssRight;
    if (keys & MK_MBUTTON) s << ssMiddle;
    // Mouse messages have no flag for Alt, so the keyboard state is asked.
    if (GetKeyState(VK_MENU) < 0) s << ssAlt;
    return s;
}

// ---- utility windows -----------------------------------------------------------------------
namespace {
std::unordered_map<HWND, std::function<void(TMessage&)>>& utilProcs() {
    static auto* m = new std::unordered_map<HWND, std::function<void(TMessage&)>>;
    return *m;
}

// Messages sent while the window is still being created find no entry and get default handling,
// because AllocateHWnd stores the procedure after creation.
LRESULT CALLBACK utilWndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto it = utilProcs().find(h);
    if (it == utilProcs().end()) return DefWindowProcA(h, msg, w, l);
    // A copy is called because the procedure may free its own window, as the drag manager does,
    // and DeallocateHWnd erases the stored function.
    std::function<void(TMessage&)> fn = it->second;
    TMessage m{msg, w, l, 0};
    fn(m);
    return m.Result;
}
}  // namespace

// Makes a message-only window that hands its messages to proc; the class is registered on the
// first call. The result is null if the window could not be made, and then nothing is stored. The
// caller ends it with DeallocateHWnd.
HWND AllocateHWnd(std::function<void(TMessage&)> proc) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = utilWndProc;
        wc.lpszClassName = "TPUtilWindow";
        RegisterClassA(&wc);
        registered = true;
    }
    HWND h = CreateWindowExA(0, "TPUtilWindow", "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (h) utilProcs()[h] = std::move(proc);
    return h;
}

void DeallocateHWnd(HWND h) {
    if (!h) return;
    // Erased before the window is destroyed, so the messages of its destruction no longer reach
    // the procedure.
    utilProcs().erase(h);
    DestroyWindow(h);
}

namespace detail {
bool IsUtilWindow(HWND h) { return h && utilProcs().count(h) != 0; }
}  // namespace detail

// ---- TControl ----------------------------------------------------------------------------
TControl::TControl(TComponent* AOwner) : TComponent(AOwner), font_(new TFont) {
    ControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    // Messages enter through this replaceable function, both from vclWindowProc and from Perform,
    // so an assigned replacement sees them before the virtual WndProc does.
    WindowProc = [this](TMessage& m) { WndProc(m); };
    font_->OnChange = [this](TObject*) {
        // A change to the font makes the control stop following its parent, except while
        // inheritFont is copying the parent's font and has raised the flag.
        if (!inheritingFont_) parentFont_ = false;  // a font of its own
        Perform(CM_FONTCHANGED);
    };
}

// Pointers held elsewhere go first: the mouse capture, the drag manager and Application, then the
// parent's list. The font's OnChange is cut last, so it cannot call back into a control that is
// being taken apart.
TControl::~TControl() {
    if (gCaptureControl == this) gCaptureControl = nullptr;
    detail::ControlGone(this);
    if (parent_) parent_->RemoveControl(this);
    font_->OnChange = nullptr;
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent && static_cast<TComponent*>(popupMenu_) == AComponent)
        popupMenu_ = nullptr;
}

// Delivers a message directly and waits for the result, without a window or a queue, so it works
// for windowless controls too.
win::LRESULT TControl::Perform(UINT msg, WPARAM w, LPARAM l) {
    TMessage m{msg, w, l, 0};
    WindowProc(m);
    return m.Result;
}

// A limit of 0 or less means no limit. The maximum is applied after the minimum and so wins a
// conflict: with MinWidth 100 and MaxWidth 80, a width of 50 becomes 100 and then 80.
void TControl::constrain(int& w, int& h) const {
    if (Constraints.MinWidth > 0 && w < Constraints.MinWidth) w = Constraints.MinWidth;
    if (Constraints.MaxWidth > 0 && w > Constraints.MaxWidth) w = Constraints.MaxWidth;
    if (Constraints.MinHeight > 0 && h < Constraints.MinHeight) h = Constraints.MinHeight;
    if (Constraints.MaxHeight > 0 && h > Constraints.MaxHeight) h = Constraints.MaxHeight;
}

// For a windowless control moving means repainting the parent, so both the old and the new
// rectangle are invalidated. The comparison comes after constrain, so a request that the limits
// turn into the present size does nothing.
void TControl::SetBounds(int l, int t, int w, int h) {
    constrain(w, h);
    if (l == left_ && t == top_ && w == width_ && h == height_) return;
    bool resized = w != width_ || h != height_;
    if (parent_ && visible_) invalidateControl(true, false);
    left_ = l;
    top_ = t;
    width_ = w;
    height_ = h;
    if (parent_ && visible_) invalidateControl(true, false);
    RequestAlign();
    if (resized) Resize();
}

TRect TControl::ClientRect() { return TRect(0, 0, width_, height_); }

// Keeps the difference between outer and client size: with a width of 200 and a client width of
// 184, asking for 300 sets the width to 316.
void TControl::SetClientWidth(int v) { SetWidth(width_ - ClientWidth() + v); }
void TControl::SetClientHeight(int v) { SetHeight(height_ - ClientHeight() + v); }

// A control with a window asks Windows. Otherwise the position is added to the parent's origin,
// step by step up to the nearest window: at (10, 5) in a parent whose client area starts at (100,
// 200), the result is (110, 205).
TPoint TControl::ClientOrigin() {
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated()) {
        POINT p{0, 0};
        win::ClientToScreen(w->handle_, &p);
        return p;
    }
    if (!parent_) return TPoint(left_, top_);
    TPoint p = parent_->ClientOrigin();
    return TPoint(p.x + left_, p.y + top_);
}

TPoint TControl::ClientToScreen(const TPoint& p) {
    TPoint o = ClientOrigin();
    return TPoint(p.x + o.x, p.y + o.y);
}

TPoint TControl::ScreenToClient(const TPoint& p) {
    TPoint o = ClientOrigin();
    return TPoint(p.x - o.x, p.y - o.y);
}

void TControl::SetAlign(TAlign a) {
    if (a == align_) return;
    TAlign old = align_;
    align_ = a;
    if (old != alNone || a != alNone) RequestAlign();
}

void TControl::RequestAlign() {
    if (parent_) parent_->AlignControl(this);
}

bool TControl::Showing() const { return visible_ && (!parent_ || parent_->Showing()); }

void TControl::SetVisible(bool v) {
    if (v == visible_) return;
    VisibleChanging();
    visible_ = v;
    Perform(CM_VISIBLECHANGED, v ? 1 : 0);
    // Passes true instead of visible_, since hiding also has to repaint the parent where the
    // control was.
    invalidateControl(true, false);
    RequestAlign();
}

void TControl::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    Perform(CM_ENABLEDCHANGED);
}

// The old parent lets go before the new one takes over, because RemoveControl works on the present
// parent_ and InsertControl sets the new one.
void TControl::SetParent(TWinControl* p) {
    if (p == parent_) return;
    if (p == this) throw EInvalidOperation("A control cannot have itself as its parent");
    if (parent_) parent_->RemoveControl(this);
    if (p) p->InsertControl(this);
}

// Setting a colour ends following the parent, even when the colour is the same. Code that copies
// the parent's colour through here has to set parentColor_ again afterwards.
void TControl::SetColor(TColor c) {
    if (c == color_) {
        parentColor_ = false;
        return;
    }
    color_ = c;
    parentColor_ = false;
    Perform(CM_COLORCHANGED);
}

// Turning this on fetches the parent's colour at once by message; turning it off leaves the
// present colour in place. SetParentFont works alike.
void TControl::SetParentColor(bool v) {
    if (v == parentColor_) return;
    parentColor_ = v;
    if (v && parent_) Perform(CM_PARENTCOLORCHANGED);
}

void TControl::SetParentFont(bool v) {
    if (v == parentFont_) return;
    parentFont_ = v;
    if (v && parent_) Perform(CM_PARENTFONTCHANGED);
}

// Needs a parent, which its callers make sure of. The flag tells the font's OnChange handler that
// this change is no choice of the control's own.
void TControl::inheritFont() {
    inheritingFont_ = true;
    font_->Assign(parent_->Font());
    inheritingFont_ = false;
}

String TControl::GetText() { return text_; }

void TControl::SetTextValue(const String& s) { text_ = s; }

// Compares with GetText, not with text_, because for a control with a window the text in the
// window counts.
void TControl::SetText(const String& s) {
    if (GetText() == s) return;
    SetTextValue(s);
    Perform(CM_TEXTCHANGED);
}

void TControl::SetCursor(TCursor c) {
    if (c == cursor_) return;
    cursor_ = c;
    Perform(CM_CURSORCHANGED);
}

void TControl::SetPopupMenu(TPopupMenu* m) {
    popupMenu_ = m;
    // Registering brings a call to Notification when the menu is destroyed, which then clears the
    // pointer.
    if (m) m->FreeNotification(this);
}

void TControl::SetShowHint(bool v) {
    showHint_ = v;
    parentShowHint_ = false;
}

void TControl::SetParentShowHint(bool v) {
    parentShowHint_ = v;
    if (v && parent_) showHint_ = parent_->ShowHint();
}

// The rectangle is in the parent's coordinates, since a windowless control draws on the parent's
// window. The background is erased unless the control paints its whole area itself.
void TControl::invalidateControl(bool isVisible, bool isOpaque) {
    if (!parent_ || !parent_->HandleAllocated() || !isVisible) return;
    RECT r = BoundsRect();
    InvalidateRect(parent_->Handle(), &r, isOpaque ? FALSE : TRUE);
}

void TControl::Invalidate() { invalidateControl(visible_, ControlStyle.Contains(csOpaque)); }

void TControl::Update() {
    if (parent_) parent_->Update();
}

void TControl::Repaint() {
    if (!parent_ || !parent_->HandleAllocated() || !visible_) return;
    Invalidate();
    parent_->Update();
}

// The order of controls_ is the stacking order, with the last one on top: PaintControls draws from
// the front of the list and ControlAtPos searches from the back. SendToBack moves the control to
// the front of the list.
void TControl::BringToFront() {
    if (!parent_) return;
    auto& v = parent_->controls_;
    auto it = std::find(v.begin(), v.end(), this);
    if (it != v.end()) {
        v.erase(it);
        v.push_back(this);
    }
    Invalidate();
}

void TControl::SendToBack() {
    if (!parent_) return;
    auto& v = parent_->controls_;
    auto it = std::find(v.begin(), v.end(), this);
    if (it != v.end()) {
        v.erase(it);
        v.insert(v.begin(), this);
    }
    Invalidate();
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, b, s, x, y);
}

void TControl::MouseMove(TShiftState s, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, s, x, y);
}

void TControl::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, b, s, x, y);
}

// OnMouseWheel comes first; the handler for the direction runs if it left the event unhandled. The
// result tells the loop in TWinControl::WndProc whether to try the parent next.
bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    if (!handled) {
        if (WheelDelta < 0 && OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
        else if (WheelDelta > 0 && OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
    }
    return handled;
}

void TControl::Resize() {
    if (OnResize) OnResize(this);
}

void TControl::DoContextPopup(TPoint MousePos, bool& Handled) {
    if (OnContextPopup) OnContextPopup(this, MousePos, Handled);
}

bool TControl::MouseCapture() const {
    if (auto* w = dynamic_cast<const TWinControl*>(this)) return w->HandleAllocated() && GetCapture() == w->handle_;
    return gCaptureControl == this;
}

// A control with a window takes the system capture itself. A windowless one is noted in
// gCaptureControl while its parent's window holds the capture; without a parent the request is
// dropped.
void TControl::SetMouseCapture(bool v) {
    if (MouseCapture() == v) return;
    if (auto* w = dynamic_cast<TWinControl*>(this)) {
        if (v) SetCapture(w->Handle());
        else ReleaseCapture();
        return;
    }
    if (v) {
        if (!parent_) return;
        gCaptureControl = this;
        SetCapture(parent_->Handle());
    } else {
        gCaptureControl = nullptr;
        ReleaseCapture();
    }
}

// Default handling runs first, so a standard control has reacted before the events fire. The
// position is in this control's own coordinates.
void TControl::buttonDown(TMessage& m, TMouseButton b, TShiftState extra) {
    DefaultHandler(m);
    if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
    // A left press arms the click that buttonUp completes. The second press of a double click does
    // not, so a double click raises Click, then DblClick, and no second Click.
    if (b == mbLeft && ControlStyle.Contains(csClickEvents) && !extra.Contains(ssDouble)) controlState_ << csClicked;
    if (extra.Contains(ssDouble) && ControlStyle.Contains(csClickEvents)) DblClick();
    MouseDown(b, KeysToShiftState(m.WParam) + extra, mouseX(m.LParam), mouseY(m.LParam));
}

void TControl::buttonUp(TMessage& m, TMouseButton b) {
    DefaultHandler(m);
    if (ControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
    if (b == mbLeft && controlState_.Contains(csClicked)) {
        controlState_ >> csClicked;
        // A click counts if the button is released inside the control: on one of 75 by 25, a
        // release at (80, 10) raises MouseUp but not Click. The armed state is cleared either way.
        if (ClientRect().Contains(TPoint(mouseX(m.LParam), mouseY(m.LParam)))) Click();
    }
    MouseUp(b, KeysToShiftState(m.WParam), mouseX(m.LParam), mouseY(m.LParam));
}

// The event handler comes first, then the control's popup menu, then default handling. A result of
// 1 tells a parent that passed the message down that it has been dealt with.
void TControl::contextMenu(TMessage& m) {
    TPoint pos(mouseX(m.LParam), mouseY(m.LParam));
    TPoint client = pos;
    // A menu called up by the keyboard arrives with both coordinates at -1. The handler gets that
    // pair unchanged, and the popup menu opens at the control's top left corner.
    bool byKey = pos.x == -1 && pos.y == -1;
    if (!byKey) client = ScreenToClient(pos);
    bool handled = false;
    DoContextPopup(client, handled);
    if (handled) {
        m.Result = 1;
        return;
    }
    if (popupMenu_ && popupMenu_->AutoPopup) {
        if (byKey) pos = ClientToScreen(TPoint(0, 0));
        popupMenu_->PopupComponent = this;
        popupMenu_->Popup(pos.x, pos.y);
        m.Result = 1;
        return;
    }
    DefaultHandler(m);
}

void TControl::WndProc(TMessage& m) {
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) {
        if (!ControlStyle.Contains(csDoubleClicks)) {
            // The double-click messages lie the same distance above their press messages for the
            // three buttons, so one subtraction turns each into a plain press.
            if (m.Msg == WM_LBUTTONDBLCLK || m.Msg == WM_RBUTTONDBLCLK || m.Msg == WM_MBUTTONDBLCLK)
                m.Msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
        }
        if (m.Msg == WM_MOUSEMOVE) Application->HintMouseMessage(this, m);
        // With automatic dragging the left press starts the drag and goes no further, so it raises
        // neither MouseDown nor a click.
        if ((m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) && DragMode == dmAutomatic) {
            BeginDrag(false);
            return;
        }
    }
    switch (m.Msg) {
        case WM_LBUTTONDOWN: buttonDown(m, mbLeft, {}); return;
        case WM_RBUTTONDOWN: buttonDown(m, mbRight, {}); return;
        case WM_MBUTTONDOWN: buttonDown(m, mbMiddle, {}); return;
        case WM_LBUTTONDBLCLK: buttonDown(m, mbLeft, {ssDouble}); return;
        case WM_RBUTTONDBLCLK: buttonDown(m, mbRight, {ssDouble}); return;
        case WM_MBUTTONDBLCLK: buttonDown(m, mbMiddle, {ssDouble}); return;
        case WM_LBUTTONUP: buttonUp(m, mbLeft); return;
        case WM_RBUTTONUP: buttonUp(m, mbRight); return;
        case WM_MBUTTONUP: buttonUp(m, mbMiddle); return;
        case WM_MOUSEMOVE:
            DefaultHandler(m);
            MouseMove(KeysToShiftState(m.WParam), mouseX(m.LParam), mouseY(m.LParam));
            return;
        case WM_CONTEXTMENU: contextMenu(m); return;
        case CM_ENABLEDCHANGED:
        case CM_COLORCHANGED:
        case CM_FONTCHANGED:
        case CM_TEXTCHANGED:
            Invalidate();
            return;
        case CM_VISIBLECHANGED: return;
        case CM_PARENTFONTCHANGED:
            if (parentFont_ && parent_) inheritFont();
            return;
        case CM_PARENTCOLORCHANGED:
            if (parentColor_ && parent_) {
                SetColor(parent_->Color());
                // SetColor has just cleared the flag; without this the control would follow its
                // parent's colour once and then stop.
                parentColor_ = true;
            }
            return;
        // ControlAtPos passes over a control that answers 0, so a descendant can use this message
        // to let the mouse through in parts of its area.
        case CM_HITTEST: m.Result = HTCLIENT; return;
        case CM_MOUSEENTER:
        case CM_MOUSELEAVE:
        case CM_CURSORCHANGED:
            return;
        case CM_DRAG: {
            // The record lives on the sender's stack and is valid during this call. Its position
            // is in screen coordinates and is converted for the handlers.
            auto* rec = reinterpret_cast<detail::DragRec*>(m.LParam);
            TPoint p = ScreenToClient(rec->pos);
            switch (static_cast<TDragMessage>(m.WParam)) {
                case dmDragEnter: m.Result = DragOver(rec->source, p.x, p.y, dsDragEnter); break;
                case dmDragLeave: m.Result = DragOver(rec->source, p.x, p.y, dsDragLeave); break;
                case dmDragMove: m.Result = DragOver(rec->source, p.x, p.y, dsDragMove); break;
                case dmDragDrop: DragDrop(rec->source, p.x, p.y); break;
                default: break;
            }
            return;
        }
        default: break;
    }
    DefaultHandler(m);
}

// A windowless control has no window procedure to fall back on, so there is nothing to do here.
void TControl::DefaultHandler(TMessage&) {}

// Without a handler the drag is refused. With one the answer starts as accepted, so a handler that
// leaves accept alone takes the object.
bool TControl::DragOver(TObject* Source, int X, int Y, TDragState State) {
    bool accept = false;
    if (OnDragOver) {
        accept = true;
        OnDragOver(this, Source, X, Y, State, accept);
    }
    return accept;
}

void TControl::DragDrop(TObject* Source, int X, int Y) {
    if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

void TControl::DoStartDrag(TDragObject*& obj) {
    if (OnStartDrag) OnStartDrag(this, obj);
}

void TControl::DoEndDrag(TObject* Target, int X, int Y) {
    if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

// ---- TWinControl ---------------------------------------------------------------------------
TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), brush_(new TBrush) {
    brush_->SetColor(color_);
}

TWinControl::~TWinControl() {
    // By the time the base destructor takes this out of its parent it is no longer a windowed
    // control, so the form's pointers to this or to a child of this are dropped here.
    if (parent_) {
        if (TCustomForm* f = GetParentForm(parent_)) {
            if (f->activeControl_ && ContainsControl(f->activeControl_)) f->activeControl_ = nullptr;
            if (f->focusedControl_ && ContainsControl(f->focusedControl_)) f->focusedControl_ = nullptr;
        }
        // Nor does the base destructor find this in the parent's tab order any more.
        auto& tabs = parent_->tabList_;
        tabs.erase(std::remove(tabs.begin(), tabs.end(), this), tabs.end());
    }
    DestroyHandle();
    // The children go from the last to the first. Each is taken out before it is freed, so its
    // destructor finds no parent to call back into.
    while (!controls_.empty()) {
        TControl* c = controls_.back();
        RemoveControl(c);
        c->Free();
    }
}

void TWinControl::BeforeDestruction() {
    TControl::BeforeDestruction();
    // The window goes while the whole object still answers its messages.
    DestroyHandle();
}

// Asking for the handle creates the window if needed. It can still be null when the control has no
// parent window to live in.
HWND TWinControl::Handle() {
    HandleNeeded();
    return handle_;
}

// The parent's window comes first. Making it also creates its children's windows, this one
// included, and then CreateHandle returns at its first check.
void TWinControl::HandleNeeded() {
    if (handle_) return;
    if (parent_) parent_->HandleNeeded();
    CreateHandle();
}

// The sequence is: create the window, read back its real bounds, give it the font, let the class
// send its settings in CreateWindowDone, create the children, and align them now that the client
// area is known.
void TWinControl::CreateHandle() {
    if (handle_) return;
    CreateWnd();
    if (!handle_) return;
    UpdateBounds();
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), 0);
    CreateWindowDone();
    // Walks a copy, because creating a window runs message handlers that may add or remove
    // controls.
    for (TControl* c : std::vector<TControl*>(controls_))
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->CreateHandle();
    Realign();
}

// Fills in the defaults for a child window of the control's own class. Overrides call this first
// and then change p; CreateWnd works with the result.
void TWinControl::CreateParams(TCreateParams& p) {
    p.Caption = text_;
    p.Style = WS_CHILD | WS_CLIPSIBLINGS;
    if (ControlStyle.Contains(csAcceptsControls)) {
        p.Style |= WS_CLIPCHILDREN;
        p.ExStyle |= WS_EX_CONTROLPARENT;
    }
    if (!enabled_) p.Style |= WS_DISABLED;
    if (tabStop_) p.Style |= WS_TABSTOP;
    p.X = left_;
    p.Y = top_;
    p.Width = width_;
    p.Height = height_;
    // Creates the parent's window if it is not there yet; a control without a parent uses the
    // window given to SetParentWindow.
    p.WndParent = parent_ ? parent_->Handle() : parentWindow_;
    p.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    p.WindowClass.lpfnWndProc = DefWindowProcA;
    p.WindowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    p.WinClassName = ClassName();
}

// Puts a system class in place of the default one, keeping the double-click style set before. The
// system window procedure travels along in WindowClass, and CreateWnd stores it as defWndProc_. If
// the class is unknown, p stays as it was.
void TWinControl::CreateSubClass(TCreateParams& p, const char* sysClassName) {
    WNDCLASSA wc{};
    if (!GetClassInfoA(nullptr, sysClassName, &wc)) return;
    UINT keep = p.WindowClass.style & (CS_DBLCLKS);
    p.WindowClass = wc;
    p.WindowClass.style |= keep;
    p.SysClassName = sysClassName;
}

void TWinControl::CreateWnd() {
    TCreateParams p;
    CreateParams(p);
    if (p.WndParent == nullptr && (p.Style & WS_CHILD)) {
        if (parent_ == nullptr && parentWindow_ == nullptr) return;  // no parent window yet
    }
    // The class: our window procedure in front of the default one (a standard class's
    // procedure for a subclass). A name some other code registered is not taken over.
    String cls = p.WinClassName.empty() ? String(ClassName()) : p.WinClassName;
    // The class registered here must differ in name from the system class it is based on.
    if (!p.SysClassName.empty() && cls == p.SysClassName) cls = "V" + cls;
    // Saved before the class gets vclWindowProc, so that DefaultHandler can still reach the
    // original behaviour.
    defWndProc_ = p.WindowClass.lpfnWndProc ? p.WindowClass.lpfnWndProc : DefWindowProcA;
    // Ends when the name is one of ours. A name held by other code gets another V in front, as in
    // TFoo, VTFoo, VVTFoo, until a free one turns up; the tenth taken name in a row raises an
    // error.
    for (int tries = 0; !registeredClasses().count(cls); ++tries) {
        WNDCLASSA existing{};
        if (GetClassInfoA(nullptr, cls.c_str(), &existing)) {
            if (existing.lpfnWndProc == vclWindowProc) {
                registeredClasses().insert(cls);
                break;
            }
            cls = "V" + cls;
            if (tries > 8) throw EOutOfResources("Error creating window class " + cls);
            continue;
        }
        WNDCLASSA wc = p.WindowClass;
        wc.lpfnWndProc = vclWindowProc;
        wc.lpszClassName = cls.c_str();
        wc.hInstance = nullptr;
        if (!RegisterClassA(&wc)) throw EOutOfResources("Error creating window class " + cls);
        registeredClasses().insert(cls);
    }
    p.WinClassName = cls;
    CreateWindowHandle(p);
}

void TWinControl::CreateWindowHandle(const TCreateParams& p) {
    DWORD style = p.Style;
    // Child windows appear as soon as they are made if the control is visible. Top-level windows
    // are shown in a separate step.
    if ((style & WS_CHILD) && visible_) style |= WS_VISIBLE;
    gCreating = this;
    HWND h = CreateWindowExA(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), style, p.X, p.Y, p.Width,
                             p.Height, p.WndParent, nullptr, nullptr, p.Param);
    // Cleared again in case no message picked it up, so that a later window is not mistaken for
    // this control's.
    gCreating = nullptr;
    if (!h) throw EOutOfResources("Error creating window");
    // Normally the first message has filled in handle_; if not, the link between window and
    // control is made here.
    if (!handle_) {
        handle_ = h;
        controlMap()[h] = this;
    }
}

void TWinControl::DestroyWnd() {
    if (!handle_) return;
    // While the window exists it holds the text. Copying it to text_ lets CreateParams hand it to
    // the next window as its caption.
    savedText_ = GetText();
    text_ = savedText_;
    HWND h = handle_;
    DestroyWindow(h);
    // DestroyWindow normally leads to handleGone through WM_NCDESTROY, which leaves handle_ null.
    // This covers the case where that message did not get there.
    if (handle_ == h) handleGone();
}

// The children go first, each through its own DestroyHandle, so that they can save text and state
// from their windows. Otherwise Windows would destroy those windows together with the parent's.
void TWinControl::DestroyHandle() {
    if (!handle_) return;
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
    controlState_ << csDestroyingHandle;
    DestroyWnd();
    controlState_ >> csDestroyingHandle;
}

// Does nothing on a second call, as it can be reached both from WM_NCDESTROY and from DestroyWnd.
// Canvases that hold a DC of this window give it back.
void TWinControl::handleGone() {
    if (!handle_) return;
    controlMap().erase(handle_);
    handle_ = nullptr;
    detail::WindowGone(this);
}

void TWinControl::RecreateWnd() {
    if (handle_) Perform(CM_RECREATEWND);
}

// Does the work behind CM_RECREATEWND. The fields carry the state across: DestroyHandle saves what
// lives in the windows, and HandleNeeded rebuilds this window and its children from it. The focus
// comes back if this window had it.
void TWinControl::recreate() {
    if (!handle_) return;
    bool hadFocus = Focused();
    DestroyHandle();
    HandleNeeded();
    // A visible window comes back visible (children through WS_VISIBLE, top-levels here).
    if (handle_ && visible_ && !IsWindowVisible(handle_) && !(GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD))
        ShowWindow(handle_, SW_SHOW);
    if (hadFocus && handle_) win::SetFocus(handle_);
}

// Ignored when there is a VCL parent, which takes precedence. The window is destroyed, and the
// next use of Handle() makes a new one under h.
void TWinControl::SetParentWindow(HWND h) {
    if (parent_ || h == parentWindow_) return;
    DestroyHandle();
    parentWindow_ = h;
}

TControl* TWinControl::Controls(int i) const {
    if (i < 0 || i >= ControlCount()) throw EListError(Format("List index out of bounds (%d)", i));
    return controls_[static_cast<size_t>(i)];
}

// A control contains itself; for null the answer is false.
bool TWinControl::ContainsControl(TControl* c) const {
    while (c && c != this) c = c->Parent();
    return c == this;
}

// Searches from the top of the stacking order, with p in this control's client coordinates. The
// hit test gets the point relative to the child: (130, 40) over a child at (100, 30) arrives as
// (30, 10).
TControl* TWinControl::ControlAtPos(const TPoint& p, bool allowDisabled, bool allowWinControls) {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl* c = *it;
        if (!allowWinControls && dynamic_cast<TWinControl*>(c)) continue;
        if (!c->Visible() || (!c->Enabled() && !allowDisabled)) continue;
        if (!c->BoundsRect().Contains(p)) continue;
        if (c->Perform(CM_HITTEST, 0, MAKELPARAM(p.x - c->Left(), p.y - c->Top())) == 0) continue;
        return c;
    }
    return nullptr;
}

void TWinControl::InsertControl(TControl* c) {
    if (!c || c->parent_ == this) return;
    // Set before the child's window is created, because CreateParams reads the parent from this
    // field.
    c->parent_ = this;
    controls_.push_back(c);
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        tabList_.push_back(w);
        if (handle_) w->CreateHandle();
    }
    if (c->parentFont_) c->inheritFont();
    if (c->parentColor_) {
        c->SetColor(color_);
        // SetColor clears the flag even when the colour does not change, so it is set again here.
        c->parentColor_ = true;
    }
    if (c->parentShowHint_) c->showHint_ = showHint_;
    Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(c), TRUE);
    if (c->align_ != alNone) AlignControl(c);
    c->Invalidate();
}

void TWinControl::RemoveControl(TControl* c) {
    if (!c || c->parent_ != this) return;
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        TCustomForm* f = GetParentForm(this);
        if (f) {
            if (f->activeControl_ && w->ContainsControl(f->activeControl_)) f->activeControl_ = nullptr;
            if (f->focusedControl_ && w->ContainsControl(f->focusedControl_)) f->focusedControl_ = nullptr;
        }
        // The window goes while the child still has its parent, so saving its text and state works
        // as usual.
        w->DestroyHandle();
        // Destroying the focused window moves the focus on, possibly to another control of w
        // whose window is destroyed after it: the form must not keep that one either.
        if (f) {
            if (f->activeControl_ && w->ContainsControl(f->activeControl_)) f->activeControl_ = nullptr;
            if (f->focusedControl_ && w->ContainsControl(f->focusedControl_)) f->focusedControl_ = nullptr;
        }
        tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), w), tabList_.end());
    }
    // Has to come before parent_ is cleared, since the area of a windowless control is invalidated
    // through the parent.
    c->Invalidate();
    controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
    c->parent_ = nullptr;
    Perform(CM_CONTROLLISTCHANGE, reinterpret_cast<WPARAM>(c), FALSE);
    // The space of an aligned control is given to the others, except when this parent is itself
    // being destroyed.
    if (c->align_ != alNone && !ComponentState().Contains(csDestroying)) Realign();
}

// Stops at the first control that answers with a nonzero result. It walks a copy because handlers
// may change the list.
void TWinControl::Broadcast(TMessage& m) {
    for (TControl* c : std::vector<TControl*>(controls_)) {
        c->WindowProc(m);
        if (m.Result != 0) return;
    }
}

int TWinControl::TabOrder() const {
    if (!parent_) return -1;
    auto& v = parent_->tabList_;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// The control is taken out first, so v is its place in the finished list. In A, B, C, giving A
// order 2 leaves B, C and then B, C, A; values beyond the ends are moved to the nearest end.
void TWinControl::SetTabOrder(int v) {
    if (!parent_) return;
    auto& list = parent_->tabList_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    if (v < 0) v = 0;
    if (v > static_cast<int>(list.size())) v = static_cast<int>(list.size());
    list.insert(list.begin() + v, this);
}

// This style can be changed on a live window, so no rebuild is needed and the window keeps its
// state.
void TWinControl::updateTabStopStyle() {
    if (!handle_) return;
    LONG s = GetWindowLongA(handle_, GWL_STYLE);
    s = tabStop_ ? (s | WS_TABSTOP) : (s & ~static_cast<LONG>(WS_TABSTOP));
    SetWindowLongA(handle_, GWL_STYLE, s);
}

void TWinControl::SetTabStop(bool v) {
    if (v == tabStop_) return;
    tabStop_ = v;
    updateTabStopStyle();
    Perform(CM_TABSTOPCHANGED);
}

bool TWinControl::Focused() const { return handle_ && GetFocus() == handle_; }

// Within a form, the control and its parents up to the form must be visible and enabled. Without a
// form, being shown and enabled is enough.
bool TWinControl::CanFocus() {
    TCustomForm* f = GetParentForm(this);
    if (!f) return Showing() && enabled_;
    for (TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

// Within a form the request goes to the form, so that it can keep track of its focused control;
// Windows is asked directly when there is no form.
void TWinControl::SetFocus() {
    if (TCustomForm* f = GetParentForm(this)) {
        f->FocusControl(this);
        return;
    }
    if (parentWindow_ || HandleAllocated()) win::SetFocus(Handle());
}

// Puts each control in front of its own children, so the tab order goes into a container before it
// moves on to the next sibling.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) {
    for (TWinControl* w : tabList_) {
        list.push_back(w);
        w->GetTabOrderList(list);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* cur, bool goForward, bool checkTabStop, bool checkParent) {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty()) return nullptr;
    int count = static_cast<int>(list.size());
    auto it = std::find(list.begin(), list.end(), cur);
    // If cur is not in the list, the start is chosen so that the first step lands on an end: going
    // forward it starts at the last entry and steps to 0, going back it starts at 0 and steps to
    // the last.
    int start = it == list.end() ? (goForward ? count - 1 : 0) : static_cast<int>(it - list.begin());
    int i = start;
    do {
        if (goForward) {
            if (++i == count) i = 0;
        } else {
            if (i == 0) i = count;
            --i;
        }
        TWinControl* c = list[static_cast<size_t>(i)];
        if (c != cur && c->CanFocus() && (!checkTabStop || c->TabStop()) && (!checkParent || c->Parent() == this))
            return c;
    } while (i != start);
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* cur, bool goForward, bool checkTabStop) {
    // When tab stops do not count, the search is limited to direct children, which suits moving
    // within a group.
    TWinControl* next = FindNextControl(cur, goForward, checkTabStop, !checkTabStop);
    if (next) next->SetFocus();
}

void TWinControl::DisableAlign() { ++alignLevel_; }

// Calls nest, and the outermost EnableAlign does the alignment, provided one was asked for
// meanwhile.
void TWinControl::EnableAlign() {
    if (alignLevel_ > 0 && --alignLevel_ == 0 && alignNeeded_) Realign();
}

void TWinControl::Realign() { AlignControl(nullptr); }

// The entry point for alignment requests. The level is raised during the pass because placing a
// child calls RequestAlign, which leads back here; such a nested request is just noted, and the
// note is cleared at the end.
void TWinControl::AlignControl(TControl* AControl) {
    if (ComponentState().Contains(csDestroying)) return;
    if (alignLevel_ != 0) {
        alignNeeded_ = true;
        return;
    }
    ++alignLevel_;
    TRect r = ClientRect();
    AdjustClientRect(r);
    try {
        AlignControls(AControl, r);
    } catch (...) {
        --alignLevel_;
        throw;
    }
    --alignLevel_;
    alignNeeded_ = false;
}

// Hands out r in a fixed order, and each aligned control cuts off its strip. In 200 by 100, an
// alTop control of height 20 leaves the area from y 20; an alLeft of width 50 then gets 50 by 80,
// and alClient gets the remaining 150 by 80.
void TWinControl::AlignControls(TControl*, TRect& r) {
    static const TAlign kOrder[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign a : kOrder) {
        for (TControl* c : std::vector<TControl*>(controls_)) {
            if (c->align_ != a || !c->visible_) continue;
            int w = c->width_, h = c->height_;
            switch (a) {
                // r shrinks by the height the control really has after SetBounds, which its
                // constraints may have made different from h.
                case alTop: c->SetBounds(r.Left, r.Top, r.Width(), h); r.Top += c->height_; break;
                case alBottom: c->SetBounds(r.Left, r.Bottom - h, r.Width(), h); r.Bottom -= c->height_; break;
                case alLeft: c->SetBounds(r.Left, r.Top, w, r.Height()); r.Left += c->width_; break;
                case alRight: c->SetBounds(r.Right - w, r.Top, w, r.Height()); r.Right -= c->width_; break;
                // alClient takes nothing away from r, so several such controls lie on top of one
                // another, as tab sheets do.
                case alClient: c->SetBounds(r.Left, r.Top, r.Width(), r.Height()); break;
                default: break;
            }
        }
    }
}

TRect TWinControl::ClientRectNoHandle() { return TRect(0, 0, width_, height_); }

TRect TWinControl::ClientRect() {
    if (!handle_) return ClientRectNoHandle();
    RECT rc{};
    GetClientRect(handle_, &rc);
    return rc;
}

// With a window, Windows does the move and its messages update the fields. Without one, or while
// minimised, the fields are set here, and Realign and Resize are called directly because no
// WM_SIZE will come.
void TWinControl::SetBounds(int l, int t, int w, int h) {
    constrain(w, h);
    if (l == left_ && t == top_ && w == width_ && h == height_) return;
    if (handle_ && !IsIconic(handle_)) {
        SetWindowPos(handle_, nullptr, l, t, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        // WM_WINDOWPOSCHANGED and WM_SIZE brought the new bounds; keep what was asked for
        // when the window manager gave something else (a minimised form).
        if (left_ != l || top_ != t || width_ != w || height_ != h) UpdateBounds();
    } else {
        bool resized = w != width_ || h != height_;
        left_ = l;
        top_ = t;
        width_ = w;
        height_ = h;
        if (resized) {
            Realign();
            Resize();
        }
    }
    RequestAlign();
}

void TWinControl::UpdateBounds() {
    // A minimised window reports the place of its icon, so the stored bounds are left alone.
    if (!handle_ || IsIconic(handle_)) return;
    RECT r{};
    GetWindowRect(handle_, &r);
    // GetWindowRect gives screen coordinates, while a child's bounds are relative to its parent's
    // client area; the two corners of the rectangle are converted as two points.
    if (HWND p = GetParent(handle_); p && (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD)) {
        MapWindowPoints(nullptr, p, reinterpret_cast<POINT*>(&r), 2);
    }
    left_ = r.left;
    top_ = r.top;
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
}

void TWinControl::Invalidate() {
    if (handle_) InvalidateRect(handle_, nullptr, ControlStyle.Contains(csOpaque) ? FALSE : TRUE);
}

void TWinControl::Update() {
    if (handle_) UpdateWindow(handle_);
}

void TWinControl::Repaint() {
    Invalidate();
    Update();
}

void TWinControl::BringToFront() {
    // The list order and the window order are kept apart, so both are changed.
    TControl::BringToFront();
    if (handle_) SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TWinControl::SendToBack() {
    TControl::SendToBack();
    if (handle_) SetWindowPos(handle_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// With a window Windows is asked, and IsWindowVisible takes the parent windows into account as
// well.
bool TWinControl::Showing() const {
    if (handle_) return IsWindowVisible(handle_) != FALSE;
    return TControl::Showing();
}

void TWinControl::SetVisible(bool v) {
    if (v == visible_) return;
    // Set before the window may be created below, because CreateWindowHandle reads it to decide on
    // WS_VISIBLE.
    visible_ = v;
    if (handle_) {
        // The focus moves to the form first, so that it does not stay with a hidden window.
        if (!v && Focused()) {
            if (TCustomForm* f = GetParentForm(this); f && f != this && f->HandleAllocated())
                win::SetFocus(f->Handle());
        }
        ShowWindow(handle_, v ? SW_SHOWNA : SW_HIDE);
    } else if (v && parent_ && parent_->HandleAllocated()) {
        CreateHandle();
    }
    Perform(CM_VISIBLECHANGED, v ? 1 : 0);
    RequestAlign();
}

void TWinControl::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    if (handle_) EnableWindow(handle_, v ? TRUE : FALSE);
    Perform(CM_ENABLEDCHANGED);
}

void TWinControl::SetParent(TWinControl* p) {
    if (p == parent_) return;
    TControl::SetParent(p);
}

// Draws the windowless children from bottom to top, beginning at first if it is given. The origin
// is moved and the clip narrowed so that a control paints from (0, 0) within its own size, and
// RestoreDC undoes both before the next one.
void TWinControl::PaintControls(HDC dc, TControl* first) {
    bool started = first == nullptr;
    for (TControl* c : std::vector<TControl*>(controls_)) {
        if (!started) {
            started = c == first;
            if (!started) continue;
        }
        if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
        RECT r = c->BoundsRect();
        if (!RectVisible(dc, &r)) continue;
        int saved = SaveDC(dc);
        OffsetViewportOrgEx(dc, c->Left(), c->Top(), nullptr);
        IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
        c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
        RestoreDC(dc, saved);
    }
}

void TWinControl::PaintWindow(HDC dc) {
    TMessage m{WM_PAINT, reinterpret_cast<WPARAM>(dc), 0, 0};
    DefaultHandler(m);
}

// A DC in WParam belongs to the caller and is just used. Without one the paint cycle is opened and
// closed here. The window's own content comes first, and the windowless children are painted over
// it.
void TWinControl::PaintHandler(TMessage& m) {
    PAINTSTRUCT ps{};
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    if (!dc) dc = BeginPaint(handle_, &ps);
    if (dc) {
        PaintWindow(dc);
        PaintControls(dc, nullptr);
    }
    if (!m.WParam) EndPaint(handle_, &ps);
    m.Result = 0;
}

// Windows sends a standard control's notifications to its parent. This returns them to the control
// with CN_BASE added to the number, so its own class can handle them. False means no VCL child is
// behind the window and the parent goes on with the message.
bool TWinControl::reflect(TMessage& m, HWND child) {
    TWinControl* c = FindControl(child);
    if (!c || c == this) return false;
    m.Result = c->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
    return true;
}

void TWinControl::KeyDown(WORD& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
    if (OnKeyPress) OnKeyPress(this, key);
}

// With KeyPreview the form sees the key before the control. A handler takes a key by setting it to
// 0, and true then keeps it from the window's default handling. DoKeyUp and DoKeyPress work the
// same way.
bool TWinControl::DoKeyDown(WORD& key, TShiftState shift) {
    TCustomForm* f = GetParentForm(this);
    if (f && f != this && f->KeyPreview && f->DoKeyDown(key, shift)) return true;
    if (!ControlStyle.Contains(csNoStdEvents)) {
        KeyDown(key, shift);
        if (key == 0) return true;
    }
    return false;
}

bool TWinControl::DoKeyUp(WORD& key, TShiftState shift) {
    TCustomForm* f = GetParentForm(this);
    if (f && f != this && f->KeyPreview && f->DoKeyUp(key, shift)) return true;
    if (!ControlStyle.Contains(csNoStdEvents)) {
        KeyUp(key, shift);
        if (key == 0) return true;
    }
    return false;
}

bool TWinControl::DoKeyPress(char& key) {
    TCustomForm* f = GetParentForm(this);
    if (f && f != this && f->KeyPreview && f->DoKeyPress(key)) return true;
    if (!ControlStyle.Contains(csNoStdEvents)) {
        KeyPress(key);
        if (key == 0) return true;
    }
    return false;
}

void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

// Asks the popup menus from this control up through its parents, and then the form's main menu.
bool TWinControl::IsMenuKey(WORD key, LPARAM keyData) {
    TShortCut sc = ShortCutFromKey(key, KeyDataToShiftState(keyData));
    if (sc == 0) return false;
    for (TControl* c = this; c; c = c->Parent()) {
        if (c->PopupMenu() && c->PopupMenu()->IsShortCut(sc)) return true;
    }
    TCustomForm* f = GetParentForm(this);
    if (f && f->Menu() && f->Menu()->IsShortCut(sc)) return true;
    return false;
}

// Decides whether a key is used up before it turns into an ordinary key message. The result starts
// as 1, so the early returns mean the key is taken; reaching the end sets 0 and lets it through.
void TWinControl::cnKeyDown(TMessage& m) {
    m.Result = 1;
    WORD key = static_cast<WORD>(m.WParam);
    if (IsMenuKey(key, m.LParam)) return;
    if (m.Msg == CN_KEYDOWN) {
        // Dialog keys come first; OnKeyDown (the form's first with KeyPreview) runs from the
        // WM_KEYDOWN that follows when no dialog key took the key.
        if (Perform(CM_CHILDKEY, key, reinterpret_cast<LPARAM>(this)) != 0) return;
        LRESULT mask = 0;
        switch (key) {
            case VK_TAB: mask = DLGC_WANTTAB; break;
            case VK_LEFT:
            case VK_RIGHT:
            case VK_UP:
            case VK_DOWN: mask = DLGC_WANTARROWS; break;
            case VK_RETURN:
            case VK_EXECUTE:
            case VK_ESCAPE:
            case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
            default: break;
        }
        // The form gets the dialog key if the control claims it neither through CM_WANTSPECIALKEY
        // nor through WM_GETDLGCODE. For Tab, a control that answers DLGC_WANTTAB keeps the key
        // for itself.
        if (mask && Perform(CM_WANTSPECIALKEY, key, 0) == 0 && (Perform(WM_GETDLGCODE, 0, 0) & mask) == 0) {
            TCustomForm* f = GetParentForm(this);
            if (f && f->Perform(CM_DIALOGKEY, key, m.LParam) != 0) return;
        }
    }
    m.Result = 0;
}

void TWinControl::cnChar(TMessage& m) {
    m.Result = 1;
    // A control that wants characters gets them as input; for others the form may use the
    // character as a dialog key first.
    if ((Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) == 0) {
        TCustomForm* f = GetParentForm(this);
        if (f && f->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0) return;
    }
    m.Result = 0;
}

void TWinControl::ShowControl(TControl*) {
    if (parent_) parent_->ShowControl(this);
}

void TWinControl::dispatchMouse(TMessage& m, bool& done) {
    done = false;
    // Wheel messages carry screen coordinates and are passed up the parents instead.
    if (m.Msg == WM_MOUSEWHEEL) return;
    TControl* c = nullptr;
    // While this window holds the mouse, just the windowless child noted as the holder gets the
    // messages, wherever the pointer is. With no such child they stay with this control.
    if (GetCapture() == handle_) {
        if (gCaptureControl && gCaptureControl->parent_ == this) c = gCaptureControl;
    } else {
        c = ControlAtPos(TPoint(mouseX(m.LParam), mouseY(m.LParam)), false);
    }
    if (!c) return;
    // Converts to the child's coordinates. The result may be negative during a capture; its 16-bit
    // pattern survives and mouseX reads it back with its sign.
    LPARAM l = MAKELPARAM(static_cast<unsigned>(mouseX(m.LParam) - c->Left()),
                          static_cast<unsigned>(mouseY(m.LParam) - c->Top()));
    m.Result = c->Perform(m.Msg, m.WParam, l);
    done = true;
}

void TWinControl::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_SETFOCUS: {
            TCustomForm* f = GetParentForm(this);
            // A form that refuses the focus change stops the message here, so the control does not
            // react as if it were focused.
            if (f && f != this && !f->SetFocusedControl(this)) return;
            break;
        }
        case WM_KILLFOCUS:
            if (controlState_.Contains(csFocusing)) return;
            break;
        case WM_NCDESTROY:
            DefaultHandler(m);
            return;
        case WM_PAINT:
        case WM_PRINTCLIENT:
            // A standard control paints itself unless it has windowless children. With them, or
            // for a class of our own, PaintHandler runs, so that the children are drawn on top of
            // the control's content.
            if (defWndProc_ == DefWindowProcA || ControlCount() > 0) {
                bool hasGraphic = false;
                for (TControl* c : controls_)
                    if (!dynamic_cast<TWinControl*>(c)) hasGraphic = true;
                if (defWndProc_ == DefWindowProcA || hasGraphic) {
                    if (m.Msg == WM_PRINTCLIENT) {
                        // The message is turned into a WM_PAINT with the caller's DC, the form
                        // PaintHandler and PaintWindow expect.
                        TMessage pm{WM_PAINT, m.WParam, 0, 0};
                        PaintHandler(pm);
                    } else {
                        PaintHandler(m);
                    }
                    return;
                }
            }
            break;
        case WM_ERASEBKGND: {
            RECT rc = ClientRect();
            FillRect(reinterpret_cast<HDC>(m.WParam), &rc, brush_->Handle());
            // Tells Windows that the background is done.
            m.Result = 1;
            return;
        }
        case WM_SIZE:
            // The fields are updated before the children are aligned and Resize runs, so handlers
            // see the new size.
            UpdateBounds();
            DefaultHandler(m);
            Realign();
            Resize();
            return;
        case WM_MOVE:
        case WM_WINDOWPOSCHANGED:
            DefaultHandler(m);
            UpdateBounds();
            return;
        case WM_SETTEXT:
            DefaultHandler(m);
            // Keeps the field in step when the text is set directly on the window.
            if (m.LParam) text_ = reinterpret_cast<const char*>(m.LParam);
            return;
        case WM_SETCURSOR:
            // A cursor set for the whole screen wins, then that of the windowless child under the
            // mouse, then this control's own. If the choice is still crDefault, the default
            // handling decides.
            if (reinterpret_cast<HWND>(m.WParam) == handle_ && LOWORD(static_cast<uintptr_t>(m.LParam)) == HTCLIENT) {
                TCursor cur = Screen->Cursor();
                if (cur == crDefault) {
                    POINT pt{};
                    GetCursorPos(&pt);
                    TControl* c = ControlAtPos(ScreenToClient(pt), false);
                    if (c) cur = c->Cursor();
                    if (cur == crDefault) cur = cursor_;
                }
                if (cur != crDefault) {
                    win::SetCursor(Screen->Cursors(cur));
                    m.Result = 1;
                    return;
                }
            }
            break;
        case WM_CONTEXTMENU: {
            // An LParam of -1 means the menu was asked for by keyboard, so there is no point to
            // look up a child with. If the child does not take the message, this control goes on
            // with it.
            if (m.LParam != -1) {
                TPoint p = ScreenToClient(TPoint(mouseX(m.LParam), mouseY(m.LParam)));
                if (TControl* c = ControlAtPos(p, false)) {
                    m.Result = c->Perform(WM_CONTEXTMENU, m.WParam, m.LParam);
                    if (m.Result) return;
                }
            }
            break;
        }
        case WM_MOUSEWHEEL: {
            TPoint pos(mouseX(m.LParam), mouseY(m.LParam));
            // Offers the wheel to this control and then to its parents until one handles it.
            for (TControl* c = this; c; c = c->Parent()) {
                if (c->DoMouseWheel(KeysToShiftState(LOWORD(m.WParam)), GET_WHEEL_DELTA_WPARAM(m.WParam), pos)) {
                    m.Result = 1;
                    return;
                }
            }
            DefaultHandler(m);
            return;
        }
        case WM_COMMAND:
            if (m.LParam && reflect(m, reinterpret_cast<HWND>(m.LParam))) return;
            break;
        case WM_NOTIFY:
            // The sender's handle is read from the notification itself, because WParam carries
            // just a control id.
            if (m.LParam && reflect(m, reinterpret_cast<NotifyHead*>(m.LParam)->hwndFrom)) return;
            break;
        case WM_DRAWITEM: {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
            // For a menu item hwndItem holds a menu handle, not a window, so such requests are not
            // reflected.
            if (d && d->CtlType != ODT_MENU && reflect(m, d->hwndItem)) return;
            break;
        }
        case WM_MEASUREITEM: {
            auto* d = reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam);
            if (d && d->CtlType != ODT_MENU) {
                for (TControl* c : controls_) {
                    auto* w = dynamic_cast<TWinControl*>(c);
                    // This message has no window handle, only a control id, so the first child
                    // window with that id receives it.
                    if (w && w->handle_ && GetWindowLongA(w->handle_, GWLP_ID) == static_cast<LONG>(d->CtlID)) {
                        m.Result = w->Perform(CN_MEASUREITEM, m.WParam, m.LParam);
                        return;
                    }
                }
            }
            break;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            // A zero LParam comes from the window's own scroll bar and is handled as this
            // control's message.
            if (m.LParam && reflect(m, reinterpret_cast<HWND>(m.LParam))) return;
            break;
        case CN_KEYDOWN:
        case CN_SYSKEYDOWN:
            cnKeyDown(m);
            return;
        case CN_CHAR:
            cnChar(m);
            return;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            WORD key = static_cast<WORD>(m.WParam);
            if (DoKeyDown(key, KeyDataToShiftState(m.LParam))) return;
            // A handler may replace the key, so the changed value goes on to the default handling.
            m.WParam = key;
            DefaultHandler(m);
            return;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            WORD key = static_cast<WORD>(m.WParam);
            if (DoKeyUp(key, KeyDataToShiftState(m.LParam))) return;
            m.WParam = key;
            DefaultHandler(m);
            return;
        }
        case WM_CHAR: {
            char key = static_cast<char>(m.WParam);
            if (DoKeyPress(key)) return;
            // The detour through unsigned char stops sign extension: a character of 0xE9 would
            // otherwise reach the window as a large value with its upper bits set.
            m.WParam = static_cast<unsigned char>(key);
            DefaultHandler(m);
            return;
        }
        case CM_DIALOGKEY:
        case CM_DIALOGCHAR:
            Broadcast(m);
            return;
        case CM_FOCUSCHANGED:
            // Unlike Broadcast this does not stop at a result, because the children need to hear
            // of the new focus whatever the others answer.
            for (TControl* c : std::vector<TControl*>(controls_)) c->WindowProc(m);
            return;
        case CM_ENTER: DoEnter(); return;
        case CM_EXIT: DoExit(); return;
        case CM_COLORCHANGED:
            // The brush paints the background, so it takes the new colour before the children are
            // told and the window is redrawn.
            brush_->SetColor(color_);
            for (TControl* c : controls_) c->Perform(CM_PARENTCOLORCHANGED);
            Invalidate();
            return;
        case CM_FONTCHANGED:
            if (handle_) SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), TRUE);
            for (TControl* c : controls_) c->Perform(CM_PARENTFONTCHANGED);
            Invalidate();
            return;
        case CM_TEXTCHANGED:
            Invalidate();
            return;
        case CM_SHOWINGCHANGED:
            return;
        case CM_RECREATEWND:
            recreate();
            return;
        default:
            if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) {
                // A windowless child under the mouse takes the message; otherwise it goes on as
                // this control's own.
                bool done = false;
                dispatchMouse(m, done);
                if (done) return;
            }
            break;
    }
    TControl::WndProc(m);
}

// The end of the line for messages nobody took: they go to the procedure of the class the window
// is based on. Without a window there is nobody to ask.
void TWinControl::DefaultHandler(TMessage& m) {
    if (!handle_) return;
    if (m.Msg >= WM_CTLCOLORMSGBOX && m.Msg <= WM_CTLCOLORSTATIC) {
        // A standard child asks its parent for its colours. The request is sent back to the child
        // as a CN_ message, and the branch below answers it there with the child's own font colour
        // and brush.
        HWND child = reinterpret_cast<HWND>(m.LParam);
        if (FindControl(child)) {
            m.Result = SendMessageA(child, CN_BASE + m.Msg, m.WParam, m.LParam);
            return;
        }
    } else if (m.Msg >= CN_BASE + WM_CTLCOLORMSGBOX && m.Msg <= CN_BASE + WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(m.WParam);
        SetTextColor(dc, ColorToRGB(font_->Color()));
        SetBkColor(dc, ColorToRGB(brush_->Color()));
        m.Result = reinterpret_cast<LRESULT>(brush_->Handle());
        return;
    }
    m.Result = CallWindowProcA(defWndProc_ ? defWndProc_ : DefWindowProcA, handle_, m.Msg, m.WParam, m.LParam);
}

String TWinControl::GetText() {
    if (!handle_) return text_;
    int n = GetWindowTextLengthA(handle_);
    // One character more than the length, because GetWindowTextA also writes a terminating zero.
    // The string is then cut to what was really copied, which may be less than announced.
    String s(static_cast<size_t>(n) + 1, '\0');
    int got = GetWindowTextA(handle_, s.data(), n + 1);
    s.resize(static_cast<size_t>(got > 0 ? got : 0));
    return s;
}

void TWinControl::SetTextValue(const String& s) {
    text_ = s;
    if (handle_) SetWindowTextA(handle_, s.c_str());
}

// ---- TControlCanvas -----------------------------------------------------------------------
namespace {
// The canvases that hold a DC from GetDC, so that these can be returned when a window goes or when
// asked for. DCs lent for painting are not listed.
std::vector<TControlCanvas*>& canvasesWithDC() {
    static auto* v = new std::vector<TControlCanvas*>;
    return *v;
}
}  // namespace

TControlCanvas::~TControlCanvas() { FreeHandle(); }

// Returns a DC the canvas fetched itself; a borrowed one leaves ownDC_ null, and nothing happens.
// The window is remembered in dcWindow_ because ReleaseDC needs the one the DC came from.
void TControlCanvas::FreeHandle() {
    if (!ownDC_) return;
    HDC dc = ownDC_;
    ownDC_ = nullptr;
    SetHandle(nullptr);
    ReleaseDC(dcWindow_, dc);
    dcWindow_ = nullptr;
    auto& v = canvasesWithDC();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Lends the canvas a DC for the time of paint. A DC of its own is given back first, and the local
// object's destructor detaches the borrowed one and unlocks the canvas even if paint throws.
void TControlCanvas::PaintOn(HDC dc, const std::function<void()>& paint) {
    FreeHandle();
    Lock();
    SetHandle(dc);
    struct Done {
        TControlCanvas* c;
        ~Done() {
            c->SetHandle(nullptr);
            c->Unlock();
        }
    } done{this};
    paint();
}

void TControlCanvas::FreeDeviceContexts() {
    // A copy, because FreeHandle removes the canvas from the list being walked.
    std::vector<TControlCanvas*> v = canvasesWithDC();
    for (TControlCanvas* c : v) c->FreeHandle();
}

// Gets a DC when drawing happens outside a paint message. If there is no window to draw on, the
// canvas stays without a handle.
void TControlCanvas::CreateHandle() {
    if (!control_) return;
    HWND h = nullptr;
    auto* w = dynamic_cast<TWinControl*>(control_);
    if (w) {
        h = w->Handle();
    } else if (control_->Parent()) {
        h = control_->Parent()->Handle();
    }
    if (!h) return;
    HDC dc = GetDC(h);
    if (!dc) return;
    if (!w) {
        // The DC covers the parent's whole client area, so the origin is moved to the control and
        // drawing is limited to its size.
        SetViewportOrgEx(dc, control_->Left(), control_->Top(), nullptr);
        IntersectClipRect(dc, 0, 0, control_->Width(), control_->Height());
    }
    ownDC_ = dc;
    dcWindow_ = h;
    canvasesWithDC().push_back(this);
    SetHandle(dc);
}

namespace detail {
void WindowGone(TWinControl* w) {
    std::vector<TControlCanvas*> v = canvasesWithDC();
    for (TControlCanvas* c : v) {
        TControl* ctl = c->Control();
        // Windowless children draw through a DC of their parent's window, so their canvases have
        // to let go as well.
        if (ctl == w || (ctl && ctl->Parent() == w)) c->FreeHandle();
    }
}
}  // namespace detail

// ---- TGraphicControl / TCustomControl ---------------------------------------------------------
TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), canvas_(new TControlCanvas(this)) {}

TGraphicControl::~TGraphicControl() { canvas_.reset(); }

void TGraphicControl::WndProc(TMessage& m) {
    // The DC comes from the parent's PaintControls, with its origin already at this control's
    // corner.
    if (m.Msg == WM_PAINT && m.WParam) {
        canvas_->PaintOn(reinterpret_cast<HDC>(m.WParam), [this] { Paint(); });
        return;
    }
    TControl::WndProc(m);
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), canvas_(new TControlCanvas(this)) {}

TCustomControl::~TCustomControl() {
    // The window is destroyed before the canvas, which its paint handling uses.
    DestroyHandle();
    canvas_.reset();
}

void TCustomControl::PaintWindow(HDC dc) {
    canvas_->PaintOn(dc, [this] { Paint(); });
}

// ---- the drag manager -------------------------------------------------------------------------
namespace {
// The state of the one drag that can run at a time. A drag exists while object is set, and
// dragDone puts the defaults back.
struct DragState {
    TControl* control = nullptr;
    TDragObject* object = nullptr;
    // True when BeginDrag made the object itself, so dragDone has to delete it. An object supplied
    // by the OnStartDrag handler is left alone.
    bool freeObject = false;
    // False while the button is down but the mouse has not moved far enough; no target is sought
    // until then.
    bool active = false;
    int threshold = 5;
    TPoint start;
    HWND capture = nullptr;
    HCURSOR savedCursor = nullptr;
    TControl* target = nullptr;
};
DragState gDrag;

void dragDone(bool drop);

// Where the mouse was when the message being handled was made (input may be queued ahead).
TPoint messagePos() {
    DWORD mp = GetMessagePos();
    // The casts to 16-bit signed values keep coordinates negative on monitors left of or above the
    // primary one.
    return TPoint(static_cast<int16_t>(LOWORD(mp)), static_cast<int16_t>(HIWORD(mp)));
}

// Handlers see the dragged control as the source when the object is a control wrapper, and
// otherwise the drag object itself.
TObject* dragSource() {
    if (auto* dc = dynamic_cast<TDragControlObject*>(gDrag.object)) return dc->Control;
    return gDrag.object;
}

bool dragMessage(TControl* target, TDragMessage msg, const TPoint& pos) {
    if (!target) return false;
    detail::DragRec rec{pos, dragSource()};
    return target->Perform(CM_DRAG, msg, reinterpret_cast<LPARAM>(&rec)) != 0;
}

// Moves the drag to pos: a change of target sends leave to the old one and enter to the new one,
// and then the target is asked with a move whether it accepts. That answer picks the cursor.
void dragTo(const TPoint& pos) {
    if (!gDrag.object) return;
    TControl* target = FindDragTarget(pos, false);
    if (target != gDrag.target) {
        if (gDrag.target) dragMessage(gDrag.target, dmDragLeave, pos);
        gDrag.target = target;
        gDrag.object->DragTarget = target;
        if (target) dragMessage(target, dmDragEnter, pos);
    }
    gDrag.object->DragPos = pos;
    if (target) gDrag.object->DragTargetPos = target->ScreenToClient(pos);
    bool accepted = target ? dragMessage(target, dmDragMove, pos) : false;
    TCursor cur = gDrag.object->GetDragCursor(accepted, pos.x, pos.y);
    win::SetCursor(Screen->Cursors(cur));
}

// Handles the messages of the hidden window that holds the capture during a drag, so the mouse is
// followed wherever it goes.
void dragWndProc(TMessage& m) {

    switch (m.Msg) {
        case WM_MOUSEMOVE: {
            TPoint p = messagePos();
            if (!gDrag.active) {
                // Moving far enough along one axis is enough. With a threshold of 5 and a start at
                // (100, 100), (103, 104) still waits and (105, 100) begins the drag.
                if (std::abs(p.x - gDrag.start.x) >= gDrag.threshold || std::abs(p.y - gDrag.start.y) >= gDrag.threshold)
                    gDrag.active = true;
                else
                    return;
            }
            dragTo(p);
            return;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            dragDone(true);
            return;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window cancels the drag.
            if (reinterpret_cast<HWND>(m.LParam) != gDrag.capture) dragDone(false);
            return;
        case CN_KEYDOWN:
            if (m.WParam == VK_ESCAPE) {
                m.Result = 1;
                dragDone(false);
            } else if (m.WParam == VK_CONTROL && gDrag.active && gDrag.object) {
                // Ctrl can change what a target accepts, so the target is asked again at the same
                // place although the mouse has not moved.
                dragTo(gDrag.object->DragPos);
            }
            return;
        case CN_KEYUP:
            if (m.WParam == VK_CONTROL && gDrag.active && gDrag.object) dragTo(gDrag.object->DragPos);
            return;
        default:
            m.Result = DefWindowProcA(gDrag.capture, m.Msg, m.WParam, m.LParam);
            return;
    }
}

// Ends the drag, with a drop or as a cancellation. Calling it without a drag does nothing.
void dragDone(bool drop) {
    if (!gDrag.object) return;
    DragState d = gDrag;
    // Reset before the handlers run and the capture is released. Both can lead back here, and such
    // a nested call then finds no object and returns.
    gDrag = DragState{};

    TPoint pos = d.object->DragPos;
    bool accepted = false;
    if (d.active && d.target) {
        gDrag.object = d.object;  // for dragSource()
        gDrag.control = d.control;
        // The target is asked once more at the last position; it then gets its leave message, and
        // the drop follows if it accepted.
        if (drop) accepted = dragMessage(d.target, dmDragMove, pos);
        dragMessage(d.target, dmDragLeave, pos);
        if (accepted) dragMessage(d.target, dmDragDrop, pos);
        gDrag = DragState{};
    }
    d.object->Dropped = accepted;
    d.object->Cancelling = !drop;
    if (d.capture) {
        if (GetCapture() == d.capture) ReleaseCapture();
        DeallocateHWnd(d.capture);
    }
    win::SetCursor(d.savedCursor);
    TPoint tp = d.target ? d.target->ScreenToClient(pos) : pos;
    // A drag that never got past the threshold reports no target, so the end handler can tell it
    // from a real one.
    d.object->Finished(d.active ? d.target : nullptr, tp.x, tp.y, accepted);
    if (d.freeObject) delete d.object;
}
}  // namespace

namespace detail {
// Removes a dying control from the drag state. If it is the source, the whole drag is cancelled,
// and the wrapper's Control is cleared first so that Finished does not call the end handler on it.
void ControlGone(TControl* c) {
    if (gDrag.target == c) gDrag.target = nullptr;
    if (gDrag.object && gDrag.object->DragTarget == c) gDrag.object->DragTarget = nullptr;
    if (gDrag.control == c) {
        if (auto* dc = dynamic_cast<TDragControlObject*>(gDrag.object); dc && gDrag.freeObject) dc->Control = nullptr;
        gDrag.control = nullptr;
        dragDone(false);
    }
    if (Application) Application->ControlDestroyed(c);
}
}  // namespace detail

TControl* DragControl() { return gDrag.control; }
TDragObject* CurrentDragObject() { return gDrag.object; }
void CancelDrag() { dragDone(false); }

// Starts a drag from this control unless one is running. The handler may supply its own drag
// object; otherwise a wrapper around the control is made. From then on dragWndProc steers the drag
// until dragDone.
void TControl::BeginDrag(bool Immediate, int Threshold) {
    if (gDrag.object) return;
    TDragObject* obj = nullptr;
    gDrag.control = this;
    DoStartDrag(obj);
    // The handler may have destroyed this control, in which case ControlGone has cleared the field
    // and nothing of this object may be touched.
    if (!gDrag.control) return;
    gDrag.freeObject = false;
    if (!obj) {
        obj = new TDragControlObject(this);
        gDrag.freeObject = true;
    }
    gDrag.object = obj;
    // A negative value asks for the mouse's general setting.
    gDrag.threshold = Threshold < 0 ? Mouse->DragThreshold : Threshold;
    TPoint p = messagePos();
    gDrag.start = p;
    obj->DragPos = p;
    obj->DragTarget = nullptr;
    gDrag.savedCursor = GetCursor();
    // The drag window takes the mouse over, so a windowless control no longer counts as its
    // holder.
    if (gCaptureControl) gCaptureControl = nullptr;
    gDrag.capture = AllocateHWnd(dragWndProc);
    SetCapture(gDrag.capture);
    gDrag.active = Immediate;
    // Without waiting for movement, the target under the mouse is entered at once.
    if (Immediate) dragTo(p);
}

void TControl::EndDrag(bool Drop) {
    if (gDrag.control == this) dragDone(Drop);
}

bool TControl::Dragging() const { return gDrag.control == this; }

TCursor TDragObject::GetDragCursor(bool Accepted, int, int) { return Accepted ? crDrag : crNoDrop; }
void TDragObject::Finished(TObject*, int, int, bool) {}

// An accepted drag shows the cursor chosen by the dragged control. If that control is gone or the
// drag is refused, the general drag cursors apply.
TCursor TDragControlObject::GetDragCursor(bool Accepted, int X, int Y) {
    if (Accepted && Control) return Control->DragCursor;
    return TDragObject::GetDragCursor(Accepted, X, Y);
}

void TDragControlObject::Finished(TObject* Target, int X, int Y, bool) {
    // Passes the end of the drag on to the source's OnEndDrag; Control is null when the source was
    // destroyed during the drag.
    if (Control) Control->DoEndDrag(Target, X, Y);
}

// ---- TMouse ----------------------------------------------------------------------------------
TPoint TMouse::CursorPos() const {
    POINT p{};
    GetCursorPos(&p);
    return p;
}

void TMouse::SetCursorPos(const TPoint& p) { win::SetCursorPos(p.x, p.y); }

TMouse* Mouse = new TMouse;

}  // namespace vcl
