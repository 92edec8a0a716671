// The quote board window TReport (view kinds 0x2001 and 0x2005): a pane view over one
// ReportModel. The form holds the grid DrawGrid1 (no drawing of its own: every cell goes
// through the board's cell painter), the block tabs, the two scroll bars, the popup menu, the
// 100 ms flash timer and the print command. Keys, mouse, scroll bars and tabs are handed to
// the model; the model's repaints come back through its hooks.
//
// What the board asks of the main window and of the quote/info client goes through the
// process-wide ReportServices, which the main window fills at start-up; an empty service does
// nothing (no sort requests, no rights check, no chart opens).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/msgdrawgrid.h"
#include "controls/zorqtabset.h"
#include "public/delayedpost.h"
#include "vcl/extctrls.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/reportdraw.h"
#include "views/reportdrop.h"
#include "views/reportmodel.h"
#include "views/reportpaint.h"

// WM_USER+1505: a server sort reply (wParam the file number, lParam the sequence it answers).
constexpr win::UINT UM_SORT_REPLY = win::WM_USER + 1505;
// WM_USER+1508: sort by field wParam.
constexpr win::UINT UM_SORT_BY_FIELD = win::WM_USER + 1508;
// WM_USER+1606: the display settings changed (every board reloads its property word).
constexpr win::UINT UM_RECALC_KLINES = win::WM_USER + 1606;
// The rows the pushed quotes of a read changed are painted by this message, which comes when
// the board's queue runs dry (QuoteFrameGate); under a stream that never lets it run dry, once
// a frame (kReportFrameMs).
constexpr win::UINT UM_REPORT_FRAME = win::WM_USER + 1611;
constexpr unsigned kReportFrameMs = QuoteFrameGate::kFrameMs;

// What every board takes from the main window and the quote/info client. The board fills
// the window's own hooks (painting, the page, the pane) itself.
struct ReportServices {
    std::function<bool(VIEW_ATTR_15*)> postOpenView;
    std::function<bool()> infoClientExists;
    std::function<void(const ReportSortRequest&)> requestSortData;
    std::function<bool(unsigned market, unsigned category)> hasMarketRight;
    std::function<const IDS*(const STKPTR&)> getUnderlying;
    std::function<bool()> trendFirst;
    std::function<int()> chooseBlock;
    std::function<void(int code, const STKPTR&, int p1, int p2)> broadcast;
    // 板块设置 of the main window (TMFrame::MenuItem144Click).
    std::function<void()> blockSettings;
    // The main window's 联动 item is unchecked.
    std::function<void()> uncheckLinkItem;
    // The display settings dialog on a board's contract (page 1), for the board's view kind
    // (0x2001 a quote board, 0x2006 an option T-board); true on OK.
    std::function<bool(const STKPTR&, int viewKind)> displaySettings;
    // The alarm item dialog (TModifyAlert) on an item with its label; true on OK.
    std::function<bool(AlarmData& item, const std::string& label)> alarmDialog;
    // The print dialog; false when the user cancels. Without it the board prints at once.
    std::function<bool()> printDialog;
};
ReportServices& BoardServices();

// Registers TReport for view kinds 0x2001 and 0x2005 with the view factory (done once at
// start-up when the board is linked in; again after ClearViewKinds).
void RegisterReportViews();

// The text printed above the board's picture ("%d" the current year).
constexpr const char kReportPrintNotice[] = "zorq 行情报价  (C) %d";
constexpr const char kPrintFailedText[] = "资源不足，无法打印。  ";

class TReport : public TChildView {
public:
    TReport(TMultiViewMain* page, VIEW_ATTR_15* attr, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history,
            PaneNode* node);
    ~TReport() override;
    const char* ClassName() const override { return "TReport"; }

    // ---- the pane slots ----
    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    void Print() override;
    void Activate() override;
    void ApplyColors() override;
    void CollectContracts(std::set<STKMS>& contracts) override;
    void PaneActivated() override;
    void PaneDeactivated() override;
    void UpdateMenuCaptions() override;
    int32_t SyncOrderContract() override;
    void UpdateToolStates() override;
    bool PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) override;
    int32_t BoardTopRow(int32_t current) override;

    // ---- operations for other parts ----
    void NormalizeViewAttr();
    // A block was deleted: its tab goes; a board left without tabs shows the first exchange block.
    void ShowExchangeBlocks(uint16_t blockId);
    void RedrawRow(int gridRow, bool onlyVisible);
    // The rows pushed quotes changed are repainted when the queue holds no more input (the
    // frame's message, with every row marked by then), or at once by the first quote after
    // they waited a frame (kReportFrameMs) for a queue that never ran dry. Frames painted so
    // far, and rows waiting for the next.
    void MarkQuoteRow(int gridRow);
    void PaintQuoteFrame();
    uint64_t QuoteFrames() const { return quoteFrames_; }
    size_t RowsAwaitingFrame() const { return markedRows_.size(); }
    void RedrawFastChangeColumn();
    void UpdateHorizontalScrollBar();
    void UpdateVerticalScrollBar();
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);

    ReportModel& Model() { return *model_; }
    const ReportFonts& Fonts() const { return fonts_; }

    // ---- form controls ----
    zqctl::TMsgDrawGrid* DrawGrid1 = nullptr;
    vcl::TPanel* ToolPanel = nullptr;
    zqctl::TZorqTabSet* Tabs = nullptr;
    vcl::TPanel* Panel1 = nullptr;
    vcl::TScrollBar* ScrollBar1 = nullptr;
    vcl::TPanel* Panel2 = nullptr;
    vcl::TScrollBar* ScrollBar2 = nullptr;
    vcl::TPanel* Panel3 = nullptr;
    vcl::TPopupMenu* PopupMenu1 = nullptr;
    vcl::TTimer* Timer1 = nullptr;

    vcl::TMenuItem *P1 = nullptr, *RPToO1 = nullptr, *T1 = nullptr, *M1 = nullptr, *KK1 = nullptr;
    vcl::TMenuItem *N6 = nullptr, *N1 = nullptr, *N3 = nullptr, *N12 = nullptr, *A1 = nullptr, *N8 = nullptr;
    vcl::TMenuItem *N9 = nullptr, *H1 = nullptr, *W1 = nullptr, *N10 = nullptr, *NSync = nullptr, *N11 = nullptr;
    vcl::TMenuItem* O1 = nullptr;

    // ---- handlers ----
    void DrawGrid1DrawCell(vcl::TObject* Sender, int ACol, int ARow, vcl::TRect Rect, vcl::TGridDrawState State);
    void DrawGrid1KeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void DrawGrid1KeyDown2(vcl::TObject* Sender, win::DWORD key, bool* handled);
    void DrawGrid1KeyUp2(vcl::TObject* Sender, win::DWORD key, bool* handled);
    void DrawGrid1LButtonDown(vcl::TObject* Sender, int x, int y, bool* handled);
    void DrawGrid1LButtonUp(vcl::TObject* Sender, int x, int y, bool* handled);
    void DrawGrid1RButtonDown(vcl::TObject* Sender, int x, int y, bool* handled);
    void DrawGrid1RButtonUp(vcl::TObject* Sender, int x, int y, bool* handled);
    void DrawGrid1DblClick(vcl::TObject* Sender);
    void DrawGrid1MouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void DrawGrid1ColumnMoved(vcl::TObject* Sender, int FromIndex, int ToIndex);
    void DrawGrid1TopLeftChanged(vcl::TObject* Sender);
    void DrawGrid1SelectCell(vcl::TObject* Sender, int ACol, int ARow, bool& CanSelect);
    void DrawGrid1Exit(vcl::TObject* Sender);
    void DrawGrid1ColWidthsChanged(vcl::TObject* Sender);
    void ScrollBar1Scroll(vcl::TObject* Sender, vcl::TScrollCode code, int& pos);
    void ScrollBar2Scroll(vcl::TObject* Sender, vcl::TScrollCode code, int& pos);
    void FormResize(vcl::TObject* Sender);
    void FormMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void FormActivate(vcl::TObject* Sender);
    bool TabsLButtonDown(vcl::TObject* Sender, int item, int offset);
    void TabsDrawBackGround(vcl::TObject* Sender, win::HDC dc, win::RECT* rect);
    void TabsDrawItem(vcl::TObject* Sender, win::HDC dc, win::RECT* rect, const vcl::String& caption, bool selected,
                      bool hot);
    void Timer1Timer(vcl::TObject* Sender);
    void PopupMenu1Popup(vcl::TObject* Sender);
    void RPToO1Click(vcl::TObject* Sender);
    void T1Click(vcl::TObject* Sender);
    void M1Click(vcl::TObject* Sender);
    void KK1Click(vcl::TObject* Sender);
    void N6Click(vcl::TObject* Sender);
    void N1Click(vcl::TObject* Sender);
    void N3Click(vcl::TObject* Sender);
    void N12Click(vcl::TObject* Sender);
    void AddToUserBlock(vcl::TObject* Sender);
    void N8Click(vcl::TObject* Sender);
    void N9Click(vcl::TObject* Sender);
    void H1Click(vcl::TObject* Sender);
    void W1Click(vcl::TObject* Sender);
    void N10Click(vcl::TObject* Sender);
    void NSyncClick(vcl::TObject* Sender);
    void N11Click(vcl::TObject* Sender);
    void O1Click(vcl::TObject* Sender);

    // The grid's drag mode: -1 nothing, 0 a press on the header, 1 a press on a data row.
    int dragMode = -1;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    ReportHooks MakeHooks();
    void BuildForm();
    void BuildMenu();
    // Puts the model's rows, columns, heights, top row and selection into the grid (without
    // its handlers running), and the grid's visible counts back into the model.
    void SyncGrid();
    void SyncTabs();
    void SyncAttr();
    void PostToPage(win::UINT msg);
    void PostToMain(win::UINT msg);
    int ChooseFamilyBlock(const std::vector<uint16_t>& ids, int current);
    void Cleanup();

    std::unique_ptr<ReportModel> model_;
    ReportFonts fonts_;
    TabColours tabColours_;
    CReportViewDropTarget* dropTarget_ = nullptr;
    bool scrollHooked_ = false;
    bool syncing_ = false;
    bool closed_ = false;
    win::HWND mainHandle_ = nullptr;
    std::vector<int> markedRows_;        // grid rows in the order marked, each once
    std::vector<uint8_t> rowMarked_;     // by grid row
    // What the quote frames painted in each cell, by grid row: a frame repaints only the cells
    // whose look changed. Any other paint of a cell forgets it.
    std::vector<ReportShownRow> shownRows_;
    void ForgetShownCells() { shownRows_.clear(); }
    QuoteFrameGate quoteFrame_;
    uint64_t quoteFrames_ = 0;
};
