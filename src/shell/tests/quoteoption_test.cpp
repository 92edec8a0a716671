// The display settings through their model: what each opener writes (every ini file compared
// before and after), the indicator checks, the live zooms, the status-bar rows, the skin list,
// the wheel bits and a refused check that writes nothing; the one-page form of the boards.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "../../views/tests/support/viewfix.h"
#include "formula/formula.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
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

}  // namespace
