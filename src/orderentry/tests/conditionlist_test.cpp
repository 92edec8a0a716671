/*
 * Drives the condition order list the way a user would. Tests fill entry.conditions.orders
 * directly, call SelectTab to build the rows, select rows, call a button handler, and then compare
 * the remaining orders, the rows, the message texts and the journal. Orders are stored oldest
 * first but shown newest first, so row r stands for order n-1-r. Callbacks replace the message
 * boxes and dialogs, which lets a test change the order set in the middle of an operation. The
 * script records the engine calls, so a firing is checked by counting inserts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "support/task_script.h"
#include "win/winapi.h"

namespace {

constexpr TradeHandle kConlistRb{1, 2, 7};

// Builds a buy-open order for 2 lots that triggers when the last price is at or above level. The
// contract is already filled in and marked resolved, so tests can use the order without loading it
// from a file.
ConditionOrder ConlistOrder(double level, uint8_t flags = 0) {
    ConditionOrder o;
    // Zeroing comes first because the later copy of the code writes 6 characters without a
    // terminator, and because fields not set here, such as StopPrice and ValidDate, must read as
    // 0.
    std::memset(&o.saved, 0, sizeof o.saved);
    std::memcpy(o.saved.Code, "rb2505", 6);
    o.saved.Direction = '0';
    o.saved.Offset = '0';
    o.saved.Hedge = '1';
    o.saved.Consecutive = 1;
    o.saved.TriggerKind = 0;
    o.saved.PriceKind = 1;
    o.saved.Volume = 2;
    o.saved.Trigger = level;
    o.saved.Flags = flags;
    o.saved.CancelSeconds = -1;
    o.Contract = kConlistRb;
    o.resolved = true;
    return o;
}

class ConditionListTest : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        // NewOrderFromAPanel checks that this value is still in place after the dialog has closed.
        session.loginStep = 22;
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kConlistRb, 1, 0}});
        script.Bind(entry.engine);
        // The last price is 3500. The levels of 1 to 3 used by most tests lie far below it, while
        // the stop of 3600 in the firing test lies above it.
        script.SetQuote(kConlistRb, 3500, 3499, 3501, 3800, 3200);
        // Records caption and text joined by a colon, then runs duringBox before answering. A test
        // can thus change the orders while the question is still open, which is when a stale row
        // or index would do harm.
        auto answer = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            if (duringBox) duringBox();
            return answerYes ? win::IDYES : win::IDNO;
        };
        // The list and the firer share one answer function, so boxes holds the messages of both in
        // the order they appeared.
        entry.conditionList.box = answer;
        entry.firer.box = answer;
        entry.conditionList.decimalsOf = [](TradeHandle) { return 1; };
    }
    void TearDown() override { session.FreeContractTable(); }
    TradeListRows& Rows() { return window.List(kConditionList); }
    // Returns the trigger levels in storage order, the reverse of the rows. Tests give their
    // orders different levels, so the result shows which orders are left as well as how many.
    std::vector<double> Levels() const {
        std::vector<double> v;
        for (const ConditionOrder& o : entry.conditions.orders) {
            const double level = o.saved.Trigger;
            v.push_back(level);
        }
        return v;
    }
    // Counts the recorded engine calls whose text starts with OrderInsert. With a start position
    // of 0, rfind can match at the beginning only, so the word further along in a call does not
    // count.
    int Inserts() const {
        int n = 0;
        for (const auto& c : script.calls) n += c.rfind("OrderInsert", 0) == 0 ? 1 : 0;
        return n;
    }
    // Replaces the selection. It is cleared first because selecting a row adds to what is already
    // selected.
    void Select(std::vector<int> rows) {
        entry.conditionList.selected.clear();
        for (int r : rows) entry.conditionList.XPListViewConditionOrderSelectItem(r, true);
    }

    oetest::JournalSink journal;
    oetest::TaskScript script;
    // Read through the lambda at the time of the call, so a test can change the right after entry
    // is built. The value 8 allows condition orders, and 4 brings the refusal.
    uint8_t rights = 8;
    OrderEntry entry{session, hooks, window, [this] { return rights; }};
    std::vector<std::string> boxes;
    bool answerYes = true;
    // Optional hook run while a message box is open; empty means that nothing happens meanwhile.
    std::function<void()> duringBox;
};

TEST_F(ConditionListTest, CellsOfTheActiveAndTheTriggeredList) {
    ConditionOrder_Save_14 o = ConlistOrder(5000).saved;
    // The new code has the same 6 characters as rb2505, so the terminator left by the zeroing
    // still stands.
    std::memcpy(o.Code, "rb1109", 6);
    auto c = ConditionOrderList::ActiveCells(o, 1, "螺纹钢1109");
    EXPECT_EQ(c[0], "正常");
    EXPECT_EQ(c[1], "rb1109 最新价>= 5000.0");
    EXPECT_EQ(c[2], "对手价");
    EXPECT_EQ(c[3], "买开仓 2手");
    EXPECT_EQ(c[4], "");
    EXPECT_EQ(c[5], "");  // CancelSeconds -1
    EXPECT_EQ(c[6], "");
    EXPECT_EQ(c[7], "永久");
    EXPECT_EQ(c[8], "螺纹钢1109");
    // A count of 1 is left out of the condition text, while 3 adds 连续3笔.
    o.Consecutive = 3;
    o.PriceKind = 3;
    o.PriceTicks = 2;
    o.Direction = '1';
    o.Offset = '3';
    o.CancelSeconds = 5;
    o.ReInput = 1;
    // With all three stop values at 0 the cell is empty. Once one is set, all three are printed,
    // so the untouched ones show as 0.0.
    o.StopPrice = 4900;
    // A ValidDate of 0 shows 永久 and a set date shows 当日.
    o.ValidDate = 20261217;
    o.Flags = 1;
    c = ConditionOrderList::ActiveCells(o, 1, "");
    EXPECT_EQ(c[0], "暂停");
    EXPECT_EQ(c[1], "rb1109 最新价 连续3笔 >= 5000.0");
    EXPECT_EQ(c[2], "挂单价 向下调整2个价位");
    EXPECT_EQ(c[3], "卖平今 2手");
    EXPECT_EQ(c[4], "4900.0 / 0.0 / 0.0");
    EXPECT_EQ(c[5], "5秒");
    EXPECT_EQ(c[6], "√");
    EXPECT_EQ(c[7], "当日");
    o.PriceKind = 7;
    // Bit 1 marks an order fired by hand, shown as 手动 in the last checked cell. Bit 0 is the pause
    // bit, so the two can be told apart.
    o.Flags = 2;
    // The slots follow the Windows SYSTEMTIME order: year, month, day of week, day, hour, minute,
    // second. Index 2 is skipped because the text does not show the weekday.
    o.SetTime[0] = 2026;
    o.SetTime[1] = 12;
    o.SetTime[3] = 17;
    o.SetTime[4] = 9;
    o.SetTime[5] = 5;
    o.SetTime[6] = 7;
    // The triggered list takes no decimals argument and prints the level with two places, hence
    // 5000.00 here against 5000.0 above.
    c = ConditionOrderList::FiredCells(o, "");
    EXPECT_EQ(c[0], "2026-12-17 09:05:07");
    EXPECT_EQ(c[1], "rb1109 最新价 连续3笔 >= 5000.00");
    EXPECT_EQ(c[2], "市价");
    EXPECT_EQ(c[7], "手动");
}

TEST_F(ConditionListTest, NewestFirstAndDeletingTheFirstAndThirdRows) {
    entry.conditions.orders = {ConlistOrder(1), ConlistOrder(2), ConlistOrder(3)};
    entry.conditionList.SelectTab(0);
    ASSERT_EQ(Rows().Count(), 3);
    EXPECT_EQ(Rows().At(0).cells[1], "rb2505 最新价>= 3.0");
    EXPECT_EQ(Rows().At(2).cells[1], "rb2505 最新价>= 1.0");
    // Rows 0 and 2 are orders 2 and 0. Removing one must not shift the index used for the other;
    // the order of level 2 has to be the one left.
    Select({0, 2});
    std::vector<int> focused;
    entry.conditionList.focusButton = [&](int button) { focused.push_back(button); };
    entry.conditionList.Button5Click();
    EXPECT_EQ(Levels(), (std::vector<double>{2}));
    EXPECT_EQ(boxes.back(), "提示:删除选中的条件单？  ");
    EXPECT_EQ(focused, (std::vector<int>{5})) << "the button asked from has the focus back";
    EXPECT_EQ(journal.Of(3010).back(), "2|手动");
    EXPECT_EQ(Rows().Count(), 1);
    // No: nothing changes; without a selection the hint.
    answerYes = false;
    Select({0});
    entry.conditionList.Button5Click();
    EXPECT_EQ(Levels(), (std::vector<double>{2}));
    EXPECT_EQ(focused, (std::vector<int>{5, 5})) << "also after No";
    Select({});
    entry.conditionList.Button5Click();
    EXPECT_EQ(boxes.back(), "提示:请先选中要删除的条件单，按住 Ctrl 键可进行多选。  ");
}

// The button does not toggle orders one by one. If at least one selected order is running it
// pauses the whole selection, and it resumes when all selected orders are paused.
TEST_F(ConditionListTest, PauseAndResume) {
    entry.conditions.orders = {ConlistOrder(1), ConlistOrder(2, 1), ConlistOrder(3)};
    entry.conditionList.SelectTab(0);
    Select({0, 1});  // orders 2 and 1: a mix
    EXPECT_EQ(entry.conditionList.PauseCaption(), "暂停");
    entry.conditionList.XPButtonCOPauseClick();
    EXPECT_EQ(entry.conditions.orders[2].saved.Flags & 1, 1);
    EXPECT_EQ(entry.conditions.orders[1].saved.Flags & 1, 1);
    EXPECT_EQ(entry.conditions.orders[0].saved.Flags & 1, 0);
    EXPECT_EQ(Rows().At(0).cells[0], "暂停");
    EXPECT_EQ(Rows().At(0).cells[kConditionImageCell], "1");
    EXPECT_EQ(journal.Of(3010).back(), "5|");
    // Only paused rows selected: the button resumes.
    EXPECT_EQ(entry.conditionList.PauseCaption(), "启用");
    // No new Select is made before this click, so it also shows that the selection survives the
    // row update of the first click.
    entry.conditionList.XPButtonCOPauseClick();
    EXPECT_EQ(entry.conditions.orders[2].saved.Flags & 1, 0);
    EXPECT_EQ(entry.conditions.orders[1].saved.Flags & 1, 0);
    EXPECT_EQ(journal.Of(3010).back(), "6|");
    EXPECT_EQ(Rows().At(1).cells[0], "正常");
    // Saved: the file holds the states.
    entry.conditions.orders[0].saved.Flags = 1;
    entry.conditions.Save();
    // Loading replaces the orders in memory, so the flag checked next comes from the file. The
    // orders have no valid date and therefore survive the load.
    entry.conditions.Load(0);
    EXPECT_EQ(entry.conditions.orders[0].saved.Flags & 1, 1);
}

TEST_F(ConditionListTest, EditCancelledConfirmedAndGoneMeanwhile) {
    entry.conditions.orders = {ConlistOrder(1), ConlistOrder(2, 1)};
    entry.conditionList.SelectTab(0);
    uint8_t flagsInDialog = 0;
    entry.conditionList.editDialog = [&](ConditionOrder& o) {
        // Reads the stored order, not the copy handed to the dialog. The stored one is paused so
        // that it cannot trigger while its values are being edited.
        flagsInDialog = entry.conditions.orders[0].saved.Flags;
        o.saved.Trigger = 10;
        return false;
    };
    Select({1});  // order 0
    entry.conditionList.Button6Click();
    EXPECT_EQ(flagsInDialog & 1, 1);  // paused while the dialog is open
    EXPECT_EQ(Levels(), (std::vector<double>{1, 2}));
    EXPECT_EQ(entry.conditions.orders[0].saved.Flags, 0);  // active again
    // Confirmed on the paused order: the change is taken, the pause survives.
    entry.conditionList.editDialog = [&](ConditionOrder& o) {
        o.saved.Trigger = 20;
        // The dialog returns cleared flags on purpose: the pause kept afterwards must come from
        // the state before the edit, not from the dialog's copy.
        o.saved.Flags = 0;
        return true;
    };
    Select({0});
    entry.conditionList.Button6Click();
    EXPECT_EQ(Levels(), (std::vector<double>{1, 20}));
    EXPECT_EQ(entry.conditions.orders[1].saved.Flags & 1, 1);
    // The order leaves the set while the dialog is open: nothing is written back.
    entry.conditionList.editDialog = [&](ConditionOrder& o) {
        // Row 1 of two is order 0, the one being edited. After the erase, index 0 holds the order
        // of level 20, so writing back by the old index would overwrite it with 30.
        entry.conditions.orders.erase(entry.conditions.orders.begin());
        o.saved.Trigger = 30;
        return true;
    };
    Select({1});
    entry.conditionList.Button6Click();
    EXPECT_EQ(Levels(), (std::vector<double>{20}));
    // Without the right.
    rights = 4;
    entry.conditionList.Button6Click();
    EXPECT_EQ(boxes.back(), "警告:您没有使用条件单的权限。  ");
}

TEST_F(ConditionListTest, FireAtOnceTheMiddleRefusedAndNoneTwice) {
    entry.conditions.orders = {ConlistOrder(1), ConlistOrder(2), ConlistOrder(3)};
    // The middle order has a stop the last price already passed: firing by hand refuses.
    entry.conditions.orders[1].saved.StopPrice = 3600;
    entry.conditionList.SelectTab(0);
    // The rows are orders 2, 1 and 0. The refusal of the middle one must not stop the rest, and
    // the two that fire leave the set, so one row remains.
    Select({0, 1, 2});
    int focusedButton = 0;
    entry.conditionList.focusButton = [&](int button) { focusedButton = button; };
    entry.conditionList.XPButton29Click();
    EXPECT_EQ(focusedButton, 29);
    EXPECT_EQ(Levels(), (std::vector<double>{2}));
    EXPECT_EQ(Inserts(), 2);
    EXPECT_EQ(Rows().Count(), 1);
    // An order fired automatically while the question is open is not fired again, and no
    // other order is fired in its place.
    entry.tasks.clear();
    script.calls.clear();
    entry.conditions.orders = {ConlistOrder(1), ConlistOrder(2)};
    entry.conditionList.SelectTab(0);
    Select({0});  // order 1 (level 2)
    duringBox = [&] {
        duringBox = nullptr;
        // Fires the selected order itself, at index 1, before the Yes is returned. Index 1 then no
        // longer exists, and the order of level 1 must stay untouched, so the total is one insert.
        entry.FireConditionOrder(1, &session.contracts[0]);
    };
    entry.conditionList.XPButton29Click();
    EXPECT_EQ(Levels(), (std::vector<double>{1}));
    EXPECT_EQ(Inserts(), 1);
}

TEST_F(ConditionListTest, TriggeredLogCutTo100AndDeleted) {
    const std::string path = entry.conditions.LogPath();
    // The two sizes sit on either side of the limit: 150 records stay in the file as they are,
    // while 151 are cut to the last 100. The list shows 100 rows in both cases.
    for (int n : {150, 151}) {
        std::string bytes(ConditionOrderStore::kLogMagic, 6);
        for (int k = 0; k < n; ++k) {
            ConditionOrder_Save_14 r = ConlistOrder(k).saved;
            r.SetTime[0] = 2026;
            bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        ASSERT_TRUE(plat::AtomicWriteFile(path.c_str(), bytes));
        entry.conditionList.SelectTab(1);
        TradeListRows& fired = window.List(kFiredConditionList);
        ASSERT_EQ(fired.Count(), 100);
        // Levels run from 0 to n-1 in file order, so the top row must show the last record, for
        // example 149.00 when n is 150.
        EXPECT_EQ(fired.At(0).cells[1], "rb2505 最新价>= " + std::to_string(n - 1) + ".00");
        std::string now;
        ASSERT_TRUE(ReadWholeFile(path, now));
        EXPECT_EQ(now.size(), 6u + 128u * (n == 150 ? 150 : 100)) << n;
    }
    EXPECT_EQ(window.Text("Button5"), "全部删除");
    // On the triggered tab this button deletes the whole log file without needing a selection; the
    // box answers Yes by default.
    entry.conditionList.Button5Click();
    EXPECT_EQ(win::GetFileAttributesA(path.c_str()), win::INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(window.List(kFiredConditionList).Count(), 0);
    entry.conditionList.SelectTab(0);
    EXPECT_EQ(window.Text("Button5"), "删除");
}

TEST_F(ConditionListTest, NewOrderFromAPanel) {
    entry.conditionList.newDialog = [&](const CContractInfo&, int d, int o, const std::string& price, int v) {
        EXPECT_EQ(d, 1);
        EXPECT_EQ(o, 2);
        EXPECT_EQ(price, "对手价");
        EXPECT_EQ(v, 3);
        // The dialog adds the order to the set itself. The list only has to refresh, which the row
        // count below checks without a SelectTab call.
        entry.conditions.orders.push_back(ConlistOrder(7));
        return true;
    };
    EXPECT_TRUE(entry.conditionList.NewConditionOrder(session.contracts[0], 1, 2, "对手价", 3));
    EXPECT_EQ(session.loginStep, 22);
    EXPECT_EQ(Rows().Count(), 1);
    entry.conditionList.newDialog = [](const CContractInfo&, int, int, const std::string&, int) { return false; };
    // A different value from SetUp shows that the step found at the call is what remains, also
    // after a cancelled dialog.
    session.loginStep = 12;
    EXPECT_FALSE(entry.conditionList.NewConditionOrder(session.contracts[0], -1, -1, "", 1));
    EXPECT_EQ(session.loginStep, 12);
}

}  // namespace
