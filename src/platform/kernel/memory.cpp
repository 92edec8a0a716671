// Global memory blocks. Moveable blocks are handles in their own table, locked to a pointer;
// fixed blocks are their own pointer, as on Windows.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "kernel/handles.h"
#include "win/kernel.h"

namespace plat {
namespace {

// Sole owner of data, which is freed with the last reference. size is the number of bytes asked
// for, so it can be 0 although one byte was allocated.
struct Block {
    void* data = nullptr;
    size_t size = 0;
    unsigned locks = 0;
    ~Block() { std::free(data); }
};

// mu covers the fixed map as well as the size, data and lock count of each moveable block; the
// table's own lock covers only its slots.
struct Heap {
    std::mutex mu;
    HandleTable<Block> moveable;
    std::map<void*, size_t> fixed;  // pointer -> size
};

Heap& H() {
    static auto* h = new Heap();
    return *h;
}

// Asking for at least one byte means a null result can only be a failure, and an empty block still
// has an address of its own.
void* Allocate(size_t bytes, bool zero) {
    size_t n = bytes ? bytes : 1;
    return zero ? std::calloc(1, n) : std::malloc(n);
}

constexpr win::DWORD kNotLocked = 158;  // ERROR_NOT_LOCKED

// A value is a moveable handle unless it is one of our fixed blocks (heap pointers normally
// lie far above the 31-bit handle range, but the map decides). Call with the heap lock held.
bool IsHandleValue(const Heap& h, win::HGLOBAL mem) {
    // Null passes as a handle value too; the table then rejects it, since 0 is never well formed.
    return !h.fixed.count(mem) && reinterpret_cast<uintptr_t>(mem) <= 0x7FFFFFFFu;
}

}  // namespace
}  // namespace plat

namespace win {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    plat::Heap& h = plat::H();
    void* p = plat::Allocate(bytes, flags & GMEM_ZEROINIT);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(h.mu);
    // GMEM_FIXED is zero, so a fixed block is recognised by the missing GMEM_MOVEABLE bit.
    if (!(flags & GMEM_MOVEABLE)) {
        h.fixed[p] = bytes;
        return p;
    }
    auto b = std::make_shared<plat::Block>();
    b->data = p;
    b->size = bytes;
    uint32_t v = h.moveable.insert(b);
    if (!v) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;  // b frees p
    }
    return HandleFromValue<HGLOBAL>(v);
}

// A fixed block comes back as its own pointer and is not counted. Each lock of a moveable block
// adds one, to be matched by a GlobalUnlock.
LPVOID GlobalLock(HGLOBAL mem) {
    plat::Heap& h = plat::H();
    std::lock_guard<std::mutex> lk(h.mu);
    if (!plat::IsHandleValue(h, mem)) {
        if (h.fixed.count(mem)) return mem;
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto b = h.moveable.get(HandleValue(mem));
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++b->locks;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    plat::Heap& h = plat::H();
    std::lock_guard<std::mutex> lk(h.mu);
    if (!plat::IsHandleValue(h, mem)) {
        SetLastError(h.fixed.count(mem) ? plat::kNotLocked : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto b = h.moveable.get(HandleValue(mem));
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (b->locks == 0) {
        SetLastError(plat::kNotLocked);
        return FALSE;
    }
    // FALSE has two meanings, told apart by the last error. After two locks, the first unlock
    // returns TRUE, the second FALSE with ERROR_SUCCESS, and a third FALSE with kNotLocked.
    if (--b->locks > 0) return TRUE;
    SetLastError(ERROR_SUCCESS);  // now unlocked
    return FALSE;
}

// Returns null on success and the unchanged argument on failure.
HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    plat::Heap& h = plat::H();
    std::lock_guard<std::mutex> lk(h.mu);
    if (!plat::IsHandleValue(h, mem)) {
        auto it = h.fixed.find(mem);
        if (it == h.fixed.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return mem;
        }
        h.fixed.erase(it);
        std::free(mem);
        return nullptr;
    }
    // The returned reference is dropped at once, which frees the memory through the Block
    // destructor. The lock count is not consulted.
    if (!h.moveable.remove(HandleValue(mem))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    return nullptr;
}

// An empty block also yields 0, and success leaves the last error untouched.
SIZE_T GlobalSize(HGLOBAL mem) {
    plat::Heap& h = plat::H();
    std::lock_guard<std::mutex> lk(h.mu);
    if (!plat::IsHandleValue(h, mem)) {
        auto it = h.fixed.find(mem);
        if (it != h.fixed.end()) return it->second;
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto b = h.moveable.get(HandleValue(mem));
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->size;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    plat::Heap& h = plat::H();
    std::lock_guard<std::mutex> lk(h.mu);
    // When realloc fails, the old block and its record stay valid. Only the added tail is cleared:
    // growing from 16 to 24 bytes with GMEM_ZEROINIT zeroes bytes 16 to 23.
    auto grow = [&](void* old, size_t oldSize) -> void* {
        void* p = std::realloc(old, bytes ? bytes : 1);
        if (p && (flags & GMEM_ZEROINIT) && bytes > oldSize)
            std::memset(static_cast<char*>(p) + oldSize, 0, bytes - oldSize);
        return p;
    };
    if (!plat::IsHandleValue(h, mem)) {
        auto it = h.fixed.find(mem);
        if (it == h.fixed.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        size_t oldSize = it->second;
        void* p = grow(mem, oldSize);
        if (!p) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Erase before insert: realloc may return the same address, and erasing afterwards would
        // drop the new record.
        h.fixed.erase(it);
        h.fixed[p] = bytes;
        return p;
    }
    auto b = h.moveable.get(HandleValue(mem));
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* p = grow(b->data, b->size);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The handle stays the same although the data may have moved, so pointers from an earlier
    // GlobalLock must be fetched again.
    b->data = p;
    b->size = bytes;
    return mem;
}

}  // namespace win
