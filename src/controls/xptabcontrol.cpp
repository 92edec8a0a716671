/*
 * Leaves its painting to PaintXPTabs and notes which tab a left press hits before the inherited
 * handler sees the message.
 */
#include "controls/xptabcontrol.h"

#include "controls/xppagecontrol.h"

using namespace win;

namespace zqctl {

TXPTabControl::TXPTabControl(vcl::TComponent* AOwner) : vcl::TTabControl(AOwner) { SetColor(vcl::clWhite); }

void TXPTabControl::OnPaint(HDC dc) { PaintXPTabs(this, dc, true); }

void TXPTabControl::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(Handle(), &ps);
            OnPaint(dc);
            EndPaint(Handle(), &ps);
            m.Result = 0;
            return;
        }
        case WM_ERASEBKGND: m.Result = 1; return;
        case WM_LBUTTONDOWN: {
            const int x = static_cast<int16_t>(m.LParamLo()), y = static_cast<int16_t>(m.LParamHi());
            for (int i = 0; i < Tabs()->Count(); ++i) {
                const vcl::TRect r = TabRect(i);
                if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) {
                    // Stored one higher than the index, so the initial 0 reads as -1 through
                    // TabClicking. A press beside the tabs finds no match and keeps the earlier
                    // value.
                    clicked_ = i + 1;
                    break;
                }
            }
            break;
        }
        default: break;
    }
    vcl::TTabControl::WndProc(m);
}

}  // namespace zqctl
