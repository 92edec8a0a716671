/*
 * Drives the shared recorder under a fake clock and compares the stamps it holds and the text
 * files it saves. The fixture sets the clock and empties the recorder; a test then starts it,
 * records stamps under numeric keys and stops it. Stamps of one key are grouped into numbered
 * sequences, and saving gives each recorded key its own file.
 */
#include "public/timerecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "marketdata/market.h"
#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_files.h"
#include "public/time2.h"

namespace {

static auto* const kTimerecorderTestEnv = plat::test::installEnv();

class TimeRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::useFakeClock(1700000000000ull);
        Time2Init();
        rec = TimeRecorder::GetInstance();
        // The recorder is one object shared by the tests, so Start is used here to drop stamps
        // left by an earlier one; Stop then leaves it empty and idle.
        rec->Start();
        rec->Stop();
    }
    std::string Legend() const {
        return "节点说明:\r\n(S)数据所属品种。\r\n"
               "(0)发生时间: 本机收到此笔数据的时间。表现形式为距离上次启动的时间，供参考。\r\n"
               "(1)网络层处理: 从能判断出接收到的数据属于实时行情数据开始，将数据放入内存后通知界面开始处理为止。\r\n"
               "(2)报价界面显示: 在报价界面上显示出此笔数据的变化。\r\n"
               "(3)止损止盈计算: 完成止损止盈的相关判断，不包括触发后的下单时间。\r\n"
               "(4)疾风令最新价更新: 更新疾风令中的下单按钮上的价格，以及重新计算持仓的浮动盈亏等等。\r\n"
               "(5)预警检测: 遍历所有预警条件，确定是否报警，以及完成报警。\r\n"
               "(6)走势/闪电/K线界面显示: 完成个股走势/闪电/K线界面上的所有信息更新操作。\r\n"
               "(7)状态栏/报价排刷新: 主界面底部三个指标，以及报价排窗口的所有信息更新操作。\r\n\r\n";
    }
    TimeRecorder* rec = nullptr;
};

TEST_F(TimeRecorderTest, SequencesAndAttachedItems) {
    rec->Record(0, 1, 0);  // stopped: no trace
    rec->AttachValue(0, nullptr);
    EXPECT_TRUE(rec->Stamps().empty());

    IDS ids{};
    std::strcpy(ids.code, "cu2601");
    rec->Start();
    rec->AttachValue(0, &ids);  // no stamps yet: nothing
    rec->Record(0, 1, 0);       // first of the key: item 0
    rec->AttachValue(0, &ids);
    rec->Record(0, 0, 1);
    // A second argument of 1 opens a new sequence: key 0 now holds stamps of sequences 0, 0 and 1,
    // and the new one does not inherit the attached item.
    rec->Record(0, 1, 0);  // next item
    rec->Record(5, 0, 3);
    const auto& s = rec->Stamps();
    ASSERT_EQ(s.at(0).size(), 3u);
    EXPECT_EQ(s.at(0).front().sequence, 0);
    EXPECT_EQ(s.at(0).front().item, &ids);
    EXPECT_EQ(s.at(0).back().sequence, 1);
    EXPECT_EQ(s.at(0).back().item, nullptr);
    EXPECT_EQ(s.at(5).front().sequence, 0);
    rec->Stop();
    rec->Record(0, 1, 0);
    EXPECT_EQ(rec->Stamps().at(0).size(), 3u);
}

TEST_F(TimeRecorderTest, SaveWritesOneFilePerKey) {
    auto tree = plat::test::makeInstallTree();
    IDS ids{};
    std::strcpy(ids.code, "IF2612");
    rec->Start();
    uint64_t t0 = 0;
    Time2Now(&t0, true);
    rec->Record(0, 1, 0);
    rec->AttachValue(0, &ids);
    plat::test::advanceClock(2);
    rec->Record(0, 0, 1);
    plat::test::advanceClock(3);
    rec->Record(0, 0, 2);
    rec->Record(0, 1, 0);
    plat::test::advanceClock(1);
    rec->Record(0, 0, 1);
    rec->Record(4, 1, 7);
    plat::test::advanceClock(10);
    rec->Record(4, 0, 8);
    rec->Stop();

    EXPECT_FALSE(rec->Save(".\\SpeedTest"));
    const std::string d0 = FormatDuration(t0);
    const std::string d1 = FormatDuration(t0 + 5000);
    // A sequence's first stamp prints as a formatted time, the later ones as microseconds since
    // the stamp before: 2 ms, then 3 ms more, give (1)2000 and (2)3000, not 5000.
    const std::string want0 = Legend() + "(S)IF2612, (0)" + d0 + ", (1)2000, (2)3000\r\n(0)" + d1 + ", (1)1000";
    EXPECT_EQ(tree.readFile("bin/SpeedTest/Data_0.csv"), want0);
    // Key 4 starts after 2 + 3 + 1 ms, hence 6000. Its file has no legend.
    const std::string want4 = "(7)" + FormatDuration(t0 + 6000) + ", (8)10000";
    EXPECT_EQ(tree.readFile("bin/SpeedTest/Data_4.csv"), want4);
    EXPECT_FALSE(tree.exists("bin/SpeedTest/Data_5.csv"));

    // Saving again (folder already there) replaces the files with the same text.
    tree.writeFile("bin/SpeedTest/Data_4.csv", std::string(200, 'x'));
    // The 200 filler characters outnumber the real text, so a save that failed to truncate would
    // leave a visible tail.
    rec->Save(".\\SpeedTest");
    EXPECT_EQ(tree.readFile("bin/SpeedTest/Data_0.csv"), want0);
    EXPECT_EQ(tree.readFile("bin/SpeedTest/Data_4.csv"), want4);
}

}  // namespace
