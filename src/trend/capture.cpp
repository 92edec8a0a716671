/*
 * Freezes the screen in a bitmap, lets the user draw a frame over it and saves the framed part as
 * a picture. RunScreenCapture makes the form, whose constructor copies the screen before the
 * window shows, and runs it modally. The mouse handlers share the frame's corners, m_framed,
 * pressed_ and bandShown_: the first drag makes the frame and later drags move one edge. A double
 * click leads to Save, which takes its pixels from the frozen copy through FramedBitmap. The form
 * stays open until a handler sets ModalResult, so a cancelled file dialog returns to the capture.
 */
#include "trend/capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "charts/draw/drawroutines.h"
#include "plat/atomic_file.h"
#include "vcl/dialogs.h"
#include "win/crt.h"
#include "win/fileapi.h"

namespace {

const char kCaptureHelp1[] = "按下鼠标左键并移动，可选择截图范围。";
const char kCaptureHelp2[] = "截图框出现后，拖动边框可调整其大小。双击鼠标左键保存图片，按下 “ESC”键或鼠标右键放弃。";

// The parent is also the label's owner and frees it; callers keep the pointer only to read its
// width or change its caption.
vcl::TLabel* CapLabel(vcl::TWinControl* parent, int x, int y, const char* text) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(text);
    l->Font()->SetColor(vcl::clWhite);
    return l;
}

// Compares the end of the name without regard to the case of ASCII letters: "shot.PNG" ends with
// ".png". A name shorter than the extension does not match.
bool CapEndsWith(const std::string& s, const std::string& ext) {
    if (s.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i) {
        char a = s[s.size() - ext.size() + i], b = ext[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

// The capture form fills the screen, so its messages are made topmost to stay in view.
void CapBox(win::HWND owner, const char* text, const char* title, win::UINT flags) {
    win::MessageBoxA(owner, text, title, flags | win::MB_TOPMOST);
}

// Copies bytes instead of writing through a pointer, because the header fields at 2 and 10 are not
// aligned for 32 bits. The caller makes sure that the value fits in the buffer.
template <class T>
void CapPut(std::vector<uint8_t>& out, size_t at, T v) {
    std::memcpy(out.data() + at, &v, sizeof v);
}

}  // namespace

TCaptureDlg::TCaptureDlg(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
    SetBorderStyle(vcl::bsNone);
    // The form sees keys before its child controls do, so Escape works wherever the focus is.
    KeyPreview = true;
    btnOK = new vcl::TButton(this);
    btnOK->SetParent(this);
    btnOK->SetCaption("OK");
    btnOK->ModalResult = vcl::mrOk;
    btnOK->SetVisible(false);
    btnCancel = new vcl::TButton(this);
    btnCancel->SetParent(this);
    btnCancel->SetCaption("Cancel");
    btnCancel->ModalResult = vcl::mrCancel;
    btnCancel->SetVisible(false);
    statPanel = new vcl::TPanel(this);
    statPanel->SetParent(this);
    statPanel->SetBounds(0, 0, 430, 66);
    statPanel->SetColor(vcl::clHighlight);
    statPanel->SetBevelOuter(vcl::bvNone);
    statPanel->SetCaption("");
    vcl::TLabel* help1 = CapLabel(statPanel, 8, 6, kCaptureHelp1);
    vcl::TLabel* help2 = CapLabel(statPanel, 8, 24, kCaptureHelp2);
    CapLabel(statPanel, 8, 44, "当前鼠标位置：X=");
    pX = CapLabel(statPanel, 112, 44, "0");
    CapLabel(statPanel, 160, 44, "Y=");
    pY = CapLabel(statPanel, 180, 44, "0");
    // The panel holds its longest line whole.
    statPanel->SetWidth(std::max({430, help1->Left() + help1->Width() + 8, help2->Left() + help2->Width() + 8}));
    OnPaint = [this](vcl::TObject* s) { FormPaint(s); };
    OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
        FormMouseDown(s, b, sh, x, y);
    };
    OnMouseMove = [this](vcl::TObject* s, vcl::TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
    OnMouseUp = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
        FormMouseUp(s, b, sh, x, y);
    };
    OnDblClick = [this](vcl::TObject* s) { FormDblClick(s); };
    OnKeyDown = [this](vcl::TObject* s, win::WORD& k, vcl::TShiftState sh) { FormKeyDown(s, k, sh); };
    // Called last, because it places statPanel, and before the form is shown, so the form is not
    // in its own picture.
    FormCreate(this);
}

// GDI deletes a bitmap only when no DC holds it; each method that selects this one puts the old
// object back.
TCaptureDlg::~TCaptureDlg() {
    if (m_screenBitmap) win::DeleteObject(m_screenBitmap);
}

// Copies the primary screen at its present size. The two sizes kept here also set the form's
// bounds, the painting and the panel's positions.
void TCaptureDlg::CaptureScreen() {
    screenWidth_ = win::GetSystemMetrics(win::SM_CXSCREEN);
    screenHeight_ = win::GetSystemMetrics(win::SM_CYSCREEN);
    win::HDC screen = win::GetDC(nullptr);
    win::HDC mem = win::CreateCompatibleDC(screen);
    m_screenBitmap = win::CreateCompatibleBitmap(screen, screenWidth_, screenHeight_);
    win::HGDIOBJ old = win::SelectObject(mem, m_screenBitmap);
    win::BitBlt(mem, 0, 0, screenWidth_, screenHeight_, screen, 0, 0, win::SRCCOPY);
    win::SelectObject(mem, old);
    win::DeleteDC(mem);
    win::ReleaseDC(nullptr, screen);
}

void TCaptureDlg::FormCreate(vcl::TObject*) {
    CaptureScreen();
    SetBounds(0, 0, screenWidth_, screenHeight_);
    SetCursor(vcl::crCross);
    statPanel->SetLeft(0);
    statPanel->SetTop(0);
    statPanel->SetVisible(true);
    // False means the panel is at the top left, true at the bottom right.
    m_panelAtCorner = false;
}

void TCaptureDlg::WndProc(vcl::TMessage& Message) {
    if (Message.Msg == win::WM_ERASEBKGND) {
        Message.Result = 1;  // the frozen screen covers everything
        return;
    }
    vcl::TForm::WndProc(Message);
}

void TCaptureDlg::FormPaint(vcl::TObject*) {
    win::HDC dc = Canvas()->Handle();
    win::HDC mem = win::CreateCompatibleDC(dc);
    win::HGDIOBJ old = win::SelectObject(mem, m_screenBitmap);
    win::BitBlt(dc, 0, 0, screenWidth_, screenHeight_, mem, 0, 0, win::SRCCOPY);
    win::SelectObject(mem, old);
    win::DeleteDC(mem);
    bandShown_ = false;
    // Until the frame is finished its second corner is the last drag point; afterwards it is the
    // stored right and bottom.
    if (m_framed || pressed_) DrawBand(m_frameLeft, m_frameTop, m_framed ? m_frameRight : m_dragPoint.x,
                                       m_framed ? m_frameBottom : m_dragPoint.y);
}

// An inverted rectangle: drawn twice it restores what was under it.
void TCaptureDlg::DrawBand(int left, int top, int right, int bottom) {
    // Asking for Handle() would create the window, so nothing is drawn before it exists.
    if (!HandleAllocated()) return;
    win::HDC dc = win::GetDC(Handle());
    const int oldRop = win::SetROP2(dc, win::R2_NOT);
    // An empty brush keeps the inversion to the outline; the inside stays as it is.
    win::HGDIOBJ oldBrush = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
    // Rectangle leaves out its right and bottom limits, hence the + 1; min and max allow a drag in
    // any direction. Corners (300, 200) and (100, 50) give 100, 50, 301, 201, with the lines on
    // 300 and 200.
    win::Rectangle(dc, std::min(left, right), std::min(top, bottom), std::max(left, right) + 1, std::max(top, bottom) + 1);
    win::SelectObject(dc, oldBrush);
    win::SetROP2(dc, oldRop);
    win::ReleaseDC(Handle(), dc);
    bandShown_ = !bandShown_;
}

// Keeps the panel away from the pointer. It jumps to the bottom right when the pointer enters the
// top left quarter, and back when the pointer enters the bottom right one. In the other two
// quarters it stays where it is, so it does not flicker between places.
void TCaptureDlg::MovePanel(int x, int y) {
    const bool topLeft = x < screenWidth_ / 2 && y < screenHeight_ / 2;
    const bool bottomRight = x >= screenWidth_ / 2 && y >= screenHeight_ / 2;
    if (topLeft && !m_panelAtCorner) {
        statPanel->SetLeft(screenWidth_ - statPanel->Width());
        statPanel->SetTop(screenHeight_ - statPanel->Height());
        m_panelAtCorner = true;
    } else if (bottomRight && m_panelAtCorner) {
        statPanel->SetLeft(0);
        statPanel->SetTop(0);
        m_panelAtCorner = false;
    }
    pX->SetCaption(std::to_string(x));
    pY->SetCaption(std::to_string(y));
}

// Puts the corners in order after a drag to the left or upwards. UpdateEdgeCursor tests for points
// between the edges and FramedBitmap refuses a negative size, so both need left <= right and top
// <= bottom.
void TCaptureDlg::NormalizeFrame() {
    if (m_frameLeft > m_frameRight) std::swap(m_frameLeft, m_frameRight);
    if (m_frameTop > m_frameBottom) std::swap(m_frameTop, m_frameBottom);
}

// Picks the edge that a press would drag: 0 top, 1 bottom, 2 left, 3 right, 0xFF none. An edge
// catches the pointer within 4 pixels, and top and bottom are tested first. With a frame from
// (100, 100) to (300, 200), the point (150, 103) gives the top, (102, 150) the left, and (102,
// 102) the top. Inside the frame the cursor changes but the edge stays 0xFF, so a drag there moves
// nothing.
void TCaptureDlg::UpdateEdgeCursor(int x, int y) {
    m_dragEdge = 0xFF;
    vcl::TCursor c = vcl::crCross;
    const bool betweenX = x > m_frameLeft && x < m_frameRight;
    const bool betweenY = y > m_frameTop && y < m_frameBottom;
    if (betweenX && std::abs(y - m_frameTop) <= 4) {
        m_dragEdge = 0;
        c = vcl::crSizeNS;
    } else if (betweenX && std::abs(y - m_frameBottom) <= 4) {
        m_dragEdge = 1;
        c = vcl::crSizeNS;
    } else if (betweenY && std::abs(x - m_frameLeft) <= 4) {
        m_dragEdge = 2;
        c = vcl::crSizeWE;
    } else if (betweenY && std::abs(x - m_frameRight) <= 4) {
        m_dragEdge = 3;
        c = vcl::crSizeWE;
    } else if (betweenX && betweenY) {
        c = vcl::crSizeAll;
    }
    SetCursor(c);
}

void TCaptureDlg::FormMouseDown(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
    if (Button == vcl::mbRight) {
        ModalResult = vcl::mrCancel;
        return;
    }
    if (Button != vcl::mbLeft) return;
    pressed_ = true;
    // With a frame present the press only sets pressed_; the edge to drag was chosen by the last
    // mouse move.
    if (!m_framed) {
        m_frameLeft = X;
        m_frameTop = Y;
        m_dragPoint = {X, Y};
    }
}

void TCaptureDlg::FormMouseMove(vcl::TObject*, vcl::TShiftState Shift, int X, int Y) {
    MovePanel(X, Y);
    // The edge is not chosen again during a drag, so it stays caught when the pointer runs ahead
    // of it by more than 4 pixels.
    if (m_framed && !(pressed_ && Shift.Contains(vcl::ssLeft))) UpdateEdgeCursor(X, Y);
    if (!pressed_ || !Shift.Contains(vcl::ssLeft)) return;
    if (!m_framed) {
        // The band is erased by drawing it again at the old point, so this must come before
        // m_dragPoint changes. On the first move there may be none yet, and drawing would then
        // leave one behind.
        if (bandShown_) DrawBand(m_frameLeft, m_frameTop, m_dragPoint.x, m_dragPoint.y);
        m_dragPoint = {X, Y};
        DrawBand(m_frameLeft, m_frameTop, m_dragPoint.x, m_dragPoint.y);
        return;
    }
    if (m_dragEdge > 3) return;
    NormalizeFrame();
    // Erases the frame at its old place; the same call after the switch draws it at the new one.
    // The corners may change only between the two calls. Putting them in order beforehand does no
    // harm, as DrawBand orders them itself.
    DrawBand(m_frameLeft, m_frameTop, m_frameRight, m_frameBottom);
    switch (m_dragEdge) {
        case 0: m_frameTop = Y; break;
        case 1: m_frameBottom = Y; break;
        case 2: m_frameLeft = X; break;
        default: m_frameRight = X; break;
    }
    DrawBand(m_frameLeft, m_frameTop, m_frameRight, m_frameBottom);
}

void TCaptureDlg::FormMouseUp(vcl::TObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
    // A release without a press seen by this form is ignored.
    if (Button != vcl::mbLeft || !pressed_) return;
    pressed_ = false;
    SetCursor(vcl::crCross);
    if (!m_framed) {
        if (X == m_frameLeft && Y == m_frameTop) {  // a click without a move draws no frame
            if (bandShown_) DrawBand(m_frameLeft, m_frameTop, m_dragPoint.x, m_dragPoint.y);
            return;
        }
        // Erased at m_dragPoint, where it was last drawn, and not at the release point, which may
        // differ.
        if (bandShown_) DrawBand(m_frameLeft, m_frameTop, m_dragPoint.x, m_dragPoint.y);
        m_frameRight = X;
        m_frameBottom = Y;
        m_framed = true;
        NormalizeFrame();
        DrawBand(m_frameLeft, m_frameTop, m_frameRight, m_frameBottom);
        return;
    }
    NormalizeFrame();
    m_dragEdge = 0xFF;
    Invalidate();  // the frame drawn again over the frozen screen
}

void TCaptureDlg::FormKeyDown(vcl::TObject*, win::WORD& Key, vcl::TShiftState) {
    if (Key == win::VK_ESCAPE) ModalResult = vcl::mrCancel;
}

// Builds a whole BMP file in memory: 14 bytes of file header, the info header, the colour table if
// there is one, then the rows. The result is empty without a frame or when GDI gives no rows;
// tooLarge marks the one case where the size was the reason.
std::vector<uint8_t> TCaptureDlg::FramedBitmap(bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    std::vector<uint8_t> out;
    // A frame from (100, 100) to (300, 200) gives 200 x 100 pixels, columns 101 to 300 and rows
    // 101 to 200.
    const int x = m_frameLeft + 1, y = m_frameTop + 1;
    const int w = m_frameRight - m_frameLeft, h = m_frameBottom - m_frameTop;
    if (!m_framed || w <= 0 || h <= 0 || !m_screenBitmap) return out;
    win::HDC screen = win::GetDC(nullptr);
    const int bits = win::GetDeviceCaps(screen, win::BITSPIXEL) * win::GetDeviceCaps(screen, win::PLANES);
    // Screens of 16 or 32 bits are saved with 24, which needs no colour table.
    const int depth = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
    // Each row is filled up to a multiple of 4 bytes: 101 pixels of 24 bits are 303 bytes and take
    // 304. The sums are made in 64 bits so that a huge frame cannot wrap round before the limit of
    // 2 GiB is tested.
    const uint64_t rowBytes = ((static_cast<uint64_t>(w) * static_cast<uint64_t>(depth) + 31) / 32) * 4;
    const uint64_t pixelBytes = rowBytes * static_cast<uint64_t>(h);
    const uint64_t colours = depth <= 8 ? (1ull << depth) : 0;
    // 54 is the file header of 14 and the info header of 40. With 8 bits there are 256 colours of
    // 4 bytes, so the pixels start at 1078.
    const uint64_t offset = 54 + colours * 4;
    if (offset + pixelBytes > 0x80000000ull) {
        win::ReleaseDC(nullptr, screen);
        if (tooLarge) *tooLarge = true;
        return out;
    }
    // The framed part into a bitmap of its own, then its rows as a device-independent bitmap.
    win::HDC src = win::CreateCompatibleDC(screen);
    win::HDC dst = win::CreateCompatibleDC(screen);
    win::HBITMAP part = win::CreateCompatibleBitmap(screen, w, h);
    win::HGDIOBJ oldSrc = win::SelectObject(src, m_screenBitmap);
    win::HGDIOBJ oldDst = win::SelectObject(dst, part);
    win::BitBlt(dst, 0, 0, w, h, src, x, y, win::SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a DC, so both old objects go back
    // before it is called.
    win::SelectObject(dst, oldDst);
    win::SelectObject(src, oldSrc);
    out.assign(static_cast<size_t>(offset + pixelBytes), 0);
    std::vector<uint8_t> info(sizeof(win::BITMAPINFOHEADER) + static_cast<size_t>(colours) * 4, 0);
    auto* bih = reinterpret_cast<win::BITMAPINFOHEADER*>(info.data());
    bih->biSize = sizeof(win::BITMAPINFOHEADER);
    bih->biWidth = w;
    // A positive height asks for the rows from the bottom up, the usual order in a BMP file.
    bih->biHeight = h;
    bih->biPlanes = 1;
    bih->biBitCount = static_cast<win::WORD>(depth);
    bih->biCompression = win::BI_RGB;
    const int lines = win::GetDIBits(dst, part, 0, static_cast<win::UINT>(h), out.data() + offset,
                                     reinterpret_cast<win::BITMAPINFO*>(info.data()), win::DIB_RGB_COLORS);
    win::DeleteObject(part);
    win::DeleteDC(dst);
    win::DeleteDC(src);
    win::ReleaseDC(nullptr, screen);
    if (lines <= 0) {
        out.clear();
        return out;
    }
    out[0] = 'B';
    out[1] = 'M';
    CapPut<uint32_t>(out, 2, static_cast<uint32_t>(offset + pixelBytes));
    CapPut<uint32_t>(out, 10, static_cast<uint32_t>(offset));
    bih->biSizeImage = static_cast<win::DWORD>(pixelBytes);
    // Header and colour table end exactly at offset, where the pixels begin. They are copied after
    // GetDIBits, which fills in the colour table.
    std::memcpy(out.data() + 14, info.data(), info.size());
    return out;
}

// Asks for a name and writes the picture. The returns before the writing leave ModalResult alone,
// so the capture goes on; once a name is accepted the form closes, even if the write fails and a
// message was shown.
void TCaptureDlg::Save() {
    bool tooLarge = false;
    const std::vector<uint8_t> bmp = FramedBitmap(&tooLarge);
    if (bmp.empty()) {
        if (tooLarge) CapBox(Handle(), "内存不足，无法保存图片。  ", "错误", win::MB_ICONERROR);
        return;
    }
    // Bound before the dialog is built, because the filter depends on it: without the converter
    // only BMP is offered.
    BindAntiAliasing();
    const bool converter = IsAntiAliasingBound();
    static const char* const kExtensions[] = {".png", ".jpg", ".bmp", ".gif"};
    vcl::TSaveDialog dialog(this);
    dialog.Title = "保存图片";
    dialog.InitialDir = ".\\";
    dialog.Filter = converter ? "PNG(*.PNG) 推荐选用的格式|*.png|JPG(*.JPG)|*.jpg|位图(*.BMP)|*.bmp|GIF(*.GIF)|*.gif"
                              : "位图(*.BMP)|*.bmp";
    dialog.FilterIndex = 1;
    dialog.Options = vcl::TOpenOptions{vcl::ofEnableSizing, vcl::ofNoReadOnlyReturn, vcl::ofPathMustExist,
                                       vcl::ofNoChangeDir, vcl::ofHideReadOnly};
    std::string path;
    std::string ext;
    for (;;) {
        if (!dialog.Execute()) return;  // back to the capture
        // FilterIndex counts from 1, so 2 picks ".jpg"; the clamp keeps the index inside the
        // table.
        const int type = std::clamp(dialog.FilterIndex, 1, converter ? 4 : 1);
        ext = converter ? kExtensions[type - 1] : ".bmp";
        path = dialog.FileName;
        // The chosen type decides the format, not the typed name: "a.jpg" saved as PNG becomes
        // "a.jpg.png".
        if (!CapEndsWith(path, ext)) path += ext;
        if (path.size() > 511) break;  // refused below
        if (win::GetFileAttributesA(path.c_str()) == win::INVALID_FILE_ATTRIBUTES) break;
        // A path of at most 511 bytes fits here together with the text around it.
        char question[600];
        std::snprintf(question, sizeof question, "文件 %s 已存在，覆盖吗？  ", path.c_str());
        // Any answer but yes opens the file dialog again.
        if (win::MessageBoxA(Handle(), question, "确认", win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST) ==
            win::IDYES)
            break;
    }
    const std::string data(bmp.begin(), bmp.end());
    if (path.size() > 511) {
        CapBox(Handle(), "无法写入文件，保存图片失败。  ", "提示", win::MB_ICONERROR);
    } else if (ext == ".bmp") {
        // An existing file is replaced in one step: a kill leaves the old or the new one.
        if (!plat::AtomicWriteFile(path.c_str(), data))
            CapBox(Handle(), "无法写入文件，保存图片失败。  ", "提示", win::MB_ICONERROR);
    } else {
        char folder[win::MAX_PATH] = {};
        char temp[win::MAX_PATH] = {};
        win::GetTempPathA(sizeof folder, folder);
        if (!win::GetTempFileNameA(folder, "cap", 0, temp) || !plat::AtomicWriteFile(temp, data)) {
            // GetTempFileNameA creates the file along with the name, so it has to be removed even
            // when the write failed; temp is empty if no name was made.
            if (temp[0]) win::DeleteFileA(temp);
            CapBox(Handle(), "无法写入文件，保存图片失败。  ", "提示", win::MB_ICONERROR);
        } else {
            // Converted beside the target under a new name, then put in its place.
            const std::string converted = path + ".part" + ext;
            bool ok = ConvertBitmapAntiAliased(temp, converted.c_str());
            if (ok) {
                std::string image;
                if (FILE* f = win::dos_fopen(converted.c_str(), "rb")) {
                    char buf[65536];
                    size_t got;
                    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) image.append(buf, got);
                    std::fclose(f);
                }
                // The finished picture is read back and written in one step, so a failed
                // conversion leaves an existing target as it was. An empty result counts as a
                // failure.
                ok = !image.empty() && plat::AtomicWriteFile(path.c_str(), image);
            }
            win::DeleteFileA(converted.c_str());
            win::DeleteFileA(temp);
            if (!ok) {
                CapBox(Handle(), "保存图片失败。  ", "提示", win::MB_ICONERROR);
            }
        }
    }
    m_framed = false;
    ModalResult = vcl::mrOk;
}

void TCaptureDlg::FormDblClick(vcl::TObject*) {
    statPanel->SetVisible(false);
    // Paints at once, so the panel is gone from the screen before the file dialog opens.
    Repaint();
    if (!m_framed) {
        statPanel->SetVisible(true);
        return;
    }
    Save();
    // Save returned without closing the form, so the user goes on and needs the help again.
    if (ModalResult == vcl::mrNone) statPanel->SetVisible(true);
}

// Returns when the capture is closed; the form is a local object, so the frozen screen is freed
// here.
void RunScreenCapture(win::HWND) {
    TCaptureDlg dlg(nullptr);
    dlg.ShowModal();
}
