// Test-only exports of the simulator's trader library (never bound by the terminal): buffer and
// call statistics, and a poster that replaces PostMessageA.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_TRADER_KINDS 64

typedef struct SimTraderStats {
  uint64_t issued;          /* lParam buffers handed out */
  uint64_t freed;           /* given back once through TraderDllFree */
  uint64_t live;            /* handed out and not given back (a leak at the end of a test) */
  uint64_t doubleFrees;     /* a buffer given back again */
  uint64_t unknownFrees;    /* a pointer that was never handed out */
  uint64_t tempFilesWritten;
  uint64_t tempFilesLeft;   /* reply files still present at the last TradeFinalize */
  uint64_t posted;          /* messages posted */
  uint64_t postFailures;    /* the poster refused a message */
  uint64_t issuedByKind[SIM_TRADER_KINDS];
  uint64_t postedByKind[SIM_TRADER_KINDS];
  uint64_t calls[40];       /* entry-point calls by slot */
} SimTraderStats;

/* Posts one reply; returns non-zero on success (the PostMessageA contract). */
typedef int (*SimTraderPoster)(void* ctx, void* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

typedef void (*SimTraderGetStatsFn)(SimTraderStats* out);
typedef void (*SimTraderResetStatsFn)(void);
typedef void (*SimTraderSetPosterFn)(SimTraderPoster poster, void* ctx); /* NULL: PostMessageA again */

#ifdef __cplusplus
}
#endif
