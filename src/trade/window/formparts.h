// Small makers the trade window's forms share: a control placed under its name, a label, and an
// order button that tells the second press of a double click from a click of its own.
#pragma once

#include "controls/makechild.h"
#include "controls/xpbutton.h"
#include "vcl/stdctrls.h"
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
