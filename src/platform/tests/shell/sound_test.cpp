// WAV parsing and PlaySoundA/Beep/MessageBeep over the recording null device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/text_gbk.h"
#include "plat/audio.h"
#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_files.h"
#include "plat/test_sound.h"
#include "win/kernel.h"
#include "win/mmsystem.h"
#include "win/user.h"

using namespace win;
using plat::SoundCall;

namespace {

// Builds WAV images byte by byte and uses them on two levels: ParseWav is asked directly whether
// it accepts an image and how long it lasts, and PlaySoundA, Beep and MessageBeep are judged by
// the calls the recording device noted. The fixture puts a 500 ms file into a temporary install
// tree and silences the device before a test. Time moves when a test advances the fake clock,
// which decides whether a sound still counts as playing. The record is shared by all calls, so
// tests clear it before they count.
[[maybe_unused]] auto* const kSoundTestEnv = plat::test::installEnv();

void put32(std::string& s, uint32_t v) {
    // Lowest byte first, as RIFF wants it: 44100 is 0xAC44 and goes out as 44 AC 00 00.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

// A WAV image; dataBytes of silence, with the data chunk's declared size given separately
// so that a cut-short file can be built.
std::string wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes,
                uint32_t declaredData, bool extraChunk = false) {
    std::string fmt;
    put16(fmt, format);
    put16(fmt, channels);
    put32(fmt, rate);
    // Bytes per second, the figure that turns a data size into a length: 44100 * 2 * 16 / 8 =
    // 176400, so 176400 bytes of data last one second.
    put32(fmt, rate * channels * bits / 8);
    // Bytes per sample frame over all channels: 2 * 16 / 8 = 4 for 16-bit stereo.
    put16(fmt, static_cast<uint16_t>(channels * bits / 8));
    put16(fmt, bits);
    std::string body = "WAVE";
    body += "fmt ";
    put32(body, static_cast<uint32_t>(fmt.size()));
    body += fmt;
    if (extraChunk) {  // an odd-sized chunk with its pad byte before the data
        body += "LIST";
        // The declared size leaves out the pad byte. A reader has to step over 4 bytes, not 3, or
        // it misses the start of the data chunk.
        put32(body, 3);
        body += "abc";
        body.push_back(0);
    }
    body += "data";
    put32(body, declaredData);
    body.append(dataBytes, '\0');
    std::string out = "RIFF";
    // The RIFF size counts the bytes really present after this field, so in a cut-short image it
    // is the data chunk alone that claims too much.
    put32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

TEST(Wav, ParseTable) {
    struct Case {
        const char* name;
        std::string image;
        bool ok;
        uint32_t durationMs;
    };
    // Lengths are data bytes over bytes per second. The cut-short row declares 8000 bytes but
    // holds 400, and 400 / 8000 gives 50 ms, not 1000. The header-only row keeps 20 bytes: RIFF,
    // its size, WAVE, the fmt tag and the fmt size, with no format fields behind them.
    const Case cases[] = {
        {"16-bit stereo, one second", wav(1, 2, 44100, 16, 176400, 176400), true, 1000},
        {"8-bit mono, half a second", wav(1, 1, 8000, 8, 4000, 4000), true, 500},
        {"padded chunk before data", wav(1, 1, 8000, 8, 800, 800, true), true, 100},
        {"data cut short: what is there", wav(1, 1, 8000, 8, 400, 8000), true, 50},
        {"float 32-bit", wav(3, 1, 1000, 32, 4000, 4000), true, 1000},
        {"compressed format", wav(2, 1, 8000, 4, 100, 100), false, 0},
        {"no channels", wav(1, 0, 8000, 8, 100, 100), false, 0},
        {"not RIFF", std::string("RIFX") + wav(1, 1, 8000, 8, 10, 10).substr(4), false, 0},
        {"header only", wav(1, 1, 8000, 8, 0, 0).substr(0, 20), false, 0},
    };
    for (const auto& c : cases) {
        plat::AudioClip clip;
        bool ok = plat::ParseWav(reinterpret_cast<const uint8_t*>(c.image.data()), c.image.size(), &clip);
        EXPECT_EQ(ok, c.ok) << c.name;
        // The length is compared for accepted images alone; nothing is expected of the clip after
        // a refusal.
        if (ok) {
            EXPECT_EQ(clip.durationMs, c.durationMs) << c.name;
        }
    }
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        // Host names are UTF-8; the program's names are GBK.
        tree.writeFile(plat::GbkToUtf8("bin/成交.wav"), wav(1, 1, 8000, 8, 4000, 4000));  // 500 ms
        // Stops what an earlier test may have left playing. Clearing comes second so that a stop
        // recorded here is not counted by the test.
        PlaySoundA(nullptr, nullptr, 0);
        plat::test::clearSounds();
    }
    // Being a member, the tree exists before SetUp writes into it and lasts until the test is
    // over.
    plat::test::TempInstallTree tree;
};

TEST_F(Sound, PlaysFilesForTheirLengthOnTheClock) {
    // A relative DOS path from the program folder, written in another case.
    EXPECT_TRUE(PlaySoundA(".\\成交.WAV", nullptr, SND_FILENAME | SND_ASYNC));
    auto calls = plat::test::sounds();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, SoundCall::Play);
    EXPECT_EQ(calls[0].name, ".\\成交.WAV");
    EXPECT_EQ(calls[0].durationMs, 500u);
    EXPECT_EQ(calls[0].flags, SND_FILENAME | SND_ASYNC);
    // While it plays, SND_NOSTOP refuses; once its time has passed it plays again.
    EXPECT_FALSE(PlaySoundA(".\\成交.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP));
    // Exactly the length of the file: at 0 ms the sound is still playing and SND_NOSTOP refuses,
    // at 500 ms it is over.
    plat::test::advanceClock(500);
    EXPECT_TRUE(PlaySoundA(".\\成交.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP));
    // SND_SYNC does not hold the caller under the fake clock.
    DWORD before = GetTickCount();
    EXPECT_TRUE(PlaySoundA(".\\成交.wav", nullptr, SND_FILENAME | SND_SYNC));
    EXPECT_EQ(GetTickCount(), before);
    // The first play, the one after the clock moved and the synchronous one. The refused call left
    // no record.
    EXPECT_EQ(plat::test::sounds().size(), 3u);
}

TEST_F(Sound, MissingSoundsDefaultsStopAndLoops) {
    struct Case {
        const char* name;
        const char* sound;
        DWORD flags;
        BOOL result;
        // What the device should have been asked for, in order; empty means that nothing reached
        // it.
        std::vector<SoundCall::Kind> kinds;
    };
    const Case cases[] = {
        {"missing file plays the default sound", "none.wav", SND_FILENAME | SND_ASYNC, TRUE, {SoundCall::System}},
        {"missing file without default", "none.wav", SND_FILENAME | SND_ASYNC | SND_NODEFAULT, FALSE, {}},
        {"system alias", "SystemAsterisk", SND_ALIAS | SND_ASYNC, TRUE, {SoundCall::System}},
        {"name tried as alias then file", "成交.wav", SND_ASYNC, TRUE, {SoundCall::Play}},
        {"resources are not kept", "SOUND1", SND_RESOURCE | SND_NODEFAULT, FALSE, {}},
    };
    for (const auto& c : cases) {
        plat::test::clearSounds();
        EXPECT_EQ(PlaySoundA(c.sound, nullptr, c.flags), c.result) << c.name;
        std::vector<SoundCall::Kind> kinds;
        for (auto& s : plat::test::sounds()) kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        // Silences the device between rows, so that a sound from one row cannot affect the next.
        // The stop goes into the record, which the next row clears first.
        PlaySoundA(nullptr, nullptr, 0);
    }
    // A looping sound plays until PlaySound(NULL) and never holds the caller.
    plat::test::clearSounds();
    EXPECT_TRUE(PlaySoundA("成交.wav", nullptr, SND_FILENAME | SND_LOOP));
    // Ten times the length of the file, so a sound played once would have ended long before.
    plat::test::advanceClock(5000);
    EXPECT_TRUE(plat::audioDevice().busy());
    EXPECT_TRUE(PlaySoundA(nullptr, nullptr, 0));
    EXPECT_FALSE(plat::audioDevice().busy());
    auto calls = plat::test::sounds();
    // The repeats add no records: one play with the loop flag, then one stop.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].loop);
    EXPECT_EQ(calls[1].kind, SoundCall::Stop);

    // A WAV image in memory.
    std::string image = wav(1, 1, 8000, 8, 800, 800);
    plat::test::clearSounds();
    // With SND_MEMORY the first argument is the WAV image itself, not a name. 800 bytes at 8000
    // per second make the 100 ms expected below.
    EXPECT_TRUE(PlaySoundA(image.data(), nullptr, SND_MEMORY | SND_ASYNC));
    ASSERT_EQ(plat::test::sounds().size(), 1u);
    EXPECT_EQ(plat::test::sounds()[0].durationMs, 100u);
}

TEST_F(Sound, BeepAndMessageBeep) {
    EXPECT_TRUE(Beep(750, 300));
    // 20 Hz lies below the 37 Hz that Beep accepts at the least. The refused call is not recorded,
    // which is why two records are expected below.
    EXPECT_FALSE(Beep(20, 300));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
    auto calls = plat::test::sounds();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, SoundCall::Tone);
    // The value holds the frequency for a tone and the MB_ICON type for a system sound.
    EXPECT_EQ(calls[0].value, 750u);
    EXPECT_EQ(calls[0].durationMs, 300u);
    EXPECT_EQ(calls[1].kind, SoundCall::System);
    EXPECT_EQ(calls[1].value, MB_ICONEXCLAMATION);
}

}  // namespace
