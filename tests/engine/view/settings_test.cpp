// The settings record's bytes and the settings file's steps, on the
// platform's file operations as the window saves and loads the file.
#include "engine/view/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <random>
#include <vector>

#include "engine/rule/drawparam.h"
#include "platform/atomicfile.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/ext_literal.h"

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
  ASSERT_TRUE(WriteSettingFile(path, Defaults(), SystemFileSaveOps()).ok());
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(kDefaultBytes.begin(), kDefaultBytes.end()));
  TSettingRec rec;
  ASSERT_TRUE(ReadSettingFile(path, rec, SystemFileReadOps()).ok());
  EXPECT_TRUE(SameRecord(rec, Defaults()));
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(SettingFile, WriteOverALongerFileLeavesExactly112Bytes) {
  const std::string path = PathOf("long.spk");
  WriteBytes(path, std::vector<std::uint8_t>(500, 0x55));
  ASSERT_TRUE(WriteSettingFile(path, Defaults(), SystemFileSaveOps()).ok());
  EXPECT_EQ(fs::file_size(path), 112u);
}

TEST_F(SettingFile, ShortFilesFailInTheReadStep) {
  for (const std::size_t size : {0u, 1u, 111u}) {
    const std::string path = PathOf("short.spk");
    WriteBytes(path, std::vector<std::uint8_t>(size, 0));
    TSettingRec rec = Defaults();
    const FileStatus st = ReadSettingFile(path, rec, SystemFileReadOps());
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
  ASSERT_TRUE(ReadSettingFile(path, rec, SystemFileReadOps()).ok());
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
  EXPECT_EQ(ReadSettingFile(pipe, rec, SystemFileReadOps()).step, FileStep::kRead);
}

TEST_F(SettingFile, MissingFileFailsInTheOpenStepWithTheSystemError) {
  TSettingRec rec;
  const FileStatus st = ReadSettingFile(PathOf("none.spk"), rec, SystemFileReadOps());
  EXPECT_EQ(st.step, FileStep::kOpen);
  EXPECT_EQ(st.error, ENOENT);
}

TEST_F(SettingFile, MissingFolderFailsInTheCreateStep) {
  const FileStatus st = WriteSettingFile(PathOf("no/such/folder/a.spk"), Defaults(), SystemFileSaveOps());
  EXPECT_EQ(st.step, FileStep::kCreate);
  EXPECT_EQ(st.error, ENOENT);
}

TEST_F(SettingFile, OnlyARegularFileIsReplaced) {
  const FileStatus folder = WriteSettingFile(dir_.string(), Defaults(), SystemFileSaveOps());
  EXPECT_EQ(folder.step, FileStep::kCreate);
  EXPECT_EQ(folder.error, EISDIR);
  const std::string pipe = PathOf("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const FileStatus special = WriteSettingFile(pipe, Defaults(), SystemFileSaveOps());
  EXPECT_EQ(special.step, FileStep::kCreate);
  EXPECT_EQ(special.error, EACCES);
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(SettingFile, ReplacedFileKeepsItsPermissions) {
  const std::string path = PathOf("mode.spk");
  WriteBytes(path, {1, 2, 3});
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(WriteSettingFile(path, Defaults(), SystemFileSaveOps()).ok());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

using FaultyOps = FaultyFileOps;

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
      {FaultyOps::Call::kCreate, EACCES, FileStep::kCreate, EACCES},
      {FaultyOps::Call::kCreateTemp, EMFILE, FileStep::kCreate, EMFILE},
      {FaultyOps::Call::kFollowLinks, ELOOP, FileStep::kCreate, ELOOP},
      {FaultyOps::Call::kInspect, EIO, FileStep::kCreate, EIO},
      {FaultyOps::Call::kWrite, ENOSPC, FileStep::kWrite, ENOSPC},
      {FaultyOps::Call::kShortWrite, 0, FileStep::kWrite, 0},
      {FaultyOps::Call::kClose, EIO, FileStep::kClose, EIO},
      {FaultyOps::Call::kRename, EBUSY, FileStep::kCreate, EBUSY},
      {FaultyOps::Call::kSync, EIO, FileStep::kWrite, EIO},
      {FaultyOps::Call::kSync, ENOSPC, FileStep::kWrite, ENOSPC},
      {FaultyOps::Call::kSetMode, EPERM, FileStep::kCreate, EPERM},
  };
  const std::string path = PathOf("old.spk");
  const std::vector<std::uint8_t> old = {9, 8, 7, 6, 5};
  for (const Case& c : cases) {
    WriteBytes(path, old);
    FaultyOps ops(c.call, c.error);
    CarefulSave save(SavePolicy::kInPlaceWhereNeeded, ops);
    const FileStatus st = WriteSettingFile(path, Defaults(), save);
    EXPECT_EQ(st.step, c.step) << static_cast<int>(c.call);
    EXPECT_EQ(st.error, c.reported) << static_cast<int>(c.call);
    EXPECT_EQ(ReadBytes(path), old) << static_cast<int>(c.call);
    EXPECT_EQ(EntriesInDir(), 1u) << "a temporary file was left behind";
  }
}

// ---------------------------------------------------------------------------
// What a save does to the user's file: links followed, other names, owner
// and permissions kept, a folder that takes no new file.

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::uint8_t> DefaultFileBytes() { return {kDefaultBytes.begin(), kDefaultBytes.end()}; }

// A save through a symbolic link writes the file that the link names, in that
// file's folder, and leaves the link a link.
TEST_F(SettingFile, SaveThroughALinkWritesTheFileItNames) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name in links/ -> link text
    std::string file;  // what the save must write, relative to the test folder
    bool exists;
  };
  const std::string abs = PathOf("other/real.spk");
  const Case cases[] = {
      {"beside its file", {{"a.spk", "real.spk"}}, "links/real.spk", true},
      {"into another folder", {{"a.spk", "../other/real.spk"}}, "other/real.spk", true},
      {"absolute", {{"a.spk", abs}}, "other/real.spk", true},
      {"a chain of two", {{"a.spk", "hop.spk"}, {"hop.spk", "../other/real.spk"}},
       "other/real.spk", true},
      {"to a file not made yet", {{"a.spk", "../other/new.spk"}}, "other/new.spk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "links");
    fs::remove_all(dir_ / "other");
    fs::create_directories(dir_ / "links");
    fs::create_directories(dir_ / "other");
    const std::string file = PathOf(c.file);
    if (c.exists) {
      WriteBytes(file, {1, 2, 3});
      ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    }
    for (const auto& [name, to] : c.links) fs::create_symlink(to, dir_ / "links" / name);

    ASSERT_TRUE(WriteSettingFile(PathOf("links/a.spk"), Defaults(), SystemFileSaveOps()).ok());
    EXPECT_EQ(ReadBytes(file), DefaultFileBytes());
    for (const auto& [name, to] : c.links) {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "links" / name))) << name;
      EXPECT_EQ(fs::read_symlink(dir_ / "links" / name), fs::path(to)) << name;
    }
    if (c.exists) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    // Nothing else is left in either folder.
    const std::size_t besideLinks = c.links.size() + (c.file.rfind("links/", 0) == 0 ? 1 : 0);
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_ / "links"), {})),
              besideLinks);
    if (c.file.rfind("other/", 0) == 0) {
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "other"), {}), 1);
    }
  }
}

TEST_F(SettingFile, LinksThatNeverEndFailInTheCreateStep) {
  fs::create_symlink("b.spk", dir_ / "a.spk");
  fs::create_symlink("a.spk", dir_ / "b.spk");
  const FileStatus st = WriteSettingFile(PathOf("a.spk"), Defaults(), SystemFileSaveOps());
  EXPECT_EQ(st.step, FileStep::kCreate);
  EXPECT_EQ(st.error, ELOOP);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "a.spk")));
  EXPECT_EQ(EntriesInDir(), 2u);
}

// Where a new file would lose what the old one is, the file is written in
// place: its other names, its owner, a folder that takes no new file. The
// folder and the owner are injected, so that the cases also hold as root.
TEST_F(SettingFile, SaveInPlaceWhereANewFileWouldLoseSomething) {
  using C = FaultyOps::Call;
  struct Case {
    const char* name;
    std::map<C, int> faults;
    bool hardLinked;
    bool inPlace;
  };
  const Case cases[] = {
      {"a plain file is replaced", {}, false, false},
      {"a second name (hard link)", {}, true, true},
      {"a folder that takes no new file", {{C::kCreateTemp, EACCES}}, false, true},
      {"a folder that takes no new file (EPERM)", {{C::kCreateTemp, EPERM}}, false, true},
      {"an owner that a new file cannot have", {{C::kCopyOwner, EPERM}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path = PathOf("a.spk");
    WriteBytes(path, {9, 8, 7});
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    if (c.hardLinked) fs::create_hard_link(path, dir_ / "b.spk");
    const ino_t before = InodeOf(path);

    FaultyOps ops(c.faults);
    CarefulSave save(SavePolicy::kInPlaceWhereNeeded, ops);
    const FileStatus st = WriteSettingFile(path, Defaults(), save);
    ASSERT_TRUE(st.ok()) << static_cast<int>(st.step) << " " << st.error;
    EXPECT_EQ(ReadBytes(path), DefaultFileBytes());
    EXPECT_EQ(ops.inPlaceOpens, c.inPlace ? 1 : 0);
    EXPECT_EQ(InodeOf(path) == before, c.inPlace);
    if (c.hardLinked) {
      EXPECT_EQ(ReadBytes(PathOf("b.spk")), DefaultFileBytes());
      EXPECT_EQ(fs::hard_link_count(path), 2u);
    }
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(EntriesInDir(), c.hardLinked ? 2u : 1u) << "a new file was left behind";
  }
}

// A new file in a folder that takes none stays a failure of the create step:
// there is nothing to write in place.
TEST_F(SettingFile, NewFileInAFolderThatTakesNoneFails) {
  FaultyOps ops(FaultyOps::Call::kCreateTemp, EACCES);
  CarefulSave save(SavePolicy::kInPlaceWhereNeeded, ops);
  const FileStatus st = WriteSettingFile(PathOf("new.spk"), Defaults(), save);
  EXPECT_EQ(st.step, FileStep::kCreate);
  EXPECT_EQ(st.error, EACCES);
  EXPECT_EQ(ops.inPlaceOpens, 0);
  EXPECT_EQ(EntriesInDir(), 0u);
}

// The real folder without write permission: the writable file in it is
// saved (in place; as root the folder takes the new file anyway).
TEST_F(SettingFile, WritableFileInAReadOnlyFolderIsSaved) {
  const std::string path = PathOf("ro/a.spk");
  fs::create_directories(dir_ / "ro");
  WriteBytes(path, {1, 2, 3});
  const ino_t before = InodeOf(path);
  ASSERT_EQ(::chmod((dir_ / "ro").c_str(), 0555), 0);
  const FileStatus st = WriteSettingFile(path, Defaults(), SystemFileSaveOps());
  ::chmod((dir_ / "ro").c_str(), 0755);
  ASSERT_TRUE(st.ok()) << st.error;
  EXPECT_EQ(ReadBytes(path), DefaultFileBytes());
  if (::geteuid() != 0) {
    EXPECT_EQ(InodeOf(path), before) << "written in place";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "ro"), {}), 1);
}

// Saved by root, a file of another user keeps its owner and group.
TEST_F(SettingFile, ReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  const std::string path = PathOf("theirs.spk");
  WriteBytes(path, {1, 2, 3});
  ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
  const ino_t before = InodeOf(path);
  ASSERT_TRUE(WriteSettingFile(path, Defaults(), SystemFileSaveOps()).ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_NE(st.st_ino, before) << "replaced by a new file";
  EXPECT_EQ(ReadBytes(path), DefaultFileBytes());
}

// A failed write on each path: a replacement leaves the old file whole; in
// place the file is as far as the write got (the only case where a failed
// save damages it). Each names its step, and no new file is left behind.
TEST_F(SettingFile, FailedWriteOnEachPath) {
  using C = FaultyOps::Call;
  struct Path {
    const char* name;
    std::map<C, int> faults;
    bool hardLinked;
    bool inPlace;
  };
  struct Failure {
    C call;
    int error;
    FileStep step;
    int reported;
    std::size_t inPlaceSize;  // bytes of the new record left in place
  };
  const Path paths[] = {
      {"replaced", {}, false, false},
      {"in place: a folder that takes no new file", {{C::kCreateTemp, EACCES}}, false, true},
      {"in place: a second name", {}, true, true},
      {"in place: an owner that a new file cannot have", {{C::kCopyOwner, EPERM}}, false, true},
  };
  const Failure failures[] = {
      {C::kWrite, ENOSPC, FileStep::kWrite, ENOSPC, 0},
      {C::kShortWrite, 0, FileStep::kWrite, 0, 111},
      {C::kClose, EIO, FileStep::kClose, EIO, 112},
      {C::kOpenInPlace, EACCES, FileStep::kCreate, EACCES, 3},
      {C::kSync, EIO, FileStep::kWrite, EIO, 112},
  };
  const std::vector<std::uint8_t> old = {9, 8, 7};
  for (const Path& p : paths) {
    for (const Failure& f : failures) {
      SCOPED_TRACE(std::string(p.name) + ", failing call " + std::to_string(int(f.call)));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      const std::string path = PathOf("a.spk");
      WriteBytes(path, old);
      if (p.hardLinked) fs::create_hard_link(path, dir_ / "b.spk");
      std::map<C, int> faults = p.faults;
      faults[f.call] = f.error;
      FaultyOps ops(faults);
      CarefulSave save(SavePolicy::kInPlaceWhereNeeded, ops);
      const FileStatus st = WriteSettingFile(path, Defaults(), save);
      if (f.call == C::kOpenInPlace && !p.inPlace) {
        EXPECT_TRUE(st.ok()) << "a replacement opens nothing in place";
        continue;
      }
      EXPECT_EQ(st.step, f.step);
      EXPECT_EQ(st.error, f.reported);
      if (p.inPlace && f.call != C::kOpenInPlace) {
        const std::vector<std::uint8_t> want(kDefaultBytes.begin(),
                                             kDefaultBytes.begin() + f.inPlaceSize);
        EXPECT_EQ(ReadBytes(path), want);
      } else {
        EXPECT_EQ(ReadBytes(path), old);
      }
      EXPECT_EQ(EntriesInDir(), p.hardLinked ? 2u : 1u) << "a new file was left behind";
    }
  }
}

// The new file is in its place when the folder cannot be flushed after the
// rename; the save still reports a failed write, and leaves nothing behind.
TEST_F(SettingFile, AFailedFlushOfTheFolderIsAFailedWrite) {
  const std::string path = PathOf("a.spk");
  WriteBytes(path, {9, 8, 7});
  FaultyOps ops(FaultyOps::Call::kSyncFolder, EIO);
  CarefulSave save(SavePolicy::kInPlaceWhereNeeded, ops);
  const FileStatus st = WriteSettingFile(path, Defaults(), save);
  EXPECT_EQ(st.step, FileStep::kWrite);
  EXPECT_EQ(st.error, EIO);
  EXPECT_EQ(ReadBytes(path), DefaultFileBytes());
  EXPECT_EQ(EntriesInDir(), 1u);
}

// The new file for an existing one is made open to its owner alone, so that
// no one whom the old file keeps out can open it before it takes the old
// file's permissions. A file for a new name has those of any new file.
TEST_F(SettingFile, TheNewFileIsPrivateUntilItTakesTheOldPermissions) {
  const mode_t mask = ::umask(022);
  struct Case {
    const char* what;
    bool exists;
    unsigned oldMode;
    int made;
    unsigned after;
  };
  const Case cases[] = {
      {"readable by all", true, 0644, 0600, 0644},
      {"private", true, 0600, 0600, 0600},
      {"writable by the group", true, 0664, 0600, 0664},
      {"a new name", false, 0, 0644, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = PathOf("m.spk");
    fs::remove(path);
    if (c.exists) {
      WriteBytes(path, {1});
      ASSERT_EQ(::chmod(path.c_str(), c.oldMode), 0);
    }
    FaultyOps ops({});
    CarefulSave save(SavePolicy::kInPlaceWhereNeeded, ops);
    ASSERT_TRUE(WriteSettingFile(path, Defaults(), save).ok());
    EXPECT_EQ(ops.modeAtCreation, c.made);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, static_cast<fs::perms>(c.after));
    EXPECT_EQ(ReadBytes(path), DefaultFileBytes());
  }
  ::umask(mask);
}

// Any name that the folder takes saves, up to the longest name (255 bytes)
// and the longest path (4095 bytes), over an old file or as a new one.
TEST_F(SettingFile, TheLongestNamesAndPathsSave) {
  // Folders of 200-byte names under the test folder, then a name that
  // brings the whole path to exactly 4095 bytes.
  fs::create_directories(dir_ / "names");
  std::string deep = PathOf("deep");
  while (deep.size() + 1 + 200 + 1 + 100 < 4095) deep += "/" + std::string(200, 'd');
  fs::create_directories(deep);
  const std::string longestPath = deep + "/" + std::string(4095 - deep.size() - 1, 'p');
  ASSERT_EQ(longestPath.size(), 4095u);
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"a 255-byte name", PathOf("names/" + std::string(255, 'n'))},
      {"a 255-byte name of multi-byte characters", PathOf("names/" + std::string(255 - 3 * 84, 'x') +
                                                          [] {
                                                            std::string s;
                                                            for (int i = 0; i < 84; ++i) s += "\xe3\x81\x82";
                                                            return s;
                                                          }())},
      {"a 4095-byte path", longestPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool exists : {false, true}) {
      if (exists) WriteBytes(c.path, {1, 2, 3});
      const FileStatus st = WriteSettingFile(c.path, Defaults(), SystemFileSaveOps());
      ASSERT_TRUE(st.ok()) << (exists ? "over an old file: " : "new: ") << int(st.step) << " " << st.error;
      TSettingRec rec;
      ASSERT_TRUE(ReadSettingFile(c.path, rec, SystemFileReadOps()).ok());
      EXPECT_TRUE(SameRecord(rec, Defaults()));
    }
    const std::string folder = fs::path(c.path).parent_path().string();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1)
        << "nothing but the file is left in its folder";
    fs::remove(c.path);
  }
}

TEST_F(SettingFile, FailedLoadNamesItsStep) {
  const std::string path = PathOf("good.spk");
  ASSERT_TRUE(WriteSettingFile(path, Defaults(), SystemFileSaveOps()).ok());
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
