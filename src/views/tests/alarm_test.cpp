// The alarm engine: the check of a quote against the armed items, the posts, re-arming at the
// day change, ALARM.SET in both formats with records that do not resolve kept in place, and the
// sound thread on the fake clock.
#include "views/alarm.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_clock.h"
#include "plat/test_msgbox.h"
#include "plat/test_sound.h"
#include "public/guardedheap.h"
#include "support/viewfix.h"
#include "win/user.h"

namespace {

using viewfix::Stk;

// Builds an armed item for one contract. Limits go by position (upper price, lower price, hands,
// volume, fifth); entries past the fifth are ignored and those left out keep what New() set. A
// sound path too long for the field is cut but still terminated.
AlarmData Item(const STKPTR& s, std::vector<float> limits, const char* sound = "") {
    AlarmData d = AlarmData::New();
    d.contract = StkRaw::From(s);
    for (size_t i = 0; i < limits.size() && i < 5; ++i) d.limits[i] = limits[i];
    std::snprintf(d.soundPath, sizeof d.soundPath, "%s", sound);
    return d;
}

// Fills the place of a limit that is not set, so a later one can be given: {U, 10.0f} has only a
// lower price limit.
const float U = AlarmData::Unset();

// Empties the thread's message queue without waiting and gives the message numbers in order, so a
// second call reports only what was posted since the first.
std::vector<win::UINT> TakePosts() {
    std::vector<win::UINT> out;
    win::MSG msg;
    while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) out.push_back(msg.message);
    return out;
}

// A PCM wave of ms milliseconds (8 kHz, 8 bits, mono).
std::string Wave(int ms) {
    // 8000 one-byte samples a second make 8 bytes per millisecond: 100 ms gives 800 bytes.
    const uint32_t data = static_cast<uint32_t>(ms * 8);
    std::string w = "RIFF";
    // Both helpers append the bytes as they lie in memory, which is the order RIFF needs only on a
    // little-endian machine.
    auto u32 = [&](uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining headers plus the data,
    // 836 for a 100 ms wave.
    u32(36 + data);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    w += "data";
    u32(data);
    // Eight-bit PCM is unsigned, so 0x80 is the middle level: silence.
    w.append(data, '\x80');
    return w;
}

class AlarmTest : public ::testing::Test {
protected:
    // Messages left over from an earlier test would otherwise be counted by the exact comparisons
    // of TakePosts().
    void SetUp() override { TakePosts(); }
    void TearDown() override { TakePosts(); }
    std::string FileBytes() { return world.tree.readFile("user/ALARM.SET"); }
    void WriteFile(const std::string& b) { world.tree.writeFile("user/ALARM.SET", b); }
    // Builds a file record as raw bytes: short name at 0, code at 9, five floats from 32, sound
    // path from 52. A size of 52 gives the ZQAS03 record, which ends before the path; 312 gives
    // the ZQAS04 one.
    static std::string Record(const char* shortName, const char* code, std::vector<float> limits, const char* sound,
                              size_t size) {
        // The zero fill terminates the strings copied below, as long as each is shorter than its
        // field: at most 8 bytes for the short name.
        std::string r(312, '\0');
        std::memcpy(&r[0], shortName, std::strlen(shortName));
        std::memcpy(&r[9], code, std::strlen(code));
        for (size_t i = 0; i < 5; ++i) {
            float f = i < limits.size() ? limits[i] : U;
            // The fifth limit takes bytes 48 to 51, right up to the sound path.
            std::memcpy(&r[32 + 4 * i], &f, 4);
        }
        std::memcpy(&r[52], sound, std::strlen(sound));
        r.resize(size);
        return r;
    }
    // Six magic bytes and four option bytes make 10, so 312-byte records start at 10, 322 and so
    // on. In the options, 1 turns the sound on and 2 the pop-up.
    static std::string Header(const char* magic, int32_t options) {
        std::string h(magic, 6);
        h.append(reinterpret_cast<const char*>(&options), 4);
        return h;
    }
    // Outlives the engines local to a test body, whose destructors still write ALARM.SET into its
    // tree.
    viewfix::World world;
};

TEST_F(AlarmTest, CheckQuoteTable) {
    struct Case {
        const char* name;
        std::vector<float> limits;
        int32_t last;
        float hands;
        double volume;
        uint32_t oi;
        double amount;
        uint16_t divisor;
        uint32_t scale;
        uint8_t typeCode;
        uint32_t flags;
    };
    // A last price of 1000 at scale 100 is 10.00, and reaching a limit exactly triggers it. A last
    // price of 0 or the no-value marker stops the whole check, volume included, while scale 0 only
    // leaves out the price limits. Volume is divided first: 100 with divisor 10 is 10, short of
    // 11. The type code decides whether the fifth limit is held against open interest (600) or
    // amount (100).
    const Case cases[] = {
        {"exact upper", {10.0f}, 1000, 0, 0, 0, 0, 1, 100, 100, kAlarmAbove},
        {"exact lower", {U, 10.0f}, 1000, 0, 0, 0, 0, 1, 100, 100, kAlarmBelow},
        {"between", {12.0f, 8.0f}, 1000, 0, 0, 0, 0, 1, 100, 100, 0},
        {"last 0", {U, 10.0f, U, 1.0f}, 0, 0, 100, 0, 0, 1, 100, 100, 0},
        {"no-value marker", {U, 10.0f}, static_cast<int32_t>(0x80000000u), 0, 0, 0, 0, 1, 100, 100, 0},
        {"scale 0", {12.0f, 10.0f, U, 50.0f}, 1000, 0, 100, 0, 0, 1, 0, 100, kAlarmVolume},
        {"divisor 0 counts as 1", {U, U, U, 100.0f}, 1000, 0, 100, 0, 0, 0, 100, 100, kAlarmVolume},
        {"divisor 10", {U, U, U, 11.0f}, 1000, 0, 100, 0, 0, 10, 100, 100, 0},
        {"hands", {U, U, 5.0f}, 1000, 5.0f, 0, 0, 0, 1, 100, 100, kAlarmHands},
        {"fifth on open interest (201)", {U, U, U, U, 500.0f}, 1000, 0, 0, 600, 100, 1, 100, 201, kAlarmFifth},
        {"fifth on amount (99)", {U, U, U, U, 500.0f}, 1000, 0, 0, 600, 100, 1, 100, 99, 0},
        {"fifth on amount (99), reached", {U, U, U, U, 500.0f}, 1000, 0, 0, 0, 500, 1, 100, 99, kAlarmFifth},
    };
    const STKPTR cu = Stk("SQ", "cu1101");
    IDS* ids = GetNameRecord(cu);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAlarm engine;
        // The constructor loads ALARM.SET, so the list is emptied to make the item added next
        // number 0.
        engine.items.Clear();
        ASSERT_EQ(engine.AddItem(Item(cu, c.limits)), 0);
        // Scale, divisor and type code belong to the contract's market data, not to the item; they
        // must be set before CheckQuote reads them.
        ids->priceScale = c.scale;
        ids->volumeDivisor = c.divisor;
        g_Markets[0]->marketInfo.categories[0].typeCode = c.typeCode;
        REALDATA r{};
        r.lastPrice = c.last;
        r.currentHands = c.hands;
        r.volume = c.volume;
        r.openInterest = c.oi;
        r.amount = c.amount;
        engine.CheckQuote(cu, r);
        EXPECT_EQ(engine.items[0].triggerFlags, c.flags);
        // The destructor saves the items, and the next round's constructor would load them again.
        engine.items.Clear();
    }
    ids->priceScale = 100;
    g_Markets[0]->marketInfo.categories[0].typeCode = 100;
}

TEST_F(AlarmTest, TriggerTimePostsAndDayChange) {
    plat::test::setFakeWallClock(1700000000000ull);  // 2023-11-14 22:13:20 UTC = 15 06:13:20 in UTC+8
    const STKPTR cu = Stk("SQ", "cu1101");
    TAlarm engine;
    engine.items.Clear();
    engine.AddItem(Item(cu, {10.0f}));
    engine.AddItem(Item(cu, {9.0f}));
    // The price is far above this limit too; only the different contract keeps the item from
    // triggering.
    engine.AddItem(Item(Stk("SQ", "cu1205"), {1.0f}));
    REALDATA r{};
    r.lastPrice = 1000;
    engine.CheckQuote(cu, r);
    EXPECT_EQ(engine.items[0].triggerFlags, kAlarmAbove);
    EXPECT_EQ(engine.items[1].triggerFlags, kAlarmAbove);
    EXPECT_EQ(engine.items[2].triggerFlags, 0u);
    EXPECT_EQ(engine.items[0].triggerTime.wYear, 2023);
    EXPECT_EQ(engine.items[0].triggerTime.wDay, 15);
    EXPECT_EQ(engine.items[0].triggerTime.wHour, 6);
    EXPECT_EQ(engine.items[0].triggerTime.wMinute, 13);
    // Two items triggered, yet each message is posted once: the posts belong to the check, not to
    // the item.
    EXPECT_EQ(TakePosts(), (std::vector<win::UINT>{UM_SHOW_ALARM, UM_UPDATE_SUBSCRIPTION}));
    // Two items without a sound file share one default sound, so the queue holds two entries and
    // not three.
    EXPECT_EQ(engine.QueuedSounds(), 2);  // the default sound (no file), then BEP

    // Triggered items wait; the day change arms them again.
    r.lastPrice = 2000;
    engine.CheckQuote(cu, r);
    EXPECT_EQ(engine.items[0].triggerTime.wMinute, 13);
    EXPECT_TRUE(TakePosts().empty());
    engine.RearmAll();
    EXPECT_EQ(engine.items[0].triggerFlags, 0u);
    EXPECT_EQ(engine.items[0].triggerTime.wYear, 0);

    // A visible alarm window is refilled instead of the show post; so is the settings form.
    int popupFills = 0, settingsFills = 0;
    engine.popupVisible = [] { return true; };
    engine.fillPopup = [&] { ++popupFills; };
    engine.settingsVisible = [] { return true; };
    engine.fillSettings = [&] { ++settingsFills; };
    // RearmAll cleared the flags, so both items trigger again, and each window is still filled
    // only once.
    engine.CheckQuote(cu, r);
    EXPECT_EQ(popupFills, 1);
    EXPECT_EQ(settingsFills, 1);
    EXPECT_EQ(TakePosts(), (std::vector<win::UINT>{UM_UPDATE_SUBSCRIPTION}));

    // The pop-up option off: no show post.
    engine.RearmAll();
    // Without this hook the pop-up counts as not visible, which led to the show post in the first
    // check; its absence now is due to popupOption alone.
    engine.popupVisible = nullptr;
    engine.popupOption = false;
    engine.CheckQuote(cu, r);
    EXPECT_EQ(TakePosts(), (std::vector<win::UINT>{UM_UPDATE_SUBSCRIPTION}));
}

TEST_F(AlarmTest, AddAndRemoveLimits) {
    TAlarm engine;
    engine.items.Clear();
    // AddItem returns the new item's index, 0 to 99 here, and -1 once the list is full.
    for (int i = 0; i < kMaxAlarmItems; ++i) ASSERT_EQ(engine.AddItem(Item(Stk("SQ", "cu1101"), {1.0f})), i);
    EXPECT_EQ(engine.AddItem(Item(Stk("SQ", "cu1101"), {1.0f})), -1);
    EXPECT_FALSE(engine.RemoveItem(-1));
    // One past the last valid index of the full list.
    EXPECT_FALSE(engine.RemoveItem(100));
    EXPECT_TRUE(engine.RemoveItem(0));
    EXPECT_EQ(engine.items.GetSize(), 99);
    engine.items.Clear();
}

TEST_F(AlarmTest, Zqas03InZqas04Out) {
    // The older format has no sound path in its records. The second record names a market that
    // does not exist, so it cannot be resolved.
    WriteFile(Header("ZQAS03", 2) + Record("SQ", "cu1205", {15.5f, U}, "", 52) +
              Record("XX", "gone01", {1.0f, 2.0f}, "", 52));
    {
        TAlarm engine;
        EXPECT_FALSE(engine.soundOption);
        EXPECT_TRUE(engine.popupOption);
        ASSERT_EQ(engine.items.GetSize(), 2);
        EXPECT_EQ(engine.items[0].contract.contractIndex, Stk("SQ", "cu1205").contractIndex);
        EXPECT_FLOAT_EQ(engine.items[0].limits[0], 15.5f);
        EXPECT_FALSE(AlarmData::IsSet(engine.items[0].limits[1]));
        EXPECT_EQ(engine.items[1].unresolved, 1);
        // An unresolved item is never checked.
        REALDATA r{};
        r.lastPrice = 100000;
        // A zero-filled contract would equal this address, so the unresolved mark itself has to
        // keep the item out of the check.
        engine.CheckQuote(STKPTR(0, 0, 0), r);
        EXPECT_EQ(engine.items[1].triggerFlags, 0u);
    }
    // Read only after the block above has ended, because the engine's destructor writes the file.
    const std::string out = FileBytes();
    ASSERT_EQ(out.size(), 10u + 2 * 312);
    EXPECT_EQ(out.substr(0, 6), "ZQAS04");
    // The 52-byte record comes back widened to 312 bytes, with zeros where the sound path was
    // absent.
    EXPECT_TRUE(out.substr(10, 312) == Record("SQ", "cu1205", {15.5f, U}, "", 312));
    EXPECT_TRUE(out.substr(322, 312) == Record("XX", "gone01", {1.0f, 2.0f}, "", 312));
}

TEST_F(AlarmTest, Zqas04KeepsUnknownRecordsByteForByte) {
    // Loading looks for each resolved item's sound file, so this one must exist for the first
    // record to keep its path.
    world.tree.writeFile("bin/ding.wav", Wave(100));
    std::string rec1 = Record("SQ", "cu1101", {1.0f}, "ding.wav", 312);
    std::string rec2 = Record("XX", "gone01", {3.0f}, "ding.wav", 312);
    // Byte 40 is the first byte of the third limit (32 + 4 * 2), so the record must be saved from
    // its kept bytes, not rebuilt from fields.
    rec2[40] = '\x11';
    rec2[300] = '\x7E';  // bytes after a terminator carry no meaning but are kept
    std::string rec3 = Record("SQ", "cu1205", {2.0f}, "missing.wav", 312);
    std::string file = Header("ZQAS04", 3) + rec1 + rec2 + rec3;
    WriteFile(file);
    {
        TAlarm engine;
        ASSERT_EQ(engine.items.GetSize(), 3);
        EXPECT_STREQ(engine.items[0].soundPath, "ding.wav");
        EXPECT_STREQ(engine.items[2].soundPath, "");  // the file is gone: forgotten
    }
    const std::string out = FileBytes();
    ASSERT_EQ(out.size(), file.size());
    // The third record is not compared: its missing sound file was forgotten, so its path bytes
    // differ.
    EXPECT_TRUE(out.substr(322, 312) == rec2);
    EXPECT_TRUE(out.substr(10, 312) == rec1);
}

TEST_F(AlarmTest, HundredFiftyRecordsAndHeaderOnly) {
    std::string file = Header("ZQAS04", 0);
    // Records 0, 10, 20 and so on do not resolve, but still take up places among the 100 that are
    // loaded.
    for (int i = 0; i < 150; ++i) file += Record(i % 10 == 0 ? "XX" : "SQ", "cu1101", {1.0f}, "", 312);
    WriteFile(file);
    {
        TAlarm engine;
        EXPECT_EQ(engine.items.GetSize(), 100);
        EXPECT_EQ(engine.items[0].unresolved, 1);
        EXPECT_EQ(engine.items[1].unresolved, 0);
        EXPECT_FALSE(engine.soundOption);
        engine.items.Clear();
    }
    // Must follow the block above: the first engine's destructor saves and would overwrite this
    // file.
    WriteFile(Header("ZQAS04", 1));
    TAlarm engine;
    EXPECT_EQ(engine.items.GetSize(), 0);
    EXPECT_TRUE(engine.soundOption);
    EXPECT_FALSE(engine.popupOption);
    WriteFile("ZQAS99" + std::string(4, '\0'));
    engine.soundOption = false;
    engine.Load();
    EXPECT_FALSE(engine.soundOption);  // unknown magic: options unchanged
}

TEST_F(AlarmTest, FailedPoolShowsTheBoxAndRunsWithoutSounds) {
    // Registered before the engine exists, since the constructor itself shows the box.
    plat::test::expectMessageBox(plat::test::Match(kAlarmNoMemoryText, "警告"), win::IDOK);
    // The limit holds only while the constructor allocates its sound pool; the items and the check
    // below run without it.
    SetGuardedAllocLimit(1000);
    TAlarm engine;
    SetGuardedAllocLimit(0);
    EXPECT_FALSE(engine.HasSounds());
    EXPECT_FALSE(engine.SoundThreadRunning());
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    engine.items.Clear();
    engine.AddItem(Item(Stk("SQ", "cu1101"), {1.0f}));
    REALDATA r{};
    r.lastPrice = 500;
    engine.CheckQuote(Stk("SQ", "cu1101"), r);
    EXPECT_EQ(engine.items[0].triggerFlags, kAlarmAbove);  // stamped and shown, nothing queued
    EXPECT_EQ(engine.QueuedSounds(), 0);
}

// Declared ahead because DriveUntilPlayed counts its result.
std::vector<std::string> Played();

// Moves the fake clock in small steps and lets the sound thread run between them, until the
// thread has given `count` sounds, for at most `maxMs` of real time: the thread waits on the
// fake clock but runs in real time, so a thread scheduled late only takes more steps (a budget
// of fake time ran out on a loaded machine before a starved thread had played its sounds).
void DriveUntilPlayed(size_t count, int maxMs) {
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (Played().size() < count) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1000 - 800
        // = 200 ms. On timeout the function just returns, and the caller's comparison reports what
        // is missing.
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= maxMs) break;
        plat::test::advanceClock(50);
        usleep(3000);
    }
}

// Turns the recorded calls into names in the order they were made; other kinds, such as Stop, are
// left out and do not count as played.
std::vector<std::string> Played() {
    std::vector<std::string> out;
    for (const auto& s : plat::test::sounds()) {
        if (s.kind == plat::SoundCall::Play) out.push_back(s.name);
        else if (s.kind == plat::SoundCall::Tone) out.push_back("BEP");
        else if (s.kind == plat::SoundCall::System) out.push_back("system");
    }
    return out;
}

TEST_F(AlarmTest, SoundThreadPlaysEachSoundThreeTimesInOrder) {
    world.tree.writeFile("bin/a.wav", Wave(100));
    world.tree.writeFile("bin/b.wav", Wave(200));
    world.tree.writeFile("bin/alarm.wav", Wave(100));
    plat::test::clearSounds();
    TAlarm engine;
    engine.items.Clear();
    engine.AddItem(Item(Stk("SQ", "cu1101"), {1.0f}, "a.wav"));
    engine.AddItem(Item(Stk("SQ", "cu1101"), {1.0f}, "b.wav"));
    REALDATA r{};
    r.lastPrice = 500;
    engine.CheckQuote(Stk("SQ", "cu1101"), r);
    // Three rounds of two files and the beep make 9. The queue is repeated as a whole, so a.wav
    // does not play three times in a row.
    DriveUntilPlayed(9, 30000);
    EXPECT_EQ(Played(), (std::vector<std::string>{"a.wav", "b.wav", "BEP", "a.wav", "b.wav", "BEP", "a.wav", "b.wav",
                                                  "BEP"}));
    // A missing sound file: the default sound after the beep.
    plat::test::clearSounds();
    engine.items.Clear();
    // AddItem keeps the path of a missing file, unlike loading, so the absence shows only when the
    // sounds are queued.
    engine.AddItem(Item(Stk("SQ", "cu1101"), {1.0f}, "nothere.wav"));
    engine.CheckQuote(Stk("SQ", "cu1101"), r);
    DriveUntilPlayed(6, 30000);
    EXPECT_EQ(Played(), (std::vector<std::string>{"BEP", ".\\alarm.wav", "BEP", ".\\alarm.wav", "BEP", ".\\alarm.wav"}));
    engine.items.Clear();
}

TEST_F(AlarmTest, FullPoolDropsAndDestructionEndsAPlayingSound) {
    // A minute long, so it is still playing when the engine is destroyed.
    world.tree.writeFile("bin/long.wav", Wave(60000));
    plat::test::clearSounds();
    // Held by pointer so that the test chooses the moment of destruction.
    auto engine = std::make_unique<TAlarm>();
    engine->items.Clear();
    for (int i = 0; i < 25; ++i) engine->AddItem(Item(Stk("SQ", "cu1101"), {1.0f}, "long.wav"));
    REALDATA r{};
    r.lastPrice = 500;
    engine->CheckQuote(Stk("SQ", "cu1101"), r);
    EXPECT_EQ(engine->QueuedSounds(), kAlarmSoundSlots);  // 20 of 25 sounds and the beep kept
    DriveUntilPlayed(1, 10000);                           // the first long sound has started
    const std::vector<std::string> played = Played();
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played[0], "long.wav");
    engine->items.Clear();
    // The sound thread waits on the fake clock, which nobody advances here, so the destructor has
    // to wake it or this call would hang.
    engine.reset();                                       // returns without moving the clock
    bool stopped = false;
    for (const auto& c : plat::test::sounds()) stopped = stopped || c.kind == plat::SoundCall::Stop;
    EXPECT_TRUE(stopped);                                 // the playing sound was ended
}

}  // namespace
