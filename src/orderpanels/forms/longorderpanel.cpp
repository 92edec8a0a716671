/*
 * Trades the long side of one contract: the buy button opens, the sell button closes.
 * FollowContract and FillOrder load a contract, clear the state bits of the old figures and redraw
 * the labels; the bits decide whether a figure is shown or left blank. BuySellButtonClick reads
 * the inputs, checks them, asks for confirmation where the settings want it, and sends one order
 * or a close split in two. Message boxes can let other events in, so the click guards itself with
 * sending_ and tests the panel's state again after each box.
 */
#include "orderpanels/forms/longorderpanel.h"

#include <cstdio>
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

// The openable figure is valid only with the known bit set and the failed bit clear; the closable
// figure needs just its own known bit.
constexpr uint32_t kLopMaxKnown = TZorqOrderPanel::kMaxKnownBit;
constexpr uint32_t kLopCloseKnown = TZorqOrderPanel::kCloseKnownBit;
constexpr uint32_t kLopMaxFailed = TZorqOrderPanel::kMaxFailedBit;

void LopPlace(vcl::TControl* c, int x, int y) {
    c->SetLeft(x);
    c->SetTop(y);
}

// An unknown hedge code gives an empty word, never null, so the result can go straight into a %s.
const char* LopHedgeWord(char hedge) {
    return hedge == '1' ? "投机" : hedge == '2' ? "套利" : hedge == '3' ? "保值" : "";
}

}  // namespace

void RegisterLongOrderPanel() {
    RegisterOrderPanelMaker(2, [](vcl::TComponent* owner, int placement) -> OrderPanel* {
        return new TLongOrderPanel(owner, placement);
    });
}

TLongOrderPanel::TLongOrderPanel(vcl::TComponent* owner, int placement) : TZorqOrderPanel(owner, placement) {
    SetCaption("多头下单板");
    // No offset choice and no buy-close or sell-open figures.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{Panel2, Label4, Label5, LabelSellOpen, LabelBuyClose})
        c->SetVisible(false);
    LopPlace(Label3, 12, 64);
    // The columns join up: the edit ends at 49 + 69 = 118, where its up-down starts. The price
    // list below begins at 112, the bottom of the price edit (92 + 20).
    XPEditVol->SetBounds(49, 60, 69, 20);
    XPEditVol->Font()->SetColor(0x00743E00);  // #003E74
    XPUpDownVol->SetBounds(118, 60, 16, 20);
    LopPlace(Label2, 12, 96);
    XPEditPrice->SetBounds(49, 92, 69, 20);
    XPEditPrice->Font()->SetColor(0x00733B00);  // #003B73
    XPUpDownPrice->SetBounds(118, 92, 16, 20);
    XPListBox1->SetBounds(49, 112, 69, 86);
    LabelBuyOpen->SetAutoSize(false);
    LabelBuyOpen->SetBounds(146, 64, 87, 13);
    LabelSellClose->SetAutoSize(false);
    LabelSellClose->SetBounds(232, 64, 89, 13);
    XPCheckBox1->SetBounds(147, 95, 50, 17);
    XPCheckBox1->SetTabStop(false);
    XPCheckBox2->SetBounds(201, 95, 50, 17);
    XPCheckBox2->SetTabStop(false);
    XPButton2->SetCaption("买开");
    XPButton6->SetCaption("卖平");
}

// Gives '1' for every sell; the division into '3' for today's volume and '1' for the rest is made
// only in BuySellButtonClick.
char TLongOrderPanel::GetOffset(char direction) const {
    return direction == '0' ? '0' : direction == '1' ? '1' : 0;
}

// Goes back to the contract's default hedge even with keepInputs, which spares only price and
// volume. The hedge is selected first because the default volume is looked up by it. The allowed
// direction ends at 0, so a caller wanting one side must set it afterwards, as FillOrder does.
void TLongOrderPanel::RefreshContractInfo(bool keepInputs) {
    FillHedgeCombo(XPComboBox2);
    SelectHedgeItem(XPComboBox2, Mgr().GetDefaultHedge(contract));
    ApplyPriceDecimals();
    if (!keepInputs) {
        const int mode = Mgr().GetDefaultPriceMode();
        // A stored mode outside the price words falls back to 0, keeping priceType_ a valid index.
        priceType_ = mode >= 0 && mode < kPanelPriceWordCount ? mode : 0;
        ShowPriceWord();
        UpdateSidePrices(nullptr);
        FillDefaultVolume(XPEditVol, '0', 0, GetHedge());
    }
    UpdateFokFak(XPCheckBox1, XPCheckBox2);
    SetAllowedDirection(0);
}

void TLongOrderPanel::ResetInputs() {
    XPEditPrice->SetAssociateCtrl(XPListBox1);
    ClearVolumeLabels(false);
    XPCheckBox1->SetChecked(false);
    XPCheckBox2->SetChecked(false);
    RefreshContractInfo(false);
    RefreshPriceAndVolume();
}

// Returns 0 when the contract is not taken, 1 when it is, and 2 when the openable volume was
// requested as well. While trading is possible, a locked panel ignores the call and an unlocked
// one skips the contract it already has; without a session the same contract is loaded again.
int TLongOrderPanel::FollowContract(TradeHandle c, bool mayQuery) {
    if (IsContractLocked() && CanTrade()) return 0;
    if (!IsContractLocked() && SameHandle(c, contract) && CanTrade()) return 0;
    if (!AcceptContract(c)) return 0;
    contract = c;
    ShowContractCode();
    RefreshContractInfo(false);
    // Without this the previous contract's figures would stand beside the new code; the openable
    // label now stays blank until its known bit is set again.
    ClearStateBits(kLopMaxKnown | kLopMaxFailed | kLopCloseKnown);
    RefreshClosableVolumes(GetHedge());
    UpdateVolumeLabels();
    if (mayQuery && CanTrade()) {
        RequestMaxVolume('0');
        return 2;
    }
    return 1;
}

int TLongOrderPanel::OnOrderChanged(const CZorqOrderField& record) {
    char code[33] = {};
    // At most 32 bytes go into a zeroed buffer of 33, so the code is terminated even when the
    // field is full.
    std::memcpy(code, record.InstrumentID, strnlen(record.InstrumentID, 32));
    if (!CanTrade() || !SameHandle(Mgr().FindTradeContract(code), contract)) return 0;
    // Only the closable figure is renewed; the openable one keeps its bits and its last value.
    ClearStateBits(kLopCloseKnown);
    RefreshClosableVolumes(GetHedge());
    UpdateVolumeLabels();
    XPButton2->SetEnabled(true);  // 卖平 keeps its state
    return 1;
}

// Loads an order into the inputs without sending it. The offset is only checked, not kept, and
// direction 0 passes both checks and leaves the side open. A zero price or volume keeps the
// default just filled in.
int TLongOrderPanel::FillOrder(TradeHandle c, char offset, char direction, char hedge, double, double price,
                               int volume) {
    if (direction == '1' && offset == '0') return 1;  // this panel never sells to open
    if (direction == '0' && offset != '0') return 2;  // nor buys to close
    contract = c;
    ShowContractCode();
    RefreshContractInfo(false);
    if (direction != 0) SetAllowedDirection(direction);
    if (hedge != 0) SelectHedge(hedge);
    if (price != 0) SetPriceText(price);
    if (volume > 0) XPEditVol->SetText(std::to_string(volume));
    ClearStateBits(kLopMaxKnown | kLopMaxFailed | kLopCloseKnown);
    // Must follow SelectHedge, as the closable volume is fetched for the hedge now selected.
    RefreshClosableVolumes(GetHedge());
    UpdateVolumeLabels();
    RequestMaxVolume('0');
    return 0;
}

void TLongOrderPanel::UpdateVolumeLabels() {
    char buf[64];
    const uint32_t bits = GetStateBits();
    if ((bits & kLopMaxKnown) && !(bits & kLopMaxFailed)) {
        std::snprintf(buf, sizeof buf, "可开<= %d", GetMaxVolume('0'));
        LabelBuyOpen->SetCaption(buf);
    } else {
        LabelBuyOpen->SetCaption("");
    }
    if (bits & kLopCloseKnown) {
        std::snprintf(buf, sizeof buf, "可平 %d", GetCloseVolume('1', '1'));
        LabelSellClose->SetCaption(buf);
    } else {
        LabelSellClose->SetCaption("");
    }
}

void TLongOrderPanel::ClearVolumeLabels(bool openOnly) {
    LabelBuyOpen->SetCaption("");
    if (!openOnly) LabelSellClose->SetCaption("");
}

// The openable label changes just the volume. The closable one goes through FillOrder, which
// resets the price to its default and allows only selling; neither sends anything.
void TLongOrderPanel::LabelDblClick(vcl::TLabel* l) {
    if (l == LabelBuyOpen) {
        XPEditVol->SetText(std::to_string(GetMaxVolume('0')));
        XPButton2->SetEnabled(true);
    } else if (l == LabelSellClose) {
        const int volume = GetCloseVolume('1', '1');
        if (volume > 0) FillOrder(contract, '1', '1', GetHedge(), 0, 0, volume);
    }
}

void TLongOrderPanel::BuySellButtonClick(vcl::TObject* sender) {
    if ((sender != XPButton2 && sender != XPButton6) || !CanTrade() || sending_) return;
    OrderPanelMgr& m = Mgr();
    const char d = sender == XPButton2 ? '0' : '1';
    const char offset = GetOffset(d);
    int volume = GetVolume();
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
    // Price, hedge and time condition are read once, before any box opens, so the orders carry the
    // values the user confirmed even if the inputs change meanwhile.
    const char hedge = GetHedge();
    const int time = GetTimeCondition();
    const bool market = priceType_ == kMarketPriceType;
    if (RefuseUncarriedVolume(volume, volume, market)) return;
    // Any box may let the panel close, the contract change or the session end meanwhile:
    // then nothing is sent.
    auto stillValid = [&](bool closing) { return !closing && SameHandle(contract, clicked) && CanTrade(); };
    // Blocks a second click while a box is open. Every return from here on has to clear it, or the
    // buttons stay dead.
    sending_ = true;
    if (m.ReadAccountSetting("Config", "ExpressOrder", 0) == 0) {
        const std::string text = OrderConfirmText(code, d, offset, volume, market, price, hedge);
        BeginBusy();
        const int answer = ConfirmBox("多头下单确认", "下单提示", text, win::MB_ICONEXCLAMATION, 0);
        // EndBusy stands first so that it runs whatever the answer was; behind the || it could be
        // skipped and leave BeginBusy unmatched.
        if (!stillValid(EndBusy()) || answer != 1) {
            sending_ = false;
            return;
        }
        // The contract's state may have changed while the box was open, so the order is checked
        // again.
        if (const int again = m.CheckOrder(contract, price, volume)) {
            sending_ = false;
            m.ShowCheckError(owner, again);
            return;
        }
    }
    std::vector<SplitPart> parts;
    if (d == '0') {
        parts.push_back({'0', volume});
    } else {
        const int closable = GetCloseVolume('1', '1');
        if (closable < volume) {
            char text[512];
            if (closable < 1)
                std::snprintf(text, sizeof text,
                              "%s 在 %s, %s 方向无持仓，当前下单数量为 %d 手，持仓数量可能不足。\r\n\r\n"
                              "是否仍然以此数量下单？",
                              code.c_str(), LopHedgeWord(hedge), "买入", volume);
            else
                std::snprintf(text, sizeof text,
                              "%s 在 %s, %s 方向仅有 %d 手持仓，当前下单数量为 %d 手，持仓数量可能不足。\r\n\r\n"
                              "是否仍然以此数量下单？",
                              code.c_str(), LopHedgeWord(hedge), "买入", closable, volume);
            BeginBusy();
            const int answer = ConfirmBox(closable < 1 ? "持仓不足确认2" : "持仓不足确认", "持仓不足", text,
                                          win::MB_ICONEXCLAMATION, 0);
            if (!stillValid(EndBusy()) || answer == 0 || answer == win::IDCANCEL) {
                sending_ = false;
                return;
            }
            // With 5 asked and 3 held, 否 sends 3 and 是 keeps 5. With nothing held 否 makes the
            // volume 0, and the loop below then sends no order.
            if (answer == win::IDNO) volume = closable;
        }
        const int today = GetCloseVolume('1', '3');
        int todayPart = 0, closePart = 0;
        // Today's volume is used up first. For 5 lots with 3 from today the parts are 3 and 2;
        // with 8 from today all 5 go as '3'; with none all 5 go as '1'.
        if (today > 0 && today < volume) todayPart = today, closePart = volume - today;
        else if (today >= volume && today > 0) todayPart = volume;
        else closePart = volume;
        parts.push_back({'3', todayPart});
        parts.push_back({'1', closePart});
    }
    BeginBusy();
    lastSent.clear();
    for (const SplitPart& p : parts) {
        // The split can leave a part at 0; it is neither sent nor recorded in lastSent.
        if (p.volume <= 0) continue;
        m.SendOrder(contract, d, p.offset, hedge, price, p.volume, time);
        lastSent.push_back(p);
    }
    sending_ = false;
    // True means the panel is closing, so nothing more is refreshed.
    if (EndBusy()) return;
    // After a sell, unless the setting is 0, this lifts the sell-only state left by FillOrder but
    // keeps price and volume.
    if (d == '1' && m.ReadAccountSetting("Script", "ResetToOpen", 1) != 0) RefreshContractInfo(true);
}
