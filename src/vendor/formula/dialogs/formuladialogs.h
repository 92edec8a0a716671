// The formula engine's dialogs as forms of the platform's VCL: the indicator parameter dialog
// (指标参数), the formula editor and the formula manager. Installed into the engine once at start-up; before that its dialog functions
// answer 0 without a window.
#pragma once

#include <string>
#include <vector>

#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/grids.h"
#include "vcl/stdctrls.h"

namespace formula {
class ParamDialogModel;
class ManageDialogModel;
class EditDialogModel;
}

// 指标参数: one row per parameter (name, value, minimum, maximum, default), the scope of the
// change, the formula's usage note.
class TIndexParamDlg : public vcl::TForm {
public:
    TIndexParamDlg(vcl::TComponent* AOwner, formula::ParamDialogModel& model);
    const char* ClassName() const override { return "TIndexParamDlg"; }

    vcl::TStringGrid* Grid = nullptr;
    vcl::TRadioButton* RadioCurrent = nullptr;
    vcl::TRadioButton* RadioAll = nullptr;
    vcl::TButton* ButtonDefault = nullptr;
    vcl::TButton* ButtonOk = nullptr;
    vcl::TButton* ButtonCancel = nullptr;
    vcl::TMemo* MemoNote = nullptr;

    bool changed = false;  // any stored value or flag changed

    void ButtonOkClick(vcl::TObject* Sender);
    void ButtonDefaultClick(vcl::TObject* Sender);

private:
    void FillRows();
    formula::ParamDialogModel& model_;
};

// Runs the parameter dialog of formula no at engine period code period: 1 when a stored
// parameter changed, else 0 (also for a formula without parameters, after its notice).
int RunIndexParamDialog(int no, int period);

// A one-line name (另存为, the manager's groups).
class TFormulaNameDlg : public vcl::TForm {
public:
    TFormulaNameDlg(vcl::TComponent* AOwner, const std::string& caption, const std::string& prompt,
                    const std::string& text);
    const char* ClassName() const override { return "TFormulaNameDlg"; }
    vcl::TEdit* EditName = nullptr;
    vcl::TButton* ButtonOk = nullptr;
    vcl::TButton* ButtonCancel = nullptr;
};
// Asks for a name; false on 取消.
bool AskFormulaName(const std::string& caption, const std::string& prompt, std::string* text);

// 插入函数: the functions with their signatures and descriptions.
class TFormulaFunctionDlg : public vcl::TForm {
public:
    explicit TFormulaFunctionDlg(vcl::TComponent* AOwner);
    const char* ClassName() const override { return "TFormulaFunctionDlg"; }
    vcl::TListBox* List = nullptr;
    vcl::TButton* ButtonOk = nullptr;
    vcl::TButton* ButtonCancel = nullptr;
    std::string Chosen();  // the call to insert
};

// 修改公式 / 新建公式: every field of a formula, 测试公式, 插入函数, 另存为.
class TFormulaEditDlg : public vcl::TForm {
public:
    TFormulaEditDlg(vcl::TComponent* AOwner, formula::EditDialogModel& model);
    const char* ClassName() const override { return "TFormulaEditDlg"; }

    vcl::TEdit* EditName = nullptr;
    vcl::TEdit* EditTitle = nullptr;
    vcl::TEdit* EditShort = nullptr;
    vcl::TComboBox* ComboGroup = nullptr;
    vcl::TRadioButton* RadioPlacement[3] = {};
    vcl::TCheckBox* CheckHidden = nullptr;
    vcl::TStringGrid* GridParams = nullptr;
    vcl::TEdit* EditDividers = nullptr;
    vcl::TEdit* EditLabels = nullptr;
    vcl::TCheckBox* CheckPeriods[15] = {};
    vcl::TMemo* MemoSource = nullptr;
    vcl::TMemo* MemoNote = nullptr;
    vcl::TLabel* LabelResult = nullptr;
    vcl::TButton* ButtonTest = nullptr;
    vcl::TButton* ButtonInsert = nullptr;
    vcl::TButton* ButtonSaveAs = nullptr;
    vcl::TButton* ButtonOk = nullptr;
    vcl::TButton* ButtonCancel = nullptr;

    bool changed = false;  // saved with a difference (确定), or saved as a new formula
    int savedAs = 0;       // the number 另存为 created

    void ButtonTestClick(vcl::TObject* Sender);
    void ButtonInsertClick(vcl::TObject* Sender);
    void ButtonSaveAsClick(vcl::TObject* Sender);
    void ButtonOkClick(vcl::TObject* Sender);

private:
    void Fill();
    void Collect();
    void ShowError(const std::string& text, int line, int column);
    formula::EditDialogModel& model_;
    std::vector<std::pair<int, std::string>> groups_;
};

// Runs the editor on formula no (0: a new user formula): 1 when it saved a change.
int RunFormulaEditDialog(int no);

// 指标管理: the groups and formulas on the left, the selected one's note and source on the
// right, the formula and group buttons.
class TFormulaManageDlg : public vcl::TForm {
public:
    TFormulaManageDlg(vcl::TComponent* AOwner, formula::ManageDialogModel& model);
    const char* ClassName() const override { return "TFormulaManageDlg"; }

    vcl::TTreeView* Tree = nullptr;
    vcl::TMemo* MemoNote = nullptr;
    vcl::TMemo* MemoSource = nullptr;
    vcl::TLabel* LabelStatus = nullptr;
    vcl::TButton* ButtonNew = nullptr;
    vcl::TButton* ButtonEdit = nullptr;
    vcl::TButton* ButtonCopy = nullptr;
    vcl::TButton* ButtonDelete = nullptr;
    vcl::TButton* ButtonHide = nullptr;
    vcl::TButton* ButtonRestore = nullptr;
    vcl::TButton* ButtonImport = nullptr;
    vcl::TButton* ButtonExport = nullptr;
    vcl::TButton* ButtonNewGroup = nullptr;
    vcl::TButton* ButtonRenameGroup = nullptr;
    vcl::TButton* ButtonDeleteGroup = nullptr;
    vcl::TButton* ButtonClose = nullptr;

    // Selects a formula (number) or a group (-id) in the tree; false when it is not there.
    bool Select(int value);
    int SelectedFormula();  // 0: a group or nothing
    int SelectedGroup();    // the selected group, or the selected formula's

    void ButtonNewClick(vcl::TObject* Sender);
    void ButtonEditClick(vcl::TObject* Sender);
    void ButtonCopyClick(vcl::TObject* Sender);
    void ButtonDeleteClick(vcl::TObject* Sender);
    void ButtonHideClick(vcl::TObject* Sender);
    void ButtonRestoreClick(vcl::TObject* Sender);
    void ButtonImportClick(vcl::TObject* Sender);
    void ButtonExportClick(vcl::TObject* Sender);
    void ButtonNewGroupClick(vcl::TObject* Sender);
    void ButtonRenameGroupClick(vcl::TObject* Sender);
    void ButtonDeleteGroupClick(vcl::TObject* Sender);

private:
    void Rebuild(int selectValue);
    void ShowSelected();
    void RunEditor(int no);
    void Warn(const std::string& message);
    formula::ManageDialogModel& model_;
};

// Runs the manager: the number of formulas changed while it was open.
int RunFormulaManageDialog();

// Installs the forms into the engine (_QFCalc_SetDialogForms).
void InstallFormulaDialogs();
