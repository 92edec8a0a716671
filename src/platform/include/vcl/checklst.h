// The check list box: a list box whose items carry a check box (unchecked, checked or
// grayed) and may be disabled; the user toggles a box by clicking it or with the space bar.
#pragma once

#include <vector>

#include "vcl/stdctrls.h"

namespace vcl {


class TCheckListBox : public TCustomListBox {
public:
    explicit TCheckListBox(TComponent* AOwner);
    const char* ClassName() const override { return "TCheckListBox"; }
    // Writes by code fire nothing; a user's toggle fires OnClickCheck.
    bool Checked(int i);
    void SetChecked(int i, bool v);
    TCheckBoxState State(int i);
    void SetState(int i, TCheckBoxState v);
    bool ItemEnabled(int i);
    void SetItemEnabled(int i, bool v);
    bool AllowGrayed = false;
    TNotifyEvent OnClickCheck;
    void WndProc(TMessage& Message) override;
    // The width of the check box column at each item's left.
    int CheckWidth() const { return ItemHeight(); }

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    void DrawItem(int Index, TRect Rect, TOwnerDrawState State) override;
    virtual void ClickCheck();

private:
    struct ItemState {
        TCheckBoxState state = cbUnchecked;
        bool enabled = true;
    };
    ItemState& at(int i);
    void toggle(int i);
    void invalidateItem(int i);
    std::vector<ItemState> states_, restoreQueue_;
    bool restoring_ = false;
};

}  // namespace vcl
