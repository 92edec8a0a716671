// The long-side order panel "多头下单" (kind 2): the quick panel's contract, hedge, volume and
// price fields with two big buttons only, 买开 (buy to open) and 卖平 (sell to close). A sell
// never opens: beyond the long position it asks first and is split close-today first.
#pragma once

#include "orderpanels/forms/zorqorderpanel.h"

class TLongOrderPanel : public TZorqOrderPanel {
public:
    TLongOrderPanel(vcl::TComponent* owner, int placement);
    const char* ClassName() const override { return "TLongOrderPanel"; }

    int GetKind() const override { return 2; }
    const char* GetCaption() const override { return "多头下单"; }
    bool IsAutoOffset() const override { return true; }
    char GetOffset(char direction) const override;
    void RefreshContractInfo(bool keepInputs) override;
    void ResetInputs() override;
    int FollowContract(TradeHandle contract, bool mayQuery) override;
    int OnOrderChanged(const CZorqOrderField& record) override;
    int FillOrder(TradeHandle contract, char offset, char direction, char hedge, double refPrice, double price,
                  int volume) override;
    void UpdateVolumeLabels() override;
    void ClearVolumeLabels(bool openOnly) override;
    void BuySellButtonClick(vcl::TObject* sender) override;
    void LabelDblClick(vcl::TLabel* label) override;
};

void RegisterLongOrderPanel();
