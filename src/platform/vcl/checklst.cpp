// The check list box: an owner-drawn list box keeping one check state per item in step with
// the window's insertions and deletions.
#include "vcl/checklst.h"

#include "vcl/sysutils.h"

namespace vcl {

using namespace win;

// Keeps a check state and an enabled flag for list items in states_, index for index with the
// window's strings. WndProc lets the base list box handle an insertion, deletion or reset first
// and then makes the same change to states_. It also turns a click in the check column, or the
// space bar, into toggle, which raises OnClickCheck; setting a state from code only repaints the
// item. When a window is created, CreateWindowDone queues the old states for the strings being put
// back.
TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}

void TCheckListBox::CreateParams(TCreateParams& p) {
    TCustomListBox::CreateParams(p);
    // The two owner-draw styles exclude each other, so the variable one the base may have set is
    // cleared before the fixed one is added.
    p.Style &= ~static_cast<DWORD>(LBS_OWNERDRAWVARIABLE);
    p.Style |= LBS_OWNERDRAWFIXED;
}

void TCheckListBox::CreateWindowDone() {
    // the items put back into a new window keep their states
    // (in the order they are put back, which a sorted window may change)
    restoreQueue_.swap(states_);
    // Insertions during the base call below rebuild the vector from index 0, so it must start
    // empty.
    states_.clear();
    restoring_ = true;
    TCustomListBox::CreateWindowDone();
    restoring_ = false;
    // States left unclaimed are dropped, and later additions start with a default one.
    restoreQueue_.clear();
    if (Style() == lbStandard) SendMessageA(Handle(), LB_SETITEMHEIGHT, 0, ItemHeight());
}

// The index is checked against the window's count, while states_ may lag behind and is then filled
// with defaults. The reference lasts only until states_ next grows or loses an entry.
TCheckListBox::ItemState& TCheckListBox::at(int i) {
    if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    if (static_cast<int>(states_.size()) < Count()) states_.resize(static_cast<size_t>(Count()));
    return states_[static_cast<size_t>(i)];
}

bool TCheckListBox::Checked(int i) { return at(i).state == cbChecked; }
void TCheckListBox::SetChecked(int i, bool v) { SetState(i, v ? cbChecked : cbUnchecked); }
TCheckBoxState TCheckListBox::State(int i) { return at(i).state; }

void TCheckListBox::SetState(int i, TCheckBoxState v) {
    ItemState& s = at(i);
    if (s.state == v) return;
    s.state = v;
    invalidateItem(i);
}

bool TCheckListBox::ItemEnabled(int i) { return at(i).enabled; }

void TCheckListBox::SetItemEnabled(int i, bool v) {
    ItemState& s = at(i);
    if (s.enabled == v) return;
    s.enabled = v;
    invalidateItem(i);
}

void TCheckListBox::invalidateItem(int i) {
    if (!HandleAllocated()) return;
    RECT r = ItemRect(i);
    InvalidateRect(Handle(), &r, FALSE);
}

void TCheckListBox::ClickCheck() {
    if (OnClickCheck) OnClickCheck(this);
}

// With AllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it, grayed is
// skipped but an item already grayed still goes to checked. A disabled item neither changes nor
// raises the event.
void TCheckListBox::toggle(int i) {
    ItemState& s = at(i);
    if (!s.enabled) return;
    switch (s.state) {
        case cbUnchecked: s.state = AllowGrayed ? cbGrayed : cbChecked; break;
        case cbGrayed: s.state = cbChecked; break;
        case cbChecked: s.state = cbUnchecked; break;
    }
    invalidateItem(i);
    ClickCheck();
}

void TCheckListBox::DrawItem(int Index, TRect Rect, TOwnerDrawState st) {
    TCanvas* cv = Canvas();
    int cw = CheckWidth();
    TRect box(Rect.Left, Rect.Top, Rect.Left + cw, Rect.Bottom);
    bool enabled = true;
    TCheckBoxState state = cbUnchecked;
    if (Index < Count()) {
        enabled = at(Index).enabled;
        state = at(Index).state;
    }
    // the check column keeps the window colour under a selected item
    TColor selBrush = cv->Brush()->Color();
    cv->Brush()->SetColor(Color());
    cv->FillRect(box);
    cv->Brush()->SetColor(selBrush);
    RECT cr = box;
    InflateRect(&cr, -2, -2);
    // The box is the largest square in the inset cell: a cell 18 by 16 shrinks to 14 by 12, so the
    // side is 12.
    int side = std::min(cr.right - cr.left, cr.bottom - cr.top);
    cr.right = cr.left + side;
    cr.bottom = cr.top + side;
    UINT flags = DFCS_BUTTONCHECK;
    if (state == cbChecked) flags |= DFCS_CHECKED;
    if (state == cbGrayed) flags |= DFCS_BUTTON3STATE | DFCS_CHECKED;
    if (!enabled || !Enabled()) flags |= DFCS_INACTIVE;
    DrawFrameControl(cv->Handle(), &cr, DFC_BUTTON, flags);
    TRect text(Rect.Left + cw, Rect.Top, Rect.Right, Rect.Bottom);
    if (!enabled) cv->Font()->SetColor(clGrayText);
    TCustomListBox::DrawItem(Index, text, st);
}

void TCheckListBox::WndProc(TMessage& m) {
    switch (m.Msg) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            // The base runs first because only its result tells where the string went; a sorted
            // list chooses the place itself. A negative result means nothing was added.
            TCustomListBox::WndProc(m);
            int i = static_cast<int>(m.Result);
            if (i < 0) return;
            ItemState st;
            if (restoring_ && !restoreQueue_.empty()) {
                st = restoreQueue_.front();
                restoreQueue_.erase(restoreQueue_.begin());
            }
            // Insertion needs at least i entries to exist: with 2 states and a string at 5, the
            // vector grows to 5 and then takes the new one.
            if (i > static_cast<int>(states_.size())) states_.resize(static_cast<size_t>(i));
            states_.insert(states_.begin() + i, st);
            return;
        }
        case LB_DELETESTRING: {
            int i = static_cast<int>(m.WParam);
            TCustomListBox::WndProc(m);
            if (static_cast<int>(m.Result) != LB_ERR && i >= 0 && i < static_cast<int>(states_.size()))
                states_.erase(states_.begin() + i);
            return;
        }
        case LB_RESETCONTENT:
            TCustomListBox::WndProc(m);
            states_.clear();
            return;
        case WM_LBUTTONDOWN:
        // A fast second click arrives as a double click, so both messages toggle.
        case WM_LBUTTONDBLCLK: {
            TPoint p(static_cast<int16_t>(LOWORD(m.LParam)), static_cast<int16_t>(HIWORD(m.LParam)));
            int i = ItemAtPos(p, true);
            TCustomListBox::WndProc(m);
            // The box is at the left of the item's own cell (a column of a list in columns).
            if (i >= 0 && p.x - ItemRect(i).Left < CheckWidth()) toggle(i);
            return;
        }
        case WM_KEYDOWN:
            if (m.WParam == VK_SPACE) {
                TCustomListBox::WndProc(m);
                // Read after the base has handled the key, so the item toggled is the one current
                // by then.
                int i = ItemIndex();
                if (i >= 0 && i < Count()) toggle(i);
                return;
            }
            break;
        default: break;
    }
    TCustomListBox::WndProc(m);
}

}  // namespace vcl
