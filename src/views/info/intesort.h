// The ranking view TInteSort (view kind 0x2000): nine panels in a 3 x 3 grid over the contracts
// of one block, each listing the block ranked by one criterion (change, short-term change,
// bid/ask or position-change ratio, amplitude or activity, volume ratio, traded amount),
// largest or smallest first. The six criteria are asked of the quote/info server one after
// another; each reply file is read, paired with the block's contracts by its record heads and
// ranked into the two panels of its criterion.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "marketdata/blocks.h"
#include "public/earray.h"
#include "public/ewnd.h"
#include "vcl/menus.h"
#include "views/mvchild.h"
#include "views/mvmain.h"

class TInteSort;

// One ranked contract of a panel.
struct ISCI {
    char name[21];
    double lastPrice;
    double value;
    // 0x20/0x40/0x80 colour the last price, 0x02/0x04/0x08 the value (above, no price, equal).
    uint32_t colourFlags;
    STKPTR contract;
};

// What the nine panels share.
struct InteSortLayout {
    win::HFONT font = nullptr;
    int rows = 0;
    int rowHeight = 0;
    int nameWidth = 0;
    win::HBITMAP bitmap = nullptr;
    uint32_t bitmapSize = 0;  // width in the low 16 bits, height in the high 16 bits
};

// One panel: a plain child window of the view.
class InteSortChild : public EWnd {
public:
    InteSortChild(TInteSort* owner, const std::string& title, int index, InteSortLayout* layout);
    ~InteSortChild() override;

    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
    // The row under a client y (the title row counts as row 0; past the last: the last).
    int RowAt(int y) const;
    void Paint(win::HDC dc);

    InteSortLayout* layout = nullptr;
    EArray<ISCI> items{20, 20};
    std::string title;
    TInteSort* owner = nullptr;
    int index = 0;
    int selectedRow = -1;
};

class TInteSort : public TChildView {
public:
    struct SortChildAttr {
        std::string title;
        int criterion;
        int direction;  // 1 largest first, 0 smallest first
    };

    TInteSort(TMultiViewMain* page, VIEW_ATTR_15* attr, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history,
              PaneNode* node);
    ~TInteSort() override;
    const char* ClassName() const override { return "TInteSort"; }

    // ---- the pane slots ----
    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    void Activate() override;
    void ApplyColors() override;
    void CollectContracts(std::set<STKMS>& contracts) override;
    // The selected panel's items and the selected row (what the shell's F10 command takes).
    bool PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) override;

    // The contract of the selected row of the selected panel; false when that row holds none.
    bool GetSelectedContract(STKPTR& out) const;

    void FormResize(vcl::TObject* Sender);
    void FormPaint(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void PopupMenu1Popup(vcl::TObject* Sender);
    void NISS1Click(vcl::TObject* Sender);

    void RefreshAll();
    void RequestCriterion(int criterion, int blockId);
    void SetBlock(int blockId);
    void OnSortReply(int criterion, const std::string& path);
    // Reads the reply's records and gives every contract of the working list its value
    // (paired by the records' heads); the number of records read.
    int ReadSortRecords(const std::string& data, int field, int direction);
    // The same over any list of n contracts (at most 32,768) and their values: without a view.
    static int ReadSortReply(const std::string& data, int field, int direction, const STKPTR* contracts, int n,
                             double* values);
    static double ComputeValue(int field, int direction, const uint8_t* record, const STKPTR& contract);
    static double DefaultValue(int field, int direction);
    static int RecordSize(int field);
    InteSortChild* FindPanel(int criterion, int direction);
    void FillPanel(InteSortChild* panel, int count);
    static REALDATA* GetRealData(const STKPTR& contract);
    const std::string& GetPanelTitle(int panel) const { return panelDefs_[size_t(panel)].title; }

    // Keys of the view (its WndProc's WM_KEYDOWN).
    void KeyDown(win::WORD key);
    // A click in panel `panel` at row `row`.
    void PanelClicked(int panel, int row);
    void DrawCommandStrip();

    int BlockId() const { return viewAttr.tabBlocks[0]; }
    int ContractCount() const { return contractCount_; }
    int SelectedPanel() const { return selectedPanel_; }
    InteSortChild* Panel(int i) const { return i >= 0 && i < 9 ? panels_[i] : nullptr; }
    const InteSortLayout& Layout() const { return layout_; }
    bool SecondSet() const { return secondSet_; }
    int FieldOf(int criterion) const;

    vcl::TPopupMenu* PopupMenu1 = nullptr;
    vcl::TMenuItem* NISS1 = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void CopyBlockContracts(const BLOCK& b);
    void FreeResources();
    void PostOpenChart();
    void GiveOrderContract();

    InteSortChild* panels_[9] = {};
    STKPTR* contracts_ = nullptr;
    double* values_ = nullptr;
    int contractCount_ = 0;
    int selectedPanel_ = 0;
    VIEW_ATTR_15 chartAttr_;
    InteSortLayout layout_;
    bool rowsInitialised_ = false;
    int fontHeight_ = 0;
    std::vector<SortChildAttr> panelDefs_;
    std::map<int, int> nextCriterion_;
    std::map<int, int> criterionField_;
    // The block's contracts in block order (the working list is reset from them).
    std::vector<STKPTR> blockOrder_;
    bool secondSet_ = false;
    bool closed_ = false;
};

// The view kinds of this library: 0x2000 TInteSort (and the F10 and news views once they
// register here). Done at start-up and again after ClearViewKinds.
void RegisterInfoViews();
