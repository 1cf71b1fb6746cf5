// The renderer on a pseudo-terminal, for the tests of its progress line.
// Needs SORAPIKA_RENDER, the renderer's path, defined by the test's target.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

// Starts the renderer with `args` (its arguments) on a new pseudo-terminal:
// its pid (or -1 when no terminal could be had), the terminal's master side
// in `master`.
inline pid_t StartOnTerminal(const std::vector<std::string>& args, int& master) {
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(SORAPIKA_RENDER)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(SORAPIKA_RENDER, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Appends what the terminal receives to `text` until `text` holds `until`,
// or (with `until` empty, or before it came) until the child has closed the
// terminal (EIO) or ended.
inline void ReadTerminal(int master, std::string& text, const std::string& until = "") {
  char buf[4096];
  while (until.empty() || text.find(until) == std::string::npos) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
}
