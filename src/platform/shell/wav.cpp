// RIFF/WAVE parsing: only what the header says and the file really holds is used.
#include <cstring>

#include "plat/audio.h"

namespace plat {

namespace {

// Built byte by byte, so neither alignment nor host byte order matters. The top byte is widened
// first, as shifting it as an int could overflow.
uint32_t rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool ParseWav(const uint8_t* data, size_t size, AudioClip* out) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    size_t end = size;
    uint32_t riffSize = rd32(data + 4);
    // The smaller of buffer and header size wins. The 64-bit sum keeps a size near 4 GB from
    // wrapping.
    if (static_cast<uint64_t>(riffSize) + 8 < end) end = static_cast<size_t>(riffSize) + 8;
    bool haveFmt = false;
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* pcm = nullptr;
    size_t pcmSize = 0;
    size_t pos = 12;
    while (pos + 8 <= end) {
        const uint8_t* ck = data + pos;
        uint32_t len = rd32(ck + 4);
        size_t avail = end - (pos + 8);
        size_t body = len > avail ? avail : len;  // a chunk cut short keeps what is there
        if (std::memcmp(ck, "fmt ", 4) == 0) {
            // The fields below reach up to byte 16 of the body.
            if (body < 16) return false;
            format = rd16(ck + 8);
            channels = rd16(ck + 10);
            rate = rd32(ck + 12);
            bits = rd16(ck + 22);
            // The sub-format sits at body bytes 24 and 25, hence the 26.
            if (format == 0xFFFE && body >= 26) format = rd16(ck + 32);  // extensible: sub-format
            haveFmt = true;
        } else if (std::memcmp(ck, "data", 4) == 0) {
            pcm = ck + 8;
            pcmSize = body;
        }
        // Chunks are padded to even length: a len of 5 advances 14 bytes. A cut chunk moves pos
        // past end and stops the loop.
        pos += 8 + static_cast<size_t>(len) + (len & 1);
        if (pcm && haveFmt) break;
    }
    if (!haveFmt || !pcm) return false;
    if ((format != 1 && format != 3) || channels == 0 || channels > 8 || rate < 1000 || rate > 384000) return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (format == 3 && bits != 32) return false;
    uint32_t frameBytes = channels * (bits / 8u);
    // Drops a partial last frame: 16-bit stereo has 4-byte frames, so 4003 bytes become 4000.
    pcmSize -= pcmSize % frameBytes;
    out->sampleRate = rate;
    out->channels = channels;
    out->bitsPerSample = bits;
    out->isFloat = format == 3;
    out->pcm.assign(pcm, pcm + pcmSize);
    uint64_t frames = pcmSize / frameBytes;
    // Rounds up, so a single frame at 44100 Hz lasts 1 ms, not 0.
    out->durationMs = static_cast<uint32_t>((frames * 1000 + rate - 1) / rate);
    return true;
}

}  // namespace plat
