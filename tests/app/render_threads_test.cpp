// sorapika-render in a process that may not start its threads: it ends with
// status 1 and one line that says why, leaves no new file and no temporary
// one, and keeps an old file of the output's name as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/render_runner.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A folder that the unprivileged user can write too.
class Exhausted : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sorapika-threads-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the renderer with `args` under a limit of `tasks` processes and
  // threads for its user: as root, as an unprivileged user of its own (the
  // limit does not bind root, and it counts every process of the user, so
  // the user must not be one that tests running beside this one use too);
  // otherwise as the user running the test. Returns the exit status (-1 for
  // a signal). `tasks` 0: no limit set.
  int RunLimited(const std::string& args, int tasks) {
    std::string prefix = "HOME='" + dir_.string() + "' ";
    if (::geteuid() == 0) {
      const std::string id = std::to_string(1'000'000'000 + ::getpid());
      prefix += "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
    }
    // prlimit sets the limit (as ulimit -u does) and runs the renderer.
    if (tasks > 0) prefix += "prlimit --nproc=" + std::to_string(tasks) + " ";
    return fixtures::RunThroughShell(
               fixtures::ShellRun(args, (dir_ / "err").string()).Folder(dir_.string()).Prefix(prefix))
        .status;
  }

  fs::path dir_;
};

struct Case {
  const char* option;
  const char* name;
  bool old;  // an old file of that name exists
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.option << (c.old ? " over an old file" : " new"); }

class ExhaustedOutputs : public Exhausted, public ::testing::WithParamInterface<Case> {};

TEST_P(ExhaustedOutputs, StatusOneWithTheReasonAndNoFileLeft) {
  const Case c = GetParam();
  const fs::path out = dir_ / c.name;
  if (c.old) {
    std::ofstream(out) << "old";
    ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
  }
  // As a user of its own, 40 tasks let some threads start before the rest
  // fail; as the user running the test, whose own processes count, 1 lets
  // none start.
  const int tasks = ::geteuid() == 0 ? 40 : 1;
  const int status = RunLimited(std::string("--threads 300 --size 64 ") + c.option + " " + c.name, tasks);
  const std::string err = Text(dir_ / "err");
  EXPECT_EQ(status, 1) << err;
  EXPECT_EQ(err, std::string("sorapika-render: cannot start 300 compute threads: ") + std::strerror(EAGAIN) + "\n");
  std::set<std::string> want = {"err"};
  if (c.old) want.insert(c.name);
  EXPECT_EQ(Names(dir_), want);  // no temporary file beside it
  if (c.old) {
    EXPECT_EQ(Text(out), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ExhaustedOutputs,
                         ::testing::Values(Case{"--png", "p.png", false}, Case{"--png", "p.png", true},
                                           Case{"--bmp", "p.bmp", true}, Case{"--counts", "n", false}));

// The same limit with threads enough for the run: the picture is drawn, so
// the failures above come from the limit and not from the way the test runs
// the renderer.
TEST_F(Exhausted, WithinTheLimitThePictureIsDrawn) {
  ASSERT_EQ(RunLimited("--threads 2 --size 64 --png p.png", ::geteuid() == 0 ? 40 : 0), 0)
      << Text(dir_ / "err");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "p.png"));
  EXPECT_GT(fs::file_size(dir_ / "p.png"), 100u);
}

}  // namespace
