// The drawing-tools box "画线": one speed button per figure tool (the ids of CreateLineObject,
// 18 the eraser, 19 "全部删除", 28 "螺历") and the snapping switch "自动吸附". The main window
// makes and owns it and keeps the chosen tool id; the box reaches the main window and the
// active K-line chart only through the callbacks it is given. It never takes the activation.
#pragma once

#include <functional>

#include "vcl/buttons.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TLineToolBox : public vcl::TForm {
public:
    struct Hooks {
        // The main window's tool id: set (-1 none) and read.
        std::function<void(int id)> setTool;
        std::function<int()> tool;
        // The active pane shows a K-line chart.
        std::function<bool()> klineActive;
        // Every figure of the active K-line chart deleted (after the question).
        std::function<void()> deleteAll;
        // The active K-line chart's time-cycle table on or off.
        std::function<void(bool on)> spiral;
        // The box was closed: the main window's button goes up and the charts' items unticked.
        std::function<void()> closed;
        // The window that takes the activation back.
        std::function<win::HWND()> mainWindow;
    };

    TLineToolBox(vcl::TComponent* owner, Hooks hooks);
    ~TLineToolBox() override;
    const char* ClassName() const override { return "TLineToolBox"; }

    // The button of a tool id (1 ... 29), null for another id.
    vcl::TSpeedButton* Button(int id) const { return id >= 1 && id <= 29 ? buttons_[id] : nullptr; }
    void BClick(vcl::TObject* Sender);
    void B28Click(vcl::TObject* Sender);
    void XPCheckBox1Click(vcl::TObject* Sender);
    // Puts the button of the main window's current tool up (the id is left to the caller).
    void ReleaseToolButton();
    // Every tool button up (not the spiral's).
    void ReleaseAllButtons();
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    bool SnapTicked() const;

    vcl::TCheckBox* XPCheckBox1 = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    Hooks hooks_;
    vcl::TSpeedButton* buttons_[30] = {};
};

// The tool hints by id (1 ... 29; "" for 0).
extern const char* const kLineToolHints[30];
