// The windowing demo run headless: its screenshot shows the two windows, and an injected
// click on a hand-drawn button changes what it shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/gdi_surface.h"
#include "plat/test_files.h"
#include "plat/test_gdi.h"

extern char** environ;

namespace {

#ifdef PLAT_DEMO_EXE

// Runs the demo with args and extra environment entries ("NAME=value"), its standard error
// going to errFile when given; its exit code, or -1 when it did not end normally.
int runDemo(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::string& errFile = {}) {
    std::vector<std::string> all{PLAT_DEMO_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore(env);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, PLAT_DEMO_EXE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

plat::test::Image shotOf(const std::vector<std::string>& extra, const std::string& png) {
    std::vector<std::string> args{"--headless", "--size", "640x480", "--screenshot", png};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(runDemo(args), 0);
    std::string err;
    auto s = plat::gdi::LoadImageFile(png, &err);
    EXPECT_TRUE(s) << png << ": " << err;
    return s ? plat::test::ImageOf(*s) : plat::test::Image{};
}

size_t differing(const plat::test::Image& a, const plat::test::Image& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.px.size() && i < b.px.size(); ++i) n += a.px[i] != b.px[i];
    return n;
}

TEST(DemoRun, HeadlessScreenshotShowsBothWindowsAndReactsToClicks) {
    plat::test::TempInstallTree tree;
    plat::test::Image plain = shotOf({}, tree.host("plain.png"));
    ASSERT_EQ(plain.width, 640);
    ASSERT_EQ(plain.height, 480);
    // Desktop at a corner, the first window's body and the second's on top of it.
    uint32_t desktop = plain.at(630, 10);
    uint32_t firstBody = plain.at(100, 250);
    uint32_t secondBody = plain.at(500, 380);
    EXPECT_NE(firstBody, desktop);
    EXPECT_NE(secondBody, desktop);
    EXPECT_NE(firstBody, secondBody);
    EXPECT_EQ(plain.at(380, 250), secondBody) << "the second window lies over the first";

    // A click on the second window's counting button changes only that window's pixels.
    plat::test::Image counted = shotOf({"--click", "300,230"}, tree.host("counted.png"));
    ASSERT_EQ(counted.width, 640);
    EXPECT_GT(differing(plain, counted), 0u);
    EXPECT_EQ(counted.at(100, 250), firstBody);
    EXPECT_EQ(counted.at(630, 10), desktop);

    // A click on its closing button takes it away: the first window and the desktop show.
    plat::test::Image closed = shotOf({"--click", "420,230"}, tree.host("closed.png"));
    ASSERT_EQ(closed.width, 640);
    EXPECT_EQ(closed.at(500, 380), desktop);
    EXPECT_EQ(closed.at(380, 250), firstBody);
}

#ifdef PLAT_DEMO_SDL2
// On the SDL2 display (SDL's offscreen driver with its software renderer, so no host display
// is needed) the frame read back from SDL is the headless screenshot, pixel for pixel.
TEST(DemoRun, Sdl2DisplayShowsWhatTheHeadlessOneDoes) {
    plat::test::TempInstallTree tree;
    const std::vector<std::string> clicks{"--click", "300,230"};
    plat::test::Image headless = shotOf(clicks, tree.host("headless.png"));
    const std::string png = tree.host("sdl2.png"), err = tree.host("sdl2.err");
    std::vector<std::string> args{"--quit-after", "300", "--size", "640x480", "--screenshot", png};
    args.insert(args.end(), clicks.begin(), clicks.end());
    ASSERT_EQ(runDemo(args,
                      {"PLAT_DISPLAY=sdl2", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                       "SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"},
                      err),
              0);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_NE(text.str().find("plat_demo: display sdl2"), std::string::npos) << text.str();
    std::string why;
    auto s = plat::gdi::LoadImageFile(png, &why);
    ASSERT_TRUE(s) << why;
    plat::test::Image shown = plat::test::ImageOf(*s);
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    EXPECT_EQ(differing(shown, headless), 0u);
}
#endif

TEST(DemoRun, RefusesBadArguments) {
    EXPECT_EQ(runDemo({"--size", "10x10"}), 2);
    EXPECT_EQ(runDemo({"--click", "nowhere"}), 2);
    EXPECT_EQ(runDemo({"--bogus"}), 2);
}

#else
TEST(DemoRun, NotBuilt) { GTEST_SKIP() << "the demo is not built"; }
#endif

}  // namespace
