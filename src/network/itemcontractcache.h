// The contracts of pushed items by the market id and code they carry: a quote stream names
// the same few thousand contracts over and over, and the code index of the market table
// (a hash of the folded code, then the contract's own record to compare) costs two cache
// misses an item. A slot is 8 bytes (a tag of the key's hash and the contract's place), so
// the slots of a full quote stream stay in the cache while the records stream through it;
// the tag may match another key, and the caller confirms a slot against the contract's own
// market id and code. The slots hold while the contract tables keep the epoch they were
// found in (ContractTablesEpoch), so a table reloaded or a market made anew is never
// answered from the old one.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

class ItemContractCache {
public:
    // An item's market id and code field (21 bytes, read to its first NUL and never past the
    // 20th byte, as the client reads it): equal keys name equal codes.
    struct Key {
        uint64_t w[3];
        bool operator==(const Key& o) const { return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2]; }
    };
    struct Slot {
        uint32_t tag;  // the high half of the key's hash
        uint16_t contractIndex;
        uint8_t marketIndex;
        uint8_t used;
    };
    static_assert(sizeof(Slot) == 8);

    static Key MakeKey(uint16_t marketId, const void* codeField) {
        Key k{{0, 0, 0}};
        std::memcpy(k.w, codeField, 20);
        uint64_t keep = ~0ull;  // bytes before the first NUL so far
        for (uint64_t& v : k.w) {
            v &= keep;
            const uint64_t zero = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
            if (zero != 0) {
                // The lowest flagged byte is the first NUL (flags above it may be borrows).
                const int at = __builtin_ctzll(zero) >> 3;
                v &= at == 0 ? 0 : (~0ull >> (64 - 8 * at));
                keep = 0;
            }
        }
        k.w[2] |= static_cast<uint64_t>(marketId) << 32;
        return k;
    }

    // The key's slot: the first of this epoch with the key's tag (to be confirmed by the
    // caller), or the free slot where the key would go.
    Slot& Probe(const Key& k, uint32_t epoch) {
        if (epoch != epoch_ || !slots_) Reset(epoch, capacity_);
        return slots_[Walk(k)];
    }

    // Fills the slot Probe gave for the key (one of the key's tag again, or a free one).
    void Store(Slot& s, const Key& k, uint32_t epoch, uint8_t marketIndex, uint16_t contractIndex) {
        if (!s.used) {
            // Kept at most half full: past that the probes grow long, and the table doubles
            // (empty; its entries are found again as their items come).
            if (2 * (used_ + 1) > capacity_) {
                Reset(epoch, capacity_ * 2);
                Store(Probe(k, epoch), k, epoch, marketIndex, contractIndex);
                return;
            }
            ++used_;
        }
        s.tag = static_cast<uint32_t>(Hash(k) >> 32);
        s.used = 1;
        s.marketIndex = marketIndex;
        s.contractIndex = contractIndex;
    }

    // The key's candidate slot of this epoch, or null; changes nothing.
    const Slot* Peek(const Key& k, uint32_t epoch) const {
        if (epoch != epoch_ || !slots_) return nullptr;
        const Slot& s = slots_[Walk(k)];
        return s.used ? &s : nullptr;
    }

    // Asks for the line of the key's first slot (a look-up soon after finds it in the cache).
    void Prefetch(const Key& k) const {
        if (slots_) __builtin_prefetch(&slots_[Hash(k) & (capacity_ - 1)]);
    }

private:
    static uint64_t Hash(const Key& k) {
        uint64_t h = k.w[0] * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29) ^ k.w[1]) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 32) ^ k.w[2]) * 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }

    // The place of the first slot with the key's tag, or of the free slot that ends its run
    // (the table is never full).
    size_t Walk(const Key& k) const {
        const uint64_t h = Hash(k);
        const uint32_t tag = static_cast<uint32_t>(h >> 32);
        const uint64_t mask = capacity_ - 1;
        for (uint64_t at = h & mask;; at = (at + 1) & mask) {
            const Slot& s = slots_[at];
            if (!s.used || s.tag == tag) return at;
        }
    }

    void Reset(uint32_t epoch, size_t capacity) {
        if (!slots_ || capacity != capacity_) {
            slots_.reset(new Slot[capacity]);
            capacity_ = capacity;
        }
        std::memset(static_cast<void*>(slots_.get()), 0, capacity_ * sizeof(Slot));
        epoch_ = epoch;
        used_ = 0;
    }

    std::unique_ptr<Slot[]> slots_;
    size_t capacity_ = 1024;
    size_t used_ = 0;
    uint32_t epoch_ = 0;
};
