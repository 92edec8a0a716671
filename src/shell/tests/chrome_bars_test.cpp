// The tool bar and the page bar as the main window paints them in the default skin: a button
// past the tool bar's right edge is not painted, the hot frame and the pressed offset of a
// button's image, the vertical page bar's tab shape and vertical captions, the arrow of
// "我的页面" on both bars and a click on it, the ticker frame; goldens of a tool-bar slice with a
// hot button, of a horizontal page-bar slice, of a ticker frame and of two index columns; the
// index strip's colours and double click, the clock, the page title and the ticker's WebNews test;
// a skin chosen in the display settings taken at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../views/tests/support/viewfix.h"
#include "controls/shelldialogs.h"
#include "controls/skin.h"
#include "marketdata/datacenter.h"
#include "plat/test_clock.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "shell/chrome.h"
#include "controls/tooltip.h"
#include "shell/mframe.h"
#include "support/standin_views.h"
#include "views/mvmain.h"
#include "views/viewattr.h"
#include "win/profile.h"
#include "win/user.h"

namespace {

plat::test::Image CbCrop(const plat::test::Image& img, int x0, int y0, int w, int h) {
    plat::test::Image out;
    out.width = std::max(0, std::min(w, img.width - x0));
    out.height = std::max(0, std::min(h, img.height - y0));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.px.push_back(img.at(x0 + x, y0 + y));
    return out;
}

// The bounding box of the pixels of one colour inside a rectangle (empty when there is none).
win::RECT CbBoxOf(const plat::test::Image& img, const win::RECT& in, win::COLORREF c) {
    win::RECT box{in.right, in.bottom, in.left, in.top};
    for (int y = std::max(0, int(in.top)); y < std::min(img.height, int(in.bottom)); ++y)
        for (int x = std::max(0, int(in.left)); x < std::min(img.width, int(in.right)); ++x)
            if (plat::test::pixel(img, x, y) == c) {
                box.left = std::min(box.left, static_cast<win::LONG>(x));
                box.top = std::min(box.top, static_cast<win::LONG>(y));
                box.right = std::max(box.right, static_cast<win::LONG>(x + 1));
                box.bottom = std::max(box.bottom, static_cast<win::LONG>(y + 1));
            }
    return box;
}

// The width of "沪" in the bar's font: the column of vertical captions.
int CbColumnWidth(vcl::TToolBar* bar) {
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, bar->Font()->Handle());
    win::SIZE size{};
    win::GetTextExtentPoint32A(dc, "沪", 2, &size);
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    return size.cx;
}

class ShellChromeBars : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        world_ = std::make_unique<viewfix::World>();
        std::memcpy(savedUserFolder_, UserFolder, sizeof savedUserFolder_);
        std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
        LoadHotKeys();
        plat::test::useFakeClock(0, 1000);
        savedLayout_ = CurrentSkinLayout;
        savedSkin_ = CurrentSkin;
        // The default skin under both layouts, so that either can be drawn in it.
        for (const auto& e : std::filesystem::directory_iterator(ZQ_DEFAULT_SKIN_DIR)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            world_->tree.writeFile("bin/skin/1/1/" + e.path().filename().string(), bytes);
            world_->tree.writeFile("bin/skin/0/1/" + e.path().filename().string(), bytes);
        }
    }
    // The window as start-up leaves it before the login, in the default skin and the layout
    // (0 tool bar on the left and a horizontal page bar on top, 1 tool bar on top and a
    // vertical page bar on the left).
    void Open(int layout) {
        world_->tree.writeFile("cfg/defui.ini", "[UI]\r\nLayout=" + std::to_string(layout) + "\r\nSkin=1\r\n");
        CurrentSkinLayout = layout;
        CurrentSkin = 1;
        frame_ = new TMFrame(vcl::Application);
        frame_->Skin.form = frame_;
        frame_->ApplyLayout();
        frame_->LoadSkin();
        frame_->CreateMenuBar();
        vcl::Application->SetMainForm(frame_);
        frame_->SetBounds(0, 0, 1000, 600);
        frame_->Show();
        plat::test::pumpUntilIdle();
        ClearViewKinds();
        shellstandin::RegisterStandIns();
        AwayFromTheBars();
    }
    void TearDown() override {
        if (frame_) {
            if (vcl::Application->MainForm() == frame_) vcl::Application->SetMainForm(nullptr);
            delete frame_;
            frame_ = nullptr;
            plat::test::pumpUntilIdle();
            ClearViewKinds();
        }
        plat::test::resetInput();
        world_.reset();
        CurrentSkinLayout = savedLayout_;
        CurrentSkin = savedSkin_;
        std::memcpy(UserFolder, savedUserFolder_, sizeof savedUserFolder_);
    }
    // The cursor over the status bar: no bar button is under it.
    void AwayFromTheBars() {
        plat::test::injectMouseMove(frame_->StatusBar->Handle(), 5, 5);
        plat::test::pumpUntilIdle();
    }
    plat::test::Image Shot(vcl::TWinControl* c) {
        win::RedrawWindow(c->Handle(), nullptr, nullptr,
                          win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
        EXPECT_TRUE(plat::test::pumpPending());
        return plat::test::screenshot(c->Handle(), false);
    }
    static win::RECT RectOf(vcl::TToolButton* b) {
        const vcl::TRect r = b->BoundsRect();
        return win::RECT{r.Left, r.Top, r.Right, r.Bottom};
    }
    // The number of the image's drawn pixels (not the mask colour) found at (x, y) in the shot;
    // `total` takes the number of drawn pixels of the image.
    int ImageMatches(const plat::test::Image& shot, int image, int x, int y, int& total) const {
        const plat::test::Image bits = plat::test::ImageOf(frame_->Skin.ToolBarBitmap);
        const int w = frame_->Skin.ToolBarImageWidth, h = frame_->Skin.ToolBarImageHeight;
        int matched = 0;
        total = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const win::COLORREF c = plat::test::pixel(bits, w * image + i, j);
                if (c == frame_->Skin.ToolBarMaskColor) continue;
                ++total;
                matched += plat::test::pixel(shot, x + i, y + j) == c;
            }
        return matched;
    }
    // Shows page button k with a caption (Tag k, as the page menu gives it).
    void ShowPageButton(int k, const char* caption) {
        frame_->PageButtons[k]->SetCaption(caption);
        frame_->PageButtons[k]->Tag = k;
        frame_->PageButtons[k]->SetVisible(true);
        frame_->PageBar->ArrangeButtons();
        plat::test::pumpUntilIdle();
    }
    char savedUserFolder_[sizeof UserFolder] = {};
    int savedLayout_ = 1, savedSkin_ = 1;
    std::unique_ptr<viewfix::World> world_;
    TMFrame* frame_ = nullptr;
};

TEST_F(ShellChromeBars, AButtonPastTheRightEdgeIsNotPainted) {
    Open(1);
    vcl::TToolBar* bar = frame_->ToolBar1;
    ASSERT_NE(bar, nullptr);
    // Narrow the window until the tool bar ends in the middle of 新闻 (image 4).
    vcl::TToolButton* cut = frame_->ToolButton5;
    ASSERT_TRUE(cut->Visible());
    const int extra = frame_->Width() - bar->Width();
    frame_->SetBounds(0, 0, cut->Left() + cut->Width() / 2 + extra, 600);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(bar->Width(), cut->Left() + cut->Width() / 2);
    const plat::test::Image shot = Shot(bar);
    ASSERT_EQ(shot.width, bar->Width());
    // From the cut button's left edge on, every row is the background gradient alone.
    const int rows = shot.height;
    for (int y = 0; y < rows; ++y) {
        const win::COLORREF row =
            GradientRowColor(frame_->Skin.ToolBarTopColor, frame_->Skin.ToolBarBottomColor, y, rows);
        for (int x = cut->Left(); x < shot.width; ++x)
            ASSERT_EQ(plat::test::pixel(shot, x, y), row) << "at " << x << "," << y;
    }
    // The button before it fits and shows its image where the rule puts it.
    const win::RECT b = RectOf(frame_->ToolButton4);
    int total = 0;
    const int x = (b.left + b.right - 16) / 2, y = (b.top + b.bottom - 16 + 1) / 2;
    EXPECT_EQ(ImageMatches(shot, frame_->ToolButton4->ImageIndex(), x, y, total), total);
    EXPECT_GT(total, 10);
}

TEST_F(ShellChromeBars, AHotButtonIsFramedAndAPressedOneMovesItsImage) {
    Open(1);
    vcl::TToolBar* bar = frame_->ToolBar1;
    vcl::TToolButton* button = frame_->ToolButton4;
    const win::RECT b = RectOf(button);
    const int image = button->ImageIndex();
    const int x = (b.left + b.right - 16) / 2, y = (b.top + b.bottom - 16 + 1) / 2;
    int total = 0;
    // Not hot: no frame, the image on the gradient.
    plat::test::Image shot = Shot(bar);
    EXPECT_NE(plat::test::pixel(shot, b.left + 2, b.top + 2), frame_->Skin.HotBackgroundColor);
    EXPECT_EQ(ImageMatches(shot, image, x, y, total), total);
    // Under the cursor: the rounded frame in the border colour, filled with the hot colour.
    plat::test::injectMouseMove(bar->Handle(), (b.left + b.right) / 2, (b.top + b.bottom) / 2);
    plat::test::pumpUntilIdle();
    shot = Shot(bar);
    EXPECT_EQ(plat::test::pixel(shot, (b.left + b.right) / 2, b.top), frame_->Skin.CtrlBorderColor);
    EXPECT_EQ(plat::test::pixel(shot, b.left, (b.top + b.bottom) / 2), frame_->Skin.CtrlBorderColor);
    EXPECT_EQ(plat::test::pixel(shot, b.left + 2, b.top + 2), frame_->Skin.HotBackgroundColor);
    EXPECT_NE(plat::test::pixel(shot, b.left, b.top), frame_->Skin.CtrlBorderColor) << "the corners are round";
    EXPECT_EQ(ImageMatches(shot, image, x, y, total), total);
    // The neighbour stays plain.
    const win::RECT n = RectOf(frame_->ToolButton3->Visible() ? frame_->ToolButton3 : frame_->ToolButton5);
    EXPECT_NE(plat::test::pixel(shot, n.left + 2, n.top + 2), frame_->Skin.HotBackgroundColor);
    // Pressed: the image one pixel right and down.
    plat::test::injectButton(bar->Handle(), (b.left + b.right) / 2, (b.top + b.bottom) / 2,
                             plat::test::MouseButton::Left, true);
    plat::test::pumpUntilIdle();
    shot = Shot(bar);
    EXPECT_EQ(ImageMatches(shot, image, x + 1, y + 1, total), total);
    EXPECT_LT(ImageMatches(shot, image, x, y, total), total);
    EXPECT_EQ(plat::test::pixel(shot, b.left + 2, b.top + 2), frame_->Skin.HotBackgroundColor);
    // Released away from the button: no click, and the image back in place.
    plat::test::injectMouseMove(frame_->StatusBar->Handle(), 5, 5);
    plat::test::injectButton(frame_->StatusBar->Handle(), 5, 5, plat::test::MouseButton::Left, false);
    plat::test::pumpUntilIdle();
    shot = Shot(bar);
    EXPECT_EQ(ImageMatches(shot, image, x, y, total), total);
    EXPECT_NE(plat::test::pixel(shot, b.left + 2, b.top + 2), frame_->Skin.HotBackgroundColor);
}

// A tool-bar button's hint shows in the main window's own tip, below the pointer, and in no
// second window of its own once the hint pause runs out; the tip goes with the pointer.
TEST_F(ShellChromeBars, AToolBarHintShowsInTheWindowsTipAloneAndGoesWithThePointer) {
    Open(1);
    vcl::Application->OnHint = [this](vcl::TObject* s) { frame_->OnAppHint(s); };  // as start-up sets it
    vcl::TToolBar* bar = frame_->ToolBar1;
    const win::RECT b = RectOf(frame_->ToolButton6);
    plat::test::injectMouseMove(bar->Handle(), (b.left + b.right) / 2, (b.top + b.bottom) / 2);
    plat::test::vclPump();
    ASSERT_NE(frame_->ToolTip, nullptr);
    EXPECT_TRUE(win::IsWindowVisible(frame_->ToolTip->GetHandle()));
    EXPECT_STREQ(frame_->ToolTip->GetText(), "放大");
    for (int i = 0; i < 4; ++i) {  // past the hint pause, short of the tip's own hiding
        plat::test::advanceClock(250);
        plat::test::vclPump();
    }
    vcl::THintWindow* second = vcl::Application->HintWindow();
    EXPECT_TRUE(!second || !second->HandleAllocated() || !win::IsWindowVisible(second->Handle()));
    // Off the bar: the tip goes.
    plat::test::injectMouseMove(frame_->StatusBar->Handle(), 5, 5);
    plat::test::vclPump();
    EXPECT_FALSE(win::IsWindowVisible(frame_->ToolTip->GetHandle()));
    vcl::Application->OnHint = nullptr;
}

// A click or a key takes the tip away even where the pointer stays (a menu it opens, a command
// it runs, leaves no tip behind over the page); it comes back only once the pointer left the
// button and returned.
TEST_F(ShellChromeBars, AClickOrAKeyTakesTheTipAway) {
    Open(1);
    vcl::Application->OnHint = [this](vcl::TObject* s) { frame_->OnAppHint(s); };  // as start-up sets it
    vcl::Application->OnMessage = [this](win::MSG& m, bool& handled) { frame_->OnAppMessage(m, handled); };
    vcl::TToolBar* bar = frame_->ToolBar1;
    const win::RECT b = RectOf(frame_->ToolButton6);
    const int x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"button", [&] {
             plat::test::injectButton(bar->Handle(), x, y, plat::test::MouseButton::Middle, true);
             plat::test::injectButton(bar->Handle(), x, y, plat::test::MouseButton::Middle, false);
         }},
        {"key", [&] { plat::test::injectKeyPress(win::VK_SHIFT); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::test::injectMouseMove(frame_->StatusBar->Handle(), 5, 5);
        plat::test::vclPump();
        plat::test::injectMouseMove(bar->Handle(), x, y);
        plat::test::vclPump();
        ASSERT_NE(frame_->ToolTip, nullptr);
        ASSERT_TRUE(win::IsWindowVisible(frame_->ToolTip->GetHandle()));
        c.act();
        plat::test::vclPump();
        EXPECT_FALSE(win::IsWindowVisible(frame_->ToolTip->GetHandle()));
    }
    vcl::Application->OnMessage = nullptr;
    vcl::Application->OnHint = nullptr;
}

TEST_F(ShellChromeBars, GoldenOfAToolBarSliceWithAHotButton) {
    Open(1);
    const win::RECT b = RectOf(frame_->ToolButton5);
    plat::test::injectMouseMove(frame_->ToolBar1->Handle(), b.left + 4, b.top + 4);
    plat::test::pumpUntilIdle();
    plat::test::expectGolden(CbCrop(Shot(frame_->ToolBar1), 0, 0, 400, 300), SHELL_GOLDEN_DIR, "toolbar_hot_slice");
}

TEST_F(ShellChromeBars, TheVerticalPageBarDrawsTabsAndVerticalCaptions) {
    Open(1);
    vcl::TToolBar* bar = frame_->PageBar;
    ASSERT_LT(bar->ButtonWidth(), bar->ButtonHeight());
    ShowPageButton(1, "期货报价");
    ShowPageButton(2, "股票");
    frame_->PageButtons[2]->SetDown(true);
    const plat::test::Image shot = Shot(bar);
    const MainWindowSkin& s = frame_->Skin;
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        const win::RECT b = RectOf(frame_->PageButtons[k]);
        const bool hot = k == 2;
        // The tab: the top line from left + 4, the corner pixel, the left side down to bottom - 10.
        for (int x = b.left + 4; x < b.right; ++x) EXPECT_EQ(plat::test::pixel(shot, x, b.top), s.CtrlBorderColor) << x;
        EXPECT_EQ(plat::test::pixel(shot, b.left + 3, b.top + 1), s.CtrlBorderColor);
        for (int y = b.top + 2; y < b.bottom - 10; ++y)
            EXPECT_EQ(plat::test::pixel(shot, b.left + 2, y), s.CtrlBorderColor) << y;
        // Inside: the normal colour, or the selected one for the button that is down.
        const win::COLORREF fill = hot ? s.PageBarSelectedBottomColor : s.PageBarNormalTopColor;
        EXPECT_EQ(plat::test::pixel(shot, b.left + 4, b.top + 2), fill);
        EXPECT_EQ(plat::test::pixel(shot, b.left + 5, b.top + 12), fill);
        // The caption: one character under the other, in a column one "沪" wide, from top + 14 on.
        const win::COLORREF text = hot ? s.PageBarHotTextColor : s.PageBarTextColor;
        // (Inside the tab's outline: in this skin the hot text has the border's colour.)
        const win::RECT box = CbBoxOf(shot, win::RECT{b.left + 3, b.top + 2, b.right - 1, b.bottom - 12}, text);
        ASSERT_LT(box.left, box.right);
        const int characters = k == 1 ? 4 : 2;
        EXPECT_GE(box.top, b.top + 14);
        EXPECT_LE(box.bottom, b.bottom - 11);
        const int column = CbColumnWidth(bar);
        ASSERT_GT(column, 0);
        EXPECT_LE(box.right - box.left, column);
        EXPECT_GE(box.left, b.left + (b.right - b.left - column - 2) / 2 + 3);
        EXPECT_GE(box.bottom - box.top, column * (characters - 1) + 1) << "written downwards";
    }
}

TEST_F(ShellChromeBars, MyPagesArrowOnBothBars) {
    const struct {
        int layout;
        bool horizontal;
    } bars[] = {{0, true}, {1, false}};
    for (const auto& c : bars) {
        SCOPED_TRACE(c.layout);
        Open(c.layout);
        vcl::TToolBar* bar = frame_->PageBar;
        ASSERT_EQ(bar->ButtonWidth() > bar->ButtonHeight(), c.horizontal);
        vcl::TToolButton* mine = frame_->PageOther;
        ASSERT_EQ(std::string(mine->Caption()), "我的页面");
        const plat::test::Image shot = Shot(bar);
        const win::RECT b = RectOf(mine);
        const win::COLORREF text = frame_->Skin.PageBarTextColor;
        if (c.horizontal) {
            // A downward arrow: rows of 7, 5, 3 and 1 pixels.
            const int m = (b.top + b.bottom) / 2 + 1, x0 = b.right - 18;
            for (int k = 0; k < 4; ++k) {
                for (int x = x0 + 5 + k; x <= x0 + 11 - k; ++x) EXPECT_EQ(plat::test::pixel(shot, x, m - 2 + k), text);
                EXPECT_NE(plat::test::pixel(shot, x0 + 12 - k, m - 2 + k), text);
            }
            EXPECT_NE(plat::test::pixel(shot, x0 + 8, m + 2), text);
        } else {
            // An arrow pointing right below the caption: columns of 7, 5, 3 and 1 pixels.
            const int columnWidth = CbColumnWidth(bar);
            const int columnLeft = b.left + (b.right - b.left - columnWidth - 2) / 2 + 3;
            const int cx = (columnLeft + columnLeft + columnWidth + 1) / 2, base = b.bottom - 19 - 6;
            for (int k = 0; k < 4; ++k) {
                for (int y = base + 5 + k; y <= base + 11 - k; ++y) EXPECT_EQ(plat::test::pixel(shot, cx - 2 + k, y), text);
                EXPECT_NE(plat::test::pixel(shot, cx - 2 + k, base + 12 - k), text);
            }
            EXPECT_NE(plat::test::pixel(shot, cx + 2, base + 8), text);
            // The caption stops above the arrow.
            const win::RECT words = CbBoxOf(shot, win::RECT{b.left, b.top, b.right, base + 4}, text);
            EXPECT_GE(words.top, b.top + 10);
            EXPECT_LE(words.bottom, b.bottom - 19);
        }
        // A click on the arrow opens the pages menu, even for a button that names a user page.
        frame_->PopupMenu2->Items()->Clear();
        int chosen = 0;
        auto* item = new vcl::TMenuItem(frame_);
        item->SetCaption("新建页面");
        item->OnClick = [&chosen](vcl::TObject*) { ++chosen; };
        frame_->PopupMenu2->Items()->Add(item);
        mine->SetCaption("自选");
        mine->Tag = 0;
        const int ax = c.horizontal ? b.right - 18 : (b.left + b.right) / 2;
        const int ay = c.horizontal ? (b.top + b.bottom) / 2 : b.bottom - 24;
        plat::test::injectMouseMove(bar->Handle(), ax, ay);
        plat::test::pumpUntilIdle();
        plat::test::key(win::VK_DOWN);
        plat::test::key(win::VK_RETURN);
        frame_->SysPageClick(mine);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(chosen, 1);
        // The menu closed without a choice: the button is set down only with Tag 1.
        plat::test::key(win::VK_ESCAPE);
        mine->Tag = 1;
        mine->SetDown(false);
        frame_->SysPageClick(mine);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(chosen, 1);
        EXPECT_TRUE(mine->Down());
        vcl::Application->SetMainForm(nullptr);
        delete frame_;
        frame_ = nullptr;
        plat::test::pumpUntilIdle();
        ClearViewKinds();
    }
}

TEST_F(ShellChromeBars, GoldenOfAHorizontalPageBarSlice) {
    Open(0);
    ASSERT_GT(frame_->PageBar->ButtonWidth(), frame_->PageBar->ButtonHeight());
    ShowPageButton(1, "期货报价");
    ShowPageButton(2, "一个很长很长的页面标题");
    frame_->PageButtons[1]->SetDown(true);
    plat::test::expectGolden(CbCrop(Shot(frame_->PageBar), 0, 0, 400, 300), SHELL_GOLDEN_DIR,
                             "pagebar_horizontal_slice");
}

// A ticker line as the news push adds it (text measured in the ticker's font: box glyphs of
// 12 pixels, 6 for a single-byte character).
void CbAddTickerLine(TMFrame* frame, const char* text) {
    const size_t length = std::strlen(text);
    auto* line = static_cast<TickerLine*>(GuardedAllocBytes(offsetof(TickerLine, text) + length + 1));
    ASSERT_NE(line, nullptr);
    line->next = nullptr;
    line->width = static_cast<int32_t>(length * 6);
    std::memcpy(line->text, text, length + 1);
    TickerLine** tail = &frame->TickerLines;
    while (*tail) tail = &(*tail)->next;
    *tail = line;
}

TEST_F(ShellChromeBars, GoldenOfATickerFrame) {
    Open(1);
    CbAddTickerLine(frame_, "铜价走高");
    CbAddTickerLine(frame_, "大豆期货成交放量");
    CbAddTickerLine(frame_, "央行公开市场操作");
    ASSERT_NE(frame_->Panel1, nullptr);
    // A window that leaves the ticker 120 pixels between the strip and the title.
    const int frameEdges = frame_->Width() - frame_->StatusBar->Width();
    frame_->SetBounds(0, 0, frameEdges + 686 + 120 + 160 + frame_->Panel5->Width() + 60, 600);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(frame_->Panel1->Width(), 120);
    // Scrolled so that the first line has passed the left edge halfway.
    frame_->TickerOffset = frame_->Panel1->Width() + 24;
    plat::test::expectGolden(CbCrop(Shot(frame_->Panel1), 0, 0, 400, 300), SHELL_GOLDEN_DIR, "status_ticker_frame");
}

}  // namespace

namespace {

// The pixels of one colour inside a column of the image.
int CbCountIn(const plat::test::Image& img, int x0, int x1, win::COLORREF c) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) n += plat::test::pixel(img, x, y) == c;
    return n;
}

// Two index columns: 沪 rising (its change in the rise colour), an entry without a reference
// price (the change +0.00, also in the rise colour, the reference 0 being below the last price)
// and a third whose code is not in the market (nothing drawn); the values in the yellow of the
// skin; a golden of the two columns. A double click at x 219, 220 and 448 opens entry 0, 1
// and 2 in a trend chart (the third has no contract: nothing opens).
TEST_F(ShellChromeBars, TwoIndexColumnsTheirColoursAndTheDoubleClick) {
    world_->Set(kSettingIni, "StatusBar", "Stock1", "沪,1000,000001,2");
    world_->Set(kSettingIni, "StatusBar", "Stock2", "浦发,1000,600000,0");
    world_->Set(kSettingIni, "StatusBar", "Stock3", "空,1000,999999,2");
    const STKPTR index = viewfix::Stk("SH", "000001"), stock = viewfix::Stk("SH", "600000");
    REALDATA* a = GetRealRecord(index);
    REALDATA* b = GetRealRecord(stock);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->prevClose = 312931;
    a->lastPrice = 316114;
    a->amount = 54881000000.0;
    b->prevClose = 0;
    b->prevSettlement = 0;
    b->lastPrice = 1050;
    b->volume = 12345;
    Open(1);
    CommonDataCenter* centre = DataCenter::GetInstance()->GetCenter(2);
    ASSERT_NE(centre, nullptr);
    centre->Load(nullptr);
    ASSERT_NE(frame_->Panel2, nullptr);
    ASSERT_GE(frame_->Panel2->Width(), 3 * 228);
    const plat::test::Image img = Shot(frame_->Panel2);
    const win::COLORREF red = frame_->Skin.StatusTextRedColor, green = frame_->Skin.StatusTextGreenColor,
                        yellow = frame_->Skin.StatusTextYellowColor, text = frame_->Skin.StatusTextColor;
    ASSERT_NE(red, green);
    for (int i = 0; i < 2; ++i) {
        const int x0 = 228 * i;
        SCOPED_TRACE(i);
        EXPECT_GT(CbCountIn(img, x0, x0 + 40, text), 0);          // the name
        EXPECT_GT(CbCountIn(img, x0 + 40, x0 + 87, red), 0);      // the last price
        EXPECT_GT(CbCountIn(img, x0 + 100, x0 + 150, red), 0);    // the change
        EXPECT_GT(CbCountIn(img, x0 + 150, x0 + 220, yellow), 0);  // the value
    }
    EXPECT_EQ(CbCountIn(img, 0, img.width, green), 0);
    EXPECT_EQ(CbCountIn(img, 2 * 228, 3 * 228, yellow), 0);  // the third entry draws nothing
    EXPECT_EQ(CbCountIn(img, 2 * 228, 3 * 228, text), 0);
    plat::test::expectGolden(CbCrop(img, 0, 0, 400, 300), SHELL_GOLDEN_DIR, "status_index_two_columns");

    ASSERT_NE(frame_->Page, nullptr);
    const int y = frame_->Panel2->Height() / 2;
    const struct {
        int x;
        STKPTR opened;
    } clicks[] = {{219, index}, {220, stock}, {448, STKPTR()}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.x);
        FillDefaultViewAttr(kViewBoard, frame_->Page->activePane->viewAttr);
        frame_->Page->activePane->viewAttr.kind = kViewBoard;
        plat::test::injectDoubleClick(frame_->Panel2->Handle(), c.x, y);
        plat::test::pumpUntilIdle();
        TMultiViewChild* active = frame_->Page->activePane;
        ASSERT_NE(active, nullptr);
        if (c.opened == STKPTR()) {
            EXPECT_EQ(active->viewAttr.kind, kViewBoard);
            continue;
        }
        EXPECT_EQ(active->viewAttr.kind, kViewTrend);
        EXPECT_TRUE(active->viewAttr.contract.ToStk() == c.opened);
    }
}

// The clock shows hours and minutes of the local time, the next minute a minute later. The
// page title fills its panel with scheme colour 54 and writes the title in 52.
TEST_F(ShellChromeBars, TheClockAndThePageTitle) {
    Open(1);
    ASSERT_NE(frame_->Panel6, nullptr);
    auto clockText = [] {
        win::SYSTEMTIME st{};
        win::GetLocalTime(&st);
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d", st.wHour, st.wMinute);
        return std::string(text);
    };
    auto drawnTexts = [this](vcl::TWinControl* c) {
        plat::test::GdiLog log;
        Shot(c);
        log.stop();
        return log.texts();
    };
    plat::test::setFakeWallClock(1700000000000ull);  // 22:13:20 UTC
    for (int step = 0; step < 2; ++step) {
        const std::string expected = clockText();
        const std::vector<std::string> texts = drawnTexts(frame_->Panel6);
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
        plat::test::advanceClock(60000);
        EXPECT_NE(clockText(), expected);
    }

    ASSERT_NE(frame_->Panel3, nullptr);
    LoadUserColors(LastTheme);
    ASSERT_NE(SystemColorTable[53], SystemColorTable[51]);
    std::snprintf(frame_->PageTitle, sizeof frame_->PageTitle, "%s", "");
    // Wide enough that the clock on the right does not cover the title's panel.
    frame_->SetBounds(0, 0, 1400, 600);
    plat::test::pumpUntilIdle();
    plat::test::Image title = Shot(frame_->Panel3);
    ASSERT_GT(title.width, 0);
    EXPECT_EQ(CbCountIn(title, 0, title.width, SystemColorTable[53]), title.width * title.height);
    std::snprintf(frame_->PageTitle, sizeof frame_->PageTitle, "%s", "我的页面一");
    const std::vector<std::string> texts = drawnTexts(frame_->Panel3);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "我的页面一"), texts.end());
    title = Shot(frame_->Panel3);
    EXPECT_GT(CbCountIn(title, 0, title.width, SystemColorTable[51]), 0);
    EXPECT_EQ(plat::test::pixel(title, title.width - 1, title.height - 1), SystemColorTable[53]);
}

// The status panels lie side by side across the bar at every window width down to the smallest:
// the strip from the left edge, the ticker, the title, the light as wide as the brand text and
// 51 pixels, and the clock at the right edge; each draws its own text where it stands.
TEST_F(ShellChromeBars, TheStatusPanelsNeverOverlapAsTheWindowNarrows) {
    Open(1);
    frame_->BrandText = "zorq";
    SizeLightPanel(frame_->Skin, frame_->BrandText);
    const int light = frame_->Skin.StatusLightWidth;
    ASSERT_GT(light, 51);
    std::snprintf(frame_->PageTitle, sizeof frame_->PageTitle, "%s", "我的页面一");
    vcl::TControl* const order[] = {frame_->Panel2, frame_->Panel1, frame_->Panel3, frame_->Panel5, frame_->Panel6};
    for (int width : {1440, 1130, 1000, 900, 837, 804, 803, 640, 250}) {
        frame_->SetBounds(0, 0, width, 600);
        plat::test::pumpUntilIdle();
        const int bar = frame_->StatusBar->ClientWidth();
        const StatusPanelWidths want = LayOutStatusPanels(bar, light, 60, 160);
        const int widths[] = {want.indexes, want.ticker, want.title, want.light, want.clock};
        int x = 0;
        for (size_t i = 0; i < std::size(order); ++i) {
            EXPECT_EQ(order[i]->Left(), x) << width << " panel " << i;
            EXPECT_EQ(order[i]->Width(), widths[i]) << width << " panel " << i;
            x += order[i]->Width();
        }
        EXPECT_EQ(x, bar) << width;
        EXPECT_EQ(frame_->Panel6->Width(), 60) << width;
        EXPECT_EQ(frame_->Panel5->Width(), light) << width;
        // Each panel with room draws its text: the clock always, the title while it has room.
        plat::test::GdiLog log;
        Shot(frame_->StatusBar);
        log.stop();
        const std::vector<std::string> texts = log.texts();
        auto drawn = [&texts](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.size() == 5 && t[2] == ':'; }))
            << width;
        EXPECT_EQ(drawn("我的页面一"), want.title > 0) << width;
    }
}

// A double click on the ticker with WebNews 1 and no address does nothing; with an address, a
// click beside the lines opens the news view as the news button does; WebNews 0 skips the test.
TEST_F(ShellChromeBars, TheTickerDoubleClickAndWebNews) {
    Open(1);
    ASSERT_NE(frame_->Panel1, nullptr);
    ASSERT_NE(frame_->Page, nullptr);
    CbAddTickerLine(frame_, "铜价走高");
    frame_->TickerOffset = 0;  // the line waits beyond the right edge: a click at the left hits none
    const struct {
        const char* webNews;
        const char* url;
        bool opens;
    } rows[] = {{"1", "", false}, {"1", "http://news.example/list.txt", true}, {"0", "", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.webNews) + " " + r.url);
        world_->Set(kSettingIni, "News", "WebNews", r.webNews);
        world_->Set(kSettingIni, "News", "URL", r.url);
        FillDefaultViewAttr(kViewBoard, frame_->Page->activePane->viewAttr);
        frame_->Page->activePane->viewAttr.kind = kViewBoard;
        plat::test::injectDoubleClick(frame_->Panel1->Handle(), 5, frame_->Panel1->Height() / 2);
        plat::test::pumpUntilIdle();
        ASSERT_NE(frame_->Page->activePane, nullptr);
        EXPECT_EQ(frame_->Page->activePane->viewAttr.kind == kViewNews, r.opens);
    }
}

}  // namespace

namespace {

// 选项 confirmed with another skin chosen: the window takes the skin at once (the tool bar's
// colours of the chosen skin.ini, the bar repainted in them), rebuilds the subscription and
// repaints the index strip; confirmed without a change the skin stays.
TEST_F(ShellChromeBars, ConfirmedOptionsTakeTheChosenSkin) {
    const std::string night = std::string(ZQ_DEFAULT_SKIN_DIR) + "/../0";
    for (const auto& e : std::filesystem::directory_iterator(night)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        world_->tree.writeFile("bin/skin/1/0/" + e.path().filename().string(), bytes);
    }
    Open(1);
    const win::COLORREF nightTop = static_cast<win::COLORREF>(
        win::GetPrivateProfileIntA("Color", "ToolBarTop", -1, (night + "/skin.ini").c_str()));
    ASSERT_NE(nightTop, frame_->Skin.ToolBarTopColor);
    const plat::test::Image before = Shot(frame_->ToolBar1);
    const ShellDialogOpeners saved = ShellDialogs();
    int chosen = 1;
    ShellDialogs().displaySettings = [&chosen](win::HWND, int, bool, int, int, int) {
        ConfigureMgr::GetInstance()->WriteInt(kDefUiIni, "UI", "Skin", chosen);
        return true;
    };
    frame_->ClearHubTrace();
    frame_->O2Click(nullptr);  // the same skin
    EXPECT_EQ(CurrentSkin, 1);
    EXPECT_NE(frame_->Skin.ToolBarTopColor, nightTop);
    chosen = 0;
    frame_->O2Click(nullptr);
    ShellDialogs() = saved;
    EXPECT_EQ(CurrentSkin, 0);
    EXPECT_EQ(frame_->Skin.ToolBarTopColor, nightTop);
    const std::vector<std::string>& trace = frame_->HubTrace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "UpdatePushSubscription 1"), 2);
    win::RECT update{};
    EXPECT_TRUE(win::GetUpdateRect(frame_->Panel2->Handle(), &update, win::FALSE));  // repainted next
    const plat::test::Image after = Shot(frame_->ToolBar1);
    ASSERT_EQ(after.width, before.width);
    EXPECT_NE(after.px, before.px);
    EXPECT_GT(CbCountIn(after, 0, after.width, nightTop), 0);
}

}  // namespace

namespace {

// 选项 confirmed with another layout: the bars take it at once, the page keeps its place between
// them. Layout 0: a tool bar on the left one button wide and the page bar on top; layout 1 again:
// the tool bar on top one button high and the page bar on the left.
TEST_F(ShellChromeBars, ConfirmedOptionsTakeTheChosenLayout) {
    Open(1);
    const ShellDialogOpeners saved = ShellDialogs();
    int chosen = 0;
    ShellDialogs().displaySettings = [&chosen](win::HWND, int, bool, int, int, int) {
        ConfigureMgr::GetInstance()->WriteInt(kDefUiIni, "UI", "Layout", chosen);
        return true;
    };
    auto rectOf = [](vcl::TWinControl* c) {
        win::RECT r{};
        win::GetWindowRect(c->Handle(), &r);
        return r;
    };
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        chosen = layout;
        frame_->O2Click(nullptr);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(CurrentSkinLayout, layout);
        ASSERT_NE(frame_->Page, nullptr);
        ASSERT_TRUE(frame_->Page->HandleAllocated());
        EXPECT_TRUE(win::IsWindowVisible(frame_->Page->Handle()));
        const win::RECT page = rectOf(frame_->Page), tools = rectOf(frame_->ToolBar1), pages = rectOf(frame_->PageBar);
        const int bw = frame_->ToolBar1->ButtonWidth();
        if (layout == 0) {
            EXPECT_EQ(frame_->ToolBar1->Align(), vcl::alLeft);
            EXPECT_GE(frame_->ToolBar1->Width(), bw);
            EXPECT_LE(frame_->ToolBar1->Width(), bw + 8);
            EXPECT_GE(page.left, tools.right);
            EXPECT_GE(page.top, pages.bottom);
        } else {
            EXPECT_EQ(frame_->ToolBar1->Align(), vcl::alTop);
            EXPECT_EQ(frame_->ToolBar1->Height(), 26);
            EXPECT_GE(page.top, tools.bottom);
            EXPECT_GE(page.left, pages.right);
        }
        EXPECT_GT(page.right - page.left, 800);
        EXPECT_GT(page.bottom - page.top, 400);
    }
    ShellDialogs() = saved;
}

// Started in layout 0 the tool bar is one button wide too.
TEST_F(ShellChromeBars, LayoutZeroStartsWithANarrowToolBar) {
    Open(0);
    EXPECT_EQ(frame_->ToolBar1->Align(), vcl::alLeft);
    EXPECT_LE(frame_->ToolBar1->Width(), frame_->ToolBar1->ButtonWidth() + 8);
    EXPECT_EQ(frame_->PageLeftPanel->Width(), frame_->ToolBar1->Width());
}

}  // namespace
