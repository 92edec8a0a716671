// Where printed pages go. The printer DC draws each page on an A4 raster (300 dpi) and hands
// it to the sink in force at EndPage; EndDoc and AbortDoc end the job. The product's sink
// writes a PDF file; tests keep the pages in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plat/gdi_surface.h"

namespace plat {

class IPrinterSink {
public:
    virtual ~IPrinterSink() = default;
    // A new job; output is the DOS path of the file to write (the print dialog's choice).
    virtual bool startDoc(const std::string& docName, const std::string& dosOutput, int dpi) = 0;
    // One finished page (copied or written at once: the DC reuses its raster).
    virtual bool page(const gdi::Surface& raster) = 0;
    // The job is complete: the output is made. False when it could not be written.
    virtual bool endDoc() = 0;
    // The job is dropped: nothing is written.
    virtual void abortDoc() = 0;
};

// Keeps every page of the jobs as a copy (tests compare them with the PDF's images).
class MemoryPrinterSink final : public IPrinterSink {
public:
    struct Job {
        std::string docName, output;
        int dpi = 0;
        std::vector<std::shared_ptr<gdi::Surface>> pages;
        bool ended = false, aborted = false;
    };
    bool startDoc(const std::string& docName, const std::string& dosOutput, int dpi) override;
    bool page(const gdi::Surface& raster) override;
    bool endDoc() override;
    void abortDoc() override;
    const std::vector<Job>& jobs() const { return jobs_; }

private:
    std::vector<Job> jobs_;
};

// Writes the job as a PDF: each page one Flate-compressed RGB image filling a page of the
// raster's size at its dpi. The file appears only at endDoc, whole (written through a
// temporary file). After it, platform.ini [Print] Command, when set, is started with its own
// words and the PDF's host path as arguments (no shell).
class PdfPrinterSink final : public IPrinterSink {
public:
    PdfPrinterSink();
    ~PdfPrinterSink() override;
    bool startDoc(const std::string& docName, const std::string& dosOutput, int dpi) override;
    bool page(const gdi::Surface& raster) override;
    bool endDoc() override;
    void abortDoc() override;

private:
    struct State;
    std::unique_ptr<State> st_;
};

// The PDF bytes of pages (the writer above without the file): for tests and the benchmark.
std::string EncodePdf(const std::vector<const gdi::Surface*>& pages, int dpi, const std::string& title);

// The sink the printer DC uses (a PdfPrinterSink unless replaced; the caller keeps
// ownership, nullptr restores the PDF one).
IPrinterSink& printerSink();
void setPrinterSink(IPrinterSink* sink);

}  // namespace plat
