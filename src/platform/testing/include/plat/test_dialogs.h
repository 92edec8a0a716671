// Scripted common dialogs and the printed pages. Each test says which file, colour, font and
// print dialogs it expects and what the user does in them; in strict mode (the default) a
// dialog nobody expected fails the test and is cancelled. The printer's pages are kept in
// memory (the printer sink is replaced before each test).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_msgbox.h"
#include "win/base.h"

namespace plat::test {

// What the user does in a file dialog: types these names one after the other (each is
// confirmed; the layer's rules may refuse one, e.g. the overwrite prompt answered No, and the
// dialog stays open for the next), with this type chosen (0 keeps the preset one). No names,
// or all of them refused, cancels the dialog.
struct FileDialogAnswer {
    std::vector<std::string> names;  // GBK, relative to the dialog's folder or absolute
    int filterIndex = 0;
};

// Which dialog an answer is for: Match.caption is a substring of the title, Match.text of
// the filter descriptions joined by "|", and (OFN flags & flagsMask) == flags.
void expectFileDialog(const Match& m, std::string gbkPathOrEmptyForCancel);
void expectFileDialog(const Match& m, FileDialogAnswer answer);
// The print dialog: OK (with the orientation chosen) or Cancel.
void expectPrintDialog(bool ok, bool landscape = false);
void expectColorDialog(bool ok, win::COLORREF color = 0);
void expectFontDialog(bool ok, std::string face = {}, int pointSize10 = 90, bool bold = false);

struct FileDialogRecord {
    bool save = false;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;
    int filterIndex = 0;
    std::string folder, fileName, defExt;
    win::DWORD flags = 0;
    bool expected = false, accepted = false;
};
std::vector<FileDialogRecord> shownFileDialogs();
// How many print, colour and font dialogs were shown.
int shownPrintDialogs();
int shownColorDialogs();
int shownFontDialogs();
// Expectations no dialog has used yet (their descriptions).
std::vector<std::string> unmetDialogs();
void resetDialogs();
void setStrictDialogs(bool strict);
// Installs the scripted presenter (Env does this before each test); useRealDialogs shows the
// product's dialog windows for the rest of the current test (driven by injected input).
void useScriptedDialogs();
void useRealDialogs();

// The pages printed since the test began (or since clearPrintedPages), in order.
struct PrintedPage {
    std::string docName;
    int dpi = 0;
    bool jobEnded = false;  // EndDoc reached (false for a job still open)
    int width = 0, height = 0;
    std::shared_ptr<plat::gdi::Surface> raster;  // the page as printed
    // One pixel as 0x00RRGGBB; the whole page as an image (a copy: pages are large).
    uint32_t at(int x, int y) const { return raster ? raster->get(x, y) : 0; }
    Image image() const { return raster ? ImageOf(*raster) : Image{}; }
};
std::vector<PrintedPage> printedPages();
void clearPrintedPages();
// Puts the in-memory printer sink in force (Env does this before each test).
void usePrintCapture();

}  // namespace plat::test
