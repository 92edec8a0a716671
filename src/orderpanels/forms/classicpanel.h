// The classic order ticket "传统下单": contract, hedge flag, direction, offset, price and volume
// chosen one by one, one order button "下 单", and the lines of what can be opened and
// closed. What was confirmed is what is sent: the inputs are taken before the confirmation
// and sent unchanged after it, or not at all when the panel, its contract or the session
// changed meanwhile.
#pragma once

#include <string>

#include "orderpanels/forms/orderpanel.h"
#include "vcl/comctrls.h"

namespace zqctl {
class TXPComboBox;
class TXPRadioButton;
class TXPEditEx;
class TXPPriceEditEx;
class TXPUpDown;
class TXPCheckBox;
}  // namespace zqctl

class TClassicOrderPanel : public TOrderPanel {
public:
    TClassicOrderPanel(vcl::TComponent* owner, int placement);
    ~TClassicOrderPanel() override;
    const char* ClassName() const override { return "TClassicOrderPanel"; }

    // ---- controls ----
    vcl::TLabel* Label1 = nullptr;
    zqctl::TXPComboBox* XPComboBox1 = nullptr;  // contract
    zqctl::TXPButton* XPButtonLock = nullptr;
    zqctl::TXPComboBox* XPComboBox2 = nullptr;  // hedge
    vcl::TLabel* Label7 = nullptr;
    vcl::TPanel* Panel1 = nullptr;
    zqctl::TXPRadioButton* XPRadioButton1 = nullptr;  // 买入
    zqctl::TXPRadioButton* XPRadioButton2 = nullptr;  // 卖出
    vcl::TLabel* Label8 = nullptr;
    vcl::TPanel* Panel2 = nullptr;
    zqctl::TXPRadioButton* XPRadioButton3 = nullptr;  // 开仓
    zqctl::TXPRadioButton* XPRadioButton4 = nullptr;  // 平仓
    zqctl::TXPRadioButton* XPRadioButton5 = nullptr;  // 平今
    vcl::TLabel* Label3 = nullptr;
    zqctl::TXPEditEx* XPEditVol = nullptr;
    zqctl::TXPUpDown* XPUpDown2 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    zqctl::TXPPriceEditEx* XPPriceEdit1 = nullptr;
    zqctl::TXPUpDown* XPUpDown1 = nullptr;
    zqctl::TXPCheckBox* XPCheckBox1 = nullptr;  // FOK, hidden
    zqctl::TXPCheckBox* XPCheckBox2 = nullptr;  // FAK, hidden
    TOrderButton* XPButton2 = nullptr;          // 下 单
    zqctl::TXPButton* XPButton4 = nullptr;      // 查可开
    zqctl::TXPButton* XPButton3 = nullptr;      // 复位
    zqctl::TXPButton* XPButton5 = nullptr;      // 条件
    vcl::TPanel* Panel3 = nullptr;
    vcl::TLabel* Label4 = nullptr;  // 可开
    vcl::TLabel* Label5 = nullptr;  // 可平

    // ---- the kind ----
    int GetKind() const override { return 0; }
    const char* GetCaption() const override { return "传统下单"; }
    void OnContractLocked() override;
    void OnContractUnlocked() override;
    void SetContract(TradeHandle contract) override;
    int FollowContract(TradeHandle contract, bool mayQuery) override;
    void RefreshPriceAndVolume() override;
    void ResetInputs() override;
    void RefreshContractInfo(bool keepInputs) override;
    int OnQuote(TradeHandle contract, const REALDATA& real) override;
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply) override;
    int OnPositionChanged(TradeHandle contract, bool flag) override;
    int OnOrderChanged(const CZorqOrderField& record) override;
    int FillOrder(TradeHandle contract, char offset, char direction, char hedge, double refPrice, double price,
                  int volume) override;
    int FocusInput() override;
    double GetOrderPrice(char) const override;

    // ---- inputs ----
    char GetDirection() const;
    void SetDirection(char d);
    char GetOffset() const;
    void SetOffset(char o);
    char GetHedge() const;
    bool SetHedge(char h);
    double GetPrice() const;
    int GetVolume() const;
    int GetTimeCondition() const;
    const std::string& AutoPriceText() const { return autoPrice_; }

    // ---- helpers ----
    void SetPrice(double price);
    void ApplyPriceDecimals();
    void ShowContractCode();
    void SetVolumeLabel(vcl::TLabel* label, const std::string& text, int colourKind);
    void ClearVolumeLabels(bool keepCloseLine);
    void ResetAutoPrice();
    void ShowVolumes();
    void RequestMaxVolume(char direction);
    void UpdateSideLook();
    void RefreshVolumes();

    // ---- handlers ----
    void XPButtonLockClick(vcl::TObject*);
    void XPComboBox1DropDown(vcl::TObject*);
    void XPComboBox1Change(vcl::TObject*);
    void XPComboBox2Change(vcl::TObject*);
    void XPRadioButton1Click(vcl::TObject*);
    void XPRadioButton3Click(vcl::TObject*);
    void XPButton2Click(vcl::TObject*);
    void XPButton3Click(vcl::TObject*) { ResetInputs(); }
    void XPButton4Click(vcl::TObject*) { RefreshPriceAndVolume(); }
    void XPButton5Click(vcl::TObject*);
    void XPUpDown1ChangingEx(vcl::TObject*, bool& allow, short, vcl::TUpDownDirection dir);
    void XPUpDown2ChangingEx(vcl::TObject*, bool& allow, short, vcl::TUpDownDirection dir);
    void XPEditVolClick(vcl::TObject*);
    void XPPriceEdit1Change(vcl::TObject*);
    void XPCheckBox1Click(vcl::TObject* sender);
    void Label4DblClick(vcl::TObject*);
    void Label5DblClick(vcl::TObject*);

    void WndProc(vcl::TMessage& m) override;

private:
    void Build();
    void StepVolume(int delta);
    std::string autoPrice_;
    bool sending_ = false;
    bool building_ = true;
};
