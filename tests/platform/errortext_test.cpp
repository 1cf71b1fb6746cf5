// The error report texts of the file commands, from injected error numbers
// and from real failures of the settings file's operations.
#include "platform/errortext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/view/settings.h"
#include "platform/atomicfile.h"

namespace fs = std::filesystem;

namespace {

// A folder that exists, with a file in it.
class ErrorTextTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("errortext_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "plain.txt") << "not a folder";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(ErrorTextTest, SystemErrorsMapOntoTheReportTexts) {
  const std::string inFolder = P("set.spk");
  const struct {
    FileStep step;
    int error;
    std::string text;
  } cases[] = {
      {FileStep::kOpen, ENOENT, "ﾌｧｲﾙが見つかりません"},
      {FileStep::kCreate, ENOENT, "ﾌｧｲﾙが見つかりません"},
      {FileStep::kOpen, ENOTDIR, "不正なﾌｧｲﾙ名です"},
      {FileStep::kOpen, ENAMETOOLONG, "不正なﾌｧｲﾙ名です"},
      {FileStep::kOpen, ELOOP, "不正なﾌｧｲﾙ名です"},
      {FileStep::kOpen, EMFILE, "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます"},
      {FileStep::kCreate, ENFILE, "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます"},
      {FileStep::kCreate, EACCES, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {FileStep::kCreate, EPERM, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {FileStep::kCreate, EROFS, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {FileStep::kCreate, EISDIR, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {FileStep::kOpen, EACCES, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {FileStep::kWrite, 0, "ﾃﾞｨｽｸがいっぱいです"},  // fewer bytes written than asked
      {FileStep::kWrite, ENOSPC, "ﾃﾞｨｽｸがいっぱいです"},
      {FileStep::kWrite, EDQUOT, "ﾃﾞｨｽｸがいっぱいです"},
      {FileStep::kClose, ENOSPC, "ﾃﾞｨｽｸがいっぱいです"},
      {FileStep::kWrite, EIO, "I/O ｴﾗｰ (5)"},
      {FileStep::kClose, EIO, "I/O ｴﾗｰ (5)"},
      {FileStep::kClose, EBADF, "I/O ｴﾗｰ (9)"},
      {FileStep::kCreate, EBUSY, "I/O ｴﾗｰ (16)"},
      {FileStep::kCreate, EXDEV, "I/O ｴﾗｰ (18)"},
      {FileStep::kOpen, ETXTBSY, "I/O ｴﾗｰ (26)"},
      {FileStep::kWrite, EFBIG, "I/O ｴﾗｰ (27)"},
      {FileStep::kClose, EINTR, "I/O ｴﾗｰ (4)"},
      {FileStep::kWrite, 1234, "I/O ｴﾗｰ (1234)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingFileErrorText(inFolder, FileStatus{c.step, c.error}), c.text)
        << "step " << static_cast<int>(c.step) << ", error " << c.error;
  }
}

TEST_F(ErrorTextTest, AMissingFileIsToldFromAMissingFolder) {
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {P("missing.spk"), "ﾌｧｲﾙが見つかりません"},
      {P("nofolder/missing.spk"), "不正なﾌｧｲﾙ名です"},
      {P("no/such/folder/missing.spk"), "不正なﾌｧｲﾙ名です"},
      {P("plain.txt/missing.spk"), "不正なﾌｧｲﾙ名です"},  // the "folder" is a file
      {"missing-in-the-working-folder.spk", "ﾌｧｲﾙが見つかりません"},
      {"/missing-at-the-root.spk", "ﾌｧｲﾙが見つかりません"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingFileErrorText(c.path, FileStatus{FileStep::kOpen, ENOENT}), c.text) << c.path;
  }
}

// Real failures of the settings file's operations, as the load and save
// commands meet them, give the texts that the commands report.
TEST_F(ErrorTextTest, RealFailuresOfTheSettingsFileGiveTheirTexts) {
  TSettingRec rec;
  DefaultSetting(rec);
  const struct {
    const char* what;
    std::string path;
    bool load;
    FileStep step;
    std::string text;
  } cases[] = {
      {"load, file missing", P("missing.spk"), true, FileStep::kOpen, "ﾌｧｲﾙが見つかりません"},
      {"load, folder missing", P("nofolder/set.spk"), true, FileStep::kOpen, "不正なﾌｧｲﾙ名です"},
      {"load through a file", P("plain.txt/set.spk"), true, FileStep::kOpen, "不正なﾌｧｲﾙ名です"},
      {"save, folder missing", P("nofolder/set.spk"), false, FileStep::kCreate,
       "不正なﾌｧｲﾙ名です"},
      {"save through a file", P("plain.txt/set.spk"), false, FileStep::kCreate,
       "不正なﾌｧｲﾙ名です"},
  };
  for (const auto& c : cases) {
    TSettingRec out = rec;
    const FileStatus st = c.load ? ReadSettingFile(c.path, out, SystemFileReadOps())
                                   : WriteSettingFile(c.path, rec, SystemFileSaveOps());
    ASSERT_EQ(st.step, c.step) << c.what;
    EXPECT_EQ(ErrorReportText(SettingFileErrorText(c.path, st)), c.text + ".") << c.what;
  }
}

TEST_F(ErrorTextTest, AFolderWithoutWritePermissionDeniesAccess) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  const fs::path locked = dir_ / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  TSettingRec rec;
  DefaultSetting(rec);
  const std::string path = (locked / "set.spk").string();
  const FileStatus st = WriteSettingFile(path, rec, SystemFileSaveOps());
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_EQ(st.step, FileStep::kCreate);
  EXPECT_EQ(ErrorReportText(SettingFileErrorText(path, st)), "ﾌｧｲﾙへのｱｸｾｽが拒否されました.");
}

TEST(PictureErrorText, NamesTheFileThatCannotBeCreated) {
  EXPECT_EQ(PictureCreateErrorText("/tmp/nofolder/pic.bmp"),
            "ﾌｧｲﾙ /tmp/nofolder/pic.bmp を作成できません");
  EXPECT_EQ(PictureCreateErrorText("/tmp/画像 1.bmp"), "ﾌｧｲﾙ /tmp/画像 1.bmp を作成できません");
  EXPECT_EQ(ErrorReportText(PictureCreateErrorText("a.bmp")), "ﾌｧｲﾙ a.bmp を作成できません.");
  EXPECT_EQ(ErrorReportText(kStreamWriteErrorText), "ｽﾄﾘｰﾑへの書き込みｴﾗｰ.");
}

TEST(ErrorReport, AddsAFullStop) {
  EXPECT_EQ(ErrorReportText("ﾌｧｲﾙへのｱｸｾｽが拒否されました"), "ﾌｧｲﾙへのｱｸｾｽが拒否されました.");
  EXPECT_EQ(ErrorReportText("I/O ｴﾗｰ (5)"), "I/O ｴﾗｰ (5).");
  EXPECT_EQ(ErrorReportText(""), ".");
}

TEST(SettingFileErrorText, SuccessHasNoText) {
  EXPECT_EQ(SettingFileErrorText("/tmp/x.spk", FileStatus{}), "");
}

}  // namespace
