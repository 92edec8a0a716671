/*
 * Paints a tab row and page border entirely by hand, from fixed colours and from shades derived
 * from the parent's colour. PaintXPTabs works from back to front: row background, page frame with
 * its two edge lines, inactive tabs, then the selected tab over its neighbours. The page control
 * calls it on WM_PAINT and keeps that message and the background erase from the base, so nothing
 * else draws the tabs.
 */
#include "controls/xppagecontrol.h"

#include <string>
#include <utility>

#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

// Each channel lands k/n of the way up from the lower of the two values to the higher. With c's
// channel at 236, a target of 145 and 2/3, that is 145 + 2 * 91 / 3 = 205.
COLORREF XPTabBlend(COLORREF c, int tr, int tg, int tb, int k, int n) {
    auto ch = [&](int v, int t) { return v <= t ? v + k * (t - v) / n : t + k * (v - t) / n; };
    return RGB(ch(GetRValue(c), tr), ch(GetGValue(c), tg), ch(GetBValue(c), tb));
}

XPTabColors XPTabColorsOf(COLORREF p) {
    // The order must match the fields of XPTabColors: P, the two page edge lines E1 and E2, the
    // corner shades N1 and N2 of a normal tab, then H1 and H2 of a hot or selected one.
    return XPTabColors{p,
                       XPTabBlend(p, 145, 155, 156, 17, 20),
                       XPTabBlend(p, 145, 155, 156, 2, 3),
                       XPTabBlend(p, 145, 167, 180, 1, 3),
                       XPTabBlend(p, 145, 167, 180, 2, 3),
                       XPTabBlend(p, 230, 139, 44, 1, 3),
                       XPTabBlend(p, 230, 139, 44, 2, 3)};
}

namespace {

// Drawing with inclusive ends: every named pixel of a line is set.
class TabPainter {
public:
    explicit TabPainter(HDC dc) : dc_(dc) {}
    // Right and bottom are exclusive here, unlike the line methods below, which add 1 to reach
    // their last pixel. An empty area draws nothing.
    void fill(int l, int t, int r, int b, COLORREF c) {
        if (r <= l || b <= t) return;
        RECT rc{l, t, r, b};
        HBRUSH br = CreateSolidBrush(c);
        FillRect(dc_, &rc, br);
        DeleteObject(br);
    }
    void hline(int y, int x0, int x1, COLORREF c) {
        // Ends may come in either order; the tab code passes some vertical lines from bottom to
        // top.
        if (x0 > x1) std::swap(x0, x1);
        fill(x0, y, x1 + 1, y + 1, c);
    }
    void vline(int x, int y0, int y1, COLORREF c) {
        if (y0 > y1) std::swap(y0, y1);
        fill(x, y0, x + 1, y1 + 1, c);
    }
    void px(int x, int y, COLORREF c) { SetPixelV(dc_, x, y, c); }

private:
    HDC dc_;
};

}  // namespace

void PaintXPTabs(vcl::TCustomTabControl* c, HDC dc, bool tabControl) {
    const int W = c->Width(), H = c->Height();
    const COLORREF parent = vcl::ColorToRGB(c->Parent() ? c->Parent()->Color() : vcl::clBtnFace);
    const XPTabColors k = XPTabColorsOf(parent);
    TabPainter p(dc);
    const int n = c->Tabs()->Count();
    // Must come before TabRect(0) below, which needs a first tab.
    if (n == 0) {
        p.fill(0, 0, W, H, k.P);
        return;
    }
    // The bottom of the first tab is taken as the top of the page for the whole control.
    const int t = c->TabRect(0).Bottom;
    p.fill(0, 0, W, t, k.P);
    {
        // Leaves two columns and two rows for the edge lines. With W = 200 the frame's right side
        // is column 197, E2 goes to 198, E1 to 199, and the white fill covers columns 1 to 196.
        RECT fr{0, t, W - 2, H - 2};
        HBRUSH br = CreateSolidBrush(0x9C9B91);
        FrameRect(dc, &fr, br);
        DeleteObject(br);
    }
    p.vline(W - 1, t, H - 1, k.E1);
    p.hline(H - 1, 0, W - 1, k.E1);
    p.vline(W - 2, t, H - 2, k.E2);
    p.hline(H - 2, 0, W - 2, k.E2);
    p.fill(1, t + 1, W - 3, H - 3, 0xFFFFFF);

    const bool enabled = c->Enabled();
    const COLORREF fontColor = vcl::ColorToRGB(c->Font()->Color());
    HGDIOBJ oldFont = SelectObject(dc, c->Font()->Handle());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, enabled ? fontColor : 0x92A1A1);

    POINT cursor{};
    GetCursorPos(&cursor);
    // Tab rectangles are in client coordinates, so the screen position has to be converted before
    // the hot test.
    if (c->HandleAllocated()) ScreenToClient(c->Handle(), &cursor);
    const int selected = c->TabIndex();
    // The tab control centres the text in r and uses color. The page control writes at x, y in the
    // text colour selected above, so the color argument has no effect there.
    auto caption = [&](int i, RECT r, int x, int y, COLORREF color) {
        const std::string s = c->Tabs()->Strings(i).c_str();
        if (tabControl) {
            SetTextColor(dc, color);
            DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        } else {
            TextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size()));
        }
    };

    for (int i = 0; i < n; ++i) {
        // The selected tab waits until after the loop because it reaches two pixels left and one
        // up, over its neighbours.
        if (i == selected) continue;
        const vcl::TRect tr = c->TabRect(i);
        const int l = tr.Left, tp = tr.Top, r = tr.Right, b = tr.Bottom;
        p.fill(l + 1, tp + 2, r - 2, b, tabControl ? 0xEBEBEB : 0xFFFFFF);
        const bool hot = cursor.x >= l && cursor.x < r && cursor.y >= tp && cursor.y < b;
        p.vline(l, b - 1, tp + 1, 0xB4A791);
        p.hline(tp + 1, l, r - 2, hot ? 0x2C8BE6 : 0xB4A791);
        p.vline(r - 2, tp + 1, b - 1, 0xB4A791);
        if (hot) {
            p.hline(tp + 3, l + 2, r - 4, 0x3CC7FF);
            p.hline(tp + 2, l + 3, r - 5, 0x3CC7FF);
        }
        const COLORREF c2 = hot ? k.H2 : k.N2, c1 = hot ? k.H1 : k.N1, c0 = hot ? 0x38B9F9 : 0xECE9E3;
        // Rounds the top corners: the outermost pixel takes the parent's colour, then three
        // diagonals step inwards through c2, c1 and c0. With l = 10 and tp = 0 the left corner is
        // (10,1), c2 goes to (11,1) and (10,2), and c0 to (12,2) and (11,3).
        p.px(l, tp + 1, k.P);
        p.px(r - 2, tp + 1, k.P);
        for (auto [x, y] : {std::pair{l + 1, tp + 1}, {l, tp + 2}, {r - 3, tp + 1}, {r - 2, tp + 2}}) p.px(x, y, c2);
        for (auto [x, y] : {std::pair{l + 2, tp + 1}, {l + 1, tp + 2}, {l, tp + 3}, {r - 4, tp + 1}, {r - 3, tp + 2},
                            {r - 2, tp + 3}})
            p.px(x, y, c1);
        for (auto [x, y] : {std::pair{l + 2, tp + 2}, {l + 1, tp + 3}, {r - 4, tp + 2}, {r - 3, tp + 3}}) p.px(x, y, c0);
        caption(i, RECT{l, tp, r, b}, l + 5, tp + 4, enabled ? 0x656565 : 0x92A1A1);
    }

    // The index can be -1 when no tab is selected; then just the inactive tabs are shown.
    if (selected >= 0 && selected < n) {
        const vcl::TRect tr = c->TabRect(selected);
        const int L = tr.Left - 2, T = tr.Top - 1, R = tr.Right, B = tr.Bottom;
        // The fill includes row B, where the page frame's top line runs when B equals t. Painting
        // it white joins the selected tab to the page.
        p.fill(L + 1, T + 3, R, B + 1, 0xFFFFFF);
        p.vline(L, B - 1, T + 3, 0x9C9B91);
        p.vline(R, T + 3, B - 1, 0x9C9B91);
        p.hline(T + 2, L + 2, R - 2, 0x3CC7FF);
        p.hline(T + 1, L + 3, R - 3, 0x3CC7FF);
        p.hline(T, L + 3, R - 3, 0x2C8BE6);
        p.px(L, T, k.P);
        p.px(R, T, k.P);
        for (auto [x, y] : {std::pair{L + 1, T}, {L, T + 1}, {R - 1, T}, {R, T + 1}}) p.px(x, y, k.H2);
        for (auto [x, y] : {std::pair{L + 2, T}, {L + 1, T + 1}, {L, T + 2}, {R - 2, T}, {R - 1, T + 1}, {R, T + 2}})
            p.px(x, y, k.H1);
        for (auto [x, y] : {std::pair{L + 2, T + 1}, {L + 1, T + 2}, {R - 2, T + 1}, {R - 1, T + 2}}) p.px(x, y, 0x38B9F9);
        caption(selected, RECT{L, T, R, B}, L + 5, T + 3, enabled ? fontColor : 0x92A1A1);
    }

    // The DC belongs to the caller, so its text colour, background mode and font are put back.
    SetTextColor(dc, oldText);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

TXPPageControl::TXPPageControl(vcl::TComponent* AOwner) : vcl::TPageControl(AOwner) {
    SetColor(static_cast<vcl::TColor>(0xFFFFFF));
}

void TXPPageControl::OnPaint(HDC dc) { PaintXPTabs(this, dc, false); }

void TXPPageControl::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(Handle(), &ps);
            OnPaint(dc);
            EndPaint(Handle(), &ps);
            m.Result = 0;
            return;
        }
        // Reports the background as erased. PaintXPTabs covers the whole area itself, and a
        // separate erase would flicker.
        case WM_ERASEBKGND: m.Result = 1; return;
        default: vcl::TPageControl::WndProc(m);
    }
}

}  // namespace zqctl
