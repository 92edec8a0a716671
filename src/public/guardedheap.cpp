#include "public/guardedheap.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Block layout: [area size (8 bytes)][4 unused][leading "$$$$"][area, n bytes][trailing "$$$$"].
// The 32-bit program put its area 4 bytes into the heap block; here the area keeps the heap's
// 16-byte alignment so that records with doubles and pointers are read aligned.
namespace {

constexpr size_t kHead = 16;
constexpr size_t kTail = 4;
constexpr char kGuard[4] = {'$', '$', '$', '$'};

std::atomic<size_t> g_limit{0};

unsigned char* BlockOf(const void* p) { return static_cast<unsigned char*>(const_cast<void*>(p)) - kHead; }

size_t AreaSize(const void* p) {
    uint64_t n;
    std::memcpy(&n, BlockOf(p), sizeof n);
    return static_cast<size_t>(n);
}

}  // namespace

void* GuardedAllocBytes(size_t n) {
    const size_t limit = g_limit.load(std::memory_order_relaxed);
    if (limit != 0 && n > limit) return nullptr;
    if (n > SIZE_MAX - kHead - kTail) return nullptr;
    unsigned char* block = static_cast<unsigned char*>(std::calloc(1, n + kHead + kTail));
    if (!block) return nullptr;
    const uint64_t size = n;
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + kHead - 4, kGuard, 4);
    std::memcpy(block + kHead + n, kGuard, 4);
    return block + kHead;
}

void* GuardedAlloc(int n) {
    if (n < 0) return nullptr;
    return GuardedAllocBytes(static_cast<size_t>(n));
}

void GuardedFree(void* p) {
    if (!p) return;
    std::free(BlockOf(p));
}

int GuardedSize(const void* p) {
    const size_t n = AreaSize(p);
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

bool GuardedIntact(const void* p) {
    const unsigned char* block = BlockOf(p);
    return std::memcmp(block + kHead - 4, kGuard, 4) == 0 && std::memcmp(block + kHead + AreaSize(p), kGuard, 4) == 0;
}

void SetGuardedAllocLimit(size_t maxBytes) { g_limit.store(maxBytes, std::memory_order_relaxed); }
