// The news view in a page on the headless display: the news types and branches of
// NewsType.INI, the headline list with its day separators, star and closing row, the branch and
// search filters with the search history, one item shown by message, and the web mode's
// address.
#include "views/info/newsform.h"

#include "views/info/newsdlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_dialogs.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "public/configure.h"
#include "vcl/forms.h"
#include "win/kernel.h"
#include "win/user_input.h"
#include "support/golden_colours.h"
#include "support/printed_ink.h"
#include "support/pagefix.h"
#include "views/info/infoprint.h"
#include "views/info/intesort.h"
#include "views/report.h"

namespace {

NEWSINDEXITEM Entry(int type, bool star, int month, int day, int hour, int minute, int32_t id, const char* title) {
    NEWSINDEXITEM e;
    std::memset(&e, 0, sizeof e);
    e.typeFlag = type * 2 + (star ? 1 : 0);
    const uint32_t w = uint32_t(month * 100 + day) | (uint32_t(hour * 100 + minute) << 20);
    std::memcpy(e.reserved, &w, 4);
    std::memcpy(e.reserved + 4, &id, 4);
    std::snprintf(e.key, sizeof e.key, "%s", title);
    return e;
}

class NewsTest : public pagefix::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        world->tree.writeFile("cfg/NewsType.INI",
                              "[NEWSTYPE]\r\nFilter=3,0,0,0\r\nID1=\xB2\xC6\xBE\xAD\r\nID2=\xC6\xDA\xBB\xF5\r\nID3=x\r\n"
                              "ID1_BRANCH1=\xBB\xC6\xBD\xF0\xD3\xD0\xC9\xAB,\xBD\xF0,\xD2\xF8,,\xCD\xAD\r\n"  // 黄金有色,金,银,,铜
                              "ID1_BRANCH2=,nothing\r\n");
        world->Set(4, "News", "WebNews", "0");
        g_NewsIndex.count = 0;
        BoardServices() = ReportServices{};
        RegisterInfoViews();
    }
    void TearDown() override {
        DropPage();
        Pump();
        g_NewsIndex.count = 0;
        g_NewsIndex.changed = 0;  // nothing to save at exit
        BoardServices() = ReportServices{};
        PageTest::TearDown();
    }
    TMsgForm* Open(int newsMode = 1, const char* web = "") {
        MakePage(1, 600, 400);
        VIEW_ATTR_15 a;
        FillDefaultViewAttr(kViewNews, a);
        a.kind = kViewNews;
        std::snprintf(a.webUrl, sizeof a.webUrl, "%s", web);
        page->ReplaceView(Pane(), a, 0, newsMode, 1);
        Pump();
        return dynamic_cast<TMsgForm*>(Pane());
    }
    static std::vector<std::string> Rows(TMsgForm* v) {
        std::vector<std::string> out;
        for (int i = 0; i < v->NewsList->Count(); ++i) out.push_back(v->NewsList->Items()->Strings(i));
        return out;
    }
};

TEST_F(NewsTest, TypesAndBranchesComeFromNewsTypeIni) {
    LoadNewsTypes();
    ASSERT_EQ(NewsTypeList().size(), 2u);  // type 3 is not enabled
    const cls_msg_search& r = NewsTypeList()[0];
    EXPECT_EQ(r.typeId, 1);
    EXPECT_STREQ(r.name, "财经");
    EXPECT_STREQ(r.branches[0].caption, " 黄金有色 ");
    EXPECT_STREQ(r.branches[0].keywords[0], "金");
    EXPECT_STREQ(r.branches[0].keywords[1], "银");
    EXPECT_STREQ(r.branches[0].keywords[2], "");  // the empty item ended them
    EXPECT_STREQ(r.branches[1].caption, "");      // an empty caption is no branch
    uint32_t mask[4];
    world->tree.writeFile("cfg/NewsType.INI", "[NEWSTYPE]\r\nFilter=-2147483648,0,0,0\r\n");
    ReadNewsFilter(mask);
    EXPECT_TRUE(NewsTypeEnabled(mask, 32));
    EXPECT_FALSE(NewsTypeEnabled(mask, 1));
    world->tree.writeFile("cfg/NewsType.INI", "[NEWSTYPE]\r\nID1=a\r\n");
    ReadNewsFilter(mask);
    EXPECT_FALSE(NewsTypeEnabled(mask, 1));
}

TEST_F(NewsTest, TheListIsNewestFirstWithDaySeparatorsAndAClosingRow) {
    g_NewsIndex.Add(Entry(1, false, 3, 14, 16, 30, 11, "copper falls"));
    g_NewsIndex.Add(Entry(2, true, 3, 15, 9, 5, 12, "gold rises"));
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->WebMode());
    EXPECT_EQ(v->SearchPageTab->Titles()->Count(), 3);  // 所有类型, 财经, 期货
    const std::vector<std::string> rows = Rows(v);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].rfind("★", 0), 0u);
    EXPECT_NE(rows[0].find("gold rises"), std::string::npos);
    EXPECT_EQ(rows[1].find("               --- "), 0u);
    EXPECT_NE(rows[2].find("copper falls"), std::string::npos);
    EXPECT_EQ(rows[2].rfind("  ", 0), 0u);
    EXPECT_EQ(rows[3], kNewsMoreRow);
    EXPECT_EQ(v->NewsList->Items()->Objects(0), 12);
    EXPECT_EQ(v->NewsList->Items()->Objects(1), -3);
    EXPECT_EQ(v->NewsList->Items()->Objects(3), -2);
    EXPECT_EQ(NewsHeadlineRow(Entry(1, false, 3, 5, 9, 5, 1, "t"), 3, 5, 9, 5), "   3/05  9:05 t");
    EXPECT_EQ(NewsSeparatorRow(3, 14), "               --- 3/14 ---");
}

TEST_F(NewsTest, TypeAndBranchTabsFilter) {
    g_NewsIndex.Add(Entry(1, false, 3, 15, 9, 0, 1, "\xBB\xC6\xBD\xF0 up"));  // 黄金 up
    g_NewsIndex.Add(Entry(1, false, 3, 15, 9, 1, 2, "\xCD\xAD down"));        // 铜 down
    g_NewsIndex.Add(Entry(2, false, 3, 15, 9, 2, 3, "other"));
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Rows(v).size(), 4u);
    v->SearchPageTabChange(v->SearchPageTab, 1);
    EXPECT_EQ(v->typeId, 1);
    EXPECT_EQ(v->BranchPageTab->Titles()->Count(), 2);  // 全部 and 黄金有色
    EXPECT_EQ(Rows(v).size(), 3u);
    v->BranchPageTabTitleChange(v->BranchPageTab, 1);
    ASSERT_EQ(Rows(v).size(), 2u);
    EXPECT_NE(Rows(v)[0].find("up"), std::string::npos);  // 铜 was cut from the keywords
}

TEST_F(NewsTest, BranchTabsChosenAfterTheTypesWereReloadedLookTheTypeUpAgain) {
    g_NewsIndex.Add(Entry(1, false, 3, 15, 9, 0, 1, "\xBB\xC6\xBD\xF0 up"));  // 黄金 up
    g_NewsIndex.Add(Entry(1, false, 3, 15, 9, 1, 2, "\xCD\xAD down"));        // 铜 down
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    v->SearchPageTabChange(v->SearchPageTab, 1);
    ASSERT_EQ(v->BranchPageTab->Titles()->Count(), 2);
    // A further news view reloads the program-wide type list: the old records go.
    world->tree.writeFile("cfg/NewsType.INI",
                          "[NEWSTYPE]\r\nFilter=3,0,0,0\r\nID1=a\r\nID2=b\r\n"
                          "ID1_BRANCH1=\xCD\xAD,\xCD\xAD\r\nID1_BRANCH2=x,x\r\nID1_BRANCH3=y,y\r\n");
    LoadNewsTypes();
    // The view's tabs are of the old records: its type is looked up again, with the new branches.
    v->BranchPageTabTitleChange(v->BranchPageTab, 1);
    EXPECT_EQ(v->typeId, 1);
    EXPECT_EQ(v->BranchPageTab->Titles()->Count(), 4);  // 全部, 铜, x, y
    ASSERT_EQ(Rows(v).size(), 2u);                      // one headline and the closing row
    EXPECT_NE(Rows(v)[0].find("down"), std::string::npos);
    // A type that is gone: all types and 全部.
    world->tree.writeFile("cfg/NewsType.INI", "[NEWSTYPE]\r\nFilter=2,0,0,0\r\nID2=b\r\n");
    LoadNewsTypes();
    v->BranchPageTabTitleChange(v->BranchPageTab, 2);
    EXPECT_EQ(v->typeId, 0);
    EXPECT_EQ(v->BranchPageTab->Titles()->Count(), 1);
    EXPECT_EQ(Rows(v).size(), 3u);  // no filter: both headlines and the closing row
    world->tree.writeFile("cfg/NewsType.INI",
                          "[NEWSTYPE]\r\nFilter=3,0,0,0\r\nID1=a\r\nID2=b\r\n"
                          "ID1_BRANCH1=\xCD\xAD,\xCD\xAD\r\nID1_BRANCH2=x,x\r\nID1_BRANCH3=y,y\r\n");
    LoadNewsTypes();
    // The type dialog's OK reloads them again and builds the branch tabs anew for the first tab.
    plat::test::expectModal<TSelNewsTypes>([](TSelNewsTypes& d) {
        d.ListBox1DblClick(nullptr);  // type 2 is no longer chosen
        d.ModalResult = vcl::mrOk;
    });
    v->NSelTypesClick(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(v->SearchPageTab->Titles()->Count(), 2);  // 所有类型 and a
    EXPECT_EQ(v->typeId, 0);
    EXPECT_EQ(v->BranchPageTab->Titles()->Count(), 1);  // 全部 alone
    v->BranchPageTabTitleChange(v->BranchPageTab, 2);   // a tab of the old set
    EXPECT_EQ(Rows(v).size(), 3u);                      // no filter: both headlines and the closing row
}

TEST_F(NewsTest, SearchKeepsAHistoryOfFive) {
    g_NewsIndex.Add(Entry(1, false, 3, 15, 9, 0, 1, "alpha"));
    g_NewsIndex.Add(Entry(1, false, 3, 15, 9, 1, 2, "beta"));
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    for (const char* t : {"a", "b", "c", "d", "e", "f", "c"}) {
        v->ComboBox1->SetText(t);
        v->XPButton1Click(nullptr);
    }
    EXPECT_EQ(std::vector<std::string>(v->history, v->history + 5), (std::vector<std::string>{"c", "f", "e", "d", "b"}));
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetString(4, "MRU", "NewsSearch1", ""), "c");
    v->ComboBox1->SetText("beta");
    v->XPButton1Click(nullptr);
    EXPECT_EQ(Rows(v).size(), 1u);  // no closing row after a search
    v->ComboBox1->SetText("");
    v->XPButton1Click(nullptr);
    EXPECT_EQ(Rows(v).size(), 1u);  // an empty text does nothing
    EXPECT_EQ(v->history[0], "beta");
}

TEST_F(NewsTest, OneItemIsShownByMessage) {
    g_NewsIndex.Add(Entry(2, false, 3, 15, 9, 0, 41, "first"));
    g_NewsIndex.Add(Entry(2, false, 3, 15, 9, 1, 42, "second"));
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    win::SendMessageA(v->Handle(), UM_SHOW_NEWS_ITEM, 2, 41);
    EXPECT_EQ(v->SearchPageTab->ActiveIndex(), 2);
    EXPECT_EQ(v->NewsList->ItemIndex(), 1);
}

// A headline opens: with a news server known, its page in the view's browser over the list;
// without one, its headline, time and type in the article area. Esc goes back to the list
// (not back a view), and a day separator or the closing row opens nothing.
TEST_F(NewsTest, AHeadlineOpensItsPageOrItsTextAndEscGoesBackToTheList) {
    g_NewsIndex.Add(Entry(1, false, 3, 14, 16, 30, 11, "copper falls"));
    g_NewsIndex.Add(Entry(2, false, 3, 15, 9, 5, 12, "gold rises"));
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(Rows(v).size(), 4u);  // gold, a separator, copper, the closing row
    auto escInBrowser = [&] {
        win::MSG m{};
        m.hwnd = v->WebNewsBrowser->Handle();
        m.message = win::WM_KEYDOWN;
        m.wParam = win::VK_ESCAPE;
        bool handled = false;
        vcl::Application->OnMessage(m, handled);
        EXPECT_TRUE(handled);
        Pump();
    };

    // No server address yet: Enter on copper's row shows its text.
    v->NewsList->SetItemIndex(2);
    v->NewsList->SetFocus();
    plat::test::injectKeyPress(win::VK_RETURN);
    Pump();
    ASSERT_TRUE(v->RichEdit1->Visible());
    EXPECT_FALSE(v->NewsList->Visible());
    EXPECT_EQ(v->ItemAddress(), "");
    int month, day, hour, minute;
    NewsEntryTime(Entry(1, false, 3, 14, 16, 30, 11, ""), month, day, hour, minute);
    char when[64];
    std::snprintf(when, sizeof when, "%d/%02d %02d:%02d  \xB2\xC6\xBE\xAD", month, day, hour, minute);  // 财经
    ASSERT_EQ(v->RichEdit1->Lines()->Count(), 2);
    EXPECT_EQ(v->RichEdit1->Lines()->Strings(0), "copper falls");
    EXPECT_EQ(v->RichEdit1->Lines()->Strings(1), when);
    plat::test::injectKeyPress(win::VK_ESCAPE);
    Pump();
    EXPECT_TRUE(v->NewsList->Visible());
    EXPECT_FALSE(v->RichEdit1->Visible());

    // With the news server's address, a double click on the first headline shows its page.
    world->Set(4, "News", "URL", "127.0.0.1");
    const int h = v->NewsList->ItemHeight();
    plat::test::injectDoubleClick(v->NewsList->Handle(), 40, h / 2);
    Pump();
    EXPECT_EQ(v->ItemAddress(), "http://127.0.0.1/news/12.html");
    EXPECT_TRUE(v->NewsBrowserPanel->Visible());
    EXPECT_EQ(v->NavigatedAddress(), "");  // the view stays a list view
    // Activated again (the main window back from another program), the page keeps the keys.
    v->ComboBox1->SetFocus();
    KeyHookSuspended = 0;
    win::SendMessageA(v->Handle(), win::CM_ACTIVATE, 0, 0);
    EXPECT_TRUE(win::GetFocus() == v->WebNewsBrowser->Handle() || win::IsChild(v->WebNewsBrowser->Handle(), win::GetFocus()));
    EXPECT_EQ(KeyHookSuspended, 1);
    escInBrowser();
    EXPECT_EQ(v->ItemAddress(), "");
    EXPECT_FALSE(v->NewsBrowserPanel->Visible());
    EXPECT_TRUE(v->NewsList->Visible());
    EXPECT_EQ(Pane(), v);  // the pane did not step back
    v->ComboBox1->SetFocus();
    win::SendMessageA(v->Handle(), win::CM_ACTIVATE, 0, 0);
    EXPECT_EQ(win::GetFocus(), v->NewsList->Handle());

    // A separator and the closing row open nothing; shown by message, an item opens.
    for (int row : {1, 3}) {
        v->NewsList->SetItemIndex(row);
        v->NewsListDblClick(v->NewsList);
        EXPECT_EQ(v->ItemAddress(), "") << row;
        EXPECT_FALSE(v->RichEdit1->Visible()) << row;
    }
    win::SendMessageA(v->Handle(), UM_SHOW_NEWS_ITEM, 1, 11);
    EXPECT_EQ(v->ItemAddress(), "http://127.0.0.1/news/11.html");
    // A new type tab closes the page too.
    v->SearchPageTabChange(v->SearchPageTab, 0);
    EXPECT_EQ(v->ItemAddress(), "");
    EXPECT_FALSE(v->NewsBrowserPanel->Visible());
}

TEST_F(NewsTest, TextsMatchOnlyAtCharacterBoundaries) {
    // "\xD6\xD0\xB9\xFA" (中国): "\xD0\xB9" lies across its two characters.
    g_NewsIndex.Add(Entry(1, false, 3, 15, 9, 0, 1, "\xD6\xD0\xB9\xFA"));
    g_NewsIndex.Add(Entry(1, false, 13, 40, 25, 70, 2, "odd time"));
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    // The out-of-range time is shown as stored.
    EXPECT_EQ(Rows(v)[0], "  13/40 25:70 odd time");
    v->ComboBox1->SetText("\xD0\xB9");
    v->XPButton1Click(nullptr);
    EXPECT_TRUE(Rows(v).empty());
    v->ComboBox1->SetText("\xB9\xFA");
    v->XPButton1Click(nullptr);
    EXPECT_EQ(Rows(v).size(), 1u);
}

TEST_F(NewsTest, OnlyWebAddressesAreNavigated) {
    world->Set(4, "News", "WebNews", "1");
    world->Set(4, "News", "URL", "http://127.0.0.1");
    world->Set(7, "News", "OEM", "../x");  // no plain component: left out
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->NavigatedAddress().find("/Index/"), std::string::npos);
    EXPECT_EQ(v->NavigatedAddress().rfind("http://127.0.0.1?", 0), 0u);
    DropPage();
    Pump();
    v = Open(0, "file:///etc/passwd");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->WebMode());
    EXPECT_EQ(v->NavigatedAddress(), "");
    EXPECT_EQ(v->HINT->Caption(), "正在获取新闻，请稍候...");
}

TEST_F(NewsTest, OneHookWhileNewsViewsLiveThenTheSavedHandlerAgain) {
    int passed = 0;
    vcl::Application->OnMessage = [&](win::MSG&, bool&) { ++passed; };
    world->Set(4, "News", "WebNews", "1");
    world->Set(4, "News", "URL", "http://127.0.0.1/news/0.html");
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    win::MSG m{};
    m.hwnd = v->WebNewsBrowser->Handle();
    m.message = win::WM_RBUTTONDOWN;
    bool handled = false;
    vcl::Application->OnMessage(m, handled);
    EXPECT_TRUE(handled);  // no browser menu
    EXPECT_EQ(passed, 0);
    m.message = win::WM_MOUSEMOVE;
    handled = false;
    vcl::Application->OnMessage(m, handled);
    EXPECT_EQ(passed, 1);
    DropPage();
    Pump();
    // The last view gone, the saved handler is the application's again.
    handled = false;
    vcl::Application->OnMessage(m, handled);
    EXPECT_EQ(passed, 2);
    vcl::Application->OnMessage = nullptr;
}

TEST_F(NewsTest, WebModeComposesTheAddress) {
    world->Set(4, "News", "WebNews", "1");
    world->Set(4, "News", "URL", "http://127.0.0.1/news?x=1");
    world->Set(7, "News", "OEM", "zq");
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->WebMode());
    EXPECT_EQ(v->NavigatedAddress().rfind("http://127.0.0.1/news?x=1/Index/zqIndex.html&", 0), 0u);
    EXPECT_FALSE(v->Panel1->Visible());
    DropPage();
    Pump();
    // A web page pane shows its own address; one with an empty address opens as a news pane.
    v = Open(0, "http://127.0.0.1/page.html");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->NavigatedAddress(), "http://127.0.0.1/page.html");
    DropPage();
    Pump();
    world->Set(4, "News", "WebNews", "0");
    v = Open(0, "");
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->WebMode());
}

TEST_F(NewsTest, TheTypeChooserMovesRowsAndBuildsTheFilter) {
    world->tree.writeFile("cfg/NewsType.INI", "[NEWSTYPE]\r\nFilter=1,0,0,0\r\nID1=a\r\nID2=b\r\n[OEMNEWS]\r\nID2=oem\r\n");
    TSelNewsTypes d(nullptr);
    // The OEM name first, then the NEWSTYPE names; a type named in both stands twice.
    EXPECT_EQ(d.availableIds, (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(d.chosenIds, (std::vector<uint8_t>{1}));
    EXPECT_EQ(d.ListBox2->Items()->Strings(0), "oem");
    d.ListBox1DblClick(nullptr);  // the last chosen type goes
    EXPECT_TRUE(d.chosenIds.empty());
    EXPECT_EQ(NewsFilterText(d.chosenIds), "0,0,0,0");
    d.ListBox1DblClick(nullptr);  // nothing left to move
    EXPECT_EQ(d.availableIds.size(), 3u);
    d.ListBox2->SetItemIndex(1);
    d.ListBox2DblClick(nullptr);
    EXPECT_EQ(d.chosenIds, (std::vector<uint8_t>{2}));
    EXPECT_EQ(d.ListBox2->ItemIndex(), 0);
    EXPECT_TRUE(d.changed);
    EXPECT_EQ(NewsFilterText({1, 33}), "1,1,0,0");
    EXPECT_EQ(NewsFilterText({32}), "-2147483648,0,0,0");
}

TEST_F(NewsTest, TheAddressDialogGivesItsText) {
    TTSetNewsUrlForm d(nullptr);
    d.XPButton1Click(nullptr);
    EXPECT_EQ(d.address, "http://");
    EXPECT_EQ(d.ModalResult, vcl::mrOk);
    d.XPEdit1->SetText(std::string(200, 'x'));
    d.XPButton1Click(nullptr);
    EXPECT_EQ(d.address.size(), 127u);
}

// The list with a starred row and a day separator, at 400 x 300.
TEST_F(NewsTest, GoldenOfTheListWithASeparatorAndAStar) {
    infotest::GoldenColours colours;
    g_NewsIndex.Add(Entry(1, false, 3, 14, 16, 30, 11, "copper falls"));
    g_NewsIndex.Add(Entry(1, false, 3, 14, 16, 45, 13, "aluminium steady"));
    g_NewsIndex.Add(Entry(2, true, 3, 15, 9, 5, 12, "gold rises"));
    MakePage(1, 400, 300);
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewNews, a);
    a.kind = kViewNews;
    page->ReplaceView(Pane(), a, 0, 1, 1);
    Pump();
    ASSERT_NE(dynamic_cast<TMsgForm*>(Pane()), nullptr);
    plat::test::expectGolden(plat::test::screenshot(page->Handle(), false), VIEWS_INFO_GOLDEN_DIR, "news_list");
}

// The list prints its rows from the topmost shown one while they fit on one page; an opened
// article prints all its lines over as many pages as they need.
TEST_F(NewsTest, PrintTakesTheListsFirstPageOrTheWholeArticle) {
    infotest::GoldenColours colours;  // the list's font of 12 pixels
    for (int i = 0; i < 200; ++i) g_NewsIndex.Add(Entry(1, false, 3, 15, 9, i % 60, 100 + i, "headline"));
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    ASSERT_GT(v->NewsList->Count(), 200);
    v->NewsList->SetTopIndex(5);
    Pump();
    const int top = v->NewsList->TopIndex();
    ASSERT_GT(top, 0);

    plat::test::clearPrintedPages();
    plat::test::expectPrintDialog(true);
    v->PopupMenu1->Items()->Items(3)->Click();  // 打印(&P)
    std::vector<plat::test::PrintedPage> pages = plat::test::printedPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].docName, "新闻");
    infotest::PageInk ink = infotest::InkOf(pages[0], kInfoPrintMargin);
    EXPECT_FALSE(ink.inMargin);
    // a full page, but fewer rows than the list has below its top row
    EXPECT_GT(ink.bands.size(), 40u);
    EXPECT_LT(ink.bands.size(), size_t(v->NewsList->Count() - top) + 2);
    EXPECT_LE(ink.bands.back().bottom, pages[0].height - kInfoPrintMargin);

    v->NewsListDblClick(nullptr);  // opens the selected headline's (empty) article
    std::string text;
    for (int i = 0; i < 120; ++i) text += "paragraph " + std::to_string(i) + "\r\n";
    v->RichEdit1->SetVisible(true);
    v->RichEdit1->SetText(text);
    plat::test::clearPrintedPages();
    plat::test::expectPrintDialog(true);
    v->PopupMenu2->Items()->Items(5)->Click();  // 打印(&P)
    pages = plat::test::printedPages();
    ASSERT_GE(pages.size(), 2u);
    size_t bands = 0;
    for (const plat::test::PrintedPage& p : pages) bands += infotest::InkOf(p, kInfoPrintMargin).bands.size();
    EXPECT_EQ(bands, 120u + 2u);

    // a cancelled dialog prints nothing
    plat::test::clearPrintedPages();
    plat::test::expectPrintDialog(false);
    v->Print();
    EXPECT_TRUE(plat::test::printedPages().empty());
}

// 另存为 of the article writes its lines whole, the name and each line cut to 259 bytes on a
// character boundary.
TEST_F(NewsTest, SaveAsCutsNameAndLinesAt259Bytes) {
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    std::string line(258, 'a');
    line += "\xD6\xD0";  // 中 across byte 259
    v->RichEdit1->SetText("short\r\n" + line);
    EXPECT_TRUE(v->SaveTextAs("..\\user\\news"));
    EXPECT_EQ(world->tree.readFile("user/news.txt"), "short\r\n" + std::string(258, 'a') + "\r\n");
    plat::test::expectFileDialog(plat::test::Match(), "..\\user\\picked.log");
    v->PopupMenu2->Items()->Items(3)->Click();  // 另存为(&A)
    EXPECT_TRUE(world->tree.exists("user/picked.log"));
}

std::string NewsClipboardText() {
    if (!win::OpenClipboard(nullptr)) return "<closed>";
    win::HANDLE h = win::GetClipboardData(win::CF_TEXT);
    std::string s = h ? static_cast<const char*>(win::GlobalLock(h)) : "<none>";
    if (h) win::GlobalUnlock(h);
    win::CloseClipboard();
    return s;
}

// 复制 of the article copies the selection, or the whole text leaving nothing selected; the
// text keeps its colour.
TEST_F(NewsTest, CopyTakesTheSelectionElseTheWholeArticle) {
    TMsgForm* v = Open();
    ASSERT_NE(v, nullptr);
    v->RichEdit1->SetText("alpha beta");
    const vcl::TColor colour = v->RichEdit1->Font()->Color();
    struct Case {
        int start, length;
        const char* copied;
    };
    for (const Case& c : {Case{6, 4, "beta"}, Case{0, 0, "alpha beta"}}) {
        SCOPED_TRACE(c.copied);
        v->RichEdit1->SetSelStart(c.start);
        v->RichEdit1->SetSelLength(c.length);
        v->PopupMenu2->Items()->Items(2)->Click();  // 复制(&C)
        EXPECT_EQ(NewsClipboardText(), c.copied);
        EXPECT_EQ(v->RichEdit1->SelLength(), c.length);
        EXPECT_EQ(v->RichEdit1->Font()->Color(), colour);
    }
}

}  // namespace

