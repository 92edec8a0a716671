// The printer: one printer ("PDF 文件") whose pages are drawn on Canvas between BeginDoc
// and EndDoc, NewPage starting the next one.
#pragma once

#include <memory>

#include "vcl/graphics.h"

namespace vcl {

enum TPrinterOrientation { poPortrait, poLandscape };

class TPrinter : public TObject {
public:
    TPrinter();
    ~TPrinter() override;
    const char* ClassName() const override { return "TPrinter"; }
    void BeginDoc();
    void EndDoc();
    void NewPage();
    void Abort();
    bool Printing() const { return printing_; }
    bool Aborted() const { return aborted_; }
    int PageNumber() const { return pageNumber_; }
    // The page in device pixels (300 dpi A4; swapped in landscape).
    int PageWidth();
    int PageHeight();
    TPrinterOrientation Orientation() const { return orientation_; }
    // EPrinter while printing.
    void SetOrientation(TPrinterOrientation v);
    TCanvas* Canvas();
    win::HDC Handle();
    String Title;
    // The file the job is written to ("" lets the sink choose).
    String FileName;

private:
    void makeDC();
    void freeDC();
    std::unique_ptr<TCanvas> canvas_;
    win::HDC dc_ = nullptr;
    bool printing_ = false, aborted_ = false;
    int pageNumber_ = 0;
    TPrinterOrientation orientation_ = poPortrait;
};

// The application's printer (made on first use).
TPrinter* Printer();
// Replaces the application's printer (nullptr frees it); returns the previous one, which the
// caller then owns.
TPrinter* SetPrinter(TPrinter* p);

}  // namespace vcl
