// Extension forcing and the existence test of the file commands.
#include "platform/filenames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ForceCase {
  const char* name;
  const char* ext;
  const char* expected;
};

class ForceExtensionTest : public testing::TestWithParam<ForceCase> {};

TEST_P(ForceExtensionTest, GivesTheNameWithTheFormatsExtension) {
  const ForceCase& c = GetParam();
  EXPECT_EQ(ForceExtension(c.name, c.ext), c.expected) << "name " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Picture, ForceExtensionTest,
    testing::Values(ForceCase{"pic.txt", ".bmp", "pic.bmp"},      // other extension replaced
                    ForceCase{"pic.bmp", ".bmp", "pic.bmp"},      // lower case kept
                    ForceCase{"pic.BMP", ".bmp", "pic.BMP"},      // upper case kept
                    ForceCase{"pic.Bmp", ".bmp", "pic.bmp"},      // mixed case replaced
                    ForceCase{"pic.bMP", ".bmp", "pic.bmp"},
                    ForceCase{"pic", ".bmp", "pic.bmp"},          // none: appended
                    ForceCase{"pic.", ".bmp", "pic.bmp"},         // the extension "." replaced
                    ForceCase{"pic.bmp.txt", ".bmp", "pic.bmp.bmp"},  // only the last dot counts
                    ForceCase{"pic.txt.bmp", ".bmp", "pic.txt.bmp"},
                    ForceCase{"pic.bmpx", ".bmp", "pic.bmp"},
                    ForceCase{"/tmp/a.b/pic", ".bmp", "/tmp/a.b/pic.bmp"},  // dot in a folder
                    ForceCase{"/tmp/a.b/pic.txt", ".bmp", "/tmp/a.b/pic.bmp"},
                    ForceCase{"/tmp/a.BMP/pic", ".bmp", "/tmp/a.BMP/pic.bmp"},
                    ForceCase{"dir.x/sub/pic.BMP", ".bmp", "dir.x/sub/pic.BMP"},
                    ForceCase{"/home/u/.bmp", ".bmp", "/home/u/.bmp"},  // a leading dot too
                    ForceCase{"/home/u/.profile", ".bmp", "/home/u/.bmp"},
                    ForceCase{"/tmp/画像.ビット", ".bmp", "/tmp/画像.bmp"},
                    ForceCase{"/tmp/画像", ".bmp", "/tmp/画像.bmp"}));

INSTANTIATE_TEST_SUITE_P(
    Settings, ForceExtensionTest,
    testing::Values(ForceCase{"set.spk", ".spk", "set.spk"}, ForceCase{"set.SPK", ".spk", "set.SPK"},
                    ForceCase{"set.Spk", ".spk", "set.spk"}, ForceCase{"set.bmp", ".spk", "set.spk"},
                    ForceCase{"set.BMP", ".spk", "set.spk"},  // the other format's upper case
                    ForceCase{"set", ".spk", "set.spk"}, ForceCase{"set.", ".spk", "set.spk"},
                    ForceCase{"/tmp/v1.12/set", ".spk", "/tmp/v1.12/set.spk"}));

// A folder with a file, a folder, links and a missing name in it.
class FileExistsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("filenames_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder.spk");
    std::ofstream(dir_ / "file.spk") << "x";
    std::ofstream(dir_ / "empty.spk");
    fs::create_symlink(dir_ / "file.spk", dir_ / "link.spk");
    fs::create_symlink(dir_ / "missing.spk", dir_ / "dangling.spk");
    fs::create_symlink(dir_ / "folder.spk", dir_ / "folderlink.spk");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(FileExistsTest, FilesExistFoldersAndMissingNamesDoNot) {
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {P("file.spk"), true},
      {P("empty.spk"), true},
      {P("link.spk"), true},             // a link to a file is that file
      {"/dev/null", true},               // not a folder: a save would replace it
      {P("folder.spk"), false},          // a folder is not a settings file
      {P("folderlink.spk"), false},
      {P("folder.spk") + "/", false},
      {P("missing.spk"), false},
      {P("dangling.spk"), false},        // the link's target is missing
      {P("file.spk") + "/x.spk", false}, // a file used as a folder
      {P("nofolder/file.spk"), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

TEST_F(FileExistsTest, TheForcedNameIsTheOneLookedFor) {
  // The overwrite question is asked for the name after forcing: pic.txt
  // chosen while pic.bmp exists.
  std::ofstream(P("pic.bmp")) << "old";
  EXPECT_FALSE(FileExists(P("pic.txt")));
  EXPECT_TRUE(FileExists(ForceExtension(P("pic.txt"), ".bmp")));
}

}  // namespace
