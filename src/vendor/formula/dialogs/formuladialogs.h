// The formula engine's dialogs as forms of the platform's VCL: the indicator parameter dialog
// (指标参数). Installed into the engine once at start-up; before that its dialog functions
// answer 0 without a window.
#pragma once

#include <string>
#include <vector>

#include "vcl/forms.h"
#include "vcl/grids.h"
#include "vcl/stdctrls.h"

namespace formula {
class ParamDialogModel;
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

// Installs the forms into the engine (_QFCalc_SetDialogForms).
void InstallFormulaDialogs();
