// The message-box library: bound by name, OK/Cancel for a confirmation, Yes/No/Cancel for the
// short-position ones, the caller's icon kept, nothing remembered between two asks.
#include <gtest/gtest.h>

#include "controls/msgboxlib.h"
#include "plat/test_msgbox.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

namespace {

using plat::test::Match;

class MessageBoxLibrary : public ctltest::FormFixture {
protected:
    void SetUp() override {
        ctltest::FormFixture::SetUp();
        // Resetting comes before switching to scripted boxes, so expectations left by an earlier
        // test cannot answer a call made in this one.
        plat::test::resetMessageBoxes();
        plat::test::useScriptedMessageBoxes();
        plat::test::setStrictMessageBoxes(true);  // an unexpected box fails instead of waiting
    }
    void TearDown() override {
        // Unmet expectations are checked before the reset: a box that was scripted but not asked
        // for must fail the test, not be cleared away.
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        plat::test::resetMessageBoxes();
        plat::test::useRealMessageBoxes();
        ctltest::FormFixture::TearDown();
    }
};

TEST_F(MessageBoxLibrary, LoadsByNameAndRecordsItsStart) {
    msgboxlib::RegisterStandIn();
    win::HMODULE m = win::LoadLibraryA("zezadariro.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(win::GetProcAddress(m, "ZEZadAriRo_MessageBox"), nullptr);
    EXPECT_EQ(ZEZadAriRo_Initialize("..\\cfg\\ZEZadAriRo.xml", "C:\\zq\\user\\"), 1);
    const msgboxlib::InitArguments a = msgboxlib::LastInitArguments();
    EXPECT_TRUE(a.called);
    EXPECT_EQ(a.settingsPath, "..\\cfg\\ZEZadAriRo.xml");
    EXPECT_EQ(a.userFolder, "C:\\zq\\user\\");
}

TEST_F(MessageBoxLibrary, AnswersAreTheBoxsOwn) {
    vcl::TForm* f = makeForm();
    f->Show();
    struct Row {
        const char* box;
        win::UINT style;
        win::UINT buttons;
        int answer;
    } rows[] = {
        {"传统下单确认", win::MB_ICONWARNING, win::MB_OKCANCEL, win::IDOK},
        {"传统下单确认", win::MB_ICONWARNING, win::MB_OKCANCEL, win::IDCANCEL},  // asked again, never remembered
        {"拖线改单确认", win::MB_ICONQUESTION | win::MB_YESNO, win::MB_OKCANCEL, win::IDOK},
        {"持仓不足确认", win::MB_ICONWARNING, win::MB_YESNOCANCEL, win::IDNO},
        {"持仓不足确认2", win::MB_ICONWARNING, win::MB_YESNOCANCEL, win::IDYES},
    };
    for (const Row& r : rows) {
        // The expected buttons come from the box name, not from the caller's style. The third row
        // passes MB_YESNO and still expects MB_OKCANCEL, while its MB_ICONQUESTION is kept by the
        // icon mask. The last argument of Match names the bits under comparison: buttons, icon and
        // topmost.
        plat::test::expectMessageBox(
            Match("请确认？", "改单提示", r.buttons | (r.style & win::MB_ICONMASK) | win::MB_TOPMOST,
                  win::MB_TYPEMASK | win::MB_ICONMASK | win::MB_TOPMOST),
            r.answer);
        // The answer scripted just above must come back unchanged; the box name is printed on
        // failure to tell the rows apart.
        EXPECT_EQ(ZEZadAriRo_MessageBox(f->Handle(), r.box, "改单提示", "请确认？", r.style, 0), r.answer) << r.box;
    }
}

}  // namespace
