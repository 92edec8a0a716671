/*
 * Shows a month calendar with OK and Cancel buttons below it. The constructor leaves both buttons
 * at the origin, because their places depend on the size of the auto-sized calendar; FormShow has
 * FitLayout work them out at each showing.
 */
#include "trend/datepick.h"

#include "vcl/sysutils.h"
#include "win/winapi.h"

TDatePickerDlg::TDatePickerDlg(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
    SetCaption("选择日期");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    MonthCalendar1 = new vcl::TMonthCalendar(this);
    MonthCalendar1->SetParent(this);
    MonthCalendar1->SetAlign(vcl::alTop);
    MonthCalendar1->SetAutoSize(true);
    Button1 = new vcl::TButton(this);
    Button1->SetParent(this);
    Button1->SetCaption("确定");
    Button1->SetDefault(true);
    Button1->ModalResult = vcl::mrOk;
    Button1->SetBounds(0, 0, 75, 25);
    Button2 = new vcl::TButton(this);
    Button2->SetParent(this);
    Button2->SetCaption("取消");
    Button2->Cancel = true;
    Button2->ModalResult = vcl::mrCancel;
    Button2->SetBounds(0, 0, 75, 25);
    OnShow = [this](vcl::TObject* s) { FormShow(s); };
}

void TDatePickerDlg::FormShow(vcl::TObject*) { FitLayout(); }

void TDatePickerDlg::FitLayout() {
    const int b = win::GetSystemMetrics(win::SM_CXBORDER);
    const int c = win::GetSystemMetrics(win::SM_CYCAPTION);
    // With a border of 1 and a calendar 220 wide, the form is 226 wide. Buttons 75 wide then start
    // at 59 and 139, leaving a gap of 5 between them.
    const int width = b + MonthCalendar1->Width() + b + 4;
    const int height = MonthCalendar1->Height() + Button1->Height() + b + c + 18;
    SetWidth(width);
    SetHeight(height);
    const int top = MonthCalendar1->Top() + MonthCalendar1->Height() + 7;
    Button2->SetTop(top);
    Button1->SetTop(top);
    Button2->SetLeft(width - Button2->Width() - 12);
    Button1->SetLeft(width - Button1->Width() - Button2->Width() - 17);
    // Each showing starts on today, replacing a date set beforehand.
    MonthCalendar1->SetDate(vcl::Date());
}
