// The F10 view in a page on the headless display: the options of F10Info.ini, the cache files
// of a contract (fresh ones are read, stale or missing ones are fetched with the encoded query),
// contracts whose names are unfit for a path, the UTF-8 conversion, the bar's columns, the
// links and the save-as write.
#include "views/info/f10form.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "marketdata/datafiles.h"
#include "plat/atomic_file.h"
#include "plat/print_sink.h"
#include "public/utildata.h"
#include "plat/test_dialogs.h"
#include "plat/test_msgbox.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "support/fake_openurl.h"
#include "support/golden_colours.h"
#include "support/printed_ink.h"
#include "support/pagefix.h"
#include "views/info/infoprint.h"
#include "views/info/intesort.h"
#include "vcl/printers.h"
#include "views/report.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/richedit.h"
#include "win/user_input.h"
#include "views/viewattr.h"

void ReloadF10Option(int networkType);

namespace {

using viewfix::Stk;

const char kTitles[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Indexes>"
    "<Index ID=\"1\"><Title>\xE5\x90\x88\xE7\xBA\xA6\xE8\xA7\x84\xE6\xA0\xBC</Title></Index>"  // 合约规格
    "<Index ID=\"7\"><Title>\xE4\xBF\x9D\xE8\xAF\x81\xE9\x87\x91</Title></Index>"              // 保证金
    "</Indexes>";
std::string Content(const std::string& utf8) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><News><Content>" + utf8 + "</Content></News>";
}

class F10Test : public pagefix::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        world->tree.writeFile("cfg/F10Info.ini",
                              "[MktMap]\r\n1000=1\r\n2000=11\r\n"
                              "[Server]\r\nAddress0=127.0.0.1\r\nNetwork0=1\r\nAddress1=127.0.0.2\r\nNetwork1=2\r\n"
                              "[F10]\r\nLicense=ab&c\r\n");
        world->tree.makeDir("Data/SQ");
        world->tree.makeDir("Data/SH");
        TheF10Option() = F10Option{};
        ReloadF10Option(1);
        infotest::OpenedUrls().clear();
        SetF10Fetcher([this](const char* host, const char* path, const char* target, int timeoutMs) {
            fetches.push_back({host, path, target, timeoutMs});
            auto it = replies.find(std::string(path).find("type=idx") != std::string::npos ? "idx" : "txt");
            if (it == replies.end()) return 0;
            return plat::AtomicWriteFile(target, it->second) ? 1 : 0;
        });
        BoardServices() = ReportServices{};
        BoardServices().infoClientExists = [] { return true; };
        RegisterInfoViews();
    }
    void TearDown() override {
        DropPage();
        Pump();
        SetF10Fetcher(nullptr);
        BoardServices() = ReportServices{};
        TheF10Option() = F10Option{};
        PageTest::TearDown();
    }
    TTextForm* Open(const STKPTR& contract, int w = 600, int h = 400) {
        MakePage(1, w, h);
        VIEW_ATTR_15 a;
        FillDefaultViewAttr(kViewF10, a);
        a.kind = kViewF10;
        a.contract = StkRaw::From(contract);
        page->ReplaceView(Pane(), a, 0, 1, 1);
        Pump();
        return dynamic_cast<TTextForm*>(Pane());
    }
    struct Fetch {
        std::string host, path, target;
        int timeoutMs;
    };
    std::vector<Fetch> fetches;
    std::map<std::string, std::string> replies;
};

TEST_F(F10Test, TheOptionsComeFromF10InfoIni) {
    F10Option& o = TheF10Option();
    EXPECT_EQ(o.marketMap.size(), 2u);
    EXPECT_EQ(o.marketMap[2000], 11);
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.license, "ab&c");
    ReloadF10Option(2);
    EXPECT_EQ(o.host, "127.0.0.2");
    // A network type no address has keeps the host; the map is only added to.
    ReloadF10Option(3);
    EXPECT_EQ(o.host, "127.0.0.2");
    world->tree.writeFile("cfg/F10Info.ini", "[MktMap]\r\n2100=12\r\n");
    ReloadF10Option(1);
    EXPECT_EQ(o.marketMap.size(), 3u);
    EXPECT_EQ(o.license, "12345");  // the default access code
    EXPECT_EQ(F10ServerHosts(), std::vector<std::string>{});
}

TEST_F(F10Test, ZeroMarketNumbersAddNothingAndTheHostIsOneOfTheMatchingAddresses) {
    F10Option& o = TheF10Option();
    world->tree.writeFile("cfg/F10Info.ini",
                          "[MktMap]\r\n3000=0\r\n3100=\r\n3200=x\r\n3300\r\n3400=7\r\n"
                          "[Server]\r\nAddress0=10.0.0.1\r\nAddress1=10.0.0.2\r\nNetwork1=2\r\n"
                          "Address2=10.0.0.3\r\nNetwork2=1\r\nAddress4=10.0.0.5\r\n");
    std::set<std::string> hosts;
    for (int i = 0; i < 64; ++i) {
        ReloadF10Option(1);
        hosts.insert(o.host);
    }
    // Network0 is missing and counts as 1; the gap at Address3 ends the list.
    EXPECT_EQ(hosts, (std::set<std::string>{"10.0.0.1", "10.0.0.3"}));
    EXPECT_EQ(o.marketMap.size(), 3u);  // the two of the first reload and 3400
    EXPECT_EQ(o.marketMap.count(3000) + o.marketMap.count(3100) + o.marketMap.count(3200) + o.marketMap.count(3300), 0u);
    EXPECT_EQ(o.marketMap[3400], 7);
    EXPECT_EQ(o.marketMap[1000], 1);
    const std::string before = o.host;
    world->tree.writeFile("cfg/F10Info.ini", "[Server]\r\nAddress0=10.0.0.9\r\nNetwork0=2\r\n");
    ReloadF10Option(1);
    EXPECT_EQ(o.host, before);
}

TEST_F(F10Test, QueryValuesArePercentEncoded) {
    EXPECT_EQ(F10QueryValue("cu1101"), "cu1101");
    EXPECT_EQ(F10QueryValue("a&b=c d"), "a%26b%3Dc%20d");
    EXPECT_EQ(F10QueryValue("\xD6\xD0"), "%D6%D0");
}

TEST_F(F10Test, MissingCacheFilesAreFetchedAndShown) {
    replies["idx"] = kTitles;
    replies["txt"] = Content("\xE5\x90\x88\xE7\xBA\xA6 cu1101 http://127.0.0.1/news/1.html");
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    ASSERT_GE(fetches.size(), 2u);
    EXPECT_EQ(fetches[0].host, "127.0.0.1");
    EXPECT_EQ(fetches[0].path, "MsgClient//MsgWebClient.aspx?user=xxx&license=ab%26c&type=idx&subtype=0&market=11&code=cu1101");
    EXPECT_EQ(fetches[0].target, "..\\Data\\SQ\\base\\cu11\\F10_tit.ids");
    EXPECT_EQ(fetches[1].path, "MsgClient//MsgWebClient.aspx?user=xxx&license=ab%26c&type=txt&subtype=0&market=11&code=cu1101&no=1");
    EXPECT_EQ(fetches[1].target, "..\\Data\\SQ\\base\\cu11\\F10_1.ids");
    EXPECT_STREQ(v->titles[0].title, "合约规格");
    EXPECT_EQ(v->titles[1].id, 7);
    EXPECT_STREQ(v->titles[2].title, "");
    EXPECT_EQ(v->RichEdit1->Text(), "合约 cu1101 http://127.0.0.1/news/1.html");
    // Written today: a second showing reads the cache and fetches nothing.
    fetches.clear();
    v->Activate();
    Pump();
    EXPECT_TRUE(fetches.empty());
    EXPECT_STREQ(v->titles[1].title, "保证金");
}

TEST_F(F10Test, AStockUsesItsWholeCodeAsTheFolder) {
    replies["idx"] = kTitles;
    Open(Stk("SH", "600000"));
    ASSERT_FALSE(fetches.empty());
    EXPECT_EQ(fetches[0].target, "..\\Data\\SH\\base\\600000\\F10_tit.ids");
    EXPECT_NE(fetches[0].path.find("&market=1&code=600000"), std::string::npos);
}

TEST_F(F10Test, NamesUnfitForAPathLoadAndSendNothing) {
    replies["idx"] = kTitles;
    for (const char* code : {"..\\x", "a/b", "c:d"}) {
        SCOPED_TRACE(code);
        fetches.clear();
        IDS* ids = testmarkets::AddContract(2, code);
        TTextForm* v = Open(STKPTR(ids));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(fetches.empty());
        EXPECT_STREQ(v->titles[0].title, "");
        DropPage();
        Pump();
    }
    // A market the map does not name has no F10 data either.
    fetches.clear();
    TTextForm* v = Open(Stk("ZJ", "IF1101"));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(fetches.empty());
}

TEST_F(F10Test, TitlesAreCutAtSixteenAndAtTheirFieldOnACharacter) {
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Indexes>";
    std::string longTitle;
    for (int i = 0; i < 80; ++i) longTitle += "\xE5\x90\x88";  // 合, two GBK bytes each
    for (int i = 0; i < 20; ++i) body += "<Index ID=\"" + std::to_string(i + 1) + "\"><Title>" + longTitle + "</Title></Index>";
    replies["idx"] = body + "</Indexes>";
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->titles[15].id, 16);
    EXPECT_EQ(std::strlen(v->titles[0].title), 142u);
}

TEST_F(F10Test, BadUtf8ShowsNothing) {
    replies["idx"] = kTitles;
    replies["txt"] = Content("abc\xC3\x28");
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->titles[0].title, "合约规格");
    EXPECT_EQ(v->RichEdit1->Text(), "");
    ConVertUtf8ToChar c;
    EXPECT_FALSE(c.Convert("\xE5\x90"));
    EXPECT_FALSE(c.Convert("\xC0\xAF"));  // an over-long form
    EXPECT_TRUE(c.Convert("\xE4\xBF\x9D"));
    EXPECT_EQ(c.Text(), "保");
}

TEST_F(F10Test, TheBarHasAColumnPer75PixelsAndAHintWhenNarrow) {
    replies["idx"] = kTitles;
    TTextForm* v = Open(Stk("SQ", "cu1101"), 600, 400);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Columns(), (v->ClientWidth() - 210) / 75);
    // The text starts under the bar: lower when the window is narrower than 810.
    EXPECT_GE(v->RichEdit1->Top(), 81);
    TTextForm* wide = nullptr;
    DropPage();
    Pump();
    wide = Open(Stk("SQ", "cu1101"), 1000, 400);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->Columns(), 8);
    EXPECT_LT(wide->RichEdit1->Top(), 81);
}

TEST_F(F10Test, OnlyWebLinksOpen) {
    replies["idx"] = kTitles;
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    v->OpenLink("http://127.0.0.1/news/1.html");
    v->OpenLink("HTTPS://example.cn/");
    v->OpenLink("file://c:/windows/");
    v->OpenLink("javascript:alert(1)");
    v->OpenLink("mailto:a@b");
    EXPECT_EQ(infotest::OpenedUrls(), (std::vector<std::string>{"http://127.0.0.1/news/1.html", "HTTPS://example.cn/"}));
}

// The cache by the day it was written: today's is read without a request, also offline; an
// older one is fetched again; an older one whose fetch fails is not used (no titles) and stays.
TEST_F(F10Test, OnlyTodaysCacheIsReadAndAFailedFetchUsesNoOldFile) {
    replies["idx"] = kTitles;
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    const std::string cache = "Data/SQ/base/cu11/F10_tit.ids";
    ASSERT_TRUE(world->tree.exists(cache));
    auto titleFetches = [&] {
        return std::count_if(fetches.begin(), fetches.end(),
                             [](const Fetch& f) { return f.path.find("type=idx") != std::string::npos; });
    };
    auto ageCache = [&] {
        struct timeval times[2] = {};
        times[0].tv_sec = times[1].tv_sec = time(nullptr) - 2 * 86400;
        return utimes(world->tree.host(cache).c_str(), times) == 0;
    };
    auto reload = [&] {
        fetches.clear();
        v->UpdateQuote(1, Stk("SQ", "cu1101"), 0, 0);
        Pump();
    };
    BoardServices().infoClientExists = [] { return false; };
    reload();
    EXPECT_EQ(titleFetches(), 0);
    EXPECT_STREQ(v->titles[0].title, "合约规格");
    BoardServices().infoClientExists = [] { return true; };
    ASSERT_TRUE(ageCache());
    reload();
    EXPECT_EQ(titleFetches(), 1);
    EXPECT_STREQ(v->titles[0].title, "合约规格");
    ASSERT_TRUE(ageCache());
    const std::string before = world->tree.readFile(cache);
    replies.erase("idx");  // the fetch fails
    reload();
    EXPECT_EQ(titleFetches(), 1);
    EXPECT_STREQ(v->titles[0].title, "");
    EXPECT_EQ(world->tree.readFile(cache), before);
}

// PageDown and PageUp wrap through a paging list of three; the zoom steps stop at 10 and 0, the
// text font one pixel taller per step.
TEST_F(F10Test, PagingWrapsAndTheZoomKeepsItsBounds) {
    replies["idx"] = kTitles;
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    const STKPTR items[3] = {Stk("SQ", "cu1101"), Stk("SQ", "cu1205"), Stk("ZJ", "IF1101")};
    PagingList* list = NewPagingList(items, 3);
    ASSERT_NE(list, nullptr);
    TakePagingList(list);
    VIEW_ATTR_15 carrier;
    FillDefaultViewAttr(kViewF10, carrier);
    carrier.paging.pagingList = PagingListHandle(list);
    carrier.paging.pagingIndex = 2;
    v->UpdateQuote(1, items[2], 0, reinterpret_cast<intptr_t>(&carrier));
    Pump();
    auto key = [&](win::WORD k) {
        win::PostMessageA(v->Handle(), win::WM_KEYDOWN, k, 0);
        Pump();
        return v->viewAttr.contract.ToStk().GetKey();
    };
    EXPECT_EQ(key(win::VK_NEXT), items[0].GetKey());
    EXPECT_EQ(v->pagingIndex, 0);
    EXPECT_EQ(key(win::VK_PRIOR), items[2].GetKey());
    EXPECT_EQ(v->pagingIndex, 2);

    EXPECT_EQ(v->textZoom, 1);
    const int start = std::abs(v->RichEdit1->Font()->Height());
    for (int i = 0; i < 12; ++i) v->UpdateQuote(15, STKPTR{}, +1, 0);
    EXPECT_EQ(v->textZoom, 10);
    EXPECT_EQ(std::abs(v->RichEdit1->Font()->Height()), start + 9);
    for (int i = 0; i < 12; ++i) v->UpdateQuote(15, STKPTR{}, -1, 0);
    EXPECT_EQ(v->textZoom, 0);
    EXPECT_EQ(std::abs(v->RichEdit1->Font()->Height()), start - 1);
}

std::string F10ClipboardText() {
    if (!win::OpenClipboard(nullptr)) return "<closed>";
    win::HANDLE h = win::GetClipboardData(win::CF_TEXT);
    std::string s = h ? static_cast<const char*>(win::GlobalLock(h)) : "<none>";
    if (h) win::GlobalUnlock(h);
    win::CloseClipboard();
    return s;
}

// 复制 with nothing selected copies the whole text and leaves nothing selected; a link longer
// than 511 characters is refused with its message and opens nothing.
TEST_F(F10Test, CopyWithoutASelectionAndATooLongLink) {
    replies["idx"] = kTitles;
    replies["txt"] = Content("alpha beta");
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    v->RichEdit1->SetSelStart(0);
    v->RichEdit1->SetSelLength(0);
    v->N1->Click();
    EXPECT_EQ(F10ClipboardText(), "alpha beta");
    EXPECT_EQ(v->RichEdit1->SelLength(), 0);

    infotest::OpenedUrls().clear();
    win::ENLINK link{};
    link.nmhdr.hwndFrom = v->RichEdit1->Handle();
    link.nmhdr.code = win::EN_LINK;
    link.msg = win::WM_LBUTTONDOWN;
    link.chrg.cpMin = 0;
    link.chrg.cpMax = 512;
    plat::test::expectMessageBox(plat::test::Match("链接地址太长。  ", "错误"), win::IDOK);
    win::SendMessageA(v->Handle(), win::WM_NOTIFY, 0, reinterpret_cast<win::LPARAM>(&link));
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_TRUE(infotest::OpenedUrls().empty());
}

// Esc steps the pane back whether the view (which the page focuses on activation) or its text
// area holds the focus; the view's other keys stay its own.
TEST_F(F10Test, EscOnTheViewOrInItsTextStepsThePaneBack) {
    replies["idx"] = kTitles;
    for (bool inText : {false, true}) {
        SCOPED_TRACE(inText);
        TTextForm* v = Open(Stk("SQ", "cu1101"));
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(Pane(), v);
        win::PostMessageA(inText ? v->RichEdit1->Handle() : v->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE, 0);
        Pump();
        EXPECT_EQ(dynamic_cast<TTextForm*>(Pane()), nullptr);
        DropPage();
        Pump();
    }
}

TEST_F(F10Test, SaveAsWritesTheLinesAndAddsTxt) {
    replies["idx"] = kTitles;
    replies["txt"] = Content("line one");
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->SaveTextAs("..\\user\\f10"));
    EXPECT_EQ(world->tree.readFile("user/f10.txt"), "line one\r\n");
    EXPECT_TRUE(v->SaveTextAs("..\\user\\f10.doc"));
    EXPECT_TRUE(world->tree.exists("user/f10.doc"));
    EXPECT_FALSE(v->SaveTextAs(""));
    EXPECT_FALSE(v->SaveTextAs("..\\nofolder\\x"));
    // A dot in a folder's name is no extension of the file.
    world->tree.makeDir("user/a.b");
    EXPECT_TRUE(v->SaveTextAs("..\\user\\a.b\\f10"));
    EXPECT_EQ(world->tree.readFile("user/a.b/f10.txt"), "line one\r\n");
}

// The bar at 600 and 900 pixels (its top 400 x 100).
TEST_F(F10Test, GoldenOfTheBarAt600And900) {
    infotest::GoldenColours colours;
    replies["idx"] = kTitles;
    replies["txt"] = Content("line one");
    for (int width : {600, 900}) {
        SCOPED_TRACE(width);
        TTextForm* v = Open(Stk("SQ", "cu1101"), width, 300);
        ASSERT_NE(v, nullptr);
        v->Repaint();
        Pump();
        const plat::test::Image shot = plat::test::screenshot(v->Handle(), false);
        plat::test::Image top;
        top.width = std::min(400, shot.width);
        top.height = std::min(100, shot.height);
        for (int y = 0; y < top.height; ++y)
            for (int x = 0; x < top.width; ++x) top.px.push_back(shot.at(x, y));
        plat::test::expectGolden(top, VIEWS_INFO_GOLDEN_DIR, width == 600 ? "f10_bar_600" : "f10_bar_900");
        DropPage();
        Pump();
    }
}

// Where the lines of a print go: caption and rule first, a line's step grows with the times it
// wraps, a line that would pass the bottom margin starts the next page, a one-page print stops.
TEST(InfoPrintLayout, PlacesLinesOnPages) {
    using Places = std::vector<std::pair<int, int>>;  // (page, y)
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> extents;
        int pageWidth, pageHeight;
        bool firstPageOnly;
        Places expected;
    };
    const std::pair<int, int> line{100, 50};  // step 60
    const Case cases[] = {
        {"caption, rule, one line", {line, line, line}, 1000, 1000, false, {{0, 200}, {0, 260}, {0, 320}}},
        // 1700 / (1000 - 200) = 2 wraps: step (2 + 1.2) * 50 = 160
        {"wide line", {line, line, {1700, 50}, line}, 1000, 1000, false, {{0, 200}, {0, 260}, {0, 320}, {0, 480}}},
        // the next-line position may reach page height - margin exactly (740 + 60 = 800)
        {"page break",
         {line, line, line, line, line, line, line, line, line, line, line, line},
         1000, 1000, false,
         {{0, 200}, {0, 260}, {0, 320}, {0, 380}, {0, 440}, {0, 500}, {0, 560}, {0, 620}, {0, 680}, {0, 740},
          {1, 200}, {1, 260}}},
        {"one page only",
         {line, line, line, line, line, line, line, line, line, line, line, line},
         1000, 1000, true,
         {{0, 200}, {0, 260}, {0, 320}, {0, 380}, {0, 440}, {0, 500}, {0, 560}, {0, 620}, {0, 680}, {0, 740}}},
        // taller than a page: it still gets a page of its own, and the print ends
        {"line taller than a page", {line, line, {100, 900}, line}, 1000, 1000, false,
         {{0, 200}, {0, 260}, {1, 200}, {2, 200}}},
        // a page no wider than the margin counts every pixel as a wrap, without dividing by zero
        {"no usable width", {{3, 10}, {0, 10}}, 200, 1000, false, {{0, 200}, {0, 242}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Places got;
        for (const InfoPrintPlace& p : LayoutInfoPrint(c.extents, c.pageWidth, c.pageHeight, c.firstPageOnly))
            got.emplace_back(p.page, p.y);
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_NE(InfoPrintCaption().find(std::to_string(1900 + [] {
                  const time_t now = time(nullptr);
                  struct tm t {};
                  localtime_r(&now, &t);
                  return t.tm_year;
              }())),
              std::string::npos);
}

// 打印 runs the view's print dialog; a cancel prints nothing, a confirm prints the text's lines
// below the caption and the rule on as many pages as they need, inside the margins.
TEST_F(F10Test, PrintPutsTheTextOnPagesAfterThePrintDialog) {
    replies["idx"] = kTitles;
    replies["txt"] = Content("line one");
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    std::string text;
    for (int i = 0; i < 150; ++i) text += "\xB5\xDA line " + std::to_string(i) + "\r\n";  // 第 line i
    v->RichEdit1->SetText(text);
    ASSERT_EQ(v->RichEdit1->Lines()->Count(), 150);

    plat::test::clearPrintedPages();
    plat::test::expectPrintDialog(false);
    v->N5->Click();
    EXPECT_EQ(plat::test::shownPrintDialogs(), 1);
    EXPECT_TRUE(plat::test::printedPages().empty());
    EXPECT_EQ(ModalDialogOpen, 0);

    plat::test::expectPrintDialog(true);
    v->N5->Click();
    const std::vector<plat::test::PrintedPage> pages = plat::test::printedPages();
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages[0].docName, "F10");
    EXPECT_TRUE(pages.back().jobEnded);
    size_t bands = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const infotest::PageInk ink = infotest::InkOf(pages[i], kInfoPrintMargin);
        EXPECT_FALSE(ink.inMargin);
        ASSERT_FALSE(ink.bands.empty());
        EXPECT_LT(ink.bands.front().top, kInfoPrintMargin + 40);  // each page starts at the margin
        EXPECT_LE(ink.bands.back().bottom, pages[i].height - kInfoPrintMargin);
        bands += ink.bands.size();
    }
    EXPECT_EQ(bands, 150u + 2u);  // every line once, the caption and the rule
    EXPECT_EQ(ModalDialogOpen, 0);
}

// The job goes to a PDF file of its own in the user folder's print folder; a printer that
// cannot write it says so.
TEST_F(F10Test, PrintsGoToTheUserPrintFolderAndAFailureIsReported) {
    struct FailingSink final : plat::IPrinterSink {
        std::string output;
        bool startDoc(const std::string&, const std::string& dosOutput, int) override {
            output = dosOutput;
            return true;
        }
        bool page(const plat::gdi::Surface&) override { return true; }
        bool endDoc() override { return false; }
        void abortDoc() override {}
    } failing;
    replies["txt"] = Content("line one");
    TTextForm* v = Open(Stk("SQ", "cu1101"));
    ASSERT_NE(v, nullptr);
    char savedUserFolder[sizeof UserFolder];
    std::memcpy(savedUserFolder, UserFolder, sizeof UserFolder);
    std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
    plat::setPrinterSink(&failing);
    plat::test::expectPrintDialog(true);
    plat::test::expectMessageBox(plat::test::Match(kPrintFailedText, "提示"), win::IDOK);
    v->Print();
    plat::test::usePrintCapture();
    EXPECT_FALSE(vcl::Printer()->Printing());
    EXPECT_EQ(failing.output.rfind("..\\user\\print\\", 0), 0u) << failing.output;
    EXPECT_EQ(failing.output.size() - failing.output.rfind(".pdf"), 4u) << failing.output;
    EXPECT_TRUE(world->tree.exists("user/print"));
    std::memcpy(UserFolder, savedUserFolder, sizeof UserFolder);
}

}  // namespace

