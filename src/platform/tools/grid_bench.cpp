// Times a 40 x 60 draw grid whose OnDrawCell writes text in every cell, repainted 100 times.
// Run by hand; prints the milliseconds per repaint.
#include <cstdio>
#include <ctime>
#include <string>

#include "vcl/forms.h"
#include "vcl/grids.h"

using namespace vcl;

namespace {

// The monotonic clock is not moved by changes to the system time. 2 s and 500,000,000 ns give
// 2500.
double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Handles what is queued and returns once the queue is empty, without waiting for more.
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
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 1280, 860);
    auto* grid = new TDrawGrid(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->SetColCount(40);
    grid->SetRowCount(60);
    grid->SetDefaultColWidth(30);
    grid->SetDefaultRowHeight(13);
    grid->DefaultDrawing = false;
    grid->OnDrawCell = [grid](TObject*, int c, int r, TRect rc, TGridDrawState) {
        // Column 12, row 34 draws "1234", so the texts differ in length and content.
        grid->Canvas()->TextRect(rc, rc.Left + 1, rc.Top, std::to_string(c * 100 + r));
    };
    form->Show();
    // The messages from showing the form are handled before timing starts.
    pumpAll();
    const int kRuns = 100;
    const double t0 = nowMs();
    // Repaint draws before it returns, so the loop needs no message pump.
    for (int i = 0; i < kRuns; ++i) grid->Repaint();
    const double t1 = nowMs();
    std::printf("draw grid 40 x 60: %.2f ms per repaint (%d repaints)\n", (t1 - t0) / kRuns, kRuns);
    form->Free();
    return 0;
}
