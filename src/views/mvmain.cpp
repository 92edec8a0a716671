/*
 * Runs one page window as a binary tree of places, where inner nodes split their rectangle and
 * leaves hold one view pane each. Loading, splitting, closing and edge dragging change the tree,
 * LayoutNode turns its shares into rectangles and window positions, and FormPaint and
 * SetActivePane draw the frames in the gaps. Panes ask for changes by messages carrying their own
 * pointer, which WndProc checks against the pane list before acting. Changing a view goes from
 * ViewSwitch or GoBack to ReplaceView, which hands the place's data, history and flags to the new
 * view and then deletes the old one. Registered makers build the views by kind, with a blank pane
 * as the last resort.
 */
#include "views/mvmain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "marketdata/blocks.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "views/cmdbox.h"
#include "win/crt.h"
#include "win/profile.h"
#include "win/user.h"

using namespace win;

TTranspWnd* TranspWnd = nullptr;
const char TMultiViewMain::kTooSmallText[] = "已有窗口太小，无法切分。  ";

namespace {


// The map is a function-local static, so it exists as soon as the first maker is registered, even
// if that happens during static initialisation of another source file.
std::map<int, ViewMaker>& Registry() {
    static std::map<int, ViewMaker> makers;
    return makers;
}
WebAddressDialog g_webDialog;
// Set while the address dialog is up, so that a second UM_SHOW_WEB handled by the dialog's own
// message loop does not open another one.
bool g_webDialogOpen = false;

bool IsBoard(int k) { return k == kViewBoard || k == kViewOptionBoard; }
bool IsPagingKind(int k) { return k == kViewTrend || k == kViewKLine || k == kViewF10; }
// Adds a half and truncates, which rounds correctly for sizes of zero or more: 200.5 becomes 201.
int32_t Round(double x) { return static_cast<int32_t>(x + 0.5); }

HWND MainWindowHandle() {
    if (PageMainWindow* m = GetPageMainWindow()) return m->MainHandle();
    if (vcl::Application && vcl::Application->MainForm()) return vcl::Application->MainForm()->Handle();
    return nullptr;
}

// Places a node from its parent's rectangle by its split kind.
void PlaceNode(PaneNode& n) {
    // The root has no parent and keeps the rectangle that its callers set from the client area.
    if (!n.parent) return;
    const PaneRect& p = n.parent->rect;
    switch (n.splitKind) {
    case 1:
        n.rect = PaneRect{p.left, p.top, Round(p.width * static_cast<double>(n.share)), p.height};
        break;
    case 2: {
        // Kinds 2 and 4 are measured back from the far edge, so they end exactly on the parent's
        // edge whatever the rounding did: width 401 with share 0.5 gives w = 201 and left = p.left
        // + 200.
        const int w = Round(static_cast<double>(n.share) * p.width);
        n.rect = PaneRect{p.left + p.width - w, p.top, w, p.height};
        break;
    }
    case 3:
        n.rect = PaneRect{p.left, p.top, p.width, Round(static_cast<double>(n.share) * p.height)};
        break;
    case 4: {
        const int h = Round(static_cast<double>(n.share) * p.height);
        n.rect = PaneRect{p.left, p.top + p.height - h, p.width, h};
        break;
    }
    default:
        break;
    }
}

// Walks the first child before the second, so the list comes out left to right and top to bottom.
// A null node ends the branch.
void CollectLeaves(PaneNode* n, std::vector<PaneNode*>& out) {
    if (!n) return;
    if (n->leaf) out.push_back(n);
    CollectLeaves(n->first.get(), out);
    CollectLeaves(n->second.get(), out);
}

void FrameColor(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FrameRect(dc, &r, b);
    DeleteObject(b);
}

}  // namespace

// An empty maker removes the kind, after which panes of that kind fall back as LoadPageFile and
// MakeView decide.
void RegisterViewKind(int kind, ViewMaker maker) {
    if (maker) Registry()[kind] = std::move(maker);
    else Registry().erase(kind);
}
bool IsViewKindRegistered(int kind) { return Registry().count(kind) != 0; }
void ClearViewKinds() { Registry().clear(); }
void SetWebAddressDialog(WebAddressDialog dialog) { g_webDialog = std::move(dialog); }

// ---- TTranspWnd ---------------------------------------------------------------------------------

TTranspWnd::TTranspWnd(HWND mainWindow) : vcl::TForm(nullptr) {
    SetBorderStyle(vcl::bsNone);
    SetBorderIcons({});
    OnClose = vcl::Method(this, &TTranspWnd::FormClose);
    SetParentWindow(mainWindow);
    // The window is created at once because the page asks for its parent and its device context
    // without checking each time that a handle exists.
    HandleNeeded();
}

TTranspWnd::~TTranspWnd() {
    if (TranspWnd == this) TranspWnd = nullptr;
}

void TTranspWnd::FormClose(vcl::TObject*, vcl::TCloseAction& Action) { Action = vcl::caFree; }

void TTranspWnd::CreateParams(vcl::TCreateParams& p) {
    vcl::TForm::CreateParams(p);
    // WS_CHILD without WS_VISIBLE leaves the window hidden until a drag shows it. With no
    // background brush nothing is filled in, so the panes below stay visible under the drag line.
    p.Style = WS_CHILD;
    p.ExStyle = 0;
    p.WindowClass.hbrBackground = nullptr;
    p.WinClassName = "TTranspWnd";
}

void TTranspWnd::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        // The empty BeginPaint and EndPaint pair validates the update region; without it Windows
        // would keep sending WM_PAINT.
        BeginPaint(Handle(), &ps);
        EndPaint(Handle(), &ps);
        m.Result = 0;
        return;
    }
    default:
        break;
    }
    vcl::TForm::WndProc(m);
}

// ---- TMultiViewMain -----------------------------------------------------------------------------

namespace {
// Holds the page constructed last and goes back to null when that page is destroyed, even if an
// older page is still open.
TMultiViewMain* g_mvmainCurrentPage = nullptr;
}  // namespace

TMultiViewMain* CurrentViewPage() { return g_mvmainCurrentPage; }

TMultiViewMain::TMultiViewMain(vcl::TComponent* owner, int type, const char* path) : vcl::TForm(owner) {
    g_mvmainCurrentPage = this;
    SetFormStyle(vcl::fsMDIChild);
    SetWindowState(vcl::wsMaximized);
    SetBorderStyle(vcl::bsNone);
    SetBorderIcons({});
    Font()->SetName("Tahoma");
    Font()->SetHeight(-12);
    OnClose = vcl::Method(this, &TMultiViewMain::FormClose);
    OnPaint = vcl::Method(this, &TMultiViewMain::FormPaint);
    OnResize = vcl::Method(this, &TMultiViewMain::FormResize);
    char skin[64];
    std::snprintf(skin, sizeof skin, ".\\skin\\%i\\%i\\skin.ini", CurrentSkinLayout, CurrentSkin);
    borderColor = GetPrivateProfileIntA("Color", "SubWndBorder", 0, skin);
    innerBorderColor = GetPrivateProfileIntA("Color", "SubWndBorderInner", 0, skin);
    activeBorderColor = GetPrivateProfileIntA("Color", "ActiveSubWndBorder", 0, skin);
    model_.root.splitKind = 1;
    model_.root.share = 1.0f;
    pageType = type;
    // Type 2 is the default page, whose path is a fixed name rather than a file path; type 1 is an
    // empty page; other types open a file.
    pagePath = type == 2 ? "Default" : (path ? path : "");
    HWND main = MainWindowHandle();
    // The drag overlay is shared by the pages. One that lost its handle or hangs under another
    // main window is deleted; its destructor clears TranspWnd, and so the next line makes a new
    // one.
    if (TranspWnd && (!TranspWnd->HandleAllocated() || GetParent(TranspWnd->Handle()) != main)) delete TranspWnd;
    if (!TranspWnd && main) TranspWnd = new TTranspWnd(main);
    // The page is shown before it is filled because the tree is sized from Client(), which is an
    // empty rectangle as long as there is no handle.
    SetVisible(true);
    FormCreate(this);
    FormResize(this);
}

TMultiViewMain::~TMultiViewMain() {
    // Only the page that is current clears the pointer, so closing an older page leaves a newer
    // one in place.
    if (g_mvmainCurrentPage == this) g_mvmainCurrentPage = nullptr;
    ClearTree();
}

void TMultiViewMain::CreateParams(vcl::TCreateParams& p) {
    vcl::TForm::CreateParams(p);
    p.Style &= ~WS_THICKFRAME;
}

RECT TMultiViewMain::Client() {
    RECT c{};
    if (HandleAllocated()) GetClientRect(Handle(), &c);
    return c;
}

void TMultiViewMain::AddPane(TMultiViewChild* pane) { panes.Add(pane); }

void TMultiViewMain::RemovePane(TMultiViewChild* pane) {
    for (int i = 0; i < panes.GetSize(); ++i)
        if (panes[i] == pane) {
            panes.RemoveAt(i, 1);
            break;
        }
    // No page pointer may outlive the pane, since later layout, zoom and activation code
    // dereferences both without asking HasPane.
    if (activePane == pane) activePane = nullptr;
    if (zoomedPane == pane) zoomedPane = nullptr;
    DropQueuedMessagesOf(pane);
}

// The page messages still queued for a pane that goes are dropped: a pane made afterwards may
// lie at the same address and would take them for its own. The page's other messages of that
// range keep their order.
void TMultiViewMain::DropQueuedMessagesOf(const TMultiViewChild* pane) {
    if (!pane || !HandleAllocated()) return;
    const HWND self = Handle();
    // UM_SHOW_OPTION_BOARD is tested apart from the contiguous run of pane messages. The peek
    // range below can also bring up numbers in between, and those are kept.
    auto pageMessage = [](UINT m) { return (m >= UM_ZOOM_PANE && m <= UM_PANE_RIGHT_KEY) || m == UM_SHOW_OPTION_BOARD; };
    std::vector<MSG> kept;
    MSG m;
    // Everything is taken out first and posted back afterwards; posting inside the loop would make
    // PeekMessage find the same messages again without end. The hwnd test is needed because
    // PeekMessage also returns messages of child windows.
    while (PeekMessageA(&m, self, UM_ZOOM_PANE, UM_SHOW_OPTION_BOARD, PM_REMOVE))
        if (m.hwnd != self || !pageMessage(m.message) || m.lParam != reinterpret_cast<LPARAM>(pane)) kept.push_back(m);
    for (const MSG& k : kept) PostMessageA(k.hwnd, k.message, k.wParam, k.lParam);
}

bool TMultiViewMain::HasPane(const TMultiViewChild* pane) const {
    // Compares addresses without dereferencing pane, so a pointer to a pane that is already gone
    // can be passed.
    if (!pane) return false;
    for (int i = 0; i < panes.GetSize(); ++i)
        if (panes[i] == pane) return true;
    return false;
}

TMultiViewChild* TMultiViewMain::PaneOf(vcl::TMessage& m) const {
    // The pane may have been closed between posting and handling, so the pointer in LParam counts
    // only if the page still lists it; otherwise the message is ignored.
    auto* p = reinterpret_cast<TMultiViewChild*>(m.LParam);
    return HasPane(p) ? p : nullptr;
}

// ---- filling, opening and closing -------------------------------------------------------------

void TMultiViewMain::FormCreate(vcl::TObject*) {
    if (pageType == 1) {
        VIEW_ATTR_15 a;
        a.kind = 0;
        // The root is one pixel larger than the client area each way. With a client width of 800
        // it is 801 wide, a pane is placed at 2 with width 801 - 5 = 796, and pixels 0, 1, 798 and
        // 799 are left for the frame.
        model_.root.rect = PaneRect{0, 0, Client().right + 1, Client().bottom + 1};
        if (TMultiViewChild* p = SplitPane(&model_.root, a, 1, 1.0f)) p->MakeActive();
        return;
    }
    if (pageType == 2) {
        LoadPageFile("..\\CFG\\Default.ppg");
        // Set after loading, because LoadPageFile overwrites pagePath with the path the model
        // holds.
        pagePath = model_.pagePath = "Default";
        return;
    }
    std::string path = pagePath;
    // An over-long path is cut to at most 260 bytes on a GBK character boundary, so that no
    // two-byte character is split.
    if (path.size() > 260) path.resize(GbkCutLength(path, 260));
    if (path.empty()) {
        const std::string last = ConfigureMgr::GetUserFolder() + "LP3.DAT";
        if (FILE* f = dos_fopen(last.c_str(), "rb")) {
            char buf[260];
            if (std::fread(buf, 1, sizeof buf, f) == sizeof buf) {
                // The record counts only when all 260 bytes were read, and the last byte is forced
                // to zero so that the string ends inside the buffer.
                buf[259] = 0;
                path = buf;
            }
            std::fclose(f);
        }
    }
    bool readable = false;
    if (!path.empty()) {
        if (FILE* f = dos_fopen(path.c_str(), "rb")) {
            readable = true;
            std::fclose(f);
        }
    }
    // A path that is empty or cannot be opened leads to the default page, so a remembered page
    // that has since been deleted does not leave the window without a file to load.
    if (!readable) path = "..\\CFG\\Default.ppg";
    LoadPageFile(path);
}

PageLoadResult TMultiViewMain::LoadPageFile(const std::string& path) {
    model_.root.rect = PaneRect{0, 0, Client().right + 1, Client().bottom + 1};
    // The model calls back here for views. The node supplies attributes and pane data, and a
    // record with a web address gives newsMode 0, one without gives 1.
    model_.viewFactory = [this](PaneNode& n) {
        const int kind = n.attr.kind;
        ViewMakeArgs args;
        args.page = this;
        args.attr = &n.attr;
        args.paneData = n.paneData.get();
        args.node = &n;
        args.newsMode = n.attr.webUrl[0] ? 0 : 1;
        TMultiViewChild* v = nullptr;
        // A blank kind, an unregistered kind and a maker that returns null all end in a blank
        // pane, so each node handed in gets a pane.
        if (kind != kViewBlank && IsViewKindRegistered(kind)) v = Registry()[kind](args);
        if (!v) v = new TMultiViewChild(this, n.paneData.get(), nullptr, &n);
        n.pane = v;
    };
    const PageLoadResult result = model_.LoadPageFile(path);
    // The callback holds this page's pointer and is meant for this load alone.
    model_.viewFactory = nullptr;
    pagePath = model_.pagePath;
    pageTitle = result == PageLoadResult::Loaded ? PageFileTitle(path) : std::string();
    // Panes made for a tree that turned out broken have no place: close them.
    std::vector<PaneNode*> leaves;
    CollectLeaves(model_.root.first.get(), leaves);
    // Orphans are collected first and freed in a second loop, because freeing a pane changes the
    // list being walked.
    std::vector<TMultiViewChild*> orphans;
    for (int i = 0; i < panes.GetSize(); ++i) {
        bool placed = false;
        for (PaneNode* l : leaves) placed = placed || l->pane == panes[i];
        if (!placed) orphans.push_back(panes[i]);
    }
    for (TMultiViewChild* p : orphans) {
        p->node = nullptr;
        FreePlace(p);
    }
    if (panes.GetSize() > 0) panes[0]->MakeActive();
    return result;
}

// Copies the live view's state into its node and lets the model store the pane data. kindParam is
// then copied back, so that the view and its record agree on it.
void TMultiViewMain::StorePaneData(TMultiViewChild* view) {
    if (!view || !view->node) return;
    PaneNode& n = *view->node;
    n.attr = view->viewAttr;
    n.linked = view->linked != 0;
    n.source = view;
    PageModel::StorePaneData(n);
    view->viewAttr.kindParam = n.attr.kindParam;
}

// Brings every leaf up to date from its live view before the model writes, so the panes must still
// exist. The path goes to the model and is read back even when nothing was written, while the
// title changes only after a successful write.
bool TMultiViewMain::SavePage(int mode) {
    std::vector<PaneNode*> leaves;
    CollectLeaves(model_.root.first.get(), leaves);
    for (PaneNode* l : leaves) {
        if (!l->pane) continue;
        l->attr = l->pane->viewAttr;
        l->linked = l->pane->linked != 0;
        l->source = l->pane;
    }
    model_.pagePath = pagePath;
    const bool written = model_.SavePage(mode);
    pagePath = model_.pagePath;
    if (written) pageTitle = PageFileTitle(pagePath);
    for (PaneNode* l : leaves)
        if (l->pane) l->pane->viewAttr.kindParam = l->attr.kindParam;
    return written;
}

void TMultiViewMain::FormClose(vcl::TObject*, vcl::TCloseAction& Action) {
    PageMainWindow* main = GetPageMainWindow();
    // Saving comes before ClearTree because SavePage reads the attributes and data from the live
    // panes.
    if (main && main->AutoSavePage()) SavePage(2);
    ClearTree();
    Action = vcl::caFree;
}

void TMultiViewMain::OpenPage(const char* path, int type) {
    PageMainWindow* main = GetPageMainWindow();
    // Type 1 only skips the automatic save here; the page is then opened by its path with pageType
    // 0, not as a blank page.
    if (type != 1 && main && main->AutoSavePage()) SavePage(2);
    ClearTree();
    model_.root.splitKind = 1;
    model_.root.share = 1.0f;
    if (type == 2) {
        pageType = 2;
        pagePath = "Default";
    } else {
        pageType = 0;
        pagePath = path ? path : "";
    }
    activePane = nullptr;
    zoomedPane = nullptr;
    FormCreate(this);
    FormResize(this);
}

// Closes the window and frees the pane together with its history. The history is detached first so
// that the pane's destructor no longer sees it, and it is deleted here exactly once. The pane
// pointer is dead afterwards.
void TMultiViewMain::FreePlace(TMultiViewChild* pane) {
    EArray<VIEW_ATTR_15>* h = pane->history;
    pane->history = nullptr;
    if (pane->HandleAllocated()) SendMessageA(pane->Handle(), WM_CLOSE, 0, 0);
    delete pane;
    delete h;
}

void TMultiViewMain::FreeSubtree(std::unique_ptr<PaneNode>& n) {
    if (!n) return;
    if (n->pane) {
        TMultiViewChild* p = n->pane;
        // The node lets go of the pane before closing starts, so nothing that walks the tree
        // meanwhile reaches a pane that is being destroyed.
        n->pane = nullptr;
        FreePlace(p);
    }
    FreeSubtree(n->first);
    FreeSubtree(n->second);
    n.reset();
}

void TMultiViewMain::FreeTree(PaneNode* node) {
    if (!node) return;
    PaneNode* parent = node->parent;
    // The root is a member of the model and cannot be released through a parent's pointer, so
    // asking for it empties the whole page.
    if (node == &model_.root) {
        ClearTree();
        return;
    }
    if (parent && parent->first.get() == node) FreeSubtree(parent->first);
    else if (parent && parent->second.get() == node) FreeSubtree(parent->second);
}

// Ends a drag, if there is one. With layout set, LayoutAll moves the windows to the dragged
// rectangles and fills an empty place opened from the page edge. The drag line is not erased by
// drawing it again: the overlay is hidden and the page with its children is repainted.
void TMultiViewMain::EndDrag(bool layout) {
    if (!dragging) return;
    if (TranspWnd && TranspWnd->HandleAllocated()) ShowWindow(TranspWnd->Handle(), SW_HIDE);
    if (layout) LayoutAll();
    dragging = 0;
    dragBorder = 0;
    dragNode = nullptr;
    if (HandleAllocated() && GetCapture() == Handle()) ReleaseCapture();
    if (HandleAllocated()) RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// After the tree, panes that no node refers to are freed as well. That loop ends only because a
// deleted pane leaves the panes list.
void TMultiViewMain::ClearTree() {
    EndDrag(false);
    FreeSubtree(model_.root.first);
    FreeSubtree(model_.root.second);
    while (panes.GetSize() > 0) FreePlace(panes[panes.GetSize() - 1]);
    activePane = nullptr;
    zoomedPane = nullptr;
    dragNode = nullptr;
}

// ---- layout ---------------------------------------------------------------------------------------

void TMultiViewMain::PlacePane(TMultiViewChild* pane, int x, int y, int w, int h) {
    if (!pane->HandleAllocated()) return;
    // Sizes are clamped because a place narrower than five pixels would give a negative one: 3 - 5
    // becomes 0.
    SetWindowPos(pane->Handle(), nullptr, x, y, std::max(w, 0), std::max(h, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void TMultiViewMain::PlaceZoomed() {
    if (!zoomedPane) return;
    const RECT c = Client();
    PlacePane(zoomedPane, c.left + 2, c.top + 2, c.right - c.left - 4, c.bottom - c.top - 4);
    // UM_PANE_START is posted on every placement until the pane's started flag is set, so a pane
    // can receive it more than once.
    if (!zoomedPane->started) PostMessageA(zoomedPane->Handle(), UM_PANE_START, 0, 0);
}

// Moves the content of a surviving child into its parent. The parent keeps its own rectangle,
// split kind and share, so its place in the page does not change. The pane and the grandchildren
// must point to the parent afterwards, because the emptied child is destroyed on return.
void TMultiViewMain::Absorb(PaneNode& into, std::unique_ptr<PaneNode> from) {
    if (!from) return;
    into.leaf = from->leaf;
    into.pane = from->pane;
    if (into.pane) into.pane->node = &into;
    into.paneData = std::move(from->paneData);
    into.attr = from->attr;
    into.linked = from->linked;
    into.source = from->source;
    into.first = std::move(from->first);
    into.second = std::move(from->second);
    if (into.first) into.first->parent = &into;
    if (into.second) into.second->parent = &into;
    if (dragNode == from.get()) dragNode = nullptr;
}

// Computes the rectangle of n and of everything below it. With place set, windows are moved too,
// unless a pane is zoomed; with create set, empty children get a blank pane. An empty node passed
// in as n itself is not filled, only the children of n are, which is why a place opened by
// dragging stays empty until EndDrag lays out from above.
void TMultiViewMain::LayoutNode(PaneNode* n, bool place, bool create) {
    if (!n) return;
    PlaceNode(*n);
    if (place && !zoomedPane && n->pane) {
        TMultiViewChild* p = n->pane;
        PlacePane(p, n->rect.left + 2, n->rect.top + 2, n->rect.width - 5, n->rect.height - 5);
        if (!p->started) PostMessageA(p->Handle(), UM_PANE_START, 0, 0);
    }
    // The second child comes first; the share correction below depends on this order.
    PaneNode* kids[2] = {n->second.get(), n->first.get()};
    for (PaneNode* child : kids) {
        if (!child) continue;
        if (!create || child->pane || child->first || child->second) {
            LayoutNode(child, place, create);
            continue;
        }
        const bool across = child->splitKind == 1 || child->splitKind == 2;
        const int m = across ? 100 : 50;
        const int e = across ? n->rect.width : n->rect.height;
        const bool isFirst = n->first.get() == child;
        PaneNode* sibling = isFirst ? n->second.get() : n->first.get();
        // An empty place must be at least 100 pixels wide or 50 high, measured along the split.
        if (static_cast<int>(e * static_cast<double>(child->share)) < m) {
            if (e < 2 * m || !sibling) {
                // The parent cannot hold two minimum sizes, for example a width of 180 where 200
                // is needed, so the empty place is dropped and its sibling takes over the parent.
                // The return is required: the pointers in kids are stale from here on.
                std::unique_ptr<PaneNode> empty = std::move(isFirst ? n->first : n->second);
                std::unique_ptr<PaneNode> rest = std::move(isFirst ? n->second : n->first);
                if (dragNode == empty.get()) dragNode = nullptr;
                Absorb(*n, std::move(rest));
                empty.reset();
                LayoutNode(n, place, create);
                return;
            }
            // The place is raised to the minimum and the sibling gets the rest. With a parent
            // width of 400 and a share of 0.1 the place would have 40 pixels; it gets 100 / 400 =
            // 0.25 and the sibling 0.75.
            child->share = static_cast<float>(m) / static_cast<float>(e);
            sibling->share = 1.0f - child->share;
            // When the empty place is the first child, the second has already been laid out with
            // its old share and must be done again. In the other case the loop still reaches the
            // sibling.
            if (isFirst) LayoutNode(sibling, place, create);
        }
        auto* blank = new TMultiViewChild(this, nullptr, nullptr, child);
        child->pane = blank;
        child->leaf = true;
        LayoutNode(child, place, create);
        // Sends the start message when the layout call above did not, which is the case without
        // placing or while another pane is zoomed.
        if (!blank->started && !(place && !zoomedPane)) PostMessageA(blank->Handle(), UM_PANE_START, 0, 0);
    }
}

void TMultiViewMain::LayoutAll() {
    const RECT c = Client();
    // Rectangles are recomputed even while a pane is zoomed, so the tree is current when the zoom
    // ends; only the zoomed window itself is then placed.
    model_.root.rect = PaneRect{0, 0, c.right + 1, c.bottom + 1};
    if (model_.root.first) LayoutNode(model_.root.first.get(), true, true);
    if (model_.root.second) LayoutNode(model_.root.second.get(), true, true);
    if (zoomedPane) PlaceZoomed();
}

void TMultiViewMain::FormResize(vcl::TObject*) {
    LayoutAll();
    Invalidate();
}

// With factoryRules set, as ReplaceView uses it, a blank, exchange-information or unregistered
// kind becomes a quote board with default attributes. Without them, as in SplitPane, such a kind
// becomes a blank pane unless a maker is registered for it. A maker returning null ends in a blank
// pane either way.
TMultiViewChild* TMultiViewMain::MakeView(const ViewMakeArgs& args, int kind, bool factoryRules) {
    TMultiViewChild* v = nullptr;
    if (factoryRules) {
        if (kind != kViewBlank && kind != kViewExchangeInfo && IsViewKindRegistered(kind)) {
            v = Registry()[kind](args);
        } else if (IsViewKindRegistered(kViewBoard)) {
            ViewMakeArgs board = args;
            board.attr = nullptr;
            v = Registry()[kViewBoard](board);
        }
    } else if (kind != kViewBlank && IsViewKindRegistered(kind)) {
        v = Registry()[kind](args);
    }
    if (!v) v = new TMultiViewChild(this, args.paneData, args.history, args.node);
    return v;
}

// Divides the place of n, or fills an empty node with one full-size leaf. The existing pane
// becomes the first child, left or top, and the new one the second; direction 1 stacks them, other
// values put them side by side. An n without a pane must have no first child, as that slot is
// overwritten.
TMultiViewChild* TMultiViewMain::SplitPane(PaneNode* n, const VIEW_ATTR_15& attr, int direction, float share) {
    if (!n) return nullptr;
    // A maker gets a writable pointer and may change the record, so it works on a copy and the
    // caller's stays as it was.
    VIEW_ATTR_15 a = attr;
    ViewMakeArgs args;
    args.page = this;
    args.attr = &a;
    args.newsMode = 1;
    if (n->pane) {
        auto N = std::make_unique<PaneNode>();
        auto O = std::make_unique<PaneNode>();
        N->parent = O->parent = n;
        N->leaf = O->leaf = true;
        N->share = share;
        O->share = 1.0f - share;
        if (direction == 1) {
            N->splitKind = 4;
            N->rect.width = n->rect.width;
            N->rect.height = Round(static_cast<double>(share) * n->rect.height);
            N->rect.left = n->rect.left;
            N->rect.top = n->rect.top + n->rect.height - N->rect.height;
            O->splitKind = 3;
            O->rect.width = n->rect.width;
            // The old pane takes what the rounded new one leaves, so the two fill the place
            // exactly: height 301 with share 0.5 gives 151 for the new pane and 150 for the old.
            O->rect.height = n->rect.height - N->rect.height;
        } else {
            N->splitKind = 2;
            N->rect.width = Round(static_cast<double>(share) * n->rect.width);
            N->rect.height = n->rect.height;
            N->rect.left = n->rect.left + n->rect.width - N->rect.width;
            N->rect.top = n->rect.top;
            O->splitKind = 1;
            O->rect.width = n->rect.width - N->rect.width;
            O->rect.height = n->rect.height;
        }
        O->rect.left = n->rect.left;
        O->rect.top = n->rect.top;
        O->pane = n->pane;
        O->pane->node = O.get();
        O->paneData = std::move(n->paneData);
        O->attr = n->attr;
        O->linked = n->linked;
        O->source = n->source;
        n->pane = nullptr;
        n->leaf = false;
        n->source = nullptr;
        PaneNode* newNode = N.get();
        n->first = std::move(O);
        n->second = std::move(N);
        // The new leaf is already linked into the tree, with parent and rectangle, when the view
        // is constructed with it.
        args.node = newNode;
        TMultiViewChild* v = MakeView(args, a.kind, false);
        newNode->pane = v;
        Invalidate();
        return v;
    }
    auto O = std::make_unique<PaneNode>();
    O->parent = n;
    O->leaf = true;
    O->splitKind = 1;
    O->share = 1.0f;
    O->rect = n->rect;
    PaneNode* place = O.get();
    n->first = std::move(O);
    args.node = place;
    TMultiViewChild* v = MakeView(args, a.kind, false);
    place->pane = v;
    return v;
}

void TMultiViewMain::OnSplit(TMultiViewChild* pane, int direction) {
    if (zoomedPane || !pane->node) return;
    EndDrag(true);
    // Read only after EndDrag, whose layout may have merged nodes and moved the pane to another
    // one.
    PaneNode* n = pane->node;
    // The limits are twice the minimum size, so each half keeps at least 50 pixels of height or
    // 100 of width.
    const bool small = direction == 1 ? n->rect.height < 100 : n->rect.width < 200;
    if (small) {
        MessageBoxA(nullptr, kTooSmallText, "提示", MB_TOPMOST | MB_ICONERROR);
        return;
    }
    VIEW_ATTR_15 a;
    a.kind = 0;
    SplitPane(n, a, direction, 0.5f);
    pane->MakeActive();
    LayoutNode(n, true, true);
}

void TMultiViewMain::ClosePane(TMultiViewChild* pane) {
    PaneNode* N = pane ? pane->node : nullptr;
    if (!N) return;
    PaneNode* R = N->parent;
    // The only pane of a page cannot be closed: its parent is the root, which then has no second
    // child.
    if (!R || (R == &model_.root && !model_.root.second)) return;
    EndDrag(true);
    // Another pane is made active while this one still exists, so the page does not pass through a
    // state without an active pane.
    if (pane == activePane && panes.GetSize() > 1) (panes[0] == pane ? panes[1] : panes[0])->MakeActive();
    const bool first = R->first.get() == N;
    // Both children are detached before Absorb overwrites the parent's two slots; otherwise
    // assigning them would destroy nodes still in use.
    std::unique_ptr<PaneNode> own = std::move(first ? R->first : R->second);
    std::unique_ptr<PaneNode> sibling = std::move(first ? R->second : R->first);
    Absorb(*R, std::move(sibling));
    own->pane = nullptr;
    FreePlace(pane);
    own.reset();
    LayoutNode(R, true, true);
    Invalidate();
}

void TMultiViewMain::ShowPanes(PaneNode* n, bool show) {
    // Works only while zoomedPane is set, because that is the pane to leave alone. ZoomPane
    // therefore sets it before hiding the others and clears it after showing them again.
    if (!zoomedPane || !n) return;
    if (n->pane && n->pane != zoomedPane && n->pane->HandleAllocated())
        ShowWindow(n->pane->Handle(), show ? SW_SHOWNA : SW_HIDE);
    ShowPanes(n->first.get(), show);
    ShowPanes(n->second.get(), show);
}

// Switching straight from one zoomed pane to another first resets the flag and strip cell of the
// old one. ShowPanes then hides it like the rest, and PlaceZoomed shows the new pane even if the
// earlier zoom had hidden it. Restoring a pane that is not the zoomed one does nothing.
void TMultiViewMain::ZoomPane(TMultiViewChild* p, bool zoom) {
    if (zoom) {
        if (zoomedPane == p) return;
        if (TMultiViewChild* z = zoomedPane) {
            z->zoomed = 0;
            if (z->commandStrip) z->commandStrip->ReplaceCell(2, 1);
        }
        zoomedPane = p;
        if (p->commandStrip) p->commandStrip->ReplaceCell(1, 2);
        p->zoomed = 1;
        ShowPanes(&model_.root, false);
        PlaceZoomed();
        if (activePane != p) p->MakeActive();
    } else {
        if (zoomedPane != p) return;
        if (p->commandStrip) p->commandStrip->ReplaceCell(2, 1);
        p->zoomed = 0;
        ShowPanes(&model_.root, true);
        zoomedPane = nullptr;
        // Must follow the clearing of zoomedPane, since LayoutNode does not move windows while it
        // is set.
        LayoutAll();
    }
    Invalidate();
}

// ---- active pane and frames -------------------------------------------------------------------------

void TMultiViewMain::FramePane(HDC dc, const PaneNode& n, bool isActive, int kind) {
    // FrameRect excludes the right and bottom edge, so a place at 0 with width 801 has its outer
    // ring at 0 and 799 and its inner ring at 1 and 798, just outside the pane window.
    RECT r{n.rect.left, n.rect.top, n.rect.left + n.rect.width - 1, n.rect.top + n.rect.height - 1};
    if (isActive) {
        FrameColor(dc, r, activeBorderColor);
        InflateRect(&r, -1, -1);
        FrameColor(dc, r, activeBorderColor);
        return;
    }
    FrameColor(dc, r, borderColor);
    InflateRect(&r, -1, -1);
    // Except for a quote board the inner ring takes the page background colour and so disappears.
    // The mask keeps the 24 colour bits.
    FrameColor(dc, r, kind == kViewBoard ? innerBorderColor : (SystemColorTable[0] & 0xFFFFFF));
}

// The old pane is told and reframed before the new one takes over. Frames are drawn directly
// instead of through a repaint. Focus comes last, so a nested call for the same pane finds
// activePane already set and returns at the top.
void TMultiViewMain::SetActivePane(TMultiViewChild* p) {
    if (!p || activePane == p) return;
    HDC dc = GetDC(Handle());
    if (TMultiViewChild* a = activePane) {
        a->active = 0;
        a->PaneDeactivated();
        if (!zoomedPane && a->node) FramePane(dc, *a->node, false, a->viewAttr.kind);
    }
    activePane = p;
    p->active = 1;
    p->PaneActivated();
    if (zoomedPane) {
        RECT c = Client();
        FrameColor(dc, c, activeBorderColor);
        InflateRect(&c, -1, -1);
        FrameColor(dc, c, activeBorderColor);
    } else if (p->node) {
        FramePane(dc, *p->node, true, p->viewAttr.kind);
    }
    ReleaseDC(Handle(), dc);
    if (p->HandleAllocated()) {
        ShowWindow(p->Handle(), SW_SHOWNA);
        win::SetFocus(p->Handle());
    }
}

void TMultiViewMain::DrawFrames(HDC dc) {
    std::vector<PaneNode*> leaves;
    CollectLeaves(model_.root.first.get(), leaves);
    for (PaneNode* l : leaves)
        FramePane(dc, *l, l->pane && l->pane == activePane, l->pane ? l->pane->viewAttr.kind : 0);
}

void TMultiViewMain::FormPaint(vcl::TObject*) {
    HDC dc = Canvas()->Handle();
    RECT c = Client();
    HBRUSH back = CreateSolidBrush(SystemColorTable[0] & 0xFFFFFF);
    FillRect(dc, &c, back);
    DeleteObject(back);
    if (!zoomedPane) {
        DrawFrames(dc);
        return;
    }
    FrameColor(dc, c, activeBorderColor);
    InflateRect(&c, -1, -1);
    FrameColor(dc, c, activeBorderColor);
}

void TMultiViewMain::SetBorderColors(COLORREF border, COLORREF inner, COLORREF activeColor) {
    borderColor = border;
    innerBorderColor = inner;
    activeBorderColor = activeColor;
    if (HandleAllocated()) Invalidate();
}

// ---- border dragging -----------------------------------------------------------------------------

bool TMultiViewMain::HitTestBorder(int x, int y, PaneNode*& node, int& border) {
    // Walks the tree parent first, so on a shared edge the outermost node wins: the page's own
    // edge yields the root, and an edge between two subtrees yields a subtree, not a leaf inside
    // it. DragBorder relies on this. Borders are 1 left, 2 right, 3 top and 4 bottom, each two
    // pixels deep, and at a corner the vertical edge is chosen.
    std::vector<PaneNode*> stack{&model_.root};
    while (!stack.empty()) {
        PaneNode* n = stack.back();
        stack.pop_back();
        const PaneRect& r = n->rect;
        const bool inY = y >= r.top && y < r.top + r.height;
        const bool inX = x >= r.left && x < r.left + r.width;
        int b = 0;
        if (x >= r.left && x < r.left + 2 && inY) b = 1;
        else if (x >= r.left + r.width - 2 && x <= r.left + r.width - 1 && inY) b = 2;
        else if (y >= r.top && y < r.top + 2 && inX) b = 3;
        else if (y >= r.top + r.height - 2 && y <= r.top + r.height - 1 && inX) b = 4;
        if (b) {
            node = n;
            border = b;
            return true;
        }
        if (n->second) stack.push_back(n->second.get());
        if (n->first) stack.push_back(n->first.get());
    }
    return false;
}

// Counts how many minimum sizes add up in one direction: children split along it are summed,
// otherwise the larger count holds. One pane above two panes side by side counts 2 for the width,
// so at least 200 pixels, and 2 for the height, so at least 100.
int TMultiViewMain::CountPanesAlong(PaneNode* n, bool widths) {
    if (!n) return 0;
    if (!n->first && !n->second) return 1;
    const int a = CountPanesAlong(n->first.get(), widths);
    const int b = CountPanesAlong(n->second.get(), widths);
    const PaneNode* child = n->first ? n->first.get() : n->second.get();
    const bool along = widths ? (child->splitKind == 1 || child->splitKind == 2)
                              : (child->splitKind == 3 || child->splitKind == 4);
    return along ? a + b : std::max(a, b);
}

bool TMultiViewMain::CheckMinSize(int& size, PaneNode* n, bool widths) {
    // An empty place may be dragged to any size; LayoutNode decides at the end of the drag whether
    // it is enlarged or dropped.
    if (n->leaf && !n->pane) return true;
    const int minimum = (widths ? 100 : 50) * CountPanesAlong(n, widths);
    if (size < minimum) {
        size = minimum;
        return false;
    }
    return true;
}

void TMultiViewMain::DrawDragLine(int pos) {
    if (!TranspWnd || !dragNode) return;
    HWND w = TranspWnd->Handle();
    HDC dc = GetDC(w);
    // Drawing in XOR mode with a white pen inverts the pixels, so a second call with the same
    // position restores them. Each line must be drawn twice with the same dragBorder and the same
    // extent of dragNode, or a trace stays behind.
    SetROP2(dc, R2_XORPEN);
    HPEN pen = CreatePen(PS_SOLID, 1, 0xFFFFFF);
    HGDIOBJ old = SelectObject(dc, pen);
    const PaneRect& r = dragNode->rect;
    for (int k = -1; k <= 1; ++k) {
        if (dragBorder <= 2) {
            MoveToEx(dc, pos + k, r.top, nullptr);
            LineTo(dc, pos + k, r.top + r.height);
        } else {
            MoveToEx(dc, r.left, pos + k, nullptr);
            LineTo(dc, r.left + r.width, pos + k);
        }
    }
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(w, dc);
}

void TMultiViewMain::DragBorder(int x, int y) {
    PaneNode* n = dragNode;
    if (!n) return;
    // The coordinates are packed as 16-bit halves and must be sign-extended, because with the
    // mouse captured they can be negative outside the window.
    const int sx = static_cast<int16_t>(LOWORD(static_cast<uint32_t>(dragStart)));
    const int sy = static_cast<int16_t>(HIWORD(static_cast<uint32_t>(dragStart)));
    const bool vertical = dragBorder <= 2;
    int d = vertical ? x - sx : y - sy;
    if (d == 0) return;
    const int start = vertical ? sx : sy;
    if (n != &model_.root) {
        PaneNode* p = n->parent;
        if (!p || !p->first || !p->second) return;
        PaneNode* f = p->first.get();
        PaneNode* s = p->second.get();
        // Only the edge between two siblings can move: the left or top edge of the second or the
        // right or bottom edge of the first, and it must run in the direction of their split.
        const bool ok = (dragBorder == 1 || dragBorder == 3) ? n == s : n == f;
        const bool across = f->splitKind == 1 || f->splitKind == 2;
        if (!ok || across != vertical) return;
        const int fs = vertical ? f->rect.width : f->rect.height;
        const int ss = vertical ? s->rect.width : s->rect.height;
        const int ps = vertical ? p->rect.width : p->rect.height;
        if (ps <= 0) return;
        if (d > 0) {
            // Moving right or down shrinks the second child, so d is cut to what its minimum
            // allows. With 250 pixels and d = 200 it would keep 50; a single pane needs 100, so d
            // becomes 150. A child already below its minimum gives d = 0 rather than a move the
            // other way.
            int size = ss - d;
            CheckMinSize(size, s, vertical);
            d = std::max(0, ss - size);
        } else {
            int size = std::max(0, fs + d);
            CheckMinSize(size, f, vertical);
            d = std::min(0, size - fs);
        }
        if (d == 0) return;
        // With a parent of 400, a first child of 150 and d = 150, the shares become 300 / 400 =
        // 0.75 and 0.25.
        f->share = static_cast<float>(fs + d) / static_cast<float>(ps);
        s->share = 1.0f - f->share;
        // The old line is erased and the new one drawn around a layout that changes rectangles
        // only; the windows stay put until the button is released.
        DrawDragLine(start);
        LayoutNode(f, false, true);
        LayoutNode(s, false, true);
        DrawDragLine(start + d);
        // The start moves by the limited d, not to the mouse, so it keeps matching the line on
        // screen and the next erase hits it.
        dragStart = vertical ? static_cast<int32_t>(MAKELONG(sx + d, sy)) : static_cast<int32_t>(MAKELONG(sx, sy + d));
        return;
    }
    if (zoomedPane || !model_.root.first) return;
    const int b = dragBorder;
    const bool inward = ((b == 1 || b == 3) && d > 0) || ((b == 2 || b == 4) && d < 0);
    if (!inward) return;
    // Dragging a page edge inward opens a new place there. A new node R takes over the rectangle
    // of the whole old tree and gets two children: the empty place E on the dragged side and the
    // old tree opposite.
    std::unique_ptr<PaneNode> old = std::move(model_.root.first);
    auto R = std::make_unique<PaneNode>();
    R->parent = &model_.root;
    R->rect = old->rect;
    R->splitKind = 1;
    R->share = 1.0f;
    auto E = std::make_unique<PaneNode>();
    E->parent = R.get();
    E->leaf = true;
    // Border numbers and split kinds coincide, so border 1, left, gives a place of kind 1 at the
    // left.
    E->splitKind = b;
    E->rect = old->rect;
    old->parent = R.get();
    old->splitKind = b == 1 ? 2 : b == 2 ? 1 : b == 3 ? 4 : 3;
    const int size = vertical ? old->rect.width : old->rect.height;
    // The distance dragged becomes the share: 20 pixels of 400 give 0.05 for the new place and
    // leave 0.95 for the old tree.
    E->share = size > 0 ? static_cast<float>(std::abs(d)) / static_cast<float>(size) : 0.0f;
    old->share = 1.0f - E->share;
    PaneNode* e = E.get();
    // The new place goes first on the left or top, which keeps the first child on the left or top
    // as CollectLeaves and DragBorder expect.
    if (b == 1 || b == 3) {
        R->first = std::move(E);
        R->second = std::move(old);
    } else {
        R->first = std::move(old);
        R->second = std::move(E);
    }
    PaneNode* r = R.get();
    model_.root.first = std::move(R);
    // Erased while dragNode and dragBorder still describe the line as it was drawn.
    DrawDragLine(start);
    dragNode = e;
    // The drag continues on the inner edge of the new place, the one it shares with the old tree,
    // so further moves take the sibling branch above.
    dragBorder = b == 1 ? 2 : b == 2 ? 1 : b == 3 ? 4 : 3;
    LayoutNode(r, false, false);
    DrawDragLine(vertical ? x : y);
    dragStart = static_cast<int32_t>(MAKELONG(x, y));
}

// ---- the view factory and pane navigation ------------------------------------------------------------

TMultiViewChild* TMultiViewMain::ReplaceView(TMultiViewChild* pane, VIEW_ATTR_15& attr, int save, int newsMode,
                                             int activate) {
    // HasPane comes first because the pane may be gone already, and pane->node must not be read
    // then.
    if (!HasPane(pane) || !pane->node) return nullptr;
    return ReplaceView(pane->node, attr, save, newsMode, activate);
}

// Puts a new view of the record's kind in the place of n and returns it; the old pane is deleted,
// so callers must not use it afterwards. The record A is written to as well: its paging fields
// come back as zero.
TMultiViewChild* TMultiViewMain::ReplaceView(PaneNode* n, VIEW_ATTR_15& A, int save, int newsMode, int activate) {
    TMultiViewChild* P = n ? n->pane : nullptr;
    if (!P) return nullptr;
    if (save) StorePaneData(P);
    PagingList* list = nullptr;
    if (IsPagingKind(A.kind)) {
        list = PagingListFromHandle(A.paging.pagingList);
        // Counts the new view as a holder before it is built, since a chart or F10 view takes the
        // list over without counting itself.
        if (list) TakePagingList(list);
    }
    // Records whether the view was reached from the quote board: an active quote board sets the
    // flag, an option board clears it, and another active view passes its own on. Board records
    // are left alone.
    if (activePane && A.kind != kViewBoard && A.kind != kViewOptionBoard) {
        A.LoadProperty();
        const int activeKind = activePane->viewAttr.kind;
        if (activeKind == kViewBoard) A.property |= ViewProperty::kFromQuoteBoard;
        else if (activeKind == kViewOptionBoard) A.property &= ~ViewProperty::kFromQuoteBoard;
        else A.property = (A.property & ~ViewProperty::kFromQuoteBoard) |
                          (activePane->viewAttr.property & ViewProperty::kFromQuoteBoard);
        A.SaveProperty();
    }
    ViewMakeArgs args;
    args.page = this;
    args.attr = &A;
    args.paneData = P->paneData;
    args.history = P->history;
    args.node = n;
    args.newsMode = newsMode;
    TMultiViewChild* V = MakeView(args, A.kind, true);
    // A view that did not take the list it was handed leaves it in the record: the holder
    // counted for it goes again.
    if (list && A.paging.pagingList != 0) ReleasePagingList(list);
    A.paging.pagingList = 0;
    A.paging.pagingIndex = 0;
    V->linked = P->linked;
    V->requestTag = P->requestTag;
    // The new view must be in the node before it is activated and laid out, because LayoutNode
    // places whatever pane the node holds.
    n->pane = V;
    V->node = n;
    if (P == activePane) V->MakeActive();
    if (P->zoomed) {
        P->zoomed = 0;
        V->zoomed = 1;
        zoomedPane = V;
        if (V->commandStrip) V->commandStrip->ReplaceCell(1, 2);
        LayoutAll();
    } else {
        LayoutNode(n, true, true);
    }
    if (P->HandleAllocated()) SendMessageA(P->Handle(), WM_CLOSE, 0, 0);
    EArray<VIEW_ATTR_15>* h = V->history;
    const int pk = P->viewAttr.kind;
    // Keeps one history entry per kind by dropping the newest older one of the kind being left;
    // for trend views bit 8 must match too. Leaving the K-line with board, K-line, trend in the
    // history gives board, trend, K-line. For a board the first entry is spared, so the bottom of
    // the history stays.
    const int oldest = IsBoard(pk) ? 1 : 0;
    for (int i = h->GetSize() - 1; i >= oldest; --i) {
        const VIEW_ATTR_15& e = (*h)[i];
        if (e.kind != pk) continue;
        if (pk == kViewTrend && (e.viewFlags & 8) != (P->viewAttr.viewFlags & 8)) continue;
        h->RemoveAt(i, 1);
        break;
    }
    // At 20 entries the five oldest go, so the list then grows again from 15.
    if (h->GetSize() >= 20) h->RemoveAt(0, 5);
    // The list handle is wiped in the copy because a history entry does not count as a holder and
    // the list may be gone when the entry is used again.
    VIEW_ATTR_15 retired = P->viewAttr;
    if (IsPagingKind(pk)) {
        retired.paging.pagingList = 0;
        retired.paging.pagingIndex = 0;
    }
    h->Add(retired);
    // The new view goes on using this history, so the old pane must let go of it before it is
    // deleted.
    P->history = nullptr;
    delete P;
    if (activate)
        if (PageMainWindow* main = GetPageMainWindow()) main->ActivateMainWindow();
    std::memcpy(V->viewAttr.webUrl, A.webUrl, sizeof A.webUrl);
    return V;
}

// Turns a show message into a replacement of v0. A view that already has the wanted kind is kept;
// only a trend view may switch in place between minute trend and tick chart, told apart by bit 8
// of viewFlags. No target means nothing to do.
void TMultiViewMain::ViewSwitch(UINT msg, WPARAM wParam, TMultiViewChild* v0) {
    const int k0 = v0->viewAttr.kind;
    const bool tick = (v0->viewAttr.viewFlags & 8) != 0;
    int target = 0;
    int newsMode = 1;
    std::string url;
    bool haveUrl = false;
    switch (msg) {
    case UM_SHOW_BOARD:
        if (k0 != kViewBoard) target = kViewBoard;
        break;
    case UM_SHOW_TICK:
        if (k0 != kViewTrend) target = kViewTrend;
        else if (!tick) v0->SwitchTrendMode();
        break;
    case UM_SHOW_TREND:
        if (k0 != kViewTrend) target = kViewTrend;
        else if (tick) v0->SwitchTrendMode();
        break;
    case UM_SHOW_KLINE:
        if (k0 != kViewKLine) target = kViewKLine;
        break;
    case UM_SHOW_F10:
        if (k0 != kViewF10) target = kViewF10;
        break;
    case UM_SHOW_NEWS:
        if (k0 != kViewNews) target = kViewNews;
        break;
    case UM_SHOW_OPTION_BOARD:
        if (k0 != kViewOptionBoard) target = kViewOptionBoard;
        break;
    case UM_SHOW_WEB: {
        if (k0 == kViewNews) break;
        if (ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Option", "EnableCreateWebPage", 0) != 1) break;
        if (g_webDialogOpen) break;
        g_webDialogOpen = true;
        ModalDialogOpen = 1;
        std::string typed;
        const bool ok = g_webDialog ? g_webDialog(typed) : false;
        ModalDialogOpen = 0;
        g_webDialogOpen = false;
        // The dialog ran a loop of its own: the pane may be gone or replaced by now.
        if (!HasPane(v0)) return;
        if (ok) {
            // The address is cut to at most 127 bytes on a character boundary. The pane being left
            // gets it too, with the field zeroed first so that no tail of a longer address
            // remains. If the dialog is cancelled, the news view is still opened, with newsMode 1.
            typed.resize(GbkCutLength(typed, 127));
            url = typed;
            haveUrl = true;
            newsMode = 0;
            std::memset(v0->viewAttr.webUrl, 0, sizeof v0->viewAttr.webUrl);
            std::memcpy(v0->viewAttr.webUrl, url.data(), url.size());
        }
        target = kViewNews;
        break;
    }
    default:
        break;
    }
    if (!target) return;
    // The chart and F10 views need a contract with a name record; without one the request is
    // dropped.
    if (msg >= UM_SHOW_TICK && msg <= UM_SHOW_F10 && !GetNameRecord(v0->viewAttr.contract.ToStk())) return;
    VIEW_ATTR_15 A;
    bool found = false;
    // The newest history entry of the target kind brings back the settings used last, and defaults
    // serve when there is none. Contract and block then come from the pane being left, unless it
    // is blank and has none to offer.
    EArray<VIEW_ATTR_15>* h = v0->history;
    for (int i = h ? h->GetSize() - 1 : -1; i >= 0; --i)
        if ((*h)[i].kind == target) {
            A = (*h)[i];
            found = true;
            break;
        }
    if (!found) FillDefaultViewAttr(target, A);
    if (k0 != kViewBlank) {
        A.contract = v0->viewAttr.contract;
        A.currentBlock = v0->viewAttr.currentBlock;
    }
    if (haveUrl) {
        std::memset(A.webUrl, 0, sizeof A.webUrl);
        std::memcpy(A.webUrl, url.data(), url.size());
    }
    uint32_t built = 0;
    // The handle in a remembered record is discarded. Between chart and F10 views the current list
    // is passed on; from a board a new list is built from its rows in display order, with the
    // current row as index.
    if (IsPagingKind(target)) {
        A.paging.pagingList = 0;
        A.paging.pagingIndex = 0;
        if (IsPagingKind(k0)) {
            if (v0->paging) {
                A.paging.pagingList = PagingListHandle(v0->paging);
                A.paging.pagingIndex = v0->pagingIndex;
            }
        } else if (IsBoard(k0)) {
            std::vector<STKPTR> rows;
            int32_t index = 0;
            if (v0->PagingContracts(rows, index) && !rows.empty()) {
                if (PagingList* l = NewPagingList(rows.data(), static_cast<int>(rows.size()))) {
                    built = PagingListHandle(l);
                    A.paging.pagingList = built;
                    A.paging.pagingIndex = index;
                }
            }
        }
    }
    TMultiViewChild* V = ReplaceView(v0->node, A, 1, newsMode, 1);
    // A list built above that no view has taken has no holder and is released here. It is looked
    // up by handle again because it may already be gone.
    if (built)
        if (PagingList* l = PagingListFromHandle(built))
            if (l->holders < 1) ReleasePagingList(l);
    if (!V) return;
    if (V->viewAttr.kind != kViewTrend) {
        return;
    }
    V->viewAttr.viewFlags &= ~0x10;
    // The record from the history may be in the other trend mode. The message is then posted again
    // for the new view, which is now of the trend kind and so only switches its mode. The posted
    // copy has wParam 0, so the day is shown only once.
    const bool vTick = (V->viewAttr.viewFlags & 8) != 0;
    if ((msg == UM_SHOW_TREND && vTick) || (msg == UM_SHOW_TICK && !vTick))
        PostMessageA(Handle(), msg, 0, reinterpret_cast<LPARAM>(V));
    if (msg == UM_SHOW_TREND && wParam != 0) V->ShowHistoryDate(static_cast<uint32_t>(wParam));
}

// Returns to the previous view and yields the pane now in the place, which is p0 itself when
// nothing changed. Without history it goes to the quote board, and a board stays where it is.
TMultiViewChild* TMultiViewMain::GoBack(TMultiViewChild* p0) {
    if (!HasPane(p0) || !p0->node) return p0;
    EArray<VIEW_ATTR_15>* h = p0->history;
    const int k0 = p0->viewAttr.kind;
    if (!h || h->GetSize() == 0) {
        if (IsBoard(k0)) return p0;
        VIEW_ATTR_15 a;
        FillDefaultViewAttr(kViewBoard, a);
        a.contract = p0->viewAttr.contract;
        a.currentBlock = p0->viewAttr.currentBlock;
        TMultiViewChild* v = ReplaceView(p0->node, a, 1, 1, 1);
        // Takes off the entry that ReplaceView has just added for the view being left, so the next
        // step back does not return to it.
        if (v && v->history) v->history->RemoveTail(1);
        return v;
    }
    VIEW_ATTR_15 e = h->GetTail();
    if (h->GetSize() == 1 && e.kind == k0) return p0;
    if (e.kind == kViewBlank && IsBoard(k0)) {
        h->RemoveTail(1);
        return p0;
    }
    // A quote board of the same market moves to the contract just viewed and to its block; for
    // another market it reopens on its own remembered contract.
    if (e.kind == kViewBoard && e.contract.marketIndex == p0->viewAttr.contract.marketIndex) {
        e.contract = p0->viewAttr.contract;
        e.currentBlock = FindBlockIdOfContract(p0->viewAttr.contract.ToStk());
    } else if (e.kind == kViewOptionBoard) {
        e.contract = p0->viewAttr.contract;
    }
    if (IsPagingKind(e.kind)) {
        e.paging.pagingList = 0;
        e.paging.pagingIndex = 0;
        if (IsPagingKind(k0) && p0->paging) {
            e.paging.pagingList = PagingListHandle(p0->paging);
            e.paging.pagingIndex = p0->pagingIndex;
        }
    }
    TMultiViewChild* v = ReplaceView(p0->node, e, 1, 1, 1);
    if (!v || !v->history) return v;
    // ReplaceView has appended the view being left, so normally that entry and the one just
    // reopened are removed: board, K-line, trend becomes board. With one or two entries and a
    // board at the bottom, only the board stays, so there is still something to return to.
    const int c = v->history->GetSize();
    if ((c == 1 || c == 2) && IsBoard((*v->history)[0].kind)) v->history->RemoveTail(c - 1);
    else v->history->RemoveTail(2);
    return v;
}

TMultiViewChild* TMultiViewMain::FindViewByKind(int kind, int any) {
    // The active pane is preferred over earlier ones in the list. Unless any is set, only linked
    // panes count.
    if (activePane && activePane->viewAttr.kind == kind && (any || activePane->linked)) return activePane;
    for (int i = 0; i < panes.GetSize(); ++i) {
        TMultiViewChild* p = panes[i];
        if (p->viewAttr.kind == kind && (any || p->linked)) return p;
    }
    return nullptr;
}

int32_t TMultiViewMain::PushContract(VIEW_ATTR_15& A, int zoomTarget) {
    int32_t result = 0;
    bool zoomPosted = false;
    // Only a chart or F10 record carries a list; a board's record holds tab ids there.
    PagingList* list = IsPagingKind(A.kind) ? PagingListFromHandle(A.paging.pagingList) : nullptr;
    // The targets are collected first and checked again before use, because an update can change
    // the pane list.
    std::vector<TMultiViewChild*> targets;
    for (int i = 0; i < panes.GetSize(); ++i) {
        TMultiViewChild* p = panes[i];
        if (IsPagingKind(p->viewAttr.kind) && p->linked) targets.push_back(p);
    }
    for (TMultiViewChild* p : targets) {
        if (!HasPane(p)) continue;
        // Each pane gets its own copy and its own holder count, since taking the list zeroes the
        // paging fields of the record; with a shared record the second pane would find no list.
        VIEW_ATTR_15 carrier = A;
        if (list) TakePagingList(list);
        p->UpdateQuote(1, A.contract.ToStk(), A.currentBlock, reinterpret_cast<intptr_t>(&carrier));
        // A view that did not take the list leaves it in its copy.
        if (list && carrier.paging.pagingList != 0) ReleasePagingList(list);
        if (zoomTarget && !zoomPosted && p != zoomedPane) {
            PostMessageA(Handle(), UM_ZOOM_PANE, 0, reinterpret_cast<LPARAM>(p));
            zoomPosted = true;
        }
        // The result reflects the last pane served: 0 for F10 or when no linked pane exists, 1 for
        // a trend or K-line view.
        result = p->viewAttr.kind == kViewF10 ? 0 : 1;
    }
    return result;
}

// ---- the window procedure ---------------------------------------------------------------------------

void TMultiViewMain::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
    case WM_ERASEBKGND:
        // Reports the background as erased; FormPaint fills it, which avoids a flash between the
        // two.
        m.Result = 1;
        return;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are used by Windows itself and must be masked off
        // before comparing.
        if ((m.WParam & 0xFFF0) == SC_MINIMIZE || (m.WParam & 0xFFF0) == SC_RESTORE) return;
        break;
    case WM_KEYDOWN:
        if (activePane && activePane->HandleAllocated())
            PostMessageA(activePane->Handle(), WM_KEYDOWN, m.WParam, m.LParam);
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        const int x = GET_X_LPARAM(m.LParam);
        const int y = GET_Y_LPARAM(m.LParam);
        if (m.Msg == WM_MOUSEMOVE) {
            if (zoomedPane) {
                SetCursor(vcl::crDefault);
            } else if (dragging && m.WParam == MK_LBUTTON) {
                DragBorder(x, y);
            } else {
                PaneNode* n = nullptr;
                int b = 0;
                const vcl::TCursor c = HitTestBorder(x, y, n, b) ? (b <= 2 ? vcl::crHSplit : vcl::crVSplit)
                                                                  : vcl::crDefault;
                if (Cursor() != c) SetCursor(c);
            }
        } else if (m.Msg == WM_LBUTTONDOWN) {
            PaneNode* n = nullptr;
            int b = 0;
            if (!zoomedPane && !dragging && HitTestBorder(x, y, n, b)) {
                dragNode = n;
                dragBorder = b;
                dragStart = static_cast<int32_t>(MAKELONG(x, y));
                if (TranspWnd) {
                    RECT c = Client();
                    // The client corners are mapped into the overlay's parent so that it covers
                    // the page exactly and line positions in page coordinates fit it. It must be
                    // shown before the first line is drawn, as the line goes onto the overlay.
                    POINT pts[2] = {{c.left, c.top}, {c.right, c.bottom}};
                    MapWindowPoints(Handle(), GetParent(TranspWnd->Handle()), pts, 2);
                    SetWindowPos(TranspWnd->Handle(), HWND_TOP, pts[0].x, pts[0].y, pts[1].x - pts[0].x,
                                 pts[1].y - pts[0].y,
                                 SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOOWNERZORDER | SWP_SHOWWINDOW);
                }
                DrawDragLine(b <= 2 ? x : y);
                dragging = 1;
                // With the mouse captured the button release arrives here even outside the window,
                // so the drag is always able to end.
                SetCapture(Handle());
            }
        } else if (dragging) {
            EndDrag(true);
        }
        break;
    }
    case UM_ZOOM_PANE:
    case UM_RESTORE_PANE:
        if (TMultiViewChild* p = PaneOf(m)) {
            ZoomPane(p, m.Msg == UM_ZOOM_PANE);
            if (HWND main = MainWindowHandle()) PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
        }
        return;
    case UM_SPLIT_TOP_BOTTOM:
    case UM_SPLIT_LEFT_RIGHT:
        if (TMultiViewChild* p = PaneOf(m)) OnSplit(p, m.Msg == UM_SPLIT_TOP_BOTTOM ? 1 : 2);
        return;
    case UM_CLOSE_PANE:
        if (TMultiViewChild* p = PaneOf(m))
            if (!zoomedPane) ClosePane(p);
        return;
    case UM_SHOW_BOARD:
    case UM_SHOW_TICK:
    case UM_SHOW_TREND:
    case UM_SHOW_KLINE:
    case UM_SHOW_F10:
    case UM_SHOW_NEWS:
    case UM_SHOW_WEB:
    case UM_SHOW_OPTION_BOARD:
        if (TMultiViewChild* p = PaneOf(m)) ViewSwitch(m.Msg, m.WParam, p);
        return;
    case UM_VIEW_BACK:
        if (TMultiViewChild* p = PaneOf(m)) GoBack(p);
        return;
    case UM_PANE_LEFT_KEY:
    case UM_PANE_RIGHT_KEY:
        if (TMultiViewChild* p = PaneOf(m)) {
            // A K-line view and a tick chart get the left or right key as it is; a minute trend
            // gets down for left and up for right.
            const bool left = m.Msg == UM_PANE_LEFT_KEY;
            if (p->viewAttr.kind == kViewKLine) {
                p->ShiftKeyDown(left ? VK_LEFT : VK_RIGHT);
            } else if (p->viewAttr.kind == kViewTrend) {
                if (p->viewAttr.viewFlags & 8) p->ShiftKeyDown(left ? VK_LEFT : VK_RIGHT);
                else p->ShiftKeyDown(left ? VK_DOWN : VK_UP);
            }
        }
        return;
    default:
        break;
    }
    vcl::TForm::WndProc(m);
}
