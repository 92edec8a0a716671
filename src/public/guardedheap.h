// The guarded heap: zero-filled blocks with the guard word "$$$$" right before and right after
// the caller's area. The per-contract arrays and the own containers take their memory here.
// Single-threaded by contract: an owner that shares a block across threads guards it itself.
#pragma once

#include <cstddef>

// The caller's area of a new zero-filled block of n bytes, or null when the heap refuses (also
// for a negative n). The area is aligned for any record type.
void* GuardedAlloc(int n);
void* GuardedAllocBytes(size_t n);
// Releases the whole block of an area from GuardedAlloc (never null), whatever the guards hold.
void GuardedFree(void* p);
// The caller's area size of a block.
int GuardedSize(const void* p);
// True when both guard words of the block are intact (for inspection and tests).
bool GuardedIntact(const void* p);

// Test seam: requests above maxBytes are refused as if the heap were exhausted; 0 lifts the limit.
void SetGuardedAllocLimit(size_t maxBytes);
