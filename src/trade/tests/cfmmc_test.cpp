// The margin-monitoring-centre window: the login form body and the address it goes to.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/plat_test.h"
#include "plat/test_env.h"
#include "public/configure.h"
#include "support/trade_tree.h"
#include "trade/cfmmcform.h"

namespace {

// Checks the login form that the monitoring-centre window posts: how the body is built from a
// record and a version number, which address is used, and which addresses may receive it. Body and
// address rules are called directly as functions, while the window is built from the record's raw
// words and driven through FormShow. The address comes from the settings through a cached manager,
// so a case that writes the settings file clears the cache before reading it.
static auto* const kCfmmcTestEnv = plat::test::installEnv();

CZorqCFMMCField Record(const char* company, const char* user, int key, const char* password) {
    // Zeroing the record and copying at most size minus one bytes leaves a terminator in each text
    // field, even when the input is too long.
    CZorqCFMMCField r{};
    std::strncpy(r.CompanyID, company, sizeof r.CompanyID - 1);
    std::strncpy(r.UserID, user, sizeof r.UserID - 1);
    r.KeyID = key;
    std::strncpy(r.Password, password, sizeof r.Password - 1);
    return r;
}

TEST(CfmmcLogin, BodyFieldsInOrderAndEncoded) {
    struct Row {
        const char* name;
        CZorqCFMMCField record;
        // The version packs three numbers as major times 10000000 plus minor times 10000 plus
        // build: 30010042 gives V3.1.42 and 123 gives V0.0.123.
        unsigned version;
        const char* body;
    } rows[] = {
        {"digits unchanged", Record("0001", "00001234", 20447, "A1FAA709B85FC370"), 30010042,
         "companyID=0001&userid=00001234&keyid=20447&passwd=A1FAA709B85FC370&pcompinfo=ZQ&productinfo=QMR"
         "&productversion=V3.1.42"},
        {"space and ampersand encoded", Record("0001", "a b&c", 7, "p=1+2"), 10000000,
         "companyID=0001&userid=a%20b%26c&keyid=7&passwd=p%3D1%2B2&pcompinfo=ZQ&productinfo=QMR&productversion=V1.0.0"},
        {"GBK bytes encoded byte by byte", Record("0001", "甲", -1, ""), 123,
         "companyID=0001&userid=%BC%D7&keyid=-1&passwd=&pcompinfo=ZQ&productinfo=QMR&productversion=V0.0.123"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CfmmcLoginBody(r.record, r.version), r.body);
    }
    // Fields filled to their width are cut there, never read past.
    CZorqCFMMCField full{};
    // No terminator is left in the three text fields, so only their widths of 11, 13 and 24 bytes
    // can end the values.
    std::memset(full.CompanyID, 'C', sizeof full.CompanyID);
    std::memset(full.UserID, 'U', sizeof full.UserID);
    std::memset(full.Password, 'P', sizeof full.Password);
    // The search text ends with an ampersand after the password, so a value running even one byte
    // past its field would not match.
    const std::string body = CfmmcLoginBody(full, 0);
    EXPECT_NE(body.find("companyID=" + std::string(11, 'C') + "&userid=" + std::string(13, 'U') + "&keyid=0&passwd=" +
                        std::string(24, 'P') + "&"),
              std::string::npos)
        << body;
}

TEST(CfmmcLogin, TheAddressComesFromTheSettings) {
    tradetest::TradeTree t;
    // Drops values cached by an earlier case, so that the built-in address is what comes back
    // while the file sets none.
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_EQ(CfmmcLoginUrl(), "https://investorservice.cfmmc.com/loginByKey.do");
    t.tree().writeFile("cfg/Setting.ini", "[CFMMC]\r\nURL=http://127.0.0.1:9/loginByKey.do\r\n");
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_EQ(CfmmcLoginUrl(), "http://127.0.0.1:9/loginByKey.do");
    // The window keeps the record it was made with.
    CZorqCFMMCField r = Record("0001", "00001234", 5, "X");
    // The window takes the record as 13 words of 4 bytes, which is 52 bytes: 11 + 13 for the ids,
    // 4 for the key and 24 for the password. A change to the record's layout must keep this count
    // in step.
    int32_t words[13];
    std::memcpy(words, &r, sizeof words);
    TQueryCFMMCForm form(nullptr, words, 0);
    EXPECT_STREQ(form.Record().UserID, "00001234");
    EXPECT_EQ(form.Width(), 883);
    EXPECT_EQ(form.Height(), 709);
    EXPECT_EQ(form.Caption(), "保证金监控中心");
}

TEST(CfmmcLogin, OnlyHttpsOrThisMachineReceivesTheForm) {
    const struct {
        const char* url;
        bool allowed;
    } rows[] = {
        {"https://investorservice.cfmmc.com/loginByKey.do", true},
        {"HTTPS://x.example/", true},
        {"https://", false},
        {"http://investorservice.cfmmc.com/loginByKey.do", false},
        {"http://127.0.0.1:8080/loginByKey.do", true},
        {"http://127.1.2.3/", true},
        {"http://localhost/loginByKey.do", true},
        {"http://[::1]:99/x", true},
        {"http://[::2]/x", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://user@127.0.0.1/", false},
        {"http://128.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"", false},
    };
    for (const auto& r : rows) EXPECT_EQ(CfmmcUrlAllowed(r.url), r.allowed) << r.url;
}

TEST(CfmmcLogin, APlainAddressSendsNothingAndThePasswordGoes) {
    tradetest::TradeTree t;
    t.tree().writeFile("cfg/Setting.ini", "[CFMMC]\r\nURL=http://centre.example/loginByKey.do\r\n");
    ConfigureMgr::GetInstance()->ClearCache();
    CZorqCFMMCField r = Record("0001", "00001234", 5, "SECRET");
    int32_t words[13];
    std::memcpy(words, &r, sizeof words);
    TQueryCFMMCForm form(nullptr, words, 0);
    // Must be registered before FormShow, which raises the box itself. The text repeats the
    // refused address.
    plat::test::expectMessageBox(
        plat::test::Match("没有发送：表单只经 https 提交（http://centre.example/loginByKey.do）", "错误"), win::IDOK);
    form.FormShow(nullptr);
    // An empty location shows that the browser was never sent anywhere.
    EXPECT_EQ(form.CppWebBrowser1->LocationURL(), "");
    // The password is wiped although nothing was sent. The length is capped at 24, the field's
    // width, since the field need not hold a terminator.
    EXPECT_EQ(std::string(form.Record().Password, strnlen(form.Record().Password, 24)), "");
}

}  // namespace
