/*
 * Prints a text view in stages: lines are gathered and measured on the printer's canvas, a
 * function without printer access turns the sizes into page and top positions, and a last loop
 * draws from those positions. Lines and positions share one index, so both lists must keep the
 * same order. Measuring needs an open job with its font already set.
 */
#include "views/info/infoprint.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "vcl/dialogs.h"
#include "vcl/printers.h"
#include "views/pagemanager.h"
#include "public/printoutput.h"
#include "views/report.h"

std::vector<InfoPrintPlace> LayoutInfoPrint(const std::vector<std::pair<int, int>>& extents, int pageWidth,
                                            int pageHeight, bool firstPageOnly) {
    const int m = kInfoPrintMargin;
    // The floor of 1 avoids a division by zero on a page no wider than the margin.
    const int usable = std::max(1, pageWidth - m);
    std::vector<InfoPrintPlace> out;
    out.reserve(extents.size());
    int page = 0, y = m;
    auto next = [&](size_t i) {
        // Reserves one more line height per full usable width: with usable 2000 and height 100, a
        // width of 2500 gives k = 1 and an advance of 220, a width of 1500 gives 120.
        const int k = extents[i].first / usable;
        return int(y + (k + 1.2) * extents[i].second);
    };
    for (size_t i = 0; i < extents.size(); ++i) {
        const int after = next(i);
        // The caption and the rule always go on the first page; a body line that would end
        // below the bottom margin moves to the next page (or ends a one-page print).
        if (i >= 2 && after > pageHeight - m) {
            if (firstPageOnly) break;
            ++page;
            y = m;
            // Placed without a second fit check, so a line taller than a page still gets a place
            // and the loop moves on.
            out.push_back({page, y});
            y = next(i);
            continue;
        }
        out.push_back({page, y});
        y = after;
    }
    return out;
}

std::string InfoPrintCaption() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char caption[96];
    std::snprintf(caption, sizeof caption, kReportPrintNotice, local.tm_year + 1900);
    return caption;
}

bool RunInfoPrintDialog(vcl::TPrintDialog* dialog) {
    ModalDialogScope flags;
    const ReportServices& s = BoardServices();
    if (s.printDialog) return s.printDialog();
    return dialog && dialog->Execute();
}

bool PrintInfoLines(const std::string& docName, const std::vector<std::string>& body, bool firstPageOnly) {
    vcl::TPrinter* printer = vcl::Printer();
    try {
        printer->Title = docName;
        printer->FileName = DefaultPrintOutput();
        printer->BeginDoc();
        // The job starts with a fresh canvas font, so the font is set after it.
        vcl::TCanvas* canvas = printer->Canvas();
        canvas->Font()->SetName("宋体");
        canvas->Font()->SetSize(9);
        canvas->Font()->SetColor(0);
        std::vector<std::string> lines;
        lines.reserve(body.size() + 2);
        lines.push_back(InfoPrintCaption());
        lines.push_back(kInfoPrintRule);
        lines.insert(lines.end(), body.begin(), body.end());
        std::vector<std::pair<int, int>> extents;
        extents.reserve(lines.size());
        for (const std::string& line : lines) {
            // An empty line still takes a line's height.
            const win::SIZE ext = canvas->TextExtent(line.empty() ? std::string(" ") : line);
            extents.emplace_back(line.empty() ? 0 : int(ext.cx), int(ext.cy));
        }
        const std::vector<InfoPrintPlace> places =
            LayoutInfoPrint(extents, printer->PageWidth(), printer->PageHeight(), firstPageOnly);
        int page = 0;
        // Bounded by places, not lines: a one-page print can return fewer places than there are
        // lines.
        for (size_t i = 0; i < places.size(); ++i) {
            while (page < places[i].page) {
                printer->NewPage();
                ++page;
            }
            if (!lines[i].empty()) canvas->TextOut(kInfoPrintMargin, places[i].y, lines[i]);
        }
        printer->EndDoc();
        return !printer->Aborted();
    } catch (...) {
        // An exception can come before BeginDoc, when there is no job to abort.
        if (printer->Printing()) printer->Abort();
        return false;
    }
}
