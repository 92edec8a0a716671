// The default skin in the installation tree: bin/skin/1/1/ holds exactly the files of
// res/skin/1/1 (compiled in), and cfg/defui.ini names that skin.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "zqfix/files.h"
#include "zqfix/world.h"

namespace fs = std::filesystem;
using namespace zqfix;

namespace {

TEST(SkinInstall, TheDefaultSkinFolderIsInstalledByteForByte) {
  TempDir root;
  install(World::builtin(), root.path());
  std::set<std::string> installed, source;
  for (auto& e : fs::directory_iterator(root.path() + "/bin/skin/1/1")) installed.insert(e.path().filename());
  for (auto& e : fs::directory_iterator(ZQSIM_SKIN_DIR)) source.insert(e.path().filename());
  EXPECT_EQ(installed, source);
  EXPECT_TRUE(source.count("skin.ini"));
  EXPECT_TRUE(source.count("lefttop.bmp"));
  for (const std::string& name : source) {
    Bytes a, b;
    ASSERT_TRUE(read_file(root.path() + "/bin/skin/1/1/" + name, a));
    ASSERT_TRUE(read_file(std::string(ZQSIM_SKIN_DIR) + "/" + name, b));
    EXPECT_EQ(a, b) << name;
  }
  Bytes defui;
  ASSERT_TRUE(read_file(root.path() + "/cfg/defui.ini", defui));
  EXPECT_EQ(std::string(defui.begin(), defui.end()), "[UI]\r\nLayout=1\r\nSkin=1\r\n");
}

}  // namespace
