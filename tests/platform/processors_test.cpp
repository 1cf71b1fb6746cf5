// The default thread count: the processors of the affinity mask, capped by
// a control group's CPU quota read from fake files; and the compute threads
// that the engine is given to start.
#include "platform/processors.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of fake system files, removed afterwards.
class FakeSystem {
 public:
  explicit FakeSystem(const std::string& name)
      : root_(fs::temp_directory_path() / ("sorapika-processors-" + std::to_string(::getpid()) + "-" + name)) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "proc" / "self");
    fs::create_directories(root_ / "cgroup");
  }
  ~FakeSystem() { fs::remove_all(root_); }
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  // Writes `text` to `path` under the root, making its folders.
  void Write(const std::string& path, const std::string& text) const {
    const fs::path file = root_ / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  SystemRoots roots() const { return {(root_ / "proc").string(), (root_ / "cgroup").string()}; }

 private:
  fs::path root_;
};

struct CgroupCase {
  const char* name;
  std::map<std::string, std::string> files;  // path under the fake root -> content
  std::optional<unsigned> limit;
};

void PrintTo(const CgroupCase& c, std::ostream* os) { *os << c.name; }

class CgroupLimit : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupLimit, IsReadFromTheFiles) {
  const CgroupCase& c = GetParam();
  const FakeSystem fake(c.name);
  for (const auto& [path, text] : c.files) fake.Write(path, text);
  EXPECT_EQ(CgroupCpuLimit(fake.roots()), c.limit);
}

const char* const kV2Only = "0::/user.slice/job\n";
const char* const kHybrid = "4:memory:/m\n2:cpuacct:/\n1:cpu:/job\n0::/job\n";

INSTANTIATE_TEST_SUITE_P(
    Files, CgroupLimit,
    ::testing::Values(
        CgroupCase{"V2NoQuota", {{"proc/self/cgroup", kV2Only}, {"cgroup/user.slice/job/cpu.max", "max 100000\n"}},
                   std::nullopt},
        CgroupCase{"V2Half", {{"proc/self/cgroup", kV2Only}, {"cgroup/user.slice/job/cpu.max", "50000 100000\n"}}, 1u},
        CgroupCase{"V2OneAndAHalf",
                   {{"proc/self/cgroup", kV2Only}, {"cgroup/user.slice/job/cpu.max", "150000 100000\n"}}, 2u},
        CgroupCase{"V2Two", {{"proc/self/cgroup", kV2Only}, {"cgroup/user.slice/job/cpu.max", "200000 100000\n"}}, 2u},
        CgroupCase{"V2OneMicrosecond",
                   {{"proc/self/cgroup", kV2Only}, {"cgroup/user.slice/job/cpu.max", "1 100000\n"}}, 1u},
        CgroupCase{"V2ParentQuota",
                   {{"proc/self/cgroup", kV2Only},
                    {"cgroup/user.slice/job/cpu.max", "max 100000\n"},
                    {"cgroup/user.slice/cpu.max", "300000 100000\n"}},
                   3u},
        CgroupCase{"V2SmallestOfTheChain",
                   {{"proc/self/cgroup", kV2Only},
                    {"cgroup/user.slice/job/cpu.max", "200000 100000\n"},
                    {"cgroup/user.slice/cpu.max", "700000 100000\n"}},
                   2u},
        // A container that sees its own group at the mount's root.
        CgroupCase{"V2GroupAtTheMountRoot",
                   {{"proc/self/cgroup", "0::/docker/abc\n"}, {"cgroup/cpu.max", "250000 100000\n"}}, 3u},
        CgroupCase{"V2NotNumbers",
                   {{"proc/self/cgroup", kV2Only}, {"cgroup/user.slice/job/cpu.max", "lots 100000\n"}},
                   std::nullopt},
        CgroupCase{"V2OneField", {{"proc/self/cgroup", kV2Only}, {"cgroup/user.slice/job/cpu.max", "100000\n"}},
                   std::nullopt},
        CgroupCase{"V2ZeroPeriod", {{"proc/self/cgroup", kV2Only}, {"cgroup/user.slice/job/cpu.max", "100000 0\n"}},
                   std::nullopt},
        CgroupCase{"V1CpuAndCpuacct",
                   {{"proc/self/cgroup", "3:cpu,cpuacct:/job\n1:name=systemd:/\n"},
                    {"cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "200000\n"},
                    {"cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
                   2u},
        CgroupCase{"V1Fraction",
                   {{"proc/self/cgroup", "3:cpuacct,cpu:/job\n"},
                    {"cgroup/cpuacct,cpu/job/cpu.cfs_quota_us", "50000\n"},
                    {"cgroup/cpuacct,cpu/job/cpu.cfs_period_us", "100000\n"}},
                   1u},
        // Where cpu is a v1 controller, a cpu.max of the v2 hierarchy does
        // not count.
        CgroupCase{"V1NoQuotaBesideV2",
                   {{"proc/self/cgroup", kHybrid},
                    {"cgroup/cpu/job/cpu.cfs_quota_us", "-1\n"},
                    {"cgroup/cpu/job/cpu.cfs_period_us", "100000\n"},
                    {"cgroup/job/cpu.max", "100000 100000\n"}},
                   std::nullopt},
        CgroupCase{"V1QuotaBesideV2",
                   {{"proc/self/cgroup", kHybrid},
                    {"cgroup/cpu/job/cpu.cfs_quota_us", "350000\n"},
                    {"cgroup/cpu/job/cpu.cfs_period_us", "100000\n"},
                    {"cgroup/job/cpu.max", "max 100000\n"}},
                   4u},
        CgroupCase{"V1ParentQuota",
                   {{"proc/self/cgroup", "1:cpu:/a/b\n"},
                    {"cgroup/cpu/a/b/cpu.cfs_quota_us", "-1\n"},
                    {"cgroup/cpu/a/b/cpu.cfs_period_us", "100000\n"},
                    {"cgroup/cpu/a/cpu.cfs_quota_us", "100000\n"},
                    {"cgroup/cpu/a/cpu.cfs_period_us", "100000\n"}},
                   1u},
        CgroupCase{"V1PeriodMissing",
                   {{"proc/self/cgroup", "1:cpu:/job\n"}, {"cgroup/cpu/job/cpu.cfs_quota_us", "100000\n"}},
                   std::nullopt},
        CgroupCase{"NoCgroupFileAtAll", {}, std::nullopt},
        CgroupCase{"NoQuotaFiles", {{"proc/self/cgroup", kV2Only}}, std::nullopt},
        CgroupCase{"V1ControllerNotMounted", {{"proc/self/cgroup", "1:cpu:/job\n"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultThreadCount, IsTheAffinityCountCappedByTheQuota) {
  const unsigned processors = AffinityProcessorCount();
  ASSERT_GE(processors, 1u);
  struct Case {
    const char* cpuMax;
    unsigned want;
  };
  const Case cases[] = {
      {"max 100000\n", processors},
      {"50000 100000\n", 1u},
      {"100000 100000\n", 1u},
      {"150000 100000\n", std::min(processors, 2u)},
      {"100000000 100000\n", processors},  // a quota above the processors
  };
  for (const Case& c : cases) {
    const FakeSystem fake("default");
    fake.Write("proc/self/cgroup", "0::/job\n");
    fake.Write("cgroup/job/cpu.max", c.cpuMax);
    EXPECT_EQ(DefaultThreadCount(fake.roots()), c.want) << c.cpuMax;
  }
  const FakeSystem none("none");
  EXPECT_EQ(DefaultThreadCount(none.roots()), processors);
}

// The processors online that the calling thread may run on, in order.
std::vector<int> AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  }
  return cpus;
}

// On a thread whose affinity is the first `count` allowed processors (as
// `taskset` sets it for a process): the affinity count and the default.
struct Restricted {
  unsigned affinity = 0, byDefault = 0;
};

Restricted OnRestrictedThread(const std::vector<int>& allowed, std::size_t count) {
  Restricted r;
  std::thread t([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return;
    r.affinity = AffinityProcessorCount();
    r.byDefault = DefaultThreadCount();
  });
  t.join();
  return r;
}

TEST(DefaultThreadCount, FollowsARestrictedAffinityMask) {
  const std::vector<int> allowed = AllowedProcessors();
  ASSERT_FALSE(allowed.empty());
  for (std::size_t count = 1; count <= std::min<std::size_t>(3, allowed.size()); ++count) {
    const Restricted r = OnRestrictedThread(allowed, count);
    EXPECT_EQ(r.affinity, count);
    // A quota of the machine's own group may cap it further.
    const auto quota = CgroupCpuLimit();
    const unsigned want = quota ? std::min<unsigned>(static_cast<unsigned>(count), *quota) : count;
    EXPECT_EQ(r.byDefault, want) << count << " processors";
  }
}

// What a compute thread saw of itself.
struct Seen {
  pthread_t self{};
  std::size_t stack = 0;
};

// The stack size of the calling thread.
std::size_t OwnStackSize() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// Every compute thread runs its own body once, on a thread of its own with
// a stack of 1 MiB, and is joined when it is destroyed: its body has ended
// by then, though it was still held when the thread was dropped.
TEST(ComputeThreadStarter, RunsEachBodyOnAThreadOfItsOwnWithA1MiBStackAndJoinsIt) {
  const ThreadStarter start = ComputeThreadStarter();
  constexpr int kThreads = 3;
  std::atomic<bool> release{false};
  std::atomic<int> ended{0};
  std::vector<Seen> seen(kThreads);
  std::vector<std::unique_ptr<StartedThread>> threads;
  for (int i = 0; i < kThreads; ++i) {
    std::string reason;
    threads.push_back(start(
        [&, i] {
          seen[i] = {pthread_self(), OwnStackSize()};
          release.wait(false);
          ended.fetch_add(1);
        },
        reason));
    ASSERT_NE(threads.back(), nullptr) << reason;
    EXPECT_EQ(reason, "");
  }
  EXPECT_EQ(ended.load(), 0);
  release.store(true);
  release.notify_all();
  threads.clear();
  EXPECT_EQ(ended.load(), kThreads);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i].stack, std::size_t{1} << 20) << "thread " << i;
    EXPECT_FALSE(pthread_equal(seen[i].self, pthread_self())) << "thread " << i;
    for (int j = 0; j < i; ++j) EXPECT_FALSE(pthread_equal(seen[i].self, seen[j].self)) << i << " and " << j;
  }
}

// Thread creation that fails as `failure` says, after recording the stack
// size that it was asked for.
std::atomic<int> failure{0};
std::atomic<std::size_t> askedStack{0};
int FailingCreate(pthread_t*, const pthread_attr_t* attr, void* (*)(void*), void*) {
  std::size_t size = 0;
  pthread_attr_getstacksize(attr, &size);
  askedStack.store(size);
  return failure.load();
}

// A thread that cannot be created is no thread, with the system's reason,
// and its body never runs.
TEST(ComputeThreadStarter, AThreadThatCannotBeCreatedIsItsReason) {
  const ThreadStarter start = ComputeThreadStarter(FailingCreate);
  for (const int e : {EAGAIN, EPERM, ENOMEM}) {
    failure.store(e);
    askedStack.store(0);
    bool ran = false;
    std::string reason;
    EXPECT_EQ(start([&] { ran = true; }, reason), nullptr) << e;
    EXPECT_EQ(reason, std::strerror(e));
    EXPECT_EQ(askedStack.load(), std::size_t{1} << 20) << e;
    EXPECT_FALSE(ran) << e;
  }
}

}  // namespace
