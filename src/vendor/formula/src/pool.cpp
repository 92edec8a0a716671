#include "pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace formula {

BufferPool& BufferPool::Get() {
    static BufferPool pool;
    return pool;
}

BufferPool::~BufferPool() { clear(); }

BufferPool::Buffer BufferPool::take(size_t bytes, bool zeroed) {
    if (bytes == 0) bytes = 8;
    // The smallest idle buffer that fits.
    size_t best = idle_.size();
    for (size_t k = 0; k < idle_.size(); ++k)
        if (idle_[k].bytes >= bytes && (best == idle_.size() || idle_[k].bytes < idle_[best].bytes)) best = k;
    if (best < idle_.size()) {
        Buffer b = idle_[best];
        idle_[best] = idle_.back();
        idle_.pop_back();
        // Only the bytes asked for: a small request may get a large buffer, whose dirty rest stays
        // marked.
        if (zeroed && b.dirty) std::memset(b.data, 0, b.dirty < bytes ? b.dirty : bytes);
        if (zeroed && b.dirty <= bytes) b.dirty = 0;
        return b;
    }
    // Doubles and records need 8-byte alignment, which calloc gives.
    char* p = static_cast<char*>(std::calloc(1, bytes));
    if (!p) throw std::bad_alloc();
    ++total_;
    totalBytes_ += bytes;
    return Buffer{p, bytes, 0};
}

void BufferPool::give(Buffer b, size_t dirty) {
    b.dirty = dirty > b.dirty ? dirty : b.dirty;
    if (b.dirty > b.bytes) b.dirty = b.bytes;
    idle_.push_back(b);
}

void BufferPool::clear() {
    for (Buffer& b : idle_) {
        totalBytes_ -= b.bytes <= totalBytes_ ? b.bytes : totalBytes_;
        std::free(b.data);
    }
    total_ -= idle_.size() <= total_ ? idle_.size() : total_;
    idle_.clear();
}

}  // namespace formula
