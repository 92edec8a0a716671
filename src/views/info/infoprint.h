// Printing of the text views (F10 and news): lines of text in "宋体" 9 on the application's
// printer below a caption line with the year and a rule, from the top-left margin of 200
// device units, after the view's print dialog.
#pragma once

#include <string>
#include <vector>

namespace vcl {
class TPrintDialog;
}

constexpr int kInfoPrintMargin = 200;
constexpr const char kInfoPrintRule[] = "-----------------------------------------";

// Where each printed line goes: its page (0 first) and its top.
struct InfoPrintPlace {
    int page = 0;
    int y = 0;
};

// Places the caption, the rule and then the body lines (extents of each as width and height)
// on pages of the given size. A line whose next-line position passes the page height less
// the margin starts the next page at the margin. With firstPageOnly the body stops at the
// first line that does not fit. The result holds one place per printed line (caption and
// rule first).
std::vector<InfoPrintPlace> LayoutInfoPrint(const std::vector<std::pair<int, int>>& extents, int pageWidth,
                                            int pageHeight, bool firstPageOnly);

// The caption line (with the current year).
std::string InfoPrintCaption();

// Runs the print dialog (BoardServices().printDialog when the shell gives one) with the modal
// flags set; false when it was cancelled.
bool RunInfoPrintDialog(vcl::TPrintDialog* dialog);

// Prints the caption, the rule and the lines; false when the printer failed (the job is
// then dropped).
bool PrintInfoLines(const std::string& docName, const std::vector<std::string>& lines, bool firstPageOnly);
