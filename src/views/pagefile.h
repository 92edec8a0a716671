// Page files (.ppg): a page's binary split tree of panes with the view record and pane data of
// every leaf. The loader reads every version from 5 to 17; the writer always writes 17, whole
// and atomically.
//
// This is the headless half of the page form: the tree, the loader and the writer. The pane
// windows, the view factory, the page list and the save-as title dialog come with the page
// host and plug in through the hooks below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "views/pagerecords.h"
#include "views/viewattr.h"

class TMultiViewChild;

// What a view holds beyond its attributes, asked for by StorePaneData. Each view kind
// implements what it has; the defaults describe a view without such state.
class PaneDataSource {
public:
    virtual ~PaneDataSource() = default;
    // Quote board: the kept top row (becomes kindParam).
    virtual int32_t BoardTopRow(int32_t current) { return current; }
    // Chart views: the information window Panel1.
    virtual bool InfoPanelVisible() { return false; }
    // K-line: reference lines of pane i's indicator, the pane shares, the overlays and the
    // main pane's indicators in list order.
    virtual int RefLineCount(int /*pane*/) { return 0; }
    virtual RefLineRaw RefLine(int /*pane*/, int /*j*/) { return RefLineRaw{}; }
    virtual float PaneRatio(int /*i*/) { return 0.0f; }
    struct Overlay {
        STKPTR contract;
        bool hasIndicator = false;
        uint8_t byteSetting = 1;
        int32_t intSetting = 0;
    };
    virtual std::vector<Overlay> Overlays() { return {}; }
    virtual std::vector<std::string> MainPaneIndicators() { return {}; }
};

struct PaneRect {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

struct PaneNode {
    PaneNode* parent = nullptr;
    std::unique_ptr<PaneNode> first;
    std::unique_ptr<PaneNode> second;
    bool leaf = false;        // the node holds a pane (maybe an empty one)
    int32_t splitKind = 0;    // 1 left, 2 right, 3 top, 4 bottom; 0 no placement
    float share = 0.0f;
    PaneRect rect;

    // Leaves: the view's attributes and pane data (none for an empty pane of kind 0 or an
    // unknown kind), its link flag and the view's own state.
    VIEW_ATTR_15 attr{VIEW_ATTR_15::Zero{}};
    std::unique_ptr<MVCDATA_17> paneData;
    bool linked = false;
    PaneDataSource* source = nullptr;
    // The page host's pane window of the leaf (none in the headless model and for a moment
    // after a border was dragged in from the page's edge).
    TMultiViewChild* pane = nullptr;
};

// The page list of the page manager, the save-as dialog and the shell's page menu.
class PageListHooks {
public:
    virtual ~PageListHooks() = default;
    // The title chosen in the page manager (save as); false when it did not end with OK.
    virtual bool AskTitle(char title[64]) = 0;
    virtual int Count() = 0;
    // List position of the first entry whose title equals this one byte for byte; -1 if none.
    virtual int FindByTitle(const char* title) = 0;
    virtual std::string PathAt(int position) = 0;
    virtual void Append(const char* title, const std::string& path) = 0;
    // zqpage.idx and LP3.DAT; false when either could not be written.
    virtual bool SavePageIndex() = 0;
    virtual bool WriteLastPage(const std::string& path) = 0;
    // LoadPageList and BuildPageMenu with the saved page's position + 1 as the current page.
    virtual void ReloadAndBuildMenu(int currentPlusOne) = 0;
};

enum class PageLoadResult {
    Loaded,
    Missing,        // not opened: default layout
    BrokenMoved,    // failed its checks: moved to <name>.bad, default layout
    BrokenKept,     // failed its checks but lies outside the user folder and ..\cfg\: kept
    UnknownMagic,   // a version this program does not know: left untouched, default layout
    NoMemory,       // the body could not be allocated: kept, default layout
};

// The title field of a page file's header, terminated (cut after its last whole character);
// empty when the file has no whole header.
std::string PageFileTitle(const std::string& path);

class PageModel {
public:
    PageModel();
    ~PageModel();

    // The view factory: creates the view of a loaded or default leaf (it may set `source`).
    std::function<void(PaneNode&)> viewFactory;
    PageListHooks* pageList = nullptr;

    PageLoadResult LoadPageFile(const std::string& path);
    // Mode 0: in place, or save as for a page never saved; 1: save as; 2: in place or nothing.
    // True when a file was written.
    bool SavePage(int mode);

    // The whole file of the page under a title (64 bytes), version 17.
    std::string BuildPageBytes(const char title[64]);
    // Copies a view's state into its pane data (before writing, before a view is replaced).
    static void StorePaneData(PaneNode& leaf);

    // "Default", ..\Cfg\Default.ppg and the system pages ..\cfg\zqpage*: never written.
    static bool IsProtectedPath(const std::string& path);

    PaneNode* Top() { return root.first.get(); }
    std::vector<PaneNode*> Panes();
    PaneNode* activePane = nullptr;

    PaneNode root;            // holder node; its rectangle is the page's work area
    std::string pagePath;     // empty: never saved; "Default": the built-in layout

private:
    void BuildDefaultLayout();
    bool WriteFile(const std::string& path, const char title[64]);
};

// The version of a page file's magic ("zqpage05" .. "zqpage17"); 0 for any other.
int PageFileVersion(const char magic[8]);
// True when a page path lies directly in the user folder or in ..\cfg\ (any case): the only
// places where page files are moved aside or deleted.
bool InPageFolders(const std::string& path);
// A page file that failed its checks goes to <name>.bad (one generation), but only when it lies
// in the page folders; anything else is left where it is (false).
bool MoveBrokenPageAside(const std::string& path);

// The message of a full page list or of all 64 user page names taken.
extern const char kPageLimitText[];
extern const char kPageSaveFailedText[];
