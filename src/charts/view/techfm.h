// The K-line (candlestick) and technical-analysis chart: one contract at one period in one to
// six panes stacked from top to bottom. Pane 0 shows the bars, every pane holds an indicator
// computed by the formula engine. The form is its own K-line model (bars, time axis,
// overlays, weights, indicators, agents: one copy, its window the form's); it lays the chart
// out, renders it into BackBitmap and paints it with the items that follow the mouse.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "charts/klinemodel.h"
#include "charts/view/drawview.h"
#include "controls/dibbitmap.h"
#include "public/delayedpost.h"
#include "vcl/extctrls.h"
#include "vcl/grids.h"
#include "vcl/stdctrls.h"

class TLine;

// ---- chart-wide K-line state (KLineMode and AntiAlias live with the drawing code) ----
extern bool ReverseSub;
extern int MaOnK;
// The name of the last edited formula while the main window hands its notice on.
extern char CurrentFormulaName[16];

// The chart's work for the pushed quotes of a read, done when the queue runs dry (QuoteFrameGate).
constexpr win::UINT UM_TECH_QUOTE_FRAME = win::WM_USER + 1612;

namespace techlayout {
constexpr int TitleHeight = 17;
constexpr int TopMargin = 18;
constexpr int BottomMargin = 16;
constexpr int kZoomLevels = 29;
constexpr int kDefaultZoom = 16;
extern const double BarWidthTable[kZoomLevels];
extern const double BarGapTable[kZoomLevels];
}  // namespace techlayout

// The period text of a chart period tag ("日线", "%d分" of n for tag 3 ...).
std::string ChartPeriodText(int tag, int n);
// The minute periods: tags 1 to 7, 13 (120 minutes) and 14 (240 minutes).
inline bool IsMinutePeriodTag(int tag) { return (tag >= 1 && tag <= 7) || tag == 13 || tag == 14; }

class TTechForm : public KLineModel, public TDrawView {
public:
    // The agent slots are the model's (the base's names refer to the same ints).
    using KLineModel::TicksAgent;
    using KLineModel::TickDetailAgent;
    using KLineModel::TrendAgent;

    TTechForm(TMultiViewMain* page, VIEW_ATTR_15* attr, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history,
              PaneNode* node);
    ~TTechForm() override;
    const char* ClassName() const override { return "TTechForm"; }

    // ---- pane operations ----
    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    void Activate() override;
    void ApplyColors() override;
    void CollectContracts(std::set<STKMS>& contracts) override;
    void UpdateMenuCaptions() override;
    void UpdateToolStates() override;
    void ShiftKeyDown(win::WORD vk) override;
    int32_t RunPaneCommand(PaneCommand command, intptr_t arg) override;
    int32_t PaneState(PaneQuery query) override;

    // ---- page data ----
    int RefLineCount(int pane) override;
    RefLineRaw RefLine(int pane, int j) override;
    float PaneRatio(int i) override { return static_cast<float>(GetPaneRatio(i)); }
    std::vector<Overlay> Overlays() override;
    std::vector<std::string> MainPaneIndicators() override;

    // ---- chart-view operations ----
    void Redraw() override;
    void EndOrderLineDrag() override;
    void PopupContextMenu(int x, int y) override;
    void ApplyBoardBlocks() override;
    void ReloadData() override;
    void OnPanelCommand(uint8_t code) override;
    // Order and position lines (techorderlines.cpp): drawn into the back bitmap after the main
    // pane's indicator, found only while they can be drawn, dragged with the mouse.
    bool FindOrderLineNear(int x, int y, int* orderNo) override;
    bool FindPositionLineAt(int x, int y) override;
    void DrawPriceScaleBox(win::HDC dc, const win::RECT& label, double price) override;
    void DrawDragDial(win::HDC dc, double price) override;
    void GetPriceLabelRect(win::RECT& rect) override;
    void GetMainPlotRect(win::RECT& rect, bool wholeHeight) override;
    // The label rectangle beside the price axis at a price (unchanged when the price cannot be
    // placed in the main pane).
    void GetPriceLabelRect(win::RECT& rect, double price);
    // The y of a price in the main pane and its decimals; false when it cannot be placed.
    bool PriceToMainY(double price, int& y, int& decimals) const;
    // The price at a y of the main pane; false outside its value area.
    bool MainYToPrice(int y, double& price) const;
    bool OrderLinesShown() const;
    void DrawOrderLines(win::HDC dc, const win::RECT& plot, int first, int count);
    void DrawPositionLines(win::HDC dc, const win::RECT& plot, int first, int count, double last);
    // The mouse over order lines: the hand over a line, the drag price following the pointer,
    // the pick-up and the drop on a left-button release. True when the event was used.
    bool OrderLineMouseMove(int x, int y);
    bool OrderLineMouseUp(vcl::TMouseButton button, int x, int y);

    // ---- model operations the view provides ----
    int GetFirstVisibleBar() const override;
    void Recalculate() override;
    void ResetForContract() override;
    void LayoutDetailGrid() override { TDrawView::LayoutDetailGrid(false); }
    void ShowValueScale() override;

    // ---- geometry and zoom ----
    int GetVisibleBarCount() const;
    void SetZoomLevel(unsigned level);
    void SharesFromPaneRects();
    double GetPaneRatio(int pane) const;
    // Plot width W (plot rectangle less the axis column), axis columns and slot geometry.
    int AxisColumnWidth() const;
    int LeftAxisColumn() const;
    int RightAxisColumn() const;
    int PlotWidth() const;
    double BarWidth() const { return techlayout::BarWidthTable[ZoomLevel]; }
    double BarGap() const { return techlayout::BarGapTable[ZoomLevel]; }
    double BarPitch() const { return BarWidth() + BarGap(); }
    int SlotCentre(int slot) const;
    int SlotBodyStart(int slot) const;
    int SlotAt(int x) const;
    // Lays the panes out in the client (as a resize does); only left and right with sidesOnly.
    void LayoutPanes(bool sidesOnly);
    // The plot rectangle already fits the client (a resize then only renders again).
    bool LayoutUnchanged();
    void UpdateLineContexts();

    // ---- indicators ----
    void SetIndicatorByName(const char* name, bool recalc);
    void CalculateIndicatorsFor(const STKPTR* contract, bool quick);
    void RefreshIndicator(const char* name);
    void DeferredRecalculation();

    // ---- painting ----
    void PaintChart(bool repaint);
    void FormPaint(vcl::TObject* Sender);
    void PutPicture(win::HDC dc, bool hoverMarks);
    void FormResize(vcl::TObject* Sender);
    void DrawPaneTitles(win::HDC dc, bool eraseAndRedraw);
    void DrawQuoteLine(win::HDC dc);
    void DrawOverlayLink(win::HDC dc);
    void DrawOptionLink(win::HDC dc);
    void SetLoadProgress(unsigned percent);
    void DrawLoadProgress(win::HDC dc);
    void DrawCycleTable(win::HDC dc);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void PrevIndicator();
    void NextIndicator();

    // ---- cross-hair, cursor labels, info window ----
    void DrawCrossHair(win::HDC dc);
    void DrawCursorLabels(win::HDC dc, bool draw);
    void UpdateInfoWindow();
    // The plot area of the cross-hair: [left + left axis, right - right axis) x [top + 18, bottom - 16).
    bool InPlotArea(int x, int y) const;
    // A double click: toggles the cross-hair with the info window at the point.
    void DoubleClickAt(int x, int y);
    // The mouse moved: with the cross-hair on, the cursor follows it.
    void FormMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    // Moves the cursor to a slot and a point (erase, change, draw, info window).
    void MoveCursor(int slot, win::POINT point);

    // ---- side panel ----
    void N5Click(vcl::TObject* Sender);

    // ---- keys ----
    void FormKeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void FormKeyUp(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    // Delete: the line under the pointer, a selected overlay, the arbitrage, a chained
    // indicator or a sub pane (asked); true when something went.
    bool DeleteSelected();
    // The pane's height given to pane 0 and the later panes moved up (its lines deleted).
    void RemoveSubPane(int pane);
    // The newly stepped contract loaded (the release of PgUp or PgDn).
    void LoadSteppedContract();
    // Scrolls by `step` bars (negative: toward older bars).
    void ScrollBars(int step);
    // The x and y of slot t as the keyboard cursor places the pointer.
    win::POINT SlotPoint(int t) const;

    // ---- mouse ----
    void FormMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void FormMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void DrawBorderDragLine(win::HDC dc);
    void DrawZoneRect(win::HDC dc);
    // The chart losing activation: the zone being selected is erased and dropped, the cursor freed.
    void FormDeactivate(vcl::TObject* Sender);
    // The drags, the zone and the drawn line in work of a mouse move; true when one took it.
    bool MouseMoveDragSteps(vcl::TObject* Sender, int X, int Y);
    // The pane under a point (-1 none), and whether the point lies on a pane border.
    int PaneAt(int x, int y) const;
    bool InTimeAxisBand(int x, int y) const;
    bool OnPaneBorder(int pane, int x, int y) const;
    // The zoom into the slots of a zone of the given span (in bars) from its left x.
    void ZoomIntoZone(int leftX, double span);

    // ---- menus and indicator commands ----
    // Binds the chart's key, mouse and menu handlers (construction and activation).
    void BindInteraction();
    // The selected indicator the commands act on (null none).
    CZqIndex2* SelectedIndicator() const;
    // A right click at a client point: the drawn line's menu over a line, else the chart's.
    void FormContextPopup(int x, int y);
    void PopupMenu1Popup(vcl::TObject* Sender);
    void RefreshIndex(vcl::TObject* Sender);
    void N3Click(vcl::TObject* Sender);
    void F1Click(vcl::TObject* Sender);
    void EraseIdxClick(vcl::TObject* Sender);
    void N30Click(vcl::TObject* Sender);
    void NLineClick(vcl::TObject* Sender);
    void DelLineClick(vcl::TObject* Sender);
    void A1Click(vcl::TObject* Sender);
    void N35Click(vcl::TObject* Sender);
    // The bar table: made hidden, opened by the panel commands 28 and 29, closed by Esc.
    void MakeBarTable();
    // The hover tooltip of the drawn line under (x, y): its kind and the price there.
    bool DrawnLineTip(int x, int y);
    // Its text, "" when no line is under the point.
    std::string DrawnLineTipText(int x, int y);
    // The "商品叠加" link's menu: the configured products' contracts, 选择商品 and 取消叠加.
    void QuickOverlayMenu();
    int InsertProductItems(uint16_t marketId, const char* key, int pos, win::HMENU menu, std::vector<STKPTR>& table);
    bool IsOverlaid(const STKPTR& stk);
    void RemoveOverlayContract(const STKPTR& stk);
    // 参考线(&R): the main pane indicator's reference values.
    void R3Click(vcl::TObject* Sender);
    vcl::TMenuItem* R3 = nullptr;
    void OpenBarTable();
    // The text and colour of a cell (row 0 the header, row r bar r - 1).
    std::string BarTableText(int col, int row, uint32_t* colour) const;
    void DrawGrid1DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State);
    void DrawGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    int32_t RunMoreCommands(PaneCommand command, intptr_t arg);
    vcl::TMenuItem *EraseIdx = nullptr, *N3K = nullptr, *N30 = nullptr, *N15 = nullptr, *NLine = nullptr;
    vcl::TMenuItem *DelLine = nullptr, *N35 = nullptr;
    bool interactionBound_ = false;

    // ---- overlays, arbitrage and pane layout ----
    // The contract picker of a kind (1 overlay, 2 arbitrage); false when cancelled, when one is
    // open already or when the view went meanwhile.
    bool PickContract(int kind, STKPTR& picked, bool& relative, int& priceField, int& arbitrageKind);
    void N29Click(vcl::TObject* Sender);
    void N20Click(vcl::TObject* Sender);
    void R1Click(vcl::TObject* Sender);
    void N7Click(vcl::TObject* Sender);
    void SetPaneCount(int count);
    vcl::TMenuItem *N29 = nullptr, *N20 = nullptr;

    // ---- zone statistics ----
    void NZoneStatClick(vcl::TObject* Sender);
    // The dialog over the slots (clamped); nothing while one is open.
    void OpenZoneDialog(int firstSlot, int lastSlot);
    vcl::TMenuItem* NZoneStat = nullptr;

    // ---- periods and settings ----
    void SetPeriod(int tag);
    // The period menu on its own at a screen point (the command strip's period cell).
    void PopupPeriodMenu(int x, int y);
    void N12Click(vcl::TObject* Sender);
    void N25Click(vcl::TObject* Sender);
    void V1Click(vcl::TObject* Sender);
    void N37Click(vcl::TObject* Sender);
    void N39Click(vcl::TObject* Sender);
    // 属性(&O): the display settings of the K-line chart; confirmed, every K-line view of the
    // page re-applies them (through the main window).
    void NPropertyClick(vcl::TObject* Sender);
    void ResetViewAttr();
    void ReloadSeries();
    // The cache file of a series kind and n (day, min60, min5 or min1) of a contract; empty
    // when its market short name or code is no plain path part.
    static std::string PeriodCacheFile(const STKPTR& contract, int tag, int32_t n);

    // ---- drawn lines and their files ----
    void LoadLines() override;
    void LoadRefLines() override;
    void SaveLines();
    void RemoveStoredLines();
    void SaveRefLines();
    void RemoveStoredRefLines();
    void DeleteAllLines();
    void DeletePaneLines(int pane);
    // Removes line i (destroyed, the later ones move up) and ends the work on lines.
    void RemoveLine(unsigned i);
    // No line in work: LineEditState 0, CurrentLine = LineCount, the cursor released.
    void EndLineWork();
    // A line of kind 1 or 2 may name a linked line (its third point's x, -1 none): the index
    // when it names another line of the table, else -1.
    int LinkedLineOf(unsigned i) const;
    // While line i (kind 1 or 2) has one anchor moved, its linked line takes over both anchors
    // and is drawn again (XOR) on the device context.
    void FollowLinkedLine(unsigned i, win::HDC dc);
    // linerec.dat and RefLine.dat of the user folder.
    static std::string LinesFilePath();
    static std::string RefLinesFilePath();
    // The market short name and code the files key this chart by (empty without a record).
    bool FileKey(std::string& market, std::string& code) const;

    // ---- menu state (ticks hold chart state) ----
    vcl::TPopupMenu* PopupMenu2 = nullptr;
    vcl::TPopupMenu* DelPopMenu = nullptr;
    vcl::TMenuItem *NWeight = nullptr, *N25 = nullptr, *N27 = nullptr, *N28 = nullptr;
    vcl::TMenuItem *C1 = nullptr, *V1 = nullptr, *P1 = nullptr, *L1 = nullptr;
    vcl::TMenuItem *N36 = nullptr, *N37 = nullptr, *N39 = nullptr;
    vcl::TMenuItem *D1 = nullptr, *R1 = nullptr, *R2 = nullptr;
    vcl::TMenuItem *N18 = nullptr, *N19 = nullptr;
    vcl::TMenuItem* N1 = nullptr;
    vcl::TMenuItem* PeriodItems[15] = {};  // by tag 1 ... 14
    // The info window: Label11 the date, captions Label5 ... Label10, values Label12 ... Label20.
    vcl::TPanel* Panel2 = nullptr;
    vcl::TLabel *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr;
    vcl::TLabel *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr, *Label11 = nullptr;
    vcl::TLabel *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr;
    vcl::TLabel *Label17 = nullptr, *Label18 = nullptr, *Label19 = nullptr, *Label20 = nullptr;
    vcl::TDrawGrid* DrawGrid1 = nullptr;

    // ---- fields ----
    win::HCURSOR Cursors[9] = {};
    int CursorMode = 0;
    unsigned SelectedPane = 0;
    CZqIndex2* (&PaneIndicators)[kKLinePanes] = Panes;
    bool PaneMaximised = false;
    win::RECT PlotRect{0, 0, 0, 0};
    win::RECT PaneRects[kKLinePanes] = {};
    double PaneRanges[kKLinePanes][2] = {};
    double PaneShares[kKLinePanes] = {};
    double SavedPaneShares[kKLinePanes] = {};
    int AxisWidth = 61;
    unsigned ZoomLevel = techlayout::kDefaultZoom;
    int BorderDrag = 0;
    bool AxisDrag = false;
    // The highlighted time range: copies of the two times (the sender's pointers are not kept).
    uint32_t ZoneTimes[2] = {0, 0};
    const uint32_t* ZoneStart = nullptr;
    const uint32_t* ZoneEnd = nullptr;
    bool ZoneSelecting = false, ZoneDrawn = false;
    win::RECT ZoneRect{0, 0, 0, 0};
    // A zone statistics dialog of this view is open (the band is taken only then).
    bool ZoneDialogOpen = false;
    bool CrossHairOn = false;
    win::RECT ValueLabelRect{0, 0, 0, 0}, TimeLabelRect{0, 0, 0, 0};
    bool LeaveTracking = false, HoverTracking = false;
    bool PendingSubRecalc = false, PendingMainRecalc = false;
    win::POINT CrossPoint{-1, -1}, MousePoint{-1, -1};
    win::POINT TipPoint{-1, -1};
    TLine* Lines[128] = {};
    unsigned LineCount = 0, CurrentLine = 0;
    int LineTool = -1, LineEditState = 0;
    bool CycleTableOn = false;
    // A contract stepped with PgUp or PgDn waits for the key's release to load.
    bool SteppedContractPending = false;
    EDibBitmap BackBitmap;
    unsigned LoadPercent = 100;
    win::RECT OverlayLinkRect{0, 0, 0, 0}, OptionLinkRect{0, 0, 0, 0};
    int QuoteLineWidth = 0;
    // The chart's work for pushed quotes done so far (each the end of a read's, or a frame's).
    uint64_t QuoteFrames() const { return quoteFrame_.Frames(); }

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    // The model's overlay list (the page-data operation Overlays() hides the field's name).
    COverlappedStock2* OverlayList() const { return KLineModel::Overlays; }
    void BuildTechMenu();
    void BuildInfoWindow();
    void ApplyPaneShares(const float* saved);
    void OnDataAgent(uint32_t code, int agent);
    void OnParamsChanged(win::WPARAM sender, win::LPARAM periodTag);
    void OnHover(int x, int y);
    void OnMouseLeave();
    void ShowTip(const char* text, int x, int y);
    void HideTip();
    void ShowContract(const STKPTR& contract, int32_t block, intptr_t record);
    void ColourPane(int pane);
    void ColourOverlays();
    void RenderPass(win::HDC dc);
    void RenderMainPane(win::HDC dc, int first, int count, double factor, bool live);
    void RenderTimeAxis(win::HDC dc, int first, int count);
    void RenderZoneBand(win::HDC dc);
    void ReleaseAllChart();
    int TitleValueDecimals(const CZqIndex2* ind, const CZqIndexLine* line, int pane) const;
    bool techClosed_ = false;
    bool resizeBound_ = false;
    bool started_ = false;
    uint32_t pendingAgentCode_ = 0;  // 0 none, 1 a quick notice, 100 a full one
    int pendingAgent_ = -1;
    // Quote notices (code 0) are handled at the end of their read: the agents of those that wait.
    QuoteFrameGate quoteFrame_;
    std::vector<int> framedAgents_;
    bool framedTicks_ = false, framedTrend_ = false;
    void QuoteFrame();
    void QuickUpdate(int agent);
};

// Registers TTechForm for view kind 0x1002 with the view factory (once at start-up when the
// chart views are linked in; again after ClearViewKinds).
void RegisterChartViews();
