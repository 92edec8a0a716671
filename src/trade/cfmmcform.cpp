/*
 * Logs the investor in to a web service by posting a form from an embedded browser. The
 * constructor copies the access record and hooks OnShow; showing the window then reads the address
 * from the settings, checks it, builds the body and hands it to the browser. An address that fails
 * the check ends in a message box and no request. On both paths the password in the record is
 * wiped, so one window serves one login: a second show would have only an empty password to send.
 */
#include "trade/cfmmcform.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "public/configure.h"
#include "win/user.h"

using namespace vcl;

namespace {

constexpr const char* kDefaultCfmmcUrl = "https://investorservice.cfmmc.com/loginByKey.do";

// A text field of the record, cut inside its width.
std::string Field(const char* p, size_t width) { return std::string(p, strnlen(p, width)); }

}  // namespace

// Reads up to the first zero byte; the pointer must not be null. The bytes are taken as unsigned,
// because a negative char would index outside the hex table. A blank becomes %20 and the byte 0xD6
// becomes %D6.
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
    std::string password = Field(r.Password, sizeof r.Password);
    char version_text[48];
    // Takes the packed number apart: 60010123 gives V6.1.123.
    std::snprintf(version_text, sizeof version_text, "V%u.%u.%u", version / 10000000u, version % 10000000u / 10000u,
                  version % 10000u);
    std::string encoded = FormUrlEncode(password.c_str());
    std::string body;
    body.reserve(128 + encoded.size());
    body = "companyID=" + FormUrlEncode(company.c_str()) + "&userid=" + FormUrlEncode(user.c_str()) +
           "&keyid=" + std::to_string(r.KeyID) + "&passwd=";
    body += encoded;
    body += "&pcompinfo=" + FormUrlEncode("ZQ") + "&productinfo=" + FormUrlEncode("QMR") +
            "&productversion=" + FormUrlEncode(version_text);
    // The copies of the password go; the caller wipes the body once it was sent.
    explicit_bzero(password.data(), password.size());
    explicit_bzero(encoded.data(), encoded.size());
    return body;
}

std::string CfmmcLoginUrl() { return ConfigureMgr::GetInstance()->GetString(4, "CFMMC", "URL", kDefaultCfmmcUrl); }

bool CfmmcUrlAllowed(const std::string& url) {
    // The prefix is matched without regard to case, and something must follow its eight
    // characters.
    if (strncasecmp(url.c_str(), "https://", 8) == 0) return url.size() > 8;
    if (strncasecmp(url.c_str(), "http://", 7) != 0) return false;
    // Plain http only to this machine (a local stand-in of the service).
    const size_t start = 7;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string host = url.substr(start, end - start);
    // With a user part, as in "localhost:x@other", the cut at the colon would leave "localhost"
    // although the request goes to the other host.
    if (host.find('@') != std::string::npos) return false;
    // Handled before the cut at the first colon, which would split the bracketed address. Only the
    // end or a port may follow the bracket.
    if (!host.empty() && host[0] == '[') return strncasecmp(host.c_str(), "[::1]", 5) == 0 && (host.size() == 5 || host[5] == ':');
    host = host.substr(0, host.find(':'));
    if (strcasecmp(host.c_str(), "localhost") == 0) return true;
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    // The extra %c has to stay unread: "127.0.0.1.example" fills five fields and is refused. Three
    // digits can still be 300, hence the range checks.
    return std::sscanf(host.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 &&
           c < 256 && d < 256;
}

TQueryCFMMCForm::TQueryCFMMCForm(TComponent* AOwner, const int32_t words[13], unsigned version)
    : TForm(AOwner), version_(version) {
    // The copy below takes exactly 13 words, so a change in the record's size stops the build
    // instead of shifting fields.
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
    const std::string url = CfmmcLoginUrl();
    // The access password travels only encrypted (or to this machine); nothing is sent else.
    if (!CfmmcUrlAllowed(url)) {
        // This path returns early, so it needs its own wipe. explicit_bzero is used because a
        // compiler may drop an ordinary clearing of memory that is not read again.
        explicit_bzero(record_.Password, sizeof record_.Password);
        win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, ("没有发送：表单只经 https 提交（" + url + "）").c_str(),
                         "错误", win::MB_OK | win::MB_ICONERROR);
        return;
    }
    std::string body = CfmmcLoginBody(record_, version_);
    const std::string header = "Content-Type: application/x-www-form-urlencoded\r\n";
    {
        // The inner block ends the life of this variant before the body is wiped. If no byte array
        // came out, nothing is posted, but the wiping still follows.
        const Variant post = Variant::ByteArray(body.data(), body.size());
        if (post.kind() == Variant::vtBytes)
            CppWebBrowser1->Navigate(url, Variant(navNoReadFromCache | navNoWriteToCache), Variant(), post,
                                     Variant(header.c_str()));
    }
    // Handed over: the password of the record and of the body goes.
    explicit_bzero(body.data(), body.size());
    explicit_bzero(record_.Password, sizeof record_.Password);
}
