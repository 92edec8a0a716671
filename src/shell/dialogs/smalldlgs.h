// Small dialogs of the main window: the user information box "用户信息" (TAboutBox), the about
// box "关于" (Trighrbox) and the market chooser "市场选择" (TMarketSelectDlg).
#pragma once

#include <cstdint>
#include <string>

#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TAboutBox : public vcl::TForm {
public:
    explicit TAboutBox(vcl::TComponent* owner);
    const char* ClassName() const override { return "TAboutBox"; }

    // Set by the opener before ShowUserInfo.
    int loggedIn = 0;
    char loginName[17] = {};
    int32_t expiry = 0;  // yyyymmdd
    void ShowUserInfo();
    void FormPaint(vcl::TObject* Sender);

    vcl::TLabel *Label1 = nullptr, *Label3 = nullptr, *Label5 = nullptr;
    vcl::TLabel *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr;
    vcl::TLabel *Label10 = nullptr, *Label11 = nullptr;
    vcl::TButton* Button1 = nullptr;
};

class Trighrbox : public vcl::TForm {
public:
    explicit Trighrbox(vcl::TComponent* owner);
    const char* ClassName() const override { return "Trighrbox"; }

    void FormCreate(vcl::TObject* Sender);
    // The link target of the version ([UserInfo] UpdateLog followed by the version number).
    std::string VersionLink() const;
    void Label10Click(vcl::TObject* Sender);
    void Label8Click(vcl::TObject* Sender);

    vcl::TImage* Image1 = nullptr;
    vcl::TLabel* Label10 = nullptr;  // the version link
    vcl::TLabel* Label8 = nullptr;   // the web address link
    vcl::TButton* Button1 = nullptr;
};

// The version number n as "%u.%u.%u" of n / 10,000,000, n % 10,000,000 / 10,000, n % 10,000.
std::string FormatProgramVersion(uint32_t n);
// The expiry date n (yyyymmdd) as "%04d年%02d月%02d日".
std::string FormatExpiryDate(int32_t n);

class TMarketSelectDlg : public vcl::TForm {
public:
    explicit TMarketSelectDlg(vcl::TComponent* owner);
    const char* ClassName() const override { return "TMarketSelectDlg"; }

    void FormCreate(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);

    vcl::TListView* ListView1 = nullptr;
    vcl::TButton* Button1 = nullptr;  // "确定"
    vcl::TButton* Button2 = nullptr;  // "取消"
    uint8_t result = 0;               // the chosen market's index
};

// The type and status texts of the market chooser.
const char* MarketTypeText(int type);
const char* MarketStatusText(int status);
