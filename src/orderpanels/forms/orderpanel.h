// The base form of the order panels: the panel's contract and its lock, the cached maximum
// and closable volumes with their state bits, the placement (stand-alone, docked in the trade
// window, embedded in a chart), the trade-lock mask with its password unlock, the volume
// buttons and digit keyboard, and the contract box walking products, series and contracts.
// The kinds override the virtual operations of OrderPanel through which the manager drives
// every panel.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "controls/xpbutton.h"
#include "orderpanels/forms/layers.h"
#include "orderpanels/orderpanelmgr.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class CommonCalculator;
namespace zqctl {
class TXPButton;
class TXPEditEx;
class TXPComboBox;
class TXPCheckBox;
}  // namespace zqctl

// A button that sends an order: the second press of a double click is not a click (two
// separate clicks still are).
class TOrderButton : public zqctl::TXPButton {
public:
    explicit TOrderButton(vcl::TComponent* owner) : zqctl::TXPButton(owner) {}
    const char* ClassName() const override { return "TOrderButton"; }
    void WndProc(vcl::TMessage& m) override;
    void Click() override;

private:
    bool fromDoubleClick_ = false;
};

class TOrderPanel : public vcl::TForm, public OrderPanel {
public:
    // placement 1 stand-alone (owned by the owner's window), 2 docked, 3 embedded (a child of
    // the owner when it is a windowed control; a docked panel may get its parent afterwards).
    TOrderPanel(vcl::TComponent* owner, int placement);
    ~TOrderPanel() override;
    const char* ClassName() const override { return "TOrderPanel"; }

    // ---- base controls ----
    vcl::TPanel* PanelMask = nullptr;
    vcl::TPanel* PanelUnlock = nullptr;
    vcl::TLabel* LabelPwd = nullptr;
    zqctl::TXPEditEx* XPEditPwd = nullptr;
    zqctl::TXPButton* ImageSoftKey = nullptr;
    zqctl::TXPButton* XPButtonSystemUnlock = nullptr;
    vcl::TImageList* ImageListLocks = nullptr;  // 21 x 21: 0 locked, 1 unlocked

    // ---- events ----
    void FormCreate(vcl::TObject*) {}
    void FormActivate(vcl::TObject*);
    void FormMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int);
    void FormClose(vcl::TObject*, vcl::TCloseAction& action);

    // ---- virtual operations with a base behaviour ----
    void AttachToOwner() override;
    std::pair<int, int> GetPreferredSize() const override { return {Width(), Height()}; }
    bool AcceptContract(TradeHandle contract) override;
    int OnQuote(TradeHandle contract, const REALDATA& real) override;
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply) override;
    int FillOrder(TradeHandle, char, char, char, double, double, int) override;
    int ShowLockMask(bool show) override;

    // ---- accessors ----
    void SetContractPtr(TradeHandle h) { contract = h; }
    TradeHandle GetContractPtr() const { return contract; }
    bool CanTrade() const;
    void LockContract();
    void UnlockContract();
    bool IsContractLocked() const { return locked_; }
    uint32_t GetStateBits() const { return stateBits_; }
    void SetStateBits(uint32_t bits) { stateBits_ |= bits; }
    void ClearStateBits(uint32_t bits) { stateBits_ &= ~bits; }
    void SetMaxVolume(char direction, int volume);
    int GetMaxVolume(char direction) const;
    int GetPlacement() const { return Placement(); }
    void SetShown(bool v) { shown = v; }
    bool IsShown() const { return shown; }
    // Sets another panel's partner field.
    static void SetPartnerPanel(TOrderPanel* panel, TOrderPanel* partner) {
        if (panel) panel->partner_ = partner;
    }
    TOrderPanel* PartnerPanel() const { return partner_; }
    static char OppositeDirection(char d) { return d == '0' ? '1' : d == '1' ? '0' : 0; }

    // ---- contract and volume helpers ----
    bool IsOwnContractCode(const char* code) const;
    void RefreshClosableVolumes(char hedge);
    int GetCloseVolume(char direction, char offset) const;
    bool QueryMaxVolume(char direction, char hedge, double price);
    void MarkDeferredRefresh() { deferredRefresh_ = true; }
    bool DeferredRefresh() const { return deferredRefresh_; }
    void FillDefaultVolume(vcl::TCustomEdit* edit, char offset, char direction, char hedge);
    void UpdateFokFak(vcl::TCheckBox* fok, vcl::TCheckBox* fak);

    // ---- price helpers ----
    static std::string FormatPrice(double price, int decimals);
    int GetPriceDecimals() const;
    bool IsPriceOnTick(double price) const;
    double StepPrice(double price, int step) const;
    double GetLastPrice() const;
    double GetOppositePrice(char direction) const;
    static bool IsPlainPriceText(const std::string& text, vcl::TComboBox* list);

    // ---- contract box ----
    void FillProductList(vcl::TComboBox* combo);
    bool OnContractTextChange(vcl::TComboBox* combo);
    void FillHedgeCombo(vcl::TComboBox* combo);
    void SelectHedgeItem(vcl::TComboBox* combo, char hedge);
    const PanelQueries::HedgeChoices& HedgeChoices() const { return hedgeChoices_; }

    // ---- layers and boxes ----
    void ShowVolumeLayer(vcl::TControl* control, int alignment, bool above);
    void HideVolumeLayer();
    void ShowSoftKeyLayer(vcl::TWinControl* control, vcl::TControl* anchor);
    TVolumeSelectLayer* VolumeLayer() const { return volumeLayer_; }
    TSoftKeyLayer* SoftKeyLayer() const { return softKeys_; }
    // Through the message-box library over the panel's window; 1 means confirmed.
    int ConfirmBox(const char* name, const char* title, const std::string& text, unsigned icon, int flag);
    // The typed volume of a click whose largest order (of its parts) is more than one order
    // of the contract carries: refused with a box over the panel naming the figure (nothing is
    // sent, the field keeps what was typed); true when refused.
    bool RefuseUncarriedVolume(int typed, int largestOrder, bool marketPrice);
    void PlaceStandalone();
    // The cascade counter of the stand-alone panels (-3 .. 3).
    static int& CascadeCounter();
    // The manager the panel reports to (the program's instance).
    static OrderPanelMgr& Mgr() { return *OrderPanelMgr::GetInstance(); }

    // ---- trade lock ----
    void XPButtonSystemUnlockClick(vcl::TObject* sender);
    void XPEditPwdKeyDown(vcl::TObject* sender, win::WORD& key, vcl::TShiftState shift);
    void ImageSoftKeyClick(vcl::TObject* sender);
    // Overwrites the password edit's text before emptying it.
    void WipePassword();

    void WndProc(vcl::TMessage& m) override;

    // A box or a send is running: a close asked meanwhile waits until EndBusy, which answers
    // true when the panel is to close (the close is then posted and the caller stops).
    void BeginBusy() { ++busy_; }
    bool EndBusy();
    bool Busy() const { return busy_ > 0; }
    bool closeAfterBusyPending() const { return closeAfterBusy_; }

protected:
    // The panel takes a contract; a contract outside the push subscription has the main
    // window rebuild it (WM_USER+1602, wParam 0) so that its prices follow at once.
    void TakeContract(TradeHandle c);
    void CreateParams(vcl::TCreateParams& p) override;
    void CreateWindowDone() override;
    // Every kind's labels and panels pass their presses to FormMouseDown.
    void BindMouseDown(vcl::TControl* c);
    // The kind's designed client size: a stand-alone panel keeps it as its client area and
    // takes its cascade place.
    void ApplyDesignSize(int width, int height);
    int designWidth_ = 0, designHeight_ = 0;
    // The lock button's picture in all four states (0 locked, 1 unlocked).
    static void ShowLockImage(zqctl::TXPButton* lock, int image);
    // The hedge character of a hedge box's text ('1' 投机, '2' 套利, '3' 保值; 0 other).
    static char HedgeOfText(const std::string& text);

private:
    void BuildBase();
    bool locked_ = false;
    uint32_t stateBits_ = 0;
    int maxBuy_ = 0, maxSell_ = 0;
    // by a buy, by a sell, today by a buy, today by a sell
    int closable_[4] = {};
    CommonCalculator* calc_ = nullptr;
    TVolumeSelectLayer* volumeLayer_ = nullptr;
    TSoftKeyLayer* softKeys_ = nullptr;
    TOrderPanel* partner_ = nullptr;
    bool deferredRefresh_ = false;
    PanelQueries::HedgeChoices hedgeChoices_;
    bool registered_ = false;
    int busy_ = 0;
    bool closeAfterBusy_ = false;
};
