#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orderentry/conditionorders.h"
#include "public/guardedheap.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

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
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo)));
        std::memset(session.contracts, 0, sizeof(CContractInfo));
        CopyField(session.contracts[0].InstrumentID, "rb2505");
        session.contracts[0].Handle = TradeHandle{1, 2, 7};
        session.contractCount = 1;
    }
    void TearDown() override { session.FreeContractTable(); }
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
    ASSERT_TRUE(store.Save());
    const std::string saved = Slurp(store.Path());
    ASSERT_EQ(saved.size(), 6u + 3 * 128u);
    EXPECT_EQ(std::memcmp(saved.data() + 6 + 128, &missing, 128), 0);
    EXPECT_EQ(std::memcmp(saved.data() + 6 + 256, &later, 128), 0);
}

TEST_F(ConditionStoreTest, WrongMagicMovedAsideAndEmptyTableKeepsTheFile) {
    store.Load(20261217);
    EXPECT_EQ(Slurp(store.Path()), "<missing>");
    Put(store.Path(), "ZQDL29" + std::string(128, 'q'));
    store.Load(20261217);
    EXPECT_EQ(Slurp(store.Path()), "ZQDL30");
    EXPECT_EQ(Slurp(store.Path() + ".bad"), "ZQDL29" + std::string(128, 'q'));
    // Before the contract list arrives nothing is written.
    const ConditionOrder_Save_14 r = Rec("rb2505", 0, 1);
    Put(store.Path(), "ZQDL30" + std::string(reinterpret_cast<const char*>(&r), 128));
    session.FreeContractTable();
    store.Load(20261217);
    EXPECT_FALSE(store.orders[0].resolved);
    store.orders.clear();
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(Slurp(store.Path()).size(), 6u + 128u);
}

}  // namespace
