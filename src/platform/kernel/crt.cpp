// C runtime names over DOS paths and the layer's clock.
#include "win/crt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "kernel/dospath.h"
#include "kernel/fileobj.h"
#include "kernel/text_gbk.h"
#include "plat/clock.h"
#include "win/fileapi.h"
#include "win/text.h"

namespace plat {

namespace {

// Several Windows errors share one errno value, and a code without its own case, 0 included,
// becomes EINVAL.
int ErrnoFromWin(win::DWORD e) {
    switch (e) {
    case win::ERROR_FILE_NOT_FOUND:
    case win::ERROR_PATH_NOT_FOUND:
    case win::ERROR_INVALID_NAME: return ENOENT;
    case win::ERROR_ALREADY_EXISTS:
    case win::ERROR_FILE_EXISTS: return EEXIST;
    case win::ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case win::ERROR_SHARING_VIOLATION:
    case win::ERROR_ACCESS_DENIED: return EACCES;
    case win::ERROR_DIRECTORY: return ENOTDIR;
    default: return EINVAL;
    }
}

int FailWith(win::DWORD e) {
    errno = ErrnoFromWin(e);
    return -1;
}

// ---- text-mode streams -------------------------------------------------------------------
struct TextCookie {
    // Owned by the cookie: TextClose closes it and deletes the cookie.
    int fd;
    bool pendingCR = false;  // a CR read at the end of the last chunk
};

// Turns CR LF into LF and keeps a lone CR. A CR at the end of a chunk waits in pendingCR until the
// next byte is known: the chunks "a\r" and "\nb" come out as "a" and "\nb".
ssize_t TextRead(void* c, char* buf, size_t size) {
    auto* t = static_cast<TextCookie*>(c);
    if (size == 0) return 0;
    size_t out = 0;
    char raw[4096];
    // A chunk holding only a CR produces no output yet. Returning 0 then would tell stdio that the
    // file has ended, so another chunk is read.
    while (out == 0) {
        size_t want = std::min(sizeof raw, size);
        ssize_t n;
        do {
            n = read(t->fd, raw, want);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return -1;
        if (n == 0) {
            if (t->pendingCR) {  // a lone CR at the very end
                t->pendingCR = false;
                buf[out++] = '\r';
            }
            return static_cast<ssize_t>(out);
        }
        size_t i = 0;
        if (t->pendingCR) {
            t->pendingCR = false;
            if (raw[0] == '\n') {
                buf[out++] = '\n';
                i = 1;
            } else {
                buf[out++] = '\r';
            }
        }
        for (; i < static_cast<size_t>(n) && out < size; ++i) {
            char ch = raw[i];
            if (ch == '\r') {
                if (i + 1 == static_cast<size_t>(n)) {
                    t->pendingCR = true;
                    continue;
                }
                if (raw[i + 1] == '\n') {
                    buf[out++] = '\n';
                    ++i;
                    continue;
                }
            }
            buf[out++] = ch;
        }
        // A held-back CR can take the place of a new byte: with size 4 and the chunk "abcd", the
        // output is CR, a, b, c, and the offset moves back by one so that d is read next time.
        if (i < static_cast<size_t>(n)) {
            // No room left: give back the bytes not consumed.
            lseek(t->fd, static_cast<off_t>(i) - n, SEEK_CUR);
        }
    }
    return static_cast<ssize_t>(out);
}

bool CrtWriteAll(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes CR LF for each LF, but returns the count of input bytes, as stdio expects: "a\nb" puts 4
// bytes in the file and returns 3. Failure is 0, because a cookie write function must not return a
// negative value.
ssize_t TextWrite(void* c, const char* buf, size_t size) {
    auto* t = static_cast<TextCookie*>(c);
    std::string out;
    out.reserve(size + size / 8);
    for (size_t i = 0; i < size; ++i) {
        if (buf[i] == '\n') out += '\r';
        out += buf[i];
    }
    if (!CrtWriteAll(t->fd, out.data(), out.size())) return 0;
    return static_cast<ssize_t>(size);
}

int TextSeek(void* c, off64_t* pos, int whence) {
    auto* t = static_cast<TextCookie*>(c);
    // The held-back CR belongs to the old position and must not appear at the new one.
    t->pendingCR = false;
    off_t r = lseek(t->fd, static_cast<off_t>(*pos), whence);
    if (r < 0) return -1;
    *pos = r;
    return 0;
}

int TextClose(void* c) {
    auto* t = static_cast<TextCookie*>(c);
    int r = close(t->fd);
    delete t;
    return r;
}

// Starts at 1, so crt_rand without a prior crt_srand gives the same sequence as crt_srand(1).
std::atomic<uint32_t> g_randState{1};

}  // namespace

}  // namespace plat

namespace win {

int _stricmp(const char* a, const char* b) { return gbk_stricmp(a, b); }
int _strnicmp(const char* a, const char* b, size_t n) { return gbk_strnicmp(a, b, n); }
char* _strupr(char* s) { return s ? CharUpperA(s) : s; }
char* _strlwr(char* s) { return s ? CharLowerA(s) : s; }

// Bit 2 of mode asks for write access and bit 4 for read access; 0 tests existence only. A path
// that cannot be resolved gets its errno from the Windows error, while access() sets its own.
int _access(const char* path, int mode) {
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(path, plat::Resolve::Existing, &err);
    if (host.empty()) return plat::FailWith(err);
    int m = F_OK;
    if (mode & 2) m |= W_OK;
    if (mode & 4) m |= R_OK;
    if (access(host.c_str(), m) != 0) return -1;
    return 0;
}

int _mkdir(const char* path) {
    if (CreateDirectoryA(path, nullptr)) return 0;
    return plat::FailWith(GetLastError());
}

int _rmdir(const char* path) {
    if (RemoveDirectoryA(path)) return 0;
    return plat::FailWith(GetLastError());
}

int _unlink(const char* path) {
    if (DeleteFileA(path)) return 0;
    return plat::FailWith(GetLastError());
}

int dos_remove(const char* path) { return _unlink(path); }

int dos_rename(const char* from, const char* to) {
    if (MoveFileA(from, to)) return 0;
    return plat::FailWith(GetLastError());
}

void _ftime(_timeb* tb) {
    if (!tb) return;
    int64_t us = plat::clock().utcMicros();
    int64_t sec = us / 1000000;
    int64_t rem = us % 1000000;
    // Division truncates toward zero, so times before 1970 are moved to the second below: -1
    // microsecond becomes second -1 with 999 milliseconds.
    if (rem < 0) {
        rem += 1000000;
        --sec;
    }
    time_t t = static_cast<time_t>(sec);
    struct tm lt;
    localtime_r(&t, &lt);
    tb->time = t;
    tb->millitm = static_cast<uint16_t>(rem / 1000);
    // Minutes west of UTC without daylight saving: an offset of +7200 seconds in summer time gives
    // -120 + 60 = -60.
    tb->timezone = static_cast<int16_t>(-lt.tm_gmtoff / 60 + (lt.tm_isdst > 0 ? 60 : 0));
    tb->dstflag = static_cast<int16_t>(lt.tm_isdst > 0 ? 1 : 0);
}

time_t crt_time(time_t* out) {
    int64_t us = plat::clock().utcMicros();
    // Rounds down for negative times as well: -1 gives -1000000 / 1000000 = -1, not 0.
    time_t t = static_cast<time_t>(us >= 0 ? us / 1000000 : (us - 999999) / 1000000);
    if (out) *out = t;
    return t;
}

// One generator state is shared by all threads. A failed exchange reloads s, so n is computed
// again and no step is lost. Results are 0 to 32767; from state 1 the next state is 22695478,
// whose upper half gives 346.
int crt_rand() {
    uint32_t s = plat::g_randState.load(std::memory_order_relaxed);
    uint32_t n;
    do {
        n = s * 22695477u + 1u;
    } while (!plat::g_randState.compare_exchange_weak(s, n, std::memory_order_relaxed));
    return static_cast<int>((n >> 16) & 0x7FFFu);
}

void crt_srand(unsigned seed) { plat::g_randState.store(seed, std::memory_order_relaxed); }

// Each output may be null; the others are emptied first, so missing parts come back as "".
// "C:\data\a.b.txt" splits into "C:", "\data\", "a.b" and ".txt". The buffers need 3, _MAX_DIR,
// _MAX_FNAME and _MAX_EXT bytes; longer parts are cut to fit.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    if (drive) *drive = 0;
    if (dir) *dir = 0;
    if (fname) *fname = 0;
    if (ext) *ext = 0;
    if (!path) return;
    const char* p = path;
    if (p[0] && p[1] == ':') {
        if (drive) {
            drive[0] = p[0];
            drive[1] = ':';
            drive[2] = 0;
        }
        p += 2;
    }
    // The last separator and the last dot after it, stepping over double-byte characters.
    const char* lastSep = nullptr;
    const char* lastDot = nullptr;
    for (const char* q = p; *q; q = CharNextA(q)) {
        if (*q == '\\' || *q == '/') {
            lastSep = q;
            // A dot before a separator belongs to a folder name: "a.b\c" has no extension.
            lastDot = nullptr;
        } else if (*q == '.') {
            lastDot = q;
        }
    }
    const char* name = lastSep ? lastSep + 1 : p;
    if (dir && lastSep) {
        size_t n = std::min(static_cast<size_t>(lastSep + 1 - p), static_cast<size_t>(_MAX_DIR - 1));
        std::memcpy(dir, p, n);
        dir[n] = 0;
    }
    const char* end = lastDot ? lastDot : name + std::strlen(name);
    if (fname) {
        size_t n = std::min(static_cast<size_t>(end - name), static_cast<size_t>(_MAX_FNAME - 1));
        std::memcpy(fname, name, n);
        fname[n] = 0;
    }
    if (ext && lastDot) {
        size_t n = std::min(std::strlen(lastDot), static_cast<size_t>(_MAX_EXT - 1));
        std::memcpy(ext, lastDot, n);
        ext[n] = 0;
    }
}

// Joins the parts, adding the colon, separator and dot where they are lacking: "C", "\data", "a"
// and "txt" give "C:\data\a.txt". The text is built in a string first, so a part may point into
// path itself. path needs room for _MAX_PATH bytes, and a longer result is cut.
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
    if (!path) return;
    std::string out;
    if (drive && *drive) {
        out += drive[0];
        out += ':';
    }
    if (dir && *dir) {
        out += dir;
        char last = out.back();
        bool trail = false;
        // A trailing '\\' that is the trail byte of a double-byte character is no separator.
        const char* q = dir;
        const char* prev = dir;
        while (*q) {
            prev = q;
            q = CharNextA(q);
        }
        // q - prev is the byte length of the last character, so 1 means that last is a character
        // of its own.
        trail = (q - prev == 1) && (last == '\\' || last == '/');
        if (!trail) out += '\\';
    }
    if (fname) out += fname;
    if (ext && *ext) {
        if (*ext != '.') out += '.';
        out += ext;
    }
    size_t n = std::min(out.size(), static_cast<size_t>(_MAX_PATH - 1));
    std::memcpy(path, out.data(), n);
    path[n] = 0;
}

namespace {

// Digits come out lowest first into tmp and are then copied in reverse; the do-while makes 0 give
// "0". The caller's buffer must fit the longest result, 33 bytes for 32 binary digits and the
// terminator. A radix outside 2 to 36 gives an empty string.
char* ToRadix(uint32_t v, bool neg, char* buf, int radix) {
    if (!buf) return buf;
    if (radix < 2 || radix > 36) {
        buf[0] = 0;
        return buf;
    }
    char tmp[40];
    int n = 0;
    do {
        unsigned d = v % static_cast<unsigned>(radix);
        tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= static_cast<unsigned>(radix);
    } while (v);
    int k = 0;
    if (neg) buf[k++] = '-';
    while (n) buf[k++] = tmp[--n];
    buf[k] = 0;
    return buf;
}

}  // namespace

char* _itoa(int value, char* buf, int radix) {
    // Only base 10 shows a sign; in other bases the bit pattern is printed, so -1 in base 16 is
    // "ffffffff".
    bool neg = radix == 10 && value < 0;
    // Negating as unsigned avoids signed overflow for the smallest int, which becomes 2147483648
    // and prints as "-2147483648".
    uint32_t v = neg ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return ToRadix(v, neg, buf, radix);
}

char* _ltoa(LONG value, char* buf, int radix) { return _itoa(value, buf, radix); }
char* _ultoa(ULONG value, char* buf, int radix) { return ToRadix(value, false, buf, radix); }

FILE* dos_fopen(const char* path, const char* mode) {
    if (!path || !mode || !*path) {
        errno = EINVAL;
        return nullptr;
    }
    char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') {
        errno = EINVAL;
        return nullptr;
    }
    // The flags may stand in either order, so "rb+" and "r+b" mean the same. Without 'b' the
    // stream goes through the TextCookie functions.
    bool plus = std::strchr(mode, '+') != nullptr;
    bool binary = std::strchr(mode, 'b') != nullptr;
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(path, kind == 'r' ? plat::Resolve::Existing : plat::Resolve::Create, &err);
    if (host.empty()) {
        errno = plat::ErrnoFromWin(err);
        return nullptr;
    }
    int flags = O_CLOEXEC;
    if (kind == 'r') flags |= plus ? O_RDWR : O_RDONLY;
    if (kind == 'w') flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    if (kind == 'a') flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    struct stat st;
    bool existed = stat(host.c_str(), &st) == 0;
    // Needed because open() succeeds on a folder for plain reading.
    if (existed && S_ISDIR(st.st_mode)) {
        errno = EACCES;
        return nullptr;
    }
    int fd = open(host.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    // A new name has appeared in the folder, so its cached index no longer fits.
    if (!existed) plat::InvalidateFolderIndex(plat::HostParent(host));
    std::string m;
    m += kind;
    if (plus) m += '+';
    if (binary) {
        FILE* f = fdopen(fd, m.c_str());
        if (!f) close(fd);
        return f;
    }
    auto* cookie = new plat::TextCookie{fd};
    cookie_io_functions_t io{plat::TextRead, plat::TextWrite, plat::TextSeek, plat::TextClose};
    // On success the stream owns the cookie, and fclose() releases it through TextClose. On
    // failure that function is not called, so both the descriptor and the cookie are released
    // here.
    FILE* f = fopencookie(cookie, m.c_str(), io);
    if (!f) {
        close(fd);
        delete cookie;
    }
    return f;
}

}  // namespace win
