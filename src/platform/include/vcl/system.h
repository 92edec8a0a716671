// The ground of the VCL classes: GBK strings, TDateTime, event closures, small sets, the
// root object, messages as the controls see them, points and rectangles.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "win/base.h"

namespace vcl {

// Text inside the program is GBK.
using String = std::string;
using AnsiString = std::string;
// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// An assignable event closure. It can be cleared, copied away and restored by value; a call
// keeps the closure alive, so clearing or replacing the event from inside its own handler
// leaves the running call intact.
template <class Sig>
class Event;

template <class R, class... A>
class Event<R(A...)> {
public:
    using Function = std::function<R(A...)>;

    Event() = default;
    Event(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Event> &&
                                                std::is_invocable_v<F&, A...>>>
    Event(F f) {
        Function fn(std::move(f));
        if (fn) fn_ = std::make_shared<const Function>(std::move(fn));
    }
    Event& operator=(std::nullptr_t) {
        fn_.reset();
        return *this;
    }
    explicit operator bool() const { return fn_ != nullptr; }
    // The same closure (a copy of this event), not merely an equal function.
    bool operator==(const Event& o) const { return fn_ == o.fn_; }
    bool operator!=(const Event& o) const { return fn_ != o.fn_; }
    R operator()(A... a) const {
        std::shared_ptr<const Function> keep = fn_;
        if (!keep) {
            if constexpr (std::is_void_v<R>) return;
            else return R{};
        }
        return (*keep)(std::forward<A>(a)...);
    }

private:
    std::shared_ptr<const Function> fn_;
};

// A closure over an object's member function: OnClick = Method(this, &TForm1::Button1Click).
template <class C, class R, class... A>
std::function<R(A...)> Method(C* obj, R (C::*fn)(A...)) {
    return [obj, fn](A... a) -> R { return (obj->*fn)(std::forward<A>(a)...); };
}

// A set of small enumeration values (at most 64), as the VCL's sets.
template <class E>
class Set {
public:
    constexpr Set() = default;
    constexpr Set(std::initializer_list<E> items) {
        for (E e : items) bits_ |= bit(e);
    }
    constexpr bool Contains(E e) const { return (bits_ & bit(e)) != 0; }
    constexpr Set& operator<<(E e) {
        bits_ |= bit(e);
        return *this;
    }
    constexpr Set& operator>>(E e) {
        bits_ &= ~bit(e);
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Clear() { bits_ = 0; }
    constexpr Set operator+(const Set& o) const { return FromBits(bits_ | o.bits_); }
    constexpr Set operator-(const Set& o) const { return FromBits(bits_ & ~o.bits_); }
    constexpr Set operator*(const Set& o) const { return FromBits(bits_ & o.bits_); }
    constexpr bool operator==(const Set& o) const { return bits_ == o.bits_; }
    constexpr bool operator!=(const Set& o) const { return bits_ != o.bits_; }
    constexpr uint64_t Bits() const { return bits_; }
    static constexpr Set FromBits(uint64_t b) {
        Set s;
        s.bits_ = b;
        return s;
    }

private:
    static constexpr uint64_t bit(E e) { return uint64_t{1} << static_cast<unsigned>(e); }
    uint64_t bits_ = 0;
};

// The root of every VCL class. Free() runs BeforeDestruction while the object is still
// whole (OnDestroy handlers, window handles), then deletes it.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
    // The Delphi-style class name ("TButton").
    virtual const char* ClassName() const { return "TObject"; }
    bool ClassNameIs(const char* name) const;
    virtual void BeforeDestruction() {}
    void Free() {
        BeforeDestruction();
        delete this;
    }
};

template <class T>
void FreeAndNil(T*& p) {
    T* q = p;
    p = nullptr;
    if (q) q->Free();
}

// A window message as a control's WndProc receives it.
struct TMessage {
    win::UINT Msg = 0;
    win::WPARAM WParam = 0;
    win::LPARAM LParam = 0;
    win::LRESULT Result = 0;
    win::WORD WParamLo() const { return win::LOWORD(WParam); }
    win::WORD WParamHi() const { return win::HIWORD(WParam); }
    win::WORD LParamLo() const { return win::LOWORD(static_cast<uintptr_t>(LParam)); }
    win::WORD LParamHi() const { return win::HIWORD(static_cast<uintptr_t>(LParam)); }
    win::WORD ResultLo() const { return win::LOWORD(static_cast<uintptr_t>(Result)); }
    win::WORD ResultHi() const { return win::HIWORD(static_cast<uintptr_t>(Result)); }
};

struct TPoint : win::POINT {
    constexpr TPoint() : win::POINT{0, 0} {}
    constexpr TPoint(int ax, int ay) : win::POINT{ax, ay} {}
    constexpr TPoint(const win::POINT& p) : win::POINT{p.x, p.y} {}
    constexpr bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const TPoint& o) const { return !(*this == o); }
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    constexpr TRect(const win::RECT& r) : Left(r.left), Top(r.top), Right(r.right), Bottom(r.bottom) {}
    constexpr TRect(const TPoint& tl, const TPoint& br) : Left(tl.x), Top(tl.y), Right(br.x), Bottom(br.y) {}
    constexpr operator win::RECT() const { return win::RECT{Left, Top, Right, Bottom}; }
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr TPoint TopLeft() const { return TPoint(Left, Top); }
    constexpr TPoint BottomRight() const { return TPoint(Right, Bottom); }
    constexpr bool Contains(const TPoint& p) const {
        return p.x >= Left && p.x < Right && p.y >= Top && p.y < Bottom;
    }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr bool operator==(const TRect& o) const {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
    constexpr bool operator!=(const TRect& o) const { return !(*this == o); }
};

constexpr TPoint Point(int x, int y) { return TPoint(x, y); }
constexpr TRect Rect(int l, int t, int r, int b) { return TRect(l, t, r, b); }
constexpr TRect Bounds(int l, int t, int w, int h) { return TRect(l, t, l + w, t + h); }

}  // namespace vcl
