/*
 * Builds a compact order form and turns its inputs into orders. Contract changes, quotes and price
 * edits lead to UpdateSidePrices, whose two results feed the button bands, the volume query and
 * the order that is sent. The state bits say which volume figures may be shown: a refresh clears
 * them, recomputes the closable volumes, redraws the labels and then asks for the open limit,
 * whose reply comes back through OnMaxOrderVolume. A click on a big button copies price, volume,
 * hedge and offset into locals, checks them, may ask for confirmation and then sends the parts.
 * Handlers can run while the confirmation is open, so the click is guarded by sending_ and
 * compares the contract again afterwards.
 */
#include "orderpanels/forms/zorqorderpanel.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "controls/makechild.h"
#include "controls/xpcheckbox.h"
#include "controls/xpcombobox.h"
#include "controls/xpeditex.h"
#include "controls/xplistbox.h"
#include "controls/xppriceeditex.h"
#include "controls/xpradiobutton.h"
#include "controls/xpupdown.h"
#include "orderpanels/forms/panelmakers.h"
#include "public/configure.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// The same values as kMaxKnownBit, kCloseKnownBit and kMaxFailedBit in the class, so both sets
// have to change together. The failed bit outranks the known bit: with both set, the open limits
// stay hidden.
constexpr uint32_t kZopMaxKnown = 2, kZopCloseKnown = 4, kZopMaxFailed = 0x20000;
// TColor and COLORREF keep blue in the high byte and red in the low one (0x00BBGGRR), so the hex
// digits read in reverse of the #RRGGBB notes.
constexpr vcl::TColor kZopRed = 0x000909BD;    // #BD0909
constexpr vcl::TColor kZopGreen = 0x00028A08;  // #088A02
constexpr vcl::TColor kZopGrey = 0x00656565;
constexpr win::COLORREF kZopDisabled = 0x0099A8AC;  // #ACA899
// Passed both when the automatic setting is written and when it is read back. The two calls must
// agree, or the stored choice is not found.
constexpr uint8_t kZopConsign = 11;

// The parent is also passed as owner, so the label is freed with it and the caller keeps no
// ownership. The negative font height asks for px pixels of character height instead of the full
// line cell.
vcl::TLabel* ZopLabel(vcl::TWinControl* parent, const char* text, int x, int y, vcl::TColor color = vcl::clWindowText,
                      int px = 12) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(text);
    l->Font()->SetColor(color);
    l->Font()->SetHeight(-px);
    return l;
}

}  // namespace

void RegisterZorqOrderPanel() {
    // The key 1 is the number GetKind returns for this class, so the two must stay equal.
    RegisterOrderPanelMaker(1, [](vcl::TComponent* owner, int placement) -> OrderPanel* {
        return new TZorqOrderPanel(owner, placement);
    });
}

// ---- the form ---------------------------------------------------------------------------------

TZorqOrderPanel::TZorqOrderPanel(vcl::TComponent* owner, int placement) : TOrderPanel(owner, placement) {
    SetCaption("疾风令下单板");
    Label1 = ZopLabel(this, "合约", 12, 12);
    XPComboBox1 = zqctl::MakeChild<zqctl::TXPComboBox>(this, 49, 9, 160, 20);
    XPComboBox1->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    XPComboBox1->Font()->SetColor(0x006D3C04);
    // The product list is filled when the box drops down, not during construction.
    XPComboBox1->OnDropDown = [this](vcl::TObject*) { FillProductList(XPComboBox1); };
    XPComboBox1->OnChange = [this](vcl::TObject*) { OnContractTextChange(XPComboBox1); };
    XPButtonLock = zqctl::MakeChild<zqctl::TXPButton>(this, 216, 9, 21, 21);
    XPButtonLock->SetImages(ImageListLocks);
    XPButtonLock->SetTabStop(false);
    // Needs XPButtonLock and its image list to be in place. Called from a constructor, it runs
    // this class's version even if a derived panel overrides it.
    OnContractUnlocked();
    XPButtonLock->OnClick = [this](vcl::TObject*) {
        if (IsContractLocked()) UnlockContract();
        else LockContract();
    };
    XPComboBox2 = zqctl::MakeChild<zqctl::TXPComboBox>(this, 244, 9, 78, 20);
    XPComboBox2->SetStyle(vcl::csDropDownList);
    // SelectHedge finds its entry by comparing these words, so a changed spelling here must be
    // repeated there. The order is free.
    for (const char* h : {"投机", "保值", "套利"}) XPComboBox2->Items()->Add(h);
    XPComboBox2->OnChange = [this](vcl::TObject*) {
        // Volumes depend on the hedge, so the old figures are invalidated first, then the closable
        // ones are recomputed, the labels redrawn and the open limit asked for again. A late reply
        // for the previous hedge is dropped in OnMaxOrderVolume.
        ClearStateBits(kZopMaxKnown | kZopMaxFailed | kZopCloseKnown);
        RecomputeClosable();
        UpdateVolumeLabels();
        RequestMaxVolume('0');
    };
    Panel2 = zqctl::MakeChild<vcl::TPanel>(this, 8, 51, 262, 17);
    Panel2->SetBevelOuter(vcl::bvNone);
    Panel2->SetColor(vcl::clWhite);
    const char* offsets[3] = {"开仓", "平仓", "平今"};
    const int lefts[3] = {8, 69, 129};
    // Addresses of the three member pointers, so one loop can create the buttons and store each in
    // its own field. The captions, positions and fields must stay in the same order.
    zqctl::TXPRadioButton** radios[3] = {&XPRadioButton3, &XPRadioButton4, &XPRadioButton5};
    for (int i = 0; i < 3; ++i) {
        auto* r = zqctl::MakeChild<zqctl::TXPRadioButton>(Panel2, lefts[i], 0, 56, 17);
        r->SetCaption(offsets[i]);
        r->Font()->SetHeight(-13);
        r->Font()->SetColor(kZopGrey);
        r->OnClick = [this](vcl::TObject*) { OffsetRadioClick(); };
        *radios[i] = r;
    }
    XPCheckBox3 = zqctl::MakeChild<zqctl::TXPCheckBox>(Panel2, 200, 0, 56, 17);
    XPCheckBox3->SetCaption("自动");
    XPCheckBox3->Font()->SetHeight(-13);
    XPCheckBox3->Font()->SetColor(kZopGrey);
    XPCheckBox3->OnClick = [this](vcl::TObject*) { XPCheckBox3Click(); };
    Label3 = ZopLabel(this, "数量", 12, 76);
    XPEditVol = zqctl::MakeChild<zqctl::TXPEditEx>(this, 49, 72, 69, 20);
    XPEditVol->SetText("1");
    XPEditVol->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    XPEditVol->Font()->SetHeight(-16);
    XPEditVol->SetNumberOnly(true);
    // Eight digits cap a typed volume at 99,999,999, which fits an int.
    XPEditVol->SetMaxLength(8);
    XPEditVol->OnClick = [this](vcl::TObject*) { ShowVolumeLayer(XPEditVol, 0, false); };
    XPUpDownVol = zqctl::MakeChild<zqctl::TXPUpDown>(this, 118, 72, 16, 20);
    // The control serves as a pair of buttons and not as a counter. Its position rests at 0
    // between -1 and 1, and the handler refuses each change, so neither arrow ever reaches an end
    // and goes dead.
    XPUpDownVol->SetMin(-1);
    XPUpDownVol->SetMax(1);
    XPUpDownVol->SetPosition(0);
    XPUpDownVol->OnChangingEx = [this](vcl::TObject*, bool& allow, short, vcl::TUpDownDirection d) {
        allow = false;
        if (d != vcl::updNone) StepVolumeBy(d == vcl::updUp, true);
    };
    Label2 = ZopLabel(this, "价格", 12, 102);
    XPEditPrice = zqctl::MakeChild<zqctl::TXPPriceEditEx>(this, 49, 98, 69, 20);
    XPEditPrice->SetText("0");
    XPEditPrice->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    XPEditPrice->Font()->SetHeight(-16);
    // Attached after the initial "0" is set, so that assignment does not run XPEditPriceChange,
    // which would mark the price as typed and use controls that are not built yet.
    XPEditPrice->OnChange = [this](vcl::TObject*) { XPEditPriceChange(); };
    XPEditPrice->OnClick = [this](vcl::TObject*) {
        // The list covers x from 49 and y from 118, which overlaps the left column of buttons (x
        // 11 to 60), and those are created later. Without raising it they could be drawn over its
        // edge.
        XPListBox1->BringToFront();
        XPListBox1->SetVisible(true);
    };
    XPUpDownPrice = zqctl::MakeChild<zqctl::TXPUpDown>(this, 118, 98, 16, 20);
    XPUpDownPrice->SetMin(-1);
    XPUpDownPrice->SetMax(1);
    XPUpDownPrice->SetPosition(0);
    XPUpDownPrice->OnChangingEx = [this](vcl::TObject*, bool& allow, short, vcl::TUpDownDirection d) {
        allow = false;
        if (d != vcl::updNone) StepPriceBy(d == vcl::updUp);
    };
    XPListBox1 = zqctl::MakeChild<zqctl::TXPListBox>(this, 49, 118, 69, 86);
    // The row number is used directly as priceType_, so rows have to follow the numbering of
    // PanelPriceWord.
    for (int i = 0; i < kPanelPriceWordCount; ++i) XPListBox1->Items()->Add(PanelPriceWord(i));
    XPListBox1->SetVisible(false);
    XPListBox1->OnClick = [this](vcl::TObject*) { XPListBox1Click(); };
    Label4 = ZopLabel(this, "买:", 144, 70, kZopRed, 13);
    Label5 = ZopLabel(this, "卖:", 144, 86, kZopGreen, 13);
    LabelBuyOpen = ZopLabel(this, "", 168, 70);
    LabelSellOpen = ZopLabel(this, "", 168, 86);
    LabelBuyClose = ZopLabel(this, "", 232, 70);
    LabelSellClose = ZopLabel(this, "", 232, 86);
    for (vcl::TLabel* l : {LabelBuyOpen, LabelSellOpen, LabelBuyClose, LabelSellClose})
        l->OnDblClick = [this, l](vcl::TObject*) { LabelDblClick(l); };
    XPCheckBox1 = zqctl::MakeChild<zqctl::TXPCheckBox>(this, 147, 102, 50, 17);
    XPCheckBox1->SetCaption("FOK");
    XPCheckBox1->SetVisible(false);
    XPCheckBox2 = zqctl::MakeChild<zqctl::TXPCheckBox>(this, 201, 102, 50, 17);
    XPCheckBox2->SetCaption("FAK");
    XPCheckBox2->SetVisible(false);
    // Ticking one box unticks the other, while both may be empty. Unticking can raise the other
    // box's own OnClick, and the flag makes that nested call return at once.
    auto exclusive = [this](zqctl::TXPCheckBox* self, zqctl::TXPCheckBox* other) {
        if (changingTimeBoxes_) return;
        changingTimeBoxes_ = true;
        if (self->Checked() && other->Checked()) other->SetChecked(false);
        changingTimeBoxes_ = false;
    };
    XPCheckBox1->OnClick = [this, exclusive](vcl::TObject*) { exclusive(XPCheckBox1, XPCheckBox2); };
    XPCheckBox2->OnClick = [this, exclusive](vcl::TObject*) { exclusive(XPCheckBox2, XPCheckBox1); };
    XPButton4 = zqctl::MakeChild<zqctl::TXPButton>(this, 11, 132, 49, 20);
    XPButton4->SetCaption("查可开");
    XPButton4->OnClick = [this](vcl::TObject*) { RefreshPriceAndVolume(); };
    XPButton3 = zqctl::MakeChild<zqctl::TXPButton>(this, 11, 154, 49, 20);
    XPButton3->SetCaption("复位");
    XPButton3->OnClick = [this](vcl::TObject*) { ResetInputs(); };
    XPButton5 = zqctl::MakeChild<zqctl::TXPButton>(this, 11, 176, 49, 20);
    XPButton5->SetCaption("条件");
    XPButton5->OnClick = [this](vcl::TObject*) { XPButton5Click(); };
    XPButton2 = zqctl::MakeChild<TOrderButton>(this, 148, 132, 82, 63);
    XPButton2->SetCaption("买入");
    XPButton6 = zqctl::MakeChild<TOrderButton>(this, 240, 132, 82, 63);
    XPButton6->SetCaption("卖出");
    for (TOrderButton* b : {XPButton2, XPButton6}) {
        b->Font()->SetName("宋体");
        b->Font()->SetHeight(-26);
        b->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
        b->Font()->SetColor(b == XPButton2 ? kZopRed : kZopGreen);
        b->SetTabStop(false);
        // Both buttons share one handler, which tells buy from sell by comparing the sender with
        // the two fields.
        b->OnClick = [this](vcl::TObject* s) { BuySellButtonClick(s); };
        b->OnDrawCaption = [this](vcl::TObject* s, win::HDC dc, win::RECT* r) { BuySellButtonDrawCaption(s, dc, r); };
    }
    // Passes presses on the labels and the offset strip to the form's own handler, so they act
    // like presses on the bare form. The coordinates stay relative to the control that was
    // pressed.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{Label1, Label2, Label3, Label4, Label5, Panel2,
                                                                  LabelBuyOpen, LabelSellOpen, LabelBuyClose,
                                                                  LabelSellClose})
        c->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState st, int x, int y) {
            FormMouseDown(s, b, st, x, y);
        };
    // Closes the price word list once the pointer moves over the bare form, so the list can be
    // left without choosing a word.
    OnMouseMove = [this](vcl::TObject*, vcl::TShiftState, int, int) {
        if (XPListBox1->Visible()) XPListBox1->SetVisible(false);
    };
    // Comes last because checking the button can run OffsetRadioClick, which uses the two big
    // buttons, the volume field and the hedge box.
    XPRadioButton3->SetChecked(true);
    ApplyDesignSize(330, 204);
}

// ---- small operations -------------------------------------------------------------------------

void TZorqOrderPanel::OnContractLocked() { ShowLockImage(XPButtonLock, 0); }

void TZorqOrderPanel::OnContractUnlocked() { ShowLockImage(XPButtonLock, 1); }

bool TZorqOrderPanel::IsAutoOffset() const { return XPCheckBox3->Checked(); }

// Returns '0' when just the buy button is enabled and '1' when just the sell button is. Both or
// neither enabled gives 0, meaning no single side. The Enabled flags are the sole storage of this
// choice.
char TZorqOrderPanel::GetAllowedDirection() const {
    const bool buy = XPButton2->Enabled(), sell = XPButton6->Enabled();
    return buy && !sell ? '0' : sell && !buy ? '1' : 0;
}

// '0' leaves buy alone enabled and '1' leaves sell alone enabled. Any other value, such as 0,
// enables both.
void TZorqOrderPanel::SetAllowedDirection(char d) {
    XPButton2->SetEnabled(d != '1');
    XPButton6->SetEnabled(d != '0');
}

char TZorqOrderPanel::GetHedge() const {
    return HedgeOfText(XPComboBox2->Text());
}

// Maps '1' to 投机, '2' to 套利 and '3' to 保值, and searches by text because the list order differs
// from the codes. An unknown code keeps the current selection.
void TZorqOrderPanel::SelectHedge(char hedge) {
    const char* word = hedge == '1' ? "投机" : hedge == '2' ? "套利" : hedge == '3' ? "保值" : nullptr;
    if (!word) return;
    for (int i = 0; i < XPComboBox2->Items()->Count(); ++i)
        if (XPComboBox2->Items()->Strings(i) == word) XPComboBox2->SetItemIndex(i);
}

// Codes are '0' open, '1' close and '3' close today. In automatic mode the answer depends on the
// closable volumes of the given direction; in manual mode the direction is ignored. A result of 0
// means no radio button is checked.
char TZorqOrderPanel::GetOffset(char direction) const {
    if (IsAutoOffset()) return AutoOffset(GetCloseVolume(direction, '1'), GetCloseVolume(direction, '3'));
    if (XPRadioButton3->Checked()) return '0';
    if (XPRadioButton4->Checked()) return '1';
    if (XPRadioButton5->Checked()) return '3';
    return 0;
}

// In automatic mode this clears all three buttons whatever the offset, since GetOffset does not
// consult them then. An offset other than '0', '1' or '3' clears them too.
void TZorqOrderPanel::SelectOffset(char offset) {
    XPRadioButton3->SetChecked(!IsAutoOffset() && offset == '0');
    XPRadioButton4->SetChecked(!IsAutoOffset() && offset == '1');
    XPRadioButton5->SetChecked(!IsAutoOffset() && offset == '3');
}

// A result of 0 stands for "no price", either because the side has none or because the direction
// is neither '0' nor '1'.
double TZorqOrderPanel::GetSidePrice(char d) const { return d == '0' ? buyPrice_ : d == '1' ? sellPrice_ : 0; }

std::string TZorqOrderPanel::PriceText() const { return XPEditPrice->Text(); }

void TZorqOrderPanel::RecomputeClosable() { RefreshClosableVolumes(GetHedge()); }

void TZorqOrderPanel::ShowNotice(const char* text, unsigned icon) {
    OrderPanelMgr& m = Mgr();
    if (m.box) m.box(text, "提示", icon);
    else win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, text, "提示", icon);
}

std::string TZorqOrderPanel::BandText(zqctl::TXPButton* b) const {
    const double price = b == XPButton2 ? buyPrice_ : b == XPButton6 ? sellPrice_ : 0;
    if (price == 0) return std::string();
    std::string text = FormatPrice(price, GetPriceDecimals());
    // Cuts leading blanks so the centred text is not pushed to the right. If the text held nothing
    // but blanks, the search gives npos and the whole string is erased.
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

void TZorqOrderPanel::RepaintBigButtons() {
    XPButton2->Invalidate();
    XPButton6->Invalidate();
}

// A null argument means the stored quote of the contract is used. OnQuote passes the fresh one
// instead.
void TZorqOrderPanel::UpdateSidePrices(const REALDATA* real) {
    const bool had = buyPrice_ != 0 || sellPrice_ != 0;
    // Both sides are zeroed before the lookups, so leaving early never keeps a price from an
    // earlier contract or quote.
    buyPrice_ = sellPrice_ = 0;
    OrderPanelMgr& m = Mgr();
    const IDS* ids = CanTrade() ? m.GetNameRecord(contract) : nullptr;
    if (!real && ids) real = m.GetRealtimeRecord(contract);
    if (!ids || !real) {
        // Without prices, a repaint is needed just once, to wipe the values that were on the
        // buttons before.
        if (had) RepaintBigButtons();
        return;
    }
    // atof yields 0 for text that does not start with a number, so an empty field counts as a
    // typed price of 0.
    const double typed = std::atof(PriceText().c_str());
    const SidePrices p = ComputeSidePrices(priceType_, *real, ids->priceScale, m.GetPriceTick(contract), typed);
    buyPrice_ = p.buy;
    sellPrice_ = p.sell;
    RepaintBigButtons();
}

// Writes a number into the field in the field's own decimals. The text change leads to
// XPEditPriceChange, which marks the price as typed and recomputes both sides.
void TZorqOrderPanel::SetPriceText(double price) {
    XPEditPrice->SetText(FormatPrice(price, XPEditPrice->Decimal()));
    XPEditPrice->AcceptText();
    if (XPEditPrice->Focused() && XPEditPrice->HandleAllocated())
        win::SendMessageA(XPEditPrice->Handle(), win::EM_SETSEL, 0x7FFF, 0x7FFF);
}

int TZorqOrderPanel::GetVolume() const { return PanelVolumeFromText(XPEditVol->Text()); }

// Gives 0 for neither box, 1 for FOK, 2 for FAK and 3 for both. The boxes' click handlers untick
// each other, so 3 does not come from ordinary clicking.
int TZorqOrderPanel::GetTimeCondition() const {
    const bool fok = XPCheckBox1->Checked(), fak = XPCheckBox2->Checked();
    return fak ? (fok ? 3 : 2) : (fok ? 1 : 0);
}

void TZorqOrderPanel::UpdateVolumeLabels() {
    char buf[64];
    const uint32_t bits = GetStateBits();
    // One known bit covers both directions, so the two open limits appear and vanish together.
    if ((bits & kZopMaxKnown) && !(bits & kZopMaxFailed)) {
        std::snprintf(buf, sizeof buf, "可开<=%d", GetMaxVolume('0'));
        LabelBuyOpen->SetCaption(buf);
        std::snprintf(buf, sizeof buf, "可开<=%d", GetMaxVolume('1'));
        LabelSellOpen->SetCaption(buf);
    } else {
        LabelBuyOpen->SetCaption("");
        LabelSellOpen->SetCaption("");
    }
    if (bits & kZopCloseKnown) {
        // Where close-today is separate, both figures are shown: a closable volume of 5 with 2 for
        // today reads "可平/今 5/2". Otherwise the single closable figure is enough.
        if (Mgr().HasCloseToday(contract)) {
            std::snprintf(buf, sizeof buf, "可平/今 %d/%d", GetCloseVolume('0', '1'), GetCloseVolume('0', '3'));
            LabelBuyClose->SetCaption(buf);
            std::snprintf(buf, sizeof buf, "可平/今 %d/%d", GetCloseVolume('1', '1'), GetCloseVolume('1', '3'));
            LabelSellClose->SetCaption(buf);
        } else {
            std::snprintf(buf, sizeof buf, "可平 %d", GetCloseVolume('0', '1'));
            LabelBuyClose->SetCaption(buf);
            std::snprintf(buf, sizeof buf, "可平 %d", GetCloseVolume('1', '1'));
            LabelSellClose->SetCaption(buf);
        }
    } else {
        LabelBuyClose->SetCaption("");
        LabelSellClose->SetCaption("");
    }
}

// Blanks the text and leaves the state bits alone, so the next UpdateVolumeLabels can bring the
// figures back.
void TZorqOrderPanel::ClearVolumeLabels(bool openOnly) {
    LabelBuyOpen->SetCaption("");
    LabelSellOpen->SetCaption("");
    if (openOnly) return;
    LabelBuyClose->SetCaption("");
    LabelSellClose->SetCaption("");
}

// Starts a query for the open limit. On success nothing is shown yet; OnMaxOrderVolume sets the
// known bit when the reply arrives.
void TZorqOrderPanel::RequestMaxVolume(char direction) {
    if (!CanTrade()) {
        ClearStateBits(kZopMaxKnown | kZopMaxFailed);
        return;
    }
    const double price = GetSidePrice(direction);
    // The query needs a price unless the order is a market one. With none yet, the request is
    // marked for later instead of being sent with 0.
    if (price == 0 && priceType_ != kMarketPriceType) {
        MarkDeferredRefresh();
        return;
    }
    if (!QueryMaxVolume(direction, GetHedge(), price)) {
        // The query could not be started, so the failed bit hides the open limits.
        SetStateBits(kZopMaxFailed);
        UpdateVolumeLabels();
    }
}

void TZorqOrderPanel::ShowContractCode() {
    const CContractInfo* c = CanTrade() ? Mgr().GetTradeContract(contract) : nullptr;
    XPComboBox1->SetText(c ? FieldText(c->InstrumentID) : std::string());
}

void TZorqOrderPanel::ShowPriceWord() { XPEditPrice->SetText(PanelPriceWord(priceType_)); }

void TZorqOrderPanel::ApplyPriceDecimals() { XPEditPrice->SetDecimal(GetPriceDecimals()); }

// Marks the chosen offset in bold, enables both sides again and refills the default volume. Since
// this undoes a one-sided restriction, code that sets a direction or a volume must do so after
// selecting an offset, as FillOrder does.
void TZorqOrderPanel::OffsetRadioClick() {
    for (zqctl::TXPRadioButton* r : {XPRadioButton3, XPRadioButton4, XPRadioButton5})
        r->Font()->SetStyle(r->Checked() ? vcl::TFontStyles{vcl::fsBold} : vcl::TFontStyles{});
    SetAllowedDirection(0);
    FillDefaultVolume(XPEditVol, GetOffset(0), GetAllowedDirection(), GetHedge());
}

// Automatic mode clears and disables the manual buttons. Leaving it enables them and falls back to
// 开仓, so that GetOffset has a checked button to report.
void TZorqOrderPanel::ApplyAutoOffset() {
    const bool automatic = IsAutoOffset();
    for (zqctl::TXPRadioButton* r : {XPRadioButton3, XPRadioButton4, XPRadioButton5}) {
        if (automatic) r->SetChecked(false);
        r->SetEnabled(!automatic);
    }
    if (!automatic) XPRadioButton3->SetChecked(true);
}

void TZorqOrderPanel::XPCheckBox3Click() {
    ApplyAutoOffset();
    // Stored as 1 or 0, because RefreshContractInfo sets the box from this value each time. A
    // choice not saved here would be lost at the next contract change.
    ConfigureMgr::GetInstance()->WriteInt(kZopConsign, "UI", "ZorqOrderPanelAuto", IsAutoOffset() ? 1 : 0);
}

// ---- contract information ---------------------------------------------------------------------

void TZorqOrderPanel::RefreshContractInfo(bool keepInputs) {
    // The list is filled before an item is selected, and the hedge is settled before the closable
    // volumes, which are computed for it.
    FillHedgeCombo(XPComboBox2);
    SelectHedgeItem(XPComboBox2, Mgr().GetDefaultHedge(contract));
    ClearStateBits(kZopCloseKnown);
    RefreshClosableVolumes(GetHedge());
    XPCheckBox3->SetChecked(ConfigureMgr::GetInstance()->GetInt(kZopConsign, "UI", "ZorqOrderPanelAuto", 0) != 0);
    // Called explicitly, because setting the box to the state it already has need not raise its
    // click handler.
    ApplyAutoOffset();
    if (CanTrade() && !IsAutoOffset()) {
        // The 平今 button is offered just for contracts that distinguish today's position; for
        // others it is hidden and disabled.
        if (Mgr().HasCloseToday(contract)) {
            XPRadioButton5->SetEnabled(true);
            XPRadioButton5->SetVisible(true);
        } else {
            if (XPRadioButton5->Checked()) XPRadioButton4->SetChecked(true);
            XPRadioButton5->SetEnabled(false);
            XPRadioButton5->SetVisible(false);
        }
    }
    // Manual mode returns to 开仓 even when keepInputs is true. BuySellButtonClick relies on this to
    // reset the offset after a closing order while price and volume stay.
    if (!IsAutoOffset()) XPRadioButton3->SetChecked(true);
    ApplyPriceDecimals();
    if (!keepInputs) {
        const int mode = Mgr().GetDefaultPriceMode();
        // A configured mode outside the word list, such as -1, becomes 0, so priceType_ stays a
        // valid row for ShowPriceWord.
        priceType_ = mode >= 0 && mode < kPanelPriceWordCount ? mode : 0;
        ShowPriceWord();
        UpdateSidePrices(nullptr);
        FillDefaultVolume(XPEditVol, GetOffset(0), GetAllowedDirection(), GetHedge());
    }
    UpdateFokFak(XPCheckBox1, XPCheckBox2);
    SetAllowedDirection(0);
}

void TZorqOrderPanel::ResetInputs() {
    XPEditPrice->SetAssociateCtrl(XPListBox1);
    ClearVolumeLabels(false);
    if (!IsAutoOffset()) XPRadioButton3->SetChecked(true);
    XPCheckBox1->SetChecked(false);
    XPCheckBox2->SetChecked(false);
    // Hedge, price type and side prices are put back first, because the volume query that follows
    // is built from them.
    RefreshContractInfo(false);
    RefreshPriceAndVolume();
}

// The full refresh: closable figures are redone locally and the open limit is queried again.
// Nothing is cleared when trading is not ready, so the labels keep what they show.
void TZorqOrderPanel::RefreshPriceAndVolume() {
    if (!Mgr().IsTradeReady()) return;
    ClearStateBits(kZopMaxKnown | kZopMaxFailed | kZopCloseKnown);
    RecomputeClosable();
    UpdateVolumeLabels();
    RequestMaxVolume('0');
}

// For a market price, lowers the limit to the contract's own figure and never raises it: a limit
// of 500 with a figure of 100 becomes 100, while a limit of 50 stays. A figure of 0 or less sets
// no cap.
void TZorqOrderPanel::ApplyMaxVolume(const CZorqMaxOrderVolumeField& reply) {
    if (priceType_ != kMarketPriceType) return;
    const CContractInfo* c = Mgr().GetTradeContract(contract);
    if (!c || c->Ints112[1] <= 0) return;
    const int now = GetMaxVolume(reply.Direction);
    if (c->Ints112[1] < now) SetMaxVolume(reply.Direction, c->Ints112[1]);
}

// Returns 0 when the panel keeps its contract, 1 when it switched and 2 when it switched and went
// on to request the open limit.
int TZorqOrderPanel::FollowContract(TradeHandle c, bool mayQuery) {
    // A lock holds the panel just while it has a tradable contract; a locked panel without one
    // still accepts the new contract.
    if (IsContractLocked() && CanTrade()) return 0;
    if (!IsContractLocked() && SameHandle(c, contract) && CanTrade()) return 0;
    if (!AcceptContract(c)) return 0;
    contract = c;
    ShowContractCode();
    RefreshContractInfo(false);
    ClearStateBits(kZopMaxKnown | kZopMaxFailed);
    UpdateVolumeLabels();
    if (mayQuery && CanTrade()) {
        RequestMaxVolume('0');
        return 2;
    }
    return 1;
}

// Takes over the contract and then announces it, passing this panel as the source. FollowContract
// makes no such announcement, so following a contract does not set off another broadcast.
void TZorqOrderPanel::SetContract(TradeHandle c) {
    if (!AcceptContract(c)) return;
    contract = c;
    RefreshContractInfo(false);
    ClearStateBits(kZopMaxKnown | kZopMaxFailed | kZopCloseKnown);
    RecomputeClosable();
    UpdateVolumeLabels();
    RequestMaxVolume('0');
    if (CanTrade()) Mgr().BroadcastContract(contract, this);
}

int TZorqOrderPanel::OnQuote(TradeHandle c, const REALDATA& real) {
    if (!SameHandle(c, contract)) return 1;
    // Side prices are updated before the base handler runs, so a price it reads through
    // GetOrderPrice already reflects this quote.
    UpdateSidePrices(&real);
    return TOrderPanel::OnQuote(c, real);
}

int TZorqOrderPanel::OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply) {
    // The hedge may have been switched while the query was out. Such a reply is refused before the
    // base class sees it, so it cannot pass as the limit of the current hedge.
    if (reply && reply->HedgeFlag != GetHedge()) return 2;
    const int r = TOrderPanel::OnMaxOrderVolume(reply);
    // A nonzero result means the base class did not take the reply as this panel's limit, so the
    // known bit stays as it was.
    if (r != 0) return r;
    SetStateBits(kZopMaxKnown);
    UpdateVolumeLabels();
    return 0;
}

int TZorqOrderPanel::OnPositionChanged(TradeHandle c, bool) {
    // A market value of 255 acts as a wildcard and refreshes the panel whatever its contract is.
    if (!CanTrade() || (c.market != 255 && !SameHandle(c, contract))) return 0;
    ClearStateBits(kZopCloseKnown);
    RecomputeClosable();
    UpdateVolumeLabels();
    return 1;
}

int TZorqOrderPanel::OnOrderChanged(const CZorqOrderField& record) {
    char code[33] = {};
    // The field may fill its whole width without a terminator. Copying at most 32 characters into
    // a zeroed buffer of 33 keeps one zero at the end.
    std::memcpy(code, record.InstrumentID, strnlen(record.InstrumentID, 32));
    if (!CanTrade() || !SameHandle(Mgr().FindTradeContract(code), contract)) return 0;
    ClearStateBits(kZopCloseKnown);
    RefreshClosableVolumes(GetHedge());
    SetAllowedDirection(0);
    UpdateVolumeLabels();
    return 1;
}

// Loads an order into the form without sending it. A zero offset, direction, hedge, price or
// volume keeps the default that RefreshContractInfo has just set.
int TZorqOrderPanel::FillOrder(TradeHandle c, char offset, char direction, char hedge, double, double price,
                               int volume) {
    TOrderPanel::FillOrder(c, offset, direction, hedge, 0, price, volume);
    contract = c;
    ShowContractCode();
    // Resets the inputs, so it has to come before the given values are written, or it would
    // overwrite them.
    RefreshContractInfo(false);
    // The offset goes first: checking a radio button can run OffsetRadioClick, which enables both
    // sides and refills the volume. Direction and volume set earlier would be lost.
    if (offset != 0) SelectOffset(offset);
    if (direction != 0) SetAllowedDirection(direction);
    if (hedge != 0) SelectHedge(hedge);
    if (price != 0) SetPriceText(price);
    if (volume > 0) XPEditVol->SetText(std::to_string(volume));
    ClearStateBits(kZopMaxKnown | kZopMaxFailed | kZopCloseKnown);
    RefreshClosableVolumes(GetHedge());
    UpdateVolumeLabels();
    // Asked last, since the query uses the hedge and the side price filled in above.
    RequestMaxVolume('0');
    return 0;
}

int TZorqOrderPanel::FocusInput() {
    if (HandleAllocated()) {
        const win::HWND f = win::GetFocus();
        // Focus already inside the panel is left where it is, so a user typing in another field is
        // not interrupted.
        if (f && (f == Handle() || win::IsChild(Handle(), f))) return 0;
    }
    // SetFocus raises an exception on a control that cannot take the focus, hence the tests
    // beforehand.
    if (Visible() && shown && XPComboBox1->Visible() && XPComboBox1->Enabled() && XPComboBox1->CanFocus())
        XPComboBox1->SetFocus();
    return 0;
}

// ---- the price field and the steps ------------------------------------------------------------

void TZorqOrderPanel::XPEditPriceChange() {
    const std::string t = PriceText();
    // Text that does not begin with a price word counts as a typed number. A word changes just the
    // font height here; its type was set by the code that wrote the word.
    if (!BeginsWithPriceWord(t)) {
        priceType_ = kTypedPriceType;
        XPEditPrice->Font()->SetHeight(-16);
    } else {
        XPEditPrice->Font()->SetHeight(-13);
    }
    UpdateSidePrices(nullptr);
}

void TZorqOrderPanel::XPListBox1Click() {
    const int i = XPListBox1->ItemIndex();
    if (i >= 0 && i < kPanelPriceWordCount) {
        // The type is set before the word is shown, because ShowPriceWord reads it and the
        // resulting change event recomputes the prices with it.
        priceType_ = i;
        ShowPriceWord();
    }
    XPListBox1->SetVisible(false);
}

void TZorqOrderPanel::StepPriceBy(bool up) {
    if (!CanTrade()) return;
    // The step starts from a price derived from the current type and sides, so it also works while
    // a word is shown. SetPriceText then turns the result into a typed price. A result of 0 leaves
    // the field untouched.
    const SidePrices sides{buyPrice_, sellPrice_};
    const double start = StepStartPrice(priceType_, sides, std::atof(PriceText().c_str()), up);
    const double p = StepPrice(start, up ? 1 : 2);
    if (p != 0) SetPriceText(p);
}

void TZorqOrderPanel::StepVolumeBy(bool up, bool arrows) {
    const std::string t = XPEditVol->Text();
    int v;
    if (arrows) {
        char* end = nullptr;
        const long n = std::strtol(t.c_str(), &end, 10);
        // The whole text must be a number: "12" passes, while "12a" or an empty field leaves the
        // volume alone.
        if (t.empty() || (end && *end)) return;  // the arrows need a number
        v = StepVolumeArrow(static_cast<int>(n), up);
    } else {
        v = StepVolumeKey(t, up);
    }
    XPEditVol->SetText(std::to_string(v));
    if (XPEditVol->Focused() && XPEditVol->HandleAllocated())
        win::SendMessageA(XPEditVol->Handle(), win::EM_SETSEL, 0x7FFF, 0x7FFF);
}

void TZorqOrderPanel::WndProc(vcl::TMessage& m) {
    if (m.Msg == zqctl::UM_EDIT_STEP_UP || m.Msg == zqctl::UM_EDIT_STEP_DOWN) {
        const bool up = m.Msg == zqctl::UM_EDIT_STEP_UP;
        // The step message carries the window handle of the edit that sent it. HandleAllocated is
        // tested first because Handle() would create a missing window.
        const win::HWND from = reinterpret_cast<win::HWND>(m.WParam);
        if (XPEditPrice->HandleAllocated() && from == XPEditPrice->Handle()) StepPriceBy(up);
        else if (XPEditVol->HandleAllocated() && from == XPEditVol->Handle()) StepVolumeBy(up, false);
    } else if (m.Msg == opforms::UM_VOLUME_PICKED) {
        XPEditVol->SetText(std::to_string(static_cast<int>(m.WParam)));
    }
    TOrderPanel::WndProc(m);
}

// ---- labels, condition order ------------------------------------------------------------------

void TZorqOrderPanel::LabelDblClick(vcl::TLabel* l) {
    // Starts as buy and open, and each branch changes what differs. Double-clicking the sell-close
    // label with 5 closable gives offset '1', direction '1' and volume 5.
    char offset = '0', direction = '0';
    int volume = 0;
    if (l == LabelBuyOpen) volume = GetMaxVolume('0');
    else if (l == LabelSellOpen) direction = '1', volume = GetMaxVolume('1');
    else if (l == LabelBuyClose) offset = '1', volume = GetCloseVolume('0', '1');
    else if (l == LabelSellClose) offset = '1', direction = '1', volume = GetCloseVolume('1', '1');
    if (volume <= 0) return;
    // The price of 0 makes FillOrder keep the default price word, so the form is filled but no
    // order goes out.
    FillOrder(contract, offset, direction, GetHedge(), 0, 0, volume);
}

void TZorqOrderPanel::XPButton5Click() {
    if (!CanTrade()) return;
    const char d = GetAllowedDirection();
    // The side tested is the one enabled button. With both enabled d is 0, and so is the price
    // that is tested.
    if (!IsPriceOnTick(GetSidePrice(d))) {
        win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, "价格不合规", "警告", win::MB_ICONWARNING);
        return;
    }
    // The price goes over as the text of the field, so a price word is passed on as a word.
    Mgr().NewConditionOrder(contract, d, GetOffset(d), PriceText().c_str(), GetVolume());
}

// ---- one click --------------------------------------------------------------------------------

void TZorqOrderPanel::BuySellButtonClick(vcl::TObject* sender) {
    if ((sender != XPButton2 && sender != XPButton6) || !CanTrade() || sending_) return;
    OrderPanelMgr& m = Mgr();
    const char d = sender == XPButton2 ? '0' : '1';
    const int volume = GetVolume();
    const double price = GetSidePrice(d);
    const win::HWND owner = HandleAllocated() ? Handle() : nullptr;
    // No price on that side (or a typed price of 0): nothing goes, not even a market order.
    if (RefusesForNoPrice(priceType_, price)) {
        ShowNotice(kNoPriceText, win::MB_ICONWARNING);
        return;
    }
    if (const int code = m.CheckOrder(contract, price, volume)) {
        m.ShowCheckError(owner, code);
        return;
    }
    const CContractInfo* info = m.GetTradeContract(contract);
    if (!info) return;
    // These values are copied before the confirmation, during which quotes and other events can
    // still change the panel's fields.
    const TradeHandle clicked = contract;
    const std::string code = FieldText(info->InstrumentID);
    const char hedge = GetHedge();
    const int time = GetTimeCondition();
    const bool automatic = IsAutoOffset();
    // The parts are fixed at the click: what is confirmed is what goes out.
    std::vector<SplitPart> parts;
    char offset = GetOffset(d);
    // Automatic mode splits the volume against what this direction can close; manual mode sends
    // one part with the whole volume.
    if (automatic) parts = SplitAutoOrder(volume, GetCloseVolume(d, '1'), GetCloseVolume(d, '3'));
    else parts.push_back({offset, volume});
    const bool market = priceType_ == kMarketPriceType;
    // Each part goes out as an order of its own, so the largest part is passed along with the
    // total.
    if (RefuseUncarriedVolume(volume, LargestPart(parts), market)) return;
    // Set before the box opens, so a second click in the meantime is ignored. Each return from
    // here on has to clear it first.
    sending_ = true;
    if (m.ReadAccountSetting("Config", "ExpressOrder", 0) == 0) {
        // The automatic mode names one offset for the whole volume: 开仓, or 平仓 for any close.
        const char shown = automatic && offset != '0' ? '1' : offset;
        const std::string text = OrderConfirmText(code, d, shown, volume, market, price, hedge);
        BeginBusy();
        const int answer = ConfirmBox("疾风令下单确认", "下单提示", text, win::MB_ICONEXCLAMATION, 0);
        // EndBusy is called before the answer is tested, so it pairs with BeginBusy on refusal
        // too. A true result means the panel is closing.
        const bool closing = EndBusy();
        // Refused, the panel closing, another contract or a session no longer ready while the
        // box was open: nothing is sent.
        if (answer != 1 || closing || !SameHandle(contract, clicked)) {
            sending_ = false;
            return;
        }
        // The checks run again because the state they rest on may have changed while the box was
        // open. Price and volume are still those of the click.
        if (const int again = m.CheckOrder(contract, price, volume)) {
            sending_ = false;
            m.ShowCheckError(owner, again);
            return;
        }
    }
    BeginBusy();
    lastSent.clear();
    for (const SplitPart& p : parts) {
        // A split can leave a part empty, and an empty part must not become an order.
        if (p.volume <= 0) continue;
        m.SendOrder(contract, d, p.offset, hedge, price, p.volume, time);
        lastSent.push_back(p);
    }
    // Cleared before EndBusy, because a true result there makes the method return without touching
    // the panel again.
    sending_ = false;
    if (EndBusy()) return;
    // After a closing order the offset goes back to 开仓, unless the setting is 0. Passing true
    // keeps the price and volume for the next order.
    if (offset != '0' && m.ReadAccountSetting("Script", "ResetToOpen", 1) != 0) RefreshContractInfo(true);
}

// ---- the big buttons' captions ----------------------------------------------------------------

void TZorqOrderPanel::BuySellButtonDrawCaption(vcl::TObject* sender, win::HDC dc, win::RECT* rect) {
    auto* b = dynamic_cast<zqctl::TXPButton*>(sender);
    if (!b || !rect) return;
    // The old mode and text colour are kept and put back at the end, since the device context
    // belongs to the caller.
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    const win::COLORREF color = b->Enabled() ? vcl::ColorToRGB(b->Font()->Color()) : kZopDisabled;
    const win::COLORREF oldColor = win::SetTextColor(dc, color);
    // The price band takes the top 5/14 of the button. For a height of 63 from top 0 that is 315 /
    // 14 = 22, which puts the line at 24 and the caption at 29.
    const int band = rect->top + (rect->bottom - rect->top) * 5 / 14;
    const std::string text = BandText(b);
    if (!text.empty()) {
        win::HFONT f = win::CreateFontA(-16, 0, 0, 0, win::FW_BOLD, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0,
                                        win::FF_SWISS, "宋体");
        win::HGDIOBJ old = win::SelectObject(dc, f);
        win::RECT r{rect->left, rect->top, rect->right, band};
        win::DrawTextA(dc, text.c_str(), -1, &r,
                       win::DT_CENTER | win::DT_BOTTOM | win::DT_SINGLELINE | win::DT_END_ELLIPSIS);
        // The font is taken out of the context before it is deleted, because GDI objects must not
        // be deleted while selected.
        win::SelectObject(dc, old);
        win::DeleteObject(f);
    }
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, kZopDisabled);
    win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
    win::MoveToEx(dc, rect->left + 2, band + 2, nullptr);
    win::LineTo(dc, rect->right - 2, band + 2);
    win::SelectObject(dc, oldPen);
    win::DeleteObject(pen);
    // This font belongs to the button and is not deleted here. A null answer means the system
    // font, and the context then keeps its current one.
    win::HFONT own = reinterpret_cast<win::HFONT>(win::SendMessageA(b->Handle(), win::WM_GETFONT, 0, 0));
    win::HGDIOBJ oldFont = own ? win::SelectObject(dc, own) : nullptr;
    const std::string caption = b->Caption();
    win::SIZE size{};
    win::GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    // Centres the caption by its measured width: 82 pixels of room and a text of 52 leave (82 -
    // 52) / 2 = 15 on the left.
    win::TextOutA(dc, rect->left + (rect->right - rect->left - size.cx) / 2, band + 7, caption.c_str(),
                  static_cast<int>(caption.size()));
    if (oldFont) win::SelectObject(dc, oldFont);
    win::SetTextColor(dc, oldColor);
    win::SetBkMode(dc, oldMode);
}
