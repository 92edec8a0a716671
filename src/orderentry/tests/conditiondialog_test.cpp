// The condition-order dialog's model: a new order's controls, the checks of 确定 in their order
// and the 128-byte record they produce, the settings it writes, the off-grid questions, the
// clamping of a stored record and the edited order gone while the dialog was open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "orderentry/conditiondialog.h"
#include "orderentry/conditionlist.h"
#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "public/packedtime.h"
#include "support/journal_sink.h"
#include "support/kill_save.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

using tradetest::SessionFixture;
constexpr TradeHandle kCdtRb{1, 2, 7};

class ConditionDialogTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kCdtRb, 2, 0}});
        model.consignPath = session.AccountConsignPath();
        model.decimals = 0;
        model.tradeDate = [] { return 20261217; };
        model.localTime = [](win::SYSTEMTIME& st) {
            st = win::SYSTEMTIME{};
            st.wYear = 2026, st.wMonth = 12, st.wDayOfWeek = 4, st.wDay = 17;
            st.wHour = 10, st.wMinute = 5, st.wSecond = 9, st.wMilliseconds = 250;
        };
        model.hedge = [] { return '1'; };
        model.box = [this](const std::string& text, const char*, unsigned) {
            boxes.push_back(text);
            return answer;
        };
    }
    void TearDown() override { session.FreeContractTable(); }
    void New(int dir = -1, int offset = -1, const std::string& price = "对手价", int volume = 1) {
        model.InitNewOrder(session.contracts[0], dir, offset, price, volume);
    }
    int answer = win::IDOK;
    std::vector<std::string> boxes;
    oetest::JournalSink journal;
    ConditionOrderStore store{session};
    ConditionDialogModel model{session, store};
};

TEST_F(ConditionDialogTest, NewOrderControlsByModeAndPrice) {
    win::WritePrivateProfileStringA("UI", "SetCO", "1", model.consignPath.c_str());
    win::WritePrivateProfileStringA("Script", "COExpiredDefault", "0", model.consignPath.c_str());
    New(-1, -1, "挂单价", 3);
    EXPECT_TRUE(model.in.advanced);
    EXPECT_TRUE(model.TimeoutOffered());
    EXPECT_TRUE(model.in.timeout);
    EXPECT_TRUE(model.in.reinput);
    EXPECT_EQ(model.in.seconds, "5");
    EXPECT_EQ(model.in.validity, 0);
    EXPECT_TRUE(model.in.buy);
    EXPECT_EQ(model.in.offset, 0);
    EXPECT_EQ(model.Summary(), "rb2505，价格 挂单价，数量 3");
    New(1, 2, "5000", 1);
    EXPECT_FALSE(model.TimeoutOffered());
    EXPECT_EQ(model.in.validity, 1);
    EXPECT_FALSE(model.in.buy);
    EXPECT_EQ(model.in.offset, 2);
    New(0, 1, "对手价超一", 1);
    EXPECT_EQ(model.in.offset, 1);
    // An invalid price text becomes the default word on leaving the box.
    model.in.price = "abc";
    model.PriceExit();
    EXPECT_EQ(model.in.price, "对手价");
    session.Settings().defaultPrice = 3;
    model.in.price = "";
    model.PriceExit();
    EXPECT_EQ(model.in.price, "挂单价");
    // No contract: the summary says so.
    model.ContractChanged("zz9999");
    EXPECT_EQ(model.Summary(), "指定的合约不可交易");
}

TEST_F(ConditionDialogTest, ChecksInOrderKeepTheDialogOpen) {
    struct Row {
        const char* name;
        bool buy;
        const char* trigger;
        const char* price;
        const char* stop;
        const char* flt;
        const char* profit;
        const char* want;
        const char* focus;
    } const rows[] = {
        {"no condition price", true, "", "对手价", "", "", "", "请指定条件价格。  ", "XPPriceEdit2"},
        {"float alone", true, "5000", "对手价", "", "5", "", "浮动止损必须与止损同时指定，单独使用时浮动止损无效。  ",
         "XPPriceEdit4"},
        {"buy stop at trigger", true, "5000", "对手价", "5000", "", "", "止损价应小于触发价格。  ", "XPPriceEdit3"},
        {"buy profit under trigger", true, "5000", "对手价", "4990", "", "4980", "止盈价应大于触发价格。  ",
         "XPPriceEdit5"},
        {"sell stop under trigger", false, "5000", "对手价", "4990", "", "", "止损价应大于触发价格。  ", "XPPriceEdit3"},
        {"sell fixed profit above", false, "6000", "5000", "", "", "5010", "止盈价应小于下单价格。  ", "XPPriceEdit5"},
        {"buy fixed stop above", true, "6000", "5000", "5010", "", "", "止损价应小于下单价格。  ", "XPPriceEdit3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        boxes.clear();
        New(r.buy ? -1 : 1, 0, r.price, 1);
        model.in.triggerPrice = r.trigger;
        model.in.stop = r.stop;
        model.in.floatStep = r.flt;
        model.in.profit = r.profit;
        EXPECT_FALSE(model.XPButton1Click(nullptr));
        EXPECT_EQ(boxes, std::vector<std::string>{r.want});
        EXPECT_EQ(model.focus, r.focus);
        EXPECT_TRUE(store.orders.empty());
    }
    // Without a contract the first check is the contract's.
    boxes.clear();
    model.ContractChanged("zz9999");
    EXPECT_FALSE(model.XPButton1Click(nullptr));
    EXPECT_EQ(boxes, std::vector<std::string>{"指定的合约不可交易。  "});
    EXPECT_EQ(model.focus, "XPComboBox4");
}

TEST_F(ConditionDialogTest, AcceptedOrderIsTheByteExactRecord) {
    New(-1, 0, "对手价", 0);
    model.XPButton3Click();  // advanced
    model.in.volume = "20000";
    model.in.count = "9";
    model.in.source = 2;
    model.in.compare = 1;
    model.in.triggerPrice = "5000";
    model.in.price = "挂单价";
    model.in.timeout = true;
    model.in.seconds = "99999";
    model.in.reinput = false;
    model.in.stop = "4990";
    model.in.profit = "5020";
    model.in.floatStep = "4";
    model.in.validity = 1;
    ASSERT_TRUE(model.XPButton1Click(nullptr));
    ASSERT_EQ(store.orders.size(), 1u);
    ConditionOrder_Save_14 want{};
    CopyField(want.Code, "rb2505");
    want.Direction = '0';
    want.Offset = '0';
    want.Hedge = '1';
    want.PriceSource = 2;
    want.Consecutive = 6;
    want.TriggerKind = 1;
    want.PriceKind = 3;
    want.Volume = 9999;
    want.CancelSeconds = 32767;
    want.Trigger = 5000;
    want.StopPrice = 4990;
    want.ProfitPrice = 5020;
    want.FloatStep = 4;
    want.ValidDate = 20261217;
    const uint16_t set[8] = {2026, 12, 4, 17, 10, 5, 9, 250};
    std::memcpy(want.SetTime, set, sizeof set);
    EXPECT_EQ(std::memcmp(&store.orders[0].saved, &want, sizeof want), 0);
    EXPECT_TRUE(store.orders[0].resolved);
    EXPECT_EQ(model.in.volume, "9999");
    EXPECT_EQ(model.in.count, "6");
    EXPECT_EQ(journal.Of(3010), std::vector<std::string>{"0|"});
    EXPECT_EQ(win::GetPrivateProfileIntA("UI", "SetCO", 9, model.consignPath.c_str()), 1u);
    EXPECT_EQ(win::GetPrivateProfileIntA("Script", "COExpiredDefault", 9, model.consignPath.c_str()), 1u);
    // Closing orders carry no levels; a time order packs its time into the trigger.
    New(1, 2, "5002", 1);
    EXPECT_TRUE(model.in.advanced);  // the mode of the last 确定
    model.XPButton3Click();
    model.in.stop = "4000";
    model.in.trigger = 2;
    model.in.hour = 21, model.in.minute = 5, model.in.second = 30;
    ASSERT_TRUE(model.XPButton1Click(nullptr));
    const ConditionOrder_Save_14& t = store.orders[1].saved;
    const char offset = t.Offset;
    const double stop = t.StopPrice;
    const int kind = t.TriggerKind, priceKind = t.PriceKind, cancel = t.CancelSeconds;
    EXPECT_EQ(offset, '1');
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(priceKind, 2);
    EXPECT_EQ(cancel, -1);
    uint32_t raw = 0;
    std::memcpy(&raw, &t.Trigger, sizeof raw);
    const CTime32 when = CTime32::FromValue(raw);
    EXPECT_EQ(when.FullYear(), 2026);
    EXPECT_EQ(when.day, 17u);
    EXPECT_EQ(when.hour, 21u);
    EXPECT_EQ(when.minute, 5u);
    EXPECT_EQ(when.second, 30u);
    EXPECT_EQ(win::GetPrivateProfileIntA("UI", "SetCO", 9, model.consignPath.c_str()), 0u);
}

TEST_F(ConditionDialogTest, OffGridLevelsAskOkOrCancel) {
    New(-1, 0, "对手价", 1);
    model.in.triggerPrice = "5000";
    model.in.stop = "4991";
    answer = win::IDCANCEL;
    EXPECT_FALSE(model.XPButton1Click(nullptr));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "止损价不是 2 的倍数。如启用了“止损时以止损价下单”功能，下单可能失败。  \r\n如需修改止损价，请点击“取消”。  ");
    EXPECT_EQ(model.focus, "XPPriceEdit3");
    answer = win::IDOK;
    EXPECT_TRUE(model.XPButton1Click(nullptr));
    ASSERT_EQ(store.orders.size(), 1u);
    const double stop = store.orders[0].saved.StopPrice;
    EXPECT_EQ(stop, 4991);
}

TEST_F(ConditionDialogTest, PriceSpinsSeedFromTheQuote) {
    New(-1, 0, "对手价", 1);
    double bid = 5000, ask = 5002;
    model.quote = [&](TradeHandle, double& b, double& a) {
        b = bid, a = ask;
        return true;
    };
    session.contracts[0].PriceTick = 1;
    model.contract.PriceTick = 1;
    model.Step(2, 1);
    EXPECT_EQ(model.in.triggerPrice, "5002");
    model.in.triggerPrice.clear();
    ask = 0;
    model.Step(2, 1);
    EXPECT_EQ(model.in.triggerPrice, "5000");
    model.Step(2, -1);
    EXPECT_EQ(model.in.triggerPrice, "4999");
    model.Step(4, -1);  // the float box never seeds; it stops at 0
    EXPECT_EQ(model.in.floatStep, "0");
}

TEST_F(ConditionDialogTest, StoredRecordsAreClamped) {
    ConditionOrder o{};
    CopyField(o.saved.Code, "rb2505");
    std::memset(o.saved.Code + 6, 'x', sizeof o.saved.Code - 6);  // no terminator
    o.saved.Direction = '1';
    o.saved.Offset = '7';
    o.saved.PriceSource = 9;
    o.saved.Consecutive = 0;
    o.saved.TriggerKind = 77;
    o.saved.PriceKind = 99;
    o.saved.Volume = -5;
    o.saved.Trigger = std::numeric_limits<double>::quiet_NaN();
    o.saved.StopPrice = std::numeric_limits<double>::infinity();
    o.saved.ValidDate = 0;
    model.decimals = 99;
    model.LoadOrder(&session.contracts[0], o);
    EXPECT_EQ(model.in.code, "rb2505" + std::string(25, 'x'));  // cut to the box's 31 characters
    EXPECT_EQ(model.in.trigger, 0);
    EXPECT_EQ(model.in.compare, 0);
    EXPECT_EQ(model.in.source, 0);
    EXPECT_EQ(model.in.count, "1");
    EXPECT_EQ(model.in.price, "对手价");
    EXPECT_EQ(model.in.volume, "1");
    EXPECT_EQ(model.in.triggerPrice, "");
    EXPECT_EQ(model.in.stop, "");
    EXPECT_EQ(model.in.offset, 1);
    EXPECT_FALSE(model.in.buy);
    EXPECT_FALSE(model.in.advanced);
    // A time order whose packed time is out of range shows 00:00:00.
    o.saved.TriggerKind = 3;
    const uint32_t bad = 0xFFFFFFFFu;
    std::memcpy(&o.saved.Trigger, &bad, sizeof bad);
    o.saved.CancelSeconds = 40;
    o.saved.PriceKind = 3;
    model.LoadOrder(&session.contracts[0], o);
    EXPECT_EQ(model.in.trigger, 2);
    EXPECT_EQ(model.in.hour + model.in.minute + model.in.second, 0);
    EXPECT_TRUE(model.in.advanced);
    EXPECT_TRUE(model.in.timeout);
    EXPECT_EQ(model.in.seconds, "40");
}

TEST_F(ConditionDialogTest, EditedOrderGoneMeanwhileIsNotWritten) {
    uint8_t rights = 8;
    OrderEntry entry(session, hooks, window, [&rights] { return rights; });
    ConditionOrder o{};
    CopyField(o.saved.Code, "rb2505");
    o.saved.Direction = '0';
    o.saved.Offset = '0';
    o.saved.Volume = 2;
    o.saved.TriggerKind = 0;
    o.saved.Trigger = 5000;
    o.saved.PriceKind = 1;
    o.Contract = kCdtRb;
    o.resolved = true;
    entry.conditions.orders = {o, o};
    entry.conditionList.box = [](const std::string&, const char*, unsigned) { return win::IDYES; };
    ConditionDialogModel dlg(session, entry.conditions);
    dlg.box = model.box;
    dlg.localTime = model.localTime;
    dlg.decimals = 0;
    int round = 0;
    entry.conditionList.editDialog = [&](ConditionOrder& copy) {
        dlg.LoadOrder(&session.contracts[0], copy);
        EXPECT_EQ(dlg.in.triggerPrice, "5000");
        dlg.in.volume = "7";
        // The first time the order fires (leaves the set) while the dialog is open.
        if (round++ == 0)
            entry.conditions.orders.erase(entry.conditions.orders.begin() + entry.conditions.IndexOfSerial(copy.serial));
        const bool ok = dlg.XPButton1Click(&copy);
        EXPECT_EQ(dlg.cancelled, !ok);
        return ok;
    };
    entry.conditionList.XPTabControl4Change();
    entry.conditionList.selected = {0};
    entry.conditionList.Button6Click();
    EXPECT_EQ(boxes, std::vector<std::string>{"该条件单已触发或已删除，修改未保存。  "});
    ASSERT_EQ(entry.conditions.orders.size(), 1u);
    const int kept = entry.conditions.orders[0].saved.Volume;
    EXPECT_EQ(kept, 2);
    // The one left is edited: its volume is written there, its flags kept.
    entry.conditionList.XPTabControl4Change();
    entry.conditionList.selected = {0};
    entry.conditionList.Button6Click();
    const int edited = entry.conditions.orders[0].saved.Volume;
    const int flags = entry.conditions.orders[0].saved.Flags;
    EXPECT_EQ(edited, 7);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(journal.Of(3010), std::vector<std::string>{"1|"});
}

TEST_F(ConditionDialogTest, KilledDuringTheSetWriteLeavesOldOrNewWhole) {
    // A large set written again and again by a child killed at some moment of a write: the
    // file left is the old set or the new one, whole.
    auto orders = [&](int volume) {
        std::vector<ConditionOrder> set;
        for (int k = 0; k < 3000; ++k) {
            ConditionOrder o{};
            CopyField(o.saved.Code, "rb2505");
            o.saved.Direction = '0';
            o.saved.Offset = '0';
            o.saved.Volume = volume;
            o.saved.Trigger = 5000 + k;
            o.saved.PriceKind = 1;
            o.Contract = kCdtRb;
            o.resolved = true;
            set.push_back(o);
        }
        return set;
    };
    const std::string path = store.Path();
    store.orders = orders(1);
    ASSERT_TRUE(store.Save());
    const std::string oldFile = killsave::ReadWhole(path);
    store.orders = orders(2);
    ASSERT_TRUE(store.Save());
    const std::string newFile = killsave::ReadWhole(path);
    ASSERT_NE(oldFile, newFile);
    ASSERT_GT(oldFile.size(), 3000u * sizeof(ConditionOrder_Save_14));
    killsave::ExpectOldOrNewAfterKills(
        path, oldFile, newFile, [&] {
            store.orders = orders(1);
            ASSERT_TRUE(store.Save());
        },
        [&](bool old) {
            store.orders = orders(old ? 1 : 2);
            store.Save();
        });
}

}  // namespace
