// Small makers the trade window's forms share: a control placed under its name, a label, and an
// order button that tells the second press of a double click from a click of its own.
#pragma once

#include "controls/makechild.h"
#include <string>

#include "controls/xpbutton.h"
#include "controls/xppushradiobutton.h"
#include "vcl/stdctrls.h"
#include "win/gdi.h"
#include "win/user.h"

namespace tradeform {

template <class C>
C* Make(vcl::TWinControl* parent, const char* name, int x, int y, int w, int h) {
    C* c = zqctl::MakeChild<C>(parent, x, y, w, h);
    c->Name = name;
    return c;
}

inline vcl::TLabel* Label(vcl::TWinControl* parent, const char* name, const char* text, int x, int y) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->Name = name;
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(text);
    return l;
}

// A group strip button's caption drawn upright: bold 12-pixel 宋体 on the face, dark grey when
// checked and light grey when not, the first character centred and the second 14 pixels below.
inline void DrawUprightCaption(zqctl::TXPPushRadioButton* b, win::HDC dc, const win::RECT* r) {
    if (!dc || !r) return;
    const std::string caption = b->Caption();
    win::HFONT font = win::CreateFontA(-12, 0, 0, 0, win::FW_BOLD, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
    win::HGDIOBJ old = win::SelectObject(dc, font);
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, b->Checked() ? win::RGB(64, 64, 64) : win::RGB(160, 160, 160));
    const int width = r->right - r->left, height = r->bottom - r->top;
    const int x = r->left + (width - 12) / 2, y = (height - 26) / 2 + 5;
    if (caption.size() >= 2) win::TextOutA(dc, x, y, caption.c_str(), 2);
    if (caption.size() >= 4) win::TextOutA(dc, x, y + 14, caption.c_str() + 2, 2);
    win::SelectObject(dc, old);
    win::DeleteObject(font);
}

// A double click's second press of an order button is not a second order.
class OncePressButton : public zqctl::TXPButton {
public:
    explicit OncePressButton(vcl::TComponent* owner) : zqctl::TXPButton(owner) {}
    bool TakeDoublePress() {
        const bool d = doublePress_;
        doublePress_ = false;
        return d;
    }
    void WndProc(vcl::TMessage& m) override {
        if (m.Msg == win::WM_LBUTTONDBLCLK) doublePress_ = true;
        else if (m.Msg == win::WM_LBUTTONDOWN) doublePress_ = false;
        zqctl::TXPButton::WndProc(m);
    }

private:
    bool doublePress_ = false;
};

}  // namespace tradeform
