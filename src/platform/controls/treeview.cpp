// SysTreeView32: nodes under nodes, one row per visible node (a node is visible while every
// ancestor is expanded). Lines join siblings and parents (TVS_HASLINES, with the roots joined
// under TVS_LINESATROOT), a box with + or - stands before a node with children
// (TVS_HASBUTTONS). Every selection change, by code (TVM_SELECTITEM) or by the user, asks the
// parent with TVN_SELCHANGING (a non-zero reply keeps the old one) and then reports
// TVN_SELCHANGED; a user's expand or collapse asks TVN_ITEMEXPANDING first. Collapsing a
// node over the selection moves the selection to that node. Handles are checked: a stale or
// foreign one is refused.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "controls/controls_internal.h"
#include "win/commctrl.h"

using namespace win;

// An HTREEITEM is the address of one of these nodes. insert allocates them, forget deletes them,
// and kids and parent are plain pointers that own nothing by themselves.
struct win::TREEITEM {
    std::string text;
    LPARAM param = 0;
    int image = 0, selImage = 0;
    UINT state = 0;
    int children = 0;  // cChildren as given (1 shows a button before any child exists)
    TREEITEM* parent = nullptr;
    std::vector<TREEITEM*> kids;
};

namespace plat::ctl {

namespace {

using Node = TREEITEM;

// The state of one control. The invisible root is a member rather than an allocated node; it is
// the parent of the top-level nodes and is not in all, so it does not count as a valid handle and
// is not counted as an item.
struct Tree {
    Node root;
    // Every live node, hidden ones included. Membership is what makes a handle valid.
    std::unordered_set<Node*> all;
    // sel and drop point into the tree without owning; forget clears them when their node is
    // deleted.
    Node* sel = nullptr;
    Node* drop = nullptr;
    // An index into rows(), not a pixel offset. It has to be clamped again whenever the number of
    // visible rows or the page size changes, which treeviewUpdateScroll does.
    int top = 0;  // first visible row
    int indent = 19;
    int itemH = 0;  // 0: from the font
    HFONT font = nullptr;
    COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT;
    HIMAGELIST images = nullptr;
    // Set while the scroll bar is being updated, so that a WM_SIZE arriving in the middle does not
    // start a nested update.
    bool inLayout = false;
    int measuredH = 0;  // the font's row height, 0 until measured again
};


// Looks up the pointer value without dereferencing it, so it can be asked about a handle whose
// node is already deleted. Use it before touching a handle from a message and again after a
// notification, as the parent's handler may delete nodes.
bool known(Tree* s, HTREEITEM n) { return n && s->all.count(n) != 0; }

// A height set by TVM_SETITEMHEIGHT wins, then the cached measurement, and only then is the font
// measured. Whoever changes the font or the image list must zero measuredH. A font 13 high with
// images 16 high gives max(13 + 3, 16 + 1) = 17.
int treeviewRowHeight(HWND h, Tree* s) {
    if (s->itemH > 0) return s->itemH;
    if (s->measuredH > 0) return s->measuredH;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    int r = tm.tmHeight + 3;
    if (s->images) r = std::max(r, s->images->cy + 1);
    s->measuredH = r;
    return r;
}

// A node can show a button before it has children: a positive cChildren is enough, so the parent
// can add the children when TVN_ITEMEXPANDING arrives.
bool hasButton(Node* n) { return !n->kids.empty() || n->children > 0; }
bool expanded(Node* n) { return (n->state & TVIS_EXPANDED) != 0; }

// Counts the ancestors below the invisible root: 0 for a top-level node, 1 for its child.
int level(Node* n) {
    int l = 0;
    for (Node* p = n->parent; p && p->parent; p = p->parent) ++l;
    return l;
}

// The visible nodes in row order.
void collect(Node* n, std::vector<Node*>& out) {
    for (Node* k : n->kids) {
        out.push_back(k);
        if (expanded(k)) collect(k, out);
    }
}
// The list is built anew on each call, so it is a snapshot: after an insertion, a deletion or an
// expansion, row numbers from an older list may no longer match.
std::vector<Node*> rows(Tree* s) {
    std::vector<Node*> v;
    collect(&s->root, v);
    return v;
}
// Gives -1 for a node that is hidden under a collapsed ancestor.
int rowOf(Tree* s, Node* n) {
    auto v = rows(s);
    auto it = std::find(v.begin(), v.end(), n);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// Counts whole rows: a client height of 100 with rows of 16 gives 6. It is 0 when not even one row
// fits, so callers that need a step of at least one row raise it themselves.
int treeviewPerPage(HWND h, Tree* s) {
    RECT rc;
    GetClientRect(h, &rc);
    return std::max(0, static_cast<int>(rc.bottom / std::max(1, treeviewRowHeight(h, s))));
}

int treeviewTextWidth(HWND h, Tree* s, const std::string& t) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : guiFont());
    SIZE sz{};
    GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return sz.cx;
}

// Geometry of a visible row: the indent column of its button, its image and its label.
struct RowGeom {
    int y, height;
    int buttonLeft;  // the indent column holding the button and the line joint
    int imageLeft;
    int labelLeft, labelRight;
};

// The row must be the node's index in rows(); y is relative to the client area and is negative for
// rows scrolled off the top.
RowGeom geom(HWND h, Tree* s, Node* n, int row) {
    RowGeom g{};
    g.height = treeviewRowHeight(h, s);
    g.y = (row - s->top) * g.height;
    const bool rootCol = (styleOf(h) & (TVS_LINESATROOT)) != 0;
    // With TVS_LINESATROOT everything shifts one column right to make room for the roots' own
    // buttons. At indent 19 a root then has buttonLeft 0 and imageLeft 19; without the style it
    // has -19 and 0. A negative buttonLeft therefore means there is no button column, which
    // painting and hit testing both check.
    int col = level(n) + (rootCol ? 1 : 0);
    g.buttonLeft = (col - 1) * s->indent;
    g.imageLeft = col * s->indent;
    g.labelLeft = g.imageLeft + (s->images ? s->images->cx + 3 : 0);
    // The extra 4 pixels are the 2 on each side by which treeviewPaint insets the text.
    g.labelRight = g.labelLeft + treeviewTextWidth(h, s, n->text) + 4;
    return g;
}

// Returns the parent's reply, or 0 without a parent. For the notifications that ask, 0 means go
// ahead, so a control without a parent is not blocked.
LRESULT treeviewSendNotify(HWND h, NMHDR* nm) {
    HWND parent = GetParent(h);
    return parent ? SendMessageA(parent, WM_NOTIFY, nm->idFrom, reinterpret_cast<LPARAM>(nm)) : 0;
}

void treeviewFillItem(Node* n, TVITEMA* out, UINT mask) {
    out->mask = mask;
    out->hItem = n;
    // A missing node, such as the old selection when there was none, leaves the other fields as
    // the caller zeroed them.
    if (!n) return;
    out->state = n->state;
    out->stateMask = 0xFFFF;
    out->lParam = n->param;
    out->iImage = n->image;
    out->iSelectedImage = n->selImage;
    out->cChildren = hasButton(n) ? 1 : 0;
}

// Sends a notification with an old and a new node, either of which may be null. The handler runs
// before this returns and may delete nodes or destroy the window, so callers check again before
// using either.
LRESULT notifyTree(HWND h, UINT code, UINT action, Node* oldN, Node* newN, POINT pt = POINT{0, 0}) {
    NMTREEVIEWA nm{};
    nm.hdr = NMHDR{h, static_cast<UINT_PTR>(ctlId(h)), code};
    nm.action = action;
    treeviewFillItem(oldN, &nm.itemOld, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM);
    treeviewFillItem(newN, &nm.itemNew, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM);
    nm.ptDrag = pt;
    return treeviewSendNotify(h, &nm.hdr);
}

void treeviewUpdateScroll(HWND h, Tree* s) {
    if (s->inLayout) return;
    s->inLayout = true;
    // Setting the scroll bar can show or hide it and so change the client area. The second pass
    // measures again and settles top and page for the new size.
    for (int pass = 0; pass < 2; ++pass) {
        int n = static_cast<int>(rows(s).size());
        int page = treeviewPerPage(h, s);
        // The last page stays full: 10 rows with 4 to a page allow top up to 6. With fewer rows
        // than a page, top is 0.
        s->top = std::clamp(s->top, 0, std::max(0, n - page));
        SCROLLINFO v{sizeof v, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, n - 1), static_cast<UINT>(page), s->top, 0};
        SetScrollInfo(h, SB_VERT, &v, TRUE);
    }
    s->inLayout = false;
}

// Takes any row number and clamps it, so callers can pass a target beyond either end. Nothing is
// repainted when the clamped value equals the current one.
void treeviewSetTop(HWND h, Tree* s, int top) {
    int n = static_cast<int>(rows(s).size());
    top = std::clamp(top, 0, std::max(0, n - treeviewPerPage(h, s)));
    if (top == s->top) return;
    s->top = top;
    InvalidateRect(h, nullptr, TRUE);
    treeviewUpdateScroll(h, s);
}

// A node is not its own ancestor here, so callers that mean the whole branch compare with n as
// well. A null n gives false.
bool isAncestor(Node* a, Node* n) {
    for (Node* p = n ? n->parent : nullptr; p; p = p->parent)
        if (p == a) return true;
    return false;
}

// Sets the flags directly, without TVN_ITEMEXPANDING, so the parent cannot refuse it. The once
// flag also makes a later TVM_EXPAND of these nodes silent.
void expandAncestors(Tree* s, Node* n) {
    for (Node* p = n->parent; p && p != &s->root; p = p->parent) p->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
}

void treeviewEnsureVisible(HWND h, Tree* s, Node* n) {
    // Ancestors are opened first, since a hidden node has no row to scroll to.
    expandAncestors(s, n);
    treeviewUpdateScroll(h, s);
    int r = rowOf(s, n);
    int page = std::max(1, treeviewPerPage(h, s));
    // Scrolls as little as possible: a row above the view becomes the first, a row below becomes
    // the last. With 5 rows to a page and top 0, row 7 gives top 3.
    if (r < s->top) treeviewSetTop(h, s, r);
    else if (r >= s->top + page) treeviewSetTop(h, s, r - page + 1);
    InvalidateRect(h, nullptr, TRUE);
}

// Changes the selection (null for none); false when the parent kept the old one.
bool treeviewSelect(HWND h, Tree* s, Node* n, UINT action) {
    // Selecting the current node again counts as success and sends nothing.
    if (n == s->sel) return true;
    Node* old = s->sel;
    if (notifyTree(h, TVN_SELCHANGING, action, old, n) != 0) return false;
    // The handler of TVN_SELCHANGING may have destroyed the window, and the state with it, so this
    // is tested before s is used again.
    if (!IsWindow(h)) return false;
    if (n && !known(s, n)) return false;  // deleted by the handler
    // The old node may have been deleted by the handler too; its flag is cleared only while it
    // still exists.
    if (old && known(s, old)) old->state &= ~TVIS_SELECTED;
    s->sel = n;
    if (n) {
        n->state |= TVIS_SELECTED;
        treeviewEnsureVisible(h, s, n);
    }
    InvalidateRect(h, nullptr, TRUE);
    notifyTree(h, TVN_SELCHANGED, action, old && known(s, old) ? old : nullptr, n);
    return true;
}

// Expands, collapses or toggles n; user is true for a click or a key (TVN_ITEMEXPANDING asks).
bool expand(HWND h, Tree* s, Node* n, UINT code, bool user, UINT action) {
    // Keeps the action bits and drops the modifier flags of TVM_EXPAND. An action of 0 passes the
    // mask and is refused below.
    code &= 0x3;
    bool now = expanded(n);
    bool want = code == TVE_TOGGLE ? !now : code == TVE_EXPAND;
    if (code != TVE_EXPAND && code != TVE_COLLAPSE && code != TVE_TOGGLE) return false;
    // Nothing to do counts as false, and no notification is sent.
    if (want == now) return false;
    if (want && !hasButton(n)) return false;
    // code expands a node the first time only with notifications, as the user does always
    const bool tell = user || (want && !(n->state & TVIS_EXPANDEDONCE));
    if (tell) {
        NMTREEVIEWA nm{};
        nm.hdr = NMHDR{h, static_cast<UINT_PTR>(ctlId(h)), TVN_ITEMEXPANDING};
        nm.action = want ? TVE_EXPAND : TVE_COLLAPSE;
        treeviewFillItem(n, &nm.itemNew, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM);
        if (treeviewSendNotify(h, &nm.hdr) != 0) return false;
        // The handler often adds children at this point, but it may also have deleted the node or
        // the window.
        if (!IsWindow(h) || !known(s, n)) return false;
    }
    if (want) n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else n->state &= ~TVIS_EXPANDED;
    // The flag is already cleared, so the branch counts as collapsed while the selection moves up
    // to n. Making n visible opens its ancestors but not n itself.
    if (!want && isAncestor(n, s->sel)) treeviewSelect(h, s, n, action);
    // The state did change, so the result is true even when a selection handler has removed the
    // node or the window.
    if (!IsWindow(h) || !known(s, n)) return true;
    treeviewUpdateScroll(h, s);
    InvalidateRect(h, nullptr, TRUE);
    if (tell) {
        NMTREEVIEWA nm{};
        nm.hdr = NMHDR{h, static_cast<UINT_PTR>(ctlId(h)), TVN_ITEMEXPANDED};
        nm.action = want ? TVE_EXPAND : TVE_COLLAPSE;
        treeviewFillItem(n, &nm.itemNew, TVIF_HANDLE | TVIF_STATE | TVIF_PARAM);
        treeviewSendNotify(h, &nm.hdr);
    }
    return true;
}

// Deletes a whole branch, children before their parent, so TVN_DELETEITEM reaches the leaves
// first. It does not take n out of its parent's kids; the caller has to do that. tell is false
// when the window itself is going away.
void forget(HWND h, Tree* s, Node* n, bool tell) {
    for (Node* k : std::vector<Node*>(n->kids)) forget(h, s, k, tell);
    // Sent while n is still allocated, so the handler can read its param, for instance to free
    // data it keeps there.
    if (tell) notifyTree(h, TVN_DELETEITEM, 0, n, nullptr);
    s->all.erase(n);
    if (s->sel == n) s->sel = nullptr;
    if (s->drop == n) s->drop = nullptr;
    delete n;
}

// TVI_ROOT or null empties the tree and keeps the control; any other handle must be known. Returns
// false for an unknown handle, or when a selection handler has already removed the node or the
// window.
bool deleteNode(HWND h, Tree* s, Node* n) {
    if (n == TVI_ROOT || n == nullptr) {
        // the selection goes with the tree, unannounced: no handler is told of a null node
        for (Node* k : std::vector<Node*>(s->root.kids)) forget(h, s, k, true);
        s->root.kids.clear();
        s->sel = nullptr;
        s->top = 0;
    } else {
        if (!known(s, n)) return false;
        // a selection inside the removed branch moves to a neighbour first
        if (s->sel && (s->sel == n || isAncestor(n, s->sel))) {
            Node* p = n->parent;
            auto& sib = p->kids;
            auto it = std::find(sib.begin(), sib.end(), n);
            Node* next = nullptr;
            // Next sibling, else previous, else parent. Among A, B, C, removing B selects C and
            // removing C selects B; an only child hands over to its parent, and a lone top-level
            // node leaves no selection.
            if (it + 1 != sib.end()) next = *(it + 1);
            else if (it != sib.begin()) next = *(it - 1);
            else if (p != &s->root) next = p;
            if (!treeviewSelect(h, s, next, TVC_UNKNOWN)) {
                // refused: the branch goes anyway, the selection with it
                s->sel = nullptr;
            }
            if (!IsWindow(h) || !known(s, n)) return false;
        }
        // The parent is read before forget deletes n, and n is unlinked before its branch is
        // freed.
        Node* p = n->parent;
        auto& sib = p->kids;
        sib.erase(std::remove(sib.begin(), sib.end(), n), sib.end());
        forget(h, s, n, true);
        // A parent left without children is no longer expanded, so a child added later stays
        // hidden until the node is expanded again.
        if (p != &s->root && p->kids.empty()) p->state &= ~TVIS_EXPANDED;
    }
    if (IsWindow(h)) {
        treeviewUpdateScroll(h, s);
        InvalidateRect(h, nullptr, TRUE);
    }
    return true;
}

// Copies the fields named in the mask into a new node, links it and returns its address as the
// handle. Null comes back for a null structure or an unknown parent.
HTREEITEM insert(HWND h, Tree* s, const TVINSERTSTRUCTA* in) {
    if (!in) return nullptr;
    Node* parent = (in->hParent == TVI_ROOT || in->hParent == nullptr) ? &s->root : in->hParent;
    if (parent != &s->root && !known(s, parent)) return nullptr;
    auto n = std::make_unique<Node>();
    const TVITEMA& it = in->item;
    if ((it.mask & TVIF_TEXT) && it.pszText) n->text = it.pszText;
    if (it.mask & TVIF_PARAM) n->param = it.lParam;
    if (it.mask & TVIF_IMAGE) n->image = it.iImage;
    if (it.mask & TVIF_SELECTEDIMAGE) n->selImage = it.iSelectedImage;
    if (it.mask & TVIF_CHILDREN) n->children = it.cChildren;
    // The selected bit is dropped because s->sel decides the selection; a flag set here would mark
    // a second node. The expanded bit is accepted.
    if (it.mask & TVIF_STATE) n->state = it.state & it.stateMask & ~(TVIS_SELECTED);
    n->parent = parent;
    auto& kids = parent->kids;
    // The default is the end of the list, which also serves TVI_LAST, null and a sibling that is
    // not found under this parent.
    size_t at = kids.size();
    if (in->hInsertAfter == TVI_FIRST) at = 0;
    else if (in->hInsertAfter == TVI_SORT) {
        // Stops before the first greater text, so equal texts keep their order of insertion. Under
        // "a" and "c", a new "b" goes to index 1. The comparison is by byte, so upper case sorts
        // before lower case, and it relies on the siblings being in order already.
        at = 0;
        while (at < kids.size() && kids[at]->text <= n->text) ++at;
    } else if (in->hInsertAfter != TVI_LAST && in->hInsertAfter) {
        auto pos = std::find(kids.begin(), kids.end(), in->hInsertAfter);
        if (pos != kids.end()) at = static_cast<size_t>(pos - kids.begin()) + 1;
    }
    Node* raw = n.release();
    kids.insert(kids.begin() + static_cast<long>(at), raw);
    s->all.insert(raw);
    treeviewUpdateScroll(h, s);
    InvalidateRect(h, nullptr, TRUE);
    return raw;
}

// Null when the step leaves the list, or when n itself is hidden.
Node* nextVisible(Tree* s, Node* n, int step) {
    auto v = rows(s);
    auto it = std::find(v.begin(), v.end(), n);
    if (it == v.end()) return nullptr;
    long i = (it - v.begin()) + step;
    return i >= 0 && i < static_cast<long>(v.size()) ? v[static_cast<size_t>(i)] : nullptr;
}

// The codes in the first switch concern the whole tree and ignore n. The rest start from n and
// give null for an unknown handle.
HTREEITEM getNext(HWND h, Tree* s, UINT code, Node* n) {
    switch (code) {
        case TVGN_ROOT: return s->root.kids.empty() ? nullptr : s->root.kids.front();
        case TVGN_CARET: return s->sel;
        case TVGN_DROPHILITE: return s->drop;
        case TVGN_FIRSTVISIBLE: {
            auto v = rows(s);
            return s->top < static_cast<int>(v.size()) ? v[static_cast<size_t>(s->top)] : nullptr;
        }
        case TVGN_LASTVISIBLE: {
            auto v = rows(s);
            // The last row of the expanded tree, which may lie below the visible page.
            return v.empty() ? nullptr : v.back();
        }
        default: break;
    }
    if (!known(s, n)) return nullptr;
    switch (code) {
        case TVGN_CHILD: return n->kids.empty() ? nullptr : n->kids.front();
        // A top-level node reports no parent, so the address of the internal root is not handed
        // out.
        case TVGN_PARENT: return n->parent == &s->root ? nullptr : n->parent;
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            auto& sib = n->parent->kids;
            auto it = std::find(sib.begin(), sib.end(), n);
            if (code == TVGN_NEXT) return it + 1 != sib.end() ? *(it + 1) : nullptr;
            return it != sib.begin() ? *(it - 1) : nullptr;
        }
        case TVGN_NEXTVISIBLE: return nextVisible(s, n, 1);
        case TVGN_PREVIOUSVISIBLE: return nextVisible(s, n, -1);
        default: break;
    }
    (void)h;
    return nullptr;
}

// Returns the node under the point, or null, and writes exactly one place code to flags. Points
// above or below the client area return before any row is looked up.
Node* treeviewHitTest(HWND h, Tree* s, POINT p, UINT* flags) {
    RECT rc;
    GetClientRect(h, &rc);
    *flags = TVHT_NOWHERE;
    if (p.y < 0) {
        *flags = TVHT_ABOVE;
        return nullptr;
    }
    if (p.y >= rc.bottom) {
        *flags = TVHT_BELOW;
        return nullptr;
    }
    if (p.x < 0) *flags = TVHT_TOLEFT;
    if (p.x >= rc.right) *flags = TVHT_TORIGHT;
    auto v = rows(s);
    // With top 3 and rows of 16, y = 40 gives row 3 + 2 = 5.
    int r = s->top + p.y / std::max(1, treeviewRowHeight(h, s));
    if (r < 0 || r >= static_cast<int>(v.size()) || p.x < 0 || p.x >= rc.right) return nullptr;
    Node* n = v[static_cast<size_t>(r)];
    RowGeom g = geom(h, s, n, r);
    // A button is hit anywhere in its indent column, not just on the drawn box. Without
    // TVS_HASBUTTONS, or for a node without a button, the same spot counts as indent.
    if (p.x < g.buttonLeft + s->indent && p.x >= g.buttonLeft && hasButton(n) && g.buttonLeft >= 0 &&
        (styleOf(h) & TVS_HASBUTTONS))
        *flags = TVHT_ONITEMBUTTON;
    else if (p.x < g.imageLeft) *flags = TVHT_ONITEMINDENT;
    else if (p.x < g.labelLeft) *flags = TVHT_ONITEMICON;
    else if (p.x < g.labelRight) *flags = TVHT_ONITEMLABEL;
    else *flags = TVHT_ONITEMRIGHT;
    return n;
}

// ---- painting -------------------------------------------------------------------------------

void dottedV(HDC dc, int x, int y0, int y1, COLORREF c) {
    for (int y = y0 + ((y0 + x) & 1); y < y1; y += 2) SetPixel(dc, x, y, c);
}
void dottedH(HDC dc, int x0, int x1, int y, COLORREF c) {
    for (int x = x0 + ((x0 + y) & 1); x < x1; x += 2) SetPixel(dc, x, y, c);
}

bool lastChild(Node* n) { return n->parent->kids.back() == n; }

void treeviewPaint(HWND h, Tree* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    // CLR_DEFAULT is resolved at each paint, so an unset colour follows the system colours.
    COLORREF bk = s->bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->bk;
    COLORREF fg = s->text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : s->text;
    fillRect(dc, rc, bk);
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : guiFont());
    int oldMode = SetBkMode(dc, TRANSPARENT);
    const DWORD st = styleOf(h);
    const COLORREF lineC = GetSysColor(COLOR_GRAYTEXT);
    const bool focus = GetFocus() == h;
    auto v = rows(s);
    const int rh = treeviewRowHeight(h, s);
    for (int r = s->top; r < static_cast<int>(v.size()); ++r) {
        Node* n = v[static_cast<size_t>(r)];
        RowGeom g = geom(h, s, n, r);
        if (g.y >= rc.bottom) break;
        const int mid = g.y + rh / 2;
        // lines: the joint of this row, and the ancestors' verticals that go on below
        if (st & TVS_HASLINES) {
            const bool rootCol = (st & TVS_LINESATROOT) != 0;
            if (g.buttonLeft >= 0 && (n->parent != &s->root || rootCol)) {
                int cx = g.buttonLeft + s->indent / 2;
                // The first root has nothing above it, so its vertical starts at the middle of the
                // row. A last child has no sibling below, so its vertical ends there.
                bool firstRoot = n->parent == &s->root && n->parent->kids.front() == n;
                dottedV(dc, cx, firstRoot ? mid : g.y, lastChild(n) ? mid + 1 : g.y + rh, lineC);
                dottedH(dc, cx, g.imageLeft, mid, lineC);
            }
            // The column of the parent's vertical, one left of this row's joint; each step up the
            // tree moves one more to the left. For a node two levels down with root lines and
            // indent 19, buttonLeft is 38, so its parent uses column 1 and its grandparent column
            // 0.
            int col = (g.buttonLeft / std::max(1, s->indent)) - 1;
            for (Node* a = n->parent; a && a != &s->root; a = a->parent, --col) {
                if (col < 0) break;
                // The vertical of a last child ended at its own row, so nothing passes through the
                // rows of its descendants.
                if (lastChild(a)) continue;
                if (a->parent == &s->root && !rootCol) continue;
                dottedV(dc, col * s->indent + s->indent / 2, g.y, g.y + rh, lineC);
            }
        }
        if ((st & TVS_HASBUTTONS) && hasButton(n) && g.buttonLeft >= 0) {
            int cx = g.buttonLeft + s->indent / 2;
            // The box is 9 pixels square and centred on the joint, as the right and bottom edges
            // are exclusive. Filling it first hides the dotted lines behind the sign.
            RECT box{cx - 4, mid - 4, cx + 5, mid + 5};
            fillRect(dc, box, bk);
            HBRUSH frame = CreateSolidBrush(lineC);
            FrameRect(dc, &box, frame);
            DeleteObject(frame);
            HPEN pen = CreatePen(PS_SOLID, 1, fg);
            HGDIOBJ op = SelectObject(dc, pen);
            MoveToEx(dc, cx - 2, mid, nullptr);
            // LineTo leaves out its end point, so the bar runs from cx - 2 to cx + 2, 5 pixels. A
            // collapsed node gets the upright as well, turning the minus into a plus.
            LineTo(dc, cx + 3, mid);
            if (!expanded(n)) {
                MoveToEx(dc, cx, mid - 2, nullptr);
                LineTo(dc, cx, mid + 3);
            }
            // The pen must be out of the device context before it is deleted.
            SelectObject(dc, op);
            DeleteObject(pen);
        }
        if (s->images && s->images->draw) {
            int img = n == s->sel ? n->selImage : n->image;
            s->images->draw(s->images->ctx, dc, img, g.imageLeft, g.y + (rh - s->images->cy) / 2, n == s->sel);
        }
        RECT lab{g.labelLeft, g.y, g.labelRight, g.y + rh};
        if (st & TVS_FULLROWSELECT) lab.right = rc.right;
        // Without the focus the selection is drawn only under TVS_SHOWSELALWAYS, and then in the
        // button colour. A drop target is highlighted either way.
        const bool showSel = n == s->sel && (focus || (st & TVS_SHOWSELALWAYS));
        const bool hot = n == s->drop;
        if (showSel || hot) {
            fillRect(dc, lab, focus || hot ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
            SetTextColor(dc, focus || hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
        } else {
            SetTextColor(dc, fg);
        }
        RECT tr{lab.left + 2, lab.top, lab.right - 2, lab.bottom};
        // DT_NOPREFIX draws an ampersand in a label as it is instead of underlining the next
        // letter.
        DrawTextA(dc, n->text.c_str(), static_cast<int>(n->text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (n == s->sel && focus) DrawFocusRect(dc, &lab);
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK TreeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Tree* s = stateOf<Tree>(h);
    switch (msg) {
        case WM_NCCREATE:
            setState(h, new Tree);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_NCDESTROY:
            if (s) {
                // The root goes with the Tree object, so its list of children need not be cleared.
                // The parent gets no TVN_DELETEITEM on this path.
                for (Node* k : s->root.kids) forget(h, s, k, false);
                delete s;
            }
            setState<Tree>(h, nullptr);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT:
            s->font = reinterpret_cast<HFONT>(wp);
            // The cached height belongs to the old font. It is dropped before the scroll update,
            // which measures again.
            s->measuredH = 0;
            treeviewUpdateScroll(h, s);
            if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
        case WM_SIZE: treeviewUpdateScroll(h, s); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return paintMessage(h, wp, [&](HDC dc) { treeviewPaint(h, s, dc); });
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            NMHDR nm{h, static_cast<UINT_PTR>(ctlId(h)), msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS};
            treeviewSendNotify(h, &nm);
            if (IsWindow(h)) InvalidateRect(h, nullptr, FALSE);
            return 0;
        }
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN: {
            POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
            // Changing the focus sends notifications, and a handler may destroy the window; hence
            // the check on the next line.
            if (GetFocus() != h) SetFocus(h);
            if (!IsWindow(h)) return 0;
            UINT flags = 0;
            Node* n = treeviewHitTest(h, s, p, &flags);
            // A right click reports NM_RCLICK and leaves the selection alone.
            if (msg == WM_RBUTTONDOWN) {
                NMHDR nm{h, static_cast<UINT_PTR>(ctlId(h)), NM_RCLICK};
                treeviewSendNotify(h, &nm);
                return 0;
            }
            if (n && flags == TVHT_ONITEMBUTTON) {
                expand(h, s, n, TVE_TOGGLE, true, TVC_BYMOUSE);
            } else if (n && (flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT))) {
                // The icon and the label select the node. The indent and the space right of the
                // label do so only with TVS_FULLROWSELECT.
                bool onItem = (flags & TVHT_ONITEM) || (styleOf(h) & TVS_FULLROWSELECT);
                if (onItem) {
                    treeviewSelect(h, s, n, TVC_BYMOUSE);
                    // The selection is handled first and its handler may have deleted n, so the
                    // node is checked again before it is toggled.
                    if (IsWindow(h) && msg == WM_LBUTTONDBLCLK && known(s, n))
                        expand(h, s, n, TVE_TOGGLE, true, TVC_BYMOUSE);
                }
            }
            if (!IsWindow(h)) return 0;
            NMHDR nm{h, static_cast<UINT_PTR>(ctlId(h)), msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK};
            treeviewSendNotify(h, &nm);
            return 0;
        }
        case WM_KEYDOWN: {
            NMTVKEYDOWN kd{NMHDR{h, static_cast<UINT_PTR>(ctlId(h)), TVN_KEYDOWN}, static_cast<WORD>(wp), 0};
            treeviewSendNotify(h, &kd.hdr);
            if (!IsWindow(h)) return 0;
            // Read after TVN_KEYDOWN has been sent, as its handler may have changed the selection
            // or the tree.
            Node* n = s->sel;
            auto v = rows(s);
            if (v.empty()) return 0;
            // With nothing selected, the key press goes into selecting the first row and does
            // nothing more.
            if (!n) {
                treeviewSelect(h, s, v.front(), TVC_BYKEYBOARD);
                return 0;
            }
            switch (wp) {
                case VK_UP:
                    if (Node* m = nextVisible(s, n, -1)) treeviewSelect(h, s, m, TVC_BYKEYBOARD);
                    break;
                case VK_DOWN:
                    if (Node* m = nextVisible(s, n, 1)) treeviewSelect(h, s, m, TVC_BYKEYBOARD);
                    break;
                case VK_HOME: treeviewSelect(h, s, v.front(), TVC_BYKEYBOARD); break;
                case VK_END: treeviewSelect(h, s, v.back(), TVC_BYKEYBOARD); break;
                case VK_LEFT:
                    // Left closes an open node first; a second press goes to the parent. Right
                    // mirrors this: it opens the node, then goes to its first child.
                    if (expanded(n)) expand(h, s, n, TVE_COLLAPSE, true, TVC_BYKEYBOARD);
                    else if (n->parent != &s->root) treeviewSelect(h, s, n->parent, TVC_BYKEYBOARD);
                    break;
                case VK_RIGHT:
                    if (!expanded(n) && hasButton(n)) expand(h, s, n, TVE_EXPAND, true, TVC_BYKEYBOARD);
                    else if (!n->kids.empty()) treeviewSelect(h, s, n->kids.front(), TVC_BYKEYBOARD);
                    break;
                case VK_ADD: expand(h, s, n, TVE_EXPAND, true, TVC_BYKEYBOARD); break;
                case VK_SUBTRACT: expand(h, s, n, TVE_COLLAPSE, true, TVC_BYKEYBOARD); break;
                case VK_RETURN: {
                    NMHDR nm{h, static_cast<UINT_PTR>(ctlId(h)), NM_RETURN};
                    treeviewSendNotify(h, &nm);
                    break;
                }
                default: break;
            }
            return 0;
        }
        case WM_VSCROLL: {
            int top;
            if (scrollRequest(wp, s->top, 1, std::max(1, treeviewPerPage(h, s)), static_cast<int>(rows(s).size()), 1, &top))
                treeviewSetTop(h, s, top);
            return 0;
        }
        // One notch of 120 moves 3 rows. Turning the wheel forward gives a positive delta and so a
        // smaller top; treeviewSetTop clamps the result.
        case WM_MOUSEWHEEL: treeviewSetTop(h, s, s->top - static_cast<short>(HIWORD(wp)) / WHEEL_DELTA * 3); return 0;
        case TVM_INSERTITEMA: return reinterpret_cast<LRESULT>(insert(h, s, reinterpret_cast<const TVINSERTSTRUCTA*>(lp)));
        case TVM_DELETEITEM: return deleteNode(h, s, reinterpret_cast<HTREEITEM>(lp)) ? TRUE : FALSE;
        case TVM_EXPAND: {
            Node* n = reinterpret_cast<HTREEITEM>(lp);
            if (!known(s, n)) return FALSE;
            // Not a user action, so the parent is asked only at the first expansion of the node.
            return expand(h, s, n, static_cast<UINT>(wp), false, TVC_UNKNOWN) ? TRUE : FALSE;
        }
        case TVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lp);
            if (!r) return FALSE;
            // The caller passes the handle in the first bytes of the rectangle that receives the
            // answer, so it has to be read before the rectangle is written.
            Node* n = *reinterpret_cast<HTREEITEM*>(lp);
            if (!known(s, n)) return FALSE;
            int row = rowOf(s, n);
            // A node under a collapsed ancestor has no rectangle.
            if (row < 0) return FALSE;
            RowGeom g = geom(h, s, n, row);
            RECT rc;
            GetClientRect(h, &rc);
            *r = wp ? RECT{g.labelLeft, g.y, g.labelRight, g.y + g.height} : RECT{0, g.y, rc.right, g.y + g.height};
            return TRUE;
        }
        case TVM_GETCOUNT: return static_cast<LRESULT>(s->all.size());
        case TVM_GETINDENT: return s->indent;
        case TVM_SETINDENT:
            s->indent = std::max(static_cast<int>(wp), 5);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case TVM_SETIMAGELIST: {
            HIMAGELIST old = s->images;
            if (wp == TVSIL_NORMAL) s->images = reinterpret_cast<HIMAGELIST>(lp);
            // The height of the images takes part in the row height, so the cached value is
            // dropped as in WM_SETFONT.
            s->measuredH = 0;
            treeviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wp == TVSIL_NORMAL ? s->images : nullptr);
        case TVM_GETNEXTITEM:
            return reinterpret_cast<LRESULT>(getNext(h, s, static_cast<UINT>(wp), reinterpret_cast<HTREEITEM>(lp)));
        case TVM_SELECTITEM: {
            Node* n = reinterpret_cast<HTREEITEM>(lp);
            if (n && !known(s, n)) return FALSE;
            switch (wp & 0xFF) {
                case TVGN_CARET: return treeviewSelect(h, s, n, TVC_UNKNOWN) ? TRUE : FALSE;
                case TVGN_DROPHILITE:
                    // The drop highlight is separate from the selection and changes without any
                    // notification. A null handle removes it.
                    s->drop = n;
                    InvalidateRect(h, nullptr, TRUE);
                    return TRUE;
                case TVGN_FIRSTVISIBLE: {
                    if (!n) return FALSE;
                    // rowOf finds a node only when its ancestors are open, so they are expanded
                    // first.
                    expandAncestors(s, n);
                    treeviewUpdateScroll(h, s);
                    treeviewSetTop(h, s, rowOf(s, n));
                    return TRUE;
                }
                default: return FALSE;
            }
        }
        case TVM_GETITEMA: {
            auto* out = reinterpret_cast<TVITEMA*>(lp);
            if (!out || !known(s, out->hItem)) return FALSE;
            Node* n = out->hItem;
            // The text goes into the caller's buffer, whose size is passed along. A null buffer or
            // a size of 0 skips the text and the other fields are still filled in.
            if ((out->mask & TVIF_TEXT) && out->pszText && out->cchTextMax > 0)
                copyOut(n->text, out->pszText, static_cast<size_t>(out->cchTextMax));
            if (out->mask & TVIF_PARAM) out->lParam = n->param;
            if (out->mask & TVIF_IMAGE) out->iImage = n->image;
            if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = n->selImage;
            if (out->mask & TVIF_CHILDREN) out->cChildren = hasButton(n) ? 1 : 0;
            if (out->mask & TVIF_STATE) out->state = n->state & out->stateMask;
            return TRUE;
        }
        case TVM_SETITEMA: {
            auto* in = reinterpret_cast<const TVITEMA*>(lp);
            if (!in || !known(s, in->hItem)) return FALSE;
            Node* n = in->hItem;
            if ((in->mask & TVIF_TEXT) && in->pszText) n->text = in->pszText;
            if (in->mask & TVIF_PARAM) n->param = in->lParam;
            if (in->mask & TVIF_IMAGE) n->image = in->iImage;
            if (in->mask & TVIF_SELECTEDIMAGE) n->selImage = in->iSelectedImage;
            if (in->mask & TVIF_CHILDREN) n->children = in->cChildren;
            if (in->mask & TVIF_STATE) {
                // selection and expansion have their own messages
                UINT m = in->stateMask & ~(TVIS_SELECTED | TVIS_EXPANDED);
                // Bits outside the mask keep their value. With state 0101, mask 0011 and new bits
                // 0010, the result is 0100 | 0010 = 0110.
                n->state = (n->state & ~m) | (in->state & m);
            }
            treeviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case TVM_GETVISIBLECOUNT: return treeviewPerPage(h, s);
        case TVM_HITTEST: {
            auto* ht = reinterpret_cast<TVHITTESTINFO*>(lp);
            if (!ht) return 0;
            ht->hItem = treeviewHitTest(h, s, ht->pt, &ht->flags);
            return reinterpret_cast<LRESULT>(ht->hItem);
        }
        case TVM_ENSUREVISIBLE: {
            Node* n = reinterpret_cast<HTREEITEM>(lp);
            if (!known(s, n)) return FALSE;
            treeviewEnsureVisible(h, s, n);
            return TRUE;
        }
        case TVM_SETITEMHEIGHT: {
            // The old height is taken before the change, and it is the height in use, measured if
            // none was set.
            int old = treeviewRowHeight(h, s);
            // Zero or a negative value, such as -1, goes back to the height measured from the font
            // and the images.
            s->itemH = static_cast<int>(static_cast<int32_t>(wp)) > 0 ? static_cast<int>(wp) : 0;
            treeviewUpdateScroll(h, s);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case TVM_GETITEMHEIGHT: return treeviewRowHeight(h, s);
        case TVM_SETBKCOLOR: return replaceColor(h, &s->bk, lp, true);
        case TVM_SETTEXTCOLOR: return replaceColor(h, &s->text, lp, true);
        case TVM_GETBKCOLOR: return static_cast<LRESULT>(s->bk);
        case TVM_GETTEXTCOLOR: return static_cast<LRESULT>(s->text);
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

}  // namespace

// CS_DBLCLKS makes Windows send WM_LBUTTONDBLCLK, which TreeProc needs to toggle a node on a
// double click.
void registerTreeView() { registerControlClass(WC_TREEVIEWA, TreeProc, CS_DBLCLKS, IDC_ARROW, nullptr); }

}  // namespace plat::ctl
