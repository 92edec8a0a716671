// The image converter behind the screen capture's PNG, JPG and GIF export: a 1-, 4-, 8- or
// 24-bit BMP to the format its output name asks for. The new file is written beside the
// target under a temporary name and renamed over it, so a failure leaves no file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gdi/gdi_internal.h"
#include "kernel/dospath.h"

using namespace win;

namespace plat::gdi {

namespace {

bool EndsWithNoCase(const std::string& s, const char* ext) {
    size_t n = std::strlen(ext);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = s[s.size() - n + i], b = ext[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The bit depth of a BMP with a Windows info header, or 0.
int BmpDepth(const std::vector<uint8_t>& b) {
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return 0;
    uint32_t hs = b[14] | (b[15] << 8) | (b[16] << 16) | (uint32_t(b[17]) << 24);
    if (hs < 40) return 0;
    return b[28] | (b[29] << 8);
}

}  // namespace

bool ImageFormatForName(const std::string& name, ImageFormat* fmt) {
    if (EndsWithNoCase(name, ".png")) *fmt = ImageFormat::Png;
    else if (EndsWithNoCase(name, ".jpg") || EndsWithNoCase(name, ".jpeg")) *fmt = ImageFormat::Jpeg;
    else if (EndsWithNoCase(name, ".gif")) *fmt = ImageFormat::Gif;
    else if (EndsWithNoCase(name, ".bmp")) *fmt = ImageFormat::Bmp;
    else return false;
    return true;
}

}  // namespace plat::gdi

namespace win {

BOOL ConvertImageFile(LPCSTR bmpPath, LPCSTR outPath) {
    using namespace plat::gdi;
    if (!bmpPath || !outPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ImageFormat fmt;
    if (!ImageFormatForName(outPath, &fmt) || fmt == ImageFormat::Bmp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD err = 0;
    std::string src = plat::ResolveDosPath(bmpPath, plat::Resolve::Existing, &err);
    if (src.empty()) {
        SetLastError(err ? err : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::ifstream in(src, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int depth = BmpDepth(bytes);
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    auto surf = DecodeImage(bytes.data(), bytes.size(), nullptr);
    if (!surf) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::string dst = plat::ResolveDosPath(outPath, plat::Resolve::Create, &err);
    if (dst.empty()) {
        SetLastError(err ? err : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string temp = dst + ".tmp." + std::to_string(::getpid());
    if (!SaveSurface(*surf, temp, fmt) || std::rename(temp.c_str(), dst.c_str()) != 0) {
        std::remove(temp.c_str());
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    plat::InvalidateFolderIndex(plat::HostParent(dst));
    return TRUE;
}

}  // namespace win
