#include "app/render_progress.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(double seconds) {
  const auto s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

// The signals that end a run early, and the one that ends the monitor.
sigset_t MonitoredSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, sig);
  return set;
}

// Ends the process by `sig` as if it had not been caught.
[[noreturn]] void DieBy(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);
  std::_Exit(128 + sig);
}


std::string StepsText(std::uint64_t steps) {
  if (steps < 1000) return std::to_string(steps);
  static const char* const kUnits[] = {"k", "M", "G", "T", "P", "E"};
  double v = static_cast<double>(steps);
  int unit = -1;
  while (v >= 999.5 && unit < 5) {
    v /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, v >= 99.95 ? "%.0f %s" : v >= 9.995 ? "%.1f %s" : "%.2f %s", v,
                kUnits[unit]);
  return text;
}
