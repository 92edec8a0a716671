// TPrinter over the printer DC.
#include "vcl/printers.h"

#include "vcl/sysutils.h"
#include "win/print.h"

namespace vcl {

using namespace win;

// The canvas starts without a DC. makeDC creates the DC on first need, so constructing the object
// asks nothing of a printer.
TPrinter::TPrinter() : canvas_(new TCanvas) {}

// A job still open is aborted first, because AbortDoc needs the DC that freeDC then deletes.
TPrinter::~TPrinter() {
    if (printing_) Abort();
    freeDC();
}

void TPrinter::makeDC() {
    if (dc_) return;
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
    dm.dmOrientation = orientation_ == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dm.dmPaperSize = DMPAPER_A4;
    dc_ = CreateDCA("PDF", "PDF 文件", nullptr, &dm);
    if (!dc_) throw EPrinter("Printer selected is not valid");
}

void TPrinter::freeDC() {
    if (!dc_) return;
    // The canvas lets go of the handle before it is deleted. The next Canvas() call sees the
    // mismatch and binds the new DC.
    canvas_->SetHandle(nullptr);
    DeleteDC(dc_);
    dc_ = nullptr;
}

HDC TPrinter::Handle() {
    makeDC();
    return dc_;
}

TCanvas* TPrinter::Canvas() {
    makeDC();
    if (canvas_->Handle() != dc_) {
        canvas_->SetHandle(dc_);
        // Font sizes are points on the printer's own resolution, not the screen's.
        TFont* f = canvas_->Font();
        const int ppi = GetDeviceCaps(dc_, LOGPIXELSY);
        if (ppi > 0 && f->PixelsPerInch != ppi) {
            // Points are read before the resolution changes and set again after it, so the pixel
            // height follows: 10 points is about 13 pixels at 96 an inch and 83 at 600.
            const int points = f->Size();
            f->PixelsPerInch = ppi;
            f->SetSize(points);
        }
    }
    return canvas_.get();
}

int TPrinter::PageWidth() { return GetDeviceCaps(Handle(), HORZRES); }
int TPrinter::PageHeight() { return GetDeviceCaps(Handle(), VERTRES); }

void TPrinter::SetOrientation(TPrinterOrientation v) {
    if (printing_) throw EPrinter("Cannot perform this operation while printing");
    if (v == orientation_) return;
    orientation_ = v;
    // Orientation is fixed when the DC is created, so the old DC is dropped and makeDC builds
    // another on next use.
    freeDC();
}

void TPrinter::BeginDoc() {
    if (printing_) throw EPrinter("Printing in progress");
    makeDC();
    DOCINFOA di{static_cast<int>(sizeof(DOCINFOA)), Title.c_str(), FileName.empty() ? nullptr : FileName.c_str(),
                nullptr, 0};
    if (StartDocA(dc_, &di) <= 0) throw EPrinter("Printing could not be started");
    printing_ = true;
    aborted_ = false;
    pageNumber_ = 1;
    StartPage(dc_);
    Canvas();
    // a fresh canvas state for the job
    canvas_->Font()->SetSize(10);
}

void TPrinter::NewPage() {
    if (!printing_) throw EPrinter("Printer is not currently printing");
    EndPage(dc_);
    StartPage(dc_);
    ++pageNumber_;
    canvas_->SetPenPos(TPoint(0, 0));
}

void TPrinter::EndDoc() {
    if (!printing_) throw EPrinter("Printer is not currently printing");
    // Cleared before the calls, so a failed EndDoc throws with the printer already idle.
    printing_ = false;
    EndPage(dc_);
    int r = win::EndDoc(dc_);
    pageNumber_ = 0;
    if (r <= 0) throw EPrinter("The printed document could not be written");
}

void TPrinter::Abort() {
    if (!printing_) return;
    printing_ = false;
    aborted_ = true;
    AbortDoc(dc_);
    pageNumber_ = 0;
}

namespace {
TPrinter* g_printer = nullptr;
}

TPrinter* Printer() {
    if (!g_printer) g_printer = new TPrinter;
    return g_printer;
}

// With a non-null p the old printer goes back to the caller, who then has to free it; with null it
// is deleted here and null is returned.
TPrinter* SetPrinter(TPrinter* p) {
    TPrinter* old = g_printer;
    g_printer = p;
    if (!p && old) {
        delete old;
        return nullptr;
    }
    return old;
}

}  // namespace vcl
