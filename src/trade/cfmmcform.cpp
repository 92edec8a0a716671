#include "trade/cfmmcform.h"

#include <cstdio>
#include <cstring>

#include "public/configure.h"

using namespace vcl;

namespace {

constexpr const char* kDefaultCfmmcUrl = "https://investorservice.cfmmc.com/loginByKey.do";

// A text field of the record, cut inside its width.
std::string Field(const char* p, size_t width) { return std::string(p, strnlen(p, width)); }

}  // namespace

std::string FormUrlEncode(const char* text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string CfmmcLoginBody(const CZorqCFMMCField& r, unsigned version) {
    const std::string company = Field(r.CompanyID, sizeof r.CompanyID);
    const std::string user = Field(r.UserID, sizeof r.UserID);
    const std::string password = Field(r.Password, sizeof r.Password);
    char version_text[48];
    std::snprintf(version_text, sizeof version_text, "V%u.%u.%u", version / 10000000u, version % 10000000u / 10000u,
                  version % 10000u);
    return "companyID=" + FormUrlEncode(company.c_str()) + "&userid=" + FormUrlEncode(user.c_str()) +
           "&keyid=" + std::to_string(r.KeyID) + "&passwd=" + FormUrlEncode(password.c_str()) +
           "&pcompinfo=" + FormUrlEncode("ZQ") + "&productinfo=" + FormUrlEncode("QMR") +
           "&productversion=" + FormUrlEncode(version_text);
}

std::string CfmmcLoginUrl() { return ConfigureMgr::GetInstance()->GetString(4, "CFMMC", "URL", kDefaultCfmmcUrl); }

TQueryCFMMCForm::TQueryCFMMCForm(TComponent* AOwner, const int32_t words[13], unsigned version)
    : TForm(AOwner), version_(version) {
    static_assert(sizeof record_ == 13 * sizeof(int32_t));
    std::memcpy(&record_, words, sizeof record_);
    Name = "QueryCFMMCForm";
    SetCaption("保证金监控中心");
    SetBorderIcons(TBorderIcons{biSystemMenu, biMinimize, biMaximize});
    Position = poScreenCenter;
    SetBounds(0, 0, 883, 709);
    CppWebBrowser1 = new TCppWebBrowser(this);
    CppWebBrowser1->SetParent(this);
    CppWebBrowser1->SetAlign(alClient);
    OnShow = [this](TObject* s) { FormShow(s); };
}

void TQueryCFMMCForm::FormShow(TObject*) {
    const std::string body = CfmmcLoginBody(record_, version_);
    const std::string header = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string url = CfmmcLoginUrl();
    const Variant post = Variant::ByteArray(body.data(), body.size());
    if (post.kind() != Variant::vtBytes) return;
    CppWebBrowser1->Navigate(url, Variant(navNoReadFromCache | navNoWriteToCache), Variant(), post, Variant(header.c_str()));
}
