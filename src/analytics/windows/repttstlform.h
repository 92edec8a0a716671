// The option T-board window TReportTStl (view kind 0x2006): a pane view over one TStlBoard.
// The form holds the call grid DrawGrid1, the strike grid DrawMidGrid1 and the put grid
// DrawGrid2 (owner drawn), the product and month choosers above them with the underlying's
// strip, the two scroll bars, the 100 ms flash timer, the popup menu and printing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "analytics/windows/tstlboard.h"
#include "controls/msgdrawgrid.h"
#include "controls/xpcombobox.h"
#include "public/delayedpost.h"
#include "vcl/extctrls.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"
#include "views/mvchild.h"
#include "views/mvmain.h"

// What the T-board asks of the main window beyond the boards' services (BoardServices()):
// whether "报价网格(&G)" is ticked. An empty service answers no.
struct OptionBoardServicesT {
    std::function<bool()> gridLines;
};
OptionBoardServicesT& OptionBoardServices();

// Registers TReportTStl for view kind 0x2006 with the view factory (at start-up; again after
// ClearViewKinds).
void RegisterOptionViews();

// The text printed above the board's picture ("%d" the current year).
constexpr const char kTStlPrintNotice[] = "zorq 期权T型报价  (C) %d";

// The rows the pushed quotes of a read changed, painted when the queue runs dry (QuoteFrameGate).
constexpr win::UINT UM_TSTL_QUOTE_FRAME = win::WM_USER + 1615;

class TReportTStl : public TChildView {
public:
    TReportTStl(TMultiViewMain* page, VIEW_ATTR_15* attr, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history,
                PaneNode* node);
    ~TReportTStl() override;
    const char* ClassName() const override { return "TReportTStl"; }

    // ---- the pane slots ----
    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    void Print() override;
    void Activate() override;
    void ApplyColors() override;
    void CollectContracts(std::set<STKMS>& contracts) override;
    void UpdateMenuCaptions() override;
    int32_t SyncOrderContract() override;
    void UpdateToolStates() override;
    bool PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) override;

    // ---- operations for other parts ----
    // The board's contracts (calls, then puts, row by row) and the view contract's index.
    PagingList* GetContractList(int32_t& index) { return board_->GetContractList(index); }
    // Order entry shows an option on the board; false for a contract that is no option.
    bool SetCurrentOption(const STKPTR& contract);
    // The [UI] Property word of the attributes again (WM_USER+1606).
    void ReloadUIProperty();
    // Setting.ini [OpCTableDef] from the shared column table (shutdown).
    static void SaveColumnDefs() { TStlBoard::SaveColumnDefs(); }
    void RefreshAll();
    // The scroll bars' positions from the board's scroll state.
    void SyncHScrollBar();
    void SyncVScrollBar();
    int32_t GetFocusFollowsSelection() const { return board_->GetFocusFollowsSelection(); }
    void RepaintRow(int row, int side);
    void RepaintStrikeCell(int row);
    void PaintTopStrip();
    void LayoutGrids();
    TStlBoard& Board() { return *board_; }
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);

    // ---- form controls ----
    zqctl::TMsgDrawGrid* DrawGrid1 = nullptr;
    zqctl::TMsgDrawGrid* DrawMidGrid1 = nullptr;
    zqctl::TMsgDrawGrid* DrawGrid2 = nullptr;
    zqctl::TXPComboBox* XPComboBox2 = nullptr;
    zqctl::TXPComboBox* XPComboBox1 = nullptr;
    vcl::TScrollBar* ScrollBar1 = nullptr;
    vcl::TPanel* Panel1 = nullptr;
    vcl::TPanel* Panel2 = nullptr;
    vcl::TScrollBar* ScrollBar2 = nullptr;
    vcl::TTimer* Timer1 = nullptr;
    vcl::TPopupMenu* PopupMenu1 = nullptr;
    vcl::TMenuItem *P1 = nullptr, *TROToP = nullptr, *T1 = nullptr, *M1 = nullptr, *KK1 = nullptr, *N6 = nullptr;
    vcl::TMenuItem *A1 = nullptr, *N8 = nullptr, *N9 = nullptr, *H1 = nullptr, *W1 = nullptr, *N10 = nullptr;
    vcl::TMenuItem *NSync = nullptr, *N11 = nullptr, *O1 = nullptr;

    // ---- handlers ----
    void DrawGrid1DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State);
    void DrawMidGrid1DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State);
    void DrawGrid1Painted(vcl::TObject* Sender);
    void DrawGrid1KeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void DrawGrid1LButtonDown(vcl::TObject* Sender, int x, int y, bool* handled);
    void DrawGrid1DblClick(vcl::TObject* Sender);
    void DrawGrid2DblClick(vcl::TObject* Sender);
    void DrawMidGrid1DblClick(vcl::TObject* Sender);
    void DrawGrid1ColumnMoved(vcl::TObject* Sender, int FromIndex, int ToIndex);
    void DrawGrid2ColumnMoved(vcl::TObject* Sender, int FromIndex, int ToIndex);
    void DrawGrid1ColWidthsChanged(vcl::TObject* Sender);
    void DrawGrid1SelectCell(vcl::TObject* Sender, int ACol, int ARow, bool& CanSelect);
    void XPComboBox2Change(vcl::TObject* Sender);
    void XPComboBox1Change(vcl::TObject* Sender);
    void XPComboBoxExit(vcl::TObject* Sender);
    void ScrollBar1Scroll(vcl::TObject* Sender, vcl::TScrollCode code, int& pos);
    void ScrollBar2Scroll(vcl::TObject* Sender, vcl::TScrollCode code, int& pos);
    void FormResize(vcl::TObject* Sender);
    void FormMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void FormDblClick(vcl::TObject* Sender);
    void Timer1Timer(vcl::TObject* Sender);
    void PopupMenu1Popup(vcl::TObject* Sender);
    void AddToUserBlock(vcl::TObject* Sender);
    void N8Click(vcl::TObject* Sender);
    void N10Click(vcl::TObject* Sender);
    void NSyncClick(vcl::TObject* Sender);
    void N11Click(vcl::TObject* Sender) { Print(); }
    void O1Click(vcl::TObject* Sender);

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    TStlHooks MakeHooks();
    void BuildForm();
    void BuildMenu();
    void MakeFonts();
    void DeleteFonts();
    void SyncGrids();
    void SyncChoosers();
    // A double click on a grid (side 0 calls, 1 puts, 2 strikes).
    void HandleDblClick(zqctl::TMsgDrawGrid* grid, int side);
    void MoveColumn(int from, int to);
    void DrawHeaderCell(const vcl::TRect& Rect, int column, zqctl::TMsgDrawGrid* grid);
    void PaintSideCell(zqctl::TMsgDrawGrid* grid, int column, int row, const vcl::TRect& Rect);
    void PaintLook(win::HDC dc, const TStlCellLook& look, const win::RECT& R, int side, int column);
    int SideOf(vcl::TObject* sender) const;
    void PostToPage(win::UINT msg);
    void PostToMain(win::UINT msg);
    void Cleanup();

    std::unique_ptr<TStlBoard> board_;
    win::HFONT NameFont = nullptr, DataFont = nullptr, HeaderFont = nullptr, BidAskFont = nullptr;
    bool scrollHooked_ = false;
    bool syncing_ = false;
    bool closed_ = false;
    // Pushed quotes repaint the rows and refresh the board at the end of their read.
    QuoteFrameGate quoteFrame_;
    std::vector<std::pair<int, int>> framedRows_;  // (row, side) in the order marked
    bool framedRefresh_ = false;
    void MarkQuote(int row, int side, bool refresh);
    void QuoteFrame();
    win::HWND mainHandle_ = nullptr;
};
