#include "platform/processors.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A compute thread's stack: the pipelines' loops and the row kernel touch a
// few tens of KiB; the rest is room for other computations (only what is
// touched takes memory).
constexpr std::size_t kThreadStack = std::size_t{1} << 20;

// A thread created by pthread_create, running its body; joined at the end.
class PosixThread final : public StartedThread {
 public:
  explicit PosixThread(std::function<void()> body) : body_(std::move(body)) {}
  ~PosixThread() override {
    if (started_) pthread_join(thread_, nullptr);
  }
  PosixThread(const PosixThread&) = delete;
  PosixThread& operator=(const PosixThread&) = delete;

  // Creates the thread through `create`: 0, or the error number of the
  // failure (and no thread to join).
  int Start(ThreadCreateFn create) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStack);
    const int e = create(&thread_, &attr, &PosixThread::Main, this);
    pthread_attr_destroy(&attr);
    started_ = e == 0;
    return e;
  }

 private:
  static void* Main(void* self) {
    static_cast<PosixThread*>(self)->body_();
    return nullptr;
  }

  std::function<void()> body_;
  pthread_t thread_{};
  bool started_ = false;
};

// The first line of a small file, or empty when it cannot be read.
std::optional<std::string> FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// A whole decimal integer filling `text`, or empty.
template <typename Int>
std::optional<Int> WholeNumber(std::string_view text) {
  Int v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Processors that `quota` microseconds of CPU time in every `period` allow,
// rounded up; empty for a quota or period that is not positive.
std::optional<unsigned> ProcessorsOfQuota(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  const std::int64_t whole = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<std::int64_t>(whole, std::numeric_limits<unsigned>::max()));
}

// cgroup v2 `cpu.max` in `dir`: "max period" or "quota period".
std::optional<unsigned> V2Limit(const std::filesystem::path& dir) {
  const auto line = FirstLine(dir / "cpu.max");
  if (!line) return std::nullopt;
  const std::string_view text = *line;
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota = WholeNumber<std::int64_t>(text.substr(0, space));
  const auto period = WholeNumber<std::int64_t>(text.substr(space + 1));
  if (!quota || !period) return std::nullopt;  // "max", or not numbers
  return ProcessorsOfQuota(*quota, *period);
}

// cgroup v1 `cpu.cfs_quota_us` and `cpu.cfs_period_us` in `dir`.
std::optional<unsigned> V1Limit(const std::filesystem::path& dir) {
  const auto quotaLine = FirstLine(dir / "cpu.cfs_quota_us");
  const auto periodLine = FirstLine(dir / "cpu.cfs_period_us");
  if (!quotaLine || !periodLine) return std::nullopt;
  const auto quota = WholeNumber<std::int64_t>(*quotaLine);
  const auto period = WholeNumber<std::int64_t>(*periodLine);
  if (!quota || !period) return std::nullopt;
  return ProcessorsOfQuota(*quota, *period);  // -1: no quota
}

// The smallest limit of the group `group` (a path such as "/a/b" from
// /proc/self/cgroup) and of every group above it, in the hierarchy mounted
// at `mount`. A group folder that is not there (a container that sees its
// own group as the mount's root) is skipped, so the mount's root still
// counts.
template <typename LimitOf>
std::optional<unsigned> SmallestUpward(const std::filesystem::path& mount, std::string_view group,
                                       LimitOf limitOf) {
  std::optional<unsigned> smallest;
  std::string level(group);
  for (;;) {
    while (!level.empty() && level.back() == '/') level.pop_back();
    const auto limit = limitOf(mount / std::filesystem::path(level).relative_path());
    if (limit && (!smallest || *limit < *smallest)) smallest = limit;
    if (level.empty()) break;
    level.erase(level.rfind('/') == std::string::npos ? 0 : level.rfind('/'));
  }
  return smallest;
}

// Whether the comma-separated `list` names `item`.
bool ListHas(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The folder under `root` where the cgroup v1 cpu controller is mounted
// ("cpu", "cpu,cpuacct", ...), or empty.
std::optional<std::filesystem::path> V1CpuMount(const std::filesystem::path& root) {
  std::error_code ec;
  std::vector<std::filesystem::path> found;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (ListHas(it->path().filename().string(), "cpu")) found.push_back(it->path());
  }
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.front();
}

}  // namespace

unsigned AffinityProcessorCount() {
  // Masks larger than the default cpu_set_t are asked for with larger sets
  // until the kernel takes one.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 22); cpus *= 2) {
    const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus), [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set.get());
    if (::sched_getaffinity(0, bytes, set.get()) == 0) {
      return static_cast<unsigned>(std::max(1, CPU_COUNT_S(bytes, set.get())));
    }
    if (errno != EINVAL) break;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : std::max(1u, std::thread::hardware_concurrency());
}

std::optional<unsigned> CgroupCpuLimit(const SystemRoots& roots) {
  std::ifstream in(std::filesystem::path(roots.proc) / "self" / "cgroup");
  if (!in) return std::nullopt;
  // Lines "id:controllers:path": cgroup v1 hierarchies name their
  // controllers, the v2 hierarchy is "0::path".
  std::optional<std::string> v1Group, v2Group;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view id = std::string_view(line).substr(0, first);
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (ListHas(controllers, "cpu")) {
      v1Group = path;
    } else if (id == "0" && controllers.empty()) {
      v2Group = path;
    }
  }
  const std::filesystem::path root = roots.cgroup;
  // A controller is in one hierarchy only: where cpu is a v1 controller,
  // the v2 hierarchy has no cpu.max that counts.
  if (v1Group) {
    const auto mount = V1CpuMount(root);
    if (!mount) return std::nullopt;
    return SmallestUpward(*mount, *v1Group, V1Limit);
  }
  if (v2Group) return SmallestUpward(root, *v2Group, V2Limit);
  return std::nullopt;
}

unsigned DefaultThreadCount(const SystemRoots& roots) {
  const unsigned processors = AffinityProcessorCount();
  const auto limit = CgroupCpuLimit(roots);
  return std::max(1u, limit ? std::min(processors, *limit) : processors);
}

ThreadStarter ComputeThreadStarter(ThreadCreateFn create) {
  return [create](std::function<void()> body, std::string& reason) -> std::unique_ptr<StartedThread> {
    auto thread = std::make_unique<PosixThread>(std::move(body));
    if (const int e = thread->Start(create); e != 0) {
      reason = std::strerror(e);
      return nullptr;
    }
    return thread;
  };
}
