// Cursors: shared system and program cursors, the program's .cur files, the shape the
// display is told, the display count, own cursors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plat/backend.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "win/fileapi.h"
#include "win/gdi.h"
#include "win/user.h"

using namespace win;

namespace {

// Loads, sets, hides and destroys cursors and watches the outcome in two places: the handles and
// ICONINFO that the calls return, and the list of shape numbers a recording display was sent.
// Program cursors are read from a .cur file that is built in memory and written to a temporary
// directory, which becomes the current one while they load. The current cursor, the display count
// and the backend are shared by the process, so the fixture resets them around a test.
[[maybe_unused]] auto* const kCursorShapesTestEnv = plat::test::installEnv();

// Keeps the shape numbers in the order they were sent, repeats included, so a test can also see
// which calls sent nothing. Waiting and waking go on to the headless backend.
class ShapeHost : public plat::IBackend {
public:
    void waitEvents(uint32_t ms) override { plat::headlessBackend().waitEvents(ms); }
    void wake() override { plat::headlessBackend().wake(); }
    const char* name() const override { return "shapehost"; }
    void setCursorShape(int idc) override { shapes.push_back(idc); }
    std::vector<int> shapes;
};

// A 32x32 monochrome .cur file with its hot spot at (hx, hy).
std::vector<uint8_t> curFile(int hx, int hy) {
    std::vector<uint8_t> f;
    auto u16 = [&](unsigned v) { f.push_back(v & 0xFF); f.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
    // Header, two palette entries and two masks. A mask row is 32 bits, 4 bytes, and 32 rows make
    // 128 bytes.
    const unsigned image = 40 + 8 + 128 + 128;
    u16(0); u16(2); u16(1);                        // cursor file, one image
    f.push_back(32); f.push_back(32); f.push_back(0); f.push_back(0);
    u16(static_cast<unsigned>(hx)); u16(static_cast<unsigned>(hy));
    // The image starts at byte 22, after the 6-byte file header and one 16-byte directory entry.
    u32(image); u32(6 + 16);
    // The height is 64 for a 32-row cursor because it counts both masks, and 256 is their size
    // together.
    u32(40); u32(32); u32(64); u16(1); u16(1); u32(0); u32(256); u32(0); u32(0); u32(2); u32(0);
    u32(0x000000); u32(0xFFFFFF);                  // palette
    for (int i = 0; i < 128; ++i) f.push_back(0);     // XOR: black
    // Rows are stored bottom up, so the first 64 bytes are the lower 16 rows. AND 0 with XOR 0
    // paints black there; AND 1 with XOR 0 leaves the screen as it is.
    for (int i = 0; i < 128; ++i) f.push_back(i < 64 ? 0x00 : 0xFF);  // AND: lower half shows
    return f;
}

class Cursors : public ::testing::Test {
protected:
    void SetUp() override { plat::test::resetInput(); }
    void TearDown() override {
        // The tests' displays are local objects, so the pointer to one must not stay installed for
        // the next test.
        plat::setBackend(nullptr);
        plat::test::resetInput();
    }
};

TEST_F(Cursors, SystemCursorsAreSharedAndSurviveDestroy) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1000)), IDC_ARROW), arrow);
    EXPECT_NE(LoadCursorA(nullptr, IDC_CROSS), arrow);
    // Destroying a shared cursor reports success but leaves it usable.
    EXPECT_TRUE(DestroyCursor(arrow));
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(arrow, &ii));  // still there
    // GetIconInfo hands out bitmaps that the caller has to delete, here and after the calls below.
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(12345)), nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, "NO_SUCH_CURSOR"), nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, "..\\IDC_DRAG"), nullptr);  // names only, no paths
}

TEST_F(Cursors, ProgramCursorsComeFromResCursorsOrAStandIn) {
    char tmpl[] = "/tmp/zq_cursors_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    ASSERT_EQ(mkdir((dir + "/res").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/res/cursors").c_str(), 0700), 0);
    auto bytes = curFile(7, 9);
    FILE* f = std::fopen((dir + "/res/cursors/IDC_RUBBER.cur").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    char old[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, old), 0u);
    // The cursor calls work with DOS paths: /tmp/x becomes C:\tmp\x.
    std::string dos = "C:" + dir;
    for (auto& c : dos)
        if (c == '/') c = '\\';
    ASSERT_TRUE(SetCurrentDirectoryA(dos.c_str()));

    HCURSOR rubber = LoadCursorA(nullptr, "IDC_RUBBER");
    HCURSOR drag = LoadCursorA(nullptr, "IDC_DRAG");  // no file: drawn stand-in
    // Goes back before the handles are checked, so a failed load does not leave the later tests in
    // the temporary directory.
    ASSERT_TRUE(SetCurrentDirectoryA(old));
    ASSERT_NE(rubber, nullptr);
    ASSERT_NE(drag, nullptr);
    // The current directory is no longer the one with the file, so getting the same handle shows
    // that a loaded cursor is kept by name.
    EXPECT_EQ(LoadCursorA(nullptr, "idc_rubber"), rubber);  // names ignore case
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(rubber, &ii));
    EXPECT_EQ(ii.xHotspot, 7u);
    EXPECT_EQ(ii.yHotspot, 9u);
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
    ASSERT_TRUE(GetIconInfo(drag, &ii));
    EXPECT_EQ(ii.xHotspot, 15u);
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);

    ShapeHost host;
    plat::setBackend(&host);
    SetCursor(drag);
    SetCursor(LoadCursorA(nullptr, "CURSOR_CANCEL"));
    EXPECT_EQ(host.shapes, (std::vector<int>{32646, 32648}));  // SIZEALL, NO
    // Innermost first, because rmdir removes empty directories alone.
    unlink((dir + "/res/cursors/IDC_RUBBER.cur").c_str());
    rmdir((dir + "/res/cursors").c_str());
    rmdir((dir + "/res").c_str());
    rmdir(dir.c_str());
}

TEST_F(Cursors, DisplayLearnsShapeAndDisplayCount) {
    ShapeHost host;
    plat::setBackend(&host);
    HCURSOR ibeam = LoadCursorA(nullptr, IDC_IBEAM);
    EXPECT_EQ(SetCursor(ibeam), nullptr);
    EXPECT_EQ(SetCursor(ibeam), ibeam);  // the same shape is not sent twice
    EXPECT_EQ(GetCursor(), ibeam);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));  // hidden: nothing to show yet
    EXPECT_EQ(ShowCursor(TRUE), 0);
    SetCursor(nullptr);
    // The I-beam is sent once. The first hide sends 0; the second hide and the step back to -1
    // send nothing. The wait cursor set while hidden goes out when the count returns to 0, and the
    // null cursor sends the last 0.
    EXPECT_EQ(host.shapes, (std::vector<int>{32513, 0, 32514, 0}));
}

TEST_F(Cursors, OwnCursorsAreDestroyedButNotWhileInUse) {
    std::vector<uint8_t> andPlane(4 * 32, 0xFF), xorPlane(4 * 32, 0);
    HCURSOR c = CreateCursor(nullptr, 3, 4, 32, 32, andPlane.data(), xorPlane.data());
    ASSERT_NE(c, nullptr);
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(c, &ii));
    EXPECT_EQ(ii.xHotspot, 3u);
    EXPECT_EQ(ii.yHotspot, 4u);
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
    SetCursor(c);
    // Refused while it is the current cursor. Once the arrow has replaced it the destroy succeeds,
    // and a second one fails because the handle is gone.
    EXPECT_FALSE(DestroyCursor(c));
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_TRUE(DestroyCursor(c));
    EXPECT_FALSE(DestroyCursor(c));
    EXPECT_EQ(CreateCursor(nullptr, 0, 0, 0, 32, andPlane.data(), xorPlane.data()), nullptr);
}

}  // namespace
