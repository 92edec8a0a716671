// EArray<T>: the program's growable array of plain records, with its buffer on the guarded heap.
// Elements are copied byte for byte when the buffer grows and are never destroyed one by one;
// an element that owns memory is released by its owner before it is dropped. No pointer into
// the buffer survives an Add or a SetSize that grows it. Single-threaded.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "public/guardedheap.h"

template <class T>
class EArray {
    static_assert(std::is_trivially_destructible_v<T>, "EArray holds plain records");

public:
    // The first buffer holds `step` elements, or 128 when step <= 0 (the step keeps its value).
    explicit EArray(int step = 128) : m_step(step) { Allocate(step > 0 ? step : kDefaultCapacity); }
    // The first buffer holds `capacity` elements (128 when <= 0); later growth adds `step`.
    EArray(int capacity, int step) : m_step(step) { Allocate(capacity > 0 ? capacity : kDefaultCapacity); }
    virtual ~EArray() {
        if (m_data) GuardedFree(m_data);
    }
    EArray(const EArray&) = delete;
    EArray& operator=(const EArray&) = delete;

    // Appends a copy; the new element's index, or -1 when the buffer had to grow and could not
    // (the array is then unchanged). Growth adds the step, and the step becomes the new
    // capacity, so capacities double. A step of zero or less grows by the capacity instead.
    int Add(const T& element) {
        if (m_count == m_capacity) {
            long long add = m_step > 0 ? m_step : (m_capacity > 0 ? m_capacity : kDefaultCapacity);
            const long long newCapacity = static_cast<long long>(m_capacity) + add;
            if (newCapacity > INT_MAX) return -1;
            T* fresh = static_cast<T*>(GuardedAllocBytes(static_cast<size_t>(newCapacity) * sizeof(T)));
            if (!fresh) return -1;
            if (m_count > 0) std::memcpy(static_cast<void*>(fresh), m_data, static_cast<size_t>(m_count) * sizeof(T));
            // The element may live in the old buffer: copy it before that buffer goes.
            fresh[m_count] = element;
            if (m_data) GuardedFree(m_data);
            m_data = fresh;
            m_capacity = static_cast<int>(newCapacity);
            m_step = m_capacity;
        } else {
            m_data[m_count] = element;
        }
        return m_count++;
    }

    // Sets the count, growing the buffer to n + step first when n exceeds the capacity; when
    // that fails the count becomes the capacity. Returns the count set. Elements between the
    // old count and n keep what the buffer holds (zero where it was never used).
    int SetSize(int n) {
        if (n < 0) n = 0;
        if (n > m_capacity) {
            const long long newCapacity = static_cast<long long>(n) + (m_step > 0 ? m_step : 0);
            T* fresh = newCapacity <= INT_MAX
                           ? static_cast<T*>(GuardedAllocBytes(static_cast<size_t>(newCapacity) * sizeof(T)))
                           : nullptr;
            if (fresh) {
                if (m_count > 0)
                    std::memcpy(static_cast<void*>(fresh), m_data, static_cast<size_t>(m_count) * sizeof(T));
                if (m_data) GuardedFree(m_data);
                m_data = fresh;
                m_capacity = static_cast<int>(newCapacity);
            } else {
                n = m_capacity;
            }
        }
        m_count = n;
        return m_count;
    }

    // Removes n elements from index on; the later ones move down.
    void RemoveAt(int index, int n = 1) {
        if (n <= 0 || index < 0 || index >= m_count) return;
        const long long end = static_cast<long long>(index) + n;
        if (end < m_count) {
            std::memmove(static_cast<void*>(m_data + index), m_data + end,
                         static_cast<size_t>(m_count - end) * sizeof(T));
            m_count -= n;
        } else {
            m_count = index;
        }
    }
    // Drops n elements from the end.
    void RemoveTail(int n) {
        if (n <= 0) return;
        m_count = n >= m_count ? 0 : m_count - n;
    }
    // Count 0; the buffer and the capacity stay.
    void RemoveAll() { m_count = 0; }
    void Clear() { RemoveAll(); }

    void SetAt(int index, const T& element) {
        if (index >= 0 && index < m_count) m_data[index] = element;
    }
    // No bounds check: the caller keeps index below the count.
    T GetAt(int index) const { return m_data[index]; }
    T& operator[](int index) { return m_data[index]; }
    const T& operator[](int index) const { return m_data[index]; }
    T GetTail() const { return m_data[m_count - 1]; }

    int GetSize() const { return m_count; }
    int GetCount() const { return m_count; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }
    bool IsEmpty() const { return m_count == 0; }
    int GetCapacity() const { return m_capacity; }
    int GetStep() const { return m_step; }

private:
    static constexpr int kDefaultCapacity = 128;

    void Allocate(int capacity) {
        m_data = static_cast<T*>(GuardedAllocBytes(static_cast<size_t>(capacity) * sizeof(T)));
        m_capacity = m_data ? capacity : 0;
    }

    T* m_data = nullptr;
    int m_capacity = 0;
    int m_count = 0;
    int m_step;
};
