// The pane base: every pane of a page is a form derived from TMultiViewChild (kind 0: a blank
// pane that invites the user to choose a view); every real view derives from TChildView. The
// base holds the pane's place in the split tree, its view attributes, pane data and back
// history, the link, active and zoomed flags, its command strip and the ten virtual
// operations through which the main window and the page reach every view. It also owns the
// shared view fonts.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "controls/shellstate.h"
#include "controls/skin.h"
#include "marketdata/market.h"
#include "public/earray.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "views/pagefile.h"
#include "views/pagemsgs.h"
#include "views/viewattr.h"
#include "win/gdi.h"

class TMultiViewMain;
class TMVCmdBox;

// ---- what the panes and pages ask of the main window ----------------------------------------

// The main window (TMFrame) installs itself here at start-up; with none installed the calls
// do nothing.
class PageMainWindow {
public:
    virtual ~PageMainWindow() = default;
    virtual win::HWND MainHandle() = 0;
    // Group 0 line tools and the analysis menu, 2 the period buttons, 3 the block menu.
    virtual void ShowToolGroup(int group, bool show) = 0;
    // The order entry takes the contract.
    virtual int32_t SetOrderContract(const STKPTR& contract, int flag, void* extra) = 0;
    // Releases the period buttons CycleReport, CycleTrend, CycleTick, Cycle1 to Cycle14 and
    // unchecks the period menu items.
    virtual void ReleasePeriodButtons() = 0;
    // The view's own cycle button pressed (报价, 走势图 or 闪电图) after the period buttons are
    // released and the period menu items unchecked as ReleasePeriodButtons does.
    enum class CycleButton { Report, Trend, Tick };
    virtual void PressCycleButton(CycleButton button) = 0;
    // MenuItem128 ("画线工具      Alt+F12") visible only for a K-line view; the line tool box
    // hidden for other views and, for a K-line view, shown when LineBtn is down.
    virtual void ShowLineTools(bool klineView) = 0;
    // The menu item "自动保存页面(&A)" is checked.
    virtual bool AutoSavePage() = 0;
    // Makes the main window the active window.
    virtual void ActivateMainWindow() = 0;
};
void SetPageMainWindow(PageMainWindow* main);
PageMainWindow* GetPageMainWindow();

// The same bytes under their older names.
inline uint8_t& KeyHookSuspended = HotKeysSuspended;
inline uint8_t& ModalDialogActive = ModalDialogOpen;
inline uint8_t& ModalDialogShowing = ModalDialogOpen;

// ---- shared view fonts ----------------------------------------------------------------------

extern win::HFONT ViewFont3;
extern win::HFONT ViewFont4;
extern win::HFONT ViewFont5;
// The bid/ask enlargement of ViewFont5; the same handle when the enlargement is off.
extern win::HFONT ViewFont5Zoomed;
inline win::HFONT& ViewTitleFont = ViewFont3;
inline win::HFONT& ViewTextFont = ViewFont4;
inline win::HFONT& ViewNumberFont = ViewFont5;
inline win::HFONT& ViewZoomFont = ViewFont5Zoomed;
// Rebuilds the four fonts from FONT03 to FONT05 and defui.ini [UI] BSZoom1.
void CreateViewFonts();

// The next pane's request tag: 1, then 16 more per pane constructed.
extern int32_t NextRequestTag;

// The blank pane's hint.
extern const char kBlankPaneHint[];

// ---- the chart commands and states the main window hands to a pane ------------------------

// A chart command of the main window; each names the view's own handler. `arg` is said per
// command (0 where none is named).
enum class PaneCommand : int32_t {
    None = 0,
    PanelCommand,        // OnPanelCommand: arg the command id (28-31 details and distribution,
                         // 77-80 indicator paging)
    SetPeriod,           // SetPeriod: arg the period code (3 and 12 ask for the number)
    InfoWindow,          // the info window (N5Click)
    Overlay,             // the overlay command (K-line N29Click, trend N13Click)
    Arbitrage,           // arbitrage analysis (N20Click)
    LineTools,           // the view's drawing-tools item (NLineClick); arg 1 check, 0 uncheck,
                         // -1 toggle
    AdjustForward,       // "前复权" (N25Click with that item)
    AdjustBackward,      // "后复权"
    AdjustNone,          // "不除权(&R)"
    IndicatorManager,    // the indicator manager (N30Click)
    Reverse,             // coordinate reversal (N37Click)
    ReverseSubCharts,    // the sub-chart reversal switch
    CoordinateRelative,  // overlay coordinates: relative
    CoordinateAbsolute,  // overlay coordinates: absolute
    ScaleValue,          // main-chart scale: values
    ScalePercent,        // main-chart scale: percent
    ScaleLog,            // main-chart scale: logarithmic
    ReferenceLines,      // the reference-line dialog
    RangeStatistics,     // range statistics
    IndicatorParams,     // indicator parameters
    SetIndicatorByName,  // SetIndicatorByName: arg a const char* name (16 bytes at most)
    AddToBlock,          // AddToBlock: arg the block id
    ReloadData,          // ReloadData ("数据刷新")
    DrawInfoPanel,       // repaint the side panel
    DeleteAllLines,      // every drawn line deleted
    Spiral,              // the spiral calendar: arg 1 on, 0 off
    HistoryRecall,       // trend history recall: arg the item's Tag (0 today, 1 to 9 the last 2 to 10
                         // days, 10 a chosen date)
    PriceVolumePage,     // the trend view's price-volume distribution ("价量分布      F2")
    DrawingTool,         // the drawing tool of that number pressed (arg), -1 released
    NewsHeadlines,       // a news view: back to the list of headlines (N8Click)
};

// A state the main window asks of a chart view (0 when the view does not know it).
enum class PaneQuery : int32_t {
    None = 0,
    DetailListExpanded,  // the detail list is expanded (the wheel leaves the chart alone)
    AdjustForwardOn,     // "前复权" checked
    AdjustBackwardOn,    // "后复权" checked
    HasOverlay,          // an overlay with at least one contract
    OverlayObjectEmpty,  // an overlay object without a contract
    RelativeCoordinates, // the overlay uses relative coordinates
    ReverseOn,           // the coordinate reversal is on
    ReverseSubChartsOn,  // the sub-chart reversal switch
    LineToolsOn,         // the view's drawing-tools item is checked
};

// ---- the pane base --------------------------------------------------------------------------

class TMultiViewChild : public vcl::TForm, public PaneDataSource {
public:
    // A blank pane of the page at node; pane data and history are its place's (none: new).
    TMultiViewChild(TMultiViewMain* page, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history, PaneNode* node);
    ~TMultiViewChild() override;
    const char* ClassName() const override { return "TMultiViewChild"; }

    // The ten virtual operations, in slot order.
    virtual int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2);
    virtual void Print() {}
    virtual void Activate() {}
    virtual void ApplyColors();
    virtual void CollectContracts(std::set<STKMS>& contracts) { (void)contracts; }
    virtual void PaneActivated() {}
    virtual void PaneDeactivated() {}
    virtual void UpdateMenuCaptions() {}
    virtual int32_t SyncOrderContract();
    virtual void UpdateToolStates();

    void MakeActive();
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void FormPaint(vcl::TObject* Sender);
    void FormResize(vcl::TObject* Sender);
    void MVCPM1Popup(vcl::TObject* Sender);

    uint8_t trackingMouse = 0;
    int32_t requestTag = 0;
    uint8_t active = 0;
    uint8_t zoomed = 0;
    PaneNode* node = nullptr;
    TMultiViewMain* page = nullptr;
    TMVCmdBox* commandStrip = nullptr;
    VIEW_ATTR_15 viewAttr;
    uint8_t linked = 0;
    EArray<VIEW_ATTR_15>* history = nullptr;
    MVCDATA_17* paneData = nullptr;
    uint8_t started = 0;

    vcl::TPopupMenu* MVCPM1 = nullptr;
    vcl::TMenuItem* NMVCShift = nullptr;
    vcl::TMenuItem* NMVCReport = nullptr;
    vcl::TMenuItem* N1TStlReport = nullptr;
    vcl::TMenuItem* NMVCTick = nullptr;
    vcl::TMenuItem* NMVCMin = nullptr;
    vcl::TMenuItem* NMVCDay = nullptr;
    vcl::TMenuItem* NMVCBG = nullptr;
    vcl::TMenuItem* NMVCNEWS = nullptr;
    vcl::TMenuItem* NMVCWeb = nullptr;
    vcl::TMenuItem* NMVCZoom = nullptr;
    vcl::TMenuItem* NMVCSplit = nullptr;
    vcl::TMenuItem* NHMVCSplit = nullptr;
    vcl::TMenuItem* NVMVCSplit = nullptr;
    vcl::TMenuItem* NMVCClose = nullptr;

    // ---- what the page asks of particular views (defaults: nothing) ----
    // The shared paging list this view holds (chart and F10 views), or none.
    PagingList* paging = nullptr;
    int32_t pagingIndex = 0;
    // Boards: the contracts of the rows in display order and the index of the current row;
    // false when the view has no such list.
    virtual bool PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) {
        (void)contracts;
        (void)index;
        return false;
    }
    // Trend view: switch between the minute trend and the tick chart (its N16Click).
    virtual void SwitchTrendMode() {}
    // Trend view: show the trend of that day.
    virtual void ShowHistoryDate(uint32_t packedDateTime) { (void)packedDateTime; }
    // Chart views: one of the chart commands the main window's menus, tool bar and keys hand
    // to the active pane (PaneCommand); 0 when the view has no such command.
    virtual int32_t RunPaneCommand(PaneCommand command, intptr_t arg) {
        (void)command;
        (void)arg;
        return 0;
    }
    // Chart views: a state the main window's menus and keys read (PaneQuery); 0 by default.
    virtual int32_t PaneState(PaneQuery query) {
        (void)query;
        return 0;
    }
    // Chart views: a key pressed with Shift held (their FormKeyDown).
    virtual void ShiftKeyDown(win::WORD vk) { (void)vk; }

protected:
    void WndProc(vcl::TMessage& Message) override;
    void CreateParams(vcl::TCreateParams& Params) override;

private:
    void BuildMenu();
    void PostToPage(win::UINT msg);
    std::unique_ptr<MVCDATA_17> ownPaneData_;
};

class TChildView : public TMultiViewChild {
public:
    TChildView(TMultiViewMain* page, VIEW_ATTR_15* attr, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history,
               PaneNode* node);
    ~TChildView() override;
    const char* ClassName() const override { return "TChildView"; }

    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override {
        (void)code, (void)contract, (void)p1, (void)p2;
        return 0;
    }
    void UpdateMenuCaptions() override { TMultiViewChild::UpdateMenuCaptions(); }
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);

    int32_t textZoom = 1;

    // Fills viewAttr from the given attributes (else the defaults of kind) and sets the kind.
    // Chart and F10 kinds take the paging list the record carries (the factory has counted
    // this view as a holder) and zero the record's paging fields.
    void InitAttributes(VIEW_ATTR_15* given, int kind);
    // Takes the list a record carries (already counted for this view); the list held before
    // is released. The record's paging fields are zeroed.
    void AdoptPaging(VIEW_ATTR_15& carrier);
    void ReleasePaging();
    // Pages to the previous (-1) or next (+1) contract of the list; false without a list.
    bool StepPaging(int direction);
};
