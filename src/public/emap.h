// EMap<K,V>: a chained hash map from a one-word key to a one-word value (window handles to
// wrapper objects or former window procedures). Associations come from blocks of a fixed
// number of entries on the guarded heap; the bucket table is allocated on first insertion and
// everything is returned when the map empties. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "public/guardedheap.h"

template <class K, class V>
class EMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>, "one-word keys and values");
    static_assert(sizeof(K) <= sizeof(void*) && sizeof(V) <= sizeof(void*), "one-word keys and values");

    struct Assoc {
        Assoc* next;
        uint32_t bucket;
        K key;
        V value;
    };
    struct Block {
        Block* next;
        Assoc* Entries() { return reinterpret_cast<Assoc*>(reinterpret_cast<unsigned char*>(this) + kEntryOffset); }
    };
    static constexpr size_t kEntryOffset = (sizeof(Block) + alignof(Assoc) - 1) / alignof(Assoc) * alignof(Assoc);

public:
    explicit EMap(int blockSize = 10) : m_blockSize(blockSize > 0 ? blockSize : 10) {}
    ~EMap() { RemoveAll(); }
    EMap(const EMap&) = delete;
    EMap& operator=(const EMap&) = delete;

    // Sets the number of buckets (and allocates the table when `allocate`). Only while the map
    // is empty; on a map that holds keys, or with a size below 1, nothing changes.
    void InitHashTable(int size, bool allocate = true) {
        if (m_count > 0 || size < 1) return;
        if (m_buckets) {
            GuardedFree(m_buckets);
            m_buckets = nullptr;
        }
        m_hashSize = size;
        if (allocate) m_buckets = static_cast<Assoc**>(GuardedAllocBytes(sizeof(Assoc*) * static_cast<size_t>(size)));
    }

    // 1 and the value copied out when the key is present; 0 otherwise.
    int Lookup(K key, V& value) const {
        const Assoc* a = Find(key);
        if (!a) return 0;
        value = a->value;
        return 1;
    }

    // The key's value, inserted as zero first when absent. When memory for the entry cannot be
    // had, the reference is to a scratch value outside the map (the key stays absent).
    V& operator[](K key) {
        if (Assoc* a = Find(key)) return a->value;
        if (!m_buckets) {
            m_buckets = static_cast<Assoc**>(GuardedAllocBytes(sizeof(Assoc*) * static_cast<size_t>(m_hashSize)));
            if (!m_buckets) return Scratch();
        }
        Assoc* a = NewAssoc();
        if (!a) return Scratch();
        a->bucket = BucketOf(key);
        a->key = key;
        a->next = m_buckets[a->bucket];
        m_buckets[a->bucket] = a;
        return a->value;
    }

    // 1 when the key was present and is removed; 0 otherwise. The last removal frees everything.
    int RemoveKey(K key) {
        if (!m_buckets) return 0;
        Assoc** link = &m_buckets[BucketOf(key)];
        for (Assoc* a = *link; a; link = &a->next, a = a->next) {
            if (SameKey(a->key, key)) {
                *link = a->next;
                a->next = m_free;
                m_free = a;
                if (--m_count == 0) RemoveAll();
                return 1;
            }
        }
        return 0;
    }

    // Empties the map and returns its bucket table and every block.
    void RemoveAll() {
        if (m_buckets) {
            GuardedFree(m_buckets);
            m_buckets = nullptr;
        }
        m_count = 0;
        m_free = nullptr;
        while (m_blocks) {
            Block* next = m_blocks->next;
            GuardedFree(m_blocks);
            m_blocks = next;
        }
    }

    int GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    int GetHashTableSize() const { return m_hashSize; }
    bool HasTable() const { return m_buckets != nullptr; }
    bool HasBlocks() const { return m_blocks != nullptr; }
    // The bucket of a key: its low 32 bits shifted right by 4, modulo the number of buckets.
    uint32_t BucketOf(K key) const { return (KeyBits(key) >> 4) % static_cast<uint32_t>(m_hashSize); }

    // Calls fn(key, value) for every association (the map must not change meanwhile).
    template <class Fn>
    void ForEach(Fn fn) const {
        if (!m_buckets) return;
        for (int i = 0; i < m_hashSize; ++i) {
            for (const Assoc* a = m_buckets[i]; a; a = a->next) fn(a->key, a->value);
        }
    }

private:
    static uint32_t KeyBits(K key) {
        if constexpr (std::is_pointer_v<K>) {
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
        } else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
            return static_cast<uint32_t>(key);
        } else {
            uintptr_t v = 0;
            std::memcpy(&v, &key, sizeof key);
            return static_cast<uint32_t>(v);
        }
    }
    static bool SameKey(const K& a, const K& b) { return std::memcmp(&a, &b, sizeof(K)) == 0; }

    Assoc* Find(K key) const {
        if (!m_buckets) return nullptr;
        for (Assoc* a = m_buckets[BucketOf(key)]; a; a = a->next) {
            if (SameKey(a->key, key)) return a;
        }
        return nullptr;
    }

    Assoc* NewAssoc() {
        if (!m_free) {
            Block* b = static_cast<Block*>(
                GuardedAllocBytes(kEntryOffset + sizeof(Assoc) * static_cast<size_t>(m_blockSize)));
            if (!b) return nullptr;
            b->next = m_blocks;
            m_blocks = b;
            // Thread the entries so that the block's first one is handed out first.
            Assoc* entries = b->Entries();
            for (int i = m_blockSize - 1; i >= 0; --i) {
                entries[i].next = m_free;
                m_free = &entries[i];
            }
        }
        Assoc* a = m_free;
        m_free = a->next;
        ++m_count;
        std::memset(static_cast<void*>(&a->key), 0, sizeof a->key);
        std::memset(static_cast<void*>(&a->value), 0, sizeof a->value);
        return a;
    }

    V& Scratch() {
        std::memset(static_cast<void*>(&m_scratch), 0, sizeof m_scratch);
        return m_scratch;
    }

    Assoc** m_buckets = nullptr;
    int m_hashSize = 17;
    int m_count = 0;
    Assoc* m_free = nullptr;
    Block* m_blocks = nullptr;
    int m_blockSize;
    V m_scratch{};
};
