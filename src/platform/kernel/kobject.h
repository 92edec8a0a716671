// Kernel objects (files, find searches, mappings, threads, processes, events, ...) share one
// generation-checked handle table, so CloseHandle and WaitForSingleObject work on any of them.
#pragma once

#include <memory>

#include "kernel/handles.h"
#include "win/base.h"

namespace plat {

enum class KernelKind { File, Find, Mapping, Thread, Process, Event, Mutex, Snapshot, Token, Other };

class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual KernelKind kind() const = 0;
    // Waitable objects (threads, processes, events) override both. wait() returns true when
    // the object is signalled within ms milliseconds (INFINITE waits for ever).
    virtual bool waitable() const { return false; }
    virtual bool wait(uint32_t /*ms*/) { return false; }
};

HandleTable<KernelObject>& KernelHandles();

// Adds obj to the table; returns NULL when the table is full.
inline win::HANDLE NewKernelHandle(std::shared_ptr<KernelObject> obj) {
    uint32_t v = KernelHandles().insert(std::move(obj));
    return win::HandleFromValue<win::HANDLE>(v);
}

// The object behind h when it is of kind k, else null.
template <class T>
std::shared_ptr<T> GetKernelObject(win::HANDLE h, KernelKind k) {
    auto obj = KernelHandles().get(win::HandleValue(h));
    if (!obj || obj->kind() != k) return nullptr;
    return std::static_pointer_cast<T>(obj);
}

}  // namespace plat
