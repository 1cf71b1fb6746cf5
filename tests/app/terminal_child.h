// The renderer on a pseudo-terminal, for the tests of its progress line:
// the terminal's part on top of the renderer runner
// (tests/support/render_runner.h).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/render_runner.h"

// Starts the renderer with `args` (its arguments) on a new pseudo-terminal:
// its pid (or -1 when no terminal could be had), the terminal's master side
// in `master`. With `out`, standard output is that descriptor instead of the
// terminal (closed in the parent by the caller).
inline pid_t StartOnTerminal(const std::vector<std::string>& args, int& master, int out = -1) {
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (out >= 0 && (::dup2(out, STDOUT_FILENO) < 0 || ::close(out) != 0)) ::_exit(126);
    fixtures::ExecRenderer(args);
  }
  return pid;
}

// How long a test waits for what the renderer is to show before it gives
// up: a guard against a hang, far beyond any run's length.
constexpr int kTerminalGuardMs = 120000;

// Appends what the terminal receives to `text` until `text` holds `until`,
// or (with `until` empty, or before it came) until the child has closed the
// terminal (EIO) or ended. False when `until` did not come; also, after
// kTerminalGuardMs without a byte, when the child has hung (it is left
// running).
inline bool ReadTerminal(int master, std::string& text, const std::string& until = "") {
  char buf[4096];
  while (until.empty() || text.find(until) == std::string::npos) {
    pollfd fd{master, POLLIN, 0};
    const int ready = ::poll(&fd, 1, kTerminalGuardMs);
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  return until.empty() || text.find(until) != std::string::npos;
}

// Some more of the terminal (at least a byte) appended to `text`; false at
// its end, or after kTerminalGuardMs without a byte.
inline bool ReadSome(int master, std::string& text) {
  char buf[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    const int ready = ::poll(&fd, 1, kTerminalGuardMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (!(n < 0 && errno == EINTR)) return false;
  }
}

// A pipe for the renderer's standard output whose writer blocks after a
// page: what the renderer writes there waits for the test to read it. False
// when none could be had.
inline bool HoldingPipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);  // the smallest pipe: a page
  return true;
}

// Reads the terminal into `text` and the pipe `out` into `bytes` at the same
// time (neither side can then block the child) until both are closed: the
// child has ended. Closes `out`. False when neither side had a byte for
// kTerminalGuardMs (the child has hung).
inline bool ReadTerminalAndPipe(int master, std::string& text, int out, std::string& bytes) {
  char buf[65536];
  bool terminal = true, pipe = true;
  while (terminal || pipe) {
    pollfd fds[2] = {{terminal ? master : -1, POLLIN, 0}, {pipe ? out : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, kTerminalGuardMs);
    if (ready == 0) {
      ::close(out);
      return false;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (terminal && fds[0].revents != 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) text.append(buf, static_cast<std::size_t>(n));
      else if (!(n < 0 && errno == EINTR)) terminal = false;
    }
    if (pipe && fds[1].revents != 0) {
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n > 0) bytes.append(buf, static_cast<std::size_t>(n));
      else if (!(n < 0 && errno == EINTR)) pipe = false;
    }
  }
  ::close(out);
  return true;
}

// Ends a child that has hung (after a guard above fired) and reaps it.
inline void KillHung(pid_t pid) {
  ::kill(pid, SIGKILL);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
}
