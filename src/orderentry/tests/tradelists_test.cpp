// The order, trade and position lists' refills, the export text and file, and the commands on
// their rows: cancels, double clicks and the quick close, reverse and lock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <csignal>
#include <sys/wait.h>

#include "orderentry/orderentry.h"
#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

using tradetest::MakeOrder;
using tradetest::SessionFixture;
// The one contract of these tests. The contract table, the positions and the name and quote
// queries all use this handle, so a position made with another one would find no name and no
// price.
constexpr TradeHandle kTlRb{1, 2, 7};

// Builds a trade of the one contract with a fixed hedge flag, so that trades differ only in what
// the groupings look at: order reference, direction and offset, with volume, price and time to be
// merged.
Trade_Lite TlTrade(const char* ref, char dir, char offset, int volume, double price, const char* time) {
    Trade_Lite t{};
    CopyField(t.InstrumentID, "rb2505");
    CopyField(t.OrderRef, ref);
    CopyField(t.TradeTime, time);
    t.Direction = dir;
    t.Offset = offset;
    t.HedgeFlag = '1';
    t.Volume = volume;
    t.Price = price;
    return t;
}

// Runs the order entry on a faked session and window. Questions, settings and the running of tasks
// are replaced by hooks that record or answer, so a test reads the outcome from boxes,
// entry.tasks, runs and the library's recorded requests.
class TradeListsTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
        // Tick 1 and multiplier 10; the profit figures in the position test rest on the 10.
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kTlRb, 1, 10}});
        std::strcpy(ids.name, "螺纹2505");
        ids.priceScale = 1;
        // The queries hand out pointers to the fixture's own ids and real, so a test that changes
        // real sees the new quote at the next refill or step without registering anything again.
        entry.queries.nameRecord = [this](TradeHandle h) { return SameHandle(h, kTlRb) ? &ids : nullptr; };
        entry.queries.realtimeRecord = [this](TradeHandle h) { return SameHandle(h, kTlRb) ? &real : nullptr; };
        // Records caption and text as one string and answers with the member answer, which is yes
        // unless a test changes it.
        entry.listCommands.box = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            return answer;
        };
        // Only counts the calls. The tasks are not carried out and stay in entry.tasks, where the
        // tests look at them.
        entry.runTasks = [this](bool) { ++runs; };
        // A key that a test has not put in settings reads as 0.
        entry.listCommands.setting = [this](const char* key) {
            auto it = settings.find(key);
            return it == settings.end() ? 0 : it->second;
        };
    }
    void TearDown() override {
        session.orders.RemoveAll();
        session.positions.RemoveAll();
        session.FreeContractTable();
    }
    // Adds a position to the store and returns the stored element, not the local copy. The volume
    // includes the frozen lots: 3 with 1 frozen leaves 2 that can be closed.
    InvestorPosition_Lite& Pos(char dir, int part, int volume, int frozen, double open, double hold) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, "rb2505");
        p.Handle = kTlRb;
        p.PosiDirection = dir;
        p.HedgeFlag = '1';
        p.Part = static_cast<uint8_t>(part);
        p.Volume = volume;
        p.FrozenVolume = frozen;
        p.OpenPrice = open;
        p.HoldingPrice = hold;
        return session.positions[session.positions.Add(p)];
    }
    int Actions() const {
        int n = 0;
        // Adds 1 for each request that is exactly a cancel by hand; a cancel sent under another
        // label would not be counted.
        for (const std::string& r : lib.requests) n += r == "OrderAction:手工撤单";
        return n;
    }
    // The session, hooks and window belong to the SessionFixture base, which is constructed before
    // this member.
    OrderEntry entry{session, hooks, window, [] { return uint8_t{0}; }};
    IDS ids{};
    REALDATA real{};
    std::vector<std::string> boxes;
    std::map<std::string, int> settings;
    int answer = win::IDYES;
    int runs = 0;
};

// The two numbers after the offset in MakeOrder are the ordered and the traded volume. A row's
// data is the order's index in the store: order 5 at index 4 comes first, then order 4 at index 3.
// The trigger counts as working although it is not yet an ordinary order.
TEST_F(TradeListsTest, WorkingOnlyOrdersHideDoneOnesAndShowNewestFirst) {
    session.orders.Add(MakeOrder("1", "rb2505", '0', '0', 1, 1, '0', '3'));  // all traded
    session.orders.Add(MakeOrder("2", "rb2505", '0', '0', 1, 0, '5', '3'));  // cancelled
    session.orders.Add(MakeOrder("3", "rb2505", '0', '0', 1, 0, '4', '4'));  // refused at insert
    session.orders.Add(MakeOrder("4", "rb2505", '1', '0', 2, 0, 'p', '0'));  // opening trigger
    session.orders.Add(MakeOrder("5", "rb2505", '1', '0', 2, 0, '3', '0'));  // working
    session.ordersWorkingOnly = true;
    entry.fills.FillOrders();
    const TradeListRows& rows = window.List(kOrderList);
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows.At(0).data, 4);
    EXPECT_EQ(rows.At(1).data, 3);
    // Changing the switch does not touch the rows by itself; the refill applies it.
    session.ordersWorkingOnly = false;
    entry.fills.FillOrders();
    EXPECT_EQ(window.List(kOrderList).Count(), 5);
}

// Mode 0 gives a row for each trade, mode 1 merges the trades of an order, mode 2 merges those of
// the same contract, direction and offset.
TEST_F(TradeListsTest, TradeGroupings) {
    session.trades.Add(TlTrade("7", '0', '0', 1, 3500, "09:01:00"));
    session.trades.Add(TlTrade("7", '0', '0', 2, 3503, "09:02:00"));
    session.trades.Add(TlTrade("7", '0', '0', 3, 3506, "09:03:00"));
    session.trades.Add(TlTrade("8", '0', '1', 1, 3510, "09:04:00"));
    session.trades.Add(TlTrade("9", '0', '0', 1, 3512, "09:05:00"));
    session.tradeListMode = 0;
    entry.fills.FillTrades();
    EXPECT_EQ(window.List(kTradeList).Count(), 5);
    session.tradeListMode = 1;
    entry.fills.FillTrades();
    TradeListRows& byOrder = window.List(kTradeList);
    ASSERT_EQ(byOrder.Count(), 3);
    // The newest order is on top, so order 7, the oldest, is the last of three rows. Its data is
    // the index of its first trade, while its time is that of its last one.
    const TradeListRows::Row& seven = byOrder.At(2);
    EXPECT_EQ(seven.data, 0);
    EXPECT_EQ(seven.cells.at(5), "6");
    EXPECT_EQ(seven.cells.at(4), "3504");  // (3500 + 2*3503 + 3*3506) / 6
    EXPECT_EQ(seven.cells.at(0), "09:03:00");
    session.tradeListMode = 2;
    entry.fills.FillTrades();
    TradeListRows& byContract = window.List(kTradeList);
    ASSERT_EQ(byContract.Count(), 2);  // the opens of orders 7 and 9 share a row, the close has its own
    // 1 + 2 + 3 lots of order 7 and 1 lot of order 9.
    EXPECT_EQ(byContract.At(1).cells.at(5), "7");
}

// Profit is the price difference times volume times the multiplier 10, with the sign turned for a
// short. At 3600 the long makes (3600 - 3500) * 2 * 10 = 2000 and the short (3550 - 3600) * 1 * 10
// = -500; against its position price it is (3560 - 3600) * 10 = -400. Rows follow the order of the
// store here, unlike in the order list.
TEST_F(TradeListsTest, PositionCellsAndTheArbitrageView) {
    real.lastPrice = 3600;
    Pos('2', 2, 2, 0, 3500, 0);
    Pos('3', 1, 1, 0, 3550, 3560);
    entry.fills.FillPositions(true);
    TradeListRows& rows = window.List(kPositionList);
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows.At(0).cells[1], "买　");
    EXPECT_EQ(rows.At(0).cells[2], "今仓");
    EXPECT_EQ(rows.At(0).cells[6], "");  // no position price: its cells stay empty
    EXPECT_EQ(rows.At(0).cells[7], "2000");
    EXPECT_EQ(rows.At(0).cells[8], "");
    EXPECT_EQ(rows.At(1).cells[7], "-500");
    EXPECT_EQ(rows.At(1).cells[8], "-400");
    EXPECT_EQ(rows.At(1).cells[12], "螺纹2505");
    real.lastPrice = 0;
    // Without a last price the previous settlement takes its place: (3400 - 3500) * 2 * 10 =
    // -2000. With neither, the cell is empty, so that a missing quote does not show as a huge
    // loss.
    real.prevSettlement = 3400;
    entry.fills.FillPositions(true);
    EXPECT_EQ(window.List(kPositionList).At(0).cells[7], "-2000");
    real.prevSettlement = 0;
    entry.fills.FillPositions(true);
    EXPECT_EQ(window.List(kPositionList).At(0).cells[7], "");
    // Neither position belongs in this view, and the refill has to remove the rows of the earlier
    // one.
    entry.fills.FillPositions(false);
    EXPECT_EQ(window.List(kPositionList).Count(), 0);
}

// Two marks tell a reader what to redraw: the layout mark changes when rows are removed, the stamp
// grows when a row is written. Writing a cell must leave the layout mark alone, or each new price
// would count as a rebuilt list.
TEST_F(TradeListsTest, ChangeMarksNameTheRowsWritten) {
    TradeListRows& rows = window.List(kOrderList);
    rows.Append(0, {});
    rows.Append(1, {});
    const uint64_t layout = rows.Layout(), stamp = rows.Stamp();
    rows.At(1).cells[8] = "已成交";
    EXPECT_EQ(rows.Layout(), layout);
    EXPECT_GT(rows.Stamp(), stamp);
    // Read through a const reference, so that the check itself is not taken for a write to the
    // row.
    EXPECT_GT(static_cast<const TradeListRows&>(rows).At(1).stamp, stamp);
    EXPECT_LE(static_cast<const TradeListRows&>(rows).At(0).stamp, stamp);
    rows.Delete(0);
    EXPECT_NE(rows.Layout(), layout);
}

// A column of width 0 is left out of both the heading and the rows. Wide spaces at either end of a
// cell are cut, and the comma in the last column becomes a full-width one. The second row has only
// three cells; its missing fourth is written as empty, which leaves the closing comma.
TEST_F(TradeListsTest, ExportTextLeavesOutHiddenColumnsAndCleansCells) {
    const std::vector<CsvColumn> cols = {{"合约", 60}, {"买卖", 36}, {"隐藏", 0}, {"备注", 80}};
    const std::vector<std::vector<std::string>> rows = {{"rb,2505", "买　", "x", "甲,乙"}, {"cu1707", "　卖", "y"}};
    EXPECT_EQ(FormatListCsv(cols, rows), "合约,买卖,备注\r\nrb,2505,买,甲，乙\r\ncu1707,卖,\r\n");
    EXPECT_EQ(CsvFileName("a"), "a.csv");
    // A name that already contains .csv gets nothing added, even when it ends differently.
    EXPECT_EQ(CsvFileName("a.csv.txt"), "a.csv.txt");
}

// SaveCsvText returns 0 on success and 1 when the folder does not exist.
TEST_F(TradeListsTest, ExportFileIsWholeOrNotThere) {
    EXPECT_EQ(SaveCsvText("C:\\no\\such\\folder\\x.csv", "a"), 1);
    const std::string path = ConfigureMgr::GetUserFolder() + "export.csv";
    ASSERT_EQ(SaveCsvText(path, "old\r\n"), 0);
    // A writer killed by its own pid in the middle leaves the old file.
    const std::string big(4 << 20, 'x');
    // The kill is done in a child process so that the test itself survives it. SIGKILL runs no
    // destructor, which leaves the writer no chance to finish or tidy up after 2 of the 4 MiB.
    const pid_t child = fork();
    if (child == 0) {
        plat::AtomicWriter w(path.c_str());
        w.write(big.substr(0, big.size() / 2));
        kill(getpid(), SIGKILL);
        // Keeps the child from running on into the parent's checks should the signal fail.
        _exit(0);
    }
    int status = 0;
    // The file may only be read once the child is gone. The signal check then proves that it died
    // in the middle and did not end normally.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    std::string text;
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "old\r\n");
    // What the killed writer left behind must not stop the next save.
    ASSERT_EQ(SaveCsvText(path, "new\r\n"), 0);
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "new\r\n");
}

// The result is the number of cancels sent. A selection with some refused rows still cancels the
// others and shows one message for all; with none accepted the text is a different one, and an
// empty selection asks for a choice.
TEST_F(TradeListsTest, CancelSelectedCountsWhatCouldNotBeCancelled) {
    session.orders.Add(MakeOrder("1", "rb2505", '0', '0', 1, 0, '3', '0'));
    session.orders.Add(MakeOrder("2", "rb2505", '0', '0', 1, 1, '0', '3'));  // all traded
    session.orders.Add(MakeOrder("3", "rb2505", '0', '0', 1, 0, '3', '0'));
    EXPECT_EQ(entry.listCommands.OnOrderCancelClick({0, 1, 2}), 2);
    EXPECT_EQ(Actions(), 2);
    EXPECT_EQ(boxes, (std::vector<std::string>{"失败:部分委托撤单失败，委托号为空或处于不可撤状态。  "}));
    boxes.clear();
    EXPECT_EQ(entry.listCommands.OnOrderCancelClick({1}), 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{"失败:撤单失败，委托号为空或处于不可撤状态。  "}));
    boxes.clear();
    entry.listCommands.OnOrderCancelClick({});
    EXPECT_EQ(boxes, (std::vector<std::string>{"提示:请先选择需要撤单的委托。  "}));
    boxes.clear();
    // An error code from the library is not counted as a cancel, and its number appears in the
    // message.
    lib.orderActionResult = -3;
    EXPECT_EQ(entry.listCommands.OnOrderCancelAllClick(), 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{"提示:撤单出错 (-3) "}));
}

// The question lets other work run, so an index taken before it may mean another order afterwards.
// The order has to be found again by its own reference once the answer is in.
TEST_F(TradeListsTest, DoubleClickCancelsTheRowsOwnOrderAfterAResort) {
    session.orders.Add(MakeOrder("5", "rb2505", '0', '0', 1, 0, '3', '0'));
    session.orders.Add(MakeOrder("6", "rb2505", '1', '0', 1, 0, '3', '0'));
    settings["DirectCancelOrder"] = 0;
    entry.listCommands.box = [this](const std::string& text, const char* caption, unsigned) {
        boxes.push_back(std::string(caption) + ":" + text);
        // The store is re-sorted while the question is up.
        std::swap(session.orders[0], session.orders[1]);
        return win::IDYES;
    };
    entry.listCommands.XPListView1LButtonDblClk(0);
    EXPECT_EQ(boxes, (std::vector<std::string>{"确认:撤销选中的委托吗？  "}));
    EXPECT_EQ(Actions(), 1);
    // The cancel named order 5, now at index 1, not order 6 which took its index.
    EXPECT_EQ(lib.actionRefs, (std::vector<std::string>{"5"}));
}

// The first double click queues a close for all three lots. It is not carried out here, so the
// second finds no free lot and gets the message instead of a second task. With the setting at 1
// neither click asks a question, hence the single box.
TEST_F(TradeListsTest, FastCloseDoubleClickedTwiceClosesOnce) {
    settings["FastClosePosition"] = 1;
    Pos('2', 2, 3, 0, 3500, 3500);
    entry.listCommands.XPListView3LButtonDblClk(0);
    EXPECT_EQ(entry.tasks.size(), 1u);
    entry.listCommands.XPListView3LButtonDblClk(0);
    EXPECT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(boxes, (std::vector<std::string>{"提示:现有的平仓委托还未成交，持仓被冻结，不可平仓。"}));
}

TEST_F(TradeListsTest, QuickCommandsOnPositions) {
    Pos('2', 2, 3, 1, 3500, 3500);
    Pos('3', 1, 2, 0, 3550, 3550);
    // Command 1 reverses: each position yields a close and an open chained to it, so two positions
    // give four tasks, started by a single run.
    entry.listCommands.PositionQuick(1, {0, 1}, 2, true);
    ASSERT_EQ(entry.tasks.size(), 4u);
    EXPECT_EQ(runs, 1);
    // 3 lots less the frozen one. The close uses offset 3 because part 2 is today's position.
    EXPECT_EQ(entry.tasks[0].volume, 2);
    EXPECT_EQ(entry.tasks[0].offset, '3');
    EXPECT_TRUE(entry.tasks[1].chained);
    EXPECT_EQ(entry.tasks[1].offset, '0');
    // Reversing a short means buying twice, once to close it and once to open the long.
    EXPECT_EQ(entry.tasks[3].direction, '0');
    EXPECT_EQ(entry.tasks[2].description, "对 rb2505(卖,投) 快捷反手（平仓）");
    entry.tasks.clear();
    entry.listCommands.PositionQuick(2, {0}, 2, true);
    ASSERT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(entry.tasks[0].volume, 3);  // the frozen lot is locked too
    entry.tasks.clear();
    // With both of its lots frozen the short has nothing left to close, so command 0 queues no
    // task.
    session.positions[1].FrozenVolume = 2;
    entry.listCommands.PositionQuick(0, {1}, 2, true);
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_EQ(boxes.back(), "提示:现有的平仓委托还未成交，持仓被冻结，不可平仓。");
    entry.listCommands.PositionQuick(0, {}, 2, true);
    EXPECT_EQ(boxes.back(), "提示:请先选中需要平仓的合约。按住 Ctrl 键可进行多选。  ");
}

// What counts is the traded part, not the order's state: of 5 lots 2 were traded before the
// cancel, so 2 are closed by a sell. A selection holding nothing but a close leaves no opening
// order to work on and gets the prompt.
TEST_F(TradeListsTest, QuickCloseFromAPartlyTradedCancelledOrder) {
    session.orders.Add(MakeOrder("1", "rb2505", '0', '0', 5, 2, '5', '3'));
    session.orders.Add(MakeOrder("2", "rb2505", '0', '1', 5, 5, '0', '3'));  // a close: not taken
    entry.listCommands.OrderQuick(0, {0, 1});
    ASSERT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(entry.tasks[0].volume, 2);
    EXPECT_EQ(entry.tasks[0].direction, '1');
    entry.tasks.clear();
    entry.listCommands.OrderQuick(2, {1});
    EXPECT_EQ(boxes.back(), "提示:请先选中需要锁仓的“已成交开仓委托”。按住 Ctrl 键可进行多选。  ");
}

// A change is a cancel followed by a new order, so the new price has to be kept until the
// cancellation is reported. ModifyPrice returns 0 when the cancel was sent and -1 when nothing
// was.
TEST_F(TradeListsTest, InPlacePriceChangeAsksThenCancelsAndRemembersTheNewPrice) {
    session.orders.Add(MakeOrder("7", "rb2505", '0', '0', 3, 1, '3', '0'));
    std::vector<std::string> asked;
    entry.listCommands.confirm = [&](const char* name, const char* caption, const std::string& text) {
        asked.push_back(std::string(name) + "|" + caption + "|" + text);
        return 1;
    };
    const double old = session.orders[0].LimitPrice;
    // The same price and a price of 0 send nothing and ask nothing.
    EXPECT_EQ(entry.listCommands.ModifyPrice("7", old), -1);
    EXPECT_EQ(entry.listCommands.ModifyPrice("7", 0), -1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(entry.listCommands.ModifyPrice("7", old + 2), 0);
    ASSERT_EQ(asked.size(), 1u);
    // Cuts the recorded text at its second bar, leaving the dialog name and caption without the
    // message.
    EXPECT_EQ(asked[0].substr(0, asked[0].find('|', asked[0].find('|') + 1)), "普通改单确认|改单提示");
    EXPECT_EQ(Actions(), 1);  // the cancel half; the resend follows its cancellation return
    EXPECT_TRUE(entry.panels.IsChangingOrder(session.orders[0]));
    EXPECT_EQ(entry.panels.FindChangingOrder(session.orders[0])->newPrice, old + 2);
}

// The new volume is compared with what is still open, not with the original volume: of 5 lots 2
// are traded, so 3 is no change, while 1 asks for a single remaining lot.
TEST_F(TradeListsTest, InPlaceVolumeChangeNeedsANewUnfilledVolume) {
    session.orders.Add(MakeOrder("8", "rb2505", '1', '0', 5, 2, '3', '0'));
    int asked = 0;
    entry.listCommands.confirm = [&](const char*, const char*, const std::string&) { return ++asked, 1; };
    EXPECT_EQ(entry.listCommands.ModifyVolume("8", 3), -1);  // already the unfilled volume
    EXPECT_EQ(entry.listCommands.ModifyVolume("8", 0), -1);
    EXPECT_EQ(entry.listCommands.ModifyVolume("9", 2), -1);  // no such order
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(entry.listCommands.ModifyVolume("8", 1), 0);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(entry.panels.FindChangingOrder(session.orders[0]));
    EXPECT_EQ(entry.panels.FindChangingOrder(session.orders[0])->newVolume, 1);
}

TEST_F(TradeListsTest, InPlaceChangeOfAnOrderFilledWhileAskingSendsNothing) {
    session.orders.Add(MakeOrder("10", "rb2505", '0', '0', 2, 0, '3', '0'));
    // Fills the order while the question is open. The state must be checked again after the
    // answer, or a cancel would go out for a finished order.
    entry.listCommands.confirm = [&](const char*, const char*, const std::string&) {
        session.orders[0].VolumeTraded = 2;
        session.orders[0].OrderStatus = '0';
        return 1;
    };
    EXPECT_EQ(entry.listCommands.ModifyPrice("10", session.orders[0].LimitPrice + 1), -1);
    EXPECT_FALSE(entry.panels.IsChangingOrder(session.orders[0]));
    // Declined: nothing either.
    session.orders[0].VolumeTraded = 0;
    // Back to a working order, so that only the answer 2 can be what stops the change.
    session.orders[0].OrderStatus = '3';
    entry.listCommands.confirm = [](const char*, const char*, const std::string&) { return 2; };
    EXPECT_EQ(entry.listCommands.ModifyPrice("10", session.orders[0].LimitPrice + 1), -1);
    EXPECT_FALSE(entry.panels.IsChangingOrder(session.orders[0]));
}

// CanModifyInPlace takes an index into the store and answers false for 2, one past the end. In the
// step calls 1 means up and 2 means down.
TEST_F(TradeListsTest, EditorStepsAndWhichOrdersOpenAnEditor) {
    session.orders.Add(MakeOrder("11", "rb2505", '0', '0', 2, 0, '3', '0'));
    session.orders.Add(MakeOrder("12", "rb2505", '0', '0', 2, 2, '0', '3'));  // all traded
    // The exchange is needed to find the contract and its tick; with it cleared further down, a
    // step returns the price unchanged.
    CopyField(session.orders[0].ExchangeID, "SHFE");
    EXPECT_TRUE(entry.listCommands.CanModifyInPlace(0));
    EXPECT_FALSE(entry.listCommands.CanModifyInPlace(1));
    EXPECT_FALSE(entry.listCommands.CanModifyInPlace(2));
    EXPECT_EQ(entry.listCommands.PriceDecimals(session.orders[0]), 0);
    real.limitUp = 3510;
    real.limitDown = static_cast<int32_t>(0x80000000u);  // no limit
    EXPECT_EQ(entry.listCommands.StepPrice(session.orders[0], 3500, 1), 3501);
    EXPECT_EQ(entry.listCommands.StepPrice(session.orders[0], 3510, 1), 3510);
    // One tick down from 1 gives 0; the missing lower limit does not hold it back.
    EXPECT_EQ(entry.listCommands.StepPrice(session.orders[0], 1, 2), 0);
    // An upper limit of 0 means none, so the step from 3510 now goes through to 3511.
    real.limitUp = 0;
    EXPECT_EQ(entry.listCommands.StepPrice(session.orders[0], 3510, 1), 3511);
    session.orders[0].ExchangeID[0] = 0;
    EXPECT_EQ(entry.listCommands.StepPrice(session.orders[0], 3500, 1), 3500);
    // Volume does not fall below 1, and with 8 as the last argument 99999999 does not step to a
    // ninth digit.
    EXPECT_EQ(TradeListCommandsCore::StepVolume(1, 2, 8), 1);
    EXPECT_EQ(TradeListCommandsCore::StepVolume(5, 1, 8), 6);
    EXPECT_EQ(TradeListCommandsCore::StepVolume(99999999, 1, 8), 99999999);
}

// Stands for a connection lost between cancel and report: the three cancels are out, but the
// outcome arrives only with the order list after the new login.
TEST_F(TradeListsTest, ModificationAcrossAReloginResendsOnceOrNotWhenTraded) {
    session.orders.Add(MakeOrder("13", "rb2505", '0', '0', 2, 0, '3', '0'));
    session.orders.Add(MakeOrder("14", "rb2505", '0', '0', 2, 0, '3', '0'));
    session.orders.Add(MakeOrder("15", "rb2505", '0', '0', 2, 0, '3', '0'));
    entry.listCommands.confirm = [](const char*, const char*, const std::string&) { return 1; };
    ASSERT_EQ(entry.listCommands.ModifyPrice("13", session.orders[0].LimitPrice + 2), 0);
    ASSERT_EQ(entry.listCommands.ModifyPrice("14", session.orders[1].LimitPrice + 2), 0);
    ASSERT_EQ(entry.listCommands.ModifyPrice("15", session.orders[2].LimitPrice + 2), 0);
    const size_t before = lib.inserts.size();
    // The re-login's query shows 13 cancelled, 14 all traded, 15 still working.
    session.orders[0].OrderStatus = '5';
    session.orders[1].VolumeTraded = 2;
    session.orders[1].OrderStatus = '0';
    // Settles each pending change by the order's state: 13 is cancelled and is sent again at the
    // new price, 14 has nothing left to send and is forgotten, 15 keeps waiting.
    entry.OnOrderListComplete();
    ASSERT_EQ(lib.inserts.size(), before + 1);
    EXPECT_EQ(lib.inserts.back().price, session.orders[0].LimitPrice + 2);
    EXPECT_FALSE(entry.panels.IsChangingOrder(session.orders[0]));
    EXPECT_FALSE(entry.panels.IsChangingOrder(session.orders[1]));
    EXPECT_TRUE(entry.panels.IsChangingOrder(session.orders[2]));
    // A later list and a late cancellation return of 13 send nothing more.
    entry.OnOrderListComplete();
    // The change of 13 was removed when it was sent again, so a late report finds nothing to
    // repeat; otherwise the order would be placed twice.
    entry.panels.OnOrderCancelled(session.orders[0]);
    EXPECT_EQ(lib.inserts.size(), before + 1);
}

}  // namespace
