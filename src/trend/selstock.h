// 选择商品: the modal picker of one contract from the block tree (user-defined markets, the
// markets' block groups, the system blocks, the user's blocks), with the overlay's axis
// (mode 1) or the data item and the kind of a two-contract combination (mode 2).
#pragma once

#include "controls/xplistbox.h"
#include "controls/xptreeview.h"
#include "marketdata/market.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

struct BLOCK;
class CUserMarketBaseNode;

class TSelStockDlg : public vcl::TForm {
public:
    // mode 0 and 3: tree and list; 1: with the axis; 2: with the data item and the kind.
    // blockId: the block to preselect (-1 none).
    TSelStockDlg(vcl::TComponent* AOwner, int mode, int blockId);
    ~TSelStockDlg() override;
    const char* ClassName() const override { return "TSelStockDlg"; }

    zqctl::TXPTreeView* XPTreeView1 = nullptr;
    zqctl::TXPListBox* ListBox1 = nullptr;
    vcl::TPanel* Panel1 = nullptr;  // kind
    vcl::TPanel* Panel2 = nullptr;  // data item
    vcl::TPanel* Panel3 = nullptr;  // axis
    vcl::TRadioButton* RadioButton1 = nullptr;  // 绝对坐标
    vcl::TRadioButton* RadioButton2 = nullptr;  // 相对坐标
    vcl::TRadioButton* RadioButton3 = nullptr;  // 差价（D1 - D2）
    vcl::TRadioButton* RadioButton4 = nullptr;  // 比价（D1 / D2）
    vcl::TRadioButton* XPRadioButton1 = nullptr;  // 差价及比价
    vcl::TRadioButton* RadioButton7 = nullptr;  // 收盘价
    vcl::TRadioButton* RadioButton8 = nullptr;  // 开盘价
    vcl::TRadioButton* RadioButton9 = nullptr;  // 最高价
    vcl::TRadioButton* RadioButton10 = nullptr;  // 最低价
    vcl::TLabel* Label1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button2 = nullptr;

    STKPTR m_selected;  // the picked contract; empty until a list item is taken

    // Shows the block that holds the contract (the current one when it does).
    void SelectContract(const STKPTR& contract);
    // Rebuilds the tree, preselecting blockId (-1 none); clears the picked contract.
    void FillMarketTree(int blockId);
    void XPTreeView1Change(vcl::TObject* Sender, vcl::TTreeNode* Node);
    void ListBox1Click(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);

    // Results after OK: mode 1 whether 相对坐标 is chosen; mode 2 the kind (差价 1, 比价 0,
    // 差价及比价 2) and the data item (开盘价 0, 最高价 1, 最低价 2, 收盘价 3).
    bool RelativeAxis();
    int CombinationKind();
    int DataItem();

private:
    void AddUserMarketNode(vcl::TTreeNode* parent, const CUserMarketBaseNode* node);
    void AddBlockGroups(int kind);
    BLOCK* SelectedBlock();
    void DrawContract(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);
};

// The open picker, null when none: callers open no second one while it is set.
extern TSelStockDlg* g_activeSelStockDlg;

// Held by a caller for the whole time its picker is up: marks it as the open picker and
// offers it to the keyboard wizard (a contract chosen there is taken and OK pressed; a block
// reload fills its tree again). Leaves nothing marked behind.
class SelStockOpenMark {
public:
    explicit SelStockOpenMark(TSelStockDlg* dialog);
    ~SelStockOpenMark();
    SelStockOpenMark(const SelStockOpenMark&) = delete;
    SelStockOpenMark& operator=(const SelStockOpenMark&) = delete;
};
