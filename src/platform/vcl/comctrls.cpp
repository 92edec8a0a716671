// The common-control wrappers over the standard classes: the up-down.
#include "vcl/comctrls.h"

#include <algorithm>
#include <string>

#include "vcl/sysutils.h"

namespace vcl {

using namespace win;

// The fields hold the settings and outlive the window: a setter writes its field first and then,
// if a window exists, passes the value on by message or rebuilds the window. CreateParams and
// CreateWindowDone replay the fields into a new window, and what the user does comes back as
// reflected CN_ messages in WndProc. The default size is one scroll-bar arrow wide and two arrows
// high.
TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner) {
    ControlStyle = {csCaptureMouse, csDoubleClicks, csFixedWidth, csFixedHeight};
    width_ = GetSystemMetrics(SM_CXVSCROLL);
    height_ = GetSystemMetrics(SM_CYVSCROLL) * 2;
}

// These flags are read when the window is made, so their setters rebuild the window instead of
// sending a message. CreateSubClass has to come after the base call because it replaces the window
// class the base filled in. UDS_NOTHOUSANDS is the inverse of thousands_.
void TUpDown::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, UPDOWN_CLASS);
    p.Style |= UDS_SETBUDDYINT;
    if (alignButton_ == udRight) p.Style |= UDS_ALIGNRIGHT;
    else p.Style |= UDS_ALIGNLEFT;
    if (orientation_ == udHorizontal) p.Style |= UDS_HORZ;
    if (arrowKeys_) p.Style |= UDS_ARROWKEYS;
    if (!thousands_) p.Style |= UDS_NOTHOUSANDS;
    if (wrap_) p.Style |= UDS_WRAP;
}

// Runs once the window exists and replays the fields that travel by message. The range goes before
// the position, because the control limits a position to the range it has at that moment.
void TUpDown::CreateWindowDone() {
    HWND h = Handle();
    // The maximum goes in the low word and the minimum in the high word. A negative limit travels
    // as its 16-bit pattern, so a minimum of -5 is sent as 0xFFFB.
    SendMessageA(h, UDM_SETRANGE, 0, MAKELONG(static_cast<WORD>(max_), static_cast<WORD>(min_)));
    // A single entry starting at 0 seconds gives one step size however long the arrow is held.
    UDACCEL acc{0, static_cast<UINT>(increment_)};
    SendMessageA(h, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&acc));
    SendMessageA(h, UDM_SETPOS, 0, MAKELONG(static_cast<WORD>(position_), 0));
    // Handle() makes the associate's window if it does not exist yet, so creating the up-down can
    // create its partner too.
    if (associate_) SendMessageA(h, UDM_SETBUDDY, reinterpret_cast<WPARAM>(associate_->Handle()), 0);
}

void TUpDown::SetMin(short v) {
    if (v == min_) return;
    min_ = v;
    if (HandleAllocated())
        SendMessageA(Handle(), UDM_SETRANGE, 0, MAKELONG(static_cast<WORD>(max_), static_cast<WORD>(min_)));
}

void TUpDown::SetMax(short v) {
    if (v == max_) return;
    max_ = v;
    if (HandleAllocated())
        SendMessageA(Handle(), UDM_SETRANGE, 0, MAKELONG(static_cast<WORD>(max_), static_cast<WORD>(min_)));
}

// The window is the authority while it exists, since the user can move the value; the field is
// refreshed from it and answers alone when there is no window. The position is the low word of the
// reply, cast back to short so that negative values keep their sign.
short TUpDown::Position() {
    if (HandleAllocated()) position_ = static_cast<short>(LOWORD(SendMessageA(Handle(), UDM_GETPOS, 0, 0)));
    return position_;
}

void TUpDown::SetPosition(short v) {
    // min_ may be larger than max_, and std::clamp needs its bounds in order, so they are sorted
    // first. With min_ 10 and max_ 0, a request for 15 becomes 10.
    short lo = std::min(min_, max_), hi = std::max(min_, max_);
    position_ = std::clamp(v, lo, hi);
    if (HandleAllocated()) SendMessageA(Handle(), UDM_SETPOS, 0, MAKELONG(static_cast<WORD>(position_), 0));
}

void TUpDown::SetIncrement(int v) {
    if (v == increment_) return;
    increment_ = v;
    if (HandleAllocated()) {
        UDACCEL acc{0, static_cast<UINT>(v)};
        SendMessageA(Handle(), UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&acc));
    }
}

// Registers for the new associate's destruction and drops the registration with the old one, so
// associate_ does not outlive the control it points to. Null unlinks the pair.
void TUpDown::SetAssociate(TWinControl* c) {
    if (c == associate_) return;
    if (associate_) associate_->RemoveFreeNotification(this);
    associate_ = c;
    if (c) c->FreeNotification(this);
    if (HandleAllocated()) {
        SendMessageA(Handle(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(c ? c->Handle() : nullptr), 0);
        // Taking a buddy makes the control move and resize itself to sit against it, so the bounds
        // fields are read back from the window.
        UpdateBounds();
    }
}

// Reached when a component this one registered with goes away. The pointer is dropped and the
// window told to forget its buddy, whose window handle would otherwise stay behind in the control.
void TUpDown::Notification(TComponent* c, TOperation op) {
    TWinControl::Notification(c, op);
    if (op == opRemove && c == associate_) {
        associate_ = nullptr;
        if (HandleAllocated()) SendMessageA(Handle(), UDM_SETBUDDY, 0, 0);
    }
}

void TUpDown::SetAlignButton(TUDAlignButton v) {
    if (v == alignButton_) return;
    alignButton_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetOrientation(TUDOrientation v) {
    if (v == orientation_) return;
    orientation_ = v;
    // Width and height change places because the arrows now lie along the other axis: 17 by 34
    // becomes 34 by 17. This precedes the rebuild so that CreateParams already sees the new size.
    SetBounds(left_, top_, height_, width_);
    if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetWrap(bool v) {
    if (v == wrap_) return;
    wrap_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetThousands(bool v) {
    if (v == thousands_) return;
    thousands_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TUpDown::SetArrowKeys(bool v) {
    if (v == arrowKeys_) return;
    arrowKeys_ = v;
    if (HandleAllocated()) RecreateWnd();
}

bool TUpDown::CanChange() {
    bool allow = true;
    if (OnChanging) OnChanging(this, allow);
    return allow;
}

// OnChanging decides first and OnChangingEx then receives that answer in allow, so it can overrule
// it either way. NewVal is the value after limiting or wrapping, while the direction comes from
// the sign of Delta: on a wrap from 10 to 0 by +1 it is still updUp.
bool TUpDown::DoCanChange(short NewVal, int Delta) {
    bool allow = CanChange();
    if (OnChangingEx) {
        TUpDownDirection dir = Delta == 0 ? updNone : (Delta > 0 ? updUp : updDown);
        OnChangingEx(this, allow, NewVal, dir);
    }
    return allow;
}

void TUpDown::Click(TUDBtnType b) {
    if (OnClick) OnClick(this, b);
}

void TUpDown::WndProc(TMessage& m) {
    if (m.Msg == CN_NOTIFY) {
        auto* nm = reinterpret_cast<NMUPDOWN*>(m.LParam);
        if (nm && nm->hdr.code == UDN_DELTAPOS) {
            // The sum is taken in int, so it cannot overflow a short near the ends of its range.
            // The notification comes before the change, which makes iPos the old value.
            int nv = nm->iPos + nm->iDelta;
            int lo = std::min(min_, max_), hi = std::max(min_, max_);
            // With a range of 0 to 10, position 10 and a delta of 1, nv is 11; it becomes 0 when
            // wrapping and 10 otherwise. After this step nv lies within the limits, so the cast to
            // short below loses nothing.
            if (nv > hi) nv = wrap_ ? lo : hi;
            else if (nv < lo) nv = wrap_ ? hi : lo;
            // For UDN_DELTAPOS a nonzero result stops the change, hence the inverted answer.
            m.Result = DoCanChange(static_cast<short>(nv), nm->iDelta) ? 0 : 1;
            return;
        }
    }
    if (m.Msg == CN_VSCROLL || m.Msg == CN_HSCROLL) {
        // The new position rides in the high word of SB_THUMBPOSITION; other scroll codes, such as
        // the end of scrolling, carry no step and are just answered.
        if (LOWORD(m.WParam) == SB_THUMBPOSITION) {
            short np = static_cast<short>(HIWORD(m.WParam));
            // the step's direction decides the button, also when it wrapped
            TUDBtnType b = np > position_ ? btNext : btPrev;
            // Going from 10 to 0 in a wrapping range of 0 to 10 looks like a step down when the
            // numbers are compared, yet it came from the up arrow. The next line treats 0 to 10
            // the opposite way.
            if (wrap_ && ((position_ == std::max(min_, max_) && np == std::min(min_, max_)))) b = btNext;
            if (wrap_ && ((position_ == std::min(min_, max_) && np == std::max(min_, max_)))) b = btPrev;
            // Until here position_ holds the value before the step, which the comparisons above
            // depend on.
            position_ = np;
            Click(b);
        }
        m.Result = 0;
        return;
    }
    TWinControl::WndProc(m);
}

}  // namespace vcl

namespace vcl {

// ---- TCustomTabControl -----------------------------------------------------------------------
TCustomTabControl::TCustomTabControl(TComponent* AOwner)
    : TWinControl(AOwner), tabs_(new TStringList), canvas_(new TControlCanvas(this)) {
    // Changes to the string list reach the window through OnChange and syncTabs, so code that
    // edits the tabs needs no further call.
    ControlStyle = {csAcceptsControls, csDoubleClicks};
    width_ = 289;
    height_ = 193;
    tabStop_ = true;
    SetColor(clBtnFace);
    tabs_->OnChange = [this](TObject*) { syncTabs(); };
}

// The window goes first, while the string list and the canvas that its message handling uses still
// exist.
TCustomTabControl::~TCustomTabControl() {
    DestroyHandle();
    canvas_.reset();
}

// Hot tracking, owner drawing and fixed tab width are creation styles here, so their setters
// rebuild the window. WS_CLIPCHILDREN keeps the control from painting over the controls placed on
// it.
void TCustomTabControl::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, WC_TABCONTROLA);
    p.Style |= WS_CLIPCHILDREN;
    if (hotTrack_) p.Style |= TCS_HOTTRACK;
    if (ownerDraw_) p.Style |= TCS_OWNERDRAWFIXED;
    if (tabWidth_ > 0) p.Style |= TCS_FIXEDWIDTH;
}

// A new window starts without tabs. The item size is set before they are inserted, and Realign
// follows because the area left for child controls depends on the finished tab row.
void TCustomTabControl::CreateWindowDone() {
    if (tabWidth_ > 0 || tabHeight_ > 0)
        SendMessageA(Handle(), TCM_SETITEMSIZE, 0, MAKELONG(static_cast<WORD>(tabWidth_), static_cast<WORD>(tabHeight_)));
    syncTabs();
    Realign();
}

void TCustomTabControl::DestroyWnd() {
    // The selection lives in the window, so it is copied to tabIndex_ before the window goes. When
    // a new window is made, syncTabs finds nothing selected there and falls back on this value.
    if (HandleAllocated()) tabIndex_ = TabIndex();
    TWinControl::DestroyWnd();
}

// Rebuilds the window's tabs from the string list and keeps the selection by number, not by text.
// Without a window it just pulls tabIndex_ back into range, which gives -1 for an empty list.
void TCustomTabControl::syncTabs() {
    if (!HandleAllocated()) {
        if (tabIndex_ >= tabs_->Count()) tabIndex_ = tabs_->Count() - 1;
        return;
    }
    HWND h = Handle();
    // Has to be read before the tabs are deleted, since deleting them loses the selection. A fresh
    // window reports -1, and then the remembered index is used.
    int keep = static_cast<int>(SendMessageA(h, TCM_GETCURSEL, 0, 0));
    if (keep < 0) keep = tabIndex_;
    SendMessageA(h, TCM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < tabs_->Count(); ++i) {
        // The copy gives the control a writable buffer that stays alive while the message is
        // handled; the control keeps its own copy of the text.
        String t = tabs_->Strings(i);
        TCITEMA it{};
        it.mask = TCIF_TEXT | TCIF_PARAM;
        it.pszText = t.data();
        it.lParam = tabs_->Objects(i);
        SendMessageA(h, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    }
    // With three tabs and the last one selected, keep is 2; after one is removed the count is 2
    // and keep becomes 1. An empty list gives -1, and a list that has tabs but no selection gets
    // its first tab selected.
    if (keep >= tabs_->Count()) keep = tabs_->Count() - 1;
    if (tabs_->Count() > 0 && keep < 0) keep = 0;
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so neither CanChange nor Change runs for a selection
    // made by code.
    SendMessageA(h, TCM_SETCURSEL, static_cast<WPARAM>(keep), 0);
    tabIndex_ = keep;
    Realign();
}

int TCustomTabControl::TabIndex() {
    if (HandleAllocated()) tabIndex_ = static_cast<int>(SendMessageA(Handle(), TCM_GETCURSEL, 0, 0));
    return tabIndex_;
}

void TCustomTabControl::SetTabIndex(int v) {
    // -1 is allowed and means no selection; other values outside the list are ignored and leave
    // the selection as it was.
    if (v < -1 || v >= tabs_->Count()) return;
    tabIndex_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), TCM_SETCURSEL, static_cast<WPARAM>(v), 0);
}

void TCustomTabControl::SetTabHeight(int v) {
    tabHeight_ = v;
    if (HandleAllocated()) {
        SendMessageA(Handle(), TCM_SETITEMSIZE, 0, MAKELONG(static_cast<WORD>(tabWidth_), static_cast<WORD>(tabHeight_)));
        Realign();
    }
}

// The width decides whether TCS_FIXEDWIDTH is set in CreateParams, so the window is rebuilt, and
// CreateWindowDone then sends the size. The height alone can be changed by message.
void TCustomTabControl::SetTabWidth(int v) {
    tabWidth_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomTabControl::SetHotTrack(bool v) {
    if (v == hotTrack_) return;
    hotTrack_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomTabControl::SetOwnerDraw(bool v) {
    if (v == ownerDraw_) return;
    ownerDraw_ = v;
    if (HandleAllocated()) RecreateWnd();
}

// Asks for Handle(), so calling it can create the window. An index without a tab gives an empty
// rectangle.
TRect TCustomTabControl::TabRect(int i) {
    RECT r{};
    if (SendMessageA(Handle(), TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) return r;
    return TRect();
}

// Takes client coordinates and returns -1 when the point is on no tab.
int TCustomTabControl::IndexOfTabAt(int X, int Y) {
    TCHITTESTINFO ht{};
    ht.pt = POINT{X, Y};
    return static_cast<int>(SendMessageA(Handle(), TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht)));
}

// The area left for pages beside the tab row. TCM_ADJUSTRECT with FALSE turns the control's full
// rectangle into that area; without a window there is no tab row to measure and the full size is
// returned.
TRect TCustomTabControl::DisplayRect() {
    RECT r = TRect(0, 0, Width(), Height());
    if (HandleAllocated()) {
        GetClientRect(Handle(), &r);
        SendMessageA(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    }
    return r;
}

// TWinControl::AlignControl calls this before it places the children, so an alClient child fills
// the page area and leaves the tabs uncovered.
void TCustomTabControl::AdjustClientRect(TRect& r) {
    if (!HandleAllocated()) return;
    TRect d = DisplayRect();
    r = d;
}

bool TCustomTabControl::CanChange() {
    bool allow = true;
    if (OnChanging) OnChanging(this, allow);
    return allow;
}

void TCustomTabControl::Change() {
    if (OnChange) OnChange(this);
}

// Without a handler the background is filled and the caption drawn a little inside the rectangle.
// The index is checked against the list because it comes from the window's draw request.
void TCustomTabControl::DrawTab(int i, const TRect& r, bool active) {
    if (OnDrawTab) OnDrawTab(this, i, r, active);
    else {
        canvas_->FillRect(r);
        if (i < tabs_->Count()) canvas_->TextOut(r.Left + 4, r.Top + 2, tabs_->Strings(i));
    }
}

void TCustomTabControl::WndProc(TMessage& m) {
    if (m.Msg == CN_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(m.LParam);
        if (nm && nm->code == TCN_SELCHANGING) {
            // Sent before the selection moves; a nonzero result keeps the old tab.
            m.Result = CanChange() ? 0 : 1;
            return;
        }
        if (nm && nm->code == TCN_SELCHANGE) {
            // By this time the control has switched, so the field is brought up to date before
            // Change runs and its handlers read it.
            tabIndex_ = static_cast<int>(SendMessageA(Handle(), TCM_GETCURSEL, 0, 0));
            Change();
            m.Result = 0;
            return;
        }
    }
    if (m.Msg == CN_DRAWITEM) {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
        // The DC belongs to the sender of the message. The canvas borrows it for this one drawing
        // and is detached afterwards, so that later drawing does not go to a DC that is no longer
        // valid. Font and brush are assigned after the DC is in place.
        canvas_->SetHandle(d->hDC);
        canvas_->Font()->Assign(Font());
        canvas_->Brush()->Assign(Brush());
        DrawTab(static_cast<int>(d->itemID), d->rcItem, (d->itemState & ODS_SELECTED) != 0);
        canvas_->SetHandle(nullptr);
        m.Result = TRUE;
        return;
    }
    TWinControl::WndProc(m);
}

}  // namespace vcl

namespace vcl {

// ---- TTabSheet and TPageControl ----------------------------------------------------------------
TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
    // A sheet starts hidden and fills the page area. Sheets share the same rectangle, and
    // TPageControl::showActive decides which of them is visible.
    ControlStyle = {csAcceptsControls};
    SetVisible(false);
    SetAlign(alClient);
}

TTabSheet::~TTabSheet() {
    if (pageControl_) pageControl_->removePage(this);
}

// Leaves the old page control before joining the new one. The parent is set before insertPage
// because that call may make the sheet active and show it, which creates a window under the
// parent. Null takes the sheet out of both.
void TTabSheet::SetPageControl(TPageControl* p) {
    if (p == pageControl_) return;
    if (pageControl_) pageControl_->removePage(this);
    SetParent(p);
    if (p) p->insertPage(this);
}

void TTabSheet::SetTabVisible(bool v) {
    if (v == tabVisible_) return;
    tabVisible_ = v;
    if (pageControl_) pageControl_->updateTabs();
}

// Position among the pages, hidden tabs included, whereas TabIndex counts the visible tabs. With
// pages A, B and C and the tab of B hidden, C has page index 2 and tab index 1. Both give -1 for a
// sheet without a page control.
int TTabSheet::PageIndex() const {
    if (!pageControl_) return -1;
    auto& v = pageControl_->pages_;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

int TTabSheet::TabIndex() const {
    if (!pageControl_ || !tabVisible_) return -1;
    int n = 0;
    for (TTabSheet* p : pageControl_->pages_) {
        if (p == this) return n;
        if (p->tabVisible_) ++n;
    }
    return -1;
}

void TTabSheet::SetTextValue(const String& s) {
    TWinControl::SetTextValue(s);
    // The tab shows the sheet's caption, so the tab list is rebuilt when the text changes.
    if (pageControl_) pageControl_->updateTabs();
}

TPageControl::TPageControl(TComponent* AOwner) : TCustomTabControl(AOwner) {}

TPageControl::~TPageControl() {
    // The sheets are children and are freed later, in the TWinControl destructor, when the page
    // list no longer exists. Clearing their back pointers here keeps their destructors from
    // calling removePage on it.
    for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
    pages_.clear();
    active_ = nullptr;
}

TTabSheet* TPageControl::Pages(int i) const {
    if (i < 0 || i >= PageCount()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return pages_[static_cast<size_t>(i)];
}

// The order matters: SetActivePage ignores a page whose pageControl_ is not this one, and
// SetTabIndex refuses an index that has no tab yet. The first page with a visible tab becomes
// active.
void TPageControl::insertPage(TTabSheet* p) {
    pages_.push_back(p);
    p->pageControl_ = this;
    updateTabs();
    if (!active_ && p->TabVisible()) SetActivePage(p);
}

// When the active page leaves, the first remaining page with a visible tab takes over, or none if
// there is no such page. A page that is not in the list is ignored.
void TPageControl::removePage(TTabSheet* p) {
    auto it = std::find(pages_.begin(), pages_.end(), p);
    if (it == pages_.end()) return;
    pages_.erase(it);
    p->pageControl_ = nullptr;
    if (active_ == p) {
        active_ = nullptr;
        for (TTabSheet* q : pages_)
            if (q->TabVisible()) {
                active_ = q;
                break;
            }
    }
    updateTabs();
    showActive();
}

// Rebuilds the tab strip from pages_, leaving out hidden tabs. updating_ turns a nested call into
// a no-op while the list is half filled.
void TPageControl::updateTabs() {
    if (updating_) return;
    updating_ = true;
    Tabs()->BeginUpdate();
    Tabs()->Clear();
    for (TTabSheet* p : pages_)
        if (p->TabVisible()) Tabs()->Add(p->Caption());
    Tabs()->EndUpdate();
    updating_ = false;
    syncTabs();
    // syncTabs keeps the selection by number, which may now belong to a different page, so it is
    // set again from active_.
    SetTabIndex(active_ ? active_->TabIndex() : -1);
}

void TPageControl::showActive() {
    for (TTabSheet* p : pages_)
        if (p != active_) p->SetVisible(false);
    if (active_) {
        active_->SetVisible(true);
        active_->BringToFront();
    }
}

// Ignores a page of another control. Null deselects and hides the pages; a page whose tab is
// hidden can be active, and then it is shown with no tab selected.
void TPageControl::SetActivePage(TTabSheet* p) {
    if (p && p->pageControl_ != this) return;
    active_ = p;
    SetTabIndex(p ? p->TabIndex() : -1);
    showActive();
}

int TPageControl::ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int i) {
    SetActivePage(i >= 0 && i < PageCount() ? pages_[static_cast<size_t>(i)] : nullptr);
}

// Runs after the user has picked a tab. The tab number is turned back into a page through
// TabIndex, since hidden tabs shift the numbers. The page is switched before the inherited call,
// so OnChange handlers find the new page in place.
void TPageControl::Change() {
    int t = TabIndex();
    for (TTabSheet* p : pages_)
        if (p->TabIndex() == t && t >= 0) {
            active_ = p;
            break;
        }
    showActive();
    TCustomTabControl::Change();
}

}  // namespace vcl

namespace vcl {

// ---- TProgressBar ------------------------------------------------------------------------------
TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) {
    width_ = 150;
    height_ = GetSystemMetrics(SM_CYVSCROLL);
}

void TProgressBar::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, PROGRESS_CLASSA);
    if (smooth_) p.Style |= PBS_SMOOTH;
    if (orientation_ == pbVertical) p.Style |= PBS_VERTICAL;
}

// The range precedes the position because a new progress bar starts with its own default range and
// would limit a larger position to that.
void TProgressBar::CreateWindowDone() {
    HWND h = Handle();
    SendMessageA(h, PBM_SETRANGE32, static_cast<WPARAM>(min_), static_cast<LPARAM>(max_));
    SendMessageA(h, PBM_SETSTEP, static_cast<WPARAM>(step_), 0);
    SendMessageA(h, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

void TProgressBar::SetMin(int v) {
    min_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(min_), static_cast<LPARAM>(max_));
}

void TProgressBar::SetMax(int v) {
    max_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(min_), static_cast<LPARAM>(max_));
}

int TProgressBar::Position() {
    if (HandleAllocated()) position_ = static_cast<int>(SendMessageA(Handle(), PBM_GETPOS, 0, 0));
    return position_;
}

void TProgressBar::SetPosition(int v) {
    // The limits are sorted because std::clamp requires them in order, while min_ and max_ are
    // stored as given.
    position_ = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    if (HandleAllocated()) SendMessageA(Handle(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

void TProgressBar::SetStep(int v) {
    step_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), PBM_SETSTEP, static_cast<WPARAM>(v), 0);
}

void TProgressBar::StepIt() {
    if (HandleAllocated()) SendMessageA(Handle(), PBM_STEPIT, 0, 0);
    else {
        // Does without a window what the control does with one: past the maximum the bar starts
        // over. With a range of 0 to 100, a step of 10 and a position of 95, the sum of 105
        // becomes 0.
        position_ += step_;
        if (position_ > std::max(min_, max_)) position_ = std::min(min_, max_);
    }
}

// Goes through SetPosition and so stops at the limits where StepIt starts over: 95 plus 10 gives
// 100 in a range of 0 to 100.
void TProgressBar::StepBy(int delta) { SetPosition(Position() + delta); }

void TProgressBar::SetSmooth(bool v) {
    if (v == smooth_) return;
    smooth_ = v;
    if (HandleAllocated()) {
        // StepIt moves the position in the window alone, so it is fetched before the window goes;
        // CreateWindowDone sends it to the new one.
        position_ = Position();
        RecreateWnd();
    }
}

void TProgressBar::SetOrientation(TProgressBarOrientation v) {
    if (v == orientation_) return;
    orientation_ = v;
    if (HandleAllocated()) {
        position_ = Position();
        RecreateWnd();
    }
}

}  // namespace vcl

namespace vcl {

// ---- TTrackBar ---------------------------------------------------------------------------------
TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
    width_ = 150;
    height_ = 45;
    tabStop_ = true;
}

void TTrackBar::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, TRACKBAR_CLASSA);
    if (orientation_ == trVertical) p.Style |= TBS_VERT;
}

// The range goes in first so that the position is not limited to the control's default range. The
// range messages pass FALSE to put off drawing, and the final TBM_SETPOS draws the finished state.
void TTrackBar::CreateWindowDone() {
    HWND h = Handle();
    SendMessageA(h, TBM_SETRANGEMIN, FALSE, min_);
    SendMessageA(h, TBM_SETRANGEMAX, FALSE, max_);
    SendMessageA(h, TBM_SETPAGESIZE, 0, pageSize_);
    SendMessageA(h, TBM_SETLINESIZE, 0, lineSize_);
    SendMessageA(h, TBM_SETPOS, TRUE, position_);
}

void TTrackBar::SetMin(int v) {
    min_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), TBM_SETRANGEMIN, TRUE, v);
}

void TTrackBar::SetMax(int v) {
    max_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), TBM_SETRANGEMAX, TRUE, v);
}

int TTrackBar::Position() {
    if (HandleAllocated()) position_ = static_cast<int>(SendMessageA(Handle(), TBM_GETPOS, 0, 0));
    return position_;
}

void TTrackBar::SetPosition(int v) {
    position_ = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    if (HandleAllocated()) SendMessageA(Handle(), TBM_SETPOS, TRUE, position_);
}

void TTrackBar::SetPageSize(int v) {
    pageSize_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), TBM_SETPAGESIZE, 0, v);
}

void TTrackBar::SetLineSize(int v) {
    lineSize_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), TBM_SETLINESIZE, 0, v);
}

void TTrackBar::SetOrientation(TTrackBarOrientation v) {
    if (v == orientation_) return;
    orientation_ = v;
    // Width and height are exchanged to fit the new axis, so the default of 150 by 45 becomes 45
    // by 150. Unlike this one, the progress bar keeps its bounds when it is turned.
    SetBounds(left_, top_, height_, width_);
    if (HandleAllocated()) {
        position_ = Position();
        RecreateWnd();
    }
}

void TTrackBar::Changed() {
    if (OnChange) OnChange(this);
}

// The scroll codes are not looked at; the position is read back and compared with the last known
// one. Several notifications can arrive for one movement, and those that bring no new position do
// not raise OnChange.
void TTrackBar::WndProc(TMessage& m) {
    if (m.Msg == CN_HSCROLL || m.Msg == CN_VSCROLL) {
        int np = static_cast<int>(SendMessageA(Handle(), TBM_GETPOS, 0, 0));
        if (np != position_) {
            position_ = np;
            Changed();
        }
        m.Result = 0;
        return;
    }
    TWinControl::WndProc(m);
}

}  // namespace vcl
