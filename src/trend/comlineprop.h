// 委托线属性 / 持仓线属性: the style, width and colour of the charts' order lines or position
// lines. The chart constructs it with the current values and a colour dialog, shows it modally
// and reads the three values back after OK.
#pragma once

#include <cstdint>

#include "vcl/dialogs.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TComLinePropertyDlg : public vcl::TForm {
public:
    // caption null or empty: the form's own "委托线属性".
    TComLinePropertyDlg(vcl::TComponent* AOwner, const char* caption, uint32_t colour, int32_t width, uint8_t style);
    explicit TComLinePropertyDlg(vcl::TComponent* AOwner);
    const char* ClassName() const override { return "TComLinePropertyDlg"; }

    vcl::TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    vcl::TComboBox* ComboBox_Style = nullptr;
    vcl::TComboBox* ComboBox_Width = nullptr;
    vcl::TButton* OK = nullptr;
    vcl::TButton* Cancel = nullptr;
    vcl::TPanel* Panel_Color = nullptr;

    void FormCreate(vcl::TObject* Sender);
    void OnDrawItem_Style(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);
    void OnDrawItem_Width(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);
    void Panel_ColorClick(vcl::TObject* Sender);
    void OKClick(vcl::TObject* Sender);

    uint8_t GetStyle() const { return static_cast<uint8_t>(style_); }
    int32_t GetWidth() const { return width_; }
    uint32_t GetColor() const { return colour_; }
    void SetColorDialog(vcl::TColorDialog* dialog) { colourDialog_ = dialog; }

private:
    void Build();
    void DrawSample(vcl::TWinControl* control, const vcl::TRect& rect, int penStyle, int penWidth);
    int32_t style_ = 0;
    int32_t width_ = 1;
    uint32_t colour_ = 0;
    char caption_[100] = {};
    vcl::TColorDialog* colourDialog_ = nullptr;
};
