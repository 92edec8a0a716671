// The trend view: one contract's intraday minute trend (today, up to ten recalled days or one
// chosen date, with up to seven overlaid contracts) or its tick chart, or one of two full
// pages over the chart area: the trade list (成交明细) and the price-volume distribution
// (价量分布). It sits on the chart-view base, which brings the side panel, the chart menu and
// the command strip. Everything is painted into one back buffer and shown with one blit.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "charts/overlay.h"
#include "charts/view/drawview.h"
#include "controls/shellstate.h"
#include "controls/ownerdrawpanel.h"
#include "public/delayedpost.h"
#include "trend/distprice.h"
#include "trend/multitrend.h"
#include "trend/tick.h"
#include "vcl/extctrls.h"
#include "vcl/grids.h"
#include "vcl/stdctrls.h"

// The mode bits of the view attributes' flags word.
namespace trendmode {
constexpr int32_t kDetailPage = 0x2;
constexpr int32_t kPriceVolumePage = 0x4;
constexpr int32_t kTick = 0x8;
constexpr int32_t kTickOnActivate = 0x10;
constexpr int32_t kPages = kDetailPage | kPriceVolumePage;
}  // namespace trendmode

// The title line above the panes and the time axis below them.
constexpr int kTrendTitleHeight = 18;
constexpr int kTrendAxisHeight = 16;
// The request id of the past days the trend views ask of the quote server.
constexpr uint32_t kTrendHistoryRequester = 0x1001;

// The y of a value (display units) over a pane's grid rows (top row first, values falling).
int32_t PriceToRowY(int count, const GridRow* rows, double value);

// Walks from date one calendar day at a time (back, or forward) to a trading day of the
// contract's market whose session does not start in a weekend break; the start itself counts
// when includeStart. False (date left where the walk stopped) after ten years of days.
bool TrendWalkToTradingDay(const STKPTR& stk, CDateTime& date, bool forward, bool includeStart);

// One past day's series of a contract (the day's main series when main, else an overlay's) from
// its history-trend file of the day's session start date into target (1441 records), gaps
// filled and turned into per-minute values; the file's record count, -1 when it cannot be
// read or memory fails (no server request is made). The main series also sets the day's
// history reference price.
// A missing file is asked of the quote server when requester is not 0; its arrival reaches the
// trend views as notify code 18.
int LoadTrendHistorySeries(_TickData* day, const STKPTR& contract, TREND_REC* target, bool main,
                           uint32_t requester = 0);

// The contract picker (选择商品, tree and list) run modally over owner with blockId
// preselected (-1 none), kept in ActiveContractPicker while it is up, ModalDialogActive set;
// stayOnTop for an owner that stays on top. The picked contract, or false when cancelled, when
// nothing was picked or while another picker is open.
bool RunContractPicker(vcl::TComponent* owner, int blockId, bool stayOnTop, STKPTR& picked);

// The last reload of ReloadData (contract key and tick count), shared by every trend view.
struct TrendReloadMemory {
    int32_t contractKey = -1;
    uint32_t tick = 0;
};
TrendReloadMemory& LastTrendReload();

// The contract-stepping flag shared with the boards: set while Page Up / Page Down steps.
extern bool g_TrendContractStepping;

// The chart's work for the pushed quotes of a read, done when the queue runs dry (QuoteFrameGate).
constexpr win::UINT UM_TREND_QUOTE_FRAME = win::WM_USER + 1613;

class TRendForm : public TDrawView {
public:
    TRendForm(TMultiViewMain* page, VIEW_ATTR_15* attr, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history,
              PaneNode* node);
    ~TRendForm() override;
    const char* ClassName() const override { return "TRendForm"; }

    // ---- pane operations ----
    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    void Activate() override;
    void ApplyColors() override;
    void CollectContracts(std::set<STKMS>& contracts) override;
    void UpdateMenuCaptions() override;
    void UpdateToolStates() override;
    void SwitchTrendMode() override { N16Click(nullptr); }
    void ShowHistoryDate(uint32_t packedDateTime) override;
    int32_t RunPaneCommand(PaneCommand command, intptr_t arg) override;
    int32_t PaneState(PaneQuery query) override;
    void ShiftKeyDown(win::WORD vk) override;

    // ---- chart-base slots ----
    void Redraw() override { Relayout(true); }
    void GetMainPlotRect(win::RECT& rect, bool wholeHeight) override;
    void GetPriceLabelRect(win::RECT& rect) override;
    void ApplyBoardBlocks() override;
    void ReloadData() override;
    void OnPanelCommand(uint8_t code) override;
    // The account's orders or positions changed: the lines are rebuilt and the chart repainted.
    void RefreshOrderLines();
    // Order and position lines: found only while they are shown on the live day.
    bool FindOrderLineNear(int x, int y, int* orderNo) override { return FindOrderLineAt(x, y, orderNo, 1); }
    bool FindOrderLineAt(int x, int y, int* orderNo, int tolerance) override;
    bool FindPositionLineAt(int x, int y) override;
    void DrawPriceScaleBox(win::HDC dc, const win::RECT& label, double price) override;
    void DrawDragDial(win::HDC dc, double price) override;
    void EndOrderLineDrag() override;
    // The right button (screen point): the 属性 menu of a line under it, during a drag the dial
    // on or off, else the chart menu.
    void PopupContextMenu(int x, int y) override;
    // The drag's price box beside the price axis, 110 pixels high around the price (display
    // units) on the live day.
    void GetPriceLabelRect(win::RECT& rect, double displayPrice);
    // The lines of the live day into the back buffer (the maps refilled).
    void DrawTrendOrderLines(win::HDC dc);
    // The drag price moved by its step every 100 ms, held by the limits that are set.
    void Timer_ComTimer(vcl::TObject* Sender);
    // The mouse over the lines: hover and drag (true while a line is dragged); a left release
    // picks a line up or drops the dragged one (true when it acted).
    bool TrackOrderLineDrag(bool real, int x, int y);
    bool PickOrDropOrderLine(int x, int y);
    // Prices of the records in display units and back; the y of a price on the live day.
    double PriceToDisplay(double price) const;
    double DisplayToPrice(double value) const;
    int LineY(double price) const;
    bool LinesAvailable() const;

    // ---- data ----
    void SubscribeData(int mode);
    void AddOverlay(const STKPTR& contract, bool relayoutNow);
    bool HasOverlays() const { return m_hasOverlay && m_overlays != nullptr; }
    int OverlayCount() const;

    // ---- frame and title line ----
    void FormResize(vcl::TObject* Sender);
    void FormPaint(vcl::TObject* Sender);
    bool LayoutTrend();
    void DrawTitleQuote(int x, win::HDC dc);
    void SetLoadProgress(unsigned percent);
    void DrawLoadProgress(win::HDC dc);

    // ---- layout and painting ----
    bool Relayout(bool rebuild);
    void Timer1Timer(vcl::TObject* Sender);
    void PaintTrend();
    void PaintTick();
    void DrawOverlayTitles(win::HDC dc, int x, int y);
    void DrawOverlayButton(win::HDC dc);
    void DrawOptionButton(win::HDC dc);
    void TickPageBack();
    void TickHalfPageBack();
    void TickPageForward();
    void TickHalfPageForward();
    void SetTickZoom(int level);

    // ---- pages ----
    void SetDetailPageTitle(unsigned percent);
    void SetGridPageTitle(unsigned percent);
    void OwnerDrawPanel1Draw(vcl::TObject* Sender, win::HDC dc, win::RECT* rect);
    void DrawGrid2DrawCell(vcl::TObject* Sender, int col, int row, vcl::TRect rect, vcl::TGridDrawState state);
    void DrawGrid3DrawCell(vcl::TObject* Sender, int col, int row, vcl::TRect rect, vcl::TGridDrawState state);
    void DrawPriceBarCell(win::HDC dc, int col, int row, const win::RECT& rect);
    void DrawNatureCell(win::HDC dc, int col, int row, const win::RECT& rect);
    void DrawGrid2MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void OwnerDrawPanel1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                                  int Y);
    // The trade list's geometry: columns (groups), rows per group, trades.
    void DetailPageGeometry(int& columns, int& rows, int& trades);
    // The trade list's first trade (Tag, -1 the newest page) after Page Up, Page Down, Home or
    // End with that geometry.
    static int StepDetailPage(int tag, int columns, int rows, int trades, win::WORD key);

    // ---- history recall and overlays ----
    void HistoryRecall(vcl::TObject* Sender);
    void RecallDays(int tag);
    int LoadHistoryMain(_TickData* day, const char* code);
    uint32_t HistoryRequester() const;
    bool m_reloadingArrival = false;  // true while an arrived history trend is read
    int LoadHistoryOverlay(_TickData* day, const char* code, const STKPTR& contract, int slot);
    static void FillHistoryGaps(TREND_REC* records, int count, const TrendFileHeader& header, bool settlementFirst);
    void N13Click(vcl::TObject* Sender);
    void N15Click(vcl::TObject* Sender);
    // The "商品叠加" button's pop-up (trendoverlaymenu.cpp).
    void OverlayPopup();
    int AppendOverlayMenuItems(win::HMENU menu, uint16_t marketId, const char* key, int pos, std::vector<STKPTR>& table);
    void RemoveOverlay(const STKPTR& contract);
    void NPropertyClick(vcl::TObject* Sender);
    void ResetViewAttr();

    // ---- keys and menus ----
    void FormKeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void FormKeyUp(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    // Left / Right: the cursor one minute of the trend, or one tick of the tick chart (the
    // tick window moved when the cursor is at its edge); the mouse cursor follows.
    void StepTrendCursor(bool right);
    void StepTickCursor(bool right);
    void FormMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void FormMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void FormMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void FormDblClick(vcl::TObject* Sender);
    void PopupMenu1Popup(vcl::TObject* Sender);
    void N5Click(vcl::TObject* Sender);
    void N7Click(vcl::TObject* Sender);
    void N16Click(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);

    // ---- cross-hair, cursor tags, split ghost, info labels ----
    // The cross-hair moved to (x, y) with both tags (price at the right edge, time at timeY + 1).
    void DrawCrossHair(int x, int y, const char* price, const char* time, int right, int timeY);
    // The tags alone, without cross lines (the price tag held in the plot while a line is dragged).
    void DrawCursorTags(int x, int y, const char* price, const char* time, int right, int timeY);
    // Cross and tags removed (the chart area copied back from the back buffer).
    void EraseCrossHair();
    // XOR-draws the line (x1, y1)-(x2, y2), XOR-erasing the old one when both its y are not 0.
    void DrawSplitGhost(int x1, int y1, int x2, int y2, int ox1, int oy1, int ox2, int oy2);
    // Follow the cursor over the trend (point under x, or none) and over the tick chart.
    void TrackTrendCursor(int x, int y, const PlotPoint* point, bool history);
    void TrackTickCursor(int x, int y, const TICK_REC* tick, int seconds, bool exact);
    // The info labels of WatchPage for a trend point, a tick, or neither (dashes).
    void UpdateWatchPanel(int x, const PlotPoint* point, const TICK_REC* tick, int seconds, bool trend, bool history);
    // Home / End: the cross-hair on the first or last point (minute or visible tick).
    void CursorToFirst();
    void CursorToLast();
    // Label1 ... Label17 of WatchPage by number (0 unused).
    vcl::TLabel* WatchLabels[18] = {};

    // ---- components ----
    vcl::TPanel* WatchPage = nullptr;
    vcl::TPanel* Panel2 = nullptr;  // trade-detail page
    vcl::TPanel* Panel5 = nullptr;
    zqctl::TOwnerDrawPanel* OwnerDrawPanel1 = nullptr;
    vcl::TPanel* Panel3 = nullptr;  // price-volume page
    vcl::TPanel* Panel4 = nullptr;
    vcl::TDrawGrid* DrawGrid2 = nullptr;
    vcl::TDrawGrid* DrawGrid3 = nullptr;
    vcl::TTimer* Timer1 = nullptr;
    vcl::TTimer* Timer_Com = nullptr;
    vcl::TMenuItem *N13 = nullptr, *N14 = nullptr, *N15 = nullptr, *N1 = nullptr;
    vcl::TMenuItem* H1 = nullptr;
    vcl::TMenuItem* HistoryItems[11] = {};  // C1, N21 ... N101, D1 (Tags 0 to 10)

    // ---- own fields ----
    char m_code[21] = {};
    win::HCURSOR m_cursors[20] = {};
    int m_cursorIndex = 0;
    win::RECT m_chartRect{0, 0, 0, 0};
    win::RECT m_paneRects[2] = {};
    double m_paneShares[2] = {1.0, 0.0};
    int m_splitMoved = 0;
    bool m_crossOn = false;
    bool m_mouseTracked = false;
    int m_mouseX = -1, m_mouseY = -1;
    COverlappedStock2* m_overlays = nullptr;
    int m_titleQuoteX = 0, m_titleQuoteY = 0;
    win::HBITMAP m_backBitmap = nullptr;
    unsigned m_loadPercent = 100;
    bool m_relayoutPending = false;
    // Quote notices (code 0) are handled at the end of their read: which of the series had one.
    QuoteFrameGate m_quoteFrame;
    bool QuoteFrameWaiting() const { return m_quoteFrame.Pending(); }
    uint64_t QuoteFrames() const { return m_quoteFrame.Frames(); }
    bool m_framedTicks = false, m_framedTrend = false, m_framedAny = false;
    void QuoteFrame();
    int m_busy = 0;
    bool m_hasOverlay = false;
    win::RECT m_overlayButtonRect{0, 0, 0, 0};
    win::RECT m_optionButtonRect{0, 0, 0, 0};
    int m_titleTextRight = 0;
    CMultiTrend* m_trend = nullptr;
    _Tick* m_tick = nullptr;
    CDistributePrice* m_distribution = nullptr;
    win::HBITMAP m_priceLabelBitmap = nullptr;
    win::HBITMAP m_timeLabelBitmap = nullptr;
    int m_percentLabelWidth = 0, m_percentLabelHeight = 0;
    double m_dragPriceStep = 0;
    int m_crossX = 0, m_crossY = 0;
    int m_splitDragY = 0;
    bool m_skipMouseMove = false;
    // The cross's lines are XOR-drawn in the back buffer at (m_crossX, m_crossY).
    bool m_crossLinesDrawn = false;
    // The tick chart shows its average line (property bit 10 clear).
    bool m_tickShowAverage = true;
    // Relayouts run so far (the tests count them).
    int m_relayoutCount = 0;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void FormCreate();
    void BuildTrendMenu();
    void SetChartCount(int count);
    void PlaceChartRects();
    void RecreateBackBitmap();
    void LoadTodayIntoDays();
    void ReloadRecalledDays();
    bool IsStockLike() const;
    void ShowPage(int32_t flag);
    void LeavePage();
    void ReleaseOverlays();
    void StepContract(int direction);
    void StepTradingDay(bool forward);
    void AddRecalledDay();
    void CreateWatchLabels();
    IntRect CursorPlotRect() const;
    void MoveCursorMarks(int x, int y, const char* price, const char* time, int right, int timeY, bool lines);
    void MoveSplitGhost(const IntRect& plot, int y);
    void FollowCursor(int x, int y);
    void JumpCursor(bool last);
    void TurnCrossOn();
    int32_t& Flags() { return viewAttr.viewFlags; }
    bool inputBound_ = false;
};

// Registers the trend view (kind 0x1001) with the view factory.
void RegisterTrendViews();
