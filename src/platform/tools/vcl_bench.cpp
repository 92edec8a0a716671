// Times a large form: 20 aligned panels holding 300 buttons, edits and labels, created, laid
// out (window handles included) and painted. Run by hand; prints the times in milliseconds.
#include <cstdio>
#include <ctime>

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

using namespace vcl;

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void pumpAll() {
    win::MSG m{};
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) {
        if (m.message == win::WM_QUIT) break;
        win::TranslateMessage(&m);
        win::DispatchMessageA(&m);
    }
}

}  // namespace

int main() {
    const double t0 = nowMs();
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 1280, 860);
    form->SetCaption("bench");
    const TAlign aligns[] = {alTop, alLeft, alBottom, alRight};
    int made = 0;
    for (int p = 0; p < 20; ++p) {
        auto* panel = new TPanel(form);
        panel->SetBounds(0, 0, 150, 40);
        panel->SetParent(form);
        panel->SetAlign(p == 19 ? alClient : aligns[p % 4]);
        for (int i = 0; i < 15; ++i, ++made) {
            TControl* c = nullptr;
            switch (i % 3) {
                case 0: c = new TButton(form); c->SetCaption("按钮"); break;
                case 1: c = new TEdit(form); c->SetText("12345"); break;
                default: c = new TLabel(form); c->SetCaption("标签"); break;
            }
            c->SetBounds(2 + (i % 5) * 28, 2 + (i / 5) * 12, 26, 11);
            c->SetParent(panel);
        }
    }
    const double t1 = nowMs();
    form->Show();
    const double t2 = nowMs();
    pumpAll();
    win::UpdateWindow(form->Handle());
    pumpAll();
    const double t3 = nowMs();
    std::printf("controls %d: create %.1f ms, handles and layout %.1f ms, paint %.1f ms, total %.1f ms\n", made,
                t1 - t0, t2 - t1, t3 - t2, t3 - t0);
    form->Free();
    return 0;
}
