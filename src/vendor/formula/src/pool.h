// Buffers lent to calculations and given back afterwards, so that a calculation allocates
// nothing once the pool is warm. A nested calculation (started from a callback) simply takes
// other buffers. Main thread only.
#pragma once

#include <cstddef>
#include <vector>

namespace formula {

class BufferPool {
public:
    struct Buffer {
        char* data = nullptr;
        size_t bytes = 0;
        size_t dirty = 0;  // bytes from the start that may be non-zero
    };

    static BufferPool& Get();

    // A buffer of at least bytes; with zeroed, its first bytes bytes are zero.
    Buffer take(size_t bytes, bool zeroed);
    // dirty: how many leading bytes the borrower may have written.
    void give(Buffer b, size_t dirty);
    size_t total() const { return total_; }
    size_t totalBytes() const { return totalBytes_; }
    void clear();

private:
    BufferPool() = default;
    ~BufferPool();
    std::vector<Buffer> idle_;
    size_t total_ = 0;
    size_t totalBytes_ = 0;
};

// A lease that gives its buffer back when it ends.
class Lease {
public:
    Lease() = default;
    Lease(size_t bytes, bool zeroed) : buf_(BufferPool::Get().take(bytes, zeroed)), dirty_(buf_.bytes) {}
    ~Lease() { reset(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease(Lease&& o) noexcept : buf_(o.buf_), dirty_(o.dirty_) { o.buf_ = {}; }
    Lease& operator=(Lease&& o) noexcept {
        if (this != &o) {
            reset();
            buf_ = o.buf_;
            dirty_ = o.dirty_;
            o.buf_ = {};
        }
        return *this;
    }
    char* data() const { return buf_.data; }
    size_t bytes() const { return buf_.bytes; }
    void setDirty(size_t d) { dirty_ = d; }
    void reset() {
        if (buf_.data) BufferPool::Get().give(buf_, dirty_);
        buf_ = {};
    }

private:
    BufferPool::Buffer buf_;
    size_t dirty_ = 0;
};

}  // namespace formula
