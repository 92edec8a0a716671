// The chart-view base: what the K-line chart and the trend chart share. It sits in a pane like
// every view and adds the side panel Panel1 at the chart's right (or left) edge, the chart's
// popup menu, a second command strip in the pane's corner, the alternative price unit of
// foreign futures and the base cross-hair. The side panel's contents, the drop target and the
// order and position lines come with their own code through the virtual operations below.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "charts/view/orderlines.h"
#include "controls/zorqtabset.h"
#include "public/delayedpost.h"
#include "vcl/grids.h"
#include "trend/simpleline.h"
#include "vcl/extctrls.h"
#include "vcl/menus.h"
#include "views/mvchild.h"

class TMVCmdBox;
class OrderPanel;
class CDrawViewDropTarget;

// The maker of a chart's embedded order panel (box: its parent in the side panel, host: the
// chart view's window). The program installs it; without one a chart has no panel.
using ChartOrderPanelMaker = std::function<OrderPanel*(vcl::TWinControl* box, win::HWND host)>;
void SetChartOrderPanelMaker(ChartOrderPanelMaker maker);
struct TickRecord;

// A side-panel grid cell's text: alignment 0 centred, 1 five pixels from the left, 2 two pixels
// from the right (then the x offset added), any other five pixels from the left; vertically
// centred; "***" at the left edge when the text would start left of the cell.
void DrawCellText(win::HDC dc, const win::RECT& cell, const char* text, int align, int offset);

// The sort of the related-options grids (program-wide): 0 name, 1 price, 2 change, 3 change
// percent; and its direction.
extern int RelatedSortColumn;
extern bool RelatedSortAscending;
// Whether option a goes before b for the column: a strict weak order in which entries
// without a name record go last; entries lacking the column's figures go after the others.
bool CompareRelatedOptions(const STKPTR& a, const STKPTR& b, int column, bool ascending);

// One label/value row of the contract information box (number font for the value or not).
struct InfoBoxRow {
    std::string label;
    std::string value;
    bool number = true;
};

// What a tick-detail cell shows: text, colour slot, alignment and offset, the text font (else
// the number font) or the small seconds font.
struct DetailCell {
    std::string text;
    int slot = 19;
    int align = 2;
    int offset = 0;
    bool textFont = false;
    bool secondsFont = false;
};

// The messages of the chart views (UM_TOGGLE_SIDE_PANEL and UM_PERIOD_MENU are the page's).
namespace chartmsg {
constexpr win::UINT UM_FORMULA_EDITED = win::WM_USER + 1101;
constexpr win::UINT UM_INDEX_PARAMS_CHANGED = win::WM_USER + 1102;
constexpr win::UINT UM_DETAIL_SCROLL_END = win::WM_USER + 1103;
constexpr win::UINT UM_LINKED_CONTRACT = win::WM_USER + 1527;
constexpr win::UINT UM_CONTRACT_DROPPED = win::WM_USER + 1528;
constexpr win::UINT UM_HIGHLIGHT_ZONE = win::WM_USER + 1531;
constexpr win::UINT UM_ZONE_RANGE = UM_HIGHLIGHT_ZONE;
constexpr win::UINT UM_REFRESH_CHARTS = win::WM_USER + 1605;
constexpr win::UINT UM_END_ORDER_DRAG = win::WM_USER + 1609;
constexpr win::UINT UM_ORDER_PANEL_SHOWN = win::WM_USER + 5000;
constexpr win::UINT UM_MAIN_MDI_ACTIVATED = win::WM_APP + 9;
}  // namespace chartmsg

// The underline under the hovered price of an info panel (Panel1 client coordinates), shared by
// every chart view.
struct InfoHoverLineState {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool shown = false;
};
extern InfoHoverLineState InfoHoverLine;

// The embedded order panel's setting ShowEmbeddedOrderPanel as the trade settings load it
// (1 until they are loaded).
extern int32_t ChartShowEmbeddedOrderPanel;

// The side panel's box for the pushed quotes of a read, painted when the queue runs dry (QuoteFrameGate).
constexpr win::UINT UM_DRAWVIEW_BOX_FRAME = win::WM_USER + 1614;

class TDrawView : public TChildView {
public:
    // The four agent slots the view keeps; a subclass that keeps them elsewhere (the K-line
    // chart's model) hands in its own, so that there is one copy of each.
    struct AgentSlots {
        int32_t* ticks;
        int32_t* tickDetail;
        int32_t* trend;
        int32_t* bigVol;
    };

    TDrawView(TMultiViewMain* page, VIEW_ATTR_15* attr, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history,
              PaneNode* node, int kind, AgentSlots slots = AgentSlots{nullptr, nullptr, nullptr, nullptr});
    ~TDrawView() override;
    const char* ClassName() const override { return "TDrawView"; }

    // ---- pane operations ----
    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    void Activate() override;
    void ApplyColors() override;
    void CollectContracts(std::set<STKMS>& contracts) override;
    void UpdateMenuCaptions() override;
    // The view printed on one page in black and white (drawprint.cpp).
    void Print() override;
    bool InfoPanelVisible() override { return Panel1 && Panel1->Visible(); }

    // ---- the sixteen operations of the chart views ----
    // Order and position lines (orderlines.cpp; the charts override the hit tests and the dial).
    virtual bool FindOrderLineNear(int x, int y, int* orderNo) { return FindOrderLineAt(x, y, orderNo, 1); }
    virtual bool FindOrderLineAt(int x, int y, int* orderNo, int tolerance);
    virtual bool FindPositionLineAt(int x, int y);
    virtual void Redraw() {}
    virtual void DrawPriceScaleBox(win::HDC dc, const win::RECT& label, double price);
    virtual void DrawDragDial(win::HDC dc, double price);
    virtual void GetPriceLabelRect(win::RECT& rect) { rect = win::RECT{0, 0, 0, 0}; }
    virtual void EndOrderLineDrag();
    virtual void GetMainPlotRect(win::RECT& rect, bool wholeHeight) {
        (void)wholeHeight;
        rect = win::RECT{0, 0, 0, 0};
    }
    virtual void PopupContextMenu(int x, int y);
    virtual void LoadBoardBlocks();
    virtual void ApplyBoardBlocks();
    virtual void DrawCrossCursor(int ignored, int x, int y, bool noErase);
    virtual void ReservedHook() {}
    virtual void ReloadData() {}
    virtual void OnPanelCommand(uint8_t code) { (void)code; }

    // ---- other operations ----
    void ResetForContract();
    void EraseCrossCursor();
    void PlaceCommandStrip();
    void StepDetailRow(win::WORD vk);
    // Side-panel contents (hooks: the side-panel code fills them).
    void LayoutDetailGrid(bool reset);
    void MsgPagePaint(bool flag = false);
    void ScrollDetailsToEnd();
    // The price-volume box of the side panel and the info tabs (hooks: the side-panel code
    // fills them): its repaint, its share of the price pane (1.0 one chart, 0.7 two), the
    // tabs with or without the price tab; the price range of the chart beside it.
    void PriceVolumePaint(win::HDC dc = nullptr);
    void SetPriceVolumeRatio(double share);
    void BuildInfoTabs(bool withPriceTab);
    int32_t PriceAxisTop = 0, PriceAxisBottom = 0;
    void Panel1Resize(vcl::TObject* Sender);

    // ---- the side panel's contents ----
    // The info panel: drawn into MsgPage (nothing while the 价 tab is chosen).
    void DrawInfoPanel();
    // Text and colour slot of one of the 52 figures (index = item id - 1; "---" beyond).
    void FormatInfoValue(std::string& text, int& slot, int index);
    // Label of a figure ("" for an index beyond the table).
    std::string InfoLabel(int index);
    // The price of the hit rectangle under the cursor into the order entry (active pane only).
    void TakeInfoPrice();
    // The screen point in the middle of the info panel's best-bid (bid true) or best-ask price,
    // the cells a click takes its price from; false while the panel or the cell is not shown.
    bool BestPriceCellCentre(bool bid, win::POINT& screen) const;
    // The kind of the chosen tab: 0 笔, 1 价, 2 资, 3 权 (0 without tabs).
    int ChosenTabKind() const;
    static int TabKindOfCaption(const char* caption);
    void MsgPagePaintEvent(vcl::TObject* Sender);
    void MsgPageMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void MsgPageMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void MsgPageDblClick(vcl::TObject* Sender);
    void TabChooserChange(vcl::TObject* Sender, int NewTab, bool& AllowChange);
    void TabChooserDrawItem(vcl::TObject* Sender, win::HDC dc, win::RECT* rect, const vcl::String& caption,
                            bool selected, bool hot);
    void TabChooserDrawBackGround(vcl::TObject* Sender, win::HDC dc, win::RECT* rect);
    bool TabChooserLButtonDown(vcl::TObject* Sender, int index, int offset);
    // Applies the chosen tab: which boxes show, then the side panel's layout.
    void ApplyTabChoice(int index);
    vcl::TPaintBox* MsgPage = nullptr;
    vcl::TPanel* MyOrderPanelBox = nullptr;
    vcl::TDrawGrid* StringGrid1 = nullptr;
    vcl::TDrawGrid* StringGrid2 = nullptr;
    vcl::TPaintBox* PriceVolume = nullptr;
    vcl::TPaintBox* PaintBox1 = nullptr;
    zqctl::TZorqTabSet* TabChooser = nullptr;
    bool PriceTabWanted = true;
    // The related options of the contract (the 权 tab).
    std::vector<STKPTR> RelatedOptions;
    // The price-volume cursor price on screen (-1 none).
    int32_t CursorPrice = -1;
    // The embedded order panel of the view in MyOrderPanelBox (null without the program's maker).
    ::OrderPanel* OrderPanel = nullptr;
    // The related-options grid's columns and rows (filled with the related options).
    void LayoutRelatedGrid();
    // The related options of the contract into RelatedOptions, sorted; the grid's rows.
    void CollectRelatedOptions();
    void SortRelatedOptions();
    DetailCell RelatedCellText(int col, int row);
    void StringGrid2DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State);
    // A double click at a cell: the header sorts, a data row switches the cursor on, then opens.
    void RelatedGridDoubleClickAt(int col, int row);
    void StringGrid2DblClick(vcl::TObject* Sender);
    void StringGrid2MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void StringGrid2SelectCell(vcl::TObject* Sender, int ACol, int ARow, bool& CanSelect);
    void StringGrid2TopLeftChanged(vcl::TObject* Sender);
    // The big-order extraction of the popup (hook: the popup commands fill it).
    void dadantiquClick(vcl::TObject* Sender);

    // ---- the tick-detail grid ----
    // The records the grid shows: of the ticks agent, else of the tick-detail agent.
    void DetailRecords(const TickRecord*& records, int& count) const;
    bool BigOrderFilterOn() const;
    // The indices of the records of at least BigVol lots into TickIndex (TickIndexCount).
    void GatherBigOrders(const TickRecord* records, int count);
    // The record index a data row shows, -1 for none.
    int DetailRowToRecord(int row) const;
    // Top row and selected row to the newest ticks.
    void ScrollDetailGrid();
    void InvalidateDetailAnchorCell();
    int DetailAnchorRow();
    // The nature of a tick (多换, 双开 ...; 订/转 words in market type 5).
    static const char* TickNatureText(int marketType, int direction, double oiChange, double lots);
    DetailCell DetailCellText(int col, int row);
    void StringGrid1DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State);
    void StringGrid1SelectCell(vcl::TObject* Sender, int ACol, int ARow, bool& CanSelect);
    void StringGrid1TopLeftChanged(vcl::TObject* Sender);
    void StringGrid1DblClick(vcl::TObject* Sender);
    void StringGrid1MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    // UM_DETAIL_SCROLL_END: both grids to their newest rows (false: not handled).
    bool DetailScrollEnd();
    uint32_t TickIndexCount = 0;
    // The 12-pixel 宋体 of the seconds (made on first use).
    win::HFONT SecondsFont = nullptr;

    // ---- the price-volume box ----
    void BuildPriceVolumeStats();
    // The y of a price in the box's price band.
    int PriceVolumeY(int price) const;
    // The traded price nearest to the mouse level (the lower on a tie; 0 without any).
    int PriceVolumeCursorTarget() const;
    // The cursor line and block; null draws on the box's canvas.
    void DrawPriceVolumeCursor(win::HDC dc);
    void DrawTickNatureStats(win::HDC dc, int& y);
    void DrawSideAverages(win::HDC dc, int& y);
    void PriceVolumeMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void PriceVolumeMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    // The settings dialog of the statistic's range.
    void EditPriceVolumeSettings();
    void PriceVolumePaintEvent(vcl::TObject* Sender);
    std::map<int, int> BuyVolumeAtPrice, SellVolumeAtPrice, TotalVolumeAtPrice;
    int MaxSideVolume = 0, MaxTotalVolume = 0;
    bool CompareMode = true;
    float CursorLevel = -1.0f;
    // 多换, 空换, 双开, 双平, 多开, 空开, 多平, 空平, then the remainders of 多开, 多平, 空开, 空平.
    float NatureShares[12] = {};
    double BuyAvgPrice = 0, SellAvgPrice = 0, BuyVolume = 0, SellVolume = 0;
    float PriceVolumeRatio = 0.0f;

    // ---- the contract information box ----
    void PaintBox1Paint(vcl::TObject* Sender);
    // The rows of a bond (empty without bond data) and of an option (empty without option data).
    std::vector<InfoBoxRow> BondInfoRows();
    std::vector<InfoBoxRow> OptionInfoRows();
    void DrawBondInfo(win::HDC dc);
    void DrawOptionInfo(win::HDC dc);
    void DrawInfoRows(win::HDC dc, const std::vector<InfoBoxRow>& rows);
    // One row from y; its bottom.
    int DrawInfoRow(win::HDC dc, int y, const char* label, const char* value, int labelHeight, bool number);
    // The side panel's width for the current fonts.
    int SidePanelWidth() const { return sidePanelWidth_; }

    // ---- handlers ----
    void FormResize(vcl::TObject* Sender);
    void FormPaint(vcl::TObject* Sender);
    void FormMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void Panel1Click(vcl::TObject* Sender);
    void N5Click(vcl::TObject* Sender);
    void NSyncClick(vcl::TObject* Sender);
    void prtClick(vcl::TObject* Sender);
    // Quote board: from the menu WM_USER+1515; called directly the option board for an option
    // (unless property bit 15 asks for the board).
    void RepfmClick(vcl::TObject* Sender);
    void KeckfmClick(vcl::TObject* Sender);
    void MinfmClick(vcl::TObject* Sender);
    void TickfmClick(vcl::TObject* Sender);
    void NewsfmClick(vcl::TObject* Sender);
    void TstlReptfmClick(vcl::TObject* Sender);
    void BackClick(vcl::TObject* Sender);
    void PopupMenu1Popup(vcl::TObject* Sender);
    // The popup commands (chartpopup.cpp).
    void DetailfmClick(vcl::TObject* Sender);
    void BarfmClick(vcl::TObject* Sender);
    void N2Click(vcl::TObject* Sender);
    void A2Click(vcl::TObject* Sender);
    void AddToUserBlock(vcl::TObject* Sender);
    // Appends the contract to a user block (unless there or full); the views are told in any case.
    void AddToBlock(int blockId);

    // ---- components ----
    vcl::TPanel* Panel1 = nullptr;
    vcl::TPopupMenu* PopupMenu1 = nullptr;
    vcl::TMenuItem *Back = nullptr, *Changeform = nullptr, *Repfm = nullptr, *TstlReptfm1 = nullptr;
    vcl::TMenuItem *Tickfm = nullptr, *Minfm = nullptr, *Keckfm = nullptr, *Newsfm = nullptr;
    vcl::TMenuItem *Detailfm = nullptr, *Barfm = nullptr, *N2 = nullptr, *AddBk = nullptr, *A2 = nullptr;
    vcl::TMenuItem *Nanaly = nullptr, *N3 = nullptr, *N6 = nullptr;
    vcl::TMenuItem *N7 = nullptr, *N8 = nullptr, *N9 = nullptr, *N10 = nullptr;
    vcl::TMenuItem *N5 = nullptr, *dadantiqu = nullptr, *NSync = nullptr, *prt = nullptr, *NProperty = nullptr;
    TMVCmdBox* CmdBox = nullptr;

    // ---- state ----
    win::RECT CrossRect{0, 0, 0, 0};
    bool ShowOrderPanel = false;
    // Lays the side panel out again for the embedded panel (gone from the manager: let go);
    // hands the chart's contract to the panel.
    void LayoutEmbeddedOrderPanel();
    void FillEmbeddedOrderPanel(const STKPTR& contract, double price = 0);
    int32_t* TickIndex = nullptr;
    uint32_t TickIndexCapacity = 0;
    double UnitFactor = 1.0;
    int32_t UnitDecimals = 0;
    char UnitTexts[2][32] = {};
    int32_t DragOrderNo = -1;
    int32_t DialX = -1, DialY = -1;
    int32_t VolLimit = 0, TimeLimit = 0, TimeParam1 = 0, TimeParam2 = 0;
    int32_t PrintMode = 0;
    win::RECT InfoHitRects[18] = {};
    win::HCURSOR HandCursor = nullptr;
    bool BrowseStep = false;
    std::vector<std::string> BoardBlockNames;
    std::string BoardCurrentBlock;
    bool GridCursorMode = false;
    bool ShowAltUnit = false;
    int32_t CrossX = -1, CrossY = -1;
    int32_t MouseX = 5, MouseY = 5;
    int32_t InfoPanelHeight = 0;
    bool CrossShown = false;
    bool CrossRectFromSubclass = false;
    const win::RECT* CrossRectSource = nullptr;
    // The alternative unit of the contract is known (a usable forfur.ini entry).
    bool HasAltUnit = false;

    // ---- order and position lines ----
    // The data of the lines: rebuilt from the order services for the contract.
    void RefreshOrderLines();
    // Style (0 solid .. 4 dash-dot-dot), width (0 to 5, the property dialog's) and colour of a
    // kind of line from clrfont.ini: 1 buy orders, 2 sell orders, 4 long positions, 5 short
    // positions.
    static void ReadLineStyle(int kind, uint8_t& style, int32_t& width, win::COLORREF& colour);
    static const char* StyleName(int style);
    static uint8_t ParseLineStyle(const char* text);
    static win::HPEN CreateLinePen(int style, int width, win::COLORREF colour);
    // 0 the order lines, else the position lines.
    void ClearOrderLines(int which);
    // The order record of the dragged line (out unchanged without one); the side of an order.
    void GetDraggedOrder(ORDER_LINE_REC& out) const;
    char GetOrderSide(int32_t orderNo) const;
    const ORDER_LINE_REC* FindPendingOrder(int32_t orderNo) const;
    // The dial of a drag: its centre, the cursor kept near it, the price snapped to its marks.
    void SetDialAnchor(int x, int y);
    void LimitDragCursor(int x, int y);
    void SnapDragPrice(int y);
    // The drop of a dragged line: 1 the drag ends, 0 it goes on.
    int ConfirmOrderLineDrag();
    // The 属性 menus over an order line and over a position line (made on first use), and their
    // commands: the line kind's style in the property dialog, written back after OK.
    vcl::TPopupMenu* LineMenu(bool position);
    void CLPropertyClick(vcl::TObject* Sender);
    void PLPropertyClick(vcl::TObject* Sender);
    vcl::TPopupMenu *PopupMenu3 = nullptr, *PopupMenu4 = nullptr;
    vcl::TMenuItem *CLProperty = nullptr, *PLProperty = nullptr;
    POSITION_LINE_REC PositionMarks[4] = {};
    std::vector<ORDER_LINE_REC> PendingOrders;
    std::map<int32_t, std::unique_ptr<TSimpleLine>> OrderLines;
    std::map<std::unique_ptr<TSimpleLine>, char> PositionLines;
    double DragPrice = 0.0;
    char PropertyLineSide = '0';

private:
    int32_t ownSlots_[4] = {-1, -1, -1, 0};

public:
    int32_t& TicksAgent;
    int32_t& TickDetailAgent;
    int32_t& TrendAgent;
    int32_t& BigVol;
    // Registered for the window by Activate, revoked at close: contracts dropped on the chart.
    CDrawViewDropTarget* DropTarget = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;
    void PostToPage(win::UINT msg);
    // True once Activate bound the resize and paint handlers.
    bool Bound() const { return bound_; }
    bool closed_ = false;

    // BigVol from defui.ini [UI] BVEnabled and BigVol.
    void ReadBigVol();

private:
    void BuildMenu();
    void BuildSidePanel();
    void ReleaseBase();
    void QuoteBoxFrame();
    int sidePanelWidth_ = 0;
    bool bound_ = false;
    // The side panel's box follows pushed quotes at the end of their read.
    QuoteFrameGate quoteBox_;
    bool quoteBoxDue_ = false;
};
