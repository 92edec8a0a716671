// The 修改密码 and 帮助及说明 pages (see tradepages.h).
#include "trade/window/tradepages.h"

#include "controls/xpbutton.h"
#include "trade/tradefacade.h"
#include "trade/window/tradewindow.h"

namespace {

vcl::TLabel* TpLabel(vcl::TWinControl* parent, const char* text, int x, int y) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(text);
    return l;
}

vcl::TEdit* TpPassword(vcl::TWinControl* parent, int x, int y) {
    auto* e = new vcl::TEdit(parent);
    e->SetParent(parent);
    e->SetBounds(x, y, 150, 21);
    e->SetPasswordChar('*');
    e->SetMaxLength(40);
    return e;
}

}  // namespace

TradePagesView::TradePagesView(TradeWindow& frame, TradeWindowFacade& facade, vcl::TWinControl* page, int left)
    : f_(frame), w_(facade), left_(left) {
    PanelPassword = new vcl::TPanel(page);
    PanelPassword->SetParent(page);
    PanelPassword->SetBevelOuter(vcl::bvNone);
    PanelPassword->SetVisible(false);
    TpLabel(PanelPassword, "密码类型:", 20, 14);
    XPComboBoxPasswordKind = new vcl::TComboBox(PanelPassword);
    XPComboBoxPasswordKind->SetParent(PanelPassword);
    XPComboBoxPasswordKind->SetStyle(vcl::csDropDownList);
    XPComboBoxPasswordKind->SetBounds(130, 10, 150, 21);
    XPComboBoxPasswordKind->Items()->Add("交易密码");
    XPComboBoxPasswordKind->Items()->Add("资金密码");
    TpLabel(PanelPassword, "当前密码:", 20, 44);
    XPEditOldPassword = TpPassword(PanelPassword, 130, 40);
    TpLabel(PanelPassword, "新密码:", 20, 74);
    XPEditNewPassword = TpPassword(PanelPassword, 130, 70);
    TpLabel(PanelPassword, "再次输入新密码:", 20, 104);
    XPEditNewPassword2 = TpPassword(PanelPassword, 130, 100);
    XPButton25 = new zqctl::TXPButton(PanelPassword);
    XPButton25->SetParent(PanelPassword);
    XPButton25->SetBounds(130, 132, 80, 24);
    XPButton25->SetCaption("修改");
    XPButton25->OnClick = [this](vcl::TObject*) { f_.XPButton25Click(); };

    PanelHelp = new vcl::TPanel(page);
    PanelHelp->SetParent(page);
    PanelHelp->SetBevelOuter(vcl::bvNone);
    PanelHelp->SetVisible(false);
    TpLabel(PanelHelp, "澄岳软件有限公司", 20, 14);
    TpLabel(PanelHelp, "版权所有，保留一切权利。", 20, 36);
    TpLabel(PanelHelp, "电话: 400-000-0000", 20, 58);
    TpLabel(PanelHelp, "网址:", 20, 80);
    Label38 = TpLabel(PanelHelp, "", 130, 80);
    Label38->Font()->SetColor(0x00FF0000);
    Label38->SetCursor(vcl::crHandPoint);
    Label38->OnClick = [this](vcl::TObject*) { f_.Label38Click(); };
    TpLabel(PanelHelp, "帮助及说明请访问:", 20, 102);
    Label41 = TpLabel(PanelHelp, "", 130, 102);
    Label41->Font()->SetColor(0x00FF0000);
    Label41->SetCursor(vcl::crHandPoint);
    Label41->OnClick = [this](vcl::TObject*) { f_.Label41Click(); };
    Sync();
}

void TradePagesView::Show(int step, int width, int height) {
    for (vcl::TPanel* p : {PanelPassword, PanelHelp}) {
        const bool shown = (p == PanelPassword && step == 23) || (p == PanelHelp && step == 19);
        if (shown) p->SetBounds(left_, 24, std::max(0, width - left_), std::max(0, height - 24));
        p->SetVisible(shown);
    }
    Sync();
}

void TradePagesView::ReadInputs() {
    w_.Selection("XPComboBoxPasswordKind") = XPComboBoxPasswordKind->ItemIndex();
    for (vcl::TEdit* e : {XPEditOldPassword, XPEditNewPassword, XPEditNewPassword2}) {
        std::string typed = e->Text();
        w_.SetText(e == XPEditOldPassword ? "XPEditOldPassword" : e == XPEditNewPassword ? "XPEditNewPassword"
                                                                                          : "XPEditNewPassword2",
                   typed);
        WipeSecretText(typed);
    }
}

void TradePagesView::Sync() {
    XPComboBoxPasswordKind->SetItemIndex(w_.Selection("XPComboBoxPasswordKind"));
    XPEditOldPassword->SetText(w_.Text("XPEditOldPassword"));
    XPEditNewPassword->SetText(w_.Text("XPEditNewPassword"));
    XPEditNewPassword2->SetText(w_.Text("XPEditNewPassword2"));
    Label38->SetCaption(w_.Text("Label38"));
    Label41->SetCaption(w_.Text("Label41"));
}

void TradePagesView::FocusOldPassword() {
    if (PanelPassword->Visible() && XPEditOldPassword->CanFocus()) XPEditOldPassword->SetFocus();
}
