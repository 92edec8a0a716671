/*
 * Checks read-only file mappings: views at an offset, refused requests with their error codes, and
 * how long file, mapping and view live independently of each other's handles. Files are written
 * into a temporary install tree and opened through DOS paths whose case may differ from the
 * host's.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win/kernel.h"
#include "plat/test_files.h"
#include "win/fileapi.h"

using namespace win;

namespace {

void MappingClose(HANDLE h) { EXPECT_TRUE(CloseHandle(h)); }

TEST(Mapping, ReadOnlyViewsOfADataFile) {
    auto tree = plat::test::makeInstallTree();
    // 70000 bytes reach past 64 KB, so offset 65536 is a legal start for a view. The single Z
    // there tells a correctly placed view from one that starts at 0.
    std::string body(70000, 'a');
    body[65536] = 'Z';
    tree.writeFile("data/SHFE.ot4", body);
    HANDLE f = CreateFileA("..\\data\\shfe.OT4", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    MappingClose(f);  // the mapping keeps the file
    auto* all = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::string(all, 3), "aaa");
    EXPECT_EQ(all[65536], 'Z');
    auto* part = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 65536, 10));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part[0], 'Z');
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 100, 10), nullptr);  // not on a 64 KB boundary
    EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
    // The mapping was made with PAGE_READONLY, so a writable view must be refused.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    MappingClose(m);
    EXPECT_EQ(all[1], 'a');  // views outlive the mapping handle
    EXPECT_TRUE(UnmapViewOfFile(all));
    EXPECT_TRUE(UnmapViewOfFile(part));
    EXPECT_FALSE(UnmapViewOfFile(part));
}

TEST(Mapping, EmptyFilesAndBadHandles) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/empty.ot4", "");
    HANDLE f = CreateFileA("..\\data\\empty.ot4", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    MappingClose(f);
    // The same call now fails for another reason: f is closed, so the handle is reported and not
    // the empty file.
    EXPECT_EQ(CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(MapViewOfFile(f, FILE_MAP_READ, 0, 0, 0), nullptr);
}

}  // namespace
