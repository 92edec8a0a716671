// 条件单设置: the condition-order dialog over its model (ConditionDialogModel holds the inputs,
// the checks and the record). Read copies the controls into the model, Sync the model into
// the controls; the simple and the advanced mode differ in what is shown and where the
// buttons sit.
#pragma once

#include <functional>
#include <string>

#include "orderentry/conditiondialog.h"
#include "orderpanels/forms/layers.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

class PanelQueries;
namespace zqctl {
class TXPButton;
class TXPRadioButton;
}  // namespace zqctl

class TSetConditionOrderDlg : public TPopupDlg {
public:
    TSetConditionOrderDlg(vcl::TComponent* owner, TradeSession& session, ConditionOrderStore& store,
                          win::HWND mainWindow = nullptr);
    ~TSetConditionOrderDlg() override;
    const char* ClassName() const override { return "TSetConditionOrderDlg"; }

    ConditionDialogModel model;
    // The edited order's copy (null for a new order): 确定 writes the record there.
    ConditionOrder* edited = nullptr;
    // Message boxes (the form's own by default).
    std::function<int(const std::string&, const char*, unsigned)> box;
    std::function<void(const std::string&)> openURL;
    std::string helpURL;
    // The contract box's product, series and contract lists (none without it).
    const PanelQueries* queries = nullptr;

    void InitNewOrder(const CContractInfo& c, int direction, int offset, const std::string& priceText, int volume);
    void LoadOrder(const CContractInfo* c, ConditionOrder* order);
    // The controls into the model, and the model into the controls (with the visibility rules).
    void Read();
    void Sync();
    // The mode's layout (no model change).
    void Layout();
    void UpdateSummary();
    void XPButton1Click(vcl::TObject* sender);
    void XPButton3Click(vcl::TObject* sender);
    // One step of a price box (which: 1 price, 2 condition price, 3 stop, 4 float, 5 profit).
    void StepBox(int which, int d);
    void XPComboBox4DropDown(vcl::TObject* sender);
    void XPComboBox4Change(vcl::TObject* sender);
    void XPPriceEdit1Click(vcl::TObject* sender);
    void XPPriceEdit1Exit(vcl::TObject* sender);
    void XPListBox1Click(vcl::TObject* sender);
    void XPEdit3Click(vcl::TObject* sender);
    void XPButtonVolumePickerClick(vcl::TObject* sender);
    void Label46Click(vcl::TObject* sender);
    // The price box a control belongs to (0: none).
    int PriceBoxOf(const vcl::TWinControl* c) const;

    vcl::TLabel *Label4 = nullptr, *Label2 = nullptr, *Label46 = nullptr, *Label15 = nullptr, *Label16 = nullptr;
    vcl::TComboBox* XPComboBox4 = nullptr;
    vcl::TPanel *Panel4 = nullptr, *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr;
    zqctl::TXPRadioButton *XPRadioButton6 = nullptr, *XPRadioButton7 = nullptr, *XPRadioButton8 = nullptr,
                          *XPRadioButton9 = nullptr;
    vcl::TComboBox *XPComboBox1 = nullptr, *XPComboBox2 = nullptr, *XPComboBox3 = nullptr;
    vcl::TEdit *XPEdit2 = nullptr, *XPPriceEdit2 = nullptr, *XPPriceEdit1 = nullptr, *XPEdit3 = nullptr,
               *XPEdit14 = nullptr, *XPPriceEdit3 = nullptr, *XPPriceEdit4 = nullptr, *XPPriceEdit5 = nullptr;
    vcl::TUpDown *XPUpDown2 = nullptr, *XPUpDown3 = nullptr, *XPUpDown14 = nullptr;
    vcl::TUpDown* PriceSpins[6] = {};  // by box: 1 price .. 5 profit (XPUpDownP1 .. P5)
    vcl::TDateTimePicker* DateTimePicker1 = nullptr;
    vcl::TLabel *Label5 = nullptr, *Label40 = nullptr;
    zqctl::TXPRadioButton *XPRadioButton1 = nullptr, *XPRadioButton2 = nullptr, *XPRadioButton3 = nullptr,
                          *XPRadioButton4 = nullptr, *XPRadioButton5 = nullptr;
    vcl::TListBox* XPListBox1 = nullptr;
    vcl::TPanel* PanelVolumePicker1 = nullptr;
    vcl::TCheckBox *XPCheckBox8 = nullptr, *XPCheckBox3 = nullptr;
    vcl::TLabel *Label10 = nullptr, *Label11 = nullptr, *Label12 = nullptr;
    vcl::TBevel *Bevel1 = nullptr, *Bevel3 = nullptr, *Bevel4 = nullptr;
    zqctl::TXPButton *XPButton3 = nullptr, *XPButton1 = nullptr, *XPButton2 = nullptr;

private:
    vcl::TEdit* PriceBox(int which) const;
    void Visibility();
    void HideLayers();
    void ContractList(int level, const std::string& text);
    bool syncing_ = false;
    bool dropping_ = false;  // the drop-down handler is suspended while a list drops again
};
