// "确认" of the check list: the journal's snapshots in order, the stop cells, the arming, the
// opening-trigger orders and the exercise list, each once however often it is pressed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "public/logger.h"
#include "support/session_fixture.h"
#include "trade/window/tradewindow.h"

namespace {

// Presses the confirm button of a real trade window and checks what it sets off: arming, journal
// lines, order submission, stop cells and the exercise dialog. SetUp loads the logger, opens the
// journal and builds a one-contract table before the window is made, because the window works on
// that session. The cases then add positions or orders, press XPButton50 and read the results from
// the session, the recorded hook calls and the journal file. TearDown takes these apart again,
// starting with the window.
class CheckListConfirm : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        Account();
        ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
        // Allocated with the guarded allocator because TearDown hands the table to
        // FreeContractTable. The memory is zeroed next, so fields not set here read as zero.
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo)));
        std::memset(session.contracts, 0, sizeof(CContractInfo));
        CopyField(session.contracts[0].ExchangeID, "SHFE");
        CopyField(session.contracts[0].InstrumentID, "rb2505");
        session.contracts[0].Handle = TradeHandle{1, 2, 7};
        session.contractCount = 1;
        // Both answers are yes for any handle, so whether the exercise list appears depends on the
        // position alone.
        entry.options.isOption = [](TradeHandle) { return true; };
        entry.options.isExerciseDay = [](TradeHandle) { return true; };
        TradeWindowShell shell;
        // The callback presses the button again from inside the dialog, so a guard set only after
        // the dialog returns would let it open a second time. It may use frame because it runs on
        // a press, when the window already exists.
        shell.exerciseListDialog = [this] {
            ++execDialogs;
            frame->XPButton50Click();  // a second press while the dialog is up
        };
        frame = std::make_unique<TradeWindow>(session, window, hooks, &entry, shell);
    }
    void TearDown() override {
        // The window goes first, since it refers to the session and the order entry that are
        // emptied after it.
        frame.reset();
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.orders.RemoveAll();
        session.FreeContractTable();
        session.CloseJournal();
        ResetTradeLoggerApi();
    }
    std::vector<std::string> JournalCodes() {
        // Closing first makes the file complete before it is read, so call this only after the
        // last press.
        session.CloseJournal();
        const std::string j = tree.tree().readFile("user/00001234/tradelog/20261217.qhl");
        std::vector<std::string> codes;
        size_t at = 0;
        while (at < j.size()) {
            const size_t end = j.find("\r\n", at);
            const std::string line = j.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t bar = line.find('|');
            const std::string code = line.substr(0, bar);
            // The codes have four digits, so comparing them as text orders them like numbers. Two
            // characters after the bar are kept as well: a line starting 3008|4| is stored as
            // exactly that.
            if (bar != std::string::npos && code >= "3004" && code <= "3010") codes.push_back(line.substr(0, bar + 3));
            if (end == std::string::npos) break;
            at = end + 2;
        }
        return codes;
    }

    // Built from the fixture's session, hooks and window, which exist already because base classes
    // are constructed before members.
    OrderEntry entry{session, hooks, window, [] { return uint8_t{12}; }};
    std::unique_ptr<TradeWindow> frame;
    int execDialogs = 0;
};

TEST_F(CheckListConfirm, ArmsJournalsSubmitsAndShowsTheExerciseListOnce) {
    session.orders.Add(tradetest::MakeOrder("10000001", "rb2505", '0', '0', 1, 0, 'p', '0', 3500));
    InvestorPosition_Lite p{};
    CopyField(p.InstrumentID, "rb2505C3500");
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Volume = 2;
    p.Handle = TradeHandle{1, 2, 9};
    session.positions.Add(p);
    // Its stop, kept before the login and shown in its row only once armed (2 decimals: the
    // contract has no name record here).
    ASSERT_TRUE(session.PositionAddStop(0, 1, 3400, 0, 0, 0, 0));
    // The row must stand at index 0 like the position, since the stop's text is looked for in that
    // row.
    window.List(kPositionList).Append(0, {{0, "rb2505C3500"}});
    session.loginStep = 9;
    frame->XPButton50Click();
    frame->XPButton50Click();  // double click
    EXPECT_TRUE(session.autoOrdersArmed);
    EXPECT_EQ(session.loginStep, 12);
    EXPECT_EQ(window.List(kPositionList).At(0).cells[9], "3400.00/1");
    // Three presses took place, two here and one from inside the dialog, yet it opened once.
    EXPECT_EQ(execDialogs, 1);
    int submits = 0;
    // Only the start of the recorded call is compared, so its arguments do not matter.
    for (const std::string& c : hooks.calls) submits += c.rfind("SubmitPendingOrders", 0) == 0 ? 1 : 0;
    EXPECT_EQ(submits, 1);
    const std::vector<std::string> codes = JournalCodes();
    std::vector<std::string> heads;
    for (const std::string& c : codes) heads.push_back(c.substr(0, 4));
    // Settings, stops, condition orders, opening-trigger orders, then the arming lines.
    ASSERT_GE(codes.size(), 7u);
    EXPECT_EQ(heads[0], "3004");
    // Both helpers return -1 for a code that is absent. As 3004 stands at index 0, a missing code
    // on the right of a comparison below makes that comparison fail.
    auto pos = [&](const std::string& c) {
        for (size_t k = 0; k < codes.size(); ++k)
            if (codes[k] == c) return static_cast<int>(k);
        return -1;
    };
    auto first = [&](const std::string& h) {
        for (size_t k = 0; k < heads.size(); ++k)
            if (heads[k] == h) return static_cast<int>(k);
        return -1;
    };
    EXPECT_LT(first("3004"), first("3006"));
    EXPECT_LT(first("3006"), first("3007"));
    // The expected order is that of the steps and not of the numbers: 3005 comes after 3007.
    EXPECT_LT(first("3007"), first("3005"));
    EXPECT_LT(first("3005"), pos("3008|4|"));
    EXPECT_LT(pos("3008|4|"), pos("3009|4|"));
    EXPECT_LT(pos("3009|4|"), pos("3010|4|"));
    int armed = 0;
    // Counts the arming line itself, so a repeated press that armed again would give 2.
    for (const std::string& c : codes) armed += c == "3008|4|";
    EXPECT_EQ(armed, 1);
}

TEST_F(CheckListConfirm, NoExerciseListWithoutAnExercisablePosition) {
    InvestorPosition_Lite p{};
    CopyField(p.InstrumentID, "rb2505C3500");
    p.PosiDirection = '2';
    p.Volume = 2;
    // Volume 2 less 2 frozen leaves nothing to exercise, so no dialog is due even though the stubs
    // call it an option on its exercise day.
    p.FrozenVolume = 2;  // all frozen
    session.positions.Add(p);
    session.loginStep = 10;
    frame->XPButton50Click();
    EXPECT_EQ(execDialogs, 0);
    // Arming does not depend on the exercise list: it happens here without any dialog.
    EXPECT_TRUE(session.autoOrdersArmed);
}

}  // namespace
