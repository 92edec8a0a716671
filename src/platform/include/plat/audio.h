// The audio seam. PlaySoundA, Beep and MessageBeep decode what they play and hand it to the
// device in force. The SDL device mixes into the host's audio; the null device (headless and
// tests) records each call and "plays" for the sound's length on IClock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// One decoded sound.
struct AudioClip {
    std::string name;          // file name (GBK), alias or "" for memory images
    uint32_t flags = 0;        // the SND_* flags of the call
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    bool isFloat = false;      // 32-bit IEEE float samples rather than integers
    std::vector<uint8_t> pcm;  // interleaved little-endian samples
    uint32_t durationMs = 0;
};

class IAudioDevice {
public:
    virtual ~IAudioDevice() = default;
    // Starts clip, stopping whatever plays; loop repeats it until stop().
    virtual void play(const AudioClip& clip, bool loop) = 0;
    virtual void stop() = 0;
    // True while a clip plays.
    virtual bool busy() = 0;
    // Blocks until the current clip has ended (a looping clip is stopped first).
    virtual void waitUntilDone() = 0;
    // A tone of freq Hz for ms milliseconds; blocks for its length.
    virtual void tone(uint32_t freqHz, uint32_t ms) = 0;
    // A system sound (MessageBeep type); does not block.
    virtual void systemSound(uint32_t type) = 0;
};

IAudioDevice& audioDevice();
// nullptr restores the null device. The caller keeps ownership.
void setAudioDevice(IAudioDevice* d);

// What the null device was asked to do.
struct SoundCall {
    enum Kind { Play, Stop, Tone, System } kind = Play;
    std::string name;
    uint32_t flags = 0;
    uint32_t tick = 0;        // GetTickCount at the call
    uint32_t durationMs = 0;  // clip or tone length
    uint32_t value = 0;       // tone frequency, or MessageBeep type
    bool loop = false;
};

// The null device: records calls (the most recent 10,000) and is busy for each clip's length
// on IClock. Under a fake clock nothing blocks: the time passes only when a test moves it.
IAudioDevice& nullAudioDevice();
std::vector<SoundCall> nullAudioCalls();
void clearNullAudioCalls();

// Parses a RIFF/WAVE image (PCM, or IEEE float); false when it is not a playable WAV.
bool ParseWav(const uint8_t* data, size_t size, AudioClip* out);

}  // namespace plat
