// The chart-embedded order panel "嵌入式下单" (kind 3): a compact panel inside a chart view that
// trades the chart's contract. Volume and price fields with the quick panel's price words, 买
// and 卖 with the automatic split, 全平 closing every position of the contract side by side and
// 全撤 cancelling its working orders. Locked from construction: only the chart's FillOrder
// changes its contract. It tells its chart whether the trade window is shown.
#pragma once

#include "orderpanels/forms/zorqorderpanel.h"

// Posted to the chart view: wParam 1 shows the panel (the trade window is hidden), 0 hides it.
constexpr win::UINT UM_SHOW_EMBEDDED_PANEL = win::WM_USER + 5000;

class TEmbeddedOrderPanel : public TZorqOrderPanel {
public:
    // owner: the chart view's panel box; host: the chart view's window.
    TEmbeddedOrderPanel(vcl::TComponent* owner, win::HWND host);
    const char* ClassName() const override { return "TEmbeddedOrderPanel"; }

    TOrderButton*& XPButtonBuy = XPButton2;
    TOrderButton*& XPButtonSell = XPButton6;
    TOrderButton* XPButtonAllClose = nullptr;
    TOrderButton* XPButtonAllCancel = nullptr;
    zqctl::TXPCheckBox* XPCheckBoxAuto = nullptr;

    int GetKind() const override { return 3; }
    const char* GetCaption() const override { return "嵌入式下单"; }
    bool IsAutoOffset() const override { return true; }
    char GetOffset(char direction) const override;
    void RefreshContractInfo(bool keepInputs) override;
    void ResetInputs() override;
    void RefreshPriceAndVolume() override;
    int FollowContract(TradeHandle, bool) override { return 0; }
    int OnPositionChanged(TradeHandle contract, bool) override;
    int OnOrderChanged(const CZorqOrderField& record) override;
    int FillOrder(TradeHandle contract, char offset, char direction, char hedge, double refPrice, double price,
                  int volume) override;
    int NotifyHost(int flag) override;
    int ApplyColors() override;
    int FocusInput() override { return 0; }
    void ClearVolumeLabels(bool openOnly) override;
    void BuySellButtonClick(vcl::TObject* sender) override;
    void LabelDblClick(vcl::TLabel* label) override;

    void XPButtonAllCloseClick();
    void XPButtonAllCancelClick();
    void UpdateBulkCaptions();
    int WorkingVolume() const { return working_; }
    win::HWND HostWindow() const { return host_; }

    // "全平(5)  ": the count followed by blanks to a common width.
    static std::string BulkCaption(const char* word, int count);

protected:
    void RepaintBigButtons() override {}
    void Paint() override;

private:
    void RefreshWorking();
    win::HWND host_;
    int working_ = 0;
    bool bulk_ = false;  // a 全平 is running
};
