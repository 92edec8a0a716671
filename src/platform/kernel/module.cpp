// LoadLibraryA and friends: built-in modules first, then shared objects "<name>.so" or
// "lib<name>.so" from the program folder (or the folder the path names), matched
// case-insensitively and opened with RTLD_NOW | RTLD_LOCAL.
#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/dospath.h"
#include "kernel/handles.h"
#include "plat/modules.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace plat {

namespace {

// One of three sorts: a built-in answers from symbols, a file module from dl with host and refs
// set, and the main program from dl alone.
struct Module {
    std::string key;   // lower-case base name without ".dll"
    bool builtin = false;
    bool main = false;
    ModuleSymbols symbols;
    void* dl = nullptr;
    std::string host;  // file modules
    // Counts LoadLibraryA calls for file modules only; built-ins and the main program stay at 0
    // and are never unloaded.
    int refs = 0;
};

// mu guards the maps, mainHandle, and each module's refs and symbols. The table has its own lock,
// so a handle can be looked up without mu.
struct Registry {
    std::mutex mu;
    HandleTable<Module> table;
    std::map<std::string, uint32_t> builtinByKey;
    std::map<std::string, uint32_t> loadedByHost;
    uint32_t mainHandle = 0;
};

// Changes ASCII letters only, whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "C:\x\Foo.DLL" -> "foo"; "msimg32" -> "msimg32".
std::string KeyOf(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    std::string base = Lower(slash == std::string::npos ? name : name.substr(slash + 1));
    // The size test keeps a file named just ".dll" from turning into an empty key.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    return base;
}

// Call with r.mu held. Registering a key again merges: symbols of the same name are replaced, the
// others stay, and the handle does not change.
uint32_t AddBuiltinLocked(Registry& r, const std::string& key, const ModuleSymbols& symbols) {
    auto it = r.builtinByKey.find(key);
    if (it != r.builtinByKey.end()) {
        auto m = r.table.get(it->second);
        for (const auto& kv : symbols) m->symbols[kv.first] = kv.second;
        return it->second;
    }
    auto m = std::make_shared<Module>();
    m->key = key;
    m->builtin = true;
    m->symbols = symbols;
    uint32_t v = r.table.insert(m);
    r.builtinByKey[key] = v;
    return v;
}

// Lets functions of different signatures share one symbol map; GetProcAddress casts them to
// FARPROC.
void* Sym(auto fn) { return reinterpret_cast<void*>(fn); }

// Filled on first use, under the language's guarantee that a static is initialised once even with
// several threads, and never deleted.
Registry& Reg() {
    static Registry* r = [] {
        auto* reg = new Registry();
        // GetModuleFileNameA answers for our module handles through this.
        SetModulePathResolver(&ModuleHostPath);
        // Works on reg directly, because calling Reg() in here would re-enter the initialisation
        // of r.
        std::lock_guard<std::mutex> lk(reg->mu);
        AddBuiltinLocked(*reg, "kernel32",
                         {{"GetTickCount", Sym(&win::GetTickCount)},
                          {"GetTickCount64", Sym(&win::GetTickCount64)},
                          {"GetVersion", Sym(&win::GetVersion)},
                          {"GetVersionExA", Sym(&win::GetVersionExA)},
                          {"QueryPerformanceCounter", Sym(&win::QueryPerformanceCounter)},
                          {"QueryPerformanceFrequency", Sym(&win::QueryPerformanceFrequency)},
#if __has_include("win/fileapi.h")
                          {"GetDiskFreeSpaceExA", Sym(&win::GetDiskFreeSpaceExA)},
#endif
                          {"SetProcessWorkingSetSize", Sym(&win::SetProcessWorkingSetSize)}});
        AddBuiltinLocked(*reg, "psapi", {{"GetModuleFileNameExA", Sym(&win::GetModuleFileNameExA)}});
        // Modules with an empty list still load, but GetProcAddress finds nothing in them until
        // RegisterBuiltinModule adds symbols.
        AddBuiltinLocked(*reg, "dbghelp", {});
        AddBuiltinLocked(*reg, "msimg32", {});
        AddBuiltinLocked(*reg, "gdiplus", {});
        AddBuiltinLocked(*reg, "shell32",
                         {{"ShellExecuteA", Sym(&win::ShellExecuteA)},
                          {"SHGetSpecialFolderPathA", Sym(&win::SHGetSpecialFolderPathA)}});
        return reg;
    }();
    return *r;
}

win::HMODULE AsModule(uint32_t v) { return win::HandleFromValue<win::HMODULE>(v); }

// Host path of the shared object a DOS module name stands for, or "".
std::string FindSharedObject(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    // The candidate is appended directly to dir, so dir has to end in a separator; the substring
    // keeps the one from the name.
    std::string dir = slash == std::string::npos ? HostToDos(ProgramFolderHost()) : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::vector<std::string> candidates;
    // The lower-case copy serves only the extension tests, and candidates keep the caller's
    // spelling. "Foo.DLL" tries "Foo.so" and then "libFoo.so"; "foo.so" tries only itself.
    std::string lower = Lower(base);
    if (lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".so") == 0) {
        candidates.push_back(base);
    } else {
        std::string stem = base;
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) stem.resize(stem.size() - 4);
        candidates.push_back(stem + ".so");
        candidates.push_back("lib" + stem + ".so");
    }
    for (const auto& c : candidates) {
        std::string dos = dir + c;
        std::string host = ResolveDosPath(dos.c_str(), Resolve::Existing);
        if (!host.empty()) return host;
    }
    return "";
}

}  // namespace

// The name is reduced by KeyOf, so "Foo.dll" and "foo" reach the same module.
void RegisterBuiltinModule(const std::string& name, const ModuleSymbols& symbols) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lk(r.mu);
    AddBuiltinLocked(r, KeyOf(name), symbols);
}

// Returns "" for built-ins, the main program and stale handles. It needs no r.mu, since builtin
// and host are set before a module enters the table and do not change afterwards.
std::string ModuleHostPath(win::HMODULE module) {
    Registry& r = Reg();
    auto m = r.table.get(win::HandleValue(module));
    return m && !m->builtin ? m->host : "";
}

}  // namespace plat

namespace win {

// Built-ins are matched by base name alone, so they win over a file of that name in whatever
// folder the path gives. The lock is released during the file search and taken again for the load.
HMODULE LoadLibraryA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    plat::Registry& r = plat::Reg();
    std::string key = plat::KeyOf(name);
    {
        std::lock_guard<std::mutex> lk(r.mu);
        auto it = r.builtinByKey.find(key);
        if (it != r.builtinByKey.end()) return plat::AsModule(it->second);
    }
    std::string host = plat::FindSharedObject(name);
    if (host.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(r.mu);
    // Lookup and dlopen share one lock, so two threads cannot both load the same file. Different
    // spellings that resolve to one host path share a handle, and each load needs its own
    // FreeLibrary.
    auto it = r.loadedByHost.find(host);
    if (it != r.loadedByHost.end()) {
        auto m = r.table.get(it->second);
        ++m->refs;
        return plat::AsModule(it->second);
    }
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded later.
    void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* why = dlerror();
        std::fprintf(stderr, "LoadLibraryA(%s): %s\n", name, why ? why : "cannot load");
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto m = std::make_shared<plat::Module>();
    m->key = key;
    m->dl = dl;
    m->host = host;
    m->refs = 1;
    uint32_t v = r.table.insert(m);
    if (!v) {
        dlclose(dl);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    r.loadedByHost[host] = v;
    return plat::AsModule(v);
}

// Adds no reference, so the result must not be passed to FreeLibrary unless LoadLibraryA was also
// called.
HMODULE GetModuleHandleA(LPCSTR name) {
    plat::Registry& r = plat::Reg();
    std::lock_guard<std::mutex> lk(r.mu);
    if (!name) {
        // The main program's entry is made on the first request and then reused, so its handle
        // stays the same.
        if (!r.mainHandle) {
            auto m = std::make_shared<plat::Module>();
            m->key = "";
            m->main = true;
            m->dl = dlopen(nullptr, RTLD_NOW);
            r.mainHandle = r.table.insert(m);
        }
        return plat::AsModule(r.mainHandle);
    }
    std::string key = plat::KeyOf(name);
    auto it = r.builtinByKey.find(key);
    if (it != r.builtinByKey.end()) return plat::AsModule(it->second);
    // Loaded files are indexed by host path, so a base name needs a scan. If two folders hold the
    // same name, the first in path order is returned.
    for (const auto& [host, v] : r.loadedByHost) {
        auto m = r.table.get(v);
        if (m && m->key == key) return plat::AsModule(v);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    auto m = plat::Reg().table.get(HandleValue(module));
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!name || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);  // ordinals are not supported
        return nullptr;
    }
    void* p = nullptr;
    if (m->builtin) {
        // RegisterBuiltinModule may add symbols at any time, so the map is read under the lock.
        std::lock_guard<std::mutex> lk(plat::Reg().mu);
        auto it = m->symbols.find(name);
        if (it != m->symbols.end()) p = it->second;
    } else if (m->dl) {
        p = dlsym(m->dl, name);
    }
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE module) {
    plat::Registry& r = plat::Reg();
    std::lock_guard<std::mutex> lk(r.mu);
    uint32_t v = HandleValue(module);
    auto m = r.table.get(v);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (m->builtin || m->main) return TRUE;
    // Every load but the last only lowers the count and leaves the library open.
    if (--m->refs > 0) return TRUE;
    // Both records go while the lock is held, so LoadLibraryA cannot hand out a module that is
    // about to close; its next call opens the file afresh. The local m keeps the Module alive
    // after its removal, so dl can still be read.
    r.loadedByHost.erase(m->host);
    r.table.remove(v);
    dlclose(m->dl);
    return TRUE;
}

}  // namespace win
