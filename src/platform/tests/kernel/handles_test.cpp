/*
 * Checks that a handle table gives out 32-bit values that are nonzero, multiples of four and below
 * 0x80000000, and that a removed value keeps missing even after its slot serves another entry. A
 * second test checks that the last-error code belongs to the thread that set it.
 */
#include "kernel/handles.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "win/errors.h"

namespace {

TEST(HandleTable, ValuesAreSmallPositiveAndGenerationChecked) {
    plat::HandleTable<int> t;
    std::set<uint32_t> seen;
    std::vector<uint32_t> values;
    for (int i = 0; i < 100; ++i) {
        uint32_t v = t.insert(std::make_shared<int>(i));
        ASSERT_NE(v, 0u);
        EXPECT_EQ(v & 3u, 0u);
        EXPECT_EQ(v & 0x80000000u, 0u);
        EXPECT_GT(static_cast<int32_t>(v), 0);  // survives a trip through a 32-bit int
        EXPECT_TRUE(seen.insert(v).second);
        values.push_back(v);
    }
    EXPECT_EQ(*t.get(values[42]), 42);
    auto removed = t.remove(values[42]);
    ASSERT_TRUE(removed);
    EXPECT_EQ(t.get(values[42]), nullptr);
    EXPECT_EQ(t.remove(values[42]), nullptr);  // a stale value fails cleanly
    // The freed slot is reused with another generation; the old value still misses.
    for (int i = 0; i < 200; ++i) t.remove(t.insert(std::make_shared<int>(-1)));
    // These entries stay in the table, so it has to move on to further slots until the freed one
    // comes up. Zero is never a valid value and doubles as the not-found mark.
    uint32_t again = 0;
    for (int i = 0; i < 200 && again == 0; ++i) {
        uint32_t v = t.insert(std::make_shared<int>(7));
        if (plat::HandleSlot(v) == plat::HandleSlot(values[42])) again = v;
    }
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, values[42]);
    EXPECT_EQ(t.get(values[42]), nullptr);
    EXPECT_EQ(t.get(0), nullptr);
    EXPECT_EQ(t.get(0xFFFFFFFFu), nullptr);
}

TEST(LastError, IsPerThread) {
    win::SetLastError(win::ERROR_FILE_NOT_FOUND);
    // The thread must start at 0 although its parent already holds an error, and its own code must
    // not show in the parent after the join.
    std::thread th([] {
        EXPECT_EQ(win::GetLastError(), 0u);
        win::SetLastError(win::ERROR_ACCESS_DENIED);
    });
    th.join();
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
