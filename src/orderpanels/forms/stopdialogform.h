// 止损止盈设置: the stop-loss/take-profit dialog of one position over its model (the working
// list, the checks and 保存 live in StopDialogModel). The list's cells are edited in place by
// five editors; warnings arrive as WM_USER+1506 and are shown by the window procedure.
#pragma once

#include <functional>
#include <string>

#include "orderpanels/stopdialog.h"
#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace zqctl {
class TXPButton;
class TXPRadioButton;
class TXPListView;
}  // namespace zqctl

class TSetStopOrderDlg : public vcl::TForm {
public:
    TSetStopOrderDlg(vcl::TComponent* owner, TradeSession& session);
    ~TSetStopOrderDlg() override;
    const char* ClassName() const override { return "TSetStopOrderDlg"; }

    StopDialogModel model;
    // Prepares the dialog over a position record (store index): the title, the rows.
    bool OpenForPosition(int index, const char* hedgeName);
    // A trade changed a position (Part of the trade bookkeeping): false when it is not the
    // dialog's position.
    bool OnPositionChanged(const InvestorPosition_Lite& record, const StopOrder* entry);
    // Message boxes (the form's own by default).
    std::function<int(const std::string&, const char*, unsigned)> box;
    // 查看帮助: opens the address (the shell's opener); the address is StopOrderHelpURL.
    std::function<void(const std::string&)> openURL;
    std::string helpURL;

    void FillRows();
    void XPRadioButton1Click(vcl::TObject* sender);
    // A left press on the list at (x, y): the editor of the cell under it.
    void XPListView1MouseDown(int x, int y);
    void XPEdit1Exit(vcl::TObject* sender);
    void StepEditor(vcl::TEdit* editor, int d);
    void XPButton4Click(vcl::TObject* sender);
    void XPButton1Click(vcl::TObject* sender);
    void Label9Click(vcl::TObject* sender);
    void FormShow(vcl::TObject* sender);
    // Every editor hidden without committing it.
    void CloseEditors();
    // The editor of a cell (column 1..5) of a row, opened as a click would.
    void OpenEditor(int row, int column);

    vcl::TLabel *Label1 = nullptr, *Label12 = nullptr, *Label10 = nullptr, *Label9 = nullptr;
    zqctl::TXPListView* XPListView1 = nullptr;
    vcl::TEdit *XPEdit1 = nullptr, *XPPriceEdit1 = nullptr, *XPPriceEdit2 = nullptr, *XPPriceEdit3 = nullptr;
    vcl::TUpDown *XPUpDown4 = nullptr, *XPUpDown1 = nullptr, *XPUpDown2 = nullptr, *XPUpDown3 = nullptr;
    vcl::TComboBox* XPComboBox1 = nullptr;
    zqctl::TXPRadioButton *XPRadioButton1 = nullptr, *XPRadioButton2 = nullptr, *XPRadioButton3 = nullptr;
    zqctl::TXPButton *XPButton1 = nullptr, *XPButton4 = nullptr, *XPButton2 = nullptr;

protected:
    void WndProc(vcl::TMessage& message) override;

private:
    vcl::TWinControl* EditorOf(int column) const;
    vcl::TUpDown* UpDownOf(vcl::TWinControl* editor) const;
    int SelectedRow() const;
    int editColumn_ = 0;
    bool detached_ = false;  // exits of hidden editors commit nothing
    int warningsPending_ = 0;  // posted warnings not shown yet
};
