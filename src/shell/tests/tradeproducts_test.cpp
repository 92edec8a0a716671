// The per-product pages and the contract shortcuts of the trade settings through their model:
// a product listed once and changed in its following contracts only, the option clamps, the
// trailing refusal, 全部复位 keeping the sides, the hedge choices, the shortcut table.
#include <gtest/gtest.h>

#include <fstream>
#include <poll.h>
#include <unistd.h>
#include <iterator>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../views/tests/support/viewfix.h"
#include "public/configure.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "shell/dialogs/tradeoption.h"
#include "shell/dialogs/tradeproducts.h"
#include "support/fake_hooks.h"
#include "trade/traderapi.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"
#include "win/profile.h"

namespace {

// The product pages work on a contract table that the fixture owns and the session only points to.
// A change goes through TradeProductModel by page or row number, alters the contracts of that
// product in the table and writes a key per product to the account's Consign.ini, so the tests
// check both places. The investor function must be installed before the session asks for its
// account, and the account must be set before the model is built with its path. The dialog test
// drives the same session through controls, and the last test kills a writing child process and
// inspects the file it leaves.
int TpInvestor(char*, char* id, char*) {
    std::strcpy(id, "8001");
    return 0;
}

class ShellTradeProductsTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = std::make_unique<viewfix::World>();
        ConfigureMgr::GetInstance()->MakeFolders();
        GetTraderApi().Clear();
        // It is installed after Clear, which would remove it, and before the session asks the
        // library for its account.
        GetTraderApi().GetInvestor = TpInvestor;
        session_ = std::make_unique<TradeSession>(hooks_, window_);
        // A failure here ends SetUp and skips the test body, since without an account there is no
        // account file to check.
        ASSERT_TRUE(session_->SetAccountFromLibrary());
        // rb2405 rb2410 (one product), IO2406-C-3500 (an option), rb2501 after it, cu2405.
        for (const char* code : {"rb2405", "rb2410", "IO2406-C-3500", "rb2501", "cu2405"}) {
            CContractInfo c{};
            // The struct starts zeroed and one byte is left free, so the code is always
            // terminated.
            std::strncpy(c.InstrumentID, code, sizeof c.InstrumentID - 1);
            c.DefVol = 1;
            table_.push_back(c);
        }
        // The fake hooks name the option by its code, and the callback given to the model asks
        // them.
        hooks_.optionCodes.push_back("IO2406-C-3500");
        // The address is taken after the table is filled, because push_back may move its storage.
        session_->contracts = table_.data();
        session_->contractCount = static_cast<int>(table_.size());
        model_ = std::make_unique<TradeProductModel>(
            *session_, [this](const CContractInfo& c) { return hooks_.IsOptionContract(c); },
            session_->AccountConsignPath());
    }
    void TearDown() override {
        // The session merely borrows the table, so the pointer and the count are cleared before
        // the session is destroyed.
        session_->contracts = nullptr;
        session_->contractCount = 0;
        session_.reset();
        GetTraderApi().Clear();
        world_.reset();
    }
    std::string Key(const char* section, const char* key) {
        char buf[128] = {};
        win::GetPrivateProfileStringA(section, key, "<none>", buf, sizeof buf, session_->AccountConsignPath().c_str());
        return buf;
    }
    std::unique_ptr<viewfix::World> world_;
    // The hooks and the window are handed to the session by reference, so they are declared before
    // it and destroyed after it.
    tradetest::FakeHooks hooks_;
    TradeWindowFacade window_;
    std::unique_ptr<TradeSession> session_;
    // The session points into this vector. It must not grow after SetUp, or that pointer would
    // dangle.
    std::vector<CContractInfo> table_;
    std::unique_ptr<TradeProductModel> model_;
};

TEST_F(ShellTradeProductsTest, ProductListedOnceAndChangedInTheFollowingContracts) {
    // 4, 5 and 6 are the dialog's page numbers for the opening volume, the closing volume and the
    // hedge flag.
    const std::vector<TradeProductRow> rows = model_->ProductRows(4);
    ASSERT_EQ(rows.size(), 3u);  // rb, the option's product, cu; rb2501 not again
    EXPECT_EQ(rows[0].text, "rb : 1");
    // The data of a row is the table index of the product's first contract: 0 for rb and 4 for cu.
    // That index is what ModifyProductValue takes.
    EXPECT_EQ(rows[0].data, 0);
    EXPECT_EQ(rows[2].data, 4);
    // The change runs from index 0 over rb2405 and rb2410 and stops at the option, so rb2501 at
    // index 3 keeps its 1.
    EXPECT_TRUE(model_->ModifyProductValue(4, 0, 5));
    EXPECT_EQ(table_[0].DefVol, 5);
    EXPECT_EQ(table_[1].DefVol, 5);
    EXPECT_EQ(table_[3].DefVol, 1);  // not directly after it
    EXPECT_EQ(Key("DefVol", "rb"), "5");
    EXPECT_FALSE(model_->ModifyProductValue(4, 0, 5));  // equal: nothing
    EXPECT_TRUE(model_->ModifyProductValue(4, 0, 0));    // clamped to 1
    EXPECT_EQ(table_[0].DefVol, 1);
    // The upper limit is 32767, so 40000 is cut to it in the table, and the row text shows the cut
    // value.
    EXPECT_TRUE(model_->ModifyProductValue(5, 4, 40000));
    EXPECT_EQ(table_[4].DefCloseVol, 32767);
    EXPECT_EQ(model_->ProductRows(5)[2].text, "cu : 32767");
    EXPECT_TRUE(model_->ModifyProductValue(6, 4, 1));
    EXPECT_EQ(model_->ProductRows(6)[2].text, "cu : 保值");
    // The section name is part of the file format and has to be kept exactly as it is spelled
    // here.
    EXPECT_EQ(Key("DefaultHeage", "cu"), "1");
    model_->ResetProductValues(6);
    EXPECT_EQ(table_[4].DefHedge, 0);
    // The reset writes "0" over the key; it does not delete it.
    EXPECT_EQ(Key("DefaultHeage", "cu"), "0");
}

TEST_F(ShellTradeProductsTest, AutoStopRowsAndClamps) {
    model_->BuildAutoStopRows();
    // rb, the option, rb again (after another product), cu: four rows each.
    ASSERT_EQ(model_->autoStopRows.size(), 16u);
    // An entry is the contract's table index plus 1, so that 0 can mark a row without a contract.
    // Row 0 is the buy side, row 1 the sell side, and row 4 holds 3 for the option at index 2.
    EXPECT_EQ(model_->autoStopRows[0], 1);
    EXPECT_EQ(model_->autoStopRows[1], 1);
    EXPECT_EQ(model_->autoStopRows[2], 0);
    EXPECT_EQ(model_->autoStopRows[4], 3);
    EXPECT_TRUE(model_->AutoStopRowIsOption(4));
    const char* message = nullptr;
    // The option's buy side: stop 150 % stored as 100, profit kept.
    TradeAutoStopValues buy{"150", "150", "3"};
    EXPECT_EQ(model_->ModifyAutoStop(4, buy, message), TradeProductModel::kStored);
    EXPECT_EQ(buy.stop, "100");
    EXPECT_DOUBLE_EQ(table_[2].BuyStopDistance, 100);
    EXPECT_DOUBLE_EQ(table_[2].BuyProfitDistance, 150);
    // The sell side: stop 150 % stays, the profit capped at 100.
    TradeAutoStopValues sell{"150", "150", "0"};
    EXPECT_EQ(model_->ModifyAutoStop(5, sell, message), TradeProductModel::kStored);
    EXPECT_DOUBLE_EQ(table_[2].SellStopDistance, 150);
    EXPECT_DOUBLE_EQ(table_[2].SellProfitDistance, 100);
    const std::string product = session_->ProductCodeOf(table_[2]);
    // Option distances are percentages written with two decimals, while the futures ticks below
    // are whole numbers.
    EXPECT_EQ(Key("AutoSellStop", product.c_str()), "150.00,100.00,0");
    // Futures: a trailing distance without a stop is refused, nothing stored.
    TradeAutoStopValues trailing{"0", "5", "4"};
    EXPECT_EQ(model_->ModifyAutoStop(0, trailing, message), TradeProductModel::kRefused);
    EXPECT_STREQ(message, "浮动止损必须与止损配合使用，请填写止损数值。  ");
    EXPECT_EQ(table_[0].BuyProfitTicks, 0u);
    EXPECT_EQ(Key("AutoBuyStop", "rb"), "<none>");
    TradeAutoStopValues ticks{"8", "99999", "2"};
    EXPECT_EQ(model_->ModifyAutoStop(0, ticks, message), TradeProductModel::kStored);
    // 99999 is cut to 32767 before it is written.
    EXPECT_EQ(Key("AutoBuyStop", "rb"), "8,32767,2");
    // rb2410 follows rb2405 and changes with it. The later rb2501 has rows of its own and stays at
    // 0.
    EXPECT_EQ(table_[1].BuyStopTicks, 8u);
    EXPECT_EQ(table_[3].BuyStopTicks, 0u);
    // The two sides are marked separately: the buy row now has a stop, and the sell row of the
    // same contract has none.
    EXPECT_TRUE(model_->AutoStopRowMarked(0));
    EXPECT_FALSE(model_->AutoStopRowMarked(1));
    EXPECT_EQ(model_->AutoStopRowText(0), std::string(" rb      买  : 损   8     盈32767     浮   2"));
    // 0, 0, 0 accepted: the automatic stop switched off.
    TradeAutoStopValues off{"0", "0", "0"};
    EXPECT_EQ(model_->ModifyAutoStop(0, off, message), TradeProductModel::kStored);
    EXPECT_EQ(Key("AutoBuyStop", "rb"), "0,0,0");
    EXPECT_EQ(model_->ModifyAutoStop(0, off, message), TradeProductModel::kUnchanged);
    // Row 2 holds 0, so it is treated like no selection at all.
    EXPECT_EQ(model_->ModifyAutoStop(2, off, message), TradeProductModel::kNoRow);
    EXPECT_STREQ(message, "请先选择合约。  ");
    // 全部复位: every side zeroed, the rows keep their sides.
    model_->ResetAutoStops();
    EXPECT_DOUBLE_EQ(table_[2].SellStopDistance, 0);
    ASSERT_EQ(model_->autoStopRows.size(), 16u);
    // Steps from group to group. The first two entries must still name the same contract, since
    // they are its buy and sell row.
    for (size_t r = 0; r < model_->autoStopRows.size(); r += 4) {
        EXPECT_GT(model_->autoStopRows[r], 0);
        EXPECT_EQ(model_->autoStopRows[r], model_->autoStopRows[r + 1]);
    }
    // No step above changed cu, so this key comes from the reset, which writes the products it did
    // not need to change as well.
    EXPECT_EQ(Key("AutoSellStop", "cu"), "0,0,0");
}

TEST_F(ShellTradeProductsTest, HedgeChoices) {
    EXPECT_EQ(model_->HedgeChoices(0), (std::vector<int>{0, 1}));
    // The list is set after the model was built and still takes effect, so it is read when the
    // choices are asked for. "CU" in capitals also matches the contract cu2405.
    world_->Set(9, "Business", "AllowArbitrageFlag", "CU,IF");
    EXPECT_EQ(model_->HedgeChoices(4), (std::vector<int>{0, 1, 2}));
    // This flag wins over the list: cu would still be allowed choice 2, but just 0 remains.
    model_->onlySpeculation = true;
    EXPECT_EQ(model_->HedgeChoices(4), (std::vector<int>{0}));
}

TEST_F(ShellTradeProductsTest, Shortcuts) {
    bool added = false;
    // The return value is the message to show, and null means success. The flag tells a new entry
    // from a replaced one.
    EXPECT_STREQ(model_->AddOrModifyShortcut("", "rb2405", added), "请输入快捷键。  ");
    EXPECT_STREQ(model_->AddOrModifyShortcut("A", "", added), "请输入被代表的字符串。  ");
    EXPECT_EQ(model_->AddOrModifyShortcut("A", "rb2405", added), nullptr);
    EXPECT_TRUE(added);
    // The keys are numbered from 1, and the value is the shortcut, a comma and the text.
    EXPECT_EQ(Key("ShortCut", "sc1"), "A,rb2405");
    // "a" finds "A" and replaces its text.
    EXPECT_EQ(model_->FindShortcut("a"), 0);
    EXPECT_EQ(model_->AddOrModifyShortcut("a", "cu2405", added), nullptr);
    EXPECT_FALSE(added);
    // Replacing keeps the shortcut as it was first stored, so the capital "A" stays although "a"
    // was typed.
    EXPECT_EQ(Key("ShortCut", "sc1"), "A,cu2405");
    // The edit drops ',' and keeps 6 characters; the text is cut at 31 on a character.
    EXPECT_EQ(TradeProductModel::CleanShortcutEdit("b,c,defgh"), "bcdefg");
    // 41 bytes, longer than the 31 that a text may have.
    const std::string longText = "x" + std::string(20, '\xd6') + std::string(20, '\xd0');  // 中 中 ...
    EXPECT_EQ(model_->AddOrModifyShortcut("Q,", longText, added), nullptr);
    const std::vector<TradeProductRow> rows = model_->ShortcutRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "A = cu2405");
    // The comma found here is the separator; the one typed after Q was dropped.
    EXPECT_EQ(Key("ShortCut", "sc2").substr(0, 2), "Q,");
    model_->DeleteShortcut(0);
    // The later entry moves up to the freed number, and the old last key is removed. Otherwise the
    // deleted list would keep a second copy of Q.
    EXPECT_EQ(Key("ShortCut", "sc1").substr(0, 2), "Q,");
    EXPECT_EQ(Key("ShortCut", "sc2"), "<none>");
}

TEST_F(ShellTradeProductsTest, ThePagesOfTheDialog) {
    // These resets stand here and not in SetUp because this is the one test in the fixture that
    // builds controls.
    plat::test::resetVcl();
    plat::test::useScriptedMessageBoxes();
    plat::test::resetMessageBoxes();
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TOptionDlg dialog(nullptr);
    // The dialog owns a second model over the same session, so its changes still appear in table_
    // and in the account file.
    dialog.AttachProducts(std::make_unique<TradeProductModel>(
        *session_, [this](const CContractInfo& c) { return hooks_.IsOptionContract(c); },
        session_->AccountConsignPath()));
    dialog.Show();
    dialog.SelectPage(3);
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_TRUE(dialog.XPButtonReset->Visible());
    ASSERT_EQ(dialog.ListAutoStops->Count(), 16);
    // 修改 without a row.
    plat::test::expectMessageBox(plat::test::Match("请先选择合约。", "提示"), win::IDOK);
    dialog.AutoStopModify(false);
    // Selecting from code does not fill the edits, so the click handler is called by hand. Row 1
    // is the sell side of the first rb contract.
    dialog.ListAutoStops->SetItemIndex(1);
    dialog.AutoStopClick();
    EXPECT_EQ(std::string(dialog.LabelStopSide->Caption()), "卖");
    dialog.EditStop->SetText("6");
    dialog.EditProfit->SetText("9");
    dialog.AutoStopModify(false);
    EXPECT_EQ(table_[0].SellStopTicks, 6u);
    // The trailing distance was not edited and is stored as the 0 that the row had.
    EXPECT_EQ(Key("AutoSellStop", "rb"), "6,9,0");
    std::vector<std::pair<int, std::string>> shots;
    // Saves a picture when ZQ_SHOT_DIR is set and does nothing otherwise. The font source goes
    // back to Boxes at the end, so the steps that follow run the same with or without pictures.
    auto shot = [&](const char* name) {
        if (const char* dir = std::getenv("ZQ_SHOT_DIR")) {
            plat::test::setFontSource(plat::test::FontSource::Real);
            win::RedrawWindow(dialog.Handle(), nullptr, nullptr,
                              win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
            EXPECT_TRUE(plat::test::pumpPending());
            plat::test::savePng(plat::test::screenshot(dialog.Handle(), false), std::string(dir) + "/" + name + ".png");
            plat::test::setFontSource(plat::test::FontSource::Boxes);
        }
    };
    shot("trade_option_page3");
    // 默认开仓手数: one row per product; 修改 changes rb and the contract after it.
    dialog.SelectPage(4);
    EXPECT_TRUE(plat::test::pumpPending());
    // The same list control serves pages 4, 6 and 7 and is filled anew for the chosen page: three
    // products here, shortcuts on page 7.
    ASSERT_EQ(dialog.ListProducts->Count(), 3);
    dialog.ListProducts->SetItemIndex(0);
    dialog.ProductRowClick();
    EXPECT_EQ(dialog.EditVolume->Text(), "1");
    dialog.EditVolume->SetText("3");
    dialog.ProductModify();
    EXPECT_EQ(table_[1].DefVol, 3);
    EXPECT_EQ(std::string(dialog.ListProducts->Items()->Strings(0)), "rb : 3");
    shot("trade_option_page4");
    // 默认投保标记: 投机 and 保值 for rb.
    dialog.SelectPage(6);
    // The row is chosen again because the list was refilled by the page change.
    dialog.ListProducts->SetItemIndex(0);
    dialog.ProductRowClick();
    // No arbitrage list is configured in this test, so the third choice is not offered.
    EXPECT_EQ(dialog.ComboHedge->Items()->Count(), 2);
    // 全部复位 on page 4 after yes.
    dialog.SelectPage(4);
    plat::test::expectMessageBox(plat::test::Match("默认开仓手数恢复为 1", "确认"), win::IDYES);
    dialog.ResetAllClick();
    EXPECT_EQ(table_[1].DefVol, 1);
    // 快捷键: the button follows the typed shortcut.
    dialog.SelectPage(7);
    EXPECT_FALSE(dialog.XPButtonReset->Visible());
    EXPECT_EQ(std::string(dialog.ButtonModify->Caption()), "添加");
    // Setting the text runs the edit's cleaning, so the comma is gone before the shortcut is used.
    dialog.EditShortcut->SetText("A,");
    EXPECT_EQ(dialog.EditShortcut->Text(), "A");
    dialog.EditShortText->SetText("rb2405");
    dialog.ProductModify();
    EXPECT_EQ(dialog.ListProducts->Count(), 1);
    EXPECT_EQ(dialog.EditShortcut->Text(), "");
    // The lookup ignores case, so "a" finds the stored "A" and the button offers a change instead
    // of a new entry.
    dialog.EditShortcut->SetText("a");
    EXPECT_EQ(std::string(dialog.ButtonModify->Caption()), "修改");
    shot("trade_option_page7");
    dialog.ListProducts->SetItemIndex(0);
    plat::test::expectMessageBox(plat::test::Match("删除选中的快捷键?", "确认"), win::IDYES);
    dialog.ShortcutDelete();
    EXPECT_EQ(dialog.ListProducts->Count(), 0);
    EXPECT_EQ(session_->shortcuts.GetSize(), 0);
    // Catches a box that was expected above but never opened.
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

// A kill of the writing process (SIGKILL to the child's own pid) while the shortcut list is
// saved and the trade settings are written leaves every line of Consign.ini whole and the list
// old or new.
TEST_F(ShellTradeProductsTest, KillWhileWritingLeavesWholeKeys) {
    // The length of the list is built into its texts: three entries are cu1730 to cu1732, five are
    // cu1750 to cu1754. An entry left over from the other list can therefore be recognised.
    auto setList = [&](int n) {
        session_->shortcuts.RemoveAll();
        for (int i = 0; i < n; ++i) {
            ShortContractName e{};
            std::snprintf(e.code, sizeof e.code, "K%d", i);
            std::snprintf(e.name, sizeof e.name, "cu%04d", 1700 + n * 10 + i);
            session_->shortcuts.Add(e);
        }
    };
    // A whole list is on disk before the first child starts, so there is an old state to fall back
    // on.
    setList(3);
    session_->SaveContractShortcuts();
    const std::string path = session_->AccountConsignPath();
    // A later round begins with the file that the previous kill left, so it also shows that such a
    // file can be written again.
    for (int round = 0; round < 6; ++round) {
        int wrote[2];
        ASSERT_EQ(pipe(wrote), 0);
        // The child works on a copy of the session in memory but on the same files, so its lists
        // never reach the parent's objects.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(wrote[0]);
            TradeSettings settings;
            TradeWindowKeys keys;
            int mode = 0;
            OptionShortcuts store;
            // The loop has no exit: the child ends by the signal and so never returns into the
            // test framework.
            for (int i = 0;; ++i) {
                // Going from 3 to 5 and back makes the list both grow and shrink, so a kill can
                // also fall where old keys have to be removed.
                setList(i % 2 ? 5 : 3);
                session_->SaveContractShortcuts();
                TradeOptionModel m;
                m.Load(settings, keys, mode, store);
                // Runs through 1 to 6, the range that the parent checks later.
                m.stopTrigger = 1 + i % 6;
                std::string message;
                // This writes to the same Consign.ini as the shortcut list, so a kill may hit
                // either of the two.
                m.Commit(settings, keys, mode, store, path, message);
                if (i == 0) {
                    const char one = 1;
                    (void)!::write(wrote[1], &one, 1);  // the first whole round is on disk
                }
            }
        }
        ::close(wrote[1]);
        // The kill comes once the child has written once, at a point that moves each round.
        pollfd first{wrote[0], POLLIN, 0};
        // poll returns 0 when the minute runs out. Waiting for the pipe keeps a slow start of the
        // child from being mistaken for a kill during writing.
        EXPECT_EQ(::poll(&first, 1, 60000), 1) << "the child never finished its first write";
        ::close(wrote[0]);
        // The delay is 1 ms in the first round and grows by 7 ms a round, up to 36 ms in the
        // sixth.
        usleep(static_cast<useconds_t>(1000 + round * 7000));
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up its file.
        kill(child, SIGKILL);
        int status = 0;
        // The child is waited for before the file is read, so it can no longer write while the
        // parent reads.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::string text;
        {
            // The file is read as raw bytes, because the profile call would pass over a damaged
            // line without a word.
            std::ifstream in(world_->tree.host("user/8001/Consign.ini"), std::ios::binary);
            ASSERT_TRUE(in.good());
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::istringstream in(text);
        std::string line, section;
        std::vector<std::string> list;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            if (line[0] == '[') {
                // A header that was cut off would lack its closing bracket.
                ASSERT_EQ(line.back(), ']') << line;
                section = line;
                continue;
            }
            const size_t eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            if (section == "[ShortCut]") list.push_back(line);
            // The whole key is compared, so StopTriggerP and the StopTriggerMethod keys do not
            // match. A value that was cut away reads as 0 and fails the range.
            if (line.compare(0, eq, "StopTrigger") == 0) {
                const int v = std::atoi(line.c_str() + eq + 1);
                EXPECT_TRUE(v >= 1 && v <= 6) << line;
            }
        }
        // Without this the range check could pass simply because the key was never there.
        EXPECT_NE(text.find("StopTrigger="), std::string::npos);  // the child wrote
        EXPECT_TRUE(list.size() == 3 || list.size() == 5) << list.size();
        for (size_t i = 0; i < list.size(); ++i) {
            char expect[64];
            // The number is worked out from the length found: with 3 entries the first must be
            // "sc1=K0,cu1730". A mix of an old and a new list fails even when its length is right.
            std::snprintf(expect, sizeof expect, "sc%zu=K%zu,cu%04zu", i + 1, i, 1700 + list.size() * 10 + i);
            EXPECT_EQ(list[i], expect);
        }
    }
}

}  // namespace
