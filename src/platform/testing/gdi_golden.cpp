// Images, PNG output, golden comparison, font source switch and the GDI call log for tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "plat/test_gdi.h"

namespace plat::test {

// Turns GDI surfaces into plain pixel arrays and checks them against stored PNG pictures. The
// ImageOf functions copy pixels out, and SurfaceFromImage goes the other way so that savePng can
// use the platform's encoder. expectGolden either rewrites the stored picture or loads it and
// compares, keeping the actual and difference pictures on a mismatch. The GDI log stands apart: it
// collects records between its construction and stop().
Image ImageOf(const plat::gdi::Surface& s) {
    Image img;
    img.width = s.width();
    img.height = s.height();
    img.px.resize(static_cast<size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.px[static_cast<size_t>(y) * img.width + x] = s.get(x, y);
    return img;
}

Image ImageOf(win::HBITMAP bmp) {
    // A handle without a surface gives a 0x0 image, which savePng refuses to write.
    auto s = plat::gdi::SurfaceOf(bmp);
    return s ? ImageOf(*s) : Image{};
}

Image ImageOfDC(win::HDC dc) {
    auto s = plat::gdi::SurfaceOfDC(dc);
    return s ? ImageOf(*s) : Image{};
}

win::COLORREF pixel(const Image& img, int x, int y) {
    // Image::at does no range check, so the bounds must be tested before it is called.
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return win::CLR_INVALID;
    return plat::gdi::ColorOf(img.at(x, y));
}

namespace {

std::shared_ptr<plat::gdi::Surface> SurfaceFromImage(const Image& img) {
    auto s = plat::gdi::CreateSurface(img.width, img.height, 32, false);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) s->put(x, y, img.at(x, y));
    return s;
}

std::filesystem::path GoldenRoot() {
    // Given by the build as an absolute path: __FILE__ may be relative to the build folder
    // (a compiler launcher can rewrite source paths), while the tests run elsewhere.
    return std::filesystem::path(PLAT_GOLDEN_DIR);
}

}  // namespace

bool savePng(const Image& img, const std::string& path) {
    if (img.width == 0 || img.height == 0) return false;
    return plat::gdi::SaveSurface(*SurfaceFromImage(img), path, plat::gdi::ImageFormat::Png);
}

void expectGolden(const Image& img, const char* name, int tol) { expectGolden(img, GoldenRoot().string(), name, tol); }

void expectGolden(const Image& img, const std::string& folder, const char* name, int tol) {
    std::filesystem::path golden = std::filesystem::path(folder) / (std::string(name) + ".png");
    const char* upd = std::getenv("PLAT_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites; nothing is compared on this path.
    if (upd && std::string(upd) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        // ASSERT_TRUE returns from this function only, so the calling test goes on after a failed
        // write.
        ASSERT_TRUE(savePng(img, golden.string())) << "cannot write " << golden;
        return;
    }
    std::string err;
    auto ref = plat::gdi::LoadImageFile(golden.string(), &err);
    // Slashes become underscores, so "gdi/lines" gives gdi_lines.actual.png directly in the target
    // folder.
    std::string flat = name;
    for (auto& c : flat)
        if (c == '/') c = '_';
    // A test that runs in a tree of its own loses these pictures with it: PLAT_GOLDEN_FAILS
    // names a folder that keeps them.
    if (const char* keep = std::getenv("PLAT_GOLDEN_FAILS")) flat = (std::filesystem::path(keep) / flat).string();
    auto keepPng = [](const Image& picture, const std::string& path) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        // With an error code, a folder that can't be created doesn't throw, and the caller still
        // reports its golden failure.
        std::error_code ec;
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        return plat::test::savePng(picture, path);
    };
    if (!ref) {
        keepPng(img, flat + ".actual.png");
        ADD_FAILURE() << "golden " << golden << " missing (" << err << "); run with PLAT_UPDATE_GOLDEN=1";
        return;
    }
    Image want = ImageOf(*ref);
    // Sizes must match before the pixel loop, which indexes both images with the same x and y.
    if (want.width != img.width || want.height != img.height) {
        keepPng(img, flat + ".actual.png");
        ADD_FAILURE() << "golden " << name << " is " << want.width << "x" << want.height << ", image is " << img.width
                      << "x" << img.height;
        return;
    }
    Image diff = img;
    int bad = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint32_t a = img.at(x, y), b = want.at(x, y);
            bool off = false;
            // Compares the three low bytes and ignores the top one. The casts to int keep the
            // difference signed: with tol 2, 0x10 against 0x12 passes and 0x13 fails.
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tol) off = true;
            // Matching pixels are dimmed to a quarter so that the red ones stand out. The mask
            // drops bits shifted in from the neighbouring channel: 0xFF8040 becomes 0x3F2010.
            diff.px[static_cast<size_t>(y) * img.width + x] = off ? 0xFF0000 : ((a >> 2) & 0x3F3F3F);
            // bad is incremented only for differing pixels, and the first one in row order sets
            // the reported position.
            if (off && bad++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    if (bad) {
        keepPng(img, flat + ".actual.png");
        keepPng(diff, flat + ".diff.png");
        ADD_FAILURE() << "golden " << name << ": " << bad << " pixels differ, first at (" << firstX << ", " << firstY
                      << "); see " << flat << ".diff.png";
    }
}

void setFontSource(FontSource s) {
    switch (s) {
        case FontSource::Real: plat::SetFontSource(plat::FontSourceKind::Real); break;
        case FontSource::FixedMetrics: plat::SetFontSource(plat::FontSourceKind::FixedMetrics); break;
        default: plat::SetFontSource(plat::FontSourceKind::Boxes); break;
    }
}

// The recorder gets a raw pointer to the vector, so recording must end before log_ is freed; the
// destructor's stop() runs before the members are destroyed.
GdiLog::GdiLog(win::HDC dc) : dc_(dc), log_(std::make_unique<std::vector<plat::gdi::GdiRecord>>()) {
    plat::gdi::StartRecording(dc_, log_.get());
}

GdiLog::~GdiLog() { stop(); }

void GdiLog::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop(). The records
    // stay readable until the object is destroyed.
    if (!active_) return;
    plat::gdi::StopRecording(dc_);
    active_ = false;
}

std::vector<std::string> GdiLog::texts() const {
    std::vector<std::string> out;
    for (const auto& r : *log_)
        if (r.op == plat::gdi::GdiRecord::Text) out.push_back(r.text);
    return out;
}

}  // namespace plat::test
