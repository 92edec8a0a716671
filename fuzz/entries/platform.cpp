// Platform-layer decoders: images and icons, JPEG files, WAV images, DOS paths, profile (INI)
// files, the GBK code page and the rich edit's text.
#include <cstring>
#include <string>
#include <vector>

#include "entries.h"
#include "kernel/dospath.h"
#include "plat/audio.h"
#include "plat/font_source.h"
#include "plat/gdi_surface.h"
#include "vcl/forms.h"
#include "vcl/richedit.h"
#include "win/gdi.h"
#include "win/profile.h"
#include "win/richedit.h"
#include "win/text.h"
#include "win/user.h"

namespace zqfuzz {

namespace {

// NUL-terminated copy of up to `max` bytes of the input.
std::string Text(const uint8_t* data, size_t size, size_t max = 4096) {
    return std::string(reinterpret_cast<const char*>(data), size < max ? size : max).c_str();
}

}  // namespace

void FuzzImage(const uint8_t* data, size_t size) {
    std::string err;
    auto s = plat::gdi::DecodeImage(data, size, &err);
    if (s && (s->width() <= 0 || s->height() <= 0)) __builtin_trap();
    if (s) Reached();
}

// A JPEG file (the start-of-image marker put in front when the bytes lack it, so that every
// input reaches the JPEG reader): baseline and progressive, grey, YCbCr and RGB.
void FuzzJpeg(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes;
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) bytes = {0xFF, 0xD8, 0xFF};
    bytes.insert(bytes.end(), data, data + size);
    std::string err;
    auto s = plat::gdi::DecodeImage(bytes.data(), bytes.size(), &err);
    if (s && (s->width() <= 0 || s->height() <= 0 || int64_t{s->width()} * s->height() > plat::gdi::kMaxImagePixels))
        __builtin_trap();
    if (s) Reached();
}

void FuzzIcon(const uint8_t* data, size_t size) {
    // The first byte picks the requested size (0: the largest entry).
    Reader in(data, size);
    const int want = in.u8() % 65;
    plat::gdi::IconParts parts;
    std::string err;
    if (plat::gdi::DecodeIcon(in.rest(), in.left(), want, want, &parts, &err)) {
        if (!parts.color || !parts.mask) __builtin_trap();
        if (parts.color->width() != parts.mask->width() || parts.color->height() != parts.mask->height())
            __builtin_trap();
        Reached();
    }
}

void FuzzWav(const uint8_t* data, size_t size) {
    plat::AudioClip clip;
    if (plat::ParseWav(data, size, &clip)) Reached();
}

void FuzzDosPath(const uint8_t* data, size_t size) {
    Prepare();
    const std::string path = Text(data, size, 600);
    win::DWORD err = 0;
    const bool found = !plat::ResolveDosPath(path.c_str(), plat::Resolve::Existing, &err).empty();
    if (!plat::ResolveDosPath(path.c_str(), plat::Resolve::Create, &err).empty() || found) Reached();
}

void FuzzProfile(const uint8_t* data, size_t size) {
    Prepare();
    // The input is the file; its first line (up to a NUL) also names a section and a key.
    WriteTreeFile("cfg/fuzz.ini", data, size);
    const char* file = "..\\cfg\\fuzz.ini";
    const std::string probe = Text(data, size, 64);
    const size_t open = probe.find('['), close = probe.find(']');
    std::string section = "S", key = "K";
    if (open != std::string::npos && close != std::string::npos && close > open) {
        section = probe.substr(open + 1, close - open - 1);
        const size_t start = probe.find_first_not_of("\r\n", close + 1), eq = probe.find('=', close);
        if (start != std::string::npos && eq != std::string::npos && eq > start) key = probe.substr(start, eq - start);
    }
    std::vector<char> buffer(4096);
    if (win::GetPrivateProfileSectionNamesA(buffer.data(), static_cast<win::DWORD>(buffer.size()), file) > 0) Reached();
    // Every section the file names, read whole and key by key.
    std::vector<std::string> sections;
    for (const char* p = buffer.data(); *p && sections.size() < 16; p += std::strlen(p) + 1) sections.push_back(p);
    sections.push_back(section);
    for (const std::string& s : sections) {
        std::vector<char> body(4096);
        win::GetPrivateProfileSectionA(s.c_str(), body.data(), static_cast<win::DWORD>(body.size()), file);
        win::GetPrivateProfileStringA(s.c_str(), nullptr, "", body.data(), 64, file);
        win::GetPrivateProfileStringA(s.c_str(), key.c_str(), "d", buffer.data(), 7, file);
        win::GetPrivateProfileIntA(s.c_str(), key.c_str(), -1, file);
    }
    // The first section's keys read one by one, as the loops over server lists and holidays do.
    if (!sections.empty()) {
        std::vector<char> names(1 << 16);
        win::GetPrivateProfileStringA(sections[0].c_str(), nullptr, "", names.data(), static_cast<win::DWORD>(names.size()), file);
        int read = 0;
        for (const char* p = names.data(); *p && read < 1000; p += std::strlen(p) + 1, ++read)
            win::GetPrivateProfileStringA(sections[0].c_str(), p, "", buffer.data(), static_cast<win::DWORD>(buffer.size()), file);
    }
    win::WritePrivateProfileStringA(section.c_str(), key.c_str(), "v", file);
    win::WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, file);
    WriteTreeFile("cfg/fuzz.ini", nullptr, 0);
}

void FuzzGbk(const uint8_t* data, size_t size) {
    const int n = static_cast<int>(size < 8192 ? size : 8192);
    const char* text = reinterpret_cast<const char*>(data);
    // GBK to UTF-16 (counting, then converting, then into a buffer one unit short) and back.
    const int units = win::MultiByteToWideChar(win::CP_ACP, 0, text, n, nullptr, 0);
    if (units < 0 || units > n) __builtin_trap();
    if (units > 0) Reached();
    std::vector<win::WCHAR> wide(static_cast<size_t>(units) + 1);
    const int got = win::MultiByteToWideChar(win::CP_ACP, 0, text, n, wide.data(), units);
    if (units > 1) win::MultiByteToWideChar(win::CP_ACP, 0, text, n, wide.data(), units - 1);
    if (got > 0) {
        const int bytes = win::WideCharToMultiByte(win::CP_ACP, 0, wide.data(), got, nullptr, 0, nullptr, nullptr);
        std::vector<char> back(static_cast<size_t>(bytes > 0 ? bytes : 0) + 1);
        win::WideCharToMultiByte(win::CP_ACP, 0, wide.data(), got, back.data(), bytes, nullptr, nullptr);
        if (bytes > 1) win::WideCharToMultiByte(win::CP_ACP, 0, wide.data(), got, back.data(), bytes - 1, nullptr, nullptr);
    }
    // The input's bytes as UTF-16 units (unpaired surrogates included) to GBK and UTF-8.
    std::vector<win::WCHAR> raw(size / 2);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<win::WCHAR>(data[2 * i] | data[2 * i + 1] << 8);
    for (win::UINT cp : {win::UINT{win::CP_ACP}, win::UINT{win::CP_UTF8}}) {
        const int bytes = win::WideCharToMultiByte(cp, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0, nullptr, nullptr);
        std::vector<char> out(static_cast<size_t>(bytes > 0 ? bytes : 0) + 1);
        win::WideCharToMultiByte(cp, 0, raw.data(), static_cast<int>(raw.size()), out.data(), bytes, nullptr, nullptr);
    }
    const int utf8 = win::MultiByteToWideChar(win::CP_UTF8, 0, text, n, nullptr, 0);
    std::vector<win::WCHAR> fromUtf8(static_cast<size_t>(utf8 > 0 ? utf8 : 0) + 1);
    win::MultiByteToWideChar(win::CP_UTF8, 0, text, n, fromUtf8.data(), utf8);
    // Walking the text a character at a time ends at its NUL.
    const std::string z = Text(data, size);
    const char* end = z.c_str() + z.size();
    for (const char* p = z.c_str(); *p; p = win::CharNextA(p))
        if (p > end) __builtin_trap();
}

// A text shown in a rich edit, as the message windows and the F10 view show theirs: a byte of
// choices (bit 0: loaded from a file as the message windows load theirs, an "{\rtf" file
// reduced to its text, else given as the control's text; bit 1: links detected; bits 2-3 the
// run's style), two 16-bit character positions of a run, then the text. The run's format is
// set, the control painted into a bitmap and laid out as a print job, and its lines, positions,
// ranges and selection asked.
void FuzzRichEditText(const uint8_t* data, size_t size) {
    Prepare();
    // Fixed glyph metrics: the paint measures no system font (whose library keeps its cache).
    plat::SetFontSource(plat::FontSourceKind::FixedMetrics);
    Reader in(data, size);
    const uint8_t pick = in.u8();
    const int first = in.u16(), last = in.u16();
    const std::string text(reinterpret_cast<const char*>(in.rest()), in.left() < 65536 ? in.left() : 65536);
    auto* form = new vcl::TForm(nullptr);
    form->SetBounds(0, 0, 320, 200);
    auto* edit = new vcl::TRichEdit(form);
    edit->SetParent(form);
    edit->SetBounds(0, 0, 300, 180);
    const win::HWND h = edit->Handle();
    if (pick & 2) win::SendMessageA(h, win::EM_AUTOURLDETECT, win::TRUE, 0);
    if (pick & 1) {
        WriteTreeFile("bin/fuzzrich.txt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
        edit->Lines()->LoadFromFile(".\\fuzzrich.txt");
        WriteTreeFile("bin/fuzzrich.txt", nullptr, 0);
    } else {
        edit->SetText(text.c_str());
    }
    const int length = win::GetWindowTextLengthA(h);
    if (length < 0 || static_cast<size_t>(length) > text.size()) __builtin_trap();
    if (length > 0) Reached();
    win::CHARRANGE run{first, last};
    win::SendMessageA(h, win::EM_EXSETSEL, 0, reinterpret_cast<win::LPARAM>(&run));
    vcl::TFontStyles style;
    if (pick & 4) style << vcl::fsBold;
    if (pick & 8) style << vcl::fsUnderline;
    edit->SelAttributes()->SetStyle(style);
    edit->SelAttributes()->SetColor(static_cast<vcl::TColor>(0x2040C0));
    edit->SelAttributes()->SetSize(8 + (pick >> 4));
    win::HDC screen = win::GetDC(nullptr);
    win::HDC dc = win::CreateCompatibleDC(screen);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(screen, 300, 180);
    win::HGDIOBJ old = win::SelectObject(dc, bmp);
    win::SendMessageA(h, win::WM_PRINTCLIENT, reinterpret_cast<win::WPARAM>(dc), win::PRF_CLIENT);
    win::FORMATRANGE job{};
    job.hdc = job.hdcTarget = dc;
    job.rc = job.rcPage = win::RECT{0, 0, 300 * 15, 180 * 15};
    job.chrg = win::CHARRANGE{0, -1};
    win::SendMessageA(h, win::EM_FORMATRANGE, win::TRUE, reinterpret_cast<win::LPARAM>(&job));
    win::SendMessageA(h, win::EM_FORMATRANGE, win::FALSE, 0);
    win::SelectObject(dc, old);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
    win::ReleaseDC(nullptr, screen);
    const auto lines = static_cast<int>(win::SendMessageA(h, win::EM_GETLINECOUNT, 0, 0));
    for (int l = 0; l < lines && l < 64; ++l) {
        const auto at = win::SendMessageA(h, win::EM_LINEINDEX, static_cast<win::WPARAM>(l), 0);
        if (at < 0 || at > length) __builtin_trap();
        (void)win::SendMessageA(h, win::EM_LINELENGTH, static_cast<win::WPARAM>(at), 0);
        (void)win::SendMessageA(h, win::EM_POSFROMCHAR, static_cast<win::WPARAM>(at), 0);
    }
    for (const win::POINT p : {win::POINT{5, 5}, win::POINT{150, 90}, win::POINT{299, 179}})
        (void)win::SendMessageA(h, win::EM_CHARFROMPOS, 0, reinterpret_cast<win::LPARAM>(&p));
    std::vector<char> range(static_cast<size_t>(length) + 1);
    win::TEXTRANGEA part{win::CHARRANGE{first, last}, range.data()};
    if (first <= last && last <= length &&
        win::SendMessageA(h, win::EM_GETTEXTRANGE, 0, reinterpret_cast<win::LPARAM>(&part)) > last - first)
        __builtin_trap();
    (void)edit->SelText();
    delete form;
}

}  // namespace zqfuzz
