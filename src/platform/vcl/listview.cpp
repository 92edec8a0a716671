// TListView over SysListView32: columns, items and their events. The wrapper keeps every
// column and item itself (the window is made again when a style changes) and hears the
// list's notifications reflected as CN_NOTIFY: LVN_ITEMCHANGING asks OnChanging,
// LVN_ITEMCHANGED runs OnChange and, for a selection change, OnSelectItem (changes by code
// included), NM_CUSTOMDRAW runs the custom-draw events over Canvas.
#include <algorithm>
#include <string>

#include "vcl/comctrls.h"
#include "vcl/sysutils.h"

namespace vcl {

using namespace win;

// Mirrors a native list view: column and item objects hold the lasting data, and the window
// receives a copy of it through pushColumn, pushItem and pushTexts. While a handle exists the
// window is the authority on selection, focus, checks and column widths; saveStates copies these
// back before the window is destroyed, and CreateWindowDone replays them into the next one.
// Objects and rows are matched by index, so items_ and cols_ must keep the window's order.
// Notifications come back through WndProc, which finds the item by index and calls the event
// methods, except while restoring_ is set.
TCustomDrawState CustomDrawStateOf(UINT cdis) {
    TCustomDrawState s;
    if (cdis & CDIS_SELECTED) s << cdsSelected;
    if (cdis & CDIS_GRAYED) s << cdsGrayed;
    if (cdis & CDIS_DISABLED) s << cdsDisabled;
    if (cdis & CDIS_CHECKED) s << cdsChecked;
    if (cdis & CDIS_FOCUS) s << cdsFocused;
    if (cdis & CDIS_DEFAULT) s << cdsDefault;
    if (cdis & CDIS_HOT) s << cdsHot;
    if (cdis & CDIS_MARKED) s << cdsMarked;
    if (cdis & CDIS_INDETERMINATE) s << cdsIndeterminate;
    return s;
}

namespace {

int fmtOf(TAlignment a) { return a == taRightJustify ? LVCFMT_RIGHT : a == taCenter ? LVCFMT_CENTER : LVCFMT_LEFT; }

// Sub-item strings that hand every change to their item's row.
class TSubItems : public TStringList {
public:
    explicit TSubItems(TListItem* item) : item_(item) {}
    const char* ClassName() const override { return "TSubItems"; }

private:
    TListItem* item_;
};

}  // namespace

// ---- TListColumn / TListColumns ------------------------------------------------------------------
TListColumn::TListColumn(TListColumns* owner) : owner_(owner) {}

// Found by a linear search, and the result doubles as the window's column number. A column that is
// no longer in the list gives -1, which pushColumn ignores.
int TListColumn::Index() const {
    auto& v = owner_->cols_;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

void TListColumn::SetCaption(const String& s) {
    caption_ = s;
    TCustomListView* lv = owner_->owner_;
    // Passing false updates the existing column and leaves its width out, so a width the user has
    // dragged is not reset to the older value in width_.
    if (lv->HandleAllocated()) lv->pushColumn(Index(), false);
}

// Reading also refreshes width_ from the window, since dragging a header divider changes the width
// there alone. saveStates calls this just for that effect.
int TListColumn::Width() {
    TCustomListView* lv = owner_->owner_;
    if (lv->HandleAllocated())
        width_ = static_cast<int>(SendMessageA(lv->Handle(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(Index()), 0));
    return width_;
}

void TListColumn::SetWidth(int v) {
    // Negative widths become 0, so the special values -1 and -2, which ask a list view to size a
    // column by its content, do not reach the window.
    width_ = std::max(0, v);
    TCustomListView* lv = owner_->owner_;
    if (lv->HandleAllocated())
        SendMessageA(lv->Handle(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(Index()), MAKELPARAM(static_cast<WORD>(width_), 0));
}

void TListColumn::SetAlignment(TAlignment a) {
    alignment_ = a;
    TCustomListView* lv = owner_->owner_;
    if (lv->HandleAllocated()) lv->pushColumn(Index(), false);
}

TListColumns::~TListColumns() {
    for (TListColumn* c : cols_) delete c;
}

TListColumn* TListColumns::Add() {
    auto* c = new TListColumn(this);
    cols_.push_back(c);
    // The column is already in cols_ at this point, because pushColumn fetches its caption, width
    // and alignment from there by index.
    if (owner_->HandleAllocated()) owner_->pushColumn(Count() - 1, true);
    return c;
}

void TListColumns::Delete(int i) {
    if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    if (owner_->HandleAllocated()) SendMessageA(owner_->Handle(), LVM_DELETECOLUMN, static_cast<WPARAM>(i), 0);
    delete cols_[static_cast<size_t>(i)];
    cols_.erase(cols_.begin() + i);
}

// Deletes from the end, so the remaining indexes stay valid and the vector has nothing to shift.
void TListColumns::Clear() {
    while (Count() > 0) Delete(Count() - 1);
}

TListColumn* TListColumns::Items(int i) const {
    if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return cols_[static_cast<size_t>(i)];
}

// ---- TListItem -----------------------------------------------------------------------------------
TListItem::TListItem(TListItems* owner) : owner_(owner), subItems_(new TSubItems(this)) {
    // Ties the string list to the row: an edit of the sub-items ends up in pushTexts, which works
    // out which cells differ.
    subItems_->OnChange = [this](TObject*) { pushTexts(); };
}

TListItem::~TListItem() = default;

TCustomListView* TListItem::ListView() const { return owner_->owner_; }

int TListItem::Index() const { return owner_->IndexOf(this); }

void TListItem::SetCaption(const String& s) {
    caption_ = s;
    TCustomListView* lv = ListView();
    if (!lv->HandleAllocated()) return;
    LVITEMA it{};
    // The message takes the row from its WPARAM and the cell from iSubItem; 0 is the caption cell.
    // This text is sent at once, even between BeginUpdate and EndUpdate, and does not pass through
    // pushed_.
    it.iSubItem = 0;
    it.pszText = caption_.data();
    SendMessageA(lv->Handle(), LVM_SETITEMTEXTA, static_cast<WPARAM>(Index()), reinterpret_cast<LPARAM>(&it));
}

// Brings cells 1 and up of the row in line with the sub-items, using pushed_ as a record of what
// the window holds. During an update it does nothing, as EndUpdate calls it again for the items in
// the list.
void TListItem::pushTexts() {
    TCustomListView* lv = ListView();
    if (!lv->HandleAllocated() || owner_->updating_) return;
    int i = Index();
    if (i < 0) return;
    // every column's cell, so removed sub-items leave empty cells; a cell the window already
    // holds is not sent again
    int n = std::max(lv->Columns()->Count(), subItems_->Count() + 1);
    // The record counts only if it was filled for this row of the window and for the same number
    // of cells. After a column is added the size differs, and the cells are sent afresh.
    const bool known = pushedValid_ && pushed_.size() == static_cast<size_t>(n);
    if (!known) pushed_.assign(static_cast<size_t>(n), String());
    // Starts at 1 because cell 0 is the caption, which SetCaption and pushItem send; pushed_[0]
    // therefore stays empty.
    for (int k = 1; k < n; ++k) {
        String t = k - 1 < subItems_->Count() ? subItems_->Strings(k - 1) : String();
        if (known && pushed_[static_cast<size_t>(k)] == t) continue;
        LVITEMA it{};
        it.iSubItem = k;
        it.pszText = t.data();
        SendMessageA(lv->Handle(), LVM_SETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        // The move has to follow the send, since pszText points into t until SendMessageA returns.
        pushed_[static_cast<size_t>(k)] = std::move(t);
    }
    pushedValid_ = true;
}

void TListItem::SetImageIndex(int v) {
    imageIndex_ = v;
    TCustomListView* lv = ListView();
    if (!lv->HandleAllocated()) return;
    LVITEMA it{};
    // Naming just the image in the mask leaves the row's text and state as they are.
    it.mask = LVIF_IMAGE;
    it.iItem = Index();
    it.iImage = v;
    SendMessageA(lv->Handle(), LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

namespace {
// Both helpers need an existing window; their callers test HandleAllocated first and fall back on
// state_ otherwise.
UINT readState(TListItem* item, UINT mask) {
    TCustomListView* lv = item->ListView();
    return static_cast<UINT>(SendMessageA(lv->Handle(), LVM_GETITEMSTATE, static_cast<WPARAM>(item->Index()), mask));
}
void writeState(TListItem* item, UINT state, UINT mask) {
    TCustomListView* lv = item->ListView();
    LVITEMA it{};
    it.state = state;
    // The mask limits the write to the named bits, so selecting a row does not disturb its focus
    // or check mark.
    it.stateMask = mask;
    SendMessageA(lv->Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(item->Index()), reinterpret_cast<LPARAM>(&it));
}
}  // namespace

// Asks the window when there is one. state_ serves before creation and between two windows, and it
// is stale while a handle exists, because the setters then write to the window alone.
bool TListItem::Selected() {
    if (ListView()->HandleAllocated()) return (readState(this, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    return (state_ & LVIS_SELECTED) != 0;
}

void TListItem::SetSelected(bool v) {
    if (ListView()->HandleAllocated()) writeState(this, v ? LVIS_SELECTED : 0, LVIS_SELECTED);
    else state_ = v ? (state_ | LVIS_SELECTED) : (state_ & ~LVIS_SELECTED);
}

bool TListItem::Focused() {
    if (ListView()->HandleAllocated()) return (readState(this, LVIS_FOCUSED) & LVIS_FOCUSED) != 0;
    return (state_ & LVIS_FOCUSED) != 0;
}

void TListItem::SetFocused(bool v) {
    if (ListView()->HandleAllocated()) writeState(this, v ? LVIS_FOCUSED : 0, LVIS_FOCUSED);
    else state_ = v ? (state_ | LVIS_FOCUSED) : (state_ & ~LVIS_FOCUSED);
}

bool TListItem::Checked() {
    // The check mark is a state image number kept in bits 12 to 15: 1 is the empty box and 2 the
    // ticked one. A state of 0x2000 shifted by 12 gives 2, so the item is checked.
    if (ListView()->HandleAllocated()) return (readState(this, LVIS_STATEIMAGEMASK) >> 12) == 2;
    return ((state_ & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

void TListItem::SetChecked(bool v) {
    UINT img = INDEXTOSTATEIMAGEMASK(v ? 2 : 1);
    // The old image number must be cleared before the new one is added: 0x1000 or-ed with 0x2000
    // would give image 3, which is neither box.
    if (ListView()->HandleAllocated()) writeState(this, img, LVIS_STATEIMAGEMASK);
    else state_ = (state_ & ~LVIS_STATEIMAGEMASK) | img;
}

TRect TListItem::DisplayRect(TDisplayCode code) {
    RECT r{};
    TCustomListView* lv = ListView();
    // The message reads the wanted part of the row from r.left and then overwrites the whole
    // rectangle with the answer. Codes other than the three named ask for the full bounds.
    r.left = code == drIcon ? LVIR_ICON : code == drLabel ? LVIR_LABEL : code == drSelectBounds ? LVIR_SELECTBOUNDS : LVIR_BOUNDS;
    if (SendMessageA(lv->Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(Index()), reinterpret_cast<LPARAM>(&r))) return r;
    return TRect();
}

TPoint TListItem::Position() {
    POINT p{};
    TCustomListView* lv = ListView();
    SendMessageA(lv->Handle(), LVM_GETITEMPOSITION, static_cast<WPARAM>(Index()), reinterpret_cast<LPARAM>(&p));
    return TPoint(p.x, p.y);
}

void TListItem::MakeVisible(bool PartialOK) {
    TCustomListView* lv = ListView();
    SendMessageA(lv->Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(Index()), PartialOK ? 1 : 0);
}

void TListItem::Delete() { owner_->Delete(Index()); }

void TListItem::Update() {
    TCustomListView* lv = ListView();
    // First and last row are the same index, so one row is redrawn.
    if (lv->HandleAllocated()) SendMessageA(lv->Handle(), LVM_REDRAWITEMS, static_cast<WPARAM>(Index()), Index());
}

// ---- TListItems ----------------------------------------------------------------------------------
TListItems::~TListItems() {
    for (TListItem* it : items_) delete it;
}

TListItem* TListItems::Add() { return Insert(Count()); }

TListItem* TListItems::Insert(int Index) {
    // Positions outside the list are pulled in rather than refused: with 3 items, -5 inserts at 0
    // and 10 inserts at 3, the end.
    Index = std::clamp(Index, 0, Count());
    auto* it = new TListItem(this);
    // The item goes into items_ before its row is made, because pushItem reads it by index and the
    // notifications sent during the insertion look it up the same way. OnInsert comes last, when
    // the row exists, and sees an item with no texts yet.
    items_.insert(items_.begin() + Index, it);
    if (owner_->HandleAllocated()) owner_->pushItem(Index);
    owner_->InsertItem(it);
    return it;
}

void TListItems::Delete(int Index) {
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    TListItem* it = items_[static_cast<size_t>(Index)];
    // Runs OnDeletion while the item is still whole and in the list; despite its name this call
    // removes nothing.
    owner_->Delete(it);
    if (owner_->HandleAllocated()) SendMessageA(owner_->Handle(), LVM_DELETEITEM, static_cast<WPARAM>(Index), 0);
    // The entry is erased by pointer, not by the index passed in, and the object is freed last,
    // after the window has dropped its row.
    auto pos = std::find(items_.begin(), items_.end(), it);
    if (pos != items_.end()) items_.erase(pos);
    delete it;
}

void TListItems::Clear() {
    if (items_.empty()) return;
    for (TListItem* it : items_) owner_->Delete(it);
    if (owner_->HandleAllocated()) SendMessageA(owner_->Handle(), LVM_DELETEALLITEMS, 0, 0);
    std::vector<TListItem*> gone;
    // The list is emptied before the objects are freed, so code that runs during their destruction
    // finds a count of 0 and no pointers to dead items.
    gone.swap(items_);
    for (TListItem* it : gone) delete it;
}

TListItem* TListItems::Item(int i) const {
    if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return items_[static_cast<size_t>(i)];
}

int TListItems::IndexOf(const TListItem* it) const {
    // Where it was found last, while nothing moved it.
    if (it && it->indexHint_ >= 0 && it->indexHint_ < Count() && items_[static_cast<size_t>(it->indexHint_)] == it)
        return it->indexHint_;
    auto pos = std::find(items_.begin(), items_.end(), it);
    if (pos == items_.end()) return -1;
    const int at = static_cast<int>(pos - items_.begin());
    it->indexHint_ = at;
    return at;
}

void TListItems::BeginUpdate() {
    // Calls nest, and just the outermost one stops the painting. The count also makes pushTexts
    // wait, so it rises even when there is no window.
    ++updating_;
    if (updating_ == 1 && owner_->HandleAllocated()) SendMessageA(owner_->Handle(), WM_SETREDRAW, FALSE, 0);
}

void TListItems::EndUpdate() {
    // A call without a matching BeginUpdate is ignored, which keeps the count from going below
    // zero.
    if (updating_ == 0) return;
    if (--updating_ == 0 && owner_->HandleAllocated()) {
        // The count has to be 0 by now or pushTexts would return at once. Texts go out while
        // painting is still off, and the whole window is then invalidated because nothing was
        // painted in the meantime.
        for (TListItem* it : items_) it->pushTexts();
        SendMessageA(owner_->Handle(), WM_SETREDRAW, TRUE, 0);
        InvalidateRect(owner_->Handle(), nullptr, TRUE);
    }
}

// ---- TCustomListView -----------------------------------------------------------------------------
TCustomListView::TCustomListView(TComponent* AOwner)
    : TWinControl(AOwner),
      columns_(new TListColumns(this)),
      items_(new TListItems(this)),
      canvas_(new TControlCanvas(this)) {
    ControlStyle = {csCaptureMouse, csDoubleClicks};
    width_ = 250;
    height_ = 150;
    tabStop_ = true;
    SetColor(clWindow);
    // Draws a small image when the list asks for one. The lambda captures nothing and gets the
    // control through ctx; smallImages_ is read at drawing time, so a replaced image list takes
    // effect without a new callback. The DC is borrowed, hence it is detached before the local
    // canvas ends.
    smallRef_.draw = [](void* ctx, HDC dc, int index, int x, int y, bool) {
        auto* lv = static_cast<TCustomListView*>(ctx);
        if (!lv->smallImages_) return;
        TCanvas c;
        c.SetHandle(dc);
        lv->smallImages_->Draw(&c, x, y, index, lv->Enabled());
        c.SetHandle(nullptr);
    };
    smallRef_.ctx = this;
}

TCustomListView::~TCustomListView() {
    // The window goes first, while the items, columns and smallRef_ that its messages may use
    // still exist. The drawing fonts go after it, when no paint can have them selected.
    DestroyHandle();
    canvas_.reset();
    freeDrawFonts();
}

void TCustomListView::freeDrawFonts() {
    for (HFONT f : drawFonts_) DeleteObject(f);
    drawFonts_.clear();
}

// Gives the DC a font of its own if a handler changed the canvas font. Colour is not compared,
// because it travels separately in clrText. If the font cannot be read or created, the row is
// drawn in the font already selected.
void TCustomListView::selectDrawFont(HDC dc, LRESULT& result) {
    TFont* c = canvas_->Font();
    TFont* own = Font();
    if (c->Name() == own->Name() && c->Height() == own->Height() && c->Style() == own->Style() &&
        c->Charset() == own->Charset())
        return;
    LOGFONTA lf{};
    if (!GetObjectA(c->Handle(), sizeof lf, &lf)) return;
    HFONT f = CreateFontIndirectA(&lf);
    if (!f) return;
    // The list goes on drawing with this font after the handler returns, so it cannot be deleted
    // here; it is kept until the next paint begins or the control is destroyed.
    drawFonts_.push_back(f);
    SelectObject(dc, f);
    // Without this flag the list would not know that the DC's font has changed and would not
    // measure and draw with it.
    result |= CDRF_NEWFONT;
}

void TCustomListView::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, WC_LISTVIEWA);
    p.Style |= WS_CLIPCHILDREN;
    // Indexed by viewStyle_, so the order must match the enumeration; SetViewStyle has the same
    // table.
    static const DWORD views[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
    p.Style |= views[viewStyle_];
    if (!multiSelect_) p.Style |= LVS_SINGLESEL;
    if (!hideSelection_) p.Style |= LVS_SHOWSELALWAYS;
    if (!showColumnHeaders_) p.Style |= LVS_NOCOLUMNHEADER;
    if (!columnClick_) p.Style |= LVS_NOSORTHEADER;
    if (borderStyle_ == bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomListView::updateExStyle() {
    if (!HandleAllocated()) return;
    DWORD ex = (gridLines_ ? LVS_EX_GRIDLINES : 0) | (checkboxes_ ? LVS_EX_CHECKBOXES : 0) |
               (rowSelect_ ? LVS_EX_FULLROWSELECT : 0) | (flatScrollBars_ ? LVS_EX_FLATSB : 0);
    // The first parameter is the mask of bits to change and the second their values. A flag
    // missing from ex is thereby switched off, and extended styles outside the mask are kept.
    SendMessageA(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE,
                 LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_FLATSB, ex);
}

void TCustomListView::CreateWindowDone() {
    HWND h = Handle();
    // Filling the new window raises the same change notifications as a user's action. While this
    // count is above 0, WndProc neither asks OnChanging nor runs OnChange and OnSelectItem for
    // them.
    ++restoring_;
    SendMessageA(h, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Color())));
    SendMessageA(h, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Font()->Color())));
    updateExStyle();
    if (smallImages_) {
        smallRef_.cx = smallImages_->Width();
        smallRef_.cy = smallImages_->Height();
        SendMessageA(h, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(&smallRef_));
    }
    // Columns go in before the rows, since the sub-item cells belong to them, and the checkbox
    // style is set earlier still, before rows with check marks arrive.
    for (int i = 0; i < columns_->Count(); ++i) pushColumn(i, true);
    for (int i = 0; i < items_->Count(); ++i) pushItem(i);
    --restoring_;
}

void TCustomListView::saveStates() {
    if (!HandleAllocated()) return;
    for (int i = 0; i < items_->Count(); ++i) {
        TListItem* it = items_->Item(i);
        it->state_ = static_cast<UINT>(SendMessageA(Handle(), LVM_GETITEMSTATE, static_cast<WPARAM>(i),
                                                    LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK));
    }
    // Called for its side effect: Width stores the window's current value in width_, and
    // pushColumn inserts with that value next time.
    for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->Width();
}

void TCustomListView::DestroyWnd() {
    // Must come before the base call, as the states and widths can be read only while the window
    // exists.
    saveStates();
    TWinControl::DestroyWnd();
}

void TCustomListView::Notification(TComponent* c, TOperation op) {
    TWinControl::Notification(c, op);
    // Drops the pointer when the image list is being destroyed, so that no later paint draws from
    // a dead object.
    if (op == opRemove && c == smallImages_) SetSmallImages(nullptr);
}

void TCustomListView::pushColumn(int i, bool insert) {
    if (i < 0 || i >= columns_->Count()) return;
    TListColumn* c = columns_->Items(i);
    LVCOLUMNA col{};
    // The width is sent on insertion only; on an update the window keeps its own, which may be
    // newer than width_.
    col.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM | (insert ? LVCF_WIDTH : 0);
    col.fmt = fmtOf(c->alignment_);
    col.cx = c->width_;
    col.pszText = c->caption_.data();
    col.iSubItem = i;
    SendMessageA(Handle(), insert ? LVM_INSERTCOLUMNA : LVM_SETCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col));
}

void TCustomListView::pushItem(int i) {
    TListItem* item = items_->Item(i);
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE | LVIF_STATE;
    it.iItem = i;
    it.pszText = item->caption_.data();
    it.lParam = reinterpret_cast<LPARAM>(item);
    it.iImage = item->imageIndex_;
    UINT st = item->state_;
    // A row with image number 0 shows no box at all, so with checkboxes on it gets number 1, the
    // empty box. A saved state of 0 is sent as 0x1000, while a saved 0x2000 stays ticked.
    if (checkboxes_ && !(st & LVIS_STATEIMAGEMASK)) st |= INDEXTOSTATEIMAGEMASK(1);
    it.state = st;
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK;
    SendMessageA(Handle(), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    item->pushedValid_ = false;  // a new row of the window: every cell goes
    item->pushTexts();
}

void TCustomListView::SetViewStyle(TViewStyle v) {
    if (v == viewStyle_) return;
    viewStyle_ = v;
    if (!HandleAllocated()) return;
    // the style changes in place: the window (and its header) stays the same one
    static const DWORD views[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
    DWORD st = static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE));
    // LVS_TYPEMASK clears the old view bits first; or-ing alone could mix two views into a third.
    SetWindowLongA(Handle(), GWL_STYLE, static_cast<LONG>((st & ~LVS_TYPEMASK) | views[v]));
}

void TCustomListView::SetRowSelect(bool v) {
    rowSelect_ = v;
    updateExStyle();
}

void TCustomListView::SetMultiSelect(bool v) {
    if (v == multiSelect_) return;
    multiSelect_ = v;
    // The selection mode is given to the window in CreateParams, so a change needs a new window.
    // DestroyWnd saves the states and widths, and CreateWindowDone puts them back.
    if (HandleAllocated()) RecreateWnd();
}

void TCustomListView::SetHideSelection(bool v) {
    if (v == hideSelection_) return;
    hideSelection_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomListView::SetGridLines(bool v) {
    gridLines_ = v;
    updateExStyle();
}

void TCustomListView::SetCheckboxes(bool v) {
    checkboxes_ = v;
    updateExStyle();
}

void TCustomListView::SetColumnClick(bool v) {
    if (v == columnClick_) return;
    columnClick_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomListView::SetShowColumnHeaders(bool v) {
    if (v == showColumnHeaders_) return;
    showColumnHeaders_ = v;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomListView::SetFlatScrollBars(bool v) {
    flatScrollBars_ = v;
    updateExStyle();
}

void TCustomListView::SetBorderStyle(TBorderStyle v) {
    if (v == borderStyle_) return;
    borderStyle_ = v;
    if (HandleAllocated()) RecreateWnd();
}

// The free notification moves from the old image list to the new one, which is how Notification
// hears of its end. Null removes the images from the window.
void TCustomListView::SetSmallImages(TCustomImageList* v) {
    if (v == smallImages_) return;
    if (smallImages_) smallImages_->RemoveFreeNotification(this);
    smallImages_ = v;
    if (v) v->FreeNotification(this);
    if (HandleAllocated()) {
        if (v) {
            smallRef_.cx = v->Width();
            smallRef_.cy = v->Height();
        }
        // What the window receives as its image list is the address of smallRef_, a member, so it
        // stays valid as long as the control; its size fields are filled in before the message.
        SendMessageA(Handle(), LVM_SETIMAGELIST, LVSIL_SMALL, v ? reinterpret_cast<LPARAM>(&smallRef_) : 0);
    }
}

// Returns the selected item with the lowest index, or null. It goes through TListItem::Selected,
// so it also works before a window exists.
TListItem* TCustomListView::Selected() {
    for (int i = 0; i < items_->Count(); ++i)
        if (items_->Item(i)->Selected()) return items_->Item(i);
    return nullptr;
}

void TCustomListView::SetSelected(TListItem* it) {
    for (int i = 0; i < items_->Count(); ++i) {
        TListItem* k = items_->Item(i);
        // The others are deselected first, so in a multi-select list exactly this item remains and
        // the events report the deselections before the new selection. Passing null just clears
        // the selection.
        if (k != it && k->Selected()) k->SetSelected(false);
    }
    if (it) it->SetSelected(true);
}

TListItem* TCustomListView::ItemFocused() {
    for (int i = 0; i < items_->Count(); ++i)
        if (items_->Item(i)->Focused()) return items_->Item(i);
    return nullptr;
}

void TCustomListView::SetItemFocused(TListItem* it) {
    // Null means no focused item: the one that has the focus loses it.
    if (it) it->SetFocused(true);
    else if (TListItem* f = ItemFocused()) f->SetFocused(false);
}

int TCustomListView::SelCount() {
    if (HandleAllocated()) return static_cast<int>(SendMessageA(Handle(), LVM_GETSELECTEDCOUNT, 0, 0));
    int n = 0;
    for (int i = 0; i < items_->Count(); ++i) n += items_->Item(i)->Selected() ? 1 : 0;
    return n;
}

TListItem* TCustomListView::TopItem() {
    int i = static_cast<int>(SendMessageA(Handle(), LVM_GETTOPINDEX, 0, 0));
    return i >= 0 && i < items_->Count() ? items_->Item(i) : nullptr;
}

int TCustomListView::VisibleRowCount() { return static_cast<int>(SendMessageA(Handle(), LVM_GETCOUNTPERPAGE, 0, 0)); }

TListItem* TCustomListView::GetNextItem(TListItem* start, TSearchDirection dir, TItemStates states) {
    // Directions other than above and below search by index.
    UINT flags = dir == sdAbove ? LVNI_ABOVE : dir == sdBelow ? LVNI_BELOW : LVNI_ALL;
    if (states.Contains(isSelected)) flags |= LVNI_SELECTED;
    if (states.Contains(isFocused)) flags |= LVNI_FOCUSED;
    // The search begins after the given item; -1 makes it begin with the first row. State flags
    // add up, so asking for selected and focused finds a row that is both.
    int from = start ? start->Index() : -1;
    int i = static_cast<int>(SendMessageA(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(from), flags));
    return i >= 0 && i < items_->Count() ? items_->Item(i) : nullptr;
}

TListItem* TCustomListView::GetItemAt(int X, int Y) {
    LVHITTESTINFO ht{};
    ht.pt = POINT{X, Y};
    int i = static_cast<int>(SendMessageA(Handle(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht)));
    // A point beside the rows gives -1 and so null; the upper bound guards the lookup, which would
    // otherwise throw.
    return i >= 0 && i < items_->Count() ? items_->Item(i) : nullptr;
}

void TCustomListView::Scroll(int DX, int DY) {
    SendMessageA(Handle(), LVM_SCROLL, static_cast<WPARAM>(DX), static_cast<LPARAM>(DY));
}

HWND TCustomListView::HeaderHandle() { return reinterpret_cast<HWND>(SendMessageA(Handle(), LVM_GETHEADER, 0, 0)); }

bool TCustomListView::IsCustomDrawn(TCustomDrawTarget target, TCustomDrawStage stage) {
    // A stage other than pre-paint is reported as not drawn, so with this test the list is not
    // asked for post-paint notifications.
    if (stage != cdPrePaint) return false;
    switch (target) {
        case dtControl: return static_cast<bool>(OnCustomDraw);
        case dtItem: return static_cast<bool>(OnCustomDrawItem);
        case dtSubItem: return static_cast<bool>(OnCustomDrawSubItem);
    }
    return false;
}

bool TCustomListView::CustomDraw(const TRect& r, TCustomDrawStage stage) {
    // True means the list does its own drawing; a handler sets it to false to take over. Without a
    // handler the default drawing stays.
    bool dd = true;
    if (stage == cdPrePaint && OnCustomDraw) OnCustomDraw(this, r, dd);
    return dd;
}

bool TCustomListView::CustomDrawItem(TListItem* item, TCustomDrawState state, TCustomDrawStage stage) {
    bool dd = true;
    if (stage == cdPrePaint && OnCustomDrawItem) OnCustomDrawItem(this, item, state, dd);
    return dd;
}

bool TCustomListView::CustomDrawSubItem(TListItem* item, int sub, TCustomDrawState state, TCustomDrawStage stage) {
    bool dd = true;
    if (stage == cdPrePaint && OnCustomDrawSubItem) OnCustomDrawSubItem(this, item, sub, state, dd);
    return dd;
}

bool TCustomListView::CanChange(TListItem* item, int change) {
    bool allow = true;
    // The flags are compared as a whole, so a combination such as text with image is reported as
    // ctState.
    TItemChange c = change == LVIF_TEXT ? ctText : change == LVIF_IMAGE ? ctImage : ctState;
    if (OnChanging) OnChanging(this, item, c, allow);
    return allow;
}

void TCustomListView::Change(TListItem* item, int change) {
    TItemChange c = change == LVIF_TEXT ? ctText : change == LVIF_IMAGE ? ctImage : ctState;
    if (OnChange) OnChange(this, item, c);
}

void TCustomListView::DoSelectItem(TListItem* item, bool sel) {
    if (OnSelectItem) OnSelectItem(this, item, sel);
}

void TCustomListView::ColClick(TListColumn* c) {
    if (OnColumnClick) OnColumnClick(this, c);
}

// Only announces the removal; TListItems::Delete and Clear do the actual work after this returns.
void TCustomListView::Delete(TListItem* item) {
    if (OnDeletion) OnDeletion(this, item);
}

void TCustomListView::InsertItem(TListItem* item) {
    if (OnInsert) OnInsert(this, item);
}

void TCustomListView::WndProc(TMessage& m) {
    // the list fills what no row covers itself: a row is painted by its own drawing alone
    if (m.Msg == WM_ERASEBKGND) {
        DefaultHandler(m);
        return;
    }
    if ((m.Msg == CM_COLORCHANGED || m.Msg == CM_FONTCHANGED) && HandleAllocated()) {
        // The base class handles the change first. The list view keeps its own copies of the
        // background and text colours, which would stay old unless sent again.
        TWinControl::WndProc(m);
        SendMessageA(Handle(), LVM_SETBKCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Color())));
        SendMessageA(Handle(), LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Font()->Color())));
        return;
    }
    if (m.Msg == CN_NOTIFY && m.LParam) {
        auto* nm = reinterpret_cast<NMHDR*>(m.LParam);
        auto itemAt = [this](int i) -> TListItem* { return i >= 0 && i < items_->Count() ? items_->Item(i) : nullptr; };
        switch (nm->code) {
            case LVN_ITEMCHANGING: {
                auto* lv = reinterpret_cast<NMLISTVIEW*>(m.LParam);
                TListItem* it = itemAt(lv->iItem);
                // A result of 1 forbids the change. A notification that names no single item, with
                // index -1, finds no item and is allowed without asking.
                m.Result = (!restoring_ && it && !CanChange(it, static_cast<int>(lv->uChanged))) ? 1 : 0;
                return;
            }
            case LVN_ITEMCHANGED: {
                auto* lv = reinterpret_cast<NMLISTVIEW*>(m.LParam);
                TListItem* it = itemAt(lv->iItem);
                m.Result = 0;
                if (!it || restoring_) return;
                if (lv->uChanged == LVIF_STATE) {
                    Change(it, LVIF_STATE);
                    bool was = (lv->uOldState & LVIS_SELECTED) != 0, now = (lv->uNewState & LVIS_SELECTED) != 0;
                    // Focus and check changes arrive as state changes too. Moving just the focus
                    // runs OnChange but not this; going from 0 to LVIS_SELECTED runs both, with
                    // true here.
                    if (was != now) DoSelectItem(it, now);
                } else if (lv->uChanged & LVIF_TEXT) {
                    Change(it, LVIF_TEXT);
                } else if (lv->uChanged & LVIF_IMAGE) {
                    Change(it, LVIF_IMAGE);
                }
                return;
            }
            case LVN_COLUMNCLICK: {
                auto* lv = reinterpret_cast<NMLISTVIEW*>(m.LParam);
                if (columnClick_ && lv->iSubItem >= 0 && lv->iSubItem < columns_->Count())
                    ColClick(columns_->Items(lv->iSubItem));
                m.Result = 0;
                return;
            }
            case NM_CUSTOMDRAW: {
                auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(m.LParam);
                m.Result = CDRF_DODEFAULT;
                const DWORD stage = cd->nmcd.dwDrawStage;
                if (stage == CDDS_PREPAINT) {
                    // No earlier font is selected any more, so deleting them here keeps their
                    // number limited to one paint.
                    freeDrawFonts();  // the previous paint's DC is gone
                    if (IsCustomDrawn(dtControl, cdPrePaint)) {
                        bool dd = true;
                        // The canvas borrows the list's DC for the length of the lambda. Font and
                        // brush are set from the control first, so what a handler set in an
                        // earlier paint does not carry over.
                        canvas_->PaintOn(cd->nmcd.hdc, [&] {
                            canvas_->Font()->Assign(Font());
                            canvas_->Brush()->SetColor(Color());
                            dd = CustomDraw(cd->nmcd.rc, cdPrePaint);
                        });
                        if (!dd) {
                            // A handler that drew the whole control ends the matter: no per-item
                            // notifications are requested.
                            m.Result = CDRF_SKIPDEFAULT;
                            return;
                        }
                    }
                    // Rows are reported only on request, so without a row or cell handler the list
                    // paints itself with no further calls. A cell handler needs this too, because
                    // cells are requested from the row stage.
                    if (IsCustomDrawn(dtItem, cdPrePaint) || IsCustomDrawn(dtSubItem, cdPrePaint))
                        m.Result |= CDRF_NOTIFYITEMDRAW;
                    if (IsCustomDrawn(dtItem, cdPostPaint)) m.Result |= CDRF_NOTIFYPOSTPAINT;
                    return;
                }
                if (stage == CDDS_ITEMPREPAINT || stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
                    TListItem* it = itemAt(static_cast<int>(cd->nmcd.dwItemSpec));
                    if (!it) return;
                    const bool sub = (stage & CDDS_SUBITEM) != 0;
                    if (!sub && !IsCustomDrawn(dtItem, cdPrePaint)) {
                        // With a cell handler alone, the row stage runs no event and just asks for
                        // the cells.
                        if (IsCustomDrawn(dtSubItem, cdPrePaint)) m.Result = CDRF_NOTIFYSUBITEMDRAW;
                        return;
                    }
                    TCustomDrawState st = CustomDrawStateOf(cd->nmcd.uItemState);
                    bool dd = true;
                    // The colours start from the control's own for this row or cell, so one that
                    // the handler leaves alone does not inherit those of its neighbour.
                    TColor text = Font()->Color(), back = Color();
                    canvas_->PaintOn(cd->nmcd.hdc, [&] {
                        canvas_->Font()->Assign(Font());
                        canvas_->Brush()->SetColor(Color());
                        dd = sub ? CustomDrawSubItem(it, cd->iSubItem, st, cdPrePaint) : CustomDrawItem(it, st, cdPrePaint);
                        // Read inside the lambda, straight after the handler, while the canvas
                        // still carries what it chose. The list then draws the text itself with
                        // these colours.
                        text = canvas_->Font()->Color();
                        back = canvas_->Brush()->Color();
                    });
                    if (!dd) {
                        m.Result = CDRF_SKIPDEFAULT;
                        return;
                    }
                    cd->clrText = ColorToRGB(text);
                    cd->clrTextBk = ColorToRGB(back);
                    selectDrawFont(cd->nmcd.hdc, m.Result);
                    // The flag is added to the result, since selectDrawFont may have put
                    // CDRF_NEWFONT there already.
                    if (!sub && IsCustomDrawn(dtSubItem, cdPrePaint)) m.Result |= CDRF_NOTIFYSUBITEMDRAW;
                    return;
                }
                return;
            }
            default: break;
        }
    }
    // Takes the remaining messages, including notification codes not handled above; the handled
    // ones have returned with their own result.
    TWinControl::WndProc(m);
}

}  // namespace vcl
