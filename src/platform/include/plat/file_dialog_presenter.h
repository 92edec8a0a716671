// The common-dialog seam. GetOpenFileNameA, GetSaveFileNameA, ChooseColorA, ChooseFontA and
// PrintDlgA hand their dialog to the presenter in force, always on the GUI thread. The
// controls module installs a presenter that shows real dialog windows; tests script the
// answers (plat/test_dialogs.h).
//
// The file rules (default extension, path and file must exist, the overwrite prompt, read-
// only refusal) are the layer's, not the presenter's: a presenter hands every name the user
// confirms to accept(), which may ask with message boxes and says whether the dialog may
// close with it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win/base.h"

namespace plat {

struct FileDialogRequest {
    win::HWND owner = nullptr;
    bool save = false;
    std::string title;  // GBK; "" gives the system's ("打开" or "另存为")
    std::vector<std::pair<std::string, std::string>> filters;  // (description, patterns "*.a;*.b")
    int filterIndex = 1;                                       // 1-based, into filters
    std::string folder;    // the folder the dialog opens in (DOS form, absolute)
    std::string fileName;  // the preset name
    std::string defExt;    // without the dot; "" for none
    win::DWORD flags = 0;  // OFN_*
    // A confirmed name (as typed: relative to folder, or absolute) with the chosen filter:
    // true when the dialog may close with it.
    std::function<bool(const std::string& typed, int filterIndex)> accept;
};

struct ColorDialogRequest {
    win::HWND owner = nullptr;
    win::COLORREF color = 0;         // in: the initial colour; out: the chosen one
    win::COLORREF custom[16] = {};   // in and out
    win::DWORD flags = 0;            // CC_*
};

struct FontDialogRequest {
    win::HWND owner = nullptr;
    std::string face;     // in and out
    int pointSize10 = 90; // tenths of a point, in and out
    bool bold = false, italic = false, underline = false, strikeOut = false;
    win::COLORREF color = 0;
    win::DWORD flags = 0;  // CF_*
};

struct PrintDialogRequest {
    win::HWND owner = nullptr;
    std::string printer;  // out: the chosen printer ("PDF 文件")
    bool landscape = false;  // in and out
    int copies = 1;          // in and out
    int fromPage = 0, toPage = 0, minPage = 0, maxPage = 0;  // in and out
    win::DWORD flags = 0;    // PD_*
};

class IFileDialogPresenter {
public:
    virtual ~IFileDialogPresenter() = default;
    // Each runs its dialog modally; true when the user confirmed it (for the file dialog:
    // when accept() took a name), false when cancelled or when WM_QUIT ended it.
    virtual bool showFileDialog(const FileDialogRequest& r) = 0;
    virtual bool showColorDialog(ColorDialogRequest& r) = 0;
    virtual bool showFontDialog(FontDialogRequest& r) = 0;
    virtual bool showPrintDialog(PrintDialogRequest& r) = 0;
};

IFileDialogPresenter& fileDialogPresenter();
// nullptr restores the default presenter. The caller keeps ownership.
void setFileDialogPresenter(IFileDialogPresenter* p);
// The presenter setFileDialogPresenter(nullptr) restores (the controls module installs its
// dialog windows here); nullptr goes back to the display-less one, which cancels everything.
void setDefaultFileDialogPresenter(IFileDialogPresenter* p);

}  // namespace plat
