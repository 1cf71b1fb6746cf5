// The tests' own surroundings: every test program runs with a HOME and XDG
// folders made for it (tests/temp_home.sh), never the user's own, so that
// nothing a test or Qt writes there reaches the developer's home.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? fs::path(v) : fs::path();
}

TEST(TestEnvironment, HomeAndXdgFoldersAreTheTestsOwn) {
  const fs::path home = Env("HOME");
  ASSERT_FALSE(home.empty());
  ASSERT_TRUE(fs::is_directory(home)) << home;
  EXPECT_TRUE(fs::is_empty(home)) << home << " is not a fresh folder";
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
    EXPECT_NE(fs::weakly_canonical(home), fs::weakly_canonical(pw->pw_dir));
  }
  // All in one folder of the test's own, among the temporary files.
  const fs::path base = fs::canonical(home).parent_path();
  const fs::path tmp = fs::canonical(fs::temp_directory_path());
  EXPECT_EQ(base.parent_path(), tmp) << base;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                           "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const fs::path dir = Env(name);
    ASSERT_FALSE(dir.empty()) << name << " is not set";
    ASSERT_TRUE(fs::is_directory(dir)) << name << ": " << dir;
    EXPECT_EQ(fs::canonical(dir).parent_path(), base) << name << ": " << dir;
  }
  // The runtime folder is the user's alone, as the XDG rules require.
  struct stat st {};
  ASSERT_EQ(::stat(Env("XDG_RUNTIME_DIR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

}  // namespace
