// PlaySound, Beep and MessageBeep through SDL audio: every clip is converted once to the
// device's 44.1 kHz stereo 16-bit frames and the device callback copies them out.
#include <SDL.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "backend/sdl2.h"
#include "win/user.h"

namespace plat::sdl2 {

namespace {

constexpr int kChannels = 2;

std::vector<int16_t> sine(uint32_t freqHz, uint32_t ms) {
    size_t frames = static_cast<size_t>(ms) * Sdl2Audio::kRate / 1000;
    std::vector<int16_t> out(frames * kChannels);
    const double step = 2.0 * 3.14159265358979323846 * freqHz / Sdl2Audio::kRate;
    for (size_t i = 0; i < frames; ++i) {
        // 5 ms ramps at both ends keep the tone from clicking.
        double ramp = 1.0;
        size_t edge = Sdl2Audio::kRate / 200;
        if (i < edge) ramp = static_cast<double>(i) / edge;
        if (frames - i < edge) ramp = static_cast<double>(frames - i) / edge;
        auto v = static_cast<int16_t>(std::sin(step * static_cast<double>(i)) * 9000.0 * ramp);
        out[i * 2] = v;
        out[i * 2 + 1] = v;
    }
    return out;
}

}  // namespace

std::unique_ptr<Sdl2Audio> Sdl2Audio::create(std::string* why) {
    // The audio subsystem starts SDL's events, whose SIGINT and SIGTERM handlers would turn
    // the signals into quit events nobody reads: the program handles them itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (why) *why = std::string("SDL audio: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<Sdl2Audio> a(new Sdl2Audio);
    SDL_AudioSpec want, have;
    std::memset(&want, 0, sizeof want);
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = 1024;
    want.callback = &Sdl2Audio::callback;
    want.userdata = a.get();
    a->dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (a->dev_ == 0) {
        if (why) *why = std::string("SDL_OpenAudioDevice: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(a->dev_, 0);
    return a;
}

Sdl2Audio::~Sdl2Audio() {
    if (dev_) {
        SDL_CloseAudioDevice(dev_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

// Converted here rather than by SDL_AudioStream, whose resampler in SDL 2.26 drops the end
// of a short clip at flush. Channels beyond the first two are left out; a mono clip feeds
// both sides. Resampling is linear, which is plenty for alert sounds.
std::vector<int16_t> Sdl2Audio::convert(const AudioClip& clip) {
    const unsigned bits = clip.bitsPerSample;
    if (clip.pcm.empty() || clip.channels == 0 || clip.sampleRate == 0) return {};
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return {};
    if (clip.isFloat && bits != 32) return {};
    const size_t bytes = bits / 8;
    const size_t frameBytes = bytes * clip.channels;
    const size_t frames = clip.pcm.size() / frameBytes;
    if (frames == 0) return {};
    const uint8_t* p = clip.pcm.data();
    auto sampleAt = [&](size_t frame, unsigned ch) -> float {
        const uint8_t* q = p + frame * frameBytes + ch * bytes;
        switch (bits) {
            case 8: return (static_cast<float>(q[0]) - 128.0f) / 128.0f;
            case 16: return static_cast<float>(static_cast<int16_t>(q[0] | (q[1] << 8))) / 32768.0f;
            case 24: {
                int32_t v = static_cast<int32_t>((static_cast<uint32_t>(q[0]) << 8) | (static_cast<uint32_t>(q[1]) << 16) |
                                                 (static_cast<uint32_t>(q[2]) << 24));
                return static_cast<float>(v) / 2147483648.0f;
            }
            default: {
                uint32_t u = q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<uint32_t>(q[3]) << 24);
                if (clip.isFloat) {
                    float f;
                    std::memcpy(&f, &u, sizeof f);
                    return f == f ? f : 0.0f;  // NaN is silence
                }
                return static_cast<float>(static_cast<int32_t>(u)) / 2147483648.0f;
            }
        }
    };
    const unsigned right = clip.channels > 1 ? 1 : 0;
    const uint64_t outFrames = (static_cast<uint64_t>(frames) * kRate + clip.sampleRate - 1) / clip.sampleRate;
    std::vector<int16_t> out(static_cast<size_t>(outFrames) * kChannels);
    for (uint64_t i = 0; i < outFrames; ++i) {
        uint64_t num = i * clip.sampleRate;  // source position i * rate / 44100 as whole + fraction
        size_t a = static_cast<size_t>(num / kRate);
        float frac = static_cast<float>(num % kRate) / kRate;
        size_t b = a + 1 < frames ? a + 1 : a;
        if (a >= frames) a = b = frames - 1;
        for (unsigned side = 0; side < 2; ++side) {
            unsigned ch = side ? right : 0;
            float v = sampleAt(a, ch) * (1.0f - frac) + sampleAt(b, ch) * frac;
            if (v > 1.0f) v = 1.0f;
            if (v < -1.0f) v = -1.0f;
            out[static_cast<size_t>(i) * 2 + side] = static_cast<int16_t>(v * 32767.0f);
        }
    }
    return out;
}

void Sdl2Audio::callback(void* self, uint8_t* stream, int len) {
    auto* a = static_cast<Sdl2Audio*>(self);
    auto* outp = reinterpret_cast<int16_t*>(stream);
    size_t want = static_cast<size_t>(len) / sizeof(int16_t);
    size_t done = 0;
    uint64_t frames = 0;
    while (done < want && a->cur_ && !a->cur_->empty()) {
        const auto& pcm = *a->cur_;
        if (a->pos_ >= pcm.size()) {
            if (!a->loop_) break;
            a->pos_ = 0;
        }
        size_t n = std::min(want - done, pcm.size() - a->pos_);
        std::memcpy(outp + done, pcm.data() + a->pos_, n * sizeof(int16_t));
        a->pos_ += n;
        done += n;
        frames += n / kChannels;
    }
    if (done < want) std::memset(outp + done, 0, (want - done) * sizeof(int16_t));
    if (frames) a->played_.fetch_add(frames);
}

void Sdl2Audio::start(std::shared_ptr<const std::vector<int16_t>> pcm, bool loop) {
    SDL_LockAudioDevice(dev_);
    cur_ = std::move(pcm);
    pos_ = 0;
    loop_ = loop;
    SDL_UnlockAudioDevice(dev_);
}

void Sdl2Audio::play(const AudioClip& clip, bool loop) {
    auto pcm = std::make_shared<std::vector<int16_t>>(convert(clip));
    // A clip SDL cannot convert still takes its time, in silence.
    if (pcm->empty() && clip.durationMs)
        pcm->assign(static_cast<size_t>(clip.durationMs) * kRate / 1000 * kChannels, 0);
    start(std::move(pcm), loop);
}

void Sdl2Audio::stop() { start(nullptr, false); }

bool Sdl2Audio::busy() {
    SDL_LockAudioDevice(dev_);
    bool b = cur_ && !cur_->empty() && (loop_ || pos_ < cur_->size());
    SDL_UnlockAudioDevice(dev_);
    return b;
}

// Bounded by the sound's own length plus a margin, so a device that stopped taking data
// cannot hold the caller for ever.
void Sdl2Audio::waitWhileBusy(uint32_t limitMs) {
    uint32_t start = SDL_GetTicks();
    while (busy() && SDL_GetTicks() - start < limitMs) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Sdl2Audio::waitUntilDone() {
    size_t left = 0;
    SDL_LockAudioDevice(dev_);
    if (loop_) {
        cur_.reset();
        loop_ = false;
    }
    if (cur_ && pos_ < cur_->size()) left = cur_->size() - pos_;
    SDL_UnlockAudioDevice(dev_);
    if (!left) return;
    waitWhileBusy(static_cast<uint32_t>(left / kChannels * 1000 / kRate) + 1000);
}

void Sdl2Audio::tone(uint32_t freqHz, uint32_t ms) {
    start(std::make_shared<std::vector<int16_t>>(sine(freqHz, ms)), false);
    waitWhileBusy(ms + 1000);
}

void Sdl2Audio::systemSound(uint32_t type) {
    uint32_t freq = 750, ms = 120;
    switch (type) {
        case win::MB_ICONHAND: freq = 440; ms = 200; break;
        case win::MB_ICONQUESTION: freq = 660; break;
        case win::MB_ICONEXCLAMATION: freq = 880; ms = 150; break;
        case win::MB_ICONASTERISK: freq = 1000; break;
        default: break;
    }
    start(std::make_shared<std::vector<int16_t>>(sine(freq, ms)), false);
}

}  // namespace plat::sdl2
