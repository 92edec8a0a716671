// The common dialogs: the file rules through the scripted presenter (the type's extension
// appended, the overwrite prompt answered No keeping the dialog open and Yes taking the name,
// a missing file refused, the current folder kept with ofNoChangeDir), the buffer and
// structure-size errors, one run of the product's dialog driven by injected keys, and the
// colour, font and print dialogs, and the printer's pages captured in memory.
#include <cstring>
#include <string>
#include <vector>

#include "plat/file_dialog_presenter.h"
#include "plat/test_dialogs.h"
#include "plat/test_files.h"
#include "vcl/dialogs.h"
#include "vcl/printers.h"
#include "vcl_fixture.h"
#include "win/commdlg.h"
#include "win/fileapi.h"
#include "win/kernel.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

// The tests prepare answers first and then make the blocking dialog call, because that call
// returns only once the dialog is over. A scripted answer holds the names to enter, tried in turn,
// and a type index; after useRealDialogs, queued keys drive the dialog instead. Message boxes
// raised on the way have their own expectations. Results are read back from the component or from
// the caller's structure, and CommDlgExtendedError tells a cancel, which gives 0, from a failure.
// The fixture supplies a temporary folder holding a.bmp and ding.wav.
auto* const kDialogsTestEnv = plat::test::installEnv();

class CommonDialogTest : public vcltest::VclFixture {
protected:
    // The base fixture is up before the tree is made, and TearDown drops the tree only after the
    // base is down, so the folder exists for as long as the fixture does. data_ is the folder's
    // DOS form, from which the tests build the full names they expect.
    void SetUp() override {
        vcltest::VclFixture::SetUp();
        tree_ = std::make_unique<plat::test::TempInstallTree>();
        tree_->makeDir("data");
        tree_->writeFile("data/a.bmp", "BM");
        tree_->writeFile("data/ding.wav", "RIFF");
        data_ = tree_->dos("data");
    }
    void TearDown() override {
        // An expectation still queued here means that a dialog or box the test counted on never
        // opened, so leftovers fail the test even when its own checks passed.
        EXPECT_TRUE(plat::test::unmetDialogs().empty());
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        vcltest::VclFixture::TearDown();
        tree_.reset();
    }
    // The buffer starts zeroed, so a call that writes nothing gives an empty string.
    static std::string cwd() {
        char buf[MAX_PATH] = {};
        GetCurrentDirectoryA(sizeof buf, buf);
        return buf;
    }
    std::unique_ptr<plat::test::TempInstallTree> tree_;
    std::string data_;
};

TEST_F(CommonDialogTest, SaveDialogAppendsTheChosenTypesExtensionAndAsksBeforeOverwriting) {
    auto* sd = new TSaveDialog(nullptr);
    std::unique_ptr<TSaveDialog> own(sd);
    sd->Filter = "PNG(*.PNG)|*.png|位图(*.BMP)|*.bmp";
    // The index counts from 1, so 2 is the bitmap type. DefaultExt says png on purpose: "shot"
    // must come back as shot.bmp, which shows that the chosen type's extension goes before the
    // default one.
    sd->FilterIndex = 2;
    sd->DefaultExt = "png";
    sd->InitialDir = data_;
    sd->Title = "保存图片";
    sd->Options << ofOverwritePrompt << ofPathMustExist;

    plat::test::expectFileDialog(plat::test::Match("", "保存图片"), "shot");
    ASSERT_TRUE(sd->Execute());
    EXPECT_EQ(sd->FileName, data_ + "\\shot.bmp");
    EXPECT_EQ(sd->FilterIndex, 2);
    auto shown = plat::test::shownFileDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].save);
    ASSERT_EQ(shown[0].filters.size(), 2u);
    EXPECT_EQ(shown[0].filters[1].first, "位图(*.BMP)");
    EXPECT_EQ(shown[0].filters[1].second, "*.bmp");
    EXPECT_EQ(shown[0].folder, data_);

    // "a" names an existing a.bmp: No keeps the dialog open for the next name, Yes takes it
    plat::test::expectFileDialog(plat::test::Match(), plat::test::FileDialogAnswer{{"a", "b"}, 0});
    // MB_TYPEMASK limits the flag comparison to the button set, so an icon bit in the box's flags
    // does not matter here.
    plat::test::expectMessageBox(plat::test::Match("a.bmp", "保存图片", MB_YESNO, MB_TYPEMASK), IDNO);
    ASSERT_TRUE(sd->Execute());
    EXPECT_EQ(sd->FileName, data_ + "\\b.bmp");
    plat::test::expectFileDialog(plat::test::Match(), plat::test::FileDialogAnswer{{"a"}, 0});
    plat::test::expectMessageBox(plat::test::Match("a.bmp"), IDYES);
    ASSERT_TRUE(sd->Execute());
    EXPECT_EQ(sd->FileName, data_ + "\\a.bmp");
    // the first type, a name with its own extension, and a cancel
    plat::test::expectFileDialog(plat::test::Match(), plat::test::FileDialogAnswer{{"c.png"}, 1});
    ASSERT_TRUE(sd->Execute());
    EXPECT_EQ(sd->FileName, data_ + "\\c.png");
    EXPECT_EQ(sd->FilterIndex, 1);
    // An empty answer stands for a cancel. The error code must be 0, or a caller could not tell it
    // from a dialog that failed.
    plat::test::expectFileDialog(plat::test::Match(), "");
    EXPECT_FALSE(sd->Execute());
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(CommonDialogTest, OpenDialogRefusesAMissingFileAndKeepsTheFolderWithNoChangeDir) {
    const std::string before = cwd();
    TOpenDialog od(nullptr);
    od.Filter = "声音波形文件(*.wav)|*.wav";
    od.InitialDir = data_;
    od.Options << ofFileMustExist << ofNoChangeDir;
    // The first name is not in the folder, so the dialog shows its refusal and stays open; only
    // then is the second name tried. One Execute therefore uses up both names and one message box.
    plat::test::expectFileDialog(plat::test::Match("声音波形文件"), plat::test::FileDialogAnswer{{"none.wav", "ding.wav"}, 0});
    plat::test::expectMessageBox(plat::test::Match("none.wav"), IDOK);
    ASSERT_TRUE(od.Execute());
    EXPECT_EQ(od.FileName, data_ + "\\ding.wav");
    EXPECT_EQ(cwd(), before);
    od.Options >> ofNoChangeDir;
    plat::test::expectFileDialog(plat::test::Match(), data_ + "\\ding.wav");
    ASSERT_TRUE(od.Execute());
    EXPECT_EQ(cwd(), data_) << "without ofNoChangeDir the folder of the file becomes current";
    // The last run made the temporary folder current. The old one is put back before the fixture
    // removes that folder.
    SetCurrentDirectoryA(before.c_str());
}

TEST_F(CommonDialogTest, ANameLongerThanTheBufferIsNeverWrittenPastIt) {
    char buf[260];
    // The filler makes a stray write visible: a byte past the first two that is no longer 'x' was
    // touched. The zero in buf[0] means that no initial name is given.
    std::memset(buf, 'x', sizeof buf);
    buf[0] = 0;
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = buf;
    ofn.nMaxFile = sizeof buf;
    ofn.lpstrInitialDir = data_.c_str();
    ofn.lpstrFilter = "All\0*.*\0\0";
    // Folder, backslash and name add up to 300 bytes: the folder's size, plus 1, plus 300 less the
    // size less 1. With the closing zero the caller needs 301, more than the 260 it has.
    std::string longName(300 - data_.size() - 1, 'n');
    plat::test::expectFileDialog(plat::test::Match(), longName);
    EXPECT_FALSE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    // On this error the first two bytes of lpstrFile hold the needed size as a WORD, not text, so
    // they are copied out rather than read as a string.
    WORD need = 0;
    std::memcpy(&need, buf, sizeof need);
    EXPECT_EQ(need, 301);
    for (size_t i = 2; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 'x') << i;

    // the name without its folder is cut on a character boundary
    buf[0] = 0;
    // Each of these characters takes two bytes. Two of them and the closing zero fill 5 of the 6
    // bytes; a third would need 7, and half of it must not be left in the spare byte.
    char title[6];
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    plat::test::expectFileDialog(plat::test::Match(), "委托价格.csv");
    ASSERT_TRUE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(std::string(buf), data_ + "\\委托价格.csv");
    EXPECT_STREQ(title, "委托");
    // Both offsets count from the start of lpstrFile: nFileOffset skips the folder and its
    // backslash, nFileExtension points just past the dot.
    EXPECT_EQ(ofn.nFileOffset, data_.size() + 1);
    EXPECT_EQ(std::string(buf + ofn.nFileExtension), "csv");

    // the 32-bit size is refused before anything is shown
    ofn.lStructSize = 88;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
    // The two dialogs counted are the long name and the cut title; the refused call added none.
    EXPECT_EQ(plat::test::shownFileDialogs().size(), 2u);
}

TEST_F(CommonDialogTest, TheProductsSaveDialogTakesATypedNameFromTheKeyboard) {
    plat::test::useRealDialogs();
    char buf[260] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = buf;
    ofn.nMaxFile = sizeof buf;
    ofn.lpstrInitialDir = data_.c_str();
    ofn.lpstrFilter = "位图(*.BMP)\0*.bmp\0\0";
    ofn.lpstrDefExt = "bmp";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    // queued now, taken by the dialog's own loop: the name, Enter; then the overwrite box
    plat::test::typeUtf8("a");
    plat::test::key(VK_RETURN);
    plat::test::expectMessageBox(plat::test::Match("a.bmp"), IDNO, [] {
        // the dialog is still there: a second name
        plat::test::key(VK_BACK);
        plat::test::typeUtf8("new");
        plat::test::key(VK_RETURN);
    });
    ASSERT_TRUE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(std::string(buf), data_ + "\\new.bmp");
    // Esc cancels
    plat::test::key(VK_ESCAPE);
    EXPECT_FALSE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(CommonDialogTest, TheProductsOpenDialogGoesIntoATypedFolderAndListsItsFiles) {
    tree_->makeDir("data/sub");
    tree_->writeFile("data/sub/x.wav", "RIFF");
    tree_->writeFile("data/sub/y.txt", "text");
    plat::test::useRealDialogs();
    char buf[260] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = buf;
    ofn.nMaxFile = sizeof buf;
    ofn.lpstrInitialDir = data_.c_str();
    ofn.lpstrFilter = "声音波形文件(*.wav)\0*.wav\0\0";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    std::vector<std::string> listed;
    plat::test::typeUtf8("sub");
    plat::test::key(VK_RETURN);
    // the list now shows the sub-folder's sound files only; a missing name is refused
    plat::test::typeUtf8("none");
    plat::test::key(VK_RETURN);
    // The callback runs while the refusal is being answered, with the file dialog still the active
    // window. That is the moment to read its list, before the keys queued at the end close it.
    plat::test::expectMessageBox(plat::test::Match("none"), IDOK, [&] {
        HWND dlg = GetActiveWindow();
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char cls[32] = {};
            GetClassNameA(c, cls, sizeof cls);
            if (std::string(cls) != "ListBox") continue;
            int n = static_cast<int>(SendMessageA(c, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                // LB_GETTEXT is given no buffer size, so the names created for this test have to
                // stay shorter than 64 bytes.
                char t[64] = {};
                SendMessageA(c, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
                listed.push_back(t);
            }
        }
        // Four backspaces, one for each letter of "none".
        for (int i = 0; i < 4; ++i) plat::test::key(VK_BACK);
        plat::test::typeUtf8("x.wav");
        plat::test::key(VK_RETURN);
    });
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(buf), data_ + "\\sub\\x.wav");
    // y.txt is missing because of the *.wav filter, while the entry for the parent folder stays in
    // the list.
    EXPECT_EQ(vcltest::join(listed), "[..] x.wav");
}

TEST_F(CommonDialogTest, ColourAndFontDialogs) {
    TColorDialog cd(nullptr);
    cd.Color = clRed;
    plat::test::expectColorDialog(true, RGB(1, 2, 3));
    ASSERT_TRUE(cd.Execute());
    EXPECT_EQ(cd.Color, static_cast<TColor>(RGB(1, 2, 3)));
    EXPECT_EQ(cd.CustomColors()->Count(), 16);
    plat::test::expectColorDialog(false);
    EXPECT_FALSE(cd.Execute());
    EXPECT_EQ(cd.Color, static_cast<TColor>(RGB(1, 2, 3)));

    TFontDialog fd(nullptr);
    fd.Font()->SetName("宋体");
    fd.Font()->SetSize(9);
    // The size is in tenths of a point, so 120 reads back as Size 12. The last argument asks for
    // bold.
    plat::test::expectFontDialog(true, "黑体", 120, true);
    ASSERT_TRUE(fd.Execute());
    EXPECT_EQ(fd.Font()->Name(), "黑体");
    EXPECT_EQ(fd.Font()->Size(), 12);
    EXPECT_TRUE(fd.Font()->Style().Contains(fsBold));

    CHOOSECOLORA bad{};
    // No dialog is expected for this call: the size check comes first and turns it down.
    bad.lStructSize = sizeof bad - 8;
    EXPECT_FALSE(ChooseColorA(&bad));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST_F(CommonDialogTest, PrintDialogSetsThePrintersOrientation) {
    TPrintDialog pd(nullptr);
    // The first argument accepts the dialog, the second picks landscape. A portrait page is 2480
    // by 3508 and landscape swaps the two.
    plat::test::expectPrintDialog(true, true);
    ASSERT_TRUE(pd.Execute());
    EXPECT_EQ(Printer()->Orientation(), poLandscape);
    EXPECT_EQ(Printer()->PageWidth(), 3508);
    EXPECT_EQ(Printer()->PageHeight(), 2480);
    plat::test::expectPrintDialog(false);
    EXPECT_FALSE(pd.Execute());
    EXPECT_EQ(Printer()->Orientation(), poLandscape) << "a cancelled dialog changes nothing";
    // This run also leaves the shared printer in portrait, the shape the page test at the end
    // expects.
    plat::test::expectPrintDialog(true, false);
    ASSERT_TRUE(pd.Execute());
    EXPECT_EQ(Printer()->PageWidth(), 2480);

}

TEST_F(CommonDialogTest, PrintDlgGivesADCOfTheOnePrinter) {
    // the Win32 form: a printer DC of the one printer
    PRINTDLGA p{};
    p.lStructSize = sizeof p;
    p.Flags = PD_RETURNDC;
    plat::test::expectPrintDialog(true, false);
    ASSERT_TRUE(PrintDlgA(&p));
    ASSERT_NE(p.hDC, nullptr);
    EXPECT_EQ(GetDeviceCaps(p.hDC, PHYSICALWIDTH), 2480);
    auto* names = static_cast<DEVNAMES*>(GlobalLock(p.hDevNames));
    ASSERT_NE(names, nullptr);
    // wDeviceOffset counts from the start of the DEVNAMES block, so the name is read from inside
    // the locked memory and only until GlobalUnlock.
    EXPECT_STREQ(reinterpret_cast<char*>(names) + names->wDeviceOffset, "PDF 文件");
    GlobalUnlock(p.hDevNames);
    // The caller owns what PrintDlgA hands back: the DC and both global blocks are released here.
    DeleteDC(p.hDC);
    GlobalFree(p.hDevMode);
    GlobalFree(p.hDevNames);
}

TEST_F(CommonDialogTest, PrintedPagesAreCapturedInMemory) {
    // The title is set before BeginDoc, because it becomes the job's document name.
    Printer()->Title = "报表";
    Printer()->BeginDoc();
    Printer()->Canvas()->Brush()->SetColor(clBlack);
    Printer()->Canvas()->FillRect(TRect(10, 10, 20, 20));
    Printer()->EndDoc();
    auto pages = plat::test::printedPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].docName, "报表");
    EXPECT_EQ(pages[0].dpi, 300);
    EXPECT_TRUE(pages[0].jobEnded);
    EXPECT_EQ(pages[0].width, 2480);
    EXPECT_EQ(pages[0].height, 3508);
    // The rectangle covers 10 to 19 in both directions, its right and bottom edges being excluded.
    // So (15,15) is black and (25,15) is still white paper.
    EXPECT_EQ(pages[0].at(15, 15), 0u);
    EXPECT_EQ(pages[0].at(25, 15), 0xFFFFFFu);
    // Captured pages outlive EndDoc, so they are dropped here rather than left for a later test.
    plat::test::clearPrintedPages();
    EXPECT_TRUE(plat::test::printedPages().empty());
}

}  // namespace
