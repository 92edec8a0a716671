// The Microsoft C runtime names the program calls, over DOS paths and the layer's clock.
// Case-insensitive comparison folds single-byte ASCII letters only (never a GBK trail byte).
#pragma once

#include <cstdio>
#include <ctime>

#include "win/base.h"

namespace win {

struct _timeb {
    time_t time;
    uint16_t millitm;
    int16_t timezone;  // minutes west of UTC: -480 in China Standard Time
    int16_t dstflag;
};

constexpr int _MAX_PATH = 260;
constexpr int _MAX_DRIVE = 3;
constexpr int _MAX_DIR = 256;
constexpr int _MAX_FNAME = 256;
constexpr int _MAX_EXT = 256;
constexpr int CRT_RAND_MAX = 0x7FFF;

int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
inline int stricmp(const char* a, const char* b) { return _stricmp(a, b); }
inline int strnicmp(const char* a, const char* b, size_t n) { return _strnicmp(a, b, n); }
char* _strupr(char* s);
char* _strlwr(char* s);

// mode 0 exists, 2 writable, 4 readable, 6 both; 0 or -1 with errno.
int _access(const char* path, int mode);
int _mkdir(const char* path);
int _rmdir(const char* path);
int _unlink(const char* path);

void _ftime(_timeb* tb);

// Any of the outputs may be NULL; each is at least _MAX_DRIVE/_MAX_DIR/... bytes.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);

char* _itoa(int value, char* buf, int radix);
char* _ltoa(LONG value, char* buf, int radix);
char* _ultoa(ULONG value, char* buf, int radix);

// fopen over a DOS path. Without 'b' the stream is in text mode: CRLF reads as LF and LF is
// written as CRLF, as the Windows C runtime does. NULL with errno on failure.
FILE* dos_fopen(const char* path, const char* mode);
int dos_remove(const char* path);
int dos_rename(const char* from, const char* to);  // refuses an existing target

// The program's C runtime generator: s = s * 22695477 + 1, result (s >> 16) & 0x7FFF
// (0..32767). One state for the process, starting as if seeded with 1.
int crt_rand();
void crt_srand(unsigned seed);
time_t crt_time(time_t* out);  // from the layer's clock

}  // namespace win
