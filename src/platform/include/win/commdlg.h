// The common dialogs: open and save file names, colour, font and print. Each runs through
// the file-dialog presenter (plat/file_dialog_presenter.h). The structures are this
// platform's own (64-bit): callers pass sizeof of them, and any other lStructSize is
// refused with CDERR_STRUCTSIZE.
#pragma once

#include "win/gdi.h"
#include "win/print.h"
#include "win/user.h"

namespace win {

// ---- errors (CommDlgExtendedError) ---------------------------------------------------------------
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF, CDERR_STRUCTSIZE = 0x0001, CDERR_INITIALIZATION = 0x0002,
                CDERR_NOTEMPLATE = 0x0003, CDERR_NOHINSTANCE = 0x0004, CDERR_LOADSTRFAILURE = 0x0005,
                CDERR_FINDRESFAILURE = 0x0006, CDERR_LOADRESFAILURE = 0x0007, CDERR_LOCKRESFAILURE = 0x0008,
                CDERR_MEMALLOCFAILURE = 0x0009, CDERR_MEMLOCKFAILURE = 0x000A, CDERR_NOHOOK = 0x000B,
                CDERR_REGISTERMSGFAIL = 0x000C;
constexpr DWORD PDERR_SETUPFAILURE = 0x1001, PDERR_PARSEFAILURE = 0x1002, PDERR_RETDEFFAILURE = 0x1003,
                PDERR_LOADDRVFAILURE = 0x1004, PDERR_GETDEVMODEFAIL = 0x1005, PDERR_INITFAILURE = 0x1006,
                PDERR_NODEVICES = 0x1007, PDERR_NODEFAULTPRN = 0x1008, PDERR_DNDMMISMATCH = 0x1009,
                PDERR_CREATEICFAILURE = 0x100A, PDERR_PRINTERNOTFOUND = 0x100B, PDERR_DEFAULTDIFFERENT = 0x100C;
constexpr DWORD CFERR_NOFONTS = 0x2001, CFERR_MAXLESSTHANMIN = 0x2002;
constexpr DWORD FNERR_SUBCLASSFAILURE = 0x3001, FNERR_INVALIDFILENAME = 0x3002, FNERR_BUFFERTOOSMALL = 0x3003;
constexpr DWORD CCERR_CHOOSECOLORCODES = 0x5000;
// The error of the last common dialog of this thread that failed, 0 after success or cancel.
DWORD CommDlgExtendedError();

// ---- open and save ------------------------------------------------------------------------------
using LPOFNHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                OFN_SHOWHELP = 0x10, OFN_ENABLEHOOK = 0x20, OFN_ENABLETEMPLATE = 0x40,
                OFN_ENABLETEMPLATEHANDLE = 0x80, OFN_NOVALIDATE = 0x100, OFN_ALLOWMULTISELECT = 0x200,
                OFN_EXTENSIONDIFFERENT = 0x400, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
                OFN_CREATEPROMPT = 0x2000, OFN_SHAREAWARE = 0x4000, OFN_NOREADONLYRETURN = 0x8000,
                OFN_NOTESTFILECREATE = 0x10000, OFN_NONETWORKBUTTON = 0x20000, OFN_NOLONGNAMES = 0x40000,
                OFN_EXPLORER = 0x80000, OFN_NODEREFERENCELINKS = 0x100000, OFN_LONGNAMES = 0x200000,
                OFN_ENABLEINCLUDENOTIFY = 0x400000, OFN_ENABLESIZING = 0x800000, OFN_DONTADDTORECENT = 0x2000000,
                OFN_FORCESHOWHIDDEN = 0x10000000;
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // "description\0pattern\0...\0\0"
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; 0 takes the first
    LPSTR lpstrFile;     // in: the preset name; out: the chosen path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;  // out: the name without its folder
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;
// TRUE with the chosen path in lpstrFile. FALSE on cancel (CommDlgExtendedError 0) or on an
// error: a wrong lStructSize (CDERR_STRUCTSIZE), no buffer (CDERR_INITIALIZATION), a path
// longer than nMaxFile - 1 (FNERR_BUFFERTOOSMALL, the needed size in the buffer's first two
// bytes when it has them).
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);

// ---- colour ------------------------------------------------------------------------------------
using LPCCHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
constexpr DWORD CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2, CC_PREVENTFULLOPEN = 0x4, CC_SHOWHELP = 0x8,
                CC_ENABLEHOOK = 0x10, CC_ENABLETEMPLATE = 0x20, CC_ENABLETEMPLATEHANDLE = 0x40,
                CC_SOLIDCOLOR = 0x80, CC_ANYCOLOR = 0x100;
struct CHOOSECOLORA {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;  // 16 entries
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
BOOL ChooseColorA(CHOOSECOLORA* cc);

// ---- font --------------------------------------------------------------------------------------
using LPCFHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
constexpr DWORD CF_SCREENFONTS = 0x1, CF_PRINTERFONTS = 0x2, CF_BOTH = 0x3, CF_SHOWHELP = 0x4,
                CF_ENABLEHOOK = 0x8, CF_ENABLETEMPLATE = 0x10, CF_ENABLETEMPLATEHANDLE = 0x20,
                CF_INITTOLOGFONTSTRUCT = 0x40, CF_USESTYLE = 0x80, CF_EFFECTS = 0x100, CF_APPLY = 0x200,
                CF_ANSIONLY = 0x400, CF_SCRIPTSONLY = CF_ANSIONLY, CF_NOVECTORFONTS = 0x800,
                CF_NOSIMULATIONS = 0x1000, CF_LIMITSIZE = 0x2000, CF_FIXEDPITCHONLY = 0x4000,
                CF_WYSIWYG = 0x8000, CF_FORCEFONTEXIST = 0x10000, CF_SCALABLEONLY = 0x20000,
                CF_TTONLY = 0x40000, CF_NOFACESEL = 0x80000, CF_NOSTYLESEL = 0x100000,
                CF_NOSIZESEL = 0x200000, CF_SELECTSCRIPT = 0x400000, CF_NOSCRIPTSEL = 0x800000,
                CF_NOVERTFONTS = 0x1000000;
struct CHOOSEFONTA {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LOGFONTA* lpLogFont;
    INT iPointSize;  // tenths of a point
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    HINSTANCE hInstance;
    LPSTR lpszStyle;
    WORD nFontType;
    WORD ___MISSING_ALIGNMENT__;
    INT nSizeMin;
    INT nSizeMax;
};
BOOL ChooseFontA(CHOOSEFONTA* cf);

// ---- print -------------------------------------------------------------------------------------
using LPPRINTHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using LPSETUPHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
constexpr DWORD PD_ALLPAGES = 0x0, PD_SELECTION = 0x1, PD_PAGENUMS = 0x2, PD_NOSELECTION = 0x4,
                PD_NOPAGENUMS = 0x8, PD_COLLATE = 0x10, PD_PRINTTOFILE = 0x20, PD_PRINTSETUP = 0x40,
                PD_NOWARNING = 0x80, PD_RETURNDC = 0x100, PD_RETURNIC = 0x200, PD_RETURNDEFAULT = 0x400,
                PD_SHOWHELP = 0x800, PD_ENABLEPRINTHOOK = 0x1000, PD_ENABLESETUPHOOK = 0x2000,
                PD_USEDEVMODECOPIES = 0x40000, PD_USEDEVMODECOPIESANDCOLLATE = 0x40000, PD_DISABLEPRINTTOFILE = 0x80000,
                PD_HIDEPRINTTOFILE = 0x100000, PD_NONETWORKBUTTON = 0x200000;
struct PRINTDLGA {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;   // out: a DEVMODEA of the chosen printer (the caller frees it)
    HGLOBAL hDevNames;  // out: a DEVNAMES (the caller frees it)
    HDC hDC;            // out with PD_RETURNDC: a printer DC (the caller deletes it)
    DWORD Flags;
    WORD nFromPage;
    WORD nToPage;
    WORD nMinPage;
    WORD nMaxPage;
    WORD nCopies;
    HINSTANCE hInstance;
    LPARAM lCustData;
    LPPRINTHOOKPROC lpfnPrintHook;
    LPSETUPHOOKPROC lpfnSetupHook;
    LPCSTR lpPrintTemplateName;
    LPCSTR lpSetupTemplateName;
    HGLOBAL hPrintTemplate;
    HGLOBAL hSetupTemplate;
};
struct DEVNAMES {
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault;
};
BOOL PrintDlgA(PRINTDLGA* pd);

// The one printer there is.
inline constexpr const char* kPrinterName = "PDF 文件";

}  // namespace win
