#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "support/task_script.h"
#include "win/winapi.h"

namespace {

constexpr TradeHandle kCobtnRb{1, 2, 7};

// What the dialog was opened with.
struct CobtnDialogCall {
    std::string code;
    int direction = -9, offset = -9;
    std::string price;
    int volume = -9;
};

class ConditionButtonTest : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kCobtnRb, 1, 0}});
        session.contracts[0].DefVol = 4;
        session.contracts[0].DefHedge = 1;
        script.Bind(entry.engine);
        script.SetQuote(kCobtnRb, 3500, 3499, 3501, 3800, 3200);
        session.Settings().simpleUI = 0;
        session.Settings().resetToNow = 0;
        session.Settings().resetToOpen = 0;
        entry.conditionButton.box = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            return win::IDOK;
        };
        entry.conditionButton.decimalsOf = [](TradeHandle) { return 1; };
        entry.forms.orderContract = [] { return kCobtnRb; };
        entry.forms.focusControl = [this](const std::string& name) { focused.push_back(name); };
        entry.conditionList.relayout = [this] { ++relayouts; };
        entry.conditionList.focusList = [this] { ++listFocus; };
        entry.conditionList.newDialog = [this](const CContractInfo& c, int d, int o, const std::string& p, int v) {
            CobtnDialogCall call;
            call.code.assign(c.InstrumentID, strnlen(c.InstrumentID, sizeof c.InstrumentID));
            call.direction = d;
            call.offset = o;
            call.price = p;
            call.volume = v;
            calls.push_back(call);
            // The form is still as it was while the dialog is open.
            buttonsDuringDialog = entry.forms.buttonEnabled[1];
            if (!confirm) return false;
            ConditionOrder order;
            std::memset(&order.saved, 0, sizeof order.saved);
            std::memcpy(order.saved.Code, "rb2505", 6);
            order.saved.Volume = v;
            order.saved.CancelSeconds = -1;
            order.Contract = kCobtnRb;
            order.resolved = true;
            entry.conditions.orders.push_back(order);
            return true;
        };
    }
    void TearDown() override { session.FreeContractTable(); }
    void Keyboard(const char* code, const char* price, const char* volume = "3") {
        window.SetText("ComboBox1", code);
        window.SetText("XPEdit2", price);
        window.SetText("XPEdit1", volume);
    }
    void Express(const char* code, const char* price, const char* volume = "3") {
        session.Settings().simpleUI = 1;
        window.SetText("ComboBox1001", code);
        window.SetText("XPEdit1002", price);
        window.SetText("XPEdit1001", volume);
    }
    void Enable(const std::vector<int>& tags) {
        for (int t = 1; t <= 6; ++t) entry.forms.buttonEnabled[t] = false;
        for (int t : tags) entry.forms.buttonEnabled[t] = true;
    }

    oetest::JournalSink journal;
    oetest::TaskScript script;
    uint8_t rights = 8;
    OrderEntry entry{session, hooks, window, [this] { return rights; }};
    std::vector<std::string> boxes, focused;
    std::vector<CobtnDialogCall> calls;
    bool confirm = true;
    bool buttonsDuringDialog = true;
    int relayouts = 0, listFocus = 0;
};

TEST_F(ConditionButtonTest, ChecksInTheirOrderEachGivingThePriceBoxTheFocus) {
    const struct {
        const char* what;
        uint8_t rights;
        int simpleUI;
        const char *code, *price;
        const char* box;    // empty: none
        const char* focus;  // empty: none
        bool dialog;
    } rows[] = {
        {"no right", 0, 0, "rb2505", "3500", "警告:您没有使用条件单的权限。  ", "", false},
        {"no right, empty box", 0, 0, "", "", "警告:您没有使用条件单的权限。  ", "", false},
        {"empty contract box", 8, 0, "", "3500", "提示:请先选择合约。  ", "XPEdit2", false},
        {"empty box before a bad price", 8, 0, "", "最新价", "提示:请先选择合约。  ", "XPEdit2", false},
        {"最新价 is refused", 8, 0, "rb2505", "最新价", "提示:请填入正确的下单价格。  ", "XPEdit2", false},
        {"empty price", 8, 0, "rb2505", "", "提示:请填入正确的下单价格。  ", "XPEdit2", false},
        {"a word with more after it", 8, 0, "rb2505", "对手价 ", "提示:请填入正确的下单价格。  ", "XPEdit2", false},
        {"zero", 8, 0, "rb2505", "0.0001", "提示:请填入正确的下单价格。  ", "XPEdit2", false},
        {"bad price before the contract", 8, 0, "zz9999", "abc", "提示:请填入正确的下单价格。  ", "XPEdit2", false},
        {"no such contract", 8, 0, "zz9999", "3500", "提示:指定的合约不存在或不可交易。  ", "XPEdit2", false},
        {"off the tick grid", 8, 0, "rb2505", "3500.5", "提示:下单价格应为 1.0 的倍数。  ", "XPEdit2", false},
        {"a price on the grid", 8, 0, "rb2505", "3501", "", "", true},
        {"the code in capitals", 8, 0, "RB2505", "3501", "", "", true},
        {"对手价", 8, 0, "rb2505", "对手价", "", "", true},
        {"挂单价", 8, 0, "rb2505", "挂单价", "", "", true},
        {"涨停价", 8, 0, "rb2505", "涨停价", "", "", true},
        {"跌停价", 8, 0, "rb2505", "跌停价", "", "", true},
        {"express: empty box", 8, 1, "", "3500", "提示:请先选择合约。  ", "XPEdit1002", false},
        {"express: off the grid", 8, 1, "rb2505", "3500.5", "提示:下单价格应为 1.0 的倍数。  ", "XPEdit1002", false},
        {"express: a price word", 8, 1, "rb2505", "对手价", "", "", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        boxes.clear();
        focused.clear();
        calls.clear();
        rights = r.rights;
        if (r.simpleUI == 1) {
            Express(r.code, r.price);
        } else {
            session.Settings().simpleUI = 0;
            Keyboard(r.code, r.price);
        }
        const bool stored = entry.conditionButton.XPButton128Click();
        EXPECT_EQ(stored, r.dialog);
        EXPECT_EQ(boxes, r.box[0] ? std::vector<std::string>{r.box} : std::vector<std::string>{});
        EXPECT_EQ(focused, r.focus[0] ? std::vector<std::string>{r.focus} : std::vector<std::string>{});
        ASSERT_EQ(calls.size(), r.dialog ? 1u : 0u);
        if (r.dialog) {
            EXPECT_EQ(calls[0].code, "rb2505");
            EXPECT_EQ(calls[0].price, r.price);
            EXPECT_EQ(calls[0].volume, 3);
        }
    }
}

TEST_F(ConditionButtonTest, TheDisabledButtonsPresetSideAndOffset) {
    // The keyboard form's buttons by Tag: 1 买开仓, 2 卖平今, 3 卖平仓, 4 卖开仓, 5 买平今, 6 买平仓.
    const struct {
        std::vector<int> enabled;
        int direction, offset;
    } keyboard[] = {
        {{1, 2, 3, 4, 5, 6}, -1, -1},
        {{3}, 1, 2},        // a long position loaded: 卖平仓 alone
        {{2}, 1, 1},        // 卖平今 alone
        {{2, 3}, 1, -1},    // both closes of a long position
        {{6}, 0, 2},        // a short position: 买平仓 alone
        {{5}, 0, 1},
        {{1, 4}, -1, -1},   // the opens alone
        {{}, 1, 2},         // none enabled: the first rule of each wins
    };
    Keyboard("rb2505", "3500");
    for (const auto& r : keyboard) {
        Enable(r.enabled);
        EXPECT_EQ(entry.conditionButton.DirectionPreset(), r.direction);
        EXPECT_EQ(entry.conditionButton.OffsetPreset(), r.offset);
    }
    // The presets reach the dialog.
    Enable({6});
    calls.clear();
    confirm = false;
    entry.conditionButton.XPButton128Click();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].direction, 0);
    EXPECT_EQ(calls[0].offset, 2);

    const struct {
        bool buy, sell;
        int offsetItem;
        int direction, offset;
    } express[] = {
        {true, true, 0, -1, 0}, {false, true, 2, 1, 2}, {true, false, 1, 0, 1},
        {false, false, -1, 1, -1}, {true, true, 7, -1, -1},
    };
    Express("rb2505", "对手价");
    for (const auto& r : express) {
        entry.forms.buyEnabled = r.buy;
        entry.forms.sellEnabled = r.sell;
        window.Selection("ComboBox1002") = r.offsetItem;
        EXPECT_EQ(entry.conditionButton.DirectionPreset(), r.direction);
        EXPECT_EQ(entry.conditionButton.OffsetPreset(), r.offset);
    }
}

TEST_F(ConditionButtonTest, KeyboardFormResetAfterTheStoredOrderAndTheListShown) {
    const struct {
        int resetToNow, defaultPrice, priceType;
        const char* price;
        int kind;
    } rows[] = {
        {1, 0, 0, "对手价", 0},  {1, 3, 0, "挂单价", 1}, {1, 5, 0, "涨停价", 3}, {1, 6, -1, "跌停价", 4},
        {1, 4, 0, "对手价", 0},  {0, 3, 0, "3501", 2},   {1, 3, 1, "3501", 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.price);
        session.Settings().resetToNow = r.resetToNow;
        session.Settings().defaultPrice = r.defaultPrice;
        window.Selection("ComboBox5") = r.priceType;
        entry.forms.priceKind = 2;
        Keyboard("rb2505", "3501");
        Enable({3});
        session.loginStep = 12;
        entry.conditionList.tab = 1;
        relayouts = listFocus = 0;
        ASSERT_TRUE(entry.conditionButton.XPButton128Click());
        EXPECT_FALSE(buttonsDuringDialog);
        for (int t = 1; t <= 6; ++t) EXPECT_TRUE(entry.forms.buttonEnabled[t]) << t;
        EXPECT_EQ(window.Text("XPEdit2"), r.price);
        EXPECT_EQ(entry.forms.priceKind, r.kind);
        EXPECT_EQ(entry.conditionList.tab, 0);
        EXPECT_EQ(session.loginStep, 22);
        EXPECT_EQ(relayouts, 1);
        EXPECT_EQ(listFocus, 1);
        EXPECT_EQ(window.List(kConditionList).Count(), static_cast<int>(entry.conditions.orders.size()));
    }
    // Cancelled: the form and the trade window stay as they were.
    confirm = false;
    Enable({3});
    session.loginStep = 12;
    EXPECT_FALSE(entry.conditionButton.XPButton128Click());
    EXPECT_FALSE(entry.forms.buttonEnabled[1]);
    EXPECT_EQ(session.loginStep, 12);
    EXPECT_EQ(relayouts, 1);
}

TEST_F(ConditionButtonTest, ExpressTicketResetBySettings) {
    window.Items("ComboBoxHedge2") = {"投机", "保值"};
    window.Items("ComboBoxHedge") = {"投机", "保值"};
    struct Row {
        int resetToOpen, resetToNow, defaultPrice;
        int offsetAfter;
        char hedgeAfter;
        const char* price;
    } rows[] = {
        {1, 1, 3, 0, '3', "挂单价"},
        {1, 0, 3, 0, '3', "3501"},
        {0, 1, 0, 2, '1', "对手价"},
        {0, 0, 0, 2, '1', "3501"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.resetToOpen * 10 + r.resetToNow);
        session.Settings().resetToOpen = r.resetToOpen;
        session.Settings().resetToNow = r.resetToNow;
        session.Settings().defaultPrice = r.defaultPrice;
        entry.forms.SetHedge('1');
        Express("rb2505", "3501", "9");
        window.Selection("ComboBox1002") = 2;
        window.Selection("ComboBox1005") = 0;
        entry.forms.buyEnabled = false;
        entry.forms.sellEnabled = true;
        calls.clear();
        ASSERT_TRUE(entry.conditionButton.XPButton128Click());
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].direction, 1);
        EXPECT_EQ(calls[0].offset, 2);
        EXPECT_EQ(calls[0].volume, 9);
        EXPECT_TRUE(entry.forms.buyEnabled);
        EXPECT_TRUE(entry.forms.sellEnabled);
        EXPECT_EQ(window.Selection("ComboBox1002"), r.offsetAfter);
        EXPECT_EQ(entry.forms.Hedge(), r.hedgeAfter);
        // Opened again: the default volume of an open.
        EXPECT_EQ(window.Text("XPEdit1001"), r.resetToOpen ? "4" : "9");
        EXPECT_EQ(window.Text("XPEdit1002"), r.price);
        EXPECT_EQ(session.loginStep, 22);
    }
    // A market price type keeps the price text.
    session.Settings().resetToNow = 1;
    Express("rb2505", "3501");
    window.Selection("ComboBox1005") = 1;
    ASSERT_TRUE(entry.conditionButton.XPButton128Click());
    EXPECT_EQ(window.Text("XPEdit1002"), "3501");
}

}  // namespace
