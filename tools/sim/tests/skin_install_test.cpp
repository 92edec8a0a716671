// The skins in the installation tree: bin/skin/1/1/ (the default) and bin/skin/1/0/ hold exactly
// the files of res/skin/1/1 and res/skin/1/0 (compiled in), and so do bin/skin/0/1/ and
// bin/skin/0/0/ for layout 0; each skin.ini names its skin, and cfg/defui.ini names the default.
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

// The NAME line of [GENERAL] in a skin.ini (the text after "NAME=" up to the line end).
std::string SkinInstallName(const Bytes& ini) {
  const std::string text(ini.begin(), ini.end());
  const size_t section = text.find("[GENERAL]\r\n");
  if (section == std::string::npos) return "";
  const size_t at = text.find("NAME=", section);
  if (at == std::string::npos) return "";
  const size_t end = text.find("\r\n", at);
  return text.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

TEST(SkinInstall, TheSkinFoldersAreInstalledByteForByte) {
  TempDir root;
  install(World::builtin(), root.path());
  std::set<std::string> names;
  for (const char* skin : {"1/0", "1/1", "0/0", "0/1"}) {
    const std::string from = std::string(ZQSIM_SKIN_ROOT) + "/1/" + (skin + 2), to = root.path() + "/bin/skin/" + skin;
    std::set<std::string> installed, source;
    for (auto& e : fs::directory_iterator(to)) installed.insert(e.path().filename());
    for (auto& e : fs::directory_iterator(from)) source.insert(e.path().filename());
    EXPECT_EQ(installed, source) << skin;
    EXPECT_TRUE(source.count("skin.ini")) << skin;
    EXPECT_TRUE(source.count("lefttop.bmp")) << skin;
    EXPECT_TRUE(source.count("toolbar.bmp")) << skin;
    for (const std::string& name : source) {
      Bytes a, b;
      ASSERT_TRUE(read_file(to + "/" + name, a));
      ASSERT_TRUE(read_file(from + "/" + name, b));
      EXPECT_EQ(a, b) << skin << "/" << name;
      if (name == "skin.ini") {
        const std::string skinName = SkinInstallName(a);
        EXPECT_FALSE(skinName.empty()) << skin;
        names.insert(skinName);
      }
    }
  }
  EXPECT_EQ(names.size(), 2u) << "each skin has its own name";
  EXPECT_FALSE(fs::exists(root.path() + "/bin/skin/1/2")) << "the skin list stops at the first missing name";
  EXPECT_FALSE(fs::exists(root.path() + "/bin/skin/0/2"));
  Bytes defui;
  ASSERT_TRUE(read_file(root.path() + "/cfg/defui.ini", defui));
  EXPECT_EQ(std::string(defui.begin(), defui.end()), "[UI]\r\nLayout=1\r\nSkin=1\r\n");
}

}  // namespace
