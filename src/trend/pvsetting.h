// 价量分布图设置: the statistics range of the charts' price-volume box (a minimum volume, and
// all ticks, the last N minutes or a time span), shown modally by the box's owner, which
// presets the controls from its settings and reads them back after OK.
#pragma once

#include "marketdata/market.h"
#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TPriceVolumeSettingDialog : public vcl::TForm {
public:
    TPriceVolumeSettingDialog(vcl::TComponent* AOwner, const STKPTR& contract);
    const char* ClassName() const override { return "TPriceVolumeSettingDialog"; }

    vcl::TGroupBox* GroupBox1 = nullptr;
    vcl::TEdit* VolumeLimit = nullptr;
    vcl::TUpDown* VolumeUpDown = nullptr;
    vcl::TRadioButton* All = nullptr;
    vcl::TRadioButton* Near = nullptr;
    vcl::TEdit* TimeLimit = nullptr;
    vcl::TUpDown* TimeUpDown = nullptr;
    vcl::TRadioButton* Range = nullptr;
    vcl::TDateTimePicker* StartTime = nullptr;
    vcl::TDateTimePicker* EndTime = nullptr;
    vcl::TCheckBox* Default = nullptr;
    vcl::TButton* OK = nullptr;
    vcl::TButton* CANCEL = nullptr;

    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void TimeChange(vcl::TObject* Sender);
    void OKClick(vcl::TObject* Sender);

    // What OK leaves for the caller: 0 all ticks, 1 the last minutes, 2 a time span.
    int Mode();
    int VolumeLimitValue();
    int RecentMinutes();
    // The span's ends as minutes of the day.
    int StartMinute();
    int EndMinute();

private:
    STKPTR contract_;
};
