#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "public/earray.h"
#include "public/emap.h"
#include "public/guardedheap.h"

namespace {

struct Rec {
    int id;
    double value;
    char code[7];
};

// Lifts the allocation limit again however a test ends.
struct LimitGuard {
    explicit LimitGuard(size_t bytes) { SetGuardedAllocLimit(bytes); }
    ~LimitGuard() { SetGuardedAllocLimit(0); }
};

std::vector<int> Ids(const EArray<Rec>& a) {
    std::vector<int> v;
    for (int i = 0; i < a.GetSize(); ++i) v.push_back(a.GetAt(i).id);
    return v;
}

void Fill(EArray<Rec>& a, int n) {
    for (int i = 0; i < n; ++i) a.Add(Rec{i, i * 1.5, "c"});
}

// ---- guarded heap -----------------------------------------------------------------------------

TEST(GuardedHeap, ZeroedAreaBetweenGuards) {
    for (int n : {0, 1, 7, 48, 4096}) {
        unsigned char* p = static_cast<unsigned char*>(GuardedAlloc(n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(GuardedSize(p), n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        for (int i = 0; i < n; ++i) ASSERT_EQ(p[i], 0) << n;
        EXPECT_EQ(std::memcmp(p - 4, "$$$$", 4), 0);
        EXPECT_EQ(std::memcmp(p + n, "$$$$", 4), 0);
        EXPECT_TRUE(GuardedIntact(p));
        if (n > 0) {
            p[n] = 'x';  // an overrun lands on the trailing guard, which shows it
            EXPECT_FALSE(GuardedIntact(p));
        }
        GuardedFree(p);
    }
    EXPECT_EQ(GuardedAlloc(-1), nullptr);
    LimitGuard limit(100);
    EXPECT_EQ(GuardedAlloc(101), nullptr);
    void* ok = GuardedAlloc(100);
    EXPECT_NE(ok, nullptr);
    GuardedFree(ok);
}

// ---- EArray -----------------------------------------------------------------------------------

TEST(EArray, GrowthAddsTheStepThenDoubles) {
    struct Case {
        int step, adds;
        int capacity, stepAfter;
    } cases[] = {
        {4, 4, 4, 4}, {4, 5, 8, 8}, {4, 17, 32, 32}, {16, 100, 128, 128}, {0, 128, 128, 0},
        {0, 129, 256, 256}, {-3, 1, 128, -3},
    };
    for (const auto& c : cases) {
        EArray<Rec> a(c.step);
        std::vector<int> indices;
        for (int i = 0; i < c.adds; ++i) indices.push_back(a.Add(Rec{i, 0, ""}));
        EXPECT_EQ(a.GetCapacity(), c.capacity) << c.step << "/" << c.adds;
        EXPECT_EQ(a.GetStep(), c.stepAfter) << c.step << "/" << c.adds;
        ASSERT_EQ(a.GetSize(), c.adds);
        for (int i = 0; i < c.adds; ++i) {
            EXPECT_EQ(indices[i], i);
            EXPECT_EQ(a.GetAt(i).id, i);  // contents survive every move of the buffer
        }
    }
}

TEST(EArray, AddOfOwnElementAcrossGrowth) {
    EArray<Rec> a(2);
    a.Add(Rec{7, 2.5, "ab"});
    a.Add(Rec{8, 0, ""});
    // The argument lives in the buffer that the growth replaces.
    EXPECT_EQ(a.Add(a[0]), 2);
    EXPECT_EQ(a.GetAt(2).id, 7);
    EXPECT_EQ(a.GetAt(2).value, 2.5);
    EXPECT_STREQ(a.GetAt(2).code, "ab");
}

TEST(EArray, RemovalCases) {
    struct Case {
        const char* name;
        int index, n;
        std::vector<int> want;
    } cases[] = {
        {"middle", 1, 2, {0, 3, 4}},
        {"first", 0, 1, {1, 2, 3, 4}},
        {"last", 4, 1, {0, 1, 2, 3}},
        {"to the end", 2, 3, {0, 1}},
        {"past the end", 2, 10, {0, 1}},
        {"index at count", 5, 1, {0, 1, 2, 3, 4}},
        {"none", 1, 0, {0, 1, 2, 3, 4}},
        {"negative index", -1, 2, {0, 1, 2, 3, 4}},
        {"negative count", 1, -2, {0, 1, 2, 3, 4}},
        {"huge count", 3, 0x7FFFFFFF, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        EArray<Rec> a(4);
        Fill(a, 5);
        a.RemoveAt(c.index, c.n);
        EXPECT_EQ(Ids(a), c.want) << c.name;
    }
    EArray<Rec> a(4);
    Fill(a, 2);
    a.RemoveTail(3);
    EXPECT_EQ(a.GetSize(), 0);
    Fill(a, 5);
    a.RemoveTail(2);
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(a.GetTail().id, 2);
    const int cap = a.GetCapacity();
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.GetCapacity(), cap);
}

TEST(EArray, SetAtAndSetSize) {
    EArray<Rec> a(4);
    Fill(a, 3);
    a.SetAt(3, Rec{99, 0, ""});  // index equal to the count: nothing
    a.SetAt(-1, Rec{99, 0, ""});
    a.SetAt(1, Rec{42, 0, ""});
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 42, 2}));

    // Growing through SetSize keeps the live elements, zeroes the new ones, keeps the step.
    EXPECT_EQ(a.SetSize(10), 10);
    EXPECT_EQ(a.GetCapacity(), 14);
    EXPECT_EQ(a.GetStep(), 4);
    EXPECT_EQ(a.GetAt(1).id, 42);
    EXPECT_EQ(a.GetAt(9).id, 0);
    // Shrinking keeps old contents in the buffer; growing back within capacity shows them.
    a.SetSize(1);
    EXPECT_EQ(a.SetSize(3), 3);
    EXPECT_EQ(a.GetAt(2).id, 2);
    EXPECT_EQ(a.SetSize(-4), 0);
}

TEST(EArray, MemoryExhaustion) {
    EArray<Rec> a(4);
    Fill(a, 4);
    {
        LimitGuard limit(4 * sizeof(Rec));
        EXPECT_EQ(a.Add(Rec{5, 0, ""}), -1);
        EXPECT_EQ(a.GetSize(), 4);
        EXPECT_EQ(a.GetCapacity(), 4);
        EXPECT_EQ(a.SetSize(1000), 4);  // the count becomes the capacity
        EXPECT_EQ(Ids(a), (std::vector<int>{0, 1, 2, 3}));
    }
    EXPECT_EQ(a.Add(Rec{5, 0, ""}), 4);

    // A first allocation that fails leaves no buffer; the first Add tries again.
    LimitGuard limit(1);
    EArray<Rec> b(8);
    EXPECT_EQ(b.GetCapacity(), 0);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.Add(Rec{1, 0, ""}), -1);
    SetGuardedAllocLimit(0);
    EXPECT_EQ(b.Add(Rec{1, 0, ""}), 0);
    EXPECT_EQ(b.GetCapacity(), 8);
}

// ---- EMap -------------------------------------------------------------------------------------

TEST(EMap, InsertLookupRemove) {
    EMap<void*, void*> m(10);
    void* v = nullptr;
    EXPECT_EQ(m.Lookup(reinterpret_cast<void*>(0x1234), v), 0);  // never held a key
    EXPECT_FALSE(m.HasTable());

    // Keys that differ only in their low 4 bits share a bucket and are both found.
    void* k1 = reinterpret_cast<void*>(0x1230);
    void* k2 = reinterpret_cast<void*>(0x1237);
    EXPECT_EQ(m.BucketOf(k1), m.BucketOf(k2));
    EXPECT_EQ(m[k1], nullptr);  // inserted with a zero value
    m[k1] = reinterpret_cast<void*>(1);
    m[k2] = reinterpret_cast<void*>(2);
    EXPECT_EQ(m.GetCount(), 2);
    ASSERT_EQ(m.Lookup(k1, v), 1);
    EXPECT_EQ(v, reinterpret_cast<void*>(1));
    ASSERT_EQ(m.Lookup(k2, v), 1);
    EXPECT_EQ(v, reinterpret_cast<void*>(2));

    EXPECT_EQ(m.RemoveKey(k1), 1);
    EXPECT_EQ(m.RemoveKey(k1), 0);
    EXPECT_EQ(m.Lookup(k1, v), 0);
    ASSERT_EQ(m.Lookup(k2, v), 1);
    EXPECT_TRUE(m.HasTable());
    // The last removal returns all memory; the next insertion builds a table again.
    EXPECT_EQ(m.RemoveKey(k2), 1);
    EXPECT_FALSE(m.HasTable());
    EXPECT_FALSE(m.HasBlocks());
    m[k2] = reinterpret_cast<void*>(3);
    EXPECT_TRUE(m.HasTable());
    EXPECT_EQ(m.GetHashTableSize(), 17);
}

TEST(EMap, ManyKeysAcrossBlocksAndResizedTable) {
    EMap<uintptr_t, uintptr_t> m(10);
    m.InitHashTable(131, true);
    EXPECT_EQ(m.GetHashTableSize(), 131);
    for (uintptr_t k = 1; k <= 500; ++k) m[k * 16 + (k % 3)] = k;
    EXPECT_EQ(m.GetCount(), 500);
    m.InitHashTable(7, true);  // refused while the map holds keys
    EXPECT_EQ(m.GetHashTableSize(), 131);
    for (uintptr_t k = 1; k <= 500; k += 2) EXPECT_EQ(m.RemoveKey(k * 16 + (k % 3)), 1);
    // Freed entries are reused before new blocks are taken.
    for (uintptr_t k = 100000; k < 100100; ++k) m[k] = k;
    for (uintptr_t k = 1; k <= 500; ++k) {
        uintptr_t v = 0;
        EXPECT_EQ(m.Lookup(k * 16 + (k % 3), v), k % 2 == 0 ? 1 : 0) << k;
        if (k % 2 == 0) {
            EXPECT_EQ(v, k);
        }
    }
    size_t visited = 0;
    m.ForEach([&](uintptr_t, uintptr_t) { ++visited; });
    EXPECT_EQ(visited, 350u);
    m.RemoveAll();
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_FALSE(m.HasBlocks());
}

TEST(EMap, AllocationFailureNeverWritesThroughNull) {
    EMap<void*, void*> m(10);
    LimitGuard limit(8);
    void*& slot = m[reinterpret_cast<void*>(0x40)];
    slot = reinterpret_cast<void*>(5);  // lands in the scratch value, not in the map
    EXPECT_EQ(m.GetCount(), 0);
    void* v = nullptr;
    EXPECT_EQ(m.Lookup(reinterpret_cast<void*>(0x40), v), 0);
}

}  // namespace
