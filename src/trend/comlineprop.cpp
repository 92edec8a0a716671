/*
 * Builds a small form in code where the user picks a line style, a width from 1 to 5 and a colour.
 * Both constructors end in Build, which creates the controls and then calls FormCreate to load the
 * stored values into them. Style and width return to the fields in OKClick, while the colour
 * changes as soon as the colour dialog is accepted, so the getters should be read only after the
 * form ends with mrOk.
 */
#include "trend/comlineprop.h"

#include <cstring>

#include "win/gdi.h"

TComLinePropertyDlg::TComLinePropertyDlg(vcl::TComponent* AOwner, const char* caption, uint32_t colour, int32_t width,
                                         uint8_t style)
    : vcl::TForm(AOwner), style_(style), width_(width), colour_(colour) {
    // Copies at most 99 bytes. caption_ starts zeroed, so a longer text is cut but stays
    // terminated. This has to come before Build, whose FormCreate call reads caption_.
    if (caption) std::strncpy(caption_, caption, sizeof caption_ - 1);
    Build();
}

TComLinePropertyDlg::TComLinePropertyDlg(vcl::TComponent* AOwner) : vcl::TForm(AOwner) { Build(); }

void TComLinePropertyDlg::Build() {
    SetCaption("委托线属性");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    Font()->SetName("Tahoma");
    Font()->SetHeight(-12);
    SetClientWidth(230);
    SetClientHeight(150);
    auto label = [this](const char* text, int top) {
        vcl::TLabel* l = new vcl::TLabel(this);
        l->SetParent(this);
        l->SetCaption(text);
        l->SetBounds(16, top + 4, 40, 16);
        return l;
    };
    Label1 = label("线型", 12);
    Label2 = label("粗细", 42);
    Label3 = label("颜色", 72);
    auto combo = [this](int top, void (TComLinePropertyDlg::*draw)(vcl::TWinControl*, int, vcl::TRect, vcl::TOwnerDrawState)) {
        vcl::TComboBox* c = new vcl::TComboBox(this);
        c->SetParent(this);
        c->SetStyle(vcl::csOwnerDrawFixed);
        c->SetBounds(64, top, 150, 22);
        // The five empty items only give the combo its rows; what the user sees is painted by the
        // draw handler from the row index.
        for (int i = 0; i < 5; ++i) c->Items()->Add("");
        c->OnDrawItem = [this, draw](vcl::TWinControl* w, int i, vcl::TRect r, vcl::TOwnerDrawState s) { (this->*draw)(w, i, r, s); };
        return c;
    };
    ComboBox_Style = combo(12, &TComLinePropertyDlg::OnDrawItem_Style);
    ComboBox_Width = combo(42, &TComLinePropertyDlg::OnDrawItem_Width);
    Panel_Color = new vcl::TPanel(this);
    Panel_Color->SetParent(this);
    Panel_Color->SetBounds(64, 72, 150, 22);
    Panel_Color->SetCaption("");
    Panel_Color->OnClick = [this](vcl::TObject* s) { Panel_ColorClick(s); };
    OK = new vcl::TButton(this);
    OK->SetParent(this);
    OK->SetCaption("确定");
    OK->SetDefault(true);
    OK->ModalResult = vcl::mrOk;
    OK->SetBounds(40, 112, 75, 25);
    OK->OnClick = [this](vcl::TObject* s) { OKClick(s); };
    Cancel = new vcl::TButton(this);
    Cancel->SetParent(this);
    Cancel->SetCaption("取消");
    Cancel->Cancel = true;
    Cancel->ModalResult = vcl::mrCancel;
    Cancel->SetBounds(128, 112, 75, 25);
    FormCreate(this);
}

void TComLinePropertyDlg::FormCreate(vcl::TObject*) {
    // A style outside 0 to 4 leaves the combo unselected, and OKClick then keeps the old value
    // unless a row is picked. A width is one more than its row, so width 3 selects row 2.
    if (style_ >= 0 && style_ <= 4) ComboBox_Style->SetItemIndex(style_);
    if (width_ >= 1 && width_ <= 5) ComboBox_Width->SetItemIndex(width_ - 1);
    if (caption_[0]) SetCaption(caption_);
    Panel_Color->SetColor(static_cast<vcl::TColor>(colour_));
}

void TComLinePropertyDlg::DrawSample(vcl::TWinControl* control, const vcl::TRect& rect, int penStyle, int penWidth) {
    vcl::TComboBox* c = dynamic_cast<vcl::TComboBox*>(control);
    if (!c || !c->Canvas()) return;
    win::HDC dc = c->Canvas()->Handle();
    if (!dc) return;
    const win::RECT r = rect;
    win::HBRUSH back = win::CreateSolidBrush(0xFFFFFF);
    win::FillRect(dc, &r, back);
    win::DeleteObject(back);
    win::HPEN pen = win::CreatePen(penStyle, penWidth, 0);
    win::HGDIOBJ old = win::SelectObject(dc, pen);
    const int y = (r.top + r.bottom) / 2;
    win::MoveToEx(dc, r.left + (r.right - r.left) / 10, y, nullptr);
    win::LineTo(dc, static_cast<int>(r.left + r.right * 0.9), y);
    // The pen must leave the device context before it is deleted, so the previous one is selected
    // back first.
    win::SelectObject(dc, old);
    win::DeleteObject(pen);
}

void TComLinePropertyDlg::OnDrawItem_Style(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState) {
    // The row index is itself the GDI pen style, from 0 solid to 4 dash-dot-dot. The width stays 1
    // because CreatePen draws broken lines only at that width.
    DrawSample(Control, Rect, Index, 1);
}

void TComLinePropertyDlg::OnDrawItem_Width(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState) {
    DrawSample(Control, Rect, win::PS_SOLID, Index + 1);
}

void TComLinePropertyDlg::Panel_ColorClick(vcl::TObject*) {
    if (!colourDialog_) return;
    colourDialog_->Color = static_cast<vcl::TColor>(colour_);
    if (!colourDialog_->Execute()) return;
    // Keeps the 24 colour bits and drops the top byte, so 0x010000FF would be stored as 0x0000FF.
    colour_ = static_cast<uint32_t>(colourDialog_->Color) & 0xFFFFFF;
    Panel_Color->SetColor(static_cast<vcl::TColor>(colour_));
}

void TComLinePropertyDlg::OKClick(vcl::TObject*) {
    if (ComboBox_Style->ItemIndex() >= 0) style_ = ComboBox_Style->ItemIndex();
    width_ = ComboBox_Width->ItemIndex() + 1;
}
