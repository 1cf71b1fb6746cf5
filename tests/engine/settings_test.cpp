// The settings record's bytes and the settings file's steps.
#include "engine/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "engine/drawparam.h"
#include "tests/engine/faulty_record_ops.h"
#include "tests/engine/ext_literal.h"

namespace fs = std::filesystem;

namespace {

// The default record as a settings file holds it.
const SettingBytes kDefaultBytes = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xA0, 0xFF, 0xBF, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0xFE, 0xBF, 0x3D, 0x0A,
    0xD7, 0xA3, 0x70, 0x3D, 0x0A, 0xD7, 0xFC, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0,
    0x00, 0x40, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x00,
    0xFF, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
};

TSettingRec Defaults() {
  TSettingRec rec;
  DefaultSetting(rec);
  return rec;
}

TEST(SettingRecord, DefaultEncodesToTheDefaultBytes) {
  EXPECT_EQ(EncodeSettingRec(Defaults()), kDefaultBytes);
}

TEST(SettingRecord, DefaultBytesDecodeToTheDefaults) {
  const TSettingRec r = DecodeSettingRec(kDefaultBytes);
  EXPECT_EQ(r.kaisiR, -2.0_x);
  EXPECT_EQ(r.kaisiI, -1.25_x);
  EXPECT_EQ(r.kasanR, -0.725_x);
  EXPECT_EQ(r.kasanI, 0.21_x);
  EXPECT_EQ(r.range, 2.5_x);
  const std::vector<std::int32_t> ints = {r.aka, r.midori, r.ao, r.sh1R, r.sh1G, r.sh1B, r.kyoukai,
                                          r.rn,  r.rc,     r.gn, r.gc,   r.bn,   r.bc,   r.kakudai};
  EXPECT_EQ(ints, (std::vector<std::int32_t>{255, 255, 160, 255, 160, 0, 1, 4, 64, 2, 32, 0, 0, 2}));
  EXPECT_EQ(r.hanten, 0);
  EXPECT_EQ(r.mandel, 1);
}

TEST(SettingRecord, FieldsLandAtTheirOffsets) {
  TSettingRec r{};
  r.kakudai = 0x01020304;
  r.bc = -2;
  r.gap1 = {0xAB, 0xCD};
  r.gap2 = {0xEF, 0x12};
  r.hanten = 7;
  const SettingBytes b = EncodeSettingRec(r);
  EXPECT_EQ(b[50], 0xAB);
  EXPECT_EQ(b[51], 0xCD);
  EXPECT_EQ(b[100], 0xFE);
  EXPECT_EQ(b[103], 0xFF);
  EXPECT_EQ(b[104], 0x04);
  EXPECT_EQ(b[107], 0x01);
  EXPECT_EQ(b[108], 7);
  EXPECT_EQ(b[110], 0xEF);
  EXPECT_EQ(b[111], 0x12);
}

// Any 112 bytes come back unchanged, gaps and odd float encodings included
// (unnormals, pseudo-denormals, signalling NaNs, Boolean bytes of any value).
TEST(SettingRecord, DecodeThenEncodeReproducesAnyBytes) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 2000; ++round) {
    SettingBytes b;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(rng());
    if (round % 3 == 0) b[9] = 0x7F, b[8] = 0xFF, b[7] = 0x80;  // a NaN in kaisiR
    if (round % 5 == 0) b[17] = 0x00;  // kaisiI: integer bit clear (unnormal)
    ASSERT_EQ(EncodeSettingRec(DecodeSettingRec(b)), b) << "round " << round;
  }
}

TEST(SettingRecord, AnyNonZeroBooleanByteIsTrue) {
  SettingBytes b = kDefaultBytes;
  b[108] = 2;  // hanten
  b[109] = 2;  // mandel
  const TDrawParam p = DeriveDrawParam(DecodeSettingRec(b));
  EXPECT_TRUE(p.hanten);
  EXPECT_TRUE(p.mandel);
  b[109] = 0;
  EXPECT_FALSE(DeriveDrawParam(DecodeSettingRec(b)).mandel);
}

TEST(SettingRecord, CopyKeepsTheGaps) {
  SettingBytes b = kDefaultBytes;
  b[50] = 0x11;
  b[111] = 0x22;
  const TSettingRec a = DecodeSettingRec(b);
  const TSettingRec copy = a;
  EXPECT_EQ(EncodeSettingRec(copy), b);
  EXPECT_TRUE(SameRecord(copy, a));
}

// ---------------------------------------------------------------------------
// Settings files.

class SettingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sorapika-settings-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  static void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::size_t EntriesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(SettingFile, WriteThenReadGivesTheRecord) {
  const std::string path = PathOf("a.spk");
  ASSERT_TRUE(WriteSettingFile(path, Defaults()).ok());
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(kDefaultBytes.begin(), kDefaultBytes.end()));
  TSettingRec rec;
  ASSERT_TRUE(ReadSettingFile(path, rec).ok());
  EXPECT_TRUE(SameRecord(rec, Defaults()));
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(SettingFile, WriteOverALongerFileLeavesExactly112Bytes) {
  const std::string path = PathOf("long.spk");
  WriteBytes(path, std::vector<std::uint8_t>(500, 0x55));
  ASSERT_TRUE(WriteSettingFile(path, Defaults()).ok());
  EXPECT_EQ(fs::file_size(path), 112u);
}

TEST_F(SettingFile, ShortFilesFailInTheReadStep) {
  for (const std::size_t size : {0u, 1u, 111u}) {
    const std::string path = PathOf("short.spk");
    WriteBytes(path, std::vector<std::uint8_t>(size, 0));
    TSettingRec rec = Defaults();
    const FileStatus st = ReadSettingFile(path, rec);
    EXPECT_EQ(st.step, FileStep::kRead) << size;
    EXPECT_TRUE(SameRecord(rec, Defaults())) << "the record is written only on success";
  }
}

TEST_F(SettingFile, BytesAfterTheFirst112AreIgnored) {
  std::vector<std::uint8_t> bytes(kDefaultBytes.begin(), kDefaultBytes.end());
  bytes[0] = 0x01;  // kaisiR differs from the default
  bytes.push_back(0xEE);
  const std::string path = PathOf("long.spk");
  WriteBytes(path, bytes);
  TSettingRec rec;
  ASSERT_TRUE(ReadSettingFile(path, rec).ok());
  bytes.pop_back();
  const SettingBytes want = [&] {
    SettingBytes b;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return b;
  }();
  EXPECT_EQ(EncodeSettingRec(rec), want);
}

TEST_F(SettingFile, APipeWithoutAWriterIsAShortFile) {
  const std::string pipe = PathOf("pipe.spk");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  TSettingRec rec;
  EXPECT_EQ(ReadSettingFile(pipe, rec).step, FileStep::kRead);
}

TEST_F(SettingFile, MissingFileFailsInTheOpenStepWithTheSystemError) {
  TSettingRec rec;
  const FileStatus st = ReadSettingFile(PathOf("none.spk"), rec);
  EXPECT_EQ(st.step, FileStep::kOpen);
  EXPECT_EQ(st.error, ENOENT);
}

TEST_F(SettingFile, MissingFolderFailsInTheCreateStep) {
  const FileStatus st = WriteSettingFile(PathOf("no/such/folder/a.spk"), Defaults());
  EXPECT_EQ(st.step, FileStep::kCreate);
  EXPECT_EQ(st.error, ENOENT);
}

TEST_F(SettingFile, OnlyARegularFileIsReplaced) {
  const FileStatus folder = WriteSettingFile(dir_.string(), Defaults());
  EXPECT_EQ(folder.step, FileStep::kCreate);
  EXPECT_EQ(folder.error, EISDIR);
  const std::string pipe = PathOf("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const FileStatus special = WriteSettingFile(pipe, Defaults());
  EXPECT_EQ(special.step, FileStep::kCreate);
  EXPECT_EQ(special.error, EACCES);
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(SettingFile, ReplacedFileKeepsItsPermissions) {
  const std::string path = PathOf("mode.spk");
  WriteBytes(path, {1, 2, 3});
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(WriteSettingFile(path, Defaults()).ok());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

using FaultyOps = FaultyRecordOps;

// Every failed save names its step and error, leaves the old file as it was
// and leaves no new file behind.
TEST_F(SettingFile, FailedSaveKeepsTheOldFile) {
  struct Case {
    FaultyOps::Call call;
    int error;
    FileStep step;
    int reported;
  };
  const Case cases[] = {
      {FaultyOps::Call::kCreateTemp, EACCES, FileStep::kCreate, EACCES},
      {FaultyOps::Call::kWrite, ENOSPC, FileStep::kWrite, ENOSPC},
      {FaultyOps::Call::kShortWrite, 0, FileStep::kWrite, 0},
      {FaultyOps::Call::kClose, EIO, FileStep::kClose, EIO},
      {FaultyOps::Call::kRename, EBUSY, FileStep::kCreate, EBUSY},
  };
  const std::string path = PathOf("old.spk");
  const std::vector<std::uint8_t> old = {9, 8, 7, 6, 5};
  for (const Case& c : cases) {
    WriteBytes(path, old);
    FaultyOps ops(c.call, c.error);
    const FileStatus st = WriteSettingFile(path, Defaults(), ops);
    EXPECT_EQ(st.step, c.step) << static_cast<int>(c.call);
    EXPECT_EQ(st.error, c.reported) << static_cast<int>(c.call);
    EXPECT_EQ(ReadBytes(path), old) << static_cast<int>(c.call);
    EXPECT_EQ(EntriesInDir(), 1u) << "a temporary file was left behind";
  }
}

TEST_F(SettingFile, FailedLoadNamesItsStep) {
  const std::string path = PathOf("good.spk");
  ASSERT_TRUE(WriteSettingFile(path, Defaults()).ok());
  struct Case {
    FaultyOps::Call call;
    int error;
    FileStep step;
  };
  const Case cases[] = {
      {FaultyOps::Call::kOpenRead, EMFILE, FileStep::kOpen},
      {FaultyOps::Call::kRead, EIO, FileStep::kRead},
      {FaultyOps::Call::kClose, EIO, FileStep::kClose},
  };
  for (const Case& c : cases) {
    FaultyOps ops(c.call, c.error);
    TSettingRec rec{};
    const FileStatus st = ReadSettingFile(path, rec, ops);
    EXPECT_EQ(st.step, c.step);
    EXPECT_EQ(st.error, c.error);
    EXPECT_FALSE(SameRecord(rec, Defaults())) << "no record is delivered on failure";
  }
}

}  // namespace
