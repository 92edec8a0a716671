// The two modal dialogs of a drawn figure: the text and font of a text figure as it is placed
// (请输入文字) and the anchors' times and prices and the colour of any figure (自画线属性).
#pragma once

#include <cstdint>

#include "marketdata/market.h"
#include "trend/lineanchor.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TLine;

// Bold 1, italic 2, underline 4, strike-out 8.
constexpr int32_t kTextBold = 1, kTextItalic = 2, kTextUnderline = 4, kTextStrikeOut = 8;

class TTextLineDlg : public vcl::TForm {
public:
    // The figure's fields it fills: text (256 bytes), face name (32 bytes), colour, style bits,
    // font height and the text's size. It starts them at height 15, style 0, Tahoma and black
    // on a light chart background (white on a dark one).
    TTextLineDlg(char* text, char* faceName, win::COLORREF& colour, int32_t& style, int32_t& height, int32_t* size);
    const char* ClassName() const override { return "TTextLineDlg"; }

    void Button1Click(vcl::TObject* sender);
    void Button3Click(vcl::TObject* sender);

    vcl::TEdit* Edit1 = nullptr;
    vcl::TButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
    vcl::TFontDialog* FontDialog = nullptr;

private:
    char* text_;
    char* faceName_;
    win::COLORREF& colour_;
    int32_t& style_;
    int32_t& height_;
    int32_t* size_;
};

// The text dialog of a text figure, shown modally; true when it ends with OK (the hook the
// figures call when a text is placed).
bool RunTextLineDialog(TLine* line);

class TLinePropertyDlg : public vcl::TForm {
public:
    // ids: the contract's name record (decimals of the prices) or null (4 decimals).
    TLinePropertyDlg(const IDS* ids, vcl::TComponent* owner, const TLine& line);
    const char* ClassName() const override { return "TLinePropertyDlg"; }

    void XPButton1Click(vcl::TObject* sender);
    void XPButton2Click(vcl::TObject* sender);

    int anchorCount = 1;
    LINE_POINT anchors[2] = {};
    win::COLORREF colour = 0;

    vcl::TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    vcl::TLabel *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr;
    vcl::TPanel *Panel1 = nullptr, *Panel2 = nullptr;
    vcl::TDateTimePicker *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr;
    vcl::TDateTimePicker *DateTimePicker3 = nullptr, *DateTimePicker4 = nullptr;
    vcl::TEdit *Edit1 = nullptr, *Edit2 = nullptr;
    vcl::TButton *XPButton1 = nullptr, *XPButton2 = nullptr, *XPButton3 = nullptr;
    vcl::TColorDialog* ColorDialog1 = nullptr;
};
