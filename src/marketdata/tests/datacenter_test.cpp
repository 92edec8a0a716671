/*
 * Checks the registry that creates, loads and frees the data centres of types 1 to 4, and the
 * status bar centre that turns settings into contracts. The registry makes a centre on first
 * request, and a reload builds a fresh set before loading it and posting progress messages to a
 * window. Three small markets in the global table supply the contracts that the status bar entries
 * resolve to. Factories, registry, configuration and markets are shared by the process, so the
 * fixture resets them around a test.
 */
#include "marketdata/datacenter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/dataio.h"
#include "marketdata/sbstockdatacenter.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "support/testmarkets.h"
#include "win/winapi.h"

using namespace win;

namespace {

using testmarkets::AddContract;

// Both kinds of market trade from minute 570 to 900, that is 09:30 to 15:00; only the category's
// first value depends on the type.
MARKETINFO Info(uint16_t id, uint8_t type, const char* shortName) {
    return testmarkets::Info(id, type, shortName, 8, {testmarkets::Category(type == 1 ? 100 : 130, "", {{570, 900}})});
}

// Markets: 0 Shanghai (1000: 000001, 000300), 1 Shenzhen (1001: 399001), 2 futures (2300: cu1501).
class DataCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataCenter::ReleaseInstance();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        DestroyAllMarkets();
        // The order of this list gives the market indexes used by AddContract and in the STKPTR
        // values below.
        testmarkets::Install({Info(1000, 0, "SH"), Info(1001, 0, "SZ"), Info(2300, 1, "SQS")});
        AddContract(0, "000001");
        AddContract(0, "000300");
        AddContract(1, "399001");
        AddContract(2, "cu1501");
    }
    void TearDown() override {
        // Removes the factories a test registered, since that table would otherwise carry them
        // into the next test.
        for (unsigned t = 1; t <= 4; ++t) DataCenter::SetFactory(t, nullptr);
        DataCenter::ReleaseInstance();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    // The file is written behind the configuration's back, so its cache has to be dropped or the
    // values of the previous case would be read again.
    void WriteStatusBar(const std::string& body) {
        tree.writeFile("cfg/Setting.ini", "[StatusBar]\r\n" + body);
        ConfigureMgr::GetInstance()->ClearCache();
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    std::vector<plat::test::SpyMessage> posted;
    // Holds a reference to posted and therefore must be declared after it: members are built in
    // order and destroyed in reverse, so the list outlives the spy.
    plat::test::MessageSpy window{posted};
};

TEST_F(DataCenterTest, GetCenterCreatesOnlyKnownTypesOnce) {
    DataCenter* registry = DataCenter::GetInstance();
    EXPECT_EQ(registry, DataCenter::GetInstance());
    for (int type : {0, 5, 255, -1}) {
        EXPECT_EQ(registry->GetCenter(type), nullptr) << type;
        // The cast turns -1 into 255, so this call sees an unsigned type that is just as unknown.
        EXPECT_EQ(registry->CreateCenter(static_cast<uint8_t>(type)), nullptr) << type;
    }
    // A refused request must not leave an entry behind.
    EXPECT_EQ(registry->EntryCount(), 0u);

    // The dynamic cast also proves that type 2 is the status bar centre, which the static casts
    // further down rely on.
    auto* sb = dynamic_cast<SBStockDataCenter*>(registry->GetCenter(2));
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->count, 0);  // created, not loaded
    EXPECT_EQ(registry->GetCenter(2), sb);
    for (int type = 1; type <= 4; ++type) EXPECT_NE(registry->GetCenter(type), nullptr) << type;
    EXPECT_EQ(registry->EntryCount(), 4u);

    DataCenter::ReleaseInstance();
    EXPECT_EQ(g_DataCenter, nullptr);
    DataCenter::ReleaseInstance();  // a second release does nothing
    EXPECT_EQ(g_DataCenter, nullptr);
}

TEST_F(DataCenterTest, ReloadAllPostsItsStepFirstThenEachCentreLoadsInTypeOrder) {
    ASSERT_NE(window.hwnd(), nullptr);
    DataCenter* registry = DataCenter::GetInstance();
    EXPECT_EQ(registry->ReloadAll(window), 1);
    // The messages are posted and not sent, so they reach the spy only once the queue has been
    // pumped.
    plat::test::pumpUntilIdle();
    std::vector<std::pair<UINT, WPARAM>> got;
    for (const plat::test::SpyMessage& p : posted) {
        got.emplace_back(p.msg, p.wParam);
        EXPECT_EQ(p.lParam, 0);
    }
    const UINT m = WM_USER + 1712;
    // The reload's own step, 0, comes first, followed by one message for each type as it loads.
    EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{m, 0}, {m, 1}, {m, 2}, {m, 3}, {m, 4}}));
    EXPECT_EQ(registry->EntryCount(), 4u);
    EXPECT_EQ(static_cast<SBStockDataCenter*>(registry->GetCenter(2))->count, 4);
    EXPECT_FALSE(IsDataLoading());
}

TEST_F(DataCenterTest, ReloadAllWithoutWindowPostsNothingAndStillLoads) {
    DataCenter* registry = DataCenter::GetInstance();
    auto* early = static_cast<SBStockDataCenter*>(registry->GetCenter(2));
    EXPECT_EQ(early->count, 0);
    registry->ReloadAll(nullptr);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(posted.empty());
    // Must be fetched again: the reload replaces the existing centres, so early no longer points
    // to a live object.
    auto* sb = static_cast<SBStockDataCenter*>(registry->GetCenter(2));
    EXPECT_EQ(sb->count, 4);
}

// A centre type registered by its own subsystem: records construction, load and destruction.
std::vector<std::string> g_events;
// The type is a template argument, so each instance can be built by a plain function without
// captured state, as SetFactory is given below.
template <int Type>
class RecordingCenter : public CommonDataCenter {
public:
    RecordingCenter() { g_events.push_back("new" + std::to_string(Type)); }
    ~RecordingCenter() override { g_events.push_back("delete" + std::to_string(Type)); }
    void Load(HWND) override {
        // Every centre exists before the first one loads, and the loading flag is up.
        EXPECT_EQ(DataCenter::GetInstance()->EntryCount(), 4u);
        EXPECT_TRUE(IsDataLoading());
        g_events.push_back("load" + std::to_string(Type));
    }
};
template <int Type>
CommonDataCenter* MakeRecording() {
    return new RecordingCenter<Type>();
}

TEST_F(DataCenterTest, RegisteredFactoriesAreUsedAndCentresDieInTypeOrder) {
    // Types outside 1 to 4 are refused, and the refusal is reported by the return value.
    EXPECT_FALSE(DataCenter::SetFactory(0, MakeRecording<1>));
    EXPECT_FALSE(DataCenter::SetFactory(5, MakeRecording<1>));
    ASSERT_TRUE(DataCenter::SetFactory(1, MakeRecording<1>));
    ASSERT_TRUE(DataCenter::SetFactory(3, MakeRecording<3>));
    // Type 2 gets no factory here. It is still created by the built-in one, but leaves no trace in
    // the events.
    ASSERT_TRUE(DataCenter::SetFactory(4, MakeRecording<4>));
    g_events.clear();
    DataCenter* registry = DataCenter::GetInstance();
    registry->GetCenter(3);
    registry->ReloadAll(nullptr);
    // The first "new3" comes from GetCenter. The reload deletes that centre, creates the whole set
    // and only then starts loading.
    EXPECT_EQ(g_events, (std::vector<std::string>{"new3", "delete3", "new1", "new3", "new4", "load1", "load3",
                                                   "load4"}));
    g_events.clear();
    // Recreating a type replaces (and frees) what the slot held.
    registry->CreateCenter(4);
    // The replacement is constructed before the old centre is freed.
    EXPECT_EQ(g_events, (std::vector<std::string>{"new4", "delete4"}));
    g_events.clear();
    DataCenter::ReleaseInstance();
    EXPECT_EQ(g_events, (std::vector<std::string>{"delete1", "delete3", "delete4"}));
}

TEST_F(DataCenterTest, StatusBarEntriesResolveFromSettings) {
    struct Case {
        const char* settings;
        int entry;
        const char* name;
        const char* code;  // null: unresolved
        int field;
    };
    // Entry 0 belongs to the key Stock1, entry 1 to Stock2 and so on. The pieces of a value are
    // name, market id, code and a selector; the rows show selector 0 giving field 7, 1 giving 59,
    // and 2 or 5 giving 8. A value with too few or too many pieces is dropped as a whole in favour
    // of the default entry.
    const Case cases[] = {
        {"", 0, "沪", "000001", 8},
        {"", 1, "深", "399001", 8},
        {"", 2, "300", "000300", 8},
        {"", 3, "300", "000300", 8},
        {"Stock1=上证,1000,000001,0\r\n", 0, "上证", "000001", 7},
        {"Stock1=上证,1000,000001,1\r\n", 0, "上证", "000001", 59},
        {"Stock1=上证,1000,000001,5\r\n", 0, "上证", "000001", 8},
        {"Stock1=期铜,2300,CU1501,0\r\n", 0, "期铜", "cu1501", 7},    // code case folded
        {"Stock2=深,1001\r\n", 1, "深", "399001", 8},                 // two pieces: default
        {"Stock2=a,b,c,d,e\r\n", 1, "深", "399001", 8},               // five pieces: default
        {"Stock3=三百,1000,999999,2\r\n", 2, "三百", nullptr, 8},     // code not held
        {"Stock3=三百,4242,000300,2\r\n", 2, "三百", nullptr, 8},     // market not held
        {"Stock3=三百,66536,000300,2\r\n", 2, "三百", nullptr, 8},    // id past 16 bits: 1000 + 65536
        {"Stock3=x,1000,000001,0\r\n", 3, "300", "000300", 8},       // the fourth entry is fixed
    };
    for (const Case& c : cases) {
        WriteStatusBar(c.settings);
        // A fresh centre outside the registry for each row, so nothing resolved for one setting
        // can carry over to the next.
        SBStockDataCenter sb;
        sb.Load(nullptr);
        SCOPED_TRACE(c.settings);
        ASSERT_EQ(sb.count, 4);
        EXPECT_STREQ(sb.GetEntryName(c.entry), c.name);
        EXPECT_EQ(sb.GetEntryField(c.entry), c.field);
        IDS* ids = sb.GetNameRecord(c.entry);
        if (c.code) {
            ASSERT_NE(ids, nullptr);
            EXPECT_STREQ(ids->code, c.code);
        } else {
            EXPECT_EQ(ids, nullptr);
            // The unresolved entry keeps its text so that nothing of the setting is lost.
            EXPECT_NE(sb.GetEntryText(c.entry).find(",2"), std::string::npos);
        }
    }
}

TEST_F(DataCenterTest, ReloadAgainstANewContractTableDropsVanishedContracts) {
    SBStockDataCenter sb;
    sb.Load(nullptr);
    ASSERT_NE(sb.GetNameRecord(2), nullptr);
    // A new contract table of market 1000 without 000300; 000001 keeps its index.
    TMarketData* sh = g_Markets[0];
    // Renames the record in place, so the old index stays valid but now belongs to another
    // contract. A centre that kept its index would return 600000 here.
    std::snprintf(sh->contracts[1].code, sizeof(sh->contracts[1].code), "%s", "600000");
    // Loading the same object a second time must clear the result of the first load as well as
    // look up the codes anew.
    sb.Load(nullptr);
    EXPECT_STREQ(sb.GetNameRecord(0)->code, "000001");
    EXPECT_EQ(sb.GetNameRecord(2), nullptr);  // not the contract now at the old index
    EXPECT_STREQ(sb.GetEntryName(2), "300");
}

TEST_F(DataCenterTest, ExtNameOfAContract) {
    EXPECT_EQ(CommonDataCenter::GetExtName(STKPTR(0, 0, 0)), "");  // stock market: no trading codes
    TMarketData* futures = g_Markets[2];
    ASSERT_NE(futures->extNames, nullptr);
    EXPECT_EQ(CommonDataCenter::GetExtName(STKPTR(2, 0, 0)), "");  // empty text
    // Fills the field to its last byte, so the reader has to stop at the field's size: 21
    // characters come back and nothing from beyond.
    std::memset(futures->extNames[0].code, 'A', sizeof(futures->extNames[0].code));  // no terminator
    EXPECT_EQ(CommonDataCenter::GetExtName(STKPTR(2, 0, 0)), std::string(21, 'A'));
    std::snprintf(futures->extNames[0].code, sizeof(futures->extNames[0].code), "%s", "cu1501");
    EXPECT_EQ(CommonDataCenter::GetExtName(STKPTR(2, 0, 0)), "cu1501");
    // A default-constructed key names no contract and gives an empty text.
    EXPECT_EQ(CommonDataCenter::GetExtName(STKPTR()), "");
}

}  // namespace
