/*
 * Tests the server manager's function table from three sides: binding a library by name, splitting
 * host and port texts, and full sessions on the bound table over a small list file. The session
 * tests choose a server, check into it and read Server.ini back through the configuration store.
 * Records are opaque memory made and freed by the table's own calls, so their fields are read by
 * offset. The bound table is shared by the whole process, which is why the tests that bind a
 * library reset it before they end.
 */
#include "network/servermgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/modules.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "support/config_store.h"

namespace {

int VersionTwo() { return 2; }
int VersionOne() { return 1; }
int InitNothing(const char*) { return 0; }

// Reads up to the first zero byte with no length limit, so the field at the offset must hold a
// terminated text.
std::string TextAt(const void* record, size_t offset) {
    return std::string(static_cast<const char*>(record) + offset);
}

int32_t IntAt(const void* record, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, static_cast<const char*>(record) + offset, 4);
    return v;
}

TEST(SvrMgrBindingTest, BindsTheStandInAndRefusesMissingOrForeignLibraries) {
    ResetSvrMgrInterface();
    ASSERT_TRUE(LoadSvrMgrInterface());
    EXPECT_TRUE(IsSvrMgrBound());
    EXPECT_TRUE(SmiMissingEntryPoints().empty());
    const SmiFunctionTable& t = GetSmiTable();
    // The loop below reads the table as a plain array of pointers, which holds only while it has
    // exactly kSmiEntryPointCount pointer-sized slots; a new entry without a matching count stops
    // the build here.
    static_assert(sizeof(SmiFunctionTable) == kSmiEntryPointCount * sizeof(void*));
    void* const* slots = reinterpret_cast<void* const*>(&t);
    for (int i = 0; i < kSmiEntryPointCount; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(t.SMI_GetInterfaceVersion(), 1);

    plat::RegisterBuiltinModule("smitestv2", {{"SMI_GetInterfaceVersion", reinterpret_cast<void*>(VersionTwo)},
                                              {"SMI_Initialize", reinterpret_cast<void*>(InitNothing)}});
    plat::RegisterBuiltinModule("smitestnover", {{"SMI_Initialize", reinterpret_cast<void*>(InitNothing)}});
    for (const char* name : {"smitestv2.dll", "smitestnover.dll", "NoSuchSvrMgr.dll", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(BindSvrMgrLibrary(name));
        EXPECT_FALSE(IsSvrMgrBound());
        EXPECT_EQ(GetSmiTable().SMI_GetInterfaceVersion, nullptr);
    }
    ResetSvrMgrInterface();
}

TEST(SvrMgrBindingTest, MissingEntryPointsStayNullAndAreNamed) {
    plat::RegisterBuiltinModule("smitestpartial", {{"SMI_GetInterfaceVersion", reinterpret_cast<void*>(VersionOne)},
                                                   {"SMI_Initialize", reinterpret_cast<void*>(InitNothing)}});
    // A version of 1 and SMI_Initialize are enough to bind; the other slots stay null, so a caller
    // has to test a slot before calling through it.
    ASSERT_TRUE(BindSvrMgrLibrary("smitestpartial.dll"));
    EXPECT_TRUE(IsSvrMgrBound());
    EXPECT_EQ(GetSmiTable().SMI_ReqRTDataSvr, nullptr);
    const auto missing = SmiMissingEntryPoints();
    EXPECT_EQ(missing.size(), static_cast<size_t>(kSmiEntryPointCount - 2));
    EXPECT_EQ(missing.front(), "SMI_Finalize");
    EXPECT_EQ(missing.back(), "SMI_UpdateProxyInfo");
    ResetSvrMgrInterface();
}

TEST(SvrMgrHostPortTest, OnlyPlainHostAndPortPairsAreServerTexts) {
    struct Row {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // Ports 0 and 65536 fall just outside the range 1 to 65535, and 12a fails because the whole
    // text after the colon has to be a number. A host with a line break is refused, since in an
    // ini file it would begin a line of its own.
    const Row rows[] = {
        {"127.0.0.2:13792", true, "127.0.0.2", 13792},
        {"quote.example-1.cn:443", true, "quote.example-1.cn", 443},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:12a", false, "", 0},
        {":80", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {"host\r\nPort=1:80", false, "", 0},
        {"a b:80", false, "", 0},
        {"..\\x:80", false, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(ParseServerHostPort(row.text, &host, &port), row.ok);
        if (row.ok) {
            EXPECT_EQ(host, row.host);
            EXPECT_EQ(port, row.port);
        }
    }
    EXPECT_FALSE(ParseServerHostPort((std::string(254, 'h') + ":80").c_str(), nullptr, nullptr));
}

class SvrMgrStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This starting address belongs to no server in the list, so none counts as current until
        // a test checks into one.
        tree.writeFile("bin/Server.ini", "[Server]\r\nAddress=10.0.0.1\r\nPort=1\r\n");
        // The irregular entries feed the tests: dx1 stands in two groups, dx2 has no Port, bad has
        // an address with a space and a semicolon, and lt1 gives a Speed but no Capacity.
        tree.writeFile("bin/SvrMgr.ini",
                       "[Groups]\r\nCount=3\r\n"
                       "[Group1]\r\nName=电信主站\r\nISP=电信\r\nKind=1\r\nServers=dx1,dx2,bad\r\n"
                       "[Group2]\r\nName=联通主站\r\nISP=联通\r\nKind=1\r\nServers=lt1\r\n"
                       "[Group3]\r\nName=私有云\r\nISP=\r\nKind=2\r\nServers=pc1,dx1\r\n"
                       "[Server dx1]\r\nName=电信一\r\nAddress=127.0.0.1\r\nPort=4001\r\n"
                       "[Server dx2]\r\nName=电信二\r\nAddress=127.0.0.2\r\nCapacity=-1\r\nLoad=-1\r\n"
                       "[Server bad]\r\nName=坏\r\nAddress=a b;c\r\nPort=4003\r\n"
                       "[Server lt1]\r\nName=联通一\r\nAddress=127.0.0.3\r\nPort=4004\r\nSpeed=17\r\n"
                       "[Server pc1]\r\nName=云一\r\nAddress=127.0.0.4\r\nPort=4005\r\n"
                       "[Options]\r\nMACAddr=00-16-3E-00-00-09\r\n");
        ResetSvrMgrInterface();
        ASSERT_TRUE(LoadSvrMgrInterface());
        ASSERT_EQ(t().SMI_Initialize(tree.binDos().c_str()), 0);
        ASSERT_EQ(t().SMI_ReloadAllData(), 0);
        svr = t().SMI_CreateRTDataSvrObj();
    }
    void TearDown() override {
        // The record and the session are released through the table, so the table is reset last.
        t().SMI_FreeRTDataSvrObj(svr);
        t().SMI_Finalize();
        ResetSvrMgrInterface();
    }
    const SmiFunctionTable& t() { return GetSmiTable(); }
    std::string Id() { return TextAt(svr, smi::kSvrIdOffset); }
    std::string ServerIni(const char* key) {
        return ConfigureMgr::GetInstance()->GetString(13, "Server", key, "");
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope configStore;  // after the tree it works in
    void* svr = nullptr;
};

TEST_F(SvrMgrStandInTest, ListsGroupsAndServersFromTheListFile) {
    ASSERT_EQ(t().SMI_GetSvrGroupsCount(1), 3);
    void* groups = t().SMI_CreateSvrGroupArray(3);
    ASSERT_EQ(t().SMI_GetSvrGroups(1, groups, 3), 3);
    auto group = [&](int i) { return static_cast<char*>(groups) + smi::kGroupSize * i; };
    EXPECT_EQ(TextAt(group(0), smi::kGroupNameOffset), "电信主站");
    EXPECT_EQ(TextAt(group(0), smi::kGroupIspOffset), "电信");
    EXPECT_EQ(IntAt(group(2), smi::kGroupKindOffset), 2);

    // The server with an unusable address is left out; a server listed twice counts once.
    const int counts[] = {2, 1, 1};
    // Group 1 loses bad and keeps dx1 and dx2, which makes 2. Group 3 lists pc1 and dx1, but dx1
    // already counts in group 1, so only pc1 remains.
    const char* firstIds[] = {"dx1", "lt1", "pc1"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(t().SMI_GetRTDataSvrCount(group(i)), counts[i]);
        void* servers = t().SMI_CreateRTDataSvrObjArray(counts[i]);
        ASSERT_EQ(t().SMI_GetRTDataSvrs(group(i), servers, counts[i]), counts[i]);
        EXPECT_EQ(TextAt(servers, smi::kSvrIdOffset), firstIds[i]);
        t().SMI_FreeRTDataSvrObjArray(servers);
    }
    void* servers = t().SMI_CreateRTDataSvrObjArray(2);
    t().SMI_GetRTDataSvrs(group(0), servers, 2);
    EXPECT_EQ(TextAt(static_cast<char*>(servers) + smi::kSvrSize, smi::kSvrNameOffset), "电信二");
    t().SMI_FreeRTDataSvrObjArray(servers);
    t().SMI_FreeSvrGroupArray(groups);

    void* g = t().SMI_CreateSvrGroup();
    EXPECT_EQ(t().SMI_GetSvrGroupByServerID("lt1", g), 0);
    EXPECT_EQ(TextAt(g, smi::kGroupIspOffset), "联通");
    EXPECT_NE(t().SMI_GetSvrGroupByServerID("bad", g), 0);
    EXPECT_NE(t().SMI_GetSvrGroupByServerID("127.0.0.9:80", g), 0);
    t().SMI_FreeSvrGroup(g);

    void* st = t().SMI_CreateSvrStatusObj();
    ASSERT_EQ(t().SMI_GetSvrStatus("dx2", st), 0);
    EXPECT_EQ(IntAt(st, smi::kStatusCapacityOffset), -1);
    EXPECT_EQ(IntAt(st, smi::kStatusLoadOffset), -1);
    // The same record is filled again: lt1 has no Capacity, so the 0 checked below must replace
    // the -1 that dx2 left there.
    ASSERT_EQ(t().SMI_GetSvrStatus("lt1", st), 0);
    EXPECT_EQ(IntAt(st, smi::kStatusSpeedOffset), 17);
    EXPECT_EQ(IntAt(st, smi::kStatusCapacityOffset), 0);
    EXPECT_NE(t().SMI_GetSvrStatus("nosuch", st), 0);
    t().SMI_FreeSvrStatusObj(st);

    // The address has 17 characters, 18 bytes with its terminator, so 20 bytes hold it, while a
    // size of 5 gives an error.
    char mac[20];
    ASSERT_EQ(t().SMI_GetMacAddress(mac, sizeof(mac)), 0);
    EXPECT_STREQ(mac, "00-16-3E-00-00-09");
    EXPECT_NE(t().SMI_GetMacAddress(mac, 5), 0);
}

TEST_F(SvrMgrStandInTest, CheckingIntoAServerWritesItsAddressIntoServerIni) {
    EXPECT_NE(t().SMI_QueryCurrentRTDataSvr(svr), 0);
    struct Row {
        const char* server;
        int result;
        const char* address;
        const char* port;
    };
    const Row rows[] = {
        {"dx1", 0, "127.0.0.1", "4001"},
        {"dx2", 0, "127.0.0.2", "13792"},  // no Port: the quote server's default
        {"127.0.0.5:4100", 0, "127.0.0.5", "4100"},
        {"nosuch", 1, "127.0.0.5", "4100"},  // unknown: nothing written, the choice stays
        {"evil\r\n[Server]:80", 1, "127.0.0.5", "4100"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server);
        EXPECT_EQ(t().SMI_CheckIntoRTDataSvr(row.server), row.result);
        // Without this the store could answer from values cached before the check-in.
        ConfigureMgr::GetInstance()->ClearCache();
        EXPECT_EQ(ServerIni("Address"), row.address);
        EXPECT_EQ(ServerIni("Port"), row.port);
    }
    ASSERT_EQ(t().SMI_QueryCurrentRTDataSvr(svr), 0);
    EXPECT_EQ(Id(), "127.0.0.5:4100");
    ASSERT_EQ(t().SMI_ReqRTDataSvr("", svr), 0);
    EXPECT_EQ(Id(), "127.0.0.5:4100");
    EXPECT_NE(t().SMI_ReqRTDataSvr("nosuch", svr), 0);
}

TEST_F(SvrMgrStandInTest, FailOverWalksTheListPastFailedServers) {
    ASSERT_EQ(t().SMI_ReqRTDataSvr("", svr), 0);
    EXPECT_EQ(Id(), "dx1");
    ASSERT_EQ(t().SMI_CheckIntoRTDataSvr("dx1"), 0);

    // Each step: report the server in use, change, check into the new one.
    const char* expected[] = {"dx2", "lt1", "pc1"};
    // The walk crosses group borders, from dx2 in group 1 to lt1 and then pc1. The second listing
    // of dx1, after pc1, gives no further choice, so the change fails once pc1 is reported.
    for (const char* next : expected) {
        SCOPED_TRACE(next);
        ASSERT_EQ(t().SMI_QueryCurrentRTDataSvr(svr), 0);
        // The id is copied because svr is also the output of the change below, which overwrites
        // the record while the old id is still an argument.
        const std::string current = Id();
        t().SMI_ReportSvrNotUsable(current.c_str(), 1);
        t().SMI_ReloadDynData();
        ASSERT_EQ(t().SMI_ChangeRTDataSvr(current.c_str(), svr), 0);
        EXPECT_EQ(Id(), next);
        ASSERT_EQ(t().SMI_CheckIntoRTDataSvr(Id().c_str()), 0);
    }
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_EQ(ServerIni("Address"), "127.0.0.4");
    EXPECT_EQ(ServerIni("Port"), "4005");

    // The last one fails too: no server is left to change to.
    t().SMI_ReportSvrNotUsable("pc1", 1);
    EXPECT_NE(t().SMI_ChangeRTDataSvr("pc1", svr), 0);
    // A fresh choice starts over from the first server.
    ASSERT_EQ(t().SMI_ReqRTDataSvr("", svr), 0);
    // Server.ini still names pc1, but pc1 was reported as failed, so the request does not return
    // it as it returns a working server in use.
    EXPECT_EQ(Id(), "dx1");
    // A locked server is given even when it failed before.
    t().SMI_ReportSvrNotUsable("lt1", 1);
    ASSERT_EQ(t().SMI_ReqRTDataSvr("lt1", svr), 0);
    EXPECT_EQ(Id(), "lt1");
}

}  // namespace
