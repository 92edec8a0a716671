// PlaySoundA, sndPlaySoundA, Beep and MessageBeep over the audio seam.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kernel/dospath.h"
#include "plat/audio.h"
#include "win/errors.h"
#include "win/mmsystem.h"
#include "win/user.h"

using namespace win;

namespace {

constexpr size_t kMaxWavBytes = 64u << 20;

// Allocated once and never freed, so it can still be locked while other statics are being
// destroyed.
std::mutex& soundMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Folds only ASCII letters; other bytes must be equal. The final comparison is true only if both
// strings ended together, so "Beep" and "Beeps" differ.
bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// The system sounds by alias, as MessageBeep types.
bool systemAlias(const char* name, UINT* type) {
    static const struct {
        const char* alias;
        UINT type;
    } kAliases[] = {
        {"SystemDefault", MB_OK},           {".Default", MB_OK},
        {"SystemAsterisk", MB_ICONASTERISK}, {"SystemExclamation", MB_ICONEXCLAMATION},
        {"SystemHand", MB_ICONHAND},        {"SystemQuestion", MB_ICONQUESTION},
        {"SystemStart", MB_OK},             {"SystemExit", MB_OK},
    };
    for (auto& a : kAliases)
        if (equalsNoCase(name, a.alias)) {
            *type = a.type;
            return true;
        }
    // *type is left untouched when no alias fits.
    return false;
}

bool loadWavFile(const char* dosPath, plat::AudioClip* clip) {
    std::string host = plat::ResolveDosPath(dosPath, plat::Resolve::Existing);
    if (host.empty()) return false;
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before the append, so the buffer never grows past the limit; a file of exactly
        // 67108864 bytes still passes.
        if (bytes.size() + n > kMaxWavBytes) {
            std::fclose(f);
            return false;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    std::fclose(f);
    return plat::ParseWav(bytes.data(), bytes.size(), clip);
}

// A memory image carries its own length in the RIFF header.
bool loadWavMemory(const void* image, plat::AudioClip* clip) {
    // No length comes with the pointer, so the caller must supply at least 8 readable bytes, and
    // then as many as the header announces.
    const uint8_t* p = static_cast<const uint8_t*>(image);
    if (std::memcmp(p, "RIFF", 4) != 0) return false;
    uint32_t riff = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<uint32_t>(p[7]) << 24);
    if (riff > kMaxWavBytes) return false;
    // The RIFF size leaves out the tag and the size field itself, 8 bytes in all: a stored 36
    // means an image of 44 bytes.
    return plat::ParseWav(p, static_cast<size_t>(riff) + 8, clip);
}

}  // namespace

namespace win {

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
    plat::IAudioDevice& dev = plat::audioDevice();
    bool loop = (flags & SND_LOOP) != 0;
    bool async = (flags & SND_ASYNC) != 0 || loop;  // a looping sound never holds the caller
    {
        // The lock covers choosing, loading and starting the sound, so two callers cannot mix
        // these steps. It ends before the wait below, which lets another thread stop a sound that
        // is being waited for.
        std::lock_guard<std::mutex> lk(soundMutex());
        if (!sound || (flags & SND_PURGE)) {
            dev.stop();
            return TRUE;
        }
        // Tested before anything is loaded or stopped, so a busy device keeps its current sound.
        if ((flags & SND_NOSTOP) && dev.busy()) return FALSE;
        plat::AudioClip clip;
        bool ok = false;
        UINT sysType = 0;
        bool system = false;
        if (flags & SND_MEMORY) {
            ok = loadWavMemory(sound, &clip);
        } else if ((flags & SND_ALIAS_ID) == SND_ALIAS_ID || (flags & SND_RESOURCE) == SND_RESOURCE) {
            ok = false;  // resources and alias ids are not kept
        } else if (flags & SND_ALIAS) {
            ok = system = systemAlias(sound, &sysType);
        } else if (flags & SND_FILENAME) {
            ok = loadWavFile(sound, &clip);
        } else {
            // With no flag to say what the name is, an alias wins over a file of the same name.
            ok = system = systemAlias(sound, &sysType);
            if (!ok) ok = loadWavFile(sound, &clip);
        }
        if (!ok) {
            // With SND_NODEFAULT a failed load leaves the current sound playing. Otherwise the
            // default sound replaces it and the call still reports success.
            if (flags & SND_NODEFAULT) return FALSE;
            dev.stop();
            dev.systemSound(MB_OK);
            return TRUE;
        }
        if (system) {
            dev.stop();
            dev.systemSound(sysType);
            return TRUE;
        }
        // For a memory sound the pointer leads to image bytes, not to text that could serve as a
        // name.
        if (!(flags & SND_MEMORY)) clip.name = sound;
        clip.flags = flags;
        dev.play(clip, loop);
    }
    if (!async) dev.waitUntilDone();
    return TRUE;
}

BOOL sndPlaySoundA(LPCSTR sound, UINT flags) {
    // Flags that say what the name is, such as SND_ALIAS and SND_FILENAME, are masked out, so a
    // name is tried as an alias and then as a file.
    return PlaySoundA(sound, nullptr, flags & (SND_ASYNC | SND_NODEFAULT | SND_MEMORY | SND_LOOP | SND_NOSTOP));
}

BOOL Beep(DWORD freqHz, DWORD durationMs) {
    // Both limits are allowed: 37 sounds and 36 fails.
    if (freqHz < 37 || freqHz > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    plat::audioDevice().tone(freqHz, durationMs);
    return TRUE;
}

BOOL MessageBeep(UINT type) {
    plat::audioDevice().systemSound(type);
    return TRUE;
}

}  // namespace win
