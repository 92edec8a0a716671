// The rich edit control (class RICHEDIT_CLASS "RichEdit20A"): an EDIT that also keeps
// character formats and a paragraph format, detects URLs and reports mouse messages over
// them with EN_LINK. Its positions count characters: a double-byte GBK character is one.
#pragma once

#include "win/base.h"
#include "win/messages.h"
#include "win/gdi.h"
#include "win/user_controls.h"

namespace win {

inline constexpr const char* RICHEDIT_CLASSA = "RichEdit20A";
inline constexpr const char* RICHEDIT_CLASS = RICHEDIT_CLASSA;

constexpr UINT EM_CANPASTE = WM_USER + 50;
constexpr UINT EM_EXGETSEL = WM_USER + 52;
constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
constexpr UINT EM_EXLINEFROMCHAR = WM_USER + 54;
constexpr UINT EM_EXSETSEL = WM_USER + 55;
constexpr UINT EM_FORMATRANGE = WM_USER + 57;
constexpr UINT EM_GETCHARFORMAT = WM_USER + 58;
constexpr UINT EM_GETEVENTMASK = WM_USER + 59;
constexpr UINT EM_GETPARAFORMAT = WM_USER + 61;
constexpr UINT EM_GETSELTEXT = WM_USER + 62;
constexpr UINT EM_HIDESELECTION = WM_USER + 63;
constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;
constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;
constexpr UINT EM_SETEVENTMASK = WM_USER + 69;
constexpr UINT EM_SETPARAFORMAT = WM_USER + 71;
constexpr UINT EM_GETTEXTRANGE = WM_USER + 75;
constexpr UINT EM_AUTOURLDETECT = WM_USER + 91;
constexpr UINT EM_GETAUTOURLDETECT = WM_USER + 92;

// Event mask
constexpr DWORD ENM_NONE = 0;
constexpr DWORD ENM_CHANGE = 0x00000001;
constexpr DWORD ENM_UPDATE = 0x00000002;
constexpr DWORD ENM_SELCHANGE = 0x00080000;
constexpr DWORD ENM_LINK = 0x04000000;

// Notifications (WM_NOTIFY codes)
constexpr UINT EN_MSGFILTER = 0x0700;
constexpr UINT EN_SELCHANGE = 0x0702;
constexpr UINT EN_LINK = 0x070B;

struct CHARRANGE {
    LONG cpMin;
    LONG cpMax;
};

// EM_FORMATRANGE: the characters chrg laid out in rc (twips, on the page rcPage) of hdc, in
// hdc's own resolution, lines wrapped at rc's width. wParam TRUE draws, FALSE measures; the
// answer is the first character that did not fit (chrg.cpMax when all did) and rc.bottom
// comes back as the bottom of the last line laid out. lParam NULL ends a job (answers 0).
struct FORMATRANGE {
    HDC hdc;
    HDC hdcTarget;
    RECT rc;
    RECT rcPage;
    CHARRANGE chrg;
};

struct TEXTRANGEA {
    CHARRANGE chrg;
    LPSTR lpstrText;
};
using TEXTRANGE = TEXTRANGEA;

struct ENLINK {
    NMHDR nmhdr;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    CHARRANGE chrg;
};

struct SELCHANGE {
    NMHDR nmhdr;
    CHARRANGE chrg;
    WORD seltyp;
};
constexpr WORD SEL_EMPTY = 0;
constexpr WORD SEL_TEXT = 1;

// Character formats
constexpr DWORD CFM_BOLD = 0x00000001;
constexpr DWORD CFM_ITALIC = 0x00000002;
constexpr DWORD CFM_UNDERLINE = 0x00000004;
constexpr DWORD CFM_STRIKEOUT = 0x00000008;
constexpr DWORD CFM_PROTECTED = 0x00000010;
constexpr DWORD CFM_LINK = 0x00000020;
constexpr DWORD CFM_CHARSET = 0x08000000;
constexpr DWORD CFM_OFFSET = 0x10000000;
constexpr DWORD CFM_FACE = 0x20000000;
constexpr DWORD CFM_COLOR = 0x40000000;
constexpr DWORD CFM_SIZE = 0x80000000;
constexpr DWORD CFE_BOLD = 0x0001;
constexpr DWORD CFE_ITALIC = 0x0002;
constexpr DWORD CFE_UNDERLINE = 0x0004;
constexpr DWORD CFE_STRIKEOUT = 0x0008;
constexpr DWORD CFE_PROTECTED = 0x0010;
constexpr DWORD CFE_LINK = 0x0020;
constexpr DWORD CFE_AUTOCOLOR = 0x40000000;
constexpr WPARAM SCF_DEFAULT = 0x0000;
constexpr WPARAM SCF_SELECTION = 0x0001;
constexpr WPARAM SCF_WORD = 0x0002;
constexpr WPARAM SCF_ALL = 0x0004;

struct CHARFORMATA {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight;  // twips (1/20 point)
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    char szFaceName[LF_FACESIZE];
};
using CHARFORMAT = CHARFORMATA;

// Paragraph formats (one paragraph format for the whole control)
constexpr DWORD PFM_STARTINDENT = 0x00000001;
constexpr DWORD PFM_RIGHTINDENT = 0x00000002;
constexpr DWORD PFM_OFFSET = 0x00000004;
constexpr DWORD PFM_ALIGNMENT = 0x00000008;
constexpr WORD PFA_LEFT = 1;
constexpr WORD PFA_RIGHT = 2;
constexpr WORD PFA_CENTER = 3;
constexpr int MAX_TAB_STOPS = 32;

struct PARAFORMAT {
    UINT cbSize;
    DWORD dwMask;
    WORD wNumbering;
    WORD wReserved;
    LONG dxStartIndent;  // twips
    LONG dxRightIndent;
    LONG dxOffset;
    WORD wAlignment;
    SHORT cTabCount;
    LONG rgxTabs[MAX_TAB_STOPS];
};

}  // namespace win

#include <string>
#include <utility>
#include <vector>

namespace plat {
// The URLs of a GBK text as byte ranges [first, second): a URL starts at "http://",
// "https://", "ftp://", "mailto:" or "www." (not inside a word) and ends before a blank, a
// control or double-byte character or one of < > ", without a trailing . , or ).
std::vector<std::pair<size_t, size_t>> DetectUrls(const std::string& text);
// The text of an RTF document (a leading "{\rtf"): groups of destinations (font and colour
// tables, pictures, "{\*...}") dropped, \par and \line as CR LF, \tab, \'hh bytes and escaped
// braces kept. Other text is returned as it is.
std::string RtfToText(const std::string& rtf);
}  // namespace plat
