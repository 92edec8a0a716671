// The skin loader on a skin folder the test writes (pictures made here, a distinct value per
// key): where every key goes, a folder without pictures, the status-bar picture and Panel2's
// width, and the layouts of the tool bar and page bar.
#include "shell/skinloader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controls/skin.h"
#include "plat/plat_test.h"
#include "plat/test_gdi.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "vcl/extctrls.h"
#include "vcl/graphics.h"
#include "vcl/menus.h"
#include "plat/test_screen.h"

using namespace win;

namespace {

// A picture of w x h in one colour, with an optional first and last column of their own.
void writePicture(const char* name, int w, int h, COLORREF fill, COLORREF firstColumn = CLR_INVALID,
                  COLORREF lastColumn = CLR_INVALID) {
    vcl::TBitmap bmp;
    // The fixed 24-bit format stores each channel in full, so the colours read back later can be
    // compared exactly with the ones given here.
    bmp.SetPixelFormat(vcl::pf24bit);
    bmp.SetSize(w, h);
    auto* c = bmp.Canvas();
    c->Brush()->SetColor(static_cast<vcl::TColor>(fill));
    c->FillRect(vcl::TRect(0, 0, w, h));
    // CLR_INVALID is 0xFFFFFFFF, which RGB() can't produce, so it can stand for "no column of its
    // own" without ruling out a real colour.
    if (firstColumn != CLR_INVALID) {
        c->Brush()->SetColor(static_cast<vcl::TColor>(firstColumn));
        c->FillRect(vcl::TRect(0, 0, 1, h));
    }
    if (lastColumn != CLR_INVALID) {
        c->Brush()->SetColor(static_cast<vcl::TColor>(lastColumn));
        // FillRect leaves out the right edge, so w - 1 to w is one column. It is painted after the
        // first column and wins if the picture is one pixel wide.
        c->FillRect(vcl::TRect(w - 1, 0, w, h));
    }
    // A relative path: it reaches the folder SetUp made, bin/skin/1/1, only while the current
    // directory is the tree's bin.
    bmp.SaveToFile(std::string(".\\skin\\1\\1\\") + name);
}

SIZE sizeOf(HBITMAP b) {
    BITMAP bm{};
    // A null handle or a failed query gives 0 x 0, so a picture that was not loaded shows up as a
    // wrong size in the expectation.
    if (!b || !GetObjectA(b, sizeof bm, &bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// Every colour key of skin.ini and the value the test gives it.
struct ColorKey {
    const char* key;
    COLORREF value;
};
// The order matters: EveryKeyReachesItsTarget compares this table by index with its own list of
// targets. The values run from 101 to 137 without a repeat, so two keys that were swapped, or one
// stored in another's field, can't pass unnoticed. A new key needs a row here and one at the same
// position there.
const ColorKey kColors[] = {
    {"MenuText", 101},          {"HighLightText", 102},       {"CtrlBorder", 103},
    {"HotBackground", 104},     {"CaptionText", 105},         {"TabSet", 106},
    {"TabSetLight", 107},       {"TabSetCaption", 108},       {"TabSetCol", 109},
    {"TabSetHot", 110},         {"TabSetHotLight", 111},      {"TabSetHotCaption", 112},
    {"MenuDark", 113},          {"MenuLight", 114},           {"ActiveSubWndBorder", 115},
    {"SubWndBorder", 116},      {"SubWndBorderInner", 117},   {"ToolBarTop", 118},
    {"ToolBarBottom", 119},     {"ToolBarMask", 120},         {"PageBarTop", 121},
    {"PageBarBottom", 122},     {"PageBarSelectedTop", 123},  {"PageBarSelectedBottom", 124},
    {"PageBarNormalTop", 125},  {"PageBarNormalBottom", 126}, {"PageBarText", 127},
    {"PageBarHotText", 128},    {"StatusCol", 129},           {"StatusText", 130},
    {"StatusTextRed", 131},     {"StatusTextGreen", 132},     {"StatusTextYellow", 133},
    {"Splitter", 134},          {"WindowBorderOuter", 135},   {"WindowBorderMiddle", 136},
    {"WindowBorderInner", 137},
};

// Stands in for the main window: plain panels and splitters under one form take the places the
// loader fills in, and callbacks record what it would apply to the two bars. A test writes
// skin.ini and pictures first, then calls the loader, a resize or a layout on `skin`, and reads
// the controls and records.
class SkinLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration object is shared by the whole process; dropping it keeps what an
        // earlier test read out of this one.
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        plat::test::resetVcl();
        tree.makeDir("bin/skin/1/1");
        // These globals choose the skin folder and the layout; both at 1 match the skin/1/1 folder
        // made above.
        CurrentSkinLayout = CurrentSkin = 1;
        form = new vcl::TForm(nullptr);
        form->SetBounds(0, 0, 1000, 600);
        // Each panel is owned by the form as well as parented to it, so freeing the form in
        // TearDown frees them all. The starting sizes differ from those the tests expect after a
        // load, so a size that was never set is noticed.
        auto panel = [this](int w, int h, vcl::TAlign a = vcl::alNone) {
            auto* p = new vcl::TPanel(form);
            p->SetParent(form);
            p->SetBounds(0, 0, w, h);
            p->SetAlign(a);
            return p;
        };
        skin.form = form;
        skin.Panel9 = panel(1000, 30, vcl::alTop);
        // 900 is above the 803 pixel limit, so a load at this width must give Panel2 its fixed
        // 686.
        skin.StatusBar = panel(900, 24);
        skin.Panel1 = panel(50, 24);
        skin.Panel2 = panel(500, 24);
        // Panel5 and Panel6 take 60 + 57 = 117 pixels together, the part of the status bar that
        // Panel2 may not use.
        skin.Panel5 = panel(60, 24);
        skin.Panel6 = panel(57, 24);
        skin.ToolBar1.control = panel(40, 300);
        // Stores each applied state in turn, so back() is the latest one and the size tells
        // whether anything was applied at all.
        skin.ToolBar1.apply = [this](const SkinToolBar& b) { toolBarApplied.push_back(b); };
        skin.ToolButton2 = panel(20, 20);
        skin.ToolButton3 = panel(20, 20);
        skin.PagePanel = panel(300, 30);
        skin.PageLeftPanel = panel(33, 30);
        skin.PageBar.control = panel(200, 26);
        skin.PageBar.apply = [this](const SkinToolBar& b) { pageBarApplied.push_back(b); };
        // Goes through the addresses of the two fields, so the same loop both creates each
        // splitter and stores it in the skin.
        for (vcl::TControl** sp : {&skin.Splitter1, &skin.Splitter2}) {
            auto* s = new vcl::TSplitter(form);
            s->SetParent(form);
            *sp = s;
        }
        // Hooked up after the panel has its first bounds, so the counter starts at 0 for the test.
        // The handler rebuilds the picture as the resize path that StatusBarHeight relies on when
        // the height changes.
        skin.StatusBar->OnResize = [this](vcl::TObject*) {
            ++statusResizes;
            ResizeStatusBarPicture(skin);
        };
    }
    void TearDown() override {
        // The order counts: the pictures go while the skin still holds their handles, then the
        // bar, which may sit on a panel and a menu owned by the form, and the form last with
        // everything it owns.
        FreeSkinPictures(skin);
        delete bar;
        form->Free();
        plat::test::resetVcl();
        ConfigureMgr::ReleaseInstance();
        CurrentSkinLayout = CurrentSkin = 1;
        // Loading a skin writes these two process-wide colours (113 and 114 in the first test).
        // They go back to the defaults that the test without colour keys expects, so no test
        // depends on which ran before it.
        MenuDarkColor = 8937485;
        MenuLightColor = 13680799;
    }
    // Replaces the whole file, so a second call in one test leaves no key of the first behind.
    void writeIni(const std::string& text) { tree.writeFile("bin/skin/1/1/skin.ini", text); }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    vcl::TForm* form = nullptr;
    // Created by the tests that need a menu bar and deleted in TearDown; it stays null in the
    // others, where the delete does nothing.
    EMenuBar* bar = nullptr;
    MainWindowSkin skin;
    std::vector<SkinToolBar> toolBarApplied, pageBarApplied;
    int statusResizes = 0;
};

TEST_F(SkinLoaderTest, EveryKeyReachesItsTarget) {
    std::string ini = "[Color]\r\n";
    // Builds the section from the table, so the file and the expected values can't drift apart.
    for (const ColorKey& c : kColors) ini += std::string(c.key) + "=" + std::to_string(c.value) + "\r\n";
    ini += "[Font]\r\nName=FontA\r\nSize=13\r\n[CaptionFont]\r\nName=FontB\r\nSize=15\r\nStyle=3\r\n";
    ini += "[UI]\r\nToolBarWidth=41\r\nToolBarHeight=42\r\nToolBarButtonWidth=43\r\nToolBarButtonHeight=44\r\n"
           "ToolBarImageWidth=45\r\nToolBarImageHeight=46\r\nPageBarWidth=47\r\nPageBarHeight=48\r\n";
    writeIni(ini);
    // Each picture has a width of its own (30, 31, 12, 14, 15, 16, 17), so the width alone tells
    // which file ended up in which field. The height of 27 is what Panel9 must take over.
    writePicture("lefttop.bmp", 30, 27, RGB(1, 1, 1));
    writePicture("righttop.bmp", 31, 27, RGB(2, 2, 2));
    writePicture("minnormal.bmp", 12, 13, RGB(3, 3, 3));
    writePicture("maxnormal.bmp", 14, 13, RGB(4, 4, 4));
    writePicture("restorenormal.bmp", 15, 13, RGB(5, 5, 5));
    writePicture("closenormal.bmp", 16, 13, RGB(6, 6, 6));
    writePicture("toolbar.bmp", 17, 18, RGB(7, 7, 7));
    bar = new EMenuBar(nullptr);
    skin.menuBar = bar;
    COLORREF border[3] = {};
    // Captures the local array by reference, so the callback is only valid until this test's body
    // returns.
    skin.SetPageBorderColors = [&](COLORREF a, COLORREF b, COLORREF c) { border[0] = a, border[1] = b, border[2] = c; };
    LoadSkinFolder(skin);

    const MenuBarSkin& mb = bar->skin;
    EXPECT_EQ(sizeOf(mb.leftEnd).cx, 30);
    EXPECT_EQ(sizeOf(mb.rightEnd).cx, 31);
    EXPECT_EQ(sizeOf(mb.minimise).cx, 12);
    EXPECT_EQ(sizeOf(mb.maximise).cx, 14);
    EXPECT_EQ(sizeOf(mb.restore).cx, 15);
    EXPECT_EQ(sizeOf(mb.close).cx, 16);
    EXPECT_EQ(sizeOf(skin.ToolBarBitmap).cx, 17);
    EXPECT_EQ(skin.Panel9->Height(), 27);
    // Rows follow the order of kColors. The name in each row serves only as the failure message;
    // the comparison goes by position.
    const std::vector<std::pair<const char*, COLORREF>> got = {
        {"MenuText", mb.menuText},
        {"HighLightText", mb.highlightText},
        {"CtrlBorder", mb.ctrlBorder},
        {"HotBackground", mb.hotBackground},
        {"CaptionText", mb.captionText},
        {"TabSet", TabSetColor},
        {"TabSetLight", TabSetLightColor},
        {"TabSetCaption", TabSetCaptionColor},
        {"TabSetCol", TabSetColColor},
        {"TabSetHot", TabSetHotColor},
        {"TabSetHotLight", TabSetHotLightColor},
        {"TabSetHotCaption", TabSetHotCaptionColor},
        {"MenuDark", MenuDarkColor},
        {"MenuLight", MenuLightColor},
        {"ActiveSubWndBorder", border[0]},
        {"SubWndBorder", border[1]},
        {"SubWndBorderInner", border[2]},
        {"ToolBarTop", skin.ToolBarTopColor},
        {"ToolBarBottom", skin.ToolBarBottomColor},
        {"ToolBarMask", skin.ToolBarMaskColor},
        {"PageBarTop", skin.PageBarTopColor},
        {"PageBarBottom", skin.PageBarBottomColor},
        {"PageBarSelectedTop", skin.PageBarSelectedTopColor},
        {"PageBarSelectedBottom", skin.PageBarSelectedBottomColor},
        {"PageBarNormalTop", skin.PageBarNormalTopColor},
        {"PageBarNormalBottom", skin.PageBarNormalBottomColor},
        {"PageBarText", skin.PageBarTextColor},
        {"PageBarHotText", skin.PageBarHotTextColor},
        {"StatusCol", skin.StatusColColor},
        {"StatusText", skin.StatusTextColor},
        {"StatusTextRed", skin.StatusTextRedColor},
        {"StatusTextGreen", skin.StatusTextGreenColor},
        {"StatusTextYellow", skin.StatusTextYellowColor},
        {"Splitter", skin.SplitterColor},
        {"WindowBorderOuter", skin.WindowBorderOuterColor},
        {"WindowBorderMiddle", skin.WindowBorderMiddleColor},
        {"WindowBorderInner", skin.WindowBorderInnerColor},
    };
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists and
    // would read past the end of the shorter one.
    ASSERT_EQ(got.size(), std::size(kColors));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].second, kColors[i].value) << got[i].first;
    // Two keys have a second target: HotBackground and CtrlBorder go to the menu bar, checked
    // above, and to the window's skin as well.
    EXPECT_EQ(skin.HotBackgroundColor, 104u);
    EXPECT_EQ(skin.CtrlBorderColor, 103u);
    EXPECT_EQ(static_cast<COLORREF>(skin.Splitter1->Color()), 134u);
    EXPECT_EQ(static_cast<COLORREF>(skin.Splitter2->Color()), 134u);
    EXPECT_STREQ(mb.fontName, "FontA");
    EXPECT_EQ(mb.fontSize, 13);
    EXPECT_STREQ(mb.captionFontName, "FontB");
    EXPECT_EQ(mb.captionFontSize, 15);
    EXPECT_EQ(mb.captionFontStyle, 3);
    EXPECT_EQ(skin.ToolBar1.control->Width(), 41);
    // ToolBarWidth also sets the panel left of the page bar, which began at 33, so the two stay
    // equally wide.
    EXPECT_EQ(skin.PageLeftPanel->Width(), 41);
    EXPECT_EQ(skin.ToolBar1.control->Height(), 42);
    // back() on an empty vector is undefined, so the test must end here if nothing was applied.
    ASSERT_FALSE(toolBarApplied.empty());
    EXPECT_EQ(toolBarApplied.back().buttonWidth, 43);
    EXPECT_EQ(toolBarApplied.back().buttonHeight, 44);
    EXPECT_EQ(skin.ToolBarImageWidth, 45);
    EXPECT_EQ(skin.ToolBarImageHeight, 46);
    EXPECT_EQ(skin.PagePanel->Width(), 47);
    EXPECT_EQ(skin.PagePanel->Height(), 48);
    ASSERT_FALSE(pageBarApplied.empty());
    // The page bar's two keys serve twice: as the size of its panel and as the size of its
    // buttons.
    EXPECT_EQ(pageBarApplied.back().buttonWidth, 47);
    EXPECT_EQ(pageBarApplied.back().buttonHeight, 48);
    EXPECT_EQ(bar->CacheCapacityWidth(), 0) << "the bar renders the new pictures";
}

TEST_F(SkinLoaderTest, AFolderWithoutPicturesGivesHeightZeroAndTheDefaults) {
    writeIni("[Color]\r\n");
    bar = new EMenuBar(nullptr);
    skin.menuBar = bar;
    LoadSkinFolder(skin);
    EXPECT_EQ(bar->skin.leftEnd, nullptr);
    EXPECT_EQ(skin.ToolBarBitmap, nullptr);
    // Panel9 takes its height from the lefttop picture; without one, the 30 from SetUp becomes 0
    // instead of staying.
    EXPECT_EQ(skin.Panel9->Height(), 0);
    EXPECT_EQ(skin.StatusBarBitmap, nullptr);
    EXPECT_EQ(bar->skin.hotBackground, 13041111u);
    EXPECT_EQ(bar->skin.captionText, 255u);
    EXPECT_EQ(MenuDarkColor, 8937485u);
    EXPECT_EQ(MenuLightColor, 13680799u);
    EXPECT_STREQ(bar->skin.fontName, "宋体");
    EXPECT_STREQ(bar->skin.captionFontName, "隶书");
    EXPECT_EQ(skin.SplitterColor, 0xFFFFFFu);
    EXPECT_EQ(toolBarApplied.back().buttonWidth, 28);
    EXPECT_EQ(toolBarApplied.back().buttonHeight, 22);
    // The bar is 900 wide, so the load itself has moved Panel2 from its initial 500 to the fixed
    // width.
    EXPECT_EQ(skin.Panel2->Width(), 686);
    // Without a main menu bar the pictures are not kept (nothing leaks, nothing fails).
    skin.menuBar = nullptr;
    writePicture("lefttop.bmp", 10, 20, RGB(9, 9, 9));
    LoadSkinFolder(skin);
    // The picture still gives the panel its height, even though there is no bar to hand it to.
    EXPECT_EQ(skin.Panel9->Height(), 20);
}

TEST_F(SkinLoaderTest, Panel2IsFixedAbove803PixelsAndTakesTheRestBelow) {
    writeIni("[Color]\r\n");
    // At 803 the remainder is 803 - 57 - 60 = 686, the same as the fixed width, so there is no
    // jump between 803 and 804. At 500 the remainder is 383, and at 1200 the width stays at 686.
    for (auto [width, panel2] : {std::pair{804, 686}, {803, 803 - 57 - 60}, {500, 500 - 57 - 60}, {1200, 686}}) {
        skin.StatusBar->SetWidth(width);
        ResizeStatusBarPicture(skin);
        EXPECT_EQ(skin.Panel2->Width(), panel2) << width;
    }
}

// The status panels at every bar width: the clock and the light keep their widths while the bar
// holds them, the strip is 686 above 803 pixels but never reaches into the light, the title and
// the ticker take the rest, and the widths always add up to the bar's without a negative one.
TEST_F(SkinLoaderTest, StatusPanelsShareTheBarWithoutOverlapAtEveryWidth) {
    struct Case {
        int bar, light, clock, title;
        StatusPanelWidths want;  // indexes, ticker, title, light, clock
    };
    // The clock is served first, then the light, the indexes up to their limit, the title up to
    // its wish, and the ticker gets what is left. For 1440: 1440 - 60 - 91 = 1289, less 686 leaves
    // 603, less 160 leaves 443 for the ticker. For 900 only 63 remain after the indexes, so the
    // title is cut to 63 and the ticker gets 0.
    const Case cases[] = {
        {1440, 91, 60, 160, {686, 443, 160, 91, 60}},
        {1130, 91, 60, 160, {686, 133, 160, 91, 60}},
        {997, 91, 60, 160, {686, 0, 160, 91, 60}},
        {900, 91, 60, 160, {686, 0, 63, 91, 60}},
        {837, 91, 60, 160, {686, 0, 0, 91, 60}},
        {836, 91, 60, 160, {685, 0, 0, 91, 60}},   // 686 would reach into the light
        {804, 91, 60, 160, {653, 0, 0, 91, 60}},
        {804, 57, 60, 160, {686, 0, 1, 57, 60}},   // a light and clock of 117 leave the 686
        {803, 57, 60, 160, {686, 0, 0, 57, 60}},
        {803, 91, 60, 160, {652, 0, 0, 91, 60}},
        {250, 91, 60, 160, {99, 0, 0, 91, 60}},    // the window's smallest width
        {120, 91, 60, 160, {0, 0, 0, 60, 60}},     // the light is cut, the clock kept
        {40, 91, 60, 160, {0, 0, 0, 0, 40}},
        {0, 91, 60, 160, {0, 0, 0, 0, 0}},
        {-5, 91, 60, 160, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const StatusPanelWidths w = LayOutStatusPanels(c.bar, c.light, c.clock, c.title);
        EXPECT_EQ(w.indexes, c.want.indexes) << c.bar << "/" << c.light;
        EXPECT_EQ(w.ticker, c.want.ticker) << c.bar << "/" << c.light;
        EXPECT_EQ(w.title, c.want.title) << c.bar << "/" << c.light;
        EXPECT_EQ(w.light, c.want.light) << c.bar << "/" << c.light;
        EXPECT_EQ(w.clock, c.want.clock) << c.bar << "/" << c.light;
        // A negative bar width counts as 0, so the -5 row must add up to 0.
        EXPECT_EQ(w.indexes + w.ticker + w.title + w.light + w.clock, std::max(c.bar, 0)) << c.bar;
    }
}

TEST_F(SkinLoaderTest, StatusBarGradientRunsOverTheGapBetweenTheEndPictures) {
    writeIni("[Color]\r\n");
    // Red and green fall from left to right while blue rises, so the blend is checked in both
    // directions.
    const COLORREF L = RGB(240, 100, 20), R = RGB(20, 60, 220);
    // The gradient takes its end colours from the columns facing the gap: the last of the left
    // picture and the first of the right one. The fill colours differ from them, so sampling the
    // wrong column would show.
    writePicture("leftbottom.bmp", 10, 24, RGB(50, 50, 50), CLR_INVALID, L);
    writePicture("rightbottom.bmp", 10, 24, RGB(60, 60, 60), R);
    // With 10 pixels of picture at each end, the gap is the 80 columns from 10 to 89.
    skin.StatusBar->SetWidth(100);
    ResizeStatusBarPicture(skin);
    ASSERT_NE(skin.StatusBarBitmap, nullptr);
    auto img = plat::test::ImageOf(skin.StatusBarBitmap);
    ASSERT_EQ(img.width, 100);
    EXPECT_EQ(plat::test::pixel(img, 9, 5), L);
    EXPECT_EQ(plat::test::pixel(img, 10, 5), L);   // t = 0
    EXPECT_EQ(plat::test::pixel(img, 89, 5), R);   // t = 1
    EXPECT_EQ(plat::test::pixel(img, 90, 5), R);
    EXPECT_EQ(plat::test::pixel(img, 8, 5), RGB(50, 50, 50));
    const int x = 40;
    // 80 columns have 79 steps, so that t reaches exactly 1 at column 89. Here t = 30 / 79, about
    // 0.38.
    const double t = (x - 10) / 79.0;
    // The cast cuts toward zero, and the expected colour depends on it: red 240 - 83 = 157, green
    // 100 - 15 = 85, blue 20 + 75 = 95, where the exact step for blue is 75.9.
    auto ch = [t](int l, int r) { return l - int((l - r) * t); };
    EXPECT_EQ(plat::test::pixel(img, x, 5),
              RGB(ch(GetRValue(L), GetRValue(R)), ch(GetGValue(L), GetGValue(R)), ch(GetBValue(L), GetBValue(R))));
    // The same width keeps the picture; another width builds it again.
    HBITMAP same = skin.StatusBarBitmap;
    ResizeStatusBarPicture(skin);
    EXPECT_EQ(skin.StatusBarBitmap, same);
    // End pictures that meet or overlap leave no gap to divide over.
    for (int w : {21, 20, 19, 15, 1}) {
        // The gaps are 1, 0, -1, -5 and -19 columns. A gap of one column has zero steps, so it is
        // as much a division edge as no gap at all.
        skin.StatusBar->SetWidth(w);
        ResizeStatusBarPicture(skin);
        EXPECT_EQ(sizeOf(skin.StatusBarBitmap).cx, w);
    }
    // The last width was 1, where both pictures cover the only pixel; the right one is drawn over
    // the left.
    EXPECT_EQ(plat::test::pixel(plat::test::ImageOf(skin.StatusBarBitmap), 0, 0), RGB(60, 60, 60));
}

TEST_F(SkinLoaderTest, StatusBarHeightBuildsThePictureAtOnceOrThroughTheResize) {
    writePicture("leftbottom.bmp", 10, 24, RGB(50, 50, 50));
    // The same height as SetUp gave the bar, so no resize comes and the loader has to build the
    // picture itself.
    writeIni("[UI]\r\nStatusBarHeight=24\r\n");
    LoadSkinFolder(skin);
    EXPECT_EQ(statusResizes, 0);
    ASSERT_NE(skin.StatusBarBitmap, nullptr);
    EXPECT_EQ(sizeOf(skin.StatusBarBitmap).cy, 24);
    // A changed height fires OnResize once. The picture takes the bar's 30 pixels although the
    // left end picture is only 24 high.
    writeIni("[UI]\r\nStatusBarHeight=30\r\n");
    LoadSkinFolder(skin);
    EXPECT_EQ(statusResizes, 1);
    EXPECT_EQ(skin.StatusBar->Height(), 30);
    EXPECT_EQ(sizeOf(skin.StatusBarBitmap).cy, 30);
}

TEST_F(SkinLoaderTest, LayoutsArrangeTheBarsAndOtherNumbersLeaveThem) {
    int shownGroup = -1;
    bool groupShown = false;
    // With this kind the layout must show tool group 2; the 0x1003 used further down must hide the
    // group.
    skin.ActiveViewKind = [] { return 0x2001; };
    skin.ShowToolGroup = [&](int g, bool show) { shownGroup = g, groupShown = show; };

    CurrentSkinLayout = 0;
    ApplySkinLayout(skin);
    EXPECT_EQ(skin.ToolBar1.control->Align(), vcl::alLeft);
    EXPECT_TRUE(toolBarApplied.back().wrapEveryButton);
    EXPECT_TRUE(skin.ToolButton2->Visible());
    EXPECT_TRUE(skin.ToolButton3->Visible());
    EXPECT_EQ(skin.PagePanel->Align(), vcl::alTop);
    EXPECT_EQ(skin.PagePanel->Height(), 26);
    EXPECT_EQ(skin.PageLeftPanel->Align(), vcl::alLeft);
    // The panel gives up its own 33 for the tool bar's 40, so the page bar starts where the tool
    // bar ends.
    EXPECT_EQ(skin.PageLeftPanel->Width(), skin.ToolBar1.control->Width());
    EXPECT_FALSE(pageBarApplied.back().wrapEveryButton);
    EXPECT_EQ(pageBarApplied.back().buttonWidth, 80);
    EXPECT_EQ(pageBarApplied.back().buttonHeight, 26);
    EXPECT_EQ(skin.PageBar.control->Align(), vcl::alClient);
    EXPECT_EQ(shownGroup, 2);
    EXPECT_TRUE(groupShown);

    CurrentSkinLayout = 1;
    skin.ActiveViewKind = [] { return 0x1003; };
    ApplySkinLayout(skin);
    EXPECT_EQ(skin.ToolBar1.control->Align(), vcl::alTop);
    EXPECT_FALSE(toolBarApplied.back().wrapEveryButton);
    EXPECT_FALSE(skin.ToolButton2->Visible());
    EXPECT_FALSE(skin.ToolButton3->Visible());
    EXPECT_EQ(skin.PagePanel->Align(), vcl::alLeft);
    // The page panel now stands upright, so the 26 that was its height in layout 0 becomes its
    // width.
    EXPECT_EQ(skin.PagePanel->Width(), 26);
    EXPECT_EQ(skin.PageLeftPanel->Align(), vcl::alNone);
    EXPECT_TRUE(pageBarApplied.back().wrapEveryButton);
    EXPECT_EQ(pageBarApplied.back().buttonWidth, 26);
    EXPECT_EQ(pageBarApplied.back().buttonHeight, 82);
    EXPECT_FALSE(groupShown);

    // Remembered so that layout 2 can be shown to apply nothing to either bar, not merely the same
    // values again.
    const size_t applied = toolBarApplied.size(), pageApplied = pageBarApplied.size();
    // Neither layout 0 nor 1 uses alRight, so finding it afterwards proves the alignment was left
    // alone.
    skin.ToolBar1.control->SetAlign(vcl::alRight);
    CurrentSkinLayout = 2;
    skin.ActiveViewKind = nullptr;  // no page
    // Set to true beforehand, so the false expected below can only come from a call made during
    // this layout.
    groupShown = true;
    ApplySkinLayout(skin);
    EXPECT_EQ(skin.ToolBar1.control->Align(), vcl::alRight);
    EXPECT_EQ(skin.PagePanel->Align(), vcl::alLeft);
    EXPECT_EQ(toolBarApplied.size(), applied);
    EXPECT_EQ(pageBarApplied.size(), pageApplied);
    EXPECT_FALSE(groupShown) << "the period buttons hide without a page";
}

}  // namespace

namespace {

// The program's own default skin (res/skin/1/1) on a menu bar of the main menu's top items.
class DefaultSkinTest : public SkinLoaderTest {};

TEST_F(DefaultSkinTest, TheDefaultSkinLoadsAndPaintsTheMenuBar) {
    for (const auto& e : std::filesystem::directory_iterator(ZQ_DEFAULT_SKIN_DIR)) {
        // Binary mode, because most of what a skin folder holds is pictures whose bytes must
        // arrive unchanged.
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tree.writeFile("bin/skin/1/1/" + e.path().filename().string(), bytes);
    }
    // Chosen before anything is drawn: the captions are part of the golden picture, so another
    // font source would need another picture.
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    // Written before the menu bar is created, since the layout and skin numbers are checked right
    // after its constructor.
    tree.writeFile("cfg/defui.ini", "[UI]\r\nLayout=1\r\nSkin=1\r\n");
    auto* menu = new vcl::TMainMenu(form);
    for (const char* caption : {"系统", "功能", "报价", "分析", "特色功能", "帮助"}) {
        auto* item = new vcl::TMenuItem(menu);
        item->SetCaption(caption);
        menu->Items()->Add(item);
    }
    // The bar works on a menu owned by the form, which is why TearDown deletes the bar before it
    // frees the form.
    bar = new EMenuBar(menu);
    EXPECT_EQ(CurrentSkinLayout, 1);
    EXPECT_EQ(CurrentSkin, 1);
    skin.menuBar = bar;
    // A main window of its own, where nothing overlaps the strip of the menu bar.
    auto* main = new vcl::TForm(form);
    main->SetBorderStyle(vcl::bsNone);
    main->SetBounds(10, 10, 400, 60);
    auto* strip = new vcl::TPanel(main);
    strip->SetParent(main);
    strip->SetBounds(0, 0, 400, 30);
    // Replaces the fixture's panel only in the skin; the old one still belongs to the form and is
    // freed with it.
    skin.Panel9 = strip;
    main->Show();
    // Comes before the bar's window is created, because the load settles the height of Panel9 that
    // Create uses.
    LoadSkinFolder(skin);
    ASSERT_NE(bar->skin.leftEnd, nullptr);
    ASSERT_NE(bar->skin.close, nullptr);
    ASSERT_NE(skin.ToolBarBitmap, nullptr);
    ASSERT_NE(skin.StatusBarBitmap, nullptr);
    EXPECT_EQ(skin.Panel9->Height(), 30);
    EXPECT_EQ(MenuDarkColor, 7354880u);
    // The cast holds because Panel9 is the TPanel made above, a windowed control; its handle
    // becomes the parent of the bar's window.
    auto* host = static_cast<vcl::TWinControl*>(skin.Panel9);
    ASSERT_EQ(bar->Create(0, WS_CHILD | WS_VISIBLE, 0, 0, 400, skin.Panel9->Height(), host->Handle()), 1);
    ApplySkinLayout(skin);
    bar->OnSize(400, 30);
    bar->SetCaption("澄岳终端");
    plat::test::vclPump();
    // RDW_UPDATENOW paints before the call returns, so the screenshot shows the caption and size
    // set just above and not an earlier state.
    RedrawWindow(bar->GetHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    plat::test::vclPump();
    auto img = plat::test::screenshot(bar->GetHandle(), false);
    ASSERT_EQ(img.width, 400);
    plat::test::expectGolden(img, SHELL_GOLDEN_DIR, "default_skin_menubar");
}

}  // namespace
