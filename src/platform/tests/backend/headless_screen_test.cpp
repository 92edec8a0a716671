// The headless display: the memory screen kept from presented frames, and the choice of
// display at start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "plat/backend.h"
#include "plat/platform_ini.h"
#include "plat/test_files.h"

namespace {

// A frame whose every pixel tells its frame number and place.
std::vector<uint32_t> frame(int w, int h, uint32_t tag) {
    // The tag sits above bit 16, y in bits 8 to 15 and x in bits 0 to 7, so a pixel copied to the
    // wrong place shows up as a wrong value. Tag 2 at (3,1) is 0x020103. Sizes must stay within
    // 256 or the fields run into each other.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = (tag << 16) | (y << 8) | x;
    return px;
}

// A frame's size and tag, then its dirty rectangle with right and bottom exclusive. In an expect
// list only the tag and the rectangle are read.
struct Present {
    int w, h;
    uint32_t tag;
    int l, t, r, b;
};

struct ScreenCase {
    const char* what;
    std::vector<Present> frames;
    // The tag each pixel should carry afterwards, from these rectangles (later ones win).
    std::vector<Present> expect;
};

class HeadlessScreen : public ::testing::TestWithParam<ScreenCase> {
protected:
    // The memory screen outlives a test, so without this its image and frame count would carry
    // over into the next case.
    void SetUp() override { plat::clearHeadlessScreen(); }
};

TEST_P(HeadlessScreen, KeepsTheDirtyAreaOfEachFrame) {
    const ScreenCase& c = GetParam();
    for (const Present& p : c.frames) {
        auto px = frame(p.w, p.h, p.tag);
        // The stride is in bytes, four per pixel. The whole image is handed over even when the
        // rectangle covers a small part of it.
        plat::headlessBackend().present(px.data(), p.w, p.h, p.w * 4, p.l, p.t, p.r, p.b);
    }
    plat::ScreenImage img = plat::headlessScreen();
    const Present& last = c.frames.back();
    ASSERT_EQ(img.width, last.w);
    ASSERT_EQ(img.height, last.h);
    // A frame counts even when its dirty rectangle is empty: the third case ends at three frames
    // although the last two change no pixel.
    EXPECT_EQ(img.frames, c.frames.size());
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // The marker stands for pixels outside the expected rectangles, which must read 0, so
            // no case may use 0xFF as a real tag.
            uint32_t tag = 0xFF;  // never presented
            // There is no break, so the last matching rectangle decides. In the second case (3,1)
            // lies in both and expects tag 2, while (7,1) is just past the exclusive right edge
            // and keeps tag 1.
            for (const Present& e : c.expect)
                if (x >= e.l && x < e.r && y >= e.t && y < e.b) tag = e.tag;
            uint32_t want = tag == 0xFF ? 0 : (tag << 16) | (y << 8) | x;
            ASSERT_EQ(img.px[static_cast<size_t>(y) * img.width + x], want) << c.what << " at " << x << "," << y;
        }
}

// Tags differ between the frames of a case, so each pixel tells which frame wrote it last.
INSTANTIATE_TEST_SUITE_P(
    Frames, HeadlessScreen,
    ::testing::Values(
        ScreenCase{"first frame takes the whole image whatever its dirty area",
                   {{16, 8, 1, 2, 2, 4, 4}}, {{16, 8, 1, 0, 0, 16, 8}}},
        ScreenCase{"a later frame changes only its dirty rectangle",
                   {{16, 8, 1, 0, 0, 16, 8}, {16, 8, 2, 3, 1, 7, 5}},
                   {{16, 8, 1, 0, 0, 16, 8}, {16, 8, 2, 3, 1, 7, 5}}},
        ScreenCase{"an empty or inverted dirty rectangle changes nothing",
                   {{16, 8, 1, 0, 0, 16, 8}, {16, 8, 2, 5, 5, 5, 9}, {16, 8, 3, 9, 4, 2, 6}},
                   {{16, 8, 1, 0, 0, 16, 8}}},
        ScreenCase{"a dirty rectangle past the edges is cut to the screen",
                   {{16, 8, 1, 0, 0, 16, 8}, {16, 8, 2, -5, -5, 4, 3}, {16, 8, 3, 12, 6, 400, 400}},
                   {{16, 8, 1, 0, 0, 16, 8}, {16, 8, 2, 0, 0, 4, 3}, {16, 8, 3, 12, 6, 16, 8}}},
        ScreenCase{"a frame of a new size replaces the image whole",
                   {{16, 8, 1, 0, 0, 16, 8}, {10, 12, 2, 0, 0, 1, 1}},
                   {{10, 12, 2, 0, 0, 10, 12}}}));

TEST(HeadlessScreenInput, RefusesFramesItCannotRead) {
    plat::clearHeadlessScreen();
    auto px = frame(8, 8, 1);
    plat::IBackend& b = plat::headlessBackend();
    // One argument is bad in each of these calls: no pixels, no width, a negative height, then a
    // stride of 16 bytes where 8 pixels need 32.
    b.present(nullptr, 8, 8, 32, 0, 0, 8, 8);
    b.present(px.data(), 0, 8, 32, 0, 0, 8, 8);
    b.present(px.data(), 8, -1, 32, 0, 0, 8, 8);
    b.present(px.data(), 8, 8, 16, 0, 0, 8, 8);  // rows shorter than the width
    plat::ScreenImage img = plat::headlessScreen();
    EXPECT_EQ(img.width, 0);
    // A refused frame is not counted either.
    EXPECT_EQ(img.frames, 0u);
    // A stride wider than the row is followed.
    std::vector<uint32_t> wide(12 * 8, 0x123456);
    // 48 bytes are 12 pixels per row, of which 8 belong to the image. Index 63 below is the last
    // pixel of the 8 by 8 result.
    b.present(wide.data(), 8, 8, 48, 0, 0, 8, 8);
    img = plat::headlessScreen();
    ASSERT_EQ(img.width, 8);
    EXPECT_EQ(img.px[63], 0x123456u);
}

// The choice of display, from the environment and from platform.ini.
class DisplayChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before unsetenv, which may invalidate the pointer from getenv. The
        // variable is removed because it would outrank the ini files under test.
        const char* old = std::getenv("PLAT_DISPLAY");
        hadEnv_ = old != nullptr;
        if (old) oldEnv_ = old;
        unsetenv("PLAT_DISPLAY");
        tree_.writeFile("bin/platform.ini", "[Display]\r\nBackend=Headless\r\n");
        plat::SetPlatformIniFiles(tree_.host("bin/platform.ini"), tree_.host("user/platform.ini"));
    }
    void TearDown() override {
        // The display goes back first, so the next test does not start on a backend installed by
        // this one.
        plat::shutdownDisplayBackend();
        plat::SetPlatformIniFiles("", "");
        if (hadEnv_)
            setenv("PLAT_DISPLAY", oldEnv_.c_str(), 1);
        else
            unsetenv("PLAT_DISPLAY");
    }
    plat::test::TempInstallTree tree_;
    // Tells an unset variable from one set to an empty value, which the saved string alone cannot.
    bool hadEnv_ = false;
    std::string oldEnv_;
};

TEST_F(DisplayChoice, EnvironmentFirstThenPlatformIni) {
    // Only the file under bin exists at this point, and its "Headless" comes back in lower case.
    EXPECT_EQ(plat::displayBackendChoice(), "headless");
    tree_.writeFile("user/platform.ini", "[Display]\r\nBackend=SDL2\r\n");
    // The user's file outranks the one under bin, and the new file is noticed on the next call
    // without setting the paths again.
    EXPECT_EQ(plat::displayBackendChoice(), "sdl2");
    setenv("PLAT_DISPLAY", "Headless", 1);
    EXPECT_EQ(plat::displayBackendChoice(), "headless");
}

TEST_F(DisplayChoice, UnknownBackendKeepsHeadless) {
    setenv("PLAT_DISPLAY", "nonesuch", 1);
    EXPECT_STREQ(plat::installDisplayBackend(), "headless");
    // The addresses are compared, so this must be the very same backend object and not merely one
    // with the same name.
    EXPECT_EQ(&plat::backend(), &plat::headlessBackend());
    EXPECT_FALSE(plat::displayBackendAvailable("nonesuch"));
    EXPECT_TRUE(plat::displayBackendAvailable("headless"));
}

// A registered backend that the host refuses leaves the headless one in force.
TEST_F(DisplayChoice, RefusedBackendKeepsHeadless) {
    plat::DisplayBackendFactory f;
    // A factory refuses by returning null and putting its reason in the string.
    f.create = [](std::string* why) -> plat::IBackend* {
        *why = "no display here";
        return nullptr;
    };
    plat::registerDisplayBackend("refusing", f);
    setenv("PLAT_DISPLAY", "refusing", 1);
    EXPECT_STREQ(plat::installDisplayBackend(), "headless");
    EXPECT_EQ(&plat::backend(), &plat::headlessBackend());
}

}  // namespace
