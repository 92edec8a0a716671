// Generation-checked handle tables shared by every kind of handle of the platform layer.
// A value keeps the slot in bits 2-17 and the generation in bits 18-30; bits 0-1 and 31
// are zero and 0 is never a valid value, so handles survive a trip through a 32-bit int.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

constexpr uint32_t kHandleSlots = 1u << 16;
constexpr uint32_t kHandleGenerations = 1u << 13;

constexpr uint32_t MakeHandleValue(uint32_t slot, uint32_t gen) {
    return (slot << 2) | (gen << 18);
}
constexpr uint32_t HandleSlot(uint32_t v) { return (v >> 2) & 0xFFFFu; }
constexpr uint32_t HandleGeneration(uint32_t v) { return (v >> 18) & 0x1FFFu; }
constexpr bool HandleWellFormed(uint32_t v) { return v != 0 && (v & 0x80000003u) == 0; }

// A thread-safe table of shared objects addressed by handle values. Freed slots are
// reused oldest first and bump their generation, so a stale value never matches again
// until the 13-bit generation wraps (generation 0 is skipped).
template <class T>
class HandleTable {
public:
    // Stores obj and returns its handle value, or 0 when the table is full.
    uint32_t insert(std::shared_ptr<T> obj) {
        std::lock_guard<std::mutex> lk(mu_);
        uint32_t slot;
        if (!free_.empty()) {
            slot = free_.front();
            free_.pop_front();
        } else if (slots_.size() < kHandleSlots) {
            slot = static_cast<uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        } else {
            return 0;
        }
        Slot& s = slots_[slot];
        s.obj = std::move(obj);
        ++live_;
        return MakeHandleValue(slot, s.gen);
    }

    std::shared_ptr<T> get(uint32_t v) const {
        if (!HandleWellFormed(v)) return nullptr;
        std::lock_guard<std::mutex> lk(mu_);
        uint32_t slot = HandleSlot(v);
        if (slot >= slots_.size()) return nullptr;
        const Slot& s = slots_[slot];
        if (!s.obj || s.gen != HandleGeneration(v)) return nullptr;
        return s.obj;
    }

    // Removes the object and returns it (null for a stale or unknown value).
    std::shared_ptr<T> remove(uint32_t v) {
        if (!HandleWellFormed(v)) return nullptr;
        std::lock_guard<std::mutex> lk(mu_);
        uint32_t slot = HandleSlot(v);
        if (slot >= slots_.size()) return nullptr;
        Slot& s = slots_[slot];
        if (!s.obj || s.gen != HandleGeneration(v)) return nullptr;
        std::shared_ptr<T> out = std::move(s.obj);
        s.obj.reset();
        s.gen = (s.gen + 1) % kHandleGenerations;
        if (s.gen == 0) s.gen = 1;
        free_.push_back(slot);
        --live_;
        return out;
    }

    size_t live() const {
        std::lock_guard<std::mutex> lk(mu_);
        return live_;
    }

    // Calls fn(value, obj) for every live entry, under the table lock.
    template <class F>
    void forEach(F&& fn) const {
        std::lock_guard<std::mutex> lk(mu_);
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].obj) fn(MakeHandleValue(i, slots_[i].gen), slots_[i].obj);
    }

private:
    struct Slot {
        std::shared_ptr<T> obj;
        uint32_t gen = 1;
    };
    mutable std::mutex mu_;
    std::vector<Slot> slots_;
    std::deque<uint32_t> free_;
    size_t live_ = 0;
};

}  // namespace plat
