// Records handed to a window with a posted message. Each kind of record is one PostedRecord
// type: the message that carries it, the parameter it travels in, the record's type and the
// store that makes and frees it. The maker makes the record and posts it through that type
// and the receiver takes it back through the same type, so the record is freed by the store
// its maker used on every path (the post refused, the message handled, a message taken off the
// queue unhandled), never by the free of another kind of record that shares a number.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "public/guardedheap.h"
#include "win/user.h"

// Records made with new and freed with delete.
template <class T>
struct HeapRecordStore {
    template <class... Args>
    static T* Make(Args&&... args) {
        return new (std::nothrow) T{std::forward<Args>(args)...};
    }
    static void Free(T* p) { delete p; }
};

// Zero-filled records of the guarded heap (trivial types only).
template <class T>
struct GuardedRecordStore {
    static T* Make() { return static_cast<T*>(GuardedAllocBytes(sizeof(T))); }
    static void Free(T* p) {
        if (p) GuardedFree(p);
    }
};

// Which message parameter carries the record.
enum class PostedIn { WParam, LParam };

template <win::UINT Message, class T, class Store = HeapRecordStore<T>, PostedIn In = PostedIn::LParam>
class PostedRecord {
public:
    static constexpr win::UINT kMessage = Message;

    struct Free {
        void operator()(T* p) const { Store::Free(p); }
    };
    using Ptr = std::unique_ptr<T, Free>;

    // A new record (null when memory ran out).
    template <class... Args>
    static Ptr Make(Args&&... args) {
        return Ptr(Store::Make(std::forward<Args>(args)...));
    }

    // Posts the message with the record in its parameter and `other` in the other one (as
    // PostMessageA does: a null window is the calling thread's queue). Once the queue took it
    // the record is the receiver's (`record` is empty then); a refused post leaves it in
    // `record`. A null record posts a null parameter.
    static bool Post(win::HWND window, uintptr_t other, Ptr& record) {
        const uintptr_t carried = reinterpret_cast<uintptr_t>(record.get());
        const win::WPARAM w = In == PostedIn::WParam ? carried : other;
        const win::LPARAM l = static_cast<win::LPARAM>(In == PostedIn::LParam ? carried : other);
        if (!win::PostMessageA(window, Message, w, l)) return false;
        (void)record.release();
        return true;
    }
    // The same for a record the caller is done with either way: freed when the post is refused.
    static bool Post(win::HWND window, uintptr_t other, Ptr&& record) {
        Ptr held = std::move(record);
        return Post(window, other, held);
    }

    // The record a message of this kind carries, the receiver's from here on (null when the
    // message carries none).
    static Ptr Take(win::WPARAM wParam, win::LPARAM lParam) {
        const uintptr_t carried = In == PostedIn::WParam ? wParam : static_cast<uintptr_t>(lParam);
        return Ptr(reinterpret_cast<T*>(carried));
    }
    static Ptr Take(const win::MSG& m) { return Take(m.wParam, m.lParam); }
};
