// The 行权 page headless: the exercise panel's drill-down, market-group rules and declarations
// with their exact library arguments, the option positions and exercise-order lists and their
// cancels, on the in-process library with the options data scripted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "trade/traderapi.h"
#include "win/winapi.h"

namespace {

using tradetest::SessionFixture;

struct ExtExecCall {
    std::string code, recordCode;
    int volume;
    char four, hedge, action, side, keep, close;
};
std::vector<ExtExecCall>* g_extExecCalls = nullptr;
int g_extExecResult = 0;
std::vector<uint32_t>* g_extActions = nullptr;
int g_extActionResult = 0;

int ExtExecInsert(const char* code, const void* record, int volume, char four, char hedge, char action, char side,
                  char keep, char close) {
    const CContractInfo* c = static_cast<const CContractInfo*>(record);
    if (g_extExecCalls)
        g_extExecCalls->push_back({code, std::string(c->InstrumentID, strnlen(c->InstrumentID, 32)), volume, four, hedge,
                                   action, side, keep, close});
    return g_extExecResult;
}
int ExtExecAction(const void* record) {
    uint32_t n;
    std::memcpy(&n, static_cast<const char*>(record) + 168, 4);
    if (g_extActions) g_extActions->push_back(n);
    return g_extActionResult;
}

// Contracts: code, market group, series.
struct ExtContract {
    const char* code;
    int group;
    const char* series;
};
const ExtContract kExtContracts[] = {
    {"m2505-C-2800", 2000, "m2505"},   {"m2505-P-2700", 2000, "m2505"},
    {"m2503-C-2800", 2000, "m2503"},   {"IO2506-C-3900", 2100, "IO2506"},
    {"cu2505C70000", 2300, "cu2505"},  {"zz2505-C-1", 4711, "zz2505"},
    {"SR505C6000", 2000, ""},          {"rb2505", 0, ""},
};
constexpr int kExtCount = sizeof kExtContracts / sizeof kExtContracts[0];

class ExerciseTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 21;
        session.Settings().expressOrder = 1;
        std::vector<tradetest::ContractRow> rows;
        for (int i = 0; i < kExtCount; ++i)
            rows.push_back({"DCE", kExtContracts[i].code, TradeHandle{1, 2, static_cast<uint16_t>(10 + i)}, 0, 10});
        tradetest::SetContracts(session, rows);
        for (int i = 0; i < kExtCount; ++i) session.contracts[i].DefHedge = -1;
        x.data.isOption = [](TradeHandle h) { return h.contract >= 10 && h.contract < 10 + kExtCount - 1; };
        x.data.marketGroup = [](TradeHandle h) {
            const int i = h.contract - 10;
            return i >= 0 && i < kExtCount ? kExtContracts[i].group : 0;
        };
        x.data.seriesName = [](TradeHandle h) {
            const int i = h.contract - 10;
            return i >= 0 && i < kExtCount ? std::string(kExtContracts[i].series) : std::string();
        };
        x.data.exerciseStyle = [](TradeHandle h, int& s) {
            s = 1;
            return h.contract == 10;
        };
        x.data.expiry = [](TradeHandle h, int& date, int& days) {
            date = 20250407;
            days = h.contract == 10 ? 12 : -3;
            return h.contract == 10 || h.contract == 11;
        };
        x.data.signedIntrinsic = [](TradeHandle, double&) { return false; };
        x.data.quotePrice = [](TradeHandle h) { return h.contract == 10 ? 105.0 : 0.0; };
        x.isOptionContract = [](const CContractInfo& c) { return c.Handle.contract < 10 + kExtCount - 1; };
        entry.options.isOption = x.data.isOption;
        entry.options.isExerciseDay = [](TradeHandle) { return true; };
        x.box = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            const int a = answers.empty() ? win::IDYES : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            if (whileShown) {
                auto run = whileShown;
                whileShown = nullptr;
                run();
            }
            return a;
        };
        entry.panels.box = x.box;
        x.refocusTradeWindow = [this] { focus.push_back("trade"); };
        x.focusContractBox = [this] { focus.push_back("ComboBox2001"); };
        TraderApi& api = GetTraderApi();
        api.ExecOrderInsert = ExtExecInsert;
        api.ExecOrderAction = ExtExecAction;
        g_extExecCalls = &calls;
        g_extActions = &actions;
        g_extExecResult = g_extActionResult = 0;
    }
    void TearDown() override {
        g_extExecCalls = nullptr;
        g_extActions = nullptr;
        session.positions.RemoveAll();
        session.execOrders.RemoveAll();
        session.FreeContractTable();
    }
    void AddPosition(const char* code, char dir, int volume, int frozen, char hedge = '1', double holding = 100) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, code);
        p.PosiDirection = dir;
        p.HedgeFlag = hedge;
        p.Part = 2;
        p.Volume = volume;
        p.FrozenVolume = frozen;
        p.OpenPrice = 100;
        p.HoldingPrice = holding;
        if (const CContractInfo* c = session.FindTradeContract(code)) p.Handle = c->Handle;
        session.positions.Add(p);
    }
    void AddExec(uint32_t number, const char* code, char result, const char* ref = "r") {
        CZorqExecOrderField e{};
        CopyField(e.InstrumentID, code);
        CopyField(e.ExecRef, ref);
        e.Result = result;
        e.OrderNumber = number;
        e.Volume = 1;
        session.execOrders.Add(e);
    }
    bool Journalled(const std::string& text) const {
        for (const std::string& l : journal.lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    oetest::JournalSink journal;
    OrderEntry entry{session, hooks, window, [] { return uint8_t{0}; }};
    OptionExercise& x = entry.exercise;
    std::vector<ExtExecCall> calls;
    std::vector<uint32_t> actions;
    std::vector<std::string> boxes, focus;
    std::vector<int> answers;
    std::function<void()> whileShown;
};

TEST_F(ExerciseTest, MarketGroupsSendTheNineArguments) {
    const struct {
        const char* code;
        bool userReserve, userClose;  // the user's states before the exit
        bool reset;                   // 复  位 pressed after the exit
        char keep, close, side;
        bool enabled;
    } rows[] = {
        // 2000: the exit leaves the user's states; the reset checks the first, clears the second.
        {"m2505-C-2800", false, true, false, '1', '0', '3', true},
        {"m2505-C-2800", false, true, true, '0', '1', '2', true},
        // 2100: reserve checked, close unchecked, both disabled.
        {"IO2506-C-3900", false, true, false, '0', '1', '2', false},
        // 2300: reserve unchecked, close checked.
        {"cu2505C70000", true, false, false, '1', '0', '2', false},
        // Any other group: nothing of the panel changes.
        {"zz2505-C-1", false, false, false, '1', '1', '3', true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        entry.contractLoader.orderContract = TradeHandle{255, 255, 0xFFFF};
        calls.clear();
        x.reserve = r.userReserve;
        x.closeFlag = r.userClose;
        x.reserveEnabled = x.closeEnabled = true;
        x.sideItem = 1;
        x.code = r.code;
        x.volumeText = "3";
        x.ComboBox2001Exit(false);
        if (r.reset) x.XPButton2002Click();
        EXPECT_EQ(x.reserveEnabled, r.enabled);
        ASSERT_EQ(x.OnExecBtnClick(), 1);
        ASSERT_EQ(calls.size(), 1u);
        const ExtExecCall& c = calls[0];
        EXPECT_EQ(c.code, r.code);
        EXPECT_EQ(c.recordCode, r.code);
        EXPECT_EQ(c.volume, 3);
        EXPECT_EQ(c.four, '1');
        EXPECT_EQ(c.hedge, '1');
        EXPECT_EQ(c.action, '1');
        EXPECT_EQ(c.side, r.side);
        EXPECT_EQ(c.keep, r.keep);
        EXPECT_EQ(c.close, r.close);
    }
    // 放弃 sends action '2'; the volume clamps to 1..32767.
    for (const auto& v : std::vector<std::pair<const char*, int>>{{"0", 1}, {"abc", 1}, {"40000", 32767}, {"12x", 12}}) {
        calls.clear();
        x.volumeText = v.first;
        ASSERT_EQ(x.OnGiveupBtnClick(), 1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].action, '2');
        EXPECT_EQ(calls[0].volume, v.second);
    }
}

TEST_F(ExerciseTest, ConfirmationsFrozenQuestionAndRefusals) {
    session.Settings().expressOrder = 0;
    AddPosition("m2505-C-2800", '2', 5, 2);  // closable 3, frozen 2
    x.code = "M2505-c-2800";                 // found in any letter case
    x.ComboBox2001Exit(true);
    EXPECT_TRUE(x.message.empty());
    const struct {
        const char* volume;
        bool frozenAsked;
    } rows[] = {{"3", false}, {"4", true}, {"5", true}, {"6", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.volume);
        boxes.clear();
        calls.clear();
        x.volumeText = r.volume;
        ASSERT_EQ(x.OnExecBtnClick(), 1);
        ASSERT_EQ(boxes.size(), r.frozenAsked ? 2u : 1u);
        EXPECT_EQ(boxes[0], std::string("确认:M2505-c-2800 行权 ") + r.volume + "手 投机，确认吗？  ");
        if (r.frozenAsked) EXPECT_EQ(boxes[1], "提示信息:您该合约的持仓已发出平仓委托或已申报行权，是否继续行权？");
        EXPECT_EQ(calls.size(), 1u);
    }
    // No at the frozen question: nothing sent, journalled, focus back to the panel.
    calls.clear();
    x.volumeText = "4";
    answers = {win::IDYES, win::IDNO};
    EXPECT_EQ(x.OnExecBtnClick(), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(Journalled("0|用户取消行权操作"));
    EXPECT_EQ(focus.back(), "ComboBox2001");
    answers = {win::IDNO};
    EXPECT_EQ(x.OnGiveupBtnClick(), 0);
    EXPECT_TRUE(Journalled("0|用户取消放弃行权操作"));
    // A refused request is shown (the library's synchronous result).
    boxes.clear();
    g_extExecResult = -3;
    session.Settings().expressOrder = 1;
    x.volumeText = "1";
    EXPECT_EQ(x.OnExecBtnClick(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "提示:行权出错 (-3) ");
    // An unknown code sends nothing and shows nothing; on exit the red message.
    boxes.clear();
    calls.clear();
    x.code = "nope";
    EXPECT_EQ(x.OnExecBtnClick(), 0);
    EXPECT_TRUE(boxes.empty() && calls.empty());
    x.ComboBox2001Exit(true);
    EXPECT_EQ(x.message, "指定的期权合约不存在或不可行权。");
    EXPECT_TRUE(x.messageRed);
    EXPECT_EQ(entry.contractLoader.orderContract.market, 255);
    // ExpressOrder on: the reset warns.
    x.code = "IO2506-C-3900";
    x.ComboBox2001Exit(false);
    x.XPButton2002Click();
    EXPECT_EQ(x.message, "警告: 按下行权将直接下单");
    // Without the exercise entry point the commands are disabled and send nothing.
    GetTraderApi().ExecOrderInsert = nullptr;
    calls.clear();
    EXPECT_FALSE(x.CommandsEnabled());
    EXPECT_EQ(x.OnExecBtnClick(), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ExerciseTest, ReentryAndReloginInsideTheBox) {
    session.Settings().expressOrder = 0;
    x.code = "m2505-C-2800";
    x.ComboBox2001Exit(false);
    // A second press inside the confirmation does nothing; the first sends once.
    whileShown = [this] { EXPECT_EQ(x.OnExecBtnClick(), 0); };
    EXPECT_EQ(x.OnExecBtnClick(), 1);
    EXPECT_EQ(calls.size(), 1u);
    // The contract table rebuilt during the box: nothing sent, the check-code 1 box.
    calls.clear();
    boxes.clear();
    whileShown = [this] { session.FreeContractTable(); };
    EXPECT_EQ(x.OnExecBtnClick(), 0);
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "警告:尚未登录疾风令");
    // The broker repeats the declaration's return while its cancel question is open, and a
    // second double click comes meanwhile: one row, one store entry, one cancel.
    session.Settings().directCancelOrder = 0;
    AddExec(5, "m2505-C-2800", 'n', "5");
    x.OnExecOrderRadioClick();
    actions.clear();
    whileShown = [this] {
        const CZorqExecOrderField e = session.execOrders[0];
        Reply(kReplyExecOrderReturn, 0, Rec(e));
        Reply(kReplyExecOrderReturn, 0, Rec(e));
        x.XPListView7LButtonDblClk(0);
        x.OnExecOrderCancelAllClick();
    };
    x.XPListView7LButtonDblClk(0);
    EXPECT_EQ(actions, (std::vector<uint32_t>{5}));
    EXPECT_EQ(session.execOrders.GetSize(), 1);
    EXPECT_EQ(window.List(kExecList).Count(), 1);
}

TEST_F(ExerciseTest, DrillDownShortcutsAndCase) {
    for (const auto& n : std::vector<std::pair<const char*, uint8_t>>{{"豆粕期权", 1}, {"螺纹钢", 0}, {"白糖期权", 1}}) {
        ContractNameList e{};
        CopyField(e.name, n.first);
        e.isOption = n.second;
        session.productNames.Add(e);
    }
    x.productName = [](const CContractInfo& c) { return c.InstrumentID[0] == 'm' ? "豆粕期权" : c.InstrumentID[0] == 'S' ? "白糖期权" : "x"; };
    x.ComboBox2001DropDown();
    EXPECT_EQ(x.stage, 1);
    EXPECT_EQ(x.items, (std::vector<std::string>{"豆粕期权", "白糖期权"}));
    int opened = 0;
    x.openList = [&] { ++opened; };
    // Series once each, in byte order, whatever the table order.
    x.ComboBox2001Change(0, false);
    EXPECT_EQ(x.stage, 3);
    EXPECT_EQ(x.items, (std::vector<std::string>{"m2503", "m2505"}));
    EXPECT_EQ(opened, 1);
    // Nothing chosen: free text again.
    x.ComboBox2001Change(-1, false);
    EXPECT_EQ(x.stage, 0);
    // A series lists its codes in table order; a code picked is applied.
    x.stage = 3;
    x.items = {"m2505"};
    x.ComboBox2001Change(0, false);
    EXPECT_EQ(x.stage, 2);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(x.items, (std::vector<std::string>{"m2505-C-2800", "m2505-P-2700"}));
    x.ComboBox2001Change(1, false);
    EXPECT_EQ(x.stage, 0);
    EXPECT_EQ(x.code, "m2505-P-2700");
    // A product whose options all have empty series names: empty list, free text.
    x.ComboBox2001DropDown();
    x.ComboBox2001Change(1, false);
    EXPECT_EQ(x.stage, 0);
    EXPECT_TRUE(x.items.empty());
    // A shortcut becomes its code; the caret moves only with the focus in the box.
    ShortContractName sc{};
    CopyField(sc.code, "mc");
    CopyField(sc.name, "m2505-C-2800");
    session.shortcuts.Add(sc);
    int caret = 0;
    x.caretToEnd = [&] { ++caret; };
    x.code = "MC";
    x.ComboBox2001Change(-1, false);
    EXPECT_EQ(x.code, "m2505-C-2800");
    EXPECT_EQ(caret, 0);
    x.code = "mc";
    x.ComboBox2001Change(-1, true);
    EXPECT_EQ(caret, 1);
    // An unknown text: order contract invalid, volume 1, message emptied.
    x.volumeText = "9";
    x.message = "x";
    x.code = "zzz";
    x.ComboBox2001Change(-1, true);
    EXPECT_EQ(x.volumeText, "1");
    EXPECT_TRUE(x.message.empty());
    // A typed code sends the focus to the volume (SimpleUI 1) only once complete: a future
    // whose code begins an option's keeps it in the box, so the rest of the option's code is
    // not typed into the volume edit.
    CopyField(session.contracts[kExtCount - 1].InstrumentID, "M2505");
    int volumeFocus = 0;
    x.focusVolume = [&] { ++volumeFocus; };
    const struct {
        int simpleUI;
        const char* text;
        int focused;
    } typed[] = {{1, "m2505", 0}, {1, "m2505-C", 0}, {1, "m2505-c-2800", 1}, {1, "IO2506-C-3900", 1},
                 {0, "m2505-C-2800", 0}};
    for (const auto& t : typed) {
        SCOPED_TRACE(t.text);
        session.Settings().simpleUI = t.simpleUI;
        volumeFocus = 0;
        x.volumeText = "7";
        x.code = t.text;
        x.ComboBox2001Change(-1, true);
        EXPECT_EQ(volumeFocus, t.focused);
    }
}

TEST_F(ExerciseTest, OptionPositionsListFiltersAndCells) {
    AddPosition("m2505-C-2800", '2', 4, 0, '1', 0);   // 0: listed, empty 持仓均价
    AddPosition("m2505-P-2700", '3', 2, 0);           // 1: short, group 2000: listed
    AddPosition("IO2506-C-3900", '3', 1, 0);          // 2: short, group 2100: never
    AddPosition("m2503-C-2800", '2', 3, 3);           // 3: fully frozen: only under 全部
    AddPosition("rb2505", '2', 1, 0);                 // 4: not an option
    x.positionsAll = true;
    x.XPPushRadioButton5Click();
    TradeListRows& rows = window.List(kOptionPositionList);
    ASSERT_EQ(rows.Count(), 3);
    EXPECT_EQ(rows.At(0).data, 0);
    EXPECT_EQ(rows.At(1).data, 1);
    EXPECT_EQ(rows.At(2).data, 3);
    auto& c = rows.At(0).cells;
    EXPECT_EQ(c[1], "买　");
    EXPECT_EQ(c[2], "今仓");
    EXPECT_EQ(c[5], "100");
    EXPECT_EQ(c[6], "");
    EXPECT_EQ(c[7], "200");  // (105 - 100) * 4 * 10
    EXPECT_EQ(c[8], "");
    EXPECT_EQ(c[9], "投机");
    EXPECT_EQ(c[10], "美式");
    EXPECT_EQ(c[11], "20250407");
    EXPECT_EQ(c[12], "12");
    EXPECT_EQ(rows.At(1).cells[1], "　卖");
    EXPECT_EQ(rows.At(1).cells[12], "");  // expiry before today
    x.positionsAll = false;
    x.XPPushRadioButton5Click();
    EXPECT_FALSE(entry.optionListShowsAll);
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows.At(0).data, 0);
    // Selecting a short row loads it as 义务方 with its hedge; a frozen double click refuses.
    x.positionsAll = true;
    x.XPPushRadioButton5Click();
    session.positions[1].HedgeFlag = '3';
    x.XPListView6SelectItem(1);
    EXPECT_EQ(x.code, "m2505-P-2700");
    EXPECT_EQ(x.sideItem, 1);
    EXPECT_EQ(x.hedgeItem, 1);
    EXPECT_EQ(entry.forms.Hedge(), '3');
    x.XPListView6LButtonDblClk(2);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "提示:现有的平仓委托还未成交，持仓被冻结，不可行权。");
    EXPECT_EQ(focus.back(), "trade");
    x.XPListView6LButtonDblClk(0);
    EXPECT_EQ(x.code, "m2505-C-2800");
    EXPECT_EQ(x.volumeText, "4");
    EXPECT_EQ(x.sideItem, 0);
    // Rows out of the store's range are ignored.
    session.positions.RemoveAll();
    x.XPListView6LButtonDblClk(0);
    std::vector<int> seen;
    x.ensureVisible = [&](const std::vector<int>& r) { seen = r; };
    x.EnsureOptionPositionVisible(session.contracts[0].Handle);
    EXPECT_TRUE(seen.empty());
}

TEST_F(ExerciseTest, ExecOrderListCancelsAndModify) {
    AddExec(1, "m2505-C-2800", 'c');       // cancelled
    AddExec(2, "m2505-C-2800", 'n');       // pending
    AddExec(3, "IO2506-C-3900", 'a', "");  // pending, not numbered
    AddExec(4, "cu2505C70000", 'n');
    x.OnExecOrderRadioClick();
    TradeListRows& rows = window.List(kExecList);
    ASSERT_EQ(rows.Count(), 4);
    EXPECT_EQ(rows.At(0).data, 3);  // newest first
    x.ChooseExecView(true);
    ASSERT_EQ(rows.Count(), 3);
    x.ChooseExecView(false);
    // 撤单 of a mix: the cancellable ones go, then the partial message.
    x.OnExecOrderCancelClick({0, 1, 2, 3});  // rows: 4, 3, 2, 1
    EXPECT_EQ(actions, (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(boxes.back(), "失败:部分委托撤单失败，委托号为空或处于不可撤状态。  ");
    EXPECT_TRUE(Journalled("r|手动"));
    // Nothing selected.
    x.OnExecOrderCancelClick({});
    EXPECT_EQ(boxes.back(), "提示:请先选择需要撤销的行权宣告。  ");
    // 全部撤单 stops at the first error and journals it.
    actions.clear();
    g_extActionResult = 7;
    x.OnExecOrderCancelAllClick();
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_TRUE(Journalled("1|7"));
    EXPECT_EQ(boxes.back(), "提示:撤单出错 (7) ");
    g_extActionResult = 0;
    // Double clicks: not numbered, not pending, pending (the declaration gone in the box).
    x.XPListView7LButtonDblClk(1);
    EXPECT_EQ(boxes.back(), "失败:由于委托号为空，撤单失败。  ");
    x.XPListView7LButtonDblClk(3);
    EXPECT_EQ(boxes.back(), "失败:撤单失败，行权宣告处于不可撤状态。  ");
    session.Settings().directCancelOrder = 0;
    actions.clear();
    whileShown = [this] { session.execOrders[1].Result = 'c'; };
    x.XPListView7LButtonDblClk(2);
    EXPECT_TRUE(actions.empty());
    whileShown = nullptr;
    session.execOrders[1].Result = 'n';
    x.XPListView7LButtonDblClk(2);
    EXPECT_EQ(actions, (std::vector<uint32_t>{2}));
    // The store emptied by a re-login inside the question: nothing is sent.
    actions.clear();
    std::vector<CZorqExecOrderField> kept;
    for (int i = 0; i < session.execOrders.GetSize(); ++i) kept.push_back(session.execOrders[i]);
    whileShown = [this] { session.execOrders.RemoveAll(); };
    x.XPListView7LButtonDblClk(2);
    EXPECT_TRUE(actions.empty());
    whileShown = nullptr;
    for (const CZorqExecOrderField& e : kept) session.execOrders.Add(e);
    // 改单 of a cancelled declaration sends nothing and loads its contract.
    actions.clear();
    x.code.clear();
    x.XPButton95Click(3);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(x.code, "m2505-C-2800");
    // Of a pending one: cancelled with the modify note.
    x.XPButton95Click(0);
    EXPECT_EQ(actions, (std::vector<uint32_t>{4}));
    EXPECT_TRUE(Journalled("r|手动改单"));
    EXPECT_EQ(x.code, "cu2505C70000");
    // Without the cancel entry point nothing is called.
    GetTraderApi().ExecOrderAction = nullptr;
    actions.clear();
    x.OnExecOrderCancelAllClick();
    x.XPListView7LButtonDblClk(0);
    EXPECT_TRUE(actions.empty());
}

TEST_F(ExerciseTest, ReapplyingAndSelectingDeclarations) {
    AddPosition("m2505-C-2800", '2', 4, 0);
    AddPosition("m2505-P-2700", '3', 2, 0);
    AddPosition("m2505-C-2800", '2', 1, 0, '3');
    x.positionsAll = true;
    x.XPPushRadioButton5Click();
    std::vector<std::vector<int>> shown;
    x.ensureVisible = [&](const std::vector<int>& r) { shown.push_back(r); };
    x.code = "m2505-C-2800";
    x.ComboBox2001Exit(false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::vector<int>{0, 2}));  // both rows of the contract
    // Re-applying the order contract changes nothing but the rows scrolled into view.
    x.sideItem = 1;
    x.message = "kept";
    x.reserve = false;
    x.ComboBox2001Exit(true);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(x.sideItem, 1);
    EXPECT_EQ(x.message, "kept");
    EXPECT_FALSE(x.reserve);
    // A declaration row selected: its code is applied only when the box holds another.
    AddExec(1, "m2505-C-2800", 'n');
    AddExec(2, "m2505-P-2700", 'n');
    x.OnExecOrderRadioClick();  // rows: 2, 1
    entry.contractLoader.orderContract = TradeHandle{255, 255, 0xFFFF};
    x.XPListView7SelectItem(1);
    EXPECT_EQ(entry.contractLoader.orderContract.market, 255);  // the same code: not applied
    x.XPListView7SelectItem(0);
    EXPECT_EQ(x.code, "m2505-P-2700");
    EXPECT_TRUE(SameHandle(entry.contractLoader.orderContract, session.contracts[1].Handle));
    x.XPListView7SelectItem(5);  // no such row
    EXPECT_EQ(x.code, "m2505-P-2700");
}

}  // namespace
