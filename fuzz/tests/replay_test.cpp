// Replays every regression input (fuzz/regressions/<entry>/) and every seed (fuzz/corpus/<entry>/)
// through its entry under the ci build's sanitizers, so that what fuzzing once found stays
// mended without a fuzzer. With AddressSanitizer the heap each input needs is measured too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "entries.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZQ_MEASURE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_MEASURE_HEAP 1
#endif
#endif

#ifdef ZQ_MEASURE_HEAP
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

namespace fs = std::filesystem;

// Most heap one input may take on top of what was in use before it.
constexpr int64_t kHeapLimit = int64_t{64} << 20;

std::atomic<int64_t> g_inUse{0};
std::atomic<int64_t> g_peak{0};

#ifdef ZQ_MEASURE_HEAP
void OnMalloc(const volatile void*, size_t size) {
    const int64_t now = g_inUse.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void OnFree(const volatile void* p) { g_inUse.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p))); }
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#endif

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> Sorted(const fs::path& dir, bool folders) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
        if (folders ? e.is_directory() : e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs every file under root/<entry>/; returns the number of files run. With `reached`, the
// number of each entry's files that reached its decoder.
size_t ReplayFolder(const fs::path& root, std::map<std::string, size_t>* reached = nullptr) {
    size_t files = 0;
    for (const fs::path& dir : Sorted(root, true)) {
        const zqfuzz::Entry* entry = zqfuzz::FindEntry(dir.filename().string());
        EXPECT_NE(entry, nullptr) << dir << " names no fuzz entry";
        if (!entry) continue;
        for (const fs::path& file : Sorted(dir, false)) {
            std::vector<uint8_t> bytes = ReadAll(file);
            bytes.reserve(1);  // a pointer for empty inputs as libFuzzer gives one
            g_peak.store(g_inUse.load());
            const int64_t before = g_inUse.load();
            zqfuzz::TakeReached();
            entry->run(bytes.data(), bytes.size());
            const bool got = zqfuzz::TakeReached();
            const int64_t used = g_peak.load() - before;
            EXPECT_LE(used, kHeapLimit) << file << " took " << used << " bytes of heap";
            if (reached) (*reached)[entry->name] += got ? 1 : 0;
            ++files;
        }
    }
    return files;
}

TEST(FuzzReplay, RegressionInputs) {
    zqfuzz::Prepare();
    EXPECT_GT(ReplayFolder(fs::path(ZQ_FUZZ_DIR) / "regressions"), 0u);
}

// Every entry's seeds run, and some of them reach the code the entry is for (the entry says
// so with zqfuzz::Reached where it sees that code's effect).
TEST(FuzzReplay, EveryEntryHasSeedsThatReachItsDecoder) {
    zqfuzz::Prepare();
    size_t count = 0;
    const zqfuzz::Entry* entries = zqfuzz::Entries(&count);
    const fs::path corpus = fs::path(ZQ_FUZZ_DIR) / "corpus";
    for (size_t i = 0; i < count; ++i)
        EXPECT_FALSE(Sorted(corpus / entries[i].name, false).empty()) << "no seeds for " << entries[i].name;
    std::map<std::string, size_t> reached;
    EXPECT_GT(ReplayFolder(corpus, &reached), 0u);
    for (size_t i = 0; i < count; ++i)
        EXPECT_GT(reached[entries[i].name], 0u)
            << "no seed of " << entries[i].name << " reached " << entries[i].what
            << " (the entry marks it with zqfuzz::Reached where it sees the decoder's effect)";
}

#ifdef ZQ_MEASURE_HEAP
TEST(FuzzReplay, TheHeapMeasureSeesAnAllocation) {
    ASSERT_TRUE(g_hooked);
    g_peak.store(g_inUse.load());
    const int64_t before = g_inUse.load();
    std::vector<uint8_t>* big = new std::vector<uint8_t>(3 << 20);
    EXPECT_GE(g_peak.load() - before, int64_t{3} << 20);
    delete big;
}
#endif

}  // namespace
#undef ZQ_MEASURE_HEAP
