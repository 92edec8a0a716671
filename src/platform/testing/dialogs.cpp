// The scripted common dialogs and the printed-page capture of the test API.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "plat/file_dialog_presenter.h"
#include "plat/print_sink.h"
#include "plat/test_dialogs.h"

using namespace win;

namespace plat::test {

namespace {

enum class Kind { File, Print, Color, Font };

// One struct serves all four kinds. Match and file are used for file dialogs only; the other kinds
// read ok and the fields they return.
struct DialogsExpectation {
    Kind kind = Kind::File;
    Match match;
    FileDialogAnswer file;
    bool ok = false, landscape = false, bold = false;
    COLORREF color = 0;
    std::string face;
    int pointSize10 = 90;
    bool used = false;
};

struct DialogsScript {
    std::mutex mu;
    std::vector<DialogsExpectation> expected;
    std::vector<FileDialogRecord> files;
    // These count every dialog of their kind, including unexpected ones.
    int prints = 0, colors = 0, fonts = 0;
    bool strict = true;
};

// Never freed, so it stays valid through the destruction of statics.
DialogsScript& dialogsScript() {
    static auto* s = new DialogsScript;
    return *s;
}

const char* kindName(Kind k) {
    switch (k) {
        case Kind::File: return "file";
        case Kind::Print: return "print";
        case Kind::Color: return "colour";
        case Kind::Font: return "font";
    }
    return "?";
}

// Joins only the first part of each filter pair, so filters named Text and All give "Text|All".
// Match::text is searched for in this string.
std::string joinedFilters(const FileDialogRequest& r) {
    std::string s;
    for (const auto& f : r.filters) {
        if (!s.empty()) s += "|";
        s += f.first;
    }
    return s;
}

// Takes the first unused expectation of the kind (for files: the first that matches).
bool take(Kind kind, const FileDialogRequest* file, DialogsExpectation& out) {
    DialogsScript& s = dialogsScript();
    std::lock_guard<std::mutex> lk(s.mu);
    for (auto& e : s.expected) {
        // Expectations are used in the order they were queued, separately for each kind: a waiting
        // colour answer does not hold up a font dialog.
        if (e.used || e.kind != kind) continue;
        // A file expectation that does not fit is passed over, not used up, and may still serve a
        // later dialog.
        if (file) {
            const Match& m = e.match;
            if (!m.caption.empty() && file->title.find(m.caption) == std::string::npos) continue;
            if (!m.text.empty() && joinedFilters(*file).find(m.text) == std::string::npos) continue;
            if ((file->flags & m.flagsMask) != m.flags) continue;
        }
        e.used = true;
        // Copied out under the lock, so the caller can work with it after the lock is released.
        out = e;
        return true;
    }
    return false;
}

// Strict mode turns the surprise into a test failure; in both modes the dialog then ends as
// cancelled.
void unexpected(Kind kind) {
    if (dialogsScript().strict) ADD_FAILURE() << "an unexpected " << kindName(kind) << " dialog was shown (cancelled)";
}

class ScriptedDialogs final : public IFileDialogPresenter {
public:
    bool showFileDialog(const FileDialogRequest& r) override {
        FileDialogRecord rec;
        rec.save = r.save;
        rec.title = r.title;
        rec.filters = r.filters;
        rec.filterIndex = r.filterIndex;
        rec.folder = r.folder;
        rec.fileName = r.fileName;
        rec.defExt = r.defExt;
        rec.flags = r.flags;
        DialogsExpectation e;
        rec.expected = take(Kind::File, &r, e);
        if (!rec.expected) unexpected(Kind::File);
        bool accepted = false;
        if (rec.expected) {
            // A scripted index of 0 or less keeps the filter the request came with.
            const int idx = e.file.filterIndex > 0 ? e.file.filterIndex : r.filterIndex;
            // Offers the names in turn until the program accepts one, so a test can script a
            // refused name followed by a good one. With no names, or no accept callback, the
            // dialog counts as cancelled. The lock is not held here, so accept may itself raise a
            // dialog.
            for (const std::string& name : e.file.names)
                if (r.accept && r.accept(name, idx)) {
                    accepted = true;
                    break;
                }
        }
        rec.accepted = accepted;
        std::lock_guard<std::mutex> lk(dialogsScript().mu);
        // Recorded after accept has run, so a file dialog raised from inside accept appears before
        // this one.
        dialogsScript().files.push_back(rec);
        return accepted;
    }
    bool showColorDialog(ColorDialogRequest& r) override {
        {
            std::lock_guard<std::mutex> lk(dialogsScript().mu);
            // Counted before an expectation is looked for, so unexpected dialogs are included.
            ++dialogsScript().colors;
        }
        DialogsExpectation e;
        if (!take(Kind::Color, nullptr, e)) {
            unexpected(Kind::Color);
            return false;
        }
        // On cancel the request keeps its own colour.
        if (e.ok) r.color = e.color;
        return e.ok;
    }
    bool showFontDialog(FontDialogRequest& r) override {
        {
            std::lock_guard<std::mutex> lk(dialogsScript().mu);
            ++dialogsScript().fonts;
        }
        DialogsExpectation e;
        if (!take(Kind::Font, nullptr, e)) {
            unexpected(Kind::Font);
            return false;
        }
        if (e.ok) {
            // An empty face keeps the font the request named, while size and bold are always
            // replaced on ok.
            if (!e.face.empty()) r.face = e.face;
            r.pointSize10 = e.pointSize10;
            r.bold = e.bold;
        }
        return e.ok;
    }
    bool showPrintDialog(PrintDialogRequest& r) override {
        {
            std::lock_guard<std::mutex> lk(dialogsScript().mu);
            ++dialogsScript().prints;
        }
        DialogsExpectation e;
        if (!take(Kind::Print, nullptr, e)) {
            unexpected(Kind::Print);
            return false;
        }
        if (e.ok) {
            // Every accepted print dialog reports this same printer name, whatever the test
            // scripted.
            r.printer = "PDF 文件";
            r.landscape = e.landscape;
        }
        return e.ok;
    }
};

ScriptedDialogs& dialogsPresenter() {
    static auto* p = new ScriptedDialogs;
    return *p;
}

// Returns the pointer by reference so that usePrintCapture can replace it. It is null until the
// first such call.
MemoryPrinterSink*& captureSink() {
    static MemoryPrinterSink* s = nullptr;
    return s;
}

// Takes the lock for all the expect functions, which fill their entry before calling it.
void add(DialogsExpectation e) {
    std::lock_guard<std::mutex> lk(dialogsScript().mu);
    dialogsScript().expected.push_back(std::move(e));
}

}  // namespace

void expectFileDialog(const Match& m, std::string path) {
    FileDialogAnswer a;
    // An empty path adds no name, which showFileDialog treats as a cancel.
    if (!path.empty()) a.names.push_back(std::move(path));
    expectFileDialog(m, std::move(a));
}

void expectFileDialog(const Match& m, FileDialogAnswer answer) {
    DialogsExpectation e;
    e.kind = Kind::File;
    e.match = m;
    e.file = std::move(answer);
    add(std::move(e));
}

// With ok false the dialog is cancelled and landscape is not passed on.
void expectPrintDialog(bool ok, bool landscape) {
    DialogsExpectation e;
    e.kind = Kind::Print;
    e.ok = ok;
    e.landscape = landscape;
    add(std::move(e));
}

void expectColorDialog(bool ok, COLORREF color) {
    DialogsExpectation e;
    e.kind = Kind::Color;
    e.ok = ok;
    e.color = color;
    add(std::move(e));
}

void expectFontDialog(bool ok, std::string face, int pointSize10, bool bold) {
    DialogsExpectation e;
    e.kind = Kind::Font;
    e.ok = ok;
    e.face = std::move(face);
    e.pointSize10 = pointSize10;
    e.bold = bold;
    add(std::move(e));
}

// Returns a copy, so the caller can read it while further dialogs are recorded.
std::vector<FileDialogRecord> shownFileDialogs() {
    std::lock_guard<std::mutex> lk(dialogsScript().mu);
    return dialogsScript().files;
}

int shownPrintDialogs() {
    std::lock_guard<std::mutex> lk(dialogsScript().mu);
    return dialogsScript().prints;
}
int shownColorDialogs() {
    std::lock_guard<std::mutex> lk(dialogsScript().mu);
    return dialogsScript().colors;
}
int shownFontDialogs() {
    std::lock_guard<std::mutex> lk(dialogsScript().mu);
    return dialogsScript().fonts;
}

// Gives one text per unused expectation, such as "colour dialog", so duplicates are kept.
std::vector<std::string> unmetDialogs() {
    std::lock_guard<std::mutex> lk(dialogsScript().mu);
    std::vector<std::string> out;
    for (const auto& e : dialogsScript().expected)
        if (!e.used) out.push_back(std::string(kindName(e.kind)) + " dialog");
    return out;
}

void resetDialogs() {
    std::lock_guard<std::mutex> lk(dialogsScript().mu);
    dialogsScript().expected.clear();
    dialogsScript().files.clear();
    dialogsScript().prints = dialogsScript().colors = dialogsScript().fonts = 0;
    // Also undoes a setStrictDialogs(false) made by an earlier test.
    dialogsScript().strict = true;
}

void setStrictDialogs(bool strict) {
    std::lock_guard<std::mutex> lk(dialogsScript().mu);
    dialogsScript().strict = strict;
}

void useScriptedDialogs() { setFileDialogPresenter(&dialogsPresenter()); }
void useRealDialogs() { setFileDialogPresenter(nullptr); }

// Each call installs a fresh, empty sink and destroys the old one with its jobs, so call it only
// between print jobs.
void usePrintCapture() {
    delete captureSink();
    captureSink() = new MemoryPrinterSink;
    setPrinterSink(captureSink());
}

void clearPrintedPages() { usePrintCapture(); }

// Flattens jobs into one list in job and page order: a job of 2 pages and one of 1 give 3 entries,
// each with its job's name and state. A job without pages does not show up.
std::vector<PrintedPage> printedPages() {
    std::vector<PrintedPage> out;
    if (!captureSink()) return out;
    for (const auto& job : captureSink()->jobs())
        for (const auto& page : job.pages) {
            PrintedPage p;
            p.docName = job.docName;
            p.dpi = job.dpi;
            p.jobEnded = job.ended;
            p.width = page->width();
            p.height = page->height();
            p.raster = page;
            out.push_back(std::move(p));
        }
    return out;
}

}  // namespace plat::test
