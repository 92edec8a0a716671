// Goldens of the chrome (box glyphs, off-screen, at most 400 x 300): the connection light for
// the linked, lost and unset states, the index strip, a tool-bar slice, a page-bar slice, the
// display settings' 报价窗口 page and the fatal-error dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../../views/tests/support/viewfix.h"
#include "formula/formula.h"
#include "plat/test_clock.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "shell/dialogs/errrptdlg.h"
#include "shell/dialogs/quoteoption.h"
#include "shell/mframe.h"
#include "support/standin_views.h"
#include "views/mvmain.h"
#include "win/user.h"

namespace {

// Clamps the crop to the image: from x0 = 0 a bar 1400 pixels wide gives 400 columns, one 250 wide
// gives 250, and a start past the edge gives an empty image. Pixels are appended row by row. Only
// the right and bottom edges are clamped, so x0 and y0 must not be negative.
plat::test::Image CgCrop(const plat::test::Image& img, int x0, int y0, int w, int h) {
    plat::test::Image out;
    out.width = std::max(0, std::min(w, img.width - x0));
    out.height = std::max(0, std::min(h, img.height - y0));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.px.push_back(img.at(x0 + x, y0 + y));
    return out;
}

// SetUp prepares folders, fonts and clock but makes no window. A test that pictures the main
// window calls Open first; the dialog tests skip it and leave frame_ null.
class ShellChromeGolden : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        // Box glyphs keep the pictures independent of the fonts installed on the machine.
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        world_ = std::make_unique<viewfix::World>();
        // UserFolder is a global buffer, so the whole array is kept here and put back in TearDown;
        // otherwise the path set below would leak into later tests of the same process.
        std::memcpy(savedUserFolder_, UserFolder, sizeof savedUserFolder_);
        std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
        LoadHotKeys();
        plat::test::useFakeClock(0, 1000);
        // Copies the default skin into the test's own tree. Binary mode keeps the image bytes
        // unchanged, and the target 1/1 matches the Layout=1 and Skin=1 written to defui.ini
        // below.
        for (const auto& e : std::filesystem::directory_iterator(ZQ_DEFAULT_SKIN_DIR)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            world_->tree.writeFile("bin/skin/1/1/" + e.path().filename().string(), bytes);
        }
        world_->tree.writeFile("cfg/defui.ini", "[UI]\r\nLayout=1\r\nSkin=1\r\n");
    }
    // The window as start-up leaves it before the login, in the default skin.
    void Open() {
        frame_ = new TMFrame(vcl::Application);
        frame_->Skin.form = frame_;
        frame_->ApplyLayout();
        frame_->LoadSkin();
        frame_->CreateMenuBar();
        vcl::Application->SetMainForm(frame_);
        frame_->SetBounds(0, 0, 1400, 700);
        frame_->Show();
        plat::test::pumpUntilIdle();
        ClearViewKinds();
        shellstandin::RegisterStandIns();
    }
    void TearDown() override {
        if (frame_) {
            // Application must not keep a pointer to the deleted window.
            if (vcl::Application->MainForm() == frame_) vcl::Application->SetMainForm(nullptr);
            delete frame_;
            frame_ = nullptr;
            // Messages left by the deletion are handled while the test's folder tree still exists;
            // world_ goes only after that.
            plat::test::pumpUntilIdle();
            ClearViewKinds();
        }
        world_.reset();
        std::memcpy(UserFolder, savedUserFolder_, sizeof savedUserFolder_);
    }
    // Repaints the control and its children at once, then handles what is still queued, so the
    // picture shows the current state. The check is an EXPECT because a fatal ASSERT cannot be
    // used in a function that returns a value.
    plat::test::Image Shot(vcl::TWinControl* c) {
        win::RedrawWindow(c->Handle(), nullptr, nullptr,
                          win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
        EXPECT_TRUE(plat::test::pumpPending());
        return plat::test::screenshot(c->Handle(), false);
    }
    char savedUserFolder_[sizeof UserFolder] = {};
    std::unique_ptr<viewfix::World> world_;
    TMFrame* frame_ = nullptr;
};

TEST_F(ShellChromeGolden, ConnectionLight) {
    Open();
    ASSERT_NE(frame_->Panel5, nullptr);
    // The brand text of a fresh installation, its panel sized to it.
    frame_->BrandText = "zorq";
    // The panel's size follows the brand text, so the text is set first.
    SizeLightPanel(frame_->Skin, frame_->BrandText);
    plat::test::pumpUntilIdle();
    const struct {
        int tag;
        const char* name;
    } states[] = {{3, "status_light_linked"}, {-3, "status_light_lost"}, {0, "status_light_unset"}};
    for (const auto& s : states) {
        // Only the state changes between rounds; the forced repaint in Shot brings it to the
        // screen.
        frame_->LightState = s.tag;
        const plat::test::Image img = Shot(frame_->Panel5);
        ASSERT_GT(img.width, 0) << frame_->Panel5->Width() << "x" << frame_->Panel5->Height() << " "
                                << frame_->Panel5->Visible() << frame_->StatusBar->Visible();
        plat::test::expectGolden(CgCrop(img, 0, 0, 400, 300), SHELL_GOLDEN_DIR, s.name);
    }
}

TEST_F(ShellChromeGolden, IndexStripToolBarAndPageBar) {
    Open();
    ASSERT_NE(frame_->Panel2, nullptr);
    plat::test::expectGolden(CgCrop(Shot(frame_->Panel2), 0, 0, 400, 300), SHELL_GOLDEN_DIR, "status_index_strip");
    ASSERT_NE(frame_->ToolBar1, nullptr);
    plat::test::expectGolden(CgCrop(Shot(frame_->ToolBar1), 0, 0, 400, 300), SHELL_GOLDEN_DIR, "toolbar_slice");
    ASSERT_NE(frame_->PageBar, nullptr);
    plat::test::expectGolden(CgCrop(Shot(frame_->PageBar), 0, 0, 400, 300), SHELL_GOLDEN_DIR, "pagebar_slice");
}

TEST_F(ShellChromeGolden, DisplaySettingsBoardPage) {
    // Stops the test before the dialog is built if the formula library does not start.
    ASSERT_EQ(_QFCalc_Init(15000, "", "", 0, 2), 1);
    TQuoteOptionDlg dialog(nullptr);
    dialog.LoadSettings(false);
    dialog.SelectPage(1);
    // Show rather than a modal call: a modal loop would not return for the picture to be taken.
    dialog.Show();
    EXPECT_TRUE(plat::test::pumpPending());
    ASSERT_TRUE(dialog.Panel2->Visible());
    plat::test::expectGolden(CgCrop(Shot(dialog.Panel2), 0, 0, 400, 300), SHELL_GOLDEN_DIR, "display_board_page");
}

TEST_F(ShellChromeGolden, FatalErrorDialog) {
    TGlobalErrRptDlg dialog(nullptr);
    dialog.Prepare();
    // A fixed path keeps the drawn text the same on every run; the test creates no such file.
    dialog.SetReportPath("C:\\zorq\\dump\\zorq_20261218010203.dmp");
    dialog.Show();
    EXPECT_TRUE(plat::test::pumpPending());
    plat::test::expectGolden(CgCrop(Shot(&dialog), 0, 0, 400, 300), SHELL_GOLDEN_DIR, "fatal_error_dialog");
}

}  // namespace
