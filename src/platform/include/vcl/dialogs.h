// The common-dialog components: open and save, colour, font and print. Execute runs the
// dialog (over GetOpenFileNameA and the others) owned by the active form and returns true
// when the user confirmed it.
#pragma once

#include <memory>

#include "vcl/classes.h"
#include "vcl/graphics.h"

namespace vcl {

// Each dialog is a component whose settings are plain public fields: the caller fills them in,
// calls Execute and goes on only if it returns true. The common base leaves Execute abstract and
// supplies the show and close events and the parent window lookup. Opening and saving share one
// routine told apart by a flag. The string lists and the font belong to their dialog, and the
// getters lend out raw pointers to them.
enum TOpenOption {
    ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, ofAllowMultiSelect,
    ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn,
    ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks,
    ofEnableIncludeNotify, ofEnableSizing
};
using TOpenOptions = Set<TOpenOption>;

class TCommonDialog : public TComponent {
public:
    explicit TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
    const char* ClassName() const override { return "TCommonDialog"; }
    virtual bool Execute() = 0;
    TNotifyEvent OnShow;
    TNotifyEvent OnClose;

protected:
    // The window the dialog belongs to: the owner's form when it has a window, else the active one.
    win::HWND ParentHandle();
};

class TOpenDialog : public TCommonDialog {
public:
    explicit TOpenDialog(TComponent* AOwner);
    ~TOpenDialog() override;
    const char* ClassName() const override { return "TOpenDialog"; }
    bool Execute() override;
    String FileName;
    // "description|patterns|description|patterns..."
    String Filter;
    // Counts description and pattern pairs from 1, not 0: with "Text|*.txt|All|*.*", 1 is Text and
    // 2 is All.
    int FilterIndex = 1;
    String InitialDir;
    String DefaultExt;
    String Title;
    // Assigning a whole new set drops these two defaults unless it names them again.
    TOpenOptions Options{ofHideReadOnly, ofEnableSizing};
    // The list is owned by the dialog: don't delete it or keep the pointer after the dialog is
    // gone.
    TStrings* Files() const { return files_.get(); }

protected:
    bool run(bool save);

private:
    std::unique_ptr<TStringList> files_;
};

// Inherits the open dialog's fields and defaults, so ofOverwritePrompt is off until the caller
// adds it to Options.
class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
    const char* ClassName() const override { return "TSaveDialog"; }
    bool Execute() override { return run(true); }
};

enum TColorDialogOption { cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor };
using TColorDialogOptions = Set<TColorDialogOption>;

class TColorDialog : public TCommonDialog {
public:
    explicit TColorDialog(TComponent* AOwner);
    ~TColorDialog() override;
    const char* ClassName() const override { return "TColorDialog"; }
    bool Execute() override;
    // Plain colours keep red in the low byte (clRed is 0x0000FF).
    TColor Color = clBlack;
    // "ColorA=RRGGBB" ... "ColorP=RRGGBB" (hexadecimal, as the system keeps them).
    TStrings* CustomColors() const { return custom_.get(); }
    TColorDialogOptions Options;

private:
    std::unique_ptr<TStringList> custom_;
};

enum TFontDialogOption { fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel,
                         fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp,
                         fdWysiwyg, fdLimitSize, fdScalableOnly, fdApplyButton };
using TFontDialogOptions = Set<TFontDialogOption>;

class TFontDialog : public TCommonDialog {
public:
    explicit TFontDialog(TComponent* AOwner);
    ~TFontDialog() override;
    const char* ClassName() const override { return "TFontDialog"; }
    bool Execute() override;
    TFont* Font() const { return font_.get(); }
    // Assigns into the existing font rather than swapping the pointer, so earlier results of
    // Font() stay valid and f stays the caller's to free.
    void SetFont(TFont* f) { font_->Assign(f); }
    TFontDialogOptions Options{fdEffects};
    int MinFontSize = 0, MaxFontSize = 0;

private:
    std::unique_ptr<TFont> font_;
};

enum TPrintRange { prAllPages, prSelection, prPageNums };
enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
using TPrintDialogOptions = Set<TPrintDialogOption>;

// Confirming sets the printer's orientation (and Copies).
class TPrintDialog : public TCommonDialog {
public:
    explicit TPrintDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}
    const char* ClassName() const override { return "TPrintDialog"; }
    bool Execute() override;
    int Copies = 1;
    // FromPage and ToPage go with prPageNums; MinPage and MaxPage bound what may be entered there.
    int FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
    TPrintRange PrintRange = prAllPages;
    // Starts empty, so poPageNums and poSelection have to be added before those ranges are
    // offered.
    TPrintDialogOptions Options;
};

}  // namespace vcl
