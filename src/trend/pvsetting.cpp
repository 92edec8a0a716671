/*
 * Builds a modal dialog that limits price-volume statistics by a minimum quantity and by a time
 * choice: the whole day, the last minutes or a span. The constructor creates the controls and
 * fills in defaults from the contract's sessions. Change handlers are bound only when the form is
 * shown, after which editing a time field selects its radio button. OKClick checks the entries and
 * sets the modal result, and the caller then reads the choice through Mode and the value methods.
 */
#include "trend/pvsetting.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "marketdata/marketclock.h"
#include "vcl/sysutils.h"
#include "win/winapi.h"

namespace {

// The parent is also the owner, so the control is freed along with it and the dialog needs no
// deletes.
template <class T>
T* PvPlace(vcl::TWinControl* parent, int x, int y, int w, int h) {
    auto* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
}

vcl::TLabel* PvLabel(vcl::TWinControl* parent, int x, int y, const char* text) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(text);
    return l;
}

// A number typed into an edit; -1 when it is none (empty, letters, out of int range).
int PvNumber(const std::string& text) {
    const char* b = text.c_str();
    while (*b == ' ') ++b;
    if (!*b) return -1;
    char* e = nullptr;
    const long long v = std::strtoll(b, &e, 10);
    while (*e == ' ') ++e;
    // Text left after the number makes the whole entry invalid: "12a" gives -1, while "12 " gives
    // 12.
    if (*e || v < 0) return -1;
    // A number too large for int comes back as the largest int and not as -1, so that the upper
    // limits in OKClick still refuse it.
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
}

// Minutes since midnight with the seconds dropped: 09:30:45 gives 570.
int PvMinuteOf(vcl::TDateTime t) {
    win::WORD h = 0, m = 0, s = 0, ms = 0;
    vcl::DecodeTime(t, h, m, s, ms);
    return h * 60 + m;
}

void PvWarn(vcl::TForm* f, const char* text) {
    win::MessageBoxA(f->Handle(), text, "提示", win::MB_ICONWARNING);
}

}  // namespace

TPriceVolumeSettingDialog::TPriceVolumeSettingDialog(vcl::TComponent* AOwner, const STKPTR& contract)
    : vcl::TForm(AOwner), contract_(contract) {
    SetCaption("价量分布图设置");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(300);
    SetClientHeight(196);

    GroupBox1 = PvPlace<vcl::TGroupBox>(this, 8, 6, 284, 142);
    GroupBox1->SetCaption(" 统计范围 ");
    PvLabel(GroupBox1, 12, 24, "数量:  ≥");
    VolumeLimit = PvPlace<vcl::TEdit>(GroupBox1, 72, 20, 70, 21);
    VolumeUpDown = PvPlace<vcl::TUpDown>(GroupBox1, 142, 20, 16, 21);
    VolumeUpDown->SetMin(0);
    VolumeUpDown->SetMax(32767);
    VolumeUpDown->SetAssociate(VolumeLimit);
    PvLabel(GroupBox1, 164, 24, "手");
    PvLabel(GroupBox1, 12, 54, "时间:");
    All = PvPlace<vcl::TRadioButton>(GroupBox1, 52, 52, 60, 18);
    All->SetCaption("全部");
    All->SetChecked(true);
    Near = PvPlace<vcl::TRadioButton>(GroupBox1, 52, 80, 56, 18);
    Near->SetCaption("最近");
    TimeLimit = PvPlace<vcl::TEdit>(GroupBox1, 112, 78, 50, 21);
    TimeUpDown = PvPlace<vcl::TUpDown>(GroupBox1, 162, 78, 16, 21);
    TimeUpDown->SetMin(0);
    TimeUpDown->SetMax(1440);
    TimeUpDown->SetAssociate(TimeLimit);
    PvLabel(GroupBox1, 184, 82, "分钟");
    Range = PvPlace<vcl::TRadioButton>(GroupBox1, 52, 108, 40, 18);
    Range->SetCaption("从");
    StartTime = PvPlace<vcl::TDateTimePicker>(GroupBox1, 92, 106, 76, 21);
    StartTime->SetKind(vcl::dtkTime);
    PvLabel(GroupBox1, 174, 110, "到");
    EndTime = PvPlace<vcl::TDateTimePicker>(GroupBox1, 194, 106, 76, 21);
    EndTime->SetKind(vcl::dtkTime);
    Default = PvPlace<vcl::TCheckBox>(this, 12, 160, 120, 18);
    Default->SetCaption("保存为默认设置");
    OK = PvPlace<vcl::TButton>(this, 136, 160, 72, 24);
    OK->SetCaption("确定");
    OK->SetDefault(true);
    OK->OnClick = [this](vcl::TObject* s) { OKClick(s); };
    CANCEL = PvPlace<vcl::TButton>(this, 216, 160, 72, 24);
    CANCEL->SetCaption("取消");
    CANCEL->Cancel = true;
    // Closes the dialog without a handler, so cancelling skips the checks in OKClick.
    CANCEL->ModalResult = vcl::mrCancel;
    OnShow = [this](vcl::TObject* s) { FormShow(s); };
    // Called by hand and last, because it writes into the controls created above.
    FormCreate(this);
}

void TPriceVolumeSettingDialog::FormCreate(vcl::TObject*) {
    const IDS* ids = GetNameRecord(contract_);
    TMarketData* m = ids ? FindMarket(contract_.marketIndex) : nullptr;
    const CATEGORYINFO* c = (ids && m) ? m->GetCategoryInfo(ids) : nullptr;
    // The span runs from the start of the first session to the end of the last one. Without
    // session data it is 9:00 to 15:00.
    if (m && c && c->sessionCount > 0) {
        const CDateTime day = CDateTime::FromSessionTime(m->clock, GetFridayNightCutoff(*m));
        vcl::TDateTime date = 0;
        // The date only completes the picker's value. StartMinute and EndMinute read the time
        // alone, so a fixed date will do when the market clock gives none.
        if (!vcl::TryEncodeDate(day.year, day.month, day.day, date)) date = vcl::EncodeDate(2014, 1, 1);
        // Session minutes may count past midnight, so they are wrapped into one day: 1590 becomes
        // 150, shown as 2:30.
        const int start = c->sessionStart[0] % 1440;
        const int end = c->sessionEnd[c->sessionCount - 1] % 1440;
        StartTime->SetDateTime(date + vcl::EncodeTime(start / 60, start % 60, 0, 0));
        EndTime->SetDateTime(date + vcl::EncodeTime(end / 60, end % 60, 0, 0));
    } else {
        const vcl::TDateTime date = vcl::EncodeDate(2014, 1, 1);
        StartTime->SetDateTime(date + vcl::EncodeTime(9, 0, 0, 0));
        EndTime->SetDateTime(date + vcl::EncodeTime(15, 0, 0, 0));
    }
    TimeUpDown->SetPosition(30);
    TimeLimit->SetText("30");
}

void TPriceVolumeSettingDialog::FormShow(vcl::TObject*) {
    // Bound only now, so that the caller's preset of the controls does not change the choice.
    TimeLimit->OnChange = [this](vcl::TObject* s) { TimeChange(s); };
    StartTime->OnChange = [this](vcl::TObject* s) { TimeChange(s); };
    EndTime->OnChange = [this](vcl::TObject* s) { TimeChange(s); };
}

// Typing a minute count selects "last minutes"; changing either picker selects the span.
void TPriceVolumeSettingDialog::TimeChange(vcl::TObject* Sender) {
    if (Sender == TimeLimit) {
        Near->SetChecked(true);
    } else {
        Range->SetChecked(true);
    }
}

// 1 for the last minutes, 2 for the span and 0 for the whole day.
int TPriceVolumeSettingDialog::Mode() { return Near->Checked() ? 1 : Range->Checked() ? 2 : 0; }
// -1 for an empty or unreadable entry. OKClick tests only the upper limit, so the caller can
// receive -1 after OK; the same holds for RecentMinutes.
int TPriceVolumeSettingDialog::VolumeLimitValue() { return PvNumber(VolumeLimit->Text()); }
int TPriceVolumeSettingDialog::RecentMinutes() { return PvNumber(TimeLimit->Text()); }
int TPriceVolumeSettingDialog::StartMinute() { return PvMinuteOf(StartTime->Time()); }
int TPriceVolumeSettingDialog::EndMinute() { return PvMinuteOf(EndTime->Time()); }

void TPriceVolumeSettingDialog::OKClick(vcl::TObject*) {
    const IDS* ids = GetNameRecord(contract_);
    TMarketData* m = ids ? FindMarket(contract_.marketIndex) : nullptr;
    if (!ids || !m) {
        // Without a name record or market there is nothing to check against, so the dialog ends as
        // cancelled.
        ModalResult = vcl::mrCancel;
        return;
    }
    bool ok = true;
    const int s = StartMinute();
    const int t = EndMinute();
    // An end before the start is accepted only for a market that runs over midnight, and only
    // inside its hours. With an opening at 1260 and a close at 150, 1300 to 100 passes, while a
    // start at 1200 is refused.
    if (Range->Checked() && t < s) {
        const bool crosses = CrossesMidnight(*m);
        const int open = static_cast<int>(m->marketInfo.openMinute) % 1440;
        const int close = static_cast<int>(m->marketInfo.closeMinute) % 1440;
        if (!crosses || s < open || t > close) {
            PvWarn(this, "起始时间应早于结束时间。  ");
            ok = false;
        }
    }
    const int volume = VolumeLimitValue();
    if (volume > 32767) {
        PvWarn(this, "数量限制不能超过 32767。  ");
        ok = false;
    }
    if (Near->Checked()) {
        const CATEGORYINFO* c = m->GetCategoryInfo(ids);
        // Without category data the total is 0, so a positive minute count is refused.
        const int total = c ? static_cast<int>(c->totalMinutes) : 0;
        if (RecentMinutes() > total) {
            char text[64];
            std::snprintf(text, sizeof text, "分钟数不能超过 %d。  ", total);
            PvWarn(this, text);
            ok = false;
        }
    }
    // mrNone keeps the dialog open for correction. The checks don't stop at the first failure, so
    // several warnings may appear in turn.
    ModalResult = ok ? vcl::mrOk : vcl::mrNone;
}
