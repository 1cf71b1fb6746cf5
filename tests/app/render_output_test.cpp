// The files of sorapika-render: which names lead to one file, outputs that
// are not regular files, the system's reasons, names as bytes, settings from
// a pipe and saves that survive a failed flush.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/render_files.h"

namespace fs = std::filesystem;

namespace {

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sorapika-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  void Make(const std::string& name, const std::string& content = "x") const {
    std::ofstream(PathOf(name), std::ios::binary) << content;
  }

  fs::path dir_;
};

// --- Which names lead to one file -------------------------------------------

using SameFile = Folder;

// Each case is a small folder and two names in it; the names lead to one
// file, or to two.
TEST_F(SameFile, NamesLeadingToOneFileAreTold) {
  struct Case {
    const char* what;
    std::vector<std::string> files;                           // made with content
    std::vector<std::pair<std::string, std::string>> links;   // name -> link text
    std::vector<std::pair<std::string, std::string>> hard;    // new name -> existing
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"one name twice", {"p"}, {}, {}, "p", "p", true},
      {"a new name twice", {}, {}, {}, "n", "n", true},
      {"a new name written two ways", {}, {}, {}, "n", "./d/../n", true},
      {"an existing name written two ways", {"p"}, {}, {}, "p", "d/../p", true},
      {"a link and its file", {"p"}, {{"l", "p"}}, {}, "l", "p", true},
      {"a chain of links and its file", {"p"}, {{"l", "m"}, {"m", "p"}}, {}, "l", "p", true},
      {"a dangling link and the new file it names", {}, {{"l", "n"}}, {}, "l", "n", true},
      {"a hard link and its file", {"p"}, {}, {{"h", "p"}}, "h", "p", true},
      {"through a linked folder", {"d/p"}, {{"e", "d"}}, {}, "e/p", "d/p", true},
      {"a new file through a linked folder", {}, {{"e", "d"}}, {}, "e/n", "d/n", true},
      {"two files", {"p", "q"}, {}, {}, "p", "q", false},
      {"two new names", {}, {}, {}, "n", "m", false},
      {"one name in two folders", {"p", "d/p"}, {}, {}, "p", "d/p", false},
      {"a new name in two folders", {}, {}, {}, "n", "d/n", false},
      {"an existing file and a new one", {"p"}, {}, {}, "p", "n", false},
      {"a link loop and its own name", {}, {{"l", "m"}, {"m", "l"}}, {}, "l", "l", false},
      {"a missing folder twice", {}, {}, {}, "none/n", "none/n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "d");
    for (const auto& f : c.files) Make(f);
    for (const auto& [name, to] : c.links) fs::create_symlink(to, dir_ / name);
    for (const auto& [name, to] : c.hard) fs::create_hard_link(dir_ / to, dir_ / name);
    const FileKey a = KeyOf(PathOf(c.a));
    const FileKey b = KeyOf(PathOf(c.b));
    EXPECT_EQ(a == b, c.same);
    const auto problem = SameFileProblem({{"--bmp", PathOf(c.a)}, {"--png", PathOf(c.b)}});
    EXPECT_EQ(problem.has_value(), c.same);
    if (problem) {
      EXPECT_EQ(*problem, "--png " + PathOf(c.b) + " is the same file as --bmp " + PathOf(c.a));
    }
  }
}

TEST_F(SameFile, NamesThatLeadNowhereAreTheirErrors) {
  fs::create_symlink("m", dir_ / "l");
  fs::create_symlink("l", dir_ / "m");
  Make("plain");
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {PathOf("l"), ELOOP},
      {PathOf("none/n"), ENOENT},
      {PathOf("plain/n"), ENOTDIR},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    const FileKey key = KeyOf(c.path);
    EXPECT_FALSE(key.known) << c.path;
    EXPECT_EQ(key.error, c.error) << c.path;
  }
  const FileKey plain = KeyOf(PathOf("plain"));
  EXPECT_TRUE(plain.known);
  EXPECT_TRUE(plain.exists);
  const FileKey fresh = KeyOf(PathOf("fresh"));
  EXPECT_TRUE(fresh.known);
  EXPECT_FALSE(fresh.exists);
  EXPECT_EQ(fresh.name, "fresh");
}

// Standard output ("-") is the file that descriptor 1 is, whatever names it.
TEST_F(SameFile, StandardOutputIsTheFileItIs) {
  const std::string out = PathOf("out");
  Make("out");
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  std::FILE* f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ::dup2(::fileno(f), STDOUT_FILENO);
  const auto withFile = SameFileProblem({{"--settings", out}, {"--png", "-"}});
  const auto withOther = SameFileProblem({{"--settings", PathOf("other")}, {"--png", "-"}});
  const auto twice = SameFileProblem({{"--bmp", "-"}, {"--png", "-"}});
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::fclose(f);
  ASSERT_TRUE(withFile.has_value());
  EXPECT_EQ(*withFile, "--png - is the same file as --settings " + out);
  EXPECT_FALSE(withOther.has_value());
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(*twice, "--png - is the same file as --bmp -");
}

// The first pair in the order given is named, however many there are.
TEST_F(SameFile, TheFirstPairIsNamed) {
  Make("s");
  const std::vector<NamedFile> files = {
      {"--settings", PathOf("s")}, {"--bmp", PathOf("b")}, {"--png", PathOf("p")},
      {"--counts", PathOf("b")},   {"--view", PathOf("s")},
  };
  const auto problem = SameFileProblem(files);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "--counts " + PathOf("b") + " is the same file as --bmp " + PathOf("b"));
  EXPECT_FALSE(SameFileProblem({files[0], files[1], files[2]}).has_value());
  EXPECT_FALSE(SameFileProblem({}).has_value());
}

}  // namespace
