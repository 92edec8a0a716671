// The quote board's model: the rows of the shown block, its block tabs, the columns of its
// scheme, sorting (locally or by the server's sort data) and the import of the server's reply,
// the pushed-quote flash stamps, the notices of the main window (codes 0, 1, 8, 10, 15), user
// blocks, hidden codes, dropped contracts, and the keys and commands as model operations.
//
// The model owns no window. Everything it asks of the pane, the page, the main window and the
// quote/info client goes through ReportHooks; an empty hook does nothing. The quote board
// window (TReport) is a pane view over one ReportModel.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "views/viewattr.h"

// Process-wide settings of the boards' selected row and navigation.
extern int SelectedRowStyle;           // bit 0 background, bit 1 frame, bit 2 limit highlight
extern int SelectedRowZoom;            // points added to the selected row's bid/ask font
extern float SelectedRowHeightFactor;  // selected row height = default x factor
extern uint8_t NavigationInProgress;   // keys paging or a scroll-bar thumb held
// The same byte as the option boards name it (their scroll-bar hooks set it too).
inline uint8_t& ScrollBarHeld = NavigationInProgress;

constexpr int kReportMaxRows = 32768;
constexpr int kReportMaxSortItems = 320;
constexpr int kReportMaxFastChangeItems = 256;
constexpr uint16_t kFlashClockWrap = 65000;  // the clock runs 0 .. 64999

// Change-mask bits of a pushed quote and the field each one flashes.
constexpr uint32_t kFlashLast = 0x01;      // 6
constexpr uint32_t kFlashHands = 0x02;     // 24
constexpr uint32_t kFlashBid = 0x08;       // 25
constexpr uint32_t kFlashAsk = 0x10;       // 26
constexpr uint32_t kFlashBidVol = 0x20;    // 28
constexpr uint32_t kFlashAskVol = 0x40;    // 29
constexpr uint32_t kFlashVolume = 0x80;    // 7
// The flash bit of a field; 0 for a field that never flashes.
uint32_t FlashBitOfField(int field);

constexpr const char kTooManyTabsText[] = "最多只能同时显示 64 个板块。要添加板块，请先移除一些不使用的板块。  ";
constexpr const char kUserBlockFullText[] = "自选品种数量太多，请加至其它自选板块。  ";

// A sort request as the quote/info client takes it.
struct ReportSortRequest {
    uint32_t sequence;
    int field;
    uint16_t countOrBlock;       // item count, or the block id without items
    std::vector<STKPTR> items;   // empty: the block by its id
    uint32_t requestTag;
    int mode;                    // 0 a result file for the board, 1 fast-change refresh
};

struct ReportHooks {
    // WM_USER+1602 to the main window.
    std::function<void()> updateSubscription;
    // TMFrame::SetOrderContract (contract, 1, none).
    std::function<void(const STKPTR&)> setOrderContract;
    // PostOpenView: the hub takes the heap record (with its paging list) and frees it when no
    // view takes it. False: nothing was posted (the model frees both).
    std::function<bool(VIEW_ATTR_15*)> postOpenView;
    // UM_VIEW_BACK to the page.
    std::function<void()> viewBack;
    // The main window's quote/info client: whether it exists, and a request to it.
    std::function<bool()> infoClientExists;
    std::function<void(const ReportSortRequest&)> requestSortData;
    // The right of a market and category (HasMarketRight).
    std::function<bool(unsigned market, unsigned category)> hasMarketRight;
    // The underlying of an option (OptionsDataCenter::GetUnderlying); null when none.
    std::function<const IDS*(const STKPTR&)> getUnderlying;
    // The page shows a zoomed pane that is not this board.
    std::function<bool()> otherPaneZoomed;
    // The main window's menu item 走势图优先.
    std::function<bool()> trendFirst;
    // The family menu of a tab: block ids in the group's order with the current one ticked;
    // the chosen id, or -1.
    std::function<int(const std::vector<uint16_t>& ids, int current)> chooseFamilyBlock;
    // The block chooser of 添加板块 (block types 1 to 6); the id, or -1.
    std::function<int()> chooseBlock;
    // TMFrame::BroadcastToViews (code, contract, p1, p2).
    std::function<void(int code, const STKPTR&, int p1, int p2)> broadcast;
    // A message box (text, title, icon flags).
    std::function<void(const char* text, const char* title, unsigned flags)> message;
    // Painting: one row at once, the whole grid, the fast-change column, both scroll bars.
    std::function<void(int gridRow)> redrawRow;
    // A row a pushed quote changed, repainted with the board's next frame (at once by
    // redrawRow when unset).
    std::function<void(int gridRow)> quoteRow;
    std::function<void()> invalidate;
    std::function<void()> redrawFastChangeColumn;
    std::function<void()> layoutScrollBars;
    // The board hands a server sort result to its own window (WM_USER+1505); without it the
    // file is imported at once.
    std::function<void(unsigned fileNumber, uint32_t sequence)> postSortReply;
    // TMultiViewChild::MakeActive.
    std::function<void()> makeActive;
};

// Measures of the board's fonts the column widths follow (pixels).
struct ReportFontMetrics {
    int headerCharWidth = 12, headerCharHeight = 12;  // "字" in headerFont
    int nameCharWidth = 12, nameCharHeight = 12;      // "字" in nameFont
    int numberDigitWidth = 7, numberDigitHeight = 12; // "8" in numberFont
    int currentRowDigitWidth = 7;                     // "8" in currentRowFont
    int currentRowDigitHeight = 12;
};

// What the board's popup menu shows: 关闭板块 enabled, 删除 visible (a user block), 隐藏 and
// 取消隐藏 visible (another block), and the user blocks of the 加入自选 submenu in table order.
struct ReportMenuState {
    bool closeTabEnabled = false;
    bool deleteVisible = false;
    bool hideVisible = false;
    std::vector<uint16_t> userBlocks;
};

// The five popup captions that show hot keys (news, add tab, close tab, add to user block,
// alarm), from the hot-key table.
struct ReportMenuCaptions {
    std::string news, addTab, closeTab, addToUserBlock, alarm;
};
ReportMenuCaptions BoardMenuCaptions();

struct AlarmData;

class ReportModel {
public:
    // The view attributes (null: the board's defaults) and the pane data of the pane's place
    // (kept by pointer: code 10 writes its tab ids back).
    ReportModel(const VIEW_ATTR_15* attr, MVCDATA_17* paneData, uint32_t requestTag, ReportHooks hooks = {});
    ~ReportModel();
    ReportModel(const ReportModel&) = delete;
    ReportModel& operator=(const ReportModel&) = delete;

    ReportHooks& hooks() { return hooks_; }

    // ---- pane state ------------------------------------------------------------------------
    void SetActive(bool active) { active_ = active; }
    void SetStarted(bool started) { started_ = started; }
    bool Active() const { return active_; }
    void SetVisibleRows(int n) { visibleRows_ = n < 1 ? 1 : n; }
    int VisibleRows() const { return visibleRows_; }
    void SetVisibleColumns(int n) { visibleColumns_ = n < 1 ? 1 : n; }
    int VisibleColumns() const { return visibleColumns_; }
    void SetFontMetrics(const ReportFontMetrics& m) { metrics_ = m; }
    void SetShowGridLines(bool on) { showGridLines_ = on; }
    bool ShowGridLines() const { return showGridLines_; }

    // ---- life ------------------------------------------------------------------------------
    // The pane start: tabs from the attributes, the tab of currentBlock loaded and sorted.
    void Activate();
    // FormClose: the request tag is given up; later replies find no board.
    void Close();

    // ---- tabs ------------------------------------------------------------------------------
    // Loads tab i (the tab set's change handler); false refuses the change.
    bool TabsChange(bool sender, int index);
    // The tab set selecting tab i as the user or a command does (a change loads it).
    void SelectTab(int index);
    bool AddBlockTab(uint16_t blockId);
    // A board made to show a block: before the board is first shown, the block joins the tabs
    // it is built with (the last of 64 giving way) and becomes the current block, whatever
    // its pane's kept tabs and contract chose; a board already shown adds or selects the tab.
    void OpenOnBlock(uint16_t blockId);
    void CloseTab();                   // 关闭板块
    void AddTabCommand();              // 添加板块
    void DropBlockTab(uint16_t blockId);
    void LocateContract(const STKPTR& c);
    void AddCurrentToBlock(uint16_t blockId);
    void DeleteSelected();             // 删除 and the Delete key
    void HideSelected();               // 隐藏
    void UnhideAll();                  // 取消隐藏
    // A left click on tab i, `distance` pixels left of its right edge.
    void TabClick(int index, int distance);
    ReportMenuState MenuState() const;
    // 加入预警: the alarm item dialog (item, label text; true for OK) on an item of the board's
    // contract; the index the alarm engine gave, or -1 (no engine, no contract, cancelled,
    // refused).
    int AddAlarm(const std::function<bool(AlarmData& item, const std::string& label)>& dialog);

    int TabCount() const { return int(captions_.size()); }
    const std::vector<std::string>& TabCaptions() const { return captions_; }
    uint16_t TabId(int i) const { return tabIds_[i]; }
    int SelectedTab() const { return tabSel_; }
    int CurrentTab() const { return currentTab_; }
    const BLOCK* ShownBlock() const { return shownBlock_; }

    // ---- sorting ---------------------------------------------------------------------------
    void SortRows(bool fromUser);
    void SortCommand(int field);            // WM_USER+1508
    void HeaderDoubleClick(int column);
    // WM_USER+1505: file n of the temporary folder answering sequence s; always deleted.
    void OnSortReply(unsigned n, uint32_t s);
    void ImportSortedData(const std::string& path);
    void FastChangeRefresh();

    // ---- notices ---------------------------------------------------------------------------
    int UpdateQuote(int code, const STKPTR& c, int p1, int p2);
    // WM_USER+1528 with the drop row (grid row - 1; -1 outside or below the last row): 0 taken,
    // -1 not.
    int ImportDroppedContract(unsigned fileNumber, int dropRow);

    // ---- columns ---------------------------------------------------------------------------
    void SetupColumns();
    int SchemeIndex() const;
    // The grid moved a column: the board's fields and its scheme, written at once.
    void ColumnMoved(int from, int to);
    int ColumnCount() const { return attr_.columnCount; }
    int FixedColumns() const { return attr_.fixedColumns; }
    // The field of column c; -1 for an empty column (an id outside 0-98).
    int ColumnField(int c) const;
    int ColumnWidth(int c) const { return c >= 0 && c < int(widths_.size()) ? widths_[size_t(c)] : 0; }
    // The user sized column c in the grid (until the columns are laid out again).
    void SetColumnWidth(int c, int w) {
        if (c >= 0 && c < int(widths_.size()) && w >= 1) widths_[size_t(c)] = w;
    }
    int DefaultRowHeight() const { return rowHeight_; }

    // ---- keys and mouse --------------------------------------------------------------------
    // The grid's key down (key code, Alt held); true when consumed.
    bool KeyDown(unsigned key, bool alt);
    // The raw key events of paging and moving the selection; false: left to the grid.
    bool RawKeyDown(unsigned key);
    bool RawKeyUp(unsigned key);
    // The grid lost the focus: a pending navigation ends with one subscription update.
    void FocusLost();
    // A click on data row g (grid row).
    void RowClick(int gridRow);
    // A right click on data row g: selects it first when it is another row.
    void RowRightClick(int gridRow);
    // A double click on a data row: Ctrl then Enter to the grid (ends a tab browse, opens a chart).
    void RowDoubleClick();
    // Enter and a row double click.
    bool OpenChart();
    // The scroll bars (scroll code 0-5; above 5 ignored): the new position. The horizontal one
    // needs the grid's width.
    int ScrollVertical(int code, int position);
    int ScrollHorizontal(int code, int position, int gridWidth);
    // The grid scrolled: other rows are visible (a subscription update unless navigating).
    void TopLeftChanged();
    // The 100 ms timer: flashClock advances; expired rows repaint.
    void TimerTick();
    // Makes grid row g the selected row (*Selecting a row*).
    void SelectRow(int gridRow);

    // ---- flashing --------------------------------------------------------------------------
    bool IsFlashActive(int gridRow);
    bool IsFieldFlashing(int field, int gridRow);
    uint16_t FlashClock() const { return flashClock_; }
    void SetFlashClock(uint16_t k) { flashClock_ = k; }

    // ---- subscription ----------------------------------------------------------------------
    void CollectContracts(std::set<STKMS>& out);

    // ---- state -----------------------------------------------------------------------------
    const VIEW_ATTR_15& Attr() const { return attr_; }
    VIEW_ATTR_15& Attr() { return attr_; }
    int RowCount() const { return rowCount_; }
    const BLKSTKPTR& Row(int i) const { return rows_[i]; }
    STKPTR RowContract(int i) const;
    double Key(int i) const { return keys_[i]; }
    int GridRowCount() const { return gridRowCount_; }
    int TopRow() const { return topRow_; }
    int SelectedRow() const { return selectedRow_; }
    void SetTopRow(int t) { topRow_ = t; }
    int LeftColumn() const { return leftColumn_; }
    void SetLeftColumn(int c) { leftColumn_ = c < attr_.fixedColumns ? attr_.fixedColumns : c; }
    int SortField() const { return attr_.sortField; }
    bool SortDescending() const { return sortDescending_ != 0; }
    uint32_t SortSequence() const { return uint32_t(sortSequence_); }
    bool InvertDisplay() const { return invertDisplay_ != 0; }
    void SetInvertDisplay(bool on) { invertDisplay_ = on ? 1 : 0; }
    uint32_t RequestTag() const { return requestTag_; }
    STKPTR Contract() const { return attr_.contract.ToStk(); }
    bool HasBuffers() const { return rows_ && keys_; }

private:
    void ClearRows();
    void CopyMembers();
    void DropHiddenRows();
    void SelectContractRow();
    void SelectGridRow(int g, bool handOrder);
    void SelectFirstRow();
    int FindRowOf(const STKPTR& c) const;
    bool ServerSort();
    void AfterSort();
    void SyncTabsToAttr();
    void AppendTab(uint16_t id, const std::string& caption);
    void RemoveTab(int i);
    std::string TabTitle(const BLOCK* b, bool cutMarket) const;
    bool PagePlain(unsigned key, int& newRow);
    bool PageGroup(unsigned key, int& newRow);
    void RepaintRowPair(int newRow, int oldRow);
    void UpdateSubscription();
    void SetOrder(const STKPTR& c);
    void Message(const char* text, const char* title, unsigned flags);
    void Invalidate();
    void LayoutScrollBars();

    ReportHooks hooks_;
    VIEW_ATTR_15 attr_;
    MVCDATA_17* paneData_;
    uint32_t requestTag_;
    bool registered_ = false;
    bool active_ = false;
    bool started_ = false;

    uint16_t flashClock_ = 0;
    uint8_t sortDescending_ = 1;
    uint8_t resetToFirstRow_ = 0;
    uint16_t tabIds_[kMaxTabs] = {};
    std::vector<std::string> captions_;
    int tabSel_ = -1;
    bool showGridLines_ = false;
    int rowCount_ = 0;
    int currentTab_ = 0;
    BLKSTKPTR* rows_ = nullptr;
    double* keys_ = nullptr;
    BLOCK* shownBlock_ = nullptr;
    int32_t invertDisplay_ = 0;
    int32_t sortSequence_ = 0;

    int gridRowCount_ = 2;
    int topRow_ = 1;
    int selectedRow_ = 1;
    int leftColumn_ = 0;
    int visibleRows_ = 20;
    int visibleColumns_ = 16;
    ReportFontMetrics metrics_;
    std::vector<int> widths_;
    int rowHeight_ = 20;
};

// ---- the request tags of the boards ----------------------------------------------------------

// The board that holds a request tag; null when none (closed).
ReportModel* FindReportByTag(uint32_t tag);
// The quote/info client's target of a board's requests (the tag itself).
inline const void* ReportRequestTarget(uint32_t tag) { return reinterpret_cast<const void*>(uintptr_t(tag)); }
// The client's routes, installed by the main window (SetSortPaneNotifier, SetFastChangeRedraw):
// a result file for the board of the target, deleted when no board holds it; a fast-change
// redraw of that board's column.
void RouteReportSortFile(const void* target, int fileNumber, uint32_t tag);
// A result file for the started pane of the current page whose request tag is paneTag, that is
// no board: posted as WM_USER+1505 (wParam the file number, lParam the request's sequence).
// False when no such pane takes it (the caller deletes the file).
bool PostSortReplyToPane(uint32_t paneTag, int fileNumber, uint32_t sequence);
void RouteReportFastChange(const void* target);

// ---- hidden codes ------------------------------------------------------------------------------

std::string HideCodePath();
std::string ReadHiddenCodes(const char* identity);
// Whether the code is a whole item of the comma-separated value.
bool IsCodeListed(const std::string& value, const char* code);
// The temporary folder's sort result file n.
std::string SortResultPath(unsigned n);
// The family head of a block: the nearest block before it that is not of type 3; itself
// otherwise.
uint16_t FamilyHeadOf(uint16_t blockId);
// A tab caption as the tab set draws it: at most 31 bytes, cut after a whole character.
std::string TabDrawCaption(const std::string& caption);
