// The page host: the main window's work area holds one page, an MDI child form that divides
// its client area into panes with a binary split tree. The page creates, places, splits,
// zooms and closes panes, keeps the active pane and draws the pane frames, lets the user drag
// the borders between panes, and receives the pane commands as window messages. It opens and
// saves its page file through PageModel and makes and replaces the views of its panes through
// the view factory (a registry by view kind that the views fill). TTranspWnd is the overlay
// that carries the XOR splitter line while a border is dragged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "public/earray.h"
#include "vcl/forms.h"
#include "views/mvchild.h"
#include "views/pagefile.h"

// ---- the view factory's registry ------------------------------------------------------------

// What a view constructor takes: the page, the attributes (none: the view's defaults), the
// place's pane data and history (none: a new place) and the node; the news view its mode.
struct ViewMakeArgs {
    TMultiViewMain* page = nullptr;
    VIEW_ATTR_15* attr = nullptr;
    MVCDATA_17* paneData = nullptr;
    EArray<VIEW_ATTR_15>* history = nullptr;
    PaneNode* node = nullptr;
    int newsMode = 1;
};
using ViewMaker = std::function<TMultiViewChild*(const ViewMakeArgs&)>;
// The view of a kind (0x1001 TRendForm, 0x1002 TTechForm, 0x2000 TInteSort, 0x2001 TReport,
// 0x2003 TMsgForm, 0x2004 TTextForm, 0x2006 TReportTStl); an empty maker removes it.
void RegisterViewKind(int kind, ViewMaker maker);
bool IsViewKindRegistered(int kind);
void ClearViewKinds();

// The web-address dialog (TTSetNewsUrlForm): true with the typed address on OK. Runs modally.
using WebAddressDialog = std::function<bool(std::string& url)>;
void SetWebAddressDialog(WebAddressDialog dialog);

// The page the main window shows now (the page constructed last and not yet destroyed); null
// when none. Server replies addressed to a pane reach it only through this page.
TMultiViewMain* CurrentViewPage();

// ---- the overlay ------------------------------------------------------------------------------

// A child window of the main window that never paints (its class has no background brush and
// it answers WM_ERASEBKGND with 1), so that it shows what lies under it.
class TTranspWnd : public vcl::TForm {
public:
    explicit TTranspWnd(win::HWND mainWindow);
    ~TTranspWnd() override;
    const char* ClassName() const override { return "TTranspWnd"; }
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void WndProc(vcl::TMessage& Message) override;
};
// The one overlay shared by all pages (made by the first page).
extern TTranspWnd* TranspWnd;

// ---- the page -----------------------------------------------------------------------------------

class TMultiViewMain : public vcl::TForm {
public:
    // Page type 0: from its page file (or the last page), 1: a blank page with one blank pane,
    // 2: the default page ..\CFG\Default.ppg.
    TMultiViewMain(vcl::TComponent* owner, int pageType, const char* path);
    ~TMultiViewMain() override;
    const char* ClassName() const override { return "TMultiViewMain"; }

    void FormCreate(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void FormPaint(vcl::TObject* Sender);
    void FormResize(vcl::TObject* Sender);

    void OpenPage(const char* path, int type);
    void FreeTree(PaneNode* node);
    void LayoutNode(PaneNode* node, bool place, bool create);
    void LayoutAll();
    TMultiViewChild* SplitPane(PaneNode* node, const VIEW_ATTR_15& attr, int direction, float share);
    void ClosePane(TMultiViewChild* pane);
    void ZoomPane(TMultiViewChild* pane, bool zoom);
    void SetActivePane(TMultiViewChild* pane);
    void ShowPanes(PaneNode* node, bool show);
    void DrawFrames(win::HDC dc);
    // The skin loader: the three border colours, then the frames repainted.
    void SetBorderColors(win::COLORREF border, win::COLORREF inner, win::COLORREF active);

    // Page files.
    PageLoadResult LoadPageFile(const std::string& path);
    bool SavePage(int mode);
    void StorePaneData(TMultiViewChild* view);
    void SetPageListHooks(PageListHooks* hooks) { model_.pageList = hooks; }

    // The view factory and pane navigation.
    TMultiViewChild* ReplaceView(PaneNode* node, VIEW_ATTR_15& attr, int save, int newsMode, int activate);
    TMultiViewChild* ReplaceView(TMultiViewChild* pane, VIEW_ATTR_15& attr, int save, int newsMode, int activate);
    TMultiViewChild* GoBack(TMultiViewChild* pane);
    TMultiViewChild* FindViewByKind(int kind, int any);
    int32_t PushContract(VIEW_ATTR_15& attr, int zoomTarget);

    // Border dragging.
    bool HitTestBorder(int x, int y, PaneNode*& node, int& border);
    void DragBorder(int x, int y);
    bool CheckMinSize(int& size, PaneNode* node, bool widths);
    static int CountPanesAlong(PaneNode* node, bool widths);

    // True while the pane is one of the page's (a message's lParam is trusted only then).
    bool HasPane(const TMultiViewChild* pane) const;
    // The pane list: each pane adds itself when constructed and removes itself when destroyed.
    void AddPane(TMultiViewChild* pane);
    void RemovePane(TMultiViewChild* pane);
    void DropQueuedMessagesOf(const TMultiViewChild* pane);

    PaneNode& root() { return model_.root; }
    int32_t dragging = 0;
    int32_t pageType = 0;
    int32_t dragStart = 0;
    int32_t dragBorder = 0;
    PaneNode* dragNode = nullptr;
    EArray<TMultiViewChild*> panes{20};
    TMultiViewChild* activePane = nullptr;
    TMultiViewChild* zoomedPane = nullptr;
    std::string pagePath;
    // The title in the page file's header (empty for the built-in default page).
    std::string pageTitle;
    win::COLORREF borderColor = 0;
    win::COLORREF innerBorderColor = 0;
    win::COLORREF activeBorderColor = 0;

    // The split message's box text.
    static const char kTooSmallText[];

protected:
    void WndProc(vcl::TMessage& Message) override;
    void CreateParams(vcl::TCreateParams& Params) override;

private:
    TMultiViewChild* MakeView(const ViewMakeArgs& args, int kind, bool factoryRules);
    TMultiViewChild* PaneOf(vcl::TMessage& m) const;
    void ViewSwitch(win::UINT msg, win::WPARAM wParam, TMultiViewChild* v0);
    void OnSplit(TMultiViewChild* pane, int direction);
    void PlacePane(TMultiViewChild* pane, int x, int y, int w, int h);
    void PlaceZoomed();
    void FramePane(win::HDC dc, const PaneNode& node, bool isActive, int kind);
    void DrawDragLine(int pos);
    // Ends a running border drag as its release does (layout: the new layout is applied, an
    // area dragged in gets its pane or goes); before the tree changes under it or is freed.
    void EndDrag(bool layout);
    void ClearTree();
    void FreeSubtree(std::unique_ptr<PaneNode>& node);
    void FreePlace(TMultiViewChild* pane);
    void Absorb(PaneNode& into, std::unique_ptr<PaneNode> from);
    win::RECT Client();

    PageModel model_;
};
