/*
 * Lets the user pick one contract: selecting a block in the tree fills the list with its members,
 * and the row taken there becomes m_selected. A tree node carries its BLOCK pointer, or null for a
 * mere heading, and row i of the list stands for members[i], so the handlers work back from the
 * tree's selection and the row number. Button1Click only sets the modal result; the caller then
 * reads m_selected and the radio results while the dialog still exists. The keyboard wizard
 * reaches the same dialog through two globals that a SelStockOpenMark sets and clears.
 */
#include "trend/selstock.h"

#include <typeinfo>

#include "controls/shellstate.h"
#include "marketdata/blocks.h"
#include "marketdata/usermarket.h"
#include "public/usermarketxml.h"
#include "win/winapi.h"

// Not an owner. The wizard's calls read it afresh each time, so a call that arrives after the
// picker has gone finds null and does nothing.
TSelStockDlg* g_activeSelStockDlg = nullptr;

namespace {

// The open picker as the keyboard wizard reaches it.
class SelStockWizardTarget : public ContractPickerTarget {
public:
    // Sets the pick directly, without moving the tree or the list, so the rows on screen may still
    // show another contract when the dialog closes with OK.
    void TakeContractAndConfirm(uint8_t market, uint8_t category, uint16_t contract) override {
        if (!g_activeSelStockDlg) return;
        g_activeSelStockDlg->m_selected = STKPTR(market, category, contract);
        g_activeSelStockDlg->Button1Click(nullptr);
    }
    void FillMarketTree() override {
        // -1 preselects nothing: a refill drops both the block on view and the contract picked so
        // far.
        if (g_activeSelStockDlg) g_activeSelStockDlg->FillMarketTree(-1);
    }
};

// One object for the whole run, so its address can tell whether ActiveContractPicker is still this
// one.
SelStockWizardTarget& SelStockTarget() {
    static SelStockWizardTarget target;
    return target;
}

}  // namespace

// Marks do not nest: a second one would replace the dialog of the first, and its end would clear
// the mark for both.
SelStockOpenMark::SelStockOpenMark(TSelStockDlg* dialog) {
    g_activeSelStockDlg = dialog;
    ActiveContractPicker = &SelStockTarget();
}

SelStockOpenMark::~SelStockOpenMark() {
    // Cleared only while it still points here, so that another picker registered meanwhile keeps
    // its place.
    if (ActiveContractPicker == &SelStockTarget()) ActiveContractPicker = nullptr;
    g_activeSelStockDlg = nullptr;
}

namespace {

// The parent is passed as owner too, and in the VCL the owner frees its components; x and y count
// from the parent's corner.
template <class T>
T* PickPlace(vcl::TWinControl* parent, int x, int y, int w, int h) {
    auto* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
}

vcl::TPanel* PickPanel(vcl::TWinControl* parent, int y, const char* caption) {
    auto* p = PickPlace<vcl::TPanel>(parent, 8, y, 558, 26);
    p->SetBevelOuter(vcl::bvNone);
    p->SetCaption("");
    auto* l = new vcl::TLabel(p);
    l->SetParent(p);
    l->SetLeft(4);
    l->SetTop(6);
    l->SetCaption(caption);
    return p;
}

// Radio buttons exclude each other among the children of one parent. That is why each question has
// its own panel: directly on the form, choosing a price would clear the axis or the kind.
vcl::TRadioButton* PickRadio(vcl::TWinControl* parent, int x, int w, const char* caption) {
    auto* r = PickPlace<vcl::TRadioButton>(parent, x, 4, w, 18);
    r->SetCaption(caption);
    return r;
}

BLOCK* PickBlockOf(const vcl::TTreeNode* n) { return n ? static_cast<BLOCK*>(n->Data) : nullptr; }

// Compares market and contract index only; the category plays no part in the match.
bool PickHolds(const BLOCK* b, const STKPTR& s) {
    if (!b || !b->members) return false;
    for (int i = 0; i < b->memberCount; ++i)
        if (b->members[i].marketIndex == s.marketIndex && b->members[i].contractIndex == s.contractIndex) return true;
    return false;
}

}  // namespace

TSelStockDlg::TSelStockDlg(vcl::TComponent* AOwner, int mode, int blockId) : vcl::TForm(AOwner) {
    SetCaption("选择商品");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    Font()->SetName("Tahoma");
    Font()->SetHeight(-12);
    SetClientWidth(574);
    SetClientHeight(426);

    XPTreeView1 = PickPlace<zqctl::TXPTreeView>(this, 8, 8, 200, 300);
    XPTreeView1->SetHideSelection(false);
    XPTreeView1->ReadOnly = true;
    XPTreeView1->OnChange = [this](vcl::TObject* s, vcl::TTreeNode* n) { XPTreeView1Change(s, n); };
    ListBox1 = PickPlace<zqctl::TXPListBox>(this, 214, 8, 352, 300);
    ListBox1->SetStyle(vcl::lbOwnerDrawFixed);
    ListBox1->SetItemHeight(18);
    ListBox1->SetColumns(4);
    ListBox1->OnDrawItem = [this](vcl::TWinControl* c, int i, vcl::TRect r, vcl::TOwnerDrawState s) {
        DrawContract(c, i, r, s);
    };
    ListBox1->OnClick = [this](vcl::TObject* s) { ListBox1Click(s); };
    ListBox1->OnDblClick = [this](vcl::TObject* s) { Button1Click(s); };

    Panel3 = PickPanel(this, 314, "坐标:");
    RadioButton1 = PickRadio(Panel3, 60, 90, "绝对坐标");
    RadioButton2 = PickRadio(Panel3, 160, 90, "相对坐标");
    RadioButton2->SetChecked(true);
    Panel2 = PickPanel(this, 344, "数据项:");
    RadioButton8 = PickRadio(Panel2, 60, 70, "开盘价");
    RadioButton9 = PickRadio(Panel2, 140, 70, "最高价");
    RadioButton10 = PickRadio(Panel2, 220, 70, "最低价");
    RadioButton7 = PickRadio(Panel2, 300, 70, "收盘价");
    RadioButton7->SetChecked(true);
    Panel1 = PickPanel(this, 374, "类型:");
    RadioButton3 = PickRadio(Panel1, 60, 130, "差价（D1 - D2）");
    RadioButton4 = PickRadio(Panel1, 200, 130, "比价（D1 / D2）");
    XPRadioButton1 = PickRadio(Panel1, 340, 100, "差价及比价");
    // With this the three groups each have a default, so RelativeAxis, CombinationKind and
    // DataItem give true, 1 and 3 even when their panels are hidden.
    RadioButton3->SetChecked(true);

    Label1 = new vcl::TLabel(this);
    Label1->SetParent(this);
    Label1->SetLeft(12);
    Label1->SetCaption("提示: 可以使用智能键盘");
    Button1 = PickPlace<vcl::TButton>(this, 398, 0, 80, 24);
    Button1->SetCaption("确定");
    Button1->SetDefault(true);
    Button1->OnClick = [this](vcl::TObject* s) { Button1Click(s); };
    Button2 = PickPlace<vcl::TButton>(this, 486, 0, 80, 24);
    Button2->SetCaption("取消");
    Button2->Cancel = true;
    Button2->ModalResult = vcl::mrCancel;

    // The panels the mode does not use are hidden; the hint, the buttons and the form's
    // height follow the last one shown.
    Panel1->SetVisible(mode == 2);
    Panel2->SetVisible(mode == 2);
    Panel3->SetVisible(mode == 1);
    // Starts as the place for mode 0, just below the tree: 8 + 300 + 14 = 322. Mode 1 gets 314 +
    // 26 + 14 = 354.
    int labelTop = XPTreeView1->Top() + XPTreeView1->Height() + 14;
    if (mode == 1) {
        labelTop = Panel3->Top() + Panel3->Height() + 14;
    } else if (mode == 2) {
        // Panel2 moves up into the hidden Panel3's place before Panel1 is set below it: 314, then
        // 314 + 26 + 5 = 345, which puts the label at 345 + 26 + 16 = 387.
        Panel2->SetTop(Panel3->Top());
        Panel1->SetTop(Panel2->Top() + Panel2->Height() + 5);
        labelTop = Panel1->Top() + Panel1->Height() + 16;
    } else if (mode == 3) {
        labelTop = Panel3->Top() + 14;
    }
    Label1->SetTop(labelTop);
    Button1->SetTop(labelTop - 4);
    Button2->SetTop(labelTop - 4);
    SetClientHeight(Button1->Top() + Button1->Height() + 40 - (Height() - ClientHeight()));
    // Comes last because filling the tree runs the change handler, which needs the list to exist.
    FillMarketTree(blockId);
}

TSelStockDlg::~TSelStockDlg() {
    // Covers a dialog destroyed while still marked; a different marked dialog is left alone.
    if (g_activeSelStockDlg == this) g_activeSelStockDlg = nullptr;
}

// Recurses through the user's menu tree: a branch becomes a heading without a block, a leaf gets
// the block found by its identity. typeid compares the exact class, so a class derived from either
// one would add nothing.
void TSelStockDlg::AddUserMarketNode(vcl::TTreeNode* parent, const CUserMarketBaseNode* node) {
    if (!node) return;
    const std::type_info& kind = typeid(*node);
    if (kind == typeid(CUserMarketBranchNode)) {
        vcl::TTreeNode* n = XPTreeView1->Items()->AddChildObject(parent, node->menuName, nullptr);
        for (const CUserMarketBaseNode* child : static_cast<const CUserMarketBranchNode*>(node)->children)
            AddUserMarketNode(n, child);
    } else if (kind == typeid(CUserMarketLeafNode)) {
        const auto* leaf = static_cast<const CUserMarketLeafNode*>(node);
        XPTreeView1->Items()->AddChildObject(parent, node->menuName, FindBlockByIdentity(leaf->identity.c_str()));
    }
}

// Each matching group gets its heading even if all its blocks are then skipped.
void TSelStockDlg::AddBlockGroups(int kind) {
    for (int g = 0; g < g_BlockGroupCount; ++g) {
        const BLOCKGROUP& group = g_BlockGroups[g];
        if (group.kind != kind) continue;
        vcl::TTreeNode* root = XPTreeView1->Items()->AddObject(nullptr, group.name, nullptr);
        for (int k = 0; k < group.blockCount; ++k) {
            const uint16_t id = group.blockIds[k];
            // Must stand before the table access, since the id is used as an index into g_Blocks.
            if (id >= kMaxBlocks) continue;
            BLOCK* b = &g_Blocks[id];
            if (!b->inUse || b->title[0] == '^') continue;
            XPTreeView1->Items()->AddChildObject(root, b->title, b);
        }
    }
}

// The order of the four sources is the order in the tree, and SelectContract takes the first match
// in it. Nothing may return between BeginUpdate and EndUpdate, or the tree would stay locked
// against repainting.
void TSelStockDlg::FillMarketTree(int blockId) {
    m_selected = STKPTR();
    XPTreeView1->Items()->BeginUpdate();
    XPTreeView1->Items()->Clear();
    for (const CUserMarketBaseNode* node : CUserMarketMgr::GetInstance()->GetNodes()) AddUserMarketNode(nullptr, node);
    AddBlockGroups(kGroupMarket);
    AddBlockGroups(kGroupSystemIni);
    AddBlockGroups(kGroupUserIni);
    XPTreeView1->Items()->EndUpdate();
    if (blockId >= 0) {
        for (int k = 0; k < XPTreeView1->Items()->Count(); ++k) {
            vcl::TTreeNode* n = XPTreeView1->Items()->Item(k);
            const BLOCK* b = PickBlockOf(n);
            if (b && b->id == blockId) XPTreeView1->SetSelected(n);  // the last one stays selected
        }
    }
    // Called directly because with blockId -1 no selection is made here, and the list would keep
    // the former block's rows. If a block with members is selected, its first contract becomes the
    // pick again.
    XPTreeView1Change(XPTreeView1, XPTreeView1->Selected());
}

BLOCK* TSelStockDlg::SelectedBlock() { return PickBlockOf(XPTreeView1->Selected()); }

// Ignores its arguments and asks the tree, so direct calls and tree events give the same result.
void TSelStockDlg::XPTreeView1Change(vcl::TObject*, vcl::TTreeNode*) {
    ListBox1->Items()->Clear();
    const BLOCK* b = SelectedBlock();
    if (!b || !b->members) return;
    for (int i = 0; i < b->memberCount; ++i) {
        const BLKSTKPTR& m = b->members[i];
        const IDS* ids = GetNameRecord(STKPTR(static_cast<unsigned char>(m.marketIndex), m.categoryIndex, m.contractIndex));
        // A member without a name record still gets an empty row; skipping it would shift the
        // later rows against members[]. strnlen stops at the array's end should a name fill it
        // without a terminator.
        ListBox1->Items()->Add(ids ? std::string(ids->name, strnlen(ids->name, sizeof ids->name)) : std::string());
    }
    if (ListBox1->Items()->Count() > 0) {
        ListBox1->SetItemIndex(0);
        // Setting ItemIndex in code raises no OnClick in the VCL, so the pick is taken by hand.
        ListBox1Click(ListBox1);
    }
}

void TSelStockDlg::ListBox1Click(vcl::TObject*) {
    const BLOCK* b = SelectedBlock();
    const int i = ListBox1->ItemIndex();
    // The row is checked against the block as it is now, and -1 means that no row is selected; in
    // either case the former pick stays.
    if (!b || !b->members || i < 0 || i >= b->memberCount) return;
    const BLKSTKPTR& m = b->members[i];
    m_selected.Assign(STKPTR(static_cast<unsigned char>(m.marketIndex), m.categoryIndex, m.contractIndex));
}

// Shows only the block: after a change of node the pick is the block's first member, not the
// contract passed in. If the current block already holds the contract, or no block does, nothing
// changes.
void TSelStockDlg::SelectContract(const STKPTR& contract) {
    if (PickHolds(SelectedBlock(), contract)) return;
    for (int k = 0; k < XPTreeView1->Items()->Count(); ++k) {
        vcl::TTreeNode* n = XPTreeView1->Items()->Item(k);
        if (!PickHolds(PickBlockOf(n), contract)) continue;
        XPTreeView1->FullCollapse();
        if (n->Parent()) n->Parent()->SetExpanded(true);
        XPTreeView1->SetSelected(n);
        XPTreeView1Change(XPTreeView1, n);
        return;
    }
}

void TSelStockDlg::Button1Click(vcl::TObject*) { ModalResult = vcl::mrOk; }

bool TSelStockDlg::RelativeAxis() { return RadioButton2->Checked(); }

// RadioButton3 is the fall-through giving 1; the numbers do not follow the buttons' order on
// screen.
int TSelStockDlg::CombinationKind() { return RadioButton4->Checked() ? 0 : XPRadioButton1->Checked() ? 2 : 1; }

int TSelStockDlg::DataItem() {
    if (RadioButton8->Checked()) return 0;
    if (RadioButton9->Checked()) return 1;
    if (RadioButton10->Checked()) return 2;
    return 3;
}

void TSelStockDlg::DrawContract(vcl::TWinControl*, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State) {
    vcl::TCanvas* c = ListBox1->Canvas();
    const bool selected = State.Contains(vcl::odSelected);
    c->Brush()->SetColor(selected ? vcl::clHighlight : vcl::clWindow);
    // The list is owner-drawn, so the whole cell is filled first, or the old highlight would
    // remain under the text.
    c->FillRect(Rect);
    c->Font()->SetColor(selected ? vcl::clHighlightText : vcl::clWindowText);
    if (Index >= 0 && Index < ListBox1->Items()->Count())
        c->TextRect(Rect, Rect.Left + 2, Rect.Top + 2, ListBox1->Items()->Strings(Index));
}
