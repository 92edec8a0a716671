// The printer DC: CreateDCA("PDF") or ("WINSPOOL") gives a 300 dpi device whose page is an
// A4 raster of 2480 x 3508 pixels (3508 x 2480 in landscape, from the device mode). Pages
// drawn between StartPage and EndPage go to the printer sink at EndPage; EndDoc ends the
// job, AbortDoc drops it.
#include <map>
#include <mutex>

#include "plat/print_sink.h"
#include "win/errors.h"
#include "win/print.h"

using namespace win;

namespace plat {

namespace {

constexpr int kDpi = 300;
constexpr int kA4W = 2480, kA4H = 3508;

// An entry lives in jobs() only from a successful StartDocA to EndDoc or AbortDoc, and inPage is
// true only between StartPage and EndPage.
struct Job {
    bool inDoc = false, inPage = false;
    int number = 0;
};

// Guards jobs() and g_nextJob. It is held while the printer sink is called and is not recursive,
// so a sink must not call back into the functions below.
std::mutex g_mu;
std::map<HDC, Job>& jobs() {
    static std::map<HDC, Job> m;
    return m;
}
int g_nextJob = 1;

void whitePage(HDC dc) {
    RECT r{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    HBRUSH b = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc, &r, b);
}

HDC makePrinterDC(const char*, const char*, const void* devmode) {
    bool landscape = false;
    // Without a device mode, or with one that does not set DM_ORIENTATION, the page stays
    // portrait.
    if (auto* dm = static_cast<const DEVMODEA*>(devmode))
        landscape = (dm->dmFields & DM_ORIENTATION) && dm->dmOrientation == DMORIENT_LANDSCAPE;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return nullptr;
    HBITMAP page = gdi::BitmapFromSurface(
        gdi::CreateSurface(landscape ? kA4H : kA4W, landscape ? kA4W : kA4H, 24, false));
    SelectObject(dc, page);
    gdi::SetDCOwnedBitmap(dc, page);
    gdi::SetDCResolution(dc, kDpi);
    // Comes last because whitePage takes its rectangle from the DC, which needs the page bitmap
    // selected first.
    whitePage(dc);
    return dc;
}

// Registers both driver names during static initialisation, so no start-up call is needed.
[[maybe_unused]] const bool g_registered = [] {
    gdi::RegisterDCDriver("PDF", &makePrinterDC);
    gdi::RegisterDCDriver("WINSPOOL", &makePrinterDC);
    return true;
}();

bool isPrinterDC(HDC dc) { return GetDeviceCaps(dc, PHYSICALWIDTH) > 0; }

}  // namespace

}  // namespace plat

namespace win {

using plat::g_mu;
using plat::jobs;

int StartDocA(HDC dc, const DOCINFOA* info) {
    if (!dc || !plat::isPrinterDC(dc) || !info || info->cbSize < static_cast<int>(sizeof(int))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    // Creates the entry on the first call. A second StartDocA inside a job is refused and leaves
    // the running job as it was.
    plat::Job& j = jobs()[dc];
    if (j.inDoc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    std::string name = info->lpszDocName ? info->lpszDocName : "";
    std::string out = info->lpszOutput ? info->lpszOutput : "";
    if (!plat::printerSink().startDoc(name, out, GetDeviceCaps(dc, LOGPIXELSX))) {
        // Without this a failed start would leave an idle entry behind for the DC.
        jobs().erase(dc);
        return SP_ERROR;
    }
    j.inDoc = true;
    j.number = plat::g_nextJob++;
    return j.number;
}

int StartPage(HDC dc) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = jobs().find(dc);
    if (it == jobs().end() || !it->second.inDoc || it->second.inPage) return SP_ERROR;
    it->second.inPage = true;
    // All pages of a job share one bitmap, so the previous page has to be wiped here.
    plat::whitePage(dc);
    return 1;
}

int EndPage(HDC dc) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = jobs().find(dc);
    if (it == jobs().end() || !it->second.inDoc || !it->second.inPage) return SP_ERROR;
    // Cleared before the sink is asked, so the page counts as ended even when the sink refuses it
    // and StartPage can follow.
    it->second.inPage = false;
    auto surf = plat::gdi::SurfaceOfDC(dc);
    if (!surf || !plat::printerSink().page(*surf)) return SP_ERROR;
    return 1;
}

int EndDoc(HDC dc) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = jobs().find(dc);
    if (it == jobs().end() || !it->second.inDoc) return SP_ERROR;
    // Copied out first, since the erase below ends the iterator. The job is gone whatever the sink
    // then returns.
    bool pending = it->second.inPage;
    jobs().erase(it);
    if (pending) {
        // a page begun and not ended still belongs to the document
        if (auto surf = plat::gdi::SurfaceOfDC(dc)) plat::printerSink().page(*surf);
    }
    return plat::printerSink().endDoc() ? 1 : SP_ERROR;
}

// A page still open is not handed to the sink, unlike in EndDoc.
int AbortDoc(HDC dc) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = jobs().find(dc);
    if (it == jobs().end() || !it->second.inDoc) return SP_ERROR;
    jobs().erase(it);
    plat::printerSink().abortDoc();
    return 1;
}

}  // namespace win
