// TTreeView over SysTreeView32: the nodes live here (each window item's lParam is its node)
// and are handed to a new window whenever one is made. The tree's notifications come back
// reflected as CN_NOTIFY: TVN_SELCHANGING asks OnChanging, TVN_SELCHANGED runs OnChange (also
// for Selected written by code), TVN_ITEMEXPANDING asks OnExpanding/OnCollapsing.
#include <algorithm>
#include <functional>
#include <string>

#include "vcl/comctrls.h"
#include "vcl/sysutils.h"

namespace vcl {

using namespace win;

// ---- TTreeNode -----------------------------------------------------------------------------------
TTreeNode::TTreeNode(TTreeNodes* owner, TTreeNode* parent) : owner_(owner), parent_(parent) {}

// Frees the whole subtree. It does not unlink the node from its parent's list or remove the window
// item; TTreeNodes::Delete does both beforehand.
TTreeNode::~TTreeNode() {
    for (TTreeNode* k : kids_) delete k;
}

TCustomTreeView* TTreeNode::TreeView() const { return owner_->owner_; }

// Sends the fields named by mask to the window item; the control ignores the others, so filling
// them all in does no harm. Without a window or an item the change stays in the node, and pushNode
// sends it when the item is made.
void TTreeNode::pushItem(UINT mask) {
    TCustomTreeView* tv = TreeView();
    if (!tv->HandleAllocated() || !handle_) return;
    TVITEMA it{};
    it.mask = mask;
    it.hItem = handle_;
    it.pszText = text_.data();
    it.iImage = imageIndex_;
    it.iSelectedImage = selectedIndex_;
    // A count of 1 makes the control show an expand button even if no child node exists yet, so
    // children can be added in OnExpanding.
    it.cChildren = hasChildren_ ? 1 : 0;
    SendMessageA(tv->Handle(), TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

void TTreeNode::SetText(const String& s) {
    text_ = s;
    pushItem(TVIF_TEXT);
}

void TTreeNode::SetImageIndex(int v) {
    imageIndex_ = v;
    pushItem(TVIF_IMAGE);
}

void TTreeNode::SetSelectedIndex(int v) {
    selectedIndex_ = v;
    pushItem(TVIF_SELECTEDIMAGE);
}

void TTreeNode::SetHasChildren(bool v) {
    hasChildren_ = v;
    pushItem(TVIF_CHILDREN);
}

// While the item exists the window holds the true state, and asking also refreshes expanded_.
// saveNode relies on that side effect before the window goes away.
bool TTreeNode::Expanded() {
    TCustomTreeView* tv = TreeView();
    if (tv->HandleAllocated() && handle_) {
        TVITEMA it{};
        it.mask = TVIF_STATE;
        it.hItem = handle_;
        it.stateMask = TVIS_EXPANDED;
        SendMessageA(tv->Handle(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
        expanded_ = (it.state & TVIS_EXPANDED) != 0;
    }
    return expanded_;
}

void TTreeNode::SetExpanded(bool v) {
    if (v) Expand(false);
    else Collapse(false);
}

// Without a window the wish is kept in expanded_, and CreateWindowDone replays it. The list of
// children is copied after this node has expanded, so nodes added by OnExpanding are included; the
// copy also keeps the loop valid if handlers change kids_ further.
void TTreeNode::Expand(bool recurse) {
    TCustomTreeView* tv = TreeView();
    if (tv->HandleAllocated() && handle_) SendMessageA(tv->Handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(handle_));
    else if (HasChildren()) expanded_ = true;
    if (recurse)
        for (TTreeNode* k : std::vector<TTreeNode*>(kids_)) k->Expand(true);
}

// The reverse order of Expand: descendants close first, then this node.
void TTreeNode::Collapse(bool recurse) {
    if (recurse)
        for (TTreeNode* k : std::vector<TTreeNode*>(kids_)) k->Collapse(true);
    TCustomTreeView* tv = TreeView();
    if (tv->HandleAllocated() && handle_) SendMessageA(tv->Handle(), TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(handle_));
    else expanded_ = false;
}

// Siblings are the parent's children, or the roots when parent_ is null. The node's place is
// searched for on each call, so the cost grows with the number of siblings.
TTreeNode* TTreeNode::getNextSibling() const {
    auto& sib = owner_->siblingsOf(parent_);
    auto it = std::find(sib.begin(), sib.end(), this);
    return it != sib.end() && it + 1 != sib.end() ? *(it + 1) : nullptr;
}

TTreeNode* TTreeNode::getPrevSibling() const {
    auto& sib = owner_->siblingsOf(parent_);
    auto it = std::find(sib.begin(), sib.end(), this);
    return it != sib.end() && it != sib.begin() ? *(it - 1) : nullptr;
}

// Next node in top-down order: the first child, else the next sibling of this node or of its
// nearest ancestor that has one. For root A with children B and C, followed by root D, the walk is
// A, B, C, D; from C it climbs to A to find D.
TTreeNode* TTreeNode::GetNext() const {
    if (!kids_.empty()) return kids_.front();
    for (const TTreeNode* n = this; n; n = n->parent_)
        if (TTreeNode* s = n->getNextSibling()) return s;
    return nullptr;
}

// Mirror of GetNext: the last, deepest descendant of the previous sibling, or the parent if there
// is none. In the tree A (B, C), D, the node before D is C.
TTreeNode* TTreeNode::GetPrev() const {
    TTreeNode* p = getPrevSibling();
    if (!p) return parent_;
    while (!p->kids_.empty()) p = p->kids_.back();
    return p;
}

bool TTreeNode::Selected() { return TreeView()->Selected() == this; }

void TTreeNode::SetSelected(bool v) {
    TCustomTreeView* tv = TreeView();
    // Writing false clears the selection only if this node holds it; another node's selection is
    // left alone.
    if (v) tv->SetSelected(this);
    else if (tv->Selected() == this) tv->SetSelected(nullptr);
}

int TTreeNode::Index() const {
    auto& sib = owner_->siblingsOf(parent_);
    auto it = std::find(sib.begin(), sib.end(), this);
    return it == sib.end() ? -1 : static_cast<int>(it - sib.begin());
}

// Position in the GetNext order over the whole tree, found by walking from the first node.
int TTreeNode::AbsoluteIndex() const {
    int i = 0;
    for (const TTreeNode* n = owner_->GetFirstNode(); n; n = n->GetNext(), ++i)
        if (n == this) return i;
    return -1;
}

// Number of ancestors, so a root is at level 0.
int TTreeNode::Level() const {
    int l = 0;
    for (const TTreeNode* p = parent_; p; p = p->parent_) ++l;
    return l;
}

// Indexes direct children only, unlike TTreeNodes::Item, which counts through the whole tree.
TTreeNode* TTreeNode::Item(int i) const {
    if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return kids_[static_cast<size_t>(i)];
}

TRect TTreeNode::DisplayRect(bool TextOnly) {
    TCustomTreeView* tv = TreeView();
    // TVM_GETITEMRECT expects the item handle in the first bytes of the rectangle it fills. If it
    // fails, as for an item under a collapsed parent, r still holds that handle, so a fresh empty
    // rectangle is returned instead.
    RECT r{};
    *reinterpret_cast<HTREEITEM*>(&r) = handle_;
    if (handle_ && SendMessageA(tv->Handle(), TVM_GETITEMRECT, TextOnly ? TRUE : FALSE, reinterpret_cast<LPARAM>(&r)))
        return r;
    return TRect();
}

void TTreeNode::MakeVisible() {
    TCustomTreeView* tv = TreeView();
    // The control opens the ancestors and scrolls to the item. Without a window only the ancestors
    // are marked expanded, and CreateWindowDone opens them later.
    if (tv->HandleAllocated() && handle_) SendMessageA(tv->Handle(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(handle_));
    else
        for (TTreeNode* p = parent_; p; p = p->parent_) p->expanded_ = true;
}

// Looks only at whether the ancestors are expanded; a node scrolled out of view still counts as
// visible.
bool TTreeNode::IsVisible() {
    for (TTreeNode* p = parent_; p; p = p->parent_)
        if (!p->Expanded()) return false;
    return true;
}

void TTreeNode::Delete() { owner_->Delete(this); }

void TTreeNode::DeleteChildren() {
    while (!kids_.empty()) owner_->Delete(kids_.back());
}

// ---- TTreeNodes ----------------------------------------------------------------------------------
TTreeNodes::~TTreeNodes() {
    // Frees the nodes without deletion notices or window messages.
    for (TTreeNode* n : roots_) delete n;
}

// Common end of the Add and Insert methods. pos is clamped to the list, so 7 in a list of three
// appends and -1 inserts at the front.
TTreeNode* TTreeNodes::addAt(TTreeNode* parent, int pos, const String& s, void* data) {
    auto& sib = siblingsOf(parent);
    pos = std::clamp(pos, 0, static_cast<int>(sib.size()));
    auto* n = new TTreeNode(this, parent);
    n->text_ = s;
    n->Data = data;
    sib.insert(sib.begin() + pos, n);
    // A node whose parent has no window item gets none either. Its handle_ stays null until
    // CreateWindowDone builds the whole tree.
    if (owner_->HandleAllocated() && (!parent || parent->handle_)) {
        // The node is already in the list, so its predecessor is at pos - 1: inserted at 2, it
        // goes after the item of sib[1].
        HTREEITEM after = pos == 0 ? TVI_FIRST : sib[static_cast<size_t>(pos) - 1]->handle_;
        owner_->pushNode(n, after);
    }
    return n;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const String& s) { return AddObject(sibling, s, nullptr); }

// sibling only picks the level: the new node goes to the end of that level, not right after
// sibling. A null sibling means the roots.
TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const String& s, void* ptr) {
    TTreeNode* parent = sibling ? sibling->parent_ : nullptr;
    return addAt(parent, static_cast<int>(siblingsOf(parent).size()), s, ptr);
}

TTreeNode* TTreeNodes::AddFirst(TTreeNode* sibling, const String& s) {
    return addAt(sibling ? sibling->parent_ : nullptr, 0, s, nullptr);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const String& s) { return AddChildObject(parent, s, nullptr); }

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const String& s, void* ptr) {
    return addAt(parent, static_cast<int>(siblingsOf(parent).size()), s, ptr);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* parent, const String& s) { return addAt(parent, 0, s, nullptr); }

TTreeNode* TTreeNodes::Insert(TTreeNode* sibling, const String& s) {
    if (!sibling) return Add(nullptr, s);
    // Takes over sibling's index, so the new node lands directly before it.
    return addAt(sibling->parent_, sibling->Index(), s, nullptr);
}

// The order matters: notices go out while the subtree is intact, then the stored selection and the
// window item go, then the node is unlinked, and only then is it freed. A null node or one from
// another tree is ignored.
void TTreeNodes::Delete(TTreeNode* node) {
    if (!node || node->owner_ != this) return;
    // deletion notices, the children first
    std::function<void(TTreeNode*)> tell = [&](TTreeNode* n) {
        for (TTreeNode* k : n->kids_) tell(k);
        owner_->Delete(n);
    };
    tell(node);
    // selected_ holds the selection while there is no window. It must not point into the freed
    // subtree, so the test covers the node itself and each ancestor of the selected one.
    if (owner_->selected_ && (owner_->selected_ == node || [&] {
            for (TTreeNode* p = owner_->selected_->parent_; p; p = p->parent_)
                if (p == node) return true;
            return false;
        }()))
        owner_->selected_ = nullptr;
    // Removes the items of the whole subtree. The nodes must still exist here, since notifications
    // sent meanwhile can carry them in lParam.
    if (owner_->HandleAllocated() && node->handle_)
        SendMessageA(owner_->Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(node->handle_));
    auto& sib = siblingsOf(node->parent_);
    sib.erase(std::remove(sib.begin(), sib.end(), node), sib.end());
    delete node;
}

void TTreeNodes::Clear() {
    if (roots_.empty()) return;
    // The notices run in GetNext order, parents before children, the opposite of Delete.
    for (TTreeNode* n = GetFirstNode(); n; n = n->GetNext()) owner_->Delete(n);
    owner_->selected_ = nullptr;
    if (owner_->HandleAllocated()) SendMessageA(owner_->Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    // roots_ is emptied before the first node is freed, so a walk from GetFirstNode can no longer
    // reach a dying node.
    std::vector<TTreeNode*> gone;
    gone.swap(roots_);
    for (TTreeNode* n : gone) delete n;
}

int TTreeNodes::Count() const {
    int c = 0;
    for (const TTreeNode* n = GetFirstNode(); n; n = n->GetNext()) ++c;
    return c;
}

// Counts along the GetNext order from the first node, so a loop over all indexes takes quadratic
// time; walking with GetNext avoids that. A negative or too large index ends in the exception.
TTreeNode* TTreeNodes::Item(int i) const {
    int k = 0;
    for (TTreeNode* n = GetFirstNode(); n; n = n->GetNext(), ++k)
        if (k == i) return n;
    throw EListError("List index out of bounds (" + std::to_string(i) + ")");
}

TTreeNode* TTreeNodes::GetNode(HTREEITEM h) const {
    // Nodes without a window item have a null handle_, so searching for null would wrongly match
    // one of them.
    if (!h) return nullptr;
    for (TTreeNode* n = GetFirstNode(); n; n = n->GetNext())
        if (n->handle_ == h) return n;
    return nullptr;
}

// Calls nest: after two BeginUpdate calls the count is 2, and only the second EndUpdate turns
// drawing back on.
void TTreeNodes::BeginUpdate() {
    if (updating_++ == 0 && owner_->HandleAllocated()) SendMessageA(owner_->Handle(), WM_SETREDRAW, FALSE, 0);
}

void TTreeNodes::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes negative.
    if (updating_ == 0) return;
    if (--updating_ == 0 && owner_->HandleAllocated()) {
        SendMessageA(owner_->Handle(), WM_SETREDRAW, TRUE, 0);
        // Turning redraw on does not repaint what changed meanwhile, so the whole window is
        // invalidated.
        InvalidateRect(owner_->Handle(), nullptr, TRUE);
    }
}

// ---- TCustomTreeView -----------------------------------------------------------------------------
TCustomTreeView::TCustomTreeView(TComponent* AOwner) : TWinControl(AOwner), items_(new TTreeNodes(this)) {
    ControlStyle = {csCaptureMouse, csDoubleClicks};
    width_ = 121;
    height_ = 97;
    tabStop_ = true;
    SetColor(clWindow);
    // The control draws node images through this callback. It captures nothing, so the tree view
    // travels in ctx. The canvas only borrows the caller's device context and gives it up before
    // it is destroyed.
    imagesRef_.draw = [](void* ctx, HDC dc, int index, int x, int y, bool) {
        auto* tv = static_cast<TCustomTreeView*>(ctx);
        if (!tv->images_) return;
        TCanvas c;
        c.SetHandle(dc);
        tv->images_->Draw(&c, x, y, index, tv->Enabled());
        c.SetHandle(nullptr);
    };
    imagesRef_.ctx = this;
}

// The window goes first, while items_ and imagesRef_ are still alive: it holds pointers to both,
// and DestroyWnd walks the nodes.
TCustomTreeView::~TCustomTreeView() { DestroyHandle(); }

// These fields become window styles only at creation, which is why their setters go through
// setStyleFlag. hideSelection_ and ReadOnly work in reverse: the style bit is set when they are
// false.
void TCustomTreeView::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, WC_TREEVIEWA);
    if (showLines_) p.Style |= TVS_HASLINES;
    if (showRoot_) p.Style |= TVS_LINESATROOT;
    if (showButtons_) p.Style |= TVS_HASBUTTONS;
    if (!hideSelection_) p.Style |= TVS_SHOWSELALWAYS;
    if (rowSelect_) p.Style |= TVS_FULLROWSELECT;
    if (!ReadOnly) p.Style |= TVS_EDITLABELS;
    if (borderStyle_ == bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
}

// Creates the window item for n and then for its descendants. handle_ must be stored before the
// recursion, because each child names its parent's handle. lParam carries the node, which is how
// Selected and the notifications find it again.
void TCustomTreeView::pushNode(TTreeNode* n, HTREEITEM after) {
    TVINSERTSTRUCTA in{};
    in.hParent = n->parent_ ? n->parent_->handle_ : TVI_ROOT;
    // A null predecessor, meaning a sibling without an item, falls back to the end of the list.
    in.hInsertAfter = after ? after : TVI_LAST;
    in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    in.item.pszText = n->text_.data();
    in.item.lParam = reinterpret_cast<LPARAM>(n);
    in.item.iImage = n->imageIndex_;
    in.item.iSelectedImage = n->selectedIndex_;
    in.item.cChildren = n->hasChildren_ ? 1 : 0;
    n->handle_ = reinterpret_cast<HTREEITEM>(SendMessageA(Handle(), TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&in)));
    for (TTreeNode* k : n->kids_) pushNode(k, TVI_LAST);
}

void TCustomTreeView::CreateWindowDone() {
    HWND h = Handle();
    // While restoring_ is above zero, WndProc neither asks nor runs the selection and expansion
    // events, so rebuilding the window looks like no change to the handlers.
    ++restoring_;
    SendMessageA(h, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Color())));
    SendMessageA(h, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Font()->Color())));
    SendMessageA(h, TVM_SETINDENT, static_cast<WPARAM>(indent_), 0);
    if (images_) {
        imagesRef_.cx = images_->Width();
        imagesRef_.cy = images_->Height();
        SendMessageA(h, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(&imagesRef_));
    }
    for (TTreeNode* n : items_->roots_) pushNode(n, TVI_LAST);
    // Expansion waits until all items exist, since an item without children has nothing to open.
    for (TTreeNode* n = items_->GetFirstNode(); n; n = n->GetNext())
        if (n->expanded_) SendMessageA(h, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(n->handle_));
    if (selected_) SendMessageA(h, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(selected_->handle_));
    // From here on the window holds the selection and Selected asks it; DestroyWnd fills selected_
    // again.
    selected_ = nullptr;
    --restoring_;
}

void TCustomTreeView::saveNode(TTreeNode* n) {
    // Called for its side effect: it copies the window's state into expanded_.
    n->Expanded();
    for (TTreeNode* k : n->kids_) saveNode(k);
}

// Counterpart of CreateWindowDone: selection and expansion are read while the window still exists,
// and the item handles are cleared once it is gone. Together they carry the tree through
// RecreateWnd.
void TCustomTreeView::DestroyWnd() {
    if (HandleAllocated()) {
        selected_ = Selected();
        for (TTreeNode* n : items_->roots_) saveNode(n);
    }
    TWinControl::DestroyWnd();
    for (TTreeNode* n = items_->GetFirstNode(); n; n = n->GetNext()) n->handle_ = nullptr;
}

void TCustomTreeView::Notification(TComponent* c, TOperation op) {
    TWinControl::Notification(c, op);
    // Goes through SetImages so that the window drops its image list as well.
    if (op == opRemove && c == images_) SetImages(nullptr);
}

// Without a window the answer is the stored selected_; otherwise the caret item's lParam leads
// back to the node.
TTreeNode* TCustomTreeView::Selected() {
    if (!HandleAllocated()) return selected_;
    auto h = reinterpret_cast<HTREEITEM>(SendMessageA(Handle(), TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!h) return nullptr;
    TVITEMA it{};
    it.mask = TVIF_PARAM;
    it.hItem = h;
    SendMessageA(Handle(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    return reinterpret_cast<TTreeNode*>(it.lParam);
}

// Null clears the selection; a node of another tree is ignored. Without a window the choice is
// only stored, and restoring it later does not run OnChange.
void TCustomTreeView::SetSelected(TTreeNode* n) {
    if (n && n->owner_ != items_.get()) return;
    if (!HandleAllocated()) {
        selected_ = n;
        return;
    }
    SendMessageA(Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(n ? n->handle_ : nullptr));
}

TTreeNode* TCustomTreeView::TopItem() {
    auto h = reinterpret_cast<HTREEITEM>(SendMessageA(Handle(), TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    return items_->GetNode(h);
}

void TCustomTreeView::SetTopItem(TTreeNode* n) {
    if (n && n->handle_) SendMessageA(Handle(), TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(n->handle_));
}

// The point is in client coordinates. Where no item is hit the handle is null, and so is the
// result.
TTreeNode* TCustomTreeView::GetNodeAt(int X, int Y) {
    TVHITTESTINFO ht{};
    ht.pt = POINT{X, Y};
    SendMessageA(Handle(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht));
    return items_->GetNode(ht.hItem);
}

void TCustomTreeView::FullCollapse() {
    // The list of roots is copied because handlers run along the way may add or remove roots.
    for (TTreeNode* n : std::vector<TTreeNode*>(items_->roots_)) n->Collapse(true);
}

void TCustomTreeView::FullExpand() {
    for (TTreeNode* n : std::vector<TTreeNode*>(items_->roots_)) n->Expand(true);
}

namespace {
// For settings that CreateParams turns into window styles. Assigning the current value does
// nothing, which spares a needless rebuild of the window and its items.
template <class T>
void setStyleFlag(TCustomTreeView* tv, T& field, T v) {
    if (field == v) return;
    field = v;
    if (tv->HandleAllocated()) tv->RecreateWnd();
}
}  // namespace

void TCustomTreeView::SetRowSelect(bool v) { setStyleFlag(this, rowSelect_, v); }
void TCustomTreeView::SetHideSelection(bool v) { setStyleFlag(this, hideSelection_, v); }
void TCustomTreeView::SetShowLines(bool v) { setStyleFlag(this, showLines_, v); }
void TCustomTreeView::SetShowRoot(bool v) { setStyleFlag(this, showRoot_, v); }
void TCustomTreeView::SetShowButtons(bool v) { setStyleFlag(this, showButtons_, v); }
void TCustomTreeView::SetBorderStyle(TBorderStyle v) { setStyleFlag(this, borderStyle_, v); }

// Read back from the control, which may raise a too small indent to its own minimum; the value is
// kept for the next window.
int TCustomTreeView::Indent() {
    if (HandleAllocated()) indent_ = static_cast<int>(SendMessageA(Handle(), TVM_GETINDENT, 0, 0));
    return indent_;
}

void TCustomTreeView::SetIndent(int v) {
    indent_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), TVM_SETINDENT, static_cast<WPARAM>(v), 0);
}

void TCustomTreeView::SetImages(TCustomImageList* v) {
    if (v == images_) return;
    if (images_) images_->RemoveFreeNotification(this);
    images_ = v;
    if (v) v->FreeNotification(this);
    if (HandleAllocated()) {
        if (v) {
            // The size is filled in before the control gets the pointer. With no list, 0 detaches
            // the images and imagesRef_ goes unused.
            imagesRef_.cx = v->Width();
            imagesRef_.cy = v->Height();
        }
        SendMessageA(Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, v ? reinterpret_cast<LPARAM>(&imagesRef_) : 0);
    }
}

// Without a handler the change is allowed; CanExpand and CanCollapse follow the same rule.
bool TCustomTreeView::CanChange(TTreeNode* n) {
    bool allow = true;
    if (OnChanging) OnChanging(this, n, allow);
    return allow;
}

void TCustomTreeView::Change(TTreeNode* n) {
    if (OnChange) OnChange(this, n);
}

bool TCustomTreeView::CanExpand(TTreeNode* n) {
    bool allow = true;
    if (OnExpanding) OnExpanding(this, n, allow);
    return allow;
}

bool TCustomTreeView::CanCollapse(TTreeNode* n) {
    bool allow = true;
    if (OnCollapsing) OnCollapsing(this, n, allow);
    return allow;
}

// Only runs the event after the fact; TTreeNode::Expand is what opens a node. Collapse and Delete
// below are notices of the same kind.
void TCustomTreeView::Expand(TTreeNode* n) {
    if (OnExpanded) OnExpanded(this, n);
}

void TCustomTreeView::Collapse(TTreeNode* n) {
    if (OnCollapsed) OnCollapsed(this, n);
}

void TCustomTreeView::Delete(TTreeNode* n) {
    if (OnDeletion) OnDeletion(this, n);
}

void TCustomTreeView::WndProc(TMessage& m) {
    if ((m.Msg == CM_COLORCHANGED || m.Msg == CM_FONTCHANGED) && HandleAllocated()) {
        // The base class handles the message first, then the control gets the colours, as it keeps
        // its own copies.
        TWinControl::WndProc(m);
        SendMessageA(Handle(), TVM_SETBKCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Color())));
        SendMessageA(Handle(), TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Font()->Color())));
        return;
    }
    if (m.Msg == CN_NOTIFY && m.LParam) {
        // Both pointers view the same data: NMTREEVIEWA begins with an NMHDR, whose code tells
        // which notification this is.
        auto* nm = reinterpret_cast<NMHDR*>(m.LParam);
        auto* tv = reinterpret_cast<NMTREEVIEWA*>(m.LParam);
        switch (nm->code) {
            case TVN_SELCHANGING:
                // A result of 1 stops the change. lParam is null when the selection is being
                // cleared, so OnChanging and OnChange handlers must cope with a null node.
                m.Result = (!restoring_ && !CanChange(reinterpret_cast<TTreeNode*>(tv->itemNew.lParam))) ? 1 : 0;
                return;
            case TVN_SELCHANGED:
                if (!restoring_) Change(reinterpret_cast<TTreeNode*>(tv->itemNew.lParam));
                m.Result = 0;
                return;
            case TVN_ITEMEXPANDING: {
                auto* n = reinterpret_cast<TTreeNode*>(tv->itemNew.lParam);
                // While restoring, the answer is yes without asking, so a handler cannot keep a
                // saved node from opening again.
                bool ok = restoring_ || !n || (tv->action == TVE_EXPAND ? CanExpand(n) : CanCollapse(n));
                m.Result = ok ? 0 : 1;
                return;
            }
            case TVN_ITEMEXPANDED: {
                auto* n = reinterpret_cast<TTreeNode*>(tv->itemNew.lParam);
                if (n && !restoring_) {
                    // Keeps expanded_ in step when the user opens or closes a node.
                    n->expanded_ = tv->action == TVE_EXPAND;
                    if (tv->action == TVE_EXPAND) Expand(n);
                    else Collapse(n);
                }
                m.Result = 0;
                return;
            }
            // Nothing to free here: TTreeNodes owns the nodes and sends the deletion notices
            // itself, so items that vanish with their window leave the nodes untouched.
            case TVN_DELETEITEM: m.Result = 0; return;
            default: break;
        }
    }
    TWinControl::WndProc(m);
}

}  // namespace vcl
