/*
 * Lets typed digits replace the right end of a remembered price. Keys collect in newDigits_ while
 * remembered_ holds the price they apply to; MergeValue combines the two, and the result is
 * written to the field and highlighted. RememberValue starts such an entry on focus, and Return or
 * losing focus accepts it, which formats the price and starts a new entry. The base handles a key
 * before this class rewrites the text, so the merged text is what remains.
 */
#include "controls/xppriceeditex.h"

#include <cstdlib>

using namespace win;

namespace zqctl {

bool IsPriceText(const std::string& s) { return std::atof(s.c_str()) != 0.0; }

std::string TXPPriceEditEx::GetValue() {
    if (!HandleAllocated()) return Text().c_str();
    int n = GetWindowTextLengthA(Handle());
    // One extra byte for the terminator GetWindowTextA writes; the resize below removes it again.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(Handle(), s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

void TXPPriceEditEx::SetValue(const char* text) { SetText(text ? text : ""); }

bool TXPPriceEditEx::IsPrice() { return IsPriceText(GetValue()); }

void TXPPriceEditEx::SetDecimal(int v) {
    decimal_ = v;
    std::string t = GetValue();
    if (t.empty() || IsPriceText(t)) FormatDeci();
    if (HandleAllocated()) {
        InvalidateRect(Handle(), nullptr, FALSE);
        UpdateWindow(Handle());
    }
}

void TXPPriceEditEx::AcceptText() {
    remembered_ = GetValue();
    newDigits_.clear();
}

void TXPPriceEditEx::RememberValue() {
    std::string t = GetValue();
    // A text that is no price is remembered as empty, so cancelling then empties the field.
    remembered_ = IsPriceText(t) ? t : std::string();
    // Digits typed earlier survive if an entry is already running, as when focus returns from the
    // associated control.
    if (!modify_) {
        modify_ = true;
        newDigits_.clear();
    }
}

void TXPPriceEditEx::CancelModify() {
    if (GetValue() != remembered_) {
        SetValue(remembered_.c_str());
        if (HandleAllocated()) {
            // Equal start and end place the caret after the last character with nothing selected.
            WPARAM n = remembered_.size();
            SendMessageA(Handle(), EM_SETSEL, n, static_cast<LPARAM>(n));
        }
    }
    newDigits_.clear();
}

void TXPPriceEditEx::AppendNewValue(char c) {
    // 8 is backspace, which takes back the last typed character, a point included.
    if (c == 8) {
        if (!newDigits_.empty()) newDigits_.pop_back();
    } else if (c >= '0' && c <= '9') {
        newDigits_ += c;
    } else if (c == '.' && newDigits_.find('.') == std::string::npos) {
        // A typed point places the digits itself: "3200.5" is never read as 32005.
        newDigits_ += c;
    }
}

namespace {

// The typed digits with their own point merged into the remembered price: the whole part from
// the right of the remembered whole part, the typed fraction padded to the decimals (longer
// ones kept, for the tick test to refuse).
std::string PriceEditMergeAtPoint(const std::string& remembered, const std::string& typed, int decimals,
                                  size_t* fractionShown) {
    // The caller must have found a point in typed; the split below relies on it.
    const size_t point = typed.find('.');
    const std::string whole = typed.substr(0, point), fraction = typed.substr(point + 1);
    const size_t rp = remembered.find('.');
    const std::string rwhole = remembered.substr(0, rp);
    // Remembered "3210.5" and typed "5.2" with 2 decimals: "5" replaces the last digit of "3210",
    // giving "3215", and "2" is padded to "20", so the result is "3215.20".
    std::string w = whole.size() < rwhole.size() ? rwhole.substr(0, rwhole.size() - whole.size()) + whole : whole;
    std::string f = fraction;
    if (decimals > 0 && static_cast<int>(f.size()) < decimals) f.append(static_cast<size_t>(decimals) - f.size(), '0');
    if (fractionShown) *fractionShown = f.size();
    while (w.size() > 1 && w[0] == '0') w.erase(0, 1);
    if (w.empty()) w = "0";
    return w + "." + f;
}

}  // namespace

std::string TXPPriceEditEx::MergeValue() const {
    const int d = decimal_;
    if (newDigits_.find('.') != std::string::npos) return PriceEditMergeAtPoint(remembered_, newDigits_, d, nullptr);
    std::string t = newDigits_;
    // With 2 decimals and remembered "3210.50", typed "45" needs no point and gives "3210.45".
    // Typed "345" becomes "3.45", which replaces four characters and gives "3213.45". This relies
    // on the remembered text having d decimals, as FormatDeci leaves it.
    if (d > 0 && static_cast<int>(t.size()) > d) t = t.substr(0, t.size() - d) + "." + t.substr(t.size() - d);
    std::string r = t.size() < remembered_.size() ? remembered_.substr(0, remembered_.size() - t.size()) + t : t;
    // Blanks leading zeros but keeps one before the point: "0012.50" becomes "12.50", while "0.50"
    // stays. The blanks are trimmed below.
    for (size_t i = 0; i + 1 < r.size(); ++i) {
        if (r[i] != '0' || r[i + 1] == '.') break;
        r[i] = ' ';
    }
    size_t b = r.find_first_not_of(' ');
    size_t e = r.find_last_not_of(' ');
    r = b == std::string::npos ? std::string() : r.substr(b, e - b + 1);
    if (r == "0.0") return std::string();
    return r;
}

void TXPPriceEditEx::HighlightNew() {
    if (!HandleAllocated()) return;
    int k = static_cast<int>(newDigits_.size());
    if (const size_t point = newDigits_.find('.'); point != std::string::npos) {
        size_t fraction = 0;
        PriceEditMergeAtPoint(remembered_, newDigits_, decimal_, &fraction);
        // Counts the typed whole digits, the point and the padded fraction: "5.2" with 2 decimals
        // highlights the four characters of "5.20".
        k = static_cast<int>(point + 1 + fraction);
    } else if (decimal_ > 0 && k > decimal_) {
        // One more for the point MergeValue inserted: three digits with 2 decimals cover four
        // characters.
        ++k;
    }
    int len = static_cast<int>(GetValue().size());
    // Stripped leading zeros can leave the text shorter than k, so the start is held at 0.
    int start = len - k < 0 ? 0 : len - k;
    SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(start), len);
}

// With 2 decimals, empty becomes "0.00", "12.3" becomes "12.30" and "12.345" becomes "12.34". With
// 0 decimals an existing fraction is kept.
void TXPPriceEditEx::FormatDeci() {
    std::string t = GetValue();
    if (t.empty()) t = "0";
    const int d = decimal_;
    size_t dot = t.find('.');
    if (dot == std::string::npos) {
        if (d > 0) t += "." + std::string(static_cast<size_t>(d), '0');
    } else if (d > 0) {
        int after = static_cast<int>(t.size() - dot - 1);
        if (after < d)
            t += std::string(static_cast<size_t>(d - after), '0');
        else if (after > d)
            t.resize(dot + 1 + static_cast<size_t>(d));  // cut, no rounding
    }
    SetValue(t.c_str());
}

void TXPPriceEditEx::accept() {
    // Clearing modify_ first makes RememberValue at the end drop the typed digits and begin a new
    // entry. That call must follow FormatDeci so that the formatted price is remembered.
    modify_ = false;
    if (IsPrice()) FormatDeci();
    if (HandleAllocated()) {
        WPARAM end = GetValue().size() + 1;
        SendMessageA(Handle(), EM_SETSEL, end, static_cast<LPARAM>(end));
    }
    RememberValue();
}

void TXPPriceEditEx::WndProc(vcl::TMessage& m) {
    const bool digitOrBack =
        m.Msg == WM_CHAR && ((m.WParam >= '0' && m.WParam <= '9') || m.WParam == 8 || m.WParam == '.');
    if (m.Msg == WM_CHAR) {
        // Other characters except Escape (27) stop here and do not reach the edit.
        if (!digitOrBack && m.WParam != 27) {
            m.Result = 0;
            return;
        }
        // With no typed digits left, backspace must not eat into the remembered price.
        if (m.WParam == 8 && newDigits_.empty()) {
            m.Result = 0;
            return;
        }
    } else if (m.Msg == WM_LBUTTONUP && HandleAllocated()) {
        // A click during an entry brings back the highlight on the typed part; otherwise the
        // selection collapses to its start.
        if (modify_) {
            HighlightNew();
        } else {
            DWORD s = 0;
            SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), 0);
            SendMessageA(Handle(), EM_SETSEL, s, static_cast<LPARAM>(s));
        }
    }
    TXPEditEx::WndProc(m);
    switch (m.Msg) {
        case WM_SETFOCUS: RememberValue(); break;
        case WM_KILLFOCUS: {
            HWND to = reinterpret_cast<HWND>(m.WParam);
            // Focus going to the associated control, or to no window of this thread (null), leaves
            // the entry open when such a control is set.
            bool keep = associate_ && (to == nullptr || (associate_->HandleAllocated() && to == associate_->Handle()));
            if (!keep) {
                accept();
                m.Result = 0;
            }
            break;
        }
        case WM_KEYDOWN:
            if (m.WParam == VK_RETURN) {
                accept();
                m.Result = 0;
            } else if (m.WParam == VK_DELETE && modify_) {
                newDigits_.clear();
                m.Result = 0;
            }
            break;
        case WM_CHAR:
            if (digitOrBack) {
                // Outside an entry, a price the base has just edited stands as it is.
                if (!modify_ && IsPrice()) break;
                // The text is still no price after the base took the key, for instance "0". The
                // field restarts from zero, "0.00" with 2 decimals, and outside an entry that also
                // becomes the remembered value for the merge below.
                if (!IsPrice()) {
                    SetValue("");
                    FormatDeci();
                    if (!modify_) {
                        remembered_ = GetValue();
                        modify_ = true;
                        newDigits_.clear();
                    }
                }
                AppendNewValue(static_cast<char>(m.WParam));
                SetValue(MergeValue().c_str());
                HighlightNew();
                m.Result = 0;
            } else if (m.WParam == 27) {
                CancelModify();
                m.Result = 0;
            }
            break;
        default: break;
    }
}

}  // namespace zqctl
