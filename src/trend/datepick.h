// 选择日期: the date whose intraday trend the trend view shows (the history recall's date item).
#pragma once

#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TDatePickerDlg : public vcl::TForm {
public:
    explicit TDatePickerDlg(vcl::TComponent* AOwner);
    const char* ClassName() const override { return "TDatePickerDlg"; }

    vcl::TMonthCalendar* MonthCalendar1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button2 = nullptr;

    void FormShow(vcl::TObject* Sender);
    // The form and the buttons around the calendar's own size; the calendar back on today.
    void FitLayout();
};
