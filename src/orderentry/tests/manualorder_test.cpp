// The keyboard order form and the express ticket headless: the tickets' texts in the facade,
// the quotes scripted, the library the in-process fake.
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
constexpr TradeHandle kMoRb{1, 2, 7};
constexpr TradeHandle kMoCu{1, 2, 8};  // tick 2, no decimals
constexpr TradeHandle kMoM{1, 2, 9};   // tick 0.2

struct MoQuote {
    double ask = 0, bid = 0, last = 0, up = 0, down = 0, prevClose = 0;
};

std::vector<std::string>* g_moQueries = nullptr;
int MoRecordQuery(const char* code, const void*, double price, char d, char o, char h) {
    char line[128];
    std::snprintf(line, sizeof line, "%s|%.3f|%c|%c|%c", code, price, d, o, h);
    if (g_moQueries) g_moQueries->push_back(line);
    return 0;
}

class ManualOrderTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
        session.Settings().simpleUI = 0;
        session.Settings().expressOrder = 1;
        session.Settings().resetUI = 0;
        AddContracts();
        f.box = [this](const std::string& text, const char* caption, unsigned) {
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
        entry.panels.box = f.box;
        entry.pending.box = f.box;
        f.orderContract = [this] { return orderContract; };
        f.quote = [this](TradeHandle h, REALDATA& r, IDS& ids) {
            auto it = quotes.find(h.contract);
            if (it == quotes.end()) return false;
            std::memset(&r, 0, sizeof r);
            std::memset(&ids, 0, sizeof ids);
            ids.priceScale = 1000;
            ids.decimals = h.contract == kMoCu.contract ? 0 : h.contract == kMoM.contract ? 1 : 2;
            auto i = [](double v) { return static_cast<int32_t>(v * 1000 + (v >= 0 ? 0.5 : -0.5)); };
            r.ask[0].price = i(it->second.ask);
            r.bid[0].price = i(it->second.bid);
            r.lastPrice = i(it->second.last);
            r.limitUp = i(it->second.up);
            r.limitDown = i(it->second.down);
            r.prevClose = i(it->second.prevClose);
            return true;
        };
        f.focusControl = [this](const std::string& c) { focus.push_back(c); };
        f.focusButtonGroup = [this] { focus.push_back("group"); };
        f.tickMs = [this] { return now; };
        lib.closeToday = 1;
        window.SetText("ComboBox1", "rb2505");
        window.SetText("XPEdit1", "2");
        window.SetText("XPEdit2", "对手价");
        quotes[kMoRb.contract] = MoQuote{3501, 3499, 3500, 3800, 3200, 3490};
    }
    void TearDown() override {
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    void AddContracts() {
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kMoRb, 1, 0}, {"SHFE", "cu2505", kMoCu, 2, 0}, {"SHFE", "m2505", kMoM, 0.2, 0}});
    }
    int Pending() {
        int n = 0;
        for (int i = 0; i < session.orders.GetSize(); ++i) n += session.orders[i].OrderStatus == 'p';
        return n;
    }
    oetest::JournalSink journal;
    OrderEntry entry{session, hooks, window, [] { return uint8_t{0}; }};
    ManualOrderForms& f = entry.forms;
    std::vector<std::string> boxes, focus;
    std::vector<int> answers;
    std::function<void()> whileShown;
    std::map<uint16_t, MoQuote> quotes;
    TradeHandle orderContract = kMoRb;
    uint32_t now = 5000;
};

TEST_F(ManualOrderTest, ParsingSaturatesAndRejects) {
    const struct {
        const char* text;
        int volume;
        double price;
    } rows[] = {
        {"", 0, 0},
        {"0", 0, 0},
        {"5", 5, 5},
        {"99999", 32767, 99999},
        {"999999999999999999999999", 32767, 0},  // too long for a price
        {"-3", 0, 0},
        {"0.0001", 0, 0},
        {"0.00011", 0, 0.00011},
        {"inf", 0, 0},
        {"nan", 0, 0},
        {"1e400", 1, 0},
        {"对手价", 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(ManualOrderVolume(r.text), r.volume);
        EXPECT_DOUBLE_EQ(ManualOrderPrice(r.text), r.price);
    }
    EXPECT_EQ(ManualOrderWordIndex("涨停价"), 3);
    EXPECT_EQ(ManualOrderWordIndex("涨停价x"), -1);
    EXPECT_EQ(ManualOrderWordIndex("涨停"), -1);
}

// Each price source of the keyboard form: the price sent, or the refusal with the focus sent
// back to the price box and nothing sent.
TEST_F(ManualOrderTest, PricesOfTheSubmit) {
    const struct {
        const char* name;
        TradeHandle contract;
        const char* text;
        int type;  // 0 限价, 1 市价
        bool buy;
        int manualOffset, autoAdjust, useLastClose;
        MoQuote q;
        double sent;  // -1: refused
        const char* box;
    } rows[] = {
        {"opposite buy with offsets", kMoM, "对手价", 0, true, 2, 1, 0, {100, 99}, 100.6, ""},
        {"queue sell with offsets", kMoM, "挂单价", 0, false, 2, 1, 0, {100, 99}, 99.4, ""},
        {"limit up unchanged", kMoM, "涨停价", 0, true, 2, 1, 0, {100, 99, 99.5, 105}, 105, ""},
        {"typed unchanged", kMoM, "99.8", 0, true, 2, 1, 0, {100, 99}, 99.8, ""},
        {"last", kMoM, "最新价", 0, false, 0, 0, 0, {100, 99, 99.6}, 99.6, ""},
        {"off grid", kMoCu, "3001", 0, true, 0, 0, 0, {3002, 3000}, -1, "下单出错:下单价格应为 2 的倍数。  "},
        {"within the grid tolerance", kMoCu, "3000.00001", 0, true, 0, 0, 0, {3002, 3000}, 3000.00001, ""},
        {"market", kMoCu, "", 1, true, 3, 1, 0, {3002, 3000}, 0, ""},
        {"unknown word", kMoRb, "abc", 0, true, 0, 0, 0, {3501, 3499}, -1, "下单出错:请填入正确的下单价格。  "},
        {"ask 0 with last close", kMoRb, "对手价", 0, true, 0, 0, 1, {0, 3499, 0, 0, 0, 3490}, -1,
         "下单出错:卖一价为 0 ，请手工设定下单价格。"},
        {"both sides 0 with last close", kMoRb, "对手价", 0, true, 0, 0, 1, {0, 0, 0, 0, 0, 3490}, 3490, ""},
        {"bid 0 for a sell", kMoRb, "对手价", 0, false, 0, 0, 0, {3501, 0}, -1,
         "下单出错:买一价为 0 ，请手工设定下单价格。"},
        {"queue buy bid 0", kMoRb, "挂单价", 0, true, 0, 0, 0, {3501, 0}, -1, "下单出错:买一价为 0 ，请手工设定下单价格。"},
        {"limit up 0", kMoRb, "涨停价", 0, false, 0, 0, 0, {3501, 3499}, -1, "下单出错:涨停价为 0 ，请手工设定下单价格。"},
        {"limit down 0", kMoRb, "跌停价", 0, false, 0, 0, 0, {3501, 3499}, -1,
         "下单出错:跌停价为 0 ，请手工设定下单价格。"},
        {"last 0", kMoRb, "最新价", 0, true, 0, 0, 0, {3501, 3499}, -1, "下单出错:最新价为 0 ，请手工设定下单价格。"},
        {"typed above the limit up", kMoM, "105.2", 0, true, 0, 0, 0, {100, 99, 99.5, 105, 95}, -1,
         "下单出错:下单价格 105.2 高于当日涨停价 105.0，请修改下单价格。  "},
        {"typed below the limit down", kMoM, "94.8", 0, false, 0, 0, 0, {100, 99, 99.5, 105, 95}, -1,
         "下单出错:下单价格 94.8 低于当日跌停价 95.0，请修改下单价格。  "},
        {"offset past the limit up", kMoM, "对手价", 0, true, 2, 0, 0, {105, 104.8, 104.9, 105, 95}, -1,
         "下单出错:下单价格 105.4 高于当日涨停价 105.0，请修改下单价格。  "},
        {"at the limit down", kMoM, "95", 0, false, 0, 0, 0, {100, 99, 99.5, 105, 95}, 95, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        lib.inserts.clear();
        boxes.clear();
        focus.clear();
        session.Settings().manualOffset = r.manualOffset;
        session.Settings().autoAdjustPrice = r.autoAdjust;
        session.Settings().useLastClose = r.useLastClose;
        quotes[r.contract.contract] = r.q;
        orderContract = r.contract;
        window.SetText("ComboBox1", r.contract.contract == kMoCu.contract ? "cu2505"
                                    : r.contract.contract == kMoM.contract ? "m2505"
                                                                           : "rb2505");
        window.Selection("ComboBox5") = r.type;
        window.SetText("XPEdit2", r.text);
        const int sent = f.SubmitManualOrder(r.buy, '0');
        if (r.sent < 0) {
            EXPECT_EQ(sent, 0);
            EXPECT_TRUE(lib.inserts.empty());
            EXPECT_EQ(boxes, std::vector<std::string>{r.box});
            EXPECT_EQ(focus, std::vector<std::string>{"XPEdit2"});
            continue;
        }
        EXPECT_EQ(sent, 1);
        EXPECT_TRUE(boxes.empty());
        ASSERT_EQ(lib.inserts.size(), 1u);
        EXPECT_NEAR(lib.inserts[0].price, r.sent, 1e-6);
        EXPECT_EQ(lib.inserts[0].priceType, r.sent == 0 ? '1' : '2');
        EXPECT_EQ(lib.inserts[0].note, "手工下单");
    }
}

// An empty or zero box sends the up-down's least volume; a figure beyond its most (or beyond
// the contract's largest volume of one order) is refused as typed and the box keeps it.
TEST_F(ManualOrderTest, VolumeBelowTheUpDownTakesItsLeastAboveItIsRefused) {
    const struct {
        const char* text;
        int sent;          // 0: refused
        const char* box;  // the refusal
    } rows[] = {{"", 1, nullptr},
                {"0", 1, nullptr},
                {"7", 7, nullptr},
                {"32767", 32767, nullptr},
                {"99999", 0, "下单出错:下单数量 99999 手超过该合约单笔委托的最大数量 32767 手，未下单。  "},
                {"12345678901234567890", 0,
                 "下单出错:下单数量 1000000000000 手超过该合约单笔委托的最大数量 32767 手，未下单。  "}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        lib.inserts.clear();
        boxes.clear();
        window.SetText("XPEdit1", r.text);
        EXPECT_EQ(f.SubmitManualOrder(true, '0'), r.sent ? 1 : 0);
        ASSERT_EQ(lib.inserts.size(), r.sent ? 1u : 0u);
        if (r.sent) EXPECT_EQ(lib.inserts[0].volume, r.sent);
        EXPECT_EQ(window.Text("XPEdit1"), r.sent ? std::to_string(r.sent) : std::string(r.text));
        if (r.box) EXPECT_EQ(boxes, std::vector<std::string>{r.box});
    }
    // The contract's own limit of one order, when it is smaller.
    session.contracts[0].Ints112[0] = 1000;
    boxes.clear();
    window.SetText("XPEdit1", "1001");
    EXPECT_EQ(f.SubmitManualOrder(true, '0'), 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{"下单出错:下单数量 1001 手超过该合约单笔委托的最大数量 1000 手，未下单。  "}));
}

TEST_F(ManualOrderTest, JournalConfirmationAndCloseToday) {
    session.Settings().expressOrder = 0;
    lib.closeToday = 0;
    // 买平今 on an exchange without close-today orders: sent as a close, the question says so.
    EXPECT_EQ(f.XPButton32Click(5), 1);
    ASSERT_EQ(lib.inserts.size(), 1u);
    EXPECT_EQ(lib.inserts[0].offset, '1');
    EXPECT_EQ(journal.Of(3011), std::vector<std::string>{"rb2505|0|3|1|3501.000|2|手动"});
    EXPECT_EQ(journal.Of(0).back(), "0|市场SHFE无需使用平今，以平仓代替");
    EXPECT_EQ(journal.Of(3012), std::vector<std::string>{"0|77"});
    EXPECT_EQ(boxes, std::vector<std::string>{"确认:rb2505 买入 平仓 2手 价格: 3501.000，投机，确认吗？  "});
    EXPECT_EQ(focus, std::vector<std::string>{"group"});
    // A market order; declined: journalled, nothing sent.
    boxes.clear();
    window.Selection("ComboBox5") = 1;
    answers = {win::IDNO};
    EXPECT_EQ(f.XPButton32Click(4), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"确认:rb2505 卖出 开仓 2手 价格: 市价（任意价），投机，确认吗？  "});
    EXPECT_EQ(journal.Of(0).back(), "0|用户放弃下单");
    EXPECT_EQ(lib.inserts.size(), 1u);
}

TEST_F(ManualOrderTest, ClosedMarketRefusalUnderEachAutopending) {
    lib.orderInsertResult = -1;
    lib.orderInsertMessage = "不是交易时间Server message: 42";
    const std::string offer = "下单出错:不是交易时间\r\n\r\n是否将该委托保存，待开盘后自动发出？";
    const struct {
        int setting, answer;
        std::vector<std::string> boxes;
        int pending, result;
    } rows[] = {
        {0, win::IDNO, {offer}, 0, 0},
        {0, win::IDYES, {offer}, 1, 1},
        {1, win::IDNO, {}, 1, 1},
        {2, win::IDYES, {"错误:不是交易时间"}, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.setting);
        session.orders.RemoveAll();
        boxes.clear();
        session.Settings().autopending1 = r.setting;
        answers = {r.answer};
        EXPECT_EQ(f.SubmitManualOrder(false, '0'), r.result);
        EXPECT_EQ(boxes, r.boxes);
        EXPECT_EQ(Pending(), r.pending);
        EXPECT_EQ(journal.Of(3012).back(), "1||不是交易时间");
    }
    EXPECT_EQ(journal.Of(3008).back().rfind("0|手动|10000002|rb2505|", 0), 0u);
}

TEST_F(ManualOrderTest, CloseRefusalCarriesTheHelpText) {
    lib.orderInsertResult = -1;
    lib.orderInsertMessage = "超过可平今数量";
    EXPECT_EQ(f.SubmitManualOrder(false, '3'), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("错误:超过可平今数量\r\n\r\n\r\n解决方法：\r\n1. ", 0), 0u);
    boxes.clear();
    EXPECT_EQ(f.SubmitManualOrder(false, '0'), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"错误:超过可平今数量"});
}

// What happens inside the question's modal loop: a second press, a chart double click and a
// re-login.
TEST_F(ManualOrderTest, InsideTheQuestionBox) {
    session.Settings().expressOrder = 0;
    whileShown = [this] {
        EXPECT_EQ(f.XPButton32Click(1), 0);
        f.ExpressOrderFromChart();
        EXPECT_EQ(f.SubmitManualOrder(true, '0'), 0);
    };
    EXPECT_EQ(f.XPButton32Click(1), 1);
    EXPECT_EQ(lib.inserts.size(), 1u);
    EXPECT_EQ(boxes.size(), 1u);
    // The table rebuilt while the box was open: nothing sent, the not-ready box.
    boxes.clear();
    whileShown = [this] { session.FreeContractTable(); };
    EXPECT_EQ(f.XPButton32Click(1), 0);
    EXPECT_EQ(lib.inserts.size(), 1u);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "警告:尚未登录疾风令");
    // The session left trading while the closed-market question was open.
    AddContracts();
    session.Settings().expressOrder = 1;
    lib.orderInsertResult = -1;
    lib.orderInsertMessage = "不在交易状态";
    boxes.clear();
    whileShown = [this] { session.loginStep = 3; };
    EXPECT_EQ(f.SubmitManualOrder(true, '0'), 0);
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(boxes.back(), "警告:尚未登录疾风令");
}

TEST_F(ManualOrderTest, AfterAnOrderTheFormResets) {
    session.Settings().resetToNow = 1;
    session.Settings().resetUI = 1;
    session.loginStep = 15;
    int views = 0;
    f.showOrderView = [&] { ++views; };
    f.priceKind = 4;
    window.SetText("XPEdit2", "3500");
    f.buttonEnabled[1] = false;
    EXPECT_EQ(f.XPButton32Click(1), 0);  // a disabled button sends nothing
    EXPECT_TRUE(lib.inserts.empty());
    f.buttonEnabled[1] = true;
    f.buttonEnabled[3] = false;
    EXPECT_EQ(f.XPButton32Click(1), 1);
    EXPECT_TRUE(f.buttonEnabled[3]);
    EXPECT_EQ(window.Text("XPEdit2"), "跌停价");
    EXPECT_EQ(session.loginStep, 12);
    EXPECT_EQ(views, 1);
}

TEST_F(ManualOrderTest, RefreshFollowsTheOrderContractOnly) {
    quotes[kMoRb.contract] = MoQuote{3501, 3499, 3500, 3800, 3200, 3490};
    const struct {
        const char* text;
        int type;
        const char* bid;
        const char* ask;
        const char* after;
    } rows[] = {
        {"对手价", 0, "3499.00", "3501.00", "挂单价"},  // the word always follows the kind
        {"", 0, "3499.00", "3501.00", "挂单价"},
        {"涨停价", 0, "3800.00", "3800.00", "挂单价"},
        {"3450.5", 0, "3450.50", "3450.50", "3450.5"},
        {"3450.5", 1, "3450.50", "3450.50", "市价"},
    };
    f.priceKind = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        window.SetText("XPEdit2", r.text);
        window.Selection("ComboBox5") = r.type;
        f.RefreshOrderPrice(kMoRb, nullptr);
        EXPECT_EQ(window.Text("Label20"), r.bid);
        EXPECT_EQ(window.Text("Label36"), r.ask);
        EXPECT_EQ(window.Text("XPEdit2"), r.after);
    }
    // Another contract changes nothing; no order contract empties the form.
    window.Selection("ComboBox5") = 0;
    f.RefreshOrderPrice(kMoCu, nullptr);
    EXPECT_EQ(window.Text("XPEdit2"), "市价");
    orderContract = TradeHandle{255, 255, 0xFFFF};
    f.RefreshOrderPrice(kMoCu, nullptr);
    EXPECT_EQ(window.Text("XPEdit2"), "");
    EXPECT_EQ(window.Text("Label20"), "");
    EXPECT_EQ(window.Text("Label36"), "");
}

TEST_F(ManualOrderTest, OpenableVolumeQueryKeepsItsInterval) {
    std::vector<std::string> queries;
    g_moQueries = &queries;
    TraderApi& api = GetTraderApi();
    const ZqQueryMaxOrderVolume saved = api.QueryMaxOrderVolume;
    api.QueryMaxOrderVolume = MoRecordQuery;
    f.queryIntervalMs = 10000;
    // The automatic query after a contract change is remembered, so a click soon after waits.
    f.QueryOpenableVolume(false, '0');
    now += 3000;
    f.XPButton39Click();
    EXPECT_EQ(boxes, std::vector<std::string>{"提示:为减轻对交易服务器的压力，两次查询之间应间隔 10 秒。  "});
    EXPECT_EQ(focus, std::vector<std::string>{"group"});
    // Outside the order views, or with the order area collapsed, the trade window takes it.
    int refocused = 0;
    f.refocusTradeWindow = [&] { ++refocused; };
    bool areaShown = false;
    f.orderAreaShown = [&] { return areaShown; };
    f.XPButton39Click();
    areaShown = true;
    session.loginStep = 16;
    f.XPButton39Click();
    EXPECT_EQ(refocused, 2);
    EXPECT_EQ(focus, std::vector<std::string>{"group"});
    session.loginStep = 12;
    f.XPButton39Click();
    EXPECT_EQ(focus, (std::vector<std::string>{"group", "group"}));
    EXPECT_EQ(refocused, 2);
    boxes.resize(1);
    // Another contract is asked at once; past the interval the first again.
    window.SetText("ComboBox1", "cu2505");
    quotes[kMoCu.contract] = MoQuote{3002, 3000};
    f.XPButton39Click();
    window.SetText("ComboBox1", "cu2505");
    now += 10000;
    f.XPButton39Click();
    EXPECT_EQ(queries, (std::vector<std::string>{"rb2505|3501.000|0|0|1", "cu2505|3002.000|0|0|1",
                                                 "cu2505|3002.000|0|0|1"}));
    // No usable price: the message and the price box focused, nothing asked.
    boxes.clear();
    focus.clear();
    now += 10000;
    window.SetText("XPEdit2", "abc");
    f.XPButton39Click();
    EXPECT_EQ(boxes, std::vector<std::string>{"提示:请填入正确的价格。  "});
    EXPECT_EQ(focus, std::vector<std::string>{"XPEdit2"});
    EXPECT_EQ(queries.size(), 3u);
    api.QueryMaxOrderVolume = saved;
    g_moQueries = nullptr;
}

// The express ticket (SimpleUI 1): armed by a position, sent once by the chart.
TEST_F(ManualOrderTest, ExpressTicketSendsAnArmedCloseOnce) {
    session.Settings().simpleUI = 1;
    window.SetText("ComboBox1001", "rb2505");
    window.SetText("XPEdit1001", "1");
    const struct {
        char posDirection;
        bool today;
        int answer;
        int resetToOpen;
        char dir, offset;
        int sends;
    } rows[] = {
        {'2', true, win::IDYES, 1, '1', '3', 1},
        {'3', false, win::IDYES, 0, '0', '1', 1},
        {'2', false, win::IDNO, 1, '1', '1', 0},
    };
    session.Settings().expressOrder = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.posDirection);
        lib.inserts.clear();
        f.XPButton1002Click();
        f.ExpressOrderFromChart();  // unarmed: nothing
        EXPECT_TRUE(boxes.empty());
        f.ArmExpress(r.posDirection, r.today, false);
        EXPECT_TRUE(f.ExpressArmed());
        EXPECT_EQ(window.Text("XPEdit1002"), "对手价");  // the refresh put the word back
        session.Settings().resetToOpen = r.resetToOpen;
        answers = {r.answer, r.answer};
        f.ExpressOrderFromChart();
        f.ExpressOrderFromChart();
        ASSERT_EQ(static_cast<int>(lib.inserts.size()), r.sends);
        if (r.sends) {
            EXPECT_EQ(lib.inserts[0].dir, r.dir);
            EXPECT_EQ(lib.inserts[0].offset, r.offset);
            EXPECT_FALSE(f.ExpressArmed());
            EXPECT_EQ(window.Selection("ComboBox1002"), r.resetToOpen ? 0 : r.today ? 1 : 2);
        } else {
            // Declined: still armed; the second double click asked again.
            EXPECT_TRUE(f.ExpressArmed());
            EXPECT_EQ(boxes.size(), 2u);
        }
        boxes.clear();
    }
    // Refused by the library (the market open): the error box, and the ticket stays armed.
    lib.inserts.clear();
    lib.orderInsertResult = 5;
    lib.orderInsertMessage = "资金不足";
    f.XPButton1002Click();
    f.ArmExpress('3', false, false);
    answers = {win::IDYES, win::IDOK};
    f.ExpressOrderFromChart();
    EXPECT_EQ(lib.inserts.size(), 1u);
    EXPECT_TRUE(f.ExpressArmed());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("资金不足"), std::string::npos) << boxes.back();
    lib.orderInsertResult = 0;
    boxes.clear();
    // A collapsed trade window arms neither side alone.
    f.ArmExpress('2', true, true);
    EXPECT_FALSE(f.ExpressArmed());
}

// A contract load fills the active ticket: code, default volume, price word of DefaultPrice.
TEST_F(ManualOrderTest, ContractLoadFillsTheActiveTicket) {
    session.contracts[1].DefVol = 5;
    session.contracts[1].DefHedge = 1;
    const struct {
        int defaultPrice;
        const char* word;
    } rows[] = {{0, "对手价"}, {3, "挂单价"}, {4, "对手价"}, {5, "涨停价"}, {6, "跌停价"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.defaultPrice);
        session.Settings().defaultPrice = r.defaultPrice;
        entry.contractLoader.orderContract = TradeHandle{255, 255, 0xFFFF};
        window.SetText("XPEdit1", "9");
        ASSERT_EQ(entry.contractLoader.SetOrderContract(kMoCu, false, true), 1);
        orderContract = entry.contractLoader.orderContract;
        EXPECT_EQ(window.Text("ComboBox1"), "cu2505");
        EXPECT_EQ(window.Text("XPEdit1"), "5");
        EXPECT_EQ(window.Text("XPEdit2"), r.word);
        EXPECT_EQ(window.Text("Label9"), "可 开: ");
        EXPECT_EQ(window.Text("OrderHedgeFlag"), "3");  // the default hedge item 保值
    }
    // A code that is no trade contract empties the ticket.
    ASSERT_EQ(entry.contractLoader.SetOrderContract(TradeHandle{1, 2, 30}, false, true), 0);
    orderContract = entry.contractLoader.orderContract;
    EXPECT_EQ(window.Text("ComboBox1"), "");
    EXPECT_EQ(window.Text("XPEdit1"), "1");
    EXPECT_EQ(window.Text("Label20"), "");
}

TEST_F(ManualOrderTest, ExpressDefaultVolumeFromTheClosablePosition) {
    session.Settings().simpleUI = 1;
    InvestorPosition_Lite p{};
    CopyField(p.InstrumentID, "rb2505");
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Part = 2;
    p.Volume = 3;
    p.FrozenVolume = 1;
    p.Handle = kMoRb;
    session.positions.Add(p);
    window.SetText("ComboBox1001", "rb2505");
    const struct {
        int defCloseVol, offsetItem, volume;
    } rows[] = {{0, 1, 2}, {1, 1, 1}, {0, 2, 0 + 1}, {4, 2, 4}, {0, 0, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.offsetItem * 10 + r.defCloseVol);
        session.contracts[0].DefCloseVol = r.defCloseVol;
        session.contracts[0].DefVol = 0;
        window.Selection("ComboBox1002") = r.offsetItem;
        f.SetDefaultVolume(2);
        EXPECT_EQ(window.Text("XPEdit1001"), std::to_string(r.volume));
    }
    session.positions.RemoveAll();
}

// A double click on a position loads it into the ticket in use: the express ticket is armed
// on the closing side, the keyboard form keeps only the matching close button.
TEST_F(ManualOrderTest, PositionDoubleClickLoadsTheTicket) {
    InvestorPosition_Lite p{};
    CopyField(p.InstrumentID, "cu2505");
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Part = 2;
    p.Volume = 3;
    p.FrozenVolume = 2;
    p.Handle = kMoCu;
    session.positions.Add(p);
    p.PosiDirection = '3';
    p.Part = 1;
    p.FrozenVolume = 0;
    session.positions.Add(p);
    quotes[kMoCu.contract] = MoQuote{3002, 3000};
    f.orderContract = [this] { return entry.contractLoader.orderContract; };
    const struct {
        int simpleUI, row;
        bool buyEnabled, sellEnabled;
        int onlyButton;  // keyboard form
        char dir, offset;
        const char* volume;
    } rows[] = {
        {1, 0, false, true, 0, '1', '3', "1"},
        {1, 1, true, false, 0, '0', '1', "3"},
        {0, 0, true, true, 2, '1', '3', "1"},
        {0, 1, true, true, 6, '0', '1', "3"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.simpleUI * 10 + r.row);
        lib.inserts.clear();
        session.Settings().simpleUI = r.simpleUI;
        entry.contractLoader.orderContract = kMoRb;
        f.XPButton1002Click();
        entry.listCommands.XPListView3LButtonDblClk(r.row);
        EXPECT_EQ(entry.contractLoader.orderContract.contract, kMoCu.contract);
        EXPECT_EQ(window.Text(r.simpleUI == 1 ? "XPEdit1001" : "XPEdit1"), r.volume);
        if (r.simpleUI == 1) {
            EXPECT_EQ(f.buyEnabled, r.buyEnabled);
            EXPECT_EQ(f.sellEnabled, r.sellEnabled);
            f.ExpressOrderFromChart();
            f.ExpressOrderFromChart();
        } else {
            for (int tag = 1; tag <= 6; ++tag) EXPECT_EQ(f.buttonEnabled[tag], tag == r.onlyButton) << tag;
            f.XPButton32Click(r.onlyButton);
            for (int tag = 1; tag <= 6; ++tag) EXPECT_TRUE(f.buttonEnabled[tag]);
        }
        ASSERT_EQ(lib.inserts.size(), 1u);
        EXPECT_EQ(lib.inserts[0].code, "cu2505");
        EXPECT_EQ(lib.inserts[0].dir, r.dir);
        EXPECT_EQ(lib.inserts[0].offset, r.offset);
    }
    session.positions.RemoveAll();
}

// A listed position imposes its hedge: the boxes take the items of its product (套利 for an
// arbitrage product) and its item; the resolution that follows leaves the hedge alone (the
// contract's default hedge item is not applied) and clears the hold of the express and the
// exercise boxes. With GrapPriceMode 1 the cursor goes onto the chart's best bid (a long
// position) or best ask (a short one).
TEST_F(ManualOrderTest, ListedPositionHoldsItsHedgeAndPointsAtTheChart) {
    CopyField(session.contracts[2].InstrumentID, "IF2506");  // an arbitrage product
    session.contracts[1].DefHedge = 1;                      // cu2505: 保值 by default
    quotes[kMoCu.contract] = MoQuote{3002, 3000};
    quotes[kMoM.contract] = MoQuote{3802, 3800};
    f.orderContract = [this] { return entry.contractLoader.orderContract; };
    std::vector<std::string> pointed;
    int grab = 0;
    f.grabPriceMode = [&] { return grab; };
    f.pointAtChartPrice = [&](TradeHandle h, bool bid) {
        pointed.push_back(std::to_string(h.contract) + (bid ? " bid" : " ask"));
    };
    auto position = [&](const char* code, TradeHandle h, char dir, char hedge) {
        session.positions.RemoveAll();
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, code);
        p.PosiDirection = dir;
        p.HedgeFlag = hedge;
        p.Part = 1;
        p.Volume = 2;
        p.Handle = h;
        session.positions.Add(p);
    };
    const struct {
        int simpleUI;
        const char* code;
        TradeHandle h;
        char dir, hedge;
        size_t items;
        int item;
        char hedgeAfter;
    } rows[] = {
        {1, "cu2505", kMoCu, '2', '1', 2, 0, '1'},  // cu's default 保值 is not applied
        {1, "IF2506", kMoM, '3', '2', 3, 2, '2'},   // 套利 added and chosen
        {0, "rb2505", kMoRb, '2', '3', 2, 1, '3'},  // 套利 gone again
        {0, "IF2506", kMoM, '3', '2', 3, 2, '2'},
        {1, "cu2505", kMoCu, '3', '3', 2, 1, '3'},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.code) + " " + r.hedge);
        session.Settings().simpleUI = r.simpleUI;
        entry.contractLoader.orderContract = r.h.contract == kMoRb.contract ? kMoCu : kMoRb;
        position(r.code, r.h, r.dir, r.hedge);
        entry.listCommands.XPListView3LButtonDblClk(0);
        EXPECT_EQ(entry.contractLoader.orderContract.contract, r.h.contract);
        for (const char* box : {"ComboBoxHedge", "ComboBoxHedge2"}) {
            EXPECT_EQ(window.Items(box).size(), r.items) << box;
            EXPECT_EQ(window.Selection(box), r.item) << box;
        }
        EXPECT_EQ(f.Hedge(), r.hedgeAfter);
        if (r.hedge != '2') EXPECT_EQ(entry.exercise.hedgeItem, r.hedge == '3' ? 1 : 0);
        // The hold served this resolution only.
        EXPECT_FALSE(f.expressHedgeHeld);
        EXPECT_FALSE(entry.exercise.holdHedge);
    }
    // The hold set by a listed hedge lasts until the next resolution, of any contract.
    f.SelectHedgeFlag('3', "cu2505");
    EXPECT_TRUE(f.expressHedgeHeld);
    EXPECT_TRUE(entry.exercise.holdHedge);
    EXPECT_EQ(f.Hedge(), '3');
    // The cursor: only with GrapPriceMode 1, onto the side that closes.
    EXPECT_TRUE(pointed.empty());
    grab = 1;
    position("cu2505", kMoCu, '2', '1');
    entry.listCommands.XPListView3LButtonDblClk(0);
    EXPECT_FALSE(f.expressHedgeHeld);
    position("rb2505", kMoRb, '3', '1');
    entry.listCommands.XPListView3LButtonDblClk(0);
    EXPECT_EQ(pointed, (std::vector<std::string>{"8 bid", "7 ask"}));
    session.positions.RemoveAll();
}

// A double click on a filled opening order loads its close into the keyboard form: the code
// resolved with the order's hedge, the price word back in the emptied price box, the price box
// focused, the cursor on the matching close button and the closable volume.
TEST_F(ManualOrderTest, FilledOrderDoubleClickLoadsItsClose) {
    f.orderContract = [this] { return entry.contractLoader.orderContract; };
    quotes[kMoCu.contract] = MoQuote{3002, 3000};
    std::vector<int> pointed;
    f.pointAtOrderButton = [&](int tag) { pointed.push_back(tag); };
    const struct {
        const char* code;
        TradeHandle h;
        char dir, status, hedge, posDir;
        int closeToday, part, volume, frozen, tag;
        const char* volumeText;
    } rows[] = {
        {"cu2505", kMoCu, '0', '0', '3', '2', 1, 2, 3, 0, 2, "3"},  // 卖平今
        {"rb2505", kMoRb, '1', '5', '1', '3', 0, 1, 4, 1, 6, "3"},  // 买平仓
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        session.orders.RemoveAll();
        session.positions.RemoveAll();
        lib.closeToday = r.closeToday;
        entry.contractLoader.orderContract = r.h.contract == kMoRb.contract ? kMoCu : kMoRb;
        CZorqOrderField o{};
        CopyField(o.InstrumentID, r.code);
        CopyField(o.OrderRef, "12");
        CopyField(o.OrderSysID, "  9001");
        o.Direction = r.dir;
        o.Offset = '0';
        o.HedgeFlag = r.hedge;
        o.OrderStatus = r.status;
        o.Volume = 2;
        o.VolumeTraded = 1;
        o.LimitPrice = 3000;
        session.orders.Add(o);
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, r.code);
        p.PosiDirection = r.posDir;
        p.HedgeFlag = r.hedge;
        p.Part = static_cast<char>(r.part);
        p.Volume = r.volume;
        p.FrozenVolume = r.frozen;
        p.Handle = r.h;
        session.positions.Add(p);
        window.SetText("XPEdit2", "3100");
        focus.clear();
        pointed.clear();
        entry.listCommands.XPListView1LButtonDblClk(0);
        EXPECT_EQ(window.Text("ComboBox1"), r.code);
        EXPECT_EQ(entry.contractLoader.orderContract.contract, r.h.contract);
        EXPECT_EQ(f.Hedge(), r.hedge);
        EXPECT_EQ(window.Text("XPEdit2"), "对手价");
        EXPECT_EQ(window.Text("XPEdit1"), r.volumeText);
        EXPECT_NE(std::find(focus.begin(), focus.end(), "XPEdit2"), focus.end());
        EXPECT_EQ(pointed, std::vector<int>{r.tag});
    }
    session.orders.RemoveAll();
    session.positions.RemoveAll();
}

// The keyboard form's contract box: products, an option product's series (sorted, once each)
// and the codes; a typed shortcut becomes its code; a complete code moves on, anything else
// empties the contract.
TEST_F(ManualOrderTest, ContractBoxDrillDownAndShortcuts) {
    auto name = [](const char* n, bool option) {
        ContractNameList e{};
        CopyField(e.name, n);
        e.isOption = option ? 1 : 0;
        return e;
    };
    session.productNames.RemoveAll();
    for (const auto& e : {name("螺纹", false), name("铜", false), name("豆粕期权", true), name("空期权", true)})
        session.productNames.Add(e);
    ShortContractName sc{};
    CopyField(sc.code, "lw");
    CopyField(sc.name, "rb2505");
    session.shortcuts.Add(sc);
    entry.queries.productName = [](const CContractInfo& c) {
        const std::string code = c.InstrumentID;
        return std::string(code == "rb2505" ? "螺纹" : code == "cu2505" ? "铜" : "豆粕期权");
    };
    entry.queries.isOption = [](TradeHandle h) { return h.contract == kMoM.contract; };
    entry.queries.seriesName = [](TradeHandle h) { return h.contract == kMoM.contract ? std::string("m2505-S") : ""; };
    int carets = 0;
    f.caretToEnd = [&] { ++carets; };
    using Items = std::vector<std::string>;
    // Products, then a futures product's codes.
    f.ComboBox1DropDown();
    EXPECT_EQ(f.contractBoxStage, 1);
    EXPECT_EQ(f.contractBoxItems, (Items{"螺纹", "铜", "豆粕期权", "空期权"}));
    f.buttonEnabled[1] = false;
    window.SetText("ComboBox1", "铜");
    EXPECT_EQ(f.ComboBox1Change(1, true), 1);
    EXPECT_TRUE(f.buttonEnabled[1]);
    EXPECT_EQ(f.contractBoxStage, 2);
    EXPECT_EQ(f.contractBoxItems, Items{"cu2505"});
    window.SetText("ComboBox1", "cu2505");
    EXPECT_EQ(f.ComboBox1Change(0, true), 2);
    EXPECT_EQ(f.contractBoxStage, 0);
    // An option product lists its series, a series its codes.
    f.ComboBox1DropDown();
    window.SetText("ComboBox1", "豆粕期权");
    EXPECT_EQ(f.ComboBox1Change(2, true), 1);
    EXPECT_EQ(f.contractBoxStage, 3);
    EXPECT_EQ(f.contractBoxItems, Items{"m2505-S"});
    window.SetText("ComboBox1", "m2505-S");
    EXPECT_EQ(f.ComboBox1Change(0, true), 1);
    EXPECT_EQ(f.contractBoxStage, 2);
    EXPECT_EQ(f.contractBoxItems, Items{"m2505"});
    // An option product without series leaves free text and an empty list; so does closing
    // the list without a choice.
    f.ComboBox1DropDown();
    window.SetText("ComboBox1", "空期权");
    EXPECT_EQ(f.ComboBox1Change(3, true), 0);
    EXPECT_EQ(f.contractBoxStage, 0);
    EXPECT_TRUE(f.contractBoxItems.empty());
    f.ComboBox1DropDown();
    EXPECT_EQ(f.ComboBox1Change(-1, true), 0);
    EXPECT_EQ(f.contractBoxStage, 0);
    // Typing: a shortcut (any case) becomes its code at once; a part of a code empties the
    // contract and puts the volume back to 1.
    window.SetText("ComboBox1", "LW");
    EXPECT_EQ(f.ComboBox1Change(-1, true), 2);
    EXPECT_EQ(window.Text("ComboBox1"), "rb2505");
    EXPECT_EQ(carets, 1);
    window.SetText("XPEdit1", "7");
    window.SetText("ComboBox1", "rb25");
    EXPECT_EQ(f.ComboBox1Change(-1, true), 3);
    EXPECT_EQ(window.Text("XPEdit1"), "1");
    window.SetText("ComboBox1", "");
    EXPECT_EQ(f.ComboBox1Change(-1, false), 3);
    session.productNames.RemoveAll();
    session.shortcuts.RemoveAll();
}

// The armed ticket's closable-volume label follows a freeze of the position it closes.
TEST_F(ManualOrderTest, ClosableVolumeLabelFollowsTheArmedPosition) {
    session.Settings().simpleUI = 1;
    InvestorPosition_Lite p{};
    CopyField(p.InstrumentID, "rb2505");
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Part = 1;
    p.Volume = 3;
    p.Handle = kMoRb;
    session.positions.Add(p);
    window.SetText("ComboBox1001", "rb2505");
    const struct {
        bool armed;
        const char* before;
        const char* after;
    } rows[] = {
        {true, "可平: 3", "可平: 1"},
        {true, "可平今: 3", "可平今: 0"},  // no today part
        {false, "可平: 3", "可平: 3"},
        {true, "可买开: 3", "可买开: 3"},
        {true, "可平: x", "可平: x"},
    };
    session.positions[0].FrozenVolume = 2;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.before);
        f.UpdateExpressPanel();
        if (r.armed) f.ArmExpress('2', false, false);
        window.SetText("Label1005", r.before, TextColor::Blue);
        f.ShowClosableVolume();
        EXPECT_EQ(window.Text("Label1005"), r.after);
        EXPECT_EQ(window.Find("Label1005")->color, TextColor::Blue);
    }
    session.positions.RemoveAll();
}

}  // namespace
