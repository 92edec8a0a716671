// A small program showing the windowing layer at work (not part of the product): two
// overlapping top-level windows, each with two buttons drawn by hand. "加一" counts its
// clicks, "关闭" closes its window; typed text shows in the window that has the focus.
//
//   plat_demo [--headless] [--screenshot out.png] [--click X,Y]... [--quit-after MS]
//             [--size WxH]
//
// Without --headless the display comes from PLAT_DISPLAY or platform.ini (SDL2 when built;
// it runs under xvfb-run or SDL_VIDEODRIVER=offscreen too). --headless runs until nothing is
// left to do, then leaves. --click injects a left click at a virtual-screen point first.
// --screenshot writes the virtual screen as a PNG before leaving.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/backend.h"
#include "plat/gdi_surface.h"
#include "user/wm_internal.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;

namespace {

const char kClass[] = "PlatDemoWindow";
int g_open = 0;

struct Button {
    RECT rc;
    const char* label;
};

struct DemoWindow {
    COLORREF body = 0;
    int clicks = 0;
    int pressed = -1;   // button held down (captured), -1 none
    bool inside = false;
    int hot = -1;       // button under the cursor
    bool tracking = false;
    std::string typed;
    Button buttons[2] = {{{16, 16, 112, 44}, "加一"}, {{128, 16, 224, 44}, "关闭"}};
};

DemoWindow* stateOf(HWND h) { return reinterpret_cast<DemoWindow*>(GetWindowLongPtrA(h, GWLP_USERDATA)); }

int buttonAt(const DemoWindow& d, int x, int y) {
    for (int i = 0; i < 2; ++i)
        if (PtInRect(&d.buttons[i].rc, POINT{x, y})) return i;
    return -1;
}

void paintButton(HDC dc, const DemoWindow& d, int i) {
    RECT rc = d.buttons[i].rc;
    bool down = d.pressed == i && d.inside;
    HBRUSH face = CreateSolidBrush(d.hot == i && !down ? RGB(0xE8, 0xF0, 0xFF) : GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &rc, face);
    DeleteObject(face);
    RECT edge = rc;
    DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    RECT text = rc;
    if (down) OffsetRect(&text, 1, 1);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextA(dc, d.buttons[i].label, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void paint(HWND h, HDC dc, DemoWindow& d) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH body = CreateSolidBrush(d.body);
    FillRect(dc, &rc, body);
    DeleteObject(body);
    for (int i = 0; i < 2; ++i) paintButton(dc, d, i);
    char line[64];
    std::snprintf(line, sizeof line, "点击次数: %d", d.clicks);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutA(dc, 16, 60, line, static_cast<int>(std::strlen(line)));
    std::string typed = "输入: " + d.typed;
    TextOutA(dc, 16, 84, typed.c_str(), static_cast<int>(typed.size()));
}

void invalidateButton(HWND h, const DemoWindow& d, int i) {
    if (i >= 0) InvalidateRect(h, &d.buttons[i].rc, FALSE);
}

void press(HWND h, DemoWindow& d, int i) {
    if (i == 0) {
        ++d.clicks;
        InvalidateRect(h, nullptr, FALSE);
    } else {
        DestroyWindow(h);
    }
}

LRESULT CALLBACK DemoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    DemoWindow* d = stateOf(h);
    switch (m) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
            SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            ++g_open;
            break;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (d) paint(h, dc, *d);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (!d) break;
            int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
            if (!d->tracking) {
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, h, 0};
                d->tracking = TrackMouseEvent(&tme) != FALSE;
            }
            int hot = buttonAt(*d, x, y);
            if (hot != d->hot) {
                invalidateButton(h, *d, d->hot);
                d->hot = hot;
                invalidateButton(h, *d, hot);
            }
            if (d->pressed >= 0) {
                bool inside = hot == d->pressed;
                if (inside != d->inside) {
                    d->inside = inside;
                    invalidateButton(h, *d, d->pressed);
                }
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            if (d) {
                d->tracking = false;
                invalidateButton(h, *d, d->hot);
                d->hot = -1;
            }
            return 0;
        case WM_LBUTTONDOWN:
            if (d) {
                int i = buttonAt(*d, GET_X_LPARAM(l), GET_Y_LPARAM(l));
                if (i >= 0) {
                    d->pressed = i;
                    d->inside = true;
                    SetCapture(h);
                    invalidateButton(h, *d, i);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (d && d->pressed >= 0) {
                int i = d->pressed;
                bool inside = buttonAt(*d, GET_X_LPARAM(l), GET_Y_LPARAM(l)) == i;
                d->pressed = -1;
                d->inside = false;
                ReleaseCapture();
                invalidateButton(h, *d, i);
                if (inside) press(h, *d, i);
            }
            return 0;
        case WM_CHAR:
            if (d) {
                if (w == 8) {
                    // Backspace takes a whole character, GBK pairs included.
                    size_t n = d->typed.size(), cut = 0;
                    for (size_t i = 0; i < n;) {
                        cut = i;
                        i += (static_cast<unsigned char>(d->typed[i]) >= 0x81 && i + 1 < n) ? 2 : 1;
                    }
                    d->typed.resize(n ? cut : 0);
                } else if (w >= 0x20 && d->typed.size() < 40) {
                    d->typed.push_back(static_cast<char>(w));
                }
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        case WM_KEYDOWN:
            if (w == VK_ESCAPE) {
                DestroyWindow(h);
                return 0;
            }
            break;
        case WM_CLOSE:
            // The host window was closed, or the system menu asked: the demo ends.
            PostQuitMessage(0);
            return 0;
        case WM_DESTROY:
            if (--g_open == 0) PostQuitMessage(0);
            return 0;
        default: break;
    }
    return DefWindowProcA(h, m, w, l);
}

void CALLBACK QuitTimer(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }

bool parsePair(const char* s, char sep, int* a, int* b) {
    char* end = nullptr;
    long x = std::strtol(s, &end, 10);
    if (!end || *end != sep) return false;
    long y = std::strtol(end + 1, &end, 10);
    if (!end || *end) return false;
    *a = static_cast<int>(x);
    *b = static_cast<int>(y);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: plat_demo [--headless] [--screenshot out.png] [--click X,Y]... [--quit-after MS] "
                 "[--size WxH]\n");
    return 2;
}

// The screen as the display shows it (read back from the display), else the composed
// virtual screen.
bool saveScreen(const std::string& path) {
    plat::wm::composeNow();
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (plat::backend().readFrame(&px, &w, &h) && w > 0 && h > 0) {
        plat::gdi::Surface s(w, h, 32, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s.put(x, y, px[static_cast<size_t>(y) * w + x]);
        return plat::gdi::SaveSurface(s, path, plat::gdi::ImageFormat::Png);
    }
    return plat::gdi::SaveSurface(plat::wm::screenSurface(), path, plat::gdi::ImageFormat::Png);
}

void pumpPending() {
    MSG msg;
    for (int i = 0; i < 100000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    std::string shot;
    std::vector<POINT> clicks;
    int quitAfter = 0, width = 0, height = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--headless") {
            headless = true;
        } else if (a == "--screenshot" && more) {
            shot = argv[++i];
        } else if (a == "--click" && more) {
            POINT p;
            if (!parsePair(argv[++i], ',', &p.x, &p.y)) return usage();
            clicks.push_back(p);
        } else if (a == "--quit-after" && more) {
            quitAfter = std::atoi(argv[++i]);
        } else if (a == "--size" && more) {
            if (!parsePair(argv[++i], 'x', &width, &height) || width < 320 || height < 240) return usage();
        } else {
            return usage();
        }
    }
    const char* shown = headless ? "headless" : plat::installDisplayBackend();
    std::fprintf(stderr, "plat_demo: display %s\n", shown);
    if (width) plat::wm::setScreenSize(width, height);

    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DemoProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kClass;
    if (!RegisterClassA(&wc)) {
        std::fprintf(stderr, "plat_demo: RegisterClassA failed (%u)\n", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    static DemoWindow first, second;
    first.body = RGB(0xFF, 0xF4, 0xD0);
    second.body = RGB(0xD8, 0xF0, 0xD8);
    HWND a = CreateWindowExA(0, kClass, "演示窗口一", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 360, 240, nullptr,
                             nullptr, nullptr, &first);
    HWND b = CreateWindowExA(0, kClass, "演示窗口二", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 240, 180, 360, 240,
                             nullptr, nullptr, nullptr, &second);
    if (!a || !b) {
        std::fprintf(stderr, "plat_demo: CreateWindowExA failed (%u)\n", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    pumpPending();
    for (const POINT& p : clicks) {
        SetCursorPos(p.x, p.y);
        mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
        pumpPending();
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        pumpPending();
    }

    int code = 0;
    if (!headless) {
        if (quitAfter > 0) SetTimer(nullptr, 0, static_cast<UINT>(quitAfter), QuitTimer);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        code = static_cast<int>(msg.wParam);
    } else {
        pumpPending();
    }
    if (!shot.empty()) {
        if (!saveScreen(shot)) {
            std::fprintf(stderr, "plat_demo: cannot write %s\n", shot.c_str());
            code = 1;
        } else {
            std::fprintf(stderr, "plat_demo: wrote %s\n", shot.c_str());
        }
    }
    for (HWND h : {a, b})
        if (IsWindow(h)) DestroyWindow(h);
    plat::shutdownDisplayBackend();
    return code;
}
