// The three-key order panel "三键下单" (kind 5): buy and sell always open, and their captions
// follow the position (加多 / 锁仓 with a long one, 锁仓 / 加空 with a short one); the third key
// closes the one-sided position, or, when the contract is held both ways, the position the
// user picked by a double click in the position list. A close never opens: it sends at most
// the closable volume, close-today first.
#pragma once

#include "orderpanels/forms/zorqorderpanel.h"

class TTripleOrderPanel : public TZorqOrderPanel {
public:
    TTripleOrderPanel(vcl::TComponent* owner, int placement);
    const char* ClassName() const override { return "TTripleOrderPanel"; }

    TOrderButton*& XPButtonBuy = XPButton2;
    TOrderButton*& XPButtonSell = XPButton6;
    TOrderButton* XPButtonClose = nullptr;
    vcl::TLabel* LabelClose = nullptr;

    int GetKind() const override { return 5; }
    const char* GetCaption() const override { return "三键下单"; }
    bool IsAutoOffset() const override { return false; }
    char GetOffset(char direction) const override;
    void RefreshContractInfo(bool keepInputs) override;
    void ResetInputs() override;
    int OnOrderChanged(const CZorqOrderField& record) override;
    int FillOrder(TradeHandle contract, char offset, char direction, char hedge, double refPrice, double price,
                  int volume) override;
    void UpdateVolumeLabels() override;
    void ClearVolumeLabels(bool openOnly) override;
    void BuySellButtonClick(vcl::TObject* sender) override;
    void LabelDblClick(vcl::TLabel* label) override;
    void XPButton5Click() override;

    // 0 no position, 1 long only, 2 short only, 3 both (locked).
    int PositionState() const { return positionState_; }
    void UpdatePositionState(char hedge);
    // '1' closes a long position, '0' a short one, 0 none to close.
    char GetCloseDirection() const;
    bool HasSelection() const { return selected_; }
    void SetSelection(bool selected, char direction = 0);
    void UpdateButtonCaptions();
    std::string BandText(zqctl::TXPButton* button) const override;

    // Box texts of the close key.
    static const char kLockedText[];
    static const char kNoPositionText[];
    static const char kShortText[];

protected:
    void RecomputeClosable() override { UpdatePositionState(GetHedge()); }
    void RepaintBigButtons() override;

private:
    int positionState_ = 0;
    bool selected_ = false;
    char selectedDirection_ = 0;
};

void RegisterTripleOrderPanel();
