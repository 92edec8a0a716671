// The common-dialog components over GetOpenFileNameA, GetSaveFileNameA, ChooseColorA,
// ChooseFontA and PrintDlgA.
#include "vcl/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vcl/forms.h"
#include "vcl/printers.h"
#include "win/commdlg.h"
#include "win/kernel.h"

namespace vcl {

using namespace win;

// Finds the window that a dialog is modal to. It climbs the owner chain to the nearest control
// with a live window and takes its top-level ancestor, since a dialog has to disable the whole
// form and not one child. Failing that it uses the active form, then the thread's active window,
// which may be null.
HWND TCommonDialog::ParentHandle() {
    for (TComponent* o = Owner(); o; o = o->Owner()) {
        auto* w = dynamic_cast<TWinControl*>(o);
        if (w && w->HandleAllocated()) return GetAncestor(w->Handle(), GA_ROOT);
    }
    if (Screen && Screen->ActiveForm() && Screen->ActiveForm()->HandleAllocated()) return Screen->ActiveForm()->Handle();
    return GetActiveWindow();
}

// ---- open and save ---------------------------------------------------------------------------
TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), files_(new TStringList) {}
TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute() { return run(false); }

// Serves both dialogs; save only selects which system call is made. The strings that ofn points to
// belong to this object or to locals, so they must stay unchanged until that call returns.
bool TOpenDialog::run(bool save) {
    // "a|b|c|d" becomes "a\0b\0c\0d\0\0"
    std::string filter;
    for (char c : Filter) filter += c == '|' ? '\0' : c;
    // The explicit length matters: built from a plain literal, the string would stop at the first
    // NUL and add nothing. The API reads pairs until it meets an empty string.
    filter += std::string("\0\0", 2);
    std::vector<char> buf(4096, '\0');
    // Copying at most 4095 characters into the zeroed buffer leaves the last byte as terminator,
    // so a longer name is cut rather than left unterminated.
    std::strncpy(buf.data(), FileName.c_str(), buf.size() - 1);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = ParentHandle();
    ofn.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(FilterIndex);
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = static_cast<DWORD>(buf.size());
    ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
    // ofExtensionDifferent has no entry because it is a result: the dialog reports it, and it is
    // written to Options after the call.
    static const struct {
        TOpenOption o;
        DWORD f;
    } map[] = {{ofReadOnly, OFN_READONLY},           {ofOverwritePrompt, OFN_OVERWRITEPROMPT},
               {ofHideReadOnly, OFN_HIDEREADONLY},   {ofNoChangeDir, OFN_NOCHANGEDIR},
               {ofShowHelp, OFN_SHOWHELP},           {ofNoValidate, OFN_NOVALIDATE},
               {ofAllowMultiSelect, OFN_ALLOWMULTISELECT}, {ofPathMustExist, OFN_PATHMUSTEXIST},
               {ofFileMustExist, OFN_FILEMUSTEXIST}, {ofCreatePrompt, OFN_CREATEPROMPT},
               {ofShareAware, OFN_SHAREAWARE},       {ofNoReadOnlyReturn, OFN_NOREADONLYRETURN},
               {ofNoTestFileCreate, OFN_NOTESTFILECREATE}, {ofNoNetworkButton, OFN_NONETWORKBUTTON},
               {ofNoDereferenceLinks, OFN_NODEREFERENCELINKS}, {ofEnableSizing, OFN_ENABLESIZING}};
    ofn.Flags = OFN_EXPLORER;
    for (const auto& m : map)
        if (Options.Contains(m.o)) ofn.Flags |= m.f;
    if (OnShow) OnShow(this);
    BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    // Fires after a cancel as well, before the result is examined. A cancel then returns with
    // FileName, FilterIndex and Options as they were.
    if (OnClose) OnClose(this);
    if (!ok) return false;
    FileName = buf.data();
    FilterIndex = static_cast<int>(ofn.nFilterIndex);
    // Both branches are needed, or the option from an earlier run would linger.
    if (ofn.Flags & OFN_EXTENSIONDIFFERENT) Options << ofExtensionDifferent;
    else Options >> ofExtensionDifferent;
    files_->Clear();
    files_->Add(FileName);
    return true;
}

// ---- colour ---------------------------------------------------------------------------------
TColorDialog::TColorDialog(TComponent* AOwner) : TCommonDialog(AOwner), custom_(new TStringList) {}
TColorDialog::~TColorDialog() = default;

// Custom colours travel as text lines, ColorA to ColorP, each with six hex digits. They are parsed
// into the array that the dialog edits in place and written back only after OK, so a cancel
// discards edits to them.
bool TColorDialog::Execute() {
    COLORREF custom[16];
    for (int i = 0; i < 16; ++i) {
        // A slot with no stored line starts out white.
        custom[i] = 0xFFFFFF;
        String key = std::string("Color") + static_cast<char>('A' + i);
        String v = custom_->Values(key);
        // The digits are in COLORREF order, blue-green-red, so "0000FF" is red. The mask drops
        // anything above 24 bits.
        if (!v.empty()) custom[i] = static_cast<COLORREF>(std::strtoul(v.c_str(), nullptr, 16)) & 0xFFFFFF;
    }
    CHOOSECOLORA cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = ParentHandle();
    // The dialog needs a real RGB value, so a system colour such as clBtnFace is resolved first.
    // After OK, Color holds plain RGB.
    cc.rgbResult = ColorToRGB(Color);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | (Options.Contains(cdFullOpen) ? CC_FULLOPEN : 0) |
               (Options.Contains(cdPreventFullOpen) ? CC_PREVENTFULLOPEN : 0) |
               (Options.Contains(cdSolidColor) ? CC_SOLIDCOLOR : 0) | (Options.Contains(cdAnyColor) ? CC_ANYCOLOR : 0);
    if (OnShow) OnShow(this);
    BOOL ok = ChooseColorA(&cc);
    if (OnClose) OnClose(this);
    if (!ok) return false;
    Color = static_cast<TColor>(cc.rgbResult);
    custom_->Clear();
    for (int i = 0; i < 16; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "Color%c=%06X", 'A' + i, static_cast<unsigned>(custom[i]));
        custom_->Add(line);
    }
    return true;
}

// ---- font -----------------------------------------------------------------------------------
TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner), font_(new TFont) {}
TFontDialog::~TFontDialog() = default;

bool TFontDialog::Execute() {
    LOGFONTA lf{};
    // The structure is zeroed, so copying one character less than the field holds keeps the face
    // name terminated.
    std::strncpy(lf.lfFaceName, font_->Name().c_str(), LF_FACESIZE - 1);
    // Converts points to pixels at 96 per inch; adding 36 rounds to nearest. Size 10 gives 996 /
    // 72 = 13, stored as -13 because a negative height means character height without internal
    // leading.
    lf.lfHeight = -((font_->Size() * 96 + 36) / 72);
    lf.lfWeight = font_->Style().Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = font_->Style().Contains(fsItalic) ? 1 : 0;
    lf.lfUnderline = font_->Style().Contains(fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = font_->Style().Contains(fsStrikeOut) ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    CHOOSEFONTA cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = ParentHandle();
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | (Options.Contains(fdEffects) ? CF_EFFECTS : 0) |
               (Options.Contains(fdLimitSize) ? CF_LIMITSIZE : 0);
    cf.rgbColors = ColorToRGB(font_->Color());
    cf.nSizeMin = MinFontSize;
    cf.nSizeMax = MaxFontSize;
    if (OnShow) OnShow(this);
    BOOL ok = ChooseFontA(&cf);
    if (OnClose) OnClose(this);
    if (!ok) return false;
    font_->SetName(lf.lfFaceName);
    // The dialog reports tenths of a point, rounded here to whole points: 82 becomes 8 and 105
    // becomes 11.
    font_->SetSize((cf.iPointSize + 5) / 10);
    TFontStyles st;
    // Weight is reduced to bold or not, so a semi-bold face at 600 comes back as not bold.
    if (lf.lfWeight >= FW_BOLD) st << fsBold;
    if (lf.lfItalic) st << fsItalic;
    if (lf.lfUnderline) st << fsUnderline;
    if (lf.lfStrikeOut) st << fsStrikeOut;
    font_->SetStyle(st);
    // The colour choice is offered only with CF_EFFECTS; without it the font keeps its own colour,
    // including a system colour that was resolved for the call.
    if (Options.Contains(fdEffects)) font_->SetColor(static_cast<TColor>(cf.rgbColors));
    return true;
}

// ---- print ----------------------------------------------------------------------------------
bool TPrintDialog::Execute() {
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = ParentHandle();
    // Zero or negative counts are sent as one copy.
    pd.nCopies = static_cast<WORD>(Copies > 0 ? Copies : 1);
    pd.nFromPage = static_cast<WORD>(FromPage);
    pd.nToPage = static_cast<WORD>(ToPage);
    pd.nMinPage = static_cast<WORD>(MinPage);
    pd.nMaxPage = static_cast<WORD>(MaxPage);
    // The two negative flags grey out choices, so a missing poPageNums or poSelection option is
    // what sets them.
    pd.Flags = (PrintRange == prSelection ? PD_SELECTION : PrintRange == prPageNums ? PD_PAGENUMS : 0) |
               (Options.Contains(poPageNums) ? 0 : PD_NOPAGENUMS) | (Options.Contains(poSelection) ? 0 : PD_NOSELECTION) |
               (Options.Contains(poPrintToFile) ? PD_PRINTTOFILE : 0) |
               (Options.Contains(poDisablePrintToFile) ? PD_DISABLEPRINTTOFILE : 0);
    // the printer's orientation is the dialog's start
    pd.hDevMode = GlobalAlloc(GHND, sizeof(DEVMODEA));
    if (auto* dm = static_cast<DEVMODEA*>(GlobalLock(pd.hDevMode))) {
        dm->dmSize = sizeof(DEVMODEA);
        dm->dmFields = DM_ORIENTATION;
        dm->dmOrientation = Printer()->Orientation() == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        GlobalUnlock(pd.hDevMode);
    }
    if (OnShow) OnShow(this);
    BOOL ok = PrintDlgA(&pd);
    if (OnClose) OnClose(this);
    bool landscape = false;
    // The dialog may have replaced the block, so the handle is taken from pd again and the earlier
    // pointer is not reused.
    if (pd.hDevMode) {
        if (auto* dm = static_cast<DEVMODEA*>(GlobalLock(pd.hDevMode))) {
            landscape = dm->dmOrientation == DMORIENT_LANDSCAPE;
            GlobalUnlock(pd.hDevMode);
        }
        GlobalFree(pd.hDevMode);
    }
    // Both blocks belong to the caller after the call, even on cancel, so they are released before
    // the result is tested. The orientation has been copied out by then.
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    if (!ok) return false;
    Copies = pd.nCopies;
    FromPage = pd.nFromPage;
    ToPage = pd.nToPage;
    // Orientation is left alone during a running job.
    if (!Printer()->Printing()) Printer()->SetOrientation(landscape ? poLandscape : poPortrait);
    return true;
}

}  // namespace vcl
