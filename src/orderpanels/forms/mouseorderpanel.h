// The mouse order panel "快鼠下单" (kind 4): a price ladder with one row per tick between the
// limit prices, highest on top, showing the user's positions and working orders and the
// market's depth at each price. A double click buys or sells at a row's price (split into
// close-today, close and open parts), closes positions or cancels working orders; working
// orders are dragged to another price (moved) or off the ladder (cancelled). A side panel
// holds the contract, hedge, volume, the limits and closable volumes with their floating
// profit, and the cancel-all, condition, reset and refresh buttons.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/msgdrawgrid.h"
#include "orderpanels/forms/orderpanel.h"
#include "orderpanels/quickorder.h"

namespace zqctl {
class TXPComboBox;
class TXPCheckBox;
class TXPEditEx;
class TXPUpDown;
}  // namespace zqctl

class TMouseOrderPanel;

// The drag of working orders off a ladder cell: its cursor tells what a release there does,
// and a release where nothing took the drop cancels the dragged orders.
class MOP_DragObject : public vcl::TDragObject {
public:
    explicit MOP_DragObject(TMouseOrderPanel* panel) : panel_(panel) {}
    const char* ClassName() const override { return "MOP_DragObject"; }
    vcl::TCursor GetDragCursor(bool accepted, int x, int y) override;
    void Finished(vcl::TObject* target, int x, int y, bool accepted) override;
    // The drop was acted on (a move, or a drop that does nothing): the finish only ends it.
    bool handled = false;

private:
    TMouseOrderPanel* panel_;
};

class TMouseOrderPanel : public TOrderPanel {
public:
    TMouseOrderPanel(vcl::TComponent* owner, int placement);
    ~TMouseOrderPanel() override;
    const char* ClassName() const override { return "TMouseOrderPanel"; }

    // ---- the form ----
    vcl::TPanel* Panel1 = nullptr;
    zqctl::TMsgDrawGrid* MsgDrawGrid1 = nullptr;
    zqctl::TXPEditEx* XPEditVol = nullptr;
    vcl::TLabel *Label1 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    zqctl::TXPButton* XPButtonLock = nullptr;
    zqctl::TXPComboBox* XPComboBoxContract = nullptr;
    zqctl::TXPComboBox* XPComboBoxHedge = nullptr;
    zqctl::TXPUpDown* XPUpDownVol = nullptr;
    zqctl::TXPCheckBox *XPCheckBoxFOK = nullptr, *XPCheckBoxFAK = nullptr, *XPCheckBoxAuto = nullptr;
    vcl::TLabel *LabelBuyOpen = nullptr, *LabelSellOpen = nullptr, *LabelBuyClose = nullptr, *LabelSellClose = nullptr;
    vcl::TLabel *LabelLong = nullptr, *LabelShort = nullptr;
    vcl::TLabel *LabelLongClose = nullptr, *LabelShortClose = nullptr, *LabelLongFPL = nullptr, *LabelShortFPL = nullptr;
    zqctl::TXPButton* XPButtonRefresh = nullptr;
    zqctl::TXPCheckBox* XPCheckBoxCenter = nullptr;
    zqctl::TXPButton* XPButtonReset = nullptr;
    TOrderButton* XPButtonAllCancel = nullptr;
    zqctl::TXPButton* XPButtonCondition = nullptr;

    static constexpr int kFixedRows = 2;
    static constexpr uint32_t kMaxKnownBit = 2, kCloseKnownBit = 4, kMaxFailedBit = 0x20000;

    // ---- the virtual operations ----
    void OnContractLocked() override;
    void OnContractUnlocked() override;
    void SetContract(TradeHandle contract) override;
    void RefreshPriceAndVolume() override;
    int GetKind() const override { return 4; }
    const char* GetCaption() const override { return "快鼠下单"; }
    double GetOrderPrice(char direction) const override { return GetOppositePrice(direction); }
    bool IsAutoOffset() const override;
    void RefreshContractInfo(bool keepInputs) override;
    void ResetInputs() override;
    int FollowContract(TradeHandle contract, bool mayQuery) override;
    int OnQuote(TradeHandle contract, const REALDATA& real) override;
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply) override;
    int OnPositionChanged(TradeHandle contract, bool) override;
    int OnOrderChanged(const CZorqOrderField& record) override;
    int FillOrder(TradeHandle contract, char offset, char direction, char hedge, double refPrice, double price,
                  int volume) override;
    int FocusInput() override;

    // ---- inputs ----
    char GetHedge() const;
    bool SetHedge(char hedge);
    int GetVolume() const;
    int GetTimeCondition() const;
    void ShowContractCode();

    // ---- the ladder's geometry ----
    // The price rows the limits give: 0 without a name or quote record or a tick; 1 (one row
    // of price 0) when the limits are unknown or give no usable count.
    int CountLadderRows() const;
    void LayoutLadder();
    double PriceOfRow(int row) const;
    int RowOfPrice(double price) const;
    // The top row that centres a price with `visible` rows shown (before the grid's bounds).
    int CentredTopRow(double price, int visible) const;
    void CentreOnPrice(double price);
    // Centres on the last price; nothing while a drag is under way.
    void CentreOnLastPrice();
    int CentredRow() const { return centredRow_; }
    void RepaintLadder();

    // ---- the labels ----
    void UpdateWorkingVolume();
    int WorkingVolumeShown() const { return workingVolume_; }
    void UpdateFloatingProfit();
    void UpdateVolumeLabels();
    void ClearVolumeLabels(bool all);
    void SetLabel(vcl::TLabel* label, const std::string& text, int colour);
    void UpdateCancelAllCaption();
    void RequestMaxVolume(char direction);

    // ---- drawing ----
    void MsgDrawGrid1DrawCell(vcl::TObject* sender, int col, int row, vcl::TRect rect, vcl::TGridDrawState state);
    void PaintCell(win::HDC dc, int col, int row, const win::RECT& rect);
    static void DrawCellText(win::HDC dc, const win::RECT& rect, const std::string& text, win::COLORREF colour,
                             int halign, int valign, bool bold, const char* face, int height);
    std::string HeaderText(int col) const;
    win::COLORREF CellColour(int col, int row) const;
    win::COLORREF PriceColour(double price) const;
    std::string FormatLadderPrice(double price) const;
    bool IsBestQuote(double price) const;
    int DepthLevelOfPrice(double price) const;
    void DrawDepthMarker(win::HDC dc, const win::RECT& rect, win::COLORREF colour, int level) const;
    void DrawDepthBar(win::HDC dc, const win::RECT& rect) const;
    // The red part's right edge of the balance bar in a cell [left, left + width): left + width
    // x bids / (bids + asks), in 64 bits and inside the cell; -1 when both sums are 0.
    static int DepthBarSplit(int left, int width, uint64_t bids, uint64_t asks);
    std::string SummaryCellText(int col) const;
    std::string PositionText(char side, double price) const;
    std::string WorkingVolumeText(char side, double price) const;
    std::string DepthVolumeText(char side, double price) const;

    // ---- trading ----
    // One order at a price: checks, confirmation (ExpressOrder off), then close-today, close
    // and open parts. A close never opens (closeOnly).
    void SendAtPrice(char direction, double price, int volume) { SendAtPriceImpl(direction, price, volume, false); }
    void ClosePositionsAtPrice(char side, double price);
    void CloseAllPositions(char side);
    char AutoOffset(char direction) const;
    // What a double click on a ladder cell does (the cell under the cursor in the handler).
    void LadderDblClick(int col, int row);
    void MsgDrawGrid1DblClick(vcl::TObject* sender);
    void XPButtonAllCancelClick();
    void XPButtonConditionClick();
    void LabelLongCloseDblClick() { CloseAllPositions('0'); }
    void LabelShortCloseDblClick() { CloseAllPositions('1'); }

    // ---- dragging ----
    // A left press on a cell: true when it starts a drag of working orders.
    bool LadderPressStartsDrag(int col, int row) const;
    void MsgDrawGrid1LButtonDown(vcl::TObject* sender, int x, int y, bool* handled);
    void MsgDrawGrid1StartDrag(vcl::TObject* sender, vcl::TDragObject*& object);
    // The drop rule of a cell for the drag under way.
    bool AcceptsDropAt(int col, int row) const;
    // A drop on a ladder cell: 1 moved at a price, 2 moved the side, 0 nothing.
    int DropOnCell(int col, int row);
    // The screen cursor index (1, 2, 4, 5) or vcl::crHourGlass for a drag at a grid point.
    vcl::TCursor DragCursorAt(bool accepted, int x, int y) const;
    // The drag ended where nothing took it (a real release): the cancel of the dragged orders
    // unless the release is on the drag cell.
    void DragFinished(MOP_DragObject* object, bool accepted, bool cancelling, int gridX, int gridY);
    bool IsDragging() const { return dragging_; }
    int DragColumn() const { return dragCol_; }
    int DragRow() const { return dragRow_; }
    // Starts a drag of the cell as a press would (for the tests and the benchmark as well).
    void BeginLadderDrag(int col, int row);

    void WndProc(vcl::TMessage& m) override;

    // The orders the last send went out with (offset, volume).
    std::vector<SplitPart> lastSent;

private:
    void SendAtPriceImpl(char direction, double price, int volume, bool closeOnly);
    void ShowNotice(const char* text, unsigned icon);
    void StepVolume(int delta);
    void ClearLimitBits() { ClearStateBits(kMaxKnownBit | kCloseKnownBit | kMaxFailedBit); }
    struct Limits {
        double up = 0, down = 0, tick = 0;
        int rows = 0;
        bool known = false;  // rows come from usable limits
    };
    Limits ReadLimits() const;
    const REALDATA* Real() const;
    double Scale() const;
    double QuotePrice(int32_t raw) const;

    int workingVolume_ = 0;
    int centredRow_ = 0;
    double longProfit_ = 0, shortProfit_ = 0;
    bool profitValid_ = false;
    bool dragging_ = false;
    int dragCol_ = -1, dragRow_ = -1;
    int pressCol_ = -1, pressRow_ = -1;
    bool sending_ = false;
    bool changingTimeBoxes_ = false;
    bool followingTop_ = false;
    std::unique_ptr<MOP_DragObject> drag_;
};

void RegisterMouseOrderPanel();
