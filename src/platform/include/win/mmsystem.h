// Sound: PlaySoundA, Beep and MessageBeep.
#pragma once

#include "win/base.h"

namespace win {

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_MEMORY = 0x0004;
constexpr DWORD SND_LOOP = 0x0008;
constexpr DWORD SND_NOSTOP = 0x0010;
constexpr DWORD SND_PURGE = 0x0040;
constexpr DWORD SND_APPLICATION = 0x0080;
constexpr DWORD SND_NOWAIT = 0x00002000;
constexpr DWORD SND_ALIAS = 0x00010000;
constexpr DWORD SND_FILENAME = 0x00020000;
constexpr DWORD SND_RESOURCE = 0x00040004;
constexpr DWORD SND_ALIAS_ID = 0x00110000;

// MessageBeep types (the MB_ICON* values, plus the simple beep).
constexpr UINT MB_SIMPLEBEEP = 0xFFFFFFFFu;

// sound NULL stops what plays. A name without SND_FILENAME/SND_ALIAS is tried as an alias,
// then as a file. A sound that cannot be played falls back to the default sound unless
// SND_NODEFAULT is given; FALSE when nothing played.
BOOL PlaySoundA(LPCSTR sound, HMODULE mod, DWORD flags);
inline BOOL PlaySound(LPCSTR sound, HMODULE mod, DWORD flags) { return PlaySoundA(sound, mod, flags); }
BOOL sndPlaySoundA(LPCSTR sound, UINT flags);
// Blocks for its duration; frequencies outside 37..32767 Hz fail with ERROR_INVALID_PARAMETER.
BOOL Beep(DWORD freqHz, DWORD durationMs);
BOOL MessageBeep(UINT type);

}  // namespace win
