// Read-only (and read-write) file mappings over mmap. A view keeps its pages after the
// mapping handle and the file handle are closed, as on Windows.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "kernel/fileobj.h"
#include "kernel/hostfs.h"
#include "kernel/kobject.h"
#include "win/fileapi.h"

namespace plat {

namespace {

// Owns a descriptor of its own and one count in Mapped(). The destructor gives both back once the
// handle is gone and no call still holds the object.
class MappingObject : public KernelObject {
public:
    ~MappingObject() override {
        if (fd >= 0) close(fd);
        if (registered) MappedFileRemove(key);
    }
    KernelKind kind() const override { return KernelKind::Mapping; }
    int fd = -1;
    uint64_t size = 0;
    win::DWORD protect = 0;
    ShareKey key;
    // Set together with the MappedFileAdd call, so the destructor only returns a count that was
    // taken.
    bool registered = false;
};

// Holds what UnmapViewOfFile needs, since the mapping object may be gone by then.
struct View {
    size_t len;
    ShareKey key;
};

// Guards Views(). Like the other statics here it is never deleted, so it stays usable while static
// objects are destroyed.
std::mutex& ViewMu() {
    static auto* m = new std::mutex();
    return *m;
}
// Keyed by the exact start address that mmap returned.
std::map<uintptr_t, View>& Views() {
    static auto* v = new std::map<uintptr_t, View>();
    return *v;
}

// ShareKey has only equality, and std::map needs an ordering: device first, then inode.
struct KeyLess {
    bool operator()(const ShareKey& a, const ShareKey& b) const {
        return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
    }
};
std::mutex& MappedMu() {
    static auto* m = new std::mutex();
    return *m;
}
// Number of mapping objects plus views per file, guarded by MappedMu(). An entry exists only while
// its count is above zero, because IsUserMapped tests for presence alone.
std::map<ShareKey, int, KeyLess>& Mapped() {
    static auto* m = new std::map<ShareKey, int, KeyLess>();
    return *m;
}

}  // namespace

void MappedFileAdd(const ShareKey& key) {
    std::lock_guard<std::mutex> lk(MappedMu());
    ++Mapped()[key];
}

void MappedFileRemove(const ShareKey& key) {
    std::lock_guard<std::mutex> lk(MappedMu());
    auto it = Mapped().find(key);
    if (it != Mapped().end() && --it->second <= 0) Mapped().erase(it);
}

bool IsUserMapped(const ShareKey& key) {
    std::lock_guard<std::mutex> lk(MappedMu());
    return Mapped().count(key) != 0;
}

}  // namespace plat

namespace win {

// Checks the protection against the access the file was opened with, settles the size, then
// registers a mapping object. Nothing is mapped into memory until MapViewOfFile.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maxSizeHigh,
                          DWORD maxSizeLow, LPCSTR) {
    auto f = plat::GetFile(file);
    if (!f) {
        // Mappings backed by the paging file are not needed by the program.
        SetLastError(file == INVALID_HANDLE_VALUE ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Only the low byte holds the page protection; flags above it, such as SEC_COMMIT, are
    // ignored.
    DWORD prot = protect & 0xFF;
    if (prot != PAGE_READONLY && prot != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool canRead = (f->access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    bool canWrite = (f->access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
    if (!canRead || (prot == PAGE_READWRITE && !canWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return nullptr;
    }
    // A maximum of zero means the file's current size, so an empty file without an explicit
    // maximum fails with ERROR_FILE_INVALID. High 1 and low 0 ask for 4 GiB.
    uint64_t want = (static_cast<uint64_t>(maxSizeHigh) << 32) | maxSizeLow;
    uint64_t have = static_cast<uint64_t>(st.st_size);
    if (want == 0) want = have;
    if (want == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    if (want > have) {
        if (prot != PAGE_READWRITE) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // a read-only mapping cannot grow the file
            return nullptr;
        }
        // Touching pages wholly past the end of a file raises SIGBUS, so the file is extended
        // first: a 4096-byte file mapped with a maximum of 10000 becomes 10000 bytes long.
        if (ftruncate(f->fd, static_cast<off_t>(want)) != 0) {
            SetLastError(plat::ErrnoToWin(errno));
            return nullptr;
        }
    }
    auto m = std::make_shared<plat::MappingObject>();
    // The duplicate lets later views be made after the file handle is closed.
    m->fd = dup(f->fd);
    if (m->fd < 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return nullptr;
    }
    m->size = want;
    m->protect = prot;
    m->key = f->key;
    m->registered = true;
    plat::MappedFileAdd(m->key);
    // If the table is full, m is the last owner and its destructor closes the duplicate and
    // returns the count.
    HANDLE h = plat::NewKernelHandle(m);
    if (!h) SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    else SetLastError(ERROR_SUCCESS);
    return h;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto m = plat::GetKernelObject<plat::MappingObject>(mapping, plat::KernelKind::Mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    if (write && m->protect != PAGE_READWRITE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint64_t off = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    // Windows places views at 64 KiB steps, so offset 65536 is accepted and 4096 is refused, even
    // where mmap would take it.
    if (off % 65536 != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // The first test keeps the subtraction from wrapping, and comparing with the remainder avoids
    // overflow in off + bytes. With size 100000 and offset 65536, at most 34464 bytes may be asked
    // for.
    if (off > m->size || (bytes && bytes > m->size - off)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    size_t len = bytes ? bytes : static_cast<size_t>(m->size - off);
    // Reached when the offset equals the mapping size and bytes is 0; mmap rejects an empty
    // length.
    if (len == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* p = mmap(nullptr, len, write ? (PROT_READ | PROT_WRITE) : PROT_READ, MAP_SHARED, m->fd,
                   static_cast<off_t>(off));
    if (p == MAP_FAILED) {
        SetLastError(plat::ErrnoToWin(errno));
        return nullptr;
    }
    plat::MappedFileAdd(m->key);  // a view keeps the file mapped after the mapping closes
    std::lock_guard<std::mutex> lk(plat::ViewMu());
    plat::Views()[reinterpret_cast<uintptr_t>(p)] = plat::View{len, m->key};
    return p;
}

// Takes only the address MapViewOfFile returned; an address inside a view is not found.
BOOL UnmapViewOfFile(LPCVOID base) {
    plat::View view;
    {
        std::lock_guard<std::mutex> lk(plat::ViewMu());
        auto it = plat::Views().find(reinterpret_cast<uintptr_t>(base));
        if (it == plat::Views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = it->second;
        // The entry must go before munmap. Once the range is free, another thread's mmap may get
        // the same address and record its own view there.
        plat::Views().erase(it);
    }
    munmap(const_cast<void*>(base), view.len);
    plat::MappedFileRemove(view.key);
    return TRUE;
}

}  // namespace win
