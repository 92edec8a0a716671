/*
 * Arranges the base panel's controls into a buy, a sell and a close key and sends their orders.
 * The closable volumes of the two sides give the position state, which drives the captions, the
 * close label and the direction of the close key. FillOrder may record a picked position, which
 * overrides that state and blocks the two opening keys until the pick is dropped. A click fixes
 * price, volume and parts, confirms them if the account asks for it, and then sends part by part.
 * Known and failed bits kept by the base decide which volumes the labels may show, so they are
 * cleared whenever contract, hedge or orders change.
 */
#include "orderpanels/forms/tripleorderpanel.h"

#include <algorithm>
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
#include "win/user.h"

namespace {

// Short names for the base panel's state bits. The first and third govern the two open labels, the
// second the closable volumes.
constexpr uint32_t kTopMaxKnown = TZorqOrderPanel::kMaxKnownBit;
constexpr uint32_t kTopCloseKnown = TZorqOrderPanel::kCloseKnownBit;
constexpr uint32_t kTopMaxFailed = TZorqOrderPanel::kMaxFailedBit;

void TopPlace(vcl::TControl* c, int x, int y) {
    c->SetLeft(x);
    c->SetTop(y);
}

}  // namespace

const char TTripleOrderPanel::kLockedText[] = "该合约锁仓中，需双击选择一条持仓记录";
const char TTripleOrderPanel::kNoPositionText[] = "该合约无持仓";
const char TTripleOrderPanel::kShortText[] = "可平数量不足";

// The number 5 must agree with GetKind. Registration has to run before a panel of this kind is
// requested from the makers.
void RegisterTripleOrderPanel() {
    RegisterOrderPanelMaker(5, [](vcl::TComponent* owner, int placement) -> OrderPanel* {
        return new TTripleOrderPanel(owner, placement);
    });
}

TTripleOrderPanel::TTripleOrderPanel(vcl::TComponent* owner, int placement) : TZorqOrderPanel(owner, placement) {
    SetCaption("三键下单板");
    // These belong to the base class, so they are hidden and not freed.
    for (vcl::TControl* c :
         std::initializer_list<vcl::TControl*>{Panel2, Label4, Label5, LabelBuyClose, LabelSellClose})
        c->SetVisible(false);
    TopPlace(Label3, 12, 44);
    XPEditVol->SetBounds(49, 40, 90, 20);
    XPEditVol->Font()->SetColor(0x006D3C04);
    XPUpDownVol->SetBounds(139, 40, 16, 20);
    TopPlace(Label2, 180, 44);
    XPEditPrice->SetBounds(216, 40, 90, 20);
    XPEditPrice->Font()->SetColor(0x006D3C04);
    XPUpDownPrice->SetBounds(306, 40, 16, 20);
    XPListBox1->SetBounds(216, 60, 90, 86);
    for (vcl::TLabel* l : {LabelBuyOpen, LabelSellOpen}) l->SetAutoSize(false);
    LabelBuyOpen->SetBounds(28, 76, 68, 13);
    LabelSellOpen->SetBounds(138, 76, 68, 13);
    LabelClose = new vcl::TLabel(this);
    LabelClose->SetParent(this);
    LabelClose->SetAutoSize(false);
    LabelClose->SetBounds(248, 78, 68, 13);
    LabelClose->Font()->SetHeight(-12);
    LabelClose->OnDblClick = [this](vcl::TObject*) { LabelDblClick(LabelClose); };
    BindMouseDown(LabelClose);
    // XPButtonBuy and XPButtonSell are references to the base's XPButton2 and XPButton6, so moving
    // them moves the inherited buttons. The close key has no counterpart there and is created
    // below with the same click and caption handlers.
    XPButtonBuy->SetBounds(20, 96, 82, 63);
    XPButtonSell->SetBounds(130, 97, 82, 63);
    XPButtonClose = new TOrderButton(this);
    XPButtonClose->SetParent(this);
    XPButtonClose->SetBounds(240, 97, 82, 63);
    XPButtonClose->SetCaption("平仓");
    XPButtonClose->Font()->SetName("宋体");
    XPButtonClose->Font()->SetHeight(-26);
    XPButtonClose->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    XPButtonClose->Font()->SetColor(vcl::clBlack);
    XPButtonClose->SetTabStop(false);
    XPButtonClose->OnClick = [this](vcl::TObject* s) { BuySellButtonClick(s); };
    XPButtonClose->OnDrawCaption = [this](vcl::TObject* s, win::HDC dc, win::RECT* r) {
        BuySellButtonDrawCaption(s, dc, r);
    };
    XPButton4->SetBounds(11, 176, 49, 20);
    XPButton3->SetBounds(67, 176, 49, 20);
    XPButton5->SetBounds(123, 176, 49, 20);
    XPCheckBox1->SetBounds(211, 180, 50, 17);
    XPCheckBox2->SetBounds(265, 180, 50, 17);
    // Comes last because it enables or disables the close key, which must exist by then. With the
    // state still 0 the key starts disabled.
    UpdateButtonCaptions();
}

// Both opening keys open whatever the position is. The offsets of the close key come from
// SplitAutoOrder instead.
char TTripleOrderPanel::GetOffset(char) const { return '0'; }

void TTripleOrderPanel::UpdatePositionState(char hedge) {
    RefreshClosableVolumes(hedge);
    // Volumes are asked for by closing direction: selling ('1') closes longs, buying ('0') closes
    // shorts. With 3 and 0 the state is 1, with 0 and 2 it is 2, with 3 and 2 it is 3. The refresh
    // must come first, or old volumes would be read.
    const int longs = GetCloseVolume('1', '1'), shorts = GetCloseVolume('0', '1');
    positionState_ = shorts > 0 && longs > 0 ? 3 : longs > 0 ? 1 : shorts > 0 ? 2 : 0;
    UpdateButtonCaptions();
}

// A picked position takes precedence over the state. When both sides are held and none is picked
// the result is 0, which callers must handle before using it as a direction.
char TTripleOrderPanel::GetCloseDirection() const {
    if (selected_) return selectedDirection_;
    return positionState_ == 1 ? '1' : positionState_ == 2 ? '0' : 0;
}

void TTripleOrderPanel::SetSelection(bool selected, char direction) {
    // Runs before the flag is cleared, because GetCloseDirection still has to return the direction
    // of the pick being dropped.
    if (!selected && selected_) FillDefaultVolume(XPEditVol, '0', GetCloseDirection(), GetHedge());
    // A direction other than '0' or '1' counts as no pick, so SetSelection(true, 0) ends up
    // deselected with both opening keys enabled.
    selected_ = selected && (direction == '0' || direction == '1');
    selectedDirection_ = selected_ ? direction : 0;
    XPButtonBuy->SetEnabled(!selected_);
    XPButtonSell->SetEnabled(!selected_);
    UpdateVolumeLabels();
    RepaintBigButtons();
}

void TTripleOrderPanel::UpdateButtonCaptions() {
    const int s = positionState_;
    XPButtonBuy->SetCaption(s == 1 ? "加多" : s == 2 ? "锁仓" : "买入");
    XPButtonSell->SetCaption(s == 1 ? "锁仓" : s == 2 ? "加空" : "卖出");
    XPButtonClose->SetEnabled(s != 0);
    RepaintBigButtons();
}

void TTripleOrderPanel::RepaintBigButtons() {
    TZorqOrderPanel::RepaintBigButtons();
    // The pointer is null until the constructor has created the key, and a repaint may be asked
    // for before that.
    if (XPButtonClose) XPButtonClose->Invalidate();
}

std::string TTripleOrderPanel::BandText(zqctl::TXPButton* b) const {
    if (b != XPButtonClose) return TZorqOrderPanel::BandText(b);
    if (positionState_ == 3 && !selected_) return "锁仓中";
    if (positionState_ == 0 && !selected_) return "无持仓";
    const char d = GetCloseDirection();
    // The close key borrows the text of the side it will trade on: closing a short means buying,
    // so it shows the buy key's text.
    return d ? TZorqOrderPanel::BandText(d == '0' ? XPButtonBuy : XPButtonSell) : std::string();
}

// The hedge list is filled and its default selected first, since the volumes below are read for
// the selected hedge. Clearing the bit discards the closable volumes of the previous contract or
// hedge. With keepInputs the price word is left alone, but dropping a pick still refills the
// volume.
void TTripleOrderPanel::RefreshContractInfo(bool keepInputs) {
    FillHedgeCombo(XPComboBox2);
    SelectHedgeItem(XPComboBox2, Mgr().GetDefaultHedge(contract));
    ClearStateBits(kTopCloseKnown);
    UpdatePositionState(GetHedge());
    SetSelection(false);
    ApplyPriceDecimals();
    if (!keepInputs) {
        const int mode = Mgr().GetDefaultPriceMode();
        // A stored mode outside the known price words falls back to 0, so it cannot index past
        // them.
        priceType_ = mode >= 0 && mode < kPanelPriceWordCount ? mode : 0;
        ShowPriceWord();
        UpdateSidePrices(nullptr);
        FillDefaultVolume(XPEditVol, '0', 0, GetHedge());
    }
    UpdateFokFak(XPCheckBox1, XPCheckBox2);
    UpdateButtonCaptions();
}

void TTripleOrderPanel::ResetInputs() {
    XPEditPrice->SetAssociateCtrl(XPListBox1);
    ClearVolumeLabels(false);
    XPCheckBox1->SetChecked(false);
    XPCheckBox2->SetChecked(false);
    RefreshContractInfo(false);
    RefreshPriceAndVolume();
}

int TTripleOrderPanel::OnOrderChanged(const CZorqOrderField& record) {
    char code[33] = {};
    // The field may fill its whole width without a terminator, so at most 32 characters are copied
    // into a zeroed 33-byte buffer.
    std::memcpy(code, record.InstrumentID, strnlen(record.InstrumentID, 32));
    if (!CanTrade() || !SameHandle(Mgr().FindTradeContract(code), contract)) return 0;
    // Volumes depend on the orders, so they are marked unknown before the state is worked out
    // again. The result is 1 when the order concerned this contract and 0 otherwise.
    ClearStateBits(kTopCloseKnown);
    UpdatePositionState(GetHedge());
    UpdateVolumeLabels();
    return 1;
}

int TTripleOrderPanel::FillOrder(TradeHandle c, char offset, char direction, char hedge, double, double price,
                                 int volume) {
    TOrderPanel::FillOrder(c, offset, direction, hedge, 0, price, volume);
    contract = c;
    ShowContractCode();
    // Resets the inputs to the contract's defaults and drops the pick, so the caller's values must
    // be applied after it. Set earlier, the direction, hedge, price and volume would be
    // overwritten.
    RefreshContractInfo(false);
    // Offsets '1' and '3' both mean a close, so the given direction becomes the picked position. A
    // price or volume of 0 below leaves the default in place.
    if (offset == '1' || offset == '3') SetSelection(true, direction);
    else SetSelection(false);
    if (hedge != 0) SelectHedge(hedge);
    if (price != 0) SetPriceText(price);
    if (volume > 0) XPEditVol->SetText(std::to_string(volume));
    // Cleared once more because the hedge may have changed since the refresh above. The open
    // labels stay blank until the maximum is known again.
    ClearStateBits(kTopMaxKnown | kTopMaxFailed | kTopCloseKnown);
    UpdatePositionState(GetHedge());
    UpdateVolumeLabels();
    RequestMaxVolume('0');
    return 0;
}

void TTripleOrderPanel::UpdateVolumeLabels() {
    char buf[64];
    const uint32_t bits = GetStateBits();
    // An open volume is shown only when it is known and its query did not fail. Otherwise both
    // labels are blanked, so no old number is left standing.
    if ((bits & kTopMaxKnown) && !(bits & kTopMaxFailed)) {
        std::snprintf(buf, sizeof buf, "可开<=%d", GetMaxVolume('0'));
        LabelBuyOpen->SetCaption(buf);
        std::snprintf(buf, sizeof buf, "可开<=%d", GetMaxVolume('1'));
        LabelSellOpen->SetCaption(buf);
    } else {
        LabelBuyOpen->SetCaption("");
        LabelSellOpen->SetCaption("");
    }
    const char d = GetCloseDirection();
    // Also blank when the contract is held both ways with nothing picked, as there is then no
    // single direction to show. Where today's positions close separately, 5 closable with 2 from
    // today reads 可平/今 5/2.
    if (!(bits & kTopCloseKnown) || !d) {
        LabelClose->SetCaption("");
    } else if (Mgr().HasCloseToday(contract)) {
        std::snprintf(buf, sizeof buf, "可平/今 %d/%d", GetCloseVolume(d, '1'), GetCloseVolume(d, '3'));
        LabelClose->SetCaption(buf);
    } else {
        std::snprintf(buf, sizeof buf, "可平 %d", GetCloseVolume(d, '1'));
        LabelClose->SetCaption(buf);
    }
}

void TTripleOrderPanel::ClearVolumeLabels(bool openOnly) {
    LabelBuyOpen->SetCaption("");
    LabelSellOpen->SetCaption("");
    if (!openOnly) LabelClose->SetCaption("");
}

// Puts the label's volume into the inputs through FillOrder, with price 0 so that the default
// price stays. On the close label, a long position with 3 closable passes offset '1', direction
// '1' and volume 3, which also makes it the pick and disables the opening keys.
void TTripleOrderPanel::LabelDblClick(vcl::TLabel* l) {
    if (l == LabelBuyOpen || l == LabelSellOpen) {
        const char d = l == LabelBuyOpen ? '0' : '1';
        const int volume = GetMaxVolume(d);
        if (volume > 0) FillOrder(contract, '0', d, GetHedge(), 0, 0, volume);
    } else if (l == LabelClose && (positionState_ == 1 || positionState_ == 2)) {
        const char d = GetCloseDirection();
        const int volume = GetCloseVolume(d, '1');
        if (volume > 0) FillOrder(contract, '1', d, GetHedge(), 0, 0, volume);
    }
}

void TTripleOrderPanel::XPButton5Click() {
    if (!CanTrade()) return;
    // The price is checked for the buy side, before the condition order is created from the text
    // and volume in the inputs.
    if (!IsPriceOnTick(GetSidePrice('0'))) {
        win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, "价格不合规", "警告", win::MB_ICONWARNING);
        return;
    }
    Mgr().NewConditionOrder(contract, '0', '0', PriceText().c_str(), GetVolume());
}

void TTripleOrderPanel::BuySellButtonClick(vcl::TObject* sender) {
    // The sending_ flag drops a second click that arrives while a confirmation or notice is still
    // open.
    if ((sender != XPButtonBuy && sender != XPButtonSell && sender != XPButtonClose) || !CanTrade() || sending_) return;
    OrderPanelMgr& m = Mgr();
    const bool closing = sender == XPButtonClose;
    char d = sender == XPButtonBuy ? '0' : '1';
    if (closing) {
        if (positionState_ == 3 && !selected_) {
            ShowNotice(kLockedText, win::MB_ICONINFORMATION);
            return;
        }
        if (positionState_ == 0 && !selected_) {
            ShowNotice(kNoPositionText, win::MB_ICONINFORMATION);
            return;
        }
        d = GetCloseDirection();
        if (!d) return;
    } else if (selected_) {
        return;  // while a position is picked only the close key acts
    }
    // Volume, price, hedge and time condition are read once and used to the end, so edits made
    // while the box is open do not alter this order.
    const int volume = GetVolume();
    const double price = GetSidePrice(d);
    const win::HWND owner = HandleAllocated() ? Handle() : nullptr;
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
    const int time = GetTimeCondition();
    const bool market = priceType_ == kMarketPriceType;
    // Fixed at the click: a close is capped at the closable volume and never opens.
    std::vector<SplitPart> parts;
    bool capped = false;
    if (closing) {
        // With 5 asked and 3 closable, sent is 3 and capped is true, and SplitAutoOrder divides
        // those 3 using today's volume. With nothing closable the click ends here.
        const int closable = std::max(0, GetCloseVolume(d, '1'));
        const int today = std::max(0, GetCloseVolume(d, '3'));
        const int sent = std::min(volume, closable);
        capped = sent < volume;
        if (sent <= 0) {
            ShowNotice(kShortText, win::MB_ICONWARNING);
            return;
        }
        parts = SplitAutoOrder(sent, closable, today);
    } else {
        parts.push_back({'0', volume});
    }
    if (RefuseUncarriedVolume(volume, LargestPart(parts), market)) return;
    // Set after the refusals above, so they need not reset it. Each return from here on must clear
    // it first, or the keys would stay dead.
    sending_ = true;
    if (m.ReadAccountSetting("Config", "ExpressOrder", 0) == 0) {
        // One offset word for what goes out: 平仓 for the close (capped at what can be closed).
        int sent = 0;
        for (const SplitPart& p : parts) sent += p.volume;
        std::string text = OrderConfirmText(code, d, closing ? '1' : '0', sent, market, price, hedge);
        if (capped) {
            // The shortage notice goes before the last blank line of the text, or at the end if
            // there is none.
            const std::string::size_type at = text.rfind("\r\n\r\n");
            text.insert(at == std::string::npos ? text.size() : at, std::string("\r\n") + kShortText);
        }
        BeginBusy();
        const int answer = ConfirmBox("疾风令下单确认", "下单提示", text, win::MB_ICONEXCLAMATION, 0);
        const bool panelClosing = EndBusy();
        // Messages are handled while the box is open, so the panel may be closing, show another
        // contract or have lost trading. Only an answer of 1 with none of these goes on to send.
        if (answer != 1 || panelClosing || !SameHandle(contract, clicked) || !CanTrade()) {
            sending_ = false;
            return;
        }
        // The order passed this check before the box opened, but conditions may have changed while
        // it was waiting.
        if (const int again = m.CheckOrder(contract, price, volume)) {
            sending_ = false;
            m.ShowCheckError(owner, again);
            return;
        }
        capped = false;  // the confirmation said it
    }
    BeginBusy();
    lastSent.clear();
    for (const SplitPart& p : parts) {
        if (p.volume <= 0) continue;
        m.SendOrder(contract, d, p.offset, hedge, price, p.volume, time);
        lastSent.push_back(p);
    }
    // Reached with capped set only when no confirmation was shown, so the user still learns that
    // less was sent. sending_ stays set until the notice is closed.
    if (capped) ShowNotice(kShortText, win::MB_ICONWARNING);
    sending_ = false;
    // A true result means the panel is closing, so the refresh below is skipped.
    if (EndBusy()) return;
    // After a close the pick is dropped so that the opening keys work again. This is the default
    // unless the account setting is 0.
    if (closing && m.ReadAccountSetting("Script", "ResetToOpen", 1) != 0) RefreshContractInfo(true);
}
