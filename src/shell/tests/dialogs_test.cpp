// The main menu's dialogs on their own: the hot-key editor's "确定" over a working copy, the
// hot-key list, the user information box, the version and date texts, the text input box and
// the market chooser.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../views/tests/support/viewfix.h"
#include "controls/inputtext.h"
#include "controls/xpstringgrid.h"
#include "marketdata/market.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "shell/dialogs/hotkeydlg.h"
#include "shell/dialogs/smalldlgs.h"
#include "vcl/comctrls.h"
#include "win/fileapi.h"
#include "win/profile.h"
#include "win/user.h"

namespace {

// Base for the dialog tests. SetUp saves the global UserFolder and HotKeyTable, points the folder
// at a test path and loads the table with no key file present; TearDown puts both globals back.
// Tests may therefore change the table freely, as long as they go through HotKeyFile() for the
// file.
class ShellDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        world_ = std::make_unique<viewfix::World>();
        std::memcpy(savedUserFolder_, UserFolder, sizeof savedUserFolder_);
        std::memcpy(savedTable_, HotKeyTable, sizeof savedTable_);
        // HotKeyFile() builds its path from UserFolder, so the folder has to be set before the
        // delete and the load below.
        std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
        // A file left behind by an aborted run would otherwise feed its keys into LoadHotKeys()
        // and change the starting table.
        win::DeleteFileA(HotKeyFile().c_str());
        LoadHotKeys();
    }
    void TearDown() override {
        // Queued messages are run while world_ still exists, and before the check for boxes that
        // were expected but did not appear.
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        // Must come before UserFolder is restored: afterwards HotKeyFile() would name a file in
        // the original folder.
        win::DeleteFileA(HotKeyFile().c_str());
        world_.reset();
        std::memcpy(UserFolder, savedUserFolder_, sizeof savedUserFolder_);
        std::memcpy(HotKeyTable, savedTable_, sizeof savedTable_);
    }
    static std::string HotKeyFile() { return std::string(UserFolder) + "HotKey.ini"; }
    static bool HotKeyFileExists() {
        return win::GetFileAttributesA(HotKeyFile().c_str()) != win::INVALID_FILE_ATTRIBUTES;
    }
    // Gives a command's key text from the global table. Commands count from 1 and the table from
    // 0, so command 1 reads HotKeyTable[0]; passing 0 would read before the array.
    static std::string TextOf(int command) {
        char text[kHotKeyTextMax + 1] = {};
        FormatHotkeyText(&HotKeyTable[command - 1], text);
        return text;
    }
    std::unique_ptr<viewfix::World> world_;
    char savedUserFolder_[sizeof UserFolder] = {};
    HotKeyEntry savedTable_[kHotKeyTableSize] = {};
};

TEST_F(ShellDialogsTest, HotKeyEditorShowsEveryCommandOnItsRow) {
    TSetHotkeyDlg dialog(nullptr);
    EXPECT_EQ(dialog.XPStringGrid1->LeftCol(), 0);  // the names' column is shown
    EXPECT_EQ(dialog.XPStringGrid1->Col(), 1);
    for (int command = 1; command <= kHotKeyCount; ++command) {
        // Rows are found through RowOf(), not assumed to follow command order. The range is
        // asserted first because the cells are read with this index.
        const int row = dialog.RowOf(command);
        ASSERT_GE(row, 0);
        ASSERT_LT(row, kHotKeyCount);
        EXPECT_EQ(dialog.XPStringGrid1->Cells(1, row), TextOf(command)) << command;
        const HotKeyEntry& e = HotKeyTable[command - 1];
        // A name may fill its array with no terminating zero, so its length is bounded by the
        // array's size.
        EXPECT_EQ(dialog.XPStringGrid1->Cells(0, row), std::string(e.name, strnlen(e.name, sizeof e.name)))
            << command;
    }
}

// Checks that the editor takes all rows or none: row 1 holds a valid new key, yet answering No for
// row 2 must keep it out of the table and the file as well.
TEST_F(ShellDialogsTest, HotKeyEditorNoLeavesTableAndFileUntouched) {
    HotKeyEntry before[kHotKeyTableSize];
    std::memcpy(before, HotKeyTable, sizeof before);
    TSetHotkeyDlg dialog(nullptr);
    // An earlier row is changed and valid; a later one does not read back as typed.
    dialog.XPStringGrid1->SetCells(1, dialog.RowOf(1), "CTRL+Q");
    dialog.XPStringGrid1->SetCells(1, dialog.RowOf(2), "SHIFT+CTRL+S");
    // The answer is queued before the click, since the box opens inside XPButton1Click(). The
    // expected text holds the proposed spelling, not the typed one.
    plat::test::expectMessageBox(plat::test::Match("CTRL+SHIFT+S", "错误"), win::IDNO);
    dialog.ModalResult = vcl::mrNone;
    dialog.XPButton1Click(nullptr);
    EXPECT_EQ(dialog.ModalResult, vcl::mrNone);
    // Compares the raw bytes of the whole table, so entries past kHotKeyCount are covered too.
    EXPECT_EQ(std::memcmp(before, HotKeyTable, sizeof before), 0);
    EXPECT_FALSE(HotKeyFileExists());
    // The typed text stays for the trader to mend.
    EXPECT_EQ(dialog.XPStringGrid1->Cells(1, dialog.RowOf(2)), "SHIFT+CTRL+S");
}

// The Yes path: the proposed spelling replaces the typed one in the cell, and both changed rows
// reach the table and the file.
TEST_F(ShellDialogsTest, HotKeyEditorYesTakesTheProposalAndSaves) {
    TSetHotkeyDlg dialog(nullptr);
    dialog.XPStringGrid1->SetCells(1, dialog.RowOf(1), "ctrl+q");  // case alone is no fault
    dialog.XPStringGrid1->SetCells(1, dialog.RowOf(2), "SHIFT+CTRL+S");
    plat::test::expectMessageBox(plat::test::Match("CTRL+SHIFT+S", "错误"), win::IDYES);
    dialog.XPButton1Click(nullptr);
    EXPECT_EQ(dialog.ModalResult, vcl::mrOk);
    EXPECT_EQ(dialog.XPStringGrid1->Cells(1, dialog.RowOf(2)), "CTRL+SHIFT+S");
    EXPECT_EQ(TextOf(1), "CTRL+Q");
    EXPECT_EQ(TextOf(2), "CTRL+SHIFT+S");
    ASSERT_TRUE(HotKeyFileExists());
    // The file holds the whole table: a fresh load gives it back.
    std::memset(HotKeyTable, 0, sizeof HotKeyTable);
    // The table was zeroed just before, so the texts checked next can come only from this load.
    LoadHotKeys();
    EXPECT_EQ(TextOf(1), "CTRL+Q");
    EXPECT_EQ(TextOf(2), "CTRL+SHIFT+S");
    char text[64] = {};
    // Reads the entry without LoadHotKeys(), which pins the file's layout: command 2 is stored as
    // text under key h2 in section HotKey.
    win::GetPrivateProfileStringA("HotKey", "h2", "", text, sizeof text, HotKeyFile().c_str());
    EXPECT_STREQ(text, "CTRL+SHIFT+S");
}

// Every text the editor shows must read back as the same key: no box is scripted, and the table
// must match byte for byte after the save.
TEST_F(ShellDialogsTest, HotKeyEditorUnchangedTableSavesWithoutQuestions) {
    HotKeyEntry before[kHotKeyTableSize];
    std::memcpy(before, HotKeyTable, sizeof before);
    TSetHotkeyDlg dialog(nullptr);
    dialog.XPButton1Click(nullptr);
    EXPECT_EQ(dialog.ModalResult, vcl::mrOk);
    EXPECT_TRUE(plat::test::shownBoxes().empty());
    EXPECT_EQ(std::memcmp(before, HotKeyTable, sizeof before), 0);
}

// A process killed while it saves the table, at another moment in each round: the next load
// gives the table before or after the save, never a mixture or a cut one.
TEST_F(ShellDialogsTest, HotKeySaveKilledLeavesTheOldOrTheNewTable) {
    std::vector<std::string> tableA, tableB;
    for (int command = 1; command <= kHotKeyCount; ++command) tableA.push_back(TextOf(command));
    HotKeyEntry entriesA[kHotKeyTableSize], entriesB[kHotKeyTableSize];
    std::memcpy(entriesA, HotKeyTable, sizeof entriesA);
    // The second table differs in its first and its last line.
    char first[] = "CTRL+Q", last[] = "CTRL+SHIFT+Q";
    ParseHotkeyText(&HotKeyTable[0], first);
    ParseHotkeyText(&HotKeyTable[kHotKeyCount - 1], last);
    for (int command = 1; command <= kHotKeyCount; ++command) tableB.push_back(TextOf(command));
    std::memcpy(entriesB, HotKeyTable, sizeof entriesB);
    // If the loaded table already held these two keys, the check after each kill could not tell
    // old from new.
    ASSERT_NE(tableA, tableB);
    // A fork copies only this thread: with others running it could inherit a held lock. A
    // thread of an earlier test may still be on its way out: it is waited for, the time limit
    // only bounding a hang.
    std::string others;
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        others.clear();
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
            // The main thread's task id equals the process id, so that entry is this thread and is
            // skipped.
            if (!e.is_directory() || e.path().filename() == std::to_string(getpid())) continue;
            std::string name;
            // The name serves the failure message. If the thread ends before the file is opened
            // the name stays empty, but its id is still listed, and the next pass looks again.
            std::ifstream((e.path() / "comm").string()) >> name;
            others += " " + e.path().filename().string() + ":" + name;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole seconds are compared, so the limit falls between 20 and 21 seconds: started at
        // 100.9, the loop gives up at 121.0, as 121 - 100 is above 20.
        if (others.empty() || now.tv_sec - start.tv_sec > 20) break;
        sched_yield();
    }
    ASSERT_EQ(others, "") << "threads besides this one";
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child never leaves this block: it saves until it is killed, or ends through _exit(),
        // which skips the exit handlers and buffered output copied from the parent. It closes its
        // read end so that a vanished parent makes the write fail.
        if (pid == 0) {
            // Saves the two tables in turn, one byte down the pipe after each save.
            close(fds[0]);
            for (int i = 0;; ++i) {
                std::memcpy(HotKeyTable, i % 2 ? entriesB : entriesA, sizeof entriesA);
                SaveHotKeys();
                const char byte = 1;
                if (write(fds[1], &byte, 1) != 1) _exit(2);
            }
        }
        // With the parent's copy of the write end closed, a child that dies early makes read()
        // return 0 instead of blocking forever.
        close(fds[1]);
        // Killed after 1 to 8 saves, while the next one runs.
        for (int saves = 0; saves <= round; ++saves) {
            char byte = 0;
            ASSERT_EQ(read(fds[0], &byte, 1), 1) << "the child did not save";
        }
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up a save.
        kill(pid, SIGKILL);
        close(fds[0]);
        int status = 0;
        // Waiting here ensures the child is gone before the file is loaded and before the next
        // round starts another writer.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::memset(HotKeyTable, 0, sizeof HotKeyTable);
        LoadHotKeys();
        std::vector<std::string> loaded;
        for (int command = 1; command <= kHotKeyCount; ++command) loaded.push_back(TextOf(command));
        // The child does not wait for its bytes to be read and may be further on than the count
        // suggests, so either table is accepted.
        EXPECT_TRUE(loaded == tableA || loaded == tableB) << loaded.front() << " ... " << loaded.back();
    }
}

TEST_F(ShellDialogsTest, HotKeyListButtons) {
    Thotkeydlg list(nullptr);
    int customised = 0;
    list.onCustomize = [&] { ++customised; };
    list.Show();
    EXPECT_TRUE(list.Visible());
    list.XPButton2->Click();
    EXPECT_EQ(customised, 1);
    list.XPButton1->Click();
    EXPECT_FALSE(list.Visible());
    const std::string text = HotKeyReferenceText();
    EXPECT_NE(text.find("Ctrl+S"), std::string::npos);
    EXPECT_NE(text.find("F12"), std::string::npos);
}

TEST_F(ShellDialogsTest, UserInfoWithoutLogin) {
    TAboutBox box(nullptr);
    box.loggedIn = 0;
    box.ShowUserInfo();
    EXPECT_EQ(box.Label9->Caption(), "未登录");
    EXPECT_EQ(box.Label7->Caption(), "－");
    EXPECT_FALSE(box.Label7->Enabled());
    // The same box is filled a second time, so ShowUserInfo() must also undo the logged-out look.
    box.loggedIn = 1;
    std::snprintf(box.loginName, sizeof box.loginName, "%s", "trader01");
    box.expiry = 20150630;
    box.ShowUserInfo();
    EXPECT_EQ(box.Label7->Caption(), "trader01");
    EXPECT_EQ(box.Label8->Caption(), "2015年06月30日");
    EXPECT_TRUE(box.Label8->Enabled());
}

TEST_F(ShellDialogsTest, VersionAndDateTexts) {
    // The number splits as major * 10000000 + minor * 10000 + build: 51230007 gives 5, then
    // 1230007 / 10000 = 123, and 7 remains.
    EXPECT_EQ(FormatProgramVersion(50000022u), "5.0.22");
    EXPECT_EQ(FormatProgramVersion(51230007u), "5.123.7");
    EXPECT_EQ(FormatExpiryDate(20150630), "2015年06月30日");
    // Zero gets no special text; its digits are padded like those of a real date.
    EXPECT_EQ(FormatExpiryDate(0), "0000年00月00日");
}

// One dialog is set up three times, so each Setup() must also replace what the previous one left.
// Mode 0 shows a plain edit, 1 masks it with '*', and 2 hides it; a length of -1 becomes MaxLength
// 0, which means no limit.
TEST_F(ShellDialogsTest, InputTextModes) {
    TInputTextDlg dialog(nullptr);
    dialog.Setup("循环报价", "间隔(秒):", nullptr, 0, 3);
    EXPECT_TRUE(dialog.Edit1->Visible());
    EXPECT_FALSE(dialog.CheckBox1->Visible());
    EXPECT_EQ(dialog.Edit1->MaxLength(), 3);
    dialog.Setup("密码", "密码:", "记住", 1, -1);
    EXPECT_EQ(dialog.Edit1->PasswordChar(), '*');
    EXPECT_TRUE(dialog.CheckBox1->Visible());
    EXPECT_EQ(dialog.Edit1->MaxLength(), 0);
    dialog.Setup("提示", "只有一句话", nullptr, 2, 10);
    EXPECT_FALSE(dialog.Edit1->Visible());
    EXPECT_EQ(dialog.Mode(), 2);
}

TEST_F(ShellDialogsTest, MarketChooserNeedsARow) {
    TMarketSelectDlg dialog(nullptr);
    // Asserted because the last row's index is Count() - 1, which would be -1 for an empty list.
    ASSERT_GT(dialog.ListView1->Items()->Count(), 0);
    dialog.ModalResult = vcl::mrNone;
    dialog.Button1Click(nullptr);
    EXPECT_EQ(dialog.ModalResult, vcl::mrNone);
    const int last = dialog.ListView1->Items()->Count() - 1;
    dialog.ListView1->SetSelected(dialog.ListView1->Items()->Item(last));
    dialog.Button1Click(nullptr);
    EXPECT_EQ(dialog.ModalResult, vcl::mrOk);
    // The row's Data carries the market type, and the dialog hands it back narrowed to one byte.
    EXPECT_EQ(dialog.result, static_cast<uint8_t>(dialog.ListView1->Items()->Item(last)->Data));
    EXPECT_NE(std::string(MarketTypeText(0)), "");
}

// The dialogs as drawn, off-screen with box glyphs, each cut to at most 400 x 300 pixels.
class ShellDialogsGolden : public ShellDialogsTest {
protected:
    void SetUp() override {
        // The base goes first: it resets the test state and loads the table that the hot-key
        // editor draws.
        ShellDialogsTest::SetUp();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
    }
    // Drawn through WM_PRINT (no caret), or as shown on the screen for the list view, whose
    // rows paint only on WM_PAINT.
    static void Expect(vcl::TForm& form, const char* name, bool asShown = false) {
        form.Show();
        plat::test::pumpUntilIdle();
        const plat::test::Image whole =
            asShown ? plat::test::screenshot(form.Handle(), true) : plat::test::renderOffscreen(form.Handle());
        plat::test::Image cut;
        // The cut keeps the top left corner and never enlarges: a 520 x 260 form gives 400 x 260.
        cut.width = std::min(whole.width, 400);
        cut.height = std::min(whole.height, 300);
        // Pixels are appended row by row from the top, so at width 400 the point x = 5, y = 2
        // lands at index 805.
        for (int y = 0; y < cut.height; ++y)
            for (int x = 0; x < cut.width; ++x) cut.px.push_back(whole.at(x, y));
        plat::test::expectGolden(cut, SHELL_GOLDEN_DIR, name);
        form.Hide();
    }
};

// Each dialog lives in its own block and is destroyed before the next is built. Login name, expiry
// date and captions are fixed values, so the pictures can repeat from run to run.
TEST_F(ShellDialogsGolden, HotKeyEditorListAboutMarketChooserAndCycleInput) {
    {
        TSetHotkeyDlg dialog(nullptr);
        Expect(dialog, "dialog_set_hotkeys");
    }
    {
        Thotkeydlg list(nullptr);
        Expect(list, "dialog_hotkey_list");
    }
    {
        TAboutBox box(nullptr);
        box.loggedIn = 1;
        std::snprintf(box.loginName, sizeof box.loginName, "%s", "trader01");
        box.expiry = 20150630;
        box.ShowUserInfo();
        Expect(box, "dialog_about_user");
    }
    {
        TMarketSelectDlg dialog(nullptr);
        Expect(dialog, "dialog_market_select", true);
    }
    {
        TInputTextDlg dialog(nullptr);
        dialog.Setup("循环报价", "间隔(秒):", nullptr, 0, 3);
        Expect(dialog, "dialog_cycle_input");
    }
}

}  // namespace
