// Binding of the trader library through the seat's library name, on the stand-in's variants.
#include <gtest/gtest.h>

#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "support/trade_tree.h"
#include "trade/traderapi.h"
#include "trade/traderseatmgr.h"
#include "win/winapi.h"

namespace {

// Checks how LoadTraderApi fills the shared slot table behind GetTraderApi from the library that
// the chosen seat names. A case links library variants into its tree, then UseSeat writes the
// seat, reloads the seat manager and sets the seat index, and only then is the load called. The
// table, the seat manager and the recorded message boxes outlive a single load, so cases clear
// them or copy the table where an earlier result could hide the new one.
static auto* const kBindingTestEnv = plat::test::installEnv();

class TraderBinding : public ::testing::Test {
protected:
    // One seat naming `dll`, chosen.
    void UseSeat(const std::string& dll) {
        // The library name is the third comma-separated part of the seat entry, and SelectSeat=S1
        // refers to that entry.
        t.tree().writeFile("cfg/TraderSeat.ini", "[SeatList]\r\ns1=S1,Seat one," + dll +
                                                     ",c1.ini,k1.ini\r\n[User]\r\nSelectSeat=S1\r\n");
        // The manager is a shared instance, so the rewritten file counts only after Reload, and
        // the index must be read after that.
        TraderSeatMgr::GetInstance()->Reload();
        TradeSeatIndex() = TraderSeatMgr::GetInstance()->GetSelectedSeat();
    }
    tradetest::TradeTree t;
};

TEST_F(TraderBinding, VariantsByTheirSeats) {
    // A null box means that no message box may appear. The optional flag covers only the slots
    // past the required ones: RoroTraderMin.dll loads with those left null.
    struct Row {
        const char* so;
        const char* dll;
        bool ok;
        const char* box;
        bool optional;
    } rows[] = {
        {"RoroTrader.so", "RoroTrader.dll", true, nullptr, true},
        {"RoroTraderAlt.so", "RoroTraderAlt.dll", true, nullptr, true},
        {"RoroTraderMin.so", "RoroTraderMin.dll", true, nullptr, false},
        {"RoroTraderV29.so", "RoroTraderV29.dll", false, "交易接口不匹配，交易初始化失败。  ", false},
        {"RoroTraderV31.so", "RoroTraderV31.dll", false, "交易接口不匹配，交易初始化失败。  ", false},
        {"RoroTraderNo23.so", "RoroTraderNo23.dll", false, "交易初始化失败，请重新安装本软件。  ", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.so);
        t.linkLibrary(r.so, r.so);
        UseSeat(r.dll);
        // A failed load can leave the old table in place, so without this the previous row's
        // pointers could still be there when a failing row expects null slots.
        GetTraderApi().Clear();
        plat::test::resetMessageBoxes();
        // The answer has to be registered before the load, which shows the box while it runs.
        if (r.box) plat::test::expectMessageBox(plat::test::Match(r.box, "错误"), win::IDOK);
        EXPECT_EQ(LoadTraderApi(), r.ok);
        const TraderApi& api = GetTraderApi();
        // The required slots go together: all are filled when the load succeeds and all are null
        // when it fails.
        for (int i = 0; i < ZQ_TRADER_REQUIRED_SLOTS; ++i) EXPECT_EQ(api.Slot(i) != nullptr, r.ok) << i;
        for (int i = ZQ_TRADER_REQUIRED_SLOTS; i < ZQ_TRADER_SLOT_COUNT; ++i)
            EXPECT_EQ(api.Slot(i) != nullptr, r.optional) << i;
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        // Together with the check for unmet boxes this rules out both a missing box and an extra
        // one.
        EXPECT_EQ(plat::test::shownBoxes().size(), r.box ? 1u : 0u);
        if (r.box) {
            EXPECT_EQ(plat::test::shownBoxes()[0].type & win::MB_TOPMOST, win::MB_TOPMOST);
            EXPECT_EQ(plat::test::shownBoxes()[0].type & win::MB_ICONERROR, win::MB_ICONERROR);
        }
    }
}

// Each slot is compared with the address of the differently named export, for example
// TradeInitialize with Initialize, so a slot filled from the wrong export fails.
TEST_F(TraderBinding, AlternativeNamesFillTheirSlots) {
    t.linkLibrary("RoroTraderAlt.so", "RoroTraderAlt.so");
    UseSeat("RoroTraderAlt.dll");
    ASSERT_TRUE(LoadTraderApi());
    win::HMODULE m = win::GetModuleHandleA("RoroTraderAlt.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetTraderApi().TradeInitialize),
              reinterpret_cast<void*>(win::GetProcAddress(m, "Initialize")));
    EXPECT_EQ(reinterpret_cast<void*>(GetTraderApi().GetServerName),
              reinterpret_cast<void*>(win::GetProcAddress(m, "GetTradeServerName")));
    EXPECT_EQ(reinterpret_cast<void*>(GetTraderApi().TradeFinalize),
              reinterpret_cast<void*>(win::GetProcAddress(m, "Finalize")));
}

TEST_F(TraderBinding, MissingLibrariesFailWithoutABoxAndKeepTheTable) {
    t.linkLibrary("RoroTrader.so", "RoroTrader.so");
    UseSeat("RoroTrader.dll");
    ASSERT_TRUE(LoadTraderApi());
    // This is a copy, not a reference, because comparing the shared table with itself would pass.
    const TraderApi before = GetTraderApi();
    UseSeat("NoSuchTrader.dll");
    EXPECT_FALSE(LoadTraderApi());
    // A load that finds no library must leave every byte of the table as the last good load set
    // it.
    EXPECT_EQ(std::memcmp(&before, &GetTraderApi(), sizeof before), 0);
    EXPECT_TRUE(plat::test::shownBoxes().empty());
}

TEST_F(TraderBinding, WithoutTheKernelLibraryNothingIsBound) {
    t.linkLibrary("RoroTrader.so", "RoroTrader.so");
    t.tree().writeFile("cfg/TraderSeat.ini", "");
    std::remove(t.tree().host("bin/ZaVidezo.so").c_str());
    // The kernel library may already be loaded by an earlier case of this program: that
    // one counts, as it does in a running terminal.
    if (!win::GetModuleHandleA("ZaVidezo.dll")) {
        EXPECT_FALSE(LoadTraderApi());
        EXPECT_FALSE(GetTraderApi().Bound());
    }
}

TEST_F(TraderBinding, BindingTwiceGivesTheSameTable) {
    t.linkLibrary("RoroTrader.so", "RoroTrader.so");
    UseSeat("RoroTrader.dll");
    ASSERT_TRUE(LoadTraderApi());
    const TraderApi first = GetTraderApi();
    ASSERT_TRUE(LoadTraderApi());
    EXPECT_EQ(std::memcmp(&first, &GetTraderApi(), sizeof first), 0);
    // The call goes through the bound pointer into the library, so it shows that the slot can be
    // called and not just that it is filled.
    EXPECT_EQ(GetTraderApi().GetTraderDllVersion(), 30);
}

TEST_F(TraderBinding, ASeatLibraryThatIsNoPlainFileNameIsRefused) {
    t.linkLibrary("RoroTrader.so", "RoroTrader.so");
    // Gives the first name below a real file one folder above bin, so its refusal does not rest on
    // the file being absent.
    t.tree().writeFile("x.so", "");
    // The names cover a parent folder, a way back into bin to a library that is really there, a
    // drive prefix and a forward slash.
    for (const char* dll : {"..\\x.dll", "..\\bin\\RoroTrader.dll", "C:RoroTrader.dll", "sub/RoroTrader.dll"}) {
        SCOPED_TRACE(dll);
        GetTraderApi().Clear();
        UseSeat(dll);
        // The seat manager hands the name on unchanged, so the refusal comes from LoadTraderApi.
        EXPECT_EQ(TraderSeatMgr::GetInstance()->GetTraderDll(TradeSeatIndex()), dll);
        EXPECT_FALSE(LoadTraderApi());
        EXPECT_FALSE(GetTraderApi().Bound());
    }
    EXPECT_TRUE(plat::test::shownBoxes().empty());
}

}  // namespace
