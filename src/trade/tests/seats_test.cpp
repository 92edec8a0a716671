// Broker seats: list order, item counts, the user's choice, the default library and the
// installation of a seat's settings files.
#include <gtest/gtest.h>

#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "public/configure.h"
#include "support/trade_tree.h"
#include "trade/traderapi.h"
#include "trade/traderseatmgr.h"
#include "win/winapi.h"

namespace {

// Takes broker seats from their ini text to the settings files they install. A test writes ini
// files into its tree, reloads the one shared seat manager, then checks the list, the saved
// choice, or the Consign.ini and Clear.ini that a seat change puts in place. The manager is a
// singleton that outlives each test, so a test loads its own list before relying on it. This
// initializer installs the test environment before main starts any test.
static auto* const kSeatsTestEnv = plat::test::installEnv();

class BrokerSeats : public ::testing::Test {
protected:
    TraderSeatMgr& Mgr() { return *TraderSeatMgr::GetInstance(); }
    // An empty user text leaves an existing user file as it was. The cache is cleared before
    // Reload so that the manager reads the text just written.
    void Load(const std::string& system, const std::string& user = "") {
        t.tree().writeFile("cfg/TraderSeat.ini", system);
        if (!user.empty()) t.tree().writeFile("user/TraderSeat.ini", user);
        ConfigureMgr::GetInstance()->ClearCache();
        Mgr().Reload();
    }
    tradetest::TradeTree t;
};

TEST_F(BrokerSeats, ListOrderItemsAndChoice) {
    Load("[SeatList]\r\n"
         "b1=B,乙席位,TraderB.dll,cb.ini,kb.ini\r\n"
         "a2=A,甲席位,TraderA.dll,ca.ini,ka.ini\r\n"
         "c3=C,four,items,only\r\n"
         "d4=D,丁席位,TraderD.dll,cd.ini,kd.ini,extra\r\n"
         "[User]\r\nSelectSeat=B\r\n",
         "[SeatList]\r\nz9=Z,用户席位,TraderZ.dll,cz.ini,kz.ini\r\n[User]\r\nSelectSeat=D\r\n");
    // The four-item line is dropped and the sixth item of D is ignored, which leaves A, B and D in
    // that order, not the order of the file.
    ASSERT_EQ(Mgr().Count(), 3);
    EXPECT_EQ(Mgr().GetSeatNames(), (std::vector<std::string>{"甲席位", "乙席位", "丁席位"}));
    EXPECT_EQ(Mgr().GetTraderDll(0), "TraderA.dll");
    EXPECT_EQ(Mgr().GetTraderDll(2), "TraderD.dll");
    EXPECT_EQ(Mgr().Seat(2)->clearFile, "kd.ini");
    // -1 and 3 lie just outside the valid 0 to 2 and fall back to the default library.
    for (int out : {-1, 3}) EXPECT_EQ(Mgr().GetTraderDll(out), "RoroTrader.dll") << out;
    // The user's choice wins over the system copy's; the user's [SeatList] is ignored.
    EXPECT_EQ(Mgr().GetSelectedSeat(), 2);
    EXPECT_FALSE(Mgr().SelectSeat(3));
    EXPECT_FALSE(Mgr().SelectSeat(-1));
    ASSERT_TRUE(Mgr().SelectSeat(0));
    EXPECT_EQ(Mgr().GetSelectedSeat(), 0);
    // The choice is saved by seat id, not by index, and goes to the user's file.
    EXPECT_NE(t.tree().readFile("user/TraderSeat.ini").find("SelectSeat=A"), std::string::npos);
    // Ids compare exactly.
    Load("[SeatList]\r\na=Ab,n,l.dll,c,k\r\n[User]\r\nSelectSeat=ab\r\n", "[User]\r\n");
    // The bare [User] section replaces the file that held SelectSeat=A, so the system's "ab" is
    // what gets compared with "Ab".
    EXPECT_EQ(Mgr().GetSelectedSeat(), -1);
}

TEST_F(BrokerSeats, NoSeatsMeanTheDefaultLibrary) {
    Load("");
    EXPECT_EQ(Mgr().Count(), 0);
    // With an empty list every index is out of range, so the current one needs no particular
    // value.
    EXPECT_EQ(Mgr().GetTraderDll(TradeSeatIndex()), "RoroTrader.dll");
    EXPECT_EQ(Mgr().GetSelectedSeat(), -1);
}

TEST_F(BrokerSeats, ChoosingASeatInstallsItsFilesBeforeBinding) {
    Load("[SeatList]\r\na=A,甲,RoroTrader.dll,ca.ini,ka.ini\r\nb=B,乙,RoroTrader.dll,cb.ini,kb.ini\r\n");
    t.tree().writeFile("cfg/ca.ini", "[Script]\r\nSimpleUI=1\r\n");
    t.tree().writeFile("cfg/ka.ini", "clear A");
    t.tree().writeFile("cfg/cb.ini", "[Script]\r\nSimpleUI=0\r\n");
    t.tree().writeFile("cfg/kb.ini", "clear B");
    // One call copies ca.ini to Consign.ini and ka.ini to Clear.ini, makes seat 0 current and
    // saves it as the choice.
    ASSERT_TRUE(ChangeTradeSeat(0));
    EXPECT_EQ(TradeSeatIndex(), 0);
    EXPECT_EQ(t.tree().readFile("cfg/Consign.ini"), "[Script]\r\nSimpleUI=1\r\n");
    EXPECT_EQ(t.tree().readFile("cfg/Clear.ini"), "clear A");
    EXPECT_EQ(Mgr().GetSelectedSeat(), 0);
    ASSERT_TRUE(ChangeTradeSeat(1));
    EXPECT_EQ(t.tree().readFile("cfg/Clear.ini"), "clear B");
    EXPECT_EQ(Mgr().GetSelectedSeat(), 1);
    // The test links the library only now, after both seat changes have succeeded.
    t.linkLibrary("RoroTrader.so", "RoroTrader.so");
    EXPECT_TRUE(LoadTraderApi());
    // Two seats make 2 the first index past the end; 0 reports the refusal.
    EXPECT_EQ(Mgr().ActivateSeat(2), 0);
    EXPECT_EQ(Mgr().ActivateSeat(-1), 0);
}

TEST_F(BrokerSeats, AFailedCopyKeepsTheOldSeat) {
    // Seat B's first file exists and its second does not, so a change that kept the half it could
    // copy would leave "consign B" behind.
    Load("[SeatList]\r\na=A,甲,RoroTrader.dll,ca.ini,ka.ini\r\nb=B,乙,RoroTrader.dll,cb.ini,missing.ini\r\n");
    t.tree().writeFile("cfg/ca.ini", "consign A");
    t.tree().writeFile("cfg/ka.ini", "clear A");
    t.tree().writeFile("cfg/cb.ini", "consign B");
    ASSERT_TRUE(ChangeTradeSeat(0));
    // The expected box is registered before the call that raises it; the unmet list being empty
    // afterwards proves it appeared.
    plat::test::expectMessageBox(plat::test::Match("复制失败", "错误"), win::IDOK);
    EXPECT_FALSE(ChangeTradeSeat(1));
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(TradeSeatIndex(), 0);
    EXPECT_EQ(Mgr().GetSelectedSeat(), 0);
    EXPECT_EQ(t.tree().readFile("cfg/Consign.ini"), "consign A");
    EXPECT_EQ(t.tree().readFile("cfg/Clear.ini"), "clear A");
}

// A seat's settings files are plain names in ..\cfg\: a name that reaches anywhere else refuses
// the seat, whatever that file holds, and the installed pair stays.
TEST_F(BrokerSeats, SettingsFileNamesOutsideCfgRefuseTheSeat) {
    // This file and the one in the sub-folder really exist, so their refusal comes from the name
    // and not from a failed copy.
    t.tree().writeFile("outside.ini", "host file");
    t.tree().writeFile("cfg/sub/k.ini", "in a sub-folder");
    t.tree().writeFile("cfg/ca.ini", "consign A");
    t.tree().writeFile("cfg/ka.ini", "clear A");
    // Either name can spoil the seat: the cases cover both slash styles, a sub-folder, a bare
    // "..", a drive prefix and a wildcard.
    const struct {
        const char* consign;
        const char* clear;
    } cases[] = {
        {"..\\outside.ini", "ka.ini"}, {"ca.ini", "..\\outside.ini"}, {"../outside.ini", "ka.ini"},
        {"ca.ini", "sub\\k.ini"},      {"ca.ini", "sub/k.ini"},         {"..", "ka.ini"},
        {"ca.ini", "c:k.ini"},          {"ca.ini", "k?.ini"},
    };
    for (const auto& c : cases) {
        Load(std::string("[SeatList]\r\na=A,甲,RoroTrader.dll,ca.ini,ka.ini\r\nb=B,乙,RoroTrader.dll,") + c.consign +
             "," + c.clear + "\r\n");
        // Going back to seat A each round gives the checks below a known pair to compare with.
        ASSERT_TRUE(ChangeTradeSeat(0));
        plat::test::expectMessageBox(plat::test::Match("乙”的设置文件名无效", "错误"), win::IDOK);
        EXPECT_FALSE(ChangeTradeSeat(1)) << c.consign << " " << c.clear;
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty()) << c.consign << " " << c.clear;
        EXPECT_EQ(TradeSeatIndex(), 0);
        EXPECT_EQ(t.tree().readFile("cfg/Consign.ini"), "consign A") << c.consign;
        EXPECT_EQ(t.tree().readFile("cfg/Clear.ini"), "clear A") << c.clear;
    }
}

TEST_F(BrokerSeats, RemovingTheSeatFiles) {
    t.tree().writeFile("cfg/Consign.ini", "x");
    t.tree().writeFile("cfg/Clear.ini", "y");
    EXPECT_NE(Mgr().RemoveSeatFiles(), 0);
    EXPECT_FALSE(t.tree().exists("cfg/Consign.ini"));
    EXPECT_FALSE(t.tree().exists("cfg/Clear.ini"));
    // Zero means there was nothing left to remove.
    EXPECT_EQ(Mgr().RemoveSeatFiles(), 0);
}

}  // namespace
