// The common dialogs: GetOpenFileNameA, GetSaveFileNameA, ChooseColorA, ChooseFontA and
// PrintDlgA over the file-dialog presenter, the file-name rules they share, and the
// product's presenter: small dialog windows built from the standard controls (folders and
// the files of the chosen type, a name edit and a type combo; a colour grid; a face and size
// choice; the one printer "PDF 文件").
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "controls/controls_internal.h"
#include "plat/file_dialog_presenter.h"
#include "win/commdlg.h"
#include "win/crt.h"
#include "win/fileapi.h"
#include "win/kernel.h"

using namespace win;

namespace plat {

namespace {

// Without a display nothing can be chosen: every dialog is cancelled.
class NullFileDialogPresenter final : public IFileDialogPresenter {
public:
    bool showFileDialog(const FileDialogRequest&) override { return false; }
    bool showColorDialog(ColorDialogRequest&) override { return false; }
    bool showFontDialog(FontDialogRequest&) override { return false; }
    bool showPrintDialog(PrintDialogRequest&) override { return false; }
};

NullFileDialogPresenter g_null;
// Not null at any time: setDefaultFileDialogPresenter puts g_null in place of a null pointer.
// Neither pointer owns its presenter.
IFileDialogPresenter* g_default = &g_null;
IFileDialogPresenter* g_current = nullptr;

}  // namespace

IFileDialogPresenter& fileDialogPresenter() { return g_current ? *g_current : *g_default; }
// Null takes the override away, and the default presenter is used again.
void setFileDialogPresenter(IFileDialogPresenter* p) { g_current = p; }
void setDefaultFileDialogPresenter(IFileDialogPresenter* p) { g_default = p ? p : &g_null; }

}  // namespace plat

namespace plat::ctl {

namespace {

// Per thread, like the last error of the system. The functions below clear it first, so a FALSE
// with 0 here means that the user cancelled. fail() has to run on the caller's thread, outside the
// CallOnGuiThread lambdas.
thread_local DWORD t_lastError = 0;

// Gives false so that a caller can set the code and return FALSE in one statement.
bool fail(DWORD code) {
    t_lastError = code;
    return false;
}

// ---- paths ----------------------------------------------------------------------------------

std::string currentDir() {
    char buf[MAX_PATH] = {};
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    // If the buffer is too small the call returns the size it needs, which the n < sizeof buf test
    // rejects.
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string(".");
}

// Splits at backslashes (slashes too), drops "." and empty parts, pops on "..".
std::string normalize(const std::string& path) {
    // Works on the text alone and does not ask the disk. C:\a\.\b\..\c/ gives C:\a\c, a ".." at
    // the root is dropped, and C: gives C:\. The result starts with a backslash after the drive,
    // so a relative path must be joined to a base first.
    std::string drive;
    size_t i = 0;
    if (path.size() >= 2 && path[1] == ':') {
        drive = path.substr(0, 2);
        i = 2;
    }
    std::vector<std::string> parts;
    std::string cur;
    auto flush = [&] {
        if (cur.empty() || cur == ".") {
        } else if (cur == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(cur);
        }
        cur.clear();
    };
    for (; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        // The second byte of a GBK character can have the value of a backslash. Copying both bytes
        // together keeps such a character from being split in two.
        if (isLead(c) && i + 1 < path.size()) {
            cur += path[i];
            cur += path[++i];
        } else if (c == '\\' || c == '/') {
            flush();
        } else {
            cur += path[i];
        }
    }
    // The last part has no separator after it and would be lost without this call.
    flush();
    std::string out = drive;
    if (parts.empty()) return out + "\\";
    for (const auto& p : parts) out += "\\" + p;
    return out;
}

// Expects a base with a drive. With base D:\work, a.txt gives D:\work\a.txt, \a.txt gives
// D:\a.txt, and E:b gives E:\b, as a drive letter is taken from its root. An empty path gives the
// base.
std::string absoluteOf(const std::string& p, const std::string& base) {
    if (p.empty()) return normalize(base);
    if (p.size() >= 2 && p[1] == ':') return normalize(p);
    if (p[0] == '\\' || p[0] == '/') {
        std::string b = normalize(base);
        return normalize(b.substr(0, 2) + p);
    }
    return normalize(base + "\\" + p);
}

// The position after the last backslash (GBK-aware).
size_t nameStart(const std::string& p) {
    // A colon counts as a separator too. Without one the result is 0, and after a trailing
    // backslash it is the length, so the name is empty.
    size_t last = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (isLead(static_cast<unsigned char>(p[i])) && i + 1 < p.size()) {
            ++i;
            continue;
        }
        if (p[i] == '\\' || p[i] == '/' || p[i] == ':') last = i + 1;
    }
    return last;
}

std::string folderOf(const std::string& p) {
    size_t n = nameStart(p);
    if (n == 0) return std::string();
    std::string f = p.substr(0, n - 1);
    if (f.size() == 2 && f[1] == ':') f += "\\";
    return f.empty() ? std::string("\\") : f;
}

// The extension's position in name (after the dot), npos without one.
size_t extStart(const std::string& name) {
    size_t dot = std::string::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        if (isLead(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (name[i] == '.') dot = i;
    }
    // The last dot counts: a.tar.gz gives 6, the g of gz. A name ending in a dot has no extension.
    return dot == std::string::npos || dot + 1 >= name.size() ? std::string::npos : dot + 1;
}

// False for a missing path, as is isFile, so both together tell a file, a folder and nothing
// apart.
bool isDir(const std::string& p) {
    DWORD a = GetFileAttributesA(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool isFile(const std::string& p) {
    DWORD a = GetFileAttributesA(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Gives (description, pattern) pairs in the order of the caller's string; filter index 1 is
// element 0. A null pointer gives no pairs.
std::vector<std::pair<std::string, std::string>> parseFilter(LPCSTR f) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!f) return out;
    // "description\0pattern\0...\0\0"
    while (*f) {
        std::string desc = f;
        f += desc.size() + 1;
        // A description without a pattern ends the list and is not added.
        if (!*f) break;
        std::string pat = f;
        f += pat.size() + 1;
        out.emplace_back(desc, pat);
    }
    return out;
}

// The extension of a filter's first pattern when it names one ("*.bmp" gives "bmp").
std::string filterExt(const std::string& patterns) {
    // Only a plain extension will do, since it is appended to a file name: *.jpg;*.jpeg gives jpg,
    // while *.* and * give an empty string.
    std::string first = patterns.substr(0, patterns.find(';'));
    if (first.size() < 3 || first[0] != '*' || first[1] != '.') return std::string();
    std::string ext = first.substr(2);
    if (ext.find_first_of("*?") != std::string::npos) return std::string();
    return ext;
}

int box(HWND owner, const std::string& text, const std::string& title, UINT type) {
    return MessageBoxA(owner, text.c_str(), title.c_str(), type);
}

// ---- the open and save functions -------------------------------------------------------------

BOOL runFileDialog(LPOPENFILENAMEA ofn, bool save) {
    // Works in four steps: check the structure, build the request, let the presenter show it, then
    // write the result back. The caller's structure stays unchanged when the user cancels.
    t_lastError = 0;
    if (!ofn) return fail(CDERR_INITIALIZATION);
    if (ofn->lStructSize != sizeof(OPENFILENAMEA)) return fail(CDERR_STRUCTSIZE);
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) return fail(CDERR_INITIALIZATION);

    FileDialogRequest r;
    r.owner = ofn->hwndOwner;
    r.save = save;
    r.title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "\xC1\xED\xB4\xE6\xCE\xAA" : "\xB4\xF2\xBF\xAA");  // 另存为 打开
    r.filters = parseFilter(ofn->lpstrFilter);
    int n = static_cast<int>(r.filters.size());
    // The index counts from 1. A value outside the list, or an empty list, gives 1, so code that
    // uses it still has to check the size.
    r.filterIndex = ofn->nFilterIndex >= 1 && static_cast<int>(ofn->nFilterIndex) <= n ? static_cast<int>(ofn->nFilterIndex) : 1;
    r.flags = ofn->Flags;
    r.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
    // the preset name: read within nMaxFile only
    std::string preset(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    const std::string cwd = currentDir();
    // The first folder given wins: the initial directory, then the folder of the preset name, then
    // the current directory. One that does not exist is replaced by the current directory.
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir) r.folder = absoluteOf(ofn->lpstrInitialDir, cwd);
    else if (nameStart(preset) > 0) r.folder = absoluteOf(folderOf(preset), cwd);
    else r.folder = normalize(cwd);
    if (!isDir(r.folder)) r.folder = normalize(cwd);
    r.fileName = preset.substr(nameStart(preset));
    const bool hasDefExt = ofn->lpstrDefExt != nullptr;
    const DWORD flags = ofn->Flags;

    std::string chosen;
    int chosenFilter = r.filterIndex;
    // The presenter calls this for the name the user confirms; false keeps the dialog open for
    // another try. It refers to local variables of this function, so it must not be kept after
    // showFileDialog returns.
    r.accept = [&](const std::string& typedIn, int filterIndex) {
        std::string typed = typedIn;
        while (!typed.empty() && typed.back() == ' ') typed.pop_back();
        if (typed.empty()) return false;
        std::string path = absoluteOf(typed, r.folder);
        std::string name = path.substr(nameStart(path));
        // A folder is not a file choice; it is refused without a message.
        if (name.empty() || isDir(path)) return false;
        // An extension is added only if the caller gave a default one and the name has none. The
        // chosen filter goes before the default: photo with *.bmp;*.dib becomes photo.bmp, and
        // with *.* and default jpg it becomes photo.jpg.
        if (hasDefExt && extStart(name) == std::string::npos) {
            std::string ext;
            if (filterIndex >= 1 && filterIndex <= static_cast<int>(r.filters.size()))
                ext = filterExt(r.filters[static_cast<size_t>(filterIndex) - 1].second);
            if (ext.empty()) ext = r.defExt;
            if (!ext.empty()) path += "." + ext;
        }
        const std::string title = r.title;
        if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !isDir(folderOf(path))) {
            box(r.owner, path + "\r\n\xC2\xB7\xBE\xB6\xB2\xBB\xB4\xE6\xD4\xDA\xA1\xA3\r\n\xC7\xEB\xBC\xEC\xB2\xE9\xC2\xB7\xBE\xB6\xCA\xC7\xB7\xF1\xD5\xFD\xC8\xB7\xA1\xA3",
                title, MB_OK | MB_ICONWARNING);  // 路径不存在。请检查路径是否正确。
            return false;
        }
        // Asked after the extension was added, so the checks below look at the path that will be
        // returned.
        const bool exists = isFile(path);
        if (!save && (flags & OFN_FILEMUSTEXIST) && !exists) {
            box(r.owner, path + "\r\n\xD5\xD2\xB2\xBB\xB5\xBD\xCE\xC4\xBC\xFE\xA1\xA3\r\n\xC7\xEB\xBC\xEC\xB2\xE9\xCE\xC4\xBC\xFE\xC3\xFB\xCA\xC7\xB7\xF1\xD5\xFD\xC8\xB7\xA3\xAC\xC8\xBB\xBA\xF3\xD6\xD8\xCA\xD4\xA1\xA3",
                title, MB_OK | MB_ICONWARNING);  // 找不到文件。请检查文件名是否正确，然后重试。
            return false;
        }
        if (exists && (flags & OFN_NOREADONLYRETURN) && (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY)) {
            box(r.owner, path + "\r\n\xB4\xCB\xCE\xC4\xBC\xFE\xCA\xC7\xD6\xBB\xB6\xC1\xB5\xC4\xA1\xA3\r\n\xC7\xEB\xCA\xB9\xD3\xC3\xC6\xE4\xCB\xFB\xCE\xC4\xBC\xFE\xC3\xFB\xA1\xA3",
                title, MB_OK | MB_ICONWARNING);  // 此文件是只读的。请使用其他文件名。
            return false;
        }
        // The last check, so the user is not asked to replace a file that would be refused anyway.
        // Any answer but Yes goes back to the dialog.
        if (save && exists && (flags & OFN_OVERWRITEPROMPT)) {
            int a = box(r.owner, path + " \xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xA1\xA3\r\n\xD2\xAA\xCC\xE6\xBB\xBB\xCB\xFC\xC2\xF0\xA3\xBF",
                        title, MB_YESNO | MB_ICONWARNING);  // 已经存在。要替换它吗？
            if (a != IDYES) return false;
        }
        // Set only when the checks above have passed; an empty chosen therefore means that no name
        // was accepted.
        chosen = path;
        chosenFilter = filterIndex;
        return true;
    };

    HWND owner = r.owner;
    // The dialog runs on the GUI thread while the caller waits for the result, so the references
    // captured here stay valid.
    bool ok = static_cast<bool>(plat::CallOnGuiThread([&]() -> LRESULT {
        return plat::fileDialogPresenter().showFileDialog(r) ? 1 : 0;
    }));
    (void)owner;
    // A presenter that returns true without an accepted name counts as cancelled too.
    if (!ok || chosen.empty()) return FALSE;

    // the name goes out only when it fits: a longer one is never written past nMaxFile
    if (chosen.size() + 1 > ofn->nMaxFile) {
        // The size needed goes into the first two bytes, limited to 0xFFFF: a path of 300
        // characters stores 301. A one-byte buffer has no room for it and stays as it is. memcpy
        // is used because a char buffer need not be aligned for a WORD.
        if (ofn->nMaxFile >= 2) {
            const WORD need = static_cast<WORD>(std::min<size_t>(chosen.size() + 1, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &need, sizeof need);
        }
        return fail(FNERR_BUFFERTOOSMALL);
    }
    std::memcpy(ofn->lpstrFile, chosen.c_str(), chosen.size() + 1);
    const size_t ns = nameStart(chosen);
    const std::string name = chosen.substr(ns);
    // Offsets count from the start of the path: C:\a\pic.bmp gives 5 for the name and 9 for the
    // extension. Without an extension the second points at the terminator.
    ofn->nFileOffset = static_cast<WORD>(ns);
    const size_t es = extStart(name);
    ofn->nFileExtension = static_cast<WORD>(es == std::string::npos ? chosen.size() : ns + es);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) copyOut(name, ofn->lpstrFileTitle, ofn->nMaxFileTitle);
    ofn->nFilterIndex = static_cast<DWORD>(chosenFilter);
    // Both flags are cleared first, as the caller's structure may still carry them from an earlier
    // call.
    ofn->Flags &= ~(OFN_EXTENSIONDIFFERENT | OFN_READONLY);
    // Compared without case, so a.BMP with default bmp does not count as different. A name without
    // an extension does not set the flag.
    if (hasDefExt && es != std::string::npos && _stricmp(name.c_str() + es, r.defExt.c_str()) != 0)
        ofn->Flags |= OFN_EXTENSIONDIFFERENT;
    // Changes the directory of the whole process, so later relative paths start from the chosen
    // folder unless the caller passed OFN_NOCHANGEDIR.
    if (!(flags & OFN_NOCHANGEDIR)) SetCurrentDirectoryA(folderOf(chosen).c_str());
    return TRUE;
}

// ---- the product's dialogs ---------------------------------------------------------------------

constexpr const char* kDialogClass = "PlatCommonDialog";
constexpr int kBtnW = 75, kBtnH = 23;

// Links one dialog window to the code that runs it. The callbacks set done to end the loop and ok
// to give the result. It lives on the caller's stack and the window holds a plain pointer to it,
// so runDialog destroys the window before it returns.
struct Dlg {
    bool done = false;
    bool ok = false;
    // Also called directly with a null control, when Enter stands for the OK button.
    std::function<void(int id, int code, HWND ctl)> command;
    std::function<void(HDC)> paint;
    std::function<void(POINT)> click;
    HWND focus = nullptr;  // the control that has the focus first
};

LRESULT CALLBACK DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Null for messages that arrive before WM_NCCREATE has stored the pointer, hence the tests of
    // d below.
    Dlg* d = reinterpret_cast<Dlg*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
            SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(h, &rc);
            fillRect(reinterpret_cast<HDC>(wp), rc, GetSysColor(COLOR_BTNFACE));
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (d && d->paint) d->paint(dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            // The halves are read as signed 16-bit values, so a point left of or above the client
            // area stays negative.
            if (d && d->click) d->click(POINT{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))});
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // Gives labels and check boxes the dialog's own background, so they do not stand out
            // as patches.
            SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
            SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_COMMAND:
            if (d && d->command) d->command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
            return 0;
        case WM_CLOSE:
            // Only marks the end. The window is left for runDialog to destroy, which must enable
            // the owner first.
            if (d) d->done = true, d->ok = false;
            return 0;
        default: break;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

// Labels pass -1 as their id, since nothing refers to them again.
HWND child(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id) {
    HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
    return c;
}

// The order is that of the child windows, so build has to create the controls in the order Tab
// should visit them. Read anew for each Tab, so a control disabled meanwhile is skipped.
std::vector<HWND> tabStops(HWND dlg) {
    std::vector<HWND> v;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if ((GetWindowLongA(c, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(c) && IsWindowEnabled(c)) v.push_back(c);
    return v;
}

// Runs a dialog made by build (client w x h) modally; Enter is OK (IDOK), Esc is Cancel.
bool runDialog(HWND ownerIn, const std::string& title, int w, int h, Dlg& d,
               const std::function<void(HWND)>& build) {
    // The class is registered once, at the first dialog. The flag needs no lock, because the
    // presenters are called through CallOnGuiThread.
    static bool registered = false;
    if (!registered) {
        registerControlClass(kDialogClass, DialogProc, CS_DBLCLKS, IDC_ARROW, nullptr);
        registered = true;
    }
    // The owner may be a control deep in a window; it is the top-level window around it that has
    // to be disabled.
    HWND owner = ownerIn && IsWindow(ownerIn) ? GetAncestor(ownerIn, GA_ROOT) : nullptr;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD ex = WS_EX_DLGMODALFRAME;
    RECT wr{0, 0, w, h};
    // w and h are the client size that build lays its controls out in; caption and frame are added
    // here.
    AdjustWindowRectEx(&wr, style, FALSE, ex);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int W = wr.right - wr.left, H = wr.bottom - wr.top;
    HWND dlg = CreateWindowExA(ex, kDialogClass, title.c_str(), style, work.left + (work.right - work.left - W) / 2,
                               work.top + (work.bottom - work.top - H) / 2, W, H, owner, nullptr, nullptr, &d);
    if (!dlg) return false;
    // Remembered so that an owner that was already disabled, such as one below another modal
    // dialog, is not enabled too early at the end.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    // The controls are made while the dialog is still hidden, and before tabStops looks for them.
    build(dlg);
    ShowWindow(dlg, SW_SHOW);
    SetActiveWindow(dlg);
    auto stops = tabStops(dlg);
    if (d.focus) SetFocus(d.focus);
    else if (!stops.empty()) SetFocus(stops.front());
    UpdateWindow(dlg);
    const plat::ModalEnd end = plat::RunModalLoop(
        [&] { return d.done || !IsWindow(dlg); },
        [&](MSG& m) {
            // Looks only at key presses for this dialog and its controls. True marks a key as
            // dealt with; false lets it go on to the control.
            if (m.message != WM_KEYDOWN || !m.hwnd || (m.hwnd != dlg && !IsChild(dlg, m.hwnd))) return false;
            if (m.wParam == VK_RETURN) {
                // Enter acts as OK wherever the focus is, even on the Cancel button.
                if (d.command) d.command(IDOK, BN_CLICKED, nullptr);
                return true;
            }
            if (m.wParam == VK_ESCAPE) {
                // Esc closes a dropped list first
                char cls[32] = {};
                HWND f = GetFocus();
                // In a combo with an edit the focus is on the inner edit, so its parent is looked
                // at. If that combo is dropped, Esc is passed on and closes only the list.
                HWND combo = f ? (GetClassNameA(f, cls, sizeof cls), _stricmp(cls, "Edit") == 0 ? GetParent(f) : f) : nullptr;
                if (combo && isClass(combo, "ComboBox") && SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0)) return false;
                d.done = true;
                d.ok = false;
                return true;
            }
            if (m.wParam == VK_TAB) {
                auto v = tabStops(dlg);
                if (v.empty()) return true;
                HWND f = GetFocus();
                // IsChild is needed for a combo box: the focus is on its inner edit, while the tab
                // stop is the combo.
                auto it = std::find_if(v.begin(), v.end(), [&](HWND c) { return c == f || IsChild(c, f); });
                long i = it == v.end() ? 0 : (it - v.begin());
                const long n = static_cast<long>(v.size());
                // Wraps at both ends: with 4 stops, Tab from 3 goes to 0 and Shift+Tab from 0
                // gives (0 + 4 - 1) % 4 = 3. Adding n keeps the sum from going negative.
                i = GetKeyState(VK_SHIFT) < 0 ? (i + n - 1) % n : (i + 1) % n;
                SetFocus(v[static_cast<size_t>(i)]);
                return true;
            }
            return false;
        },
        [&] {
            // Tells the owner that the dialog is waiting, as modal dialogs do, so it can use the
            // time.
            if (owner && IsWindow(owner)) SendMessageA(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dlg));
        });
    // The owner is enabled before the dialog goes. A disabled window cannot be activated, and the
    // system would bring some other window to the front.
    if (ownerWasEnabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    if (IsWindow(dlg)) DestroyWindow(dlg);
    // If the loop ended because the program is quitting, the dialog counts as cancelled whatever
    // ok says.
    return end != plat::ModalEnd::Quit && d.ok;
}

// The buffer has one byte more than the length for the terminator, which the last resize removes
// again.
std::string windowText(HWND h) {
    int n = GetWindowTextLengthA(h);
    std::string s(static_cast<size_t>(std::max(0, n)) + 1, '\0');
    GetWindowTextA(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(0, n)));
    return s;
}

// Wildcards * and ? against a name, ASCII letters without case.
bool wildMatch(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            if (!p[1]) return true;
            // Tries the rest of the pattern at each position of the name: *.bmp against a.b.bmp
            // fails at the first dot and succeeds at the second. The empty end needs no try,
            // because a character other than a star follows here.
            for (; *s; ++s)
                if (wildMatch(p + 1, s)) return true;
            return false;
        }
        if (!*s) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*s)))
            return false;
    }
    // The pattern is used up; a match needs the name to be used up too.
    return !*s;
}

bool matchesAny(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        std::string p = patterns.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        // *.* is taken as any name. Compared literally it would leave out names without a dot,
        // such as README. Leading spaces are cut above so that "*.jpg; *.png" works.
        if (p == "*.*" || wildMatch(p.c_str(), name.c_str())) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// True for C: and C:\, where there is no parent folder to offer.
bool isRoot(const std::string& folder) { return folder.size() <= 3 && folder.size() >= 2 && folder[1] == ':'; }

// Holds no state of its own. Each dialog keeps its state in local variables that its callbacks
// refer to; this works because runDialog returns only after the dialog has ended.
class WindowFileDialogs final : public IFileDialogPresenter {
public:
    bool showFileDialog(const FileDialogRequest& r) override {
        enum { kPath = 100, kList = 101, kName = 102, kTypes = 103 };
        Dlg d;
        std::string folder = r.folder;
        int filter = r.filterIndex;
        HWND pathLabel = nullptr, list = nullptr, nameEdit = nullptr, types = nullptr;
        // Element i belongs to row i of the list box; both are filled in the same order by refill.
        std::vector<std::pair<bool, std::string>> entries;  // (is a folder, name)
        auto patterns = [&] {
            if (filter >= 1 && filter <= static_cast<int>(r.filters.size()))
                return r.filters[static_cast<size_t>(filter) - 1].second;
            // Without a usable filter the files are not narrowed down.
            return std::string("*.*");
        };
        auto refill = [&] {
            SetWindowTextA(pathLabel, folder.c_str());
            entries.clear();
            // Added before the search results and kept out of the sort, so it stays the first row.
            if (!isRoot(folder)) entries.emplace_back(true, "..");
            std::vector<std::pair<bool, std::string>> found;
            WIN32_FIND_DATAA fd{};
            std::string base = folder.back() == '\\' ? folder : folder + "\\";
            HANDLE fh = FindFirstFileA((base + "*").c_str(), &fd);
            // A folder that cannot be read is shown with no entries of its own, and the user can
            // still go up.
            if (fh != INVALID_HANDLE_VALUE) {
                do {
                    std::string n = fd.cFileName;
                    if (n == "." || n == "..") continue;
                    bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                    // Folders are shown whatever the filter, otherwise the user could not move
                    // through them.
                    if (dir || matchesAny(patterns(), n)) found.emplace_back(dir, n);
                } while (FindNextFileA(fh, &fd));
                FindClose(fh);
            }
            // Folders come before files, each group by name without case.
            std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                if (a.first != b.first) return a.first;
                return _stricmp(a.second.c_str(), b.second.c_str()) < 0;
            });
            entries.insert(entries.end(), found.begin(), found.end());
            SendMessageA(list, LB_RESETCONTENT, 0, 0);
            for (const auto& e : entries) {
                // The brackets are for display only; entries keeps the bare name, which is what
                // gets joined to the path.
                std::string t = e.first ? "[" + e.second + "]" : e.second;
                SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
            }
        };
        // to may refer to a string inside entries, which refill clears, so the new folder is
        // worked out completely before that call.
        auto enter = [&](const std::string& to) {
            // The folder text has no trailing backslash except at a root, so folderOf turns C:\a\b
            // into C:\a and C:\a into C:\.
            folder = to == ".." ? folderOf(folder.back() == '\\' && folder.size() > 3 ? folder.substr(0, folder.size() - 1) : folder)
                                : absoluteOf(to, folder);
            if (folder.empty()) folder = r.folder;
            refill();
        };
        d.command = [&](int id, int code, HWND) {
            if (id == IDCANCEL && code == BN_CLICKED) {
                d.done = true;
                d.ok = false;
            } else if (id == IDOK && code == BN_CLICKED) {
                std::string typed = windowText(nameEdit);
                // A typed name goes before the selection in the list, which is used only when the
                // edit is empty.
                if (typed.empty()) {
                    int sel = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
                    if (sel >= 0 && sel < static_cast<int>(entries.size())) {
                        if (entries[static_cast<size_t>(sel)].first) {
                            enter(entries[static_cast<size_t>(sel)].second);
                            return;
                        }
                        typed = entries[static_cast<size_t>(sel)].second;
                    }
                }
                if (typed.empty()) return;
                // Joined to the folder now shown. r.accept joins relative names to the folder the
                // dialog started in, so it must be given the full path.
                std::string abs = absoluteOf(typed, folder);
                if (isDir(abs)) {  // a folder typed: go there
                    folder = abs;
                    SetWindowTextA(nameEdit, "");
                    refill();
                    return;
                }
                // When the name is refused, the dialog stays open with the text still in the edit.
                // folder and filter are untouched as well.
                if (r.accept && r.accept(abs, filter)) {
                    d.done = true;
                    d.ok = true;
                }
            } else if (id == kList && code == LBN_SELCHANGE) {
                int sel = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
                // Selecting a folder leaves the name edit alone, so a name already typed for
                // saving is kept while the user moves around.
                if (sel >= 0 && sel < static_cast<int>(entries.size()) && !entries[static_cast<size_t>(sel)].first)
                    SetWindowTextA(nameEdit, entries[static_cast<size_t>(sel)].second.c_str());
            } else if (id == kList && code == LBN_DBLCLK) {
                int sel = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
                if (sel < 0 || sel >= static_cast<int>(entries.size())) return;
                // A folder is entered. For a file the selection change before the double click has
                // already put its name in the edit, so OK can take it from there.
                if (entries[static_cast<size_t>(sel)].first) enter(entries[static_cast<size_t>(sel)].second);
                else d.command(IDOK, BN_CLICKED, nullptr);
            } else if (id == kTypes && code == CBN_SELCHANGE) {
                // Combo rows count from 0, filters from 1.
                filter = static_cast<int>(SendMessageA(types, CB_GETCURSEL, 0, 0)) + 1;
                refill();
            }
        };
        const char* lookIn = r.save ? "\xB1\xA3\xB4\xE6\xD4\xDA:" : "\xB2\xE9\xD5\xD2\xB7\xB6\xCE\xA7:";  // 保存在: 查找范围:
        return runDialog(r.owner, r.title, 420, 300, d, [&](HWND dlg) {
            child(dlg, "STATIC", lookIn, SS_LEFT, 10, 12, 70, 16, -1);
            pathLabel = child(dlg, "STATIC", "", SS_LEFT | SS_NOPREFIX, 82, 12, 328, 16, kPath);
            // Without LBS_SORT, because a sorting list box would put the rows in another order
            // than entries.
            list = child(dlg, "LISTBOX", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 10, 34,
                         400, 170, kList);
            child(dlg, "STATIC", "\xCE\xC4\xBC\xFE\xC3\xFB:", SS_LEFT, 10, 216, 70, 16, -1);  // 文件名:
            nameEdit = child(dlg, "EDIT", r.fileName.c_str(), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 82, 212, 240, 22, kName);
            child(dlg, "STATIC", "\xCE\xC4\xBC\xFE\xC0\xE0\xD0\xCD:", SS_LEFT, 10, 248, 70, 16, -1);  // 文件类型:
            // The height of 160 covers the open list too; the closed combo shrinks to its field.
            types = child(dlg, "COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 82, 244, 240, 160, kTypes);
            for (const auto& f : r.filters) SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
            // Selecting by message sends no CBN_SELCHANGE, so the list is not filled by this;
            // refill is called at the end, when the controls it writes to exist.
            if (!r.filters.empty()) SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(filter - 1), 0);
            child(dlg, "BUTTON", r.save ? "\xB1\xA3\xB4\xE6(&S)" : "\xB4\xF2\xBF\xAA(&O)", WS_TABSTOP | BS_DEFPUSHBUTTON, 335,
                  211, kBtnW, kBtnH, IDOK);  // 保存 打开
            child(dlg, "BUTTON", "\xC8\xA1\xCF\xFB", WS_TABSTOP | BS_PUSHBUTTON, 335, 243, kBtnW, kBtnH, IDCANCEL);  // 取消
            refill();
            d.focus = nameEdit;
        });
    }

    // Offers a fixed grid of 8 by 6 colours. The custom colours in the request are left as they
    // came.
    bool showColorDialog(ColorDialogRequest& r) override {
        static const COLORREF basic[48] = {
            RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128), RGB(128, 255, 255), RGB(0, 128, 255), RGB(255, 128, 192), RGB(255, 128, 255),
            RGB(255, 0, 0),     RGB(255, 255, 0),   RGB(128, 255, 0),   RGB(0, 255, 64),  RGB(0, 255, 255),   RGB(0, 128, 192), RGB(128, 128, 192), RGB(255, 0, 255),
            RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128), RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64), RGB(255, 0, 128),
            RGB(128, 0, 0),     RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),  RGB(0, 0, 255),     RGB(0, 0, 160),   RGB(128, 0, 128),  RGB(128, 0, 255),
            RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),      RGB(0, 64, 64),   RGB(0, 0, 128),     RGB(0, 0, 64),    RGB(64, 0, 64),    RGB(64, 0, 128),
            RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128), RGB(192, 192, 192), RGB(64, 0, 64), RGB(255, 255, 255)};
        constexpr int kCell = 20, kLeft = 10, kTop = 10;
        Dlg d;
        // A working copy, so that Cancel leaves the request unchanged.
        COLORREF cur = r.color;
        HWND self = nullptr;
        d.paint = [&](HDC dc) {
            for (int i = 0; i < 48; ++i) {
                // Cells are 20 pixels apart and 16 wide. Index 10 is column 2, row 1, so its
                // square starts at 50, 30.
                RECT c{kLeft + (i % 8) * kCell, kTop + (i / 8) * kCell, kLeft + (i % 8) * kCell + kCell - 4,
                       kTop + (i / 8) * kCell + kCell - 4};
                fillRect(dc, c, basic[i]);
                RECT e = c;
                DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
                // Compared by colour and not by index: RGB(64, 0, 64) is in the table twice and
                // both squares get the mark. A colour outside the table has no mark and shows only
                // in the sample below.
                if (basic[i] == cur) {
                    RECT f{c.left - 2, c.top - 2, c.right + 2, c.bottom + 2};
                    DrawFocusRect(dc, &f);
                }
            }
            RECT prev{kLeft, kTop + 6 * kCell + 6, kLeft + 8 * kCell - 4, kTop + 6 * kCell + 30};
            fillRect(dc, prev, cur);
            RECT e = prev;
            DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
        };
        d.click = [&](POINT p) {
            int col = (p.x - kLeft) / kCell, row = (p.y - kTop) / kCell;
            // Division rounds toward zero, so a click at x = 5 gives (5 - 10) / 20 = 0, which
            // looks like column 0; the tests against kLeft and kTop catch that. A click in the gap
            // beside a square counts for that square.
            if (p.x < kLeft || p.y < kTop || col >= 8 || row >= 6) return;
            cur = basic[row * 8 + col];
            // Repaints the whole dialog, since the old mark, the new mark and the sample all
            // change.
            InvalidateRect(self, nullptr, TRUE);
        };
        d.command = [&](int id, int code, HWND) {
            if (code != BN_CLICKED) return;
            if (id == IDOK || id == IDCANCEL) {
                d.done = true;
                d.ok = id == IDOK;
            }
        };
        bool ok = runDialog(r.owner, "\xD1\xD5\xC9\xAB", 8 * kCell + 20, 6 * kCell + 80, d, [&](HWND dlg) {  // 颜色
            // Stored while the dialog is being built, before it is shown and can be clicked.
            self = dlg;
            child(dlg, "BUTTON", "\xC8\xB7\xB6\xA8", WS_TABSTOP | BS_DEFPUSHBUTTON, 8 * kCell + 20 - 2 * kBtnW - 16,
                  6 * kCell + 50, kBtnW, kBtnH, IDOK);  // 确定
            child(dlg, "BUTTON", "\xC8\xA1\xCF\xFB", WS_TABSTOP | BS_PUSHBUTTON, 8 * kCell + 20 - kBtnW - 8, 6 * kCell + 50,
                  kBtnW, kBtnH, IDCANCEL);
        });
        if (ok) r.color = cur;
        return ok;
    }

    bool showFontDialog(FontDialogRequest& r) override {
        enum { kFace = 100, kSize = 101, kBold = 102, kItalic = 103 };
        static const char* faces[] = {"\xCB\xCE\xCC\xE5", "\xBA\xDA\xCC\xE5", "\xBF\xAC\xCC\xE5", "Arial", "Tahoma",
                                      "Courier New"};  // 宋体 黑体 楷体
        Dlg d;
        HWND face = nullptr, size = nullptr, bold = nullptr, italic = nullptr;
        d.command = [&](int id, int code, HWND) {
            if (code != BN_CLICKED) return;
            if (id == IDCANCEL) {
                d.done = true;
                d.ok = false;
            } else if (id == IDOK) {
                std::string f = windowText(face);
                int pt = std::atoi(windowText(size).c_str());
                // atoi gives 0 for an empty or unreadable size. Such input, or a size above 999,
                // leaves the dialog open, and r has not been touched yet.
                if (f.empty() || pt <= 0 || pt > 999) return;
                r.face = f;
                // Sizes are kept in tenths of a point: 12 becomes 120.
                r.pointSize10 = pt * 10;
                r.bold = SendMessageA(bold, BM_GETCHECK, 0, 0) == BST_CHECKED;
                r.italic = SendMessageA(italic, BM_GETCHECK, 0, 0) == BST_CHECKED;
                d.done = true;
                d.ok = true;
            }
        };
        return runDialog(r.owner, "\xD7\xD6\xCC\xE5", 300, 130, d, [&](HWND dlg) {  // 字体
            child(dlg, "STATIC", "\xD7\xD6\xCC\xE5:", SS_LEFT, 10, 14, 50, 16, -1);
            // CBS_DROPDOWN has an edit, so a face that is not in the list can be typed.
            face = child(dlg, "COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWN | WS_VSCROLL, 62, 10, 140, 160, kFace);
            for (const char* f : faces) SendMessageA(face, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f));
            // Writes the edit only, so the current face appears even when the list has no such
            // item.
            SetWindowTextA(face, r.face.c_str());
            child(dlg, "STATIC", "\xB4\xF3\xD0\xA1:", SS_LEFT, 10, 46, 50, 16, -1);  // 大小:
            char buf[16];
            // Only whole points are shown: 105 appears as 10.
            std::snprintf(buf, sizeof buf, "%d", r.pointSize10 / 10);
            size = child(dlg, "EDIT", buf, WS_BORDER | WS_TABSTOP | ES_NUMBER, 62, 42, 60, 22, kSize);
            bold = child(dlg, "BUTTON", "\xB4\xD6\xCC\xE5", WS_TABSTOP | BS_AUTOCHECKBOX, 130, 44, 60, 18, kBold);  // 粗体
            italic = child(dlg, "BUTTON", "\xD0\xB1\xCC\xE5", WS_TABSTOP | BS_AUTOCHECKBOX, 196, 44, 60, 18, kItalic);  // 斜体
            SendMessageA(bold, BM_SETCHECK, r.bold ? BST_CHECKED : BST_UNCHECKED, 0);
            SendMessageA(italic, BM_SETCHECK, r.italic ? BST_CHECKED : BST_UNCHECKED, 0);
            child(dlg, "BUTTON", "\xC8\xB7\xB6\xA8", WS_TABSTOP | BS_DEFPUSHBUTTON, 300 - 2 * kBtnW - 16, 96, kBtnW, kBtnH, IDOK);
            child(dlg, "BUTTON", "\xC8\xA1\xCF\xFB", WS_TABSTOP | BS_PUSHBUTTON, 300 - kBtnW - 8, 96, kBtnW, kBtnH, IDCANCEL);
        });
    }

    bool showPrintDialog(PrintDialogRequest& r) override {
        enum { kPrinter = 100, kLandscape = 101, kCopies = 102 };
        Dlg d;
        HWND landscape = nullptr, copies = nullptr;
        d.command = [&](int id, int code, HWND) {
            if (code != BN_CLICKED) return;
            if (id == IDCANCEL) {
                d.done = true;
                d.ok = false;
            } else if (id == IDOK) {
                r.printer = kPrinterName;
                r.landscape = SendMessageA(landscape, BM_GETCHECK, 0, 0) == BST_CHECKED;
                // Bad input is corrected here and does not keep the dialog open: an empty field or
                // 0 gives 1, and 5000 gives 999.
                r.copies = std::clamp(std::atoi(windowText(copies).c_str()), 1, 999);
                d.done = true;
                d.ok = true;
            }
        };
        return runDialog(r.owner, "\xB4\xF2\xD3\xA1", 300, 110, d, [&](HWND dlg) {  // 打印
            child(dlg, "STATIC", "\xB4\xF2\xD3\xA1\xBB\xFA:", SS_LEFT, 10, 14, 60, 16, -1);  // 打印机:
            // Has a single entry and is not read back; OK stores kPrinterName directly.
            HWND p = child(dlg, "COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWNLIST, 72, 10, 200, 80, kPrinter);
            SendMessageA(p, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPrinterName));
            SendMessageA(p, CB_SETCURSEL, 0, 0);
            landscape = child(dlg, "BUTTON", "\xBA\xE1\xCF\xF2", WS_TABSTOP | BS_AUTOCHECKBOX, 10, 44, 80, 18, kLandscape);  // 横向
            SendMessageA(landscape, BM_SETCHECK, r.landscape ? BST_CHECKED : BST_UNCHECKED, 0);
            child(dlg, "STATIC", "\xB7\xDD\xCA\xFD:", SS_LEFT, 110, 46, 40, 16, -1);  // 份数:
            char buf[16];
            std::snprintf(buf, sizeof buf, "%d", std::max(1, r.copies));
            copies = child(dlg, "EDIT", buf, WS_BORDER | WS_TABSTOP | ES_NUMBER, 152, 42, 50, 22, kCopies);
            child(dlg, "BUTTON", "\xC8\xB7\xB6\xA8", WS_TABSTOP | BS_DEFPUSHBUTTON, 300 - 2 * kBtnW - 16, 78, kBtnW, kBtnH, IDOK);
            child(dlg, "BUTTON", "\xC8\xA1\xCF\xFB", WS_TABSTOP | BS_PUSHBUTTON, 300 - kBtnW - 8, 78, kBtnW, kBtnH, IDCANCEL);
        });
    }
};

}  // namespace

void installCommonDialogs() {
    // Made once and not deleted, so the pointer kept as the default stays valid to the end. A
    // presenter set with setFileDialogPresenter still goes first.
    static auto* dialogs = new WindowFileDialogs;
    plat::setDefaultFileDialogPresenter(dialogs);
}

}  // namespace plat::ctl

namespace win {

using plat::ctl::t_lastError;

// Answers for the calling thread only, and only about the last dialog function it called.
DWORD CommDlgExtendedError() { return t_lastError; }

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) { return plat::ctl::runFileDialog(ofn, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) { return plat::ctl::runFileDialog(ofn, true); }

// Copies the structure into a request, shows it on the GUI thread and writes back only after OK;
// after Cancel the caller's values are unchanged.
BOOL ChooseColorA(CHOOSECOLORA* cc) {
    t_lastError = 0;
    if (!cc) return plat::ctl::fail(CDERR_INITIALIZATION);
    if (cc->lStructSize != sizeof(CHOOSECOLORA)) return plat::ctl::fail(CDERR_STRUCTSIZE);
    if (!cc->lpCustColors) return plat::ctl::fail(CDERR_INITIALIZATION);
    plat::ColorDialogRequest r;
    r.owner = cc->hwndOwner;
    // rgbResult counts as input only with CC_RGBINIT; otherwise the dialog starts with black.
    r.color = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
    std::memcpy(r.custom, cc->lpCustColors, sizeof r.custom);
    r.flags = cc->Flags;
    bool ok = plat::CallOnGuiThread([&]() -> LRESULT { return plat::fileDialogPresenter().showColorDialog(r) ? 1 : 0; }) != 0;
    if (!ok) return FALSE;
    // A COLORREF uses the low three bytes; the top byte is cleared.
    cc->rgbResult = r.color & 0xFFFFFF;
    std::memcpy(cc->lpCustColors, r.custom, sizeof r.custom);
    return TRUE;
}

// Turns the caller's LOGFONT into a face and a size in tenths of a point, and back again after OK,
// with 96 pixels to the inch both ways.
BOOL ChooseFontA(CHOOSEFONTA* cf) {
    t_lastError = 0;
    if (!cf) return plat::ctl::fail(CDERR_INITIALIZATION);
    if (cf->lStructSize != sizeof(CHOOSEFONTA)) return plat::ctl::fail(CDERR_STRUCTSIZE);
    if (!cf->lpLogFont) return plat::ctl::fail(CDERR_INITIALIZATION);
    LOGFONTA& lf = *cf->lpLogFont;
    plat::FontDialogRequest r;
    r.owner = cf->hwndOwner;
    r.flags = cf->Flags;
    if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
        // A face name that fills the field has no terminator, so the length is limited to the
        // field.
        r.face = std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
        int h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
        // 720 tenths of a point make an inch, and adding 48, half of 96, rounds. A height of -16
        // gives (11520 + 48) / 96 = 120, so 12 points. Height 0 means no size given and becomes 9
        // points.
        r.pointSize10 = h > 0 ? (h * 720 + 48) / 96 : 90;
        r.bold = lf.lfWeight >= FW_BOLD;
        r.italic = lf.lfItalic != 0;
        r.underline = lf.lfUnderline != 0;
        r.strikeOut = lf.lfStrikeOut != 0;
    } else {
        r.face = "\xCB\xCE\xCC\xE5";  // 宋体
    }
    r.color = cf->rgbColors;
    bool ok = plat::CallOnGuiThread([&]() -> LRESULT { return plat::fileDialogPresenter().showFontDialog(r) ? 1 : 0; }) != 0;
    if (!ok) return FALSE;
    if (cf->Flags & CF_LIMITSIZE) {
        int pt = r.pointSize10 / 10;
        // Compared in whole points: with limits 8 and 12, 140 becomes 120, while 105 counts as 10
        // and stays as it is.
        if (pt < cf->nSizeMin || pt > cf->nSizeMax) r.pointSize10 = std::clamp(pt, cf->nSizeMin, cf->nSizeMax) * 10;
    }
    // Clears the bytes after the new name, so nothing of a longer old one remains.
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    plat::ctl::copyOut(r.face, lf.lfFaceName, LF_FACESIZE);
    // The reverse of the sum above: 120 gives (11520 + 360) / 720 = 16, stored as -16. The minus
    // sign means character height without the internal leading.
    lf.lfHeight = -((r.pointSize10 * 96 + 360) / 720);
    lf.lfWidth = 0;
    lf.lfWeight = r.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = r.italic ? 1 : 0;
    lf.lfUnderline = r.underline ? 1 : 0;
    lf.lfStrikeOut = r.strikeOut ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    cf->iPointSize = r.pointSize10;
    // Without CF_EFFECTS the caller did not ask for a colour, so its value is kept.
    if (cf->Flags & CF_EFFECTS) cf->rgbColors = r.color;
    return TRUE;
}

// Takes the settings from the caller's device mode, shows the dialog or uses the defaults, then
// hands back new global blocks and, if asked for, a device context.
BOOL PrintDlgA(PRINTDLGA* pd) {
    t_lastError = 0;
    if (!pd) return plat::ctl::fail(CDERR_INITIALIZATION);
    if (pd->lStructSize != sizeof(PRINTDLGA)) return plat::ctl::fail(CDERR_STRUCTSIZE);
    plat::PrintDialogRequest r;
    r.owner = pd->hwndOwner;
    r.flags = pd->Flags;
    r.copies = std::max<int>(1, pd->nCopies);
    r.fromPage = pd->nFromPage;
    r.toPage = pd->nToPage;
    r.minPage = pd->nMinPage;
    r.maxPage = pd->nMaxPage;
    // a caller's device mode is read only when the block holds one
    if (pd->hDevMode && GlobalSize(pd->hDevMode) >= sizeof(DEVMODEA)) {
        if (auto* dm = static_cast<DEVMODEA*>(GlobalLock(pd->hDevMode))) {
            // dmOrientation is valid only if dmFields says so; otherwise the paper starts upright.
            r.landscape = (dm->dmFields & DM_ORIENTATION) && dm->dmOrientation == DMORIENT_LANDSCAPE;
            GlobalUnlock(pd->hDevMode);
        }
    }
    bool ok = true;
    // The caller wants the default printer's data without a dialog, so nothing is shown.
    if (pd->Flags & PD_RETURNDEFAULT) {
        r.printer = kPrinterName;
    } else {
        ok = plat::CallOnGuiThread([&]() -> LRESULT { return plat::fileDialogPresenter().showPrintDialog(r) ? 1 : 0; }) != 0;
    }
    // Leaves before the old blocks are freed, so after Cancel the caller's handles are still good.
    if (!ok) return FALSE;
    if (r.printer.empty()) r.printer = kPrinterName;
    // the device mode and names of the one printer, in new blocks
    if (pd->hDevMode) GlobalFree(pd->hDevMode);
    // The old blocks are gone from here on, and a copy of their handles kept by the caller is no
    // longer valid. The orientation was read from the device mode earlier for this reason.
    if (pd->hDevNames) GlobalFree(pd->hDevNames);
    pd->hDevMode = GlobalAlloc(GHND, sizeof(DEVMODEA));
    DEVMODEA dmOut{};
    plat::ctl::copyOut(r.printer, reinterpret_cast<char*>(dmOut.dmDeviceName), CCHDEVICENAME);
    dmOut.dmSize = sizeof(DEVMODEA);
    dmOut.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
    // Read back from this block on the next call, so the orientation carries over if the caller
    // passes the handle in again.
    dmOut.dmOrientation = r.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dmOut.dmPaperSize = DMPAPER_A4;
    dmOut.dmCopies = static_cast<short>(r.copies);
    if (auto* dm = static_cast<DEVMODEA*>(GlobalLock(pd->hDevMode))) {
        *dm = dmOut;
        GlobalUnlock(pd->hDevMode);
    }
    const std::string driver = "winspool", device = r.printer, port = "PDF";
    // One block holds the DEVNAMES header and three strings right after it; the 3 is for their
    // terminators.
    const size_t namesSize = sizeof(DEVNAMES) + driver.size() + device.size() + port.size() + 3;
    pd->hDevNames = GlobalAlloc(GHND, namesSize);
    if (auto* dn = static_cast<DEVNAMES*>(GlobalLock(pd->hDevNames))) {
        char* base = reinterpret_cast<char*>(dn);
        size_t off = sizeof(DEVNAMES);
        // Offsets count from the start of the block. The header takes 8 bytes, so the driver is at
        // 8 and the device, after "winspool" and its terminator, at 8 + 9 = 17.
        dn->wDriverOffset = static_cast<WORD>(off);
        std::memcpy(base + off, driver.c_str(), driver.size() + 1);
        off += driver.size() + 1;
        dn->wDeviceOffset = static_cast<WORD>(off);
        std::memcpy(base + off, device.c_str(), device.size() + 1);
        off += device.size() + 1;
        dn->wOutputOffset = static_cast<WORD>(off);
        std::memcpy(base + off, port.c_str(), port.size() + 1);
        dn->wDefault = 1;
        GlobalUnlock(pd->hDevNames);
    }
    pd->nCopies = static_cast<WORD>(r.copies);
    pd->nFromPage = static_cast<WORD>(r.fromPage);
    pd->nToPage = static_cast<WORD>(r.toPage);
    pd->hDC = nullptr;
    if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) {
        // Made from the same device mode that is handed back, so it has the chosen orientation.
        // PD_RETURNIC gets a context made the same way.
        pd->hDC = CreateDCA("WINSPOOL", r.printer.c_str(), nullptr, &dmOut);
        // The new blocks are already in the structure at this point and stay with the caller,
        // although the function returns FALSE.
        if (!pd->hDC) return plat::ctl::fail(PDERR_CREATEICFAILURE);
    }
    return TRUE;
}

}  // namespace win
