// The page manager driven by injected input and answered message boxes: save mode (an empty
// name, a system page's title, a user page's title), management mode (refused deletions, Yes
// and No, the order buttons at the ends) and save as through the real page list.
#include "views/pagemanager.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "plat/plat_test.h"
#include "plat/test_input.h"
#include "plat/test_vcl.h"
#include "support/viewfix.h"
#include "win/user.h"

namespace {

using plat::test::expectMessageBox;
using plat::test::Match;
using plat::test::vclPump;

// Builds the smallest page file the tests need, 116 bytes: eight bytes of signature, the title
// from offset 8, the number 40 at offset 72 and then 40 zero bytes. The zero fill ends the title,
// so a title must stay under 64 bytes or it would run into the number. The Chinese titles take
// several bytes a character.
std::string PageFile(const char* title) {
    std::string b(76 + 40, '\0');
    std::memcpy(&b[0], "zqpage17", 8);
    std::memcpy(&b[8], title, std::strlen(title));
    const int32_t n = 40;
    // The number equals the count of bytes after the 76-byte head. Change the buffer size and this
    // value together.
    std::memcpy(&b[72], &n, 4);
    return b;
}

// Input is injected in screen coordinates, so the point is converted from the control's own. The
// pump afterwards lets the click's handlers finish before the caller checks anything. A box that
// the click opens is answered inside this call, so its expectation has to be registered first.
void Click(vcl::TControl* c, int x = 6, int y = 6) {
    const vcl::TPoint p = c->ClientToScreen(vcl::TPoint(x, y));
    plat::test::click(nullptr, p.x, p.y);
    vclPump();
}

// Selects a line as a user would, 8 pixels in from its left edge and halfway down, so the list's
// own click handling runs. Setting ItemIndex directly would not test that path.
void ClickLine(TPageMngr& d, int line) {
    const vcl::TRect r = d.ListBox1->ItemRect(line);
    Click(d.ListBox1, r.Left + 8, r.Top + r.Height() / 2);
}

// What the dialog shows, as opposed to ListTitles, which reads the global list behind it. Tests
// compare both after a change to see that the two stay in step.
std::vector<std::string> Lines(TPageMngr& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.ListBox1->Count(); ++i) out.push_back(d.ListBox1->Items()->Strings(i));
    return out;
}

// Copies the titles out, so a result stays valid when the global list is later changed, reloaded
// or released.
std::vector<std::string> ListTitles() {
    std::vector<std::string> out;
    for (int i = 0; i < PageCount; ++i) out.emplace_back(PageList[i].title);
    return out;
}

// The names the main window and the page writer call, as they call them.
static_assert(sizeof(CPageData) == 324 && offsetof(CPageData, path) == 64);
// These checks fail the build, not the run, when a signature or type that other code relies on
// changes.
static_assert(std::is_same_v<decltype(&LoadPageList), void (*)()>);
static_assert(std::is_same_v<decltype(&SavePageIndex), bool (*)()>);
static_assert(std::is_same_v<decltype(PageList), CPageData*> && std::is_same_v<decltype(PageCount), int32_t>);
static_assert(std::is_constructible_v<TPageMngr, vcl::TComponent*>);
// 260 is also the room CPageData has from path to its end: 324 - 64.
static_assert(sizeof(TPageMngr::currentPath) == 260 && std::is_same_v<decltype(TPageMngr::changed), bool>);
static_assert(std::is_base_of_v<PageListHooks, SavedPageList>);

// Covers the icon bits, the button set in the low four bits and the topmost flag. Other bits, such
// as the one choosing the default button, lie outside it.
const win::UINT kIconAndButtons = win::MB_ICONMASK | 0x0F | win::MB_TOPMOST;

// The list: 系统 (..\cfg\zqpage1.ppg), 甲 (user zqpage0), 乙 (user zqpage2).
class PageManagerTest : public ::testing::Test {
protected:
    // The page list is global and outlives a test, so it is released before anything else. The
    // three files must exist before LoadPageList reads the folders. The final assert fixes the
    // order because the tests address pages by line number; if it fails, the test body does not
    // run.
    void SetUp() override {
        ReleasePageList();
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
        world.tree.writeFile("cfg/zqpage1.ppg", PageFile("系统"));
        world.tree.writeFile("user/zqpage0.ppg", PageFile("甲"));
        world.tree.writeFile("user/zqpage2.ppg", PageFile("乙"));
        LoadPageList();
        ASSERT_EQ(ListTitles(), (std::vector<std::string>{"系统", "甲", "乙"}));
    }
    // Pending messages are pumped first, so that a late dialog or box still counts. An expectation
    // that no dialog or box met then fails the test here, which is how a missing box is noticed.
    // The list is released while world still exists, since the fixture's members are destroyed
    // after TearDown.
    void TearDown() override {
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        plat::test::resetVcl();
        ReleasePageList();
    }
    viewfix::World world;
};

// The lambda is only registered here. It runs later, inside AskPageTitle, while the dialog is
// open, and walks through three refusals or cancellations before the one answer that closes the
// dialog.
TEST_F(PageManagerTest, SaveModeRefusesAnEmptyNameAndASystemTitleAndAsksForAUserTitle) {
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        EXPECT_EQ(HotKeysSuspended, 1);
        EXPECT_EQ(ModalDialogOpen, 1);
        EXPECT_FALSE(d.XPButton1->Visible());
        EXPECT_FALSE(d.XPButton2->Visible());
        EXPECT_EQ(Lines(d), (std::vector<std::string>{"系统", "甲", "乙"}));

        expectMessageBox(Match("请指定页面文件的名称。", "未命名", win::MB_TOPMOST | win::MB_ICONWARNING, kIconAndButtons),
                         win::IDOK);
        Click(d.Button1);
        // mrNone means that the modal loop goes on, so the same dialog can be used for the next
        // step.
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        EXPECT_TRUE(d.Edit1->Focused());

        // Selecting a line copies its title into the edit box, and Button1 then works on that
        // text.
        ClickLine(d, 0);
        EXPECT_EQ(d.Edit1->Text(), "系统");
        expectMessageBox(Match("不能覆盖系统页面。", "提示", win::MB_TOPMOST | win::MB_ICONINFORMATION, kIconAndButtons),
                         win::IDOK);
        Click(d.Button1);
        EXPECT_EQ(d.ModalResult, vcl::mrNone);

        ClickLine(d, 2);
        EXPECT_EQ(d.Edit1->Text(), "乙");
        const Match ask("同名页面已存在，是否覆盖？", "提示", win::MB_TOPMOST | win::MB_ICONQUESTION | win::MB_OKCANCEL,
                        kIconAndButtons);
        // The same question is expected twice. Cancel must return to the dialog with the focus in
        // the edit box; OK below must close it, so no further click follows.
        expectMessageBox(ask, win::IDCANCEL);
        Click(d.Button1);
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        EXPECT_TRUE(win::IsWindowVisible(d.Handle()));
        EXPECT_TRUE(d.Edit1->Focused());

        expectMessageBox(ask, win::IDOK);
        Click(d.Button1);
    });
    char title[64];
    EXPECT_TRUE(AskPageTitle(title));
    EXPECT_STREQ(title, "乙");
    // Both counters were 1 inside the dialog. Back at 0, they show that the suspension was undone
    // on the way out.
    EXPECT_EQ(HotKeysSuspended, 0);
    EXPECT_EQ(ModalDialogOpen, 0);
}

// Three dialogs in a row share one title buffer, so each call must overwrite what the one before
// left there.
TEST_F(PageManagerTest, SaveModeTypedNameEnterAndCancel) {
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        // Injected text goes to the control with the focus, hence the click on the edit box first.
        Click(d.Edit1);
        plat::test::injectTextGbk("新页");
        vclPump();
        EXPECT_EQ(d.Edit1->Text(), "新页");
        plat::test::key(win::VK_RETURN);  // the default button
        vclPump();
    });
    char title[64];
    EXPECT_TRUE(AskPageTitle(title));
    EXPECT_STREQ(title, "新页");

    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        ClickLine(d, 1);
        Click(d.Button2);
    });
    // The buffer still held 新页 and the edit box held 甲, yet a cancelled dialog must leave an empty
    // title.
    EXPECT_FALSE(AskPageTitle(title));
    EXPECT_STREQ(title, "");
    // Titles compare byte for byte: one differing from a system page's in case is a new page.
    AppendPage("Sys", "..\\cfg\\zqpage7.ppg");
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        d.Edit1->SetText("SYS");
        Click(d.Button1);
    });
    EXPECT_TRUE(AskPageTitle(title));
    EXPECT_STREQ(title, "SYS");
    // Covers all three dialogs: a new name, a cancel and SYS beside Sys each pass without a
    // question.
    EXPECT_TRUE(plat::test::shownBoxes().empty());
}

// One dialog goes through every outcome of the delete button: nothing selected, two refusals, No
// and Yes. The changed flag is checked after the steps because it decides the result of
// RunPageManager.
TEST_F(PageManagerTest, ManagementModeRefusesSystemAndCurrentPagesAndDeletesOnYes) {
    int menus = 0;
    plat::test::expectModal<TPageMngr>([this](TPageMngr& d) {
        EXPECT_EQ(HotKeysSuspended, 1);
        EXPECT_EQ(ModalDialogOpen, 1);
        EXPECT_EQ(d.Button1->Caption(), "删除");
        EXPECT_EQ(d.Button1->Left(), 144);
        EXPECT_FALSE(d.Button1->Default());
        EXPECT_EQ(d.Button2->Caption(), "关闭");
        // With Button2 as the default, Enter closes the dialog and cannot delete a page by
        // accident.
        EXPECT_TRUE(d.Button2->Default());
        EXPECT_FALSE(d.Edit1->Enabled());
        EXPECT_TRUE(d.XPButton1->Visible());

        Click(d.Button1);  // nothing selected: nothing (a box would fail the test)
        EXPECT_EQ(d.ModalResult, vcl::mrNone);

        const win::UINT info = win::MB_TOPMOST | win::MB_ICONINFORMATION;
        ClickLine(d, 0);
        expectMessageBox(Match("不允许删除系统页面。", "提示", info, kIconAndButtons), win::IDOK);
        Click(d.Button1);
        ClickLine(d, 1);  // the page on show, spelt in another case
        expectMessageBox(Match("您不能删除当前正在使用的页面。", "提示", info, kIconAndButtons), win::IDOK);
        Click(d.Button1);
        EXPECT_FALSE(d.changed);

        ClickLine(d, 2);
        const Match ask("确定删除页面 乙 吗？", "确认", win::MB_TOPMOST | win::MB_ICONQUESTION | win::MB_YESNO,
                        kIconAndButtons);
        // No must leave the file, the list entry and the flag as they were.
        expectMessageBox(ask, win::IDNO);
        Click(d.Button1);
        EXPECT_TRUE(world.tree.exists("user/zqpage2.ppg"));
        EXPECT_EQ(PageCount, 3);
        EXPECT_FALSE(d.changed);

        // Yes removes three things together: the file, the entry in the global list and the line
        // on screen.
        expectMessageBox(ask, win::IDYES);
        Click(d.Button1);
        EXPECT_FALSE(world.tree.exists("user/zqpage2.ppg"));
        EXPECT_EQ(ListTitles(), (std::vector<std::string>{"系统", "甲"}));
        EXPECT_EQ(Lines(d), (std::vector<std::string>{"系统", "甲"}));
        EXPECT_TRUE(d.changed);
        EXPECT_TRUE(win::IsWindowVisible(d.Handle()));  // the dialog stays open
        Click(d.Button2);
    });
    EXPECT_TRUE(RunPageManager("..\\USER\\ZQPAGE0.ppg", [&] { ++menus; }));
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(HotKeysSuspended, 0);
    LoadPageList();  // the written index keeps the new list
    EXPECT_EQ(ListTitles(), (std::vector<std::string>{"系统", "甲"}));
    EXPECT_TRUE(world.tree.exists("cfg/zqpage1.ppg"));
}

// The added page is known as a system page by its folder, whose name is written CFG here. A
// comparison that minded case would take it for a user page and offer to overwrite or delete it.
TEST_F(PageManagerTest, ASystemPageSpeltInCapitalsIsRefusedInBothModes) {
    world.tree.writeFile("cfg/zqpage3.ppg", PageFile("系统三"));
    AppendPage("系统三", "..\\CFG\\ZQPAGE3.ppg");
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        ClickLine(d, 3);
        expectMessageBox(Match("不能覆盖系统页面。", "提示"), win::IDOK);
        Click(d.Button1);
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        Click(d.Button2);
    });
    char title[64];
    EXPECT_FALSE(AskPageTitle(title));
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        ClickLine(d, 3);
        expectMessageBox(Match("不允许删除系统页面。", "提示"), win::IDOK);
        Click(d.Button1);
        EXPECT_FALSE(d.changed);
        Click(d.Button2);
    });
    // Refusals change nothing, so the result is false. The empty callback is allowed.
    EXPECT_FALSE(RunPageManager("", {}));
    EXPECT_TRUE(world.tree.exists("cfg/zqpage3.ppg"));
    EXPECT_EQ(PageCount, 4);
}

// Deletion removes the list entry in any case, but the file only when it lies in a page folder. An
// index entry pointing elsewhere therefore cannot make the dialog delete a foreign file.
TEST_F(PageManagerTest, DeletingAnEntryOutsideThePageFoldersLeavesItsFile) {
    world.tree.writeFile("elsewhere/p.ppg", PageFile("外"));
    AppendPage("外", "..\\elsewhere\\p.ppg");
    SavePageIndex();
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        ClickLine(d, 3);
        expectMessageBox(Match("确定删除页面 外 吗？", "确认"), win::IDYES);
        Click(d.Button1);
        EXPECT_EQ(Lines(d).size(), 3u);
        Click(d.Button2);
    });
    EXPECT_TRUE(RunPageManager("", {}));
    EXPECT_TRUE(world.tree.exists("elsewhere/p.ppg"));
    // -1 is the result for a title that is not in the list.
    EXPECT_EQ(FindPageByTitle("外"), -1);
}

// Moves that have no effect come first and must not set the changed flag; the real moves follow,
// and the order is then read back from disk.
TEST_F(PageManagerTest, UpAndDownMoveLinesExceptAtTheEnds) {
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        Click(d.XPButton1);  // nothing selected
        ClickLine(d, 0);
        Click(d.XPButton1);  // first line up
        ClickLine(d, 2);
        Click(d.XPButton2);  // last line down
        EXPECT_FALSE(d.changed);
        EXPECT_EQ(ListTitles(), (std::vector<std::string>{"系统", "甲", "乙"}));

        Click(d.XPButton1);  // 乙 up
        EXPECT_EQ(ListTitles(), (std::vector<std::string>{"系统", "乙", "甲"}));
        EXPECT_EQ(Lines(d), (std::vector<std::string>{"系统", "乙", "甲"}));
        EXPECT_EQ(d.ListBox1->ItemIndex(), 1);
        EXPECT_TRUE(d.changed);
        ClickLine(d, 0);
        Click(d.XPButton2);  // 系统 down
        EXPECT_EQ(Lines(d), (std::vector<std::string>{"乙", "系统", "甲"}));
        EXPECT_EQ(d.ListBox1->ItemIndex(), 1);
        ClickLine(d, 2);
        plat::test::key(win::VK_RETURN);  // 关闭 is the default button
        vclPump();
    });
    EXPECT_TRUE(RunPageManager("..\\user\\zqpage0.ppg", {}));
    // The whole entry moves, path as well as title: 乙 is now first with its own file.
    EXPECT_EQ(std::string(PageList[0].path), "..\\user\\zqpage2.ppg");
    LoadPageList();
    EXPECT_EQ(ListTitles(), (std::vector<std::string>{"乙", "系统", "甲"}));

    // Closed without a change: the index is not written.
    std::remove(world.tree.host("user/zqpage.idx").c_str());
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) { Click(d.Button2); });
    int menus = 0;
    // The index was removed just before, so if this run wrote one it would be seen below.
    EXPECT_FALSE(RunPageManager("", [&] { ++menus; }));
    EXPECT_EQ(menus, 0);
    EXPECT_FALSE(world.tree.exists("user/zqpage.idx"));
}

// Joins the parts: PageModel asks for a title through SavedPageList, which opens the dialog, picks
// a file, updates the list and index and reports the current page to the menu callback.
TEST_F(PageManagerTest, SaveAsThroughThePageList) {
    int menuCurrent = 0;
    SavedPageList list([&](int current) { menuCurrent = current; });
    PageModel page;
    page.pageList = &list;
    page.LoadPageFile("..\\user\\none.ppg");

    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        d.Edit1->SetText("丙");
        Click(d.Button1);
    });
    ASSERT_TRUE(page.SavePage(1));
    // Numbers 0 and 2 are taken in the user folder, so 1 is the first free one. The zqpage1.ppg in
    // cfg does not count, being in another folder.
    EXPECT_EQ(page.pagePath, "..\\user\\zqpage1.ppg");
    EXPECT_EQ(ListTitles(), (std::vector<std::string>{"系统", "甲", "乙", "丙"}));
    // The callback counts from 1: 丙 has index 3 in the list and is reported as 4.
    EXPECT_EQ(menuCurrent, 4);
    EXPECT_EQ(ReadLastPagePath(), "..\\user\\zqpage1.ppg");
    const std::string index = world.tree.readFile("user/zqpage.idx");
    // Four bytes come first, then 260 for each page: 4 + 4 * 260 = 1044. The fourth path starts at
    // 4 + 3 * 260 = 784.
    ASSERT_EQ(index.size(), 4u + 4 * 260);
    EXPECT_STREQ(index.c_str() + 4 + 3 * 260, "..\\user\\zqpage1.ppg");

    // An existing user page's title: asked, then that file is written again.
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        ClickLine(d, 1);
        expectMessageBox(Match("同名页面已存在", "提示"), win::IDOK);
        Click(d.Button1);
    });
    ASSERT_TRUE(page.SavePage(1));
    EXPECT_EQ(page.pagePath, "..\\user\\zqpage0.ppg");
    // Overwriting 甲 adds no entry. Its index 1 is reported to the menu as 2.
    EXPECT_EQ(PageCount, 4);
    EXPECT_EQ(menuCurrent, 2);
}

}  // namespace
