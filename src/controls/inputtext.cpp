/*
 * Builds a small modal dialog in code and adapts it to each request. The constructor creates the
 * controls with the form as their owner, Setup sets texts, visibility and input mode before the
 * dialog is shown, and FormShow places the focus when it appears.
 */
#include "controls/inputtext.h"

#include "controls/xpedit.h"

TInputTextDlg::TInputTextDlg(TComponent* owner) : TForm(owner) {
    SetCaption("");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    Font()->SetName("Tahoma");
    SetClientWidth(353);
    SetClientHeight(102);
    Label1 = new vcl::TLabel(this);
    Label1->SetParent(this);
    Label1->SetBounds(16, 16, 200, 14);
    Label1->SetCaption("请输入:");
    Edit1 = new zqctl::TXPEdit(this);
    Edit1->SetParent(this);
    Edit1->SetBounds(16, 34, 321, 21);
    CheckBox1 = new vcl::TCheckBox(this);
    CheckBox1->SetParent(this);
    CheckBox1->SetBounds(16, 68, 120, 17);
    CheckBox1->SetCaption("全部");
    CheckBox1->SetChecked(true);
    Button1 = new vcl::TButton(this);
    Button1->SetParent(this);
    Button1->SetBounds(184, 66, 72, 24);
    Button1->SetCaption("确定");
    Button1->SetDefault(true);
    Button1->ModalResult = vcl::mrOk;
    Button2 = new vcl::TButton(this);
    Button2->SetParent(this);
    Button2->SetBounds(264, 66, 72, 24);
    Button2->SetCaption("取消");
    Button2->Cancel = true;
    Button2->ModalResult = vcl::mrCancel;
    OnShow = [this](TObject* s) { FormShow(s); };
}

void TInputTextDlg::Setup(const char* caption, const char* prompt, const char* checkText, int mode, int maxLength) {
    SetCaption(caption ? caption : "");
    Label1->SetCaption(prompt ? prompt : "");
    CheckBox1->SetVisible(checkText != nullptr);
    CheckBox1->SetCaption(checkText ? checkText : "");
    mode_ = mode;
    Edit1->SetText("");
    // Passing 0 clears a mask left by an earlier password request, so one dialog can serve several
    // calls. The check box keeps its checked state across calls.
    Edit1->SetPasswordChar(mode == 1 ? '*' : 0);
    Edit1->SetVisible(mode != 2);
    Edit1->SetMaxLength(maxLength < 0 ? 0 : maxLength);
}

void TInputTextDlg::FormShow(TObject*) {
    // Mode 2 hides the edit, and a hidden control must not be given the focus.
    if (Edit1->Visible() && Edit1->CanFocus()) Edit1->SetFocus();
}
