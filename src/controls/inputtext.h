// The one-line input dialog: a prompt, an edit (plain, password, or none), an optional check
// box and the buttons "确定" and "取消". The caller sets it up, may rename and move the buttons,
// shows it modally and reads Edit1's text (and CheckBox1) after mrOk.
#pragma once

#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TInputTextDlg : public vcl::TForm {
public:
    explicit TInputTextDlg(vcl::TComponent* owner);
    const char* ClassName() const override { return "TInputTextDlg"; }

    // Caption and prompt; the check box shown only with a text (null: hidden); mode 0 plain,
    // 1 password ("*"), 2 no edit box; the maximum length (negative: any).
    void Setup(const char* caption, const char* prompt, const char* checkText, int mode, int maxLength);
    int Mode() const { return mode_; }

    vcl::TLabel* Label1 = nullptr;
    vcl::TEdit* Edit1 = nullptr;
    vcl::TButton* Button1 = nullptr;  // "确定"
    vcl::TButton* Button2 = nullptr;  // "取消"
    vcl::TCheckBox* CheckBox1 = nullptr;

private:
    void FormShow(vcl::TObject* Sender);
    int mode_ = 0;
};
