/*
 * Replaces the window procedure of an edit so that a grey prompt is painted while the edit holds
 * no text. Each exported procedure hands its own saved predecessor to PlaceholderProc, which
 * paints the prompt and passes other messages on. When a message may have emptied the edit or
 * moved the focus, the prompt is redrawn at once through a WM_ERASEBKGND sent to the same window.
 */
#include "trade/window/contractbox.h"

#include "win/winapi.h"

namespace tradewindow {

namespace {

win::WNDPROC g_prev1001 = nullptr;
win::WNDPROC g_prev1 = nullptr;

constexpr char kPlaceholder[] = " 请选择合约";

bool TextEmpty(win::HWND hwnd) {
    // Only the first byte is tested, so a text cut to this small buffer is enough.
    char t[4] = {};
    win::GetWindowTextA(hwnd, t, sizeof t);
    return t[0] == 0;
}

void DrawPlaceholder(win::HWND hwnd, win::HDC dc) {
    win::HGDIOBJ font = reinterpret_cast<win::HGDIOBJ>(win::SendMessageA(hwnd, win::WM_GETFONT, 0, 0));
    win::HGDIOBJ old = font ? win::SelectObject(dc, font) : nullptr;
    win::SetTextColor(dc, win::RGB(128, 128, 128));
    win::TextOutA(dc, 0, 0, kPlaceholder, sizeof kPlaceholder - 1);
    if (old) win::SelectObject(dc, old);
}

void ShowPlaceholderNow(win::HWND hwnd) {
    win::HDC dc = win::GetDC(hwnd);
    if (!dc) return;
    // Comes back through the installed procedure, which draws into this DC while the text is empty
    // and otherwise leaves the erasing to the previous procedure.
    win::SendMessageA(hwnd, win::WM_ERASEBKGND, reinterpret_cast<win::WPARAM>(dc), 0);
    win::ReleaseDC(hwnd, dc);
}

win::LRESULT PlaceholderProc(win::WNDPROC prev, win::HWND hwnd, win::UINT msg, win::WPARAM wParam,
                             win::LPARAM lParam) {
    if (msg == win::WM_PAINT && TextEmpty(hwnd)) {
        // BeginPaint clears the update region; without it Windows would keep sending WM_PAINT.
        win::PAINTSTRUCT ps{};
        win::HDC dc = win::BeginPaint(hwnd, &ps);
        if (dc) DrawPlaceholder(hwnd, dc);
        win::EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == win::WM_ERASEBKGND && TextEmpty(hwnd)) {
        DrawPlaceholder(hwnd, reinterpret_cast<win::HDC>(wParam));
        return 1;
    }
    if (msg == win::WM_KEYUP && (wParam == 0x2E || wParam == 0x08) && TextEmpty(hwnd)) ShowPlaceholderNow(hwnd);
    const win::LRESULT r = prev ? win::CallWindowProcA(prev, hwnd, msg, wParam, lParam)
                                : win::DefWindowProcA(hwnd, msg, wParam, lParam);
    // Checked after the previous procedure has run, because the edit does its own focus drawing
    // and text change there and would paint over an earlier prompt.
    if ((msg == win::WM_SETFOCUS || msg == win::WM_KILLFOCUS) && TextEmpty(hwnd)) ShowPlaceholderNow(hwnd);
    if ((msg == win::WM_SETTEXT || msg == win::EM_REPLACESEL) &&
        (!lParam || !reinterpret_cast<const char*>(lParam)[0]))
        ShowPlaceholderNow(hwnd);
    return r;
}

bool Install(win::HWND edit, win::WNDPROC proc, win::WNDPROC& prev) {
    if (!edit) return false;
    const win::LONG_PTR old = win::SetWindowLongPtrA(edit, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(proc));
    if (!old) return false;
    prev = reinterpret_cast<win::WNDPROC>(old);
    return true;
}

}  // namespace

win::LRESULT ContractEditProc1001(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    return PlaceholderProc(g_prev1001, hwnd, msg, wParam, lParam);
}

win::LRESULT ContractEditProc1(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    return PlaceholderProc(g_prev1, hwnd, msg, wParam, lParam);
}

bool InstallContractEditProc1001(win::HWND edit) { return Install(edit, &ContractEditProc1001, g_prev1001); }
bool InstallContractEditProc1(win::HWND edit) { return Install(edit, &ContractEditProc1, g_prev1); }

}  // namespace tradewindow
