/*
 * Shows the modal parameter dialog for one formula and gives the engine the table of dialog
 * functions it calls. RunIndexParamDialog loads a ParamDialogModel, and the form fills its grid
 * from that model's rows. OK sends the cell texts through the model's Check and then Save, while
 * the defaults button calls RestoreDefaults at once and refills the grid. Both handlers copy the
 * chosen scope into the model first and gather the outcome in changed, which becomes the
 * function's result.
 */
#include "formuladialogs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "formula/formula.h"
#include "paramdialog.h"
#include "win/winapi.h"

namespace {

// Pitch of one grid row. The cells are set to one less, 19, which leaves a pixel for the grid
// line.
constexpr int kParamRowHeight = 20;

}  // namespace

// Keeps a reference to the model, not a copy, so the model must outlive the form.
TIndexParamDlg::TIndexParamDlg(vcl::TComponent* AOwner, formula::ParamDialogModel& model)
    : vcl::TForm(AOwner), model_(model) {
    SetCaption(model.Caption());
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    const int rows = static_cast<int>(model.rows.size());
    // The header and at most 8 parameter rows are visible; more rows scroll. With 3 rows the grid
    // is (3 + 1) * 20 + 6 = 86 high and the form 262, so the buttons end at 254, 8 above the
    // bottom edge.
    const int gridHeight = (std::min(rows, 8) + 1) * kParamRowHeight + 6;
    SetClientWidth(380);
    SetClientHeight(gridHeight + 176);

    Grid = new vcl::TStringGrid(this);
    Grid->SetParent(this);
    Grid->SetBounds(8, 8, 364, gridHeight);
    Grid->SetScrollBars(rows > 8 ? vcl::ssVertical : vcl::ssNone);
    Grid->SetColCount(5);
    Grid->SetRowCount(rows + 1);
    Grid->SetFixedRows(1);
    Grid->SetFixedCols(1);
    Grid->SetDefaultRowHeight(kParamRowHeight - 1);
    Grid->SetDefaultColWidth(68);
    Grid->SetColWidths(0, 80);
    Grid->SetOptions(vcl::TGridOptions{vcl::goFixedVertLine, vcl::goFixedHorzLine, vcl::goVertLine,
                                       vcl::goHorzLine, vcl::goEditing, vcl::goAlwaysShowEditor});
    // Refusing every column but 1 is what keeps names, limits and defaults read-only, since
    // goEditing applies to the whole grid.
    Grid->OnSelectCell = [](vcl::TObject*, int col, int, bool& canSelect) { canSelect = col == 1; };
    const char* heads[5] = {"参数", "值", "最小", "最大", "缺省"};
    for (int c = 0; c < 5; ++c) Grid->SetCells(c, 0, heads[c]);
    FillRows();

    const int y = gridHeight + 16;
    RadioCurrent = new vcl::TRadioButton(this);
    RadioCurrent->SetParent(this);
    RadioCurrent->SetBounds(12, y, 190, 18);
    RadioCurrent->SetCaption(model.CurrentScopeCaption());
    RadioAll = new vcl::TRadioButton(this);
    RadioAll->SetParent(this);
    RadioAll->SetBounds(210, y, 150, 18);
    RadioAll->SetCaption("用于所有周期");
    (model.allPeriods ? RadioAll : RadioCurrent)->SetChecked(true);

    auto* noteLabel = new vcl::TLabel(this);
    noteLabel->SetParent(this);
    noteLabel->SetLeft(12);
    noteLabel->SetTop(y + 26);
    noteLabel->SetCaption("用法注释：");
    MemoNote = new vcl::TMemo(this);
    MemoNote->SetParent(this);
    MemoNote->SetBounds(8, y + 44, 364, 76);
    MemoNote->SetReadOnly(true);
    MemoNote->SetWordWrap(true);
    MemoNote->SetText(model.note);
    MemoNote->SetTabStop(false);

    const int by = y + 128;
    ButtonDefault = new vcl::TButton(this);
    ButtonDefault->SetParent(this);
    ButtonDefault->SetBounds(8, by, 80, 24);
    ButtonDefault->SetCaption("恢复缺省");
    ButtonDefault->OnClick = [this](vcl::TObject* s) { ButtonDefaultClick(s); };
    ButtonOk = new vcl::TButton(this);
    ButtonOk->SetParent(this);
    ButtonOk->SetBounds(208, by, 80, 24);
    ButtonOk->SetCaption("确定");
    ButtonOk->SetDefault(true);
    ButtonOk->OnClick = [this](vcl::TObject* s) { ButtonOkClick(s); };
    ButtonCancel = new vcl::TButton(this);
    ButtonCancel->SetParent(this);
    ButtonCancel->SetBounds(292, by, 80, 24);
    ButtonCancel->SetCaption("取消");
    // Esc presses this button, and its ModalResult closes the form without passing through Check
    // or Save.
    ButtonCancel->Cancel = true;
    ButtonCancel->ModalResult = vcl::mrCancel;
    // Without parameters there is no row 1 to select.
    if (rows > 0) {
        Grid->SetCol(1);
        Grid->SetRow(1);
    }
    SetActiveControl(Grid);
}

// Rewrites every parameter row from the model, so unsaved text in the cells is replaced. Model row
// k goes to grid row k + 1, below the header.
void TIndexParamDlg::FillRows() {
    for (size_t k = 0; k < model_.rows.size(); ++k) {
        const auto& r = model_.rows[k];
        const int row = static_cast<int>(k) + 1;
        Grid->SetCells(0, row, r.name);
        Grid->SetCells(1, row, formula::ParamDialogModel::FormatValue(r.value, r.decimals));
        Grid->SetCells(2, row, formula::ParamDialogModel::FormatValue(r.minValue, r.decimals));
        Grid->SetCells(3, row, formula::ParamDialogModel::FormatValue(r.maxValue, r.decimals));
        Grid->SetCells(4, row, formula::ParamDialogModel::FormatValue(r.defaultValue, r.decimals));
    }
}

void TIndexParamDlg::ButtonOkClick(vcl::TObject*) {
    if (Grid->EditorMode()) Grid->SetEditorMode(false);  // the typed text into its cell
    std::vector<std::string> texts;
    // texts[k] belongs to model_.rows[k], so a bad index of 2 from Check leads back to grid row 3.
    for (size_t k = 0; k < model_.rows.size(); ++k) texts.push_back(Grid->Cells(1, static_cast<int>(k) + 1));
    std::vector<double> values;
    int bad = -1;
    std::string message;
    if (!model_.Check(texts, &values, &bad, &message)) {
        win::MessageBoxA(Handle(), message.c_str(), "指标参数", win::MB_ICONWARNING);
        Grid->SetCol(1);
        Grid->SetRow(bad + 1);
        if (Grid->CanFocus()) Grid->SetFocus();
        ModalResult = vcl::mrNone;  // stays open
        return;
    }
    // Save receives only the values, so the scope has to be in the model before the call.
    model_.allPeriods = RadioAll->Checked();
    bool saved = false;
    std::string error;
    if (!model_.Save(values, &saved, &error)) {
        win::MessageBoxA(Handle(), ("保存参数失败：" + error).c_str(), "指标参数", win::MB_ICONWARNING);
        ModalResult = vcl::mrNone;
        return;
    }
    // Adds to the flag instead of overwriting it: a restore done earlier in this dialog still
    // counts when Save had nothing to store.
    changed = changed || saved;
    ModalResult = vcl::mrOk;
}

void TIndexParamDlg::ButtonDefaultClick(vcl::TObject*) {
    model_.allPeriods = RadioAll->Checked();
    bool restored = false;
    std::string error;
    if (!model_.RestoreDefaults(&restored, &error)) {
        win::MessageBoxA(Handle(), ("保存参数失败：" + error).c_str(), "指标参数", win::MB_ICONWARNING);
        // On failure the grid and changed stay as they were, and the dialog remains open.
        return;
    }
    changed = changed || restored;
    FillRows();  // the defaults stand in the grid; 确定 keeps them, 取消 keeps the restore too
}

// Returns 1 when something was saved or restored, even if the dialog was then cancelled. A failed
// load, a formula without parameters and an unchanged dialog all give 0.
int RunIndexParamDialog(int no, int period) {
    formula::ParamDialogModel model;
    if (!model.Load(no, period)) return 0;
    if (model.rows.empty()) {
        win::MessageBoxA(win::GetActiveWindow(), model.NoParamsText().c_str(), "指标参数", win::MB_ICONINFORMATION);
        return 0;
    }
    // Declared after the model, so it is destroyed before the object it refers to.
    TIndexParamDlg dlg(nullptr, model);
    dlg.ShowModal();
    return dlg.changed ? 1 : 0;
}

void InstallFormulaDialogs() {
    // Static because the engine is given its address. The entries follow the member order of
    // QFCalcDialogForms: param, edit, manage.
    static const QFCalcDialogForms forms{&RunIndexParamDialog, &RunFormulaEditDialog, &RunFormulaManageDialog};
    _QFCalc_SetDialogForms(&forms);
}
