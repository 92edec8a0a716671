// The common controls: class names, messages, styles and notifications.
#pragma once

#include "win/user.h"

namespace win {

// ---- up-down ---------------------------------------------------------------------------------
inline constexpr const char* UPDOWN_CLASS = "msctls_updown32";
// Each style is a single bit, so they combine with |. UDS_SETBUDDYINT and UDS_AUTOBUDDY concern
// the buddy, the neighbouring window that shows the number.
constexpr DWORD UDS_WRAP = 0x0001, UDS_SETBUDDYINT = 0x0002, UDS_ALIGNRIGHT = 0x0004, UDS_ALIGNLEFT = 0x0008,
                UDS_AUTOBUDDY = 0x0010, UDS_ARROWKEYS = 0x0020, UDS_HORZ = 0x0040, UDS_NOTHOUSANDS = 0x0080,
                UDS_HOTTRACK = 0x0100;
// In the Windows API the messages without the 32 suffix pack their numbers into 16-bit halves;
// values outside -32768 to 32767 need the 32 forms.
constexpr UINT UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102, UDM_SETPOS = WM_USER + 103,
               UDM_GETPOS = WM_USER + 104, UDM_SETBUDDY = WM_USER + 105, UDM_GETBUDDY = WM_USER + 106,
               UDM_SETACCEL = WM_USER + 107, UDM_GETACCEL = WM_USER + 108, UDM_SETBASE = WM_USER + 109,
               UDM_GETBASE = WM_USER + 110, UDM_SETRANGE32 = WM_USER + 111, UDM_GETRANGE32 = WM_USER + 112,
               UDM_SETPOS32 = WM_USER + 113, UDM_GETPOS32 = WM_USER + 114;
// Notification codes are negative numbers held in an unsigned type: -721 is stored as 4294966575.
// Subtracting from it steps further down, and each control's band starts elsewhere so that codes
// do not clash.
constexpr UINT UDN_FIRST = static_cast<UINT>(-721);
constexpr UINT UDN_DELTAPOS = UDN_FIRST - 1;  // -722
// One acceleration step: once an arrow has been held for nSec seconds, each move is nInc.
struct UDACCEL {
    UINT nSec;
    UINT nInc;
};
// What UDN_DELTAPOS hands the parent: a non-zero reply refuses the step.
struct NMUPDOWN {
    NMHDR hdr;
    // The position before the step; iDelta is the change being proposed, negative when going down.
    int iPos;
    int iDelta;
};
using LPNMUPDOWN = NMUPDOWN*;

}  // namespace win

namespace win {

// ---- tab control -----------------------------------------------------------------------------
inline constexpr const char* WC_TABCONTROLA = "SysTabControl32";
constexpr DWORD TCS_FLATBUTTONS = 0x0008, TCS_HOTTRACK = 0x0040, TCS_BUTTONS = 0x0100, TCS_MULTILINE = 0x0200,
                TCS_FIXEDWIDTH = 0x0400, TCS_FOCUSNEVER = 0x8000, TCS_OWNERDRAWFIXED = 0x2000;
constexpr UINT TCM_FIRST = 0x1300;
// The gaps in the offsets are deliberate in the sense that the numbers follow the Windows
// protocol, so they must not be renumbered.
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_GETITEMA = TCM_FIRST + 5, TCM_SETITEMA = TCM_FIRST + 6,
               TCM_INSERTITEMA = TCM_FIRST + 7, TCM_DELETEITEM = TCM_FIRST + 8, TCM_DELETEALLITEMS = TCM_FIRST + 9,
               TCM_GETITEMRECT = TCM_FIRST + 10, TCM_GETCURSEL = TCM_FIRST + 11, TCM_SETCURSEL = TCM_FIRST + 12,
               TCM_HITTEST = TCM_FIRST + 13, TCM_ADJUSTRECT = TCM_FIRST + 40, TCM_SETITEMSIZE = TCM_FIRST + 41,
               TCM_GETCURFOCUS = TCM_FIRST + 47, TCM_SETCURFOCUS = TCM_FIRST + 48;
// These bits go into TCITEMA::mask and say which of its fields take part.
constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_RTLREADING = 0x4, TCIF_PARAM = 0x8, TCIF_STATE = 0x10;
// TCHT_ONITEM is the icon and label bits together (0x2 | 0x4), so test it with & rather than ==.
constexpr UINT TCHT_NOWHERE = 0x1, TCHT_ONITEMICON = 0x2, TCHT_ONITEMLABEL = 0x4, TCHT_ONITEM = 0x6;
constexpr UINT TCN_FIRST = static_cast<UINT>(-550);
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;    // -551
constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;  // -552: a non-zero reply keeps the tab
// Identifies a tab control in an owner-draw request, which belongs with TCS_OWNERDRAWFIXED.
constexpr UINT ODT_TAB = 101;
// A field counts only if its TCIF_ bit is set in mask, so set mask first. When text is read,
// pszText is the caller's buffer and cchTextMax its size in characters; when text is set, it is
// the string to use.
struct TCITEMA {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
// The caller fills pt and the answer comes back in flags as TCHT_ bits.
struct TCHITTESTINFO {
    POINT pt;
    UINT flags;
};

}  // namespace win

namespace win {

// ---- progress bar ----------------------------------------------------------------------------
inline constexpr const char* PROGRESS_CLASSA = "msctls_progress32";
constexpr DWORD PBS_SMOOTH = 0x01, PBS_VERTICAL = 0x04;
// PBM_SETRANGE carries both limits as 16-bit halves of one parameter, while PBM_SETRANGE32 gives
// each limit a parameter of its own.
constexpr UINT PBM_SETRANGE = WM_USER + 1, PBM_SETPOS = WM_USER + 2, PBM_DELTAPOS = WM_USER + 3,
               PBM_SETSTEP = WM_USER + 4, PBM_STEPIT = WM_USER + 5, PBM_SETRANGE32 = WM_USER + 6,
               PBM_GETRANGE = WM_USER + 7, PBM_GETPOS = WM_USER + 8, PBM_SETBARCOLOR = WM_USER + 9;
constexpr UINT CCM_SETBKCOLOR = 0x2001;
// The background colour uses a message number common to several controls instead of one in the
// WM_USER band.
constexpr UINT PBM_SETBKCOLOR = CCM_SETBKCOLOR;
struct PBRANGE {
    int iLow;
    int iHigh;
};

}  // namespace win

namespace win {

// ---- track bar -------------------------------------------------------------------------------
inline constexpr const char* TRACKBAR_CLASSA = "msctls_trackbar32";
// TBS_HORZ is 0 and cannot be tested with &; a bar is horizontal when TBS_VERT is absent.
constexpr DWORD TBS_AUTOTICKS = 0x0001, TBS_VERT = 0x0002, TBS_HORZ = 0x0000, TBS_NOTICKS = 0x0010;
// WM_USER numbers have a meaning only within one window class: WM_USER + 1 is TBM_GETRANGEMIN here
// but PBM_SETRANGE for a progress bar. Sent to the wrong class, a message is taken for something
// else.
constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
               TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6, TBM_SETRANGEMIN = WM_USER + 7,
               TBM_SETRANGEMAX = WM_USER + 8, TBM_SETPAGESIZE = WM_USER + 21, TBM_GETPAGESIZE = WM_USER + 22,
               TBM_SETLINESIZE = WM_USER + 23, TBM_GETLINESIZE = WM_USER + 24;
// A track bar reports through the ordinary scroll messages, with one of these codes in the low
// word of wParam. For TB_THUMBPOSITION and TB_THUMBTRACK the high word holds the position; for the
// other codes ask with TBM_GETPOS.
constexpr WORD TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
               TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;

}  // namespace win

namespace win {

// ---- notifications shared by the common controls ------------------------------------------------
constexpr UINT NM_FIRST = 0;
// NM_FIRST is an unsigned 0, so the subtraction wraps by definition: NM_CLICK is 0xFFFFFFFE, the
// unsigned form of -2.
constexpr UINT NM_OUTOFMEMORY = NM_FIRST - 1, NM_CLICK = NM_FIRST - 2, NM_DBLCLK = NM_FIRST - 3,
               NM_RETURN = NM_FIRST - 4, NM_RCLICK = NM_FIRST - 5, NM_RDBLCLK = NM_FIRST - 6,
               NM_SETFOCUS = NM_FIRST - 7, NM_KILLFOCUS = NM_FIRST - 8, NM_CUSTOMDRAW = NM_FIRST - 12;

// Custom draw: the stages a control reports and the replies it understands.
constexpr DWORD CDDS_PREPAINT = 0x1, CDDS_POSTPAINT = 0x2, CDDS_PREERASE = 0x3, CDDS_POSTERASE = 0x4,
                CDDS_ITEM = 0x10000, CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT,
                CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT, CDDS_SUBITEM = 0x20000;
// The item and subitem requests share the value 0x20, and the stage being answered tells them
// apart: at CDDS_PREPAINT it asks for calls per item, at CDDS_ITEMPREPAINT for calls per subitem.
constexpr LRESULT CDRF_DODEFAULT = 0x0, CDRF_NEWFONT = 0x2, CDRF_SKIPDEFAULT = 0x4, CDRF_NOTIFYPOSTPAINT = 0x10,
                  CDRF_NOTIFYITEMDRAW = 0x20, CDRF_NOTIFYSUBITEMDRAW = 0x20, CDRF_NOTIFYPOSTERASE = 0x40;
// These are bits and several can be set at once, for example CDIS_SELECTED | CDIS_FOCUS, which is
// 0x11.
constexpr UINT CDIS_SELECTED = 0x1, CDIS_GRAYED = 0x2, CDIS_DISABLED = 0x4, CDIS_CHECKED = 0x8, CDIS_FOCUS = 0x10,
               CDIS_DEFAULT = 0x20, CDIS_HOT = 0x40, CDIS_MARKED = 0x80, CDIS_INDETERMINATE = 0x100;
struct NMCUSTOMDRAW {
    NMHDR hdr;
    // Compare the stage as a whole and not bit by bit: CDDS_PREERASE (0x3) contains the bits of
    // both CDDS_PREPAINT and CDDS_POSTPAINT. Item stages add 0x10000, so CDDS_ITEMPREPAINT is
    // 0x10001.
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    // Pointer-sized because its content depends on the control: a list view puts the item's index
    // here, a tree view the item's handle.
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
};
using LPNMCUSTOMDRAW = NMCUSTOMDRAW*;

// An image list as the list and tree views see it: a size and a painter. The VCL image list
// hands one of these to the controls; the controls never own it.
struct IMAGELISTREF {
    int cx;
    int cy;
    // A plain function pointer carries no object of its own, so the owner's state travels in ctx,
    // which goes in as the first argument.
    void (*draw)(void* ctx, HDC dc, int index, int x, int y, bool selected);
    // HIMAGELIST is a bare pointer to this struct, so the struct and whatever ctx points to must
    // outlive every control that still holds it.
    void* ctx;
};
using HIMAGELIST = IMAGELISTREF*;

}  // namespace win

namespace win {

// ---- header ------------------------------------------------------------------------------------
inline constexpr const char* WC_HEADERA = "SysHeader32";
constexpr DWORD HDS_HORZ = 0x0, HDS_BUTTONS = 0x2, HDS_HOTTRACK = 0x4, HDS_HIDDEN = 0x8, HDS_DRAGDROP = 0x40,
                HDS_FULLDRAG = 0x80;
constexpr UINT HDM_FIRST = 0x1200;
constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0, HDM_INSERTITEMA = HDM_FIRST + 1, HDM_DELETEITEM = HDM_FIRST + 2,
               HDM_GETITEMA = HDM_FIRST + 3, HDM_SETITEMA = HDM_FIRST + 4, HDM_LAYOUT = HDM_FIRST + 5,
               HDM_HITTEST = HDM_FIRST + 6, HDM_GETITEMRECT = HDM_FIRST + 7;
// HDI_HEIGHT is the same bit as HDI_WIDTH because both select the one field cxy.
constexpr UINT HDI_WIDTH = 0x1, HDI_HEIGHT = HDI_WIDTH, HDI_TEXT = 0x2, HDI_FORMAT = 0x4, HDI_LPARAM = 0x8,
               HDI_BITMAP = 0x10, HDI_IMAGE = 0x20, HDI_ORDER = 0x80;
// The low two bits hold one alignment value, not flags: mask with HDF_JUSTIFYMASK and compare. A
// centred text column is HDF_STRING | HDF_CENTER, 0x4002, and HDF_LEFT is 0, so & cannot find it.
constexpr int HDF_LEFT = 0, HDF_RIGHT = 1, HDF_CENTER = 2, HDF_JUSTIFYMASK = 3, HDF_OWNERDRAW = 0x8000,
              HDF_STRING = 0x4000;
constexpr UINT HHT_NOWHERE = 0x1, HHT_ONHEADER = 0x2, HHT_ONDIVIDER = 0x4, HHT_ONDIVOPEN = 0x8, HHT_ABOVE = 0x100,
               HHT_BELOW = 0x200, HHT_TORIGHT = 0x400, HHT_TOLEFT = 0x800;
constexpr UINT HDN_FIRST = static_cast<UINT>(-300);
// The offsets are not consecutive: HDN_ITEMDBLCLICKA is -303 and HDN_DIVIDERDBLCLICKA is -305.
constexpr UINT HDN_ITEMCHANGINGA = HDN_FIRST - 0, HDN_ITEMCHANGEDA = HDN_FIRST - 1, HDN_ITEMCLICKA = HDN_FIRST - 2,
               HDN_ITEMDBLCLICKA = HDN_FIRST - 3, HDN_DIVIDERDBLCLICKA = HDN_FIRST - 5,
               HDN_BEGINTRACKA = HDN_FIRST - 6, HDN_ENDTRACKA = HDN_FIRST - 7, HDN_TRACKA = HDN_FIRST - 8;
// The names without the A suffix are aliases of the char versions, so either spelling works in a
// comparison or a switch, but not both as cases of the same switch.
constexpr UINT HDN_ITEMCHANGING = HDN_ITEMCHANGINGA, HDN_ITEMCHANGED = HDN_ITEMCHANGEDA,
               HDN_ITEMCLICK = HDN_ITEMCLICKA, HDN_BEGINTRACK = HDN_BEGINTRACKA, HDN_ENDTRACK = HDN_ENDTRACKA,
               HDN_TRACK = HDN_TRACKA;
// Only the fields whose HDI_ bit is set in mask count. For reading text, the caller supplies the
// buffer in pszText and its size in cchTextMax.
struct HDITEMA {
    UINT mask;
    int cxy;
    LPSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
};
using LPHDITEMA = HDITEMA*;
// pt goes in; flags comes back with HHT_ bits and iItem with the column that was hit.
struct HDHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
};
// Used with HDM_LAYOUT: prc points at the room the parent has, and pwpos at the structure that
// receives where the header should go. Both point at the caller's own storage.
struct HDLAYOUT {
    RECT* prc;
    WINDOWPOS* pwpos;
};
// What the HDN_ codes hand the parent: for HDN_BEGINTRACK and HDN_ITEMCHANGING a non-zero
// reply refuses.
struct NMHEADERA {
    NMHDR hdr;
    int iItem;
    int iButton;
    // Look at its mask before using a field; while a divider is dragged, the width in cxy is what
    // matters.
    HDITEMA* pitem;
};
using LPNMHEADERA = NMHEADERA*;

}  // namespace win

namespace win {

// ---- list view (report view; the other views are laid out as a report without a header) ----
inline constexpr const char* WC_LISTVIEWA = "SysListView32";
// The lowest two bits are a view number and not flags: LVS_LIST (3) contains the bits of
// LVS_REPORT (1). Test with (style & LVS_TYPEMASK) == LVS_REPORT.
constexpr DWORD LVS_ICON = 0x0, LVS_REPORT = 0x1, LVS_SMALLICON = 0x2, LVS_LIST = 0x3, LVS_TYPEMASK = 0x3,
                LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8, LVS_SORTASCENDING = 0x10, LVS_SORTDESCENDING = 0x20,
                LVS_SHAREIMAGELISTS = 0x40, LVS_NOLABELWRAP = 0x80, LVS_AUTOARRANGE = 0x100,
                LVS_EDITLABELS = 0x200, LVS_OWNERDATA = 0x1000, LVS_NOSCROLL = 0x2000,
                LVS_NOCOLUMNHEADER = 0x4000, LVS_NOSORTHEADER = 0x8000;
// These overlap the LVS_ values, 0x4 being LVS_SINGLESEL there and LVS_EX_CHECKBOXES here, so they
// must not be mixed into the window style. They have their own message,
// LVM_SETEXTENDEDLISTVIEWSTYLE.
constexpr DWORD LVS_EX_GRIDLINES = 0x1, LVS_EX_SUBITEMIMAGES = 0x2, LVS_EX_CHECKBOXES = 0x4,
                LVS_EX_TRACKSELECT = 0x8, LVS_EX_HEADERDRAGDROP = 0x10, LVS_EX_FULLROWSELECT = 0x20,
                LVS_EX_ONECLICKACTIVATE = 0x40, LVS_EX_FLATSB = 0x100;
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0, LVM_SETBKCOLOR = LVM_FIRST + 1, LVM_GETIMAGELIST = LVM_FIRST + 2,
               LVM_SETIMAGELIST = LVM_FIRST + 3, LVM_GETITEMCOUNT = LVM_FIRST + 4, LVM_GETITEMA = LVM_FIRST + 5,
               LVM_SETITEMA = LVM_FIRST + 6, LVM_INSERTITEMA = LVM_FIRST + 7, LVM_DELETEITEM = LVM_FIRST + 8,
               LVM_DELETEALLITEMS = LVM_FIRST + 9, LVM_GETNEXTITEM = LVM_FIRST + 12,
               LVM_GETITEMRECT = LVM_FIRST + 14, LVM_GETITEMPOSITION = LVM_FIRST + 16,
               LVM_HITTEST = LVM_FIRST + 18, LVM_ENSUREVISIBLE = LVM_FIRST + 19, LVM_SCROLL = LVM_FIRST + 20,
               LVM_REDRAWITEMS = LVM_FIRST + 21, LVM_GETCOLUMNA = LVM_FIRST + 25, LVM_SETCOLUMNA = LVM_FIRST + 26,
               LVM_INSERTCOLUMNA = LVM_FIRST + 27, LVM_DELETECOLUMN = LVM_FIRST + 28,
               LVM_GETCOLUMNWIDTH = LVM_FIRST + 29, LVM_SETCOLUMNWIDTH = LVM_FIRST + 30,
               LVM_GETHEADER = LVM_FIRST + 31, LVM_GETTEXTCOLOR = LVM_FIRST + 35, LVM_SETTEXTCOLOR = LVM_FIRST + 36,
               LVM_GETTEXTBKCOLOR = LVM_FIRST + 37, LVM_SETTEXTBKCOLOR = LVM_FIRST + 38,
               LVM_GETTOPINDEX = LVM_FIRST + 39, LVM_GETCOUNTPERPAGE = LVM_FIRST + 40,
               LVM_GETORIGIN = LVM_FIRST + 41, LVM_SETITEMSTATE = LVM_FIRST + 43, LVM_GETITEMSTATE = LVM_FIRST + 44,
               LVM_GETITEMTEXTA = LVM_FIRST + 45, LVM_SETITEMTEXTA = LVM_FIRST + 46,
               LVM_GETSELECTEDCOUNT = LVM_FIRST + 50, LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54,
               LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55, LVM_GETSUBITEMRECT = LVM_FIRST + 56,
               LVM_SUBITEMHITTEST = LVM_FIRST + 57;
constexpr int LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;
constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8, LVIF_INDENT = 0x10;
// The state word is split into parts: single flags in the low bits, an overlay index in bits 8 to
// 11 and a state image index in bits 12 to 15.
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_CUT = 0x4, LVIS_DROPHILITED = 0x8,
               LVIS_OVERLAYMASK = 0xF00, LVIS_STATEIMAGEMASK = 0xF000;
// Moves an index into the LVIS_STATEIMAGEMASK bits: 2 becomes 0x2000. Index 0 means no state
// image, and 15 is the largest that fits, since 16 gives 0x10000, outside the mask.
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }
constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2, LVNI_ABOVE = 0x100, LVNI_BELOW = 0x200;
// For LVM_GETITEMRECT the caller stores one of these in the rectangle's left field before sending,
// and the reply overwrites it.
constexpr int LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2, LVIR_SELECTBOUNDS = 3;
// LVHT_ONITEM comes to 0xE, so flags & LVHT_ONITEM is non-zero for a hit on any of the three
// parts.
constexpr UINT LVHT_NOWHERE = 0x1, LVHT_ONITEMICON = 0x2, LVHT_ONITEMLABEL = 0x4, LVHT_ONITEMSTATEICON = 0x8,
               LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
// These bits do not match the header's HDI_ bits: text is 0x4 here and 0x2 there, so a mask must
// be translated and not copied when a column is passed to the header.
constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8, LVCF_IMAGE = 0x10,
               LVCF_ORDER = 0x20;
// The alignment values equal HDF_LEFT, HDF_RIGHT, HDF_CENTER and HDF_JUSTIFYMASK, so unlike the
// mask bits they need no translation.
constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2, LVCFMT_JUSTIFYMASK = 3;
constexpr int LVSCW_AUTOSIZE = -1, LVSCW_AUTOSIZE_USEHEADER = -2;
constexpr UINT LVN_FIRST = static_cast<UINT>(-100);
constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0, LVN_ITEMCHANGED = LVN_FIRST - 1, LVN_INSERTITEM = LVN_FIRST - 2,
               LVN_DELETEITEM = LVN_FIRST - 3, LVN_DELETEALLITEMS = LVN_FIRST - 4, LVN_COLUMNCLICK = LVN_FIRST - 8,
               LVN_KEYDOWN = LVN_FIRST - 55;
// mask picks the fields that take part through LVIF_ bits, while iItem and iSubItem say which cell
// is meant. iSubItem 0 is the item itself, and its columns count from 1.
struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    // Says which bits of state are meant; the others stay as they are. With state LVIS_SELECTED
    // and stateMask LVIS_SELECTED | LVIS_FOCUSED, the item is selected and loses the focus flag.
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
using LPLVITEMA = LVITEMA*;
struct LVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
};
using LPLVCOLUMNA = LVCOLUMNA*;
// Only pt is input. On a miss iItem is -1, so check it before using it as an index.
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
};
// LVN_ITEMCHANGING (a non-zero reply refuses), LVN_ITEMCHANGED, LVN_INSERTITEM, LVN_DELETEITEM,
// LVN_COLUMNCLICK (iSubItem is the column).
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    // Compare with uOldState to see what really changed: the item has just become selected if
    // uNewState & ~uOldState & LVIS_SELECTED is non-zero.
    UINT uNewState;
    UINT uOldState;
    // Holds LVIF_ bits; the two state fields tell something only when LVIF_STATE is among them.
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
using LPNMLISTVIEW = NMLISTVIEW*;
// NM_CLICK, NM_DBLCLK, NM_RCLICK of a list view.
struct NMITEMACTIVATE {
    // The fields down to lParam repeat NMLISTVIEW in type and order, with the key flags added at
    // the end. Keep the two in step.
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
// nmcd has to stay first: the parent gets one pointer and may read it as NMHDR, NMCUSTOMDRAW or
// this type, depending on the code and the sender.
struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    // The handler may overwrite both colours, and by the custom draw protocol the control paints
    // the item with what it finds after the reply.
    COLORREF clrText;
    COLORREF clrTextBk;
    int iSubItem;
};
using LPNMLVCUSTOMDRAW = NMLVCUSTOMDRAW*;

}  // namespace win

namespace win {

// ---- tree view ---------------------------------------------------------------------------------
inline constexpr const char* WC_TREEVIEWA = "SysTreeView32";
// Only declared here, which makes HTREEITEM an opaque handle to code that includes nothing more.
struct TREEITEM;
using HTREEITEM = TREEITEM*;
// The four TVI_ values are marks, not addresses of items, so compare against them before following
// an HTREEITEM. TVI_ROOT stands for a parent; the other three are places to insert.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD));
constexpr DWORD TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_EDITLABELS = 0x8,
                TVS_DISABLEDRAGDROP = 0x10, TVS_SHOWSELALWAYS = 0x20, TVS_RTLREADING = 0x40, TVS_NOTOOLTIPS = 0x80,
                TVS_CHECKBOXES = 0x100, TVS_TRACKSELECT = 0x200, TVS_SINGLEEXPAND = 0x400, TVS_INFOTIP = 0x800,
                TVS_FULLROWSELECT = 0x1000;
constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0, TVM_DELETEITEM = TV_FIRST + 1, TVM_EXPAND = TV_FIRST + 2,
               TVM_GETITEMRECT = TV_FIRST + 4, TVM_GETCOUNT = TV_FIRST + 5, TVM_GETINDENT = TV_FIRST + 6,
               TVM_SETINDENT = TV_FIRST + 7, TVM_GETIMAGELIST = TV_FIRST + 8, TVM_SETIMAGELIST = TV_FIRST + 9,
               TVM_GETNEXTITEM = TV_FIRST + 10, TVM_SELECTITEM = TV_FIRST + 11, TVM_GETITEMA = TV_FIRST + 12,
               TVM_SETITEMA = TV_FIRST + 13, TVM_GETVISIBLECOUNT = TV_FIRST + 16, TVM_HITTEST = TV_FIRST + 17,
               TVM_ENSUREVISIBLE = TV_FIRST + 20, TVM_SETITEMHEIGHT = TV_FIRST + 27,
               TVM_GETITEMHEIGHT = TV_FIRST + 28, TVM_SETBKCOLOR = TV_FIRST + 29, TVM_SETTEXTCOLOR = TV_FIRST + 30,
               TVM_GETBKCOLOR = TV_FIRST + 31, TVM_GETTEXTCOLOR = TV_FIRST + 32;
// There is no 1; TVSIL_STATE has the same value as LVSIL_STATE.
constexpr int TVSIL_NORMAL = 0, TVSIL_STATE = 2;
// The first four bits agree with the LVIF_ bits, but 0x10 is TVIF_HANDLE here and LVIF_INDENT
// there.
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
constexpr UINT TVIS_SELECTED = 0x2, TVIS_CUT = 0x4, TVIS_DROPHILITED = 0x8, TVIS_BOLD = 0x10, TVIS_EXPANDED = 0x20,
               TVIS_EXPANDEDONCE = 0x40, TVIS_STATEIMAGEMASK = 0xF000;
// TVE_TOGGLE is both other bits together, so action & TVE_EXPAND is also true for a toggle;
// compare with ==.
constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3;
// Plain numbers and not flags. TVM_GETNEXTITEM takes them as a direction, and TVM_SELECTITEM takes
// TVGN_CARET, TVGN_DROPHILITE or TVGN_FIRSTVISIBLE to say what kind of selection is meant.
constexpr UINT TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
               TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7, TVGN_DROPHILITE = 0x8,
               TVGN_CARET = 0x9, TVGN_LASTVISIBLE = 0xA;
constexpr UINT TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2;
// TVHT_ONITEM is 0x46 and leaves out the indent, the button and the space to the right, so a click
// on the expand button does not count as one on the item.
constexpr UINT TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
               TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEMSTATEICON = 0x40,
               TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON, TVHT_ABOVE = 0x100,
               TVHT_BELOW = 0x200, TVHT_TORIGHT = 0x400, TVHT_TOLEFT = 0x800;
constexpr UINT TVN_FIRST = static_cast<UINT>(-400);
constexpr UINT TVN_SELCHANGINGA = TVN_FIRST - 1, TVN_SELCHANGEDA = TVN_FIRST - 2, TVN_ITEMEXPANDINGA = TVN_FIRST - 5,
               TVN_ITEMEXPANDEDA = TVN_FIRST - 6, TVN_DELETEITEMA = TVN_FIRST - 9, TVN_KEYDOWN = TVN_FIRST - 12;
constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGA, TVN_SELCHANGED = TVN_SELCHANGEDA,
               TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDA,
               TVN_DELETEITEM = TVN_DELETEITEMA;
// Unlike list view items, which go by index, an item is found by hItem. The TVIF_ bits in mask
// choose the other fields.
struct TVITEMA {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    // Tells whether the item is to be shown with children rather than how many there are, so a
    // branch can get its button before it is filled.
    int cChildren;
    LPARAM lParam;
};
using LPTVITEMA = TVITEMA*;
// hInsertAfter is either an existing sibling or one of TVI_FIRST, TVI_LAST and TVI_SORT.
struct TVINSERTSTRUCTA {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMA item;
};
struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};
// TVN_SELCHANGING (a non-zero reply keeps the selection), TVN_SELCHANGED, TVN_ITEMEXPANDING
// (a non-zero reply refuses), TVN_ITEMEXPANDED, TVN_DELETEITEM (itemOld).
struct NMTREEVIEWA {
    NMHDR hdr;
    // The meaning depends on the code: a TVC_ cause for selection changes, a TVE_ action for
    // expanding.
    UINT action;
    TVITEMA itemOld;
    TVITEMA itemNew;
    POINT ptDrag;
};
using LPNMTREEVIEWA = NMTREEVIEWA*;
struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
// nmcd comes first for the same reason as in NMLVCUSTOMDRAW, but the last field is a depth and not
// a column.
struct NMTVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText;
    COLORREF clrTextBk;
    int iLevel;
};

}  // namespace win

namespace win {

// ---- date and time picker, month calendar ---------------------------------------------------------
inline constexpr const char* DATETIMEPICK_CLASSA = "SysDateTimePick32";
inline constexpr const char* MONTHCAL_CLASSA = "SysMonthCal32";
// DTS_TIMEFORMAT (0x9) includes the DTS_UPDOWN bit, so test it with (style & DTS_TIMEFORMAT) ==
// DTS_TIMEFORMAT; a simple & is also non-zero for a date picker with an up-down.
constexpr DWORD DTS_SHORTDATEFORMAT = 0x0, DTS_UPDOWN = 0x1, DTS_SHOWNONE = 0x2, DTS_LONGDATEFORMAT = 0x4,
                DTS_TIMEFORMAT = 0x9, DTS_APPCANPARSE = 0x10, DTS_RIGHTALIGN = 0x20;
constexpr UINT DTM_FIRST = 0x1000;
constexpr UINT DTM_GETSYSTEMTIME = DTM_FIRST + 1, DTM_SETSYSTEMTIME = DTM_FIRST + 2, DTM_GETRANGE = DTM_FIRST + 3,
               DTM_SETRANGE = DTM_FIRST + 4, DTM_GETMONTHCAL = DTM_FIRST + 8;
// GDT_VALID is 0, so a reply cannot be used as a truth value: 0 means a date is there, 1 that the
// picker is set to none.
constexpr WPARAM GDT_VALID = 0, GDT_NONE = 1;
constexpr LRESULT GDT_ERROR = -1;
// Bits that say which limits are present; both together are 3.
constexpr WPARAM GDTR_MIN = 1, GDTR_MAX = 2;
constexpr UINT DTN_FIRST = static_cast<UINT>(-760);
// Here the offsets are added and not subtracted, so the codes climb from -760: -759, -754 and
// -753.
constexpr UINT DTN_DATETIMECHANGE = DTN_FIRST + 1, DTN_DROPDOWN = DTN_FIRST + 6, DTN_CLOSEUP = DTN_FIRST + 7;
struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags;  // GDT_VALID or GDT_NONE
    // Holds a date only when dwFlags is GDT_VALID.
    SYSTEMTIME st;
};
// The same base as DTM_FIRST and LVM_FIRST, so 0x1001 is MCM_GETCURSEL, DTM_GETSYSTEMTIME or
// LVM_SETBKCOLOR depending on the window that gets it.
constexpr UINT MCM_FIRST = 0x1000;
constexpr UINT MCM_GETCURSEL = MCM_FIRST + 1, MCM_SETCURSEL = MCM_FIRST + 2, MCM_GETMINREQRECT = MCM_FIRST + 9,
               MCM_SETTODAY = MCM_FIRST + 12, MCM_GETTODAY = MCM_FIRST + 13, MCM_HITTEST = MCM_FIRST + 14;
constexpr UINT MCN_FIRST = static_cast<UINT>(-750);
// Added to the base like the DTN_ codes, giving -749 and -746.
constexpr UINT MCN_SELCHANGE = MCN_FIRST + 1, MCN_SELECT = MCN_FIRST + 4;
// MCN_SELCHANGE (the shown selection moved) and MCN_SELECT (a day was picked).
struct NMSELCHANGE {
    // Must stay first, since the parent reads the notification through an NMHDR pointer before it
    // knows the full type.
    NMHDR nmhdr;
    SYSTEMTIME stSelStart;
    SYSTEMTIME stSelEnd;
};

}  // namespace win
