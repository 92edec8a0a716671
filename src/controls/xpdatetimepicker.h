// TXPDateTimePicker: an unfinished date entry with the flat frame: an inner edit that takes
// digits, and separators turned into '-'. It has no date value of its own.
#pragma once

#include "vcl/controls.h"

namespace zqctl {

class TXPDateTimePicker : public vcl::TCustomControl {
public:
    explicit TXPDateTimePicker(vcl::TComponent* AOwner) : vcl::TCustomControl(AOwner) {}
    ~TXPDateTimePicker() override = default;
    const char* ClassName() const override { return "TXPDateTimePicker"; }
    // The inner edit window (null before the window exists).
    win::HWND EditHandle() const { return edit_; }
    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;

private:
    void createEdit();
    win::HWND edit_ = nullptr;
    win::HFONT font_ = nullptr;
};

}  // namespace zqctl
