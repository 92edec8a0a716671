// The stop-loss/take-profit dialog's model: the rows it fills, the in-place checks against the
// last price, the price steps, 保存 into the shared list and its stop file, 全部删除, and the
// trades that change the position while the dialog is open (through the trade bookkeeping).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "orderentry/positionupdate.h"
#include "orderpanels/stopdialog.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "public/packedtime.h"
#include "support/journal_sink.h"
#include "support/kill_save.h"
#include "support/session_fixture.h"
#include "trade/stoporders.h"
#include "win/fileapi.h"
#include "win/winapi.h"

namespace {

using tradetest::SessionFixture;
constexpr TradeHandle kSdtRb{1, 2, 7};
// The stamp of new entries: the contract's market clock, a night session hour (25:10:30 of
// 2017-06-15) read as the calendar time it is.
const uint32_t kSdtNow = [] {
    CTime32 t;
    t.Set(2017, 6, 16, 1, 10, 30);
    return t.Value();
}();

// Fixture for the model alone, with no window. The callbacks read the members last and answer when
// they are called, so a test can move the price or change the reply to a box between two model
// calls.
class StopDialogModelTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kSdtRb, 1, 10}});
        win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + "00001234\\stoporder").c_str(), nullptr);
        // Captured through this, not by value: assigning last in a test is at once the price that
        // the next check, step or save sees.
        model.lastPrice = [this] { return last; };
        model.tradeDate = [] { return 20260105; };
        tradetest::MakeEmptyMarkets(2);
        // Hour 25 of 15 June is 01:10:30 on 16 June, which is the value of kSdtNow. The two must
        // be changed together.
        g_Markets[1]->clock.Set(2017, 6, 15, 25, 10, 30);
        model.decimals = 0;
        model.tick = 1;
        model.warn = [this](int n) { warnings.push_back(n); };
        model.box = [this](const std::string& text, const char*, unsigned) {
            boxes.push_back(text);
            return answer;
        };
    }
    // Stop lists go first, while the positions that point to them are still in the store; two
    // parts of a split position may share one list.
    void TearDown() override {
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.FreeContractTable();
        DestroyAllMarkets();
    }
    // Returns the index in the position store, which is what Open takes. Part sets apart the rows
    // of a split position that have the same contract and side; Stops stays null until something
    // is stored.
    int AddPos(char dir, uint8_t part, int vol) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, "rb2505");
        p.PosiDirection = dir;
        p.HedgeFlag = '1';
        p.Part = part;
        p.Volume = vol;
        p.OpenPrice = p.HoldingPrice = 3500;
        p.Handle = kSdtRb;
        return session.positions.Add(p);
    }
    // Reads the dialog's working rows in order, not the list stored with the position, so it shows
    // edits that are not saved yet.
    std::vector<int> Volumes() const {
        std::vector<int> v;
        for (const StopOrder& e : model.work) v.push_back(e.Volume);
        return v;
    }
    double last = 3500;
    int answer = win::IDYES;
    std::vector<int> warnings;
    std::vector<std::string> boxes;
    oetest::JournalSink journal;
    StopDialogModel model{session};
};

// The index 0 of an empty store, a volume of 0 and a direction other than '2' or '3' are refused
// in turn.
TEST_F(StopDialogModelTest, OpenRefusesWhatIsNoPosition) {
    EXPECT_FALSE(model.Open(0));
    const int i = AddPos('2', 0, 0);
    EXPECT_FALSE(model.Open(i));
    // The volume is valid from here on, so the next refusal can come only from the direction '1'.
    session.positions[i].Volume = 2;
    session.positions[i].PosiDirection = '1';
    EXPECT_FALSE(model.Open(i));
    session.positions[i].PosiDirection = '3';
    ASSERT_TRUE(model.Open(i));
    EXPECT_EQ(model.Title("投机"), "为 rb2505 （卖出,投机）设置止损止盈。");
}

TEST_F(StopDialogModelTest, UnitVolumesFillTheUncoveredPosition) {
    const int i = AddPos('2', 0, 5);
    struct Row {
        int mode, defaultClose;
        // All three modes split the same 5 lots. Mode 0 gives one row, mode 1 a row per lot, and
        // mode 2 rows of defaultClose lots with the remainder last: 2 + 2 + 1.
        std::vector<int> want;
    } const rows[] = {{0, 0, {5}}, {1, 0, {1, 1, 1, 1, 1}}, {2, 2, {2, 2, 1}}};
    for (const Row& r : rows) {
        ASSERT_TRUE(model.Open(i));
        model.defaultClose = r.defaultClose;
        model.unitMode = r.mode;
        // Open has already filled the rows, and Fill adds only what they leave uncovered, so they
        // must be emptied for the new mode to show.
        model.work.clear();
        model.Fill(true);
        EXPECT_EQ(Volumes(), r.want) << r.mode;
    }
    // A split position counts both parts; the rows show the validity and empty prices.
    AddPos('2', 2, 2);
    // Opened through the first part, yet the row has 5 + 2 = 7 lots. It is a single row although
    // the loop left unit mode 2 set.
    ASSERT_TRUE(model.Open(i));
    EXPECT_EQ(Volumes(), std::vector<int>{7});
    const auto rows7 = model.Rows();
    ASSERT_EQ(rows7.size(), 1u);
    EXPECT_EQ(rows7[0][1], "7");
    EXPECT_EQ(rows7[0][2], "");
    EXPECT_EQ(rows7[0][5], "永久");
    EXPECT_EQ(rows7[0][0], "2017-06-16 01:10");  // the market's clock, not the computer's
    EXPECT_EQ(model.work[0].Time, kSdtNow);
    // Typing 2 into the blank row keeps 2 lots and adds a blank row of the rest.
    model.CommitVolume(0, "2");
    EXPECT_EQ(Volumes(), (std::vector<int>{2, 5}));
    // Digits beyond any volume saturate instead of overflowing.
    model.CommitVolume(0, "99999999999999999999");
    EXPECT_EQ(model.work[0].Volume, kMaxStopVolume);
    // A volume of 0 removes the row; the fill covers the position again.
    model.CommitVolume(0, "0");
    // One row of 7 is wanted, not a 2 and a 5: no blank row from the earlier edits may stay beside
    // the new fill.
    EXPECT_EQ(Volumes(), std::vector<int>{7});
}

// For '2' a stop must lie strictly below the last price and a profit strictly above it; for '3' it
// is the reverse. A level equal to the last price is refused with an empty cell and a warning
// whose number depends on side and field. With a last price of 0 a stop is taken unchecked, but a
// trailing step is refused with warning 5. Text such as "abc" or one of 16 digits empties the cell
// with no warning.
TEST_F(StopDialogModelTest, LevelsAreCheckedAgainstTheLastPrice) {
    struct Row {
        char dir;
        int field;  // 0 stop, 1 profit, 2 trailing step
        double last;
        const char* text;
        const char* wantCell;
        int wantWarning;  // 0 none
    } const rows[] = {
        {'2', 0, 3500, "3500", "", 1}, {'2', 0, 3500, "3499", "3499", 0}, {'2', 1, 3500, "3500", "", 3},
        {'2', 1, 3500, "3501", "3501", 0}, {'3', 0, 3500, "3500", "", 2}, {'3', 0, 3500, "3501", "3501", 0},
        {'3', 1, 3500, "3500", "", 4}, {'3', 1, 3500, "3499", "3499", 0}, {'2', 0, 0, "9999", "9999", 0},
        {'2', 2, 0, "5", "", 5},   {'2', 2, 3500, "5", "5", 0},    {'2', 0, 3500, "abc", "", 0},
        {'2', 0, 3500, "1234567890123456", "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(1, r.dir) + " " + std::to_string(r.field) + " " + r.text);
        // Rows share one fixture, so stops, positions and warnings of the row before must be gone,
        // or Open would count its lots and the warning list would not match.
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        warnings.clear();
        last = r.last;
        ASSERT_TRUE(model.Open(AddPos(r.dir, 0, 3)));
        const std::string cell = r.field == 0   ? model.CommitStop(0, r.text)
                                 : r.field == 1 ? model.CommitProfit(0, r.text)
                                                : model.CommitTrail(0, r.text);
        EXPECT_EQ(cell, r.wantCell);
        EXPECT_EQ(warnings, r.wantWarning ? std::vector<int>{r.wantWarning} : std::vector<int>{});
        // An accepted trailing step also takes the last price as its reference, the level it
        // trails from.
        if (r.field == 2 && r.wantWarning == 0) EXPECT_DOUBLE_EQ(model.work[0].ReferencePrice, 3500);
    }
    // Works on the dialog that the last table row left open. Choice 1 stores the day given by the
    // tradeDate callback, choice 0 stores 0 for no expiry.
    EXPECT_EQ(model.CommitValidity(0, 1), "当日");
    EXPECT_EQ(model.work[0].ExpiryDay, 20260105);
    EXPECT_EQ(model.CommitValidity(0, 0), "永久");
    EXPECT_EQ(model.work[0].ExpiryDay, 0);
}

// An empty price field steps to the last price itself in both directions, so the first press gives
// 3500 and not 3501 or 3499. With the last argument true the value is a trailing step, which
// counts from 0.
TEST_F(StopDialogModelTest, PriceStepsStartAtTheLastPrice) {
    ASSERT_TRUE(model.Open(AddPos('2', 0, 1)));
    EXPECT_EQ(model.Step("", 1, false), "3500");
    EXPECT_EQ(model.Step("3500", 1, false), "3501");
    EXPECT_EQ(model.Step("", -1, false), "3500");
    EXPECT_EQ(model.Step("1", -1, true), "0");  // the trailing step down from one tick
    EXPECT_EQ(model.Step("", 1, true), "1");
    model.tick = 0.2;
    model.decimals = 1;
    // 3500.2 + 0.2 printed with one decimal. The tick and the decimals have to be set together for
    // this text.
    EXPECT_EQ(model.Step("3500.2", 1, false), "3500.4");
    // With no last price an empty field counts from 0, so one step up is a single tick.
    last = 0;
    EXPECT_EQ(model.Step("", 1, false), "0.2");
}

TEST_F(StopDialogModelTest, SaveWritesTheSharedListAndItsFileByteExact) {
    const int older = AddPos('2', 1, 3);
    AddPos('2', 2, 2);
    ASSERT_TRUE(model.Open(older));
    // The two parts make 5 lots, so keeping 2 in row 0 creates row 1 with 3. The profit below is
    // typed into that second row.
    model.CommitVolume(0, "2");
    ASSERT_EQ(model.CommitStop(0, "3490"), "3490");
    ASSERT_EQ(model.CommitTrail(0, "5"), "5");
    ASSERT_EQ(model.CommitProfit(1, "3520"), "3520");
    // A level the price has passed since it was typed keeps the dialog open.
    last = 3480;
    // Save checks the levels again: the stop 3490 was below 3500 when typed but is above 3480 now.
    // The refusal must leave the position without a list.
    EXPECT_FALSE(model.Save());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "止损止盈设置有误：\n\n止损价必须低于该合约的最新价，止盈价必须高于该合约的最新价。  ");
    EXPECT_EQ(session.positions[older].Stops, nullptr);
    last = 3500;
    ASSERT_TRUE(model.Save());
    ASSERT_NE(session.positions[0].Stops, nullptr);
    // Both parts point to one and the same list, not to two equal copies.
    EXPECT_EQ(session.positions[0].Stops, session.positions[1].Stops);
    ASSERT_EQ(session.positions[0].Stops->entries.size(), 2u);
    // Exactly one line for two calls of Save, so the refused one must not have written to the
    // journal.
    EXPECT_EQ(journal.Of(3009), std::vector<std::string>{"1|"});
    StopOrder a{};
    a.Time = kSdtNow;
    a.Volume = 2;
    a.StopPrice = 3490;
    a.TrailingStep = 5;
    // The price at the time the step was typed, not the 3480 seen in between.
    a.ReferencePrice = 3500;
    StopOrder b{};
    b.Time = kSdtNow;
    b.Volume = 3;
    b.ProfitPrice = 3520;
    // The count 8 is needed because the header ends in a zero byte, at which the constructor
    // without a count would stop.
    std::string want("zqstop2\0", 8);
    want.append(reinterpret_cast<const char*>(&a), sizeof a);
    want.append(reinterpret_cast<const char*>(&b), sizeof b);
    // The file is the 8-byte header followed by the raw records in row order, so a change to the
    // layout of StopOrder breaks this comparison.
    EXPECT_EQ(killsave::ReadWhole(session.StopFilePath(session.positions[0])), want);
}

TEST_F(StopDialogModelTest, DeleteAllThenCancelLeavesTheStops) {
    const int i = AddPos('3', 0, 4);
    session.PositionAddStop(i, 4, 3600, 0, 3400, 0, 0);
    ASSERT_TRUE(model.Open(i));
    answer = win::IDNO;
    EXPECT_FALSE(model.DeleteAll());
    EXPECT_EQ(model.work.size(), 1u);
    answer = win::IDYES;
    EXPECT_TRUE(model.DeleteAll());
    // After the Yes the priced row is replaced by a blank one that covers all 4 lots.
    EXPECT_EQ(Volumes(), std::vector<int>{4});
    EXPECT_FALSE(IsActiveStop(model.work[0]));
    // Cancel: nothing was stored.
    ASSERT_EQ(session.positions[i].Stops->entries.size(), 1u);
    // DeleteAll changes only the working rows; the stored list keeps its entry until a Save.
    EXPECT_DOUBLE_EQ(session.positions[i].Stops->entries[0].StopPrice, 3600);
}

TEST_F(StopDialogModelTest, TradesWhileOpenTrimAddOrClose) {
    uint8_t rights = 4;
    PositionTradeUpdater updater{session, hooks, window, [&rights] { return rights; }};
    StopOrder noticed{};
    std::vector<StopDialogChange> changes;
    updater.stopDialogNotice = [&](const InvestorPosition_Lite& r, const StopOrder* e) {
        changes.push_back(model.OnPositionChanged(r, e));
        // Copied, because the entry is looked at after the notice has returned.
        if (e) noticed = *e;
    };
    auto trade = [&](char dir, char offset, int vol, double price) {
        Trade_Lite t{};
        CopyField(t.InstrumentID, "rb2505");
        CopyField(t.OrderRef, "77");
        t.Direction = dir;
        t.Offset = offset;
        t.HedgeFlag = '1';
        t.Volume = vol;
        t.Price = price;
        session.trades.Add(t);
        updater.UpdatePositionOnTrade(t);
    };
    const int i = AddPos('2', 0, 5);
    session.PositionAddStop(i, 3, 3490, 0, 0, 0, 0);
    ASSERT_TRUE(model.Open(i));
    ASSERT_EQ(Volumes(), (std::vector<int>{3, 2}));
    // Another contract's or side's trade is not the dialog's.
    InvestorPosition_Lite other{};
    CopyField(other.InstrumentID, "rb2505");
    other.PosiDirection = '3';
    other.HedgeFlag = '1';
    // Called directly and not through the updater, so changes is still empty when the first trade
    // arrives.
    EXPECT_EQ(model.OnPositionChanged(other, nullptr), StopDialogChange::kNotOurs);
    // Closing 3 lots: the priced entry is cut to the 2 left, warning 6.
    trade('1', '1', 3, 3500);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], StopDialogChange::kWarning6);
    EXPECT_EQ(warnings, std::vector<int>{6});
    // 5 - 3 leaves 2 lots. The blank row of 2 disappears and the priced row of 3 shrinks to 2, so
    // the rows never cover more than the position.
    EXPECT_EQ(Volumes(), std::vector<int>{2});
    // An opening trade with automatic stops adds its entry, warning 8.
    session.contracts[0].BuyStopTicks = 10;
    trade('0', '0', 1, 3500);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1], StopDialogChange::kWarning8);
    EXPECT_EQ(noticed.Volume, 1);
    EXPECT_DOUBLE_EQ(noticed.StopPrice, 3490);
    EXPECT_EQ(warnings, (std::vector<int>{6, 8}));
    // Only the sum is fixed here, the 2 lots left plus the 1 opened, not how they are spread over
    // the rows.
    int total = 0;
    for (int v : Volumes()) total += v;
    EXPECT_EQ(total, 3);
    // Closing all: the dialog closes unsaved; a later 保存 finds no position and stores nothing.
    trade('1', '1', 3, 3500);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2], StopDialogChange::kClose);
    EXPECT_EQ(session.positions.GetSize(), 0);
    EXPECT_EQ(model.PositionIndex(), -1);
    EXPECT_FALSE(model.Save());
}

TEST_F(StopDialogModelTest, KilledDuringTheStopFileWriteLeavesOldOrNewWhole) {
    // 4000 records make the save long enough for a kill to have a chance of landing inside it.
    const int i = AddPos('2', 0, 4000);
    ASSERT_TRUE(model.Open(i));
    auto levels = [&](double stop) {
        std::vector<StopOrder> w;
        for (int k = 0; k < 4000; ++k) {
            StopOrder e{};
            e.Time = kSdtNow;
            e.Volume = 1;
            // Prices run from stop down to stop - 6, so all stay below the last price 3500 and
            // Save accepts them. The ranges 3490 to 3484 and 3480 to 3474 do not meet, so every
            // record differs between the two files.
            e.StopPrice = stop - k % 7;
            w.push_back(e);
        }
        return w;
    };
    const std::string path = session.StopFilePath(session.positions[i]);
    model.work = levels(3490);
    ASSERT_TRUE(model.Save());
    const std::string oldFile = killsave::ReadWhole(path);
    model.work = levels(3480);
    ASSERT_TRUE(model.Save());
    const std::string newFile = killsave::ReadWhole(path);
    ASSERT_NE(oldFile, newFile);
    // A complete file, so a shortened one cannot pass as the old content later.
    ASSERT_EQ(oldFile.size(), 8u + 4000u * sizeof(StopOrder));
    killsave::ExpectOldOrNewAfterKills(
        path, oldFile, newFile, [&] {
            model.work = levels(3490);
            ASSERT_TRUE(model.Save());
        },
        [&](bool old) {
            // The first call gets false and so writes the 3480 levels over the restored 3490 file;
            // after that the contents alternate.
            model.work = levels(old ? 3490 : 3480);
            model.Save();
        });
}

}  // namespace
