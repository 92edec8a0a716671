// The order entry's key table of both layouts, the price step of the price boxes, and the
// function tree of the logged-in trade window (its entries in page order, the entries that
// open a dialog keep the page).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/plat_test.h"
#include "plat/test_env.h"
#include "plat/test_vcl.h"
#include "public/logger.h"
#include "support/session_fixture.h"
#include "trade/window/orderkeys.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "vcl/comctrls.h"
#include "vcl/forms.h"

namespace {

// The tests cover three pieces: the function that turns a key press into an order-entry action,
// the function that steps a price text, and the function tree of a running trade window. The first
// two are called directly over tables whose rows hold input and expected result. The tree test
// builds a form with a TradeWindow on it, replaces the two dialogs by counters and drives the tree
// through its selection. There loginStep is shared by test and window: it decides whether entries
// react and tells which page is shown. This static initialiser installs the test environment
// before the tests run.
static auto* const kOrderKeysEnv = plat::test::installEnv();

// Windows virtual-key codes. The table can write digits as character literals because the main
// keyboard's digit keys have the codes of their ASCII characters; 0x62 and 0x69 are 2 and 9 on the
// numeric pad.
constexpr unsigned kOkTestReturn = 0x0D, kOkTestLeft = 0x25, kOkTestUp = 0x26, kOkTestRight = 0x27,
                   kOkTestDown = 0x28;

// One table row: the first seven fields are the input, the last three the action expected for it.
// The rows are plain aggregates, so two swapped bools would still compile.
struct OrderKeyCase {
    // 1 is the six-button entry, 0 the express entry. Their control names differ, so a focus name
    // belongs to one layout.
    int layout;
    const char* focus;
    unsigned key;
    // False makes the focus moves pass over the price box: Enter in XPEdit1 then goes to ComboBox5
    // instead of XPEdit2.
    bool priceEnabled;
    bool shortcuts;
    bool inButtonArea;
    // The index now chosen in the focused box, -1 where it plays no part. A digit for the entry
    // that is already chosen gives kConsume, not a second kSelect.
    int comboIndex;
    OrderKeyAction::Kind kind;
    // The control to act on, which can differ from the focus: an arrow in XPEdit2 names the
    // up-down XPUpDown3, while one in XPEdit1 names XPEdit1 itself.
    const char* target;
    // For kVolume and kTick the direction, -1 or 1; for kSelect the index to choose. Key 2 in
    // ComboBox1002 at index 0 expects step 1, the second entry.
    int step;
};

TEST(OrderEntryKeys, TableOfBothLayouts) {
    using K = OrderKeyAction;
    // Several rows differ from a neighbour in one input, so keep both halves: key 1 on XPButton32
    // presses it with the shortcuts on and is left alone with them off. kConsume and kLeftAlone
    // both come without a target, but the first swallows the key.
    const OrderKeyCase cases[] = {
        // Six-button entry: Enter forward, a disabled price box passed over, buttons left alone.
        {1, "ComboBox1", kOkTestReturn, true, false, false, -1, K::kFocus, "XPEdit1", 0},
        {1, "XPEdit1", kOkTestReturn, true, false, false, -1, K::kFocus, "XPEdit2", 0},
        {1, "XPEdit1", kOkTestReturn, false, false, false, -1, K::kFocus, "ComboBox5", 0},
        {1, "ComboBox5", kOkTestReturn, false, false, false, -1, K::kFocus, "XPButton39", 0},
        {1, "XPEdit2", kOkTestReturn, true, false, false, -1, K::kFocus, "XPButton39", 0},
        {1, "XPEdit6", kOkTestReturn, true, false, false, -1, K::kFocus, "ComboBox1", 0},
        {1, "XPButton32", kOkTestReturn, true, true, true, -1, K::kLeftAlone, "", 0},
        // Arrows of the table.
        {1, "ComboBox1", kOkTestLeft, true, false, false, -1, K::kLeftAlone, "", 0},
        {1, "ComboBox1", kOkTestUp, true, false, false, -1, K::kConsume, "", 0},
        {1, "XPEdit1", kOkTestLeft, true, false, false, -1, K::kVolume, "XPEdit1", -1},
        {1, "XPEdit1", kOkTestRight, true, false, false, -1, K::kVolume, "XPEdit1", 1},
        {1, "XPEdit1", kOkTestDown, false, false, false, -1, K::kFocus, "ComboBox5", 0},
        {1, "XPEdit2", kOkTestLeft, true, false, false, -1, K::kTick, "XPUpDown3", -1},
        {1, "XPEdit2", kOkTestRight, true, false, false, -1, K::kTick, "XPUpDown3", 1},
        {1, "ComboBox5", kOkTestDown, true, false, false, -1, K::kFocus, "XPEdit2", 0},
        {1, "XPButton33", kOkTestLeft, true, false, true, -1, K::kConsume, "", 0},
        {1, "XPButton33", kOkTestUp, false, false, true, -1, K::kFocus, "ComboBox5", 0},
        {1, "XPButton34", kOkTestDown, true, false, true, -1, K::kFocus, "XPButton2", 0},
        {1, "XPButton35", kOkTestRight, true, false, true, -1, K::kConsume, "", 0},
        {1, "XPButton38", kOkTestRight, true, false, true, -1, K::kFocus, "XPButton39", 0},
        {1, "XPButton39", kOkTestUp, true, false, true, -1, K::kFocus, "XPButton2", 0},
        {1, "XPButton39", kOkTestDown, true, false, true, -1, K::kConsume, "", 0},
        {1, "", kOkTestUp, true, false, false, -1, K::kLeftAlone, "", 0},
        // Digits in the button area with the shortcuts on; main keyboard and numeric pad alike.
        {1, "XPButton32", '0', true, true, true, -1, K::kPress, "XPButton38", 0},
        {1, "XPButton32", '1', true, true, true, -1, K::kPress, "XPButton32", 0},
        {1, "XPButton32", 0x62, true, true, true, -1, K::kPress, "XPButton2", 0},
        {1, "XPButton32", '3', true, true, true, -1, K::kPress, "XPButton35", 0},
        {1, "XPButton32", '4', true, true, true, -1, K::kPress, "XPButton33", 0},
        {1, "XPButton32", '5', true, true, true, -1, K::kPress, "XPButton34", 0},
        {1, "XPButton32", '6', true, true, true, -1, K::kPress, "XPButton37", 0},
        {1, "XPButton32", '7', true, true, true, -1, K::kLeftAlone, "", 0},
        {1, "XPButton32", '8', true, true, true, -1, K::kPress, "XPButton58", 0},
        {1, "XPButton32", 0x69, true, true, true, -1, K::kLeftAlone, "", 0},
        {1, "XPButton32", 0x6E, true, true, true, -1, K::kPress, "XPButton39", 0},
        {1, "XPButton32", 0xBE, true, true, true, -1, K::kPress, "XPButton39", 0},
        {1, "XPButton32", '1', true, false, true, -1, K::kLeftAlone, "", 0},
        {1, "XPEdit1", '1', true, true, false, -1, K::kLeftAlone, "", 0},
        // The price type box: 1 chooses 限价 once, 3 is swallowed; + jumps.
        {1, "ComboBox5", '1', true, true, false, 1, K::kSelect, "ComboBox5", 0},
        {1, "ComboBox5", '1', true, true, false, 0, K::kConsume, "", 0},
        {1, "ComboBox5", '3', true, true, false, 0, K::kConsume, "", 0},
        {1, "XPButton35", 0x6B, true, true, true, -1, K::kFocus, "ComboBox1", 0},
        {1, "XPEdit1", 0xBB, true, true, false, -1, K::kFocus, "XPButton39", 0},
        // Express entry.
        {0, "ComboBox1001", kOkTestReturn, true, false, false, -1, K::kFocus, "ComboBox1002", 0},
        {0, "ComboBox1005", kOkTestReturn, false, false, false, -1, K::kFocus, "XPButton1032", 0},
        {0, "XPEdit1002", kOkTestReturn, true, false, false, -1, K::kFocus, "XPButton1032", 0},
        {0, "XPButton1032", kOkTestReturn, true, false, false, -1, K::kLeftAlone, "", 0},
        {0, "ComboBox1001", kOkTestUp, true, false, false, -1, K::kConsume, "", 0},
        {0, "XPButton1032", kOkTestUp, false, false, false, -1, K::kFocus, "ComboBox1005", 0},
        {0, "XPButton1033", kOkTestUp, true, false, false, -1, K::kFocus, "XPButton1032", 0},
        {0, "XPButton1032", kOkTestDown, true, false, false, -1, K::kFocus, "XPButton1033", 0},
        {0, "XPButton1033", kOkTestDown, true, false, false, -1, K::kConsume, "", 0},
        {0, "XPEdit1001", kOkTestRight, true, false, false, -1, K::kVolume, "XPEdit1001", 1},
        {0, "XPEdit1002", kOkTestLeft, true, false, false, -1, K::kTick, "XPUpDown1003", -1},
        {0, "ComboBox1002", kOkTestLeft, true, false, false, -1, K::kConsume, "", 0},
        {0, "ComboBox1002", '2', true, false, false, 0, K::kSelect, "ComboBox1002", 1},
        {0, "ComboBox1002", '3', true, false, false, 2, K::kConsume, "", 0},
        {0, "ComboBox1005", '1', true, false, false, 1, K::kSelect, "ComboBox1005", 0},
        {0, "ComboBox1005", '3', true, false, false, 0, K::kConsume, "", 0},
        {0, "XPButton1033", '1', true, false, false, -1, K::kFocus, "XPButton1032", 0},
        {0, "XPButton1032", '3', true, false, false, -1, K::kFocus, "XPButton1033", 0},
        {0, "XPButton1032", '5', true, false, false, -1, K::kLeftAlone, "", 0},
    };
    for (const OrderKeyCase& t : cases) {
        OrderKeyContext c;
        c.layout = t.layout;
        c.focus = t.focus;
        c.priceEnabled = t.priceEnabled;
        c.shortcuts = t.shortcuts;
        c.inButtonArea = t.inButtonArea;
        c.comboIndex = t.comboIndex;
        const OrderKeyAction a = OrderEntryKeyAction(c, t.key);
        // Names the row in a failure, such as "1 XPEdit1 key 13". EXPECT goes on after a mismatch,
        // so one run reports every wrong row.
        const std::string what = std::to_string(t.layout) + " " + t.focus + " key " + std::to_string(t.key);
        EXPECT_EQ(a.kind, t.kind) << what;
        EXPECT_EQ(a.target, t.target) << what;
        EXPECT_EQ(a.step, t.step) << what;
    }
}

TEST(OrderEntryKeys, PriceStepOnTheTickGrid) {
    OrderStepQuote q;
    q.last = 3001;
    q.limitUp = 3150;
    // No lower limit: 跌停价 then starts from prevClose, and one tick of 1 up gives 2990 + 1 = 2991.
    q.limitDown = 0;
    q.prevClose = 2990;
    // The words for the book take a side as it stands, without adding a tick: up gives ask1, 3002,
    // and down gives bid1, 3000.
    q.bid1 = 3000;
    q.ask1 = 3002;
    // An off-grid price is brought down to the grid before the step: 3001 with tick 2 becomes
    // 3000, then 3002 or 2998. The division must tolerate rounding: 1.2 / 0.2 is slightly under 6
    // in doubles, and a bare truncation to 5 would give 0.8 instead of 1.0.
    const struct {
        const char* text;
        int direction;
        double tick;
        int decimals;
        const char* out;
    } cases[] = {
        {"3000", 1, 2, 0, "3002"},       {"3001", 1, 2, 0, "3002"},   {"3001", -1, 2, 0, "2998"},
        {"对手价", 1, 2, 0, "3002"},     {"对手价", -1, 2, 0, "3000"}, {"挂单价", 1, 1, 1, "3002.0"},
        {"最新价", 1, 1, 0, "3002"},     {"涨停价", -1, 1, 0, "3149"}, {"跌停价", 1, 1, 0, "2991"},
        {"2", -1, 2, 0, "2"},            {"0", 1, 2, 0, ""},          {"3000", 1, 0, 0, ""},
        {"0.3", 1, 0.2, 1, "0.4"},       {"1.2", -1, 0.2, 1, "1.0"},  {"3000", 0, 2, 0, ""},
    };
    // A price, tick or direction of 0 gives an empty text. 2 stepped down by 2 stays 2, as the
    // result does not go below one tick.
    for (const auto& t : cases)
        EXPECT_EQ(StepOrderPrice(t.text, t.direction, t.tick, t.decimals, q), t.out) << t.text << " " << t.direction;
    // A word with an empty book: the other side, then nothing.
    OrderStepQuote bidOnly;
    // Up would take the ask, which is unset here, so the bid is used unchanged: 100, not 101.
    bidOnly.bid1 = 100;
    EXPECT_EQ(StepOrderPrice("对手价", 1, 1, 0, bidOnly), "100");
    EXPECT_EQ(StepOrderPrice("对手价", 1, 1, 0, OrderStepQuote{}), "");
}

// Session, window and hooks come from SessionFixture; this class adds the form, the trade window
// on it and the dialog counters.
class TradeTreeKeys : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        form = new vcl::TForm(nullptr);
        form->SetBounds(0, 0, 800, 400);
        TradeWindowShell shell;
        shell.mainWindow = [this] { return form->Handle(); };
        shell.shown = [] { return true; };
        shell.rights = [] { return static_cast<uint8_t>(8); };
        shell.statisticsDialog = [this] { ++statistics; };
        // The null argument is where the list tests pass their order entry; the tree needs none.
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, shell);
        frame->Create(form);
        // Counts the opening and returns a default choice, so no modal dialog blocks the test.
        frame->tradeSettingsDialog = [this](const TradeWindowKeys&) {
            ++settings;
            return TradeSettingsChoice{};
        };
        frame->LoadLoginScreen();
        frame->View()->ShowFrame(true);
        form->Show();
        plat::test::pumpUntilIdle();
    }
    // Reverse order of SetUp: the window goes before the form it was created on, and the pump then
    // handles messages left over from freeing the form.
    void TearDown() override {
        frame.reset();
        form->Free();
        plat::test::pumpUntilIdle();
        session.CloseJournal();
        ResetTradeLoggerApi();
        plat::test::resetVcl();
    }
    // The index runs over the whole tree in display order, so it matches the names table below.
    vcl::TTreeNode* Node(int i) { return frame->View()->XPTreeView1->Items()->Item(i); }
    vcl::TForm* form = nullptr;
    std::unique_ptr<TradeWindow> frame;
    int statistics = 0, settings = 0;
};

TEST_F(TradeTreeKeys, EntriesInPageOrderAndTheDialogEntriesKeepThePage) {
    vcl::TTreeView* tree = frame->View()->XPTreeView1;
    // ASSERT, because the checks below index up to entry 11.
    ASSERT_EQ(tree->Items()->Count(), 12);
    const char* const names[] = {"交易", "当日委托", "当日成交", "持仓", "条件单", "查询",
                                 "行权", "参数设置", "帮助及说明", "银期转帐", "交易统计", "修改密码"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Node(i)->Text(), names[i]) << i;
    // Before trading no entry changes anything.
    EXPECT_FALSE(frame->XPTreeView1Changing(Node(3)));
    // Puts the session into trading by hand; the resize then brings the tree in line and chooses
    // the first entry.
    session.loginStep = 12;
    frame->Panel7Resize();
    EXPECT_EQ(tree->Selected(), Node(0));
    // The user's choice: 持仓 shows its page and its entry stays chosen.
    tree->SetSelected(Node(3));
    // The page number is not 12 plus the entry's index: entry 3 gives 15, but entry 5 further down
    // gives 16.
    EXPECT_EQ(session.loginStep, 15);
    EXPECT_EQ(tree->Selected(), Node(3));
    // 交易统计 and 参数设置 open their dialogs; the page and its entry stay.
    tree->SetSelected(Node(10));
    // Exactly one: putting the selection back on 持仓 must not open the dialog again.
    EXPECT_EQ(statistics, 1);
    EXPECT_EQ(settings, 0);
    tree->SetSelected(Node(7));
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(session.loginStep, 15);
    // Entry 7 was selected a moment ago, so the window itself has moved the selection back.
    EXPECT_EQ(tree->Selected(), Node(3));
    // The main window's F-keys go the same way (changing asked, then the change).
    if (frame->XPTreeView1Changing(Node(5))) frame->XPTreeView1Change(Node(5));
    EXPECT_EQ(session.loginStep, 16);
    // The change handler was called directly, without SetSelected, so the window also has to move
    // the tree's selection.
    EXPECT_EQ(tree->Selected(), Node(5));
}

}  // namespace
