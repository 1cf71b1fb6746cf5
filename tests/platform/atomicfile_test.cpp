// The careful save under its two policies: the calls it makes, in their
// order, and what each policy does where a new file would lose something of
// the old one.
#include "platform/atomicfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/faulty_file_ops.h"

namespace fs = std::filesystem;

namespace {

using C = FaultyFileOps::Call;

// The calls of a save passed on to `inner`, each named in `calls` as it is
// made; the facts given to each CopyOwner are kept.
class RecordingCalls final : public SaveCalls {
 public:
  explicit RecordingCalls(SaveCalls& inner) : inner_(inner) {}

  int FollowLinks(const std::string& path, std::string& target) override {
    return Note("FollowLinks", inner_.FollowLinks(path, target));
  }
  int Inspect(const std::string& path, FileFacts& facts) override {
    return Note("Inspect", inner_.Inspect(path, facts));
  }
  int CreateTemp(const std::string& target, const FileFacts& like, std::string& tmp) override {
    return Note("CreateTemp", inner_.CreateTemp(target, like, tmp));
  }
  int CopyOwner(int fd, const FileFacts& like) override {
    owners.push_back(like);
    return Note("CopyOwner", inner_.CopyOwner(fd, like));
  }
  int SetMode(int fd, unsigned mode) override { return Note("SetMode", inner_.SetMode(fd, mode)); }
  int Sync(int fd) override { return Note("Sync", inner_.Sync(fd)); }
  int SyncFolder(const std::string& path) override {
    return Note("SyncFolder", inner_.SyncFolder(path));
  }
  int OpenInPlace(const std::string& path) override {
    return Note("OpenInPlace", inner_.OpenInPlace(path));
  }
  long Write(int fd, const void* data, std::size_t size) override {
    return Note("Write", inner_.Write(fd, data, size));
  }
  int Close(int fd) override { return Note("Close", inner_.Close(fd)); }
  int Rename(const std::string& from, const std::string& to) override {
    return Note("Rename", inner_.Rename(from, to));
  }
  int Remove(const std::string& path) override {
    removed.push_back(path);
    return Note("Remove", inner_.Remove(path));
  }

  std::vector<std::string> calls;    // each call, failed ones marked "!"
  std::vector<FileFacts> owners;     // the facts given to each CopyOwner
  std::vector<std::string> removed;  // the names given to Remove

 private:
  template <typename R>
  R Note(const char* name, R result) {
    const int err = errno;
    calls.push_back(std::string(name) + (result < 0 ? "!" : ""));
    errno = err;
    return result;
  }
  SaveCalls& inner_;
};

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sorapika-atomicfile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  fs::path dir_;
};

const char* NameOf(SavePolicy policy) {
  return policy == SavePolicy::kInPlaceWhereNeeded ? "window (in place where needed)"
                                                   : "renderer (never in place)";
}

// The steps of each way through a save, call by call: the flush of the file
// before its close and rename, the flush of the folder after the rename;
// in place the file is truncated, written, flushed and closed.
TEST_F(AtomicFileTest, TheCallsOfEachWayThroughASaveInTheirOrder) {
  const std::vector<std::string> replaced = {"FollowLinks", "Inspect", "CreateTemp", "CopyOwner",
                                             "SetMode", "Write", "Sync", "Close", "Rename",
                                             "SyncFolder"};
  const std::vector<std::string> inPlace = {"FollowLinks", "Inspect", "OpenInPlace", "Write",
                                            "Sync", "Close"};
  struct Case {
    const char* what;
    SavePolicy policy;
    bool exists, hardLinked;
    std::map<C, int> faults;
    std::vector<std::string> calls;
    FileStep step;
    int error;
    std::string content;  // of the file afterwards
  };
  const Case cases[] = {
      {"a new name", SavePolicy::kInPlaceWhereNeeded, false, false, {},
       {"FollowLinks", "Inspect", "CreateTemp", "Write", "Sync", "Close", "Rename", "SyncFolder"},
       FileStep::kNone, 0, "new"},
      {"a new name", SavePolicy::kNeverInPlace, false, false, {},
       {"FollowLinks", "Inspect", "CreateTemp", "Write", "Sync", "Close", "Rename", "SyncFolder"},
       FileStep::kNone, 0, "new"},
      {"a plain file", SavePolicy::kInPlaceWhereNeeded, true, false, {}, replaced,
       FileStep::kNone, 0, "new"},
      {"a plain file", SavePolicy::kNeverInPlace, true, false, {}, replaced, FileStep::kNone, 0,
       "new"},
      {"a second name", SavePolicy::kInPlaceWhereNeeded, true, true, {}, inPlace, FileStep::kNone,
       0, "new"},
      {"a second name", SavePolicy::kNeverInPlace, true, true, {}, replaced, FileStep::kNone, 0,
       "new"},
      {"a folder that takes no new file", SavePolicy::kInPlaceWhereNeeded, true, false,
       {{C::kCreateTemp, EACCES}},
       {"FollowLinks", "Inspect", "CreateTemp!", "OpenInPlace", "Write", "Sync", "Close"},
       FileStep::kNone, 0, "new"},
      {"a folder that takes no new file", SavePolicy::kNeverInPlace, true, false,
       {{C::kCreateTemp, EACCES}}, {"FollowLinks", "Inspect", "CreateTemp!"}, FileStep::kCreate,
       EACCES, "old"},
      {"an owner that a new file cannot have", SavePolicy::kInPlaceWhereNeeded, true, false,
       {{C::kCopyOwner, EPERM}},
       {"FollowLinks", "Inspect", "CreateTemp", "CopyOwner!", "Close", "Remove", "OpenInPlace",
        "Write", "Sync", "Close"},
       FileStep::kNone, 0, "new"},
      {"an owner that a new file cannot have", SavePolicy::kNeverInPlace, true, false,
       {{C::kCopyOwner, EPERM}},
       {"FollowLinks", "Inspect", "CreateTemp", "CopyOwner!", "CopyOwner!", "SetMode", "Write",
        "Sync", "Close", "Rename", "SyncFolder"},
       FileStep::kNone, 0, "new"},
      {"a failed flush of the file", SavePolicy::kNeverInPlace, true, false, {{C::kSync, EIO}},
       {"FollowLinks", "Inspect", "CreateTemp", "CopyOwner", "SetMode", "Write", "Sync!", "Close",
        "Remove"},
       FileStep::kWrite, EIO, "old"},
      {"a failed flush in place", SavePolicy::kInPlaceWhereNeeded, true, true, {{C::kSync, EIO}},
       {"FollowLinks", "Inspect", "OpenInPlace", "Write", "Sync!", "Close"}, FileStep::kWrite, EIO,
       "new"},
      {"a failed rename", SavePolicy::kInPlaceWhereNeeded, true, false, {{C::kRename, EBUSY}},
       {"FollowLinks", "Inspect", "CreateTemp", "CopyOwner", "SetMode", "Write", "Sync", "Close",
        "Rename!", "Remove"},
       FileStep::kRename, EBUSY, "old"},
      {"a failed flush of the folder", SavePolicy::kNeverInPlace, true, false,
       {{C::kSyncFolder, EIO}}, {"FollowLinks", "Inspect", "CreateTemp", "CopyOwner", "SetMode",
                                 "Write", "Sync", "Close", "Rename", "SyncFolder!"},
       FileStep::kWrite, EIO, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + NameOf(c.policy));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path = PathOf("a");
    if (c.exists) Put(path, "old");
    if (c.hardLinked) fs::create_hard_link(path, dir_ / "b");
    FaultyFileOps faulty(c.faults);
    RecordingCalls calls(faulty);
    const FileStatus st = SaveWholeFile(path, "new", 3, c.policy, calls);
    EXPECT_EQ(st.step, c.step);
    EXPECT_EQ(st.error, c.error);
    EXPECT_EQ(calls.calls, c.calls);
    EXPECT_EQ(Text(path), c.content);
    EXPECT_EQ(Entries(), c.hardLinked ? 2u : 1u) << "a new file was left behind";
  }
}

// Where a new file would lose something of the old one, the window's save
// keeps it by writing in place; the renderer's output never writes in place
// and keeps the old file whole instead.
TEST_F(AtomicFileTest, WhatEachPolicyKeepsOfTheOldFile) {
  for (const SavePolicy policy : {SavePolicy::kInPlaceWhereNeeded, SavePolicy::kNeverInPlace}) {
    SCOPED_TRACE(NameOf(policy));
    const bool window = policy == SavePolicy::kInPlaceWhereNeeded;

    // Further names: the same file (the window), or the old content under
    // the other name (the renderer).
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Put(PathOf("a"), "old");
    fs::create_hard_link(dir_ / "a", dir_ / "b");
    const ino_t before = Inode(PathOf("a"));
    ASSERT_TRUE(SaveWholeFile(PathOf("a"), "new", 3, policy).ok());
    EXPECT_EQ(Text(PathOf("a")), "new");
    EXPECT_EQ(Text(PathOf("b")), window ? "new" : "old");
    EXPECT_EQ(Inode(PathOf("a")) == before, window);
    EXPECT_EQ(fs::hard_link_count(dir_ / "a"), window ? 2u : 1u);

    // An owner that a new file cannot have: the file itself (the window), or
    // a new file given the old one's group alone (the renderer).
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Put(PathOf("a"), "old");
    ASSERT_EQ(::chmod(PathOf("a").c_str(), 0640), 0);
    {
      FaultyFileOps faulty(C::kCopyOwner, EPERM);
      RecordingCalls calls(faulty);
      const ino_t was = Inode(PathOf("a"));
      ASSERT_TRUE(SaveWholeFile(PathOf("a"), "new", 3, policy, calls).ok());
      EXPECT_EQ(Text(PathOf("a")), "new");
      EXPECT_EQ(Inode(PathOf("a")) == was, window);
      EXPECT_EQ(fs::status(PathOf("a")).permissions() & fs::perms::mask, static_cast<fs::perms>(0640));
      struct stat st {};
      ASSERT_EQ(::stat(PathOf("a").c_str(), &st), 0);
      ASSERT_EQ(calls.owners.size(), window ? 1u : 2u);
      if (!window) {
        EXPECT_EQ(calls.owners[1].owner, st.st_uid) << "the new file's own owner";
        EXPECT_EQ(calls.owners[1].group, calls.owners[0].group) << "the old file's group";
      }
    }

    // A folder that takes no new file: the file itself (the window), or a
    // failed open that leaves the old file (the renderer).
    for (const int refusal : {EACCES, EPERM}) {
      SCOPED_TRACE(refusal);
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      Put(PathOf("a"), "old");
      FaultyFileOps faulty(C::kCreateTemp, refusal);
      const FileStatus st = SaveWholeFile(PathOf("a"), "new", 3, policy, faulty);
      EXPECT_EQ(st.step, window ? FileStep::kNone : FileStep::kCreate);
      EXPECT_EQ(st.error, window ? 0 : refusal);
      EXPECT_EQ(Text(PathOf("a")), window ? "new" : "old");
      EXPECT_EQ(faulty.inPlaceOpens, window ? 1 : 0);
      EXPECT_EQ(Entries(), 1u);
    }
  }
}

// A new file that could not be made names no file of the save: whatever
// name CreateTemp last tried is someone else's, and nothing of the save
// removes it, whether the save gives up or the unopened file is thrown away.
TEST_F(AtomicFileTest, AFailedCreateRemovesNoFileOfThatName) {
  // CreateTemp that tries a name already taken, as the system's does before
  // it gives up, and fails.
  class TakenNames final : public SaveCalls {
   public:
    explicit TakenNames(std::string taken) : taken_(std::move(taken)) {}
    int FollowLinks(const std::string& p, std::string& t) override { return sys_.FollowLinks(p, t); }
    int Inspect(const std::string& p, FileFacts& f) override { return sys_.Inspect(p, f); }
    int CreateTemp(const std::string&, const FileFacts&, std::string& tmp) override {
      tmp = taken_;
      errno = EEXIST;
      return -1;
    }
    int CopyOwner(int fd, const FileFacts& like) override { return sys_.CopyOwner(fd, like); }
    int SetMode(int fd, unsigned mode) override { return sys_.SetMode(fd, mode); }
    int Sync(int fd) override { return sys_.Sync(fd); }
    int SyncFolder(const std::string& p) override { return sys_.SyncFolder(p); }
    int OpenInPlace(const std::string& p) override { return sys_.OpenInPlace(p); }
    long Write(int fd, const void* d, std::size_t n) override { return sys_.Write(fd, d, n); }
    int Close(int fd) override { return sys_.Close(fd); }
    int Rename(const std::string& f, const std::string& t) override { return sys_.Rename(f, t); }
    int Remove(const std::string& p) override { return sys_.Remove(p); }

   private:
    std::string taken_;
    SaveCalls& sys_ = SystemSaveCalls();
  };
  for (const SavePolicy policy : {SavePolicy::kInPlaceWhereNeeded, SavePolicy::kNeverInPlace}) {
    for (const bool exists : {false, true}) {
      SCOPED_TRACE(std::string(NameOf(policy)) + (exists ? ", over a file" : ", a new name"));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      if (exists) Put(PathOf("a"), "old");
      Put(PathOf(".sorapika-0000beef"), "someone else's");
      TakenNames calls(PathOf(".sorapika-0000beef"));
      {
        AtomicFile file(policy, calls);
        ASSERT_TRUE(file.Find(PathOf("a")).ok());
        const FileStatus st = file.Open();
        EXPECT_EQ(st.step, FileStep::kCreate);
        EXPECT_EQ(st.error, EEXIST);
        file.Discard();
      }
      EXPECT_EQ(Text(PathOf(".sorapika-0000beef")), "someone else's");
      if (exists) {
        EXPECT_EQ(Text(PathOf("a")), "old");
      }
    }
  }
}

// A file is streamed: many writes, each offered again until it is taken
// whole, then committed; thrown away before the commit, it leaves the old
// file and nothing beside it.
TEST_F(AtomicFileTest, AStreamedFileIsPutInPlaceOnlyByItsCommit) {
  for (const SavePolicy policy : {SavePolicy::kInPlaceWhereNeeded, SavePolicy::kNeverInPlace}) {
    SCOPED_TRACE(NameOf(policy));
    Put(PathOf("a"), "old");
    const std::string chunk(100000, 'x');
    {
      AtomicFile file(policy);
      ASSERT_TRUE(file.Find(PathOf("a")).ok());
      ASSERT_TRUE(file.Open().ok());
      EXPECT_FALSE(file.inPlace());
      for (int i = 0; i < 10; ++i) ASSERT_TRUE(file.Write(chunk.data(), chunk.size()).ok());
      EXPECT_EQ(Text(PathOf("a")), "old");
      EXPECT_EQ(Entries(), 2u) << "the new file beside the old one";
    }  // not committed
    EXPECT_EQ(Text(PathOf("a")), "old");
    EXPECT_EQ(Entries(), 1u);

    AtomicFile file(policy);
    ASSERT_TRUE(file.Find(PathOf("a")).ok());
    ASSERT_TRUE(file.Open().ok());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(file.Write(chunk.data(), chunk.size()).ok());
    ASSERT_TRUE(file.Commit().ok());
    EXPECT_EQ(fs::file_size(PathOf("a")), 10 * chunk.size());
    EXPECT_EQ(Entries(), 1u);
  }
}

// What Find and Refusal tell before anything is made: a folder and a pipe
// are refused (EISDIR, EACCES), a link loop fails to be found, a link to a
// file not made yet leads to that file.
TEST_F(AtomicFileTest, FindAndRefusalMakeNothing) {
  fs::create_directories(dir_ / "folder");
  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
  fs::create_symlink("loop2", dir_ / "loop1");
  fs::create_symlink("loop1", dir_ / "loop2");
  fs::create_symlink("sub/new", dir_ / "dangling");
  fs::create_directories(dir_ / "sub");
  struct Case {
    const char* name;
    FileStatus found, refusal;
    std::string target;
  };
  const Case cases[] = {
      {"folder", {}, {FileStep::kCreate, EISDIR}, PathOf("folder")},
      {"pipe", {}, {FileStep::kCreate, EACCES}, PathOf("pipe")},
      {"loop1", {FileStep::kCreate, ELOOP}, {}, ""},
      {"dangling", {}, {}, PathOf("sub/new")},
  };
  const std::size_t before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtomicFile file(SavePolicy::kNeverInPlace);
    const FileStatus found = file.Find(PathOf(c.name));
    EXPECT_EQ(found.step, c.found.step);
    EXPECT_EQ(found.error, c.found.error);
    if (!found.ok()) continue;
    EXPECT_EQ(file.target(), c.target);
    const FileStatus refused = file.Refusal();
    EXPECT_EQ(refused.step, c.refusal.step);
    EXPECT_EQ(refused.error, c.refusal.error);
    if (!refused.ok()) {
      const FileStatus opened = file.Open();
      EXPECT_EQ(opened.step, refused.step) << "Open refuses as Refusal does";
      EXPECT_EQ(opened.error, refused.error);
    }
  }
  EXPECT_EQ(Entries(), before);
  EXPECT_FALSE(fs::exists(dir_ / "sub/new"));
}

}  // namespace
