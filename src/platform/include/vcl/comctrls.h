// The common-control wrappers: the up-down.
#pragma once

#include "vcl/controls.h"
#include "win/commctrl.h"

namespace vcl {

enum TUDAlignButton { udLeft, udRight };
enum TUDOrientation { udHorizontal, udVertical };
enum TUDBtnType { btNext, btPrev };
enum TUpDownDirection { updNone, updUp, updDown };
using TUDClickEvent = Event<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = Event<void(TObject* Sender, bool& AllowChange)>;
using TUDChangingEventEx =
    Event<void(TObject* Sender, bool& AllowChange, short NewValue, TUpDownDirection Direction)>;

class TUpDown : public TWinControl {
public:
    explicit TUpDown(TComponent* AOwner);
    const char* ClassName() const override { return "TUpDown"; }
    short Min() const { return min_; }
    void SetMin(short v);
    short Max() const { return max_; }
    void SetMax(short v);
    // Setting the position fires nothing; reading it takes a number typed into the buddy.
    short Position();
    void SetPosition(short v);
    int Increment() const { return increment_; }
    void SetIncrement(int v);
    TWinControl* Associate() const { return associate_; }
    void SetAssociate(TWinControl* c);
    TUDAlignButton AlignButton() const { return alignButton_; }
    void SetAlignButton(TUDAlignButton v);
    TUDOrientation Orientation() const { return orientation_; }
    void SetOrientation(TUDOrientation v);
    bool Wrap() const { return wrap_; }
    void SetWrap(bool v);
    bool Thousands() const { return thousands_; }
    void SetThousands(bool v);
    bool ArrowKeys() const { return arrowKeys_; }
    void SetArrowKeys(bool v);

    TUDClickEvent OnClick;
    TUDChangingEvent OnChanging;
    TUDChangingEventEx OnChangingEx;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    virtual bool CanChange();
    virtual bool DoCanChange(short NewVal, int Delta);
    virtual void Click(TUDBtnType Button);
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    short min_ = 0, max_ = 100, position_ = 0;
    int increment_ = 1;
    TWinControl* associate_ = nullptr;
    TUDAlignButton alignButton_ = udRight;
    TUDOrientation orientation_ = udVertical;
    bool wrap_ = false, thousands_ = true, arrowKeys_ = true;
};

}  // namespace vcl
