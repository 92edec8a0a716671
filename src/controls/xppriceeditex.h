// TXPPriceEditEx: the price entry in which typed digits overwrite the remembered price from the
// right, so that a trader changes the last digits of the current price by typing only them.
#pragma once

#include <string>

#include "controls/xpeditex.h"

namespace zqctl {

class TXPPriceEditEx : public TXPEditEx {
public:
    explicit TXPPriceEditEx(vcl::TComponent* AOwner) : TXPEditEx(AOwner) {}
    const char* ClassName() const override { return "TXPPriceEditEx"; }

    int Decimal() const { return decimal_; }
    // Stores the decimals; reformats a price or an empty text (not 0 or letters).
    void SetDecimal(int v);
    // The shown text becomes the remembered value; the new digits are emptied.
    void AcceptText();
    // Back to the remembered value (no cancel event).
    void Cancel() { CancelModify(); }
    void SetAssociateCtrl(vcl::TWinControl* c) { associate_ = c; }
    std::string GetValue();
    void SetValue(const char* text);
    bool IsPrice();
    bool IsModifyMode() const { return modify_; }
    void RememberValue();
    void CancelModify();
    void AppendNewValue(char c);
    std::string MergeValue() const;
    void HighlightNew();
    void FormatDeci();

    const std::string& RememberedValue() const { return remembered_; }
    const std::string& NewDigits() const { return newDigits_; }

    void WndProc(vcl::TMessage& Message) override;

private:
    void accept();
    std::string remembered_;
    std::string newDigits_;
    bool modify_ = false;
    int decimal_ = 0;
    vcl::TWinControl* associate_ = nullptr;
};

// A text counts as a price when atof reads a value other than 0 from it.
bool IsPriceText(const std::string& s);

}  // namespace zqctl
