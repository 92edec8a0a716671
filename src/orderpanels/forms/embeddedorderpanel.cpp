/*
 * Rearranges the controls of TZorqOrderPanel into a small order strip with a buy and a sell
 * button, and adds buttons to close all positions and cancel all working orders of the contract.
 * The user does not choose an offset: BuySellButtonClick splits the volume by what is closable and
 * sends one order per part. Position and order events renew the closable and working volumes,
 * which feed the labels and the counts on the bulk buttons. RefreshWorking has to run before
 * UpdateBulkCaptions, which shows the cached working_. sending_ and bulk_ keep clicks from
 * starting a second run while a confirmation is open.
 */
#include "orderpanels/forms/embeddedorderpanel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/xpcheckbox.h"
#include "controls/xpcombobox.h"
#include "controls/xpeditex.h"
#include "controls/xplistbox.h"
#include "controls/xppriceeditex.h"
#include "controls/xpupdown.h"
#include "orderpanels/forms/panelmakers.h"
#include "public/utildata.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

constexpr uint32_t kEopMaxKnown = TZorqOrderPanel::kMaxKnownBit;
constexpr uint32_t kEopCloseKnown = TZorqOrderPanel::kCloseKnownBit;
constexpr uint32_t kEopMaxFailed = TZorqOrderPanel::kMaxFailedBit;

// Colour n of the scheme (1-based, as clrfont.ini numbers them).
vcl::TColor EopSchemeColor(int n) {
    // The table starts at 0 and the scheme at 1, so colour 69 is read from entry 68. A number
    // outside the table gives white.
    return n >= 1 && n <= kUserColorCount ? static_cast<vcl::TColor>(SystemColorTable[n - 1]) : vcl::clWhite;
}

const char* EopHedgeWord(char hedge) {
    return hedge == '1' ? "投机" : hedge == '2' ? "套利" : hedge == '3' ? "保值" : "";
}

}  // namespace

// Pads the caption so that the part after the word is five characters wide for counts up to 999
// and the word does not shift on the button. The blanks follow from the number of digits: 5 gives
// two, 42 gives one, 100 gives none; from 1000 on the result would be negative and is taken as
// none. Counts of 0 or less return early, since they have no usable logarithm.
std::string TEmbeddedOrderPanel::BulkCaption(const char* word, int count) {
    if (count <= 0) return std::string(word) + "     ";
    const int blanks = 2 - static_cast<int>(std::floor(std::log10(static_cast<double>(count))));
    return std::string(word) + "(" + std::to_string(count) + ")" + std::string(blanks > 0 ? blanks : 0, ' ');
}

TEmbeddedOrderPanel::TEmbeddedOrderPanel(vcl::TComponent* owner, win::HWND host)
    : TZorqOrderPanel(owner, 3), host_(host) {
    SetCaption("嵌入式下单板");
    // These inherited controls are hidden, not removed, because other code still works with them:
    // RefreshContractInfo, for one, fills and selects in the hidden hedge combo.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
             Label1, Label2, Label3, XPComboBox1, XPButtonLock, XPComboBox2, Panel2, XPCheckBox1, XPCheckBox2,
             XPButton5})
        c->SetVisible(false);
    // No mouse-down handler on this panel's labels.
    for (vcl::TLabel* l : {Label4, Label5, LabelBuyOpen, LabelSellOpen, LabelBuyClose, LabelSellClose})
        l->OnMouseDown = nullptr;
    XPEditVol->SetBounds(6, 6, 59, 20);
    XPEditVol->Font()->SetColor(0x00743E00);  // #003E74
    XPEditVol->OnClick = [this](vcl::TObject*) { ShowVolumeLayer(XPUpDownVol, 1, false); };
    XPUpDownVol->SetBounds(65, 6, 16, 20);
    XPEditPrice->SetBounds(90, 6, 124, 20);
    XPEditPrice->Font()->SetColor(0x00733B00);  // #003B73
    // Once the text no longer begins with a price word, it counts as a typed price. The type has
    // to be settled before the side prices are worked out again.
    XPEditPrice->OnChange = [this](vcl::TObject*) {
        if (!BeginsWithPriceWord(PriceText())) priceType_ = kTypedPriceType;
        UpdateSidePrices(nullptr);
    };
    XPUpDownPrice->SetBounds(214, 6, 16, 20);
    XPListBox1->SetBounds(90, 26, 124, 86);
    Label4->SetLeft(6);
    Label4->SetTop(37);
    Label5->SetLeft(6);
    Label5->SetTop(53);
    for (vcl::TLabel* l : {LabelBuyOpen, LabelSellOpen, LabelBuyClose, LabelSellClose}) l->SetAutoSize(false);
    LabelBuyOpen->SetBounds(22, 37, 67, 13);
    LabelSellOpen->SetBounds(22, 53, 67, 13);
    LabelBuyClose->SetBounds(89, 37, 88, 13);
    LabelSellClose->SetBounds(89, 53, 88, 13);
    XPCheckBoxAuto = new zqctl::TXPCheckBox(this);
    XPCheckBoxAuto->SetParent(this);
    XPCheckBoxAuto->SetBounds(187, 32, 50, 17);
    XPCheckBoxAuto->SetCaption("自动");
    // Checked and disabled: it shows that the offset is chosen automatically and cannot be
    // switched off.
    XPCheckBoxAuto->SetChecked(true);
    XPCheckBoxAuto->SetEnabled(false);
    XPButton4->SetBounds(184, 50, 20, 20);
    XPButton4->SetCaption("查");
    XPButton3->SetBounds(210, 50, 20, 20);
    XPButton3->SetCaption("复");
    struct Big {
        TOrderButton* b;
        const char* caption;
        int x, px;
        vcl::TColor face;
    };
    // The two large buttons differ just in these values. Font heights are passed as negative
    // numbers, which in VCL means the height of the characters without the leading.
    for (const Big& g : {Big{XPButtonBuy, "买", 92, 32, 0x000A0CDC}, Big{XPButtonSell, "卖", 167, 30, 0x002BAC31}}) {
        g.b->SetBounds(g.x, 79, 64, 47);
        g.b->SetCaption(g.caption);
        g.b->Font()->SetHeight(-g.px);
        g.b->Font()->SetColor(0x00E5E5E5);
        g.b->SetFaceColor(g.face);
        g.b->OnDrawCaption = nullptr;  // no price band on these
    }
    XPButtonAllClose = new TOrderButton(this);
    XPButtonAllClose->SetParent(this);
    XPButtonAllClose->SetBounds(7, 84, 67, 20);
    XPButtonAllClose->OnClick = [this](vcl::TObject*) { XPButtonAllCloseClick(); };
    XPButtonAllCancel = new TOrderButton(this);
    XPButtonAllCancel->SetParent(this);
    XPButtonAllCancel->SetBounds(7, 106, 67, 20);
    XPButtonAllCancel->OnClick = [this](vcl::TObject*) { XPButtonAllCancelClick(); };
    // Both bulk buttons have to exist by now, as their captions are written here.
    UpdateBulkCaptions();
    SelectHedge('1');
    ApplyDesignSize(241, 133);
    ApplyColors();
    LockContract();
}

// Gives one offset for the confirmation text: closing as soon as anything is closable for this
// direction, otherwise opening. The orders themselves get their offsets from the split in
// BuySellButtonClick.
char TEmbeddedOrderPanel::GetOffset(char direction) const {
    return GetCloseVolume(direction, '1') > 0 ? '1' : '0';
}

void TEmbeddedOrderPanel::RefreshWorking() { working_ = CanTrade() ? Mgr().WorkingVolume(contract, GetHedge()) : 0; }

// The closing count adds both directions: 3 lots closable by buying and 2 by selling show as 5.
void TEmbeddedOrderPanel::UpdateBulkCaptions() {
    const int n = GetCloseVolume('0', '1') + GetCloseVolume('1', '1');
    XPButtonAllClose->SetCaption(BulkCaption("全平", n));
    XPButtonAllCancel->SetCaption(BulkCaption("全撤", working_));
}

// The hedge flag is selected first because closable and working volumes are both counted for it.
// With keepInputs price and volume stay, but the hedge flag still returns to its default.
void TEmbeddedOrderPanel::RefreshContractInfo(bool keepInputs) {
    FillHedgeCombo(XPComboBox2);
    SelectHedgeItem(XPComboBox2, Mgr().GetDefaultHedge(contract));
    ClearStateBits(kEopCloseKnown);
    RefreshClosableVolumes(GetHedge());
    RefreshWorking();
    UpdateBulkCaptions();
    ApplyPriceDecimals();
    if (!keepInputs) {
        const int mode = Mgr().GetDefaultPriceMode();
        // A stored price mode outside the list of price words falls back to the first one.
        priceType_ = mode >= 0 && mode < kPanelPriceWordCount ? mode : 0;
        ShowPriceWord();
        UpdateSidePrices(nullptr);
        FillDefaultVolume(XPEditVol, '0', 0, GetHedge());
    }
}

void TEmbeddedOrderPanel::ResetInputs() {
    XPEditPrice->SetAssociateCtrl(XPListBox1);
    ClearVolumeLabels(false);
    RefreshContractInfo(false);
    RefreshPriceAndVolume();
}

// Despite the name it leaves the price text alone. The bits are cleared before the labels are
// drawn, and the query for the openable volume goes out last.
void TEmbeddedOrderPanel::RefreshPriceAndVolume() {
    if (!Mgr().IsTradeReady()) return;
    ClearStateBits(kEopMaxKnown | kEopMaxFailed | kEopCloseKnown);
    RefreshClosableVolumes(GetHedge());
    RefreshWorking();
    UpdateBulkCaptions();
    UpdateVolumeLabels();
    RequestMaxVolume('0');
}

int TEmbeddedOrderPanel::OnPositionChanged(TradeHandle c, bool) {
    // Market 255: every contract's positions changed.
    if (!CanTrade() || (c.market != 255 && !SameHandle(c, contract))) return 0;
    RefreshClosableVolumes(GetHedge());
    RefreshWorking();
    UpdateBulkCaptions();
    UpdateVolumeLabels();
    return 1;
}

int TEmbeddedOrderPanel::OnOrderChanged(const CZorqOrderField& record) {
    char code[33] = {};
    // At most 32 characters go into a zeroed buffer of 33, so the code is terminated even when it
    // fills its field.
    std::memcpy(code, record.InstrumentID, strnlen(record.InstrumentID, 32));
    const TradeHandle c = Mgr().FindTradeContract(code);
    if (c.market == 255) return 0;  // an order of a contract not traded here
    return OnPositionChanged(c, false);
}

// Offset, direction, hedge flag and reference price are ignored, as this panel derives the offset
// from the position. Price and volume are set after RefreshContractInfo, which would otherwise
// overwrite them with the defaults.
int TEmbeddedOrderPanel::FillOrder(TradeHandle c, char, char, char, double, double price, int volume) {
    contract = c;
    RefreshContractInfo(false);
    if (price != 0) SetPriceText(price);
    if (volume > 0) XPEditVol->SetText(std::to_string(volume));
    ClearStateBits(kEopMaxKnown | kEopMaxFailed | kEopCloseKnown);
    RefreshClosableVolumes(GetHedge());
    UpdateVolumeLabels();
    RequestMaxVolume('0');
    return 0;
}

int TEmbeddedOrderPanel::NotifyHost(int flag) {
    // The message is posted, so the call returns before the host handles it. The value is
    // inverted: a nonzero flag posts 0, and 0 posts 1. Without a host nothing happens.
    if (host_) win::PostMessageA(host_, UM_SHOW_EMBEDDED_PANEL, flag ? 0 : 1, 0);
    return 0;
}

int TEmbeddedOrderPanel::ApplyColors() {
    SetColor(EopSchemeColor(69));
    Label4->Font()->SetColor(EopSchemeColor(70));
    Label5->Font()->SetColor(EopSchemeColor(71));
    for (vcl::TLabel* l : {LabelBuyOpen, LabelSellOpen, LabelBuyClose, LabelSellClose})
        l->Font()->SetColor(EopSchemeColor(72));
    Invalidate();
    return 0;
}

// The base class paints first, so that the separating line on the bottom row of pixels ends up on
// top.
void TEmbeddedOrderPanel::Paint() {
    TZorqOrderPanel::Paint();
    vcl::TCanvas* cv = Canvas();
    if (!cv) return;
    cv->Pen()->SetColor(EopSchemeColor(14));
    cv->MoveTo(0, ClientHeight() - 1);
    cv->LineTo(ClientWidth(), ClientHeight() - 1);
}

void TEmbeddedOrderPanel::ClearVolumeLabels(bool openOnly) {
    LabelBuyOpen->SetCaption("");
    LabelSellOpen->SetCaption("");
    if (openOnly) return;
    LabelBuyClose->SetCaption("");
    LabelSellClose->SetCaption("");
}

// Copies just the volume into the box, even when it is 0; price and hedge flag stay untouched and
// no order is prepared.
void TEmbeddedOrderPanel::LabelDblClick(vcl::TLabel* l) {
    int v = 0;
    if (l == LabelBuyOpen) v = GetMaxVolume('0');
    else if (l == LabelSellOpen) v = GetMaxVolume('1');
    else if (l == LabelBuyClose) v = GetCloseVolume('0', '1');
    else if (l == LabelSellClose) v = GetCloseVolume('1', '1');
    else return;
    XPEditVol->SetText(std::to_string(v));
}

// Closes both directions by way of the ordinary buttons, so price rules, checks and confirmation
// apply to each. With 3 short and 2 long lots, the box gets 3 for a buy and then 2 for a sell.
// bulk_ spans both steps, since sending_ is released between them.
void TEmbeddedOrderPanel::XPButtonAllCloseClick() {
    if (!CanTrade() || sending_ || bulk_) return;
    bulk_ = true;
    const TradeHandle clicked = contract;
    const int shorts = GetCloseVolume('0', '1');
    if (shorts > 0) {
        XPEditVol->SetText(std::to_string(shorts));
        BuySellButtonClick(XPButtonBuy);
    }
    // The first side's box may have let the session end or the contract change.
    if (CanTrade() && Mgr().IsTradeReady() && SameHandle(contract, clicked)) {
        // The closable volume is determined again, as time has passed in the first step and the
        // long side may have changed.
        RefreshClosableVolumes(GetHedge());
        const int longs = GetCloseVolume('1', '1');
        if (longs > 0) {
            XPEditVol->SetText(std::to_string(longs));
            BuySellButtonClick(XPButtonSell);
        }
    }
    bulk_ = false;
}

void TEmbeddedOrderPanel::XPButtonAllCancelClick() {
    if (!CanTrade() || sending_ || bulk_) return;
    // Covers both sides of the contract, but only orders with the selected hedge flag. The count
    // is read again right after, so that the button shows the new state.
    Mgr().CancelContractOrders(contract, GetHedge());
    RefreshWorking();
    UpdateBulkCaptions();
}

void TEmbeddedOrderPanel::BuySellButtonClick(vcl::TObject* sender) {
    if ((sender != XPButtonBuy && sender != XPButtonSell) || !CanTrade() || sending_) return;
    OrderPanelMgr& m = Mgr();
    const char d = sender == XPButtonBuy ? '0' : '1';
    const int volume = GetVolume();
    const double price = GetSidePrice(d);
    const win::HWND owner = HandleAllocated() ? Handle() : nullptr;
    // Tested before CheckOrder, so that a price word without a usable quote gets its own message.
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
    const TradeHandle clicked = contract;
    const std::string code = FieldText(info->InstrumentID);
    const char hedge = GetHedge();
    const bool market = priceType_ == kMarketPriceType;
    // The split uses the closable volumes at the time of the click, and the same parts are sent
    // after the confirmation. closing records whether any nonempty part is not an opening one; it
    // decides about the reset at the end.
    const std::vector<SplitPart> parts = SplitAutoOrder(volume, GetCloseVolume(d, '1'), GetCloseVolume(d, '3'));
    bool closing = false;
    for (const SplitPart& p : parts) closing = closing || (p.offset != '0' && p.volume > 0);
    // Each part becomes an order of its own, so the largest part is passed along with the whole
    // volume.
    if (RefuseUncarriedVolume(volume, LargestPart(parts), market)) return;
    sending_ = true;
    if (m.ReadAccountSetting("Config", "ExpressOrder", 0) == 0) {
        // One offset word for the whole volume: "rb2505 卖出 平仓 3手 价格: 3499.000\r\n\r\n投机, 确认吗？"
        // (the split into close-today, close and open orders is the panel's own business).
        char text[256];
        const char* side = d == '0' ? "买入" : "卖出";
        const char* offsetWord = GetOffset(d) == '1' ? "平仓" : "开仓";
        if (market)
            std::snprintf(text, sizeof text, "%s %s %s %d手 价格: 市价\r\n\r\n%s, 确认吗？", code.c_str(), side, offsetWord,
                          volume, EopHedgeWord(hedge));
        else
            std::snprintf(text, sizeof text, "%s %s %s %d手 价格: %.3f\r\n\r\n%s, 确认吗？", code.c_str(), side,
                          offsetWord, volume, price, EopHedgeWord(hedge));
        BeginBusy();
        const int answer = ConfirmBox("嵌入式下单确认", "下单提示", text, win::MB_ICONEXCLAMATION, 0);
        const bool panelClosing = EndBusy();
        // While the box was open the panel may have been asked to close, been given another
        // contract or lost the ability to trade; in each case nothing is sent and sending_ is
        // released for the next click.
        if (answer != 1 || panelClosing || !SameHandle(contract, clicked) || !CanTrade()) {
            sending_ = false;
            return;
        }
        // The order is checked a second time, because the first result may be outdated after the
        // wait for an answer.
        if (const int again = m.CheckOrder(contract, price, volume)) {
            sending_ = false;
            m.ShowCheckError(owner, again);
            return;
        }
    }
    BeginBusy();
    // lastSent keeps the parts of the latest run only. Parts without volume are skipped, so they
    // neither become orders nor appear in that list.
    lastSent.clear();
    for (const SplitPart& p : parts) {
        if (p.volume <= 0) continue;
        m.SendOrder(contract, d, p.offset, hedge, price, p.volume, 0);
        lastSent.push_back(p);
    }
    sending_ = false;
    if (EndBusy()) return;
    // The local hedge flag was used for the orders, so this reset of the combo cannot affect them.
    if (closing && m.ReadAccountSetting("Script", "ResetToOpen", 1) != 0) RefreshContractInfo(true);
}
