/*
 * Tests the registry that hands out one calculator per type number: 0 common, 1 options, 2
 * arbitrage, 3 bonds. A calculator is created at the first request for its type and the same
 * object is returned afterwards, until DeleteAll or ReleaseInstance drops it. The registry is a
 * process-wide singleton, so the fixture releases it on both sides of each test, and Size shows
 * how many types have been created so far.
 */
#include "analytics/calccenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Releasing before the test as well as after it clears what other code in the process may have
// created, so the counts start from 0.
class CalcCenterTest : public ::testing::Test {
protected:
    void SetUp() override { CalcCenter::ReleaseInstance(); }
    void TearDown() override { CalcCenter::ReleaseInstance(); }
};

TEST_F(CalcCenterTest, EachTypeIsCreatedOnceWithItsClass) {
    CalcCenter* centre = CalcCenter::GetInstance();
    EXPECT_EQ(CalcCenter::GetInstance(), centre);
    EXPECT_EQ(centre->Size(), 0u);

    CommonCalculator* common = centre->GetCalculator(0);
    CommonCalculator* options = centre->GetCalculator(1);
    CommonCalculator* arbitrage = centre->GetCalculator(2);
    CommonCalculator* bonds = centre->GetCalculator(3);
    ASSERT_NE(common, nullptr);
    EXPECT_NE(dynamic_cast<OptionsCalculator*>(options), nullptr);
    EXPECT_NE(dynamic_cast<ArbitrageCalculator*>(arbitrage), nullptr);
    EXPECT_NE(dynamic_cast<BondsCalculator*>(bonds), nullptr);
    // The common calculator must be no options calculator in disguise; the casts above would not
    // show that.
    EXPECT_EQ(dynamic_cast<OptionsCalculator*>(common), nullptr);
    EXPECT_EQ(centre->GetCalculator(3), bonds);
    // The named getter and the type number 3 share one entry, so the size stays at 4.
    EXPECT_EQ(centre->GetBonds(), bonds);
    EXPECT_EQ(centre->GetCalculator(0), common);
    EXPECT_EQ(centre->Size(), 4u);

    // Every new calculator carries the no-value marker.
    for (CommonCalculator* c : {common, options, arbitrage, bonds}) {
        EXPECT_EQ(c->ValueOrZero(static_cast<int32_t>(0x80000000u)), 0);
        EXPECT_EQ(c->ValueOrZero(-1), -1);
    }
}

TEST_F(CalcCenterTest, UnknownTypesYieldNullAndLeaveTheMap) {
    CalcCenter* centre = CalcCenter::GetInstance();
    centre->GetCalculator(0);
    // The neighbour above the last type, a negative value and both ends of int8_t: none may leave
    // a null entry behind, hence the size of 1 from type 0 alone.
    for (int8_t type : {int8_t(4), int8_t(-1), int8_t(127), int8_t(-128)}) {
        EXPECT_EQ(centre->GetCalculator(type), nullptr) << int(type);
        EXPECT_EQ(centre->Size(), 1u);
    }
}

TEST_F(CalcCenterTest, DeleteAllThenFreshCalculator) {
    CalcCenter* centre = CalcCenter::GetInstance();
    centre->GetCalculator(0);
    centre->GetCalculator(1);
    centre->DeleteAll();
    EXPECT_EQ(centre->Size(), 0u);
    centre->DeleteAll();  // empty: nothing
    EXPECT_NE(centre->GetCalculator(0), nullptr);
    EXPECT_EQ(centre->Size(), 1u);

    CalcCenter::ReleaseInstance();
    CalcCenter::ReleaseInstance();  // no registry: nothing
    CalcCenter* fresh = CalcCenter::GetInstance();
    EXPECT_EQ(fresh->Size(), 0u);
}

// The login thread creates the options and bonds calculators while the main thread looks
// calculators up; every caller of a type must get the one object.
TEST_F(CalcCenterTest, ConcurrentFirstRequestsShareOneCalculator) {
    CalcCenter* centre = CalcCenter::GetInstance();
    std::atomic<bool> go{false};
    // Sized before the threads start, so it is never reallocated under them; each thread writes
    // only its own slot and needs no lock.
    std::vector<CommonCalculator*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                // Even t asks for type 1 and odd t for type 3, so four threads compete for each
                // first creation.
                CommonCalculator* c = centre->GetCalculator(static_cast<int8_t>(1 + (t % 2) * 2));
                if (!seen[t]) seen[t] = c;
                EXPECT_EQ(seen[t], c);
                centre->GetCalculator(0);
            }
        });
    }
    // The threads spin until this point, which makes their first requests fall close together.
    go = true;
    for (std::thread& th : threads) th.join();
    for (int t = 2; t < 8; ++t) EXPECT_EQ(seen[t], seen[t % 2]);
    // Types 0, 1 and 3 were requested, whatever the number of threads.
    EXPECT_EQ(centre->Size(), 3u);
}

}  // namespace
