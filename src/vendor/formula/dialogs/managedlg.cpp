/*
 * Builds and runs the formula manager: a tree of groups and their formulas, the selected formula's
 * note and source, and a column of buttons. Each tree node carries one integer, positive for a
 * formula and negative for a group, and selecting and enabling go by that value. Handlers that
 * change something go through the model and then call Rebuild, which reloads the tree from the
 * model and selects a given node. ShowSelected then refreshes the texts and button states. The
 * model must outlive the form, which holds a reference to it.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "editdialog.h"
#include "formula/formula.h"
#include "formuladialogs.h"
#include "managedialog.h"
#include "vcl/dialogs.h"
#include "win/winapi.h"

namespace {

template <class T>
T* ManagePlace(vcl::TWinControl* parent, int x, int y, int w, int h) {
    auto* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
}

// Tree node data: a formula's number, or a group's id as a negative value.
void* ManageNodeData(int value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }
// The cast through intptr_t keeps the sign, so group 100 is stored as -100 and read back as -100.
// A null node gives 0, which callers take as nothing selected.
int ManageNodeValue(const vcl::TTreeNode* n) { return n ? static_cast<int>(reinterpret_cast<intptr_t>(n->Data)) : 0; }

const char kManageCaption[] = "指标管理";
const char kFmlFilter[] = "公式文件 (*.fml)|*.fml|所有文件 (*.*)|*.*";

}  // namespace

TFormulaManageDlg::TFormulaManageDlg(vcl::TComponent* AOwner, formula::ManageDialogModel& model)
    : vcl::TForm(AOwner), model_(model) {
    SetCaption(kManageCaption);
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(640);
    SetClientHeight(448);

    Tree = ManagePlace<vcl::TTreeView>(this, 8, 8, 250, 400);
    Tree->SetHideSelection(false);
    Tree->ReadOnly = true;
    Tree->OnChange = [this](vcl::TObject*, vcl::TTreeNode*) { ShowSelected(); };
    Tree->OnDblClick = [this](vcl::TObject* s) {
        if (SelectedFormula()) ButtonEditClick(s);
    };

    auto* noteLabel = new vcl::TLabel(this);
    noteLabel->SetParent(this);
    noteLabel->SetLeft(266);
    noteLabel->SetTop(8);
    noteLabel->SetCaption("用法注释");
    MemoNote = ManagePlace<vcl::TMemo>(this, 266, 26, 270, 110);
    MemoNote->SetReadOnly(true);
    MemoNote->SetScrollBars(vcl::ssVertical);
    auto* sourceLabel = new vcl::TLabel(this);
    sourceLabel->SetParent(this);
    sourceLabel->SetLeft(266);
    sourceLabel->SetTop(142);
    sourceLabel->SetCaption("公式");
    MemoSource = ManagePlace<vcl::TMemo>(this, 266, 160, 270, 248);
    MemoSource->SetReadOnly(true);
    MemoSource->SetWordWrap(false);
    MemoSource->SetScrollBars(vcl::ssBoth);
    MemoSource->Font()->SetName("新宋体");
    MemoSource->Font()->SetPitch(vcl::fpFixed);

    struct Def {
        vcl::TButton** button;
        const char* caption;
        void (TFormulaManageDlg::*click)(vcl::TObject*);
    } defs[] = {
        {&ButtonNew, "新建", &TFormulaManageDlg::ButtonNewClick},
        {&ButtonEdit, "修改", &TFormulaManageDlg::ButtonEditClick},
        {&ButtonCopy, "复制", &TFormulaManageDlg::ButtonCopyClick},
        {&ButtonDelete, "删除", &TFormulaManageDlg::ButtonDeleteClick},
        {&ButtonHide, "隐藏", &TFormulaManageDlg::ButtonHideClick},
        {&ButtonRestore, "恢复系统公式", &TFormulaManageDlg::ButtonRestoreClick},
        {&ButtonImport, "导入", &TFormulaManageDlg::ButtonImportClick},
        {&ButtonExport, "导出", &TFormulaManageDlg::ButtonExportClick},
        {&ButtonNewGroup, "新建分组", &TFormulaManageDlg::ButtonNewGroupClick},
        {&ButtonRenameGroup, "重命名分组", &TFormulaManageDlg::ButtonRenameGroupClick},
        {&ButtonDeleteGroup, "删除分组", &TFormulaManageDlg::ButtonDeleteGroupClick},
    };
    int y = 8;
    for (size_t k = 0; k < std::size(defs); ++k) {
        // Sets the import and group buttons apart by 10 extra pixels: entry 6 sits at 8 + 6 * 30 +
        // 10 = 198 and entry 8 at 268. Inserting an entry earlier means adjusting these indexes.
        if (k == 6 || k == 8) y += 10;
        vcl::TButton* b = ManagePlace<vcl::TButton>(this, 544, y, 88, 24);
        b->SetCaption(defs[k].caption);
        // Copied into the lambda because defs is a local array that no longer exists when the
        // button is clicked.
        auto click = defs[k].click;
        b->OnClick = [this, click](vcl::TObject* s) { (this->*click)(s); };
        *defs[k].button = b;
        y += 30;
    }
    ButtonClose = ManagePlace<vcl::TButton>(this, 544, 416, 88, 24);
    ButtonClose->SetCaption("关闭");
    ButtonClose->Cancel = true;
    ButtonClose->ModalResult = vcl::mrOk;
    LabelStatus = new vcl::TLabel(this);
    LabelStatus->SetParent(this);
    LabelStatus->SetLeft(8);
    LabelStatus->SetTop(420);
    LabelStatus->SetCaption("");

    // Comes last because ShowSelected, which it calls, writes to the memos and buttons created
    // above.
    Rebuild(0);
    SetActiveControl(Tree);
}

// selectValue uses the node encoding: a formula number, or -id for a group, so Rebuild(-100)
// selects group 100. A value not in the tree selects the first node. Clear destroys the old nodes,
// so no node pointer may be kept across a call.
void TFormulaManageDlg::Rebuild(int selectValue) {
    Tree->Items()->BeginUpdate();
    Tree->Items()->Clear();
    vcl::TTreeNode* select = nullptr;
    for (const auto& g : model_.Tree()) {
        vcl::TTreeNode* gn = Tree->Items()->AddObject(nullptr, g.caption, ManageNodeData(-g.id));
        if (selectValue == -g.id) select = gn;
        for (const auto& it : g.items) {
            vcl::TTreeNode* n = Tree->Items()->AddChildObject(gn, formula::ManageDialogModel::ItemText(it),
                                                              ManageNodeData(it.no));
            if (selectValue == it.no) select = n;
        }
    }
    Tree->Items()->EndUpdate();
    if (select) {
        if (select->Parent()) select->Parent()->SetExpanded(true);
        Tree->SetSelected(select);
    } else if (Tree->Items()->Count() > 0) {
        Tree->SetSelected(Tree->Items()->Item(0));
    }
    // Called explicitly so that the memos and buttons are also reset when the tree is empty and no
    // node can be selected.
    ShowSelected();
}

int TFormulaManageDlg::SelectedFormula() {
    const int v = ManageNodeValue(Tree->Selected());
    return v > 0 ? v : 0;
}

int TFormulaManageDlg::SelectedGroup() {
    vcl::TTreeNode* n = Tree->Selected();
    if (!n) return 0;
    // A formula's parent is its group, so with a formula selected the group buttons act on the
    // group that contains it.
    if (n->Parent()) n = n->Parent();
    const int v = ManageNodeValue(n);
    return v < 0 ? -v : 0;
}

bool TFormulaManageDlg::Select(int value) {
    for (int k = 0; k < Tree->Items()->Count(); ++k) {
        vcl::TTreeNode* n = Tree->Items()->Item(k);
        if (ManageNodeValue(n) == value) {
            if (n->Parent()) n->Parent()->SetExpanded(true);
            Tree->SetSelected(n);
            return true;
        }
    }
    return false;
}

void TFormulaManageDlg::ShowSelected() {
    const int no = SelectedFormula();
    std::string note, source;
    // On failure both texts are emptied, so a partly filled result is not shown.
    if (!no || !model_.Detail(no, &note, &source)) note.clear(), source.clear();
    MemoNote->SetText(note);
    MemoSource->SetText(source);
    // r is null when no formula is selected, so each use of its flags is guarded; in the
    // ButtonRestore line, system being true already implies that r is set.
    const QFCALC_INDEXINFO* r = no ? _QFCalc_GetIndexByNo(no) : nullptr;
    const bool system = r && (r->flags & QFCALC_FLAG_SYSTEM);
    ButtonEdit->SetEnabled(r != nullptr);
    ButtonCopy->SetEnabled(r != nullptr);
    ButtonDelete->SetEnabled(r != nullptr);
    ButtonHide->SetEnabled(r != nullptr);
    ButtonHide->SetCaption(r && (r->flags & QFCALC_FLAG_HIDDEN) ? "显示" : "隐藏");
    ButtonRestore->SetEnabled(system && (r->flags & QFCALC_FLAG_MODIFIED));
    const int group = SelectedGroup();
    // Only groups with ids from 100 up can be renamed or deleted; both handlers repeat the test.
    ButtonRenameGroup->SetEnabled(group >= 100);
    ButtonDeleteGroup->SetEnabled(group >= 100);
}

void TFormulaManageDlg::Warn(const std::string& message) {
    win::MessageBoxA(Handle(), message.c_str(), kManageCaption, win::MB_ICONWARNING);
}

void TFormulaManageDlg::RunEditor(int no) {
    formula::EditDialogModel em;
    if (no) {
        if (!em.Load(no)) return;
    } else {
        em.LoadNew();
    }
    TFormulaEditDlg dlg(this, em);
    dlg.ShowModal();
    if (!dlg.changed) return;
    // After 另存为 the new formula's number wins; otherwise it is the number in the edited model,
    // read after the dialog has closed. The model is told before Rebuild reads its tree.
    const int saved = dlg.savedAs ? dlg.savedAs : em.number;
    model_.Edited(saved);
    Rebuild(saved);
}

void TFormulaManageDlg::ButtonNewClick(vcl::TObject*) { RunEditor(0); }

void TFormulaManageDlg::ButtonEditClick(vcl::TObject*) {
    if (const int no = SelectedFormula()) RunEditor(no);
}

void TFormulaManageDlg::ButtonCopyClick(vcl::TObject*) {
    const int no = SelectedFormula();
    if (!no) return;
    std::string message;
    const int copy = model_.Copy(no, &message);
    if (!copy) return Warn(message);
    Rebuild(copy);
}

void TFormulaManageDlg::ButtonDeleteClick(vcl::TObject*) {
    const int no = SelectedFormula();
    if (!no) return;
    const QFCALC_INDEXINFO* r = _QFCalc_GetIndexByNo(no);
    // Worked out before Delete, so that r is not read after the formula is gone.
    const bool system = r && (r->flags & QFCALC_FLAG_SYSTEM);
    if (!system && win::MessageBoxA(Handle(), formula::ManageDialogModel::DeleteQuestion(no).c_str(), kManageCaption,
                                    win::MB_YESNO | win::MB_ICONQUESTION) != win::IDYES)
        return;
    std::string message, notice;
    if (!model_.Delete(no, &message, &notice)) return Warn(message);
    if (!notice.empty()) win::MessageBoxA(Handle(), notice.c_str(), kManageCaption, win::MB_ICONINFORMATION);
    // A system formula is selected again if the tree still lists it; for others the selection
    // moves to their group. SelectedGroup is evaluated before Rebuild clears the tree, while the
    // deleted formula's node is still there.
    Rebuild(system ? no : -SelectedGroup());
}

void TFormulaManageDlg::ButtonHideClick(vcl::TObject*) {
    const int no = SelectedFormula();
    if (!no) return;
    std::string message;
    if (!model_.ToggleHidden(no, &message)) return Warn(message);
    Rebuild(no);
}

void TFormulaManageDlg::ButtonRestoreClick(vcl::TObject*) {
    const int no = SelectedFormula();
    if (!no) return;
    std::string message;
    if (!model_.RestoreSystem(no, &message)) return Warn(message);
    Rebuild(no);
}

void TFormulaManageDlg::ButtonImportClick(vcl::TObject*) {
    vcl::TOpenDialog open(this);
    open.Title = "导入公式";
    open.Filter = kFmlFilter;
    open.DefaultExt = "fml";
    if (!open.Execute()) return;
    // Passed to Import to settle a name clash. Esc in a box with a cancel button counts as 取消, so
    // that formula is skipped.
    auto ask = [this](const std::string& name, bool) {
        const std::string q = "已有公式 " + name + "。\r\n是：覆盖　否：改名　取消：跳过";
        switch (win::MessageBoxA(Handle(), q.c_str(), "导入公式", win::MB_YESNOCANCEL | win::MB_ICONQUESTION)) {
            case win::IDYES: return formula::Catalog::Clash::Overwrite;
            case win::IDNO: return formula::Catalog::Clash::Rename;
            default: return formula::Catalog::Clash::Skip;
        }
    };
    std::string message;
    if (!model_.Import(open.FileName, ask, &message)) return Warn(message);
    // The argument is read from the old tree, so a selected formula stays selected after the
    // import if it is still listed.
    Rebuild(SelectedFormula());
    LabelStatus->SetCaption(message);
    win::MessageBoxA(Handle(), message.c_str(), "导入公式", win::MB_ICONINFORMATION);
}

void TFormulaManageDlg::ButtonExportClick(vcl::TObject*) {
    std::vector<int> nos;
    // A selected formula is exported alone; with a group selected, all of its formulas go into the
    // list. An empty group ends at the message below, before a file name is asked for.
    if (const int no = SelectedFormula()) {
        nos.push_back(no);
    } else if (const int group = SelectedGroup()) {
        for (const auto& g : model_.Tree())
            if (g.id == group)
                for (const auto& it : g.items) nos.push_back(it.no);
    }
    if (nos.empty()) return Warn("请先选择要导出的公式或分组。");
    vcl::TSaveDialog save(this);
    save.Title = "导出公式";
    save.Filter = kFmlFilter;
    save.DefaultExt = "fml";
    save.Options = vcl::TOpenOptions{vcl::ofHideReadOnly, vcl::ofEnableSizing, vcl::ofOverwritePrompt};
    if (!save.Execute()) return;
    std::string message;
    if (!model_.Export(nos, save.FileName, &message)) return Warn(message);
    LabelStatus->SetCaption("导出了 " + std::to_string(nos.size()) + " 个公式。");
}

void TFormulaManageDlg::ButtonNewGroupClick(vcl::TObject*) {
    std::string caption;
    if (!AskFormulaName("新建分组", "分组名称：", &caption)) return;
    std::string message;
    // An id of 0 means failure; a new group is selected by its negative id.
    const int id = model_.AddGroup(caption, &message);
    if (!id) return Warn(message);
    Rebuild(-id);
}

void TFormulaManageDlg::ButtonRenameGroupClick(vcl::TObject*) {
    const int id = SelectedGroup();
    if (id < 100) return;
    std::string caption;
    for (const auto& g : model_.Tree())
        if (g.id == id) caption = g.caption;
    if (!AskFormulaName("重命名分组", "分组名称：", &caption)) return;
    std::string message;
    if (!model_.RenameGroup(id, caption, &message)) return Warn(message);
    Rebuild(-id);
}

void TFormulaManageDlg::ButtonDeleteGroupClick(vcl::TObject*) {
    const int id = SelectedGroup();
    if (id < 100) return;
    std::string message;
    if (!model_.DeleteGroup(id, &message)) return Warn(message);
    // The group is gone, so 0 is passed and the first node becomes selected.
    Rebuild(0);
}

int RunFormulaManageDialog() {
    formula::ManageDialogModel model;
    TFormulaManageDlg dlg(nullptr, model);
    dlg.ShowModal();
    return model.changed;
}
