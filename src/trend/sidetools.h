// Three tools of the charts besides the drawn figures: the time-cycle table (螺历), the dates
// that lie sqrt(F) periods of the Sun, the Moon and Mercury after a bar's date; the reference
// lines dialog (参考线) of an indicator; and the big-order dialog (大单提取).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/grids.h"
#include "vcl/stdctrls.h"
#include "win/base.h"

class CZqIndex2;

// The date `days` after yymmdd (a two-digit year, February of a year divisible by 4 with 29
// days) as "%02d-%02d-%02d"; "" for a month outside 1-12 or a day of 0.
std::string CycleDateAfter(int year, int month, int day, int days);
// The table at (left, top) for date = year * 10000 + month * 100 + day; its rectangle.
win::RECT DrawTimeCycleTable(win::HDC dc, int left, int top, uint32_t date);

// A reference value typed in a cell: the first run of digits and one point from the first
// digit, sign or point on, a sign only first. False when the cell has none of them.
bool ParseRefValueText(const std::string& text, double& value, uint32_t& decimals);

class TIndexRefLineDlg : public vcl::TForm {
public:
    TIndexRefLineDlg(CZqIndex2* indicator, vcl::TComponent* owner);
    const char* ClassName() const override { return "TIndexRefLineDlg"; }
    void Button1Click(vcl::TObject* sender);
    void StringGrid1KeyDown(vcl::TObject* sender, win::WORD& key, vcl::TShiftState shift);

    // Whether the indicator still exists when OK is pressed (its chart may close meanwhile).
    std::function<bool()> indicatorAlive;
    vcl::TStringGrid *StringGrid1 = nullptr, *StringGrid2 = nullptr;
    vcl::TButton *Button1 = nullptr, *Button2 = nullptr;

private:
    CZqIndex2* indicator_;
};

class TBigAmount : public vcl::TForm {
public:
    explicit TBigAmount(vcl::TComponent* owner);
    const char* ClassName() const override { return "TBigAmount"; }
    // The number typed, 0 when none, limited to 0 ... 32767.
    int Volume();

    vcl::TLabel *Label1 = nullptr, *Label2 = nullptr;
    vcl::TEdit* Edit1 = nullptr;
    vcl::TUpDown* UpDown1 = nullptr;
    vcl::TCheckBox* XPCheckBox1 = nullptr;
    vcl::TButton* Button1 = nullptr;
};
