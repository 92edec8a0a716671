/*
 * Builds the formula editor from VCL controls, with two small helper dialogs: a one-line name
 * prompt and a list of functions to insert. The caller loads a model, Fill copies it into the
 * controls, and Collect copies the controls back before a test or save works on the model. The
 * form holds the model by reference, so the model must outlive it. Failed tests and saves go
 * through ShowError, which places the caret when a line is known. After closing, changed and
 * savedAs tell the caller what was stored.
 */
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "editdialog.h"
#include "formula/formula.h"
#include "formuladialogs.h"
#include "functionlist.h"
#include "win/winapi.h"

namespace {

constexpr int kEditRowHeight = 18;
// The check boxes of 适用周期, by engine period code (13, the intraday chart, is never offered).
const int kEditPeriodCodes[15] = {0, 1, 2, 3, 4, 5, 6, 14, 15, 7, 8, 9, 11, 12, 10};
// Runs parallel to kEditPeriodCodes, so both arrays must keep the same order: entry 7, 120分,
// stands for code 14, and entry 14, N日, for code 10.
const char* const kEditPeriodNames[15] = {"1分", "3分", "5分", "15分", "30分", "60分", "N分", "120分",
                                          "240分", "日线", "周线", "月线", "季线", "年线", "N日"};

vcl::TLabel* EditLabel(vcl::TWinControl* parent, int x, int y, const char* text) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetLeft(x);
    l->SetTop(y + 3);
    l->SetCaption(text);
    return l;
}

template <class T>
T* EditPlace(vcl::TWinControl* parent, int x, int y, int w, int h) {
    // The parent is also the owner, so the form frees these controls and the raw pointers in the
    // class need no delete.
    auto* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
}

// The character index of (line, column), both from 1, in a text with CRLF line ends.
int EditCaretIndex(const std::string& text, int line, int column) {
    size_t pos = 0;
    for (int l = 1; l < line && pos < text.size(); ++l) {
        const size_t e = text.find('\n', pos);
        if (e == std::string::npos) return static_cast<int>(text.size());
        pos = e + 1;
    }
    return static_cast<int>(std::min(text.size(), pos + static_cast<size_t>(std::max(column - 1, 0))));
}

}  // namespace

// ---------------------------------------------------------------- a name

TFormulaNameDlg::TFormulaNameDlg(vcl::TComponent* AOwner, const std::string& caption, const std::string& prompt,
                                 const std::string& text)
    : vcl::TForm(AOwner) {
    SetCaption(caption);
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(280);
    SetClientHeight(92);
    EditLabel(this, 10, 10, prompt.c_str());
    EditName = EditPlace<vcl::TEdit>(this, 10, 30, 260, 22);
    EditName->SetText(text);
    ButtonOk = EditPlace<vcl::TButton>(this, 110, 60, 76, 24);
    ButtonOk->SetCaption("确定");
    ButtonOk->SetDefault(true);
    ButtonOk->ModalResult = vcl::mrOk;
    ButtonCancel = EditPlace<vcl::TButton>(this, 194, 60, 76, 24);
    ButtonCancel->SetCaption("取消");
    ButtonCancel->Cancel = true;
    ButtonCancel->ModalResult = vcl::mrCancel;
    SetActiveControl(EditName);
}

// text goes both ways: it fills the field at the start and receives the typed name on 确定. On
// cancel it is left as it was. The name is not checked here, so an empty one also returns true.
bool AskFormulaName(const std::string& caption, const std::string& prompt, std::string* text) {
    TFormulaNameDlg dlg(nullptr, caption, prompt, *text);
    if (dlg.ShowModal() != vcl::mrOk) return false;
    *text = dlg.EditName->Text();
    return true;
}

// ---------------------------------------------------------------- 插入函数

TFormulaFunctionDlg::TFormulaFunctionDlg(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
    SetCaption("插入函数");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(520);
    SetClientHeight(330);
    List = EditPlace<vcl::TListBox>(this, 8, 8, 504, 282);
    // Rows are added in table order and left unsorted, because Chosen uses the row index as the
    // index into kFormulaFunctions.
    for (size_t k = 0; k < kFormulaFunctionCount; ++k) {
        std::string line = kFormulaFunctions[k].signature;
        // Pads the signature to 40 characters, but by at least two spaces: a 12-character one
        // grows to 40, a 39-character one to 41, so the description never touches it.
        line.resize(std::max<size_t>(line.size() + 2, 40), ' ');
        List->Items()->Add(line + kFormulaFunctions[k].text);
    }
    List->SetItemIndex(0);
    List->OnDblClick = [this](vcl::TObject*) { ModalResult = vcl::mrOk; };
    ButtonOk = EditPlace<vcl::TButton>(this, 352, 298, 76, 24);
    ButtonOk->SetCaption("确定");
    ButtonOk->SetDefault(true);
    ButtonOk->ModalResult = vcl::mrOk;
    ButtonCancel = EditPlace<vcl::TButton>(this, 436, 298, 76, 24);
    ButtonCancel->SetCaption("取消");
    ButtonCancel->Cancel = true;
    ButtonCancel->ModalResult = vcl::mrCancel;
    SetActiveControl(List);
}

std::string TFormulaFunctionDlg::Chosen() {
    const int i = List->ItemIndex();
    // ItemIndex is -1 when no row is selected, hence the sign test before the cast to size_t. The
    // empty result makes ButtonInsertClick insert nothing.
    return i >= 0 && static_cast<size_t>(i) < kFormulaFunctionCount ? kFormulaFunctions[i].insert : "";
}

// ---------------------------------------------------------------- the editor

TFormulaEditDlg::TFormulaEditDlg(vcl::TComponent* AOwner, formula::EditDialogModel& model)
    : vcl::TForm(AOwner), model_(model) {
    SetCaption(model.number ? "修改公式 — " + model.name : std::string("新建公式"));
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(640);
    SetClientHeight(560);

    EditLabel(this, 8, 8, "公式名称");
    EditName = EditPlace<vcl::TEdit>(this, 64, 8, 110, 22);
    EditName->SetMaxLength(15);
    EditName->SetReadOnly(model.number != 0);
    EditLabel(this, 184, 8, "公式描述");
    EditTitle = EditPlace<vcl::TEdit>(this, 240, 8, 230, 22);
    EditTitle->SetMaxLength(50);
    EditLabel(this, 480, 8, "拼音简称");
    EditShort = EditPlace<vcl::TEdit>(this, 536, 8, 96, 22);
    EditShort->SetMaxLength(8);

    EditLabel(this, 8, 36, "分组");
    ComboGroup = EditPlace<vcl::TComboBox>(this, 64, 36, 110, 22);
    ComboGroup->SetStyle(vcl::csDropDownList);
    // The combo box gets the captions in the order of groups_, so an item index is also an index
    // into groups_; Fill and Collect both rely on this.
    groups_ = formula::EditDialogModel::Groups();
    for (const auto& g : groups_) ComboGroup->Items()->Add(g.second);
    EditLabel(this, 184, 36, "画法");
    const char* placements[3] = {"主图指标", "副图指标", "主图叠加"};
    for (int k = 0; k < 3; ++k) {
        RadioPlacement[k] = EditPlace<vcl::TRadioButton>(this, 240 + k * 84, 38, 82, 18);
        RadioPlacement[k]->SetCaption(placements[k]);
    }
    CheckHidden = EditPlace<vcl::TCheckBox>(this, 536, 38, 90, 18);
    CheckHidden->SetCaption("隐藏");

    GridParams = EditPlace<vcl::TStringGrid>(this, 8, 64, 360, 6 * kEditRowHeight + 4);
    GridParams->SetColCount(6);
    // One heading row plus 16 parameter rows, so parameter p sits in row p + 1. Column 0 holds the
    // row number and columns 1 to 5 the fields.
    GridParams->SetRowCount(17);
    GridParams->SetFixedRows(1);
    GridParams->SetFixedCols(1);
    GridParams->SetDefaultRowHeight(kEditRowHeight - 1);
    GridParams->SetDefaultColWidth(62);
    GridParams->SetColWidths(0, 24);
    GridParams->SetColWidths(1, 70);
    GridParams->SetScrollBars(vcl::ssVertical);
    GridParams->SetOptions(vcl::TGridOptions{vcl::goFixedVertLine, vcl::goFixedHorzLine, vcl::goVertLine,
                                             vcl::goHorzLine, vcl::goEditing});
    const char* heads[6] = {"", "名称", "最小", "最大", "缺省", "步长"};
    for (int c = 0; c < 6; ++c) GridParams->SetCells(c, 0, heads[c]);
    for (int r = 1; r <= 16; ++r) GridParams->SetCells(0, r, std::to_string(r));

    EditLabel(this, 380, 64, "水平分割线");
    EditDividers = EditPlace<vcl::TEdit>(this, 452, 64, 180, 22);
    EditLabel(this, 380, 92, "坐标线位置");
    EditLabels = EditPlace<vcl::TEdit>(this, 452, 92, 180, 22);
    EditLabel(this, 380, 120, "适用周期");
    for (int k = 0; k < 15; ++k) {
        CheckPeriods[k] = EditPlace<vcl::TCheckBox>(this, 380 + (k % 5) * 52, 140 + (k / 5) * 18, 52, 16);
        CheckPeriods[k]->SetCaption(kEditPeriodNames[k]);
    }

    EditLabel(this, 8, 180, "公式");
    MemoSource = EditPlace<vcl::TMemo>(this, 8, 198, 624, 206);
    MemoSource->SetScrollBars(vcl::ssBoth);
    MemoSource->SetWordWrap(false);
    MemoSource->Font()->SetName("新宋体");
    MemoSource->Font()->SetPitch(vcl::fpFixed);
    MemoSource->Font()->SetSize(10);

    EditLabel(this, 8, 408, "用法注释");
    MemoNote = EditPlace<vcl::TMemo>(this, 8, 426, 624, 64);
    MemoNote->SetScrollBars(vcl::ssVertical);

    LabelResult = EditLabel(this, 8, 496, "");
    const int by = 528;
    ButtonTest = EditPlace<vcl::TButton>(this, 8, by, 80, 24);
    ButtonTest->SetCaption("测试公式");
    ButtonTest->OnClick = [this](vcl::TObject* s) { ButtonTestClick(s); };
    ButtonInsert = EditPlace<vcl::TButton>(this, 96, by, 80, 24);
    ButtonInsert->SetCaption("插入函数");
    ButtonInsert->OnClick = [this](vcl::TObject* s) { ButtonInsertClick(s); };
    ButtonSaveAs = EditPlace<vcl::TButton>(this, 184, by, 80, 24);
    ButtonSaveAs->SetCaption("另存为");
    ButtonSaveAs->OnClick = [this](vcl::TObject* s) { ButtonSaveAsClick(s); };
    ButtonOk = EditPlace<vcl::TButton>(this, 464, by, 80, 24);
    ButtonOk->SetCaption("确定");
    // This button has no ModalResult, unlike 取消: the handler closes the form only after the save
    // has succeeded.
    ButtonOk->OnClick = [this](vcl::TObject* s) { ButtonOkClick(s); };
    ButtonOk->SetEnabled(!model.readOnly);
    ButtonCancel = EditPlace<vcl::TButton>(this, 552, by, 80, 24);
    ButtonCancel->SetCaption("取消");
    ButtonCancel->Cancel = true;
    ButtonCancel->ModalResult = vcl::mrCancel;

    // Must follow the creation of the controls, since Fill writes through the pointers set above.
    // For a read-only model the source is locked and 确定 disabled, while the buttons for testing
    // and saving under a new name stay enabled.
    Fill();
    if (model.readOnly) MemoSource->SetReadOnly(true);
    SetActiveControl(model.number ? static_cast<vcl::TWinControl*>(MemoSource) : EditName);
}

// Copies the model into the controls. Collect is its mirror image, so a field added here needs its
// counterpart there, or edits to it are lost.
void TFormulaEditDlg::Fill() {
    EditName->SetText(model_.name);
    EditTitle->SetText(model_.title);
    EditShort->SetText(model_.shortText);
    // If the model's group is not in the list, gi stays -1 and the box shows no choice; unless the
    // user picks one, Collect leaves the model's group alone.
    int gi = -1;
    for (size_t k = 0; k < groups_.size(); ++k)
        if (groups_[k].first == model_.group) gi = static_cast<int>(k);
    ComboGroup->SetItemIndex(gi);
    // The clamp keeps the array index valid: a placement of 5 checks button 2 and, if left so, is
    // collected as 2.
    RadioPlacement[std::clamp(model_.placement, 0, 2)]->SetChecked(true);
    CheckHidden->SetChecked(model_.hidden);
    for (int p = 0; p < 16; ++p) {
        const auto& row = model_.params[p];
        const std::string cells[5] = {row.name, row.minText, row.maxText, row.defaultText, row.stepText};
        for (int c = 0; c < 5; ++c) GridParams->SetCells(c + 1, p + 1, cells[c]);
    }
    EditDividers->SetText(model_.dividers);
    EditLabels->SetText(model_.labels);
    // periods is indexed by period code, not by box: box 7 shows periods[14]. Code 13 has no box,
    // so neither Fill nor Collect touches its flag.
    for (int k = 0; k < 15; ++k) CheckPeriods[k]->SetChecked(model_.periods[kEditPeriodCodes[k]]);
    MemoSource->SetText(model_.source);
    MemoNote->SetText(model_.note);
}

// The values are taken as typed: parameter limits stay text and nothing is parsed or rejected
// here. Cancelling later does not undo the copy; the callers drop their model instead.
void TFormulaEditDlg::Collect() {
    if (GridParams->EditorMode()) GridParams->SetEditorMode(false);  // the typed text into its cell
    model_.name = EditName->Text();
    model_.title = EditTitle->Text();
    model_.shortText = EditShort->Text();
    const int gi = ComboGroup->ItemIndex();
    if (gi >= 0 && static_cast<size_t>(gi) < groups_.size()) model_.group = groups_[static_cast<size_t>(gi)].first;
    for (int k = 0; k < 3; ++k)
        if (RadioPlacement[k]->Checked()) model_.placement = k;
    model_.hidden = CheckHidden->Checked();
    for (int p = 0; p < 16; ++p) {
        auto& row = model_.params[p];
        row.name = GridParams->Cells(1, p + 1);
        row.minText = GridParams->Cells(2, p + 1);
        row.maxText = GridParams->Cells(3, p + 1);
        row.defaultText = GridParams->Cells(4, p + 1);
        row.stepText = GridParams->Cells(5, p + 1);
    }
    model_.dividers = EditDividers->Text();
    model_.labels = EditLabels->Text();
    for (int k = 0; k < 15; ++k) model_.periods[kEditPeriodCodes[k]] = CheckPeriods[k]->Checked();
    model_.source = MemoSource->Text();
    model_.note = MemoNote->Text();
}

// A line of 0 or less means the error has no position, so only the label changes and caret and
// focus stay put.
void TFormulaEditDlg::ShowError(const std::string& text, int line, int column) {
    LabelResult->SetCaption(text);
    if (line <= 0) return;
    MemoSource->SetSelStart(EditCaretIndex(MemoSource->Text(), line, column));
    MemoSource->SetSelLength(0);
    if (MemoSource->CanFocus()) MemoSource->SetFocus();
}

void TFormulaEditDlg::ButtonTestClick(vcl::TObject*) {
    Collect();
    const auto r = model_.Test();
    if (r.ok) {
        LabelResult->SetCaption(r.text);
        win::MessageBoxA(Handle(), r.text.c_str(), "测试公式", r.future ? win::MB_ICONWARNING : win::MB_ICONINFORMATION);
        return;
    }
    ShowError(r.text, r.line, r.column);
    win::MessageBoxA(Handle(), r.text.c_str(), "测试公式", win::MB_ICONWARNING);
}

void TFormulaEditDlg::ButtonInsertClick(vcl::TObject*) {
    TFormulaFunctionDlg dlg(this);
    if (dlg.ShowModal() != vcl::mrOk) return;
    const std::string call = dlg.Chosen();
    if (call.empty() || MemoSource->ReadOnly()) return;
    MemoSource->SetSelText(call);
    if (MemoSource->CanFocus()) MemoSource->SetFocus();
}

void TFormulaEditDlg::ButtonSaveAsClick(vcl::TObject*) {
    Collect();
    std::string name = model_.number ? std::string() : model_.name;
    if (!AskFormulaName("另存为", "新公式的名称：", &name)) return;
    std::string message;
    const int no = model_.SaveAs(name, &message);
    if (!no) {
        // SaveAs hands back only a message, so Test runs again to find a position for the caret.
        // If the test passes, the refusal has another cause and the caret stays. The form remains
        // open, since ModalResult is not set.
        formula::EditDialogModel::TestResult r = model_.Test();
        if (!r.ok) ShowError(r.text, r.line, r.column);
        win::MessageBoxA(Handle(), message.c_str(), "另存为", win::MB_ICONWARNING);
        return;
    }
    savedAs = no;
    changed = true;
    ModalResult = vcl::mrOk;
}

void TFormulaEditDlg::ButtonOkClick(vcl::TObject*) {
    if (model_.readOnly) return;
    Collect();
    bool saved = false;
    std::string message;
    formula::EditDialogModel::TestResult r;
    // Save hands back its test result in r, so no second Test is needed here; with r.ok set, only
    // the message is shown.
    if (!model_.Save(&saved, &message, &r)) {
        if (!r.ok) ShowError(r.text, r.line, r.column);
        win::MessageBoxA(Handle(), message.c_str(), "修改公式", win::MB_ICONWARNING);
        ModalResult = vcl::mrNone;  // stays open
        return;
    }
    changed = changed || saved;
    ModalResult = vcl::mrOk;
}

int RunFormulaEditDialog(int no) {
    formula::EditDialogModel model;
    if (no) {
        if (!model.Load(no)) return 0;
    } else {
        model.LoadNew();
    }
    TFormulaEditDlg dlg(nullptr, model);
    dlg.ShowModal();
    return dlg.changed ? 1 : 0;
}
