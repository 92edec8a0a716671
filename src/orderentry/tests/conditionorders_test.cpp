/*
 * Checks how condition orders are kept on disk and when they trigger. The store tests write raw
 * bytes with Put, run Load, Save or AppendFired, and read the bytes back with Slurp, which pins
 * the format: a 6-byte mark followed by 128-byte records. Loading depends on the contract table
 * set up by the fixture, because it decides which orders resolve. The trigger tests need no
 * fixture; they run tables of quotes and times through plain functions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <unistd.h>
#include <string>

#include "orderentry/conditionorders.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

// Reads in blocks of 4096 bytes until a read returns nothing. A file that cannot be opened gives
// the text <missing>, so a test can tell it from an empty file.
std::string Slurp(const std::string& path) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buf[4096];
    win::DWORD got = 0;
    while (win::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    win::CloseHandle(h);
    return out;
}

// CREATE_ALWAYS discards earlier content, so a shorter text leaves no tail of the old file behind.
void Put(const std::string& path, const std::string& bytes) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
    win::DWORD put = 0;
    win::WriteFile(h, bytes.data(), static_cast<win::DWORD>(bytes.size()), &put, nullptr);
    win::CloseHandle(h);
}

class ConditionStoreTest : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        // This is the sole contract in the table, so rb2505 resolves, to contract number 7, and
        // zz9999 does not.
        tradetest::SetContracts(session, {{"", "rb2505", TradeHandle{1, 2, 7}, 0, 0}});
    }
    // One test has already freed the table when this runs, so freeing it a second time has to be
    // harmless.
    void TearDown() override { session.FreeContractTable(); }
    // Builds a record from zeroed memory, so the code is terminated and whole records can be
    // compared byte by byte. A validDate of 0 means that the order does not expire.
    static ConditionOrder_Save_14 Rec(const char* code, int validDate, double level) {
        ConditionOrder_Save_14 r{};
        std::memcpy(r.Code, code, std::strlen(code));
        r.Direction = '0';
        r.Offset = '0';
        r.Hedge = '1';
        r.Consecutive = 1;
        r.PriceKind = 1;
        r.Volume = 1;
        r.Trigger = level;
        r.ValidDate = validDate;
        return r;
    }
    ConditionOrderStore store{session};
};

TEST_F(ConditionStoreTest, MissingContractKeptByteIdenticalAndExpiredDayOrderDropped) {
    // Measured against the load date 20261217, the four have no date, the same day, the day before
    // and the day after. Just the day before counts as expired; an order valid for the load day
    // itself is kept.
    ConditionOrder_Save_14 known = Rec("rb2505", 0, 3500), missing = Rec("zz9999", 20261217, 10),
                           expired = Rec("rb2505", 20261216, 3600), later = Rec("rb2505", 20261218, 3700);
    std::memset(missing.Reserved106, 0x5A, sizeof missing.Reserved106);  // odd bytes survive too
    std::string file = "ZQDL30";
    for (const auto* r : {&known, &missing, &expired, &later}) file.append(reinterpret_cast<const char*>(r), 128);
    file += "xyz";  // a trailing partial record is ignored
    Put(store.Path(), file);
    store.Load(20261217);
    ASSERT_EQ(store.orders.size(), 3u);
    EXPECT_TRUE(store.orders[0].resolved);
    EXPECT_EQ(store.orders[0].Contract.contract, 7);
    EXPECT_FALSE(store.orders[1].resolved);
    EXPECT_TRUE(store.orders[2].resolved);
    oetest::JournalSink journal;
    ASSERT_TRUE(store.Save());
    // Every save is followed by the snapshot, last order first, ending with its empty line.
    const auto snapshot = journal.Of(3007);
    // Three orders and the closing empty line make four entries. The order with the unknown
    // contract is listed too.
    ASSERT_EQ(snapshot.size(), 4u);
    EXPECT_EQ(snapshot[0].substr(0, 7), "rb2505|");
    EXPECT_EQ(snapshot[1].substr(0, 7), "zz9999|");
    EXPECT_EQ(snapshot[3], "");
    const std::string saved = Slurp(store.Path());
    ASSERT_EQ(saved.size(), 6u + 3 * 128u);
    // Record 1 starts at 6 + 128 = 134. The later order was fourth in the file and has moved up to
    // record 2, at 262, since the expired one is gone.
    EXPECT_EQ(std::memcmp(saved.data() + 6 + 128, &missing, 128), 0);
    EXPECT_EQ(std::memcmp(saved.data() + 6 + 256, &later, 128), 0);
}

TEST_F(ConditionStoreTest, WrongMagicMovedAsideAndEmptyTableKeepsTheFile) {
    store.Load(20261217);
    // Loading without a file must not create one.
    EXPECT_EQ(Slurp(store.Path()), "<missing>");
    Put(store.Path(), "ZQDL29" + std::string(128, 'q'));
    store.Load(20261217);
    // A file with another mark is kept under the .bad name, and a new one holding nothing but the
    // current mark takes its place.
    EXPECT_EQ(Slurp(store.Path()), "ZQDL30");
    EXPECT_EQ(Slurp(store.Path() + ".bad"), "ZQDL29" + std::string(128, 'q'));
    // Before the contract list arrives nothing is written.
    const ConditionOrder_Save_14 r = Rec("rb2505", 0, 1);
    Put(store.Path(), "ZQDL30" + std::string(reinterpret_cast<const char*>(&r), 128));
    session.FreeContractTable();
    store.Load(20261217);
    EXPECT_FALSE(store.orders[0].resolved);
    // With no contract table, an empty order set does not mean that the user deleted everything.
    // Save reports success but leaves the stored record alone, so the size stays 134 bytes.
    store.orders.clear();
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(Slurp(store.Path()).size(), 6u + 128u);
}

}  // namespace

namespace {

// Turns a price into whole thousandths, so 99.9 becomes 99900. Adding 0.5 guards against a product
// slightly below the whole number being cut down by the cast; this rounding suits prices of zero
// or more.
int32_t P(double v) { return static_cast<int32_t>(v * 1000 + 0.5); }

// Kind 0 holds at or above the level and kind 1 at or below it. A consecutive count of n needs the
// current price and n-1 recorded ones to satisfy the condition, so 6 needs five recorded prices.
// Source 1 looks at the first bid and source 2 at the first ask; a bid of 0 falls back to the last
// price. A last price of 0 does not trigger, even for at or below.
TEST(ConditionTriggerTest, PriceConditionTable) {
    struct Row {
        const char* name;
        int8_t kind;
        uint8_t source, consecutive;
        double last, bid, ask;
        std::initializer_list<double> earlier;
        bool want;
    };
    const Row rows[] = {
        {"at or above", 0, 0, 1, 100, 0, 0, {}, true},
        {"below the level", 0, 0, 1, 99.9, 0, 0, {}, false},
        {"at or below", 1, 0, 1, 100, 0, 0, {}, true},
        {"two in a row", 0, 0, 2, 101, 0, 0, {100}, true},
        {"previous short of it", 0, 0, 2, 101, 0, 0, {99}, false},
        {"too few recorded", 0, 0, 3, 101, 0, 0, {100}, false},
        {"six means five earlier", 0, 0, 6, 101, 0, 0, {100, 100, 100, 100, 100}, true},
        {"bid 1", 0, 1, 1, 90, 100, 0, {}, true},
        {"bid 1 of 0 uses last", 0, 1, 1, 100, 0, 0, {}, true},
        {"bid 1 of 0, last below", 0, 1, 1, 99, 0, 0, {}, false},
        {"ask 1", 1, 2, 1, 110, 0, 100, {}, true},
        {"preset never on quotes", -1, 0, 1, 100, 0, 0, {}, false},
        {"exchange open never on quotes", 2, 0, 1, 100, 0, 0, {}, false},
        {"no last price", 1, 0, 1, 0, 0, 0, {}, false},
    };
    for (const Row& r : rows) {
        ConditionOrder_Save_14 o{};
        o.TriggerKind = r.kind;
        o.PriceSource = r.source;
        o.Consecutive = r.consecutive;
        // The level is a plain price, while the quotes are thousandths made by P. The factor of
        // 1000 passed below is the one P uses.
        o.Trigger = 100;
        REALDATA q{};
        q.lastPrice = P(r.last);
        q.bid[0].price = P(r.bid);
        q.ask[0].price = P(r.ask);
        REALDATAEX h{};
        int k = 0;
        // Slots without a value stay 0. In the row asking for three in a row, 101 and 100 are
        // present but the third price is missing, so the condition fails.
        for (double v : r.earlier) h.recentPrices[k++] = P(v);
        EXPECT_EQ(PriceConditionHolds(o, q, &h, 1000), r.want) << r.name;
    }
}

// Packs a time on one fixed day: seconds in the low 6 bits, minutes from bit 6, hours from bit 12,
// then day, month and year. For 9:30:00 the time part is 9 * 4096 + 30 * 64 = 38784.
uint32_t T32(unsigned h, unsigned m, unsigned s) { return (26u << 26) | (12u << 22) | (17u << 17) | h << 12 | m << 6 | s; }

TEST(ConditionTriggerTest, TimeWindowAcrossMidnight) {
    struct Row {
        uint32_t now;
        unsigned gh, gm, gs;
        bool want;
    };
    const Row rows[] = {
        {T32(9, 30, 0), 9, 30, 0, true},    // at the time itself
        {T32(9, 30, 59), 9, 30, 0, true},   // within the minute after
        {T32(9, 31, 0), 9, 30, 0, false},   // the minute has passed
        {T32(9, 29, 59), 9, 30, 0, false},  // not yet
        {T32(0, 0, 30), 23, 59, 50, false}, // yesterday's minute: not fired today
        {T32(0, 0, 30), 0, 0, 10, true},    // after midnight, e is -1
        {T32(0, 0, 0), 0, 0, 0, true},
    };
    for (const Row& r : rows) {
        int e = 0, d = 0;
        // Yields e, the excluded lower end, and d, the included upper end, of the minute up to
        // now. At 9:31:00 the time 9:30:00 is just outside. In the first minute of a day e is -1,
        // so that 0:00:00 itself still counts. The check below takes d before e.
        TimeWindow(r.now, e, d);
        EXPECT_EQ(TimeConditionHolds(Time32Hms(T32(r.gh, r.gm, r.gs)), d, e), r.want)
            << r.gh << ":" << r.gm << ":" << r.gs << " at " << d;
    }
}

}  // namespace

namespace {

// A save that cannot write tells the user, keeps the file it could not replace, and still
// journals the orders.
TEST_F(ConditionStoreTest, AFailedSaveIsToldAndKeepsTheOldFile) {
    const std::string before = std::string(ConditionOrderStore::kMagic, 6);
    Put(store.Path(), before);
    ConditionOrder o;
    o.saved = Rec("rb2505", 0, 3600);
    o.Contract = session.contracts[0].Handle;
    store.orders.push_back(o);
    std::vector<std::string> boxes;
    store.box = [&](const std::string& text, const char* caption, unsigned) {
        boxes.push_back(std::string(caption) + ":" + text);
        return win::IDOK;
    };
    // The temporary file the save writes first cannot be made (a folder holds its name).
    const std::string temp = store.Path() + ".tmp." + std::to_string(getpid());
    ASSERT_TRUE(win::CreateDirectoryA(temp.c_str(), nullptr));
    // A file inside keeps the folder from being removed as an empty one. It has to be deleted
    // before the folder below.
    Put(temp + "\\keep", "x");
    EXPECT_FALSE(store.Save());
    win::DeleteFileA((temp + "\\keep").c_str());
    win::RemoveDirectoryA(temp.c_str());
    EXPECT_EQ(boxes, (std::vector<std::string>{"错误:写文件失败，条件单无法保存。  "}));
    EXPECT_EQ(Slurp(store.Path()), before);
    boxes.clear();
    // The failed save left the order in memory, so with the folder gone a second call writes it, 6
    // + 128 bytes, without a message.
    EXPECT_TRUE(store.Save());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Slurp(store.Path()).size(), 6u + 128u);
}

TEST_F(ConditionStoreTest, TriggeredLogAppendsAndIsCutAfter150) {
    const uint16_t at[8] = {2026, 12, 4, 17, 9, 30, 0, 0};
    ConditionOrder_Save_14 r = Rec("rb2505", 0, 3500);
    // Filled with a pattern so that the comparison at offset 112 proves that the firing time has
    // replaced whatever the record held.
    std::memset(r.SetTime, 0x11, sizeof r.SetTime);
    ASSERT_TRUE(store.AppendFired(r, true, at));
    std::string file = Slurp(store.LogPath());
    ASSERT_EQ(file.size(), 6u + 128u);
    EXPECT_EQ(file.substr(0, 6), "ZQDD13");
    // Byte 105 of the record holds the flags; the true passed to AppendFired sets the bit for an
    // order fired by hand. The 105 bytes before it must come through unchanged.
    EXPECT_EQ(file[6 + 105] & 2, 2);
    EXPECT_EQ(std::memcmp(file.data() + 6, &r, 105), 0);
    EXPECT_EQ(std::memcmp(file.data() + 6 + 112, at, 16), 0);

    // Volumes run on from the first record's 1, so a record's volume equals its place in the log
    // and shows which records survive a cut.
    for (int i = 1; i < 150; ++i) {
        r.Volume = i + 1;
        ASSERT_TRUE(store.AppendFired(r, false, at));
    }
    EXPECT_EQ(store.ReadFiredLog().size(), 100u);
    EXPECT_EQ(Slurp(store.LogPath()).size(), 6u + 150 * 128u);  // 150 stay
    r.Volume = 151;
    store.AppendFired(r, false, at);
    const auto last = store.ReadFiredLog();
    ASSERT_EQ(last.size(), 100u);
    // After the 151st record the last 100 remain, volumes 52 to 151. They are returned oldest
    // first, unlike the rows of the list.
    EXPECT_EQ(last.front().Volume, 52);
    EXPECT_EQ(last.back().Volume, 151);
    EXPECT_EQ(Slurp(store.LogPath()).size(), 6u + 100 * 128u);

    // A log with another mark reads as empty. After the next append the old bytes are in the .bad
    // file and the new log holds the one new record.
    Put(store.LogPath(), "ZQDD12old");
    EXPECT_TRUE(store.ReadFiredLog().empty());
    store.AppendFired(r, false, at);
    EXPECT_EQ(Slurp(store.LogPath() + ".bad"), "ZQDD12old");
    EXPECT_EQ(Slurp(store.LogPath()).size(), 6u + 128u);
}

}  // namespace
