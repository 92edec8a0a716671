// The statistics dialog over a recording broker: a custom week run through the replies to the
// report page in its browser (toji.txt and toji.html alike, the chart picture written, the
// buttons back), the second run answered from the cache, an end before the start, an error
// reply, the import of the test mode, and the export killed in the middle of its writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "plat/atomic_file.h"
#include "plat/plat_test.h"
#include "plat/test_dialogs.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_msgbox.h"
#include "plat/test_vcl.h"
#include "support/trade_tree.h"
#include "trade/tradesession.h"
#include "trade/window/tojidlg.h"
#include "vcl/graphics.h"
#include "vcl/sysutils.h"
#include "win/fileapi.h"

namespace {

static auto* const kTojiDlgEnv = plat::test::installEnv();

std::string TjtRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The threads of this process (a fork copies only the calling one).
int TjtThreadCount() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

std::string TjtFullPath(const char* dosPath) {
    char full[520] = {};
    win::GetFullPathNameA(dosPath, sizeof full, full, nullptr);
    return full;
}

// A page engine that lays out nothing: the export test's pages are megabytes.
class TjtBlankEngine final : public vcl::IWebEngine {
public:
    void load(const vcl::WebPage&) override {}
    void paint(win::HDC, const win::RECT&) override {}
    vcl::String linkAt(win::POINT) const override { return {}; }
};

class TongJiDialog : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        const std::string dir = std::string(TRADE_GOLDEN_DIR) + "/statements/";
        tree.tree().writeFile("cfg/clear.ini", TjtRead(dir + "clear_kw.ini"));
        tree.tree().makeDir("user/00001234");
        tree.tree().makeDir("bin/images");
    }
    void TearDown() override {
        delete dlg;
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
    }
    void Make() {
        dlg = new TTongJiDlg(nullptr, nullptr);
        dlg->accountFolder = "..\\user\\00001234";
        dlg->query = [this](const char* d) {
            asked.push_back(d);
            return 0;
        };
        dlg->isTradingDay = [](int d) { return d != 20170610 && d != 20170611; };
        dlg->lastDate = [] { return 20170615; };
        dlg->Show();
        plat::test::pumpUntilIdle();
    }
    void Week() {
        XPRadio4();
        dlg->DateTimePicker1->SetDate(vcl::EncodeDate(2017, 6, 8));
        dlg->DateTimePicker2->SetDate(vcl::EncodeDate(2017, 6, 14));
    }
    void XPRadio4() { dlg->PeriodMode = 4; }
    void Answer() {
        for (size_t i = answered; i < asked.size(); i = answered) {
            answered = i + 1;
            tree.tree().writeFile("data/reply.txt",
                                  TjtRead(std::string(TRADE_GOLDEN_DIR) + "/statements/kw_" + asked[i] + ".txt"));
            dlg->OnStatement("..\\data\\reply.txt");
        }
        plat::test::pumpUntilIdle();
    }
    tradetest::TradeTree tree;
    TTongJiDlg* dlg = nullptr;
    std::vector<std::string> asked;
    size_t answered = 0;
};

TEST_F(TongJiDialog, WeekToTheReportThenFromTheCache) {
    Make();
    EXPECT_FALSE(dlg->XPButton_Import->Visible());
    EXPECT_FALSE(dlg->XPButton_Export->Enabled());
    Week();
    dlg->XPButton1Click(nullptr);
    EXPECT_EQ(dlg->XPButton1->Caption(), "查询中，请稍候...");
    EXPECT_FALSE(dlg->XPButton1->Enabled());
    Answer();
    EXPECT_EQ(asked.size(), 5u);
    EXPECT_EQ(dlg->XPButton1->Caption(), "生成报告");
    EXPECT_TRUE(dlg->XPButton1->Enabled());
    EXPECT_TRUE(dlg->XPButton_Export->Enabled());
    const std::string page = tree.tree().readFile("bin/toji.html");
    EXPECT_EQ(page, tree.tree().readFile("bin/toji.txt"));
    EXPECT_NE(page.find("<td>统计区间: 20170608-20170614</td>"), std::string::npos);
    EXPECT_NE(dlg->CppWebBrowser1->LocationURL().find("toji.html"), std::string::npos);
    // The chart: a white picture without Sample.bmp, the curve's last point in its colour.
    vcl::TBitmap chart;
    chart.LoadFromFile(".\\images\\Report_05.bmp");
    EXPECT_EQ(chart.Width(), 400);
    EXPECT_EQ(chart.Height(), 220);
    EXPECT_EQ(chart.Canvas()->Pixels(2, 2) & 0xFFFFFF, 0xFFFFFFu);
    // The grid line of the last date (red 219, green 217, blue 218).
    EXPECT_EQ(chart.Canvas()->Pixels(365, 100) & 0xFFFFFF, 0xDAD9DBu);
    plat::test::expectGolden(plat::test::ImageOf(chart.Handle()), TRADE_GOLDEN_DIR, "toji_chart");
    // The tables keep only the equity curve.
    EXPECT_TRUE(dlg->tables.dates.empty());
    EXPECT_FALSE(dlg->tables.priceBegin.empty());
    // A second run asks the broker nothing.
    asked.clear();
    answered = 0;
    dlg->XPButton1Click(nullptr);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(dlg->XPButton1->Enabled());
    EXPECT_EQ(dlg->XPButton1->Caption(), "生成报告");
}

// The default period (最近一周) counts back from the current trading day, whatever the
// computer's date: the seven days before it, trading days only.
TEST_F(TongJiDialog, TheDefaultWeekEndsTheDayBeforeTheTradingDay) {
    Make();
    ASSERT_EQ(dlg->PeriodMode, 2);
    dlg->XPButton1Click(nullptr);
    Answer();
    EXPECT_EQ(asked, (std::vector<std::string>{"20170608", "20170609", "20170612", "20170613", "20170614"}));
}

TEST_F(TongJiDialog, EndBeforeStartAndAnErrorReply) {
    Make();
    XPRadio4();
    dlg->DateTimePicker1->SetDate(vcl::EncodeDate(2017, 6, 14));
    dlg->DateTimePicker2->SetDate(vcl::EncodeDate(2017, 6, 8));
    plat::test::expectMessageBox(plat::test::Match("开始日期必须早于结束日期。  ", "提示"), win::IDOK);
    dlg->XPButton1Click(nullptr);
    EXPECT_TRUE(asked.empty());
    Week();
    dlg->XPButton1Click(nullptr);
    ASSERT_EQ(asked.size(), 1u);
    plat::test::expectMessageBox(plat::test::Match("查询结算单失败，系统内存不足。", "错误"), win::IDOK);
    win::PostMessageA(dlg->Handle(), UM_STATEMENT_ERROR, 0, 0);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(dlg->Busy());
    EXPECT_TRUE(dlg->XPButton1->Enabled());
    EXPECT_TRUE(dlg->tables.dates.empty());
}

TEST_F(TongJiDialog, ImportOfTheTestModeReportsEvenARejectedFile) {
    tree.tree().writeFile("cfg/setting.ini", "[Debug]\r\nEnableTestTools=1\r\n");
    Make();
    EXPECT_TRUE(dlg->XPButton_Import->Visible());
    tree.tree().writeFile("data/bad.txt", "not a statement");
    plat::test::expectFileDialog(plat::test::Match("Text Files"), "..\\data\\bad.txt");
    dlg->XPButton_ImportClick(nullptr);
    plat::test::pumpUntilIdle();
    EXPECT_NE(tree.tree().readFile("bin/toji.html").find("<title>"), std::string::npos);
    EXPECT_TRUE(dlg->XPButton_Export->Enabled());
}

TEST_F(TongJiDialog, ExportKilledMidWriteLeavesTheOldOrTheNewFile) {
    Make();
    Week();
    dlg->XPButton1Click(nullptr);
    Answer();
    ASSERT_TRUE(dlg->XPButton_Export->Enabled());
    // Two reports of a few megabytes each, so that a kill lands inside a write.
    const std::string report = tree.tree().readFile("bin/toji.html");
    ASSERT_FALSE(report.empty());
    const std::string pages[2] = {report + "<!--" + std::string(3u << 20, 'a') + "-->",
                                  report + "<!--" + std::string(2u << 20, 'b') + "-->"};
    tree.tree().writeFile("bin/page_a.html", pages[0]);
    tree.tree().writeFile("bin/page_b.html", pages[1]);
    tree.tree().makeDir("data/export");
    dlg->CppWebBrowser1->SetEngine(std::make_unique<TjtBlankEngine>());
    int prompts = 0;
    dlg->CppWebBrowser1->OnSaveAsPrompt = [&](const vcl::String&) {
        ++prompts;
        return vcl::String("..\\data\\export\\report.html");
    };
    const std::string pathA = TjtFullPath(".\\page_a.html"), pathB = TjtFullPath(".\\page_b.html");
    // The export in this process first: the prompt's file gets the shown page.
    dlg->CppWebBrowser1->Navigate(pathA);
    dlg->XPButton_ExportClick(nullptr);
    EXPECT_EQ(prompts, 1);
    ASSERT_TRUE(tree.tree().readFile("data/export/report.html") == pages[0]);
    ASSERT_EQ(TjtThreadCount(), 1);
    // The kill moments: early in the first write, and later, after some writes went through.
    const useconds_t pauses[] = {300, 3000, 10000, 30000, 60000, 120000};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // The old file: page A. The child shows page B and exports it without pause, from
        // the moment it says so; the kill comes inside its first export or a later one.
        dlg->XPButton_ExportClick(nullptr);
        ASSERT_TRUE(tree.tree().readFile("data/export/report.html") == pages[0]);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            dlg->CppWebBrowser1->Navigate(pathB);
            const char byte = 1;
            if (write(fds[1], &byte, 1) != 1) _exit(2);
            for (;;) dlg->XPButton_ExportClick(nullptr);
        }
        close(fds[1]);
        char byte = 0;
        ASSERT_EQ(read(fds[0], &byte, 1), 1) << "the child did not start";
        close(fds[0]);
        usleep(pauses[round]);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string left = tree.tree().readFile("data/export/report.html");
        EXPECT_TRUE(left == pages[0] || left == pages[1]) << "a file of " << left.size() << " bytes";
        // What the killed writer left beside it is only its temporary file, which goes.
        EXPECT_LE(plat::RemoveStaleTempFiles("..\\data\\export"), 1);
    }
}

}  // namespace
