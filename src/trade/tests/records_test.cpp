// Trader records: the status, result and flag texts, working and pending tests, bank masking,
// the funds file reply and the position price modes.
#include <gtest/gtest.h>

#include <cstring>

#include "trade/traderrecords.h"

namespace {

// Checks the functions that turn trader records into display texts, yes/no states and prices. This
// builder zero-fills an order and sets the two status characters and the traded volume, so a table
// row's outcome depends on those three alone. The exec-order, funds and position tests also start
// from zeroed records and fill in a few fields. No test shares state with another, so they can run
// in any order.
CZorqOrderField Order(char status, char submit, int traded = 0) {
    CZorqOrderField o{};
    o.OrderStatus = status;
    o.SubmitStatus = submit;
    o.VolumeTraded = traded;
    return o;
}

// Status '5' takes its wording from the volume: 0 and -1 read as unfilled and cancelled, 2 as
// partly filled and cancelled. Status '4' ends an order only with submit '4'; with '3' it still
// counts as working, and so does the unknown status 'x'.
TEST(TraderRecordTexts, OrderStatusTable) {
    struct Row {
        char status, submit;
        int traded;
        const char* text;
        bool working;
    } rows[] = {
        {'0', '3', 5, "已成交", false},
        {'1', '1', 1, "部分成交，申请撤单", true},
        {'1', '2', 1, "部分成交，申请修改", true},
        {'1', '5', 1, "部分成交，拒绝撤单", true},
        {'1', '6', 1, "部分成交，拒绝修改", true},
        {'1', '3', 1, "部分成交", true},
        {'2', '0', 1, "部分成交 (NQ)", true},
        {'3', '0', 0, "正在申报", true},
        {'3', '1', 0, "未成交，申请撤单", true},
        {'3', '2', 0, "未成交，申请修改", true},
        {'3', '3', 0, "已申报，未成交", true},
        {'3', '5', 0, "未成交，拒绝撤单", true},
        {'3', '6', 0, "未成交，拒绝修改", true},
        {'3', '9', 0, "未成交 (Q)", true},
        {'4', '4', 0, "拒绝申报", false},
        {'4', '3', 0, "未成交 (NQ)", true},
        {'5', '3', 0, "未成交，已撤单", false},
        {'5', '3', -1, "未成交，已撤单", false},
        {'5', '3', 2, "部分成交，已撤单", false},
        {'a', '0', 0, "正在申报", true},
        {'p', '0', 0, "等待申报", true},
        {'x', '0', 0, "未知", true},
    };
    for (const Row& r : rows) {
        CZorqOrderField o = Order(r.status, r.submit, r.traded);
        EXPECT_EQ(OrderStatusText(o), r.text) << r.status << r.submit;
        EXPECT_EQ(IsOrderWorking(o), r.working) << r.status << r.submit;
    }
}

// Pending can't be read off the text: 'a', 0 and '5' share the unknown text, yet '5' alone of them
// is not pending. A successful '0' still is.
TEST(TraderRecordTexts, ExecResultsAndPending) {
    struct Row {
        char result;
        const char* text;
        bool pending;
    } rows[] = {{'n', "没有执行", true},     {'c', "已经取消", false},       {'0', "执行成功", true},
                {'1', "期权持仓不够", false}, {'2', "资金不够", false},       {'3', "会员不存在", false},
                {'4', "客户不存在", false},   {'6', "合约不存在", false},     {'7', "没有执行权限", false},
                {'8', "不合理的数量", false}, {'9', "没有足够的历史成交", false}, {'a', "未知", true},
                {0, "未知", true},            {'5', "未知", false}};
    for (const Row& r : rows) {
        CZorqExecOrderField e{};
        e.Result = r.result;
        // The code is printed as a number because one row's result is the NUL character.
        EXPECT_STREQ(ExecResultText(r.result), r.text) << int(r.result);
        EXPECT_EQ(IsExecOrderPending(e), r.pending) << int(r.result);
    }
}

TEST(TraderRecordTexts, FlagTexts) {
    EXPECT_STREQ(DirectionText('0'), "买　");
    EXPECT_STREQ(DirectionText('1'), "　卖");
    EXPECT_STREQ(DirectionText('2'), "");
    const char* offsets[] = {"开　", "　平", "强平", "平今", "平昨", "", ""};
    // Codes '5' and '6' must give an empty string, not null, which EXPECT_STREQ tells apart.
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(OffsetText(static_cast<char>('0' + i)), offsets[i]) << i;
    EXPECT_STREQ(HedgeFlagShortName('1'), "投");
    EXPECT_STREQ(HedgeFlagShortName('2'), "  套");
    EXPECT_STREQ(HedgeFlagShortName('3'), "  保");
}

// One star stands for each hidden character before the last four, so 16 digits give 12 stars; four
// or fewer come back unchanged.
TEST(TraderRecordTexts, BankMasking) {
    EXPECT_EQ(MaskBankAccount("6222020200112233"), "************2233");
    EXPECT_EQ(MaskBankAccount("12345"), "*2345");
    EXPECT_EQ(MaskBankAccount("1234"), "1234");
    EXPECT_EQ(MaskBankAccount("12"), "12");
    EXPECT_EQ(MaskBankAccount(""), "");
}

TEST(TraderRecordTexts, FundsFileReplyByItsFirst136Bytes) {
    unsigned char buf[400] = {};
    std::strcpy(reinterpret_cast<char*>(buf) + 136, ".\\simtrader\\r1.txt");
    EXPECT_TRUE(IsFundsFileReply(buf));
    CZorqTradingAccountField f{};
    f.Available = 0;
    f.Withdrawable = 0;
    f.Head[0] = '1';  // any non-zero byte of the head makes it a funds record
    EXPECT_FALSE(IsFundsFileReply(&f));
    // The head stays zero here; a non-zero Available alone rules out a file reply.
    CZorqTradingAccountField g{};
    g.Available = 1000.5;
    EXPECT_FALSE(IsFundsFileReply(&g));
}

// With volume 2 and multiplier 10, mode 2 shifts the reference by 200 / 2 / 10 = 10: 4100 becomes
// 4090 for a long and 4110 for a short. Modes 0 and 7 pass both values through.
TEST(TraderRecordTexts, PositionPriceModes) {
    CZorqInvestorPositionField p{};
    p.Volume = 2;
    p.PosiDirection = '2';
    struct Row {
        uint8_t mode;
        char dir;
        bool inTable;
        double openValue, holdValue, ref;
        double open, hold;
    } rows[] = {
        {1, '2', true, 80000, 82000, 0, 4000, 4100},  // amounts / 2 / 10
        {1, '2', false, 80000, 82000, 0, 0, 0},       // not in the table: both 0
        {2, '2', true, 3990, 200, 4100, 3990, 4090},  // long: reference - 200/2/10
        {2, '3', true, 3990, 200, 4100, 3990, 4110},  // short: reference + d
        {2, '2', false, 3990, 200, 4100, 3990, 0},
        {0, '2', false, 3990, 4000, 0, 3990, 4000},
        {7, '3', true, 3990, 4000, 0, 3990, 4000},
    };
    for (const Row& r : rows) {
        p.PriceMode = r.mode;
        p.PosiDirection = r.dir;
        p.OpenValue = r.openValue;
        p.HoldingValue = r.holdValue;
        p.ReferencePrice = r.ref;
        // No row expects -1, so an output left unset fails.
        double open = -1, hold = -1;
        PositionPrices(p, 10, r.inTable, open, hold);
        EXPECT_DOUBLE_EQ(open, r.open) << int(r.mode);
        EXPECT_DOUBLE_EQ(hold, r.hold) << int(r.mode);
    }
}

TEST(TraderRecordTexts, FieldsAreCutAndTerminated) {
    char f[5];
    // The non-zero fill proves that CopyField writes the terminator itself: five bytes hold "abcd"
    // and the NUL.
    std::memset(f, 'x', sizeof f);
    CopyField(f, "abcdefgh");
    EXPECT_STREQ(f, "abcd");
    // Inner spaces go as well as leading ones.
    EXPECT_EQ(RefKey("  12 34", 13), "1234");
    char ref[13] = "   10000001";
    EXPECT_EQ(OrderRefValue(ref), 10000001);
}

}  // namespace
