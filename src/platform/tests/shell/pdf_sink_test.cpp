// The printer's PDF output: a two-page job (a text running on from page 1 to page 2, then a
// turned mono image) gives a PDF whose page images, inflated, are the pages the memory sink
// kept; AbortDoc leaves no file; [Print] Command starts with the PDF's path.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/dospath.h"
#include "plat/platform_ini.h"
#include "plat/print_sink.h"
#include "plat/test_gdi.h"
#include "plat/test_shell.h"
#include "vcl/printers.h"
#include "win/gdi.h"

using namespace win;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 2480, kH = 3508;

// Draws the two pages of the job as the printing views do: text lines from the top margin
// down, carried over to the next page when they pass the bottom margin, then a mono bitmap
// turned by a quarter and stretched onto the page.
std::vector<std::shared_ptr<plat::gdi::Surface>> DrawJob() {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    std::vector<std::shared_ptr<plat::gdi::Surface>> pages;
    for (int i = 0; i < 2; ++i) pages.push_back(plat::gdi::CreateSurface(kW, kH, 32, false));
    auto pageDC = [&](int i) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bmp = plat::gdi::BitmapFromSurface(pages[static_cast<size_t>(i)]);
        SelectObject(dc, bmp);
        RECT all{0, 0, kW, kH};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return std::make_pair(dc, bmp);
    };
    auto [dc1, b1] = pageDC(0);
    HFONT font = CreateFontA(-48, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
    SelectObject(dc1, font);
    int y = 150, lines = 0;
    HDC dc = dc1;
    auto [dc2, b2] = pageDC(1);
    SelectObject(dc2, font);
    for (int line = 0; line < 70; ++line) {
        if (y + 60 > kH - 150) {
            dc = dc2;
            y = 150;
        }
        std::string text = "第 " + std::to_string(line + 1) + " 行 cu2501 68550";
        TextOutA(dc, 150, y, text.c_str(), static_cast<int>(text.size()));
        y += 60;
        ++lines;
    }
    // The turned mono image: 64 x 32 stripes, drawn turned (x, y) -> (y, w - 1 - x).
    HBITMAP mono = CreateBitmap(32, 64, 1, 1, nullptr);
    HDC mdc = CreateCompatibleDC(nullptr);
    SelectObject(mdc, mono);
    for (int yy = 0; yy < 64; ++yy)
        for (int xx = 0; xx < 32; ++xx) SetPixel(mdc, xx, yy, ((yy / 8 + xx / 4) & 1) ? RGB(0, 0, 0) : RGB(255, 255, 255));
    StretchBlt(dc2, 300, y + 100, 32 * 20, 64 * 20, mdc, 0, 0, 32, 64, SRCCOPY);
    DeleteDC(mdc);
    DeleteObject(mono);
    DeleteDC(dc1);
    DeleteDC(dc2);
    DeleteObject(b1);
    DeleteObject(b2);
    DeleteObject(font);
    EXPECT_EQ(lines, 70);
    return pages;
}

// The image streams of a PDF written by our writer, inflated.
std::vector<std::string> PdfImages(const std::string& pdf, std::vector<std::pair<int, int>>* sizes) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = pdf.find("/Subtype /Image", pos)) != std::string::npos) {
        size_t dictStart = pdf.rfind("<<", pos);
        size_t w = pdf.find("/Width ", dictStart), h = pdf.find("/Height ", dictStart), len = pdf.find("/Length ", pos);
        size_t stream = pdf.find("stream\n", pos) + 7;
        int width = std::atoi(pdf.c_str() + w + 7), height = std::atoi(pdf.c_str() + h + 8);
        size_t n = static_cast<size_t>(std::atoll(pdf.c_str() + len + 8));
        sizes->push_back({width, height});
        std::string raw(static_cast<size_t>(width) * height * 3, '\0');
        uLongf rawLen = raw.size();
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLen,
                             reinterpret_cast<const Bytef*>(pdf.data() + stream), n),
                  Z_OK);
        EXPECT_EQ(rawLen, raw.size());
        out.push_back(raw);
        pos = stream + n;
    }
    return out;
}

// Hands every call to the memory sink and to the PDF writer, so one printed job is kept both
// ways.
class TeeSink final : public plat::IPrinterSink {
public:
    bool startDoc(const std::string& n, const std::string& out, int dpi) override {
        return mem.startDoc(n, out, dpi) && pdf.startDoc(n, out, dpi);
    }
    bool page(const plat::gdi::Surface& r) override { return mem.page(r) && pdf.page(r); }
    bool endDoc() override { return mem.endDoc() && pdf.endDoc(); }
    void abortDoc() override {
        mem.abortDoc();
        pdf.abortDoc();
    }
    plat::MemoryPrinterSink mem;
    plat::PdfPrinterSink pdf;
};

// Compares a recorded page (BGRA rows) with an inflated PDF image (RGB rows).
void ExpectSamePixels(const plat::gdi::Surface& rec, const std::string& img, size_t page) {
    ASSERT_EQ(img.size(), static_cast<size_t>(rec.width()) * rec.height() * 3);
    size_t dark = 0;
    for (int y = 0; y < rec.height(); ++y) {
        const uint8_t* r = rec.row(y);
        const auto* q = reinterpret_cast<const uint8_t*>(img.data()) + static_cast<size_t>(y) * rec.width() * 3;
        for (int x = 0; x < rec.width(); ++x, r += 4, q += 3) {
            if (q[0] != r[2] || q[1] != r[1] || q[2] != r[0]) FAIL() << "page " << page << " pixel " << x << "," << y;
            dark += r[0] != 0xFF || r[1] != 0xFF || r[2] != 0xFF;
        }
    }
    EXPECT_GT(dark, 1000u) << "page " << page << " has ink";
}

fs::path PrintDir() {
    auto d = fs::temp_directory_path() / ("zq_print_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

std::string PdfSinkSlurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(PdfSink, TwoPageJobMatchesTheRecordedPages) {
    auto dir = PrintDir();
    auto pages = DrawJob();
    plat::MemoryPrinterSink mem;
    plat::PdfPrinterSink pdf;
    std::string out = plat::HostToDos((dir / "job.pdf").string());
    for (plat::IPrinterSink* s : {static_cast<plat::IPrinterSink*>(&mem), static_cast<plat::IPrinterSink*>(&pdf)}) {
        ASSERT_TRUE(s->startDoc("报价牌", out, 300));
        for (auto& p : pages) ASSERT_TRUE(s->page(*p));
        ASSERT_TRUE(s->endDoc());
    }
    ASSERT_EQ(mem.jobs().size(), 1u);
    ASSERT_EQ(mem.jobs()[0].pages.size(), 2u);
    std::string bytes = PdfSinkSlurp(dir / "job.pdf");
    ASSERT_EQ(bytes.rfind("%PDF-1.4", 0), 0u);
    EXPECT_NE(bytes.find("/Type /Pages /Count 2"), std::string::npos);
    EXPECT_NE(bytes.find("/MediaBox [0 0 595.20 841.92]"), std::string::npos);
    std::vector<std::pair<int, int>> sizes;
    auto images = PdfImages(bytes, &sizes);
    ASSERT_EQ(images.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& rec = *mem.jobs()[0].pages[i];
        ASSERT_EQ(sizes[i], std::make_pair(rec.width(), rec.height()));
        const auto& img = images[i];
        size_t dark = 0;
        for (int y = 0; y < rec.height(); ++y) {
            const uint8_t* r = rec.row(y);
            const auto* q = reinterpret_cast<const uint8_t*>(img.data()) + static_cast<size_t>(y) * rec.width() * 3;
            for (int x = 0; x < rec.width(); ++x, r += 4, q += 3) {
                if (q[0] != r[2] || q[1] != r[1] || q[2] != r[0]) FAIL() << "page " << i << " pixel " << x << "," << y;
                dark += r[0] != 0xFF || r[1] != 0xFF || r[2] != 0xFF;
            }
        }
        EXPECT_GT(dark, 1000u) << "page " << i << " has ink";
    }
    // The cross-reference table points at the objects.
    size_t xref = static_cast<size_t>(std::atoll(bytes.c_str() + bytes.rfind("startxref\n") + 10));
    EXPECT_EQ(bytes.compare(xref, 4, "xref"), 0);
    fs::remove_all(dir);
}

TEST(PdfSink, AbortDocWritesNothingAndCommandGetsThePath) {
    auto dir = PrintDir();
    auto page = plat::gdi::CreateSurface(200, 300, 32, false);
    std::string out = plat::HostToDos((dir / "a.pdf").string());
    plat::PdfPrinterSink pdf;
    ASSERT_TRUE(pdf.startDoc("x", out, 300));
    ASSERT_TRUE(pdf.page(*page));
    pdf.abortDoc();
    EXPECT_FALSE(pdf.endDoc());
    EXPECT_FALSE(fs::exists(dir / "a.pdf"));
    for (auto& e : fs::directory_iterator(dir)) ADD_FAILURE() << "left behind: " << e.path();

    // [Print] Command=lp: after EndDoc the recorder sees lp and the PDF's path, no shell.
    std::ofstream(dir / "platform.ini") << "[Print]\r\nCommand=lp\r\n";
    plat::SetPlatformIniFiles((dir / "platform.ini").string(), (dir / "none.ini").string());
    plat::test::useShellRecorder();
    ASSERT_TRUE(pdf.startDoc("x", out, 300));
    ASSERT_TRUE(pdf.page(*page));
    ASSERT_TRUE(pdf.endDoc());
    auto calls = plat::test::shellCalls();
    plat::test::restoreShellLauncher();
    plat::SetPlatformIniFiles("", "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "lp");
    ASSERT_EQ(calls[0].argv.size(), 2u);
    EXPECT_EQ(calls[0].argv[0], "lp");
    EXPECT_EQ(calls[0].argv[1], (dir / "a.pdf").string());
    EXPECT_TRUE(fs::exists(dir / "a.pdf"));
    fs::remove_all(dir);
}

// The same job through the application's printer: the text printed as the article views
// print theirs ("宋体" 9, margin 200, the step (w / (page width - 200) + 1.2) x height, a new
// page when the next line would pass the bottom margin), then the turned mono image copied
// to the printer's DC. The PDF the printer DC's sink writes holds the recorded pages.
TEST(PdfSink, PrinterJobThroughThePrinterDCGivesThePdf) {
    using namespace vcl;
    auto dir = PrintDir();
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TeeSink tee;
    plat::setPrinterSink(&tee);
    SetPrinter(nullptr);
    TPrinter* p = Printer();
    p->Title = "F10";
    p->FileName = plat::HostToDos((dir / "f10.pdf").string());
    p->BeginDoc();
    TCanvas* c = p->Canvas();
    c->Font()->SetName("宋体");
    c->Font()->SetSize(9);
    const int m = 200, pw = p->PageWidth(), ph = p->PageHeight();
    int y = m, lines = 0;
    for (int i = 0; i < 90; ++i) {
        std::string text = "第 " + std::to_string(i + 1) + " 行 期货公司公告 cu2501 68550 " + std::string(i % 7 * 12, 'x');
        int w = c->TextWidth(text), hgt = c->TextHeight(text);
        int next = y + static_cast<int>((w / (pw - m) + 1.2) * hgt);
        if (next > ph - m) {
            p->NewPage();
            y = m;
            next = y + static_cast<int>((w / (pw - m) + 1.2) * hgt);
        }
        c->TextOut(m, y, text);
        y = next;
        ++lines;
    }
    ASSERT_EQ(p->PageNumber(), 2) << "the text runs on to page 2 and no further";
    HBITMAP mono = CreateBitmap(32, 64, 1, 1, nullptr);
    HDC mdc = CreateCompatibleDC(nullptr);
    SelectObject(mdc, mono);
    for (int yy = 0; yy < 64; ++yy)
        for (int xx = 0; xx < 32; ++xx) SetPixel(mdc, xx, yy, ((yy / 8 + xx / 4) & 1) ? RGB(0, 0, 0) : RGB(255, 255, 255));
    EXPECT_TRUE(StretchBlt(p->Handle(), m, y + 50, 32 * 20, 64 * 20, mdc, 0, 0, 32, 64, SRCCOPY));
    DeleteDC(mdc);
    DeleteObject(mono);
    p->EndDoc();
    SetPrinter(nullptr);
    plat::setPrinterSink(nullptr);

    ASSERT_EQ(tee.mem.jobs().size(), 1u);
    const auto& job = tee.mem.jobs()[0];
    EXPECT_EQ(job.docName, "F10");
    EXPECT_EQ(job.dpi, 300);
    ASSERT_EQ(job.pages.size(), 2u);
    std::string bytes = PdfSinkSlurp(dir / "f10.pdf");
    ASSERT_EQ(bytes.rfind("%PDF-1.4", 0), 0u);
    EXPECT_NE(bytes.find("/Type /Pages /Count 2"), std::string::npos);
    std::vector<std::pair<int, int>> sizes;
    auto images = PdfImages(bytes, &sizes);
    ASSERT_EQ(images.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(sizes[i], std::make_pair(job.pages[i]->width(), job.pages[i]->height()));
        ExpectSamePixels(*job.pages[i], images[i], i);
    }
    // The image sits on page 2 below the text: its stripes are black and white there.
    const auto& p2 = *job.pages[1];
    EXPECT_EQ(p2.get(m + 2, y + 52) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(p2.get(m + 4 * 20 + 2, y + 52) & 0xFFFFFF, 0u);
    fs::remove_all(dir);
}

// Abort through the printer: the PDF sink behind the printer DC leaves no file.
TEST(PdfSink, PrinterAbortLeavesNoFile) {
    using namespace vcl;
    auto dir = PrintDir();
    plat::setPrinterSink(nullptr);
    SetPrinter(nullptr);
    TPrinter* p = Printer();
    p->FileName = plat::HostToDos((dir / "gone.pdf").string());
    p->BeginDoc();
    p->Canvas()->TextOut(200, 200, "作废");
    p->Abort();
    SetPrinter(nullptr);
    EXPECT_FALSE(fs::exists(dir / "gone.pdf"));
    for (auto& e : fs::directory_iterator(dir)) ADD_FAILURE() << "left behind: " << e.path();
    fs::remove_all(dir);
}
