// The screen capture: the screen frozen as it was when the command was given, a frame drawn
// and adjusted with the mouse, a double click saving the framed part as BMP (or PNG, JPG, GIF
// through the image converter when it is installed). Esc or the right button gives up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "win/winapi.h"

class TCaptureDlg : public vcl::TForm {
public:
    explicit TCaptureDlg(vcl::TComponent* AOwner);
    ~TCaptureDlg() override;
    const char* ClassName() const override { return "TCaptureDlg"; }

    vcl::TButton* btnOK = nullptr;
    vcl::TButton* btnCancel = nullptr;
    vcl::TPanel* statPanel = nullptr;
    vcl::TLabel* pX = nullptr;
    vcl::TLabel* pY = nullptr;

    void FormCreate(vcl::TObject* Sender);
    void FormPaint(vcl::TObject* Sender);
    void FormMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void FormMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void FormMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void FormDblClick(vcl::TObject* Sender);
    void FormKeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void WndProc(vcl::TMessage& Message) override;

    // The framed area as a BMP file's bytes (headers, colour table, rows padded to 4 bytes);
    // empty when there is no frame or the image would not fit in memory.
    std::vector<uint8_t> FramedBitmap(bool* tooLarge = nullptr);

    win::HBITMAP m_screenBitmap = nullptr;
    bool m_panelAtCorner = false;
    int m_frameLeft = 0, m_frameTop = 0, m_frameRight = 0, m_frameBottom = 0;
    bool m_framed = false;
    win::POINT m_dragPoint{0, 0};
    uint8_t m_dragEdge = 0xFF;  // 0 top, 1 bottom, 2 left, 3 right; 0xFF none

private:
    void CaptureScreen();
    void NormalizeFrame();
    void UpdateEdgeCursor(int x, int y);
    void DrawBand(int left, int top, int right, int bottom);
    void MovePanel(int x, int y);
    void Save();
    bool pressed_ = false;  // the left button went down on this form
    bool bandShown_ = false;
    int screenWidth_ = 0, screenHeight_ = 0;
};

// Runs the capture over the whole screen (the main window's 屏幕截图 command).
void RunScreenCapture(win::HWND owner);
