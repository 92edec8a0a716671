// The printer's output: a small PDF writer (one Flate image XObject per page) and the
// in-memory sink of the tests.
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "kernel/dospath.h"
#include "plat/atomic_file.h"
#include "plat/platform_ini.h"
#include "plat/print_sink.h"
#include "plat/shell_launcher.h"
#include "win/kernel.h"

namespace plat {

namespace {
// A 32 bpp top-down copy of a page (the DC goes on drawing into its raster).
std::shared_ptr<gdi::Surface> CopyPage(const gdi::Surface& raster) {
    // A deep copy is needed because the caller reuses its raster for the next page, while the
    // sinks keep every page until the job is over.
    auto copy = gdi::CreateSurface(raster.width(), raster.height(), 32, false);
    if (raster.bpp() == 32) {
        // Copied row by row, so the two surfaces need not have the same distance between rows.
        for (int y = 0; y < raster.height(); ++y)
            std::memcpy(copy->row(y), raster.row(y), static_cast<size_t>(raster.width()) * 4);
    } else {
        // Other depths go through get and put, which leave the pixel conversion to the surfaces.
        for (int y = 0; y < raster.height(); ++y)
            for (int x = 0; x < raster.width(); ++x) copy->put(x, y, raster.get(x, y));
    }
    return copy;
}
}  // namespace

// ---- memory sink ----------------------------------------------------------------------------

bool MemoryPrinterSink::startDoc(const std::string& docName, const std::string& dosOutput, int dpi) {
    Job j;
    j.docName = docName;
    j.output = dosOutput;
    j.dpi = dpi;
    jobs_.push_back(std::move(j));
    return true;
}

bool MemoryPrinterSink::page(const gdi::Surface& raster) {
    // Pages are taken only between startDoc and the end or abort of the latest job.
    if (jobs_.empty() || jobs_.back().ended || jobs_.back().aborted) return false;
    jobs_.back().pages.push_back(CopyPage(raster));
    return true;
}

bool MemoryPrinterSink::endDoc() {
    if (jobs_.empty()) return false;
    // Finished and aborted jobs stay in jobs_, so a test can look at them afterwards.
    jobs_.back().ended = true;
    return true;
}

void MemoryPrinterSink::abortDoc() {
    if (!jobs_.empty()) jobs_.back().aborted = true;
}

// ---- PDF ------------------------------------------------------------------------------------

namespace {

// A page's pixels as RGB rows, deflated.
bool DeflatePage(const gdi::Surface& s, std::string* out) {
    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK) return false;
    std::vector<uint8_t> row(static_cast<size_t>(s.width()) * 3);
    std::vector<uint8_t> buf(1 << 16);
    bool ok = true;
    // Runs one pass more than there are rows. The extra pass has no input and only tells zlib to
    // finish the stream.
    for (int y = 0; y <= s.height() && ok; ++y) {
        int flush = Z_NO_FLUSH;
        if (y < s.height()) {
            if (s.bpp() == 32) {
                const uint8_t* p = s.row(y);
                uint8_t* q = row.data();
                // The 32 bpp rows store blue, green, red and a fourth byte, while the PDF image
                // needs red, green, blue.
                for (int x = 0; x < s.width(); ++x, p += 4, q += 3) q[0] = p[2], q[1] = p[1], q[2] = p[0];
            } else {
                for (int x = 0; x < s.width(); ++x) {
                    uint32_t px = s.get(x, y);
                    row[x * 3] = (px >> 16) & 0xFF;
                    row[x * 3 + 1] = (px >> 8) & 0xFF;
                    row[x * 3 + 2] = px & 0xFF;
                }
            }
            z.next_in = row.data();
            z.avail_in = static_cast<uInt>(row.size());
        } else {
            z.next_in = nullptr;
            z.avail_in = 0;
            flush = Z_FINISH;
        }
        int rc;
        // A completely filled buffer may mean more output is waiting, so deflate is called again.
        // The last pass also repeats until zlib reports the end of the stream.
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            out->append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    return ok;
}

// Text for a PDF literal string: printable ASCII kept, others escaped octal, so a GBK title
// stays bytes the reader can show or ignore.
std::string PdfString(const std::string& s) {
    std::string out = "(";
    for (unsigned char c : s) {
        // Parentheses delimit a PDF string and the backslash starts an escape, so these three need
        // a backslash of their own.
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char b[8];
            // Always three octal digits, so a digit that follows in the text is not read as part
            // of the escape. Byte 0xD6 becomes \326.
            std::snprintf(b, sizeof(b), "\\%03o", c);
            out += b;
        }
    }
    return out + ")";
}

// Writes objects and keeps their offsets for the cross-reference table.
class PdfWriter {
public:
    // The comment line with bytes above 127 tells tools that the file is binary.
    explicit PdfWriter(std::string* out) : out_(out) { *out_ += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"; }
    void begin(int id) {
        if (static_cast<int>(offsets_.size()) <= id) offsets_.resize(static_cast<size_t>(id) + 1, 0);
        offsets_[static_cast<size_t>(id)] = out_->size();
        *out_ += std::to_string(id) + " 0 obj\n";
    }
    void raw(const std::string& s) { *out_ += s; }
    void end() { *out_ += "\nendobj\n"; }
    void finish(int root, int info) {
        // The table starts here, and startxref must give exactly this position for readers to find
        // it.
        size_t xref = out_->size();
        *out_ += "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
        for (size_t i = 1; i < offsets_.size(); ++i) {
            char b[24];
            // Each entry must be exactly 20 bytes, as readers jump straight to an entry by its
            // number. The space before the newline makes up the length.
            std::snprintf(b, sizeof(b), "%010zu 00000 n \n", offsets_[i]);
            *out_ += b;
        }
        *out_ += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(root) +
                 " 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    }

private:
    std::string* out_;
    // Slot 0 stands for the free entry that opens the table, so real objects start at 1.
    std::vector<size_t> offsets_{0};
};

std::string Fmt(double v) {
    char b[32];
    std::snprintf(b, sizeof(b), "%.2f", v);
    return b;
}

}  // namespace

std::string EncodePdf(const std::vector<const gdi::Surface*>& pages, int dpi, const std::string& title) {
    std::string out;
    // A missing resolution falls back to 300 and also avoids a division by zero below.
    if (dpi <= 0) dpi = 300;
    PdfWriter w(&out);
    const int n = static_cast<int>(pages.size());
    // Objects: 1 catalog, 2 page tree, 3 info, then per page: page, contents, image.
    w.begin(1);
    w.raw("<< /Type /Catalog /Pages 2 0 R >>");
    w.end();
    std::string kids;
    // Page i is object 4 + 3i, so the list can be written before the pages exist. Three pages give
    // 4, 7 and 10.
    for (int i = 0; i < n; ++i) kids += std::to_string(4 + i * 3) + " 0 R ";
    w.begin(2);
    w.raw("<< /Type /Pages /Count " + std::to_string(n) + " /Kids [" + kids + "] >>");
    w.end();
    w.begin(3);
    w.raw("<< /Title " + PdfString(title) + " /Producer (Zorq) >>");
    w.end();
    for (int i = 0; i < n; ++i) {
        const gdi::Surface& s = *pages[static_cast<size_t>(i)];
        // PDF sizes are in points, 72 to the inch. A raster of 2480 by 3508 pixels at 300 dpi
        // becomes 595.20 by 841.92, an A4 page.
        const double pw = s.width() * 72.0 / dpi, ph = s.height() * 72.0 / dpi;
        const int page = 4 + i * 3, contents = page + 1, image = page + 2;
        w.begin(page);
        w.raw("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Fmt(pw) + " " + Fmt(ph) +
              "] /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
              std::to_string(contents) + " 0 R >>");
        w.end();
        // An image is drawn into a unit square, so the matrix scales it to the full page; q and Q
        // keep that change local.
        std::string draw = "q " + Fmt(pw) + " 0 0 " + Fmt(ph) + " 0 0 cm /Im0 Do Q\n";
        w.begin(contents);
        // Length includes the newline that ends draw, which is why endstream follows directly.
        w.raw("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "endstream");
        w.end();
        std::string data;
        DeflatePage(s, &data);
        w.begin(image);
        w.raw("<< /Type /XObject /Subtype /Image /Width " + std::to_string(s.width()) + " /Height " +
              std::to_string(s.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
              std::to_string(data.size()) + " >>\nstream\n");
        w.raw(data);
        // This newline only separates the data from the keyword and is not part of the Length
        // above.
        w.raw("\nendstream");
        w.end();
    }
    w.finish(1, 3);
    return out;
}

struct PdfPrinterSink::State {
    bool open = false;
    std::string docName, output;
    int dpi = 300;
    std::vector<std::shared_ptr<gdi::Surface>> pages;
};

PdfPrinterSink::PdfPrinterSink() : st_(std::make_unique<State>()) {}
PdfPrinterSink::~PdfPrinterSink() = default;

bool PdfPrinterSink::startDoc(const std::string& docName, const std::string& dosOutput, int dpi) {
    *st_ = State{};
    st_->open = true;
    st_->docName = docName;
    st_->output = dosOutput;
    // Stores a usable resolution, since endDoc passes it on to EncodePdf.
    st_->dpi = dpi > 0 ? dpi : 300;
    return !dosOutput.empty();
}

bool PdfPrinterSink::page(const gdi::Surface& raster) {
    if (!st_->open) return false;
    // Pages are only collected here; encoding and writing wait for endDoc.
    st_->pages.push_back(CopyPage(raster));
    return true;
}

bool PdfPrinterSink::endDoc() {
    if (!st_->open) return false;
    // The job is closed before the write, so after a failure a second endDoc returns false and the
    // document must be printed again.
    st_->open = false;
    std::vector<const gdi::Surface*> pages;
    for (auto& p : st_->pages) pages.push_back(p.get());
    std::string bytes = EncodePdf(pages, st_->dpi, st_->docName);
    // The page copies are no longer needed once encoded, so their memory is given back before the
    // file is written.
    st_->pages.clear();
    AtomicWriter out(st_->output.c_str());
    // Any failure here returns before the print command, so the command runs only after a
    // successful commit.
    if (!out.ok() || !out.write(bytes) || !out.commit()) return false;
    std::string command = PlatformIniString("Print", "Command", "");
    if (!command.empty()) {
        std::vector<std::string> words = SplitCommandLine(command);
        if (!words.empty()) {
            LaunchRequest req;
            req.program = words[0];
            req.argv = words;
            // The path of the finished file is added as the last argument, after the words of the
            // command. It is resolved after the commit because the file must exist by then.
            req.argv.push_back(ResolveDosPath(st_->output.c_str(), Resolve::Existing));
            // A program name without a slash, such as lp, is looked up in the search path;
            // /usr/bin/lp is used as it stands.
            req.searchPath = words[0].find('/') == std::string::npos;
            // The result of the launch does not affect endDoc, which reports only on the file.
            shellLauncher().launch(req);
        }
    }
    return true;
}

void PdfPrinterSink::abortDoc() {
    // The output is opened only in endDoc, so an aborted job leaves no file to remove.
    st_->open = false;
    st_->pages.clear();
}

namespace {
IPrinterSink* g_sink = nullptr;
}

IPrinterSink& printerSink() {
    static PdfPrinterSink pdf;
    return g_sink ? *g_sink : pdf;
}

// The sink is not owned and must outlive its use; null brings back the PDF sink.
void setPrinterSink(IPrinterSink* sink) { g_sink = sink; }

}  // namespace plat
