// What the soak tests of the render worker share (the window's and the
// toolkit-free one): the seed, sequence count and time budget from the
// environment, a watchdog that ends a hung run with its seed, the views the
// soaks draw, and the counts of the plain rule, computed once per view row.
//
//   SORAPIKA_SOAK_SEED=n        the seed (default: the soak's own fixed one)
//   SORAPIKA_SOAK_SEQUENCES=n   the number of random sequences
//   SORAPIKA_SOAK_SECONDS=n     wall-clock budget; no sequence starts after it
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/rule/drawparam.h"
#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "engine/number/numtext.h"
#include "engine/view/settings.h"
#include "tests/support/ext_literal.h"

namespace soak {

struct Options {
  std::uint64_t seed = 0;
  int sequences = 0;
  std::chrono::seconds budget{0};
};

inline long long EnvironmentNumber(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 0);
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "%s=%s is not a number; %lld used\n", name, text, fallback);
    return fallback;
  }
  return v;
}

inline Options OptionsFromEnvironment(std::uint64_t seed, int sequences, int seconds) {
  Options o;
  o.seed = static_cast<std::uint64_t>(EnvironmentNumber("SORAPIKA_SOAK_SEED",
                                                        static_cast<long long>(seed)));
  o.sequences = static_cast<int>(EnvironmentNumber("SORAPIKA_SOAK_SEQUENCES", sequences));
  o.budget = std::chrono::seconds(EnvironmentNumber("SORAPIKA_SOAK_SECONDS", seconds));
  return o;
}

// Ends the process with a message when a step has not finished in time: a
// thread that blocks for good (a join, a wait for a hand-off) cannot be
// caught by any bounded wait of the test itself.
class Watchdog {
 public:
  explicit Watchdog(std::uint64_t seed) : seed_(seed), thread_([this] { Loop(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Arm(std::string what, std::chrono::seconds limit) {
    {
      std::lock_guard lock(mutex_);
      what_ = std::move(what);
      deadline_ = std::chrono::steady_clock::now() + limit;
      armed_ = true;
    }
    cv_.notify_all();
  }
  void Disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!armed_) {
        cv_.wait(lock);
        continue;
      }
      const auto deadline = deadline_;
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && armed_ && !quit_ &&
          deadline_ == deadline) {
        std::fprintf(stderr, "\nsoak: hung in %s (seed %llu)\n", what_.c_str(),
                     static_cast<unsigned long long>(seed_));
        std::fflush(stderr);
        std::abort();
      }
    }
  }

  const std::uint64_t seed_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool quit_ = false;
  bool armed_ = false;
  std::string what_;
  std::chrono::steady_clock::time_point deadline_{};
  std::thread thread_;
};

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  // lo..hi, both included.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  // An index by weight.
  template <std::size_t N>
  int Weighted(const std::array<int, N>& weights) {
    return std::discrete_distribution<int>(weights.begin(), weights.end())(engine_);
  }

 private:
  std::mt19937_64 engine_;
};

// A view as the settings panel's texts. Every other field keeps its
// default; with the default colours no count is painted black, so a painted
// line always differs from the black of a cleared picture.
struct View {
  const char* name;
  const char* kaisiR;
  const char* kaisiI;
  const char* range;
  bool julia;
  enum Cost { kCheap, kMedium, kSlow } cost;
};

// Cheap: a few steps per pixel (a drawing is mostly its 400 hand-offs).
// Medium: the default views. Slow: every count 600, for stops and closes in
// the middle of a drawing.
inline constexpr View kViews[] = {
    {"far right", "0.6", "-1", "2", false, View::kCheap},
    {"right of the set", "0.56", "0.25", "0.5", false, View::kCheap},
    {"upper right", "0.5", "0.5", "2", false, View::kCheap},
    {"above the set", "-3", "1.3", "1.5", false, View::kCheap},
    {"upper left", "-3", "0.75", "1.5", false, View::kCheap},
    {"Julia, right", "1.2", "-0.6", "1.2", true, View::kCheap},
    {"default", "-2", "-1.25", "2.5", false, View::kMedium},
    {"Julia, default", "-2", "-1.25", "2.5", true, View::kMedium},
    {"inside the set", "-0.25", "-0.0625", "0.125", false, View::kSlow},
};
inline constexpr int kViewCount = static_cast<int>(sizeof kViews / sizeof kViews[0]);

inline Extended Real(const char* text) {
  const auto v = ParseReal(text);
  if (!v) {
    std::fprintf(stderr, "soak: bad view text %s\n", text);
    std::abort();
  }
  return *v;
}

// The settings record of `v` with the given colour choices.
inline TSettingRec ViewRecord(const View& v, bool hanten, int kyoukai) {
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = Real(v.kaisiR);
  rec.kaisiI = Real(v.kaisiI);
  rec.range = Real(v.range);
  rec.mandel = v.julia ? 0 : 1;
  rec.hanten = hanten ? 1 : 0;
  rec.kyoukai = kyoukai;
  return rec;
}

// True when the Mandelbrot square with corner (r, i) and width `range` stays
// off the box around the set, so that every pixel escapes within a few
// steps; with a width kept in 1e-6..8 a click's next view stays cheap.
inline bool FarFromTheSet(Extended r, Extended i, Extended range) {
  if (!(range >= 1e-6_x && range <= 8.0_x)) return false;
  if (r < -50.0_x || r > 50.0_x || i < -50.0_x || i > 50.0_x) return false;
  return r >= 0.5_x || r + range <= -2.1_x || i >= 1.2_x || i + range <= -1.2_x;
}

// The counts of the plain rule (EscapeCount with PitchOf(range)) by view and
// row, each row computed when first asked for. Safe to use from several
// threads; a returned row stays valid as long as the cache.
class ExpectedCounts {
 public:
  using Row = std::vector<std::int32_t>;

  const Row& Of(const TDrawParam& p, int r) {
    std::lock_guard lock(mutex_);
    auto& rows = views_[Key(p)];
    if (rows.empty()) rows.resize(kPictureSize);
    Row& row = rows[static_cast<std::size_t>(r)];
    if (row.empty()) {
      SetExtendedPrecisionMode();
      const Extended pitch = PitchOf(p.range);
      row.resize(kPictureSize);
      for (int x = 0; x < kPictureSize; ++x) row[static_cast<std::size_t>(x)] = EscapeCount(x, r, pitch, p);
    }
    return row;
  }

 private:
  // What the counts depend on: the five extended values and the set kind.
  static std::string Key(const TDrawParam& p) {
    std::string k;
    for (const Extended* v : {&p.kaisiR, &p.kaisiI, &p.range, &p.kasanR, &p.kasanI})
      k.append(reinterpret_cast<const char*>(v), 10);
    k.push_back(p.mandel ? 'M' : 'J');
    return k;
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<Row>> views_;
};

}  // namespace soak
