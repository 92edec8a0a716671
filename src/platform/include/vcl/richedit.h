// TRichEdit: a memo over the RichEdit20A control with the formats of the selection and of
// new text (SelAttributes, DefAttributes) and the paragraph format (Paragraph). Lines
// loads plain text; a file that starts with "{\rtf" is reduced to its text.
#pragma once

#include "vcl/graphics.h"
#include "vcl/stdctrls.h"
#include "win/richedit.h"

#include <memory>

namespace vcl {

class TCustomRichEdit;
enum TAttributeType { atSelected, atDefaultText };

// The character format of the selection (atSelected) or of the control's default text.
class TTextAttributes : public TPersistent {
public:
    TTextAttributes(TCustomRichEdit* owner, TAttributeType type) : owner_(owner), type_(type) {}
    const char* ClassName() const override { return "TTextAttributes"; }
    TColor Color() const;
    void SetColor(TColor c);
    String Name() const;
    void SetName(const String& s);
    int Size() const;  // points
    void SetSize(int points);
    int Height() const;  // pixels at 96 dpi
    void SetHeight(int pixels);
    TFontStyles Style() const;
    void SetStyle(TFontStyles s);
    TFontCharset Charset() const;
    void SetCharset(TFontCharset c);
    void Assign(TPersistent* source) override;

private:
    bool get(win::CHARFORMATA* cf) const;
    void set(win::CHARFORMATA& cf);
    TCustomRichEdit* owner_;
    TAttributeType type_;
};

// The paragraph format; indents in pixels.
class TParaAttributes : public TPersistent {
public:
    explicit TParaAttributes(TCustomRichEdit* owner) : owner_(owner) {}
    const char* ClassName() const override { return "TParaAttributes"; }
    TAlignment Alignment() const;
    void SetAlignment(TAlignment a);
    int FirstIndent() const;
    void SetFirstIndent(int px);
    int LeftIndent() const;
    void SetLeftIndent(int px);
    int RightIndent() const;
    void SetRightIndent(int px);

private:
    win::PARAFORMAT get() const;
    void set(win::DWORD mask, const win::PARAFORMAT& pf);
    TCustomRichEdit* owner_;
};

class TRichEditStrings : public TMemoStrings {
public:
    explicit TRichEditStrings(TMemo* m) : TMemoStrings(m) {}
    const char* ClassName() const override { return "TRichEditStrings"; }
    void LoadFromFile(const String& fileName) override;
};

class TCustomRichEdit : public TMemo {
public:
    explicit TCustomRichEdit(TComponent* AOwner);
    ~TCustomRichEdit() override;
    const char* ClassName() const override { return "TCustomRichEdit"; }
    TStrings* Lines() const { return richLines_.get(); }
    TTextAttributes* SelAttributes() const { return sel_.get(); }
    TTextAttributes* DefAttributes() const { return def_.get(); }
    TParaAttributes* Paragraph() const { return para_.get(); }
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool v);
    bool PlainText = false;
    void CopyToClipboard();
    // The selection's text (positions are characters here, so not the edit's byte cut).
    String SelText();
    void SetSelText(const String& s) { TMemo::SetSelText(s); }
    TColor Color() const { return TWinControl::Color(); }
    void SetColor(TColor c);

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;

private:
    std::unique_ptr<TRichEditStrings> richLines_;
    std::unique_ptr<TTextAttributes> sel_, def_;
    std::unique_ptr<TParaAttributes> para_;
    bool hideSelection_ = true;
};

class TRichEdit : public TCustomRichEdit {
public:
    explicit TRichEdit(TComponent* AOwner) : TCustomRichEdit(AOwner) {}
    const char* ClassName() const override { return "TRichEdit"; }
};

}  // namespace vcl
