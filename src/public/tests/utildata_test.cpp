#include "public/utildata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "plat/test_env.h"
#include "plat/test_files.h"
#include "plat/test_msgbox.h"
#include "public/configure.h"
#include "public/logger.h"
#include "win/fileapi.h"
#include "win/messages.h"
#include "win/user.h"

// The platform's own seam for the program path (the install tree uses it too): lets a test put
// the program folder two levels inside the tree, so that "..\\..\\" stays in it.
namespace plat {
void SetProgramPathHost(const std::string& hostExe);
}  // namespace plat

namespace {

static auto* const kUtildataTestEnv = plat::test::installEnv();

std::set<int> g_down;
short FakeKeyState(int vk) {
    short s = 0;
    if (g_down.count(vk)) s = static_cast<short>(0x8000);
    if (vk == static_cast<int>(win::VK_NUMLOCK) && g_down.count(-1)) s |= 1;
    return s;
}

int UtildataKey(win::UINT vk, std::set<int> down = {}) {
    g_down = down;
    int r = HotKeyCommandOfKey(vk);
    g_down.clear();
    return r;
}

std::string CurrentFolder() {
    char buf[1024] = {};
    win::GetCurrentDirectoryA(sizeof(buf), buf);
    std::string s = buf;
    if (!s.empty() && s.back() != '\\') s += '\\';
    return s;
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        TUtilData::SetClockCheckEnabled(false);
        SetHotKeyStateReader(FakeKeyState);
        userDos = tree.dos("user\\me");
        tree.writeFile("cfg/UserPath.INI", "[Path]\r\nUserPath=" + userDos + "\r\n");
        tree.writeFile("cfg/zqpage0.ppg", "page");
        tree.writeFile("cfg/Setting.ini",
                       "[Parameter]\r\nLastTheme=1\r\nMaxDataRecords=100\r\nCycleOrder=1D,1D,0T\r\n");
        tree.writeFile("cfg/clrfont.ini",
                       "[Color1]\r\nCOLOR01=255\r\nCOLOR72=16777215\r\n[Font1]\r\nFONT03=1,14,黑体 粗\r\n");
        tree.writeFile("cfg/NightTrade.ini", "[Option]\r\nResortTrade=0\r\nBeginMinute=1230\r\n");
        tree.writeFile("user/me/HotKey.ini", "[HotKey]\r\nh82=F8\r\nh60=ctrl+p\r\nh46=\r\n");
        tree.writeFile("user/me/LP3.DAT", std::string("..\\cfg\\gone.ppg") + std::string(245, '\0'));
        // Construction must not depend on the folder it starts in.
        win::SetCurrentDirectoryA(tree.dos("cfg").c_str());
    }
    void TearDown() override { SetHotKeyStateReader(nullptr); }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    std::string userDos;
};

TEST_F(StartUp, PreparesFoldersFilesAndSettings) {
    {
        TUtilData util;
        EXPECT_EQ(CurrentFolder(), tree.binDos());
        // A writable folder without its backslash: used with one, the file keeps the value.
        EXPECT_EQ(std::string(UserFolder), userDos + "\\");
        EXPECT_EQ(ConfigureMgr::GetUserFolder(), userDos + "\\");
        EXPECT_EQ(tree.readFile("cfg/UserPath.INI"), "[Path]\r\nUserPath=" + userDos + "\r\n");
        EXPECT_FALSE(tree.exists("user/me/___wt___.dat"));

        const std::string blocks = tree.readFile("user/me/blocks.ini");
        EXPECT_EQ(blocks.size(), 37u);
        EXPECT_EQ(blocks, "[FileInfo]\r\nVersion=1\r\n\r\n[我的板块]\r\n");
        EXPECT_EQ(tree.readFile("user/me/LP3.DAT"), std::string("..\\cfg\\zqpage0.ppg") + std::string(242, '\0'));

        EXPECT_EQ(LastTheme, 1);
        EXPECT_EQ(BarLimit, 100);
        EXPECT_EQ(SystemColorTable[0], 255u);
        EXPECT_EQ(SystemColorTable[71], 16777215u);
        EXPECT_EQ(SystemColorTable[1], 0xC0C0C0u);  // missing: the built-in colour
        EXPECT_EQ(UserFontTable[2].style, 1);
        EXPECT_EQ(UserFontTable[2].size, 14);
        EXPECT_STREQ(UserFontTable[2].face, "黑体");
        EXPECT_STREQ(UserFontTable[0].face, "宋体");
        EXPECT_EQ(UserFontTable[0].size, 12);
        EXPECT_EQ(OnlineSrvMode, 3);
        EXPECT_EQ(GrapPriceMode, 0);
        EXPECT_FALSE(NightResortTrade);
        EXPECT_EQ(NightBeginMinute, 1230);
        EXPECT_NE(ServerBaseTime.Value(), 0u);

        // CycleOrder "1D,1D,0T": D shown, T hidden, then the rest hidden in id order.
        EXPECT_EQ(PeriodCycleOrder[0].id, 8);
        EXPECT_EQ(PeriodCycleOrder[0].shown, 1);
        EXPECT_EQ(PeriodCycleOrder[1].id, 0);
        EXPECT_EQ(PeriodCycleOrder[1].shown, 0);
        EXPECT_EQ(PeriodCycleOrder[2].id, 1);
        EXPECT_EQ(PeriodCycleOrder[9].id, 9);
        EXPECT_EQ(PeriodCycleOrder[14].id, 14);

        // Hot keys: the table by id, the user's texts over the built-in ones.
        EXPECT_EQ(HotKeyTable[58].code, 59);
        EXPECT_STREQ(HotKeyTable[58].name, "全屏");
        EXPECT_EQ(HotKeyTable[45].flags, 0u);  // h46 emptied by the user
        EXPECT_EQ(HotKeyTable[84].code, 0);

        struct Case {
            win::UINT vk;
            std::set<int> down;
            int want;
        } cases[] = {
            {'P', {win::VK_CONTROL}, 59},             // 全屏 comes before the user's copy on 60
            {win::VK_F8, {}, 82},                     // the user's F8 on 分时图 is shown first
            {win::VK_F8, {win::VK_SHIFT}, 74},
            {win::VK_F4, {win::VK_MENU}, 76},
            {win::VK_F4, {win::VK_CONTROL}, 0},      // 60 was moved to CTRL+P by the user
            {win::VK_HOME, {}, 78},
            {win::VK_NUMPAD7, {}, 78},               // NumLock off: keypad 7 is Home
            {win::VK_NUMPAD5, {}, 0},
            {win::VK_F1, {}, 28},
            {win::VK_F10, {}, 0},                    // removed by the user
            {win::VK_OEM_MINUS, {}, 58},
            {win::VK_SUBTRACT, {}, 58},
            {win::VK_MULTIPLY, {}, 79},
            {'1', {}, 0},                            // typed codes are the wizard's
            {win::VK_NUMPAD1, {-1}, 0},
            {'P', {}, 0},
            {'P', {win::VK_CONTROL, win::VK_SHIFT}, 0},
            {win::VK_F11, {}, 83},
        };
        for (const auto& c : cases) EXPECT_EQ(UtildataKey(c.vk, c.down), c.want) << c.vk;

        // Saving writes every entry's text under its id.
        SaveHotKeys();
        const std::string saved = tree.readFile("user/me/HotKey.ini");
        EXPECT_NE(saved.find("h59=CTRL+P"), std::string::npos);
        EXPECT_NE(saved.find("h75=CTRL+SHIFT+S"), std::string::npos);
        EXPECT_NE(saved.find("h84=810+ENTER"), std::string::npos);

        EXPECT_EQ(LoadLoggerDll(), 1);  // the built-in journal library is there
        ASSERT_NE(GetDataRecordBuffer(), nullptr);
        EXPECT_EQ(GetDataRecordBuffer(), GetDataRecordBuffer());
    }
    // With the system page there, nothing was said.
    EXPECT_TRUE(plat::test::shownBoxes().empty());
    // A second start with the page file gone keeps LP3.DAT naming the default and says so, then
    // goes on.
    tree.writeFile("cfg/UserPath.INI", "[Path]\r\nUserPath=" + userDos + "\\\r\n");
    win::DeleteFileA(tree.dos("cfg\\zqpage0.ppg").c_str());
    plat::test::expectMessageBox({"文件 Zqpage0.ppg 不存在，页面无法正常显示。  ", "错误",
                                  win::MB_TOPMOST | win::MB_ICONERROR, 0xFFFFFFFF},
                                 win::IDOK);
    {
        TUtilData util;
        EXPECT_EQ(std::string(UserFolder), userDos + "\\");
        EXPECT_EQ(BarLimit, 100);
    }
    EXPECT_EQ(tree.readFile("user/me/LP3.DAT"), std::string("..\\cfg\\zqpage0.ppg") + std::string(242, '\0'));
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(plat::test::shownBoxes().size(), 1u);
}

TEST(UserFolder, EmptyOrUnwritableSettingsFallBack) {
    TUtilData::SetClockCheckEnabled(false);
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("a/b/bin/zq.exe", "");
    tree.writeFile("a/b/cfg/zqpage0.ppg", "page");
    tree.writeFile("a/b/cfg/blocker", "a file where a folder should be");
    plat::SetProgramPathHost(tree.host("a/b/bin/zq.exe"));
    struct Case {
        std::string configured;  // "" writes no value
    } cases[] = {{""}, {tree.dos("a\\b\\cfg\\blocker\\ZorqUser")}};
    for (const auto& c : cases) {
        tree.writeFile("a/b/cfg/UserPath.INI", c.configured.empty() ? "" : "[Path]\r\nUserPath=" + c.configured + "\r\n");
        {
            TUtilData util;
            EXPECT_EQ(std::string(UserFolder), "..\\..\\ZorqUser\\") << c.configured;
        }
        EXPECT_NE(tree.readFile("a/b/cfg/UserPath.INI").find("UserPath=..\\..\\ZorqUser\\"), std::string::npos)
            << c.configured;
        EXPECT_TRUE(tree.exists("a/ZorqUser/blocks.ini")) << c.configured;
    }
}

// Whatever became of the colour file, the board's texts differ from their backgrounds: a value
// that is missing, empty or damaged comes from cfg/backup/clrfont.ini, else from the built-in
// scheme.
TEST(UserColours, AMissingEmptyOrDamagedColourFileStillGivesReadableTexts) {
    struct Row {
        const char* name;
        const char* file;  // null: no file
    };
    const Row rows[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"random", "\x8f\x01\xff garbage=\r\n[[[\r\nCOLOR01\r\n=7\r\n"},
        {"half", "[Color0]\r\nCOLOR01=0\r\nCOLOR02=12632256\r\nCOLOR03=1"},
        {"damaged values", "[Color0]\r\nCOLOR01=0\r\nCOLOR20=abc\r\nCOLOR21=-5\r\nCOLOR22=99999999999\r\nCOLOR19=\r\n"},
    };
    // Backgrounds of the views and the board; the texts drawn on them.
    const int backgrounds[] = {0, 16};
    const int texts[] = {17, 18, 19, 20, 21, 22, 46, 47, 48, 49};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        plat::test::TempInstallTree tree = plat::test::makeInstallTree();
        if (r.file) tree.writeFile("cfg/clrfont.ini", r.file);
        ConfigureMgr::ReleaseInstance();
        LoadUserColors(0);
        for (int b : backgrounds)
            for (int t : texts) EXPECT_NE(SystemColorTable[t], SystemColorTable[b]) << t << " on " << b;
        // The backup file's values come before the built-in ones.
        tree.writeFile("cfg/backup/clrfont.ini", "[Color0]\r\nCOLOR21=255\r\nCOLOR20=abc\r\n");
        ConfigureMgr::ReleaseInstance();
        LoadUserColors(0);
        EXPECT_EQ(SystemColorTable[20], 255u);
        EXPECT_NE(SystemColorTable[19], SystemColorTable[0]);
        ConfigureMgr::ReleaseInstance();
    }
    // A whole file is read as it is.
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/clrfont.ini", "[Color0]\r\nCOLOR01=16777215\r\nCOLOR21=0\r\n");
    ConfigureMgr::ReleaseInstance();
    LoadUserColors(0);
    EXPECT_EQ(SystemColorTable[0], 16777215u);
    EXPECT_EQ(SystemColorTable[20], 0u);
    ConfigureMgr::ReleaseInstance();
}

TEST_F(StartUp, DetailItemLayouts) {
    tree.writeFile("cfg/defui.ini", "[UI]\r\nDetailItem32=5,4,300,,7\r\n");
    TUtilData util;
    uint8_t items[128];
    std::memset(items, 0xEE, sizeof(items));
    LoadDetailItemsOfKind(1, items, false);  // the built-in layout
    EXPECT_EQ(items[0], 31);
    EXPECT_EQ(items[25], 14);
    EXPECT_EQ(items[26], 0);
    EXPECT_EQ(items[127], 0);
    LoadDetailItemsOfKind(2, items, false);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(items)), std::string("\x05\x04\x2C\x07"));
    const uint8_t mine[] = {9, 8, 7, 0, 6};
    SaveDetailItemsOfKind(2, mine);
    LoadDetailItemsOfKind(2, items, false);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(items)), std::string("\x09\x08\x07"));
    LoadDetailItemsOfKind(2, items, true);  // the system copy is unchanged
    EXPECT_EQ(items[0], 5);
}

TEST(CycleOrder, ParseAndSave) {
    struct Case {
        const char* text;
        const char* saved;
    } cases[] = {
        {kDefaultCycleOrder, kDefaultCycleOrder},
        {"", "0T,01,03,0Y,05,015,030,060,0D,0W,0M,0S,0X,0120,0240"},
        {"1D,1D,0T", "1D,0T,01,03,0Y,05,015,030,060,0W,0M,0S,0X,0120,0240"},
        {"1240,1120,115,11", "1240,1120,115,11,0T,03,0Y,05,030,060,0D,0W,0M,0S,0X"},
        {"1Q,1W,x,,1M", "1W,1M,0T,01,03,0Y,05,015,030,060,0D,0S,0X,0120,0240"},
    };
    for (const auto& c : cases) {
        ParseCycleOrder(c.text);
        char out[80];
        FormatCycleOrder(out, sizeof(out));
        EXPECT_STREQ(out, c.saved) << c.text;
    }
}

TEST(UserFolder, FallbackForAnUnwritableFolder) {
    EXPECT_EQ(UserFolderFallback("D:\\Users\\ZorqUser"), "..\\..\\ZorqUser\\");
    EXPECT_EQ(UserFolderFallback("D:\\Users\\ZorqUser\\\\"), "..\\..\\ZorqUser\\");
    EXPECT_EQ(UserFolderFallback("ZorqUser"), "..\\..\\");
}

}  // namespace
