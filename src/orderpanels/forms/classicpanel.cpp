/*
 * Builds a manual futures order ticket in code and turns its boxes and radio buttons into one
 * order for the current contract. A contract arrives through SetContract, FollowContract or
 * FillOrder; RefreshContractInfo then resets hedge flag, offset, price and volume for it, and
 * RefreshVolumes works out what can be closed and asks for what can be opened. ShowVolumes draws
 * both lines from state bits, so the bits have to be updated before it runs. autoPrice_ remembers
 * the price text the panel wrote itself, and quotes may replace the price just while the box still
 * holds that text. building_ mutes the click handlers during the panel's own changes, and sending_
 * blocks a second order while one is in progress.
 */
#include "orderpanels/forms/classicpanel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/makechild.h"
#include "controls/xpcheckbox.h"
#include "controls/xpcombobox.h"
#include "controls/xpeditex.h"
#include "controls/xppriceeditex.h"
#include "controls/xpradiobutton.h"
#include "controls/xpupdown.h"
#include "public/calchelpers.h"
#include "win/user.h"

namespace {

// State bits that steer ShowVolumes: the opening line is drawn from the first, the closing line
// from the second, and the third replaces the opening line with a failure text. A line whose bit
// is missing is blanked, so an outdated number does not stay on screen.
constexpr uint32_t kCpMaxKnown = 2, kCpCloseKnown = 4, kCpMaxFailed = 0x20000;
constexpr vcl::TColor kCpRed = 0x000707EF;       // RGB(239, 7, 7)
constexpr vcl::TColor kCpBuyFace = 0x000303D9;   // RGB(217, 3, 3)
constexpr vcl::TColor kCpSellFace = 0x0022A01D;  // RGB(29, 160, 34)

// The parent is also passed as owner, so by the VCL ownership rule it frees the label and no
// delete is needed here. With w at 0 the label sizes itself to its caption; a positive w fixes the
// width, which the two volume lines need because they start with an empty caption and still have
// to take double clicks.
vcl::TLabel* CpLabel(vcl::TWinControl* parent, const char* text, int x, int y, int w = 0) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetLeft(x);
    l->SetTop(y);
    if (w > 0) {
        l->SetAutoSize(false);
        l->SetWidth(w);
    }
    l->SetCaption(text);
    return l;
}

// The font is reached through TWinControl, so a control of another kind is left as it is. The
// style is replaced as a whole: passing false removes italics or underline as well as bold.
void CpBold(vcl::TControl* c, bool bold) {
    if (auto* w = dynamic_cast<vcl::TWinControl*>(c))
        w->Font()->SetStyle(bold ? vcl::TFontStyles{vcl::fsBold} : vcl::TFontStyles{});
}

}  // namespace

// building_ starts as true and is dropped after Build, so change events raised while the controls
// are being created do not run the contract lookup or the radio button handlers. UpdateSideLook
// needs the finished controls and therefore comes last.
TClassicOrderPanel::TClassicOrderPanel(vcl::TComponent* owner, int placement) : TOrderPanel(owner, placement) {
    SetCaption("传统下单板");
    Build();
    ApplyDesignSize(330, 204);
    building_ = false;
    UpdateSideLook();
}

TClassicOrderPanel::~TClassicOrderPanel() = default;

void TClassicOrderPanel::Build() {
    Label1 = CpLabel(this, "合约", 8, 11);
    XPComboBox1 = zqctl::MakeChild<zqctl::TXPComboBox>(this, 40, 7, 108, 20);
    XPComboBox1->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    XPComboBox1->OnDropDown = [this](vcl::TObject* s) { XPComboBox1DropDown(s); };
    XPComboBox1->OnChange = [this](vcl::TObject* s) { XPComboBox1Change(s); };
    // The images have to be set before OnContractUnlocked, which draws the open lock on this very
    // button. That virtual call runs inside the constructor, so it reaches this class's version
    // and not one of a derived class.
    XPButtonLock = zqctl::MakeChild<zqctl::TXPButton>(this, 151, 6, 21, 21);
    XPButtonLock->SetImages(ImageListLocks);
    OnContractUnlocked();
    XPButtonLock->SetTabStop(false);
    XPButtonLock->OnClick = [this](vcl::TObject* s) { XPButtonLockClick(s); };
    XPComboBox2 = zqctl::MakeChild<zqctl::TXPComboBox>(this, 178, 7, 64, 20);
    XPComboBox2->SetStyle(vcl::csDropDownList);
    XPComboBox2->OnChange = [this](vcl::TObject* s) { XPComboBox2Change(s); };

    Label7 = CpLabel(this, "方向", 8, 38);
    Panel1 = zqctl::MakeChild<vcl::TPanel>(this, 40, 34, 160, 20);
    Panel1->SetBevelOuter(vcl::bvNone);
    Panel1->SetColor(0x00FFFFFF);
    // Direction and offset buttons sit on separate parent panels. Radio buttons exclude their
    // siblings on the same parent, so choosing a side does not clear the chosen offset. The first
    // button is checked before OnClick is attached, which keeps the handler out of the
    // construction.
    XPRadioButton1 = zqctl::MakeChild<zqctl::TXPRadioButton>(Panel1, 0, 1, 60, 18);
    XPRadioButton1->SetCaption("买入");
    XPRadioButton2 = zqctl::MakeChild<zqctl::TXPRadioButton>(Panel1, 70, 1, 60, 18);
    XPRadioButton2->SetCaption("卖出");
    XPRadioButton1->SetChecked(true);
    XPRadioButton1->OnClick = [this](vcl::TObject* s) { XPRadioButton1Click(s); };
    XPRadioButton2->OnClick = [this](vcl::TObject* s) { XPRadioButton1Click(s); };

    Label8 = CpLabel(this, "开平", 8, 62);
    Panel2 = zqctl::MakeChild<vcl::TPanel>(this, 40, 58, 200, 20);
    Panel2->SetBevelOuter(vcl::bvNone);
    Panel2->SetColor(0x00FFFFFF);
    XPRadioButton3 = zqctl::MakeChild<zqctl::TXPRadioButton>(Panel2, 0, 1, 56, 18);
    XPRadioButton3->SetCaption("开仓");
    XPRadioButton4 = zqctl::MakeChild<zqctl::TXPRadioButton>(Panel2, 60, 1, 56, 18);
    XPRadioButton4->SetCaption("平仓");
    XPRadioButton5 = zqctl::MakeChild<zqctl::TXPRadioButton>(Panel2, 120, 1, 56, 18);
    XPRadioButton5->SetCaption("平今");
    XPRadioButton3->SetChecked(true);
    for (auto* r : {XPRadioButton3, XPRadioButton4, XPRadioButton5})
        r->OnClick = [this](vcl::TObject* s) { XPRadioButton3Click(s); };

    Label3 = CpLabel(this, "数量", 8, 88);
    XPEditVol = zqctl::MakeChild<zqctl::TXPEditEx>(this, 40, 84, 84, 21);
    XPEditVol->SetNumberOnly(true);
    // Eight digits match the ceiling of 99999999 that StepVolume keeps, so typing and stepping
    // share one upper limit.
    XPEditVol->SetMaxLength(8);
    XPEditVol->SetText("1");
    XPEditVol->OnClick = [this](vcl::TObject* s) { XPEditVolClick(s); };
    XPUpDown2 = zqctl::MakeChild<zqctl::TXPUpDown>(this, 124, 84, 16, 21);
    // The handler sets its flag a to false, so the control's own position does not move; the
    // arrows serve as two plain buttons, and the volume lives in the edit box alone.
    XPUpDown2->OnChangingEx = [this](vcl::TObject* s, bool& a, short v, vcl::TUpDownDirection d) {
        XPUpDown2ChangingEx(s, a, v, d);
    };
    Label2 = CpLabel(this, "价格", 8, 114);
    XPPriceEdit1 = zqctl::MakeChild<zqctl::TXPPriceEditEx>(this, 40, 110, 84, 21);
    XPPriceEdit1->SetText("0");
    XPPriceEdit1->OnChange = [this](vcl::TObject* s) { XPPriceEdit1Change(s); };
    XPUpDown1 = zqctl::MakeChild<zqctl::TXPUpDown>(this, 124, 110, 16, 21);
    XPUpDown1->OnChangingEx = [this](vcl::TObject* s, bool& a, short v, vcl::TUpDownDirection d) {
        XPUpDown1ChangingEx(s, a, v, d);
    };
    XPCheckBox1 = zqctl::MakeChild<zqctl::TXPCheckBox>(this, 146, 112, 44, 18);
    XPCheckBox1->SetCaption("FOK");
    // Both time condition boxes start hidden. UpdateFokFak gets them for each contract in
    // RefreshContractInfo, so their state there depends on the contract and not on this layout.
    XPCheckBox1->SetVisible(false);
    XPCheckBox2 = zqctl::MakeChild<zqctl::TXPCheckBox>(this, 146, 132, 44, 18);
    XPCheckBox2->SetCaption("FAK");
    XPCheckBox2->SetVisible(false);
    XPCheckBox1->OnClick = [this](vcl::TObject* s) { XPCheckBox1Click(s); };
    XPCheckBox2->OnClick = [this](vcl::TObject* s) { XPCheckBox1Click(s); };

    XPButton2 = zqctl::MakeChild<TOrderButton>(this, 190, 84, 132, 46);
    XPButton2->SetCaption("下 单");
    XPButton2->Font()->SetHeight(-24);
    XPButton2->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    XPButton2->OnClick = [this](vcl::TObject* s) { XPButton2Click(s); };
    XPButton4 = zqctl::MakeChild<zqctl::TXPButton>(this, 40, 140, 60, 22);
    XPButton4->SetCaption("查可开");
    XPButton4->OnClick = [this](vcl::TObject* s) { XPButton4Click(s); };
    XPButton3 = zqctl::MakeChild<zqctl::TXPButton>(this, 106, 140, 60, 22);
    XPButton3->SetCaption("复位");
    XPButton3->OnClick = [this](vcl::TObject* s) { XPButton3Click(s); };
    XPButton5 = zqctl::MakeChild<zqctl::TXPButton>(this, 172, 140, 60, 22);
    XPButton5->SetCaption("条件");
    XPButton5->OnClick = [this](vcl::TObject* s) { XPButton5Click(s); };
    Panel3 = zqctl::MakeChild<vcl::TPanel>(this, 0, 170, 330, 2);
    Panel3->SetBevelOuter(vcl::bvLowered);
    Label4 = CpLabel(this, "", 8, 180, 156);
    Label5 = CpLabel(this, "", 168, 180, 156);
    Label4->OnDblClick = [this](vcl::TObject* s) { Label4DblClick(s); };
    Label5->OnDblClick = [this](vcl::TObject* s) { Label5DblClick(s); };
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{Label1, Label7, Label8, Label3, Label2, Panel1,
                                                                  Panel2, Panel3, Label4, Label5})
        BindMouseDown(c);
}

// ---- inputs -----------------------------------------------------------------------------------

char TClassicOrderPanel::GetDirection() const {
    return XPRadioButton1->Checked() ? '0' : XPRadioButton2->Checked() ? '1' : 0;
}

// Sets the side without the effects of a click: with building_ true, XPRadioButton1Click returns
// at once and neither the price nor the volume lines change. The former value is restored instead
// of false, so a caller that has already muted the handlers stays muted. Values other than '0' and
// '1' leave the choice alone, and the colours are updated by hand because the handler was skipped.
void TClassicOrderPanel::SetDirection(char d) {
    const bool was = building_;
    building_ = true;
    if (d == '0') XPRadioButton1->SetChecked(true);
    else if (d == '1') XPRadioButton2->SetChecked(true);
    building_ = was;
    UpdateSideLook();
}

char TClassicOrderPanel::GetOffset() const {
    return XPRadioButton3->Checked() ? '0' : XPRadioButton4->Checked() ? '1' : XPRadioButton5->Checked() ? '3' : 0;
}

// Works like SetDirection. Close-today ('3') is taken just when its button is visible, since
// RefreshContractInfo hides it for contracts without that offset; otherwise the present choice
// stays, and no error is reported.
void TClassicOrderPanel::SetOffset(char o) {
    const bool was = building_;
    building_ = true;
    if (o == '0') XPRadioButton3->SetChecked(true);
    else if (o == '1') XPRadioButton4->SetChecked(true);
    else if (o == '3' && XPRadioButton5->Visible()) XPRadioButton5->SetChecked(true);
    building_ = was;
    UpdateSideLook();
}

char TClassicOrderPanel::GetHedge() const {
    return HedgeOfText(XPComboBox2->Text());
}

// The flag is matched by its display word, so the combo has to be filled first. A flag the list
// does not offer gives false and leaves the selection unchanged.
bool TClassicOrderPanel::SetHedge(char h) {
    const std::string word = OrderPanelMgr::GetHedgeWord(h);
    const int i = XPComboBox2->Items()->IndexOf(word);
    if (i < 0) return false;
    XPComboBox2->SetItemIndex(i);
    return true;
}

double TClassicOrderPanel::GetPrice() const { return std::atof(XPPriceEdit1->Text().c_str()); }

int TClassicOrderPanel::GetVolume() const { return std::atoi(XPEditVol->Text().c_str()); }

// Packs the boxes into bits: FOK gives 1, FAK gives 2, neither gives 0. A value of 3 would mean
// both, which XPCheckBox1Click prevents by clearing the other box on a click.
int TClassicOrderPanel::GetTimeCondition() const {
    return (XPCheckBox1->Checked() ? 1 : 0) | (XPCheckBox2->Checked() ? 2 : 0);
}

// The side is ignored because this panel has a single price box for buying and selling.
double TClassicOrderPanel::GetOrderPrice(char) const { return GetPrice(); }

// ---- helpers ----------------------------------------------------------------------------------

void TClassicOrderPanel::SetPrice(double price) {
    XPPriceEdit1->SetText(FormatPrice(price, XPPriceEdit1->Decimal()));
    XPPriceEdit1->AcceptText();
    if (XPPriceEdit1->Focused()) XPPriceEdit1->SetSelStart(static_cast<int>(XPPriceEdit1->Text().size()));
}

void TClassicOrderPanel::ApplyPriceDecimals() { XPPriceEdit1->SetDecimal(GetPriceDecimals()); }

void TClassicOrderPanel::ShowContractCode() {
    const CContractInfo* c = Mgr().GetTradeContract(contract);
    // The code may fill its field without a terminating zero, so the length is capped at 32 before
    // the string is built.
    const std::string code = c ? std::string(c->InstrumentID, strnlen(c->InstrumentID, 32)) : std::string();
    if (XPComboBox1->Text() == code) return;
    // The handler is taken off while the code is written; otherwise the panel's own text would be
    // treated as a contract typed by the user and looked up again.
    auto saved = XPComboBox1->OnChange;
    XPComboBox1->OnChange = nullptr;
    XPComboBox1->SetText(code);
    XPComboBox1->OnChange = saved;
}

void TClassicOrderPanel::SetVolumeLabel(vcl::TLabel* label, const std::string& text, int colourKind) {
    label->Font()->SetColor(colourKind == 2 ? kCpRed : vcl::clWindowText);
    label->SetCaption(text);
}

void TClassicOrderPanel::ClearVolumeLabels(bool keepCloseLine) {
    Label4->SetCaption("");
    if (!keepCloseLine) Label5->SetCaption("");
}

// Proposes the price at which an order would meet the other side of the book: best ask for a buy,
// best bid for a sell. The raw quote is an integer scaled by priceScale, so 34990 with a scale of
// 10 gives 3499. An empty side of the book or a scale of 0 gives 0, which XPButton2Click refuses
// as long as it is still the automatic price. Without a name record, a quote or a side the box
// stays blank.
void TClassicOrderPanel::ResetAutoPrice() {
    XPPriceEdit1->SetText("");
    const char d = GetDirection();
    const IDS* ids = Mgr().GetNameRecord(contract);
    const REALDATA* real = Mgr().GetRealtimeRecord(contract);
    autoPrice_.clear();
    if (!ids || !real || (d != '0' && d != '1')) return;
    const int32_t raw = calc::ValueOrZero(d == '0' ? real->ask[0].price : real->bid[0].price);
    const double price = raw != 0 && ids->priceScale != 0 ? static_cast<double>(raw) / ids->priceScale : 0;
    const std::string text = FormatPrice(price, ids->decimals);
    XPPriceEdit1->SetText(text);
    XPPriceEdit1->AcceptText();
    // This has to follow SetText and AcceptText: their change events run XPPriceEdit1Change, which
    // empties autoPrice_. Set earlier, the mark would be lost and quotes would stop updating the
    // price.
    autoPrice_ = text;
    if (XPPriceEdit1->Focused()) XPPriceEdit1->SetSelStart(static_cast<int>(text.size()));
}

void TClassicOrderPanel::ShowVolumes() {
    const char d = GetDirection();
    char buf[96];
    // Failure is tested first, so it hides a known number if both bits are set. RefreshVolumes
    // clears both before asking again.
    if (GetStateBits() & kCpMaxFailed) {
        SetVolumeLabel(Label4, "查询可开数量失败", 2);
    } else if (GetStateBits() & kCpMaxKnown) {
        std::snprintf(buf, sizeof buf, "可开手数：<= %-6d", GetMaxVolume(d));
        SetVolumeLabel(Label4, buf, 0);
    } else {
        SetVolumeLabel(Label4, "", 0);
    }
    if (GetStateBits() & kCpCloseKnown) {
        // Contracts with a separate close-today offset show two numbers, the closable volume for
        // offset '1' and the one for '3'; others show just the first.
        if (Mgr().HasCloseToday(contract))
            std::snprintf(buf, sizeof buf, "可平/今：%6d/%-6d", GetCloseVolume(d, '1'), GetCloseVolume(d, '3'));
        else
            std::snprintf(buf, sizeof buf, "可平手数：%-6d", GetCloseVolume(d, '1'));
        SetVolumeLabel(Label5, buf, 0);
    } else {
        SetVolumeLabel(Label5, "", 0);
    }
}

// Starts the query for the volume that can be opened; the number arrives later in
// OnMaxOrderVolume. A price of 0 is no failure: the refresh is marked as deferred and no query is
// made. A query that cannot be started sets the failed bit and shows the red text at once.
void TClassicOrderPanel::RequestMaxVolume(char direction) {
    if (!CanTrade()) {
        ClearStateBits(kCpMaxKnown | kCpMaxFailed);
        return;
    }
    const double price = GetPrice();
    if (price == 0) {
        MarkDeferredRefresh();
        return;
    }
    if (!QueryMaxVolume(direction, GetHedge(), price)) {
        SetStateBits(kCpMaxFailed);
        ShowVolumes();
    }
}

// The bits go first, so ShowVolumes blanks the old opening number while the new query is under
// way. The closable volume is worked out before the drawing, so that line is current immediately.
void TClassicOrderPanel::RefreshVolumes() {
    ClearStateBits(kCpMaxKnown | kCpCloseKnown | kCpMaxFailed);
    RefreshClosableVolumes(GetHedge());
    ShowVolumes();
    RequestMaxVolume('0');
}

void TClassicOrderPanel::UpdateSideLook() {
    const char d = GetDirection();
    CpBold(XPRadioButton1, d == '0');
    CpBold(XPRadioButton2, d == '1');
    if (d == '0' || d == '1') {
        XPButton2->SetFaceColor(d == '0' ? kCpBuyFace : kCpSellFace);
        XPButton2->Font()->SetColor(vcl::clWhite);
    } else {
        XPButton2->SetFaceColor(vcl::clBtnFace);
        XPButton2->Font()->SetColor(vcl::clWindowText);
    }
    const char o = GetOffset();
    CpBold(XPRadioButton3, o == '0');
    CpBold(XPRadioButton4, o == '1');
    CpBold(XPRadioButton5, o == '3');
    XPButton2->Invalidate();
}

// ---- the virtual operations -------------------------------------------------------------------

void TClassicOrderPanel::OnContractLocked() { ShowLockImage(XPButtonLock, 0); }

void TClassicOrderPanel::OnContractUnlocked() { ShowLockImage(XPButtonLock, 1); }

// Entry for a contract chosen on this panel. The inputs are reset before the volumes are
// requested, since the query uses the hedge flag and price that RefreshContractInfo has just set.
// The broadcast comes last and names this panel as its source.
void TClassicOrderPanel::SetContract(TradeHandle c) {
    if (!AcceptContract(c)) return;
    TakeContract(c);
    RefreshContractInfo(false);
    RefreshVolumes();
    if (CanTrade()) Mgr().BroadcastContract(c, this);
}

// Takes a contract chosen elsewhere and, unlike SetContract, does not broadcast it. Returns 0 when
// nothing was taken, 1 when the contract was taken without a volume request, and 2 when the
// request was made too. A locked panel refuses as long as it can trade its present contract; a
// locked one that cannot trade still accepts. The same contract again is ignored while trading is
// possible.
int TClassicOrderPanel::FollowContract(TradeHandle c, bool mayQuery) {
    if (IsContractLocked()) {
        if (CanTrade()) return 0;
    } else if (SameHandle(c, contract) && CanTrade()) {
        return 0;
    }
    if (!AcceptContract(c)) return 0;
    TakeContract(c);
    ShowContractCode();
    RefreshContractInfo(false);
    ClearStateBits(kCpMaxKnown | kCpCloseKnown | kCpMaxFailed);
    RefreshClosableVolumes(GetHedge());
    ShowVolumes();
    if (mayQuery && CanTrade()) {
        RequestMaxVolume('0');
        return 2;
    }
    return 1;
}

// Brings the inputs in line with the contract. The hedge flag comes first because the closable
// volume depends on it. keepInputs protects price and volume only: the hedge flag still returns to
// its default and the offset to opening, whatever the caller passes.
void TClassicOrderPanel::RefreshContractInfo(bool keepInputs) {
    FillHedgeCombo(XPComboBox2);
    SelectHedgeItem(XPComboBox2, Mgr().GetDefaultHedge(contract));
    ClearStateBits(kCpCloseKnown);
    RefreshClosableVolumes(GetHedge());
    // The panel's own choices run no click handler (the volume stays).
    const bool was = building_;
    building_ = true;
    if (CanTrade()) {
        const bool today = Mgr().HasCloseToday(contract);
        // The choice is moved away from close-today before its button is hidden, so that the
        // checked button is not an invisible one.
        if (!today && XPRadioButton5->Checked()) XPRadioButton4->SetChecked(true);
        XPRadioButton5->SetEnabled(today);
        XPRadioButton5->SetVisible(today);
    }
    XPRadioButton3->SetChecked(true);
    building_ = was;
    ApplyPriceDecimals();
    if (!keepInputs) {
        ResetAutoPrice();
        XPUpDown1->SetPosition(0);
    }
    UpdateFokFak(XPCheckBox1, XPCheckBox2);
    if (!keepInputs) {
        // A default of 0 or less means there is nothing to propose, and the volume in the box
        // stays.
        const int v = Mgr().GetDefaultVolume(contract);
        if (v > 0) XPEditVol->SetText(std::to_string(v));
    }
    UpdateSideLook();
}

void TClassicOrderPanel::ResetInputs() {
    ClearVolumeLabels(false);
    const bool was = building_;
    building_ = true;
    XPRadioButton1->SetChecked(true);
    XPRadioButton3->SetChecked(true);
    building_ = was;
    XPCheckBox1->SetChecked(false);
    XPCheckBox2->SetChecked(false);
    RefreshContractInfo(false);
    RefreshPriceAndVolume();
}

void TClassicOrderPanel::RefreshPriceAndVolume() {
    if (!Mgr().IsTradeReady()) return;
    // Only a price the panel proposed is renewed; a typed one has emptied autoPrice_ and is kept.
    if (XPPriceEdit1->Text() == autoPrice_) {
        ResetAutoPrice();
        XPUpDown1->SetPosition(0);
    }
    RefreshVolumes();
}

int TClassicOrderPanel::OnQuote(TradeHandle c, const REALDATA& real) {
    if (!SameHandle(c, contract)) return 1;
    if (XPPriceEdit1->Text() == autoPrice_) {
        ResetAutoPrice();
        XPUpDown1->SetPosition(0);
    }
    TOrderPanel::OnQuote(c, real);
    return 0;
}

int TClassicOrderPanel::OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply) {
    if (!reply) return 1;
    // A reply for another hedge flag belongs to a question asked before the combo was changed, and
    // showing its number would be wrong for the present choice. The known bit is set after the
    // base class has accepted the reply, and ShowVolumes then reads it.
    if (reply->HedgeFlag != GetHedge()) return 2;
    const int r = TOrderPanel::OnMaxOrderVolume(reply);
    if (r != 0) return r;
    SetStateBits(kCpMaxKnown);
    ShowVolumes();
    return 0;
}

int TClassicOrderPanel::OnPositionChanged(TradeHandle c, bool) {
    // The invalid handle means every contract.
    if (!CanTrade() || (c.market != 255 && !SameHandle(c, contract))) return 0;
    ClearStateBits(kCpCloseKnown);
    RefreshClosableVolumes(GetHedge());
    ShowVolumes();
    return 1;
}

// Working orders can tie up closable volume, so any order on the panel's own contract renews the
// closing line. The opening bits are left alone and no new query is sent.
int TClassicOrderPanel::OnOrderChanged(const CZorqOrderField& record) {
    if (!CanTrade() || !IsOwnContractCode(record.InstrumentID)) return 0;
    ClearStateBits(kCpCloseKnown);
    RefreshClosableVolumes(GetHedge());
    ShowVolumes();
    return 1;
}

// The contract is set up first, because RefreshContractInfo resets hedge flag, offset, price and
// volume and would wipe out values filled in earlier. Zero in an argument means that the value
// from this reset stays. RefreshVolumes comes last, so that it asks with the final hedge flag and
// price.
int TClassicOrderPanel::FillOrder(TradeHandle c, char offset, char direction, char hedge, double, double price,
                                  int volume) {
    TakeContract(c);
    ShowContractCode();
    RefreshContractInfo(false);
    if (offset) SetOffset(offset);
    if (direction) SetDirection(direction);
    if (hedge) SetHedge(hedge);
    if (price != 0) SetPrice(price);
    if (volume > 0) XPEditVol->SetText(std::to_string(volume));
    RefreshVolumes();
    return 0;
}

int TClassicOrderPanel::FocusInput() {
    if (!HandleAllocated() || !Visible() || !shown || !XPComboBox1->HandleAllocated()) return 0;
    const win::HWND focus = win::GetFocus();
    // When the focus is already somewhere inside the panel it stays there, so a user typing a
    // price or volume is not thrown back to the contract box.
    if (focus && (focus == Handle() || win::IsChild(Handle(), focus))) return 0;
    if (XPComboBox1->CanFocus()) XPComboBox1->SetFocus();
    return 0;
}

// ---- handlers ---------------------------------------------------------------------------------

void TClassicOrderPanel::XPButtonLockClick(vcl::TObject*) {
    if (IsContractLocked()) UnlockContract();
    else LockContract();
}

void TClassicOrderPanel::XPComboBox1DropDown(vcl::TObject*) { FillProductList(XPComboBox1); }

void TClassicOrderPanel::XPComboBox1Change(vcl::TObject*) {
    if (!building_) OnContractTextChange(XPComboBox1);
}

// Closable and openable volume both depend on the hedge flag, so both are determined again.
void TClassicOrderPanel::XPComboBox2Change(vcl::TObject*) { RefreshVolumes(); }

// Serves both side buttons. The price is proposed anew from the other side of the book, which also
// replaces a typed price.
void TClassicOrderPanel::XPRadioButton1Click(vcl::TObject*) {
    if (building_) return;
    UpdateSideLook();
    ResetAutoPrice();
    ShowVolumes();
}

// Serves the three offset buttons. The volume is overwritten with the default for the new offset,
// which is why the panel's own offset changes have to run with building_ set.
void TClassicOrderPanel::XPRadioButton3Click(vcl::TObject*) {
    if (building_) return;
    UpdateSideLook();
    FillDefaultVolume(XPEditVol, GetOffset(), GetDirection(), GetHedge());
}

void TClassicOrderPanel::XPButton2Click(vcl::TObject*) {
    // One send at a time (key repeats, hot keys, a click inside the confirmation's loop).
    if (sending_ || Busy()) return;
    if (!CanTrade()) return;
    OrderPanelMgr& m = Mgr();
    // What the box shows is what is sent.
    const TradeHandle c = contract;
    // The inputs are copied here because messages are still handled while the confirmation is
    // open, and a quote may change the price box in the meantime. Checks, confirmation text and
    // order all use these copies.
    const char direction = GetDirection(), offset = GetOffset(), hedge = GetHedge();
    const double price = GetPrice();
    const int volume = GetVolume();
    const int timeCondition = GetTimeCondition();
    // An automatic price of 0 means that side of the book is empty, not a market order.
    if (price == 0 && XPPriceEdit1->Text() == autoPrice_) {
        win::MessageBoxA(Handle(), "无可用价格，未下单。  ", "提示", win::MB_ICONWARNING);
        return;
    }
    const int code = m.CheckOrder(c, price, volume);
    if (code != 0) {
        m.ShowCheckError(Handle(), code);
        return;
    }
    // A closing order may not exceed the closable volume of its side: with 3 closable, a volume of
    // 5 is refused and not reduced. Opening orders skip this test.
    if (offset != '0' && GetCloseVolume(direction, '1') < volume) {
        win::MessageBoxA(Handle(), "平仓数量超过可平手数！", "警告", win::MB_ICONWARNING);
        return;
    }
    if (RefuseUncarriedVolume(volume, volume, price == 0)) return;
    // Both marks have to be set before the confirmation opens, since its message loop can deliver
    // another click or a request to close the panel.
    sending_ = true;
    BeginBusy();
    bool go = true;
    if (m.ReadAccountSetting("Config", "ExpressOrder", 0) == 0) {
        const CContractInfo* rec = m.GetTradeContract(c);
        const std::string codeText = rec ? std::string(rec->InstrumentID, strnlen(rec->InstrumentID, 32)) : "";
        char text[512];
        std::snprintf(text, sizeof text, "%s %s %s %d手 价格: %.3f\r\n\r\n%s, 确认吗？", codeText.c_str(),
                      OrderPanelMgr::GetDirectionWord(direction), OrderPanelMgr::GetOffsetWord(offset), volume, price,
                      OrderPanelMgr::GetHedgeWord(hedge));
        go = ConfirmBox("传统下单确认", "下单提示", text, 48, 0) == 1;
    }
    // Nothing goes when meanwhile the panel was asked to close, took another contract or the
    // session stopped being ready.
    if (go && !closeAfterBusyPending() && SameHandle(c, contract) && m.IsTradeReady())
        m.SendOrder(c, direction, offset, hedge, price, volume, timeCondition);
    else
        go = false;
    // sending_ is released before EndBusy, and a true result from EndBusy ends the handler without
    // the reset below. After a closing order was handed over, the reset puts the offset back to
    // opening while price and volume stay.
    sending_ = false;
    if (EndBusy()) return;
    if (go && offset != '0' && m.ReadAccountSetting("Script", "ResetToOpen", 1) != 0) RefreshContractInfo(true);
}

// Sends nothing itself: the inputs are handed over for a condition order. The price goes as text
// with the decimals of the box, and a price that is off the contract's tick is turned down first.
void TClassicOrderPanel::XPButton5Click(vcl::TObject*) {
    if (!CanTrade()) return;
    const double price = GetPrice();
    if (!IsPriceOnTick(price)) {
        win::MessageBoxA(Handle(), "价格不合规", "警告", win::MB_ICONWARNING);
        return;
    }
    Mgr().NewConditionOrder(contract, GetDirection(), GetOffset(), FormatPrice(price, XPPriceEdit1->Decimal()).c_str(),
                            GetVolume());
}

void TClassicOrderPanel::XPUpDown1ChangingEx(vcl::TObject*, bool& allow, short, vcl::TUpDownDirection dir) {
    allow = false;
    // StepPrice takes 1 for up and 2 for down; a result of 0 leaves the box as it is.
    const double p = StepPrice(GetPrice(), dir == vcl::updUp ? 1 : 2);
    if (p != 0) SetPrice(p);
}

// Only the sign of delta counts; the step is one lot. The result stays between 1 and 99999999: up
// from 99999999 gives 100000000 and is cut back, down from 1 stays at 1, and an empty box, read as
// 0, becomes 1 in either direction.
void TClassicOrderPanel::StepVolume(int delta) {
    long long v = GetVolume();
    if (delta > 0) {
        v += 1;
        if (v >= 100000000LL) v = 100000000LL - 1;
    } else if (v > 1) {
        v -= 1;
    }
    if (v < 1) v = 1;
    XPEditVol->SetText(std::to_string(v));
    if (XPEditVol->Focused()) XPEditVol->SetSelStart(static_cast<int>(XPEditVol->Text().size()));
}

void TClassicOrderPanel::XPUpDown2ChangingEx(vcl::TObject*, bool& allow, short, vcl::TUpDownDirection dir) {
    allow = false;
    StepVolume(dir == vcl::updUp ? 1 : -1);
}

void TClassicOrderPanel::XPEditVolClick(vcl::TObject*) { ShowVolumeLayer(XPEditVol, 0, false); }

// An edit makes the text the user's own, and the mark is emptied so that the next quote does not
// overwrite it.
void TClassicOrderPanel::XPPriceEdit1Change(vcl::TObject*) { autoPrice_.clear(); }

void TClassicOrderPanel::XPCheckBox1Click(vcl::TObject* sender) {
    zqctl::TXPCheckBox* other = sender == XPCheckBox1 ? XPCheckBox2 : XPCheckBox1;
    auto* self = dynamic_cast<zqctl::TXPCheckBox*>(sender);
    if (!self || !other->Checked()) return;
    // Changing the boxes can raise their click events again, so both handlers are taken off during
    // the swap and put back afterwards. Unchecking a box needs no action, provided the other one
    // is unchecked too.
    auto a = XPCheckBox1->OnClick, b = XPCheckBox2->OnClick;
    XPCheckBox1->OnClick = nullptr;
    XPCheckBox2->OnClick = nullptr;
    other->SetChecked(false);
    self->SetChecked(true);
    XPCheckBox1->OnClick = a;
    XPCheckBox2->OnClick = b;
}

// Turns the openable volume into an opening order for the present side, without sending it. The
// price argument 0 lets FillOrder propose the automatic price, so a typed price is lost. The hedge
// flag is read before the call and so survives the reset inside it.
void TClassicOrderPanel::Label4DblClick(vcl::TObject*) {
    const char d = GetDirection();
    const int n = GetMaxVolume(d);
    if (n > 0) FillOrder(contract, '0', d, GetHedge(), 0, 0, n);
}

void TClassicOrderPanel::Label5DblClick(vcl::TObject*) {
    const char d = GetDirection();
    const int n = GetCloseVolume(d, '1');
    if (n > 0) FillOrder(contract, '1', d, GetHedge(), 0, 0, n);
}

void TClassicOrderPanel::WndProc(vcl::TMessage& m) {
    const bool step = m.Msg == zqctl::UM_EDIT_STEP_UP || m.Msg == zqctl::UM_EDIT_STEP_DOWN;
    // The step messages carry the window handle of the edit that sent them. HandleAllocated is
    // asked first because reading Handle would create a missing window. Steps from other controls
    // go on to the base class.
    if (step && XPPriceEdit1->HandleAllocated() && m.WParam == reinterpret_cast<win::WPARAM>(XPPriceEdit1->Handle())) {
        const double p = StepPrice(GetPrice(), m.Msg == zqctl::UM_EDIT_STEP_UP ? 1 : 2);
        if (p != 0) SetPrice(p);
        m.Result = 0;
        return;
    }
    if (step && XPEditVol->HandleAllocated() && m.WParam == reinterpret_cast<win::WPARAM>(XPEditVol->Handle())) {
        StepVolume(m.Msg == zqctl::UM_EDIT_STEP_UP ? 1 : -1);
        m.Result = 0;
        return;
    }
    // WParam holds the volume picked in the layer. The message is still passed on to the base
    // class afterwards.
    if (m.Msg == opforms::UM_VOLUME_PICKED) XPEditVol->SetText(std::to_string(static_cast<int>(m.WParam)));
    TOrderPanel::WndProc(m);
}
