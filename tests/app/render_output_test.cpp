// The files of sorapika-render: which names lead to one file, outputs that
// are not regular files, the system's reasons, names as bytes, settings from
// a pipe and saves that survive a failed flush.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "app/render_files.h"
#include "engine/view/settings.h"
#include "platform/errortext.h"
#include "platform/picturestream.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/render_runner.h"

namespace fs = std::filesystem;

namespace {

// Standard output goes to the file `path` (made empty) while this lives.
class StandardOutputTo {
 public:
  explicit StandardOutputTo(const std::string& path)
      : saved_(::dup(STDOUT_FILENO)), file_(std::fopen(path.c_str(), "w")) {
    if (ok()) ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~StandardOutputTo() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
    if (file_) std::fclose(file_);
  }
  StandardOutputTo(const StandardOutputTo&) = delete;
  StandardOutputTo& operator=(const StandardOutputTo&) = delete;
  bool ok() const { return saved_ >= 0 && file_ != nullptr; }

 private:
  const int saved_;
  std::FILE* const file_;
};

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '-';  // a parameterised test's name
    }
    dir_ = fs::temp_directory_path() / ("sorapika-output-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  void Make(const std::string& name, const std::string& content = "x") const {
    std::ofstream(PathOf(name), std::ios::binary) << content;
  }
  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The names in the test folder other than `keep`.
  std::set<std::string> Others(const std::set<std::string>& keep) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (!keep.count(name)) names.insert(name);
    }
    return names;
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
  std::optional<std::string> withFile, withOther, twice;
  {
    const StandardOutputTo redirected(out);
    ASSERT_TRUE(redirected.ok());
    withFile = SameFileProblem({{"--settings", out}, {"--png", "-"}});
    withOther = SameFileProblem({{"--settings", PathOf("other")}, {"--png", "-"}});
    twice = SameFileProblem({{"--bmp", "-"}, {"--png", "-"}});
  }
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

// A movie's frame names against the fixed files of the run: by key, by
// text, by the normal path where a key cannot tell, standard input by its
// descriptor alone.
TEST_F(SameFile, FrameNamesAgainstTheRunsFiles) {
  Make("s");
  Make("in");
  Make("plain");
  fs::create_directories(dir_ / "d");
  fs::create_symlink("s", dir_ / "ls");
  fs::create_symlink("m.y4m", dir_ / "lm");  // dangling: names the new stream file
  fs::create_hard_link(dir_ / "in", dir_ / "in2");
  const int in = ::open(PathOf("in").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  FrameNameCheck check;
  check.Add({"--settings", PathOf("s")});
  check.Add({"--y4m", PathOf("m.y4m")});
  check.Add({"--counts", PathOf("none/c")});  // a missing folder: no key
  check.AddDescriptor({"--zoom-to", "-"}, in);
  struct Case {
    std::string name;
    std::string problem;  // empty: none
  };
  const std::string settings = "the same file as --settings " + PathOf("s");
  const std::string stream = "the same file as --y4m " + PathOf("m.y4m");
  const std::string counts = "the same file as --counts " + PathOf("none/c");
  const Case cases[] = {
      {"", "an empty name"},
      {PathOf("d"), "a folder"},
      {PathOf("d") + "/", "a folder"},
      {PathOf("s"), settings},
      {PathOf("d/../s"), settings},
      {PathOf("ls"), settings},
      {PathOf("m.y4m"), stream},
      {PathOf("./d/../m.y4m"), stream},
      {PathOf("lm"), stream},
      {PathOf("none/c"), counts},
      {PathOf("none/./c"), counts},
      {PathOf("none/../none/c"), counts},
      {PathOf("none/d"), ""},
      {PathOf("in"), "the same file as --zoom-to -"},
      {PathOf("in2"), "the same file as --zoom-to -"},
      {"-", ""},  // standard output, not the input read as "-"
      {PathOf("fresh"), ""},
      {PathOf("plain/n"), ""},  // leads nowhere: its own open reports it
  };
  for (const Case& c : cases) {
    const auto problem = check.Problem(c.name);
    EXPECT_EQ(problem.value_or(""), c.problem) << c.name;
  }
  ::close(in);

  // Standard output by its names and as "-", beside a stream to standard
  // output and beside a stream file that standard output is.
  const std::string out = PathOf("out");
  Make("out");
  std::vector<std::pair<std::string, std::string>> got;
  {
    const StandardOutputTo redirected(out);
    ASSERT_TRUE(redirected.ok());
    FrameNameCheck toStandardOutput, toFile;
    toStandardOutput.Add({"--y4m", "-"});
    toFile.Add({"--y4m", out});
    for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev/null"}) {
      got.push_back({toStandardOutput.Problem(name).value_or(""), toFile.Problem(name).value_or("")});
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].first, "the same file as --y4m -") << i;
    EXPECT_EQ(got[i].second, "the same file as --y4m " + out) << i;
  }
  EXPECT_EQ(got[4].first, "");
  EXPECT_EQ(got[4].second, "");
}

// --- The renderer's outputs -------------------------------------------------

using fixtures::Outcome;

class RenderOutput : public Folder {
 protected:
  static std::string Q(const std::string& s) { return fixtures::ShellQuote(s); }
  // Runs `script` under sh in the test folder; in it "R args @" stands for
  // the renderer with those arguments, its standard error captured and its
  // status kept: the renderer's status and what it printed on standard
  // error.
  Outcome Run(const std::string& script) const {
    std::string expanded = script;
    const std::size_t r = expanded.find("R ");
    const std::size_t end = expanded.find('@', r);
    if (r == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << "no renderer in " << script;
      return {};
    }
    return fixtures::RunThroughShell(fixtures::ShellRun(expanded.substr(r + 2, end - r - 2), PathOf("err"))
                                         .Output("")
                                         .Folder(dir_.string())
                                         .Before(expanded.substr(0, r))
                                         .After(expanded.substr(end + 1))
                                         .RemoveError());
  }
  // The bytes that `option` writes to a regular file, at the size used here.
  std::string Reference(const std::string& option) {
    const Outcome run = Run("R " + option + " ref " + kSize + " @");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string bytes = Text(PathOf("ref"));
    fs::remove(PathOf("ref"));
    return bytes;
  }
  std::string WriteRecord(const std::string& name) const {
    TSettingRec rec;
    DefaultSetting(rec);
    rec.mandel = 0;  // a Julia set: not the picture without --settings
    const SettingBytes b = EncodeSettingRec(rec);
    std::ofstream(PathOf(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  }

  static constexpr const char* kSize = "--size 16";
};

std::string Usage() { return "usage: sorapika-render"; }

enum class After { kFifo, kDevice, kLink, kOld, kRecord, kStandardOutput };

// One way of naming an output that is not a plain new file.
struct Target {
  const char* name;
  bool rootOnly;
  std::string setup;    // sh commands run in the test folder first
  std::string script;   // with OPT for the option, "R args @" for the renderer
  int status;
  std::string err;      // exact, or the reason line when status is 2
  After after;          // what `named` is afterwards
  std::string named;
  bool gotReference;    // the file "got" holds what a regular file would
};

const Target kTargets[] = {
    {"a pipe with a reader", false, "mkfifo f", "cat f >got & R OPT f @; wait", 0, "", After::kFifo, "f",
     true},
    {"a device", true, "mknod null c 1 3", "R OPT null @", 0, "", After::kDevice, "null", false},
    {"a full device", true, "mknod full c 1 7", "R OPT full @", 1,
     "sorapika-render: full: No space left on device\n", After::kDevice, "full", false},
    {"the machine's full device", false, "", "R OPT /dev/full @", 1,
     "sorapika-render: /dev/full: No space left on device\n", After::kDevice, "/dev/full", false},
    {"standard output to a pipe", false, "", "R OPT - @ | cat >got", 0, "", After::kStandardOutput, "",
     true},
    {"standard output by its name", false, "", "R OPT /dev/stdout @ | cat >got", 0, "",
     After::kStandardOutput, "", true},
    {"a link loop", false, "ln -s b a && ln -s a b", "R OPT a @", 1,
     "sorapika-render: a: Too many levels of symbolic links\n", After::kLink, "a", false},
    {"a link into a missing folder", false, "ln -s none/p a", "R OPT a @", 1,
     "sorapika-render: a: No such file or directory\n", After::kLink, "a", false},
    {"the same file twice", false, "printf old >old", "R OPT old OTHER old @", 2,
     "sorapika-render: LATER old is the same file as --bmp old\n", After::kOld, "old", false},
    {"the settings file", false, "", "R --settings s.spk OPT s.spk @", 2,
     "sorapika-render: OPT s.spk is the same file as --settings s.spk\n", After::kRecord, "s.spk", false},
};

// Named by what it is in test lists and failures.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

class OutputTargets : public RenderOutput,
                      public ::testing::WithParamInterface<std::tuple<Target, const char*>> {};

// Each target with each option: the status, the message, what the target
// is afterwards and what it received.
TEST_P(OutputTargets, AreWrittenDirectlyOrRefused) {
  const auto& [t, option] = GetParam();
  if (t.rootOnly && ::geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
  const std::string other = std::string(option) == "--bmp" ? "--png" : "--bmp";
  const std::string reference = t.gotReference ? Reference(option) : "";
  const std::string record = WriteRecord("s.spk");
  ASSERT_EQ(std::system(("cd " + Q(dir_.string()) + " && " + (t.setup.empty() ? "true" : t.setup)).c_str()), 0);
  std::set<std::string> before = Others({});
  before.insert("got");
  if (!t.named.empty() && t.named[0] == '/') {
    ASSERT_TRUE(fs::is_character_file(t.named)) << t.named << " is no longer a device";
  }

  const std::string script =
      Replace(Replace(Replace(t.script, "OPT", option), "OTHER", other), " @", " " + std::string(kSize) + " @");
  const Outcome run = Run(script);
  EXPECT_EQ(run.status, t.status) << run.err;
  // Of two names of one file, the later in the order --settings, --bmp,
  // --png, --counts is named first.
  const std::string later = std::string(option) == "--bmp" ? other : option;
  const std::string err = Replace(Replace(t.err, "LATER", later), "OPT", option);
  if (t.status == 2) {
    EXPECT_EQ(run.err.substr(0, err.size()), err);
    EXPECT_NE(run.err.find(Usage()), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(run.err, err);
  }
  struct stat st {};
  const std::string named = t.named.empty() || t.named[0] == '/' ? t.named : PathOf(t.named);
  switch (t.after) {
    case After::kFifo:
      ASSERT_EQ(::lstat(named.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      break;
    case After::kDevice:
      ASSERT_EQ(::lstat(named.c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      EXPECT_EQ(major(st.st_rdev), 1u);
      break;
    case After::kLink:
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(named)));
      EXPECT_FALSE(fs::exists(PathOf("none")));
      break;
    case After::kOld:
      EXPECT_EQ(Text(named), "old");
      break;
    case After::kRecord:
      EXPECT_EQ(Text(named), record);
      break;
    case After::kStandardOutput:
      break;  // what it received is checked below
  }
  if (t.gotReference) {
    const std::string got = Text(PathOf("got"));
    EXPECT_TRUE(got == reference) << got.size() << " bytes received, " << reference.size() << " expected";
    EXPECT_FALSE(reference.empty());
  }
  EXPECT_EQ(Others(before), std::set<std::string>{}) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Table, OutputTargets,
                         ::testing::Combine(::testing::ValuesIn(kTargets),
                                            ::testing::Values("--bmp", "--png", "--counts")),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param).name) + "_" +
                                              (std::get<1>(info.param) + 2);
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A BMP that can only be written in one pass goes bottom row first; beside
// a PNG, which goes top row first, it is refused before anything is drawn.
// A device that can seek takes it at any row's place.
TEST_F(RenderOutput, ABmpInOnePassCannotGoWithAPng) {
  ASSERT_TRUE(fs::is_character_file("/dev/null"));
  ASSERT_EQ(::mkfifo(PathOf("f").c_str(), 0600), 0);
  struct Case {
    std::string script;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      {"R --bmp - --png p.png @ | cat >/dev/null", 2,
       "sorapika-render: --bmp - can only be written in one pass, bottom row first, and --png is "
       "written top row first"},
      {"R --png p.png --bmp f @", 2, "sorapika-render: --bmp f can only be written in one pass"},
      {"R --png p.png --bmp /dev/null @", 0, ""},
      {"R --bmp - --counts c @ | cat >/dev/null", 0, ""},
  };
  for (const Case& c : cases) {
    const Outcome run = Run(Replace(c.script, " @", " " + std::string(kSize) + " @"));
    EXPECT_EQ(run.status, c.status) << c.script << ": " << run.err;
    EXPECT_EQ(run.err.substr(0, c.reason.size()), c.reason) << c.script;
    EXPECT_EQ(fs::exists(PathOf("p.png")), c.status == 0 && c.script.find("p.png") != std::string::npos)
        << c.script;
    fs::remove(PathOf("p.png"));
    fs::remove(PathOf("c"));
  }
  EXPECT_TRUE(fs::is_fifo(PathOf("f")));
}

// A terminal is refused however it is named: standard output, or its own
// device name.
TEST_F(RenderOutput, ATerminalIsRefused) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  for (const char* option : {"--bmp", "--png", "--counts"}) {
    const std::string opt = option;
    const Outcome byName = Run("R " + opt + " " + Q(name) + " @");
    EXPECT_EQ(byName.status, 2) << byName.err;
    EXPECT_EQ(byName.err.rfind("sorapika-render: " + opt + " " + name + " is a terminal", 0), 0u) << byName.err;
    const Outcome standard = Run("R " + opt + " - >" + Q(name) + " @");
    EXPECT_EQ(standard.status, 2) << standard.err;
    EXPECT_EQ(standard.err.rfind("sorapika-render: " + opt + " - is a terminal", 0), 0u) << standard.err;
  }
  // Nothing reached the terminal.
  ::close(slave);
  char buf[64];
  EXPECT_LE(::read(master, buf, sizeof buf), 0);
  ::close(master);
}

// A reader that goes away ends the run with the system's reason.
TEST_F(RenderOutput, AReaderThatGoesAwayIsAFailedWrite) {
  // 640 000 bytes of counts do not fit in a pipe.
  const Outcome run = Run("R --counts - @ | head -c 1 >/dev/null");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "sorapika-render: standard output: Broken pipe\n");
}

// Names are bytes: whatever a name holds reaches the file system unchanged,
// and a name of the longest length or path saves.
TEST_F(RenderOutput, NamesReachTheFileSystemAsTheyAre) {
  std::string deep = PathOf("deep");
  while (deep.size() + 1 + 200 + 1 + 100 < 4095) deep += "/" + std::string(200, 'd');
  fs::create_directories(deep);
  const std::string longest = deep + "/" + std::string(4095 - deep.size() - 1, 'p');
  const std::string cases[] = {
      PathOf("bad\xff.png"),
      PathOf("\xe3\x81\x82\x80 name.png"),
      PathOf(std::string(255, 'n')),
      longest,
  };
  for (const std::string& path : cases) {
    for (const bool exists : {false, true}) {
      if (exists) std::ofstream(path) << "old";
      const Outcome run = Run("R --png " + Q(path) + " " + kSize + " @");
      EXPECT_EQ(run.status, 0) << path.size() << ": " << run.err;
      EXPECT_EQ(Text(path).substr(1, 3), "PNG") << path.size();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}),
              path == longest ? 1 : 2)
        << "only the file (and the deep folder) in its folder";
    fs::remove(path);
  }
  // A settings file under a name that is no UTF-8 is read as such.
  const std::string record = WriteRecord("s\xfe.spk");
  const Outcome viaOdd = Run("R --settings " + Q(PathOf("s\xfe.spk")) + " --counts odd " + kSize + " @");
  ASSERT_EQ(viaOdd.status, 0) << viaOdd.err;
  WriteRecord("plain.spk");
  ASSERT_EQ(Run("R --settings plain.spk --counts plain " + std::string(kSize) + " @").status, 0);
  EXPECT_TRUE(Text(PathOf("odd")) == Text(PathOf("plain")));
}

// A settings file from a pipe whose writer is slower than the reader is
// read whole, and drawn as the same file from the disk.
TEST_F(RenderOutput, SettingsFromASlowPipe) {
  const std::string record = WriteRecord("s.spk");
  ASSERT_EQ(Run("R --settings s.spk --counts want " + std::string(kSize) + " @").status, 0);
  ASSERT_EQ(::mkfifo(PathOf("f").c_str(), 0600), 0);
  const Outcome run = Run(std::string("{ head -c 50 s.spk; sleep 0.2; tail -c 62 s.spk; } >f & ") +
                          "R --settings f --counts got " + kSize + " @; wait");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Text(PathOf("got")) == Text(PathOf("want")));
  // Shorter than a record, even slowly: not a settings file.
  const Outcome shortRun = Run(std::string("{ head -c 50 s.spk; sleep 0.1; head -c 10 s.spk; } >f & ") +
                               "R --settings f --counts none " + kSize + " @; wait");
  EXPECT_EQ(shortRun.status, 1);
  EXPECT_EQ(shortRun.err, std::string(kNotSettingFileMessage) + "\n");
  EXPECT_FALSE(fs::exists(PathOf("none")));
}

// A replaced file keeps its permissions, its group and, where the process
// may give it, its owner; the renderer's file is a new one (a new inode).
TEST_F(RenderOutput, AReplacedFileKeepsWhatItWas) {
  struct Case {
    const char* option;
    unsigned mode;
    bool otherOwner;
  };
  const Case cases[] = {
      {"--bmp", 0600, false}, {"--png", 0640, false}, {"--counts", 0604, false},
      {"--png", 0640, true},  {"--counts", 0600, true},
  };
  for (const Case& c : cases) {
    if (c.otherOwner && ::geteuid() != 0) continue;  // only root gives a file to another user
    SCOPED_TRACE(std::string(c.option) + " mode " + std::to_string(c.mode) + (c.otherOwner ? ", another owner" : ""));
    const std::string path = PathOf("old");
    fs::remove(path);
    Make("old", "old");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
    }
    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    const Outcome run = Run("R " + std::string(c.option) + " old " + kSize + " @");
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mode & 07777, c.mode);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_gid, was.st_gid);
    EXPECT_GT(now.st_size, 3);
  }
}

// --- The file under the renderer's outputs, with failures injected -----------

class OutputFileFaults : public Folder {};

// A failed write or flush keeps the old file and names the system's error;
// a failed flush of the folder comes after the file is in place.
TEST_F(OutputFileFaults, AFailureKeepsTheOldFile) {
  using C = FaultyFileOps::Call;
  struct Case {
    const char* what;
    C call;
    int error;
    bool replaced;
  };
  const Case cases[] = {
      {"write: disk full", C::kWrite, ENOSPC, false},
      {"write: I/O error", C::kWrite, EIO, false},
      {"flush of the file", C::kSync, EIO, false},
      {"flush of the file: disk full", C::kSync, ENOSPC, false},
      {"close", C::kClose, EIO, false},
      {"rename", C::kRename, EBUSY, false},
      {"permissions", C::kSetMode, EPERM, false},
      {"flush of the folder", C::kSyncFolder, EIO, true},
  };
  const std::string bytes(3 << 20, 'n');  // more than the device's buffer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make("old", "old");
    FaultyFileOps ops(c.call, c.error);
    bool committed = true;
    {
      OutputFile file(ops);
      ASSERT_TRUE(file.Examine(PathOf("old")));
      EXPECT_FALSE(file.direct());
      QIODevice* device = file.Open();
      if (device == nullptr) {
        committed = false;
        EXPECT_EQ(file.error(), c.error);
      } else {
        const bool written = device->write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                             static_cast<qint64>(bytes.size());
        committed = written && file.Commit();
        EXPECT_EQ(file.error(), c.error);
      }
    }
    EXPECT_FALSE(committed);
    EXPECT_TRUE(Text(PathOf("old")) == (c.replaced ? bytes : "old"));
    EXPECT_EQ(Others({"old"}), std::set<std::string>{}) << "a new file was left behind";
  }
}

// Without faults the same steps put the new content in place, with the old
// file's permissions, and a device is written where it is.
TEST_F(OutputFileFaults, WithoutFaultsTheFileIsReplaced) {
  Make("old", "old");
  ASSERT_EQ(::chmod(PathOf("old").c_str(), 0640), 0);
  FaultyFileOps ops({});
  OutputFile file(ops);
  ASSERT_TRUE(file.Examine(PathOf("old")));
  QIODevice* device = file.Open();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(ops.modeAtCreation, 0600);
  ASSERT_EQ(device->write("new", 3), 3);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Text(PathOf("old")), "new");
  EXPECT_EQ(fs::status(PathOf("old")).permissions() & fs::perms::mask, static_cast<fs::perms>(0640));

  // Never run against a /dev/null that something else has already turned
  // into a plain file: that one would be replaced.
  ASSERT_TRUE(fs::is_character_file("/dev/null"));
  OutputFile null;
  ASSERT_TRUE(null.Examine("/dev/null"));
  EXPECT_TRUE(null.direct());
  EXPECT_FALSE(null.sequential());
  EXPECT_FALSE(null.terminal());
  QIODevice* nullDevice = null.Open();
  ASSERT_NE(nullDevice, nullptr);
  EXPECT_EQ(nullDevice->write("abc", 3), 3);
  EXPECT_TRUE(null.Commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
