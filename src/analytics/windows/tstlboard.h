// The option T-board's model: one option chain (the options of one product month) as rows of
// strikes with the call on the left and the put on the right, the two choosers that name the
// chain, the chain load, the local and server sorts with the reading of the server's reply,
// the shared column table [OpCTableDef] with its layout, the change flashes of pushed quotes,
// the row selection, the contracts the board shows, and the looks of its cells and of the
// underlying's strip.
//
// The model owns no window. What it asks of the window, the main window and the quote/info
// client goes through TStlHooks; an empty hook does nothing. TReportTStl is the pane view over
// one TStlBoard.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "views/reportmodel.h"
#include "views/viewattr.h"

struct AlarmData;

// One strike row: the call and the put of the strike (a side the strike lacks is all zero).
// The entries carry the option's running number in `order` and the change flash of its last
// pushed quote in `flashTick` and `changeBits`.
struct TStlStk {
    BLKSTKPTR Call{};
    int32_t HasCall = 0;
    BLKSTKPTR Put{};
    int32_t HasPut = 0;
};

constexpr int kTStlMaxRows = 32768;
constexpr double kTStlPlaceholder = 1e15;
constexpr int kTStlDefaultColumns = 11;
constexpr const char kTStlDefaultIds[] = "6,10,11,7,59,30,24,25,28,26,29";
constexpr const char kTStlDefaultWidths[] = "8,8,8,8,8,6,6,6,6,7,8";
constexpr const char kTStlSection[] = "OpCTableDef";
// Setting.ini under the id the column editor reads and writes it with (one cache entry).
constexpr uint8_t kTStlColumnIni = 0;
// The strike grid's header text.
constexpr const char kTStlStrikeHeader[] = "购<行权价格>沽";

struct TStlHooks {
    // The quote/info client exists; a server sort request (mode 0, the board's tag).
    std::function<bool()> infoClientExists;
    std::function<void(const ReportSortRequest&)> requestSortData;
    // WM_USER+1602 to the main window.
    std::function<void()> updateSubscription;
    // Scroll bars, the three grids and the strip repainted.
    std::function<void()> refreshAll;
    // One data row of a side grid (0 calls, 1 puts) redrawn in place; side 2 the strip.
    std::function<void(int row, int side)> repaintRow;
    // The same for a pushed quote, done with the window's next frame (at once by refreshAll and
    // repaintRow when unset).
    std::function<void()> quoteRefreshAll;
    std::function<void(int row, int side)> quoteRow;
    // The strike cell and both sides of a row redrawn.
    std::function<void(int row)> repaintStrikeCell;
    std::function<void()> paintTopStrip;
    // The keyboard focus to a side's grid (0 calls, 1 puts).
    std::function<void(int side)> focusSide;
    // TMultiViewChild::SyncOrderContract.
    std::function<void()> syncOrderContract;
    // PostOpenView: the hub takes the heap record (with its paging list) and frees both when
    // no view takes them; false: nothing was posted (the model frees both).
    std::function<bool(VIEW_ATTR_15*)> postOpenView;
    std::function<bool()> trendFirst;
    // TMFrame::BroadcastToViews.
    std::function<void(int code, const STKPTR&, int p1, int p2)> broadcast;
    // The page shows a zoomed pane that is not this board.
    std::function<bool()> otherPaneZoomed;
};

// Measures of the board's fonts (pixels).
struct TStlMetrics {
    int headerCharWidth = 12, headerCharHeight = 12;  // "字" in HeaderFont
    int dataDigitWidth = 7, dataDigitHeight = 12;     // "8" in DataFont
    int bidAskDigitWidth = 7;                         // "8" in BidAskFont
    int nameCharWidth = 12, nameCharHeight = 12;      // "字" in NameFont
    int strikeHeaderWidth = 100;                      // "购<行权价格>沽↓" in HeaderFont
};

// Where the window puts its grids and scroll bars (LayoutGrids).
struct TStlLayout {
    int sideWidth = 0, midWidth = 0, gridHeight = 0, top = 40;
    bool hBar = false, vBar = false;
    int hMax = 0, hPage = 0, hLarge = 0, hSmall = 1;
    int vMax = 0, vPage = 0, vLarge = 0, vSmall = 1;
};

// The look of one cell.
enum class TStlFont : uint8_t { Data, Name, Header, BidAsk };
struct TStlCellLook {
    bool draw = true;          // false: nothing is drawn (outside the shown columns, no row)
    bool textShown = false;    // false: only the background
    int background = 17;       // user colour
    uint32_t backgroundRgb = 0;  // with `rgb`: the selected row's raised colour
    bool rgb = false;
    int fill = 0;              // a fill over the background (limit, change tint); 0 none
    int textColour = 20;
    std::string text;
    bool twoValue = false;
    std::string text2;
    int colour2 = 20;
    TStlFont font = TStlFont::Data;
    bool frame = false;        // the selected row's frame passes through this cell
};

// One item of the underlying's strip: a label (colour 22) and a value in its colour.
struct TStlStripItem {
    int field = 0;
    std::string label;
    std::string value;
    int colour = 49;
    bool choosers = false;     // the first item: the two choosers follow the label
};

class TStlBoard {
public:
    TStlBoard(const VIEW_ATTR_15* attr, uint32_t requestTag, TStlHooks hooks);
    ~TStlBoard();
    TStlBoard(const TStlBoard&) = delete;
    TStlBoard& operator=(const TStlBoard&) = delete;

    VIEW_ATTR_15& Attr() { return attr_; }
    STKPTR Contract() const { return attr_.contract.ToStk(); }
    TStlHooks& hooks() { return hooks_; }
    uint32_t RequestTag() const { return tag_; }

    // ---- the choosers and the chain load ----
    void FillProductList();
    // XPComboBox2Change: the product's months, month 0, then SelectMonth.
    void SelectProduct(int index);
    // XPComboBox1Change: BuildMode 1, the chain, layout, sort, repaint.
    void SelectMonth(int index);
    void ChooserExit() { FocusFollowsSelection = 1; }
    int32_t GetFocusFollowsSelection() const { return FocusFollowsSelection; }
    void LoadOptionChain();
    const std::vector<std::string>& Products() const { return products_; }
    const std::vector<std::string>& Months() const { return months_; }
    int ProductIndex() const { return productIndex_; }
    int MonthIndex() const { return monthIndex_; }
    int ProductTag() const { return productTag_; }
    int MonthTag() const { return monthTag_; }

    // ---- pane operations ----
    void Activate();
    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2);
    void CollectContracts(std::set<STKMS>& contracts);
    // The board's contracts in display order (each row's call, then its put) and the index of
    // the view contract (0 when absent); null without memory. The caller owns the list.
    PagingList* GetContractList(int32_t& index);
    // A chart of the contract with the board's contracts for paging; nothing while no row is
    // selected.
    void OpenChart(const STKPTR& contract);
    // An option known to the options centre becomes the view contract and the board rebuilds.
    bool SetCurrentOption(const STKPTR& contract);
    void TimerTick();
    bool IsFlashActive(BLKSTKPTR& entry);
    bool IsFieldFlashing(int field, BLKSTKPTR& entry);

    // ---- sorting ----
    void SortRows();
    // The WM_USER+1505 of a reply: the file n is read when lParam is the serial, deleted always.
    void OnSortReply(unsigned fileNumber, uint32_t serial);
    void ReadSortReply(const std::string& path);
    void FinishSort();
    // A header double click of a side (0 calls, 1 puts, 2 strike) on a column.
    void HeaderDoubleClick(int side, int column);

    // ---- columns ----
    void LoadColumnDefs();
    void SyncColumnStore(bool toStore);
    // Writes the store's slot to Setting.ini (nothing without a store).
    static void SaveColumnDefs();
    // Frees the store (tests).
    static void FreeColumnStore();
    void MoveColumn(int from, int to);
    // A side grid's columns were resized to these pixel widths.
    void ColumnWidthsChanged(const std::vector<int>& pixels);
    // After the column editor's OK: the store into the view.
    void ColumnEditorDone();
    void SetMetrics(const TStlMetrics& m) { metrics_ = m; }
    const TStlMetrics& Metrics() const { return metrics_; }
    int ExpectedColumnPixels(int column) const;
    void SizeColumnsAndRows();
    // The layout for a client area, with the scroll bars' thickness.
    const TStlLayout& LayoutGrids(int clientWidth, int clientHeight, int vBarWidth = 17, int hBarHeight = 17);
    const TStlLayout& Layout() const { return layout_; }
    void ClampScrollPositions();
    void SetLeftColumn(int column);
    void SetTopRow(int row);
    int HScrollPosition() const;
    int VScrollPosition() const;
    // Scroll bar moves (code as TScrollCode, 0 line up .. 5 end... as the VCL numbers them).
    int ScrollHorizontal(int code, int pos);
    void ScrollVertical(int pos);

    // ---- selection and keys ----
    // sender 0 call grid, 1 put grid, 2 strike grid.
    void SelectRow(int row, int sender, bool scroll);
    void SetContractFromRow(int side, int row);
    // Up, Down, Left, Right, Enter, Esc; true when consumed. Esc returns false (the window
    // posts UM_VIEW_BACK).
    bool KeyDown(unsigned vk, int sender);
    // A double click on a data row or beside the calls opens the view contract's chart.
    void DataDoubleClick() { OpenChart(Contract()); }
    void StripDoubleClick();
    void AddContractToBlock(uint16_t blockId);
    // 加入预警: a new item for the view contract through the dialog; the engine's index or -1.
    int AddAlarm(const std::function<bool(AlarmData&, const std::string&)>& dialog);

    // ---- looks ----
    int GridRowCount() const { return int(RowMap.size()) + 1; }
    int DefaultRowHeight() const { return rowHeight_; }
    int RowHeight(int row) const;
    int ColumnPixels(int column) const {
        return column >= 0 && column < int(pixels_.size()) ? pixels_[size_t(column)] : 0;
    }
    int TopRow() const { return topRow_; }
    int VisibleRows() const;
    int VisibleColumns() const;
    TStlCellLook LookOfCell(int side, int column, int row);
    TStlCellLook LookOfStrikeCell(int row);
    std::string HeaderText(int side, int column, int* colour) const;
    std::vector<TStlStripItem> StripItems();
    // The background of the blank area right of a call row (the calls' step-3 colour); false
    // when the row has no call.
    bool BlankStripLook(int row, TStlCellLook& look);
    const TStlStk* RowAt(int row) const;
    TStlStk* RowAt(int row);

    // ---- the members of the board (the names the code shares with the window) ----
    int32_t ColumnCount = 0;
    int32_t ColumnIds[128] = {};
    int32_t ColumnWidths[128] = {};
    int32_t SortFieldId = 0;
    int32_t FixedColumns = 0;
    int32_t SortSide = 2;
    int32_t LeftColumn = 0;
    uint8_t SortDescending = 0;
    uint32_t SortSerial = 0;
    int32_t AppliedSortFieldId = 0;
    int32_t AppliedSortSide = 2;
    uint8_t AppliedSortDescending = 0;
    int32_t BuildMode = 0;
    int32_t SelectedRow = -1;
    double* SortKeys = nullptr;
    bool Activated = false;
    std::map<int32_t, TStlStk> RowMap;
    std::vector<int32_t> StrikeList;
    PACKED_DATETIME ShownExpiry = PACKED_DATETIME::FromValue(0);
    uint16_t FlashTick = 0;
    int32_t FocusFollowsSelection = 1;
    int32_t LastHScrollPos = 0;
    int32_t HScrollFollowsPuts = 0;
    uint8_t ShowGridLines = 0;
    int32_t InvertDisplay = 0;
    int32_t TopStripHeight = 40;
    STKPTR Underlying{255, 255, 0xFFFF};
    bool HasUnderlying = false;

private:
    bool LocalKey(const BLKSTKPTR& e, int field, double& key) const;
    void SortByNameOrCode(int side);
    // Bidirectional bubble sorts of entries with their parallel strikes, by the extended code
    // (the name record's code when none) or by the name, case-insensitive; a contract without a
    // name record stops the sort with the order reached.
    void SortEntriesByCode(int32_t* strikes, BLKSTKPTR* entries, int count, bool descending);
    void SortEntriesByName(int32_t* strikes, BLKSTKPTR* entries, int count, bool descending);
    void ShellSortRows(int32_t* strikes, double* keys, int n, bool descending);
    void CocktailSortRows(int32_t* strikes, double* keys, int n, bool descending);
    void FillMonths(int product);
    void RebuildSelectionHeights();
    int LastVisibleRow() const;
    bool IsCurrent(const BLKSTKPTR& e) const;
    void StoreSortWord();
    int MoneynessBackground(const BLKSTKPTR& e) const;

    VIEW_ATTR_15 attr_;
    uint32_t tag_;
    TStlHooks hooks_;
    std::vector<std::string> products_, months_;
    int productIndex_ = -1, monthIndex_ = -1, productTag_ = -1, monthTag_ = -1;
    TStlMetrics metrics_;
    TStlLayout layout_;
    std::vector<int> pixels_;
    int rowHeight_ = 20;
    int topRow_ = 1;
    int clientWidth_ = 0, clientHeight_ = 0, vBarWidth_ = 17, hBarHeight_ = 17;
};

// The option whose entry it is.
inline STKPTR TStlEntryContract(const BLKSTKPTR& e) {
    return STKPTR(uint8_t(e.marketIndex), e.categoryIndex, e.contractIndex);
}
// A side's entry of a row; null when the row lacks that side.
inline const BLKSTKPTR* TStlSideEntry(const TStlStk& s, int side) {
    if (side == 0) return s.HasCall ? &s.Call : nullptr;
    return s.HasPut ? &s.Put : nullptr;
}
// The field ids a side sorts by at all, and those asked of the information server.
bool TStlSortableField(int field);
bool TStlServerField(int field);
// The reply record size of a server field; 0 for a field without a reading rule.
int TStlReplyRecordSize(int field);
// A "%.Nf" format of a decimals count (clamped to 0-10).
std::string TStlPriceFormat(int decimals);
