// Classes: persistent objects, owned components, string lists and the common event types.
#pragma once

#include <vector>

#include "vcl/sysutils.h"
#include "vcl/system.h"

namespace vcl {

class TComponent;

using TNotifyEvent = Event<void(TObject* Sender)>;

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = Set<TShiftStateItem>;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TOperation { opInsert, opRemove };
enum TDuplicates { dupIgnore, dupAccept, dupError };

// A hidden message-only window whose messages go to proc (timers, the drag capture).
win::HWND AllocateHWnd(std::function<void(TMessage&)> proc);
void DeallocateHWnd(win::HWND h);

class TPersistent : public TObject {
public:
    const char* ClassName() const override { return "TPersistent"; }
    // Copies Source into this object; EConvertError when the classes do not fit.
    virtual void Assign(TPersistent* Source);

protected:
    virtual void AssignTo(TPersistent* Dest);
};

enum TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor,
                           csUpdating, csFixups, csFreeNotification, csInline, csDesignInstance };
using TComponentState = Set<TComponentStateItem>;

// An owner frees the components it owns when it is freed. FreeNotification asks to be told
// (Notification with opRemove) when another component goes.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    const char* ClassName() const override { return "TComponent"; }
    void BeforeDestruction() override;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const;
    int ComponentIndex() const;
    TComponent* FindComponent(const String& name) const;
    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);
    void DestroyComponents();
    void FreeNotification(TComponent* c);
    void RemoveFreeNotification(TComponent* c);
    TComponentState ComponentState() const { return state_; }
    void Destroying();

    String Name;
    intptr_t Tag = 0;

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    TComponentState state_;

private:
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
};

// An abstract list of GBK strings, each with an object value (a pointer or a number: 64 bits).
class TStrings : public TPersistent {
public:
    const char* ClassName() const override { return "TStrings"; }
    void Assign(TPersistent* Source) override;

    virtual int Count() const = 0;
    virtual String Strings(int i) const = 0;
    virtual void SetStrings(int i, const String& s);
    virtual intptr_t Objects(int i) const;
    virtual void SetObjects(int i, intptr_t o);
    template <class T>
    void SetObjects(int i, T* p) { SetObjects(i, reinterpret_cast<intptr_t>(p)); }
    String operator[](int i) const { return Strings(i); }

    virtual int Add(const String& s);
    virtual int AddObject(const String& s, intptr_t o);
    template <class T>
    int AddObject(const String& s, T* p) { return AddObject(s, reinterpret_cast<intptr_t>(p)); }
    void AddStrings(TStrings* other);
    virtual void Insert(int i, const String& s) = 0;
    void InsertObject(int i, const String& s, intptr_t o);
    virtual void Delete(int i) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(int a, int b);
    void Move(int from, int to);
    virtual int IndexOf(const String& s) const;
    int IndexOfObject(intptr_t o) const;
    template <class T>
    int IndexOfObject(T* p) const { return IndexOfObject(reinterpret_cast<intptr_t>(p)); }
    int IndexOfName(const String& name) const;
    String Names(int i) const;
    String Values(const String& name) const;
    void SetValues(const String& name, const String& value);

    // Every line followed by CR LF; setting splits at CR LF, CR or LF.
    virtual String Text() const;
    virtual void SetText(const String& s);
    String CommaText() const;
    void SetCommaText(const String& s);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // GBK bytes, lines ended by CR LF. EFOpenError / EFCreateError on failure.
    virtual void LoadFromFile(const String& fileName);
    void SaveToFile(const String& fileName) const;

protected:
    virtual void SetUpdateState(bool /*updating*/) {}
    static void checkIndex(int i, int count);

private:
    int updateCount_ = 0;
};

// Strings kept in a vector; sorted lists compare ASCII-case-insensitively (GBK exact).
class TStringList : public TStrings {
public:
    TStringList() = default;
    ~TStringList() override;
    const char* ClassName() const override { return "TStringList"; }

    int Count() const override { return static_cast<int>(items_.size()); }
    String Strings(int i) const override;
    void SetStrings(int i, const String& s) override;
    intptr_t Objects(int i) const override;
    void SetObjects(int i, intptr_t o) override;
    using TStrings::SetObjects;
    int Add(const String& s) override;
    int AddObject(const String& s, intptr_t o) override;
    using TStrings::AddObject;
    void Insert(int i, const String& s) override;
    void Delete(int i) override;
    void Clear() override;
    void Exchange(int a, int b) override;
    int IndexOf(const String& s) const override;
    // Binary search of a sorted list: true when found; index is where s is or would go.
    bool Find(const String& s, int& index) const;
    virtual void Sort();
    void CustomSort(const std::function<int(TStringList*, int, int)>& compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool v);
    TDuplicates Duplicates = dupIgnore;

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool updating) override;
    virtual void Changed();
    virtual void Changing();

private:
    struct Item {
        String s;
        intptr_t o;
    };
    void insertItem(int i, const String& s, intptr_t o);
    std::vector<Item> items_;
    bool sorted_ = false;
};

}  // namespace vcl
