/*
 * Converts hot-key entries to text and back, and supplies the key state for the lookup. Parsing
 * first reduces the text to upper-case key characters, then collects modifiers, one special key or
 * typed characters, and finally drops combinations that cannot stand together. Formatting rebuilds
 * the text in the fixed order CTRL, ALT, SHIFT, whatever order was typed. The key-state reader is
 * one replaceable function pointer for the whole process.
 */
#include "public/hotkey.h"

#include <cstring>
#include <string>

#include "win/user.h"

namespace {

// Indexed by flag bit minus 4, so the order must follow the HK_ constants: TAB is bit 4 and index
// 0, F1 is bit 17 and index 13, ESC is bit 29 and index 25.
const char* const kSpecialWords[] = {"TAB",  "BACKSPACE", "INSERT", "DELETE", "HOME", "END",
                                     "PAGEUP", "PAGEDOWN", "UP",   "LEFT",  "DOWN", "RIGHT",
                                     "SPACE", "F1",   "F2",     "F3",     "F4",   "F5",
                                     "F6",   "F7",    "F8",     "F9",     "F10",  "F11",
                                     "F12",  "ESC"};

// Parse order of the special words: F10 to F12 before F1.
struct Word {
    const char* text;
    uint32_t flag;
};
// The first entry that is a prefix of the remaining text wins, so "F1" placed earlier would also
// claim "F12" and leave the 2 unread.
const Word kParseWords[] = {
    {"TAB", HK_TAB},        {"BACKSPACE", HK_BACKSPACE}, {"INSERT", HK_INSERT}, {"DELETE", HK_DELETE},
    {"HOME", HK_HOME},      {"END", HK_END},             {"PAGEUP", HK_PAGEUP}, {"PAGEDOWN", HK_PAGEDOWN},
    {"UP", HK_UP},          {"LEFT", HK_LEFT},           {"DOWN", HK_DOWN},     {"RIGHT", HK_RIGHT},
    {"SPACE", HK_SPACE},    {"F12", HK_F1 << 11},        {"F11", HK_F1 << 10},  {"F10", HK_F1 << 9},
    {"F1", HK_F1},          {"F2", HK_F1 << 1},          {"F3", HK_F1 << 2},    {"F4", HK_F1 << 3},
    {"F5", HK_F1 << 4},     {"F6", HK_F1 << 5},          {"F7", HK_F1 << 6},    {"F8", HK_F1 << 7},
    {"F9", HK_F1 << 8},
};

bool IsKeyChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminator, hence the separate test for 0.
    return std::strchr("`-=\\[];',./*+", c) != nullptr && c != 0;
}

bool Starts(const char* p, const char* word) { return std::strncmp(p, word, std::strlen(word)) == 0; }

// The buffer needs 25 bytes, 24 characters and the NUL. "CTRL+ALT+SHIFT+BACKSPACE" fills it
// exactly, at 15 + 9 characters; longer text is cut.
void CopyOut(const std::string& text, char* out) {
    const size_t n = text.size() < static_cast<size_t>(kHotKeyTextMax) ? text.size() : kHotKeyTextMax;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

std::string KeyChars(const HotKeyEntry* e) {
    size_t n = 0;
    while (n < sizeof(e->keys) - 1 && e->keys[n]) ++n;
    return std::string(e->keys, n);
}

// The keyboard state of the input message being handled.
short QueueKeyState(int vk) { return win::GetKeyState(vk); }
HotKeyStateReader g_reader = QueueKeyState;

}  // namespace

// Null restores the default, so g_reader can be called without a check.
void SetHotKeyStateReader(HotKeyStateReader reader) { g_reader = reader ? reader : QueueKeyState; }

void FormatHotkeyText(const HotKeyEntry* entry, char* out) {
    if (!out) return;
    out[0] = 0;
    if (!entry) return;
    const uint32_t f = entry->flags;
    const bool ctrl = f & HK_CTRL, shift = f & HK_SHIFT, alt = f & HK_ALT, enter = f & HK_ENTER;
    // Combinations of ENTER with modifiers are settled first, the fullest ones leading, because a
    // test for fewer flags would also accept them. Typed characters are not written in these
    // cases.
    if (ctrl && shift && alt && enter) return CopyOut("CTRL+ALT+SHIFT+ENTER", out);
    if (ctrl && alt && enter) return CopyOut("CTRL+ALT+ENTER", out);
    if (ctrl && shift && enter) return CopyOut("CTRL+SHIFT+ENTER", out);
    if (alt && shift && enter) return CopyOut("ALT+SHIFT+ENTER", out);
    if (ctrl && enter) return CopyOut("CTRL+ENTER", out);
    std::string text;
    if (ctrl) text += "CTRL+";
    if (alt && enter) return CopyOut(text + "ALT+ENTER", out);
    if (alt) text += "ALT+";
    if (shift && enter) return CopyOut(text + "SHIFT+ENTER", out);
    if (shift) text += "SHIFT+";
    // The lowest set bit wins, and a special key hides typed characters and a plain ENTER.
    for (int bit = 4; bit < 30; ++bit) {
        if (f & (1u << bit)) return CopyOut(text + kSpecialWords[bit - 4], out);
    }
    const bool before = !text.empty();
    text += KeyChars(entry);
    // ENTER gets a plus only when something precedes it: the keys "61" give "61+ENTER", no keys
    // give "ENTER".
    if (enter) text += (before || !KeyChars(entry).empty()) ? "+ENTER" : "ENTER";
    CopyOut(text, out);
}

void FormatHotkeyCaption(const HotKeyEntry* entry, char* out) {
    if (!out) return;
    out[0] = 0;
    if (!entry) return;
    const uint32_t f = entry->flags;
    if (!(f & HK_ENTER)) return FormatHotkeyText(entry, out);
    const bool ctrl = f & HK_CTRL, shift = f & HK_SHIFT, alt = f & HK_ALT;
    if (ctrl || shift || alt) {
        std::string text;
        if (ctrl) text += "CTRL+";
        if (alt) text += "ALT+";
        if (shift) text += "SHIFT+";
        // Each modifier adds a trailing plus, and the last one goes: CTRL, SHIFT and ENTER show as
        // "CTRL+SHIFT".
        text.pop_back();
        return CopyOut(text, out);
    }
    const std::string keys = KeyChars(entry);
    CopyOut(keys.empty() ? std::string("ENTER") : keys, out);
}

void ParseHotkeyText(HotKeyEntry* entry, char* text) {
    if (!entry) return;
    entry->flags = 0;
    std::memset(entry->keys, 0, sizeof(entry->keys));
    if (!text) return;

    // Normalise in place: upper case, key characters only; a GBK character (lead and trail
    // byte) goes as a whole.
    size_t w = 0;
    for (size_t r = 0; text[r];) {
        unsigned char c = static_cast<unsigned char>(text[r]);
        if (c >= 0x81 && c <= 0xFE && text[r + 1]) {
            r += 2;
            continue;
        }
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        // The write position never passes the read position, so the text can be rewritten in its
        // own buffer. Blanks are no key characters, so "Ctrl + Page Up" becomes "CTRL+PAGEUP".
        if (IsKeyChar(c)) text[w++] = static_cast<char>(c);
        ++r;
    }
    text[w] = 0;

    uint32_t flags = 0;
    uint32_t special = 0;
    std::string keys;
    const char* p = text;
    while (*p) {
        // Each modifier is tried with ENTER before it is tried alone; otherwise "CTRL+" would be
        // consumed and the letters of ENTER read as typed keys.
        if (Starts(p, "CTRL+ENTER")) { flags |= HK_CTRL | HK_ENTER; break; }
        if (Starts(p, "CTRL+")) { flags |= HK_CTRL; p += 5; continue; }
        if (Starts(p, "SHIFT+ENTER")) { flags |= HK_SHIFT | HK_ENTER; break; }
        if (Starts(p, "SHIFT+")) { flags |= HK_SHIFT; p += 6; continue; }
        if (Starts(p, "ALT+ENTER")) { flags |= HK_ALT | HK_ENTER; break; }
        if (Starts(p, "ALT+")) { flags |= HK_ALT; p += 4; continue; }
        if (Starts(p, "+ENTER")) {
            // ENTER counts here only after a modifier or a typed key, so the text "+ENTER" alone
            // leaves no binding.
            if (flags || !keys.empty()) flags |= HK_ENTER;
            break;
        }
        const Word* found = nullptr;
        for (const Word& word : kParseWords) {
            if (Starts(p, word.text)) {
                found = &word;
                break;
            }
        }
        if (found) {
            special = found->flag;
            break;
        }
        // At most 15 characters are kept, so the last byte of the 16-byte field, zeroed at the
        // start, remains the terminator.
        if (keys.size() < 15) keys += *p;
        ++p;
    }

    // A special key stands alone or with modifiers; characters typed before it and ENTER are
    // dropped.
    if (special) {
        keys.clear();
        flags &= ~HK_ENTER;
    }
    // With a typed key and a modifier ENTER is dropped, so "CTRL+P+ENTER" becomes CTRL and "P".
    if (!keys.empty() && (flags & HK_MODIFIERS)) flags &= ~HK_ENTER;
    // Several characters are kept only when ENTER completes them: "61+ENTER" keeps "61", while
    // "61" alone becomes "6".
    if (keys.size() > 1 && !(flags & HK_ENTER)) keys.resize(1);
    if (!special && keys.empty() && !((flags & HK_ENTER) && (flags & HK_MODIFIERS))) {
        flags = 0;  // modifiers alone are no binding
    }
    entry->flags = flags | special;
    std::memcpy(entry->keys, keys.data(), keys.size());
}

namespace hotkeyinternal {
// Gives code outside this unit the installed reader while the pointer itself stays private here.
short KeyState(int vk) { return g_reader(vk); }
}  // namespace hotkeyinternal
