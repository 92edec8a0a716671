// The quick order panel "疾风令下单" (kind 1): contract, hedge, volume and a price that is one
// of seven words or a typed number, a manual or automatic offset, and the two big buttons
// that show each side's current price and send with one click. In automatic mode one click
// is split into close-today, close and open parts, computed once at the click, confirmed as
// a whole and each sent once.
#pragma once

#include <string>
#include <vector>

#include "orderpanels/forms/orderpanel.h"
#include "orderpanels/quickorder.h"

namespace zqctl {
class TXPComboBox;
class TXPRadioButton;
class TXPCheckBox;
class TXPEditEx;
class TXPPriceEditEx;
class TXPListBox;
class TXPUpDown;
}  // namespace zqctl

class TZorqOrderPanel : public TOrderPanel {
public:
    TZorqOrderPanel(vcl::TComponent* owner, int placement);
    const char* ClassName() const override { return "TZorqOrderPanel"; }

    vcl::TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    zqctl::TXPComboBox* XPComboBox1 = nullptr;
    zqctl::TXPButton* XPButtonLock = nullptr;
    zqctl::TXPComboBox* XPComboBox2 = nullptr;
    vcl::TPanel* Panel2 = nullptr;
    zqctl::TXPRadioButton *XPRadioButton3 = nullptr, *XPRadioButton4 = nullptr, *XPRadioButton5 = nullptr;
    zqctl::TXPCheckBox* XPCheckBox3 = nullptr;  // 自动
    zqctl::TXPEditEx* XPEditVol = nullptr;
    zqctl::TXPUpDown* XPUpDownVol = nullptr;
    zqctl::TXPPriceEditEx* XPEditPrice = nullptr;
    zqctl::TXPUpDown* XPUpDownPrice = nullptr;
    zqctl::TXPListBox* XPListBox1 = nullptr;
    vcl::TLabel *LabelBuyOpen = nullptr, *LabelSellOpen = nullptr, *LabelBuyClose = nullptr, *LabelSellClose = nullptr;
    zqctl::TXPCheckBox *XPCheckBox1 = nullptr, *XPCheckBox2 = nullptr;  // FOK, FAK
    zqctl::TXPButton *XPButton4 = nullptr, *XPButton3 = nullptr, *XPButton5 = nullptr;
    TOrderButton *XPButton2 = nullptr, *XPButton6 = nullptr;  // 买入, 卖出

    // ---- the virtual operations ----
    void OnContractLocked() override;
    void OnContractUnlocked() override;
    void SetContract(TradeHandle contract) override;
    void ApplyMaxVolume(const CZorqMaxOrderVolumeField& reply) override;
    void RefreshPriceAndVolume() override;
    int GetKind() const override { return 1; }
    const char* GetCaption() const override { return "疾风令下单"; }
    double GetOrderPrice(char direction) const override { return GetSidePrice(direction); }
    bool IsAutoOffset() const override;
    void RefreshContractInfo(bool keepInputs) override;
    void ResetInputs() override;
    int FollowContract(TradeHandle contract, bool mayQuery) override;
    int OnQuote(TradeHandle contract, const REALDATA& real) override;
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply) override;
    int OnPositionChanged(TradeHandle contract, bool) override;
    int OnOrderChanged(const CZorqOrderField& record) override;
    int FillOrder(TradeHandle contract, char offset, char direction, char hedge, double refPrice, double price,
                  int volume) override;
    int FocusInput() override;

    // ---- the panel's own operations ----
    char GetAllowedDirection() const;
    void SetAllowedDirection(char direction);
    char GetHedge() const;
    void SelectHedge(char hedge);
    virtual char GetOffset(char direction) const;
    void SelectOffset(char offset);
    double GetSidePrice(char direction) const;
    void UpdateSidePrices(const REALDATA* real);
    void SetPriceText(double price);
    int GetVolume() const;
    int GetTimeCondition() const;
    virtual void UpdateVolumeLabels();
    virtual void ClearVolumeLabels(bool openOnly);
    void RequestMaxVolume(char direction);
    void ShowContractCode();
    void ShowPriceWord();
    void ApplyPriceDecimals();
    void OffsetRadioClick();
    void ApplyAutoOffset();
    int PriceType() const { return priceType_; }
    void SetPriceType(int type) {
        priceType_ = type;
        ShowPriceWord();
    }

    // ---- events ----
    // One click on 买入 or 卖出: the checks, the confirmation and the parts sent.
    virtual void BuySellButtonClick(vcl::TObject* sender);
    void BuySellButtonDrawCaption(vcl::TObject* sender, win::HDC dc, win::RECT* rect);
    void XPEditPriceChange();
    void XPListBox1Click();
    void XPCheckBox3Click();
    virtual void XPButton5Click();
    virtual void LabelDblClick(vcl::TLabel* label);
    // Steps: the price (the start price, then one tick), the volume arrows.
    void StepPriceBy(bool up);
    void StepVolumeBy(bool up, bool arrows);

    void WndProc(vcl::TMessage& m) override;

    // The orders the last click sent (offset, volume), for the tests and the benchmark.
    std::vector<SplitPart> lastSent;

    // The text of a big button's price band ("" leaves the band empty).
    virtual std::string BandText(zqctl::TXPButton* button) const;

    // The state bits the quick panel and the kinds built on it keep.
    static constexpr uint32_t kMaxKnownBit = 2, kCloseKnownBit = 4, kMaxFailedBit = 0x20000;

protected:
    // Recomputes what the panel derives from the closable volumes (the quick panel: the
    // volumes themselves).
    virtual void RecomputeClosable();
    // Repaints the buttons that show a side price.
    virtual void RepaintBigButtons();
    // Shows a refusal or a notice in a "提示" box (through the manager's box when set).
    void ShowNotice(const char* text, unsigned icon);
    std::string PriceText() const;

    double buyPrice_ = 0, sellPrice_ = 0;
    int priceType_ = 0;
    bool sending_ = false;  // one click's send at a time
    bool changingTimeBoxes_ = false;
};

void RegisterZorqOrderPanel();
