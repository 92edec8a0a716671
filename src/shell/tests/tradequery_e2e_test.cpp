// The trade window's 查询 page and the 交易统计 dialog in the running main window after a trade
// login against the simulator's broker: 资金状况 pressed twice within the query interval, the
// latest daily statement in the memo, and 最近一周 built into the report page from the broker's
// statements (the page as the web view draws it, a golden), a second run answered from the
// account's cache without a broker request.
#include <gtest/gtest.h>

#include <string>

#include "analytics/windows/execposlistform.h"
#include "controls/xpbutton.h"
#include "plat/test_gdi.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/filehelpers.h"
#include "support/live_window.h"
#include "support/trade_login.h"
#include "trade/cfmmcform.h"
#include "trade/statistics/statcache.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"
#include "trade/window/tojidlg.h"
#include "trade/window/tradepages.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "win/fileapi.h"
#include "win/gdi.h"

namespace {

constexpr int kTqSettlementSlot = 11;  // the broker's QuerySettlementInfo

class TradeQueryLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    int Statements() { return static_cast<int>(sim_->requests("broker", kTqSettlementSlot).size()); }
    // Logs in as 00001234 through the panel and confirms the chain's notes up to trading.
    bool LogInToTrading() {
        TradeWindowView* v = frame_->TradeFrame->View();
        if (!v || !Until([&] { return v->FrameVisible(); })) return false;
        plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
        // The account holds options exercisable today: their list comes at the end of the login.
        plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
        shelltest::PressTradeLogin(*frame_, *v);
        TradeSession& s = *frame_->Trade;
        if (!shelltest::ConfirmTradeLoginMessages(*frame_, *v, 12, kTradeLoginWaitMs)) return false;
        return Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs);
    }
    std::string Status() { return frame_->TradeWindow->Text("Label22"); }
};

TEST_F(TradeQueryLive, FundsTwiceTheStatementAndAWeekReportThenFromTheCache) {
    InstallTrading();
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(frame_->TradeFrame, nullptr);
    ASSERT_TRUE(LogInToTrading());
    TradeWindowView* v = frame_->TradeFrame->View();
    TradeSession& s = *frame_->Trade;
    TradePagesView* pages = v->Pages();
    ASSERT_NE(pages, nullptr);

    // 查询, 资金状况: the first press is sent, the second within the interval is refused.
    frame_->TradeFrame->SelectFunctionPage(5);
    ASSERT_EQ(s.loginStep, 16);
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_TRUE(pages->PanelQueryPage->Visible());
    pages->XPButton27->Click();
    EXPECT_EQ(Status(), "正在查询资金状况...");
    ASSERT_TRUE(Until([&] { return !frame_->TradeWindow->Text("XPMemo3").empty(); })) << Status();
    EXPECT_EQ(Status(), "日期格式为YYYYMMDD，如20070801。");
    const uint32_t sent = s.lastQueryTick;
    pages->XPButton27->Click();
    EXPECT_EQ(Status(), "为减轻对服务器的压力，两次查询之间应间隔 10 秒。");
    EXPECT_EQ(s.lastQueryTick, sent);

    // 结算单 with no date: the latest statement, the trading day before the world's day. The
    // interval is let go as a reconnect lets it go, instead of waiting it out.
    frame_->TradeFrame->XPTabControl2Change(1);
    EXPECT_TRUE(frame_->TradeWindow->Text("XPMemo3").empty());
    s.lastQueryTick = 0;
    const int before = Statements();
    pages->XPButton27->Click();
    EXPECT_EQ(Status(), "正在查询结算单...");
    ASSERT_TRUE(Until([&] { return !frame_->TradeWindow->Text("XPMemo3").empty(); })) << Status();
    EXPECT_EQ(Statements(), before + 1);
    const int yesterday = sim_->world().prev_trading_day(sim_->world().ref_day, 2000);
    const std::string memo = frame_->TradeWindow->Text("XPMemo3");
    EXPECT_NE(memo.find("客户号: 00001234"), std::string::npos) << memo.substr(0, 400);
    EXPECT_NE(memo.find("日  期: " + std::to_string(yesterday)), std::string::npos) << memo.substr(0, 400);
    EXPECT_EQ(Status(), "日期格式为YYYYMMDD，如20070801。不填日期则查询当日。");
    EXPECT_TRUE(plat::test::unmetModals().empty());

    // 交易统计, 最近一周 on the world's day: the broker's statements into the report page.
    const std::time_t worldNow = static_cast<std::time_t>(sim_->now() / 1000);
    int firstRun = -1, secondRun = -1;
    std::string shown;
    bool opened = false;
    plat::test::expectModal<TTongJiDlg>([&](TTongJiDlg& d) {
        opened = true;
        EXPECT_EQ(s.statisticsDialog, d.Handle());
        EXPECT_EQ(d.accountFolder, "..\\user\\00001234");
        d.now = [worldNow] { return worldNow; };
        const int start = Statements();
        d.XPButton1->Click();
        EXPECT_FALSE(d.XPButton1->Enabled());
        Until([&] { return !d.Busy() && d.XPButton1->Enabled(); });
        firstRun = Statements() - start;
        EXPECT_TRUE(d.XPButton_Export->Enabled());
        shown = d.CppWebBrowser1->LocationURL();
        // The page as the web view lays it out, its top left (box glyphs).
        if (vcl::IWebEngine* engine = d.CppWebBrowser1->Engine()) {
            win::HDC mem = win::CreateCompatibleDC(nullptr);
            win::HBITMAP bmp = win::CreateBitmap(400, 300, 1, 32, nullptr);
            win::HGDIOBJ old = win::SelectObject(mem, bmp);
            const win::RECT rc{0, 0, 400, 300};
            engine->paint(mem, rc);
            win::SelectObject(mem, old);
            plat::test::expectGolden(plat::test::ImageOf(bmp), SHELL_GOLDEN_DIR, "live_toji_week");
            win::DeleteDC(mem);
            win::DeleteObject(bmp);
        }
        // Again: every day of the week is in the account's cache now.
        d.XPButton1->Click();
        Until([&] { return !d.Busy() && d.XPButton1->Enabled(); });
        secondRun = Statements() - start - firstRun;
        d.ModalResult = vcl::mrCancel;
    });
    frame_->TradeFrame->SelectFunctionPage(10);
    EXPECT_TRUE(plat::test::pumpPending());
    ASSERT_TRUE(opened);
    EXPECT_EQ(s.statisticsDialog, nullptr);
    // The week before Thursday 15 June 2017: 8, 9, 12, 13 and 14 June.
    EXPECT_EQ(firstRun, 5);
    EXPECT_EQ(secondRun, 0);
    EXPECT_NE(shown.find("toji.html"), std::string::npos) << shown;
    std::string page;
    ASSERT_TRUE(ReadWholeFile(".\\toji.html", page));
    EXPECT_NE(page.find("统计区间: 20170608-20170614"), std::string::npos);
    EXPECT_NE(page.find("账号: 00001234"), std::string::npos);
    // Each day of the week went into the account's statement cache.
    for (const char* day : {"20170608", "20170609", "20170612", "20170613", "20170614"})
        EXPECT_NE(win::GetFileAttributesA(StatementCacheFile("..\\user\\00001234", day).c_str()),
                  win::INVALID_FILE_ATTRIBUTES)
            << day;
    EXPECT_TRUE(plat::test::unmetModals().empty());
}

}  // namespace
