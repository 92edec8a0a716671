// The margin-monitoring-centre window: a web browser that logs the investor in to the
// centre's investor service by posting the access data the trader library supplied.
#pragma once

#include <cstdint>
#include <string>

#include "trade/traderrecords.h"
#include "vcl/forms.h"
#include "vcl/webbrowser.h"

// The body of the centre's login-by-key form for a record, each value URL-encoded.
// `version` is major * 10000000 + minor * 10000 + build.
std::string CfmmcLoginBody(const CZorqCFMMCField& record, unsigned version);
// Percent-encoding of a form value: letters, digits and "-_.~" stay, every other byte
// (GBK bytes included) becomes %XX.
std::string FormUrlEncode(const char* text);
// Setting.ini [CFMMC] URL.
std::string CfmmcLoginUrl();
// The address may receive the login form: https://, or http:// to a loopback host
// (127.0.0.0/8, localhost, [::1]).
bool CfmmcUrlAllowed(const std::string& url);

class TQueryCFMMCForm : public vcl::TForm {
public:
    // The record's 13 words in order, and the program's version number.
    TQueryCFMMCForm(vcl::TComponent* AOwner, const int32_t words[13], unsigned version);
    const char* ClassName() const override { return "TQueryCFMMCForm"; }

    // Sends the login post.
    void FormShow(vcl::TObject* Sender);
    const CZorqCFMMCField& Record() const { return record_; }

    vcl::TCppWebBrowser* CppWebBrowser1 = nullptr;

private:
    CZorqCFMMCField record_{};
    unsigned version_ = 0;
};
