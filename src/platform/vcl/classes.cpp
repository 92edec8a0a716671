// Persistent objects, owned components and string lists.
#include "vcl/classes.h"

#include <algorithm>
#include <cstdio>

#include "win/crt.h"
#include "win/text.h"

namespace vcl {

// ---- TPersistent -------------------------------------------------------------------------
void TPersistent::Assign(TPersistent* Source) {
    // The source is asked to write itself into this object, so either side can supply the
    // conversion: the target by overriding Assign, the source by overriding AssignTo. A null
    // source passes this object to its own AssignTo, which the base version reports as "nil".
    if (Source) {
        Source->AssignTo(this);
        return;
    }
    AssignTo(this);
}

// Reaching this version means neither class knew how to convert, so it throws in every case.
void TPersistent::AssignTo(TPersistent* Dest) {
    String from = Dest == this ? "nil" : ClassName();
    throw EConvertError("Cannot assign a " + from + " to a " + String(Dest ? Dest->ClassName() : "nil"));
}

// ---- TComponent --------------------------------------------------------------------------
TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // The flag goes up before any callback, so those called below can see that this component is
    // going away.
    Destroying();
    // Tell those who asked; each forgets this component.
    std::vector<TComponent*> notify;
    // The list is emptied into a local one first, so a callback that calls RemoveFreeNotification
    // does not disturb the loop.
    notify.swap(freeNotifies_);
    for (TComponent* c : notify) {
        auto& back = c->freeNotifies_;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        // By now the derived parts of this object are destroyed, so a receiver may compare the
        // pointer but must not use it as the derived class.
        c->Notification(this, opRemove);
    }
    DestroyComponents();
    // When the owner is freeing its components it has already cleared owner_, and this step is
    // skipped.
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::BeforeDestruction() { Destroying(); }

void TComponent::Destroying() { state_ << csDestroying; }

TComponent* TComponent::Components(int i) const {
    if (i < 0 || i >= ComponentCount()) throw EListError(Format("List index out of bounds (%d)", i));
    return components_[static_cast<size_t>(i)];
}

int TComponent::ComponentIndex() const {
    if (!owner_) return -1;
    auto it = std::find(owner_->components_.begin(), owner_->components_.end(), this);
    return it == owner_->components_.end() ? -1 : static_cast<int>(it - owner_->components_.begin());
}

TComponent* TComponent::FindComponent(const String& name) const {
    // Unnamed components have an empty Name and would otherwise match an empty search.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameText(c->Name, name)) return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* c) {
    if (!c || c->owner_ == this) return;
    // A component has one owner at a time, so it leaves the old one, which gets its opRemove,
    // before it joins this list.
    if (c->owner_) c->owner_->RemoveComponent(c);
    components_.push_back(c);
    c->owner_ = this;
    Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
    if (!c || c->owner_ != this) return;
    components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
    c->owner_ = nullptr;
    Notification(c, opRemove);
}

void TComponent::DestroyComponents() {
    // Last first, as the VCL does; each one leaves the list while it is freed.
    while (!components_.empty()) {
        // The component is unlinked before Free, so its destructor does not call back into
        // RemoveComponent. The loop looks at the list afresh each time, which allows for one
        // component freeing another.
        TComponent* c = components_.back();
        components_.pop_back();
        c->owner_ = nullptr;
        Notification(c, opRemove);
        c->Free();
    }
}

// The link is entered on both sides, so whichever component dies first tells the other and removes
// itself from its list. A repeated request adds no second entry.
void TComponent::FreeNotification(TComponent* c) {
    if (!c || c == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), c) == freeNotifies_.end()) {
        freeNotifies_.push_back(c);
        c->freeNotifies_.push_back(this);
    }
    state_ << csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* c) {
    if (!c) return;
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c), freeNotifies_.end());
    c->freeNotifies_.erase(std::remove(c->freeNotifies_.begin(), c->freeNotifies_.end(), this),
                           c->freeNotifies_.end());
}

// The base ignores the news; a class that holds pointers to other components overrides this to
// clear them on opRemove.
void TComponent::Notification(TComponent*, TOperation) {}

// ---- TStrings ----------------------------------------------------------------------------
void TStrings::checkIndex(int i, int count) {
    if (i < 0 || i >= count) throw EStringListError(Format("List index out of bounds (%d)", i));
}

void TStrings::Assign(TPersistent* Source) {
    if (auto* s = dynamic_cast<TStrings*>(Source)) {
        // Clearing would empty the source as well if a list were assigned to itself.
        if (s == this) return;
        BeginUpdate();
        Clear();
        AddStrings(s);
        EndUpdate();
        return;
    }
    TPersistent::Assign(Source);
}

// Replaces by deleting and inserting, so the object is read first and put back with the new
// string.
void TStrings::SetStrings(int i, const String& s) {
    intptr_t o = Objects(i);
    Delete(i);
    InsertObject(i, s, o);
}

// A list without storage for objects reports 0 and drops what it is given, which lets AddObject
// and Exchange work on it unchanged.
intptr_t TStrings::Objects(int) const { return 0; }
void TStrings::SetObjects(int, intptr_t) {}

int TStrings::Add(const String& s) {
    int i = Count();
    Insert(i, s);
    return i;
}

int TStrings::AddObject(const String& s, intptr_t o) {
    int i = Add(s);
    // The index comes from Add, since a descendant may place the string elsewhere than at the end.
    SetObjects(i, o);
    return i;
}

void TStrings::AddStrings(TStrings* other) {
    if (!other) return;
    BeginUpdate();
    // The count is taken once, so adding a list to itself ends after the original lines.
    int n = other->Count();
    for (int i = 0; i < n; ++i) AddObject(other->Strings(i), other->Objects(i));
    EndUpdate();
}

void TStrings::InsertObject(int i, const String& s, intptr_t o) {
    Insert(i, s);
    SetObjects(i, o);
}

void TStrings::Exchange(int a, int b) {
    // Both strings and objects are read before anything is written. The objects are then set
    // explicitly, because SetStrings keeps the one already at that position.
    String sa = Strings(a), sb = Strings(b);
    intptr_t oa = Objects(a), ob = Objects(b);
    SetStrings(a, sb);
    SetObjects(a, ob);
    SetStrings(b, sa);
    SetObjects(b, oa);
}

// The target index counts after the removal: with A B C D, moving 0 to 2 leaves B C D and then
// gives B C A D.
void TStrings::Move(int from, int to) {
    if (from == to) return;
    String s = Strings(from);
    intptr_t o = Objects(from);
    Delete(from);
    InsertObject(to, s, o);
}

int TStrings::IndexOf(const String& s) const {
    for (int i = 0, n = Count(); i < n; ++i)
        if (CompareText(Strings(i), s) == 0) return i;
    return -1;
}

int TStrings::IndexOfObject(intptr_t o) const {
    for (int i = 0, n = Count(); i < n; ++i)
        if (Objects(i) == o) return i;
    return -1;
}

int TStrings::IndexOfName(const String& name) const {
    for (int i = 0, n = Count(); i < n; ++i) {
        String s = Strings(i);
        size_t eq = s.find('=');
        // Only the text before the first equals sign is compared, and lines without one are passed
        // over.
        if (eq != String::npos && CompareText(s.substr(0, eq), name) == 0) return i;
    }
    return -1;
}

String TStrings::Names(int i) const {
    String s = Strings(i);
    size_t eq = s.find('=');
    return eq == String::npos ? String() : s.substr(0, eq);
}

String TStrings::Values(const String& name) const {
    int i = IndexOfName(name);
    if (i < 0) return "";
    String s = Strings(i);
    // IndexOfName matches only lines with an equals sign, so find succeeds here. The value keeps
    // later ones: "k=a=b" gives "a=b".
    return s.substr(s.find('=') + 1);
}

void TStrings::SetValues(const String& name, const String& value) {
    int i = IndexOfName(name);
    // An empty value removes the line, in keeping with Values, which returns an empty string for a
    // missing name.
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    if (i < 0) Add(name + "=" + value);
    else SetStrings(i, name + "=" + value);
}

String TStrings::Text() const {
    String r;
    for (int i = 0, n = Count(); i < n; ++i) {
        r += Strings(i);
        r += "\r\n";
    }
    return r;
}

void TStrings::SetText(const String& s) {
    BeginUpdate();
    Clear();
    size_t p = 0;
    // CR, LF and the pair CR LF each end one line, so "a\n\nb" gives "a", an empty line and "b".
    // An end mark after the last line adds no extra one, so the output of Text reads back with the
    // same count.
    while (p < s.size()) {
        size_t e = p;
        while (e < s.size() && s[e] != '\r' && s[e] != '\n') ++e;
        Add(s.substr(p, e - p));
        if (e < s.size() && s[e] == '\r') ++e;
        if (e < s.size() && s[e] == '\n') ++e;
        p = e;
    }
    EndUpdate();
}

String TStrings::CommaText() const {
    int n = Count();
    if (n == 1 && Strings(0).empty()) return "\"\"";
    String r;
    for (int i = 0; i < n; ++i) {
        String s = Strings(i);
        // An empty string is quoted, which tells a list holding one empty string from an empty
        // list.
        bool quote = s.empty();
        for (size_t k = 0; k < s.size() && !quote; ++k) {
            unsigned char c = static_cast<unsigned char>(s[k]);
            // A double-byte character is stepped over whole, so its second byte is not tested as a
            // character of its own.
            if (win::IsDBCSLeadByte(c) && k + 1 < s.size()) {
                ++k;
                continue;
            }
            if (c <= ' ' || c == '"' || c == ',') quote = true;
        }
        // Quotes inside are doubled, so a "b" is written as "a ""b""".
        if (quote) {
            String q = "\"";
            for (char c : s) {
                q += c;
                if (c == '"') q += '"';
            }
            s = q + "\"";
        }
        if (i) r += ',';
        r += s;
    }
    return r;
}

void TStrings::SetCommaText(const String& value) {
    BeginUpdate();
    Clear();
    size_t p = 0, n = value.size();
    auto isBlank = [&](size_t i) { return i < n && static_cast<unsigned char>(value[i]) <= ' '; };
    while (isBlank(p)) ++p;
    // Each pass reads one item, quoted or plain. Blanks separate items as commas do: the text a,
    // "b,c" d gives a, then b,c and then d. A quoted item without a closing quote runs to the end
    // of the text.
    while (p < n) {
        String s;
        if (value[p] == '"') {
            ++p;
            while (p < n) {
                if (value[p] == '"') {
                    if (p + 1 < n && value[p + 1] == '"') {
                        s += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                s += value[p++];
            }
        } else {
            size_t b = p;
            while (p < n && static_cast<unsigned char>(value[p]) > ' ' && value[p] != ',') ++p;
            s = value.substr(b, p - b);
        }
        Add(s);
        while (isBlank(p)) ++p;
        // One comma at most is taken per item, so "a,,b" yields an empty string between a and b.
        if (p < n && value[p] == ',') {
            do ++p;
            while (isBlank(p));
        }
    }
    EndUpdate();
}

void TStrings::BeginUpdate() {
    // The call comes before the count rises, because TStringList::Changing stays silent once it is
    // above 0. EndUpdate lowers the count first for the same reason, so a nested batch raises one
    // OnChanging and one OnChange.
    if (updateCount_ == 0) SetUpdateState(true);
    ++updateCount_;
}

void TStrings::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TStrings::LoadFromFile(const String& fileName) {
    // Binary mode leaves the line ends to SetText. The list is cleared only there, so a file that
    // cannot be opened leaves it as it was.
    FILE* f = win::dos_fopen(fileName.c_str(), "rb");
    if (!f) throw EFOpenError("Cannot open file " + fileName);
    String data;
    char buf[8192];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
    std::fclose(f);
    SetText(data);
}

void TStrings::SaveToFile(const String& fileName) const {
    FILE* f = win::dos_fopen(fileName.c_str(), "wb");
    if (!f) throw EFCreateError("Cannot create file " + fileName);
    String t = Text();
    bool ok = std::fwrite(t.data(), 1, t.size(), f) == t.size();
    // Buffered data may fail to reach the disk only at closing, so that result counts too. fclose
    // stands first in the condition so that it runs even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw EFCreateError("Cannot write file " + fileName);
}

// ---- TStringList -------------------------------------------------------------------------
TStringList::~TStringList() {
    OnChange = nullptr;
    OnChanging = nullptr;
}

String TStringList::Strings(int i) const {
    checkIndex(i, Count());
    return items_[static_cast<size_t>(i)].s;
}

void TStringList::SetStrings(int i, const String& s) {
    // Replacing a string in place could break the order that Find relies on.
    if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
    checkIndex(i, Count());
    Changing();
    items_[static_cast<size_t>(i)].s = s;
    Changed();
}

intptr_t TStringList::Objects(int i) const {
    checkIndex(i, Count());
    return items_[static_cast<size_t>(i)].o;
}

void TStringList::SetObjects(int i, intptr_t o) {
    checkIndex(i, Count());
    Changing();
    items_[static_cast<size_t>(i)].o = o;
    Changed();
}

int TStringList::Add(const String& s) { return AddObject(s, 0); }

int TStringList::AddObject(const String& s, intptr_t o) {
    int i = Count();
    if (sorted_) {
        // Find sets i to the insertion place even when there is no match. Duplicates is consulted
        // only for a sorted list; with dupIgnore the existing index is returned and the new object
        // is not stored.
        if (Find(s, i)) {
            if (Duplicates == dupIgnore) return i;
            if (Duplicates == dupError) throw EStringListError("String list does not allow duplicates");
        }
    }
    insertItem(i, s, o);
    return i;
}

void TStringList::Insert(int i, const String& s) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
    // Unlike checkIndex, this allows i equal to Count, which appends.
    if (i < 0 || i > Count()) throw EStringListError(Format("List index out of bounds (%d)", i));
    insertItem(i, s, 0);
}

void TStringList::insertItem(int i, const String& s, intptr_t o) {
    Changing();
    items_.insert(items_.begin() + i, Item{s, o});
    Changed();
}

void TStringList::Delete(int i) {
    checkIndex(i, Count());
    Changing();
    items_.erase(items_.begin() + i);
    Changed();
}

void TStringList::Clear() {
    // An empty list raises no events, as nothing changes.
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

void TStringList::Exchange(int a, int b) {
    checkIndex(a, Count());
    checkIndex(b, Count());
    Changing();
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
    Changed();
}

int TStringList::IndexOf(const String& s) const {
    if (!sorted_) return TStrings::IndexOf(s);
    int i = 0;
    return Find(s, i) ? i : -1;
}

// A binary search that needs the items in CompareText order. On a miss, index is where the string
// belongs: looking for "d" in a, c, e gives 2.
bool TStringList::Find(const String& s, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareText(items_[static_cast<size_t>(mid)].s, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // With dupAccept the search goes on to the left for the first of several equal
                // strings. Otherwise setting lo to mid, with hi already below it, ends the loop at
                // this match.
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    Changing();
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return CompareText(a.s, b.s) < 0; });
    Changed();
}

void TStringList::CustomSort(const std::function<int(TStringList*, int, int)>& compare) {
    if (!compare || items_.size() < 2) return;
    Changing();
    // The comparer reads the list by index, so sort a permutation and apply it.
    std::vector<int> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The items stay in place while the comparer runs, so the indexes it gets remain valid; it
    // must not change the list. Items it calls equal keep their order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : order) sorted.push_back(items_[static_cast<size_t>(i)]);
    items_.swap(sorted);
    Changed();
}

void TStringList::SetSorted(bool v) {
    if (v == sorted_) return;
    // The items are put in order before the flag is set, so Find does not meet an unsorted list.
    // Turning the flag off leaves the order as it is.
    if (v) Sort();
    sorted_ = v;
}

void TStringList::SetUpdateState(bool updating) {
    if (updating) Changing();
    else Changed();
}

void TStringList::Changed() {
    // Inside a batch single changes are silent; EndUpdate calls here again once the count is back
    // to 0.
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

}  // namespace vcl
