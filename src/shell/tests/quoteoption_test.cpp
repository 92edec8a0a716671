// The display settings through their model: what each opener writes (every ini file compared
// before and after), the indicator checks, the live zooms, the status-bar rows, the skin list,
// the wheel bits and a refused check that writes nothing; the one-page form of the boards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../views/tests/support/viewfix.h"
#include "formula/formula.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_shell.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "shell/dialogs/quoteoption.h"
#include "views/reportmodel.h"

namespace {

const char* const kQoFiles[] = {"user/Setting.ini", "user/defui.ini", "user/clrfont.ini",
                                "cfg/Setting.ini",  "cfg/defui.ini",  "cfg/clrfont.ini"};

class ShellQuoteOptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        ASSERT_EQ(_QFCalc_Init(15000, "", "", 0, 2), 1);
        world_ = std::make_unique<viewfix::World>();
        model_.hooks.refreshChartInfoPanels = [this] { ++chartRepaints_; };
        model_.hooks.refreshQuoteBoards = [this] { ++boardRepaints_; };
        model_.hooks.postColorsChanged = [this](int code) { posted_ += std::to_string(code); };
    }
    void TearDown() override { world_.reset(); }
    std::map<std::string, std::string> Files() const {
        ConfigureMgr::GetInstance()->ClearCache();
        std::map<std::string, std::string> out;
        for (const char* f : kQoFiles)
            if (world_->tree.exists(f)) out[f] = world_->tree.readFile(f);
        return out;
    }
    int Int(uint8_t id, const char* section, const char* key, int def = -999) {
        ConfigureMgr::GetInstance()->ClearCache();
        return ConfigureMgr::GetInstance()->GetInt(id, section, key, def);
    }
    std::string Str(uint8_t id, const char* section, const char* key) {
        ConfigureMgr::GetInstance()->ClearCache();
        return ConfigureMgr::GetInstance()->GetString(id, section, key, "<none>");
    }
    std::unique_ptr<viewfix::World> world_;
    QuoteOptionModel model_;
    int chartRepaints_ = 0, boardRepaints_ = 0;
    std::string posted_;
};

TEST_F(ShellQuoteOptionTest, IndicatorChecks) {
    struct {
        const char* text;
        bool main;
        const char* message;  // empty: accepted
    } const cases[] = {
        {"K,MA", true, ""},
        {" K , MA ,", true, ""},
        {"", true, "主图指标不能为空。  "},
        {"MA,K", true, "MA 不是主图指标。  "},
        {"VOL", true, "VOL 不是主图指标。  "},
        {"NOSUCH", true, "主图指标 NOSUCH 不存在。  "},
        {"K,ZZZ", true, "主图叠加指标 ZZZ 不存在。  "},
        {"K,VOL", true, "VOL 不是主图叠加指标。  "},
        {"", false, ""},
        {"VOL,MACD", false, ""},
        {"MA", false, "MA 不是副图指标。  "},
        {"VOL,QQQ", false, "副图指标 QQQ 不存在。  "},
    };
    for (const auto& c : cases) {
        std::string message;
        const bool ok = c.main ? QuoteOptionModel::CheckMainGraph(c.text, message)
                               : QuoteOptionModel::CheckSubGraph(c.text, message);
        EXPECT_EQ(ok, std::string(c.message).empty()) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

TEST_F(ShellQuoteOptionTest, ARefusedCheckWritesNothing) {
    model_.Load(false);
    const auto before = Files();
    model_.mainGraph = "MA";
    std::string message;
    EXPECT_FALSE(model_.Commit(message));
    EXPECT_EQ(message, "MA 不是主图指标。  ");
    model_.mainGraph = "K,MA";
    model_.subGraph = "MA";
    EXPECT_FALSE(model_.Commit(message));
    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(posted_.empty());
}

TEST_F(ShellQuoteOptionTest, TheWholeDialogWritesEveryPage) {
    model_.Load(false);
    model_.subGraph = "";
    model_.wheel = 2;
    model_.defCycleIndex = 4;  // 1分钟
    model_.hideAxis = true;
    model_.trendCentre = false;
    std::string message;
    ASSERT_TRUE(model_.Commit(message)) << message;
    // An empty sub-chart text is saved empty (the store then reads the system copy's value).
    const std::string defui = world_->tree.readFile("user/defui.ini");
    const size_t at = defui.find("SubGraph=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(defui[at + 9] == '\r' || defui[at + 9] == '\n');
    EXPECT_EQ(Str(kDefUiIni, "UI", "MainGraph"), "K,MA");
    EXPECT_EQ(Int(kDefUiIni, "UI", "DefCycle"), 1);
    const int property = Int(kDefUiIni, "UI", "Property");
    EXPECT_EQ(property & (1 << 8), 1 << 8);
    EXPECT_EQ(property & (1 << 7), 0);
    EXPECT_EQ(property & (1 << 5), 1 << 5);
    EXPECT_EQ(property & (1 << 3), 1 << 3);  // set when the centre line is NOT checked
    EXPECT_EQ(posted_, "3524");
    EXPECT_EQ(Int(5, "Parameter", "ZoomLevel"), 16);
    EXPECT_EQ(Int(kSettingIni, "LiveUpdate", "AutoCheckUpdateInterval"), 15);
    // The stored row of the index 000001 of market 1000; 000300 is not in the market: not written.
    EXPECT_EQ(Str(kSettingIni, "StatusBar", "Stock1"), "沪,1000,000001,2");
    EXPECT_EQ(Str(kSettingIni, "StatusBar", "Stock3"), "<none>");
    model_.wheel = 1;
    ASSERT_TRUE(model_.Commit(message));
    EXPECT_EQ(Int(kDefUiIni, "UI", "Property") & (3 << 7), 1 << 7);
}

TEST_F(ShellQuoteOptionTest, FromATrendChartNoKLineKey) {
    world_->Set(kDefUiIni, "UI", "Property", "112");  // bits 4, 5, 6
    model_.pageListVisible = false;
    model_.viewKind = 0x1001;
    model_.contract = viewfix::Stk("SQ", "cu1205");
    model_.Load(false);
    model_.todayMinOnly = false;
    model_.hideAxis = false;
    std::string message;
    ASSERT_TRUE(model_.Commit(message));
    for (const char* key : {"DefCycle", "MainGraph", "SubGraph", "TodayMinOnly"})
        EXPECT_EQ(Str(kDefUiIni, "UI", key), "<none>") << key;
    for (const char* key : {"ZoomLevel", "KLineMode", "AntiAlias"}) EXPECT_EQ(Int(5, "Parameter", key), -999) << key;
    EXPECT_EQ(Int(5, "Parameter", "TickZoomLevel"), 3);
    EXPECT_EQ(Int(kDefUiIni, "UI", "Property") & 112, 112);  // the K-line bits stay
    EXPECT_EQ(posted_, "5");
}

TEST_F(ShellQuoteOptionTest, LiveZoomsAreSavedAtOnceAndClamped) {
    model_.Load(false);
    EXPECT_EQ(model_.SetBidAskZoom(150), 100);
    EXPECT_EQ(Int(kDefUiIni, "UI", "BSZoom1"), 100);
    EXPECT_EQ(chartRepaints_, 1);
    EXPECT_EQ(model_.SetSelectedRowZoom(-5), 0);
    EXPECT_EQ(SelectedRowHeightFactor, 1.0f);
    EXPECT_EQ(model_.SetSelectedRowZoom(3), 3);
    EXPECT_EQ(SelectedRowHeightFactor, 2.0f);
    EXPECT_EQ(Int(kDefUiIni, "UI", "BSZoom2"), 3);
    model_.SetSelectedRowBit(1, true);
    EXPECT_EQ(Int(kDefUiIni, "UI", "SelectedRowParam"), 3);
    EXPECT_EQ(SelectedRowStyle, 3);
    EXPECT_EQ(boardRepaints_, 3);
    SelectedRowZoom = 0;
    SelectedRowHeightFactor = 1.0f;
    SelectedRowStyle = 1;
}

TEST_F(ShellQuoteOptionTest, StatusRowsParseAndFormat) {
    QuoteOptionStatusRow row;
    ASSERT_TRUE(QuoteOptionModel::ParseStatusRow("上证指数,1000,000001,1", row));
    EXPECT_EQ(row.name, "上证");  // the name keeps 4 bytes
    ASSERT_NE(row.ids, nullptr);
    EXPECT_EQ(row.volumeKind, 1);
    EXPECT_EQ(QuoteOptionModel::FormatStatusRow(row), "上证,1000,000001,1");
    EXPECT_FALSE(QuoteOptionModel::ParseStatusRow("300,1000,000300,2", row));  // no such code
    EXPECT_EQ(row.ids, nullptr);
    EXPECT_EQ(QuoteOptionModel::FormatStatusRow(row), "");
    EXPECT_FALSE(QuoteOptionModel::ParseStatusRow("300,1000,000001", row));  // three parts
    EXPECT_FALSE(QuoteOptionModel::ParseStatusRow("x,9999,000001,2", row));  // no such market
}

TEST_F(ShellQuoteOptionTest, SkinFoldersGiveTheirNames) {
    world_->tree.writeFile("bin/skin/1/0/skin.ini", "[GENERAL]\r\nNAME=经典\r\n");
    world_->tree.writeFile("bin/skin/1/1/skin.ini", "[GENERAL]\r\nNAME=明亮\r\n");
    world_->tree.writeFile("bin/skin/1/3/skin.ini", "[GENERAL]\r\nNAME=跳过\r\n");
    const std::vector<std::string> names = QuoteOptionModel::SkinNames(1);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "明亮");
    EXPECT_TRUE(QuoteOptionModel::SkinNames(0).empty());
}

TEST_F(ShellQuoteOptionTest, TheProductSkinsListTwoNames) {
    // The skin folders the installation carries (res/skin/1/0 and 1/1, the default).
    for (const char* n : {"0", "1"}) {
        std::ifstream in(std::string(ZQ_DEFAULT_SKIN_DIR) + "/../" + n + "/skin.ini", std::ios::binary);
        ASSERT_TRUE(in.good()) << n;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        world_->tree.writeFile(std::string("bin/skin/1/") + n + "/skin.ini", bytes);
    }
    EXPECT_EQ(QuoteOptionModel::SkinNames(1), (std::vector<std::string>{"墨夜", "蔚蓝"}));
}

TEST_F(ShellQuoteOptionTest, AStockIndexLocksItsDetailList) {
    model_.pageListVisible = false;
    model_.contract = viewfix::Stk("SH", "600000");  // category 40 of a type-0 market
    EXPECT_TRUE(model_.detailListLocked());
    model_.contract = viewfix::Stk("SH", "000001");
    EXPECT_FALSE(model_.detailListLocked());
    model_.pageListVisible = true;
    EXPECT_EQ(model_.singleDetailKind(), -1);
}

TEST_F(ShellQuoteOptionTest, TheBoardsPageOnlyConfirms) {
    TQuoteOptionDlg dialog(nullptr);
    dialog.model.hooks = model_.hooks;
    dialog.SelectPage(1);
    dialog.ShowPageList(false, 0x2001);
    dialog.LoadSettings(false);
    EXPECT_FALSE(dialog.XPButton2->Visible());
    EXPECT_EQ(dialog.XPButton1->Left(), dialog.XPButton2->Left());
    EXPECT_FALSE(dialog.XPListBox1->Visible());
    EXPECT_EQ(dialog.XPTabControl1->Tabs()->Count(), 1);
    const auto before = Files();
    dialog.XPButton1Click(nullptr);
    EXPECT_EQ(dialog.ModalResult, vcl::mrOk);
    EXPECT_EQ(Str(kDefUiIni, "UI", "MainGraph"), "<none>");  // not shown, not written
    EXPECT_NE(Files(), before);
}

// The chart page's item list as a trader uses it in the whole dialog: the shown kind's items,
// checked and in their order, then the rest of the catalogue, with the labels of the kind;
// 上移 and 下移 move a selection past the unselected item next to it (a selected neighbour
// stays); a tab change keeps the list of the tab it leaves; 确定 writes each kind's checked ids
// in list order.
TEST_F(ShellQuoteOptionTest, TheDetailListMovesItsItemsAndKeepsThemAcrossTabs) {
    world_->tree.writeFile("cfg/defui.ini", "[UI]\r\nDetailItem30=1,2,11,12\r\nDetailItem31=1,11,12\r\n");
    world_->tree.writeFile("user/defui.ini", "[UI]\r\nDetailItem30=12,11,1\r\n");
    ConfigureMgr::GetInstance()->ClearCache();
    auto rows = [](vcl::TCheckListBox* list, int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n && i < list->Items()->Count(); ++i)
            out.push_back((list->Checked(i) ? "+" : "-") + list->Items()->Strings(i));
        return out;
    };
    using Rows = std::vector<std::string>;
    const Rows kind0 = {"+仓差", "+持仓", "+最新", "-结算", "-涨跌"};
    struct Move {
        std::vector<int> selected;
        bool up;
        Rows after;
    };
    const Move moves[] = {
        {{1, 2}, true, {"+持仓", "+最新", "+仓差", "-结算", "-涨跌"}},
        {{0, 1}, true, kind0},
        {{3}, false, {"+仓差", "+持仓", "+最新", "-涨跌", "-结算"}},
        {{0, 2}, false, {"+持仓", "+仓差", "-结算", "+最新", "-涨跌"}},
        {{4}, true, {"+仓差", "+持仓", "+最新", "-涨跌", "-结算"}},
    };
    for (const Move& mv : moves) {
        SCOPED_TRACE(::testing::PrintToString(mv.selected) + (mv.up ? " up" : " down"));
        plat::test::expectModal<TQuoteOptionDlg>([&](TQuoteOptionDlg& d) {
            vcl::TCheckListBox* list = d.XPCheckListBox1;
            EXPECT_EQ(rows(list, 5), kind0);
            EXPECT_EQ(list->Items()->Count(), int(QuoteOptionModel::DetailCatalogue().size()));
            for (int i : mv.selected) list->SetSelected(i, true);
            (mv.up ? d.ButtonUp : d.ButtonDown)->Click();
            EXPECT_EQ(rows(list, 5), mv.after);
            d.XPButton2->Click();  // 取消
        });
        EXPECT_FALSE(RunQuoteOptionDialog(nullptr, 2, true, 0, STKPTR(255, 255, 0xFFFF), model_.hooks));
        EXPECT_TRUE(plat::test::unmetModals().empty());
    }
    EXPECT_EQ(Str(kDefUiIni, "UI", "DetailItem30"), "12,11,1");  // 取消 wrote no layout

    // Moved, the second tab shown by a click on it, the first again: the move was kept; 确定.
    plat::test::expectModal<TQuoteOptionDlg>([&](TQuoteOptionDlg& d) {
        vcl::TCheckListBox* list = d.XPCheckListBox1;
        list->SetSelected(2, true);
        d.ButtonUp->Click();
        list->SetChecked(1, false);
        auto clickTab = [&](int tab) {
            const vcl::TRect r = d.XPTabControl1->TabRect(tab);
            plat::test::click(d.XPTabControl1->Handle(), (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
            plat::test::vclPump();
            EXPECT_EQ(d.XPTabControl1->TabIndex(), tab);
        };
        clickTab(1);
        EXPECT_EQ(rows(list, 4), (Rows{"+最新", "+金额", "+量比", "-均价"}));  // the stocks' labels
        clickTab(0);
        EXPECT_EQ(rows(list, 4), (Rows{"+仓差", "+持仓", "-最新", "-结算"}));  // the checked ones, then the catalogue
        d.XPButton1->Click();  // 确定
    });
    EXPECT_TRUE(RunQuoteOptionDialog(nullptr, 2, true, 0, STKPTR(255, 255, 0xFFFF), model_.hooks));
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(Str(kDefUiIni, "UI", "DetailItem30"), "12,11");
    EXPECT_EQ(Str(kDefUiIni, "UI", "DetailItem31"), "1,11,12");
}

// 恢复为初始值 shows the system copies' values again; only the live settings are written at
// once (the selected row's zoom and style here), the rest waits for 确定, so 取消 keeps the
// user's layout. 颜色和字体 starts the settings tool with the main window, the message it is
// to post and the colour scheme, or says that it could not.
TEST_F(ShellQuoteOptionTest, RestoringTheInstalledValuesAndTheColourTool) {
    world_->tree.writeFile("cfg/defui.ini", "[UI]\r\nDetailItem30=1,2,11,12\r\nBSZoom2=0\r\nSelectedRowParam=1\r\n");
    world_->tree.writeFile("user/defui.ini",
                           "[UI]\r\nDetailItem30=12,11,1\r\nBSZoom2=7\r\nSelectedRowParam=6\r\nProperty=64\r\n");
    ConfigureMgr::GetInstance()->ClearCache();
    plat::test::expectModal<TQuoteOptionDlg>([&](TQuoteOptionDlg& d) {
        EXPECT_EQ(d.XPEditF3->Text(), "7");
        EXPECT_TRUE(d.XPCheckBox4->Checked());  // 坐标置于右侧: the user's Property bit 6
        d.XPButton5->Click();                    // 恢复为初始值
        EXPECT_EQ(d.XPEditF3->Text(), "0");
        EXPECT_TRUE(d.XPCheckBoxF13->Checked());
        EXPECT_FALSE(d.XPCheckBoxF14->Checked());
        EXPECT_FALSE(d.XPCheckBox4->Checked());
        EXPECT_EQ(d.XPCheckListBox1->Items()->Strings(0), "最新");
        EXPECT_EQ(d.XPCheckListBox1->Items()->Strings(3), "仓差");
        EXPECT_EQ(Int(kDefUiIni, "UI", "BSZoom2"), 0);
        EXPECT_EQ(Int(kDefUiIni, "UI", "SelectedRowParam"), 1);
        EXPECT_EQ(SelectedRowZoom, 0);
        EXPECT_EQ(SelectedRowStyle, 1);

        // Without the tool beside the program: the message, and nothing started.
        plat::test::useShellRecorder();
        plat::test::expectMessageBox(plat::test::Match("启动配置程序失败。  ", "错误"), win::IDOK);
        d.XPButton6->Click();  // 颜色和字体
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        EXPECT_TRUE(plat::test::shellCalls().empty());
        // The tool in the program folder.
        world_->tree.writeFile("bin/morvane.exe", "#!/bin/sh\n");
        std::filesystem::permissions(world_->tree.host("bin/morvane.exe"), std::filesystem::perms::owner_all);
        d.XPButton6->Click();
        const std::vector<plat::test::ShellCall> calls = plat::test::shellCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].program.find("morvane.exe"), std::string::npos) << calls[0].program;
        ASSERT_EQ(calls[0].argv.size(), 4u);
        EXPECT_EQ(calls[0].argv[1].rfind("HWND:", 0), 0u);
        EXPECT_EQ(calls[0].argv[2], "MSG:2128");
        EXPECT_EQ(calls[0].argv[3], "THEME:" + std::to_string(LastTheme));
        plat::test::restoreShellLauncher();
        d.XPButton2->Click();  // 取消
    });
    EXPECT_FALSE(RunQuoteOptionDialog(nullptr, 0, true, 0, STKPTR(255, 255, 0xFFFF), model_.hooks));
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(Str(kDefUiIni, "UI", "DetailItem30"), "12,11,1");
    EXPECT_EQ(Int(kDefUiIni, "UI", "Property"), 64);
    EXPECT_EQ(Int(kDefUiIni, "UI", "BSZoom2"), 0);
}

}  // namespace
