// The message-box window (class "#32770") and the presenter that shows it: icon, GBK text
// wrapped by DrawTextA, the buttons of the MB_ type, Enter/Esc/Tab and the button letters,
// the owner (or, for a task-modal box without one, every top-level window of the thread)
// disabled while it runs, centred on the work area. Installed as the default presenter.
#include <algorithm>
#include <vector>

#include "controls/controls_internal.h"
#include "plat/msgbox_presenter.h"
#include "win/kernel.h"

using namespace win;

namespace plat::ctl {

namespace {

constexpr int kMargin = 11;
constexpr int kIcon = 32;
constexpr int kButtonW = 75;
constexpr int kButtonH = 23;
constexpr int kButtonGap = 6;
constexpr int kTextId = 0xFFFF;

struct ButtonDef {
    int id;
    const char* text;
    char letter;  // 0: none
};

// The order here is the left-to-right order on screen, and show() creates the buttons in it, so
// one index serves this list, Box::buttons and Box::defaultIndex. The default case gives a lone
// OK, so the list is never empty and boxKeys can index it without a check.
std::vector<ButtonDef> buttonsOf(UINT type) {
    static const ButtonDef ok{IDOK, "确定", 0}, cancel{IDCANCEL, "取消", 0}, yes{IDYES, "是(&Y)", 'y'},
        no{IDNO, "否(&N)", 'n'}, abort{IDABORT, "中止(&A)", 'a'}, retry{IDRETRY, "重试(&R)", 'r'},
        ignore{IDIGNORE, "忽略(&I)", 'i'}, again{IDTRYAGAIN, "重试(&T)", 't'}, cont{IDCONTINUE, "继续(&C)", 'c'};
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {ok, cancel};
        case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
        case MB_YESNOCANCEL: return {yes, no, cancel};
        case MB_YESNO: return {yes, no};
        case MB_RETRYCANCEL: return {retry, cancel};
        case MB_CANCELTRYCONTINUE: return {cancel, again, cont};
        default: return {ok};
    }
}

// State of one running box. It lives on the stack of show(), the window keeps a pointer to it,
// BoxProc and boxKeys write the answer, and the modal loop watches answered.
struct Box {
    UINT type = 0;
    int answer = 0;
    bool answered = false;
    std::vector<HWND> buttons;
    int defaultIndex = 0;
};

// The first answer wins and later ones are dropped. An id of 0 means no button, so an Esc or close
// that maps to nothing leaves the box open.
void answer(Box* b, int id) {
    if (b->answered || id == 0) return;
    b->answer = id;
    b->answered = true;
}

void drawIcon(HDC dc, UINT type, int x, int y) {
    const UINT icon = type & MB_ICONMASK;
    if (!icon) return;
    // The blue "i" is the starting choice, so any icon value not tested below is drawn with it;
    // the question mark changes only the letter.
    COLORREF fill = RGB(0, 0, 255);
    const char* mark = "i";
    if (icon == MB_ICONERROR) {
        fill = RGB(255, 0, 0);
        mark = "X";
    } else if (icon == MB_ICONQUESTION) {
        mark = "?";
    } else if (icon == MB_ICONWARNING) {
        fill = RGB(255, 255, 0);
        mark = "!";
    }
    HBRUSH br = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ ob = SelectObject(dc, br), op = SelectObject(dc, pen);
    if (icon == MB_ICONWARNING) {
        // Apex first, then the two base corners. With x = y = 11 the points are (27,12), (42,41)
        // and (11,41), which keeps the outline inside the 32-pixel square.
        POINT tri[3] = {{x + kIcon / 2, y + 1}, {x + kIcon - 1, y + kIcon - 2}, {x, y + kIcon - 2}};
        Polygon(dc, tri, 3);
    } else {
        Ellipse(dc, x, y, x + kIcon, y + kIcon);
    }
    // The old brush and pen go back first, because a GDI object must not be deleted while it is
    // selected into a DC.
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(br);
    DeleteObject(pen);
    HGDIOBJ of = SelectObject(dc, guiFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, icon == MB_ICONWARNING ? RGB(0, 0, 0) : RGB(255, 255, 255));
    RECT r{x, y, x + kIcon, y + kIcon};
    DrawTextA(dc, mark, 1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, of);
}

LRESULT CALLBACK BoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Messages can arrive before WM_NCCREATE has stored the pointer, so the cases that use b test
    // it for null.
    Box* b = stateOf<Box>(h);
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
            // lpCreateParams is the address of the Box that show() passed to CreateWindowExA.
            if (cs) setState(h, reinterpret_cast<Box*>(cs->lpCreateParams));
            return DefWindowProcA(h, msg, wp, lp);
        }
        // The Box belongs to show(), so the window only drops its pointer here and frees nothing.
        case WM_NCDESTROY: setState<Box>(h, nullptr); return DefWindowProcA(h, msg, wp, lp);
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(h, &rc);
            fillRect(reinterpret_cast<HDC>(wp), rc, GetSysColor(COLOR_BTNFACE));
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            // Only the icon is painted here; the message text and the buttons are child windows
            // that draw themselves.
            if (b) drawIcon(dc, b->type, kMargin, kMargin);
            EndPaint(h, &ps);
            return 0;
        }
        // The caller supplies the DC in wParam, so there is no BeginPaint/EndPaint pair as in
        // WM_PAINT.
        case WM_PRINTCLIENT:
            if (b) drawIcon(reinterpret_cast<HDC>(wp), b->type, kMargin, kMargin);
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
            SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
            // The returned brush fills the control's background so that it matches the box. It is
            // a system brush and must not be deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_COMMAND:
            if (b && HIWORD(wp) == BN_CLICKED) {
                const int id = LOWORD(wp);
                // The sender is matched by handle, so a click notification counts only if it comes
                // from one of the box's own buttons.
                for (HWND btn : b->buttons)
                    if (btn == reinterpret_cast<HWND>(lp)) answer(b, id);
            }
            return 0;
        case WM_CLOSE:
            // Closing only records an answer. The window stays until show() has enabled the owner
            // again and destroys it.
            if (b) answer(b, EscapeAnswerOf(b->type));  // nothing for a box without Cancel or OK
            return 0;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of wParam internally, so they are masked off: 0xF063
            // still compares equal to SC_CLOSE, 0xF060.
            if ((wp & 0xFFF0) == SC_CLOSE) {
                SendMessageA(h, WM_CLOSE, 0, 0);
                return 0;
            }
            return DefWindowProcA(h, msg, wp, lp);
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// Returns -1 when the focus is on none of the buttons; the callers then fall back to defaultIndex.
int indexOfFocus(const Box* b) {
    HWND f = GetFocus();
    for (size_t i = 0; i < b->buttons.size(); ++i)
        if (b->buttons[i] == f) return static_cast<int>(i);
    return -1;
}

void focusButton(Box* b, int i) {
    if (b->buttons.empty()) return;
    const int n = static_cast<int>(b->buttons.size());
    // Wraps in both directions, since % keeps the sign of a negative number. With three buttons,
    // -1 gives (-1 + 3) % 3 = 2 and 3 gives 0.
    i = ((i % n) + n) % n;
    SetFocus(b->buttons[static_cast<size_t>(i)]);
    // The focused push button is the default one while it has the focus.
    for (int k = 0; k < n; ++k)
        SendMessageA(b->buttons[static_cast<size_t>(k)], BM_SETSTYLE, k == i ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// Keys of the box: Enter, Esc, Tab and arrows, the button letters.
bool boxKeys(HWND box, Box* b, const MSG& m) {
    // Keys go to the focused window, normally a button, so children of the box count too. Messages
    // for other windows are left alone.
    if (!m.hwnd || (m.hwnd != box && !IsChild(box, m.hwnd))) return false;
    const std::vector<ButtonDef> defs = buttonsOf(b->type);
    switch (m.message) {
        case WM_KEYDOWN:
            switch (m.wParam) {
                case VK_RETURN: {
                    const int f = indexOfFocus(b);
                    // Enter presses the focused button, not the initial default: in a Yes/No box
                    // with the focus moved to No, f is 1 and the answer is IDNO.
                    answer(b, defs[static_cast<size_t>(f >= 0 ? f : b->defaultIndex)].id);
                    return true;
                }
                case VK_ESCAPE: answer(b, EscapeAnswerOf(b->type)); return true;
                case VK_TAB: {
                    const int f = indexOfFocus(b);
                    // GetKeyState sets the high bit while the key is down, which makes the SHORT
                    // negative.
                    const bool back = GetKeyState(VK_SHIFT) < 0;
                    focusButton(b, (f < 0 ? b->defaultIndex : f) + (back ? -1 : 1));
                    return true;
                }
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN: {
                    const int f = indexOfFocus(b);
                    const bool back = m.wParam == VK_LEFT || m.wParam == VK_UP;
                    focusButton(b, (f < 0 ? b->defaultIndex : f) + (back ? -1 : 1));
                    return true;
                }
                default: return false;
            }
        case WM_CHAR:
        case WM_SYSCHAR: {
            // The cast to unsigned char keeps bytes of 0x80 and above from reaching tolower as
            // negative values, which would be undefined. Lowering the case lets "Y" and "y" both
            // match.
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(m.wParam & 0xFF)));
            for (const ButtonDef& d : defs)
                if (d.letter && d.letter == c) answer(b, d.id);
            // Characters are consumed whether or not a letter matched. WM_SYSCHAR shares this
            // path, so a letter works with or without Alt.
            return true;
        }
        default: return false;
    }
}

std::vector<HWND> threadTopLevels() {
    struct Acc {
        static BOOL CALLBACK Each(HWND h, LPARAM lp) {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        }
    };
    std::vector<HWND> out;
    // The vector's address travels through lParam to Each, which returns TRUE to keep the
    // enumeration going.
    EnumThreadWindows(GetCurrentThreadId(), &Acc::Each, reinterpret_cast<LPARAM>(&out));
    return out;
}

// Holds no fields; all state of a box is local to show(), so one instance can serve nested calls.
class WindowPresenter final : public IMessageBoxPresenter {
public:
    // Blocks until the box is answered, its window is gone or the loop ends with Quit. The steps
    // are: disable the other windows, measure the text, create the window and controls, run the
    // loop, enable, destroy.
    int show(const MessageBoxRequest& req) override {
        Box box;
        box.type = req.type;
        const std::vector<ButtonDef> defs = buttonsOf(req.type);
        // MB_DEFBUTTONn past the last button leaves the first one the default.
        const int wanted = static_cast<int>((req.type & MB_DEFMASK) >> 8);
        // MB_DEFBUTTON2 is 0x100 and gives index 1. MB_DEFBUTTON3 gives 2, which a Yes/No box does
        // not have, so index 0 is used.
        box.defaultIndex = wanted < static_cast<int>(defs.size()) ? wanted : 0;

        // A child window may be passed as owner; its root is taken so that the whole top-level
        // window is disabled. A stale handle counts as no owner.
        HWND owner = req.owner && IsWindow(req.owner) ? GetAncestor(req.owner, GA_ROOT) : nullptr;
        std::vector<HWND> disabled;
        std::vector<HWND> candidates;
        if (owner) candidates.push_back(owner);
        else if (req.type & MB_TASKMODAL) candidates = threadTopLevels();
        // Only windows that are enabled now are disabled and remembered. One already disabled, for
        // instance by an outer box, therefore stays disabled when this box ends.
        for (HWND w : candidates)
            if (IsWindowEnabled(w)) {
                EnableWindow(w, FALSE);
                disabled.push_back(w);
            }

        // Layout in client coordinates.
        HDC dc = GetDC(nullptr);
        // Measuring must use the same font the static control gets below, or the computed size
        // would not fit the text.
        HGDIOBJ oldFont = SelectObject(dc, guiFont());
        RECT work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        // Three eighths of the work area, at least 160: a width of 1920 allows 720 pixels of text.
        const int maxText = std::max(160, static_cast<int>(work.right - work.left) * 3 / 8);
        // The widest line decides the width; lines wider than the limit wrap.
        RECT tr{0, 0, 0, 0};
        DrawTextA(dc, req.text.c_str(), static_cast<int>(req.text.size()), &tr, DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
        if (tr.right - tr.left > maxText) {
            // With DT_WORDBREAK the rectangle's width is the wrapping limit, so it is set
            // beforehand and DrawTextA works out the height.
            tr = RECT{0, 0, maxText, 0};
            DrawTextA(dc, req.text.c_str(), static_cast<int>(req.text.size()), &tr,
                      DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
        }
        SelectObject(dc, oldFont);
        ReleaseDC(nullptr, dc);
        const bool icon = (req.type & MB_ICONMASK) != 0;
        const int textX = kMargin + (icon ? kIcon + 12 : 0);
        const int textW = std::max(1, static_cast<int>(tr.right - tr.left)), textH = std::max(1, static_cast<int>(tr.bottom - tr.top));
        // Text shorter than the icon is centred beside it: a height of 12 gives 11 + (32 - 12) / 2
        // = 21.
        const int textY = icon && textH < kIcon ? kMargin + (kIcon - textH) / 2 : kMargin;
        const int contentBottom = std::max(textY + textH, icon ? kMargin + kIcon : 0);
        const int nb = static_cast<int>(defs.size());
        const int buttonsW = nb * kButtonW + (nb - 1) * kButtonGap;
        // The button row sets a minimum width: three buttons take 3 * 75 + 2 * 6 = 237, so the
        // client area is at least 259 wide.
        const int clientW = std::max(textX + textW + kMargin, buttonsW + 2 * kMargin);
        const int buttonsY = contentBottom + 12;
        const int clientH = buttonsY + kButtonH + kMargin;
        const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
        const DWORD ex = WS_EX_DLGMODALFRAME | ((req.type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0);
        RECT wr{0, 0, clientW, clientH};
        // Turns the client size into the outer size, adding caption and frame, because
        // CreateWindowExA takes the outer one.
        AdjustWindowRectEx(&wr, style, FALSE, ex);
        const int W = wr.right - wr.left, H = wr.bottom - wr.top;
        // The work area need not start at 0,0, for example with a taskbar on the left, so its
        // origin is added.
        const int x = work.left + ((work.right - work.left) - W) / 2, y = work.top + ((work.bottom - work.top) - H) / 2;

        HWND h = CreateWindowExA(ex, "#32770", req.caption.c_str(), style, x, y, W, H, owner, nullptr, nullptr, &box);
        if (!h) {
            // Without a box no loop will run, so the disabled windows are released here before
            // returning.
            for (HWND w : disabled) EnableWindow(w, TRUE);
            return DefaultButtonOf(req.type);
        }
        HWND text = CreateWindowExA(0, "STATIC", req.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, textX, textY,
                                    textW, textH, h, reinterpret_cast<HMENU>(static_cast<intptr_t>(kTextId)), nullptr, nullptr);
        SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
        int bx = (clientW - buttonsW) / 2;
        for (int i = 0; i < nb; ++i) {
            const DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == box.defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            HWND btn = CreateWindowExA(0, "BUTTON", defs[static_cast<size_t>(i)].text, bs, bx, buttonsY, kButtonW, kButtonH, h,
                                       reinterpret_cast<HMENU>(static_cast<intptr_t>(defs[static_cast<size_t>(i)].id)), nullptr, nullptr);
            SendMessageA(btn, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
            // Pushed in the order of defs, which the shared index relies on.
            box.buttons.push_back(btn);
            bx += kButtonW + kButtonGap;
        }
        ShowWindow(h, SW_SHOW);
        SetActiveWindow(h);
        if (!box.buttons.empty()) SetFocus(box.buttons[static_cast<size_t>(box.defaultIndex)]);
        UpdateWindow(h);

        // The callbacks capture locals by reference, which is valid because show() does not return
        // before the loop does. The IsWindow test ends the loop if something else destroys the
        // window; the answer is then 0 unless one was already recorded.
        const plat::ModalEnd end = plat::RunModalLoop(
            [&] { return box.answered || !IsWindow(h); }, [&](MSG& m) { return boxKeys(h, &box, m); },
            [&] {
                if (owner && IsWindow(owner)) SendMessageA(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(h));
            });
        // Quit overrides even a recorded answer.
        const int result = end == plat::ModalEnd::Quit ? 0 : box.answer;
        // Enabling comes before DestroyWindow: if the owner were still disabled then, Windows
        // would activate some other window.
        for (HWND w : disabled)
            if (IsWindow(w)) EnableWindow(w, TRUE);
        // The owner takes the activation back before the box goes.
        if (owner && IsWindow(owner)) SetActiveWindow(owner);
        else if (!disabled.empty() && IsWindow(disabled.front())) SetActiveWindow(disabled.front());
        if (IsWindow(h)) DestroyWindow(h);
        return result;
    }
};

}  // namespace

// Must run before the first show(), which creates its window from the class registered here.
void installMessageBox() {
    registerControlClass("#32770", BoxProc, CS_SAVEBITS | CS_DBLCLKS, IDC_ARROW, nullptr);
    // Created once and never deleted, so the installed pointer stays valid; a second call installs
    // the same object again.
    static auto* presenter = new WindowPresenter;
    plat::setDefaultMessageBoxPresenter(presenter);
}

}  // namespace plat::ctl
