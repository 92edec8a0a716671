// Printing: the document and page calls of a printer DC and the device mode the printer DC
// takes its orientation from.
#pragma once

#include "win/gdi.h"
#include "win/user_win.h"  // CCHDEVICENAME

namespace win {

struct DOCINFOA {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;
    LPCSTR lpszDatatype;
    DWORD fwType;
};

constexpr DWORD DM_ORIENTATION = 0x00000001, DM_PAPERSIZE = 0x00000002;
constexpr short DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
constexpr short DMPAPER_A4 = 9;
constexpr int CCHFORMNAME = 32;

struct DEVMODEA {
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    short dmOrientation;
    short dmPaperSize;
    short dmPaperLength;
    short dmPaperWidth;
    short dmScale;
    short dmCopies;
    short dmDefaultSource;
    short dmPrintQuality;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    BYTE dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
};

// A job on a printer DC: StartDocA returns a job number (> 0) or SP_ERROR.
constexpr int SP_ERROR = -1;
int StartDocA(HDC dc, const DOCINFOA* info);
int EndDoc(HDC dc);
int StartPage(HDC dc);
int EndPage(HDC dc);
int AbortDoc(HDC dc);

}  // namespace win
