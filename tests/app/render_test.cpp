// sorapika-render as a script runs it: its outputs, its messages and its
// exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/color.h"
#include "engine/numtext.h"
#include "engine/panel.h"
#include "engine/settings.h"
#include "platform/errortext.h"
#include "tests/engine/mpfr_oracle.h"
#include "tests/engine/ext_literal.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string err;
};

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sorapika-render-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the renderer with `args` (already quoted), capturing standard error.
  Outcome Renderer(const std::string& args) const {
    const std::string err = PathOf("stderr.txt");
    const std::string cmd = std::string(SORAPIKA_RENDER) + " " + args + " 2>'" + err + "' >/dev/null";
    Outcome run;
    const int raw = std::system(cmd.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = Text(err);
    return run;
  }

  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::vector<std::int32_t> Counts(const std::string& path) {
    const std::string bytes = Text(path);
    std::vector<std::int32_t> counts(bytes.size() / 4);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      std::uint32_t u = 0;
      for (int b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
      counts[i] = static_cast<std::int32_t>(u);
    }
    return counts;
  }
  std::string WriteRecord(const std::string& name, const TSettingRec& rec) const {
    const std::string path = PathOf(name);
    const SettingBytes b = EncodeSettingRec(rec);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return path;
  }
  static std::string Q(const std::string& s) { return "'" + s + "'"; }

  fs::path dir_;
};

TSettingRec Defaults() {
  TSettingRec rec;
  DefaultSetting(rec);
  return rec;
}

// The counts of a settings file agree with the oracle, cell for cell, on
// one thread and on many.
TEST_F(Render, CountsAgreeWithTheOracle) {
  TSettingRec rec = Defaults();
  rec.kaisiR = -0.7765_x;
  rec.kaisiI = 0.1155_x;
  rec.range = 0.0125_x;
  rec.mandel = 0;
  rec.kasanR = -0.8_x;
  rec.kasanI = 0.156_x;
  const std::string spk = WriteRecord("view.spk", rec);
  ASSERT_EQ(Renderer("--settings " + Q(spk) + " --counts " + Q(PathOf("n1")) + " --threads 1").status, 0);
  ASSERT_EQ(Renderer("--settings " + Q(spk) + " --counts " + Q(PathOf("n")) + " --repeat 2").status, 0);
  const std::vector<std::int32_t> counts = Counts(PathOf("n"));
  EXPECT_EQ(Counts(PathOf("n1")), counts);
  const std::vector<int> want = oracle::OracleGrid(DeriveDrawParam(rec));
  ASSERT_EQ(counts.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(counts[i], want[i]) << "cell " << i;
}

// Pixel (x, line y) of the BMP is the colour of count [x][399 - y].
TEST_F(Render, BitmapFollowsTheColourRule) {
  ASSERT_EQ(Renderer("--bmp " + Q(PathOf("p.bmp")) + " --counts " + Q(PathOf("n"))).status, 0);
  const std::string bmp = Text(PathOf("p.bmp"));
  ASSERT_EQ(bmp.size(), 54u + 400u * 400u * 3u);
  auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(bmp[at]) | static_cast<unsigned char>(bmp[at + 1]) << 8; };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(u16(28), 24);  // bits per pixel
  EXPECT_EQ(u16(30), 0);   // no compression
  const std::vector<std::int32_t> counts = Counts(PathOf("n"));
  EXPECT_EQ(counts[0 * 400 + 200], 19);
  const TDrawParam p = DeriveDrawParam(Defaults());
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 400; ++x) {
      // Bottom-up rows of blue, green, red.
      const std::size_t at = 54 + static_cast<std::size_t>(399 - y) * 1200 + static_cast<std::size_t>(x) * 3;
      const std::uint32_t got = static_cast<unsigned char>(bmp[at + 2]) |
                                static_cast<unsigned char>(bmp[at + 1]) << 8 |
                                static_cast<unsigned char>(bmp[at]) << 16;
      ASSERT_EQ(got, CountColor(counts[x * 400 + (399 - y)], p)) << x << ", " << y;
    }
  }
}

// A record from a file takes the panel's conversions before it is drawn.
TEST_F(Render, RecordPassesThroughThePanel) {
  TSettingRec odd = Defaults();
  odd.aka = 1000;    // clamped to 255
  odd.sh1B = -7;     // clamped to 0
  odd.kyoukai = 9;   // no selection: -1
  odd.kakudai = 17;
  odd.range = 2.50000000000000000001_x;  // 15 digits: 2.5
  TSettingRec plain = Defaults();
  plain.kyoukai = -1;
  ASSERT_EQ(Renderer("--settings " + Q(WriteRecord("odd.spk", odd)) + " --bmp " + Q(PathOf("odd.bmp"))).status, 0);
  ASSERT_EQ(Renderer("--settings " + Q(WriteRecord("plain.spk", plain)) + " --bmp " + Q(PathOf("plain.bmp"))).status, 0);
  EXPECT_EQ(Text(PathOf("odd.bmp")), Text(PathOf("plain.bmp")));
}

TEST_F(Render, SettingsThatCannotBeReadGiveTheLoadMessages) {
  const std::string missing = PathOf("none.spk");
  Outcome run = Renderer("--settings " + Q(missing));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, missing + kNotFoundSuffix + "\n");

  const std::string shortFile = PathOf("short.spk");
  std::ofstream(shortFile) << std::string(111, 'x');
  run = Renderer("--settings " + Q(shortFile));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string(kNotSettingFileMessage) + "\n");

  TSettingRec inf = Defaults();
  inf.range = ExtInfinity();
  run = Renderer("--settings " + Q(WriteRecord("inf.spk", inf)));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string(kInputErrorMessage) + "\n");

  // A folder is not a settings file that exists.
  run = Renderer("--settings " + Q(dir_.string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, dir_.string() + kNotFoundSuffix + "\n");
}

TEST_F(Render, AnOutputThatCannotBeWrittenLeavesTheOldFile) {
  // A name of the longest length that a folder allows: the file exists, but
  // no new file can be made beside it under a longer name.
  const std::string name(255, 'b');
  const std::string path = PathOf(name);
  std::ofstream(path) << "old";
  for (const char* option : {"--bmp", "--counts"}) {
    const Outcome run = Renderer(std::string(option) + " " + Q(path));
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    EXPECT_EQ(Text(path), "old") << option;
  }
  EXPECT_EQ(Renderer("--bmp " + Q(PathOf("no/such/dir/p.bmp"))).status, 1);
}

TEST_F(Render, BadArgumentsGiveTheUsageLine) {
  for (const char* args : {"--threads 0", "--repeat x", "--bmp", "--frobnicate 1", "extra", "--bmp a --bmp b"}) {
    const Outcome run = Renderer(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.err.rfind("usage: sorapika-render", 0), 0u) << args;
  }
  EXPECT_EQ(Renderer("--help").status, 0);
}

}  // namespace
